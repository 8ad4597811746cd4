/*
 * Counts calls per whole second of local time in FCallRanges, which runs from oldest to newest and
 * has ranges just for seconds with calls. AddCall drops expired ranges, adds to the second's count
 * and updates the peak; the queries read this state under FLock. One shared instance is published
 * through SetCallStatMan and CallStatMan.
 */
#include <automation/call_stat_man.h>

#include <model/clock.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

std::mutex gCallStatLock;
std::shared_ptr<TCallStatMan> gCallStatMan;

// Rounds down for negative times too: 1234 gives 1000, and -1 gives -1 - 999 = -1000.
qint64 WholeSecondMs(qint64 ms)
{
    return ms - ((ms % 1000) + 1000) % 1000;
}

constexpr qint64 kOffsetRefreshMs = 60000;

} // namespace

// Reading the local time takes the C library's time-zone lock, which every
// connection's thread would queue on: the offset from UTC is read again once
// a minute instead.
qint64 TCallStatMan::NowMs() const
{
    IClock& clock = Clock();
    const qint64 monotonic = clock.MonotonicMs();
    const qint64 checked = FOffsetCheckedMs.load(std::memory_order_relaxed);
    // A negative mark forces a reading, as does a monotonic clock that reads below the mark.
    if (checked < 0 || monotonic - checked >= kOffsetRefreshMs || monotonic < checked) {
        // The two readings are a moment apart; zones differ from UTC by
        // whole minutes.
        const qint64 difference = DateTimeToMSecs(clock.Now()) - DateTimeToMSecs(clock.UtcNow());
        // Rounding to whole minutes removes the gap between the two readings: 7199997 ms becomes
        // 120 minutes, stored as 7200000 ms.
        FUtcOffsetMs.store(std::llround(static_cast<double>(difference) / 60000.0) * 60000, std::memory_order_relaxed);
        FOffsetCheckedMs.store(monotonic, std::memory_order_relaxed);
    }
    return DateTimeToMSecs(clock.UtcNow()) + FUtcOffsetMs.load(std::memory_order_relaxed);
}

void TCallStatMan::AddCall(int count)
{
    if (count < 1)
        return;
    const qint64 nowMs = NowMs();
    const qint64 secondMs = WholeSecondMs(nowMs);
    std::lock_guard<std::mutex> locker(FLock);
    const auto firstKept = std::find_if(FCallRanges.begin(), FCallRanges.end(),
                                        [&](const TCallRange& range) { return range.StartMs >= nowMs - KeptMs; });
    FCallRanges.erase(FCallRanges.begin(), firstKept);
    int counted = 0;
    if (FCallRanges.empty()) {
        FCallRanges.emplace_back(MSecsToDateTime(secondMs), secondMs);
        counted = FCallRanges.back().N = count;
    } else {
        // Walk from the newest: it is nearly always the one or the one before.
        for (auto range = FCallRanges.rbegin(); range != FCallRanges.rend(); ++range) {
            if (range->StartMs == secondMs) {
                counted = range->N += count;
                break;
            }
            if (range->StartMs < secondMs) {
                // base() points just after the older range, which keeps the list sorted: 2000 goes
                // between 1000 and 3000. A thread can arrive with an earlier second because the
                // time is read before the lock is taken.
                const auto inserted =
                    FCallRanges.insert(range.base(), TCallRange(MSecsToDateTime(secondMs), secondMs));
                counted = inserted->N = count;
                break;
            }
        }
    }
    // The peak outlives the ranges it came from; Clear resets it.
    FMaxCallCountPerSec = std::max(FMaxCallCountPerSec, counted);
}

void TCallStatMan::Clear()
{
    std::lock_guard<std::mutex> locker(FLock);
    FCallRanges.clear();
    FMaxCallCountPerSec = 0;
}

// Gives the count of one range, the newest that starts within the bounds, both inclusive, and not
// a sum.
int TCallStatMan::GetCallCountFromEnd(TDateTime rangeStart, TDateTime rangeEnd) const
{
    const qint64 startMs = DateTimeToMSecs(rangeStart);
    const qint64 endMs = DateTimeToMSecs(rangeEnd);
    std::lock_guard<std::mutex> locker(FLock);
    for (auto range = FCallRanges.rbegin(); range != FCallRanges.rend(); ++range) {
        if (range->StartMs < startMs)
            return 0;
        if (range->StartMs <= endMs)
            return range->N;
    }
    return 0;
}

int TCallStatMan::GetLastSecondCallCount() const
{
    // At 5300 the end is 4999 and the start 4000: the last full second, not the running one. FLock
    // is not held here, as GetCallCountFromEnd takes it and it is not recursive.
    const qint64 endMs = WholeSecondMs(NowMs()) - 1;
    return GetCallCountFromEnd(MSecsToDateTime(WholeSecondMs(endMs)), MSecsToDateTime(endMs));
}

int TCallStatMan::GetMaxCallCountPerSec() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FMaxCallCountPerSec;
}

bool TCallStatMan::GetStartTime(TDateTime& startTime) const
{
    std::lock_guard<std::mutex> locker(FLock);
    if (FCallRanges.empty())
        return false;
    startTime = FCallRanges.front().RangeStart;
    return true;
}

int TCallStatMan::RangeCount() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return static_cast<int>(FCallRanges.size());
}

std::shared_ptr<TCallStatMan> CallStatMan()
{
    std::lock_guard<std::mutex> locker(gCallStatLock);
    return gCallStatMan;
}

void SetCallStatMan(std::shared_ptr<TCallStatMan> value)
{
    // Outlives the inner block, so if this was the last reference the replaced instance is
    // destroyed after gCallStatLock is released.
    std::shared_ptr<TCallStatMan> previous;
    {
        std::lock_guard<std::mutex> locker(gCallStatLock);
        previous = std::exchange(gCallStatMan, std::move(value));
    }
}
