// The dutching action: which selections it chooses, the prices it bets at,
// the calculator it hands them to, its links to other rules, its
// description, and what strategy files hold of it.

#include "actions_fixture.h"

#include <automation/actions/dutching_action.h>
#include <automation/index_list.h>
#include <market/bet_requests.h>
#include <market/dutching.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/market_info.h>

#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Ten runners in start order; by best back price ascending they are 102,
// 104, 106, 101, 108, 103, 109, 105, 107, 110.
std::vector<TActionRunner> TenRunners()
{
    // The back prices all differ, so a sort by back price has one possible order and each place in
    // the market belongs to one known id. Start order differs from price order, so a test that
    // skipped the sort would get other ids.
    const double backs[] = {8, 3, 12, 5, 20, 6, 30, 10, 15, 50};
    std::vector<TActionRunner> runners;
    for (int i = 0; i < 10; ++i)
        runners.push_back({101 + i, backs[i], backs[i] + 0.2, backs[i]});
    return runners;
}

// Keeps the order of the bets, so comparing the result with a list checks the order of the
// selections as well as the choice. The cast narrows the 64-bit id, which is harmless for the
// small ids used in these tests.
std::vector<qint32> IdsOf(const std::vector<TPlaceInstruction>& bets)
{
    std::vector<qint32> ids;
    for (const TPlaceInstruction& bet : bets)
        ids.push_back(static_cast<qint32>(bet.SelectionId));
    return ids;
}

// The result of a book of bets when `winner` wins.
double ResultIfWins(const std::vector<TPlaceInstruction>& bets, qint64 winner)
{
    // A back bet wins (Price - 1) * Size on the winner and loses Size on the others; a lay bet is
    // the same with the sign turned. Backing at 4 for 10 and at 5 for 8, a win of the first gives
    // 30 - 8 = 22. A winner that has no bet makes every back bet lose and every lay bet win.
    double result = 0;
    for (const TPlaceInstruction& bet : bets) {
        const double sign = bet.Side == btBack ? 1 : -1;
        result += sign * (bet.SelectionId == winner ? (bet.Price - 1) * bet.Size : -bet.Size);
    }
    return result;
}

// Builds an action that is not yet in a rule. The selection type and sort order keep their
// defaults, which take all selections in market order, so tests that want places or linked rules
// must set them afterwards.
std::unique_ptr<TDutchingAction> Dutching(TBidType side = btBack,
    DutchingActionTypes::TDutchingType type = dtMaxLiability, double amount = 10)
{
    auto action = std::make_unique<TDutchingAction>();
    action->SetBetType(side);
    // Each side at its own best price.
    action->BetPrice()->SetPriceKind2(side == btLay ? TPriceKind2::pkLay : TPriceKind2::pkBack);
    // The type decides which amount object is used, so the amount goes into ProfitAmt for dtProfit
    // and into LiabilAmt otherwise. The other one keeps its default, and a test that changes the
    // type later sees that default.
    action->SetDutchingType(type);
    (type == dtProfit ? action->ProfitAmt() : action->LiabilAmt())->SetValue(amount);
    return action;
}

// Adds to the shared fixture a way to run a rule and to read back what reached the queue. Requests
// stay in the queue for the length of a test, so a test that runs several cases must note
// Queue->Count() before each run and pass it to Bets().
class DutchingActionTest : public ActionTest {
protected:
    // Runs the rule's action; its error message, empty when none.
    QString Run(const TActionRule& setup)
    {
        return ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); });
    }

    // The bets of the dutching request at `index`; none when there is none.
    std::vector<TPlaceInstruction> Bets(int index = 0) const
    {
        const auto requests = Queue->Requests();
        if (index >= static_cast<int>(requests.size()))
            return {};
        // The queue holds requests of a general type, so the cast also checks that the action sent
        // a dutching request and not another kind of bet request.
        const auto request
            = std::dynamic_pointer_cast<IPlaceDutchingBetsReq>(requests[static_cast<std::size_t>(index)]);
        // This has to be EXPECT and not ASSERT: the gtest ASSERT macros return without a value,
        // which a function returning a vector does not allow. The next line therefore handles the
        // null itself and gives back no bets.
        EXPECT_NE(request, nullptr);
        return request ? DecodePlaceLines(request->BetsToPlace()) : std::vector<TPlaceInstruction>();
    }
};

// ---- Choosing selections ---------------------------------------------------------------

TEST_F(DutchingActionTest, PlacesOfTheSortedMarketEachOnce)
{
    const auto market = MakeActionMarket(TenRunners());
    // A case has either the ids expected, in order, or an error text. Both empty means that the
    // action runs and chooses nothing.
    struct TCase {
        const char* Selections;
        RuleIdentTypes::TSortOrder Order;
        std::vector<qint32> Ids;
        QString Error;
    };
    const auto asc = RuleIdentTypes::TSortOrder::soAsc;
    // Places count from 1 in the sorted market, and En counts from the end: of ten, E1 is place
    // 10, E2 is place 9 (id 107) and E10 is place 1. E11 comes to 11 - 11 = 0, which is why its
    // error names 0. A range may be given backwards, and a selection named twice is kept at its
    // first mention. One bad place refuses the whole list: "2,11" bets on nothing.
    const TCase cases[] = {
        {"1,3-5,E2", asc, {102, 106, 101, 108, 107}, {}},
        {"5-2", asc, {104, 106, 101, 108}, {}},
        {"1, 1,2-3,3,E10", asc, {102, 104, 106}, {}},
        {"1,E1", RuleIdentTypes::TSortOrder::soDesc, {110, 102}, {}},
        {"", asc, {}, {}},
        {"0", asc, {}, QStringLiteral("Selection Index (0) is out of range.")},
        {"2,11", asc, {}, QStringLiteral("Selection Index (11) is out of range.")},
        {"E11", asc, {}, QStringLiteral("Selection Index (0) is out of range.")},
        {"3-12", asc, {}, QStringLiteral("Selection Index (12) is out of range.")},
        {"E", asc, {}, QStringLiteral("Unable to parse Idx string \"E\"")},
        {"99999999999", asc, {}, QStringLiteral("Unable to parse Idx string \"99999999999\"")},
        {"1-", asc, {}, QString::fromLatin1(UnknownIndexItemText).arg(QString())},
    };
    for (const TCase& item : cases) {
        auto action = Dutching();
        action->SetSelectionType(stSelection);
        action->SetSortBy(RuleIdentTypes::TSortBy::sbBackOdds);
        action->SetSortOrder(item.Order);
        action->SetSelections(QString::fromLatin1(item.Selections));
        const auto setup = MakeActionRule(std::move(action), market);
        // The queue is shared by the cases, so the number of requests before the run is also the
        // index of the one this case adds.
        const int before = Queue->Count();
        // Both outcomes are checked: a run that ends without an error must belong to a case with
        // no error text, and a thrown one must carry exactly the text of the case. Another
        // exception type is not caught here and fails the test.
        try {
            setup.Rule->Action()->Exec(nullptr);
            EXPECT_TRUE(item.Error.isEmpty()) << item.Selections;
        } catch (const EActionException& error) {
            EXPECT_EQ(error.Message(), item.Error) << item.Selections;
        }
        if (item.Ids.empty()) {
            // Nothing chosen is nothing placed, and no error.
            EXPECT_EQ(Queue->Count(), before) << item.Selections;
            continue;
        }
        // ASSERT stops the test here, since with no new request the comparison below would only
        // report a second, misleading failure.
        ASSERT_EQ(Queue->Count(), before + 1) << item.Selections;
        EXPECT_EQ(IdsOf(Bets(before)), item.Ids) << item.Selections;
    }
}

TEST_F(DutchingActionTest, AllSelectionsInTheMarketsOrder)
{
    // The prices 4, 5 and 8 make a book of 0.25 + 0.2 + 0.125 = 0.575, so a total of 30 splits
    // into about 13.04, 10.43 and 6.52.
    const auto market = MakeActionMarket({{11, 4, 4.1}, {12, 5, 5.1}, {13, 8, 8.2}});
    const auto setup = MakeActionRule(Dutching(btBack, dtMaxLiability, 30), market);
    EXPECT_EQ(Run(setup), QString());
    const auto bets = Bets();
    EXPECT_EQ(IdsOf(bets), (std::vector<qint32>{11, 12, 13}));
    double total = 0;
    for (const TPlaceInstruction& bet : bets) {
        total += bet.Size;
        EXPECT_EQ(bet.Side, btBack);
        EXPECT_EQ(bet.Category, bcE);
    }
    // The tolerance is three times half a penny, the most that rounding three stakes to the penny
    // can move the total. The rounded stakes above add up to 29.99.
    EXPECT_NEAR(total, 30, 0.015);
}

// A strategy whose first rule dutches the selections of the rules it links;
// the others are "per-selection copies" with their names and tags.
struct TLinkedRule {
    // Used for the strategy's rule name, which descriptions and the link tests read back.
    const char* Name;
    // Rules with the same positive tag as the linked rule form its group when the strategy runs.
    qint64 Tag;
    // The name of the runner the rule acted on. It is matched to the market's runners without
    // regard to case, and a name that matches none adds no selection.
    const char* Selection;
    // How often the rule has run. With 0 its selection is not used, even when it names a runner in
    // the market.
    int ExecCount;
};

// Puts the action into rule 0 of a new strategy and the others after it, so others[0] is
// GetRule(1). No link is set here: the caller sets the design link and then calls
// ValidateLinkedRules(true), which turns it into the group.
TActionRule LinkedStrategy(std::unique_ptr<TDutchingAction> action, const std::vector<TLinkedRule>& others,
    const std::shared_ptr<TReadOnlyMarket>& market)
{
    action->SetSelectionType(stRule);
    TActionRule setup = MakeActionRule(std::move(action), market);
    for (const TLinkedRule& other : others) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QString::fromLatin1(other.Name));
        rule->SetTag(other.Tag);
        rule->SetSelectionNameToDraw(QString::fromLatin1(other.Selection));
        rule->SetExecCount(other.ExecCount);
        setup.Strategy->AddRule(rule);
    }
    return setup;
}

// The rule must hold a TDutchingAction, as the cast is not checked for null. The reference points
// into the rule's own action, so it is good only while the rule keeps that action.
TDutchingAction& DutchingOf(const TAutoRule& rule)
{
    return *dynamic_cast<TDutchingAction*>(rule.Action());
}

TEST_F(DutchingActionTest, LinkedRulesThatHaveNotRunChooseNothing)
{
    const auto market = MakeActionMarket({{11, 3, 3.05}, {12, 4, 4.1}});
    const auto setup = LinkedStrategy(Dutching(),
        {{"A", 5, "Runner 11", 0}, {"B", 5, "Runner 12", 0}}, market);
    // The design link has to be set before ValidateLinkedRules(true), which starts from it to
    // collect the rules with the same tag.
    DutchingOf(*setup.Rule).SetLinkedRuleDsgnTime(setup.Strategy->GetRule(1));
    setup.Strategy->ValidateLinkedRules(true);
    // Shows that both links were made, so the empty result below comes from the execution counts
    // of 0 and not from missing links.
    ASSERT_EQ(DutchingOf(*setup.Rule).LinkedRulesRuntime().size(), 2u);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QString());
    EXPECT_EQ(Queue->Count(), 0);
}

TEST_F(DutchingActionTest, TwoLinkedRulesOnOneSelectionDutchItOnce)
{
    // Counted twice, the lay book would hold "every selection" with Away
    // missing, and its check would refuse the market.
    const auto market = MakeActionMarket({{11, 2.0, 2.02, 0, QStringLiteral("Home")},
        {12, 2.0, 2.02, 0, QStringLiteral("Away")}});
    // "Home" and "HOME" name the same runner, and "Nobody" names none, so three linked rules leave
    // one selection. At 2.02 twice the lay book would be about 99%, which the whole-market check
    // refuses; with only Home in it, the book is part of the market and passes.
    const auto setup = LinkedStrategy(Dutching(btLay, dtMaxLiability, 10),
        {{"A", 5, "Home", 1}, {"B", 5, "HOME", 1}, {"C", 5, "Nobody", 1}}, market);
    DutchingOf(*setup.Rule).SetLinkedRuleDsgnTime(setup.Strategy->GetRule(1));
    setup.Strategy->ValidateLinkedRules(true);
    EXPECT_EQ(ErrorMessageOf([&] { setup.Rule->Action()->Exec(nullptr); }), QString());
    const auto bets = Bets();
    ASSERT_EQ(bets.size(), 1u);
    EXPECT_EQ(bets[0].SelectionId, 11);
    EXPECT_EQ(bets[0].Side, btLay);
}

TEST_F(DutchingActionTest, AWorkingCopyReadsTheLinksOfTheRuleInTheStrategy)
{
    const auto market = MakeActionMarket({{11, 3, 3.05}, {12, 4, 4.1}, {13, 5, 5.1}});
    // The links name runner 13 before runner 11, against the order of the market, so the bets show
    // which of the two orders is followed.
    const auto setup = LinkedStrategy(Dutching(btBack, dtMaxLiability, 12),
        {{"A", 5, "Runner 13", 1}, {"B", 5, "Runner 11", 2}}, market);
    DutchingOf(*setup.Rule).SetLinkedRuleDsgnTime(setup.Strategy->GetRule(1));
    setup.Strategy->ValidateLinkedRules(true);

    const auto copy = CloneRule(*setup.Rule, true, true);
    // The copy holds no run-time links of its own; through its parent the action reaches the links
    // of the rule in the strategy. Without this call it would have none to read.
    copy->SetParentRule(setup.Rule);
    copy->SetMarket(market);
    EXPECT_TRUE(DutchingOf(*copy).LinkedRulesRuntime().empty());
    EXPECT_EQ(ErrorMessageOf([&] { copy->Action()->Exec(nullptr); }), QString());
    // Selections from linked rules come in the order of the links, 13 and then 11, not in market
    // order.
    EXPECT_EQ(IdsOf(Bets()), (std::vector<qint32>{13, 11}));

    // A link whose rule was freed drops out.
    std::shared_ptr<TAutoRule> first = setup.Strategy->GetRule(1);
    // Watches the rule without owning it, so that the test can tell when the last owner has let
    // go.
    const std::weak_ptr<TAutoRule> gone = first;
    // The strategy gives up its ownership here and the test gives up its own on the next line. The
    // local pointer must still be held at this point, since the rule is named by its address.
    setup.Strategy->RemoveRule(first.get());
    first.reset();
    // Proves that neither the dutching action nor the copy keeps a linked rule alive. If one did,
    // the run below would not be testing a freed link.
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(ErrorMessageOf([&] { copy->Action()->Exec(nullptr); }), QString());
    EXPECT_EQ(IdsOf(Bets(1)), (std::vector<qint32>{11}));
}

// ---- Links in strategy files ------------------------------------------------------------

QByteArray TaggedStrategyText(const char* dutchingLinks, qint64 linkedTag)
{
    // The rules are, by index, Dutch 0, R1 1, R2 2, Other 3 and R3 4. R2 and R3 have tag 7 and
    // Other has 3, so linkedTag decides whether R1 belongs to their group. The links text goes
    // inside the action's object and must be whole lines ending in CR LF.
    return QByteArray("object TAutoStrategy\r\n"
                      "  StrategyName = 'Tags'\r\n"
                      "  object TAutoRule\r\n"
                      "    RuleName = 'Dutch'\r\n"
                      "    object TDutchingAction\r\n"
                      "      SelectionType = stRule\r\n")
        + dutchingLinks
        + "    end\r\n"
          "  end\r\n"
          "  object TAutoRule\r\n"
          "    RuleName = 'R1'\r\n"
          "    Tag = "
        + QByteArray::number(linkedTag)
        + "\r\n"
          "  end\r\n"
          "  object TAutoRule\r\n"
          "    RuleName = 'R2'\r\n"
          "    Tag = 7\r\n"
          "  end\r\n"
          "  object TAutoRule\r\n"
          "    RuleName = 'Other'\r\n"
          "    Tag = 3\r\n"
          "  end\r\n"
          "  object TAutoRule\r\n"
          "    RuleName = 'R3'\r\n"
          "    Tag = 7\r\n"
          "  end\r\n"
          "end\r\n";
}

// Keeps the order of the rules, so the joined names also check the order of the group.
QStringList NamesOf(const std::vector<std::shared_ptr<TAutoRule>>& rules)
{
    QStringList names;
    for (const auto& rule : rules)
        names.append(rule->RuleName());
    return names;
}

TEST_F(DutchingActionTest, ARunningStrategyLinksTheTagGroupOfTheLinkedRule)
{
    // Links is the text put into the action, Tag the tag of R1, and Runtime says whether the
    // strategy is switched to running after the read. Design is the name of the design link left
    // afterwards, empty when there is none.
    struct TCase {
        const char* Links;
        qint64 Tag;
        bool Runtime;
        const char* Expected; // names joined by ","
        const char* Design;
    };
    // A running strategy has no design link left, so Design is empty in each of those cases. An
    // index with no rule behind it is passed over: of 3, 4 and 9 only Other and R3 remain, and a
    // design index of 8 in a strategy of five rules gives no link.
    const TCase cases[] = {
        // The group from the linked rule on, in strategy order.
        {"      LinkedRuleIdx = 1\r\n", 7, true, "R1,R2,R3", ""},
        // A group starts at the linked rule: earlier members stay out.
        {"      LinkedRuleIdx = 2\r\n", 7, true, "R2,R3", ""},
        // No positive tag: no group.
        {"      LinkedRuleIdx = 1\r\n", 0, true, "", ""},
        {"      LinkedRuleIdx = 1\r\n", -4, true, "", ""},
        // Stored run-time indexes fill an empty list.
        {"      LinkedRulesRuntime = (\r\n        3\r\n        4\r\n        9)\r\n", 0, true, "Other,R3", ""},
        // Stored indexes are links from the moment they are read: no group.
        {"      LinkedRuleIdx = 1\r\n      LinkedRulesRuntime = (\r\n        3)\r\n", 7, true, "Other", ""},
        // Edited, not run: the design link only.
        {"      LinkedRuleIdx = 1\r\n", 7, false, "", "R1"},
        {"      LinkedRuleIdx = 8\r\n", 7, false, "", ""},
    };
    for (const TCase& item : cases) {
        auto strategy = std::make_shared<TAutoStrategy>();
        ReadObjectText(TaggedStrategyText(item.Links, item.Tag), *strategy);
        if (item.Runtime)
            strategy->ValidateLinkedRules(true);
        const TDutchingAction& action = DutchingOf(*strategy->GetRule(0));
        EXPECT_EQ(NamesOf(action.LinkedRulesRuntime()).join(QLatin1Char(',')), QLatin1String(item.Expected))
            << item.Links;
        // The link may be null, which counts as an empty name, so one comparison covers cases with
        // and without a link.
        const auto design = action.LinkedRuleDsgnTime();
        EXPECT_EQ(design ? design->RuleName() : QString(), QLatin1String(item.Design)) << item.Links;
        // What was stored is consumed.
        TDutchingAction& consumed = DutchingOf(*strategy->GetRule(0));
        // An index of -1 stands for nothing stored. This holds for the cases that were only read
        // as well, so reading the file is enough to turn stored indexes into links.
        EXPECT_EQ(consumed.Links().StoredIndex(), -1);
        EXPECT_TRUE(consumed.Links().StoredIndexes().isEmpty());
    }
}

// ---- Prices --------------------------------------------------------------------------

TEST_F(DutchingActionTest, ASelectionWithoutAPriceGetsAFallbackBeforeTheOffset)
{
    // Kind is kept apart from Side, because the fallback depends on both: with no prices at all a
    // back bet gets 1000 and a lay bet 1.01. A price of 0 stands for no price on that side.
    struct TCase {
        const char* Name;
        TBidType Side;
        TPriceKind2 Kind;
        double Back;
        double Lay;
        double Offset; // ticks, signed
        double Price;
    };
    // The fallback is found first and the offset is then counted in ticks from it. With a best lay
    // of 3.0 the fallback is 2.98, and two ticks up go over 3.0 to 3.05, as a tick is 0.02 below 3
    // and 0.05 above it. From a best back of 4.0 the lay fallback is 4.1, and one tick down is 4.0
    // again.
    const TCase cases[] = {
        {"back: a tick under the best lay", btBack, TPriceKind2::pkBack, 0, 3.0, 0, 2.98},
        {"then the offset", btBack, TPriceKind2::pkBack, 0, 3.0, 2, 3.05},
        {"never under 1.01", btBack, TPriceKind2::pkBack, 0, 1.01, 0, 1.01},
        {"no lay either: 1000 for a back bet", btBack, TPriceKind2::pkBack, 0, 0, 0, 1000},
        {"and 1.01 for a lay bet", btLay, TPriceKind2::pkBack, 0, 0, 0, 1.01},
        {"offset on the last resort", btLay, TPriceKind2::pkBack, 0, 0, 3, 1.04},
        {"lay: a tick over the best back", btLay, TPriceKind2::pkLay, 4.0, 0, 0, 4.1},
        {"never over 1000", btLay, TPriceKind2::pkLay, 1000, 0, 0, 1000},
        {"down from the fallback", btLay, TPriceKind2::pkLay, 4.0, 0, -1, 4.0},
        {"other kinds have none", btBack, TPriceKind2::pkLTP, 4.0, 4.1, 0, 1000},
        {"a price is kept", btBack, TPriceKind2::pkBack, 4.0, 4.1, 1, 4.1},
    };
    for (const TCase& item : cases) {
        // The first of two runners: a lay book of one is no whole market, so
        // the calculator takes any price.
        const auto market = MakeActionMarket({{11, item.Back, item.Lay}, {12, 5, 5.1}});
        // For a lay bet dtProfit takes the amount as the total stake, so the single selection is
        // laid for 10 whatever the price.
        auto action = Dutching(item.Side, item.Side == btBack ? dtMaxLiability : dtProfit, 10);
        action->SetSelectionType(stSelection);
        action->SetSelections(QStringLiteral("1"));
        // Replaces the kind that Dutching() chose by side, since some cases pair a lay bet with
        // the back price.
        action->BetPrice()->SetPriceKind2(item.Kind);
        // The offset stores its size and its direction separately, so the signed number of the
        // case is split into a value without sign and osMinus or osPlus.
        action->BetPrice()->Offset()->SetValue(std::abs(item.Offset));
        action->BetPrice()->Offset()->SetSign(item.Offset < 0 ? osMinus : osPlus);
        const auto setup = MakeActionRule(std::move(action), market);
        const int before = Queue->Count();
        EXPECT_EQ(Run(setup), QString()) << item.Name;
        const auto bets = Bets(before);
        ASSERT_EQ(bets.size(), 1u) << item.Name;
        EXPECT_DOUBLE_EQ(bets[0].Price, item.Price) << item.Name;
        EXPECT_EQ(bets[0].Side, item.Side) << item.Name;
    }
}

// ---- Calculators -----------------------------------------------------------------------

TEST_F(DutchingActionTest, EachSideAndTypeReachesItsCalculator)
{
    // Back prices 4, 5, 8, 10 (a 67.5% book); lay prices 2, 4, 5, 8 (107.5%).
    const auto market = MakeActionMarket({{11, 4, 2}, {12, 5, 4}, {13, 8, 5}, {14, 10, 8}});
    struct TCase {
        TBidType Side;
        DutchingActionTypes::TDutchingType Type;
        double Amount;
        double TotalStake; // 0: not checked
        // Compared without its sign, and 0 means not checked here too. The lay case by stake
        // leaves it 0, although 20 spread over a 107.5% book gives a result of about 1.40 for each
        // winner.
        double Result; // whichever wins
    };
    // For the back bets the return R is the stake divided by the book: 27 / 0.675 = 40, with
    // stakes of 10, 8, 5 and 4 and a profit of 13. Asking for a profit of 13 leads to the same
    // bets, as R - 0.675 R = 13 gives R = 40. For the lay bets by liability, R * (1.075 - 1) = 7
    // gives R of about 93.33 and stakes of about 100.33 in all.
    const TCase cases[] = {
        {btBack, dtMaxLiability, 27, 27, 13}, // total stake 27: returns 40
        {btBack, dtProfit, 13, 27, 13},
        {btLay, dtMaxLiability, 7, 0, 7}, // the liability figure levels the result
        {btLay, dtProfit, 20, 20, 0}, // total lay stake 20
    };
    for (const TCase& item : cases) {
        const auto setup = MakeActionRule(Dutching(item.Side, item.Type, item.Amount), market);
        const int before = Queue->Count();
        ASSERT_EQ(Run(setup), QString());
        const auto bets = Bets(before);
        ASSERT_EQ(bets.size(), 4u);
        double total = 0;
        for (const TPlaceInstruction& bet : bets)
            total += bet.Size;
        if (item.TotalStake > 0) {
            EXPECT_NEAR(total, item.TotalStake, 0.02) << item.Side << item.Type;
        }
        // Dutching means the same result for each winner, so the result for the first runner is
        // the measure for the other three.
        const double first = ResultIfWins(bets, 11);
        // A stake that is half a penny off moves the return at price 10 by 0.05, so the tolerance
        // has to be wider than the one for the total stake.
        for (qint64 winner = 12; winner <= 14; ++winner)
            EXPECT_NEAR(ResultIfWins(bets, winner), first, 0.06) << item.Side << item.Type;
        if (item.Result != 0) {
            EXPECT_NEAR(std::abs(first), item.Result, 0.06) << item.Side << item.Type;
        }
    }
}

TEST_F(DutchingActionTest, TheLayCalculatorsAreToldWhetherTheWholeMarketIsInTheBook)
{
    // A lay book of 99%: refused for the whole market only.
    const auto market = MakeActionMarket({{11, 1.9, 2.02}, {12, 1.9, 2.02}, {13, 0, 0}});
    const QString refused = QString::fromLatin1(Dutching::BookLessText).arg(QStringLiteral("99%"), QStringLiteral("100%"));
    for (const auto type : {dtMaxLiability, dtProfit}) {
        // The same two prices with no third runner: here all selections are the whole market, and
        // the book under 100% is refused.
        const auto all = MakeActionMarket({{11, 1.9, 2.02}, {12, 1.9, 2.02}});
        EXPECT_EQ(Run(MakeActionRule(Dutching(btLay, type, 10), all)), refused) << type;

        auto part = Dutching(btLay, type, 10);
        part->SetSelectionType(stSelection);
        part->SetSelections(QStringLiteral("1-2"));
        const int before = Queue->Count();
        EXPECT_EQ(Run(MakeActionRule(std::move(part), market)), QString()) << type;
        EXPECT_EQ(Bets(before).size(), 2u) << type;
    }
}

TEST_F(DutchingActionTest, CalculatorErrorsPassUnchangedAndNothingIsPlaced)
{
    struct TCase {
        const char* Name;
        std::vector<TActionRunner> Runners;
        int Winners;
        TBidType Side;
        DutchingActionTypes::TDutchingType Type;
        const char* Selections; // empty: all
        QString Message;
    };
    const QString place = QString::fromLatin1(Dutching::PlaceMarketsText);
    const QString singular = QString::fromLatin1(Dutching::SingularSystemText);
    // Two prices of 2 make a book of exactly 100%. For a back bet this is already too much. For a
    // lay bet the return R must satisfy R * (1 - 1) = liability, which has no solution; runner 13
    // keeps that book from being the whole market, so that this error and not the one for a book
    // under 100% is reached.
    const TCase cases[] = {
        {"back book of 100% or more", {{11, 2, 2.1}, {12, 2, 2.1}}, 1, btBack, dtMaxLiability, "",
            QString::fromLatin1(Dutching::BookGreaterText).arg(QStringLiteral("100%"), QStringLiteral("100%"))},
        {"back by profit on a place market", {{11, 4, 4.1}, {12, 5, 5.1}}, 2, btBack, dtProfit, "", place},
        {"lay by liability on a place market", {{11, 4, 4.1}, {12, 5, 5.1}}, 2, btLay, dtMaxLiability, "", place},
        {"a lay book of exactly 100% without the whole market", {{11, 2, 2}, {12, 2, 2}, {13, 3, 3}}, 1, btLay,
            dtMaxLiability, "1-2", singular},
    };
    for (const TCase& item : cases) {
        const auto market = MakeActionMarket(item.Runners);
        // The number of winners has to be set before the action runs. More than one makes it a
        // place market, where levelling the result for a single winner no longer holds.
        market->MarketInfo().WriteLocked()->SetNumberOfWinners(item.Winners);
        auto action = Dutching(item.Side, item.Type, 10);
        if (*item.Selections) {
            action->SetSelectionType(stSelection);
            action->SetSelections(QString::fromLatin1(item.Selections));
        }
        const auto setup = MakeActionRule(std::move(action), market);
        // Handlers are tried in the order written, so an EActionException ends in the failure
        // branch and does not get to the message check below it. A run with no error fails as
        // well.
        try {
            setup.Rule->Action()->Exec(nullptr);
            ADD_FAILURE() << item.Name;
        } catch (const EActionException&) {
            ADD_FAILURE() << item.Name << ": the calculator's error became an action error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), item.Message) << item.Name;
        }
        // No case places anything, so the count is compared with 0 and not with a count taken
        // before the run.
        EXPECT_EQ(Queue->Count(), 0) << item.Name;
    }

    // Back by stake on a place market is fine while the book stays under the
    // number of winners.
    const auto place2 = MakeActionMarket({{11, 2, 2.1}, {12, 2, 2.1}, {13, 3, 3.1}});
    place2->MarketInfo().WriteLocked()->SetNumberOfWinners(2);
    EXPECT_EQ(Run(MakeActionRule(Dutching(btBack, dtMaxLiability, 10), place2)), QString());
    EXPECT_EQ(Bets().size(), 3u);
}

TEST_F(DutchingActionTest, AClosedMarketOrAFailedRequestEndsTheAction)
{
    const auto closed = MakeActionMarket({{11, 4, 4.1}, {12, 5, 5.1}}, 4200, QStringLiteral("SUSPENDED"));
    EXPECT_EQ(Run(MakeActionRule(Dutching(), closed)), QString::fromLatin1(SMarketSuspended));
    // The market's status is checked before a request is made, so the queue stays empty.
    EXPECT_EQ(Queue->Count(), 0);

    const auto open = MakeActionMarket({{11, 4, 4.1}, {12, 5, 5.1}});
    // Set before the run so that the next request fails. The request still counts as queued, which
    // is why one is expected below although the action ends with the request's error.
    Queue->SetError(QStringLiteral("INSUFFICIENT_FUNDS"));
    const auto setup = MakeActionRule(Dutching(), open);
    EXPECT_EQ(Run(setup), QStringLiteral("INSUFFICIENT_FUNDS"));
    EXPECT_EQ(Queue->Count(), 1);

    // Without a rule or a market: nothing, and the pass is released.
    TDutchingAction loose;
    TRecordingWait wait;
    // The wait object lives on the stack, so the shared pointer gets a deleter that does nothing;
    // the default one would delete a local variable.
    EXPECT_NO_THROW(loose.Exec(std::shared_ptr<IWaitIntf>(&wait, [](IWaitIntf*) {})));
    // The wait must be stopped exactly once even when the action has nothing to do, or whatever
    // waits for the pass would go on waiting.
    EXPECT_EQ(wait.Stops.load(), 1);
    EXPECT_EQ(Run(MakeActionRule(Dutching(), nullptr)), QString());
}

// ---- Descriptions ----------------------------------------------------------------------

TEST_F(DutchingActionTest, Descriptions)
{
    const auto market = MakeActionMarket({{11, 4, 4.1}, {12, 5, 5.1}});
    // The default ending, shared by the cases that change neither the price nor the bet
    // persistence.
    const QString tail = QStringLiteral("\r\nPrice: Back Odds\r\nBP: None");
    struct TCase {
        const char* Name;
        std::function<void(TDutchingAction&)> Set;
        QString Expected;
    };
    // The amount of 10 comes from Dutching(), while the profit of 2 is the default of ProfitAmt,
    // which these cases do not set. An amount that is 0 or cannot be worked out is shown as n/a
    // and throws nothing.
    const TCase cases[] = {
        {"defaults", [](TDutchingAction&) {},
            QStringLiteral("Dutching (Back)\r\nTotal Stake: \u00a310\r\nSort By: Betfair Row Asc\r\nSelections: All")
                + tail},
        {"lay liability", [](TDutchingAction& a) { a.SetBetType(btLay); },
            QStringLiteral("Dutching (Lay)\r\nMax. Liability: \u00a310\r\nSort By: Betfair Row Asc\r\nSelections: All")
                + tail},
        {"profit, places, keep",
            [](TDutchingAction& a) {
                a.SetDutchingType(dtProfit);
                a.SetSelectionType(stSelection);
                a.SetSelections(QStringLiteral("1,3-5,E2"));
                a.SetSortBy(RuleIdentTypes::TSortBy::sbBackOdds);
                a.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
                a.SetBetPersistence(bpIP);
                a.BetPrice()->SetPriceKind2(TPriceKind2::pkLay);
                a.BetPrice()->Offset()->SetValue(2);
            },
            QStringLiteral("Dutching (Back)\r\nProfit: \u00a32\r\nSort By: Back Odds Desc\r\nSelections: 1,3-5,E2"
                           "\r\nPrice: Lay Odds + 2 tick(s)\r\nBP: Keep")},
        {"no amount", [](TDutchingAction& a) { a.LiabilAmt()->SetValue(0); },
            QStringLiteral("Dutching (Back)\r\nTotal Stake: n/a\r\nSort By: Betfair Row Asc\r\nSelections: All") + tail},
        {"an expression over the market",
            [](TDutchingAction& a) {
                // With this kind of amount the expression replaces the fixed 10. BO1(1) is 4 here,
                // the back price of the first runner, so 4 * 3 gives the 12 in the text.
                a.LiabilAmt()->SetMarketAmount(maMarketExpr);
                a.LiabilAmt()->SetMarketExpr(QStringLiteral("BO1(1) * 3"));
            },
            QStringLiteral("Dutching (Back)\r\nTotal Stake: \u00a312\r\nSort By: Betfair Row Asc\r\nSelections: All")
                + tail},
        {"an expression that fails",
            [](TDutchingAction& a) {
                a.LiabilAmt()->SetMarketAmount(maMarketExpr);
                a.LiabilAmt()->SetMarketExpr(QStringLiteral("1 +"));
            },
            QStringLiteral("Dutching (Back)\r\nTotal Stake: n/a\r\nSort By: Betfair Row Asc\r\nSelections: All") + tail},
        {"another market",
            [](TDutchingAction& a) {
                a.MarketIdent()->SetIdentKind(mikOther);
                a.MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
            },
            QStringLiteral("Dutching (Back)\r\nMarket: OVER_UNDER_25\r\nTotal Stake: \u00a310\r\nSort By: Betfair Row "
                           "Asc\r\nSelections: All")
                + tail},
        {"linked rules, none", [](TDutchingAction& a) { a.SetSelectionType(stRule); },
            QStringLiteral("Dutching (Back)\r\nTotal Stake: \u00a310\r\nSort By: Betfair Row Asc\r\nSelections: Get from "
                           "None")
                + tail},
    };
    for (const TCase& item : cases) {
        auto action = Dutching();
        // The change is made while the test still owns the action; after the move below it can be
        // reached only through the rule.
        item.Set(*action);
        const auto setup = MakeActionRule(std::move(action), market);
        EXPECT_EQ(setup.Rule->Action()->GetActionDescr(), item.Expected) << item.Name;
    }

    // Linked rules: the design link, else the run-time group's ends.
    const auto linked = LinkedStrategy(Dutching(), {{"A", 5, "", 0}, {"B", 5, "", 0}, {"C", 5, "", 0}}, market);
    TDutchingAction& action = DutchingOf(*linked.Rule);
    action.SetLinkedRuleDsgnTime(linked.Strategy->GetRule(1));
    const QString head = QStringLiteral("Dutching (Back)\r\nTotal Stake: \u00a310\r\nSort By: Betfair Row Asc\r\n");
    EXPECT_EQ(action.GetActionDescr(), head + QStringLiteral("Selections: Get from \"A\"") + tail);
    // From here the run-time group takes the place of the design link, so the text changes from
    // one name to the first and last names of the group.
    linked.Strategy->ValidateLinkedRules(true);
    EXPECT_EQ(action.GetActionDescr(), head + QStringLiteral("Selections: Get from [\"A\"..\"C\"]") + tail);
}

// ---- Strategy files ----------------------------------------------------------------------

std::shared_ptr<TAutoStrategy> DutchingGoldenStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Dutch"));
    // Returns the rule so that a later step can link to it. A null action leaves the rule without
    // one, as for the two copies, whose objects in the text have no action inside.
    const auto add = [&](const char* name, qint64 tag, std::unique_ptr<TRuleAction> action) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QString::fromLatin1(name));
        rule->SetTag(tag);
        if (action)
            rule->SetAction(std::move(action));
        strategy->AddRule(rule);
        return rule;
    };

    auto profit = std::make_unique<TDutchingAction>();
    profit->SetBetType(btLay);
    profit->SetDutchingType(dtProfit);
    profit->ProfitAmt()->SetMarketAmount(maMarketExpr);
    profit->ProfitAmt()->SetMarketExpr(QStringLiteral("N * 2"));
    profit->SetSortBy(RuleIdentTypes::TSortBy::sbLTP);
    profit->SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
    profit->SetSelectionType(stSelection);
    profit->SetSelections(QStringLiteral("1,3-5,E2"));
    profit->BetPrice()->SetPriceKind2(TPriceKind2::pkLTP);
    profit->BetPrice()->Offset()->SetValue(2);
    profit->BetPrice()->Offset()->SetSign(osMinus);
    profit->SetBetPersistence(bpSP);
    profit->MarketIdent()->SetIdentKind(mikOther);
    profit->MarketIdent()->SetOtherMarketType(QStringLiteral("PLACE"));
    add("Profit", 0, std::move(profit));

    auto linked = std::make_unique<TDutchingAction>();
    // Taken before the action is moved into its rule. The move hands over ownership but leaves the
    // object where it is, so the pointer stays good while the strategy lives. It is needed because
    // the rule to be linked is added only after this one.
    TDutchingAction* linkedAction = linked.get();
    linked->SetSelectionType(stRule);
    linked->LiabilAmt()->SetMarketAmount(maPercOfBalance);
    linked->LiabilAmt()->SetValue(5);
    // Older settings are never written.
    linked->SetLiability(40);
    // The older base price is carried over into the new setting: the expected text has
    // BetPrice.PriceKind2 = pkLay for this action. The older liability of 40 leaves no trace, and
    // LiabilAmt keeps its 5.
    linked->SetBasePrice(dpLay);
    add("Linked", 0, std::move(linked));
    const auto first = add("Copy 1", 9, nullptr);
    add("Copy 2", 9, nullptr);
    // "Copy 1" is the third rule, so the link is written as LinkedRuleIdx = 2, counting from 0.
    linkedAction->SetLinkedRuleDsgnTime(first);
    return strategy;
}

// The order of the lines counts as well as their text. Each action lists only the amount that its
// DutchingType uses, a tag of 0 is left out, and numbers are written with 18 decimals. A change to
// a default or to the order of properties shows up here.
const char* const DutchingGoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Dutch'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Profit'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TDutchingAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'PLACE'",
    "      BetType = btLay",
    "      DutchingType = dtProfit",
    "      ProfitAmt.MarketAmount = maMarketExpr",
    "      ProfitAmt.MarketExpr = 'N * 2'",
    "      SortBy = sbLTP",
    "      SortOrder = soDesc",
    "      SelectionType = stSelection",
    "      Selections = '1,3-5,E2'",
    "      BetPrice.PriceKind2 = pkLTP",
    "      BetPrice.Offset.Kind = okTicks",
    "      BetPrice.Offset.Sign = osMinus",
    "      BetPrice.Offset.Value = 2.000000000000000000",
    "      BetPersistence = bpSP",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Linked'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TDutchingAction",
    "      BetType = btBack",
    "      DutchingType = dtMaxLiability",
    "      LiabilAmt.MarketAmount = maPercOfBalance",
    "      LiabilAmt.Value = 5.000000000000000000",
    "      SortBy = sbBetfairRow",
    "      SortOrder = soAsc",
    "      SelectionType = stRule",
    "      BetPrice.PriceKind2 = pkLay",
    "      BetPrice.Offset.Kind = okTicks",
    "      BetPrice.Offset.Sign = osPlus",
    "      BetPrice.Offset.Value = 0.000000000000000000",
    "      BetPersistence = bpNone",
    "      LinkedRuleIdx = 2",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Tag = 9",
    "    Enabled = False",
    "    RuleName = 'Copy 1'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "  end",
    "  object TAutoRule",
    "    Tag = 9",
    "    Enabled = False",
    "    RuleName = 'Copy 2'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "  end",
    "end",
};

TEST(DutchingStream, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    // TEST has no fixture class, so the suite's shared set-up is called by hand, and it must come
    // before the first strategy is made.
    ActionTest::SetUpTestSuite();
    const auto strategy = DutchingGoldenStrategy();
    const QByteArray written = ObjectToText(*strategy);
    EXPECT_EQ(written, CrLfText(DutchingGoldenLines)) << written.toStdString();
    auto read = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *read);
    // Reading back is checked in two ways: the components compare equal, and writing the copy
    // gives the same bytes again.
    EXPECT_TRUE(ComponentsEqual(*read, *strategy));
    EXPECT_EQ(ObjectToText(*read), written);
    const TDutchingAction& linked = DutchingOf(*read->GetRule(1));
    // ASSERT keeps the next line from using a null link.
    ASSERT_NE(linked.LinkedRuleDsgnTime(), nullptr);
    EXPECT_EQ(linked.LinkedRuleDsgnTime()->RuleName(), QStringLiteral("Copy 1"));
    EXPECT_EQ(linked.LiabilAmt()->MarketAmount(), maPercOfBalance);

    // Running, the group's indexes are written instead of the design link.
    read->ValidateLinkedRules(true);
    // The rules at indexes 2 and 3 share tag 9 and so form the group. Once they are linked, the
    // text holds their indexes and no LinkedRuleIdx.
    const QByteArray running = ObjectToText(*read);
    EXPECT_TRUE(running.contains("      LinkedRulesRuntime = (\r\n        2\r\n        3)\r\n")) << running.toStdString();
    EXPECT_FALSE(running.contains("LinkedRuleIdx"));
}

// Older files: amounts as figures and identifiers of their own, a base price
// and a whole-tick offset.
const QByteArray DutchingOlderText = CrLfText({
    "object TAutoStrategy",
    "  StrategyName = 'Older'",
    "  object TAutoRule",
    "    RuleName = 'Liability'",
    "    object TDutchingAction",
    "      Liability = 25.000000000000000000",
    "      BasePrice = dpLay",
    "      PriceOffset = -3",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'Profit'",
    "    object TDutchingAction",
    "      DutchingType = dtProfit",
    "      ProfitAmtIdent.StakeType = stPercOfBank",
    "      ProfitAmtIdent.Value = 1.500000000000000000",
    "      Liability = 30.000000000000000000",
    "      BasePrice = dpLTP",
    "      PriceOffset = 2",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'Both'",
    "    object TDutchingAction",
    "      LiabilAmt.MarketAmount = maFixed",
    "      LiabilAmt.Value = 12.000000000000000000",
    "      Liability = 25.000000000000000000",
    "    end",
    "  end",
    "end",
});

TEST(DutchingStream, OlderSettingsReadIntoTheNewOnesAndAreNeverWritten)
{
    ActionTest::SetUpTestSuite();
    auto strategy = std::make_shared<TAutoStrategy>();
    ReadObjectText(DutchingOlderText, *strategy);
    ASSERT_EQ(strategy->RuleCount(), 3);

    // The signed whole-tick offset of -3 is split into osMinus and 3 ticks, and the plain
    // Liability figure becomes a fixed amount of 25.
    const TDutchingAction& liability = DutchingOf(*strategy->GetRule(0));
    EXPECT_EQ(liability.LiabilAmt()->MarketAmount(), maFixed);
    EXPECT_DOUBLE_EQ(liability.LiabilAmt()->Value(), 25);
    EXPECT_EQ(liability.BetPrice()->PriceKind2(), TPriceKind2::pkLay);
    EXPECT_EQ(liability.BetPrice()->Offset()->Kind(), okTicks);
    EXPECT_EQ(liability.BetPrice()->Offset()->Sign(), osMinus);
    EXPECT_DOUBLE_EQ(liability.BetPrice()->Offset()->Value(), 3);

    // Only the amount in use takes the older one.
    const TDutchingAction& profit = DutchingOf(*strategy->GetRule(1));
    // The type is dtProfit, so the older profit settings are taken over with their kind, a
    // percentage of the bank. The Liability of 30 in the same object is ignored, and LiabilAmt
    // keeps its default of 10.
    EXPECT_EQ(profit.ProfitAmt()->MarketAmount(), maPercOfBank);
    EXPECT_DOUBLE_EQ(profit.ProfitAmt()->Value(), 1.5);
    EXPECT_DOUBLE_EQ(profit.LiabilAmt()->Value(), 10);
    EXPECT_EQ(profit.BetPrice()->PriceKind2(), TPriceKind2::pkLTP);
    EXPECT_EQ(profit.BetPrice()->Offset()->Sign(), osPlus);
    EXPECT_DOUBLE_EQ(profit.BetPrice()->Offset()->Value(), 2);

    // An amount the file holds wins.
    EXPECT_DOUBLE_EQ(DutchingOf(*strategy->GetRule(2)).LiabilAmt()->Value(), 12);

    const QByteArray written = ObjectToText(*strategy);
    // The " =" after the first two names matters: the rules are themselves called 'Liability' and
    // 'Profit', and one type is dtProfit, so the bare words would be found in a correct text.
    for (const char* older : {"Liability =", "Profit =", "AmtIdent", "BasePrice", "PriceOffset"})
        EXPECT_FALSE(written.contains(older)) << older << "\n" << written.toStdString();
    EXPECT_TRUE(written.contains("      LiabilAmt.Value = 25.000000000000000000\r\n"));
    auto again = std::make_shared<TAutoStrategy>();
    ReadObjectText(written, *again);
    EXPECT_TRUE(ComponentsEqual(*again, *strategy));

    // A working copy keeps what the strategy holds.
    const auto copy = CloneRule(*strategy->GetRule(0), false, false);
    // The copy must have the 25 that came from the older setting, not the default of 10.
    EXPECT_DOUBLE_EQ(DutchingOf(*copy).LiabilAmt()->Value(), 25);
}

TEST_F(DutchingActionTest, ChangedStrategiesReadOrFailCleanlyAndTheirActionsStillDescribeAndRun)
{
    const auto market = MakeActionMarket(TenRunners());
    // A fixed seed gives the same 300 texts in each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const QByteArray samples[] = {CrLfText(DutchingGoldenLines), DutchingOlderText};
    std::vector<QByteArray> texts;
    // The two samples take turns, 150 texts each. The replacement values aim at the edges of the
    // readers: numbers too large or not numbers, empty and broken selection lists, and types that
    // do not fit the other settings.
    for (int i = 0; i < 300; ++i)
        texts.push_back(MutateObjectLines(samples[i % 2], random,
            {"-1", "1e308", "NAN", "''", "'E'", "'0-99'", "'1,,2'", "stRule", "dtProfit", "maMarketExpr", "(\r\n  1)",
                "99999999999"}));
    // Some of them running, with linked rules that acted on runners.
    const int read = RunChangedStrategies(market, texts, [](TAutoStrategy& strategy, int index) {
        strategy.ValidateLinkedRules(index % 3 == 0);
        for (int r = 0; r < strategy.RuleCount(); ++r) {
            // Rules at odd indexes count as having run and the others do not. The names follow the
            // ids from TenRunners(), so rule 1 points to Runner 102 and a linked group can mix
            // rules that give a selection with rules that do not.
            strategy.GetRule(r)->SetExecCount(r % 2);
            strategy.GetRule(r)->SetSelectionNameToDraw(QStringLiteral("Runner %1").arg(101 + r));
        }
    });
    // Guards against an empty test: if the changes broke nearly every text, few actions would be
    // described or run and the test would pass without showing much.
    EXPECT_GT(read, 50);
}

} // namespace
