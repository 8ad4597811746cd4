// Separate market windows through the whole program: the main window logged
// in at the local exchange, a recorded market moved into a window of its own
// by a click on the header, and back again, or closed.

#include <app/main/fm_main.h>
#include <automation/auto_market.h>
#include <exchange/simulation_mode.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fm_market_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr qint32 WindowsWinMarketId = 197931750;
constexpr qint32 WindowsPlaceMarketId = 197931751;

class MarketWindowsTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        std::string error;
        ASSERT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        // Blanks round the name: the caption shows it trimmed.
        for (TDoubleMarket& market : Markets)
            market.EventName = "  Sheffield 15th Dec  ";
        Betting.Install(Double());
        for (const TDoubleMarket& market : Markets)
            Betting.AddMarket(market);
        AppOptions().SetBFAPIType(baAPING);
        Harness = std::make_unique<TMainWindowHarness>();
        SetCurrentMarketManager(nullptr);
        ASSERT_TRUE(Harness->LogIn());
        // The captions are read in live mode, whatever ran before.
        SavedSimulation = GetGlobalSimulationMode();
        SetGlobalSimulationMode(false);
    }
    void TearDown() override
    {
        EndMainWindow(Harness);
        SetGlobalSimulationMode(SavedSimulation);
        TSessionDoubleTest::TearDown();
    }

    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }

    // A market chosen in the main window, its page shown.
    std::shared_ptr<TAutoMarket> Open(qint32 marketId, const QString& name)
    {
        Form().SelectMarket(1, marketId, 0, name);
        auto market = Form().FindMarket(1, marketId);
        EXPECT_NE(market, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(Frame()); }, WaitMs));
        return market;
    }
    static bool Shown(const TMarketViewFrame& frame)
    {
        return frame.lbEventName->isVisible() && frame.MarketView1->ItemCount() > 0;
    }
    // The header's window button clicked; the window it opened.
    TMarketViewForm* MoveToWindow()
    {
        EXPECT_TRUE(Frame().btnOpenWnd->isVisible());
        const std::size_t before = Form().MarketViewForms().size();
        EXPECT_TRUE(ClickThroughWindow(Frame().btnOpenWnd));
        if (Form().MarketViewForms().size() != before + 1)
            return nullptr;
        auto* form = qobject_cast<TMarketViewForm*>(Form().MarketViewForms().back());
        EXPECT_NE(form, nullptr);
        if (form) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Shown(*form->MVFrame()); }, WaitMs));
        }
        return form;
    }
    // Closes the window by its Esc key and waits until it is gone.
    static bool CloseByEsc(TMarketViewForm* form)
    {
        QPointer<TMarketViewForm> alive(form);
        QApplication::setActiveWindow(form);
        KeyThroughWindow(form, Qt::Key_Escape);
        return QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs);
    }
    static std::shared_ptr<TCustomMarketManager> Manager() { return CurrentMarketManager(); }

    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    std::unique_ptr<TMainWindowHarness> Harness;
    bool SavedSimulation = false;
};

TEST_F(MarketWindowsTest, AMarketMovesIntoItsOwnWindowAndBackWithItsRightPaneHidden)
{
    const auto market = Open(WindowsWinMarketId, QStringLiteral("OR 280m"));
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(Frame().btnOpenWnd->toolTip(), QStringLiteral("Open the market in a separate window..."));
    // The ladder page goes with the market.
    Frame().PageControl1->setCurrentWidget(Frame().tsLadder);

    TMarketViewForm* form = MoveToWindow();
    ASSERT_NE(form, nullptr);
    // The main view is left on its start page.
    EXPECT_EQ(Frame().Market(), nullptr);
    EXPECT_TRUE(Form().plStartPage->isVisible());
    EXPECT_FALSE(Frame().lbEventName->isVisible());
    // The window: its own top-level window with the market, page and caption.
    TMarketViewFrame& separate = *form->MVFrame();
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_EQ(separate.Market(), market);
    EXPECT_EQ(separate.PageControl1->currentWidget(), separate.tsLadder);
    EXPECT_TRUE(Manager()->InRefreshList(market));
    TDateTime start = 0;
    {
        auto info = market->MarketInfo().ReadLocked();
        start = info->MarketStartTime();
    }
    EXPECT_EQ(form->windowTitle(),
              DateTimeToQDateTime(start).toString(QStringLiteral("hh:mm")) + QStringLiteral(" Sheffield 15th Dec"));
    EXPECT_EQ(separate.btnOpenWnd->toolTip(), QStringLiteral("Embed the market in the main window..."));

    // Right pane hidden, then the embed button: the main view takes the
    // market back with its right pane hidden too.
    EXPECT_TRUE(ClickThroughWindow(separate.btnHideRightPanel));
    EXPECT_FALSE(separate.plRightPane->isVisible());
    QPointer<TMarketViewForm> alive(form);
    EXPECT_TRUE(ClickThroughWindow(separate.btnOpenWnd));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    EXPECT_TRUE(Form().MarketViewForms().empty());
    EXPECT_EQ(Frame().Market(), market);
    EXPECT_TRUE(Manager()->InRefreshList(market));
    EXPECT_EQ(Manager()->ActiveMarket(), market);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(Frame()); }, WaitMs));
    EXPECT_FALSE(Frame().plRightPane->isVisible());
    EXPECT_TRUE(Frame().btnShowRightPanel->isVisible());
}

TEST_F(MarketWindowsTest, ClosingKeepsAWatchedMarketDropsAnotherAndGivesBackTheMainMarket)
{
    TEventLogCapture log;
    // Two windows: the place market on the watch list, the win market not.
    const auto place = Open(WindowsPlaceMarketId, QStringLiteral("To Be Placed"));
    AddMarketToMWL(place, eiUser);
    TMarketViewForm* placeForm = MoveToWindow();
    ASSERT_NE(placeForm, nullptr);
    const auto win = Open(WindowsWinMarketId, QStringLiteral("OR 280m"));
    TMarketViewForm* winForm = MoveToWindow();
    ASSERT_NE(winForm, nullptr);
    // Choosing a market that has a window brings the window forward and
    // leaves the main view as it was.
    Form().SelectMarket(1, WindowsWinMarketId, 0, QStringLiteral("OR 280m"));
    EXPECT_EQ(Frame().Market(), nullptr);

    // Activating a window makes its market the manager's active one.
    QApplication::setActiveWindow(winForm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager()->ActiveMarket() == win; }, WaitMs));
    QApplication::setActiveWindow(placeForm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager()->ActiveMarket() == place; }, WaitMs));

    ASSERT_TRUE(CloseByEsc(winForm));
    EXPECT_FALSE(Manager()->InRefreshList(win));
    EXPECT_TRUE(Manager()->InRefreshList(place));
    EXPECT_EQ(Form().MarketViewForms().size(), 1u);
    EXPECT_EQ(Frame().Market(), nullptr);

    ASSERT_TRUE(CloseByEsc(placeForm));
    // On the watch list: still refreshed, no longer active.
    EXPECT_TRUE(Manager()->InRefreshList(place));
    EXPECT_NE(Manager()->ActiveMarket(), place);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("Separate window of \"")));
}

TEST_F(MarketWindowsTest, ClosingTheLastWindowMakesTheMainMarketActive)
{
    Open(WindowsPlaceMarketId, QStringLiteral("To Be Placed"));
    TMarketViewForm* form = MoveToWindow();
    ASSERT_NE(form, nullptr);
    // The new window opens under the mouse, which makes it active; the next
    // market is chosen in the main window, which a person first activates.
    QApplication::setActiveWindow(&Form());
    const auto win = Open(WindowsWinMarketId, QStringLiteral("OR 280m"));
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager()->ActiveMarket() == form->MVFrame()->Market(); }, WaitMs));
    ASSERT_TRUE(CloseByEsc(form));
    EXPECT_EQ(Manager()->ActiveMarket(), win);
    EXPECT_EQ(Frame().Market(), win);
}

// The caption shows the mode its market trades in, which lags behind the
// program's while a switch waits for the market.
TEST_F(MarketWindowsTest, TheCaptionFollowsItsMarketsSimulationMode)
{
    const auto market = Open(WindowsWinMarketId, QStringLiteral("OR 280m"));
    TMarketViewForm* form = MoveToWindow();
    ASSERT_NE(form, nullptr);
    const QString live = form->windowTitle();
    ASSERT_FALSE(live.isEmpty());
    SetGlobalSimulationMode(true);
    form->UpdateFormCaption();
    EXPECT_EQ(form->windowTitle(), live) << "the market still trades live";
    for (const bool simulation : {true, false}) {
        market->AsyncSetSimulationMode(simulation);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return market->InSimulation() == simulation && !market->InChangeSimMode(); }, WaitMs));
        form->UpdateFormCaption();
        EXPECT_EQ(form->windowTitle(), simulation ? live + QStringLiteral(" - SIMULATION MODE") : live);
    }
    SetGlobalSimulationMode(false);
}

TEST_F(MarketWindowsTest, LoggingOutFreesTheOpenWindowsOnce)
{
    Open(WindowsWinMarketId, QStringLiteral("OR 280m"));
    QPointer<TMarketViewForm> form(MoveToWindow());
    ASSERT_FALSE(form.isNull());
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(Form().MarketViewForms().empty());
    // Nothing of the freed window is left queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

// Without a market the caption is the simulation mark alone.
TEST(MarketViewForm, SimulationWithoutAMarketIsTheMarkAlone)
{
    const bool saved = GetGlobalSimulationMode();
    SetGlobalSimulationMode(true);
    {
        auto* form = OpenMarketViewForm(nullptr, 0, 0, true, &AppSettings());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("SIMULATION MODE"));
        SetGlobalSimulationMode(false);
        form->UpdateFormCaption();
        EXPECT_EQ(form->windowTitle(), QString());
        QPointer<TMarketViewForm> alive(form);
        form->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, WaitMs));
    }
    SetGlobalSimulationMode(saved);
}

namespace {

// A part of a window that runs the queued work while it is freed, as a
// recorded market's clock does.
class TPumpingPart : public QObject {
public:
    using QObject::QObject;
    ~TPumpingPart() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

// Freed directly while shown (the main window at logout and exit), the window
// is freed once, even when a part of it runs the queued work.
TEST(MarketViewForm, FreedDirectlyWhileShownItIsFreedOnce)
{
    auto* form = OpenMarketViewForm(nullptr, 0, 0, true, &AppSettings());
    new TPumpingPart(form);
    QPointer<TMarketViewForm> alive(form);
    delete form;
    EXPECT_TRUE(alive.isNull());
    QCoreApplication::processEvents();
}
