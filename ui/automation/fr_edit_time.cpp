/*
 * Edits an amount of time as a number and a unit, with a preset menu on the number's edit. Each
 * unit item carries its TDuration as item data, which is how Duration reads the unit and
 * SetDuration finds it. The first three items are fixed, while a fourth may come and go for a
 * stored unit outside them. Presets address units by item position, so the order of kOfferedUnits,
 * the item order and the preset table must agree.
 */
#include <ui/automation/fr_edit_time.h>

#include <model/exception.h>
#include <model/text_utils.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/fr_int_edit.h>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

namespace {

// The units every frame offers, in item order.
constexpr TDuration kOfferedUnits[] = {durSeconds, durMinutes, durHours};
// Must equal the length of kOfferedUnits: SetDuration removes the items from this position on.
constexpr int kOfferedCount = 3;

QString UnitCaption(TDuration unit)
{
    switch (unit) {
    case durMilliseconds:
        return QStringLiteral("millisecond(s)");
    case durSeconds:
        return QStringLiteral("second(s)");
    case durMinutes:
        return QStringLiteral("minute(s)");
    case durHours:
        return QStringLiteral("hour(s)");
    case durDays:
        return QStringLiteral("day(s)");
    case durWeeks:
        return QStringLiteral("week(s)");
    }
    // Reached only for a value outside the enumeration, which gets an empty caption.
    return {};
}

} // namespace

TEditTimeFrame::TEditTimeFrame(QWidget* parent)
    : QWidget(parent)
    , FTime(new TIntEdit(this))
    , FTimeKind(new QComboBox(this))
    , FPresets(new QMenu(this))
{
    setObjectName(QStringLiteral("TEditTimeFrame"));
    FTime->setObjectName(QStringLiteral("edTime"));
    FTimeKind->setObjectName(QStringLiteral("cbTimeKind"));
    FPresets->setObjectName(QStringLiteral("pmTimePresets"));
    FTime->SetMin(0);
    FTime->SetMax(100);
    FTime->SetIncrement(1);
    // Four digits need no more than the edit's designed width.
    FTime->setMaximumWidth(TBaseEdit::kDesignedWidth * 2 / 3);
    // The enum value goes in as item data, so the caption is never parsed to get the unit back.
    for (const TDuration unit : kOfferedUnits)
        FTimeKind->addItem(UnitCaption(unit), static_cast<int>(unit));
    FTimeKind->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FTime);
    layout->addWidget(FTimeKind);
    layout->addStretch(1);

    // A null caption stands for a separator. The amount is the number at the start of the caption
    // and unitIndex is the unit's item position: {"10 minutes", 1} sets 10 and selects
    // "minute(s)". A new caption must therefore begin with its amount.
    const struct {
        const char* caption;
        int unitIndex;
    } presets[] = {
        {"5 seconds", 0},
        {"10 seconds", 0},
        {"20 seconds", 0},
        {"30 seconds", 0},
        {nullptr, 0},
        {"5 minutes", 1},
        {"10 minutes", 1},
        {"15 minutes", 1},
        {"30 minutes", 1},
    };
    for (const auto& preset : presets) {
        if (!preset.caption) {
            FPresets->addSeparator();
            continue;
        }
        const QString caption = QString::fromLatin1(preset.caption);
        const int unitIndex = preset.unitIndex;
        QAction* action = FPresets->addAction(caption);
        connect(action, &QAction::triggered, this,
            [this, caption, unitIndex] { ChoosePreset(caption, unitIndex); });
    }
    // With this policy the line edit emits a signal in place of opening its standard menu.
    FTime->Edit1()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTime->Edit1(), &QLineEdit::customContextMenuRequested, this,
        [this](const QPoint& position) { ShowPresets(position); });

    // Comes after the unit items are added, since SetDuration would otherwise add one of its own.
    SetDuration(durMinutes);
    SetValue(5);
}

TDuration TEditTimeFrame::Duration() const
{
    // The data is invalid when no item is current, that is at index -1.
    const QVariant unit = FTimeKind->currentData();
    if (!unit.isValid())
        throw EConvertError(QStringLiteral("Unknown duration"));
    return static_cast<TDuration>(unit.toInt());
}

void TEditTimeFrame::SetDuration(TDuration value)
{
    // Removing, adding and selecting items could each emit currentIndexChanged, so the blocker
    // covers the whole method.
    const QSignalBlocker quiet(FTimeKind);
    // A unit outside the offered ones keeps an item of its own, so that the
    // amount is never read back in another unit; a new load drops it.
    while (FTimeKind->count() > kOfferedCount)
        FTimeKind->removeItem(FTimeKind->count() - 1);
    // For durDays the search gives -1, so "day(s)" is added as item 3 and selected. A following
    // SetDuration(durHours) first removes item 3 and then selects item 2.
    int index = FTimeKind->findData(static_cast<int>(value));
    if (index < 0) {
        FTimeKind->addItem(UnitCaption(value), static_cast<int>(value));
        index = FTimeKind->count() - 1;
    }
    FTimeKind->setCurrentIndex(index);
}

int TEditTimeFrame::Value() const
{
    return FTime->Value();
}

void TEditTimeFrame::SetValue(int value)
{
    FTime->SetValue(value);
}

void TEditTimeFrame::SetTime(TDuration duration, int amount)
{
    // The unit goes first and silently, so a listener told of the new amount already reads the
    // matching unit.
    SetDuration(duration);
    SetValue(amount);
}

void TEditTimeFrame::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
    FTime->SetFocus();
}

void TEditTimeFrame::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt also sends this event when a parent is enabled or disabled, so isEnabled() gives the
    // effective state. Both inputs are set from it, which overrides a state a host gave one of
    // them alone.
    if (event->type() != QEvent::EnabledChange)
        return;
    FTime->SetEnabled(isEnabled());
    SetControlEnabled(FTimeKind, isEnabled());
}

void TEditTimeFrame::ChoosePreset(const QString& caption, int unitIndex)
{
    // An empty caption changes neither amount nor unit and only moves the focus.
    if (!caption.isEmpty()) {
        // The amount first: a host listening to both hears the amount only.
        FTime->SetValue(ParseLeadingInt(caption, 1));
        const QSignalBlocker quiet(FTimeKind);
        FTimeKind->setCurrentIndex(unitIndex);
    }
    FTime->SetFocus();
}

void TEditTimeFrame::ShowPresets(const QPoint& position)
{
    // The position is relative to the line edit, while popup expects screen coordinates. popup
    // returns at once; the choice arrives later through the action's triggered signal.
    FPresets->popup(FTime->Edit1()->mapToGlobal(position));
}
