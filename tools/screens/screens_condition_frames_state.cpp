/*
 * Registers one screen for each of the conditions on market state, scores, races, names,
 * expressions, linked rules and the account. Most go through Page with an optional setup function
 * that fills in the condition before its page is shown. The account profit page is built by hand,
 * because its frame loads lists through the event loop and has to settle before the page is
 * returned.
 */
#include "screens.h"
#include "screens_condition_scene.h"

#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <ui/automation/condition_frames/account_condition_frames.h>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

using TScene = TConditionScene;

const TScreenRegistrar marketState = Page<TMarketStateCondition>(
    "ConditionFrame-MarketState", [](auto& c, TScene&) { c.SetMarketState(msSuspended); });
const TScreenRegistrar inplay = Page<TMarketInplayCondition>("ConditionFrame-Inplay");
// The unit and the number are separate values: 300 with minutes means five hours.
const TScreenRegistrar unsuspended
    = Page<TUnsuspendedTimeCondition>("ConditionFrame-UnsuspendedTime", [](auto& c, TScene&) {
          c.SetTimeDur(durMinutes);
          c.SetTimeValue(300);
      });
const TScreenRegistrar selectionCount
    = Page<TSelectionCountCondition>("ConditionFrame-SelectionCount");
const TScreenRegistrar winnerCount = Page<TWinnerCountCondition>("ConditionFrame-WinnerCount");
const TScreenRegistrar nonRunners
    = Page<TMarketNonRunnerCountCondition>("ConditionFrame-NonRunnerCount");
// Fixes the home score at 2 and leaves the away score open, so the page shows a definite and an
// open choice side by side.
const TScreenRegistrar fixedScore = Page<TMarketFootballFixedScoreCondition>(
    "ConditionFrame-FootballFixedScore", [](auto& c, TScene&) {
        c.SetHomeScore(FootballTypes::fs2);
        c.SetAwayScore(FootballTypes::fsAny);
    });
const TScreenRegistrar goalCount
    = Page<TMarketFootballGoalCountCondition>("ConditionFrame-FootballGoalCount");
// The sign is held apart from the amount, so an offset of minus one is a minus sign with the value
// 1, not a value of -1.
const TScreenRegistrar relativeScore = Page<TMarketFootballRelativeScoreCondition>(
    "ConditionFrame-FootballRelativeScore", [](auto& c, TScene&) {
        c.ScoreOffset()->SetSign(osMinus);
        c.ScoreOffset()->SetValue(1);
    });
const TScreenRegistrar secondHalf
    = Page<TMarketFootballSecondHalfTimeCondition>("ConditionFrame-FootballSecondHalfTime");
// Periods are bit flags, and joining two with | selects both at once.
const TScreenRegistrar matchPeriod
    = Page<TMarketFootballMatchPeriodCondition>("ConditionFrame-FootballMatchPeriod",
        [](auto& c, TScene&) { c.SetMatchPeriods(FootballTypes::mpFH | FootballTypes::mpHT); });
const TScreenRegistrar serving
    = Page<TSelectionTennisServingCondition>("ConditionFrame-TennisServing");
const TScreenRegistrar point = Page<TSelectionTennisPointCondition>("ConditionFrame-TennisPoint");
// Sets a score of 1 set, 5 games and 40 points for the selection's side; the opponent's side is
// left as constructed.
const TScreenRegistrar tennisScore = Page<TSelectionTennisFixedScoreCondition>(
    "ConditionFrame-TennisFixedScore", [](auto& c, TScene&) {
        c.SetSelectionSets(TennisTypes::ss1);
        c.SetSelectionGames(TennisTypes::gs5);
        c.SetSelectionPoints(TennisTypes::ps40);
    });
const TScreenRegistrar raceStatus = Page<TRaceStatusCondition>(
    "ConditionFrame-RaceStatus", [](auto& c, TScene&) { c.SetRaceStatus(rsGOINGINTRAPS); });
const TScreenRegistrar raceDistance = Page<TRaceDistanceCondition>("ConditionFrame-RaceDistance");
const TScreenRegistrar raceTimer = Page<TMarketRaceTimerCondition>(
    "ConditionFrame-RaceTimer", [](auto& c, TScene&) { c.SetValue(600); });
const TScreenRegistrar marketType = Page<TMarketTypeCondition>(
    "ConditionFrame-MarketType", [](auto& c, TScene&) { c.SetMarketType(QStringLiteral("WIN")); });
// Two lines show the list with more than one entry, and the exclude flag turns the condition into
// one on names that do not match.
const TScreenRegistrar marketName
    = Page<TMarketNameTextCondition>("ConditionFrame-MarketNameText", [](auto& c, TScene&) {
          c.SetLines({QStringLiteral("Hcap"), QStringLiteral("Nov")});
          c.SetExclude(true);
      });
const TScreenRegistrar selectionName
    = Page<TSelectionNameTextCondition>("ConditionFrame-SelectionNameText",
        [](auto& c, TScene&) { c.SetLines({QStringLiteral("Star")}); });
// Letter case counts here, so a name written "premier league" would not match the line.
const TScreenRegistrar compName
    = Page<TCompNameTextCondition>("ConditionFrame-CompNameText", [](auto& c, TScene&) {
          c.SetLines({QStringLiteral("Premier League")});
          c.SetCaseSensitive(true);
      });
const TScreenRegistrar varDefined = Page<TMarketVarDefinedCondition>(
    "ConditionFrame-VarDefined", [](auto& c, TScene&) { c.SetVarName(QStringLiteral("Entered")); });
// The count of 3 refers to runs of another rule, so a rule from the scene is linked first.
const TScreenRegistrar execCount
    = Page<TRuleExecCountCondition>("ConditionFrame-RuleExecCount", [](auto& c, TScene& scene) {
          c.SetLinkedRule(scene.AllRunners);
          c.SetExecCount(3);
      });
// A market has no runner of its own, so BO1 and LO1 are called with an argument here, while the
// selection formula uses them bare.
const TScreenRegistrar marketExpression
    = Page<TMarketExpressionCondition>("ConditionFrame-MarketExpression",
        [](auto& c, TScene&) { c.SetExpression(QStringLiteral("BO1(1) - LO1(1)")); });
// The mean of two values: 3.0 and 3.2 give 3.1. The parentheses matter, as the division would
// otherwise apply to LO1 alone.
const TScreenRegistrar selectionFormula
    = Page<TSelectionFormulaCondition>("ConditionFrame-SelectionFormula",
        [](auto& c, TScene&) { c.SetExpression(QStringLiteral("(BO1 + LO1) / 2")); });
const TScreenRegistrar balance = Page<TAccountBalanceCondition>("ConditionFrame-AccountBalance");
// No exchange answers the pictures: the stored sport stays listed and
// checked, and the market types stay empty.
const TScreenRegistrar accountPL("ConditionFrame-AccountPL", [] {
    // Calls ConditionPage directly instead of Page, because the finished widget is needed for the
    // wait below. The sport is stored as a name and an id joined by an equals sign.
    QWidget* page = ConditionPage<TAccountPLCondition>([](auto& c, TScene&) {
        c.SetSports({QStringLiteral("Horse Racing=7")});
        c.SetMarketTypes({QStringLiteral("WIN")});
        c.SetTimeRange(plrLast4Hours);
    });
    // If the page holds no such frame, the wait is skipped and the page is returned at once.
    if (auto* frame = page->findChild<TAccountPLConditionFrame*>()) {
        QElapsedTimer timer;
        timer.start();
        // Both tests are needed: a frame that has not begun loading is not busy either, so being
        // idle alone does not show that the sports have arrived. After five seconds the page is
        // returned in whatever state it has reached.
        while ((frame->Loading() || !frame->SportsLoaded()) && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return page;
});

} // namespace
