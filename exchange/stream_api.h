#pragma once

#include <exchange/stream_api_thread.h>
#include <exchange/stream_market_cache.h>
#include <exchange/stream_order_cache.h>
#include <model/date_time.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TWorkThread;

// What a subscription was and how far its data had come: the request id (0
// for none) and the clocks last received for it ("" before any).
struct TBaseSubsInfo {
    int Id = 0;
    std::string InitialClk;
    std::string Clk;
};

struct TMarketSubsInfo : TBaseSubsInfo {
    // The normalised id list that was sent (see MarketSubscription).
    QString MarketIds;
    bool AllOffers = false;
};

struct TOrderSubsInfo : TBaseSubsInfo {};

// The items of a comma-separated list in which double quotes quote an item
// (a doubled quote inside stands for one); blanks around an item are
// dropped, and so are empty items.
QStringList SplitCommaItems(const QString& text);
int CountCommaItems(const QString& text);

// A request or received line fit for a log: the value of "session" (the
// session token) replaced by "***".
std::string MaskedStreamLine(std::string_view line);

// Takes the next request id: one counter for the whole process, from 1.
int TakeStreamRequestId();

// The client of one Exchange Stream API connection. Its owner connects,
// authenticates with the session token once the exchange's "connection"
// message has arrived, subscribes to market and order changes and learns of
// the answers through the events. The subscriptions' clocks outlive a
// connection, so a new connection that subscribes to the same list resumes
// where the last one stopped.
//
// Threads: the socket thread (TStreamAPIThread) writes and reads the lines;
// the work thread parses every received line and fires the events below,
// except OnDisconnect (socket thread, or the work thread when it gives a
// connection up) and OnConnection with `ok` false (the user-interface
// thread). Handlers must not block. Set the events before Connect.
//
// Owned by a std::shared_ptr (Create): a connection that ends reports to the
// user-interface thread holding the client weakly. The destructor joins every
// thread the client started; dropping a connection never waits for its
// socket thread.
class TStreamAPI : public std::enable_shared_from_this<TStreamAPI> {
public:
    static constexpr const char* NoSessionTokenText = "The Session Token is not defined.";
    // The names the system lists the work thread and its order-refresh
    // threads by.
    static constexpr const char* WorkThreadName = "stream-work";
    static constexpr const char* SlotThreadName = "stream-refresh";

    using TConnectionEvent = std::function<void(TStreamAPI& sender, bool ok, const QString& connectionId,
                                                const QString& errorCode, const QString& errorMsg)>;
    using TStatusEvent = std::function<void(TStreamAPI& sender, int id, bool ok, const QString& errorCode,
                                            const QString& errorMsg, bool connClosed)>;
    using TDisconnectEvent = std::function<void(TStreamAPI& sender, const QString& connectionId)>;
    // The live cache: copy what is kept before returning.
    using TMarketChangeEvent = std::function<void(TStreamAPI& sender, TMarketData& marketData, bool fakeEvent)>;
    using TOrderChangeEvent = std::function<void(TStreamAPI& sender, int exchangeId, int marketId,
                                                 TMarketBetData& marketBetData, bool fakeEvent)>;

    static std::shared_ptr<TStreamAPI> Create(TStreamTimings timings = {});
    ~TStreamAPI();
    TStreamAPI(const TStreamAPI&) = delete;
    TStreamAPI& operator=(const TStreamAPI&) = delete;

    // Starts a new connection, dropping the current one without a report.
    // Raises "The Session Token is not defined." without a session token.
    void Connect();
    // Ends the connection without a report; subscriptions and clocks stay.
    void Disconnect();

    // Queues the authentication with the application key and `token`.
    void Authenticate(const QString& token);
    // Subscribes to the markets of the comma-separated list `marketIds`,
    // resuming with the stored clocks when the text is the one
    // GetMarketSubscriptionInfo gives; `levels` of best prices unless
    // `allOffers`.
    void MarketSubscription(const QString& marketIds, bool allOffers, int levels);
    bool GetMarketSubscriptionInfo(QString& marketIds, bool& allOffers) const;
    // Subscribes to the account's order changes, resuming when clocks are
    // stored.
    void OrderSubscription();
    bool GetOrderSubsInfo(int& id) const;
    // The next disconnect is not reported.
    void SetIgnoreNextDisconnect(bool value) { FIgnoreNextDisconnect.store(value); }

    // The work thread and the socket thread exist and the socket is up.
    bool Connected() const;
    // A work thread runs.
    bool Active() const;
    bool ReadyToSubscribe() const { return FReadyToSubscribe.load(); }
    bool SubscribingToMC() const { return FSubscribingToMC.load(); }
    bool SubscribingToOC() const { return FSubscribingToOC.load(); }
    bool SubscribedToMC() const { return FSubscribedToMC.load(); }
    bool SubscribedToOC() const { return FSubscribedToOC.load(); }
    QString ConnectionId() const;
    // When a market or an order change message last carried status 503; 0
    // until then.
    TDateTime Last503MCMTime() const { return FLast503MCMTime.load(); }
    TDateTime Last503OCMTime() const { return FLast503OCMTime.load(); }
    // Asks the work thread to fire OnMarketChange (fakeEvent true) with the
    // market's cache, when it has one.
    void NotifyMarketChange(int exchangeId, int marketId);
    // The same with OnOrderChange and the market's order cache (made when
    // there is none).
    void NotifyOrderChange(int exchangeId, int marketId);

    // Lines received over every connection so far.
    std::uint64_t LinesReceived() const { return FLinesReceived.load(std::memory_order_relaxed); }

    TConnectionEvent OnConnection;
    TStatusEvent OnAuthentication;
    TStatusEvent OnMarketSubscription;
    TStatusEvent OnOrderSubscription;
    TStatusEvent OnStatus;
    TDisconnectEvent OnDisconnect;
    TMarketChangeEvent OnMarketChange;
    TOrderChangeEvent OnOrderChange;

private:
    friend class TWorkThread;

    explicit TStreamAPI(TStreamTimings timings);

    void QueueRequest(std::string line);
    // Ends a subscription line with its clocks when resuming and queues it;
    // `forget` undoes the stored subscription when it cannot be queued.
    void QueueSubscription(std::string line, bool resume, const std::string& initialClk, const std::string& clk,
                           const std::function<void()>& forget);
    // The socket thread's handlers.
    void LinesReceived(std::span<const std::string_view> lines);
    void SocketEnded(std::uint64_t serial);
    // Clears the connection state and fires OnDisconnect once per connection
    // (unless ignored).
    void ConnectionLost();
    // Detaches the current socket thread: no more events, asked to end, not
    // waited for.
    void DropSocketThread();
    void StopWorkThread(bool wait);
    void ClearState();

    TStreamTimings FTimings;

    // Lock order: FThreadLock before any other lock of the client. No lock
    // is held while a thread's events are cleared or an event is fired.
    mutable std::mutex FThreadLock;
    std::shared_ptr<TStreamAPIThread> FAPIThread;
    std::unique_ptr<TWorkThread> FWorkThread;
    std::vector<std::shared_ptr<TStreamAPIThread>> FStartedThreads;
    // Work threads stopped from their own events, joined at the end.
    std::vector<std::unique_ptr<TWorkThread>> FRetiredWork;
    // Counts connections: a late report of a dropped one is recognised.
    std::uint64_t FSerial = 0;

    mutable std::mutex FIdLock;
    QString FConnectionId;
    QString FToken;
    std::atomic<int> FLastAuthId{0};

    mutable std::mutex FMSLock;
    TMarketSubsInfo FMSubsInfo;
    mutable std::mutex FOSLock;
    TOrderSubsInfo FOSubsInfo;

    std::mutex FReqLock;
    std::deque<std::string> FReqQueue;

    // Received lines back to back, each followed by StreamLinePadding zero
    // bytes so that the reader takes it where it is. The socket thread
    // appends to one block while the work thread reads the one it took; an
    // emptied block goes back with its room, so a busy link's lines cost no
    // allocation (nor a free on the other thread).
    class TLineBlock {
    public:
        void Append(std::string_view line);
        std::size_t Count() const { return FLines.size(); }
        bool Empty() const { return FLines.empty(); }
        std::string_view Line(std::size_t index) const
        {
            return std::string_view(FBytes).substr(FLines[index].Start, FLines[index].Length);
        }
        // Keeps the room of a busy link's lines, not that of an image.
        void Clear();

    private:
        struct TSpan {
            std::size_t Start;
            std::size_t Length;
        };
        std::string FBytes;
        std::vector<TSpan> FLines;
        bool FImage = false; // an image among the lines
    };

    // Received lines for the work thread, and its wake-up.
    std::mutex FRespLock;
    std::condition_variable FRespChanged;
    TLineBlock FRespLines;
    bool FWorkWaiting = false;

    std::atomic<bool> FSubscribedToMC{false};
    std::atomic<bool> FSubscribedToOC{false};
    std::atomic<bool> FReadyToSubscribe{false};
    std::atomic<bool> FSubscribingToMC{false};
    std::atomic<bool> FSubscribingToOC{false};
    std::atomic<TDateTime> FLast503MCMTime{0};
    std::atomic<TDateTime> FLast503OCMTime{0};
    std::atomic<bool> FIgnoreNextDisconnect{false};
    // Set once the current connection's end has been reported.
    std::atomic<bool> FDisconnectReported{false};
    std::atomic<std::uint64_t> FLinesReceived{0};

    // The caches outlive connections (a resumed subscription carries on from
    // them); only the work thread in charge, holding FCacheLock, touches
    // them.
    std::mutex FCacheLock;
    TStreamMarketCache FMarketCache;
    TStreamOrderCache FOrderCache;

    // API-NG answers (empty when the call failed) with the description of
    // their request; guarded by FRespLock.
    struct TAnswer {
        std::string Text;
        QString Description;
    };
    std::deque<TAnswer> FBFAPIRespQueue;

    // Re-deliveries asked for: (exchange id, market id, market or orders).
    // Guarded by FRespLock, so that the work thread's wait sees them.
    struct TStreamNotify {
        int ExchangeId = 0;
        int MarketId = 0;
        bool Market = true;
    };
    std::deque<TStreamNotify> FNotifies;
};
