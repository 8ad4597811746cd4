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
#include <model/translation.h>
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
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// What a person sees of the main window's work area while markets move in
// and out of windows of their own: on a real X server under openbox, judged
// from the screen's own picture.
class MarketWindowsWindowManagerOnScreen : public MarketWindowsTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || qEnvironmentVariableIsEmpty("SKELVOR_WINDOW_MANAGER"))
            GTEST_SKIP() << "judges a real screen under a window manager: runs under openbox (ctest's "
                            "app_tests/WindowManagerOnScreen, or tests/run_on_screen.sh --window-manager)";
        MarketWindowsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    }

    static QImage ScreenNow()
    {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    static int Distance(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    // Empty when the screen shows the start page's line in the middle of the
    // main window's work area, on the page's own colour; else what it shows.
    std::string StartPageNotShown()
    {
        const QLabel* page = Form().plStartPage;
        const QWidget* area = Form().plMarketView;
        const QString text = TranslateText(MainStartPageLoggedIn);
        const QSize size = page->fontMetrics().size(Qt::TextSingleLine, text);
        const QRect line(area->rect().center() - QPoint(size.width() / 2, size.height() / 2), size);
        const QRect band = line.adjusted(-20, -20, 20, 20);
        const QColor paper = page->palette().color(QPalette::Window);
        const QColor ink = page->palette().color(QPalette::WindowText);
        const QImage screen = ScreenNow();
        int onPaper = 0;
        int strokes = 0;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                const QPoint at = area->mapToGlobal(QPoint(x, y));
                if (!screen.rect().contains(at))
                    return "the work area is off the screen";
                const QColor pixel = screen.pixelColor(at);
                if (Distance(pixel, paper) < 24)
                    ++onPaper;
                else if (line.contains(x, y) && Distance(pixel, ink) < Distance(pixel, paper))
                    ++strokes;
            }
        }
        const int all = band.width() * band.height();
        if (onPaper * 10 < all * 7 || strokes < text.size() * 4)
            return "the work area's middle shows " + std::to_string(onPaper * 100 / all)
                + "% of the start page's colour and " + std::to_string(strokes) + " pixels of its line";
        return {};
    }
    ::testing::AssertionResult StartPageShown()
    {
        std::string missing;
        if (QTest::qWaitFor([&] { return (missing = StartPageNotShown()).empty(); }, WaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << missing;
    }

    // A person puts the separate window aside (minimised) and brings the
    // main window forward to look at it.
    void LookAtTheMainWindow(QWidget* away)
    {
        if (away) {
            away->showMinimized();
            ASSERT_TRUE(QTest::qWaitFor([&] { return away->isMinimized(); }, WaitMs));
        }
        // The window manager may keep the focus where it is: raised is enough
        // to be seen.
        Form().raise();
        Form().activateWindow();
    }
    // The main view's market into a window of its own, then that window put
    // aside.
    void TakeOutAndPutAside(TMarketViewForm*& form)
    {
        form = MoveToWindow();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        ASSERT_NO_FATAL_FAILURE(LookAtTheMainWindow(form));
    }
    // A window put aside, brought back and closed by its Esc key.
    void CloseAndLook(TMarketViewForm* form)
    {
        form->showNormal();
        ASSERT_TRUE(CloseByEsc(form));
        ASSERT_NO_FATAL_FAILURE(LookAtTheMainWindow(nullptr));
    }
};

TEST_F(MarketWindowsWindowManagerOnScreen, TheOnlyMarketTakenOutLeavesTheStartPageShown)
{
    ASSERT_NE(Open(WindowsWinMarketId, QStringLiteral("OR 280m")), nullptr);
    TMarketViewForm* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOutAndPutAside(form));
    EXPECT_TRUE(StartPageShown());

    // Closed again: the main window keeps its start page.
    ASSERT_NO_FATAL_FAILURE(CloseAndLook(form));
    EXPECT_TRUE(StartPageShown());
}

TEST_F(MarketWindowsWindowManagerOnScreen, AMarketTakenOutWhileAnotherHasAWindowLeavesTheStartPageShown)
{
    ASSERT_NE(Open(WindowsPlaceMarketId, QStringLiteral("To Be Placed")), nullptr);
    TMarketViewForm* placeForm = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOutAndPutAside(placeForm));
    ASSERT_NE(Open(WindowsWinMarketId, QStringLiteral("OR 280m")), nullptr);
    TMarketViewForm* winForm = nullptr;
    ASSERT_NO_FATAL_FAILURE(TakeOutAndPutAside(winForm));
    EXPECT_TRUE(StartPageShown());

    for (TMarketViewForm* form : {winForm, placeForm}) {
        ASSERT_NO_FATAL_FAILURE(CloseAndLook(form));
        EXPECT_TRUE(StartPageShown());
    }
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
