// The main window's menu bar as a user drives it: the menus and their items,
// the market view's commands behind the Market and Bets items, the hot keys
// of the options, the Styles menu, the wheel over the watch list's strategy
// chooser, and errors that reach the edge of an event.

#include <app/main/application.h>
#include <app/main/fm_main.h>
#include <app/main/trading_panel.h>
#include <app/options/fm_options.h>
#include <automation/auto_market.h>
#include <exchange/data_request_manager.h>
#include <market/market_manager.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/automation/fm_user_vars_mgr.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/visual_styles.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/trading_hooks.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <thread>

namespace {


// Decodes a literal as UTF-8, so a non-ASCII character in a caption or message becomes one
// character and not its separate bytes.
QString L(const char* text)
{
    return QString::fromUtf8(text);
}

// ---- The error box's text and the event loop's edge -----------------------------------------

TEST(ExceptionBoxText, AFullStopAfterAnythingBeyondIt)
{
    // The last character decides by its code. '!', ')' and '-' come before '.' (0x2E) and '.'
    // itself is not beyond it, so these stay as they are. Letters, digits, ':', '?' and U+00E9
    // come after it and gain a full stop, so "code 7" becomes "code 7." and even "why?" becomes
    // "why?.". An empty message stays empty.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"x!", "x!"},     {"x)", "x)"},     {"abc", "abc."}, {"why?", "why?."},
        {"done.", "done."}, {"code 7", "code 7."}, {"a:", "a:."}, {"", ""},
        {"a-", "a-"},     {"\xC3\xA9", "\xC3\xA9."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExceptionBoxText(L(c.message)), L(c.shown)) << c.message;
}

// A widget whose events fail the way a failing command does.
class TFailingWidget : public QWidget {
public:
    // Runs on the next user event. Left empty, the event goes through to the base class.
    std::function<void()> Fail;

protected:
    // Only QEvent::User runs Fail, so the other events Qt sends to the widget during its life
    // never throw.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User && Fail)
            Fail();
        return QWidget::event(event);
    }
};

// Sends one user event after another through DeliverAtEventEdge. Each failure must come back as
// false instead of leaving the call, and the collected box texts tell which failures the user got
// to see.
TEST(EventLoopEdge, AFailedEventShowsItsErrorAndTheSilentAbortNothing)
{
    const TShownExceptions shown;
    QStringList boxes;
    // Answers each box in code and keeps its text, so the order and the number of boxes can be
    // compared at the end.
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        boxes << call.Text;
        EXPECT_EQ(call.Type, mtError);
        return mrOk;
    });
    TFailingWidget widget;
    // Reads the widget's Fail at the moment of the call, so the same lambda serves each of the
    // cases below. The event is new every time and lives on the stack, which is enough because
    // notify delivers it before returning.
    const auto deliver = [&] {
        QEvent event(QEvent::User);
        return DeliverAtEventEdge([&] { return QCoreApplication::instance()->notify(&widget, &event); });
    };
    widget.Fail = [] { throw Exception(L("The market is closed")); };
    EXPECT_FALSE(deliver());
    // A standard exception takes the same way as the program's own Exception type: false from the
    // edge and one error box.
    widget.Fail = [] { throw std::runtime_error("why?"); };
    EXPECT_FALSE(deliver());
    // An abort still counts as a failed delivery, but it must add nothing to the boxes.
    widget.Fail = [] { throw EAbort(L("stopped")); };
    EXPECT_FALSE(deliver());
    widget.Fail = nullptr;
    // Without a failure the true comes from QObject's own handling of user events, which reports
    // them as handled.
    EXPECT_TRUE(deliver());
    // Two boxes for three failures. Both texts have gained their full stop, the second because '?'
    // lies beyond '.'.
    EXPECT_EQ(boxes, (QStringList {L("The market is closed."), L("why?.")}));
}

TEST(EventLoopEdge, AWorkersErrorIsLoggedNotShown)
{
    QStringList logged;
    // Installed before TShownExceptions, so this is the handler that the latter replaces and later
    // puts back. It writes to a local list by reference and must not outlive this test.
    const TApplicationExceptionHandler previous = SetApplicationExceptionHandler(
        [&](const std::exception_ptr& error) { logged << ExceptionMessage(error); });
    {
        // The inner block sets the lifetime of this object, because the step after the block
        // depends on its having ended.
        const TShownExceptions shown;
        TScopedMessageBoxHandler answer(mrOk);
        std::thread worker([] { HandleApplicationException(std::make_exception_ptr(Exception(L("off the thread")))); });
        // The join comes before any look at the list or the boxes, so the worker's write to the
        // list is finished by then.
        worker.join();
        HandleApplicationException(std::make_exception_ptr(Exception(L("on the thread"))));
        // One box for two errors: the worker's error must not have opened one.
        ASSERT_EQ(answer.Calls().size(), 1);
        EXPECT_EQ(answer.Calls().front().Text, L("on the thread."));
    }
    // The worker's error went to the replaced handler with its bare text. The full stop belongs to
    // the box alone.
    EXPECT_EQ(logged, QStringList {L("off the thread")});
    // Its end puts back the handler it replaced.
    HandleApplicationException(std::make_exception_ptr(Exception(L("after"))));
    EXPECT_EQ(logged, (QStringList {L("off the thread"), L("after")}));
    // The handler being removed refers to the local list, so it has to go before the list does.
    SetApplicationExceptionHandler(previous);
}

// ---- The menu bar ---------------------------------------------------------------------------

class MainMenuTest : public TSessionDoubleTest {
protected:
    // The options are set before the harness is built, so the window comes up with a known API
    // type and without the user name in its status bar.
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        AppOptions().SetBFAPIType(baAPING);
        AppOptions().SetShowUsername(false);
        Harness = std::make_unique<TMainWindowHarness>();
    }
    // Takes things down in the reverse order of their dependence: separate windows first, as
    // unregistering needs the main form, then the variables manager, then the main window. The
    // options come after that because they outlive the window and would carry over into the next
    // test.
    void TearDown() override
    {
        // Each window leaves the registry before it is deleted, so the registry never holds a
        // pointer to a deleted window. With no separate windows the loop does not touch Form(),
        // which matters for a test that has already dropped the harness.
        for (QWidget* window : Windows) {
            Form().RemoveMarketViewForm(window);
            delete window;
        }
        Windows.clear();
        CloseUserVarsManager();
        EndMainWindow(Harness);
        // The hot key test leaves the shortcuts changed and switched off, and this undoes both.
        for (int i = 0; i < AppOptions().AppShortcuts()->Count(); ++i)
            AppOptions().AppShortcuts()->GetItem(i)->ResetToDef();
        AppOptions().SetGreeningUpPrice(gpAvailable);
        AppOptions().SetShowUsername(false);
        // Some tests write their options to the store, so resetting the values in memory would not
        // be enough. A later read must find the defaults too.
        AppOptions().WriteOptions();
        TSessionDoubleTest::TearDown();
    }
    // Valid only while the harness exists. Frame() and Bar() go through it and share that
    // condition.
    TMainForm& Form() { return Harness->Form(); }
    TMarketViewFrame& Frame() { return *Form().MarketViewFrame(); }
    QMenuBar& Bar() { return *Form().ActionMainMenuBar; }

    // Compares the whole caption, ampersand included, and returns the first match or null. Callers
    // that use the result directly rely on the caption being there.
    static QAction* ItemNamed(const QList<QAction*>& items, const QString& caption)
    {
        for (QAction* item : items)
            if (item->text() == caption)
                return item;
        return nullptr;
    }
    // The visible items of a menu as their captions, "-" for a separator
    // (Qt draws no two separators in a row).
    static QStringList Captions(const QMenu* menu)
    {
        QStringList captions;
        for (const QAction* item : menu->actions()) {
            if (!item->isVisible())
                continue;
            const QString caption = item->isSeparator() ? L("-") : item->text();
            // A separator is kept only after a real item. Separator, A, separator, hidden item,
            // separator, B gives "A", "-", "B", because the hidden item is skipped and the second
            // separator then follows a "-". A separator at the very end would be kept.
            if (caption != L("-") || (!captions.isEmpty() && captions.back() != L("-")))
                captions << caption;
        }
        return captions;
    }
    // Gets the market from the main form, so the form knows it, and shows it in the given view.
    // Tests take it out again with SetMarket(nullptr) before they end.
    std::shared_ptr<TAutoMarket> BindMarket(TMarketViewFrame& frame, qint32 marketId)
    {
        const auto market = Form().GetAutoMarket(1, marketId, 0, QStringLiteral("Race %1").arg(marketId));
        frame.SetMarket(market);
        return market;
    }
    // A separate market window as the registry sees it.
    TMarketViewFrame* AddSeparateWindow()
    {
        auto* window = new QWidget;
        // The mark is set before the window is registered, so the registry finds it in place from
        // the start.
        window->setProperty(SeparateMarketWindowProperty, true);
        auto* frame = new TMarketViewFrame(window, &AppSettings());
        (new QVBoxLayout(window))->addWidget(frame);
        // TearDown finds the window here to unregister and delete it. The frame is the window's
        // child and goes with it, so callers must not delete the frame.
        Windows.push_back(window);
        Form().AddMarketViewForm(window);
        return frame;
    }

    // A test may reset this early to see how things behave without a main window. The form
    // accessors must not be used after that.
    std::unique_ptr<TMainWindowHarness> Harness;
    // Owning raw pointers, filled by AddSeparateWindow and freed in TearDown.
    std::vector<QWidget*> Windows;
};

TEST_F(MainMenuTest, EveryMenuWithItsItems)
{
    const QStringList titles = [&] {
        QStringList result;
        for (const QAction* title : Bar().actions())
            result << title->text();
        return result;
    }();
    EXPECT_EQ(titles, (QStringList {L("&File"), L("&Market"), L("&Bets"), L("&Tools"), L("St&yles"), L("&Help")}));
    // Finds a menu by its title in the bar. The title needs its ampersand, just as in the list
    // checked above.
    const auto menu = [&](const char* title) { return ItemNamed(Bar().actions(), L(title))->menu(); };
    EXPECT_EQ(Captions(menu("&File")), (QStringList {L("&Log in..."), L("-"), L("&Statistics..."), L("-"),
                                           L("S&imulation Mode..."), L("-"), L("&Exit")}));
    EXPECT_EQ(Captions(menu("&Market")),
        (QStringList {L("&Add to the Watch List"), L("-"), L("&Watch List..."), L("-"), L("&Overview Chart...")}));
    // These are the entries left once hidden items are skipped and neighbouring separators merged,
    // so a command that becomes visible by mistake shows up as an extra entry.
    const QStringList bets = {L("&Amend Bet..."), L("-"), L("&Cancel Selected"), L("Ca&ncel All"), L("-"),
        L("&Dutching (Back)..."), L("D&utching (Lay)..."), L("-"), L("&Back All..."), L("&Lay All..."), L("-"),
        L("Cl&ose Trade"), L("-"), L("Add &Pending Offset Bet..."), L("Add P&ending Stop Loss Bet..."), L("-"),
        L("&Greening Up Price")};
    EXPECT_EQ(Captions(menu("&Bets")), bets);
    const QStringList tools = {L("&Options..."), L("-"), L("S&elect Market(s)..."), L("-"), L("&Strategy Editor..."),
        L("-"), L("&Autopilot Manager..."), L("-"), L("&User Variables Manager...")};
    EXPECT_EQ(Captions(menu("&Tools")), tools);
    EXPECT_EQ(Captions(menu("&Help")),
        (QStringList {L("&Contents"), L("&Getting started with Skelvor tutorial"), L("&Check for Updates..."), L("-"),
            L("&Visit Skelvor Web site..."), L("-"), L("&About...")}));
    // A submenu is reached through the action that opens it, so its caption appears in the
    // parent's list above and its items are compared here.
    const QMenu* greening = ItemNamed(menu("&Bets")->actions(), L("&Greening Up Price"))->menu();
    EXPECT_EQ(Captions(greening), (QStringList {L("&Use available price"), L("U&se the most profitable price")}));
    // The market view's own commands sit behind their tags.
    EXPECT_EQ(Form().FindMenuItemByTag(2003), Frame().cmdCancelAllBets);
    EXPECT_EQ(Form().FindMenuItemByTag(1002), Frame().cmdOverviewChart);
    EXPECT_EQ(Form().FindMenuItemByTag(2010), Frame().cmdAddPendingStopLossBet);
    EXPECT_EQ(Form().FindMenuItemByTag(6002), Form().cmdGettingStarted);
    // A tag on a whole menu leads to the action that opens it and not to one of its items.
    EXPECT_EQ(Form().FindMenuItemByTag(5000), menu("St&yles")->menuAction());
}

TEST_F(MainMenuTest, TagsAreFoundDepthFirstAndAMissingOneRaises)
{
    // Works by taking the shared tag away from one holder after another. Each removal must bring
    // up the next one in search order.
    QMenu* bets = ItemNamed(Bar().actions(), L("&Bets"))->menu();
    QAction* greening = ItemNamed(bets->actions(), L("&Greening Up Price"));
    // One tag on a submenu, on an item inside it and on a later menu's item:
    // the submenu comes before its items, which come before the later menu.
    for (QAction* item : {greening, Form().cmdUseAvailPrice, Form().cmdOptions})
        item->setProperty(MenuTagProperty, 777);
    EXPECT_EQ(Form().FindMenuItemByTag(777), greening);
    // Setting an invalid QVariant removes a dynamic property in Qt, so this action no longer
    // carries any tag.
    greening->setProperty(MenuTagProperty, QVariant());
    EXPECT_EQ(Form().FindMenuItemByTag(777), Form().cmdUseAvailPrice);
    Form().cmdUseAvailPrice->setProperty(MenuTagProperty, QVariant());
    EXPECT_EQ(Form().FindMenuItemByTag(777), Form().cmdOptions);

    // The plain lookup reports a missing tag with null. The functions below, which have to act on
    // the item, raise instead.
    EXPECT_EQ(Form().FindMenuItemByTag(4242), nullptr);
    // Returns the text of the raised Exception, or an empty string when the step raises nothing,
    // so a step that stopped raising would fail the comparison.
    const auto message = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { Form().MenuItemCaption(4242); }), L("Unable to find menu item. Tag: 4242."));
    EXPECT_EQ(message([&] { Form().SetMenuItemCaption(4242, L("x")); }), L("Unable to find menu item. Tag: 4242."));
    EXPECT_EQ(message([&] { Form().SetMenuItemVisible(4242, false); }), L("Unable to find menu item. Tag: 4242."));
    // Exists only to have an action to bind. The failure is expected in the lookup, whose message
    // has its own wording for actions.
    QAction spare;
    EXPECT_EQ(message([&] { Form().BindMenuItemAction(4242, &spare); }),
        L("Unable to find menu item for the action. Tag: 4242."));
    // The same setter with a tag that exists, to show that it reaches the real command and does
    // not merely raise for wrong ones.
    Form().SetMenuItemCaption(6006, L("&Visit the maker"));
    EXPECT_EQ(Form().cmdVisitWebsite->text(), L("&Visit the maker"));
}

TEST_F(MainMenuTest, BetsCancelAllRunsTheEmbeddedViewsCancelAll)
{
    // Nothing to cancel without a market: the item waits.
    ASSERT_NE(Harness->OpenMenu(L("&Bets")), nullptr);
    // Read while the menu is open. The Escape that follows closes it, so the later click starts
    // from a closed menu bar.
    EXPECT_FALSE(Form().FindMenuItemByTag(2003)->isEnabled());
    KeyThroughWindow(ItemNamed(Bar().actions(), L("&Bets"))->menu(), Qt::Key_Escape);

    BindMarket(Frame(), 881001);
    // The question is the evidence that the command ran, so the confirmation must be on.
    Frame().Settings()->FConfirmCancelAll = true;
    QList<QObject*> askedBy;
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        // The owner of the box tells which view asked, and the answer "no" keeps the command from
        // going further.
        askedBy << call.Owner;
        EXPECT_EQ(call.Text, L("Are you sure you want to cancel all unmatched and pending bets?"));
        return mrNo;
    });
    ASSERT_TRUE(Harness->ClickMenu({L("&Bets"), L("Ca&ncel All")}));
    EXPECT_EQ(askedBy, QList<QObject*> {&Frame()});
    // Put back before the fixture closes the window, so neither the question nor the market is
    // left for the teardown.
    Frame().Settings()->FConfirmCancelAll = false;
    Frame().SetMarket(nullptr);
}

TEST_F(MainMenuTest, CancelAllInAllWindowsReachesTheEmbeddedViewFirst)
{
    TMarketViewFrame* separate = AddSeparateWindow();
    // The separate view gets its market first, so the expected order, embedded view first, cannot
    // come from the order of binding.
    BindMarket(*separate, 881002);
    BindMarket(Frame(), 881003);
    AppSettings().FConfirmCancelAll = true;
    for (TMarketViewFrame* frame : {&Frame(), separate})
        frame->Settings()->FConfirmCancelAll = true;
    QList<QObject*> askedBy;
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        askedBy << call.Owner;
        // A "no" in the first view must not end the round: the second view still has to ask.
        return mrNo;
    });
    // Its hot key from the options (Ctrl+Alt+Z), pressed in the main window.
    EXPECT_EQ(Form().cmdCancelAllBetsInAllWindows->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    Form().activateWindow();
    // Qt matches a shortcut only in the active window, so the key press would go nowhere without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    KeyThroughWindow(&Form(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    // One question per view. A second one from the same view would show that the key had run the
    // command twice.
    EXPECT_EQ(askedBy, (QList<QObject*> {&Frame(), separate}));
    // The back-or-lay dialog keeps it working too.
    EXPECT_TRUE(CancelActions().contains(Form().cmdCancelAllBetsInAllWindows));
    AppSettings().FConfirmCancelAll = false;
    for (TMarketViewFrame* frame : {&Frame(), separate}) {
        frame->Settings()->FConfirmCancelAll = false;
        frame->SetMarket(nullptr);
    }
}

TEST_F(MainMenuTest, TheOptionsGiveTheTenHotKeysAndADisabledOneGivesNone)
{
    TOptions& options = AppOptions();
    TTradingPanel& panel = *Form().TradingPanel();
    // Pairs each command with the option that holds its key. The loops below walk this list in the
    // same order, which is how the expected keys are worked out again.
    const std::pair<QAction*, TAppShortcut*> hotKeys[] = {
        {Form().cmdUseAvailPrice, options.SC_UseAvailPrice()},
        {Form().cmdUseMostProfitPrice, options.SC_UseMostProfitPrice()},
        {panel.cmdToggleLayStakeIsLiability, options.SC_ToggleLayStakeIsLiability()},
        {panel.cmdToggleBackStakeIsProfit, options.SC_ToggleBackStakeIsProfit()},
        {panel.cmdToggleTrading, options.SC_ToggleTrading()},
        {Form().cmdCancelAllBetsInAllWindows, options.SC_CancelAllInAllWindows()},
        {panel.cmdToggleConfirm, options.SC_ToggleConfirm()},
        {panel.cmdToggleConfirmGreeningUp, options.SC_ToggleConfirmGreenGreeningUp()},
        {Form().cmdCollapseExpandMainParams, options.SC_CollapseExpandMainParams()},
        {Form().cmdSelectMarkets, options.SC_OpenMarketSelector()},
    };
    // Each its own key (F3 upwards), every one enabled; then every one off.
    TShortCut key = 0x72;
    // The ten pairs get Shift with 0x72 up to 0x7B, so no two share a key and a swapped pair would
    // be noticed.
    for (const auto& [action, shortcut] : hotKeys) {
        shortcut->SetShortcut(scShift | key++);
        shortcut->SetEnabled(true);
    }
    Form().ApplyOptions();
    // Starts the count again, so the n-th command is compared with the key that the n-th option
    // was given.
    key = 0x72;
    for (const auto& [action, shortcut] : hotKeys)
        EXPECT_EQ(action->shortcut(), QKeySequence(*ShortCutToKeyCombination(scShift | key++)))
            << action->objectName().toStdString();
    // The keys stay stored in the options. If the commands end up without shortcuts, it is the
    // disabled state that did it.
    for (const auto& [action, shortcut] : hotKeys)
        shortcut->SetEnabled(false);
    Form().ApplyOptions();
    for (const auto& [action, shortcut] : hotKeys)
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->objectName().toStdString();
}

TEST_F(MainMenuTest, ApplyingTheOptionsReachesTheWindowsParts)
{
    AppOptions().SetRefreshBalance(false);
    AppOptions().SetAPIDataReqThreshold(7);
    Form().ApplyOptions();
    // The two timers exclude each other: with the refresh off only the inverted one runs, with it
    // on only the other.
    EXPECT_FALSE(Form().BalanceTimer->isActive());
    EXPECT_TRUE(Form().BalanceTimerInverted->isActive());
    EXPECT_EQ(GlobalDataRequestManager()->Threshold(), 7);
    AppOptions().SetRefreshBalance(true);
    AppOptions().SetRefreshBalanceRate(45);
    AppOptions().SetAPIDataReqThreshold(25);
    Form().ApplyOptions();
    EXPECT_TRUE(Form().BalanceTimer->isActive());
    // The option counts seconds and the timer milliseconds, so 45 becomes 45000.
    EXPECT_EQ(Form().BalanceTimer->interval(), 45000);
    EXPECT_FALSE(Form().BalanceTimerInverted->isActive());
    // A request for 25 ends at MaxAPIDataReqThreshold, while the 7 above came through unchanged.
    EXPECT_EQ(GlobalDataRequestManager()->Threshold(), MaxAPIDataReqThreshold);
    // The fixture's teardown does not reset these two options, so the test does it and applies
    // them while the window still exists.
    AppOptions().SetRefreshBalance(false);
    AppOptions().SetAPIDataReqThreshold(DefaultAPIDataReqThreshold);
    Form().ApplyOptions();
}

// Goes through the same dialog twice with the same change and a different button, so any
// difference in the outcome comes from the button alone.
TEST_F(MainMenuTest, OptionsOkAppliesAndWritesCancelChangesNothing)
{
    // The status text compared at the end names the client, which is known only after a login.
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Form().StatusText(3).isEmpty());
    // Queues what to do with the dialog before the menu click that opens it. The button's name is
    // captured by value because the step runs after this lambda has returned.
    const auto answer = [&](const char* button) {
        Harness->Driver.Then<TOptionsForm>([button](TOptionsForm* form) {
            auto* box = form->findChild<QCheckBox*>(L("chkShowUsername"));
            ASSERT_NE(box, nullptr);
            // Brings the page that holds the box to the front, since a click through the window
            // needs the box to be visible.
            for (int i = 0; i < form->Pages()->count(); ++i)
                if (form->Pages()->widget(i)->isAncestorOf(box))
                    form->Pages()->setCurrentIndex(i);
            ClickCheckBoxThroughWindow(box);
            EXPECT_TRUE(ClickThroughWindow(form->findChild<QPushButton*>(L(button))));
        });
    };
    answer("btnCancel");
    ASSERT_TRUE(Harness->ClickMenu({L("&Tools"), L("&Options...")}));
    ASSERT_TRUE(Harness->Driver.Finished());
    // The box was ticked before Cancel, so an unchanged option shows that the dialog does not
    // write through while it is being edited.
    EXPECT_FALSE(AppOptions().ShowUsername());
    EXPECT_TRUE(Form().StatusText(3).isEmpty());

    answer("btnOk");
    ASSERT_TRUE(Harness->ClickMenu({L("&Tools"), L("&Options...")}));
    ASSERT_TRUE(Harness->Driver.Finished());
    // The box starts unticked again after the cancelled round, so one click turns it on.
    EXPECT_TRUE(AppOptions().ShowUsername());
    EXPECT_EQ(Form().StatusText(3), L("Client Id: 4711 (trader)"));
    // A second options object on the same group and section holds only what it reads from the
    // store, so it proves the write and not just the change in memory.
    TOptions stored {QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)};
    stored.ReadOptions();
    EXPECT_TRUE(stored.ShowUsername());
}

TEST_F(MainMenuTest, TheGreeningUpPriceFollowsItsItemsAndIsWritten)
{
    // Relies on the fixture leaving the available price as the default for each test.
    EXPECT_TRUE(Form().cmdUseAvailPrice->isChecked());
    ASSERT_TRUE(Harness->ClickMenu({L("&Bets"), L("&Greening Up Price"), L("U&se the most profitable price")}));
    EXPECT_EQ(AppOptions().GreeningUpPrice(), gpTheBestPossible);
    EXPECT_TRUE(Form().cmdUseMostProfitPrice->isChecked());
    // The two items act as a pair: choosing one has to clear the other's check.
    EXPECT_FALSE(Form().cmdUseAvailPrice->isChecked());
    // Read through a fresh object, so the value comes from the store and not from the running
    // options.
    TOptions stored {QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)};
    stored.ReadOptions();
    EXPECT_EQ(stored.GreeningUpPrice(), gpTheBestPossible);
    ASSERT_TRUE(Harness->ClickMenu({L("&Bets"), L("&Greening Up Price"), L("&Use available price")}));
    EXPECT_EQ(AppOptions().GreeningUpPrice(), gpAvailable);
    EXPECT_TRUE(Form().cmdUseAvailPrice->isChecked());
}

TEST_F(MainMenuTest, UserVariablesManagerNeedsALoginAndWithoutAMarketOpensOnTheGlobalScope)
{
    ASSERT_NE(Harness->OpenMenu(L("&Tools")), nullptr);
    EXPECT_FALSE(Form().cmdUserVariablesManager->isEnabled());
    KeyThroughWindow(ItemNamed(Bar().actions(), L("&Tools"))->menu(), Qt::Key_Escape);
    ASSERT_TRUE(Harness->LogIn());
    // The global scope is expected only because no market is open, so this condition is checked
    // before the manager is opened.
    ASSERT_EQ(Form().GetCurrentMarket(), nullptr);
    ASSERT_TRUE(Harness->ClickMenu({L("&Tools"), L("&User Variables Manager...")}));
    TUserVarsMgrForm* manager = UserVarsManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->lbScopeName->text(), L("Global"));
    ASSERT_NE(manager->tvScopes->currentItem(), nullptr);
    // An item without a parent stands at the top level of the tree, so the selection is not a
    // scope nested under another.
    EXPECT_EQ(manager->tvScopes->currentItem()->parent(), nullptr);
}

TEST_F(MainMenuTest, StatisticsOpensTheRequestStatistics)
{
    ASSERT_TRUE(Harness->ClickMenu({L("&File"), L("&Statistics...")}));
    // Looked for among the application's visible top-level windows by its object name. It has to
    // be closed here, as the fixture does not know about it.
    QWidget* stats = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == L("APICallsStatsForm"))
            stats = window;
    ASSERT_NE(stats, nullptr);
    stats->close();
}

// ---- Styles -----------------------------------------------------------------------------------

class MainMenuStylesTest : public MainMenuTest {
protected:
    void SetUp() override
    {
        // The table has to exist before the main window is built, because the Styles menu lists
        // its names.
        BuildStyleTable(QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles"));
        SavedStyle = GetCurrentStyleName();
        MainMenuTest::SetUp();
    }
    void TearDown() override
    {
        // The test stores another style name, and this puts the earlier one back for whatever runs
        // next.
        SaveStyleName(SavedStyle);
        MainMenuTest::TearDown();
    }
    QMenu* Styles() { return ItemNamed(Bar().actions(), L("St&yles"))->menu(); }
    // Joins the captions of all checked styles. With exactly one checked the result is its name,
    // while two would give a joined text that matches no style and none an empty one.
    QString Checked()
    {
        QString checked;
        for (const QAction* style : Styles()->actions())
            if (style->isChecked())
                checked += style->text();
        return checked;
    }
    QString SavedStyle;
};

TEST_F(MainMenuStylesTest, AnotherStyleAsksForARestartAndMovesTheCheckTheSameOneDoesNothing)
{
    QStringList names;
    GetStyleNames(names);
    ASSERT_GE(names.size(), 2);
    ASSERT_TRUE(names.contains(L("Midnight")));
    EXPECT_EQ(Captions(Styles()), names);
    EXPECT_EQ(Checked(), ActiveStyleName());
    // Takes whichever of the two is not in use, so the test works under either style: with
    // Midnight active it picks Daylight.
    const QString other = ActiveStyleName() == L("Midnight") ? L("Daylight") : L("Midnight");
    QStringList boxes;
    TScopedMessageBoxHandler answer([&](const TMessageBoxCall& call) {
        boxes << call.Text;
        EXPECT_EQ(call.Type, mtInformation);
        return mrOk;
    });
    ASSERT_TRUE(Harness->ClickMenu({L("St&yles"), other}));
    EXPECT_EQ(boxes, QStringList {L("Skelvor must be restarted for this change to take effect.")});
    // The check follows the stored choice and not the look in use, so from here on the two differ.
    EXPECT_EQ(Checked(), other);
    EXPECT_EQ(ReadSavedStyleName(), other);
    // The look itself changes only at the next start.
    EXPECT_NE(ActiveStyleName(), other);

    // Emptied so that only a box from the second click could be found. That click repeats the
    // stored choice, which is still not the active style, so "the same" is measured against the
    // choice.
    boxes.clear();
    ASSERT_TRUE(Harness->ClickMenu({L("St&yles"), other}));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(Checked(), other);
}

// ---- The wheel over the strategy chooser ---------------------------------------------------------

TEST_F(MainMenuTest, TheWheelOverAClosedStrategyChooserChangesNothing)
{
    // A window of its own, outside the main form. The chooser is recognised without being part of
    // the main window.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* chooser = new QComboBox(&host);
    // The object name is what sets the two boxes apart. They are otherwise built alike, so the
    // second serves as the control.
    chooser->setObjectName(L("cbStrategy2"));
    auto* other = new QComboBox(&host);
    other->setObjectName(L("cbOther"));
    for (QComboBox* combo : {chooser, other}) {
        // Adding items to an empty box selects the first, so both start at index 0 on the blank
        // entry.
        combo->addItems({L(""), L("Alpha"), L("Beta")});
        layout->addWidget(combo);
    }
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const auto turn = [](QComboBox* combo) {
        const QPointF at = QPointF(combo->rect().center());
        // An angle of -120 is one notch towards the user, which moves a closed box one entry down.
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
    };
    turn(chooser);
    EXPECT_EQ(chooser->currentIndex(), 0);
    turn(other);
    // The control moved from 0 to 1, so the event itself works and the chooser's stillness is not
    // due to a badly built one.
    EXPECT_EQ(other->currentIndex(), 1);
    // Without the main window the chooser turns like any box.
    Harness.reset();
    // The same box and the same turn now move it, so what held it back went away with the main
    // window.
    turn(chooser);
    EXPECT_EQ(chooser->currentIndex(), 1);
}

} // namespace
