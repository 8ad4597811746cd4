/*
 * Creates the settings frame for a rule action or condition from its class name. Two separate hash
 * tables, one for actions and one for conditions, map names to factories; the Register functions
 * fill them and the Create functions look a name up and call its factory with the parent.
 * RegisterRuleEditorFrames enters the built-in frames and has to run before frames are requested,
 * otherwise a request ends in the plain base frame and a logged warning.
 */
#include <ui/automation/frame_registry.h>

#include <ui/automation/action_frames/notify_action_frames.h>
#include <ui/automation/action_frames/set_var_action_frames.h>
#include <ui/automation/action_frames/bet_action_frames.h>
#include <ui/automation/action_frames/cancel_greenup_frames.h>
#include <ui/automation/action_frames/link_note_frames.h>
#include <ui/automation/fr_action_bases.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/fr_condition_bases.h>
#include <ui/automation/condition_frames/account_condition_frames.h>
#include <ui/automation/condition_frames/bet_pl_condition_frames.h>
#include <ui/automation/condition_frames/expression_condition_frames.h>
#include <ui/automation/condition_frames/price_condition_frames.h>
#include <ui/automation/condition_frames/state_score_race_frames.h>
#include <ui/automation/condition_frames/type_text_var_link_frames.h>
#include <ui/automation/condition_frames/volume_condition_frames.h>

#include <QHash>

namespace {

// User-interface thread only, like the frames.
QHash<QString, TRuleActionFrameFactory>& ActionFrames()
{
    // Built on the first call, so a registration made during static initialisation in another
    // source file still finds a constructed table. The reference returned is to the one shared
    // table, which the Register functions change in place.
    static QHash<QString, TRuleActionFrameFactory> frames;
    return frames;
}

QHash<QString, TRuleConditionFrameFactory>& ConditionFrames()
{
    // Kept apart from the action table because the factories return a different base type; the
    // same class name could stand in both without a clash.
    static QHash<QString, TRuleConditionFrameFactory> frames;
    return frames;
}

// Shared lookup for both tables. TFrame is the base frame, named by the caller, and serves as
// return type and as fallback; TFactory is deduced from the table. TFrame must therefore be
// constructible from a parent widget alone.
template <typename TFrame, typename TFactory>
TFrame* CreateFrame(
    const QHash<QString, TFactory>& frames, const QString& className, QWidget* parent)
{
    // One search gives both the answer and the factory, and a const lookup leaves the table
    // untouched when the name is missing.
    const auto found = frames.constFind(className);
    if (found != frames.constEnd())
        return found.value()(parent);
    // The text from qPrintable lives until the end of this statement, which is long enough for the
    // call but not for keeping the pointer.
    qWarning("No settings frame is registered as %s: the empty frame stands for it",
        qPrintable(className));
    // An unknown name still gives the caller a usable frame instead of null. As with other Qt
    // widgets, `parent` owns it; with a null parent the caller does.
    return new TFrame(parent);
}

} // namespace

void RegisterRuleActionFrame(const QString& className, TRuleActionFrameFactory factory)
{
    // Inserting under a name already present replaces its factory, so the last registration wins
    // and repeating one does no harm.
    ActionFrames().insert(className, std::move(factory));
}

void RegisterRuleConditionFrame(const QString& className, TRuleConditionFrameFactory factory)
{
    ConditionFrames().insert(className, std::move(factory));
}

bool IsRuleActionFrameRegistered(const QString& className)
{
    return ActionFrames().contains(className);
}

// Looks at conditions alone: a name registered as an action frame gives false here.
bool IsRuleConditionFrameRegistered(const QString& className)
{
    return ConditionFrames().contains(className);
}

TBaseRuleActionFrame* CreateRuleActionFrame(const QString& className, QWidget* parent)
{
    // The base type is spelled out because it cannot be deduced from the arguments; it also
    // decides which empty frame stands in for an unknown name.
    return CreateFrame<TBaseRuleActionFrame>(ActionFrames(), className, parent);
}

TBaseRuleConditionFrame* CreateRuleConditionFrame(const QString& className, QWidget* parent)
{
    return CreateFrame<TBaseRuleConditionFrame>(ConditionFrames(), className, parent);
}

// A new settings frame needs a line here, in the form that matches its table. An action frame
// entered as a condition would not be found by CreateRuleActionFrame. The order of the lines is
// free, since lookups go by name, and a second call merely replaces the entries.
void RegisterRuleEditorFrames()
{
    // The two base frames are registered like the others, so a request for one by its registered
    // name is an ordinary hit and logs no warning.
    RegisterRuleActionFrame<TBaseRuleActionFrame>();
    RegisterRuleConditionFrame<TBaseRuleConditionFrame>();
    RegisterRuleActionFrame<TMarketActionFrame>();
    RegisterRuleActionFrame<TSelectionActionFrame>();
    RegisterRuleConditionFrame<TMarketConditionFrame>();
    RegisterRuleConditionFrame<TSelectionConditionFrame>();
    // Frames are named as template arguments, so a misspelt or removed class stops the build,
    // whereas a wrong name string shows up at run time as the fallback frame.
    RegisterRuleActionFrame<TBeepActionSettingsFrame>();
    RegisterRuleActionFrame<TPlaySoundActionFrame>();
    RegisterRuleActionFrame<TSendEmailActionFrame>();
    RegisterRuleActionFrame<TMarketSendTelegramMsgActionFrame>();
    RegisterRuleActionFrame<TMarketSetVarActionFrame>();
    RegisterRuleActionFrame<TMarketSetVarSEActionFrame>();
    // Price, volume, bet and P/L conditions.
    RegisterRuleConditionFrame<TFixedOddsConditionFrame>();
    RegisterRuleConditionFrame<TWoMConditionFrame>();
    RegisterRuleConditionFrame<TSelectionRelativeOddsConditionFrame>();
    RegisterRuleConditionFrame<TSelectionHistoricRelativeOddsConditionFrame>();
    RegisterRuleConditionFrame<TBookPrcConditionFrame>();
    RegisterRuleConditionFrame<TMarketVolumeConditionFrame>();
    RegisterRuleConditionFrame<TSelectionVolumeConditionFrame>();
    RegisterRuleConditionFrame<TSelectionVolumePercentageConditionFrame>();
    RegisterRuleConditionFrame<TSelectionRelativeVolumeConditionFrame>();
    RegisterRuleConditionFrame<TSelectionTradedAmountConditionFrame>();
    RegisterRuleConditionFrame<TSelectionTradeCountConditionFrame>();
    RegisterRuleConditionFrame<TStakeDiffConditionFrame>();
    RegisterRuleConditionFrame<TBetCountSelectionConditionFrame>();
    RegisterRuleConditionFrame<TSelectionBetCountAdvConditionFrame>();
    RegisterRuleConditionFrame<TBetCountMarketConditionFrame>();
    RegisterRuleConditionFrame<TMarketBetCountAdvConditionFrame>();
    RegisterRuleConditionFrame<TBetCountPerHourConditionFrame>();
    RegisterRuleConditionFrame<TSelectionBetsInProcessConditionFrame>();
    RegisterRuleConditionFrame<TMarketBetsInProcessConditionFrame>();
    RegisterRuleConditionFrame<TSelectionPLConditionFrame>();
    RegisterRuleConditionFrame<TMarketPLConditionFrame>();
    RegisterRuleConditionFrame<TGreenUpAllConditionFrame>();
    RegisterRuleConditionFrame<TGreenUpSelectionConditionFrame>();
    RegisterRuleConditionFrame<TSelectionGreenUpStatusConditionFrame>();
    // State, score, race, type, text, variable, link, expression and account conditions.
    RegisterRuleConditionFrame<TMarketStateConditionFrame>();
    RegisterRuleConditionFrame<TMarketInplayConditionFrame>();
    RegisterRuleConditionFrame<TUnsuspendedTimeConditionFrame>();
    RegisterRuleConditionFrame<TSelectionCountConditionFrame>();
    RegisterRuleConditionFrame<TWinnerCountConditionFrame>();
    RegisterRuleConditionFrame<TMarketNonRunnerCountConditionFrame>();
    RegisterRuleConditionFrame<TMarketFootballFixedScoreConditionFrame>();
    RegisterRuleConditionFrame<TMarketFootballGoalCountConditionFrame>();
    RegisterRuleConditionFrame<TMarketFootballRelativeScoreConditionFrame>();
    RegisterRuleConditionFrame<TMarketFootballSecondHalfTimeConditionFrame>();
    RegisterRuleConditionFrame<TMarketFootballMatchPeriodConditionFrame>();
    RegisterRuleConditionFrame<TSelectionTennisServingConditionFrame>();
    RegisterRuleConditionFrame<TSelectionTennisPointConditionFrame>();
    RegisterRuleConditionFrame<TSelectionTennisFixedScoreConditionFrame>();
    RegisterRuleConditionFrame<TRaceStatusConditionFrame>();
    RegisterRuleConditionFrame<TRaceDistanceConditionFrame>();
    RegisterRuleConditionFrame<TMarketRaceTimerConditionFrame>();
    RegisterRuleConditionFrame<TMarketTypeConditionFrame>();
    RegisterRuleConditionFrame<TMarketNameTextConditionFrame>();
    RegisterRuleConditionFrame<TSelectionNameTextConditionFrame>();
    RegisterRuleConditionFrame<TCompNameTextConditionFrame>();
    RegisterRuleConditionFrame<TMarketVarDefinedConditionFrame>();
    RegisterRuleConditionFrame<TLinkedRuleConditionFrame>();
    RegisterRuleConditionFrame<TRuleExecCountConditionFrame>();
    RegisterRuleConditionFrame<TMarketExpressionConditionFrame>();
    RegisterRuleConditionFrame<TSelectionFormulaConditionFrame>();
    RegisterRuleConditionFrame<TAccountBalanceConditionFrame>();
    RegisterRuleConditionFrame<TAccountPLConditionFrame>();
    // Action frames again, entered in the same table as those near the top; the conditions in
    // between have no bearing on them.
    RegisterRuleActionFrame<TPlaceBetActionFrame>();
    RegisterRuleActionFrame<TBackLayAllActionFrame>();
    RegisterRuleActionFrame<TPlaceTradeActionFrame>();
    RegisterRuleActionFrame<TPlaceSSLActionFrame>();
    RegisterRuleActionFrame<TPlaceBSPBetActionFrame>();
    RegisterRuleActionFrame<TDutchingActionFrame>();
    RegisterRuleActionFrame<TCancelBetsActionFrame>();
    RegisterRuleActionFrame<TCancelBetsAdvActionFrame>();
    RegisterRuleActionFrame<TSelectionCancelBetsActionFrame>();
    RegisterRuleActionFrame<TSelectionCancelBetsAdvActionFrame>();
    RegisterRuleActionFrame<TMarketChangeBPActionFrame>();
    RegisterRuleActionFrame<TGreenUpSelectionActionFrame>();
    RegisterRuleActionFrame<TGreenUpAllActionFrame>();
    RegisterRuleActionFrame<TLinkedRuleActionFrame>();
    RegisterRuleActionFrame<TResetExecCountActionFrame>();
    RegisterRuleActionFrame<TShowMarketActionFrame>();
    RegisterRuleActionFrame<TDummyActionFrame>();
}
