// A strategy whose rules repeat for all selections, expanded for one market:
// one copy per selection, aimed at it, and the links renumbered.

#include "conditions/condition_fixture.h"

#include <automation/actions/action_registry.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/apply_to_all.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <automation/rule_idents.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Gives a plain list so that one comparison checks the number, order and text of rule names
// together.
QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromLatin1(text));
    return list;
}

// Each test fills Source through AddRule, sets the market's initialised state and then expands.
// Market and Source are rebuilt for every test, so links and Ids do not carry over between them.
class ApplyToAllTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite setup can run again in one process, for example when tests are repeated, and
        // the flag keeps the classes from being registered twice.
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterConditionTestClasses();
            RegisterRuleActions();
        });
    }

    void SetUp() override
    {
        // The order matters: copy number k is expected to aim at the k-th selection listed here.
        Market = MakeScriptedMarket({{.Id = 11, .Name = QStringLiteral("Alpha")},
                                     {.Id = 12, .Name = QStringLiteral("Bravo")},
                                     {.Id = 13, .Name = QStringLiteral("Charlie")}});
        Source = std::make_shared<TAutoStrategy>();
        Source->SetStrategyName(QStringLiteral("Source"));
    }

    std::shared_ptr<TAutoRule> AddRule(const QString& name, bool repeat)
    {
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRuleName(name);
        rule->SetRepeatForAll(repeat);
        // Rules are added in call order, so the order of AddRule calls fixes the source indexes
        // that links are measured against.
        Source->AddRule(rule);
        return rule;
    }

    static QStringList Names(const TAutoStrategy& strategy)
    {
        QStringList names;
        for (int i = 0; i < strategy.RuleCount(); ++i)
            names.append(strategy.GetRule(i)->RuleName());
        return names;
    }

    // The index of the rule a linked condition of rule `i` points at.
    template <class T> static int LinkOf(const TAutoStrategy& strategy, int i)
    {
        // Looks at the first condition of type T only. A condition without a link gives -1, while
        // a missing condition records a failure and gives -2, which matches no index.
        const auto rule = strategy.GetRule(i);
        for (int c = 0; c < rule->ConditionCount(); ++c)
            if (auto* condition = dynamic_cast<T*>(rule->GetCondition(c))) {
                const auto linked = condition->Links().DesignTimeRule();
                return linked ? strategy.IndexOfRule(linked.get()) : -1;
            }
        ADD_FAILURE() << "rule " << i << " has no such condition";
        return -2;
    }

    std::shared_ptr<TScriptedMarket> Market;
    std::shared_ptr<TAutoStrategy> Source;
};

TEST_F(ApplyToAllTest, ARepeatedRuleBecomesOneCopyPerSelectionWithItsLinksRenumbered)
{
    const auto a = AddRule(QStringLiteral("A"), false);
    const auto b = AddRule(QStringLiteral("B"), true);
    const auto c = AddRule(QStringLiteral("C"), false);

    a->AddCondition(std::make_unique<TRuleExecCountCondition>());
    // Ownership has passed to the rule, so the condition is fetched back from it before linking.
    // The link points forward to C, whose index changes once B is expanded.
    dynamic_cast<TRuleExecCountCondition*>(a->GetCondition(0))->SetLinkedRule(c);

    // The order in which B's conditions are added is relied on below: 0 and 1 link B to itself in
    // two ways, 2 covers all selections and 3 names a fixed row.
    b->AddCondition(std::make_unique<TRuleExecCountCondition>());
    dynamic_cast<TRuleExecCountCondition*>(b->GetCondition(0))->SetLinkedRule(b);
    b->AddCondition(std::make_unique<TBookPrcCondition>());
    dynamic_cast<TBookPrcCondition*>(b->GetCondition(1))->SetLinkedRuleDsgnTime(b);
    auto everyOne = std::make_unique<TSelectionVolumeCondition>();
    everyOne->SelectionIdent()->SetIdentKind(ikAll);
    b->AddCondition(std::move(everyOne));
    auto named = std::make_unique<TSelectionVolumeCondition>();
    named->SelectionIdent()->SetIdentKind(ikByRow);
    named->SelectionIdent()->SetRow(2);
    b->AddCondition(std::move(named));
    auto bet = std::make_unique<TPlaceBetAction>();
    bet->SelectionIdent()->SetIdentKind(ikAll);
    b->SetAction(std::move(bet));

    auto reset = std::make_unique<TResetExecCountAction>();
    c->SetAction(std::move(reset));
    // C comes after the repeated rule and points back at it, which tests a link whose single
    // target turns into three rules.
    dynamic_cast<TResetExecCountAction*>(c->Action())->SetLinkedRule(b);

    // Expansion throws on a market that is not initialised, so this has to come first.
    Market->SetInitialized(true);
    const auto expanded = ExpandApplyToAllStrategy(*Market, *Source);

    ASSERT_EQ(Names(*expanded), Texts({"A", "B #1", "B #2", "B #3", "C"}));
    EXPECT_EQ(expanded->StrategyName(), QStringLiteral("Source"));
    EXPECT_EQ(FindMetaStrategyId(expanded->Id()), Source->Id());
    // A to C moves from 2 to 4; C to the group is unlinked.
    EXPECT_EQ(LinkOf<TRuleExecCountCondition>(*expanded, 0), 4);
    // One link cannot stand for three copies, so it is cleared rather than aimed at the first.
    EXPECT_EQ(dynamic_cast<TResetExecCountAction*>(expanded->GetRule(4)->Action())->LinkedRule(), nullptr);
    const QStringList selections = Texts({"Alpha", "Bravo", "Charlie"});
    // Rule A keeps index 0, so k serves as both the rule index and the copy number, and
    // selections[k - 1] is that copy's target.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const auto copy = expanded->GetRule(k);
        // A link of B to itself follows the copy's selection; the book
        // condition's link only moves.
        EXPECT_EQ(LinkOf<TRuleExecCountCondition>(*expanded, k), k);
        // Every copy's book condition points at index 1, the first copy, even in copies 2 and 3.
        // The count condition above points at its own copy instead.
        EXPECT_EQ(LinkOf<TBookPrcCondition>(*expanded, k), 1);
        EXPECT_FALSE(copy->RepeatForAll());
        // The tag is the same on all three copies, so it does not tell them apart.
        EXPECT_EQ(copy->Tag(), 1);
        EXPECT_EQ(copy->SelectionNameToDraw(), selections[k - 1]);
        // An "all" selection is narrowed to the copy's own selection by name.
        const auto* all = dynamic_cast<TSelectionCondition*>(copy->GetCondition(2))->SelectionIdent();
        EXPECT_EQ(all->IdentKind(), ikByName);
        EXPECT_EQ(all->Name(), selections[k - 1]);
        // A condition that already picks a row is left as it was, so all three copies still look
        // at row 2.
        const auto* byRow = dynamic_cast<TSelectionCondition*>(copy->GetCondition(3))->SelectionIdent();
        EXPECT_EQ(byRow->IdentKind(), ikByRow);
        EXPECT_EQ(byRow->Row(), 2);
        const auto* target = dynamic_cast<TSelectionAction*>(copy->Action())->SelectionIdent();
        EXPECT_EQ(target->IdentKind(), ikByName);
        EXPECT_EQ(target->Name(), selections[k - 1]);
    }
    // The rules that are not repeated keep their Ids; the source is left alone.
    EXPECT_EQ(expanded->GetRule(0)->Id(), a->Id());
    EXPECT_EQ(expanded->GetRule(4)->Id(), c->Id());
    EXPECT_EQ(Names(*Source), Texts({"A", "B", "C"}));
    // The copies had their repeat flag cleared and their action retargeted; finding both unchanged
    // on B shows that the copies do not share these objects with the source.
    EXPECT_TRUE(b->RepeatForAll());
    EXPECT_EQ(dynamic_cast<TPlaceBetAction*>(b->Action())->SelectionIdent()->IdentKind(), ikAll);

    // A second expansion reuses every Id.
    const auto again = ExpandApplyToAllStrategy(*Market, *Source);
    // The same market and source must give the same Ids, for the strategy and for each generated
    // copy, so a repeated expansion can be matched to the earlier one.
    EXPECT_EQ(again->Id(), expanded->Id());
    for (int i = 0; i < again->RuleCount(); ++i)
        EXPECT_EQ(again->GetRule(i)->Id(), expanded->GetRule(i)->Id()) << i;
}

TEST_F(ApplyToAllTest, ACopyOfANamelessRuleIsNamedByItsNumberAlone)
{
    Market = MakeScriptedMarket({{.Id = 11, .Name = QStringLiteral("Home")},
                                 {.Id = 12, .Name = QStringLiteral("Away")}});
    // With an empty name the separating space is dropped too, giving "#1" rather than " #1".
    AddRule(QString(), true);
    Market->SetInitialized(true);
    EXPECT_EQ(Names(*ExpandApplyToAllStrategy(*Market, *Source)), Texts({"#1", "#2"}));
}

TEST_F(ApplyToAllTest, AMarketThatIsNotInitialisedCannotHaveACopy)
{
    AddRule(QStringLiteral("B"), true);
    Market->SetInitialized(false);
    // A try block is used because the message is checked as well as the type. FAIL leaves the test
    // if the call returns normally.
    try {
        ExpandApplyToAllStrategy(*Market, *Source);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QLatin1String(SApplyToAllNotInitialized));
    }
}

} // namespace
