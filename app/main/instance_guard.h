#pragma once

#include <QString>

// The name every running copy of the program shares.
inline constexpr char InstanceGuardName[] = "SKELVOR:{36BE4782-CF42-4F41-9E4D-417402A1EFF8}";

// Tells whether another copy of the program runs, and marks this one as
// running for as long as the guard lives. A lock file in the user's runtime
// folder stands for the shared name: each copy holds a shared lock on it, so
// the file is "in use" while any copy runs, also when a second copy was let
// start beside the first (a lock file that only one copy can own would not
// see the third).
class TInstanceGuard {
public:
    // Probes the file (an exclusive lock that is let go at once when taken),
    // then holds a shared lock until destroyed. `folder` is the runtime
    // folder when empty.
    explicit TInstanceGuard(const QString& folder = QString());
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;

    // Another copy held the file when this one started.
    bool AnotherInstance() const { return FAnotherInstance; }
    // The guard holds its shared lock.
    bool Held() const { return FFile >= 0; }
    const QString& FileName() const { return FFileName; }

    // The lock file's name: the shared name with the characters a file name
    // may not hold replaced.
    static QString LockFileName(const QString& folder = QString());

private:
    int FFile = -1;
    bool FAnotherInstance = false;
    QString FFileName;
};
