// The actions that cancel bets or change their persistence: the kinds and
// sides they pick, the odds filters, what is spared, when the pass goes on,
// and how request failures come back.

#include "actions_fixture.h"

#include <automation/actions/cancel_actions.h>
#include <automation/auto_market.h>
#include <automation/rule_registry.h>
#include <market/bet_requests.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Persistence comes before handicap and category here, unlike in UnmatchedLine, so a test that
// wants another category has to spell out bpNone and 0 first.
QString Unmatched(const QString& betId, qint64 selectionId, TBidType side, double price,
    TBetPersistence persistence = bpNone, double handicap = 0, TBetCategory category = bcE)
{
    return UnmatchedLine(betId, selectionId, side, price, 5, handicap, category, persistence);
}

// Each test puts bets and pending items on Market, runs one action through Run, and then looks at
// what is left with Pending and at what was sent through Queue.
class CancelActionsTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The order gives the rows: 1 is Home, 2 is Away and 3 is The Draw. Tests that need a
        // selection that cannot be found use row 9.
        Market = MakeActionMarket({{11, 3.0, 3.05, 3.0, QStringLiteral("Home")},
            {12, 4.0, 4.1, 4.0, QStringLiteral("Away")}, {13, 5.0, 5.1, 5.0, QStringLiteral("The Draw")}});
    }

    // A follow-up bet, a single stop loss and a pair's stop loss on the
    // selection, on that side (stop losses triggered at `trigger`, placed at
    // `price`).
    void AddPending(qint32 selectionId, TBidType side, double price, double trigger, double handicap = 0,
        TBetPersistence persistence = bpNone)
    {
        {
            // The inner scope lets go of this list before the next one is locked, so that only one
            // holder is alive at a time.
            auto pending = Market->PendingBets().WriteLocked();
            TPendingBet* bet = pending->Add();
            // A follow-up bet names its selection a contender and its side a bid type; the two
            // stop loss classes say selection and bet type.
            bet->SetContenderId(selectionId);
            bet->SetHandicap(handicap);
            bet->SetBidType(side);
            // A follow-up has no trigger, so an odds filter can only go by this price; the stop
            // losses also get a trigger, and that is what the filter looks at for them.
            bet->SetOdds(price);
            bet->SetStake(5);
            bet->SetBetPersistence(persistence);
        }
        {
            auto singles = Market->PendingSingleStopLosses().WriteLocked();
            TPendingSingleStopLossBet* bet = singles->Add();
            bet->SetSelectionId(selectionId);
            bet->SetHandicap(handicap);
            bet->SetBetType(side);
            bet->SetOdds(price);
            bet->SetTriggerAt(trigger);
            bet->SetStake(5);
            bet->SetBetPersistence(persistence);
        }
        auto pairs = Market->TradingPairs().WriteLocked();
        // Later calls reuse the first pair, so its stop losses stand in the order of the calls.
        // The persistence test relies on this when it compares them by index.
        TTradingPair* pair = pairs->Count() > 0 ? pairs->Items(0) : pairs->Add();
        TPendingStopLossBet* bet = pair->PendingStopLossBets().Add();
        bet->SetSelectionId(selectionId);
        bet->SetHandicap(handicap);
        bet->SetBetType(side);
        bet->SetOdds(price);
        bet->SetTriggerAt(trigger);
        bet->SetBetPersistence(persistence);
    }

    // Counts are written in the order follow-ups, single stop losses, pair stop losses, so {1, 0,
    // 1} means that only the single stop losses are gone. The kind lists in the tests often name
    // bkPendingSL before bkPendingSSL, which is the other way round.
    struct TPendingCounts {
        int Offset = 0;
        int SSL = 0;
        int SL = 0;
        bool operator==(const TPendingCounts&) const = default;
    };
    TPendingCounts Pending() const
    {
        TPendingCounts counts;
        counts.Offset = Market->PendingBets().ReadLocked()->Count();
        counts.SSL = Market->PendingSingleStopLosses().ReadLocked()->Count();
        // This holder lives through the loop because the pairs are read through it; the two above
        // end with their statements. Stop losses are added up over all pairs.
        auto pairs = Market->TradingPairs().ReadLocked();
        for (int p = 0; p < pairs->Count(); ++p)
            counts.SL += (*pairs)[p].PendingStopLossBets().Count();
        return counts;
    }

    // The bet ids of the cancel lines of every request queued.
    QStringList Cancelled() const
    {
        // Goes through every request since the start of the test, so the ids of a second run
        // follow those of the first. Tests that repeat a run in a loop look at the last request
        // instead.
        QStringList ids;
        for (const auto& request : Queue->Requests()) {
            const auto cancel = std::dynamic_pointer_cast<ICancelReq>(request);
            // The cast gives null for requests of another kind, such as placements, and those are
            // passed over.
            if (!cancel)
                continue;
            for (const QString& line : SplitRecordLines(cancel->BetsToCancel())) {
                TCancelInstruction instruction;
                EXPECT_TRUE(DecodeCancelInstruction(line, instruction));
                ids.append(instruction.BetId);
            }
        }
        return ids;
    }

    void Run(std::unique_ptr<TRuleAction> action, const std::shared_ptr<IWaitIntf>& wait = nullptr)
    {
        // The setup is kept in a local so that the rule is alive until Exec returns. What Exec
        // throws goes through to the caller, where ErrorMessageOf turns it into text.
        const auto setup = MakeActionRule(std::move(action), Market);
        setup.Rule->Action()->Exec(wait);
    }

    std::shared_ptr<TActionTestMarket> Market;
};

// Works for any action that has bet kinds and bet types. Leaving out the types means both sides,
// while passing {} really sets none, which the tests of empty settings need.
template <typename T>
std::unique_ptr<T> WithKinds(TBetKinds kinds, TBidTypes types = {btBack, btLay})
{
    auto action = std::make_unique<T>();
    action->SetBetKinds(kinds);
    action->SetBetTypes(types);
    return action;
}

// The ends are passed on as given, even when from is above to. The price kind has to be
// pk3OddsRange for them to count, since pk3SingleOdds uses SinglePrice.
std::unique_ptr<TCancelBetsAction> InRange(double from, double to)
{
    auto action = std::make_unique<TCancelBetsAction>();
    action->BetPrice()->SetPriceKind(pk3OddsRange);
    action->BetPrice()->FromPrice()->SetFixedPrice(from);
    action->BetPrice()->ToPrice()->SetFixedPrice(to);
    return action;
}

// ---- What is cancelled ---------------------------------------------------------------------

TEST_F(CancelActionsTest, EveryKindOfTheChosenSideGoesAndStartingPriceBetsStay)
{
    // Bets 3 and 4 are back bets like bet 1 and differ from it in category, bcMoC and bcLoC, so it
    // is the category that has to keep them out of both runs.
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0), Unmatched(QStringLiteral("2"), 12, btLay, 4.0),
                             Unmatched(QStringLiteral("3"), 11, btBack, 3.0, bpNone, 0, bcMoC),
                             Unmatched(QStringLiteral("4"), 12, btBack, 3.0, bpNone, 0, bcLoC)});
    AddPending(11, btBack, 3.5, 2.5);
    AddPending(12, btLay, 3.5, 2.5);
    // With back bets only, bet 1 is cancelled and the pending items on selection 11 are dropped;
    // the lay items on selection 12 leave one of each kind.
    Run(WithKinds<TMarketCancelBetsAction>({bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL}, {btBack}));
    EXPECT_EQ(Cancelled(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Pending(), (TPendingCounts{1, 1, 1}));
    const auto cancel = std::dynamic_pointer_cast<ICancelBetsReq>(Queue->Requests()[0]);
    ASSERT_NE(cancel, nullptr);
    // The request is not to show its errors itself, because a failure is raised from the action.
    EXPECT_FALSE(cancel->ShowErrors());

    // An action left at its defaults takes both sides and all the pending kinds. The pushed bets
    // do not change when they are cancelled, so bet 1 is sent again and the ids read 1, 1, 2.
    Run(std::make_unique<TCancelBetsAction>());
    EXPECT_EQ(Cancelled(), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(Pending(), (TPendingCounts{0, 0, 0}));
}

TEST_F(CancelActionsTest, EachKindAloneAndMatchedAloneDoesNothing)
{
    // Each case names the kinds to cancel, the pending items that must be left out of one of each,
    // and the number of requests expected.
    struct TCase {
        TBetKinds Kinds;
        TPendingCounts Left;
        int Requests;
    };
    const TCase cases[] = {
        {{bkMatched}, {1, 1, 1}, 0},
        {{bkUnmatchedBSP, bkMatched}, {1, 1, 1}, 0},
        {{bkPendingOffset}, {0, 1, 1}, 0},
        {{bkPendingSSL}, {1, 0, 1}, 0},
        {{bkPendingSL}, {1, 1, 0}, 0},
        {{bkUnmatched}, {1, 1, 1}, 1},
    };
    for (const TCase& item : cases) {
        // A case may have dropped items, so all three lists are emptied and filled again. Each
        // lock ends with its statement.
        Market->PendingBets().WriteLocked()->Clear();
        Market->PendingSingleStopLosses().WriteLocked()->Clear();
        Market->TradingPairs().WriteLocked()->Clear();
        Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
        AddPending(11, btBack, 3.5, 2.5);
        // The queue keeps the requests of earlier cases, so only the difference counts.
        const int before = Queue->Count();
        auto wait = std::make_shared<TRecordingWait>();
        // An empty message means that nothing was thrown: having nothing to cancel is not an
        // error.
        EXPECT_EQ(ErrorMessageOf([&] { Run(WithKinds<TMarketCancelBetsAction>(item.Kinds), wait); }), QString());
        EXPECT_EQ(Pending(), item.Left) << BetKindsToText(item.Kinds).toStdString();
        EXPECT_EQ(Queue->Count() - before, item.Requests) << BetKindsToText(item.Kinds).toStdString();
        // The pass has to be released exactly once, even when the kinds pick nothing.
        EXPECT_EQ(wait->Stops.load(), 1);
    }
}

TEST_F(CancelActionsTest, ItemsBeingPlacedAreSpared)
{
    AddPending(11, btBack, 3.5, 2.5);
    AddPending(11, btBack, 3.6, 2.6);
    TPendingBet* placing = nullptr;
    TPendingSingleStopLossBet* placingSingle = nullptr;
    {
        // The follow-up is taken from position 0 and the single stop loss from position 1, so an
        // action that simply kept the first or the last item of each list would fail.
        placing = Market->PendingBets().WriteLocked()->Items(0);
        placingSingle = Market->PendingSingleStopLosses().WriteLocked()->Items(1);
    }
    // The hold comes before the placements are added, so they are still under way while the cancel
    // action runs.
    Queue->SetHold(true);
    auto follow = std::make_shared<TPlacePendingBetsReq>(false);
    follow->SetPendingBets({placing});
    Market->AddTransReq(follow);
    auto single = std::make_shared<TPlacePendingSingleStopLossBetsReq>(false);
    single->SetPendingSingleStopLossBets({placingSingle});
    Market->AddTransReq(single);

    // No unmatched bets are asked for, so the action sends no request that would have to wait
    // behind the hold.
    Run(WithKinds<TMarketCancelBetsAction>({bkPendingOffset, bkPendingSSL, bkPendingSL}));
    // One follow-up and one single stop loss stay. Both stop losses of the pair go, since no
    // placement names them.
    EXPECT_EQ(Pending(), (TPendingCounts{1, 1, 0}));
    // Comparing addresses shows that the item left is the one being placed and not the other one.
    EXPECT_EQ(Market->PendingBets().ReadLocked()->Items(0), placing);
    EXPECT_EQ(Market->PendingSingleStopLosses().ReadLocked()->Items(0), placingSingle);
    // Lets the held placements go on before the fixture is taken down.
    Queue->Release();
}

TEST_F(CancelActionsTest, AnOddsRangeEitherWayRoundPicksBetsAndStopLossesByTheirPrices)
{
    // The same results are expected for 2 to 3 and for 3 to 2, so the action must put the ends in
    // order itself.
    for (const auto& range : {std::pair{2.0, 3.0}, std::pair{3.0, 2.0}}) {
        Market->PendingBets().WriteLocked()->Clear();
        Market->PendingSingleStopLosses().WriteLocked()->Clear();
        Market->TradingPairs().WriteLocked()->Clear();
        // Bet price 3.5, trigger 2.5: the stop losses go, the follow-up stays;
        // bet price 2.5, trigger 3.5: the other way round.
        Market->PushBets({}, {Unmatched(QStringLiteral("25"), 11, btBack, 2.5), Unmatched(QStringLiteral("35"), 11, btBack, 3.5),
                                 Unmatched(QStringLiteral("30"), 12, btLay, 3.0)});
        AddPending(11, btBack, 3.5, 2.5);
        AddPending(12, btBack, 2.5, 3.5);
        const int before = Queue->Count();
        Run(InRange(range.first, range.second));
        // One request is expected from each round, and the next line takes the newest because the
        // queue still holds the request of the first round.
        ASSERT_EQ(Queue->Count() - before, 1);
        const auto cancel = std::dynamic_pointer_cast<ICancelReq>(Queue->Requests().back());
        QStringList ids;
        for (const QString& line : SplitRecordLines(cancel->BetsToCancel())) {
            TCancelInstruction instruction;
            DecodeCancelInstruction(line, instruction);
            ids.append(instruction.BetId);
        }
        // The ends belong to the range: 3.0 is taken along with 2.5, and 3.5 is not. The sides
        // differ, so the range alone decides here.
        EXPECT_EQ(ids, (QStringList{QStringLiteral("25"), QStringLiteral("30")}));
        EXPECT_EQ(Pending(), (TPendingCounts{1, 1, 1}));
        // The counts alone do not tell which item stayed. The follow-up left is the one priced
        // 3.5, and the single stop loss left is the one triggered at 3.5.
        EXPECT_DOUBLE_EQ(Market->PendingBets().ReadLocked()->Items(0)->Odds(), 3.5);
        EXPECT_DOUBLE_EQ(Market->PendingSingleStopLosses().ReadLocked()->Items(0)->TriggerAt(), 3.5);
    }
}

TEST_F(CancelActionsTest, ASingleOddsFilterAndBetsOnUnknownSelections)
{
    auto action = std::make_unique<TCancelBetsAction>();
    action->BetPrice()->SetPriceKind(pk3SingleOdds);
    action->BetPrice()->SinglePrice()->SetFixedPrice(3.0);
    // Bet 1 has the exact odds, bet 2 is a little off at 3.05, and bet 3 has the right odds on
    // selection 99, which this market does not have.
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0), Unmatched(QStringLiteral("2"), 11, btBack, 3.05),
                             Unmatched(QStringLiteral("3"), 99, btBack, 3.0)});
    Run(std::move(action));
    EXPECT_EQ(Cancelled(), QStringList{QStringLiteral("1")}) << "a bet on a selection not in the market stays";
}

TEST_F(CancelActionsTest, TheSelectionVariantsTakeTheSelectionsHandicapWithinAThousandth)
{
    // Two selections share the id 11 and differ only in handicap, so the id is not enough to tell
    // them apart. The actions keep their default row 1, which is the one at +0.5.
    Market = MakeActionMarket({{11, 3.0, 3.05, 3.0, QStringLiteral("Home +0.5"), 0.5},
        {11, 3.0, 3.05, 3.0, QStringLiteral("Home -0.5"), -0.5}, {12, 4.0, 4.1, 4.0}});
    // Bet lines carry handicaps as "0.##": the thousandth shows on the
    // pending kinds.
    const QStringList bets = {Unmatched(QStringLiteral("a"), 11, btBack, 3.0, bpNone, 0.5),
        Unmatched(QStringLiteral("b"), 11, btBack, 3.0, bpNone, 0.51), Unmatched(QStringLiteral("c"), 11, btLay, 3.0, bpNone, -0.5),
        Unmatched(QStringLiteral("d"), 12, btBack, 3.0, bpNone, 0.5)};
    std::vector<std::unique_ptr<TRuleAction>> actions;
    actions.push_back(std::make_unique<TSelectionCancelBetsSimpleAction>());
    actions.push_back(std::make_unique<TSelectionCancelBetsAction>());
    // The range 2.9 to 3.1 covers the odds and triggers of 3.0 used below, so this variant has to
    // pick the same bets as the two without a filter.
    auto ranged = std::make_unique<TSelectionCancelBetsAction>();
    ranged->BetPrice()->SetPriceKind(pk3OddsRange);
    ranged->BetPrice()->FromPrice()->SetFixedPrice(2.9);
    ranged->BetPrice()->ToPrice()->SetFixedPrice(3.1);
    actions.push_back(std::move(ranged));
    for (auto& action : actions) {
        Market->PendingBets().WriteLocked()->Clear();
        Market->PendingSingleStopLosses().WriteLocked()->Clear();
        Market->TradingPairs().WriteLocked()->Clear();
        Market->PushBets({}, bets);
        // Against 0.5 the first handicap is 0.0004 off and counts as equal, the second is 0.002
        // off and does not, and the third is on the other side of zero. One item of each kind goes
        // and two stay.
        AddPending(11, btBack, 3.0, 3.0, 0.5004);
        AddPending(11, btBack, 3.0, 3.0, 0.502);
        AddPending(11, btBack, 3.0, 3.0, -0.5);
        const int before = Queue->Count();
        Run(std::move(action));
        // An ASSERT, since the next lines read the last request and there may be none.
        ASSERT_EQ(Queue->Count() - before, 1);
        const auto cancel = std::dynamic_pointer_cast<ICancelReq>(Queue->Requests().back());
        TCancelInstruction instruction;
        const QStringList lines = SplitRecordLines(cancel->BetsToCancel());
        ASSERT_EQ(lines.size(), 1);
        DecodeCancelInstruction(lines[0], instruction);
        EXPECT_EQ(instruction.BetId, QStringLiteral("a"));
        EXPECT_EQ(Pending(), (TPendingCounts{2, 2, 2}));
        // The items left keep their order, 0.502 and then -0.5, which shows that the one at 0.5004
        // was dropped.
        EXPECT_DOUBLE_EQ(Market->PendingBets().ReadLocked()->Items(0)->Handicap(), 0.502);
        EXPECT_DOUBLE_EQ(Market->PendingSingleStopLosses().ReadLocked()->Items(1)->Handicap(), -0.5);
    }
}

TEST_F(CancelActionsTest, AMissingSelectionOrEmptySettingsChangeNothing)
{
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
    AddPending(11, btBack, 3.5, 2.5);
    // Each case holds a function that makes the action, because a table built from an initializer
    // list cannot take unique pointers out of it.
    struct TCase {
        std::function<std::unique_ptr<TRuleAction>()> Make;
        QString Message;
    };
    // Kinds are checked before types: the third case has neither and reports the kinds. Row 9 is
    // beyond the three selections, and both selection variants must say so, with or without an
    // odds filter.
    const TCase cases[] = {
        {[] { return WithKinds<TMarketCancelBetsAction>({}); }, QStringLiteral("Cancel Bets: Bet Kinds are not defined.")},
        {[] { return WithKinds<TCancelBetsAction>({bkUnmatched}, {}); },
            QStringLiteral("Cancel Bets: Bet Types are not defined.")},
        {[] { return WithKinds<TSelectionCancelBetsAction>({}, {}); },
            QStringLiteral("Cancel Bets on Selection: Bet Kinds are not defined.")},
        {[] {
             auto action = std::make_unique<TSelectionCancelBetsSimpleAction>();
             action->SelectionIdent()->SetRow(9);
             return action;
         },
            QStringLiteral("Cancel Bets on Selection: Unable to find selection.")},
        {[] {
             auto action = std::make_unique<TSelectionCancelBetsAction>();
             action->SelectionIdent()->SetRow(9);
             action->BetPrice()->SetPriceKind(pk3SingleOdds);
             return action;
         },
            QStringLiteral("Cancel Bets on Selection: Unable to find selection.")},
    };
    for (const TCase& item : cases) {
        auto wait = std::make_shared<TRecordingWait>();
        EXPECT_EQ(ErrorMessageOf([&] { Run(item.Make(), wait); }), item.Message);
        // When the action throws it must not have released the pass, or the pass would be released
        // twice.
        EXPECT_EQ(wait->Stops.load(), 0) << "the executor releases the pass";
        EXPECT_EQ(Pending(), (TPendingCounts{1, 1, 1}));
        // Bet 1 would fit the default settings of the last two cases, so an empty queue shows that
        // the search for the selection comes before any request.
        EXPECT_EQ(Queue->Count(), 0);
    }
    // Without a rule or a market nothing happens.
    TCancelBetsAction alone;
    EXPECT_NO_THROW(alone.Exec(nullptr));
    // A selection action with a rule but no market returns quietly; it does not report a missing
    // selection as it does for row 9.
    const auto setup = MakeActionRule(std::make_unique<TSelectionCancelBetsAction>(), nullptr);
    EXPECT_NO_THROW(setup.Rule->Action()->Exec(nullptr));
    EXPECT_EQ(Pending(), (TPendingCounts{1, 1, 1}));
}

// ---- The pass and the requests ----------------------------------------------------------------

TEST_F(CancelActionsTest, ThePassGoesOnAfterThePendingBetsAreDroppedAndBeforeTheRequests)
{
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
    AddPending(11, btBack, 3.5, 2.5);
    auto wait = std::make_shared<TRecordingWait>();
    // Both values start at -1, which no real count can be, so the checks also fail when the hook
    // never runs.
    TPendingCounts atRelease{-1, -1, -1};
    int queuedAtRelease = -1;
    // The hook runs inside Exec, at the moment the pass is let go on, and notes what has been done
    // by then. It writes to locals by reference, so they have to outlive Run.
    wait->OnFirstStop = [&] {
        atRelease = Pending();
        queuedAtRelease = Queue->Count();
    };
    Run(std::make_unique<TCancelBetsAction>(), wait);
    EXPECT_EQ(atRelease, (TPendingCounts{0, 0, 0}));
    // Releasing the pass before the request is queued means that the next rules do not have to
    // wait for the exchange to answer.
    EXPECT_EQ(queuedAtRelease, 0);
    // The request does follow once the pass has been released.
    EXPECT_EQ(Queue->Count(), 1);
}

TEST_F(CancelActionsTest, AFailedCancelIsRaisedAndDroppedPendingBetsStayDropped)
{
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
    AddPending(11, btBack, 3.5, 2.5);
    // The queue fails the request with this text, and the action raises it as it is, without the
    // action's name that the settings checks put in front.
    Queue->SetError(QStringLiteral("BET_TAKEN_OR_LAPSED"));
    EXPECT_EQ(ErrorMessageOf([&] { Run(std::make_unique<TCancelBetsAction>()); }),
        QStringLiteral("BET_TAKEN_OR_LAPSED"));
    // Pending items are dropped before the request is made, and a failure does not bring them
    // back.
    EXPECT_EQ(Pending(), (TPendingCounts{0, 0, 0}));
}

TEST_F(CancelActionsTest, SixtyOneBetsGoInTwoRequests)
{
    QStringList bets;
    // The selection ids go round 11, 12 and 13, all in the market, and the sides alternate, so no
    // bet is left out for its selection or side and only the size of a request splits them.
    for (int i = 1; i <= 61; ++i)
        bets.append(Unmatched(QString::number(i), 11 + i % 3, i % 2 ? btBack : btLay, 3.0));
    Market->PushBets({}, bets);
    Run(std::make_unique<TCancelBetsAction>());
    // A request carries at most 60 bets here, so 61 give one request of 60 and another of 1.
    ASSERT_EQ(Queue->Count(), 2);
    EXPECT_EQ(SplitRecordLines(std::dynamic_pointer_cast<ICancelReq>(Queue->Requests()[0])->BetsToCancel()).size(), 60);
    EXPECT_EQ(SplitRecordLines(std::dynamic_pointer_cast<ICancelReq>(Queue->Requests()[1])->BetsToCancel()).size(), 1);
    EXPECT_EQ(Cancelled().size(), 61);
}

TEST_F(CancelActionsTest, RequestsOutlivingTheWaitEndTheActionAndALateFailureReachesTheRule)
{
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
    const auto setup = MakeActionRule(std::make_unique<TCancelBetsAction>(), Market);
    // The action runs in a copy whose parent is the original rule. The parent and the market are
    // set on the copy before Exec, and the error is looked for on the parent.
    const auto copy = CloneRule(*setup.Rule, true, true);
    copy->SetParentRule(setup.Rule);
    copy->SetMarket(Market);
    // The hold keeps the request unfinished for longer than the action waits, and the error is set
    // now so that it comes out when the request finally runs.
    Queue->SetHold(true);
    Queue->SetError(QStringLiteral("CANCEL_FAILED"));
    Time.OnSleep = nullptr;
    const qint64 started = Time.MonotonicMs();
    EXPECT_NO_THROW(copy->Action()->Exec(nullptr));
    // The fixture's clock shows that the action waits at least its own limit, CancelActionWaitMs,
    // yet ends before the longer ActionRequestWaitMs.
    EXPECT_GE(Time.MonotonicMs() - started, static_cast<qint64>(CancelActionWaitMs));
    EXPECT_LT(Time.MonotonicMs() - started, static_cast<qint64>(ActionRequestWaitMs));
    // Running out of time is not an error in itself: nothing is thrown, and the rule has no
    // message as long as the request is open.
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());
    // The request can only fail once the hold is lifted, and the queue is drained before the
    // message is read, so the check does not come too early.
    Queue->Release();
    Queue->Drain();
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QStringLiteral("CANCEL_FAILED"));
}

// ---- Change Bet Persistence ---------------------------------------------------------------------

std::unique_ptr<TMarketChangeBPAction> ChangeBP(TBetKinds kinds, TBetPersistences from, TBetPersistence to,
    TBidTypes types = {btBack, btLay})
{
    // The sides come last so that they can be left out. TCase in the next test has them second, so
    // its call passes the fields in another order.
    auto action = std::make_unique<TMarketChangeBPAction>();
    action->SetBetKinds(kinds);
    action->SetBetTypes(types);
    action->SetBetPersistences(from);
    action->SetNewBetPersistence(to);
    return action;
}

TEST_F(CancelActionsTest, ThePersistenceChecksComeInOrderAndTouchNoBet)
{
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0)});
    AddPending(11, btBack, 3.5, 2.5);
    struct TCase {
        TBetKinds Kinds;
        TBidTypes Types;
        TBetPersistences From;
        TBetPersistence To;
        const char* Message;
    };
    // Each case fills in one more setting than the one before and so reaches the next check. The
    // last one shows that the new persistence only has to be among the old ones: bpSP is refused
    // because {bpIP, bpSP} contains it.
    const TCase cases[] = {
        {{}, {}, {}, bpNone, "Bet Kinds are not defined."},
        {{bkUnmatched}, {}, {}, bpNone, "Bet Types are not defined."},
        {{bkUnmatched}, {btBack}, {}, bpNone, "Bet Persistences are not defined."},
        {{bkUnmatched}, {btBack}, {bpNone}, bpNone, "The new Bet Persistence exists in the old Bet Persistences."},
        {{bkUnmatched}, {btBack}, {bpIP, bpSP}, bpSP, "The new Bet Persistence exists in the old Bet Persistences."},
    };
    for (const TCase& item : cases) {
        EXPECT_EQ(ErrorMessageOf([&] { Run(ChangeBP(item.Kinds, item.From, item.To, item.Types)); }),
            QStringLiteral("Change Bet Persistence: ") + QString::fromLatin1(item.Message));
        // The pending back bet has bpNone, which some cases name as an old persistence, so a
        // change made before the checks would show here.
        EXPECT_EQ(Market->PendingBets().ReadLocked()->Items(0)->BetPersistence(), bpNone);
        EXPECT_EQ(Queue->Count(), 0);
    }
}

TEST_F(CancelActionsTest, ThePersistenceChangesOnPendingKindsAndAtTheExchange)
{
    // Of these only bet 2 qualifies for the run below. Bet 1 is a back bet, bet 3 already has
    // bpIP, which is not among the old ones, and bet 4 fits by side and persistence but has the
    // category bcLoC.
    Market->PushBets({}, {Unmatched(QStringLiteral("1"), 11, btBack, 3.0, bpNone), Unmatched(QStringLiteral("2"), 12, btLay, 4.0, bpSP),
                             Unmatched(QStringLiteral("3"), 13, btLay, 5.0, bpIP),
                             Unmatched(QStringLiteral("4"), 13, btLay, 5.0, bpNone, 0, bcLoC)});
    // The order of the three calls is the order of the items in each list, which the expected
    // values at the end follow.
    AddPending(11, btBack, 3.5, 2.5, 0, bpNone);
    AddPending(12, btLay, 3.5, 2.5, 0, bpSP);
    AddPending(13, btLay, 3.5, 2.5, 0, bpNone);
    Run(ChangeBP({bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL}, {bpNone, bpSP}, bpIP, {btLay}));
    ASSERT_EQ(Queue->Count(), 1);
    const auto update = std::dynamic_pointer_cast<IUpdateBetsReq>(Queue->Requests()[0]);
    ASSERT_NE(update, nullptr);
    // As with cancelling, a failure is for the action to raise and not for the request to show.
    EXPECT_FALSE(update->ShowErrors());
    const QStringList lines = SplitRecordLines(update->BetsToUpdate());
    ASSERT_EQ(lines.size(), 1);
    TUpdateInstruction instruction;
    ASSERT_TRUE(DecodeUpdateInstruction(lines[0], instruction));
    EXPECT_EQ(instruction.BetId, QStringLiteral("2"));
    // The instruction carries the old persistence as well as the new one, and the price of the bet
    // unchanged.
    EXPECT_EQ(instruction.CurrentPersistence, bpSP);
    EXPECT_EQ(instruction.NewPersistence, bpIP);
    EXPECT_DOUBLE_EQ(instruction.Price, 4.0);

    // Lay items of bpNone and bpSP now keep; the back one is untouched.
    // One holder at a time, as the market's lock order wants.
    const TBetPersistence expected[] = {bpNone, bpIP, bpIP};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*Market->TradingPairs().ReadLocked())[0].PendingStopLossBets().Items(i)->BetPersistence(),
            expected[i])
            << i;
        EXPECT_EQ(Market->PendingBets().ReadLocked()->Items(i)->BetPersistence(), expected[i]) << i;
        EXPECT_EQ(Market->PendingSingleStopLosses().ReadLocked()->Items(i)->BetPersistence(), expected[i]) << i;
    }
}

// ---- Descriptions and the registry ----------------------------------------------------------------

TEST_F(CancelActionsTest, Descriptions)
{
    auto single = std::make_unique<TCancelBetsAction>();
    single->BetPrice()->SetPriceKind(pk3SingleOdds);
    single->BetPrice()->SinglePrice()->SetFixedPrice(3.0);
    auto range = InRange(2, 3);
    range->SetBetTypes({btLay});
    range->SetBetKinds({bkUnmatched, bkPendingSSL});
    range->MarketIdent()->SetIdentKind(mikOther);
    range->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    auto selection = std::make_unique<TSelectionCancelBetsAction>();
    selection->SelectionIdent()->SetRow(2);
    selection->BetPrice()->SetPriceKind(pk3OddsRange);
    // The lower end is the back price of row 2, which is 4. The upper end is a fixed price of 1,
    // which is not valid odds, so the text is expected to read "[4..n/a]".
    selection->BetPrice()->FromPrice()->SetPriceKind(pkBackPrice);
    selection->BetPrice()->ToPrice()->SetFixedPrice(1);
    auto simple = std::make_unique<TSelectionCancelBetsSimpleAction>();
    simple->SelectionIdent()->SetRow(3);
    auto persistence = ChangeBP({bkUnmatched}, {bpNone, bpSP}, bpIP);

    // The table is not const because the actions are moved out of it and two of the texts are
    // completed further down.
    struct TCase {
        std::unique_ptr<TRuleAction> Action;
        QString Text;
    };
    TCase cases[] = {
        {std::make_unique<TCancelBetsAction>(), QStringLiteral("Cancel Bets\r\nBet Types: B,L\r\nBet Kinds: U,O,SL,SSL")},
        {std::move(single), QString()},
        {std::move(range), QStringLiteral("Cancel Bets\r\nMarket: OVER_UNDER_25\r\nBet Types: L\r\nBet Kinds: U,SSL\r\n"
                                          "Bet Odds: [%1..%2]")},
        {std::move(selection), QStringLiteral("Cancel Bets ('Away')\r\nBet Types: B,L\r\nBet Kinds: U,O,SL,SSL\r\n"
                                              "Bet Odds: [4..n/a]")},
        {std::move(simple), QStringLiteral("Cancel Bets ('The Draw')\r\nBet Types: B,L\r\nBet Kinds: U,O,SL,SSL")},
        {std::move(persistence), QStringLiteral("None,Take SP -> Keep\r\nBet Types: B,L\r\nBet Kinds: U")},
    };
    {
        // Fixed prices are formatted with GetPriceIdentStr, so this test checks where they stand
        // in the text and not how a number is written. Both placeholders are filled in one call.
        TPriceIdent two;
        two.SetFixedPrice(2);
        TPriceIdent three;
        three.SetFixedPrice(3);
        cases[2].Text = cases[2].Text.arg(GetPriceIdentStr(two), GetPriceIdentStr(three));
    }
    TPriceIdent fixedThree;
    fixedThree.SetFixedPrice(3.0);
    // Case 1 starts with an empty text and gets it here, for the same reason.
    cases[1].Text = QStringLiteral("Cancel Bets\r\nBet Types: B,L\r\nBet Kinds: U,O,SL,SSL\r\nBet Odds: %1")
                        .arg(GetPriceIdentStr(fixedThree));
    for (TCase& item : cases) {
        // The action is described from inside a rule that has the market, which is how row 2
        // becomes 'Away' and row 3 'The Draw'.
        const auto setup = MakeActionRule(std::move(item.Action), Market);
        EXPECT_EQ(setup.Rule->Action()->GetActionDescr(), item.Text);
    }
    // Without a market the selection's odds are not known.
    auto orphan = std::make_unique<TSelectionCancelBetsAction>();
    orphan->BetPrice()->SetPriceKind(pk3SingleOdds);
    EXPECT_EQ(orphan->GetActionDescr(),
        QStringLiteral("Cancel Bets ('unknown')\r\nBet Types: B,L\r\nBet Kinds: U,O,SL,SSL\r\nBet Odds: n/a"));
}

TEST(CancelActionRegistry, TheVariantsAreFoundByTheirBasesNames)
{
    // This is a plain TEST as well, so the suite set-up has to be called before names are looked
    // up.
    ActionTest::SetUpTestSuite();
    // The addresses of the meta objects are compared, so the very class has to be found. A base
    // class or a variant would not do, even with the same name.
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Cancel Bets")), &TCancelBetsAction::staticMetaObject);
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Cancel Bets on Selection")),
        &TSelectionCancelBetsAction::staticMetaObject);
    EXPECT_EQ(FindRuleActionClass(QStringLiteral("Change Bet Persistence")), &TMarketChangeBPAction::staticMetaObject);
    // Both classes of a pair give the same name, so a name in a file cannot tell them apart, and
    // the lookup has to settle on the variant with the odds filter.
    EXPECT_EQ(TCancelBetsAction().GetActionName(), TMarketCancelBetsAction().GetActionName());
    EXPECT_EQ(TSelectionCancelBetsAction().GetActionName(), TSelectionCancelBetsSimpleAction().GetActionName());
}

} // namespace
