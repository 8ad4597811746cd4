/*
 * Keeps the last known status of races in one program-wide list and refreshes it from the
 * exchange. A start request sets the running flag and hands the ids to a worker, which asks the
 * session's client for the races, takes the answer apart and merges it into the rows. A failure is
 * written into the rows of the requested races and then passed on. The running flag and the list
 * have separate locks, and readers get copies.
 */
#include <market/race_status.h>

#include <exchange/api_json.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QHash>
#include <QPair>
#include <QStringList>

#include <vector>

namespace {

struct TRaceStatusFeed {
    TRaceDataList List;
    std::recursive_mutex Lock;
    bool Running = false; // guarded by Lock
};

TRaceStatusFeed& Feed()
{
    static TRaceStatusFeed feed;
    return feed;
}

// Takes the lock again when StartRaceStatusRefresh already holds it, which works only because the
// mutex is recursive.
void SetRunning(bool running)
{
    std::lock_guard guard(Feed().Lock);
    Feed().Running = running;
}

// A race id split at its first "."; raises EConvertError when the event part
// is not a number.
void SplitRaceId(const QString& raceId, int& eventId, QString& racePart)
{
    // "27.1430.2" gives event 27 and race part "1430.2"; "27" gives an empty race part, and a
    // blank id raises.
    const QString id = raceId.trimmed();
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    const QString eventPart = dot < 0 ? id : id.left(dot);
    racePart = dot < 0 ? QString() : id.mid(dot + 1);
    bool ok = false;
    eventId = eventPart.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(eventPart));
}

// A new row of that race at the end of the list.
TRaceData& AddRace(std::vector<std::unique_ptr<TRaceData>>& rows, int eventId, const QString& racePart)
{
    // Rows are held by pointer, so the returned reference stays good when the vector grows. The
    // caller holds the list's lock.
    auto row = std::make_unique<TRaceData>();
    row->EventId = eventId;
    row->RaceId = racePart;
    rows.push_back(std::move(row));
    return *rows.back();
}

TRaceData& FindOrAddRace(std::vector<std::unique_ptr<TRaceData>>& rows, int eventId, const QString& racePart)
{
    for (const auto& row : rows) {
        if (row->EventId == eventId && row->RaceId == racePart)
            return *row;
    }
    return AddRace(rows, eventId, racePart);
}

} // namespace

TRaceDataList& RaceStatusList()
{
    return Feed().List;
}

std::recursive_mutex& RaceStatusLock()
{
    return Feed().Lock;
}

bool RaceStatusRefreshRunning()
{
    std::lock_guard guard(Feed().Lock);
    return Feed().Running;
}

void StartRaceStatusRefresh(const QString& RaceIds, TEndEvent AEndEvent)
{
    // Held from the test to the end of the start, so two callers cannot both find the flag clear
    // and start two workers.
    std::lock_guard guard(RaceStatusLock());
    if (Feed().Running)
        return;
    SetRunning(true);
    try {
        std::make_shared<TRaceStatusUpdater>()->AsyncRefreshRaceStatuses(RaceIds, std::move(AEndEvent));
    } catch (...) {
        // No worker will clear the flag now; left set, it would turn away each later refresh.
        SetRunning(false);
        throw;
    }
}

void TRaceStatusUpdater::AsyncRefreshRaceStatuses(const QString& RaceIds, TEndEvent AEndEvent)
{
    FRaceIds = RaceIds;
    ExecInWorkerThreadSynced(
        TWorkContext::Unbound(), [self = shared_from_this()](TObject*) { self->Refresh(); }, std::move(AEndEvent));
}

void TRaceStatusUpdater::Refresh()
{
    try {
        QStringList quoted;
        for (const QString& id : FRaceIds.split(QLatin1Char(';')))
            quoted.append(JsonQuote(id.trimmed()));
        const QString params = QStringLiteral("{\"raceIds\":[%1]}").arg(quoted.join(QLatin1Char(',')));
        const std::shared_ptr<TExchangeAPI> api = SessionAPIClient();
        auto* client = dynamic_cast<TBetfairAPI*>(api.get());
        if (!client)
            throw Exception(QStringLiteral("No exchange client is available."));
        QString details;
        // A false answer leaves the rows and their times as they were and counts as success.
        if (client->listRaceDetails(1, params, details))
            ApplyRaceDetails(details, Clock().Now());
    } catch (const std::exception&) {
        // The message is in the rows before the flag drops, and the rethrow carries the failure to
        // the end event.
        MarkFailed(ExceptionMessage(std::current_exception()));
        SetRunning(false);
        throw;
    }
    SetRunning(false);
}

// Sets the message and the time but keeps the status known before; a race not yet listed gets a
// row with an empty status.
void TRaceStatusUpdater::MarkFailed(const QString& message)
{
    const TDateTime now = Clock().Now();
    auto rows = RaceStatusList().LockList();
    for (const QString& raceId : FRaceIds.split(QLatin1Char(';'))) {
        int eventId = 0;
        QString racePart;
        try {
            SplitRaceId(raceId, eventId, racePart);
        } catch (const EConvertError&) {
            // An id that names no race has no row to carry the message.
            continue;
        }
        TRaceData& row = FindOrAddRace(*rows, eventId, racePart);
        row.RespCode = message;
        row.LastRefresh = now;
    }
}

void ApplyRaceDetails(const QString& lines, TDateTime now)
{
    struct TLine {
        int EventId = 0;
        QString RacePart;
        QString Status;
        QString RespCode;
    };
    // Everything is parsed before the list is locked, so a bad race id raises with no row changed.
    std::vector<TLine> parsed;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() < 5)
            continue;
        TLine race;
        SplitRaceId(fields[1], race.EventId, race.RacePart);
        race.Status = fields[3].trimmed();
        race.RespCode = fields[4].trimmed();
        parsed.push_back(race);
    }
    auto rows = RaceStatusList().LockList();
    // An answer may bring thousands of races: each is found through an index
    // of the rows, not by a walk of them.
    QHash<QPair<int, QString>, TRaceData*> index;
    index.reserve(static_cast<qsizetype>(rows->size() + parsed.size()));
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) // the first of equal rows wins, as in a walk
        index.insert(qMakePair((*it)->EventId, (*it)->RaceId), it->get());
    for (const TLine& race : parsed) {
        // A missing key is inserted as null and filled at once, so a race named twice in the
        // answer gets one row and its later line wins.
        TRaceData*& found = index[qMakePair(race.EventId, race.RacePart)];
        if (!found)
            found = &AddRace(*rows, race.EventId, race.RacePart);
        TRaceData& row = *found;
        row.Status = race.Status;
        row.RespCode = race.RespCode;
        row.LastRefresh = now;
    }
}

// The outputs are written only on a hit and copied under the lock, so status, time and code belong
// to the same update.
bool TryGetRaceStatus(int EventId, const QString& RaceId, QString& Status, TDateTime& LastRefresh,
                      QString& RespCode)
{
    auto rows = RaceStatusList().LockList();
    for (const auto& row : *rows) {
        if (row->EventId == EventId && row->RaceId == RaceId) {
            Status = row->Status;
            LastRefresh = row->LastRefresh;
            RespCode = row->RespCode;
            return true;
        }
    }
    return false;
}
