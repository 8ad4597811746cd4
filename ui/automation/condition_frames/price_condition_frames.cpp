/*
 * Edits the conditions on prices, weight of money, relative odds and the book percentage. Each
 * constructor builds its rows first and connects the handlers last, so the starting values are not
 * reported as changes. DataToCtrls loads a condition with FInUpdate set, and CtrlsToData stores
 * the widgets in it; both run the base class first and go no further for a condition of another
 * kind. User changes pass through Changed() to DoChange(). The paired frames also stay quiet while
 * the second selection's look-up is pending, and the book frame keeps a list of rules in step with
 * its drop-down list.
 */
#include <ui/automation/condition_frames/price_condition_frames.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <model/translation.h>
#include <ui/automation/condition_frames/condition_frame_parts.h>
#include <ui/automation/selection_lookup.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// Differs from NewFloatEdit in taking its limits from TOddsEdit and in setting no increment.
TOddsEdit* NewPriceEdit(QWidget* parent, const char* name)
{
    auto* edit = new TOddsEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetFormat(QStringLiteral("0.##"));
    edit->SetMin(TOddsEdit::kMinOdds);
    edit->SetMax(TOddsEdit::kMaxOdds);
    edit->SetValue(100);
    edit->setMaximumWidth(TBaseEdit::kDesignedWidth);
    return edit;
}

// Returns the widget with its own type, so creating, naming and assigning it to a member fit in
// one expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Blanks and control characters at both ends go; the syntax is the
// condition's to check.
QString TrimmedIndexes(const QString& text)
{
    // The kept text runs from `first` up to but not including `last`. For " 1-3, 5 ", 8 characters
    // long, they end at 1 and 7, and the 6 characters "1-3, 5" remain, inner blank included.
    qsizetype first = 0;
    qsizetype last = text.size();
    // The comparison also catches tabs and line breaks, whose codes lie below the blank's. For a
    // text of blanks only, `first` reaches `last`, the second loop does not run and the result is
    // empty.
    while (first < last && text.at(first) <= QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) <= QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

} // namespace

// ---- TFixedOddsConditionFrame -------------------------------------------------------

TFixedOddsConditionFrame::TFixedOddsConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    edPriceKind = Named(new TPriceKind2Frame(details), "edPriceKind");
    cbCmpKind = NewCmpKindList(details);
    edPriceValue = NewPriceEdit(details, "edPriceValue");
    // The sentence moves these widgets into its row, so the details box is their parent only until
    // this call.
    AddSentence(details, {"The selection's", edPriceKind, "is", cbCmpKind, edPriceValue});
    AddToBackground(details);

    edPriceKind->OnChange = [this](QWidget*) { Changed(); };
    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edPriceValue, [this] { Changed(); });
}

// The price kind and its clarifier belong together and are loaded in one call, then the comparison
// and the odds.
void TFixedOddsConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TFixedOddsCondition*>(Condition);
    if (!condition)
        return;
    // Each setter below may set off a change handler, and an unmuted one would report a condition
    // as edited that was merely opened.
    const TInUpdate update(FInUpdate);
    edPriceKind->DataToCtrls(condition->PriceKind(), condition->BetClarifier());
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edPriceValue->SetValue(condition->PriceValue());
}

void TFixedOddsConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TFixedOddsCondition*>(Condition);
    if (!condition)
        return;
    // The sub-frame writes through references, so both variables start with the condition's
    // present values; one it leaves alone is stored back unchanged.
    TPriceKind2 kind = condition->PriceKind();
    TBetClarifier clarifier = condition->BetClarifier();
    edPriceKind->CtrlsToData(kind, clarifier);
    condition->SetPriceKind(kind);
    condition->SetBetClarifier(clarifier);
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetPriceValue(edPriceValue->Value());
}

// Handlers of all three inputs end here, and loading is filtered out in this one place.
void TFixedOddsConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TWoMConditionFrame -------------------------------------------------------------

TWoMConditionFrame::TWoMConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbCmpKind = NewCmpKindList(details);
    // The percent sign is just a label. The number is stored as typed, so 200 is saved as 200 and
    // not as 2.
    edWoMValue = NewFloatEdit(details, "edWoMValue", -200000, 200000, 200, 1);
    AddSentence(details, {"The selection's WoM (Weight of Money)", "is", cbCmpKind, edWoMValue, "%"});
    AddToBackground(details);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edWoMValue, [this] { Changed(); });
}

// Loads the comparison and the percentage, muted by the flag from its setting to the end of the
// method.
void TWoMConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TWoMCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edWoMValue->SetValue(condition->WoMValue());
}

// The condition takes the edit's value without scaling, matching what DataToCtrls reads.
void TWoMConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TWoMCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetWoMValue(edWoMValue->Value());
}

void TWoMConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}

// ---- TSelectionRelativeOddsConditionFrame -------------------------------------------

TSelectionRelativeOddsConditionFrame::TSelectionRelativeOddsConditionFrame(QWidget* parent)
    : TPairedSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    edPriceKind1 = Named(new TPriceKind2Frame(details), "edPriceKind1");
    cbCmpKind = NewCmpKindList(details);
    edPriceKind2 = Named(new TPriceKind2Frame(details), "edPriceKind2");
    OddsOffsetFrame1 = Named(new TOddsOffsetFrame(details), "OddsOffsetFrame1");
    // The two rows read on as one sentence: A's price and the comparison above, B's price and its
    // offset below.
    AddSentence(details, {"The Selection A's", edPriceKind1, "is", cbCmpKind});
    AddSentence(details, {"The Selection B's", edPriceKind2, OddsOffsetFrame1});
    AddToBackground(details);

    edPriceKind1->OnChange = [this](QWidget*) { Changed(); };
    OnListChange(cbCmpKind, [this] { Changed(); });
    edPriceKind2->OnChange = [this](QWidget*) { Changed(); };
    OddsOffsetFrame1->OnChange = [this](QWidget*) { Changed(); };
}

// Finds selection B in a condition of this kind. The result still belongs to the condition, and is
// null for a condition of another kind.
TSelectionIdent* TSelectionRelativeOddsConditionFrame::SecondSelectionIdent(
    TRuleCondition* Condition) const
{
    auto* condition = dynamic_cast<TSelectionRelativeOddsCondition*>(Condition);
    return condition ? condition->SelectionIdent2() : nullptr;
}

// The paired base class loads its part before the flag is set here, so the flag covers only the
// price kinds, the comparison and the offset.
void TSelectionRelativeOddsConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionRelativeOddsCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    edPriceKind1->DataToCtrls(condition->PriceKind1(), condition->BetClarifier1());
    SetCmpKind(cbCmpKind, condition->CmpKind());
    edPriceKind2->DataToCtrls(condition->PriceKind2(), condition->BetClarifier2());
    // The offset is an object inside the condition, reached through a pointer that must not be
    // null; CtrlsToData changes it in place and needs no setter.
    OddsOffsetFrame1->DataToCtrls(*condition->OddsOffset());
}

void TSelectionRelativeOddsConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionRelativeOddsCondition*>(Condition);
    if (!condition)
        return;
    TPriceKind2 kind = condition->PriceKind1();
    TBetClarifier clarifier = condition->BetClarifier1();
    edPriceKind1->CtrlsToData(kind, clarifier);
    condition->SetPriceKind1(kind);
    condition->SetBetClarifier1(clarifier);
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    // The two variables are filled anew from B before their second use. Without this, a value the
    // sub-frame leaves alone would carry A's setting over to B.
    kind = condition->PriceKind2();
    clarifier = condition->BetClarifier2();
    edPriceKind2->CtrlsToData(kind, clarifier);
    condition->SetPriceKind2(kind);
    condition->SetBetClarifier2(clarifier);
    OddsOffsetFrame1->CtrlsToData(*condition->OddsOffset());
}

// Two tests are needed because FInUpdate ends with DataToCtrls, while the look-up may still be
// pending after it has returned.
void TSelectionRelativeOddsConditionFrame::Changed()
{
    // The frame counts as loading until chooser B has its list.
    if (!FInUpdate && !Lookup2().Pending())
        DoChange();
}

// ---- TSelectionHistoricRelativeOddsConditionFrame -----------------------------------

TSelectionHistoricRelativeOddsConditionFrame::TSelectionHistoricRelativeOddsConditionFrame(
    QWidget* parent)
    : TPairedSelectionConditionFrame(parent)
{
    QGroupBox* details = NewDetailsBox(BackgroundPanel());
    cbPriceKind1 = Named(new TPriceKind3Frame(details), "cbPriceKind1");
    PriceTimeIdentFrame1 = Named(new TPriceTimeIdentFrame(details), "PriceTimeIdentFrame1");
    cbCmpKind = NewCmpKindList(details);
    cbPriceKind2 = Named(new TPriceKind3Frame(details), "cbPriceKind2");
    PriceTimeIdentFrame2 = Named(new TPriceTimeIdentFrame(details), "PriceTimeIdentFrame2");
    OddsOffsetFrame1 = Named(new TOddsOffsetFrame(details), "OddsOffsetFrame1");
    // Each selection has a price kind and a time of its own, so the sentence takes four rows, with
    // the comparison between A and B and the offset last.
    AddSentence(details, {"The Selection A's", cbPriceKind1, PriceTimeIdentFrame1});
    AddSentence(details, {"is", cbCmpKind});
    AddSentence(details, {"The Selection B's", cbPriceKind2, PriceTimeIdentFrame2});
    AddSentence(details, {OddsOffsetFrame1});
    AddToBackground(details);

    cbPriceKind1->OnChange = [this](TPriceKind3Frame*) { Changed(); };
    PriceTimeIdentFrame1->OnChange = [this](TPriceTimeIdentFrame*) { Changed(); };
    OnListChange(cbCmpKind, [this] { Changed(); });
    cbPriceKind2->OnChange = [this](TPriceKind3Frame*) { Changed(); };
    PriceTimeIdentFrame2->OnChange = [this](TPriceTimeIdentFrame*) { Changed(); };
    OddsOffsetFrame1->OnChange = [this](QWidget*) { Changed(); };
}

// The counterpart of the other paired frame's method: the same rule for null, but this condition
// names its second selection differently.
TSelectionIdent* TSelectionHistoricRelativeOddsConditionFrame::SecondSelectionIdent(
    TRuleCondition* Condition) const
{
    auto* condition = dynamic_cast<TSelectionHistoricRelativeOddsCondition*>(Condition);
    return condition ? condition->SelectionIdentB() : nullptr;
}

// The times and the offset are objects held by the condition and are passed by reference, while
// the price kinds are plain values.
void TSelectionHistoricRelativeOddsConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionHistoricRelativeOddsCondition*>(Condition);
    if (!condition)
        return;
    const TInUpdate update(FInUpdate);
    cbPriceKind1->DataToCtrls(condition->PriceKindA());
    PriceTimeIdentFrame1->DataToCtrls(*condition->PriceTimeA());
    SetCmpKind(cbCmpKind, condition->CmpKind());
    cbPriceKind2->DataToCtrls(condition->PriceKindB());
    PriceTimeIdentFrame2->DataToCtrls(*condition->PriceTimeB());
    OddsOffsetFrame1->DataToCtrls(*condition->OddsOffset());
}

void TSelectionHistoricRelativeOddsConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TPairedSelectionConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TSelectionHistoricRelativeOddsCondition*>(Condition);
    if (!condition)
        return;
    // This kind of sub-frame returns its value, so no variable has to be filled beforehand as with
    // the price kinds that carry a clarifier.
    condition->SetPriceKindA(cbPriceKind1->CtrlsToData());
    PriceTimeIdentFrame1->CtrlsToData(*condition->PriceTimeA());
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetPriceKindB(cbPriceKind2->CtrlsToData());
    PriceTimeIdentFrame2->CtrlsToData(*condition->PriceTimeB());
    OddsOffsetFrame1->CtrlsToData(*condition->OddsOffset());
}

// Follows the same rule as the other paired frame: no report while loading or while the look-up
// for B is pending.
void TSelectionHistoricRelativeOddsConditionFrame::Changed()
{
    if (!FInUpdate && !Lookup2().Pending())
        DoChange();
}

// ---- TBookPrcConditionFrame ---------------------------------------------------------

TBookPrcConditionFrame::TBookPrcConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
{
    QWidget* panel = BackgroundPanel();

    QGroupBox* details = NewDetailsBox(panel);
    cbCmpKind = NewCmpKindList(details);
    // The percentage runs from 0 to 1000 in steps of 0.1, starts at 105 and shows at most one
    // decimal.
    edBookValue = NewFloatEdit(details, "edBookValue", 0, 1000, 105, 0.1, "0.#");
    AddSentence(details, {"The Book Percentage", "is", cbCmpKind, edBookValue, "%"});
    AddToBackground(details);

    QGroupBox* sorting
        = NewGroupBox(panel, "gbSelectionSorting", TranslateText("Selection Sorting"));
    cbSortBy = NewEnumList(sorting, "cbSortBy",
        {"Betfair Row", "Back Odds", "Lay Odds", "LTP", "Traded Volume", "Near/Actual SP",
            "Far/Actual SP"});
    // The sort field starts blank, unlike the sort order. If it is saved while blank, GetListIndex
    // makes it the first entry.
    cbSortBy->setCurrentIndex(-1);
    cbSortOrder = NewEnumList(sorting, "cbSortOrder", {"Ascending", "Descending"});
    AddSentence(sorting, {"Sort By:", cbSortBy, "Sort Order:", cbSortOrder});
    AddToBackground(sorting);

    QGroupBox* choose
        = NewGroupBox(panel, "gbChooseSelections", TranslateText("Choose Selections"));
    rbWholeMarket = Named(new TRadioButtonEx(TranslateText("All"), choose), "rbWholeMarket");
    rbPartOfMarket
        = Named(new TRadioButtonEx(TranslateText("Indexes:"), choose), "rbPartOfMarket");
    rbRule = Named(
        new TRadioButtonEx(TranslateText("From the \"Apply-to-All\" Rule:"), choose), "rbRule");
    // The starting text is a sample of the syntax, the same one the information panel explains;
    // loading a condition replaces it.
    edIndexes = Named(new QLineEdit(QStringLiteral("1-3, 5, e2"), choose), "edIndexes");
    edIndexes->setMaximumWidth(TBaseEdit::kDesignedWidth * 2);
    cbRule = Named(new QComboBox(choose), "cbRule");
    cbRule->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbRule->setMinimumContentsLength(16);
    // Entry 0 stands for no rule, so the rules start at entry 1. FillRules and CtrlsToData both
    // count on this shift.
    cbRule->addItem(TranslateText("(none)"));
    lbIndexesInfo = NewInfoPanel(choose, "lbIndexesInfo",
        TranslateText("Enter the indexes of the selections, separated by commas, e.g. "
                      "\"1-3, 5, e2\": a range from the 1st to the 3rd selection, the 5th "
                      "selection, and \"e2\", the 2nd selection from the end."));
    lbRuleInfo = NewInfoPanel(choose, "lbRuleInfo",
        TranslateText("At run time the selections of all executed copies of the chosen "
                      "\"Apply-to-All\" rule make up the list."));
    // Column 0 holds the buttons and column 1 their inputs. The panels span all three columns, and
    // the empty third one takes the spare width so that the inputs stay beside their buttons.
    auto* grid = new QGridLayout;
    grid->addWidget(rbWholeMarket, 0, 0);
    grid->addWidget(rbPartOfMarket, 1, 0);
    grid->addWidget(edIndexes, 1, 1);
    grid->addWidget(lbIndexesInfo, 2, 0, 1, 3);
    grid->addWidget(rbRule, 3, 0);
    grid->addWidget(cbRule, 3, 1);
    grid->addWidget(lbRuleInfo, 4, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    BoxLayout(choose)->addLayout(grid);
    // The order is the stored value: a button's position here is cast to TMarketScope when saving,
    // giving 0 for all, 1 for indexes and 2 for the rule.
    FScope = {rbWholeMarket, rbPartOfMarket, rbRule};
    rbWholeMarket->setChecked(true);
    AddToBackground(choose);

    QGroupBox* price = NewGroupBox(panel, "gbPrice", TranslateText("Price"));
    cbPrice = Named(new TPriceKind3Frame(price), "cbPrice");
    AddSentence(price, {cbPrice});
    AddToBackground(price);

    OnListChange(cbCmpKind, [this] { Changed(); });
    OnEditChange(edBookValue, [this] { Changed(); });
    OnListChange(cbSortBy, [this] { Changed(); });
    OnListChange(cbSortOrder, [this] { Changed(); });
    // The scope buttons get a handler of their own, because a click also changes which inputs are
    // enabled.
    for (TRadioButtonEx* button : FScope)
        button->OnClick = [this](TRadioButtonEx*) { ScopeClicked(); };
    connect(edIndexes, &QLineEdit::textChanged, this, [this] { Changed(); });
    OnListChange(cbRule, [this] { Changed(); });
    cbPrice->OnChange = [this](TPriceKind3Frame*) { Changed(); };
    UpdateEnabling();
}

// The inner block limits the flag to the loading itself; the enabling is worked out after it from
// the buttons as loaded.
void TBookPrcConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TBookPrcCondition*>(Condition);
    if (!condition)
        return;
    {
        const TInUpdate update(FInUpdate);
        SetCmpKind(cbCmpKind, condition->CmpKind());
        edBookValue->SetValue(condition->BookValue());
        SetListIndex(cbSortBy, static_cast<int>(condition->SortBy()));
        SetListIndex(cbSortOrder, static_cast<int>(condition->SortOrder()));
        SetRadioButtonIndex(FScope, condition->MarketScope());
        edIndexes->setText(condition->Selections());
        FillRules(condition);
        cbPrice->DataToCtrls(condition->Price());
    }
    // ScopeClicked returns early while the flag is set, so the inputs are matched to the loaded
    // scope here.
    UpdateEnabling();
}

// Offers the strategy's other "Apply-to-All" rules and selects the linked one. The cast is
// unchecked, so the caller must have tested the condition's kind, as DataToCtrls does.
void TBookPrcConditionFrame::FillRules(TRuleCondition* Condition)
{
    auto* condition = static_cast<TBookPrcCondition*>(Condition);
    const std::shared_ptr<TAutoRule> linked = condition->LinkedRuleDsgnTime();
    // Clearing, adding and selecting each can signal a new index; blocking the signals keeps these
    // passing states from the handlers, whatever the flag says.
    const QSignalBlocker quiet(cbRule);
    cbRule->clear();
    FRules.clear();
    cbRule->addItem(TranslateText("(none)"));
    int selected = 0;
    // The strategy is asked for only when the condition sits in a rule; otherwise the list offers
    // just "(none)".
    const std::shared_ptr<TAutoStrategy> strategy = condition->Rule() ? condition->Strategy() : nullptr;
    if (strategy) {
        for (int i = 0; i < strategy->RuleCount(); ++i) {
            const std::shared_ptr<TAutoRule> rule = strategy->GetRule(i);
            // The condition's own rule is left out, so it cannot be linked to itself.
            if (!rule || rule.get() == condition->Rule() || !rule->RepeatForAll())
                continue;
            // The rule and its entry are added together, which keeps entry n at position n - 1 of
            // FRules. With rules R1, R2 (this one) and R3, the list reads (none), R1, R3; a link
            // to R3 selects entry 2, found at position 1.
            FRules.push_back(rule);
            cbRule->addItem(rule->RuleName());
            if (rule == linked)
                selected = cbRule->count() - 1;
        }
    }
    // A link to a rule that is not listed (no longer "Apply to All", or
    // gone) shows, and saves, none.
    cbRule->setCurrentIndex(selected);
}

// Saves the indexes and the linked rule whatever the scope, so switching the scope does not lose
// the settings of the other choices.
void TBookPrcConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TMarketConditionFrame::CtrlsToData(Condition);
    auto* condition = dynamic_cast<TBookPrcCondition*>(Condition);
    if (!condition)
        return;
    condition->SetCmpKind(GetCmpKind(cbCmpKind));
    condition->SetBookValue(edBookValue->Value());
    condition->SetSortBy(static_cast<RuleIdentTypes::TSortBy>(GetListIndex(cbSortBy)));
    condition->SetSortOrder(static_cast<RuleIdentTypes::TSortOrder>(GetListIndex(cbSortOrder)));
    // With no button checked, a negative position is raised to 0, the scope of the first button.
    condition->SetMarketScope(static_cast<TMarketScope>(std::max(GetRadioButtonIndex(FScope), 0)));
    condition->SetSelections(TrimmedIndexes(edIndexes->text()));
    // Entry 0 gives -1, and a blank list -2; both fail the range test below and clear the link.
    const int rule = cbRule->currentIndex() - 1;
    // FRules does not keep its rules alive. If the chosen one has gone since the list was filled,
    // lock() gives null and the link is saved as none.
    condition->SetLinkedRuleDsgnTime(
        rule >= 0 && rule < static_cast<int>(FRules.size()) ? FRules.at(rule).lock() : nullptr);
    condition->SetPrice(cbPrice->CtrlsToData());
}

// The base class deals with the new market first, then the change is reported like any other edit,
// unless a condition is being loaded.
void TBookPrcConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    Changed();
}

// Each input is usable only under its own button. Disabling leaves its content in place, so it is
// there again when the user switches back.
void TBookPrcConditionFrame::UpdateEnabling()
{
    SetControlEnabled(edIndexes, rbPartOfMarket->isChecked());
    SetControlEnabled(cbRule, rbRule->isChecked());
}

// The inputs are enabled or disabled before the report, so whoever handles the change finds the
// frame in its final state.
void TBookPrcConditionFrame::ScopeClicked()
{
    if (FInUpdate)
        return;
    UpdateEnabling();
    DoChange();
}

// Serves every input except the scope buttons, which need the extra step in ScopeClicked.
void TBookPrcConditionFrame::Changed()
{
    if (!FInUpdate)
        DoChange();
}
