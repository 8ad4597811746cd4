/*
 * Runs one exchange double per test suite and makes the shared endpoint table lead to it. Suite
 * set-up configures and starts the double before its addresses are read. Each test's set-up then
 * resets it, maps the table again and opens a session. Tear-down puts the table back before the
 * double is stopped and freed.
 */
#include "exchange_double_fixture.h"

#include <exchange/endpoints.h>
#include <exchange/http_client.h>

std::unique_ptr<TExchangeDouble> TExchangeDoubleTest::FDouble;

void TExchangeDoubleTest::SetUpTestSuite()
{
    SetUpTestSuiteClosingIdleAfter(TExchangeDouble::DefaultKeepAliveSeconds);
}

void TExchangeDoubleTest::SetUpTestSuiteClosingIdleAfter(int seconds)
{
    // Read outside any test's connect time-out: a slow machine (or a
    // sanitiser) takes its time over the system's certificates.
    PreloadTrustedCertificates();
    FDouble = std::make_unique<TExchangeDouble>();
    FDouble->SetKeepAliveSeconds(seconds);
    FDouble->Start();
    PointEndpointsAt(FDouble->BaseUrl());
}

void TExchangeDoubleTest::TearDownTestSuite()
{
    RestoreEndpoints();
    if (FDouble)
        FDouble->Stop();
    FDouble.reset();
}

void TExchangeDoubleTest::SetUp()
{
    // A failed ASSERT ends SetUp and gtest skips the test body, so no test reaches Double() with a
    // null pointer.
    ASSERT_TRUE(FDouble && FDouble->Running()) << "the exchange double is not running";
    FDouble->Reset();
    // An earlier test may have pointed the table elsewhere or left out the test CA, so the mapping
    // is made again.
    PointEndpointsAt(FDouble->BaseUrl());
    SetGlobalLoginDomain(ldCOM);
    Token = FDouble->OpenSession();
}

TExchangeDouble& TExchangeDoubleTest::Double()
{
    return *FDouble;
}

void TExchangeDoubleTest::PointEndpointsAt(const std::string& baseUrl, bool trustTestCa)
{
    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(baseUrl));
    if (FDouble && FDouble->Stream().Port() > 0)
        values.insert(QStringLiteral("Stream"), QString::fromStdString(FDouble->Stream().BaseUrl()));
    if (FDouble && FDouble->ServicePort(TExchangeDouble::LiveVideoService) > 0) {
        const QString liveVideo = QString::fromStdString(FDouble->ServiceUrl(TExchangeDouble::LiveVideoService));
        values.insert(QStringLiteral("LiveVideo"), liveVideo);
        values.insert(QStringLiteral("VideoPlayer"), liveVideo);
    }
    if (trustTestCa)
        values.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    Endpoints().Apply(values);
}

void TExchangeDoubleTest::RestoreEndpoints()
{
    Endpoints().LoadDefaults();
}
