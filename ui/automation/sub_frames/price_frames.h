#pragma once

#include <automation/rule_idents.h>

#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TFloatEdit;
class TOddsEdit;
class TRadioButtonEx;

// The small editors of prices that bet and condition settings embed. Combos
// map to the rule model's enumerations by ordinal; bet-clarifier entries
// carry their value as item data, since the matched-bet kinds insert two
// entries in the middle of the list. User-interface thread only.

// A change of the user's: hosts that keep an update guard ignore the ones
// their own loading causes.
using TSubFrameChangeEvent = std::function<void(QWidget* sender)>;

// An offset's size and unit ("tick(s)", "odds", "% (exact)", "% (true)").
class TSimpleOffsetFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSimpleOffsetFrame)

public:
    explicit TSimpleOffsetFrame(QWidget* parent = nullptr);

    TFloatEdit* edValue() const { return FValue; }
    QComboBox* cbKind() const { return FKind; }

    void DataToCtrls(const TSimpleOffset& offset);
    void CtrlsToData(TSimpleOffset& offset) const;

    // The frame and each of its inputs take the state, so a disabled offset
    // is grey as a whole.
    void SetEnabled(bool value) { setEnabled(value); }

    // Every change of an input, by the user or by code.
    TSubFrameChangeEvent OnChange;

protected:
    void changeEvent(QEvent* event) override;
    void DoChange();

    TFloatEdit* FValue;
    QComboBox* FKind;
};

// An offset with its direction: "plus" or "minus" the absolute value.
class TOddsOffsetFrame : public TSimpleOffsetFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOddsOffsetFrame)

public:
    explicit TOddsOffsetFrame(QWidget* parent = nullptr);

    QComboBox* cbSign() const { return FSign; }

    void DataToCtrls(const TOddsOffset& offset);
    void CtrlsToData(TOddsOffset& offset) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QComboBox* FSign;
};

// One price: fixed, a price of the market or of the user's bets moved by an
// offset, or a selection expression. The kind list on the left, beside it
// the bet clarifier for the bet kinds, then the kind's own inputs.
class TSingleOddsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSingleOddsFrame)

public:
    explicit TSingleOddsFrame(QWidget* parent = nullptr);

    QWidget* plLeftPane() const { return FLeftPane; }
    QComboBox* cbOddsType() const { return FOddsType; }
    QComboBox* cbBetClarifier() const { return FBetClarifier; }
    QWidget* plDetails() const { return FDetails; }
    QWidget* plFixedOdds() const { return FFixedOdds; }
    TOddsEdit* edOdds() const { return FOdds; }
    QWidget* plRelativeOdds() const { return FRelativeOdds; }
    TOddsOffsetFrame* edOffset() const { return FOffset; }
    QWidget* plSelExpr() const { return FSelExprPanel; }
    QLineEdit* edSelExpr() const { return FSelExpr; }
    QToolButton* btnHelp() const { return FHelp; }

    // Fires no OnChange.
    void DataToCtrls(const TPriceIdent& price);
    void CtrlsToData(TPriceIdent& price) const;

    TSubFrameChangeEvent OnChange;

private:
    void OddsTypeChanged();
    void ApplyPanelRule();
    void ApplyClarifierRule();
    void Changed();

    bool FInUpdate = false;
    QWidget* FLeftPane;
    QComboBox* FOddsType;
    QComboBox* FBetClarifier;
    QWidget* FDetails;
    QWidget* FFixedOdds;
    TOddsEdit* FOdds;
    QWidget* FRelativeOdds;
    TOddsOffsetFrame* FOffset;
    QWidget* FSelExprPanel;
    QLineEdit* FSelExpr;
    QToolButton* FHelp;
};

// A titled box around one price; the host sets the title ("Bet Odds",
// "Trigger Odds", "From", ...) and works with SingleOddsFrame1.
class TPriceIdentFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPriceIdentFrame)

public:
    explicit TPriceIdentFrame(QWidget* parent = nullptr);

    QGroupBox* gbPrice() const { return FBox; }
    TSingleOddsFrame* SingleOddsFrame1() const { return FOdds; }

private:
    QGroupBox* FBox;
    TSingleOddsFrame* FOdds;
};

// The kind of a market price (no fixed price, no expression) and, for the
// bet kinds, the bet clarifier; as wide as its visible lists.
class TPriceKind2Frame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPriceKind2Frame)

public:
    explicit TPriceKind2Frame(QWidget* parent = nullptr);

    QComboBox* cbOddsType() const { return FOddsType; }
    QComboBox* cbBetClarifier() const { return FBetClarifier; }

    // Fires no OnChange.
    void DataToCtrls(TPriceKind2 priceKind, TBetClarifier clarifier);
    // `clarifier` is written for the bet kinds only.
    void CtrlsToData(TPriceKind2& priceKind, TBetClarifier& clarifier) const;

    TSubFrameChangeEvent OnChange;

private:
    void ApplyClarifierRule();
    void Changed();

    bool FInUpdate = false;
    QComboBox* FOddsType;
    QComboBox* FBetClarifier;
};

// A market price kind and an offset in a row, the offset right of a line
// that follows the kind frame's width.
class TSingleOddsFrame2 : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSingleOddsFrame2)

public:
    explicit TSingleOddsFrame2(QWidget* parent = nullptr);

    TPriceKind2Frame* PriceKind2Frame1() const { return FKind; }
    QWidget* plBevel() const { return FBevel; }
    TOddsOffsetFrame* edOffset() const { return FOffset; }

    // Fires no OnChange.
    void DataToCtrls(const TPriceIdent2& price);
    // BetClarifier is written for the bet kinds only.
    void CtrlsToData(TPriceIdent2& price) const;

    TSubFrameChangeEvent OnChange;

private:
    void Changed();

    bool FInUpdate = false;
    TPriceKind2Frame* FKind;
    QWidget* FBevel;
    TOddsOffsetFrame* FOffset;
};

// Which odds a bet must have: any, one price, or a range. The frame is as
// tall as the chosen kind needs.
class TBetOddsFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetOddsFrame)

public:
    explicit TBetOddsFrame(QWidget* parent = nullptr);

    QGroupBox* gbOdds() const { return FBox; }
    TRadioButtonEx* rbAnyOdds() const { return FKindButtons.at(pk3AnyOdds); }
    TRadioButtonEx* rbSingleOdds() const { return FKindButtons.at(pk3SingleOdds); }
    TRadioButtonEx* rbOddsRange() const { return FKindButtons.at(pk3OddsRange); }
    TPriceIdentFrame* piSingleOdds() const { return FSingle; }
    TPriceIdentFrame* piFrom() const { return FFrom; }
    TPriceIdentFrame* piTo() const { return FTo; }

    // Checking the kind's button lays the frame out and fires OnChange, also
    // here: the frame has no update guard.
    void DataToCtrls(const TPriceIdentOptional3& odds);
    // Every price is written, whatever the kind.
    void CtrlsToData(TPriceIdentOptional3& odds) const;

    TSubFrameChangeEvent OnChange;

private:
    void KindClicked();
    void LayOut();
    void Changed();

    QGroupBox* FBox;
    QList<TRadioButtonEx*> FKindButtons;
    TPriceIdentFrame* FSingle;
    TPriceIdentFrame* FFrom;
    TPriceIdentFrame* FTo;
};
