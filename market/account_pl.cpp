/*
 * Keeps the profit or loss of settled markets in one list and answers sums and single lookups from
 * it. A refresh runs on a worker thread: it picks a time window from the rows already known, reads
 * the pages from the exchange, merges them into the list and only then moves the refresh time. The
 * rows, the refresh time and the client sit in one shared feed, each under its own lock, and no
 * two of these locks are held together here. The sums rely on the list being sorted by settled
 * date after each merge.
 */
#include <market/account_pl.h>

#include <exchange/api_json.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>

#include <QList>
#include <QStringList>

#include <algorithm>
#include <mutex>

using nlohmann::json;

namespace {

// Times are counted in days, so these spans are fractions of a day; 15 seconds is about 0.00017.
constexpr double FreshForDays = 15 * OneSecond;
constexpr double OverlapDays = 10 * OneMinute;

// With separate locks, asking for the refresh time does not wait while a client is being created
// or the rows are scanned.
struct TAccountPLFeed {
    TMPLList List;
    mutable std::mutex TimeLock;
    TDateTime RefreshTime = 0; // guarded by TimeLock
    std::mutex ClientLock;
    std::shared_ptr<TExchangeAPI> Client; // guarded by ClientLock
    bool Running = false; // belongs to the user-interface thread
};

TAccountPLFeed& Feed()
{
    static TAccountPLFeed feed;
    return feed;
}

std::shared_ptr<TExchangeAPI> FeedClient()
{
    TAccountPLFeed& feed = Feed();
    // The lock is held while the client is created, so two callers cannot create two. The caller
    // gets a shared reference, which keeps the client alive through a call even if the feed drops
    // it meanwhile.
    std::lock_guard guard(feed.ClientLock);
    if (!feed.Client)
        feed.Client = CreateSessionAPI();
    return feed.Client;
}

void DropFeedClient()
{
    TAccountPLFeed& feed = Feed();
    std::shared_ptr<TExchangeAPI> dropped;
    {
        std::lock_guard guard(feed.ClientLock);
        // The feed is left without a client, so the next FeedClient call creates a new one. If a
        // refresh still holds the old one, it is destroyed when that refresh lets go.
        dropped = std::move(feed.Client);
    }
    // Released outside the lock: the client's destructor waits for a call.
}

// Where the next window starts: 10 minutes before the newest settled market,
// not before today's midnight; yesterday's midnight while there is none.
TDateTime WindowStart(TDateTime now)
{
    const TDateTime today = DateOf(now);
    auto rows = AccountPLList().LockList();
    if (rows->empty())
        return today - 1;
    TDateTime newest = 0;
    for (const auto& row : *rows)
        newest = std::max(newest, row->SettledDate);
    // A newest row of today 14:30 gives 14:20; one of today 00:05 would give 23:55 yesterday and
    // is raised to 00:00. Rows read twice through the overlap do no harm, as the merge replaces
    // them by market id.
    return std::max(newest - OverlapDays, today);
}

int ReadEventTypeId(const json& order)
{
    // The id may come as a number or as text: 7 and " 7 " both give 7, while "7a", a fraction or
    // null raises.
    const json& value = JsonMember(order, "eventTypeId");
    if (value.is_number_integer() || value.is_string()) {
        bool ok = false;
        const int id = value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed().toInt(&ok)
                                         : static_cast<int>(JsonInt32(JsonId(value), "eventTypeId"));
        // `ok` is set only for text, so a number has to pass by its type.
        if (value.is_number_integer() || ok)
            return id;
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value")
                            .arg(QString::fromStdString(value.dump())));
}

// The clearedOrders of one page; raises when the answer is not one.
const json& ClearedOrdersOf(const json& page)
{
    const json* orders = JsonFind(page, "clearedOrders");
    if (!orders || !orders->is_array())
        throw EConvertError(QStringLiteral("The answer of listClearedOrders has no clearedOrders."));
    // The reference points into `page`, which must outlive its use; callers keep the parsed page
    // in a named variable.
    return *orders;
}

QStringList ListItems(const QString& text)
{
    // Blank items are dropped: "1, 2,," gives "1" and "2". Text of nothing but commas gives an
    // empty list, which the sums take as no filter.
    QStringList items;
    for (const QString& item : text.split(QLatin1Char(','))) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    return items;
}

// Every page of the window, as the exchange sent them; none when the first
// answer is empty.
QList<QByteArray> ReadPages(TBetfairAPI& client, const QString& from, const QString& to)
{
    QList<QByteArray> pages;
    // Counts the records received so far, which is where the next page starts: after pages of 1000
    // and 500 rows the third request asks from 1500. The first request leaves the field out.
    int fromRecord = 0;
    for (;;) {
        QString params = QStringLiteral("{\"betStatus\":\"SETTLED\", \"settledDateRange\":{\"from\":\"%1\", "
                                        "\"to\":\"%2\"}, \"groupBy\":\"MARKET\", \"includeItemDescription\":true")
                             .arg(from, to);
        if (fromRecord > 0)
            params += QStringLiteral(", \"fromRecord\":%1").arg(fromRecord);
        params += QLatin1Char('}');
        QString answer;
        bool answered = false;
        try {
            answered = client.listClearedOrders(1, params, answer);
        } catch (...) {
            // The next refresh then starts with a new client. `client` stays valid here because
            // RefreshAccountPL still holds its own reference.
            DropFeedClient();
            throw;
        }
        if (!answered) {
            // An empty first answer means there is nothing to merge. After a page that announced
            // more, it would leave the window incomplete, so it raises.
            if (pages.isEmpty())
                return pages;
            throw Exception(QStringLiteral("The exchange sent an empty page of settled markets."));
        }
        pages.append(answer.toUtf8());
        const json page = JsonParse(pages.last());
        const qsizetype count = static_cast<qsizetype>(ClearedOrdersOf(page).size());
        if (!JsonFlagAt(page, "moreAvailable"))
            return pages;
        // A page that adds nothing would be asked for again and again.
        if (count == 0)
            throw Exception(QStringLiteral("The exchange announced more settled markets but sent none."));
        fromRecord += static_cast<int>(count);
    }
}

void RefreshAccountPL()
{
    const std::shared_ptr<TExchangeAPI> api = FeedClient();
    // The session's client may be of another kind, and listClearedOrders is called on a
    // TBetfairAPI.
    auto* client = dynamic_cast<TBetfairAPI*>(api.get());
    if (!client)
        throw Exception(QStringLiteral("The exchange client cannot list settled markets."));
    const TDateTime now = Clock().Now();
    const QString from = FormatISODateTimeUTC(WindowStart(now));
    const QString to = FormatISODateTimeUTC(now + OneMinute);
    const QList<QByteArray> pages = ReadPages(*client, from, to);
    // Nothing is raised here, but the refresh time stays as it was, so the sums do not become
    // fresh through an empty answer.
    if (pages.isEmpty())
        return;
    // The rows go in before the time moves; the other way round, a sum could take the old rows for
    // fresh ones.
    ApplyClearedOrders(pages);
    std::lock_guard guard(Feed().TimeLock);
    Feed().RefreshTime = Clock().Now();
}

} // namespace

TMPLList& AccountPLList()
{
    return Feed().List;
}

TDateTime AccountPLRefreshTime()
{
    std::lock_guard guard(Feed().TimeLock);
    return Feed().RefreshTime;
}

void AsyncRefreshAccountPL(TEndProc AEndProc)
{
    TAccountPLFeed& feed = Feed();
    // The flag has no lock, so this function must be called on the user-interface thread.
    if (feed.Running)
        return;
    feed.Running = true;
    try {
        ExecInWorkerThreadQueued(
            TWorkContext::Unbound(), [](TObject*) { RefreshAccountPL(); },
            [endProc = std::move(AEndProc)](TObject*, const Exception* ex) {
                // Cleared before the end procedure runs, so that procedure may itself start the
                // next refresh.
                Feed().Running = false;
                if (endProc)
                    endProc(ex);
            });
    } catch (...) {
        // The end callback will not come when queueing failed; a flag left set would block every
        // later refresh.
        feed.Running = false;
        throw;
    }
}

void ApplyClearedOrders(const QList<QByteArray>& pages)
{
    // All rows are read into a local list first, without the lock, so an unreadable one raises
    // before the shared list is touched.
    std::vector<TMPL> settled;
    for (const QByteArray& text : pages) {
        const json page = JsonParse(text);
        for (const json& order : ClearedOrdersOf(page)) {
            TMPL row;
            row.MarketId = JsonTextAt(order, "marketId");
            row.MarketType = JsonTextAt(JsonMember(order, "itemDescription"), "marketType");
            row.EventTypeId = ReadEventTypeId(order);
            row.SettledDate = ParseISODateTimeLocal(JsonTextAt(order, "settledDate"));
            // A profit of 10.00 with a commission of 0.50 is kept as 9.50.
            row.PL = JsonNumberAt(order, "profit") - JsonNumberAt(order, "commission");
            settled.push_back(row);
        }
    }
    // Held until the sort is done, so no reader that locks the list sees it half merged or out of
    // order.
    auto rows = AccountPLList().LockList();
    for (const TMPL& row : settled) {
        // Rows added earlier in this loop are found too, so a market that appears on two pages
        // ends up as one row, with the later values.
        const auto found = std::find_if(rows->begin(), rows->end(),
                                        [&](const auto& kept) { return kept->MarketId == row.MarketId; });
        if (found != rows->end())
            **found = row;
        else
            rows->push_back(std::make_unique<TMPL>(row));
    }
    // Needed even when no row was added, since a replaced row may carry another settled date.
    std::stable_sort(rows->begin(), rows->end(),
                     [](const auto& a, const auto& b) { return a->SettledDate < b->SettledDate; });
}

bool GetAccountPLSince(const QString& EventTypeIds, const QString& MarketTypes, double& PL, TDateTime StartTime)
{
    // A refresh time of 0 lies far back and so fails here as well. `PL` is left alone in that
    // case.
    if (!(Clock().Now() - AccountPLRefreshTime() < FreshForDays))
        return false;
    const QStringList eventTypes = ListItems(EventTypeIds);
    const QStringList marketTypes = ListItems(MarketTypes);
    PL = 0;
    auto rows = AccountPLList().LockList();
    // Goes from the newest row back and stops at the first one before the start. With rows at
    // 11:00, 12:00 and 13:00 and a start of 12:00, the last two are looked at.
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        const TMPL& row = **it;
        if (row.SettledDate < StartTime)
            break;
        // Both filters compare text exactly: "07" does not match sport 7, and the case of a market
        // type counts.
        if ((marketTypes.isEmpty() || marketTypes.contains(row.MarketType)) &&
            (eventTypes.isEmpty() || eventTypes.contains(QString::number(row.EventTypeId))))
            PL += row.PL;
    }
    return true;
}

bool GetMarketSettledPL(int ExchangeId, int MarketId, double& PL)
{
    // Exchange 1 and market 123 give "1.123", the form in which the rows keep their id. Unlike the
    // sum, this lookup does not ask how old the rows are.
    const QString marketId = QStringLiteral("%1.%2").arg(ExchangeId).arg(MarketId);
    auto rows = AccountPLList().LockList();
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
        if ((*it)->MarketId == marketId) {
            PL = (*it)->PL;
            return true;
        }
    }
    PL = 0;
    return false;
}

void FreeAccountPLData()
{
    {
        // With the list empty, the next refresh starts again from yesterday's midnight.
        auto rows = AccountPLList().LockList();
        rows->clear();
    }
    // The freed rows are no data: a sum over them must not pass for fresh
    // until the next refresh.
    {
        std::lock_guard guard(Feed().TimeLock);
        Feed().RefreshTime = 0;
    }
    DropFeedClient();
}
