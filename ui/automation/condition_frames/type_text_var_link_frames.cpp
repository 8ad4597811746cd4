/*
 * Editing frames that carry a rule condition's settings into controls and back: a market type,
 * name texts, a variable's defined state, and a linked rule with its execution count. DataToCtrls
 * loads the base part, casts the condition to the type the frame knows and fills the controls
 * while FInUpdate is held. CtrlsToData takes the reverse path, and a condition of another type
 * gets only the base treatment. User edits reach DoChange through Changed, which stays silent
 * while FInUpdate is set. The market type frame also waits for an asynchronous list, so its
 * loading is finished later, in MarketTypesArrived.
 */
#include <ui/automation/condition_frames/type_text_var_link_frames.h>

#include <automation/auto_rule.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <market/market_types_cache.h>
#include <model/market_records.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Serves both as the text shown for an empty market type and as the text CtrlsToData compares
// against, so both sides need to get it from here to match in a translated interface.
QString NoneText()
{
    return TranslateText("(NONE)");
}

// The memo's lines as a list of lines: none for an empty memo, and a final
// line break starts no line of its own.
QStringList MemoLines(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    // Just one break is dropped: "a\nb\n" gives "a" and "b", "a\n\n" gives "a" and an empty line,
    // and a lone "\n" gives one empty line rather than none.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

// ---- TMarketTypeConditionFrame ------------------------------------------------------

TMarketTypeConditionFrame::TMarketTypeConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbMarketType = new QComboBox(details);
    cbMarketType->setObjectName(QStringLiteral("cbMarketType"));
    // An editable box can show a text that isn't among its entries, which DataToCtrls relies on to
    // display the condition's type before the list has arrived. NoInsert keeps such a text from
    // becoming an entry.
    cbMarketType->setEditable(true);
    cbMarketType->setCompleter(nullptr);
    cbMarketType->setInsertPolicy(QComboBox::NoInsert);
    cbMarketType->setMaxVisibleItems(24);
    cbMarketType->setMinimumContentsLength(24);
    AddSentence(details, {"The Market's type is", cbMarketType});
    AddToBackground(details);
    // This signal also fires when code sets the text, hence the FInUpdate guard around the loading
    // below.
    connect(cbMarketType, &QComboBox::currentTextChanged, this, [this] { Changed(); });
}

TMarketTypeConditionFrame::~TMarketTypeConditionFrame()
{
    if (FTask)
        FTask->Cancel();
}

// Shows the stored type at once, then requests the market's list of types. The box stays disabled
// until the answer comes, and for good when the condition has no rule or the rule no market.
void TMarketTypeConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketTypeCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        FMarket = condition->Rule() ? condition->Rule()->Market() : nullptr;
        const QString type = condition->MarketType();
        cbMarketType->setEditText(type.isEmpty() ? NoneText() : TranslateText(type));
        // Remembered untranslated, so that CtrlsToData can write the same type back even if the
        // list never arrives or doesn't contain it.
        FOrigMarketType = type;
    }
    // Only what the list holds can be chosen.
    cbMarketType->lineEdit()->setReadOnly(true);
    cbMarketType->setEnabled(false);
    // Loading another condition drops the request made for the previous one, so its answer isn't
    // awaited any longer.
    if (FTask)
        FTask->Cancel();
    FTask.reset();
    if (!FMarket)
        return;
    try {
        // The task is cancelled with the frame; the guard covers an answer
        // already queued.
        const QPointer<TMarketTypeConditionFrame> self(this);
        FTask = AsyncGetMarketTypes(FMarket.get(), [self](const QStringList& marketTypes) {
            if (self)
                self->MarketTypesArrived(marketTypes);
        });
    } catch (...) {
        // If the request can't be started, no answer will come to enable the box, so it is enabled
        // here before the exception goes on to the caller.
        cbMarketType->setEnabled(true);
        throw;
    }
}

// Rebuilds the entries from the answer and keeps the shown text. FDict maps each translated text
// to the type it stands for, which CtrlsToData needs to turn a choice back into a type.
void TMarketTypeConditionFrame::MarketTypesArrived(const QStringList& marketTypes)
{
    FTask.reset();
    cbMarketType->setEnabled(true);
    const TInUpdate update(FInUpdate);
    // Clearing and refilling would emit text changes although the user chose nothing; the blocker
    // keeps them from every listener of the box, not just from Changed.
    const QSignalBlocker quiet(cbMarketType);
    // Taken before clear(), which empties the edit text as well.
    const QString shown = cbMarketType->currentText();
    cbMarketType->clear();
    const QString none = NoneText();
    FDict.insert(none, none);
    QStringList entries {none};
    for (const QString& line : marketTypes) {
        QString type;
        int count = 0;
        // Lines that don't decode are passed over, and the decoded count isn't used for the
        // entries.
        if (!DecodeMarketTypeItem(line, type, count))
            continue;
        const QString text = TranslateText(type);
        if (!FDict.contains(text))
            entries.append(text);
        // A later type with the same translated text replaces the earlier one. If A and B both
        // translate to X, choosing X writes B, unless A is the condition's original type, which
        // CtrlsToData tests first.
        FDict.insert(text, type);
    }
    entries.removeDuplicates();
    std::sort(entries.begin(), entries.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    cbMarketType->addItems(entries);
    // The match is exact, including case. When the shown text isn't in the list the index becomes
    // -1, which clears the edit text, so setEditText must follow to restore it.
    cbMarketType->setCurrentIndex(
        cbMarketType->findText(shown, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cbMarketType->setEditText(shown);
}

// The order of the tests matters: the none text gives an empty type, then the original type is
// recognised without the list, and only then is FDict asked. An unknown text throws, leaving the
// condition's type as it was although the base part has already been written.
void TMarketTypeConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketTypeCondition*>(Condition);
    if (!condition)
        return;
    const QString text = cbMarketType->currentText();
    if (text == NoneText())
        condition->SetMarketType(QString());
    else if (!FOrigMarketType.isEmpty() && text == TranslateText(FOrigMarketType))
        condition->SetMarketType(FOrigMarketType);
    else if (FDict.contains(text))
        condition->SetMarketType(FDict.value(text));
    else
        throw EMarketSelectorError(TranslateText(SUnknownMarketType).arg(text));
}

void TMarketTypeConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- The name-text frames -----------------------------------------------------------

TNameTextControls::TNameTextControls(
    QWidget* panel, const char* subject, std::function<void()> changed)
{
    FDetails = NewDetailsBox(panel);
    // The order is fixed by the load and save methods below: index 0 means contains, index 1 means
    // exclude.
    cbExclude = NewEnumList(FDetails, "cbExclude", {"contains", "doesn't contain"});
    AddSentence(FDetails, {subject, cbExclude, "ANY of the following lines of text:"});
    edText = new QPlainTextEdit(FDetails);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edText->setLineWrapMode(QPlainTextEdit::NoWrap);
    edText->setFixedHeight(edText->fontMetrics().lineSpacing() * 6);
    BoxLayout(FDetails)->addWidget(edText);

    FOptions = NewGroupBox(panel, "gbSearchOptions", TranslateText("Search Options"));
    chkCaseSensitive = NewCheckBox(FOptions, "chkCaseSensitive", "Case sensitive");
    BoxLayout(FOptions)->addWidget(chkCaseSensitive);

    OnListChange(cbExclude, changed);
    QObject::connect(edText, &QPlainTextEdit::textChanged, edText, changed);
    // clicked reports user actions only, so setChecked during loading doesn't trigger it, unlike
    // textChanged of the memo.
    QObject::connect(chkCaseSensitive, &QCheckBox::clicked, chkCaseSensitive, changed);
}

// Holds no guard of its own: setPlainText makes the memo call the changed callback, so the owning
// frame must set FInUpdate around this call.
void TNameTextControls::DataToCtrls(const TNameTextSettings& settings)
{
    cbExclude->setCurrentIndex(settings.Exclude() ? 1 : 0);
    edText->setPlainText(settings.Lines().join(QLatin1Char('\n')));
    chkCaseSensitive->setChecked(settings.CaseSensitive());
}

void TNameTextControls::CtrlsToData(TNameTextSettings& settings) const
{
    // A final empty line doesn't survive loading and saving: "a" followed by an empty line is
    // shown as "a\n" and read back as "a" alone.
    settings.SetLines(MemoLines(edText));
    settings.SetCaseSensitive(chkCaseSensitive->isChecked());
    settings.SetExclude(cbExclude->currentIndex() == 1);
}

TMarketNameTextConditionFrame::TMarketNameTextConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
    , Controls(BackgroundPanel(), "The market's name", [this] { Changed(); })
{
    AddToBackground(Controls.Details());
    AddToBackground(Controls.Options());
}

void TMarketNameTextConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketNameTextCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    // The condition itself is passed as the name-text settings, so the controls read from it
    // directly, without a copy in between.
    Controls.DataToCtrls(*condition);
}

void TMarketNameTextConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TMarketNameTextCondition*>(Condition))
        Controls.CtrlsToData(*condition);
}

// Choosing another market counts as an edit of the condition, just like a change in the text
// controls.
void TMarketNameTextConditionFrame::MarketChanged()
{
    Changed();
}

void TMarketNameTextConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TSelectionNameTextConditionFrame::TSelectionNameTextConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
    , Controls(BackgroundPanel(), "The selection's name", [this] { Changed(); })
{
    AddToBackground(Controls.Details());
    AddToBackground(Controls.Options());
}

void TSelectionNameTextConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionNameTextCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    Controls.DataToCtrls(*condition);
}

void TSelectionNameTextConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TSelectionNameTextCondition*>(Condition))
        Controls.CtrlsToData(*condition);
}

void TSelectionNameTextConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

TCompNameTextConditionFrame::TCompNameTextConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
    , Controls(BackgroundPanel(), "The competition's name", [this] { Changed(); })
{
    AddToBackground(Controls.Details());
    AddToBackground(Controls.Options());
}

void TCompNameTextConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TCompNameTextCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    Controls.DataToCtrls(*condition);
}

void TCompNameTextConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TCompNameTextCondition*>(Condition))
        Controls.CtrlsToData(*condition);
}

void TCompNameTextConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TMarketVarDefinedConditionFrame ------------------------------------------------

TMarketVarDefinedConditionFrame::TMarketVarDefinedConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    edVarName = new QLineEdit(details);
    edVarName->setObjectName(QStringLiteral("edVarName"));
    edVarName->setMinimumWidth(edVarName->fontMetrics().averageCharWidth() * 30);
    AddSentence(details, {"The Variable's Name", edVarName});
    rbDefined = NewRadioButton(details, "rbDefined", "The Variable is Defined");
    rbNotDefined = NewRadioButton(details, "rbNotDefined", "The Variable is NOT Defined");
    AddRadioGroup(details, {rbDefined, rbNotDefined});
    AddToBackground(details);
    connect(edVarName, &QLineEdit::textChanged, this, [this] { Changed(); });
    // One button is enough: the two exclude each other, so each switch toggles rbDefined exactly
    // once, and connecting both would report it twice.
    connect(rbDefined, &QRadioButton::toggled, this, [this] { Changed(); });
}

void TMarketVarDefinedConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TMarketVarDefinedCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    edVarName->setText(condition->VarName());
    (condition->Defined() ? rbDefined : rbNotDefined)->setChecked(true);
}

void TMarketVarDefinedConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TMarketVarDefinedCondition*>(Condition);
    if (!condition)
        return;
    // The name is stored as typed; it is neither trimmed nor checked for being empty here.
    condition->SetVarName(edVarName->text());
    condition->SetDefined(rbDefined->isChecked());
}

void TMarketVarDefinedConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- The linked-rule frames ---------------------------------------------------------

TLinkedRuleConditionFrame::TLinkedRuleConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
{
    RuleLinkFrame1 = new TRuleLinkFrame(BackgroundPanel());
    RuleLinkFrame1->setObjectName(QStringLiteral("RuleLinkFrame1"));
    AddToBackground(RuleLinkFrame1);
}

void TLinkedRuleConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TLinkedRuleCondition*>(Condition);
    if (!condition)
        return;
    // Hooked up at loading rather than in the constructor, so before the first matching condition
    // is loaded the link frame's changes don't reach Changed.
    RuleLinkFrame1->OnChange = [this](QWidget*) { Changed(); };
    const TInUpdate update(FInUpdate);
    RuleLinkFrame1->DataToCtrls(condition->Rule(), condition->LinkedRule());
}

void TLinkedRuleConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TLinkedRuleCondition*>(Condition))
        condition->SetLinkedRule(RuleLinkFrame1->CtrlsToData());
}

// Reads the choice currently in the controls, which may differ from the condition's rule until
// CtrlsToData has run.
std::shared_ptr<TAutoRule> TLinkedRuleConditionFrame::LinkedRule() const
{
    return RuleLinkFrame1->CtrlsToData();
}

void TLinkedRuleConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// The base constructor has already added the rule link frame, so the count's box is added to the
// panel after it.
TRuleExecCountConditionFrame::TRuleExecCountConditionFrame(QWidget* parent)
    : TLinkedRuleConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    edExecCount = NewIntEdit(details, "edExecCount", 0, 10000, 0);
    AddSentence(details, {"The rule's Number of Executions", "is", cbCmpKind, edExecCount});
    AddToBackground(details);
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edExecCount, [this] { Changed(); });
}

void TRuleExecCountConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TLinkedRuleConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TRuleExecCountCondition*>(Condition);
    if (!condition)
        return;
    // The guard taken in the base's DataToCtrls ended with that call, so filling these controls
    // needs another.
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edExecCount->SetValue(condition->ExecCount());
}

void TRuleExecCountConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TLinkedRuleConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TRuleExecCountCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetExecCount(edExecCount->Value());
}
