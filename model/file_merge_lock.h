#pragma once

#include <model/exception.h>

#include <QString>

#include <functional>

// The lock of a shared file could not be had in time.
class EFileLockError : public ExceptionOf<EFileLockError> {
public:
    using ExceptionOf::ExceptionOf;
};

// "\"%1\" is being saved by another running copy of the program." with the
// file name.
inline constexpr char FileLockTimeoutText[] = "\"%1\" is being saved by another running copy of the program.";
// "\"%1\" cannot be locked for saving." with the file name: its folder is
// missing or not ours to write.
inline constexpr char FileLockFailedText[] = "\"%1\" cannot be locked for saving.";

// Held around the reading, merging and writing of a file that the program's
// running copies share (My Markets, the autopilot data): two copies saving at
// one moment would otherwise both merge with the file as it was before either
// wrote, and the one writing last would drop the other's changes. The lock
// is an flock on "<file>.lock" beside the file (owner-only, left in place); a
// copy that dies releases it. Raises EFileLockError when another copy holds it for longer than a
// save can take, or when the lock file cannot be made.
class TFileMergeLock {
public:
    explicit TFileMergeLock(const QString& fileName);
    ~TFileMergeLock();
    TFileMergeLock(const TFileMergeLock&) = delete;
    TFileMergeLock& operator=(const TFileMergeLock&) = delete;

    // The lock file's name for `fileName`.
    static QString LockFileName(const QString& fileName);
    // Whether some holder, in this process or another, has the lock now.
    static bool IsHeld(const QString& fileName);

private:
    int FHandle = -1;
};

// Tests only: called with the shared file's name each time its lock has
// been taken, while it is held.
void SetFileMergeLockHook(std::function<void(const QString& fileName)> hook);
