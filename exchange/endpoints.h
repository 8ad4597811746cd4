#pragma once

#include <model/exception.h>
#include <model/trading_types.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <shared_mutex>

// An endpoint without a usable address.
class EEndpointError : public ExceptionOf<EEndpointError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The login domain of the session, program-wide: set at login, back to ldCOM
// at logout. Safe from any thread.
TLoginDomain GetGlobalLoginDomain();
void SetGlobalLoginDomain(TLoginDomain domain);
// "ldCOM", "ldAU", ... and back; false for any other word.
QString LoginDomainName(TLoginDomain domain);
bool LoginDomainFromName(const QString& name, TLoginDomain& domain);

// Every host the program talks to, by role.
enum TEndpointRole : std::uint8_t {
    erIdentity,     // login, keep-alive, logout
    erAPI,          // API-NG betting, account and scores, the navigation menu
    erStream,       // the Stream API socket
    erCharts,       // runner-chart pictures
    erContent,      // race-card pictures (silks)
    erSoccerScores, // the maker's soccer score service
    erTennisScores, // the maker's tennis score service
    erVersionInfo,  // the maker's version-information service
    erWebSite,      // the exchange's web site, where its login page sends the token
    erTelegram,     // the Telegram Bot API
    erVersionInfoFallback, // the version-information service's second address
    erLiveVideo,    // the live-video service: which events have video
    erVideoPlayer,  // the live-video player page
};
constexpr int EndpointRoleCount = 13;

// The table of endpoints: one base address (scheme, host and port, no path,
// no trailing "/") per role and login domain, with the exchange's real hosts
// as defaults. The settings group "Common/Endpoints" can move any of them:
//   "BaseURL"             every role of every domain (a local exchange);
//   "<Role>"              one role for every domain ("API", "Identity", "WebSite",
//                         "Telegram", "LiveVideo", "VideoPlayer", ...);
//   "<Role>_<domain>"     one role for one domain ("Identity_ldAU");
//   "ExtraCAFile"         a PEM file of CA certificates trusted in addition
//                         to the system's, only for the hosts that the
//                         group itself names, never for a host of the
//                         built-in table (the exchange's own): a CA for a
//                         local exchange cannot vouch for the real one.
// The most specific setting wins. Only "https" addresses are accepted: a
// setting that is not one leaves its role without an address, so requests
// fail instead of silently going elsewhere. Certificates are always checked.
class TEndpoints {
public:
    TEndpoints();

    // The base address, "" when the role has none (a maker's service that is
    // not configured, or an invalid setting).
    QString BaseUrl(TEndpointRole role, TLoginDomain domain) const;
    // The base address followed by `path`; raises EEndpointError when the
    // role has no address.
    QString Url(TEndpointRole role, TLoginDomain domain, const QString& path) const;
    QString Host(TEndpointRole role, TLoginDomain domain) const;
    int Port(TEndpointRole role, TLoginDomain domain) const;
    QString ExtraCaFile() const;
    // The extra CA file when it may vouch for `host` (a name or an address,
    // any case), else "": the host is that of an address the settings set
    // and of no built-in one.
    QString ExtraCaFileFor(const QString& host) const;
    // The domain the exchange's session cookie ("ssoid") is set for: the web
    // site's host without "www." and with a leading dot (".betfair.com");
    // an IP address or "localhost" (a local exchange) as it stands. "" when
    // the web site has no address.
    QString CookieDomain(TLoginDomain domain) const;

    // Reads the settings group again (the defaults where it is silent).
    void Load();
    // The same from values given by key ("BaseURL", "API_ldAU", ...), as if
    // they were the settings group: for tools and tests that must not touch
    // the stored settings.
    void Apply(const QHash<QString, QString>& values);
    // The built-in defaults, ignoring the settings.
    void LoadDefaults();

    static QString DefaultBaseUrl(TEndpointRole role, TLoginDomain domain);
    static QString RoleName(TEndpointRole role);
    static constexpr const char* SettingsGroup = "Common/Endpoints";

private:
    mutable std::shared_mutex FLock;
    std::array<std::array<QString, LoginDomainCount>, EndpointRoleCount> FUrls;
    QString FExtraCaFile;
    // The hosts the extra CA may vouch for, in lower case.
    QSet<QString> FExtraCaHosts;
};

// The program's table, loaded from the settings on first use.
TEndpoints& Endpoints();
