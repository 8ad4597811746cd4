/*
 * Makes two saves of one file overlap: a hook on the merge lock starts the second save on a thread
 * when the watched file is first locked, and Finish joins it.
 */
#include "save_race_fixture.h"

#include <model/file_merge_lock.h>

TSaveAtOneMoment::TSaveAtOneMoment(const QString& fileName, std::function<void()> otherSave)
    : FFileName(fileName), FOtherSave(std::move(otherSave))
{
    SetFileMergeLockHook([this](const QString& name) {
        // The other save takes the lock too: only the first taking starts it.
        if (name != FFileName || FStarted.exchange(true))
            return;
        // Read before the thread starts, so the other save's own lock can't be mistaken for this
        // one.
        FHeldWhileSaving = TFileMergeLock::IsHeld(FFileName);
        FOther = std::thread(FOtherSave);
    });
}

TSaveAtOneMoment::~TSaveAtOneMoment()
{
    // The join comes first, because the other save may still call the hook, which uses this
    // object.
    Finish();
    SetFileMergeLockHook({});
}

bool TSaveAtOneMoment::Finish()
{
    if (FOther.joinable())
        FOther.join();
    return FStarted;
}
