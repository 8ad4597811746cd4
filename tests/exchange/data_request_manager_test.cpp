/*
 * Checks how TDataRequestManager throttles data requests per calendar second and counts bet
 * transactions per minute, hour and day over the clients that share it. TSharedManager puts a
 * manual clock in place, makes one manager and links fake clients to it. Requests go in through
 * the clients, and the tests read the combined counts back from the manager. The manual clock
 * moves when a test sets it or a throttled request sleeps on it, which makes the expected values
 * exact. Tests of stored counters clear their settings keys through a scope, because the settings
 * outlive a manager.
 */
#include "exchange_api_fixture.h"

#include <exchange/data_request_manager.h>
#include <exchange/exchange_api.h>
#include <model/betting_math.h>
#include <model/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace {

TDateTime At(int hour, int minute, int second, int milliSecond, int day = 15)
{
    return EncodeDateTime(2024, 1, day, hour, minute, second, milliSecond);
}

qint64 Ms(TDateTime value)
{
    return DateTimeToMSecs(value);
}

// Several clients sharing one manager, under a manual clock.
struct TSharedManager {
    // The clock is in force before the manager is made, so the manager starts at the time given by
    // now. With clientCount 0, transaction counts can come from stored values alone.
    explicit TSharedManager(int clientCount, TDateTime now = At(12, 0, 0, 0))
        : Clock(now)
        , Scope(Clock)
        , Manager(std::make_shared<TDataRequestManager>())
    {
        for (int i = 0; i < clientCount; ++i) {
            Clients.push_back(std::make_shared<TTestExchangeAPI>());
            Clients.back()->SetDataRequestManager(Manager);
        }
    }

    // Members are built in this order and destroyed in reverse, so the clock outlives the scope
    // that refers to it.
    TManualClock Clock;
    TScopedClock Scope;
    std::shared_ptr<TDataRequestManager> Manager;
    std::vector<std::shared_ptr<TTestExchangeAPI>> Clients;
};

const QString Book = QStringLiteral("listMarketBook");

// Joins count bet lines with CR LF, numbered from 1000. The fake client counts non-empty lines, so
// Lines(3) adds 3 transactions and Lines(0) adds none.
QString Lines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1;2.5;10;B;0;L;E;0").arg(1000 + i);
    return lines.join(QStringLiteral("\r\n"));
}

// The bets are recorded at the manual clock's current time, so a test must set the clock before it
// calls this.
void Place(TTestExchangeAPI& api, int lineCount)
{
    QString result;
    api.PlaceBets(1, 100, false, Lines(lineCount), QString(), QString(), 0, result);
}

// The minute, hour and day counts the manager gives at each time.
struct TCountCase {
    TDateTime Now;
    int Minute;
    int Hour;
    int Day;
};

// Moves the clock through the cases in order and leaves it at the last one; a caller that goes on
// must set it again.
void ExpectTransCounts(TSharedManager& shared, const std::vector<TCountCase>& cases)
{
    for (const TCountCase& c : cases) {
        SCOPED_TRACE(DateTimeToMyDT(c.Now).toStdString());
        shared.Clock.SetNow(c.Now);
        EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), c.Minute);
        EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), c.Hour);
        EXPECT_EQ(shared.Manager->CurrDayTransReqCount(), c.Day);
    }
}

} // namespace

// The limit is the threshold itself, or half of it rounded up in simulation: 15 gives 8. It never
// drops below 1, even for 0 or -4. The largest int gives 1073741824, which rules out adding 1
// before halving, as that sum would overflow.
TEST(DataRequestManager, LimitFollowsThresholdAndSimulation)
{
    struct Case {
        int Threshold;
        bool Simulation;
        int Limit;
    };
    const Case cases[] = {
        {15, false, 15}, {15, true, 8}, {18, true, 9},  {20, true, 10}, {2, true, 1},
        {1, true, 1},    {1, false, 1}, {0, false, 1},  {0, true, 1},   {-4, false, 1},
        {-4, true, 1},   {std::numeric_limits<int>::max(), true, 1073741824},
    };
    TDataRequestManager manager;
    EXPECT_EQ(manager.Threshold(), 15);
    for (const Case& c : cases) {
        TSimulationModeScope simulation(c.Simulation);
        manager.SetThreshold(c.Threshold);
        EXPECT_EQ(manager.DataReqLimit(), c.Limit)
            << "threshold " << c.Threshold << " simulation " << c.Simulation;
    }
}

// The last request of a full second waits until the next second begins,
// whichever client sends it.
TEST(DataRequestManager, FullSecondMakesTheNextRequestWaitForTheNextSecond)
{
    struct Case {
        int Threshold;
        bool Simulation;
        int Admitted;
    };
    const Case cases[] = {{4, false, 4}, {15, false, 15}, {15, true, 8}, {2, true, 1},
                          {0, false, 1}, {0, true, 1},    {-3, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.Threshold << " simulation "
                                        << c.Simulation);
        TSimulationModeScope simulation(c.Simulation);
        // Starting 250 ms into the second tells calendar seconds from a sliding window: a wait of
        // a full second would end at 12:00:01.250 and fail the check below.
        TSharedManager shared(3, At(12, 0, 0, 250));
        shared.Manager->SetThreshold(c.Threshold);
        // Requests rotate over the three clients, so the limit has to hold for their sum. With a
        // threshold of 4, client 0 sends two and the others one each.
        for (int i = 0; i < c.Admitted; ++i)
            shared.Clients[static_cast<std::size_t>(i % 3)]->WaitAndAddDataReq(Book);
        EXPECT_EQ(shared.Clock.SleptMs(), 0);
        EXPECT_EQ(shared.Manager->CurrSecDataReqCount(), c.Admitted);

        shared.Clients[static_cast<std::size_t>(c.Admitted % 3)]->WaitAndAddDataReq(Book);
        // The request over the limit slept on the manual clock, which may pass the start of the
        // second by up to 9 ms. It is now the first of the new second, and the earlier requests
        // have become the last second's count.
        const qint64 now = Ms(shared.Clock.Now());
        EXPECT_GE(now, Ms(At(12, 0, 1, 0)));
        EXPECT_LT(now, Ms(At(12, 0, 1, 10)));
        EXPECT_EQ(shared.Manager->CurrSecDataReqCount(), 1);
        EXPECT_EQ(shared.Manager->LastSecondDataReqCount(), c.Admitted);
    }
}

// Clients calling from their own threads at once: no calendar second ever
// holds more requests than the limit.
TEST(DataRequestManager, LimitHoldsForClientsOnSeveralThreads)
{
    // 4 threads with 12 requests each make 48, which at 3 per second fill exactly 16 seconds. The
    // final check needs the total to be a multiple of the threshold.
    constexpr int Threads = 4;
    constexpr int PerThread = 12;
    constexpr int Threshold = 3;
    TSharedManager shared(Threads, At(12, 0, 0, 0));
    shared.Manager->SetThreshold(Threshold);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&shared, t] {
            QString funds;
            for (int i = 0; i < PerThread; ++i) {
                QString prices, info, matched, unmatched, voided, traded;
                shared.Clients[static_cast<std::size_t>(t)]->GetMarketPricesCompressed(
                    1, 100, false, 0, false, false, 3, prices, info, matched, unmatched, voided,
                    traded);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // The threads have been joined, so no client is still adding records while they are read.
    // Cutting each time to its second groups the requests of all clients.
    std::map<qint64, int> perSecond;
    int total = 0;
    for (const auto& client : shared.Clients) {
        for (const TDataReqInfo& info : client->DataReqs()) {
            ++perSecond[Ms(TruncToSecond(info.ADateTime))];
            ++total;
        }
    }
    EXPECT_EQ(total, Threads * PerThread);
    for (const auto& [second, count] : perSecond)
        EXPECT_LE(count, Threshold) << "second " << second;
    // With at most 3 requests in a second, using just 16 seconds means each was full, so the
    // throttle did not wait longer than needed.
    EXPECT_EQ(static_cast<int>(perSecond.size()), Threads * PerThread / Threshold);
}

TEST(DataRequestManager, CountsOverClientsIncludeBothEnds)
{
    // At 12:00:02.500 the current second holds the request at 2.100 and the last second those at
    // 1.000 and 1.200.
    TSharedManager shared(2, At(12, 0, 2, 500));
    auto& a = *shared.Clients[0];
    auto& b = *shared.Clients[1];
    // AddDataReq records a request at the given time without waiting for the throttle, so requests
    // can be put on exact boundaries.
    a.AddDataReq(Book, At(12, 0, 0, 0));
    a.AddDataReq(Book, At(12, 0, 0, 500));
    b.AddDataReq(Book, At(12, 0, 0, 999));
    b.AddDataReq(Book, At(12, 0, 1, 0));
    b.AddDataReq(Book, At(12, 0, 1, 200));
    a.AddDataReq(Book, At(12, 0, 2, 100));

    EXPECT_EQ(shared.Manager->CurrSecDataReqCount(), 1);
    EXPECT_EQ(shared.Manager->LastSecondDataReqCount(), 2);
    struct Range {
        TDateTime Start;
        TDateTime End;
        int Count;
    };
    // The first range takes in 0.500, 0.999 and 1.000, two of them on its ends. The second starts
    // 1 ms after one request and stops 1 ms before the next, so it finds none.
    const Range ranges[] = {
        {At(12, 0, 0, 500), At(12, 0, 1, 0), 3},
        {At(12, 0, 0, 501), At(12, 0, 0, 998), 0},
        {At(12, 0, 0, 0), At(12, 0, 2, 100), 6},
        {At(12, 0, 2, 101), At(12, 0, 3, 0), 0},
    };
    for (const Range& r : ranges)
        EXPECT_EQ(shared.Manager->GetDataReqCountFromEnd(r.Start, r.End), r.Count);

    TDateTime first = 0;
    ASSERT_TRUE(shared.Manager->GetFirstCallTime(first));
    EXPECT_EQ(Ms(first), Ms(At(12, 0, 0, 0)));
}

// When there is no record the call returns false and leaves its output as it was, here 7. That
// holds both without clients and with clients that have sent nothing.
TEST(DataRequestManager, FirstCallTimeWithoutRecordsIsFalse)
{
    TSharedManager none(0);
    TDateTime first = 7;
    EXPECT_FALSE(none.Manager->GetFirstCallTime(first));
    EXPECT_EQ(first, 7);

    TSharedManager idle(3);
    EXPECT_FALSE(idle.Manager->GetFirstCallTime(first));
}

TEST(DataRequestManager, MaximumRateScansSecondsSinceTheLastScan)
{
    // The manager is made at 12:00:00.400, so its first scan starts at 12:00:00.
    TSharedManager shared(2, At(12, 0, 0, 400));
    auto& a = *shared.Clients[0];
    auto& b = *shared.Clients[1];
    // Nine in one second would be the highest rate in this test, so a scan that reached back too
    // far would report 9 instead of 3.
    for (int i = 0; i < 9; ++i)
        a.AddDataReq(Book, At(11, 59, 59, 100 + i)); // before the first scan
    a.AddDataReq(Book, At(12, 0, 0, 0));
    b.AddDataReq(Book, At(12, 0, 0, 999));
    a.AddDataReq(Book, At(12, 0, 0, 999));
    b.AddDataReq(Book, At(12, 0, 1, 0));
    b.AddDataReq(Book, At(12, 0, 1, 999));

    shared.Clock.SetNow(At(12, 0, 2, 500));
    shared.Manager->RecalcMaxAPICallCountPerSecond();
    EXPECT_EQ(shared.Manager->MaxDataReqCountPerSecond(), 3);

    // The current, unfinished second counts too.
    for (int i = 0; i < 4; ++i)
        (i % 2 ? a : b).AddDataReq(Book, At(12, 0, 2, 600 + i));
    shared.Clock.SetNow(At(12, 0, 2, 900));
    // The previous scan ran at 2.500, within this same second, so the second has to be counted
    // again to find the four requests added since.
    shared.Manager->RecalcMaxAPICallCountPerSecond();
    EXPECT_EQ(shared.Manager->MaxDataReqCountPerSecond(), 4);

    // The maximum never falls, and a long pause between scans is covered.
    a.AddDataReq(Book, At(12, 3, 0, 0));
    shared.Clock.SetNow(At(12, 4, 0, 0));
    shared.Manager->RecalcMaxAPICallCountPerSecond();
    EXPECT_EQ(shared.Manager->MaxDataReqCountPerSecond(), 4);
    // The clock still stands at 12:04:00.000, the time of the last scan, and the requests run 50
    // ms past it. They count because the whole current second is taken.
    for (int i = 0; i < 6; ++i)
        b.AddDataReq(Book, At(12, 4, 0, 10 * i));
    shared.Manager->RecalcMaxAPICallCountPerSecond();
    EXPECT_EQ(shared.Manager->MaxDataReqCountPerSecond(), 6);
}

// Three bets at 12:59:58, then two bets and four replacements at 12:59:59, make 9 in one minute.
// At 13:00 the minute and hour counts start again from 0, while the day keeps its 9 until
// midnight.
TEST(DataRequestManager, TransactionCountsRollOverMinuteHourAndDay)
{
    TSharedManager shared(2, At(12, 59, 58, 0));
    Place(*shared.Clients[0], 3);
    shared.Clock.SetNow(At(12, 59, 59, 0));
    Place(*shared.Clients[1], 2);
    QString replaced;
    shared.Clients[1]->ReplaceBets(1, 100, false, 0, Lines(4), replaced);

    ExpectTransCounts(shared, {
                                  {At(12, 59, 59, 999), 9, 9, 9},
                                  {At(13, 0, 0, 0), 0, 0, 9},
                                  {At(23, 59, 59, 999), 0, 0, 9},
                                  {At(0, 0, 0, 0, 16), 0, 0, 0},
                              });
    // A client's own counts take the time as an argument, so the clock's move to the 16th does not
    // matter. Bets at the given time count and later ones do not: client 1 has 6 at 12:59:59.000
    // and 0 a millisecond earlier.
    EXPECT_EQ(shared.Clients[0]->GetHourBetCount(At(12, 59, 59, 999)), 3);
    EXPECT_EQ(shared.Clients[1]->GetMinuteBetCount(At(12, 59, 59, 0)), 6);
    EXPECT_EQ(shared.Clients[1]->GetMinuteBetCount(At(12, 59, 58, 999)), 0);
    EXPECT_EQ(shared.Clients[1]->GetDayBetCount(At(12, 0, 0, 0, 16)), 0);
}

TEST(DataRequestManager, TransactionCountersSurviveARestart)
{
    constexpr int Id = 91001;
    TBetCounterSettingsScope settings({Id});
    {
        TSharedManager shared(1, At(12, 0, 10, 0));
        shared.Manager->SetVendorClientId(Id);
        for (int i = 0; i < 10; ++i)
            Place(*shared.Clients[0], 3);
        EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), 30);
    }
    // A stored value is the count, a colon and the start of its period in 17 digits, from year to
    // milliseconds. The bets were placed at 12:00:10, so the hour and the minute start at 12:00
    // and the day at midnight.
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_91001_Hour")),
              QStringLiteral("30:20240115120000000"));
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_91001_Day")),
              QStringLiteral("30:20240115000000000"));
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_91001_Min")),
              QStringLiteral("30:20240115120000000"));

    // The next run of the program.
    TSharedManager shared(1, At(12, 0, 30, 0));
    // Stored counts are read when the client id is set, not when the manager is made.
    EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), 0);
    shared.Manager->SetVendorClientId(Id);
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 30);
    EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), 30);
    EXPECT_EQ(shared.Manager->CurrDayTransReqCount(), 30);

    // New transactions add to the earlier run's, and are stored with them.
    Place(*shared.Clients[0], 2);
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 32);
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_91001_Min")),
              QStringLiteral("32:20240115120000000"));

    // The 30 stored and 2 new transactions drop out together as each period ends: at 12:01, at
    // 13:00 and at midnight.
    ExpectTransCounts(shared, {
                                  {At(12, 0, 59, 999), 32, 32, 32},
                                  {At(12, 1, 0, 0), 0, 32, 32},
                                  {At(13, 0, 0, 0), 0, 0, 32},
                                  {At(0, 0, 0, 0, 16), 0, 0, 0},
                              });

    // Logout drops the earlier run's counts.
    shared.Clock.SetNow(At(12, 0, 40, 0));
    shared.Manager->SetVendorClientId(0);
    // The clock is back in the minute of this run's bets, so 32 less the stored 30 leaves 2.
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 2);
}

// A stored value adds to the count while the clock is in its minute, and a malformed one counts as
// 0 instead of raising an error. With no clients, the stored value is the sole source of the
// count.
TEST(DataRequestManager, StoredMinuteValuesThatDoNotParseAddNothing)
{
    struct Case {
        const char* Stored;
        int AtHalfMinute;
    };
    const Case cases[] = {
        {"7:20240115120000000", 7},
        {"7:20240115120030500", 7}, // cut to its minute
        {"7:20240115115900000", 0}, // the minute before
        {"7", 0},                   // no colon
        {"7:2024011512000000", 0},  // 16 digits
        {"7:202401151200000000", 7}, // what follows the 17th digit is not read
        {"7:20241315120000000", 0}, // month 13
        {"7:2024011512x000000", 0},
        {"x:20240115120000000", 0}, // not a number: count 0
        {"", 0},
    };
    TBetCounterSettingsScope settings({91002});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        TBetCounterSettingsScope::SetValue(QStringLiteral("BetCount_91002_Min"),
                                           QString::fromLatin1(c.Stored));
        TSharedManager shared(0, At(12, 0, 30, 0));
        shared.Manager->SetVendorClientId(91002);
        EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), c.AtHalfMinute);
        shared.Clock.SetNow(At(12, 1, 0, 0));
        EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 0);
    }
}

TEST(DataRequestManager, ClientIdKeysTheStoredCounters)
{
    // Id 0 is listed so that the value stored under it below is removed at the end.
    TBetCounterSettingsScope settings({0, 91003, 91004});
    TBetCounterSettingsScope::SetValue(QStringLiteral("BetCount_0_Min"),
                                       QStringLiteral("5:20240115120000000"));
    TBetCounterSettingsScope::SetValue(QStringLiteral("BetCount_91003_Min"),
                                       QStringLiteral("4:20240115120000000"));
    TBetCounterSettingsScope::SetValue(QStringLiteral("BetCount_91004_Hour"),
                                       QStringLiteral("9:20240115120000000"));

    TSharedManager shared(1, At(12, 0, 30, 0));
    // Id 0 means that no client is logged in: its stored 5 is neither read nor overwritten.
    shared.Manager->SetVendorClientId(0);
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 0);
    Place(*shared.Clients[0], 1);
    // Id 0 writes nothing.
    EXPECT_FALSE(TBetCounterSettingsScope::Contains(QStringLiteral("BetCount_0_Hour")));
    EXPECT_FALSE(TBetCounterSettingsScope::Contains(QStringLiteral("BetCount_0_Day")));
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_0_Min")),
              QStringLiteral("5:20240115120000000"));

    shared.Manager->SetVendorClientId(91003);
    EXPECT_EQ(shared.Manager->VendorClientId(), 91003);
    // The bet placed under id 0 stays with the manager, and the 4 stored for this id are added to
    // it. No hour is stored for the id, so that count is the bet alone.
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 1 + 4);
    EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), 1);
    shared.Manager->SetVendorClientId(91004);
    // Changing the id drops the former id's 4 before the new id's stored values are added.
    EXPECT_EQ(shared.Manager->CurrMinuteTransReqCount(), 1);
    EXPECT_EQ(shared.Manager->CurrHourTransReqCount(), 1 + 9);
}

// A client belongs to one manager at a time: setting the same one twice leaves one entry, and
// setting another moves it. Destroying the client removes the entry.
TEST(DataRequestManager, ClientsRegisterThroughTheirManagerLink)
{
    auto first = std::make_shared<TDataRequestManager>();
    auto second = std::make_shared<TDataRequestManager>();
    auto api = std::make_shared<TTestExchangeAPI>();
    api->SetDataRequestManager(first);
    api->SetDataRequestManager(first);
    EXPECT_EQ(first->RegisteredAPICount(), 1);
    api->SetDataRequestManager(second);
    EXPECT_EQ(first->RegisteredAPICount(), 0);
    EXPECT_EQ(second->RegisteredAPICount(), 1);
    EXPECT_EQ(api->DataRequestManager(), second);
    api.reset();
    EXPECT_EQ(second->RegisteredAPICount(), 0);
}

// With nothing bound the option is 18. Applying it caps the threshold at 20, so 25 becomes 20,
// while 0 passes through unchanged. The global manager is shared by the process, so its threshold
// is saved and put back.
TEST(DataRequestManager, ThresholdOptionHasItsDefaultAndCeiling)
{
    EXPECT_EQ(APIDataReqThresholdOption(), 18);
    const int previous = GlobalDataRequestManager()->Threshold();
    struct Case {
        int Option;
        int Threshold;
    };
    for (const Case c : {Case{12, 12}, Case{20, 20}, Case{25, 20}, Case{0, 0}}) {
        // The function stays bound after this pass of the loop, so it holds c by value.
        BindAPIDataReqThresholdOption([c] { return c.Option; });
        ApplyAPIDataReqThresholdOption();
        EXPECT_EQ(GlobalDataRequestManager()->Threshold(), c.Threshold);
    }
    BindAPIDataReqThresholdOption({});
    EXPECT_EQ(APIDataReqThresholdOption(), 18);
    GlobalDataRequestManager()->SetThreshold(previous);
}

// A data request waiting for the throttle holds the manager lock; a bet on
// another client is counted and its counters stored without waiting for it.
TEST(DataRequestManager, ABetDoesNotWaitBehindAThrottledDataRequest)
{
    using namespace std::chrono_literals;
    constexpr int Id = 91005;
    TBetCounterSettingsScope settings({Id});
    TSharedManager shared(1, At(12, 0, 0, 0));
    shared.Manager->SetVendorClientId(Id);
    // These carry two signals between the threads: held says that the manager lock is taken,
    // release lets its holder go on. Both flags are set and tested under the mutex, so a signal
    // sent before the wait is not lost.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread throttled([&] {
        shared.Manager->Lock();
        {
            std::lock_guard guard(lock);
            held = true;
        }
        changed.notify_all();
        {
            std::unique_lock guard(lock);
            changed.wait_for(guard, 10s, [&] { return release; });
        }
        shared.Manager->UnLock();
    });
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return held; }));
    }
    auto bet = std::async(std::launch::async, [&] { Place(*shared.Clients[0], 3); });
    // The bet gets 5 seconds of real time while the holder keeps the lock for up to 10, so a
    // blocked bet shows up as unfinished here.
    const bool done = bet.wait_for(5s) == std::future_status::ready;
    {
        // The holder is let go before bet.get(), since a blocked bet could not finish until the
        // manager lock was free.
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    throttled.join();
    bet.get();
    EXPECT_TRUE(done) << "the bet waited for the manager lock";
    EXPECT_EQ(TBetCounterSettingsScope::Value(QStringLiteral("BetCount_91005_Min")),
              QStringLiteral("3:20240115120000000"));
}
