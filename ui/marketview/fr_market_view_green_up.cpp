// Green up of one runner or the whole market from the grid and ladder
// buttons, the buttons' states, dutching and bets on every runner.

#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/marked_tabs.h>

#include <automation/auto_market.h>
#include <automation/bet_filters.h>
#include <market/exchange_wallet.h>
#include <market/green_up.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/thread_pool.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/flow_layout.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/dutching/fm_dutching_confirm.h>
#include <ui/trading/fm_adv_cash_out.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fm_green_up_confirm.h>
#include <ui/trading/fm_multi_bet_confirm.h>
#include <ui/trading/green_up_availability.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <cmath>

namespace {

// Turns clicks on the grid, ladder and menu controls into bets, and keeps those controls in step
// with the market. A green-up click packs its choices into a TGreenUpRun, may show a confirmation
// and start cancels, then passes the run to StartGreenUp. PlaceGreenUp sends the bets, at once or
// after a pool thread has waited for the cancels. DoUpdateGreenUp recalculates the shared
// FGreenUpCalc and sets every green-up button from it; a click on one runner relies on that last
// result. Dutching and bets on all runners notice the market before their dialog in the same way,
// but place without cancels or waiting.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// How long a green-up waits for the cancels it started before it places.
constexpr quint32 GreenUpCancelWaitMs = 3000;

// Without a host the parameters stay as constructed, so the default persistence of
// TClickTradingParams is returned.
TBetPersistence PanelPersistence()
{
    TClickTradingParams params;
    if (IMarketViewHost* host = MarketViewHost())
        host->GetClickTradingParams(params);
    return params.Persistence;
}

IEventLogEntry UserLogEntry() { return NewEventLogEntry(eiUser, QString()); }

// The waits for cancels run here: they block for up to the cap each.
TThreadPool& GreenUpPool()
{
    // Built by the first run that has cancels to wait for, then shared by all market view frames.
    static TThreadPool pool(4);
    return pool;
}

// Encodes the bet the calculator proposes for one runner; only the persistence comes from the
// caller. Ignore is not checked here, so callers must filter such runners out first.
QString GreenUpRecord(const TSelectionGreenUpInfo& info, TBetPersistence persistence)
{
    return EncodePlaceInstruction(info.SelectionId, info.GreenUpBet.BetType, persistence, info.GreenUpBet.Odds,
                                  info.GreenUpBet.Stake, info.Handicap, bcE, 0);
}

// The records of every runner that takes part in greening up the market now.
QString GreenUpAllRecords(const TGreenUpCalc& calc, TAutoMarket* market, TBetPersistence persistence)
{
    QStringList records;
    for (int i = 0; i < calc.SelectionGreenUpInfoCount(); ++i) {
        const TSelectionGreenUpInfo& info = calc.GetSelectionGreenUpInfo(i);
        // A runner must pass all three tests; one whose own green-up button would be disabled is
        // left out of the market-wide run too.
        if (info.InGreenUpAll && !info.Ignore && IsGreenUpBtnEnabled(market, info.SelectionId, info.Handicap))
            records.append(GreenUpRecord(info, persistence));
    }
    // One record per line. With no qualifying runner the result is an empty string, which callers
    // take as nothing to place.
    return records.join(QStringLiteral("\r\n"));
}

// What one green-up run carries from the click to the placing: it lives in
// the pool task until the cancels are over.
struct TGreenUpRun {
    // Turns null if the frame is destroyed during the wait. The bet is still placed then; only the
    // button refresh is dropped.
    QPointer<TMarketViewFrame> Frame;
    // Shared ownership keeps the market alive until the bet is placed, whatever the frame does
    // meanwhile.
    std::shared_ptr<TAutoMarket> M;
    // Picks the market-wide calculation and placing call; SelectionId and Handicap are not read
    // when it is true.
    bool All = false;
    qint32 SelectionId = 0;
    double Handicap = 0;
    // The record(s) the user confirmed or edited; empty when none was shown.
    QString Confirmed;
    // Read from the panel at the click, so a change made there during the wait does not affect a
    // recomputed bet.
    TBetPersistence Persistence = bpNone;
    // Filled by the cancel calls. An empty list means there is nothing to wait for and the run is
    // placed directly.
    TRequestList LCancelReqs;
};

// Places the run's bet(s) on the user-interface thread. A bet the user
// confirmed is placed as confirmed; otherwise the bet is computed again now,
// so a bet matched while the cancels ran is covered too.
void PlaceGreenUp(const TGreenUpRun& run)
{
    // Also filled when neither a dialog nor a cancel took place, so the recalculation below serves
    // runs that skipped the dialog but waited for cancels.
    QString bets = run.Confirmed;
    if (bets.isEmpty()) {
        // Works from the run's own market, not from the frame's FGreenUpCalc, because the frame
        // may be gone by now.
        TGreenUpCalc calc(*run.M);
        calc.Calc(AppOptions().GreeningUpPrice());
        if (run.All) {
            bets = GreenUpAllRecords(calc, run.M.get(), run.Persistence);
        } else {
            TSelectionGreenUpInfo info;
            // If the runner has no usable proposal any more, bets stays empty and nothing is
            // placed.
            if (calc.FindSelectionGreenUpInfo(run.SelectionId, run.Handicap, info) && !info.Ignore)
                bets = GreenUpRecord(info, run.Persistence);
        }
    }
    if (!bets.isEmpty()) {
        if (run.All)
            run.M->AsyncPlaceGreenUpAllBets(bets, true, UserLogEntry());
        else
            run.M->AsyncPlaceGreenUpBet(bets, true, UserLogEntry());
    }
    // Reached even when nothing was placed, so the buttons reflect the state after the cancels.
    if (run.Frame)
        run.Frame->DoUpdateGreenUp();
}

// At once without cancels; otherwise after they complete or the cap passes.
void StartGreenUp(std::shared_ptr<TGreenUpRun> run)
{
    // Here the bet is placed before this function returns, on the caller's thread.
    if (run->LCancelReqs.empty()) {
        PlaceGreenUp(*run);
        return;
    }
    // The lambda copies the shared pointer, which keeps the run and its request list alive after
    // the click handler has returned.
    GreenUpPool().Start([run] {
        WaitForRequests(run->LCancelReqs, GreenUpCancelWaitMs);
        // Placing goes back to the application's thread because it touches the frame, and the
        // QPointer test is reliable only where widgets are destroyed. The context object is qApp,
        // not the frame, so closing the frame does not discard the queued call.
        QMetaObject::invokeMethod(qApp, [run] { PlaceGreenUp(*run); }, Qt::QueuedConnection);
    });
}

} // namespace

// ---- Controls ----------------------------------------------------------------------------------

void TMarketViewFrame::BuildGreenUpControls()
{
    // Creates a translated action owned by the frame. Adding it to the frame as well ties its
    // shortcut to the frame's window, not just to the popup menu.
    const auto command = [this](const char* name, const char* caption, auto&& work) {
        auto* action = new QAction(TranslateText(QLatin1String(caption)), this);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, work);
        addAction(action);
        return action;
    };
    cmdGreenUpAll = command("cmdGreenUpAll", "Green Up All", [this] {
        // Tests the button again when triggered. isHidden is used rather than isVisible, since a
        // button on a page that is not showing is not visible although nobody hid it.
        if (!btnGreenUpAllLadder->isHidden() && btnGreenUpAllLadder->isEnabled())
            DoGreenUpAll();
    });
    cmdDutchingBack = command("cmdDutchingBack", "&Dutching (Back)...", [this] { ShowDutchingOrMultiBet(true, btBack); });
    cmdDutchingBack->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_B));
    cmdDutchingLay = command("cmdDutchingLay", "Du&tching (Lay)...", [this] { ShowDutchingOrMultiBet(true, btLay); });
    cmdDutchingLay->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_L));
    cmdBackAll = command("cmdBackAll", "Back All...", [this] { ShowDutchingOrMultiBet(false, btBack); });
    cmdLayAll = command("cmdLayAll", "Lay All...", [this] { ShowDutchingOrMultiBet(false, btLay); });

    pmBackLayOperations = new QMenu(this);
    pmBackLayOperations->setObjectName(QStringLiteral("pmBackLayOperations"));
    pmBackLayOperations->addAction(cmdDutchingBack);
    pmBackLayOperations->addAction(cmdDutchingLay);
    pmBackLayOperations->addSeparator();
    pmBackLayOperations->addAction(cmdBackAll);
    pmBackLayOperations->addAction(cmdLayAll);
    // Each button made here opens the same menu, so enabling or disabling a command shows in all
    // of them.
    const auto operations = [this](QWidget* parent, const char* name) {
        auto* button = Named(new QToolButton(parent), name);
        button->setText(TranslateText(QStringLiteral("Back/Lay Operations")));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(pmBackLayOperations);
        return button;
    };

    // The grid's tool bar.
    QWidget* gridHeader = tsGrid->findChild<QWidget*>(QStringLiteral("plGridHeader"));
    btnBackLayOperations = operations(gridHeader, "btnBackLayOperations");
    if (auto* layout = qobject_cast<QHBoxLayout*>(gridHeader->layout()))
        layout->addWidget(btnBackLayOperations);

    // The ladder page's tool bar, after the sort button.
    QWidget* ladderHeader = btnLadderSortBy->parentWidget();
    btnGreenUpAllLadder = Named(new TGreeningUpButton(ladderHeader), "btnGreenUpAllLadder");
    btnGreenUpAllLadder->setToolTip(TranslateText(QStringLiteral("Green Up All")));
    btnGreenUpAllLadder->setFixedSize(60, btnLadderSortBy->sizeHint().height());
    // Stays hidden until DoUpdateGreenUp has a market figure to show; cmdGreenUpAll is disabled
    // for as long.
    btnGreenUpAllLadder->hide();
    btnBackLayOperationsLadder = operations(ladderHeader, "btnBackLayOperationsLadder");
    if (auto* layout = qobject_cast<TFlowLayout*>(ladderHeader->layout())) {
        // Both inserts use the same index, so the second pushes the first to the right. With the
        // sort button at 2, the operations button goes in at 3, then the green-up button takes 3
        // and moves it to 4.
        const int at = layout->indexOf(btnLadderSortBy) + 1;
        layout->insertWidget(at, btnBackLayOperationsLadder);
        layout->insertWidget(at, btnGreenUpAllLadder);
    }

    // The "My Bets" tool bar, after its bet commands; without a style both
    // bet tool bars take the button face behind their buttons.
    btnBackLayOperationsBets = operations(ToolBar1, "btnBackLayOperationsBets");
    btnBackLayOperationsBets->setAutoRaise(true);
    for (QWidget* bar : {ToolBar1, ToolBar3})
        if (bar) {
            bar->setBackgroundRole(QPalette::Button);
            bar->setAutoFillBackground(!MarkedTabsShown());
        }

    connect(btnGreenUpAllLadder, &QAbstractButton::clicked, this, [this] { DoGreenUpAll(); });
    GridFrame1->OnGreenUpAllClick = [this](QObject*) { DoGreenUpAll(); };
    MarketView1->OnGreenUpClick = [this](TMarketView*, int row) {
        // The row is checked against the current item count before GetItem, then turned into the
        // id and handicap that identify a runner everywhere else.
        if (!FGreenUpCalc || row < 0 || row >= MarketView1->ItemCount())
            return;
        const TContender* runner = MarketView1->GetItem(row);
        DoGreenUpSelection(runner->ContenderId(), runner->Handicap());
    };
    MarketView1->OnShowAdvCashOut = [this](TMarketView* sender, QPoint point, qint32 selectionId, double handicap) {
        ShowAdvCashOut(sender, point, sender->ProductId, sender->EventId, selectionId, handicap, 0, FSettings.get());
    };
    // Sets the commands' starting state, before any market figures have been calculated.
    UpdateGreenUpCommands();
}

// Call once per ladder, or a click would run its handler twice. The runner is asked for at the
// click, not at wiring time, so a ladder that has switched runner acts on the one it shows now.
void TMarketViewFrame::WireLadderGreenUp(TLadderFrame* ladder)
{
    connect(ladder->btnGreenUp, &QAbstractButton::clicked, this, [this, ladder] {
        qint32 selectionId = 0;
        double handicap = 0;
        if (ladder->GetCurrentSelection(selectionId, handicap))
            DoGreenUpSelection(selectionId, handicap);
    });
    connect(ladder->btnAdvGreenUp, &QAbstractButton::clicked, this, [this, ladder] {
        qint32 selectionId = 0;
        double handicap = 0;
        if (!ladder->GetCurrentSelection(selectionId, handicap))
            return;
        // The button's bottom left corner in screen coordinates, so the cash-out window is
        // anchored under the button.
        const QPoint point = ladder->btnAdvGreenUp->mapToGlobal(QPoint(0, ladder->btnAdvGreenUp->height()));
        ShowAdvCashOut(MarketView1, point, MarketView1->ProductId, MarketView1->EventId, selectionId, handicap, 0,
                       FSettings.get());
    });
}

void TMarketViewFrame::UpdateGreenUpCommands()
{
    // Until BuildGreenUpControls has created the commands there is nothing to set.
    if (!cmdDutchingBack)
        return;
    const bool bound = FMarket != nullptr;
    // A divisor within 0.001 of zero counts as none: 0 gives false, 4 gives true and turns
    // dutching off.
    const bool eachWay = std::fabs(MarketView1->EachWayDivisor()) >= 0.001;
    // Dutching is ruled out for markets where AHMarket() is true and for each-way ones; backing or
    // laying all runners needs only a market.
    const bool dutching = bound && !MarketView1->AHMarket() && !eachWay;
    cmdDutchingBack->setEnabled(dutching);
    cmdDutchingLay->setEnabled(dutching);
    cmdBackAll->setEnabled(bound);
    cmdLayAll->setEnabled(bound);
    // Copies the state of the ladder page's button, so that button has to be set before this
    // method is called.
    cmdGreenUpAll->setEnabled(!btnGreenUpAllLadder->isHidden() && btnGreenUpAllLadder->isEnabled());
}

// ---- Green up ----------------------------------------------------------------------------------

void TMarketViewFrame::DoGreenUpSelection(qint32 selectionId, double handicap)
{
    // 1.
    if (!FGreenUpCalc)
        return;
    TSelectionGreenUpInfo info;
    // Nothing is recalculated here: the bet proposed is the one behind the figure last put on the
    // button. An unknown or ignored runner ends the click silently.
    if (!FGreenUpCalc->FindSelectionGreenUpInfo(selectionId, handicap, info) || info.Ignore)
        return;
    // 2., 3.
    auto run = std::make_shared<TGreenUpRun>();
    run->Frame = this;
    run->SelectionId = selectionId;
    run->Handicap = handicap;
    run->Persistence = PanelPersistence();
    QString bet = GreenUpRecord(info, run->Persistence);
    bool cancelFirst = AppOptions().GreenUpCancelSelectionBets();
    // Taken before the dialog opens and given to BetMarketOrTell after it closes, so the run is
    // tied to the market of the click.
    const TBetMarket taken = TakeBetMarket();
    // 4.
    if (AppOptions().ConfirmGreeningUp() || IsKeyDown(Qt::Key_Control)) {
        // Holding Ctrl asks for confirmation even when the option is off. The dialog needs the
        // runner's grid row, so without one the click is dropped.
        const int row = IndexOfSelection(selectionId, handicap);
        if (row < 0)
            return;
        if (!ShowGreenUpConfirm(FSettings.get(), FMarket.get(), HostExchange(), cancelFirst, bet,
                                MarketView1->AHMarket(), GetContenderName(selectionId, handicap),
                                EventLabelPlainText(), row, MarketView1))
            return;
        run->Confirmed = bet;
    }
    // 5.
    run->M = BetMarketOrTell(taken);
    // Checked before any cancel starts, so a run without a market leaves the open bets untouched.
    if (!run->M)
        return;
    // 6.
    if (cancelFirst) {
        TSelectionData selection;
        // Limits the cancel to this runner, but takes in both its back and its lay bets.
        InitSelectionData(selection, selectionId, {btBack, btLay}, handicap);
        CancelUnmatchedAndPendingBets(run->M, {selection}, run->LCancelReqs);
    }
    // 7. Without a confirmed record and without cancels the bet proposed now
    // is the one placed.
    if (run->Confirmed.isEmpty() && run->LCancelReqs.empty())
        run->Confirmed = bet;
    // Without a dialog but with cancels under way, Confirmed is still empty here, which tells
    // PlaceGreenUp to compute the bet afresh.
    StartGreenUp(run);
    // 8.
    ShowBusyCursorAsync();
    // While cancels are still running this refresh comes before the placing; PlaceGreenUp does
    // another one afterwards.
    DoUpdateGreenUp();
}

// Follows the same course as DoGreenUpSelection, with two differences: the figures are
// recalculated at the click, and the cancel, if chosen, covers the whole market instead of one
// runner.
void TMarketViewFrame::DoGreenUpAll()
{
    // 1.
    if (!FMarket || !FGreenUpCalc)
        return;
    // 2.
    auto run = std::make_shared<TGreenUpRun>();
    run->Frame = this;
    run->All = true;
    run->Persistence = PanelPersistence();
    FGreenUpCalc->Calc(AppOptions().GreeningUpPrice());
    QString bets = GreenUpAllRecords(*FGreenUpCalc, FMarket.get(), run->Persistence);
    // With no runner to green up, the click ends before any dialog or cancel, so open bets stay as
    // they are.
    if (bets.isEmpty())
        return;
    // 3.
    bool cancelAll = AppOptions().GreenUpAllCancelAllBets();
    const TBetMarket taken = TakeBetMarket();
    // 4.
    if (AppOptions().ConfirmGreeningUp() || IsKeyDown(Qt::Key_Control)) {
        if (!ShowGreenUpAllConfirm(FMarket.get(), HostExchange(), MarketView1, cancelAll, bets, FSettings.get(),
                                   run->Persistence, EventLabelPlainText()))
            return;
        // The list was not empty before the dialog, so an empty one here means the user left no
        // bet in it.
        if (bets.isEmpty())
            return;
        run->Confirmed = bets;
    }
    run->M = BetMarketOrTell(taken);
    if (!run->M)
        return;
    // 5.
    if (cancelAll)
        CancelAllBets(run->M, run->LCancelReqs);
    // 6.
    if (run->Confirmed.isEmpty() && run->LCancelReqs.empty())
        run->Confirmed = bets;
    StartGreenUp(run);
    // 7.
    ShowBusyCursorAsync();
    DoUpdateGreenUp();
}

// Tells whether a runner without a green-up proposal still has something at stake, which decides
// if its advanced cash-out button is offered.
bool TMarketViewFrame::SelectionHasPosition(qint32 selectionId, double handicap) const
{
    if (!FMarket)
        return false;
    // The read lock is held until the method returns, as the runner pointers below point into the
    // locked list.
    auto selections = FMarket->Selections().ReadLocked();
    // Treats tiny remainders as zero on either side: -0.0004 is no position, -0.01 is one.
    const auto nonZero = [](double value) { return std::fabs(value) >= 0.001; };
    // With two runners, a bet on one also decides the result on the other. Both are therefore
    // examined whichever was asked for, and a position on either gives true for both.
    if (selections->size() == 2) {
        for (const auto& item : *selections) {
            const auto* runner = dynamic_cast<const TContender*>(item.get());
            if (runner && nonZero(runner->ProfitLoss()))
                return true;
        }
        return false;
    }
    const TContender* runner = FindContender(*selections, selectionId, handicap);
    // Either outcome counts: a runner with 0 if it wins and -5 if it loses has a position. A
    // runner that is not found has none.
    return runner && (nonZero(runner->PLIfWin()) || nonZero(runner->PLIfLose()));
}

// Needs BuildGreenUpControls to have run, since the ladder page's button is used without a check.
// The order matters: calculation first, then the buttons, and the commands last because they copy
// a button's state.
void TMarketViewFrame::DoUpdateGreenUp()
{
    // 1.
    QString sign = GetAccountCurrencySymbol();
    // Only a one-character symbol is kept: "£" stays, while "kr" is cleared and the buttons get no
    // sign.
    if (sign.length() > 1)
        sign.clear();
    // 2.
    bool net = false;
    double commission = 0;
    double discount = 0;
    if (FGreenUpCalc) {
        FGreenUpCalc->Calc(AppOptions().GreeningUpPrice());
        if (FSettings->FManualNetPL && FMarket) {
            bool discountAllowed = false;
            {
                // The inner block releases the market info lock before the discount is looked up.
                auto info = FMarket->MarketInfo().ReadLocked();
                commission = info->MarketBaseRate();
                discountAllowed = info->DiscountAllowed();
            }
            if (discountAllowed)
                discount = GetCommissionDiscount(FMarket->ExchangeId());
            net = true;
        }
    }
    // Changes the displayed figure only, never the bet. With net on, a profit of 10.00 and a
    // commission of 0.50 show as 9.50; otherwise the figure passes through unchanged.
    const auto shown = [&](double pl) { return net ? pl - CalcCommission(pl, commission, discount) : pl; };
    TAutoMarket* market = FMarket.get();
    const bool advOption = AppOptions().AdvGreenUpEnabled();
    // A missing calculator, an unknown runner and an ignored one all give false, so ladders and
    // grid rows handle them alike.
    const auto findInfo = [this](qint32 selectionId, double handicap, TSelectionGreenUpInfo& info) {
        return FGreenUpCalc && FGreenUpCalc->FindSelectionGreenUpInfo(selectionId, handicap, info) && !info.Ignore;
    };

    // 3.
    const bool gridOff = MarketView1->Suspended() || MarketView1->UnAvailable();
    const std::optional<double> marketPL = FGreenUpCalc ? FGreenUpCalc->MarketFuturePL() : std::nullopt;
    // The grid's and the ladder page's buttons get identical states, as both start DoGreenUpAll.
    for (TGreeningUpButton* button : {GridFrame1->btnGreenUpAll, btnGreenUpAllLadder}) {
        if (gridOff || !marketPL) {
            button->setVisible(false);
            button->setEnabled(false);
            // Resets the amount too, so the hidden button does not keep an old figure.
            button->SetFuturePL(0);
            continue;
        }
        bool anyEnabled = false;
        // One runner that can be greened up is enough to enable the button, so the loop stops at
        // the first.
        for (int i = 0; i < FGreenUpCalc->SelectionGreenUpInfoCount() && !anyEnabled; ++i) {
            const TSelectionGreenUpInfo& info = FGreenUpCalc->GetSelectionGreenUpInfo(i);
            anyEnabled = !info.Ignore && IsGreenUpBtnEnabled(market, info.SelectionId, info.Handicap);
        }
        button->SetCurrencySign(sign);
        button->SetFuturePL(shown(*marketPL));
        button->setEnabled(anyEnabled);
        button->setVisible(true);
    }

    // 4.
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        // May be null if the ladder uses another button class. The sign and amount are then
        // skipped, while enabling and showing still go through btnGreenUp.
        auto* button = qobject_cast<TGreeningUpButton*>(ladder->btnGreenUp);
        qint32 selectionId = 0;
        double handicap = 0;
        const bool hasSelection = ladder->GetCurrentSelection(selectionId, handicap);
        // Each ladder goes by its own suspended and unavailable flags, not by the grid's gridOff.
        const bool ladderOn = !ladder->LadderView1->Suspended() && !ladder->LadderView1->Unavailable();
        TSelectionGreenUpInfo info;
        if (ladderOn && hasSelection && findInfo(selectionId, handicap, info)) {
            const bool enabled = IsGreenUpBtnEnabled(market, selectionId, handicap);
            if (button) {
                button->SetCurrencySign(sign);
                button->SetFuturePL(shown(info.FuturePL));
            }
            ladder->btnGreenUp->setEnabled(enabled);
            ladder->btnGreenUp->setVisible(true);
            ladder->btnAdvGreenUp->setVisible(advOption);
            ladder->btnAdvGreenUp->setEnabled(advOption && enabled);
        } else {
            if (button) {
                button->SetCurrencySign(QString());
                button->SetFuturePL(0);
            }
            ladder->btnGreenUp->setEnabled(false);
            ladder->btnGreenUp->setVisible(false);
            // Without a proposal the plain button disappears, but the advanced one remains for a
            // runner that has a position, provided the option is on.
            const bool adv = advOption && hasSelection && SelectionHasPosition(selectionId, handicap);
            ladder->btnAdvGreenUp->setVisible(adv);
            ladder->btnAdvGreenUp->setEnabled(adv && IsGreenUpBtnEnabled(market, selectionId, handicap));
        }
    }

    // 5.
    MarketView1->ClearGreenUpBtnInfo();
    // The old button info has just been cleared, so a suspended or unavailable grid ends up with
    // no buttons on its rows.
    if (!gridOff) {
        for (int row = 0; row < MarketView1->ItemCount(); ++row) {
            const TContender* runner = MarketView1->GetItem(row);
            const qint32 selectionId = runner->ContenderId();
            const double handicap = runner->Handicap();
            TSelectionGreenUpInfo info;
            TGreenUpBtnInfo button;
            if (findInfo(selectionId, handicap, info)) {
                const bool enabled = IsGreenUpBtnEnabled(market, selectionId, handicap);
                button = MakeGreenUpBtnInfo(true, enabled, shown(info.FuturePL), advOption, advOption && enabled);
            } else {
                // Same fallback as on the ladders: no plain button, and the advanced one only
                // where the runner has a position.
                const bool adv = advOption && SelectionHasPosition(selectionId, handicap);
                button = MakeGreenUpBtnInfo(false, false, 0, adv,
                                            adv && IsGreenUpBtnEnabled(market, selectionId, handicap));
            }
            MarketView1->SetGreenUpBtnInfo(selectionId, handicap, button);
        }
    }
    UpdateGridRowLooks();
    // Has to follow the button updates above, because cmdGreenUpAll takes its state from the
    // ladder page's button.
    UpdateGreenUpCommands();
}

// ---- Dutching, back all, lay all ---------------------------------------------------------------

void TMarketViewFrame::ShowDutchingOrMultiBet(bool dutching, TBidType side)
{
    if (!FMarket)
        return;
    QString bets;
    const TBetPersistence persistence = PanelPersistence();
    // Noted before the dialog for the same reason as in DoGreenUpSelection: the bets must go to
    // the market they were prepared for.
    const TBetMarket taken = TakeBetMarket();
    const bool ok = dutching
        ? ShowDutchingConfirm(FSettings.get(), HostExchange(), MarketView1, side, EventLabelPlainText(), persistence,
                              bets)
        : ShowMultiBetConfirm(FSettings.get(), HostExchange(), MarketView1, side, EventLabelPlainText(), persistence,
                              bets);
    if (!ok)
        return;
    // A null market ends the command here, and the bets from the dialog are not sent.
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    if (dutching)
        market->AsyncPlaceDutchingBets(bets, true, UserLogEntry());
    else
        market->AsyncPlaceMultipleBets(bets, false, 0, true, UserLogEntry());
    ShowBusyCursorAsync();
}
