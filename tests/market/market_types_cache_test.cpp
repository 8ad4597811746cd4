/*
 * Checks the look-up of an event's market types: what it asks the exchange, what it caches, when
 * it retries and when it calls back. A look-up runs as a task, and its callback arrives once the
 * test pumps events after the task has ended. The cache is shared by all look-ups in the process,
 * so the fixture clears it before and after each test. The double counts requests, which tells an
 * answer from the cache apart from a fresh one.
 */
#include "exchange_session_fixture.h"
#include "market_parts_fixture.h"

#include <exchange/exchange_api.h>
#include <market/market_types_cache.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string MarketTypesPath = TExchangeDouble::BettingPath("listMarketTypes");

// Types 7 and 4339 add the two ends of the start-time range to the event id, as the races of one
// meeting share an event. Other sports use the event id alone.
TEST(MarketTypesKeyTest, RacesAreKeptPerStartTime)
{
    struct TCase {
        qint32 EventTypeId;
        const char* Expected;
    };
    const TCase cases[] = {{7, "123_F_T"}, {4339, "123_F_T"}, {1, "123"}, {2, "123"}, {0, "123"}};
    for (const TCase& c : cases)
        EXPECT_EQ(MarketTypesKey(c.EventTypeId, 123, QStringLiteral("F"), QStringLiteral("T")),
                  QLatin1String(c.Expected))
            << c.EventTypeId;
}

// The local exchange answers listMarketTypes from a list the test sets, or
// fails while told to; every request's filter is kept.
class MarketTypesTest : public ExchangeSessionTest {
protected:
    void SetUp() override
    {
        ExchangeSessionTest::SetUp();
        ClearMarketTypesCache();
        // Each entry of this answer becomes one "type;count" string, such as MATCH_ODDS;1. The
        // handler refers to the fixture and reads its flag at each request, so a test can switch
        // between failure and success midway.
        Double().SetOperation(TDoubleEndpoint::Betting, "listMarketTypes",
                              [this](const nlohmann::json&, const TDoubleContext&) {
                                  if (FFailing.load())
                                      throw TDoubleApiError("TOO_MANY_REQUESTS");
                                  nlohmann::json answer = nlohmann::json::array();
                                  answer.push_back({{"marketType", "MATCH_ODDS"}, {"marketCount", 1}});
                                  answer.push_back({{"marketType", "OVER_UNDER_25"}, {"marketCount", 2}});
                                  return answer;
                              });
    }
    void TearDown() override
    {
        ClearMarketTypesCache();
        ExchangeSessionTest::TearDown();
    }

    // Runs one look-up to its callback; the list it delivered.
    QStringList LookUp(qint32 eventTypeId, qint32 eventId, TDateTime start,
                       std::shared_ptr<TMarketTypesTask>* task = nullptr)
    {
        // The optional tells an empty list from no callback. If none came, the placeholder
        // returned below matches no expected list.
        std::optional<QStringList> delivered;
        auto started = AsyncGetMarketTypes(eventTypeId, eventId, start,
                                           [&](const QStringList& types) { delivered = types; });
        // Waiting for the task is not enough: the callback is delivered through the event queue,
        // so events have to be pumped afterwards.
        EXPECT_TRUE(started->WaitFor(10000));
        EXPECT_TRUE(PumpUntil([&] { return delivered.has_value(); }, 5000)) << "no callback";
        if (task)
            *task = started;
        return delivered.value_or(QStringList{QStringLiteral("<none>")});
    }

    size_t RequestCount() const { return Double().CallsTo(MarketTypesPath).size(); }

    // Atomic because the double's handler reads it while it answers and the test sets it.
    std::atomic<bool> FFailing{false};
};

const QStringList Answer = {QStringLiteral("MATCH_ODDS;1"), QStringLiteral("OVER_UNDER_25;2")};

TEST_F(MarketTypesTest, SoccerEventIsLookedUpOnceByItsId)
{
    EXPECT_EQ(LookUp(1, 29001234, 45000.5), Answer);
    ASSERT_EQ(RequestCount(), 1u);
    EXPECT_EQ(Double().LastCallTo(MarketTypesPath).Body, "{\"filter\":{\"eventIds\":[29001234]}}");

    // Cached: another start time of the same event asks nothing.
    EXPECT_EQ(LookUp(1, 29001234, 45001.5), Answer);
    EXPECT_EQ(RequestCount(), 1u);
    TMarketTypeData data;
    ASSERT_TRUE(GetMarketTypeData(QStringLiteral("29001234"), data));
    EXPECT_EQ(data.DataState, dsOK);
    EXPECT_EQ(data.AttemptCnt, 1);
    // The cache keeps the list as one text, with its entries joined by CR LF.
    EXPECT_EQ(data.MarketTypes, Answer.join(QLatin1String("\r\n")));
}

TEST_F(MarketTypesTest, RaceIsLookedUpAroundItsStartTime)
{
    const TDateTime start = EncodeDateTime(2024, 3, 5, 14, 30, 0, 0);
    // The request asks for a range from one millisecond before the start to one after it. The same
    // two texts form the cache key.
    const QString from = FormatISODateTimeUTC(start - OneMillisecond);
    const QString to = FormatISODateTimeUTC(start + OneMillisecond);

    EXPECT_EQ(LookUp(7, 33123456, start), Answer);
    EXPECT_EQ(QString::fromStdString(Double().LastCallTo(MarketTypesPath).Body),
              QStringLiteral("{\"filter\":{\"eventIds\":[33123456], \"marketStartTime\":{\"from\":\"") +
                  from + QStringLiteral("\", \"to\":\"") + to + QStringLiteral("\"}}}"));
    TMarketTypeData data;
    EXPECT_TRUE(GetMarketTypeData(QStringLiteral("33123456_") + from + QLatin1Char('_') + to, data));

    // The next race of the meeting is a look-up of its own.
    EXPECT_EQ(LookUp(7, 33123456, start + 20 * OneMillisecond * 60000), Answer);
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(MarketTypesTest, AnErrorIsRetriedTwiceAtLeastFiveSecondsApart)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    FFailing = true;

    struct TStep {
        qint64 AdvanceMs;
        size_t Requests;    // after the step
        qint32 AttemptCnt;  // after the step
    };
    // The wait runs from the latest attempt: the clock stands at 4999 ms in the second step and at
    // 5000 ms in the third. The third attempt comes at 10000 ms, and after it even 600 seconds
    // more bring no request.
    const TStep steps[] = {
        {0, 1, 1},      // first look-up fails
        {4999, 1, 1},   // too soon: nothing asked, empty answer
        {1, 2, 2},      // 5 s after the first attempt
        {0, 2, 2},      // at once again: too soon
        {5000, 3, 3},   // the third and last attempt
        {5000, 3, 3},   // no attempts left
        {600000, 3, 3},
    };
    int stepNo = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(stepNo++);
        clock.Advance(step.AdvanceMs);
        std::shared_ptr<TMarketTypesTask> task;
        // A failed look-up and one that asks nothing both still call back, with an empty list.
        EXPECT_EQ(LookUp(1, 555, 45000.5, &task), QStringList());
        EXPECT_EQ(RequestCount(), step.Requests);
        TMarketTypeData data;
        ASSERT_TRUE(GetMarketTypeData(QStringLiteral("555"), data));
        EXPECT_EQ(data.DataState, dsError);
        EXPECT_EQ(data.AttemptCnt, step.AttemptCnt);
        // stepNo has already been raised by the trace line, so steps[stepNo - 2] is the step
        // before this one. A rise in the request count means this task asked, and only then does
        // it carry the exchange's error.
        const bool asked = step.Requests > (stepNo == 1 ? 0u : steps[stepNo - 2].Requests);
        EXPECT_EQ(task->ErrorMessage().contains(QLatin1String("TOO_MANY_REQUESTS")), asked)
            << task->ErrorMessage().toStdString();
    }
}

TEST_F(MarketTypesTest, ARetryThatSucceedsIsKept)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    FFailing = true;
    EXPECT_EQ(LookUp(1, 556, 45000.5), QStringList());

    FFailing = false;
    clock.Advance(5000);
    EXPECT_EQ(LookUp(1, 556, 45000.5), Answer);
    // The retry's answer has no expiry within these ten minutes, so the count stays at 2: the
    // failed request and the good one.
    clock.Advance(600000);
    EXPECT_EQ(LookUp(1, 556, 45000.5), Answer);
    EXPECT_EQ(RequestCount(), 2u);
    TMarketTypeData data;
    ASSERT_TRUE(GetMarketTypeData(QStringLiteral("556"), data));
    EXPECT_EQ(data.DataState, dsOK);
    EXPECT_EQ(data.AttemptCnt, 2);
}

TEST_F(MarketTypesTest, LookUpsMeetingARunningOneWaitForItsAnswer)
{
    // The delay keeps the first answer back long enough for the other look-ups to start while it
    // is pending.
    Double().InjectFault(MarketTypesPath, TDoubleFault::Delay(300).Once());
    std::vector<std::optional<QStringList>> delivered(3);
    std::vector<std::shared_ptr<TMarketTypesTask>> tasks;
    tasks.push_back(AsyncGetMarketTypes(1, 557, 0, [&](const QStringList& t) { delivered[0] = t; }));
    // Makes sure the first request has reached the double before the others are started.
    ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::seconds(5)));
    for (size_t i = 1; i < 3; ++i)
        tasks.push_back(AsyncGetMarketTypes(1, 557, 0, [&, i](const QStringList& t) { delivered[i] = t; }));

    for (const auto& task : tasks)
        ASSERT_TRUE(task->WaitFor(10000));
    ASSERT_TRUE(PumpUntil([&] { return delivered[0] && delivered[1] && delivered[2]; }, 5000));
    for (const auto& list : delivered)
        EXPECT_EQ(*list, Answer);
    EXPECT_EQ(RequestCount(), 1u);
}

TEST_F(MarketTypesTest, ACancelledLookUpNeverCallsBack)
{
    // The delayed answer leaves time for Cancel to come first.
    Double().InjectFault(MarketTypesPath, TDoubleFault::Delay(200).Once());
    bool called = false;
    auto task = AsyncGetMarketTypes(1, 558, 0, [&](const QStringList&) { called = true; });
    task->Cancel();
    ASSERT_TRUE(task->WaitFor(10000));
    // Gives a callback that was queued in spite of the cancel the chance to show up.
    PumpEvents(100);
    EXPECT_FALSE(called);

    // Cancelled after its answer was queued: still no callback.
    auto late = AsyncGetMarketTypes(1, 558, 0, [&](const QStringList&) { called = true; });
    ASSERT_TRUE(late->WaitFor(10000));
    // The task has ended but no events were pumped, so a callback could still be waiting in the
    // queue.
    late->Cancel();
    PumpEvents(100);
    EXPECT_FALSE(called);
    EXPECT_TRUE(late->Cancelled());
}

TEST_F(MarketTypesTest, TheEventOfAMarket)
{
    TTestMarketParts market;
    market.ChangeHeader([](TMarketInfo& info) {
        info.SetEventTypeId(1);
        info.SetEventId(559);
    });
    std::optional<QStringList> delivered;
    // Takes sport and event id from the market's header, so the request is the same as for a
    // look-up by id.
    auto task = AsyncGetMarketTypes(market.Parts(), [&](const QStringList& t) { delivered = t; });
    ASSERT_TRUE(task->WaitFor(10000));
    ASSERT_TRUE(PumpUntil([&] { return delivered.has_value(); }, 5000));
    EXPECT_EQ(*delivered, Answer);
    EXPECT_EQ(Double().LastCallTo(MarketTypesPath).Body, "{\"filter\":{\"eventIds\":[559]}}");

    bool called = false;
    // A null market gives a null task, so a caller must check the result before waiting on it.
    EXPECT_EQ(AsyncGetMarketTypes(static_cast<TReadOnlyMarket*>(nullptr),
                                  [&](const QStringList&) { called = true; }),
              nullptr);
    PumpEvents(50);
    EXPECT_FALSE(called);
}

TEST_F(MarketTypesTest, NotLoggedInGivesAnEmptyListAndMayBeRetried)
{
    TManualClock clock(45000.5);
    TScopedClock useClock(clock);
    // Without a session token the look-up fails before any request is sent, and the reason is kept
    // in the task.
    ClearGlobalSessionToken();
    std::shared_ptr<TMarketTypesTask> task;
    EXPECT_EQ(LookUp(1, 560, 0, &task), QStringList());
    EXPECT_EQ(task->ErrorMessage(), QStringLiteral("The Session Token is not defined."));
    EXPECT_EQ(RequestCount(), 0u);

    SetGlobalSessionToken(QString::fromStdString(Token));
    // Five seconds on, with a token set, the same event is asked for again.
    clock.Advance(5000);
    EXPECT_EQ(LookUp(1, 560, 0), Answer);
}

} // namespace
