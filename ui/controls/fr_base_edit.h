#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

enum class TUDBtnType { btNext, btPrev };

// Two stacked arrow buttons that step a number up and down; they repeat
// while held.
class TUpDown : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUpDown)

public:
    explicit TUpDown(QWidget* parent = nullptr);

    QToolButton* UpButton() const { return FUpButton; }
    QToolButton* DownButton() const { return FDownButton; }

    std::function<void(TUpDown* sender, TUDBtnType button)> OnClick;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* FUpButton;
    QToolButton* FDownButton;
};

// A text box with up-down buttons on its right whose value classes keep a
// number within bounds. The text box is the truth: every read of the value
// parses its text again; the text is rewritten in the canonical form when
// the user leaves the box or presses Enter, never while it is typed.
class TBaseEdit : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseEdit)

public:
    static constexpr int kDesignedWidth = 115;
    static constexpr int kDesignedHeight = 21;
    static constexpr int kDesignedUpDownWidth = 17;

    explicit TBaseEdit(QWidget* parent = nullptr);

    QLineEdit* Edit1() const { return FEdit1; }
    TUpDown* UpDown1() const { return FUpDown1; }

    // Enables the frame and greys its text box and buttons alike.
    void SetEnabled(bool value);
    // Gives the focus to the text box when it can take it.
    void SetFocus();
    // The window's scale changed by multiplier / divisor: the buttons keep
    // their designed width at the new density.
    void ChangeScale(int multiplier, int divisor);

    // While a host sets the properties from its stored form no change fires.
    bool Loading() const { return FLoading; }
    void SetLoading(bool value) { FLoading = value; }

    std::function<void(TBaseEdit* sender)> OnChange;

protected:
    void DoChange();

    // The value classes' side of the text box's and buttons' events.
    virtual void TextChanged() { }
    virtual void ParseText() { }
    virtual void UpdateText() { }
    virtual void Step(TUDBtnType) { }
    // Characters a value's text may hold besides digits and '-'.
    virtual bool IsExtraValueChar(QChar) const { return false; }

    // The text box's text stripped to what a number may hold: the ends below
    // code 33 trimmed, then every character that is no digit, no '-' and no
    // extra value character removed, and every '-' that is not the first.
    QString CleanText() const;

    // Reads the text into the value (ParseText) with FInGetValue set.
    void ReadText();
    // The shared steps of the value classes (`edit` is the value class, with
    // Value, SetValue, StepUp and StepDown).
    //
    // Keeps a clamped value that differs from `field`: rewrites the text,
    // unless it is being read and no bound is changing, and fires OnChange.
    template <class T>
    void StoreValue(T& field, T value);
    // A bound changes: the value is read and written again with FInSetMinMax
    // set, so the text follows the clamped value at once.
    template <class T, class TEdit>
    void ChangeBound(TEdit* edit, T& bound, T value);
    // Writes the step up or down from the value read now.
    template <class TEdit>
    void StepValue(TEdit* edit, TUDBtnType button);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sets a flag for a scope and puts back what it was.
    class TFlagScope {
    public:
        explicit TFlagScope(bool& flag) : FFlag(flag), FPrevious(flag) { flag = true; }
        ~TFlagScope() { FFlag = FPrevious; }
        TFlagScope(const TFlagScope&) = delete;
        TFlagScope& operator=(const TFlagScope&) = delete;

    private:
        bool& FFlag;
        bool FPrevious;
    };

    bool IsKeptChar(QChar c) const;
    void UpDownClick(TUDBtnType button);

    QLineEdit* FEdit1;
    TUpDown* FUpDown1;
    int FOrigUpDownWidth;
    // The running scale of the frame against its designed density.
    qint64 FScaleMultiplier = 1;
    qint64 FScaleDivisor = 1;
    bool FLoading = false;
    bool FInGetValue = false;
    bool FInSetMinMax = false;
};

template <class T>
void TBaseEdit::StoreValue(T& field, T value)
{
    if (value == field)
        return;
    field = value;
    if (!FInGetValue || FInSetMinMax)
        UpdateText();
    DoChange();
}

template <class T, class TEdit>
void TBaseEdit::ChangeBound(TEdit* edit, T& bound, T value)
{
    const TFlagScope changing(FInSetMinMax);
    bound = value;
    edit->SetValue(edit->Value());
}

template <class TEdit>
void TBaseEdit::StepValue(TEdit* edit, TUDBtnType button)
{
    const auto value = edit->Value();
    edit->SetValue(button == TUDBtnType::btNext ? edit->StepUp(value) : edit->StepDown(value));
}
