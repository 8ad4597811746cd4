// Rule actions through the program's real transaction queue: against the
// local exchange over HTTPS, and in simulation into the matcher.

#include <tests/automation/auto_market_exchange_fixture.h>

#include <automation/actions/action_registry.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>
#include <automation/wait_obj.h>
#include <exchange/betfair_api.h>
#include <exchange/simulation_mgr.h>
#include <market/market_helpers.h>
#include <model/bet_records.h>
#include <model/market_info.h>
#include <model/record_fields.h>
#include <model/trading_pair.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// A selection of another class than TContender counts as 0 here, the same as a level one, while an
// index past the end throws from at(). Tests therefore check the list's size before they read from
// it.
double PLOf(const TContenderList& selections, std::size_t index)
{
    const auto* selection = dynamic_cast<const TContender*>(selections.at(index).get());
    return selection ? selection->ProfitLoss() : 0;
}

// The static builders make an action, Run executes it, and the outcome is read back from one of
// three places: the orders the local exchange holds, the bet lines the simulation's matcher holds,
// or the market's own pending bets and trading pairs.
class ActionsExchangeTest : public TAutoMarketExchangeTest {
protected:
    ActionsExchangeTest()
        : TAutoMarketExchangeTest(7500)
    {
    }

    static void SetUpTestSuite()
    {
        // This function hides the base's static one of the same name, so the base's has to be
        // called explicitly or its setup would be skipped.
        TAutoMarketExchangeTest::SetUpTestSuite();
        RegisterRuleModelClasses();
        RegisterRuleActions();
    }

    // A strategy's rule on the market holding the action; the action runs as
    // the executor runs it, and everything it started is finished after.
    void Run(const std::shared_ptr<TScriptedAutoMarket>& market, std::unique_ptr<TRuleAction> action)
    {
        // Strategy and rule are owned by this function alone, so the wait below also keeps them
        // alive until the market has no request under way.
        auto strategy = std::make_shared<TAutoStrategy>();
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("R"));
        rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        rule->SetMarket(market);
        // A failed ASSERT leaves only Run; the calling test goes on with whatever state was
        // reached.
        ASSERT_NO_THROW(rule->Action()->Exec(std::make_shared<TWaitObj>()));
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0; }));
        // Read after the wait, so an error recorded while the requests were finishing is seen as
        // well as one left by Exec itself.
        EXPECT_EQ(rule->LastErrorMsg(), QString());
    }

    // The simulated bets as a bets refresh takes them in.
    void TakeInSimulatedBets(TScriptedAutoMarket& market)
    {
        // The matcher is brought up to date before its lines are read, otherwise the market would
        // take in bets as they stood before the update.
        UpdateSimulatedMarket(market);
        QString unmatched;
        QString matched;
        GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
        // The order of arguments turns round here: the lines come out unmatched first, but
        // PushBets takes the matched ones first.
        market.PushBets(SplitRecordLines(matched), SplitRecordLines(unmatched));
    }

    // No side is set, so the tests rely on the action's default, which arrives at the exchange as
    // BACK.
    static std::unique_ptr<TRuleAction> BackBet()
    {
        auto action = std::make_unique<TPlaceBetAction>();
        action->PriceIdent()->SetFixedPrice(3.0);
        action->StakeIdent()->SetValue(5);
        return action;
    }

    static std::unique_ptr<TRuleAction> BackTrade()
    {
        auto action = std::make_unique<TPlaceTradeAction>();
        action->InitialBetPrice()->SetFixedPrice(3.0);
        action->StakeIdent()->SetValue(5);
        // This gives the trading pair the one pending stop-loss bet that ExpectTrade counts.
        action->SetStopLoss(true);
        return action;
    }

    // Five runners, one winner, in simulation: best backs 4, 5, 8, 10, 20.
    std::shared_ptr<TScriptedAutoMarket> FiveRunners()
    {
        auto market = std::make_shared<TScriptedAutoMarket>(1, SimMarketId());
        market->SetHeader(QStringLiteral("OPEN"), 0, true);
        market->MarketInfo().WriteLocked()->SetNumberOfWinners(1);
        const double backs[] = {4, 5, 8, 10, 20};
        // The ids run from 21 to 25, and ResultsIfWins loops over the same range, so the two must
        // change together.
        for (int i = 0; i < 5; ++i)
            market->AddSelection(21 + i, 0, backs[i], backs[i] + 0.2);
        market->SetInSimulation(true);
        UpdateSimulatedMarket(*market);
        return market;
    }

    // Only dtProfit puts the amount into ProfitAmt; any other type puts it into LiabilAmt.
    static std::unique_ptr<TRuleAction> BackDutch(DutchingActionTypes::TDutchingType type, double amount)
    {
        auto action = std::make_unique<TDutchingAction>();
        action->SetDutchingType(type);
        (type == dtProfit ? action->ProfitAmt() : action->LiabilAmt())->SetValue(amount);
        return action;
    }

    // What the back bets the matcher holds, matched or not, give if each of
    // the five runners wins.
    std::map<qint64, double> ResultsIfWins() const
    {
        QString unmatched;
        QString matched;
        GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
        QList<TBetLine> bets = DecodeBetLines(unmatched);
        bets.append(DecodeBetLines(matched));
        std::map<qint64, double> results;
        for (qint64 winner = 21; winner <= 25; ++winner) {
            double result = 0;
            for (const TBetLine& bet : bets) {
                EXPECT_EQ(bet.Side, btBack);
                // A winning back gains (price - 1) times its size and any other loses its size.
                // The formula holds for backs only, hence the check on the side before it.
                result += bet.SelectionId == winner ? (bet.Price - 1) * bet.Size : -bet.Size;
            }
            results[winner] = result;
        }
        return results;
    }

    static void ExpectTrade(TScriptedAutoMarket& market)
    {
        {
            // The inner block drops the read lock on the pairs before the pending bets are locked,
            // so the two are not held together.
            auto pairs = market.TradingPairs().ReadLocked();
            ASSERT_EQ(pairs->Count(), 1);
            EXPECT_EQ((*pairs)[0].PendingStopLossBets().Count(), 1);
        }
        auto pending = market.PendingBets().ReadLocked();
        ASSERT_EQ(pending->Count(), 1);
        EXPECT_EQ((*pending)[0].BidType(), btLay);
        // The closing lay is one price step under the opening back: steps between 2 and 3 are
        // 0.02, so 3.0 gives 2.98.
        EXPECT_DOUBLE_EQ((*pending)[0].Odds(), 2.98);
        EXPECT_DOUBLE_EQ((*pending)[0].Stake(), 5);
    }
};

TEST_F(ActionsExchangeTest, ABetAndATradeAtTheExchange)
{
    const auto market = MakeMarket(LiveMarketId, false);
    Run(market, BackBet());
    const auto orders = Betting->Orders("1.100");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].Side, "BACK");
    EXPECT_DOUBLE_EQ(orders[0].Price, 3.0);
    EXPECT_DOUBLE_EQ(orders[0].Size, 5);

    Run(market, BackTrade());
    // The trade adds only its opening back to the exchange's orders. Its closing lay stays in the
    // market's pending bets, where ExpectTrade looks for it.
    EXPECT_EQ(Betting->Orders("1.100").size(), 2u);
    ExpectTrade(*market);
}

TEST_F(ActionsExchangeTest, ABetAndATradeInSimulation)
{
    const auto market = MakeMarket(SimMarketId(), true);
    Run(market, BackBet());
    Run(market, BackTrade());
    // Simulated bets must not reach the exchange, so no placeOrders request may have been
    // received.
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
    // The two lines are the plain bet and the trade's opening back, both at 3.0.
    EXPECT_EQ(SplitRecordLines(unmatched).size(), 2) << "backs above the best back price wait";
    ExpectTrade(*market);
}

TEST_F(ActionsExchangeTest, ADutchOfFiveRunnersReturnsTheSameWhicheverWins)
{
    const auto market = FiveRunners();
    // A total stake of 72.50 over a 72.5% book returns 100: 27.50 profit.
    Run(market, BackDutch(dtMaxLiability, 72.5));
    // The stakes are 100 / price: 25, 20, 12.5, 10 and 5. If runner 21 wins, 3 * 25 - 47.5 = 27.5.
    for (const auto& [winner, result] : ResultsIfWins())
        EXPECT_NEAR(result, 27.5, 0.01) << winner;
    EXPECT_TRUE(Double().CallsTo(TExchangeDouble::BettingPath("placeOrders")).empty());

    // By profit: 11 more whichever wins.
    Run(market, BackDutch(dtProfit, 11));
    // The matcher still holds the first dutch, so the results add up: 27.5 + 11 = 38.5. The second
    // one returns 40 for stakes of 29, that is 10, 8, 5, 4 and 2.
    for (const auto& [winner, result] : ResultsIfWins())
        EXPECT_NEAR(result, 38.5, 0.01) << winner;
}

TEST_F(ActionsExchangeTest, GreenUpAllLevelsABackBetsProfitAndLossInSimulation)
{
    const auto market = MakeMarket(SimMarketId(), true);
    market->AddSelection(12, 0, 1.98, 2.0);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }
    UpdateSimulatedMarket(*market);

    auto back = std::make_unique<TPlaceBetAction>();
    back->PriceIdent()->SetFixedPrice(2.0);
    back->StakeIdent()->SetValue(10);
    Run(market, std::move(back));
    // The market learns of simulated bets only through this step; without it the profit and loss
    // below and the green-up would work from a market with no bets.
    TakeInSimulatedBets(*market);
    {
        const TContenderList selections = CloneSelectionsWithPL(MarketParts(*market));
        ASSERT_EQ(selections.size(), 2u);
        // 10 at 2.0 wins 10 * (2.0 - 1) = 10 on the first runner and loses the stake of 10 if the
        // other one wins.
        ASSERT_NEAR(PLOf(selections, 0), 10, 0.001) << "the back bet is matched";
        ASSERT_NEAR(PLOf(selections, 1), -10, 0.001);
    }

    Run(market, std::make_unique<TGreenUpAllAction>());
    TakeInSimulatedBets(*market);
    QString unmatched;
    QString matched;
    GetSimulatedBetLines(1, SimMarketId(), unmatched, matched, 0);
    // Nothing may be left waiting, since an unmatched hedge would not level the results.
    EXPECT_TRUE(unmatched.isEmpty()) << unmatched.toStdString();
    const TContenderList selections = CloneSelectionsWithPL(MarketParts(*market));
    const double ifHomeWins = PLOf(selections, 0);
    const double ifAwayWins = PLOf(selections, 1);
    EXPECT_NEAR(ifHomeWins, ifAwayWins, 0.03) << ifHomeWins << " / " << ifAwayWins;
    // Levelling costs the spread. With a lay at 2.02, for example, L = 20 / 2.02 = 9.90 and both
    // results are about -0.10.
    EXPECT_GT(ifHomeWins, -0.5);
}

// A part of a bet matched while the green-up's cancel runs is hedged too:
// the hedge is worked out from the bets as they stand after the cancel.
TEST_F(ActionsExchangeTest, AGreenUpHedgesWhatWasMatchedWhileItsCancelRan)
{
    // The exchange's market gets the same second runner, with the same id and best prices, as the
    // local market gets below.
    Betting->UpdateMarket("1.100", [](TDoubleMarket& m) {
        TDoubleRunner away;
        away.SelectionId = 12;
        away.Name = "Away";
        away.AvailableToBack = {{1.98, 30}};
        away.AvailableToLay = {{2.0, 30}};
        m.Runners.push_back(away);
    });
    const auto market = MakeMarket(LiveMarketId, false);
    market->AddSelection(12, 0, 1.98, 2.0);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetBettingType(mtOdds);
        info->SetNumberOfWinners(1);
    }
    auto api = std::make_shared<TBetfairAPI>();
    api->SetSessionToken(QString::fromStdString(Token));
    market->SetBFAPI(api);
    // The first wait lets earlier requests end before the refresh starts, the second lets the
    // refresh itself end. A failed ASSERT in here leaves only the lambda.
    const auto readBets = [&] {
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0 && !market->InAsync(); }, 30000));
        market->AsyncRefreshBetsInternal();
        ASSERT_TRUE(WaitFor([&] { return market->TransReqCount() == 0 && !market->InAsync(); }, 30000));
    };

    // Home: 10 backed at 2.0 (matched), 10 more offered at 3.0 (waiting).
    for (const double price : {2.0, 3.0}) {
        const auto placed = market->AsyncPlaceBets(PlaceLine(11, btBack, bpNone, price, 10), false, false, 0, false,
                                                   {}, {}, {}, 0, true);
        ASSERT_TRUE(placed->WaitFor(30000));
        ASSERT_TRUE(placed->ErrorMsg().isEmpty()) << placed->ErrorMsg().toStdString();
    }
    readBets();
    std::string waiting;
    // Picks the order that can still be matched, which is the one at 3.0; the check after the loop
    // stops the test if none is open.
    for (const TDoubleOrder& order : Betting->Orders("1.100"))
        waiting = order.Executable() ? order.BetId : waiting;
    ASSERT_FALSE(waiting.empty());
    // 4 of it are matched before the cancel comes; the market has not read
    // that yet.
    Betting->MatchOrder(waiting, 4);

    auto greenUp = std::make_unique<TGreenUpSelectionAction>();
    // Row 1 is Home, the runner whose lays are summed below.
    greenUp->SelectionIdent()->SetRow(1);
    Run(market, std::move(greenUp));

    // Home wins: 10 + 8 = 18; Home loses: -14. Laying L at 2.02 levels them:
    // 18 - 1.02 L = -14 + L, L = 32 / 2.02.
    double laid = 0;
    for (const TDoubleOrder& order : Betting->Orders("1.100"))
        laid += order.Side == "LAY" && order.SelectionId == 11 ? order.Size : 0;
    // Hedging only the 10 matched at first would give 20 / 2.02 = 9.90, so the total shows which
    // bets the hedge was worked out from.
    EXPECT_NEAR(laid, 15.84, 0.01) << "the 4 matched meanwhile are not hedged";
    // The 6 still unmatched must have been cancelled, or they could be matched later and upset the
    // hedge.
    EXPECT_FALSE(Betting->Order(waiting).Executable());
}

} // namespace
