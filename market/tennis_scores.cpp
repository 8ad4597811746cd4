/*
 * Keeps tracked tennis matches up to date from a score service and fills in missing player names
 * from market catalogues. A cycle starts in AsyncRefreshTennisScores, which picks the ids and
 * hands over the work; that work parses the answer into the tracked records and then looks up
 * names for the updated matches that still lack one. The tracked list, the names kept per event
 * and the running flag live in one shared feed. The list's lock and the names' lock are taken one
 * after the other and never together, so they need no order between them.
 */
#include <market/tennis_scores.h>

#include <exchange/api_json.h>
#include <market/score_json.h>
#include <model/betting_math.h>
#include <model/clock.h>

#include <QTime>

#include <algorithm>
#include <mutex>

using nlohmann::json;

namespace {

constexpr int MaxMatchesPerRequest = 8;
constexpr double InProgressValidForDays = 12 * OneHour;

struct TTennisFeed {
    TTSDataList List;
    // The names are only touched by the one running request; the lock keeps
    // readers outside it (tests, TennisPlayerNamesOf) safe.
    std::mutex NamesLock;
    // By event id, lines such as "5001=5001:Name" and, once a player was matched, "1=5001:Name".
    // The first set stored for an event stays until ClearTennisPlayerNames.
    std::map<int, QStringList> PlayerNames;
    bool RequestRunning = false; // belongs to the user-interface thread
};

TTennisFeed& Feed()
{
    static TTennisFeed feed;
    return feed;
}

// The order of a cycle: active matches first, by when they were last asked
// for, finished ones last. Matches of any other status sit between them:
// they are never asked for and must not keep active ones out of a request.
int SortRank(const TTSData& record)
{
    if (record.IsActive())
        return 0;
    return record.IsFinished() ? 2 : 1;
}

bool AskBefore(const std::unique_ptr<TTSData>& a, const std::unique_ptr<TTSData>& b)
{
    const int rankA = SortRank(*a);
    const int rankB = SortRank(*b);
    if (rankA != rankB)
        return rankA < rankB;
    // Outside rank 0 equal ranks compare as equivalent, so the stable sort keeps their order. A
    // match never asked for has time 0 and comes before those already asked.
    return rankA == 0 && a->ClientLastReqTime < b->ClientLastReqTime;
}

// The runner name of the line whose key is `key`: the text after the first
// ":" of its value, trimmed; "" when there is none.
QString NameOf(const QStringList& names, int key)
{
    // The "=" belongs to the prefix so that key 1 does not match a line starting with "12=".
    const QString prefix = QString::number(key) + QLatin1Char('=');
    for (const QString& line : names) {
        if (!line.startsWith(prefix))
            continue;
        const QString value = line.mid(prefix.size());
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        // Only the first ":" separates, so a runner name that has one itself stays whole. The
        // first line with the key decides, even when it holds no name.
        return colon < 0 ? QString() : value.mid(colon + 1).trimmed();
    }
    return {};
}

QString NameLine(int key, int selectionId, const QString& name)
{
    return QString::number(key) + QLatin1Char('=') + QString::number(selectionId) + QLatin1Char(':') + name;
}

// Gives the player without a name the other runner than the one named like
// the player who has one.
void NameOtherPlayer(const QString& knownName, const json& runners, int& otherPlayer, QString& otherName,
                     QStringList& names)
{
    // Stays null when neither runner has the known name; the other player is then left unnamed
    // rather than guessed. Both runners are indexed unchecked, so the caller must pass an array of
    // two.
    const json* taken = nullptr;
    if (JsonTextAt(runners[0], "runnerName") == knownName)
        taken = &runners[1];
    else if (JsonTextAt(runners[1], "runnerName") == knownName)
        taken = &runners[0];
    if (!taken)
        return;
    otherName = JsonTextAt(*taken, "runnerName").trimmed();
    if (otherName.isEmpty())
        return;
    const int selectionId = ScoreInt(*taken, "selectionId", 0);
    // The line has to be written before the player's number is replaced, because its key is the
    // number the service sent. With player 2 and selection 5002 it reads "2=5002:Name", which lets
    // BuildRecord name player 2 when the next answer sends 2 again.
    names.append(NameLine(otherPlayer, selectionId, otherName));
    otherPlayer = selectionId;
}

void NamePlayer(const json& runner, int& player, QString& name, QStringList& names)
{
    name = JsonTextAt(runner, "runnerName").trimmed();
    // A blank name leaves the player's number as it was and adds no line.
    if (name.isEmpty())
        return;
    const int selectionId = ScoreInt(runner, "selectionId", 0);
    names.append(NameLine(player, selectionId, name));
    player = selectionId;
}

// Names the players of `record` from a market of exactly two runners; lines
// for what it learns go into `names`.
void MatchNames(TTSData& record, const json& runners, QStringList& names)
{
    // Names the record already had are dropped and read again from this market's lines. At this
    // point these are keyed by selection id only, so a name is found only where the service's
    // number for the player equals a selection id.
    record.Player1Name = NameOf(names, record.Player1);
    record.Player2Name = NameOf(names, record.Player2);
    const bool named1 = !record.Player1Name.isEmpty();
    const bool named2 = !record.Player2Name.isEmpty();
    if (named1 && !named2) {
        NameOtherPlayer(record.Player1Name, runners, record.Player2, record.Player2Name, names);
    } else if (named2 && !named1) {
        NameOtherPlayer(record.Player2Name, runners, record.Player1, record.Player1Name, names);
    } else if (!named1 && !named2) {
        // The runner with the lower sort priority becomes player 1: with priorities 2 and 1 the
        // second runner does. Equal priorities keep the catalogue's order.
        const bool secondFirst =
            ScoreInt(runners[1], "sortPriority", 0) < ScoreInt(runners[0], "sortPriority", 0);
        NamePlayer(runners[secondFirst ? 1 : 0], record.Player1, record.Player1Name, names);
        NamePlayer(runners[secondFirst ? 0 : 1], record.Player2, record.Player2Name, names);
    }
}

TDateTime ReadEventTime(const QString& text)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("hh:mm:ss"));
    // Text that does not fit the pattern gives 0, the same value as "00:00:00".
    return time.isValid() ? EncodeTime(time.hour(), time.minute(), time.second(), 0) : 0;
}

TTSData BuildRecord(const json& item, int eventId)
{
    // Starts from a blank record, so whatever the answer leaves out also replaces the older value
    // when ParseTennisScores assigns the result.
    TTSData record;
    record.EventId = eventId;
    record.ResponseCode = JsonTextAt(item, "responseCode");
    record.EventStatus = JsonTextAt(item, "eventStatus");
    record.ClientLastUpdated = Clock().Now();
    if (const json* context = JsonFind(item, "updateContext"); context && context->is_object()) {
        record.EventTime = ReadEventTime(JsonTextAt(*context, "eventTime"));
        record.ServerLastUpdated = ParseISODateTimeLocal(JsonTextAt(*context, "lastUpdated"));
    }
    if (const json* values = JsonFind(item, "values"); values && values->is_object()) {
        record.Player1 = ScoreInt(*values, "player1", 1);
        record.Player1SetScores = JsonTextAt(*values, "player1SetScores");
        record.Player1PointsWon = JsonTextAt(*values, "player1PointsWon");
        record.Player2 = ScoreInt(*values, "player2", 2);
        record.Player2SetScores = JsonTextAt(*values, "player2SetScores");
        record.Player2PointsWon = JsonTextAt(*values, "player2PointsWon");
        record.Server = ScoreInt(*values, "server", 0);
        TTennisFeed& feed = Feed();
        std::lock_guard guard(feed.NamesLock);
        // Uses find, not the index operator: an empty entry created here would make
        // ApplyTennisPlayerNames believe the names were already stored.
        const auto names = feed.PlayerNames.find(eventId);
        if (names != feed.PlayerNames.end()) {
            record.Player1Name = NameOf(names->second, record.Player1);
            record.Player2Name = NameOf(names->second, record.Player2);
        }
    }
    return record;
}

void RequestScores(const QString& ids, TScoreResult& result)
{
    const QString text = ids.trimmed();
    const QByteArray answer = SendScoreRequest(erTennisScores, QString(), text, text);
    if (answer.isEmpty())
        return;
    ParseTennisScores(answer, result.UpdatedEventIds, result.RefreshPeriod);
    if (!result.UpdatedEventIds.isEmpty())
        LookUpTennisPlayerNames(result.UpdatedEventIds);
}

} // namespace

// ---- Records -----------------------------------------------------------------

bool TTSData::IsActive() const
{
    // An empty status counts as active, otherwise a newly added event would never get its first
    // request.
    return EventStatus.isEmpty() || EventStatus == QLatin1String("IN_PROGRESS");
}

bool TTSData::IsFinished() const
{
    return EventStatus == QLatin1String("FINISHED");
}

bool TTSData::IsDataValid() const
{
    if (ResponseCode != QLatin1String("OK") || Player1Name.isEmpty() || Player2Name.isEmpty())
        return false;
    // A finished match does not age. One in progress does, and if its update time is still 0 it is
    // far past the limit and so not valid.
    if (IsFinished())
        return true;
    if (EventStatus != QLatin1String("IN_PROGRESS"))
        return false;
    return Clock().Now() - ServerLastUpdated <= InProgressValidForDays;
}

void TTSData::Assign(const TTSData& source)
{
    // These two belong to the tracked record, while a freshly built source has them at 0. Copying
    // them would move the match to the front of every cycle and allow its names to be looked up
    // again after each update.
    const int attempts = AttamptsToGetPN;
    const TDateTime lastAsked = ClientLastReqTime;
    *this = source;
    AttamptsToGetPN = attempts;
    ClientLastReqTime = lastAsked;
}

// ---- The tracked list --------------------------------------------------------

TTSDataList& TennisScoreList()
{
    return Feed().List;
}

void AddTennisScoreEvent(int EventId)
{
    AddScoreEvent(TennisScoreList(), EventId);
}

void SetTennisScoreEvents(const QList<int>& EventIds)
{
    SetScoreEvents(TennisScoreList(), EventIds);
}

std::unique_ptr<TTSData> GetTennisScoreData(int EventId)
{
    return GetScoreData(TennisScoreList(), EventId);
}

void ClearTSDataList(TTSDataList& List)
{
    ClearScoreList(List);
}

QStringList TennisPlayerNamesOf(int eventId)
{
    TTennisFeed& feed = Feed();
    std::lock_guard guard(feed.NamesLock);
    const auto names = feed.PlayerNames.find(eventId);
    // The copy is made while the lock is still held.
    return names == feed.PlayerNames.end() ? QStringList() : names->second;
}

void ClearTennisPlayerNames()
{
    TTennisFeed& feed = Feed();
    std::lock_guard guard(feed.NamesLock);
    feed.PlayerNames.clear();
}

// ---- The cycle ---------------------------------------------------------------

bool AsyncRefreshTennisScores(TTSRefreshEndEvent AEndEvent)
{
    TTennisFeed& feed = Feed();
    // Tested before anything else, so that a refused call does not change the times of last
    // asking.
    if (feed.RequestRunning)
        return false;
    const TDateTime now = Clock().Now();
    QStringList ids;
    {
        auto items = feed.List.LockList();
        // Reorders the tracked list itself. With ten active matches never asked for, one cycle
        // takes the first eight; the next takes the other two, then six of those eight.
        std::stable_sort(items->begin(), items->end(), AskBefore);
        const size_t asked = std::min(items->size(), static_cast<size_t>(MaxMatchesPerRequest));
        for (size_t i = 0; i < asked; ++i) {
            TTSData& record = *(*items)[i];
            // Fewer than eight matches may be active, in which case the front of the list also
            // holds others.
            if (!record.IsActive())
                continue;
            ids.append(QString::number(record.EventId));
            record.ClientLastReqTime = now;
        }
    }
    if (ids.isEmpty())
        return false;
    const QString text = ids.join(QLatin1Char(','));
    // The ids are captured by value because the work may run after this function has returned.
    StartScoreWork(
        feed.RequestRunning, [text](TScoreResult& result) { RequestScores(text, result); }, std::move(AEndEvent));
    return true;
}

// ---- Steps -------------------------------------------------------------------

void ParseTennisScores(const QByteArray& answer, QString& updatedEventIds, int& refreshPeriod)
{
    refreshPeriod = ForEachScoreItem(answer, [&](const json& item) {
        const int eventId = ScoreInt(item, "eventId", 0);
        if (eventId == 0)
            return;
        // Built before the list is locked, since BuildRecord takes the names' lock.
        const TTSData built = BuildRecord(item, eventId);
        auto items = TennisScoreList().LockList();
        TTSData* record = FindScoreEvent(*items, eventId);
        // The event may have left the list while the request ran; its data is then dropped and its
        // id not reported.
        if (!record)
            return;
        record->Assign(built);
        if (!updatedEventIds.isEmpty())
            updatedEventIds += QLatin1Char(',');
        updatedEventIds += QString::number(eventId);
    });
}

void LookUpTennisPlayerNames(const QString& updatedEventIds)
{
    QStringList wanted;
    {
        auto items = TennisScoreList().LockList();
        for (const QString& id : updatedEventIds.split(QLatin1Char(','))) {
            const TTSData* record = FindScoreEvent(*items, id.toInt());
            // The count rises only when a catalogue answer has runners for the event, so a match
            // the catalogue did not cover is tried again after its next update.
            if (record && record->AttamptsToGetPN == 0 &&
                (record->Player1Name.isEmpty() || record->Player2Name.isEmpty()))
                wanted.append(id);
        }
    }
    if (wanted.isEmpty())
        return;
    // Called after the list's lock is released, both to let readers go on during the fetch and
    // because ApplyTennisPlayerNames takes that lock itself.
    ApplyTennisPlayerNames(ListOddsMarketCatalogue(wanted, QStringLiteral("MATCH_ODDS")));
}

void ApplyTennisPlayerNames(const QByteArray& catalogue)
{
    const json markets = JsonParse(catalogue);
    if (!markets.is_array())
        return;
    for (const json& market : markets) {
        const int eventId = ScoreInt(JsonMember(market, "event"), "id", 0);
        const json* runners = JsonFind(market, "runners");
        if (eventId == 0 || !runners || !runners->is_array())
            continue;
        QStringList names;
        for (const json& runner : *runners) {
            const int selectionId = ScoreInt(runner, "selectionId", 0);
            // Key and selection id are the same here; MatchNames may add lines keyed by the
            // service's own player numbers.
            names.append(NameLine(selectionId, selectionId, JsonTextAt(runner, "runnerName")));
        }
        if (names.isEmpty())
            continue;
        {
            auto items = TennisScoreList().LockList();
            if (TTSData* record = FindScoreEvent(*items, eventId)) {
                // Counted even when the market does not have two runners, so such an event is not
                // looked up again.
                ++record->AttamptsToGetPN;
                if (runners->size() == 2)
                    MatchNames(*record, *runners, names);
            }
        }
        TTennisFeed& feed = Feed();
        std::lock_guard guard(feed.NamesLock);
        // Stored after MatchNames so that the lines it added are kept too. Names already stored
        // for the event are not replaced.
        if (!feed.PlayerNames.count(eventId))
            feed.PlayerNames[eventId] = names;
    }
}
