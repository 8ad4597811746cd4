#include <app/main/fm_main.h>
#include <app/main/instance_guard.h>
#include <app/main/program.h>
#include <app/main/small_windows.h>
#include <automation/auto_market.h>
#include <exchange/simulation_mode.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/settings_store.h>
#include <model/sound_alerts.h>
#include <model/theme_probe.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/sounds.h>
#include <ui/controls/visual_styles.h>
#include <ui/login/fm_login.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/marked_tabs.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Three copies in a row: each guard holds its file while it lives.
TEST(InstanceGuard, SeesEveryOtherRunningCopy)
{
    QTemporaryDir folder;
    TInstanceGuard first(folder.path());
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(first.AnotherInstance());
    {
        TInstanceGuard second(folder.path());
        EXPECT_TRUE(second.AnotherInstance());
        // A third copy while an allowed second runs beside the first.
        TInstanceGuard third(folder.path());
        EXPECT_TRUE(third.AnotherInstance());
    }
    EXPECT_TRUE(TInstanceGuard(folder.path()).AnotherInstance());
    EXPECT_TRUE(first.FileName().startsWith(folder.path()));
    EXPECT_TRUE(QFileInfo(first.FileName()).fileName().startsWith(QLatin1String("SKELVOR_")));
}

TEST(InstanceGuard, TheLastCopyToEndLetsTheNextStartAlone)
{
    QTemporaryDir folder;
    {
        TInstanceGuard first(folder.path());
        TInstanceGuard second(folder.path());
    }
    EXPECT_FALSE(TInstanceGuard(folder.path()).AnotherInstance());
}

// The whole start: the program's rules, the guard and the window, with the
// version check answered and the message loop replaced by a look at what
// would run.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReopenWorkerThreads();
        Hooks.CheckForUpdates = [this] {
            ++Checks;
            if (const auto log = EventLogFile())
                LogFile = log->LogFn();
            if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, QStringLiteral("Checked.")))
                entry->SetDone();
            return CheckAnswer;
        };
        Hooks.Exec = [this] {
            WindowShown = MainForm && MainForm->isVisible();
            // The run's log is open while the window runs.
            if (const auto log = EventLogFile())
                LogFile = log->LogFn();
            return 0;
        };
        Hooks.GuardFolder = Folder.path();
        AppOptions().SetCreateLog(true);
        AppOptions().WriteOptions();
        // Into the file as well: the options write only what differs from
        // what they last read, and an earlier start may have stored it off.
        TQtSettingsStore settings;
        settings.SetValue(QStringLiteral("Common/Settings/CreateLog"), true);
        settings.Sync();
    }
    void TearDown() override
    {
        ReopenWorkerThreads();
        if (!LogFile.isEmpty())
            QFile::remove(LogFile);
    }

    QString Log() const
    {
        QFile file(LogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir Folder;
    TProgramHooks Hooks = DefaultProgramHooks();
    bool CheckAnswer = true;
    int Checks = 0;
    bool WindowShown = false;
    QString LogFile;
};

TEST_F(ProgramTest, AloneTheProgramOpensItsWindow)
{
    EXPECT_EQ(RunProgram(Hooks), 0);
    EXPECT_EQ(Checks, 1);
    EXPECT_TRUE(WindowShown);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(EventLogFile(), nullptr);
    EXPECT_TRUE(Log().contains(QStringLiteral("Skelvor Session has finished!")));
}

TEST_F(ProgramTest, ARefusedVersionCheckStopsBeforeTheGuard)
{
    CheckAnswer = false;
    bool asked = false;
    Hooks.ConfirmNewInstance = [&asked] { return asked = true; };
    const TInstanceGuard running(Folder.path());
    EXPECT_EQ(RunProgram(Hooks), 0);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(WindowShown);
    EXPECT_EQ(EventLogFile(), nullptr);
    // Flushed, without the closing line of a session that never ran.
    EXPECT_TRUE(Log().contains(QStringLiteral("Checked.")));
    EXPECT_FALSE(Log().contains(QStringLiteral("Session has finished!")));
}

// Another copy runs: the notice asks, and only Yes starts this one.
TEST_F(ProgramTest, ASecondCopyAsksFirst)
{
    const TInstanceGuard running(Folder.path());
    struct TCase {
        const char* Button;
        bool Starts;
    };
    for (const TCase& answer :
        {TCase {"btnNo", false}, TCase {"btnCancel", false}, TCase {"btnYes", true}}) {
        SCOPED_TRACE(answer.Button);
        WindowShown = false;
        LogFile.clear();
        TDialogDriver driver;
        const QString button = QLatin1String(answer.Button);
        driver.Then<TNewInstNoticeForm>([button](TNewInstNoticeForm* form) {
            auto* pressed = form->findChild<QPushButton*>(button);
            ASSERT_NE(pressed, nullptr);
            QTest::mouseClick(pressed, Qt::LeftButton);
        });
        EXPECT_EQ(RunProgram(Hooks), 0);
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(WindowShown, answer.Starts);
        EXPECT_EQ(EventLogFile(), nullptr) << "the log is closed either way";
        ReopenWorkerThreads();
    }
}

// The saved look is applied before the window is made: the Styles menu lists
// the shipped looks with the saved one checked, the dark test follows it and
// marked tabs show orange.
TEST_F(ProgramTest, TheSavedLookIsAppliedBeforeTheWindowAndListedInTheStylesMenu)
{
    Hooks.StylesFolder = QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles");
    SaveStyleName(QStringLiteral("Midnight"));
    QString activeAtWindow;
    QStringList listed;
    QString checked;
    bool dark = false;
    bool marked = false;
    Hooks.Exec = [&] {
        activeAtWindow = ActiveStyleName();
        dark = IsDarkTheme();
        marked = MarkedTabsShown();
        QAction* styles = MainForm ? MainForm->FindMenuItemByTag(5000) : nullptr;
        if (styles && styles->menu()) {
            for (QAction* item : styles->menu()->actions()) {
                listed.append(item->text());
                if (item->isChecked())
                    checked = item->text();
            }
        }
        return 0;
    };
    EXPECT_EQ(RunProgram(Hooks), 0);
    // Back to the system look for the tests that follow.
    SaveStyleName(QString::fromLatin1(SystemStyleName));
    SetActiveStyle(QString::fromLatin1(SystemStyleName));
    InitSignalColors();

    EXPECT_EQ(activeAtWindow, QStringLiteral("Midnight"));
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Daylight"), QStringLiteral("Midnight"),
                          QStringLiteral("Midnight (hybrid)"), QStringLiteral("Windows")}));
    EXPECT_EQ(checked, QStringLiteral("Midnight"));
    EXPECT_TRUE(dark);
    EXPECT_TRUE(marked);
}

// While the program runs, a queued alert plays its wave file and a rule's
// sound reaches the player; at the end both routes are gone.
TEST_F(ProgramTest, AlertsAndRuleSoundsPlayWhileTheProgramRuns)
{
    TOptions& options = AppOptions();
    options.SetPlaySoundOnFullyMatched(true);
    options.SetSoundKind5(skSoundFn);
    options.WriteOptions();
    bool installed = false;
    QString expected;
    QStringList played;
    QString ruleWave;
    Hooks.Exec = [&] {
        installed = SoundOutput() != nullptr && RuleSounds() != nullptr;
        if (!installed)
            return 0;
        expected = AppOptions().SoundFn5();
        QObject::connect(&SoundAlertManager(), &TSoundAlertManager::AlertPlayed, qApp,
            [&](TSoundAlert alert, const QString& fileName) {
                if (alert == saBetIsFullyMatched)
                    played.append(fileName);
            });
        QueueSoundAlert(saBetIsFullyMatched);
        PumpUntil([&] { return !played.isEmpty(); });
        SoundOutput()->PlayWave(expected);
        PumpUntil([&] { return RuleSounds()->LastWave() == expected; });
        ruleWave = RuleSounds()->LastWave();
        return 0;
    };
    EXPECT_EQ(RunProgram(Hooks), 0);
    ASSERT_TRUE(installed) << "no sound output while the program runs";
    EXPECT_EQ(played, QStringList{expected});
    EXPECT_TRUE(expected.endsWith(QLatin1String("/Sound/fully_matched_short.wav"))) << expected.toStdString();
    EXPECT_EQ(ruleWave, expected);
    EXPECT_EQ(SoundOutput(), nullptr);
    EXPECT_EQ(RuleSounds(), nullptr);
}

constexpr qint32 ExitWinMarketId = 197931750;

// The program's own run against the local exchange, its message loop real:
// a person logs in, opens the strategy editor on a market and leaves by
// File > Exit, Yes.
class ProgramExitTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        ReopenWorkerThreads();
        std::string error;
        ASSERT_TRUE(LoadRecordedSheffieldMarkets(
            FixturesDir().toStdString(), std::chrono::system_clock::now(), Markets, error))
            << error;
        Betting.Install(Double());
        for (const TDoubleMarket& market : Markets)
            Betting.AddMarket(market);
        TOptions& options = AppOptions();
        options.SetBFAPIType(baAPING);
        options.SetDefaultSimMode(false);
        options.SetCreateLog(false);
        options.WriteOptions();
        SavedSimulation = GetGlobalSimulationMode();
        SetGlobalSimulationMode(false);
        Hooks.CheckForUpdates = [] { return true; };
        Hooks.GuardFolder = Folder.path();
    }
    void TearDown() override
    {
        if (QWidget* editor = StrategyEditor())
            delete editor;
        SetCurrentMarketManager(nullptr);
        ClearMWL();
        SetGlobalSimulationMode(SavedSimulation);
        ReopenWorkerThreads();
        TSessionDoubleTest::TearDown();
    }

    // A click on a title of the menu bar, then on an item of the menu that
    // opens, each through its window.
    static ::testing::AssertionResult ClickMenuThroughWindow(const QString& title, const QString& caption)
    {
        QMenuBar* bar = MainForm->ActionMainMenuBar;
        QAction* titleItem = nullptr;
        for (QAction* item : bar->actions())
            if (item->text() == title)
                titleItem = item;
        if (!titleItem || !titleItem->menu())
            return ::testing::AssertionFailure() << "no menu " << title.toStdString();
        if (auto clicked = ClickThroughWindow(bar, bar->actionGeometry(titleItem).center()); !clicked)
            return clicked;
        QMenu* menu = titleItem->menu();
        if (!PumpUntil([menu] { return menu->isVisible(); }))
            return ::testing::AssertionFailure() << "the menu " << title.toStdString() << " did not open";
        for (QAction* item : menu->actions()) {
            if (item->text() == caption && item->isEnabled())
                return ClickThroughWindow(menu, menu->actionGeometry(item).center());
        }
        return ::testing::AssertionFailure() << "no enabled item " << caption.toStdString();
    }

    QTemporaryDir Folder;
    TProgramHooks Hooks = DefaultProgramHooks();
    std::vector<TDoubleMarket> Markets;
    TDoubleBetting Betting;
    bool SavedSimulation = false;
};

TEST_F(ProgramExitTest, ExitWithTheStrategyEditorOpenEndsTheRunAndFreesTheLock)
{
    bool editorWasOpen = false;
    bool answered = false;
    bool stuck = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Past it the run counts as hung: every window closes so that the test
    // ends.
    QObject::connect(&deadline, &QTimer::timeout, qApp, [&] {
        stuck = true;
        if (QWidget* editor = StrategyEditor())
            editor->hide();
        QCoreApplication::quit();
    });
    TDialogDriver driver;
    driver.Then<TLoginForm>([](TLoginForm* form) {
        TypeInto(form->edUserName, QStringLiteral("trader"));
        TypeInto(form->edPassword, QStringLiteral("letmein-7"));
        EXPECT_TRUE(ClickThroughWindow(form->btnOk));
    });
    driver.Then<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("Do you really want to quit Skelvor at this time?"));
        answered = true;
        deadline.start(10000);
        EXPECT_TRUE(ClickThroughWindow(box->button(QMessageBox::Yes)));
    });
    const auto script = [&] {
        TMainForm* form = MainForm;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // The window placed within the test screen, as a person's screen
        // shows it whole.
        form->setGeometry(QApplication::primaryScreen()->availableGeometry());
        ASSERT_TRUE(ClickThroughWindow(form->btnLoginLogout));
        ASSERT_TRUE(PumpUntil([form] { return form->LoggedIn() && !form->IsBusy(); }));
        form->SelectMarket(1, ExitWinMarketId, 0, QStringLiteral("OR 280m"));
        TMarketViewFrame* frame = form->MarketViewFrame();
        ASSERT_TRUE(PumpUntil([frame] { return frame->Market() && frame->MarketView1->ItemCount() > 0; }));
        ASSERT_TRUE(ClickMenuThroughWindow(QStringLiteral("&Tools"), QStringLiteral("&Strategy Editor...")));
        ASSERT_TRUE(PumpUntil([] { return StrategyEditor() && StrategyEditor()->isVisible(); }));
        editorWasOpen = true;
        // The editor moved aside, off the main window's menu bar, and the
        // main window brought back to the front.
        StrategyEditor()->move(form->geometry().left(), form->geometry().top() + 200);
        form->raise();
        form->activateWindow();
        ASSERT_TRUE(ClickMenuThroughWindow(QStringLiteral("&File"), QStringLiteral("&Exit")));
    };
    Hooks.Exec = [&] {
        QTimer::singleShot(0, qApp, [&] {
            script();
            // A step that failed leaves the program running: end it.
            if (!answered && MainForm) {
                const TScopedMessageBoxHandler yes(mrYes);
                MainForm->close();
                QCoreApplication::quit();
            }
        });
        return QApplication::exec();
    };
    EXPECT_EQ(RunProgram(Hooks), 0);
    deadline.stop();
    EXPECT_TRUE(editorWasOpen);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(stuck) << "the program still ran 10 s after the Yes";
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(StrategyEditor() == nullptr || !StrategyEditor()->isVisible());
    EXPECT_FALSE(TInstanceGuard(Folder.path()).AnotherInstance()) << "the single-instance lock is still held";
    EXPECT_TRUE(driver.Finished());
}

// The look a person sees after a restart, judged on a real X server from the
// screen's own grab (a widget's own grab would paint it afresh whatever the
// screen holds).
class ProgramOnScreen : public ProgramTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "judges a real screen: runs on an X server (ctest's app_tests/OnScreen, or "
                            "tests/run_on_screen.sh)";
        ProgramTest::SetUp();
        Hooks.StylesFolder = QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles");
    }
    void TearDown() override
    {
        // Back to the system look for the tests that follow.
        SaveStyleName(QString::fromLatin1(SystemStyleName));
        SetActiveStyle(QString::fromLatin1(SystemStyleName));
        InitSignalColors();
        ProgramTest::TearDown();
    }

    // The mean brightness (0 to 255) of the main window as the screen shows it.
    static double ShownBrightness()
    {
        if (!MainForm)
            return -1;
        const QImage screen
            = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect shown = QRect(MainForm->mapToGlobal(QPoint(0, 0)), MainForm->size()).intersected(screen.rect());
        if (shown.isEmpty())
            return -1;
        double sum = 0;
        for (int y = shown.top(); y <= shown.bottom(); ++y)
            for (int x = shown.left(); x <= shown.right(); ++x)
                sum += qGray(screen.pixel(x, y));
        return sum / (static_cast<double>(shown.width()) * shown.height());
    }

    // One run of the program: the brightness the screen settles on once the
    // window shows, waiting until `settled` holds for it (or the deadline).
    double RunAndLook(const std::function<bool(double)>& settled)
    {
        double brightness = -1;
        Hooks.Exec = [&] {
            if (MainForm && QTest::qWaitForWindowExposed(MainForm, WaitMs))
                PumpUntil([&] {
                    brightness = ShownBrightness();
                    return settled(brightness);
                });
            return 0;
        };
        EXPECT_EQ(RunProgram(Hooks), 0);
        ReopenWorkerThreads();
        return brightness;
    }
};

TEST_F(ProgramOnScreen, AfterARestartWithTheDarkLookSavedTheWindowIsDark)
{
    SaveStyleName(QStringLiteral("Daylight"));
    const double light = RunAndLook([](double brightness) { return brightness > 160; });
    EXPECT_GT(light, 160) << "the window with the light look saved";

    // The dark look chosen and saved; the program started again.
    SaveStyleName(QStringLiteral("Midnight"));
    const double dark = RunAndLook([](double brightness) { return brightness >= 0 && brightness < 90; });
    EXPECT_GE(dark, 0) << "the window never showed on the screen";
    EXPECT_LT(dark, 90) << "the window with the dark look saved";
}

} // namespace
