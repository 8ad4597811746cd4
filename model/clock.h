#pragma once

#include <model/date_time.h>

#include <QtGlobal>

#include <mutex>

// The program's source of time. Everything that waits or measures time asks
// the current clock, so tests can replace it and run timed behaviour without
// waiting.
class IClock {
public:
    virtual ~IClock() = default;
    // Local time now.
    virtual TDateTime Now() = 0;
    // UTC now.
    virtual TDateTime UtcNow() = 0;
    // A millisecond counter that wraps around at 2^32.
    virtual quint32 TickCount() = 0;
    // A monotonic millisecond counter that never wraps.
    virtual qint64 MonotonicMs() = 0;
    virtual void Sleep(int milliSeconds) = 0;
};

// The real clock of the machine.
class TSystemClock final : public IClock {
public:
    TDateTime Now() override;
    TDateTime UtcNow() override;
    quint32 TickCount() override;
    qint64 MonotonicMs() override;
    void Sleep(int milliSeconds) override;
};

// The clock in force. Replacing it is for tests; the replacement must outlive
// every use (restore the previous one before destroying it).
IClock& Clock();
IClock* SetClock(IClock* clock);

// RAII replacement of the clock in force.
class TScopedClock {
public:
    explicit TScopedClock(IClock& clock)
        : FPrevious(SetClock(&clock))
    {
    }
    ~TScopedClock() { SetClock(FPrevious); }
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

private:
    IClock* FPrevious;
};

// A clock that only moves when told to. Sleep advances it by the time asked
// for, so code that waits finishes at once while seeing time pass. Safe to use
// from several threads.
class TManualClock final : public IClock {
public:
    explicit TManualClock(TDateTime localNow = 45000.5, double utcOffsetHours = 0.0);

    TDateTime Now() override;
    TDateTime UtcNow() override;
    quint32 TickCount() override;
    qint64 MonotonicMs() override;
    void Sleep(int milliSeconds) override;

    void Advance(qint64 milliSeconds);
    void SetNow(TDateTime localNow);
    void SetTickCount(quint32 tick);
    // Total milliseconds asked for through Sleep.
    qint64 SleptMs() const;

private:
    mutable std::mutex FLock;
    TDateTime FLocalNow;
    double FUtcOffsetDays;
    quint32 FTick = 0;
    qint64 FMonotonic = 0;
    qint64 FSlept = 0;
};
