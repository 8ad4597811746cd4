#include <model/clock.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

TDateTime TSystemClock::Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Looking the zone up on every read, as QDateTime does, costs a look at
    // the zone file each time; once a second still follows a change of the
    // computer's zone.
    static std::atomic<time_t> zoneCheckedAt{0};
    // A market change reads the clock several times within the same second:
    // the thread keeps its last second's conversion, with the zone setting
    // (TZ) it was made in, so a changed setting is converted anew at once.
    thread_local bool remembered = false;
    thread_local time_t rememberedSecond = 0;
    thread_local tm rememberedLocal{};
    thread_local bool rememberedTzSet = false;
    thread_local std::string rememberedTz;
    const char* tz = std::getenv("TZ");
    const bool sameZone = rememberedTzSet == (tz != nullptr) && (tz == nullptr || rememberedTz == tz);
    const bool same = remembered && rememberedSecond == now.tv_sec && sameZone;
    // Reads within the same millisecond give the same time: encoded once.
    thread_local int rememberedMs = -1;
    thread_local TDateTime rememberedNow = 0;
    if (!same) {
        rememberedMs = -1;
        if (zoneCheckedAt.exchange(now.tv_sec, std::memory_order_relaxed) != now.tv_sec
            || (remembered && !sameZone))
            tzset();
        remembered = false;
        if (!localtime_r(&now.tv_sec, &rememberedLocal))
            return QDateTimeToDateTime(QDateTime::currentDateTime());
        remembered = true;
        rememberedSecond = now.tv_sec;
        rememberedTzSet = tz != nullptr;
        rememberedTz = tz != nullptr ? tz : "";
    }
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    if (same && ms == rememberedMs)
        return rememberedNow;
    const tm& local = rememberedLocal;
    // A leap second reads as the last one of its minute.
    rememberedNow = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min, std::min(local.tm_sec, 59), ms);
    rememberedMs = ms;
    return rememberedNow;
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
