/*
 * Builds the catalogue of condition classes that rules can hold, by handing each class to the
 * rules' registry as a template argument. The calls run straight from top to bottom, with no
 * branch, loop or state kept here, so the text order of the body is the registration order. As the
 * registered class is fixed at compile time, its declaration has to come from a header above; a
 * new condition therefore needs its header among the includes as well as a row in the body.
 */
#include <automation/conditions/condition_registry.h>

#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <automation/rule_registry.h>

// Takes no lock and returns no result, and leaves the handling of a class that is already
// registered to the registry. An exception from one row would end the list there, so the classes
// below it would not be registered.
void RegisterRuleConditions()
{
    // The registry keeps registration order, which is the order the editors
    // list the conditions in: each class goes in at its row of the list.
    RegisterRuleConditionClass<TStakeDiffCondition>(); // 1
    // The trailing numbers are plain comments: position alone counts. A row put between two others
    // moves each later class down by one, and the numbers below it then have to be rewritten by
    // hand.
    RegisterRuleConditionClass<TBookPrcCondition>(); // 2
    RegisterRuleConditionClass<TFixedOddsCondition>(); // 3
    RegisterRuleConditionClass<TWoMCondition>(); // 4
    RegisterRuleConditionClass<TGreenUpAllCondition>(); // 5
    RegisterRuleConditionClass<TGreenUpSelectionCondition>(); // 6
    RegisterRuleConditionClass<TBetCountSelectionCondition>(); // 7
    RegisterRuleConditionClass<TBetCountMarketCondition>(); // 8
    RegisterRuleConditionClass<TSelectionCountCondition>(); // 9
    RegisterRuleConditionClass<TMarketStateCondition>(); // 10
    RegisterRuleConditionClass<TMarketInplayCondition>(); // 11
    RegisterRuleConditionClass<TUnsuspendedTimeCondition>(); // 12
    RegisterRuleConditionClass<TWinnerCountCondition>(); // 13
    RegisterRuleConditionClass<TSelectionTradeCountCondition>(); // 14
    RegisterRuleConditionClass<TMarketVolumeCondition>(); // 15
    RegisterRuleConditionClass<TSelectionVolumeCondition>(); // 16
    RegisterRuleConditionClass<TSelectionRelativeOddsCondition>(); // 17
    RegisterRuleConditionClass<TSelectionHistoricRelativeOddsCondition>(); // 18
    RegisterRuleConditionClass<TRaceStatusCondition>(); // 19
    RegisterRuleConditionClass<TSelectionTradedAmountCondition>(); // 20
    RegisterRuleConditionClass<TBetCountPerHourCondition>(); // 21
    RegisterRuleConditionClass<TSelectionPLCondition>(); // 22
    RegisterRuleConditionClass<TSelectionBetsInProcessCondition>(); // 23
    RegisterRuleConditionClass<TMarketBetsInProcessCondition>(); // 24
    RegisterRuleConditionClass<TSelectionTennisServingCondition>(); // 25
    RegisterRuleConditionClass<TSelectionTennisPointCondition>(); // 26
    RegisterRuleConditionClass<TSelectionTennisFixedScoreCondition>(); // 27
    RegisterRuleConditionClass<TSelectionVolumePercentageCondition>(); // 28
    RegisterRuleConditionClass<TRaceDistanceCondition>(); // 29
    RegisterRuleConditionClass<TMarketNonRunnerCountCondition>(); // 30
    RegisterRuleConditionClass<TSelectionRelativeVolumeCondition>(); // 31
    RegisterRuleConditionClass<TMarketPLCondition>(); // 32
    RegisterRuleConditionClass<TAccountPLCondition>(); // 33
    RegisterRuleConditionClass<TRuleExecCountCondition>(); // 34
    RegisterRuleConditionClass<TAccountBalanceCondition>(); // 35
    RegisterRuleConditionClass<TMarketFootballFixedScoreCondition>(); // 36
    RegisterRuleConditionClass<TMarketFootballGoalCountCondition>(); // 37
    RegisterRuleConditionClass<TMarketFootballRelativeScoreCondition>(); // 38
    RegisterRuleConditionClass<TMarketFootballSecondHalfTimeCondition>(); // 39
    RegisterRuleConditionClass<TSelectionGreenUpStatusCondition>(); // 40
    // Rows do not follow the grouping by source: the classes of expression_conditions.cpp stand
    // here, at 46 and at 49, so sorting the list by source would change what the editors show.
    RegisterRuleConditionClass<TSelectionFormulaCondition>(); // 41
    RegisterRuleConditionClass<TMarketRaceTimerCondition>(); // 42
    RegisterRuleConditionClass<TMarketTypeCondition>(); // 43
    RegisterRuleConditionClass<TMarketFootballMatchPeriodCondition>(); // 44
    RegisterRuleConditionClass<TMarketNameTextCondition>(); // 45
    RegisterRuleConditionClass<TMarketExpressionCondition>(); // 46
    RegisterRuleConditionClass<TSelectionNameTextCondition>(); // 47
    RegisterRuleConditionClass<TCompNameTextCondition>(); // 48
    // A class added after this row leaves the positions of the 49 before it as they are.
    RegisterRuleConditionClass<TMarketVarDefinedCondition>(); // 49
}
