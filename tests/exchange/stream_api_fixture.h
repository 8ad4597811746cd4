#pragma once

#include <exchange/stream_api.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// What a stream client reported through one of its events.
struct TStreamEventRecord {
    std::string Event; // "connection", "authentication", "marketSubscription",
                       // "orderSubscription", "status", "disconnect"
    bool Ok = false;
    int Id = 0;
    QString ConnectionId;
    QString ErrorCode;
    QString ErrorMsg;
    bool ConnClosed = false;
};

// `line` with one to `maxEdits` random edits (a byte changed, a run cut out,
// a JSON character put in, the rest cut off), for the mutation tests.
std::string MutatedStreamLine(std::string line, std::mt19937& random, int maxEdits);

// Stream clients against the local exchange's Stream API, logged in with the
// test's session (CreateSessionAPI makes exchange clients). Every event of
// a client made by NewClient is recorded, from whichever thread it comes.
class StreamApiTest : public TExchangeDoubleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TDoubleStream& Stream() { return Double().Stream(); }
    // A client whose events are recorded; kept as Api when there is none.
    std::shared_ptr<TStreamAPI> NewClient(TStreamTimings timings = {});
    // Connects, authenticates with the test's token and waits until the
    // client may subscribe.
    void ConnectAndLogin(TStreamAPI& client);
    // Subscribes to markets and waits for the answer and the image.
    void SubscribeMarkets(TStreamAPI& client, const QString& marketIds);
    // Pushes a status line without an id and waits until it reached OnStatus:
    // every line sent before it has been handled.
    void Barrier();

    // Recorded events.
    int Count(const std::string& event) const;
    TStreamEventRecord Last(const std::string& event) const;
    // Runs the event loop until `event` has been recorded `count` times.
    bool WaitFor(const std::string& event, int count = 1, int timeoutMs = WaitMs) const;

    // The id of a request line (0 when it has none).
    static int IdOf(const std::string& line);
    // The last line of `op` the double received ("" when none).
    std::string LastReceived(const std::string& op) const;

    std::shared_ptr<TStreamAPI> Api;

private:
    void Record(TStreamEventRecord record);

    mutable std::mutex FLock;
    std::vector<TStreamEventRecord> FEvents;
};
