/*
 * Drives a market through its price and bets refreshes against a scripted exchange. A test puts
 * encoded texts for the header, the runners' prices and the bets into API, runs a refresh and then
 * reads the market's selections, header, bet lists and the recorded calls. The refresh helpers
 * return the error text, empty on success. Texts stay in API until a test replaces them, so later
 * steps build on earlier ones. Market reads and notifications can arrive asynchronously and are
 * awaited with WaitFor or PumpUntil. Clock, wallet and currency reach beyond the market and are
 * put back where a test changes them.
 */
#include <tests/market/price_market_fixture.h>

#include <market/exchange_wallet.h>
#include <market/market_refresh_notifier.h>
#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

namespace {

// Counts over all calls recorded so far, so a test compares running totals and not the calls of
// its last step.
int CallsOf(const TScriptedExchangeAPI& api, const char* operation)
{
    int count = 0;
    for (const TScriptedCall& call : api.Calls())
        if (call.Operation == QLatin1String(operation))
            ++count;
    return count;
}

} // namespace

TEST_F(MarketPricesTest, StandardRefreshFillsLaddersBooksBetsVolumesAndProfitAndLoss)
{
    TMarketPricesHeader header = PricesHeader(QStringLiteral("OPEN"), 5);
    // An incomplete header shows up below as RunnersMayBeAdded.
    header.Complete = false;
    header.NumberOfWinners = 1;
    header.BetDelay = 0;
    API->PricesHeader = HeaderText(header);
    // The back prices go in best first, while the ladder text below lists them in rising order.
    // Runner 13 has no prices at all, which matters for the book percentages.
    API->PriceData = PriceData({{11, {{2.0, 100}, {1.99, 50}}, {{2.02, 80}}, 2.0, 1000},
                                {12, {{3.0, 10}}, {{3.1, 20}}, 3.05, 500},
                                {13, {}, {}, 0, 0}});
    API->MatchedBets = BetText("1", 11, btBack, 2.0, 10, EncodeDateTime(2024, 5, 1, 19, 0, 0, 0), "m1");
    API->UnmatchedBets = BetText("2", 12, btLay, 3.1, 5);
    API->TradedVolume = EncodeTradedVolumeRunner({11, 0, EncodeTradedVolumes({{2.0, 600}, {2.02, 400}})});
    // The request holds for one refresh: the call below carries it, and the flag is clear
    // afterwards.
    Market->SetUpdateTradedVolumeNextTime(true);

    ASSERT_EQ(RefreshStandard(10), QString());

    const TScriptedCall call = API->Calls().back();
    EXPECT_EQ(call.Operation, QStringLiteral("GetMarketPricesCompressed"));
    EXPECT_EQ(call.BestPricesDepth, 10);
    EXPECT_TRUE(call.TradedVolume);
    EXPECT_FALSE(Market->UpdateTradedVolumeNextTime());

    const auto a = Selection(11);
    EXPECT_EQ(BackText(*a), "1.99:50 2:100");
    EXPECT_EQ(LayText(*a), "2.02:80");
    EXPECT_DOUBLE_EQ(a->TotalAmountMatched(), 1000);
    EXPECT_DOUBLE_EQ(a->LastPriceMatched(), 2.0);
    EXPECT_EQ(a->ContenderName(), QStringLiteral("Runner 11"));
    EXPECT_EQ(TradedText(*a), "2:600 2.02:400");
    // The sum of the runner's volumes, 600 + 400.
    EXPECT_DOUBLE_EQ(a->TradedVolumeTotalAmtMatched(), 1000);
    // The back bet of 10 at 2.0 on runner 11.
    EXPECT_DOUBLE_EQ(a->PLIfWin(), 10);
    EXPECT_DOUBLE_EQ(a->PLIfLose(), -10);
    EXPECT_DOUBLE_EQ(a->ProfitLoss(), 10);
    // If runner 12 wins, the back on runner 11 loses its 10. The unmatched lay on runner 12 itself
    // does not count.
    EXPECT_DOUBLE_EQ(Selection(12)->ProfitLoss(), -10);
    EXPECT_EQ(BackText(*Selection(13)), "");

    {
        // The enclosing block ends this read lock before the next refresh, which has to write to
        // the same header.
        auto info = Market->MarketInfo().ReadLocked();
        EXPECT_EQ(info->MarketStatus(), QStringLiteral("OPEN"));
        EXPECT_EQ(info->Version(), 5);
        EXPECT_TRUE(info->RunnersMayBeAdded());
        EXPECT_EQ(info->NumberOfWinners(), 1);
        EXPECT_TRUE(info->CrossMatching());
        // The sum over the runners: 1000 + 500 + 0.
        EXPECT_DOUBLE_EQ(info->TotalMatched(), 1500);
        // Each runner adds 100 divided by its best back price. Runner 13 has none and adds a full
        // 100.
        EXPECT_NEAR(info->BackBookPrc(), 50 + 100.0 / 3 + 100, 1e-9);
        // On the lay side a runner without a price adds nothing, so only runners 11 and 12 count.
        EXPECT_NEAR(info->LayBookPrc(), 100 / 2.02 + 100 / 3.1, 1e-9);
        EXPECT_FALSE(info->MarketPLValid());
    }
    EXPECT_EQ(Market->MatchedBets().Count(), 1);
    EXPECT_EQ(Market->UnmatchedBets().Count(), 1);
    // The market also keeps the bets text as it was received, next to the decoded lists.
    EXPECT_EQ(Market->GetLastRefreshMatchedBets(), API->MatchedBets);
    EXPECT_EQ(Market->GetLastRefreshUnmatchedBets(), API->UnmatchedBets);

    // Without the request the volumes are not read.
    API->PriceData = PriceData({{11, {{2.0, 1}}, {}}, {12}, {13}});
    ASSERT_EQ(RefreshStandard(3), QString());
    EXPECT_FALSE(API->Calls().back().TradedVolume);
    // The old volumes stay although the same refresh replaced the ladder, so missing volumes do
    // not mean empty volumes.
    EXPECT_EQ(TradedText(*Selection(11)), "2:600 2.02:400");
    EXPECT_EQ(BackText(*Selection(11)), "2:1");
}

TEST_F(MarketPricesTest, ReadsWithoutRunnerLines)
{
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    API->PriceData = PriceData({{11, {{2.0, 100}}, {}}, {12}, {13}});
    ASSERT_EQ(RefreshStandard(), QString());
    ASSERT_EQ(SelectionIds(), (std::vector<qint32>{11, 12, 13}));

    // A complete read without runner lines leaves selections and ladders.
    API->PriceData.clear();
    // From here on both reads get the same empty text, so the different results come from the kind
    // of read alone.
    ASSERT_EQ(RefreshComplete(), QString());
    EXPECT_EQ(SelectionIds(), (std::vector<qint32>{11, 12, 13}));
    EXPECT_EQ(BackText(*Selection(11)), "2:100");

    // A best-prices read without runner lines empties the selections.
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(SelectionIds(), std::vector<qint32>{});
    EXPECT_EQ(Market->Selections().Count(), 0);
    // No selections give 0, unlike a selection without a back price, which counts as 100.
    EXPECT_DOUBLE_EQ(Market->MarketInfo().ReadLocked()->BackBookPrc(), 0);
}

TEST_F(MarketPricesTest, HeaderStatusesAndVersions)
{
    TManualClock clock(45400.5);
    // From here the market's time moves only by Advance, which counts in milliseconds.
    TScopedClock scoped(clock);
    API->PriceData = PriceData({{11}, {12}, {13}});
    // The steps run on one market and their expectations add up, so their order matters. A change
    // of status alone leaves the version count as it is. The suspend time is stamped on every
    // suspended read, also when the market was suspended already. Once closed, the market stays
    // closed for GetClosed even if a later header says OPEN.
    const struct {
        const char* status;
        qint64 version;
        bool closed;
        int versionChanges;
        bool suspendStamped;
    } steps[] = {
        {"OPEN", 7, false, 1, false},
        {"OPEN", 7, false, 1, false},
        {"SUSPENDED", 7, false, 1, true},
        {"SUSPENDED", 8, false, 2, true},
        {"CLOSED", 8, true, 2, false},
        {"OPEN", 8, true, 2, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.status);
        // Moves on before each read, so a stamp left by an earlier step is smaller than the
        // current time and cannot pass for a new one.
        clock.Advance(1000);
        API->PricesHeader = HeaderText(PricesHeader(QString::fromLatin1(step.status), step.version));
        ASSERT_EQ(RefreshStandard(), QString());
        EXPECT_EQ(Market->GetClosed(), step.closed);
        EXPECT_EQ(Market->VersionChanges(), step.versionChanges);
        const TDateTime suspended = Market->MarketInfo().ReadLocked()->LastSuspendTime();
        if (step.suspendStamped)
            EXPECT_DOUBLE_EQ(suspended, clock.Now());
        else
            EXPECT_LT(suspended, clock.Now());
    }
    // A header that does not decode changes nothing.
    API->PricesHeader = QStringLiteral("garbage;");
    // The refresh reports no error for it; the status and the version count of the last good
    // header stay.
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(Market->MarketInfo().ReadLocked()->MarketStatus(), QStringLiteral("OPEN"));
    EXPECT_EQ(Market->VersionChanges(), 2);
}

TEST_F(MarketPricesTest, NewVersionOfAnInitialisedMarketRereadsTheMarket)
{
    // The reread belongs to a market that is already initialised, so the flag has to be set before
    // the first price read brings the new version.
    Market->SetInitialized(true);
    API->PriceData = PriceData({{11}, {12}, {13}});
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 3));
    ASSERT_EQ(RefreshStandard(), QString());
    // The price refresh only starts the market read, so both the call and the listener's
    // notification have to be waited for.
    ASSERT_TRUE(WaitFor([&] { return CallsOf(*API, "GetMarket") == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Listener.Count(QStringLiteral("Market")) == 1; }));
    // The same version once more must not lead to a second market read.
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(CallsOf(*API, "GetMarket"), 1);
}

TEST_F(MarketPricesTest, InPlayDelayBeforeTheStartMarksTheStartTimeInvalid)
{
    TManualClock clock(EncodeDateTime(2024, 5, 1, 19, 30, 0, 0));
    TScopedClock scoped(clock);
    API->PriceData = PriceData({{11}, {12}, {13}});
    TMarketPricesHeader header = PricesHeader(QStringLiteral("OPEN"), 1);
    API->PricesHeader = HeaderText(header);
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_FALSE(Market->MarketInfo().ReadLocked()->MarketStartTimeInvalid());
    // Status and version stay the same between these reads, so the bet delay alone sets the flag.
    header.BetDelay = 5;
    API->PricesHeader = HeaderText(header);
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(Market->MarketInfo().ReadLocked()->InplayDelay(), 5);
    EXPECT_TRUE(Market->MarketInfo().ReadLocked()->MarketStartTimeInvalid());
    // It stays set.
    header.BetDelay = 0;
    API->PricesHeader = HeaderText(header);
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_TRUE(Market->MarketInfo().ReadLocked()->MarketStartTimeInvalid());
}

TEST_F(MarketPricesTest, NewRunnerAsksForOneMarketRefreshAtATime)
{
    TManualClock clock(45400.5);
    TScopedClock scoped(clock);
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    // Runner 14 is not among the market's selections yet, and a price read cannot add it; that
    // takes a market read.
    API->PriceData = PriceData({{11}, {12}, {13}, {14, {{5.0, 3}}, {}}});
    TTestGate release;
    TTestGate marketReadStarted;
    // Holds the market read inside the API call until the test opens release. Other operations
    // pass straight through, so price reads still finish in the meantime.
    API->OnCall = [&](const QString& operation) {
        if (operation == QLatin1String("GetMarket")) {
            marketReadStarted.Open();
            release.Wait();
        }
    };

    // The market cannot become idle while its market read is held at the gate, so the refresh must
    // not wait for that.
    Driver->WaitIdle = false;
    ASSERT_EQ(RefreshStandard(), QString());
    ASSERT_TRUE(marketReadStarted.Wait());
    // While that market read runs, another price read asks for none.
    clock.Advance(10000);
    // Ten seconds are longer than the pause of 5 s checked below, so it is the running read and
    // not the pause that holds back a second one.
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(CallsOf(*API, "GetMarket"), 1);
    Driver->WaitIdle = true;

    // Set before the gate opens, so that the held read answers with runner 14.
    API->Runners = RunnerLines({11, 12, 13, 14});
    release.Open();
    ASSERT_TRUE(PumpUntil([&] { return Listener.Count(QStringLiteral("Market")) == 1; }));
    // The notification can come before the read has ended, and the pause of 5 s is counted from
    // its end.
    ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
    ASSERT_EQ(SelectionIds(), (std::vector<qint32>{11, 12, 13, 14}));

    // The next price read gives the new runner its ladder; nothing is missing.
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(BackText(*Selection(14)), "5:3");
    EXPECT_EQ(CallsOf(*API, "GetMarket"), 1);

    // Another new runner within 5 s of the end of the last market read waits.
    API->PriceData = PriceData({{11}, {12}, {13}, {14}, {15}});
    clock.Advance(4000);
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(CallsOf(*API, "GetMarket"), 1);
    // Together with the 4000 above this makes exactly 5 s, which is already enough for the next
    // read.
    clock.Advance(1000);
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_TRUE(WaitFor([&] { return CallsOf(*API, "GetMarket") == 2; }));
}

TEST_F(MarketPricesTest, VirtualPricesOfMarketsWithoutCrossMatching)
{
    SetAccountCurrencyCode(QStringLiteral("GBP"));
    TMarketPricesHeader header = PricesHeader(QStringLiteral("OPEN"), 1);
    header.CrossMatching = false;
    API->PricesHeader = HeaderText(header);
    API->PriceData = PriceData({{11, {}, {{2.0, 50}}}, {12, {}, {{2.0, 30}}}});
    API->Runners = RunnerLines({11, 12});
    // Reads the two runner lines set above, so that the market has only runners 11 and 12.
    ASSERT_EQ(RefreshMarket(), QString());

    // Only vbmOn computes prices. The back price of runner 12 comes from the lay offer on runner
    // 11: 50 at 2.0 pays out 100, and 100 / 1.99 is 50.25. With an unknown currency the refresh
    // fails, but the exchange's lay prices are in place and no computed price remains from the row
    // before.
    const struct {
        const char* what;
        TVirtualBetsMode mode;
        const char* currency;
        const char* error;
        const char* back12;
    } cases[] = {
        {"automatic: the exchange's prices as they are", vbmAuto, "GBP", "", ""},
        {"off", vbmOff, "GBP", "", ""},
        {"on: computed", vbmOn, "GBP", "", "1.99:50.25"},
        {"on with an unknown currency", vbmOn, "XYZ", "Unknown currency code: XYZ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Market->SetVirtualBetsMode(c.mode);
        SetAccountCurrencyCode(QString::fromLatin1(c.currency));
        EXPECT_EQ(RefreshStandard(), QString::fromLatin1(c.error));
        EXPECT_EQ(BackText(*Selection(12)), c.back12);
        EXPECT_EQ(LayText(*Selection(12)), "2:30");
        // The exchange is asked to virtualise as far as the market cross-matches.
        EXPECT_FALSE(API->Calls().back().VirtualBets);
    }
    // The currency code is shared beyond this market, so it goes back to empty for the tests that
    // follow.
    SetAccountCurrencyCode(QString());
}

TEST_F(MarketPricesTest, ProfitAndLossOfAClosedMarket)
{
    SetUKWallet(std::make_shared<TExchangeWallet>(1));
    API->MatchedBets = BetText("1", 11, btBack, 3.0, 10, EncodeDateTime(2024, 5, 1, 19, 0, 0, 0), "m1");
    API->PriceData = PriceData({{11}, {12}, {13}});
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_FALSE(Market->MarketInfo().ReadLocked()->MarketPLValid());

    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("CLOSED"), 1));
    // The results come with the runners' prices. Runner 11 wins, so the back of 10 at 3.0 brings
    // 20.
    API->PriceData = PriceData({{11, {}, {}, 3.0, 100, rsWinner}, {12, {}, {}, 0, 0, rsLoser}, {13, {}, {}, 0, 0, rsLoser}});
    ASSERT_EQ(RefreshStandard(), QString());
    {
        auto info = Market->MarketInfo().ReadLocked();
        EXPECT_TRUE(info->MarketPLValid());
        EXPECT_DOUBLE_EQ(info->MarketPL(), 20);
        // 5 % commission, no discount known.
        EXPECT_DOUBLE_EQ(info->MarketNetPL(), 19);
    }

    // Only the status goes back; the prices still carry the winner and the losers. The header's
    // status decides whether the amounts are valid, and reopening sets them to 0 again.
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    ASSERT_EQ(RefreshStandard(), QString());
    {
        auto info = Market->MarketInfo().ReadLocked();
        EXPECT_FALSE(info->MarketPLValid());
        EXPECT_DOUBLE_EQ(info->MarketPL(), 0);
    }
    SetUKWallet(nullptr);
}

TEST_F(MarketPricesTest, MatchedBetsAreReadIncrementallyOnceTheirPointIsStable)
{
    // The soccer case runs the same steps and must never get a point, so its expected values are
    // those of full reads.
    const struct {
        const char* what;
        int eventTypeId;
        bool incremental;
    } cases[] = {
        {"horse racing", 7, true},
        {"soccer always reads fully", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TManualClock clock(45400.5);
        TScopedClock scoped(clock);
        Market->PushMarketData(OddsMarketInfoText(c.eventTypeId, 45500), API->Runners, QString());
        // Both cases share one market, so a point left by the first would spoil the second.
        Market->ResetMatchedSince();
        const TDateTime t1 = EncodeDateTime(2024, 5, 1, 19, 0, 0, 0);
        API->PriceData = PriceData({{11}, {12}, {13}});
        // The versions 700 and 100 differ from each other and from 701, with which the first case
        // ends, so both cases start with a version change.
        API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), c.eventTypeId * 100));
        API->MatchedBets = BetText("1", 11, btBack, 3.0, 10, t1, "m1");

        // The version changes on the first read: full reads.
        ASSERT_EQ(RefreshStandard(), QString());
        // A candidate point, then three more applications and 5 s.
        for (int i = 0; i < 4; ++i) {
            // Looks at the call made before this pass: the first four reads are all full. The
            // clock has not moved, so the number of reads alone is not enough for a stable point.
            EXPECT_DOUBLE_EQ(API->Calls().back().MatchedSince, 0);
            ASSERT_EQ(RefreshStandard(), QString());
        }
        clock.Advance(5000);
        ASSERT_EQ(RefreshStandard(), QString());
        // The point is the time of the latest match read so far.
        EXPECT_DOUBLE_EQ(Market->MatchedSince(), c.incremental ? t1 : 0);

        // An incremental read returns the new match only.
        const TDateTime t2 = t1 + 30 * OneSecond;
        API->MatchedBets = BetText("1", 11, btBack, 3.0, 5, t2, "m2");
        ASSERT_EQ(RefreshStandard(), QString());
        EXPECT_DOUBLE_EQ(API->Calls().back().MatchedSince, c.incremental ? t1 : 0);
        EXPECT_EQ(Market->MatchedBets().Count(), c.incremental ? 2 : 1);
        // The incremental read adds m2 to the stored m1: 10 x 2 + 5 x 2 = 30. The full read takes
        // the answer as the whole list, which leaves m2 alone with 10.
        EXPECT_DOUBLE_EQ(Selection(11)->PLIfWin(), c.incremental ? 30 : 10);

        // A new version goes back to full reads.
        API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), c.eventTypeId * 100 + 1));
        // This read notices the new version and drops the point; the next one is the first that
        // asks for everything.
        ASSERT_EQ(RefreshStandard(), QString());
        EXPECT_DOUBLE_EQ(Market->MatchedSince(), 0);
        // A full read replaces the stored list, so the answer has to hold both matches for the
        // count to be 2.
        API->MatchedBets = JoinLines({BetText("1", 11, btBack, 3.0, 10, t1, "m1"), BetText("1", 11, btBack, 3.0, 5, t2, "m2")});
        ASSERT_EQ(RefreshStandard(), QString());
        EXPECT_DOUBLE_EQ(API->Calls().back().MatchedSince, 0);
        EXPECT_EQ(Market->MatchedBets().Count(), 2);
    }
}

TEST_F(MarketPricesTest, BetsOfARemovedRunnerAreDropped)
{
    const TDateTime t1 = EncodeDateTime(2024, 5, 1, 19, 0, 0, 0);
    API->PriceData = PriceData({{11}, {12}, {13}});
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    API->MatchedBets = JoinLines({BetText("1", 11, btBack, 3.0, 10, t1, "m1"), BetText("2", 12, btLay, 4.0, 10, t1, "m2")});
    ASSERT_EQ(RefreshStandard(), QString());
    ASSERT_EQ(Market->MatchedBets().Count(), 2);

    // Suspended without bets in the answer: the stored ones stay...
    API->MatchedBets.clear();
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("SUSPENDED"), 1));
    ASSERT_EQ(RefreshStandard(), QString());
    EXPECT_EQ(Market->MatchedBets().Count(), 2);

    // ...unless a runner with bets was removed: then the read holds.
    TMarketPricesHeader removed = PricesHeader(QStringLiteral("SUSPENDED"), 1);
    // The record names runner 12, which has a matched bet in the stored list.
    removed.RemovedRunners = EncodeRemovedRunnerRecord(12, 0, 25.5, t1);
    API->PricesHeader = HeaderText(removed);
    API->PriceData = PriceData({{11}, {13}});
    ASSERT_EQ(RefreshStandard(), QString());
    // The empty answer now counts as a whole, so the bet on runner 11 goes as well, although that
    // runner is still there.
    EXPECT_EQ(Market->MatchedBets().Count(), 0);
    EXPECT_EQ(SelectionIds(), (std::vector<qint32>{11, 13}));
    auto info = Market->MarketInfo().ReadLocked();
    ASSERT_EQ(info->RemovedRunners().size(), 1u);
    // The record passed in holds no name, so this one comes from the selection the market knew
    // before the removal.
    EXPECT_EQ(info->RemovedRunners()[0]->RunnerName(), QStringLiteral("Runner 12"));
}

TEST_F(MarketPricesTest, BetsReadsAndSimulatedBets)
{
    API->PriceData = PriceData({{11}, {12}, {13}});
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    ASSERT_EQ(RefreshStandard(), QString());

    API->MatchedBets = BetText("1", 12, btLay, 4.0, 10, EncodeDateTime(2024, 5, 1, 19, 0, 0, 0), "m1");
    API->UnmatchedBets = JoinLines({BetText("2", 11, btBack, 5.0, 2), BetText("3", 11, btBack, 6.0, 2)});
    // Reads the bets only, yet the profit and loss of the selections has to follow at once.
    ASSERT_EQ(RefreshBets(), QString());
    EXPECT_EQ(API->Calls().back().Operation, QStringLiteral("GetMUBets"));
    EXPECT_EQ(Market->MatchedBets().Count(), 1);
    EXPECT_EQ(Market->UnmatchedBets().Count(), 2);
    // The lay of 10 at 4.0 costs 30 if runner 12 wins and keeps 10 if another runner does. The two
    // unmatched backs on runner 11 do not count.
    EXPECT_DOUBLE_EQ(Selection(12)->ProfitLoss(), -30);
    EXPECT_DOUBLE_EQ(Selection(11)->ProfitLoss(), 10);

    const QString simMatched = BetText("9", 13, btBack, 2.0, 4, EncodeDateTime(2024, 5, 1, 19, 1, 0, 0), "s1");
    const QString simUnmatched = BetText("10", 11, btLay, 1.5, 3);
    // Simulated bets replace both lists instead of joining them: the lay on runner 12 is gone, so
    // its outcome is just the lost stake of 4 on runner 13.
    Market->PushSimBets(simMatched, simUnmatched);
    EXPECT_EQ(Market->MatchedBets().Count(), 1);
    EXPECT_EQ(Market->UnmatchedBets().Count(), 1);
    EXPECT_DOUBLE_EQ(Selection(13)->ProfitLoss(), 4);
    EXPECT_DOUBLE_EQ(Selection(12)->ProfitLoss(), -4);
    EXPECT_EQ(Market->GetLastRefreshUnmatchedBets(), simUnmatched);

    // A bets text with a broken field fails the read; the unmatched bets stay.
    QString broken = BetText("4", 11, btBack, 5.0, 2);
    // Only the side of the bet becomes unreadable; the matched text in the same answer is sound.
    broken.replace(QStringLiteral(";B;"), QStringLiteral(";SIDEWAYS;"));
    API->MatchedBets = simMatched;
    API->UnmatchedBets = broken;
    EXPECT_EQ(RefreshBets(), QStringLiteral("Unknown BidType type."));
    EXPECT_EQ(Market->UnmatchedBets().Count(), 1);
    // The stored text stays in step with the stored list, so a failed read changes neither.
    EXPECT_EQ(Market->GetLastRefreshUnmatchedBets(), simUnmatched);
}

TEST_F(MarketPricesTest, RefreshNotifierFiresOnceAfterTheNextPriceRefresh)
{
    try {
        TMarketRefreshNotifier nil(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Market is nil."));
    }

    API->PriceData = PriceData({{11}, {12}, {13}});
    API->PricesHeader = HeaderText(PricesHeader(QStringLiteral("OPEN"), 1));
    // All three kinds of price refresh end the wait, and a refresh that fails does so too.
    const struct {
        const char* what;
        bool fail;
        std::function<void(TPriceTestMarket&)> refresh;
    } cases[] = {
        {"standard", false, [](TPriceTestMarket& m) { m.AsyncRefreshMarketPricesStandard(3); }},
        {"complete with an error", true, [](TPriceTestMarket& m) { m.AsyncRefreshMarketPricesComplete(); }},
        {"hybrid", false, [](TPriceTestMarket& m) { m.AsyncRefreshMarketPricesHybrid(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        API->FailMessage = c.fail ? QStringLiteral("TOO_MUCH_DATA") : QString();
        // Taken afresh in each pass, since only the difference the notifier makes is of interest.
        const int listeners = Market->GetListenerCount();
        int fired = 0;
        // On the heap, because the handler below deletes it.
        auto* notifier = new TMarketRefreshNotifier(Market);
        EXPECT_EQ(Market->GetListenerCount(), listeners + 1);
        // The delete comes last in the handler, as it can destroy the handler and its captures
        // together with the notifier. For the same reason the notifier must not touch its own
        // members once the handler has run.
        notifier->SetOnMarketRefreshCompleted([&](TObject* sender) {
            EXPECT_EQ(sender, notifier);
            ++fired;
            // The handler frees the notifier.
            delete notifier;
        });
        // A bets refresh does not end it.
        ASSERT_EQ(RefreshBets(), c.fail ? QStringLiteral("TOO_MUCH_DATA") : QString());
        EXPECT_EQ(fired, 0);
        c.refresh(*Market);
        // The handler runs from the event loop, so the test has to pump events until it fires.
        ASSERT_TRUE(PumpUntil([&] { return fired == 1; }));
        // The count is back to its old value, so deleting the notifier has also ended its
        // listening.
        EXPECT_EQ(Market->GetListenerCount(), listeners);
        // The notifier can fire before the refresh has ended, so the next refresh waits for that.
        ASSERT_TRUE(WaitFor([&] { return !Market->InAsync(); }));
        ASSERT_EQ(RefreshStandard(), c.fail ? QStringLiteral("TOO_MUCH_DATA") : QString());
        // A second refresh no longer reaches the deleted notifier.
        EXPECT_EQ(fired, 1);
    }
    // The message would otherwise outlive the loop and make the last refresh fail.
    API->FailMessage.clear();

    // Freed before it fired, it stops listening.
    const int listeners = Market->GetListenerCount();
    {
        TMarketRefreshNotifier unused(Market);
        EXPECT_EQ(Market->GetListenerCount(), listeners + 1);
    }
    EXPECT_EQ(Market->GetListenerCount(), listeners);
    // A listener left behind by the destroyed notifier would be called during this refresh.
    ASSERT_EQ(RefreshStandard(), QString());
}
