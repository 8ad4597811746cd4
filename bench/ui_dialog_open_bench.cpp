#include <automation/auto_market.h>
#include <market/market_helpers.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/click_bet_plan.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_columns.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// From a person's input on the market view (a click on a price of the grid,
// a shift-click with the two-selection switch, the dutching item of the
// "Back/Lay Operations" menu, a click on a runner's green-up button) to the end of the confirmation
// dialog's first paint, with confirmation on: at most 50 ms for each of the
// single-bet, back-or-lay, dutching and green-up dialogs.

namespace {

// Watches the application for the first paint of a modal dialog; once that
// paint has ended (the queued call runs after the whole window is drawn) it
// notes the time and closes the dialog, so that the input returns.
class TFirstPaintWatch : public QObject {
public:
    TFirstPaintWatch() { qApp->installEventFilter(this); }
    ~TFirstPaintWatch() override { qApp->removeEventFilter(this); }
    void Arm()
    {
        FArmed = true;
        FPainted = false;
        FTimer.start();
    }
    bool Painted() const { return FPainted; }
    // The object name of the dialog that painted.
    const QString& Painter() const { return FName; }
    double Seconds() const { return FElapsedNs / 1e9; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (FArmed && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* dialog = widget ? qobject_cast<QDialog*>(widget->window()) : nullptr;
            if (dialog && dialog->isModal()) {
                FArmed = false;
                QMetaObject::invokeMethod(
                    dialog,
                    [this, dialog] {
                        FElapsedNs = FTimer.nsecsElapsed();
                        FPainted = true;
                        FName = dialog->objectName();
                        dialog->reject();
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer FTimer;
    qint64 FElapsedNs = 0;
    bool FArmed = false;
    bool FPainted = false;
    QString FName;
};

// The viewport point in the middle of a cell of the grid.
QPoint CellPoint(TMarketView* grid, int col, int row)
{
    const QSize size = grid->viewport()->size();
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2) {
            int c = -1;
            int r = -1;
            grid->GetCellAt(QPoint(x, y), c, r);
            if (c == col && r == row) {
                int right = x;
                for (;; right += 2) {
                    grid->GetCellAt(QPoint(right + 2, y), c, r);
                    if (c != col || right + 2 >= size.width())
                        break;
                }
                return {(x + right) / 2, y + grid->RowHeight() / 2 - 1};
            }
        }
    return {-1, -1};
}

// A bound market view of `runners` runners from the recorded race with 50
// matched and 30 unmatched bets (every runner has a green-up bet).
struct TDialogScene {
    explicit TDialogScene(const TRecordedRace& race, int runners, qint32 marketId)
        : Store(Dir.filePath(QStringLiteral("skelvor.ini")))
        , Data(nullptr, 96, &Store)
    {
        SetMarketViewHost(&Host);
        Market = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, marketId);
        {
            auto source = race.Market()->MarketInfo().ReadLocked();
            auto info = Market->MarketInfo().WriteLocked();
            info->Assign(*source);
            info->SetInplayDelay(0);
        }
        std::vector<qint32> ids;
        {
            auto selections = Market->Selections().WriteLocked();
            for (auto& runner : race.Runners(runners)) {
                ids.push_back(runner->AsContender()->ContenderId());
                selections->push_back(std::move(runner));
            }
        }
        {
            auto matched = Market->MatchedBets().WriteLocked();
            for (int i = 0; i < 50; ++i) {
                TSingleBet* bet = matched->Add();
                bet->SetBetRefId(QString::number(231045678000LL + i));
                bet->SetContenderId(ids[static_cast<std::size_t>(i) % ids.size()]);
                bet->SetBidType(i % 3 == 0 ? btLay : btBack);
                bet->SetOdds(3.0 + (i % 7) * 0.5);
                bet->SetStake(5 + i % 9);
                bet->SetMatched(true);
            }
        }
        // The runners' P/L as the market keeps it after a bets refresh.
        if (auto withPL = CloneSelectionsWithPL(Market.get())) {
            auto selections = Market->Selections().WriteLocked();
            selections->swap(*withPL);
        }
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        Parent.FGridHighlightLTP = true;
        Frame = std::make_unique<TMarketViewFrame>(nullptr, &Parent);
        // Within the screen, so that every point of it takes a click.
        Frame->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        Frame->show();
        Frame->PageControl1->setCurrentWidget(Frame->tsGrid);
        Frame->SetMarket(Market);
        Frame->DoRefreshPrices(Market.get(), nullptr);
        Frame->DoRefreshBets(Market.get(), nullptr);
        // The window has the keyboard, as the one a person works in.
        Frame->activateWindow();
        QApplication::setActiveWindow(Frame.get());
        QCoreApplication::processEvents();
    }
    ~TDialogScene()
    {
        Frame->SetMarket(nullptr);
        Frame.reset();
        SetMarketViewHost(nullptr);
    }
    TMarketView* Grid() const { return Frame->MarketView1; }

    // The program's placement storage in a settings file of its own: the
    // dialogs restore their place when they show and keep it when they close.
    QTemporaryDir Dir;
    TQtSettingsStore Store;
    TAppData Data;
    TConfirmingHost Host;
    std::shared_ptr<TAutoMarket> Market;
    TSettings Parent {QString(), QString()};
    std::unique_ptr<TMarketViewFrame> Frame;
};

// Clicks an action's item in the first menu that shows, once the menu is up,
// and starts the watch's time there.
class TMenuItemClick : public QObject {
public:
    TMenuItemClick(QAction* action, TFirstPaintWatch& watch)
        : FAction(action)
        , FWatch(watch)
    {
        qApp->installEventFilter(this);
    }
    ~TMenuItemClick() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !FDone) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                FDone = true;
                QMetaObject::invokeMethod(
                    menu,
                    [this, menu] {
                        FWatch.Arm();
                        (void)ClickThroughWindow(menu, menu->actionGeometry(FAction).center());
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAction* FAction;
    TFirstPaintWatch& FWatch;
    bool FDone = false;
};

// Runs `input` once per iteration and times it to the dialog's first paint.
void TimeToFirstPaint(benchmark::State& state, TFirstPaintWatch& watch,
                      const std::function<::testing::AssertionResult()>& input, const char* expected)
{
    for (auto _ : state) {
        watch.Arm();
        const ::testing::AssertionResult sent = input();
        if (!sent || !watch.Painted()) {
            state.SkipWithError(sent ? "the dialog did not paint" : sent.message());
            return;
        }
        if (watch.Painter() != QLatin1String(expected)) {
            state.SkipWithError("another dialog opened");
            return;
        }
        state.SetIterationTime(watch.Seconds());
        QCoreApplication::processEvents();
    }
}

const char* const Forms[] = {"SingleBetConfirmForm", "BackOrLayConfirmForm", "DutchingConfirmForm",
                             "GreenUpConfirmForm"};

void BM_ClickToDialogPaint(benchmark::State& state)
{
    TRecordedRace race;
    if (!race.Loaded()) {
        state.SkipWithError(race.Error().toStdString().c_str());
        return;
    }
    const int dialog = static_cast<int>(state.range(0));
    const bool twoRunners = dialog == 1;
    const bool savedConfirmGreenUp = AppOptions().ConfirmGreeningUp();
    AppOptions().SetConfirmGreeningUp(true);
    TMarketViewFrame::SetTwoSelectionSwitch(twoRunners);
    {
        TDialogScene scene(race, twoRunners ? 2 : 12, TRecordedRace::MarketId + 20 + dialog);
        TMarketView* grid = scene.Grid();
        const int backCol = grid->GetOddsColEndIndex(btBack);
        const QPoint price = CellPoint(grid, backCol, 1);
        const int greenUpCol = grid->GetColStartIndex<TGreenUpCol>();
        const QRect greenUp = greenUpCol < 0 ? QRect() : grid->GetGreenUpBtnRect(greenUpCol, 1);
        TFirstPaintWatch watch;
        std::function<::testing::AssertionResult()> input;
        switch (dialog) {
        case 0: // single bet
            input = [&] { return ClickThroughWindow(grid->viewport(), price); };
            break;
        case 1: // back or lay
            input = [&] {
                QTest::keyPress(scene.Frame.get(), Qt::Key_Shift, Qt::ShiftModifier);
                auto sent = ClickThroughWindow(grid->viewport(), price, Qt::LeftButton, Qt::ShiftModifier);
                QTest::keyRelease(scene.Frame.get(), Qt::Key_Shift);
                return sent;
            };
            break;
        case 2: // dutching
            // The "Back/Lay Operations" menu, then its dutching item: the
            // time runs from the click on the item.
            input = [&] {
                TMenuItemClick item(scene.Frame->cmdDutchingBack, watch);
                return ClickThroughWindow(scene.Frame->btnBackLayOperations);
            };
            break;
        default: // green up
            if (greenUp.isEmpty()) {
                state.SkipWithError("no green-up button in the grid");
                break;
            }
            input = [&] { return ClickThroughWindow(grid->viewport(), greenUp.center()); };
            break;
        }
        if (input)
            TimeToFirstPaint(state, watch, input, Forms[dialog]);
    }
    TMarketViewFrame::SetTwoSelectionSwitch(false);
    AppOptions().SetConfirmGreeningUp(savedConfirmGreenUp);
    static const char* const Names[] = {"single bet", "back or lay", "dutching", "green up"};
    state.SetLabel(Names[dialog]);
}
BENCHMARK(BM_ClickToDialogPaint)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same input once: the first dialog a session opens (run alone it also
// pays for what the process sets up on first use). At most 50 ms as well.
BENCHMARK(BM_ClickToDialogPaint)
    ->Name("BM_FirstClickToDialogPaint")
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
