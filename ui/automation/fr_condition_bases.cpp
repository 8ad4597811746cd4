/*
 * Fills the controls of a market or selection condition, writes them back, and restarts the
 * selection look-up when the user picks another market. Three frames build on each other: market
 * chooser, then one selection chooser, then a second one. Each DataToCtrls and CtrlsToData runs
 * its base class's step first and then narrows the condition with dynamic_cast, so a level whose
 * class does not match leaves its own part alone. A user's market change enters through the
 * selector's OnChange handler and reaches the look-ups through the virtual MarketChanged. The
 * frames have separate private FInUpdate flags, one per level, which keep a fill from being
 * reported as an edit.
 */
#include <ui/automation/fr_condition_bases.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/conditions/condition_base.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/selection_lookup.h>
#include <ui/controls/message_dlg.h>

#include <model/translation.h>

#include <exception>

namespace {

// Null when the component belongs to no rule, or the rule's own null market; callers pass that on
// as "no market".
std::shared_ptr<TReadOnlyMarket> RuleMarket(const TRuleComponent& component)
{
    return component.Rule() ? component.Rule()->Market() : nullptr;
}

// Clears an in-update flag however the fill ends.
class TUpdateScope {
public:
    // Binds to the caller's flag, which must outlive the scope. The destructor writes false
    // instead of the earlier value, so two nested scopes on one flag would clear it when the inner
    // one ends.
    explicit TUpdateScope(bool& flag)
        : FFlag(flag)
    {
        FFlag = true;
    }
    ~TUpdateScope() { FFlag = false; }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    bool& FFlag;
};

} // namespace

// ---- TMarketConditionFrame ----------------------------------------------------

TMarketConditionFrame::TMarketConditionFrame(QWidget* parent)
    : TBaseRuleConditionFrame(parent)
    , FMarketSelector(new TMarketSelectorFrame(BackgroundPanel()))
{
    FMarketSelector->setObjectName(QStringLiteral("MarketSelectorFrame1"));
    AddToBackground(FMarketSelector);
}

void TMarketConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::DataToCtrls(Condition);
    // Covers the early return below as well as an exception from the selector.
    const TUpdateScope update(FInUpdate);
    auto* condition = dynamic_cast<TMarketCondition*>(Condition);
    if (!condition)
        return;
    // The shared pointer is held in a local because the selector gets only the raw pointer; this
    // keeps the market alive during the call.
    const std::shared_ptr<TReadOnlyMarket> market = RuleMarket(*condition);
    FMarketSelector->DataToCtrls(market.get(), *condition->MarketIdent());
    // Wired here and not in the constructor, so the chooser reports nothing until a market
    // condition has been loaded.
    FMarketSelector->OnChange = [this](TMarketSelectorFrame*) {
        if (FInUpdate)
            return;
        // MarketChanged may raise EMarketSelectorError through the selector's CtrlsToData. It is
        // shown here because an exception must not travel through Qt's event handling.
        try {
            DoChange();
            MarketChanged();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
}

void TMarketConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TBaseRuleConditionFrame::CtrlsToData(Condition);
    // The cast also gives null for a null condition, in which case nothing is written.
    if (auto* condition = dynamic_cast<TMarketCondition*>(Condition))
        FMarketSelector->CtrlsToData(*condition->MarketIdent());
}

// ---- TSelectionConditionFrame -------------------------------------------------

TSelectionConditionFrame::TSelectionConditionFrame(QWidget* parent)
    : TMarketConditionFrame(parent)
    , FSelectionFrame(new TSelectionFrame(BackgroundPanel()))
    , FLookup(std::make_unique<TSelectionListLookup>(FSelectionFrame, FInUpdate))
{
    FSelectionFrame->setObjectName(QStringLiteral("SelectionFrame1"));
    AddToBackground(FSelectionFrame);
    FSelectionFrame->OnChange = [this](TSelectionFrame*) {
        if (!FInUpdate)
            DoChange();
    };
}

// Defined here, where TSelectionListLookup is a complete type, as unique_ptr needs to delete it.
// Being a member, the look-up goes before the QWidget base deletes the chooser it works on.
TSelectionConditionFrame::~TSelectionConditionFrame() = default;

bool TSelectionConditionFrame::IsReadyToSave()
{
    return !FLookup->Pending();
}

void TSelectionConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TMarketConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionCondition*>(Condition);
    if (!condition)
        return;
    // Stays null when the rule has no market or its market is not a TAutoMarket. MarketChanged
    // reuses it for later look-ups.
    FDefMarket = std::dynamic_pointer_cast<TAutoMarket>(RuleMarket(*condition));
    FLookup->Start(FDefMarket, *condition->MarketIdent(), *condition->SelectionIdent());
}

void TSelectionConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    // If the market part raises, the selection is not written.
    TMarketConditionFrame::CtrlsToData(Condition);
    if (auto* condition = dynamic_cast<TSelectionCondition*>(Condition))
        FSelectionFrame->CtrlsToData(*condition->SelectionIdent());
}

void TSelectionConditionFrame::MarketChanged()
{
    TMarketConditionFrame::MarketChanged();
    DoChange();
    // The choice is read into temporary identifiers, so the condition being edited stays untouched
    // until CtrlsToData. An unknown market type raises here, before the look-up is restarted.
    TMarketIdent market;
    MarketSelectorFrame1()->CtrlsToData(market);
    TSelectionIdent selection;
    FLookup->CurrentChoice(selection);
    FLookup->Start(FDefMarket, market, selection);
}

// ---- TPairedSelectionConditionFrame -------------------------------------------

TPairedSelectionConditionFrame::TPairedSelectionConditionFrame(QWidget* parent)
    : TSelectionConditionFrame(parent)
    , FSelectionFrame2(new TSelectionFrame(BackgroundPanel()))
    , FLookup2(std::make_unique<TSelectionListLookup>(FSelectionFrame2, FInUpdate))
{
    SelectionFrame1()->SetCaption(TranslateText("Selection A"));
    FSelectionFrame2->setObjectName(QStringLiteral("SelectionFrame2"));
    FSelectionFrame2->SetCaption(TranslateText("Selection B"));
    // The base constructors have already added the market chooser and chooser A, so B lands at the
    // bottom.
    AddToBackground(FSelectionFrame2);
    FSelectionFrame2->OnChange = [this](TSelectionFrame*) {
        if (!FInUpdate)
            DoChange();
    };
}

TPairedSelectionConditionFrame::~TPairedSelectionConditionFrame() = default;

bool TPairedSelectionConditionFrame::IsReadyToSave()
{
    return TSelectionConditionFrame::IsReadyToSave() && !FLookup2->Pending();
}

void TPairedSelectionConditionFrame::DataToCtrls(TRuleCondition* Condition)
{
    TSelectionConditionFrame::DataToCtrls(Condition);
    auto* condition = dynamic_cast<TSelectionCondition*>(Condition);
    // The null test comes first, so the leaf frame's override is not asked about a condition of
    // another class.
    TSelectionIdent* second = condition ? SecondSelectionIdent(Condition) : nullptr;
    if (!second)
        return;
    // Chooser B always lists the market chosen for chooser A.
    FLookup2->Start(DefMarket(), *condition->MarketIdent(), *second);
}

void TPairedSelectionConditionFrame::CtrlsToData(TRuleCondition* Condition)
{
    TSelectionConditionFrame::CtrlsToData(Condition);
    if (TSelectionIdent* second = SecondSelectionIdent(Condition))
        FSelectionFrame2->CtrlsToData(*second);
}

void TPairedSelectionConditionFrame::MarketChanged()
{
    // Restarts chooser A's look-up first; if that raises, B's is not restarted either.
    TSelectionConditionFrame::MarketChanged();
    TMarketIdent market;
    MarketSelectorFrame1()->CtrlsToData(market);
    TSelectionIdent selection;
    FLookup2->CurrentChoice(selection);
    FLookup2->Start(DefMarket(), market, selection);
}
