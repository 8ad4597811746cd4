/*
 * These tests feed TWebLoginCapture made-up browser traffic: the address of the page shown plus
 * one request with its address, method and body. They check the outcome and what the capture keeps
 * from it: session token, user name, error code and progress text. Further tests check its static
 * helpers for page addresses, script literals and name=value pairs, and the last one checks server
 * certificate chains. Endpoints() is state shared by the whole test program, so the code that
 * changes it here also loads the defaults again.
 */
#include <exchange/endpoints.h>
#include <exchange/native_login.h>
#include <exchange/trust_store.h>
#include <exchange/web_login_capture.h>
#include <tests/exchange_double/test_certificates.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <openssl/x509.h>

#include <vector>

namespace {

using TRequest = TWebLoginCapture::TRequest;

// Two domains on hosts of their own, so that a host of the other domain is
// told apart.
class WebLoginCaptureTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture, and with it Capture, before it calls SetUp. The addresses
    // are therefore applied after the capture exists, and the tests rely on them being looked up
    // when a request is judged, not when the object is built.
    void SetUp() override
    {
        Endpoints().Apply({
            {QStringLiteral("Identity_ldCOM"), QStringLiteral("https://identity.test")},
            {QStringLiteral("WebSite_ldCOM"), QStringLiteral("https://www.site.test")},
            {QStringLiteral("Identity_ldAU"), QStringLiteral("https://identity.au.test")},
            {QStringLiteral("WebSite_ldAU"), QStringLiteral("https://www.site.au.test")},
        });
    }
    // The endpoints outlive the fixture; without this, tests that run later in the same program
    // would still see the .test hosts.
    void TearDown() override { Endpoints().LoadDefaults(); }

    // Sends one request as if the login page of ldCOM had made it. The page is fixed, so the
    // outcome depends on the request and on what earlier calls left in Capture; Progress receives
    // the text of the step.
    TWebLoginCapture::TOutcome Apply(const char* url, const char* body = "", const char* method = "POST")
    {
        return Capture.Apply(QUrl(QLatin1String(Page)),
            TRequest {QUrl(QLatin1String(url)), QLatin1String(method), QByteArray(body)}, Progress);
    }

    static constexpr const char* Page = "https://identity.test/view/login?product=K&url=x";
    TWebLoginCapture Capture {ldCOM};
    QString Progress;
};

// Rows differ from an accepted request in one respect each. An explicit :443 is the https default
// and counts as the same host, :8443 does not. A host that merely begins with the right name, a
// field name that merely ends with the right one and a status in lower case guard against prefix,
// substring and case-blind comparison.
TEST_F(WebLoginCaptureTest, TheTokenComesOnlyFromTheDomainsOwnHostsOverHttps)
{
    const struct {
        const char* Url;
        const char* Body;
        bool Taken;
    } cases[] = {
        {"https://identity.test/api/login", "loginStatus=SUCCESS&productToken=ab%2Bc", true},
        {"https://www.site.test/", "productToken=ab%2Bc&loginStatus=SUCCESS", true},
        {"https://WWW.SITE.TEST:443/account", "productToken=ab%2Bc&loginStatus=SUCCESS", true},
        {"http://identity.test/api/login", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"http://www.site.test/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://identity.test:8443/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://elsewhere.test/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://identity.test.elsewhere.test/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://identity.au.test/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://www.site.au.test/", "loginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://www.site.test/", "loginStatus=FAIL&productToken=ab%2Bc", false},
        {"https://www.site.test/", "loginStatus=success&productToken=ab%2Bc", false},
        {"https://www.site.test/", "xloginStatus=SUCCESS&productToken=ab%2Bc", false},
        {"https://www.site.test/", "productToken=ab%2Bc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Url) + " " + c.Body);
        // The rows share one Capture. After the third row it holds "ab+c" while the fourth expects
        // an empty token, so choosing the domain has to clear what an earlier row left.
        Capture.SetDomain(ldCOM);
        EXPECT_EQ(Apply(c.Url, c.Body), c.Taken ? TWebLoginCapture::coToken : TWebLoginCapture::coNone);
        // The body carries the token percent-encoded: %2B stands for a plus sign, so "ab%2Bc" must
        // come out as "ab+c". Left undecoded it would keep the escape, and decoded twice it would
        // hold a space.
        EXPECT_EQ(Capture.SessionToken(), c.Taken ? QStringLiteral("ab+c") : QString());
    }
}

// The request is one that would give a token by itself, so only the address of the page can be the
// reason for coNone. The pages fail by host, by scheme, by domain and by having no host.
TEST_F(WebLoginCaptureTest, OnlyThePageOfTheIdentityServiceIsHeard)
{
    for (const char* page : {"https://www.site.test/", "http://identity.test/view/login",
             "https://identity.au.test/view/login", "about:blank"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Capture.Apply(QUrl(QLatin1String(page)),
                      TRequest {QUrl(QStringLiteral("https://www.site.test/")), QStringLiteral("POST"),
                          "loginStatus=SUCCESS&productToken=t"},
                      Progress),
            TWebLoginCapture::coNone);
    }
    // The other domain's page is heard once that domain is chosen.
    Capture.SetDomain(ldAU);
    EXPECT_EQ(Capture.Apply(QUrl(QStringLiteral("https://identity.au.test/view/login")),
                  TRequest {QUrl(QStringLiteral("https://www.site.au.test/")), QStringLiteral("POST"),
                      "loginStatus=SUCCESS&productToken=t"},
                  Progress),
        TWebLoginCapture::coToken);
}

// One login in order, with Capture carrying state from step to step: an error code before the user
// name is ignored, the posted form gives the name, the next code counts, and a further one is
// ignored.
TEST_F(WebLoginCaptureTest, TheErrorCodeCountsAfterTheUserNameAndOnce)
{
    EXPECT_EQ(Apply("https://identity.test/view/login?product=K&errorCode=EARLY", "", "GET"),
        TWebLoginCapture::coNone);
    EXPECT_TRUE(Capture.ErrorCode().isEmpty());

    // The name is form-encoded UTF-8: %C3%B6 is the one character U+00F6 and the plus sign is a
    // space, which gives the text expected below.
    EXPECT_EQ(Apply("https://identity.test/api/login", "username=j%C3%B6e+x&password=secret"),
        TWebLoginCapture::coNone);
    EXPECT_EQ(Capture.Username(), QStringLiteral("j\u00f6e x"));
    EXPECT_EQ(Progress, LoginStartText());
    EXPECT_EQ(Progress, QStringLiteral("Logging in to Betfair..."));
    // The address alone, as the browser reports it, keeps the user name.
    EXPECT_EQ(Apply("https://identity.test/api/login"), TWebLoginCapture::coNone);
    // The request without a body names no step, so the text of the step before it must be emptied
    // and not left standing.
    EXPECT_TRUE(Progress.isEmpty());
    EXPECT_EQ(Capture.Username(), QStringLiteral("j\u00f6e x"));

    // Neither an empty code nor one on a foreign host may use up the single chance: the code in
    // the request after these two must still be taken.
    EXPECT_EQ(Apply("https://identity.test/view/login?product=K&errorCode=", "", "GET"),
        TWebLoginCapture::coNone);
    EXPECT_EQ(Apply("https://elsewhere.test/?errorCode=OTHER", "", "GET"), TWebLoginCapture::coNone);
    EXPECT_EQ(Apply("https://identity.test/view/login?product=K&errorCode=INVALID%5FUSERNAME", "", "GET"),
        TWebLoginCapture::coErrorCode);
    EXPECT_EQ(Capture.ErrorCode(), QStringLiteral("INVALID_USERNAME"));
    EXPECT_TRUE(Capture.SessionToken().isEmpty());
    EXPECT_EQ(Apply("https://identity.test/view/login?errorCode=SECOND", "", "GET"), TWebLoginCapture::coNone);
    EXPECT_EQ(Capture.ErrorCode(), QStringLiteral("INVALID_USERNAME"));
}

// The login text appears with or without a slash at the end of the path, but only on the identity
// host. The verification text needs both fields, code and loginStep, and the right path; the rows
// leave out one of these at a time.
TEST_F(WebLoginCaptureTest, ProgressTextsOfTheSteps)
{
    const struct {
        const char* Url;
        const char* Body;
        const char* Progress;
    } cases[] = {
        {"https://identity.test/api/login", "username=u&password=p", "Logging in to Betfair..."},
        {"https://identity.test/api/login/", "username=u&password=p", "Logging in to Betfair..."},
        {"https://www.site.test/api/login", "username=u&password=p", ""},
        {"https://identity.test/api/finalizeLogin", "code=123456&loginStep=STRONG_AUTH_CODE_REQUIRED",
            "Checking verification code..."},
        {"https://identity.test/api/finalizeLogin", "code=123456", ""},
        {"https://identity.test/api/finalizeLogin", "loginStep=STRONG_AUTH_CODE_REQUIRED", ""},
        {"https://identity.test/api/other", "code=1&loginStep=STRONG_AUTH_CODE_REQUIRED", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Url) + " " + c.Body);
        Apply(c.Url, c.Body);
        EXPECT_EQ(Progress, QString::fromUtf8(c.Progress));
    }
}

// The key holds an ampersand on purpose: unless it is written as %26 it would end the product
// parameter and start another. The website address is a parameter value too, so its colon and
// slashes are encoded.
TEST_F(WebLoginCaptureTest, TheLoginPageAddress)
{
    EXPECT_EQ(TWebLoginCapture::LoginPageUrl(ldAU, QStringLiteral("Key&1")).toString(QUrl::FullyEncoded),
        QStringLiteral("https://identity.au.test/view/login?product=Key%261&url=https%3A%2F%2Fwww.site.au.test"));
}

// The names hold characters that could end a script string, a line or a script element. The
// literal must keep them inside one string and still give back exactly the same text.
TEST(WebLoginScript, UserNamesStayOneStringLiteral)
{
    const char* const names[] = {"o'brien", "say \"hi\"", "back\\slash", "</script><script>alert(1)</script>",
        "line\nbreak\r\t", "x'; alert(1); '", "sep\u2028arator", "plain", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(name);
        const QString literal = TWebLoginCapture::ScriptStringLiteral(text);
        // The first and last characters are the literal's own delimiters, so only what lies
        // between them is searched.
        for (const char* bare : {"'", "<", ">", "\n", "\r"})
            EXPECT_FALSE(literal.mid(1, literal.size() - 2).contains(QLatin1String(bare)));
        // QJsonDocument reads a document whose top level is an array or an object, so the literal
        // is wrapped in brackets. Parsing it undoes the escapes, and the first element can be
        // compared with the original name.
        const QJsonDocument parsed = QJsonDocument::fromJson((QLatin1Char('[') + literal + QLatin1Char(']')).toUtf8());
        ASSERT_TRUE(parsed.isArray());
        EXPECT_EQ(parsed.array().at(0).toString(), text);
        EXPECT_TRUE(TWebLoginCapture::FillUsernameScript(text).contains(literal));
    }
}

// The body mixes an empty pair (&&), a name with an empty value and a name without an equals sign;
// none of them may hide the pairs after it. Comparing with QString() does not tell a null string
// from an empty one, so the three cases without a value look alike here.
TEST(WebLoginScript, PairValues)
{
    const QByteArray body = "a=1&productToken=x%2By+z&&empty=&flag&loginStatus=SUCCESS";
    EXPECT_EQ(TWebLoginCapture::PairValue(body, "productToken"), QStringLiteral("x+y z"));
    EXPECT_EQ(TWebLoginCapture::PairValue(body, "empty"), QString());
    EXPECT_EQ(TWebLoginCapture::PairValue(body, "flag"), QString());
    EXPECT_EQ(TWebLoginCapture::PairValue(body, "missing"), QString());
    EXPECT_EQ(TWebLoginCapture::PairValue(body, "loginStatus"), QStringLiteral("SUCCESS"));
}

// The browser asks the program about a certificate its own store does not
// know: the chain must verify against the program's trust store, host
// included.
TEST(ServerCertificateChain, VerifiesAgainstTheProgramsTrustStore)
{
    // The extra CA file makes the test CA one that the program accepts; the rows below then differ
    // only in certificate and host.
    Endpoints().Apply({{QStringLiteral("BaseURL"), QStringLiteral("https://127.0.0.1:8443")},
        {QStringLiteral("WebSite"), QStringLiteral("https://localhost:8443")},
        {QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile())}});
    // Gives a chain of one certificate in DER form. i2d_X509 with a null target only returns the
    // size; the second call writes the bytes and moves the pointer it is given past them, hence
    // the separate variable.
    const auto der = [](TDoubleCertificate kind) {
        X509* certificate = DoubleServerCertificate(kind).Certificate;
        const int size = i2d_X509(certificate, nullptr);
        QByteArray bytes(size, '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        i2d_X509(certificate, &out);
        return std::vector<QByteArray> {bytes};
    };
    const struct {
        TDoubleCertificate Kind;
        const char* Host;
        bool Verified;
    } cases[] = {
        {TDoubleCertificate::Trusted, "127.0.0.1", true},
        {TDoubleCertificate::Trusted, "localhost", true},
        {TDoubleCertificate::Trusted, "127.0.0.2", false},
        {TDoubleCertificate::Trusted, "identitysso.betfair.com", false},
        {TDoubleCertificate::Trusted, "", false},
        {TDoubleCertificate::WrongHost, "localhost", false},
        {TDoubleCertificate::WrongHost, "127.0.0.1", false},
        {TDoubleCertificate::UntrustedIssuer, "localhost", false},
        {TDoubleCertificate::UntrustedIssuer, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(VerifyServerCertificateChain(der(c.Kind), QLatin1String(c.Host)), c.Verified);
    }
    // An empty chain and bytes that are no certificate must give a plain false.
    EXPECT_FALSE(VerifyServerCertificateChain({}, QStringLiteral("localhost")));
    EXPECT_FALSE(VerifyServerCertificateChain({QByteArray("not a certificate")}, QStringLiteral("localhost")));
    // Without the extra CA the test CA is nobody's.
    Endpoints().LoadDefaults();
    EXPECT_FALSE(VerifyServerCertificateChain(der(TDoubleCertificate::Trusted), QStringLiteral("localhost")));
}

} // namespace
