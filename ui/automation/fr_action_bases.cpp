/*
 * Base frames that load a rule action's market and selection into choosers and write them back.
 * Loading and saving run from the base frame to the derived one, and each level casts the action
 * to the type it handles and leaves its own chooser alone when the cast fails. A change in the
 * market chooser reaches the virtual MarketChanged, where the selection frame restarts its look-up
 * for the market now shown. While that look-up is pending the frame is not ready to save.
 */
#include <ui/automation/fr_action_bases.h>

#include <automation/actions/action_family.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/selection_lookup.h>
#include <ui/controls/message_dlg.h>

#include <exception>

namespace {

std::shared_ptr<TReadOnlyMarket> RuleMarket(const TRuleComponent& component)
{
    return component.Rule() ? component.Rule()->Market() : nullptr;
}

} // namespace

TMarketActionFrame::TMarketActionFrame(QWidget* parent)
    : TBaseRuleActionFrame(parent)
    , FMarketSelector(new TMarketSelectorFrame(BackgroundPanel()))
{
    FMarketSelector->setObjectName(QStringLiteral("MarketSelectorFrame1"));
    AddToBackground(FMarketSelector);
}

void TMarketActionFrame::DataToCtrls(TRuleAction* Action)
{
    TBaseRuleActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TMarketAction*>(Action);
    if (!action)
        return;
    const std::shared_ptr<TReadOnlyMarket> market = RuleMarket(*action);
    FMarketSelector->DataToCtrls(market.get(), *action->MarketIdent());
    // Hooked only now, so that filling the chooser never looks a market up.
    FMarketSelector->OnChange = [this](TMarketSelectorFrame*) {
        // Reading the chooser can throw for an unknown market type; the error is shown here
        // instead of travelling into the chooser that made the call.
        try {
            MarketChanged();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    };
}

void TMarketActionFrame::CtrlsToData(TRuleAction* Action)
{
    TBaseRuleActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TMarketAction*>(Action))
        FMarketSelector->CtrlsToData(*action->MarketIdent());
}

TSelectionActionFrame::TSelectionActionFrame(QWidget* parent)
    : TMarketActionFrame(parent)
    , FSelectionFrame(new TSelectionFrame(BackgroundPanel()))
    , FLookup(std::make_unique<TSelectionListLookup>(FSelectionFrame, FInUpdate))
{
    FSelectionFrame->setObjectName(QStringLiteral("SelectionFrame1"));
    AddToBackground(FSelectionFrame);
}

// Defined here because the header only forward declares TSelectionListLookup, and its unique_ptr
// needs the complete type to delete it.
TSelectionActionFrame::~TSelectionActionFrame() = default;

bool TSelectionActionFrame::IsReadyToSave()
{
    return !FLookup->Pending();
}

void TSelectionActionFrame::DataToCtrls(TRuleAction* Action)
{
    TMarketActionFrame::DataToCtrls(Action);
    auto* action = dynamic_cast<TSelectionAction*>(Action);
    if (!action)
        return;
    // Null without a market or for one that is no TAutoMarket; the look-up is started either way.
    FDefMarket = std::dynamic_pointer_cast<TAutoMarket>(RuleMarket(*action));
    FLookup->Start(FDefMarket, *action->MarketIdent(), *action->SelectionIdent());
}

void TSelectionActionFrame::CtrlsToData(TRuleAction* Action)
{
    TMarketActionFrame::CtrlsToData(Action);
    if (auto* action = dynamic_cast<TSelectionAction*>(Action))
        FSelectionFrame->CtrlsToData(*action->SelectionIdent());
}

void TSelectionActionFrame::MarketChanged()
{
    TMarketActionFrame::MarketChanged();
    TMarketIdent market;
    MarketSelectorFrame1()->CtrlsToData(market);
    TSelectionIdent selection;
    // Read before Start, so that the choice shown now is handed to the new look-up.
    FLookup->CurrentChoice(selection);
    FLookup->Start(FDefMarket, market, selection);
}
