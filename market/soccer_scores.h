#pragma once

#include <model/date_time.h>
#include <model/list_utils.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Live soccer data (score, status, clock, goals, cards, team statistics) for
// the events the user watches. The exchange's catalogue names each event's
// two teams and their selection ids; the maker's score service answers for
// matches named by those ids. One score request and one look-up of teams run
// at a time, each on a worker thread; readers get copies.

struct TGoal {
    int Minute = 0;
    QString Scorer;
};

enum TCardType { ctYellow, ctRed };

struct TCard {
    int Minute = 0;
    TCardType CardType = ctYellow;
    QString FaultBy;
};

// Counters of one team; -1 is "not known".
class TTeamStats {
public:
    int PossessionTime = -1;
    int Goals = -1;
    int Corners = -1;
    int RedCards = -1;
    int YellowCards = -1;
    int YellowRedCards = -1;
    int Attacks = -1;
    int DangerousAttacks = -1;
    int ShotsOffTarget = -1;
    int ShotsOnTarget = -1;
    int ShotsBlocked = -1;
    int ShotsTotal = -1;
    int Penalties = -1;
    int Substitutions = -1;
    int Injures = -1;
    int Saves = -1;
    int Tackles = -1;
    int Passes = -1;

    // None of the first counters (possession to dangerous attacks, yellow-red
    // cards aside) is unknown.
    bool IsStatsAvailable() const;
    void Assign(const TTeamStats& source) { *this = source; }
};

// An event and its two teams: the selection ids and names of the home and
// away runners of its match-odds market. A team id below 1 is "not known".
class TBaseSSData {
public:
    virtual ~TBaseSSData() = default;

    int EventId = 0;
    int HomeTeamId = 0;
    QString HomeTeamName;
    int AwayTeamId = 0;
    QString AwayTeamName;

    bool HasTeams() const { return HomeTeamId >= 1 && AwayTeamId >= 1; }
    void Assign(const TBaseSSData& source);
};

class TSSData : public TBaseSSData {
public:
    QString MatchStatus; // "FT" finished, "HT" half time
    TDateTime ClientLastUpdated = 0;
    TDateTime ServerLastUpdated = 0;
    TDateTime MatchTime = 0;
    TDateTime MatchDate = 0;
    int HomeScore = 0;
    int AwayScore = 0;
    bool MatchLive = false;
    std::vector<TGoal> HomeGoals;
    std::vector<TGoal> AwayGoals;
    std::vector<TCard> HomeCards;
    std::vector<TCard> AwayCards;
    bool HalfTimeDetected = false; // set once "HT" was seen, never cleared
    int AttemptsToGetTeams = 0;
    TTeamStats HomeTeamStats;
    TTeamStats AwayTeamStats;
    TDateTime ClientLastReqTime = 0;

    // Both team names known, and the match finished, or its status known and
    // updated by the service at most 5 minutes ago.
    bool IsDataValid() const;
    // Everything but AttemptsToGetTeams and ClientLastReqTime.
    void Assign(const TSSData& source);
};

using TSSDataList = TThreadList<std::unique_ptr<TSSData>>;

// The tracked events, one record each, owned by the list.
TSSDataList& SoccerScoreList();
// The teams found for every event ever looked up, guarded by
// SoccerTeamCacheLock. Lock order: the list's lock, then this one.
std::map<int, std::unique_ptr<TBaseSSData>>& SoccerTeamCache();
std::recursive_mutex& SoccerTeamCacheLock();

void AddSoccerScoreEvent(int EventId);
// Tracks exactly these events: records of others go, new ones are added.
void SetSoccerScoreEvents(const QList<int>& EventIds);
// A copy of the event's record; null when it is not tracked.
std::unique_ptr<TSSData> GetSoccerScoreData(int EventId);
void ClearSSDataList(TSSDataList& List);

// The end of a score request, on the user-interface thread: the updated
// events ("," between ids) and the service's refresh period in seconds (0
// when unknown).
using TSSRefreshEndEvent = std::function<void(const QString& updatedEventIds, int refreshPeriod)>;

// One refresh cycle, on the user-interface thread: starts a look-up of teams
// for events without them and a score request for up to 8 unfinished
// matches (those asked longest ago first). Nothing while a score request
// runs. True when a score request was started; its end event then follows.
bool AsyncRefreshSoccerScores(TSSRefreshEndEvent AEndEvent);

// ---- The steps of a cycle, for the cycle's workers and for tests ----------

// The score request's id text for the address: each "id:name|id:name" item
// with its parts trimmed and the names percent-encoded. `signedIds` gets the
// same text before encoding, which is what the service reads.
QString RewriteSoccerIds(const QString& ids, QString& signedIds);
// Fills the tracked records from a score answer; the updated events and the
// refresh period as the end event gets them.
void ParseSoccerScores(const QByteArray& answer, QString& updatedEventIds, int& refreshPeriod);
// Gives the tracked records and the cache the teams of a catalogue answer.
void ApplySoccerTeams(const QByteArray& catalogue);
// Empties the team cache (tests; the program never does).
void ClearSoccerTeamCache();
