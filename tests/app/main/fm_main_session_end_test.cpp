// The session's ends in the main window against the local exchange: the
// balance asked for right after the login, and what a logout and the closing
// take down with them (the strategy editor, the user variables manager, the
// statistics window, the before-start alerts, the cached account P/L).
#include <app/main/fm_main.h>
#include <app/main/fr_balance.h>
#include <automation/auto_market.h>
#include <exchange/simulation_mode.h>
#include <market/account_pl.h>
#include <market/exchange_wallet.h>
#include <market/race_status.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/automation/fm_user_vars_mgr.h>
#include <ui/charts/fm_api_calls_stats.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

constexpr qint32 SessionEndWinMarketId = 197931750;

class MainWindowSessionEndTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        ReopenWorkerThreads();
        SavedRefreshBalance = AppOptions().RefreshBalance();
        // Only the login itself asks for the balance: the option's timer
        // stays off.
        AppOptions().SetRefreshBalance(false);
        AppOptions().SetBFAPIType(baAPING);
        AppOptions().SetDefaultSimMode(false);
        SavedSimulation = GetGlobalSimulationMode();
        SetGlobalSimulationMode(false);
        SetCurrentMarketManager(nullptr);
        Harness = std::make_unique<TMainWindowHarness>();
        // The whole window on the test screen, so that clicks reach it.
        Form().setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    }
    void TearDown() override
    {
        EndMainWindow(Harness);
        FreeAccountPLData();
        SetGlobalSimulationMode(SavedSimulation);
        AppOptions().SetRefreshBalance(SavedRefreshBalance);
        TSessionDoubleTest::TearDown();
    }

    TMainForm& Form() { return Harness->Form(); }
    QString BalanceText() { return Form().frBalance->lbTotalBalance()->text(); }

    // The login as a person gives it: the account panel's button clicked,
    // the login dialog answered.
    bool LogInThroughWindow()
    {
        Harness->AnswerLogin(QStringLiteral("trader"), QStringLiteral("letmein-7"));
        EXPECT_TRUE(ClickThroughWindow(Form().btnLoginLogout));
        return Harness->WaitForLogin();
    }
    bool LogOutThroughWindow()
    {
        EXPECT_TRUE(ClickThroughWindow(Form().btnLoginLogout));
        return Harness->WaitForLogout();
    }

    // The recorded Sheffield markets at the local exchange, one of them
    // opened in the main window.
    std::shared_ptr<TAutoMarket> OpenRecordedMarket()
    {
        std::string error;
        EXPECT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        Betting.Install(Double());
        for (const TDoubleMarket& market : Markets)
            Betting.AddMarket(market);
        Form().SelectMarket(1, SessionEndWinMarketId, 0, QStringLiteral("OR 280m"));
        auto market = Form().FindMarket(1, SessionEndWinMarketId);
        TMarketViewFrame* frame = Form().MarketViewFrame();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return frame->lbEventName->isVisible() && frame->MarketView1->ItemCount() > 0; }, WaitMs));
        return market;
    }

    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    std::unique_ptr<TMainWindowHarness> Harness;
    bool SavedRefreshBalance = true;
    bool SavedSimulation = false;
};

TEST_F(MainWindowSessionEndTest, TheBalanceShowsRightAfterTheLogin)
{
    const auto fundsCalls = [&] { return Double().CallsTo(TExchangeDouble::AccountPath("getAccountFunds")).size(); };
    ASSERT_EQ(fundsCalls(), 0u);
    ASSERT_TRUE(LogInThroughWindow());
    // No timer asks for it: the login's own request shows the account's money.
    EXPECT_FALSE(Form().BalanceTimer->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return BalanceText() == QStringLiteral("Balance: £1000.00"); }, WaitMs))
        << BalanceText().toStdString();
    EXPECT_EQ(fundsCalls(), 1u);
    EXPECT_FALSE(Form().IsBusy());
    EXPECT_TRUE(Form().btnRefreshBalance->isEnabled());
}

// The editors of the session's strategies and variables close with it, no
// market sounds its start any more and the settled markets' P/L is let go,
// so that the next account never reads this one's figures.
TEST_F(MainWindowSessionEndTest, ALogoutClosesTheEditorsAndLetsGoOfTheSessionsMarkets)
{
    ASSERT_TRUE(LogInThroughWindow());
    const auto market = OpenRecordedMarket();
    ASSERT_NE(market, nullptr);

    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&Strategy Editor...")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return StrategyEditor() && StrategyEditor()->isVisible(); }, WaitMs));
    const QPointer<QWidget> editor(StrategyEditor());
    // Moved off the menu bar, as a person would before going back to it.
    editor->move(Form().geometry().left(), Form().geometry().top() + 300);
    Form().raise();
    Form().activateWindow();
    ASSERT_TRUE(
        Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&User Variables Manager...")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return UserVarsManager() && UserVarsManager()->isVisible(); }, WaitMs));
    const QPointer<QWidget> variables(UserVarsManager());
    // Both moved aside, off the account panel.
    for (QWidget* window : {editor.data(), variables.data()})
        window->move(Form().geometry().left(), Form().geometry().top() + 300);

    // A before-start alert of the market, an hour before its start.
    AppOptions().SetPlaySoundBeforeEventStart(true);
    AppOptions().SetBeforeTimeValue(5);
    AppOptions().SetBeforeTimeKind(durMinutes);
    market->MarketInfo().WriteLocked()->SetMarketStartTime(Clock().Now() + 1.0 / 24);
    market->ValidateBESEvent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return market->BESEvent() != nullptr; }, WaitMs));

    // Settled markets of this account.
    ApplyClearedOrders({QByteArrayLiteral(R"({"clearedOrders":[{"marketId":"1.9","eventTypeId":"1","profit":1}]})")});
    double pl = 0;
    ASSERT_TRUE(GetMarketSettledPL(1, 9, pl));

    ASSERT_TRUE(LogOutThroughWindow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull() || !editor->isVisible(); }, WaitMs))
        << "the strategy editor is still open";
    EXPECT_EQ(StrategyEditor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return variables.isNull() || !variables->isVisible(); }, WaitMs))
        << "the user variables manager is still open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return market->BESEvent() == nullptr; }, WaitMs))
        << "the market still sounds its start";
    EXPECT_FALSE(GetMarketSettledPL(1, 9, pl)) << "the first account's P/L is still cached";
    AppOptions().SetPlaySoundBeforeEventStart(false);
}

// Closing the window lets go of the statistics window, logged in or not.
TEST_F(MainWindowSessionEndTest, ClosingTheWindowClosesTheStatisticsWindow)
{
    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&File"), QStringLiteral("&Statistics...")}));
    ASSERT_NE(APICallsStatsForm(), nullptr);
    const QPointer<QWidget> statistics(APICallsStatsForm());
    ASSERT_TRUE(statistics->isVisible());
    bool closed = false;
    QObject::connect(&Form(), &TMainForm::Closed, &Form(), [&closed] { closed = true; });
    {
        const TScopedMessageBoxHandler yes(mrYes);
        EXPECT_TRUE(Form().close());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(APICallsStatsForm(), nullptr);
    EXPECT_TRUE(statistics.isNull() || !statistics->isVisible());
}

// A trader who quits with unsaved strategies and answers Cancel to saving
// them keeps the program and the editor open with the changes.
TEST_F(MainWindowSessionEndTest, CancellingTheEditorsSaveQuestionKeepsTheProgramOpen)
{
    ASSERT_TRUE(LogInThroughWindow());
    ASSERT_NE(OpenRecordedMarket(), nullptr);
    ASSERT_TRUE(Harness->ClickMenu({QStringLiteral("&Tools"), QStringLiteral("&Strategy Editor...")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return StrategyEditor() && StrategyEditor()->isVisible(); }, WaitMs));
    const QPointer<TStrategyListForm> editor(StrategyEditor());
    KeyThroughWindow(editor, Qt::Key_Insert, Qt::ControlModifier);
    ASSERT_TRUE(editor->HasChanges());

    QStringList asked;
    const auto answer = [&asked](int saveAnswer) {
        return TScopedMessageBoxHandler::TAnswer([&asked, saveAnswer](const TMessageBoxCall& call) {
            asked.append(call.Text);
            // The quit question has Yes and No; the editor's save question
            // Cancel too.
            return call.Buttons.Contains(mbCancel) ? saveAnswer : int(mrYes);
        });
    };
    {
        const TScopedMessageBoxHandler cancel(answer(mrCancel));
        EXPECT_FALSE(Form().close());
    }
    EXPECT_EQ(asked.size(), 2) << asked.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Form().isVisible());
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->HasChanges());

    // Answered No, the changes are let go and the program ends.
    const TScopedMessageBoxHandler discard(answer(mrNo));
    EXPECT_TRUE(Form().close());
}

// A race-status answer that arrives after the window is gone reaches nobody.
TEST_F(MainWindowSessionEndTest, ARaceStatusAnswerAfterTheWindowIsGoneReachesNobody)
{
    ASSERT_TRUE(LogInThroughWindow());
    // The shown greyhound race makes the window ask for its status; the
    // answer is held back.
    Double().InjectFault(TExchangeDouble::ScoresPath, TDoubleFault::Delay(2000));
    ASSERT_NE(OpenRecordedMarket(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !Double().CallsTo(TExchangeDouble::ScoresPath).empty(); }));
    Harness->Destroy();
    // The feed takes a new refresh only once the held one has ended. One
    // refresh is started, under the feed's lock so that it is the one waited
    // for; its end writes to a flag of its own, which outlives this test
    // should the wait fail.
    const auto ended = std::make_shared<bool>(false);
    ASSERT_TRUE(PumpUntil([&ended] {
        const std::lock_guard guard(RaceStatusLock());
        if (RaceStatusRefreshRunning())
            return false;
        StartRaceStatusRefresh(QStringLiteral("1.0000"), [ended](TObject*, const Exception*) { *ended = true; });
        return true;
    }));
    EXPECT_TRUE(PumpUntil([&ended] { return *ended; }));
}

// A bet of the shown market matched at the exchange plays the fully-matched
// sound, through the alerts the program installs.
TEST_F(MainWindowSessionEndTest, AMatchedBetPlaysItsSound)
{
    TOptions& options = AppOptions();
    options.SetPlaySoundOnFullyMatched(true);
    options.SetSoundKind5(skSoundFn);
    InstallSoundAlerts();
    QStringList played;
    QObject::connect(&SoundAlertManager(), &TSoundAlertManager::AlertPlayed, &Form(),
        [&played](TSoundAlert alert, const QString& fileName) {
            if (alert == saBetIsFullyMatched)
                played.append(fileName);
        });
    ASSERT_TRUE(LogInThroughWindow());
    const auto market = OpenRecordedMarket();
    ASSERT_NE(market, nullptr);
    const std::string marketId = "1." + std::to_string(SessionEndWinMarketId);
    const TDoubleMarket book = Betting.Market(marketId);
    ASSERT_FALSE(book.Runners.empty());

    const auto bookCalls = [&] {
        return Double().CallsTo(TExchangeDouble::BettingPath("listMarketBook")).size()
            + Double().CallsTo(TExchangeDouble::BettingPath("listCurrentOrders")).size();
    };
    // An unmatched bet seen by two refreshes, then matched whole.
    TDoubleOrder order;
    order.MarketId = marketId;
    order.SelectionId = book.Runners.front().SelectionId;
    order.Price = 1000;
    order.Size = 2;
    order.SizeRemaining = 2;
    const std::string betId = Betting.AddOrder(order);
    const std::size_t seen = bookCalls();
    ASSERT_TRUE(PumpUntil([&] { return bookCalls() >= seen + 2; }));
    Betting.MatchOrder(betId, 2);
    EXPECT_TRUE(PumpUntil([&] { return !played.isEmpty(); })) << "no sound for the matched bet";
    if (!played.isEmpty()) {
        EXPECT_EQ(played.front(), options.SoundFn5());
    }
    FreeSoundAlertManager();
    options.SetPlaySoundOnFullyMatched(false);
}

} // namespace
