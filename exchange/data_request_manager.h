#pragma once

#include <model/date_time.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TExchangeAPI;

// The program-wide guard of the exchange's request limits: every exchange
// client registers here. Before a client sends a data request it waits until
// fewer than the allowed number of data requests have started in the current
// calendar second over all clients; after a bet transaction the minute, hour
// and day transaction counts of the account are stored in the settings so
// that they survive a restart within the same period.
//
// Lock order: a client's instance lock, then this manager's lock, then the
// list of clients, then a client's record lists. The counting properties take
// only the list and the record lists, so any thread may read them.
class TDataRequestManager {
public:
    static constexpr int InitialThreshold = 15;

    TDataRequestManager();
    ~TDataRequestManager();
    TDataRequestManager(const TDataRequestManager&) = delete;
    TDataRequestManager& operator=(const TDataRequestManager&) = delete;

    // The manager lock (re-entrant).
    void Lock();
    void UnLock();

    // Allowed data requests per second.
    int Threshold() const { return FThreshold.load(); }
    void SetThreshold(int value) { FThreshold.store(value); }
    // The limit in force: the threshold, or half of it rounded up in
    // simulation mode; never below 1.
    int DataReqLimit() const;

    // Returns once fewer than DataReqLimit() data requests have started in
    // the current second over all clients, polling every 10 ms. The caller
    // holds the manager lock and records its request before releasing it.
    void WaitForDataRequest();

    // Data requests of all clients from the start of the current second to
    // now, and in the previous whole second.
    int CurrSecDataReqCount() const;
    int LastSecondDataReqCount() const;
    // Data requests of all clients with ARangeStart <= time <= ARangeEnd.
    int GetDataReqCountFromEnd(TDateTime ARangeStart, TDateTime ARangeEnd) const;
    // The oldest data-request time held by any client; false when none.
    bool GetFirstCallTime(TDateTime& AFirstCallTime) const;

    // Scans the seconds since the last scan (the current one included) and
    // raises MaxDataReqCountPerSecond to the busiest of them.
    void RecalcMaxAPICallCountPerSecond();
    int MaxDataReqCountPerSecond() const { return FMaxDataReqCountPerSecond.load(); }

    // Transactions (bet instructions) of the current minute, hour and day,
    // those stored by an earlier run of the same period included.
    int CurrMinuteTransReqCount() const;
    int CurrHourTransReqCount() const;
    int CurrDayTransReqCount() const;

    // The account's client id that keys the stored counters; 0 = none,
    // nothing is read or written. A changed id reloads the earlier run's
    // counters of that id.
    void SetVendorClientId(int AVendorClientId);
    int VendorClientId() const;

    // Stores the three transaction counters of the account. Neither the
    // counting nor the write takes the manager lock, so a bet never waits
    // behind a throttled data request.
    void SaveTransCounters();

    int RegisteredAPICount() const;

private:
    friend class TExchangeAPI;

    enum class TPeriod { Minute, Hour, Day };

    struct TCounterSnapshot {
        quint64 Sequence = 0;
        int VendorClientId = 0;
        int HourCount = 0;
        TDateTime HourStart = 0;
        int DayCount = 0;
        TDateTime DayStart = 0;
        int MinCount = 0;
        TDateTime MinStart = 0;
    };

    // Clients register through their DataRequestManager property, which also
    // unregisters them when they are destroyed.
    void RegisterAPI(TExchangeAPI* api);
    void UnregisterAPI(TExchangeAPI* api);

    int CountDataReqs(qint64 startMs, qint64 endMs) const;
    int TransReqCount(TPeriod period, TDateTime T) const;
    void WriteTransCounters(const TCounterSnapshot& snapshot);

    std::recursive_mutex FCritSec;
    mutable std::mutex FItemsLock;
    std::vector<TExchangeAPI*> FItems;
    std::atomic<int> FThreshold{InitialThreshold};
    std::mutex FStatsLock; // RecalcMaxAPICallCountPerSecond
    TDateTime FLastMAXAPICallCountTime = 0;
    std::atomic<int> FMaxDataReqCountPerSecond{0};
    // The earlier run's counts with the start of their period (0 = none) and
    // the client id, under their own small lock.
    mutable std::mutex FPrevSesLock;
    TDateTime FPrevSesHour = 0;
    int FPrevSesHourBetCount = 0;
    TDateTime FPrevSesDay = 0;
    int FPrevSesDayBetCount = 0;
    TDateTime FPrevSesMin = 0;
    int FPrevSesMinBetCount = 0;
    int FVendorClientId = 0;
    quint64 FSnapshotSequence = 0;
    std::mutex FWriteLock; // orders the settings writes of concurrent saves
    quint64 FLastWrittenSequence = 0;
};

// The one manager of the program, created on first use.
std::shared_ptr<TDataRequestManager> GlobalDataRequestManager();

// The option that sets the throttle's threshold: 18 until the options code
// binds its reader, never above 20.
constexpr int DefaultAPIDataReqThreshold = 18;
constexpr int MaxAPIDataReqThreshold = 20;
void BindAPIDataReqThresholdOption(std::function<int()> reader);
int APIDataReqThresholdOption();
// Gives the global manager the option's threshold (when options are applied).
void ApplyAPIDataReqThresholdOption();
