// The book percentage of a market: over the whole market, places of the
// sorted market, or the selections of linked rules that executed.

#include "condition_fixture.h"

#include <automation/conditions/book_prc_condition.h>

#include <model/component_stream.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

namespace {

// The condition sits in the rig's rule, over the four-runner market below. Tests call Check() and
// then read DebugStr(), which holds the computed book, so one call shows both the comparison and
// the number behind it.
class BookPrcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterConditionTestClasses();
        Condition = Rig.AddDefault<TBookPrcCondition>();
        // Without debugging switched on in the strategy, Check() leaves DebugStr() empty and the
        // book figures could not be compared.
        Rig.Strategy->SetDebugConditions(true);
    }

    // Runs a check and gives the message of the condition error it raised. An empty string means
    // that no such error came; it does not tell whether the check was true or false.
    QString CheckError()
    {
        try {
            Condition->Check();
        } catch (const ECondException& error) {
            return error.Message();
        }
        return QString();
    }

    // Prices 2, 4, 5 and 10 in start order: a back book of 105 %.
    std::shared_ptr<TScriptedMarket> Market = MakeScriptedMarket({
        {.Id = 1, .Back = 5.0, .Lay = 5.1, .Name = QStringLiteral("Five")},
        {.Id = 2, .Back = 2.0, .Lay = 2.02, .Name = QStringLiteral("Two")},
        {.Id = 3, .Back = 10.0, .Lay = 10.5, .Name = QStringLiteral("Ten")},
        {.Id = 4, .Back = 4.0, .Lay = 4.1, .Name = QStringLiteral("Four")},
    });
    // Declared after Market because members are built in declaration order and the rig takes the
    // market.
    TConditionRig Rig{Market};
    TBookPrcCondition* Condition = nullptr;
};

TEST_F(BookPrcTest, TheWholeMarketsBackBook)
{
    // The defaults compare the back prices with "< 102%". The book is 50 + 25 + 20 + 10 = 105, so
    // the check is false here and true once the comparison is turned round.
    EXPECT_FALSE(Condition->Check());
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("105%"));
    Condition->SetCmpKind(ckGreaterThan);
    EXPECT_TRUE(Condition->Check());
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % > 102%"));
    // The display rounds the reference to one decimal, 102.25 to 102.3, and shows a whole number
    // such as 102 without decimals.
    Condition->SetBookValue(102.25);
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % > 102.3%"));
}

TEST_F(BookPrcTest, AMissingPriceCountsInTheBackBookOnly)
{
    // In the back book the runner without a price counts as 100 %, so 50 + 100 = 150. In the lay
    // book it adds nothing, which leaves 100 / 2.5 = 40. No near SP is scripted for either runner,
    // and that book is 0 rather than 200.
    ScriptRunners(*Market, {{.Id = 1, .Back = 2.0, .Lay = 2.5}, {.Id = 2, .Back = 0, .Lay = 0}});
    Condition->Check();
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("150%"));
    Condition->SetPrice(pk3Lay);
    Condition->Check();
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("40%"));
    Condition->SetPrice(pk3NearSP);
    Condition->Check();
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("0%"));
}

TEST_F(BookPrcTest, PlacesOfTheSortedMarket)
{
    Condition->SetMarketScope(msPartOfMarket);
    Condition->SetSortBy(RuleIdentTypes::TSortBy::sbBackOdds);
    struct TCase {
        RuleIdentTypes::TSortOrder Order;
        const char* Places;
        const char* Book;
    };
    // Ascending, the places hold 2, 4, 5 and 10. "E1" is the last place in the chosen order, so it
    // means 10 ascending and 2 descending. "1-2,E1" gives 50 + 25 + 10 = 85. A range may run
    // backwards, and a place named more than once counts once: "1,1,1-2" stays at 50 + 25 = 75.
    const TCase cases[] = {
        {RuleIdentTypes::TSortOrder::soAsc, "1-2", "75%"}, // 2 and 4
        {RuleIdentTypes::TSortOrder::soAsc, "2-1", "75%"},
        {RuleIdentTypes::TSortOrder::soDesc, "E1", "50%"}, // 2
        {RuleIdentTypes::TSortOrder::soAsc, "E1", "10%"}, // 10
        {RuleIdentTypes::TSortOrder::soAsc, "1-2,E1", "85%"},
        {RuleIdentTypes::TSortOrder::soAsc, "1,1,1-2", "75%"},
        {RuleIdentTypes::TSortOrder::soDesc, "1-E1", "105%"},
    };
    for (const TCase& c : cases) {
        Condition->SetSortOrder(c.Order);
        Condition->SetSelections(QString::fromLatin1(c.Places));
        EXPECT_EQ(CheckError(), QString()) << c.Places;
        EXPECT_EQ(Condition->DebugStr(), QString::fromLatin1(c.Book)) << c.Places;
    }
    // The market has four runners, so place 5 does not exist. For a range the message names the
    // bound that is too high, here 9, instead of the range being cut to the runners there are.
    Condition->SetSelections(QStringLiteral("5"));
    EXPECT_EQ(CheckError(), QStringLiteral("Selection Index (5) is out of range."));
    Condition->SetSelections(QStringLiteral("1-9"));
    EXPECT_EQ(CheckError(), QStringLiteral("Selection Index (9) is out of range."));
    // For text that is no place list the test asks for some error but does not pin its wording.
    Condition->SetSelections(QStringLiteral("1,x"));
    EXPECT_FALSE(CheckError().isEmpty());
    // An empty list raises an error; it is not taken as a book of 0 %, which would satisfy a "less
    // than" comparison.
    Condition->SetSelections(QString());
    EXPECT_EQ(CheckError(), QStringLiteral("The selection list is empty."));

    Condition->SetSelections(QStringLiteral("1-2,E1"));
    Condition->SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % ('1-2,E1' Sort By Back Odds Desc) < 102%"));
}

TEST_F(BookPrcTest, OnlyOddsMarketsHaveABook)
{
    // The lock lives only until the end of this statement, so the check that follows can take its
    // own. In an odds market 105 > 102 would be true; the false result comes from the betting type
    // alone.
    Market->MarketInfo().WriteLocked()->SetBettingType(mtAHDouble);
    Condition->SetCmpKind(ckGreaterThan);
    EXPECT_FALSE(Condition->Check());
}

// Rules B, B2 and B3 are the per-selection copies of one rule (tag 7).
class BookLinkedRulesTest : public BookPrcTest {
protected:
    // The base set-up has to run first because it creates Condition. The rig's own rule is rule 0
    // of the strategy, so the copies become rules 1 to 3 and GetRule(1) is "B".
    void SetUp() override
    {
        BookPrcTest::SetUp();
        Condition->SetMarketScope(msRule);
        const struct {
            const char* Name;
            const char* Selection;
        } copies[] = {{"B", "Two"}, {"B2", "four"}, {"B3", "Ten"}};
        for (const auto& copy : copies) {
            auto rule = std::make_shared<TAutoRule>(0.0);
            rule->SetRuleName(QString::fromLatin1(copy.Name));
            // The shared tag is what makes the three rules copies of each other: a design-time
            // link to "B" alone later resolves to all three.
            rule->SetTag(7);
            rule->SetSelectionNameToDraw(QString::fromLatin1(copy.Selection));
            Rig.Strategy->AddRule(rule);
        }
        Condition->SetLinkedRuleDsgnTime(Rig.Strategy->GetRule(1));
    }
};

TEST_F(BookLinkedRulesTest, ShowsTheLinkedRule)
{
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % (\"B\") < 102%"));
    // A missing link is shown as None and does not make the display fail.
    Condition->SetLinkedRuleDsgnTime(nullptr);
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % (None) < 102%"));
}

TEST_F(BookLinkedRulesTest, RulesThatNeverExecutedGiveAnEmptyList)
{
    // Validation turns the one design-time link into a run-time list of the rules with the same
    // tag. The display then gives the first and last names of that list. None of the rules has an
    // execution count yet, so no selection is left and the check raises.
    Rig.Strategy->ValidateLinkedRules(true);
    EXPECT_EQ(Condition->LinkedRulesRuntime().size(), 3u);
    EXPECT_EQ(Condition->GetDisplayStr(), QStringLiteral("Back Price Book % ([\"B\"..\"B3\"]) < 102%"));
    EXPECT_EQ(CheckError(), QStringLiteral("The selection list is empty."));
}

TEST_F(BookLinkedRulesTest, TheTaggedCopiesThatExecutedAreLinkedAtRunTime)
{
    Rig.Strategy->ValidateLinkedRules(true);
    Rig.Strategy->GetRule(1)->SetExecCount(1);
    // An execution count of 2 does not double the selection: Four still adds 25, and the book is
    // 50 + 25 = 75.
    Rig.Strategy->GetRule(2)->SetExecCount(2);
    EXPECT_EQ(CheckError(), QString());
    // Two (50 %) and, by a name in another letter case, Four (25 %).
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("75%"));
    // The same selection twice counts twice.
    Rig.Strategy->GetRule(3)->SetSelectionNameToDraw(QStringLiteral("Two"));
    // The third rule now serves Two as well, so the book is 50 + 25 + 50 = 125. This differs from
    // the places of a sorted market, where duplicates are dropped.
    Rig.Strategy->GetRule(3)->SetExecCount(1);
    Condition->Check();
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("125%"));
    // A copy serving a selection the market no longer has adds nothing.
    Rig.Strategy->GetRule(3)->SetSelectionNameToDraw(QStringLiteral("Gone"));
    Condition->Check();
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("75%"));
}

TEST_F(BookLinkedRulesTest, AFreedRuleIsSkipped)
{
    Rig.Strategy->ValidateLinkedRules(true);
    for (int i = 1; i <= 3; ++i)
        Rig.Strategy->GetRule(i)->SetExecCount(1);
    // The strategy is edited while it runs: the copy for Two goes.
    Rig.Strategy->RemoveRule(Rig.Strategy->GetRule(1).get());
    // Four and Ten remain, 25 + 10 = 35. The link does not hold on to the removed rule: it is gone
    // from the run-time list, which shrinks to 2, and it causes no error.
    EXPECT_EQ(CheckError(), QString());
    EXPECT_EQ(Condition->DebugStr(), QStringLiteral("35%"));
    EXPECT_EQ(Condition->LinkedRulesRuntime().size(), 2u);
}

TEST_F(BookLinkedRulesTest, TheLinksTravelWithTheStrategy)
{
    const QByteArray text = ObjectToText(*Rig.Strategy);
    // The link is stored as the index of the rule in the strategy, so the whole strategy has to be
    // written and read for it to be resolved.
    EXPECT_TRUE(text.contains("      LinkedRuleIdx = 1\r\n")) << text.toStdString();
    auto loaded = std::make_shared<TAutoStrategy>();
    ReadObjectText(text, *loaded);
    auto* condition = dynamic_cast<TBookPrcCondition*>(loaded->GetRule(0)->GetCondition(0));
    ASSERT_NE(condition, nullptr);
    // Reading alone restores the design-time link, and to the rule of the loaded strategy.
    // Validation then clears it and fills the run-time list in its place.
    EXPECT_EQ(condition->LinkedRuleDsgnTime(), loaded->GetRule(1));
    loaded->ValidateLinkedRules(true);
    EXPECT_EQ(condition->LinkedRuleDsgnTime(), nullptr);
    EXPECT_EQ(condition->LinkedRulesRuntime().size(), 3u);
}

// ---- Stored form ----------------------------------------------------------------------

const QByteArray BookGolden = "    object TBookPrcCondition\r\n"
                              "      CmpKind = ckLessThan\r\n"
                              "      BookValue = 102.000000000000000000\r\n"
                              "      MarketScope = msPartOfMarket\r\n"
                              "      SortBy = sbBackOdds\r\n"
                              "      SortOrder = soDesc\r\n"
                              "      Selections = '1-2,E1'\r\n"
                              "      Price = pk3Back\r\n"
                              "    end\r\n";

TEST(BookPrcStreams, TheGoldenTextAndOlderFiles)
{
    RegisterConditionTestClasses();
    TBookPrcCondition condition;
    condition.SetDefaults();
    condition.SetMarketScope(msPartOfMarket);
    condition.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
    condition.SetSelections(QStringLiteral("1-2,E1"));
    // ConditionText indents by four spaces, which gives the same layout as a condition nested in a
    // rule. Any change of property order, number format or line ending breaks this comparison.
    EXPECT_EQ(ConditionText(condition), BookGolden);
    const std::unique_ptr<TRuleCondition> read = ReadConditionText(BookGolden);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(ConditionText(*read), BookGolden);
    // The places are stored for that scope only.
    condition.SetMarketScope(msWholeMarket);
    EXPECT_FALSE(ConditionText(condition).contains("Selections"));
    EXPECT_FALSE(ConditionText(condition).contains("SortBy"));

    // Older files give the side of the book.
    const std::unique_ptr<TRuleCondition> old = ReadConditionText("object TBookPrcCondition\r\n"
                                                                  "  BookType = btLay\r\n"
                                                                  "  CmpKind = ckGreaterThan\r\n"
                                                                  "  BookValue = 99.000000000000000000\r\n"
                                                                  "  MarketScope = msWholeMarket\r\n"
                                                                  "end\r\n");
    // The old BookType is accepted on reading and becomes the price kind, btLay giving pk3Lay.
    // Writing uses Price only, so a file changes to the newer form once it is saved.
    auto* book = dynamic_cast<TBookPrcCondition*>(old.get());
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->Price(), pk3Lay);
    EXPECT_FALSE(ConditionText(*book).contains("BookType"));
    EXPECT_TRUE(ConditionText(*book).contains("Price = pk3Lay"));
}

} // namespace
