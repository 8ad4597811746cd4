// Hot keys of Alt and a letter pressed in the main window: they reach their
// command, also where a menu or a button of the window has the same letter
// (the hot key comes first), and the menus keep their own letters otherwise.

#include <app/main/trading_panel.h>
#include <model/app_shortcuts.h>
#include <tests/app/two_runner_race_window.h>
#include <ui/marketview/bet_lists.h>

#include <QCheckBox>
#include <QMenu>

#include <functional>

namespace {

// The modifier bit and the character code are joined into one value, so the letter has to be a
// capital: 's' and 'S' have different codes and would give different hot keys.
constexpr TShortCut AltKey(char letter) { return static_cast<TShortCut>(scAlt | letter); }
// Counts from Qt::Key_A: 'D' - 'A' is 3, which gives Qt::Key_D. This holds for 'A' to 'Z' only.
constexpr Qt::Key QtLetter(char letter) { return static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')); }

class AltHotKeysTest : public TTwoRunnerRaceWindowTest {
protected:
    // The hot keys live in the application's options, not in the window, so a key left on Alt+T
    // would still take the letter of Tools in a later test. A shortcut that a new test assigns has
    // to join this list.
    void TearDown() override
    {
        TTwoRunnerRaceWindowTest::TearDown();
        TOptions& options = AppOptions();
        for (TAppShortcut* shortcut : {options.SC_CancelSelected(), options.SC_ToggleTrading(),
                 options.SC_ToggleBackStakeIsProfit(), options.SC_ToggleLayStakeIsLiability(),
                 options.SC_AddMarketToMWL(), options.SC_ToggleConfirm(), options.SC_ToggleConfirmGreenGreeningUp()})
            shortcut->ResetToDef();
    }

    // Changes the option only. The tests call Form().ApplyOptions() after it and before they press
    // the key.
    static void Assign(TAppShortcut* shortcut, char letter)
    {
        shortcut->SetShortcut(AltKey(letter));
        shortcut->SetEnabled(true);
    }
    TTradingPanel& Panel() { return *Form().TradingPanel(); }
};

TEST_F(AltHotKeysTest, AltSWithABetSelectedInMyBetsCancelsIt)
{
    Assign(AppOptions().SC_CancelSelected(), 'S');
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    Form().ApplyOptions();
    // Taken before the key press, to tell afterwards which bets should still be waiting.
    const auto bets = WaitingBets();
    TCustomListViewEx& unmatched = *Frame().lvUnmatchedBets;
    ASSERT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 4; }, WaitMs));
    ASSERT_NO_FATAL_FAILURE(ActivateWindow());
    QTreeWidgetItem* row = unmatched.topLevelItem(0);
    // The reference is copied out while the row exists, because the cancelled bet leaves the list.
    // bsBetRef counts from the second column, hence the 1 added.
    const std::string chosen = row->text(1 + bsBetRef).trimmed().toStdString();
    ASSERT_NO_FATAL_FAILURE(BringOnScreen(unmatched.viewport()));
    ASSERT_TRUE(ClickThroughWindow(unmatched.viewport(), unmatched.visualItemRect(row).center()));
    ASSERT_TRUE(row->isSelected());
    // Only the growth from here on counts, so one more call means that the key sent a single
    // request.
    const std::size_t cancelCalls = Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size();

    KeyThroughWindow(&Form(), Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Waiting(chosen); }, WaitMs)) << "the bet still waits at the exchange";
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("cancelOrders")).size(), cancelCalls + 1);
    // Cancelling every bet would also have removed the chosen one, so the others are checked one
    // by one.
    for (const auto& [where, betId] : bets)
        if (betId != chosen) {
            EXPECT_TRUE(Waiting(betId)) << where.first << " " << where.second;
        }
    EXPECT_TRUE(QTest::qWaitFor([&] { return UnmatchedRows() == 3; }, WaitMs));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
}

// Each hot key on its own letter, some of them letters of a menu ("&File",
// "&Tools") or of a button of the window ("Tra&ding", "&Log out...").
TEST_F(AltHotKeysTest, PlainAltLetterHotKeysReachTheirCommand)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const std::shared_ptr<TAutoMarket> market = Form().FindMarket(1, TwoRunnerRaceMarketId);
    ASSERT_NE(market, nullptr);
    TOptions& options = AppOptions();
    // The wrapper gives check boxes and watch list membership the same type, so one loop can test
    // both kinds of command.
    const auto checked = [](QCheckBox* box) { return std::function<bool()>([box] { return box->isChecked(); }); };
    struct TCase {
        TAppShortcut* Shortcut;
        char Letter;
        std::function<bool()> State;
    };
    const TCase cases[] = {
        {options.SC_ToggleTrading(), 'T', checked(Panel().chkManualTrading)},
        {options.SC_ToggleBackStakeIsProfit(), 'P', checked(Panel().chkBackStakeIsProfit)},
        {options.SC_ToggleLayStakeIsLiability(), 'D', checked(Panel().chkLayStakeIsLiability)},
        {options.SC_AddMarketToMWL(), 'F', [market] { return IsMarketInMWL(market); }},
        {options.SC_ToggleConfirm(), 'L', checked(Panel().chkManualConfirm)},
        {options.SC_ToggleConfirmGreenGreeningUp(), 'G', checked(Panel().chkConfirmGreeningUp)},
    };
    for (const TCase& c : cases)
        Assign(c.Shortcut, c.Letter);
    // All six hot keys are in force at once, so a letter that reached the wrong command would
    // leave its own state unchanged.
    Form().ApplyOptions();

    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("Alt+") + c.Letter);
        // Each round starts from the same focus, which lets the check below notice a key press
        // that moved it.
        ASSERT_NO_FATAL_FAILURE(FocusTheTree());
        // The commands are toggles, so the test waits for a change from this value and not for a
        // fixed one.
        const bool before = c.State();
        KeyThroughWindow(&Form(), QtLetter(c.Letter), Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.State() != before; }, WaitMs)) << "the command did not run";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
        EXPECT_TRUE(Menu().hasFocus()) << "the focus moved";
        // The checks above don't end the test, so a popup left open would receive the next round's
        // key.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    // Alt+L was pressed above and is also the letter of the log out button; had the button taken
    // it, the session would have ended.
    EXPECT_TRUE(Form().LoggedIn());
}

// With no hot key on their letters the menus open by Alt and their letter;
// a menu whose letter a hot key took opens by mouse.
TEST_F(AltHotKeysTest, TheMenusKeepTheirLettersThatNoHotKeyTakes)
{
    ASSERT_NO_FATAL_FAILURE(OpenRace());
    const std::pair<char, const char*> menus[] = {
        {'F', "miFile"}, {'M', "miMarket"}, {'B', "miBets"}, {'T', "miTools"}, {'Y', "miStyles"}, {'H', "miHelp"}};
    // A failed ASSERT leaves only this lambda, so the loop goes on with the next letter. The menu
    // is closed and its closing awaited, because an open popup would take the next Alt key.
    const auto opensItsMenu = [&](char letter, const char* name) {
        SCOPED_TRACE(std::string("Alt+") + letter);
        auto* menu = Form().findChild<QMenu*>(QLatin1String(name));
        ASSERT_TRUE(menu);
        ASSERT_NO_FATAL_FAILURE(FocusTheTree());
        KeyThroughWindow(&Form(), QtLetter(letter), Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, WaitMs)) << name << " did not open";
        KeyThroughWindow(menu, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, WaitMs));
    };
    for (const auto& [letter, name] : menus)
        opensItsMenu(letter, name);

    // "Toggle Trading" on Alt+T takes the letter of Tools; File keeps its own.
    Assign(AppOptions().SC_ToggleTrading(), 'T');
    Form().ApplyOptions();
    auto* tools = Form().findChild<QMenu*>(QStringLiteral("miTools"));
    ASSERT_TRUE(tools);
    ASSERT_NO_FATAL_FAILURE(FocusTheTree());
    // Once this state has flipped the key has been handled, so the check that Tools is hidden
    // doesn't run too early.
    const bool trading = Panel().chkManualTrading->isChecked();
    KeyThroughWindow(&Form(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Panel().chkManualTrading->isChecked() != trading; }, WaitMs));
    EXPECT_FALSE(tools->isVisible());
    opensItsMenu('F', "miFile");
}

} // namespace
