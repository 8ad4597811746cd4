/*
 * Keeps the scores of a list of tracked soccer matches up to date. Each call of
 * AsyncRefreshSoccerScores gives records their teams from the cache, sorts the list, and starts up
 * to two pieces of background work: a score request for matches with known teams, and a catalogue
 * lookup for events without them. ParseSoccerScores writes the scores into the list;
 * ApplySoccerTeams writes the teams into both list and cache, which makes those matches ready for
 * a later score request. List and cache have a lock each, and where both are held the list's is
 * taken first.
 */
#include <market/soccer_scores.h>

#include <exchange/api_json.h>
#include <market/score_json.h>
#include <market/score_service.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QDate>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using nlohmann::json;

namespace {

// Limits how many records from the front of the sorted list one cycle looks at.
constexpr int MaxMatchesPerRequest = 8;
constexpr int MaxEventsPerLookup = 10;
// Counted per record when a lookup is queued, so a lookup that finds nothing uses up a try as
// well.
constexpr int MaxTeamLookups = 3;
// Five minutes, in the unit that subtracting two TDateTime values gives.
constexpr double ValidForDays = 5 * OneMinute;

struct TSoccerFeed {
    TSSDataList List;
    std::recursive_mutex CacheLock;
    std::map<int, std::unique_ptr<TBaseSSData>> Cache;
    // Both belong to the user-interface thread.
    bool RequestRunning = false;
    // Set when a lookup is queued and cleared by its completion, independently of RequestRunning,
    // so a slow lookup does not hold up the scores.
    bool LookupRunning = false;
};

TSoccerFeed& Feed()
{
    // Built on first use and kept until the program ends, so background work may hold references
    // into it.
    static TSoccerFeed feed;
    return feed;
}

bool IsFinished(const TSSData& record)
{
    return record.MatchStatus == QLatin1String("FT");
}

// The cycle's order: matches with teams first, unfinished before finished,
// and unfinished ones by when they were last asked for.
int SortRank(const TSSData& record)
{
    if (!record.HasTeams())
        return 2;
    return IsFinished(record) ? 1 : 0;
}

bool AskBefore(const std::unique_ptr<TSSData>& a, const std::unique_ptr<TSSData>& b)
{
    const int rankA = SortRank(*a);
    const int rankB = SortRank(*b);
    if (rankA != rankB)
        return rankA < rankB;
    // Finished records compare equal among themselves, as do those without teams; the stable sort
    // then leaves them in their present order.
    return rankA == 0 && a->ClientLastReqTime < b->ClientLastReqTime;
}

// A name as the address carries it: every character but the unreserved
// ones percent-encoded, so that no name can add or cut query keys.
QString EncodeName(const QString& text, const QByteArray& keep = QByteArray())
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

// "hh:nn" as a time of day; 0 for anything else.
TDateTime ReadMatchTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    // The pattern lets "24:00" or "12:75" through, so the ranges are checked here; such a time
    // gives 0 rather than an error.
    if (hour > 23 || minute > 59)
        return 0;
    return EncodeTime(hour, minute, 0, 0);
}

TDateTime ReadMatchDate(const QString& text)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    // Unlike a bad time, a bad date raises, which ends the filling of the record in FillRecord.
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return EncodeDate(date.year(), date.month(), date.day());
}

// The minute of a goal or card: the digits of its time ("45+2" gives 452);
// false when there are none.
bool ReadMinute(const json& entry, int& minute)
{
    QString digits;
    for (const QChar c : JsonTextAt(entry, "time")) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.isEmpty())
        return false;
    bool ok = false;
    minute = digits.toInt(&ok);
    // Only digits get this far, so the conversion fails just when the number is too large for an
    // int.
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid minute").arg(digits));
    return true;
}

// The goals or cards of a list whose entries carry a time; entries without
// a minute are left out.
template <typename T, typename Fill>
std::vector<T> ReadTimedEntries(const json& item, const char* key, Fill fill)
{
    std::vector<T> entries;
    // A missing list, or one that is no array, gives an empty result. As FillRecord assigns the
    // result, goals or cards from an earlier answer are then dropped.
    const json* list = JsonFind(item, key);
    if (!list || !list->is_array())
        return entries;
    for (const json& entry : *list) {
        T value;
        // The minute decides whether the entry counts at all, so it is read before fill sets the
        // other fields.
        if (!ReadMinute(entry, value.Minute))
            continue;
        fill(entry, value);
        entries.push_back(value);
    }
    return entries;
}

std::vector<TGoal> ReadGoals(const json& item, const char* key)
{
    return ReadTimedEntries<TGoal>(item, key,
                                   [](const json& entry, TGoal& goal) { goal.Scorer = JsonTextAt(entry, "scorer"); });
}

std::vector<TCard> ReadCards(const json& item, const char* key)
{
    return ReadTimedEntries<TCard>(item, key, [](const json& entry, TCard& card) {
        card.FaultBy = JsonTextAt(entry, "faultBy");
        // Any text other than "yellowcard", in whatever case, counts as red.
        card.CardType = JsonTextAt(entry, "card").compare(QLatin1String("yellowcard"), Qt::CaseInsensitive) == 0
                            ? ctYellow
                            : ctRed;
    });
}

void ReadStats(const json& stats, TTeamStats& target)
{
    struct TCounter {
        const char* Key;
        int TTeamStats::*Field;
    };
    // Pairs each JSON key with the member it fills, so a new counter needs a line here and a field
    // in TTeamStats.
    static const TCounter counters[] = {
        {"possessionTime", &TTeamStats::PossessionTime},
        {"goals", &TTeamStats::Goals},
        {"corners", &TTeamStats::Corners},
        {"redCards", &TTeamStats::RedCards},
        {"yellowCards", &TTeamStats::YellowCards},
        {"yellowRedCards", &TTeamStats::YellowRedCards},
        {"attacks", &TTeamStats::Attacks},
        {"dangerousAttacks", &TTeamStats::DangerousAttacks},
        {"shotsOffTarget", &TTeamStats::ShotsOffTarget},
        {"shotsOnTarget", &TTeamStats::ShotsOnTarget},
        {"shotsBlocked", &TTeamStats::ShotsBlocked},
        {"shotsTotal", &TTeamStats::ShotsTotal},
        {"penalties", &TTeamStats::Penalties},
        {"substitutions", &TTeamStats::Substitutions},
        {"injures", &TTeamStats::Injures},
        {"saves", &TTeamStats::Saves},
        {"tackles", &TTeamStats::Tackles},
        {"passes", &TTeamStats::Passes},
    };
    // The fallback of -1 marks a counter the answer lacks, which IsStatsAvailable can tell from a
    // true 0.
    for (const TCounter& counter : counters)
        target.*counter.Field = ScoreInt(stats, counter.Key, -1);
}

// Fills the record field by field; a bad match date raises with the fields
// before it already filled.
void FillRecord(TSSData& record, const json& item)
{
    record.MatchStatus = JsonTextAt(item, "matchStatus");
    record.MatchTime = ReadMatchTime(JsonTextAt(item, "matchTime"));
    record.MatchDate = ReadMatchDate(JsonTextAt(item, "matchDate"));
    record.ClientLastUpdated = Clock().Now();
    // IsDataValid subtracts this from Clock().Now(), so both times must be on the same clock.
    record.ServerLastUpdated = ParseISODateTimeLocal(JsonTextAt(item, "lastUpdated"));
    record.HomeScore = ScoreInt(item, "homeScore", 0);
    record.AwayScore = ScoreInt(item, "awayScore", 0);
    record.MatchLive = ScoreInt(item, "matchLive", 0) == 1;
    record.HomeGoals = ReadGoals(item, "homeGoals");
    record.AwayGoals = ReadGoals(item, "awayGoals");
    record.HomeCards = ReadCards(item, "homeCards");
    record.AwayCards = ReadCards(item, "awayCards");
    if (const json* stats = JsonFind(item, "stats"); stats && stats->is_array()) {
        const int homeTeamId = ScoreInt(item, "homeTeamId", 0);
        const int awayTeamId = ScoreInt(item, "awayTeamId", 0);
        // Entries are assigned by team id, not by position. One that matches neither side is
        // ignored, and a side without an entry keeps its earlier statistics.
        for (const json& teamStats : *stats) {
            const int teamId = ScoreInt(teamStats, "teamId", 0);
            if (teamId == homeTeamId)
                ReadStats(teamStats, record.HomeTeamStats);
            else if (teamId == awayTeamId)
                ReadStats(teamStats, record.AwayTeamStats);
        }
    }
    // Only ever set here, never cleared, so the record still shows that half time was seen once
    // the status moves on.
    if (record.MatchStatus == QLatin1String("HT"))
        record.HalfTimeDetected = true;
}

void LookUpTeams(const QStringList& eventIds)
{
    QByteArray answer = ListOddsMarketCatalogue(eventIds, QStringLiteral("MATCH_ODDS"));
    // The second market type is tried only when the first answer is empty as a whole, not for
    // single events missing from it.
    if (IsEmptyCatalogue(answer))
        answer = ListOddsMarketCatalogue(eventIds, QStringLiteral("MATCH_ODDS_UNMANAGED"));
    if (!IsEmptyCatalogue(answer))
        ApplySoccerTeams(answer);
}

void RequestScores(const QString& ids, TScoreResult& result)
{
    QString signedIds;
    // The same ids go out in two forms: plain in signedIds, percent-encoded in addressIds.
    const QString addressIds = RewriteSoccerIds(ids.trimmed(), signedIds);
    const QByteArray answer =
        SendScoreRequest(erSoccerScores, QStringLiteral("app1"), signedIds, addressIds);
    // With an empty answer the result stays as the caller passed it, with no updated events added.
    if (!answer.isEmpty())
        ParseSoccerScores(answer, result.UpdatedEventIds, result.RefreshPeriod);
}

} // namespace

// ---- Records -----------------------------------------------------------------

bool TTeamStats::IsStatsAvailable() const
{
    // Only these seven counters are required; the others may still be -1 while the statistics
    // count as available.
    return PossessionTime >= 0 && Goals >= 0 && Corners >= 0 && RedCards >= 0 && YellowCards >= 0 &&
           Attacks >= 0 && DangerousAttacks >= 0;
}

void TBaseSSData::Assign(const TBaseSSData& source)
{
    // Copies only the event and its teams. Calls on a TSSData name this base version explicitly,
    // so that its scores and request state stay untouched.
    EventId = source.EventId;
    HomeTeamId = source.HomeTeamId;
    HomeTeamName = source.HomeTeamName;
    AwayTeamId = source.AwayTeamId;
    AwayTeamName = source.AwayTeamName;
}

bool TSSData::IsDataValid() const
{
    if (HomeTeamName.isEmpty() || AwayTeamName.isEmpty())
        return false;
    // A finished match stays valid at any age. Any other needs a status and a server update at
    // most five minutes old: one updated at 12:00 is valid at 12:04 but not at 12:06.
    if (IsFinished(*this))
        return true;
    return !MatchStatus.isEmpty() && Clock().Now() - ServerLastUpdated <= ValidForDays;
}

void TSSData::Assign(const TSSData& source)
{
    // ClientLastReqTime and AttemptsToGetTeams are not copied; they steer the cycle's choice of
    // records and stay with the target.
    TBaseSSData::Assign(source);
    MatchStatus = source.MatchStatus;
    ClientLastUpdated = source.ClientLastUpdated;
    ServerLastUpdated = source.ServerLastUpdated;
    MatchTime = source.MatchTime;
    MatchDate = source.MatchDate;
    HomeScore = source.HomeScore;
    AwayScore = source.AwayScore;
    MatchLive = source.MatchLive;
    HomeGoals = source.HomeGoals;
    AwayGoals = source.AwayGoals;
    HomeCards = source.HomeCards;
    AwayCards = source.AwayCards;
    HomeTeamStats.Assign(source.HomeTeamStats);
    AwayTeamStats.Assign(source.AwayTeamStats);
    HalfTimeDetected = source.HalfTimeDetected;
}

// ---- The tracked list --------------------------------------------------------

TSSDataList& SoccerScoreList()
{
    return Feed().List;
}

std::map<int, std::unique_ptr<TBaseSSData>>& SoccerTeamCache()
{
    return Feed().Cache;
}

std::recursive_mutex& SoccerTeamCacheLock()
{
    return Feed().CacheLock;
}

void AddSoccerScoreEvent(int EventId)
{
    AddScoreEvent(SoccerScoreList(), EventId);
}

void SetSoccerScoreEvents(const QList<int>& EventIds)
{
    SetScoreEvents(SoccerScoreList(), EventIds);
}

std::unique_ptr<TSSData> GetSoccerScoreData(int EventId)
{
    return GetScoreData(SoccerScoreList(), EventId);
}

void ClearSSDataList(TSSDataList& List)
{
    ClearScoreList(List);
}

void ClearSoccerTeamCache()
{
    // Records in the list keep the teams they already have; only records still without teams need
    // a new lookup.
    std::lock_guard guard(SoccerTeamCacheLock());
    SoccerTeamCache().clear();
}

// ---- The cycle ---------------------------------------------------------------

bool AsyncRefreshSoccerScores(TSSRefreshEndEvent AEndEvent)
{
    // Call this on the user-interface thread, which owns both running flags. The result is true
    // only when a score request was started.
    TSoccerFeed& feed = Feed();
    if (feed.RequestRunning)
        return false;
    const TDateTime now = Clock().Now();
    QStringList requestItems;
    QStringList lookupIds;
    {
        auto items = feed.List.LockList();
        {
            // Taken while the list is locked. Code that needs both locks must keep this order, or
            // two threads could wait for each other.
            std::lock_guard guard(feed.CacheLock);
            for (const auto& record : *items) {
                if (record->HasTeams())
                    continue;
                const auto cached = feed.Cache.find(record->EventId);
                // Spares a lookup for an event whose teams were found before, for example one that
                // was removed and added again.
                if (cached != feed.Cache.end())
                    record->TBaseSSData::Assign(*cached->second);
            }
        }
        // Reorders the list itself, moving the owning pointers while the records stay at their
        // addresses.
        std::stable_sort(items->begin(), items->end(), AskBefore);

        const size_t asked = std::min(items->size(), static_cast<size_t>(MaxMatchesPerRequest));
        for (size_t i = 0; i < asked; ++i) {
            TSSData& record = *(*items)[i];
            // Matches worth asking for sort first, so skipping here loses none: with 3 unfinished,
            // 4 finished and 5 without teams, the first 8 are visited and 3 are sent.
            if (!record.HasTeams() || IsFinished(record))
                continue;
            // One pass over the pattern: a "%2" in a name stays a name.
            requestItems.append(QStringLiteral("%1:%2|%3:%4")
                                    .arg(QString::number(record.HomeTeamId), record.HomeTeamName,
                                         QString::number(record.AwayTeamId), record.AwayTeamName));
            // Stamping moves the record behind those not asked this time. With 12 live matches
            // stamped alike, one cycle asks for 1 to 8 and the next for 9 to 12 and then 1 to 4.
            record.ClientLastReqTime = now;
        }

        if (!feed.LookupRunning) {
            // Records without teams sort last, so the walk starts at the back. Once those there
            // have used up their tries, the ones before them get their turn.
            for (auto it = items->rbegin(); it != items->rend() && lookupIds.size() < MaxEventsPerLookup; ++it) {
                TSSData& record = **it;
                if (record.HasTeams() || record.AttemptsToGetTeams >= MaxTeamLookups)
                    continue;
                lookupIds.append(QString::number(record.EventId));
                ++record.AttemptsToGetTeams;
            }
        }
    }

    if (!lookupIds.isEmpty()) {
        // Set before queueing, so that the completion is what clears it.
        feed.LookupRunning = true;
        try {
            ExecInWorkerThreadQueued(
                TWorkContext::Unbound(), [lookupIds](TObject*) { LookUpTeams(lookupIds); },
                [](TObject*, const Exception*) { Feed().LookupRunning = false; });
        } catch (...) {
            // When queueing itself fails, no completion will come to clear the flag, and lookups
            // would stop for good.
            feed.LookupRunning = false;
            throw;
        }
    }

    // A lookup may have been started all the same; AEndEvent is then neither passed on nor called.
    if (requestItems.isEmpty())
        return false;
    const QString ids = requestItems.join(QLatin1Char(';'));
    // The ids are captured by value because the work outlives this call; the flag is part of the
    // static feed, so handing it on by reference is fine.
    StartScoreWork(
        feed.RequestRunning, [ids](TScoreResult& result) { RequestScores(ids, result); }, std::move(AEndEvent));
    return true;
}

// ---- Steps -------------------------------------------------------------------

QString RewriteSoccerIds(const QString& ids, QString& signedIds)
{
    // Builds both forms side by side: " 12 : A&B |34:C" gives "12:A&B|34:C" as signedIds and
    // "12:A%26B|34:C" as the result. Separators stay bare in the address, and both forms carry the
    // same trimmed parts.
    QStringList plainItems;
    QStringList addressItems;
    for (const QString& item : ids.split(QLatin1Char(';'))) {
        const QStringList sides = item.split(QLatin1Char('|'));
        if (sides.size() != 2) {
            plainItems.append(item);
            // An item without exactly two sides is kept whole and untrimmed; only its colons and
            // bars stay unencoded.
            addressItems.append(EncodeName(item, ":|"));
            continue;
        }
        QStringList plainSides;
        QStringList addressSides;
        for (const QString& side : sides) {
            const QStringList parts = side.split(QLatin1Char(':'));
            // A name with a colon of its own, as in "1:A:B", gives three parts, so the side is
            // passed on as it stands.
            if (parts.size() != 2) {
                plainSides.append(side);
                addressSides.append(EncodeName(side, ":"));
                continue;
            }
            const QString id = parts[0].trimmed();
            const QString name = parts[1].trimmed();
            plainSides.append(id + QLatin1Char(':') + name);
            addressSides.append(EncodeName(id) + QLatin1Char(':') + EncodeName(name));
        }
        plainItems.append(plainSides.join(QLatin1Char('|')));
        addressItems.append(addressSides.join(QLatin1Char('|')));
    }
    signedIds = plainItems.join(QLatin1Char(';'));
    return addressItems.join(QLatin1Char(';'));
}

void ParseSoccerScores(const QByteArray& answer, QString& updatedEventIds, int& refreshPeriod)
{
    TSSDataList& list = SoccerScoreList();
    refreshPeriod = ForEachScoreItem(answer, [&](const json& item) {
        const int homeTeam = ScoreInt(item, "homeTeam", 0);
        const int awayTeam = ScoreInt(item, "awayTeam", 0);
        // Locked anew for each item, so other threads can reach the list between two items.
        auto items = list.LockList();
        for (const auto& record : *items) {
            // Records whose teams are still unknown answer to no item.
            if (!record->HasTeams() || record->HomeTeamId != homeTeam || record->AwayTeamId != awayTeam)
                continue;
            // Filled before its id is added, so a record whose date raises is not reported as
            // updated.
            FillRecord(*record, item);
            if (!updatedEventIds.isEmpty())
                updatedEventIds += QLatin1Char(',');
            updatedEventIds += QString::number(record->EventId);
            // Leaves only the callback: the first matching record takes the item, and the next
            // item follows.
            return;
        }
    });
}

void ApplySoccerTeams(const QByteArray& catalogue)
{
    const json markets = JsonParse(catalogue);
    if (!markets.is_array())
        return;
    for (const json& market : markets) {
        const int eventId = ScoreInt(JsonMember(market, "event"), "id", 0);
        const json* runners = JsonFind(market, "runners");
        // Only a market with three runners, two teams and the draw, can name the sides.
        if (eventId == 0 || !runners || !runners->is_array() || runners->size() != 3)
            continue;
        // Points into markets, which must outlive these pointers.
        std::vector<const json*> teams;
        for (const json& runner : *runners) {
            if (teams.size() < 2 &&
                JsonTextAt(runner, "runnerName").compare(QLatin1String("The Draw"), Qt::CaseInsensitive) != 0)
                teams.push_back(&runner);
        }
        if (teams.size() != 2)
            continue;
        // The lower sortPriority is taken as the home team: with 2 and 1 the two are swapped.
        if (ScoreInt(*teams[1], "sortPriority", 0) < ScoreInt(*teams[0], "sortPriority", 0))
            std::swap(teams[0], teams[1]);
        TBaseSSData found;
        found.EventId = eventId;
        found.HomeTeamId = ScoreInt(*teams[0], "selectionId", 0);
        found.HomeTeamName = JsonTextAt(*teams[0], "runnerName");
        found.AwayTeamId = ScoreInt(*teams[1], "selectionId", 0);
        found.AwayTeamName = JsonTextAt(*teams[1], "runnerName");
        {
            // This scope gives the list's lock back before the cache's is taken, so the two are
            // never held in the reverse of the cycle's order.
            auto items = SoccerScoreList().LockList();
            if (TSSData* record = FindScoreEvent(*items, eventId))
                record->TBaseSSData::Assign(found);
        }
        std::lock_guard guard(SoccerTeamCacheLock());
        auto& cache = SoccerTeamCache();
        // The first teams found for an event stay in the cache, even if the event has left the
        // list; a later answer changes only the tracked record.
        if (!cache.count(eventId))
            cache[eventId] = std::make_unique<TBaseSSData>(found);
    }
}
