// The market view's hot keys pressed in the main window while the focus is
// in another pane (the navigation tree): they act on the market on show, as
// they do with the focus inside the view. The race of the recorded Sheffield
// data is served with its first two runners, so that the two-runner keys
// have a market to act on; bets wait at the local exchange at prices no
// offer reaches.

#include <app/main/fm_main.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <app/options/hot_keys.h>
#include <automation/auto_market.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <market/race_status.h>
#include <model/app_options.h>
#include <model/app_shortcuts.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <model/view_settings.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/app/two_runner_race_window.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/my_list_box2.h>
#include <ui/marketview/bet_lists.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/dutching/fm_dutching_confirm.h>
#include <ui/trading/market_grid.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Keys no menu of the main window uses.
constexpr TShortCut CtrlAltKey(char letter) { return static_cast<TShortCut>(scCtrl | scAlt | letter); }

class MarketViewHotKeysTest : public TTwoRunnerRaceWindowTest {
protected:
    void SetUp() override
    {
        TTwoRunnerRaceWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TOptions& options = AppOptions();
        const std::pair<TAppShortcut*, TShortCut> keys[] = {
            {options.SC_CancelBackFirst(), CtrlAltKey('K')},
            {options.SC_CancelLayFirst(), CtrlAltKey('L')},
            {options.SC_CancelBackSecond(), CtrlAltKey('N')},
            {options.SC_CancelLaySecond(), CtrlAltKey('M')},
            {options.SC_CancelBackFirstLaySecond(), CtrlAltKey('I')},
            {options.SC_CancelLayFirstBackSecond(), CtrlAltKey('O')},
            {options.SC_CancelSelected(), CtrlAltKey('S')},
            {options.SC_AddMarketToMWL(), CtrlAltKey('W')},
            {options.SC_RemoveMarketFromMWL(), CtrlAltKey('Q')},
        };
        for (const auto& [shortcut, key] : keys) {
            shortcut->SetShortcut(key);
            shortcut->SetEnabled(true);
        }
        Frame().ApplyOptions();
    }
    void TearDown() override
    {
        TTwoRunnerRaceWindowTest::TearDown();
        for (TAppShortcut* shortcut : {AppOptions().SC_CancelBackFirst(), AppOptions().SC_CancelLayFirst(),
                 AppOptions().SC_CancelBackSecond(), AppOptions().SC_CancelLaySecond(),
                 AppOptions().SC_CancelBackFirstLaySecond(), AppOptions().SC_CancelLayFirstBackSecond(),
                 AppOptions().SC_CancelSelected(), AppOptions().SC_AddMarketToMWL(),
                 AppOptions().SC_RemoveMarketFromMWL()})
            shortcut->ResetToDef();
    }
};

TEST_F(MarketViewHotKeysTest, CancelAllWorksWithTheFocusInTheNavigationTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const auto bets = WaitingBets();
    ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 4; }, WaitMs));
    ASSERT_NO_FATAL_FAILURE(FocusTheTree());

    KeyThroughWindow(&Form(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoneWaiting(bets); }, WaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 0; }, WaitMs));
    EXPECT_TRUE(Menu().hasFocus()) << "the focus stays where it was";
}

TEST_F(MarketViewHotKeysTest, TheRowCancelKeysWorkWithTheFocusInTheNavigationTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    struct TCase {
        Qt::Key Key;
        std::set<std::pair<int, std::string>> Cancelled;
    };
    const TCase cases[] = {
        {Qt::Key_K, {{0, "BACK"}}},
        {Qt::Key_L, {{0, "LAY"}}},
        {Qt::Key_N, {{1, "BACK"}}},
        {Qt::Key_M, {{1, "LAY"}}},
        {Qt::Key_I, {{0, "BACK"}, {1, "LAY"}}},
        {Qt::Key_O, {{0, "LAY"}, {1, "BACK"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
        const auto bets = WaitingBets();
        ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 4; }, WaitMs));
        ASSERT_NO_FATAL_FAILURE(FocusTheTree());
        const std::size_t cancelCalls = Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size();

        KeyThroughWindow(&Form(), c.Key, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& where : c.Cancelled)
                    if (Waiting(bets.at(where)))
                        return false;
                return true;
            },
            WaitMs));
        // One request, answered: the others still wait.
        EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size(), cancelCalls + 1);
        for (const auto& [where, betId] : bets)
            if (!c.Cancelled.count(where)) {
                EXPECT_TRUE(Waiting(betId)) << where.first << " " << where.second;
            }

        // The rest go with "Cancel All" before the next case.
        KeyThroughWindow(&Form(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 0; }, WaitMs));
    }
}

TEST_F(MarketViewHotKeysTest, CancelSelectedWorksWithTheFocusInTheNavigationTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const auto bets = WaitingBets();
    TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
    ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 4; }, WaitMs));
    QTreeWidgetItem* row = unmatched.topLevelItem(0);
    const std::string chosen = row->text(1 + bsBetRef).trimmed().toStdString();
    ASSERT_NO_FATAL_FAILURE(BringOnScreen(unmatched.viewport()));
    ASSERT_TRUE(ClickThroughWindow(unmatched.viewport(), unmatched.visualItemRect(row).center()));
    ASSERT_TRUE(row->isSelected());
    ASSERT_NO_FATAL_FAILURE(FocusTheTree());

    KeyThroughWindow(&Form(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Waiting(chosen); }, WaitMs));
    for (const auto& [where, betId] : bets)
        if (betId != chosen) {
            EXPECT_TRUE(Waiting(betId));
        }
}

TEST_F(MarketViewHotKeysTest, TheWatchListKeysWorkWithTheFocusInTheNavigationTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const std::shared_ptr<TAutoMarket> market = Form().FindMarket(1, TwoRunnerRaceMarketId);
    ASSERT_FALSE(IsMarketInMWL(market));
    ASSERT_NO_FATAL_FAILURE(FocusTheTree());
    KeyThroughWindow(&Form(), Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return IsMarketInMWL(market); }, WaitMs));
    KeyThroughWindow(&Form(), Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !IsMarketInMWL(market); }, WaitMs));
}

TEST_F(MarketViewHotKeysTest, TheDutchingKeyOpensTheDutchingWindowWithTheFocusInTheNavigationTree)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    ASSERT_NO_FATAL_FAILURE(FocusTheTree());
    bool shown = false;
    Harness->Driver.Then<TDutchingConfirmForm>([&](TDutchingConfirmForm* form) {
        shown = true;
        form->reject();
    });
    KeyThroughWindow(&Form(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Harness->Driver.Finished(); }, WaitMs));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Harness->Driver.Stray(), 0);
}

// Not a key, but met on the same road: the window closed while the race
// status of the race on show is being read is not called back.
TEST_F(MarketViewHotKeysTest, ARaceStatusReadEndingAfterTheWindowClosedIsHarmless)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    ASSERT_TRUE(QTest::qWaitFor([] { return !RaceStatusRefreshRunning(); }, WaitMs));
    Form().RefreshRaceStatus();
    ASSERT_TRUE(RaceStatusRefreshRunning()) << "the race on show has a status to read";
    Form().MarketViewFrame()->SetMarket(nullptr);
    Harness->Destroy();
    EXPECT_TRUE(QTest::qWaitFor([] { return !RaceStatusRefreshRunning(); }, WaitMs));
}

} // namespace

// "Cancel All" after the local exchange has closed the idle connection of the
// session that cancels: each time, by its hot key with the focus in the
// navigation tree and by the My Bets button, one cancel request goes out and
// takes every bet back at the first try.
namespace {

class CancelAfterIdleTest : public TIdleClosingRaceWindowTest {
protected:
    static constexpr int Rounds = 20;

    // Bets waiting in the book, then `press`: every one is cancelled by one
    // request, and no error shows. Each round waits until the exchange has
    // closed the idle connection the cancel would meet (the last cancel's,
    // or before the first, every idle one).
    void CancelAllRounds(const std::function<void()>& press)
    {
        const std::string cancelPath = TExchangeDouble::BettingPath("cancelOrders");
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round);
            const auto bets = WaitingBets();
            ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 4; }, WaitMs));
            const std::size_t calls = Double().CallsTo(cancelPath).size();
            ASSERT_NO_FATAL_FAILURE(WaitForIdleClose(cancelPath));
            press();
            ASSERT_TRUE(QTest::qWaitFor([&] { return NoneWaiting(bets); }, WaitMs)) << "the bets are still live";
            EXPECT_EQ(Double().CallsTo(cancelPath).size(), calls + 1) << "one request a press";
            ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 0; }, WaitMs));
            ASSERT_EQ(Harness->Driver.Stray(), 0) << "an error was shown";
        }
    }
};

TEST_F(CancelAfterIdleTest, TheHotKeyWithTheFocusInTheTreeCancelsEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    CancelAllRounds([&] {
        ASSERT_NO_FATAL_FAILURE(FocusTheTree());
        KeyThroughWindow(&Form(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    });
}

TEST_F(CancelAfterIdleTest, TheMyBetsButtonCancelsEveryTime)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    auto* button = Frame().findChild<QToolButton*>(QStringLiteral("btnCancelAllBets"));
    ASSERT_TRUE(button);
    ASSERT_NO_FATAL_FAILURE(BringOnScreen(button));
    CancelAllRounds([&] { ASSERT_TRUE(ClickThroughWindow(button)); });
}

} // namespace

// The hot keys against the main window's menus: no key the program gives by
// default opens a menu or belongs to two commands.
namespace {

using HotKeyClashesTest = TTwoRunnerRaceWindowTest;

TEST_F(HotKeyClashesTest, NoDefaultKeyOpensAMenuOrServesTwoCommands)
{
    const QList<TMenuAltKey> menus = ProgramMenuAltKeys();
    ASSERT_EQ(menus.size(), 6) << "the main window's menus";
    TAppShortcuts defaults;
    AddDefaultAppShortcuts(defaults);
    EXPECT_EQ(ShortcutClashes(defaults, menus), QStringList());

    // "Cancel Selected", off by default, keeps its key when switched on.
    defaults.FindAppShortcut(AppOptions().SC_CancelSelected()->Key())->SetEnabled(true);
    EXPECT_EQ(ShortcutClashes(defaults, menus), QStringList());

    // A key switched on that a menu or another command has is warned of.
    TAppShortcut* trading = defaults.FindAppShortcut(AppOptions().SC_ToggleTrading()->Key());
    trading->SetEnabled(true);
    TAppShortcut* confirm = defaults.FindAppShortcut(AppOptions().SC_ToggleConfirm()->Key());
    confirm->SetShortcut(trading->Shortcut());
    EXPECT_EQ(ShortcutClashes(defaults, menus),
        (QStringList {QString::fromLatin1(ShortcutUsedTwiceText).arg(QStringLiteral("Alt+T"), trading->Description(),
                          confirm->Description()),
            QString::fromLatin1(ShortcutIsMenuKeyText).arg(QStringLiteral("Alt+T"), trading->Description(),
                QStringLiteral("Tools")),
            QString::fromLatin1(ShortcutIsMenuKeyText).arg(QStringLiteral("Alt+T"), confirm->Description(),
                QStringLiteral("Tools"))}));

    // The Options dialog's shortcuts page says so under the list.
    THotKeysOptionsFrame page;
    page.AppShortCutsView1()->SetItems(defaults);
    page.UpdateActions();
    const auto* warning = page.findChild<QLabel*>(QStringLiteral("lblShortcutClashes"));
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text().count(QLatin1Char('\n')), 2);
}

} // namespace
