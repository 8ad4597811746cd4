#include "screens.h"

#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTabBar>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

constexpr int SceneWaitMs = 30000;

// The main window as the program opens it, against the local exchange run in
// this process; logged in with the default account when asked.
QWidget* MainWindow(bool loggedIn)
{
    StartToolExchange();
    AppOptions().SetShowUsername(true);
    AppOptions().SetBFAPIType(baAPING);
    TMainWindowHarness harness;
    if (loggedIn && !harness.LogIn())
        throw std::runtime_error("the login to the local exchange failed");
    return harness.Release();
}

const TScreenRegistrar LoggedOut("main_window", [] { return MainWindow(false); });
const TScreenRegistrar LoggedIn("main_window_logged_in", [] { return MainWindow(true); });

// The recorded Sheffield race and its meeting, served by the tool's exchange;
// again for each scene, as another scene may have reset the exchange. False
// when the recorded data is absent.
bool ServeTheRecordedRace(std::vector<TDoubleMarket>& markets)
{
    static std::vector<TDoubleMarket> served;
    static TDoubleBetting betting;
    if (served.empty()) {
        std::string error;
        if (!LoadRecordedSheffieldMarkets(FixturesDir().toStdString(), std::chrono::system_clock::now(), served, error)
            || served.empty())
            return false;
        for (const TDoubleMarket& market : served)
            betting.AddMarket(market);
    }
    TExchangeDouble& exchange = UseToolExchange();
    betting.Install(exchange);
    exchange.SetNavigationMenu(RecordedNavigationMenu(served));
    markets = served;
    return true;
}

// The navigation menu's row of that name (a race's shown after its start
// time), -1 when there is none.
int NavigationRow(TMyListBox2& menu, const QString& name)
{
    for (int i = 0; i < menu.Items().Count(); ++i) {
        const QString row = menu.Items().Items(i)->Text();
        if (row == name || row.endsWith(QLatin1Char(' ') + name))
            return i;
    }
    return -1;
}

void Require(bool done, const char* what)
{
    if (!done)
        throw std::runtime_error(what);
}

void RequireClick(const ::testing::AssertionResult& click)
{
    if (!click)
        throw std::runtime_error(click.message());
}

// A picture of a window that is gone: the scenes on the race log out before
// their window goes, as the program does when it closes, which the window
// itself, handed over, would not.
class TWindowPicture final : public QWidget {
public:
    explicit TWindowPicture(QPixmap picture)
        : FPicture(std::move(picture))
    {
        setFixedSize(FPicture.size() / FPicture.devicePixelRatio());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, FPicture); }

private:
    QPixmap FPicture;
};

enum class TRaceScene { Grid, Ladder, Bet };

// The main road taken as a person takes it: logged in by the account panel's
// button and the login dialog, the race chosen in the navigation tree, then
// the ladder page's tab, or a click on the best back price.
QWidget* MainWindowOnTheRace(TRaceScene scene)
{
    std::vector<TDoubleMarket> markets;
    if (!ServeTheRecordedRace(markets))
        return new QLabel(QStringLiteral("The recorded exchange data is absent"));
    AppOptions().SetShowUsername(true);
    AppOptions().SetBFAPIType(baAPING);
    AppOptions().SetDefaultSimMode(false);
    TMainWindowHarness harness;
    TMainForm& form = harness.Form();
    // The menu another scene's login kept would be shown for ten minutes.
    QFile::remove(form.MenuData().CacheFileName());
    Require(harness.LogIn(), "the login to the local exchange failed");
    Require(PumpUntil([&] { return form.MarketMenu1->isEnabled() && !form.MarketMenu1->InRefreshMarketList(); },
                SceneWaitMs),
        "the navigation menu did not load");
    TMyListBox2& menu = *form.MarketMenu1->MarketList();
    const TDoubleMarket& race = markets[0];
    for (const std::string& name : {race.EventTypeName, race.CountryCode, race.EventName, race.MarketName}) {
        const QString row = QString::fromStdString(name);
        if (!PumpUntil([&] { return NavigationRow(menu, row) >= 0; }, SceneWaitMs)) {
            QStringList rows;
            for (int i = 0; i < menu.Items().Count(); ++i)
                rows << menu.Items().Items(i)->Text();
            throw std::runtime_error("no row \"" + name + "\" among " + rows.join(QStringLiteral(", ")).toStdString());
        }
        RequireClick(ClickThroughWindow(menu.viewport(), menu.ItemRect(NavigationRow(menu, row)).center()));
    }
    TMarketViewFrame& frame = *form.MarketViewFrame();
    TMarketView& grid = *frame.MarketView1;
    Require(PumpUntil(
                [&] {
                    return grid.ItemCount() == static_cast<int>(race.Runners.size())
                        && grid.GetCellOdds(grid.GetOddsColEndIndex(btBack), 0) > 1;
                },
                SceneWaitMs),
        "the race's prices did not show");
    if (scene == TRaceScene::Ladder) {
        QTabBar* tabs = frame.PageControl1->tabBar();
        RequireClick(ClickThroughWindow(tabs, tabs->tabRect(frame.PageControl1->indexOf(frame.tsLadder)).center()));
        Require(PumpUntil([&] { return frame.LadderViewFrame1->LadderCount() > 0; }, SceneWaitMs),
            "the ladders did not show");
    } else if (scene == TRaceScene::Bet) {
        // A plain click places at once; more than the book offers, so part
        // of the bet waits in the list.
        TTradingPanel& panel = *form.TradingPanel();
        for (QCheckBox* box : {panel.chkSwap, panel.chkManualConfirm, panel.chkManualTrading, panel.chkStopLoss,
                 panel.chkFillOrKill, panel.chkRepeatOnSuccess, panel.chkBackStakeIsProfit})
            box->setChecked(false);
        panel.edManualBackStake->SetValue(500);
        const int bestBack = grid.GetOddsColEndIndex(btBack);
        int x = 0, width = 0;
        grid.GetColumnInfo(bestBack, x, width);
        const QPoint cell(x + width / 2 - grid.GetScrollPos().x(), grid.RowHeight() / 2 - grid.GetScrollPos().y());
        RequireClick(ClickThroughWindow(grid.viewport(), cell));
        Require(PumpUntil([&] { return frame.lvUnmatchedBets->topLevelItemCount() > 0; }, SceneWaitMs),
            "the bet did not show in My Bets");
    }
    PumpEvents();
    auto* picture = new TWindowPicture(form.grab());
    Require(harness.LogOut(), "the logout did not finish");
    return picture;
}

const TScreenRegistrar RaceGrid("main_window_race_grid", [] { return MainWindowOnTheRace(TRaceScene::Grid); });
const TScreenRegistrar RaceLadder("main_window_race_ladder", [] { return MainWindowOnTheRace(TRaceScene::Ladder); });
const TScreenRegistrar RaceBet("main_window_race_bet", [] { return MainWindowOnTheRace(TRaceScene::Bet); });

} // namespace
