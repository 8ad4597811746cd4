// The HTTPS channel itself, against the local exchange.
#include <exchange/http_client.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <chrono>
#include <thread>

namespace {

class HttpClientTest : public TExchangeDoubleTest {
protected:
    QString Url(const std::string& path) const { return QString::fromStdString(Double().BaseUrl() + path); }
    static TDoubleReply Redirect(const std::string& location)
    {
        TDoubleReply reply;
        reply.Status = 302;
        reply.Headers.emplace_back("Location", location);
        reply.Body = "{}";
        return reply;
    }
};

TEST_F(HttpClientTest, RedirectsWithSessionHeadersStayOnTheSameHost)
{
    Double().SetRoute("POST", "/moved", [](const TDoubleCall&) { return Redirect("/api/keepAlive"); });
    Double().SetRoute("POST", "/away", [](const TDoubleCall&) {
        return Redirect("https://localhost:" + std::to_string(Double().Port()) + "/api/keepAlive");
    });

    THttpClient http;
    http.AddCustomHeader("X-Authentication", QByteArray::fromStdString(Token));
    const THttpResponse followed = http.Post(Url("/moved"), QByteArray());
    EXPECT_EQ(followed.Status, 200);
    EXPECT_EQ(Double().LastCallTo(TExchangeDouble::KeepAlivePath).Header("X-Authentication"), Token);

    Double().ClearCalls();
    try {
        http.Post(Url("/away"), QByteArray());
        FAIL() << "a redirect to another host was followed with the session token";
    } catch (const EHttpError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("A redirect to another host (localhost) was refused"));
    }
    EXPECT_EQ(Double().CallCount(), 1u);

    // Without custom headers nothing secret travels, and the redirect is
    // followed wherever it leads (here to a name the client cannot reach or
    // that serves the same double).
    THttpClient plain;
    Double().ClearCalls();
    try {
        plain.Post(Url("/away"), QByteArray());
    } catch (const EHttpError& error) {
        EXPECT_NE(error.Message(), QStringLiteral("A redirect to another host (localhost) was refused"));
    }
}

TEST_F(HttpClientTest, ErrorStatusesRaiseWithTheStatusLineAndKeepTheBody)
{
    Double().InjectFault("/api/keepAlive", TDoubleFault::HttpStatus(503, "try later", "text/plain"));
    THttpClient http;
    try {
        http.Post(Url(TExchangeDouble::KeepAlivePath), QByteArray());
        FAIL() << "no exception";
    } catch (const EHttpProtocolError& error) {
        EXPECT_EQ(error.Status(), 503);
        EXPECT_EQ(error.Message(), QStringLiteral("HTTP/1.1 503 Service Unavailable"));
        EXPECT_EQ(error.Body(), QByteArray("try later"));
        // A copy made for another thread keeps status and body.
        try {
            std::rethrow_exception(error.Recreate());
        } catch (const EHttpProtocolError& copy) {
            EXPECT_EQ(copy.Status(), 503);
            EXPECT_EQ(copy.Body(), QByteArray("try later"));
        }
    }
}

TEST_F(HttpClientTest, AnOnlyHttpAddressIsRefused)
{
    THttpClient http;
    try {
        http.Get(QStringLiteral("http://127.0.0.1:%1/api/keepAlive").arg(Double().Port()));
        FAIL() << "plain http was spoken";
    } catch (const EHttpError& error) {
        EXPECT_NE(error.CurlCode(), 0);
    }
    EXPECT_EQ(Double().CallCount(), 0u);
}

// An answer of 4,000 bytes for the read time-out tests.
TDoubleReply LargeAnswer(const TDoubleCall&)
{
    TDoubleReply reply;
    reply.Body = "[" + std::string(3998, ' ') + "]";
    return reply;
}

TEST_F(HttpClientTest, AnAnswerThatStallsFailsAtTheReadTimeout)
{
    Double().SetRoute("POST", "/big", LargeAnswer);
    // Half the answer, then nothing for far longer than the read time-out.
    Double().InjectFault("/big", TDoubleFault::Trickle(2000, 20000).Once());
    THttpClient http;
    http.SetTimeouts(2000, 400);
    const auto start = std::chrono::steady_clock::now();
    try {
        http.Post(Url("/big"), QByteArray("{}"));
        FAIL() << "an answer came";
    } catch (const EHttpError& error) {
        EXPECT_TRUE(error.IsTimeout()) << error.Message().toStdString();
    }
    // The stall is seen at the time-out, not before, and long before the
    // server would have gone on.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
    // The client goes on.
    EXPECT_EQ(http.Post(Url("/big"), QByteArray("{}")).Body.size(), 4000);
}

// The read time-out is a gap in the data, not a limit on the whole answer: a
// slow link that keeps delivering is not cut off.
TEST_F(HttpClientTest, ASlowButSteadyAnswerOutlastsTheReadTimeout)
{
    Double().SetRoute("POST", "/big", LargeAnswer);
    // Ten pieces 150 ms apart: about three read time-outs in all.
    Double().InjectFault("/big", TDoubleFault::Trickle(400, 150).Once());
    THttpClient http;
    http.SetTimeouts(2000, 400);
    EXPECT_GT(http.OverallLimitMs(), 10 * 400);
    const auto start = std::chrono::steady_clock::now();
    const THttpResponse response = http.Post(Url("/big"), QByteArray("{}"));
    EXPECT_EQ(response.Body.size(), 4000);
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "the answer did not trickle";
}

TEST_F(HttpClientTest, KeptConnectionsAreReusedUntilTheirIdleLimit)
{
    EXPECT_EQ(THttpClient().MaxIdleSeconds(), 180);
    Double().SetRoute("POST", "/ping", [](const TDoubleCall&) {
        TDoubleReply reply;
        reply.Body = "{}";
        return reply;
    });
    // libcurl's clock cannot be driven: a one-second limit stands in for the
    // three minutes.
    THttpClient http;
    http.SetMaxIdleSeconds(1);
    http.Post(Url("/ping"), QByteArray("{}"));
    const int first = Double().LastCallTo("/ping").RemotePort;
    http.Post(Url("/ping"), QByteArray("{}"));
    EXPECT_EQ(Double().LastCallTo("/ping").RemotePort, first) << "reused at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    http.Post(Url("/ping"), QByteArray("{}"));
    EXPECT_NE(Double().LastCallTo("/ping").RemotePort, first) << "too old to be reused";
}

} // namespace

// A kept connection that the server drops, without a byte, after it has read
// the request: libcurl sends a plain Post again on a new connection, PostOnce
// never; a body not yet sent is still allowed out once.
TEST_F(HttpClientTest, APostOnceIsNotSentAgainWhenItsConnectionDies)
{
    Double().SetRoute("POST", "/order", [](const TDoubleCall&) {
        TDoubleReply reply;
        reply.Body = "{\"status\":\"SUCCESS\"}";
        return reply;
    });
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "PostOnce" : "Post");
        Double().ClearCalls();
        THttpClient http;
        const QByteArray body = "{\"instructions\":[1]}";
        // The first request opens the connection that the second one reuses.
        EXPECT_EQ((once ? http.PostOnce(Url("/order"), body) : http.Post(Url("/order"), body)).Status, 200);
        Double().InjectFault("/order", TDoubleFault::LostAfterApplying(true).Once());
        if (once) {
            try {
                http.PostOnce(Url("/order"), body);
                ADD_FAILURE() << "an answer came";
            } catch (const EHttpError& error) {
                EXPECT_EQ(error.Message(), QLatin1String(RequestNotRepeatedMessage));
            }
            EXPECT_EQ(Double().CallsTo("/order").size(), 2u);
        } else {
            EXPECT_EQ(http.Post(Url("/order"), body).Status, 200);
            EXPECT_EQ(Double().CallsTo("/order").size(), 3u) << "libcurl no longer repeats";
        }
        // The client goes on over a new connection.
        EXPECT_EQ(http.PostOnce(Url("/order"), body).Body, QByteArray("{\"status\":\"SUCCESS\"}"));
        EXPECT_EQ(Double().LastCallTo("/order").Body, body.toStdString());
    }
}

namespace {

TEST_F(HttpClientTest, AnAnswerOverTheBodyLimitIsRefusedAndTheNextOneWorks)
{
    Double().SetRoute("GET", "/big", [](const TDoubleCall&) {
        TDoubleReply reply;
        reply.Body = std::string(300000, 'x');
        reply.ContentType = "application/octet-stream";
        return reply;
    });
    THttpClient http;
    // Every client is bounded unless told otherwise: the bot's, the score
    // feeds', the version check's and the login's as well as the exchange's.
    EXPECT_EQ(http.MaxBodyBytes(), THttpClient::DefaultMaxBodyBytes);
    EXPECT_GT(THttpClient::DefaultMaxBodyBytes, 0);
    http.SetMaxBodyBytes(300000);
    EXPECT_EQ(http.Get(Url("/big")).Body.size(), 300000);
    http.SetMaxBodyBytes(299999);
    try {
        http.Get(Url("/big"));
        FAIL() << "a body over the limit was taken";
    } catch (const EHttpError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The answer is larger than 299999 bytes"));
    }
    http.SetMaxBodyBytes(0);
    EXPECT_EQ(http.Get(Url("/big")).Body.size(), 300000);
}

} // namespace

namespace {

// The local exchange closes every connection after a second idle.
class HttpClientIdleCloseTest : public HttpClientTest {
public:
    static void SetUpTestSuite() { SetUpTestSuiteClosingIdleAfter(1); }

protected:
    void SetUp() override
    {
        HttpClientTest::SetUp();
        Double().SetRoute("POST", "/order", [](const TDoubleCall&) {
            TDoubleReply reply;
            reply.Body = "{\"status\":\"SUCCESS\"}";
            return reply;
        });
    }
    // More rounds than libcurl's five tries for one handle.
    static constexpr int Rounds = 8;
};

// Every request after the server closed the kept connection (with TLS's
// closing alert, which libcurl takes for a live connection) goes through at
// the first call, reaching the server once.
TEST_F(HttpClientIdleCloseTest, EachRequestAfterTheServerClosedTheConnectionGoesThroughOnce)
{
    const QByteArray body = "{\"instructions\":[1]}";
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "PostOnce" : "Post");
        Double().ClearCalls();
        THttpClient http;
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(WaitFor([] { return Double().OpenConnections().empty(); }));
            try {
                EXPECT_EQ((once ? http.PostOnce(Url("/order"), body) : http.Post(Url("/order"), body)).Status, 200);
            } catch (const EHttpError& error) {
                ADD_FAILURE() << error.Message().toStdString();
            }
            EXPECT_EQ(Double().CallsTo("/order").size(), static_cast<std::size_t>(round + 1));
        }
    }
}

} // namespace
