/*
 * Follows event log entries from their creation to the bytes on disk, together with the folders
 * and file names the log relies on. A log file object queues entries and writes them in order, so
 * an unfinished entry at the head holds back those behind it until its request completes, its
 * market is initialised or freed, or more than 45 seconds pass. Most of these tests move that
 * limit with a manual clock, while real sleeps and WaitFor give the writer time to act. They read
 * the file once QueuedCount() has dropped to zero or the log object is gone.
 */
#include <model/event_log.h>

#include <model/clock.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Reads without newline translation, so "\r\n" stays visible to the tests. A file that can't be
// opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The descriptions in a log file, in order (first line of each entry).
QStringList Descriptions(const QString& path)
{
    QStringList result;
    const QString text = QString::fromUtf8(ReadAll(path));
    // Each entry ends with a blank line, so the text after the last one is empty and has to be
    // skipped.
    for (const QString& block : text.split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
        // The first " - " is the one after the time stamp, as the dashes inside the date have no
        // spaces around them. Later ones stay part of the description.
        const qsizetype dash = block.indexOf(QStringLiteral(" - "));
        result << (dash < 0 ? block : block.mid(dash + 3));
    }
    return result;
}

class TFakeRequest : public IEventLogRequest {
public:
    bool Completed() const override { return FCompleted.load(); }
    // Atomic because the test sets it while the log's writer may be reading it.
    std::atomic<bool> FCompleted{false};
};

class TFakeMarket : public IEventLogMarket {
public:
    bool Initialized() const override { return FInitialized.load(); }
    // The outer spaces are deliberate: the name is expected in the log without them.
    QString EventLogMarketName() override { return QStringLiteral("  Ascot 14:30 / 2m Hcap  "); }
    std::atomic<bool> FInitialized{false};
};

// The formatter a market layer would install, for one test: marks what it
// saw.
class TFormatterScope {
public:
    explicit TFormatterScope(TEventLogRequestFormatter formatter) { SetEventLogRequestFormatter(std::move(formatter)); }
    // Installs an empty formatter and not the previous one, so scopes can't be nested. Tests
    // declare the scope before the log, which means the log is destroyed first and can still
    // format entries while it closes.
    ~TFormatterScope() { SetEventLogRequestFormatter({}); }
    // A copy would clear the formatter when it was destroyed, while the first scope was still in
    // use.
    TFormatterScope(const TFormatterScope&) = delete;
    TFormatterScope& operator=(const TFormatterScope&) = delete;
};

// Makes an entry that waits for nothing and can be written as soon as it reaches the head of the
// queue.
IEventLogEntry DoneEntry(const QString& text)
{
    auto entry = NewEventLogEntry(eiNone, text, {}, false);
    entry->SetDone();
    return entry;
}

// Every test gets a new fixture and with it an empty temporary folder. The folder is removed after
// the test body ends, when a log declared in that body has already been closed.
class EventLogFileTest : public ::testing::Test {
protected:
    QString LogPath() const { return FDir.filePath(QStringLiteral("log.txt")); }
    QTemporaryDir FDir;
};

} // namespace

TEST(DataFoldersTest, UserDataFolderAndLogs)
{
    const QString folder = GetUserDataFolder(false);
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Ostrala Software/Skelvor/"))) << qPrintable(folder);
    EXPECT_FALSE(folder.startsWith(QDir::homePath() + QStringLiteral("/.local"))) << "a test must not use the user's folder";
    // The flag doesn't change the path. The folder's existence is checked after this call and not
    // after the one with false.
    EXPECT_EQ(GetUserDataFolder(true), folder);
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_EQ(GetLogsFolder(), folder + QStringLiteral("Logs"));

    QTemporaryDir dir;
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));
    EXPECT_FALSE(FolderExists(nested));
    EXPECT_TRUE(CreateFolderPath(nested));
    EXPECT_TRUE(FolderExists(nested));
    // A folder that already exists counts as success, and so does a blank path.
    EXPECT_TRUE(CreateFolderPath(nested));
    EXPECT_TRUE(CreateFolderPath(QStringLiteral("  ")));
    // A plain file is no folder, and no folder can be made beneath it.
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(FolderExists(file.fileName()));
    EXPECT_FALSE(CreateFolderPath(file.fileName() + QStringLiteral("/sub")));

    qputenv("SKELVOR_EMPTY_VAR", "");
    qputenv("SKELVOR_SET_VAR", "x y");
    // QString compares null and empty as equal, so a variable set to nothing and one that was
    // never set look the same here.
    EXPECT_EQ(GetEnvVar(QStringLiteral("SKELVOR_EMPTY_VAR")), QString());
    EXPECT_EQ(GetEnvVar(QStringLiteral("SKELVOR_SET_VAR")), QStringLiteral("x y"));
    EXPECT_EQ(GetEnvVar(QStringLiteral("SKELVOR_NO_SUCH_VAR")), QString());
}

TEST(EventLogEntryTest, TextAndFields)
{
    // Milliseconds of 42 show the padding to three digits, ".042".
    TManualClock clock(EncodeDateTime(2024, 3, 5, 14, 7, 9, 42));
    TScopedClock scope(clock);
    auto entry = NewEventLogEntry(eiStrategy, QStringLiteral("abc"), QStringLiteral("'R1' rule of the 'S1'"));
    EXPECT_EQ(entry->GetText(), QStringLiteral("2024-03-05 14:07:09.042 - abc"));
    EXPECT_EQ(entry->Initiator(), eiStrategy);
    EXPECT_EQ(entry->Strategy(), QStringLiteral("'R1' rule of the 'S1'"));
    EXPECT_FALSE(entry->Done());
    entry->SetDone();
    EXPECT_TRUE(entry->Done());
    entry->SetDescription(QString());
    // The separator and its trailing space stay even when the description is empty.
    EXPECT_EQ(entry->GetText(), QStringLiteral("2024-03-05 14:07:09.042 - "));
    EXPECT_FALSE(entry->HasData());

    // Logging off: made and returned, queued nowhere.
    ASSERT_EQ(EventLogFile(), nullptr);
    EXPECT_NE(NewEventLogEntry(eiUser, QStringLiteral("x")), nullptr);
}

TEST(EventLogRunTest, FileOfTheRunWithItsFirstAndLastLines)
{
    TManualClock clock(EncodeDateTime(2025, 2, 1, 9, 5, 3, 0));
    // Has to be in place before the log is opened, because the file name and the first line take
    // their time from it: 09:05:03 on 1 February 2025 becomes 20250201090503.
    TScopedClock scope(clock);
    OpenEventLog();
    const auto logFile = EventLogFile();
    ASSERT_NE(logFile, nullptr);
    // Fetched while the log is open, as EventLogFile() returns null after closing.
    const QString path = logFile->LogFn();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("EventLog20250201090503.txt"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(GetLogsFolder()).absoluteFilePath());

    auto entry = NewEventLogEntry(eiUser, QStringLiteral("Something happened"));
    entry->SetDone();
    // Moves the closing line to 09:05:04.500, while the entry made earlier keeps its own time.
    clock.Advance(1500);
    CloseEventLog();
    EXPECT_EQ(EventLogFile(), nullptr);
    // Compared as bytes, so the line endings and the blank line after each entry count too.
    EXPECT_EQ(ReadAll(path), QByteArray("2025-02-01 09:05:03.000 - Skelvor v5.14 Session has started!\r\n\r\n"
                                        "2025-02-01 09:05:03.000 - Something happened\r\n\r\n"
                                        "2025-02-01 09:05:04.500 - Skelvor Session has finished!\r\n\r\n"));
    // The logs folder is shared with the test that deletes old logs, which expects an exact number
    // of files there.
    QFile::remove(path);
}

TEST_F(EventLogFileTest, EntriesWaitBehindARequestThatCompletesLater)
{
    TManualClock clock;
    TScopedClock scope(clock);
    std::atomic<int> formatted{0};
    TFormatterScope formatter([&](TEventLogEntry& entry) {
        ++formatted;
        entry.SetDescription(entry.Description() + (entry.Done() ? QStringLiteral(" completed") : QStringLiteral(" UNKNOWN")));
    });
    TEventLogFile log(LogPath());
    auto request = std::make_shared<TFakeRequest>();
    auto first = NewEventLogEntry(eiUser, QStringLiteral("bet"), {}, false);
    first->SetRequest(request);
    log.AddLogEntry(first);
    log.AddLogEntry(DoneEntry(QStringLiteral("behind")));
    // A null entry is ignored, so the count below stays at 2.
    log.AddLogEntry(nullptr);

    // Gives the writer real time in which it could wrongly write "behind" ahead of the waiting
    // entry. The manual clock stands still, so the 45 seconds can't run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(ReadAll(LogPath()).isEmpty());
    EXPECT_EQ(log.QueuedCount(), 2);

    request->FCompleted = true;
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    // The suffix " completed" shows that the entry was already marked done when the formatter saw
    // it.
    EXPECT_EQ(Descriptions(LogPath()), QStringList({QStringLiteral("bet completed"), QStringLiteral("behind")}));
    EXPECT_TRUE(first->Done());
    // One call for two entries: the one without a request doesn't go through the formatter.
    EXPECT_EQ(formatted.load(), 1);
}

TEST_F(EventLogFileTest, ARequestThatNeverCompletesIsWrittenAfter45Seconds)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TFormatterScope formatter([](TEventLogEntry& entry) {
        entry.SetDescription(entry.Description() + (entry.Done() ? QStringLiteral(" completed") : QStringLiteral(" UNKNOWN")));
    });
    TEventLogFile log(LogPath());
    auto stuck = NewEventLogEntry(eiUser, QStringLiteral("bet"), {}, false);
    stuck->SetRequest(std::make_shared<TFakeRequest>());
    log.AddLogEntry(stuck);
    // The limit is exclusive: at 45000 ms the entry still waits, and at 45001 ms it is written.
    clock.Advance(45000); // exactly 45 s: still waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(log.QueuedCount(), 1);
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    EXPECT_EQ(Descriptions(LogPath()), QStringList({QStringLiteral("bet UNKNOWN")}));
    // Running out of time doesn't mark the entry as done, which is why the formatter added "
    // UNKNOWN".
    EXPECT_FALSE(stuck->Done());
}

TEST_F(EventLogFileTest, ClosingWritesAWaitingEntryAsItStands)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TFormatterScope formatter([](TEventLogEntry& entry) { entry.SetDescription(entry.Description() + QStringLiteral(" UNKNOWN")); });
    {
        // The inner block destroys the log before the file is read. Its destructor writes out what
        // is still queued, in order and without waiting for the request or the clock.
        TEventLogFile log(LogPath());
        auto waiting = NewEventLogEntry(eiUser, QStringLiteral("bet"), {}, false);
        waiting->SetRequest(std::make_shared<TFakeRequest>());
        log.AddLogEntry(waiting);
        log.AddLogEntry(DoneEntry(QStringLiteral("after")));
        // Has neither a request nor market data, so it comes out without the formatter's suffix.
        auto open = NewEventLogEntry(eiUser, QStringLiteral("never done"), {}, false);
        log.AddLogEntry(open);
    }
    EXPECT_EQ(Descriptions(LogPath()),
              QStringList({QStringLiteral("bet UNKNOWN"), QStringLiteral("after"), QStringLiteral("never done")}));
}

TEST_F(EventLogFileTest, MarketNameGoesBetweenTheFirstTwoQuotesOnceInitialised)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TEventLogFile log(LogPath());
    auto market = std::make_shared<TFakeMarket>();
    // The name replaces what stands between the first two quotes, so "1.23" becomes "Ascot 14:30 /
    // 2m Hcap" and the rest of the text stays.
    auto added = NewEventLogEntry(eiUser, QStringLiteral("MWL.ADD \"1.23\" (market)"), {}, false);
    added->SetData(market);
    // With a single quote there is no pair to fill: the entry still waits for the market, but its
    // text is written unchanged.
    auto lone = NewEventLogEntry(eiUser, QStringLiteral("lone \" quote"), {}, false);
    lone->SetData(market);
    auto noQuote = NewEventLogEntry(eiUser, QStringLiteral("no quote"), {}, false);
    noQuote->SetData(market);
    log.AddLogEntry(added);
    log.AddLogEntry(lone);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(log.QueuedCount(), 2);
    market->FInitialized = true;
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    // Without a quote the name has no place: the entry waits for its 45 s.
    log.AddLogEntry(noQuote);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(log.QueuedCount(), 1);
    // The clock hasn't moved since the entry was made, so this step alone takes it one millisecond
    // past the limit.
    clock.Advance(45001);
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    EXPECT_EQ(Descriptions(LogPath()), QStringList({QStringLiteral("MWL.ADD \"Ascot 14:30 / 2m Hcap\" (market)"),
                                                    QStringLiteral("lone \" quote"), QStringLiteral("no quote")}));
}

TEST_F(EventLogFileTest, AMarketFreedWhileItsEntryWaitsLeavesTheName)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TEventLogFile log(LogPath());
    auto market = std::make_shared<TFakeMarket>();
    auto added = NewEventLogEntry(eiUser, QStringLiteral("MWL.ADD \"1.23\""), {}, false);
    added->SetData(market);
    log.AddLogEntry(added);
    // Lets the writer meet the entry while the market still exists but isn't initialised.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // Drops the test's own pointer. The queue then empties although the clock stands still, so the
    // entry must not keep the market alive, and its text keeps the original "1.23".
    market.reset();
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    EXPECT_EQ(Descriptions(LogPath()), QStringList({QStringLiteral("MWL.ADD \"1.23\"")}));
}

TEST_F(EventLogFileTest, AFailingFormatterEndsTheWriterWhichTheNextEntryRestarts)
{
    std::atomic<int> calls{0};
    TFormatterScope formatter([&](TEventLogEntry& entry) {
        // Throws on the first call and works from the second on, so the restarted writer can be
        // seen formatting again.
        if (calls++ == 0)
            throw std::runtime_error("disk on fire");
        entry.SetDescription(entry.Description() + QStringLiteral(" ok"));
    });
    TEventLogFile log(LogPath());
    auto failing = NewEventLogEntry(eiUser, QStringLiteral("first"), {}, false);
    auto request = std::make_shared<TFakeRequest>();
    // Completed from the start, so the entry goes to the formatter without a wait.
    request->FCompleted = true;
    failing->SetRequest(request);
    log.AddLogEntry(failing);
    // The failure has to be dealt with before the next entry arrives, since it is that entry which
    // brings the writer back.
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    auto next = NewEventLogEntry(eiUser, QStringLiteral("second"), {}, false);
    next->SetRequest(request);
    log.AddLogEntry(next);
    log.AddLogEntry(DoneEntry(QStringLiteral("third")));
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
    // The error line comes before the entry that caused it, and that entry is still written,
    // without " ok". The restart line then precedes "second", so no entry is lost.
    EXPECT_EQ(Descriptions(LogPath()),
              QStringList({QStringLiteral("Logging thread suddenly terminated due to error \"disk on fire\"."),
                           QStringLiteral("first"), QStringLiteral("Logging thread has restarted."),
                           QStringLiteral("second ok"), QStringLiteral("third")}));
}

TEST_F(EventLogFileTest, WriteFailuresAreCountedAndReportedOnce)
{
    ASSERT_TRUE(QDir().mkpath(LogPath())); // the log's path is a folder
    // Static because the message handler is a plain function pointer, so its lambda can't capture
    // a local. The value is reset below as it would survive a repeated run of the test.
    static std::atomic<int> warnings{0};
    warnings = 0;
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg && text.contains(QStringLiteral("event log")))
            ++warnings;
    });
    {
        // Destroyed before the former handler returns, so a warning given while closing would be
        // counted as well.
        TEventLogFile log(LogPath());
        for (int i = 0; i < 3; ++i)
            log.AddLogEntry(DoneEntry(QStringLiteral("lost %1").arg(i)));
        // An entry that can't be written leaves the queue all the same. Three lost entries give a
        // failure count of 3 but a single warning.
        ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }));
        EXPECT_EQ(log.WriteFailureCount(), 3);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.load(), 1);
}

TEST_F(EventLogFileTest, ProducersOnFourThreadsWhileTheHeadWaits)
{
    TManualClock clock;
    TScopedClock scope(clock);
    TEventLogFile log(LogPath());
    auto request = std::make_shared<TFakeRequest>();
    auto head = NewEventLogEntry(eiUser, QStringLiteral("head"), {}, false);
    head->SetRequest(request);
    log.AddLogEntry(head);
    constexpr int PerThread = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&log, t] {
            for (int i = 0; i < PerThread; ++i)
                log.AddLogEntry(DoneEntry(QStringLiteral("%1:%2").arg(t).arg(i)));
        });
    // With the producers joined the count is final: the head and 4 * 200 entries, 801 in all, none
    // of them written while the head waits.
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(log.QueuedCount(), 1 + 4 * PerThread);
    request->FCompleted = true;
    ASSERT_TRUE(WaitFor([&] { return log.QueuedCount() == 0; }, 20000));
    const QStringList written = Descriptions(LogPath());
    ASSERT_EQ(written.size(), 1 + 4 * PerThread);
    EXPECT_EQ(written.front(), QStringLiteral("head"));
    // The next number expected from each thread. Entries of different threads may mix freely, but
    // "2:17" has to come after "2:16".
    int next[4] = {0, 0, 0, 0};
    // Starts at 1 because the head has no "thread:number" text to split.
    for (qsizetype i = 1; i < written.size(); ++i) {
        const QStringList parts = written[i].split(QLatin1Char(':'));
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]++) << "order of thread " << t;
    }
}

TEST(EventLogFilesTest, DeleteOldLogsByTheStampInTheirNames)
{
    // Seven days before 10 March is 3 March, and the cut lies at its midnight although the clock
    // says noon. The file stamped 3 March 00:00:00 is therefore kept at seven and a half days old.
    TManualClock clock(EncodeDateTime(2025, 3, 10, 12, 0, 0, 0));
    TScopedClock scope(clock);
    const QDir logs(GetLogsFolder());
    ASSERT_TRUE(CreateFolderPath(logs.path()));
    const QStringList names = {
        QStringLiteral("EventLog20250303000000.txt"), // stays: not before 3 March
        QStringLiteral("EventLog20250302235959.txt"), // deleted
        QStringLiteral("EventLog2025030x235959.txt"), // letters: skipped
        QStringLiteral("EventLog20250101000000.txt"), // deleted: later files still go
        QStringLiteral("EventLog202501010000.txt"),   // not a log name
        QStringLiteral("EventLog20251399000000.txt"), // no date: skipped
    };
    for (const QString& name : names) {
        QFile file(logs.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x\r\n");
    }
    std::vector<std::pair<QString, qint64>> listed;
    ListEventLogFiles(listed);
    // Listing goes by the shape of the name: the one with 12 characters in the stamp's place is
    // left out, while those with a letter or an impossible date have 14 and are listed.
    EXPECT_EQ(listed.size(), 5u);
    for (const auto& item : listed)
        EXPECT_EQ(item.second, 3);

    DeleteOldEventLogs(7);
    QStringList left = logs.entryList(QDir::Files, QDir::Name);
    // Two of the six are gone. Names whose stamp can't be read as a date are left alone and don't
    // stop the deletion of others.
    EXPECT_EQ(left, QStringList({QStringLiteral("EventLog202501010000.txt"), QStringLiteral("EventLog20250303000000.txt"),
                                 QStringLiteral("EventLog2025030x235959.txt"), QStringLiteral("EventLog20251399000000.txt")}));
    for (const QString& name : left)
        QFile::remove(logs.filePath(name));

    TDateTime stamp = 0;
    // A name of the wrong shape returns false. One of the right length whose stamp has a letter or
    // names a day such as 30 February throws instead, so callers have to handle both.
    EXPECT_FALSE(TryGetEventLogFileTime(QStringLiteral("/x/EventLog1.txt"), stamp));
    ASSERT_TRUE(TryGetEventLogFileTime(QStringLiteral("/x/EventLog20250201090503.txt"), stamp));
    EXPECT_EQ(stamp, EncodeDateTime(2025, 2, 1, 9, 5, 3, 0));
    EXPECT_THROW(TryGetEventLogFileTime(QStringLiteral("EventLog2025020109050x.txt"), stamp), EConvertError);
    EXPECT_THROW(TryGetEventLogFileTime(QStringLiteral("EventLog20250230090503.txt"), stamp), EConvertError);
}
