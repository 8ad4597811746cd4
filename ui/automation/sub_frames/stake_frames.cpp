/*
 * Builds the small editors with which stakes, amounts, a selection sort order and a link to
 * another rule are edited. DataToCtrls copies a model object into the inputs and CtrlsToData
 * writes them back, with list positions cast straight to the model's enumerations, so the order of
 * the entries is part of the contract. In the stake and amount editors the chosen type sets the
 * value's range, and the range has to be in place before the value is loaded. The sorting and rule
 * link editors report changes through OnChange, but stay quiet while they load.
 */
#include <ui/automation/sub_frames/stake_frames.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <model/translation.h>
#include <ui/automation/fm_expression_help.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double kMaxAmount = 99999;
constexpr double kMaxPercent = 100;

QHBoxLayout* RowLayout(QWidget* parent)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Entries are given untranslated and go through TranslateText here. An empty list of items is
// allowed: the combo then has no current entry until the caller adds some.
QComboBox* NewList(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const char* item : items)
        combo->addItem(TranslateText(item));
    combo->setCurrentIndex(0);
    return combo;
}

TFloatEdit* NewValueEdit(QWidget* parent, double max)
{
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(QStringLiteral("edValue"));
    edit->SetFormat(QStringLiteral("0.##"));
    edit->SetMin(0);
    edit->SetMax(max);
    edit->SetIncrement(1);
    return edit;
}

// Amounts of money up to 99999, shares of a balance in per cent; a value
// above the new bound comes down to it.
void SetAmountRange(TFloatEdit* edit, bool percent)
{
    edit->SetFormat(percent ? QStringLiteral("0.##%") : QStringLiteral("0.##"));
    edit->SetMin(0);
    edit->SetMax(percent ? kMaxPercent : kMaxAmount);
}

// The chosen position, with "nothing chosen" (-1) read as 0, so the casts to enumerations never
// see a negative number and fall back to the first entry.
int Index(const QComboBox* combo)
{
    return std::max(combo->currentIndex(), 0);
}

} // namespace

// ---- TBetStakeFrame ------------------------------------------------------------

TBetStakeFrame::TBetStakeFrame(QWidget* parent)
    : QWidget(parent)
    , FStakeType(NewList(this, "cbStakeType",
          {"Fixed Amount", "% of Balance", "% of Bank", "By Book %", "Selection Expression"}))
    , FValuePanel(new QWidget(this))
    , FValue(NewValueEdit(FValuePanel, kMaxAmount))
    , FIsLiability(new TCheckBoxEx(TranslateText("Stake is Liability"), FValuePanel))
    , FSelExprPanel(new QWidget(this))
    , FSelExpr(new QLineEdit(FSelExprPanel))
    , FHelp(NewExpressionHelpButton(FSelExprPanel, true))
{
    // The inputs take their panels as parents in the initializer list, and members are initialized
    // in declaration order, so the class must declare each panel before the inputs inside it.
    setObjectName(QStringLiteral("TBetStakeFrame"));
    FValuePanel->setObjectName(QStringLiteral("plStakeValue"));
    FIsLiability->setObjectName(QStringLiteral("chkStakeIsLiability"));
    FSelExprPanel->setObjectName(QStringLiteral("plSelExpr"));
    FSelExpr->setObjectName(QStringLiteral("edSelExpr"));

    QHBoxLayout* value = RowLayout(FValuePanel);
    value->addWidget(FValue);
    value->addWidget(FIsLiability);
    value->addStretch(1);
    QHBoxLayout* expression = RowLayout(FSelExprPanel);
    expression->addWidget(FSelExpr, 1);
    expression->addWidget(FHelp);
    QHBoxLayout* layout = RowLayout(this);
    layout->addWidget(FStakeType);
    layout->addWidget(FValuePanel, 1);
    // Both panels have the same stretch and only one is shown at a time, so the expression takes
    // the place of the value.
    layout->addWidget(FSelExprPanel, 1);

    connect(FStakeType, &QComboBox::currentIndexChanged, this, [this] { ApplyStakeTypeRule(); });
    // The first entry was chosen before the signal was connected, so the range, the caption and
    // the visible panel have to be set once by hand.
    ApplyStakeTypeRule();
}

// Loads the type first, then the range that depends on it, then the value, and last the bet type,
// which affects only the check box caption.
void TBetStakeFrame::DataToCtrls(const TStakeIdent& stake, TBidType betType)
{
    {
        // The rule is run explicitly below, which also covers a type equal to the one already
        // shown, for which the combo would send no signal.
        const QSignalBlocker quiet(FStakeType);
        FStakeType->setCurrentIndex(static_cast<int>(stake.StakeType()));
    }
    // The range first, so the value is kept within the type's own bounds.
    ApplyStakeTypeRule();
    FValue->SetValue(stake.Value());
    FIsLiability->setChecked(stake.StakeIsLiability());
    FSelExpr->setText(stake.SelExpr());
    FBetType = betType;
    // Run again because the caption depends on FBetType, which has only now been set; the range
    // comes out the same as before.
    ApplyStakeTypeRule();
}

void TBetStakeFrame::CtrlsToData(TStakeIdent& stake) const
{
    // Value and expression are both written whatever the type, so the one not in use is kept in
    // the model too.
    stake.SetStakeType(static_cast<TStakeType>(Index(FStakeType)));
    stake.SetValue(FValue->Value());
    // A tick counts only for types that offer the box: ticked under "Fixed Amount" and then
    // switched to "By Book %", it is written as false. isHidden() tells whether the box itself was
    // hidden, whereas isVisible() would also be false while the frame or a parent is not on
    // screen.
    stake.SetStakeIsLiability(!FIsLiability->isHidden() && FIsLiability->isChecked());
    stake.SetSelExpr(FSelExpr->text().trimmed());
}

// Lets the host follow a change of bet type without reloading the stake; type, value and tick stay
// as the user left them.
void TBetStakeFrame::SetBetType(TBidType value)
{
    if (value == FBetType)
        return;
    FBetType = value;
    ApplyStakeTypeRule();
}

// Brings range, caption and visible panel in line with the stake type and the bet type. It can be
// repeated freely, since it works only from the current state.
void TBetStakeFrame::ApplyStakeTypeRule()
{
    const int type = Index(FStakeType);
    // A selection expression has no range of its own, so the hidden value editor keeps the last
    // one.
    if (type != stSelExpr)
        SetAmountRange(FValue, type == stPercOfBalance || type == stPercOfBank);
    // One flag, two wordings: the same check box is stored as StakeIsLiability for either side.
    FIsLiability->SetCaption(FBetType == btLay ? TranslateText("Lay Stake is Liability")
                                               : TranslateText("Back Stake is Profit"));
    // Compares by order: the box is offered for the first three types, the amount and the two
    // percentages, and not for those after them.
    FIsLiability->setVisible(type <= stPercOfBank);
    FValuePanel->setVisible(type != stSelExpr);
    FSelExprPanel->setVisible(type == stSelExpr);
}

// ---- TAmountIdentFrame ---------------------------------------------------------

TAmountIdentFrame::TAmountIdentFrame(QWidget* parent)
    : QWidget(parent)
    , FAmountType(NewList(this, "cbAmountType", {"Fixed Amount", "% of Balance", "% of Bank"}))
    , FValue(NewValueEdit(this, kMaxPercent))
{
    setObjectName(QStringLiteral("TAmountIdentFrame"));
    QHBoxLayout* layout = RowLayout(this);
    layout->addWidget(FAmountType);
    layout->addWidget(FValue);
    layout->addStretch(1);
    // Switching from a fixed amount of 250 to a percentage brings the value down to 100; switching
    // back widens the range but does not restore 250.
    connect(FAmountType, &QComboBox::currentIndexChanged, this,
        [this] { SetAmountRange(FValue, Index(FAmountType) != stFixedAmount); });
}

void TAmountIdentFrame::DataToCtrls(const TAmountIdent& amount)
{
    FAmountType->setCurrentIndex(static_cast<int>(amount.StakeType()));
    // Needed although the combo's signal does the same, because no signal comes when the type
    // stays as it was. In a new frame the editor still ends at 100 with "Fixed Amount" chosen;
    // loading a fixed 500 raises the bound to 99999 here, before the value is set.
    SetAmountRange(FValue, Index(FAmountType) != stFixedAmount);
    FValue->SetValue(amount.Value());
}

void TAmountIdentFrame::CtrlsToData(TAmountIdent& amount) const
{
    // The list offers the leading entries of TStakeType only, in the same order, so the position
    // is also the ordinal.
    amount.SetStakeType(static_cast<TStakeType>(Index(FAmountType)));
    amount.SetValue(FValue->Value());
}

// ---- TMarketAmountIdentFrame ---------------------------------------------------

TMarketAmountIdentFrame::TMarketAmountIdentFrame(QWidget* parent)
    : QWidget(parent)
    , FAmountType(NewList(
          this, "cbAmountType", {"Fixed Amount", "% of Balance", "% of Bank", "Market Expression"}))
    , FValuePanel(new QWidget(this))
    , FValue(NewValueEdit(FValuePanel, kMaxPercent))
    , FExprPanel(new QWidget(this))
    , FExpr(new QLineEdit(FExprPanel))
    , FHelp(NewExpressionHelpButton(FExprPanel, false))
{
    setObjectName(QStringLiteral("TMarketAmountIdentFrame"));
    FValuePanel->setObjectName(QStringLiteral("plValue"));
    FExprPanel->setObjectName(QStringLiteral("plME"));
    FExpr->setObjectName(QStringLiteral("edME"));
    QHBoxLayout* value = RowLayout(FValuePanel);
    value->addWidget(FValue);
    value->addStretch(1);
    QHBoxLayout* expression = RowLayout(FExprPanel);
    expression->addWidget(FExpr, 1);
    expression->addWidget(FHelp);
    QHBoxLayout* layout = RowLayout(this);
    layout->addWidget(FAmountType);
    layout->addWidget(FValuePanel, 1);
    layout->addWidget(FExprPanel, 1);
    connect(FAmountType, &QComboBox::currentIndexChanged, this, [this] { ApplyAmountTypeRule(); });
    // Replaces the bound of 100 the editor was built with by the one for "Fixed Amount", 99999,
    // and hides the expression panel.
    ApplyAmountTypeRule();
}

void TMarketAmountIdentFrame::DataToCtrls(const TMarketAmountIdent& amount)
{
    FAmountType->setCurrentIndex(static_cast<int>(amount.MarketAmount()));
    // Covers a type equal to the one shown, when the combo sends no signal; it must come before
    // SetValue, which works within the current range.
    ApplyAmountTypeRule();
    FValue->SetValue(amount.Value());
    FExpr->setText(amount.MarketExpr());
}

void TMarketAmountIdentFrame::CtrlsToData(TMarketAmountIdent& amount) const
{
    // Both the value and the expression are written, whichever of them the type uses.
    amount.SetMarketAmount(static_cast<TMarketAmount>(Index(FAmountType)));
    amount.SetValue(FValue->Value());
    amount.SetMarketExpr(FExpr->text());
}

void TMarketAmountIdentFrame::ApplyAmountTypeRule()
{
    const int type = Index(FAmountType);
    // An expression keeps the range of the type before it.
    if (type != maMarketExpr)
        SetAmountRange(FValue, type != maFixed);
    FValuePanel->setVisible(type != maMarketExpr);
    FExprPanel->setVisible(type == maMarketExpr);
}

// ---- TSelectionSortingFrame -----------------------------------------------------

TSelectionSortingFrame::TSelectionSortingFrame(QWidget* parent)
    : QWidget(parent)
    , FSortBy(NewList(this, "cbSortBy", {}))
    , FSortOrder(NewList(this, "cbSortOrder", {"Ascending", "Descending"}))
{
    setObjectName(QStringLiteral("TSelectionSortingFrame"));
    // The position in this list is cast to the sort enumeration, so SortNames() has to give the
    // names in the order of its values.
    for (const QString& name : SortNames())
        FSortBy->addItem(name);
    FSortBy->setCurrentIndex(0);

    auto* box = new QGroupBox(TranslateText("Selection Sorting"), this);
    box->setObjectName(QStringLiteral("gbSelectionSorting"));
    auto* grid = new QGridLayout(box);
    auto* sortByLabel = new QLabel(TranslateText("Sort By:"), box);
    sortByLabel->setBuddy(FSortBy);
    auto* sortOrderLabel = new QLabel(TranslateText("Sort Order:"), box);
    sortOrderLabel->setBuddy(FSortOrder);
    FSortBy->setParent(box);
    FSortOrder->setParent(box);
    grid->addWidget(sortByLabel, 0, 0);
    grid->addWidget(FSortBy, 0, 1);
    grid->addWidget(sortOrderLabel, 0, 2);
    grid->addWidget(FSortOrder, 0, 3);
    grid->setColumnStretch(4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    for (QComboBox* combo : {FSortBy, FSortOrder}) {
        // OnChange is looked up when the signal arrives, so the host may set it after construction
        // or leave it empty.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (!FInUpdate && OnChange)
                OnChange(this);
        });
    }
}

void TSelectionSortingFrame::DataToCtrls(const TSelectionSortingIdent& sorting)
{
    // Setting each list can fire its signal; the flag keeps the host from taking the load for a
    // change of the user's.
    FInUpdate = true;
    FSortBy->setCurrentIndex(static_cast<int>(sorting.SortBy()));
    FSortOrder->setCurrentIndex(static_cast<int>(sorting.SortOrder()));
    FInUpdate = false;
}

void TSelectionSortingFrame::CtrlsToData(TSelectionSortingIdent& sorting) const
{
    sorting.SetSortBy(SortBy());
    sorting.SetSortOrder(SortOrder());
}

::TSortBy TSelectionSortingFrame::SortBy() const
{
    return static_cast<::TSortBy>(Index(FSortBy));
}

::TSortOrder TSelectionSortingFrame::SortOrder() const
{
    return static_cast<::TSortOrder>(Index(FSortOrder));
}

// ---- TRuleLinkFrame --------------------------------------------------------------

TRuleLinkFrame::TRuleLinkFrame(QWidget* parent)
    : QWidget(parent)
    , FRule(nullptr)
{
    setObjectName(QStringLiteral("TRuleLinkFrame"));
    auto* box = new QGroupBox(TranslateText("Choose Rule"), this);
    box->setObjectName(QStringLiteral("gbChooseRule"));
    // Created here and not in the initializer list, because its parent, the box, has to exist
    // first.
    FRule = NewList(box, "cbRule", {});
    FRule->setMaxVisibleItems(20);
    // The width follows a fixed count of 24 characters, so a long rule name does not widen the
    // frame.
    FRule->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FRule->setMinimumContentsLength(24);
    auto* label = new QLabel(TranslateText("Rule:"), box);
    label->setBuddy(FRule);
    auto* row = new QHBoxLayout(box);
    row->addWidget(label);
    row->addWidget(FRule, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    connect(FRule, &QComboBox::currentIndexChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

// Fills the list with "(none)" and the other rules of the same strategy. Without a rule, or for a
// rule without a strategy, only "(none)" is offered.
void TRuleLinkFrame::DataToCtrls(
    const TAutoRule* rule, const std::shared_ptr<TAutoRule>& linkedRule)
{
    // Clearing, filling and choosing would each fire OnChange otherwise.
    const QSignalBlocker quiet(FRule);
    FRule->clear();
    FRules.clear();
    FRule->addItem(TranslateText("(none)"));
    // FRules runs parallel to the combo, entry for entry, and the empty reference stands for
    // "(none)". Whatever is added to one must be added to the other.
    FRules.emplace_back();
    // -1 remains if the linked rule is not among the entries, so the list shows no choice instead
    // of claiming "(none)".
    int chosen = linkedRule ? -1 : 0;
    if (const std::shared_ptr<TAutoStrategy> strategy = rule ? rule->Strategy() : nullptr) {
        const int count = strategy->RuleCount();
        for (int i = 0; i < count; ++i) {
            const std::shared_ptr<TAutoRule> other = strategy->GetRule(i);
            // A rule cannot be linked to itself, so positions here differ from those in the
            // strategy.
            if (!other || other.get() == rule)
                continue;
            if (other == linkedRule)
                chosen = FRule->count();
            FRule->addItem(other->RuleName());
            FRules.push_back(other);
        }
    }
    FRule->setCurrentIndex(chosen);
}

// Returns null for "(none)", for no choice, and for a rule that has been destroyed since the list
// was filled, as the frame holds weak references and keeps no rule alive.
std::shared_ptr<TAutoRule> TRuleLinkFrame::CtrlsToData() const
{
    const int index = FRule->currentIndex();
    if (index < 0 || index >= static_cast<int>(FRules.size()))
        return nullptr;
    return FRules[static_cast<std::size_t>(index)].lock();
}
