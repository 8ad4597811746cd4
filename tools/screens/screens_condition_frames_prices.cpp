/*
 * Registers one screen for each of the automation conditions on odds, volume, bets, profit and
 * trading position. Each registration names a condition type and a screen, and some add a setup
 * function that receives the condition and the shared scene. The setup picks the values that bring
 * up a particular state of the page, such as a price range or a second runner. Registrations
 * without one leave the condition as it was constructed.
 */
#include "screens.h"
#include "screens_condition_scene.h"

#include <automation/actions/action_registry.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/condition_registry.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <automation/rule_registry.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/frame_registry.h>

#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Shared by the volume and bet count pages, whose price is optional and can be a range or a single
// value. The kind selects the range, and the two ends fix it at 2 to 5.
void FillRange(TPriceIdentOptional3& odds)
{
    odds.SetPriceKind(pk3OddsRange);
    odds.FromPrice()->SetFixedPrice(2);
    odds.ToPrice()->SetFixedPrice(5);
}

const TScreenRegistrar fixedOdds = Page<TFixedOddsCondition>("ConditionFrame-FixedOdds");
const TScreenRegistrar wom = Page<TWoMCondition>("ConditionFrame-WoM");
// The condition compares two runners. Only the second is picked here, from the scene's own
// runners, together with an offset of 2.
const TScreenRegistrar relativeOdds = Page<TSelectionRelativeOddsCondition>(
    "ConditionFrame-RelativeOdds", [](auto& c, TConditionScene& scene) {
        PickRunner(*c.SelectionIdent2(), scene.Runner(1));
        c.OddsOffset()->SetValue(2);
    });
// Sets just the B side of the comparison: its runner, and a moment made of three parts, where
// "before now", minutes and 5 together mean five minutes ago.
const TScreenRegistrar historicOdds = Page<TSelectionHistoricRelativeOddsCondition>(
    "ConditionFrame-HistoricRelativeOdds", [](auto& c, TConditionScene& scene) {
        PickRunner(*c.SelectionIdentB(), scene.Runner(1));
        c.PriceTimeB()->SetTimeKind(tk2BeforeNow);
        c.PriceTimeB()->SetDuration(durMinutes);
        c.PriceTimeB()->SetValue(5);
    });
// With the scope set to a rule, the market comes from another rule, so one has to be linked as
// well; the scene supplies it.
const TScreenRegistrar bookPrc
    = Page<TBookPrcCondition>("ConditionFrame-BookPrc", [](auto& c, TConditionScene& scene) {
          c.SetMarketScope(msRule);
          c.SetLinkedRuleDsgnTime(scene.AllRunners);
      });
const TScreenRegistrar marketVolume = Page<TMarketVolumeCondition>("ConditionFrame-MarketVolume");
const TScreenRegistrar selectionVolume = Page<TSelectionVolumeCondition>(
    "ConditionFrame-SelectionVolume", [](auto& c, TConditionScene&) { FillRange(*c.VolumePrice()); });
const TScreenRegistrar volumePrc
    = Page<TSelectionVolumePercentageCondition>("ConditionFrame-VolumePercentage");
// Takes a different runner from the odds pages, index 2 in place of 1.
const TScreenRegistrar relativeVolume = Page<TSelectionRelativeVolumeCondition>(
    "ConditionFrame-RelativeVolume", [](auto& c, TConditionScene& scene) {
        PickRunner(*c.SelectionIdent2(), scene.Runner(2));
    });
const TScreenRegistrar tradedAmount
    = Page<TSelectionTradedAmountCondition>("ConditionFrame-TradedAmount");
// The single-price counterpart of FillRange: the kind selects one price, and the value then goes
// into SinglePrice and not into the ends of a range.
const TScreenRegistrar tradeCount = Page<TSelectionTradeCountCondition>(
    "ConditionFrame-TradeCount", [](auto& c, TConditionScene&) {
        c.InitialBetPriceNew()->SetPriceKind(pk3SingleOdds);
        c.InitialBetPriceNew()->SinglePrice()->SetFixedPrice(3.5);
    });
const TScreenRegistrar stakeDiff = Page<TStakeDiffCondition>("ConditionFrame-StakeDiff");
const TScreenRegistrar selectionBets = Page<TBetCountSelectionCondition>(
    "ConditionFrame-SelectionBetCount", [](auto& c, TConditionScene&) { FillRange(*c.BetPrice()); });
const TScreenRegistrar marketBets = Page<TBetCountMarketCondition>("ConditionFrame-MarketBetCount");
const TScreenRegistrar betsPerHour = Page<TBetCountPerHourCondition>("ConditionFrame-BetsPerHour");
const TScreenRegistrar selectionInProcess
    = Page<TSelectionBetsInProcessCondition>("ConditionFrame-SelectionBetsInProcess");
const TScreenRegistrar marketInProcess
    = Page<TMarketBetsInProcessCondition>("ConditionFrame-MarketBetsInProcess");
// The outcome belongs to the each-way type, so both are set together; here the place part is
// chosen.
const TScreenRegistrar selectionPL = Page<TSelectionPLCondition>(
    "ConditionFrame-SelectionPL", [](auto& c, TConditionScene&) {
        c.SetMarketType(mtEachWay);
        c.SetEWOutcome(eoPlace);
    });
const TScreenRegistrar marketPL = Page<TMarketPLCondition>("ConditionFrame-MarketPL");
const TScreenRegistrar greenUpAll = Page<TGreenUpAllCondition>("ConditionFrame-GreenUpAll");
// The custom price of 2.5 goes with the custom kind chosen just before it. The profit target is
// likewise a pair, where the type says how the value of 20 is to be read.
const TScreenRegistrar greenUpSelection = Page<TGreenUpSelectionCondition>(
    "ConditionFrame-GreenUpSelection", [](auto& c, TConditionScene&) {
        c.SetGreenUpPriceNew(gpnCustom);
        c.CustomPrice()->SetFixedPrice(2.5);
        c.SetFuturePLType(ttPrcBackProfit);
        c.SetFuturePL(20);
    });
// Narrows the condition to the equalized status alone, replacing whatever statuses it starts with.
const TScreenRegistrar greenUpStatus = Page<TSelectionGreenUpStatusCondition>(
    "ConditionFrame-TradingPosition", [](auto& c, TConditionScene&) {
        c.SetGreenUpStatuses(TradingPositionTypes::gsEqualized);
    });

} // namespace
