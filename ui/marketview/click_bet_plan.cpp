/*
 * Works out what a click on a price should place, without placing anything itself. PlanClickBet
 * turns the runner, price and stake settings into encoded back and lay records. PlanStopLosses
 * decodes those records to derive the matching stop losses, and PlanPlaceArgs then decides which
 * of these go out at once and which wait. Starting-price bets and single stop losses have shorter
 * paths of their own. The functions take the options as arguments; only FromAppOptions reads the
 * application's settings.
 */
#include <ui/marketview/click_bet_plan.h>

#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/stop_loss_bets.h>

#include <algorithm>
#include <cmath>


namespace {

// Prices moved by an offset are held within these two bounds, so a closing bet or stop loss near
// the end of the range stays inside it.
constexpr double MinPrice = 1.01;
constexpr double MaxPrice = 1000;

// Finds the stake whose win at this price equals the amount, rounded to cents: 10 at 3.5 gives 10
// / 2.5 = 4.00.
double AmountToStake(double amount, double price) {
  // Written as a negated test so that NaN is caught along with prices of 1 and below, where the
  // division has no useful result.
  if (!(price > 1.0)) return 0.0;
  // nearbyint rounds halves to even under the default rounding mode.
  return std::nearbyint(amount * 100.0 / (price - 1.0)) / 100.0;
}

QString PlaceRecord(const TClickRunner& runner, TBidType side, double price, double stake,
                    TBetPersistence persistence) {
  return EncodePlaceInstruction(runner.SelectionId, side, persistence, price, stake, runner.Handicap,
                                bcE, 0);
}

// A NET ladder button's amount is a position already sized: it is taken as it is.
bool ConvertsStake(const TClickStakeSource& source) {
  return !source.Ladder || source.LadderCollapsed || source.LadderButton != sbNET;
}

// The stake of the clicked side before any profit or liability conversion.
double ClickStake(bool back, const TClickStakeSource& source, const TClickTradingParams& params,
                  const TClickOptions& options) {
  // Three sources: the grid, a collapsed ladder, which has no stake button to read and uses the
  // default stakes, and an open ladder with its selected button.
  if (!source.Ladder) return GridStake(back, source, params, options);
  if (source.LadderCollapsed) return back ? params.BackStake : params.LayStake;
  return LadderStake(source.LadderButton, source.NetAmount, options);
}

// An empty record means there is no bet on that side, and it is not handed to the decoder.
bool DecodeOrEmpty(const QString& record, TPlaceInstruction& value) {
  return !record.isEmpty() && DecodePlaceInstruction(record, value);
}

}  // namespace

// Backing wins stake * (price - 1) and laying risks the same sum, so this and LiabilityToLayStake
// share one formula.
double ProfitToBackStake(double profit, double price) { return AmountToStake(profit, price); }

double LiabilityToLayStake(double liability, double price) { return AmountToStake(liability, price); }

// Copies the values once, so a plan works from one consistent set even if the settings change
// later.
TClickOptions TClickOptions::FromAppOptions() {
  const TOptions& o = AppOptions();
  TClickOptions result;
  result.Stakes = {o.Stake1(), o.Stake2(), o.Stake3(), o.Stake4(), o.Stake5(),
                   o.Stake6(), o.Stake7(), o.Stake8(), o.Stake9(), o.Stake10()};
  result.PlaceBetsConsecutively = o.PlaceBetsConsecutively();
  result.ConsecutivelyOption = o.ConsecutivelyOption();
  result.SPOddsLimit = o.SPOddsLimit();
  return result;
}

double TClickOptions::Stake(int index) const {
  // An index outside the stake buttons yields a stake of 0 instead of reading beyond the array.
  if (index < 0 || index >= StakeButtonCount) return 0;
  return Stakes[static_cast<std::size_t>(index)];
}

double GridStake(bool back, const TClickStakeSource& source, const TClickTradingParams& params,
                 const TClickOptions& options) {
  if (!source.GridButtonsShown) return back ? params.BackStake : params.LayStake;
  return options.Stake(back ? source.GridBackButton : source.GridLayButton);
}

double LadderStake(TStakeButton button, double netAmount, const TClickOptions& options) {
  if (button == sbNET) return netAmount;
  return options.Stake(button);
}

// The separator appears only when both records exist, and the back record comes first whichever
// side was clicked.
QString TClickBetPlan::Text() const {
  if (BackRecord.isEmpty()) return LayRecord;
  if (LayRecord.isEmpty()) return BackRecord;
  return BackRecord + QStringLiteral("\r\n") + LayRecord;
}

// A click without a price is always confirmed, because the plan then carries the lowest price
// instead of one the user chose.
bool TClickBetPlan::NeedsConfirm(const TClickTradingParams& params, bool ctrlHeld) const {
  return params.Confirm || ctrlHeld || NoPrice;
}

// The clicked side is planned first, since the closing bet's price and stake are derived from it.
// Without Trading the other record stays empty, which Text and PlanStopLosses take as no bet.
TClickBetPlan PlanClickBet(const TClickRunner& runner, bool isBack, double price,
                           const TClickStakeSource& source, const TClickTradingParams& params,
                           const TClickOptions& options) {
  TClickBetPlan plan;
  if (params.Trading) {
    plan.RepeatOnSuccess = params.RepeatOnSuccess;
    plan.RepeatCount = params.RepeatCount;
  }
  if (price == 0) {
    // Replaced before anything is computed, so stake conversion and the closing price use 1.01 as
    // well, never 0.
    price = MinPrice;
    plan.NoPrice = true;
  }
  plan.Price = price;
  const bool convert = ConvertsStake(source);
  // The closing bet's stake when smart bets do not size it.
  auto closingStake = [&](bool back, double clickedStake, bool converted) {
    // An open ladder closes with the same stake as the clicked bet, and so does a stake sized from
    // a profit or liability. Otherwise the opposite side has a default or grid stake of its own.
    if (source.Ladder && !source.LadderCollapsed) return clickedStake;
    if (converted) return clickedStake;
    if (source.Ladder) return back ? params.BackStake : params.LayStake;
    return GridStake(back, source, params, options);
  };
  if (isBack) {
    double stake = ClickStake(true, source, params, options);
    // Must come before the closing bet is planned: the hedge is worked out from the final stake,
    // not from the wanted profit.
    if (params.BackStakeIsProfit && convert) stake = ProfitToBackStake(stake, price);
    plan.BackRecord = PlaceRecord(runner, btBack, price, stake, params.Persistence);
    if (params.Trading) {
      // A back bet is closed by laying at a lower price, Offset steps down but not under 1.01.
      const double layPrice = std::max(MoveOddsDown(params.Offset, price), MinPrice);
      const double layStake = params.SmartBets
                                  ? CalcHedgeLayStake(stake, price, layPrice)
                                  : closingStake(false, stake, params.BackStakeIsProfit);
      plan.LayRecord = PlaceRecord(runner, btLay, layPrice, layStake, params.Persistence);
    }
  } else {
    // The mirror of the back case: a liability is converted to a stake, and the closing back goes
    // Offset steps up, capped at 1000.
    double stake = ClickStake(false, source, params, options);
    if (params.LayStakeIsLiability && convert) stake = LiabilityToLayStake(stake, price);
    plan.LayRecord = PlaceRecord(runner, btLay, price, stake, params.Persistence);
    if (params.Trading) {
      const double backPrice = std::min(MoveOddsUp(params.Offset, price), MaxPrice);
      const double backStake = params.SmartBets
                                   ? CalcHedgeBackStake(stake, price, backPrice)
                                   : closingStake(true, stake, params.LayStakeIsLiability);
      plan.BackRecord = PlaceRecord(runner, btBack, backPrice, backStake, params.Persistence);
    }
  }
  return plan;
}

// Each stop loss is named after its own side, not the side it protects: Lay closes the back bet
// and Back closes the lay bet. Both stay empty unless Trading and StopLoss are on.
TClickStopLosses PlanStopLosses(const TClickRunner& runner, const QString& backRecord,
                                const QString& layRecord, const TClickTradingParams& params,
                                TDateTime now) {
  TClickStopLosses result;
  if (!params.Trading || !params.StopLoss) return result;
  TPlaceInstruction back, lay;
  const bool hasBack = DecodeOrEmpty(backRecord, back);
  const bool hasLay = DecodeOrEmpty(layRecord, lay);
  TStopLossTextFields fields;
  fields.MarketId = runner.MarketId;
  fields.ExchangeId = runner.ExchangeId;
  fields.SelectionId = runner.SelectionId;
  fields.Handicap = runner.Handicap;
  fields.Trailing = params.TrailingSL;
  fields.TrailingThreshold = params.Safety;
  fields.SmartBets = params.SLSmartBets;
  // Both stop losses share one persistence: that of the back record if it decoded, else of the lay
  // record, else the setting.
  fields.BetPersistence = hasBack ? back.Persistence : hasLay ? lay.Persistence : params.Persistence;
  fields.CreationTime = now;
  // A back bet loses value when the price rises, so its stop is a lay above the bet's price.
  // Safety sets how far the price must move to trigger it, PlaceStopAt the price it is placed at.
  if (hasBack) {
    fields.BetType = btLay;
    fields.TriggerAt = std::min(MoveOddsUp(params.Safety, back.Price), MaxPrice);
    fields.Odds = std::min(MoveOddsUp(params.PlaceStopAt, back.Price), MaxPrice);
    result.Lay = FormatStopLossText(fields);
  }
  // The same fields are reused with side and prices overwritten; here both prices lie below the
  // lay bet's.
  if (hasLay) {
    fields.BetType = btBack;
    fields.TriggerAt = std::max(MoveOddsDown(params.Safety, lay.Price), MinPrice);
    fields.Odds = std::max(MoveOddsDown(params.PlaceStopAt, lay.Price), MinPrice);
    result.Back = FormatStopLossText(fields);
  }
  return result;
}

// Without Trading only the bets are sent. With it, either both bets go out together with both stop
// losses, or one goes first and the other is held as the pending bet.
TClickPlaceArgs PlanPlaceArgs(const QString& backRecord, const QString& layRecord,
                              const TClickStopLosses& stopLosses, bool isBack,
                              const TClickTradingParams& params, bool repeatOnSuccess,
                              int repeatCount, bool placeConsecutively,
                              TTradeConsecutively option) {
  TClickPlaceArgs args;
  args.AllowSmallBets = true;
  args.AllowFoK = params.FillOrKill;
  args.FoKTime = params.FillOrKillDelay;
  TClickBetPlan joined;
  joined.BackRecord = backRecord;
  joined.LayRecord = layRecord;
  if (!params.Trading) {
    args.Bets = joined.Text();
    return args;
  }
  args.PlaceTrade = true;
  args.RepeatCountOnSuccess = repeatOnSuccess ? repeatCount : 0;
  if (!placeConsecutively) {
    args.Bets = joined.Text();
    args.PendingBackStopLoss = stopLosses.Back;
    args.PendingLayStopLoss = stopLosses.Lay;
    return args;
  }
  // Which bet goes first; the other waits until the first is matched.
  const bool backFirst = option == tcPlaceLayIfBackMatched
                         || (option == tcPlaceOppositeIfMatched && isBack);
  // Only the stop loss that closes the first bet goes along, because the second bet is not in the
  // market yet. With tcPlaceOppositeIfMatched the clicked side goes first.
  if (backFirst) {
    args.Bets = backRecord;
    args.NewPendingBet = layRecord;
    args.PendingLayStopLoss = stopLosses.Lay;
  } else {
    args.Bets = layRecord;
    args.NewPendingBet = backRecord;
    args.PendingBackStopLoss = stopLosses.Back;
  }
  return args;
}

QString PlanSPBet(const TClickRunner& runner, bool isBack, double price, double amount,
                  bool spOddsLimit) {
  // The stake is 0 and the amount goes into the last argument, the reverse of PlaceRecord. The
  // odds limit selects bcLoC instead of bcMoC.
  return EncodePlaceInstruction(runner.SelectionId, isBack ? btBack : btLay, bpNone, price, 0,
                                runner.Handicap, spOddsLimit ? bcLoC : bcMoC, amount);
}

TClickPlaceArgs PlanSPPlaceArgs(const QString& record) {
  TClickPlaceArgs args;
  args.Bets = record;
  args.AllowSmallBets = false;
  return args;
}

bool AcceptSingleStopLoss(bool isBack, double price, const TClickRunner& runner) {
  // An equal price is accepted on both sides. With a best back price of 3.0, a back stop at 2.9
  // passes and one at 3.1 does not.
  return isBack ? CompareDouble(price, runner.BestBack) <= 0
                : CompareDouble(price, runner.BestLay) >= 0;
}

double SingleStopLossStake(bool isBack, double price, const TClickStakeSource& source,
                           const TClickTradingParams& params, const TClickOptions& options) {
  // Conversion uses the price passed in for the stop loss, so the same profit or liability gives a
  // different stake at another price.
  const double stake = ClickStake(isBack, source, params, options);
  if (isBack && params.BackStakeIsProfit) return ProfitToBackStake(stake, price);
  if (!isBack && params.LayStakeIsLiability) return LiabilityToLayStake(stake, price);
  return stake;
}
