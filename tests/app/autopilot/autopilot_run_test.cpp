// The autopilot's run: slot keys, the catalogue request, the intake and the
// assignment, against the local exchange on a manual clock.

#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_run.h>
#include <app/main/strategy_assignment.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/market_records.h>
#include <model/object_file.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <thread>

using json = nlohmann::json;

namespace {

// Exercises the autopilot from its pure helpers up to whole passes. The first tests call slot
// keys, the due search, condition checks and catalogue parsing directly with built data. The
// fixture tests then register markets at a local exchange double, start an asynchronous pass and
// pump events until it ends, checking the requests sent and the markets handed to a test host.
// Times are built on one fixed day, and in the fixture a manual clock starts at 14:37:20, so query
// windows, slots and waits come out the same on every run.
TDateTime At(int hour, int minute, int second = 0)
{
    return EncodeDateTime(2026, 12, 15, hour, minute, second, 0);
}

TEST(AutopilotSlots, KeysCutTheStartToItsSlot)
{
    // Minutes is the slot width, and Key is the day plus the time at which the slot holding Start
    // begins.
    struct TCase {
        int Minutes;
        TDateTime Start;
        const char* Key;
    };
    // Slots are counted from midnight: 15:59 is minute 959, and with a width of 120 that falls in
    // the slot from minute 840, so the key ends in 1400. The pair 14:29:59 and 14:30 pins the
    // border: the last second stays in the old slot, while the border itself opens the new one.
    for (const TCase c : {TCase{30, At(14, 29, 59), "20261215_1400"}, TCase{30, At(14, 0), "20261215_1400"},
                          TCase{30, At(14, 30), "20261215_1430"}, TCase{120, At(15, 59), "20261215_1400"},
                          TCase{120, At(14, 0), "20261215_1400"}, TCase{60, At(9, 45), "20261215_0900"},
                          TCase{5, At(23, 59), "20261215_2355"}})
        EXPECT_EQ(APSlotKey(c.Start, c.Minutes), QLatin1String(c.Key)) << c.Minutes << " " << c.Key;
}

TEST(AutopilotDue, OldestFirstThenNameInOrdinalOrder)
{
    // The entities share one preset and one strategy and have not been checked yet, so at first
    // the name alone decides between the active ones.
    TAutopilotDataNew data;
    data.Presets().Add()->SetPresetName(QStringLiteral("P"));
    auto strategy = std::make_shared<TAutoStrategy>();
    for (const char* name : {"alpha", "Beta", "idle"}) {
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QString::fromLatin1(name));
        entity->SetPreset(data.Presets().GetItem(0));
        entity->SetStrategy(strategy);
        // "idle" has all that the others have except being active, so it must not turn up in any
        // of the searches below.
        entity->SetActive(std::string(name) != "idle");
        data.AddAutopilotEntity(std::move(entity));
    }
    const TDateTime now = At(14, 0);
    // Ordinal order puts capitals first, so "Beta" beats "alpha" although it was added later.
    TAutopilotEntity* due = FindDueAutopilotEntity(data, now);
    ASSERT_NE(due, nullptr);
    EXPECT_EQ(due->EntityName(), QLatin1String("Beta"));
    // Stamping the check time is what passes the turn on: "alpha" is now the one that has waited
    // longest.
    due->SetLastCheckTime(now);
    EXPECT_EQ(FindDueAutopilotEntity(data, now)->EntityName(), QLatin1String("alpha"));
    data.GetAutopilotEntity(0)->SetLastCheckTime(now);
    // A TDateTime counts days, so 14.0 / 1440 is fourteen minutes. With the default refresh rate
    // nothing is due yet, and at fifteen minutes exactly the entity is due again.
    EXPECT_EQ(FindDueAutopilotEntity(data, now + 14.0 / 1440), nullptr);
    EXPECT_EQ(FindDueAutopilotEntity(data, now + 15.0 / 1440)->EntityName(), QLatin1String("Beta"));
    // Without a preset an entity is never due.
    data.GetAutopilotEntity(1)->SetPreset(nullptr);
    EXPECT_EQ(FindDueAutopilotEntity(data, now + 15.0 / 1440)->EntityName(), QLatin1String("alpha"));
}

TEST(AutopilotConditions, SelectionsAreLoadedOnceAndOnlyAfterTheMarketTests)
{
    TAutopilotEntity entity;
    auto volume = std::make_unique<TMarketVolumeAPCondition>();
    auto* volumePtr = volume.get();
    // The two conditions that need selections are added ahead of the volume one, so a check that
    // simply followed list order would load prices first.
    entity.AddAPCondition(std::make_unique<TMarketNumberOfSelectionsAPCondition>());
    entity.AddAPCondition(std::make_unique<TSelectionFixedOddsAPCondition>());
    entity.AddAPCondition(std::move(volume));
    TAPMarketData market;
    market.TotalMatched = 500;
    int loads = 0;
    // Stands in for the price request and counts its calls. Two conditions need the three runners,
    // so a count above one would mean that the same prices were fetched twice.
    const TAPSelectionLoader loader = [&](TAPMarketData& data) {
        ++loads;
        for (int row = 0; row < 3; ++row) {
            auto runner = std::make_unique<TAPSelection>();
            runner->SetStartPos(row);
            runner->SetBackAmount(6.0, 10);
            data.APSelections.push_back(std::move(runner));
        }
    };
    // The volume condition's default threshold is not met by 500, so the market is refused before
    // the loader is called.
    EXPECT_FALSE(CheckAPConditions(entity, market, loader));
    EXPECT_EQ(loads, 0);
    // With the threshold down to 100 the market test passes, and the check goes on to the
    // selection conditions.
    volumePtr->SetVolume(100);
    EXPECT_TRUE(CheckAPConditions(entity, market, loader));
    EXPECT_EQ(loads, 1);
    TAPMarketData empty;
    empty.TotalMatched = 500;
    try {
        // A loader that adds no runners must raise an exception: without prices the selection
        // conditions can be neither met nor refused.
        CheckAPConditions(entity, empty, [](TAPMarketData&) {});
        ADD_FAILURE() << "no exception";
    } catch (const EAPException& error) {
        EXPECT_STREQ(error.what(), SNoPriceData);
    }
    // With no conditions every market passes, and the null loader shows that it is not called in
    // that case.
    TAutopilotEntity none;
    EXPECT_TRUE(CheckAPConditions(none, empty, nullptr));
}

TEST(AutopilotCatalogue, WinMarketsAreRemovedAndNamesComposed)
{
    TMarketCatalogueRecord record;
    record.ExchangeId = 1;
    record.MarketId = 11;
    record.MarketName = QStringLiteral("2m4f Hcap");
    record.MarketStartTime = At(14, 5);
    // The blanks around the event name are deliberate: the composed name below must come out
    // without them.
    record.EventName = QStringLiteral(" Ascot ");
    record.EventTypeId = 7;
    TMarketDescriptionRecord win;
    win.MarketType = QStringLiteral("WIN");
    TMarketDescriptionRecord place;
    place.MarketType = QStringLiteral("PLACE");
    TMarketCatalogueRecord other = record;
    other.MarketId = 12;
    other.MarketName = QStringLiteral("To Be Placed");
    TMarketCatalogueRecord bare = record;
    bare.MarketId = 13;
    // With the event name empty there is nothing to put in front, so the market name must stand
    // alone, without the start time.
    bare.EventName.clear();
    bare.MarketStartTime = EncodeDate(1999, 1, 1);
    // Four lines go in: a WIN market, a PLACE market, one without a description, and one too
    // broken to parse. The last is dropped by the parser, which leaves three markets.
    const QString text = EncodeMarketCatalogueRecord(record, &win) + QLatin1String("\r\n")
                         + EncodeMarketCatalogueRecord(other, &place) + QLatin1String("\r\n")
                         + EncodeMarketCatalogueRecord(bare) + QLatin1String("\r\nbroken|line\r\n");
    const auto markets = ParseAPMarkets(text);
    ASSERT_EQ(markets.size(), 3u);
    EXPECT_EQ(markets[0]->MarketName, QLatin1String("Ascot - 14:05 2m4f Hcap"));
    EXPECT_EQ(markets[2]->MarketName, QLatin1String("2m4f Hcap"));
    // Only the market described as WIN goes. Market 13 has no description, so its type is unknown
    // and it is kept.
    const auto kept = ParseAPMarkets(RemoveWinMarkets(text));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->MarketId, 12);
    EXPECT_EQ(kept[1]->MarketId, 13);
}

TEST(AutopilotCatalogue, MutatedCatalogueTextsNeverCrashTheParsers)
{
    TMarketCatalogueRecord record;
    record.ExchangeId = 1;
    record.MarketId = 11;
    record.MarketName = QStringLiteral("7f Hcap");
    record.EventName = QStringLiteral("Ascot");
    TMarketDescriptionRecord win;
    win.MarketType = QStringLiteral("WIN");
    // One line with a description and one without, so that the mutations reach both forms of the
    // record.
    const QByteArray text = (EncodeMarketCatalogueRecord(record, &win) + QLatin1String("\r\n")
                             + EncodeMarketCatalogueRecord(record))
                                .toUtf8();
    // The fixed seed makes the 300 mutations repeat from run to run, so a failing round can be
    // reproduced. Results are not compared: the test is that both parsers return.
    std::mt19937 random(181);
    for (int round = 0; round < 300; ++round) {
        const QString mutated = QString::fromUtf8(MutateObjectLines(text, random, {"|", "-1", "WIN", "1E300"}));
        (void)ParseAPMarkets(mutated);
        (void)RemoveWinMarkets(mutated);
    }
}

// ---- Passes at the local exchange ---------------------------------------------------

QString LocalAsUtc(TDateTime local)
{
    // Both the starts given to the exchange double and the times expected in requests go through
    // here, so the two sides are written alike.
    return FormatISODateTimeUTC(local);
}

// Builds a WIN horse race with two runners. The part of the id after the dot is the number that
// the tests compare later: "1.201" becomes market 201 at exchange 1.
TDoubleMarket Market(const char* id, TDateTime start, double matched, const char* name = "R1 7f Hcap")
{
    TDoubleMarket market;
    market.MarketId = id;
    market.MarketName = name;
    market.MarketStartTime = LocalAsUtc(start).toStdString();
    market.EventTypeId = "7";
    market.EventTypeName = "Horse Racing";
    market.CountryCode = "GB";
    market.EventId = "3100";
    market.EventName = "Ascot";
    market.Venue = "Ascot";
    market.TotalMatched = matched;
    market.MarketType = "WIN";
    TDoubleRunner runner;
    runner.SelectionId = 11;
    runner.Name = "One";
    // The runner is copied twice, so the second copy needs its own selection id.
    market.Runners = {runner, runner};
    market.Runners[1].SelectionId = 12;
    return market;
}

// The program's side of a pass over real market objects.
class TTestHost : public IAutopilotHost {
public:
    // Built afresh on each call from the preset rows and the markets added so far. A strategy
    // assigned earlier in a pass is therefore seen by the next call; -1 marks a market without
    // one.
    std::vector<TMWLItem> GetMWLMarkets() override
    {
        std::vector<TMWLItem> items = Others;
        for (const auto& market : Added) {
            const auto strategy = market->AutoStrategy();
            items.push_back({1, market->MarketId(), Starts[market->MarketId()], strategy ? strategy->Id() : -1});
        }
        return items;
    }
    // Adding the same id twice returns the market already held, so Added has no duplicates and the
    // tests can compare its ids directly.
    std::shared_ptr<TAutoMarket> AddToMWL(const TAPMarketData& data) override
    {
        for (const auto& market : Added)
            if (market->MarketId() == data.MarketId)
                return market;
        auto market = std::make_shared<TAutoMarket>(data.ExchangeId, data.MarketId);
        Starts[data.MarketId] = data.MarketStartTime;
        // No market data reaches these objects, so the host sets the flag that the pass waits for.
        // With InitOnAdd false the market stays uninitialised until a test sets it.
        if (InitOnAdd)
            static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        Added.push_back(market);
        return market;
    }
    bool AssignStrategy(const std::shared_ptr<TAutoMarket>& market, qint32 strategyId) override
    {
        // The strategy is looked up by id at the moment of assignment. If it has left the list the
        // lookup gives null and the answer is false, with nothing assigned.
        const auto strategy = StrategyList()->FindById(strategyId);
        return strategy && AssignStrategyToMarket(market, strategy.get());
    }
    bool LoggedIn() const override { return Logged; }

    // Rows for markets that are watched before the pass starts and have no market object here.
    std::vector<TMWLItem> Others;
    std::vector<std::shared_ptr<TAutoMarket>> Added;
    std::map<qint32, TDateTime> Starts;
    bool InitOnAdd = true;
    bool Logged = true;
};

class AutopilotRunDoubleTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        // The creator has to be in place before the main session API is recreated on the next
        // line, so that the new one is built by it.
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        RegisterAutopilotDataClasses();
        // The strategy list is global. One that already exists is only emptied, and TearDown frees
        // the list only if it was created here.
        OwnList = !StrategyList();
        if (OwnList)
            CreateStrategyList();
        StrategyList()->Clear();
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Scalp"));
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRuleName(QStringLiteral("R"));
        Strategy->AddRule(rule);
        StrategyList()->Add(Strategy);
        Betting.Install(Double());
        Data.Presets().Add()->SetPresetName(QStringLiteral("Horses"));
        Data.Presets().GetItem(0)->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("7"));
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QStringLiteral("Races"));
        entity->SetPreset(Data.Presets().GetItem(0));
        entity->SetStrategy(Strategy);
        entity->SetActive(true);
        // Data owns the entity from here on; Entity is a plain pointer for the tests to adjust it.
        Entity = Data.AddAutopilotEntity(std::move(entity));
        Run = std::make_unique<TAutopilotRun>(Host);
        // Drops the calls recorded so far, so that the counts in a test cover its own passes.
        Double().ClearCalls();
    }
    void TearDown() override
    {
        // A pass works on Host and Data, so it has to end before Run and the rest are taken down.
        EXPECT_TRUE(PumpUntil([this] { return !Run->PassRunning(); }, 15000));
        Run.reset();
        // The markets let go of their strategies before the list is cleared and perhaps freed.
        for (const auto& market : Host.Added)
            market->SetAutoStrategy(nullptr);
        StrategyList()->Clear();
        if (OwnList)
            FreeStrategyList();
        FinalizeSessionAPIs(5000);
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
    }

    TSearchParams& Params() { return Data.Presets().GetItem(0)->SearchParams(); }
    // One pass from the timer, waited for.
    bool Pass()
    {
        // False means that no pass was started, for instance because no entity is due yet.
        if (!Run->AsyncCheckAutopilot(&Data))
            return false;
        // The pass finishes through events, so they have to be pumped; a plain wait in this thread
        // would hold it up.
        return PumpUntil([this] { return !Run->PassRunning(); }, 15000);
    }
    std::vector<TDoubleCall> CatalogueCalls() const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue"));
    }
    size_t BookCalls() const { return Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")).size(); }
    QList<qint32> AddedIds() const
    {
        QList<qint32> ids;
        for (const auto& market : Host.Added)
            ids << market->MarketId();
        return ids;
    }

    // The 20 seconds past the minute matter: they show which way the ends of the query window are
    // rounded.
    TManualClock Time{At(14, 37, 20)};
    TScopedClock UseTime{Time};
    TDoubleBetting Betting;
    TTestHost Host;
    TAutopilotDataNew Data;
    TAutopilotEntity* Entity = nullptr;
    std::shared_ptr<TAutoStrategy> Strategy;
    // Declared after Host and Data, so that it would also be destroyed before them.
    std::unique_ptr<TAutopilotRun> Run;
    bool OwnList = false;
};

TEST_F(AutopilotRunDoubleTest, TheInPlayChoiceGivesOneOrTwoQueries)
{
    struct TCase {
        TBothYesNo Inplay;
        std::vector<bool> InPlayOnly;
        TDateTime From;
    };
    // From 14:37:20, markets not in play are asked for from 20 minutes back, cut to 14:17, and
    // markets in play from six hours back, cut to 8:37. The shared end, 16:38, is the first whole
    // minute after now plus two hours.
    for (const TCase& c : {TCase{ynNo, {false}, At(14, 17)}, TCase{ynYes, {true}, At(8, 37)},
                           TCase{ynBoth, {true, false}, At(8, 37)}}) {
        Double().ClearCalls();
        Params().SetInplay(c.Inplay);
        // Switching the entity off and on makes it due again, so each case gets its pass without
        // the clock moving.
        Entity->SetActive(false);
        Entity->SetActive(true);
        ASSERT_TRUE(Pass());
        const auto calls = CatalogueCalls();
        ASSERT_EQ(calls.size(), c.InPlayOnly.size()) << int(c.Inplay);
        for (size_t i = 0; i < calls.size(); ++i) {
            const json request = json::parse(calls[i].Body);
            const json& filter = request["filter"];
            EXPECT_EQ(filter["inPlayOnly"], c.InPlayOnly[i]);
            EXPECT_EQ(filter["eventTypeIds"], json::array({"7"}));
            EXPECT_EQ(filter["marketStartTime"]["to"], LocalAsUtc(At(16, 38)).toStdString());
            EXPECT_FALSE(filter.contains("turnInPlayEnabled"));
            EXPECT_EQ(request["maxResults"], 1000);
            EXPECT_EQ(request["sort"], "FIRST_TO_START");
        }
        // For both kinds the in-play query comes first, with its longer look back, and the other
        // comes last. With a single query front and back are the same call.
        EXPECT_EQ(json::parse(calls.back().Body)["filter"]["marketStartTime"]["from"],
                  LocalAsUtc(c.InPlayOnly.size() == 2 ? At(14, 17) : c.From).toStdString());
        EXPECT_EQ(json::parse(calls.front().Body)["filter"]["marketStartTime"]["from"], LocalAsUtc(c.From).toStdString());
    }
}

TEST_F(AutopilotRunDoubleTest, TheSlotLimitCountsWatchedMarketsOfTheStrategy)
{
    Entity->SetMaxMarketsPerInterval(2);
    Params().SetInplay(ynNo);
    // This watched market already carries the strategy and takes one of the two places in the slot
    // from 14:00.
    Host.Others.push_back({1, 900, At(14, 10), Strategy->Id()});
    Betting.AddMarket(Market("1.201", At(14, 5), 300));
    Betting.AddMarket(Market("1.202", At(14, 20), 900));
    Betting.AddMarket(Market("1.203", At(14, 25), 500));
    Betting.AddMarket(Market("1.204", At(14, 45), 100));
    ASSERT_TRUE(Pass());
    // One place is left for 201, 202 and 203, and it goes to 202, which has the most matched at
    // 900. Market 204 starts at 14:45, in the next slot, and gets in with only 100.
    EXPECT_EQ(AddedIds(), (QList<qint32>{202, 204}));
    for (const auto& market : Host.Added)
        EXPECT_TRUE(market->AutoStrategy()) << market->MarketId();
    // A volume-only entity never reads prices.
    EXPECT_EQ(BookCalls(), 0u);
    // The next pass waits for the refresh rate.
    EXPECT_FALSE(Run->AsyncCheckAutopilot(&Data));
    // Fifteen minutes in milliseconds, the default refresh rate, after which the entity is due
    // again.
    Time.Advance(15 * 60 * 1000);
    EXPECT_TRUE(Pass());
}

TEST_F(AutopilotRunDoubleTest, AWatchedMarketWithoutStrategyIsTakenOneWithAnyIsLeft)
{
    Params().SetInplay(ynNo);
    Betting.AddMarket(Market("1.301", At(14, 50), 300));
    Betting.AddMarket(Market("1.302", At(14, 55), 300));
    // This strategy is not in the strategy list: any id other than -1 on a watched market is
    // enough for it to be left alone.
    auto other = std::make_shared<TAutoStrategy>();
    Host.Others.push_back({1, 301, At(14, 50), -1});
    Host.Others.push_back({1, 302, At(14, 55), other->Id()});
    ASSERT_TRUE(Pass());
    ASSERT_EQ(AddedIds(), QList<qint32>{301});
    EXPECT_TRUE(Host.Added[0]->AutoStrategy());
}

TEST_F(AutopilotRunDoubleTest, ASelectionConditionReadsThePrices)
{
    Params().SetInplay(ynNo);
    Betting.AddMarket(Market("1.401", At(14, 50), 300));
    auto count = std::make_unique<TMarketNumberOfSelectionsAPCondition>();
    // Market() gives two runners, so the condition holds only if the prices were really read.
    count->SetAPCmpKind(ackEqual);
    count->SetSelCount(2);
    Entity->AddAPCondition(std::move(count));
    ASSERT_TRUE(Pass());
    EXPECT_GE(BookCalls(), 1u);
    EXPECT_EQ(AddedIds(), QList<qint32>{401});
}

TEST_F(AutopilotRunDoubleTest, AMarketThatNeverInitialisesEndsThePass)
{
    Params().SetInplay(ynNo);
    Host.InitOnAdd = false;
    Betting.AddMarket(Market("1.501", At(14, 50), 300));
    ASSERT_TRUE(Pass());
    ASSERT_EQ(AddedIds(), QList<qint32>{501});
    EXPECT_FALSE(Host.Added[0]->AutoStrategy());
    // The clock started at 14:37:20, so the pass waited at least two minutes of clock time before
    // giving up. The test does not advance the clock itself.
    EXPECT_GE(Time.Now(), At(14, 39, 20));
}

TEST_F(AutopilotRunDoubleTest, AStrategyRemovedMidPassEndsIt)
{
    Params().SetInplay(ynNo);
    Host.InitOnAdd = false;
    Betting.AddMarket(Market("1.601", At(14, 50), 300));
    // Started without Pass(), because the test has to step in while the pass still waits for the
    // market to initialise.
    ASSERT_TRUE(Run->AsyncCheckAutopilot(&Data));
    ASSERT_TRUE(PumpUntil([this] { return !Host.Added.empty(); }, 15000));
    // The fixture and the entity still hold the strategy; only its place in the list is gone, and
    // that must be enough to stop the assignment.
    StrategyList()->Clear();
    static_cast<TReadOnlyMarket&>(*Host.Added[0]).SetInitialized(true);
    ASSERT_TRUE(PumpUntil([this] { return !Run->PassRunning(); }, 15000));
    EXPECT_FALSE(Host.Added[0]->AutoStrategy());
    // Ending before the two-minute limit shows that the wait was ended by the flag and not by
    // running out of time.
    EXPECT_LT(Time.Now(), At(14, 39, 20));
}

TEST_F(AutopilotRunDoubleTest, ARaceDistanceWithoutMarketTypesKeepsTheMarkets)
{
    Params().SetInplay(ynNo);
    Betting.AddMarket(Market("1.701", At(14, 50), 300, "2m4f Hcap"));
    // The preset names no market type, so the request must not add WIN by itself: that would
    // narrow the search to win markets.
    Entity->AddAPCondition(std::make_unique<TMarketRaceDistanceAPCondition>());
    ASSERT_TRUE(Pass());
    const auto calls = CatalogueCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(json::parse(calls[0].Body)["filter"]["marketTypeCodes"], json::array());
    EXPECT_EQ(AddedIds(), QList<qint32>{701});

    // With a type named, WIN is asked for too and its markets are left out.
    Double().ClearCalls();
    // Forgetting market 701 makes it a candidate again. If it is absent at the end, that is
    // because of its type and not because it was already watched.
    Host.Added.clear();
    Params().Facets().AddFacet(fkMarketType, QStringLiteral("PLACE"));
    Time.Advance(15 * 60 * 1000);
    ASSERT_TRUE(Pass());
    ASSERT_EQ(CatalogueCalls().size(), 1u);
    const json request = json::parse(CatalogueCalls()[0].Body);
    EXPECT_EQ(request["filter"]["marketTypeCodes"], json::array({"PLACE", "WIN"}));
    // The description carries the market type, without which the WIN markets could not be told
    // apart and removed.
    EXPECT_EQ(request["marketProjection"].back(), "MARKET_DESCRIPTION");
    EXPECT_TRUE(Host.Added.empty());
}

} // namespace
