// The extra CA of the endpoint table vouches for the hosts the settings name
// and never for the exchange's own, checked over real TLS on loopback with
// the local exchange's certificates.

#include <exchange/endpoints.h>
#include <exchange/trust_store.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/test_certificates.h>

#include <gtest/gtest.h>

#include <QUrl>

#include <curl/curl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CURLcode ProgramTrustStore(CURL* curl, void* sslContext, void*)
{
    return UseTrustStoreForCurl(curl, static_cast<SSL_CTX*>(sslContext)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

size_t DropBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// A GET of `url` whose connection goes to the loopback port, with the chain
// and the host name checked against the store the program gives a
// connection to that host, as its clients do.
CURLcode FetchThroughLoopback(const std::string& url, int port)
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return CURLE_FAILED_INIT;
    const std::string target = "::127.0.0.1:" + std::to_string(port);
    curl_slist* connectTo = curl_slist_append(nullptr, target.c_str());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &ProgramTrustStore);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DropBody);
    const CURLcode result = curl_easy_perform(handle);
    curl_slist_free_all(connectTo);
    curl_easy_cleanup(handle);
    return result;
}

std::vector<QByteArray> DerChain(TDoubleCertificate kind)
{
    X509* certificate = DoubleServerCertificate(kind).Certificate;
    QByteArray bytes(i2d_X509(certificate, nullptr), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    i2d_X509(certificate, &out);
    return {bytes};
}

QString CaFile()
{
    return QString::fromStdString(DoubleCaCertificateFile());
}

class ExtraCaScope : public ::testing::Test {
protected:
    void TearDown() override { Endpoints().LoadDefaults(); }
};

} // namespace

TEST_F(ExtraCaScope, OnlyTheHostsTheSettingsNameAreCovered)
{
    Endpoints().Apply({{QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:4443")},
        {QStringLiteral("Stream"), QStringLiteral("https://Localhost.:4444")},
        // An exchange's own host among the settings gains nothing.
        {QStringLiteral("API_ldAU"), QStringLiteral("https://api.betfair.com:4445")},
        {QStringLiteral("ExtraCAFile"), CaFile()}});
    const struct {
        const char* Host;
        bool Covered;
    } cases[] = {
        {"127.0.0.1", true},
        {"localhost", true},
        {"LOCALHOST.", true},
        {"api.betfair.com", false},
        {"API.Betfair.com.", false},
        {"identitysso.betfair.com", false},
        {"stream-api.betfair.com", false},
        {"api.telegram.org", false},
        {"127.0.0.2", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Endpoints().ExtraCaFileFor(QLatin1String(c.Host)), c.Covered ? CaFile() : QString()) << c.Host;

    // Without the file nothing is covered; the built-in table names no host.
    Endpoints().Apply({{QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:4443")}});
    EXPECT_EQ(Endpoints().ExtraCaFileFor(QStringLiteral("127.0.0.1")), QString());
    Endpoints().Apply({{QStringLiteral("ExtraCAFile"), CaFile()}});
    EXPECT_EQ(Endpoints().ExtraCaFileFor(QStringLiteral("api.betfair.com")), QString());
    EXPECT_EQ(Endpoints().ExtraCaFileFor(QStringLiteral("127.0.0.1")), QString());
}

TEST_F(ExtraCaScope, TheLocalExchangesCaNeverVouchesForTheExchangesOwnHost)
{
    // A server of the test CA's that claims to be the exchange, and one for
    // the configured local host.
    TExchangeDouble impostor(TDoubleCertificate::ExchangeHost);
    impostor.Start();
    TExchangeDouble local;
    local.Start();
    const std::string localUrl = local.BaseUrl();
    const QString impostorPort = QString::number(impostor.Port());
    Endpoints().Apply({{QStringLiteral("BaseURL"), QString::fromStdString(localUrl)},
        {QStringLiteral("API"), QStringLiteral("https://api.betfair.com:") + impostorPort},
        {QStringLiteral("ExtraCAFile"), CaFile()}});

    EXPECT_EQ(FetchThroughLoopback(localUrl + "/", local.Port()), CURLE_OK) << "the configured local exchange";
    for (const char* host : {"api.betfair.com", "identitysso.betfair.com", "stream-api.betfair.com"}) {
        const std::string url = std::string("https://") + host + ":" + std::to_string(impostor.Port()) + "/";
        EXPECT_EQ(FetchThroughLoopback(url, impostor.Port()), CURLE_PEER_FAILED_VERIFICATION) << host;
        EXPECT_FALSE(VerifyServerCertificateChain(DerChain(TDoubleCertificate::ExchangeHost), QLatin1String(host)))
            << host;
    }
    EXPECT_TRUE(VerifyServerCertificateChain(DerChain(TDoubleCertificate::Trusted), QStringLiteral("127.0.0.1")));
    impostor.Stop();
    local.Stop();
}
