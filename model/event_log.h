#pragma once

#include <model/date_time.h>
#include <model/product_info.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The session's event log: entries made on any thread, written in order by a
// writer thread of the log file into one text file per run.

enum TEventInitiator : quint8 { eiNone, eiUser, eiSystem, eiStrategy };

// What an entry needs of a bet request: whether it has completed. The bet
// requests of the market layer extend it.
class IEventLogRequest {
public:
    virtual ~IEventLogRequest() = default;
    virtual bool Completed() const = 0;
};

// What an entry needs of a market: whether it is initialised, and its full
// name. The market object implements it.
class IEventLogMarket {
public:
    virtual ~IEventLogMarket() = default;
    virtual bool Initialized() const = 0;
    virtual QString EventLogMarketName() = 0;
};

class TEventLogEntry;
using IEventLogEntry = std::shared_ptr<TEventLogEntry>;

// One entry: its creation time, its text and who caused it. Shared between
// its creator, the log's queue, a request's completion and the writer; every
// field may be read and written from any thread.
class TEventLogEntry {
public:
    TEventLogEntry();
    TEventLogEntry(const TEventLogEntry&) = delete;
    TEventLogEntry& operator=(const TEventLogEntry&) = delete;

    TDateTime CreationTime() const { return FCreationTime; }
    // The monotonic clock at creation: waits are measured on it, so a clock
    // set back cannot hold the log.
    qint64 CreationMs() const { return FCreationMs; }

    QString Description() const;
    void SetDescription(const QString& value);
    TEventInitiator Initiator() const;
    void SetInitiator(TEventInitiator value);
    // The initiating strategy's wording for eiStrategy: for a rule "'R1' rule
    // of the 'S1'" (the log adds " strategy").
    QString Strategy() const;
    void SetStrategy(const QString& value);

    bool Done() const { return FDone.load(); }
    void SetDone() { FDone.store(true); }

    // The bet request whose result completes the entry.
    std::shared_ptr<IEventLogRequest> Request() const;
    void SetRequest(const std::shared_ptr<IEventLogRequest>& value);
    // The market whose full name goes between the description's first two
    // double quotes once it is initialised. Held weakly: a market freed
    // before then leaves the description as it is.
    std::weak_ptr<IEventLogMarket> Data() const;
    void SetData(const std::weak_ptr<IEventLogMarket>& value);
    // A market was attached (it may have gone since).
    bool HasData() const;

    // "yyyy-mm-dd hh:nn:ss.zzz - description".
    QString GetText() const;

private:
    const TDateTime FCreationTime;
    const qint64 FCreationMs;
    mutable std::mutex FLock;
    QString FDescription;
    TEventInitiator FInitiator = eiNone;
    QString FStrategy;
    std::atomic<bool> FDone{false};
    std::shared_ptr<IEventLogRequest> FRequest;
    std::weak_ptr<IEventLogMarket> FData;
    bool FHasData = false;
};

// Makes an entry for a bet operation of a rule action; may return none.
using TEventLogEntryFunc = std::function<IEventLogEntry()>;

// Makes an entry and, when `addToLog` is set and logging is on, queues it in
// the run's log file. The entry is not done: the caller marks it done, or
// attaches a request or a market.
IEventLogEntry NewEventLogEntry(TEventInitiator initiator, const QString& description,
                                const QString& strategy = {}, bool addToLog = true);

// Rebuilds the text of an entry that has a request from the request's
// result. The market layer installs it; without one the text stays.
using TEventLogRequestFormatter = std::function<void(TEventLogEntry& entry)>;
void SetEventLogRequestFormatter(TEventLogRequestFormatter formatter);

inline constexpr qint64 EventLogEntryWaitMs = 45000;
inline constexpr const char* EventLogProductName = ProductName;
inline constexpr const char* EventLogProductVersion = ProductVersion;
inline constexpr const char* EventLogRestartedText = "Logging thread has restarted.";
inline constexpr const char* EventLogTerminatedText = "Logging thread suddenly terminated due to error \"%1\".";

// The log file of one run and its writer thread. Entries are written in the
// order they were queued: an open head entry (its request still running, its
// market not initialised) holds the ones behind it for up to 45 s.
class TEventLogFile {
public:
    explicit TEventLogFile(const QString& logFn);
    // Closes the file.
    ~TEventLogFile();
    TEventLogFile(const TEventLogFile&) = delete;
    TEventLogFile& operator=(const TEventLogFile&) = delete;

    const QString& LogFn() const { return FLogFn; }

    // Stops the writer; entries still queued are written as they stand. A
    // later entry starts a new writer.
    void Close();

    // Queues the entry (none: nothing) and wakes the writer, starting one
    // when none runs or the last one ended after a failure.
    void AddLogEntry(const IEventLogEntry& entry);

    // Entries that could not be written to the file.
    int WriteFailureCount() const { return FWriteFailures.load(); }
    // Entries still queued.
    int QueuedCount() const;

private:
    struct TWriter;

    bool EnsureWriter();
    void Wake();
    void Run(TWriter* writer);
    // Writes the queue; false when the writer's run must end. A run that ends
    // sets `ended` before its failed entry leaves the queue, so whoever sees
    // the queue empty after it also sees the writer ended and starts another.
    bool Drain(const std::atomic<bool>& stopping, std::atomic<bool>* ended = nullptr);
    bool CompleteHead(TEventLogEntry& entry, bool stopping);
    void WriteEntry(const TEventLogEntry& entry);
    void WriteText(const QString& text);

    const QString FLogFn;
    mutable std::mutex FQueueLock;
    std::deque<IEventLogEntry> FQueue;
    std::mutex FLock; // around FWriter
    std::unique_ptr<TWriter> FWriter;
    std::mutex FFileLock;
    // One drain at a time: the writer's, or the closing thread's.
    std::recursive_mutex FDrainLock;
    std::atomic<int> FWriteFailures{0};
};

// The run's log file: opened at start-up when logging is on, closed at the
// end after every thread that logs has stopped.
void OpenEventLog();
// Writes "<product> Session has finished!" last unless `finishedLine` is off
// (a start that was refused), then closes the log.
void CloseEventLog(bool finishedLine = true);
// The run's log file, or none while logging is off.
std::shared_ptr<TEventLogFile> EventLogFile();

// The log files in the "Logs" folder with their sizes in bytes.
void ListEventLogFiles(std::vector<std::pair<QString, qint64>>& files);
// The start time in a log file's name; false for a name that is not 26
// characters long. Raises EConvertError for a stamp that is no date.
bool TryGetEventLogFileTime(const QString& path, TDateTime& time);
// Deletes the log files stamped before today's midnight less `maxAge` days;
// a file whose name cannot be read, or that cannot be deleted, is skipped.
void DeleteOldEventLogs(int maxAge);

// "yyyy-mm-dd hh:nn:ss.zzz".
QString FormatEventLogTime(TDateTime value);
