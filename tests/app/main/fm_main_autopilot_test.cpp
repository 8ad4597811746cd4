// The main window's autopilot against the local exchange: the automatic start
// after login, a pass that takes a market with its strategy, the indicator
// with its "Stop All" pop-up, and logout.

#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data.h>
#include <app/autopilot/autopilot_run.h>
#include <app/autopilot/fm_autopilot_manager.h>
#include <app/main/application.h>
#include <app/main/fm_main.h>
#include <app/selector/fm_market_selector.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/object_file.h>
#include <tests/support/test_support.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/ui/support/main_window_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/list_view_ex.h>
#include <ui/automation/strategy_store.h>
#include <ui/controls/message_dlg.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QToolBar>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {


// Keeps the file's text up to where `marker` last begins: a file that broke
// off there.
::testing::AssertionResult BreakOffAt(const QString& fileName, const char* marker)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite))
        return ::testing::AssertionFailure() << "cannot open " << fileName.toStdString();
    // lastIndexOf gives -1 when the marker is absent and 0 when the file begins with it. Both are
    // refused, so a missing marker fails the test instead of leaving the file whole. Otherwise the
    // offset is also the new length in bytes: the marker and all after it go.
    const qsizetype cut = file.readAll().lastIndexOf(marker);
    if (cut <= 0 || !file.resize(cut))
        return ::testing::AssertionFailure() << "cannot cut " << fileName.toStdString() << " at " << marker;
    return ::testing::AssertionSuccess();
}

// Gives each test one strategy, "Scalp", one horse racing market, and one auto-start entity,
// "Races", that ties a preset to the strategy. The tests choose the session type themselves before
// LogIn. TearDown undoes the setup in a fixed order: manager window, session, main window,
// markets, autopilot data, strategies.
class AutopilotMainWindowTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        RegisterObjectFileClasses();
        RegisterAutopilotDataClasses();
        // Remembers whether the list existed beforehand, so that TearDown frees just a list made
        // here.
        OwnList = !StrategyList();
        if (OwnList)
            CreateStrategyList();
        StrategyList()->Clear();
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Scalp"));
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRuleName(QStringLiteral("R"));
        Strategy->AddRule(rule);
        StrategyList()->Add(Strategy);

        Betting.Install(Double());
        TDoubleMarket market;
        market.MarketId = "1.880001";
        market.MarketName = "R1 7f Hcap";
        // Taken from the clock, 1800 seconds or 30 minutes ahead, so the market is yet to start
        // whenever the test runs.
        market.MarketStartTime
            = FormatISODateTimeUTC(QDateTimeToDateTime(QDateTime::currentDateTime().addSecs(1800))).toStdString();
        market.EventTypeId = "7";
        market.EventTypeName = "Horse Racing";
        market.EventId = "3100";
        market.EventName = "Ascot";
        market.TotalMatched = 2000;
        TDoubleRunner runner;
        runner.SelectionId = 11;
        runner.Name = "One";
        // Both runners are copies of one and share the name "One"; the next line sets the second
        // apart by its id, 12 against 11.
        market.Runners = {runner, runner};
        market.Runners[1].SelectionId = 12;
        Betting.AddMarket(market);

        // Data left in memory and on disk goes before the load, so the preset and entity added
        // below do not join those of an earlier test.
        FreeAutopilotData();
        QFile::remove(QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName)));
        LoadAutopilotData();
        TAutopilotDataNew* data = AutopilotData();
        TPreset* preset = data->Presets().Add();
        preset->SetPresetName(QStringLiteral("Horses"));
        preset->SearchParams().SetInplay(ynNo);
        // "7" is the EventTypeId given to the market above, which is what lets the preset find it.
        preset->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("7"));
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QStringLiteral("Races"));
        entity->SetAutoStart(true);
        entity->SetPreset(preset);
        entity->SetStrategy(Strategy);
        // Ownership moves into the autopilot data. The pointer kept in the fixture is good until
        // FreeAutopilotData.
        Entity = data->AddAutopilotEntity(std::move(entity));
        SavedType = AppOptions().BFAPIType();
        // The window is built last, once the strategy list, the exchange double and the autopilot
        // data are in place.
        Harness = std::make_unique<TMainWindowHarness>();
    }
    void TearDown() override
    {
        // The manager closes first, while the main window and the data still exist. Answering mrNo
        // keeps a question from waiting for a user. Should the close leave no manager behind, the
        // delete gets null and does nothing.
        if (AutopilotManager()) {
            const TScopedMessageBoxHandler discard(mrNo);
            CloseAutopilotManager();
            delete AutopilotManager();
        }
        // Some tests end logged out, so the session is closed here just when it is still open.
        if (Harness && Harness->Alive() && Form().LoggedIn())
            Harness->LogOut();
        Harness.reset();
        SetCurrentMarketManager(nullptr);
        // Markets let go of their strategies before the watch list and then the strategy list are
        // emptied.
        for (int i = 0; i < GetMWLMarketCount(); ++i)
            if (const auto market = std::dynamic_pointer_cast<TAutoMarket>(GetMWLMarket(i)))
                market->SetAutoStrategy(nullptr);
        ClearMWL();
        FreeAutopilotData();
        QFile::remove(QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName)));
        StrategyList()->Clear();
        if (OwnList)
            FreeStrategyList();
        AppOptions().SetBFAPIType(SavedType);
        TSessionDoubleTest::TearDown();
    }
    TMainForm& Form() { return Harness->Form(); }
    QString LogText() { return Log.Text(); }
    std::shared_ptr<TAutoMarket> WatchedMarket() const
    {
        // Markets of other classes are passed over by the cast. The number is the part of
        // "1.880001" after the point. Null means the market is not in the watch list yet, so
        // callers can poll this.
        for (int i = 0; i < GetMWLMarketCount(); ++i)
            if (const auto market = std::dynamic_pointer_cast<TAutoMarket>(GetMWLMarket(i));
                market && market->MarketId() == 880001)
                return market;
        return nullptr;
    }
    // Opens the indicator's pop-up as a right click does.
    QMenu* OpenPopup()
    {
        QLabel* indicator = Form().plAutopilotIndicator;
        const QPoint pos = indicator->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, indicator->mapToGlobal(pos));
        // sendEvent delivers the event before it returns, so an event on the stack is enough. It
        // goes straight to the label, whether or not the label is visible.
        QApplication::sendEvent(indicator, &event);
        auto* menu = Form().findChild<QMenu*>(QStringLiteral("pmAutopilot"));
        // Null stands both for a menu that was not found and for one that did not show within
        // WaitMs; the tests assert on it before using the menu.
        return menu && QTest::qWaitFor([menu] { return menu->isVisible(); }, WaitMs) ? menu : nullptr;
    }

    TDoubleBetting Betting;
    std::shared_ptr<TAutoStrategy> Strategy;
    // Not owned: it points into the autopilot data and must be cleared when a test frees that
    // data.
    TAutopilotEntity* Entity = nullptr;
    std::unique_ptr<TMainWindowHarness> Harness;
    TBFAPIType SavedType = baAPING;
    TEventLogCapture Log;
    bool OwnList = false;
};

TEST_F(AutopilotMainWindowTest, LoginStartsTheEntityWhichTakesAMarketAndLogoutStopsIt)
{
    AppOptions().SetBFAPIType(baAPING);
    EXPECT_FALSE(Form().plAutopilotIndicator->isVisible());
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Entity->Active());
    EXPECT_TRUE(Form().AutopilotTimer->isActive());
    // The interval is in milliseconds: 3 seconds between ticks.
    EXPECT_EQ(Form().AutopilotTimer->interval(), 3000);
    EXPECT_TRUE(Form().plAutopilotIndicator->isVisible());
    EXPECT_EQ(Form().plAutopilotIndicator->text(), QLatin1String("Autopilot: 1 active"));

    // The wait runs the event loop, which lets the timer and the exchange replies through. The
    // market is looked up again on each try, since it may be missing at first or be listed before
    // it has its strategy.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const auto market = WatchedMarket();
            return market && market->AutoStrategy();
        },
        WaitMs));
    // Compared by id rather than by pointer, so the check holds even if the market has its own
    // copy of the strategy.
    EXPECT_EQ(WatchedMarket()->AutoStrategy()->Id(), Strategy->Id());
    // Lets the pass finish, so that the logout below does not fall in the middle of one.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().AutopilotRun()->PassRunning(); }, WaitMs));

    ASSERT_TRUE(Harness->LogOut());
    EXPECT_FALSE(Entity->Active());
    EXPECT_FALSE(Form().AutopilotTimer->isActive());
    EXPECT_FALSE(Form().plAutopilotIndicator->isVisible());
    // Read after the logout, so that one text holds both the start and the stop message.
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QLatin1String("Autopilot entity \"Races\" has been started!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("Autopilot entity \"Races\" has been stopped!")));
}

// A file cut inside the entity: it comes back with fewer conditions than
// were set, so the login starts nothing and the trader is told of the file.
TEST_F(AutopilotMainWindowTest, AnEntityReadInPartDoesNotStartAtLoginAndTheErrorIsShown)
{
    AppOptions().SetBFAPIType(baAPING);
    auto volume = std::make_unique<TMarketVolumeAPCondition>();
    volume->SetVolume(100);
    // The order matters: this first condition survives the cut, while the second is where the file
    // breaks off. Of two conditions set, one is left, as checked below.
    Entity->AddAPCondition(std::move(volume));
    Entity->AddAPCondition(std::make_unique<TMarketNumberOfSelectionsAPCondition>());
    SaveAutopilotData();
    const QString fileName = QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName));
    ASSERT_TRUE(BreakOffAt(fileName, "object TMarketNumberOfSelectionsAPCondition"));
    // With the data in memory gone, the conditions can come back just from the cut file. The
    // entity pointer would dangle, so it is cleared too.
    FreeAutopilotData();
    Entity = nullptr;

    {
        const TShownExceptions shown;
        TScopedMessageBoxHandler answer(mrOk);
        ASSERT_TRUE(Harness->LogIn());
        // Exactly one message is expected, and it must name the data file.
        ASSERT_EQ(answer.Calls().size(), 1u);
        EXPECT_TRUE(answer.Calls().front().Text.contains(QLatin1String(AutopilotDataFileName)))
            << answer.Calls().front().Text.toStdString();
    }
    ASSERT_NE(AutopilotData(), nullptr);
    ASSERT_EQ(AutopilotData()->AutopilotEntityCount(), 1);
    const TAutopilotEntity* loaded = AutopilotData()->GetAutopilotEntity(0);
    EXPECT_EQ(loaded->APConditionCount(), 1);
    // The entity is kept and marked as partly read rather than dropped, so it can be seen but has
    // not been started.
    EXPECT_TRUE(loaded->PartlyRead());
    EXPECT_FALSE(loaded->Active());
    EXPECT_FALSE(Form().plAutopilotIndicator->isVisible());
    EXPECT_FALSE(LogText().contains(QLatin1String("has been started!")));
}

// The entity's strategy comes from a file that broke off before its last
// rule: the login leaves the entity stopped and names the strategy.
TEST_F(AutopilotMainWindowTest, AnEntityWhoseStrategyWasReadInPartDoesNotStartAtLogin)
{
    AppOptions().SetBFAPIType(baAPING);
    auto whole = std::make_shared<TAutoStrategy>();
    whole->SetStrategyName(QStringLiteral("Cut Short"));
    // Two rules are needed: BreakOffAt cuts at the last marker, so "Stop Loss" is lost and the
    // text of "Enter" stays in the file.
    for (const char* name : {"Enter", "Stop Loss"}) {
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRuleName(QString::fromLatin1(name));
        whole->AddRule(rule);
    }
    SaveStrategyFile(*whole, {});
    const QString fileName = QDir(StrategiesFolder()).filePath(StrategyFileName(whole->StrategyName()));
    // The destructor removes the file even when an ASSERT below leaves the test early.
    struct TRemoveFile {
        QString Name;
        ~TRemoveFile() { QFile::remove(Name); }
    } removeFile{fileName};
    // The file breaks off where the second rule begins.
    ASSERT_TRUE(BreakOffAt(fileName, "  object TAutoRule"));
    // Empties the list so that it is filled from disk. The fixture's own pointer keeps "Scalp"
    // alive.
    StrategyList()->Clear();
    ASSERT_EQ(LoadAllStrategies().Errors.size(), 1u);
    std::shared_ptr<TAutoStrategy> damaged;
    // Found by name, so the test does not depend on the strategy's place in the list.
    for (int i = 0; i < StrategyList()->Count(); ++i)
        if (StrategyList()->GetItems(i)->StrategyName() == whole->StrategyName())
            damaged = StrategyList()->GetItems(i);
    ASSERT_TRUE(damaged);
    ASSERT_FALSE(StrategyLoadError(*damaged).isEmpty());
    // Below two rather than exactly one: the test asks that a rule is missing, not how much of the
    // rest was kept.
    EXPECT_LT(damaged->RuleCount(), 2);
    // The entity stays in memory here, unlike in the test before; the damage lies in its strategy
    // alone.
    Entity->SetStrategy(damaged);

    {
        TScopedMessageBoxHandler answer(mrOk);
        ASSERT_TRUE(Harness->LogIn());
        ASSERT_EQ(answer.Calls().size(), 1u);
        const QString shown = answer.Calls().front().Text;
        // The message must name both the strategy and the entity it holds back.
        EXPECT_TRUE(shown.contains(QLatin1String("\"Cut Short\""))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String("\"Races\""))) << shown.toStdString();
    }
    EXPECT_FALSE(Entity->Active());
    EXPECT_FALSE(Form().plAutopilotIndicator->isVisible());
    const QString log = LogText();
    EXPECT_FALSE(log.contains(QLatin1String("has been started!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("\"Cut Short\""))) << log.toStdString();
}

TEST_F(AutopilotMainWindowTest, TheSelectorsPresetsAreTheAutopilotsOwn)
{
    ASSERT_TRUE(MarketSelectorHooks().Presets);
    // Comparing addresses shows that the selector works on the same preset list, not on a copy.
    EXPECT_EQ(MarketSelectorHooks().Presets(), &AutopilotData()->Presets());
    // SetUp removed the data file, so the preset name found below was written after that.
    MarketSelectorHooks().SaveAutopilotData();
    QFile file(QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("PresetName = 'Horses'"));
}

// The entity keeps the auto-start set in SetUp, so the session type is what holds it back.
TEST_F(AutopilotMainWindowTest, NothingStartsInStreamMode)
{
    AppOptions().SetBFAPIType(baStreamAPI);
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_FALSE(Entity->Active());
    EXPECT_FALSE(Form().plAutopilotIndicator->isVisible());
}

TEST_F(AutopilotMainWindowTest, StopAllFromTheIndicatorsPopup)
{
    AppOptions().SetBFAPIType(baAPING);
    // Started here rather than by login, so that no pass runs meanwhile.
    Entity->SetAutoStart(false);
    ASSERT_TRUE(Harness->LogIn());
    Form().AutopilotTimer->stop();
    // The entity is switched on directly, past the window's own commands, so the indicator is then
    // refreshed by an explicit call.
    Entity->SetActive(true);
    Form().UpdateAutopilotIndicator();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form().plAutopilotIndicator->isVisible(); }, WaitMs));
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(Form().cmdAutopilotStopAll->isEnabled());
    EXPECT_EQ(Form().cmdAutopilotStopAll->text(), QLatin1String("Stop All"));
    // actionGeometry is in the menu's own coordinates, so its centre is the point to click within
    // the menu window.
    EXPECT_TRUE(ClickThroughWindow(menu, menu->actionGeometry(Form().cmdAutopilotStopAll).center()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().plAutopilotIndicator->isVisible(); }, WaitMs));
    EXPECT_FALSE(Entity->Active());
    // With none running the command is off.
    QMenu* again = OpenPopup();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(Form().cmdAutopilotStopAll->isEnabled());
    again->close();
}

// Takes the command through four states: off before login, on in a baAPING session, off after
// logout, and off again in a baStreamAPI session.
TEST_F(AutopilotMainWindowTest, TheManagerCommandNeedsAnAPINGSession)
{
    AppOptions().SetBFAPIType(baAPING);
    ASSERT_TRUE(Form().cmdAutopilotManager);
    // The command is its own item of the Tools menu, with the menu's accelerator.
    EXPECT_EQ(Form().cmdAutopilotManager->text(), QLatin1String("&Autopilot Manager..."));
    EXPECT_EQ(Form().AutopilotManagerAction(), Form().cmdAutopilotManager);
    EXPECT_FALSE(Form().cmdAutopilotManager->isEnabled());
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_TRUE(Form().cmdAutopilotManager->isEnabled());
    ASSERT_TRUE(Harness->LogOut());
    EXPECT_FALSE(Form().cmdAutopilotManager->isEnabled());
    // The type is changed between sessions, so the next login is the first to use it.
    AppOptions().SetBFAPIType(baStreamAPI);
    ASSERT_TRUE(Harness->LogIn());
    EXPECT_FALSE(Form().cmdAutopilotManager->isEnabled());
}

TEST_F(AutopilotMainWindowTest, TheIndicatorOpensTheManagerWhichFollowsStopAll)
{
    AppOptions().SetBFAPIType(baAPING);
    Entity->SetAutoStart(false);
    // A preset that names a market type may start from the window.
    Entity->Preset()->SearchParams().Facets().AddFacet(fkMarketType, QStringLiteral("WIN"));
    ASSERT_TRUE(Harness->LogIn());
    Form().AutopilotTimer->stop();
    Entity->SetActive(true);
    Form().UpdateAutopilotIndicator();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Form().plAutopilotIndicator->isVisible(); }, WaitMs));

    EXPECT_TRUE(ClickThroughWindow(Form().plAutopilotIndicator));
    TAutopilotManagerForm* manager = AutopilotManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->EntityCount(), 1);
    EXPECT_TRUE(manager->EntityAt(0)->Active());
    // The manager's actions are off while the entity runs and come back once it is stopped, as
    // checked after "Stop All".
    EXPECT_FALSE(manager->ActionsEnabled());

    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(ClickThroughWindow(menu, menu->actionGeometry(Form().cmdAutopilotStopAll).center()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().plAutopilotIndicator->isVisible(); }, WaitMs));
    // The manager stayed open during "Stop All", so these checks show that it was brought up to
    // date without being reopened.
    EXPECT_FALSE(manager->EntityAt(0)->Active());
    EXPECT_TRUE(manager->ActionsEnabled());
    EXPECT_EQ(manager->StatusText(), QLatin1String("1 entities, 0 active."));

    // Started from the window, the indicator hears of it.
    manager->lvEntities->SelectIndex(0);
    ASSERT_TRUE(manager->cmdStart->isEnabled());
    // The button is reached through its tool bar, so the start goes through a real click and not a
    // direct trigger of the action.
    auto* run = manager->findChild<QToolBar*>(QStringLiteral("tbRun"));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(ClickThroughWindow(run->widgetForAction(manager->cmdStart)));
    EXPECT_TRUE(Entity->Active());
    EXPECT_TRUE(Form().plAutopilotIndicator->isVisible());
    EXPECT_EQ(Form().plAutopilotIndicator->text(), QLatin1String("Autopilot: 1 active"));

    // Logout closes the window.
    ASSERT_TRUE(Harness->LogOut());
    // The pointer is null again as well, so TearDown skips its manager branch after this test.
    EXPECT_EQ(AutopilotManager(), nullptr);
}

} // namespace
