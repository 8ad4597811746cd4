/*
 * Runs TTransQueueThread against the in-memory exchange and checks how requests are dispatched,
 * completed and refused. A request is listed with the market, given a probe and queued; the queue
 * runs it on a pooled session, whose operation ends in the test exchange, and then calls
 * OnComplete, CompleteProc and the market's removal in that order. Blocking the exchange holds
 * sessions in use, which is how the tests fill the pool of eight or stop the queue in the middle
 * of an operation. Completion is signalled before the market drops the request and the session is
 * free again, so those two are polled with WaitUntil.
 */
#include <market/trans_queue.h>

#include <exchange/bf_api_exception.h>
#include <market/small_bets.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <model/exception.h>

#include "trans_queue_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Given to the exchange, which makes it the global session token, and to the queue's constructor.
const QString QueueToken = QStringLiteral("queue-test-token");
const QString QueueTerminated = QStringLiteral("Queue has been terminated.");
const QString NoSession = QStringLiteral("No logged-in exchange session is available!");

// Builds a request of kind T with fixed market data and puts the lines where that kind keeps them.
// A kind that matches none of the branches comes back without lines.
template <typename T>
std::shared_ptr<T> MakeRequest(const QString& lines, bool inSimulation = false)
{
    auto request = std::make_shared<T>(true);
    request->SetExchangeId(1);
    request->SetMarketId(171234567);
    request->SetInSimulation(inSimulation);
    // The branch is chosen at compile time and the others are discarded, so T needs only the
    // setters of its own kind. The first matching interface wins.
    if constexpr (std::is_base_of_v<IPlaceReq, T>) {
        request->SetBetsToPlace(lines);
        request->SetUnmatchedBets(QStringLiteral("unmatched-lines"));
        request->SetMatchedBets(QStringLiteral("matched-lines"));
    } else if constexpr (std::is_base_of_v<ICancelReq, T>) {
        request->SetBetsToCancel(lines);
        request->SetUnmatchedBets(QStringLiteral("unmatched-lines"));
        request->SetMatchedBets(QStringLiteral("matched-lines"));
    } else if constexpr (std::is_base_of_v<IReplaceBetsReq, T>) {
        request->SetBetsToReplace(lines);
    } else if constexpr (std::is_base_of_v<IUpdateBetsReq, T>) {
        request->SetBetsToUpdate(lines);
    }
    return request;
}

// The difference is in days, so a gap of 20 ms is about 0.00000023 and comes back as 20.
double MsBetween(TDateTime earlier, TDateTime later)
{
    return (later - earlier) * 24 * 60 * 60 * 1000;
}

// Collects the exceptions the queue reports instead of passing on.
class TReportedErrors {
public:
    TReportedErrors()
    {
        // The handler captures this object, so copying is ruled out and the destructor puts the
        // previous handler back. The lock is needed because the queue may report from its own
        // threads while the test reads.
        FPrevious = SetApplicationExceptionHandler([this](const std::exception_ptr& error) {
            std::lock_guard<std::mutex> lock(FLock);
            FMessages.push_back(ExceptionMessage(error));
        });
    }
    ~TReportedErrors() { SetApplicationExceptionHandler(FPrevious); }
    TReportedErrors(const TReportedErrors&) = delete;
    TReportedErrors& operator=(const TReportedErrors&) = delete;

    std::vector<QString> Messages() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FMessages;
    }

private:
    TApplicationExceptionHandler FPrevious;
    mutable std::mutex FLock;
    std::vector<QString> FMessages;
};

// Owns the exchange, the queue and, on request, a manual clock. The exchange is declared first and
// so outlives the queue whose sessions refer to it.
class TransQueueTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Destroying the queue waits for running operations, so a blocked one has to be let go
        // first.
        Exchange.SetBlocking(false);
        Queue.reset();
        // The queue is gone by now and no longer waits on the clock. The scope refers to the clock
        // and therefore goes before it.
        ClockScope.reset();
        ManualClock.reset();
    }

    TTransQueueThread& StartQueue()
    {
        // A test that wants the manual clock installs it before this call, so the thread never
        // runs on the real one.
        Queue = std::make_unique<TTransQueueThread>(QStringLiteral("bf.example"), QueueToken);
        Queue->Start();
        return *Queue;
    }

    // Stop waits on the program's clock; with this clock it does not wait
    // in real time.
    TManualClock& UseManualClock()
    {
        ManualClock = std::make_unique<TManualClock>();
        ClockScope = std::make_unique<TScopedClock>(*ManualClock);
        return *ManualClock;
    }

    // Submits through the market, attaches a probe and queues.
    template <typename TReqPtr>
    TReqPtr Queued(const TReqPtr& request, TCompletionProbe& probe)
    {
        // Listing and attaching come before queueing, because the queue may complete the request
        // on another thread before AddReqToQueue returns. Queue must already exist.
        Owner->Submit(request);
        probe.Attach(request, Owner);
        Queue->AddReqToQueue(request);
        return request;
    }

    TQueueTestExchange Exchange{QueueToken};
    std::unique_ptr<TManualClock> ManualClock;
    std::unique_ptr<TScopedClock> ClockScope;
    std::unique_ptr<TTransQueueThread> Queue;
    // The market's in-play delay of 5 is what place and replace calls are expected to carry.
    std::shared_ptr<TTestTransReqOwner> Owner = std::make_shared<TTestTransReqOwner>(5);
};

} // namespace

// The thread is never started, so this also shows that construction alone makes no session.
TEST_F(TransQueueTest, TheConstructorKeepsHostAndTokenForItsOwner)
{
    TTransQueueThread queue(QStringLiteral("bf.example"), QueueToken);
    EXPECT_EQ(queue.SessionToken(), QueueToken);
    EXPECT_EQ(queue.BetfairHost(), QStringLiteral("bf.example"));
    EXPECT_FALSE(queue.Terminated());
    EXPECT_EQ(queue.GetSessionCount(), 0);
}

TEST_F(TransQueueTest, EachKindRunsItsOperationAndCompletes)
{
    struct TCase {
        const char* Name;
        std::function<ITransReqPtr()> Make;
        QString Method;
        QString Lines;
        int InplayDelay; // -1: the operation takes none
        bool PassesBetTexts;
    };
    // The last two columns differ by operation: place and replace take the market's delay, cancel
    // and update take none, and only place and cancel pass the bet texts.
    const TCase cases[] = {
        {"place", [] { return MakeRequest<TPlaceBetsReq>(TestPlaceLine()); },
         QStringLiteral("PlaceBets"), TestPlaceLine(), 5, true},
        {"green-up place", [] { return MakeRequest<TPlaceGreenUpBetReq>(TestPlaceLine(3), true); },
         QStringLiteral("PlaceBets"), TestPlaceLine(3), 5, true},
        {"dutching place", [] { return MakeRequest<TPlaceDutchingBetsReq>(TestPlaceLine(4)); },
         QStringLiteral("PlaceBets"), TestPlaceLine(4), 5, true},
        {"cancel", [] { return MakeRequest<TCancelBetsReq>(TestCancelLine(), true); },
         QStringLiteral("CancelBets"), TestCancelLine(), -1, true},
        {"fill-or-kill cancel", [] { return MakeRequest<TCancelFoKBetsReq>(TestCancelLine(7)); },
         QStringLiteral("CancelBets"), TestCancelLine(7), -1, true},
        {"replace", [] { return MakeRequest<TReplaceBetsReq>(TestReplaceLine()); },
         QStringLiteral("ReplaceBets"), TestReplaceLine(), 5, false},
        {"update", [] { return MakeRequest<TUpdateBetsReq>(TestUpdateLine(), true); },
         QStringLiteral("ChangeBPs"), TestUpdateLine(), -1, false},
    };
    StartQueue();
    size_t callCount = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCompletionProbe probe;
        const ITransReqPtr request = Queued(c.Make(), probe);
        ASSERT_TRUE(probe.WaitForCompletion());
        // Requests run one after the other here, so the third case expects three calls in all and
        // the last one listed is its own.
        ASSERT_TRUE(Exchange.WaitForCalls(++callCount));
        const TQueueBetCall call = Exchange.Calls().back();
        EXPECT_EQ(call.Method, c.Method);
        EXPECT_EQ(call.Lines, c.Lines);
        EXPECT_EQ(call.ExchangeId, 1);
        EXPECT_EQ(call.MarketId, 171234567);
        EXPECT_EQ(call.InSimulation, request->InSimulation());
        EXPECT_EQ(call.InplayDelay, c.InplayDelay);
        if (c.PassesBetTexts) {
            EXPECT_EQ(call.UnmatchedBets, QStringLiteral("unmatched-lines"));
            EXPECT_EQ(call.MatchedBets, QStringLiteral("matched-lines"));
        }

        const TCompletionRecord record = probe.Record();
        EXPECT_EQ(record.OnCompleteCount, 1);
        EXPECT_EQ(record.CompleteProcCount, 1);
        EXPECT_EQ(record.Order,
                  (std::vector<QString>{QStringLiteral("OnComplete"), QStringLiteral("CompleteProc")}));
        EXPECT_FALSE(record.Failed);
        // The request already counts as completed while OnComplete runs, so a handler may read its
        // outcome.
        EXPECT_TRUE(record.CompletedInCallback);
        // The market drops the request after the callbacks.
        EXPECT_EQ(record.InProcessDuringCallback, 1);
        // The removal follows CompleteProc, which is what woke this thread, so it may still be
        // under way.
        EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));

        EXPECT_EQ(request->TransRes(), c.Method + QLatin1Char('|') + c.Lines);
        EXPECT_TRUE(request->ErrorMsg().isEmpty());
        // Zero means not dispatched yet; later tests rely on that to show that a request is still
        // waiting.
        EXPECT_GT(request->ProcessedTime(), 0);
        // The submission stamp is not the time of queueing: it is never earlier than the processed
        // stamp.
        EXPECT_GE(request->SubmissionTime(), request->ProcessedTime());
        // After a success there is no stored error to raise.
        EXPECT_NO_THROW(request->RaiseIfAvail());
    }
    EXPECT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));
}

TEST_F(TransQueueTest, ARequestWithoutMarketRunsWithInplayDelayZero)
{
    StartQueue();
    TCompletionProbe probe;
    const auto request = MakeRequest<TPlaceBetsReq>(TestPlaceLine());
    probe.Attach(request);
    Queue->AddReqToQueue(request);
    ASSERT_TRUE(probe.WaitForCompletion());
    ASSERT_EQ(Exchange.Calls().size(), 1u);
    // Without a market the delay is 0, not the -1 that marks operations without a delay.
    EXPECT_EQ(Exchange.Calls()[0].InplayDelay, 0);
    EXPECT_FALSE(probe.Record().Failed);
}

TEST_F(TransQueueTest, EachFailureCompletesTheRequestWithItsText)
{
    struct TCase {
        const char* Name;
        TQueueAnswer Answer;
        std::function<IRequestPtr()> Make;
        QString Message;
        // A reference, because type_info objects cannot be copied.
        const std::type_info& Class;
        bool Calls;
    };
    // A false answer gets a text that depends on the operation, an exchange error keeps its class
    // and text, and a foreign error keeps its text but becomes a plain Exception. The last kind is
    // rejected before it reaches the exchange.
    const TCase cases[] = {
        {"place refused", TQueueAnswer::ReturnFalse,
         [] { return MakeRequest<TPlaceBetsReq>(TestPlaceLine()); },
         QStringLiteral("Unable to place bet(s)!"), typeid(Exception), true},
        {"cancel refused", TQueueAnswer::ReturnFalse,
         [] { return MakeRequest<TCancelSelectedBetsReq>(TestCancelLine()); },
         QStringLiteral("Unable to cancel bet(s)!"), typeid(Exception), true},
        {"replace refused", TQueueAnswer::ReturnFalse,
         [] { return MakeRequest<TReplaceBetsReq>(TestReplaceLine()); },
         QStringLiteral("Unable to replace bet(s)!"), typeid(Exception), true},
        {"update refused", TQueueAnswer::ReturnFalse,
         [] { return MakeRequest<TUpdateBetsReq>(TestUpdateLine()); },
         QStringLiteral("Unable to update bet(s)!"), typeid(Exception), true},
        {"exchange error", TQueueAnswer::RaiseExchangeError,
         [] { return MakeRequest<TPlaceMultipleBetsReq>(TestPlaceLine()); },
         QStringLiteral("MARKET_SUSPENDED:the market is suspended"), typeid(EBFAPIException),
         true},
        {"foreign error", TQueueAnswer::RaiseStdError,
         [] { return MakeRequest<TCancelBetsReq>(TestCancelLine()); },
         QStringLiteral("out of sockets"), typeid(Exception), true},
        {"unknown kind", TQueueAnswer::Succeed, [] { return std::make_shared<TTransReq>(true); },
         QStringLiteral("Unknown request class!"), typeid(Exception), false},
    };
    // One queue for all: it must go on after every failure.
    StartQueue();
    size_t callCount = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The previous case has completed, so the new answer cannot reach an older operation.
        Exchange.SetAnswer(c.Answer);
        TCompletionProbe probe;
        const IRequestPtr request = c.Make();
        const auto trans = std::dynamic_pointer_cast<ITransReq>(request);
        ASSERT_NE(trans, nullptr);
        Queued(trans, probe);
        ASSERT_TRUE(probe.WaitForCompletion());
        // The first six cases reach the exchange and the unknown kind does not, so the count ends
        // at 6.
        if (c.Calls)
            ++callCount;
        EXPECT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));
        EXPECT_EQ(Exchange.Calls().size(), callCount);

        const TCompletionRecord record = probe.Record();
        EXPECT_EQ(record.OnCompleteCount, 1);
        EXPECT_EQ(record.CompleteProcCount, 1);
        EXPECT_TRUE(record.Failed);
        EXPECT_EQ(record.ErrorMessage, c.Message);
        EXPECT_EQ(request->ErrorMsg(), c.Message);
        ASSERT_NE(request->ErrorClass(), nullptr);
        EXPECT_EQ(*request->ErrorClass(), c.Class);
        // No failure leaves a result behind, not even a partial one.
        EXPECT_TRUE(trans->TransRes().isEmpty());
        EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
    }
}

TEST_F(TransQueueTest, ASmallBetFailingTheRatioIsNeverSent)
{
    // The minimum is a program-wide setting, so the old value is kept and put back at the end.
    const double minBetSize = GetAccountMinBetSize();
    SetAccountMinBetSize(2.0);
    StartQueue();

    TCompletionProbe refused;
    // A stake of 0.10 is below the minimum of 2.0, and at 1.07 it would win only 0.10 x 0.07 =
    // 0.007. The queue refuses the bet itself, with its own error class.
    const auto bad = Queued(MakeRequest<TPlaceBetsReq>(TestPlaceLine(0.10, 1.07)), refused);
    ASSERT_TRUE(refused.WaitForCompletion());
    EXPECT_EQ(refused.Record().ErrorMessage, QStringLiteral("Invalid Profit (or Liability) Ratio."));
    ASSERT_NE(bad->ErrorClass(), nullptr);
    EXPECT_EQ(*bad->ErrorClass(), typeid(ESmallBetError));
    EXPECT_TRUE(Exchange.Calls().empty());
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));

    // A small bet that passes goes out like any other.
    TCompletionProbe passed;
    // Also below the minimum, but 0.50 at 3.0 would win 1.00 and passes the check.
    Queued(MakeRequest<TPlaceBetsReq>(TestPlaceLine(0.50, 3.0)), passed);
    ASSERT_TRUE(passed.WaitForCompletion());
    EXPECT_FALSE(passed.Record().Failed);
    EXPECT_EQ(Exchange.Calls().size(), 1u);
    SetAccountMinBetSize(minBetSize);
}

TEST_F(TransQueueTest, WithoutSessionTokenTheRequestFailsBeforeAnySession)
{
    // The queue still gets its own token in the constructor; the request fails all the same,
    // because the global one is missing.
    ClearGlobalSessionToken();
    StartQueue();
    TCompletionProbe probe;
    const auto request = Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), probe);
    ASSERT_TRUE(probe.WaitForCompletion());
    EXPECT_EQ(probe.Record().ErrorMessage, QStringLiteral("The Session Token is not defined."));
    EXPECT_EQ(Exchange.SessionsMade(), 0);
    EXPECT_TRUE(request->TransRes().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
}

TEST_F(TransQueueTest, RequestsAreDispatchedInQueueOrderTwentyMillisecondsApart)
{
    // Queued before the thread runs, so all of them wait.
    Queue = std::make_unique<TTransQueueThread>(QString(), QueueToken);
    std::vector<std::shared_ptr<TCancelBetsReq>> requests;
    // Each element is default-constructed and so has its own record. Copies of one probe would
    // share a single record.
    std::vector<TCompletionProbe> probes(10);
    for (int i = 0; i < 10; ++i)
        requests.push_back(Queued(MakeRequest<TCancelBetsReq>(TestCancelLine(i)), probes[size_t(i)]));
    // Nothing takes requests before Start, so the number is exact and needs no polling.
    EXPECT_EQ(Queue->GetQueuedRequestCount(), 10);
    Queue->Start();
    for (auto& probe : probes)
        ASSERT_TRUE(probe.WaitForCompletion());
    // Compares the nine gaps between neighbours, which proves the order as well as the distance:
    // an overtaken request would give a negative gap.
    for (size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        // A millisecond of slack for the resolution of the stamps.
        EXPECT_GE(MsBetween(requests[i - 1]->ProcessedTime(), requests[i]->ProcessedTime()), 19.0);
    }
    EXPECT_EQ(Queue->GetQueuedRequestCount(), 0);
}

TEST_F(TransQueueTest, ANinthRequestWaitsForTheFirstFreeSessionAndNoneOvertakesIt)
{
    Exchange.SetBlocking(true);
    StartQueue();
    std::vector<std::shared_ptr<TPlaceBetsReq>> requests;
    std::vector<TCompletionProbe> probes(10);
    // The stakes run from 5 to 14, so each line tells which request it belongs to.
    for (int i = 0; i < 10; ++i)
        requests.push_back(Queued(MakeRequest<TPlaceBetsReq>(TestPlaceLine(5 + i)), probes[size_t(i)]));
    // Eight operations are now held in the exchange, which uses up the pool; the ninth request has
    // nowhere to run.
    ASSERT_TRUE(Exchange.WaitForInFlight(8));
    EXPECT_EQ(Queue->GetSessionCount(), 8);
    EXPECT_EQ(Queue->GetInUseSessionCount(), 8);

    // Give the queue the chance to do wrong: no ninth session, no dispatch.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Exchange.SessionsMade(), 8);
    EXPECT_EQ(Exchange.Calls().size(), 8u);
    // No stamp yet: waiting for a session does not count as being dispatched.
    EXPECT_EQ(requests[8]->ProcessedTime(), 0);
    EXPECT_EQ(requests[9]->ProcessedTime(), 0);

    // Each of the 8 ran on its own session.
    std::vector<const TExchangeAPI*> used;
    for (const auto& call : Exchange.Calls())
        used.push_back(call.Session);
    // std::unique drops only equal neighbours, so the pointers are sorted first. It returns the
    // end when all of them differ.
    std::sort(used.begin(), used.end());
    EXPECT_EQ(std::unique(used.begin(), used.end()), used.end());

    // One permit frees one session. The ninth request takes it over and is then held in its turn,
    // because the permit is used up.
    Exchange.Release(1);
    ASSERT_TRUE(Exchange.WaitForCalls(9));
    const TQueueBetCall ninth = Exchange.Calls()[8];
    // Index 8 has the stake 5 + 8 = 13.
    EXPECT_EQ(ninth.Lines, TestPlaceLine(13));
    EXPECT_EQ(ninth.Session, Exchange.Finished()[0].Session);
    // All eight sessions are busy again, so the tenth request still waits.
    EXPECT_EQ(requests[9]->ProcessedTime(), 0);

    // Nine are left to let go: seven of the first eight, the ninth and the tenth.
    Exchange.Release(9);
    for (auto& probe : probes)
        ASSERT_TRUE(probe.WaitForCompletion());
    EXPECT_LT(requests[8]->ProcessedTime(), requests[9]->ProcessedTime());
    EXPECT_EQ(Exchange.SessionsMade(), 8);
}

TEST_F(TransQueueTest, AnIdlePoolServesFromItsFirstSession)
{
    Exchange.SetBlocking(true);
    StartQueue();
    std::vector<TCompletionProbe> probes(3);
    // The operations are held at the same time, so no session can serve two of them and the pool
    // has to grow to three.
    for (auto& probe : probes)
        Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), probe);
    ASSERT_TRUE(Exchange.WaitForInFlight(3));
    EXPECT_EQ(Queue->GetSessionCount(), 3);
    Exchange.SetBlocking(false);
    for (auto& probe : probes)
        ASSERT_TRUE(probe.WaitForCompletion());
    // Completion is reported before the session is given back. Without this wait the next request
    // could find the first session still in use and take another.
    ASSERT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));

    // The strong pointer keeps the session alive for the loop, so its address cannot pass to a new
    // object and make the comparison below meaningless.
    const auto first = Exchange.Sessions()[0].lock();
    for (int i = 0; i < 3; ++i) {
        TCompletionProbe probe;
        Queued(MakeRequest<TUpdateBetsReq>(TestUpdateLine(i)), probe);
        ASSERT_TRUE(probe.WaitForCompletion());
        ASSERT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));
        EXPECT_EQ(Exchange.Calls().back().Session, first.get());
    }
    // The pool does not shrink while the queue runs, even though one session would have been
    // enough.
    EXPECT_EQ(Queue->GetSessionCount(), 3);
}

TEST_F(TransQueueTest, StoppingCompletesTheRequestsStillWaiting)
{
    TManualClock& clock = UseManualClock();
    Exchange.SetBlocking(true);
    StartQueue();
    std::vector<std::shared_ptr<TPlaceBetsReq>> requests;
    std::vector<TCompletionProbe> probes(11);
    // Eleven requests cover three states: eight are running, the ninth is taken but has no
    // session, and two are still in the queue.
    for (int i = 0; i < 11; ++i)
        requests.push_back(Queued(MakeRequest<TPlaceBetsReq>(TestPlaceLine(5 + i)), probes[size_t(i)]));
    ASSERT_TRUE(Exchange.WaitForInFlight(8));
    // Only the sleep added by the stop is of interest, so the total so far is subtracted later.
    const qint64 sleptBefore = clock.SleptMs();

    Queue->Terminate();
    Queue->WaitFor();
    // The ninth waited for a session (it fails on a task of the queue), the
    // last two had not been taken (they fail before the thread ends).
    for (size_t i = 8; i < 11; ++i) {
        SCOPED_TRACE(i);
        // With 0 ms the last two must have completed by the time WaitFor returned; the ninth may
        // still be finishing.
        ASSERT_TRUE(probes[i].WaitForCompletion(i == 8 ? 5000ms : 0ms));
        EXPECT_EQ(probes[i].Record().ErrorMessage, QueueTerminated);
        EXPECT_EQ(probes[i].Record().OnCompleteCount, 1);
        EXPECT_TRUE(requests[i]->TransRes().isEmpty());
    }
    // 11 - 3 = 8: the market has dropped the failed requests and still lists the running ones.
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 8; }));
    EXPECT_EQ(Exchange.Calls().size(), 8u);
    // The running sessions are logged out and stay in the pool; the stop
    // waited its 5 s for them on the program's clock.
    EXPECT_EQ(Queue->GetSessionCount(), 8);
    EXPECT_GE(clock.SleptMs() - sleptBefore, TTransQueueThread::StopWaitMs);
    for (const auto& session : Exchange.Sessions())
        EXPECT_FALSE(session.lock()->GetIsLoggedIn());

    // A stopped queue takes nothing more.
    const auto late = MakeRequest<TCancelBetsReq>(TestCancelLine());
    try {
        // The refusal comes as an exception in the caller's thread. The request is neither queued
        // nor completed, as the checks below and at the end show.
        Queue->AddReqToQueue(late);
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QueueTerminated);
    }
    EXPECT_EQ(Queue->GetQueuedRequestCount(), 0);

    // The running requests still complete as the exchange answers.
    Exchange.Release(8);
    // Logging the sessions out did not cut these operations short; each still reaches its
    // callbacks after the thread has ended.
    for (size_t i = 0; i < 8; ++i)
        ASSERT_TRUE(probes[i].WaitForCompletion());
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
    EXPECT_FALSE(late->Completed());
}

TEST_F(TransQueueTest, AQueueThatNeverRanCompletesItsRequestsWhenFreed)
{
    Queue = std::make_unique<TTransQueueThread>(QString(), QueueToken);
    TCompletionProbe probe;
    Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), probe);
    // The destructor does the work of the stop: it completes what was queued although the thread
    // never started.
    Queue.reset();
    ASSERT_TRUE(probe.WaitForCompletion(0ms));
    EXPECT_EQ(probe.Record().ErrorMessage, QueueTerminated);
    // No polling here: the removal, too, is done before the destructor returns.
    EXPECT_EQ(Owner->InProcessCount(), 0);
}

TEST_F(TransQueueTest, LogoutWithAFullPoolFailsTheWaitingRequestInsteadOfHanging)
{
    Exchange.SetBlocking(true);
    StartQueue();
    // One more than the pool holds, so the ninth request is waiting for a session when the logout
    // comes.
    std::vector<TCompletionProbe> probes(9);
    for (auto& probe : probes)
        Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), probe);
    ASSERT_TRUE(Exchange.WaitForInFlight(8));

    // The eight operations are still blocked, so no session comes free. The waiting request has to
    // notice the logout by itself.
    ClearAllSessionTokens();
    ASSERT_TRUE(probes[8].WaitForCompletion());
    EXPECT_EQ(probes[8].Record().ErrorMessage, NoSession);

    // The queue goes on: the next request fails the same way, at once.
    Exchange.Release(8);
    for (size_t i = 0; i < 8; ++i)
        ASSERT_TRUE(probes[i].WaitForCompletion());
    // With the pool idle, the next failure cannot be put down to a lack of free sessions.
    ASSERT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));
    TCompletionProbe next;
    Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), next);
    ASSERT_TRUE(next.WaitForCompletion());
    EXPECT_EQ(next.Record().ErrorMessage, NoSession);
    // No replacement session was made after the logout.
    EXPECT_EQ(Exchange.SessionsMade(), 8);
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
}

TEST_F(TransQueueTest, StoppingAnIdleQueueFreesEverySessionWithoutWaitingTheTimeOut)
{
    TManualClock& clock = UseManualClock();
    Exchange.SetBlocking(true);
    StartQueue();
    std::vector<TCompletionProbe> probes(3);
    for (auto& probe : probes)
        Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), probe);
    // Holding three operations at once makes a pool of three, which the stop then has to clear.
    ASSERT_TRUE(Exchange.WaitForInFlight(3));
    Exchange.SetBlocking(false);
    for (auto& probe : probes)
        ASSERT_TRUE(probe.WaitForCompletion());
    ASSERT_TRUE(WaitUntil([&] { return Queue->GetInUseSessionCount() == 0; }));
    // The starting count is checked so that the 0 after the stop proves that sessions were freed.
    ASSERT_EQ(SessionAPICount(), 3);

    const qint64 sleptBefore = clock.SleptMs();
    Queue->Terminate();
    Queue->WaitFor();
    EXPECT_EQ(Queue->GetSessionCount(), 0);
    EXPECT_EQ(SessionAPICount(), 0);
    for (const auto& session : Exchange.Sessions())
        EXPECT_TRUE(session.expired());
    // One pass: 10 ms per pooled session.
    EXPECT_EQ(clock.SleptMs() - sleptBefore, 30);
}

// A task keeps its session alive to its end, while the stop gives up on it
// after 5 s and while the queue object itself is being destroyed.
TEST_F(TransQueueTest, ARunningTaskKeepsItsSessionThroughStopAndDestruction)
{
    UseManualClock();
    Exchange.SetBlocking(true);
    StartQueue();
    TCompletionProbe probe;
    const auto request = Queued(MakeRequest<TPlaceBetsReq>(TestPlaceLine()), probe);
    ASSERT_TRUE(Exchange.WaitForInFlight(1));
    // A weak pointer, since a strong one would keep the session alive by itself and hide what is
    // being tested.
    const std::weak_ptr<TExchangeAPI> session = Exchange.Sessions()[0];

    Queue->Terminate();
    Queue->WaitFor();
    // WaitFor returned with the operation still held: the stop gave up on it and left its session
    // in the pool.
    EXPECT_EQ(Queue->GetSessionCount(), 1);
    EXPECT_FALSE(probe.Record().OnCompleteCount);

    std::atomic<bool> destroyed{false};
    // The destructor waits for the running task, which ends only after Release. Called on this
    // thread it would never get that far.
    std::thread destroyer([&] {
        Queue.reset();
        destroyed = true;
    });
    // The destructor has dropped the pool, yet the session lives on.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(session.expired());
    // The destructor has not returned, since the task is still held in the exchange.
    EXPECT_FALSE(destroyed);
    Exchange.Release(1);
    destroyer.join();
    EXPECT_TRUE(destroyed);
    // The destructor returned only after the task had run its callbacks, so nothing is left to
    // wait for. The stop did not turn the request into a failure either.
    ASSERT_TRUE(probe.WaitForCompletion(0ms));
    EXPECT_FALSE(probe.Record().Failed);
    EXPECT_EQ(request->TransRes(), QStringLiteral("PlaceBets|") + TestPlaceLine());
    // Pool and task are both gone, and with them the last owners of the session.
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(Owner->InProcessCount(), 0);
}

TEST_F(TransQueueTest, AFailingCallbackNeitherStopsTheOthersNorTheQueue)
{
    // Installed before the queue starts, so an error thrown by a callback is caught by this
    // collector.
    TReportedErrors reported;
    StartQueue();
    std::atomic<int> completeProcCalls{0};
    // The handlers are set by hand instead of through a probe, because OnComplete has to throw.
    const auto request = Owner->Submit(MakeRequest<TCancelBetsReq>(TestCancelLine()));
    request->SetOnComplete([](const IRequestPtr&, const Exception*) {
        throw Exception(QStringLiteral("handler failed"));
    });
    request->SetCompleteProc([&](const IRequestPtr&, const Exception*) { ++completeProcCalls; });
    Queue->AddReqToQueue(request);
    // The removal is the last step, so reaching it shows that the thrown error skipped nothing
    // after it.
    ASSERT_TRUE(WaitUntil([&] { return Owner->RemoveCount() == 1; }));
    EXPECT_EQ(completeProcCalls, 1);
    EXPECT_TRUE(request->Completed());
    // The operation itself succeeded; an error in a handler does not become the error of the
    // request.
    EXPECT_TRUE(request->ErrorMsg().isEmpty());
    // The whole list is compared, so the error must have been reported exactly once.
    EXPECT_EQ(reported.Messages(), std::vector<QString>{QStringLiteral("handler failed")});

    TCompletionProbe next;
    Queued(MakeRequest<TCancelBetsReq>(TestCancelLine()), next);
    ASSERT_TRUE(next.WaitForCompletion());
    EXPECT_FALSE(next.Record().Failed);
}

// A stop loss places its closing bet when its cancel request completes: a
// follow-up queued from a completion callback.
TEST_F(TransQueueTest, ACompletionCallbackQueuesAFollowUp)
{
    StartQueue();
    TCompletionProbe closing;
    const auto closingBet = Owner->Submit(MakeRequest<TPlaceSLBetReq>(TestPlaceLine(7)));
    // The follow-up is listed and watched beforehand, because it is queued from a callback on
    // another thread.
    closing.Attach(closingBet, Owner);
    const auto cancel = Owner->Submit(MakeRequest<TSLCancelBetReq>(TestCancelLine()));
    cancel->SetSLBetToPlace(TestPlaceLine(7));
    // The handler needs the queue object itself, not the fixture's owning pointer. The fixture
    // keeps the queue alive until TearDown.
    TTransQueueThread* queue = Queue.get();
    cancel->SetOnComplete([queue, closingBet](const IRequestPtr& sender, const Exception* ex) {
        // The closing bet goes out only if the cancel succeeded; after an error it is never
        // queued.
        if (!ex && std::dynamic_pointer_cast<ISLCancelBetReq>(sender))
            queue->AddReqToQueue(closingBet);
    });
    Queue->AddReqToQueue(cancel);
    ASSERT_TRUE(closing.WaitForCompletion());
    // Waiting for the second request is enough: it is queued by the first one's completion, so
    // both calls are listed by now.
    ASSERT_EQ(Exchange.Calls().size(), 2u);
    EXPECT_EQ(Exchange.Calls()[0].Method, QStringLiteral("CancelBets"));
    EXPECT_EQ(Exchange.Calls()[1].Lines, TestPlaceLine(7));
}

TEST_F(TransQueueTest, PrestartSessionFillsThePoolUpToEight)
{
    TTransQueueThread queue(QString(), QueueToken);
    // Ten attempts for eight places: the last two leave the pool as it is. The sessions are made
    // within the call, without the thread running, so the counts can be read at once.
    for (int i = 0; i < 10; ++i)
        queue.PrestartSession();
    EXPECT_EQ(queue.GetSessionCount(), 8);
    EXPECT_EQ(Exchange.SessionsMade(), 8);
}
