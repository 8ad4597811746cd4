#pragma once

#include <model/date_time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The calls counted in one whole second.
class TCallRange {
public:
    TCallRange(TDateTime rangeStart, qint64 startMs)
        : RangeStart(rangeStart)
        , StartMs(startMs)
    {
    }
    // A whole second: the milliseconds cut off.
    TDateTime RangeStart = 0;
    // The same instant in milliseconds, which is how ranges are compared.
    qint64 StartMs = 0;
    int N = 0;
};

// Counts the stream messages received, second by second, over the last five
// minutes, with the highest count per second. Work threads count, the
// user-interface thread reads; one lock guards the ranges and the maximum.
// Time comes from Clock().
class TCallStatMan {
public:
    static constexpr qint64 KeptMs = 5 * 60 * 1000;

    TCallStatMan() = default;
    TCallStatMan(const TCallStatMan&) = delete;
    TCallStatMan& operator=(const TCallStatMan&) = delete;

    // Counts `count` calls now (a market change event may bring several
    // stream messages); none below 1. A clock set back before every kept
    // second counts nothing.
    void AddCall(int count = 1);
    // Forgets every range and the maximum.
    void Clear();
    // The count of the newest range starting in [rangeStart, rangeEnd]; 0
    // when none.
    int GetCallCountFromEnd(TDateTime rangeStart, TDateTime rangeEnd) const;
    // The count of the whole second before the current one.
    int GetLastSecondCallCount() const;
    int GetMaxCallCountPerSec() const;
    // The start of the oldest kept range; false when there is none.
    bool GetStartTime(TDateTime& startTime) const;
    // Ranges kept now.
    int RangeCount() const;

private:
    // Local time now, in milliseconds.
    qint64 NowMs() const;

    // The local time's offset from UTC and when it was read (monotonic ms,
    // -1 before the first reading).
    mutable std::atomic<qint64> FUtcOffsetMs{0};
    mutable std::atomic<qint64> FOffsetCheckedMs{-1};
    mutable std::mutex FLock;
    // Oldest first.
    std::vector<TCallRange> FCallRanges;
    int FMaxCallCountPerSec = 0;
};

// The program's call statistics in stream mode; none otherwise. Any thread
// may read it: the holder hands out shared references under a small lock.
std::shared_ptr<TCallStatMan> CallStatMan();
void SetCallStatMan(std::shared_ptr<TCallStatMan> value);
