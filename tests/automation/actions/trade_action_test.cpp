// The trade action: a first bet, its follow-up bet and its stop loss, in one
// request marked as a trade.

#include "actions_fixture.h"

#include <automation/actions/trade_action.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/component_stream.h>
#include <model/stop_loss_bets.h>

#include <gtest/gtest.h>

namespace {

// Sets just the trade type, the first bet's fixed price and its stake, leaving all other settings
// at the class defaults. Expected values such as 2.98 and 3.1 therefore also pin the default
// offsets, and changing a default breaks these tests. The unique_ptr lets a test adjust the action
// before RuleOf moves it into a rule.
std::unique_ptr<TPlaceTradeAction> Trade(double price, double stake, TTradeType type = ttBackLay)
{
    auto action = std::make_unique<TPlaceTradeAction>();
    action->SetTradeType(type);
    action->InitialBetPrice()->SetFixedPrice(price);
    action->StakeIdent()->SetValue(stake);
    return action;
}

// Each test configures an action, wraps it in a rule on Market, executes it and decodes the queued
// request. Tests of errors and descriptions call RuleOf directly, since Run expects exactly one
// new request.
class TradeActionTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The first price of 3.0 sits where the ladder step changes: 0.02 below it, 0.05 above.
        // One tick down gives 2.98 but one tick up gives 3.05, so an offset taken in the wrong
        // direction cannot pass by symmetry. Tests expecting selection 11 leave the selection
        // setting at its default.
        Market = MakeActionMarket({{11, 3.0, 3.05, 3.0, QStringLiteral("Home")}, {12, 2.0, 2.02, 2.0}});
    }

    TActionRule RuleOf(std::unique_ptr<TPlaceTradeAction> action)
    {
        return MakeActionRule(std::move(action), Market);
    }

    // Runs the action and hands back its request.
    std::shared_ptr<IPlaceBetsReq> Run(std::unique_ptr<TPlaceTradeAction> action)
    {
        // The setup is held in a local because the rule owns the action and must outlive Exec.
        const auto setup = RuleOf(std::move(action));
        // The queue keeps earlier requests, so the count taken before Exec is also the index of
        // the new one. A second Run in the same test starts at 1 and still fetches its own
        // request.
        const int before = Queue->Count();
        setup.Rule->Action()->Exec(nullptr);
        EXPECT_EQ(Queue->Count(), before + 1);
        return PlaceRequest(before);
    }

    std::shared_ptr<TActionTestMarket> Market;
};

TEST_F(TradeActionTest, BackFirstWithTheDefaultOffsets)
{
    auto action = Trade(3.0, 10);
    action->SetStopLoss(true);
    action->SetBetPersistence(bpIP);
    action->SetFoK(true);
    action->SetFoKTime(6);
    const auto request = Run(std::move(action));
    ASSERT_NE(request, nullptr);

    const TPlaceInstruction first = DecodePlace(request->OrigBetsToPlace());
    EXPECT_EQ(first.SelectionId, 11);
    EXPECT_EQ(first.Side, btBack);
    EXPECT_DOUBLE_EQ(first.Price, 3.0);
    EXPECT_DOUBLE_EQ(first.Size, 10);
    EXPECT_EQ(first.Persistence, bpIP);
    // The follow-up bet takes the opposite side at the same stake, one tick below the first price:
    // 3.0 becomes 2.98. It shares the first bet's persistence.
    const TPlaceInstruction second = DecodePlace(request->NewPendingBet());
    EXPECT_EQ(second.Side, btLay);
    EXPECT_DOUBLE_EQ(second.Price, 2.98);
    EXPECT_DOUBLE_EQ(second.Size, 10);
    EXPECT_EQ(second.Persistence, bpIP);
    EXPECT_TRUE(request->PlaceTrade());
    EXPECT_TRUE(request->AllowSmallBets());
    EXPECT_TRUE(request->AllowFoK());
    EXPECT_EQ(request->FoKTime(), 6);
    EXPECT_FALSE(request->ShowErrors());

    // The stop loss travels as text in the field for its own side. A back-first trade is closed by
    // a lay, so the back field must stay empty.
    EXPECT_TRUE(request->PendingBackStopLoss().isEmpty());
    TStopLossTextFields stopLoss;
    ASSERT_TRUE(ParseStopLossText(request->PendingLayStopLoss(), stopLoss));
    EXPECT_EQ(stopLoss.BetType, btLay);
    // Both stop loss prices move against the first back bet. The trigger is two ticks up, 3.0 to
    // 3.05 to 3.1, and the bet price is 3.25, five ticks from 3.0 and so three beyond the trigger.
    EXPECT_DOUBLE_EQ(stopLoss.TriggerAt, 3.1);
    EXPECT_DOUBLE_EQ(stopLoss.Odds, 3.25);
    EXPECT_EQ(stopLoss.TrailingThreshold, 2) << "the trailing distance: ticks from the first price, positive";
    EXPECT_EQ(stopLoss.MarketId, Market->MarketId());
    EXPECT_EQ(stopLoss.ExchangeId, 1);
    EXPECT_EQ(stopLoss.SelectionId, 11);
    EXPECT_EQ(stopLoss.BetPersistence, bpIP);
    EXPECT_FALSE(stopLoss.Trailing);
    EXPECT_TRUE(stopLoss.BetRef.isEmpty());
}

// With a lay first, every offset changes direction. The follow-up back goes one tick up to 3.05,
// while the trigger goes two ticks down to 2.96 and the stop loss price five ticks down to 2.9.
TEST_F(TradeActionTest, LayFirstIsMirrored)
{
    auto action = Trade(3.0, 10, ttLayBack);
    action->SetStopLoss(true);
    action->SetSLTrailing(true);
    const auto request = Run(std::move(action));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(DecodePlace(request->OrigBetsToPlace()).Side, btLay);
    const TPlaceInstruction second = DecodePlace(request->NewPendingBet());
    EXPECT_EQ(second.Side, btBack);
    EXPECT_DOUBLE_EQ(second.Price, 3.05);
    EXPECT_TRUE(request->PendingLayStopLoss().isEmpty());
    TStopLossTextFields stopLoss;
    ASSERT_TRUE(ParseStopLossText(request->PendingBackStopLoss(), stopLoss));
    EXPECT_EQ(stopLoss.BetType, btBack);
    EXPECT_DOUBLE_EQ(stopLoss.TriggerAt, 2.96);
    EXPECT_DOUBLE_EQ(stopLoss.Odds, 2.9);
    EXPECT_TRUE(stopLoss.Trailing);
    // The distance stays positive although the trigger now lies below the first price.
    EXPECT_EQ(stopLoss.TrailingThreshold, 2);
}

TEST_F(TradeActionTest, OffsetsStopAtTheLadderBounds)
{
    struct TCase {
        double Price;
        TTradeType Type;
        double Follow;
        double Trigger;
    };
    // With ten-tick offsets, each row pushes one price past an end of the ladder and leaves the
    // other inside. From 990, ten steps of 10 up would be 1090, so the follow-up is held at 1000,
    // while ten down gives 890. From 1.05, ten steps of 0.01 down would pass 1.01, so the trigger
    // stops there.
    const TCase cases[] = {{1.02, ttBackLay, 1.01, 1.12}, {990, ttLayBack, 1000, 890}, {1.05, ttLayBack, 1.15, 1.01}};
    for (const TCase& item : cases) {
        auto action = Trade(item.Price, 10, item.Type);
        action->OffsetBetPrice()->SetValue(10);
        action->TriggerAtOffset()->SetValue(10);
        action->SetStopLoss(true);
        const auto request = Run(std::move(action));
        ASSERT_NE(request, nullptr);
        EXPECT_DOUBLE_EQ(DecodePlace(request->NewPendingBet()).Price, item.Follow) << item.Price;
        TStopLossTextFields stopLoss;
        // The trade type decides which of the two fields is filled and the other is empty, so
        // joining them yields the one stop loss text for either type.
        ASSERT_TRUE(ParseStopLossText(request->PendingBackStopLoss() + request->PendingLayStopLoss(), stopLoss));
        EXPECT_DOUBLE_EQ(stopLoss.TriggerAt, item.Trigger) << item.Price;
        EXPECT_GE(stopLoss.Odds, 1.01);
        EXPECT_LE(stopLoss.Odds, 1000);
    }
}

TEST_F(TradeActionTest, SmartStakesBalanceTheFirstBet)
{
    auto action = Trade(3.0, 10);
    action->OffsetBetPrice()->SetKind(okOdds);
    // An offset in odds is subtracted directly instead of counted in ticks: 3.0 - 0.5 = 2.5. The
    // balancing lay stake is then 10 * 3.0 / 2.5 = 12, which pays the same whichever way the
    // selection finishes.
    action->OffsetBetPrice()->SetValue(0.5);
    action->SetOffsetBetSmartBets(true);
    action->SetStopLoss(true);
    action->SetSLSmartBets(true);
    const auto request = Run(std::move(action));
    ASSERT_NE(request, nullptr);
    const TPlaceInstruction second = DecodePlace(request->NewPendingBet());
    EXPECT_DOUBLE_EQ(second.Price, 2.5);
    EXPECT_DOUBLE_EQ(second.Size, 12);
    TStopLossTextFields stopLoss;
    ASSERT_TRUE(ParseStopLossText(request->PendingLayStopLoss(), stopLoss));
    EXPECT_TRUE(stopLoss.SmartBets);

    // The stop loss's own stake balances at its trigger.
    TPlaceTradeAction trade;
    trade.SetSLSmartBets(true);
    // StopLossOf works from the first bet alone, so a bare action without rule or market is enough
    // here. The expected stake uses the trigger 3.1, not the stop loss price 3.25.
    const TTradeStopLoss computed = trade.StopLossOf({btBack, 3.0, 10});
    EXPECT_DOUBLE_EQ(computed.Stake, CalcHedgeLayStake(10, 3.0, 3.1));
}

TEST_F(TradeActionTest, RepeatsOnlyWhenAskedFor)
{
    auto off = Trade(3.0, 10);
    off->SetRepeatCount(5);
    // A stored count of 5 has no effect while the repeat flag is off; the request then carries 0.
    EXPECT_EQ(Run(std::move(off))->RepeatCountOnSuccess(), 0);
    auto on = Trade(3.0, 10);
    on->SetRepeatOnSuccess(true);
    on->SetRepeatCount(5);
    EXPECT_EQ(Run(std::move(on))->RepeatCountOnSuccess(), 5);
}

TEST_F(TradeActionTest, AFailingPartSendsNothing)
{
    // Each case spoils one setting of an otherwise valid trade, so the expected message can come
    // from that part alone.
    struct TCase {
        const char* Name;
        std::function<void(TPlaceTradeAction&)> Set;
        QString Message;
    };
    const TCase cases[] = {
        {"no first price", [](TPlaceTradeAction& a) { a.InitialBetPrice()->SetFixedPrice(1); },
            QStringLiteral("Place a Trade: Unable to get initial bet.")},
        {"first stake 0", [](TPlaceTradeAction& a) { a.StakeIdent()->SetValue(0); },
            QStringLiteral("Place a Trade: The first bet's stake is not above 0.")},
        {"no balance",
            [](TPlaceTradeAction& a) {
                a.StakeIdent()->SetStakeType(stPercOfBalance);
                a.StakeIdent()->SetValue(5);
            },
            QString::fromLatin1(SBalanceNotAvailable)},
        {"no selection", [](TPlaceTradeAction& a) { a.SelectionIdent()->SetRow(5); },
            QStringLiteral("Place a Trade: Unable to find selection.")},
    };
    for (const TCase& item : cases) {
        auto action = Trade(3.0, 10);
        action->SetStopLoss(true);
        item.Set(*action);
        const auto setup = RuleOf(std::move(action));
        // The queue is shared by all the cases, so a count of 0 after each one also proves that no
        // earlier case left a partial request behind.
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), item.Message) << item.Name;
        EXPECT_EQ(Queue->Count(), 0) << item.Name;
    }
    // This comes after the loop because the market is shared: once closed, it would affect the
    // other cases too.
    Market->SetHeader(QStringLiteral("CLOSED"), 0, false);
    const auto closed = RuleOf(Trade(3.0, 10));
    EXPECT_EQ(ErrorMessageOf([&] { closed.Rule->Action()->Exec(nullptr); }), QString::fromLatin1(SMarketClosed));
    EXPECT_EQ(Queue->Count(), 0);
}

TEST_F(TradeActionTest, OlderTickSettingsBecomeOffsets)
{
    TPlaceTradeAction trade;
    ReadObjectText("object TPlaceTradeAction\r\n  OffsetBetTicks = -3\r\n  TriggerAt = 4\r\n  PlaceAt = 7\r\n"
                   "  Stake = 8.000000000000000000\r\n  StakeIsLiability = True\r\nend\r\n",
        trade);
    EXPECT_EQ(trade.OffsetBetPrice()->Kind(), okTicks);
    // The sign of the old tick count is dropped, -3 becoming 3, because the trade type now
    // supplies the direction.
    EXPECT_DOUBLE_EQ(trade.OffsetBetPrice()->Value(), 3);
    EXPECT_DOUBLE_EQ(trade.TriggerAtOffset()->Value(), 4);
    EXPECT_DOUBLE_EQ(trade.PlaceAtOffset()->Value(), 7);
    EXPECT_EQ(trade.StakeIdent()->StakeType(), stFixedAmount);
    EXPECT_DOUBLE_EQ(trade.StakeIdent()->Value(), 8);
    EXPECT_TRUE(trade.StakeIdent()->StakeIsLiability());
    const QByteArray text = ObjectToText(trade);
    // The trailing " =" keeps TriggerAt from matching TriggerAtOffset, and the leading line break
    // and indent tie Stake to a top-level property rather than to the end of a longer name.
    for (const char* older : {"OffsetBetTicks", "TriggerAt =", "PlaceAt =", "\r\n  Stake =", "\r\n  StakeIsLiability ="})
        EXPECT_FALSE(text.contains(older)) << older;
}

TEST_F(TradeActionTest, Descriptions)
{
    auto action = Trade(3.0, 10);
    const auto setup = RuleOf(std::move(action));
    // The reference points into the rule held by setup, so later setter calls change the same
    // action that is described.
    auto& trade = ActionOf<TPlaceTradeAction>(setup);
    EXPECT_EQ(trade.GetActionDescr(), QStringLiteral("Trade('Home')\r\nType: Back-Lay\r\n"
                                                     "1st Bet: B \u00a310 @ 3\r\n2nd Bet: L \u00a310 @ 2.98\r\nBP: None"));
    trade.SetTradeType(ttLayBack);
    trade.SetStopLoss(true);
    trade.SetRepeatOnSuccess(true);
    trade.SetRepeatCount(3);
    trade.SetFoK(true);
    trade.SetFoKTime(9);
    trade.SetBetPersistence(bpSP);
    // The trigger comparison follows the side: a stop loss that backs fires when the price falls,
    // hence "<= 2.96". The optional lines appear once their settings are switched on.
    EXPECT_EQ(trade.GetActionDescr(),
        QStringLiteral("Trade('Home')\r\nType: Lay-Back\r\n1st Bet: L \u00a310 @ 3\r\n2nd Bet: B \u00a310 @ 3.05\r\n"
                       "SL: B \u00a310 @ 2.9 if LTP <= 2.96\r\nTrailing SL: No\r\nRepeat on Success: 3 time(s)\r\n"
                       "BP: Take SP\r\nCancel after: 9 sec(s)"));

    // A failing stake shows as none; a price that cannot be had as n/a.
    trade.StakeIdent()->SetStakeType(stPercOfBalance);
    // No balance is available, so a percentage stake cannot be worked out, but the price is still
    // shown. Without a first price the later bets have nothing to offset from, and all three
    // become n/a.
    EXPECT_TRUE(trade.GetActionDescr().contains(QStringLiteral("1st Bet: L n/a @ 3\r\n")));
    trade.InitialBetPrice()->SetFixedPrice(1);
    EXPECT_TRUE(trade.GetActionDescr().contains(QStringLiteral("1st Bet: n/a\r\n2nd Bet: n/a\r\nSL: n/a\r\n")));

    // Another market not known yet: no bets, at once.
    trade.MarketIdent()->SetIdentKind(mikOther);
    trade.MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    EXPECT_TRUE(trade.GetActionDescr().startsWith(
        QStringLiteral("Trade('Home')\r\nMarket: OVER_UNDER_25\r\nType: Lay-Back\r\nRepeat on Success")))
        << trade.GetActionDescr().toStdString();
    // The manual clock shows that describing the action did not wait for the other market to turn
    // up.
    EXPECT_EQ(Time.Manual().SleptMs(), 0);
}

} // namespace
