// The actions that place a bet, the same bet on every selection, a
// starting-price bet and a single stop loss.

#include "actions_fixture.h"

#include <automation/actions/place_bet_actions.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/component_stream.h>
#include <model/stop_loss_bets.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

namespace {

// Runs each of the four bet-placing actions against a small in-memory market and checks what comes
// out. A test configures an action, hands it over to a rule tied to the market, then calls Exec
// directly or lets the strategy process the rule. Three of the actions leave a request in the
// shared Queue, which the tests decode back into bet lines; the stop loss only adds an entry to
// the market's pending list. Refusals surface as an exception message from Exec, or as the rule's
// last error when the strategy ran it. The last tests cover the reading of stored settings and the
// description text.
const QString OverUnder = QStringLiteral("OVER_UNDER_25");

// The fields are the id, the back price, the lay price, the last traded price and the name.
// Expected values across the tests depend on these figures: a lay on row 2 goes out at 4.1, and a
// book of 100 at the back prices splits by 3, 4 and 5.
std::vector<TActionRunner> Runners()
{
    return {{11, 3.0, 3.05, 3.0, QStringLiteral("Home")},
        {12, 4.0, 4.1, 4.0, QStringLiteral("Away")},
        {13, 5.0, 5.1, 5.0, QStringLiteral("The Draw")}};
}

// Gives every test its own three-runner market on top of the base fixture, so a status or pending
// stop loss left by one test can't reach the next.
class PlaceBetActionsTest : public ActionTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the market is made.
        ActionTest::SetUp();
        Market = MakeActionMarket(Runners());
    }

    // Takes ownership of the action, so the caller's pointer is empty afterwards. Tests reach the
    // action again through the rule, or through ActionOf when they need its concrete type. The
    // market is always the fixture's; a test that needs another one, or none, calls MakeActionRule
    // itself.
    template <typename T>
    TActionRule RuleOf(std::unique_ptr<T> action)
    {
        return MakeActionRule(std::move(action), Market);
    }

    std::shared_ptr<TActionTestMarket> Market;
};

// Row and persistence keep their defaults, and the descriptions below show that the default row is
// the first runner, Home. The price kind is set explicitly, so a later SetFixedPrice has no effect
// unless the kind is changed too.
std::unique_ptr<TPlaceBetAction> PlaceBet(TPriceKind priceKind, double stake, TBidType side = btBack)
{
    auto action = std::make_unique<TPlaceBetAction>();
    action->SetBetType(side);
    action->PriceIdent()->SetPriceKind(priceKind);
    action->StakeIdent()->SetValue(stake);
    return action;
}

// ---- Place a Bet -------------------------------------------------------------------------

TEST_F(PlaceBetActionsTest, APlaceBetSendsOneLineWithItsSettings)
{
    auto action = PlaceBet(pkLayPrice, 10, btLay);
    // Rows count from 1, so row 2 is the runner with id 12, whose lay price is 4.1.
    action->SelectionIdent()->SetRow(2);
    action->SetFoK(true);
    action->SetFoKTime(7);
    action->SetBetPersistence(bpIP);
    const auto setup = RuleOf(std::move(action));
    // Exec is called directly on the test's thread, so the request can be checked as soon as it
    // returns.
    setup.Rule->Action()->Exec(nullptr);

    ASSERT_EQ(Queue->Count(), 1);
    const auto request = PlaceRequest();
    // A null pointer here would crash the lines that follow, so the test stops instead of carrying
    // on.
    ASSERT_NE(request, nullptr);
    const TPlaceInstruction bet = DecodePlace(request->BetsToPlace());
    EXPECT_EQ(bet.SelectionId, 12);
    EXPECT_EQ(bet.Side, btLay);
    EXPECT_DOUBLE_EQ(bet.Price, 4.1);
    EXPECT_DOUBLE_EQ(bet.Size, 10);
    EXPECT_EQ(bet.Persistence, bpIP);
    EXPECT_EQ(bet.Category, bcE);
    EXPECT_TRUE(request->AllowSmallBets());
    EXPECT_TRUE(request->AllowFoK());
    EXPECT_EQ(request->FoKTime(), 7);
    EXPECT_FALSE(request->PlaceTrade());
    EXPECT_EQ(request->RepeatCountOnSuccess(), 0);
    EXPECT_TRUE(request->NewPendingBet().isEmpty());
    EXPECT_FALSE(request->ShowErrors());
}

// Each case spoils one thing in an otherwise placeable back bet of 10 at 3.0. A price that can't
// be had and a price of exactly 1 are different refusals: the first reports that the odds are
// unavailable, the second shares its message with a stake of 0.
TEST_F(PlaceBetActionsTest, APlaceBetThatCannotBePlacedSaysWhy)
{
    struct TCase {
        const char* Name;
        std::function<void(TPlaceBetAction&)> Set;
        QString Status;
        QString Message;
    };
    const QString nothing = QStringLiteral("Place a Bet: No bet was placed: the price is 1 or the stake is not above 0.");
    const TCase cases[] = {
        {"no price", [](TPlaceBetAction& a) { a.PriceIdent()->SetPriceKind(pkNearSP); }, QStringLiteral("OPEN"),
            QString::fromLatin1(SBetOddsUnavailable)},
        {"price 1", [](TPlaceBetAction& a) { a.PriceIdent()->SetPriceKind(pkFixedPrice); a.PriceIdent()->SetFixedPrice(1); },
            QStringLiteral("OPEN"), nothing},
        {"stake 0", [](TPlaceBetAction& a) { a.StakeIdent()->SetValue(0); }, QStringLiteral("OPEN"), nothing},
        {"no selection", [](TPlaceBetAction& a) { a.SelectionIdent()->SetRow(9); }, QStringLiteral("OPEN"),
            QStringLiteral("Place a Bet: Unable to find selection.")},
        {"suspended", [](TPlaceBetAction&) {}, QStringLiteral("SUSPENDED"), QString::fromLatin1(SMarketSuspended)},
    };
    for (const TCase& item : cases) {
        // Set anew for each case, because the market is shared by the whole loop and the status of
        // one case would otherwise carry over to the next.
        Market->SetHeader(item.Status, 0, true);
        auto action = PlaceBet(pkBackPrice, 10);
        // The change has to be made before RuleOf, which moves the action away.
        item.Set(*action);
        const auto setup = RuleOf(std::move(action));
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), item.Message) << item.Name;
        // Nothing clears the queue between cases. The count can be compared with 0 each time only
        // because no case may add a request.
        EXPECT_EQ(Queue->Count(), 0) << item.Name;
    }
}

TEST_F(PlaceBetActionsTest, AnExecutionThatPlacedNothingShowsOnItsRuleAndInTheLog)
{
    struct TCase {
        const char* Name;
        std::unique_ptr<TPlaceBetAction> Action;
        double Stake;
        QString Message;
    };
    // Not const, because each action is moved out of its case into a rule inside the loop.
    TCase cases[] = {
        {"bet, stake 0", PlaceBet(pkBackPrice, 0), 0,
            QStringLiteral("Place a Bet: No bet was placed: the price is 1 or the stake is not above 0.")},
        {"all, stake 0", std::make_unique<TBackLayAllAction>(), 0,
            QStringLiteral("Back/Lay All: No bet was placed: the price is 1 or the stake is not above 0.")},
        {"all, placed", std::make_unique<TBackLayAllAction>(), 2, QString()},
    };
    for (TCase& item : cases) {
        // The cases for all selections start from a default action, so the price kind is set here.
        // For the first case it repeats what PlaceBet has already set.
        item.Action->PriceIdent()->SetPriceKind(pkBackPrice);
        item.Action->StakeIdent()->SetValue(item.Stake);
        // The last case does place a bet, so the queue is compared with its size before the run
        // and not with a fixed number.
        const int before = Queue->Count();
        // Created before the strategy runs and once per case, so the text holds this case's log
        // entries and the count of 1 below isn't disturbed by an earlier case.
        TEventLogCapture log;
        // As the strategy pass runs it: the action on the pool, its error
        // kept by the executor on the rule.
        const auto setup = RuleOf(std::move(item.Action));
        MakeRunnable(*setup.Rule);
        setup.Strategy->Process();
        // Process doesn't wait for the action to end. The execution count, the error and the log
        // may be read only once the rule is no longer in action.
        ASSERT_TRUE(WaitFor([&] { return !setup.Rule->InAction(); })) << item.Name;
        EXPECT_EQ(setup.Rule->ExecCount(), 1) << item.Name << ": the execution counts";
        EXPECT_EQ(setup.Rule->LastErrorMsg(), item.Message) << item.Name;
        const QString text = log.Text();
        if (item.Message.isEmpty()) {
            EXPECT_EQ(Queue->Count(), before + 1) << item.Name;
            EXPECT_FALSE(text.contains(QStringLiteral("No bet was placed"))) << text.toStdString();
        } else {
            EXPECT_EQ(Queue->Count(), before) << item.Name;
            // Exactly one entry: the failure must reach the log, but must not be logged a second
            // time on its way from the action to the rule.
            EXPECT_EQ(text.count(item.Message), 1) << text.toStdString();
        }
    }
}

// A placement that ends without an error but with no report line placed
// nothing that the exchange confirmed: the rule says so, as when nothing
// was placed.
TEST_F(PlaceBetActionsTest, APlacementWithoutAReportLineShowsOnItsRule)
{
    // Sets the reply the queue gives to the placement. It must be in place before the strategy
    // runs, since the action reads the result during its execution.
    Queue->SetResult(QString());
    TEventLogCapture log;
    const auto setup = RuleOf(PlaceBet(pkBackPrice, 2));
    MakeRunnable(*setup.Rule);
    setup.Strategy->Process();
    ASSERT_TRUE(WaitFor([&] { return !setup.Rule->InAction(); }));
    // The wording differs from the refusals above: here price and stake were good and the request
    // was made, but its result held no bet.
    const QString message = QStringLiteral("Place a Bet: No bet was placed: the exchange reported none.");
    EXPECT_EQ(setup.Rule->LastErrorMsg(), message);
    EXPECT_EQ(log.Text().count(message), 1);
}

// Covers two incomplete states for each action: first on its own, belonging to no rule, then
// inside a rule whose market is null. Both must return quietly, unlike a missing price or
// selection, which raises an error.
TEST_F(PlaceBetActionsTest, ActionsWithoutARuleOrMarketDoNothing)
{
    std::vector<std::unique_ptr<TRuleAction>> actions;
    actions.push_back(PlaceBet(pkBackPrice, 10));
    actions.push_back(std::make_unique<TBackLayAllAction>());
    actions.push_back(std::make_unique<TPlaceBSPBetAction>());
    actions.push_back(std::make_unique<TPlaceSSLAction>());
    for (auto& action : actions) {
        EXPECT_NO_THROW(action->Exec(nullptr));
        // Calls MakeActionRule directly because RuleOf would attach the fixture's market.
        const auto setup = MakeActionRule(std::move(action), nullptr);
        EXPECT_NO_THROW(setup.Rule->Action()->Exec(nullptr));
    }
    EXPECT_EQ(Queue->Count(), 0);
}

// ---- Back/Lay All ------------------------------------------------------------------------

TEST_F(PlaceBetActionsTest, BackLayAllSpreadsABookInOneRequestWithFillOrKill)
{
    auto action = std::make_unique<TBackLayAllAction>();
    action->PriceIdent()->SetPriceKind(pkBackPrice);
    // With this stake type the value is a book total that is divided by each runner's price, so
    // runners at different prices get different stakes.
    action->StakeIdent()->SetStakeType(stByBookPrc);
    action->StakeIdent()->SetValue(100);
    action->SetFoK(true);
    action->SetFoKTime(4);
    action->SetBetPersistence(bpSP);
    const auto setup = RuleOf(std::move(action));
    setup.Rule->Action()->Exec(nullptr);

    ASSERT_EQ(Queue->Count(), 1);
    // The cast also checks that the three bets travel as one multiple-bet request and not as three
    // single ones.
    const auto request = std::dynamic_pointer_cast<IPlaceMultipleBetsReq>(Queue->Requests().front());
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->AllowFoK());
    EXPECT_EQ(request->FoKTime(), 4);
    EXPECT_FALSE(request->ShowErrors());
    const auto bets = DecodePlaceLines(request->BetsToPlace());
    ASSERT_EQ(bets.size(), 3u);
    // The book of 100 over the back prices: 100 / 3 = 33.33 after rounding to two decimals, 100 /
    // 4 = 25 and 100 / 5 = 20.
    const double stakes[] = {33.33, 25, 20};
    for (std::size_t i = 0; i < bets.size(); ++i) {
        EXPECT_EQ(bets[i].SelectionId, Runners()[i].Id);
        EXPECT_DOUBLE_EQ(bets[i].Price, Runners()[i].Back);
        EXPECT_DOUBLE_EQ(bets[i].Size, stakes[i]);
        EXPECT_EQ(bets[i].Persistence, bpSP);
    }
}

// All or nothing: runners 11 and 13 could be priced, yet the missing price of runner 12 stops the
// whole action before a request is made. This differs from a price of 1, which drops only its own
// runner.
TEST_F(PlaceBetActionsTest, BackLayAllWithOnePricelessRunnerPlacesNothing)
{
    auto market = MakeActionMarket({{11, 3.0, 3.05}, {12, 0, 0}, {13, 5.0, 5.1}});
    auto action = std::make_unique<TBackLayAllAction>();
    action->PriceIdent()->SetPriceKind(pkBackPrice);
    action->StakeIdent()->SetValue(2);
    const auto setup = MakeActionRule(std::move(action), market);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QString::fromLatin1(SBetOddsUnavailable));
    EXPECT_EQ(Queue->Count(), 0);
}

TEST_F(PlaceBetActionsTest, BackLayAllSkipsRunnersAtOneAndSaysSoOnlyWhenNothingIsLeft)
{
    // The first runner's price is 1: skipped; the others go.
    auto market = MakeActionMarket({{11, 1.01, 1.02, 1.0}, {12, 4.0, 4.1, 4.0}, {13, 5.0, 5.1, 5.0}});
    auto action = std::make_unique<TBackLayAllAction>();
    // The expression reads the last traded price, which gives 1.0, 4.0 and 5.0. The back price
    // would not do here, since the first runner's is 1.01 and so above the limit.
    action->PriceIdent()->SetPriceKind(pkSelExpr);
    action->PriceIdent()->SetSelExpr(QStringLiteral("LTP"));
    action->StakeIdent()->SetValue(2);
    const auto setup = MakeActionRule(std::move(action), market);
    setup.Rule->Action()->Exec(nullptr);
    ASSERT_EQ(Queue->Count(), 1);
    const auto request = std::dynamic_pointer_cast<IPlaceReq>(Queue->Requests()[0]);
    ASSERT_NE(request, nullptr);
    const auto bets = DecodePlaceLines(request->BetsToPlace());
    // Two lines left from three runners, still in runner order.
    ASSERT_EQ(bets.size(), 2u);
    EXPECT_EQ(bets[0].SelectionId, 12);
    EXPECT_EQ(bets[1].SelectionId, 13);

    // The same rule is run again with a stake of 0. Now every runner is skipped, and only then
    // does the action report an error.
    ActionOf<TBackLayAllAction>(setup).StakeIdent()->SetValue(0);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }),
        QStringLiteral("Back/Lay All: No bet was placed: the price is 1 or the stake is not above 0."));
    // The one request is from the first run; the second added none.
    EXPECT_EQ(Queue->Count(), 1);
}

// ---- Place a BSP Bet ---------------------------------------------------------------------

TEST_F(PlaceBetActionsTest, BSPBetsWithAndWithoutAPriceLimit)
{
    struct TCase {
        bool Limit;
        TBidType Side;
        double Price;
        TBetCategory Category;
    };
    const TCase cases[] = {{true, btLay, 5.5, bcLoC}, {false, btBack, 0, bcMoC}};
    for (const TCase& item : cases) {
        auto action = std::make_unique<TPlaceBSPBetAction>();
        action->SetBetType(item.Side);
        action->SetSPOddsLimit(item.Limit);
        // Set in both cases on purpose: with the limit switched off the 5.5 must be ignored, and
        // the bet's price is expected to be 0.
        action->SetMinMaxOdds(5.5);
        action->LiabilityAmt()->SetValue(20);
        action->SelectionIdent()->SetRow(3);
        const auto setup = RuleOf(std::move(action));
        const int before = Queue->Count();
        setup.Rule->Action()->Exec(nullptr);
        ASSERT_EQ(Queue->Count(), before + 1);
        // The queue keeps the earlier requests, so the old count is the index of the one just
        // added.
        const auto request = PlaceRequest(before);
        ASSERT_NE(request, nullptr);
        const TPlaceInstruction bet = DecodePlace(request->BetsToPlace());
        EXPECT_EQ(bet.SelectionId, 13);
        EXPECT_EQ(bet.Side, item.Side);
        EXPECT_DOUBLE_EQ(bet.Price, item.Price);
        EXPECT_DOUBLE_EQ(bet.Size, 0);
        EXPECT_EQ(bet.Category, item.Category);
        EXPECT_DOUBLE_EQ(bet.BSPLiability, 20);
        EXPECT_EQ(bet.Persistence, bpNone);
        EXPECT_FALSE(request->AllowSmallBets());
        EXPECT_FALSE(request->AllowFoK());
    }

    // No amount: nothing, and no error.
    auto empty = std::make_unique<TPlaceBSPBetAction>();
    // An action left at its defaults has no amount. Place a Bet raises an error for a stake of 0,
    // while this action simply does nothing.
    const auto setup = RuleOf(std::move(empty));
    const int before = Queue->Count();
    EXPECT_NO_THROW(setup.Rule->Action()->Exec(nullptr));
    EXPECT_EQ(Queue->Count(), before);
}

// ---- Place a Single Stop Loss ------------------------------------------------------------

TEST_F(PlaceBetActionsTest, ASingleStopLossIsStakedAtItsTriggerAndPricedOnTheLadder)
{
    // A suspended market refuses an ordinary bet, as tested above. A stop loss is only stored for
    // later, so it must be accepted here.
    Market->SetHeader(QStringLiteral("SUSPENDED"), 0, true);
    auto action = std::make_unique<TPlaceSSLAction>();
    action->SetBetType(btLay);
    // 3.03 lies between the ladder steps 3.00 and 3.05, and 2.013 between 2.00 and 2.02. With both
    // prices off the ladder the test can tell that the bet price is moved to a step and the
    // trigger is not.
    action->TriggerPrice()->SetFixedPrice(3.03);
    action->BetPrice()->SetFixedPrice(2.013);
    action->StakeIdent()->SetStakeType(stByBookPrc);
    action->StakeIdent()->SetValue(30.3);
    action->SetBetPersistence(bpIP);
    action->SelectionIdent()->SetRow(2);
    const auto setup = RuleOf(std::move(action));
    setup.Rule->Action()->Exec(nullptr);

    EXPECT_EQ(Queue->Count(), 0) << "nothing is sent at once";
    // The handle holds the list's read lock, and the item below is a reference into that list, so
    // the handle has to stay alive until the last check.
    auto list = Market->PendingSingleStopLosses().ReadLocked();
    ASSERT_EQ(list->Count(), 1);
    const TPendingSingleStopLossBet& item = (*list)[0];
    EXPECT_EQ(item.MarketId(), Market->MarketId());
    EXPECT_EQ(item.ExchangeId(), 1);
    EXPECT_EQ(item.SelectionId(), 12);
    EXPECT_EQ(item.BetType(), btLay);
    EXPECT_DOUBLE_EQ(item.TriggerAt(), 3.03) << "the trigger is compared as it is";
    EXPECT_DOUBLE_EQ(item.Odds(), 2.02) << "the bet goes on the ladder";
    EXPECT_DOUBLE_EQ(item.Stake(), 10) << "30.3 / 3.03 at the trigger, not 15.05 at the bet price";
    EXPECT_EQ(item.BetPersistence(), bpIP);
    // An exact comparison works because the fixture's clock doesn't move on between the execution
    // and this line.
    EXPECT_DOUBLE_EQ(item.CreationTime(), Time.Now());
}

TEST_F(PlaceBetActionsTest, ASingleStopLossWithoutAStakeLeavesNothing)
{
    // Both prices are valid and no stake is set, so the stake is the only possible reason for the
    // refusal.
    auto action = std::make_unique<TPlaceSSLAction>();
    action->TriggerPrice()->SetFixedPrice(3);
    action->BetPrice()->SetFixedPrice(3.5);
    const auto setup = RuleOf(std::move(action));
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QString::fromLatin1(SStakeNotAboveZero));
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 0);

    // The stake is still missing here, yet the message is about the selection: the row is looked
    // up before the stake is judged.
    ActionOf<TPlaceSSLAction>(setup).SelectionIdent()->SetRow(7);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }),
        QStringLiteral("Place a Single Stop Loss: Unable to find selection."));
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 0);
}

// A stop loss without a readable trigger would be stored at 0 and a lay one
// would fire on the first trade; one without a bet price could never be
// placed. Either is refused on the rule and nothing is added.
TEST_F(PlaceBetActionsTest, ASingleStopLossWithoutATriggerOrBetPriceIsRefused)
{
    // Row 2 has no back, lay or traded price, so a price taken from it can't be read, while row 1
    // is fully priced.
    auto market = MakeActionMarket({{11, 3.0, 3.05, 3.0}, {12, 0, 0, 0}});
    struct Case {
        const char* Name;
        TPriceKind Trigger;
        double TriggerFixed;
        TPriceKind Bet;
        int Row;
    };
    // The first two triggers depend on the empty row, the third is fixed at 1, which isn't a
    // usable price, and the last has a good trigger of 4.0 but takes its bet price from the empty
    // row. The 0 in the first two is not used, since their kind isn't a fixed price.
    const Case cases[] = {
        {"trigger from a runner with no traded price", pkLTP, 0, pkFixedPrice, 2},
        {"trigger from a runner with no back price", pkBackPrice, 0, pkFixedPrice, 2},
        {"a fixed trigger of 1", pkFixedPrice, 1, pkFixedPrice, 1},
        {"bet price from a runner with no lay price", pkFixedPrice, 4.0, pkLayPrice, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto action = std::make_unique<TPlaceSSLAction>();
        action->SetBetType(btLay);
        action->TriggerPrice()->SetPriceKind(c.Trigger);
        action->TriggerPrice()->SetFixedPrice(c.TriggerFixed);
        action->BetPrice()->SetPriceKind(c.Bet);
        // A valid fixed price, and below it a valid stake, so in the first three cases only the
        // trigger can cause the refusal.
        action->BetPrice()->SetFixedPrice(4.1);
        action->StakeIdent()->SetValue(10);
        action->SelectionIdent()->SetRow(c.Row);
        const auto setup = MakeActionRule(std::move(action), market);
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QString::fromLatin1(SBetOddsUnavailable));
        EXPECT_EQ(market->PendingSingleStopLosses().Count(), 0);
    }
}

// ---- Older settings ------------------------------------------------------------------------

TEST_F(PlaceBetActionsTest, OlderStakesBecomeFixedAmounts)
{
    TPlaceBetAction bet;
    // The older form keeps the stake and its liability flag directly on the action. Reading it
    // must pass both on to the stake object that replaced them.
    ReadObjectText("object TPlaceBetAction\r\n  Stake = 5.000000000000000000\r\n  StakeIsLiab = True\r\nend\r\n", bet);
    EXPECT_EQ(bet.StakeIdent()->StakeType(), stFixedAmount);
    EXPECT_DOUBLE_EQ(bet.StakeIdent()->Value(), 5);
    EXPECT_TRUE(bet.StakeIdent()->StakeIsLiability());
    // The space after the name matters: without it the search would also match StakeIsLiability,
    // which may well be in the text.
    EXPECT_FALSE(ObjectToText(bet).contains("StakeIsLiab ")) << "read, never written";
    // The line break and two-space indent limit the search to a property of the action itself.
    EXPECT_FALSE(ObjectToText(bet).contains("\r\n  Stake = "));

    TPlaceSSLAction stopLoss;
    // Started from another stake type to show that reading an old Stake switches the type back to
    // a fixed amount and doesn't just fill in the value.
    stopLoss.StakeIdent()->SetStakeType(stByBookPrc);
    ReadObjectText("object TPlaceSSLAction\r\n  Stake = 2.500000000000000000\r\n  StakeIsLiability = True\r\nend\r\n",
        stopLoss);
    EXPECT_EQ(stopLoss.StakeIdent()->StakeType(), stFixedAmount);
    EXPECT_DOUBLE_EQ(stopLoss.StakeIdent()->Value(), 2.5);
    EXPECT_TRUE(stopLoss.StakeIdent()->StakeIsLiability());

    TPlaceBSPBetAction bsp;
    bsp.SetLiability(12);
    EXPECT_EQ(bsp.LiabilityAmt()->StakeType(), stFixedAmount);
    EXPECT_DOUBLE_EQ(bsp.LiabilityAmt()->Value(), 12);
    bsp.LiabilityAmt()->SetValue(3);
    // The new figure is compared with the last liability, 12, not with the amount, now 3. The
    // difference of 0.0005 counts as no change, so the 3 stays; a comparison with the amount would
    // have overwritten it.
    bsp.SetLiability(12.0005);
    EXPECT_DOUBLE_EQ(bsp.LiabilityAmt()->Value(), 3) << "a value within 0.001 changes nothing";
    // The figure is written with the amount and read after it: it never
    // undoes an amount the user chose.
    bsp.LiabilityAmt()->SetStakeType(stPercOfBank);
    bsp.SetLiability(30);
    // The figure itself is stored as 30, but with a stake type other than a fixed amount it isn't
    // passed on, so the amount keeps both its type and its 3.
    EXPECT_DOUBLE_EQ(bsp.Liability(), 30);
    EXPECT_EQ(bsp.LiabilityAmt()->StakeType(), stPercOfBank);
    EXPECT_DOUBLE_EQ(bsp.LiabilityAmt()->Value(), 3);
}

// ---- Descriptions ------------------------------------------------------------------------

TEST_F(PlaceBetActionsTest, PlaceBetDescriptions)
{
    auto action = PlaceBet(pkBackPrice, 10);
    const auto setup = RuleOf(std::move(action));
    auto& bet = ActionOf<TPlaceBetAction>(setup);
    // The price text is taken from the shared function, so this test fixes the layout of the
    // description and not the wording of the price.
    const QString price = GetPriceIdentStr(*bet.PriceIdent());
    ASSERT_FALSE(price.isEmpty());
    EXPECT_EQ(bet.GetActionDescr(),
        QStringLiteral("Back 'Home'\r\nPrice: %1\r\nStake: \u00a310\r\nBP: None").arg(price));

    // The flag changes the label of the amount, and the side decides to what: Profit for a back
    // bet, Liability for a lay bet.
    bet.StakeIdent()->SetStakeIsLiability(true);
    bet.SetFoK(true);
    bet.SetFoKTime(7);
    bet.SetBetPersistence(bpIP);
    EXPECT_EQ(bet.GetActionDescr(),
        QStringLiteral("Back 'Home'\r\nPrice: %1\r\nProfit: \u00a310\r\nBP: Keep\r\nCancel after: 7 sec(s)").arg(price));
    bet.SetBetType(btLay);
    bet.PriceIdent()->SetPriceKind(pkLayPrice);
    EXPECT_TRUE(bet.GetActionDescr().contains(QStringLiteral("\r\nLiability: \u00a310\r\n")));

    // A book stake at the selection's rounded price.
    bet.StakeIdent()->SetStakeType(stByBookPrc);
    // The selection is Home and the price kind is now lay, so 30.5 / 3.05 = 10. The label is plain
    // Stake again although the liability flag is still set.
    bet.StakeIdent()->SetValue(30.5);
    EXPECT_TRUE(bet.GetActionDescr().contains(QStringLiteral("\r\nStake: \u00a310\r\n")))
        << bet.GetActionDescr().toStdString();
    // Without a market there is no price to divide by, so the stake can't be worked out and the
    // text says so.
    setup.Rule->SetMarket(nullptr);
    EXPECT_TRUE(bet.GetActionDescr().contains(QStringLiteral("\r\nStake: n/a\r\n")));
}

TEST_F(PlaceBetActionsTest, BackLayAllBSPAndStopLossDescriptions)
{
    auto all = std::make_unique<TBackLayAllAction>();
    all->SetBetType(btLay);
    all->PriceIdent()->SetFixedPrice(2.5);
    all->StakeIdent()->SetStakeType(stByBookPrc);
    // Unlike a single bet, the description shows the whole book of 100 as a total, because each
    // runner would get a stake of its own.
    all->StakeIdent()->SetValue(100);
    const auto allRule = RuleOf(std::move(all));
    auto& layAll = ActionOf<TBackLayAllAction>(allRule);
    EXPECT_EQ(layAll.GetActionDescr(), QStringLiteral("Lay All\r\nPrice: 2.5\r\nTotal Stake: \u00a3100\r\nBP: None"));
    layAll.StakeIdent()->SetStakeType(stSelExpr);
    // Two spaces and 120 characters go in; the spaces are trimmed first, then the rest is cut to
    // 100 characters with dots added.
    layAll.StakeIdent()->SetSelExpr(QStringLiteral("  ") + QString(120, QLatin1Char('x')));
    EXPECT_EQ(layAll.GetActionDescr(),
        QStringLiteral("Lay All\r\nPrice: 2.5\r\nStake: %1...\r\nBP: None").arg(QString(100, QLatin1Char('x'))));

    auto bsp = std::make_unique<TPlaceBSPBetAction>();
    bsp->SetBetType(btLay);
    bsp->SetMinMaxOdds(5.5);
    bsp->LiabilityAmt()->SetValue(20);
    const auto bspRule = RuleOf(std::move(bsp));
    auto& spBet = ActionOf<TPlaceBSPBetAction>(bspRule);
    EXPECT_EQ(spBet.GetActionDescr(), QStringLiteral("Lay 'Home' at BSP\r\nLiability: \u00a320\r\nMax Odds: 5.5"));
    spBet.SetBetType(btBack);
    spBet.SetSPOddsLimit(false);
    EXPECT_EQ(spBet.GetActionDescr(), QStringLiteral("Back 'Home' at BSP\r\nStake: \u00a320"));
    // With the market gone the amount becomes n/a, even though it is a fixed 20, while the
    // selection's name is still shown.
    bspRule.Rule->SetMarket(nullptr);
    EXPECT_EQ(spBet.GetActionDescr(), QStringLiteral("Back 'Home' at BSP\r\nStake: n/a"));

    auto ssl = std::make_unique<TPlaceSSLAction>();
    // The trigger and bet price differ so that the stake tells which one was used: 30 / 3 = 10 at
    // the trigger, against 15 at the bet price.
    ssl->TriggerPrice()->SetFixedPrice(3);
    ssl->BetPrice()->SetFixedPrice(2);
    ssl->StakeIdent()->SetStakeType(stByBookPrc);
    ssl->StakeIdent()->SetValue(30);
    const auto sslRule = RuleOf(std::move(ssl));
    // The stake as the bet gets it: at the trigger.
    EXPECT_EQ(ActionOf<TPlaceSSLAction>(sslRule).GetActionDescr(),
        QStringLiteral("Back-SSL('Home')\r\nTrigger Odds: 3\r\nBet Odds: 2\r\nStake: \u00a310\r\nBP: None"));
}

TEST_F(PlaceBetActionsTest, DescriptionsWhosePriceExpressionFailsShowNoStake)
{
    // Stakes priced at the selection, over prices whose expressions fail:
    // the rules panel gets "n/a", never an exception.
    const QString broken = QStringLiteral("LTP * (2");
    auto bet = PlaceBet(pkSelExpr, 30);
    bet->PriceIdent()->SetSelExpr(broken);
    bet->StakeIdent()->SetStakeType(stByBookPrc);
    auto ssl = std::make_unique<TPlaceSSLAction>();
    ssl->TriggerPrice()->SetPriceKind(pkSelExpr);
    ssl->TriggerPrice()->SetSelExpr(QStringLiteral("NoSuchFunction(1)"));
    ssl->BetPrice()->SetFixedPrice(2);
    ssl->StakeIdent()->SetStakeType(stByBookPrc);
    ssl->StakeIdent()->SetValue(30);
    std::vector<std::unique_ptr<TSelectionAction>> actions;
    actions.push_back(std::move(bet));
    actions.push_back(std::move(ssl));
    for (auto& action : actions) {
        const auto setup = RuleOf(std::move(action));
        // The same bad price must stop Exec with an error, whereas the description below has to
        // absorb it and still return text.
        EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }).isEmpty(), false)
            << "the execution refuses the price";
        QString descr;
        EXPECT_NO_THROW(descr = setup.Rule->Action()->GetActionDescr());
        EXPECT_TRUE(descr.contains(QStringLiteral("\r\nStake: n/a\r\n"))) << descr.toStdString();
    }
    EXPECT_EQ(Queue->Count(), 0);
    EXPECT_EQ(Market->PendingSingleStopLosses().Count(), 0);
}

TEST_F(PlaceBetActionsTest, DescriptionsOfAnUnknownOtherMarketComeAtOnce)
{
    std::vector<std::unique_ptr<TSelectionAction>> actions;
    actions.push_back(PlaceBet(pkBackPrice, 10));
    actions.push_back(std::make_unique<TBackLayAllAction>());
    actions.push_back(std::make_unique<TPlaceBSPBetAction>());
    auto ssl = std::make_unique<TPlaceSSLAction>();
    ssl->StakeIdent()->SetStakeType(stSelExpr);
    actions.push_back(std::move(ssl));
    for (auto& action : actions) {
        // The rule keeps the fixture's market, but the action now points to another one that isn't
        // known here. The description must name that market's type and must not borrow the runner
        // name Home from the rule's own market.
        action->MarketIdent()->SetIdentKind(mikOther);
        action->MarketIdent()->SetOtherMarketType(OverUnder);
        const auto setup = RuleOf(std::move(action));
        const QString descr = setup.Rule->Action()->GetActionDescr();
        EXPECT_TRUE(descr.contains(QStringLiteral("\r\nMarket: OVER_UNDER_25"))) << descr.toStdString();
        EXPECT_FALSE(descr.contains(QStringLiteral("Home"))) << descr.toStdString();
    }
    // The manual clock records time spent sleeping. Zero shows that no description waited for the
    // other market to turn up, which would hold up whoever asks for the text.
    EXPECT_EQ(Time.Manual().SleptMs(), 0);
}

} // namespace
