#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include <functional>
#include <initializer_list>
#include <random>

// The deadline of a wait for a condition: generous, so a loaded machine
// still meets it; a test that passes never waits it out.
constexpr int WaitMs = 30000;

// Runs the Qt event loop of the calling thread until the condition holds or
// the time-out passes; returns the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = WaitMs);

// Runs the event loop for a short while, delivering what is queued.
void PumpEvents(int milliSeconds = 0);

// The folder of recorded exchange data the project holds (tests/data/recorded).
QString FixturesDir();

// Reads a fixture file below FixturesDir(); "" when it does not exist.
QByteArray ReadFixture(const QString& relativePath);

// While it lives, the calling thread meets files' permissions as any user
// does, also when the process runs as root: the capabilities that override
// them are put aside for this thread alone, and taken back at the end.
class TFilePermissionsHonoured {
public:
    TFilePermissionsHonoured();
    ~TFilePermissionsHonoured();
    TFilePermissionsHonoured(const TFilePermissionsHonoured&) = delete;
    TFilePermissionsHonoured& operator=(const TFilePermissionsHonoured&) = delete;

private:
    unsigned FSavedEffective[2] = {};
    bool FChanged = false;
};

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

// A gate that threads can wait at: shut unless made open, opened once or,
// with Close, shut again.
class TTestGate {
public:
    explicit TTestGate(bool open = false)
        : FOpen(open)
    {
    }
    void Open();
    void Close();
    // False when the time-out passed first.
    bool Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool IsOpen();

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen;
};

// The event log open for a test: Text() gives what it holds so far (closing
// the log and opening a new one); every file it used is removed at the end.
class TEventLogCapture {
public:
    TEventLogCapture();
    ~TEventLogCapture();
    TEventLogCapture(const TEventLogCapture&) = delete;
    TEventLogCapture& operator=(const TEventLogCapture&) = delete;
    QString Text();

private:
    QStringList FFiles;
};

// Collects the program's warnings while it lives (from any thread).
class TWarningCapture {
public:
    TWarningCapture();
    ~TWarningCapture();
    TWarningCapture(const TWarningCapture&) = delete;
    TWarningCapture& operator=(const TWarningCapture&) = delete;
    QStringList Messages() const;
};

// Runs the notices queued on this thread, a few rounds, so that a notice
// that posts another is run too.
void Deliver();

// Polls `condition` (without running the event loop) until it holds or the
// time-out passes.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = WaitMs);

// Changes an object text a few times over, for the parsers' mutation tests:
// drops, repeats or swaps whole lines, flips a bit, and, when `values` is not
// empty, puts one of them after a property's " = ".
QByteArray MutateObjectLines(const QByteArray& text, std::mt19937& random,
                             std::initializer_list<const char*> values = {});
// Repeats one child block of an object text (its header line to the "end" at
// the same indentation) right after itself: a rule then holds two actions
// when an action block is picked. `which` counts the child blocks from 0 in
// text order, wrapping around; the text is returned unchanged when it holds
// no child block.
QByteArray RepeatObjectBlock(const QByteArray& text, std::size_t which);
