#include "http_client.h"

#include <exchange/endpoints.h>
#include <exchange/trust_store.h>

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {

constexpr long kMaxRedirects = 10;

QByteArray CharsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (const QByteArray& part : parts) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray value = trimmed.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

bool IsUtf8Name(const QByteArray& charset)
{
    const QByteArray lower = charset.toLower();
    return lower.isEmpty() || lower == "utf-8" || lower == "utf8";
}

// Gives a new connection the shared store in place of the one libcurl made
// (which is empty: libcurl is told to read no CA files itself).
CURLcode SetTrustStore(CURL* curl, void* sslContext, void*)
{
    return UseTrustStoreForCurl(curl, static_cast<SSL_CTX*>(sslContext)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

} // namespace

struct THttpClient::TState {
    CURL* Handle = nullptr;
    // Requests run on this multi handle so the client can time gaps in the
    // data itself; its connection cache keeps the connections between them.
    CURLM* Multi = nullptr;
    // Set when the last transfer ended for lack of data.
    bool Stalled = false;
    CURLcode Run(int readMs);
    // True when the last transfer failed on a kept connection before the
    // request went out, so that it may go again on a new one.
    bool FailedBeforeSending(CURLcode result, const QByteArray* body, bool once) const
    {
        if (result != CURLE_SEND_ERROR && result != CURLE_GOT_NOTHING && result != CURLE_RECV_ERROR)
            return false;
        // Only a kept connection: a new one that fails is the network's answer.
        long connects = 0;
        curl_easy_getinfo(Handle, CURLINFO_NUM_CONNECTS, &connects);
        if (connects != 0 || StatusCode != 0)
            return false;
        // A request that changes bets has gone out once libcurl has taken
        // any of its body: the exchange may have carried it out. Others may
        // be asked again, as libcurl itself would.
        return !once || !body || (OnceSent == 0 && !body->isEmpty());
    }
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray Body;
    QByteArray StatusLine;
    int StatusCode = 0;
    QByteArray ContentType;
    // Custom headers may carry the session token: such requests follow
    // redirects only to the same scheme, host and port.
    bool SameOriginRedirectsOnly = false;
    QString RefusedRedirect;
    // The connections libcurl keeps open; the lock lets Connected() look at
    // them from another thread.
    mutable std::mutex SocketsLock;
    std::set<curl_socket_t> Sockets;
    std::atomic<bool> Busy{false};
    QStringList SavedCookies;
    // The body of a request that goes out once, and how much of it libcurl
    // has taken.
    const QByteArray* OnceBody = nullptr;
    qsizetype OnceSent = 0;

    // The most body bytes a request may take (0: no limit), and whether the
    // last one went over it.
    qsizetype MaxBody = 0;
    bool BodyTooLarge = false;

    static size_t Write(char* data, size_t size, size_t count, void* self)
    {
        auto* state = static_cast<TState*>(self);
        const auto bytes = static_cast<qsizetype>(size * count);
        if (state->MaxBody > 0 && state->Body.size() + bytes > state->MaxBody) {
            // Returning less than given makes libcurl stop the transfer.
            state->BodyTooLarge = true;
            return 0;
        }
        state->Body.append(data, bytes);
        return size * count;
    }

    static size_t Header(char* data, size_t size, size_t count, void* self)
    {
        auto* state = static_cast<TState*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new answer (after a redirect or an interim one): start over.
            state->StatusLine = line;
            const QList<QByteArray> parts = line.split(' ');
            state->StatusCode = parts.size() > 1 ? parts.at(1).toInt() : 0;
            state->ContentType.clear();
            state->Body.clear();
        } else if (line.toLower().startsWith("content-type:")) {
            state->ContentType = line.mid(13).trimmed();
        } else if (state->SameOriginRedirectsOnly && state->StatusCode >= 300 && state->StatusCode < 400
                   && line.toLower().startsWith("location:")) {
            char* current = nullptr;
            curl_easy_getinfo(state->Handle, CURLINFO_EFFECTIVE_URL, &current);
            const QUrl from(QString::fromUtf8(current ? current : ""));
            const QUrl to = from.resolved(QUrl(QString::fromUtf8(line.mid(9).trimmed())));
            if (to.scheme().compare(from.scheme(), Qt::CaseInsensitive) != 0
                || to.host().compare(from.host(), Qt::CaseInsensitive) != 0 || to.port(443) != from.port(443)) {
                state->RefusedRedirect = to.host();
                return 0; // ends the transfer before the redirect is followed
            }
        }
        return size * count;
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* self)
    {
        auto* state = static_cast<TState*>(self);
        const qsizetype left = state->OnceBody->size() - state->OnceSent;
        const qsizetype chunk = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
        std::memcpy(buffer, state->OnceBody->constData() + state->OnceSent, static_cast<size_t>(chunk));
        state->OnceSent += chunk;
        return static_cast<size_t>(chunk);
    }

    // libcurl rewinds the body only to send it again: allowed while none of
    // it has gone out.
    static int Seek(void* self, curl_off_t offset, int origin)
    {
        auto* state = static_cast<TState*>(self);
        if (offset != 0 || origin != SEEK_SET || state->OnceSent > 0)
            return CURL_SEEKFUNC_FAIL;
        return CURL_SEEKFUNC_OK;
    }

    static curl_socket_t Open(void* self, curlsocktype, curl_sockaddr* address)
    {
        const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
        if (socket != CURL_SOCKET_BAD) {
            auto* state = static_cast<TState*>(self);
            std::lock_guard<std::mutex> locker(state->SocketsLock);
            state->Sockets.insert(socket);
        }
        return socket;
    }

    static int Close(void* self, curl_socket_t socket)
    {
        auto* state = static_cast<TState*>(self);
        std::lock_guard<std::mutex> locker(state->SocketsLock);
        state->Sockets.erase(socket);
        return ::close(socket);
    }
};

namespace {

// Bytes moved so far by the current transfer, both ways, headers included.
curl_off_t BytesMoved(CURL* handle)
{
    curl_off_t down = 0;
    curl_off_t up = 0;
    long headers = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headers);
    return down + up + headers;
}

bool RequestUnderWay(CURL* handle)
{
    // Set once the connection (and its TLS) is up and the request starts;
    // before that the connect time-out applies.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return pretransfer > 0;
}

} // namespace

// One request on the client's multi handle. libcurl's own time-out covers the
// whole transfer; the read time-out is a gap with no data, which only a loop
// of our own can see.
CURLcode THttpClient::TState::Run(int readMs)
{
    TState& state = *this;
    using TClock = std::chrono::steady_clock;
    state.Stalled = false;
    CURLMcode added = curl_multi_add_handle(state.Multi, state.Handle);
    if (added != CURLM_OK)
        return CURLE_FAILED_INIT;

    CURLcode result = CURLE_OK;
    bool done = false;
    bool underWay = false;
    curl_off_t moved = -1;
    TClock::time_point lastActivity = TClock::now();
    while (!done) {
        int running = 0;
        if (curl_multi_perform(state.Multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(state.Multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == state.Handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) {
            done = true;
            break;
        }

        const TClock::time_point now = TClock::now();
        if (!underWay && RequestUnderWay(state.Handle)) {
            underWay = true;
            lastActivity = now;
        }
        int waitMs = 100;
        if (underWay && readMs > 0) {
            const curl_off_t nowMoved = BytesMoved(state.Handle);
            if (nowMoved != moved) {
                moved = nowMoved;
                lastActivity = now;
            }
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastActivity).count();
            if (idle >= readMs) {
                state.Stalled = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, readMs - idle));
        }
        if (curl_multi_poll(state.Multi, nullptr, 0, std::max(waitMs, 1), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Removing an unfinished transfer closes its connection, so a stalled
    // answer cannot arrive later as the answer to the next request.
    curl_multi_remove_handle(state.Multi, state.Handle);
    return result;
}

bool EHttpError::IsTimeout() const
{
    return FCurlCode == CURLE_OPERATION_TIMEDOUT;
}

bool EHttpError::IsCertificateFailure() const
{
    return FCurlCode == CURLE_PEER_FAILED_VERIFICATION || FCurlCode == CURLE_SSL_CACERT_BADFILE;
}

QString THttpResponse::Text() const
{
    const QByteArray charset = CharsetOf(ContentType);
    if (!IsUtf8Name(charset)) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(Body);
    }
    return QString::fromUtf8(Body);
}

QByteArray THttpResponse::Utf8() const
{
    return IsUtf8Name(CharsetOf(ContentType)) ? Body : Text().toUtf8();
}

void HttpGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool PreloadTrustedCertificates()
{
    HttpGlobalInit();
    return PreloadTrustStore();
}

THttpClient::THttpClient()
    : FState(std::make_unique<TState>())
{
    HttpGlobalInit();
}

THttpClient::~THttpClient()
{
    ReleaseHandle();
}

void THttpClient::ReleaseHandle()
{
    // The multi handle holds the connections, whose close callbacks reach
    // the state: it goes first, while the state still lives.
    if (FState->Multi) {
        curl_multi_cleanup(FState->Multi);
        FState->Multi = nullptr;
    }
    if (FState->Handle) {
        curl_easy_cleanup(FState->Handle);
        FState->Handle = nullptr;
    }
}

int THttpClient::OverallLimitMs() const
{
    // Well above the read time-out: only a request that never ends meets it.
    constexpr int kFloorMs = 120000;
    const long long limit = 10LL * std::max(FReadTimeoutMs, 0) + std::max(FConnectTimeoutMs, 0);
    return static_cast<int>(std::clamp<long long>(limit, kFloorMs, 3600000));
}

void THttpClient::AddCustomHeader(const QByteArray& name, const QByteArray& value)
{
    FCustomHeaders.append({name, value});
}

void THttpClient::SetTimeouts(int connectMs, int readMs)
{
    FConnectTimeoutMs = connectMs;
    FReadTimeoutMs = readMs;
}

void THttpClient::SetMaxIdleSeconds(int seconds)
{
    FMaxIdleSeconds = seconds;
    if (FState->Handle)
        curl_easy_setopt(FState->Handle, CURLOPT_MAXAGE_CONN, static_cast<long>(seconds));
}

void THttpClient::SetProxy(const TProxySettings& proxy)
{
    FProxy = proxy;
}

void THttpClient::EnsureHandle()
{
    if (FState->Handle)
        return;
    CURL* handle = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!handle || !multi) {
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
        throw EHttpError(QStringLiteral("The HTTP client could not be created"));
    }
    FState->Handle = handle;
    FState->Multi = multi;
    TState* state = FState.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, state->ErrorBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TState::Write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, state);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TState::Header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, state);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &TState::Open);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, state);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &TState::Close);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, state);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Certificates are always checked, chain and host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &SetTrustStore);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, static_cast<long>(FMaxIdleSeconds));
    // Every encoding libcurl can decode is offered (gzip and deflate among them).
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    // Cookies are kept in memory only.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    AddCookies(state->SavedCookies);
    state->SavedCookies.clear();
}

void THttpClient::ClearCookies()
{
    if (FState->Handle)
        curl_easy_setopt(FState->Handle, CURLOPT_COOKIELIST, "ALL");
    FState->SavedCookies.clear();
}

QStringList THttpClient::Cookies() const
{
    if (!FState->Handle)
        return FState->SavedCookies;
    QStringList lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(FState->Handle, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* item = list; item; item = item->next)
            lines.append(QString::fromUtf8(item->data));
        curl_slist_free_all(list);
    }
    return lines;
}

void THttpClient::AddCookies(const QStringList& lines)
{
    if (!FState->Handle) {
        FState->SavedCookies.append(lines);
        return;
    }
    for (const QString& line : lines) {
        // Each line must be one cookie: a line break would let it add more.
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            continue;
        curl_easy_setopt(FState->Handle, CURLOPT_COOKIELIST, line.toUtf8().constData());
    }
}

THttpResponse THttpClient::Post(const QString& url, const QByteArray& body)
{
    return Perform(url, &body);
}

THttpResponse THttpClient::PostOnce(const QString& url, const QByteArray& body)
{
    return Perform(url, &body, true);
}

THttpResponse THttpClient::Get(const QString& url)
{
    return Perform(url, nullptr);
}

THttpResponse THttpClient::Perform(const QString& url, const QByteArray* body, bool once)
{
    // libcurl treats a kept connection with bytes waiting (the server's TLS
    // closing alert) as alive, sends on it, finds it dead and tries again on
    // a new one. It counts those tries over the handle's whole life, never
    // per request: the sixth such request of a handle fails at once with
    // "Connection died, tried 5 times before giving up". A connection the
    // server has closed is therefore never offered to it.
    if (FState->Handle && !Connected())
        Disconnect();
    const auto transfer = [&]() -> CURLcode {
        EnsureHandle();
        CURL* handle = FState->Handle;
        FState->Body.clear();
        FState->MaxBody = FMaxBodyBytes;
        FState->BodyTooLarge = false;
        FState->StatusLine.clear();
        FState->StatusCode = 0;
        FState->ContentType.clear();
        FState->ErrorBuffer[0] = '\0';
        FState->SameOriginRedirectsOnly = !FCustomHeaders.isEmpty();
        FState->RefusedRedirect.clear();

        curl_slist* headers = nullptr;
        const auto addHeader = [&headers](const QByteArray& line) {
            // A header value must not carry a line break into the request.
            if (!line.contains('\n') && !line.contains('\r'))
                headers = curl_slist_append(headers, line.constData());
        };
        if (!FContentType.isEmpty())
            addHeader("Content-Type: " + FContentType);
        if (!FAccept.isEmpty())
            addHeader("Accept: " + FAccept);
        for (const auto& [name, value] : FCustomHeaders)
            addHeader(name + ": " + value);
        addHeader("Expect:");

        curl_easy_setopt(handle, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (body && once) {
            // Given through a read callback, the body can go out again only if
            // libcurl can rewind it, which Seek refuses once it has gone.
            FState->OnceBody = body;
            FState->OnceSent = 0;
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, &TState::Read);
            curl_easy_setopt(handle, CURLOPT_READDATA, FState.get());
            curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &TState::Seek);
            curl_easy_setopt(handle, CURLOPT_SEEKDATA, FState.get());
        } else if (body) {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->constData());
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeoutMs));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(OverallLimitMs()));
        if (FProxy.UseProxy) {
            curl_easy_setopt(handle, CURLOPT_PROXY, FProxy.Server.toUtf8().constData());
            curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(FProxy.Port));
            curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            if (FProxy.Auth) {
                curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, FProxy.UserName.toUtf8().constData());
                curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, FProxy.Password.toUtf8().constData());
            } else {
                curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, nullptr);
                curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, nullptr);
            }
        } else {
            // An empty proxy also keeps the environment's proxy variables out.
            curl_easy_setopt(handle, CURLOPT_PROXY, "");
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, nullptr);
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, nullptr);
        }

        FState->Busy = true;
        const CURLcode code = FState->Run(FReadTimeoutMs);
        FState->Busy = false;
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
        curl_slist_free_all(headers);
        if (once) {
            curl_easy_setopt(handle, CURLOPT_READFUNCTION, nullptr);
            curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
            curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, nullptr);
            curl_easy_setopt(handle, CURLOPT_SEEKDATA, nullptr);
            FState->OnceBody = nullptr;
        }
        return code;
    };
    CURLcode result = transfer();
    if (FState->FailedBeforeSending(result, body, once)) {
        // A kept connection died under a request that had not gone out (a
        // server closing it at that very moment, or libcurl's count used
        // up): it goes again on a new connection, with a new handle.
        Disconnect();
        result = transfer();
    }

    CURL* handle = FState->Handle;
    // Once the whole body has gone, a connection that dies before the answer
    // may have carried a bet the exchange applied: libcurl either refuses to
    // rewind (it wanted to resend) or reports the empty reply; both mean the
    // same to the caller.
    const bool bodyWentOut = once && body && FState->OnceSent >= body->size();
    if (result == CURLE_SEND_FAIL_REWIND ||
        (bodyWentOut && (result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR)))
        throw EHttpError(QLatin1String(RequestNotRepeatedMessage), result);

    if (FState->BodyTooLarge) {
        FState->Body = QByteArray();
        throw EHttpError(QStringLiteral("The answer is larger than %1 bytes").arg(FMaxBodyBytes), result);
    }
    if (FState->Stalled)
        throw EHttpError(QStringLiteral("Read timed out: no data for %1 ms").arg(FReadTimeoutMs),
                         CURLE_OPERATION_TIMEDOUT);
    if (result != CURLE_OK && !FState->RefusedRedirect.isEmpty())
        throw EHttpError(QStringLiteral("A redirect to another host (%1) was refused").arg(FState->RefusedRedirect),
                         result);
    if (result != CURLE_OK) {
        const QString detail = FState->ErrorBuffer[0] ? QString::fromUtf8(FState->ErrorBuffer)
                                                      : QString::fromUtf8(curl_easy_strerror(result));
        throw EHttpError(detail, result);
    }

    THttpResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.Status);
    response.Body = std::move(FState->Body);
    // Moved, not shared: the next request may run on another thread.
    response.ContentType = std::move(FState->ContentType);
    FState->ContentType = QByteArray();
    FState->Body = QByteArray();
    if (response.Status >= 400) {
        const QString statusLine = FState->StatusLine.isEmpty()
                                       ? QStringLiteral("HTTP %1").arg(response.Status)
                                       : QString::fromLatin1(FState->StatusLine);
        throw EHttpProtocolError(statusLine, response.Status, response.Body);
    }
    return response;
}

bool THttpClient::Connected() const
{
    std::lock_guard<std::mutex> locker(FState->SocketsLock);
    // A request under way is using its connection.
    if (FState->Busy)
        return !FState->Sockets.empty();
    for (const curl_socket_t socket : FState->Sockets) {
        pollfd probe{socket, POLLIN, 0};
        const int ready = ::poll(&probe, 1, 0);
        if (ready == 0)
            return true;
        if (ready < 0 || (probe.revents & (POLLERR | POLLHUP | POLLNVAL)))
            continue;
        // Readable while idle: either the server closed the connection or it
        // sent its TLS closing alert. Neither leaves the connection usable.
        char byte = 0;
        const ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
    }
    return false;
}

void THttpClient::Disconnect()
{
    if (!FState->Handle)
        return;
    FState->SavedCookies = Cookies();
    ReleaseHandle();
    std::lock_guard<std::mutex> locker(FState->SocketsLock);
    FState->Sockets.clear();
}
