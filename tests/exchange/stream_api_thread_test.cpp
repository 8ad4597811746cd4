#include <exchange/stream_api_thread.h>
#include <model/clock.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A socket thread against the local exchange's Stream API under a manual
// clock: time only moves when a test advances it, so the keep-alive periods
// pass without waiting.
class StreamApiThreadTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        FClock = std::make_unique<TManualClock>();
        FScoped = std::make_unique<TScopedClock>(*FClock);
    }

    void TearDown() override
    {
        if (Thread) {
            Thread->ClearEvents();
            Thread.reset();
        }
        FScoped.reset();
        FClock.reset();
    }

    // Starts the thread; its first request is the authentication, so no
    // heartbeat goes out before the test asks for one. Waits for the
    // "connection" line and the answer.
    void Start(TStreamTimings timings = {})
    {
        Begin(timings);
        ASSERT_TRUE(WaitLines(2)) << "no connection line and authentication answer";
        ASSERT_TRUE(Thread->Connected());
    }

    // Starts the thread without waiting for anything.
    void Begin(TStreamTimings timings)
    {
        Queue(R"({"op":"authentication", "id":1, "appKey":"QmTvRkWpLsZdHgNb", "session":")" + Token + R"("})");
        TStreamAPIThread::TEvents events;
        events.OnResponse = [this](TStreamAPIThread&, std::span<const std::string_view> lines) {
            std::lock_guard<std::mutex> locker(FLock);
            FLines.insert(FLines.end(), lines.begin(), lines.end());
            FHandOvers.push_back(lines.size());
            FChanged.notify_all();
        };
        events.OnGetRequest = [this](TStreamAPIThread&, std::string& request) {
            std::lock_guard<std::mutex> locker(FLock);
            ++FCycles;
            if (!FRequests.empty()) {
                request = FRequests.front();
                FRequests.pop_front();
            }
            FChanged.notify_all();
        };
        events.OnGetNewId = [this](TStreamAPIThread&, int& id) { id = ++FLastId; };
        events.OnDisconnect = [this](TStreamAPIThread&) {
            std::lock_guard<std::mutex> locker(FLock);
            ++FDisconnects;
            FChanged.notify_all();
        };
        Thread = std::make_unique<TStreamAPIThread>(std::move(events), timings);
    }

    void Queue(const std::string& request)
    {
        {
            std::lock_guard<std::mutex> locker(FLock);
            FRequests.push_back(request);
        }
        if (Thread)
            Thread->Wake();
    }

    template <typename Condition>
    bool Wait(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(WaitMs))
    {
        std::unique_lock<std::mutex> locker(FLock);
        return FChanged.wait_for(locker, timeout, condition);
    }
    bool WaitLines(std::size_t count) { return Wait([&] { return FLines.size() >= count; }); }
    // At least two more cycles have begun, so one whole cycle ran after the
    // call.
    bool WaitCycle()
    {
        int start = 0;
        {
            std::lock_guard<std::mutex> locker(FLock);
            start = FCycles;
        }
        return Wait([&] { return FCycles >= start + 2 || FDisconnects > 0; });
    }
    bool WaitDisconnect() { return Wait([&] { return FDisconnects > 0; }); }
    int Disconnects()
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FDisconnects;
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FLines;
    }
    // How many lines each hand-over brought, oldest first.
    std::vector<std::size_t> HandOvers()
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FHandOvers;
    }
    std::size_t Heartbeats() { return Double().Stream().ReceivedOp("heartbeat").size(); }

    TManualClock& Clock() { return *FClock; }
    TDoubleStream& Stream() { return Double().Stream(); }

    std::unique_ptr<TStreamAPIThread> Thread;
    int FDisconnects = 0; // under FLock

private:
    std::unique_ptr<TManualClock> FClock;
    std::unique_ptr<TScopedClock> FScoped;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::string> FRequests;
    std::vector<std::string> FLines;
    std::vector<std::size_t> FHandOvers;
    int FCycles = 0;
    std::atomic<int> FLastId{100};
};

TEST_F(StreamApiThreadTest, HeartbeatAfterSilenceInBothDirections)
{
    Start();
    Clock().Advance(9000);
    ASSERT_TRUE(WaitCycle());
    EXPECT_EQ(Heartbeats(), 0u);
    Clock().Advance(1001);
    ASSERT_TRUE(Stream().WaitForOp("heartbeat"));
    EXPECT_EQ(Stream().ReceivedOp("heartbeat").front(), R"({"op":"heartbeat", "id":101})");
    // The answer counts as traffic: the link stays.
    ASSERT_TRUE(WaitLines(3));
    Clock().Advance(5001);
    ASSERT_TRUE(WaitCycle());
    EXPECT_EQ(Disconnects(), 0);
    EXPECT_TRUE(Thread->Connected());
}

TEST_F(StreamApiThreadTest, AnUnansweredHeartbeatDropsTheLink)
{
    Start();
    Stream().SetSilent(true);
    Clock().Advance(10001);
    ASSERT_TRUE(Stream().WaitForOp("heartbeat"));
    Clock().Advance(5000);
    ASSERT_TRUE(WaitCycle());
    EXPECT_EQ(Disconnects(), 0) << "5 s are not yet more than 5 s";
    Clock().Advance(1);
    ASSERT_TRUE(WaitDisconnect());
    Thread->Join();
    EXPECT_FALSE(Thread->Connected());
    EXPECT_TRUE(Thread->ConnErrorCode().isEmpty());
    EXPECT_EQ(Disconnects(), 1);
}

TEST_F(StreamApiThreadTest, ALineAfterTheHeartbeatKeepsTheLink)
{
    Start();
    Stream().SetSilent(true);
    Clock().Advance(10001);
    ASSERT_TRUE(Stream().WaitForOp("heartbeat"));
    Stream().PushLine(R"({"op":"mcm","id":1,"ct":"HEARTBEAT"})");
    ASSERT_TRUE(WaitLines(3));
    Clock().Advance(6000);
    ASSERT_TRUE(WaitCycle());
    EXPECT_EQ(Disconnects(), 0);
    EXPECT_EQ(Heartbeats(), 1u);
}

TEST_F(StreamApiThreadTest, NoHeartbeatWhileRequestsGoOut)
{
    Start();
    Stream().SetSilent(true);
    for (int i = 0; i < 4; ++i) {
        Queue(R"({"op":"orderSubscription", "id":)" + std::to_string(10 + i) + "}");
        ASSERT_TRUE(Stream().WaitForOp("orderSubscription", static_cast<std::size_t>(i + 1)));
        Clock().Advance(6000);
        ASSERT_TRUE(WaitCycle());
    }
    EXPECT_EQ(Heartbeats(), 0u);
    EXPECT_EQ(Disconnects(), 0);
}

TEST_F(StreamApiThreadTest, RequestsAreWrittenTrimmedWithCrLf)
{
    Start();
    Queue("  \t{\"op\":\"heartbeat\", \"id\":7}\r\n ");
    Queue("{\"op\":\"heartbeat\", \"id\":8}");
    ASSERT_TRUE(Stream().WaitForOp("heartbeat", 2));
    const auto heartbeats = Stream().ReceivedOp("heartbeat");
    EXPECT_EQ(heartbeats[0], R"({"op":"heartbeat", "id":7})");
    EXPECT_EQ(heartbeats[1], R"({"op":"heartbeat", "id":8})");
    // Both answers came, each as its own line.
    ASSERT_TRUE(WaitLines(4));
}

// After a read the thread lets a busy link's lines gather and hands them
// over together; a line on a quiet link is read as it comes.
TEST_F(StreamApiThreadTest, LinesThatComeWhileGatheringAreHandedOverTogether)
{
    TStreamTimings timings;
    timings.GatherUs = 600'000'000; // ten minutes: here only a wake ends a gather
    Begin(timings);
    // The link was quiet: the connection line is not held.
    ASSERT_TRUE(WaitLines(1));
    ASSERT_TRUE(Stream().WaitForOp("authentication"));
    const std::vector<std::string> pushed = {R"({"op":"mcm","id":1,"clk":"A"})", R"({"op":"mcm","id":1,"clk":"B"})",
                                             R"({"op":"mcm","id":1,"clk":"C"})"};
    for (const std::string& line : pushed)
        Stream().PushLine(line);
    ASSERT_TRUE(Stream().WaitUntilWritten());
    // Everything has reached the socket; the thread is still gathering.
    for (const std::string& line : Lines())
        EXPECT_EQ(std::find(pushed.begin(), pushed.end(), line), pushed.end()) << "handed over while gathering";

    Thread->Wake();
    ASSERT_TRUE(WaitLines(5));
    const auto lines = Lines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), pushed);
    // All three at once, with the authentication answer when it came late.
    EXPECT_GE(HandOvers().back(), 3u);
    EXPECT_EQ(Disconnects(), 0);
}

TEST_F(StreamApiThreadTest, AHalfLineThenAStallEndsTheLink)
{
    TStreamTimings timings;
    timings.HeartbeatMs = 1000000000; // only the stall can end it
    Start(timings);
    Stream().StallMidLine(R"({"op":"mcm","id":1,"clk":"AAAA","mc":[]})");
    // The half line may arrive after a step; the stall counts from its last
    // byte.
    for (int step = 0; step < 5 && Disconnects() == 0; ++step) {
        Clock().Advance(15001);
        Wait([&] { return FDisconnects > 0; }, 200ms);
    }
    EXPECT_EQ(Disconnects(), 1);
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(StreamApiThreadTest, AFiveMegabyteLineArrivesWhole)
{
    Start();
    std::string big = R"({"op":"mcm","id":1,"mc":[{"id":"1.1","x":")";
    big.append(5 * 1024 * 1024, 'z');
    big += R"("}]})";
    Stream().PushLine(big);
    Stream().PushLine(R"({"op":"status"})");
    ASSERT_TRUE(WaitLines(4));
    const auto lines = Lines();
    EXPECT_EQ(lines[2], big);
    EXPECT_EQ(lines[3], R"({"op":"status"})");
}

// A connection's image is a line of a megabyte or two, and a quiet link may
// send nothing after it for long: its room is given back once it has been
// handed over.
TEST_F(StreamApiThreadTest, AnImagesRoomIsGivenBackOnceHandedOver)
{
    Start();
    std::string image = R"({"op":"mcm","id":1,"mc":[{"id":"1.1","x":")";
    image.append(1536 * 1024, 'z');
    image += R"("}]})";
    Stream().PushLine(image);
    ASSERT_TRUE(WaitLines(3));
    EXPECT_EQ(Lines()[2], image);
    // The room is measured at the end of the read that handed it over.
    ASSERT_TRUE(WaitCycle());
    EXPECT_LE(Thread->InputRoom(), 256u * 1024);
}

// A peer sending a line without end: past the cap the link ends, the lines
// before it handed over and nothing of the long one.
TEST_F(StreamApiThreadTest, ALineLongerThanTheCapEndsTheLink)
{
    TStreamTimings timings;
    timings.HeartbeatMs = 1000000000; // only the cap can end it
    timings.MaxLineBytes = 1024 * 1024;
    Start(timings);
    Stream().PushLine(R"({"op":"status","id":5})");
    std::string big = R"({"op":"mcm","id":1,"mc":[{"id":"1.1","x":")";
    big.append(3 * 1024 * 1024, 'z');
    big += R"("}]})";
    Stream().PushLine(big);
    ASSERT_TRUE(WaitDisconnect());
    EXPECT_EQ(Disconnects(), 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], R"({"op":"status","id":5})");
}

TEST_F(StreamApiThreadTest, ACloseGivesOneDisconnectAndNoConnectError)
{
    Start();
    Stream().CloseConnections();
    ASSERT_TRUE(WaitDisconnect());
    Thread->Join();
    EXPECT_TRUE(Thread->Finished());
    EXPECT_EQ(Disconnects(), 1);
    EXPECT_TRUE(Thread->ConnErrorCode().isEmpty());
}

TEST_F(StreamApiThreadTest, ClearedEventsAreNotCalledAfterTerminate)
{
    Start();
    Thread->ClearEvents();
    Stream().PushLine(R"({"op":"status"})");
    Thread->Terminate();
    Thread->Join();
    EXPECT_EQ(Disconnects(), 0);
    EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(StreamApiThreadTest, AMissingIdHandlerEndsTheLinkWhenAHeartbeatIsDue)
{
    // A thread of its own whose only handler is the disconnect.
    std::mutex lock;
    std::condition_variable changed;
    int disconnects = 0;
    TStreamAPIThread::TEvents events;
    events.OnDisconnect = [&](TStreamAPIThread&) {
        std::lock_guard<std::mutex> locker(lock);
        ++disconnects;
        changed.notify_all();
    };
    TStreamAPIThread bare(std::move(events));
    // A heartbeat is due at once when the first cycle finds no line yet, or
    // after the clock has moved on; there is no id for it.
    std::unique_lock<std::mutex> locker(lock);
    for (int step = 0; step < 50 && disconnects == 0; ++step) {
        Clock().Advance(10001);
        changed.wait_for(locker, 100ms, [&] { return disconnects > 0; });
    }
    locker.unlock();
    bare.Join();
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(bare.ConnErrorCode().isEmpty());
}

} // namespace
