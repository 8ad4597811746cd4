/*
 * Lets the user pick the rule that an action points at, and shows a fixed note for the actions
 * that need explaining. On load TLinkedRuleActionFrame gives the link frame both the action's own
 * rule and the linked one; on save it passes the choice to SetLinkedRule. The note frames add no
 * loading or saving of their own and rely on what they inherit.
 */
#include <ui/automation/action_frames/link_note_frames.h>

#include <automation/actions/action_family.h>
#include <ui/automation/action_frames/action_groups.h>
#include <ui/automation/sub_frames/stake_frames.h>

#include <QLabel>

TLinkedRuleActionFrame::TLinkedRuleActionFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
    , RuleLinkFrame1(new TRuleLinkFrame(BackgroundPanel()))
{
    RuleLinkFrame1->setObjectName(QStringLiteral("RuleLinkFrame1"));
    AddToBackground(RuleLinkFrame1);
}

void TLinkedRuleActionFrame::DataToCtrls(TRuleAction* Action)
{
    TBaseRuleActionFrame::DataToCtrls(Action);
    if (auto* action = dynamic_cast<TLinkedRuleAction*>(Action))
        RuleLinkFrame1->DataToCtrls(action->Rule(), action->LinkedRule());
}

void TLinkedRuleActionFrame::CtrlsToData(TRuleAction* Action)
{
    TBaseRuleActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TLinkedRuleAction*>(Action))
        action->SetLinkedRule(RuleLinkFrame1->CtrlsToData());
}

// The base constructor has already placed the rule chooser, so the note is added at the top to
// stand above it.
TResetExecCountActionFrame::TResetExecCountActionFrame(QWidget* parent)
    : TLinkedRuleActionFrame(parent)
    , lbNote(AddNoteAtTop(this, "lbNote", "Reset the Rule's Number of Executions."))
{
}

TShowMarketActionFrame::TShowMarketActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
    , lbNote(AddNoteAtTop(this, "lbNote",
          "Show the market in the main window or bring to front the market's separate window if "
          "available."))
{
}

TDummyActionFrame::TDummyActionFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
    , lbNote(AddNoteAtTop(this, "lbNote", "This action does nothing."))
{
}
