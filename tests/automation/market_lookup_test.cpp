// The other-market lookup against the local exchange, on a manual clock.

#include <automation/auto_market.h>
#include <automation/main_window_services.h>
#include <automation/market_lookup.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The event type decides how a lookup is identified: the key test expects the start time to be
// left out of key and request for 1, and to be part of both for 7.
constexpr qint32 Soccer = 1;
constexpr qint32 HorseRacing = 7;
// The expected request texts below spell out 500 as a literal, so a new number here must be
// changed there too.
constexpr qint32 MatchEvent = 500;
constexpr qint32 Meeting = 600;

// The main window as the lookup sees it: it makes automated markets and keeps
// them (until the test lets them go).
class TFakeMainWindow : public IMainWindowServices {
public:
    // One entry per call, kept even when the call is answered with a market made earlier. The size
    // of Asked therefore counts requests to the main window, not markets.
    struct TAsked {
        qint32 ExchangeId;
        qint32 MarketId;
        TDateTime StartTime;
        QString Name;
    };

    // Hands back the market already held for the same exchange and market id, and makes one
    // otherwise, so asking twice for a pair cannot yield two objects.
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32 exchangeId, qint32 marketId, TDateTime tmpMarketStartTime,
                                               const QString& tmpMarketName) override
    {
        // Asked and Markets have no lock. They are filled here and read by the test bodies, so
        // both must happen on the main thread.
        EXPECT_TRUE(IsMainThread());
        Asked.push_back({exchangeId, marketId, tmpMarketStartTime, tmpMarketName});
        for (const auto& market : Markets)
            if (market->ExchangeId() == exchangeId && market->MarketId() == marketId)
                return market;
        auto market = std::make_shared<TAutoMarket>(exchangeId, marketId);
        // Set before the market is stored or returned, so no caller gets to see it half ready.
        // With the flag off, the market stays as its constructor left it.
        if (InitializeMarkets)
            static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        Markets.push_back(market);
        return market;
    }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override {}
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override {}

    std::vector<TAsked> Asked;
    // These are owning pointers: a market found by the lookup stays alive at least until a test
    // clears this vector.
    std::vector<std::shared_ptr<TAutoMarket>> Markets;
    bool InitializeMarkets = true;
};

// Builds a catalogue entry the way the exchange sends it: ids as text and the start as an ISO time
// in UTC. The name is passed through untouched, including outer spaces.
TDoubleMarket CatalogueMarket(const std::string& marketId, qint32 eventTypeId, qint32 eventId,
                              const std::string& marketType, TDateTime start, const std::string& name)
{
    TDoubleMarket market;
    market.MarketId = marketId;
    market.MarketName = name;
    market.EventTypeId = std::to_string(eventTypeId);
    market.EventId = std::to_string(eventId);
    market.MarketType = marketType;
    market.MarketStartTime = FormatISODateTimeUTC(start).toStdString();
    return market;
}

// Joins the real lookup code to the local exchange and to the fake main window. A test asks, a
// worker sends the catalogue request, and the market found is then made on the main thread, so a
// test has to pump events before it can see the market. Lookup entries, watch list, session and
// services are global to the process, which is why both SetUp and TearDown reset them.
class MarketLookupTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        // The base part comes first because the double and its token are used by the lines that
        // follow.
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        // Entries left by an earlier test would answer from memory, and the request counts would
        // be wrong.
        ResetMarketLookup();
        ClearMWL();
        Manager = std::make_shared<TCustomMarketManager>();
        SetCurrentMarketManager(Manager);
        SetMainWindowServices(&MainWindow);
        // Three hours after the manual clock's starting time of 12:00.
        Kickoff = EncodeDateTime(2026, 3, 14, 15, 0, 0, 0);
        // The spaces around the name are deliberate: a test below expects the main window to get
        // it trimmed. The id "1.201" comes back as exchange 1, market 201.
        Betting->AddMarket(CatalogueMarket("1.201", Soccer, MatchEvent, "OVER_UNDER_25", Kickoff, " Over/Under 2.5 Goals "));
        // Two markets of one type for the same event, so that a lookup of CORRECT_SCORE ends as
        // mmMultiAvail.
        Betting->AddMarket(CatalogueMarket("1.202", Soccer, MatchEvent, "CORRECT_SCORE", Kickoff, "Correct Score"));
        Betting->AddMarket(CatalogueMarket("1.203", Soccer, MatchEvent, "CORRECT_SCORE", Kickoff, "Correct Score 2"));
    }

    void TearDown() override
    {
        // The worker reads the clock and the session: it ends first.
        ResetMarketLookup();
        // Lets main-thread work that is still queued run while the main window and the manager are
        // still in place.
        PumpEvents();
        // The global pointer refers to a member of this fixture and would dangle once the test
        // object is gone.
        SetMainWindowServices(nullptr);
        SetCurrentMarketManager(nullptr);
        ClearMWL();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Betting.reset();
    }

    // One poll, as a rule would do it: it returns at once with what is known now, writes the
    // entry's state to the reference, and may start a request if allowRequest is set.
    std::shared_ptr<TAutoMarket> Ask(qint32 eventTypeId, qint32 eventId, const QString& type, TDateTime start,
                                     TMyMarketState& state, bool allowRequest = true)
    {
        return GetMarketOf(eventTypeId, eventId, type, allowRequest, state, start);
    }

    // Reads the entry without asking for anything. A missing entry also counts as mmLoading, so
    // Settled on a key that was not asked for waits until WaitFor gives up.
    TMyMarketState StateOf(qint32 eventTypeId, qint32 eventId, const QString& type, TDateTime start)
    {
        TMyMarketData data;
        if (!GetMarketLookupData(BuildMarketKey(eventTypeId, eventId, start, type), data))
            return mmLoading;
        return data.State;
    }

    // Waits (real time) until the entry's lookup has ended.
    TMyMarketState Settled(qint32 eventTypeId, qint32 eventId, const QString& type, TDateTime start)
    {
        // The end of the lookup says nothing yet about the market object. That is made on the main
        // thread, so tests that need it pump events afterwards.
        EXPECT_TRUE(WaitFor([&] { return StateOf(eventTypeId, eventId, type, start) != mmLoading; }))
            << type.toStdString();
        return StateOf(eventTypeId, eventId, type, start);
    }

    // Asks for the match's Over/Under market and waits until it is found and
    // made by the main window.
    std::shared_ptr<TAutoMarket> FoundOverUnder()
    {
        TMyMarketState state = mmLoading;
        Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
        EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff), mmLoaded);
        EXPECT_TRUE(PumpUntil([&] { return !MainWindow.Markets.empty(); }));
        // EXPECT_TRUE does not leave the function on failure, and back() on an empty vector is
        // undefined, hence the second check.
        return MainWindow.Markets.empty() ? nullptr : MainWindow.Markets.back();
    }

    // Counts what reached the exchange, which shows whether askers shared an entry or an answer
    // came from memory.
    size_t CatalogueCalls() const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")).size();
    }

    // Gives a null JSON value if no request was made, so a comparison fails instead of reading
    // back() of an empty list.
    nlohmann::json LastCatalogueParams() const
    {
        const auto calls = Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue"));
        return calls.empty() ? nlohmann::json() : nlohmann::json::parse(calls.back().Body);
    }

    TManualClock ManualClock{EncodeDateTime(2026, 3, 14, 12, 0, 0, 0)};
    // Must be declared after ManualClock: it refers to that clock, and members are destroyed in
    // reverse order, so the scope ends while the clock still exists.
    TScopedClock ClockScope{ManualClock};
    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TCustomMarketManager> Manager;
    TFakeMainWindow MainWindow;
    TDateTime Kickoff = 0;
};

} // namespace

TEST(MarketLookupKeys, KeysAndRequestParameters)
{
    const TDateTime race = EncodeDateTime(2026, 3, 14, 14, 5, 7, 0);
    // The key joins event type, event, start and market type with underscores. For soccer a fixed
    // stamp stands where the start would be, so 14:05:07 does not show up in it.
    EXPECT_EQ(BuildMarketKey(Soccer, 500, race, QStringLiteral("OVER_UNDER_25")),
              QStringLiteral("1_500_18991230000000_OVER_UNDER_25"));
    EXPECT_EQ(BuildMarketKey(HorseRacing, 600, race, QStringLiteral("PLACE")),
              QStringLiteral("7_600_20260314140507_PLACE"));
    // The start is not special to type 7: 4339 carries it as well.
    EXPECT_EQ(BuildMarketKey(4339, 9, race, QStringLiteral("WIN")), QStringLiteral("4339_9_20260314140507_WIN"));

    const auto football = nlohmann::json::parse(
        LookupMarketParams({Soccer, 500, race, QStringLiteral("OVER_UNDER_25")}).toStdString());
    // Compared as parsed JSON, so spacing and the order of the fields do not matter.
    EXPECT_EQ(football, nlohmann::json::parse(
                            R"({"filter":{"eventIds":[500],"marketTypeCodes":["OVER_UNDER_25"]},"maxResults":5})"));
    const auto racing =
        nlohmann::json::parse(LookupMarketParams({HorseRacing, 600, race, QStringLiteral("PLACE")}).toStdString());
    // The race is picked out by a window of one millisecond on each side: a start of 14:05:07.000
    // gives 14:05:06.999 to 14:05:07.001.
    EXPECT_EQ(racing["filter"]["marketStartTime"]["from"], FormatISODateTimeUTC(race - OneMillisecond).toStdString());
    EXPECT_EQ(racing["filter"]["marketStartTime"]["to"], FormatISODateTimeUTC(race + OneMillisecond).toStdString());
    EXPECT_EQ(racing["filter"]["eventIds"], nlohmann::json::array({600}));
    EXPECT_EQ(racing["maxResults"], 5);
}

TEST_F(MarketLookupTest, TwoRulesOfAMatchShareOneEntryAndOneRequest)
{
    // Starts with a value the call must overwrite, so the check for mmLoading proves that the
    // state was written.
    TMyMarketState state = mmLoaded;
    EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state), nullptr);
    EXPECT_EQ(state, mmLoading);
    // The second rule's market starts at another time: the same entry.
    EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff + OneHour, state), nullptr);
    EXPECT_EQ(state, mmLoading);
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff), mmLoaded);

    // The catalogue answer alone does not make the market; the main window does so once events are
    // pumped.
    ASSERT_TRUE(PumpUntil([&] { return MainWindow.Markets.size() == 1; }));
    ASSERT_EQ(MainWindow.Asked.size(), 1u);
    EXPECT_EQ(MainWindow.Asked[0].ExchangeId, 1);
    EXPECT_EQ(MainWindow.Asked[0].MarketId, 201);
    EXPECT_EQ(MainWindow.Asked[0].Name, QStringLiteral("Over/Under 2.5 Goals"));
    // The start comes from the catalogue, not from the second asker, who gave a time one hour
    // later.
    EXPECT_EQ(MainWindow.Asked[0].StartTime, Kickoff);
    const auto market = MainWindow.Markets[0];
    // A found market is put on the refresh list and on the watch list, without the rule doing
    // anything for it.
    EXPECT_TRUE(Manager->InRefreshList(market));
    EXPECT_TRUE(IsMarketInMWL(market));

    // Twenty polls, 50 ms apart, cover one second of the manual clock. All must be served from the
    // entry, which the single catalogue call below confirms.
    for (int poll = 0; poll < 20; ++poll) {
        EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff + OneHour, state), market);
        EXPECT_EQ(state, mmLoaded);
        ManualClock.Advance(50);
    }
    EXPECT_EQ(CatalogueCalls(), 1u);
    EXPECT_EQ(LastCatalogueParams(), nlohmann::json::parse(
                                         R"({"filter":{"eventIds":[500],"marketTypeCodes":["OVER_UNDER_25"]},"maxResults":5})"));
}

TEST_F(MarketLookupTest, ManyThreadsAskingAtOnceMakeOneRequest)
{
    std::vector<std::thread> threads;
    // Four threads with 200 calls each make 800 polls on one key. Whichever comes first must
    // create the entry, and the others must find it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                TMyMarketState state = mmLoading;
                GetMarketOf(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), true, state, Kickoff);
            }
        });
    // The threads must be joined before the vector is destroyed, since destroying a joinable
    // std::thread ends the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff), mmLoaded);
    EXPECT_EQ(CatalogueCalls(), 1u);
}

TEST_F(MarketLookupTest, TwoRacesOfAMeetingAreLookedUpApart)
{
    // Both races share event and market type and differ just in the start, so the start alone must
    // keep their entries apart.
    const TDateTime first = EncodeDateTime(2026, 3, 14, 14, 0, 0, 0);
    const TDateTime second = EncodeDateTime(2026, 3, 14, 14, 30, 0, 0);
    Betting->AddMarket(CatalogueMarket("1.301", HorseRacing, Meeting, "PLACE", first, "To Be Placed"));
    Betting->AddMarket(CatalogueMarket("1.302", HorseRacing, Meeting, "PLACE", second, "To Be Placed"));
    TMyMarketState state = mmLoading;
    // Asked back to back with no clock advance between them, so the spacing checked at the end has
    // to come from the lookup itself.
    Ask(HorseRacing, Meeting, QStringLiteral("PLACE"), first, state);
    Ask(HorseRacing, Meeting, QStringLiteral("PLACE"), second, state);
    EXPECT_EQ(Settled(HorseRacing, Meeting, QStringLiteral("PLACE"), first), mmLoaded);
    EXPECT_EQ(Settled(HorseRacing, Meeting, QStringLiteral("PLACE"), second), mmLoaded);

    TMyMarketData data;
    ASSERT_TRUE(GetMarketLookupData(BuildMarketKey(HorseRacing, Meeting, first, QStringLiteral("PLACE")), data));
    EXPECT_EQ(data.MarketId, 301);
    EXPECT_EQ(data.StartTime, first);
    ASSERT_TRUE(GetMarketLookupData(BuildMarketKey(HorseRacing, Meeting, second, QStringLiteral("PLACE")), data));
    EXPECT_EQ(data.MarketId, 302);

    const auto calls = Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue"));
    // Stops the test here if the count is wrong, since the loop indexes both calls. They are
    // expected in the order asked.
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const TDateTime start = i == 0 ? first : second;
        const auto params = nlohmann::json::parse(calls[i].Body);
        EXPECT_EQ(params["filter"]["marketStartTime"]["from"], FormatISODateTimeUTC(start - OneMillisecond).toStdString());
        EXPECT_EQ(params["filter"]["marketStartTime"]["to"], FormatISODateTimeUTC(start + OneMillisecond).toStdString());
    }
    // The two requests were at least half a second apart on the program's clock.
    EXPECT_GE(ManualClock.SleptMs(), 450);
}

TEST_F(MarketLookupTest, SeveralOrNoMarketsStaySoForFiveMinutes)
{
    TMyMarketState state = mmLoading;
    Ask(Soccer, MatchEvent, QStringLiteral("CORRECT_SCORE"), Kickoff, state);
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("CORRECT_SCORE"), Kickoff), mmMultiAvail);
    // Moves past the half-second spacing between requests, and makes the second answer about one
    // second younger than the first.
    ManualClock.Advance(1000);
    Ask(Soccer, MatchEvent, QStringLiteral("ASIAN_HANDICAP"), Kickoff, state);
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("ASIAN_HANDICAP"), Kickoff), mmUnavail);
    ASSERT_EQ(CatalogueCalls(), 2u);

    // With the 1000 ms above, the clock is now 299 s on. The answers are about 299 s and 298 s
    // old, both just short of the 300 s limit.
    ManualClock.Advance(5 * 60 * 1000 - 2000);
    for (const char* type : {"CORRECT_SCORE", "ASIAN_HANDICAP"}) {
        EXPECT_EQ(Ask(Soccer, MatchEvent, QString::fromLatin1(type), Kickoff, state), nullptr);
        EXPECT_NE(state, mmLoading) << type;
    }
    EXPECT_EQ(CatalogueCalls(), 2u);

    // Five minutes on, the exchange has published the market.
    Betting->AddMarket(CatalogueMarket("1.204", Soccer, MatchEvent, "ASIAN_HANDICAP", Kickoff, "Asian Handicap"));
    // Now 302 s on, so the younger answer, at about 301 s, is past the limit too.
    ManualClock.Advance(3000);
    // Without permission nothing is asked.
    Ask(Soccer, MatchEvent, QStringLiteral("ASIAN_HANDICAP"), Kickoff, state, false);
    // An outdated answer is still reported when no request is allowed; it is not dropped or turned
    // into mmLoading.
    EXPECT_EQ(state, mmUnavail);
    Ask(Soccer, MatchEvent, QStringLiteral("ASIAN_HANDICAP"), Kickoff, state);
    EXPECT_EQ(state, mmLoading);
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("ASIAN_HANDICAP"), Kickoff), mmLoaded);
    EXPECT_EQ(CatalogueCalls(), 3u);
}

TEST_F(MarketLookupTest, NothingIsAskedOrKeptWithoutPermission)
{
    TMyMarketState state = mmLoading;
    EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state, false), nullptr);
    // With no entry and no permission the state is mmUnavail, so a caller does not wait for a
    // lookup that was not started.
    EXPECT_EQ(state, mmUnavail);
    TMyMarketData data;
    EXPECT_FALSE(GetMarketLookupData(BuildMarketKey(Soccer, MatchEvent, Kickoff, QStringLiteral("OVER_UNDER_25")), data));
    // Gives a request started by mistake some time to reach the exchange before the count is
    // checked.
    PumpEvents(50);
    EXPECT_EQ(CatalogueCalls(), 0u);
}

TEST_F(MarketLookupTest, AFailingLookupIsRetriedOnItsScheduleThirtyTimesAtMost)
{
    // Without Once() the fault stays in force, so every attempt in this test fails.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"),
                         TDoubleFault::ApiError("INVALID_INPUT_DATA"));
    const QString type = QStringLiteral("OVER_UNDER_25");
    TMyMarketState state = mmLoading;
    Ask(Soccer, MatchEvent, type, Kickoff, state);
    ASSERT_EQ(Settled(Soccer, MatchEvent, type, Kickoff), mmLoadError);
    ASSERT_EQ(CatalogueCalls(), 1u);

    // The wait after attempt n, for n = 1 .. 29.
    auto delayAfter = [](int attempt) { return attempt <= 1 ? 5000 : attempt == 2 ? 10000 : attempt == 3 ? 30000 : 60000; };
    // The first attempt is already made, so the loop covers the retries. With a limit of 30 it
    // runs for attempts 1 to 29, and the last pass makes request 30.
    for (int attempt = 1; attempt < MaxLookupAttempts; ++attempt) {
        // Each wait is tested from both sides. After attempt 2 the clock moves 9900 ms, where the
        // error must stand, then 200 ms more to 10100, where a new request must start.
        ManualClock.Advance(delayAfter(attempt) - 100);
        Ask(Soccer, MatchEvent, type, Kickoff, state);
        ASSERT_EQ(state, mmLoadError) << "attempt " << attempt;
        ManualClock.Advance(200);
        Ask(Soccer, MatchEvent, type, Kickoff, state);
        ASSERT_EQ(state, mmLoading) << "attempt " << attempt;
        ASSERT_EQ(Settled(Soccer, MatchEvent, type, Kickoff), mmLoadError);
        ASSERT_EQ(CatalogueCalls(), size_t(attempt + 1));
    }
    // Ten minutes is far longer than the longest wait of 60 s, so what holds back another request
    // here is the limit on attempts and not the schedule.
    ManualClock.Advance(10 * 60 * 1000);
    Ask(Soccer, MatchEvent, type, Kickoff, state);
    EXPECT_EQ(state, mmLoadError);
    PumpEvents(50);
    EXPECT_EQ(CatalogueCalls(), size_t(MaxLookupAttempts));
}

TEST_F(MarketLookupTest, AFailedLookupThatSucceedsLaterFindsTheMarket)
{
    // Once() limits the fault to a single request, so the retry gets the real catalogue.
    Double().InjectFault(TExchangeDouble::BettingPath("listMarketCatalogue"),
                         TDoubleFault::ApiError("INVALID_INPUT_DATA").Once());
    TMyMarketState state = mmLoading;
    Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
    ASSERT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff), mmLoadError);
    // Just past the 5000 ms wait that follows a first failure.
    ManualClock.Advance(5100);
    Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
    EXPECT_EQ(Settled(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff), mmLoaded);
}

TEST_F(MarketLookupTest, AMarketTakenOffTheListsIsPutBackWithinTenSeconds)
{
    const auto market = FoundOverUnder();
    ASSERT_NE(market, nullptr);
    TMyMarketState state = mmLoading;
    ASSERT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state), market);

    // Taken off both lists, while the fake main window still owns the market, so the same object
    // can be put back.
    Manager->RemoveMarket(market);
    RemoveMarketFromMWL(market, eiUser);
    // Still inside the ten-second interval: the poll must leave both lists alone. The next step
    // brings the total to 10100 ms, just past it.
    ManualClock.Advance(9000);
    Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
    PumpEvents(20);
    EXPECT_FALSE(Manager->InRefreshList(market));
    EXPECT_FALSE(IsMarketInMWL(market));

    ManualClock.Advance(1100);
    Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
    EXPECT_TRUE(PumpUntil([&] { return Manager->InRefreshList(market) && IsMarketInMWL(market); }));
    // The lookup still reaches the living market, so it puts it back without going to the main
    // window again.
    EXPECT_EQ(MainWindow.Asked.size(), 1u);
}

TEST_F(MarketLookupTest, AMarketEveryoneLetGoOfIsAskedForAgain)
{
    // A weak pointer, because a shared one held by the test would keep the market alive and defeat
    // the purpose.
    std::weak_ptr<TAutoMarket> first = FoundOverUnder();
    ASSERT_FALSE(first.expired());
    MainWindow.Markets.clear();
    Manager->ClearMarkets();
    ClearMWL();
    // Expiry proves that the lookup entry does not own the market: with the main window, the
    // manager and the watch list cleared, nobody holds it.
    ASSERT_TRUE(first.expired());

    TMyMarketState state = mmLoading;
    EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state), nullptr);
    // mmLoaded describes the catalogue answer and not the object, so callers must expect a null
    // market together with this state.
    EXPECT_EQ(state, mmLoaded);
    ManualClock.Advance(10100);
    Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state);
    ASSERT_TRUE(PumpUntil([&] { return MainWindow.Markets.size() == 1; }));
    const auto again = MainWindow.Markets[0];
    EXPECT_EQ(again->MarketId(), 201);
    EXPECT_EQ(Ask(Soccer, MatchEvent, QStringLiteral("OVER_UNDER_25"), Kickoff, state), again);
    EXPECT_TRUE(IsMarketInMWL(again));
    // The market id was still known from the entry, so only the main window was asked again, not
    // the exchange.
    EXPECT_EQ(CatalogueCalls(), 1u);
}

TEST_F(MarketLookupTest, AQuoteInTheTypeStaysInsideItsString)
{
    // Pasted unescaped between quotes, this text would close the type list after X and begin a
    // second eventIds list with 1 in it.
    const QString type = QStringLiteral(R"(X"],"eventIds":[1)");
    TMyMarketState state = mmLoading;
    Ask(Soccer, MatchEvent, type, Kickoff, state);
    EXPECT_EQ(Settled(Soccer, MatchEvent, type, Kickoff), mmUnavail);
    const auto params = LastCatalogueParams();
    // Both fields are checked: the whole text has to arrive as one type, and the event list must
    // still be the one asked for.
    EXPECT_EQ(params["filter"]["marketTypeCodes"], nlohmann::json::array({type.toStdString()}));
    EXPECT_EQ(params["filter"]["eventIds"], nlohmann::json::array({MatchEvent}));
}

TEST_F(MarketLookupTest, TheRulesOwnMarketIsHandedBackAtOnce)
{
    auto own = std::make_shared<TAutoMarket>(1, 100);
    std::shared_ptr<TAutoMarket> got;
    int calls = 0;
    // With false as the second argument there is nothing to look up: the callback runs before the
    // call returns, and no task is handed out.
    const auto task = AsyncGetMarket(own, false, QString(), [&](const std::shared_ptr<TAutoMarket>& market) {
        got = market;
        ++calls;
    });
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, own);
}

TEST_F(MarketLookupTest, TheOtherMarketReachesTheSettingsFrame)
{
    auto own = std::make_shared<TAutoMarket>(1, 100);
    {
        // The inner block releases the write lock before AsyncGetMarket is called, which needs
        // these values to know what to look up.
        auto info = own->MarketInfo().WriteLocked();
        info->SetEventTypeId(Soccer);
        info->SetEventId(MatchEvent);
        info->SetMarketStartTime(Kickoff);
    }
    std::shared_ptr<TAutoMarket> got;
    int calls = 0;
    const auto task = AsyncGetMarket(own, true, QStringLiteral("OVER_UNDER_25"),
                                     [&](const std::shared_ptr<TAutoMarket>& market) {
                                         // The callback has to come on the main thread, where a
                                         // settings frame may be touched; got and calls are plain
                                         // variables for the same reason.
                                         EXPECT_TRUE(IsMainThread());
                                         got = market;
                                         ++calls;
                                     });
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->MarketId(), 201);
    // Having answered, the task must also come to an end by itself, without Cancel.
    EXPECT_TRUE(task->WaitFor(5000));

    // None of the type: the frame hears so.
    calls = 0;
    // got still holds the market of the first part, so finding it null afterwards proves that this
    // callback ran and was given none.
    const auto none = AsyncGetMarket(own, true, QStringLiteral("NO_SUCH_TYPE"),
                                     [&](const std::shared_ptr<TAutoMarket>& market) {
                                         got = market;
                                         ++calls;
                                     });
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(got, nullptr);

    // No type, or no market of the rule: none at once.
    calls = 0;
    AsyncGetMarket(own, true, QString(), [&](const std::shared_ptr<TAutoMarket>& market) {
        got = market;
        ++calls;
    });
    // Pumping accepts the answer whether it came inside the call or through the event queue.
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(got, nullptr);
}

TEST_F(MarketLookupTest, ACancelledTaskNeverAnswers)
{
    // The market found never gets initialised: the task keeps polling.
    MainWindow.InitializeMarkets = false;
    auto own = std::make_shared<TAutoMarket>(1, 100);
    {
        auto info = own->MarketInfo().WriteLocked();
        info->SetEventTypeId(Soccer);
        info->SetEventId(MatchEvent);
        info->SetMarketStartTime(Kickoff);
    }
    int calls = 0;
    const auto task = AsyncGetMarket(own, true, QStringLiteral("OVER_UNDER_25"),
                                     [&](const std::shared_ptr<TAutoMarket>&) { ++calls; });
    // Once the market exists the lookup is over, so what keeps the task busy from here on is the
    // market that is not initialised.
    ASSERT_TRUE(PumpUntil([&] { return MainWindow.Markets.size() == 1; }));
    PumpEvents(30);
    EXPECT_FALSE(task->Finished());
    task->Cancel();
    EXPECT_TRUE(task->WaitFor(5000));
    // Pumps after the task has ended, so that an answer already queued for the main thread would
    // still be delivered and counted.
    PumpEvents(50);
    EXPECT_EQ(calls, 0);
}
