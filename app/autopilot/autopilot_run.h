#pragma once

#include <app/autopilot/autopilot_data.h>
#include <model/date_time.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// The run that carries out the active autopilot entities: every timer tick
// starts at most one pass for the most overdue entity. A pass asks the
// exchange for the markets of the entity's preset, takes those that pass the
// conditions and the slot limit onto the watch list and gives each the
// entity's strategy once the market is ready. Passes run on a small pool of
// their own; what touches the watch list and the markets is done on the
// user-interface thread through the host.

class TAutoMarket;
class TThreadPool;

// One market of the watch list as a pass sees it.
struct TMWLItem {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    TDateTime StartTime = 0;
    qint32 StrategyId = -1; // -1: none
};

// What a pass needs of the program; every call comes on the user-interface
// thread.
class IAutopilotHost {
public:
    virtual ~IAutopilotHost() = default;
    virtual std::vector<TMWLItem> GetMWLMarkets() = 0;
    // Finds or makes the market, has it refreshed and puts it on the watch
    // list; none when it cannot be made.
    virtual std::shared_ptr<TAutoMarket> AddToMWL(const TAPMarketData& market) = 0;
    // Gives the strategy to a ready market without one; true when given.
    virtual bool AssignStrategy(const std::shared_ptr<TAutoMarket>& market, qint32 strategyId) = 0;
    virtual bool LoggedIn() const = 0;
};

// A market that is still not initialised this long after it was taken is
// given up by the pass (its own failure is the market's to report).
inline constexpr int APMarketInitTimeoutSecs = 120;

// "yyyymmdd_hhnn" of the slot of `start` with slots of `minutes`.
QString APSlotKey(TDateTime start, int minutes);
// The request text of one listMarketCatalogue query at the local time `now`.
QString BuildMarketCatalogueParams(const TSearchParams& params, bool inPlayOnly, bool addWinMarketType, TDateTime now);
// Market records of the catalogue text; lines that do not decode are skipped.
std::vector<std::unique_ptr<TAPMarketData>> ParseAPMarkets(const QString& text);
// Remembers the race distances the markets' names give, per race.
void CacheRaceDistances(const QString& text);
// The text without its WIN markets.
QString RemoveWinMarkets(const QString& text);
// Whether every condition holds: market-level ones first, then the
// selection-level ones with the runners loaded once; raises what a
// condition raises and "No price data!" when no runners come.
using TAPSelectionLoader = std::function<void(TAPMarketData&)>;
bool CheckAPConditions(const TAutopilotEntity& entity, TAPMarketData& market, const TAPSelectionLoader& loader);
// Loads the runners and prices of the market from the session's client.
void LoadAPSelections(TAPMarketData& market);
// The entity copy a pass works on, with its own preset and no strategy.
struct TAPEntityCopy {
    std::unique_ptr<TAutopilotEntity> Entity;
    std::unique_ptr<TPreset> Preset;
};
TAPEntityCopy CopyAutopilotEntity(const TAutopilotEntity& entity);
// The entity that is due first at `now` (active, with preset and strategy),
// oldest check first, ties by name; null when none is due.
TAutopilotEntity* FindDueAutopilotEntity(const TAutopilotDataNew& data, TDateTime now);

inline constexpr char SNoPriceData[] = "No price data!";

class TAutopilotRun {
public:
    explicit TAutopilotRun(IAutopilotHost& host);
    ~TAutopilotRun();
    TAutopilotRun(const TAutopilotRun&) = delete;
    TAutopilotRun& operator=(const TAutopilotRun&) = delete;

    // A timer tick, on the user-interface thread: starts one pass when none
    // runs and an entity is due. True when a pass was started.
    bool AsyncCheckAutopilot(TAutopilotDataNew* data);
    bool PassRunning() const { return FPassRunning.load(); }
    // Waits for the pass under way (tests and program end).
    void WaitForPass();

    // The intake of one pass (on a worker): exposed for the tests.
    void ProcessMarkets(const TAutopilotEntity& entity, qint32 strategyId, const QString& text);

private:
    void RunPass(const TAPEntityCopy& copy, qint32 strategyId);

    IAutopilotHost& FHost;
    std::unique_ptr<TThreadPool> FPool;
    std::atomic<bool> FPassRunning{false};
};
