// Amending a bet: the unmatched exchange bet selected in the bet lists gets a
// new price, stake or persistence through the exchange's replace, cancel,
// place and update operations, chained when one change needs several; a
// pending order of the automated market takes the dialog's result directly.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/trading_words.h>
#include <model/view_settings.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/marketview/bet_lists.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QLabel>

#include <cmath>

namespace {

// Returns a factory, not an entry, so each call of the result makes a new eiUser entry with empty
// text. The replace, cancel and update calls take the factory; AsyncPlaceBets is given a finished
// entry instead.
TEventLogEntryFunc UserLogEntry()
{
    return [] { return NewEventLogEntry(eiUser, QString()); };
}

bool SameAmount(double a, double b) { return std::fabs(a - b) < 0.001; }

// What the completions of one amend read: it lives until the last of them
// has run.
struct TAmendRun {
    // Weak, so a request still under way does not keep the market alive through its completion.
    // Each completion locks it first and ends the chain when the market is gone.
    std::weak_ptr<TAutoMarket> M;
    // Starts as the id of the selected bet. AmendStakeAndPersistence overwrites it, so after a
    // replace it holds the new id, and that is the id JoinThePair searches for.
    QString LBetRef;
    qint64 LPrevContenderId = 0;
    double LPrevHandicap = 0;
    // The stake the bet has before the next step: first the listed stake, then, after a replace,
    // the size in the report if that is above zero.
    double LPrevStake = 0;
    TBetPersistence LPrevBetPersistence = bpNone;
    // The side the dialog returned. It is used for the extra bet of a raised stake and selects
    // which list of a pair JoinThePair searches.
    TBidType LNewBidType = btBack;
    TBetPersistence LNewBetPersistence = bpNone;
    double LNewStake = 0;
    TBetCategory LCategory = bcE;
    double LLiability = 0;
};
using TAmendRunPtr = std::shared_ptr<TAmendRun>;

// Both fields are set once, in AmendUnmatchedBet, before anything is sent, so the answer is the
// same in each later completion.
bool PersistenceChanged(const TAmendRun& run) { return run.LPrevBetPersistence != run.LNewBetPersistence; }

// The first report of a completed request; false when there is none or it
// does not read.
template <class TReport>
bool FirstReport(const IRequestPtr& request, bool (*decode)(const QString&, TReport&), TReport& report)
{
    // A null request and one of another kind both end up as a null pointer here, and the caller
    // gets false.
    const auto trans = std::dynamic_pointer_cast<ITransReq>(request);
    if (!trans)
        return false;
    try {
        // Only the text before the first CRLF is decoded. Each request of an amend carries one
        // instruction, so its report is the first line.
        return decode(trans->TransRes().section(QStringLiteral("\r\n"), 0, 0), report);
    } catch (const Exception&) {
        // A decoder exception becomes false, so the completion simply stops its chain instead of
        // letting the exception out.
        return false;
    }
}

// The extra stake of a raised bet joins the trade that holds the amended bet.
void JoinThePair(const TAmendRunPtr& run, const IRequestPtr& request, const Exception* error)
{
    const auto market = run->M.lock();
    if (error || !market)
        return;
    TPlaceReport report;
    if (!FirstReport(request, DecodePlaceReport, report))
        return;
    auto pairs = market->TradingPairs().WriteLocked();
    for (int i = 0; i < pairs->Count(); ++i) {
        TTradingPair& pair = (*pairs)[i];
        // The extra bet goes into the same list in which the amended bet is found, so only the
        // list of the new side is looked at.
        TExistingBets& bets = run->LNewBidType == btBack ? pair.BackBets() : pair.LayBets();
        if (!bets.FindBet(run->LBetRef))
            continue;
        // Fully matched within the margin: with size 5, a matched size of 4.9995 counts and 4.99
        // does not. A reported size of 0 never counts as matched.
        const bool matched = report.Size > 0 && report.SizeMatched >= report.Size - 0.001;
        AddSingleBet(*bets.Add(), report.BetId, matched, market->MarketId(),
                     static_cast<qint32>(report.SelectionId), report.Handicap, report.Price, report.Size,
                     report.Side);
        // The first pair holding the bet takes the extra stake, so it is not added twice. When no
        // pair holds the bet, the loop runs out and nothing is added.
        return;
    }
}

void UpdateAfterCancel(const TAmendRunPtr& run, const IRequestPtr& request, const Exception* error)
{
    const auto market = run->M.lock();
    if (error || !market || !std::dynamic_pointer_cast<ICancelReq>(request))
        return;
    TCancelReport report;
    if (!FirstReport(request, DecodeCancelReport, report))
        return;
    // The stake sent is what remains after the cancel, taken from the reported size rather than
    // the requested one: 10 with 4 cancelled gives 6. Price and side come from the report too.
    market->AsyncUpdateBets(EncodeUpdateInstruction(run->LBetRef, run->LPrevContenderId, report.Side,
                                                    run->LPrevHandicap, report.Price,
                                                    run->LPrevStake - report.SizeCancelled,
                                                    run->LPrevBetPersistence, run->LNewBetPersistence),
                            true, UserLogEntry());
}

// Steps 7 to 9 on the bet `betRef` at `price`: the stake change, then the
// persistence change.
void AmendStakeAndPersistence(const TAmendRunPtr& run, const std::shared_ptr<TAutoMarket>& market,
                              const QString& betRef, TBidType oldSide, double price)
{
    // Set before any request goes out, because the completions below read the id from the run and
    // not from the parameter.
    run->LBetRef = betRef;
    // A lower stake is a partial cancel of the difference: going from 10 to 6 cancels 4 and leaves
    // the rest of the bet in place under the same id.
    if (run->LNewStake < run->LPrevStake - 0.001) {
        const QString cancel = EncodeCancelInstruction(betRef, run->LPrevContenderId, oldSide, run->LPrevHandicap,
                                                       price, run->LPrevStake,
                                                       std::max(0.0, run->LPrevStake - run->LNewStake));
        TCompleteProc done;
        // The persistence update has to wait for the cancel, since its stake depends on the size
        // actually cancelled. Without a persistence change `done` stays empty and the cancel is
        // the last step.
        if (PersistenceChanged(*run))
            done = [run](const IRequestPtr& r, const Exception* e) { UpdateAfterCancel(run, r, e); };
        market->AsyncCancelBets(cancel, true, UserLogEntry(), done);
        // Leaves before the update at the end of the method; falling through would send it a
        // second time and with the old stake.
        return;
    }
    // A higher stake leaves the existing bet alone and places a second one for the difference at
    // the same price: going from 10 to 15 places 5. The new bet carries the new persistence from
    // the start, so only the old one may still need an update.
    if (run->LNewStake > run->LPrevStake + 0.001) {
        const QString place = EncodePlaceInstruction(run->LPrevContenderId, run->LNewBidType, run->LNewBetPersistence,
                                                     price, run->LNewStake - run->LPrevStake, run->LPrevHandicap,
                                                     run->LCategory, run->LLiability);
        market->AsyncPlaceBets(place, false, false, 0, false, QString(), QString(), QString(), 0, true,
                               NewEventLogEntry(eiUser, QString()),
                               [run](const IRequestPtr& r, const Exception* e) { JoinThePair(run, r, e); });
    }
    // Reached when the stake is raised or unchanged. The old bet keeps its size in both cases, so
    // the update sends LPrevStake and does not wait for the place to complete.
    if (PersistenceChanged(*run))
        market->AsyncUpdateBets(EncodeUpdateInstruction(betRef, run->LPrevContenderId, oldSide, run->LPrevHandicap,
                                                        price, run->LPrevStake, run->LPrevBetPersistence,
                                                        run->LNewBetPersistence),
                                true, UserLogEntry());
}

// After a replace: the bet has a new id and price; a stake change follows
// on it, then the persistence.
void ContinueAfterReplace(const TAmendRunPtr& run, const IRequestPtr& request, const Exception* error)
{
    const auto market = run->M.lock();
    if (error || !market || !std::dynamic_pointer_cast<IReplaceBetsReq>(request))
        return;
    TReplaceReport report;
    if (!FirstReport(request, DecodeReplaceReport, report))
        return;
    // With the stake unchanged only the persistence can be left to do. The update is built from
    // the report, because the old id and price no longer describe the bet.
    if (SameAmount(run->LNewStake, run->LPrevStake)) {
        if (PersistenceChanged(*run))
            market->AsyncUpdateBets(EncodeUpdateInstruction(report.NewBetId, report.SelectionId, report.Side,
                                                            report.Handicap, report.Price, report.Size,
                                                            run->LPrevBetPersistence, run->LNewBetPersistence),
                                    true, UserLogEntry());
        return;
    }
    // The replaced bet carries the old stake at the new price.
    run->LPrevStake = report.Size > 0 ? report.Size : run->LPrevStake;
    // Continues as if the user had selected the replaced bet: the new id, side and price are
    // passed on, and the stake is compared with the LPrevStake set just above.
    AmendStakeAndPersistence(run, market, report.NewBetId, report.Side, report.Price);
}

} // namespace

void TMarketViewFrame::cmdAmendBetExecute()
{
    // Runs before the isEnabled test, so the test sees the command state this call leaves behind.
    UpdateBetCommands();
    if (!cmdAmendBet->isEnabled() || !FMarket)
        return;
    // Exactly one selected row is required. Both amend methods take selectedItems().first(), which
    // needs a list that is not empty.
    if (BetListIsActive(lvUnmatchedBets) && lvUnmatchedBets->selectedItems().size() == 1)
        AmendUnmatchedBet();
    else if (BetListIsActive(lvPendingBets) && lvPendingBets->selectedItems().size() == 1)
        AmendPendingOrder();
}

void TMarketViewFrame::AmendUnmatchedBet()
{
    // A local owner: the market stays alive and stays the same one while the dialog is open, even
    // if FMarket changes meanwhile.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    const QTreeWidgetItem* item = lvUnmatchedBets->selectedItems().first();
    // Sub-item indexes start after the first column, hence the 1 +. The row is read only before
    // the dialog opens; from then on the method works with copies.
    const auto sub = [item](int index) { return item->text(1 + index); };
    // 1. The bet as a place record.
    TBidType side = btBack;
    TBetPersistence persistence = bpNone;
    TBetCategory category = bcE;
    // The row holds words, not values. If one of the three is not recognised, nothing is amended,
    // rather than going on with the defaults above.
    if (!TryBidTypeFromWord(sub(bsSide), side) || !TryBetPersistenceFromWord(sub(bsPersistence), persistence)
        || !TryBetCategoryFromWord(sub(bsCategory), category))
        return;
    const qint64 selectionId = sub(bsSelectionId).toLongLong();
    const double handicap = LocaleStrToFloatDef(sub(bsHandicap), 0);
    // The listed values are encoded into the same text form the dialog edits. Later both texts go
    // through the same decoder, so a difference between them comes from the dialog and not from
    // how the row was formatted.
    const QString start = EncodePlaceInstruction(selectionId, side, persistence, LocaleStrToFloatDef(sub(bsOdds), 0),
                                                  BetListAmount(sub(bsStake)), handicap, category,
                                                  BetListAmount(sub(bsBSPLiability).trimmed()));
    auto run = std::make_shared<TAmendRun>();
    run->M = market;
    run->LBetRef = sub(bsBetRef).trimmed();
    QString bet = start;
    // 2.
    const int row = IndexOfSelection(static_cast<qint32>(selectionId), handicap);
    // Both dialogs take the grid row of the selection, so a bet whose selection and handicap are
    // not in the grid cannot be amended here.
    if (row < 0)
        return;
    const QString name = GetContenderName(static_cast<qint32>(selectionId), handicap);
    // 3.
    if (category == bcE) {
        if (!ShowSingleBetConfirm(FSettings.get(), HostExchange(), MarketView1, row, EventLabelPlainText(), name,
                                  MarketView1->AHMarket(), bet, true, false))
            return;
    } else if (!ShowBSPBetConfirm(FSettings.get(), HostExchange(), MarketView1, row, EventLabelPlainText(), name,
                                  MarketView1->AHMarket(), bet, true)) {
        return;
    }
    // 4.
    TPlaceInstruction before, after;
    try {
        if (!DecodePlaceInstruction(start, before) || !DecodePlaceInstruction(bet, after))
            return;
    } catch (const Exception&) {
        return;
    }
    run->LPrevContenderId = before.SelectionId;
    run->LPrevHandicap = before.Handicap;
    run->LPrevStake = before.Size;
    run->LPrevBetPersistence = before.Persistence;
    run->LNewBidType = after.Side;
    run->LNewBetPersistence = after.Persistence;
    run->LNewStake = after.Size;
    // Category and liability are kept from the old record; what the dialog returns for them is not
    // sent.
    run->LCategory = before.Category;
    run->LLiability = before.BSPLiability;
    const bool newPrice = !SameAmount(after.Price, before.Price);
    TReplaceInstruction replace;
    replace.BetId = run->LBetRef;
    replace.Category = before.Category;
    replace.Persistence = before.Persistence;
    replace.SelectionId = before.SelectionId;
    replace.Handicap = before.Handicap;
    replace.Side = before.Side;
    // Everything but NewPrice describes the bet as it is now, including the old stake. A stake
    // edit therefore cannot travel with the replace and needs a step of its own.
    replace.Stake = before.Size;
    replace.BSPLiability = before.BSPLiability;
    replace.CurrentPrice = before.Price;
    replace.NewPrice = after.Price;
    // 5. A starting-price bet: only its price limit changes.
    if (before.Category != bcE) {
        if (newPrice) {
            market->AsyncReplaceBets(EncodeReplaceInstruction(replace), UserLogEntry());
            ShowBusyCursorAsync();
        }
        return;
    }
    // 6. A new price: the replace, and what else changed follows on the new bet.
    if (newPrice) {
        // Example: 10 at 2.00 edited to 6 at 2.20. The whole 10 is first replaced at 2.20, then
        // ContinueAfterReplace cancels 4 on the new id. If only the price changed, no completion
        // is attached.
        const bool more = PersistenceChanged(*run) || !SameAmount(after.Size, before.Size);
        TCompleteProc done;
        if (more)
            done = [run](const IRequestPtr& r, const Exception* e) { ContinueAfterReplace(run, r, e); };
        market->AsyncReplaceBets(EncodeReplaceInstruction(replace), UserLogEntry(), done);
        return;
    }
    // 7 - 9.
    if (SameAmount(after.Size, before.Size) && !PersistenceChanged(*run))
        return;
    AmendStakeAndPersistence(run, market, run->LBetRef, before.Side, before.Price);
    ShowBusyCursorAsync();
}

void TMarketViewFrame::AmendPendingOrder()
{
    const std::shared_ptr<TAutoMarket> market = FMarket;
    const QTreeWidgetItem* item = lvPendingBets->selectedItems().first();
    const quint64 id = PendingRowId(item);
    // An id of 0 means the row cannot be tied to an order. The count check makes sure the row has
    // the columns read below.
    if (id == 0 || ListItemSubItemCount(item) < 12)
        return;
    const QString kind = item->text(1 + bsClassName);
    const qint32 selectionId = item->text(1 + bsSelectionId).toInt();
    const double handicap = LocaleStrToFloatDef(item->text(1 + bsHandicap), 0);
    const int row = IndexOfSelection(selectionId, handicap);
    if (row < 0)
        return;
    const QString name = GetContenderName(selectionId, handicap);
    // The order must still be shown after the dialog (looked up by its id).
    const auto stillShown = [this, id, kind] {
        for (int i = 0; i < lvPendingBets->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* shown = lvPendingBets->topLevelItem(i);
            if (PendingRowId(shown) == id && shown->text(1 + bsClassName) == kind)
                return true;
        }
        return false;
    };
    bool changed = false;
    if (kind == QLatin1String(PendingBetClass)) {
        TBidType side = btBack;
        TBetPersistence persistence = bpNone;
        TBetCategory category = bcE;
        if (!TryBidTypeFromWord(item->text(1 + bsSide), side)
            || !TryBetPersistenceFromWord(item->text(1 + bsPersistence), persistence)
            || !TryBetCategoryFromWord(item->text(1 + bsCategory), category))
            return;
        QString bet = EncodePlaceInstruction(selectionId, side, persistence,
                                             LocaleStrToFloatDef(item->text(1 + bsOdds), 0),
                                             BetListAmount(item->text(1 + bsStake)), handicap, category,
                                             BetListAmount(item->text(1 + bsBSPLiability)));
        if (!ShowSingleBetConfirm(FSettings.get(), HostExchange(), MarketView1, row, EventLabelPlainText(), name,
                                  MarketView1->AHMarket(), bet, true, true))
            return;
        if (!stillShown())
            return;
        TPlaceInstruction edited;
        try {
            if (!DecodePlaceInstruction(bet, edited))
                return;
        } catch (const Exception&) {
            return;
        }
        // The write lock is taken only after the dialog has closed, so it is not held while the
        // user edits. The order is searched again by id; if it has gone meanwhile, `changed` stays
        // false.
        auto pending = market->PendingBets().WriteLocked();
        for (int i = 0; i < pending->Count(); ++i) {
            TPendingBet& order = (*pending)[i];
            if (order.Id() != id)
                continue;
            order.SetOdds(edited.Price);
            order.SetStake(edited.Size);
            order.SetBidType(edited.Side);
            order.SetBetPersistence(edited.Persistence);
            order.SetBetCategory(edited.Category);
            order.SetBSPLiability(edited.BSPLiability);
            changed = true;
        }
    } else if (kind == QLatin1String(PendingStopLossClass)) {
        QString text;
        double normal = 0, hedged = 0;
        {
            // The read lock lives only in this block. The text and both stakes are copied out, so
            // the dialog runs without a lock on the pairs.
            auto pairs = market->TradingPairs().ReadLocked();
            for (int p = 0; p < pairs->Count() && text.isEmpty(); ++p) {
                const TPendingStopLossBets& orders = (*pairs)[p].PendingStopLossBets();
                for (int i = 0; i < orders.Count(); ++i) {
                    if (orders[i].Id() == id) {
                        text = StopLossToText(orders[i]);
                        normal = orders[i].NormalStake();
                        hedged = orders[i].HedgedStake();
                        break;
                    }
                }
            }
        }
        // Empty text means no pair holds an order with this id any more.
        if (text.isEmpty())
            return;
        if (!ShowEditPendingStopLoss(FSettings.get(), HostExchange(), MarketView1, row, EventLabelPlainText(), name,
                                     MarketView1->AHMarket(), normal, hedged, text))
            return;
        if (!stillShown())
            return;
        auto pairs = market->TradingPairs().WriteLocked();
        for (int p = 0; p < pairs->Count(); ++p) {
            TPendingStopLossBets& orders = (*pairs)[p].PendingStopLossBets();
            for (int i = 0; i < orders.Count(); ++i)
                if (orders[i].Id() == id)
                    changed = orders[i].AssignFromString(text);
        }
    } else if (IsClassNamed(kind, QLatin1String(PendingSingleStopLossClass))) {
        QString text;
        {
            // Same pattern as for the paired stop losses: copy the text under a short read lock,
            // edit without a lock, then find the order again by id under a write lock.
            auto singles = market->PendingSingleStopLosses().ReadLocked();
            for (int i = 0; i < singles->Count(); ++i)
                if ((*singles)[i].Id() == id)
                    text = SingleStopLossToText((*singles)[i]);
        }
        if (text.isEmpty())
            return;
        if (!ShowEditPendingSingleStopLoss(FSettings.get(), HostExchange(), MarketView1, row, EventLabelPlainText(),
                                           name, MarketView1->AHMarket(), text))
            return;
        if (!stillShown())
            return;
        auto singles = market->PendingSingleStopLosses().WriteLocked();
        for (int i = 0; i < singles->Count(); ++i)
            if ((*singles)[i].Id() == id)
                changed = (*singles)[i].AssignFromString(text);
    } else {
        return;
    }
    if (!changed)
        return;
    // The write guards are local to the branches above and have ended here, so the view update
    // does not run inside this method's own lock.
    UpdatePendingBetsViewNew(market);
    market->AsyncRefreshBets();
}
