// The transaction queue end to end: requests run through real exchange
// clients against the local exchange over HTTPS, and in simulation through
// the same clients into the simulation matcher.

#include <market/trans_queue.h>

#include <exchange/betfair_api.h>
#include <exchange/bf_api_exception.h>
#include <exchange/simulation_mgr.h>
#include <market/small_bets.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/thread_holders.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>

#include "trans_queue_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Together with the exchange id 1 that Queued sets, this number forms the exchange's text id.
constexpr int LiveMarketId = 100;   // "1.100" at the local exchange
constexpr int SimulatedMarketId = 7300;  // a market of the simulation matcher

// The error text given to requests that are still waiting when the queue stops.
const QString Terminated = QStringLiteral("Queue has been terminated.");

// The best price to back Home is 2.0, so the tests' back bets at 3.0 and above stay unmatched and
// can still be updated, replaced or cancelled.
TDoubleMarket LiveMarket()
{
    TDoubleMarket market;
    market.MarketId = "1.100";
    TDoubleRunner home;
    home.SelectionId = 11;
    home.Name = "Home";
    home.AvailableToBack = {{2.0, 30}, {1.98, 20}};
    home.AvailableToLay = {{2.02, 7}, {2.04, 8}};
    TDoubleRunner away;
    away.SelectionId = 22;
    away.Name = "Away";
    away.SortPriority = 2;
    away.AvailableToBack = {{3.5, 12}};
    away.AvailableToLay = {{3.6, 15}};
    market.Runners = {home, away};
    return market;
}

// The live prices the matcher copies for the simulated market.
class TSimSource : public ISimulatedMarketSource {
public:
    TSimSource()
    {
        {
            // The inner scope releases the market info before the selections are locked, so the
            // two locks are never held together here.
            auto info = FMarketInfo.WriteLocked();
            info->SetMarketStatus(QStringLiteral("OPEN"));
            // Bets may then be kept in play.
            info->SetTurningInplay(true);
        }
        auto selections = FSelections.WriteLocked();
        auto home = std::make_unique<TContender>();
        home->SetContenderId(11);
        // The same best back price as in LiveMarket, so a back bet at 3.0 stays unmatched in
        // simulation too and one test sequence serves both routes.
        home->SetBackAmount(2.0, 30);
        home->SetLayAmount(2.02, 20);
        selections->push_back(std::move(home));
    }
    int SimExchangeId() const override { return 1; }
    int SimMarketId() const override { return SimulatedMarketId; }
    TThreadSelections& SimSelections() override { return FSelections; }
    TThreadMarketInfo& SimMarketInfo() override { return FMarketInfo; }

private:
    TThreadSelections FSelections;
    TThreadMarketInfo FMarketInfo;
};

// Persistence starts as bpNone, which makes the later update to bpIP a real change.
QString PlaceLine(double stake, double price, TBidType side = btBack, qint64 selectionId = 11)
{
    return EncodePlaceInstruction(selectionId, side, bpNone, price, stake, 0, bcE, 0);
}

// Gives each test a running queue with real clients that talk to the local exchange, plus a
// simulated market. Session tokens, the client creator, the minimum bet size and the matcher's
// markets are shared beyond the fixture, so SetUp and TearDown have to mirror each other.
class TransQueueExchangeTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        Betting->AddMarket(LiveMarket());
        SetGlobalSessionToken(QString::fromStdString(Token));
        // The creator and the session token are in place before the queue starts, because its
        // sessions are made and logged in with them.
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        // Drops what an earlier test may have left in the matcher before the prices of SimLive are
        // copied in.
        RemoveSimulatedMarket(1, SimulatedMarketId);
        UpdateSimulatedMarket(SimLive);
        // Remembered because a test may change the account's minimum; TearDown puts it back.
        FMinBetSize = GetAccountMinBetSize();
        Queue = std::make_unique<TTransQueueThread>(QString(), QString::fromStdString(Token));
        Queue->Start();
    }

    void TearDown() override
    {
        Double().ClearFaults();
        // The queue goes first, while the creator, the tokens and the betting double that its
        // requests depend on still exist.
        Queue.reset();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        RemoveSimulatedMarket(1, SimulatedMarketId);
        SetAccountMinBetSize(FMinBetSize);
        Betting.reset();
    }

    // Fills the request's ids and lines, submits it through the market and
    // queues it with a probe attached.
    template <typename T>
    std::shared_ptr<T> Queued(const QString& lines, TCompletionProbe& probe, bool inSimulation = false)
    {
        auto request = std::make_shared<T>(true);
        request->SetExchangeId(1);
        request->SetMarketId(inSimulation ? SimulatedMarketId : LiveMarketId);
        request->SetInSimulation(inSimulation);
        // The request type picks its setter at compile time. A type that is not a place, cancel or
        // replace request is taken for an update and must offer SetBetsToUpdate.
        if constexpr (std::is_base_of_v<IPlaceReq, T>)
            request->SetBetsToPlace(lines);
        else if constexpr (std::is_base_of_v<ICancelReq, T>)
            request->SetBetsToCancel(lines);
        else if constexpr (std::is_base_of_v<IReplaceBetsReq, T>)
            request->SetBetsToReplace(lines);
        else
            request->SetBetsToUpdate(lines);
        // Submitting and attaching the probe come before queueing, since a queued request may
        // complete on another thread at once and its completion would be missed.
        Owner->Submit(request);
        probe.Attach(request, Owner);
        Queue->AddReqToQueue(request);
        return request;
    }

    // Counts calls since the double's record was last cleared, so a test that loops over cases has
    // to clear it between them.
    size_t OrderCalls(const char* operation) const
    {
        return Double().CallsTo(TExchangeDouble::BettingPath(operation)).size();
    }

    // Runs one bet's life through the queue: place, change its persistence,
    // replace it at a new price, cancel it. Returns the cancel report.
    TCancelReport PlaceUpdateReplaceCancel(bool inSimulation)
    {
        TCompletionProbe placed;
        const auto place = Queued<TPlaceBetsReq>(PlaceLine(5, 3.0), placed, inSimulation);
        // Each step waits for its answer before the next begins, because the next instruction
        // needs the bet id reported here.
        EXPECT_TRUE(placed.WaitForCompletion(10s));
        EXPECT_FALSE(placed.Record().Failed) << placed.Record().ErrorMessage.toStdString();
        TPlaceReport placeReport;
        EXPECT_TRUE(DecodePlaceReport(place->TransRes(), placeReport));
        EXPECT_FALSE(placeReport.BetId.isEmpty());
        EXPECT_DOUBLE_EQ(placeReport.Price, 3.0);
        // Nothing may be matched yet: the rest of the sequence needs the full stake of 5 still
        // open.
        EXPECT_DOUBLE_EQ(placeReport.SizeMatched, 0);
        const QString betId = placeReport.BetId;

        TCompletionProbe updated;
        // The line carries both the old persistence bpNone and the new bpIP, and the report must
        // confirm the new one.
        const auto update = Queued<TUpdateBetsReq>(
            EncodeUpdateInstruction(betId, 11, btBack, 0, 3.0, 5, bpNone, bpIP), updated,
            inSimulation);
        EXPECT_TRUE(updated.WaitForCompletion(10s));
        EXPECT_FALSE(updated.Record().Failed) << updated.Record().ErrorMessage.toStdString();
        TUpdateReport updateReport;
        EXPECT_TRUE(DecodeUpdateReport(update->TransRes(), updateReport));
        EXPECT_EQ(updateReport.BetId, betId);
        EXPECT_TRUE(updateReport.Success);
        EXPECT_EQ(updateReport.NewPersistence, bpIP);

        TReplaceInstruction replaceLine;
        replaceLine.BetId = betId;
        replaceLine.SelectionId = 11;
        // Matches the persistence set by the update just before, so the instruction describes the
        // bet as it now stands.
        replaceLine.Persistence = bpIP;
        replaceLine.Stake = 5;
        replaceLine.CurrentPrice = 3.0;
        replaceLine.NewPrice = 3.5;
        TCompletionProbe replaced;
        const auto replace = Queued<TReplaceBetsReq>(EncodeReplaceInstruction(replaceLine),
                                                      replaced, inSimulation);
        EXPECT_TRUE(replaced.WaitForCompletion(10s));
        EXPECT_FALSE(replaced.Record().Failed) << replaced.Record().ErrorMessage.toStdString();
        TReplaceReport replaceReport;
        EXPECT_TRUE(DecodeReplaceReport(replace->TransRes(), replaceReport));
        // A replacement cancels the old bet and places a new one under another id. The cancel
        // below therefore has to name newBetId, as betId is no longer open.
        EXPECT_EQ(replaceReport.CancelledBetId, betId);
        EXPECT_DOUBLE_EQ(replaceReport.Price, 3.5);
        const QString newBetId = replaceReport.NewBetId;
        EXPECT_FALSE(newBetId.isEmpty());
        EXPECT_NE(newBetId, betId);

        TCompletionProbe cancelled;
        const auto cancel = Queued<TCancelBetsReq>(
            EncodeCancelInstruction(newBetId, 11, btBack, 0, 3.5, 5, 0), cancelled, inSimulation);
        EXPECT_TRUE(cancelled.WaitForCompletion(10s));
        EXPECT_FALSE(cancelled.Record().Failed) << cancelled.Record().ErrorMessage.toStdString();
        TCancelReport cancelReport;
        EXPECT_TRUE(DecodeCancelReport(cancel->TransRes(), cancelReport));
        EXPECT_EQ(cancelReport.BetId, newBetId);
        // The owner may count the request as finished slightly after the probe has seen it
        // complete, so the count is polled instead of read once.
        EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
        return cancelReport;
    }

    std::unique_ptr<TDoubleBetting> Betting;
    std::unique_ptr<TTransQueueThread> Queue;
    std::shared_ptr<TTestTransReqOwner> Owner = std::make_shared<TTestTransReqOwner>();
    TSimSource SimLive;
    double FMinBetSize = 0;
};

} // namespace

TEST_F(TransQueueExchangeTest, ABetIsPlacedUpdatedReplacedAndCancelledAtTheExchange)
{
    // One call for each operation also shows that the queue neither repeats nor splits a request
    // with a single instruction.
    const TCancelReport report = PlaceUpdateReplaceCancel(false);
    EXPECT_TRUE(report.Success);
    EXPECT_DOUBLE_EQ(report.SizeCancelled, 5);
    EXPECT_EQ(OrderCalls("placeOrders"), 1u);
    EXPECT_EQ(OrderCalls("updateOrders"), 1u);
    EXPECT_EQ(OrderCalls("replaceOrders"), 1u);
    EXPECT_EQ(OrderCalls("cancelOrders"), 1u);
    // Nothing is left in the exchange's book.
    for (const TDoubleOrder& order : Betting->Orders("1.100"))
        EXPECT_FALSE(order.Executable()) << order.BetId;
}

TEST_F(TransQueueExchangeTest, ABetIsPlacedUpdatedReplacedAndCancelledInSimulation)
{
    // The same sequence with only the simulation flag changed, so both routes must produce reports
    // that decode and read alike.
    const TCancelReport report = PlaceUpdateReplaceCancel(true);
    EXPECT_TRUE(report.Success);
    EXPECT_DOUBLE_EQ(report.SizeCancelled, 5);
    // Not one order reached the exchange.
    EXPECT_EQ(OrderCalls("placeOrders") + OrderCalls("updateOrders") + OrderCalls("replaceOrders")
                  + OrderCalls("cancelOrders"),
              0u);
    QString unmatched;
    QString matched;
    // The matcher must no longer list the bet as unmatched once its replacement has been
    // cancelled.
    GetSimulatedBetLines(1, SimulatedMarketId, unmatched, matched, 0);
    EXPECT_TRUE(unmatched.isEmpty());
}

// Each case prepares a failure, queues one request and checks that it completes with an error and
// an empty result, and leaves the owner with nothing in process.
TEST_F(TransQueueExchangeTest, EachFailureOfTheExchangeCompletesTheRequest)
{
    struct TCase {
        const char* Name;
        const char* Operation;
        std::function<void()> Prepare;
        std::function<IRequestPtr(TCompletionProbe&)> Queue;
        QString Message; // "" : only the class is checked
        // A reference is enough, since type_info objects live until the program ends.
        const std::type_info& Class;
    };
    // No bet 991 is placed in this test; the empty answer alone decides how the cancel, replace
    // and update cases end.
    const QString cancelLine = EncodeCancelInstruction(QStringLiteral("991"), 11, btBack, 0, 3, 5, 0);
    const QString updateLine
        = EncodeUpdateInstruction(QStringLiteral("991"), 11, btBack, 0, 3, 5, bpNone, bpIP);
    TReplaceInstruction replace;
    replace.BetId = QStringLiteral("991");
    replace.SelectionId = 11;
    replace.Stake = 5;
    replace.CurrentPrice = 3;
    replace.NewPrice = 3.5;
    const QString replaceLine = EncodeReplaceInstruction(replace);
    // The returned function copies operation because it runs later, when the parameter of this
    // call no longer exists.
    const auto empty = [&](const char* operation) {
        return [operation] {
            Double().InjectFault(TExchangeDouble::BettingPath(operation), TDoubleFault::Empty());
        };
    };
    const TCase cases[] = {
        {"empty place answer", "placeOrders", empty("placeOrders"),
         [&](TCompletionProbe& p) { return Queued<TPlaceBetsReq>(PlaceLine(5, 3), p); },
         QStringLiteral("Unable to place bet(s)!"), typeid(Exception)},
        {"empty cancel answer", "cancelOrders", empty("cancelOrders"),
         [&](TCompletionProbe& p) { return Queued<TCancelBetsReq>(cancelLine, p); },
         QStringLiteral("Unable to cancel bet(s)!"), typeid(Exception)},
        {"empty replace answer", "replaceOrders", empty("replaceOrders"),
         [&](TCompletionProbe& p) { return Queued<TReplaceBetsReq>(replaceLine, p); },
         QStringLiteral("Unable to replace bet(s)!"), typeid(Exception)},
        {"empty update answer", "updateOrders", empty("updateOrders"),
         [&](TCompletionProbe& p) { return Queued<TUpdateBetsReq>(updateLine, p); },
         QStringLiteral("Unable to update bet(s)!"), typeid(Exception)},
        {"exchange error", "placeOrders",
         [&] {
             // This case stands last because clearing the faults does not reopen the market, and
             // every later placement would be refused as well.
             Betting->UpdateMarket("1.100", [](TDoubleMarket& m) { m.Status = "SUSPENDED"; });
         },
         [&](TCompletionProbe& p) { return Queued<TPlaceBetsReq>(PlaceLine(5, 3), p); },
         QString(), typeid(EBFAPIException)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The empty answers are not limited to one request, so the previous case's fault has to be
        // removed first.
        Double().ClearFaults();
        c.Prepare();
        TCompletionProbe probe;
        const IRequestPtr request = c.Queue(probe);
        ASSERT_TRUE(probe.WaitForCompletion(10s));
        const TCompletionRecord record = probe.Record();
        EXPECT_TRUE(record.Failed);
        // With no Message given, the text must still contain the exchange's own error code.
        if (!c.Message.isEmpty())
            EXPECT_EQ(record.ErrorMessage, c.Message);
        else
            EXPECT_TRUE(record.ErrorMessage.contains(QStringLiteral("MARKET_SUSPENDED")))
                << record.ErrorMessage.toStdString();
        ASSERT_NE(request->ErrorClass(), nullptr);
        // Comparing type_info is exact: a class derived from Exception would not pass where
        // Exception itself is expected, so the two kinds of failure stay distinct.
        EXPECT_EQ(*request->ErrorClass(), c.Class) << record.ErrorClassName.toStdString();
        EXPECT_TRUE(std::dynamic_pointer_cast<ITransReq>(request)->TransRes().isEmpty());
        // Exactly one call means the failure was not retried. Two cases use placeOrders, so the
        // count is right only because the calls are cleared after each case.
        EXPECT_EQ(OrderCalls(c.Operation), 1u);
        EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
        Double().ClearCalls();
    }
}

TEST_F(TransQueueExchangeTest, ASmallBetFailingTheRatioNeverReachesTheExchange)
{
    // With a minimum of 2.0 both stakes of 0.10 count as small bets and go through the ratio
    // check.
    SetAccountMinBetSize(2.0);
    TCompletionProbe refused;
    const auto request = Queued<TPlaceBetsReq>(
        JoinRecordLines({PlaceLine(0.10, 1.08), PlaceLine(0.10, 1.07)}), refused);
    ASSERT_TRUE(refused.WaitForCompletion(10s));
    // One failing line refuses the whole request: the exception names 0.1 @ 1.07, and the line at
    // 1.08 that shares the request is not sent either.
    EXPECT_EQ(refused.Record().ErrorMessage, QStringLiteral("Invalid Profit (or Liability) Ratio."));
    ASSERT_NE(request->ErrorClass(), nullptr);
    EXPECT_EQ(*request->ErrorClass(), typeid(ESmallBetError));
    try {
        // Raises the stored error again in this thread with its concrete class, which is what
        // makes SmallBets() available to the caller.
        request->RaiseIfAvail();
        ADD_FAILURE() << "nothing raised";
    } catch (const ESmallBetError& e) {
        EXPECT_TRUE(e.SmallBets().contains(QStringLiteral("0.1 @ 1.07")));
    }
    EXPECT_EQ(OrderCalls("placeOrders"), 0u);
    EXPECT_TRUE(Betting->Orders("1.100").empty());
}

// Eight exchange operations at once at most: a ninth request goes out only
// when one of them has answered, in its turn.
TEST_F(TransQueueExchangeTest, TheNinthRequestWaitsForOneOfEightSessions)
{
    // The delay keeps the first eight requests busy long enough for the ninth and tenth to find no
    // free session.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(1000));
    std::vector<std::shared_ptr<TPlaceBetsReq>> requests;
    // Two more than the eight sessions, so the order among waiting requests can be checked as
    // well. The vector gets its full size at once because probes are handed out by reference and
    // must not move.
    std::vector<TCompletionProbe> probes(10);
    std::mutex lock;
    std::vector<TDateTime> completedAt;
    for (size_t i = 0; i < probes.size(); ++i) {
        requests.push_back(Queued<TPlaceBetsReq>(PlaceLine(5, 3.0 + 0.1 * double(i)), probes[i]));
        // The probe's own callback is captured before it is replaced, so the wrapper can pass the
        // completion on. The delayed answers leave time to install it after the request is already
        // queued.
        requests.back()->SetCompleteProc([&, previous = requests.back()->CompleteProc()](
                                             const IRequestPtr& sender, const Exception* ex) {
            {
                // Completions may arrive on several threads. The time is stored before the probe
                // is signalled, so all ten entries exist once every probe has been waited for.
                std::lock_guard<std::mutex> guard(lock);
                completedAt.push_back(Clock().Now());
            }
            previous(sender, ex);
        });
    }
    for (auto& probe : probes) {
        ASSERT_TRUE(probe.WaitForCompletion(20s));
        EXPECT_FALSE(probe.Record().Failed) << probe.Record().ErrorMessage.toStdString();
    }
    // Sessions are kept and reused after their requests, and the last two requests did not add
    // any.
    EXPECT_EQ(Queue->GetSessionCount(), 8);
    std::lock_guard<std::mutex> guard(lock);
    // The ninth and tenth requests may not be processed before the earliest answer, as no session
    // is free until then.
    const TDateTime firstAnswer = *std::min_element(completedAt.begin(), completedAt.end());
    for (size_t i = 8; i < requests.size(); ++i)
        EXPECT_GE(requests[i]->ProcessedTime(), firstAnswer) << i;
    // Strictly rising times show that requests are taken in the order they were queued, including
    // those that had to wait.
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_LT(requests[i - 1]->ProcessedTime(), requests[i]->ProcessedTime()) << i;
    EXPECT_EQ(Betting->Orders("1.100").size(), requests.size());
}

TEST_F(TransQueueExchangeTest, StoppingCompletesWaitingRequestsWhileRunningOnesFinish)
{
    // Long enough that none of the first eight has answered when the queue
    // is told to stop, even on a loaded machine.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(2500));
    std::vector<std::shared_ptr<TPlaceBetsReq>> requests;
    std::vector<TCompletionProbe> probes(11);
    for (size_t i = 0; i < probes.size(); ++i)
        requests.push_back(Queued<TPlaceBetsReq>(PlaceLine(5, 3.0 + 0.1 * double(i)), probes[i]));
    // All eight calls must have reached the exchange before the stop, otherwise a request counted
    // as running could still be waiting and end with the termination error.
    ASSERT_TRUE(Double().WaitForCalls(8, 10s));
    ASSERT_EQ(Queue->GetInUseSessionCount(), 8);
    Queue->Terminate();
    // Once the thread has ended, requests 0 to 7 still finish normally with their delayed answers,
    // while 8 to 10 complete with the termination text.
    Queue->WaitFor();
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(probes[i].WaitForCompletion(10s));
        if (i < 8)
            EXPECT_FALSE(probes[i].Record().Failed) << probes[i].Record().ErrorMessage.toStdString();
        else
            EXPECT_EQ(probes[i].Record().ErrorMessage, Terminated);
    }
    // The three waiting requests were completed without being sent.
    EXPECT_EQ(OrderCalls("placeOrders"), 8u);
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
    // The sessions were released once their requests had answered.
    EXPECT_EQ(Queue->GetSessionCount(), 0);
}

TEST_F(TransQueueExchangeTest, LogoutWithAFullPoolDoesNotHang)
{
    // Keeps all eight sessions in use while the logout happens, so the ninth request is certain to
    // be waiting for one.
    Double().InjectFault(TExchangeDouble::BettingPath("placeOrders"), TDoubleFault::Delay(2500));
    std::vector<TCompletionProbe> probes(9);
    for (size_t i = 0; i < probes.size(); ++i)
        Queued<TPlaceBetsReq>(PlaceLine(5, 3.0 + 0.1 * double(i)), probes[i]);
    ASSERT_TRUE(Double().WaitForCalls(8, 10s));
    ASSERT_EQ(Queue->GetInUseSessionCount(), 8);
    // Both the sessions' tokens and the global one are cleared, which leaves no logged-in session
    // for the waiting request to take.
    ClearAllSessionTokens();
    ClearGlobalSessionToken();
    // The waiting request must end with an error instead of waiting for a session that will not
    // come.
    ASSERT_TRUE(probes[8].WaitForCompletion(10s));
    EXPECT_EQ(probes[8].Record().ErrorMessage,
              QStringLiteral("No logged-in exchange session is available!"));
    // The eight running requests only have to complete. Their outcome is not checked, as the
    // logout happens while they are under way.
    for (size_t i = 0; i < 8; ++i)
        ASSERT_TRUE(probes[i].WaitForCompletion(10s));
    EXPECT_TRUE(WaitUntil([&] { return Owner->InProcessCount() == 0; }));
}
