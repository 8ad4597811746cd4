// The automated market's bet operations, completions, in-process questions
// and progress list, against a fake transaction queue.

#include "auto_market_fixture.h"
#include "rule_model_fixture.h"

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <market/trans_queue_holder.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Error text with its own display rules. The plain cancel, cancel-all and selected-bets operations
// stay silent on it, while the trading-bets cancel shows it like an ordinary error.
const QString TakenOrLapsed = QString::fromLatin1(BetTakenOrLapsedText);

// Gives each test its own market and fake queue. Requests finish when the queue is drained or
// released, and the messages they cause arrive through the event loop, so a test first settles the
// queue and then pumps events before it reads the listener.
class AutoMarketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Market = std::make_shared<TScriptedAutoMarket>(1, 500);
        // The arguments are the status, the in-play delay and whether the market turns in play.
        // Tests that depend on the delay or the turning flag set the header again themselves.
        Market->SetHeader(QStringLiteral("OPEN"), 0, true);
        Market->AddListener(&Listener);
    }
    void TearDown() override
    {
        // Requests still queued must finish and their messages must be delivered while the
        // listener is registered and the market exists. Several tests end with a request
        // outstanding and leave it to this drain.
        Queue->Drain();
        PumpEvents();
        Market->RemoveListener(&Listener);
    }

    // Messages the market has shown once the queue has completed everything.
    QStringList ShownMessages()
    {
        // The order matters: draining runs the completion handlers, and pumping then delivers what
        // they posted. The list keeps growing over the test unless it is cleared, so a caller that
        // wants the messages of one operation empties it first.
        Queue->Drain();
        PumpEvents(20);
        return Listener.Messages;
    }

    // Declared first, so it is built before the market and destroyed after it. The market
    // therefore has the fake queue for its whole life.
    TScopedFakeQueue Queue;
    TMessageListener Listener;
    std::shared_ptr<TScriptedAutoMarket> Market;
};

int LineCount(const QString& text)
{
    // The cast gives a plain int, so the count compares with int literals without a mix of signed
    // or differently sized types.
    return static_cast<int>(SplitRecordLines(text).size());
}

// 61 lines are one more than a request carries, so the split gives 60 and 1. The second request
// starting with "61;" shows that the lines keep their order across the split.
TEST_F(AutoMarketTest, CancelBetsSendsSixtyLinesARequestInOrder)
{
    // Holding keeps both requests listed while they are inspected. Otherwise they could complete
    // first and the count of 2 would no longer be there to see.
    Queue->SetHold(true);
    const TRequestList requests = Market->AsyncCancelBets(CancelLines(61), true);
    ASSERT_EQ(requests.size(), 2u);
    const auto first = std::dynamic_pointer_cast<ICancelReq>(requests[0]);
    const auto second = std::dynamic_pointer_cast<ICancelReq>(requests[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(LineCount(first->BetsToCancel()), 60);
    EXPECT_EQ(LineCount(second->BetsToCancel()), 1);
    EXPECT_TRUE(second->BetsToCancel().startsWith(QStringLiteral("61;")));
    // Compares the request pointers themselves: the queue received the same objects that the
    // caller was given, in the same order.
    EXPECT_EQ(Queue->Requests(), requests);
    EXPECT_EQ(Market->TransReqCount(), 2);
    EXPECT_EQ(first->ExchangeId(), 1);
    EXPECT_EQ(first->MarketId(), 500);
    Queue->Release();
    // The requests leave the list some time after the release, so the count is polled instead of
    // read once.
    ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0; }));
}

// A null text, a lone line break and a market without unmatched bets all give an empty list, and
// no request is created, queued or counted. The line break case shows that emptiness is judged by
// records, not by text length.
TEST_F(AutoMarketTest, EmptyBatchesQueueNothing)
{
    EXPECT_TRUE(Market->AsyncCancelBets(QString(), true).empty());
    EXPECT_TRUE(Market->AsyncReplaceBets(QStringLiteral("\r\n")).empty());
    EXPECT_TRUE(Market->AsyncUpdateBets(QString(), true).empty());
    EXPECT_TRUE(Market->AsyncCancelSelectedBets(QString()).empty());
    EXPECT_TRUE(Market->AsyncCancelAllUnmatchedBets(true, {btBack, btLay}).empty());
    EXPECT_EQ(Queue->Count(), 0);
    EXPECT_EQ(Market->TransReqCount(), 0);
}

// One row: the persistence written into the place line under a given delay and turning flag, and
// the persistence expected in the text that is sent.
struct TPersistenceCase {
    const char* Name;
    qint32 InplayDelay;
    bool TurningInplay;
    TBetPersistence Given;
    TBetPersistence Sent;
};

TEST_F(AutoMarketTest, PersistenceFollowsTheMarketState)
{
    // With a delay of 5, SP becomes none and IP is kept. With a delay of 0, SP is kept either way,
    // while IP is kept only if the market will turn in play. So the fourth row, with delay 0, not
    // turning and IP given, has to send none.
    const TPersistenceCase cases[] = {
        {"SP in play", 5, true, bpSP, bpNone},
        {"IP in play", 5, true, bpIP, bpIP},
        {"SP before the off", 0, true, bpSP, bpSP},
        {"IP not turning", 0, false, bpIP, bpNone},
        {"IP turning", 0, true, bpIP, bpIP},
        {"SP not turning", 0, false, bpSP, bpSP},
    };
    Queue->SetHold(true);
    for (const TPersistenceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Market->SetHeader(QStringLiteral("OPEN"), c.InplayDelay, c.TurningInplay);
        // The second line cannot be decoded as a place record. It must pass through unchanged
        // rather than be dropped or stop the first line from being adjusted.
        const QString given = PlaceLine(11, btBack, c.Given) + QStringLiteral("\r\nnot a place record");
        const auto request = Market->AsyncPlaceBets(given, false, false, 0, true, QString(), QString(),
                                                    QString(), 2, true);
        const QStringList sent = SplitRecordLines(request->BetsToPlace());
        ASSERT_EQ(sent.size(), 2);
        TPlaceInstruction value;
        ASSERT_TRUE(DecodePlaceInstruction(sent[0], value));
        EXPECT_EQ(value.Persistence, c.Sent);
        EXPECT_EQ(sent[1], QStringLiteral("not a place record"));
        // The original text is kept as given apart from surrounding white space. In the first row
        // it still says SP although the text sent says none.
        EXPECT_EQ(request->OrigBetsToPlace(), given.trimmed());
        EXPECT_EQ(request->RepeatCountOnSuccess(), 2);
    }
    Queue->Release();
}

// A repeat count of 3 is passed, yet 0 is stored, because the fifth argument turns the trade off.
// The other arguments must reach the request untouched, and their distinct values would reveal two
// that were swapped.
TEST_F(AutoMarketTest, PlaceWithoutTradeKeepsNoOriginalOrRepeat)
{
    const auto request = Market->AsyncPlaceBets(PlaceLine(11), true, true, 7, false, QStringLiteral("p"),
                                                QStringLiteral("b"), QStringLiteral("l"), 3, false);
    EXPECT_TRUE(request->OrigBetsToPlace().isEmpty());
    EXPECT_EQ(request->RepeatCountOnSuccess(), 0);
    EXPECT_TRUE(request->AllowSmallBets());
    EXPECT_TRUE(request->AllowFoK());
    EXPECT_EQ(request->FoKTime(), 7);
    EXPECT_EQ(request->NewPendingBet(), QStringLiteral("p"));
    EXPECT_EQ(request->PendingBackStopLoss(), QStringLiteral("b"));
    EXPECT_EQ(request->PendingLayStopLoss(), QStringLiteral("l"));
}

// The caller passes no small-bets flag, so the operation has to set it itself. The stake of 0.4 is
// the kind of amount that closing a position can produce.
TEST_F(AutoMarketTest, GreenUpBetAllowsSmallBets)
{
    const auto request = Market->AsyncPlaceGreenUpBet(PlaceLine(11, btLay, bpNone, 2.0, 0.4), true);
    EXPECT_TRUE(request->AllowSmallBets());
    EXPECT_FALSE(request->AllowFoK());
    EXPECT_FALSE(request->PlaceTrade());
    EXPECT_TRUE(request->OrigBetsToPlace().isEmpty());
}

TEST_F(AutoMarketTest, CancelAllSkipsOtherSidesAndStartingPriceBets)
{
    // Of the four bets, 1 is a back bet and 3 is a lay bet of category bcLoC, so cancelling the
    // lay side must leave both out. That leaves 2 and 4, in the order they were pushed.
    Market->PushBets({}, {UnmatchedLine(QStringLiteral("1"), 11, btBack),
                          UnmatchedLine(QStringLiteral("2"), 11, btLay, 3.0, 4),
                          UnmatchedLine(QStringLiteral("3"), 22, btLay, 1.0, 10, 0, bcLoC),
                          UnmatchedLine(QStringLiteral("4"), 22, btLay, 4.5, 2, -1.5)});
    Queue->SetHold(true);
    const TRequestList requests = Market->AsyncCancelAllUnmatchedBets(true, {btLay});
    ASSERT_EQ(requests.size(), 1u);
    const auto cancel = std::dynamic_pointer_cast<ICancelBetsReq>(requests[0]);
    ASSERT_TRUE(cancel);
    const QStringList lines = SplitRecordLines(cancel->BetsToCancel());
    ASSERT_EQ(lines.size(), 2);
    TCancelInstruction first;
    TCancelInstruction second;
    ASSERT_TRUE(DecodeCancelInstruction(lines[0], first));
    ASSERT_TRUE(DecodeCancelInstruction(lines[1], second));
    // Whole records are compared, so a lost handicap, such as the -1.5 of bet 4, would fail too.
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(first, (TCancelInstruction{QStringLiteral("2"), 11, 0, btLay, 3.0, 4, 0}));
    EXPECT_EQ(second, (TCancelInstruction{QStringLiteral("4"), 22, -1.5, btLay, 4.5, 2, 0}));
    // The market's last bet texts travel with the request.
    EXPECT_FALSE(cancel->UnmatchedBets().isEmpty());
    Queue->Release();
}

// ---- Completion messages --------------------------------------------------

using TOperation = std::function<void(TAutoMarket&, bool showErrors)>;

// One row: an operation, the way its request ends and the exact messages expected. An empty Error
// together with an empty Result stands for a request that finished without a result.
struct TMessageCase {
    const char* Name;
    TOperation Operation;
    QString Result; // success with this result when Error is empty
    QString Error;
    bool ShowErrors;
    QStringList Expected;
};

TEST_F(AutoMarketTest, HandlersShowWhatTheirRequestsEndedWith)
{
    const QString noResult = QString::fromLatin1(NoResultText);
    const TOperation place = [](TAutoMarket& m, bool show) {
        m.AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, show);
    };
    const TOperation multiple = [](TAutoMarket& m, bool show) { m.AsyncPlaceMultipleBets(PlaceLine(11), false, 0, show); };
    const TOperation dutching = [](TAutoMarket& m, bool show) { m.AsyncPlaceDutchingBets(PlaceLine(11), show); };
    const TOperation greenUpAll = [](TAutoMarket& m, bool show) { m.AsyncPlaceGreenUpAllBets(PlaceLine(11), show); };
    const TOperation cancel = [](TAutoMarket& m, bool show) { m.AsyncCancelBets(CancelLines(1), show); };
    // The unnamed flag marks an operation that takes no such choice. Its rows pass false and still
    // expect the error to be shown.
    const TOperation selected = [](TAutoMarket& m, bool) { m.AsyncCancelSelectedBets(CancelLines(1)); };
    const TOperation trading = [](TAutoMarket& m, bool) { m.AsyncCancelSelectedTradingBets(CancelLines(1)); };
    const TOperation replace = [](TAutoMarket& m, bool) { m.AsyncReplaceBets(ReplaceLine(QStringLiteral("1"), 2, 2.5)); };
    const TOperation update = [](TAutoMarket& m, bool show) { m.AsyncUpdateBets(EncodeUpdateInstruction(QStringLiteral("1"), 11, btBack, 0, 2, 5, bpNone, bpIP), show); };
    const TOperation stopLoss = [](TAutoMarket& m, bool) { m.AsyncPerformStopLoss(nullptr, QString(), nullptr, PlaceLine(11)); };
    // The bet is pushed first because cancelling all on a market without unmatched bets creates no
    // request, so no message could follow. The cast holds because the loop below passes the
    // fixture's scripted market.
    const TOperation cancelAll = [](TAutoMarket& m, bool show) {
        static_cast<TScriptedAutoMarket&>(m).PushBets({}, {UnmatchedLine(QStringLiteral("9"), 11, btBack)});
        m.AsyncCancelAllUnmatchedBets(show, {btBack});
    };
    const QString boom = QStringLiteral("Exchange down");
    // Where an operation takes the flag, it governs both errors and missing results. The wording
    // for a missing result depends on the operation: multiple and green-up-all share one text,
    // dutching and cancel-all have their own, and place, cancel and replace use the general one. A
    // result of "r" shows nothing.
    const TMessageCase cases[] = {
        {"place error shown", place, {}, boom, true, {boom}},
        {"place error quiet", place, {}, boom, false, {}},
        {"place empty shown", place, {}, {}, true, {noResult}},
        {"place empty quiet", place, {}, {}, false, {}},
        {"place ok", place, QStringLiteral("r"), {}, true, {}},
        {"multiple empty", multiple, {}, {}, true, {QString::fromLatin1(MultipleBetsFailedText)}},
        {"multiple empty quiet", multiple, {}, {}, false, {}},
        {"green-up-all empty", greenUpAll, {}, {}, true, {QString::fromLatin1(MultipleBetsFailedText)}},
        {"dutching empty", dutching, {}, {}, true, {QString::fromLatin1(DutchingBetsFailedText)}},
        {"dutching error", dutching, {}, boom, true, {boom}},
        {"cancel error", cancel, {}, boom, true, {boom}},
        {"cancel error quiet", cancel, {}, boom, false, {}},
        {"cancel taken or lapsed", cancel, {}, TakenOrLapsed, true, {}},
        {"cancel empty", cancel, {}, {}, true, {noResult}},
        {"cancel-all empty", cancelAll, {}, {}, true, {QString::fromLatin1(CancelBetsFailedText)}},
        {"cancel-all taken or lapsed", cancelAll, {}, TakenOrLapsed, true, {}},
        {"cancel-all error quiet", cancelAll, {}, boom, false, {}},
        {"selected always shows errors", selected, {}, boom, false, {boom}},
        {"selected taken or lapsed", selected, {}, TakenOrLapsed, true, {}},
        {"trading shows taken or lapsed", trading, {}, TakenOrLapsed, false, {TakenOrLapsed}},
        {"trading ok", trading, QStringLiteral("r"), {}, false, {}},
        {"replace always shows errors", replace, {}, boom, false, {boom}},
        {"replace empty", replace, {}, {}, true, {noResult}},
        {"update error quiet", update, {}, boom, false, {}},
        {"update error shown", update, {}, boom, true, {boom}},
        {"stop loss always shows errors", stopLoss, {}, boom, false, {boom}},
    };
    for (const TMessageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // All rows share one listener, so messages of the previous row would otherwise count
        // towards this one.
        Listener.Messages.clear();
        // The rows also share one queue, so a result set here has to replace an error left by an
        // earlier row. "place empty shown" follows two failing rows and depends on that.
        if (c.Error.isEmpty())
            Queue->SetResult(c.Result);
        else
            Queue->SetError(c.Error);
        c.Operation(*Market, c.ShowErrors);
        EXPECT_EQ(ShownMessages(), c.Expected);
        EXPECT_EQ(Market->TransReqCount(), 0);
    }
}

// The flag is off, so the user is told nothing, but the missing result must still leave exactly
// one warning. The capture is created before the request so that it is in place when the request
// completes.
TEST_F(AutoMarketTest, AResultlessRequestIsLogged)
{
    TWarningCapture warnings;
    Queue->SetResult(QString());
    Market->AsyncCancelBets(CancelLines(1), false);
    Queue->Drain();
    ASSERT_EQ(warnings.Messages().size(), 1);
    EXPECT_TRUE(warnings.Messages()[0].contains(QStringLiteral("no result")));
}

TEST_F(AutoMarketTest, CompletionProcedureRunsAfterTheHandlerWhileListed)
{
    // Starts at -1, a count the list cannot have, so a procedure that never ran fails the test
    // instead of passing as an empty list.
    int listedInProc = -1;
    bool completedInProc = false;
    // Runs while the request is already completed but still counted, hence 1 here and 0 after the
    // drain. It captures locals by reference, so the drain has to happen before this test returns.
    const TCompleteProc proc = [&](const IRequestPtr& sender, const Exception*) {
        listedInProc = Market->TransReqCount();
        completedInProc = sender->Completed();
    };
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true, nullptr, proc);
    Queue->Drain();
    EXPECT_EQ(listedInProc, 1);
    EXPECT_TRUE(completedInProc);
    EXPECT_EQ(Market->TransReqCount(), 0);
}

TEST_F(AutoMarketTest, LogEntriesAreBoundToTheirRequests)
{
    const IEventLogEntry entry = NewEventLogEntry(eiUser, QStringLiteral("Place"), QString(), false);
    const auto request = Market->AsyncPlaceDutchingBets(PlaceLine(11), true, entry);
    EXPECT_EQ(entry->Request(), std::dynamic_pointer_cast<IEventLogRequest>(request));
    int made = 0;
    // A batch can become several requests and each needs its own entry, so a factory is passed
    // instead of an entry. 70 lines split into 60 and 10, and the factory runs twice.
    const TRequestList batch = Market->AsyncCancelBets(CancelLines(70), true, [&] {
        ++made;
        return NewEventLogEntry(eiUser, QStringLiteral("Cancel"), QString(), false);
    });
    EXPECT_EQ(made, 2);
    EXPECT_EQ(batch.size(), 2u);
}

TEST_F(AutoMarketTest, PlacedBetsWithoutASessionAreTakenInOnceTheRequestHasLeft)
{
    Queue->SetResult(QStringLiteral("report"));
    // Read beforehand because only the increase matters: a placed bet with a result makes the
    // market take in its bets exactly once more.
    const int before = Market->BetsHookCount();
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true);
    Queue->Drain();
    EXPECT_EQ(Market->BetsHookCount(), before + 1);
    EXPECT_GT(Market->LastRefreshBetsPerformedTime(), 0);
}

// ---- Without a queue ------------------------------------------------------

TEST(AutoMarketNoQueue, ARequestWithoutAQueueCompletesAtOnce)
{
    // This is a plain test without the fixture, so no fake queue is installed and the market finds
    // none to hand its request to.
    TMessageListener listener;
    auto market = std::make_shared<TScriptedAutoMarket>(1, 501);
    market->AddListener(&listener);
    TWarningCapture warnings;
    const auto request = market->AsyncPlaceMultipleBets(PlaceLine(11), false, 0, true);
    // The request is finished by the time the call returns, and it is already off the list. No
    // drain or wait is needed for that, only for the message.
    EXPECT_TRUE(request->Completed());
    EXPECT_EQ(request->ErrorMsg(), QString::fromLatin1(TransQueueNotRunningText));
    EXPECT_EQ(market->TransReqCount(), 0);
    EXPECT_FALSE(warnings.Messages().isEmpty());
    // The message comes through the event loop, so events are pumped until it arrives or the limit
    // runs out.
    PumpUntil([&] { return !listener.Messages.isEmpty(); }, 1000);
    EXPECT_EQ(listener.Messages, QStringList{QString::fromLatin1(TransQueueNotRunningText)});
    market->RemoveListener(&listener);
}

TEST_F(AutoMarketTest, ARefusedRequestLeavesTheListBeforeTheCallerHearsOfIt)
{
    // The refusal comes back to the caller as an exception from the cancel call itself. The count
    // is checked inside the handler: a request left on the list would never complete and would
    // count as in process for good.
    Queue->SetRefuse(true);
    try {
        Market->AsyncCancelBets(CancelLines(3), true);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Queue has been terminated."));
        EXPECT_EQ(Market->TransReqCount(), 0);
    }
}

// ---- In-process questions -------------------------------------------------

TEST_F(AutoMarketTest, CancelsDoNotCountAsBetsInProcess)
{
    // The hold keeps the requests listed while the questions are asked. A cancel and a replace are
    // both outstanding here, yet neither question may answer yes; the place request further down
    // changes that.
    Queue->SetHold(true);
    Market->AsyncCancelBets(CancelLines(2), true);
    Market->AsyncReplaceBets(ReplaceLine(QStringLiteral("1"), 2, 2.5));
    EXPECT_FALSE(Market->AnyMarketBetsInProcess());
    EXPECT_FALSE(Market->AnySelectionBetsInProcess(11, 0));
    Market->AsyncPlaceBets(PlaceLine(22, btBack, bpNone, 2.0, 5, -1.5), false, false, 0, false, {}, {}, {}, 0, true);
    EXPECT_TRUE(Market->AnyMarketBetsInProcess());
    Queue->Release();
    ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0; }));
    EXPECT_FALSE(Market->AnyMarketBetsInProcess());
}

TEST_F(AutoMarketTest, SelectionBetsMatchTheHandicapWithinATolerance)
{
    Queue->SetHold(true);
    Market->AsyncPlaceBets(PlaceLine(11) + QStringLiteral("\r\n") + PlaceLine(22, btBack, bpNone, 2.0, 5, -1.5),
                           false, false, 0, false, {}, {}, {}, 0, true);
    // The line holds -1.5. Differences of 0.0004 on either side still match, while 0.002 does not,
    // so the limit lies between them. Selection 11 is found as well, which shows that more than
    // one line of a request is searched.
    EXPECT_TRUE(Market->AnySelectionBetsInProcess(22, -1.5004));
    EXPECT_TRUE(Market->AnySelectionGreenUpBetsInProcess(22, -1.4996));
    EXPECT_FALSE(Market->AnySelectionBetsInProcess(22, -1.502));
    EXPECT_FALSE(Market->AnySelectionBetsInProcess(33, 0));
    EXPECT_TRUE(Market->AnySelectionBetsInProcess(11, 0));
    Queue->Release();
}

TEST_F(AutoMarketTest, TheFirstReplaceRecordOfABetDecides)
{
    Queue->SetHold(true);
    // Bet 7 goes from 2 to 2, which is no new price, and bet 8 from 2 to 2.1. The later request
    // would move bet 7 to 3, but the search stops at the first record found for a bet, so 7 is not
    // being repriced. Bet 9 has no record at all.
    Market->AsyncReplaceBets(ReplaceLine(QStringLiteral("7"), 2, 2) + QStringLiteral("\r\n") + ReplaceLine(QStringLiteral("8"), 2, 2.1));
    Market->AsyncReplaceBets(ReplaceLine(QStringLiteral("7"), 2, 3));
    EXPECT_FALSE(Market->IsBetBeingRepriced(QStringLiteral("7")));
    EXPECT_TRUE(Market->IsBetBeingRepriced(QStringLiteral("8")));
    EXPECT_FALSE(Market->IsBetBeingRepriced(QStringLiteral("9")));
    Queue->Release();
}

TEST_F(AutoMarketTest, RequestsOfTheMarketsOwnBookkeepingAreFound)
{
    Queue->SetHold(true);
    // The raw pointers below lead into these local collections, which last until the test returns,
    // after the wait for the requests to finish.
    TTradingPairs pairs;
    TTradingPair* pair = pairs.Add();
    TPendingStopLossBet* stopLoss = pair->PendingStopLossBets().Add();
    TPendingBets pendingBets;
    TPendingBet* pending = pendingBets.Add();
    TPendingSingleStopLossBets singles;
    TPendingSingleStopLossBet* single = singles.Add();

    EXPECT_FALSE(Market->IsPairInManualStopLoss(pair));
    Market->AsyncPerformStopLoss(pair, CancelLines(1), nullptr, PlaceLine(11));
    EXPECT_TRUE(Market->IsPairInManualStopLoss(pair));

    auto placePending = std::make_shared<TPlacePendingBetsReq>(false);
    placePending->SetPendingBets({pending});
    // Adding the request to the market's list directly is enough for the question to find it; it
    // does not pass through the queue.
    Market->AddTransReq(placePending);
    EXPECT_TRUE(Market->IsPendingBetInPlace(pending));

    auto placeSingles = std::make_shared<TPlacePendingSingleStopLossBetsReq>(false);
    placeSingles->SetPendingSingleStopLossBets({single});
    Market->AddTransReq(placeSingles);
    EXPECT_TRUE(Market->IsPendingSingleStopLossInPlace(single));

    EXPECT_FALSE(Market->IsPendingSLBetInPlace(stopLoss));
    auto placeAuto = std::make_shared<TPlaceAutoSLBetsReq>(false);
    TSLBetInfoList infos;
    infos.push_back(std::make_unique<TSLBetInfo>());
    // The pair and its stop loss are referred to by id, not by pointer, so the lookup has to match
    // ids.
    infos.back()->FPair = pair->Id();
    infos.back()->FPendingStopLossBet = stopLoss->Id();
    // The list owns its entries through unique pointers and cannot be copied, so it is moved into
    // the request and is not used again here.
    placeAuto->AssignPlaceTradingBetsList(std::move(infos));
    Market->AddTransReq(placeAuto);
    EXPECT_TRUE(Market->IsPendingSLBetInPlace(stopLoss));
    EXPECT_TRUE(Market->AnyAutoSLBetsInPlaceFor(pair));
    // Placing and cancelling are separate questions: the outstanding place request must not answer
    // for a cancel. This turns true only after the cancel request is added below.
    EXPECT_FALSE(Market->AnyAutoSLBetsInCancelFor(pair));

    auto cancelAuto = std::make_shared<TAutoSLCancelBetsReq>(false);
    TCancelBetInfoList cancels;
    cancels.push_back(std::make_unique<TCancelBetInfo>());
    cancels.back()->FPair = pair->Id();
    cancelAuto->AssignCancelTradingBetsList(std::move(cancels));
    Market->AddTransReq(cancelAuto);
    EXPECT_TRUE(Market->AnyAutoSLBetsInCancelFor(pair));

    // The manual stop loss places its closing bet once its cancel is done.
    Queue->SetHold(false);
    Queue->Release();
    // An empty list therefore means that the cancel, the closing bet and the requests added by
    // hand have all finished. The questions are answered from that list, so they must turn false
    // again.
    ASSERT_TRUE(WaitFor([&] { return Market->TransReqCount() == 0; }));
    EXPECT_FALSE(Market->IsPendingBetInPlace(pending));
    EXPECT_FALSE(Market->IsPairInManualStopLoss(pair));
}

TEST_F(AutoMarketTest, AManualStopLossWithoutUnmatchedBetsPlacesAtOnceAndFreesThePendingBet)
{
    Queue->SetHold(true);
    TPendingBet* pending = Market->PendingBets().WriteLocked()->Add();
    ASSERT_EQ(Market->PendingBets().Count(), 1);
    // Two blanks count as no bets to cancel, so the request returned is already the one that
    // places the bet. The pending bet leaves the market's list during the call, while the request
    // is still held, so its pointer must not be used afterwards.
    const IRequestPtr request = Market->AsyncPerformStopLoss(nullptr, QStringLiteral("  "), pending, PlaceLine(11));
    EXPECT_TRUE(std::dynamic_pointer_cast<IPlaceSLBetReq>(request));
    EXPECT_EQ(Market->PendingBets().Count(), 0);
    Queue->Release();
}

// ---- Progress list --------------------------------------------------------

TEST_F(AutoMarketTest, ProgressCountsDownTheInPlayDelayNewestFirst)
{
    // The manual clock makes the countdown exact. It is declared before the scope that installs
    // it, so it is destroyed after that scope has ended.
    TManualClock clock;
    TScopedClock scoped(clock);
    Market->SetHeader(QStringLiteral("OPEN"), 5, true);
    Queue->SetHold(true);
    Market->AsyncCancelBets(CancelLines(1), true);
    const auto place = Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true);
    // 2.7 of the 5 seconds have passed. The 2.3 that remain are shown as 3, so a second that has
    // begun counts in full.
    clock.Advance(2700);

    TTransReqItems items = Market->GetTransListProgress();
    ASSERT_EQ(items.size(), 2u);
    // The bet was placed after the cancel and comes first in the list. The cancel shows its plain
    // text because it has no delay to count down.
    EXPECT_EQ(items[0].Descr, QStringLiteral("Placing bet(s) in 3 seconds"));
    EXPECT_EQ(items[0].TransReq, std::dynamic_pointer_cast<ITransReq>(place));
    EXPECT_EQ(items[1].Descr, QString::fromLatin1(CancelingText));

    // 2.7 and 3.3 seconds make 6, past the delay of 5, so the countdown gives way to the plain
    // text.
    clock.Advance(3300);
    items = Market->GetTransListProgress();
    EXPECT_EQ(items[0].Descr, QString::fromLatin1(PlacingText));
    Queue->Release();
}

TEST_F(AutoMarketTest, ProgressOfRequestsNotYetHandedToASession)
{
    TManualClock clock;
    TScopedClock scoped(clock);
    Market->SetHeader(QStringLiteral("OPEN"), 0, true);
    Queue->SetHold(true);
    Market->AsyncPlaceBets(PlaceLine(11), false, false, 0, false, {}, {}, {}, 0, true);
    Market->AsyncReplaceBets(ReplaceLine(QStringLiteral("1"), 2, 2.5));
    Market->AsyncCancelBets(CancelLines(1), true);
    // A processed time of 0 marks a request that no session has taken yet, and it gets a waiting
    // text instead of a countdown. The three requests are listed newest first: cancel, amend,
    // place.
    for (const IRequestPtr& request : Queue->Requests())
        request->SetProcessedTime(0);
    TTransReqItems items = Market->GetTransListProgress();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Descr, QString::fromLatin1(CancelingWaitText));
    EXPECT_EQ(items[1].Descr, QString::fromLatin1(AmendingWaitText));
    EXPECT_EQ(items[2].Descr, QString::fromLatin1(PlacingWaitText));

    for (const IRequestPtr& request : Queue->Requests())
        request->SetProcessedTime(clock.Now());
    items = Market->GetTransListProgress();
    // Amending counts down from the delay even when it is 0.
    EXPECT_EQ(items[1].Descr, QStringLiteral("Amending bet(s) in 0 seconds"));
    EXPECT_EQ(items[2].Descr, QString::fromLatin1(PlacingText));
    // Once time has moved past the delay of 0, the amendment changes from its countdown to the
    // plain text. The place request had the plain text from the start.
    clock.Advance(1500);
    items = Market->GetTransListProgress();
    EXPECT_EQ(items[1].Descr, QString::fromLatin1(AmendingText));
    Queue->Release();
}

TEST_F(AutoMarketTest, TheAssignedStrategyTellsWhetherTradedOddsAreReadAndHoldsWholeLadders)
{
    ASSERT_EQ(Market->AutoStrategy(), nullptr);
    EXPECT_FALSE(Market->StrategyUsesTradedOdds());

    auto strategy = std::make_shared<TAutoStrategy>();
    auto rule = std::make_shared<TAutoRule>();
    rule->SetEnabled(true);
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkFixed);
    // The fixed start lies an hour back, so the rule's start time has already passed.
    rule->StartTime()->SetFixedTime(Clock().Now() - OneHour);
    auto action = std::make_unique<TTestAction>();
    // Kept because the rule takes over the action on the next line. It stays usable as long as the
    // rule holds that action.
    TTestAction* testAction = action.get();
    rule->SetAction(std::move(action));
    strategy->AddRule(rule);
    EXPECT_EQ(Market->WholeLadderHolds(), 0);
    Market->SetAutoStrategy(strategy);
    // Its conditions and actions read the ladders whole.
    EXPECT_EQ(Market->WholeLadderHolds(), 1);
    EXPECT_FALSE(Market->StrategyUsesTradedOdds());
    // The action is changed after the strategy was assigned, and the answer follows. It must
    // therefore be worked out from the current rules and not remembered from the time of
    // assignment.
    testAction->Price()->FKind = standin::TPriceIdent::pkMostTradedOdds;
    EXPECT_TRUE(Market->StrategyUsesTradedOdds());

    // Removing the strategy must also give back its hold on the ladders; a hold left behind would
    // keep them whole with nobody reading them.
    Market->SetAutoStrategy(nullptr);
    EXPECT_FALSE(Market->StrategyUsesTradedOdds());
    EXPECT_EQ(Market->WholeLadderHolds(), 0);
    // Worker threads may still be finishing, so their number is polled until it is 0 and none
    // outlives the objects of this test.
    EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }));
}

} // namespace
