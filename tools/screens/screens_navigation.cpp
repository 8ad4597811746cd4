/*
 * Builds the market menu and the market searcher in several states, each registered under its own
 * screen name. MakeMenu and MakeSearcher produce the filled starting points, and most other
 * builders take one of these and drive it further through its list boxes, as clicks would. The
 * begin and end calls around a refresh or a search matter: content is added between them, and the
 * two in-progress screens come from leaving out the closing call. Identifiers given while filling
 * are used again later to select a market, so the two places must agree.
 */
#include "screens.h"

#include <app/navigation/market_menu.h>
#include <app/navigation/market_search.h>
#include <model/date_time.h>
#include <ui/controls/my_list_box2.h>

#include <QLineEdit>
#include <QTemporaryDir>

namespace {

// The menu and the searcher are both resized to these dimensions, so their pictures can be
// compared side by side.
constexpr int PaneWidth = 200;
constexpr int PaneHeight = 440;

// Appends one node under the parent and returns it, so that a caller can hang further nodes on it.
// The betting type and start time are stored only for markets; for other kinds these arguments are
// ignored.
TNewBFMenuItem* Add(TNewBFMenuItem* parent, const char* name, TMenuItemType2 kind, qint32 id,
                    TBettingType type = mtOdds, TDateTime start = 0)
{
    TNewBFMenuItem* item = parent->ChildItems.Add(parent);
    item->ItemName = QString::fromUtf8(name);
    item->MenuItemType = kind;
    item->ItemId = id;
    if (kind == itMarket) {
        item->ProductId = 1;
        item->MarketType = type;
        item->LocalStartTime = start;
    }
    return item;
}

// Clicks the row of `list` whose node is `node`, as a user would.
void Click(TMyListBox2* list, const void* data)
{
    // Rows are matched by the pointer they carry, and only the first match is clicked. The
    // selection is set before OnClick so that the handler finds the row selected, and the function
    // returns at once, so the handler may change the rows. Without a match nothing happens, which
    // means a wrong pointer shows up only as a picture in the wrong state.
    for (int i = 0; i < list->Items().Count(); ++i)
        if (list->Items().Items(i)->Data() == data) {
            list->SetSelected(list->Items().Items(i));
            list->OnClick(list);
            return;
        }
}

// A menu with a made-up catalogue; its My Markets files in a scratch folder.
TMarketMenu3* MakeMenu()
{
    // Being static, the folder is created on the first call, serves each menu made afterwards and
    // is removed when the program ends normally.
    static QTemporaryDir folder;
    auto* menu = new TMarketMenu3;
    menu->SetMyMarketsFolders(folder.path(), folder.path());
    menu->resize(PaneWidth, PaneHeight);
    // The tree is filled between the begin and end calls, so the menu leaves its refreshing state
    // only when the catalogue is complete.
    menu->BeginRefreshMarkets();
    TNewBFMenuItem* root = menu->RootItem();
    TNewBFMenuItem* soccer = Add(root, "Soccer", itEventType, 1);
    TNewBFMenuItem* sweden = Add(soccer, "Swedish Allsvenskan", itGroup, 11);
    TNewBFMenuItem* match = Add(sweden, "Malmö FF v AIK", itEvent, 50);
    Add(match, "Match Odds", itMarket, 501);
    Add(match, "Over/Under 2.5 Goals", itMarket, 502, mtOdds);
    Add(match, "Asian Handicap", itMarket, 503, mtAHDouble);
    Add(match, "Total Goals", itMarket, 504, mtAHSingle);
    Add(match, "Correct Score — a market with a long name that wraps", itMarket, 505);
    Add(sweden, "IFK Göteborg v Hammarby", itEvent, 51);
    Add(root, "Horse Racing", itEventType, 7);
    Add(root, "Greyhound Racing", itEventType, 4339);
    Add(root, "Tennis", itEventType, 2);
    Add(root, "Soccer - Fixtures", itGroup, -194);
    Add(root, "Horse Racing - Todays Card", itGroup, -193);
    Add(root, "Greyhound - Todays Card", itGroup, -192);
    menu->EndRefreshMarkets();
    return menu;
}

// Looks at direct children only and returns the first with exactly this name, or null. The node
// itself must not be null, so when calls are chained a misspelt name in an outer step breaks the
// next one.
TNewBFMenuItem* Child(TNewBFMenuItem* node, const char* name)
{
    for (int i = 0; i < node->ChildItems.Count(); ++i)
        if (node->ChildItems.Items(i)->ItemName == QString::fromUtf8(name))
            return node->ChildItems.Items(i);
    return nullptr;
}

// Walks down the tree one level per click. Click finds only rows that the list holds at that
// moment, so the order must follow the tree: sport, then competition, then match.
QWidget* MenuAtAnEvent()
{
    TMarketMenu3* menu = MakeMenu();
    TNewBFMenuItem* soccer = Child(menu->RootItem(), "Soccer");
    Click(menu->MarketList(), soccer);
    TNewBFMenuItem* group = Child(soccer, "Swedish Allsvenskan");
    Click(menu->MarketList(), group);
    Click(menu->MarketList(), Child(group, "Malmö FF v AIK"));
    // The numbers are those MakeMenu gave to Match Odds, product 1 and item 501; changing them
    // there requires changing them here.
    menu->SelectMarket(1, 501);
    return menu;
}

// Puts three markets into My Markets and then opens that view. Items 501 and 503 also exist in the
// catalogue from MakeMenu, while 701 does not.
QWidget* MenuMyMarkets()
{
    TMarketMenu3* menu = MakeMenu();
    const TDateTime start = EncodeDateTime(2026, 3, 5, 14, 5, 0, 0);
    menu->AddMyMarket(QStringLiteral("R1 2m4f Hcap"), 701, 1, mtOdds, start,
                      QStringLiteral("Ascot (GB) 5th Mar - R1 2m4f Hcap"), QString());
    // OneHour moves the start from 14:05 to 15:05, so both football markets follow the race in
    // time.
    menu->AddMyMarket(QStringLiteral("Match Odds"), 501, 1, mtOdds, start + OneHour,
                      QStringLiteral("Malmö FF v AIK - Match Odds"), QString());
    menu->AddMyMarket(QStringLiteral("Asian Handicap"), 503, 1, mtAHDouble, start + OneHour,
                      QStringLiteral("Malmö FF v AIK - Asian Handicap"), QString());
    // A null pointer here selects the first row that carries no node.
    Click(menu->MyMarketsButton(), nullptr);
    return menu;
}

// MakeMenu has already completed one refresh, so this second one, left open on purpose, shows the
// refreshing state over a filled menu.
QWidget* MenuRefreshing()
{
    TMarketMenu3* menu = MakeMenu();
    menu->BeginRefreshMarkets();
    return menu;
}

// A searcher after a search for "Malmö".
TMarketSearcher* MakeSearcher()
{
    auto* searcher = new TMarketSearcher;
    searcher->resize(PaneWidth, PaneHeight);
    searcher->SetActive(true);
    searcher->Edit()->setText(QStringLiteral("Malmö"));
    // The search is opened before the events are added and closed after them, so the results
    // arrive in the same order as in a real search.
    searcher->BeginSearch();
    struct TSample {
        const char* Name;
        const char* Type;
        const char* Competition;
        int Day;
    };
    const TSample samples[] = {{"Malmö FF v AIK", "Soccer", "Swedish Allsvenskan", 5},
                               {"Malmö Redhawks v Frölunda", "Ice Hockey", "SHL", 6},
                               {"Malmö FF v IFK Göteborg", "Soccer", "Swedish Cup", 9},
                               {"Malmö Open", "", "", 12}};
    int id = 500;
    for (const TSample& sample : samples) {
        TEventItem* event = searcher->EventList().Add();
        // The increment comes first, so the four events get identifiers 501 to 504.
        event->EventId = ++id;
        event->ExchangeId = 1;
        event->EventName = QString::fromUtf8(sample.Name);
        event->EventTypeName = QString::fromUtf8(sample.Type);
        event->CompetitionName = QString::fromUtf8(sample.Competition);
        event->EventDate = EncodeDateTime(2026, 3, sample.Day, 18, 0, 0, 0);
    }
    searcher->EndSearch();
    return searcher;
}

// Gives the first event its markets, clicks that event's row and then selects a market. The
// markets must be in place before the click, since that is when the event is opened.
QWidget* SearchMarkets()
{
    TMarketSearcher* searcher = MakeSearcher();
    TEventItem* event = searcher->EventList().Items(0);
    const char* names[][2] = {{"Asian Handicap", "ASIAN_HANDICAP_DOUBLE_LINE"},
                              {"Match Odds", "ODDS"},
                              {"Over/Under 2.5 Goals", "ODDS"},
                              {"Total Goals", "ASIAN_HANDICAP_SINGLE_LINE"}};
    int id = 100;
    for (const auto& name : names) {
        TMarketItem* market = event->Markets.Add();
        market->ExchangeId = 1;
        // Identifiers run from 101 to 104 in array order, so 102 in the SelectMarket call below is
        // Match Odds.
        market->MarketId = ++id;
        market->MarketName = QString::fromLatin1(name[0]);
        market->BettingType = QString::fromLatin1(name[1]);
    }
    // The row is found by its text, which only has to start with the event's name. The loop ends
    // right after the click, so it does not go on over rows that the handler may have replaced.
    for (int i = 0; i < searcher->ResList()->Items().Count(); ++i)
        if (TMarketSearcher::RowText(searcher->ResList()->Items().Items(i)).startsWith(event->EventName)) {
            searcher->ResList()->SetSelected(searcher->ResList()->Items().Items(i));
            searcher->ResList()->OnClick(searcher->ResList());
            break;
        }
    searcher->SelectMarket(1, 102);
    return searcher;
}

// No EndSearch follows BeginSearch, which leaves the searcher waiting for results.
QWidget* SearchWaiting()
{
    auto* searcher = new TMarketSearcher;
    searcher->resize(PaneWidth, PaneHeight);
    searcher->SetActive(true);
    searcher->Edit()->setText(QStringLiteral("Ascot"));
    searcher->BeginSearch();
    return searcher;
}

const TScreenRegistrar Root("navigation_menu_root", [] { return MakeMenu(); });
const TScreenRegistrar Event("navigation_menu_event", [] { return MenuAtAnEvent(); });
const TScreenRegistrar MyMarkets("navigation_menu_my_markets", [] { return MenuMyMarkets(); });
const TScreenRegistrar Refreshing("navigation_menu_refreshing", [] { return MenuRefreshing(); });
const TScreenRegistrar SearchEvents("navigation_search_events", [] { return MakeSearcher(); });
const TScreenRegistrar SearchEventMarkets("navigation_search_markets", [] { return SearchMarkets(); });
const TScreenRegistrar SearchWait("navigation_search_waiting", [] { return SearchWaiting(); });

} // namespace
