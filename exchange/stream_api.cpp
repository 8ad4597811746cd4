/*
 * Keeps a streaming connection to the exchange. The socket thread hands received lines to
 * LinesReceived, and the work thread takes them in blocks, lets the parser fill the market and
 * order caches, and fires the data events; slot threads make the API calls that refresh orders and
 * queue their answers back to it. Requests go the other way: Authenticate and the subscription
 * methods queue JSON lines which the socket thread fetches, and HandleStatus matches the answers
 * by id. FRespLock guards what waits for the work thread, FThreadLock the thread pointers, and
 * FCacheLock the caches during a work cycle.
 */
#include "stream_api.h"

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <exchange/stream_cache_reader.h>
#include <exchange/stream_line.h>
#include <model/clock.h>
#include <model/main_thread_notify.h>

#include <QtDebug>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace {

constexpr int kSlotCount = 3;
// A cycle stops after this many lines so that waiting answers, notifies and a stop request get
// their turn. A block of 20 lines is read in three cycles, ending at 8, 16 and 20.
constexpr std::size_t kLinesPerCycle = 8;
// While more lines wait, a market's price changes are held over cycles up
// to this many lines and pushed once: a thread that has fallen behind
// catches up rather than pushing every state it has already passed.
constexpr std::size_t kHeldLinesLimit = 512;
constexpr int kNotifiesPerCycle = 10;
constexpr int kAnswersPerCycle = 8;
// The longest sleep without work. An idle cycle still asks the order cache for its next request,
// so a refresh can start although no line comes in.
constexpr auto kIdleWait = std::chrono::milliseconds(100);
// An emptied block of lines keeps up to this much room for the next lines: a
// busy link's lines while the work thread is behind.
constexpr std::size_t kKeptLineBytes = 2u << 20;
constexpr int kLoggedChars = 200;

// Starts at 1 because an id of 0 or less means "no request" in the checks of HandleStatus and the
// subscription getters.
std::atomic<int> gNextRequestId{1};

// `text` as the inside of a JSON string. Ids, keys and tokens never need it;
// it keeps a stray quote from changing the request.
std::string JsonEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string JsonEscaped(const QString& text)
{
    // The temporary string lives until the end of the whole expression, so the view stays valid
    // for the call.
    return JsonEscaped(std::string_view(text.toUtf8().toStdString()));
}

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// ---------------------------------------------------------------------------
// The work thread: parses the received lines and fires the data events.

class TWorkThread {
public:
    TWorkThread(TStreamAPI& streamApi, std::array<std::shared_ptr<TExchangeAPI>, kSlotCount> apis)
        : FStreamAPI(streamApi)
        , FBFAPIs(std::move(apis))
    {
        // Started in the body, when the other members are already built, because Execute uses them
        // at once.
        FThread = std::thread([this] { Execute(); });
    }
    ~TWorkThread()
    {
        Terminate();
        Join();
    }
    TWorkThread(const TWorkThread&) = delete;
    TWorkThread& operator=(const TWorkThread&) = delete;

    void Terminate()
    {
        {
            // The flag is set under the lock the wait uses. Set without it, the change could fall
            // between the wait's check and its sleep, and the wake-up would be lost until the wait
            // times out.
            std::lock_guard<std::mutex> locker(FStreamAPI.FRespLock);
            FTerminated = true;
        }
        FStreamAPI.FRespChanged.notify_all();
    }
    // The socket has ended: the lines it read before its end are still taken
    // in (a refusal's reason among them), then the thread stops.
    void EndAfterQueue()
    {
        {
            std::lock_guard<std::mutex> locker(FStreamAPI.FRespLock);
            FEnding = true;
        }
        FStreamAPI.FRespChanged.notify_all();
    }
    void Join()
    {
        // A thread cannot join itself. For a stop asked from one of its own events, StopWorkThread
        // keeps the object in FRetiredWork, and the client's destructor joins it.
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
            FThread.join();
    }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    bool IsCurrentThread() const { return FThread.get_id() == std::this_thread::get_id(); }

private:
    void Execute();
    void HandleNotify(const TStreamAPI::TStreamNotify& notify);
    // The API-NG calls of the order reconciliation run on a pool of one
    // thread per slot client; each answer goes back to the work thread.
    void StartRequest(const TOrderRefreshRequest& request);
    void RunSlot(std::size_t slot);
    void StopSlots();
    void QueueAnswer(std::string text, const QString& description);
    // `line`: followed by StreamLinePadding zero bytes.
    void Dispatch(std::string_view line);
    // Runs `step` for `line`; a failure gives the connection up (Fail).
    template <typename TStep>
    void Guarded(std::string_view line, TStep step);
    // The markets whose price changes the cache holds are pushed.
    void FireHeldChanges();
    void HandleStatus(const TStreamLine& fields);
    void HandleChange(const TStreamLine& fields, bool market);
    // A line could not be taken in: the connection is given up and reported.
    void Fail(std::string_view line, const QString& error);

    TStreamAPI& FStreamAPI;
    // One client per slot thread, picked by index, so two slot threads never make calls through
    // the same array entry.
    std::array<std::shared_ptr<TExchangeAPI>, kSlotCount> FBFAPIs;
    TStreamLineParser FParser;
    // The parser gets both caches through this sink, so the data of a line is taken in while it is
    // parsed; TStreamLine carries only the fields Dispatch acts on.
    TStreamCacheSink FSink{&FStreamAPI.FMarketCache, &FStreamAPI.FOrderCache};
    // Guards FTasks and FTasksEnd, which the slot threads read. FSlotThreads is touched by the
    // work thread alone, in StartRequest and StopSlots.
    std::mutex FTaskLock;
    std::condition_variable FTaskChanged;
    std::deque<TOrderRefreshRequest> FTasks;
    bool FTasksEnd = false;
    std::vector<std::thread> FSlotThreads;
    // Set under the client's FRespLock (its wait sees it), read anywhere.
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FEnding{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

void TWorkThread::Execute()
{
    pthread_setname_np(pthread_self(), TStreamAPI::WorkThreadName);
    // The lines taken from the client, read from nextLine on.
    TStreamAPI::TLineBlock lines;
    std::size_t nextLine = 0;
    // The thread's first allocation picks the allocator arena it keeps for
    // good, and the arena matters: a heap other than the main one grows by
    // the page, a system call each, as the markets this thread fills grow.
    // Made at the start (as when each line came in a string of its own), it
    // took the main heap, which grows 128 KB a call, in every run measured.
    std::vector<TStreamAPI::TStreamNotify> notifies;
    notifies.reserve(kNotifiesPerCycle);
    std::vector<TStreamAPI::TAnswer> answers;
    answers.reserve(kAnswersPerCycle);
    std::size_t heldLines = 0;
    std::size_t batchEnd = 0;
    bool moreLines = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> locker(FStreamAPI.FRespLock);
            auto& queue = FStreamAPI.FRespLines;
            auto& pending = FStreamAPI.FNotifies;
            auto& answered = FStreamAPI.FBFAPIRespQueue;
            if (lines.Empty() && queue.Empty() && pending.empty() && answered.empty() && !FTerminated && !FEnding) {
                // Tells LinesReceived that a wake-up is needed. It is written and read under
                // FRespLock, so lines added while this thread is busy need no notify: the queue is
                // looked at again before the next wait.
                FStreamAPI.FWorkWaiting = true;
                FStreamAPI.FRespChanged.wait_for(locker, kIdleWait, [&] {
                    return !queue.Empty() || !pending.empty() || !answered.empty() || FTerminated.load()
                           || FEnding.load();
                });
                FStreamAPI.FWorkWaiting = false;
            }
            // A plain end waits until both the own block and the shared queue are empty; a
            // termination leaves at once, even with lines unread.
            if (FTerminated || (FEnding && lines.Empty() && queue.Empty()))
                break;
            while (!answered.empty() && answers.size() < kAnswersPerCycle) {
                answers.push_back(std::move(answered.front()));
                answered.pop_front();
            }
            // The emptied block goes to the socket thread for its next lines.
            if (lines.Empty() && !queue.Empty())
                std::swap(lines, queue);
            while (!pending.empty() && notifies.size() < kNotifiesPerCycle) {
                notifies.push_back(pending.front());
                pending.pop_front();
            }
            // After the swap the block belongs to this thread alone, so the lines up to batchEnd
            // can be read without FRespLock and the socket thread can go on adding to the other
            // block.
            batchEnd = std::min(lines.Count(), nextLine + kLinesPerCycle);
            moreLines = batchEnd < lines.Count() || !queue.Empty();
        }
        // A work thread stopped from its own event may still be finishing
        // while its successor starts: the caches take one at a time.
        std::lock_guard<std::mutex> cacheLocker(FStreamAPI.FCacheLock);
        // From here to the end of the cycle FCacheLock stays held, also while the event handlers
        // run. Price changes gather in the cache until FireHeldChanges.
        FStreamAPI.FMarketCache.HoldChanges(true);
        // Held prices go before the bets of an answer, as their lines came.
        if (!answers.empty())
            FireHeldChanges();
        for (const auto& answer : answers) {
            // A bad answer is only logged and the stream goes on, unlike a bad line, which ends
            // the connection through Guarded.
            try {
                FStreamAPI.FOrderCache.ApplyAnswer(answer.Text, answer.Description);
            } catch (const std::exception& error) {
                qWarning("Order answer not taken in: %s", error.what());
            }
        }
        answers.clear();
        for (; nextLine < batchEnd; ++nextLine) {
            const std::string_view line = lines.Line(nextLine);
            Guarded(line, [&] {
                try {
                    Dispatch(line);
                } catch (...) {
                    // What the lines before it changed is pushed first.
                    FStreamAPI.FMarketCache.FireHeldChanges();
                    throw;
                }
            });
            // Counts over several cycles, not just this one. With 8 lines a cycle the limit of 512
            // is reached after 64 full cycles if nothing else has pushed the changes before.
            ++heldLines;
            if (FTerminated)
                break;
        }
        if (nextLine == lines.Count()) {
            lines.Clear();
            nextLine = 0;
        }
        // Waiting notifies also force the push, so that a handler asked to repeat a market's state
        // has heard its held changes first.
        if (!moreLines || heldLines >= kHeldLinesLimit || !notifies.empty() || FTerminated) {
            FireHeldChanges();
            heldLines = 0;
        }
        for (const auto& notify : notifies) {
            if (FTerminated)
                break;
            HandleNotify(notify);
        }
        notifies.clear();
        // At most one refresh request starts per cycle. It is only queued for the slot threads, so
        // the call itself does not hold up the lines.
        if (!FTerminated) {
            TOrderRefreshRequest request;
            if (FStreamAPI.FOrderCache.NextRequest(request))
                StartRequest(request);
        }
    }
    {
        // Reached by a normal end and by a failure alike. What is still held is pushed, and
        // holding is switched off so that the next user of the cache does not find it left on.
        std::lock_guard<std::mutex> cacheLocker(FStreamAPI.FCacheLock);
        FireHeldChanges();
        FStreamAPI.FMarketCache.HoldChanges(false);
    }
    // Comes after FCacheLock is released, because joining the slot threads may have to wait for a
    // network call that is still running.
    StopSlots();
    FFinished.store(true, std::memory_order_release);
}

// The one way from an exception to Fail. Exception comes first, so that its class name reaches the
// log; the last branch keeps an unknown type from leaving the thread function, which would end the
// program.
template <typename TStep>
void TWorkThread::Guarded(std::string_view line, TStep step)
{
    try {
        step();
    } catch (const Exception& error) {
        Fail(line, error.ClassName() + QStringLiteral(": ") + error.Message());
    } catch (const std::exception& error) {
        Fail(line, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Fail(line, QStringLiteral("Unknown exception"));
    }
}

void TWorkThread::FireHeldChanges()
{
    // Passes an empty line to Guarded, since the changes may come from several lines and no single
    // one can be named in the log.
    if (FStreamAPI.FMarketCache.HasHeldChanges())
        Guarded({}, [&] { FStreamAPI.FMarketCache.FireHeldChanges(); });
}

void TWorkThread::StartRequest(const TOrderRefreshRequest& request)
{
    {
        std::lock_guard<std::mutex> locker(FTaskLock);
        FTasks.push_back(request);
        // The slot threads start with the first request, so a connection that never refreshes
        // orders has none. They block on FTaskLock until this scope ends and then find the task.
        if (FSlotThreads.empty())
            for (std::size_t slot = 0; slot < FBFAPIs.size(); ++slot)
                FSlotThreads.emplace_back([this, slot] { RunSlot(slot); });
    }
    FTaskChanged.notify_one();
}

void TWorkThread::QueueAnswer(std::string text, const QString& description)
{
    {
        std::lock_guard<std::mutex> locker(FStreamAPI.FRespLock);
        FStreamAPI.FBFAPIRespQueue.push_back({std::move(text), description});
    }
    FStreamAPI.FRespChanged.notify_one();
}

void TWorkThread::RunSlot(std::size_t slot)
{
    pthread_setname_np(pthread_self(), TStreamAPI::SlotThreadName);
    for (;;) {
        TOrderRefreshRequest request;
        {
            std::unique_lock<std::mutex> locker(FTaskLock);
            FTaskChanged.wait(locker, [&] { return FTasksEnd || !FTasks.empty(); });
            // The end flag wins over waiting tasks. StopSlots takes the remaining tasks away in
            // the same locked step that sets the flag, and answers them itself.
            if (FTasksEnd)
                return;
            request = std::move(FTasks.front());
            FTasks.pop_front();
        }
        // Stays empty when the client is of another type, the call reports failure or it raises.
        // The answer is queued all the same, because the order cache needs one for each request to
        // release it.
        std::string answer;
        try {
            auto* client = dynamic_cast<TBetfairAPI*>(FBFAPIs[slot].get());
            QString result;
            if (client
                && (request.RunnerRequest ? client->listRunnerBook(request.ExchangeId, request.Params, result)
                                          : client->listMarketBook(request.ExchangeId, request.Params, result)))
                answer = result.toStdString();
        } catch (const std::exception& error) {
            qWarning("Order refresh failed: %s", error.what());
        }
        QueueAnswer(std::move(answer), request.Description);
    }
}

void TWorkThread::StopSlots()
{
    std::deque<TOrderRefreshRequest> dropped;
    {
        std::lock_guard<std::mutex> locker(FTaskLock);
        FTasksEnd = true;
        // Swapped out under the lock, so each request is either run by a slot thread or answered
        // with an empty text below, not both. A call already under way finishes and queues its own
        // answer before the join returns.
        dropped.swap(FTasks);
    }
    FTaskChanged.notify_all();
    for (std::thread& thread : FSlotThreads)
        thread.join();
    FSlotThreads.clear();
    // Requests never made are released by empty answers, which the next work
    // thread takes in.
    for (const TOrderRefreshRequest& request : dropped)
        QueueAnswer({}, request.Description);
}

void TWorkThread::HandleNotify(const TStreamAPI::TStreamNotify& notify)
{
    // A market that is not in the cache is passed over, whereas for orders the entry is created,
    // so the handler hears about a market without bets too. The last argument, true, marks a
    // repeat asked for through a Notify method; changes fired by the caches pass false.
    if (notify.Market) {
        TMarketData* md = FStreamAPI.FMarketCache.Find(notify.ExchangeId, notify.MarketId);
        if (md && FStreamAPI.OnMarketChange)
            FStreamAPI.OnMarketChange(FStreamAPI, *md, true);
        return;
    }
    TMarketBetData& market = FStreamAPI.FOrderCache.FindOrCreate(notify.ExchangeId, notify.MarketId);
    if (market.IsValid() == vsUnknown)
        ValidateMarket(market);
    if (FStreamAPI.OnOrderChange)
        FStreamAPI.OnOrderChange(FStreamAPI, notify.ExchangeId, notify.MarketId, market, true);
}

void TWorkThread::Fail(std::string_view line, const QString& error)
{
    // Cutting to 200 characters comes before masking. A token cut in the middle has no closing
    // quote, and MaskedStreamLine then masks up to the end of the text.
    const std::string masked = MaskedStreamLine(line.substr(0, kLoggedChars));
    qWarning("Stream line not taken in (%s): %s", qUtf8Printable(error), masked.c_str());
    // The socket thread is dropped first, so no more lines come in for a connection given up.
    // Setting FTerminated then ends the loop in Execute, and ConnectionLost reports the loss. This
    // runs on the work thread itself, so nothing has to be woken.
    FStreamAPI.DropSocketThread();
    {
        std::lock_guard<std::mutex> locker(FStreamAPI.FRespLock);
        FTerminated = true;
    }
    FStreamAPI.ConnectionLost();
}

void TWorkThread::Dispatch(std::string_view line)
{
    TStreamLine fields;
    if (!FParser.ParseBeforePadding(line, fields, &FSink))
        return;
    // Whatever the line says is heard after the price changes of the lines
    // before it.
    if (fields.Op != "mcm")
        FStreamAPI.FMarketCache.FireHeldChanges();
    if (fields.Op == "connection") {
        const QString connectionId = Text(fields.ConnectionId);
        // The handler runs before the id is stored and without FIdLock, so it may call
        // ConnectionId() but gets the earlier value there; the new id is in its argument.
        if (FStreamAPI.OnConnection)
            FStreamAPI.OnConnection(FStreamAPI, true, connectionId, QString(), QString());
        std::lock_guard<std::mutex> locker(FStreamAPI.FIdLock);
        FStreamAPI.FConnectionId = connectionId;
    } else if (fields.Op == "status") {
        HandleStatus(fields);
    } else if (fields.Op == "mcm") {
        HandleChange(fields, true);
    } else if (fields.Op == "ocm") {
        HandleChange(fields, false);
    }
    // A marked "mcm" line sets the market time; a marked line of any other kind sets the order
    // time.
    if (fields.Status503)
        (fields.Op == "mcm" ? FStreamAPI.FLast503MCMTime : FStreamAPI.FLast503OCMTime).store(Clock().Now());
}

void TWorkThread::HandleStatus(const TStreamLine& fields)
{
    TStreamAPI& api = FStreamAPI;
    const bool ok = fields.StatusCode == "SUCCESS";
    const bool failure = fields.StatusCode == "FAILURE";
    const QString errorCode = failure ? Text(fields.ErrorCode) : QString();
    const QString errorMessage = failure ? Text(fields.ErrorMessage) : QString();
    const int id = fields.Id;
    auto fire = [&](const TStreamAPI::TStatusEvent& event) {
        if (event)
            event(api, id, ok, errorCode, errorMessage, fields.ConnectionClosed);
    };
    // The id decides who hears the answer: the last authentication, then the market and the order
    // subscription, and OnStatus for the rest. An answer to an earlier authentication no longer
    // matches and ends in OnStatus.
    if (id > 0 && id == api.FLastAuthId.load()) {
        if (ok) {
            QString token;
            {
                std::lock_guard<std::mutex> locker(api.FIdLock);
                token = api.FToken;
            }
            // The clients get the token before FReadyToSubscribe is set and before the event, so a
            // handler that subscribes at once finds them logged in. The token was copied so that
            // FIdLock is not held during these calls.
            for (const auto& client : FBFAPIs)
                client->SetSessionToken(token);
            api.FReadyToSubscribe = true;
        }
        fire(api.OnAuthentication);
        return;
    }
    // The answer to the market or the order subscription.
    auto subscriptionAnswer = [&](std::mutex& lock, const TBaseSubsInfo& info, std::atomic<bool>& subscribing,
                                  std::atomic<bool>& subscribed, const TStreamAPI::TStatusEvent& event) {
        {
            // The lock covers only the comparison. It is released before the event, because a
            // handler may subscribe again, which takes the same lock.
            std::lock_guard<std::mutex> locker(lock);
            if (id <= 0 || id != info.Id)
                return false;
        }
        subscribing = false;
        if (ok)
            subscribed = true;
        fire(event);
        return true;
    };
    // The order subscription is tried only when the id is not the market one's, so one answer
    // fires one event.
    if (subscriptionAnswer(api.FMSLock, api.FMSubsInfo, api.FSubscribingToMC, api.FSubscribedToMC,
                           api.OnMarketSubscription)
        || subscriptionAnswer(api.FOSLock, api.FOSubsInfo, api.FSubscribingToOC, api.FSubscribedToOC,
                              api.OnOrderSubscription))
        return;
    fire(api.OnStatus);
}

// Keeps the two clocks from which a later subscription can resume. It runs after the parser has
// taken the line in, so a line that raised does not move them: the exchange would otherwise resume
// behind data that never reached the cache.
void TWorkThread::HandleChange(const TStreamLine& fields, bool market)
{
    enum { kImage, kDelta, kResume, kOther } kind = kOther;
    if (fields.Ct == "SUB_IMAGE")
        kind = kImage;
    else if (fields.Ct.empty())
        kind = kDelta;
    else if (fields.Ct == "RESUB_DELTA")
        kind = kResume;
    if (kind == kOther)
        return; // the exchange's heartbeat and anything else: no data, no clock
    std::mutex& lock = market ? FStreamAPI.FMSLock : FStreamAPI.FOSLock;
    TBaseSubsInfo& info = market ? static_cast<TBaseSubsInfo&>(FStreamAPI.FMSubsInfo)
                                 : static_cast<TBaseSubsInfo&>(FStreamAPI.FOSubsInfo);
    std::lock_guard<std::mutex> locker(lock);
    // A late line of a replaced subscription must not set the clocks of its successor. When id 7
    // has been followed by 9, the clocks of a line with id 7 are ignored.
    if (info.Id != fields.Id)
        return;
    if (kind == kDelta) {
        // A delta may come without a clock, and then the last one stays valid. An image or a
        // resumed start counts only with both clocks, since a resume needs the pair.
        if (!fields.Clk.empty())
            info.Clk = fields.Clk;
    } else if (!fields.InitialClk.empty() && !fields.Clk.empty()) {
        info.InitialClk = fields.InitialClk;
        info.Clk = fields.Clk;
    }
}

// ---------------------------------------------------------------------------
// Helpers

QStringList SplitCommaItems(const QString& text)
{
    // Splits like a CSV line: a, "b,c" ,"d""e" gives the three items a and b,c and d"e. Blanks
    // around an item are dropped but kept inside quotes, and empty items are skipped, also a
    // quoted empty one. A quote opens quoting only at the start of an item, and an unclosed one
    // runs to the end of the text.
    QStringList items;
    QString item;
    bool quoted = false;
    bool wasQuoted = false;
    auto finish = [&] {
        const QString value = wasQuoted ? item : item.trimmed();
        if (!value.isEmpty())
            items.append(value);
        item.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    item += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                item += c;
            }
        } else if (c == QLatin1Char(',')) {
            finish();
        } else if (c == QLatin1Char('"') && item.trimmed().isEmpty()) {
            item.clear();
            quoted = true;
            wasQuoted = true;
        } else if (!(wasQuoted && c.isSpace())) {
            item += c;
        }
    }
    finish();
    return items;
}

int CountCommaItems(const QString& text)
{
    return static_cast<int>(SplitCommaItems(text).size());
}

std::string MaskedStreamLine(std::string_view line)
{
    static constexpr std::string_view kKey = "\"session\"";
    std::string out(line);
    std::size_t from = 0;
    while ((from = out.find(kKey, from)) != std::string::npos) {
        std::size_t at = from + kKey.size();
        while (at < out.size() && (out[at] == ' ' || out[at] == ':' || out[at] == '\t'))
            ++at;
        if (at >= out.size() || out[at] != '"') {
            from = at;
            continue;
        }
        std::size_t end = at + 1;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // token. The step of 2 can pass the end of a cut line, hence the std::min below.
        while (end < out.size() && out[end] != '"')
            end += out[end] == '\\' ? 2 : 1;
        out.replace(at + 1, std::min(end, out.size()) - at - 1, "***");
        // Goes on behind the closing quote: the opening quote at `at`, three asterisks, the
        // closing quote. For "session":"abc" the opening quote is at 10, so the search continues
        // at 15.
        from = at + 5;
    }
    return out;
}

int TakeStreamRequestId()
{
    return gNextRequestId.fetch_add(1);
}

// ---------------------------------------------------------------------------
// The client

std::shared_ptr<TStreamAPI> TStreamAPI::Create(TStreamTimings timings)
{
    // The client must be owned by a shared_ptr, because Connect takes weak_from_this() for the
    // event that outlives a connection.
    return std::shared_ptr<TStreamAPI>(new TStreamAPI(timings));
}

TStreamAPI::TStreamAPI(TStreamTimings timings)
    : FTimings(timings)
{
    FMarketCache.OnMarketChange = [this](TMarketData& marketData) {
        if (OnMarketChange)
            OnMarketChange(*this, marketData, false);
    };
    FOrderCache.OnOrderChange = [this](int exchangeId, int marketId, TMarketBetData& marketBetData) {
        if (OnOrderChange)
            OnOrderChange(*this, exchangeId, marketId, marketBetData, false);
    };
}

// May be called from any thread; the event itself comes on the work thread. Without a work thread
// the entry stays queued, and the next connection's thread delivers it.
void TStreamAPI::NotifyMarketChange(int exchangeId, int marketId)
{
    {
        std::lock_guard<std::mutex> locker(FRespLock);
        FNotifies.push_back({exchangeId, marketId, true});
    }
    FRespChanged.notify_one();
}

void TStreamAPI::NotifyOrderChange(int exchangeId, int marketId)
{
    {
        std::lock_guard<std::mutex> locker(FRespLock);
        FNotifies.push_back({exchangeId, marketId, false});
    }
    FRespChanged.notify_one();
}

TStreamAPI::~TStreamAPI()
{
    // Disconnect only asks the socket thread to stop. Its events hold a plain `this`, so the
    // threads are joined below before the members go. The lists are swapped out under FThreadLock
    // and joined without it, because a thread that is ending may still need that lock.
    Disconnect();
    std::vector<std::shared_ptr<TStreamAPIThread>> started;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        started.swap(FStartedThreads);
    }
    for (const auto& thread : started) {
        thread->Terminate();
        thread->Join();
    }
    std::vector<std::unique_ptr<TWorkThread>> retired;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        retired.swap(FRetiredWork);
    }
    retired.clear();
}

void TStreamAPI::Connect()
{
    FIgnoreNextDisconnect = false;
    // The work thread's exchange clients come first: without a session token
    // this raises and the current connection stays as it is.
    std::array<std::shared_ptr<TExchangeAPI>, kSlotCount> apis;
    for (auto& client : apis)
        client = CreateSessionAPI();

    // The socket goes before the work thread, so the source of new lines is told to stop first.
    // Called from a work thread event, StopWorkThread does not wait, and FCacheLock keeps the old
    // and the new thread apart.
    DropSocketThread();
    StopWorkThread(true);
    {
        // Lines an earlier connection read but nobody took in are not this
        // connection's: a bad one among them would end it at once.
        std::lock_guard<std::mutex> locker(FRespLock);
        FRespLines.Clear();
    }
    // Allows one report again: ConnectionLost tells of a loss once for each Connect.
    FDisconnectReported = false;

    const std::weak_ptr<TStreamAPI> weakSelf = weak_from_this();
    TStreamAPIThread::TEvents events;
    events.OnResponse = [this](TStreamAPIThread&, std::span<const std::string_view> lines) {
        LinesReceived(lines);
    };
    events.OnGetRequest = [this](TStreamAPIThread&, std::string& request) {
        std::lock_guard<std::mutex> locker(FReqLock);
        if (!FReqQueue.empty()) {
            request = std::move(FReqQueue.front());
            FReqQueue.pop_front();
        }
    };
    events.OnGetNewId = [](TStreamAPIThread&, int& newId) { newId = TakeStreamRequestId(); };
    events.OnDisconnect = [this](TStreamAPIThread&) { ConnectionLost(); };

    std::lock_guard<std::mutex> locker(FThreadLock);
    // Finished threads of earlier connections are joined now rather than at
    // the end.
    std::erase_if(FStartedThreads, [](const std::shared_ptr<TStreamAPIThread>& thread) {
        if (!thread->Finished())
            return false;
        thread->Join();
        return true;
    });
    FWorkThread = std::make_unique<TWorkThread>(*this, std::move(apis));
    const std::uint64_t serial = ++FSerial;
    // This event is delivered later on the main thread, when the client may be gone or connected
    // anew. The weak pointer covers the first case, the serial the second: the end of connection 4
    // is ignored once connection 5 has been made.
    events.OnTerminate = [weakSelf, serial](TStreamAPIThread&) {
        try {
            QueueOnMainThread([weakSelf, serial] {
                if (const auto self = weakSelf.lock())
                    self->SocketEnded(serial);
            });
        } catch (const std::exception& error) {
            qWarning("Stream connection end not delivered: %s", error.what());
        }
    };
    FAPIThread = std::make_shared<TStreamAPIThread>(std::move(events), FTimings);
    FStartedThreads.push_back(FAPIThread);
}

void TStreamAPI::Disconnect()
{
    // The subscription records and their clocks are kept, so that subscribing after a new Connect
    // can resume. Marking the loss as reported before the threads stop keeps a disconnect asked
    // for by the program from firing OnDisconnect.
    ClearState();
    FDisconnectReported = true;
    DropSocketThread();
    StopWorkThread(true);
}

void TStreamAPI::ClearState()
{
    {
        std::lock_guard<std::mutex> locker(FIdLock);
        FConnectionId.clear();
    }
    FSubscribedToMC = false;
    FSubscribedToOC = false;
    FReadyToSubscribe = false;
    FSubscribingToMC = false;
    FSubscribingToOC = false;
}

void TStreamAPI::DropSocketThread()
{
    std::shared_ptr<TStreamAPIThread> thread;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        // Taken out under the lock, so only one caller gets the thread. It is not joined here, as
        // this may run on the work thread; FStartedThreads keeps the object alive until Connect or
        // the destructor joins it.
        thread = std::move(FAPIThread);
    }
    if (thread) {
        thread->ClearEvents();
        thread->Terminate();
    }
}

// Without `wait` the thread is only told to end and stays in FWorkThread. With it, the thread is
// joined outside FThreadLock, since its Fail may be waiting for that lock in DropSocketThread.
void TStreamAPI::StopWorkThread(bool wait)
{
    std::unique_ptr<TWorkThread> thread;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        if (!wait) {
            if (FWorkThread)
                FWorkThread->Terminate();
            return;
        }
        thread = std::move(FWorkThread);
    }
    if (!thread)
        return;
    thread->Terminate();
    if (thread->IsCurrentThread()) {
        // Asked from one of its own events: it ends when the event returns
        // and is joined later.
        std::lock_guard<std::mutex> locker(FThreadLock);
        FRetiredWork.push_back(std::move(thread));
        return;
    }
    thread->Join();
}

void TStreamAPI::ConnectionLost()
{
    QString connectionId;
    {
        std::lock_guard<std::mutex> locker(FIdLock);
        // Read before ClearState empties it, so the handler still learns which connection was
        // lost.
        connectionId = FConnectionId;
    }
    ClearState();
    // Both the socket thread and a failing work thread can get here; the exchange lets only the
    // first one through. The second leaves before it could use up FIgnoreNextDisconnect.
    if (FDisconnectReported.exchange(true))
        return;
    if (FIgnoreNextDisconnect.exchange(false))
        return;
    if (OnDisconnect)
        OnDisconnect(*this, connectionId);
}

void TStreamAPI::SocketEnded(std::uint64_t serial)
{
    QString errorCode;
    QString errorMessage;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        if (serial != FSerial || !FAPIThread)
            return; // a connection that has been dropped since
        errorCode = FAPIThread->ConnErrorCode();
        errorMessage = FAPIThread->ConnErrorMsg();
        FAPIThread.reset();
        // The work thread may still have lines to read, so it is asked to finish them rather than
        // terminated. Active() stays true until it has.
        if (FWorkThread)
            FWorkThread->EndAfterQueue();
    }
    if (!errorCode.isEmpty() && OnConnection)
        OnConnection(*this, false, QString(), errorCode, errorMessage);
}

void TStreamAPI::LinesReceived(std::span<const std::string_view> lines)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> locker(FRespLock);
        for (const std::string_view line : lines)
            FRespLines.Append(line);
        // Read under the lock together with the append. A busy work thread finds the lines by
        // itself, which saves a wake-up for every batch.
        wake = FWorkWaiting;
    }
    FLinesReceived.fetch_add(lines.size(), std::memory_order_relaxed);
    if (wake)
        FRespChanged.notify_one();
}

void TStreamAPI::TLineBlock::Append(std::string_view line)
{
    // Stores the offset and length, not a pointer, because FBytes may move when it grows. It must
    // come before the bytes are appended, while the size is still the start of the new line.
    FLines.push_back({FBytes.size(), line.size()});
    FImage = FImage || line.size() >= TStreamAPIThread::ImageLineBytes;
    AppendPaddedStreamLine(FBytes, line);
}

void TStreamAPI::TLineBlock::Clear()
{
    FLines.clear();
    // clear() would keep the memory, so a block that grew too large is swapped with an empty
    // string instead. Above 2 MiB this happens in any case; below that only when the block held an
    // image line and has more room than ImageLineBytes.
    if (FBytes.capacity() > kKeptLineBytes || (FImage && FBytes.capacity() > TStreamAPIThread::ImageLineBytes))
        std::string().swap(FBytes);
    else
        FBytes.clear();
    FImage = false;
}

// Without a socket thread the line stays in the queue until a connection fetches it. Wake is
// called without FThreadLock, on a copy of the pointer that keeps the thread object alive.
void TStreamAPI::QueueRequest(std::string line)
{
    {
        std::lock_guard<std::mutex> locker(FReqLock);
        FReqQueue.push_back(std::move(line));
    }
    std::shared_ptr<TStreamAPIThread> thread;
    {
        std::lock_guard<std::mutex> locker(FThreadLock);
        thread = FAPIThread;
    }
    if (thread)
        thread->Wake();
}

bool TStreamAPI::Connected() const
{
    std::lock_guard<std::mutex> locker(FThreadLock);
    return FWorkThread && !FWorkThread->Finished() && FAPIThread && FAPIThread->Connected();
}

bool TStreamAPI::Active() const
{
    std::lock_guard<std::mutex> locker(FThreadLock);
    return FWorkThread && !FWorkThread->Finished();
}

QString TStreamAPI::ConnectionId() const
{
    std::lock_guard<std::mutex> locker(FIdLock);
    return FConnectionId;
}

void TStreamAPI::Authenticate(const QString& token)
{
    {
        std::lock_guard<std::mutex> locker(FIdLock);
        FToken = token;
    }
    const int id = TakeStreamRequestId();
    // The token and the id are stored before the request is queued, because the answer may be
    // handled on the work thread before this method returns.
    FLastAuthId = id;
    QueueRequest("{\"op\":\"authentication\", \"id\":" + std::to_string(id) + ", \"appKey\":\""
                 + JsonEscaped(ConfiguredAppKey()) + "\", \"session\":\"" + JsonEscaped(token) + "\"}");
}

void TStreamAPI::MarketSubscription(const QString& marketIds, bool allOffers, int levels)
{
    FSubscribingToMC = true;
    try {
        std::string initialClk;
        std::string clk;
        bool resume = false;
        {
            std::lock_guard<std::mutex> locker(FMSLock);
            // Compared with the stored form, which is sorted and quoted. After subscribing to
            // 1.2,1.1 the record holds "1.1","1.2", and only that text, as
            // GetMarketSubscriptionInfo returns it, can resume.
            resume = FMSubsInfo.MarketIds == marketIds && !FMSubsInfo.InitialClk.empty()
                     && !FMSubsInfo.Clk.empty();
            if (resume) {
                initialClk = FMSubsInfo.InitialClk;
                clk = FMSubsInfo.Clk;
            }
        }
        const int id = TakeStreamRequestId();
        QStringList items = SplitCommaItems(marketIds);
        items.sort();
        QString stored;
        std::string listed;
        for (const QString& item : std::as_const(items)) {
            if (!stored.isEmpty()) {
                stored += QLatin1Char(',');
                listed += ',';
            }
            // Quotes are doubled so that SplitCommaItems reads the same items back from the stored
            // text.
            stored += QLatin1Char('"') + QString(item).replace(QLatin1String("\""), QLatin1String("\"\""))
                      + QLatin1Char('"');
            listed += '"' + JsonEscaped(item) + '"';
        }
        const std::string fields = std::string(allOffers ? "\"EX_ALL_OFFERS\"" : "\"EX_BEST_OFFERS\"")
                                   + ",\"EX_MARKET_DEF\",\"EX_LTP\",\"EX_TRADED_VOL\",\"EX_TRADED\",\"SP_PROJECTED\"";
        const std::string levelsPrefix =
            allOffers ? std::string() : "\"ladderLevels\": " + std::to_string(levels) + ", ";
        {
            std::lock_guard<std::mutex> locker(FMSLock);
            // The new id is in place before the request leaves, so its answer is recognised. The
            // clocks start empty; until the exchange sends new ones, another subscription asks for
            // a full image.
            FMSubsInfo.Id = id;
            FMSubsInfo.InitialClk.clear();
            FMSubsInfo.Clk.clear();
            FMSubsInfo.MarketIds = stored;
            FMSubsInfo.AllOffers = allOffers;
        }
        std::string line = "{\"op\":\"marketSubscription\", \"id\":" + std::to_string(id)
                           + ", \"segmentationEnabled\":false, \"marketFilter\":{\"marketIds\":[" + listed
                           + "]}, \"marketDataFilter\":{" + levelsPrefix + "\"fields\":[" + fields + "]}";
        // The line is still missing its last brace, which QueueSubscription adds behind the
        // clocks. FMSLock must be free here, because the callback takes it to forget the
        // subscription when queueing raises.
        QueueSubscription(std::move(line), resume, initialClk, clk, [this] {
            std::lock_guard<std::mutex> locker(FMSLock);
            FMSubsInfo = TMarketSubsInfo();
        });
    } catch (...) {
        FSubscribingToMC = false;
        throw;
    }
}

void TStreamAPI::QueueSubscription(std::string line, bool resume, const std::string& initialClk,
                                   const std::string& clk, const std::function<void()>& forget)
{
    if (resume)
        line += ", \"initialClk\":\"" + JsonEscaped(initialClk) + "\", \"clk\":\"" + JsonEscaped(clk) + "\"";
    line += '}';
    try {
        QueueRequest(std::move(line));
    } catch (...) {
        forget();
        throw;
    }
}

bool TStreamAPI::GetMarketSubscriptionInfo(QString& marketIds, bool& allOffers) const
{
    std::lock_guard<std::mutex> locker(FMSLock);
    if (FMSubsInfo.Id <= 0)
        return false;
    marketIds = FMSubsInfo.MarketIds;
    allOffers = FMSubsInfo.AllOffers;
    return true;
}

void TStreamAPI::OrderSubscription()
{
    FSubscribingToOC = true;
    try {
        std::string initialClk;
        std::string clk;
        const int id = TakeStreamRequestId();
        bool resume = false;
        {
            std::lock_guard<std::mutex> locker(FOSLock);
            // The filter is the same in each order subscription, so the two clocks alone decide
            // about a resume. They are read and emptied under one lock, so a change line cannot
            // move them in between.
            resume = !FOSubsInfo.InitialClk.empty() && !FOSubsInfo.Clk.empty();
            if (resume) {
                initialClk = FOSubsInfo.InitialClk;
                clk = FOSubsInfo.Clk;
            }
            FOSubsInfo.Id = id;
            FOSubsInfo.InitialClk.clear();
            FOSubsInfo.Clk.clear();
        }
        std::string line = "{\"op\":\"orderSubscription\", \"id\":" + std::to_string(id)
                           + ", \"segmentationEnabled\":false, \"orderFilter\":{\"includeOverallPosition\":true}";
        QueueSubscription(std::move(line), resume, initialClk, clk, [this] {
            std::lock_guard<std::mutex> locker(FOSLock);
            FOSubsInfo = TOrderSubsInfo();
        });
    } catch (...) {
        FSubscribingToOC = false;
        throw;
    }
}

bool TStreamAPI::GetOrderSubsInfo(int& id) const
{
    std::lock_guard<std::mutex> locker(FOSLock);
    // No order subscription is recorded; `id` is left as the caller had it.
    if (FOSubsInfo.Id <= 0)
        return false;
    id = FOSubsInfo.Id;
    return true;
}
