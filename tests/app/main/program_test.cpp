#include <app/main/fm_main.h>
#include <app/main/instance_guard.h>
#include <app/main/program.h>
#include <app/main/small_windows.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/settings_store.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace
