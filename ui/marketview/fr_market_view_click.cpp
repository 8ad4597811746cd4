// Click to bet: what the market view does when the user clicks a price of the
// grid, and the four commands that back or lay a two-runner grid's rows.
// Everything runs on the user-interface thread and nothing waits for the
// exchange: each click hands its bet to the market's automated market.

#include "fr_market_view.h"
#include "market_view_host.h"

#include <automation/auto_market.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/command_line.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/stop_loss_bets.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/editor_widgets.h>
#include <ui/marketview/click_bet_plan.h>
#include <ui/marketview/fr_grid.h>
#include <ui/trading/fm_back_or_lay_confirm.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_dual_bet_confirm.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_columns.h>
#include <ui/trading/stake_buttons.h>

#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <cmath>

namespace {

// Without a host the parameters keep their default values, so callers need no check of their own.
TClickTradingParams PanelParams()
{
    TClickTradingParams params;
    if (IMarketViewHost* host = MarketViewHost())
        host->GetClickTradingParams(params);
    return params;
}

TBetfair* Exchange() { return TMarketViewFrame::HostExchange(); }

// Copies what the planning functions need, so the plan does not depend on the runner object or on
// later price changes. BackOdd3 and LayOdd1 are the same two prices that PlaceOnRow bets at.
TClickRunner ClickRunner(const TMarketView& grid, const TContender& runner)
{
    TClickRunner result;
    result.MarketId = grid.EventId;
    result.ExchangeId = grid.ProductId;
    result.SelectionId = runner.ContenderId();
    result.Handicap = runner.Handicap();
    result.BestBack = runner.BackOdd3();
    result.BestLay = runner.LayOdd1();
    return result;
}

} // namespace

void TMarketViewFrame::InitGridFrame()
{
    GridFrame1->MarketView1->OnCanClick = [this](TMarketView* sender, Qt::MouseButton button,
                                                 TShiftState shift, int col, int row, bool& allow) {
        GridFrame1CanClick(sender, button, shift, col, row, allow);
    };
    GridFrame1->MarketView1->OnCellClick = [this](TMarketView* sender, int col, int row, bool left) {
        GridFrame1CellClick(sender, col, row, left);
    };
    GridFrame1->OnCloseStakeButtons = [this](TGridFrame*) { GridFrame1CloseStakeButtons(); };
    // The strips' captions and visibility come with the options and view settings.

    const auto command = [this](const char* name, const char* caption, int row, bool isBack) {
        auto* action = new QAction(TranslateText(QLatin1String(caption)), this);
        action->setObjectName(QLatin1String(name));
        // Row and side are captured by value, while the runner and its price are read only when
        // the command is triggered.
        connect(action, &QAction::triggered, this, [this, row, isBack] { PlaceOnRow(row, isBack); });
        addAction(action);
        return action;
    };
    cmdBackFirst = command("cmdBackFirst", "Back 1st selection in the Grid", 0, true);
    cmdLayFirst = command("cmdLayFirst", "Lay 1st selection in the Grid", 0, false);
    cmdBackSecond = command("cmdBackSecond", "Back 2nd selection in the Grid", 1, true);
    cmdLaySecond = command("cmdLaySecond", "Lay 2nd selection in the Grid", 1, false);
    // Has to follow the four assignments, as it sets the enabled state of the actions just made.
    UpdateGridCommands();
}

// ---- Grid clicks ----------------------------------------------------------------------------------

void TMarketViewFrame::GridFrame1CanClick(TMarketView* sender, Qt::MouseButton button, TShiftState,
                                          int col, int, bool& allowClick)
{
    // The left button works on odds and SP cells, the right button on odds cells only, where it
    // adds a stop loss. GridFrame1CellClick does not look at the button for an SP column, so
    // refusing right clicks on it belongs here.
    const bool odds = sender->CheckColClass<TOddsCol>(col);
    if (button == Qt::LeftButton)
        allowClick = odds || sender->CheckColClass<TSPBtnCol>(col);
    else if (button == Qt::RightButton)
        allowClick = odds;
    else
        allowClick = false;
}

void TMarketViewFrame::GridFrame1CellClick(TMarketView* sender, int col, int row, bool leftMouseButtonPressed)
{
    if (row < 0 || row >= sender->ItemCount())
        return;
    const TContender* runner = sender->GetItem(row);
    if (!runner)
        return;
    const bool swap = PanelParams().Swap;
    if (const auto* spColumn = dynamic_cast<const TSPBtnCol*>(sender->GetCol(col))) {
        // Swap turns the column's side round. A back column gives true != false, a back bet, with
        // Swap off, and true != true, a lay bet, with Swap on.
        const bool isBack = (spColumn->FBidType == btBack) != swap;
        // The price follows the side after swapping, so a swapped click on the back column takes
        // the best lay price.
        DoPlaceSPBet(runner, isBack, isBack ? runner->BackOdd3() : runner->LayOdd1());
        return;
    }
    if (const auto* oddsColumn = dynamic_cast<const TOddsCol*>(sender->GetCol(col))) {
        const bool isBack = (oddsColumn->FBidType == btBack) != swap;
        // Unlike the SP branch, this one keeps the clicked cell's own price even when Swap has
        // turned the side. The null ladder source makes both calls take the stake from the grid's
        // strips.
        const double price = sender->GetCellOdds(col, row);
        if (leftMouseButtonPressed)
            DoPlaceBet(runner, isBack, nullptr, price);
        else
            DoAddSingleStopLoss(runner, isBack, nullptr, price);
    }
}

void TMarketViewFrame::GridFrame1CloseStakeButtons()
{
    GridFrame1->SetShowStakeButtons(false);
    // Written out at once, so the strips stay closed the next time the settings are read.
    FSettings->setProperty("ShowGridStakeButtons", false);
    FSettings->WriteOptions();
}

// ---- Stakes and runners ----------------------------------------------------------------------------

namespace {

TClickStakeSource GridStakeSource(const TGridFrame& grid)
{
    TClickStakeSource source;
    source.GridButtonsShown = grid.ShowStakeButtons();
    source.GridBackButton = grid.BackStakeButtons->ActiveButton();
    source.GridLayButton = grid.LayStakeButtons->ActiveButton();
    return source;
}

} // namespace

// The panel and the options are read afresh on each call, so a changed stake or setting counts
// from the very next click.
double TMarketViewFrame::GetGridBackStake()
{
    return GridStake(true, GridStakeSource(*GridFrame1), PanelParams(), TClickOptions::FromAppOptions());
}

double TMarketViewFrame::GetGridLayStake()
{
    return GridStake(false, GridStakeSource(*GridFrame1), PanelParams(), TClickOptions::FromAppOptions());
}

int TMarketViewFrame::IndexOfSelection(qint32 selectionId, double handicap) const
{
    for (int row = 0; row < MarketView1->ItemCount(); ++row) {
        const TContender* runner = MarketView1->GetItem(row);
        // The id alone is not enough, because one selection can be listed with several handicaps.
        // Handicaps are compared with a tolerance of 0.001: 0.5 and 0.5004 are the same line, 0.25
        // and 0.5 are not. If nothing matches, the result is -1.
        if (runner && runner->ContenderId() == selectionId && std::fabs(runner->Handicap() - handicap) <= 0.001)
            return row;
    }
    return -1;
}

QString TMarketViewFrame::GetContenderName(qint32 selectionId, double handicap) const
{
    const int row = IndexOfSelection(selectionId, handicap);
    // A runner that is not in the grid gives an empty name.
    return row < 0 ? QString() : MarketView1->GetItem(row)->ContenderName();
}

bool TMarketViewFrame::IsTwoSelectionGrid() const
{
    // A grid with AHMarket set does not qualify even when it has two rows, because they need not
    // be the two opposing runners that the row commands assume.
    return MarketView1->ItemCount() == 2 && !MarketView1->AHMarket();
}

// ---- Placing --------------------------------------------------------------------------------------

TBetfair* TMarketViewFrame::HostExchange()
{
    IMarketViewHost* host = MarketViewHost();
    // Callers must expect null when there is no host.
    return host ? host->HostSession() : nullptr;
}

QString TMarketViewFrame::EventLabelPlainText() const
{
    // The label holds HTML; this strips the tags and turns entities back into characters, since
    // the dialogs are given plain text.
    return QTextDocumentFragment::fromHtml(lbEventName->text()).toPlainText();
}

TMarketViewFrame::TBetMarket TMarketViewFrame::TakeBetMarket() const
{
    // Remembers the market without keeping it alive. The flag records whether there was a market
    // at all, which an expired pointer alone could not tell later.
    return {FMarket, FMarket != nullptr};
}

// Counterpart of TakeBetMarket, called once the dialogs are closed. It returns an owning pointer
// that holds the market while the bet is handed over. On null the user has already been told,
// either that the market is gone or that there was none, so callers just return.
std::shared_ptr<TAutoMarket> TMarketViewFrame::BetMarketOrTell(const TBetMarket& taken)
{
    if (std::shared_ptr<TAutoMarket> market = taken.Market.lock())
        return market;
    DoAsyncMessageDlg(nullptr,
                      TranslateText(taken.Taken ? BetMarketGoneText : BetWithoutMarketText),
                      mtWarning, TMsgDlgButtons {mbOK});
    return nullptr;
}


// Plans the bet, lets the user confirm or edit it, and only then plans the stop losses and hands
// everything to the automated market. A null ladder means that the click came from the grid, whose
// stake strips then supply the stake.
void TMarketViewFrame::DoPlaceBet(const TContender* runner, bool isBack, const TClickStakeSource* ladder,
                                  double price)
{
    const TClickTradingParams params = PanelParams();
    const TClickOptions options = TClickOptions::FromAppOptions();
    const TClickStakeSource source = ladder ? *ladder : GridStakeSource(*GridFrame1);
    const TClickRunner target = ClickRunner(*MarketView1, *runner);
    TClickBetPlan plan = PlanClickBet(target, isBack, price, source, params, options);
    // Taken before any dialog opens. The user may move the view to another market while the dialog
    // is up, and the bet must still go to the market whose price was clicked.
    const TBetMarket taken = TakeBetMarket();

    // With the switch on, Shift sends the click down the two-selection path, which has its own
    // dialog and skips the confirmation below.
    if (TwoSelectionSwitch() && IsKeyDown(Qt::Key_Shift)) {
        PlaceOnTwoSelections(runner, plan, params);
        return;
    }
    // Local copies: what happens to them here concerns this bet only, and the stored options are
    // not touched.
    bool placeConsecutively = options.PlaceBetsConsecutively;
    TTradeConsecutively option = options.ConsecutivelyOption;
    if (plan.NeedsConfirm(params, IsKeyDown(Qt::Key_Control))) {
        const int row = MarketView1->IndexOfContender(runner);
        const QString contenderName = runner->ContenderName();
        const QString eventName = EventLabelPlainText();
        // Trading mode has a back and a lay record to confirm, so it uses the dual dialog and also
        // passes the repeat and consecutive settings.
        if (params.Trading) {
            if (!ShowDualBetConfirm(FSettings.get(), Exchange(), MarketView1, row, eventName, contenderName,
                                    !isBack, MarketView1->AHMarket(), plan.BackRecord, plan.LayRecord,
                                    placeConsecutively, option, plan.RepeatOnSuccess, plan.RepeatCount))
                return;
        } else {
            // Outside trading mode the bet is one record, whichever side it is.
            QString bet = plan.Text();
            // The confirmed text goes back into the record of the clicked side, because the steps
            // below read the plan's records and not the dialog. Declining ends the click with
            // nothing placed.
            if (!ShowSingleBetConfirm(FSettings.get(), Exchange(), MarketView1, row, eventName, contenderName,
                                      MarketView1->AHMarket(), bet, false, false))
                return;
            (isBack ? plan.BackRecord : plan.LayRecord) = bet;
        }
    }
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    const IEventLogEntry entry = NewEventLogEntry(eiUser, QString());
    // Stop losses are derived from the records as they stand after the dialog, so an edited price
    // or stake carries over to them. Planning them earlier would tie them to the original figures.
    const TClickStopLosses stopLosses = PlanStopLosses(target, plan.BackRecord, plan.LayRecord, params, Clock().Now());
    const TClickPlaceArgs args = PlanPlaceArgs(plan.BackRecord, plan.LayRecord, stopLosses, isBack, params,
                                               plan.RepeatOnSuccess, plan.RepeatCount, placeConsecutively, option);
    market->AsyncPlaceBets(args.Bets, args.AllowSmallBets, args.AllowFoK, args.FoKTime, args.PlaceTrade,
                           args.NewPendingBet, args.PendingBackStopLoss, args.PendingLayStopLoss,
                           args.RepeatCountOnSuccess, true, entry);
    ShowBusyCursorAsync();
}

// The two-selection path: the user picks back or lay in one dialog; the
// opposing bets of the two runners go first, then the one bet.
void TMarketViewFrame::PlaceOnTwoSelections(const TContender* runner, const TClickBetPlan& plan,
                                            const TClickTradingParams& params)
{
    const int row = MarketView1->IndexOfContender(runner);
    // The two runners whose opposing bets go first, by id: the rows may show
    // another market's runners by the time the dialog closes.
    const TBetMarket taken = TakeBetMarket();
    // Noted before the dialog like the ids below. If the grid does not hold two runners, the loop
    // does not run and nothing is cancelled later, but the bet itself can still be placed.
    const bool twoRunners = IsTwoSelectionGrid();
    qint32 ids[2] = {0, 0};
    double handicaps[2] = {0, 0};
    for (int i = 0; twoRunners && i < 2; ++i) {
        ids[i] = MarketView1->GetItem(i)->ContenderId();
        handicaps[i] = MarketView1->GetItem(i)->Handicap();
    }
    // The plan is constant, so the dialog gets copies of both records to work on.
    QString back = plan.BackRecord;
    QString lay = plan.LayRecord;
    if (!ShowBackOrLayConfirm(Exchange(), MarketView1, row, EventLabelPlainText(), runner->ContenderName(),
                              MarketView1->AHMarket(), back, lay))
        return;
    // The chosen side is read from the records the dialog leaves behind: a filled back record
    // means back, otherwise the lay record is used.
    const bool backChosen = !back.isEmpty();
    const QString bet = backChosen ? back : lay;
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    if (twoRunners) {
        // Backing the first runner (or laying the second) is opposed by lays
        // of the first and backs of the second, and the other way round.
        const bool layFirstBackSecond = (row != 0) != backChosen;
        TSelectionData first;
        TSelectionData second;
        // Backing row 0 gives (false != true), true: lays of the first runner and backs of the
        // second are cancelled. Backing row 1 gives (true != true), false: backs of the first and
        // lays of the second. Laying a row gives the opposite result for that row.
        InitSelectionData(first, ids[0], {layFirstBackSecond ? btLay : btBack}, handicaps[0]);
        InitSelectionData(second, ids[1], {layFirstBackSecond ? btBack : btLay}, handicaps[1]);
        TRequestList requests;
        // The cancels are requested on the market noted before the dialog, ahead of the new bet;
        // the requests that come back are not needed here.
        CancelUnmatchedAndPendingBets(market, {first, second}, requests);
    }
    market->AsyncPlaceBets(bet, true, params.FillOrKill, params.FillOrKillDelay, false, QString(), QString(),
                           QString(), 0, true, NewEventLogEntry(eiUser, QString()));
    ShowBusyCursorAsync();
}

namespace {

// -1 means not looked up yet, 0 is off and 1 is on.
int GTwoSelectionSwitch = -1;

} // namespace

bool TMarketViewFrame::TwoSelectionSwitch()
{
    // The command line is read on first use only. A value set through SetTwoSelectionSwitch before
    // that is kept, because it is no longer negative.
    if (GTwoSelectionSwitch < 0)
        GTwoSelectionSwitch = HasCmdLineSwitch(QStringLiteral("qojx")) ? 1 : 0;
    return GTwoSelectionSwitch == 1;
}

void TMarketViewFrame::SetTwoSelectionSwitch(bool on) { GTwoSelectionSwitch = on ? 1 : 0; }

void TMarketViewFrame::DoPlaceSPBet(const TContender* runner, bool isBack, double price)
{
    // The stake comes from the strip or panel of the side being bet, after any swap.
    const double amount = isBack ? GetGridBackStake() : GetGridLayStake();
    const TClickRunner target = ClickRunner(*MarketView1, *runner);
    QString record = PlanSPBet(target, isBack, price, amount, TClickOptions::FromAppOptions().SPOddsLimit);
    const TBetMarket taken = TakeBetMarket();
    // A starting-price bet always passes through this dialog, whatever the panel's confirm
    // setting; the record it leaves is what gets placed.
    if (!ShowBSPBetConfirm(FSettings.get(), Exchange(), MarketView1, MarketView1->IndexOfContender(runner),
                           EventLabelPlainText(), runner->ContenderName(), MarketView1->AHMarket(), record,
                           false))
        return;
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    const TClickPlaceArgs args = PlanSPPlaceArgs(record);
    market->AsyncPlaceBets(args.Bets, args.AllowSmallBets, args.AllowFoK, args.FoKTime, args.PlaceTrade,
                           QString(), QString(), QString(), 0, true, NewEventLogEntry(eiUser, QString()));
    ShowBusyCursorAsync();
}

// Builds the order on its own, lets the user edit it if wanted, and copies it into the market's
// collection as the last step, so a cancelled dialog leaves no trace there.
void TMarketViewFrame::DoAddSingleStopLoss(const TContender* runner, bool isBack,
                                           const TClickStakeSource* ladder, double price)
{
    const TClickRunner target = ClickRunner(*MarketView1, *runner);
    if (!AcceptSingleStopLoss(isBack, price, target))
        return;
    const TClickTradingParams params = PanelParams();
    // Held by a unique_ptr so that each early return below frees the order.
    auto order = std::make_unique<TPendingSingleStopLossBet>();
    order->SetMarketId(target.MarketId);
    order->SetExchangeId(target.ExchangeId);
    order->SetSelectionId(target.SelectionId);
    order->SetHandicap(target.Handicap);
    order->SetBetType(isBack ? btBack : btLay);
    // Trigger and odds both start at the clicked price; the dialog is where the user can set them
    // apart.
    order->SetTriggerAt(price);
    order->SetOdds(price);
    const TClickStakeSource source = ladder ? *ladder : GridStakeSource(*GridFrame1);
    order->SetStake(SingleStopLossStake(isBack, price, source, params, TClickOptions::FromAppOptions()));
    order->SetBetPersistence(params.Persistence);
    const TBetMarket taken = TakeBetMarket();

    if (params.Confirm || IsKeyDown(Qt::Key_Control)) {
        // The row is looked up again by id and handicap. If the grid does not show the runner,
        // there is no row to hand to the dialog and no order is added.
        const int row = IndexOfSelection(target.SelectionId, target.Handicap);
        if (row < 0)
            return;
        // The dialog edits the order as text: the order is written out, changed there, and read
        // back into the same object.
        QString text = SingleStopLossToText(*order);
        if (!ShowEditPendingSingleStopLoss(FSettings.get(), Exchange(), MarketView1, row,
                                           EventLabelPlainText(), runner->GetSelectionNameToDraw(),
                                           MarketView1->AHMarket(), text))
            return;
        order->AssignFromString(text);
    }
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    {
        // The collection makes its own entry and takes over the order's values, so the local order
        // can go at the end of the function. The lock is released before the watch list is
        // touched.
        auto stopLosses = market->PendingSingleStopLosses().WriteLocked();
        stopLosses->Add()->Assign(*order);
    }
    // A watched market keeps being refreshed, so the order can fire.
    if (!IsMarketInMWL(market))
        AddMarketToMWL(market, eiSystem);
    ShowBusyCursorAsync();
    // Lets the ladders show the new order, which they would otherwise not learn of from this
    // click.
    LadderPendingChanged();
}

// ---- Commands -------------------------------------------------------------------------------------

bool TMarketViewFrame::GridCommandAllowed() const
{
    return FMarket && IsTwoSelectionGrid();
}

// The null test covers calls made before InitGridFrame has created the actions. The bet commands
// follow because their row cancels depend on the same market and two-row grid.
void TMarketViewFrame::UpdateGridCommands()
{
    const bool enabled = GridCommandAllowed();
    for (QAction* action : {cmdBackFirst, cmdLayFirst, cmdBackSecond, cmdLaySecond})
        if (action)
            action->setEnabled(enabled);
    UpdateBetCommands();
}

void TMarketViewFrame::PlaceOnRow(int row, bool isBack)
{
    // Checks the state once more, because rows can come and go between the last enabling and the
    // trigger.
    if (!GridCommandAllowed() || row >= MarketView1->ItemCount())
        return;
    const TContender* runner = MarketView1->GetItem(row);
    const double price = isBack ? runner->BackOdd3() : runner->LayOdd1();
    // Decimal odds start above 1, so a price of 0 or 1 means there is nothing to take and the
    // command does nothing.
    if (price > 1)
        DoPlaceBet(runner, isBack, nullptr, price);
}
