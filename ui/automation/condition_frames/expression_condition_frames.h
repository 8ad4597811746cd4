#pragma once

#include <ui/automation/fr_condition_bases.h>

#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TExpressionTestRunner;
class TFloatEdit;
struct TExpressionTestInput;

// The settings of the conditions that compare the result of the user's
// expression with a value, with a "Test" of the expression on the market's
// data as it is now. The test runs off the user-interface thread, so the
// editor keeps answering while another market of the event is looked up.

// What both frames show: "The expression result" "is" [comparison] [value],
// the expression, "Test", "Help..." and the result of the last test.
class TExpressionControls {
public:
    TExpressionControls(QWidget* frame, QWidget* panel, bool selectionKind,
        std::function<void()> changed, std::function<void(TExpressionTestInput&)> prepareTest);

    QGroupBox* Details() const { return FDetails; }
    QGroupBox* Expression() const { return FExpression; }
    TExpressionTestRunner* Runner() const { return FRunner; }

    QComboBox* cbCmpKind;
    TFloatEdit* edValue;
    QPlainTextEdit* edFormula;
    QAction* cmdTest;
    QPushButton* btnTest;
    QPushButton* btnHelp;
    QLabel* lbRes;

private:
    QGroupBox* FDetails;
    QGroupBox* FExpression;
    TExpressionTestRunner* FRunner;
};

class TMarketExpressionConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketExpressionConditionFrame)

public:
    explicit TMarketExpressionConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TExpressionControls Controls;
    QComboBox* cbSortBy;
    QComboBox* cbSortOrder;

private:
    void PrepareTest(TExpressionTestInput& input);
    void Changed();

    bool FInUpdate = false;
    // The condition being edited; it lives as long as the editor.
    TRuleCondition* FCondition = nullptr;
};

class TSelectionFormulaConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionFormulaConditionFrame)

public:
    explicit TSelectionFormulaConditionFrame(QWidget* parent = nullptr);
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TExpressionControls Controls;

private:
    // Writes the selection chooser into the condition, whose selection the
    // test reads.
    void PrepareTest(TExpressionTestInput& input);
    void Changed();

    bool FInUpdate = false;
    TRuleCondition* FCondition = nullptr;
};
