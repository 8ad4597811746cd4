#pragma once

#include <model/trading_types.h>

#include <QGroupBox>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

class QGridLayout;
class QLabel;
class QVBoxLayout;
class TBetStakeFrame;
class TCheckBoxEx;
class TIntEdit;
class TPriceIdentFrame;
class TRadioButtonEx;
class TRuleSettingsFrame;

// The groups that recur on the action settings, so that each frame only
// states its layout. User-interface thread only.

// One radio button of a group: its object name and caption.
struct TRadioItem {
    const char* Name;
    const char* Caption;
};

// A titled box of radio buttons that maps to an enumeration by ordinal; the
// first button is checked at first.
class TRadioGroupBox : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRadioGroupBox)

public:
    TRadioGroupBox(const char* name, const char* title, std::initializer_list<TRadioItem> items,
        Qt::Orientation orientation, QWidget* parent);

    const QList<TRadioButtonEx*>& Buttons() const { return FButtons; }
    TRadioButtonEx* Button(int index) const { return FButtons.at(index); }
    // The first checked button, -1 when none is.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // Adds a control below the buttons.
    void AddBelow(QWidget* control);

    // A button became checked, by the user or by code.
    std::function<void(TRadioButtonEx* sender)> OnClick;

private:
    QList<TRadioButtonEx*> FButtons;
    QVBoxLayout* FLayout;
};

// "Bet Persistence": "None", "Keep", "Take SP" for bpNone, bpIP, bpSP.
TRadioGroupBox* NewPersistenceGroup(QWidget* parent);
// "Bet Type": "Back Bet", "Lay Bet" for btBack, btLay.
TRadioGroupBox* NewBetTypeGroup(QWidget* parent);

// A box headed by a check box that enables the box's inputs: each input
// added as dependent is enabled only while the heading is checked.
class THeadedGroupBox : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THeadedGroupBox)

public:
    THeadedGroupBox(const char* name, const char* checkName, const char* caption, QWidget* parent);

    TCheckBoxEx* Heading() const { return FHeading; }
    // The inputs, below the heading.
    QGridLayout* Grid() const { return FGrid; }
    // Takes the heading's state at once and follows it.
    void AddDependent(QWidget* input);
    // Puts `input` at (row, column) of the grid as a dependent.
    void AddInput(QWidget* input, int row, int column, int columnSpan = 1);
    // Applies the heading's state to the inputs.
    void ApplyEnabling();

    // The heading changed state, by the user or by code, after the inputs
    // followed it.
    std::function<void(THeadedGroupBox* sender)> OnChange;

private:
    TCheckBoxEx* FHeading;
    QGridLayout* FGrid;
    QList<QWidget*> FDependents;
};

// "Fill or Kill": the bet is cancelled when it is not matched within
// "Kill after (sec)" seconds (1 to 9999).
class TFillOrKillGroup : public THeadedGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFillOrKillGroup)

public:
    explicit TFillOrKillGroup(QWidget* parent);

    TCheckBoxEx* chkFoK() const { return Heading(); }
    TIntEdit* edFoKTime() const { return FTime; }

    void DataToCtrls(bool fok, int seconds);
    void CtrlsToData(bool& fok, int& seconds) const;

private:
    TIntEdit* FTime;
};

// "Bet Size": the stake of the bet, for the side its host's bet type gives.
class TStakeGroup : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStakeGroup)

public:
    explicit TStakeGroup(QWidget* parent);

    TBetStakeFrame* edStake() const { return FStake; }

private:
    TBetStakeFrame* FStake;
};

// A titled price of a bet (TPriceIdentFrame) named `name`.
TPriceIdentFrame* NewPriceFrame(QWidget* parent, const char* name, const char* title);

// A whole-number edit from `min` to `max` holding `min`.
TIntEdit* NewCountEdit(QWidget* parent, const char* name, int min, int max);

// Puts a note above every control of the frame (the choosers included).
QLabel* AddNoteAtTop(TRuleSettingsFrame* frame, const char* name, const char* text);
