/*
 * Serves a line-based JSON stream over TLS on a loopback port, with one thread that accepts and
 * one thread for each connection. Serve writes what waits in a connection's Out, reads complete
 * lines and hands them to HandleLine, which answers by queueing more text with Send. A test sets
 * an image, pushes changes, arms failures and waits for what the client sent; those calls only
 * queue text and wake the connection's thread through its eventfd. FLock guards the shared state
 * and FChanged reports its changes to the waiting methods. Start comes before any connection, and
 * Stop or the destructor ends the threads.
 */
#include "exchange_double_stream.h"

#include <exchange/stream_api.h>
#include <tests/exchange_double/exchange_double.h>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A clock is this prefix and the number of changes pushed so far, "dbl3" after three; ChangeLine
// writes it and ClkIndex reads it back.
constexpr const char* kClkPrefix = "dbl";

// Adds one to an eventfd, which makes it readable and so ends a poll on it, even one that begins
// only later.
void Signal(int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// One read sets the counter back to zero, so several signals cost one wake-up. The descriptor is
// non-blocking, so this returns at once when there is nothing to read.
void Drain(int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The number of changes a clock of ours stands for; -1 for another text.
int ClkIndex(const std::string& clk)
{
    const std::string prefix = kClkPrefix;
    if (clk.compare(0, prefix.size(), prefix) != 0 || clk.size() == prefix.size())
        return -1;
    int index = 0;
    for (std::size_t i = prefix.size(); i < clk.size(); ++i) {
        // The bound is tested before the multiplication: the largest result is 100000000 * 10 + 9,
        // which still fits an int.
        if (clk[i] < '0' || clk[i] > '9' || index > 100000000)
            return -1;
        index = index * 10 + (clk[i] - '0');
    }
    return index;
}

// The texts of the elements of a JSON array text that is known to be valid.
std::vector<std::string_view> ArrayElements(std::string_view array)
{
    // The views point into the given text, which has to outlive them. In [{"a":[1,2]},3] the
    // commas count only at depth 1, so the elements are {"a":[1,2]} and 3.
    std::vector<std::string_view> elements;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t start = std::string_view::npos;
    // Only the first character of an element at depth 1 sets its start; deeper characters and the
    // outer bracket itself, met at depth 0, change nothing.
    auto open = [&](std::size_t at) {
        if (depth == 1 && start == std::string_view::npos)
            start = at;
    };
    // Without a start there is no element, which is how an empty array gives an empty list.
    auto close = [&](std::size_t at) {
        if (start != std::string_view::npos)
            elements.push_back(array.substr(start, at - start));
        start = std::string_view::npos;
    };
    for (std::size_t at = 0; at < array.size(); ++at) {
        const char ch = array[at];
        // Brackets and commas inside a string are text, and a quote after a backslash does not end
        // the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        switch (ch) {
        case '"':
            open(at);
            inString = true;
            break;
        case '[':
        case '{':
            open(at);
            ++depth;
            break;
        case ']':
        case '}':
            if (--depth == 0)
                close(at);
            break;
        case ',':
            if (depth == 1)
                close(at);
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        default:
            open(at);
        }
    }
    return elements;
}

} // namespace

// Shared by the thread in Serve, which owns the socket and the TLS state, and by the test's calls,
// which reach it through FConnections under FLock.
struct TDoubleStream::TConnection {
    int Fd = -1;
    SSL* Ssl = nullptr;
    int WakeFd = -1;
    std::string Out; // waiting to be written; under FLock
    bool Writing = false; // bytes taken from Out not all written yet; under FLock
    // A request to close, not the state: Serve writes what is queued first and closes afterwards.
    bool Close = false;
    // True from the finished handshake until Serve ends; nothing is queued for a connection that
    // is not open.
    bool Open = false;
    bool Authenticated = false;
    std::string Id;
    // Indexed by TKind; 0 means no subscription, and PushChange passes such a connection over.
    int SubscriptionId[2] = {0, 0};
    // The market filter of the last accepted market subscription; empty means every market.
    std::vector<std::string> MarketIds;
};

TDoubleStream::TDoubleStream(TExchangeDouble& exchange, TDoubleCertificate certificate)
    : FExchange(exchange)
    , FCertificate(certificate)
{
}

TDoubleStream::~TDoubleStream()
{
    Stop();
}

std::string TDoubleStream::BaseUrl() const
{
    return "https://127.0.0.1:" + std::to_string(FPort);
}

// Does nothing while the listener exists. After Stop it may be called again and then gets a new
// port.
void TDoubleStream::Start()
{
    if (FListen >= 0)
        return;
    const TDoubleKeyPair pair = DoubleServerCertificate(FCertificate);
    FContext = SSL_CTX_new(TLS_server_method());
    if (!FContext || SSL_CTX_use_certificate(FContext, pair.Certificate) != 1
        || SSL_CTX_use_PrivateKey(FContext, pair.Key) != 1)
        throw std::runtime_error("the stream double has no certificate");
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    // Serve retries a blocked write from a string that may have grown and moved in the meantime;
    // without the moving-buffer mode OpenSSL refuses such a retry. Partial writes let it count its
    // progress record by record.
    SSL_CTX_ctrl(FContext, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
                 nullptr);

    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back for FPort.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(FListen, 64) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the stream double could not bind 127.0.0.1");
    FPort = ntohs(address.sin_port);
    FStopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
        std::lock_guard<std::mutex> locker(FLock);
        // Cleared before the accept thread starts, or a start after a Stop would end with the
        // first connection.
        FStopping = false;
    }
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

// Connections leave their loops without writing what is still queued. The lock is released before
// the joins, because each connection's thread needs it to finish.
void TDoubleStream::Stop()
{
    if (FListen < 0)
        return;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> locker(FLock);
        FStopping = true;
        for (const auto& connection : FConnections)
            Signal(connection->WakeFd);
    }
    Signal(FStopFd);
    // The accept thread is joined before FThreads is taken, so no connection thread can be added
    // afterwards and be missed.
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    {
        std::lock_guard<std::mutex> locker(FLock);
        threads.swap(FThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
    ::close(FListen);
    ::close(FStopFd);
    FListen = -1;
    FStopFd = -1;
    FPort = 0;
    SSL_CTX_free(FContext);
    FContext = nullptr;
}

// Returns the stream to an empty state while the listener and its port stay. FNextConnection is
// not set back, so connection ids are not used twice.
void TDoubleStream::Reset()
{
    CloseConnections();
    WaitForOpenCount(0, std::chrono::seconds(5));
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> locker(FLock);
        threads.swap(FThreads);
        FReceived.clear();
        FReceivedOn.clear();
        FSent.clear();
        for (int kind = 0; kind < 2; ++kind) {
            FImage[kind].clear();
            FChanges[kind].clear();
        }
        FNextClk = 1;
        FSilent = false;
        FFailOp.clear();
        FAccepted = 0;
        FFailedHandshakes = 0;
    }
    // Joined without the lock, which the threads need for their last step in Serve.
    for (std::thread& thread : threads)
        thread.join();
}

void TDoubleStream::AcceptLoop()
{
    // Named so that a benchmark can tell the exchange's threads from the
    // program's; the connections' threads inherit the name.
    pthread_setname_np(pthread_self(), DoubleThreadName);
    for (;;) {
        // The set is built anew each round, so after an interrupted poll both revents are 0 and
        // the loop just goes round again.
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        // The new socket is non-blocking, so that the TLS calls in Serve return and its thread can
        // also watch the wake descriptor.
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        auto connection = std::make_shared<TConnection>();
        connection->Fd = fd;
        connection->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        std::lock_guard<std::mutex> locker(FLock);
        // Tested under the same lock that adds the connection: either Stop finds it in the list
        // and wakes it, or it is dropped here.
        if (FStopping) {
            ::close(fd);
            ::close(connection->WakeFd);
            return;
        }
        FConnections.push_back(connection);
        FThreads.emplace_back([this, connection] { Serve(connection); });
    }
}

// The thread holds its own shared pointer, so the connection outlives its removal from
// FConnections at the end.
void TDoubleStream::Serve(const std::shared_ptr<TConnection>& connection)
{
    TConnection& c = *connection;
    c.Ssl = SSL_new(FContext);
    SSL_set_fd(c.Ssl, c.Fd);
    bool handshaken = false;
    // A client that never finishes the handshake is given up after ten seconds and counted as
    // failed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // SSL_get_error also looks at the thread's error queue, so an old entry could make a plain
        // "try again" look like a failure.
        ERR_clear_error();
        const int result = SSL_accept(c.Ssl);
        if (result == 1) {
            handshaken = true;
            break;
        }
        const int error = SSL_get_error(c.Ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        pollfd fds[2] = {{c.Fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0},
                         {c.WakeFd, POLLIN, 0}};
        ::poll(fds, 2, 100);
        std::lock_guard<std::mutex> locker(FLock);
        if (FStopping)
            break;
    }
    {
        std::lock_guard<std::mutex> locker(FLock);
        if (handshaken) {
            ++FAccepted;
            // Has to come before Send, which drops text for a connection that is not open. Because
            // the other senders skip it too until now, the connection message is the first line
            // the client gets.
            c.Open = true;
            c.Id = "dbl-" + std::to_string(FNextConnection++);
            Send(c, R"({"op":"connection","connectionId":")" + c.Id + R"("})");
        } else {
            ++FFailedHandshakes;
        }
        FChanged.notify_all();
    }

    std::string outgoing;
    std::size_t written = 0;
    std::string input;
    char buffer[16 * 1024];
    // One round takes the queued text, writes as much as the socket accepts, waits, reads what has
    // arrived and handles the complete lines.
    while (handshaken) {
        bool close = false;
        {
            std::lock_guard<std::mutex> locker(FLock);
            if (FStopping)
                break;
            if (!c.Out.empty()) {
                // Once Out is emptied into the local buffer, this flag alone tells
                // WaitUntilWritten that bytes are still on their way.
                c.Writing = true;
                if (written == outgoing.size()) {
                    outgoing.swap(c.Out);
                    written = 0;
                    c.Out.clear();
                } else {
                    // The rest of a blocked write stays in front, so the lines keep their order
                    // and the retry starts with the same bytes.
                    outgoing += c.Out;
                    c.Out.clear();
                }
            }
            // Read in the same locked step as Out, so a status queued just before Close was set is
            // written before the connection ends.
            close = c.Close;
        }
        bool wantWrite = false;
        while (written < outgoing.size()) {
            ERR_clear_error();
            // At most 1 MiB is offered per call, which keeps the length within the int that
            // SSL_write takes.
            const int result = SSL_write(c.Ssl, outgoing.data() + written,
                                         static_cast<int>(std::min<std::size_t>(outgoing.size() - written, 1 << 20)));
            if (result > 0) {
                written += static_cast<std::size_t>(result);
                continue;
            }
            const int error = SSL_get_error(c.Ssl, result);
            // The socket is full for now: written keeps the position and the next round goes on
            // from there.
            if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
                wantWrite = true;
                break;
            }
            // The connection is broken. Dropping the output makes the buffer count as written, so
            // the close below happens in this same round.
            close = true;
            outgoing.clear();
            written = 0;
            break;
        }
        if (written == outgoing.size()) {
            // An image of megabytes, once written, gives its room back.
            if (outgoing.capacity() > 256 * 1024)
                std::string().swap(outgoing);
            outgoing.clear();
            written = 0;
            {
                std::lock_guard<std::mutex> locker(FLock);
                if (c.Writing) {
                    c.Writing = false;
                    FChanged.notify_all();
                }
            }
            // Reached only with the buffer written out; if a write is blocked, a later round reads
            // c.Close again and closes then.
            if (close) {
                SSL_shutdown(c.Ssl);
                break;
            }
        }
        // Writability is watched only while a write is blocked; an idle socket is nearly always
        // writable and would end each poll at once.
        pollfd fds[2] = {{c.Fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {c.WakeFd, POLLIN, 0}};
        // Bytes OpenSSL has already decrypted are not seen by poll, so waiting with some pending
        // would delay them.
        if (SSL_pending(c.Ssl) == 0)
            ::poll(fds, 2, 100);
        if (fds[1].revents & POLLIN)
            Drain(c.WakeFd);
        bool ended = false;
        // Reads until the socket has no more. When the client has closed or the connection failed,
        // the complete lines received before that are still handled below.
        for (;;) {
            ERR_clear_error();
            const int result = SSL_read(c.Ssl, buffer, sizeof buffer);
            if (result > 0) {
                input.append(buffer, static_cast<std::size_t>(result));
                continue;
            }
            const int error = SSL_get_error(c.Ssl, result);
            ended = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
            break;
        }
        // Lines end in \n with an optional \r: from "a\r\nb\nc" come "a" and "b", while "c" stays
        // in input for the next round. Empty lines are skipped.
        std::size_t start = 0;
        for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n', start)) {
            std::string line = input.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            // Taken per line, so recording a line and queueing its answer are one step for
            // everyone else.
            std::lock_guard<std::mutex> locker(FLock);
            HandleLine(c, line);
        }
        input.erase(0, start);
        if (ended)
            break;
    }

    // Also the way out after a failed handshake. The descriptors are closed under the lock and
    // after the removal from the list, so no other thread can signal a number the system has given
    // to something else.
    std::lock_guard<std::mutex> locker(FLock);
    c.Open = false;
    FConnections.erase(std::remove(FConnections.begin(), FConnections.end(), connection), FConnections.end());
    SSL_free(c.Ssl);
    c.Ssl = nullptr;
    ::close(c.Fd);
    ::close(c.WakeFd);
    c.Fd = -1;
    c.WakeFd = -1;
    FChanged.notify_all();
}

// An id of 0 or less is left out, as for a request that had none; the error fields appear only
// with an error code.
std::string TDoubleStream::Status(int id, const std::string& code, const std::string& errorCode,
                                  const std::string& errorMessage, bool closed) const
{
    ordered_json status;
    status["op"] = "status";
    if (id > 0)
        status["id"] = id;
    status["statusCode"] = code;
    if (!errorCode.empty()) {
        status["errorCode"] = errorCode;
        status["errorMessage"] = errorMessage;
    }
    status["connectionClosed"] = closed;
    return status.dump();
}

// The caller holds FLock. The calls to FExchange run under it as well, so they must not come back
// into a locking method of this object.
void TDoubleStream::HandleLine(TConnection& c, const std::string& line)
{
    // Recorded before anything is checked, so a test also sees malformed lines and those that come
    // while the stream is silent. The two lists run in parallel, one connection id for each line.
    FReceived.push_back(line);
    FReceivedOn.push_back(c.Id);
    FChanged.notify_all();
    if (FSilent)
        return;
    const json request = json::parse(line, nullptr, false);
    // A line that is no JSON object gets no answer, and the connection stays open.
    if (request.is_discarded() || !request.is_object())
        return;
    const std::string op = request.contains("op") && request["op"].is_string() ? request["op"].get<std::string>()
                                                                             : std::string();
    const int id = request.contains("id") && request["id"].is_number_integer() ? request["id"].get<int>() : 0;
    // An armed failure replaces the normal handling of one request, so a failed authentication
    // does not authenticate. It is then disarmed, and "*" fits any op.
    if (!FFailOp.empty() && (FFailOp == "*" || FFailOp == op)) {
        Send(c, Status(id, "FAILURE", FFailCode, FFailMessage, FFailClose));
        c.Close = c.Close || FFailClose;
        FFailOp.clear();
        return;
    }
    auto text = [&request](const char* key) {
        return request.contains(key) && request[key].is_string() ? request[key].get<std::string>() : std::string();
    };
    if (op == "heartbeat") {
        Send(c, Status(id, "SUCCESS"));
    } else if (op == "authentication") {
        // The key is judged before the session, so with both wrong the client hears about the key.
        // The status is queued first and Close set after it, in which order Serve carries them
        // out.
        if (text("appKey") != FExchange.AppKey()) {
            Send(c, Status(id, "FAILURE", "INVALID_APP_KEY", "Invalid application key", true));
            c.Close = true;
        } else if (!FExchange.IsSessionOpen(text("session"))) {
            Send(c, Status(id, "FAILURE", "INVALID_SESSION_INFORMATION", "Invalid session information", true));
            c.Close = true;
        } else {
            c.Authenticated = true;
            Send(c, Status(id, "SUCCESS"));
        }
    } else if (op == "marketSubscription" || op == "orderSubscription") {
        if (!c.Authenticated) {
            Send(c, Status(id, "FAILURE", "NOT_AUTHORIZED", "Connection is not authenticated", true));
            c.Close = true;
            return;
        }
        const TKind kind = op == "marketSubscription" ? kMarket : kOrder;
        if (kind == kMarket) {
            // A missing filter, or one without string ids, leaves the list empty, which subscribes
            // to every market.
            std::vector<std::string> marketIds;
            if (request.contains("marketFilter") && request["marketFilter"].is_object()
                && request["marketFilter"].contains("marketIds") && request["marketFilter"]["marketIds"].is_array()) {
                for (const json& marketId : request["marketFilter"]["marketIds"])
                    if (marketId.is_string())
                        marketIds.push_back(marketId.get<std::string>());
            }
            // Refused before the connection's fields are touched, so an earlier subscription goes
            // on as it was.
            if (marketIds.size() > static_cast<std::size_t>(MaxMarketsPerSubscription)) {
                Send(c, Status(id, "FAILURE", "SUBSCRIPTION_LIMIT_EXCEEDED",
                               "trying to subscribe to " + std::to_string(marketIds.size())
                                   + " markets whereas max allowed is "
                                   + std::to_string(MaxMarketsPerSubscription)));
                return;
            }
            c.MarketIds = std::move(marketIds);
        }
        // A new subscription replaces the earlier one of its kind; later changes carry this id.
        c.SubscriptionId[kind] = id;
        Send(c, Status(id, "SUCCESS"));
        const std::vector<TChange>& changes = FChanges[kind];
        // A clock resumes only together with our initialClk and within the known changes. With
        // five changes, "dbl3" gets the fourth and fifth, "dbl5" an empty delta, and "dbl6" the
        // whole image again.
        const int index = ClkIndex(text("clk"));
        const bool resume = text("initialClk") == InitialClk && index >= 0
                            && index <= static_cast<int>(changes.size());
        std::string items;
        // An upper bound that ignores the filter, so that the text grows without being moved again
        // and again.
        std::size_t size = 0;
        for (const TItem& item : FImage[kind])
            size += item.Text.size() + 1;
        for (const TChange& change : changes)
            for (const TItem& item : change.Items)
                size += item.Text.size() + 1;
        items.reserve(size);
        // The image is kept as it was set and the changes lie beside it, so a fresh subscriber
        // gets the image followed by every change since the last Reset.
        if (!resume)
            AppendItems(items, FImage[kind], kind, c.MarketIds);
        for (std::size_t i = resume ? static_cast<std::size_t>(index) : 0; i < changes.size(); ++i)
            AppendItems(items, changes[i].Items, kind, c.MarketIds);
        // Queued under the same lock in which the id was set: PushChange comes wholly before or
        // wholly after, so no change is lost or sent twice.
        Send(c, ChangeLine(kind, id, resume ? "RESUB_DELTA" : "SUB_IMAGE", InitialClk, items));
    } else {
        Send(c, Status(id, "FAILURE", "INVALID_REQUEST", "Unknown op " + op));
    }
}

// Throws std::invalid_argument, with `what` in its text, when the input is not a valid JSON array;
// ArrayElements relies on that check.
TDoubleStream::TItems TDoubleStream::SplitItems(const std::string& array, const char* what)
{
    // Checked whole without building it, then read element by element: an
    // image of a thousand markets would otherwise take a hundred megabytes
    // of tree at once.
    std::size_t first = array.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || array[first] != '[' || !json::accept(array))
        throw std::invalid_argument(std::string(what) + " is a JSON array");
    TItems items;
    for (std::string_view element : ArrayElements(array)) {
        const json item = json::parse(element);
        // Writing the element out again removes line breaks between tokens, which would otherwise
        // split a message into several stream lines.
        TItem kept{item.dump(), {}};
        if (item.is_object() && item.contains("id") && item["id"].is_string())
            kept.MarketId = item["id"].get<std::string>();
        items.push_back(std::move(kept));
    }
    return items;
}

// Returns whether an item was added. With a market filter, items without a string id are left out;
// order items are not filtered.
bool TDoubleStream::AppendItems(std::string& list, const TItems& items, TKind kind,
                                const std::vector<std::string>& marketIds)
{
    bool any = false;
    for (const TItem& item : items) {
        if (kind == kMarket && !marketIds.empty()
            && (item.MarketId.empty()
                || std::find(marketIds.begin(), marketIds.end(), item.MarketId) == marketIds.end()))
            continue;
        // The comma depends on the list and not on the loop, so an image and its changes can be
        // appended one after another.
        if (!list.empty())
            list += ',';
        list += item.Text;
        any = true;
    }
    return any;
}

// The clock is the current number of changes, so a new change has to be in FChanges before its
// line is made. Empty `ct` and `initialClk` are left out, as in ordinary changes.
std::string TDoubleStream::ChangeLine(TKind kind, int id, const std::string& ct, const std::string& initialClk,
                                      const std::string& items) const
{
    ordered_json message;
    message["op"] = kind == kMarket ? "mcm" : "ocm";
    message["id"] = id;
    if (!initialClk.empty())
        message["initialClk"] = initialClk;
    message["clk"] = kClkPrefix + std::to_string(FChanges[kind].size());
    message["pt"] = NowMs();
    if (!ct.empty())
        message["ct"] = ct;
    // The items go in as the texts they are, last.
    std::string line = message.dump();
    // Takes off the closing brace so that the item list can follow as the last field: {..."pt":1}
    // becomes {..."pt":1,"mc":[...]}. The added brackets and name take 9 characters of the 10
    // reserved.
    line.pop_back();
    line.reserve(line.size() + items.size() + 10);
    line += kind == kMarket ? R"(,"mc":[)" : R"(,"oc":[)";
    line += items;
    line += "]}";
    return line;
}

// The caller holds FLock. The text is kept in FSent without its line end; what goes out through
// SendToAll or PushLineTo is not recorded there.
void TDoubleStream::Send(TConnection& connection, std::string text)
{
    if (!connection.Open)
        return;
    connection.Out.reserve(connection.Out.size() + text.size() + 2);
    connection.Out += text;
    connection.Out += "\r\n";
    FSent.push_back(std::move(text));
    Signal(connection.WakeFd);
}

void TDoubleStream::SendToAll(std::string bytes)
{
    std::lock_guard<std::mutex> locker(FLock);
    const auto open = std::count_if(FConnections.begin(), FConnections.end(),
                                    [](const auto& connection) { return connection->Open; });
    // With a single open connection its empty buffer is swapped with the bytes, and as no other
    // takes them nothing is lost; with more, each gets a copy.
    for (const auto& connection : FConnections) {
        if (!connection->Open)
            continue;
        // A flood is large: the only connection takes it without a copy.
        if (open == 1 && connection->Out.empty())
            connection->Out.swap(bytes);
        else
            connection->Out += bytes;
        Signal(connection->WakeFd);
    }
}

// Split before the lock is taken, so a bad array throws without touching the old image. Open
// subscribers are not told, and earlier changes stay and still follow the new image.
void TDoubleStream::SetMarketImage(const std::string& mcArray)
{
    TItems items = SplitItems(mcArray, "a market image");
    std::lock_guard<std::mutex> locker(FLock);
    FImage[kMarket] = std::move(items);
}

void TDoubleStream::SetOrderImage(const std::string& ocArray)
{
    TItems items = SplitItems(ocArray, "an order image");
    std::lock_guard<std::mutex> locker(FLock);
    FImage[kOrder] = std::move(items);
}

void TDoubleStream::PushChange(TKind kind, const std::string& items)
{
    TItems split = SplitItems(items, "a change");
    std::lock_guard<std::mutex> locker(FLock);
    // The first change gets "dbl1". It is stored before the lines are made, so ChangeLine arrives
    // at the same number.
    FChanges[kind].push_back({kClkPrefix + std::to_string(FChanges[kind].size() + 1), std::move(split)});
    const TItems& change = FChanges[kind].back().Items;
    for (const auto& connection : FConnections) {
        const int id = connection->SubscriptionId[kind];
        if (!connection->Open || id <= 0)
            continue;
        std::string list;
        // A market change without any of the connection's markets is not sent, but the clock has
        // moved on, so its next line may skip numbers. An order change goes out even with an empty
        // list.
        if (!AppendItems(list, change, kind, connection->MarketIds) && kind == kMarket)
            continue; // nothing of its markets
        Send(*connection, ChangeLine(kind, id, {}, {}, list));
    }
}

void TDoubleStream::PushMarketChange(const std::string& mcArray)
{
    PushChange(kMarket, mcArray);
}

void TDoubleStream::PushOrderChange(const std::string& ocArray)
{
    PushChange(kOrder, ocArray);
}

// Each kind counts its own changes and the longer list wins: three market and five order changes
// give "dbl5". Without changes the result is empty.
std::string TDoubleStream::LastClk() const
{
    std::lock_guard<std::mutex> locker(FLock);
    const auto& changes = FChanges[kMarket].size() >= FChanges[kOrder].size() ? FChanges[kMarket] : FChanges[kOrder];
    return changes.empty() ? std::string() : changes.back().Clk;
}

void TDoubleStream::PushLine(const std::string& text)
{
    SendToAll(text + "\r\n");
}

// Nothing is added, so bytes without a line end stay an unfinished line for the client until more
// follows.
void TDoubleStream::PushRaw(const std::string& bytes)
{
    SendToAll(bytes);
}

void TDoubleStream::Flood(const std::string& line, int count)
{
    std::string bytes;
    // A negative count is raised to 0, since as a size it would become enormous. All lines go out
    // as one block that no other message can interrupt.
    bytes.reserve((line.size() + 2) * static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        bytes += line;
        bytes += "\r\n";
    }
    SendToAll(std::move(bytes));
}

// Holds one failure at a time: a second call before a matching request replaces the first.
void TDoubleStream::FailNext(const std::string& op, const std::string& errorCode, const std::string& errorMessage,
                             bool closeConnection)
{
    std::lock_guard<std::mutex> locker(FLock);
    FFailOp = op;
    FFailCode = errorCode;
    FFailMessage = errorMessage;
    FFailClose = closeConnection;
}

// Silence covers only the answers to received lines; pushed changes and lines still go out.
void TDoubleStream::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> locker(FLock);
    FSilent = silent;
}

// Sends the first half without a line end, 5 of 11 characters, say. The silence comes first and
// lasts until SetSilent(false) or Reset.
void TDoubleStream::StallMidLine(const std::string& line)
{
    SetSilent(true);
    PushRaw(line.substr(0, line.size() / 2));
}

// Only asks for the close; use WaitForOpenCount to know when the connections have ended.
void TDoubleStream::CloseConnections()
{
    std::lock_guard<std::mutex> locker(FLock);
    for (const auto& connection : FConnections) {
        connection->Close = true;
        Signal(connection->WakeFd);
    }
}

std::vector<std::string> TDoubleStream::Received() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FReceived;
}

std::vector<std::string> TDoubleStream::Sent() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FSent;
}

// Works on the copy from Received, so the recorded lines stay unmasked. It takes no lock here
// because Received does and the mutex is not recursive.
std::vector<std::string> TDoubleStream::ReceivedPrintable() const
{
    std::vector<std::string> lines = Received();
    for (std::string& line : lines)
        line = MaskedStreamLine(line);
    return lines;
}

// Compares the parsed field, so spacing and key order do not matter; lines that are not JSON are
// passed over.
std::vector<std::string> TDoubleStream::ReceivedOp(const std::string& op) const
{
    std::vector<std::string> lines;
    for (const std::string& line : Received()) {
        const json parsed = json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.contains("op") && parsed["op"] == op)
            lines.push_back(line);
    }
    return lines;
}

// Both lists are cleared together, because ReceivedOn matches them by index.
void TDoubleStream::ClearReceived()
{
    std::lock_guard<std::mutex> locker(FLock);
    FReceived.clear();
    FReceivedOn.clear();
}

std::vector<std::string> TDoubleStream::ConnectionIds() const
{
    std::lock_guard<std::mutex> locker(FLock);
    std::vector<std::string> ids;
    for (const auto& connection : FConnections)
        if (connection->Open)
            ids.push_back(connection->Id);
    return ids;
}

// Reads the record and not the connection, so it also works after the connection has closed.
std::vector<std::string> TDoubleStream::ReceivedOn(const std::string& connectionId) const
{
    std::lock_guard<std::mutex> locker(FLock);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < FReceived.size(); ++i)
        if (FReceivedOn[i] == connectionId)
            lines.push_back(FReceived[i]);
    return lines;
}

// An empty result means a connection without a filter as well as one that is unknown or no longer
// open.
std::vector<std::string> TDoubleStream::MarketIdsOf(const std::string& connectionId) const
{
    std::lock_guard<std::mutex> locker(FLock);
    for (const auto& connection : FConnections)
        if (connection->Open && connection->Id == connectionId)
            return connection->MarketIds;
    return {};
}

void TDoubleStream::PushLineTo(const std::string& connectionId, const std::string& text)
{
    std::lock_guard<std::mutex> locker(FLock);
    for (const auto& connection : FConnections) {
        if (!connection->Open || connection->Id != connectionId)
            continue;
        connection->Out += text;
        connection->Out += "\r\n";
        Signal(connection->WakeFd);
    }
}

void TDoubleStream::CloseConnection(const std::string& connectionId)
{
    std::lock_guard<std::mutex> locker(FLock);
    for (const auto& connection : FConnections) {
        if (connection->Id != connectionId)
            continue;
        connection->Close = true;
        Signal(connection->WakeFd);
    }
}

// The condition runs with FLock held, so it must not call the locking methods of this object.
// HandleLine notifies before it answers but keeps the lock, so when the condition sees a line its
// answer is already queued.
bool TDoubleStream::WaitForReceived(const std::function<bool(const std::vector<std::string>&)>& condition,
                                    std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> locker(FLock);
    return FChanged.wait_for(locker, timeout, [&] { return condition(FReceived); });
}

bool TDoubleStream::WaitForOp(const std::string& op, std::size_t count, std::chrono::milliseconds timeout) const
{
    // Searches the raw line for this exact text, without a space after the colon. The wait ends
    // with at least `count` such lines, counted since the last clearing.
    const std::string marker = "\"op\":\"" + op + "\"";
    return WaitForReceived(
        [&](const std::vector<std::string>& lines) {
            return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                       return line.find(marker) != std::string::npos;
                   }))
                   >= count;
        },
        timeout);
}

// Counts finished handshakes since the last Reset, including connections that have closed again.
int TDoubleStream::AcceptedCount() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FAccepted;
}

int TDoubleStream::OpenCount() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return static_cast<int>(std::count_if(FConnections.begin(), FConnections.end(),
                                          [](const auto& connection) { return connection->Open; }));
}

// Waits for exactly this number; Serve notifies when a connection opens and when it ends.
bool TDoubleStream::WaitForOpenCount(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> locker(FLock);
    return FChanged.wait_for(locker, timeout, [&] {
        return std::count_if(FConnections.begin(), FConnections.end(),
                             [](const auto& connection) { return connection->Open; })
               == count;
    });
}

// Needs both tests, for the text may wait in Out or already be in Serve's own buffer. True means
// it was handed to the socket, not that the client has read it; without open connections it is
// true at once.
bool TDoubleStream::WaitUntilWritten(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> locker(FLock);
    return FChanged.wait_for(locker, timeout, [&] {
        return std::none_of(FConnections.begin(), FConnections.end(), [](const auto& connection) {
            return connection->Open && (connection->Writing || !connection->Out.empty());
        });
    });
}

// Includes handshakes that ran out of time or were cut short by Stop; Reset sets the count back to
// 0.
int TDoubleStream::FailedHandshakes() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FFailedHandshakes;
}
