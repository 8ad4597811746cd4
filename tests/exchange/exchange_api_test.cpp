/*
 * Exercises the making and ending of exchange clients, the session token and application key they
 * carry, and the counts they keep of their own requests. Much of the state is program-wide: the
 * token, the simulation flag, the installed maker, the main client and the tally of live clients.
 * The tests therefore set it through scope objects and compare tallies with a value taken
 * beforehand. Time-dependent tests pass explicit times or install a manual clock, so they don't
 * really wait. The last test uses real threads to check the instance lock.
 */
#include "exchange_api_fixture.h"

#include <exchange/data_request_manager.h>
#include <exchange/exchange_api.h>
#include <exchange/simulation_mode.h>
#include <model/clock.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

TEST(ExchangeAPI, EmptyTokenRefusesAClient)
{
    // The token is program-wide, so it is cleared here rather than assumed empty. The exact
    // message matters below: a missing maker throws an Exception too, and only the text tells the
    // two refusals apart.
    ClearGlobalSessionToken();
    try {
        CreateSessionAPI();
        FAIL() << "a client was made without a session token";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The Session Token is not defined."));
    }
}

namespace {

// The date is fixed and only the time of day varies, so tests can place records exactly one
// millisecond either side of a limit.
TDateTime ApiAt(int hour, int minute, int second, int milliSecond)
{
    return EncodeDateTime(2024, 1, 15, hour, minute, second, milliSecond);
}

const QString BookMethod = QStringLiteral("listMarketBook");

} // namespace

TEST(ExchangeAPI, FactoryBindsTokenManagerAndSimulationKey)
{
    TTestCreatorScope creator;
    // Declared after the maker, so it is destroyed first: the token is cleared while the maker is
    // still installed.
    TSessionTokenScope token(QStringLiteral("TOKEN-1"));
    for (const bool simulation : {false, true}) {
        TSimulationModeScope mode(simulation);
        // The manager is shared by the whole program, so the test checks the change in its count,
        // not an absolute number.
        const int before = GlobalDataRequestManager()->RegisteredAPICount();
        auto api = CreateSessionAPI();
        ASSERT_TRUE(api);
        EXPECT_EQ(api->SessionToken(), QStringLiteral("TOKEN-1"));
        EXPECT_TRUE(api->GetIsLoggedIn());
        EXPECT_EQ(api->DataRequestManager(), GlobalDataRequestManager());
        EXPECT_EQ(GlobalDataRequestManager()->RegisteredAPICount(), before + 1);
        EXPECT_EQ(api->GetAppKey(), simulation ? QStringLiteral("SIM-KEY") : QString());
        // This drops the only owning pointer. The count can fall back only if the manager's
        // registration doesn't keep the client alive.
        api.reset();
        EXPECT_EQ(GlobalDataRequestManager()->RegisteredAPICount(), before);
    }
}

TEST(ExchangeAPI, FactoryFailuresPassOnAndLeaveNoClient)
{
    TSessionTokenScope token(QStringLiteral("TOKEN-2"));
    const int before = SessionAPICount();
    {
        // The maker builds a client before it throws, so a live client exists when the failure
        // starts. Unwinding must destroy it, and the tally checked below must return to its
        // earlier value.
        TTestCreatorScope creator([]() -> std::shared_ptr<TExchangeAPI> {
            auto api = std::make_shared<TTestExchangeAPI>();
            throw Exception(QStringLiteral("no connection"));
        });
        try {
            CreateSessionAPI();
            FAIL() << "the maker's failure was lost";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("no connection"));
        }
        EXPECT_EQ(SessionAPICount(), before);
    }
    // Without a maker the factory says so instead of handing out nothing.
    EXPECT_THROW(CreateSessionAPI(), Exception);
}

TEST(ExchangeAPI, ResetSessionLogsOneClientOut)
{
    TTestCreatorScope creator;
    TSessionTokenScope token(QStringLiteral("TOKEN-3"));
    auto api = CreateSessionAPI();
    // Only this client's copy of the token goes. The next client still receives TOKEN-3, which
    // shows that the program-wide token was left alone.
    api->ResetSession();
    EXPECT_FALSE(api->GetIsLoggedIn());
    EXPECT_EQ(api->SessionToken(), QString());
    auto next = CreateSessionAPI();
    EXPECT_EQ(next->SessionToken(), QStringLiteral("TOKEN-3"));
}

TEST(ExchangeAPI, KeyAndLogoutReachEveryLiveClient)
{
    TTestCreatorScope creator;
    TSessionTokenScope token(QStringLiteral("TOKEN-4"));
    const int before = SessionAPICount();
    std::vector<std::shared_ptr<TExchangeAPI>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(CreateSessionAPI());
    TTestExchangeAPI direct; // made without the factory: listed all the same
    EXPECT_EQ(SessionAPICount(), before + 4);
    // The vector held the only owning pointer to that client, so two factory clients and the
    // direct one remain: before + 3.
    clients.pop_back();
    EXPECT_EQ(SessionAPICount(), before + 3);

    SetAppKeyForAllAPIs(QStringLiteral("KEY-A"));
    for (const auto& api : clients)
        EXPECT_EQ(api->GetAppKey(), QStringLiteral("KEY-A"));
    EXPECT_EQ(direct.GetAppKey(), QStringLiteral("KEY-A"));

    ClearAllSessionTokens();
    for (const auto& api : clients)
        EXPECT_FALSE(api->GetIsLoggedIn());
    // The program-wide token is the session object's to clear.
    EXPECT_EQ(GetGlobalSessionToken(), QStringLiteral("TOKEN-4"));
}

TEST(ExchangeAPI, MainClientIsRecreatedAndReleasedAtTheEnd)
{
    TTestCreatorScope creator;
    {
        TSessionTokenScope token(QStringLiteral("TOKEN-5"));
        RecreateMainSessionAPI();
        // A weak pointer lets the test watch the first main client without keeping it alive. An
        // owning one would make the expiry check below fail.
        std::weak_ptr<TExchangeAPI> first = SessionAPIClient();
        ASSERT_FALSE(first.expired());
        RecreateMainSessionAPI();
        EXPECT_TRUE(first.expired());
        EXPECT_EQ(SessionAPIClient()->SessionToken(), QStringLiteral("TOKEN-5"));
    }
    // Without a session the old main client goes and none takes its place.
    EXPECT_THROW(RecreateMainSessionAPI(), Exception);
    EXPECT_FALSE(SessionAPIClient());
}

TEST(ExchangeAPI, ProgramEndWaitsForClientsWithinItsTimeOut)
{
    TTestCreatorScope creator;
    // Sleeping is measured on this clock, so the ten-second time-out below can be checked without
    // spending ten seconds.
    TManualClock clock(ApiAt(12, 0, 0, 0));
    TScopedClock scope(clock);
    {
        TSessionTokenScope token(QStringLiteral("TOKEN-6"));
        RecreateMainSessionAPI();
        ASSERT_GE(SessionAPICount(), 1);
        // The main client is the program's own to release, and nothing else holds one here, so the
        // wait ends before its first sleep.
        EXPECT_TRUE(FinalizeSessionAPIs());
        EXPECT_EQ(clock.SleptMs(), 0);
        EXPECT_FALSE(SessionAPIClient());
        EXPECT_EQ(GetGlobalSessionToken(), QString());
    }
    {
        TSessionTokenScope token(QStringLiteral("TOKEN-7"));
        // Holding this pointer keeps one client alive through the whole wait, which forces the
        // time-out and the false result.
        auto held = CreateSessionAPI();
        EXPECT_FALSE(FinalizeSessionAPIs(10000));
        EXPECT_GE(clock.SleptMs(), 10000);
        // Nothing was slept earlier in the test, so the total belongs to this call. The wait may
        // overrun its limit, but by less than 20 ms.
        EXPECT_LT(clock.SleptMs(), 10000 + 20);
        EXPECT_EQ(GetGlobalSessionToken(), QString());
    }
}

TEST(ExchangeAPI, DataRequestRecordsKeepFiveMinutes)
{
    struct Case {
        TDateTime Later; // time of the next recorded call
        bool FirstStays;
        std::size_t Records;
    };
    // The two earlier records are one millisecond apart, at 12:00:00.000 and 12:00:00.001. A call
    // at 12:05:00.001 finds the first 300001 ms old and drops it, while the second is exactly
    // 300000 ms old and stays, leaving two with the new one. By 13:00 both are gone.
    const Case cases[] = {
        {ApiAt(12, 4, 59, 999), true, 3},
        {ApiAt(12, 5, 0, 0), true, 3}, // exactly five minutes old
        {ApiAt(12, 5, 0, 1), false, 2},
        {ApiAt(13, 0, 0, 0), false, 1},
    };
    for (const Case& c : cases) {
        TTestExchangeAPI api;
        api.AddDataReq(BookMethod, ApiAt(12, 0, 0, 0));
        api.AddDataReq(QStringLiteral("getAccountFunds"), ApiAt(12, 0, 0, 1));
        // Counting never depends on the purge: the old record is still there
        // until the next call is recorded.
        EXPECT_EQ(api.GetDataReqCountInRange(ApiAt(11, 0, 0, 0), ApiAt(14, 0, 0, 0)), 2);
        api.AddDataReq(BookMethod, c.Later);
        TDateTime first = 0;
        ASSERT_TRUE(api.GetFirstDataReqTime(first));
        // Both times are converted to milliseconds, so the comparison works at the precision in
        // which the limit is tested.
        EXPECT_EQ(DateTimeToMSecs(first) == DateTimeToMSecs(ApiAt(12, 0, 0, 0)), c.FirstStays);
        const auto records = api.DataReqs();
        EXPECT_EQ(records.back().AMethod, BookMethod);
        EXPECT_EQ(records.size(), c.Records);
    }
}

TEST(ExchangeAPI, ClientWithoutManagerRecordsButNeverWaits)
{
    TManualClock clock(ApiAt(12, 0, 0, 0));
    TScopedClock scope(clock);
    TTestExchangeAPI api;
    EXPECT_FALSE(api.DataRequestManager());
    // Without a manager these three calls must return at once and need no check by the caller.
    api.LockDataRequestManager();
    api.WaitForDataRequest();
    api.UnlockDataRequestManager();
    for (int i = 0; i < 50; ++i) {
        QString menu, info, runners, silks;
        api.GetMarket(1, 100, info, runners, silks);
    }
    EXPECT_EQ(clock.SleptMs(), 0);
    // The manual clock never moved, so all 50 requests share one instant, and a range that starts
    // and ends there must hold them all.
    EXPECT_EQ(api.GetDataReqCountInRange(ApiAt(12, 0, 0, 0), ApiAt(12, 0, 0, 0)), 50);
    QString result;
    api.PlaceBets(1, 100, false, QStringLiteral("1;2;3;B\r\n4;5;6;L"), QString(), QString(), 0,
                  result);
    // One call makes one transaction record however many bets it carries; the two CR LF separated
    // lines show up in its bet count.
    ASSERT_EQ(api.TransReqs().size(), 1u);
    EXPECT_EQ(api.TransReqs()[0].AMethod, QStringLiteral("placeOrders"));
    EXPECT_EQ(api.TransReqs()[0].ABetCount, 2);
}

TEST(ExchangeAPI, CountingRangesIncludeBothEnds)
{
    TTestExchangeAPI api;
    api.AddDataReq(BookMethod, ApiAt(12, 0, 0, 0));
    api.AddDataReq(BookMethod, ApiAt(12, 0, 0, 500));
    api.AddDataReq(BookMethod, ApiAt(12, 0, 1, 0));
    api.AddTransReq(QStringLiteral("placeOrders"), 3, ApiAt(12, 0, 0, 0));
    api.AddTransReq(QStringLiteral("replaceOrders"), 2, ApiAt(12, 0, 1, 0));
    struct Case {
        TDateTime Start;
        TDateTime End;
        int DataReqs;
        int Bets;
    };
    // Bets are summed, not records: the full second gives 3 + 2 = 5. Moving both ends in by one
    // millisecond leaves only the request at .500 and neither transaction.
    const Case cases[] = {
        {ApiAt(12, 0, 0, 0), ApiAt(12, 0, 1, 0), 3, 5},
        {ApiAt(12, 0, 0, 1), ApiAt(12, 0, 0, 999), 1, 0},
        {ApiAt(12, 0, 0, 500), ApiAt(12, 0, 0, 500), 1, 0},
        {ApiAt(11, 0, 0, 0), ApiAt(11, 59, 59, 999), 0, 0},
        {ApiAt(12, 0, 1, 0), ApiAt(13, 0, 0, 0), 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(api.GetDataReqCountInRange(c.Start, c.End), c.DataReqs);
        EXPECT_EQ(api.GetBetCountInRange(c.Start, c.End), c.Bets);
    }
}

// Calls on one client from several threads run one at a time, and InCall
// reports a client whose lock is held or waited for.
TEST(ExchangeAPI, InstanceLockSerialisesCallsAndInCallReportsThem)
{
    using namespace std::chrono_literals;
    TTestExchangeAPI api;
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0;
    int maxInside = 0;
    int entered = 0;
    bool release = false;
    // This runs with the instance lock held. Waiting on the condition gives up only the local
    // mutex, so the client stays busy while the test thread can still read the counters.
    api.OnCall = [&] {
        std::unique_lock guard(lock);
        ++entered;
        maxInside = std::max(maxInside, ++inside);
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        --inside;
    };
    const auto call = [&api] {
        QString menu, info, runners, silks;
        api.GetMarket(1, 100, info, runners, silks);
    };
    EXPECT_FALSE(api.InCall());

    std::thread first(call);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return entered == 1; }));
    }
    EXPECT_TRUE(api.InCall());
    std::thread second(call);
    std::thread third(call);
    {
        // The others queue on the instance lock instead of entering.
        std::unique_lock guard(lock);
        // Success here means the full 100 ms passed without a second entry. The wait frees the
        // mutex meanwhile, so a thread that did get in could count itself and be noticed.
        EXPECT_FALSE(changed.wait_for(guard, 100ms, [&] { return entered > 1; }));
        EXPECT_TRUE(api.InCall());
        // The flag stays set, so the queued calls pass straight through the hook once they get the
        // instance lock.
        release = true;
        changed.notify_all();
    }
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(entered, 3);
    EXPECT_EQ(maxInside, 1);
    EXPECT_FALSE(api.InCall());
}
