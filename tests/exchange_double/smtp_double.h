#pragma once

#include <tests/exchange_double/test_certificates.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using SSL_CTX = struct ssl_ctx_st;

// What the SMTP double saw of one connection.
struct TSmtpDoubleSession {
    bool ImplicitTls = false; // came in on the TLS port
    bool StartedTls = false;  // switched to TLS with STARTTLS
    // The command lines in order (AUTH answers included, as sent).
    std::vector<std::string> Commands;
    // Everything received before TLS started (all of it on a plain
    // connection).
    std::string ClearText;
    std::string AuthMechanism; // "" when the client never tried AUTH
    bool TlsAtAuth = false;    // the connection was TLS when AUTH came
    std::string AuthUser;
    bool Authenticated = false;
    std::string MailFrom;                // the address of MAIL FROM, without "<>"
    std::vector<std::string> Recipients; // accepted RCPT TO addresses
    std::string Data;                    // the message, dot-stuffing undone, without the final "."
    bool Delivered = false;
    bool Quit = false;
};

// An SMTP server on 127.0.0.1 with the local exchange's certificates: one
// port speaks in clear and offers STARTTLS, the other speaks TLS from the
// first byte. It offers PLAIN, LOGIN and CRAM-MD5 (as configured), checks
// one account, refuses recipients it is told to, and can fall silent at a
// command. Every connection's commands, envelope and data are recorded.
class TSmtpDouble {
public:
    static constexpr const char* DefaultUser = "mailer";
    static constexpr const char* DefaultPassword = "m41l-s3cret";

    explicit TSmtpDouble(TDoubleCertificate certificate = TDoubleCertificate::Trusted);
    ~TSmtpDouble();
    TSmtpDouble(const TSmtpDouble&) = delete;
    TSmtpDouble& operator=(const TSmtpDouble&) = delete;

    void Start();
    // Closes every connection and joins the threads.
    void Stop();
    // Closes every connection, forgets the sessions and goes back to the
    // defaults below.
    void Reset();
    int PlainPort() const { return FPlain.Port; }
    int TlsPort() const { return FTls.Port; }

    // Defaults: {"PLAIN", "LOGIN", "CRAM-MD5"}, STARTTLS offered, the
    // default account, a login required before MAIL, nothing refused, no
    // stall, the certificate given at construction.
    void SetMechanisms(const std::vector<std::string>& mechanisms);
    void SetOfferStartTls(bool offer);
    void SetAccount(const std::string& user, const std::string& password);
    void SetRequireAuth(bool require);
    void RefuseRecipient(const std::string& address);
    // No answer to that command ("MAIL", "DATA", ...; "CONNECT": no greeting)
    // until the client goes away; "" for none.
    void SetStallAt(const std::string& command);
    void SetCertificate(TDoubleCertificate certificate);

    std::vector<TSmtpDoubleSession> Sessions() const;
    // Waits until `count` connections have ended; false on time-out.
    bool WaitForEndedSessions(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct TListener {
        int Fd = -1;
        int Port = 0;
        bool Tls = false;
        std::thread Thread;
    };
    struct TConnection;

    void Listen(TListener& listener, bool tls);
    void AcceptLoop(TListener& listener);
    void Serve(int fd, bool tls, size_t session);
    void CloseConnections();
    void JoinConnections();
    SSL_CTX* Context();
    template <typename F>
    void Update(size_t session, F change);

    TDoubleCertificate FDefaultCertificate;
    TListener FPlain;
    TListener FTls;
    int FStopFd = -1;

    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FStopping = false;
    std::vector<std::string> FMechanisms;
    bool FOfferStartTls = true;
    std::string FUser;
    std::string FPassword;
    bool FRequireAuth = true;
    std::set<std::string> FRefused;
    std::string FStallAt;
    TDoubleCertificate FCertificate;
    SSL_CTX* FContexts[3] = {nullptr, nullptr, nullptr};
    std::vector<TSmtpDoubleSession> FSessions;
    size_t FEnded = 0;
    std::set<int> FOpenFds;
    std::vector<std::thread> FThreads;
};
