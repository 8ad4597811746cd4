/*
 * Checks the table that gives each endpoint role its https base address for a login domain, and
 * the login domain's names and global value. Settings replace the defaults through Apply, which
 * takes key and value pairs, or Load, which reads them from the program's settings. Tests then
 * look at the address, host, port, full URL and cookie domain that result. Each test gets a new
 * Table of its own, while the table behind Endpoints() is shared by the program.
 */
#include "private_settings_fixture.h"

#include <exchange/endpoints.h>

#include <gtest/gtest.h>

#include <QSettings>

#include <utility>

namespace {

// An empty Expected means that the role has no address for that domain.
struct TEndpointCase {
    TEndpointRole Role;
    TLoginDomain Domain;
    const char* Expected;
};

// Every test leaves the program's table at its defaults.
class EndpointsTest : public ::testing::Test {
protected:
    // Runs after a failed test as well, so changes to the shared table do not reach the next test.
    void TearDown() override { Endpoints().LoadDefaults(); }
    TEndpoints Table;
};

TEST_F(EndpointsTest, DefaultsAreTheExchangeHostsByDomain)
{
    // Domains without a host of their own share one: ldRO and ldSE use the ldCOM address for
    // erAPI, while ldAU has its own.
    const TEndpointCase cases[] = {
        {erIdentity, ldCOM, "https://identitysso.betfair.com"},
        {erIdentity, ldAU, "https://identitysso.betfair.com.au"},
        {erIdentity, ldRO, "https://identitysso.betfair.ro"},
        {erIdentity, ldSE, "https://identitysso.betfair.se"},
        {erAPI, ldCOM, "https://api.betfair.com"},
        {erAPI, ldAU, "https://api-au.betfair.com"},
        {erAPI, ldRO, "https://api.betfair.com"},
        {erAPI, ldSE, "https://api.betfair.com"},
        {erStream, ldCOM, "https://stream-api.betfair.com:443"},
        {erStream, ldAU, "https://stream-api-au.betfair.com:443"},
        {erCharts, ldSE, "https://xtsd.betfair.com"},
        {erCharts, ldAU, "https://xtsd.betfair.com.au"},
        {erContent, ldCOM, "https://content-cache.betfair.com"},
        {erSoccerScores, ldCOM, ""},
        {erVersionInfo, ldAU, ""},
        {erVersionInfoFallback, ldCOM, ""},
        {erWebSite, ldCOM, "https://www.betfair.com"},
        {erWebSite, ldAU, "https://www.betfair.com.au"},
        {erWebSite, ldRO, "https://www.betfair.ro"},
        {erWebSite, ldSE, "https://www.betfair.se"},
        {erTelegram, ldCOM, "https://api.telegram.org"},
        {erTelegram, ldAU, "https://api.telegram.org"},
        {erVideoPlayer, ldCOM, "https://videoplayer.betfair.com"},
        {erVideoPlayer, ldSE, "https://videoplayer.betfair.com"},
        {erVideoPlayer, ldAU, ""},
        {erLiveVideo, ldCOM, ""},
    };
    for (const TEndpointCase& c : cases) {
        SCOPED_TRACE(TEndpoints::RoleName(c.Role).toStdString() + " " + LoginDomainName(c.Domain).toStdString());
        EXPECT_EQ(Table.BaseUrl(c.Role, c.Domain), QLatin1String(c.Expected));
    }
    // Host leaves out the scheme and the port. Port reads the number in the address, or gives 443
    // when there is none, as for erAPI.
    EXPECT_EQ(Table.Host(erStream, ldAU), QStringLiteral("stream-api-au.betfair.com"));
    EXPECT_EQ(Table.Port(erStream, ldAU), 443);
    EXPECT_EQ(Table.Port(erAPI, ldCOM), 443);
    EXPECT_TRUE(Table.ExtraCaFile().isEmpty());
}

TEST_F(EndpointsTest, TheMostSpecificSettingWins)
{
    // BaseURL covers all roles, a role's name overrides it, and a name with a domain suffix
    // overrides both. Identity is therefore port 4002 for ldAU and 4001 for ldSE, while erAPI
    // falls back to 4000. Blanks around a value and a slash at its end are cut off. BaseURL also
    // gives an address to roles that have none by default.
    Table.Apply({
        {QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:4000")},
        {QStringLiteral("Identity"), QStringLiteral("https://127.0.0.1:4001/")},
        {QStringLiteral("Identity_ldAU"), QStringLiteral(" https://localhost:4002 ")},
        {QStringLiteral("ExtraCAFile"), QStringLiteral("/tmp/ca.pem")},
    });
    const TEndpointCase cases[] = {
        {erAPI, ldCOM, "https://127.0.0.1:4000"},
        {erAPI, ldAU, "https://127.0.0.1:4000"},
        {erVersionInfo, ldCOM, "https://127.0.0.1:4000"},
        {erVersionInfoFallback, ldCOM, "https://127.0.0.1:4000"},
        {erIdentity, ldCOM, "https://127.0.0.1:4001"},
        {erIdentity, ldSE, "https://127.0.0.1:4001"},
        {erIdentity, ldAU, "https://localhost:4002"},
    };
    for (const TEndpointCase& c : cases) {
        SCOPED_TRACE(TEndpoints::RoleName(c.Role).toStdString() + " " + LoginDomainName(c.Domain).toStdString());
        EXPECT_EQ(Table.BaseUrl(c.Role, c.Domain), QLatin1String(c.Expected));
    }
    EXPECT_EQ(Table.Port(erIdentity, ldAU), 4002);
    EXPECT_EQ(Table.Url(erAPI, ldCOM, QStringLiteral("/api/x")), QStringLiteral("https://127.0.0.1:4000/api/x"));
    EXPECT_EQ(Table.ExtraCaFile(), QStringLiteral("/tmp/ca.pem"));

    // Applying again starts from the defaults, not from the last values.
    Table.Apply({{QStringLiteral("Charts_ldCOM"), QStringLiteral("https://127.0.0.1:4003")}});
    EXPECT_EQ(Table.BaseUrl(erAPI, ldCOM), QStringLiteral("https://api.betfair.com"));
    EXPECT_EQ(Table.BaseUrl(erCharts, ldCOM), QStringLiteral("https://127.0.0.1:4003"));
    // A key with a domain suffix changes that domain alone, so ldAU keeps its default.
    EXPECT_EQ(Table.BaseUrl(erCharts, ldAU), QStringLiteral("https://xtsd.betfair.com.au"));
    EXPECT_TRUE(Table.ExtraCaFile().isEmpty());
}

TEST_F(EndpointsTest, TheCookieDomainIsTheWebSitesDomain)
{
    EXPECT_EQ(Table.CookieDomain(ldCOM), QStringLiteral(".betfair.com"));
    EXPECT_EQ(Table.CookieDomain(ldAU), QStringLiteral(".betfair.com.au"));
    // A leading www is removed, the name is put in lower case, and a dot in front extends the
    // cookie to subdomains. IP addresses and localhost get no dot, and an IPv6 address loses its
    // brackets. The http address is refused, which leaves no cookie domain.
    const std::pair<const char*, const char*> cases[] = {
        {"https://127.0.0.1:4000", "127.0.0.1"},
        {"https://localhost:4000", "localhost"},
        {"https://[::1]:4000", "::1"},
        {"https://site.example.com", ".site.example.com"},
        {"https://WWW.Example.org", ".example.org"},
        {"http://insecure.example.com", ""},
    };
    for (const auto& [webSite, expected] : cases) {
        Table.Apply({{QStringLiteral("WebSite"), QLatin1String(webSite)}});
        EXPECT_EQ(Table.CookieDomain(ldCOM), QLatin1String(expected)) << webSite;
    }
}

// An address that is not plain https leaves the role without one: requests
// then fail rather than go to the real exchange or travel unencrypted.
TEST_F(EndpointsTest, AnythingButAnHttpsAddressLeavesTheRoleEmpty)
{
    // Besides other schemes, these cover a missing scheme, a user name, a path, a query and a
    // missing host.
    const char* invalid[] = {
        "http://127.0.0.1:4000",      "ftp://127.0.0.1",         "127.0.0.1:4000",
        "https://user:pw@127.0.0.1",  "https://127.0.0.1/path",  "https://127.0.0.1/?q=1",
        "https://",                   "not a url at all",
    };
    for (const char* value : invalid) {
        SCOPED_TRACE(value);
        Table.Apply({{QStringLiteral("API"), QLatin1String(value)}});
        // BaseUrl reports the missing address as an empty string, while Url throws, so a request
        // cannot be built from a bare path.
        EXPECT_EQ(Table.BaseUrl(erAPI, ldCOM), QString());
        EXPECT_THROW(Table.Url(erAPI, ldCOM, QStringLiteral("/x")), EEndpointError);
        // Other roles keep their defaults.
        EXPECT_EQ(Table.BaseUrl(erIdentity, ldCOM), QStringLiteral("https://identitysso.betfair.com"));
    }
}

TEST_F(EndpointsTest, AMakersServiceWithoutAnAddressRaisesWithTheSettingsGroup)
{
    // This role has no default address, so Url throws. The message has to name both the role and
    // the settings group, which tells the user where to enter one.
    try {
        Table.Url(erSoccerScores, ldCOM, QStringLiteral("/"));
        FAIL() << "no exception";
    } catch (const EEndpointError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("SoccerScores")));
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Common/Endpoints")));
    }
}

TEST_F(EndpointsTest, LoadReadsTheSettingsGroup)
{
    TPrivateSettings privateSettings;
    {
        // The block ends the QSettings object before Load runs, and its destructor writes out
        // pending changes.
        QSettings settings;
        settings.beginGroup(QLatin1String(TEndpoints::SettingsGroup));
        settings.setValue(QStringLiteral("API_ldAU"), QStringLiteral("https://127.0.0.1:4100"));
        settings.setValue(QStringLiteral("ExtraCAFile"), QStringLiteral("/tmp/extra.pem"));
    }
    Table.Load();
    {
        // The group is removed before the checks, which shows that the table keeps what it loaded
        // and does not go back to the settings.
        QSettings settings;
        settings.remove(QLatin1String(TEndpoints::SettingsGroup));
    }
    EXPECT_EQ(Table.BaseUrl(erAPI, ldAU), QStringLiteral("https://127.0.0.1:4100"));
    EXPECT_EQ(Table.BaseUrl(erAPI, ldCOM), QStringLiteral("https://api.betfair.com"));
    EXPECT_EQ(Table.ExtraCaFile(), QStringLiteral("/tmp/extra.pem"));
}

TEST(LoginDomainTest, NamesReadBackAndTheGlobalDomainIsShared)
{
    for (TLoginDomain domain : {ldCOM, ldAU, ldRO, ldSE}) {
        TLoginDomain read = ldCOM;
        ASSERT_TRUE(LoginDomainFromName(LoginDomainName(domain), read));
        EXPECT_EQ(read, domain);
    }
    // Names are matched with regard to case, and a name that is not known leaves the output
    // unchanged, here ldRO.
    TLoginDomain untouched = ldRO;
    EXPECT_FALSE(LoginDomainFromName(QStringLiteral("ldUK"), untouched));
    EXPECT_FALSE(LoginDomainFromName(QStringLiteral("ldcom"), untouched));
    EXPECT_EQ(untouched, ldRO);

    // The global domain lasts for the whole process. The test expects to find it at ldCOM and sets
    // it back at the end for the tests that follow.
    EXPECT_EQ(GetGlobalLoginDomain(), ldCOM);
    SetGlobalLoginDomain(ldSE);
    EXPECT_EQ(GetGlobalLoginDomain(), ldSE);
    SetGlobalLoginDomain(ldCOM);
}

} // namespace
