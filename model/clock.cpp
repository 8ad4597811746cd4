#include <model/clock.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <ctime>

TDateTime TSystemClock::Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Looking the zone up on every read, as QDateTime does, costs a look at
    // the zone file each time; once a second still follows a change of the
    // computer's zone.
    static std::atomic<time_t> zoneCheckedAt{0};
    if (zoneCheckedAt.exchange(now.tv_sec, std::memory_order_relaxed) != now.tv_sec)
        tzset();
    tm local{};
    if (!localtime_r(&now.tv_sec, &local))
        return QDateTimeToDateTime(QDateTime::currentDateTime());
    // A leap second reads as the last one of its minute.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), static_cast<int>(now.tv_nsec / 1000000));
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
