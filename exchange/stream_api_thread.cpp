/*
 * Runs one TLS connection on a thread of its own, from name lookup to close. Execute connects and
 * then loops: queued requests are written, received bytes are cut into lines and handed over, the
 * heartbeat is checked, and the thread waits for the socket or for Wake. A failure at any stage is
 * an exception that ends in Execute, which closes the link and fires the closing events. Handlers
 * run on this thread under FEventsLock, so ClearEvents called elsewhere waits for a running one.
 * The socket and the TLS objects belong to this thread alone; other threads reach it through
 * flags, locks and the wake descriptor.
 */
#include "stream_api_thread.h"

#include <exchange/endpoints.h>
#include <exchange/trust_store.h>
#include <model/clock.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The longest wait of an idle cycle, and of one step of a stalled write; a wake ends either
// sooner.
constexpr int kIdleWaitMs = 10;
// Received bytes handed over before the next cycle writes again.
constexpr std::size_t kReadBatch = 1 << 20;
// Received bytes the buffer keeps room for between reads (a busy link's
// reads of many small lines).
constexpr std::size_t kKeptInputBytes = 2 * kReadBatch;

// Takes the oldest error of this thread's OpenSSL queue and drops the rest, so that a later
// failure does not report a leftover.
QString OpenSslErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown TLS error");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// Decides how Connect checks the certificate: against an address or against a host name. The
// buffer has the size of the larger, IPv6 form, so it takes both.
bool IsIpAddress(const QByteArray& host)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.constData(), address) == 1 || inet_pton(AF_INET6, host.constData(), address) == 1;
}

// The casts matter where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
// compare below the blank and be cut off.
std::string_view Trimmed(std::string_view text)
{
    // Blanks and control characters at either end: the line end is ours.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

TStreamAPIThread::TStreamAPIThread(TEvents events, TStreamTimings timings)
    : FTimings(timings)
    , FEvents(std::move(events))
{
    // Made before the thread starts, since the thread polls it. If it cannot be made it stays
    // negative: Wake then does nothing and waits run to their timeout.
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    FThread = std::thread([this] { Execute(); });
}

// The thread must have ended before the descriptor is closed; otherwise it could poll a number the
// system has already given to another file.
TStreamAPIThread::~TStreamAPIThread()
{
    Terminate();
    Join();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

// Filled only when the connection failed before it was established; a later loss leaves it
// untouched.
QString TStreamAPIThread::ConnErrorCode() const
{
    std::lock_guard<std::mutex> locker(FErrorLock);
    return FConnErrorCode;
}

QString TStreamAPIThread::ConnErrorMsg() const
{
    std::lock_guard<std::mutex> locker(FErrorLock);
    return FConnErrorMsg;
}

// Once this returns on another thread, no handler is running and none will start. The caller must
// therefore hold no lock that a handler may want, or both would wait for ever. The lock is
// recursive so that a handler can call this itself.
void TStreamAPIThread::ClearEvents()
{
    // Declared before the locker, so it is destroyed after the unlock: whatever the handlers
    // captured is released without FEventsLock held.
    TEvents cleared;
    std::lock_guard<std::recursive_mutex> locker(FEventsLock);
    // Called from inside an event, the running function must outlive its
    // own call: swap it out and let it go when this returns.
    std::swap(FEvents, cleared);
}

// Only asks: the flag is set before the wake, so the woken thread finds it. The thread ends at its
// next check of the flag, and Join waits for that.
void TStreamAPIThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
    Wake();
}

void TStreamAPIThread::Wake()
{
    if (FWakeFd >= 0) {
        // The counter adds up, so several wakes before the thread looks merge into one.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
    }
}

// Does nothing when called from the thread itself, for instance inside an event, because a thread
// cannot wait for its own end.
void TStreamAPIThread::Join()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TStreamAPIThread::Execute()
{
    pthread_setname_np(pthread_self(), ThreadName);
    // Separates the two kinds of failure: before it is set, the error is kept for ConnErrorCode
    // and ConnErrorMsg; afterwards the end is told by OnDisconnect instead.
    bool established = false;
    try {
        Connect();
        established = true;
        FConnected.store(true, std::memory_order_release);
        Loop();
    } catch (const Exception& error) {
        if (!established) {
            std::lock_guard<std::mutex> locker(FErrorLock);
            FConnErrorCode = error.ClassName();
            FConnErrorMsg = error.Message();
        }
    } catch (const std::exception& error) {
        if (!established) {
            std::lock_guard<std::mutex> locker(FErrorLock);
            FConnErrorCode = QStringLiteral("Exception");
            FConnErrorMsg = QString::fromLocal8Bit(error.what());
        }
    } catch (...) {
        if (!established) {
            std::lock_guard<std::mutex> locker(FErrorLock);
            FConnErrorCode = QStringLiteral("Exception");
            FConnErrorMsg = QStringLiteral("Unknown exception");
        }
    }
    // The flag is cleared and the socket closed before the events fire, so a handler finds the
    // link already down.
    FConnected.store(false, std::memory_order_release);
    Close();
    {
        std::lock_guard<std::recursive_mutex> locker(FEventsLock);
        if (established && FEvents.OnDisconnect) {
            // A copy is called, because the handler may clear FEvents while it runs. What it
            // throws is swallowed: an exception leaving the thread function would end the process.
            const TNotifyEvent event = FEvents.OnDisconnect;
            try {
                event(*this);
            } catch (...) {
            }
        }
        // Fires for a failed connect too. It is looked up only now, so an OnDisconnect handler
        // that clears the events also prevents this one.
        if (FEvents.OnTerminate) {
            const TNotifyEvent event = FEvents.OnTerminate;
            try {
                event(*this);
            } catch (...) {
            }
        }
    }
    // Set last: after this the thread no longer touches the object.
    FFinished.store(true, std::memory_order_release);
}

bool TStreamAPIThread::WaitSocket(short events, int timeoutMs)
{
    return Wait(events, std::chrono::milliseconds(timeoutMs));
}

// Names no socket events, so arriving bytes do not end the pause; the period, a wake or a signal
// does.
void TStreamAPIThread::Gather(std::chrono::microseconds period)
{
    Wait(0, period);
}

// True only when the socket reports something, which includes an error or a hang-up, so the
// caller's next socket call meets the failure. A wake, a timeout or a signal gives false, and
// callers check their conditions again.
bool TStreamAPIThread::Wait(short events, std::chrono::microseconds period)
{
    // A negative descriptor is left out of the wait.
    pollfd fds[2] = {{events != 0 ? FSocket : -1, events, 0}, {FWakeFd, POLLIN, 0}};
    // ppoll refuses a negative time, hence the floor of 0. For example, 1500000 microseconds
    // become 1 second and 500000000 nanoseconds.
    const auto micros = std::max<std::int64_t>(period.count(), 0);
    const timespec timeout{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    if (ready < 0 && errno != EINTR)
        throw EStreamLinkError(QStringLiteral("poll failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        // Reading sets the counter back to 0; left standing, it would make each later wait return
        // at once.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(FWakeFd, &count, sizeof count);
    }
    return ready > 0 && fds[0].revents != 0;
}

// Lookup, TCP connect and TLS handshake share one deadline. A failure throws and leaves what was
// opened in the members, where Close, called by Execute, releases it.
void TStreamAPIThread::Connect()
{
    const TLoginDomain domain = GetGlobalLoginDomain();
    const QByteArray host = Endpoints().Host(erStream, domain).toUtf8();
    const int port = Endpoints().Port(erStream, domain);
    if (host.isEmpty() || port <= 0)
        throw EStreamConnectError(QStringLiteral("The Stream API has no address."));

    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(FTimings.ConnectTimeoutMs);
    auto remainingMs = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    };
    // Called after each unfinished wait. The waits last at most 100 ms, so the deadline and a
    // termination are noticed promptly even if no wake arrives.
    auto checkTime = [&](const char* step) {
        if (Terminated())
            throw EAbort(QStringLiteral("Operation aborted"));
        if (remainingMs() == 0)
            throw EStreamConnectError(QStringLiteral("Connect timed out (%1) to %2:%3")
                                          .arg(QLatin1String(step), QString::fromUtf8(host))
                                          .arg(port));
    };

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const QByteArray service = QByteArray::number(port);
    // The lookup blocks until the resolver answers; the time it takes counts against the deadline,
    // which the waits after it check.
    const int lookup = getaddrinfo(host.constData(), service.constData(), &hints, &addresses);
    if (lookup != 0)
        throw EStreamConnectError(QStringLiteral("Host %1 not found: %2")
                                      .arg(QString::fromUtf8(host), QString::fromLocal8Bit(gai_strerror(lookup))));
    QString lastError = QStringLiteral("no address");
    // Tries the addresses in the resolver's order until one connects. They share the remaining
    // time, so a silent address can use it up, while one that refuses passes on to the next.
    for (addrinfo* address = addresses; address && FSocket < 0; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0)
            continue;
        // Stored before connecting, because WaitSocket polls the member and Close must find the
        // descriptor if a step throws.
        FSocket = fd;
        int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        if (result < 0 && errno == EINPROGRESS) {
            while (!WaitSocket(POLLOUT, std::min(remainingMs(), 100)))
                checkTime("tcp");
            // Writable only means that the attempt is over; SO_ERROR tells how it went. The value
            // is put into errno so that the text below is right for both an immediate and a
            // delayed failure.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            result = error == 0 ? 0 : -1;
            errno = error;
        }
        if (result < 0) {
            lastError = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            FSocket = -1;
        }
    }
    freeaddrinfo(addresses);
    if (FSocket < 0)
        throw EStreamConnectError(QStringLiteral("Could not connect to %1:%2: %3")
                                      .arg(QString::fromUtf8(host))
                                      .arg(port)
                                      .arg(lastError));
    // Requests are short lines; without this the system could hold one back until earlier data is
    // acknowledged.
    const int noDelay = 1;
    setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

    FContext = SSL_CTX_new(TLS_client_method());
    if (!FContext)
        throw EStreamTlsError(OpenSslErrorText());
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    X509_STORE* store = AcquireTrustStore(QString::fromUtf8(host));
    if (!store)
        throw EStreamTlsError(QStringLiteral("The trusted certificates could not be read."));
    // The context takes its own reference, so the one acquired here is released right after.
    SSL_CTX_set1_cert_store(FContext, store);
    X509_STORE_free(store);
    // Makes the handshake fail when the certificate chain does not lead to the store set above.
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write return after part of a long line, which WriteLine needs to see
    // progress and restart its stall time.
    SSL_CTX_ctrl(FContext, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    // Records read ahead, as many as the largest record's room takes in one
    // read: a busy link's changes come in a record each, and reading each
    // record's header and body apart would take two system calls a change.
    SSL_CTX_set_read_ahead(FContext, 1);

    FSsl = SSL_new(FContext);
    if (!FSsl || SSL_set_fd(FSsl, FSocket) != 1)
        throw EStreamTlsError(OpenSslErrorText());
    // The chain check alone would accept a valid certificate issued for another host, so the
    // expected address or name is set as well. Server name indication carries names only and is
    // left out for an address.
    if (IsIpAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), host.constData());
    } else {
        // Server name indication (the library's macro casts in the old style).
        SSL_ctrl(FSsl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.constData()));
        SSL_set1_host(FSsl, host.constData());
    }
    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(FSsl);
        if (result == 1)
            break;
        const int error = SSL_get_error(FSsl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            WaitSocket(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, std::min(remainingMs(), 100));
            checkTime("tls");
            continue;
        }
        // Asked first because it names the reason, such as an expired certificate, where the
        // handshake error is only general.
        const long verify = SSL_get_verify_result(FSsl);
        if (verify != X509_V_OK)
            throw EStreamTlsError(QStringLiteral("Certificate verify failed: ")
                                  + QString::fromLatin1(X509_verify_cert_error_string(verify)));
        throw EStreamTlsError(QStringLiteral("TLS handshake failed: ") + OpenSslErrorText());
    }
}

// Each member is reset once released, so a second call finds nothing to do. This also cleans up
// after a Connect that stopped half-way.
void TStreamAPIThread::Close()
{
    if (FSsl) {
        if (FConnected.load(std::memory_order_acquire) || SSL_is_init_finished(FSsl))
            SSL_shutdown(FSsl); // best effort: the socket is non-blocking
        ERR_clear_error();
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FContext) {
        SSL_CTX_free(FContext);
        FContext = nullptr;
    }
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free has not closed it.
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

// An empty result means that nothing is queued or that no handler is set; it ends the writing part
// of a cycle.
std::string TStreamAPIThread::NextRequest()
{
    std::string request;
    std::lock_guard<std::recursive_mutex> locker(FEventsLock);
    if (FEvents.OnGetRequest) {
        const TRequestEvent event = FEvents.OnGetRequest;
        event(*this, request);
    }
    return request;
}

void TStreamAPIThread::Loop()
{
    // True when the last wait was a Gather, which tells the next Receive to read until the socket
    // is empty.
    bool gathered = false;
    while (!Terminated()) {
        for (std::string request = NextRequest(); !request.empty() && !Terminated(); request = NextRequest())
            WriteLine(request);
        if (Terminated())
            break;
        // After a wait that let bytes gather, everything is read: a read
        // stopping at what one socket read brought would take less than a
        // busy link sends in the time.
        const TReceived received = Receive(gathered);
        KeepAlive();
        // The read stopped at its batch limit with more perhaps waiting: go round without a wait,
        // but let queued requests out first.
        if (received.More)
            continue;
        // A request queued meanwhile cuts either wait short.
        gathered = FTimings.GatherUs > 0 && received.Bytes > 0;
        // Bytes just received suggest more will follow, so the pause ignores the socket and lets
        // them pile up for one read. If the next cycle brings nothing, the wait watches the socket
        // again and the first byte ends it.
        if (gathered)
            Gather(std::chrono::microseconds(FTimings.GatherUs));
        else
            WaitSocket(POLLIN, kIdleWaitMs);
    }
}

void TStreamAPIThread::WriteLine(std::string_view text)
{
    std::string line(Trimmed(text));
    line += "\r\n";
    // The request counts from before its first byte leaves: the peer may
    // answer before the write returns.
    const std::int64_t startedAt = Clock().MonotonicMs();
    std::size_t sent = 0;
    std::int64_t lastProgress = startedAt;
    while (sent < line.size()) {
        // SSL_get_error also looks at the thread's error queue, so an old entry would turn a mere
        // "try again" into a failure.
        ERR_clear_error();
        const int result = SSL_write(FSsl, line.data() + sent, static_cast<int>(line.size() - sent));
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            lastProgress = Clock().MonotonicMs();
            continue;
        }
        const int error = SSL_get_error(FSsl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            throw EStreamLinkError(QStringLiteral("Write failed: ") + OpenSslErrorText());
        if (Terminated())
            throw EAbort(QStringLiteral("Operation aborted"));
        // Measured from the last bytes accepted, not from the start: a long line may take longer
        // than StalledLineMs as long as it keeps moving.
        if (Clock().MonotonicMs() - lastProgress > FTimings.StalledLineMs)
            throw EStreamLinkError(QStringLiteral("The peer stopped reading."));
        WaitSocket(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, kIdleWaitMs);
    }
    FLastReqTime = startedAt;
}

namespace {

QString LineTooLongMessage(std::size_t maxBytes)
{
    return QStringLiteral("A line longer than %1 bytes was refused.").arg(static_cast<qulonglong>(maxBytes));
}

} // namespace

// Reads up to a batch, hands over the complete lines and keeps the unfinished rest in FInput.
// Errors are thrown only after the lines before them have been delivered. More in the result means
// that the batch limit, not an empty socket, stopped the reading.
TStreamAPIThread::TReceived TStreamAPIThread::Receive(bool toEnd)
{
    char buffer[16 * 1024];
    std::size_t received = 0;
    QString ended;
    bool readAll = false;
    // Checked before each read, so the last one may pass the limit by up to 16383 bytes.
    while (received < kReadBatch) {
        ERR_clear_error();
        const int result = SSL_read(FSsl, buffer, sizeof buffer);
        if (result > 0) {
            FInput.append(buffer, static_cast<std::size_t>(result));
            received += static_cast<std::size_t>(result);
            // Nothing read ahead is left: the socket is asked next (a read
            // now would most often find it empty).
            if (!toEnd && SSL_has_pending(FSsl) == 0) {
                readAll = true;
                break;
            }
            continue;
        }
        const int error = SSL_get_error(FSsl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            readAll = true;
            break;
        }
        // The lines that came before the end are still handed over.
        ended = error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
                    ? QStringLiteral("Connection closed gracefully.")
                    : QStringLiteral("Read failed: ") + OpenSslErrorText();
        break;
    }
    const std::int64_t now = Clock().MonotonicMs();
    if (received > 0) {
        std::size_t start = 0;
        bool tooLong = false;
        bool image = false;
        FLines.clear();
        // FScanned marks what was already searched, so a long line arriving in pieces is not
        // searched again from its start. With "ab\r\ncd" in FInput the line end is at 3: "ab" is
        // delivered, start becomes 4, "cd" remains and the next search begins at 2.
        for (;;) {
            const void* end = std::memchr(FInput.data() + FScanned, '\n', FInput.size() - FScanned);
            if (!end)
                break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(end) - FInput.data());
            std::string_view line(FInput.data() + start, at - start);
            // (One byte more for the '\r'.)
            if (line.size() > FTimings.MaxLineBytes + 1) {
                tooLong = true;
                break;
            }
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            start = at + 1;
            FScanned = start;
            image = image || line.size() >= ImageLineBytes;
            if (!line.empty())
                FLines.push_back(line);
        }
        // The lines are views into FInput, so the handler must copy what it keeps: the erase below
        // invalidates them. Blank lines and unfinished ones do not count as a response.
        if (!FLines.empty()) {
            FLastRespTime = now;
            std::lock_guard<std::recursive_mutex> locker(FEventsLock);
            if (FEvents.OnResponse) {
                const TResponseEvent event = FEvents.OnResponse;
                event(*this, FLines);
            }
        }
        FInput.erase(0, start);
        // An image of megabytes leaves the buffer at its size: its room is
        // given back once it has been handed over. A busy link's room for
        // its reads stays.
        if (FInput.size() <= kKeptInputBytes
            && (FInput.capacity() > kKeptInputBytes || (image && FInput.capacity() > ImageLineBytes)))
            std::string(FInput).swap(FInput);
        FInputRoom.store(FInput.capacity(), std::memory_order_relaxed);
        // What remains holds no line end, so the next search starts behind it.
        FScanned = FInput.size();
        // Renewed whenever bytes arrive, so the stall is counted from the last piece of an
        // unfinished line and not from its beginning.
        FPartialSince = now;
        // The lines before it are handed over; the link ends.
        if (tooLong || FInput.size() > FTimings.MaxLineBytes + 1)
            throw EStreamLinkError(LineTooLongMessage(FTimings.MaxLineBytes));
    } else if (ended.isEmpty() && !FInput.empty() && now - FPartialSince > FTimings.StalledLineMs) {
        throw EStreamLinkError(QStringLiteral("A line stopped half-way."));
    }
    if (!ended.isEmpty())
        throw EStreamLinkError(ended);
    return {received, !readAll};
}

// Sends a heartbeat when neither a request nor a line has passed for HeartbeatMs, and gives the
// link up when the heartbeat stays unanswered. Say HeartbeatMs is 10000 and DeadLinkMs 5000, with
// the last request at 1000 and the last line at 2000: the heartbeat goes out at 12001 and, with no
// line since, the link is dropped at 17002.
void TStreamAPIThread::KeepAlive()
{
    const std::int64_t now = Clock().MonotonicMs();
    // The first test holds only while the heartbeat is the latest request; another request written
    // after it suspends the check until the next heartbeat. A line received in the same
    // millisecond as the request counts as an answer.
    if (FLastHeartbeatTime >= FLastReqTime && now - FLastReqTime > FTimings.DeadLinkMs
        && FLastReqTime > FLastRespTime)
        throw EAbort(QStringLiteral("Operation aborted"));
    if (now - FLastReqTime > FTimings.HeartbeatMs && now - FLastRespTime > FTimings.HeartbeatMs) {
        int id = 0;
        {
            // The lock covers only the event: held during the write, a slow peer would keep
            // ClearEvents waiting on another thread.
            std::lock_guard<std::recursive_mutex> locker(FEventsLock);
            if (!FEvents.OnGetNewId)
                throw Exception(QLatin1String(NoNewIdHandlerText));
            const TIdEvent event = FEvents.OnGetNewId;
            event(*this, id);
        }
        WriteLine("{\"op\":\"heartbeat\", \"id\":" + std::to_string(id) + "}");
        // Takes the start time WriteLine has just stored, so the two are equal and the dead-link
        // test applies from now on.
        FLastHeartbeatTime = FLastReqTime;
    }
}
