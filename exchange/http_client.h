#pragma once

#include <model/exception.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// Why a request sent with PostOnce has no answer when its connection died
// after it went out.
inline constexpr const char* RequestNotRepeatedMessage =
    "The connection closed before the answer came; the request was not sent again.";

// A request that did not get an answer: refused or broken connection, TLS
// failure (an untrusted certificate among them), time-out, bad address.
class EHttpError : public ExceptionOf<EHttpError> {
public:
    explicit EHttpError(const QString& message, int curlCode = 0)
        : ExceptionOf(message)
        , FCurlCode(curlCode)
    {
    }
    // The libcurl result code (0 when the failure did not come from libcurl).
    int CurlCode() const { return FCurlCode; }
    bool IsTimeout() const;
    bool IsCertificateFailure() const;

private:
    int FCurlCode;
};

// An answer with an error status (400 and above). The message is the status
// line ("HTTP/1.1 400 Bad Request"); the body travels with it.
class EHttpProtocolError : public ExceptionOf<EHttpProtocolError, EHttpError> {
public:
    EHttpProtocolError(const QString& statusLine, long status, const QByteArray& body)
        : ExceptionOf(statusLine)
        , FStatus(status)
        , FBody(body)
    {
    }
    long Status() const { return FStatus; }
    const QByteArray& Body() const { return FBody; }

private:
    long FStatus;
    QByteArray FBody;
};

// A proxy for the connections of a client.
struct TProxySettings {
    bool UseProxy = false;
    QString Server;
    int Port = 0;
    bool Auth = false; // basic authentication with the two values below
    QString UserName;
    QString Password;
};

struct THttpResponse {
    long Status = 0;
    QByteArray Body;
    QByteArray ContentType;
    // The body decoded in the character set the answer names (UTF-8 when it
    // names none or one that is not known).
    QString Text() const;
    // The body as UTF-8 bytes (re-encoded only when it came in another set).
    QByteArray Utf8() const;
};

// Makes libcurl ready for use; the first client does it when the program has
// not. Safe to call more than once.
void HttpGlobalInit();
// Reads the system's CA certificates now rather than during the first
// connection (and its connect time-out); false when they cannot be read.
bool PreloadTrustedCertificates();

// One HTTPS client over one libcurl handle: the connection is kept alive
// between requests and the headers, time-outs, proxy and cookies set on the
// client stay until changed. Only https is spoken, redirects are followed
// (to https only; a request with custom headers, which may carry the session
// token, only to the same host and port), answers may come compressed, and
// the peer's certificate and host name are always checked against the
// system's CAs plus the extra CA file of the endpoint table (read once and
// shared by every connection).
//
// Not thread-safe: one thread at a time (the owner's lock).
class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetContentType(const QByteArray& value) { FContentType = value; }
    void SetAccept(const QByteArray& value) { FAccept = value; }
    void ClearCustomHeaders() { FCustomHeaders.clear(); }
    void AddCustomHeader(const QByteArray& name, const QByteArray& value);
    // The connect time-out, and the read time-out: how long the request may
    // go without a byte moving either way once connected. A slow answer that
    // keeps arriving is not cut off; OverallLimitMs caps the whole request.
    void SetTimeouts(int connectMs, int readMs);
    int OverallLimitMs() const;
    // How long a kept connection may lie idle and still be used again (180 s
    // unless set; libcurl's own limit would be 118 s).
    void SetMaxIdleSeconds(int seconds);
    int MaxIdleSeconds() const { return FMaxIdleSeconds; }
    void SetProxy(const TProxySettings& proxy);
    // The largest answer body a request takes; a larger one stops the
    // transfer and raises EHttpError, so a broken or hostile server cannot
    // fill the memory. Unless set, far above any real answer (the exchange's
    // navigation menu, some tens of megabytes); 0: no limit.
    static constexpr qsizetype DefaultMaxBodyBytes = qsizetype(256) * 1024 * 1024;
    void SetMaxBodyBytes(qsizetype value) { FMaxBodyBytes = value; }
    qsizetype MaxBodyBytes() const { return FMaxBodyBytes; }

    // Cookies, one Netscape cookie-file line each.
    void ClearCookies();
    QStringList Cookies() const;
    void AddCookies(const QStringList& lines);

    // Raise EHttpError when no answer came, EHttpProtocolError for an error
    // status.
    THttpResponse Post(const QString& url, const QByteArray& body);
    // As Post, but the request goes out once at most. When a kept connection
    // dies after the request went out, libcurl would send it again on a new
    // one; a server that had already carried it out would then carry it out
    // twice. Here that raises EHttpError (RequestNotRepeatedMessage) instead.
    THttpResponse PostOnce(const QString& url, const QByteArray& body);
    THttpResponse Get(const QString& url);

    // True when a kept connection exists and the server has not closed it.
    // The one method that may be called from another thread.
    bool Connected() const;
    // Closes the kept connection; the next request connects afresh. Cookies
    // stay.
    void Disconnect();

private:
    struct TState;
    THttpResponse Perform(const QString& url, const QByteArray* body, bool once = false);
    void EnsureHandle();
    void ReleaseHandle();

    std::unique_ptr<TState> FState;
    QByteArray FContentType = "application/json";
    QByteArray FAccept = "application/json";
    QList<QPair<QByteArray, QByteArray>> FCustomHeaders;
    int FConnectTimeoutMs = 5000;
    int FReadTimeoutMs = 30000;
    int FMaxIdleSeconds = 180;
    qsizetype FMaxBodyBytes = DefaultMaxBodyBytes;
    TProxySettings FProxy;
};
