#pragma once

#include <ui/controls/fr_custom_float_edit.h>

#include <QCheckBox>
#include <QList>
#include <QRadioButton>
#include <QString>

#include <functional>

// Small widgets of the settings panels and dialogs, and the routines they
// share. User-interface thread only.

// A radio button that sizes itself to its caption while AutoSize is on (the
// default). OnClick fires whenever the button becomes checked, by the user or
// by code, as radio groups mapped to enumerations expect.
class TRadioButtonEx : public QRadioButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRadioButtonEx)

public:
    explicit TRadioButtonEx(QWidget* parent = nullptr);
    TRadioButtonEx(const QString& caption, QWidget* parent);

    bool AutoSize() const { return FAutoSize; }
    // Turning it on re-sizes the button at once.
    void SetAutoSize(bool value);
    // Changes the caption ("&" marks the mnemonic) and re-sizes when AutoSize is on.
    void SetCaption(const QString& caption);
    // Free for the owner; -1 on the first button of a group marks the group
    // as set once by SetRadioButtonIndex.
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }

    // The size AutoSize gives: caption width + indicator width + gap by the
    // larger of the indicator height and the caption height + 2.
    QSize AutoSizeHint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(TRadioButtonEx* sender)> OnClick;

protected:
    void changeEvent(QEvent* event) override;

private:
    void AdjustBounds();

    bool FAutoSize = true;
    int FTag = 0;
};

// A check box that sizes itself to its caption while AutoSize is on (the
// default). OnClick fires on every change of its state, by the user or by
// code.
class TCheckBoxEx : public QCheckBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckBoxEx)

public:
    explicit TCheckBoxEx(QWidget* parent = nullptr);
    TCheckBoxEx(const QString& caption, QWidget* parent);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    void SetCaption(const QString& caption);

    QSize AutoSizeHint() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(TCheckBoxEx* sender)> OnClick;

protected:
    void changeEvent(QEvent* event) override;

private:
    void AdjustBounds();

    bool FAutoSize = true;
};

// An exchange price between 1.01 and 1000. Unless UseCustomIncrement is on,
// every value set is snapped to the nearest price of the exchange's ladder
// and the arrows walk the ladder a tick at a time; with it on the value is
// kept as given and the arrows move by CustomIncrement.
class TOddsEdit : public TCustomFloatEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOddsEdit)

public:
    static constexpr double kMinOdds = 1.01;
    static constexpr double kMaxOdds = 1000;

    explicit TOddsEdit(QWidget* parent = nullptr);

    bool UseCustomIncrement() const { return FUseCustomIncrement; }
    void SetUseCustomIncrement(bool value) { FUseCustomIncrement = value; }
    double CustomIncrement() const { return FCustomIncrement; }
    void SetCustomIncrement(double value) { FCustomIncrement = value; }

    void SetValue(double value) override;
    double StepUp(double value) override;
    double StepDown(double value) override;

private:
    bool FUseCustomIncrement = false;
    double FCustomIncrement = 0.01;
};

// Whether a modifier key (Qt::Key_Shift, Key_Control, Key_Alt, Key_Meta) is
// held down now. The keyboard of other keys cannot be asked: false for them.
bool IsKeyDown(Qt::Key key);

// A nested wait cursor: the first push shows it, the pop that balances the
// first push puts back the cursor that showed before; inner levels change
// nothing. Calls must pair.
void PushBusyCursor();
void PopBusyCursor();
// The levels pushed and not yet popped.
int BusyCursorLevel();

// Enables or disables an edit control and gives it the window colour when
// enabled, the button colour when not.
void EnableEditControl(QWidget* control, bool enabled);

// Checks the button at `index` (clamped into the list). The first call for a
// group checks every button once, in order, so each one's OnClick runs, and
// marks the group on its first button's Tag; later calls check only the one.
void SetRadioButtonIndex(const QList<TRadioButtonEx*>& buttons, int index);
// The index of the first checked button; -1 when none is checked.
int GetRadioButtonIndex(const QList<TRadioButtonEx*>& buttons);
