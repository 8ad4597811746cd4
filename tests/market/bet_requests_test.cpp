/*
 * Exercises the request objects that carry bet operations: which interfaces each class answers to,
 * how a request moves from new to completed, and how payload text is cut into runs. The life cycle
 * under test is create, optionally submit to a market, complete through NotifyComplete, then read
 * the outcome through WaitFor, ErrorClass, ErrorMsg or RaiseIfAvail. Ownership is checked as well:
 * ids taken from a caller's list, records moved in, and a market that the request refers to
 * without keeping it alive. Waits that must time out run on a manual clock, while the cross-thread
 * wait uses real time.
 */
#include <market/bet_requests.h>
#include <market/small_bets.h>

#include <exchange/bf_api_exception.h>
#include <model/bets.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/record_fields.h>

#include "trans_queue_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// One row of the interface table. Make is a factory rather than a ready request, so each row
// builds its object inside the loop, under its own trace. Each flag is the expected answer to one
// interface cast, so a false is checked as strictly as a true.
struct TKindCase {
    const char* Name;
    std::function<IRequestPtr()> Make;
    bool Place;
    bool Cancel;
    bool FoK;
    bool PlaceBets;
    bool Replace;
    bool Update;
    bool Multiple;
};

// Returns a factory and builds nothing yet, which is why single checks below read Maker<T>()():
// the first call gets the factory, the second creates the request. The false passed to the
// constructor is the value ShowErrors() later returns.
template <typename T>
std::function<IRequestPtr()> Maker()
{
    return [] { return std::make_shared<T>(false); };
}

template <typename I>
bool Supports(const IRequestPtr& request)
{
    return std::dynamic_pointer_cast<I>(request) != nullptr;
}

} // namespace

// The queue chooses the operation by these interfaces, and the completion
// handlers tell actions apart by them: every class must answer exactly for
// its own stem and its ancestors.
TEST(BetRequestsTest, EachClassSupportsItsOwnAndItsAncestorsInterfaces)
{
    // clang-format off
    const TKindCase cases[] = {
        // name                      make                                           place  cancel fok    bets   repl   upd    multi
        {"TPlaceBetsReq",            Maker<TPlaceBetsReq>(),                        true,  false, true,  true,  false, false, false},
        {"TPlaceGreenUpBetReq",      Maker<TPlaceGreenUpBetReq>(),                  true,  false, true,  true,  false, false, false},
        {"TPlaceMultipleBetsReq",    Maker<TPlaceMultipleBetsReq>(),                true,  false, true,  false, false, false, true},
        {"TPlaceGreenUpAllBetsReq",  Maker<TPlaceGreenUpAllBetsReq>(),              true,  false, true,  false, false, false, true},
        {"TPlaceDutchingBetsReq",    Maker<TPlaceDutchingBetsReq>(),                true,  false, false, false, false, false, false},
        {"TPlacePendingBetsReq",     Maker<TPlacePendingBetsReq>(),                 true,  false, false, false, false, false, false},
        {"TPlacePendingSingleStopLossBetsReq", Maker<TPlacePendingSingleStopLossBetsReq>(), true, false, false, false, false, false, false},
        {"TPlaceAutoSLBetsReq",      Maker<TPlaceAutoSLBetsReq>(),                  true,  false, false, false, false, false, false},
        {"TPlaceSLBetReq",           Maker<TPlaceSLBetReq>(),                       true,  false, false, false, false, false, false},
        {"TCancelBetsReq",           Maker<TCancelBetsReq>(),                       false, true,  false, false, false, false, false},
        {"TCancelSelectedBetsReq",   Maker<TCancelSelectedBetsReq>(),               false, true,  false, false, false, false, false},
        {"TCancelSelectedTradingBets", Maker<TCancelSelectedTradingBets>(),         false, true,  false, false, false, false, false},
        {"TCancelFoKBetsReq",        Maker<TCancelFoKBetsReq>(),                    false, true,  false, false, false, false, false},
        {"TAutoSLCancelBetsReq",     Maker<TAutoSLCancelBetsReq>(),                 false, true,  false, false, false, false, false},
        {"TSLCancelBetReq",          Maker<TSLCancelBetReq>(),                      false, true,  false, false, false, false, false},
        {"TReplaceBetsReq",          Maker<TReplaceBetsReq>(),                      false, false, false, false, true,  false, false},
        {"TUpdateBetsReq",           Maker<TUpdateBetsReq>(),                       false, false, false, false, false, true,  false},
    };
    // clang-format on
    for (const TKindCase& c : cases) {
        // The EXPECT checks carry on after a failure, so the trace is what tells which row a
        // message belongs to.
        SCOPED_TRACE(c.Name);
        const IRequestPtr request = c.Make();
        // Has no column in the table because the answer must be yes for every row.
        EXPECT_TRUE(Supports<ITransReq>(request));
        EXPECT_EQ(Supports<IPlaceReq>(request), c.Place);
        EXPECT_EQ(Supports<ICancelReq>(request), c.Cancel);
        EXPECT_EQ(Supports<IPlaceFoKReq>(request), c.FoK);
        EXPECT_EQ(Supports<IPlaceBetsReq>(request), c.PlaceBets);
        EXPECT_EQ(Supports<IReplaceBetsReq>(request), c.Replace);
        EXPECT_EQ(Supports<IUpdateBetsReq>(request), c.Update);
        EXPECT_EQ(Supports<IPlaceMultipleBetsReq>(request), c.Multiple);
    }
    // The kinds that add nothing are still told apart.
    EXPECT_TRUE(Supports<IPlaceGreenUpBetReq>(Maker<TPlaceGreenUpBetReq>()()));
    // The negative half matters as much: a plain request must not answer for the more special
    // interface, or code that tests for the special kind would also pick up ordinary requests.
    EXPECT_FALSE(Supports<IPlaceGreenUpBetReq>(Maker<TPlaceBetsReq>()()));
    EXPECT_TRUE(Supports<IPlaceGreenUpAllBetsReq>(Maker<TPlaceGreenUpAllBetsReq>()()));
    EXPECT_FALSE(Supports<IPlaceGreenUpAllBetsReq>(Maker<TPlaceMultipleBetsReq>()()));
    EXPECT_TRUE(Supports<ICancelFoKBetsReq>(Maker<TCancelFoKBetsReq>()()));
    // The table expects this class to answer to ICancelReq, yet it must not answer to
    // ICancelBetsReq. The two cancel kinds are siblings under the common interface, not parent and
    // child.
    EXPECT_FALSE(Supports<ICancelBetsReq>(Maker<TCancelFoKBetsReq>()()));
    EXPECT_TRUE(Supports<ISLCancelBetReq>(Maker<TSLCancelBetReq>()()));
    EXPECT_TRUE(Supports<IAutoSLCancelBetsReq>(Maker<TAutoSLCancelBetsReq>()()));
    EXPECT_TRUE(Supports<IPlaceAutoSLBetsReq>(Maker<TPlaceAutoSLBetsReq>()()));
}

TEST(BetRequestsTest, ANewRequestIsEmptyAndNotCompleted)
{
    // Built with true here and with false two lines below, so a ShowErrors() that ignored the
    // constructor argument would fail one of the two checks.
    const auto request = std::make_shared<TPlaceBetsReq>(true);
    EXPECT_TRUE(request->ShowErrors());
    EXPECT_FALSE(std::make_shared<TCancelBetsReq>(false)->ShowErrors());
    EXPECT_EQ(request->ProcessedTime(), 0);
    EXPECT_EQ(request->SubmissionTime(), 0);
    EXPECT_FALSE(request->Completed());
    EXPECT_TRUE(request->ErrorMsg().isEmpty());
    // A null class pointer means that no failure is recorded. Callers have to test for it before
    // dereferencing, as the failure test below does.
    EXPECT_EQ(request->ErrorClass(), nullptr);
    EXPECT_EQ(request->Market(), nullptr);
    EXPECT_TRUE(request->TransRes().isEmpty());
    EXPECT_FALSE(request->AllowFoK());
    EXPECT_EQ(request->FoKTime(), 0);
    EXPECT_FALSE(request->OnComplete());
    EXPECT_FALSE(request->CompleteProc());
    // Calling this before completion is allowed and does nothing, so a caller needs no Completed()
    // check first.
    EXPECT_NO_THROW(request->RaiseIfAvail());
}

TEST(BetRequestsTest, ASuccessLeavesNoErrorAndRaisesNothing)
{
    const auto request = std::make_shared<TCancelBetsReq>(true);
    // A null exception pointer is how success is reported. The request becomes completed, while
    // the error text and class stay as they were when it was new.
    request->NotifyComplete(nullptr);
    EXPECT_TRUE(request->Completed());
    EXPECT_TRUE(request->ErrorMsg().isEmpty());
    EXPECT_EQ(request->ErrorClass(), nullptr);
    EXPECT_NO_THROW(request->RaiseIfAvail());
}

// The waiting side re-raises the very class the request failed with, with its
// message and its own data.
TEST(BetRequestsTest, RaiseIfAvailRaisesTheClassAndMessageOfTheFailure)
{
    // Class is a reference because std::type_info cannot be copied. The objects typeid yields live
    // until the program ends, so the reference stays valid.
    struct TCase {
        std::function<void(IRequest&)> Fail;
        const std::type_info& Class;
        QString Message;
    };
    const TCase cases[] = {
        {[](IRequest& r) {
             // The exception is a local of the lambda and is gone once Fail returns. Whatever
             // RaiseIfAvail throws later therefore cannot rely on this object still existing; the
             // request has to keep what it needs during NotifyComplete.
             const Exception e(QStringLiteral("Unable to place bet(s)!"));
             r.NotifyComplete(&e);
         },
         typeid(Exception), QStringLiteral("Unable to place bet(s)!")},
        {[](IRequest& r) {
             const EBFAPIException e(QStringLiteral("INSUFFICIENT_FUNDS"));
             r.NotifyComplete(&e);
         },
         typeid(EBFAPIException), QStringLiteral("INSUFFICIENT_FUNDS")},
        {[](IRequest& r) {
             // This class carries a second string besides the message. It is the row that shows
             // whether data belonging to the derived class survives being stored and raised again.
             const ESmallBetError e(QStringLiteral("Invalid Profit (or Liability) Ratio."),
                                    QStringLiteral("B £0.1 @ 1.07"));
             r.NotifyComplete(&e);
         },
         typeid(ESmallBetError), QStringLiteral("Invalid Profit (or Liability) Ratio.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        const auto request = std::make_shared<TPlaceBetsReq>(true);
        c.Fail(*request);
        EXPECT_TRUE(request->Completed());
        EXPECT_EQ(request->ErrorMsg(), c.Message);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(request->ErrorClass(), nullptr);
        // Compares the type_info objects, not their addresses: one type may have more than one
        // type_info object in a program built from several shared libraries.
        EXPECT_EQ(*request->ErrorClass(), c.Class);
        try {
            request->RaiseIfAvail();
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            // On a reference to a polymorphic class, typeid gives the dynamic type. A request that
            // had stored or thrown a sliced base Exception would still land in this handler but
            // fail here.
            EXPECT_EQ(typeid(e), c.Class);
            EXPECT_EQ(e.Message(), c.Message);
            // Entered just for the ESmallBetError row. For the other rows the cast gives null and
            // the message check is enough.
            if (const auto* small = dynamic_cast<const ESmallBetError*>(&e)) {
                EXPECT_EQ(small->SmallBets(), QStringLiteral("B £0.1 @ 1.07"));
            }
        }
    }
}

TEST(BetRequestsTest, WaitForCountsTicksOnTheProgramsClock)
{
    // In the wrap row the counter has 16 ticks left before it returns to 0, so a wait of 100 ends
    // at tick 84. Comparing the current tick with start plus time-out would go wrong there; the
    // unsigned difference between now and start still gives 100.
    struct TCase {
        const char* Name;
        quint32 StartTick;
        quint32 TimeOut;
    };
    // The second starts just before the tick counter wraps.
    const TCase cases[] = {
        {"never completes", 1000, 30000},
        {"across the wrap", 0xFFFFFFF0u, 100},
        {"no time-out", 1000, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TManualClock clock;
        // Declared after clock, so it is destroyed first and the scope ends while the clock it
        // refers to still exists.
        TScopedClock scope(clock);
        clock.SetTickCount(c.StartTick);
        const auto request = std::make_shared<TUpdateBetsReq>(false);
        EXPECT_FALSE(request->WaitFor(c.TimeOut));
        EXPECT_GE(clock.SleptMs(), qint64(c.TimeOut));
        // The wait may overshoot by less than 10 ms, which leaves room for sleeping in small
        // steps. For a time-out of 100 the accepted range is 100 to 109, and for 0 it is 0 to 9.
        EXPECT_LT(clock.SleptMs(), qint64(c.TimeOut) + 10);
        // A time-out is reported by the false result alone. It is not stored as a failure, so
        // there is nothing to raise.
        EXPECT_NO_THROW(request->RaiseIfAvail());
    }
}

TEST(BetRequestsTest, WaitForReturnsOnceAnotherThreadCompletesTheRequest)
{
    const auto request = std::make_shared<TReplaceBetsReq>(false);
    const auto started = std::chrono::steady_clock::now();
    // The lambda captures the shared pointer by value, so the thread holds its own reference to
    // the request for as long as it runs.
    std::thread completer([request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        request->NotifyComplete(nullptr);
    });
    // No manual clock is installed yet, so this wait runs in real time. It is an EXPECT so that a
    // failure still reaches join(); destroying a thread that is still joinable would terminate the
    // program.
    EXPECT_TRUE(request->WaitFor(30000));
    completer.join();
    // The limit lies far above the 50 ms delay, to tolerate a slow machine, and far below the 30 s
    // time-out, so a wait that noticed the completion only at its end would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // Already completed: true at once, without sleeping.
    TManualClock clock;
    TScopedClock scope(clock);
    // With a zero time-out the result is still true, so completion has to be looked at before the
    // time-out is.
    EXPECT_TRUE(request->WaitFor(0));
    EXPECT_TRUE(request->WaitFor(30000));
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST(BetRequestsTest, PendingBetsAreCopiedAtTheWrite)
{
    TPendingBet first;
    TPendingBet second;
    // The list holds plain pointers to locals declared before the request, so both bets outlive
    // it.
    QList<TPendingBet*> bets{&first};
    const auto request = std::make_shared<TPlacePendingBetsReq>(true);
    request->SetPendingBets(bets);
    // After these two changes the caller's list holds second twice. A request that still looked at
    // that list would report two ids and not carry first.
    bets.append(&second);
    bets[0] = &second;
    ASSERT_EQ(request->PendingBetIds().size(), 1);
    EXPECT_EQ(request->PendingBetIds()[0], first.Id());
    EXPECT_TRUE(request->CarriesPendingBet(&first));
    EXPECT_FALSE(request->CarriesPendingBet(&second));
    // Without distinct ids the check against first.Id() would also pass for the wrong bet.
    EXPECT_NE(first.Id(), second.Id());
}

TEST(BetRequestsTest, AutoStopLossListsTakeTheRecordsOver)
{
    TSLBetInfoList records;
    records.push_back(std::make_unique<TSLBetInfo>());
    records.back()->ContenderId = 47972;
    records.back()->Odds = 3.5;
    // The address is noted before the move, because records no longer owns the object afterwards.
    // Finding the same address in the request shows that the record itself was handed over, not a
    // copy of it.
    const TSLBetInfo* given = records.back().get();
    const auto request = std::make_shared<TPlaceAutoSLBetsReq>(true);
    request->AssignPlaceTradingBetsList(std::move(records));
    ASSERT_EQ(request->PlaceTradingBetsList().size(), 1u);
    EXPECT_EQ(request->PlaceTradingBetsList()[0].get(), given);
    EXPECT_EQ(request->PlaceTradingBetsList()[0]->ContenderId, 47972);

    // A second assignment replaces the first.
    TSLBetInfoList two;
    two.push_back(std::make_unique<TSLBetInfo>());
    two.push_back(std::make_unique<TSLBetInfo>());
    // One record is already held, so appending would give 3; the expected 2 shows that the old
    // list is dropped.
    request->AssignPlaceTradingBetsList(std::move(two));
    EXPECT_EQ(request->PlaceTradingBetsList().size(), 2u);
}

TEST(BetRequestsTest, TheMarketIsNotOwned)
{
    const auto request = std::make_shared<TCancelBetsReq>(true);
    auto owner = std::make_shared<TTestTransReqOwner>(5);
    owner->Submit(request);
    EXPECT_EQ(request->Market(), owner);
    // Has to be taken before the reset. A weak pointer observes the market without adding an
    // owner, so it expires exactly when the last shared owner goes.
    const std::weak_ptr<TTestTransReqOwner> watch = owner;
    // The market lists the request; dropping the market must not be kept
    // from happening by the request.
    owner->RemoveTransReq(request);
    owner.reset();
    // A shared pointer to the market inside the request would keep it alive here. The request then
    // reports a null market instead of a dangling one, so users of Market() must be ready for
    // null.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(request->Market(), nullptr);
}

TEST(BetRequestsTest, ListOperationsSplitIntoRunsOfSixtyLines)
{
    // Runs lists the expected size of each run. The rows sit on both sides of the limit: 60 lines
    // must not leave an empty second run, and 61 must leave a run of one.
    struct TCase {
        int Lines;
        std::vector<int> Runs;
    };
    const TCase cases[] = {
        {0, {}}, {1, {1}}, {59, {59}}, {60, {60}}, {61, {60, 1}}, {120, {60, 60}},
        {121, {60, 60, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Lines);
        QStringList lines;
        for (int i = 1; i <= c.Lines; ++i)
            lines.append(TestCancelLine(i));
        // The extra line end must add neither a line nor a run. In the row with 0 lines it is
        // joined to an empty list, and the result must still be no runs at all.
        const QStringList runs = SplitTransReqLines(JoinRecordLines(lines) + QStringLiteral("\r\n"));
        ASSERT_EQ(runs.size(), qsizetype(c.Runs.size()));
        // Number, counted from 1, of the first line the current run should hold. For 121 lines it
        // goes 1, 61, 121; mid() counts from 0, hence the next - 1 below.
        int next = 1;
        for (size_t r = 0; r < c.Runs.size(); ++r) {
            const QStringList runLines = SplitRecordLines(runs[qsizetype(r)]);
            ASSERT_EQ(runLines.size(), c.Runs[r]);
            // In order: run 2 starts with line 61; each run is its lines
            // joined, nothing before, between or after them.
            EXPECT_EQ(runLines.first(), TestCancelLine(next));
            EXPECT_EQ(runs[qsizetype(r)], JoinRecordLines(lines.mid(next - 1, c.Runs[r])));
            next += c.Runs[r];
        }
    }
}

TEST(BetRequestsTest, BuildSplitRequestsMakesOneRequestPerRunInOrder)
{
    QStringList lines;
    for (int i = 1; i <= 130; ++i)
        lines.append(TestCancelLine(i));
    lines.insert(10, QString()); // a blank line carries nothing
    // The builder is called with the text of one run and returns the concrete class; the template
    // argument makes the result a list of the interface pointer. The 130 lines give runs of 60, 60
    // and 10.
    const auto requests = BuildSplitRequests<std::shared_ptr<ICancelReq>>(
        JoinRecordLines(lines), [](const QString& run) {
            auto request = std::make_shared<TCancelBetsReq>(true);
            request->SetBetsToCancel(run);
            return request;
        });
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(SplitRecordLines(requests[0]->BetsToCancel()).size(), 60);
    EXPECT_EQ(SplitRecordLines(requests[1]->BetsToCancel()).first(), TestCancelLine(61));
    EXPECT_EQ(SplitRecordLines(requests[2]->BetsToCancel()).size(), 10);
    EXPECT_EQ(SplitRecordLines(requests[2]->BetsToCancel()).last(), TestCancelLine(130));
}
