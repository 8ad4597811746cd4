/*
 * Joins a background market look-up to a selection chooser so that one request at a time decides
 * what the list shows. Start copies the wanted identifiers, calls off the earlier task and
 * launches a new one; Answered takes the result, ends the waiting state and fills the chooser from
 * the copies. The owner's flag and the chooser's disabled state change together, and the flag also
 * tells Start whether the answer came before it returned.
 */
#include <ui/automation/selection_lookup.h>

#include <automation/auto_market.h>
#include <automation/market_lookup.h>
#include <ui/automation/fr_selection.h>

TSelectionListLookup::TSelectionListLookup(TSelectionFrame* chooser, bool& inUpdate)
    : FChooser(chooser)
    , FInUpdate(inUpdate)
    , FMarketIdent(std::make_unique<TMarketIdent>())
    , FSelectionIdent(std::make_unique<TSelectionIdent>())
    , FSelf(std::make_shared<TSelectionListLookup*>(this))
{
}

TSelectionListLookup::~TSelectionListLookup()
{
    Cancel();
}

void TSelectionListLookup::Start(const std::shared_ptr<TAutoMarket>& defMarket,
    const TMarketIdent& market, const TSelectionIdent& selection)
{
    FInUpdate = true;
    FChooser->setEnabled(false);
    try {
        FMarketIdent->Assign(market);
        FSelectionIdent->Assign(selection);
        Cancel();
        // The callback holds only a weak reference, so it neither keeps FSelf alive nor calls
        // through a destroyed object.
        const std::weak_ptr<TSelectionListLookup*> self = FSelf;
        std::shared_ptr<TGetMarketTask> task
            = AsyncGetMarket(defMarket, FMarketIdent->IdentKind() == mikOther,
                FMarketIdent->OtherMarketType(), [self](const std::shared_ptr<TAutoMarket>& found) {
                    if (const auto alive = self.lock())
                        (*alive)->Answered(found);
                });
        // The rule's own market has answered already and left no task.
        if (FInUpdate)
            FTask = std::move(task);
    } catch (...) {
        SetIdle();
        throw;
    }
}

void TSelectionListLookup::Cancel()
{
    if (FTask) {
        FTask->Cancel();
        FTask.reset();
    }
}

void TSelectionListLookup::CurrentChoice(TSelectionIdent& selection) const
{
    if (Pending())
        selection.Assign(*FSelectionIdent);
    else
        FChooser->CtrlsToData(selection);
}

bool TSelectionListLookup::Pending() const
{
    // WA_ForceDisabled marks the chooser's own setEnabled(false), so a merely disabled parent does
    // not count as a running look-up.
    return FChooser->testAttribute(Qt::WA_ForceDisabled);
}

void TSelectionListLookup::Answered(const std::shared_ptr<TAutoMarket>& market)
{
    FTask.reset();
    SetIdle();
    FChooser->DataToCtrls(market.get(), *FSelectionIdent);
}

void TSelectionListLookup::SetIdle()
{
    FInUpdate = false;
    FChooser->setEnabled(true);
}
