/*
 * Runs a small mail server for tests on two loopback ports, with one accept thread per port and
 * one thread per connection. Each accepted connection gets an entry in FSessions, and its thread
 * reads command lines, answers them from the current settings and writes what it saw into that
 * entry through Update. FLock guards the settings, the sessions, the open descriptors and the
 * thread list; network reads and writes happen outside it. Stopping first ends the accept threads,
 * then shuts the sockets down to wake the connection threads, then joins them. Tests set the
 * behaviour, let a client talk, wait for ended sessions and read the record.
 */
#include "smtp_double.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace {

std::string Base64(const std::string& bytes)
{
    // Every started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a closing NUL
    // that its result does not count. For the 9 bytes of "Username:" the buffer is 13 long and 12
    // characters stay.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(std::max(size, 0)));
    return out;
}

// "" for text that is not base64.
std::string Unbase64(const std::string& text, bool& ok)
{
    ok = text.size() % 4 == 0;
    if (!ok)
        return {};
    // Each 4 characters give up to 3 bytes. "AGE=" decodes to 3 bytes, of which the one "=" takes
    // one away again, so 2 remain: a NUL and "a".
    std::string out(text.size() / 4 * 3 + 1, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    ok = size >= 0;
    if (!ok)
        return {};
    size_t length = static_cast<size_t>(size);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i)
        --length;
    out.resize(length);
    return out;
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The address between "<" and ">" of "MAIL FROM:<a@b> SIZE=1".
std::string PathOf(const std::string& line)
{
    // In the example "<" is at 10 and ">" at 14, so 3 characters from 11 on are taken. A line
    // without brackets and the null sender "<>" both give "".
    const size_t open = line.find('<');
    const size_t close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return line.substr(open + 1, close - open - 1);
}

// CRAM-MD5 proves the password by an HMAC-MD5 over the challenge, keyed with the password, in
// lower-case hex (32 characters). The challenge goes in as plain text, not in the Base64 form that
// travels.
std::string CramDigest(const std::string& password, const std::string& challenge)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
         reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &size);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Atomic because connection threads draw from it at the same time; each CRAM-MD5 challenge of the
// process gets its own number, starting with 1000.
std::atomic<int> ChallengeCounter{1000};

} // namespace

// The transport of one connection: the same reads and writes work in clear and, once Ssl is set,
// through TLS. Serve fills it by position, so the order of the members matters. It owns Ssl but
// not Fd, which Serve closes under the lock.
struct TSmtpDouble::TConnection {
    TSmtpDouble& Owner;
    size_t Session;
    int Fd;
    SSL* Ssl = nullptr;
    // Bytes received but not yet handed out as a line.
    std::string In;

    ~TConnection()
    {
        if (Ssl)
            SSL_free(Ssl);
    }

    // Blocks until something arrives. False means the peer closed, the read failed or
    // CloseConnections shut the socket down; callers treat these alike as the end.
    bool ReadMore()
    {
        char buffer[4096];
        const int got = Ssl ? SSL_read(Ssl, buffer, sizeof buffer)
                            : static_cast<int>(::recv(Fd, buffer, sizeof buffer, 0));
        if (got <= 0)
            return false;
        In.append(buffer, static_cast<size_t>(got));
        // Only bytes read before TLS are recorded here, so a test can check what a client let out
        // in clear.
        if (!Ssl)
            Owner.Update(Session, [&](TSmtpDoubleSession& s) { s.ClearText.append(buffer, static_cast<size_t>(got)); });
        return true;
    }

    // Hands out one line without its ending and keeps the rest for the next call: from
    // "NOOP\r\nQUIT\r\n" it returns "NOOP" and leaves "QUIT\r\n". A bare LF ends a line too; an
    // unfinished line at the end of the connection is dropped.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            const size_t end = In.find('\n');
            if (end != std::string::npos) {
                line = In.substr(0, end);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                In.erase(0, end + 1);
                return true;
            }
            if (!ReadMore())
                return false;
        }
    }

    bool Write(const std::string& text)
    {
        // A send may take only part of the text, so the loop goes on from where the last one
        // stopped.
        size_t sent = 0;
        while (sent < text.size()) {
            // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE on a plain socket.
            // SSL_write has no such flag, which is why Start ignores the signal for the whole
            // process.
            const int put = Ssl ? SSL_write(Ssl, text.data() + sent, static_cast<int>(text.size() - sent))
                                : static_cast<int>(::send(Fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL));
            if (put <= 0)
                return false;
            sent += static_cast<size_t>(put);
        }
        return true;
    }

    bool Reply(const std::string& line) { return Write(line + "\r\n"); }

    bool StartTls(SSL_CTX* context)
    {
        // Clear bytes sent along behind STARTTLS must not be read as commands of the encrypted
        // session, so they are dropped before the handshake.
        In.clear();
        Ssl = SSL_new(context);
        if (!Ssl)
            return false;
        // The socket BIO made here does not own the descriptor, so SSL_free leaves closing it to
        // Serve.
        SSL_set_fd(Ssl, Fd);
        return SSL_accept(Ssl) == 1;
    }

    // Holds the connection without answering until the client goes.
    void Hold()
    {
        // Reading on is what notices that the client has gone or that CloseConnections was called;
        // the bytes are thrown away so that the buffer does not grow.
        while (ReadMore())
            In.clear();
    }
};

TSmtpDouble::TSmtpDouble(TDoubleCertificate certificate)
    : FDefaultCertificate(certificate)
{
    // Gives the settings their defaults in one place. No thread exists yet, so its closing and
    // joining steps find nothing to do.
    Reset();
}

TSmtpDouble::~TSmtpDouble()
{
    // The connection threads must be gone before the contexts they use are freed.
    Stop();
    for (SSL_CTX*& context : FContexts) {
        SSL_CTX_free(context);
        context = nullptr;
    }
}

// Changes one session record under FLock and wakes the waiters. `change` must not call anything
// that takes FLock, as the mutex is not recursive. Sessions are named by index because the vector
// may move its elements when another connection is added.
template <typename F>
void TSmtpDouble::Update(size_t session, F change)
{
    {
        std::lock_guard<std::mutex> locker(FLock);
        change(FSessions.at(session));
    }
    FChanged.notify_all();
}

void TSmtpDouble::Listen(TListener& listener, bool tls)
{
    listener.Tls = tls;
    listener.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and test programs can run side by side;
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.Fd < 0 || ::bind(listener.Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.Fd, 16) != 0
        || getsockname(listener.Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the SMTP double could not bind 127.0.0.1");
    listener.Port = ntohs(address.sin_port);
    // Started last, because AcceptLoop uses the descriptor and the TLS flag set above. The
    // listener is captured by reference, so it must outlive the thread; Stop joins it before
    // touching the listener.
    listener.Thread = std::thread([this, &listener] { AcceptLoop(listener); });
}

void TSmtpDouble::Start()
{
    // A second call while running does nothing.
    if (FPlain.Fd >= 0)
        return;
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard<std::mutex> locker(FLock);
        FStopping = false;
    }
    // Must exist before the listeners start, as both accept threads poll it.
    FStopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Listen(FPlain, false);
    Listen(FTls, true);
}

void TSmtpDouble::Stop()
{
    if (FPlain.Fd < 0)
        return;
    {
        std::lock_guard<std::mutex> locker(FLock);
        FStopping = true;
    }
    const std::uint64_t one = 1;
    // Nobody reads the counter back, so the descriptor stays readable and one write wakes both
    // accept threads.
    [[maybe_unused]] const ssize_t written = ::write(FStopFd, &one, sizeof one);
    for (TListener* listener : {&FPlain, &FTls}) {
        // The thread is joined before its descriptor is closed; otherwise it could poll a number
        // that already belongs to something else.
        if (listener->Thread.joinable())
            listener->Thread.join();
        ::close(listener->Fd);
        listener->Fd = -1;
        listener->Port = 0;
    }
    // With the accept threads gone no connection can be added any more, so this reaches every one
    // that is left. The session records stay readable after the stop.
    CloseConnections();
    JoinConnections();
    ::close(FStopFd);
    FStopFd = -1;
}

void TSmtpDouble::CloseConnections()
{
    // Only shuts the sockets down, which makes a blocked read return; each Serve closes its own.
    // Serve removes and closes a descriptor under this same lock, so every number in the set is
    // still an open connection.
    std::lock_guard<std::mutex> locker(FLock);
    for (const int fd : FOpenFds)
        ::shutdown(fd, SHUT_RDWR);
}

void TSmtpDouble::JoinConnections()
{
    // The threads are taken out under the lock but joined without it: a connection thread needs
    // FLock to record its end, and joining while holding it would block both for good.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> locker(FLock);
        threads.swap(FThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void TSmtpDouble::Reset()
{
    // The connection threads hold indexes into FSessions, so they must have ended before the list
    // is cleared. The listeners keep running and keep their ports.
    CloseConnections();
    JoinConnections();
    std::lock_guard<std::mutex> locker(FLock);
    FMechanisms = {"PLAIN", "LOGIN", "CRAM-MD5"};
    FOfferStartTls = true;
    FUser = DefaultUser;
    FPassword = DefaultPassword;
    FRequireAuth = true;
    FRefused.clear();
    FStallAt.clear();
    FCertificate = FDefaultCertificate;
    FSessions.clear();
    // WaitForEndedSessions therefore counts from the last reset.
    FEnded = 0;
}

void TSmtpDouble::SetMechanisms(const std::vector<std::string>& mechanisms)
{
    // Serve copies the settings for each command line, so a change also reaches open connections
    // at their next command. Names must be in upper case, since the client's is turned to upper
    // case before the comparison. With an empty list no AUTH line is sent and every AUTH gets 504.
    std::lock_guard<std::mutex> locker(FLock);
    FMechanisms = mechanisms;
}

void TSmtpDouble::SetOfferStartTls(bool offer)
{
    std::lock_guard<std::mutex> locker(FLock);
    FOfferStartTls = offer;
}

void TSmtpDouble::SetAccount(const std::string& user, const std::string& password)
{
    // Both change under one lock, so a login never meets the new user with the old password.
    std::lock_guard<std::mutex> locker(FLock);
    FUser = user;
    FPassword = password;
}

void TSmtpDouble::SetRequireAuth(bool require)
{
    std::lock_guard<std::mutex> locker(FLock);
    FRequireAuth = require;
}

void TSmtpDouble::RefuseRecipient(const std::string& address)
{
    // Compared exactly, case included, with the text between the brackets of RCPT. Addresses add
    // up until Reset.
    std::lock_guard<std::mutex> locker(FLock);
    FRefused.insert(address);
}

void TSmtpDouble::SetStallAt(const std::string& command)
{
    // Read once when a connection starts, so it must be set before the client connects.
    std::lock_guard<std::mutex> locker(FLock);
    FStallAt = Upper(command);
}

void TSmtpDouble::SetCertificate(TDoubleCertificate certificate)
{
    // Looked up at the handshake: a plain connection gets the certificate that is set when
    // STARTTLS arrives.
    std::lock_guard<std::mutex> locker(FLock);
    FCertificate = certificate;
}

std::vector<TSmtpDoubleSession> TSmtpDouble::Sessions() const
{
    std::lock_guard<std::mutex> locker(FLock);
    return FSessions;
}

bool TSmtpDouble::WaitForEndedSessions(size_t count, std::chrono::milliseconds timeout) const
{
    // Returns at once when enough connections have ended already. FEnded is raised after the last
    // change to a session, so the records of ended sessions are complete.
    std::unique_lock<std::mutex> locker(FLock);
    return FChanged.wait_for(locker, timeout, [&] { return FEnded >= count; });
}

// Takes FLock itself, so it must be called without it. The context is built at the first handshake
// that needs it and then reused; an exception from here ends only the connection, because Serve
// catches it.
SSL_CTX* TSmtpDouble::Context()
{
    std::lock_guard<std::mutex> locker(FLock);
    const auto index = static_cast<size_t>(FCertificate);
    if (!FContexts[index]) {
        const TDoubleKeyPair pair = DoubleServerCertificate(FCertificate);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate(context, pair.Certificate) != 1
            || SSL_CTX_use_PrivateKey(context, pair.Key) != 1)
            throw std::runtime_error("the SMTP double has no certificate");
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        FContexts[index] = context;
    }
    return FContexts[index];
}

void TSmtpDouble::AcceptLoop(TListener& listener)
{
    for (;;) {
        // Built anew each round, so the result fields are zero when a signal interrupts poll, and
        // the loop simply goes round again.
        pollfd fds[2] = {{listener.Fd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listener.Fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Sends the short replies at once instead of letting the system hold them back to join
        // them.
        const int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        std::lock_guard<std::mutex> locker(FLock);
        // Checked under the lock that also covers the registration below, so no connection is
        // added once stopping has begun.
        if (FStopping) {
            ::close(fd);
            return;
        }
        FOpenFds.insert(fd);
        FSessions.emplace_back();
        FSessions.back().ImplicitTls = listener.Tls;
        // Both ports share one list, in the order of acceptance: the third connection gets index
        // 2, whichever port it used.
        const size_t session = FSessions.size() - 1;
        FThreads.emplace_back([this, fd, tls = listener.Tls, session] { Serve(fd, tls, session); });
    }
}

void TSmtpDouble::Serve(int fd, bool tls, size_t session)
{
    TConnection connection{*this, session, fd, nullptr, {}};
    std::string stallAt;
    {
        std::lock_guard<std::mutex> locker(FLock);
        stallAt = FStallAt;
    }
    // A lambda, so that every early return below still reaches the closing steps at the end of
    // Serve.
    const auto serve = [&] {
        if (tls && !connection.StartTls(Context()))
            return;
        // On the TLS port the handshake is done by now; only the greeting is held back.
        if (stallAt == "CONNECT") {
            connection.Hold();
            return;
        }
        if (!connection.Reply("220 smtp.double ESMTP ready"))
            return;
        bool authenticated = false;
        bool haveSender = false;
        bool haveRecipient = false;
        std::string line;
        while (connection.ReadLine(line)) {
            // Recorded before anything is decided, so a command that is stalled or rejected shows
            // up as well.
            Update(session, [&](TSmtpDoubleSession& s) { s.Commands.push_back(line); });
            // "MAIL FROM:<a@b>" splits into the verb "MAIL" and the argument "FROM:<a@b>"; a line
            // without a blank is all verb.
            const size_t blank = line.find(' ');
            const std::string verb = Upper(line.substr(0, blank));
            const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (!stallAt.empty() && verb == stallAt) {
                connection.Hold();
                return;
            }
            std::vector<std::string> mechanisms;
            bool offerStartTls = false;
            bool requireAuth = false;
            std::string user;
            std::string password;
            bool refused = false;
            {
                // One consistent copy of the settings per command, so that the lock is not held
                // while replies are written. The refusal is looked up for every line but used only
                // by RCPT.
                std::lock_guard<std::mutex> locker(FLock);
                mechanisms = FMechanisms;
                offerStartTls = FOfferStartTls && !connection.Ssl;
                requireAuth = FRequireAuth;
                user = FUser;
                password = FPassword;
                refused = FRefused.count(PathOf(line)) > 0;
            }
            if (verb == "EHLO" || verb == "HELO") {
                // In a multi-line reply "250-" announces more lines and "250 " the last one, so
                // the 8BITMIME line has to stay at the end.
                std::string reply = "250-smtp.double greets " + argument + "\r\n";
                if (!mechanisms.empty()) {
                    reply += "250-AUTH";
                    for (const std::string& mechanism : mechanisms)
                        reply += " " + mechanism;
                    reply += "\r\n";
                }
                if (offerStartTls)
                    reply += "250-STARTTLS\r\n";
                reply += "250 8BITMIME\r\n";
                if (!connection.Write(reply))
                    return;
            } else if (verb == "STARTTLS") {
                if (!offerStartTls) {
                    connection.Reply("502 5.5.1 STARTTLS not available");
                    continue;
                }
                // The 220 still goes out in clear; the next bytes on the connection belong to the
                // handshake.
                if (!connection.Reply("220 2.0.0 Ready to start TLS") || !connection.StartTls(Context()))
                    return;
                Update(session, [](TSmtpDoubleSession& s) { s.StartedTls = true; });
                // What was reached in clear does not count after the switch: the client has to log
                // in and name the sender again.
                authenticated = haveSender = haveRecipient = false;
            } else if (verb == "AUTH") {
                const size_t space = argument.find(' ');
                const std::string mechanism = Upper(argument.substr(0, space));
                std::string initial = space == std::string::npos ? std::string() : argument.substr(space + 1);
                const bool secure = connection.Ssl != nullptr;
                // Noted before the mechanism is checked, so a test also sees an attempt with one
                // that is not offered.
                Update(session, [&](TSmtpDoubleSession& s) {
                    s.AuthMechanism = mechanism;
                    s.TlsAtAuth = secure;
                });
                if (std::find(mechanisms.begin(), mechanisms.end(), mechanism) == mechanisms.end()) {
                    connection.Reply("504 5.5.4 Unrecognized authentication type");
                    continue;
                }
                // Reads one answer of the client to a challenge.
                const auto answer = [&](const std::string& challenge, std::string& decoded) {
                    std::string reply;
                    if (!connection.Reply("334 " + challenge) || !connection.ReadLine(reply))
                        return false;
                    // Kept as sent, still in Base64. A client that cancels with "*" fails the
                    // decoding, as one character is no multiple of 4, and gets the 501 below.
                    Update(session, [&](TSmtpDoubleSession& s) { s.Commands.push_back(reply); });
                    bool ok = false;
                    decoded = Unbase64(reply, ok);
                    return ok;
                };
                std::string givenUser;
                bool valid = false;
                bool readable = true;
                if (mechanism == "PLAIN") {
                    std::string decoded;
                    bool ok = false;
                    if (!initial.empty() && initial != "=")
                        decoded = Unbase64(initial, ok);
                    else
                        ok = answer("", decoded);
                    // PLAIN is one text with two NULs: an identity, the user and the password. For
                    // NUL "mailer" NUL "pw" they stand at 0 and 7, so the user is the 6 characters
                    // from 1 and the password starts at 8. The identity before the first NUL is
                    // ignored.
                    const size_t first = decoded.find('\0');
                    const size_t second = first == std::string::npos ? first : decoded.find('\0', first + 1);
                    readable = ok && second != std::string::npos;
                    if (readable) {
                        givenUser = decoded.substr(first + 1, second - first - 1);
                        valid = givenUser == user && decoded.substr(second + 1) == password;
                    }
                } else if (mechanism == "LOGIN") {
                    bool ok = false;
                    if (!initial.empty())
                        givenUser = Unbase64(initial, ok);
                    else
                        ok = answer(Base64("Username:"), givenUser);
                    std::string givenPassword;
                    // The password is asked for only when the user name could be decoded.
                    readable = ok && answer(Base64("Password:"), givenPassword);
                    valid = readable && givenUser == user && givenPassword == password;
                } else {
                    const std::string challenge
                        = "<" + std::to_string(ChallengeCounter.fetch_add(1)) + ".1700000000@smtp.double>";
                    std::string decoded;
                    readable = answer(Base64(challenge), decoded);
                    // The answer is the user, a blank and the hex digest. The digest holds no
                    // blank, so searching from the end also works for user names that do.
                    const size_t space2 = decoded.rfind(' ');
                    readable = readable && space2 != std::string::npos;
                    if (readable) {
                        givenUser = decoded.substr(0, space2);
                        valid = givenUser == user && decoded.substr(space2 + 1) == CramDigest(password, challenge);
                    }
                }
                if (!readable) {
                    connection.Reply("501 5.5.2 Cannot decode the answer");
                    continue;
                }
                // The user is recorded for a failed login too.
                Update(session, [&](TSmtpDoubleSession& s) {
                    s.AuthUser = givenUser;
                    s.Authenticated = valid;
                });
                // A later failed attempt takes an earlier success back.
                authenticated = valid;
                connection.Reply(valid ? "235 2.7.0 Authentication successful"
                                       : "535 5.7.8 Authentication credentials invalid");
            } else if (verb == "MAIL") {
                if (requireAuth && !authenticated) {
                    connection.Reply("530 5.7.0 Authentication required");
                    continue;
                }
                haveSender = true;
                // Each MAIL starts a new envelope, so recipients of an earlier one no longer
                // count.
                haveRecipient = false;
                Update(session, [&](TSmtpDoubleSession& s) {
                    s.MailFrom = PathOf(line);
                    s.Recipients.clear();
                });
                connection.Reply("250 2.1.0 Ok");
            } else if (verb == "RCPT") {
                if (!haveSender) {
                    connection.Reply("503 5.5.1 Error: need MAIL command");
                } else if (refused) {
                    // A refused address leaves those accepted before in place, so the message can
                    // still go to them.
                    connection.Reply("550 5.1.1 <" + PathOf(line) + ">: Recipient address rejected: User unknown");
                } else {
                    haveRecipient = true;
                    Update(session, [&](TSmtpDoubleSession& s) { s.Recipients.push_back(PathOf(line)); });
                    connection.Reply("250 2.1.5 Ok");
                }
            } else if (verb == "DATA") {
                // haveRecipient can be set only after MAIL, so this covers a missing sender as
                // well.
                if (!haveRecipient) {
                    connection.Reply("554 5.5.1 Error: no valid recipients");
                    continue;
                }
                if (!connection.Reply("354 End data with <CR><LF>.<CR><LF>"))
                    return;
                std::string data;
                std::string dataLine;
                bool ended = false;
                while (connection.ReadLine(dataLine)) {
                    // Tested before the dot is removed: a content line "." arrives as "..", and
                    // would end the message early if it were shortened first.
                    if (dataLine == ".") {
                        ended = true;
                        break;
                    }
                    if (!dataLine.empty() && dataLine[0] == '.')
                        dataLine.erase(0, 1);
                    data += dataLine + "\r\n";
                }
                // The connection broke inside the message; nothing of it is recorded and Delivered
                // keeps its value.
                if (!ended)
                    return;
                // Recorded before the 250 goes out, so a client that has its answer finds the
                // message in the record. A second message on the same connection replaces the
                // first.
                Update(session, [&](TSmtpDoubleSession& s) {
                    s.Data = data;
                    s.Delivered = true;
                });
                haveSender = haveRecipient = false;
                connection.Reply("250 2.0.0 Ok: queued");
            } else if (verb == "RSET") {
                // Ends the envelope but not the login; the recorded sender and recipients stay as
                // they were.
                haveSender = haveRecipient = false;
                connection.Reply("250 2.0.0 Ok");
            } else if (verb == "NOOP") {
                connection.Reply("250 2.0.0 Ok");
            } else if (verb == "QUIT") {
                Update(session, [](TSmtpDoubleSession& s) { s.Quit = true; });
                connection.Reply("221 2.0.0 Bye");
                return;
            } else {
                connection.Reply("502 5.5.2 Error: command not recognized");
            }
        }
    };
    // An exception that left the thread function would end the whole test program.
    try {
        serve();
    } catch (const std::exception&) {
        // A broken connection ends the session like any other.
    }
    if (connection.Ssl)
        SSL_shutdown(connection.Ssl);
    {
        // Removed and closed in one step under the lock, so that CloseConnections cannot hit a
        // number the system has given out again.
        std::lock_guard<std::mutex> locker(FLock);
        FOpenFds.erase(fd);
        ::close(fd);
        ++FEnded;
    }
    FChanged.notify_all();
}
