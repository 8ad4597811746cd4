#include <model/clock.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

TDateTime TSystemClock::Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime TSystemClock::UtcNow()
{
    return QDateTimeToUTCDateTime(QDateTime::currentDateTimeUtc());
}

namespace {

QElapsedTimer& MonotonicTimer()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// Never destroyed: worker threads that are still running while the program
// exits may read the clock after static objects are gone.
union TLastingSystemClock {
    TLastingSystemClock() : Clock() {}
    ~TLastingSystemClock() {}
    TSystemClock Clock;
};
TLastingSystemClock TheSystemClockHolder;
TSystemClock& TheSystemClock = TheSystemClockHolder.Clock;
std::atomic<IClock*> TheClock{&TheSystemClockHolder.Clock};

} // namespace

quint32 TSystemClock::TickCount()
{
    return static_cast<quint32>(MonotonicMs() & 0xFFFFFFFFLL);
}

qint64 TSystemClock::MonotonicMs()
{
    return MonotonicTimer().elapsed();
}

void TSystemClock::Sleep(int milliSeconds)
{
    if (milliSeconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliSeconds));
}

IClock& Clock()
{
    return *TheClock.load(std::memory_order_acquire);
}

IClock* SetClock(IClock* clock)
{
    return TheClock.exchange(clock ? clock : &TheSystemClock, std::memory_order_acq_rel);
}

TManualClock::TManualClock(TDateTime localNow, double utcOffsetHours)
    : FLocalNow(localNow)
    , FUtcOffsetDays(utcOffsetHours / 24.0)
{
}

TDateTime TManualClock::Now()
{
    std::lock_guard guard(FLock);
    return FLocalNow;
}

TDateTime TManualClock::UtcNow()
{
    std::lock_guard guard(FLock);
    return FLocalNow - FUtcOffsetDays;
}

quint32 TManualClock::TickCount()
{
    std::lock_guard guard(FLock);
    return FTick;
}

qint64 TManualClock::MonotonicMs()
{
    std::lock_guard guard(FLock);
    return FMonotonic;
}

void TManualClock::Sleep(int milliSeconds)
{
    if (milliSeconds <= 0)
        return;
    {
        std::lock_guard guard(FLock);
        FSlept += milliSeconds;
    }
    Advance(milliSeconds);
    // Let other threads run, as a real sleep would.
    QThread::yieldCurrentThread();
}

void TManualClock::Advance(qint64 milliSeconds)
{
    std::lock_guard guard(FLock);
    FLocalNow += static_cast<double>(milliSeconds) / MSecsPerDay;
    FTick += static_cast<quint32>(milliSeconds);
    FMonotonic += milliSeconds;
}

void TManualClock::SetNow(TDateTime localNow)
{
    std::lock_guard guard(FLock);
    FLocalNow = localNow;
}

void TManualClock::SetTickCount(quint32 tick)
{
    std::lock_guard guard(FLock);
    FTick = tick;
}

qint64 TManualClock::SleptMs() const
{
    std::lock_guard guard(FLock);
    return FSlept;
}
