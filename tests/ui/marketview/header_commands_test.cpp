// The market view's header commands and the race-progress bar, driven by
// clicks on the header's buttons.

#include <automation/auto_market.h>
#include <automation/rule_values.h>
#include <market/market_watch_list.h>
#include <market/race_distance.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/gradient_progress_utils.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/marketview/race_timer.h>

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {


// The main window as the header sees it: My Markets in memory.
class THeaderHost : public TLadderHost {
public:
    // The session and polling answers come from plain fields, which a test flips to put the header
    // into a given state.
    bool HostLoggedIn() const override { return LoggedIn; }
    bool HostPollsPrices() const override { return Polling; }
    bool IsInMyMarkets(qint32 marketId, qint32 exchangeId) const override
    {
        // Both ids must match: the same market number on another exchange is a different entry.
        for (const TMyMarketRequest& entry : MyMarkets)
            if (entry.MarketId == marketId && entry.ExchangeId == exchangeId)
                return true;
        return false;
    }
    void AddMyMarket(const TMyMarketRequest& entry) override { MyMarkets.push_back(entry); }
    void RemoveMyMarket(qint32 marketId, qint32 exchangeId) override
    {
        // Removes whatever matches both ids and does nothing when there is no match.
        std::erase_if(MyMarkets, [&](const TMyMarketRequest& entry) {
            return entry.MarketId == marketId && entry.ExchangeId == exchangeId;
        });
    }
    // Nothing is written anywhere; the count lets a test prove that a change was followed by a
    // save.
    void SaveMyMarkets() override { ++Saves; }
    void ShowWatchListWindow() override { ++WatchListShown; }

    bool LoggedIn = true;
    bool Polling = true;
    std::vector<TMyMarketRequest> MyMarkets;
    int Saves = 0;
    int WatchListShown = 0;
};

// Each test drives a shown frame whose host is the in-memory THeaderHost. A click or command goes
// through the frame to the host or to the program-wide watch list, and the test checks the result
// there and in the button's tooltip, text or image. Bind supplies an open market with one runner.
class HeaderCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is registered before the frame is built, so it is in place for anything the
        // frame asks while it is constructed or shown.
        SetMarketViewHost(&Host);
        Parent = std::make_unique<TSettings>(QString(), QString());
        Frame = std::make_unique<TMarketViewFrame>(nullptr, Parent.get());
        Frame->resize(1200, 700);
        Frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame.get()));
    }
    void TearDown() override
    {
        // The frame goes first, while its host is still registered. The watch list is shared by
        // the whole program, so it is emptied to keep a market added here out of the next test.
        Frame.reset();
        ClearMWL();
        SetMarketViewHost(nullptr);
        // The options are also program-wide. The values read when the fixture was constructed are
        // put back, whichever test changed them.
        AppOptions().SetShowRaceTimer(FShowRaceTimer);
        AppOptions().SetRaceTimerDisplay(FRaceTimerDisplay);
    }
    std::shared_ptr<TAutoMarket> Bind(qint32 eventTypeId = 1)
    {
        auto market = std::make_shared<TAutoMarket>(1, 1234);
        {
            // The inner block releases the write lock before the frame is given the market and
            // starts reading it.
            auto info = market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("1m Hcap"));
            info->SetMenuItemName(QStringLiteral("1m Hcap"));
            info->SetEventName(QStringLiteral("Ascot"));
            info->SetEventTypeId(eventTypeId);
            info->SetEventId(555);
            // Dates count in days, so adding 0.5 makes the start time noon on 1 June 2026.
            info->SetMarketStartTime(EncodeDate(2026, 6, 1) + 0.5);
            info->SetMarketStatus(QStringLiteral("OPEN"));
        }
        {
            auto selections = market->Selections().WriteLocked();
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(1);
            runner->SetContenderName(QStringLiteral("One"));
            selections->push_back(std::move(runner));
        }
        // Set last, once the market's details and its runner are in place, and before the frame
        // sees it.
        static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
        Frame->SetMarket(market);
        Deliver();
        // Returned so that a test can change the market after binding or look it up in the watch
        // list.
        return market;
    }

    THeaderHost Host;
    std::unique_ptr<TSettings> Parent;
    std::unique_ptr<TMarketViewFrame> Frame;
    // Member initialisers run before SetUp and the test body, so these two hold the options as
    // they were before the test touched them.
    bool FShowRaceTimer = AppOptions().ShowRaceTimer();
    TRaceTimerKind FRaceTimerDisplay = AppOptions().RaceTimerDisplay();
};

TEST_F(HeaderCommandsTest, RefreshNeedsPollingAndALoggedInSession)
{
    Bind();
    // Changing a field of the host notifies nobody, so the commands are brought up to date by hand
    // after each change.
    Frame->UpdateHeaderCommands();
    EXPECT_TRUE(Frame->btnRefreshEvent->isEnabled());
    Host.Polling = false;
    Frame->UpdateHeaderCommands();
    EXPECT_FALSE(Frame->btnRefreshEvent->isEnabled());
    // Polling is switched back on so that the missing login alone has to disable the button.
    Host.Polling = true;
    Host.LoggedIn = false;
    Frame->UpdateHeaderCommands();
    EXPECT_FALSE(Frame->btnRefreshEvent->isEnabled());
    EXPECT_EQ(Frame->cmdRefreshEvent->toolTip(), QStringLiteral("Refresh Market Odds"));
}

TEST_F(HeaderCommandsTest, AddingToMyMarketsTurnsTheButtonToRemoveAndSavesAtOnce)
{
    Bind();
    ASSERT_TRUE(Frame->btnAddToRemoveFromMyMarkets->isVisible());
    EXPECT_EQ(Frame->cmdAddToRemoveFromMyMarkets->toolTip(), QStringLiteral("Add to My Markets"));
    QTest::mouseClick(Frame->btnAddToRemoveFromMyMarkets, Qt::LeftButton);
    // Asserted, because the lines below index the first entry.
    ASSERT_EQ(Host.MyMarkets.size(), 1u);
    // Bind creates the market as (1, 1234), exchange first and market second, and the entry must
    // keep the two apart.
    EXPECT_EQ(Host.MyMarkets[0].MarketId, 1234);
    EXPECT_EQ(Host.MyMarkets[0].ExchangeId, 1);
    EXPECT_EQ(Host.MyMarkets[0].MarketName, QStringLiteral("1m Hcap"));
    EXPECT_EQ(Host.Saves, 1);
    EXPECT_EQ(Frame->cmdAddToRemoveFromMyMarkets->toolTip(), QStringLiteral("Remove from My Markets"));
    // The image follows membership: 15 while the market is in My Markets, 14 once it is out.
    EXPECT_EQ(Frame->cmdAddToRemoveFromMyMarkets->property("imageIndex").toInt(), 15);
    // The same button now removes. This is a change too, so the save count goes from 1 to 2.
    QTest::mouseClick(Frame->btnAddToRemoveFromMyMarkets, Qt::LeftButton);
    EXPECT_TRUE(Host.MyMarkets.empty());
    EXPECT_EQ(Host.Saves, 2);
    EXPECT_EQ(Frame->cmdAddToRemoveFromMyMarkets->property("imageIndex").toInt(), 14);
}

TEST_F(HeaderCommandsTest, TheWatchListButtonTogglesTheMarketAndItsLook)
{
    auto market = Bind();
    QTest::mouseClick(Frame->btnAddToRemoveFromWL, Qt::LeftButton);
    // The list is asked directly, so the test does not rely on the button's look alone.
    EXPECT_TRUE(IsMarketInMWL(market));
    EXPECT_EQ(Frame->cmdBtnAddToRemoveFromWL->toolTip(), QStringLiteral("Remove Market from the Watch List."));
    EXPECT_EQ(Frame->cmdBtnAddToRemoveFromWL->property("imageIndex").toInt(), 10);
    // The menu command is separate from the button's command and has to change its wording with
    // it.
    EXPECT_EQ(Frame->cmdAddToRemoveFromWatchList->text(), QStringLiteral("Remove from the Watch List"));
    QTest::mouseClick(Frame->btnAddToRemoveFromWL, Qt::LeftButton);
    EXPECT_FALSE(IsMarketInMWL(market));
    EXPECT_EQ(Frame->cmdBtnAddToRemoveFromWL->property("imageIndex").toInt(), 9);
    // The hot-key commands add or remove only when that changes something.
    Frame->cmdAddMarketToMWL->trigger();
    // Triggered a second time on purpose: a command that toggled would take the market out again
    // here.
    Frame->cmdAddMarketToMWL->trigger();
    EXPECT_TRUE(IsMarketInMWL(market));
    Frame->cmdRemoveMarketFromMWL->trigger();
    EXPECT_FALSE(IsMarketInMWL(market));
    QTest::mouseClick(Frame->btnWL, Qt::LeftButton);
    EXPECT_EQ(Host.WatchListShown, 1);
}

TEST_F(HeaderCommandsTest, WithoutAMarketTheMarketCommandsAreDisabled)
{
    // No market is bound yet, so this is the state of a freshly built frame.
    EXPECT_FALSE(Frame->cmdOverviewChart->isEnabled());
    EXPECT_FALSE(Frame->cmdTV->isEnabled());
    EXPECT_FALSE(Frame->cmdBtnAddToRemoveFromWL->isEnabled());
    Bind();
    EXPECT_TRUE(Frame->cmdOverviewChart->isEnabled());
    EXPECT_TRUE(Frame->cmdBtnAddToRemoveFromWL->isEnabled());
    // No live video for this event.
    EXPECT_FALSE(Frame->btnTV->isVisible());
}

TEST_F(HeaderCommandsTest, TheRightPaneHidesAndComesBack)
{
    Bind();
    ASSERT_TRUE(Frame->btnHideRightPanel->isVisible());
    EXPECT_FALSE(Frame->btnShowRightPanel->isVisible());
    // The hide and show buttons take turns: exactly one of them is visible before and after each
    // click.
    QTest::mouseClick(Frame->btnHideRightPanel, Qt::LeftButton);
    EXPECT_FALSE(Frame->plRightPane->isVisible());
    EXPECT_TRUE(Frame->btnShowRightPanel->isVisible());
    QTest::mouseClick(Frame->btnShowRightPanel, Qt::LeftButton);
    EXPECT_TRUE(Frame->plRightPane->isVisible());
    EXPECT_TRUE(Frame->btnHideRightPanel->isVisible());
    EXPECT_FALSE(Frame->btnShowRightPanel->isVisible());
}

TEST_F(HeaderCommandsTest, AnInPlayRaceShowsItsProgressUntilTheFinish)
{
    // The clock stands at noon on 1 June 2026, the same moment as the start time set in Bind, and
    // moves only when the test advances it.
    TManualClock clock(EncodeDate(2026, 6, 1) + 0.5);
    TScopedClock scoped(clock);
    AppOptions().SetShowRaceTimer(true);
    AppOptions().SetRaceTimerDisplay(rtdElapsedPrc);
    auto market = Bind(7);
    // The expected time is in seconds, as the conversions below show: divided by 86400 it becomes
    // days for the start time, and multiplied by 1000 it becomes milliseconds for the clock.
    const int expected = GetExpectedRaceTime(RaceDistanceToMeters(QStringLiteral("1m")));
    ASSERT_GT(expected, 0);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetTurningInplay(true);
        info->SetInplayDelay(1);
        // The start is put half the expected time in the past. If 100 seconds were expected, the
        // race would have begun 50 seconds ago, hence the 50% below.
        info->SetActualStartTime(clock.Now() - expected / 2.0 / 86400.0);
    }
    // An empty distance shows no bar.
    Frame->UpdateMarketView(market);
    EXPECT_FALSE(Frame->GradientProgress1->isVisible());
    // The lock is a temporary that ends with this statement, so it is free again before the update
    // reads the market.
    market->MarketInfo().WriteLocked()->SetRaceDistStr(QStringLiteral("1m"));
    Frame->UpdateMarketView(market);
    ASSERT_TRUE(Frame->GradientProgress1->isVisible());
    EXPECT_EQ(Frame->GradientProgress1->Caption(), QStringLiteral("50%"));
    EXPECT_TRUE(Frame->RaceTimer.isActive());
    // Half the time had already gone, so a full expected time more brings the race to one and a
    // half times its length, well past the finish.
    clock.Advance(qint64(expected) * 1000);
    // The manual clock only supplies the time of day. The timer itself runs in the event loop, so
    // the test waits for the tick that notices the finish and stops it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Frame->RaceTimer.isActive(); }, WaitMs));
    EXPECT_EQ(Frame->GradientProgress1->Caption(), QLatin1String(RaceFinishedCaption));
    EXPECT_EQ(Frame->GradientProgress1->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // Switched off in the options: gone.
    AppOptions().SetShowRaceTimer(false);
    // The option takes effect at the next update of the view, so one is requested here.
    Frame->UpdateMarketView(market);
    EXPECT_FALSE(Frame->GradientProgress1->isVisible());
}

} // namespace
