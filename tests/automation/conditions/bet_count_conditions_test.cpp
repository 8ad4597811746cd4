// Bet counts, trade counts, bets per period and bets in process against an
// automated market whose holders the tests fill, and a fake queue that
// holds a place request.

#include "bet_holders_fixture.h"
#include "condition_fixture.h"

#include <automation/conditions/bet_count_conditions.h>

#include <exchange/data_request_manager.h>

#include <model/bets.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

namespace {

// Each test starts with a fresh market of runners 11 and 12 and fills its holders itself.
// Conditions come from the rig as raw pointers that the tests never delete.
class BetCountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The market must exist first, because the rig is built on it.
        Market = MakeBetsMarket(2);
        Rig = std::make_unique<TConditionRig>(Market);
    }

    // The equality comparison is what lets CountOf find a count: it looks for the first number at
    // which Check holds. With a greater-than comparison, 3 bets would already satisfy 3 > 0 and
    // CountOf would return 0.
    template <typename T>
    T* Add(TBetKinds kinds, TBidTypes sides, bool fullyMatchedOnly = false)
    {
        T* condition = Rig->AddDefault<T>();
        condition->SetBetKinds(kinds);
        condition->SetBetTypes(sides);
        condition->SetCountFullyMatchedOnly(fullyMatchedOnly);
        condition->SetCmpKind(ckEqual);
        return condition;
    }

    // The count a condition sees: the smallest configured count it equals.
    template <typename T>
    static int CountOf(T& condition)
    {
        // With 2 bets, Check fails for 0 and 1 and holds for 2, which is returned. No match from 0
        // to 99 gives -1. The search overwrites the condition's own bet count and leaves the last
        // number tried in it.
        for (int count = 0; count < 100; ++count) {
            condition.SetBetCount(count);
            if (condition.Check())
                return count;
        }
        return -1;
    }
    // Works like CountOf, but trade conditions do not come through Add, so each test has to set
    // ckEqual on them before calling this.
    static int CountOfTrades(TSelectionTradeCountCondition& condition)
    {
        for (int count = 0; count < 100; ++count) {
            condition.SetTradeCount(count);
            if (condition.Check())
                return count;
        }
        return -1;
    }

    // Members are destroyed in reverse order, so the rig goes before this reference to the market
    // is dropped. Keep the two in this order.
    std::shared_ptr<TScriptedAutoMarket> Market;
    std::unique_ptr<TConditionRig> Rig;
};

TEST_F(BetCountTest, AHalfMatchedBetCountsByItsParts)
{
    // A back bet of 10 at 10: 5 unmatched, 5 matched, one reference.
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("1"), 11, btBack, 10, 5);
    // The reference "1" is the same as in the unmatched holder, which makes the two entries parts
    // of one bet.
    AddSingleBet(Market->MatchedBets(), QStringLiteral("1"), 11, btBack, 10, 5);
    struct TCase {
        TBetKinds Kinds;
        bool FullyMatchedOnly;
        int Expected;
    };
    // Counted freely, the parts give 1 + 1 = 2, or 1 for the matched kind alone. With fully
    // matched only, the matched part drops out because reference "1" still has an unmatched part.
    // That leaves 0 for the matched kind and 1, the unmatched part, for both kinds.
    for (const TCase& c : {TCase{{bkUnmatched, bkMatched}, false, 2}, TCase{{bkMatched}, false, 1},
             TCase{{bkMatched}, true, 0}, TCase{{bkUnmatched, bkMatched}, true, 1}}) {
        // The only bet is on runner 11, the first row, so the selection and market conditions must
        // agree in each case.
        auto* selection = Add<TBetCountSelectionCondition>(c.Kinds, {btBack}, c.FullyMatchedOnly);
        auto* market = Add<TBetCountMarketCondition>(c.Kinds, {btBack}, c.FullyMatchedOnly);
        auto* plain = Add<TMarketBetCountCondition>(c.Kinds, {btBack}, c.FullyMatchedOnly);
        EXPECT_EQ(CountOf(*selection), c.Expected);
        EXPECT_EQ(CountOf(*market), c.Expected);
        EXPECT_EQ(CountOf(*plain), c.Expected);
    }
    // Both parts are back bets, so a condition for lay bets finds none.
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkUnmatched, bkMatched}, {btLay})), 0) << "side";
}

TEST_F(BetCountTest, TwoMatchedPartsOfOneBetCountOnce)
{
    // One bet matched at two prices gives two entries with reference "7". They must count once
    // although their odds differ.
    AddSingleBet(Market->MatchedBets(), QStringLiteral("7"), 11, btLay, 3.0, 2);
    AddSingleBet(Market->MatchedBets(), QStringLiteral("7"), 11, btLay, 3.05, 3);
    AddSingleBet(Market->MatchedBets(), QStringLiteral("8"), 12, btLay, 3.0, 3);
    // The selection conditions see only runner 11 and its reference "7". The market condition adds
    // reference "8" on runner 12 and gets 2.
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkMatched}, {btBack, btLay})), 1);
    EXPECT_EQ(CountOf(*Add<TSelectionBetCountCondition>({bkMatched}, {btBack, btLay})), 1);
    EXPECT_EQ(CountOf(*Add<TBetCountMarketCondition>({bkMatched}, {btBack, btLay})), 2);
}

TEST_F(BetCountTest, NoSidesOrNoKindsStopTheRuleEvenWithoutBets)
{
    // The holders stay empty here, so the error has to come from checking the settings and not
    // from going through bets.
    auto* noSides = Add<TBetCountSelectionCondition>({bkMatched}, {});
    try {
        noSides->Check();
        // FAIL returns from the test body, so a missing exception ends the test here and the
        // second half does not run.
        FAIL() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Selection Bet Count: Bet Types are not defined."));
    }
    // Sides are given this time, so only the missing kinds can raise the error. The message opens
    // with the condition's own name, which tells the two apart.
    auto* noKinds = Add<TBetCountMarketCondition>({}, {btBack});
    try {
        noKinds->Check();
        FAIL() << "no error";
    } catch (const ECondException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Market Bet Count: Bet Kinds are not defined."));
    }
}

TEST_F(BetCountTest, StartingPriceBetsCountOnlyAsTheirOwnKind)
{
    // The category decides the kind: the bcMoC and bcLoC bets count as bkUnmatchedBSP and not as
    // bkUnmatched, although all three entries sit in the same unmatched holder.
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("1"), 11, btBack, 0, 5, bcMoC);
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("2"), 11, btLay, 0, 5, bcLoC);
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("3"), 11, btLay, 2.5, 5, bcE);
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkUnmatched}, {btBack, btLay})), 1);
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkUnmatchedBSP}, {btBack, btLay})), 2);
    // Asking for both kinds gives 1 + 2 = 3, so no bet is counted under both.
    EXPECT_EQ(CountOf(*Add<TBetCountMarketCondition>({bkUnmatched, bkUnmatchedBSP}, {btBack, btLay})), 3);
}

TEST_F(BetCountTest, FollowUpsAndStopLossesCountByTheirKind)
{
    AddPendingBet(*Market, 11, btLay, 2.5);
    AddPendingBet(*Market, 12, btLay, 2.5);
    // A tkBackLay trade gets lay stop-loss orders from the fixture, so this adds two to the lay
    // side of bkPendingSL.
    AddTrade(*Market, 11, tkBackLay, 3.0, 2, 2.4);
    AddSingleStopLoss(*Market, 11, btLay, 1.9);
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkPendingOffset}, {btLay})), 1);
    EXPECT_EQ(CountOf(*Add<TBetCountMarketCondition>({bkPendingOffset}, {btLay})), 2);
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkPendingSL}, {btLay})), 2);
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkPendingSSL}, {btLay})), 1);
    // On runner 11 this is 1 follow-up bet, 2 stop-loss orders of the trade and 1 order guarding a
    // single bet, 4 in all. The follow-up bet on runner 12 stays out.
    EXPECT_EQ(CountOf(*Add<TSelectionBetCountCondition>({bkPendingOffset, bkPendingSL, bkPendingSSL}, {btLay})), 4);
    // The trade was opened by a back bet, but its stop-loss orders are lay orders, and their own
    // side is what counts.
    EXPECT_EQ(CountOf(*Add<TBetCountSelectionCondition>({bkPendingSL, bkPendingSSL}, {btBack})), 0);
}

TEST_F(BetCountTest, ARangeFiltersBetsByPriceAndStopLossesByTrigger)
{
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("1"), 11, btBack, 2.0, 5);
    AddSingleBet(Market->UnmatchedBets(), QStringLiteral("2"), 11, btBack, 4.0, 5);
    AddSingleBet(Market->MatchedBets(), QStringLiteral("3"), 12, btBack, 2.5, 5);
    AddSingleBet(Market->MatchedBets(), QStringLiteral("4"), 12, btBack, 5.0, 5);
    // Opening at 10, triggered at 2.4: the trigger counts, not the price.
    AddTrade(*Market, 11, tkLayBack, 10.0, 1, 2.4);
    // The trigger of 8.0 lies outside the range used below, so this order counts only when any
    // odds are accepted.
    AddSingleStopLoss(*Market, 12, btBack, 8.0);
    // A generic lambda, since the two condition types share only the shape of their price setting.
    // It returns the condition so that it can wrap a call to Add.
    const auto range = [](auto* condition) {
        TPriceIdentOptional3* price = condition->BetPrice();
        price->SetPriceKind(pk3OddsRange);
        price->FromPrice()->SetFixedPrice(1.5);
        price->ToPrice()->SetFixedPrice(3.0);
        return condition;
    };
    // Within 1.5 to 3.0 lie the bets at 2.0 and 2.5 and the trigger at 2.4, so the market has 3.
    // Runner 11 has 2 of them, as the bet at 2.5 is on runner 12. Without a range all 4 bets and 2
    // orders count, which makes 6.
    const TBetKinds all{bkUnmatched, bkMatched, bkPendingSL, bkPendingSSL};
    EXPECT_EQ(CountOf(*range(Add<TBetCountMarketCondition>(all, {btBack, btLay}))), 3);
    EXPECT_EQ(CountOf(*range(Add<TBetCountSelectionCondition>(all, {btBack, btLay}))), 2);
    EXPECT_EQ(CountOf(*Add<TBetCountMarketCondition>(all, {btBack, btLay})), 6) << "any odds";

    // Of the back entries on runner 11 at 2.0, 4.0 and trigger 2.4, only the second matches the
    // single price of 4.0.
    auto* single = Add<TBetCountSelectionCondition>(all, {btBack});
    single->BetPrice()->SetPriceKind(pk3SingleOdds);
    single->BetPrice()->SinglePrice()->SetFixedPrice(4.0);
    EXPECT_EQ(CountOf(*single), 1);
}

TEST_F(BetCountTest, DisplayStringsMarkFullyMatchedCounts)
{
    auto* selection = Add<TBetCountSelectionCondition>({bkUnmatched, bkMatched}, {btBack, btLay}, true);
    selection->SetCmpKind(ckGreaterThanOrEqual);
    selection->SetBetCount(2);
    // The fully matched setting turns the M for matched into FM and leaves U as it is. The
    // runner's name is put in from the condition, so the test does not depend on how the rig names
    // runners.
    EXPECT_EQ(selection->GetDisplayStr(), QStringLiteral("Number of Back & Lay Bets (U+FM) ('Runner 11') => 2")
                                              .replace(QStringLiteral("Runner 11"), selection->GetSelectionName()));
    auto* market = Add<TBetCountMarketCondition>({bkMatched, bkPendingSL}, {btLay}, true);
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("Number of Lay Bets (FM+SL) = 0"));
    // A price range adds its own part to the text, and whole numbers in it appear without
    // decimals.
    market->BetPrice()->SetPriceKind(pk3OddsRange);
    market->BetPrice()->FromPrice()->SetFixedPrice(1.5);
    market->BetPrice()->ToPrice()->SetFixedPrice(3);
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("Number of Lay Bets (FM+SL) at [1.5..3] = 0"));
    // Empty sets are shown as n/a, so a condition that is not fully set up can still be displayed,
    // while Check throws for such settings in the test above.
    auto* none = Add<TMarketBetCountCondition>({}, {}, true);
    EXPECT_EQ(none->GetDisplayStr(), QStringLiteral("Number of n/a Bets (n/a) = 0"));

    auto* priced = Add<TBetCountSelectionCondition>({bkUnmatched}, {btBack});
    priced->BetPrice()->SetPriceKind(pk3SingleOdds);
    // The text shows the price this setting resolves to and not its kind: the first runner is
    // offered at a back price of 2.0, hence "@ 2".
    priced->BetPrice()->SinglePrice()->SetPriceKind(pkBackPrice);
    EXPECT_TRUE(priced->GetDisplayStr().startsWith(QStringLiteral("Number of Back Bets (U) @ 2 ('")))
        << priced->GetDisplayStr().toStdString();
    EXPECT_EQ(priced->GetConditionName(), QStringLiteral("Selection Bet Count"));
    EXPECT_EQ(priced->GetConditionSettingsFrameClass(), QStringLiteral("TSelectionBetCountAdvConditionFrame"));
}

TEST_F(BetCountTest, TradesCountByTypeAndOpeningPrice)
{
    AddTrade(*Market, 11, tkBackLay, 3.0);
    AddTrade(*Market, 11, tkLayBack, 3.0);
    // A tkBoth trade has opening bets on both sides at 5.0, so it belongs to the count of either
    // trade type.
    AddTrade(*Market, 11, tkBoth, 5.0);
    AddTrade(*Market, 12, tkBackLay, 3.0);
    auto* backLay = Rig->AddDefault<TSelectionTradeCountCondition>();
    backLay->SetCmpKind(ckEqual);
    auto* layBack = Rig->AddDefault<TSelectionTradeCountCondition>();
    layBack->SetCmpKind(ckEqual);
    layBack->SetTradeType(ttLayBack);
    EXPECT_EQ(CountOfTrades(*backLay), 2) << "tkBoth counts for both";
    EXPECT_EQ(CountOfTrades(*layBack), 2);
    // The price is compared with the opening bet. Only the tkBoth trade opened at 5, so the
    // back-lay count drops from 2 to 1.
    backLay->InitialBetPriceNew()->SetPriceKind(pk3SingleOdds);
    backLay->InitialBetPriceNew()->SinglePrice()->SetFixedPrice(5.0);
    EXPECT_EQ(CountOfTrades(*backLay), 1);
    // The "= 1" at the end is the trade count that the search just above left in the condition, so
    // the two steps must stay in this order.
    EXPECT_EQ(backLay->GetDisplayStr(),
        QStringLiteral("Number of Back-Lay Trades @ 5 ('%1') = 1").arg(backLay->GetSelectionName()));
}

TEST_F(BetCountTest, AnOpeningBetWithoutSingleBetsOpensNoTrade)
{
    // Both ways round on runner 11: the back opening bet was placed, the lay
    // one holds no single bet yet.
    AddTrade(*Market, 11, tkBackLay, 3.0);
    Market->TradingPairs().WriteLocked()->Items(0)->SetTradeKind(tkBoth);
    // This adds an opening lay bet with no single bets in it, so the trade kind alone would
    // suggest a lay-back trade that has not begun.
    Market->TradingPairs().WriteLocked()->Items(0)->LayBets().Add();
    auto* backLay = Rig->AddDefault<TSelectionTradeCountCondition>();
    backLay->SetCmpKind(ckEqual);
    auto* layBack = Rig->AddDefault<TSelectionTradeCountCondition>();
    layBack->SetCmpKind(ckEqual);
    layBack->SetTradeType(ttLayBack);
    EXPECT_EQ(CountOfTrades(*backLay), 1);
    EXPECT_EQ(CountOfTrades(*layBack), 0);

    // A later opening bet with a single bet makes it a trade.
    {
        // The block ends the write access before the condition reads the trades again.
        auto pairs = Market->TradingPairs().WriteLocked();
        // The empty opening bet stays in place and a second one is added, so one opening bet that
        // holds a single bet is enough for the trade to count.
        TSingleBet* single = pairs->Items(0)->LayBets().Add()->SingleBets().Add();
        single->SetContenderId(11);
        single->SetBidType(btLay);
        single->SetOdds(2.8);
        single->SetStake(5);
    }
    EXPECT_EQ(CountOfTrades(*layBack), 1);
}

TEST_F(BetCountTest, OlderOpeningPricesBecomeTheSinglePrice)
{
    // The older property holds the offset as a bare number. Reading it must give a single back
    // price plus 2 ticks in the newer property.
    const QByteArray text = "    object TSelectionTradeCountCondition\r\n"
                            "      SelectionIdent.IdentKind = ikByRow\r\n"
                            "      SelectionIdent.Row = 1\r\n"
                            "      InitialBetPrice.PriceKind = poBackPrice\r\n"
                            "      InitialBetPrice.Offset = 2\r\n"
                            "    end\r\n";
    const std::unique_ptr<TRuleCondition> read = ReadConditionText(text);
    auto* condition = dynamic_cast<TSelectionTradeCountCondition*>(read.get());
    ASSERT_NE(condition, nullptr);
    const TPriceIdentOptional3* price = condition->InitialBetPriceNew();
    EXPECT_EQ(price->PriceKind(), pk3SingleOdds);
    EXPECT_EQ(price->SinglePrice()->PriceKind(), pkBackPrice);
    EXPECT_EQ(price->SinglePrice()->Offset()->Kind(), okTicks);
    EXPECT_EQ(price->SinglePrice()->Offset()->Sign(), osPlus);
    EXPECT_DOUBLE_EQ(price->SinglePrice()->Offset()->Value(), 2);
    // The dot matters: without it the search would also find InitialBetPriceNew, which is written.
    EXPECT_FALSE(ConditionText(*condition).contains("InitialBetPrice.")) << "never written";
    EXPECT_TRUE(ConditionText(*condition).contains("InitialBetPriceNew.PriceKind = pk3SingleOdds"));

    // An older fixed price carries its value over directly, with no offset involved.
    const std::unique_ptr<TRuleCondition> fixed = ReadConditionText(
        "    object TSelectionTradeCountCondition\r\n      InitialBetPrice.PriceKind = poFixedPrice\r\n"
        "      InitialBetPrice.FixedPrice = 2.5\r\n    end\r\n");
    const auto* fixedPrice = dynamic_cast<TSelectionTradeCountCondition*>(fixed.get())->InitialBetPriceNew();
    EXPECT_EQ(fixedPrice->SinglePrice()->PriceKind(), pkFixedPrice);
    EXPECT_DOUBLE_EQ(fixedPrice->SinglePrice()->FixedPrice(), 2.5);
}

TEST(BetsPerPeriodTest, CountsTheTransactionsOfTheCurrentPeriod)
{
    // The clock is held at 14:30:20, so the period limits do not move while the test runs.
    TManualClock clock(EncodeDateTime(2024, 6, 18, 14, 30, 20, 0));
    TScopedClock useClock(clock);
    auto api = std::make_shared<TIdleExchangeAPI>();
    api->SetDataRequestManager(GlobalDataRequestManager());
    TConditionRig rig(MakeBetsMarket(1));
    auto* condition = rig.AddDefault<TBetCountPerHourCondition>();
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Bets Per Hour < 1000"));
    condition->SetCmpKind(ckEqual);
    // Searches like CountOf but gives up at 50, so the totals, including what was there at the
    // start, have to stay below that.
    const auto countOf = [&](TPeriod period) {
        condition->SetPeriod(period);
        for (int count = 0; count < 50; ++count) {
            condition->SetBetCount(count);
            if (condition->Check())
                return count;
        }
        return -1;
    };
    // The request manager is global and may already hold transactions, so the counts are taken
    // first and only the increases are compared.
    const int minute0 = countOf(pMin);
    const int hour0 = countOf(pHour);
    const int day0 = countOf(pDay);
    // Each request carries a number of transactions. Of the 3 at 10:00, 2 at 14:05 and 1 at
    // 14:30:05, the minute gets 1, the hour 2 + 1 = 3 and the day 3 + 2 + 1 = 6.
    api->AddTransReq(QStringLiteral("placeOrders"), 3, EncodeDateTime(2024, 6, 18, 10, 0, 0, 0));
    api->AddTransReq(QStringLiteral("placeOrders"), 2, EncodeDateTime(2024, 6, 18, 14, 5, 0, 0));
    api->AddTransReq(QStringLiteral("placeOrders"), 1, EncodeDateTime(2024, 6, 18, 14, 30, 5, 0));
    EXPECT_EQ(countOf(pMin) - minute0, 1);
    EXPECT_EQ(countOf(pHour) - hour0, 3);
    EXPECT_EQ(countOf(pDay) - day0, 6);
    condition->SetPeriod(pMin);
    // Only the 15 characters of "Bets Per Minute" are compared, because the count shown after them
    // is left over from the search.
    EXPECT_EQ(condition->GetDisplayStr().left(15), QStringLiteral("Bets Per Minute"));
}

TEST_F(BetCountTest, BetsAreInProcessWhileAPlaceRequestIsHeld)
{
    TScopedFakeQueue queue;
    // The hold is set before any bet is placed, so the request cannot complete before the checks
    // that expect it in process.
    queue->SetHold(true);
    auto* selection = Rig->AddDefault<TSelectionBetsInProcessCondition>();
    selection->SetBetsInProcess(true);
    auto* market = Rig->AddDefault<TMarketBetsInProcessCondition>();
    market->SetBetsInProcess(true);
    EXPECT_FALSE(selection->Check());
    EXPECT_FALSE(market->Check());
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, false);
    EXPECT_TRUE(selection->Check());
    EXPECT_TRUE(market->Check());
    // The default setting asks for no bets in process, so Check holds for runner 12 while the
    // request for runner 11 is still held.
    auto* other = Rig->AddDefault<TSelectionBetsInProcessCondition>();
    other->SelectionIdent()->SetRow(2);
    EXPECT_TRUE(other->Check()) << "runner 12 has no request";
    EXPECT_EQ(market->GetDisplayStr(), QStringLiteral("Bets in process"));
    EXPECT_EQ(other->GetDisplayStr(), QStringLiteral("('%1') NO bets in process").arg(other->GetSelectionName()));
    EXPECT_EQ(selection->GetDisplayStr(), QStringLiteral("('%1') bets in process").arg(selection->GetSelectionName()));
    // The hold is lifted before the queue is drained, and events are pumped last so that work
    // posted to this thread by the completion runs before the final check.
    queue->Release();
    queue->Drain();
    PumpEvents(20);
    EXPECT_FALSE(market->Check());
}

} // namespace
