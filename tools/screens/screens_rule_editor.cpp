/*
 * Builds windows for the rule editor's time settings, its duration fields and one of its warnings.
 * RuleTimes prepares a start and a stop time and passes each to TimeGroup, which puts a time frame
 * under a check box that enables it. The same values serve both registered variants; only the
 * kinds, and whether the stop is switched on, differ.
 */
#include "screens.h"

#include <automation/rule_time.h>
#include <model/date_time.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/automation/fr_rule_time.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/message_box.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// A rule time frame under a check box, as the rule editor's general page
// shows its start and stop.
QWidget* TimeGroup(QWidget* parent, const char* caption, const TRuleTime& time, bool on)
{
    auto* group = new QWidget(parent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* check = new TCheckBoxEx(QString::fromLatin1(caption), group);
    check->setChecked(on);
    // The click handler is attached only after the box has its initial state, so the frame must be
    // enabled or disabled here by hand to agree with it.
    auto* frame = new TRuleTimeFrame(group);
    frame->SetRuleTime(time);
    frame->setEnabled(on);
    // The frame is captured as a plain pointer, which works because check box and frame share the
    // same parent and are destroyed with it.
    check->OnClick = [frame](TCheckBoxEx* sender) { frame->setEnabled(sender->isChecked()); };
    layout->addWidget(check);
    layout->addWidget(frame);
    return group;
}

QWidget* RuleTimes(TTimeKind startKind, TTimeKind stopKind, bool stopOn)
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Rule times"));
    auto* layout = new QVBoxLayout(window);
    // Values are stored for several kinds at once and the kind decides which apply: the fixed
    // start is 5 March 2026 at 14:30, the daily one 09:00.
    TRuleTime start(0.0);
    start.SetKind(startKind);
    start.SetFixedTime(EncodeDateTime(2026, 3, 5, 14, 30, 0, 0));
    start.SetDailyAt(EncodeTime(9, 0, 0, 0));
    start.SetEventStartRelationValue(10);
    start.SetEventStartRelationDuration(durMinutes);
    TRuleTime stop(0.0);
    stop.SetKind(stopKind);
    // Relative to the event start, the stop falls 2 days before it; the in-play kind uses the
    // separate value of 30 seconds.
    stop.SetEventStartRelation(tpBefore);
    stop.SetEventStartRelationValue(2);
    stop.SetEventStartRelationDuration(durDays);
    stop.SetInplayRelationValue(30);
    stop.SetInplayRelationDuration(durSeconds);
    layout->addWidget(TimeGroup(window, "Start At", start, true));
    layout->addWidget(TimeGroup(window, "Stop At", stop, stopOn));
    layout->addStretch(1);
    window->resize(640, window->sizeHint().height());
    return window;
}

const TScreenRegistrar ruleTimeFixed(
    "RuleTimeFrame-fixed-event-start", [] { return RuleTimes(tkFixed, tkEventStart, true); });
// The stop is switched off here, so its in-play values appear in a disabled frame.
const TScreenRegistrar ruleTimeDaily(
    "RuleTimeFrame-daily-inplay-off", [] { return RuleTimes(tkDaily, tkInplay, false); });

const TScreenRegistrar durations("DurationFrame", [] {
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Durations"));
    auto* layout = new QFormLayout(window);
    layout->addRow(QStringLiteral("New"), new TEditTimeFrame(window));
    auto* days = new TEditTimeFrame(window);
    // Given as a unit and a count, so this is 2 days and not a number of seconds.
    days->SetTime(durDays, 2);
    layout->addRow(QStringLiteral("Stored in days"), days);
    auto* disabled = new TEditTimeFrame(window);
    disabled->SetTime(durSeconds, 30);
    // Disabled after the time is set, to show how a stored value of 30 seconds looks when it
    // cannot be edited.
    disabled->SetEnabled(false);
    layout->addRow(QStringLiteral("Disabled"), disabled);
    window->resize(360, window->sizeHint().height());
    return window;
});

const TScreenRegistrar applyToAll("ApplyToAllWarning", [] {
    // The action's name replaces the placeholder in the warning text. The box is returned without
    // being run, so building this screen does not wait for an answer.
    QMessageBox* box = CreateMessageBox(
        QString::fromLatin1(SApplyToAllWarning).arg(QStringLiteral("Cancel All Bets")), mtWarning,
        TMsgDlgButtons {mbYes, mbNo, mbCancel});
    // No size is given for the box, so it is fitted to its text and buttons before it is returned.
    box->adjustSize();
    return box;
});

} // namespace
