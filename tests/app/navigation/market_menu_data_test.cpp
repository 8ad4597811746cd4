/*
 * Parses hand-written navigation documents with MenuDocument::ParseMenu and checks the trimmed
 * JSON: which nodes and keys survive, and the fixtures and racing card groups added behind the
 * event types. The MarketMenuPopulate tests install such a document in a TMarketMenuData and fill
 * a TNewBFMenuItem tree from it. PopulateNode fills one level at a time, so a test walks down from
 * Root with Open and reads children only after their parent has been opened. Other tests cover the
 * cache file's age rule and its writing, and two build very deep documents to check that nesting
 * neither crashes the parser nor multiplies its output.
 */
#include <app/navigation/market_menu_data.h>

#include <model/betting_math.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/exception.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using nlohmann::json;

namespace {

// Soccer on two days, a horse meeting with a race node, greyhounds, and an
// event type without children.
const char* const MenuText = R"({"type":"GROUP","name":"ROOT","id":0,"children":[
 {"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[
  {"type":"GROUP","name":"Swedish Allsvenskan","id":11,"children":[
   {"type":"EVENT","name":"Malmö FF v AIK","id":101,"countryCode":"SE","children":[
    {"type":"MARKET","name":"Match Odds","id":"1.1001","marketType":"MATCH_ODDS",
     "marketStartTime":"2026-03-05T12:00:00.000Z","exchangeId":"1","numberOfWinners":1}]},
   {"type":"EVENT","name":"Hammarby - Elfsborg","id":102,"children":[
    {"type":"MARKET","name":"Match Odds","id":"1.1002","marketType":"MATCH_ODDS",
     "marketStartTime":"2026-03-05T14:00:00.000Z"}]},
   {"type":"EVENT","name":"Djurgarden v Hacken","id":103,"children":[
    {"type":"MARKET","name":"Match Odds","id":"1.1003","marketType":"MATCH_ODDS",
     "marketStartTime":"2026-03-06T12:00:00.000Z"}]},
   {"type":"EVENT","name":"Allsvenskan Winner 2026","id":104,"children":[
    {"type":"MARKET","name":"Winner","id":"1.1004","marketType":"WINNER",
     "marketStartTime":"2026-03-05T10:00:00.000Z"}]}]}]},
 {"type":"EVENT_TYPE","name":"Horse Racing","id":7,"children":[
  {"type":"GROUP","name":"GB","id":71,"children":[
   {"type":"EVENT","name":"Ascot (GB) 5th Mar","id":201,"children":[
    {"type":"RACE","name":"14:00 Ascot","id":"1.x","children":[
     {"type":"MARKET","name":"Inside race","id":"1.2999","marketType":"WIN",
      "marketStartTime":"2026-03-05T14:00:00.000Z"}]},
    {"type":"MARKET","name":"R1 2m4f Hcap","id":"1.2001","marketType":"WIN",
     "marketStartTime":"2026-03-05T14:00:00.000Z"},
    {"type":"MARKET","name":"To Be Placed","id":"1.2002","marketType":"PLACE",
     "marketStartTime":"2026-03-05T14:00:00.000Z"},
    {"type":"MARKET","name":"Top Jockey","id":"1.2003","marketType":"SPECIAL",
     "marketStartTime":"2026-03-05T14:00:00.000Z"}]}]}]},
 {"type":"EVENT_TYPE","name":"Greyhound Racing","id":4339,"children":[
  {"type":"EVENT","name":"Romford 5th Mar","id":301,"children":[
   {"type":"MARKET","name":"A3 480m","id":"1.3001","marketType":"WIN",
    "marketStartTime":"2026-03-05T13:00:00.000Z"},
   {"type":"MARKET","name":"Each Way","id":"1.3002","marketType":"EACH_WAY",
    "marketStartTime":"2026-03-05T13:00:00.000Z"}]}]},
 {"type":"EVENT_TYPE","name":"Curling","id":99,"children":[]}]})";

// The result points into `node`, so it is valid while that document lives unchanged. Null means no
// child has the name.
const json* Child(const json& node, const std::string& name)
{
    // The key is read without a check: on a const json, operator[] requires it to exist, so call
    // this on nodes known to have children.
    for (const auto& child : node["children"])
        if (child["name"] == name)
            return &child;
    return nullptr;
}

// A missing "children" key and an empty array both give an empty list; a test that must tell them
// apart asks contains() itself.
std::vector<std::string> Names(const json& node)
{
    std::vector<std::string> names;
    if (node.contains("children"))
        for (const auto& child : node["children"])
            names.push_back(child["name"].get<std::string>());
    return names;
}

// Searches depth first, starting with the node itself. It recurses once per level, so it suits the
// small documents here; the deeply nested one is walked with a loop.
bool ContainsType(const json& node, const std::string& type)
{
    // A node without a "type" compares as the empty string instead of throwing.
    if (node.value("type", "") == type)
        return true;
    if (node.contains("children"))
        for (const auto& child : node["children"])
            if (ContainsType(child, type))
                return true;
    return false;
}

} // namespace

TEST(MarketMenuData, TrimsAndAddsTheThreeGroups)
{
    json root = MenuDocument::ParseMenu(QString::fromUtf8(MenuText));
    ASSERT_TRUE(root.is_object());

    // Kept event types come first in document order, then the added groups. Curling, whose
    // children array is empty, has gone.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"Soccer", "Horse Racing", "Greyhound Racing", "Soccer - Fixtures",
                                                     "Horse Racing - Todays Card", "Greyhound - Todays Card"}));
    EXPECT_FALSE(ContainsType(root, "RACE"));
    EXPECT_EQ(Child(root, "Curling"), nullptr);

    // Soccer, then its first league, then that league's first event: the one written with a
    // countryCode, and with exchangeId and numberOfWinners on its market.
    const json& event = (*Child(root, "Soccer"))["children"][0]["children"][0];
    EXPECT_EQ(event["name"], "Malmö FF v AIK");
    EXPECT_FALSE(event.contains("countryCode"));
    EXPECT_FALSE(event["children"][0].contains("exchangeId"));
    EXPECT_FALSE(event["children"][0].contains("numberOfWinners"));

    const json& fixtures = *Child(root, "Soccer - Fixtures");
    // The three added groups have negative ids, -192 to -194, which no node of the document above
    // uses.
    EXPECT_EQ(fixtures["id"], -194);
    // Soccer has four events but two days come out: two events on 5 March and one on 6 March.
    // "Allsvenskan Winner 2026", with a WINNER market on 5 March, is not listed as a fixture.
    ASSERT_EQ(fixtures["children"].size(), 2u);
    const json& day5 = fixtures["children"][0];
    EXPECT_EQ(day5["name"], "Fixtures 05 March");
    EXPECT_EQ(day5["type"], "FIXDATE");
    // Day ids count up from 9000000 in day order, so 6 March below gets 9000001.
    EXPECT_EQ(day5["id"], 9000000);
    EXPECT_EQ(Names(day5), (std::vector<std::string>{"Malmö FF v AIK", "Hammarby - Elfsborg"}));
    // The day's date is a full local date and time, not midnight: it equals the 12:00 UTC start of
    // the first match, and the 14:00 match of the same day does not change it.
    EXPECT_DOUBLE_EQ(day5["date"].get<double>(), ParseISODateTimeLocal(QStringLiteral("2026-03-05T12:00:00.000Z")));
    EXPECT_EQ(fixtures["children"][1]["name"], "Fixtures 06 March");
    EXPECT_EQ(fixtures["children"][1]["id"], 9000001);
    // The entry carries the event's own keys and names the event for its
    // children instead of copying them.
    EXPECT_EQ(day5["children"][0]["id"], 101);
    // The type stays EVENT, and together with the id it is what leads from the entry back to the
    // full event.
    EXPECT_EQ(day5["children"][0]["type"], "EVENT");
    EXPECT_FALSE(day5["children"][0].contains("children"));
    EXPECT_FALSE(day5["children"][0].contains("countryCode"));

    const json& horses = *Child(root, "Horse Racing - Todays Card");
    EXPECT_EQ(horses["id"], -193);
    // Ascot's markets give two entries. "R1 2m4f Hcap" is a WIN market, so its R1 follows the
    // venue, and the PLACE market gets "(Place)". The SPECIAL market is left out, and so is the
    // WIN market that sat inside the RACE node. The date "5th Mar" is cut from the event name.
    EXPECT_EQ(Names(horses), (std::vector<std::string>{"Ascot (GB) R1", "Ascot (GB) (Place)"}));
    // A card entry keeps the market's own id, still as text, so it stands for the same market as
    // the one under the meeting.
    EXPECT_EQ(horses["children"][0]["id"], "1.2001");

    const json& dogs = *Child(root, "Greyhound - Todays Card");
    EXPECT_EQ(dogs["id"], -192);
    // "A3 480m" starts with no race code of the R1 kind, so the win market shows the bare venue.
    EXPECT_EQ(Names(dogs), (std::vector<std::string>{"Romford", "Romford (Each Way)"}));
}

TEST(MarketMenuData, GroupsOnlyForPresentEventTypesAndEmptyGroupsHaveNoChildren)
{
    json root = MenuDocument::ParseMenu(QStringLiteral(
        R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Greyhound Racing","id":4339,)"
        R"("children":[{"type":"EVENT","name":"Romford","id":5,"children":[]}]}]})"));
    // Soccer and horse racing are absent, so neither of their groups is added. The greyhound type
    // itself stays, because it has an event even though that event has no markets.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"Greyhound Racing", "Greyhound - Todays Card"}));
    // With no market to list, the card has no "children" key at all, so readers must test for the
    // key before indexing it.
    EXPECT_FALSE(root["children"][1].contains("children"));
}

TEST(MarketMenuData, CardSuffixesByMarketType)
{
    // One row is one event with one market; `expected` is the name of the single card entry made
    // from them.
    struct Case {
        const char* eventType;
        const char* eventName;
        const char* marketName;
        const char* marketType;
        const char* expected;
    };
    // For a WIN market the code R1 to R9 at the start of the name is carried over: "R9 6f" gives
    // "Kempton R9", while "R0 6f" and "2m Hcap" add nothing. An OTHER_PLACE market puts its
    // trimmed name in brackets for horses (7), so " 2 TBP " gives "(2 TBP)", but adds nothing for
    // greyhounds (4339). The remaining types have fixed suffixes.
    const Case cases[] = {
        {"7", "Ascot (GB) 5th Mar", "2m Hcap", "WIN", "Ascot (GB)"},
        {"7", "Kempton 5th Mar", "R9 6f", "WIN", "Kempton R9"},
        {"7", "Kempton 5th Mar", "R0 6f", "WIN", "Kempton"},
        {"7", "Kempton 5th Mar", " 2 TBP ", "OTHER_PLACE", "Kempton (2 TBP)"},
        {"4339", "Romford", " 2 TBP ", "OTHER_PLACE", "Romford"},
        {"7", "Kempton", "x", "FORECAST", "Kempton (F/C)"},
        {"4339", "Romford", "x", "REV_FORECAST", "Romford (RFC)"},
        {"7", "Kempton", "x", "WITHOUT_FAV", "Kempton (W/O)"},
        {"7", "Kempton", "x", "MATCH_BET", "Kempton (AvB)"},
        // The venue already holds the suffix.
        {"7", "R1 Downs", "R1 5f", "WIN", "R1"},
    };
    for (const Case& c : cases) {
        // The event type has an id but no name here, so the card must be chosen by the id. The
        // four-argument arg() replaces all markers in one pass, so text put in for one marker is
        // not searched for the next.
        QString text = QStringLiteral(R"({"name":"ROOT","children":[{"type":"EVENT_TYPE","id":%1,"children":[)"
                                      R"({"type":"EVENT","name":"%2","id":5,"children":[{"type":"MARKET","name":"%3",)"
                                      R"("id":"1.5","marketType":"%4","marketStartTime":"2026-03-05T13:00:00Z"}]}]}]})")
                           .arg(QLatin1String(c.eventType), QString::fromUtf8(c.eventName),
                                QLatin1String(c.marketName), QLatin1String(c.marketType));
        json root = MenuDocument::ParseMenu(text);
        // The event type and its card make two. This has to be a fatal check, because the next
        // line indexes the second child.
        ASSERT_EQ(root["children"].size(), 2u) << c.marketType;
        EXPECT_EQ(root["children"][1]["children"][0]["name"], c.expected) << c.eventName << " / " << c.marketType;
    }
}

TEST(MarketMenuData, RootWordTestAndInvalidJson)
{
    // The test looks for the quoted word in any of these three spellings. "ROOTS" fails because
    // the closing quote must follow directly, and a bare ROOT fails because it has no quotes.
    EXPECT_TRUE(MenuDocument::IsNavigationDocument(QStringLiteral(R"({"name":"ROOT"})")));
    EXPECT_TRUE(MenuDocument::IsNavigationDocument(QStringLiteral(R"({"name":"Root"})")));
    EXPECT_TRUE(MenuDocument::IsNavigationDocument(QStringLiteral(R"({"name":"root"})")));
    EXPECT_FALSE(MenuDocument::IsNavigationDocument(QStringLiteral(R"({"name":"ROOTS"})")));
    EXPECT_FALSE(MenuDocument::IsNavigationDocument(QStringLiteral("ROOT")));
    // This text contains the quoted word but breaks off after the comma. Broken JSON comes back as
    // a null value rather than as an exception, so callers must check for null.
    EXPECT_TRUE(MenuDocument::ParseMenu(QStringLiteral(R"({"name":"ROOT",)")).is_null());
}

TEST(MarketMenuData, CacheFreshForTenMinutesFromItsTime)
{
    const TDateTime fileTime = EncodeDateTime(2026, 3, 5, 12, 0, 0, 0);
    EXPECT_TRUE(MenuDocument::IsCacheFresh(fileTime, fileTime));
    EXPECT_TRUE(MenuDocument::IsCacheFresh(fileTime, fileTime + 5 * OneMinute));
    // Eleven minutes is past the limit of ten. The exact boundary is not pinned down here.
    EXPECT_FALSE(MenuDocument::IsCacheFresh(fileTime, fileTime + 11 * OneMinute));
    // A file dated later than the current time counts as stale, so a clock that was set back
    // cannot keep an old cache in use.
    EXPECT_FALSE(MenuDocument::IsCacheFresh(fileTime, fileTime - OneMinute));
}

TEST(MarketMenuData, CacheWrittenAsUtf8AndReplacedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("MenuCache.dat"));
    MenuDocument::WriteMenuCache(fileName, QStringLiteral("old text that is longer than the new one"));
    const QString text = QString::fromUtf8(MenuText);
    MenuDocument::WriteMenuCache(fileName, text);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared as raw bytes, so the "ö" must be on disk as its two UTF-8 bytes and nothing may
    // remain of the first text.
    EXPECT_EQ(file.readAll(), QByteArray(MenuText));
    // The folder holds the cache file and nothing else: no temporary file is left behind by the
    // two writes.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("MenuCache.dat")});
    // And back through the parser with the accented name whole.
    json root = MenuDocument::ParseMenu(QString::fromUtf8(QByteArray(MenuText)));
    EXPECT_EQ((*Child(root, "Soccer"))["children"][0]["children"][0]["name"], "Malmö FF v AIK");
}

TEST(MarketMenuData, CacheWriteToAMissingFolderRaises)
{
    // The failure reaches the caller as an exception. Its type is left open, so callers should not
    // rely on a particular class from this test.
    EXPECT_ANY_THROW(MenuDocument::WriteMenuCache(QStringLiteral("/nonexistent-folder/x/MenuCache.dat"), QStringLiteral("{\"ROOT\"}")));
}

namespace {

// The navigation tree filled from a document the way the menu opens it.
class MarketMenuPopulate : public ::testing::Test {
protected:
    // Call once per test and before any Open: it adds a My Markets item on each call. The document
    // has to be installed before PopulateNode, which reads from it.
    void Load(const QString& text)
    {
        TMenuLoadResult result;
        result.Replaced = true;
        // The document is shared as const, so filling the tree cannot alter it.
        result.Menu = std::make_shared<const json>(MenuDocument::ParseMenu(text));
        Data.Install(result);
        // My Markets is not part of the document. It is added by hand and passed to PopulateNode,
        // which must leave it in place when it refills the root.
        MyMarkets = Root.ChildItems.Add(&Root);
        MyMarkets->ItemName = QStringLiteral("My Markets");
        MyMarkets->ItemId = -1;
        Data.PopulateNode(&Root, MyMarkets, &Root);
    }
    // Opens the child named `name` of `node`.
    TNewBFMenuItem* Open(TNewBFMenuItem* node, const QString& name)
    {
        // Takes the first child whose plain ItemName matches, without any start time. The child is
        // filled one level deep before it is returned. `node` must not be null, so in a chain of
        // Open calls every earlier name has to exist.
        for (int i = 0; i < node->ChildItems.Count(); ++i)
            if (node->ChildItems.Items(i)->ItemName == name) {
                TNewBFMenuItem* child = node->ChildItems.Items(i);
                Data.PopulateNode(&Root, MyMarkets, child);
                return child;
            }
        // A missing name marks the test as failed but does not stop it; tests that go on to use
        // the result assert it first.
        ADD_FAILURE() << "no " << name.toStdString();
        return nullptr;
    }
    // Gives the rows as the menu shows them, in child order, with the start time in front where
    // the item has one.
    static QStringList Rows(const TNewBFMenuItem* node)
    {
        QStringList rows;
        for (int i = 0; i < node->ChildItems.Count(); ++i)
            rows << node->ChildItems.Items(i)->ItemNameWithTime();
        return rows;
    }

    // The folder does not exist and need not: documents arrive through Install, and no test of
    // this fixture reads or writes a cache.
    TMarketMenuData Data{QStringLiteral("/nonexistent")};
    TNewBFMenuItem Root;
    TNewBFMenuItem* MyMarkets = nullptr;
};

// Formats the start in the local time zone of the machine, so the expected rows hold wherever the
// tests run. Both parts are padded to two digits, as in "09:05".
QString Hhnn(const char* iso)
{
    TDateTimeParts parts = DecodeDateTime(ParseISODateTimeLocal(QString::fromLatin1(iso)));
    return QStringLiteral("%1:%2").arg(parts.Hour, 2, 10, QLatin1Char('0')).arg(parts.Minute, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST_F(MarketMenuPopulate, TheRootKeepsMyMarketsAndEveryKindAndIdIsRead)
{
    Load(QString::fromUtf8(MenuText));
    // Six nodes from the trimmed document plus My Markets.
    ASSERT_EQ(Root.ChildItems.Count(), 7);
    // Compares addresses, because the very same item must survive the fill; a new item with the
    // same name would leave MyMarkets pointing at nothing.
    bool kept = false;
    for (int i = 0; i < Root.ChildItems.Count(); ++i)
        kept = kept || Root.ChildItems.Items(i) == MyMarkets;
    EXPECT_TRUE(kept);
    Data.PopulateNode(&Root, MyMarkets, &Root);
    EXPECT_EQ(Root.ChildItems.Count(), 7) << "a second fill replaces, never adds";

    TNewBFMenuItem* soccer = Open(&Root, QStringLiteral("Soccer"));
    ASSERT_TRUE(soccer);
    EXPECT_EQ(soccer->MenuItemType, itEventType);
    TNewBFMenuItem* league = Open(soccer, QStringLiteral("Swedish Allsvenskan"));
    EXPECT_EQ(league->MenuItemType, itGroup);
    TNewBFMenuItem* event = Open(league, QString::fromUtf8("Malmö FF v AIK"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->MenuItemType, itEvent);
    // An event's id is a JSON number and is taken as it is.
    EXPECT_EQ(event->ItemId, 101);
    ASSERT_EQ(event->ChildItems.Count(), 1);
    const TNewBFMenuItem* market = event->ChildItems.Items(0);
    EXPECT_EQ(market->MenuItemType, itMarket);
    // The text id "1.1001" is split at the dot: 1 becomes the ProductId and 1001 the ItemId.
    EXPECT_EQ(market->ProductId, 1);
    EXPECT_EQ(market->ItemId, 1001);
    EXPECT_EQ(market->MarketType, mtOdds);
    EXPECT_EQ(market->LocalStartTime, 0) << "a soccer market shows no time";
    // The UTC start is kept even where no time is shown, so a LocalStartTime of 0 does not mean
    // that the start is unknown.
    EXPECT_DOUBLE_EQ(market->GMTStartTime, ParseISODateTimeUTC(QStringLiteral("2026-03-05T12:00:00.000Z")));
    EXPECT_EQ(market->ItemName, QStringLiteral("Match Odds"));

    TNewBFMenuItem* fixtures = Open(&Root, QStringLiteral("Soccer - Fixtures"));
    ASSERT_EQ(fixtures->ChildItems.Count(), 2);
    // A node of type FIXDATE becomes itFixtures.
    EXPECT_EQ(fixtures->ChildItems.Items(0)->MenuItemType, itFixtures);
    EXPECT_EQ(fixtures->ChildItems.Items(0)->ItemId, 9000000);
    TNewBFMenuItem* day = Open(fixtures, QStringLiteral("Fixtures 05 March"));
    // Events carry no start: by name.
    EXPECT_EQ(Rows(day), (QStringList{QStringLiteral("Hammarby - Elfsborg"), QString::fromUtf8("Malmö FF v AIK")}));
    // A fixture opens on its event's markets.
    TNewBFMenuItem* fixture = Open(day, QString::fromUtf8("Malmö FF v AIK"));
    // The fixture's JSON entry has no children, so PopulateNode has to find event 101 elsewhere in
    // the document to get its markets.
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->MenuItemType, itEvent);
    ASSERT_EQ(fixture->ChildItems.Count(), 1);
    // The same market as the one reached through the league above.
    EXPECT_EQ(fixture->ChildItems.Items(0)->ItemId, 1001);
    EXPECT_EQ(fixture->ChildItems.Items(0)->ItemName, QStringLiteral("Match Odds"));
}

TEST_F(MarketMenuPopulate, RacingMarketsShowTheirStartInTimeOrder)
{
    Load(QString::fromUtf8(MenuText));
    // Goes through the event type and the country group. This nesting is one where markets get a
    // local start; the greyhound meeting below shows one where they do not.
    TNewBFMenuItem* meeting = Open(Open(Open(&Root, QStringLiteral("Horse Racing")), QStringLiteral("GB")),
                                   QStringLiteral("Ascot (GB) 5th Mar"));
    const QString time = Hhnn("2026-03-05T14:00:00.000Z");
    // One start: by name, ordinal.
    EXPECT_EQ(Rows(meeting), (QStringList{time + QStringLiteral(" R1 2m4f Hcap"), time + QStringLiteral(" To Be Placed"),
                                          time + QStringLiteral(" Top Jockey")}));
    TNewBFMenuItem* card = Open(&Root, QStringLiteral("Horse Racing - Todays Card"));
    // The JSON card lists R1 first, but the rows are sorted by their full names when the starts
    // are equal, and "(" comes before "R". SortMenuItemsTree orders the same pair the other way
    // round, because it leaves the race code out of the comparison.
    EXPECT_EQ(Rows(card), (QStringList{time + QStringLiteral(" Ascot (GB) (Place)"), time + QStringLiteral(" Ascot (GB) R1")}));
    TNewBFMenuItem* dogCard = Open(&Root, QStringLiteral("Greyhound - Todays Card"));
    const QString dogTime = Hhnn("2026-03-05T13:00:00.000Z");
    EXPECT_EQ(Rows(dogCard), (QStringList{dogTime + QStringLiteral(" Romford"), dogTime + QStringLiteral(" Romford (Each Way)")}));
    // A meeting straight under the greyhound type is not one of the racing
    // shapes: its markets show no time.
    TNewBFMenuItem* dogs = Open(Open(&Root, QStringLiteral("Greyhound Racing")), QStringLiteral("Romford 5th Mar"));
    ASSERT_EQ(dogs->ChildItems.Count(), 2);
    EXPECT_EQ(dogs->ChildItems.Items(0)->LocalStartTime, 0);
}

TEST_F(MarketMenuPopulate, BettingTypesFromMarketTypes)
{
    // The markets sit directly under the event type and have an empty start time, which is
    // accepted.
    Load(QStringLiteral(R"({"name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)"
                        R"({"type":"MARKET","name":"a","id":"1.1","marketType":"ASIAN_HANDICAP","marketStartTime":""},)"
                        R"({"type":"MARKET","name":"b","id":"1.2","marketType":"TOTAL_GOALS","marketStartTime":""},)"
                        R"({"type":"MARKET","name":"c","id":"2.3","marketType":"OVER_UNDER_25","marketStartTime":""}]}]})"));
    TNewBFMenuItem* soccer = Open(&Root, QStringLiteral("Soccer"));
    ASSERT_EQ(soccer->ChildItems.Count(), 3);
    // ASIAN_HANDICAP gives mtAHDouble and TOTAL_GOALS gives mtAHSingle. OVER_UNDER_25 is neither,
    // so it falls to mtOdds.
    EXPECT_EQ(soccer->ChildItems.Items(0)->MarketType, mtAHDouble);
    EXPECT_EQ(soccer->ChildItems.Items(1)->MarketType, mtAHSingle);
    EXPECT_EQ(soccer->ChildItems.Items(2)->MarketType, mtOdds);
    EXPECT_EQ(soccer->ChildItems.Items(2)->ProductId, 2);
}

TEST_F(MarketMenuPopulate, ABadMarketIdRaisesAndKeepsTheChildrenBeforeIt)
{
    Load(QStringLiteral(R"({"name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)"
                        R"({"type":"MARKET","name":"a","id":"1.23456","marketType":"X","marketStartTime":""},)"
                        R"({"type":"MARKET","name":"b","id":"1.x","marketType":"X","marketStartTime":""},)"
                        R"({"type":"MARKET","name":"c","id":"1.7","marketType":"X","marketStartTime":""}]}]})"));
    // My Markets was added first and keeps index 0, so Soccer is at 1. It is taken directly
    // instead of through Open, so that the exception is raised inside the check below.
    TNewBFMenuItem* soccer = Root.ChildItems.Items(1);
    EXPECT_THROW(Data.PopulateNode(&Root, MyMarkets, soccer), EConvertError);
    // Children are added in document order: "a" is already in when "1.x" fails to convert, and "c"
    // is not reached. After the exception the node is left partly filled.
    ASSERT_EQ(soccer->ChildItems.Count(), 1);
    EXPECT_EQ(soccer->ChildItems.Items(0)->ItemId, 23456);
}

TEST_F(MarketMenuPopulate, NoDocumentOrNoMatchLeavesTheNodeEmpty)
{
    // The item is not among Root's children; its parent is set by hand so that it looks like a
    // node of the tree.
    TNewBFMenuItem orphan;
    orphan.ItemId = 5;
    orphan.ParentItem = &Root;
    orphan.ChildItems.Add(&orphan);
    // No document is installed yet. The child added above must still be removed.
    Data.PopulateNode(&Root, nullptr, &orphan);
    EXPECT_EQ(orphan.ChildItems.Count(), 0);
    Load(QString::fromUtf8(MenuText));
    // The first call emptied the node, so it needs a child again to show that the second call
    // clears it too. A document is now present, but no node in it has id 5.
    orphan.ChildItems.Add(&orphan);
    Data.PopulateNode(&Root, MyMarkets, &orphan);
    EXPECT_EQ(orphan.ChildItems.Count(), 0);
}

namespace {

// `depth` nodes nested one in the other under the soccer event type, each
// `level(i)` opening an object whose "children" holds the next; a market at
// the bottom. Built as text: the document is deeper than any walk that
// recurses could go.
std::string NestedSoccer(int depth, const std::function<std::string(int)>& level)
{
    // The text from `level` must end inside an open "children" array. Each level is closed by one
    // "]}", and the final "]}]}" closes Soccer and ROOT, so a depth of 2 ends in four such pairs.
    std::string text = R"({"type":"GROUP","name":"ROOT","id":0,"children":[{"type":"EVENT_TYPE","name":"Soccer","id":1,"children":[)";
    for (int i = 0; i < depth; ++i)
        text += level(i);
    text += R"({"type":"MARKET","name":"Match Odds","id":"1.77","marketType":"MATCH_ODDS","exchangeId":"1",)"
            R"("marketStartTime":"2026-03-05T12:00:00.000Z"})";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    text += "]}]}";
    return text;
}

} // namespace

// 20,000 groups deep, with a fixture at the bottom: read, trimmed and
// extended without a crash.
TEST(MarketMenuData, ADocumentNestedTwentyThousandDeepIsRead)
{
    constexpr int Depth = 20000;
    // The innermost level is the event and the others are groups. Group ids start at 10, so id 5
    // belongs to the event alone.
    const std::string text = NestedSoccer(Depth, [](int i) {
        return i == Depth - 1 ? std::string(R"({"type":"EVENT","name":"A v B","id":5,"countryCode":"GB","children":[)")
                              : R"({"type":"GROUP","id":)" + std::to_string(10 + i) + R"(,"children":[)";
    });
    // A group takes at most 39 characters to open and 2 to close, so 20,000 levels come to about
    // 820,000 characters.
    ASSERT_LT(text.size(), 1024u * 1024u);
    const json root = MenuDocument::ParseMenu(QString::fromStdString(text));
    ASSERT_TRUE(root.is_object());
    // Starts at Soccer and goes down one level per step: the first step reaches level 0 and the
    // last one level 19,999, the event. A missing "children" ends the walk with null.
    const json* node = &root["children"][0];
    for (int i = 0; i < Depth && node; ++i)
        node = node->contains("children") ? &(*node)["children"][0] : nullptr;
    ASSERT_TRUE(node);
    EXPECT_EQ((*node)["id"], 5);
    // Both keys were written at the very bottom, so their absence shows that trimming covers the
    // full depth.
    EXPECT_FALSE(node->contains("countryCode"));
    EXPECT_FALSE((*node)["children"][0].contains("exchangeId"));
    const json& fixtures = *Child(root, "Soccer - Fixtures");
    ASSERT_EQ(fixtures["children"].size(), 1u);
    EXPECT_EQ(Names(fixtures["children"][0]), (std::vector<std::string>{"A v B"}));
}

// 2,000 fixtures nested one in the other: each is listed under its day once,
// without the events inside it, and opens on its own children.
TEST_F(MarketMenuPopulate, NestedFixturesAreListedOnceAndOpenOnTheirChildren)
{
    constexpr int Depth = 2000;
    Load(QString::fromStdString(NestedSoccer(Depth, [](int i) {
        return R"({"type":"EVENT","name":"H)" + std::to_string(i) + R"( v A","id":)" + std::to_string(100 + i) +
               R"(,"children":[)";
    })));
    // This refers into the document held by Data, so it stays valid as long as no other document
    // is installed.
    const json& fixtures = *Child(*Data.Menu(), "Soccer - Fixtures");
    ASSERT_EQ(fixtures["children"].size(), 1u);
    const json& entries = fixtures["children"][0]["children"];
    // The one start time in this document belongs to the market at the bottom, yet all 2,000
    // events around it are filed under its day.
    ASSERT_EQ(entries.size(), static_cast<size_t>(Depth));
    for (const json& entry : entries)
        EXPECT_FALSE(entry.contains("children"));
    TNewBFMenuItem* day = Open(Open(&Root, QStringLiteral("Soccer - Fixtures")), QStringLiteral("Fixtures 05 March"));
    // Copying the nested events into the entries would have made 2,000 + 1,999 + ... + 1, about
    // two million, event nodes instead of 2,000.
    ASSERT_EQ(day->ChildItems.Count(), Depth);
    TNewBFMenuItem* outer = Open(day, QStringLiteral("H0 v A"));
    ASSERT_EQ(Rows(outer), QStringList{QStringLiteral("H1 v A")});
    // The innermost one, and the one inside the outer one as reached from it.
    TNewBFMenuItem* inner = Open(day, QStringLiteral("H%1 v A").arg(Depth - 1));
    ASSERT_EQ(Rows(inner), QStringList{QStringLiteral("Match Odds")});
    EXPECT_EQ(inner->ChildItems.Items(0)->ItemId, 77);
    // H1 is reached here as a child of H0 and not from the day's list; it must open on its own
    // child in the same way.
    TNewBFMenuItem* second = Open(outer, QStringLiteral("H1 v A"));
    EXPECT_EQ(Rows(second), QStringList{QStringLiteral("H2 v A")});
}
