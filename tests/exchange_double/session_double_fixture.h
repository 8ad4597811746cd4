#pragma once

#include <tests/exchange_double/exchange_double_fixture.h>

#include <exchange/exchange_session.h>

#include <functional>
#include <string>
#include <vector>

// Base of the login and session tests: the local exchange with two more
// accounts (one behind a two-factor code, one with a password full of form
// characters), the identity service of ldRO on "localhost" (the others on
// 127.0.0.1, so the "Host" header tells them apart), API-NG clients for the
// session, and a record of what a session or a login tells.
class TSessionDoubleTest : public TExchangeDoubleTest {
protected:
    static constexpr const char* GuardedUser = "guarded";
    static constexpr const char* GuardedPassword = "s3cret-pw";
    static constexpr const char* GuardedCode = "123456";
    static constexpr const char* SpecialUser = "special";
    static constexpr const char* SpecialPassword = "a&b+c%=d \xC3\xA9";
    static constexpr long long DefaultVendorClientId = 4711;

    void SetUp() override;
    void TearDown() override;

    // "127.0.0.1:<port>" and "localhost:<port>", as the Host header names them.
    std::string IdentityHost() const;
    std::string ROIdentityHost() const;

    // Hooks every event of `session` to Events.
    void Record(TBetfair& session);
    // Hooks the completion and progress of `login` to Events.
    void Record(TCustomLogin& login);
    // Runs the event loop until `condition` holds (false after 15 s).
    static bool WaitFor(const std::function<bool()>& condition);
    bool WaitForEvent(const std::string& prefix);
    bool HasEvent(const std::string& prefix) const;

    // In order: "progress: <text>", "error: <class>: <message>", "vendor",
    // "complete", "logout", "login: <token>|<user>|<extra>|<sim>".
    std::vector<std::string> Events;
    // The token of the last login completion.
    QString LastToken;
};
