#pragma once

#include <model/date_time.h>
#include <model/events.h>
#include <model/list_utils.h>

#include <QString>

#include <memory>
#include <mutex>

// The last known status of horse and greyhound races, as the exchange's
// scores interface (listRaceDetails) reports it. One refresh runs at a time,
// on a worker thread; readers copy values out under the list's lock.

// One race. Rows are never removed while the program runs.
class TRaceData {
public:
    int EventId = 0;
    QString RaceId;  // the part of the exchange's race id after its first "."
    QString Status;  // the exchange's "raceStatus"
    QString RespCode; // the exchange's "responseCode", or a failed request's message
    TDateTime LastRefresh = 0;
};

using TRaceDataList = TThreadList<std::unique_ptr<TRaceData>>;

TRaceDataList& RaceStatusList();
// Guards the running flag; re-entrant.
std::recursive_mutex& RaceStatusLock();
bool RaceStatusRefreshRunning();

// The work of one refresh; it keeps itself alive until its end.
class TRaceStatusUpdater : public std::enable_shared_from_this<TRaceStatusUpdater> {
public:
    // `RaceIds`: race ids ("event id.race part") separated by ";". The work
    // runs on a worker thread; `AEndEvent` runs afterwards on the
    // user-interface thread, with the failure when the work failed.
    void AsyncRefreshRaceStatuses(const QString& RaceIds, TEndEvent AEndEvent);

private:
    void Refresh();
    void MarkFailed(const QString& message);

    QString FRaceIds;
};

// Starts a refresh of the races unless one is running (then nothing happens,
// and no end event follows). When starting fails, the failure passes on.
void StartRaceStatusRefresh(const QString& RaceIds, TEndEvent AEndEvent);

// The kept status of a race (race part compared exactly); false when there
// is none.
bool TryGetRaceStatus(int EventId, const QString& RaceId, QString& Status, TDateTime& LastRefresh,
                      QString& RespCode);

// Takes apart the lines of listRaceDetails ("meetingId;raceId;lastUpdated;
// raceStatus;responseCode") into rows stamped `now`. Raises EConvertError
// for a race id whose event part is not a number; nothing is stored then.
void ApplyRaceDetails(const QString& lines, TDateTime now);
