// The green-up actions: the hedge of one selection or of the whole market,
// the cancel step before it, and what they do when cancels come late.

#include "actions_fixture.h"

#include <automation/actions/green_up_actions.h>
#include <automation/auto_market.h>
#include <market/bet_requests.h>
#include <market/green_up.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/bets.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/translation.h>

#include <gtest/gtest.h>

namespace {

// A matched back or lay bet of `size` at `price` on a selection.
QString Matched(const QString& betId, qint64 selectionId, TBidType side, double price, double size)
{
    // The match id is the bet id with "m" added, so two bets given different ids never share a
    // match, and pushing the same bet again repeats the same match id.
    return MatchedLine(betId, side, price, size, betId + QStringLiteral("m"), selectionId);
}

class GreenUpActionsTest : public ActionTest {
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        // The minimum bet size is set through free functions, outside the fixture, so the old
        // value is kept here for TearDown to put back. Otherwise the 2 set below would carry over
        // into later tests.
        FMinBet = GetAccountMinBetSize();
        SetAccountMinBetSize(2);
        // The 400 is the threshold that the impossible outcome test goes beyond with a price of
        // 500. Prices in this market stay far below it.
        SetGreenUpOptionsSource([] { return TGreenUpOptions{true, 400, false}; });
        Market = MakeActionMarket({{11, 2.48, 2.5, 2.5, QStringLiteral("Home")},
            {12, 4.0, 4.1, 4.0, QStringLiteral("Away")}, {13, 5.0, 5.1, 5.0, QStringLiteral("The Draw")}});
        auto info = Market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }

    // Undoes SetUp in reverse order, with the base fixture last.
    void TearDown() override
    {
        SetGreenUpOptionsSource({});
        SetAccountMinBetSize(FMinBet);
        ActionTest::TearDown();
    }

    // Cancelling is on unless a test turns it off. No selection is set here; left like that, the
    // tests see the action work on selection 11.
    std::unique_ptr<TGreenUpSelectionAction> Selection(bool cancel = true)
    {
        auto action = std::make_unique<TGreenUpSelectionAction>();
        action->SetCancelBets(cancel);
        return action;
    }

    std::unique_ptr<TGreenUpAllAction> All(bool cancel = true)
    {
        auto action = std::make_unique<TGreenUpAllAction>();
        action->SetCancelBets(cancel);
        return action;
    }

    // The place lines of the request at `index`.
    std::vector<TPlaceInstruction> Placed(int index) const
    {
        std::vector<TPlaceInstruction> result;
        const auto requests = Queue->Requests();
        if (index >= static_cast<int>(requests.size()))
            return result;
        const auto request = std::dynamic_pointer_cast<IPlaceReq>(requests[static_cast<std::size_t>(index)]);
        // A request of another kind, such as a cancel, gives an empty list, so a check on the
        // number of bets fails before any bet is read.
        if (!request)
            return result;
        // The request holds its bets as text, one record a line. Their order is kept, since the
        // Green Up All test compares them by position.
        for (const QString& line : SplitRecordLines(request->BetsToPlace()))
            result.push_back(DecodePlace(line));
        return result;
    }

    // Tells whether an action left the unmatched bets alone: the tests that expect no cancel look
    // for the same count after Exec.
    int UnmatchedCount() const { return Market->UnmatchedBets().ReadLocked()->Count(); }

    std::shared_ptr<TActionTestMarket> Market;

private:
    double FMinBet = 0;
};

// ---- Green Up Selection ----------------------------------------------------------------

TEST_F(GreenUpActionsTest, ASelectionIsGreenedUpAtTheAvailablePriceWithItsPersistence)
{
    // Backed 10 at 3.0: +20 if it wins, -10 if not; a lay of 12 at 2.5
    // leaves +2 either way.
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)}, {});
    auto action = Selection();
    action->SetBetPersistence(bpIP);
    const auto setup = MakeActionRule(std::move(action), Market);
    auto wait = std::make_shared<TRecordingWait>();
    setup.Rule->Action()->Exec(wait);

    // The cancel step is on, but there is no unmatched bet, so no cancel request is queued and the
    // hedge is at index 0.
    ASSERT_EQ(Queue->Count(), 1) << "nothing to cancel";
    ASSERT_NE(std::dynamic_pointer_cast<IPlaceGreenUpBetReq>(Queue->Requests()[0]), nullptr);
    const auto bets = Placed(0);
    ASSERT_EQ(bets.size(), 1u);
    EXPECT_EQ(bets[0].SelectionId, 11);
    EXPECT_EQ(bets[0].Side, btLay);
    EXPECT_DOUBLE_EQ(bets[0].Price, 2.5);
    // The lay stake is the backed stake times its price over the lay price: 10 * 3.0 / 2.5 = 12.
    EXPECT_DOUBLE_EQ(bets[0].Size, 12);
    EXPECT_EQ(bets[0].Persistence, bpIP);
    EXPECT_EQ(bets[0].Category, bcE);
    EXPECT_GE(wait->Stops.load(), 1);
}

// The callback on the first stop does two jobs: it notes how many requests are queued at that
// moment, then changes the bets under the action. The stake placed afterwards shows which set of
// bets the hedge was worked out from.
TEST_F(GreenUpActionsTest, TheCancelStepDecidesWhenThePassIsReleased)
{
    // At the release a bet is matched on the selection. Without the cancel
    // step the pass goes before anything is computed; with it the pass goes
    // once the cancels are queued. Either way the hedge placed covers that
    // bet: after cancels it is worked out from the bets as they stand then.
    struct TCase {
        bool Cancel;
        // Counted from the start of the case, not from the start of the test.
        int QueuedAtRelease;
        double Stake;
    };
    for (const TCase& item : {TCase{false, 0, 24}, TCase{true, 1, 24}}) {
        Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)},
            {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.2, 4)});
        const auto setup = MakeActionRule(Selection(item.Cancel), Market);
        // The queue keeps the requests of the first case, so the second has to count from here.
        const int before = Queue->Count();
        int queuedAtRelease = -1;
        auto wait = std::make_shared<TRecordingWait>();
        wait->OnFirstStop = [&] {
            queuedAtRelease = Queue->Count() - before;
            // Bet 3 doubles the matched position: 20 at 3.0 returns 60, and 60 / 2.5 = 24. A hedge
            // worked out before the release would be 12.
            Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10),
                                 Matched(QStringLiteral("3"), 11, btBack, 3.0, 10)},
                {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.2, 4)});
        };
        setup.Rule->Action()->Exec(wait);
        EXPECT_EQ(queuedAtRelease, item.QueuedAtRelease) << item.Cancel;
        // The hedge is the last request in both cases, whether or not a cancel went before it.
        const auto bets = Placed(Queue->Count() - 1);
        ASSERT_EQ(bets.size(), 1u) << item.Cancel;
        EXPECT_DOUBLE_EQ(bets[0].Size, item.Stake) << item.Cancel;
        Market->PushBets({}, {});
    }
}

TEST_F(GreenUpActionsTest, LateCancelsHaveTheHedgeWorkedOutAgainAndSaySoOnTheRule)
{
    // Has to exist before Exec runs, so that the message about late cancels is caught.
    TEventLogCapture log;
    // The unmatched half of a back bet is matched while its cancel is held
    // past the wait: the hedge must cover the whole bet.
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)},
        {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.0, 10)});
    const auto setup = MakeActionRule(Selection(), Market);
    // The queue takes the cancel but does not finish it, so the action waits until its time is up.
    Queue->SetHold(true);
    bool matched = false;
    // Called when the action sleeps, which puts the match in the middle of the wait. The flag lets
    // it happen on the first sleep only.
    Time.OnSleep = [&](int) {
        if (matched)
            return;
        matched = true;
        Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10),
                             Matched(QStringLiteral("2"), 11, btBack, 3.0, 10)},
            {});
    };
    auto wait = std::make_shared<TRecordingWait>();
    EXPECT_NO_THROW(setup.Rule->Action()->Exec(wait));
    // The hedge is queued second although the cancel is still held: a late cancel delays the hedge
    // but does not stop it.
    ASSERT_EQ(Queue->Count(), 2);
    ASSERT_NE(std::dynamic_pointer_cast<ICancelBetsReq>(Queue->Requests()[0]), nullptr);
    const auto bets = Placed(1);
    ASSERT_EQ(bets.size(), 1u);
    EXPECT_EQ(bets[0].Side, btLay);
    EXPECT_DOUBLE_EQ(bets[0].Size, 24) << "a lay of 12 would leave the second 10 unhedged";
    // Lets the held requests finish while the rule and the market of this test still exist.
    Queue->Release();
    Queue->Drain();

    const QString text = log.Text();
    // The expected text is built from the same translated template, action name and wait time, so
    // a new wording does not break the test. The count of 1 also rules out a repeated message.
    EXPECT_EQ(text.count(TranslateText(QString::fromLatin1(SGreenUpCancelsLate))
                            .arg(QStringLiteral("Green Up Selection"))
                            .arg(GreenUpCancelWaitMs)),
        1)
        << text.toStdString();
}

TEST_F(GreenUpActionsTest, AnImpossibleOutcomeFailsAndLeavesItsBetsAlone)
{
    // Backed at 500, beyond the threshold of 400.
    auto market = MakeActionMarket({{11, 500, 510, 500, QStringLiteral("4 - 4")}, {12, 4.0, 4.1, 4.0},
        {13, 5.0, 5.1, 5.0}});
    market->SetEvent(1, 55, 0);
    {
        // The inner block ends the life of the write-locked handle before PushBets and the action
        // use the market.
        auto info = market->MarketInfo().WriteLocked();
        info->SetMarketType(QStringLiteral("CORRECT_SCORE"));
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }
    // There is a large matched position to hedge and an unmatched bet to cancel, so an empty queue
    // below can't be put down to having nothing to do.
    market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 1000)},
        {UnmatchedLine(QStringLiteral("2"), 11, btBack, 600, 4)});
    const auto setup = MakeActionRule(Selection(), market);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }),
        QStringLiteral("Green Up Selection: Outcome (4 - 4) is impossible."));
    // Cancelling is on by default, so this shows that the outcome is checked before any cancel is
    // queued.
    EXPECT_EQ(Queue->Count(), 0);
    EXPECT_EQ(market->UnmatchedBets().ReadLocked()->Count(), 1);
}

TEST_F(GreenUpActionsTest, ACustomPriceIsPutOnTheLadderFirst)
{
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)}, {});
    auto action = Selection(false);
    action->SetGreenUpPriceNew(gpnCustom);
    action->CustomPrice()->SetFixedPrice(2.51);
    const auto setup = MakeActionRule(std::move(action), Market);
    setup.Rule->Action()->Exec(nullptr);
    const auto bets = Placed(0);
    ASSERT_EQ(bets.size(), 1u);
    const double onLadder = RoundToValidOdds(2.51);
    // Guards the test itself: if 2.51 were a valid price, the check below would pass without any
    // rounding.
    ASSERT_NE(onLadder, 2.51);
    EXPECT_DOUBLE_EQ(bets[0].Price, onLadder);
    // The 30 is the return of the backed bet, 10 * 3.0. The stake follows the rounded price, not
    // the 2.51 asked for, and the tolerance leaves room for rounding to two decimals.
    EXPECT_NEAR(bets[0].Size, 30 / onLadder, 0.01);
}

TEST_F(GreenUpActionsTest, NothingToGreenUpOrNoSelectionOrAClosedMarket)
{
    struct TCase {
        const char* Name;
        QString Status;
        // Row 1 finds a selection; row 7 lies beyond the three in the market.
        int Row;
        // Empty when Exec is expected to end without an error.
        QString Message;
    };
    const TCase cases[] = {
        {"no bets", QStringLiteral("OPEN"), 1, QString()},
        {"no selection", QStringLiteral("OPEN"), 7, QStringLiteral("Green Up Selection: Unable to find selection.")},
        {"suspended", QStringLiteral("SUSPENDED"), 1, QString::fromLatin1(SMarketSuspended)},
    };
    // The one bet is unmatched, so there is no position to hedge, yet there is something that a
    // cancel step could wrongly remove.
    Market->PushBets({}, {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.0, 10)});
    for (const TCase& item : cases) {
        Market->SetHeader(item.Status, 0, true);
        auto action = Selection();
        action->SelectionIdent()->SetRow(item.Row);
        const auto setup = MakeActionRule(std::move(action), Market);
        auto wait = std::make_shared<TRecordingWait>();
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(wait); }), item.Message) << item.Name;
        // The pass is released exactly once, also when the action fails, so later work is not left
        // waiting for it.
        EXPECT_EQ(wait->Stops.load(), 1) << item.Name;
        EXPECT_EQ(Queue->Count(), 0) << item.Name;
        EXPECT_EQ(UnmatchedCount(), 1) << item.Name;
    }
}

// ---- Green Up All -------------------------------------------------------------------------

TEST_F(GreenUpActionsTest, GreenUpAllCancelsEverythingFirstThenHedgesEachSelection)
{
    // Selections 11 and 12 have matched bets on opposite sides. Selection 13 has only an unmatched
    // lay, which gives the cancel step its work.
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10), Matched(QStringLiteral("2"), 12, btLay, 4.0, 5)},
        {UnmatchedLine(QStringLiteral("3"), 13, btLay, 6.0, 4)});
    auto action = All();
    action->SetBetPersistence(bpSP);
    const auto setup = MakeActionRule(std::move(action), Market);
    auto wait = std::make_shared<TRecordingWait>();
    int queuedAtRelease = -1;
    wait->OnFirstStop = [&] { queuedAtRelease = Queue->Count(); };
    setup.Rule->Action()->Exec(wait);
    EXPECT_EQ(queuedAtRelease, 1) << "released once the cancels are queued";
    ASSERT_EQ(Queue->Count(), 2);
    ASSERT_NE(std::dynamic_pointer_cast<IPlaceGreenUpAllBetsReq>(Queue->Requests()[1]), nullptr);

    // What the calculator gives for the market as it stands.
    TGreenUpCalc calc(*Market);
    // Nothing in the test changes the matched bets or prices after Exec, so calculating afterwards
    // gives the figures the action should have used.
    ASSERT_TRUE(calc.Calc(gpAvailable));
    std::vector<TSelectionGreenUpInfo> expected;
    for (int i = 0; i < calc.SelectionGreenUpInfoCount(); ++i)
        if (calc.GetSelectionGreenUpInfo(i).InGreenUpAll && !calc.GetSelectionGreenUpInfo(i).Ignore)
            expected.push_back(calc.GetSelectionGreenUpInfo(i));
    const auto bets = Placed(1);
    ASSERT_EQ(bets.size(), expected.size());
    // Two empty lists would also be equal in size, so this makes sure that several hedges are
    // really compared.
    ASSERT_GE(bets.size(), 2u);
    for (std::size_t i = 0; i < bets.size(); ++i) {
        EXPECT_EQ(bets[i].SelectionId, expected[i].SelectionId);
        EXPECT_EQ(bets[i].Side, expected[i].GreenUpBet.BetType);
        EXPECT_DOUBLE_EQ(bets[i].Size, expected[i].GreenUpBet.Stake);
        EXPECT_EQ(bets[i].Persistence, bpSP);
    }
}

TEST_F(GreenUpActionsTest, GreenUpAllWithoutMatchedBetsSendsAndCancelsNothing)
{
    Market->PushBets({}, {UnmatchedLine(QStringLiteral("3"), 13, btLay, 6.0, 4)});
    // With no matched bets the cancel setting makes no difference: nothing is queued in either
    // case, so the count stays 0 through the loop.
    for (const bool cancel : {true, false}) {
        const auto setup = MakeActionRule(All(cancel), Market);
        auto wait = std::make_shared<TRecordingWait>();
        setup.Rule->Action()->Exec(wait);
        EXPECT_EQ(Queue->Count(), 0);
        EXPECT_EQ(UnmatchedCount(), 1);
        EXPECT_EQ(wait->Stops.load(), 1);
    }
}

TEST_F(GreenUpActionsTest, GreenUpAllWithLateCancelsHedgesWhatWasMatchedMeanwhile)
{
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)},
        {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.0, 10)});
    const auto setup = MakeActionRule(All(), Market);
    Queue->SetHold(true);
    bool matched = false;
    Time.OnSleep = [&](int) {
        // std::exchange sets the flag and returns its old value, so the bets change on the first
        // sleep only.
        if (!std::exchange(matched, true))
            Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10),
                                 Matched(QStringLiteral("2"), 11, btBack, 3.0, 10)},
                {});
    };
    setup.Rule->Action()->Exec(nullptr);
    // One cancel and one place request: the hedges for the whole market travel together.
    ASSERT_EQ(Queue->Count(), 2);
    const auto bets = Placed(1);
    ASSERT_FALSE(bets.empty());
    // The request may hold lines for other selections too, so the one for 11 is picked out.
    // Without such a line this stays 0 and the check fails.
    double layOn11 = 0;
    for (const auto& bet : bets)
        if (bet.SelectionId == 11)
            layOn11 = bet.Size;
    EXPECT_DOUBLE_EQ(layOn11, 24);
}

TEST_F(GreenUpActionsTest, ALateCancelFailureReachesTheRule)
{
    Market->PushBets({Matched(QStringLiteral("1"), 11, btBack, 3.0, 10)},
        {UnmatchedLine(QStringLiteral("2"), 11, btBack, 3.0, 10)});
    const auto setup = MakeActionRule(Selection(), Market);
    // The copy is what runs, while the error is looked for on its parent, so the test covers the
    // way from one to the other.
    const auto copy = CloneRule(*setup.Rule, true, true);
    copy->SetParentRule(setup.Rule);
    copy->SetMarket(Market);
    // Holds back the answer to the cancel until Exec has returned, when the failure can no longer
    // be thrown to the caller.
    Queue->SetHold(true);
    // The pair is the result and the error text. Only cancels fail; the hedge is answered with OK.
    Queue->Script = [](const IRequestPtr& request) {
        if (std::dynamic_pointer_cast<ICancelBetsReq>(request))
            return std::make_pair(QString(), QStringLiteral("CANCEL_FAILED"));
        return std::make_pair(QStringLiteral("OK"), QString());
    };
    EXPECT_NO_THROW(copy->Action()->Exec(nullptr));
    // Still empty, which proves that the error seen below came with the late answer and not during
    // Exec.
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QString());
    Queue->Release();
    Queue->Drain();
    EXPECT_EQ(setup.Rule->LastErrorMsg(), QStringLiteral("CANCEL_FAILED"));
}

// ---- Descriptions ---------------------------------------------------------------------------

TEST_F(GreenUpActionsTest, Descriptions)
{
    auto selection = Selection();
    selection->SetGreenUpPriceNew(gpnBest);
    selection->SetBetPersistence(bpIP);
    auto custom = Selection(false);
    custom->SetGreenUpPriceNew(gpnCustom);
    custom->CustomPrice()->SetFixedPrice(2.5);
    // With another market type chosen, the description names that market and shows the selection
    // as 'unknown' instead of 'Home'.
    custom->MarketIdent()->SetIdentKind(mikOther);
    custom->MarketIdent()->SetOtherMarketType(QStringLiteral("MATCH_ODDS"));
    auto all = All(false);
    all->SetGreenUpPrice(gpTheBestPossible);
    const auto one = MakeActionRule(std::move(selection), Market);
    const auto two = MakeActionRule(std::move(custom), Market);
    const auto three = MakeActionRule(std::move(all), Market);
    EXPECT_EQ(one.Rule->Action()->GetActionDescr(),
        QStringLiteral("Green Up('Home')\r\nPrice: Best Possible\r\nBP: Keep\r\nCancel: Yes"));
    // The price text comes from GetPriceIdentStr, so this checks where it stands in the
    // description, not how a price is written.
    EXPECT_EQ(two.Rule->Action()->GetActionDescr(),
        QStringLiteral("Green Up('unknown')\r\nMarket: MATCH_ODDS\r\nPrice: %1\r\nBP: None\r\nCancel: No")
            .arg(GetPriceIdentStr(*ActionOf<TGreenUpSelectionAction>(two).CustomPrice())));
    EXPECT_EQ(three.Rule->Action()->GetActionDescr(),
        QStringLiteral("Green Up All\r\nPrice: Best Possible\r\nBP: None\r\nCancel: No"));
    // This action belongs to no rule or market. Sections count from 0, so 1 to 1 is the second
    // line, the price, and the line naming the selection is left out.
    EXPECT_EQ(TGreenUpSelectionAction().GetActionDescr().section(QStringLiteral("\r\n"), 1, 1),
        QStringLiteral("Price: Available"));
}

// The older setter also moves the newer setting, gpTheBestPossible to gpnBest and gpAvailable to
// gpnAvail, but only when its own value changes.
TEST(GreenUpActionSettings, AnOlderPriceKindPicksTheNewOne)
{
    TGreenUpSelectionAction action;
    EXPECT_EQ(action.GreenUpPriceNew(), gpnAvail);
    action.SetGreenUpPrice(gpTheBestPossible);
    EXPECT_EQ(action.GreenUpPriceNew(), gpnBest);
    action.SetGreenUpPrice(gpAvailable);
    EXPECT_EQ(action.GreenUpPriceNew(), gpnAvail);
    // Only a change counts: the same value leaves a newer choice alone.
    action.SetGreenUpPriceNew(gpnCustom);
    // The older kind is already gpAvailable from the call before, so gpnCustom stays.
    action.SetGreenUpPrice(gpAvailable);
    EXPECT_EQ(action.GreenUpPriceNew(), gpnCustom);
}

} // namespace
