#include <automation/market_manager.h>

#include <automation/auto_market.h>
#include <exchange/bf_api_exception.h>
#include <exchange/data_request_manager.h>
#include <exchange/exchange_api.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/exception.h>
#include <model/market_info.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Minutes before the start at which a watched market without a view begins to
// be refreshed, by the watch list's start choice; 0: no limit.
int StartRefreshingMinutes(int index)
{
    static constexpr int minutes[] = {0, 240, 120, 60, 30, 20, 10, 5, 2, 1};
    return index >= 0 && index < static_cast<int>(std::size(minutes)) ? minutes[index] : 0;
}

// Minutes after the start after which it stops, by the stop choice 2 to 10;
// 0: no limit (choice 0, the in-play choice 1 and unknown values).
int StopRefreshingMinutes(int index)
{
    static constexpr int minutes[] = {0, 0, 240, 120, 60, 30, 20, 10, 5, 2, 1};
    return index >= 0 && index < static_cast<int>(std::size(minutes)) ? minutes[index] : 0;
}
constexpr int StopWhenInPlay = 1;

TDateTime Ms(qint64 milliSeconds)
{
    return static_cast<double>(milliSeconds) * OneMillisecond;
}

qint64 WholeSecond(TDateTime value)
{
    return static_cast<qint64>(std::floor(value * SecsPerDay + 1e-7));
}

int Threshold()
{
    return GlobalDataRequestManager()->Threshold();
}

// The market's session without queueing behind a change of it: false when a
// change waits (the session is then unknown for this look).
bool PeekSession(TReadOnlyMarket& market, std::shared_ptr<TExchangeAPI>& session)
{
    if (!market.TryBeginReadAPI(session))
        return false;
    market.EndReadAPI();
    return true;
}

bool HasPendingWork(TAutoMarket& market)
{
    return market.PendingBets().Count() > 0 || market.TradingPairs().PendingStopLossTotalCount() > 0
        || market.PendingSingleStopLosses().Count() > 0;
}

} // namespace

// ---------------------------------------------------------------------------
// View settings

void SetMarketRefreshInfo(const std::shared_ptr<TReadOnlyMarket>& market, int currentView,
                          int bestPricesDepth, TPriceDisplay refreshPricesMode)
{
    MarketRefreshInfoList().SetInfo(market, currentView, bestPricesDepth, refreshPricesMode);
}

void RemoveMarketRefreshInfo(const TReadOnlyMarket* market)
{
    MarketRefreshInfoList().Remove(market);
}

std::optional<TMarketRefreshInfo> GetMarketRefreshInfo(const TReadOnlyMarket* market)
{
    TMarketRefreshInfo info;
    if (!MarketRefreshInfoList().Find(market, info))
        return std::nullopt;
    return info;
}

// ---------------------------------------------------------------------------
// TMarketStarter

TMarketStarter::TMarketStarter(std::shared_ptr<TReadOnlyMarket> market)
    : FMarket(std::move(market))
{
}

TMarketStarter::~TMarketStarter() = default;

void TMarketStarter::AsyncStartMarket()
{
    // Set before the starter is registered: its callbacks run on another
    // thread and find it through the registration.
    FSelf = shared_from_this();
    try {
        FMarket->AddListener(this);
        FMarket->AsyncRefreshMarket();
    } catch (...) {
        FMarket->RemoveListener(this);
        FSelf.reset();
        throw;
    }
}

void TMarketStarter::HandleRefreshMarket(TBaseMarketNotifier*, const Exception* error)
{
    if (!FSelf || FPricesStarted)
        return;
    if (error) {
        Complete(error, ssRefreshMarket);
        return;
    }
    try {
        FPricesStarted = true;
        FMarket->AsyncRefreshMarketPricesStandard(3);
    } catch (const Exception& e) {
        Complete(&e, ssRefreshMarketPricesStandard);
    } catch (const std::exception& e) {
        const Exception error2(QString::fromLocal8Bit(e.what()));
        Complete(&error2, ssRefreshMarketPricesStandard);
    }
}

void TMarketStarter::HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception* error)
{
    // Only the refresh this starter asked for ends the start.
    if (!FSelf || !FPricesStarted)
        return;
    Complete(error, ssRefreshMarketPricesStandard);
}

void TMarketStarter::Complete(const Exception* ex, TMarketStartStage stage)
{
    // The starter lives until this function returns.
    const std::shared_ptr<TMarketStarter> self = std::move(FSelf);
    try {
        FMarket->RemoveListener(this);
    } catch (...) {
    }
    if (!FOnMarketStartCompleted)
        return;
    try {
        FOnMarketStartCompleted(this, ex, stage);
    } catch (const std::exception& e) {
        qWarning("Market %s: the end of its start failed: %s", qPrintable(FMarket->MarketIdText()), e.what());
    }
}

// ---------------------------------------------------------------------------
// TMarketManThread: control and settings

TMarketManThread::TMarketManThread(TCustomMarketManager& marketManager)
    : FMarketMan(marketManager)
{
    FLife->Thread = this;
    SetRefreshTime(DefaultRefreshTime);
}

TMarketManThread::~TMarketManThread()
{
    Terminate();
    WaitFor();
    std::lock_guard lock(FLife->Lock);
    FLife->Thread = nullptr;
}

void TMarketManThread::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TMarketManThread::Terminate()
{
    {
        std::lock_guard lock(FGateLock);
        FTerminated.store(true);
    }
    FGateChanged.notify_all();
}

void TMarketManThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TMarketManThread::SetGate(bool open)
{
    {
        std::lock_guard lock(FGateLock);
        FGateOpen = open;
    }
    FGateChanged.notify_all();
}

bool TMarketManThread::GateOpen() const
{
    std::lock_guard lock(FGateLock);
    return FGateOpen;
}

int TMarketManThread::RefreshTime() const
{
    std::lock_guard lock(FCritSec3);
    return FRefreshTime;
}

void TMarketManThread::SetRefreshTime(int value)
{
    std::lock_guard lock(FCritSec3);
    FRefreshTime = value;
    // A refresh time of 0 would divide by zero: such an active market asks
    // as often as it may, which leaves the background the least.
    const int refreshMs = std::max(1, value);
    const int activePerSecond = std::max(1, (1000 + refreshMs - 1) / refreshMs);
    FMaxBackgroundDataReqCount.store(std::max(1, Threshold() - activePerSecond));
}

QString TMarketManThread::SessionToken() const
{
    std::lock_guard lock(FTokenLock);
    return FSessionToken;
}

void TMarketManThread::SetSessionToken(const QString& value)
{
    std::lock_guard lock(FTokenLock);
    FSessionToken = value;
}

// ---------------------------------------------------------------------------
// The loop

void TMarketManThread::Execute()
{
    while (!Terminated()) {
        {
            std::unique_lock lock(FGateLock);
            FGateChanged.wait(lock, [this] { return FGateOpen || FTerminated.load(); });
        }
        if (Terminated())
            break;
        RunPass();
        Clock().Sleep(PassSleepMs);
    }
    Shutdown();
}

void TMarketManThread::RunPass()
{
    try {
        RefreshPass();
    } catch (...) {
        // The next pass comes 10 ms later; a failure here (no login session
        // for a new pool session, a refresh that could not start) is retried
        // there.
    }
    try {
        FreeIdleSessions();
    } catch (...) {
    }
}

void TMarketManThread::Shutdown()
{
    std::vector<std::shared_ptr<TReadOnlyMarket>> markets;
    {
        TCustomMarketManager::TMarketsLock list(FMarketMan);
        markets = *list;
    }
    auto holdsSession = [](TReadOnlyMarket& market) {
        std::shared_ptr<TExchangeAPI> session;
        // A session being changed is still held.
        return !PeekSession(market, session) || session != nullptr;
    };
    for (const auto& market : markets) {
        auto* automated = dynamic_cast<TAutoMarket*>(market.get());
        if (!automated || !holdsSession(*market))
            continue;
        try {
            automated->AsyncReleaseSession();
        } catch (const std::exception& e) {
            qWarning("Market %s: its session could not be given back: %s", qPrintable(market->MarketIdText()),
                     e.what());
        }
    }
    // Sessions are shared: a market that never gives its session back keeps
    // it alive after the pool lets go, so the wait can end.
    const qint64 start = Clock().MonotonicMs();
    for (;;) {
        QStringList holding;
        for (const auto& market : markets)
            if (dynamic_cast<TAutoMarket*>(market.get()) && holdsSession(*market))
                holding.append(market->MarketIdText());
        if (holding.isEmpty())
            break;
        if (Clock().MonotonicMs() - start >= ShutdownWaitMs()) {
            qWarning("The market manager stops while these markets still hold a session: %s",
                     qPrintable(holding.join(QStringLiteral(", "))));
            break;
        }
        Clock().Sleep(100);
    }
    FSessionInfos.clear();
    while (!FSessions.empty())
        FSessions.pop_back();
}

// ---------------------------------------------------------------------------
// Sessions

void TMarketManThread::RefreshPass()
{
    {
        TCustomMarketManager::TMarketsLock list(FMarketMan);
        const std::shared_ptr<TReadOnlyMarket> active = FMarketMan.ActiveMarket();
        std::vector<TListed> listed = SnapshotList(*list);
        AssignSessions(listed);
        SeparateActiveMarket(listed, active);
        BalanceSessions(listed, active);
    }
    LaunchStarts();
    RefreshActiveMarket();
    LaunchStarts();
    RefreshBackgroundMarket();
    LaunchStarts();
}

std::vector<TMarketManThread::TListed> TMarketManThread::SnapshotList(
    const std::vector<std::shared_ptr<TReadOnlyMarket>>& markets)
{
    std::vector<TListed> listed;
    listed.reserve(markets.size());
    for (const auto& market : markets) {
        TListed entry;
        entry.Market = market;
        entry.Auto = dynamic_cast<TAutoMarket*>(market.get());
        // A market whose session is being changed is left alone this pass.
        if (!PeekSession(*market, entry.Session))
            continue;
        entry.Releasing = entry.Auto && entry.Auto->InReleaseSession();
        listed.push_back(std::move(entry));
    }
    return listed;
}

int TMarketManThread::Load(const std::vector<TListed>& listed, const TExchangeAPI* session,
                           bool countReleasing) const
{
    int load = 0;
    for (const TListed& entry : listed)
        if (entry.Session.get() == session && (countReleasing || !entry.Releasing))
            ++load;
    return load;
}

std::shared_ptr<TExchangeAPI> TMarketManThread::FindLeastUsedSession(const std::vector<TListed>& listed,
                                                                     const TExchangeAPI* excluded) const
{
    std::shared_ptr<TExchangeAPI> best;
    int bestLoad = 0;
    for (const auto& session : FSessions) {
        if (excluded && session.get() == excluded)
            continue;
        const int load = Load(listed, session.get(), false);
        if (!best || load < bestLoad) {
            best = session;
            bestLoad = load;
        }
    }
    return best;
}

std::shared_ptr<TExchangeAPI> TMarketManThread::FindUnusedSession(const std::vector<TListed>& listed) const
{
    for (const auto& session : FSessions)
        if (Load(listed, session.get(), false) == 0)
            return session;
    return nullptr;
}

void TMarketManThread::DropSessionInfo(const TExchangeAPI* session)
{
    std::erase_if(FSessionInfos, [session](const TSessionInfo& info) { return info.Session.get() == session; });
}

void TMarketManThread::AssignSessions(std::vector<TListed>& listed)
{
    const std::shared_ptr<TReadOnlyMarket> active = FMarketMan.ActiveMarket();
    for (TListed& entry : listed) {
        if (entry.Releasing || entry.Session)
            continue;
        std::shared_ptr<TExchangeAPI> session;
        if (static_cast<int>(FSessions.size()) >= MaxSessionCount) {
            const TExchangeAPI* activeSession = nullptr;
            for (const TListed& other : listed)
                if (active && other.Market == active)
                    activeSession = other.Session.get();
            session = FindLeastUsedSession(listed, activeSession);
        } else {
            session = FindUnusedSession(listed);
            if (!session) {
                session = CreateSessionAPI();
                FSessions.push_back(session);
            }
        }
        if (!session)
            continue;
        entry.Market->SetBFAPI(session);
        entry.Session = session;
        DropSessionInfo(session.get());
    }
}

bool TMarketManThread::CanMove(const TListed& entry)
{
    return !entry.Releasing && !entry.Market->InAsync() && entry.Session && !entry.Session->InCall();
}

void TMarketManThread::Move(TListed& entry, const std::shared_ptr<TExchangeAPI>& session)
{
    entry.Market->SetBFAPI(session);
    entry.Session = session;
}

void TMarketManThread::SeparateActiveMarket(std::vector<TListed>& listed,
                                            const std::shared_ptr<TReadOnlyMarket>& active)
{
    if (!active || FSessions.size() <= 1)
        return;
    std::shared_ptr<TExchangeAPI> shared;
    if (!PeekSession(*active, shared) || !shared || Load(listed, shared.get(), false) <= 1)
        return;
    for (TListed& entry : listed) {
        if (entry.Market == active || entry.Session != shared)
            continue;
        const std::shared_ptr<TExchangeAPI> target = FindLeastUsedSession(listed, shared.get());
        if (target && CanMove(entry)) {
            Move(entry, target);
            DropSessionInfo(target.get());
        }
        return;
    }
}

void TMarketManThread::BalanceSessions(std::vector<TListed>& listed, const std::shared_ptr<TReadOnlyMarket>& active)
{
    std::shared_ptr<TExchangeAPI> activeSession;
    if (active)
        PeekSession(*active, activeSession);
    std::shared_ptr<TExchangeAPI> least;
    std::shared_ptr<TExchangeAPI> most;
    int leastLoad = 0;
    int mostLoad = 0;
    for (const auto& session : FSessions) {
        if (activeSession && session == activeSession)
            continue;
        const int load = Load(listed, session.get(), false);
        if (!least || load < leastLoad) {
            least = session;
            leastLoad = load;
        }
        if (!most || load > mostLoad) {
            most = session;
            mostLoad = load;
        }
    }
    if (!least || !most || least == most || mostLoad - leastLoad < 2)
        return;
    for (TListed& entry : listed) {
        if (entry.Session != most)
            continue;
        if (CanMove(entry)) {
            Move(entry, least);
            DropSessionInfo(least.get());
        }
        return;
    }
}

void TMarketManThread::FreeIdleSessions()
{
    std::vector<TListed> listed;
    {
        TCustomMarketManager::TMarketsLock list(FMarketMan);
        listed = SnapshotList(*list);
    }
    const TDateTime now = Clock().Now();
    for (auto i = static_cast<qsizetype>(FSessions.size()) - 1; i >= 0; --i) {
        const std::shared_ptr<TExchangeAPI> session = FSessions[static_cast<size_t>(i)];
        const int users = Load(listed, session.get(), true);
        auto info = std::find_if(FSessionInfos.begin(), FSessionInfos.end(),
                                 [&](const TSessionInfo& item) { return item.Session == session; });
        if (users > 0) {
            if (info != FSessionInfos.end())
                FSessionInfos.erase(info);
        } else if (info == FSessionInfos.end()) {
            FSessionInfos.push_back({session, now});
        } else if (now - info->NoRefStartTime >= Ms(IdleSessionMs) - OneMillisecond / 2 && !session->InCall()) {
            FSessionInfos.erase(info);
            FSessions.erase(FSessions.begin() + i);
        }
    }
}

// ---------------------------------------------------------------------------
// When a market is due

bool TMarketManThread::CanRefreshMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    if (market->InAsync())
        return false;
    if (const auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
        if (automated->InReleaseSession() || automated->InChangeSimMode())
            return false;
    std::shared_ptr<TExchangeAPI> session;
    if (!PeekSession(*market, session) || !session)
        return false;
    return !market->GetClosed() && market->InitError().isEmpty();
}

int TMarketManThread::GetRefreshInterval(const std::shared_ptr<TReadOnlyMarket>& market)
{
    int interval = RefreshTime();
    if (market->InSimulation())
        interval *= 2;
    bool busy = market == FMarketMan.ActiveMarket();
    if (!busy)
        if (auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
            busy = HasPendingWork(*automated) || automated->AutoStrategy() != nullptr;
    if (!busy)
        interval *= 2;
    return interval;
}

TDateTime TMarketManThread::GetLastRefreshTime(const std::shared_ptr<TReadOnlyMarket>& market)
{
    {
        std::lock_guard lock(FRefreshStatesLock);
        const auto it = FMarketRefreshInfos.find(market.get());
        if (it != FMarketRefreshInfos.end())
            return it->second.LastRefreshTime;
    }
    const int interval = GetRefreshInterval(market);
    FLastMarketStartTime = std::max(FLastMarketStartTime + Ms(StaggerMs), Clock().Now());
    TMarketRefreshState state;
    state.Market = market;
    state.LastRefreshTime = FLastMarketStartTime - Ms(interval);
    std::lock_guard lock(FRefreshStatesLock);
    return FMarketRefreshInfos.try_emplace(market.get(), std::move(state)).first->second.LastRefreshTime;
}

std::optional<TDateTime> TMarketManThread::GetNextRefreshTime(const std::shared_ptr<TReadOnlyMarket>& market)
{
    const TOptions& options = AppOptions();
    const int startMinutes = StartRefreshingMinutes(options.MWLStartRefreshingMarketIdx());
    const int stopIndex = options.MWLStopRefreshingMarketIdx();
    const int stopMinutes = StopRefreshingMinutes(stopIndex);
    // The cheap tests first: most markets have no window at all.
    if ((startMinutes > 0 || stopIndex == StopWhenInPlay || stopMinutes > 0) && market->Initialized()
        && market != FMarketMan.ActiveMarket()
        && !market->ListenerExists(QLatin1String(MarketViewListenerClass))) {
        TDateTime start = 0;
        qint32 inplayDelay = 0;
        {
            const auto info = market->MarketInfo().ReadLocked();
            start = info->MarketStartTime();
            inplayDelay = info->InplayDelay();
        }
        if (startMinutes > 0 && Clock().Now() < start - startMinutes * OneMinute)
            return start - startMinutes * OneMinute;
        if (stopIndex == StopWhenInPlay && inplayDelay > 0)
            return std::nullopt;
        if (stopMinutes > 0 && GetLastRefreshTime(market) > start + stopMinutes * OneMinute)
            return std::nullopt;
    }
    if (market->ForceRefreshBets()) {
        std::lock_guard lock(FRefreshStatesLock);
        const auto it = FMarketRefreshInfos.find(market.get());
        const TDateTime last = it != FMarketRefreshInfos.end() ? it->second.LastBetsRefresh : 0;
        return last + Ms(BetsRefreshSpacingMs);
    }
    return GetLastRefreshTime(market) + Ms(GetRefreshInterval(market));
}

int TMarketManThread::BackgroundBudget(const std::shared_ptr<TReadOnlyMarket>& market)
{
    int budget = FMarketMan.ActiveMarket() ? MaxBackgroundDataReqCount() : std::max(1, Threshold());
    if (market->InSimulation())
        budget = std::max(1, (budget + 1) / 2);
    return budget;
}

// ---------------------------------------------------------------------------
// Refreshing

void TMarketManThread::RefreshActiveMarket()
{
    const std::shared_ptr<TReadOnlyMarket> active = FMarketMan.ActiveMarket();
    if (!active || !CanRefreshMarket(active))
        return;
    // The list stays locked while the active market is refreshed.
    TCustomMarketManager::TMarketsLock list(FMarketMan);
    if (std::find(list->begin(), list->end(), active) == list->end())
        return;
    const std::optional<TDateTime> due = GetNextRefreshTime(active);
    if (!due || Clock().Now() <= *due || active->IsRefreshNotifyPending())
        return;
    RefreshMarket(active);
}

std::shared_ptr<TReadOnlyMarket> TMarketManThread::FindNextBackgroundMarket(TDateTime& due)
{
    const std::shared_ptr<TReadOnlyMarket> active = FMarketMan.ActiveMarket();
    TCustomMarketManager::TMarketsLock list(FMarketMan);
    std::shared_ptr<TReadOnlyMarket> found;
    int busy = 0;
    for (const auto& market : *list) {
        if (market == active)
            continue;
        if (market->InAsync()) {
            ++busy;
            continue;
        }
        if (!CanRefreshMarket(market))
            continue;
        const std::optional<TDateTime> next = GetNextRefreshTime(market);
        if (next && (!found || *next < due)) {
            found = market;
            due = *next;
        }
    }
    if (busy >= Threshold())
        return nullptr;
    return found;
}

void TMarketManThread::RefreshBackgroundMarket()
{
    TDateTime due = 0;
    const std::shared_ptr<TReadOnlyMarket> market = FindNextBackgroundMarket(due);
    if (!market || Clock().Now() <= due)
        return;
    if (GetBackgroundReqCount() < BackgroundBudget(market))
        RefreshMarket(market);
}

int TMarketManThread::GetBackgroundReqCount()
{
    return WholeSecond(Clock().Now()) == FLastSec ? FLastSecDataReqCount : 0;
}

void TMarketManThread::CountBackgroundReq()
{
    const qint64 second = WholeSecond(Clock().Now());
    if (second != FLastSec) {
        FLastSec = second;
        FLastSecDataReqCount = 1;
    } else {
        ++FLastSecDataReqCount;
    }
}

bool TMarketManThread::TradedVolumeChanged(TReadOnlyMarket& market)
{
    const TDateTime now = Clock().Now();
    const auto selections = market.Selections().ReadLocked();
    for (const auto& item : *selections) {
        const auto* selection = dynamic_cast<const TContender*>(item.get());
        if (!selection)
            continue;
        const TDateTime age = now - selection->TradedVolumeRefreshTime();
        const double total = selection->TradedVolumeTotalAmtMatched();
        const double moved = selection->TotalAmountMatched() - total;
        if ((age > 10 * OneSecond && moved > total / 100) || (age > 300 * OneSecond && moved > 0.009))
            return true;
    }
    return false;
}

void TMarketManThread::RefreshMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    TDateTime callStart = 0;
    TDateTime callEnd = 0;
    market->GetAPICallTime(QLatin1String(GetMarketPricesOrBetsMethodKey), callStart, callEnd);
    if (Clock().Now() <= callEnd + Ms(MinCallSpacingMs))
        return;
    std::shared_ptr<TExchangeAPI> session;
    if (!market->TryBeginReadAPI(session))
        return;
    struct TReadAPIEnd {
        TReadOnlyMarket& Market;
        ~TReadAPIEnd() { Market.EndReadAPI(); }
    } readEnd{*market};
    if (!session || session->InCall())
        return;
    if (!market->Initialized()) {
        if (market->InitError().isEmpty())
            StartMarket(market);
        return;
    }
    const bool background = market != FMarketMan.ActiveMarket();
    auto* automated = dynamic_cast<TAutoMarket*>(market.get());

    if (market->ForceRefreshBets()) {
        struct TBetsBookkeeping {
            TMarketManThread& Thread;
            const std::shared_ptr<TReadOnlyMarket>& Market;
            bool Background;
            ~TBetsBookkeeping()
            {
                {
                    std::lock_guard lock(Thread.FRefreshStatesLock);
                    auto& state = Thread.FMarketRefreshInfos[Market.get()];
                    state.Market = Market;
                    state.LastBetsRefresh = Clock().Now();
                }
                if (Background)
                    Thread.CountBackgroundReq();
            }
        } bookkeeping{*this, market, background};
        market->ResetForceRefreshBets();
        market->AsyncRefreshBetsInternal();
        return;
    }

    int counter = 0;
    {
        std::lock_guard lock(FRefreshStatesLock);
        const auto it = FMarketRefreshInfos.find(market.get());
        if (it != FMarketRefreshInfos.end())
            counter = it->second.TradedVolCounter;
    }
    struct TPricesBookkeeping {
        TMarketManThread& Thread;
        const std::shared_ptr<TReadOnlyMarket>& Market;
        int Counter;
        bool Background;
        ~TPricesBookkeeping()
        {
            {
                std::lock_guard lock(Thread.FRefreshStatesLock);
                auto& state = Thread.FMarketRefreshInfos[Market.get()];
                state.Market = Market;
                state.TradedVolCounter = Counter + 1;
                state.LastRefreshTime = Clock().Now();
            }
            if (Background)
                Thread.CountBackgroundReq();
        }
    } bookkeeping{*this, market, counter, background};

    if (!market->UpdateTradedVolumeNextTime()) {
        if (market->InSimulation()) {
            if (counter % 2 == 0)
                market->SetUpdateTradedVolumeNextTime(true);
        } else if (automated && automated->StrategyUsesTradedOdds() && TradedVolumeChanged(*market)) {
            market->SetUpdateTradedVolumeNextTime(true);
        }
    }
    const std::optional<TMarketRefreshInfo> view = GetMarketRefreshInfo(market.get());
    if (!view) {
        market->AsyncRefreshMarketPricesStandard(3);
        return;
    }
    switch (view->RefreshPricesMode) {
    case pdStandard:
        market->AsyncRefreshMarketPricesStandard(view->CurrentView != 0 ? 3 : view->BestPricesDepth);
        break;
    case pdHybrid:
        market->AsyncRefreshMarketPricesHybrid();
        break;
    case pdComplete:
        market->AsyncRefreshMarketPricesComplete();
        break;
    }
}

// ---------------------------------------------------------------------------
// Starting and leaving

bool TMarketManThread::InInitList(const TReadOnlyMarket* market) const
{
    std::lock_guard lock(FInitLock);
    return std::any_of(FInitMarketList.begin(), FInitMarketList.end(),
                       [market](const auto& item) { return item.get() == market; });
}

bool TMarketManThread::IsStarting(const TReadOnlyMarket* market) const
{
    return InInitList(market);
}

void TMarketManThread::StartMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    std::lock_guard decision(FLock);
    if (InInitList(market.get()))
        return;
    {
        std::lock_guard lock(FInitLock);
        const auto retry = FStartRetryAt.find(market.get());
        if (retry != FStartRetryAt.end()) {
            if (Clock().Now() < retry->second)
                return;
            FStartRetryAt.erase(retry);
        }
    }
    if (const auto* automated = dynamic_cast<TAutoMarket*>(market.get()); automated && automated->InReleaseSession())
        return;
    auto starter = std::make_shared<TMarketStarter>(market);
    starter->SetOnMarketStartCompleted(
        [life = std::weak_ptr<TLife>(FLife)](TObject* sender, const Exception* ex, TMarketStartStage) {
            auto* finished = dynamic_cast<TMarketStarter*>(sender);
            if (!finished)
                return;
            if (const auto alive = life.lock()) {
                std::lock_guard lock(alive->Lock);
                if (alive->Thread) {
                    alive->Thread->MarketStartCompleted(sender, ex);
                    return;
                }
            }
            // The manager is gone: nobody refreshes the market any more.
            ApplyStartResult(*finished->Market(), ex);
            if (auto* automated = dynamic_cast<TAutoMarket*>(finished->Market().get()))
                automated->AsyncReleaseSession();
        });
    {
        std::lock_guard lock(FInitLock);
        FInitMarketList.push_back(market);
    }
    FStarters.push_back(std::move(starter));
}

void TMarketManThread::LaunchStarts()
{
    // Started with no lock held: a starter registers with its market, whose
    // notifications take the list lock and FLock in the completion.
    std::vector<std::shared_ptr<TMarketStarter>> starters;
    starters.swap(FStarters);
    for (const auto& starter : starters) {
        try {
            starter->AsyncStartMarket();
        } catch (const std::exception& e) {
            qWarning("Market %s could not be started: %s", qPrintable(starter->Market()->MarketIdText()), e.what());
            {
                std::lock_guard decision(FLock);
                std::lock_guard lock(FInitLock);
                std::erase(FInitMarketList, starter->Market());
            }
            // Removed from the list meanwhile: nothing else gives its session back.
            if (!FMarketMan.InRefreshList(starter->Market()))
                if (auto* automated = dynamic_cast<TAutoMarket*>(starter->Market().get()))
                    automated->AsyncReleaseSession();
        }
    }
}

void TMarketManThread::ApplyStartResult(TReadOnlyMarket& market, const Exception* ex)
{
    if (ex)
        market.SetInitError(ex->Message());
    else
        market.SetInitialized(true);
}

void TMarketManThread::MarketStartCompleted(TObject* sender, const Exception* ex)
{
    const auto* starter = dynamic_cast<TMarketStarter*>(sender);
    const std::shared_ptr<TReadOnlyMarket> market = starter->Market();
    {
        std::lock_guard decision(FLock);
        bool retry = false;
        {
            std::lock_guard lock(FInitLock);
            std::erase(FInitMarketList, market);
            // The exchange serves only a few order reads at a time: a start it
            // refused for that is tried again shortly rather than leaving the
            // market unrefreshed for the rest of the session.
            retry = ex && dynamic_cast<const EBFAPIException*>(ex)
                && ex->Message().startsWith(QLatin1String("TOO_MANY_REQUESTS"));
            if (retry)
                FStartRetryAt[market.get()] = Clock().Now() + Ms(StartRetryDelayMs);
        }
        if (retry)
            qWarning("Market %s: the exchange refused its start for now (%s); it is started again shortly.",
                qPrintable(market->MarketIdText()), qPrintable(ex->Message()));
        else
            ApplyStartResult(*market, ex);
    }
    // Outside FLock: the list lock comes first.
    if (!FMarketMan.InRefreshList(market))
        if (auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
            automated->AsyncReleaseSession();
}

void TMarketManThread::RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    TMarketRefreshState dropped;
    {
        std::lock_guard lock(FRefreshStatesLock);
        const auto it = FMarketRefreshInfos.find(market.get());
        if (it != FMarketRefreshInfos.end()) {
            dropped = std::move(it->second);
            FMarketRefreshInfos.erase(it);
        }
    }
    std::lock_guard decision(FLock);
    {
        std::lock_guard lock(FInitLock);
        FStartRetryAt.erase(market.get());
    }
    if (market->Initialized() || !InInitList(market.get()))
        if (auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
            automated->AsyncReleaseSession();
}

// ---------------------------------------------------------------------------
// For tests

bool TMarketManThread::HasSessionInfo(const TExchangeAPI* session) const
{
    return std::any_of(FSessionInfos.begin(), FSessionInfos.end(),
                       [session](const TSessionInfo& info) { return info.Session.get() == session; });
}

std::optional<TMarketRefreshState> TMarketManThread::RefreshState(const TReadOnlyMarket* market) const
{
    std::lock_guard lock(FRefreshStatesLock);
    const auto it = FMarketRefreshInfos.find(market);
    if (it == FMarketRefreshInfos.end())
        return std::nullopt;
    return it->second;
}

void TMarketManThread::SetRefreshState(const TMarketRefreshState& state)
{
    std::lock_guard lock(FRefreshStatesLock);
    FMarketRefreshInfos[state.Market.get()] = state;
}

// ---------------------------------------------------------------------------
// TMarketManager

TMarketManager::TMarketManager(bool startThread)
    : FThread(std::make_unique<TMarketManThread>(*this))
{
    if (startThread)
        FThread->Start();
}

TMarketManager::~TMarketManager()
{
    if (!FThread)
        return;
    FThread->SetGate(true);
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
}

void TMarketManager::Changed()
{
    if (FThread)
        FThread->SetGate(GetMarketCount(false) > 0);
}

void TMarketManager::RemoveMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    TCustomMarketManager::RemoveMarket(market);
    if (market && FThread)
        FThread->RemoveMarket(market);
}

int TMarketManager::RefreshTime() const
{
    return FThread ? FThread->RefreshTime() : 0;
}

void TMarketManager::SetRefreshTime(int value)
{
    if (FThread)
        FThread->SetRefreshTime(value);
}

QString TMarketManager::SessionToken() const
{
    return FThread ? FThread->SessionToken() : QString();
}

void TMarketManager::SetSessionToken(const QString& value)
{
    if (FThread)
        FThread->SetSessionToken(value);
}
