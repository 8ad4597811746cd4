/*
 * Limits how many data requests start in a second and counts bet transactions per minute, hour and
 * day. The clients keep the time records themselves; this code sums them over the registered
 * clients whenever a count is needed. WaitForDataRequest repeats such a sum until it falls below
 * the limit. SetVendorClientId loads the totals an earlier run stored, TransReqCount adds them
 * while their period lasts, and SaveTransCounters writes the sums back. The functions at the end
 * provide the single shared manager and feed it the threshold option.
 */
#include <exchange/data_request_manager.h>

#include <exchange/exchange_api.h>
#include <exchange/simulation_mode.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>

#include <QSettings>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

constexpr qint64 MsPerSecond = 1000;
constexpr qint64 MsPerMinute = 60 * MsPerSecond;
constexpr qint64 MsPerHour = 60 * MsPerMinute;
constexpr qint64 MsPerDay = 24 * MsPerHour;
constexpr int ThrottlePollMs = 10;

const QString BetCounterGroup = QStringLiteral("Common/BetCounter");

// Rounds down to a multiple of `unit`: 12345 with 1000 gives 12000. In C++ the remainder of a
// negative number is negative, so it is corrected first: -1 gives a rest of 999 and the result
// -1000, not 0.
qint64 FloorTo(qint64 ms, qint64 unit)
{
    qint64 rest = ms % unit;
    if (rest < 0)
        rest += unit;
    return ms - rest;
}

QString CounterName(int vendorClientId, const char* suffix)
{
    return QStringLiteral("BetCount_%1").arg(vendorClientId) + QLatin1String(suffix);
}

// One stored counter: "count:start". A count that is not a number reads as 0;
// a start that does not parse leaves the period empty (0), so the count is
// never added.
void ReadCounter(QSettings& settings, const QString& name, TDateTime (*cut)(TDateTime),
                 TDateTime& periodStart, int& count)
{
    periodStart = 0;
    count = 0;
    const QString text = settings.value(name).toString();
    if (text.isEmpty())
        return;
    // Splits at the first colon, so colons inside the stamp stay with the stamp.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    bool ok = false;
    const int value = text.left(colon < 0 ? text.size() : colon).toInt(&ok);
    count = ok ? value : 0;
    if (colon < 0)
        return;
    try {
        // `cut` takes the stamp back to the start of its period, the form TransReqCount expects.
        periodStart = cut(MyDTToDateTime(text.mid(colon + 1)));
    } catch (const EConvertError&) {
        // Not a stamp: the count belongs to no period.
    }
}

// A local static exists from the first call on, so binding works whatever order the program's
// global objects are built in.
std::function<int()>& ThresholdOptionReader()
{
    static std::function<int()> reader;
    return reader;
}

std::mutex& ThresholdOptionLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

// ---- TDataRequestManager ---------------------------------------------------

TDataRequestManager::TDataRequestManager()
    : FLastMAXAPICallCountTime(TruncToSecond(Clock().Now()))
{
}

TDataRequestManager::~TDataRequestManager() = default;

void TDataRequestManager::Lock()
{
    FCritSec.lock();
}

void TDataRequestManager::UnLock()
{
    FCritSec.unlock();
}

// A client listed twice would have its requests counted twice in each sum, so a repeated
// registration is ignored, as is null.
void TDataRequestManager::RegisterAPI(TExchangeAPI* api)
{
    if (!api)
        return;
    std::lock_guard locker(FItemsLock);
    if (std::find(FItems.begin(), FItems.end(), api) == FItems.end())
        FItems.push_back(api);
}

// The list holds plain pointers and owns nothing, so a client must leave before it is destroyed.
// Taking FItemsLock also waits for a sum still walking the list.
void TDataRequestManager::UnregisterAPI(TExchangeAPI* api)
{
    std::lock_guard locker(FItemsLock);
    std::erase(FItems, api);
}

int TDataRequestManager::RegisteredAPICount() const
{
    std::lock_guard locker(FItemsLock);
    return static_cast<int>(FItems.size());
}

int TDataRequestManager::DataReqLimit() const
{
    const int threshold = Threshold();
    // Half, rounded up, in simulation. A threshold below 1 would stop every
    // data request for good, so the limit never drops below 1.
    int limit = threshold;
    // A threshold of 15 gives 7 + 1 = 8.
    if (GetGlobalSimulationMode() && threshold > 0)
        limit = threshold / 2 + threshold % 2;
    return std::max(limit, 1);
}

void TDataRequestManager::WaitForDataRequest()
{
    // The lock stays held while sleeping, so other clients queue behind this one. It is recursive,
    // which lets the caller hold it already; the caller must, or another client could take the
    // free place between this return and the recording of the request.
    std::lock_guard locker(FCritSec);
    // Both sides are read again on each pass, so a new threshold or simulation mode takes effect
    // during a wait.
    while (CurrSecDataReqCount() >= DataReqLimit())
        Clock().Sleep(ThrottlePollMs);
}

int TDataRequestManager::CountDataReqs(qint64 startMs, qint64 endMs) const
{
    const TDateTime start = MSecsToDateTime(startMs);
    const TDateTime end = MSecsToDateTime(endMs);
    int count = 0;
    std::lock_guard locker(FItemsLock);
    for (const TExchangeAPI* api : FItems)
        count += api->GetDataReqCountInRange(start, end);
    return count;
}

int TDataRequestManager::CurrSecDataReqCount() const
{
    const qint64 now = DateTimeToMSecs(Clock().Now());
    return CountDataReqs(FloorTo(now, MsPerSecond), now);
}

int TDataRequestManager::LastSecondDataReqCount() const
{
    const qint64 secondStart = FloorTo(DateTimeToMSecs(Clock().Now()), MsPerSecond);
    // The range includes both ends, hence the -1: at 12345 ms it runs from 11000 to 11999.
    return CountDataReqs(secondStart - MsPerSecond, secondStart - 1);
}

int TDataRequestManager::GetDataReqCountFromEnd(TDateTime ARangeStart, TDateTime ARangeEnd) const
{
    return CountDataReqs(DateTimeToMSecs(ARangeStart), DateTimeToMSecs(ARangeEnd));
}

// Leaves AFirstCallTime untouched when no client holds a record.
bool TDataRequestManager::GetFirstCallTime(TDateTime& AFirstCallTime) const
{
    bool found = false;
    TDateTime first = 0;
    std::lock_guard locker(FItemsLock);
    for (const TExchangeAPI* api : FItems) {
        TDateTime time = 0;
        if (api->GetFirstDataReqTime(time)
            && (!found || DateTimeToMSecs(time) < DateTimeToMSecs(first))) {
            first = time;
            found = true;
        }
    }
    if (found)
        AFirstCallTime = first;
    return found;
}

// FStatsLock covers the whole scan, so two scans cannot interleave between comparing the maximum
// and storing it.
void TDataRequestManager::RecalcMaxAPICallCountPerSecond()
{
    std::lock_guard statsLocker(FStatsLock);
    const qint64 scanStart = FloorTo(DateTimeToMSecs(FLastMAXAPICallCountTime), MsPerSecond);
    const qint64 current = FloorTo(DateTimeToMSecs(Clock().Now()), MsPerSecond);
    // The seconds from scanStart up to the current, unfinished one (at least
    // scanStart itself). One pass over the held records gives the count of
    // every second at once, however long ago the last scan was.
    const qint64 scanEnd = std::max(scanStart, current) + MsPerSecond - 1;
    std::vector<qint64> times;
    {
        std::lock_guard locker(FItemsLock);
        for (const TExchangeAPI* api : FItems)
            api->CollectDataReqTimes(scanStart, scanEnd, times);
    }
    // The times arrive client by client; the grouping below needs those of one second side by
    // side.
    std::sort(times.begin(), times.end());
    int best = 0;
    for (std::size_t i = 0; i < times.size();) {
        const qint64 second = FloorTo(times[i], MsPerSecond);
        std::size_t j = i;
        // Moves j past the times of one second. For 1000, 1200, 1999 and 2000 the first group has
        // three entries and the second one, so best is 3.
        while (j < times.size() && times[j] < second + MsPerSecond)
            ++j;
        best = std::max(best, static_cast<int>(j - i));
        i = j;
    }
    if (best > FMaxDataReqCountPerSecond.load())
        FMaxDataReqCountPerSecond.store(best);
    // One millisecond back puts the mark in the previous second: with current at 12000 the next
    // scan starts at 11000. The second left unfinished here is thus counted again when complete,
    // and repeats do no harm because only the maximum is kept.
    FLastMAXAPICallCountTime = MSecsToDateTime(current - 1);
}

// Adds this run's transactions from the start of T's period up to T to the earlier run's count, if
// that belongs to the same period.
int TDataRequestManager::TransReqCount(TPeriod period, TDateTime T) const
{
    TDateTime periodStart = 0;
    qint64 periodMs = 0;
    switch (period) {
    case TPeriod::Minute:
        periodStart = TruncToMinute(T);
        periodMs = MsPerMinute;
        break;
    case TPeriod::Hour:
        periodStart = TruncToHour(T);
        periodMs = MsPerHour;
        break;
    case TPeriod::Day:
        periodStart = DateOf(T);
        periodMs = MsPerDay;
        break;
    }
    // Summed in 64 bits and clamped at the end, so a large total stops at the int maximum instead
    // of wrapping.
    qint64 count = 0;
    {
        std::lock_guard locker(FItemsLock);
        for (const TExchangeAPI* api : FItems)
            count += api->GetBetCountInRange(periodStart, T);
    }
    TDateTime prevStart = 0;
    int prevCount = 0;
    {
        // Start and count are copied under one lock, so they belong together even if the client id
        // changes meanwhile. FItemsLock has been released by now.
        std::lock_guard locker(FPrevSesLock);
        switch (period) {
        case TPeriod::Minute:
            prevStart = FPrevSesMin;
            prevCount = FPrevSesMinBetCount;
            break;
        case TPeriod::Hour:
            prevStart = FPrevSesHour;
            prevCount = FPrevSesHourBetCount;
            break;
        case TPeriod::Day:
            prevStart = FPrevSesDay;
            prevCount = FPrevSesDayBetCount;
            break;
        }
    }
    const qint64 prevMs = DateTimeToMSecs(prevStart);
    const qint64 tMs = DateTimeToMSecs(T);
    // An earlier hour that began at 10:00 counts for T from 10:00:00.000 to 10:59:59.999; the -1
    // keeps 11:00 out. A start of 0 means nothing was stored.
    if (prevStart != 0 && tMs >= prevMs && tMs <= prevMs + periodMs - 1)
        count += prevCount;
    return static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
}

int TDataRequestManager::CurrMinuteTransReqCount() const
{
    return TransReqCount(TPeriod::Minute, Clock().Now());
}

int TDataRequestManager::CurrHourTransReqCount() const
{
    return TransReqCount(TPeriod::Hour, Clock().Now());
}

int TDataRequestManager::CurrDayTransReqCount() const
{
    return TransReqCount(TPeriod::Day, Clock().Now());
}

int TDataRequestManager::VendorClientId() const
{
    std::lock_guard locker(FPrevSesLock);
    return FVendorClientId;
}

void TDataRequestManager::SetVendorClientId(int AVendorClientId)
{
    // The stored totals include this run's bets once it has saved. Reading them again for the same
    // id would make TransReqCount count those bets twice.
    if (VendorClientId() == AVendorClientId)
        return;
    TDateTime hour = 0, day = 0, min = 0;
    int hourCount = 0, dayCount = 0, minCount = 0;
    // With id 0 the zeros above are taken over, which drops the earlier counts.
    if (AVendorClientId != 0) {
        QSettings settings;
        settings.beginGroup(BetCounterGroup);
        ReadCounter(settings, CounterName(AVendorClientId, "_Hour"), TruncToHour, hour, hourCount);
        ReadCounter(settings, CounterName(AVendorClientId, "_Day"), DateOf, day, dayCount);
        ReadCounter(settings, CounterName(AVendorClientId, "_Min"), TruncToMinute, min, minCount);
    }
    // The settings were read before locking, so counting threads do not wait for them. The id and
    // its counts then change in one step.
    std::lock_guard locker(FPrevSesLock);
    FVendorClientId = AVendorClientId;
    FPrevSesHour = hour;
    FPrevSesHourBetCount = hourCount;
    FPrevSesDay = day;
    FPrevSesDayBetCount = dayCount;
    FPrevSesMin = min;
    FPrevSesMinBetCount = minCount;
}

void TDataRequestManager::SaveTransCounters()
{
    // Not under the manager lock: a data request waiting for the throttle
    // holds it for up to a second, and the bet being counted has not been
    // sent yet. The counts need only the list and record locks; the sequence
    // number keeps an older count from overwriting a newer one.
    TCounterSnapshot snapshot;
    {
        std::lock_guard prevLocker(FPrevSesLock);
        snapshot.VendorClientId = FVendorClientId;
        snapshot.Sequence = ++FSnapshotSequence;
    }
    // The number drawn above may go unused, because WriteTransCounters compares numbers only for
    // order and accepts gaps.
    if (snapshot.VendorClientId == 0)
        return;
    // Taken after the sequence number, so the newest snapshot counts every
    // transaction recorded before an older one.
    const TDateTime T = Clock().Now();
    // All counts and starts use the same T, so each count matches its stamp even if the clock
    // passes a full hour in between.
    snapshot.HourCount = TransReqCount(TPeriod::Hour, T);
    snapshot.HourStart = TruncToHour(T);
    snapshot.DayCount = TransReqCount(TPeriod::Day, T);
    snapshot.DayStart = DateOf(T);
    snapshot.MinCount = TransReqCount(TPeriod::Minute, T);
    snapshot.MinStart = TruncToMinute(T);
    WriteTransCounters(snapshot);
}

void TDataRequestManager::WriteTransCounters(const TCounterSnapshot& snapshot)
{
    std::lock_guard locker(FWriteLock);
    // Saves racing each other: an older count never overwrites a newer one.
    if (snapshot.Sequence <= FLastWrittenSequence)
        return;
    // Numbers start at 1, as SaveTransCounters increments before use, so the first snapshot is
    // above the initial 0.
    FLastWrittenSequence = snapshot.Sequence;
    // Writes the "count:start" form that ReadCounter splits; change both together.
    const auto value = [](int count, TDateTime start) {
        return QStringLiteral("%1:%2").arg(count).arg(DateTimeToMyDT(start));
    };
    QSettings settings;
    settings.beginGroup(BetCounterGroup);
    settings.setValue(CounterName(snapshot.VendorClientId, "_Hour"),
                      value(snapshot.HourCount, snapshot.HourStart));
    settings.setValue(CounterName(snapshot.VendorClientId, "_Day"),
                      value(snapshot.DayCount, snapshot.DayStart));
    settings.setValue(CounterName(snapshot.VendorClientId, "_Min"),
                      value(snapshot.MinCount, snapshot.MinStart));
    settings.endGroup();
    // Writes the values to storage now instead of leaving the moment to Qt. FWriteLock is still
    // held, so saves reach it in order.
    settings.sync();
}

// ---- Globals ---------------------------------------------------------------

std::shared_ptr<TDataRequestManager> GlobalDataRequestManager()
{
    // Never destroyed: clients that outlive main() still hold and leave it.
    static auto* manager = new std::shared_ptr<TDataRequestManager>(
        std::make_shared<TDataRequestManager>());
    return *manager;
}

// Replaces any earlier reader; binding an empty function brings back the default.
void BindAPIDataReqThresholdOption(std::function<int()> reader)
{
    std::lock_guard locker(ThresholdOptionLock());
    ThresholdOptionReader() = std::move(reader);
}

int APIDataReqThresholdOption()
{
    std::function<int()> reader;
    {
        std::lock_guard locker(ThresholdOptionLock());
        // Copied out so that the reader runs without the lock and may itself call these functions.
        reader = ThresholdOptionReader();
    }
    const int value = reader ? reader() : DefaultAPIDataReqThreshold;
    // Only the upper end is capped: 25 becomes 20, while 0 or less passes through and is raised to
    // 1 in DataReqLimit.
    return std::min(value, MaxAPIDataReqThreshold);
}

// The manager does not read the option by itself: until this is called it works with
// InitialThreshold, 15, and later option changes need another call.
void ApplyAPIDataReqThresholdOption()
{
    GlobalDataRequestManager()->SetThreshold(APIDataReqThresholdOption());
}
