#pragma once

#include <model/exception.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The stream endpoint could not be reached: no address, refused, time-out.
class EStreamConnectError : public ExceptionOf<EStreamConnectError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The TLS handshake failed: among others an untrusted certificate or one for
// another host name.
class EStreamTlsError : public ExceptionOf<EStreamTlsError> {
public:
    using ExceptionOf::ExceptionOf;
};

// An established stream connection broke: closed by the peer, a socket
// error, an unanswered heartbeat or a line that stopped half-way.
class EStreamLinkError : public ExceptionOf<EStreamLinkError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The periods of one stream connection, in milliseconds unless named otherwise.
struct TStreamTimings {
    // Silence in both directions after which a heartbeat goes out.
    int HeartbeatMs = 10000;
    // An unanswered heartbeat older than this ends the connection.
    int DeadLinkMs = 5000;
    // A partial line (or a write) that makes no progress for this long ends
    // the connection: a peer stopping mid-line must not hold the link open.
    int StalledLineMs = 15000;
    // TCP connect and TLS handshake together.
    int ConnectTimeoutMs = 15000;
    // The longest line taken: a longer one ends the connection rather than
    // grow the buffer without end. Far above the largest real line (a market
    // image of a full subscription is a few megabytes).
    std::size_t MaxLineBytes = 256u * 1024u * 1024u;
    // Microseconds. After a read that brought bytes, the thread waits this
    // long before it reads again, so that a busy link's changes are read and
    // handed over several at a time, one wake-up of the reader for them all,
    // rather than each change paying every thread's wake-up. A change on a
    // quiet link is read at once; on a busy one it waits at most this long.
    // 0: every change is read as it comes.
    int GatherUs = 1000;
};

// The socket side of one Stream API connection: its own thread connects over
// TLS (1.2 or later, the peer's certificate and host name checked against the
// program's trust store) to the stream endpoint of the login domain, writes
// the request lines its owner hands it, hands back every line it reads, keeps
// the link alive with heartbeats and ends it when a heartbeat goes
// unanswered.
//
// Every message is one JSON object on one line. A cycle writes every request
// the owner has queued, then hands over every complete line that has arrived,
// then runs the keep-alive step. A cycle that read bytes then lets more
// gather (TStreamTimings::GatherUs, cut short by Wake) and the next reads all
// that came; an idle cycle waits for data (at most 10 ms, cut short by Wake).
//
// Events run on the connection's thread, under the events lock: ClearEvents
// waits for a running event to return, so after it no event starts. The owner
// clears the events before it abandons the thread.
class TStreamAPIThread {
public:
    static constexpr const char* NoNewIdHandlerText = "The OnGetNewId event not Assigned.";
    // A line this long or longer is an image: a connection's image (up to
    // 200 markets) is a line of a megabyte or two, a thousand watched
    // markets take six connections, and a quiet link may send nothing after
    // it for long, so the room it took is given back.
    static constexpr std::size_t ImageLineBytes = 256 * 1024;
    // The thread's name as the system lists it (top -H, /proc/<pid>/task),
    // so that its share of the processor can be told apart.
    static constexpr const char* ThreadName = "stream-socket";

    // Lines arrived, oldest first (without their line ends; never empty).
    // They are handed over together, so a busy link costs one call per read
    // rather than one per line.
    using TResponseEvent = std::function<void(TStreamAPIThread& sender, std::span<const std::string_view> lines)>;
    // The next request to write; leave it empty when there is none.
    using TRequestEvent = std::function<void(TStreamAPIThread& sender, std::string& request)>;
    // A fresh request id for a heartbeat.
    using TIdEvent = std::function<void(TStreamAPIThread& sender, int& newId)>;
    using TNotifyEvent = std::function<void(TStreamAPIThread& sender)>;

    struct TEvents {
        TResponseEvent OnResponse;
        TRequestEvent OnGetRequest;
        TIdEvent OnGetNewId;
        // An established connection ended.
        TNotifyEvent OnDisconnect;
        // The thread's run is over (connected or not); the last event.
        TNotifyEvent OnTerminate;
    };

    // Starts the thread at once with its events.
    explicit TStreamAPIThread(TEvents events, TStreamTimings timings = {});
    // Asks the thread to end and joins it. Never call it from the thread.
    ~TStreamAPIThread();
    TStreamAPIThread(const TStreamAPIThread&) = delete;
    TStreamAPIThread& operator=(const TStreamAPIThread&) = delete;

    // True while the TLS connection is up.
    bool Connected() const { return FConnected.load(std::memory_order_acquire); }
    // The class name and message of the failure that ended the connect; ""
    // when the connect did not fail.
    QString ConnErrorCode() const;
    QString ConnErrorMsg() const;

    // No more events from now on (waits for one that is running).
    void ClearEvents();
    // Asks the thread to end; does not wait.
    void Terminate();
    // A request is waiting: cut an idle wait short.
    void Wake();
    // The run has ended; Join returns at once.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // The room the input buffer held after the latest read that brought
    // bytes.
    std::size_t InputRoom() const { return FInputRoom.load(std::memory_order_relaxed); }
    void Join();

private:
    void Execute();
    void Connect();
    void Loop();
    void Close();
    void WriteLine(std::string_view text);
    struct TReceived {
        std::size_t Bytes = 0;
        // It stopped with more to read (a batch's worth came); otherwise it
        // read all the link had, and the socket is waited on next rather
        // than tried again.
        bool More = false;
    };
    // Reads what has arrived and hands over each complete line. `toEnd`:
    // reads until the socket has nothing left, rather than until what one
    // read of the socket brought is used up.
    TReceived Receive(bool toEnd);
    void KeepAlive();
    // Waits until the socket is ready for `events` (POLLIN/POLLOUT, or 0 for
    // none), Wake or the end of `period`; true when the socket is ready.
    bool Wait(short events, std::chrono::microseconds period);
    bool WaitSocket(short events, int timeoutMs);
    // Lets bytes gather for `period`, cut short by Wake.
    void Gather(std::chrono::microseconds period);
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    std::string NextRequest();

    TStreamTimings FTimings;
    mutable std::recursive_mutex FEventsLock;
    TEvents FEvents;

    int FSocket = -1;
    int FWakeFd = -1;
    struct ssl_ctx_st* FContext = nullptr;
    struct ssl_st* FSsl = nullptr;

    // Milliseconds of the clock in force; NeverMs until the first time.
    static constexpr std::int64_t NeverMs = INT64_MIN / 4;
    std::int64_t FLastReqTime = NeverMs;
    std::int64_t FLastRespTime = NeverMs;
    std::int64_t FLastHeartbeatTime = NeverMs;
    std::int64_t FPartialSince = NeverMs;

    std::string FInput;       // received bytes not yet handed over
    std::vector<std::string_view> FLines; // the complete lines of one read
    std::size_t FScanned = 0; // bytes of FInput known to hold no line end
    std::atomic<std::size_t> FInputRoom{0};

    mutable std::mutex FErrorLock;
    QString FConnErrorCode;
    QString FConnErrorMsg;

    std::atomic<bool> FConnected{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
