#pragma once

#include <tests/exchange_double/test_certificates.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TExchangeDouble;

// The name of the local exchange's threads (its servers' and their
// connections'), so that a benchmark can leave their work out of the
// program's.
inline constexpr const char* DoubleThreadName = "exchange-double";

// The Stream API of the local exchange: a TLS line server on 127.0.0.1 with
// its own ephemeral port, started and stopped with its TExchangeDouble.
//
// On accept it sends "connection"; it checks "authentication" against the
// double's application key and sessions (FAILURE and close otherwise);
// subscriptions before that get NOT_AUTHORIZED and a close. A subscription is
// answered by a SUCCESS status and a "SUB_IMAGE" made of the test's image and
// every change pushed since; one that brings back clocks the server gave out
// gets "RESUB_DELTA" with the changes after them instead. Heartbeats get a
// SUCCESS status.
//
// Changes (PushMarketChange, PushOrderChange) get the next clock ("clk" is
// the number of changes so far, as text), go to every subscribed connection as
// a delta and are kept for later images and resumes. Market change items go
// only to connections whose subscription names their "id".
//
// A market subscription of more than 200 ids is refused with
// SUBSCRIPTION_LIMIT_EXCEEDED (the connection stays open).
//
// Controls for tests: push any text, fail the next request of an op, fall
// silent, send half a line, close every connection, flood a line N times.
// Every line received is recorded, also per connection (named by the
// "connectionId" it was sent).
class TDoubleStream {
public:
    static constexpr const char* InitialClk = "dblInitClk";
    static constexpr int MaxMarketsPerSubscription = 200;

    TDoubleStream(TExchangeDouble& exchange, TDoubleCertificate certificate);
    ~TDoubleStream();
    TDoubleStream(const TDoubleStream&) = delete;
    TDoubleStream& operator=(const TDoubleStream&) = delete;

    void Start();
    void Stop();
    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // Closes every connection and forgets images, changes, controls and
    // received lines.
    void Reset();

    // The items of the "mc" (market) or "oc" (order) array of a full image,
    // as a JSON array text ("[...]"); "[]" until set.
    void SetMarketImage(const std::string& mcArray);
    void SetOrderImage(const std::string& ocArray);
    // A change, as the items of its "mc" or "oc" array ("[...]").
    void PushMarketChange(const std::string& mcArray);
    void PushOrderChange(const std::string& ocArray);
    // The clock the last change got ("" before any).
    std::string LastClk() const;

    // Sends `text` followed by CR LF to every open connection.
    void PushLine(const std::string& text);
    // Waits until every open connection has written all it was given (on
    // loopback the bytes are then in the peer's socket); false on time-out.
    bool WaitUntilWritten(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Sends `bytes` as they are (half a line, say).
    void PushRaw(const std::string& bytes);
    // Sends `line` `count` times.
    void Flood(const std::string& line, int count);
    // The next request of `op` ("*" for any) is answered by a FAILURE status
    // with these texts, and the connection is closed when `closeConnection`.
    void FailNext(const std::string& op, const std::string& errorCode, const std::string& errorMessage,
                  bool closeConnection = false);
    // Answers nothing (heartbeats included) while set.
    void SetSilent(bool silent);
    // Sends the first half of `line`, then nothing more: silent from then on.
    void StallMidLine(const std::string& line);
    // Closes every open connection (a clean TLS close).
    void CloseConnections();

    // Lines the server wrote (answers, images and changes; not the pushed
    // or flooded texts), oldest first.
    std::vector<std::string> Sent() const;
    // Lines received, oldest first, as sent.
    std::vector<std::string> Received() const;
    // The same with the value of "session" masked, for printing.
    std::vector<std::string> ReceivedPrintable() const;
    // Received lines whose "op" is `op`.
    std::vector<std::string> ReceivedOp(const std::string& op) const;
    void ClearReceived();
    // Waits until `condition` holds over the received lines; false on
    // time-out.
    bool WaitForReceived(const std::function<bool(const std::vector<std::string>&)>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool WaitForOp(const std::string& op, std::size_t count = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The ids of the open connections, oldest first.
    std::vector<std::string> ConnectionIds() const;
    // Lines received on one connection, oldest first (also after it closed).
    std::vector<std::string> ReceivedOn(const std::string& connectionId) const;
    // The market ids of an open connection's last accepted subscription.
    std::vector<std::string> MarketIdsOf(const std::string& connectionId) const;
    // Sends `text` followed by CR LF to one open connection.
    void PushLineTo(const std::string& connectionId, const std::string& text);
    // Closes one open connection (a clean TLS close).
    void CloseConnection(const std::string& connectionId);
    // Connections accepted (TLS handshake done) so far, and those open now.
    int AcceptedCount() const;
    int OpenCount() const;
    bool WaitForOpenCount(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Handshakes that failed (a client refusing the certificate).
    int FailedHandshakes() const;

private:
    struct TConnection;
    // One item of an image or change, kept as its text: an image of a
    // thousand markets is joined for each subscription, never parsed again.
    struct TItem {
        std::string Text;
        std::string MarketId; // "" when the item names none
    };
    using TItems = std::vector<TItem>;
    struct TChange {
        std::string Clk;
        TItems Items;
    };
    enum TKind { kMarket, kOrder };

    void AcceptLoop();
    void Serve(const std::shared_ptr<TConnection>& connection);
    void HandleLine(TConnection& connection, const std::string& line);
    void Send(TConnection& connection, std::string text);
    void SendToAll(std::string bytes);
    void PushChange(TKind kind, const std::string& items);
    // The items of a JSON array text; raises std::invalid_argument for
    // another text.
    static TItems SplitItems(const std::string& array, const char* what);
    // Appends to `list` (the inside of a JSON array) the items a connection
    // subscribed to `marketIds` is sent; false when none was.
    static bool AppendItems(std::string& list, const TItems& items, TKind kind,
                            const std::vector<std::string>& marketIds);
    std::string ChangeLine(TKind kind, int id, const std::string& ct, const std::string& initialClk,
                           const std::string& items) const;
    std::string Status(int id, const std::string& code, const std::string& errorCode = {},
                       const std::string& errorMessage = {}, bool closed = false) const;

    TExchangeDouble& FExchange;
    TDoubleCertificate FCertificate;
    struct ssl_ctx_st* FContext = nullptr;
    int FListen = -1;
    int FStopFd = -1;
    int FPort = 0;
    std::thread FAcceptThread;

    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    std::vector<std::shared_ptr<TConnection>> FConnections;
    std::vector<std::thread> FThreads;
    std::vector<std::string> FReceived;
    // The connection id of each line of FReceived.
    std::vector<std::string> FReceivedOn;
    std::vector<std::string> FSent;
    TItems FImage[2];
    std::vector<TChange> FChanges[2];
    int FNextClk = 1;
    bool FSilent = false;
    std::string FFailOp;
    std::string FFailCode;
    std::string FFailMessage;
    bool FFailClose = false;
    int FAccepted = 0;
    int FFailedHandshakes = 0;
    long long FNextConnection = 1;
};
