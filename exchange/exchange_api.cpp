/*
 * Implements what all exchange clients share: the instance lock, the token and key, the link to
 * the data-request manager and the request records, plus the program-wide client list, token,
 * creator and main client. A data request goes through WaitAndAddDataReq, which throttles and
 * records it under the manager's lock; a bet transaction goes through AddTransReq.
 * CreateSessionAPI needs a global token and an installed creator first, and RecreateMainSessionAPI
 * puts its result where SessionAPIClient finds it. FinalizeSessionAPIs ends the sequence by
 * waiting for the client list to empty.
 */
#include <exchange/exchange_api.h>

#include <exchange/data_request_manager.h>
#include <exchange/simulation_mode.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

constexpr qint64 DataReqKeepMs = 5 * 60 * 1000;

// Program-wide state of the exchange clients. Allocated once and never
// destroyed, so a client that outlives main() can still leave the list.
struct TSessionGlobals {
    // Each mutex guards just the field declared after it. Instances holds plain pointers and keeps
    // no client alive; Main does.
    std::mutex InstancesLock;
    std::vector<TExchangeAPI*> Instances;
    std::mutex TokenLock;
    QString SessionToken;
    std::mutex CreatorLock;
    TSessionAPICreator Creator;
    std::mutex MainLock;
    std::shared_ptr<TExchangeAPI> Main;
};

TSessionGlobals& Globals()
{
    static auto* globals = new TSessionGlobals;
    return *globals;
}

qint64 MsOf(TDateTime value)
{
    return DateTimeToMSecs(value);
}

} // namespace

// ---- TExchangeAPI ----------------------------------------------------------

TExchangeAPI::TExchangeAPI()
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.InstancesLock);
    // The client is listed before a derived constructor has run, so loops over the list must keep
    // to non-virtual members such as SetAppKey.
    globals.Instances.push_back(this);
}

TExchangeAPI::~TExchangeAPI()
{
    {
        // Leaving the list first means that a loop over it finishes before this object's own
        // fields go away. The scope ends before Lock, which may wait, so other clients can come
        // and go meanwhile.
        TSessionGlobals& globals = Globals();
        std::lock_guard locker(globals.InstancesLock);
        std::erase(globals.Instances, this);
    }
    // Callers hold a reference while they call, so nothing should be running;
    // taking the lock once still makes sure of it.
    Lock();
    Unlock();
    try {
        SetDataRequestManager(nullptr);
    } catch (...) {
        // Leaving the manager's list cannot fail in practice; a destructor
        // must not throw in any case.
    }
}

bool TExchangeAPI::GetIsLoggedIn()
{
    return !SessionToken().isEmpty();
}

void TExchangeAPI::ResetSession()
{
    SetSessionToken(QString());
}

void TExchangeAPI::Lock()
{
    FCallCounter.fetch_add(1);
    try {
        FAPILock.lock();
    } catch (...) {
        // Takes the count back when the lock could not be had; otherwise InCall would stay true
        // for good.
        FCallCounter.fetch_sub(1);
        throw;
    }
}

void TExchangeAPI::Unlock()
{
    FAPILock.unlock();
    FCallCounter.fetch_sub(1);
}

QString TExchangeAPI::SessionToken() const
{
    std::lock_guard locker(FSessionTokenLock);
    return FSessionToken;
}

void TExchangeAPI::SetSessionToken(const QString& value)
{
    std::lock_guard locker(FSessionTokenLock);
    FSessionToken = value;
}

QString TExchangeAPI::GetAppKey() const
{
    std::lock_guard locker(FAppKeyLock);
    return FAppKey;
}

void TExchangeAPI::SetAppKey(const QString& AValue)
{
    std::lock_guard locker(FAppKeyLock);
    if (FAppKey != AValue)
        FAppKey = AValue;
}

QString TExchangeAPI::SimulationAppKey() const
{
    return GetAppKey();
}

std::shared_ptr<TDataRequestManager> TExchangeAPI::DataRequestManager() const
{
    std::lock_guard locker(FManagerLinkLock);
    // The copied shared pointer keeps the manager alive for the caller even if the link changes
    // right after.
    return FDataRequestManager;
}

void TExchangeAPI::SetDataRequestManager(const std::shared_ptr<TDataRequestManager>& value)
{
    // Held across the re-registration so that two changes at once cannot
    // leave the client listed with a manager it no longer reports to.
    std::lock_guard locker(FManagerLinkLock);
    if (FDataRequestManager == value)
        return;
    if (FDataRequestManager)
        FDataRequestManager->UnregisterAPI(this);
    if (value)
        value->RegisterAPI(this);
    FDataRequestManager = value;
}

void TExchangeAPI::LockDataRequestManager()
{
    if (auto manager = DataRequestManager())
        manager->Lock();
}

void TExchangeAPI::UnlockDataRequestManager()
{
    if (auto manager = DataRequestManager())
        manager->UnLock();
}

void TExchangeAPI::WaitForDataRequest()
{
    if (auto manager = DataRequestManager())
        manager->WaitForDataRequest();
}

void TExchangeAPI::WaitAndAddDataReq(const QString& AMethod)
{
    // One manager for the whole step, even if the link changes meanwhile.
    const auto manager = DataRequestManager();
    if (!manager) {
        AddDataReq(AMethod, Clock().Now());
        return;
    }
    manager->Lock();
    try {
        // Waiting and recording happen under one hold of the manager's lock; otherwise two clients
        // could both be admitted on the same free slot. The clock is read after the wait, so the
        // stamp is the time of admission, not the time the caller began to wait.
        manager->WaitForDataRequest();
        AddDataReq(AMethod, Clock().Now());
    } catch (...) {
        manager->UnLock();
        throw;
    }
    manager->UnLock();
}

void TExchangeAPI::AddDataReq(const QString& AMethod, TDateTime ADateTime)
{
    const qint64 ms = MsOf(ADateTime);
    std::lock_guard locker(FDataReqsLock);
    // With a new stamp of 1,000,000 ms the limit is 700,000: a record at 699,999 goes, one at
    // 700,000 stays. Stopping at the first record kept relies on stamps being appended in time
    // order.
    while (!FDataReqs.empty() && FDataReqs.front().Ms < ms - DataReqKeepMs)
        FDataReqs.pop_front();
    FDataReqs.push_back({ms, {ADateTime, AMethod}});
}

void TExchangeAPI::AddTransReq(const QString& AMethod, qint32 ABetCount, TDateTime ADateTime)
{
    {
        std::lock_guard locker(FTransReqsLock);
        // Nothing is dropped here, since day counts reach back much further than five minutes. The
        // record lock is released before the manager is called, because the lock order puts record
        // lists after the manager's locks.
        FTransReqs.push_back({MsOf(ADateTime), {ADateTime, AMethod, ABetCount}});
    }
    const auto manager = DataRequestManager();
    if (!manager)
        return;
    try {
        manager->SaveTransCounters();
    } catch (...) {
        // The bet has gone out; failing to store a counter must not fail it.
    }
}

int TExchangeAPI::GetDataReqCountInRange(TDateTime ARangeStart, TDateTime ARangeEnd) const
{
    const qint64 startMs = MsOf(ARangeStart);
    const qint64 endMs = MsOf(ARangeEnd);
    int count = 0;
    std::lock_guard locker(FDataReqsLock);
    for (auto it = FDataReqs.rbegin(); it != FDataReqs.rend(); ++it) {
        // The walk goes from newest to oldest, so it can stop at the first record before the
        // range. For stamps 100, 200, 300 and the range 150 to 250, 300 is skipped, 200 counted
        // and 100 ends the loop.
        if (it->Ms < startMs)
            break;
        if (it->Ms <= endMs)
            ++count;
    }
    return count;
}

void TExchangeAPI::CollectDataReqTimes(qint64 startMs, qint64 endMs,
                                       std::vector<qint64>& times) const
{
    std::lock_guard locker(FDataReqsLock);
    for (auto it = FDataReqs.rbegin(); it != FDataReqs.rend(); ++it) {
        if (it->Ms < startMs)
            break;
        // `times` is not cleared and receives this client's stamps newest first, so a list
        // gathered over several clients is not sorted.
        if (it->Ms <= endMs)
            times.push_back(it->Ms);
    }
}

bool TExchangeAPI::GetFirstDataReqTime(TDateTime& ATime) const
{
    std::lock_guard locker(FDataReqsLock);
    if (FDataReqs.empty())
        return false;
    // Old records go only when AddDataReq runs, so for an idle client this may be more than five
    // minutes ago. `ATime` is left alone when there is no record.
    ATime = FDataReqs.front().Info.ADateTime;
    return true;
}

int TExchangeAPI::GetBetCountInRange(TDateTime ARangeStart, TDateTime ARangeEnd) const
{
    const qint64 startMs = MsOf(ARangeStart);
    const qint64 endMs = MsOf(ARangeEnd);
    qint64 count = 0;
    std::lock_guard locker(FTransReqsLock);
    for (auto it = FTransReqs.rbegin(); it != FTransReqs.rend(); ++it) {
        if (it->Ms < startMs)
            break;
        if (it->Ms <= endMs)
            count += it->Info.ABetCount;
    }
    return static_cast<int>(std::clamp<qint64>(count, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

int TExchangeAPI::GetDayBetCount(TDateTime T) const
{
    return GetBetCountInRange(DateOf(T), T);
}

int TExchangeAPI::GetHourBetCount(TDateTime T) const
{
    // A calendar hour, not the last sixty minutes: at 14:35:20 it counts from 14:00:00, the day
    // count from 00:00:00 and the minute count from 14:35:00.
    return GetBetCountInRange(TruncToHour(T), T);
}

int TExchangeAPI::GetMinuteBetCount(TDateTime T) const
{
    return GetBetCountInRange(TruncToMinute(T), T);
}

std::vector<TDataReqInfo> TExchangeAPI::DataReqs() const
{
    std::vector<TDataReqInfo> result;
    std::lock_guard locker(FDataReqsLock);
    result.reserve(FDataReqs.size());
    for (const auto& stored : FDataReqs)
        result.push_back(stored.Info);
    return result;
}

std::vector<TTransReqInfo> TExchangeAPI::TransReqs() const
{
    std::vector<TTransReqInfo> result;
    std::lock_guard locker(FTransReqsLock);
    result.reserve(FTransReqs.size());
    for (const auto& stored : FTransReqs)
        result.push_back(stored.Info);
    return result;
}

// ---- Program-wide session state --------------------------------------------

void SetGlobalSessionToken(const QString& token)
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.TokenLock);
    globals.SessionToken = token;
}

void ClearGlobalSessionToken()
{
    SetGlobalSessionToken(QString());
}

QString GetGlobalSessionToken()
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.TokenLock);
    return globals.SessionToken;
}

void SetSessionAPICreator(TSessionAPICreator creator)
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.CreatorLock);
    globals.Creator = std::move(creator);
}

std::shared_ptr<TExchangeAPI> CreateSessionAPI()
{
    const QString token = GetGlobalSessionToken();
    if (token.isEmpty())
        throw Exception(QStringLiteral("The Session Token is not defined."));
    TSessionAPICreator creator;
    {
        TSessionGlobals& globals = Globals();
        std::lock_guard locker(globals.CreatorLock);
        // Copied out so that the creator runs without the lock and may take its time or be
        // replaced meanwhile.
        creator = globals.Creator;
    }
    if (!creator)
        throw Exception(QStringLiteral("No exchange client is available."));
    // Should a step fail, the new client goes with the shared pointer.
    std::shared_ptr<TExchangeAPI> result = creator();
    if (!result)
        throw Exception(QStringLiteral("No exchange client is available."));
    result->SetDataRequestManager(GlobalDataRequestManager());
    result->SetSessionToken(token);
    if (GetGlobalSimulationMode())
        result->SetAppKey(result->SimulationAppKey());
    return result;
}

void SetAppKeyForAllAPIs(const QString& key)
{
    // A client leaves the list first thing in its destructor, under this
    // lock, so every listed client still has its key and token fields.
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.InstancesLock);
    for (TExchangeAPI* api : globals.Instances)
        api->SetAppKey(key);
}

void ClearAllSessionTokens()
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.InstancesLock);
    // The global token stays, so logout has to clear it separately or new clients would still get
    // it.
    for (TExchangeAPI* api : globals.Instances)
        api->SetSessionToken(QString());
}

int SessionAPICount()
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.InstancesLock);
    return static_cast<int>(globals.Instances.size());
}

std::shared_ptr<TExchangeAPI> SessionAPIClient()
{
    TSessionGlobals& globals = Globals();
    std::lock_guard locker(globals.MainLock);
    return globals.Main;
}

void RecreateMainSessionAPI()
{
    TSessionGlobals& globals = Globals();
    std::shared_ptr<TExchangeAPI> previous;
    {
        std::lock_guard locker(globals.MainLock);
        previous = std::move(globals.Main);
        globals.Main.reset();
    }
    // Released outside the lock: the destructor waits for a running call.
    previous.reset();
    // Made without MainLock held, so SessionAPIClient returns null meanwhile instead of blocking.
    // If this throws, Main stays empty and the old client is not brought back.
    std::shared_ptr<TExchangeAPI> created = CreateSessionAPI();
    std::lock_guard locker(globals.MainLock);
    globals.Main = std::move(created);
}

bool FinalizeSessionAPIs(int timeoutMs)
{
    TSessionGlobals& globals = Globals();
    std::shared_ptr<TExchangeAPI> main;
    {
        std::lock_guard locker(globals.MainLock);
        main = std::move(globals.Main);
        globals.Main.reset();
    }
    main.reset();
    const qint64 start = Clock().MonotonicMs();
    bool empty = SessionAPICount() == 0;
    // The list is checked before the first sleep and after each one, so a time-out of 0 still
    // gives one check. Monotonic time keeps a change of the system clock from stretching or
    // cutting the wait.
    while (!empty && Clock().MonotonicMs() - start < timeoutMs) {
        Clock().Sleep(10);
        empty = SessionAPICount() == 0;
    }
    // Cleared after a time-out too, so CreateSessionAPI refuses from here on until a new token is
    // set.
    ClearGlobalSessionToken();
    return empty;
}
