#pragma once

#include <ui/automation/fr_action_bases.h>

#include <QString>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TAutoRule;
class TExpressionTestRunner;
class TRadioButtonEx;
class TSelectionSortingFrame;

// The settings of the actions that set a user variable: its name (which
// must be an identifier before the rule can be saved), its value (a market
// expression, a chosen selection, or a selection expression) and its scope,
// with a "Test" of the expression against the rule's market. User-interface
// thread only; the test and the selection look-up answer here.

inline constexpr char SInvalidVarName[] = "Error: Invalid name. An identifier must start with a "
                                          "letter or underscore and contain only letters, digits, "
                                          "or underscores.";

// A letter or underscore, then letters, digits or underscores; nothing trimmed.
bool IsValidVarIdent(const QString& name);

// The controls both frames share: the name with its error, the expression
// with its test and help, the scope.
struct TSetVarControls {
    QGroupBox* gbVarName = nullptr;
    QLineEdit* edVarName = nullptr;
    QLabel* lbVarNameError = nullptr;
    QGroupBox* gbExpression = nullptr;
    QPlainTextEdit* edVarExpression = nullptr;
    QLabel* lbRes = nullptr;
    QAction* cmdTest = nullptr;
    QToolButton* btnTest = nullptr;
    QPushButton* btnHelp = nullptr;
    QGroupBox* gbScope = nullptr;
    TRadioButtonEx* rbScopeMarket = nullptr;
    TRadioButtonEx* rbScopeEvent = nullptr;
    TRadioButtonEx* rbScopeSport = nullptr;
    TRadioButtonEx* rbScopeGlobal = nullptr;
    TExpressionTestRunner* Runner = nullptr;
};

class TMarketSetVarActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSetVarActionFrame)

public:
    explicit TMarketSetVarActionFrame(QWidget* parent = nullptr);
    ~TMarketSetVarActionFrame() override;

    bool IsReadyToSave() override;
    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    // The look-up of the selection chooser's list (tests).
    const TSelectionListLookup& Lookup() const { return *FLookup; }

    TSetVarControls Ctrls;
    QGroupBox* gbVarTypeValue;
    QWidget* plHeader;
    TRadioButtonEx* rbExpression;
    TRadioButtonEx* rbSelection;
    QWidget* plVarValue;
    QWidget* plVarExpression;
    TSelectionSortingFrame* SelectionSortingFrame1;
    QWidget* plVarSelection;
    TSelectionFrame* SelectionFrame1;

protected:
    void MarketChanged() override;

private:
    void ApplyPanelRule();
    void Test();

    bool FInUpdate = false;
    // Set while the chooser's market is looked up.
    bool FLookupBusy = false;
    TAutoRule* FRule = nullptr;
    std::shared_ptr<TAutoMarket> FDefMarket;
    std::unique_ptr<TSelectionListLookup> FLookup;
};

class TMarketSetVarSEActionFrame : public TSelectionActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketSetVarSEActionFrame)

public:
    explicit TMarketSetVarSEActionFrame(QWidget* parent = nullptr);

    // The name alone: the selection look-up does not hold saving.
    bool IsReadyToSave() override;
    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TSetVarControls Ctrls;

private:
    void Test();

    bool FInUpdate = false;
    TAutoRule* FRule = nullptr;
};
