#pragma once

#include <model/cancellable_task.h>
#include <model/date_time.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

class TReadOnlyMarket;
struct TMarketParts;

// The market types of an event (match odds, correct score, ...) with their
// market counts, looked up once per event (races: per event and start time)
// and kept for the rest of the session. A look-up that failed is tried again
// on demand, at most three attempts in all and at least 5 seconds apart (on
// the program's clock).

enum TDataState : std::uint8_t { dsLoading, dsError, dsOK };

// One entry of the cache.
struct TMarketTypeData {
    TDataState DataState = dsLoading;
    // The exchange's answer: one line per market type, type and count
    // separated by ";".
    QString MarketTypes;
    qint32 AttemptCnt = 0;
    TDateTime LastAttempt = 0;
};

// The cache key: the decimal event id; for horse and greyhound racing
// followed by "_", `from`, "_" and `to`.
QString MarketTypesKey(qint32 eventTypeId, qint32 eventId, const QString& from, const QString& to);

// The entry of `key`; false when there is none.
bool GetMarketTypeData(const QString& key, TMarketTypeData& data);
// Forgets every entry (a new session, tests).
void ClearMarketTypesCache();

// The market types, one "type;count" line each; empty when nothing was
// found or the look-up failed.
using TMarketTypesCallback = std::function<void(const QStringList& marketTypes)>;

// A running look-up on the look-ups' own thread pool. Cancelling it keeps its
// callback from running (also when the result is already queued).
class TMarketTypesTask : public TCancellableTask {
public:
    // The message of the failure that ended the look-up; "" otherwise.
    QString ErrorMessage() const;

private:
    friend class TMarketTypesLookup;
    void Finish(const QString& errorMessage);

    QString FErrorMessage;
};

// Starts the look-up of the market types of an event and returns its task.
// Unless the task is cancelled, `callback` is queued to the user-interface
// thread at the end, also after a failure. `marketStartTime` (local time)
// narrows the look-up of races to the one starting then.
std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(qint32 eventTypeId, qint32 eventId,
                                                      TDateTime marketStartTime,
                                                      TMarketTypesCallback callback);
// The same for the event of a market, read from its header; none, and no
// callback, for no market.
std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(const TMarketParts& market,
                                                      TMarketTypesCallback callback);
std::shared_ptr<TMarketTypesTask> AsyncGetMarketTypes(TReadOnlyMarket* market,
                                                      TMarketTypesCallback callback);
