/*
 * Checks how a click on a price cell becomes bet records, stop-loss texts and the arguments for
 * placing them. Most tests take the shared runner, panel and stake options, change a flag or two,
 * run one planning call and decode the resulting record to compare price and size. The later
 * stages get input made by hand instead of the output of the stage before, so a failure points at
 * one stage. No state is kept between tests, as each helper returns a fresh value.
 */
#include <ui/marketview/click_bet_plan.h>

#include <model/bet_records.h>
#include <model/stop_loss_bets.h>

#include <gtest/gtest.h>

namespace {

// Both conversions divide the amount by price minus one. At 3.0 an amount of 0.25 gives 0.125,
// which rounds to 0.12, while 0.75 gives 0.375 and rounds to 0.38, so a tie goes to the even last
// digit. A price of 1.0 would divide by zero and has to yield a stake of 0.
TEST(ClickBetPlanTest, AmountToStakeRoundsHalvesToEven) {
  struct Case { double amount, price, stake; };
  const Case cases[] = {
      {10.0, 3.0, 5.0}, {10.0, 1.5, 20.0}, {0.25, 3.0, 0.12}, {0.75, 3.0, 0.38}, {10.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ProfitToBackStake(c.amount, c.price), c.stake) << c.amount << " @ " << c.price;
    EXPECT_DOUBLE_EQ(LiabilityToLayStake(c.amount, c.price), c.stake) << c.amount << " @ " << c.price;
  }
}

}  // namespace

namespace {

TClickRunner Runner() {
  TClickRunner runner;
  runner.MarketId = 132153978;
  runner.ExchangeId = 1;
  runner.SelectionId = 47972;
  runner.BestBack = 2.0;
  runner.BestLay = 2.02;
  return runner;
}

// The stake buttons pick from this list by position: the third is 10, the fourth 20, the tenth
// 2000. Expected sizes in the tests below rest on this order.
TClickOptions Options() {
  TClickOptions options;
  options.Stakes = {2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000};
  return options;
}

// The two stakes differ so that a size of 10 or 12 in a record tells which side of the panel it
// came from.
TClickTradingParams Panel() {
  TClickTradingParams params;
  params.BackStake = 10;
  params.LayStake = 12;
  return params;
}

// A record that fails to decode marks the test as failed but doesn't stop it, so the caller still
// gets a value and its own checks may fail too.
TPlaceInstruction Decode(const QString& record) {
  TPlaceInstruction value;
  EXPECT_TRUE(DecodePlaceInstruction(record, value)) << record.toStdString();
  return value;
}

TEST(ClickBetPlanTest, APlainBackIsOneRecordOfThePanelStake) {
  const TClickBetPlan plan = PlanClickBet(Runner(), true, 2.0, {}, Panel(), Options());
  EXPECT_EQ(plan.BackRecord, QStringLiteral("47972;2;10;B;0;NONE;E;0"));
  EXPECT_TRUE(plan.LayRecord.isEmpty());
  EXPECT_EQ(plan.Text(), plan.BackRecord);
  // Either the panel's Confirm flag or the last argument is enough to ask; with both off a plain
  // bet goes through unasked.
  EXPECT_FALSE(plan.NeedsConfirm(Panel(), false));
  EXPECT_TRUE(plan.NeedsConfirm(Panel(), true));
  TClickTradingParams confirm = Panel();
  confirm.Confirm = true;
  EXPECT_TRUE(plan.NeedsConfirm(confirm, false));
}

TEST(ClickBetPlanTest, AnEmptyCellProposesTheLowestPriceAndAsksFirst) {
  // A price of 0 stands for the empty cell. The plan falls back to 1.01 and asks for confirmation
  // although neither switch is on.
  const TClickBetPlan plan = PlanClickBet(Runner(), false, 0, {}, Panel(), Options());
  EXPECT_TRUE(plan.NoPrice);
  EXPECT_DOUBLE_EQ(Decode(plan.LayRecord).Price, 1.01);
  EXPECT_TRUE(plan.NeedsConfirm(Panel(), false));
}

TEST(ClickBetPlanTest, StakesComeFromTheStripTheLadderOrThePanel) {
  const TClickOptions options = Options();
  TClickStakeSource strip;
  strip.GridButtonsShown = true;
  strip.GridBackButton = gb3;
  strip.GridLayButton = gb10;
  EXPECT_DOUBLE_EQ(GridStake(true, strip, Panel(), options), 10);
  EXPECT_DOUBLE_EQ(GridStake(false, strip, Panel(), options), 2000);
  // A default source has neither strip nor ladder, so the panel's lay stake of 12 applies.
  EXPECT_DOUBLE_EQ(GridStake(false, {}, Panel(), options), 12);
  EXPECT_DOUBLE_EQ(LadderStake(sb5, 7, options), 50);
  // NET has no place in the stake list; the amount passed in, 7, is used as it is.
  EXPECT_DOUBLE_EQ(LadderStake(sbNET, 7, options), 7);

  // A collapsed ladder ignores its chosen button: sb9 would give 1000, yet the bet takes the
  // panel's 12.
  TClickStakeSource collapsed;
  collapsed.Ladder = true;
  collapsed.LadderCollapsed = true;
  collapsed.LadderButton = sb9;
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), false, 3.0, collapsed, Panel(), options).LayRecord).Size, 12);
}

TEST(ClickBetPlanTest, ProfitAndLiabilityConvertExceptALadderNet) {
  TClickTradingParams params = Panel();
  params.BackStakeIsProfit = true;
  params.LayStakeIsLiability = true;
  // A profit of 10 at 3.0 needs a stake of 10 / 2 = 5, and a liability of 12 at 4.0 a stake of 12
  // / 3 = 4.
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), true, 3.0, {}, params, Options()).BackRecord).Size, 5);
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), false, 4.0, {}, params, Options()).LayRecord).Size, 4);

  TClickStakeSource net;
  net.Ladder = true;
  net.LadderButton = sbNET;
  net.NetAmount = 10;
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), true, 3.0, net, params, Options()).BackRecord).Size, 10);
  // A right-click order converts NET as well.
  EXPECT_DOUBLE_EQ(SingleStopLossStake(true, 3.0, net, params, Options()), 5);
  EXPECT_DOUBLE_EQ(SingleStopLossStake(false, 3.0, net, params, Options()), 5);
  EXPECT_DOUBLE_EQ(SingleStopLossStake(false, 3.0, net, Panel(), Options()), 10);
}

TEST(ClickBetPlanTest, TradingAddsTheClosingBetOffsetByTicks) {
  TClickTradingParams params = Panel();
  params.Trading = true;
  params.Offset = 1;
  struct Case { bool back; double price, closingPrice, closingStake; };
  const Case cases[] = {
      {true, 2.0, 1.99, 12}, {true, 1.01, 1.01, 12}, {false, 1000, 1000, 10}, {false, 2.0, 2.02, 10},
  };
  for (const Case& c : cases) {
    const TClickBetPlan plan = PlanClickBet(Runner(), c.back, c.price, {}, params, Options());
    const TPlaceInstruction closing = Decode(c.back ? plan.LayRecord : plan.BackRecord);
    EXPECT_DOUBLE_EQ(closing.Price, c.closingPrice) << c.price;
    EXPECT_DOUBLE_EQ(closing.Size, c.closingStake) << c.price;
    // The back record comes first in the text whichever side was clicked.
    EXPECT_EQ(plan.Text(), plan.BackRecord + QStringLiteral("\r\n") + plan.LayRecord);
  }
  params.SmartBets = true;
  // The smart stake evens out the result: 10 * 2.0 / 1.99 = 10.05.
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), true, 2.0, {}, params, Options()).LayRecord).Size, 10.05);
  // A profit-sized back closes with the same stake, not the panel's lay stake.
  params.SmartBets = false;
  params.BackStakeIsProfit = true;
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), true, 3.0, {}, params, Options()).LayRecord).Size, 5);
  // A ladder with its buttons open closes with the clicked stake.
  TClickStakeSource ladder;
  ladder.Ladder = true;
  ladder.LadderButton = sb4;
  params.BackStakeIsProfit = false;
  EXPECT_DOUBLE_EQ(Decode(PlanClickBet(Runner(), false, 2.0, ladder, params, Options()).BackRecord).Size, 20);
}

// Each stop sits on the side opposite the bet it guards, counted in ticks from that bet's price.
// The back at 2.0 gets a lay stop triggered 2 ticks up at 2.04 with odds 5 ticks up at 2.10; the
// lay gets a back stop at 1.98 and 1.95. Persistence is taken from a bet record, so the panel's
// bpIP must not show up.
TEST(ClickBetPlanTest, StopLossesGuardBothBetsOfATrade) {
  TClickTradingParams params = Panel();
  params.Trading = true;
  params.StopLoss = true;
  params.Safety = 2;
  params.PlaceStopAt = 5;
  params.Persistence = bpIP;
  const TDateTime now = EncodeDateTime(2026, 12, 15, 16, 0, 0, 0);
  const QString back = EncodePlaceInstruction(47972, btBack, bpSP, 2.0, 10, 0, bcE, 0);
  const QString lay = EncodePlaceInstruction(47972, btLay, bpNone, 2.0, 10, 0, bcE, 0);
  const TClickStopLosses both = PlanStopLosses(Runner(), back, lay, params, now);
  TStopLossTextFields fields;
  ASSERT_TRUE(ParseStopLossText(both.Lay, fields));
  EXPECT_EQ(fields.BetType, btLay);
  EXPECT_DOUBLE_EQ(fields.TriggerAt, 2.04);
  EXPECT_DOUBLE_EQ(fields.Odds, 2.10);
  EXPECT_EQ(fields.BetPersistence, bpSP);  // the back record's
  EXPECT_EQ(fields.MarketId, 132153978);
  EXPECT_EQ(fields.TrailingThreshold, 2);
  ASSERT_TRUE(ParseStopLossText(both.Back, fields));
  EXPECT_EQ(fields.BetType, btBack);
  EXPECT_DOUBLE_EQ(fields.TriggerAt, 1.98);
  EXPECT_DOUBLE_EQ(fields.Odds, 1.95);

  const TClickStopLosses layOnly = PlanStopLosses(Runner(), QString(), lay, params, now);
  ASSERT_TRUE(ParseStopLossText(layOnly.Back, fields));
  EXPECT_EQ(fields.BetPersistence, bpNone);  // the lay record's
  EXPECT_TRUE(layOnly.Lay.isEmpty());
  // Stop prices stay on the ladder.
  const QString top = EncodePlaceInstruction(47972, btBack, bpNone, 1000, 10, 0, bcE, 0);
  ASSERT_TRUE(ParseStopLossText(PlanStopLosses(Runner(), top, QString(), params, now).Lay, fields));
  EXPECT_DOUBLE_EQ(fields.Odds, 1000);

  params.StopLoss = false;
  const TClickStopLosses none = PlanStopLosses(Runner(), back, lay, params, now);
  EXPECT_TRUE(none.Back.isEmpty());
  EXPECT_TRUE(none.Lay.isEmpty());
}

// Without consecutive placing both bets go out at once. With it one goes out, the other waits in
// NewPendingBet, and only the stop for the first is passed on, which is the opposite side's: RB
// travels with LSL. The first two options fix which bet leads regardless of the click, while
// tcPlaceOppositeIfMatched lets the clicked side lead.
TEST(ClickBetPlanTest, ConsecutivePlacingPicksTheFirstBetAndItsStopLoss) {
  TClickTradingParams params = Panel();
  params.Trading = true;
  params.FillOrKill = true;
  params.FillOrKillDelay = 7;
  const QString rb = QStringLiteral("RB"), rl = QStringLiteral("RL");
  const TClickStopLosses sl{QStringLiteral("BSL"), QStringLiteral("LSL")};
  const QString both = rb + QStringLiteral("\r\n") + rl;
  struct Row {
    bool consecutively;
    TTradeConsecutively option;
    bool back;
    QString bets, pending, backSL, laySL;
  };
  const Row rows[] = {
      {false, tcPlaceLayIfBackMatched, false, both, {}, sl.Back, sl.Lay},
      {true, tcPlaceLayIfBackMatched, false, rb, rl, {}, sl.Lay},
      {true, tcPlaceBackIfLayMatched, true, rl, rb, sl.Back, {}},
      {true, tcPlaceOppositeIfMatched, true, rb, rl, {}, sl.Lay},
      {true, tcPlaceOppositeIfMatched, false, rl, rb, sl.Back, {}},
  };
  // Without stop losses the split of the bets has to stay the same and both stop fields stay
  // empty.
  for (const bool stopLoss : {true, false}) {
    for (const Row& row : rows) {
      const TClickStopLosses given = stopLoss ? sl : TClickStopLosses{};
      const TClickPlaceArgs args =
          PlanPlaceArgs(rb, rl, given, row.back, params, true, 3, row.consecutively, row.option);
      SCOPED_TRACE(row.bets.toStdString() + (stopLoss ? " with stop loss" : " without"));
      EXPECT_EQ(args.Bets, row.bets);
      EXPECT_EQ(args.NewPendingBet, row.pending);
      EXPECT_EQ(args.PendingBackStopLoss, stopLoss ? row.backSL : QString());
      EXPECT_EQ(args.PendingLayStopLoss, stopLoss ? row.laySL : QString());
      EXPECT_TRUE(args.PlaceTrade);
      EXPECT_TRUE(args.AllowSmallBets);
      EXPECT_TRUE(args.AllowFoK);
      EXPECT_EQ(args.FoKTime, 7);
      EXPECT_EQ(args.RepeatCountOnSuccess, 3);
    }
  }
  // With Trading off the stop losses, the consecutive option and the repeat count of 3 are all
  // passed in, yet none of them takes effect.
  params.Trading = false;
  const TClickPlaceArgs single = PlanPlaceArgs(rb, QString(), sl, true, params, true, 3, true, tcPlaceLayIfBackMatched);
  EXPECT_EQ(single.Bets, rb);
  EXPECT_FALSE(single.PlaceTrade);
  EXPECT_TRUE(single.PendingBackStopLoss.isEmpty());
  EXPECT_EQ(single.RepeatCountOnSuccess, 0);
}

TEST(ClickBetPlanTest, StartingPriceBetsAndRightClickAcceptance) {
  // A starting price bet carries its 25 as BSPLiability and leaves Size at 0. The last argument
  // selects the category: bcLoC when true, bcMoC when false.
  TPlaceInstruction sp = Decode(PlanSPBet(Runner(), false, 2.02, 25, true));
  EXPECT_EQ(sp.Category, bcLoC);
  EXPECT_EQ(sp.Side, btLay);
  EXPECT_DOUBLE_EQ(sp.Size, 0);
  EXPECT_DOUBLE_EQ(sp.BSPLiability, 25);
  EXPECT_EQ(sp.Persistence, bpNone);
  EXPECT_EQ(Decode(PlanSPBet(Runner(), true, 2.0, 25, false)).Category, bcMoC);
  const TClickPlaceArgs args = PlanSPPlaceArgs(QStringLiteral("R"));
  EXPECT_FALSE(args.AllowSmallBets);
  EXPECT_FALSE(args.AllowFoK);
  EXPECT_FALSE(args.PlaceTrade);

  TClickRunner runner = Runner();
  // A back is accepted at or below the best back price, a lay at the best lay price but not under
  // it.
  EXPECT_TRUE(AcceptSingleStopLoss(true, 2.0, runner));
  EXPECT_TRUE(AcceptSingleStopLoss(true, 1.5, runner));
  EXPECT_FALSE(AcceptSingleStopLoss(true, 2.02, runner));
  EXPECT_TRUE(AcceptSingleStopLoss(false, 2.02, runner));
  EXPECT_FALSE(AcceptSingleStopLoss(false, 2.0, runner));
  // With both best prices at 0, no back price can be low enough, while a lay at 1.5 lies above 0
  // and passes.
  runner.BestBack = 0;
  runner.BestLay = 0;
  EXPECT_FALSE(AcceptSingleStopLoss(true, 1.5, runner));
  EXPECT_TRUE(AcceptSingleStopLoss(false, 1.5, runner));
}

}  // namespace
