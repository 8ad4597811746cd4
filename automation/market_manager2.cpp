/*
 * Keeps the listed markets supplied with prices and orders from stream connections: one view
 * connection for markets open in a frame, and background connections for those on the watch list.
 * Connections are created, subscribed and freed on the user-interface thread, where a validation
 * takes one step at a time and the success of a subscription queues the next. Stream events arrive
 * on the connections' threads, look up the market by id and push their data into it. A service
 * thread loads market details over REST, and a notifier raises order changes for markets with bets
 * in migration. These threads share one state block, which they hold by shared pointer so that it
 * can outlive the manager.
 */
#include <automation/market_manager2.h>
#include <exchange/api_adapters.h>
#include <exchange/api_json.h>

#include <automation/auto_market.h>
#include <automation/call_stat_man.h>
#include <automation/main_window_services.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <exchange/simulation_mgr.h>
#include <exchange/stream_api.h>
#include <exchange/trans_listeners.h>
#include <market/market_helpers.h>
#include <market/market_watch_list.h>
#include <market/read_only_market.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/text_utils.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <unordered_map>

namespace {

// Shared by all managers, so a log reference tells connections apart across the whole process.
std::atomic<quint32> gNextObjRef{1};

// The longest the service thread sleeps before it looks at its end flag again, even without a
// wake.
constexpr int kSvcWaitMs = 100;
constexpr int kSvcPauseMs = 10;
// One turn of the notifier; a turn checks one market at most.
constexpr int kNotifierPauseMs = 10;
// In seconds; multiplied by OneSecond before it is compared with clock times, like the next one.
constexpr double kNotifierListSecs = 0.2;
constexpr double kNotifierRepeatSecs = 0.5;

QString Quoted(const QString& id)
{
    return QLatin1Char('"') + id + QLatin1Char('"');
}

// Whether a subscription's id list names the market: its id as
// Quoted(MarketIdText(...)) writes it, built on the stack, since every stream
// change of a watched market asks this of the view connection.
bool NamesMarket(const QString& ids, int exchangeId, int marketId)
{
    // Room for two ints of 11 characters, the dot and the quotes.
    char text[32];
    // The exchange id may fill the buffer up to two characters before the end, which leaves one
    // for the dot and one for the closing quote. The market id may go one further, as only the
    // quote is still to come. The longest result is 1 + 11 + 1 + 11 + 1 = 25 characters.
    char* const end = text + sizeof text;
    text[0] = '"';
    const auto exchange = std::to_chars(text + 1, end - 2, exchangeId);
    if (exchange.ec != std::errc())
        return false;
    *exchange.ptr = '.';
    const auto market = std::to_chars(exchange.ptr + 1, end - 1, marketId);
    if (market.ec != std::errc())
        return false;
    *market.ptr = '"';
    // The quotes belong to the searched text, so market 1.12 is not found inside "1.123".
    return ids.contains(QLatin1String(text, static_cast<qsizetype>(market.ptr + 1 - text)));
}

// The subscription text a connection keeps: the ids sorted, each in quotes.
QString NormalisedIds(QStringList ids)
{
    // Sorting gives the same set of ids the same text whatever their order, so that two
    // subscriptions can be compared as strings. The order is that of text, not of numbers: 1.20
    // comes before 1.3.
    ids.sort();
    QStringList quoted;
    quoted.reserve(ids.size());
    for (const QString& id : std::as_const(ids))
        quoted.append(Quoted(id));
    return quoted.join(QLatin1Char(','));
}

// Reads "exchange.market"; an exchange id that cannot be read counts as 1.
bool ParseMarketId(const QString& text, int& exchangeId, int& marketId)
{
    // Without a dot the index is -1 and the market id is read from position 0: "123" gives market
    // 123 on exchange 1. On failure exchangeId is left untouched and the caller must not use
    // either value.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    bool ok = false;
    marketId = text.mid(dot + 1).toInt(&ok);
    if (!ok)
        return false;
    // With a dot in first place, or none, there is nothing to read, and the fallback below sets 1.
    // Text before the dot that is no number ends the same way, so "x.5" gives exchange 1, market
    // 5.
    exchangeId = dot > 0 ? text.left(dot).toInt(&ok) : 0;
    if (dot <= 0 || !ok)
        exchangeId = 1;
    return true;
}

// The id list of the connection's current or outstanding market
// subscription. A subscription stored from an earlier connection, kept for
// its clocks, is neither: a reconnected client has to send it again.
bool LiveSubscription(const TStreamAPI& api, QString& ids)
{
    if (!api.SubscribingToMC() && !api.SubscribedToMC())
        return false;
    // Wanted by the call but not used here; only the ids matter.
    bool allOffers = false;
    return api.GetMarketSubscriptionInfo(ids, allOffers);
}

} // namespace

// Stops at the first bet in migration, looking at the back and lay bets of the trading pairs and
// then at the pending bets.
bool HasBetsInMigration(TAutoMarket& market)
{
    // Trading pairs before pending bets: the market's lock order.
    {
        // The block releases the pairs before the pending bets are locked, so this function does
        // not hold both locks at once.
        const auto pairs = market.TradingPairs().ReadLocked();
        for (int i = 0; i < pairs->Count(); ++i) {
            const TTradingPair& pair = (*pairs)[i];
            for (const TExistingBets* bets : {&pair.BackBets(), &pair.LayBets()})
                for (int j = 0; j < bets->Count(); ++j)
                    if ((*bets)[j].InMigration())
                        return true;
        }
    }
    const auto pending = market.PendingBets().ReadLocked();
    for (int i = 0; i < pending->Count(); ++i)
        if ((*pending)[i].InMigration())
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// What the manager shares with its threads and with the connections'
// handlers. Connections are only ever freed on the user-interface thread and
// outside these locks; other threads use them under the locks without
// keeping a reference, so no connection is freed from one of its own
// threads.

struct TMarketManager2::TConnection {
    // Whoever copies this keeps the connection alive, so copies belong on the user-interface
    // thread, where the last one may go.
    std::shared_ptr<TStreamAPI> Api;
    QString ObjRef;
};

// Owned jointly by the manager, the service thread and the notifier. A service thread that is
// still inside a REST call when the manager goes can therefore finish its work on it.
struct TMarketManager2::TState {
    // Lock order: ApisLock before AMLock; InitLock, FirstLock and SvcLock are
    // taken alone.
    mutable std::recursive_mutex ApisLock;
    // The background connections, guarded by ApisLock. Validation sorts them in place, so an index
    // or a position means nothing once the lock has been released.
    std::vector<TConnection> StreamAPIs;
    mutable std::mutex AMLock;
    // The view connection, guarded by AMLock; its Api is null while there is none. It is replaced
    // with both locks held.
    TConnection StreamAPIAM;

    mutable std::mutex InitLock;
    // First in, first out and without duplicates. A market stays at the front while it is being
    // loaded.
    std::vector<std::shared_ptr<TReadOnlyMarket>> MarketsToInit;
    mutable std::mutex FirstLock;
    // Markets added to the list whose first prices have not arrived yet. Those prices take the
    // market off and raise its orders once.
    std::vector<std::shared_ptr<TReadOnlyMarket>> FirstRefreshMarkets;

    // Stays 1.0 until a rate has been fetched; StartStreaming takes a value that close to 1 as a
    // sign that it still has to ask.
    std::atomic<double> CurrencyRate{1.0};
    std::atomic<bool> SimulationMode{false};

    mutable std::mutex SvcLock;
    // The running service thread as other threads may reach it. The manager's own FSvcThread is
    // for the user-interface thread alone.
    std::shared_ptr<TSvcThread> Svc;

    // Returns a copy that shares the connection, so the caller can work on it without the lock but
    // must let go of it on the user-interface thread.
    TConnection View() const
    {
        std::lock_guard<std::mutex> locker(AMLock);
        return StreamAPIAM;
    }
    bool IsView(const TStreamAPI* api) const
    {
        std::lock_guard<std::mutex> locker(AMLock);
        return StreamAPIAM.Api.get() == api;
    }
    // Queues the market for the service thread; true when it was not queued.
    bool AddMarketToInit(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        std::lock_guard<std::mutex> locker(InitLock);
        // A market being loaded is still in the queue, so a request that comes in meanwhile is
        // turned down as well.
        if (std::find(MarketsToInit.begin(), MarketsToInit.end(), market) != MarketsToInit.end())
            return false;
        MarketsToInit.push_back(market);
        return true;
    }
    // Does nothing when the market is not queued, which happens when the list drops it during a
    // load and the service thread then removes it again.
    void RemoveMarketToInit(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        std::lock_guard<std::mutex> locker(InitLock);
        std::erase(MarketsToInit, market);
    }
    // Looks and erases under one lock, so when two threads deliver prices of a new market at the
    // same time only one of them gets true.
    bool TakeFirstRefresh(const std::shared_ptr<TReadOnlyMarket>& market)
    {
        std::lock_guard<std::mutex> locker(FirstLock);
        const auto it = std::find(FirstRefreshMarkets.begin(), FirstRefreshMarkets.end(), market);
        if (it == FirstRefreshMarkets.end())
            return false;
        FirstRefreshMarkets.erase(it);
        return true;
    }
    // One connection is enough to raise the event, because DoOrderChange goes by the market and
    // not by the sender. The view connection is preferred, then the first background one; with
    // neither, nothing happens. The locks stay held during the call, which keeps the connection
    // from being freed under it.
    void NotifyMarketOrderChange(int exchangeId, int marketId)
    {
        std::lock_guard<std::recursive_mutex> apis(ApisLock);
        std::lock_guard<std::mutex> view(AMLock);
        if (StreamAPIAM.Api)
            StreamAPIAM.Api->NotifyOrderChange(exchangeId, marketId);
        else if (!StreamAPIs.empty())
            StreamAPIs.front().Api->NotifyOrderChange(exchangeId, marketId);
    }
    // Raises the cached prices of the market again on the connection that
    // subscribes to it, the view connection first.
    void NotifyMarketChange(int exchangeId, int marketId)
    {
        auto subscribes = [&](const TStreamAPI& api) {
            QString ids;
            return LiveSubscription(api, ids) && NamesMarket(ids, exchangeId, marketId);
        };
        std::lock_guard<std::recursive_mutex> apis(ApisLock);
        {
            std::lock_guard<std::mutex> view(AMLock);
            if (StreamAPIAM.Api && subscribes(*StreamAPIAM.Api)) {
                StreamAPIAM.Api->NotifyMarketChange(exchangeId, marketId);
                return;
            }
        }
        // Reached when the view does not subscribe to the market. The first match ends the search,
        // so one request raises the prices on one connection.
        for (const TConnection& connection : StreamAPIs) {
            if (subscribes(*connection.Api)) {
                connection.Api->NotifyMarketChange(exchangeId, marketId);
                return;
            }
        }
    }
    // The non-empty subscription texts of every connection.
    QStringList SubscriptionTexts() const
    {
        // The texts are copied out under the locks, so the notifier can take them apart without
        // holding up the connections.
        QStringList texts;
        auto add = [&](const TStreamAPI& api) {
            QString ids;
            if (LiveSubscription(api, ids) && !ids.isEmpty())
                texts.append(ids);
        };
        std::lock_guard<std::recursive_mutex> apis(ApisLock);
        {
            std::lock_guard<std::mutex> view(AMLock);
            if (StreamAPIAM.Api)
                add(*StreamAPIAM.Api);
        }
        for (const TConnection& connection : StreamAPIs)
            add(*connection.Api);
        return texts;
    }
    void WakeService();
};

// ---------------------------------------------------------------------------
// The service thread: loads markets over REST and fetches the currency rate.

class TMarketManager2::TSvcThread : public TThreadBase {
public:
    explicit TSvcThread(std::shared_ptr<TState> state)
        : TThreadBase(TWorkContext::Unbound())
        , FState(std::move(state))
    {
    }

    // The flag is set under the lock the waiting thread checks it with, so a wake that comes just
    // before it falls asleep is not lost. Several wakes before the next turn count as one.
    void WakeUp()
    {
        {
            std::lock_guard<std::mutex> locker(FLock);
            FEvent = true;
        }
        FChanged.notify_all();
    }
    // Only leaves a mark. Execute looks at it in a turn that was woken, so WakeUp has to follow.
    void RequestCurrencyRate() { FRefreshCurrencyRate.store(true); }
    // Asks it to end and wakes it.
    void Stop()
    {
        // Terminating comes first: the waits test for it when WakeUp rouses them.
        Terminate();
        WakeUp();
    }
    // Waits until the run has ended, unless it is inside a REST call: then
    // false at once. Call after Stop.
    bool WaitUnlessInRestCall()
    {
        // BeginRestCall takes the same lock and refuses after Stop. Once the flag is seen clear
        // here, no new call can start, and the wait covers just the rest of the current turn.
        std::unique_lock<std::mutex> locker(FLock);
        if (FInRestCall)
            return false;
        FChanged.wait(locker, [&] { return FDone; });
        return true;
    }

protected:
    void Execute() override;

private:
    bool Terminated2() const { return Terminated(); }
    // Pauses `ms` unless told to end.
    void Pause(int ms);
    // Marks the start and end of a REST call; false (not started) once told
    // to end.
    bool BeginRestCall();
    void EndRestCall();
    void RefreshCurrencyRate();
    void ProcessMarketsToInit();
    void InitMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    TExchangeAPI& BFAPI();

    // A strong reference: the thread may outlive the manager but not the data it works on.
    const std::shared_ptr<TState> FState;
    // Created on first use by BFAPI and released at the end of Execute, both on this thread.
    std::shared_ptr<TExchangeAPI> FBFAPI;
    std::atomic<bool> FRefreshCurrencyRate{false};
    // Guards FEvent, FInRestCall and FDone. FChanged is notified after they change and when the
    // thread is told to end.
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FEvent = false;
    bool FInRestCall = false;
    bool FDone = false;
};

// Copies the pointer under SvcLock and wakes the thread after releasing it, so SvcLock is not held
// while the thread's own lock is taken. Without a service thread the call does nothing, and the
// queue waits for the next start.
void TMarketManager2::TState::WakeService()
{
    std::shared_ptr<TSvcThread> svc;
    {
        std::lock_guard<std::mutex> locker(SvcLock);
        svc = Svc;
    }
    if (svc)
        svc->WakeUp();
}

// Sleeps until woken, then fetches the currency rate if asked and empties the queue of markets. A
// turn that merely timed out does no work and just looks at the end flag again.
void TMarketManager2::TSvcThread::Execute()
{
    while (!Terminated()) {
        bool woken = false;
        {
            std::unique_lock<std::mutex> locker(FLock);
            FChanged.wait_for(locker, std::chrono::milliseconds(kSvcWaitMs),
                              [&] { return FEvent || Terminated2(); });
            // Cleared before the work starts, so a wake that arrives during the work leads to
            // another turn and a market queued late is not left behind.
            woken = std::exchange(FEvent, false);
        }
        if (!woken || Terminated())
            continue;
        // The mark is cleared before the call, so a request made while the rate is being fetched
        // is honoured in a later turn.
        if (FRefreshCurrencyRate.exchange(false))
            RefreshCurrencyRate();
        if (!Terminated())
            ProcessMarketsToInit();
    }
    // Its own client goes with it, on this thread.
    FBFAPI.reset();
    {
        // Set after the client is gone, so WaitUnlessInRestCall returning true means that no REST
        // work of this thread is left.
        std::lock_guard<std::mutex> locker(FLock);
        FDone = true;
    }
    FChanged.notify_all();
}

// A WakeUp does not cut the pause short, as the condition looks at termination alone. The event
// stays set for Execute.
void TMarketManager2::TSvcThread::Pause(int ms)
{
    std::unique_lock<std::mutex> locker(FLock);
    FChanged.wait_for(locker, std::chrono::milliseconds(ms), [&] { return Terminated2(); });
}

bool TMarketManager2::TSvcThread::BeginRestCall()
{
    // The end flag is tested and the call marked under one lock. A waiter therefore either sees
    // the call running or can rely on none being started.
    std::lock_guard<std::mutex> locker(FLock);
    if (Terminated())
        return false;
    FInRestCall = true;
    return true;
}

void TMarketManager2::TSvcThread::EndRestCall()
{
    {
        std::lock_guard<std::mutex> locker(FLock);
        FInRestCall = false;
    }
    FChanged.notify_all();
}

TExchangeAPI& TMarketManager2::TSvcThread::BFAPI()
{
    if (!FBFAPI)
        FBFAPI = CreateSessionAPI();
    return *FBFAPI;
}

// Asks for the rates from GBP and stores the one for the account's currency; an entry with code
// EUR and rate 1.17 sets CurrencyRate to 1.17 for a EUR account. Whatever goes wrong leaves the
// old rate, and as long as that is about 1 the next StartStreaming asks again.
void TMarketManager2::TSvcThread::RefreshCurrencyRate()
{
    try {
        const QString currency = GetAccountCurrencyCode();
        // The currency is tested first, so an unknown one does not mark a call that nobody would
        // end.
        if (currency.isEmpty() || !BeginRestCall())
            return;
        QString answer;
        bool ok = false;
        // The mark has to be taken back on an exception too; otherwise WaitUnlessInRestCall would
        // go on reporting a call in progress.
        try {
            // The rate call belongs to TBetfairAPI. With another kind of client the cast gives
            // null, which counts as a failed call.
            auto* client = dynamic_cast<TBetfairAPI*>(&BFAPI());
            ok = client && client->listCurrencyRates(1, QStringLiteral("{\"fromCurrency\":\"GBP\"}"), answer);
        } catch (...) {
            EndRestCall();
            throw;
        }
        EndRestCall();
        if (!ok)
            return;
        const auto rates = JsonParse(answer.toUtf8());
        if (!rates.is_array())
            return;
        const std::string code = currency.toStdString();
        for (const auto& entry : rates) {
            if (!entry.is_object() || !entry.contains("currencyCode") || entry["currencyCode"] != code)
                continue;
            // The first entry with the right code decides: if its rate is missing, not a number or
            // negative, the old rate stays and the search ends all the same.
            if (entry.contains("rate") && entry["rate"].is_number()) {
                const double rate = entry["rate"].get<double>();
                if (rate >= 0)
                    FState->CurrencyRate.store(rate);
            }
            return;
        }
    } catch (const std::exception& error) {
        // Handled here so that a failed rate does not end the thread, which still has markets to
        // load.
        qWarning("Currency rate not refreshed: %s", error.what());
    }
}

// Loads the market at the front until the queue is empty. New markets may be queued during a load,
// as InitLock is held just long enough to look at the front; the shared pointer keeps the market
// alive from then on.
void TMarketManager2::TSvcThread::ProcessMarketsToInit()
{
    bool first = true;
    for (;;) {
        std::shared_ptr<TReadOnlyMarket> market;
        {
            std::lock_guard<std::mutex> locker(FState->InitLock);
            if (FState->MarketsToInit.empty())
                return;
            market = FState->MarketsToInit.front();
        }
        // The pause comes between two loads, not before the first: three queued markets make two
        // pauses of 10 ms.
        if (!first)
            Pause(kSvcPauseMs);
        first = false;
        if (Terminated())
            return;
        InitMarket(market);
        // Taken off after a failed load as well, otherwise the same market would be tried without
        // end. InitMarket has then left its error with the market.
        FState->RemoveMarketToInit(market);
        if (Terminated())
            return;
    }
}

// Fetches the details of one market over REST, hands them to it and has the stream's cached prices
// and orders raised again. Failures end up as an error text on the market and do not reach the
// queue loop.
void TMarketManager2::TSvcThread::InitMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    try {
        QString info;
        QString runners;
        QString silks;
        // When told to end, the market is left as it was, without an error, so a later service
        // thread can load it.
        if (!BeginRestCall())
            return;
        bool ok = false;
        try {
            ok = BFAPI().GetMarket(market->ExchangeId(), market->MarketId(), info, runners, silks);
        } catch (...) {
            EndRestCall();
            throw;
        }
        EndRestCall();
        // Sends an unsuccessful answer down the same path as an exception, to the error text on
        // the market.
        if (!ok)
            throw Exception(QStringLiteral("Unknown Error."));
        market->PushMarketData(info, runners, silks);
        // DoMarketChange drops prices for a market that has no selections yet. They have to be
        // raised again now that the details are in, or the market would wait for its next change.
        // Orders follow prices for the same reason.
        FState->NotifyMarketChange(market->ExchangeId(), market->MarketId());
        FState->NotifyMarketOrderChange(market->ExchangeId(), market->MarketId());
    } catch (const Exception& error) {
        // The text also keeps the market from being loaded again: CheckUninitialisedMarkets passes
        // over one that has an error.
        market->SetInitErrorIfUninitialised(error.Message());
    } catch (const std::exception& error) {
        market->SetInitErrorIfUninitialised(QString::fromLocal8Bit(error.what()));
    }
}

// ---------------------------------------------------------------------------
// The notifier of markets whose bets are in migration.

class TMarketManager2::TFakeOCNotifierThread {
public:
    TFakeOCNotifierThread(std::weak_ptr<TMarketManager2> manager, std::shared_ptr<TState> state)
        : FMM(std::move(manager))
        , FState(std::move(state))
    {
        // Started in the body, when all members exist; the new thread uses the lock and the flag
        // at once.
        FThread = std::thread([this] { Execute(); });
    }
    ~TFakeOCNotifierThread()
    {
        {
            // Set under the lock the thread waits with, so the end is not missed between its check
            // and its sleep.
            std::lock_guard<std::mutex> locker(FLock);
            FTerminated = true;
        }
        FChanged.notify_all();
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else if (FThread.joinable())
            FThread.join();
    }
    TFakeOCNotifierThread(const TFakeOCNotifierThread&) = delete;
    TFakeOCNotifierThread& operator=(const TFakeOCNotifierThread&) = delete;

private:
    struct TFakeNotifyMarket {
        int ExchangeId = 0;
        int MarketId = 0;
        // When the market was last checked; 0 for one that has not been checked yet, which puts it
        // first in line.
        TDateTime Time = 0;
    };

    void Execute();
    void UpdateMarketList();
    void Check(TFakeNotifyMarket& entry);

    // Weak, so that the notifier does not keep its own owner alive; Check locks it for the length
    // of one look.
    const std::weak_ptr<TMarketManager2> FMM;
    const std::shared_ptr<TState> FState;
    // Used by the notifier's own thread alone, hence without a lock.
    std::vector<TFakeNotifyMarket> FMarkets;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FTerminated = false;
    std::thread FThread;
};

// Each turn of 10 ms refreshes the list when it is due and then checks the market that has waited
// longest. That makes about 50 checks in half a second at best: with 100 markets, each one comes
// round about once a second instead of twice.
void TMarketManager2::TFakeOCNotifierThread::Execute()
{
    TDateTime listTime = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> locker(FLock);
            // True means told to end; a plain timeout gives false and the turn goes on.
            if (FChanged.wait_for(locker, std::chrono::milliseconds(kNotifierPauseMs), [&] { return FTerminated; }))
                return;
        }
        try {
            const TDateTime now = Clock().Now();
            // The absolute difference also catches a clock that was set back, which would
            // otherwise stop the refresh until the old time was reached again.
            if (listTime == 0 || std::fabs(now - listTime) >= kNotifierListSecs * OneSecond) {
                listTime = now;
                UpdateMarketList();
            }
            const auto oldest = std::min_element(FMarkets.begin(), FMarkets.end(),
                                                 [](const auto& a, const auto& b) { return a.Time < b.Time; });
            if (oldest != FMarkets.end())
                Check(*oldest);
        } catch (const std::exception& error) {
            // Logged and left behind, so one failed check does not end the notifier.
            qWarning("Order change notifier: %s", error.what());
        }
    }
}

// Drops markets that no connection subscribes to any more and adds new ones. Markets that stay
// keep their time, so a refresh does not bring them up early.
void TMarketManager2::TFakeOCNotifierThread::UpdateMarketList()
{
    const QStringList texts = FState->SubscriptionTexts();
    std::erase_if(FMarkets, [&](const TFakeNotifyMarket& entry) {
        return std::none_of(texts.begin(), texts.end(), [&](const QString& text) {
            return NamesMarket(text, entry.ExchangeId, entry.MarketId);
        });
    });
    for (const QString& text : texts) {
        for (const QString& id : SplitCommaItems(text)) {
            int exchangeId = 0;
            int marketId = 0;
            // Ids that cannot be read, or with a part that is zero or negative, are passed over.
            if (!ParseMarketId(id, exchangeId, marketId) || exchangeId <= 0 || marketId <= 0)
                continue;
            const bool known = std::any_of(FMarkets.begin(), FMarkets.end(), [&](const TFakeNotifyMarket& entry) {
                return entry.ExchangeId == exchangeId && entry.MarketId == marketId;
            });
            // A market that both the view and a background connection subscribe to is entered
            // once.
            if (!known)
                FMarkets.push_back({exchangeId, marketId, 0});
        }
    }
}

void TMarketManager2::TFakeOCNotifierThread::Check(TFakeNotifyMarket& entry)
{
    const TDateTime now = Clock().Now();
    // An entry with time 0 passes at once. If even the oldest entry is too recent, the turn ends
    // without a check.
    if (now - entry.Time <= kNotifierRepeatSecs * OneSecond)
        return;
    // Noted before the look, so a market without migrating bets, or one that cannot be found, also
    // goes to the back of the line and does not block the others.
    entry.Time = now;
    const auto manager = FMM.lock();
    if (!manager)
        return;
    // Gives null both for a market no longer in the list and for one that is not a TAutoMarket;
    // neither gets an event.
    const auto market = std::dynamic_pointer_cast<TAutoMarket>(manager->FindMarket(entry.ExchangeId, entry.MarketId));
    if (market && HasBetsInMigration(*market))
        FState->NotifyMarketOrderChange(entry.ExchangeId, entry.MarketId);
}

// ---------------------------------------------------------------------------
// The manager

std::shared_ptr<TMarketManager2> TMarketManager2::Create(int reconnectDelayMs, TStreamTimings timings)
{
    // The manager has to be owned by a shared pointer, since its queued calls and handlers reach
    // it through weak_from_this.
    return Own(new TMarketManager2(reconnectDelayMs, timings));
}

std::shared_ptr<TMarketManager2> TMarketManager2::Own(TMarketManager2* manager)
{
    // Handlers on other threads hold it now and then: when one of them lets
    // go last, the manager is freed on the user-interface thread, where its
    // connections and timer belong.
    return std::shared_ptr<TMarketManager2>(manager, [](TMarketManager2* freed) {
        if (!IsMainThread()) {
            try {
                // If queueing throws, the return is skipped and control falls through to the
                // delete below.
                QueueOnMainThread([freed] { delete freed; });
                return;
            } catch (const std::exception&) {
                // No event loop any more: freed here.
            }
        }
        delete freed;
    });
}

TMarketManager2::TMarketManager2(int reconnectDelayMs, TStreamTimings timings)
    : FReconnectDelayMs(reconnectDelayMs)
    , FTimings(timings)
    , FState(std::make_shared<TState>())
{
    FMWLListener = AddMWLListener();
    // The listener holds a bare pointer to the manager, so the destructor has to remove it.
    FMWLListener->SetOnChanged([this](TObject*) { HandleMWLChange(); });
}

TMarketManager2::~TMarketManager2()
{
    // The notifier and the listener go first, as both raise events on connections that
    // StopStreaming then frees. Weak references to the manager can no longer be locked here, so
    // handlers and queued calls that still arrive return without doing anything.
    StopFakeOCNotifier();
    ReleaseTransListener();
    ClearMarkets();
    StopStreaming();
    FReconnectTimer.reset();
    RemoveMWLListener(FMWLListener);
    {
        // The state block can live on with a retired service thread; cleared here, it does not
        // keep these markets alive for as long.
        std::lock_guard<std::mutex> locker(FState->FirstLock);
        FState->FirstRefreshMarkets.clear();
    }
    // A service thread inside a REST call is left to the worker shutdown; it
    // only touches the state block and its markets, which it holds.
    for (const auto& svc : FRetiredSvcThreads)
        svc->WaitUnlessInRestCall();
}

QString TMarketManager2::SessionToken() const
{
    std::lock_guard<std::mutex> locker(FTokenLock);
    return FSessionToken;
}

// DoConnection reads the token when it is about to log in, so a new value counts from the next
// authentication and does not touch connections already logged in.
void TMarketManager2::SetSessionToken(const QString& value)
{
    std::lock_guard<std::mutex> locker(FTokenLock);
    FSessionToken = value;
}

bool TMarketManager2::SimulationMode() const
{
    return FState->SimulationMode.load();
}

double TMarketManager2::CurrencyRate() const
{
    return FState->CurrencyRate.load();
}

// Switches the source of orders between the server and the simulation and then validates the
// connections for the new mode. Setting the current value again changes nothing.
void TMarketManager2::SetSimulationMode(bool value)
{
    if (FState->SimulationMode.load() == value)
        return;
    // Stored before anything is started or freed, because the validations and the order handler
    // decide by it.
    FState->SimulationMode.store(value);
    if (value) {
        // The old view connection may carry an order subscription. Freed here, it is replaced
        // during StartStreaming by one that, in simulation, subscribes to markets alone. Going the
        // other way the connection can stay, as the next validation adds the orders.
        FreeViewConnection();
        CreateTransListener();
    } else {
        ReleaseTransListener();
    }
    if (HasListedMarkets())
        StartStreaming();
    else
        StopStreaming();
    if (value) {
        // Copied, so the events are raised without the market list being locked.
        std::vector<std::shared_ptr<TReadOnlyMarket>> markets;
        {
            TMarketsLock locked(*this);
            markets = *locked;
        }
        for (const auto& market : markets)
            if (market->Initialized())
                NotifyMarketOrderChange(market->ExchangeId(), market->MarketId());
    }
}

// Looks at the connections that exist now, so the times of a freed one are no longer counted. The
// result is 0 when there is no connection.
TDateTime TMarketManager2::Last503Time() const
{
    TDateTime latest = 0;
    auto take = [&](const TStreamAPI& api) {
        latest = std::max({latest, api.Last503MCMTime(), api.Last503OCMTime()});
    };
    std::lock_guard<std::recursive_mutex> apis(FState->ApisLock);
    {
        std::lock_guard<std::mutex> view(FState->AMLock);
        if (FState->StreamAPIAM.Api)
            take(*FState->StreamAPIAM.Api);
    }
    for (const TConnection& connection : FState->StreamAPIs)
        take(*connection.Api);
    return latest;
}

// Marks the market so that its first prices also raise its orders. Adding the same market twice
// leaves one mark; null goes to the base class but is not marked.
void TMarketManager2::AddMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    TCustomMarketManager::AddMarket(market);
    if (!market)
        return;
    std::lock_guard<std::mutex> locker(FState->FirstLock);
    if (std::find(FState->FirstRefreshMarkets.begin(), FState->FirstRefreshMarkets.end(), market)
        == FState->FirstRefreshMarkets.end())
        FState->FirstRefreshMarkets.push_back(market);
}

// The queue and the first-refresh list hold references of their own, so the market is taken off
// both before the base class lets it go.
void TMarketManager2::RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    FState->RemoveMarketToInit(market);
    FState->TakeFirstRefresh(market);
    TCustomMarketManager::RemoveMarket(market);
}

void TMarketManager2::ClearMarkets()
{
    {
        // Empties the queue, though a market the service thread is loading right now is finished
        // with the thread's own reference.
        std::lock_guard<std::mutex> locker(FState->InitLock);
        FState->MarketsToInit.clear();
    }
    TCustomMarketManager::ClearMarkets();
}

void TMarketManager2::Changed()
{
    if (!IsMainThread()) {
        // Connections are managed on the user-interface thread only.
        Queue([](TMarketManager2& manager) { manager.Changed(); });
        return;
    }
    // The single rule for running: streaming is on while a market is listed. Called again with
    // markets present, StartStreaming only adds what is lacking.
    if (HasListedMarkets())
        StartStreaming();
    else
        StopStreaming();
}

void TMarketManager2::HandleMWLChange()
{
    BeginUpdate();
    EndUpdate();
}

bool TMarketManager2::HasListedMarkets() const
{
    return GetMarketCount(false) > 0;
}

// Runs the call later on the user-interface thread. It is dropped if the manager has gone by then,
// and errors are logged instead of reaching the event loop or the connection thread that queued
// it. The caller learns nothing of the outcome.
void TMarketManager2::Queue(std::function<void(TMarketManager2&)> call)
{
    const std::weak_ptr<TMarketManager2> weakSelf = weak_from_this();
    try {
        QueueOnMainThread([weakSelf, call = std::move(call)] {
            const auto self = weakSelf.lock();
            if (!self)
                return;
            try {
                call(*self);
            } catch (const std::exception& error) {
                qWarning("Stream manager: %s", error.what());
            }
        });
    } catch (const std::exception& error) {
        qWarning("Stream manager call not queued: %s", error.what());
    }
}

// An entry can be missing, in which case nothing is written. It is marked done at once, as it
// reports an event and not work in progress.
void TMarketManager2::WriteLog(const QString& text)
{
    const IEventLogEntry entry = NewEventLogEntry(eiNone, text);
    if (entry)
        entry->SetDone();
}

void TMarketManager2::Log(const QString& objRef, const QString& text)
{
    // The text is added after the reference has been filled in, so a "%1" within a server message
    // is not taken for a placeholder.
    WriteLog(QString::fromLatin1(LogPrefix).arg(objRef) + text);
}

// ---- Starting and stopping --------------------------------------------------

void TMarketManager2::StartStreaming()
{
    // May be called at any time on the user-interface thread: each step looks at what exists and
    // adds what is lacking. It needs a manager already owned by a shared pointer, because handlers
    // and notifier get a weak one from it.
    ValidateConnections();
    ValidateSubscription();
    std::shared_ptr<TSvcThread> svc = FSvcThread;
    if (!svc) {
        svc = std::make_shared<TSvcThread>(FState);
        StartThread(svc);
        FSvcThread = svc;
        // Made known to other threads after it has started; a wake sent before then finds no
        // thread, but the one below makes up for it.
        std::lock_guard<std::mutex> locker(FState->SvcLock);
        FState->Svc = svc;
    }
    const QString currency = GetAccountCurrencyCode();
    // Asks while the rate is still at its starting value: 1.0 differs by 0 and triggers a request,
    // 1.17 differs by 0.17 and does not. A GBP account needs no rate.
    if (currency != QLatin1String("GBP") && std::fabs(FState->CurrencyRate.load() - 1.0) < 0.001)
        svc->RequestCurrencyRate();
    // Comes after the request, which takes effect in a woken turn, and also starts on markets that
    // the validation has just queued.
    svc->WakeUp();
    if (!FFakeOCNotifier)
        FFakeOCNotifier = std::make_unique<TFakeOCNotifierThread>(weak_from_this(), FState);
}

void TMarketManager2::StopStreaming()
{
    // Ending the notifier joins its thread, which may be waiting for the connection locks, so this
    // must be called without holding them.
    StopFakeOCNotifier();
    if (FSvcThread) {
        {
            std::lock_guard<std::mutex> locker(FState->SvcLock);
            // Withdrawn before it is stopped, so WakeService no longer picks a thread that is
            // ending.
            FState->Svc.reset();
        }
        FSvcThread->Stop();
        // Not waited for; finished ones are forgotten now.
        std::erase_if(FRetiredSvcThreads, [](const auto& svc) { return svc->Finished(); });
        // Kept so that the destructor can wait for it. A REST call may take long, and the
        // user-interface thread does not wait for it here.
        FRetiredSvcThreads.push_back(std::move(FSvcThread));
    }
    FreeStreamAPIs();
    FreeViewConnection();
}

void TMarketManager2::StopFakeOCNotifier()
{
    FFakeOCNotifier.reset();
}

// Builds a connection with its handlers set but does not connect it; the validations start one at
// a time.
TMarketManager2::TConnection TMarketManager2::CreateStreamAPI()
{
    TConnection connection;
    connection.Api = TStreamAPI::Create(FTimings);
    // Eight hexadecimal digits in capitals: number 26 becomes 0000001A.
    connection.ObjRef = QStringLiteral("%1").arg(gNextObjRef.fetch_add(1), 8, 16, QLatin1Char('0')).toUpper();
    const std::weak_ptr<TMarketManager2> weakSelf = weak_from_this();
    const QString objRef = connection.ObjRef;
    // The handlers hold the manager weakly and never the connection: its last
    // reference must not go on one of its own threads.
    auto with = [weakSelf, objRef](auto handler) {
        return [weakSelf, objRef, handler](TStreamAPI& sender, auto&&... args) {
            // Holding the manager for the length of the handler keeps it from being freed in the
            // middle. Once it is gone, events of the connection are dropped, and exceptions stop
            // here instead of running into the connection's thread.
            const auto self = weakSelf.lock();
            if (!self)
                return;
            try {
                handler(*self, objRef, sender, args...);
            } catch (const std::exception& error) {
                qWarning("Stream manager handler: %s", error.what());
            }
        };
    };
    using TSelf = TMarketManager2;
    TStreamAPI& api = *connection.Api;
    api.OnConnection = with([](TSelf& self, const QString& ref, TStreamAPI& sender, bool ok,
                               const QString& connectionId, const QString& errorCode, const QString& errorMsg) {
        self.DoConnection(ref, sender, ok, connectionId, errorCode, errorMsg);
    });
    api.OnAuthentication = with([](TSelf& self, const QString& ref, TStreamAPI& sender, int id, bool ok,
                                   const QString& errorCode, const QString& errorMsg, bool) {
        self.DoAuth(ref, sender, id, ok, errorCode, errorMsg);
    });
    api.OnMarketSubscription = with([](TSelf& self, const QString& ref, TStreamAPI& sender, int id, bool ok,
                                       const QString& errorCode, const QString& errorMsg, bool) {
        self.DoMarketSubs(ref, sender, id, ok, errorCode, errorMsg);
    });
    api.OnOrderSubscription = with([](TSelf& self, const QString& ref, TStreamAPI& sender, int id, bool ok,
                                      const QString& errorCode, const QString& errorMsg, bool) {
        self.DoOrderSubs(ref, sender, id, ok, errorCode, errorMsg);
    });
    api.OnStatus = [](TStreamAPI&, int, bool, const QString&, const QString&, bool) {};
    api.OnDisconnect = with([](TSelf& self, const QString& ref, TStreamAPI&, const QString& connectionId) {
        self.DoDisconnect(ref, connectionId);
    });
    api.OnMarketChange = with([](TSelf& self, const QString&, TStreamAPI& sender, TMarketData& marketData,
                                 bool fakeEvent) { self.DoMarketChange(sender, marketData, fakeEvent); });
    api.OnOrderChange = with([](TSelf& self, const QString&, TStreamAPI&, int exchangeId, int marketId,
                                TMarketBetData& marketBetData, bool fakeEvent) {
        self.DoOrderChange(exchangeId, marketId, marketBetData, fakeEvent);
    });
    return connection;
}

// Drops one reference, and with the last one the connection goes. Call it on the user-interface
// thread and outside the locks, after the connection has been taken out of the state block.
void TMarketManager2::FreeStreamAPI(TConnection& connection)
{
    if (!connection.Api)
        return;
    try {
        // Logged before the release, while the connection can still give its id.
        if (connection.Api->Connected())
            Log(connection.ObjRef, QStringLiteral("Disconnected from the server. ConnectionId: %1.")
                                       .arg(connection.Api->ConnectionId()));
        connection.Api.reset();
    } catch (const std::exception& error) {
        qWarning("Stream connection not freed cleanly: %s", error.what());
    }
}

void TMarketManager2::FreeStreamAPIs()
{
    std::vector<TConnection> freed;
    {
        std::lock_guard<std::recursive_mutex> locker(FState->ApisLock);
        // The swap leaves an empty list, so other threads stop finding these connections before
        // the first one is freed.
        freed.swap(FState->StreamAPIs);
    }
    // Outside the lock: freeing joins the connection's threads, whose handlers
    // take it.
    for (auto it = freed.rbegin(); it != freed.rend(); ++it)
        FreeStreamAPI(*it);
}

void TMarketManager2::FreeViewConnection()
{
    // Moved out under both locks and freed after they are released, for the same reason as in
    // FreeStreamAPIs: its handlers take these locks and freeing waits for them.
    TConnection view;
    {
        std::lock_guard<std::recursive_mutex> apis(FState->ApisLock);
        std::lock_guard<std::mutex> locker(FState->AMLock);
        view = std::move(FState->StreamAPIAM);
        FState->StreamAPIAM = TConnection();
    }
    FreeStreamAPI(view);
}

// ---- Connections ------------------------------------------------------------

void TMarketManager2::ValidateConnections()
{
    // Counts the connections started in this run. One is the limit and the view connection goes
    // first; the others follow when QueueRevalidation comes back here after a subscription has
    // succeeded.
    int started = 0;
    ValidateActiveMarketConnection(started);
    ValidateBackgroundConnections(started);
}

// Outside simulation the view connection exists as soon as a market is listed, because it also
// carries the orders. In simulation it is needed only while a listed market is open in a frame.
void TMarketManager2::ValidateActiveMarketConnection(int& started)
{
    if (!HasListedMarkets()) {
        FreeViewConnection();
        return;
    }
    const bool simulation = SimulationMode();
    TConnection view = FState->View();
    if (view.Api) {
        if (simulation && !AnyListedMarketShown()) {
            FreeViewConnection();
            view = TConnection();
        }
    } else if (!simulation || AnyListedMarketShown()) {
        // Created before the locks are taken and then published, so they are held for the
        // assignment alone.
        view = CreateStreamAPI();
        std::lock_guard<std::recursive_mutex> apis(FState->ApisLock);
        std::lock_guard<std::mutex> locker(FState->AMLock);
        FState->StreamAPIAM = view;
    }
    // An active connection is left alone, so repeated validations do not connect it twice.
    if (view.Api && !view.Api->Active() && started == 0) {
        Log(view.ObjRef, QStringLiteral("Connecting to the server."));
        ++started;
        view.Api->Connect();
    }
}

// Brings the number of background connections to what the watch list needs and starts one idle
// connection if none has been started in this run.
void TMarketManager2::ValidateBackgroundConnections(int& started)
{
    const QStringList wanted = GetWatchListMarketIds();
    // Division rounded up: with a limit of 10, 21 ids need (21 + 9) / 10 = 3 connections, and no
    // ids need none.
    const auto needed = static_cast<std::size_t>((wanted.size() + MaxMarketsPerConnection - 1) / MaxMarketsPerConnection);
    std::vector<TConnection> freed;
    {
        std::lock_guard<std::recursive_mutex> locker(FState->ApisLock);
        auto& connections = FState->StreamAPIs;
        // Puts the connections with the most free slots at the back, where surplus ones are cut
        // off, so those that carry the most wanted markets stay.
        SortByFreeSlots(connections, wanted);
        while (connections.size() > needed) {
            // Collected here and freed after the lock is released, as freeing waits for handlers
            // that take the lock.
            freed.push_back(std::move(connections.back()));
            connections.pop_back();
        }
        while (connections.size() < needed)
            connections.push_back(CreateStreamAPI());
        const auto idle = std::find_if(connections.begin(), connections.end(),
                                       [](const TConnection& c) { return !c.Api->Active(); });
        if (idle != connections.end() && started == 0) {
            Log(idle->ObjRef, QStringLiteral("Connecting to the server."));
            ++started;
            idle->Api->Connect();
        }
    }
    for (TConnection& connection : freed)
        FreeStreamAPI(connection);
}

namespace {

// The ids of a subscription text, split once: a validation looks at every
// connection's list several times and the lists rarely change. Only the
// user-interface thread asks.
QStringList SplitSubscription(const QString& text)
{
    static QHash<QString, QStringList> cache;
    const auto found = cache.constFind(text);
    if (found != cache.constEnd())
        return found.value();
    // Old subscription texts would otherwise pile up over a long session; after the clearing,
    // texts still in use are split once more.
    if (cache.size() >= 64)
        cache.clear();
    return cache.insert(text, SplitCommaItems(text)).value();
}

// The market ids of a connection's current or outstanding subscription.
QStringList SubscribedIds(const TStreamAPI& api)
{
    QString ids;
    return LiveSubscription(api, ids) ? SplitSubscription(ids) : QStringList();
}

QString SubscriptionText(const TStreamAPI& api)
{
    QString ids;
    return LiveSubscription(api, ids) ? ids : QString();
}

// Sorts by ascending key and keeps the order of equal ones: keys 5, 0, 5 put the second connection
// first and the other two behind it as they were. Each key is worked out once beforehand, because
// a connection's state can change on its own thread during the sort.
template <typename Key>
void SortConnections(std::vector<TMarketManager2::TConnection>& connections, Key key)
{
    std::vector<std::pair<int, std::size_t>> keys;
    keys.reserve(connections.size());
    for (std::size_t i = 0; i < connections.size(); ++i)
        keys.emplace_back(key(connections[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TMarketManager2::TConnection> sorted;
    sorted.reserve(connections.size());
    for (const auto& entry : keys)
        sorted.push_back(std::move(connections[entry.second]));
    connections.swap(sorted);
}

} // namespace

// Puts the connection with the most room at the back. Ids no longer wanted count as room, since
// the next subscription leaves them out: with a limit of 10 and 8 ids, 3 of them unwanted, 10 - 5
// = 5 slots are free.
void TMarketManager2::SortByFreeSlots(std::vector<TConnection>& connections, const QStringList& wanted) const
{
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    SortConnections(connections, [&](const TConnection& connection) {
        // A connection that cannot take a subscription counts as full, so it is neither picked for
        // new ids nor cut off before one with room.
        if (!connection.Api->ReadyToSubscribe())
            return 0;
        int count = 0;
        for (const QString& id : SubscribedIds(*connection.Api))
            count += wantedSet.contains(id) ? 1 : 0;
        return std::max(0, MaxMarketsPerConnection - count);
    });
}

// Puts the connection with the most ids that are no longer wanted at the back, where the clean-up
// takes its target from.
void TMarketManager2::SortByDummyMarkets(std::vector<TConnection>& connections, const QStringList& wanted) const
{
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    SortConnections(connections, [&](const TConnection& connection) {
        int count = 0;
        for (const QString& id : SubscribedIds(*connection.Api))
            count += wantedSet.contains(id) ? 0 : 1;
        return count;
    });
}

// ---- Subscriptions ----------------------------------------------------------

void TMarketManager2::ValidateSubscription()
{
    // The check for uninitialised markets comes last, because it goes by the subscriptions,
    // including those requested just before.
    ValidateActiveMarketSubscription();
    ValidateBackgroundMarketSubscriptions();
    CheckUninitialisedMarkets();
}

// Sends one request per run at most: first for orders, then for markets. The success of the first
// queues the validation that sends the second.
void TMarketManager2::ValidateActiveMarketSubscription()
{
    const TConnection view = FState->View();
    if (!view.Api || !view.Api->ReadyToSubscribe())
        return;
    if (!SimulationMode() && !view.Api->SubscribedToOC() && !view.Api->SubscribingToOC()) {
        Log(view.ObjRef,
            QStringLiteral("Subscribing to order changes. ConnectionId: %1.").arg(view.Api->ConnectionId()));
        view.Api->OrderSubscription();
        return;
    }
    // Waits for the answer to the last request; its success brings the next validation.
    if (view.Api->SubscribingToMC())
        return;
    const QStringList wanted = GetViewMarketIds();
    const QStringList current = SubscribedIds(*view.Api);
    const QSet<QString> currentSet(current.begin(), current.end());
    QStringList added;
    for (const QString& id : wanted)
        if (!currentSet.contains(id))
            added.append(id);
    // Only a newly shown market causes a request. Markets no longer shown stay subscribed until
    // then, so closing a frame costs nothing.
    if (added.isEmpty())
        return;
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    QStringList ids;
    // The request carries the whole list, so what is still wanted goes in again. With A and B
    // subscribed and B and C shown, B is kept, C is added and A drops out.
    for (const QString& id : current)
        if (wantedSet.contains(id))
            ids.append(id);
    for (const QString& id : std::as_const(added)) {
        // Markets already subscribed come first; new ones beyond the limit are left out of this
        // request.
        if (ids.size() >= MaxMarketsPerConnection)
            break;
        ids.append(id);
    }
    LogSubscription(view, ids);
    view.Api->MarketSubscription(NormalisedIds(ids), true, ViewLevels);
}

// Changes one connection per run: new ids are placed first, and only when there are none is a
// connection cleared of unwanted or doubled ids.
void TMarketManager2::ValidateBackgroundMarketSubscriptions()
{
    // Held to the end, because the sorts below rearrange the shared list in place while other
    // threads may want to walk it.
    std::lock_guard<std::recursive_mutex> locker(FState->ApisLock);
    auto& connections = FState->StreamAPIs;
    // True for an empty list as well, so the back() calls further down have an element to return.
    if (std::none_of(connections.begin(), connections.end(),
                     [](const TConnection& c) { return c.Api->ReadyToSubscribe(); }))
        return;
    const QStringList wanted = GetWatchListMarketIds();
    const QSet<QString> wantedSet(wanted.begin(), wanted.end());
    // How many background connections subscribe to each id.
    std::unordered_map<QString, int> subscribers;
    for (const TConnection& connection : connections)
        for (const QString& id : SubscribedIds(*connection.Api))
            ++subscribers[id];
    QStringList added;
    for (const QString& id : wanted)
        if (!subscribers.contains(id))
            added.append(id);
    // The ids of a connection that stay with it: wanted and on no other.
    auto kept = [&](const QStringList& ids) {
        // An id found on two connections is left out of the one being renewed. The next run then
        // counts it once, and it stays where it is.
        QStringList result;
        for (const QString& id : ids)
            if (wantedSet.contains(id) && subscribers[id] <= 1)
                result.append(id);
        return result;
    };
    if (!added.isEmpty()) {
        SortByFreeSlots(connections, wanted);
        const TConnection& target = connections.back();
        // A connection that is not ready ranks as full, so finding one at the back means that no
        // ready one has a free slot.
        if (!target.Api->ReadyToSubscribe())
            return;
        QStringList ids = kept(SubscribedIds(*target.Api));
        int appended = 0;
        for (const QString& id : std::as_const(added)) {
            // Ids that do not fit stay out of this request and are still found missing in the next
            // run, which can place them elsewhere.
            if (ids.size() >= MaxMarketsPerConnection)
                break;
            ids.append(id);
            ++appended;
        }
        if (appended == 0)
            return;
        LogSubscription(target, ids);
        target.Api->MarketSubscription(NormalisedIds(ids), false, ViewLevels);
        // One request per run; the clean-up below has to wait until no id is missing.
        return;
    }
    SortByDummyMarkets(connections, wanted);
    const TConnection& target = connections.back();
    const QStringList ids = kept(SubscribedIds(*target.Api));
    // An empty market filter would ask for every market: a connection left
    // with nothing wanted waits to be freed instead. Nor does a connection
    // that is not logged in get a request it would be closed for.
    if (ids.isEmpty() || !target.Api->ReadyToSubscribe())
        return;
    // Ends the chain of validations: each successful subscription queues another run, and without
    // this test the unchanged list would be sent again and again.
    if (NormalisedIds(ids) == SubscriptionText(*target.Api))
        return;
    LogSubscription(target, ids);
    target.Api->MarketSubscription(NormalisedIds(ids), false, ViewLevels);
}

// Writes one log entry with a line per id, in the sorted order that is also sent. A market in the
// list gets its full name added; otherwise the id stands alone.
void TMarketManager2::LogSubscription(const TConnection& connection, const QStringList& ids)
{
    QStringList lines;
    lines.append(QStringLiteral("Subscribing to market changes. ConnectionId: %1.").arg(connection.Api->ConnectionId()));
    const QString indent(SubscriptionIndent, QLatin1Char(' '));
    QStringList sorted = ids;
    sorted.sort();
    for (const QString& id : std::as_const(sorted)) {
        QString line = indent + id;
        int exchangeId = 0;
        int marketId = 0;
        if (ParseMarketId(id, exchangeId, marketId)) {
            if (const auto market = FindMarket(exchangeId, marketId))
                line += QStringLiteral(" - \"") + GetMarketFullName(market.get()) + QLatin1Char('"');
        }
        lines.append(line);
    }
    Log(connection.ObjRef, lines.join(QLatin1String("\r\n")));
}

// Queues for REST loading the listed markets that are subscribed to but have neither data nor an
// error yet, and wakes the service thread if there are any.
void TMarketManager2::CheckUninitialisedMarkets()
{
    std::vector<std::shared_ptr<TStreamAPI>> apis;
    {
        std::lock_guard<std::recursive_mutex> locker(FState->ApisLock);
        // Taking AMLock inside View while ApisLock is held follows the lock order. The copied
        // pointers are used after both are released and let go on this thread.
        if (const TConnection view = FState->View(); view.Api)
            apis.push_back(view.Api);
        for (const TConnection& connection : FState->StreamAPIs)
            apis.push_back(connection.Api);
    }
    // The listed markets still waiting for data, by id: one pass over the
    // list rather than a search per subscribed id.
    QHash<QString, std::shared_ptr<TReadOnlyMarket>> waiting;
    {
        TMarketsLock locked(*this);
        for (const auto& market : *locked)
            if (!market->Initialized())
                waiting.insert(MarketIdText(market->ExchangeId(), market->MarketId()), market);
    }
    if (waiting.isEmpty())
        return;
    bool found = false;
    for (const auto& api : apis) {
        for (const QString& id : SubscribedIds(*api)) {
            const auto market = waiting.value(id);
            // Asked again, as the service thread or a price event may have initialised the market
            // since the list was read. An id that is not waiting gives null.
            if (market && !market->Initialized() && market->InitError().isEmpty()) {
                FState->AddMarketToInit(market);
                // Set for a market that was already queued too; the thread then gets one more
                // wake.
                found = true;
            }
        }
    }
    if (found)
        FState->WakeService();
}

// Gives the ids of markets that are both listed and on the watch list, in the order of the market
// list. Watched markets that are not listed are left out.
QStringList TMarketManager2::GetWatchListMarketIds() const
{
    // The watch list once as a set: a look-up per listed market would make
    // a long list quadratic.
    QSet<const TReadOnlyMarket*> watched;
    const int count = GetMWLMarketCount();
    watched.reserve(count);
    for (int i = 0; i < count; ++i)
        watched.insert(GetMWLMarket(i).get());
    QStringList ids;
    // The lock takes a manager that is not const; the list is only read here.
    auto* self = const_cast<TMarketManager2*>(this);
    TMarketsLock locked(*self);
    for (const auto& market : *locked)
        if (watched.contains(market.get()))
            ids.append(MarketIdText(market->ExchangeId(), market->MarketId()));
    return ids;
}

// Gives the ids of listed markets open in a view frame, each once even when several frames show
// the same market. Without main window services the result is empty.
QStringList TMarketManager2::GetViewMarketIds() const
{
    QStringList ids;
    IMainWindowServices* services = MainWindowServices();
    if (!services)
        return ids;
    services->EnumMarketViewFrames([&](const std::shared_ptr<TReadOnlyMarket>& market) {
        if (!market || !InRefreshList(market))
            return;
        const QString id = MarketIdText(market->ExchangeId(), market->MarketId());
        if (!ids.contains(id))
            ids.append(id);
    });
    return ids;
}

bool TMarketManager2::AnyListedMarketShown() const
{
    return !GetViewMarketIds().isEmpty();
}

// Used after a refusal, so markets still waiting show why no data comes.
void TMarketManager2::SetInitErrorOfUninitialised(const QString& text)
{
    TMarketsLock locked(*this);
    for (const auto& market : *locked)
        market->SetInitErrorIfUninitialised(text, true);
}

// ---- The reconnect timer ----------------------------------------------------

void TMarketManager2::StartReconnectTimer(int ms)
{
    // Replaces a timer that is already running, so several lost connections in a row start the
    // delay afresh and lead to one reconnection. As a QTimer it has to be made on the
    // user-interface thread, which is why the handlers queue this.
    FReconnectTimer.reset();
    FReconnectTimer = std::make_unique<QTimer>();
    FReconnectTimer->setInterval(ms);
    // The timer is also the context object, so the connection ends with it. The manager owns the
    // timer and resets it in its destructor, which keeps the bare pointer valid.
    QObject::connect(FReconnectTimer.get(), &QTimer::timeout, FReconnectTimer.get(), [this] {
        try {
            ReconnectTimerTimer();
        } catch (const std::exception& error) {
            qWarning("Stream reconnection: %s", error.what());
        }
    });
    FReconnectTimer->start();
}

bool TMarketManager2::ReconnectTimerActive() const
{
    return FReconnectTimer && FReconnectTimer->isActive();
}

// Stopping makes the repeating timer fire once. It is not freed here, as this runs inside its own
// signal.
void TMarketManager2::ReconnectTimerTimer()
{
    if (FReconnectTimer)
        FReconnectTimer->stop();
    // The last market may have been removed during the delay; then nothing is started.
    if (HasListedMarkets())
        StartStreaming();
}

// ---- Simulation -------------------------------------------------------------

void TMarketManager2::CreateTransListener()
{
    if (FTransListener)
        return;
    // The listener needs the state block alone and holds it weakly, so a transaction reported late
    // does not bring anything back to life.
    const std::weak_ptr<TState> weakState = FState;
    FTransListener = std::make_unique<TTransListener>([weakState](TObject*, int exchangeId, int marketId) {
        if (const auto state = weakState.lock())
            state->NotifyMarketOrderChange(exchangeId, marketId);
    });
    AddTransListener(FTransListener.get());
}

void TMarketManager2::ReleaseTransListener()
{
    if (!FTransListener)
        return;
    // Registered as a bare pointer, so it has to be taken out before it is freed.
    RemoveTransListener(FTransListener.get());
    FTransListener.reset();
}

// ---- Handlers ---------------------------------------------------------------

void TMarketManager2::DoConnection(const QString& objRef, TStreamAPI& sender, bool ok,
                                   const QString& connectionId, const QString& errorCode, const QString& errorMsg)
{
    // A failed connection is tried again after the delay; one that succeeds goes on to log in.
    // Both happen on the user-interface thread, where the list of markets is looked at again.
    if (!ok) {
        Log(objRef, QStringLiteral("Connection failed. ErrorCode: %1. Error: %2.").arg(errorCode, LineBreaksToBlanks(errorMsg)));
        Queue([](TMarketManager2& self) {
            if (self.HasListedMarkets())
                self.StartReconnectTimer(self.FReconnectDelayMs);
        });
        return;
    }
    Log(objRef, QStringLiteral("Connection succeeded. ConnectionId: %1.").arg(connectionId));
    // The connection may be freed before the queued call runs, and a strong reference here could
    // be the last one and go on the wrong thread.
    const std::weak_ptr<TStreamAPI> weakApi = sender.weak_from_this();
    Queue([weakApi, objRef, connectionId](TMarketManager2& self) {
        // The list emptied while the connection was being made, so it is closed instead of logged
        // in.
        if (!self.HasListedMarkets()) {
            self.StopStreaming();
            return;
        }
        const auto api = weakApi.lock();
        if (!api)
            return;
        self.Log(objRef, QStringLiteral("Authenticating... ConnectionId: %1.").arg(connectionId));
        api->Authenticate(self.SessionToken());
    });
}

// Handles a refused login or subscription by stopping all streaming, without a retry. Markets
// still uninitialised get the reason as "code. message".
void TMarketManager2::Refused(TStreamAPI& sender, const QString& errorCode, const QString& errorMsg)
{
    // Set right away and not in the queued call, since a disconnect may follow at once and
    // DoDisconnect would start the reconnect timer.
    sender.SetIgnoreNextDisconnect(true);
    const QString text = errorCode + QStringLiteral(". ") + LineBreaksToBlanks(errorMsg);
    Queue([text](TMarketManager2& self) {
        self.StopStreaming();
        self.SetInitErrorOfUninitialised(text);
    });
}

void TMarketManager2::DoAuth(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                             const QString& errorMsg)
{
    if (ok) {
        Log(objRef, QStringLiteral("Authentication succeeded. Op_id: %1.").arg(id));
        // Subscribes only; the next connection is started after the subscription has succeeded.
        Queue([](TMarketManager2& self) { self.ValidateSubscription(); });
        return;
    }
    Log(objRef, QStringLiteral("Authentication failed. Op_id: %1. ErrorCode: %2. Error: %3.")
                               .arg(QString::number(id), errorCode, LineBreaksToBlanks(errorMsg)));
    Refused(sender, errorCode, errorMsg);
}

void TMarketManager2::QueueRevalidation()
{
    // A subscription came through: the next connection or subscription
    // follows, one per validation.
    Queue([](TMarketManager2& self) {
        self.ValidateConnections();
        self.ValidateSubscription();
    });
}

void TMarketManager2::DoMarketSubs(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                                   const QString& errorMsg)
{
    if (ok) {
        Log(objRef, QStringLiteral("Subscription to market changes succeeded. Op_id: %1.").arg(id));
        QueueRevalidation();
        return;
    }
    Log(objRef, QStringLiteral("Subscription to market changes failed. Op_id: %1.").arg(id));
    Refused(sender, errorCode, errorMsg);
}

void TMarketManager2::DoOrderSubs(const QString& objRef, TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                                  const QString& errorMsg)
{
    if (ok) {
        Log(objRef, QStringLiteral("Subscription to order changes succeeded. Op_id: %1.").arg(id));
        QueueRevalidation();
        return;
    }
    Log(objRef, QStringLiteral("Subscription to order changes failed. Op_id: %1. ErrorCode: %2. Error: %3.")
                               .arg(QString::number(id), errorCode, LineBreaksToBlanks(errorMsg)));
    Refused(sender, errorCode, errorMsg);
}

void TMarketManager2::DoDisconnect(const QString& objRef, const QString& connectionId)
{
    Log(objRef, QStringLiteral("Disconnected (forcedly) from the server. ConnectionId: %1.").arg(connectionId));
    // Queued, not waited for: the user-interface thread may be freeing this
    // very connection, and would wait for this thread.
    Queue([](TMarketManager2& self) {
        // Checked when the call runs, as the last market may have gone by then.
        if (self.HasListedMarkets())
            self.StartReconnectTimer(self.FReconnectDelayMs);
    });
}

// Runs on the sender's thread. Finds the market, drops prices that the view connection delivers
// too, pushes the rest and sees to what the first prices bring with them.
void TMarketManager2::DoMarketChange(TStreamAPI& sender, TMarketData& marketData, bool fakeEvent)
{
    // Every message counts, also those that waited and come in one event.
    if (!fakeEvent) {
        if (const auto stats = CallStatMan())
            stats->AddCall(marketData.ItemsSinceFired);
    }
    // Changes can still arrive for a market just removed from the list; they are dropped.
    const std::shared_ptr<TReadOnlyMarket> market = FindMarket(marketData.ExchangeId, marketData.MarketId);
    if (!market)
        return;
    {
        // Keeps the view connection from being replaced or freed while it is asked for its
        // subscription; no reference is taken.
        std::lock_guard<std::mutex> locker(FState->AMLock);
        const auto& view = FState->StreamAPIAM.Api;
        if (view && view.get() != &sender) {
            QString ids;
            if (LiveSubscription(*view, ids)
                && NamesMarket(ids, marketData.ExchangeId, marketData.MarketId))
                return; // the view connection delivers this market in full
        }
    }
    const bool initialized = market->Initialized();
    // Prices cannot be matched without selections. InitMarket has the cached prices raised again
    // once the details are loaded, so nothing is lost by returning.
    if (!initialized && market->Selections().Count() == 0)
        return; // waits for the service thread
    market->PushMarketPricesData(marketData, true, FState->CurrencyRate.load());
    // Set after the push, so whoever sees the market initialised finds prices in it.
    if (!initialized)
        market->SetInitialized(true);
    // The first prices after the market was added also raise its orders, once, because the mark is
    // taken away.
    if (FState->TakeFirstRefresh(market))
        FState->NotifyMarketOrderChange(market->ExchangeId(), market->MarketId());
    // A different number of selections means that the loaded details no longer fit: 8 runners
    // loaded and 9 in the message queue a new load. While one is queued, further messages do not
    // wake the thread.
    if (market->Selections().Count() != static_cast<int>(marketData.Selections.size()) && FState->AddMarketToInit(market))
        FState->WakeService();
}

void TMarketManager2::DoOrderChange(int exchangeId, int marketId, TMarketBetData& marketBetData, bool fakeEvent)
{
    // In simulation the event is just a signal: the data that came with it is ignored and the bets
    // are read from the simulation. The two calls take matched and unmatched in opposite order.
    if (SimulationMode()) {
        const auto market = FindMarket(exchangeId, marketId);
        if (!market)
            return;
        QString unmatched;
        QString matched;
        GetSimulatedBetLines(exchangeId, marketId, unmatched, matched, 0);
        market->PushSimBets(matched, unmatched);
        return;
    }
    // Repeated events are not messages from the server and are left out of the statistics.
    if (!fakeEvent) {
        if (const auto stats = CallStatMan())
            stats->AddCall();
    }
    // Data that is not valid is dropped, so the market keeps the bets it had.
    if (marketBetData.IsValid() != vsValid)
        return;
    if (const auto market = FindMarket(marketBetData.ExchangeId, marketBetData.MarketId))
        market->PushMarketBetData(marketBetData);
}

void TMarketManager2::NotifyMarketOrderChange(int exchangeId, int marketId)
{
    FState->NotifyMarketOrderChange(exchangeId, marketId);
}

// ---- Inspection -------------------------------------------------------------

std::shared_ptr<TStreamAPI> TMarketManager2::ViewConnection() const
{
    // Null when there is no view connection. The caller shares ownership and should let go on the
    // user-interface thread.
    return FState->View().Api;
}

// A snapshot in the current order, which a later validation may change; the pointers share
// ownership like that of ViewConnection.
std::vector<std::shared_ptr<TStreamAPI>> TMarketManager2::BackgroundConnections() const
{
    std::vector<std::shared_ptr<TStreamAPI>> apis;
    std::lock_guard<std::recursive_mutex> locker(FState->ApisLock);
    for (const TConnection& connection : FState->StreamAPIs)
        apis.push_back(connection.Api);
    return apis;
}

// Includes the market being loaded, which leaves the queue when its load has ended.
int TMarketManager2::MarketsToInitCount() const
{
    std::lock_guard<std::mutex> locker(FState->InitLock);
    return static_cast<int>(FState->MarketsToInit.size());
}

// Reads a member without a lock, so it is for the user-interface thread. A stopped thread that is
// still finishing does not count.
bool TMarketManager2::HasServiceThread() const
{
    return FSvcThread != nullptr;
}

bool TMarketManager2::HasFakeOCNotifier() const
{
    return FFakeOCNotifier != nullptr;
}
