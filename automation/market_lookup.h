#pragma once

#include <model/cancellable_task.h>
#include <model/date_time.h>

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class TAutoMarket;
class TReadOnlyMarket;

// Another market of the event a rule runs on, named by its market type code
// (a rule on a match's Match Odds reading its Over/Under 2.5 Goals). The
// exchange is asked once per event, race and type; the answer is kept for
// the session: the market found, or that the event has none or several of
// that type. The market found is made by the main window, refreshed by the
// market manager and put on the Market Watch List so that it receives data.
//
// Lookups run on one worker thread of their own, at most one catalogue
// request every 0.5 s over the whole program (on the program's clock). A
// lookup that failed is tried again 5, 10, 30 and then every 60 s after the
// previous attempt, 30 attempts in all; an event found without the market,
// or with several, is looked at again when asked 5 minutes or more after
// the last attempt, as the exchange may publish it later.
//
// Locks: the cache and the request queue each have their own, never held
// together and never while the network is used.

enum TMyMarketState : std::uint8_t {
    mmLoading,    // a lookup is queued or running
    mmUnavail,    // the event has no market of that type
    mmMultiAvail, // more than one market matched
    mmLoadError,  // the lookup raised
    mmLoaded,     // exactly one market found
};

// One entry of the cache.
struct TMyMarketData {
    static constexpr qint64 NeverMs = std::numeric_limits<qint64>::min() / 2;

    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    // As the catalogue gives it, trimmed.
    QString MarketName;
    // The start time of the request that found it.
    TDateTime StartTime = 0;
    // The automated market once made. Held weakly: the main window, the
    // manager and the watch list keep it; once it is gone the main window is
    // asked for it again.
    std::weak_ptr<TAutoMarket> Market;
    TMyMarketState State = mmLoading;
    // Lookups started for the key.
    qint32 AttemptCnt = 0;
    // When the last lookup was started, and when the market was last put on
    // the refresh and watch lists: milliseconds of the program's monotonic
    // clock (reading local time is too slow for rules that poll).
    qint64 LastAttempt = 0;
    qint64 LastMWLCheck = NeverMs;
};

// One lookup waiting for the worker.
struct TMyReq {
    qint32 EventTypeId = 0;
    qint32 EventId = 0;
    // The start time of the rule's market.
    TDateTime StartTime = 0;
    QString MarketType;
};

// The most lookups of one key that failed with an error.
inline constexpr qint32 MaxLookupAttempts = 30;

// Event type, "_", event id, "_", a time "yyyymmddhhnnss", "_", market type:
// the start time for horse and greyhound racing (an event of many races),
// 1899-12-30 00:00:00 otherwise.
QString BuildMarketKey(qint32 eventTypeId, qint32 eventId, TDateTime startTime,
                       const QString& marketType);

// The parameters of the catalogue request of a lookup: the event, the type
// and, for races, the start time within 1 ms on either side (UTC); at most
// five markets.
QString LookupMarketParams(const TMyReq& request);

// The market of that type of the event, none until it was found and made;
// `state` tells how far the lookup is. Queues a lookup when one is due and
// `allowRequest` is set (an entry not yet asked for is not stored without
// it). Any thread may call it; it never waits for the network.
std::shared_ptr<TAutoMarket> GetMarketOf(qint32 eventTypeId, qint32 eventId,
                                         const QString& marketType, bool allowRequest,
                                         TMyMarketState& state, TDateTime startTime);

// GetMarketOf for the event of a rule's own market (its event type, event
// and start time read from its header). None and mmLoadError without a
// market or a type.
std::shared_ptr<TAutoMarket> GetIdentMarket(TReadOnlyMarket* defMarket, const QString& marketType,
                                            bool allowRequest, TMyMarketState& state);

// A copy of the cache entry of the key; false when there is none.
bool GetMarketLookupData(const QString& key, TMyMarketData& data);
// Puts an entry into the cache as a lookup would have left it (tests and
// benchmarks of the code that asks).
void SetMarketLookupData(const QString& key, const TMyMarketData& data);

// Cancels a running session release of the market and puts it on the market
// manager's refresh list and on the Market Watch List ("App") where it is
// missing. User-interface thread only.
void EnsureMarketWatched(const std::shared_ptr<TAutoMarket>& market);

// Ends the worker, when there is one, and waits for it. Lookups asked for
// later start a new one.
void StopMarketLookupThread();
// Ends the worker and forgets every entry and queued request (a new session,
// tests).
void ResetMarketLookup();

// ---- The lookup of a settings frame -----------------------------------------

// A running AsyncGetMarket. Cancelling keeps its callback from running (also
// once it is queued); the task sees the cancel within 50 ms and ends.
class TGetMarketTask : public TCancellableTask {
private:
    friend class TGetMarketWork;
};

using TGetMarketCallback = std::function<void(const std::shared_ptr<TAutoMarket>& market)>;

// The market a rule names: without `otherMarket` the rule's own market,
// handed to `callback` at once on the calling thread (no task). Otherwise the
// market of `otherMarketType` of the event of `defMarket`, looked up on a
// worker that polls every 50 ms until the lookup has an answer and the
// market found is initialised (or failed to be); unless cancelled, the
// callback then gets it, or none, on the user-interface thread.
std::shared_ptr<TGetMarketTask> AsyncGetMarket(const std::shared_ptr<TAutoMarket>& defMarket,
                                               bool otherMarket, const QString& otherMarketType,
                                               TGetMarketCallback callback);
