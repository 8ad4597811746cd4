/*
 * Drives stream clients against the exchange double and turns their callbacks into one list of
 * event records that tests can count and wait for. SetUp installs the session token and the API
 * factory, NewClient wires a client to Record, and Count, Last and WaitFor read the list under the
 * same lock. Helpers that expect an answer take the current count before they act and wait for one
 * more, so an older event is not taken for the new one. A separate helper damages stream lines at
 * random.
 */
#include "stream_api_fixture.h"

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <tests/support/test_support.h>

#include <nlohmann/json.hpp>

#include <algorithm>

// The same generator state yields the same edits, so a failing line can be reproduced from its
// seed. maxEdits must be at least 1, as it is used as a divisor; with 3 the line gets one to three
// edits.
std::string MutatedStreamLine(std::string line, std::mt19937& random, int maxEdits)
{
    const int edits = 1 + static_cast<int>(random() % static_cast<unsigned>(maxEdits));
    // An edit can empty the line, and the position below is taken modulo its size.
    for (int edit = 0; edit < edits && !line.empty(); ++edit) {
        const std::size_t at = random() % line.size();
        switch (random() % 4) {
        case 0:
            line[at] = static_cast<char>(random() % 256);
            break;
        case 1:
            line.erase(at, 1 + random() % 16);
            break;
        case 2:
            // The set has 15 characters, all of them common in JSON, so the index never reaches
            // the terminator.
            line.insert(at, 1, "{}[]\":,0-e.\\ntf"[random() % 15]);
            break;
        default:
            line.resize(at);
        }
    }
    return line;
}

void StreamApiTest::SetUp()
{
    TExchangeDoubleTest::SetUp();
    SetGlobalSessionToken(QString::fromStdString(Token));
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
}

void StreamApiTest::TearDown()
{
    // This drops only the fixture's own reference; a client the test still holds lives on.
    Api.reset();
    // Reports of ended connections that are still queued find no client.
    PumpEvents(0);
    FinalizeSessionAPIs(5000);
    SetSessionAPICreator({});
    ClearGlobalSessionToken();
}

std::shared_ptr<TStreamAPI> StreamApiTest::NewClient(TStreamTimings timings)
{
    auto client = TStreamAPI::Create(timings);
    // The callbacks keep a bare pointer to the fixture, so a client must not report after the
    // fixture is gone.
    client->OnConnection = [this](TStreamAPI&, bool ok, const QString& connectionId, const QString& errorCode,
                                  const QString& errorMsg) {
        Record({"connection", ok, 0, connectionId, errorCode, errorMsg, false});
    };
    auto status = [this](const char* event) {
        return [this, event](TStreamAPI&, int id, bool ok, const QString& errorCode, const QString& errorMsg,
                             bool connClosed) {
            Record({event, ok, id, QString(), errorCode, errorMsg, connClosed});
        };
    };
    client->OnAuthentication = status("authentication");
    client->OnMarketSubscription = status("marketSubscription");
    client->OnOrderSubscription = status("orderSubscription");
    client->OnStatus = status("status");
    client->OnDisconnect = [this](TStreamAPI&, const QString& connectionId) {
        Record({"disconnect", false, 0, connectionId, QString(), QString(), false});
    };
    // The first client becomes the fixture's own. For later ones the caller must keep the returned
    // pointer.
    if (!Api)
        Api = client;
    return client;
}

// A failed ASSERT leaves only this helper, not the calling test.
void StreamApiTest::ConnectAndLogin(TStreamAPI& client)
{
    const int connections = Count("connection");
    const int authentications = Count("authentication");
    client.Connect();
    ASSERT_TRUE(WaitFor("connection", connections + 1));
    ASSERT_TRUE(Last("connection").Ok);
    client.Authenticate(QString::fromStdString(Token));
    ASSERT_TRUE(WaitFor("authentication", authentications + 1));
    // The login answer alone is not enough; the client must also say it is ready.
    ASSERT_TRUE(PumpUntil([&] { return client.ReadyToSubscribe(); }));
}

void StreamApiTest::SubscribeMarkets(TStreamAPI& client, const QString& marketIds)
{
    const int answers = Count("marketSubscription");
    client.MarketSubscription(marketIds, false, 3);
    ASSERT_TRUE(WaitFor("marketSubscription", answers + 1));
    Barrier();
}

// Stream lines arrive in order, so once the status pushed here is recorded, the lines pushed
// before it have been handled too.
void StreamApiTest::Barrier()
{
    const int statuses = Count("status");
    Stream().PushLine(R"({"op":"status","statusCode":"SUCCESS","connectionClosed":false})");
    ASSERT_TRUE(WaitFor("status", statuses + 1)) << "the barrier line did not come through";
}

void StreamApiTest::Record(TStreamEventRecord record)
{
    std::lock_guard<std::mutex> locker(FLock);
    FEvents.push_back(std::move(record));
}

int StreamApiTest::Count(const std::string& event) const
{
    std::lock_guard<std::mutex> locker(FLock);
    return static_cast<int>(std::count_if(FEvents.begin(), FEvents.end(),
                                          [&](const TStreamEventRecord& record) { return record.Event == event; }));
}

// Searches from the newest record back. With no match it returns a default record, so wait for the
// event first.
TStreamEventRecord StreamApiTest::Last(const std::string& event) const
{
    std::lock_guard<std::mutex> locker(FLock);
    for (auto record = FEvents.rbegin(); record != FEvents.rend(); ++record) {
        if (record->Event == event)
            return *record;
    }
    return {};
}

// The count is the total since the fixture began, not the number of new events. The lock is held
// only within each check, which lets Record add events between them.
bool StreamApiTest::WaitFor(const std::string& event, int count, int timeoutMs) const
{
    return PumpUntil([&] { return Count(event) >= count; }, timeoutMs);
}

// Gives 0 for broken JSON, for a missing id and for one that is not an integer, such as "7" in
// quotes. Parsing does not throw here.
int StreamApiTest::IdOf(const std::string& line)
{
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_number_integer())
        return 0;
    return parsed["id"].get<int>();
}

// An empty string means no such request came in; IdOf turns that into 0.
std::string StreamApiTest::LastReceived(const std::string& op) const
{
    const std::vector<std::string> lines = Double().Stream().ReceivedOp(op);
    return lines.empty() ? std::string() : lines.back();
}
