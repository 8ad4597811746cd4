#pragma once

#include <model/date_time.h>
#include <model/exception.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Sending one e-mail through an SMTP server, over libcurl. The message is
// built here (plain text, UTF-8, quoted-printable); header texts lose their
// line breaks and carry non-ASCII text as encoded words. TLS certificates
// are always checked against the program's trusted store, and a password
// never crosses a connection without TLS in a form the server could read
// back: without TLS only CRAM-MD5 may log in.

// A failure of the server, the connection, TLS or the login.
class ESmtpError : public ExceptionOf<ESmtpError> {
public:
    explicit ESmtpError(const QString& message, int curlCode = 0)
        : ExceptionOf(message)
        , FCurlCode(curlCode)
    {
    }
    // The libcurl result code; 0 when the failure was found before sending.
    int CurlCode() const { return FCurlCode; }

private:
    int FCurlCode;
};

inline constexpr char SInvalidMailAddress[] = "Invalid e-mail address: %1";
inline constexpr char SNoMailRecipient[] = "The e-mail has no recipient.";
inline constexpr char SInvalidSmtpServer[] = "Invalid SMTP server: %1";
// "%1": the server.
inline constexpr char SSmtpNoSafeLogin[]
    = "The SMTP server %1 offers no way to log in without TLS that keeps the password secret "
      "(CRAM-MD5), so the password was not sent. Turn on SSL for this server.";

// How the connection is protected.
enum TSmtpTls : quint8 {
    stNone,     // in clear
    stStartTls, // in clear until STARTTLS, which the server must offer
    stImplicit, // TLS from the first byte ("smtps")
};

// The port on which TLS starts with STARTTLS; on every other port a
// connection with TLS starts with it.
inline constexpr int SmtpSubmissionPort = 587;
TSmtpTls SmtpTlsFor(bool useSSL, int port);

struct TSmtpAccount {
    QString Host;
    int Port = 25;
    TSmtpTls Tls = stNone;
    // Logs in when either is set.
    QString User;
    QString Password;
    int ConnectTimeoutMs = 10000;
    // The longest wait for one answer of the server (whole seconds count).
    int ResponseTimeoutMs = 30000;
    // The longest the whole exchange with the server may take.
    int SendTimeoutMs = 120000;
};

struct TMailAddress {
    QString Name;
    QString Address;
    bool operator==(const TMailAddress&) const = default;
};

struct TMailMessage {
    QString FromName;
    QString FromAddr;
    QString ReplyTo;
    QList<TMailAddress> Recipients;
    QString Subject;
    QString Body;
};

// Whether a bare address ("local@domain.tld") is one we send to: printable
// ASCII, no blanks, quotes or brackets, a dotted domain name.
bool IsValidMailAddress(const QString& address);
// Reads an address list: entries split by "," or ";" (outside quotes), each
// "a@b", "Name <a@b>" or "\"Last, First\" <a@b>"; empty entries are skipped.
// Raises ESmtpError SInvalidMailAddress with the entry that is not one.
QList<TMailAddress> ParseMailAddressList(const QString& text);

// A header value: line breaks become blanks; text that is not plain
// printable ASCII (or that would read as an encoded word) becomes UTF-8
// encoded words ("=?UTF-8?Q?K=C3=B6ln?="), folded onto continuation lines.
QByteArray EncodeHeaderText(const QString& text);
// "Name <a@b>" with the name quoted or encoded as needed; "a@b" without one.
QByteArray FormatMailbox(const TMailAddress& mailbox);
// Quoted-printable of UTF-8 text, lines ending in CR LF, at most 76
// characters a line; a line's leading "." is encoded too.
QByteArray EncodeQuotedPrintable(const QString& text);
// The whole message, headers and body, as it goes to the server. `utcNow`
// dates it.
QByteArray BuildMailMessage(const TMailMessage& message, TDateTime utcNow);

// Connects, logs in when the account says so, sends the message and
// disconnects (also after a failure). Blocks for the whole exchange; runs on
// any thread. Raises ESmtpError.
void SendMail(const TSmtpAccount& account, const TMailMessage& message);

// Where connections to "host:port" really go ("host:port:host2:port2", as
// libcurl's CONNECT_TO takes them); certificates are still checked for the
// first host. For tests and tools that stand in for a mail server; empty
// for none.
void SetSmtpConnectTo(const QStringList& mapping);
