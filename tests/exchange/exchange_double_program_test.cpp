// The local exchange's own program, as scripts/run-local.sh starts it: the
// recorded markets served over loopback, a crossing bet matched at once, the
// program's settings written while it runs and taken back when it stops; and
// the recorded prices moving in the double.
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/exchange_double/exchange_double_recorded.h>
#include <tests/support/test_support.h>
#include <tests/support/thread_sanitizer.h>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

size_t Collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One request that trusts only the test CA; the body read, "" on failure.
std::string Request(const std::string& url, const std::vector<std::string>& headers, const std::string* body)
{
    std::string answer;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_CAINFO, DoubleCaCertificateFile().c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return code == CURLE_OK ? answer : std::string();
}

json Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body)
{
    return json::parse(Request(url, headers, &body), nullptr, false);
}

// A back bet of `size` at `price` on the first runner of the market.
std::string BackBet(const std::string& marketId, long long selectionId, double price, double size)
{
    return json{{"marketId", marketId},
                {"instructions",
                 json::array({{{"selectionId", selectionId},
                               {"side", "BACK"},
                               {"orderType", "LIMIT"},
                               {"limitOrder", {{"size", size}, {"price", price}, {"persistenceType", "LAPSE"}}}}})}}
        .dump();
}

TEST(ExchangeDoubleProgram, ServesTheRecordedMarketsAndMatchesACrossingBetAtOnce)
{
#if defined(SKELVOR_THREAD_SANITIZER)
    // Starting a program shares the address space with the child until it
    // runs the program, which leaves ThreadSanitizer's view of the locks
    // wrong for the rest of the run; the program's own threads are not this
    // process's anyway.
    GTEST_SKIP() << "starts a program: not under ThreadSanitizer";
#endif
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SKELVOR_EXCHANGE_DOUBLE_PROGRAM),
                  {QStringLiteral("--apply"), QStringLiteral("--fixtures"), FixturesDir()});
    ASSERT_TRUE(program.waitForStarted(30000));
    QString output;
    const QDeadlineTimer deadline(60000);
    while (!output.contains(QLatin1String("Press Ctrl+C")) && !deadline.hasExpired()
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(1000);
        output += QString::fromUtf8(program.readAllStandardOutput());
    }
    ASSERT_TRUE(output.contains(QLatin1String("Press Ctrl+C"))) << output.toStdString();
    const qsizetype at = output.indexOf(QLatin1String("BaseURL="));
    ASSERT_GE(at, 0);
    const std::string base = output.mid(at + 8, output.indexOf(QLatin1Char('\n'), at) - at - 8).trimmed().toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("Market 1.197931750: Sheffield 19th Apr - OR 280m")));

    // The program's settings point at it, with the native login, while it runs.
    const QString settingsFile =
        scratch.filePath(QStringLiteral("config/Ostrala Software/Skelvor.ini"));
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("Common/Endpoints/BaseURL")).toString().toStdString(), base);
        EXPECT_EQ(settings.value(QStringLiteral("Common/Settings/LoginType")).toInt(), 1);
    }

    const std::vector<std::string> form = {"Content-Type: application/x-www-form-urlencoded",
                                           "Accept: application/json", "X-Application: QmTvRkWpLsZdHgNb"};
    const json login = Post(base + TExchangeDouble::LoginPath, form, "username=trader&password=letmein-7");
    ASSERT_EQ(login.value("status", ""), "SUCCESS") << login.dump();
    const std::vector<std::string> api = {"Content-Type: application/json", "X-Application: QmTvRkWpLsZdHgNb",
                                          "X-Authentication: " + login["token"].get<std::string>()};

    // Both recorded markets, starting half an hour from now, and the menu.
    const json catalogue = Post(base + TExchangeDouble::BettingPath("listMarketCatalogue"), api,
                                R"({"filter":{},"maxResults":10,"marketProjection":["MARKET_START_TIME","EVENT","RUNNER_DESCRIPTION"]})");
    ASSERT_TRUE(catalogue.is_array()) << catalogue.dump();
    ASSERT_EQ(catalogue.size(), 2u);
    const json& win = catalogue[0]["marketId"] == RecordedWinMarketId ? catalogue[0] : catalogue[1];
    EXPECT_EQ(win["marketName"], "OR 280m");
    EXPECT_EQ(win["event"]["name"], "Sheffield 19th Apr");
    EXPECT_EQ(win["runners"].size(), 6u);
    const QDateTime start = QDateTime::fromString(QString::fromStdString(win["marketStartTime"]), Qt::ISODateWithMs);
    const qint64 minutes = QDateTime::currentDateTimeUtc().secsTo(start) / 60;
    EXPECT_GE(minutes, 28);
    EXPECT_LE(minutes, 30);
    const std::string menu = Request(base + TExchangeDouble::MenuPath, {api[1], api[2]}, nullptr);
    EXPECT_NE(menu.find("\"OR 280m\""), std::string::npos);

    // A back at the lowest price crosses every offer: matched at once at the
    // offered prices. One at the highest waits.
    const long long runner = win["runners"][2]["selectionId"];
    const json crossing = Post(base + TExchangeDouble::BettingPath("placeOrders"), api,
                               BackBet(RecordedWinMarketId, runner, 1.01, 2));
    ASSERT_EQ(crossing.value("status", ""), "SUCCESS") << crossing.dump();
    const json& matched = crossing["instructionReports"][0];
    EXPECT_DOUBLE_EQ(matched["sizeMatched"].get<double>(), 2);
    EXPECT_GT(matched["averagePriceMatched"].get<double>(), 1.01);
    const json waiting = Post(base + TExchangeDouble::BettingPath("placeOrders"), api,
                              BackBet(RecordedWinMarketId, runner, 1000, 2));
    ASSERT_EQ(waiting.value("status", ""), "SUCCESS") << waiting.dump();
    EXPECT_DOUBLE_EQ(waiting["instructionReports"][0]["sizeMatched"].get<double>(), 0);

    // Stopped by its process id, it takes its settings back.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QSettings settings(settingsFile, QSettings::IniFormat);
    EXPECT_FALSE(settings.contains(QStringLiteral("Common/Endpoints/BaseURL")));
    EXPECT_FALSE(settings.contains(QStringLiteral("Common/Settings/LoginType")));
}

// The replay in the double: every step moves the recorded books on, into the
// order book and onto the Stream API, and goes round again after the last.
class RecordedReplayTest : public TExchangeDoubleTest {};

TEST_F(RecordedReplayTest, StepsMoveTheBooksAndTheStreamAndLoop)
{
    TRecordedReplay replay;
    std::string error;
    ASSERT_TRUE(replay.Load(FixturesDir().toStdString(), std::chrono::system_clock::now(), std::chrono::minutes(5),
                            error))
        << error;
    ASSERT_EQ(replay.Markets().size(), 2u);
    TDoubleBetting betting;
    replay.Install(Double(), betting);
    EXPECT_NE(Request(Double().BaseUrl() + TExchangeDouble::MenuPath,
                      {"X-Application: QmTvRkWpLsZdHgNb", "X-Authentication: " + Token}, nullptr)
                  .find("\"To Be Placed\""),
              std::string::npos);
    const auto books = [&] {
        std::string text;
        for (const TDoubleRunner& runner : betting.Market(RecordedWinMarketId).Runners) {
            for (const TDoublePriceSize& level : runner.AvailableToBack)
                text += std::to_string(level.Price) + ":" + std::to_string(level.Size) + " ";
            text += "| ";
        }
        return text;
    };
    const std::string first = books();
    EXPECT_TRUE(Double().Stream().LastClk().empty());
    int moved = 0;
    for (int step = 0; step < 400; ++step) {
        const std::string before = books();
        replay.Step();
        moved += books() != before ? 1 : 0;
        // Never a crossed book: the best back stays below the best lay.
        for (const TDoubleRunner& runner : betting.Market(RecordedWinMarketId).Runners) {
            if (!runner.AvailableToBack.empty() && !runner.AvailableToLay.empty()) {
                ASSERT_LT(runner.AvailableToBack.front().Price, runner.AvailableToLay.front().Price) << step;
            }
        }
    }
    EXPECT_GT(moved, 50);
    EXPECT_FALSE(Double().Stream().LastClk().empty());
    EXPECT_NE(books(), first);
}

// On its own thread the replay moves the books while bets and price reads
// come in over the exchange's threads.
TEST_F(RecordedReplayTest, TheReplayThreadRunsBesideTheExchangesRequests)
{
    TRecordedReplay replay;
    std::string error;
    ASSERT_TRUE(replay.Load(FixturesDir().toStdString(), std::chrono::system_clock::now(), std::chrono::minutes(5),
                            error))
        << error;
    TDoubleBetting betting;
    replay.Install(Double(), betting);
    const long long runner = betting.Market(RecordedWinMarketId).Runners[2].SelectionId;
    const std::vector<std::string> api = {"Content-Type: application/json", "X-Application: QmTvRkWpLsZdHgNb",
                                          "X-Authentication: " + Token};
    replay.Start(std::chrono::milliseconds(2));
    const auto clk = [&] {
        const std::string text = Double().Stream().LastClk();
        const auto digits = text.find_first_of("0123456789");
        return digits == std::string::npos ? 0L : std::stol(text.substr(digits));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int placed = 0;
    while (clk() < 50 && std::chrono::steady_clock::now() < deadline) {
        const json book = Post(Double().BaseUrl() + TExchangeDouble::BettingPath("listMarketBook"), api,
                               R"({"marketIds":["1.197931750"],"priceProjection":{"priceData":["EX_BEST_OFFERS"]}})");
        ASSERT_TRUE(book.is_array()) << book.dump();
        const json report = Post(Double().BaseUrl() + TExchangeDouble::BettingPath("placeOrders"), api,
                                 BackBet(RecordedWinMarketId, runner, 1000, 2));
        placed += report.value("status", "") == "SUCCESS" ? 1 : 0;
    }
    replay.Stop();
    EXPECT_GE(clk(), 50);
    EXPECT_GT(placed, 0);
    EXPECT_EQ(betting.Orders(RecordedWinMarketId).size(), static_cast<std::size_t>(placed));
}

} // namespace
