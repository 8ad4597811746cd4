/*
 * Runs the autopilot's passes: finds the entity that is due, asks the exchange for markets
 * matching its preset, and puts those that meet its conditions on the watch list with its
 * strategy. AsyncCheckAutopilot copies the entity and starts RunPass on a pool thread, which
 * fetches the catalogue text and gives it to ProcessMarkets. There, intake and strategy assignment
 * run as two pool tasks sharing one locked list, and calls to the host go through the main thread.
 * FPassRunning admits one pass at a time, so whoever waits for a pass on the main thread must keep
 * handling its events.
 */
#include <app/autopilot/autopilot_run.h>

#include <app/autopilot/ap_conditions.h>
#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/race_distance.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/format_settings.h>
#include <model/main_thread_notify.h>
#include <model/market_records.h>
#include <model/number_format.h>
#include <model/thread_pool.h>

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using ojson = nlohmann::ordered_json;

namespace {

// TDateTime counts in days, so one minute is 1/1440.
constexpr double MinuteDays = 1.0 / (24 * 60);
// Pause before each candidate's conditions are checked; the next constant is the pause between two
// rounds of assignment.
constexpr int IntakeWaitMs = 10;
constexpr int AssignPollMs = 50;

QString FormatStamp(const QString& pattern, TDateTime value)
{
    return FormatDateTime(pattern, value, DefaultFormatSettings());
}

// "hh:nn" without the general formatter: a pass composes a thousand names.
QString HourMinute(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    // Starts as five colons; positions 0, 1, 3 and 4 are overwritten and the one at 2 stays, so
    // five past nine gives "09:05".
    QString text(5, QLatin1Char(':'));
    text[0] = QLatin1Char(char('0' + parts.Hour / 10));
    text[1] = QLatin1Char(char('0' + parts.Hour % 10));
    text[3] = QLatin1Char(char('0' + parts.Minute / 10));
    text[4] = QLatin1Char(char('0' + parts.Minute % 10));
    return text;
}

// A record of the exchange's answer: one that does not read is skipped.
bool DecodeRecord(const QString& line, TMarketCatalogueRecord& record, TMarketDescriptionRecord* description = nullptr)
{
    try {
        // When a description is wanted, both parts must decode for the line to count.
        return DecodeMarketCatalogueRecord(line, record)
               && (!description || DecodeMarketDescriptionRecord(line, *description));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// Names the slot a start time falls in by rounding it down, with the date in the key so that equal
// times on different days stay apart. With 30 minutes, 14:47 gives "_1430" after the date; with
// 120 minutes, 15:20 gives "_1400".
QString APSlotKey(TDateTime start, int minutes)
{
    const TDateTimeParts parts = DecodeDateTime(start);
    int hour = parts.Hour;
    int minute = parts.Minute;
    if (minutes < 60) {
        // The lower bound of 1 keeps a zero length from dividing by zero.
        minute -= minute % std::max(minutes, 1);
    } else {
        // Whole hours only, counted from midnight: 120 minutes is 2 hours, so hour 15 loses 15 % 2
        // = 1 and becomes 14.
        const int hours = minutes / 60;
        hour -= hour % hours;
        minute = 0;
    }
    return FormatStamp(QStringLiteral("yyyymmdd_hhnn"), DateOf(start) + EncodeTime(hour, minute, 0, 0));
}

// Builds the JSON request for one catalogue query. The caller asks separately for markets in play
// and not in play, because the start time window differs between the two.
QString BuildMarketCatalogueParams(const TSearchParams& params, bool inPlayOnly, bool addWinMarketType, TDateTime now)
{
    // Collects the preset's values of one kind; a kind the preset does not name gives an empty
    // array.
    auto values = [&](TFacetKind kind) {
        ojson list = ojson::array();
        for (const auto& item : params.Facets())
            if (item->FacetKind() == kind)
                list.push_back(item->Value().toStdString());
        return list;
    };
    ojson filter;
    filter["eventTypeIds"] = values(fkEventType);
    filter["marketCountries"] = values(fkCountry);
    filter["competitionIds"] = values(fkCompetition);
    ojson types = values(fkMarketType);
    if (addWinMarketType)
        types.push_back("WIN");
    filter["marketTypeCodes"] = types;
    // Markets in play may have started up to 6 hours ago, others up to 20 minutes ago. At 12:00:30
    // the window opens at 06:00 or 11:40 and closes at 14:01 in both cases.
    const TDateTime from = TruncToMinute(now - (inPlayOnly ? 6.0 / 24 : 20 * MinuteDays));
    const TDateTime to = TruncToMinute(now) + 121 * MinuteDays;
    filter["marketStartTime"] = {{"from", FormatISODateTimeUTC(from).toStdString()},
                                 {"to", FormatISODateTimeUTC(to).toStdString()}};
    // Left out for ynBoth, as either value would exclude half of the markets.
    if (params.GoingInplay() != ynBoth)
        filter["turnInPlayEnabled"] = params.GoingInplay() == ynYes;
    filter["inPlayOnly"] = inPlayOnly;
    ojson projection = {"MARKET_START_TIME", "EVENT", "COMPETITION", "EVENT_TYPE"};
    // RemoveWinMarkets recognises the added markets by the type in their description, so it must
    // be requested along with them.
    if (addWinMarketType)
        projection.push_back("MARKET_DESCRIPTION");
    ojson request;
    request["filter"] = filter;
    request["marketProjection"] = projection;
    // With this order, the limit of 1000 keeps the earliest starters when more markets match.
    request["sort"] = "FIRST_TO_START";
    request["maxResults"] = 1000;
    return QString::fromStdString(request.dump());
}

// Turns the catalogue text, one record per line, into market data. Lines that do not decode are
// dropped and the runners stay empty until a condition needs them.
std::vector<std::unique_ptr<TAPMarketData>> ParseAPMarkets(const QString& text)
{
    std::vector<std::unique_ptr<TAPMarketData>> markets;
    // A start not later than this counts as unknown and is left out of the composed name.
    const TDateTime year2000 = EncodeDate(2000, 1, 1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        TMarketCatalogueRecord record;
        // Trimming also removes the carriage return that splitting at the line feed leaves behind.
        if (!DecodeRecord(line.trimmed(), record))
            continue;
        auto market = std::make_unique<TAPMarketData>();
        market->ExchangeId = record.ExchangeId;
        market->MarketId = record.MarketId;
        market->MarketStartTime = record.MarketStartTime;
        market->TotalMatched = record.TotalMatched;
        market->CompId = record.CompetitionId;
        market->CompName = record.CompetitionName;
        market->EventTypeId = record.EventTypeId;
        market->EventTypeName = record.EventTypeName;
        market->EventId = record.EventId;
        market->EventName = record.EventName;
        // Event "Ascot", start 14:30 and market "1m Hcap" compose to "Ascot - 14:30 1m Hcap";
        // without an event name the text begins with the time.
        QString name = record.EventName.trimmed();
        if (!name.isEmpty())
            name += QLatin1String(" - ");
        if (record.MarketStartTime > year2000)
            name += HourMinute(record.MarketStartTime) + QLatin1Char(' ');
        market->MarketName = name + record.MarketName.trimmed();
        markets.push_back(std::move(market));
    }
    return markets;
}

// Reads race distances out of the market names and caches them with the event and start time. It
// has to see the text while the WIN markets are still in it.
void CacheRaceDistances(const QString& text)
{
    for (const auto& market : ParseAPMarkets(text)) {
        const QString distance = ExtractRaceDistance(market->MarketName);
        if (!distance.isEmpty())
            CacheRaceDistance(market->EventId, distance, market->MarketStartTime);
    }
}

// Drops the WIN markets that were requested only for their distances. A line that does not decode
// stays, since its type is unknown.
QString RemoveWinMarkets(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Runs backwards so that a removal does not shift the lines still to be visited.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines.at(i).trimmed();
        TMarketCatalogueRecord record;
        TMarketDescriptionRecord description;
        if (DecodeRecord(line, record, &description) && description.MarketType == QLatin1String("WIN"))
            lines.removeAt(i);
    }
    // The join below adds "\r\n", so a carriage return left from the split would be doubled.
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines.join(QLatin1String("\r\n")).trimmed();
}

// True when every condition holds, and so also for an entity without conditions. May throw, either
// from a condition or because no runners could be loaded.
bool CheckAPConditions(const TAutopilotEntity& entity, TAPMarketData& market, const TAPSelectionLoader& loader)
{
    // Conditions that need no prices go first, so a market they refuse costs no price request.
    for (int i = 0; i < entity.APConditionCount(); ++i) {
        TCustomAPCondition* condition = entity.GetAPCondition(i);
        if (!condition->SelectionDataRequired() && !condition->Check(&market))
            return false;
    }
    for (int i = 0; i < entity.APConditionCount(); ++i) {
        TCustomAPCondition* condition = entity.GetAPCondition(i);
        if (!condition->SelectionDataRequired())
            continue;
        // The runners are loaded for the first condition that needs them and reused by the later
        // ones.
        if (market.APSelections.empty() && loader)
            loader(market);
        // Without runners the condition cannot be judged, so this is an error rather than a
        // refusal; ProcessMarkets catches it and skips the market.
        if (market.APSelections.empty())
            throw EAPException(QString::fromLatin1(SNoPriceData));
        if (!condition->Check(&market))
            return false;
    }
    return true;
}

// Fills the market's runners from a price request. No session, a refused request or an exception
// leaves the list empty, which CheckAPConditions reports as missing price data.
void LoadAPSelections(TAPMarketData& market)
{
    const auto api = SessionAPIClient();
    if (!api)
        return;
    QString prices, info, matched, unmatched, voided, traded;
    try {
        if (!api->GetMarketPricesCompressed(market.ExchangeId, market.MarketId, false, 0, true, false, 1, prices, info,
                                            matched, unmatched, voided, traded))
            return;
    } catch (const std::exception&) {
        return;
    }
    TMarketPricesHeader header;
    // The price answer is newer than the catalogue, so its total replaces the earlier one before
    // the remaining conditions look at it.
    if (DecodeMarketPricesHeader(info.trimmed(), header))
        market.TotalMatched = header.TotalMatched;
    // Counts only the runners that decode, so positions run from 0 without gaps even when a line
    // is skipped.
    int row = 0;
    for (const QString& line : prices.split(QLatin1Char('\n'))) {
        TRunnerPriceRecord record;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || !DecodeRunnerPriceRecord(trimmed, record))
            continue;
        auto runner = std::make_unique<TAPSelection>();
        runner->SetContenderId(record.SelectionId);
        runner->SetHandicap(record.Handicap);
        runner->SetLastPriceMatched(record.LastPriceTraded);
        runner->SetTotalAmountMatched(record.TotalMatched);
        runner->SetReductionFactor(record.AdjustmentFactor);
        runner->SetFarSP(record.FarSP);
        runner->SetNearSP(record.NearSP);
        runner->SetActualSP(record.ActualSP);
        runner->SetStatus(record.Status);
        runner->SetStartPos(row);
        runner->SetDefPos(row);
        const QStringList fields = record.Ladder.split(QLatin1Char('~'));
        // The ladder comes in groups of five fields, of which the first three are used: price,
        // back amount and lay amount. The bound lets a last group of just three through.
        // "2.5~10~0" sets 10 to back at 2.5 and nothing to lay.
        for (qsizetype i = 0; i + 2 < fields.size(); i += 5) {
            const double price = LocaleStrToFloatDef(fields.at(i).trimmed(), 0);
            // A negative or unreadable amount becomes 0 and is then not set.
            const double back = std::max(0.0, LocaleStrToFloatDef(fields.at(i + 1).trimmed(), 0));
            const double lay = std::max(0.0, LocaleStrToFloatDef(fields.at(i + 2).trimmed(), 0));
            // Also catches a price that could not be read, which arrives here as 0.
            if (price <= 1)
                continue;
            if (back > 0)
                runner->SetBackAmount(price, back);
            if (lay > 0)
                runner->SetLayAmount(price, lay);
        }
        market.APSelections.push_back(std::move(runner));
        ++row;
    }
}

// Makes the copy a pass works on, so that the trader can edit or delete the entity and its preset
// meanwhile. The result owns both the entity and the preset.
TAPEntityCopy CopyAutopilotEntity(const TAutopilotEntity& entity)
{
    TAPEntityCopy copy;
    copy.Entity = std::make_unique<TAutopilotEntity>();
    copy.Entity->Assign(entity);
    // Clears whatever Assign may have carried over: the pass knows its strategy by id, and the
    // preset must not lead back into the container.
    copy.Entity->SetStrategy(nullptr);
    copy.Entity->SetPreset(nullptr);
    if (entity.Preset()) {
        copy.Preset = std::make_unique<TPreset>();
        copy.Preset->Assign(*entity.Preset());
        // The preset lives on the heap, so this pointer stays valid when the whole copy is moved.
        copy.Entity->SetPreset(copy.Preset.get());
    }
    return copy;
}

// Picks the entity to run next, or null when none is due. Inactive entities and those whose
// strategy or preset has gone are passed over.
TAutopilotEntity* FindDueAutopilotEntity(const TAutopilotDataNew& data, TDateTime now)
{
    std::vector<TAutopilotEntity*> entities;
    for (int i = 0; i < data.AutopilotEntityCount(); ++i) {
        TAutopilotEntity* entity = data.GetAutopilotEntity(i);
        if (entity->Active() && entity->Strategy() && entity->Preset())
            entities.push_back(entity);
    }
    // The entity that has waited longest goes first, which keeps one with a short refresh rate
    // from crowding out the rest; names settle equal times.
    std::stable_sort(entities.begin(), entities.end(), [](const TAutopilotEntity* a, const TAutopilotEntity* b) {
        if (a->LastCheckTime() != b->LastCheckTime())
            return a->LastCheckTime() < b->LastCheckTime();
        return a->EntityName().compare(b->EntityName(), Qt::CaseSensitive) < 0;
    });
    // The first in order need not be due. If A was checked at 10:00 with an hourly rate and B at
    // 10:10 with a 5 minute rate, then at 10:20 only B is returned.
    for (TAutopilotEntity* entity : entities)
        if (now >= entity->LastCheckTime() + RefreshRateMinutes(entity->RefreshRate()) * MinuteDays)
            return entity;
    return nullptr;
}

// ---- The run ----------------------------------------------------------------------------

TAutopilotRun::TAutopilotRun(IAutopilotHost& host)
    : FHost(host)
    , FPool(std::make_unique<TThreadPool>(2))
{
}

// The pool's tasks use this object, so it must not go before they have ended.
TAutopilotRun::~TAutopilotRun()
{
    WaitForPass();
}

// Blocks until no pass is running. Call it on the main thread, because the loop handles the events
// of the thread it runs on.
void TAutopilotRun::WaitForPass()
{
    // The pass hands work to this thread while it runs: keep serving it.
    while (FPassRunning.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The flag drops while the pool's task is still returning, so the pool itself has to be waited
    // for as well.
    FPool->WaitForDone();
}

// Starts a pass for the entity that is due and returns at once. False means that nothing was
// started: no data, a pass still running, or no entity due.
bool TAutopilotRun::AsyncCheckAutopilot(TAutopilotDataNew* data)
{
    if (!data || FPassRunning.load())
        return false;
    const TDateTime now = Clock().Now();
    TAutopilotEntity* entity = FindDueAutopilotEntity(*data, now);
    if (!entity)
        return false;
    const auto strategy = entity->Strategy();
    // Shared so that the task keeps the copy alive after this method has returned.
    auto copy = std::make_shared<TAPEntityCopy>(CopyAutopilotEntity(*entity));
    const qint32 strategyId = strategy->Id();
    // Must be set before the task starts: a quick pass could clear the flag before Start returns,
    // and setting it afterwards would block later passes for good.
    FPassRunning.store(true);
    try {
        FPool->Start([this, copy, strategyId] {
            try {
                RunPass(*copy, strategyId);
            } catch (...) {
                // A failed pass ends here; the next tick may start another.
            }
            FPassRunning.store(false);
        });
    } catch (...) {
        // No task exists to clear the flag. The check time is not yet changed either, so the
        // entity remains due.
        FPassRunning.store(false);
        throw;
    }
    // Stamped with the start of the pass whatever its outcome, so an entity whose pass fails waits
    // its full refresh rate before the next attempt.
    entity->SetLastCheckTime(now);
    return true;
}

// The body of a pass, on a pool thread: works out from the preset and the conditions what to
// request, fetches it, and passes the text on to ProcessMarkets. It uses only the copy and the
// strategy's id.
void TAutopilotRun::RunPass(const TAPEntityCopy& copy, qint32 strategyId)
{
    const TAutopilotEntity& entity = *copy.Entity;
    const TPreset* preset = copy.Preset.get();
    if (!preset)
        return;
    const TSearchParams& params = preset->SearchParams();
    bool racing = false;
    bool namesTypes = false;
    bool hasWin = false;
    for (const auto& item : params.Facets()) {
        if (item->FacetKind() == fkEventType) {
            const int id = item->Value().toInt();
            racing = racing || id == 7 || id == 4339;
        } else if (item->FacetKind() == fkMarketType) {
            namesTypes = true;
            hasWin = hasWin || item->Value() == QLatin1String("WIN");
        }
    }
    bool hasDistance = false;
    for (int i = 0; i < entity.APConditionCount(); ++i)
        hasDistance = hasDistance || dynamic_cast<TMarketRaceDistanceAPCondition*>(entity.GetAPCondition(i));
    // Distances are worth collecting only if a condition tests them and the preset asks for one of
    // the racing event types.
    const bool needRaceDistance = hasDistance && racing;
    // WIN is asked for only to learn the distances of the races of the named
    // market types; with no type named, adding it would leave only WIN
    // markets, which are then all removed.
    const bool addWinMarketType = needRaceDistance && namesTypes && !hasWin;

    // Null without a session, and also for a client of another class, which cannot serve the
    // catalogue request.
    const auto api = std::dynamic_pointer_cast<TBetfairAPI>(SessionAPIClient());
    if (!api)
        return;
    QStringList answers;
    const TDateTime now = Clock().Now();
    // ynNo leaves out the in-play query, ynYes the other one, and ynBoth sends both.
    for (const bool inPlayOnly : {true, false}) {
        if (inPlayOnly ? params.Inplay() == ynNo : params.Inplay() == ynYes)
            continue;
        QString result;
        // A failed request ends the pass, even if the first query has already answered.
        if (!api->listMarketCatalogue(1, BuildMarketCatalogueParams(params, inPlayOnly, addWinMarketType, now), result))
            return;
        result = result.trimmed();
        if (!result.isEmpty())
            answers << result;
    }
    QString text = answers.join(QLatin1String("\r\n"));
    if (text.isEmpty())
        return;
    // Must come before the removal below, which takes away the names the distances are read from.
    if (needRaceDistance)
        CacheRaceDistances(text);
    if (addWinMarketType)
        text = RemoveWinMarkets(text);
    ProcessMarkets(entity, strategyId, text);
}

namespace {

// The markets a pass has taken, shared by its intake and its assignment.
struct TAcceptedMarkets {
    // Guards the other members, which both pool tasks use; Changed is signalled under it when the
    // assignment has finished.
    std::mutex Lock;
    std::condition_variable Changed;
    // Shared ownership keeps a market alive for the assignment even if it leaves the watch list
    // during the pass.
    std::vector<std::pair<std::shared_ptr<TAutoMarket>, TDateTime>> Markets; // with the time taken
    // Set by the intake after its last candidate: the list will not grow any more.
    bool IntakeDone = false;
    bool AssignDone = false;
};

// Looks the strategy up by id each time, so one that was removed during the pass is noticed.
// Called from the main thread block of the assignment.
bool StrategyListed(qint32 strategyId)
{
    const TStrategyList* list = StrategyList();
    return list && list->FindById(strategyId);
}

} // namespace

// Takes markets in order of priority until their slots are full, while a second task gives the
// strategy to those already taken. Returns once that task has finished, so the pass counts as
// running until then.
void TAutopilotRun::ProcessMarkets(const TAutopilotEntity& entity, qint32 strategyId, const QString& text)
{
    auto candidates = ParseAPMarkets(text);
    const bool greater = entity.MarketPriority() == mpGreaterVolume;
    // The order decides which markets get in: when a slot has room for two, the first two here
    // that pass the conditions fill it.
    std::stable_sort(candidates.begin(), candidates.end(), [greater](const auto& a, const auto& b) {
        return greater ? a->TotalMatched > b->TotalMatched : a->TotalMatched < b->TotalMatched;
    });
    std::vector<TMWLItem> watched;
    SyncOnMainThread([&] { watched = FHost.GetMWLMarkets(); });
    // Drops markets already watched under a strategy, whichever it is. Those watched with a
    // negative strategy id remain candidates.
    std::erase_if(candidates, [&](const auto& candidate) {
        return std::any_of(watched.begin(), watched.end(), [&](const TMWLItem& item) {
            return item.ExchangeId == candidate->ExchangeId && item.MarketId == candidate->MarketId
                   && item.StrategyId >= 0;
        });
    });
    const int slotMinutes = IntervalMinutes(entity.IntervalMins());
    std::map<QString, int> slotCounts;
    // Markets that earlier passes gave to this strategy count towards the limit. With a limit of
    // 10 and 8 already watched in a slot, this pass can add 2 more.
    for (const TMWLItem& item : watched)
        if (item.StrategyId == strategyId)
            ++slotCounts[APSlotKey(item.StartTime, slotMinutes)];

    auto accepted = std::make_shared<TAcceptedMarkets>();
    bool assignStarted = false;
    for (const auto& candidate : candidates) {
        const QString key = APSlotKey(candidate->MarketStartTime, slotMinutes);
        // Looking up a new key creates it with 0, so an unused slot needs no special case. The
        // test comes before the conditions to save price requests for full slots.
        if (slotCounts[key] >= entity.MaxMarketsPerInterval())
            continue;
        Clock().Sleep(IntakeWaitMs);
        // A condition that throws, or missing prices, costs only this candidate; the intake goes
        // on with the next.
        try {
            if (!CheckAPConditions(entity, *candidate, LoadAPSelections))
                continue;
        } catch (...) {
            continue;
        }
        std::shared_ptr<TAutoMarket> market;
        SyncOnMainThread([&] { market = FHost.AddToMWL(*candidate); });
        // A market the host did not add takes no place in its slot.
        if (!market)
            continue;
        ++slotCounts[key];
        {
            std::lock_guard lock(accepted->Lock);
            // The time taken is stored with the market, as the limit on its initialisation counts
            // from here.
            accepted->Markets.emplace_back(market, Clock().Now());
        }
        // The first accepted market starts the assignment, which then runs beside the intake. It
        // needs the pool's second thread: with one thread it could not begin before the intake
        // ended, and the intake waits for it below.
        if (!assignStarted) {
            assignStarted = true;
            FPool->Start([this, accepted, strategyId] {
                // Gives each market a single attempt. The pointers stay valid as keys because the
                // shared list holds on to its markets.
                std::set<TAutoMarket*> tried;
                for (;;) {
                    bool intakeDone = false;
                    std::vector<std::pair<std::shared_ptr<TAutoMarket>, TDateTime>> markets;
                    {
                        std::lock_guard lock(accepted->Lock);
                        // Read under the same lock as the list: if the intake is done, this copy
                        // holds all its markets and the loop may end on it.
                        intakeDone = accepted->IntakeDone;
                        // Copied so that the lock is free during the main thread call and the
                        // intake can go on adding.
                        markets = accepted->Markets;
                    }
                    bool allDone = true;
                    try {
                        SyncOnMainThread([&] {
                            const bool listed = StrategyListed(strategyId);
                            const bool loggedIn = FHost.LoggedIn();
                            const TDateTime now = Clock().Now();
                            // One assignment per round at most, so the main thread gets a pause
                            // between two of them.
                            bool assigned = false;
                            for (const auto& [added, taken] : markets) {
                                const bool ready = added->Initialized() && added->InitError().isEmpty();
                                if (!assigned && listed && ready && !added->AutoStrategy()
                                    && !tried.contains(added.get())) {
                                    assigned = true;
                                    // Recorded before the call, so a market whose assignment
                                    // throws is not tried again.
                                    tried.insert(added.get());
                                    FHost.AssignStrategy(added, strategyId);
                                }
                                // A market counts as done once it has the strategy or
                                // failed; also when the strategy has gone, the session
                                // ended, the assignment was refused, or it never
                                // became ready in time: the pass must end.
                                const bool done = added->AutoStrategy() || !added->InitError().isEmpty() || !listed
                                                  || !loggedIn || tried.contains(added.get())
                                                  || (!added->Initialized()
                                                      && now - taken >= APMarketInitTimeoutSecs / 86400.0);
                                // One unfinished market is enough for another round. Three ready
                                // markets take three rounds, as the first two rounds each leave at
                                // least one untried.
                                allDone = allDone && done;
                            }
                        });
                    } catch (...) {
                        // After an exception the task stops waiting for its markets, but it still
                        // runs until the intake is done.
                        allDone = true;
                    }
                    if (intakeDone && allDone)
                        break;
                    Clock().Sleep(AssignPollMs);
                }
                std::lock_guard lock(accepted->Lock);
                // Set under the lock, so the waiting intake cannot miss it between testing the
                // flag and going to sleep.
                accepted->AssignDone = true;
                accepted->Changed.notify_all();
            });
        }
    }
    if (assignStarted) {
        // Without an assignment task nobody would signal, hence the test above. The wait releases
        // the lock, which lets the task read IntakeDone and finish.
        std::unique_lock lock(accepted->Lock);
        accepted->IntakeDone = true;
        accepted->Changed.wait(lock, [&] { return accepted->AssignDone; });
    }
}
