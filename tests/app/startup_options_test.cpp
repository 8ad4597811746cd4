/*
 * Runs the startup and shutdown rules against stored settings and checks what they leave in
 * process-wide state: the secret store, the options, the request throttle and the event log. Each
 * test stores its options first, because the startup reads them, then starts, looks and shuts
 * down. A log's name is taken while the log is open, since its text is read only after the
 * shutdown. The fixture then removes the stored options and reopens the worker threads for the
 * next test.
 */
#include <app/startup.h>
#include <exchange/data_request_manager.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/secret_store.h>
#include <model/settings_file.h>
#include <model/settings_store.h>
#include <model/view_settings.h>

#include <tests/support/fake_secret_store.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// Stored options of the program's settings file, written before the start;
// the suite takes them out again, so that a later start in the same process
// (one without the log, say) reads the defaults.
void StoreOptions(const std::map<QString, QVariant>& values)
{
    TQtSettingsStore settings;
    for (const auto& [name, value] : values)
        settings.SetValue(QStringLiteral("Common/Settings/") + name, value);
    // Written out at once, so that the settings file exists for the test that changes its
    // permissions before the start.
    settings.Sync();
}

void ForgetStoredOptions()
{
    TQtSettingsStore settings;
    // A name that a test here passes to StoreOptions has to be in this list, or its value outlives
    // the suite.
    for (const char* name : {"APIDataReqThreshold", "MaxLogAge", "MaxLadderCount", "CreateLog", "DeleteOldLogs"})
        settings.Remove(QStringLiteral("Common/Settings/") + QLatin1String(name));
    settings.Sync();
}

// The two names lie one second apart around midnight. Seen from 10 March 09:05 with MaxLogAge 7,
// the second is seven days and nine hours old and still stays, so the limit counts calendar days
// and not hours.
const QString OldLog = QStringLiteral("EventLog20250302235959.txt");
const QString RecentLog = QStringLiteral("EventLog20250303000000.txt");

// The logs folder with one log older than seven days before 10 March 2025
// and one that is not; nothing else.
QDir LogsWithAnOldAndARecentLog()
{
    const QDir logs(GetLogsFolder());
    EXPECT_TRUE(CreateFolderPath(logs.path()));
    for (const QString& name : logs.entryList(QDir::Files))
        QFile::remove(logs.filePath(name));
    for (const QString& name : {OldLog, RecentLog}) {
        // Empty files will do: both are created now, so only their names can tell the ages apart.
        QFile file(logs.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    return logs;
}

unsigned FileMode(const QString& fileName)
{
    // Zeroed, so that a failed stat gives mode 0 and not stray bits.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(fileName).constData(), &info), 0);
    // The mask drops the file type: a regular file with st_mode 0100644 gives 0644.
    return info.st_mode & 0777;
}

} // namespace

class StartupOptions : public ::testing::Test {
protected:
    // Runs also when an ASSERT ends the test early.
    void TearDown() override
    {
        ForgetStoredOptions();
        // The shutdown closed the worker threads for the rest of the process.
        ReopenWorkerThreads();
    }
};

TEST_F(StartupOptions, OptionsAreReadTheThrottleBoundAndTheLogOpenedThenAllLetGoWithTheLogLast)
{
    // The log's name and the time of its first entry come from this clock, so it has to be in
    // place before the start.
    TManualClock clock(EncodeDateTime(2025, 3, 10, 9, 5, 3, 0));
    TScopedClock clockScope(clock);
    StoreOptions({{QStringLiteral("APIDataReqThreshold"), 12},
                  {QStringLiteral("MaxLogAge"), 7},
                  {QStringLiteral("MaxLadderCount"), 2}});
    const QString settingsFile = ProgramSettingsFileName();
    // Mode 0644, so that the 0600 found after the start can only be the startup's work.
    ASSERT_TRUE(QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));
    const QDir logs = LogsWithAnOldAndARecentLog();
    auto secrets = std::make_shared<TFakeSecretStore>();
    secrets->Secrets[QStringLiteral("TelegramBotToken")] = QStringLiteral("1:token");

    ApplyStartupRules([secrets] { return secrets; });

    EXPECT_EQ(FileMode(settingsFile), 0600u);
    EXPECT_EQ(SecretStore(), secrets);
    // The token was not among the stored options, so it must have come from the secret store.
    EXPECT_EQ(AppOptions().TelegramBotToken(), QStringLiteral("1:token"));
    EXPECT_EQ(AppOptions().APIDataReqThreshold(), 12);
    EXPECT_EQ(AppSettings().FMaxLadderCount, 2);
    EXPECT_EQ(GlobalDataRequestManager()->Threshold(), 12);
    // The throttle follows the option as it changes.
    AppOptions().SetAPIDataReqThreshold(9);
    EXPECT_EQ(APIDataReqThresholdOption(), 9);
    const auto logFile = EventLogFile();
    ASSERT_NE(logFile, nullptr);
    // Kept for reading the file after the shutdown, when EventLogFile() returns null.
    const QString logName = logFile->LogFn();
    EXPECT_EQ(QFileInfo(logName).fileName(), QStringLiteral("EventLog20250310090503.txt"));
    EXPECT_FALSE(logs.exists(OldLog));
    EXPECT_TRUE(logs.exists(RecentLog));

    ApplyShutdownRules();

    EXPECT_EQ(EventLogFile(), nullptr);
    EXPECT_EQ(SecretStore(), nullptr);
    EXPECT_EQ(APIDataReqThresholdOption(), DefaultAPIDataReqThreshold);
    // The options were freed: the next use makes fresh ones.
    EXPECT_EQ(AppOptions().APIDataReqThreshold(), DefaultAPIDataReqThreshold);
    // The expectation above made new options; they must not stay behind for the next test.
    FreeAppOptions();
    QFile log(logName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("2025-03-10 09:05:03.000 - Skelvor v5.14 Session has started!\r\n\r\n")) << text.constData();
    // The finish entry has to be the very last text, which shows that nothing was logged after it.
    EXPECT_TRUE(text.endsWith(" - Skelvor Session has finished!\r\n\r\n")) << text.constData();
}

TEST_F(StartupOptions, TheLogOpensAndOldLogsGoOnlyAsTheOptionsSay)
{
    TManualClock clock(EncodeDateTime(2025, 3, 10, 9, 5, 3, 0));
    TScopedClock clockScope(clock);
    struct TRow {
        bool CreateLog;
        bool DeleteOldLogs;
        bool LogOpened;
        bool OldLogDeleted;
    };
    const TRow rows[] = {
        {true, true, true, true},
        {true, false, true, false},
        // Old logs are cleaned up only by a run that logs.
        {false, true, false, false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.CreateLog << row.DeleteOldLogs);
        // All three options are stored on each pass, so that no row inherits a value from the one
        // before.
        StoreOptions({{QStringLiteral("CreateLog"), row.CreateLog},
                      {QStringLiteral("DeleteOldLogs"), row.DeleteOldLogs},
                      {QStringLiteral("MaxLogAge"), 7}});
        // Made anew for each row, since the first row's start deletes the old log.
        const QDir logs = LogsWithAnOldAndARecentLog();
        ApplyStartupRules();
        EXPECT_EQ(SecretStore(), nullptr);
        EXPECT_EQ(EventLogFile() != nullptr, row.LogOpened);
        EXPECT_EQ(!logs.exists(OldLog), row.OldLogDeleted);
        EXPECT_TRUE(logs.exists(RecentLog));
        ApplyShutdownRules();
    }
}

TEST_F(StartupOptions, WithoutAKeyringTheLogSaysOnceThatTheSecretsLieInTheSettingsFile)
{
    StoreOptions({{QStringLiteral("CreateLog"), true}, {QStringLiteral("DeleteOldLogs"), false}});
    const QByteArray said = "No desktop keyring answers: the Telegram bot token and the e-mail passwords are kept "
                            "in the settings file, readable by anyone who can read your files.";
    const struct {
        bool Keyring;
        int Times;
    } rows[] = {{false, 1}, {true, 0}};
    int second = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Keyring);
        // The log is named after the clock, so the runs at 08:00:01 and 08:00:02 write to separate
        // files.
        TManualClock clock(EncodeDateTime(2025, 4, 1, 8, 0, ++second, 0));
        TScopedClock clockScope(clock);
        ApplyStartupRules([&row]() -> std::shared_ptr<ISecretStore> {
            return row.Keyring ? std::make_shared<TFakeSecretStore>() : nullptr;
        });
        const auto logFile = EventLogFile();
        ASSERT_NE(logFile, nullptr);
        const QString logName = logFile->LogFn();
        // The file is read after the shutdown, when the log is complete; freeing the options and
        // reopening the workers readies the process for the second pass.
        ApplyShutdownRules();
        FreeAppOptions();
        ReopenWorkerThreads();
        QFile log(logName);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // Counts occurrences, so a warning written twice fails just as a missing one does.
        EXPECT_EQ(log.readAll().count(said), row.Times);
    }
}
