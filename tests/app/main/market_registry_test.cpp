/*
 * Checks how the main window chooses, registers, shows and drops markets, with the exchange played
 * by a local double. Selecting a market runs from the main form to its registry, then to the
 * current market manager's refresh list and active market, and to the embedded view. A counting
 * manager stands in for the real one, so the tests can see how many change notices one selection
 * causes and can make a step fail midway. Further tests cover separate windows, the stake and
 * ladder memory and the timer that activates windows. The last test drops the counting manager and
 * runs a recorded market from login to filled grid.
 */
#include <app/main/fm_main.h>
#include <automation/auto_market.h>
#include <automation/main_window_services.h>
#include <automation/market_manager.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <model/app_options.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <ui/trading/market_grid.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The recorded Sheffield markets.
constexpr qint32 RegistryWinMarketId = 197931750;
constexpr qint32 RegistryPlaceMarketId = 197931751;

// A market manager that counts its change hook and can be made to fail.
class TCountingManager : public TCustomMarketManager {
public:
    void SetActiveMarket(const std::shared_ptr<TReadOnlyMarket>& value) override
    {
        // Thrown before the base class is called, so the manager's active market stays as it was
        // and the caller is interrupted in the middle of its selection.
        if (FailActivation)
            throw Exception(QStringLiteral("activation failed"));
        TCustomMarketManager::SetActiveMarket(value);
    }
    // Tests compare this with a value read just before the step, never with a fixed total, because
    // earlier selections count too.
    int Changes = 0;
    bool FailActivation = false;

protected:
    // The base hook is not called: a change is counted and has no other effect here.
    void Changed() override { ++Changes; }
};

// A separate market window as the registry sees it: a top-level window with
// its own market view frame.
std::unique_ptr<QWidget> MakeSeparateWindow(const std::shared_ptr<TAutoMarket>& market)
{
    auto window = std::make_unique<QWidget>();
    // The property marks a plain QWidget as a market window, so no real market form is needed.
    window->setProperty(SeparateMarketWindowProperty, true);
    // The layout and the frame are children of the window, so freeing the returned pointer frees
    // them as well.
    auto* layout = new QVBoxLayout(window.get());
    auto* frame = new TMarketViewFrame(window.get(), &AppSettings());
    layout->addWidget(frame);
    frame->SetMarket(market);
    window->resize(600, 400);
    return window;
}

// Builds the main window first and then makes the counting manager current, so selections in a
// test reach that manager. The test keeps its own reference to the manager and owns the separate
// windows.
class MarketRegistryTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        Harness = std::make_unique<TMainWindowHarness>();
        Manager = std::make_shared<TCountingManager>();
        SetCurrentMarketManager(Manager);
    }
    void TearDown() override
    {
        // The separate windows go before the main window, and both go while the counting manager
        // is still current. The watch list is emptied last, so a market watched in one test is not
        // carried into the next.
        Windows.clear();
        Harness.reset();
        SetCurrentMarketManager(nullptr);
        ClearMWL();
        TSessionDoubleTest::TearDown();
    }
    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }

    // Returns what the registry holds after the selection, so a null result means the market was
    // not registered. The default start is a local time, 19:04 on 15 December 2026.
    std::shared_ptr<TAutoMarket> Select(qint32 marketId, const QString& name,
                                        TDateTime start = EncodeDateTime(2026, 12, 15, 19, 4, 0, 0))
    {
        Form().SelectMarket(1, marketId, start, name);
        return Form().FindMarket(1, marketId);
    }

    std::unique_ptr<TMainWindowHarness> Harness;
    std::shared_ptr<TCountingManager> Manager;
    // The main window gets raw pointers to these, so a test takes each one off the main window's
    // list before TearDown frees it.
    std::vector<std::unique_ptr<QWidget>> Windows;
};

TEST_F(MarketRegistryTest, OneObjectPerMarketWithItsStartInUtc)
{
    EXPECT_EQ(MainWindowServices(), &Form());
    EXPECT_EQ(MainWindowServices()->FindMarket(1, RegistryWinMarketId), nullptr);
    const TDateTime start = EncodeDateTime(2026, 12, 15, 19, 4, 0, 0);
    const auto first = Select(RegistryWinMarketId, QStringLiteral("OR 280m"), start);
    ASSERT_NE(first, nullptr);
    // The same exchange and market number must give back the same object, not an equal copy, and
    // the registry must still count one market.
    const auto again = Select(RegistryWinMarketId, QStringLiteral("OR 280m"), start);
    EXPECT_EQ(first, again);
    EXPECT_EQ(Form().Markets().size(), 1u);
    EXPECT_EQ(MainWindowServices()->FindMarket(1, RegistryWinMarketId), first);
    {
        // The inner block gives the read lock back before the checks on the window and the manager
        // below.
        auto info = first->MarketInfo().ReadLocked();
        // The start is handed over in local time and kept in UTC, while the window title below
        // still shows the local 19:04.
        EXPECT_DOUBLE_EQ(info->MarketStartTimeGMT(), LocalTimeToUTC(start));
        EXPECT_EQ(info->MenuItemName(), QStringLiteral("OR 280m"));
    }
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("19:04 OR 280m - Skelvor"));
    EXPECT_EQ(Frame().Market(), first);
    EXPECT_EQ(Manager->ActiveMarket(), first);
    EXPECT_TRUE(Manager->InRefreshList(first));
    // The frame waits for the market's first refresh.
    EXPECT_TRUE(Frame().plInitPage->isVisible());
    EXPECT_FALSE(Form().plStartPage->isVisible());
}

TEST_F(MarketRegistryTest, AStartOfZeroGivesTheNameAlone)
{
    // Zero means no start time: the title has no "hh:mm" in front, where a start of 19:04 would
    // put "19:04 ".
    Select(RegistryPlaceMarketId, QStringLiteral("To Be Placed"), 0);
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("To Be Placed - Skelvor"));
}

TEST_F(MarketRegistryTest, SwitchingAwayDropsAnUnwatchedMarketButKeepsAWatchedOne)
{
    const auto a = Select(RegistryWinMarketId, QStringLiteral("OR 280m"));
    ASSERT_TRUE(GetMarketRefreshInfo(a.get()).has_value());
    int changes = Manager->Changes;
    const auto b = Select(RegistryPlaceMarketId, QStringLiteral("To Be Placed"));
    // Dropping the first market, adding the second and making it active are several changes, but
    // they are bracketed and reach the hook as one.
    EXPECT_EQ(Manager->Changes, changes + 1);
    EXPECT_FALSE(Manager->InRefreshList(a));
    EXPECT_FALSE(GetMarketRefreshInfo(a.get()).has_value());
    EXPECT_TRUE(Manager->InRefreshList(b));
    EXPECT_EQ(Frame().Market(), b);

    // Being on the watch list is the one difference from the first switch: this time the market
    // left behind stays in the refresh list.
    AddMarketToMWL(b, eiUser);
    changes = Manager->Changes;
    Select(RegistryWinMarketId, QStringLiteral("OR 280m"));
    EXPECT_EQ(Manager->Changes, changes + 1);
    EXPECT_TRUE(Manager->InRefreshList(b));
    // The object selected at first is active again, although it had left the refresh list in
    // between.
    EXPECT_EQ(Manager->ActiveMarket(), a);
}

TEST_F(MarketRegistryTest, TheShownMarketAgainChangesNothing)
{
    const auto a = Select(RegistryWinMarketId, QStringLiteral("OR 280m"));
    // A caption set by hand shows whether the second selection rebuilds it: the marker would be
    // overwritten by the market's name.
    Form().SetFormCaption(QStringLiteral("marker"));
    const int changes = Manager->Changes;
    Select(RegistryWinMarketId, QStringLiteral("OR 280m"));
    EXPECT_EQ(Manager->Changes, changes + 1); // the bracket alone
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("marker - Skelvor"));
    EXPECT_EQ(Frame().Market(), a);
}

TEST_F(MarketRegistryTest, AMarketInASeparateWindowRaisesItAndLeavesTheEmbeddedView)
{
    const auto a = Select(RegistryWinMarketId, QStringLiteral("OR 280m"));
    // Registers the market without selecting it, so the embedded view keeps showing the first one.
    const auto b = Form().GetAutoMarket(1, RegistryPlaceMarketId, 0, QStringLiteral("To Be Placed"));
    Windows.push_back(MakeSeparateWindow(b));
    Form().AddMarketViewForm(Windows.back().get());
    // Minimised first, so that being brought forward by the selection can be seen as a change of
    // state.
    Windows.back()->showMinimized();

    Form().SelectMarket(1, RegistryPlaceMarketId, 0, QStringLiteral("To Be Placed"));
    EXPECT_EQ(Frame().Market(), a);
    EXPECT_EQ(Manager->ActiveMarket(), a);
    EXPECT_FALSE(Windows.back()->isMinimized());
    EXPECT_TRUE(Manager->InRefreshList(b));

    // The walk over the frames: the embedded one first.
    std::vector<std::shared_ptr<TReadOnlyMarket>> seen;
    MainWindowServices()->EnumMarketViewFrames(
        [&](const std::shared_ptr<TReadOnlyMarket>& market) { seen.push_back(market); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], a);
    EXPECT_EQ(seen[1], b);
    Form().RemoveMarketViewForm(Windows.back().get());
}

TEST_F(MarketRegistryTest, AFailingStepStillClosesTheBracket)
{
    Manager->FailActivation = true;
    // The exception must come out of the selection to the caller, not be swallowed on the way.
    EXPECT_THROW(Select(RegistryWinMarketId, QStringLiteral("OR 280m")), Exception);
    Manager->FailActivation = false;
    // Outside a bracket every change runs the hook at once.
    const int changes = Manager->Changes;
    // Were the bracket still open after the exception, this change would be held back and the
    // count would not move.
    Manager->AddMarket(Form().FindMarket(1, RegistryWinMarketId));
    EXPECT_EQ(Manager->Changes, changes + 1);
    // The embedded view must also be left able to repaint after the failure.
    EXPECT_TRUE(Form().MarketViewFrame()->updatesEnabled());
}

TEST_F(MarketRegistryTest, TheStakeMemoryMatchesHandicapsWithinAThousandth)
{
    auto& host = static_cast<IMarketViewHost&>(Form());
    EXPECT_EQ(host.FindStakeInfo(1, 123, -1.25, 47972), nullptr);
    host.UpdateStakeInfo(1, 123, sb4, -1.25, 47972);
    // -1.2504 is 0.0004 away from the stored -1.25 and matches; -1.252 below is 0.002 away and
    // does not.
    const TStakeInfo* info = host.FindStakeInfo(1, 123, -1.2504, 47972);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->StakeButton, sb4);
    EXPECT_EQ(host.FindStakeInfo(1, 123, -1.252, 47972), nullptr);
    EXPECT_EQ(host.FindStakeInfo(1, 124, -1.25, 47972), nullptr);
    // The nearly equal handicap updates the existing entry: looking up -1.25 afterwards gives the
    // new button, not sb4.
    host.UpdateStakeInfo(1, 123, sbNET, -1.2504, 47972);
    EXPECT_EQ(host.FindStakeInfo(1, 123, -1.25, 47972)->StakeButton, sbNET);

    EXPECT_EQ(host.FindLadderEvent(123, 1), nullptr);
    // The lookup takes the two numbers in the opposite order to the constructor. The selection
    // added through the returned pointer is found by the later lookup, so that pointer refers to
    // the stored event.
    host.AddLadderEvent(std::make_unique<TLadderEvent>(1, 123))->AddSelection(47972, -1.25);
    ASSERT_NE(host.FindLadderEvent(123, 1), nullptr);
    EXPECT_EQ(host.FindLadderEvent(123, 1)->SelectionList.size(), 1u);
}

TEST_F(MarketRegistryTest, TheActivatorRunsOnlyWithSeparateWindows)
{
    EXPECT_FALSE(Form().MVFormActivatorTimer->isActive());
    const auto b = Form().GetAutoMarket(1, RegistryPlaceMarketId, 0, QStringLiteral("To Be Placed"));
    Windows.push_back(MakeSeparateWindow(b));
    QWidget* window = Windows.back().get();
    Form().AddMarketViewForm(window);
    EXPECT_TRUE(Form().MVFormActivatorTimer->isActive());
    EXPECT_EQ(Form().MVFormActivatorTimer->interval(), 250);

    // The window under the cursor becomes active, but not while a modal
    // dialog is up.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    window->move(Form().geometry().topLeft());
    window->show();
    // Showing the other window may have activated it, so the main window is made active again
    // before the cursor is placed.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    QCursor::setPos(window->geometry().center());
    if (QApplication::widgetAt(QCursor::pos()) == nullptr
        || QApplication::widgetAt(QCursor::pos())->window() != window) {
        // The skip leaves the test at once, so the window has to be taken off the list before it.
        Form().RemoveMarketViewForm(window);
        GTEST_SKIP() << "this platform does not place the cursor";
    }
    QDialog modal(&Form());
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &modal; }, 5000));
    // The handler is called directly, so the check does not depend on when the next tick comes.
    Form().MVFormActivatorTimerTimer();
    EXPECT_NE(QApplication::activeWindow(), window);
    modal.close();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    // Now the running timer must do it by itself; five seconds leave room for about twenty ticks
    // of 250 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 5000));

    Form().RemoveMarketViewForm(window);
    EXPECT_FALSE(Form().MVFormActivatorTimer->isActive());
}

// The recorded Sheffield race through the whole path: logged in against the
// local exchange, the win market chosen, refreshed by the polling manager
// and shown by the embedded view.
TEST_F(MarketRegistryTest, AChosenRecordedMarketIsRefreshedAndShown)
{
    std::vector<TDoubleMarket> markets;
    std::string error;
    ASSERT_TRUE(LoadRecordedSheffieldMarkets(
        FixturesDir().toStdString(), std::chrono::system_clock::now(), markets, error))
        << error;
    ASSERT_EQ(markets.size(), 2u);
    EXPECT_EQ(markets[0].MarketName, "OR 280m");
    EXPECT_EQ(markets[1].MarketName, "To Be Placed");
    EXPECT_EQ(markets[0].Runners.size(), 6u);
    EXPECT_FALSE(markets[0].Runners[0].AvailableToBack.empty());
    EXPECT_NE(RecordedNavigationMenu(markets).find("\"name\":\"To Be Placed\""), std::string::npos);
    TDoubleBetting betting;
    betting.Install(Double());
    for (const TDoubleMarket& market : markets)
        betting.AddMarket(market);

    // Takes the counting manager out of use before the login, since this test needs markets that
    // are really refreshed.
    SetCurrentMarketManager(nullptr);
    AppOptions().SetBFAPIType(baAPING);
    ASSERT_TRUE(Harness->LogIn());
    Form().SelectMarket(1, RegistryWinMarketId, 0, QStringLiteral("OR 280m"));
    const auto market = Form().FindMarket(1, RegistryWinMarketId);
    ASSERT_NE(market, nullptr);
    // Six rows for the six recorded runners show that the first refresh has arrived, so the
    // waiting page must be gone by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().MarketView1->ItemCount() == 6; }, 20000));
    EXPECT_FALSE(Frame().plInitPage->isVisible());
    EXPECT_TRUE(Frame().lbEventName->text().contains(QStringLiteral("OR 280m")));
    EXPECT_EQ(Frame().MarketView1->GetItem(0)->ContenderName(), QStringLiteral("1. Paradise Mission"));
    // The betting double is local to this test and is gone before TearDown runs, so the session is
    // ended while it can still answer.
    Harness->LogOut();
}

} // namespace
