// Taking bets back: the selected bets and orders, every bet of the market (or
// of one side), and the bets of the first or second row of a two-runner
// grid. Exchange bets go through the automated market's cancel requests;
// pending orders exist only in the automated market and are removed from it
// at once.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <automation/bet_filters.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/trading_words.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>
#include <ui/marketview/bet_lists.h>
#include <ui/trading/market_grid.h>

#include <QAction>

namespace {

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

// Every cancel request records the user's action in the session log.
TEventLogEntryFunc UserLogEntry()
{
    return [] { return NewEventLogEntry(eiUser, QString()); };
}

} // namespace

// The actions are built once and only wired here. Whether they can be used is decided in
// UpdateBetCommands, which must run again whenever the market, the grid's rows or a list selection
// changes.
void TMarketViewFrame::BuildBetCommands()
{
    // The cancel keys act wherever the focus is in the window, as the
    // placing keys do: a trader cancels without first clicking the view.
    const auto command = [this](const char* name, const char* caption, auto handler) {
        auto* action = new QAction(Tr(caption), this);
        action->setObjectName(QLatin1String(name));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        // A shortcut only fires while its action is attached to a widget; being a child of the
        // frame is not enough for Qt.
        addAction(action);
        return action;
    };
    cmdAmendBet = command("cmdAmendBet", "Amend Bet...", [this] { cmdAmendBetExecute(); });
    // F2 edits in other panes (a tree's item, a field): amending keeps to the view.
    cmdAmendBet->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    cmdAmendBet->setShortcut(QKeySequence(Qt::Key_F2));
    cmdCancelSelectedBets =
        command("cmdCancelSelectedBets", "Cancel Selected", [this] { cmdCancelSelectedBetsExecute(); });
    cmdCancelAllBets = command("cmdCancelAllBets", "Cancel All", [this] { cmdCancelAllBetsExecute(); });
    cmdCancelAllBets->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
    cmdCancelBackBets = command("cmdCancelBackBets", "Cancel Backs", [this] { CancelSideBets({btBack}); });
    cmdCancelLayBets = command("cmdCancelLayBets", "Cancel Lays", [this] { CancelSideBets({btLay}); });
    const TBidTypes backs {btBack};
    const TBidTypes lays {btLay};
    // The row commands carry row numbers, not runners. CancelRows looks up the runner when the
    // command is triggered, so the same action serves whichever market the grid shows then.
    cmdCancelBackFirst = command("cmdCancelBackFirst", "Cancel back bets of 1st selection in the Grid",
                                 [this, backs] { CancelRows({{0, backs}}); });
    cmdCancelLayFirst = command("cmdCancelLayFirst", "Cancel lay bets of 1st selection in the Grid",
                                [this, lays] { CancelRows({{0, lays}}); });
    cmdCancelBackSecond = command("cmdCancelBackSecond", "Cancel back bets of 2nd selection in the Grid",
                                  [this, backs] { CancelRows({{1, backs}}); });
    cmdCancelLaySecond = command("cmdCancelLaySecond", "Cancel lay bets of 2nd selection in the Grid",
                                 [this, lays] { CancelRows({{1, lays}}); });
    // With two runners, backing one and laying the other favour the same outcome, so each paired
    // command clears one direction of the market in a single CancelRows call.
    cmdCancelBackFirstLaySecond =
        command("cmdCancelBackFirstLaySecond", "Cancel back bets of 1st selection and lay bets of 2nd",
                [this, backs, lays] { CancelRows({{0, backs}, {1, lays}}); });
    cmdCancelLayFirstBackSecond =
        command("cmdCancelLayFirstBackSecond", "Cancel lay bets of 1st selection and back bets of 2nd",
                [this, backs, lays] { CancelRows({{0, lays}, {1, backs}}); });
}

// The side-wide cancels and the amend command are not part of this list.
QList<QAction*> TMarketViewFrame::CancelActionList() const
{
    return {cmdCancelBackFirst,          cmdCancelLayFirst,           cmdCancelBackSecond, cmdCancelLaySecond,
            cmdCancelBackFirstLaySecond, cmdCancelLayFirstBackSecond, cmdCancelAllBets,    cmdCancelSelectedBets};
}

bool TMarketViewFrame::BetListIsActive(const QTreeWidget* list) const
{
    // Both lists can count as active at once: one remembered in FActiveBetList, the other holding
    // the focus. Callers that must pick one therefore test the unmatched list first.
    return FActiveBetList == list || list->hasFocus();
}

bool TMarketViewFrame::PerRowCancelAllowed() const
{
    return FMarket && IsTwoSelectionGrid();
}

void TMarketViewFrame::UpdateBetCommands()
{
    // Callers such as UpdateGridCommands may get here before BuildBetCommands has made the
    // actions.
    if (!cmdCancelAllBets)
        return;
    const bool bound = FMarket != nullptr;
    const bool unmatched = BetListIsActive(lvUnmatchedBets) && !lvUnmatchedBets->selectedItems().isEmpty();
    const bool pending = BetListIsActive(lvPendingBets) && !lvPendingBets->selectedItems().isEmpty();
    // These are the same three sources that cmdCancelSelectedBetsExecute tries: selected unmatched
    // bets, selected pending orders, then the active trading pair.
    cmdCancelSelectedBets->setEnabled(unmatched || pending || ActivePairHasUnmatched());
    for (QAction* action : {cmdCancelAllBets, cmdCancelBackBets, cmdCancelLayBets})
        action->setEnabled(bound);
    const bool perRow = PerRowCancelAllowed();
    for (QAction* action : {cmdCancelBackFirst, cmdCancelLayFirst, cmdCancelBackSecond, cmdCancelLaySecond,
                            cmdCancelBackFirstLaySecond, cmdCancelLayFirstBackSecond})
        action->setEnabled(perRow);
    bool amend = false;
    // Amending works on exactly one row. A row with 8 sub-items or fewer is not a full bet row, so
    // its category is not read, and a row of category MOC cannot be amended. Sub-item numbers
    // leave out the tree's first column, which is why 1 is added to each.
    if (BetListIsActive(lvUnmatchedBets) && lvUnmatchedBets->selectedItems().size() == 1) {
        const QTreeWidgetItem* item = lvUnmatchedBets->selectedItems().first();
        amend = ListItemSubItemCount(item) > 8 && item->text(1 + bsCategory) != QLatin1String("MOC");
    } else if (BetListIsActive(lvPendingBets) && lvPendingBets->selectedItems().size() == 1) {
        // A single pending order can be amended whatever its kind.
        amend = true;
    }
    cmdAmendBet->setEnabled(amend);
    UpdateTradeCommands();
}

// Turns the selected rows into one cancel record per line, reading the bet back from the texts the
// list displays. An empty result means that no selected row qualified, and the caller must then
// send nothing.
QString TMarketViewFrame::SelectedUnmatchedCancelText() const
{
    QStringList records;
    for (int i = 0; i < lvUnmatchedBets->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvUnmatchedBets->topLevelItem(i);
        if (!item->isSelected() || ListItemSubItemCount(item) <= 8)
            continue;
        // Only rows of category E get a cancel record; a mixed selection is thinned out here
        // without a message.
        if (item->text(1 + bsCategory) != QLatin1String("E"))
            continue;
        TBidType side = btBack;
        // A side word that cannot be read drops the row. Going on would send the initial btBack,
        // which could be the wrong side.
        if (!TryBidTypeFromWord(item->text(1 + bsSide), side))
            continue;
        // Numbers are parsed with the locale they were displayed in; a handicap or odds text that
        // does not parse becomes 0.
        records.append(EncodeCancelInstruction(item->text(1 + bsBetRef).trimmed(),
                                               item->text(1 + bsSelectionId).toLongLong(), side,
                                               LocaleStrToFloatDef(item->text(1 + bsHandicap), 0),
                                               LocaleStrToFloatDef(item->text(1 + bsOdds), 0),
                                               BetListAmount(item->text(1 + bsStake)), 0));
    }
    return JoinRecordLines(records);
}

// Brings the pending and trading lists in line after orders were removed locally. The unmatched
// list is not redrawn here, since nothing on the exchange has changed.
void TMarketViewFrame::RefreshAfterLocalCancel()
{
    // The ladders follow with their own refresh.
    if (FMarket) {
        UpdatePendingBetsViewNew(FMarket);
        UpdateTradingBetsViewNew(FMarket);
    }
}

// Acts on one source only, the first that has a selection: unmatched bets, then pending orders,
// then the active trading pair.
void TMarketViewFrame::cmdCancelSelectedBetsExecute()
{
    // The local pointer keeps the automated market alive to the end of the command, even if the
    // frame lets go of it meanwhile.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    if (BetListIsActive(lvUnmatchedBets) && !lvUnmatchedBets->selectedItems().isEmpty()) {
        const QString text = SelectedUnmatchedCancelText();
        // A cancel without instructions would take back every bet of the
        // market: only starting-price bets selected sends nothing.
        if (market && !text.isEmpty()) {
            market->AsyncCancelSelectedBets(text, UserLogEntry());
            ShowBusyCursorAsync();
        }
        // Leaves even when nothing was sent, so a selection of bets that cannot be cancelled never
        // falls through to the pending orders or the trading pair.
        return;
    }
    if (!(BetListIsActive(lvPendingBets) && !lvPendingBets->selectedItems().isEmpty())) {
        // The trading-pairs pane's pair: only its unmatched exchange bets.
        CancelTradingPairBets(ActiveTradingPair());
        return;
    }
    if (!market)
        return;
    {
        // All three collections stay locked for the whole pass, taken in the order pairs, pending
        // bets, single stop losses. Code that needs several of them together should keep this
        // order, or two threads could block each other. The block ends before the lists are
        // refreshed, so no write lock is held while they are redrawn.
        auto pairs = market->TradingPairs().WriteLocked();
        auto pending = market->PendingBets().WriteLocked();
        auto singles = market->PendingSingleStopLosses().WriteLocked();
        // Rows are taken out during the loop, so it runs from the last to the first: removing row
        // 5 leaves rows 0 to 4 where they were.
        for (int row = lvPendingBets->topLevelItemCount() - 1; row >= 0; --row) {
            QTreeWidgetItem* item = lvPendingBets->topLevelItem(row);
            const quint64 id = PendingRowId(item);
            // An id of 0 names no order, and a row with fewer than 12 sub-items is not a full
            // order row.
            if (!item->isSelected() || id == 0 || ListItemSubItemCount(item) < 12)
                continue;
            // The class name shown in the row tells which collection owns the order.
            const QString kind = item->text(1 + bsClassName);
            if (kind == QLatin1String(PendingBetClass)) {
                for (int i = pending->Count() - 1; i >= 0; --i)
                    if ((*pending)[i].Id() == id)
                        pending->Delete(i);
            } else if (kind == QLatin1String(PendingStopLossClass)) {
                // These stop losses are kept inside the trading pairs and the row does not say
                // which pair, so every pair is searched for the id.
                for (int p = 0; p < pairs->Count(); ++p) {
                    TPendingStopLossBets& orders = (*pairs)[p].PendingStopLossBets();
                    for (int i = orders.Count() - 1; i >= 0; --i)
                        if (orders[i].Id() == id)
                            orders.Delete(i);
                }
            } else if (IsClassNamed(kind, QLatin1String(PendingSingleStopLossClass))) {
                for (int i = singles->Count() - 1; i >= 0; --i)
                    if ((*singles)[i].Id() == id)
                        singles->Delete(i);
            } else {
                // An order of an unknown kind was not removed from anything, so its row has to
                // stay in the list.
                continue;
            }
            // takeTopLevelItem hands the item over to the caller, who must delete it. The row goes
            // even if no order had its id any more, as when the order left the market after the
            // list was drawn.
            delete lvPendingBets->takeTopLevelItem(row);
        }
    }
    RefreshAfterLocalCancel();
}

void TMarketViewFrame::cmdCancelAllBetsExecute()
{
    // The question is asked only while FConfirmCancelAll is set, and any answer but Yes leaves
    // everything in place.
    if (FSettings->FConfirmCancelAll
        && MessageDlg(this, Tr("Are you sure you want to cancel all unmatched and pending bets?"), mtConfirmation,
                      {mbYes, mbNo, mbCancel})
            != mrYes)
        return;
    TRequestList requests;
    CancelAllBets(FMarket, requests);
}

void TMarketViewFrame::CancelAllBets(const std::shared_ptr<TAutoMarket>& market, TRequestList& requests)
{
    // Cleared first, so a caller never sees requests of an earlier call when there is no market or
    // nothing was sent.
    requests.clear();
    if (!market)
        return;
    if (auto sent = CancelAllMarketBets(market, false, {btBack, btLay}, UserLogEntry()))
        requests = std::move(*sent);
    // A market the view no longer shows is not drawn into its lists.
    if (market == FMarket) {
        UpdatePendingBetsViewNew(market);
        UpdateTradingBetsViewNew(market);
    }
}

// Works like CancelAllBets for the given sides, but asks nothing and drops the returned requests.
void TMarketViewFrame::CancelSideBets(TBidTypes sides)
{
    if (!FMarket)
        return;
    CancelAllMarketBets(FMarket, false, sides, UserLogEntry());
    UpdatePendingBetsViewNew(FMarket);
    UpdateTradingBetsViewNew(FMarket);
}

// Cancels per runner: each selection names a runner, its handicap and the sides to take back. The
// market is passed in because it need not be the one on screen; PlaceOnTwoSelections hands over
// the market it noted before its dialog opened.
void TMarketViewFrame::CancelUnmatchedAndPendingBets(const std::shared_ptr<TAutoMarket>& market,
                                                     const TSelectionDataArray& selections, TRequestList& requests)
{
    requests.clear();
    if (!market)
        return;
    if (auto sent = CancelSelectionsBets(market, selections, false, UserLogEntry()))
        requests = std::move(*sent);
    ShowBusyCursorAsync();
    if (market == FMarket) {
        UpdatePendingBetsViewNew(market);
        UpdateTradingBetsViewNew(market);
    }
}

void TMarketViewFrame::CancelRows(const std::vector<std::pair<int, TBidTypes>>& rows)
{
    // Tested again here, since the grid may have changed after the actions were last enabled.
    if (!PerRowCancelAllowed())
        return;
    TSelectionDataArray selections;
    // All the rows are resolved before anything is sent, so a missing row cancels nothing at all.
    // For {{0, backs}, {1, lays}} two selections are collected, the first runner with btBack and
    // the second with btLay, and both go out in one call.
    for (const auto& [row, sides] : rows) {
        if (row >= MarketView1->ItemCount())
            return;
        const TContender* runner = MarketView1->GetItem(row);
        TSelectionData selection;
        InitSelectionData(selection, runner->ContenderId(), sides, runner->Handicap());
        selections.push_back(selection);
    }
    TRequestList requests;
    CancelUnmatchedAndPendingBets(FMarket, selections, requests);
}
