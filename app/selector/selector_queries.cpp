#include <app/selector/selector_queries.h>

#include <exchange/api_adapters.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>
#include <model/text_utils.h>
#include <ui/controls/desktop_helpers.h>

#include <QDateTime>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using ojson = nlohmann::ordered_json;

// ---- Answers ------------------------------------------------------------------------

TSelectorMarketData::TSelectorMarketData(int exchangeId, int marketId, const QString& marketName,
                                         TDateTime marketStartTime, TInplayState inplayState, int eventTypeId,
                                         const QString& eventTypeName, int compId, const QString& compName,
                                         int eventId, const QString& eventName, double totalMatched,
                                         const QString& eventCountryCode, int runnerCount)
    : ExchangeId(exchangeId)
    , MarketId(marketId)
    , MarketName(marketName)
    , MarketStartTime(marketStartTime)
    , InplayState(inplayState)
    , EventTypeId(eventTypeId)
    , EventTypeName(eventTypeName)
    , CompId(compId)
    , CompName(compName)
    , EventId(eventId)
    , EventName(eventName)
    , TotalMatched(totalMatched)
    , EventCountryCode(eventCountryCode)
    , RunnerCount(runnerCount)
{
}

namespace {

const QChar FieldSeparator = QLatin1Char(';');

// Calls `line` with the reader of each line that has at least `fields` fields.
template <typename F>
void ForEachAnswerLine(const QString& answer, qsizetype fields, F&& line)
{
    for (const QString& text : SplitRecordLines(answer)) {
        const TRecordReader reader(text, FieldSeparator);
        if (reader.HasAtLeast(fields))
            line(reader);
    }
}

// An id of the answer: "" gives 0, anything else must be a whole number.
int AnswerId(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? 0 : RecordStrToInt(trimmed);
}

} // namespace

std::vector<TSportData> ParseSportLines(const QString& answer)
{
    std::vector<TSportData> result;
    ForEachAnswerLine(answer, 4, [&](const TRecordReader& r) {
        result.push_back({r.Int(2), r.Int(0), r.FreeText(1), r.Int(3)});
    });
    return result;
}

std::vector<TCountryData> ParseCountryLines(const QString& answer, int exchangeId)
{
    std::vector<TCountryData> result;
    ForEachAnswerLine(answer, 2, [&](const TRecordReader& r) {
        result.push_back({exchangeId, r.FreeText(0), r.Int(1)});
    });
    return result;
}

std::vector<TCompData> ParseCompetitionLines(const QString& answer, int exchangeId)
{
    std::vector<TCompData> result;
    ForEachAnswerLine(answer, 4, [&](const TRecordReader& r) {
        result.push_back({exchangeId, r.Int(0), r.FreeText(1), r.Int(3)});
    });
    return result;
}

std::vector<TSelectorMarketTypeData> ParseMarketTypeLines(const QString& answer, int exchangeId)
{
    std::vector<TSelectorMarketTypeData> result;
    ForEachAnswerLine(answer, 2, [&](const TRecordReader& r) {
        result.push_back({exchangeId, r.FreeText(0), r.Int(1)});
    });
    return result;
}

std::vector<TEventData> ParseEventLines(const QString& answer, int exchangeId)
{
    std::vector<TEventData> result;
    ForEachAnswerLine(answer, 7, [&](const TRecordReader& r) {
        result.push_back({exchangeId, r.Int(0), r.FreeText(1), r.FreeText(4)});
    });
    return result;
}

std::vector<TSelectorMarketData> ParseSelectorMarkets(const QByteArray& answer, TInplayState inplayState)
{
    std::vector<TSelectorMarketData> result;
    const bool list = ReadCatalogueListEntries(answer, [&](const TCatalogueListEntry& e) {
        // "1.125818641": the exchange, then the market's number.
        const qsizetype dot = e.MarketId.indexOf(QLatin1Char('.'));
        const int exchangeId = RecordStrToInt(dot < 0 ? e.MarketId : e.MarketId.left(dot));
        const int marketId = dot < 0 ? 0 : RecordStrToInt(e.MarketId.mid(dot + 1));
        const QString start = e.MarketStartTime.trimmed();
        result.emplace_back(exchangeId, marketId, e.MarketName, start.isEmpty() ? 0 : ParseISODateTimeLocal(start),
                            inplayState, AnswerId(e.EventTypeId), e.EventTypeName.trimmed(),
                            AnswerId(e.CompetitionId), LineBreaksToBlanks(e.CompetitionName), AnswerId(e.EventId),
                            e.EventName, e.TotalMatched, e.EventCountryCode, e.RunnerCount);
    });
    if (!list)
        result.clear();
    return result;
}

// ---- Requests -----------------------------------------------------------------------

namespace {

QDateTime LocalOf(TDateTime value)
{
    return DateTimeToQDateTime(value);
}

TDateTime StartOfDay(TDateTime now)
{
    return std::floor(now);
}

constexpr double MinuteDays = 1.0 / (24 * 60);
constexpr double MilliSecondDays = 1.0 / (24 * 60 * 60 * 1000.0);

// The two ends of the range as local times; false for "Anytime".
bool RangeEnds(TTimeRange range, TDateTime now, TDateTime& from, TDateTime& to)
{
    const TDateTime today = StartOfDay(now);
    switch (range) {
    case trNext2:
    case trNext6:
        from = TruncToMinute(now);
        to = from + (range == trNext2 ? 2 : 6) / 24.0 + MinuteDays;
        return true;
    case trToday:
        from = today;
        to = today + 1 - MilliSecondDays;
        return true;
    case trTomorrow:
        from = today + 1;
        to = today + 2 - MilliSecondDays;
        return true;
    case trThisWeek: {
        const int dayOfWeek = LocalOf(today).date().dayOfWeek(); // Monday 1 ... Sunday 7
        from = today - (dayOfWeek - 1);
        to = from + 7 - MilliSecondDays;
        return true;
    }
    case trAnytime:
        break;
    }
    return false;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A chip value as a whole-number id; false (and a warning) for anything else,
// which the request then leaves out rather than send it unchecked.
bool WholeId(const QString& value, qint64& id)
{
    bool ok = false;
    id = value.trimmed().toLongLong(&ok);
    if (!ok)
        qWarning("Market selector: the id \"%s\" is no whole number and is left out of the request",
                 qUtf8Printable(value));
    return ok;
}

ojson IdArray(const TFacets& facets, TFacetKind kind)
{
    ojson array = ojson::array();
    for (const auto& item : facets) {
        qint64 id = 0;
        if (item->FacetKind() == kind && WholeId(item->Value(), id))
            array.push_back(id);
    }
    return array;
}

ojson TextArray(const TFacets& facets, TFacetKind kind)
{
    ojson array = ojson::array();
    for (const auto& item : facets)
        if (item->FacetKind() == kind)
            array.push_back(Utf8(item->Value()));
    return array;
}

bool HasKind(const TFacets& facets, TFacetKind kind)
{
    return std::any_of(facets.begin(), facets.end(), [&](const auto& item) { return item->FacetKind() == kind; });
}

// The filter members in their order; `without` is the facet left out (none
// when it is no facet kind).
ojson FilterObject(const TSearchParams& choices, int without, TDateTime now, bool inplayKeys)
{
    const TFacets& facets = choices.Facets();
    ojson filter = ojson::object();
    if (without != fkEventType && HasKind(facets, fkEventType))
        filter["eventTypeIds"] = IdArray(facets, fkEventType);
    if (without != fkCountry && HasKind(facets, fkCountry))
        filter["marketCountries"] = TextArray(facets, fkCountry);
    if (without != fkCompetition && HasKind(facets, fkCompetition))
        filter["competitionIds"] = IdArray(facets, fkCompetition);
    if (without != fkMarketType && HasKind(facets, fkMarketType))
        filter["marketTypeCodes"] = TextArray(facets, fkMarketType);
    filter["marketStartTime"] = {{"from", Utf8(GetStartTimeFrom(choices.TimeRange(), now))},
                                 {"to", Utf8(GetStartTimeTo(choices.TimeRange(), now))}};
    if (inplayKeys && choices.GoingInplay() != ynBoth)
        filter["turnInPlayEnabled"] = choices.GoingInplay() == ynYes;
    if (inplayKeys && choices.Inplay() != ynBoth)
        filter["inPlayOnly"] = choices.Inplay() == ynYes;
    if (choices.MyBetsOnly())
        filter["withOrders"] = {"EXECUTION_COMPLETE", "EXECUTABLE"};
    return filter;
}

QString JsonText(const ojson& value)
{
    return QString::fromStdString(value.dump());
}

bool HasEventType(const TFacets& facets, int eventTypeId)
{
    return std::any_of(facets.begin(), facets.end(), [&](const auto& item) {
        bool ok = false;
        return item->FacetKind() == fkEventType && item->Value().trimmed().toLongLong(&ok) == eventTypeId && ok;
    });
}

} // namespace

QString GetStartTimeFrom(TTimeRange range, TDateTime now)
{
    TDateTime from = 0;
    TDateTime to = 0;
    return RangeEnds(range, now, from, to) ? FormatISODateTimeUTC(from) : QString();
}

QString GetStartTimeTo(TTimeRange range, TDateTime now)
{
    TDateTime from = 0;
    TDateTime to = 0;
    return RangeEnds(range, now, from, to) ? FormatISODateTimeUTC(to) : QString();
}

bool NeedsVenueQuery(const TSearchParams& choices)
{
    return HasEventType(choices.Facets(), HorseRacingEventTypeId)
        || HasEventType(choices.Facets(), GreyhoundRacingEventTypeId);
}

QString BuildFacetFilter(const TSearchParams& choices, TFacetQuery query, TDateTime now)
{
    static constexpr int NoFacet = -1;
    int without = NoFacet;
    switch (query) {
    case fqEventTypes: without = fkEventType; break;
    case fqCountries: without = fkCountry; break;
    case fqCompetitions: without = fkCompetition; break;
    case fqMarketTypes: without = fkMarketType; break;
    case fqVenues: break;
    }
    ojson filter = FilterObject(choices, without, now, true);
    if (query == fqVenues) {
        ojson racing = ojson::array();
        if (HasEventType(choices.Facets(), HorseRacingEventTypeId))
            racing.push_back(HorseRacingEventTypeId);
        if (HasEventType(choices.Facets(), GreyhoundRacingEventTypeId))
            racing.push_back(GreyhoundRacingEventTypeId);
        filter["eventTypeIds"] = racing;
    }
    return JsonText(ojson{{"filter", filter}});
}

QString BuildMarketFilter(const TSearchParams& choices, TDateTime now)
{
    return JsonText(FilterObject(choices, -1, now, false));
}

std::vector<TMarketQuery> BuildMarketQueries(const TSearchParams& choices, TDateTime now)
{
    TBothYesNo going = choices.GoingInplay();
    const TBothYesNo inplay = choices.Inplay();
    if (going == ynNo && inplay == ynYes)
        return {};
    if (going == ynBoth && inplay == ynYes)
        going = ynYes;
    const ojson base = FilterObject(choices, -1, now, false);
    std::vector<TMarketQuery> queries;
    // Absent keys are left out of the filter.
    auto add = [&](int turnInPlay, int inPlayOnly, TInplayState state, int client, TMarketTarget target) {
        ojson filter = base;
        if (turnInPlay >= 0)
            filter["turnInPlayEnabled"] = turnInPlay == 1;
        if (inPlayOnly >= 0)
            filter["inPlayOnly"] = inPlayOnly == 1;
        // The answers of an in-play-only query are in play, whatever the row says.
        if (state == isGoingInplay && inPlayOnly == 1)
            state = isInplay;
        ojson request = {{"filter", filter},
                         {"sort", "FIRST_TO_START"},
                         {"maxResults", SelectorMaxMarkets},
                         {"marketProjection",
                          {"COMPETITION", "EVENT", "EVENT_TYPE", "MARKET_START_TIME", "RUNNER_DESCRIPTION"}}};
        queries.push_back({JsonText(request), state, client, target});
    };
    constexpr int Absent = -1;
    if (going == ynBoth && inplay == ynBoth) {
        add(1, Absent, isGoingInplay, 1, mtGoingInplay);
        add(0, Absent, isNotGoingInplay, 2, mtNotGoingInplay);
        add(1, 1, isInplay, 3, mtInplay);
    } else if (going == ynBoth && inplay == ynNo) {
        add(1, 0, isGoingInplay, 1, mtGoingInplay);
        add(0, Absent, isNotGoingInplay, 2, mtNotGoingInplay);
    } else if (going == ynYes && inplay == ynBoth) {
        add(1, Absent, isGoingInplay, 1, mtGoingInplay);
        add(Absent, 1, isInplay, 2, mtInplay);
    } else if (going == ynYes && inplay == ynYes) {
        add(1, 1, isGoingInplay, 1, mtGoingInplay);
    } else if (going == ynYes && inplay == ynNo) {
        add(1, 0, isGoingInplay, 1, mtGoingInplay);
    } else if (going == ynNo && inplay == ynBoth) {
        add(0, Absent, isNotGoingInplay, 2, mtNotGoingInplay);
    } else {
        add(0, Absent, isNotGoingInplay, 1, mtNotGoingInplay);
    }
    return queries;
}

// ---- The answer cache ----------------------------------------------------------------

int TSelectorAnswerCache::Sweep(int exchangeId, TAPINGMethod method, const QString& params, std::size_t hash,
                                qint64 nowMs)
{
    int found = -1;
    for (int i = static_cast<int>(FItems.size()) - 1; i >= 0; --i) {
        const TCacheItem& item = FItems[static_cast<std::size_t>(i)];
        const qint64 ageMs = nowMs - DateTimeToMSecs(item.StartTime);
        if (ageMs > MaxAgeMs || -ageMs >= MaxFutureMs) {
            FItems.erase(FItems.begin() + i);
            if (found > i)
                --found;
            continue;
        }
        if (found < 0 && item.ParamsHash == hash && item.APIMethod == method && item.ExchangeId == exchangeId
            && item.Params == params)
            found = i;
    }
    return found;
}

bool TSelectorAnswerCache::GetCachedAnswer(int exchangeId, TAPINGMethod method, const QString& params,
                                           QString& answer)
{
    const qint64 nowMs = DateTimeToMSecs(Clock().Now());
    const std::size_t hash = qHash(params);
    std::lock_guard<std::mutex> lock(FLock);
    const int found = Sweep(exchangeId, method, params, hash, nowMs);
    if (found < 0)
        return false;
    answer = FItems[static_cast<std::size_t>(found)].Resp;
    return true;
}

void TSelectorAnswerCache::PutCachedAnswer(int exchangeId, TAPINGMethod method, const QString& answer,
                                           const QString& params)
{
    const TDateTime now = Clock().Now();
    const std::size_t hash = qHash(params);
    std::lock_guard<std::mutex> lock(FLock);
    const int found = Sweep(exchangeId, method, params, hash, DateTimeToMSecs(now));
    TCacheItem& item = found < 0 ? FItems.emplace_back() : FItems[static_cast<std::size_t>(found)];
    item.ExchangeId = exchangeId;
    item.APIMethod = method;
    item.Params = params;
    item.ParamsHash = hash;
    item.Resp = answer;
    item.StartTime = now;
}

int TSelectorAnswerCache::Count() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FItems.size());
}

void TSelectorAnswerCache::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    FItems.clear();
}

TSelectorAnswerCache& SelectorAnswerCache()
{
    static TSelectorAnswerCache cache;
    return cache;
}

// ---- The controller -------------------------------------------------------------------

struct TSelectorQueries::TMyData2 {
    TFacetQuery Query = fqEventTypes;
    int ExchangeId = SelectorExchangeId;
    QString Filter;
    QString Result; // the venue query's answer, parsed by its completion
    std::vector<TSportData> Sports;
    std::vector<TCountryData> Countries;
    std::vector<TCompData> Competitions;
    std::vector<TSelectorMarketTypeData> MarketTypes;
};

struct TSelectorQueries::TMyData {
    int ExchangeId = SelectorExchangeId;
    std::shared_ptr<TExchangeAPI> ObjContainer;
    TMarketQuery Query;
    std::vector<TSelectorMarketData> Markets;
};

namespace {

std::shared_ptr<TExchangeAPI> NewClient()
{
    std::shared_ptr<TExchangeAPI> client = CreateSessionAPI();
    if (!dynamic_cast<TBetfairAPI*>(client.get()))
        throw Exception(QStringLiteral("The exchange client cannot list markets."));
    return client;
}

TBetfairAPI& Api(const std::shared_ptr<TExchangeAPI>& client)
{
    return *static_cast<TBetfairAPI*>(client.get());
}

TAPINGMethod MethodOf(TFacetQuery query)
{
    switch (query) {
    case fqEventTypes: return ngListEventTypes;
    case fqCountries: return ngListCountries;
    case fqCompetitions: return ngListCompetitions;
    case fqMarketTypes: return ngListMarketTypes;
    case fqVenues: break;
    }
    return ngListEvents;
}

bool CallFacet(TBetfairAPI& api, TFacetQuery query, int exchangeId, const QString& filter, QString& answer)
{
    switch (query) {
    case fqEventTypes: return api.listEventTypes(exchangeId, filter, answer);
    case fqCountries: return api.listCountries(exchangeId, filter, answer);
    case fqCompetitions: return api.listCompetitions(exchangeId, filter, answer);
    case fqMarketTypes: return api.listMarketTypes(exchangeId, filter, answer);
    case fqVenues: break;
    }
    return api.listEvents(exchangeId, filter, answer);
}

// Appends the items of `from` whose key no item of `to` has.
template <typename T, typename Key>
void MergeNew(std::vector<T>& to, const std::vector<T>& from, Key&& key)
{
    for (const T& item : from)
        if (std::none_of(to.begin(), to.end(), [&](const T& kept) { return key(kept) == key(item); }))
            to.push_back(item);
}

} // namespace

TSelectorQueries::TSelectorQueries(QObject* parent)
    : QObject(parent)
    , FObjContainerFacetsUK(NewClient())
    , FObjContainerMarketsUK1(NewClient())
    , FObjContainerMarketsUK2(NewClient())
    , FObjContainerMarketsUK3(NewClient())
{
}

TSelectorQueries::~TSelectorQueries()
{
    // The workers finish their exchange call; their completions find this
    // object gone and are dropped, so the busy cursor is given back here.
    for (const auto& thread : FThreads) {
        thread->Terminate();
        EndBusyCursor();
    }
}

std::shared_ptr<TExchangeAPI> TSelectorQueries::MarketClient(int client) const
{
    return client == 1 ? FObjContainerMarketsUK1 : client == 2 ? FObjContainerMarketsUK2 : FObjContainerMarketsUK3;
}

void TSelectorQueries::RefreshAll()
{
    if (FInRefreshCount >= 1) {
        FStateChanged = true;
        return;
    }
    FStateChanged = false;
    if (OnProgress)
        OnProgress(true);
    try {
        FSports.clear();
        StartFacetQuery(fqEventTypes);
        FCountries.clear();
        StartFacetQuery(fqCountries);
        FCompetitions.clear();
        StartFacetQuery(fqCompetitions);
        FMarketTypes.clear();
        StartFacetQuery(fqMarketTypes);
        FEventList.clear();
        if (NeedsVenueQuery(FChoices))
            StartFacetQuery(fqVenues);
        FClearMarkets = true;
        StartMarketQueries();
    } catch (...) {
        if (OnProgress)
            OnProgress(false);
        throw;
    }
}

void TSelectorQueries::RefreshDone()
{
    if (OnProgress)
        OnProgress(false);
    if (FStateChanged)
        RefreshAll();
    else if (OnShowResults)
        OnShowResults();
}

void TSelectorQueries::StartQuery(const std::function<void()>& work,
                                  const std::function<void(const Exception* ex)>& completion)
{
    ++FInRefreshCount;
    BeginBusyCursor();
    try {
        const TNotifyEvent exec = [work](TObject*) { work(); };
        const TEndEvent end = [this, completion](TObject* sender, const Exception* ex) {
            const auto thread = std::find_if(FThreads.begin(), FThreads.end(),
                                             [&](const auto& kept) { return kept.get() == sender; });
            // A terminated query was given up with its busy cursor.
            if (thread == FThreads.end() || (*thread)->Terminated())
                return;
            EndBusyCursor();
            FThreads.erase(thread);
            --FInRefreshCount;
            if (!ex)
                completion(ex);
            if (FInRefreshCount == 0)
                RefreshDone();
        };
        FThreads.push_back(ExecInWorkerThreadSynced(this, exec, end));
    } catch (...) {
        --FInRefreshCount;
        EndBusyCursor();
        throw;
    }
}

void TSelectorQueries::StartFacetQuery(TFacetQuery query)
{
    auto work = std::make_shared<TMyData2>();
    work->Query = query;
    work->Filter = BuildFacetFilter(FChoices, query, Clock().Now());
    const std::shared_ptr<TExchangeAPI> client = FObjContainerFacetsUK;
    StartQuery(
        [work, client] {
            const TAPINGMethod method = MethodOf(work->Query);
            QString answer;
            if (!SelectorAnswerCache().GetCachedAnswer(work->ExchangeId, method, work->Filter, answer)) {
                if (!CallFacet(Api(client), work->Query, work->ExchangeId, work->Filter, answer))
                    return;
                SelectorAnswerCache().PutCachedAnswer(work->ExchangeId, method, answer, work->Filter);
            }
            switch (work->Query) {
            case fqEventTypes: work->Sports = ParseSportLines(answer); break;
            case fqCountries: work->Countries = ParseCountryLines(answer, work->ExchangeId); break;
            case fqCompetitions: work->Competitions = ParseCompetitionLines(answer, work->ExchangeId); break;
            case fqMarketTypes: work->MarketTypes = ParseMarketTypeLines(answer, work->ExchangeId); break;
            case fqVenues: work->Result = answer; break;
            }
        },
        [this, work](const Exception*) { FacetDone(*work); });
}

void TSelectorQueries::FacetDone(TMyData2& work)
{
    switch (work.Query) {
    case fqEventTypes:
        MergeNew(FSports, work.Sports, [](const TSportData& d) { return d.EventTypeId; });
        break;
    case fqCountries:
        MergeNew(FCountries, work.Countries, [](const TCountryData& d) { return d.CountryCode; });
        break;
    case fqCompetitions:
        MergeNew(FCompetitions, work.Competitions, [](const TCompData& d) { return d.CompId; });
        break;
    case fqMarketTypes:
        MergeNew(FMarketTypes, work.MarketTypes, [](const TSelectorMarketTypeData& d) { return d.MarketType; });
        break;
    case fqVenues:
        try {
            MergeNew(FEventList, ParseEventLines(work.Result, work.ExchangeId),
                     [](const TEventData& d) { return d.EventId; });
        } catch (const std::exception&) {
            // An answer that does not read adds nothing.
        }
        break;
    }
}

void TSelectorQueries::StartMarketQueries()
{
    FGoingInplayMarkets.clear();
    FInplayMarkets.clear();
    FNotGoingInplayMarkets.clear();
    const std::vector<TMarketQuery> queries = BuildMarketQueries(FChoices, Clock().Now());
    if (queries.empty()) {
        RefreshDone();
        return;
    }
    for (const TMarketQuery& query : queries) {
        auto work = std::make_shared<TMyData>();
        work->ObjContainer = MarketClient(query.Client);
        work->Query = query;
        StartQuery(
            [work] {
                work->Markets.clear();
                QString answer;
                if (!SelectorAnswerCache().GetCachedAnswer(work->ExchangeId, ngListMarketCatalogue,
                                                           work->Query.Request, answer)) {
                    if (!Api(work->ObjContainer).listMarketCatalogueJson(work->ExchangeId, work->Query.Request, answer))
                        return;
                    SelectorAnswerCache().PutCachedAnswer(work->ExchangeId, ngListMarketCatalogue, answer,
                                                          work->Query.Request);
                }
                work->Markets = ParseSelectorMarkets(answer.toUtf8(), work->Query.InplayState);
            },
            [this, work](const Exception*) {
                std::vector<TSelectorMarketData>& target = work->Query.Target == mtGoingInplay ? FGoingInplayMarkets
                    : work->Query.Target == mtInplay                                           ? FInplayMarkets
                                                                                               : FNotGoingInplayMarkets;
                target = std::move(work->Markets);
            });
    }
}

void TSelectorQueries::SetAnswers(TAnswers answers)
{
    FSports = std::move(answers.Sports);
    FCountries = std::move(answers.Countries);
    FCompetitions = std::move(answers.Competitions);
    FMarketTypes = std::move(answers.MarketTypes);
    FEventList = std::move(answers.EventList);
    FGoingInplayMarkets = std::move(answers.GoingInplayMarkets);
    FNotGoingInplayMarkets = std::move(answers.NotGoingInplayMarkets);
    FInplayMarkets = std::move(answers.InplayMarkets);
}
