// Trades: closing a trading pair at the market, attaching a pending offset
// bet or a stop loss to a single bet, and the pair commands of the
// trading-pairs pane (cancel its unmatched bets, end its repetition). The
// pane only reports its selection; everything acts on the automated market's
// own pair, looked up again by its id whenever a lock is taken, since the
// market may drop it while a dialog is open.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/number_format.h>
#include <model/trading_pair.h>
#include <model/trading_words.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/marketview/ah_pl_pane.h>
#include <ui/marketview/bet_lists.h>
#include <ui/marketview/market_view_host.h>
#include <ui/marketview/trade_commands.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/fm_stop_loss_confirm.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QMenu>

#include <memory>

namespace {

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

// Asks the host afresh at each call, so a command works with the values the panel holds at that
// moment. Without a host the defaults of TClickTradingParams come back.
TClickTradingParams PanelParams()
{
    TClickTradingParams params;
    if (IMarketViewHost* host = MarketViewHost())
        host->GetClickTradingParams(params);
    return params;
}

// The stop loss part of the panel's values. UpdateTradeCommands and AddPendingStopLossBet both
// take their settings from here, so a command is enabled and carried out by the same measure.
TStopLossSettings PanelStopLoss()
{
    const TClickTradingParams params = PanelParams();
    TStopLossSettings settings;
    settings.Safety = params.Safety;
    settings.PlaceStopAt = params.PlaceStopAt;
    settings.Trailing = params.TrailingSL;
    settings.SmartBets = params.SLSmartBets;
    settings.Persistence = params.Persistence;
    return settings;
}

// The market's own view of the bets after an order was attached to one.
void RefreshMarketBets(TAutoMarket& market)
{
    if (market.BFAPI())
        market.AsyncRefreshBets();
    else
        market.AsyncFakeRefreshBets();
}

// The first pending bet that follows one of the pair's bets.
const TPendingBet* PairOffsetBet(const TPendingBets& pending, const TTradingPair& pair)
{
    // The pending list is the outer loop, so its order decides which bet is "first", not the order
    // of the pair's own bets. The result points into `pending` and is good only while the caller
    // holds that lock.
    for (const auto& bet : pending)
        for (const TExistingBets* bets : {&pair.BackBets(), &pair.LayBets()})
            for (const auto& existing : *bets)
                if (bet->FirstBetRef() == existing->BetRefId())
                    return bet.get();
    return nullptr;
}

} // namespace

// Creates the four trade commands and both places that offer them. PopupMenu1 and the two cancel
// commands must exist already, since they are used here. InitTradingBetsPage needs cmdStopLoss and
// so comes after this.
void TMarketViewFrame::BuildTradeCommands()
{
    const auto command = [this](const char* name, const char* caption, auto handler) {
        auto* action = new QAction(Tr(caption), this);
        action->setObjectName(QLatin1String(name));
        // A shortcut works while the focus is in this frame or one of its children, so several
        // market views don't compete for the same key.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The state may have changed since the last enabling (a hot key, a
        // refresh): the command checks it again before it acts.
        connect(action, &QAction::triggered, this, [this, action, handler] {
            UpdateBetCommands();
            if (!action->isEnabled())
                return;
            handler();
            // The handler may have changed the market or the selection, so the enabling is worked
            // out again.
            UpdateBetCommands();
        });
        // The action must belong to the frame itself; the shortcut context above is judged by the
        // widgets an action was added to.
        addAction(action);
        action->setEnabled(false);
        return action;
    };
    // The pair is looked up when the command is triggered, not when it is built, so the handler
    // gets the selection of that moment.
    cmdStopLoss = command("cmdStopLoss", "Close Trade", [this] { CloseTrade(ActiveTradingPair()); });
    cmdAddPendingOffsetBet =
        command("cmdAddPendingOffsetBet", "Add Pending Offset Bet...", [this] { AddPendingOffsetBet(); });
    cmdAddPendingStopLossBet =
        command("cmdAddPendingStopLossBet", "Add Pending Stop Loss Bet...", [this] { AddPendingStopLossBet(); });
    cmdCancelRepeatOnSuccess = command("cmdCancelRepeatOnSuccess", "Cancel \"Repeat On Success\"",
                                       [this] { CancelRepeatOnSuccess(ActiveTradingPair()); });

    PopupMenu1->addSeparator();
    PopupMenu1->addAction(cmdAddPendingOffsetBet);
    PopupMenu1->addAction(cmdAddPendingStopLossBet);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addAction(cmdStopLoss);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(cmdCancelSelectedBets);
    PopupMenu2->addAction(cmdCancelAllBets);
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(cmdCancelRepeatOnSuccess);
    // Bets can change without any click in this frame, so each menu brings the commands up to date
    // just before it opens.
    for (QMenu* menu : {PopupMenu1, PopupMenu2})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateBetCommands(); });
}

// ---- Which list the commands act on -----------------------------------------------------------

void TMarketViewFrame::TradingPairsActivated()
{
    // Hands the commands to the trading-pairs pane. Clearing FActiveBetList is what makes
    // TradingPairsActive true, and the three lists are repainted because none of them is the
    // active one any more.
    FTradingPairsActive = true;
    if (FActiveBetList) {
        FActiveBetList = nullptr;
        for (QTreeWidget* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets})
            list->viewport()->update();
    }
    UpdateBetCommands();
}

// FTradingPairsActive isn't enough by itself: it stays set when a bet list becomes active, so the
// list and the focus are checked at each call.
bool TMarketViewFrame::TradingPairsActive() const
{
    // A bet list that took the focus since takes the commands back.
    return FTradingPairsActive && !FActiveBetList && !lvPendingBets->hasFocus() && !lvUnmatchedBets->hasFocus()
        && !lvMatchedBets->hasFocus();
}

// 0 means "no pair", and the callers test for it. SelectedTradingPair is a callback that
// BuildTradingBetsTab sets; until then it is empty and must not be called.
quint64 TMarketViewFrame::ActiveTradingPair() const
{
    return TradingPairsActive() && SelectedTradingPair ? SelectedTradingPair() : 0;
}

bool TMarketViewFrame::ActivePairHasUnmatched() const
{
    // The local shared pointer keeps the market alive even if FMarket changes. It is declared
    // before the lock, so the lock is released first.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    const quint64 id = market ? ActiveTradingPair() : 0;
    if (id == 0)
        return false;
    auto pairs = market->TradingPairs().ReadLocked();
    const TTradingPair* pair = pairs->FindPairById(id);
    return pair && PairAnyUnmatched(*pair);
}

// Reads the one selected row of the active unmatched or matched list. Two selected rows, none, or
// an inactive list give false. `row` may be partly filled by then, so callers must not use it
// after false.
bool TMarketViewFrame::QualifyingBetRow(TTradeBetRow& row) const
{
    const QTreeWidgetItem* item = nullptr;
    if (BetListIsActive(lvUnmatchedBets) && lvUnmatchedBets->selectedItems().size() == 1)
        item = lvUnmatchedBets->selectedItems().first();
    else if (BetListIsActive(lvMatchedBets) && lvMatchedBets->selectedItems().size() == 1)
        item = lvMatchedBets->selectedItems().first();
    // A row that doesn't reach as far as the handicap column can't be read.
    if (!item || ListItemSubItemCount(item) <= bsHandicap)
        return false;
    // Sub-items count from the second column: sub-item 0 is tree column 1, as column 0 holds the
    // item's own caption.
    const auto sub = [item](int index) { return item->text(1 + index); };
    // A consolidated (average) matched row stands for no single bet.
    row.BetRef = sub(bsBetRef).trimmed();
    if (row.BetRef.isEmpty() || row.BetRef == QLatin1String("0"))
        return false;
    // The side is shown as a word and has to be turned back into a bid type. A word that isn't
    // recognised rejects the row.
    if (!TryBidTypeFromWord(sub(bsSide), row.Side))
        return false;
    row.SelectionId = sub(bsSelectionId).toInt();
    // The cells hold text in the user's number format, so they are read by the same locale.
    // Unreadable text counts as 0.
    row.Handicap = LocaleStrToFloatDef(sub(bsHandicap), 0);
    row.Price = LocaleStrToFloatDef(sub(bsOdds), 0);
    row.Stake = BetListAmount(sub(bsStake));
    return true;
}

// Works out the four commands anew: the first two from the selected pair, the others from the
// selected bet row. It runs often, also around each command, and changes nothing but the enabling.
void TMarketViewFrame::UpdateTradeCommands()
{
    // Can be called before BuildTradeCommands has made the actions.
    if (!cmdStopLoss)
        return;
    const std::shared_ptr<TAutoMarket> market = FMarket;
    bool closeTrade = false;
    bool repeat = false;
    if (const quint64 id = market ? ActiveTradingPair() : 0) {
        auto pairs = market->TradingPairs().ReadLocked();
        if (const TTradingPair* pair = pairs->FindPairById(id)) {
            // There must be something matched to close, and the pair must be neither closed, nor
            // already profitable, nor in a manual stop loss.
            closeTrade = PairAnyMatched(*pair) && !pair->IsPairClosed() && !pair->IsPairProfitable()
                && !market->IsPairInManualStopLoss(pair);
            // Ending the repetition needs an unmatched bet and trade info, which
            // CancelRepeatOnSuccess releases.
            repeat = PairAnyUnmatched(*pair) && pair->TradeInfo();
        }
    }
    cmdStopLoss->setEnabled(closeTrade);
    cmdCancelRepeatOnSuccess->setEnabled(repeat);

    bool offset = false;
    bool stopLoss = false;
    TTradeBetRow row;
    if (market && QualifyingBetRow(row)) {
        // AddPendingOffsetBet and AddPendingStopLossBet repeat these same tests before they act. A
        // condition changed here has to be changed there too.
        offset = !HasPendingOffsetBet(*market, row.Side, row.BetRef)
            && IsBetAloneInPair(*market, row.Side, row.BetRef);
        stopLoss = !HasPendingStopLoss(*market, row.Side, row.BetRef)
            && CanAddPendingStopLoss(*market, row.Side, row.BetRef, PanelStopLoss());
    }
    cmdAddPendingOffsetBet->setEnabled(offset);
    cmdAddPendingStopLossBet->setEnabled(stopLoss);
}

// ---- The pair commands ------------------------------------------------------------------------

void TMarketViewFrame::CloseTrade(quint64 pairId)
{
    // The shared pointer holds on to this market through the dialog, even if the view moves to
    // another one meanwhile.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    if (!market || pairId == 0)
        return;
    // 1. A copy of the pair and its runner: both must outlive the dialog,
    // during which the market and the grid go on refreshing.
    TTradingPair copy;
    qint32 selectionId = 0;
    double handicap = 0;
    {
        auto pairs = market->TradingPairs().ReadLocked();
        const TTradingPair* pair = pairs->FindPairById(pairId);
        // A pair that is gone, or that can't name its selection, ends the command before anything
        // is shown.
        if (!pair || !pair->GetSelectionInfo(selectionId, handicap))
            return;
        copy.Assign(*pair);
    }
    // The runner belongs to the grid, which may replace it during the dialog. Its name, handicap
    // and row are therefore copied now, and the pointer isn't used after CloseTradeBet.
    const TContender* runner = MarketView1->FindContender(selectionId, handicap);
    if (!runner)
        return;
    const QString runnerName = runner->ContenderName();
    const double runnerHandicap = runner->Handicap();
    const int gridRow = MarketView1->IndexOfContender(runner);
    // 2. The pair's pending offset bet goes with the close.
    quint64 offsetId = 0;
    // The dialog gets a copy of the offset bet, while the id serves to find the real one again in
    // step 7.
    std::unique_ptr<TPendingBet> offsetCopy;
    {
        auto pending = market->PendingBets().ReadLocked();
        if (const TPendingBet* offset = PairOffsetBet(*pending, copy)) {
            offsetId = offset->Id();
            offsetCopy = std::make_unique<TPendingBet>();
            offsetCopy->Assign(*offset);
        }
    }
    // 3. - 5.
    TCloseTradeBet close;
    // False means that no closing bet came out of the pair and the runner's present odds, so
    // nothing is asked or sent.
    if (!CloseTradeBet(copy, runner->BackOdd3(), runner->LayOdd1(), close))
        return;
    QString bet = EncodePlaceInstruction(selectionId, close.Side, PanelParams().Persistence, close.Price, close.Stake,
                                         runnerHandicap, bcE, 0);
    // Taken from the copy, so the list of bets to cancel is the one from before the dialog opened.
    const QString toCancel = PairUnmatchedCancelText(copy);
    // 6.
    if (FSettings->FConfirmStopLoss
        && !ShowStopLossConfirm(FSettings.get(), HostExchange(), MarketView1, bet, MarketView1->AHMarket(),
                                offsetCopy.get(), runnerName, EventLabelPlainText(), &copy, gridRow))
        return;
    // 7. The offset bet is looked up again: it may have gone meanwhile.
    auto pairs = market->TradingPairs().ReadLocked();
    // The pair may have been dropped, or an automatic stop loss may have started, while the dialog
    // was open. In either case nothing is sent, so the pair isn't closed twice.
    TTradingPair* pair = pairs->FindPairById(pairId);
    if (!pair || market->AnyAutoSLBetsInPlaceFor(pair) || market->AnyAutoSLBetsInCancelFor(pair))
        return;
    // Both locks are held until the call below is made, because it takes plain pointers into both
    // collections. The pairs are locked before the pending bets; code that holds both should keep
    // this order to avoid a deadlock.
    auto pending = market->PendingBets().ReadLocked();
    TPendingBet* offset = nullptr;
    for (const auto& candidate : *pending)
        if (candidate->Id() == offsetId)
            offset = candidate.get();
    // If the offset bet has gone, `offset` is null here and the close goes ahead without it.
    market->AsyncPerformStopLoss(pair, toCancel, offset, bet, NewEventLogEntry(eiUser, QString()));
    ShowBusyCursorAsync();
}

// Returns true once the request has been handed to the market, not when the bets are really
// cancelled. False means there was no market, no pair or nothing to cancel.
bool TMarketViewFrame::CancelTradingPairBets(quint64 pairId)
{
    const std::shared_ptr<TAutoMarket> market = FMarket;
    if (!market || pairId == 0)
        return false;
    QString text;
    {
        // The lock covers just the making of the text. The request below carries the text and no
        // pointer to the pair, so it can go out unlocked.
        auto pairs = market->TradingPairs().ReadLocked();
        const TTradingPair* pair = pairs->FindPairById(pairId);
        if (!pair)
            return false;
        text = PairUnmatchedCancelText(*pair);
    }
    // An empty text means the pair has no bet to cancel, so no request goes out and no busy cursor
    // appears.
    if (text.isEmpty())
        return false;
    market->AsyncCancelSelectedTradingBets(text, NewEventLogEntry(eiUser, QString()));
    ShowBusyCursorAsync();
    return true;
}

// Releases the pair's trade info and leaves its bets as they are. It changes the pair, so it takes
// the write lock where the other pair commands read. An id that is no longer found does nothing.
void TMarketViewFrame::CancelRepeatOnSuccess(quint64 pairId)
{
    const std::shared_ptr<TAutoMarket> market = FMarket;
    if (!market || pairId == 0)
        return;
    // The pane follows at the market's next notification.
    auto pairs = market->TradingPairs().WriteLocked();
    if (TTradingPair* pair = pairs->FindPairById(pairId))
        pair->ReleaseTradeInfo();
}

// ---- Orders attached to a single bet ----------------------------------------------------------

void TMarketViewFrame::AddPendingOffsetBet()
{
    // The course is: read the row, test it, build a record, let the user confirm it, then store
    // it. Every early return before the store leaves the market unchanged.
    const std::shared_ptr<TAutoMarket> market = FMarket;
    TTradeBetRow row;
    if (!market || !QualifyingBetRow(row))
        return;
    // The stake comes from the market by the bet's reference. The row's own stake is merely what
    // the selected list shows for it.
    const double total = TotalBetStake(*market, row.BetRef);
    if (HasPendingOffsetBet(*market, row.Side, row.BetRef) || !IsBetAloneInPair(*market, row.Side, row.BetRef))
        return;
    const TClickTradingParams params = PanelParams();
    QString record = PendingOffsetRecord(row, total, params.Offset, params.SmartBets, params.Persistence);
    const int gridRow = IndexOfSelection(row.SelectionId, row.Handicap);
    // The dialog needs the runner's row in the grid; a negative index means the runner isn't
    // there.
    if (gridRow < 0)
        return;
    if (!ShowSingleBetConfirm(FSettings.get(), HostExchange(), MarketView1, gridRow, EventLabelPlainText(),
                              GetContenderName(row.SelectionId, row.Handicap), MarketView1->AHMarket(), record, false,
                              true))
        return;
    // The "::" picks the free function. Without it the name would find this method itself, which
    // takes no arguments.
    if (!::AddPendingOffsetBet(*market, row, total, record))
        return;
    // Brings this view up to date first, then asks the market to refresh its bets. Both happen
    // only after the record was accepted.
    RefreshAfterLocalCancel();
    RefreshMarketBets(*market);
}

// Follows the same steps as AddPendingOffsetBet, but the panel's stop loss settings decide whether
// the bet qualifies and what the record holds.
void TMarketViewFrame::AddPendingStopLossBet()
{
    const std::shared_ptr<TAutoMarket> market = FMarket;
    TTradeBetRow row;
    if (!market || !QualifyingBetRow(row))
        return;
    const TStopLossSettings settings = PanelStopLoss();
    // The settings are read once and used for the test and the record, so both go by the same
    // values even if the panel changes.
    if (HasPendingStopLoss(*market, row.Side, row.BetRef)
        || !CanAddPendingStopLoss(*market, row.Side, row.BetRef, settings))
        return;
    QString record = PendingStopLossRecord(MarketView1->EventId, MarketView1->ProductId, row, settings);
    double normal = 0, hedged = 0;
    // Works out two stakes from the record, plain and hedged, for the dialog to show. It needs the
    // finished record, so it comes after the line that builds it.
    PendingStopLossStakes(*market, row, record, normal, hedged);
    const int gridRow = IndexOfSelection(row.SelectionId, row.Handicap);
    if (gridRow < 0)
        return;
    if (!ShowEditPendingStopLoss(FSettings.get(), HostExchange(), MarketView1, gridRow, EventLabelPlainText(),
                                 GetContenderName(row.SelectionId, row.Handicap), MarketView1->AHMarket(), normal,
                                 hedged, record))
        return;
    // Returning early here means the record wasn't added, so there is nothing to refresh.
    if (!::AddPendingStopLoss(*market, row, record))
        return;
    RefreshAfterLocalCancel();
    RefreshMarketBets(*market);
}
