/*
 * Keeps one base address per service role and login domain, and derives from it what a request
 * needs: full URL, host, port, cookie domain and extra CA file. Load copies the settings group
 * into a hash; Apply builds a complete new table from such a hash and swaps it in under the write
 * lock, while readers take the shared lock. The current login domain is a separate atomic that
 * does not feed the table, so callers pass the domain with each query.
 */
#include "endpoints.h"

#include <QSettings>
#include <QUrl>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<TLoginDomain> GLoginDomain{ldCOM};

// Indexed by TLoginDomain, so the order must follow that enum. The words also form the settings
// keys, as in "API_ldAU"; changing one makes stored keys with the old word go unread.
const char* const kDomainNames[LoginDomainCount] = {"ldCOM", "ldAU", "ldRO", "ldSE"};
// The end of each jurisdiction's own host names (identity service, web site).
const char* const kDomainSuffixes[LoginDomainCount] = {".com", ".com.au", ".ro", ".se"};

// Indexed by TEndpointRole and in its order, with one entry per role: a missing one would leave a
// null pointer. Each name doubles as the settings key of its role.
const char* const kRoleNames[EndpointRoleCount] = {
    "Identity", "API", "Stream", "Charts", "Content", "SoccerScores", "TennisScores", "VersionInfo", "WebSite",
    "Telegram", "VersionInfoFallback", "LiveVideo", "VideoPlayer",
};

// A usable base address made of `text`, or "" when it is not one.
QString NormalBaseUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return {};
    QString normal = url.toString(QUrl::RemovePath | QUrl::FullyEncoded);
    while (normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

// A host name as certificates are checked against it: lower case, without
// the root's trailing dot, an IPv6 address without its brackets.
QString HostKey(const QString& host)
{
    QString name = host.trimmed().toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

} // namespace

TLoginDomain GetGlobalLoginDomain()
{
    return GLoginDomain.load();
}

void SetGlobalLoginDomain(TLoginDomain domain)
{
    GLoginDomain.store(domain);
}

QString LoginDomainName(TLoginDomain domain)
{
    return QLatin1String(kDomainNames[domain]);
}

bool LoginDomainFromName(const QString& name, TLoginDomain& domain)
{
    for (int i = 0; i < LoginDomainCount; ++i) {
        if (name == QLatin1String(kDomainNames[i])) {
            domain = static_cast<TLoginDomain>(i);
            return true;
        }
    }
    return false;
}

TEndpoints::TEndpoints()
{
    LoadDefaults();
}

QString TEndpoints::DefaultBaseUrl(TEndpointRole role, TLoginDomain domain)
{
    // Only ldAU has hosts of its own for API, stream, charts and content; ldRO and ldSE share
    // those of ldCOM and differ only in the identity and web site suffixes.
    const bool au = domain == ldAU;
    switch (role) {
    case erIdentity:
        return QStringLiteral("https://identitysso.betfair") + QLatin1String(kDomainSuffixes[domain]);
    case erAPI:
        return au ? QStringLiteral("https://api-au.betfair.com") : QStringLiteral("https://api.betfair.com");
    case erStream:
        return au ? QStringLiteral("https://stream-api-au.betfair.com:443")
                  : QStringLiteral("https://stream-api.betfair.com:443");
    case erCharts:
        return au ? QStringLiteral("https://xtsd.betfair.com.au") : QStringLiteral("https://xtsd.betfair.com");
    case erContent:
        return au ? QStringLiteral("https://content-cache.betfair.com.au")
                  : QStringLiteral("https://content-cache.betfair.com");
    case erWebSite:
        return QStringLiteral("https://www.betfair") + QLatin1String(kDomainSuffixes[domain]);
    case erTelegram:
        return QStringLiteral("https://api.telegram.org");
    case erVideoPlayer:
        // The player page the exchange's own web site embeds; the Australian
        // exchange publishes none of its own.
        return au ? QString() : QStringLiteral("https://videoplayer.betfair.com");
    case erLiveVideo:
        // The live-video service's list of events has no published host.
    case erSoccerScores:
    case erTennisScores:
    case erVersionInfo:
    case erVersionInfoFallback:
        // The maker's own services have no published host: they are set up
        // through the settings.
        break;
    }
    return {};
}

QString TEndpoints::RoleName(TEndpointRole role)
{
    return QLatin1String(kRoleNames[role]);
}

void TEndpoints::LoadDefaults()
{
    std::unique_lock locker(FLock);
    for (int role = 0; role < EndpointRoleCount; ++role) {
        for (int domain = 0; domain < LoginDomainCount; ++domain)
            FUrls[role][domain] = DefaultBaseUrl(static_cast<TEndpointRole>(role), static_cast<TLoginDomain>(domain));
    }
    FExtraCaFile.clear();
    FExtraCaHosts.clear();
}

void TEndpoints::Load()
{
    QHash<QString, QString> values;
    // The default constructor takes the organisation and application names from QCoreApplication,
    // so these have to be set before the first load.
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    const QStringList keys = settings.childKeys();
    for (const QString& key : keys)
        values.insert(key, settings.value(key).toString());
    settings.endGroup();
    Apply(values);
}

void TEndpoints::Apply(const QHash<QString, QString>& values)
{
    std::array<std::array<QString, LoginDomainCount>, EndpointRoleCount> urls;
    const QString everyRole = values.value(QStringLiteral("BaseURL")).trimmed();
    for (int role = 0; role < EndpointRoleCount; ++role) {
        const QString roleName = RoleName(static_cast<TEndpointRole>(role));
        const QString roleValue = values.value(roleName).trimmed();
        for (int domain = 0; domain < LoginDomainCount; ++domain) {
            const QString domainValue =
                values.value(roleName + QLatin1Char('_') + QLatin1String(kDomainNames[domain])).trimmed();
            // A blank value counts as not set. With BaseURL=A, API=B and API_ldAU=C, the API role
            // gets C for ldAU and B for the other domains, and the other roles get A.
            const QString chosen = !domainValue.isEmpty() ? domainValue
                                   : !roleValue.isEmpty() ? roleValue
                                                          : everyRole;
            // The default is used only when nothing was chosen. A chosen value that NormalBaseUrl
            // refuses yields "" and does not fall back to a less specific key or the default.
            urls[role][domain] = chosen.isEmpty()
                                     ? DefaultBaseUrl(static_cast<TEndpointRole>(role), static_cast<TLoginDomain>(domain))
                                     : NormalBaseUrl(chosen);
        }
    }
    const QString extraCaFile = values.value(QStringLiteral("ExtraCAFile")).trimmed();
    // Covers every role and domain, not just the one being moved: pointing API at the built-in
    // stream host, or at another port of a built-in host, still earns that host no extra CA.
    QSet<QString> builtInHosts;
    for (int role = 0; role < EndpointRoleCount; ++role) {
        for (int domain = 0; domain < LoginDomainCount; ++domain) {
            const QString host
                = HostKey(QUrl(DefaultBaseUrl(static_cast<TEndpointRole>(role), static_cast<TLoginDomain>(domain))).host());
            if (!host.isEmpty())
                builtInHosts.insert(host);
        }
    }
    QSet<QString> extraCaHosts;
    for (int role = 0; role < EndpointRoleCount; ++role) {
        for (int domain = 0; domain < LoginDomainCount; ++domain) {
            const QString host = HostKey(QUrl(urls[role][domain]).host());
            const bool builtIn = urls[role][domain]
                                 == DefaultBaseUrl(static_cast<TEndpointRole>(role), static_cast<TLoginDomain>(domain));
            if (!host.isEmpty() && !builtIn && !builtInHosts.contains(host))
                extraCaHosts.insert(host);
        }
    }

    // The addresses and the CA fields change under one lock, so the host list belongs to the table
    // it was computed from.
    std::unique_lock locker(FLock);
    FUrls = urls;
    FExtraCaFile = extraCaFile;
    FExtraCaHosts = extraCaFile.isEmpty() ? QSet<QString>() : extraCaHosts;
}

QString TEndpoints::BaseUrl(TEndpointRole role, TLoginDomain domain) const
{
    std::shared_lock locker(FLock);
    return FUrls[role][domain];
}

QString TEndpoints::Url(TEndpointRole role, TLoginDomain domain, const QString& path) const
{
    const QString base = BaseUrl(role, domain);
    if (base.isEmpty())
        throw EEndpointError(QStringLiteral("No valid https address is set for the %1 service (%2 of the domain %3)")
                                 .arg(RoleName(role), QLatin1String(SettingsGroup), LoginDomainName(domain)));
    // No separator is added, so `path` has to bring its own leading "/".
    return base + path;
}

QString TEndpoints::Host(TEndpointRole role, TLoginDomain domain) const
{
    return QUrl(BaseUrl(role, domain)).host();
}

int TEndpoints::Port(TEndpointRole role, TLoginDomain domain) const
{
    // 443 is also the answer for a role without an address, so use BaseUrl or Host to find out
    // whether there is one.
    return QUrl(BaseUrl(role, domain)).port(443);
}

QString TEndpoints::ExtraCaFile() const
{
    std::shared_lock locker(FLock);
    return FExtraCaFile;
}

QString TEndpoints::ExtraCaFileFor(const QString& host) const
{
    const QString name = HostKey(host);
    std::shared_lock locker(FLock);
    return !name.isEmpty() && FExtraCaHosts.contains(name) ? FExtraCaFile : QString();
}

QString TEndpoints::CookieDomain(TLoginDomain domain) const
{
    const QString host = Host(erWebSite, domain).toLower();
    if (host.isEmpty())
        return {};
    const QByteArray latin = host.toLatin1();
    unsigned char buffer[16];
    // A leading dot makes sense only before a domain name, so numeric addresses are recognised
    // first. The 16 bytes fit an IPv6 address, the larger kind.
    const bool address = inet_pton(AF_INET, latin.constData(), buffer) == 1
                         || inet_pton(AF_INET6, latin.constData(), buffer) == 1;
    if (address || host == QLatin1String("localhost"))
        return host;
    const QString www = QStringLiteral("www.");
    return QLatin1Char('.') + (host.startsWith(www) ? host.mid(www.size()) : host);
}

TEndpoints& Endpoints()
{
    // The static's initialiser runs once even with several first callers, the others waiting until
    // Load is done; Load must therefore not call Endpoints itself. The table is never deleted, so
    // it stays usable while other statics are destroyed.
    static TEndpoints* table = [] {
        auto* endpoints = new TEndpoints;
        endpoints->Load();
        return endpoints;
    }();
    return *table;
}
