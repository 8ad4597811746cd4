/*
 * Queues log entries from any thread and has one background thread write them, oldest first, to a
 * text file named after the start time. AddLogEntry starts a writer if none runs, queues the entry
 * and wakes the writer; Run then calls Drain, which lets CompleteHead settle the front entry,
 * writes it and only then removes it. FLock guards the writer, FQueueLock the queue, FDrainLock
 * the drain and FFileLock the file. NewEventLogEntry queues nothing before OpenEventLog or after
 * CloseEventLog. The stamp in the file names later decides which old logs are deleted.
 */
#include <model/event_log.h>

#include <model/clock.h>
#include <model/data_folders.h>
#include <model/exception.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cmath>

namespace {

std::mutex GlobalLock;
std::shared_ptr<TEventLogFile> GlobalLogFile;
TEventLogRequestFormatter RequestFormatter;

TEventLogRequestFormatter CurrentFormatter()
{
    // The formatter is copied out and called without the lock: one that queues an entry itself
    // goes through EventLogFile, which takes this same non-recursive lock.
    std::lock_guard lock(GlobalLock);
    return RequestFormatter;
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Puts the market's full name between the description's first two double
// quotes; false while the market is not initialised (the entry must wait).
bool PutMarketName(TEventLogEntry& entry)
{
    const QString description = entry.Description();
    const qsizetype first = description.indexOf(QLatin1Char('"'));
    if (first < 0)
        return false;
    const auto market = entry.Data().lock();
    if (!market)
        return true; // gone: the name the entry already has stays
    if (!market->Initialized())
        return false;
    const qsizetype second = description.indexOf(QLatin1Char('"'), first + 1);
    if (second < 0)
        return true;
    const QString name = market->EventLogMarketName().trimmed();
    // Both quotes stay. In 'Bet on "x" placed' first is 7 and second is 9, so left(8) ends with
    // the opening quote, mid(9) starts with the closing one, and only the x is replaced.
    entry.SetDescription(description.left(first + 1) + name + description.mid(second));
    return true;
}

} // namespace

QString FormatEventLogTime(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return QString::number(parts.Year).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-')
           + TwoDigits(parts.Month) + QLatin1Char('-') + TwoDigits(parts.Day) + QLatin1Char(' ')
           + TwoDigits(parts.Hour) + QLatin1Char(':') + TwoDigits(parts.Minute) + QLatin1Char(':')
           + TwoDigits(parts.Second) + QLatin1Char('.')
           + QString::number(parts.MilliSecond).rightJustified(3, QLatin1Char('0'));
}

// ---- TEventLogEntry ---------------------------------------------------------

TEventLogEntry::TEventLogEntry()
    : FCreationTime(Clock().Now())
    , FCreationMs(Clock().MonotonicMs())
{
}

// Returns a copy made under the lock; a reference would be read after the lock is gone, while
// another thread may be setting the text.
QString TEventLogEntry::Description() const
{
    std::lock_guard lock(FLock);
    return FDescription;
}

void TEventLogEntry::SetDescription(const QString& value)
{
    std::lock_guard lock(FLock);
    FDescription = value;
}

TEventInitiator TEventLogEntry::Initiator() const
{
    std::lock_guard lock(FLock);
    return FInitiator;
}

void TEventLogEntry::SetInitiator(TEventInitiator value)
{
    std::lock_guard lock(FLock);
    FInitiator = value;
}

QString TEventLogEntry::Strategy() const
{
    std::lock_guard lock(FLock);
    return FStrategy;
}

void TEventLogEntry::SetStrategy(const QString& value)
{
    std::lock_guard lock(FLock);
    FStrategy = value;
}

std::shared_ptr<IEventLogRequest> TEventLogEntry::Request() const
{
    std::lock_guard lock(FLock);
    return FRequest;
}

void TEventLogEntry::SetRequest(const std::shared_ptr<IEventLogRequest>& value)
{
    std::lock_guard lock(FLock);
    FRequest = value;
}

std::weak_ptr<IEventLogMarket> TEventLogEntry::Data() const
{
    std::lock_guard lock(FLock);
    return FData;
}

void TEventLogEntry::SetData(const std::weak_ptr<IEventLogMarket>& value)
{
    std::lock_guard lock(FLock);
    FData = value;
    // A market that has gone and one never attached both give null from lock(); only this flag
    // tells them apart.
    FHasData = true;
}

bool TEventLogEntry::HasData() const
{
    std::lock_guard lock(FLock);
    return FHasData;
}

// Must not hold FLock here, as Description() takes it. The creation time is const and needs no
// lock.
QString TEventLogEntry::GetText() const
{
    return FormatEventLogTime(FCreationTime) + QStringLiteral(" - ") + Description();
}

IEventLogEntry NewEventLogEntry(TEventInitiator initiator, const QString& description, const QString& strategy,
                                bool addToLog)
{
    auto entry = std::make_shared<TEventLogEntry>();
    entry->SetInitiator(initiator);
    entry->SetDescription(description);
    entry->SetStrategy(strategy);
    // Queued only after the fields are filled in, since the writer may look at the entry at once.
    if (addToLog)
        if (const auto logFile = EventLogFile())
            logFile->AddLogEntry(entry);
    return entry;
}

void SetEventLogRequestFormatter(TEventLogRequestFormatter formatter)
{
    std::lock_guard lock(GlobalLock);
    RequestFormatter = std::move(formatter);
}

// ---- TEventLogFile ------------------------------------------------------------

struct TEventLogFile::TWriter {
    std::thread Thread;
    std::mutex Lock;
    std::condition_variable Wake;
    // Remembers a signal sent while the writer is busy, so that its next Wait returns at once.
    bool Signalled = false;
    std::atomic<bool> Stopping{false};
    std::atomic<bool> Finished{false};

    // Waits for a signal (or the stop request) at most `timeout`.
    void Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(Lock);
        Wake.wait_for(lock, timeout, [this] { return Signalled || Stopping.load(); });
        Signalled = false;
    }
    void Signal()
    {
        {
            std::lock_guard lock(Lock);
            Signalled = true;
        }
        Wake.notify_all();
    }
};

TEventLogFile::TEventLogFile(const QString& logFn)
    : FLogFn(logFn)
{
}

TEventLogFile::~TEventLogFile()
{
    Close();
}

void TEventLogFile::Close()
{
    std::unique_ptr<TWriter> writer;
    {
        std::lock_guard lock(FLock);
        // The writer is taken out under the lock but joined without it: should a formatter or
        // market called on the writer thread log something, AddLogEntry needs FLock, and a join
        // under it would never end.
        writer = std::move(FWriter);
    }
    if (writer) {
        // Set before the signal. The other way round the writer could use up the signal, still see
        // Stopping false and sleep for up to another second.
        writer->Stopping.store(true);
        writer->Signal();
        if (writer->Thread.joinable())
            writer->Thread.join();
    }
    // A writer that ended after a failure left its queue: write what is left
    // as it stands.
    const std::atomic<bool> stopping{true};
    // With stopping set CompleteHead never asks to wait, and a failed entry is removed too, so
    // each pass shortens the queue and the loop ends unless others keep adding.
    while (QueuedCount() > 0)
        Drain(stopping);
}

int TEventLogFile::QueuedCount() const
{
    std::lock_guard lock(FQueueLock);
    return static_cast<int>(FQueue.size());
}

bool TEventLogFile::EnsureWriter()
{
    bool replaced = false;
    {
        std::lock_guard lock(FLock);
        if (FWriter && !FWriter->Finished.load())
            return false;
        if (FWriter) {
            // Finished is already set, so this waits only for the thread's last few steps.
            if (FWriter->Thread.joinable())
                FWriter->Thread.join();
            FWriter.reset();
            replaced = true;
        }
        auto writer = std::make_unique<TWriter>();
        TWriter* raw = writer.get();
        // The thread gets the raw pointer because FWriter is not set yet and Close later moves it
        // away; the object itself stays put until the thread is joined.
        writer->Thread = std::thread([this, raw] { Run(raw); });
        // Stored only once the thread runs: if starting it throws, FWriter stays empty and the
        // next entry tries again.
        FWriter = std::move(writer);
    }
    // Done after FLock is released, because AddLogEntry comes back into EnsureWriter. That inner
    // call normally finds the new writer running and goes no deeper.
    if (replaced) {
        auto entry = NewEventLogEntry(eiSystem, QString::fromLatin1(EventLogRestartedText), {}, false);
        entry->SetDone();
        AddLogEntry(entry);
    }
    return replaced;
}

// Signals under FLock, so that Close cannot take the writer and destroy it in the middle of the
// call.
void TEventLogFile::Wake()
{
    std::lock_guard lock(FLock);
    if (FWriter)
        FWriter->Signal();
}

void TEventLogFile::AddLogEntry(const IEventLogEntry& entry)
{
    if (!entry)
        return;
    std::exception_ptr startError;
    try {
        // Comes before the push, so that the line about a restart stands ahead of the entry that
        // caused it.
        EnsureWriter();
    } catch (...) {
        // The error is kept until the entry is queued: the caller hears of it, yet the entry waits
        // for a later writer or for Close.
        startError = std::current_exception();
    }
    {
        std::lock_guard lock(FQueueLock);
        FQueue.push_back(entry);
    }
    Wake();
    if (startError)
        std::rethrow_exception(startError);
}

void TEventLogFile::Run(TWriter* writer)
{
    while (!writer->Stopping.load()) {
        writer->Wait(std::chrono::milliseconds(1000));
        // On false Drain has already set Finished; what is still queued is left to the next writer
        // or to Close.
        if (!Drain(writer->Stopping, &writer->Finished))
            return;
    }
    // Asked to stop: everything queued is written, open entries as they stand.
    const std::atomic<bool> stopping{true};
    while (QueuedCount() > 0)
        Drain(stopping);
    writer->Finished.store(true);
}

bool TEventLogFile::CompleteHead(TEventLogEntry& entry, bool stopping)
{
    // Counted from the entry's creation, not from when it reached the front. An entry made at
    // 10000 ms may still wait at 55000 and is let through from 55001.
    const bool timedOut = Clock().MonotonicMs() - entry.CreationMs() > EventLogEntryWaitMs;
    if (entry.Done())
        return true;
    const auto request = entry.Request();
    const bool hasData = entry.HasData();
    const bool requestDone = request && request->Completed();
    if (!requestDone && !hasData && !timedOut && !stopping)
        return false;
    // A request takes precedence over a market: the formatter rebuilds the text, and PutMarketName
    // is not called.
    if (request) {
        if (request->Completed())
            entry.SetDone();
        if (const auto formatter = CurrentFormatter())
            formatter(entry);
        return true;
    }
    if (hasData && !PutMarketName(entry) && !stopping && !timedOut)
        return false;
    return true;
}

bool TEventLogFile::Drain(const std::atomic<bool>& stopping, std::atomic<bool>* ended)
{
    std::lock_guard drainLock(FDrainLock);
    for (;;) {
        IEventLogEntry head;
        {
            std::lock_guard lock(FQueueLock);
            if (FQueue.empty())
                return true;
            head = FQueue.front();
        }
        // The entry is completed and written outside the queue's lock:
        // completing takes market locks that a producer may hold while it
        // queues an entry.
        bool ready = true;
        QString failure;
        try {
            // stopping is read afresh on each round, so Close also releases an entry that is being
            // waited for. If this throws, ready keeps its true and the entry is still written and
            // removed.
            ready = CompleteHead(*head, stopping.load());
        } catch (const std::exception& error) {
            failure = ExceptionMessage(std::current_exception());
            // The text also serves as the failure flag below, hence the second source when the
            // message is empty.
            if (failure.isEmpty())
                failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = QStringLiteral("Unknown exception");
        }
        if (!failure.isEmpty()) {
            // Said once, then the entry as it stands, so that one entry that
            // always fails cannot stop the log for good.
            auto terminated = NewEventLogEntry(eiSystem, QString::fromLatin1(EventLogTerminatedText).arg(failure), {}, false);
            // Written directly, since a queued line would land behind the entry that failed.
            WriteEntry(*terminated);
        }
        if (!ready) {
            // SetDone and a completing request signal nobody, so the same front entry is looked at
            // again every 50 ms, up to about 900 times in 45 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        WriteEntry(*head);
        if (!failure.isEmpty() && ended)
            ended->store(true);
        {
            // Removed only after the write was tried, so QueuedCount does not reach 0 while an
            // entry is still in hand. The front is compared again because the queue was unlocked
            // meanwhile.
            std::lock_guard lock(FQueueLock);
            if (!FQueue.empty() && FQueue.front() == head)
                FQueue.pop_front();
        }
        if (!failure.isEmpty())
            return false;
    }
}

void TEventLogFile::WriteEntry(const TEventLogEntry& entry)
{
    WriteText(entry.GetText() + QStringLiteral("\r\n\r\n"));
}

void TEventLogFile::WriteText(const QString& text)
{
    // The file is opened and closed for each entry, so nothing stays buffered here between
    // entries. The permissions count only when the open creates the file.
    std::lock_guard lock(FFileLock);
    QFile file(FLogFn);
    // The log tells the trader's bets: the owner's alone.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)
                         && file.write(text.toUtf8()) >= 0 && file.flush();
    // Each failure is counted, but only the first, where fetch_add returns 0, is reported. Nothing
    // is raised, and the entry is not tried again.
    if (!written && FWriteFailures.fetch_add(1) == 0)
        qWarning("The event log cannot be written to %s: %s", qUtf8Printable(FLogFn),
                 qUtf8Printable(file.errorString()));
}

// ---- The run's log --------------------------------------------------------------

std::shared_ptr<TEventLogFile> EventLogFile()
{
    std::lock_guard lock(GlobalLock);
    return GlobalLogFile;
}

void OpenEventLog()
{
    const QString folder = GetLogsFolder();
    CreateFolderPath(folder);
    const TDateTimeParts now = DecodeDateTime(Clock().Now());
    // Gives 14 digits, such as 20240305070809 for 2024-03-05 07:08:09. With "EventLog" and ".txt"
    // the name has the 26 characters that TryGetEventLogFileTime expects, so the two must change
    // together.
    const QString stamp = QString::number(now.Year).rightJustified(4, QLatin1Char('0')) + TwoDigits(now.Month)
                          + TwoDigits(now.Day) + TwoDigits(now.Hour) + TwoDigits(now.Minute)
                          + TwoDigits(now.Second);
    auto logFile = std::make_shared<TEventLogFile>(QDir(folder).filePath(QStringLiteral("EventLog%1.txt").arg(stamp)));
    {
        std::lock_guard lock(GlobalLock);
        GlobalLogFile = logFile;
    }
    auto entry = NewEventLogEntry(eiNone,
                                  QStringLiteral("%1 v%2 Session has started!")
                                      .arg(QString::fromLatin1(EventLogProductName),
                                           QString::fromLatin1(EventLogProductVersion)),
                                  {}, false);
    // Marked done before it is queued, or the writer would hold it and all behind it until the
    // time limit.
    entry->SetDone();
    logFile->AddLogEntry(entry);
}

void CloseEventLog(bool finishedLine)
{
    std::shared_ptr<TEventLogFile> logFile;
    {
        std::lock_guard lock(GlobalLock);
        // Taken out first, so that NewEventLogEntry on other threads finds no log from here on and
        // a second call returns early.
        logFile = std::move(GlobalLogFile);
        GlobalLogFile.reset();
    }
    if (!logFile)
        return;
    if (finishedLine) {
        auto entry = NewEventLogEntry(
            eiNone, QStringLiteral("%1 Session has finished!").arg(QString::fromLatin1(EventLogProductName)), {},
            false);
        entry->SetDone();
        logFile->AddLogEntry(entry);
    }
    // Everything still queued is written now, this line last.
    logFile->Close();
}

void ListEventLogFiles(std::vector<std::pair<QString, qint64>>& files)
{
    files.clear();
    const QString folder = GetLogsFolder();
    CreateFolderPath(folder);
    const QDir dir(folder);
    // The question marks match any character, not just digits. With the year first in the stamp,
    // order by name is order by age, oldest first.
    const auto infos = dir.entryInfoList({QStringLiteral("EventLog??????????????.txt")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : infos)
        files.emplace_back(info.absoluteFilePath(), info.size());
}

bool TryGetEventLogFileTime(const QString& path, TDateTime& time)
{
    const QString name = QFileInfo(path).fileName();
    if (name.size() != 26)
        return false;
    const QString stamp = name.mid(8, 14);
    // Checked by hand because toInt would also accept a sign or spaces, as in "+5".
    for (QChar c : stamp)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(stamp));
    const auto part = [&](int from, int count) { return stamp.mid(from, count).toInt(); };
    time = EncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2), 0);
    return true;
}

void DeleteOldEventLogs(int maxAge)
{
    std::vector<std::pair<QString, qint64>> files;
    ListEventLogFiles(files);
    // The whole part of a TDateTime is the day. At 15:00 on 10 March with maxAge 7 the limit is 3
    // March 00:00: a log stamped 2 March 23:59:59 goes, one stamped exactly at the limit stays.
    const TDateTime limit = std::floor(Clock().Now()) - maxAge;
    for (const auto& file : files) {
        try {
            TDateTime stamp = 0;
            if (TryGetEventLogFileTime(file.first, stamp) && stamp < limit)
                QFile::remove(file.first);
        } catch (const std::exception&) {
            // A badly named file is skipped; the clean-up goes on.
        }
    }
}
