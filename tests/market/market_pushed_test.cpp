#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>
#include <tests/market/ladder_fixture.h>
#include <tests/market/price_market_fixture.h>
#include <market/virtual_prices.h>
#include <model/account_currency.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

class TPushTestMarket : public TPriceTestMarket {
public:
    using TPriceTestMarket::TPriceTestMarket;
    std::atomic<int> BetsHooks{0};

protected:
    void AfterRefreshBets(TObject* sender, const Exception* error) override
    {
        ++BetsHooks;
        TPriceTestMarket::AfterRefreshBets(sender, error);
    }
};

class MarketPushedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Market = std::make_shared<TPushTestMarket>(1, 555);
        Market->PushMarketData(OddsMarketInfoText(7, EncodeDateTime(2024, 5, 1, 19, 45, 0, 0)),
                               RunnerLines({11, 12, 13}), QString());
        Market->AddListener(&Listener);
    }
    void TearDown() override
    {
        PumpEvents(10);
        Market->RemoveListener(&Listener);
    }
    // The market's stream cache after `line`.
    const TMarketData& Pushed(const std::string& line)
    {
        EXPECT_TRUE(Reader.ReadLine(line));
        const TMarketData* md = Cache.Find(1, 555);
        if (!md)
            throw std::runtime_error("no cache");
        return *md;
    }

    std::shared_ptr<TPushTestMarket> Market;
    TRecordingListener Listener;
    TStreamMarketCache Cache;
    TStreamCacheReader Reader{&Cache};
};

TEST_F(MarketPushedTest, PushedPricesAtRateTwoDoubleLaddersVolumesAndTotals)
{
    const TMarketData& md = Pushed(
        R"({"op":"mcm","ct":"SUB_IMAGE","mc":[{"id":"1.555","marketDefinition":{"status":"OPEN","bettingType":"ODDS",)"
        R"("marketTime":"2024-05-01T18:45:00.000Z","numberOfWinners":1,"runners":[{"id":11,"sortPriority":1,"status":"ACTIVE"},)"
        R"({"id":12,"sortPriority":2,"status":"ACTIVE"},{"id":13,"sortPriority":3,"status":"ACTIVE"}]},)"
        R"("rc":[{"id":11,"ltp":2.5,"tv":100,"atb":[[2.4,10],[2.3,5]],"atl":[[2.6,7]],"trd":[[2.5,60],[2.6,40]]},)"
        R"({"id":12,"ltp":4,"tv":8,"atb":[[3.9,1]]}]}]})");
    Market->PushMarketPricesData(md, false, 2.0);
    PumpUntil([&] { return Listener.Count(QStringLiteral("PricesStandard")) == 1; });
    EXPECT_EQ(Listener.Count(QStringLiteral("PricesStandard")), 1);
    EXPECT_EQ(Market->BetsHooks.load(), 0) << "no bets hook for pushed prices";
    EXPECT_GT(Market->LastRefresh(), 0);
    const auto first = CopySelection(*Market, 11);
    EXPECT_DOUBLE_EQ(first->GetBackAmount(2.4), 20);
    EXPECT_DOUBLE_EQ(first->GetBackAmount(2.3), 10);
    EXPECT_DOUBLE_EQ(first->GetLayAmount(2.6), 14);
    EXPECT_DOUBLE_EQ(first->GetTradedVolume(2.5), 120);
    EXPECT_DOUBLE_EQ(first->GetTradedVolume(2.6), 80);
    EXPECT_DOUBLE_EQ(first->TotalAmountMatched(), 200);
    EXPECT_DOUBLE_EQ(first->LastPriceMatched(), 2.5);
    EXPECT_DOUBLE_EQ(CopySelection(*Market, 12)->TotalAmountMatched(), 16);

    // A later push replaces every level; the traded amount grows by the
    // converted difference.
    const TMarketData& next = Pushed(
        R"({"op":"mcm","mc":[{"id":"1.555","rc":[{"id":11,"tv":110,"atb":[[2.4,0]],"trd":[[2.5,70]]}]}]})");
    Market->PushMarketPricesData(next, false, 2.0);
    const auto again = CopySelection(*Market, 11);
    EXPECT_DOUBLE_EQ(again->GetBackAmount(2.4), 0);
    EXPECT_DOUBLE_EQ(again->GetBackAmount(2.3), 10);
    EXPECT_DOUBLE_EQ(again->GetTradedVolume(2.5), 140);
    EXPECT_DOUBLE_EQ(again->TotalAmountMatched(), 220);
    EXPECT_DOUBLE_EQ(again->CurrAmountTraded(), 20);
    EXPECT_DOUBLE_EQ(again->LastAmountTraded(), 20);
}

TEST_F(MarketPushedTest, PushedPricesSetTheHeader)
{
    const TMarketData& md = Pushed(
        R"({"op":"mcm","ct":"SUB_IMAGE","mc":[{"id":"1.555","marketDefinition":{"status":"CLOSED","bettingType":"ODDS",)"
        R"("betDelay":5,"numberOfWinners":2,"countryCode":"GB","crossMatching":true,"runners":[{"id":11,"status":"ACTIVE"},)"
        R"({"id":12,"status":"REMOVED","adjustmentFactor":20.5}]}}]})");
    Market->PushMarketPricesData(md, false, 1.0);
    EXPECT_TRUE(Market->GetClosed());
    EXPECT_EQ(SelectionIdsOf(*Market), std::vector<qint32>{11}) << "the runners pushed, no others";
    const TNonRunners removed = Market->CopyRemovedRunners();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front()->SelectionId(), 12);
}

std::unique_ptr<TBetData> Bet(const char* id, TBetCategory category, float matched, float remaining)
{
    auto bet = std::make_unique<TBetData>();
    bet->BetId = QString::fromLatin1(id);
    bet->BetCategory = category;
    bet->Odds = 2;
    bet->Stake = matched + remaining;
    bet->SizeMatched = matched;
    bet->SizeRemaining = remaining;
    return bet;
}

void AddMatch(TBetData& bet, const char* id, float price, float size)
{
    auto match = std::make_unique<TMatchData>();
    match->MatchId = QString::fromLatin1(id);
    match->Price = price;
    match->Size = size;
    bet.Matches.push_back(std::move(match));
}

TEST_F(MarketPushedTest, PushedBetsListMatchesAndOpenBets)
{
    TMarketBetData data;
    data.ExchangeId = 1;
    data.MarketId = 555;
    auto runner = std::make_unique<TRunnerBetData>();
    runner->SelectionId = 11;
    auto twoMatches = Bet("1", bcE, 5, 0);
    AddMatch(*twoMatches, "m1", 2.0f, 3);
    AddMatch(*twoMatches, "m2", 2.2f, 2);
    runner->Bets.push_back(std::move(twoMatches));
    runner->Bets.push_back(Bet("2", bcMoC, 0, 4));
    auto partly = Bet("3", bcE, 1, 2);
    AddMatch(*partly, "m3", 2.0f, 1);
    runner->Bets.push_back(std::move(partly));
    data.Runners.push_back(std::move(runner));

    Market->PushMarketBetData(data);
    PumpUntil([&] { return Listener.Count(QStringLiteral("Bets")) == 1; });
    EXPECT_EQ(Listener.Count(QStringLiteral("Bets")), 1);
    {
        auto matched = Market->MatchedBets().ReadLocked();
        ASSERT_EQ(matched->Count(), 3);
        EXPECT_EQ((*matched)[0].BetRefId(), QStringLiteral("1"));
        EXPECT_EQ((*matched)[1].BetRefId(), QStringLiteral("1"));
        EXPECT_EQ((*matched)[1].MatchId(), QStringLiteral("m2"));
        EXPECT_DOUBLE_EQ((*matched)[1].Stake(), 2);
        EXPECT_NEAR((*matched)[1].Odds(), 2.2, 1e-6);
        EXPECT_EQ((*matched)[0].MarketId(), 555);
    }
    auto unmatched = Market->UnmatchedBets().ReadLocked();
    ASSERT_EQ(unmatched->Count(), 2) << "the open MOC bet and the partly matched one; not the matched one";
    EXPECT_EQ((*unmatched)[0].BetRefId(), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ((*unmatched)[0].Stake(), 4);
    EXPECT_EQ((*unmatched)[0].BetCategory(), bcMoC);
    EXPECT_EQ((*unmatched)[1].BetRefId(), QStringLiteral("3"));
}

// Levels equal bit for bit.
bool SameBits(const TPriceItems& a, const TPriceItems& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].Odds != b[k].Odds || std::memcmp(&a[k].BFOdds, &b[k].BFOdds, sizeof(double)) != 0
            || std::memcmp(&a[k].Amount, &b[k].Amount, sizeof(double)) != 0)
            return false;
    return true;
}

// Runs a test in pounds and puts the account's currency back after it.
struct TPoundsForTheTest {
    QString Before = GetAccountCurrencyCode();
    TPoundsForTheTest() { SetAccountCurrencyCode(QStringLiteral("GBP")); }
    ~TPoundsForTheTest() { SetAccountCurrencyCode(Before); }
};

// The recorded stream file's text; a test failure when it is missing.
QByteArray RecordedStream(const char* file)
{
    const QByteArray recorded = ReadFixture(QStringLiteral("flumine/tests/resources/") + QLatin1String(file));
    if (recorded.isEmpty())
        ADD_FAILURE() << "recorded stream file " << file << " not found under " << FixturesDir().toStdString();
    return recorded;
}

// A market of a recorded stream that adds virtual prices.
std::shared_ptr<TPriceTestMarket> VirtualPricesMarket(qint32 marketId)
{
    auto market = std::make_shared<TPriceTestMarket>(1, marketId);
    market->SetVirtualBetsMode(vbmOn);
    return market;
}

// The market's runners listed from its first change, as the stream
// manager's service thread lists them.
void ListRunners(TReadOnlyMarket& market, const TMarketData& md)
{
    auto selections = market.Selections().WriteLocked();
    for (const auto& item : md.Selections) {
        auto entry = std::make_unique<TContender>();
        entry->SetContenderId(static_cast<const TContender&>(*item).ContenderId());
        selections->push_back(std::move(entry));
    }
}

// The recorded lines read one by one, while `more()` (asked after each
// line) says so.
void ReadRecordedLines(const QByteArray& recorded, TStreamCacheReader& reader, const std::function<bool()>& more)
{
    qsizetype from = 0;
    while (from < recorded.size()) {
        qsizetype end = recorded.indexOf('\n', from);
        if (end < 0)
            end = recorded.size();
        const QByteArray line = recorded.mid(from, end - from).trimmed();
        from = end + 1;
        if (!line.isEmpty())
            reader.ReadLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
        if (!more())
            return;
    }
}

// The recorded place market's first `Checked` changes read through the
// stream cache and pushed into `market` (its runners listed at the first),
// change n at the rate `rateOf(n)`. After each push `check` compares the
// market with what it should hold and says what differs ("" when nothing
// does); the first difference ends the checking.
struct TRecordedPushes {
    static constexpr int Checked = 6000;
    int Changes = 0;
    std::string Failure;
    // When above 0, the cache holds the changes and fires them every so many
    // lines, as a stream client that has fallen behind does.
    int FireEvery = 0;

    void Run(const QByteArray& recorded, TPriceTestMarket& market, const std::function<double(int)>& rateOf,
        const std::function<std::string(const TMarketData&, double)>& check)
    {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        bool listed = false;
        cache.OnMarketChange = [&](TMarketData& md) {
            if (!Failure.empty())
                return;
            if (!listed) {
                ListRunners(market, md);
                listed = true;
            }
            const double rate = rateOf(Changes);
            market.PushMarketPricesData(md, true, rate);
            Failure = check(md, rate);
            if (!Failure.empty()) {
                Failure = "change " + std::to_string(Changes) + ", " + Failure;
                return;
            }
            if (++Changes % 50 == 0)
                PumpEvents();
        };
        cache.HoldChanges(FireEvery > 0);
        int lines = 0;
        ReadRecordedLines(recorded, reader, [&] {
            if (FireEvery > 0 && ++lines % FireEvery == 0)
                cache.FireHeldChanges();
            return Changes < Checked;
        });
        cache.FireHeldChanges();
        PumpEvents(10);
    }
};

// The pushed levels of `md` at `rate` set level by level on new runners,
// with their traded volumes when `traded`.
TContenderList PushedLevelsAt(const TMarketData& md, double rate, bool traded)
{
    TContenderList list;
    for (const auto& item : md.Selections) {
        auto entry = std::make_unique<TContender>();
        for (const TPriceItem& level : item->BackPrices())
            entry->SetBackAmount(level.BFOdds, level.Amount * rate);
        for (const TPriceItem& level : item->LayPrices())
            entry->SetLayAmount(level.BFOdds, level.Amount * rate);
        if (traded)
            for (const TPriceItem& level : item->TradedVolumes())
                entry->SetTradedVolume(level.BFOdds, level.Amount * rate);
        list.push_back(std::move(entry));
    }
    return list;
}

// What differs between the ladders of `got` and `expected`, "" when nothing.
std::string LadderDifference(const TBaseContender& got, const TBaseContender& expected)
{
    if (SameBits(got.BackPrices(), expected.BackPrices()) && SameBits(got.LayPrices(), expected.LayPrices()))
        return {};
    return LadderText(got.BackPrices()) + " | " + LadderText(got.LayPrices()) + " instead of "
        + LadderText(expected.BackPrices()) + " | " + LadderText(expected.LayPrices());
}

// The recorded place market pushed change by change (its first 6,000
// changes) into a market that adds virtual prices and is read whole, at a
// rate of 1.5: after
// every change each runner's ladders are those the pushed levels at that
// rate and a virtual-price computation from nothing give, bit for bit.
//
// Also with the changes held and pushed every few lines, as a stream client
// that has fallen behind pushes them: each push brings several changes at
// once, and the ladders are still those of a computation from nothing.
class MarketPushedVirtualPrices : public ::testing::TestWithParam<int> {};

TEST_P(MarketPushedVirtualPrices, RecordedChangesGiveWhatAComputationFromNothingGives)
{
    const QByteArray recorded = RecordedStream("SELF-1.181223995");
    if (recorded.isEmpty())
        return;
    const TPoundsForTheTest pounds;
    auto market = VirtualPricesMarket(181223995);
    // Read whole, as a market view reads it.
    const TWholeLaddersHold hold = market->HoldWholeLadders();
    TRecordedPushes pushes;
    pushes.FireEvery = GetParam();
    pushes.Run(recorded, *market, [](int) { return 1.5; }, [&](const TMarketData& md, double rate) -> std::string {
        TContenderList expected = PushedLevelsAt(md, rate, false);
        ComputeVirtualPrices(expected, md.NumberOfWinners, GetAccountCurrencyCode());
        auto selections = market->Selections().ReadLocked();
        if (selections->size() != expected.size())
            return "a different number of runners";
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (const std::string difference = LadderDifference(*(*selections)[i], *expected[i]); !difference.empty())
                return "runner " + std::to_string(i) + ": " + difference;
        return {};
    });
    EXPECT_EQ(pushes.Failure, "");
    EXPECT_GE(pushes.Changes, TRecordedPushes::Checked / std::max(1, GetParam()));
    if (GetParam() > 1)
        EXPECT_LT(pushes.Changes, market->StreamChangesTaken()) << "pushes that bring several changes";
    else
        EXPECT_EQ(pushes.Changes, market->StreamChangesTaken()) << "a push a change";
}

INSTANTIATE_TEST_SUITE_P(EveryFewLines, MarketPushedVirtualPrices, ::testing::Values(0, 2, 7, 30),
    [](const ::testing::TestParamInfo<int>& every) {
        return every.param == 0 ? std::string("LineByLine") : "Every" + std::to_string(every.param) + "Lines";
    });

// The recorded place market pushed change by change (its first 6,000
// changes) into a market, at a rate that moves every 700 changes: after
// every change each runner's ladders, traded volumes and traded extremes are
// those that setting every pushed level at that rate on a new runner gives
// (with virtual prices computed from nothing where the market adds them),
// bit for bit, though the market copies only what a change has written.
class MarketPushedLevels : public ::testing::TestWithParam<TVirtualBetsMode> {};

TEST_P(MarketPushedLevels, RecordedChangesGiveWhatSettingEveryLevelGives)
{
    const QByteArray recorded = RecordedStream("SELF-1.181223995");
    if (recorded.isEmpty())
        return;
    constexpr double Rates[] = {1.5, 1.0, 1.25, 1.5, 2.0};
    const TPoundsForTheTest pounds;
    auto market = std::make_shared<TPriceTestMarket>(1, 181223995);
    market->SetVirtualBetsMode(GetParam());
    const TWholeLaddersHold hold = market->HoldWholeLadders();
    const auto rateOf = [&](int change) { return Rates[static_cast<std::size_t>(change / 700) % std::size(Rates)]; };
    TRecordedPushes pushes;
    pushes.Run(recorded, *market, rateOf, [&](const TMarketData& md, double rate) -> std::string {
        TContenderList expectedList = PushedLevelsAt(md, rate, true);
        if (GetParam() != vbmOff)
            ComputeVirtualPrices(expectedList, md.NumberOfWinners, GetAccountCurrencyCode());
        auto selections = market->Selections().ReadLocked();
        if (selections->size() != md.Selections.size())
            return "a different number of runners";
        for (std::size_t i = 0; i < md.Selections.size(); ++i) {
            const TBaseContender& expected = *expectedList[i];
            const TBaseContender& got = *(*selections)[i];
            const std::string where = "runner " + std::to_string(i) + ": ";
            if (const std::string difference = LadderDifference(got, expected); !difference.empty())
                return where + difference;
            if (!SameBits(got.TradedVolumes(), expected.TradedVolumes()))
                return where + "traded " + LadderText(got.TradedVolumes()) + " instead of "
                    + LadderText(expected.TradedVolumes());
            if (got.MaxTradedOdds() != expected.MaxTradedOdds() || got.MinTradedOdds() != expected.MinTradedOdds()
                || got.MostTradedOdds() != expected.MostTradedOdds())
                return where + "other traded extremes";
        }
        return {};
    });
    EXPECT_EQ(pushes.Failure, "");
    EXPECT_GE(pushes.Changes, TRecordedPushes::Checked);
}

INSTANTIATE_TEST_SUITE_P(, MarketPushedLevels, ::testing::Values(vbmOff, vbmOn),
                         [](const ::testing::TestParamInfo<TVirtualBetsMode>& mode) {
                             return std::string(mode.param == vbmOff ? "OwnLevels" : "VirtualPrices");
                         });

// The full computation of the ladders `md` at `rate` gives.
TContenderList WholeLaddersOf(const TMarketData& md, double rate)
{
    TContenderList expected = PushedLevelsAt(md, rate, false);
    ComputeVirtualPrices(expected, md.NumberOfWinners, GetAccountCurrencyCode());
    return expected;
}

// What differs between the market's ladders and `expected` among the best
// `depth` levels a side (0: all), "" when nothing.
std::string MarketLaddersDifference(TReadOnlyMarket& market, const TContenderList& expected, int depth)
{
    auto selections = market.Selections().ReadLocked();
    if (selections->size() != expected.size())
        return "a different number of runners";
    return MarketDifference(*selections, expected, depth);
}

// The first runner side of the market that holds more than `depth` levels,
// "" when none does.
std::string LaddersDeeperThan(TReadOnlyMarket& market, int depth)
{
    auto selections = market.Selections().ReadLocked();
    for (std::size_t i = 0; i < selections->size(); ++i) {
        const TBaseContender& runner = *(*selections)[i];
        for (const auto& [side, levels] : {std::pair{"back", &runner.BackPrices()}, std::pair{"lay", &runner.LayPrices()}})
            if (levels->size() > static_cast<std::size_t>(depth))
                return "selection " + std::to_string(i) + " " + side + ": " + std::to_string(levels->size()) + " levels";
    }
    return {};
}

// A recorded market pushed change by change into a market that adds virtual
// prices, held whole from one change to another (never for -1), by a hold
// of its own or by simulated matching.
struct TDepthCase {
    const char* Name;
    const char* File;
    qint32 MarketId;
    int HoldFrom;
    int HoldTo;
    bool BySimulation = false;
};

// Without a holder, each runner's best three levels a side are, after every
// change, those of the computation from nothing, bit for bit, and the
// ladders hold no further levels; a hold (or simulated matching) taken
// between two changes finds the ladders whole at once, and they stay whole
// on every change while it lasts; once it is released the best levels stay
// right and the further ones are dropped again.
class MarketPushedDepth : public ::testing::TestWithParam<TDepthCase> {};

TEST_P(MarketPushedDepth, TheBestLevelsAlwaysAndWholeLaddersWhileHeld)
{
    const TDepthCase& c = GetParam();
    const QByteArray recorded = RecordedStream(c.File);
    if (recorded.isEmpty())
        return;
    const TPoundsForTheTest pounds;
    auto market = VirtualPricesMarket(c.MarketId);
    TWholeLaddersHold hold;
    const auto held = [&] { return hold.Held() || market->InSimulation(); };
    int shortBefore = 0;
    int shortAfter = 0;
    TRecordedPushes pushes;
    pushes.Run(recorded, *market, [](int) { return 1.5; }, [&](const TMarketData& md, double rate) -> std::string {
        const TContenderList expected = WholeLaddersOf(md, rate);
        const int change = pushes.Changes;
        if (held()) {
            if (std::string difference = MarketLaddersDifference(*market, expected, 0); !difference.empty())
                return "held: " + difference;
        } else {
            if (std::string difference = MarketLaddersDifference(*market, expected, PushedLevelsAlwaysRead);
                !difference.empty())
                return "best levels: " + difference;
            if (!MarketLaddersDifference(*market, expected, 0).empty())
                ++(change < c.HoldFrom || c.HoldFrom < 0 ? shortBefore : shortAfter);
            // Only those levels are kept: a further one would be partly
            // added up, not the computation's.
            if (std::string deeper = LaddersDeeperThan(*market, PushedLevelsAlwaysRead); !deeper.empty())
                return "best levels only: " + deeper;
        }
        if (change == c.HoldFrom) {
            if (c.BySimulation)
                market->SetInSimulation(true);
            else
                hold = market->HoldWholeLadders();
            if (std::string difference = MarketLaddersDifference(*market, expected, 0); !difference.empty())
                return "at the hold: " + difference;
        }
        if (change == c.HoldTo) {
            hold.Release();
            market->SetInSimulation(false);
        }
        return {};
    });
    EXPECT_EQ(pushes.Failure, "");
    EXPECT_GT(pushes.Changes, std::max(c.HoldFrom, c.HoldTo));
    EXPECT_GT(shortBefore, 0) << "further levels left uncomputed before the hold";
    if (c.HoldTo >= 0) {
        EXPECT_GT(shortAfter, 0) << "further levels left uncomputed after the hold";
    }
    EXPECT_EQ(market->WholeLadderHolds(), held() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(, MarketPushedDepth,
    ::testing::Values(TDepthCase{"PlaceMarket", "SELF-1.181223995", 181223995, -1, -1},
                      TDepthCase{"FullDepthRace", "1.197931750", 197931750, -1, -1},
                      TDepthCase{"PlaceMarketHeldAWhile", "SELF-1.181223995", 181223995, 1500, 3500},
                      TDepthCase{"FullDepthRaceHeldAWhile", "1.197931750", 197931750, 40, 100},
                      TDepthCase{"FullDepthRaceHeldToTheEnd", "1.197931750", 197931750, 60, -1},
                      TDepthCase{"FullDepthRaceSimulatedAWhile", "1.197931750", 197931750, 30, 90, true}),
    [](const ::testing::TestParamInfo<TDepthCase>& depthCase) { return std::string(depthCase.param.Name); });

// A market view's listener holds whole ladders while it is registered (once
// however often it is added); other listeners do not.
TEST(MarketPushedDepthHolders, AMarketViewsListenerHoldsWholeLadders)
{
    class TViewListener : public TMarketListener {
    public:
        QString ClassName() const override { return QString::fromLatin1(MarketViewListenerClassName); }
    };
    auto market = std::make_shared<TPriceTestMarket>(1, 555);
    TViewListener view;
    TRecordingListener other;
    market->AddListener(&other);
    EXPECT_EQ(market->WholeLadderHolds(), 0);
    market->AddListener(&view);
    market->AddListener(&view);
    EXPECT_EQ(market->WholeLadderHolds(), 1);
    {
        const TWholeLaddersHold hold = market->HoldWholeLadders();
        EXPECT_EQ(market->WholeLadderHolds(), 2);
    }
    market->RemoveListener(&view);
    EXPECT_EQ(market->WholeLadderHolds(), 0);
    market->RemoveListener(&other);
}

// The stream's thread pushes the recorded place market while the
// user-interface thread takes and releases holds: after every push the
// ladders are whole where a hold is there to see them and have their best
// levels right otherwise, and each hold finds them whole between two
// pushes.
TEST(MarketPushedDepthHolders, HoldsTakenWhileTheStreamPushes)
{
    const QByteArray recorded = RecordedStream("SELF-1.181223995");
    if (recorded.isEmpty())
        return;
    const TPoundsForTheTest pounds;
    auto market = VirtualPricesMarket(181223995);
    std::mutex pushLock;
    TContenderList lastWhole;
    std::string streamFailure;
    std::atomic<bool> done{false};
    std::atomic<int> pushed{0};
    std::thread stream([&] {
        TStreamMarketCache cache;
        TStreamCacheReader reader(&cache);
        bool listed = false;
        cache.OnMarketChange = [&](TMarketData& md) {
            const std::lock_guard lock(pushLock);
            if (!streamFailure.empty())
                return;
            if (!listed) {
                ListRunners(*market, md);
                listed = true;
            }
            market->PushMarketPricesData(md, true, 1.0);
            lastWhole = WholeLaddersOf(md, 1.0);
            // A hold is taken under the write lock: one counted here was
            // there at the push or made the ladders whole after it.
            auto selections = market->Selections().ReadLocked();
            const int depth = market->WholeLadderHolds() > 0 ? 0 : PushedLevelsAlwaysRead;
            if (std::string difference = MarketDifference(*selections, lastWhole, depth); !difference.empty())
                streamFailure = "change " + std::to_string(pushed.load()) + " at depth " + std::to_string(depth)
                    + ": " + difference;
            ++pushed;
        };
        ReadRecordedLines(recorded, reader, [&] { return pushed.load() < 3000; });
        done = true;
    });
    std::string viewFailure;
    int holds = 0;
    while (!done.load() && viewFailure.empty()) {
        const TWholeLaddersHold hold = market->HoldWholeLadders();
        ++holds;
        const std::lock_guard lock(pushLock);
        if (!lastWhole.empty())
            viewFailure = MarketLaddersDifference(*market, lastWhole, 0);
    }
    stream.join();
    PumpEvents(10);
    EXPECT_EQ(streamFailure, "");
    EXPECT_EQ(viewFailure, "");
    EXPECT_GE(pushed.load(), 3000);
    EXPECT_GT(holds, 0);
    EXPECT_EQ(market->WholeLadderHolds(), 0);
}

} // namespace
