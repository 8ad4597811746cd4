#pragma once

#include <automation/rule_idents.h>
#include <model/trading_types.h>
#include <ui/automation/sub_frames/price_frames.h>

#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QToolButton;
class TAutoRule;
class TCheckBoxEx;
class TFloatEdit;

// The small editors of stakes, amounts, selection orders and rule links
// that bet and condition settings embed. Combos map to the rule model's
// enumerations by ordinal. User-interface thread only.

// How big a bet is: a fixed amount, a share of the balance or bank, by book
// percentage, or a selection expression; for the first three, whether the
// amount is the lay bet's liability (or the back bet's profit).
class TBetStakeFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetStakeFrame)

public:
    explicit TBetStakeFrame(QWidget* parent = nullptr);

    QComboBox* cbStakeType() const { return FStakeType; }
    QWidget* plStakeValue() const { return FValuePanel; }
    TFloatEdit* edValue() const { return FValue; }
    TCheckBoxEx* chkStakeIsLiability() const { return FIsLiability; }
    QWidget* plSelExpr() const { return FSelExprPanel; }
    QLineEdit* edSelExpr() const { return FSelExpr; }
    QToolButton* btnHelp() const { return FHelp; }

    void DataToCtrls(const TStakeIdent& stake, TBidType betType);
    // The liability box is saved only where it shows; false elsewhere.
    void CtrlsToData(TStakeIdent& stake) const;

    // The side of the bet the stake is for; it names the liability box.
    TBidType BetType() const { return FBetType; }
    void SetBetType(TBidType value);

private:
    void ApplyStakeTypeRule();

    TBidType FBetType = btBack;
    QComboBox* FStakeType;
    QWidget* FValuePanel;
    TFloatEdit* FValue;
    TCheckBoxEx* FIsLiability;
    QWidget* FSelExprPanel;
    QLineEdit* FSelExpr;
    QToolButton* FHelp;
};

// An amount of money: fixed, or a share of the balance or bank.
class TAmountIdentFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAmountIdentFrame)

public:
    explicit TAmountIdentFrame(QWidget* parent = nullptr);

    QComboBox* cbAmountType() const { return FAmountType; }
    TFloatEdit* edValue() const { return FValue; }

    void DataToCtrls(const TAmountIdent& amount);
    void CtrlsToData(TAmountIdent& amount) const;

private:
    QComboBox* FAmountType;
    TFloatEdit* FValue;
};

// An amount of money for a market: fixed, a share of the balance or bank,
// or a market expression.
class TMarketAmountIdentFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketAmountIdentFrame)

public:
    explicit TMarketAmountIdentFrame(QWidget* parent = nullptr);

    QComboBox* cbAmountType() const { return FAmountType; }
    QWidget* plValue() const { return FValuePanel; }
    TFloatEdit* edValue() const { return FValue; }
    QWidget* plME() const { return FExprPanel; }
    QLineEdit* edME() const { return FExpr; }
    QToolButton* btnHelp() const { return FHelp; }

    void DataToCtrls(const TMarketAmountIdent& amount);
    // Through the identifier's writers, so it counts as changed; the
    // expression as typed.
    void CtrlsToData(TMarketAmountIdent& amount) const;

private:
    void ApplyAmountTypeRule();

    QComboBox* FAmountType;
    QWidget* FValuePanel;
    TFloatEdit* FValue;
    QWidget* FExprPanel;
    QLineEdit* FExpr;
    QToolButton* FHelp;
};

// The order of a market's selections for market expressions.
class TSelectionSortingFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionSortingFrame)

public:
    explicit TSelectionSortingFrame(QWidget* parent = nullptr);

    QComboBox* cbSortBy() const { return FSortBy; }
    QComboBox* cbSortOrder() const { return FSortOrder; }

    // Fires no OnChange.
    void DataToCtrls(const TSelectionSortingIdent& sorting);
    void CtrlsToData(TSelectionSortingIdent& sorting) const;
    // The order chosen now.
    ::TSortBy SortBy() const;
    ::TSortOrder SortOrder() const;

    // A change of either list by the user.
    TSubFrameChangeEvent OnChange;

private:
    bool FInUpdate = false;
    QComboBox* FSortBy;
    QComboBox* FSortOrder;
};

// Another rule of the same strategy, or none. The entries hold the rules
// weakly: a rule deleted meanwhile reads as none.
class TRuleLinkFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRuleLinkFrame)

public:
    explicit TRuleLinkFrame(QWidget* parent = nullptr);

    QComboBox* cbRule() const { return FRule; }

    // Lists "(none)" and every rule of `rule`'s strategy but `rule` itself;
    // chooses `linkedRule`, "(none)" for none, and nothing when it is not
    // listed (deleted from the strategy).
    void DataToCtrls(const TAutoRule* rule, const std::shared_ptr<TAutoRule>& linkedRule);
    // The chosen rule; none for "(none)" and when nothing is chosen.
    std::shared_ptr<TAutoRule> CtrlsToData() const;

    TSubFrameChangeEvent OnChange;

private:
    QComboBox* FRule;
    // The rule of each entry, in entry order.
    std::vector<std::weak_ptr<TAutoRule>> FRules;
};
