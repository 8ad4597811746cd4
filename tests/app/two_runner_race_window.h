#pragma once

// The main window as the program makes it, at the local exchange serving the
// win market of the recorded Sheffield race with its first two runners only
// (so that the two-runner commands have a market), logged in and the race
// chosen in the navigation tree on demand. Bets are put straight into the
// exchange's book at prices no offer reaches, so they wait.

#include <app/main/fm_main.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <model/view_settings.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_list_box2.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline constexpr qint32 TwoRunnerRaceMarketId = 197931750;

class TTwoRunnerRaceWindowTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        // The win market with two runners only.
        Markets.resize(1);
        ASSERT_GE(Markets[0].Runners.size(), 2u);
        Markets[0].Runners.resize(2);
        Betting.Install(Double());
        Betting.AddMarket(Markets[0]);
        Double().SetNavigationMenu(RecordedNavigationMenu(Markets));
        ReopenWorkerThreads();
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetUserName(QString());
        options.SetManualTimeInterval(0.2);
        SetCurrentMarketManager(nullptr);
        Harness = std::make_unique<TMainWindowHarness>();
        QFile::remove(Form().MenuData().CacheFileName());
        QFile::remove(Form().MarketMenu1->MyMarketsFile());
    }
    void TearDown() override
    {
        EndMainWindow(Harness);
        TSessionDoubleTest::TearDown();
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }
    TMarketView& Grid() { return *Frame().MarketView1; }
    TMyListBox2& Menu() { return *Form().MarketMenu1->MarketList(); }

    int MenuRow(const QString& name)
    {
        for (int i = 0; i < Menu().Items().Count(); ++i) {
            const QString row = Menu().Items().Items(i)->Text();
            if (row == name || row.endsWith(QLatin1Char(' ') + name))
                return i;
        }
        return -1;
    }
    void OpenInMenu(const QString& name)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return MenuRow(name) >= 0; }, WaitMs)) << name.toStdString();
        ASSERT_TRUE(ClickThroughWindow(Menu().viewport(), Menu().ItemRect(MenuRow(name)).center()));
    }

    // Logged in, the race chosen in the navigation tree and shown with both
    // runners; the view's "Cancel All" asks nothing.
    void OpenRace()
    {
        ASSERT_TRUE(Harness->LogIn());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Form().MarketMenu1->isEnabled() && !Form().MarketMenu1->InRefreshMarketList(); }, WaitMs));
        const TDoubleMarket& recorded = Markets[0];
        for (const std::string& name :
            {recorded.EventTypeName, recorded.CountryCode, recorded.EventName, std::string("OR 280m")})
            ASSERT_NO_FATAL_FAILURE(OpenInMenu(QString::fromStdString(name)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Form().FindMarket(1, TwoRunnerRaceMarketId) != nullptr; }, WaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Grid().ItemCount() == 2; }, WaitMs));
        Frame().Settings()->FConfirmCancelAll = false;
        for (int row = 0; row < 2; ++row)
            RowSelection[row] = Grid().GetItem(row)->ContenderId();
    }

    // A back and a lay waiting on each of the two rows: bet ids by row and side.
    std::map<std::pair<int, std::string>, std::string> WaitingBets()
    {
        std::map<std::pair<int, std::string>, std::string> bets;
        for (int row = 0; row < 2; ++row)
            for (const char* side : {"BACK", "LAY"}) {
                TDoubleOrder order;
                order.MarketId = Markets[0].MarketId;
                order.SelectionId = RowSelection[row];
                order.Side = side;
                order.Price = std::string(side) == "BACK" ? 1000 : 1.01;
                order.Size = 5;
                bets[{row, side}] = Betting.AddOrder(order);
            }
        return bets;
    }
    int UnmatchedRows() { return Frame().lvUnmatchedBets->topLevelItemCount(); }
    bool Waiting(const std::string& betId) { return Betting.Order(betId).SizeRemaining > 0; }
    bool NoneWaiting(const std::map<std::pair<int, std::string>, std::string>& bets)
    {
        for (const auto& [where, betId] : bets)
            if (Waiting(betId))
                return false;
        return true;
    }

    // The main window active, as it is when a person types into it.
    void ActivateWindow()
    {
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Form(); }, WaitMs));
    }
    // Until the exchange has closed the idle connection the next call to
    // `path` meets: once `path` has been called, the connection of its last
    // call; before that, every connection open now that no call uses
    // meanwhile (the prices' refresh keeps its own busy: that one is not
    // idle).
    void WaitForIdleClose(const std::string& path)
    {
        if (!Double().CallsTo(path).empty()) {
            const int lastPort = Double().LastCallTo(path).RemotePort;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Double().OpenConnections().count(lastPort); }, WaitMs));
            return;
        }
        const std::set<int> openBefore = Double().OpenConnections();
        const std::size_t callsBefore = Double().Calls().size();
        const auto idleStillOpen = [&] {
            std::set<int> idle;
            const std::set<int> open = Double().OpenConnections();
            std::set_intersection(openBefore.begin(), openBefore.end(), open.begin(), open.end(),
                std::inserter(idle, idle.end()));
            const std::vector<TDoubleCall> calls = Double().Calls();
            for (std::size_t i = callsBefore; i < calls.size(); ++i)
                idle.erase(calls[i].RemotePort);
            return !idle.empty();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !idleStillOpen(); }, WaitMs));
    }

    // The focus in the navigation tree, away from the market view.
    void FocusTheTree()
    {
        Form().activateWindow();
        Menu().setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Menu().hasFocus(); }, WaitMs));
        ASSERT_FALSE(Frame().isAncestorOf(QApplication::focusWidget()));
    }

    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    std::unique_ptr<TMainWindowHarness> Harness;
    qint64 RowSelection[2] = {0, 0};
};

// The same window at an exchange that closes a connection after a second
// without a request.
class TIdleClosingRaceWindowTest : public TTwoRunnerRaceWindowTest {
public:
    static void SetUpTestSuite() { SetUpTestSuiteClosingIdleAfter(1); }
};
