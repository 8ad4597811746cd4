/*
 * Shared helpers for the tests: waiting and event delivery, fixture files, guards that change
 * process or thread state and put it back, and mutators for object text. PumpUntil, PumpEvents and
 * Deliver run the calling thread's events, while WaitFor only sleeps between polls. The guard
 * classes do their work in constructor and destructor, so the order in which they are created and
 * destroyed matters.
 */
#include "test_support.h"

#include <model/event_log.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QtGlobal>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition may have come true since the check above, so it is asked once more.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QThread::msleep(1);
    }
    return true;
}

void PumpEvents(int milliSeconds)
{
    QDeadlineTimer deadline(milliSeconds);
    // The body runs before the time is looked at, so the default of 0 ms still gives one pass.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, 0);
    } while (!deadline.hasExpired());
}

QString FixturesDir()
{
    return QStringLiteral(SKELVOR_SOURCE_DIR "/tests/data/recorded");
}

QByteArray ReadFixture(const QString& relativePath)
{
    QFile file(FixturesDir() + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// ---------------------------------------------------------------------------
// TFilePermissionsHonoured

namespace {
// The raw calls: capabilities set this way hold for the calling thread only.
bool ThreadCapabilities(__user_cap_data_struct (&data)[2], bool set)
{
    // Version 3 needs the two-element data array, and pid 0 names the calling thread.
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
} // namespace

TFilePermissionsHonoured::TFilePermissionsHonoured()
{
    __user_cap_data_struct data[2] = {};
    if (!ThreadCapabilities(data, false))
        return;
    FSavedEffective[0] = data[0].effective;
    FSavedEffective[1] = data[1].effective;
    constexpr unsigned overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if ((data[0].effective & overriding) == 0)
        return;
    // Only the effective set is cut. The permitted set keeps both capabilities, which is what lets
    // the destructor raise them again.
    data[0].effective &= ~overriding;
    FChanged = ThreadCapabilities(data, true);
}

// Has to run on the thread that ran the constructor, since the capabilities belong to that thread.
TFilePermissionsHonoured::~TFilePermissionsHonoured()
{
    __user_cap_data_struct data[2] = {};
    if (!FChanged || !ThreadCapabilities(data, false))
        return;
    data[0].effective = FSavedEffective[0];
    data[1].effective = FSavedEffective[1];
    ThreadCapabilities(data, true);
}

// ---------------------------------------------------------------------------
// TTestGate

void TTestGate::Open()
{
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
}

void TTestGate::Close()
{
    std::lock_guard lock(FLock);
    FOpen = false;
}

bool TTestGate::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(FLock);
    // The predicate is checked under the lock, so a gate already open returns at once and a
    // spurious wake-up does not count.
    return FChanged.wait_for(lock, timeout, [this] { return FOpen; });
}

bool TTestGate::IsOpen()
{
    std::lock_guard lock(FLock);
    return FOpen;
}

TEventLogCapture::TEventLogCapture()
{
    OpenEventLog();
    FFiles << EventLogFile()->LogFn();
}

TEventLogCapture::~TEventLogCapture()
{
    CloseEventLog();
    for (const QString& file : FFiles)
        QFile::remove(file);
}

QString TEventLogCapture::Text()
{
    // The log is closed before it is read, and FFiles.last() still names that file because the new
    // name is appended afterwards.
    CloseEventLog();
    QFile file(FFiles.last());
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    OpenEventLog();
    FFiles << EventLogFile()->LogFn();
    return text;
}

namespace {
// A Qt message handler is a plain function with no object, so the captured list and the previous
// handler are globals, and one capture may live at a time.
std::mutex GWarningsLock;
QStringList GWarnings;
QtMessageHandler GPreviousHandler = nullptr;

void CaptureWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        std::lock_guard lock(GWarningsLock);
        GWarnings.append(message);
    }
    if (GPreviousHandler)
        GPreviousHandler(type, context, message);
}
} // namespace

TWarningCapture::TWarningCapture()
{
    {
        std::lock_guard lock(GWarningsLock);
        GWarnings.clear();
    }
    GPreviousHandler = qInstallMessageHandler(CaptureWarning);
}

TWarningCapture::~TWarningCapture()
{
    qInstallMessageHandler(GPreviousHandler);
}

QStringList TWarningCapture::Messages() const
{
    std::lock_guard lock(GWarningsLock);
    return GWarnings;
}

void Deliver()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Events queued on this thread do not run meanwhile, so the condition must not depend on
        // them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QByteArray MutateObjectLines(const QByteArray& text, std::mt19937& random, std::initializer_list<const char*> values)
{
    QList<QByteArray> lines = text.split('\n');
    auto pick = [&random](qsizetype size) {
        return static_cast<qsizetype>(random() % static_cast<quint32>(qMax<qsizetype>(size, 1)));
    };
    // Without values the fifth kind is never drawn, which keeps the modulo by values.size() below
    // from dividing by zero.
    const quint32 kinds = values.size() == 0 ? 4 : 5;
    const int rounds = 1 + static_cast<int>(random() % 3);
    for (int round = 0; round < rounds && !lines.isEmpty(); ++round) {
        const qsizetype at = pick(lines.size());
        switch (random() % kinds) {
        case 0: lines.removeAt(at); break;
        case 1: lines.insert(at, lines[pick(lines.size())]); break;
        case 2: lines.swapItemsAt(at, pick(lines.size())); break;
        case 3:
            if (!lines[at].isEmpty()) {
                const qsizetype byte = pick(lines[at].size());
                lines[at][byte] = static_cast<char>(lines[at][byte] ^ (1 << (random() % 8)));
            }
            break;
        default:
            // The text up to and including the equals sign and its blanks stays and the rest is
            // replaced: Left = 5 with the value x becomes Left = x. The carriage return is added
            // because splitting at the newline leaves it at the end of a CRLF line. A line without
            // a property is left as it is.
            if (const qsizetype eq = lines[at].indexOf(" = "); eq >= 0)
                lines[at] = lines[at].left(eq + 3) + *(values.begin() + random() % values.size()) + '\r';
        }
    }
    return lines.join('\n');
}

QByteArray RepeatObjectBlock(const QByteArray& text, std::size_t which)
{
    const QList<QByteArray> lines = text.split('\n');
    const auto indentOf = [](const QByteArray& line) {
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        return indent;
    };
    // The child blocks: header lines below the root, with their ends.
    std::vector<std::pair<qsizetype, qsizetype>> blocks;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const qsizetype indent = indentOf(lines[at]);
        // Lines without indent belong to the root and are skipped; indented blocks count at
        // whatever depth they are nested.
        if (indent == 0 || !lines[at].mid(indent).startsWith("object "))
            continue;
        // The first end at the header's own indent closes the block; deeper ones belong to blocks
        // inside it. A header without such an end is not listed.
        for (qsizetype end = at + 1; end < lines.size(); ++end)
            if (indentOf(lines[end]) == indent && lines[end].mid(indent).trimmed() == "end") {
                blocks.emplace_back(at, end);
                break;
            }
    }
    if (blocks.empty())
        return text;
    // The remainder wraps the choice around: with three blocks, 4 picks the one at index 1.
    const auto [first, last] = blocks[which % blocks.size()];
    QList<QByteArray> result = lines.mid(0, last + 1);
    result += lines.mid(first, last - first + 1);
    result += lines.mid(last + 1);
    return result.join('\n');
}
