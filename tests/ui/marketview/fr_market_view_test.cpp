#include <automation/auto_market.h>
#include <model/exception.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/msg_notifier.h>
#include <ui/marketview/fr_html_viewer.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/market_grid.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {


// A host standing for the main window: it only says whether it is logged in.
class TTestHost : public IMarketViewHost {
public:
    void ShowStartPage() override { ++StartPageShown; }
    void HideStartPage() override { ++StartPageHidden; }
    void UpdateMarketMan(QWidget*) override {}
    // There is no session at all, so the frame has to cope with null here; the grid test relies on
    // it when it expects a total without a currency sign.
    TBetfair* HostSession() override { return nullptr; }
    bool HostLoggedIn() const override { return LoggedIn; }
    TLadderEvent* FindLadderEvent(qint32 marketId, qint32 exchangeId) override
    {
        return Ladder && Ladder->MarketId == marketId && Ladder->ExchangeId == exchangeId
            ? Ladder.get()
            : nullptr;
    }
    TLadderEvent* AddLadderEvent(std::unique_ptr<TLadderEvent> event) override
    {
        // Only one event is kept. Adding a second destroys the first, and a pointer handed out
        // earlier by either method is then no longer valid.
        Ladder = std::move(event);
        return Ladder.get();
    }
    // The frame keeps no stake memory of its own: the main window's tests
    // cover it.
    TStakeInfo* FindStakeInfo(qint32, qint32, double, qint32) override { return nullptr; }
    // The stake info passed in is destroyed when the call ends, so null is returned rather than a
    // pointer to it.
    TStakeInfo* AddStakeInfo(qint32, qint32, std::unique_ptr<TStakeInfo>) override { return nullptr; }
    void UpdateStakeInfo(qint32, qint32, TStakeButton, double, qint32) override {}
    std::unique_ptr<TLadderEvent> Ladder;
    // Set this before binding a market to test the logged-out behaviour; the frame asks for it
    // through HostLoggedIn.
    bool LoggedIn = true;
    int StartPageShown = 0;
    int StartPageHidden = 0;
};

// Builds an open market that is not yet initialised, with one text for both menu item and market
// name. The write lock on the info ends when the function returns, so the caller can lock the
// market again at once.
std::shared_ptr<TAutoMarket> MakeMarket(qint32 marketId, const QString& name, TDateTime start)
{
    auto market = std::make_shared<TAutoMarket>(1, marketId);
    auto info = market->MarketInfo().WriteLocked();
    info->SetMenuItemName(name);
    info->SetMarketName(name);
    info->SetEventName(QStringLiteral("Sheffield"));
    info->SetMarketStartTime(start);
    info->SetMenuItemStartTime(start);
    info->SetMarketStatus(QStringLiteral("OPEN"));
    return market;
}

// Adds a runner whose back price is its last matched price and whose lay price is 0.1 above it.
// The back amount of 10.75 has a fraction on purpose: the grid test expects it to be shown as 10.
void AddRunner(TAutoMarket& market, qint32 id, const QString& name, double ltp, double matched)
{
    auto selections = market.Selections().WriteLocked();
    auto runner = std::make_unique<TContender>();
    runner->SetContenderId(id);
    runner->SetContenderName(name);
    runner->SetLastPriceMatched(ltp);
    runner->SetTotalAmountMatched(matched);
    runner->SetBackAmount(ltp, 10.75);
    runner->SetLayAmount(ltp + 0.1, 5.2);
    selections->push_back(std::move(runner));
}

// Marks a market initialised as its manager does after the first refresh.
void Ready(TReadOnlyMarket& market) { market.SetInitialized(true); }

// The list lock ends on return while the pointer lives on. Use it only while no other thread works
// on the market and the runner has not been erased from the list.
TContender* Runner(TAutoMarket& market, qint32 id)
{
    auto selections = market.Selections().WriteLocked();
    return FindContender(*selections, id, 0);
}

// Owns one frame with empty settings for each test. A test that needs other settings changes
// ParentSettings and then builds a new frame in place of this one.
class MarketViewFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMarketViewHost(&Host);
        OpenEventLog();
        // The name is taken while the log is open, because LogCount and TearDown need it after the
        // log has been closed.
        LogFile = EventLogFile()->LogFn();
        ParentSettings = std::make_unique<TSettings>(QString(), QString());
        Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
        Frame->resize(1066, 668);
        // A child widget reports isVisible only when its parents are shown too, so without this
        // call the visibility checks in the tests would fail whatever the frame did.
        Frame->show();
        // Bet errors go to the strip inside the frame. A message box would be modal and hold up a
        // test that does not expect one.
        AppOptions().SetBetErrorDisplay(bdThisWindow);
    }
    // The frame goes first, while the host, log and settings it works with still exist. The log is
    // closed before its file is removed, since some platforms refuse to delete an open file.
    void TearDown() override
    {
        Frame.reset();
        SetMarketViewHost(nullptr);
        SetCurrentMarketManager(nullptr);
        ClearMWL();
        CloseEventLog();
        QFile::remove(LogFile);
        AppOptions().SetBetErrorDisplay(bdMsgBox);
    }

    // How often the log holds `text` (closes the log).
    int LogCount(const QString& text)
    {
        // Closing the log makes sure that everything written is in the file. It is not opened
        // again, so a test should call this last.
        CloseEventLog();
        QFile file(LogFile);
        // An unreadable file counts as zero entries, which makes a test that expects an entry fail
        // instead of passing by accident.
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(file.readAll()).count(text);
    }

    // Members are destroyed in reverse order, so Frame, declared last, goes before the settings
    // and the host it points to, even if TearDown has not released it.
    TTestHost Host;
    QString LogFile;
    std::unique_ptr<TSettings> ParentSettings;
    std::unique_ptr<TMarketViewFrame> Frame;
};

TEST_F(MarketViewFrameTest, WaitsForTheMarketThenFillsItOnceAndLogsTheChange)
{
    const TDateTime start = EncodeDateTime(2026, 12, 15, 18, 55, 0, 0);
    auto market = MakeMarket(197931750, QStringLiteral("OR 280m"), start);
    AddRunner(*market, 11, QStringLiteral("Alpha"), 3.0, 100);
    AddRunner(*market, 12, QStringLiteral("Bravo"), 4.0, 50);
    // The market is bound before it is ready, so the frame has to show its waiting page and leave
    // the runners for later.
    Frame->SetMarket(market);

    EXPECT_TRUE(Frame->plInitPage->isVisible());
    EXPECT_TRUE(Frame->lbWait->isVisible());
    EXPECT_EQ(Frame->lbWait->text(), QLatin1String(MVInitWaitText));
    // The title is the time of the start followed by the name: a start at 18:55 and "OR 280m" give
    // "18:55 OR 280m".
    EXPECT_EQ(Frame->lbMarketName->text(), QStringLiteral("18:55 OR 280m"));
    EXPECT_TRUE(Frame->MarketInitTimer.isActive());
    EXPECT_FALSE(Frame->btnRestart->isVisible());
    EXPECT_FALSE(Frame->lbEventName->isVisible());
    // The frame does not listen to the market while it waits; it notices the end of the
    // initialisation through MarketInitTimer and only then adds its listener.
    EXPECT_EQ(market->GetListenerCount(), 0);
    EXPECT_GT(Host.StartPageHidden, 0);

    Ready(*market);
    // Nothing tells the frame that the market is ready. The event loop has to run so that the
    // timer can fire, see the flag and swap the waiting page for the filled view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->plInitPage->isVisible(); }, WaitMs));
    EXPECT_FALSE(Frame->MarketInitTimer.isActive());
    EXPECT_TRUE(Frame->lbEventName->isVisible());
    EXPECT_TRUE(Frame->lbEventName->text().contains(QStringLiteral("OR 280m")));
    EXPECT_EQ(Frame->MarketView1->ItemCount(), 2);
    EXPECT_EQ(market->GetListenerCount(), 1);

    // The same market again: no refill, no second entry.
    Frame->SetMarket(market);
    // The count of exactly 1 covers both calls of SetMarket: one entry for the change, none for
    // the repeat.
    EXPECT_EQ(LogCount(QStringLiteral("Market changed to \"Sheffield - 18:55 OR 280m\".")), 1);
}

TEST_F(MarketViewFrameTest, AStartBefore2012LeavesTheTitleWithoutATime)
{
    // The start is a real date, 2011-06-01, but lies before 2012, so the title is the bare name
    // with no "00:00" before it.
    auto market = MakeMarket(5, QStringLiteral("To Be Placed"), EncodeDate(2011, 6, 1));
    Frame->SetMarket(market);
    EXPECT_EQ(Frame->lbMarketName->text(), QStringLiteral("To Be Placed"));
}

TEST_F(MarketViewFrameTest, AnInitialisationErrorShowsRestartWhichWaitsAgain)
{
    auto manager = std::make_shared<TCustomMarketManager>();
    // The restart button works on the current manager, so one has to be installed before the
    // click. TearDown sets it back to null.
    SetCurrentMarketManager(manager);
    auto market = MakeMarket(7, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    // The error is already there when the market is bound, so SetMarket shows it straight away and
    // never starts the timer.
    market->SetInitError(QStringLiteral("boom"));
    Frame->SetMarket(market);

    EXPECT_TRUE(Frame->lbError->isVisible());
    EXPECT_EQ(Frame->lbError->text(), QStringLiteral("Error:"));
    EXPECT_EQ(Frame->lbErrorMsg->text(), QStringLiteral("boom"));
    EXPECT_TRUE(Frame->btnRestart->isVisible());
    EXPECT_EQ(Frame->btnRestart->text(), QStringLiteral("Restart"));
    EXPECT_FALSE(Frame->imgError->pixmap().isNull());
    EXPECT_FALSE(Frame->lbWait->isVisible());
    EXPECT_FALSE(Frame->MarketInitTimer.isActive());

    // The click clears the error, puts the market in the manager's refresh list and makes it the
    // active one. The market is still not initialised, so the frame is back in its waiting state
    // with the timer running.
    QTest::mouseClick(Frame->btnRestart, Qt::LeftButton);
    EXPECT_TRUE(market->InitError().isEmpty());
    EXPECT_TRUE(manager->InRefreshList(market));
    EXPECT_EQ(manager->ActiveMarket(), market);
    EXPECT_TRUE(Frame->lbWait->isVisible());
    EXPECT_FALSE(Frame->btnRestart->isVisible());
    EXPECT_TRUE(Frame->MarketInitTimer.isActive());
}

TEST_F(MarketViewFrameTest, AnErrorWhileLoggedOutStopsTheTimerAndKeepsTheWaitingLook)
{
    Host.LoggedIn = false;
    auto market = MakeMarket(8, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Frame->SetMarket(market);
    ASSERT_TRUE(Frame->MarketInitTimer.isActive());
    // The error arrives after the wait has begun, so it is a timer tick that finds it. With the
    // host logged out that tick stops the timer but offers no restart.
    market->SetInitError(QStringLiteral("boom"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->MarketInitTimer.isActive(); }, WaitMs));
    EXPECT_TRUE(Frame->lbWait->isVisible());
    EXPECT_FALSE(Frame->btnRestart->isVisible());
}

TEST_F(MarketViewFrameTest, UnbindingDropsTheListenerAndCalculatorButKeepsTheHeader)
{
    auto market = MakeMarket(9, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Ready(*market);
    ParentSettings->FVirtualBetsMode = vbmOn;
    // The mode is set before the frame is built, which is why the frame from SetUp is replaced.
    // The new frame is constructed before the assignment destroys the old one, so for a moment
    // both exist.
    Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
    Frame->show();
    // The market is ready by now, so binding fills the frame at once with no wait; the checks
    // below need no event loop.
    Frame->SetMarket(market);
    EXPECT_EQ(market->VirtualBetsMode(), vbmOn);
    EXPECT_NE(Frame->GreenUpCalc(), nullptr);
    const QString title = Frame->lbEventName->text();

    Frame->SetMarket(nullptr);
    EXPECT_EQ(market->GetListenerCount(), 0);
    // The bound frame had put its own mode, vbmOn, on the market. Unbinding hands the market back
    // in vbmAuto, so the setting of a closed view does not stick to it.
    EXPECT_EQ(market->VirtualBetsMode(), vbmAuto);
    EXPECT_EQ(Frame->GreenUpCalc(), nullptr);
    EXPECT_FALSE(Frame->MarketInitTimer.isActive());
    EXPECT_EQ(Frame->lbEventName->text(), title);
    EXPECT_TRUE(Frame->lbEventName->isVisible());
}

// A view showing a market has its ladders computed whole, a second view of
// it as well, until the last one leaves it.
TEST_F(MarketViewFrameTest, AViewHoldsTheMarketsLaddersWhole)
{
    auto market = MakeMarket(9, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Ready(*market);
    EXPECT_EQ(market->WholeLadderHolds(), 0);
    // Neither this frame nor the second one is shown: the hold comes from binding a market, not
    // from being visible.
    Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
    Frame->SetMarket(market);
    EXPECT_EQ(market->WholeLadderHolds(), 1);
    auto second = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
    second->SetMarket(market);
    EXPECT_EQ(market->WholeLadderHolds(), 2);
    // The two views leave in different ways, one by unbinding and one by being destroyed. Each has
    // to give back exactly one hold, taking the count from 2 to 1 to 0.
    Frame->SetMarket(nullptr);
    EXPECT_EQ(market->WholeLadderHolds(), 1);
    second.reset();
    EXPECT_EQ(market->WholeLadderHolds(), 0);
}

// Notices of another market, or carrying an error, change nothing; a price
// refresh from a worker thread redraws the header.
TEST_F(MarketViewFrameTest, OnlyErrorFreeNoticesOfTheBoundMarketRedraw)
{
    auto market = MakeMarket(10, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    auto other = MakeMarket(11, QStringLiteral("To Be Placed"), EncodeDate(2026, 12, 15));
    Ready(*market);
    Frame->SetMarket(market);
    // The frame's notifier is hooked to the other market as well, so that its notices really
    // arrive and the frame has to turn them down itself. Without this the check for the foreign
    // market would prove nothing.
    other->AddListener(Frame->Notifier());
    // The delay is changed without a notice. The label therefore stays hidden until something
    // makes the frame redraw, which is how the test tells a handled notice from an ignored one.
    market->MarketInfo().WriteLocked()->SetInplayDelay(6);
    other->MarketInfo().WriteLocked()->SetInplayDelay(6);

    other->NotifyRefreshMarketPricesStandard();
    market->NotifyRefreshMarketPricesStandard(
        std::make_exception_ptr(Exception(QStringLiteral("refresh failed"))));
    Deliver();
    EXPECT_FALSE(Frame->lbInplayDelay->isVisible());

    // The worker has ended before the wait starts, so the notice must have been queued for the
    // main thread; widgets may only be touched there.
    std::thread worker([&] { market->NotifyRefreshMarketPricesHybrid(); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->lbInplayDelay->isVisible(); }, WaitMs));
    EXPECT_EQ(Frame->lbInplayDelay->text(), QStringLiteral("In-play delay: 6 sec."));
    // Undoes the extra hook while both sides still exist, as the market goes at the end of the
    // test and the frame only in TearDown.
    other->RemoveListener(Frame->Notifier());
}

TEST_F(MarketViewFrameTest, BetErrorsGoToTheStripOrAMessageBox)
{
    auto market = MakeMarket(12, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Ready(*market);
    Frame->SetMarket(market);

    market->AsyncMessageDlg(QStringLiteral("Bet refused"), mtError, {mbOK});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame->MsgNotifier1->isVisible(); }, WaitMs));
    ASSERT_EQ(Frame->MsgNotifier1->MsgCount(), 1);
    EXPECT_EQ(Frame->MsgNotifier1->Msgs(0).Text, QStringLiteral("Bet refused"));
    EXPECT_EQ(Frame->MsgNotifier1->Msgs(0).Kind, mkError);

    AppOptions().SetBetErrorDisplay(bdMsgBox);
    QString shown;
    QTimer closer;
    // The message box is modal and runs an event loop of its own, so it has to be closed from
    // inside that loop. The timer looks for an active box on each tick, notes its text and accepts
    // it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    closer.start(20);
    market->AsyncMessageDlg(QStringLiteral("Bet lapsed"), mtWarning, {mbOK});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, WaitMs));
    EXPECT_EQ(shown, QStringLiteral("Bet lapsed"));
    // Still the one message from before: the second went to the box only.
    EXPECT_EQ(Frame->MsgNotifier1->MsgCount(), 1);
}

TEST_F(MarketViewFrameTest, PendingOrdersPutAMarketOffTheWatchListOnIt)
{
    auto market = MakeMarket(13, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Ready(*market);
    Frame->SetMarket(market);
    // With no pending bet the notice must not put the market on the list, so Deliver gives it time
    // to arrive before the check.
    market->NotifyRefreshPendingBets();
    Deliver();
    EXPECT_FALSE(IsMarketInMWL(market));

    market->PendingBets().WriteLocked()->Add()->SetContenderId(11);
    market->NotifyRefreshPendingBets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return IsMarketInMWL(market); }, WaitMs));
    // A repeated notice with the same bet must not add the market twice. TearDown clears the list,
    // which keeps this count independent of other tests.
    market->NotifyRefreshPendingBets();
    Deliver();
    EXPECT_EQ(GetMWLMarketCount(), 1);
}

// ---- Header ----------------------------------------------------------------------------

TEST_F(MarketViewFrameTest, TheDelayLabelAndStatusFollowTheMarket)
{
    auto market = MakeMarket(14, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    Ready(*market);
    Frame->SetMarket(market);
    struct TCase {
        int Delay;
        QColor Background, Text;
    };
    // The cases sit on the edges of the colour ranges: 1 is green, 2 and 5 are the ends of yellow,
    // and 6 is red with white text, as black would be hard to read there.
    for (const TCase& c : {TCase {1, Qt::green, Qt::black}, TCase {2, Qt::yellow, Qt::black},
             TCase {5, Qt::yellow, Qt::black}, TCase {6, Qt::red, Qt::white}}) {
        market->MarketInfo().WriteLocked()->SetInplayDelay(c.Delay);
        Frame->UpdateMarketView(market);
        EXPECT_TRUE(Frame->lbInplayDelay->isVisible()) << c.Delay;
        EXPECT_EQ(Frame->lbInplayDelay->palette().color(QPalette::Window), c.Background) << c.Delay;
        EXPECT_EQ(Frame->lbInplayDelay->palette().color(QPalette::WindowText), c.Text) << c.Delay;
        EXPECT_TRUE(Frame->lbClassicInPlay->isVisible());
        EXPECT_EQ(Frame->lbClassicInPlay->text(), QStringLiteral("In-play"));
    }
    market->MarketInfo().WriteLocked()->SetInplayDelay(0);
    Frame->UpdateMarketView(market);
    EXPECT_FALSE(Frame->lbInplayDelay->isVisible());
    EXPECT_FALSE(Frame->lbClassicInPlay->isVisible());
    // The delay is 0 again, so only the flag is left to show the label, now with the other text.
    market->MarketInfo().WriteLocked()->SetTurningInplay(true);
    Frame->UpdateMarketView(market);
    EXPECT_TRUE(Frame->lbClassicInPlay->isVisible());
    EXPECT_EQ(Frame->lbClassicInPlay->text(), QStringLiteral("Going in-play"));

    // The status is compared without regard to case. The closed round comes first, so the
    // suspended round after it also proves that the unavailable state is taken back.
    for (const char* status : {"closed", "CLOSED", "Closed"}) {
        market->MarketInfo().WriteLocked()->SetMarketStatus(QLatin1String(status));
        Frame->UpdateMarketView(market);
        EXPECT_TRUE(Frame->MarketView1->UnAvailable()) << status;
        EXPECT_FALSE(Frame->MarketView1->Suspended()) << status;
    }
    for (const char* status : {"Suspended", "suspended", "SUSPENDED"}) {
        market->MarketInfo().WriteLocked()->SetMarketStatus(QLatin1String(status));
        Frame->UpdateMarketView(market);
        EXPECT_TRUE(Frame->MarketView1->Suspended()) << status;
        EXPECT_FALSE(Frame->MarketView1->UnAvailable()) << status;
    }
}

TEST(MarketViewTimeToStart, EveryPartIsTruncated)
{
    // Times are counted in days, so one second is 1/86400.
    const double second = 1.0 / 86400;
    struct TCase {
        double Days;
        const char* Text;
    };
    // Parts of a second are dropped, never rounded up: 59.9 s stays 00:00:59, 3661.99 s gives
    // 01:01:01 and 0.999999 days, about 86399.9 s, gives 23:59:59. A negative span of 90 s comes
    // out as 00:01:30, so the sign is left to the caller.
    for (const TCase& c : {TCase {0, "00:00:00"}, TCase {59.9 * second, "00:00:59"},
             TCase {(3600 + 61.99) * second, "01:01:01"}, TCase {1 + 5 * second, "1 day, 00:00:05"},
             TCase {2.5, "2 days, 12:00:00"}, TCase {-(90 * second), "00:01:30"},
             TCase {0.999999, "23:59:59"}})
        EXPECT_EQ(TMarketViewFrame::FormatTimeToStart(c.Days), QLatin1String(c.Text)) << c.Days;
}

TEST_F(MarketViewFrameTest, TheTimeToTheOffIsSignedAndColouredByPlay)
{
    // The clock stands still during the test. The frame can then refresh its label as often as it
    // likes and the text stays exactly the one waited for.
    TManualClock clock;
    TScopedClock scoped(clock);
    const TDateTime now = EncodeDateTime(2026, 12, 15, 18, 0, 0, 0);
    clock.SetNow(now);
    // A start time of 0 means that none is known, and the label says so instead of counting from
    // day zero.
    auto market = MakeMarket(15, QStringLiteral("OR 280m"), 0);
    Ready(*market);
    Frame->SetMarket(market);
    EXPECT_EQ(Frame->lbTimeToStart->text(), QStringLiteral("unknown"));
    EXPECT_EQ(Frame->lbTimeLabel->text(), QStringLiteral("Time until Start:"));

    // One day and 3600 s ahead of the fixed clock. No update is called here: the frame reads the
    // new start by itself while the event loop runs.
    market->MarketInfo().WriteLocked()->SetMarketStartTime(now + 1 + 3600.0 / 86400);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Frame->lbTimeToStart->text() == QStringLiteral("1 day, 01:00:00"); }, WaitMs));

    // The start is 61 s past and the market is not in play, so the text carries a minus sign and
    // the loss colour.
    market->MarketInfo().WriteLocked()->SetMarketStartTime(now - 61.0 / 86400);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Frame->lbTimeToStart->text() == QStringLiteral("-00:01:01"); }, WaitMs));
    EXPECT_EQ(Frame->lbTimeLabel->text(), QStringLiteral("Time from Start:"));
    EXPECT_EQ(Frame->lbTimeToStart->palette().color(QPalette::WindowText), ToQColor(LossColor));

    // A delay above 0 makes the market count as in play. The same 61 s then appear without the
    // sign and in the profit colour.
    market->MarketInfo().WriteLocked()->SetInplayDelay(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Frame->lbTimeToStart->text() == QStringLiteral("00:01:01"); }, WaitMs));
    EXPECT_EQ(Frame->lbTimeToStart->palette().color(QPalette::WindowText), ToQColor(ProfitColor));
}

// ---- Grid ---------------------------------------------------------------------------------

TEST_F(MarketViewFrameTest, TheRecordedRaceFillsTheGridInSortOrder)
{
    // The race comes from recorded data; where that cannot be loaded the test is skipped, not
    // failed.
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    // The grid sorts by the stored field: the exchange's default order here.
    Frame->Settings()->FGridSortFieldNew2 = sfDefault;
    Ready(*race.Market());
    Frame->SetMarket(race.Market());
    ASSERT_EQ(Frame->MarketView1->ItemCount(), TRecordedRace::RecordedRunnerCount);
    // Compares each row with the one above it. Equal priorities are allowed, since the order
    // between them is not fixed here.
    for (int row = 1; row < Frame->MarketView1->ItemCount(); ++row)
        EXPECT_LE(Frame->MarketView1->GetItem(row - 1)->SortPriority(),
                  Frame->MarketView1->GetItem(row)->SortPriority());
    EXPECT_TRUE(Frame->lbClassicTotalMatched->text().startsWith(QStringLiteral("Total Matched: ")));
    // Without a session there is no currency sign.
    EXPECT_FALSE(Frame->lbClassicTotalMatched->text().contains(QChar(0xA3)));
}

TEST_F(MarketViewFrameTest, RunnersComeAndGoAndPricesAreCutToWholeUnits)
{
    auto market = MakeMarket(16, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    for (int i = 0; i < 6; ++i)
        AddRunner(*market, 100 + i, QStringLiteral("Runner %1").arg(i), 2.0 + i, 1000.4);
    Ready(*market);
    Frame->SetMarket(market);
    ASSERT_EQ(Frame->MarketView1->ItemCount(), 6);
    // Six runners with 1000.4 each make 6002.4, shown as 6,002. The sum is cut, not the parts:
    // cutting each runner first would give 6,000.
    EXPECT_EQ(Frame->lbClassicTotalMatched->text(), QStringLiteral("Total Matched: 6,002"));
    EXPECT_DOUBLE_EQ(Frame->MarketView1->FindContender(100, 0)->BackPrices().front().Amount, 10);

    {
        // The block ends the write lock before AddRunner takes it again.
        auto selections = market->Selections().WriteLocked();
        // Index 2 is the runner with id 102. One runner leaves and one joins, so the count stays
        // at 6 and only the lookups by id below show that the rows have changed.
        selections->erase(selections->begin() + 2);
    }
    AddRunner(*market, 200, QStringLiteral("Newcomer"), 9.0, 0);
    Frame->UpdateGridView(market);
    EXPECT_EQ(Frame->MarketView1->ItemCount(), 6);
    EXPECT_EQ(Frame->MarketView1->FindContender(102, 0), nullptr);
    ASSERT_NE(Frame->MarketView1->FindContender(200, 0), nullptr);
}

TEST_F(MarketViewFrameTest, TheLastPriceFlashesOnlyWhenMoneyWasMatched)
{
    ParentSettings->FGridHighlightLTP = true;
    Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
    Frame->show();
    auto market = MakeMarket(17, QStringLiteral("OR 280m"), EncodeDate(2026, 12, 15));
    AddRunner(*market, 1, QStringLiteral("Rising"), 3.0, 100);
    AddRunner(*market, 2, QStringLiteral("Same"), 4.0, 100);
    AddRunner(*market, 3, QStringLiteral("Idle"), 5.0, 100);
    AddRunner(*market, 4, QStringLiteral("First"), 0, 0);
    Ready(*market);
    Frame->SetMarket(market);
    // The first fill has nothing to compare with, so no price flashes.
    EXPECT_EQ(Frame->MarketView1->HighlightCount(), 0);

    // Four cases for one update. Rising gets a new price and 50 more matched, and Same gets 20
    // more at an unchanged price: both flash. Idle has a new price without new money, and First
    // had no price before: neither flashes, which leaves 2.
    Runner(*market, 1)->SetLastPriceMatched(3.5);
    Runner(*market, 1)->SetTotalAmountMatched(150);
    Runner(*market, 2)->SetTotalAmountMatched(120);
    Runner(*market, 3)->SetLastPriceMatched(6.0); // no money matched: no flash
    Runner(*market, 4)->SetLastPriceMatched(2.0); // first trade: no previous price
    Runner(*market, 4)->SetTotalAmountMatched(10);
    Frame->UpdateGridView(market);
    EXPECT_EQ(Frame->MarketView1->HighlightCount(), 2);
}

TEST_F(MarketViewFrameTest, ATennisMarketInPlayIsTrackedOnce)
{
    auto market = MakeMarket(18, QStringLiteral("Match Odds"), EncodeDate(2026, 12, 15));
    {
        // Type, event and delay are all in place before the market is bound, so SetMarket alone
        // has to pick up event 4242; unbinding sets it back to 0.
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventTypeId(2);
        info->SetEventId(4242);
        info->SetInplayDelay(3);
    }
    Ready(*market);
    Frame->SetMarket(market);
    EXPECT_EQ(Frame->TennisCurrEventId(), 4242);
    Frame->SetMarket(nullptr);
    EXPECT_EQ(Frame->TennisCurrEventId(), 0);
}

} // namespace

namespace {

TEST_F(MarketViewFrameTest, TheRulesPageShowsTheMarketAndLoadsOnlyWhatChanged)
{
    auto market = MakeMarket(197931751, QStringLiteral("2m Hcap"), EncodeDateTime(2026, 12, 15, 18, 55, 0, 0));
    {
        auto info = market->MarketInfo().WriteLocked();
        // The text holds both curly quotes. The page is expected to keep the opening one and to
        // show the closing one as a straight quote.
        info->SetMarketDescription(QStringLiteral("Rules of the race: \u201Cplace\u201D terms"));
        info->SetMarketStartTimeGMT(EncodeDateTime(2026, 12, 15, 12, 0, 0, 0));
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(2);
        TNonRunners removed;
        auto runner = std::make_unique<TNonRunner>();
        // The angle brackets have to be escaped when the page is built; otherwise the viewer would
        // read "<Away>" as a tag and it would be missing from the plain text.
        runner->SetRunnerName(QStringLiteral("Gone <Away>"));
        runner->SetReductionFactor(7.5);
        runner->SetRemovalDateTime(Clock().Now());
        removed.push_back(std::move(runner));
        info->SetRemovedRunners(removed);
    }
    AddRunner(*market, 11, QStringLiteral("Alpha"), 3.0, 100);
    Frame->SetMarket(market);
    Ready(*market);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->plInitPage->isVisible(); }, WaitMs));
    int loads = 0;
    // Connected only after the waiting page has gone, so the load made by the first fill is not
    // counted and any later one is.
    QObject::connect(Frame->HtmlViewerFrame1->Viewer(), &QTextEdit::textChanged, [&] { ++loads; });
    Frame->UpdateMarketView(market);
    EXPECT_EQ(Frame->lbMarketType2->text(), QStringLiteral("2 to be placed"));
    const QString text = Frame->HtmlViewerFrame1->Viewer()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Rules of the race: \u201Cplace\" terms"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("UK Wallet")));
    EXPECT_TRUE(text.contains(QStringLiteral("Gone <Away>")));
    EXPECT_TRUE(text.contains(QStringLiteral("7.5%")));
    EXPECT_TRUE(Frame->lbEventStartTime2->text().startsWith(QStringLiteral("2026-12-15 ")));
    EXPECT_EQ(loads, 0); // the first refresh already loaded this page

    // Unchanged data leaves the page alone; a new text loads it once; no
    // winners leaves the label as it was.
    Frame->UpdateMarketView(market);
    EXPECT_EQ(loads, 0);
    {
        // The lock has to end with this block, before the frame reads the market in the updates
        // that follow.
        auto info = market->MarketInfo().WriteLocked();
        info->SetMarketDescription(QStringLiteral("New rules"));
        info->SetNumberOfWinners(0);
    }
    // Updated twice on purpose: the first call loads the new text, the second finds it unchanged,
    // so the counter ends at 1.
    Frame->UpdateMarketView(market);
    Frame->UpdateMarketView(market);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(Frame->lbMarketType2->text(), QStringLiteral("2 to be placed"));
    EXPECT_TRUE(Frame->HtmlViewerFrame1->Viewer()->toPlainText().startsWith(QStringLiteral("New rules")));
}

} // namespace
