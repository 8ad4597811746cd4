#include <model/file_merge_lock.h>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Long enough for any save of these small files on a slow disk.
constexpr auto MergeLockWait = std::chrono::seconds(30);
constexpr auto MergeLockRetry = std::chrono::milliseconds(10);

std::mutex MergeLockHookGuard;
std::function<void(const QString&)> MergeLockHook;

} // namespace

TFileMergeLock::TFileMergeLock(const QString& fileName)
{
    // An flock lock goes with its holder: a copy that dies leaves no lock
    // behind, and the file stays (removing it could part two waiting copies
    // onto two different files).
    const QByteArray path = QFile::encodeName(LockFileName(fileName));
    FHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FHandle < 0)
        throw EFileLockError(QString::fromLatin1(FileLockFailedText).arg(fileName));
    const auto deadline = std::chrono::steady_clock::now() + MergeLockWait;
    while (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(FHandle);
            throw EFileLockError(QString::fromLatin1(busy ? FileLockTimeoutText : FileLockFailedText).arg(fileName));
        }
        std::this_thread::sleep_for(MergeLockRetry);
    }
    std::function<void(const QString&)> hook;
    {
        std::lock_guard guard(MergeLockHookGuard);
        hook = MergeLockHook;
    }
    if (hook)
        hook(fileName);
}

TFileMergeLock::~TFileMergeLock()
{
    // Closing the file releases the lock.
    ::close(FHandle);
}

QString TFileMergeLock::LockFileName(const QString& fileName)
{
    return fileName + QStringLiteral(".lock");
}

bool TFileMergeLock::IsHeld(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(LockFileName(fileName));
    const int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0)
        return false;
    const bool held = ::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(handle);
    return held;
}

void SetFileMergeLockHook(std::function<void(const QString&)> hook)
{
    std::lock_guard guard(MergeLockHookGuard);
    MergeLockHook = std::move(hook);
}
