/*
 * Edits the two conditions that compare an expression's result with a value, and tests the
 * expression from the editor. TExpressionControls builds the shared boxes and wires the test; each
 * frame passes it one callback for changes and one that completes the test's input. DataToCtrls
 * fills the widgets with FInUpdate set, so that loading is not reported as a change, and
 * CtrlsToData writes them back. DataToCtrls also remembers the condition, which a later test needs
 * to find its rule.
 */
#include <ui/automation/condition_frames/expression_condition_frames.h>

#include <automation/auto_rule.h>
#include <automation/conditions/expression_conditions.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/expression_test.h>
#include <ui/automation/fm_expression_help.h>
#include <ui/automation/fr_selection.h>
#include <ui/controls/fr_float_edit.h>

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Where the condition sits in its rule, for the test's look-up of its market.
void SetTestComponent(TExpressionTestInput& input, TRuleCondition* condition)
{
    // Without a condition or a rule the input names no component, and its remaining fields stay as
    // they were.
    input.Rule = condition ? condition->Rule() : nullptr;
    if (!input.Rule)
        return;
    input.ComponentKind = TTestComponentKind::tckCondition;
    input.ComponentIndex = input.Rule->IndexOfCondition(condition);
    // The target market is resolved only if the rule really lists this condition, that is, if its
    // index is not negative.
    input.ResolveTargetMarket = input.ComponentIndex >= 0;
}

} // namespace

// `panel` is the parent of the two boxes, while `frame` owns the command and bounds most of the
// connections. The boxes are not placed here, which lets a frame put its own box between them. The
// lambdas hold `this`, so the object must stay at its address once built; both frames keep it as a
// member.
TExpressionControls::TExpressionControls(QWidget* frame, QWidget* panel, bool selectionKind,
    std::function<void()> changed, std::function<void(TExpressionTestInput&)> prepareTest)
{
    FDetails = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(FDetails);
    edValue = NewFloatEdit(FDetails, "edValue", -10000000, 10000000, 200, 1);
    AddSentence(FDetails, {"The expression result", "is", cbCmpKind, edValue});

    FExpression = NewGroupBox(panel, "gbExpression", TranslateText("Expression"));
    edFormula = new QPlainTextEdit(FExpression);
    edFormula->setObjectName(QStringLiteral("edFormula"));
    edFormula->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The height follows the font: a line spacing of 16 pixels gives 80.
    edFormula->setFixedHeight(edFormula->fontMetrics().lineSpacing() * 5);
    BoxLayout(FExpression)->addWidget(edFormula);
    auto* buttons = new QWidget(FExpression);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    cmdTest = new QAction(TranslateText("Test"), frame);
    cmdTest->setObjectName(QStringLiteral("cmdTest"));
    btnTest = new QPushButton(cmdTest->text(), buttons);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnHelp = new QPushButton(TranslateText("Help..."), buttons);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    lbRes = new QLabel(TranslateText("Result: n/a"), buttons);
    lbRes->setObjectName(QStringLiteral("lbRes"));
    lbRes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbRes->setWordWrap(true);
    lbRes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label stays hidden at first; a failed preparation below shows it along with its message.
    lbRes->setVisible(false);
    for (QPushButton* button : {btnTest, btnHelp}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    // The result keeps to the right, beside the buttons or on its own.
    row->addStretch(1);
    // The label has a stretch factor of 10 against the spacer's 1, so a long result gets nearly
    // all the spare width before it wraps. While the label is hidden, the spacer alone fills the
    // row.
    row->addWidget(lbRes, 10);
    BoxLayout(FExpression)->addWidget(buttons);

    // The runner receives a function and not the text, so each call reads the formula as it stands
    // at that moment.
    FRunner = new TExpressionTestRunner(
        frame, cmdTest, lbRes, [this] { return edFormula->toPlainText(); });
    // The button follows the command's state.
    QObject::connect(
        cmdTest, &QAction::changed, btnTest, [this] { btnTest->setEnabled(cmdTest->isEnabled()); });
    QObject::connect(btnTest, &QPushButton::clicked, cmdTest, &QAction::trigger);
    QObject::connect(cmdTest, &QAction::triggered, frame, [this, prepareTest] {
        TExpressionTestInput input;
        input.Expression = edFormula->toPlainText();
        // The frame adds its part to the input after the expression is set. If that raises an
        // Exception, the message appears as the result and no test starts.
        try {
            prepareTest(input);
        } catch (const Exception& error) {
            lbRes->setText(TranslateText(STestError).arg(error.Message().trimmed()));
            lbRes->setVisible(true);
            return;
        }
        FRunner->Start(input);
    });
    QObject::connect(btnHelp, &QPushButton::clicked, frame,
        [frame, selectionKind] { ShowExpressionHelp(frame, selectionKind); });

    // The handlers are connected after the starting values are set, so building the controls does
    // not call `changed` on a frame still under construction.
    OnListChange(cbCmpKind, changed);
    OnEditChange(edValue, changed);
    QObject::connect(edFormula, &QPlainTextEdit::textChanged, frame, [this, changed] {
        FRunner->UpdateTest();
        changed();
    });
    FRunner->UpdateTest();
    // The connection above acts only when the command changes, so the button takes over the
    // present state once by hand.
    btnTest->setEnabled(cmdTest->isEnabled());
}

// ---- TMarketExpressionConditionFrame ------------------------------------------------

TMarketExpressionConditionFrame::TMarketExpressionConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
    , Controls(
          this, BackgroundPanel(), false, [this] { Changed(); },
          [this](TExpressionTestInput& input) { PrepareTest(input); })
{
    AddToBackground(Controls.Details());
    QGroupBox* sorting
        = NewGroupBox(BackgroundPanel(), "gbSorting", TranslateText("Selection Sorting"));
    // The entries must keep the order of the sort enumerations, as their positions are cast to
    // them when saving and testing.
    cbSortBy = NewEnumList(sorting, "cbSortBy",
        {"Betfair Row", "Back Odds", "Lay Odds", "LTP", "Traded Volume", "Near/Actual SP",
            "Far/Actual SP"});
    cbSortOrder = NewEnumList(sorting, "cbSortOrder", {"Ascending", "Descending"});
    AddSentence(sorting, {"Sort By:", cbSortBy, "Sort Order:", cbSortOrder});
    AddToBackground(sorting);
    AddToBackground(Controls.Expression());
    OnListChange(cbSortBy, [this] { Changed(); });
    OnListChange(cbSortOrder, [this] { Changed(); });
}

// The base class loads its part first. A condition of another kind leaves this frame's own widgets
// and the remembered condition untouched.
void TMarketExpressionConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketExpressionCondition*>(Condition);
    if (!condition)
        return;
    FCondition = Condition;
    // The setters below set off the change handlers; Changed() sees the flag and stays quiet until
    // the scope ends.
    const TInUpdate update(FInUpdate);
    SetCmpKind(Controls.cbCmpKind, condition->CmpKind());
    Controls.edValue->SetValue(condition->Value());
    SetListIndex(cbSortBy, static_cast<int>(condition->SortBy()));
    SetListIndex(cbSortOrder, static_cast<int>(condition->SortOrder()));
    // Setting the text still makes the runner update its state, because the flag mutes only the
    // report of a change.
    Controls.edFormula->setPlainText(condition->Expression());
}

// The casts from list positions rely on GetListIndex, which turns a blank list into ordinal 0, so
// a blank sort field is saved as the first entry.
void TMarketExpressionConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketExpressionCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(Controls.cbCmpKind));
    condition->SetValue(Controls.edValue->Value());
    condition->SetSortBy(static_cast<RuleIdentTypes::TSortBy>(GetListIndex(cbSortBy)));
    condition->SetSortOrder(static_cast<RuleIdentTypes::TSortOrder>(GetListIndex(cbSortOrder)));
    condition->SetExpression(Controls.edFormula->toPlainText());
}

// The sorting is read from the lists and not from the condition, so a test uses choices that have
// not been saved yet.
void TMarketExpressionConditionFrame::PrepareTest(TExpressionTestInput& input)
{
    input.MarketExpression = true;
    // This enumeration is the global one, while CtrlsToData casts the same position to the one in
    // RuleIdentTypes; the entries have to match both.
    input.SortBy = static_cast<::TSortBy>(GetListIndex(cbSortBy));
    input.SortOrder = static_cast<::TSortOrder>(GetListIndex(cbSortOrder));
    SetTestComponent(input, FCondition);
}

void TMarketExpressionConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionFormulaConditionFrame ------------------------------------------------

TSelectionFormulaConditionFrame::TSelectionFormulaConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
    , Controls(
          this, BackgroundPanel(), true, [this] { Changed(); },
          [this](TExpressionTestInput& input) { PrepareTest(input); })
{
    AddToBackground(Controls.Details());
    AddToBackground(Controls.Expression());
}

void TSelectionFormulaConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionFormulaCondition*>(Condition);
    if (!condition)
        return;
    // PrepareTest runs on a later click and needs the condition then, so the pointer is kept
    // beyond this call.
    FCondition = Condition;
    const TInUpdate update(FInUpdate);
    SetCmpKind(Controls.cbCmpKind, condition->CmpKind());
    Controls.edValue->SetValue(condition->Value());
    Controls.edFormula->setPlainText(condition->Expression());
}

// Saves the comparison, value and formula after the base class has saved its part; a condition of
// another kind gets only the base class's part.
void TSelectionFormulaConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionFormulaCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(Controls.cbCmpKind));
    condition->SetValue(Controls.edValue->Value());
    condition->SetExpression(Controls.edFormula->toPlainText());
}

void TSelectionFormulaConditionFrame::PrepareTest(TExpressionTestInput& input)
{
    input.MarketExpression = false;
    // The cast gives null before a condition is loaded, and then the input gets no selection and
    // the test goes on without one.
    auto* condition = dynamic_cast<TSelectionCondition*>(FCondition);
    if (condition) {
        // The test reads the selection from the condition itself, so the
        // chooser's setting is written there first; it stays there even when
        // the editor is cancelled.
        SelectionFrame1()->CtrlsToData(*condition->SelectionIdent());
        input.Selection = condition->SelectionIdent();
    }
    // Without the selection the expression is evaluated on its own.
    input.SelectionRequired = false;
    SetTestComponent(input, FCondition);
}

// Both the shared controls and loading lead here; only changes outside DataToCtrls are passed on.
void TSelectionFormulaConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
