/*
 * Edits the two actions that store a value in a named variable: one takes a market expression or a
 * selection, the other a selection expression. Both build their name, expression and scope
 * controls with the same helper and differ in where they place them and in what a test run is
 * given. DataToCtrls fills the controls from an action and remembers its rule, CtrlsToData writes
 * them back, and IsReadyToSave tells whether the name is acceptable. In the market frame a lookup
 * object carries the chosen selection through loading, market changes and saving. Test runs on the
 * text now in the controls, so nothing has to be saved first.
 */
#include <ui/automation/action_frames/set_var_action_frames.h>

#include <automation/actions/set_var_actions.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/rule_idents.h>
#include <model/translation.h>
#include <ui/automation/expression_test.h>
#include <ui/automation/fm_expression_help.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/selection_lookup.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plain ASCII letters and the underscore only, so an accented or Cyrillic letter is refused, which
// QChar::isLetter would let through. Digits are left out because a name may not begin with one;
// IsValidVarIdent adds them for the later characters.
bool IsIdentStart(QChar c)
{
    return c == QLatin1Char('_') || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Builds the name, expression and scope groups into `ctrls`; the frame
// places them. `selectionKind`: the expression is a selection expression.
void BuildSetVarControls(QWidget* frame, QWidget* panel, TSetVarControls& ctrls, bool selectionKind)
{
    // The groups start as children of the panel, while the action and the test runner belong to
    // the frame. cmdTest is not connected here, since each frame gathers a different input for its
    // test.
    ctrls.gbVarName = new QGroupBox(TranslateText("Variable Identifier"), panel);
    ctrls.gbVarName->setObjectName(QStringLiteral("gbVarName"));
    auto* nameLayout = new QVBoxLayout(ctrls.gbVarName);
    ctrls.edVarName = new QLineEdit(ctrls.gbVarName);
    ctrls.edVarName->setObjectName(QStringLiteral("edVarName"));
    nameLayout->addWidget(ctrls.edVarName);
    ctrls.lbVarNameError = new QLabel(TranslateText(SInvalidVarName), ctrls.gbVarName);
    ctrls.lbVarNameError->setObjectName(QStringLiteral("lbVarNameError"));
    ctrls.lbVarNameError->setWordWrap(true);
    // Hidden at first although an empty name is invalid: textChanged has not fired yet.
    // DataToCtrls sets the visibility itself for the same reason.
    ctrls.lbVarNameError->setVisible(false);
    nameLayout->addWidget(ctrls.lbVarNameError);
    QLabel* error = ctrls.lbVarNameError;
    // The label is the context object, so the connection ends with it, and the lambda holds the
    // pointer itself rather than a reference to `ctrls`.
    QObject::connect(ctrls.edVarName, &QLineEdit::textChanged, error,
        [error](const QString& name) { error->setVisible(!IsValidVarIdent(name)); });

    ctrls.gbExpression = new QGroupBox(TranslateText("Expression"), panel);
    ctrls.gbExpression->setObjectName(QStringLiteral("gbExpression"));
    auto* exprLayout = new QVBoxLayout(ctrls.gbExpression);
    ctrls.edVarExpression = new QPlainTextEdit(ctrls.gbExpression);
    ctrls.edVarExpression->setObjectName(QStringLiteral("edVarExpression"));
    // Room for four text lines plus 12 pixels for the edges: a line spacing of 16 gives 16 * 4 +
    // 12 = 76.
    ctrls.edVarExpression->setFixedHeight(ctrls.edVarExpression->fontMetrics().lineSpacing() * 4 + 12);
    exprLayout->addWidget(ctrls.edVarExpression);
    auto* row = new QHBoxLayout;
    ctrls.lbRes = new QLabel(TranslateText("Result: n/a"), ctrls.gbExpression);
    ctrls.lbRes->setObjectName(QStringLiteral("lbRes"));
    ctrls.lbRes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ctrls.lbRes->setWordWrap(true);
    ctrls.lbRes->setVisible(false);
    // The buttons keep to the right whether or not a result shows.
    row->addStretch(1);
    // Against the spacer's stretch of 1, a visible result gets about 100 of 101 parts of the spare
    // width. A hidden label takes none, and the spacer alone then fills the row.
    row->addWidget(ctrls.lbRes, 100);
    ctrls.cmdTest = new QAction(TranslateText("Test"), frame);
    ctrls.cmdTest->setObjectName(QStringLiteral("cmdTest"));
    ctrls.btnTest = new QToolButton(ctrls.gbExpression);
    ctrls.btnTest->setObjectName(QStringLiteral("btnTest"));
    // The button takes its text and enabled state from cmdTest, so whoever changes the action,
    // which is also handed to the runner, changes the button too.
    ctrls.btnTest->setDefaultAction(ctrls.cmdTest);
    ctrls.btnTest->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(ctrls.btnTest);
    ctrls.btnHelp = new QPushButton(TranslateText("Help..."), ctrls.gbExpression);
    ctrls.btnHelp->setObjectName(QStringLiteral("btnHelp"));
    row->addWidget(ctrls.btnHelp);
    exprLayout->addLayout(row);
    QObject::connect(ctrls.btnHelp, &QPushButton::clicked, frame,
        [frame, selectionKind] { ShowExpressionHelp(frame->window(), selectionKind); });
    QPlainTextEdit* expression = ctrls.edVarExpression;
    // The runner gets a function instead of a string, so it reads the text as it stands at the
    // moment of each call.
    ctrls.Runner = new TExpressionTestRunner(
        frame, ctrls.cmdTest, ctrls.lbRes, [expression] { return expression->toPlainText(); });
    TExpressionTestRunner* runner = ctrls.Runner;
    QObject::connect(expression, &QPlainTextEdit::textChanged, runner,
        [runner] { runner->UpdateTest(); });
    // No textChanged has been emitted for the initially empty editor, so the first state is set by
    // hand.
    runner->UpdateTest();

    ctrls.gbScope = new QGroupBox(TranslateText("Variable Scope"), panel);
    ctrls.gbScope->setObjectName(QStringLiteral("gbScope"));
    auto* scopeLayout = new QHBoxLayout(ctrls.gbScope);
    const auto scopeButton = [&](const char* name, const char* caption) {
        auto* button = new TRadioButtonEx(TranslateText(caption), ctrls.gbScope);
        button->setObjectName(QLatin1String(name));
        scopeLayout->addWidget(button);
        return button;
    };
    ctrls.rbScopeMarket = scopeButton("rbScopeMarket", "Market");
    ctrls.rbScopeEvent = scopeButton("rbScopeEvent", "Event");
    ctrls.rbScopeSport = scopeButton("rbScopeSport", "Sport");
    ctrls.rbScopeGlobal = scopeButton("rbScopeGlobal", "Global");
    scopeLayout->addStretch(1);
    ctrls.rbScopeMarket->setChecked(true);
}

// The position in this list is the number converted to and from TVarScope: 0 is Market, 1 Event, 2
// Sport and 3 Global. Reordering the list alone would make saved scopes load as different ones.
QList<TRadioButtonEx*> ScopeButtons(const TSetVarControls& ctrls)
{
    return {ctrls.rbScopeMarket, ctrls.rbScopeEvent, ctrls.rbScopeSport, ctrls.rbScopeGlobal};
}

void ScopeToCtrls(const TSetVarControls& ctrls, ::TVarScope scope)
{
    const QList<TRadioButtonEx*> buttons = ScopeButtons(ctrls);
    const int index = static_cast<int>(scope);
    // A value outside the list, such as 4 with these four buttons, leaves the present choice
    // untouched instead of indexing past the end.
    if (index >= 0 && index < buttons.size())
        buttons[index]->setChecked(true);
}

::TVarScope ScopeOfCtrls(const TSetVarControls& ctrls)
{
    const int index = GetRadioButtonIndex(ScopeButtons(ctrls));
    // A negative index means that no button is checked; the scope then falls back to the market.
    return index < 0 ? vsMarket : static_cast<::TVarScope>(index);
}

} // namespace

// Decides both the error label and IsReadyToSave, so the two agree. "_x1" passes; "1x" fails on
// its first character, "a b" on the space, and an empty name fails at once.
bool IsValidVarIdent(const QString& name)
{
    // The empty test must come first, because front() may not be called on an empty string.
    if (name.isEmpty() || !IsIdentStart(name.front()))
        return false;
    for (const QChar c : name) {
        // Digits can be allowed at every position here, as the check above has already refused one
        // at the front.
        if (!IsIdentStart(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- market expression

TMarketSetVarActionFrame::TMarketSetVarActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
{
    QWidget* panel = BackgroundPanel();
    BuildSetVarControls(this, panel, Ctrls, false);
    AddToBackground(Ctrls.gbVarName);

    gbVarTypeValue = new QGroupBox(TranslateText("Variable Type \\ Value"), panel);
    gbVarTypeValue->setObjectName(QStringLiteral("gbVarTypeValue"));
    auto* typeLayout = new QVBoxLayout(gbVarTypeValue);
    plHeader = new QWidget(gbVarTypeValue);
    plHeader->setObjectName(QStringLiteral("plHeader"));
    auto* headerLayout = new QHBoxLayout(plHeader);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    rbExpression = new TRadioButtonEx(TranslateText("Expression"), plHeader);
    rbExpression->setObjectName(QStringLiteral("rbExpression"));
    rbSelection = new TRadioButtonEx(TranslateText("Selection"), plHeader);
    rbSelection->setObjectName(QStringLiteral("rbSelection"));
    headerLayout->addWidget(rbExpression);
    headerLayout->addWidget(rbSelection);
    headerLayout->addStretch(1);
    rbExpression->setChecked(true);
    typeLayout->addWidget(plHeader);

    plVarValue = new QWidget(gbVarTypeValue);
    plVarValue->setObjectName(QStringLiteral("plVarValue"));
    auto* valueLayout = new QVBoxLayout(plVarValue);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    plVarExpression = new QWidget(plVarValue);
    plVarExpression->setObjectName(QStringLiteral("plVarExpression"));
    auto* exprLayout = new QVBoxLayout(plVarExpression);
    exprLayout->setContentsMargins(0, 0, 0, 0);
    SelectionSortingFrame1 = new TSelectionSortingFrame(plVarExpression);
    SelectionSortingFrame1->setObjectName(QStringLiteral("SelectionSortingFrame1"));
    exprLayout->addWidget(SelectionSortingFrame1);
    // The helper made this group a child of the panel. Moving it under plVarExpression lets one
    // setVisible call hide the sorting and the expression together.
    Ctrls.gbExpression->setParent(plVarExpression);
    exprLayout->addWidget(Ctrls.gbExpression);
    valueLayout->addWidget(plVarExpression);
    plVarSelection = new QWidget(plVarValue);
    plVarSelection->setObjectName(QStringLiteral("plVarSelection"));
    auto* selLayout = new QVBoxLayout(plVarSelection);
    selLayout->setContentsMargins(0, 0, 0, 0);
    SelectionFrame1 = new TSelectionFrame(plVarSelection);
    SelectionFrame1->setObjectName(QStringLiteral("SelectionFrame1"));
    selLayout->addWidget(SelectionFrame1);
    valueLayout->addWidget(plVarSelection);
    typeLayout->addWidget(plVarValue);
    AddToBackground(gbVarTypeValue);
    AddToBackground(Ctrls.gbScope);

    FLookup = std::make_unique<TSelectionListLookup>(SelectionFrame1, FLookupBusy);
    // `clicked` is not emitted by setChecked, so a choice made in code does not reach this
    // handler; the constructor and DataToCtrls call ApplyPanelRule themselves.
    for (TRadioButtonEx* button : {rbExpression, rbSelection})
        connect(button, &QAbstractButton::clicked, this, [this] { ApplyPanelRule(); });
    for (TRadioButtonEx* button : ScopeButtons(Ctrls))
        connect(button, &QAbstractButton::clicked, this, [this] { ApplyPanelRule(); });
    connect(Ctrls.cmdTest, &QAction::triggered, this, [this] { Test(); });
    // Both value panels have been added by now; this first call leaves just the expression panel
    // showing.
    ApplyPanelRule();
}

// Defined here, where TSelectionListLookup is a complete type, as deleting the lookup requires.
TMarketSetVarActionFrame::~TMarketSetVarActionFrame() = default;

// Only the name is checked: an empty expression or a missing selection does not hold back saving
// here.
bool TMarketSetVarActionFrame::IsReadyToSave()
{
    return IsValidVarIdent(Ctrls.edVarName->text());
}

void TMarketSetVarActionFrame::ApplyPanelRule()
{
    // While DataToCtrls is filling the controls the panels stay as they are; it calls again once
    // the flag is cleared.
    if (FInUpdate)
        return;
    const bool expression = !rbSelection->isChecked();
    // The layouts size the group to the panel shown.
    plVarExpression->setVisible(expression);
    plVarSelection->setVisible(!expression);
}

void TMarketSetVarActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TMarketSetVarAction*>(Action);
    // Set before the early return, so an action of another type clears the rule and a later test
    // cannot use the one from the previous load.
    FRule = action ? action->Rule() : nullptr;
    if (!action)
        return;
    FInUpdate = true;
    Ctrls.edVarName->setText(action->VarName());
    (action->VarType() == TVarType::vtSelection ? rbSelection : rbExpression)->setChecked(true);
    SelectionSortingFrame1->DataToCtrls(*action->ExprSelSorting());
    Ctrls.edVarExpression->setPlainText(action->Expression());
    ScopeToCtrls(Ctrls, action->VarScope());
    FInUpdate = false;
    ApplyPanelRule();
    // setText emits textChanged only when the text differs. Loading an empty name into an empty
    // field would otherwise leave the error hidden.
    Ctrls.lbVarNameError->setVisible(!IsValidVarIdent(Ctrls.edVarName->text()));
    // Null when there is no rule or its market is not a TAutoMarket. The pointer is kept because
    // MarketChanged passes it to the lookup again.
    FDefMarket = FRule ? std::dynamic_pointer_cast<TAutoMarket>(FRule->Market()) : nullptr;
    FLookup->Start(FDefMarket, *action->MarketIdent(), *action->SelectionIdent());
}

void TMarketSetVarActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TMarketSetVarAction*>(Action);
    if (!action)
        return;
    action->SetVarName(Ctrls.edVarName->text());
    action->SetVarType(rbSelection->isChecked() ? TVarType::vtSelection : TVarType::vtNumeric);
    // Both kinds of value: the editor writes into a new action, and the one
    // not in use comes back when the user switches back. Files keep only the
    // one in use.
    SelectionSortingFrame1->CtrlsToData(*action->ExprSelSorting());
    action->SetExpression(Ctrls.edVarExpression->toPlainText());
    TSelectionIdent selection;
    // The selection is asked of the lookup, not read from SelectionFrame1 directly, and it is
    // stored even when the expression is the kind in use.
    FLookup->CurrentChoice(selection);
    action->SetSelectionIdent(&selection);
    action->SetVarScope(ScopeOfCtrls(Ctrls));
}

// Restarts the lookup for the market now in the selector, which need not be saved yet. The current
// choice is read before Start and handed over, so changing the market does not by itself drop the
// selection.
void TMarketSetVarActionFrame::MarketChanged()
{
    TMarketActionFrame::MarketChanged();
    TMarketIdent market;
    MarketSelectorFrame1()->CtrlsToData(market);
    TSelectionIdent selection;
    FLookup->CurrentChoice(selection);
    FLookup->Start(FDefMarket, market, selection);
}

// A market expression is tested with the sorting now set in the frame, and no selection is put in
// the input. The rule is the one from the last DataToCtrls, or null.
void TMarketSetVarActionFrame::Test()
{
    TExpressionTestInput input;
    input.Expression = Ctrls.edVarExpression->toPlainText();
    input.MarketExpression = true;
    input.SortBy = SelectionSortingFrame1->SortBy();
    input.SortOrder = SelectionSortingFrame1->SortOrder();
    input.Rule = FRule;
    Ctrls.Runner->Start(input);
}

// ---------------------------------------------------------------- selection expression

TMarketSetVarSEActionFrame::TMarketSetVarSEActionFrame(QWidget* parent)
    : TSelectionActionFrame(parent)
{
    // There is no choice of value type here, so the three groups go straight onto the background.
    // `true` makes the help button open the help for selection expressions.
    BuildSetVarControls(this, BackgroundPanel(), Ctrls, true);
    AddToBackground(Ctrls.gbVarName);
    AddToBackground(Ctrls.gbExpression);
    AddToBackground(Ctrls.gbScope);
    connect(Ctrls.cmdTest, &QAction::triggered, this, [this] { Test(); });
}

bool TMarketSetVarSEActionFrame::IsReadyToSave()
{
    return IsValidVarIdent(Ctrls.edVarName->text());
}

void TMarketSetVarSEActionFrame::DataToCtrls(TRuleAction* Action)
{
    TSelectionActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TMarketSetVarSEAction*>(Action);
    FRule = action ? action->Rule() : nullptr;
    if (!action)
        return;
    FInUpdate = true;
    Ctrls.edVarName->setText(action->VarName());
    Ctrls.edVarExpression->setPlainText(action->SelExpr());
    ScopeToCtrls(Ctrls, action->VarScope());
    FInUpdate = false;
    // Repeated after loading, because an unchanged text, such as an empty name in a new frame,
    // sends no signal to the label.
    Ctrls.lbVarNameError->setVisible(!IsValidVarIdent(Ctrls.edVarName->text()));
}

void TMarketSetVarSEActionFrame::CtrlsToData(TRuleAction* Action)
{
    TSelectionActionFrame::CtrlsToData(Action);
    auto* action = dynamic_cast<TMarketSetVarSEAction*>(Action);
    if (!action)
        return;
    action->SetVarName(Ctrls.edVarName->text());
    action->SetSelExpr(Ctrls.edVarExpression->toPlainText());
    action->SetVarScope(ScopeOfCtrls(Ctrls));
}

// Unlike the market frame's test, this one needs a selection, taken from the base frame's lookup
// as currently chosen, and marks it as required.
void TMarketSetVarSEActionFrame::Test()
{
    TSelectionIdent selection;
    Lookup().CurrentChoice(selection);
    TExpressionTestInput input;
    input.Expression = Ctrls.edVarExpression->toPlainText();
    input.MarketExpression = false;
    // Points at the local above, so it is valid only until this method returns.
    input.Selection = &selection;
    input.SelectionRequired = true;
    input.Rule = FRule;
    Ctrls.Runner->Start(input);
}
