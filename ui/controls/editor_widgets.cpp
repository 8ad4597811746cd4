/*
 * Radio buttons and check boxes that fit themselves to their captions, an edit for prices, and
 * small helpers for modifier keys, the wait cursor and radio groups. A change of caption, font or
 * style goes through AdjustBounds to AutoSizeHint, which measures the text and asks the style for
 * the indicator, and the same figure serves as the widget's size and its size hint. The wait
 * cursor's depth is one counter for the whole program, so pushes from different callers nest.
 * SetRadioButtonIndex works through the buttons' toggles, so OnClick handlers have to be assigned
 * before its first call to be run by it.
 */
#include <ui/controls/editor_widgets.h>

#include <model/betting_math.h>
#include <ui/controls/desktop_helpers.h>

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// Moves from 0 to 1 set the override cursor and moves from 1 to 0 restore it, so Qt's cursor stack
// holds at most one entry from here.
int BusyLevel = 0;

// The classic gap between a box and its caption.
constexpr int kCaptionGap = 5;

// Indicator and caption side by side. The style draws the caption its label
// spacing away from the indicator; a gap narrower than that would cut the
// caption's last letters.
QSize CaptionedIndicatorSize(const QWidget* control, const QString& caption,
    QStyle::PixelMetric width, QStyle::PixelMetric height, QStyle::PixelMetric spacing)
{
    const QStyle* style = control->style();
    int glyphWidth = style->pixelMetric(width, nullptr, control);
    int glyphHeight = style->pixelMetric(height, nullptr, control);
    // A style that reports no indicator size still gets room for a 13 by 13 box.
    if (glyphWidth <= 0 || glyphHeight <= 0) {
        glyphWidth = 13;
        glyphHeight = 13;
    }
    const int gap = std::max(kCaptionGap, style->pixelMetric(spacing, nullptr, control));
    const QRect text = caption.isEmpty() ? QRect()
                                         : control->fontMetrics().boundingRect(QRect(),
                                             Qt::TextShowMnemonic | Qt::TextExpandTabs, caption);
    // Example: a 13 by 13 indicator, a gap of 5 and a caption of 60 by 15 give 78 by 17. With no
    // caption the result is 18 by 13.
    return {text.width() + glyphWidth + gap, std::max(glyphHeight, text.height() + 2)};
}

bool IsResizingChange(const QEvent* event)
{
    return event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange;
}

} // namespace

TRadioButtonEx::TRadioButtonEx(QWidget* parent)
    : TRadioButtonEx(QString(), parent)
{
}

TRadioButtonEx::TRadioButtonEx(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent)
{
    // toggled also fires on the button that loses its check, so the test on `checked` limits
    // OnClick to the newly chosen one.
    connect(this, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked && OnClick)
            OnClick(this);
    });
    AdjustBounds();
}

void TRadioButtonEx::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    // Needed when turning AutoSize off too: sizeHint then switches to Qt's own hint, while
    // AdjustBounds returns without telling the layout.
    updateGeometry();
    AdjustBounds();
}

void TRadioButtonEx::SetCaption(const QString& caption)
{
    setText(caption);
    AdjustBounds();
}

QSize TRadioButtonEx::AutoSizeHint() const
{
    return CaptionedIndicatorSize(this, text(), QStyle::PM_ExclusiveIndicatorWidth,
        QStyle::PM_ExclusiveIndicatorHeight, QStyle::PM_RadioButtonLabelSpacing);
}

QSize TRadioButtonEx::sizeHint() const
{
    return FAutoSize ? AutoSizeHint() : QRadioButton::sizeHint();
}

void TRadioButtonEx::changeEvent(QEvent* event)
{
    QRadioButton::changeEvent(event);
    if (IsResizingChange(event))
        AdjustBounds();
}

void TRadioButtonEx::AdjustBounds()
{
    if (!FAutoSize)
        return;
    // resize serves a button placed by hand; updateGeometry makes a layout read the new hint.
    resize(AutoSizeHint());
    updateGeometry();
}

TCheckBoxEx::TCheckBoxEx(QWidget* parent)
    : TCheckBoxEx(QString(), parent)
{
}

TCheckBoxEx::TCheckBoxEx(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent)
{
    // stateChanged also reports the partially checked state, which toggled would not tell apart.
    connect(this, &QCheckBox::stateChanged, this, [this] {
        if (OnClick)
            OnClick(this);
    });
    AdjustBounds();
}

void TCheckBoxEx::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    updateGeometry();
    AdjustBounds();
}

void TCheckBoxEx::SetCaption(const QString& caption)
{
    setText(caption);
    AdjustBounds();
}

QSize TCheckBoxEx::AutoSizeHint() const
{
    return CaptionedIndicatorSize(this, text(), QStyle::PM_IndicatorWidth,
        QStyle::PM_IndicatorHeight, QStyle::PM_CheckBoxLabelSpacing);
}

QSize TCheckBoxEx::sizeHint() const
{
    return FAutoSize ? AutoSizeHint() : QCheckBox::sizeHint();
}

void TCheckBoxEx::changeEvent(QEvent* event)
{
    QCheckBox::changeEvent(event);
    if (IsResizingChange(event))
        AdjustBounds();
}

void TCheckBoxEx::AdjustBounds()
{
    if (!FAutoSize)
        return;
    resize(AutoSizeHint());
    updateGeometry();
}

TOddsEdit::TOddsEdit(QWidget* parent)
    : TCustomFloatEdit(parent)
{
    SetMin(kMinOdds);
    SetMax(kMaxOdds);
}

void TOddsEdit::SetValue(double value)
{
    // NaN bypasses the ladder and reaches the base class unchanged.
    if (!FUseCustomIncrement && !std::isnan(value))
        value = RoundToValidOdds(value);
    TCustomFloatEdit::SetValue(value);
}

double TOddsEdit::StepUp(double value)
{
    // The result is returned, not stored. With a custom increment of 0.01, 2.5 steps to 2.51.
    return FUseCustomIncrement ? value + FCustomIncrement : GetNextOdds(false, value);
}

double TOddsEdit::StepDown(double value)
{
    return FUseCustomIncrement ? value - FCustomIncrement : GetPrevOdds(false, value);
}

bool IsKeyDown(Qt::Key key)
{
    Qt::KeyboardModifier modifier;
    switch (key) {
    case Qt::Key_Shift:
        modifier = Qt::ShiftModifier;
        break;
    case Qt::Key_Control:
        modifier = Qt::ControlModifier;
        break;
    case Qt::Key_Alt:
        modifier = Qt::AltModifier;
        break;
    case Qt::Key_Meta:
        modifier = Qt::MetaModifier;
        break;
    default:
        return false;
    }
    // This asks the platform for the state at this moment; keyboardModifiers would give the state
    // as of the last event received.
    return QGuiApplication::queryKeyboardModifiers().testFlag(modifier);
}

void PushBusyCursor()
{
    // The application's cursor stack keeps the cursor that showed before.
    if (BusyLevel == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++BusyLevel;
}

void PopBusyCursor()
{
    if (BusyLevel == 0)
        return;
    if (--BusyLevel == 0)
        QGuiApplication::restoreOverrideCursor();
}

int BusyCursorLevel()
{
    return BusyLevel;
}

void EnableEditControl(QWidget* control, bool enabled)
{
    SetControlEnabled(control, enabled);
}

void SetRadioButtonIndex(const QList<TRadioButtonEx*>& buttons, int index)
{
    if (buttons.isEmpty())
        return;
    // With three buttons, 7 becomes 2 and -1 becomes 0. The empty list has to be turned away
    // first, because it leaves no valid range to clamp into.
    index = std::clamp(index, 0, static_cast<int>(buttons.size()) - 1);
    TRadioButtonEx* first = buttons.first();
    if (first->Tag() != -1) {
        // Each button's handler runs once, so the group's dependent controls
        // all start from a state their handlers set.
        for (auto* button : buttons)
            button->setChecked(true);
        // The mark sits on the first button only, so a group's list has to start with the same
        // button on every call. In an exclusive group of three with none checked, index 1 runs
        // handlers 0, 1 and 2 and then 1 again.
        first->SetTag(-1);
    }
    buttons.at(index)->setChecked(true);
}

int GetRadioButtonIndex(const QList<TRadioButtonEx*>& buttons)
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            return static_cast<int>(i);
    }
    return -1;
}
