// What the automated market places by itself (parts of follow-up bets, stop
// losses of pairs, single stop losses) through the real transaction queue
// and exchange client against the local exchange, whose placeOrders call
// loses its answer, drops the connection, answers too late, refuses or
// times out. Whatever happened, each bet must stand at the exchange exactly
// once and be taken by its pair or stop loss, and the market's bet lists
// must show exactly what the exchange holds.

#include "auto_market_exchange_fixture.h"

#include <tests/exchange_double/betting_faults.h>

#include <exchange/betfair_api.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

constexpr int RepeatsMarketId = 7410;
// The client gives up on a placement after this long.
constexpr int PlaceReadTimeOutMs = 10000;

using TFault = TBettingFault;

enum class TKind { FollowUp, PairStopLoss, SingleStopLoss };

const char* KindName(TKind kind)
{
    switch (kind) {
    case TKind::FollowUp:
        return "follow-up part";
    case TKind::PairStopLoss:
        return "stop loss of a pair";
    case TKind::SingleStopLoss:
        return "single stop loss";
    }
    return "";
}

// A lay stop loss closing the back bet of a trade when the price rises to
// 2.5, laying at 2.6.
QString LayStopLossText()
{
    TStopLossTextFields fields;
    fields.MarketId = 100;
    fields.ExchangeId = 1;
    fields.SelectionId = 11;
    fields.BetType = btLay;
    fields.TriggerAt = 2.5;
    fields.Odds = 2.6;
    fields.CreationTime = 45000.5;
    return FormatStopLossText(fields);
}

class AutoMarketRepeatsTest : public TAutoMarketExchangeTest {
protected:
    AutoMarketRepeatsTest()
        : TAutoMarketExchangeTest(RepeatsMarketId)
    {
    }

    void SetUp() override
    {
        TAutoMarketExchangeTest::SetUp();
        FPrevFailAction = AppOptions().PendingOffsetBetFailAction();
        FPrevRetryPeriod = AppOptions().PendingOffsetRetryPeriod();
        AppOptions().SetPendingOffsetBetFailAction(faRetry);
        // Tried again at the next chance: the tests wait for nothing.
        AppOptions().SetPendingOffsetRetryPeriod(0);
        NewMarket();
    }

    // A fresh automated market on the exchange's market.
    void NewMarket()
    {
        if (Market)
            Quiet();
        Market = MakeMarket(LiveMarketId, false);
        auto api = std::make_shared<TBetfairAPI>();
        api->SetSessionToken(QString::fromStdString(Token));
        // With a client the market reads its bets from the exchange.
        Market->SetBFAPI(api);
    }

    void TearDown() override
    {
        Double().ClearFaults();
        Betting->SettleTimedOut();
        if (Market)
            Quiet();
        Market.reset();
        AppOptions().SetPendingOffsetBetFailAction(FPrevFailAction);
        AppOptions().SetPendingOffsetRetryPeriod(FPrevRetryPeriod);
        TAutoMarketExchangeTest::TearDown();
    }

    void Quiet()
    {
        ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0 && !Market->InAsync(); }, 60000));
    }

    // One bets read of the market and the bookkeeping after it.
    void Refresh()
    {
        Quiet();
        Market->AsyncRefreshBetsInternal();
        Quiet();
    }

    void ArmFault(TFault fault)
    {
        TBettingFaultTarget target;
        target.Operation = "placeOrders";
        target.ReadTimeOutMs = PlaceReadTimeOutMs;
        target.TimedOutAppearAfterMs = 60000; // until SettleTimedOut
        ArmBettingFault(Double(), *Betting, fault, target);
    }

    // A back bet of `stake` at 2.0, matched at once, as a trade with
    // `followUp` or a lay stop loss; read back so that the pair knows it
    // matched.
    void PlaceTrade(double stake, const QString& followUp, const QString& layStopLoss)
    {
        const auto request = Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, stake), false, false, 0, true,
                                                    followUp, {}, layStopLoss, 0, true);
        ASSERT_TRUE(request->WaitFor(30000));
        ASSERT_TRUE(request->ErrorMsg().isEmpty()) << request->ErrorMsg().toStdString();
        Quiet();
        ASSERT_EQ(Market->TradingPairs().ReadLocked()->Count(), 1);
    }

    // Sets the item of `kind` going (a lay bet of `stake`), with `fault`
    // armed for its first placement, and lets the market work until nothing
    // is left to do: `rounds` passes, each after a bets read.
    void Run(TKind kind, TFault fault, double stake = 10, int rounds = 4)
    {
        switch (kind) {
        case TKind::FollowUp:
            PlaceTrade(stake, PlaceLine(11, btLay, bpNone, 1.9, stake), {});
            ArmFault(fault);
            Refresh(); // the first bet shows matched: its follow-up goes
            break;
        case TKind::PairStopLoss:
            PlaceTrade(stake, {}, LayStopLossText());
            Refresh();
            Market->SetLastPriceMatched(11, 2.6);
            ArmFault(fault);
            Market->ProcessTradingPairStopLosses();
            break;
        case TKind::SingleStopLoss: {
            {
                auto singles = Market->PendingSingleStopLosses().WriteLocked();
                TPendingSingleStopLossBet* bet = singles->Add();
                bet->SetMarketId(100);
                bet->SetExchangeId(1);
                bet->SetSelectionId(11);
                bet->SetBetType(btLay);
                bet->SetTriggerAt(2.5);
                bet->SetOdds(2.6);
                bet->SetStake(stake);
            }
            Market->SetLastPriceMatched(11, 2.6);
            ArmFault(fault);
            Market->ProcessPendingSingleStopLosses();
            break;
        }
        }
        Quiet();
        // Later passes: each after a bets read, as the market's refreshes
        // run them. A timed-out placement shows up meanwhile.
        for (int round = 0; round < rounds; ++round) {
            if (round == 1)
                Betting->SettleTimedOut();
            Refresh();
            Market->ProcessTradingPairStopLosses();
            Market->ProcessPendingSingleStopLosses();
            Quiet();
        }
        Refresh();
    }

    // Orders at the exchange on that side of that size.
    int Orders(const std::string& side, double size) const
    {
        int count = 0;
        for (const TDoubleOrder& order : Betting->Orders("1.100"))
            count += order.Side == side && std::fabs(order.Size - size) < 0.001 ? 1 : 0;
        return count;
    }

    // Bets the market lists that the exchange does not hold, and the other
    // way round.
    std::pair<int, int> LostAndPhantom() const
    {
        QSet<QString> held;
        QSet<QString> listed;
        for (const TDoubleOrder& order : Betting->Orders("1.100"))
            held.insert(QString::fromStdString(order.BetId));
        for (TThreadSingleBets* list : {&Market->MatchedBets(), &Market->UnmatchedBets()}) {
            auto bets = list->ReadLocked();
            for (int i = 0; i < bets->Count(); ++i)
                listed.insert((*bets)[i].BetRefId());
        }
        return {static_cast<int>((held - listed).size()), static_cast<int>((listed - held).size())};
    }

    // Whether the item's bet was taken by its pair or its stop loss is done.
    bool Taken(TKind kind) const
    {
        switch (kind) {
        case TKind::FollowUp: {
            auto pairs = Market->TradingPairs().ReadLocked();
            return Market->PendingBets().Count() == 0 && pairs->Count() == 1 && pairs->Items(0)->LayBets().Count() == 1;
        }
        case TKind::PairStopLoss: {
            auto pairs = Market->TradingPairs().ReadLocked();
            return pairs->Count() == 1 && pairs->Items(0)->PendingStopLossBets().IsEmpty()
                && pairs->Items(0)->LayBets().Count() == 1;
        }
        case TKind::SingleStopLoss:
            return Market->PendingSingleStopLosses().Count() == 0;
        }
        return false;
    }

    std::shared_ptr<TScriptedAutoMarket> Market;

private:
    TFailAction FPrevFailAction = faRetry;
    int FPrevRetryPeriod = 10;
};

struct TRow {
    TKind Kind;
    TFault Fault;
};

class AutoMarketRepeatsTableTest : public AutoMarketRepeatsTest, public ::testing::WithParamInterface<TRow> {};

// Every kind under every fault: one bet at the exchange, taken by its item;
// the lists show what the exchange holds.
TEST_P(AutoMarketRepeatsTableTest, APlacementTheMarketRepeatsStandsOnce)
{
    const TRow row = GetParam();
    SCOPED_TRACE(std::string(KindName(row.Kind)) + ", " + BettingFaultName(row.Fault));
    const double stake = 10;
    Run(row.Kind, row.Fault, stake);
    EXPECT_EQ(Orders("LAY", stake), 1) << "doubled or never placed";
    EXPECT_TRUE(Taken(row.Kind));
    const auto [lost, phantom] = LostAndPhantom();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(phantom, 0);
    std::printf("repeats: %-20s %-35s lost %d phantom %d doubled %d\n", KindName(row.Kind), BettingFaultName(row.Fault),
                lost, phantom, std::max(Orders("LAY", stake) - 1, 0));
}

std::vector<TRow> Rows()
{
    std::vector<TRow> rows;
    for (const TKind kind : {TKind::FollowUp, TKind::PairStopLoss, TKind::SingleStopLoss}) {
        for (const TFault fault : {TFault::None, TFault::LostAfterApplying, TFault::DroppedAfterApplying,
                                   TFault::SlowAfterApplying, TFault::Unavailable, TFault::TimedOut})
            rows.push_back({kind, fault});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(, AutoMarketRepeatsTableTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<TRow>& row) {
                             std::string name = std::string(KindName(row.param.Kind)) + "_" + BettingFaultName(row.param.Fault);
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Each automatic placement carries a key, and a repeat of the same item
// carries the key of its failed request.
TEST_F(AutoMarketRepeatsTest, ARepeatCarriesTheKeyOfTheFailedRequest)
{
    Run(TKind::SingleStopLoss, TFault::Unavailable);
    const auto calls = Double().CallsTo(TExchangeDouble::BettingPath("placeOrders"));
    ASSERT_EQ(calls.size(), 2u);
    const auto keyOf = [](const std::string& body) {
        const std::string mark = "\"customerRef\":\"";
        const auto at = body.find(mark);
        return at == std::string::npos ? std::string() : body.substr(at + mark.size(), body.find('"', at + mark.size()) - at - mark.size());
    };
    const std::string key = keyOf(calls[0].Body);
    EXPECT_FALSE(key.empty());
    EXPECT_LE(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:-._+*;~"),
              std::string::npos);
    EXPECT_EQ(keyOf(calls[1].Body), key);
}

// A seeded run of many items of every kind, each under a fault drawn at
// random and worked for a random number of passes beyond the first three.
TEST_F(AutoMarketRepeatsTest, SoakOfFollowUpsAndStopLossesUnderFaults)
{
    const unsigned seed = std::getenv("SKELVOR_SOAK_SEED") ? static_cast<unsigned>(std::atoi(std::getenv("SKELVOR_SOAK_SEED")))
                                                         : 6301u;
    std::mt19937 random(seed);
    const TFault faults[] = {TFault::None, TFault::LostAfterApplying, TFault::DroppedAfterApplying,
                             TFault::Unavailable, TFault::TimedOut, TFault::SlowAfterApplying};
    const TKind kinds[] = {TKind::FollowUp, TKind::PairStopLoss, TKind::SingleStopLoss};
    constexpr int Items = 12;
    int lostTotal = 0;
    int phantomTotal = 0;
    int doubledTotal = 0;
    int untaken = 0;
    for (int i = 0; i < Items; ++i) {
        // Stakes no other item has, so that a doubled bet shows; the slow
        // fault (ten seconds each) is drawn seldom.
        const double stake = 2.0 + 0.05 * i;
        const TKind kind = kinds[random() % 3];
        const TFault fault = faults[random() % (random() % 4 == 0 ? 6 : 5)];
        SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", item " + std::to_string(i) + ": "
                     + KindName(kind) + ", " + BettingFaultName(fault));
        NewMarket();
        Run(kind, fault, stake, 3 + static_cast<int>(random() % 3));
        const auto [lost, phantom] = LostAndPhantom();
        const int orders = Orders("LAY", stake);
        lostTotal += lost;
        phantomTotal += phantom;
        doubledTotal += std::max(orders - 1, 0);
        untaken += Taken(kind) && orders == 1 ? 0 : 1;
    }
    std::printf("repeats soak (seed %u, %d items): lost %d phantom %d doubled %d untaken %d\n", seed, Items,
                lostTotal, phantomTotal, doubledTotal, untaken);
    EXPECT_EQ(lostTotal, 0);
    EXPECT_EQ(phantomTotal, 0);
    EXPECT_EQ(doubledTotal, 0);
    EXPECT_EQ(untaken, 0);
}

// ---- Fill-or-kill ------------------------------------------------------------

// A fill-or-kill bet that no bets read has listed by its kill time is still
// cancelled once a read shows it unmatched.
TEST_F(AutoMarketRepeatsTest, AFillOrKillBetListedOnlyAfterItsTimeIsStillKilled)
{
    TManualClock time;
    TScopedClock scoped(time);
    // Back at 3.0: nobody lays that much, the bet waits.
    const auto request = Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.0, 5), false, true, 5, false, {}, {},
                                                {}, 0, true);
    // (Requests time their waits by the clock, which stands still here.)
    Quiet();
    ASSERT_TRUE(request->ErrorMsg().isEmpty()) << request->ErrorMsg().toStdString();
    ASSERT_TRUE(Market->HasFoKBets());
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 1u);

    // The kill time passes before any read has listed the bet.
    time.Advance(6000);
    Market->CheckFillOrKill();
    EXPECT_TRUE(Market->HasFoKBets());
    Refresh();
    Market->CheckFillOrKill();
    Quiet();
    EXPECT_FALSE(Betting->Order(orders[0].BetId).Executable()) << "the bet stands past its kill time";
    EXPECT_FALSE(Market->HasFoKBets());

    // A bet matched by then, read after its placing, is let go.
    const auto matched = Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 2.0, 4), false, true, 5, false, {}, {},
                                                {}, 0, true);
    Quiet();
    ASSERT_TRUE(Market->HasFoKBets());
    time.Advance(6000);
    Refresh();
    Market->CheckFillOrKill();
    EXPECT_FALSE(Market->HasFoKBets());
}

// ---- Close Trade ----------------------------------------------------------------

// An exchange answer that confirms the cancel of only one of the trade's
// two waiting bets: the closing bet must not go out while the other may
// still be matched.
TEST_F(AutoMarketRepeatsTest, CloseTradeStopsWhenTheCancelConfirmsNotEveryBet)
{
    TMessageListener listener;
    Market->AddListener(&listener);
    // A trade whose first bet waits, and another waiting bet of the pair.
    const auto trade = Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.0, 6), false, false, 0, true, {}, {},
                                              {}, 0, true);
    Quiet();
    ASSERT_TRUE(trade->ErrorMsg().isEmpty()) << trade->ErrorMsg().toStdString();
    const auto other = Market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, 3.1, 3), false, false, 0, false, {}, {},
                                              {}, 0, true);
    Quiet();
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 2u);
    const QString first = QString::fromStdString(orders[0].BetId);
    const QString second = QString::fromStdString(orders[1].BetId);
    const std::string answer = R"({"status":"SUCCESS","marketId":"1.100","instructionReports":[{"status":"SUCCESS",)"
                               R"("instruction":{"betId":")" + orders[0].BetId
        + R"("},"sizeCancelled":6,"cancelledDate":"2026-12-15T12:00:00.000Z"}]})";
    Double().InjectFault(TExchangeDouble::BettingPath("cancelOrders"), TDoubleFault::HttpStatus(200, answer).Once());
    {
        auto pairs = Market->TradingPairs().WriteLocked();
        ASSERT_EQ(pairs->Count(), 1);
        Market->AsyncPerformStopLoss(pairs->Items(0),
                                     JoinRecordLines({EncodeCancelInstruction(first, 11, btBack, 0, 3.0, 6, 0),
                                                      EncodeCancelInstruction(second, 11, btBack, 0, 3.1, 3, 0)}),
                                     nullptr, PlaceLine(11, btLay, bpNone, 2.0, 6));
    }
    Quiet();
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !listener.Messages.isEmpty();
    }));
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).size() == 2u)
        << "the closing bet went out";
    EXPECT_EQ(listener.Messages.last(), QStringLiteral("Close Trade stopped: bet %1 could not be cancelled (no report). "
                                                       "The closing bet was not placed.")
                                            .arg(second));
    Market->RemoveListener(&listener);
}

} // namespace
