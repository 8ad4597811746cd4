#pragma once

#include <exchange/endpoints.h>
#include <model/exception.h>
#include <model/list_utils.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// What the soccer and tennis feeds share: the maker's score service, which
// they ask for live match data by signed GET requests to the address of the
// feed's endpoint role; the exchange's catalogue, which names the players;
// the one-request-at-a-time worker; the list of tracked events.

// The signature's salt: the setting "Common/Exchange/ScoresSalt", empty by
// default (then no request is sent).
QString ConfiguredScoresSalt();
constexpr const char* ScoresSaltSettingsGroup = "Common/Exchange";
constexpr const char* ScoresSaltSettingsName = "ScoresSalt";

// Connect and read time-out of a score request.
constexpr int ScoreRequestTimeoutMs = 5000;

// A score request that cannot be made: no address for the service, or no
// salt to sign it with.
class EScoreServiceError : public ExceptionOf<EScoreServiceError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Whole seconds since 1970-01-01 UTC of the clock's present.
qint64 ScoreRequestTime();

// The lower-case hexadecimal MD5 of the UTF-8 bytes of
// salt + "." + ids + "." + v.
QString ScoreRequestSignature(const QString& salt, const QString& ids, qint64 v);

// Sends GET "/" to the service of `role` with the query keys "client" (when
// `client` is not empty), "id" (`addressIds`, already fit for the address),
// "v" and "h" in that order, "h" signing `signedIds` (the "id" value as the
// service decodes it). The answer's body (UTF-8). Raises EScoreServiceError
// without address or salt, EHttpError or EHttpProtocolError when the request
// fails.
QByteArray SendScoreRequest(TEndpointRole role, const QString& client, const QString& signedIds,
                         const QString& addressIds);

// The catalogue of the events' odds markets of one market type (each id in
// quotes, at most 100 markets, with events and runners), asked through a new
// client of the logged-in session with a time-out of 5000 ms. The answer as
// the exchange sent it.
QByteArray ListOddsMarketCatalogue(const QStringList& eventIds, const QString& marketType);
// True for an answer without markets: empty or an empty JSON array.
bool IsEmptyCatalogue(const QByteArray& answer);

// What one score request gathered for its end event.
struct TScoreResult {
    QString UpdatedEventIds; // "," between ids
    int RefreshPeriod = 0;   // seconds; 0 when unknown
};
using TScoreEndEvent = std::function<void(const QString& updatedEventIds, int refreshPeriod)>;

// Runs `work` on a tracked worker thread with `running` set. When the work
// ends, also by an exception, a call queued to the user-interface thread
// clears `running` and calls `endEvent` (when set) with what the work
// gathered. `running` belongs to the user-interface thread. When the thread
// cannot start, `running` is cleared and the failure passes on.
void StartScoreWork(bool& running, std::function<void(TScoreResult&)> work, TScoreEndEvent endEvent);

// The tracked records of a score feed: one per event, owned by the list.
template <typename T> using TScoreList = TThreadList<std::unique_ptr<T>>;

// The record of the event in a locked list; null when it is not tracked.
template <typename T> T* FindScoreEvent(const std::vector<std::unique_ptr<T>>& items, int eventId)
{
    for (const auto& item : items) {
        if (item->EventId == eventId)
            return item.get();
    }
    return nullptr;
}

template <typename T> void AddScoreEvent(TScoreList<T>& list, int eventId)
{
    auto items = list.LockList();
    if (FindScoreEvent(*items, eventId))
        return;
    auto record = std::make_unique<T>();
    record->EventId = eventId;
    items->push_back(std::move(record));
}

// Drops the records of events not in `eventIds` (walking from the end) and
// adds records for the new ones.
template <typename T> void SetScoreEvents(TScoreList<T>& list, const QList<int>& eventIds)
{
    auto items = list.LockList();
    for (auto i = static_cast<qsizetype>(items->size()) - 1; i >= 0; --i) {
        if (!eventIds.contains((*items)[static_cast<size_t>(i)]->EventId))
            items->erase(items->begin() + i);
    }
    for (const int eventId : eventIds)
        AddScoreEvent(list, eventId);
}

// A copy of the event's record (the record's own Assign), owned by the
// caller; null when the event is not tracked.
template <typename T> std::unique_ptr<T> GetScoreData(TScoreList<T>& list, int eventId)
{
    auto items = list.LockList();
    const T* record = FindScoreEvent(*items, eventId);
    if (!record)
        return nullptr;
    auto copy = std::make_unique<T>();
    copy->Assign(*record);
    return copy;
}

// Frees every record under the list's lock.
template <typename T> void ClearScoreList(TScoreList<T>& list)
{
    auto items = list.LockList();
    items->clear();
}
