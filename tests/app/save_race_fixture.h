#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Another running copy's save that starts while this copy's save of
// `fileName` is between reading and writing it, as two saves at one moment
// meet: once the file's merge lock is first taken, `otherSave` starts on a
// thread of its own. The thread is joined and the hook removed with the
// object.
class TSaveAtOneMoment {
public:
    TSaveAtOneMoment(const QString& fileName, std::function<void()> otherSave);
    ~TSaveAtOneMoment();
    TSaveAtOneMoment(const TSaveAtOneMoment&) = delete;
    TSaveAtOneMoment& operator=(const TSaveAtOneMoment&) = delete;

    // Whether the other save was started, after waiting for it to end.
    bool Finish();
    // Whether the lock was held when the other save started.
    bool HeldWhileSaving() const { return FHeldWhileSaving; }

private:
    const QString FFileName;
    std::function<void()> FOtherSave;
    std::atomic<bool> FStarted{false};
    bool FHeldWhileSaving = false;
    std::thread FOther;
};
