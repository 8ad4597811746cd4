#include <app/main/fm_main.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <app/navigation/market_search.h>
#include <automation/auto_market.h>
#include <automation/user_vars.h>
#include <market/read_only_market.h>
#include <model/app_options.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// One sport, one event and one market. The market's id "1.234567" on exchange "1" is later looked
// up in the window as exchange 1, market 234567.
const char* const Menu =
    R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)"
    R"({"type":"EVENT","name":"Malmö FF v AIK","id":5,"countryCode":"SE","children":[{"type":"MARKET",)"
    R"("name":"Match Odds","id":"1.234567","exchangeId":"1","marketType":"MATCH_ODDS",)"
    R"("marketStartTime":"2026-03-05T12:00:00.000Z"}]}]}]})";

// Builds one catalogue entry in the shape of the exchange's JSON. The event's open date and the
// market's own time are separate values, as races of one meeting start at different times. Event
// type 1 is named Soccer and any other number Horse Racing.
json CatalogueMarket(const std::string& marketId, const std::string& name, const std::string& eventId,
                     const std::string& eventName, const std::string& openDate, int eventTypeId,
                     const std::string& competition, const std::string& marketTime = "2026-03-05T12:00:00.000Z",
                     const std::string& bettingType = "ODDS")
{
    return json{{"marketId", marketId},
                {"marketName", name},
                {"description", {{"bettingType", bettingType}, {"marketTime", marketTime}}},
                {"eventType", {{"id", std::to_string(eventTypeId)}, {"name", eventTypeId == 1 ? "Soccer" : "Horse Racing"}}},
                {"competition", {{"id", "11"}, {"name", competition}}},
                {"event", {{"id", eventId}, {"name", eventName}, {"openDate", openDate}}}};
}

// The main window against the local exchange: the navigation menu it
// downloads after login, and a catalogue that answers the text search and
// the market lists of events.
class MainNavigationTest : public TSessionDoubleTest {
protected:
    // The options, the menu and the catalogue are in place before the window exists, so nothing it
    // asks for can meet an unprepared exchange.
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        ReopenWorkerThreads();
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        Double().SetNavigationMenu(Menu);
        InstallCatalogue();
        Harness = std::make_unique<TMainWindowHarness>();
        // Nothing left from another test of the run.
        QFile::remove(Form().MenuData().CacheFileName());
        // Both file names come from the built window, so the removal follows its creation. It
        // still comes before the login, because a cached menu left over would upset the count of
        // downloads.
        QFile::remove(Form().MarketMenu1->MyMarketsFile());
    }
    // Logs out only if the window is still alive and logged in, since a test may have done so
    // itself. The variable store is cleared once the window is gone.
    void TearDown() override
    {
        if (Harness && Harness->Alive() && Harness->Form().LoggedIn())
            Harness->LogOut();
        Harness.reset();
        AppVarStore().ClearAll();
        TSessionDoubleTest::TearDown();
    }

    // Thirteen found markets make four events. The entries are deliberately not in the order the
    // window should show them, so a missing sort would be noticed.
    void InstallCatalogue()
    {
        json search = json::array();
        // Ten markets of one event: the first decides the event's names.
        for (int i = 0; i < 10; ++i)
            search.push_back(CatalogueMarket("1.10" + std::to_string(i), "Market " + std::to_string(i), "500",
                                             "Malmö FF v AIK", "2026-03-05T12:00:00.000Z", 1,
                                             i == 0 ? "Allsvenskan" : "Other"));
        // Two events with the same date, "alpha" sent before "Zeta". By character code 'Z' (0x5A)
        // comes before 'a' (0x61), so the expected order is the reverse of the reply.
        search.push_back(CatalogueMarket("1.300", "Win", "600", "alpha", "2026-03-05T15:00:00.000Z", 1, "C"));
        search.push_back(CatalogueMarket("1.301", "Win", "601", "Zeta", "2026-03-05T15:00:00.000Z", 1, "C"));
        // Opens at 13:00, which puts it between the 12:00 and the 15:00 events, although its
        // market starts at 14:05.
        search.push_back(CatalogueMarket("1.400", "R1 2m4f Hcap", "700", "Ascot 5th Mar", "2026-03-05T13:00:00.000Z",
                                         7, "", "2026-03-05T14:05:00.000Z"));
        // Over/Under is sent before Match Odds, so a list sorted by name has to turn them round.
        Events["500"] = json::array({CatalogueMarket("1.502", "Over/Under 2.5 Goals", "500", "Malmö FF v AIK",
                                                     "2026-03-05T12:00:00.000Z", 1, "Allsvenskan", "2026-03-05T12:00:00.000Z",
                                                     "ASIAN_HANDICAP_SINGLE_LINE"),
                                     CatalogueMarket("1.501", "Match Odds", "500", "Malmö FF v AIK",
                                                     "2026-03-05T12:00:00.000Z", 1, "Allsvenskan")});
        // The 14:40 race is sent before the 14:05 one, so a list sorted by time has to turn them
        // round.
        Events["700"] = json::array({CatalogueMarket("1.702", "R2 2m Nov", "700", "Ascot 5th Mar",
                                                     "2026-03-05T13:00:00.000Z", 7, "", "2026-03-05T14:40:00.000Z"),
                                     CatalogueMarket("1.701", "R1 2m4f Hcap", "700", "Ascot 5th Mar",
                                                     "2026-03-05T13:00:00.000Z", 7, "", "2026-03-05T14:05:00.000Z")});
        // The handler keeps its own copies of both sets of replies. A change to Events after this
        // call would not reach it.
        Double().SetOperation(TDoubleEndpoint::Betting, "listMarketCatalogue",
                              [search, events = Events](const json& params, const TDoubleContext&) {
                                  const json& filter = params.at("filter");
                                  // Any text query gets the same result whatever its words are.
                                  // Otherwise the first event id picks the list, and an unknown id
                                  // gets an empty one.
                                  if (filter.contains("textQuery"))
                                      return search;
                                  const std::string id = filter.at("eventIds").at(0).get<std::string>();
                                  return events.count(id) ? events.at(id) : json::array();
                              });
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketMenu3& MenuControl() { return *Form().MarketMenu1; }
    TMarketSearcher& Searcher() { return *Form().MarketSearcher1; }

    // Reads the rows as text. Search rows are drawn from several fields, so their text comes from
    // the searcher instead of the item.
    static QStringList Rows(TMyListBox2* list, bool searchRows = false)
    {
        QStringList rows;
        for (int i = 0; i < list->Items().Count(); ++i)
            rows << (searchRows ? TMarketSearcher::RowText(list->Items().Items(i)) : list->Items().Items(i)->Text());
        return rows;
    }
    static void ClickRow(TMyListBox2* list, int row)
    {
        // A name that was not found arrives here as -1 from indexOf. The assertion leaves only
        // this helper, and the calling test goes on with a recorded failure.
        ASSERT_GE(row, 0);
        EXPECT_TRUE(ClickThroughWindow(list->viewport(), list->ItemRect(row).center()));
    }
    void OpenInMenu(const QString& name)
    {
        ClickRow(MenuControl().MarketList(), static_cast<int>(Rows(MenuControl().MarketList()).indexOf(name)));
    }
    bool LogInAndWaitForTheMenu()
    {
        if (!Harness->LogIn())
            return false;
        // The menu arrives after the login has returned. Both conditions are needed: the control
        // is enabled and its list is no longer being refilled.
        return QTest::qWaitFor([&] { return MenuControl().isEnabled() && !MenuControl().InRefreshMarketList(); },
                               15000);
    }
    // Counts from the start of the test, so the expected numbers add up over the steps of a test.
    size_t CatalogueCalls() const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")).size();
    }
    json LastCatalogueParams() const
    {
        return json::parse(Double().LastCallTo(TExchangeDouble::BettingPath("listMarketCatalogue")).Body);
    }
    // Does what a user does and returns without waiting for the reply. Tests that need the result
    // call WaitIdle next.
    void Search(const QString& text)
    {
        QTabBar* tabs = Form().pcNavigation->tabBar();
        EXPECT_TRUE(ClickThroughWindow(tabs, tabs->tabRect(Form().pcNavigation->indexOf(Form().tsMarketSearch)).center()));
        // Into the box by a click, over whatever it held.
        EXPECT_TRUE(ClickThroughWindow(Searcher().Edit()));
        // Selects the old text, so typing replaces it instead of adding to it.
        KeyThroughWindow(Searcher().Edit(), Qt::Key_A, Qt::ControlModifier);
        TypeThroughWindow(Searcher().Edit(), text);
        KeyThroughWindow(Searcher().Edit(), Qt::Key_Return);
    }
    // Is true at once if no request ever started, which is why the tests also check the number of
    // calls or the rows.
    bool WaitIdle()
    {
        return QTest::qWaitFor([&] { return !Searcher().InSearch() && !Searcher().InLoadMarkets(); }, 15000);
    }

    std::unique_ptr<TMainWindowHarness> Harness;
    // Market lists by event id. The catalogue handler takes its copy when it is installed.
    std::map<std::string, json> Events;
};

} // namespace

TEST_F(MainNavigationTest, AClickOnAMarketOfTheTreeSwitchesTheMarketView)
{
    EXPECT_FALSE(Form().cmdRefreshEvents->isEnabled());
    ASSERT_TRUE(LogInAndWaitForTheMenu());
    // The login fetched the menu once. The same count is checked again after the refresh below.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::MenuPath).size(), 1u);
    EXPECT_EQ(Rows(MenuControl().MarketList()),
              (QStringList{QStringLiteral("Soccer"), QStringLiteral("Soccer - Fixtures")}));
    OpenInMenu(QStringLiteral("Soccer"));
    OpenInMenu(QStringLiteral("Malmö FF v AIK"));
    ASSERT_EQ(Rows(MenuControl().MarketList()), QStringList{QStringLiteral("Match Odds")});
    ClickRow(MenuControl().MarketList(), 0);
    const auto market = Form().FindMarket(1, 234567);
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(Form().MarketViewFrame()->Market(), market);
    EXPECT_TRUE(Form().windowTitle().startsWith(QStringLiteral("Match Odds - ")));
    EXPECT_EQ(MenuControl().MarketList()->Selected()->Text(), QStringLiteral("Match Odds"));

    // A second refresh within ten minutes uses the cache.
    ASSERT_TRUE(Form().btnRefreshEvents->isEnabled());
    EXPECT_TRUE(ClickThroughWindow(Form().btnRefreshEvents));
    // The button is off while a refresh runs, so its coming back marks the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().btnRefreshEvents->isEnabled(); }, 15000));
    EXPECT_FALSE(Form().IsBusy());
    // The switch's own short busy pulse ends too.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 5000));
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::MenuPath).size(), 1u);
    // The refreshed tree must stay at the place the user had opened and not fall back to the list
    // of sports.
    EXPECT_EQ(Rows(MenuControl().MarketList()), QStringList{QStringLiteral("Match Odds")});

    // Logging out empties the menu and stops the search.
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_TRUE(Rows(MenuControl().MarketList()).isEmpty());
    EXPECT_FALSE(Searcher().Active());
    EXPECT_FALSE(Form().cmdRefreshEvents->isEnabled());
}

TEST_F(MainNavigationTest, ClearMyMarketsAsksFirstAndIsEnabledOnlyOnAFullBranch)
{
    ASSERT_TRUE(LogInAndWaitForTheMenu());
    EXPECT_FALSE(Form().btnClearMyMarkets->isEnabled());
    MenuControl().AddMyMarket(QStringLiteral("Match Odds"), 234567, 1, mtOdds, 46000,
                              QStringLiteral("Malmö FF v AIK - Match Odds"), QString());
    // A saved market alone does not enable the button. Its branch has to be the one on show, which
    // the next click brings about.
    EXPECT_FALSE(Form().btnClearMyMarkets->isEnabled());
    ClickRow(MenuControl().MyMarketsButton(), 0);
    EXPECT_TRUE(Form().btnClearMyMarkets->isEnabled());
    // The two buttons change places: in this branch there is nothing to refresh from the exchange.
    EXPECT_FALSE(Form().btnRefreshEvents->isEnabled());
    {
        TScopedMessageBoxHandler no(mrNo);
        EXPECT_TRUE(ClickThroughWindow(Form().btnClearMyMarkets));
        ASSERT_EQ(no.Calls().size(), 1);
        EXPECT_EQ(no.Calls()[0].Text, QStringLiteral("Are you sure you want to clear the \"My Markets\" list?"));
    }
    // "No" must leave the list alone, which also leaves a market for the second round to clear.
    EXPECT_EQ(MenuControl().GetMyMarketCount(), 1);
    {
        TScopedMessageBoxHandler yes(mrYes);
        EXPECT_TRUE(ClickThroughWindow(Form().btnClearMyMarkets));
    }
    EXPECT_EQ(MenuControl().GetMyMarketCount(), 0);
    EXPECT_FALSE(Form().btnClearMyMarkets->isEnabled());
    // The emptied list is on disc.
    QFile file(MenuControl().MyMarketsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Match Odds"));
}

TEST_F(MainNavigationTest, TheSearchSendsTheTextAsJsonAndListsEventsInOrder)
{
    ASSERT_TRUE(LogInAndWaitForTheMenu());
    // Blanks: the button stays off and Enter does nothing.
    Search(QStringLiteral("   "));
    // The box holds three blanks at this point, which count as no text, so neither the button nor
    // Enter may start a request.
    EXPECT_FALSE(Searcher().SearchButton()->isEnabled());
    EXPECT_FALSE(Searcher().InSearch());
    EXPECT_EQ(CatalogueCalls(), 0u);

    Search(QStringLiteral(" he said \"hi\" \\ ok "));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(CatalogueCalls(), 1u);
    const json params = LastCatalogueParams();
    // The blanks at both ends are gone while the quotes and the backslash came through whole. Text
    // put into the JSON without escaping would have broken the parse or changed the words.
    EXPECT_EQ(params["filter"]["textQuery"], "he said \"hi\" \\ ok");
    EXPECT_EQ(params["maxResults"], 100);
    EXPECT_EQ(params["filter"]["marketBettingTypes"].size(), 3u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // One event for ten markets, with the first market's names; equal dates
    // by name, ordinal.
    ASSERT_EQ(Searcher().EventList().Count(), 4);
    QStringList names;
    for (int i = 0; i < Searcher().EventList().Count(); ++i)
        names << Searcher().EventList().Items(i)->EventName;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Malmö FF v AIK"), QStringLiteral("Ascot 5th Mar"),
                                  QStringLiteral("Zeta"), QStringLiteral("alpha")}));
    // The other nine markets of this event name "Other" as their competition, so this value can
    // only come from the first.
    EXPECT_EQ(Searcher().EventList().Items(0)->CompetitionName, QStringLiteral("Allsvenskan"));
    const QStringList rows = Rows(Searcher().ResList(), true);
    ASSERT_EQ(rows.size(), 4);
    // Only the parts around the time of day are compared: the name and date at the start, the
    // sport and competition on the second line.
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Malmö FF v AIK | 5 Mar 26, ")));
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("\r\nSoccer | Allsvenskan")));
}

TEST_F(MainNavigationTest, AnEventsMarketsLoadOnceAndAClickOpensOne)
{
    ASSERT_TRUE(LogInAndWaitForTheMenu());
    Search(QStringLiteral("Ascot"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Searcher().EventList().Count(), 4);

    // Horse racing: "hh:nn name" in time order, from the event's own list.
    ClickRow(Searcher().ResList(), 1);
    ASSERT_TRUE(WaitIdle());
    // One call for the search and one for the clicked event's markets.
    ASSERT_EQ(CatalogueCalls(), 2u);
    EXPECT_EQ(LastCatalogueParams()["filter"]["eventIds"], json::array({"700"}));
    EXPECT_EQ(LastCatalogueParams()["maxResults"], 200);
    QStringList rows = Rows(Searcher().ResList(), true);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" R1 2m4f Hcap")));
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" R2 2m Nov")));
    // The colon at index 2 means that the hour is written with two digits.
    EXPECT_EQ(rows[0].indexOf(QLatin1Char(':')), 2);
    EXPECT_EQ(Searcher().TopList()->Items().Count(), 2);

    // "Search Results" and the same event again: no new query.
    ClickRow(Searcher().TopList(), 0);
    EXPECT_EQ(Rows(Searcher().ResList(), true).size(), 4);
    ClickRow(Searcher().ResList(), 1);
    // Compared without a wait, because the rows kept from the first visit have to appear at once.
    EXPECT_EQ(Rows(Searcher().ResList(), true), rows);
    EXPECT_EQ(CatalogueCalls(), 2u);

    // Soccer: bare names by name.
    ClickRow(Searcher().TopList(), 0);
    ClickRow(Searcher().ResList(), 0);
    ASSERT_TRUE(WaitIdle());
    rows = Rows(Searcher().ResList(), true);
    // In the order of their names and without a time in front, unlike the races above.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Match Odds"), QStringLiteral("Over/Under 2.5 Goals")}));
    ClickRow(Searcher().ResList(), 0);
    // Market id "1.501" is known to the window as exchange 1, market 501.
    const auto market = Form().FindMarket(1, 501);
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(Form().MarketViewFrame()->Market(), market);
}

TEST_F(MainNavigationTest, ASearchThatTimesOutEndsIdleWithNoRows)
{
    ASSERT_TRUE(LogInAndWaitForTheMenu());
    // Set after the login, so only the search is slowed. The 8 seconds are well inside the 15 that
    // WaitIdle allows.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"), TDoubleFault::Delay(8000));
    Search(QStringLiteral("Malmo"));
    // Still searching when the key press has returned, so the request does not block the window.
    EXPECT_TRUE(Searcher().InSearch());
    EXPECT_FALSE(Searcher().SearchButton()->isEnabled());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Searcher().EventList().Count(), 0);
    EXPECT_EQ(Searcher().ResList()->Items().Count(), 0);
    // The text is still in the box, so the button has to come back for another try.
    EXPECT_TRUE(Searcher().SearchButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Takes the delay away again, so no later catalogue request on this exchange is held up.
    Double().ClearFaults();
}
