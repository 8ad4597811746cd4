/*
 * Edits one rule time through four kinds of input: radio buttons pick the kind and a stacked
 * widget shows the matching panel. SetRuleTime copies a value into FRuleTime and spreads it over
 * the controls; RuleTime goes the other way, collecting the controls into FRuleTime and returning
 * it. Button order, panel order and the TTimeKind values have to agree, because one index serves
 * for all three. Dates and times travel as TDateTime, whole days plus a fraction of a day, and the
 * helpers at the top split and rebuild that number for the Qt types.
 */
#include <ui/automation/fr_rule_time.h>

#include <model/clock.h>
#include <model/exception.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Upper limit put on the number box of both amount editors; the lower limit stays as the editor
// itself sets it.
constexpr int kMaxRelativeAmount = 1000;

// The parts of a stored moment; a value that is no date (a damaged file)
// shows as the empty date rather than failing the editor.
TDateTimeParts PartsOf(TDateTime value)
{
    try {
        return DecodeDateTime(value);
    } catch (const EConvertError&) {
        // Zero decodes to the day that the constructor makes the date box's minimum, so the
        // fallback shows as a blank date.
        return DecodeDateTime(0);
    }
}

QDate DateOf(const TDateTimeParts& parts)
{
    return {parts.Year, parts.Month, parts.Day};
}

QTime TimeOfDay(const TDateTimeParts& parts)
{
    // Milliseconds are carried across although the pickers display nothing finer than seconds.
    return {parts.Hour, parts.Minute, parts.Second, parts.MilliSecond};
}

TDateTime DaysOf(const QDate& date)
{
    return EncodeDate(date.year(), date.month(), date.day());
}

TDateTime FractionOf(const QTime& time)
{
    // The result is a part of one day: 06:00 is 21,600,000 ms out of 86,400,000, so 0.25. The
    // constant has to be floating-point, since integer division would turn each time of day into
    // 0.
    return time.msecsSinceStartOfDay() / MSecsPerDay;
}

QLabel* BuddyLabel(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    // The ampersand in a caption marks a shortcut letter, and the buddy is the control that
    // receives the focus when it is pressed.
    label->setBuddy(buddy);
    return label;
}

QTimeEdit* NewTimePicker(const char* name, QWidget* parent)
{
    auto* picker = new QTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

QPushButton* NewNowButton(const char* name, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("&Now"), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

TEditTimeFrame* NewAmountEditor(const char* name, QWidget* parent)
{
    auto* editor = new TEditTimeFrame(parent);
    editor->setObjectName(QString::fromLatin1(name));
    editor->edTime()->SetMax(kMaxRelativeAmount);
    return editor;
}

// A panel of one kind: its controls in a row, packed to the left.
QHBoxLayout* NewRow(QWidget* panel)
{
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// Members are initialised in the order the header declares them, so the four panels must stay
// declared ahead of the controls that take them as parents.
TRuleTimeFrame::TRuleTimeFrame(QWidget* parent)
    : QWidget(parent)
    , FKinds(new QStackedWidget(this))
    , FFixedPanel(new QWidget)
    , FDailyPanel(new QWidget)
    , FEventStartPanel(new QWidget)
    , FInplayPanel(new QWidget)
    , FFixedTime(NewTimePicker("dtpFixedTime", FFixedPanel))
    , FFixedDate(new QDateEdit(FFixedPanel))
    , FFixedNow(NewNowButton("btnFixedNow", FFixedPanel))
    , FDailyTime(NewTimePicker("dtpDailyTime", FDailyPanel))
    , FDailyNow(NewNowButton("btnDailyNow", FDailyPanel))
    , FTimeRelation(new QComboBox(FEventStartPanel))
    , FTimeToFromEventStart(NewAmountEditor("edTimeToFromEventStart", FEventStartPanel))
    , FTimeFromInplay(NewAmountEditor("edTimeFromInplay", FInplayPanel))
{
    setObjectName(QStringLiteral("TRuleTimeFrame"));
    // Listed in TTimeKind order: the rb accessors index FKindButtons by the enum, and RuleTime
    // casts the checked button's index back to it.
    const struct {
        const char* name;
        const char* caption;
    } kinds[] = {
        {"rbFixedTime", "&Fixed Time"},
        {"rbDaily", "&Daily"},
        {"rbRelToEventStart", "Relative to Event &Start Time"},
        {"rbRelToInplay", "Relative to &In-play Time"},
    };
    auto* kindColumn = new QVBoxLayout;
    kindColumn->setSpacing(2);
    for (const auto& kind : kinds) {
        auto* button = new TRadioButtonEx(QString::fromLatin1(kind.caption), this);
        button->setObjectName(QString::fromLatin1(kind.name));
        button->OnClick = [this](TRadioButtonEx*) { ShowKind(); };
        kindColumn->addWidget(button);
        FKindButtons.append(button);
    }
    kindColumn->addStretch(1);

    FKinds->setObjectName(QStringLiteral("plKinds"));
    // As tall as a panel, beside the top of the kinds.
    FKinds->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FFixedPanel->setObjectName(QStringLiteral("plFixedTime"));
    FDailyPanel->setObjectName(QStringLiteral("plDaily"));
    FEventStartPanel->setObjectName(QStringLiteral("plRelEventStart"));
    FInplayPanel->setObjectName(QStringLiteral("plRelToInplay"));

    FFixedDate->setObjectName(QStringLiteral("dtpFixedDate"));
    FFixedDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // A rule time with no date (0, the first day of the date scale) shows an
    // empty box rather than that day.
    FFixedDate->setMinimumDate(DateOf(PartsOf(0)));
    // A single space and not an empty string, because Qt treats an empty special value text as the
    // feature being off and would show the minimum date.
    FFixedDate->setSpecialValueText(QStringLiteral(" "));
    FFixedDate->setCalendarPopup(true);
    auto* fixedRow = NewRow(FFixedPanel);
    fixedRow->addWidget(BuddyLabel(QStringLiteral("A&t"), FFixedTime, FFixedPanel));
    fixedRow->addWidget(FFixedTime);
    fixedRow->addWidget(BuddyLabel(QStringLiteral("o&n"), FFixedDate, FFixedPanel));
    fixedRow->addWidget(FFixedDate);
    fixedRow->addWidget(FFixedNow);
    fixedRow->addStretch(1);

    auto* dailyRow = NewRow(FDailyPanel);
    dailyRow->addWidget(BuddyLabel(QStringLiteral("A&t"), FDailyTime, FDailyPanel));
    dailyRow->addWidget(FDailyTime);
    dailyRow->addWidget(FDailyNow);
    dailyRow->addStretch(1);

    FTimeRelation->setObjectName(QStringLiteral("cbTimeRelation"));
    // The entries follow TTimeRelation, since RuleTime casts the chosen index straight to that
    // enum.
    FTimeRelation->addItems({QStringLiteral("Before"), QStringLiteral("After")});
    FTimeRelation->setCurrentIndex(tpBefore);
    auto* eventStartRow = NewRow(FEventStartPanel);
    eventStartRow->addWidget(FTimeRelation);
    eventStartRow->addWidget(FTimeToFromEventStart);
    eventStartRow->addWidget(new QLabel(QStringLiteral("Event Start"), FEventStartPanel));
    eventStartRow->addStretch(1);

    auto* inplayRow = NewRow(FInplayPanel);
    inplayRow->addWidget(FTimeFromInplay);
    inplayRow->addWidget(new QLabel(QStringLiteral("after Event turns In-play"), FInplayPanel));
    inplayRow->addStretch(1);

    // The panels in the order of the kinds.
    for (QWidget* panel : {FFixedPanel, FDailyPanel, FEventStartPanel, FInplayPanel}) {
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // The panels were created without a parent; adding them here makes the stack their owner
        // and gives each its page index.
        FKinds->addWidget(panel);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(kindColumn);
    auto* panelColumn = new QVBoxLayout;
    panelColumn->addWidget(FKinds);
    panelColumn->addStretch(1);
    layout->addLayout(panelColumn, 1);

    connect(FFixedNow, &QPushButton::clicked, this, [this] { FixedNow(); });
    connect(FDailyNow, &QPushButton::clicked, this, [this] { DailyNow(); });

    rbFixedTime()->setChecked(true);
    // Shows the default rule time until a caller supplies one. The argument is the frame's own
    // member, the case SetRuleTime's address check is there for.
    SetRuleTime(FRuleTime);
}

const TRuleTime& TRuleTimeFrame::RuleTime()
{
    // std::max lifts a negative index to 0, the first button, so the cast is not given a value
    // below the enum's range.
    FRuleTime.SetKind(static_cast<TTimeKind>(std::max(0, GetRadioButtonIndex(FKindButtons))));
    // Day number plus day fraction: day 45000 at 06:00 gives 45000.25. The date box cannot go
    // below day 0, so the two parts are never of opposite sign.
    FRuleTime.SetFixedTime(DaysOf(FFixedDate->date()) + FractionOf(FFixedTime->time()));
    // A daily time is the bare fraction with no day in it, so 18:00 is stored as 0.75.
    FRuleTime.SetDailyAt(FractionOf(FDailyTime->time()));
    // A combo box with no current entry reports -1, which is stored as the first relation.
    FRuleTime.SetEventStartRelation(
        static_cast<TTimeRelation>(std::max(0, FTimeRelation->currentIndex())));
    FRuleTime.SetEventStartRelationValue(FTimeToFromEventStart->Value());
    FRuleTime.SetEventStartRelationDuration(FTimeToFromEventStart->Duration());
    FRuleTime.SetInplayRelationValue(FTimeFromInplay->Value());
    FRuleTime.SetInplayRelationDuration(FTimeFromInplay->Duration());
    return FRuleTime;
}

void TRuleTimeFrame::SetRuleTime(const TRuleTime& value)
{
    // Skips the copy when the caller passes this frame's own rule time, as the constructor does.
    if (&value != &FRuleTime)
        FRuleTime.Assign(value);
    SetRadioButtonIndex(FKindButtons, FRuleTime.Kind());
    // Decoded once and shared by the two boxes, so a value that cannot be decoded resets time and
    // date together.
    const TDateTimeParts fixed = PartsOf(FRuleTime.FixedTime());
    FFixedTime->setTime(TimeOfDay(fixed));
    FFixedDate->setDate(DateOf(fixed));
    FDailyTime->setTime(TimeOfDay(PartsOf(FRuleTime.DailyAt())));
    // A relation other than tpAfter is shown as Before.
    FTimeRelation->setCurrentIndex(FRuleTime.EventStartRelation() == tpAfter ? 1 : 0);
    FTimeToFromEventStart->SetTime(
        FRuleTime.EventStartRelationDuration(), FRuleTime.EventStartRelationValue());
    FTimeFromInplay->SetTime(FRuleTime.InplayRelationDuration(), FRuleTime.InplayRelationValue());
    // Called directly so that the page matches the kind without relying on the button update to
    // fire OnClick.
    ShowKind();
}

void TRuleTimeFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt also sends this event when an ancestor is enabled or disabled, so the boxes follow the
    // whole editor as well as this frame.
    if (event->type() != QEvent::EnabledChange)
        return;
    // The boxes that take input turn grey with the frame; the time-amount
    // editors grey their own.
    for (QWidget* box :
        std::initializer_list<QWidget*> {FTimeRelation, FFixedTime, FFixedDate, FDailyTime})
        SetControlEnabled(box, isEnabled());
}

// Uses the position of the first checked button as the page index; with no button checked the
// current page stays.
void TRuleTimeFrame::ShowKind()
{
    for (qsizetype i = 0; i < FKindButtons.size(); ++i) {
        if (FKindButtons.at(i)->isChecked()) {
            FKinds->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
}

void TRuleTimeFrame::FixedNow()
{
    // The clock is read once for both boxes. Two reads around midnight could pair 23:59:59 with
    // the following day's date.
    const TDateTimeParts now = PartsOf(Clock().Now());
    FFixedTime->setTime(TimeOfDay(now));
    FFixedDate->setDate(DateOf(now));
}

void TRuleTimeFrame::DailyNow()
{
    // The date part of the current moment is dropped, as a daily time has none.
    FDailyTime->setTime(TimeOfDay(PartsOf(Clock().Now())));
}
