/*
 * Builds the editors for conditions on market state, counts, football and tennis scores, and
 * races. A constructor lays out a sentence of controls and wires their changes to Changed(), which
 * passes them on through DoChange(). DataToCtrls() casts the condition to the type its frame edits
 * and fills the controls with FInUpdate held, so that loading is not taken for an edit;
 * CtrlsToData() makes the same cast and writes the controls back. Many lists hand their index
 * straight to an enum, so the order of their entries is part of the data format between control
 * and condition.
 */
#include <ui/automation/condition_frames/state_score_race_frames.h>

#include <automation/conditions/football_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/rule_values.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace {

// "Any Score", then the numbers 0 .. last.
QComboBox* NewScoreList(QWidget* parent, const char* name, int last)
{
    // "Any Score" takes index 0, so a score n sits at index n + 1: with last = 20, the score 2 is
    // entry 3 and the highest entry is 21. The frames cast these indexes directly to score enums,
    // so an entry added in front would shift each stored score.
    QComboBox* list = NewEnumList(parent, name, {"Any Score"});
    for (int score = 0; score <= last; ++score)
        list->addItem(QString::number(score));
    // Enough rows for "Any Score" plus 0 to 20, the longest list built here, to open without
    // scrolling.
    list->setMaxVisibleItems(22);
    return list;
}

// Shows a bool on a pair of exclusive radio buttons. It checks the matching button and lets the
// group clear the other, because Qt does not let the checked button of an exclusive group be
// cleared with setChecked(false).
void SetChecked(TRadioButtonEx* yes, TRadioButtonEx* no, bool value)
{
    (value ? yes : no)->setChecked(true);
}

} // namespace

// ---- TMarketStateConditionFrame -----------------------------------------------------

TMarketStateConditionFrame::TMarketStateConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    // The position of an entry is the TMarketState value that CtrlsToData() stores, so the texts
    // must stay in the enum's order.
    cbMarketState = NewEnumList(details, "cbMarketState", {"ACTIVE", "SUSPENDED", "CLOSED"});
    AddSentence(details, {"The Market's State is", cbMarketState});
    AddToBackground(details);
    // Connected last, so that nothing done while building the frame can call Changed().
    OnListChange(cbMarketState, [this] { Changed(); });
}

// Loads the market part through the base class first, then the state. A condition of another type
// leaves the state list as it was.
void TMarketStateConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    // dynamic_cast gives null for a null pointer as well as for another type, so one test covers
    // both.
    auto* condition = dynamic_cast<TMarketStateCondition*>(Condition);
    if (!condition)
        return;
    // Holds FInUpdate until the end of the method. Without it, SetListIndex() would fire the
    // list's change handler and report the load as an edit by the user.
    const TInUpdate update(FInUpdate);
    SetListIndex(cbMarketState, condition->MarketState());
}

// The mirror of DataToCtrls(): the base class stores its part, then the list index becomes the
// state. No guard is needed, since the controls are only read.
void TMarketStateConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TMarketStateCondition*>(Condition))
        condition->SetMarketState(static_cast<TMarketState>(GetListIndex(cbMarketState)));
}

// Sends a change of market down the same path as a change in the details box, so that it too is
// held back while FInUpdate is set.
void TMarketStateConditionFrame::MarketChanged()
{
    Changed();
}

// The one gate between the controls and DoChange(): edits pass, changes made by DataToCtrls() do
// not.
void TMarketStateConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TMarketInplayConditionFrame ----------------------------------------------------

TMarketInplayConditionFrame::TMarketInplayConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    rbInplay = NewRadioButton(details, "rbInplay", "The market is In-play");
    rbNotInplay = NewRadioButton(details, "rbNotInplay", "The market is NOT In-play");
    AddRadioGroup(details, {rbInplay, rbNotInplay});
    AddToBackground(details);
    // One connection is enough for the pair. The buttons exclude each other, so picking either one
    // toggles rbInplay, and wiring both would report each switch twice.
    connect(rbInplay, &QRadioButton::toggled, this, [this] { Changed(); });
}

void TMarketInplayConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketInplayCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // Checking a button emits toggled when its state changes, which is why the guard has to be in
    // place before this line.
    SetChecked(rbInplay, rbNotInplay, condition->Inplay());
}

// Only rbInplay is read; the other button is its opposite, so anything but a checked rbInplay is
// stored as false.
void TMarketInplayConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TMarketInplayCondition*>(Condition))
        condition->SetInplay(rbInplay->isChecked());
}

// Without this override's call, picking another market would not reach DoChange() by way of this
// frame's guard.
void TMarketInplayConditionFrame::MarketChanged()
{
    Changed();
}

void TMarketInplayConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TUnsuspendedTimeConditionFrame -------------------------------------------------

TUnsuspendedTimeConditionFrame::TUnsuspendedTimeConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edTime = new TEditTimeFrame(details);
    edTime->setObjectName(QStringLiteral("edTime"));
    // The limits apply to the number alone, whatever unit is chosen: 300 may stand for 300 minutes
    // or for 300 of another unit in the list.
    edTime->edTime()->SetMin(0);
    edTime->edTime()->SetMax(300);
    // A new frame starts at 5 minutes. This comes before the handlers are connected, so the
    // starting value is not reported as a change.
    edTime->SetTime(durMinutes, 5);
    AddSentence(details, {"The time since the market was unsuspended", "is", cbCmpKind, edTime});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    // The time frame has two controls of its own, the number and the unit. Both are wired here,
    // since a change of either alters the duration.
    OnEditChange(edTime->edTime(), [this] { Changed(); });
    OnListChange(edTime->cbTimeKind(), [this] { Changed(); });
}

void TUnsuspendedTimeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TUnsuspendedTimeCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    // Unit and number are set together, as the number means nothing without its unit. Either
    // control may signal here, and the guard silences both.
    edTime->SetTime(condition->TimeDur(), condition->TimeValue());
}

void TUnsuspendedTimeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TUnsuspendedTimeCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    // Unit and number are stored as they were entered, without converting to a common unit, so
    // that a later load shows the same text: 5 minutes comes back as 5 minutes.
    condition->SetTimeDur(edTime->Duration());
    condition->SetTimeValue(edTime->Value());
}

void TUnsuspendedTimeConditionFrame::Changed()
{
    // Both parts of the time and the comparison list end up here, so a load that alters all three
    // still reports nothing.
    if (!FInUpdate)
        DoChange();
}

// ---- The count frames ---------------------------------------------------------------

TMarketCountConditionFrame::TMarketCountConditionFrame(
    QWidget* parent, const char* caption, const char* editName, int max)
    : TMarketConditionFrame(parent)
{
    // Shared layout of the three count conditions. Subclasses supply the caption, the object name
    // of the edit and the upper limit; the lower limit and the starting value are 0 for all of
    // them. Loading and storing stay in the subclasses, because each works on a different
    // condition type and property.
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    // The edit gets its object name from the subclass, so the three kinds of frame can be told
    // apart by it although they share this member.
    FCount = NewIntEdit(details, editName, 0, max, 0);
    AddSentence(details, {caption, cbCmpKind, FCount});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(FCount, [this] { Changed(); });
}

// Serves all the count frames: the market is part of what they count in, so a new market is a
// change of the condition even when the number stays the same.
void TMarketCountConditionFrame::MarketChanged()
{
    Changed();
}

void TMarketCountConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// Allows up to 1000, ten times the limit of the other two count frames.
TSelectionCountConditionFrame::TSelectionCountConditionFrame(QWidget* parent)
    : TMarketCountConditionFrame(parent, "The Number of Selections is", "edSelCount", 1000)
{
}

void TSelectionCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    // Goes directly to the market frame's version, which handles the market part; the comparison
    // and the number are loaded below.
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionCountCondition*>(Condition);
    if (!condition)
        return;
    // The guard uses the FInUpdate that the shared base's Changed() tests, so the handlers
    // connected in the base constructor are silenced as well.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edCount()->SetValue(condition->SelCount());
}

void TSelectionCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionCountCondition*>(Condition);
    if (!condition)
        return;
    // Reached only for a matching condition, so a foreign one has at most its market part written
    // by the base class.
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetSelCount(edCount()->Value());
}

TWinnerCountConditionFrame::TWinnerCountConditionFrame(QWidget* parent)
    : TMarketCountConditionFrame(parent, "The Number of Places is", "edWinnerCount", 100)
{
}

void TWinnerCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    // Same order as in the other count frames: market part, type test, guard, values. A new count
    // frame should keep it, since the guard must come before the first control is set.
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TWinnerCountCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edCount()->SetValue(condition->WinnerCount());
}

void TWinnerCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TWinnerCountCondition*>(Condition);
    if (!condition)
        return;
    // Comparison and count are stored as a pair; for example "greater than" with 2 describes
    // markets with 3 or more places.
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetWinnerCount(edCount()->Value());
}

TMarketNonRunnerCountConditionFrame::TMarketNonRunnerCountConditionFrame(QWidget* parent)
    : TMarketCountConditionFrame(
        parent, "The market's Number of Non-Runners", "edNonRunnerCount", 100)
{
}

void TMarketNonRunnerCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    // The market part is loaded even if the type test below fails; only the comparison and the
    // number depend on the type.
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketNonRunnerCountCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edCount()->SetValue(condition->NonRunnerCount());
}

void TMarketNonRunnerCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketNonRunnerCountCondition*>(Condition);
    if (!condition)
        return;
    // GetCmpKind() reverses the SetCmpKind() of the load, so the comparison survives a load
    // followed by a store.
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetNonRunnerCount(edCount()->Value());
}

// ---- The football frames ------------------------------------------------------------

TMarketFootballFixedScoreConditionFrame::TMarketFootballFixedScoreConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    // Both lists run from "Any Score" to 20. The two sides are independent, so one can be fixed
    // while the other is left open.
    cbHTScore = NewScoreList(details, "cbHTScore", 20);
    cbATScore = NewScoreList(details, "cbATScore", 20);
    AddSentence(details, {"The event's score", "is", cbHTScore, "-", cbATScore});
    AddToBackground(details);
    OnListChange(cbHTScore, [this] { Changed(); });
    OnListChange(cbATScore, [this] { Changed(); });
}

void TMarketFootballFixedScoreConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballFixedScoreCondition*>(Condition);
    // Here the type is tested first, and the base class is called only for a condition of another
    // type. A matching condition is handled by the lines below alone.
    if (!condition) {
        TBaseRuleConditionFrame::DataToCtrls(Condition);
        return;
    }
    const TInUpdate update(FInUpdate);
    // The stored score is the list index, not the number of goals: "2 - Any Score" is held as 3
    // and 0.
    SetListIndex(cbHTScore, condition->HomeScore());
    SetListIndex(cbATScore, condition->AwayScore());
}

void TMarketFootballFixedScoreConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballFixedScoreCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::CtrlsToData(Condition);
        return;
    }
    // The index goes back unchanged, with 0 for "Any Score" and goals + 1 otherwise, which is the
    // numbering DataToCtrls() expects.
    condition->SetHomeScore(static_cast<TFootballScore>(GetListIndex(cbHTScore)));
    condition->SetAwayScore(static_cast<TFootballScore>(GetListIndex(cbATScore)));
}

void TMarketFootballFixedScoreConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketFootballGoalCountConditionFrame::TMarketFootballGoalCountConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    // Uses the enum value as a list index, so it relies on the comparison list being in the enum's
    // order. Together with the starting count of 0, a new condition reads "greater than 0", that
    // is, at least one goal.
    cbCmpKind->setCurrentIndex(ckGreaterThan);
    edGoalCount = NewIntEdit(details, "edGoalCount", 0, 100, 0);
    AddSentence(details, {"The event's total number of goals", "is", cbCmpKind, edGoalCount});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edGoalCount, [this] { Changed(); });
}

void TMarketFootballGoalCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballGoalCountCondition*>(Condition);
    // As in the fixed score frame, the base class only gets conditions that this frame cannot
    // edit.
    if (!condition) {
        TBaseRuleConditionFrame::DataToCtrls(Condition);
        return;
    }
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edGoalCount->SetValue(condition->GoalCount());
}

void TMarketFootballGoalCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballGoalCountCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::CtrlsToData(Condition);
        return;
    }
    // Stores the comparison and the total. The total is the goals of both teams together, so 2 - 1
    // counts as 3.
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetGoalCount(edGoalCount->Value());
}

void TMarketFootballGoalCountConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketFootballRelativeScoreConditionFrame::TMarketFootballRelativeScoreConditionFrame(
    QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    ScoreOffsetFrame1 = new TScoreOffsetFrame(details);
    ScoreOffsetFrame1->setObjectName(QStringLiteral("ScoreOffsetFrame1"));
    // The comparison is split over two rows, home team and operator above, away team and offset
    // below, to be read as one sentence.
    AddSentence(details, {"The Home Team's Score", "is", cbCmpKind});
    AddSentence(details, {"The Away Team's Score", ScoreOffsetFrame1});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    // The sign and the size of the offset are separate controls inside the sub-frame, so both are
    // wired to this frame's Changed().
    OnListChange(ScoreOffsetFrame1->cbSign(), [this] { Changed(); });
    OnEditChange(ScoreOffsetFrame1->edValue(), [this] { Changed(); });
}

void TMarketFootballRelativeScoreConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballRelativeScoreCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::DataToCtrls(Condition);
        return;
    }
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    // The sub-frame fills itself from the condition's offset object. Its controls signal while it
    // does so, and this frame's guard keeps that from becoming an edit.
    ScoreOffsetFrame1->DataToCtrls(*condition->ScoreOffset());
}

void TMarketFootballRelativeScoreConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballRelativeScoreCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::CtrlsToData(Condition);
        return;
    }
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    // The offset is written into the object the condition already holds; it is not replaced, so
    // references to it stay valid.
    ScoreOffsetFrame1->CtrlsToData(*condition->ScoreOffset());
}

void TMarketFootballRelativeScoreConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketFootballSecondHalfTimeConditionFrame::TMarketFootballSecondHalfTimeConditionFrame(
    QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    // With the starting value of 0 minutes this reads "greater than 0". It is set before the
    // handler is connected and so goes unreported.
    cbCmpKind->setCurrentIndex(ckGreaterThan);
    // The limit of 60 leaves room for added time beyond the 45 minutes of a half.
    edMinutes = NewIntEdit(details, "edMinutes", 0, 60, 0);
    AddSentence(details,
        {"The time since the start of the 2nd half", "is", cbCmpKind, edMinutes, "minute(s)"});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edMinutes, [this] { Changed(); });
}

void TMarketFootballSecondHalfTimeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballSecondHalfTimeCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::DataToCtrls(Condition);
        return;
    }
    // Covers both setters below: with the guard on only one of them, the other would still call
    // DoChange() halfway through a load.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edMinutes->SetValue(condition->Time());
}

void TMarketFootballSecondHalfTimeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    auto* condition = dynamic_cast<TMarketFootballSecondHalfTimeCondition*>(Condition);
    if (!condition) {
        TBaseRuleConditionFrame::CtrlsToData(Condition);
        return;
    }
    // The time is stored as whole minutes counted from the start of the second half, not from
    // kick-off: 10 means about the 55th minute of play.
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetTime(edMinutes->Value());
}

void TMarketFootballSecondHalfTimeConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketFootballMatchPeriodConditionFrame::TMarketFootballMatchPeriodConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    BoxLayout(details)->addWidget(
        new QLabel(TranslateText("The football match is in the following period(s):"), details));
    chkFirstHalf = NewCheckBox(details, "chkFirstHalf", "First Half");
    chkHalfTime = NewCheckBox(details, "chkHalfTime", "Half Time");
    chkSecondHalf = NewCheckBox(details, "chkSecondHalf", "Second Half");
    // Unlike the radio pairs, these boxes do not exclude each other, so each one needs its own
    // connection.
    for (QCheckBox* box : {chkFirstHalf, chkHalfTime, chkSecondHalf}) {
        BoxLayout(details)->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
    }
    AddToBackground(details);
}

void TMarketFootballMatchPeriodConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketFootballMatchPeriodCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    const TMatchPeriods periods = condition->MatchPeriods();
    // Each box mirrors one flag, so any combination can be shown, including none and all three.
    chkFirstHalf->setChecked(periods.testFlag(FootballTypes::mpFH));
    chkHalfTime->setChecked(periods.testFlag(FootballTypes::mpHT));
    chkSecondHalf->setChecked(periods.testFlag(FootballTypes::mpSH));
}

void TMarketFootballMatchPeriodConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketFootballMatchPeriodCondition*>(Condition);
    if (!condition)
        return;
    // Starts from an empty set and rebuilds it from the boxes, so nothing of the condition's
    // former set is carried over. First Half and Half Time checked gives mpFH and mpHT; no box
    // checked stores an empty set.
    TMatchPeriods periods;
    periods.setFlag(FootballTypes::mpFH, chkFirstHalf->isChecked());
    periods.setFlag(FootballTypes::mpHT, chkHalfTime->isChecked());
    periods.setFlag(FootballTypes::mpSH, chkSecondHalf->isChecked());
    condition->SetMatchPeriods(periods);
}

void TMarketFootballMatchPeriodConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- The tennis frames --------------------------------------------------------------

TSelectionTennisServingConditionFrame::TSelectionTennisServingConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    rbServing = NewRadioButton(details, "rbServing", "The selection is serving");
    rbNotServing = NewRadioButton(details, "rbNotServing", "The selection is NOT serving");
    AddRadioGroup(details, {rbServing, rbNotServing});
    AddToBackground(details);
    // Watching rbServing alone catches both directions, as picking rbNotServing unchecks it.
    connect(rbServing, &QRadioButton::toggled, this, [this] { Changed(); });
}

void TSelectionTennisServingConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionTennisServingCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // Loads the flag after the base class has loaded the selection, so the guard covers only the
    // radio buttons.
    SetChecked(rbServing, rbNotServing, condition->PlayerIsServing());
}

void TSelectionTennisServingConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TSelectionTennisServingCondition*>(Condition))
        condition->SetPlayerIsServing(rbServing->isChecked());
}

void TSelectionTennisServingConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TSelectionTennisPointConditionFrame::TSelectionTennisPointConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    rbWin = NewRadioButton(details, "rbWin", "The selection WINS the point");
    rbLoss = NewRadioButton(details, "rbLoss", "The selection LOSES the point");
    AddRadioGroup(details, {rbWin, rbLoss});
    AddToBackground(details);
    // One handler for the pair, as in the serving frame; a second one on rbLoss would call
    // DoChange() twice per click.
    connect(rbWin, &QRadioButton::toggled, this, [this] { Changed(); });
}

void TSelectionTennisPointConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionTennisPointCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetChecked(rbWin, rbLoss, condition->SelectionWinsPoint());
}

void TSelectionTennisPointConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    // "Loses" is stored as false, there being no third state for a point.
    if (auto* condition = dynamic_cast<TSelectionTennisPointCondition*>(Condition))
        condition->SetSelectionWinsPoint(rbWin->isChecked());
}

void TSelectionTennisPointConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TSelectionTennisFixedScoreConditionFrame::TSelectionTennisFixedScoreConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    // Describes one side of the score. Sets, Games and Points are the addresses of the frame's own
    // members, so that the loop below can create the lists and store them in the right fields.
    struct TSide {
        const char* Box;
        const char* Title;
        QComboBox** Sets;
        QComboBox** Games;
        QComboBox** Points;
        const char* Names[3];
    };
    // Names follows the order sets, games, points, which the loop picks by position. Both rows
    // must keep that order, or a list gets the object name of another.
    const TSide sides[] = {
        {"gbSelection", "The selection's score is", &cbSelSets, &cbSelGames, &cbSelPoints,
            {"cbSelSets", "cbSelGames", "cbSelPoints"}},
        {"gbOpponent", "The opponent's score is", &cbOppSets, &cbOppGames, &cbOppPoints,
            {"cbOppSets", "cbOppGames", "cbOppPoints"}},
    };
    // Builds the same box for the selection and the opponent. Sets go up to 2 and games up to 20.
    // The points are a list of texts, where the index counts places and not points: "Any Score" is
    // 0, "0" is 1, "15" is 2 and "Av" is 5.
    for (const TSide& side : sides) {
        QGroupBox* box = NewGroupBox(BackgroundPanel(), side.Box, TranslateText(side.Title));
        *side.Sets = NewScoreList(box, side.Names[0], 2);
        *side.Games = NewScoreList(box, side.Names[1], 20);
        *side.Points = NewEnumList(box, side.Names[2], {"Any Score", "0", "15", "30", "40", "Av"});
        AddSentence(
            box, {"Sets Won", *side.Sets, "Games Won", *side.Games, "Points Won", *side.Points});
        AddToBackground(box);
        // Runs after the three lists of this side exist. The handler captures only this, not the
        // loop's side, so it stays valid after the constructor returns.
        for (QComboBox* list : {*side.Sets, *side.Games, *side.Points})
            OnListChange(list, [this] { Changed(); });
    }
}

void TSelectionTennisFixedScoreConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionTennisFixedScoreCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // All six values are list indexes with 0 for "Any Score": a selection that leads by one set is
    // 2 in the sets list, and "30" is 3 in the points list.
    SetListIndex(cbSelSets, condition->SelectionSets());
    SetListIndex(cbSelGames, condition->SelectionGames());
    SetListIndex(cbSelPoints, condition->SelectionPoints());
    SetListIndex(cbOppSets, condition->OpponentSets());
    SetListIndex(cbOppGames, condition->OpponentGames());
    SetListIndex(cbOppPoints, condition->OpponentPoints());
}

void TSelectionTennisFixedScoreConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionTennisFixedScoreCondition*>(Condition);
    if (!condition)
        return;
    using namespace TennisTypes;
    // The casts take the indexes as they are, so the lists built in the constructor and the three
    // enums must change together.
    condition->SetSelectionSets(static_cast<TSetScore>(GetListIndex(cbSelSets)));
    condition->SetSelectionGames(static_cast<TGameScore>(GetListIndex(cbSelGames)));
    condition->SetSelectionPoints(static_cast<TPointScore>(GetListIndex(cbSelPoints)));
    condition->SetOpponentSets(static_cast<TSetScore>(GetListIndex(cbOppSets)));
    condition->SetOpponentGames(static_cast<TGameScore>(GetListIndex(cbOppGames)));
    condition->SetOpponentPoints(static_cast<TPointScore>(GetListIndex(cbOppPoints)));
}

void TSelectionTennisFixedScoreConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- The race frames ----------------------------------------------------------------

TRaceStatusConditionFrame::TRaceStatusConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    // The position of each text is the TRaceStatus value that gets stored. A status inserted in
    // the middle would give the later ones a new meaning, so the list and the enum have to be kept
    // in step.
    cbRaceStatus = NewEnumList(details, "cbRaceStatus",
        {"DORMANT", "DELAYED", "PARADING", "GOINGDOWN", "GOINGBEHIND", "APPROACHING",
            "GOINGINTRAPS", "HARERUNNING", "ATTHEPOST", "OFF", "FINISHED", "FINALRESULT",
            "FALSESTART", "PHOTOGRAPH", "RESULT", "WEIGHEDIN", "RACEVOID", "NORACE",
            "MEETINGABANDONED", "RERUN", "ABANDONED"});
    // The list has 21 entries; 15 are shown at once and the rest are reached by scrolling.
    cbRaceStatus->setMaxVisibleItems(15);
    AddSentence(details, {"The Race's Status is", cbRaceStatus});
    AddToBackground(details);
    OnListChange(cbRaceStatus, [this] { Changed(); });
}

void TRaceStatusConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TRaceStatusCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // The enum value is used as the index without an offset, unlike the timer kinds further down.
    SetListIndex(cbRaceStatus, condition->RaceStatus());
}

void TRaceStatusConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    // Writes the status only to a condition of the matching type; for another one, just the base
    // class part has run.
    if (auto* condition = dynamic_cast<TRaceStatusCondition*>(Condition))
        condition->SetRaceStatus(
            static_cast<ConditionTypes::TRaceStatus>(GetListIndex(cbRaceStatus)));
}

void TRaceStatusConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TRaceDistanceConditionFrame::TRaceDistanceConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edDistance = new TRaceDistanceFrame(details);
    edDistance->setObjectName(QStringLiteral("edDistance"));
    AddSentence(details, {"The market's race distance", "is", cbCmpKind, edDistance});
    AddToBackground(details);
    // Only the comparison is wired here. The distance editor reports through its OnChange, which
    // DataToCtrls() sets, so edits of the distance are passed on once a matching condition has
    // been loaded.
    OnListChange(cbCmpKind, [this] { Changed(); });
}

void TRaceDistanceConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TRaceDistanceCondition*>(Condition);
    if (!condition)
        return;
    // Set again on each load, which does no harm as it replaces the same handler. The lambda
    // captures this, so the frame must outlive any call the distance editor makes.
    edDistance->OnChange = [this](TRaceDistanceFrame*) { Changed(); };
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edDistance->DataToCtrls(condition->Distance());
}

void TRaceDistanceConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TRaceDistanceCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    // The editor writes into the distance object owned by the condition. The static_cast is
    // unchecked and relies on DistanceObject() returning a TRaceDistance.
    edDistance->CtrlsToData(*static_cast<TRaceDistance*>(condition->DistanceObject()));
}

void TRaceDistanceConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TMarketRaceTimerConditionFrame::TMarketRaceTimerConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbRaceTimerKind = NewEnumList(
        details, "cbRaceTimerKind", {"Elapsed Time", "Remaining Time", "Elapsed %", "Remaining %"});
    // A new frame starts on "Remaining Time". The limits of 0 to 1000 and the "sec(s)" label below
    // already suit that kind, so KindChanged() need not run here.
    cbRaceTimerKind->setCurrentIndex(1);
    cbCmpKind = NewCmpKindList(details);
    edValue = NewIntEdit(details, "edValue", 0, 1000, 0);
    lbPostfix = new QLabel(TranslateText("sec(s)"), details);
    lbPostfix->setObjectName(QStringLiteral("lbPostfix"));
    // Room for the longer unit, so switching kinds does not move the row.
    lbPostfix->setMinimumWidth(lbPostfix->sizeHint().width());
    AddSentence(details, {"The race's", cbRaceTimerKind, "is", cbCmpKind, edValue, lbPostfix});
    AddToBackground(details);
    // The kind list goes through KindChanged() rather than straight to Changed(), because limits
    // and unit have to follow the kind before the change is reported.
    OnListChange(cbRaceTimerKind, [this] { KindChanged(); });
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edValue, [this] { Changed(); });
}

// Loads kind, comparison and value in that order, since the kind decides which values the edit
// accepts.
void TMarketRaceTimerConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketRaceTimerCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        // The list starts at the enum value 1, hence the - 1: kind 3 selects index 2, "Elapsed %".
        // Kind 0 has no entry and would give -1, which would clear the selection, so it is raised
        // to 0 and shows as "Elapsed Time".
        cbRaceTimerKind->setCurrentIndex(std::max(0, int(condition->RaceTimerKind()) - 1));
        SetCmpKind(cbCmpKind, condition->CmpKind());
        // The kind's limits first, so a stored value up to their maximum
        // shows unchanged.
        KindChanged();
        edValue->SetValue(condition->Value());
    }
    // Runs after the inner block has released the guard, so its Changed() reaches DoChange(). Each
    // load of a matching condition therefore ends with one notification, which the other frames
    // here do not send.
    KindChanged();
}

void TMarketRaceTimerConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketRaceTimerCondition*>(Condition);
    if (!condition)
        return;
    // Undoes the - 1 of the load: index 2 is stored as kind 3. A condition loaded with kind 0 is
    // shown at index 0 and so is stored as kind 1.
    condition->SetRaceTimerKind(
        static_cast<RaceTimerTypes::TRaceTimerKind>(cbRaceTimerKind->currentIndex() + 1));
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetValue(edValue->Value());
}

// Fits the value's limits and unit to the selected kind, then reports the change. Called by the
// list on a user's choice and by DataToCtrls() both inside and outside its guard.
void TMarketRaceTimerConditionFrame::KindChanged()
{
    const int kind = cbRaceTimerKind->currentIndex();
    // Indexes 0 and 1 are the two times in seconds, 2 and 3 the two percentages. With no selection
    // the index is -1 and neither branch applies, so limits and label stay as they are.
    if (kind == 0 || kind == 1) {
        edValue->SetMin(0);
        edValue->SetMax(1000);
        lbPostfix->setText(TranslateText("sec(s)"));
    } else if (kind == 2 || kind == 3) {
        edValue->SetMin(0);
        edValue->SetMax(100);
        lbPostfix->setText(TranslateText("%"));
    }
    // Comes last, so whoever is notified reads a value edit that already has the limits of the new
    // kind.
    Changed();
}

void TMarketRaceTimerConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
