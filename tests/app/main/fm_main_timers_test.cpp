// The main window's live-data timers against the local exchange: the balance
// when a strategy needs it, the refresh button, the score periods and which
// timers run while logged in.
#include <app/main/fm_main.h>
#include <app/main/fr_balance.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <market/exchange_wallet.h>
#include <market/market_helpers.h>
#include <market/market_manager.h>
#include <market/race_status.h>
#include <market/market_watch_list.h>
#include <market/race_status.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/charts/tv_events.h>
#include <ui/marketview/fr_market_view.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


class MainTimersTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        SavedWallet = UKWallet();
        SetUKWallet(std::make_shared<TExchangeWallet>(1));
        SavedRefreshBalance = AppOptions().RefreshBalance();
        AppOptions().SetRefreshBalance(false);
        AppOptions().SetBFAPIType(baAPING);
        Harness = std::make_unique<TMainWindowHarness>();
        SetCurrentMarketManager(nullptr);
        ASSERT_TRUE(Harness->LogIn());
        // The login asks for the balance once; the counts below start after
        // its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().IsBusy() && FundsCalls() >= 1; }, WaitMs));
        Form().ApplyBalanceTimers();
    }
    void TearDown() override
    {
        EndMainWindow(Harness);
        SetUKWallet(SavedWallet);
        AppOptions().SetRefreshBalance(SavedRefreshBalance);
        TSessionDoubleTest::TearDown();
    }
    TMainForm& Form() { return Harness->Form(); }
    size_t FundsCalls() const
    {
        return Double().CallsTo(TExchangeDouble::AccountPath("getAccountFunds")).size();
    }
    QString BalanceText() { return Form().frBalance->lbTotalBalance()->text(); }
    // Waits for the exchange to have been asked `count` times in all and the
    // window to have shown the answer.
    bool WaitForFunds(size_t count)
    {
        return QTest::qWaitFor(
            [&] { return FundsCalls() == count && BalanceText() != QStringLiteral("Balance: "); },
            WaitMs);
    }
    // An open watched market whose strategy stakes a share of the balance.
    std::shared_ptr<TAutoMarket> WatchStakingMarket()
    {
        auto market = std::make_shared<TAutoMarket>(1, 555000111);
        market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = std::make_shared<TAutoRule>();
        rule->SetEnabled(true);
        auto bet = std::make_unique<TPlaceBetAction>();
        bet->StakeIdent()->SetStakeType(stPercOfBalance);
        rule->SetAction(std::move(bet));
        strategy->AddRule(rule);
        market->SetAutoStrategy(strategy);
        AddMarketToMWL(market, eiUser);
        return market;
    }

    bool SavedRefreshBalance = true;
    std::shared_ptr<TExchangeWallet> SavedWallet;
    std::unique_ptr<TMainWindowHarness> Harness;
};

TEST_F(MainTimersTest, AStrategyStakingTheBalanceReadsItAtMostEveryThirtySeconds)
{
    EXPECT_FALSE(Form().BalanceTimer->isActive());
    EXPECT_TRUE(Form().BalanceTimerInverted->isActive());
    // The checks are made by hand: the timer's own ticks would ask again
    // while an answer is awaited.
    const QSignalBlocker heldTimer(Form().BalanceTimerInverted);
    TManualClock clock(Clock().Now());
    TScopedClock scoped(clock);
    const size_t before = FundsCalls();
    // No strategy wants it: never read by itself.
    Form().CheckStrategyBalanceRefresh();
    QTest::qWait(0);
    EXPECT_EQ(FundsCalls(), before);

    // The wallet stamps an answer with the manual clock's time, which stands
    // still while the test waits: a request the exchange has counted may still
    // be on its way back, and the age checks below count from its answer.
    const auto answered = [&] {
        return QTest::qWaitFor([&] { return UKWallet()->LastRefreshTime() == clock.Now(); }, WaitMs);
    };
    const auto market = WatchStakingMarket();
    // A slow first answer: the exchange counts the request long before it
    // answers.
    Double().InjectFault(TExchangeDouble::AccountPath("getAccountFunds"), TDoubleFault::Delay(800).Once());
    // The login's own reading has grown old.
    clock.Advance(31000);
    Form().CheckStrategyBalanceRefresh();
    ASSERT_TRUE(WaitForFunds(before + 1));
    ASSERT_TRUE(answered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return BalanceText().startsWith(QStringLiteral("Balance: ")); }, WaitMs));
    Form().CheckStrategyBalanceRefresh();
    clock.Advance(29000);
    Form().CheckStrategyBalanceRefresh();
    QTest::qWait(0);
    EXPECT_EQ(FundsCalls(), before + 1);
    clock.Advance(2000);
    Form().CheckStrategyBalanceRefresh();
    ASSERT_TRUE(WaitForFunds(before + 2));
    ASSERT_TRUE(answered());

    // A closed market, or the option's own timer, needs nothing more.
    market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("CLOSED"));
    clock.Advance(60000);
    Form().CheckStrategyBalanceRefresh();
    QTest::qWait(0);
    EXPECT_EQ(FundsCalls(), before + 2);
    AppOptions().SetRefreshBalance(true);
    Form().ApplyBalanceTimers();
    EXPECT_TRUE(Form().BalanceTimer->isActive());
    EXPECT_FALSE(Form().BalanceTimerInverted->isActive());
}

TEST_F(MainTimersTest, TwoQuickRefreshClicksAskOnceAndTheButtonWaitsForTheAnswer)
{
    ASSERT_TRUE(Form().btnRefreshBalance->isEnabled());
    const size_t before = FundsCalls();
    Double().InjectFault(
        TExchangeDouble::AccountPath("getAccountFunds"), TDoubleFault::Delay(800).Once());
    EXPECT_TRUE(ClickThroughWindow(Form().btnRefreshBalance));
    EXPECT_FALSE(Form().btnRefreshBalance->isEnabled());
    EXPECT_TRUE(ClickThroughWindow(Form().btnRefreshBalance));
    ASSERT_TRUE(WaitForFunds(before + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().btnRefreshBalance->isEnabled(); }, WaitMs));
    EXPECT_EQ(FundsCalls(), before + 1);
    EXPECT_NE(BalanceText(), QStringLiteral("Balance: n/a"));
    // A refresh asked for while one runs stops quietly.
    Form().RefreshBalance(false);
    EXPECT_THROW(Form().RefreshBalance(false), EAbort);
    ASSERT_TRUE(WaitForFunds(before + 2));
}

// The race status is asked for on a worker of its own, not the window's: the
// window may go before the answer comes, and the answer must not reach it.
TEST_F(MainTimersTest, AWindowGoneBeforeTheRaceStatusAnswersIsNotReachedByIt)
{
    auto race = std::make_shared<TAutoMarket>(1, 555000222);
    {
        auto info = race->MarketInfo().WriteLocked();
        info->SetEventTypeId(GreyhoundRacingEventTypeId);
        info->SetEventId(31415);
        info->SetMarketStartTimeGMT(Clock().Now());
    }
    Form().MarketViewFrame()->SetMarket(race);
    Double().InjectFault(TExchangeDouble::ScoresPath, TDoubleFault::Delay(1000));
    Form().RefreshRaceStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Double().CallsTo(TExchangeDouble::ScoresPath).empty(); }, WaitMs));
    ASSERT_TRUE(RaceStatusRefreshRunning());
    Form().MarketViewFrame()->SetMarket(nullptr);
    Harness->Destroy();
    EXPECT_TRUE(QTest::qWaitFor([] { return !RaceStatusRefreshRunning(); }, WaitMs));
}

TEST_F(MainTimersTest, ScoreTimersFollowTheServicePeriodAndRunWhileLoggedIn)
{
    for (QTimer* timer :
        {Form().RaceStatusTimer, Form().TennisScoresTimer, Form().SoccerScoresTimer,
            Form().AccountPLTimer, Form().StatsTimer, Form().ClearPHTimer})
        EXPECT_TRUE(timer->isActive()) << timer->objectName().toStdString();
    // Only the Stream API has a health to watch.
    EXPECT_FALSE(Form().StreamAPIStatusTimer->isActive());
    Form().DoScoresRefreshed(true, QString(), 7);
    EXPECT_EQ(Form().TennisScoresTimer->interval(), 7000);
    Form().DoScoresRefreshed(true, QString(), 0);
    EXPECT_EQ(Form().TennisScoresTimer->interval(), 7000);
    Form().DoScoresRefreshed(false, QStringLiteral("12,13"), 4);
    EXPECT_EQ(Form().SoccerScoresTimer->interval(), 4000);
    EXPECT_EQ(Form().TennisScoresTimer->interval(), 7000);

    // The request statistics reach panels 4 to 6.
    Form().StatsTimerTimer();
    EXPECT_TRUE(Form().StatusText(4).startsWith(QStringLiteral("Req/Sec: ")));
    EXPECT_TRUE(Form().StatusText(5).startsWith(QStringLiteral("Max. Req/Sec: ")));
    EXPECT_TRUE(Form().StatusText(6).startsWith(QStringLiteral("Bets/Hour: ")));

    ASSERT_TRUE(Harness->LogOut());
    for (QTimer* timer : {Form().RaceStatusTimer, Form().TennisScoresTimer,
             Form().SoccerScoresTimer, Form().AccountPLTimer, Form().StreamAPIStatusTimer})
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    EXPECT_TRUE(Form().StatsTimer->isActive());
    EXPECT_FALSE(Form().btnRefreshBalance->isEnabled());
    EXPECT_EQ(BalanceText(), QStringLiteral("Balance: "));
}

TEST_F(MainTimersTest, TheLiveVideoListIsReadAtLoginThenEveryTwoHoursAndAFailureTriesAgain)
{
    const std::string route = std::string(TExchangeDouble::LiveVideoService) + ":"
        + TExchangeDouble::LiveVideoEventsPath;
    const auto eventsCalls = [&] { return Double().CallsTo(route).size(); };
    // Read right after the login.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form().LastTVEventsRefresh() > 0; }, WaitMs));
    EXPECT_TRUE(HasTVEvent(28001001));
    EXPECT_EQ(eventsCalls(), 1u);
    EXPECT_TRUE(Form().TVEventsTimer->isActive());
    TManualClock clock(Clock().Now());
    TScopedClock scoped(clock);
    Form().TVEventsTimerTimer();
    clock.Advance(110 * 60 * 1000);
    Form().TVEventsTimerTimer();
    QTest::qWait(0);
    EXPECT_EQ(eventsCalls(), 1u);
    // Two hours on, read again; a failed read is tried at the next tick.
    clock.Advance(11 * 60 * 1000);
    Double().InjectFault(route, TDoubleFault::HttpStatus(503, "busy", "text/plain").Once());
    Form().TVEventsTimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return eventsCalls() == 2; }, WaitMs));
    // Ticks while the failed read still runs do nothing; the first after it
    // reads again, and after that success none reads for two hours.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Form().TVEventsTimerTimer();
            return eventsCalls() == 3;
        },
        WaitMs));
    for (int i = 0; i < 20; ++i) {
        Form().TVEventsTimerTimer();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(eventsCalls(), 3u);

    ASSERT_TRUE(Harness->LogOut());
    EXPECT_FALSE(Form().TVEventsTimer->isActive());
    EXPECT_FALSE(HasTVEvent(28001001));
}

} // namespace

// The race status answer comes on a worker after the window may have gone
// (the run ends, a test tears down): it must find nothing of the window.
TEST_F(MainTimersTest, ARaceStatusAnswerAfterTheWindowHasGoneIsDropped)
{
    // Asked by hand; the window's own ticks stay out of it (the timer goes
    // with the window).
    Form().RaceStatusTimer->blockSignals(true);
    auto race = std::make_shared<TAutoMarket>(1, 555000222);
    {
        auto info = race->MarketInfo().WriteLocked();
        info->SetEventTypeId(7);
        info->SetEventId(31000);
        info->SetMarketStartTimeGMT(46000.6);
        info->SetMarketStatus(QStringLiteral("OPEN"));
    }
    Form().MarketViewFrame()->SetMarket(race);
    Double().InjectFault(TExchangeDouble::ScoresPath, TDoubleFault::Delay(500).Once());
    Form().RefreshRaceStatus();
    ASSERT_TRUE(RaceStatusRefreshRunning());
    ASSERT_TRUE(Harness->LogOut());
    Harness.reset();
    // Joining the workers runs the answer they hand to this thread.
    EXPECT_TRUE(ShutdownWorkerThreads(WaitMs));
    ReopenWorkerThreads();
    EXPECT_FALSE(RaceStatusRefreshRunning());
}
