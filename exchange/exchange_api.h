#pragma once

#include <model/date_time.h>

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TDataRequestManager;

// One data request a client sent: when (local time) and which exchange
// operation ("listMarketBook", ...).
struct TDataReqInfo {
    TDateTime ADateTime = 0;
    QString AMethod;
};

// One bet transaction ("placeOrders" or "replaceOrders") and the number of bet
// instructions it carried.
struct TTransReqInfo {
    TDateTime ADateTime = 0;
    QString AMethod;
    qint32 ABetCount = 0;
};

// The abstract exchange client: one object is one independent channel to the
// exchange (one connection, one session token, one instance lock). It keeps a
// record of the data requests of the last five minutes and of every bet
// transaction that passed through it, and reports both to its data-request
// manager, which throttles and counts over all clients.
//
// Ownership: clients are held by std::shared_ptr. Whoever calls a client
// holds a reference for the duration of the call, so a client is never
// destroyed while one of its calls runs. A client adds itself to the
// program-wide instance list when constructed and leaves it when destroyed.
//
// Lock order: a client's instance lock, then the manager's lock, then the
// manager's list of clients, then a client's record lists. A client's
// manager-link lock comes before the manager's list of clients; the instance
// list's lock before a client's key and token locks, which are leaves.
class TExchangeAPI {
public:
    TExchangeAPI();
    virtual ~TExchangeAPI();
    TExchangeAPI(const TExchangeAPI&) = delete;
    TExchangeAPI& operator=(const TExchangeAPI&) = delete;

    // ---- Exchange operations ----------------------------------------------
    // Each returns true when the exchange answered and the outputs are filled;
    // failures of the exchange raise exceptions. Texts hold the records of the
    // bet and market record formats, one line per bet, lines joined by CR LF.
    // `AInSimulation` sends bet operations and bet reads to the simulation
    // matcher instead of the exchange.

    virtual bool GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo, QString& Runners,
                           QString& ASilksV2Data)
        = 0;
    virtual bool GetAccountFunds(int AExchangeId, double& AvailBalance,
                                 double& CommissionDiscount, double& Exposure)
        = 0;
    virtual bool GetMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                           TDateTime AMatchedSince, bool VirtualBets,
                                           bool TradedVolume, int BestPricesDepth,
                                           QString& APriceData, QString& AMarketInfo,
                                           QString& MatchedBets, QString& UnmatchedBets,
                                           QString& VoidedBets,
                                           QString& AMarketTradedVolumeCompressed)
        = 0;
    virtual bool GetCompleteMarketPricesCompressed(int AExchangeId, int AMarketId,
                                                   bool AInSimulation, TDateTime AMatchedSince,
                                                   bool VirtualBets, bool TradedVolume,
                                                   QString& APriceData, QString& AMarketInfo,
                                                   QString& MatchedBets, QString& UnmatchedBets,
                                                   QString& VoidedBets,
                                                   QString& AMarketTradedVolumeCompressed)
        = 0;
    // `AUnmatchedBets` and `AMatchedBets` carry the market's current bet texts
    // for implementations that need them.
    virtual bool CancelBets(int AExchangeId, int AMarketId, bool AInSimulation,
                            const QString& BetIds, const QString& AUnmatchedBets,
                            const QString& AMatchedBets, QString& ACancelBetsRes)
        = 0;
    // `InplayDelay` in seconds. `ACustomerRef`: the request's key against
    // a repeat (IPlaceReq::CustomerRef), empty for none.
    virtual bool PlaceBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& Bets,
                           const QString& AUnmatchedBets, const QString& AMatchedBets,
                           int InplayDelay, QString& APlaceBetsRes,
                           const QString& ACustomerRef = QString())
        = 0;
    virtual bool ChangeBPs(int AExchangeId, int AMarketId, bool AInSimulation,
                           const QString& Instructions, QString& InstructionResults)
        = 0;
    virtual bool ReplaceBets(int AExchangeId, int AMarketId, bool AInSimulation, int AInplayDelay,
                             const QString& AReplaceBetsReq, QString& AReplaceBetsRes)
        = 0;
    virtual bool GetMarketNavigationMenu(QString& AMenu) = 0;
    virtual bool GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation,
                           TDateTime AMatchedSince, QString& MatchedBets, QString& UnmatchedBets,
                           QString& VoidedBets)
        = 0;
    // True while the session token is not empty.
    virtual bool GetIsLoggedIn();
    // Empties the session token; later calls send an empty token.
    virtual void ResetSession();

    // ---- Instance lock and call state -------------------------------------
    // The instance lock (re-entrant) is held for the whole of one exchange
    // call. Lock counts the caller first, so InCall is true from the moment a
    // thread asks for the lock until it has released it.
    void Lock();
    void Unlock();
    bool InCall() const { return FCallCounter.load() > 0; }

    // ---- Session and application key --------------------------------------
    QString SessionToken() const;
    void SetSessionToken(const QString& value);
    // The key sent as "X-Application"; SetAppKey stores only a changed value.
    QString GetAppKey() const;
    void SetAppKey(const QString& AValue);
    // The key a new client gets when it is made in simulation mode. Live and
    // simulation mode use the same key unless a client says otherwise.
    virtual QString SimulationAppKey() const;

    // ---- Data-request manager link ----------------------------------------
    std::shared_ptr<TDataRequestManager> DataRequestManager() const;
    // Nothing when unchanged; otherwise unregisters from the old manager and
    // registers with the new one (nullptr: none).
    void SetDataRequestManager(const std::shared_ptr<TDataRequestManager>& value);
    // Take and release the manager's lock; no effect without a manager.
    void LockDataRequestManager();
    void UnlockDataRequestManager();
    // Waits until the manager admits one more data request; at once without a
    // manager. Call it inside the manager's lock.
    void WaitForDataRequest();
    // The whole counting of one data request as one step over all clients:
    // takes the manager's lock, waits for the throttle, records `AMethod` at
    // the current time and releases the lock. Call it while holding the
    // instance lock, before the request is sent.
    void WaitAndAddDataReq(const QString& AMethod);

    // ---- Call records -----------------------------------------------------
    // Drops records lying more than five minutes before `ADateTime` (one
    // exactly five minutes old stays), then appends the new one.
    void AddDataReq(const QString& AMethod, TDateTime ADateTime);
    // Appends the transaction, then lets the manager store its transaction
    // counters. A failing save never disturbs the caller.
    void AddTransReq(const QString& AMethod, qint32 ABetCount, TDateTime ADateTime);

    // Counting, both ends included, to the millisecond.
    int GetDataReqCountInRange(TDateTime ARangeStart, TDateTime ARangeEnd) const;
    bool GetFirstDataReqTime(TDateTime& ATime) const;
    int GetBetCountInRange(TDateTime ARangeStart, TDateTime ARangeEnd) const;
    // From the start of T's day, hour or minute to T.
    int GetDayBetCount(TDateTime T) const;
    int GetHourBetCount(TDateTime T) const;
    int GetMinuteBetCount(TDateTime T) const;

    // Copies of the records, oldest first.
    std::vector<TDataReqInfo> DataReqs() const;
    std::vector<TTransReqInfo> TransReqs() const;

    // Millisecond stamps of the data requests with start <= time <= end,
    // appended to `times` (the manager's statistics).
    void CollectDataReqTimes(qint64 startMs, qint64 endMs, std::vector<qint64>& times) const;

private:
    struct TStoredDataReq {
        qint64 Ms = 0;
        TDataReqInfo Info;
    };
    struct TStoredTransReq {
        qint64 Ms = 0;
        TTransReqInfo Info;
    };

    std::recursive_mutex FAPILock;
    std::atomic<int> FCallCounter{0};
    mutable std::mutex FManagerLinkLock;
    std::shared_ptr<TDataRequestManager> FDataRequestManager;
    mutable std::mutex FDataReqsLock;
    std::deque<TStoredDataReq> FDataReqs;
    mutable std::mutex FTransReqsLock;
    std::vector<TStoredTransReq> FTransReqs;
    mutable std::mutex FSessionTokenLock;
    QString FSessionToken;
    mutable std::mutex FAppKeyLock;
    QString FAppKey;
};

// Holds a client's instance lock for a scope.
class TExchangeAPILock {
public:
    explicit TExchangeAPILock(TExchangeAPI& api)
        : FAPI(api)
    {
        FAPI.Lock();
    }
    ~TExchangeAPILock() { FAPI.Unlock(); }
    TExchangeAPILock(const TExchangeAPILock&) = delete;
    TExchangeAPILock& operator=(const TExchangeAPILock&) = delete;

private:
    TExchangeAPI& FAPI;
};

// ---- Program-wide session state ------------------------------------------

// The session token of the logged-in session, copied into every new client.
void SetGlobalSessionToken(const QString& token);
void ClearGlobalSessionToken();
QString GetGlobalSessionToken();

// Makes the concrete exchange client. The concrete client class installs its
// maker here when the program starts (exchange_api.cpp does not know it);
// tests install their own. An empty function removes the maker.
using TSessionAPICreator = std::function<std::shared_ptr<TExchangeAPI>()>;
void SetSessionAPICreator(TSessionAPICreator creator);

// The one factory of exchange clients: raises "The Session Token is not
// defined." without a global session token; otherwise makes a client, binds
// it to the global data-request manager, gives it the global session token
// and, in simulation mode, the simulation application key. The caller owns
// the client.
std::shared_ptr<TExchangeAPI> CreateSessionAPI();

// Under the instance list's lock: the application key of every live client;
// the session token of every live client emptied (logout).
void SetAppKeyForAllAPIs(const QString& key);
void ClearAllSessionTokens();
// Number of live clients.
int SessionAPICount();

// The main client, shared by short look-ups; none before the first login.
std::shared_ptr<TExchangeAPI> SessionAPIClient();
// Drops the current main client and stores a new one from CreateSessionAPI
// (none when that fails; the failure passes on).
void RecreateMainSessionAPI();

// Program end: drops the main client, waits until every client has gone
// (polling every 10 ms, at most `timeoutMs`) and clears the global session
// token. False when clients were still alive at the time-out.
bool FinalizeSessionAPIs(int timeoutMs = 10000);
