/*
 * Checks the small editor frames for stakes, amounts, sorting and rule links. Values go from a
 * data object to the controls through DataToCtrls, are changed by choices and key presses, and
 * come back through CtrlsToData. The stake, amount and sorting tests stand alone. The rule link
 * tests build a strategy of their own and rely on classes registered before the first of them.
 * Frames are shown before a user's choice or typing is played, while the isHidden checks also work
 * on a frame that was never shown.
 */
#include <ui/automation/sub_frames/stake_frames.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <tests/ui/automation/sub_frame_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

// One check box serves both sides: for a lay bet it reads as liability, for a back bet as profit.
// Changing the side renames it but leaves the tick and the amount alone.
TEST(TBetStakeFrame, TheLiabilityCaptionFollowsTheSideAndKeepsTheBox)
{
    TBetStakeFrame frame;
    TStakeIdent stake;
    stake.SetStakeType(stFixedAmount);
    stake.SetValue(25);
    stake.SetStakeIsLiability(true);
    frame.DataToCtrls(stake, btLay);
    EXPECT_EQ(frame.chkStakeIsLiability()->text(), QStringLiteral("Lay Stake is Liability"));
    // The frame is never shown here, so isVisible would be false in any case; isHidden tells
    // whether the box itself was hidden.
    EXPECT_FALSE(frame.chkStakeIsLiability()->isHidden());
    EXPECT_TRUE(frame.chkStakeIsLiability()->isChecked());

    frame.SetBetType(btBack);
    EXPECT_EQ(frame.BetType(), btBack);
    EXPECT_EQ(frame.chkStakeIsLiability()->text(), QStringLiteral("Back Stake is Profit"));
    EXPECT_TRUE(frame.chkStakeIsLiability()->isChecked());
    TStakeIdent saved;
    frame.CtrlsToData(saved);
    EXPECT_TRUE(saved.StakeIsLiability());
    EXPECT_EQ(saved.Value(), 25);
}

// The hidden box keeps its tick, but the stake is saved without the flag, so what is written
// depends on the stake type as well as on the box.
TEST(TBetStakeFrame, ByBookPercentHidesTheBoxAndSavesItOff)
{
    TBetStakeFrame frame;
    TStakeIdent stake;
    stake.SetStakeIsLiability(true);
    frame.DataToCtrls(stake, btLay);
    frame.show();
    ChooseItem(frame.cbStakeType(), stByBookPrc);
    EXPECT_EQ(frame.cbStakeType()->currentText(), QStringLiteral("By Book %"));
    EXPECT_TRUE(frame.chkStakeIsLiability()->isHidden());
    EXPECT_FALSE(frame.plStakeValue()->isHidden());
    EXPECT_TRUE(frame.chkStakeIsLiability()->isChecked());
    TStakeIdent saved;
    // Set to true beforehand, so the false read below proves that the frame clears the flag
    // instead of leaving it untouched.
    saved.SetStakeIsLiability(true);
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.StakeType(), stByBookPrc);
    EXPECT_FALSE(saved.StakeIsLiability());

    // An expression hides the amount altogether and is saved trimmed.
    ChooseItem(frame.cbStakeType(), stSelExpr);
    EXPECT_TRUE(frame.plStakeValue()->isHidden());
    EXPECT_FALSE(frame.plSelExpr()->isHidden());
    frame.edSelExpr()->setFocus();
    QTest::keyClicks(frame.edSelExpr(), QStringLiteral("  BA1 / 10 "));
    // The same object is written again, so its type must change from the book percentage to the
    // expression.
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.StakeType(), stSelExpr);
    EXPECT_EQ(saved.SelExpr(), QStringLiteral("BA1 / 10"));
    EXPECT_FALSE(saved.StakeIsLiability());
}

// The type sets the upper limit of the amount. Going from a fixed 500 to a share brings the value
// down to 100, and that lowered value is what gets saved.
TEST(TBetStakeFrame, AShareOfTheBalanceIsAPercentageUpTo100)
{
    TBetStakeFrame frame;
    TStakeIdent stake;
    stake.SetValue(500);
    frame.DataToCtrls(stake, btBack);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("500"));
    frame.show();
    ChooseItem(frame.cbStakeType(), stPercOfBalance);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("100%"));
    TStakeIdent saved;
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.StakeType(), stPercOfBalance);
    EXPECT_EQ(saved.Value(), 100);

    // Loaded as a share, a value above 100 comes down to it.
    stake.SetStakeType(stPercOfBank);
    // Here the cap acts while loading: 250 is shown as "100%" with no choice made by the user.
    stake.SetValue(250);
    frame.DataToCtrls(stake, btBack);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("100%"));
    stake.SetStakeType(stFixedAmount);
    // Loading a fixed amount after a share must lift the limit again before the value goes in, or
    // 99999 would be cut to 100.
    stake.SetValue(99999);
    frame.DataToCtrls(stake, btBack);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("99999"));
}

// The amount frame follows the same limits as the stake frame: 750 is kept as a fixed amount and
// becomes 100 once a share of the bank is chosen.
TEST(TAmountIdentFrame, RangesFollowTheType)
{
    TAmountIdentFrame frame;
    EXPECT_EQ(ComboItems(frame.cbAmountType()),
        QStringList({QStringLiteral("Fixed Amount"), QStringLiteral("% of Balance"),
            QStringLiteral("% of Bank")}));
    TAmountIdent amount;
    amount.SetStakeType(stFixedAmount);
    amount.SetValue(750);
    frame.DataToCtrls(amount);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("750"));
    frame.show();
    ChooseItem(frame.cbAmountType(), stPercOfBank);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("100%"));
    TAmountIdent saved;
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.StakeType(), stPercOfBank);
    EXPECT_EQ(saved.Value(), 100);
}

// Switches between a value panel and an expression panel, one shown at a time. The value survives
// a stay on the expression, and the expression is stored with its outer blanks, unlike the stake
// expression, which is trimmed.
TEST(TMarketAmountIdentFrame, AnExpressionIsWrittenAsTypedThroughTheWriters)
{
    TMarketAmountIdentFrame frame;
    TMarketAmountIdent amount;
    amount.SetMarketAmount(maPercOfBalance);
    amount.SetValue(40);
    frame.DataToCtrls(amount);
    EXPECT_FALSE(frame.plValue()->isHidden());
    EXPECT_TRUE(frame.plME()->isHidden());
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("40%"));

    frame.show();
    ChooseItem(frame.cbAmountType(), maMarketExpr);
    EXPECT_TRUE(frame.plValue()->isHidden());
    EXPECT_FALSE(frame.plME()->isHidden());
    frame.edME()->setFocus();
    QTest::keyClicks(frame.edME(), QStringLiteral(" BO1(1) * 2 "));
    TMarketAmountIdent saved;
    // Clears the change mark first, so IsChanged below can be true only through what CtrlsToData
    // writes.
    saved.ResetChanges();
    frame.CtrlsToData(saved);
    EXPECT_TRUE(saved.IsChanged());
    EXPECT_EQ(saved.MarketAmount(), maMarketExpr);
    EXPECT_EQ(saved.MarketExpr(), QStringLiteral(" BO1(1) * 2 "));
    // The expression kept the share's range.
    EXPECT_EQ(saved.Value(), 40);

    ChooseItem(frame.cbAmountType(), maFixed);
    // Selecting the old value makes the typed digits replace it. 1500 is accepted because the
    // fixed type is no longer held to the limit of 100.
    frame.edValue()->Edit1()->selectAll();
    QTest::keyClicks(frame.edValue()->Edit1(), QStringLiteral("1500"));
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.Value(), 1500);
}

// Loading sets both lists without a report, whereas a user's choice is reported. OnChange is
// therefore set before the load, so that a report from it would be counted.
TEST(TSelectionSortingFrame, LoadsQuietlyAndReportsUserChoices)
{
    TSelectionSortingFrame frame;
    EXPECT_EQ(frame.cbSortBy()->count(), 7);
    EXPECT_EQ(frame.cbSortBy()->itemText(0), QStringLiteral("Betfair Row"));
    EXPECT_EQ(frame.cbSortBy()->itemText(6), QStringLiteral("Far/Actual SP"));
    EXPECT_EQ(ComboItems(frame.cbSortOrder()),
        QStringList({QStringLiteral("Ascending"), QStringLiteral("Descending")}));
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    TSelectionSortingIdent sorting;
    sorting.SetSortBy(sbTradedVolume);
    sorting.SetSortOrder(soDesc);
    frame.DataToCtrls(sorting);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(frame.cbSortBy()->currentText(), QStringLiteral("Traded Volume"));
    EXPECT_EQ(frame.cbSortOrder()->currentText(), QStringLiteral("Descending"));

    frame.show();
    ChooseItem(frame.cbSortBy(), sbLTP);
    ChooseItem(frame.cbSortOrder(), soAsc);
    // Both choices differ from the loaded values, and each gives one report.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(frame.SortBy(), sbLTP);
    TSelectionSortingIdent saved;
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.SortBy(), sbLTP);
    EXPECT_EQ(saved.SortOrder(), soAsc);
}

class TRuleLinkFrameTest : public ::testing::Test {
public:
    // Runs once before the first test of this suite, so the classes are registered by the time a
    // test builds its setup.
    static void SetUpTestSuite() { RegisterRuleFrameClasses(); }
};

TEST_F(TRuleLinkFrameTest, ListsTheOtherRulesOfTheStrategy)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    const std::shared_ptr<TAutoRule> sibling = setup.Strategy->GetRule(0);
    // The edited rule is left out of the list, so the link must point to a different rule for the
    // checks below to hold.
    ASSERT_NE(sibling, setup.Rule);
    TRuleLinkFrame frame;
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    frame.DataToCtrls(setup.Rule.get(), sibling);
    EXPECT_EQ(changes, 0);
    // The expected list is built from the strategy itself: "(none)" first, then the rules in
    // strategy order without the edited one. This is why index 0 stands for no link later on.
    QStringList expected = {QStringLiteral("(none)")};
    for (int i = 0; i < setup.Strategy->RuleCount(); ++i) {
        if (setup.Strategy->GetRule(i) != setup.Rule)
            expected.append(setup.Strategy->GetRule(i)->RuleName());
    }
    EXPECT_EQ(ComboItems(frame.cbRule()), expected);
    EXPECT_FALSE(ComboItems(frame.cbRule()).contains(setup.Rule->RuleName()));
    EXPECT_EQ(frame.cbRule()->currentText(), sibling->RuleName());
    EXPECT_EQ(frame.CtrlsToData(), sibling);

    frame.show();
    ChooseItem(frame.cbRule(), frame.cbRule()->findText(setup.ApplyToAllRule->RuleName()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frame.CtrlsToData(), setup.ApplyToAllRule);
    ChooseItem(frame.cbRule(), 0);
    EXPECT_EQ(frame.CtrlsToData(), nullptr);

    // No link: "(none)".
    frame.DataToCtrls(setup.Rule.get(), nullptr);
    EXPECT_EQ(frame.cbRule()->currentIndex(), 0);
    EXPECT_EQ(frame.CtrlsToData(), nullptr);
}

// Covers links whose target is not in the strategy. A rule that cannot be listed leaves the box
// with no choice, index -1, while a missing link chooses "(none)", index 0; both read as null.
TEST_F(TRuleLinkFrameTest, ADeletedLinkedRuleIsNotChosenAndReadsAsNone)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto deleted = std::make_shared<TAutoRule>(0.0);
    deleted->SetRuleName(QStringLiteral("Deleted"));
    TRuleLinkFrame frame;
    frame.DataToCtrls(setup.Rule.get(), deleted);
    EXPECT_EQ(frame.cbRule()->currentIndex(), -1);
    EXPECT_EQ(frame.CtrlsToData(), nullptr);

    // A listed rule that goes while the frame shows it reads as none too.
    std::shared_ptr<TAutoRule> sibling = setup.Strategy->GetRule(0);
    frame.DataToCtrls(setup.Rule.get(), sibling);
    ASSERT_EQ(frame.CtrlsToData(), sibling);
    // The rule leaves its strategy and the test gives up its own pointer. The frame was not loaded
    // again, so it must notice by itself that the entry it shows has no rule to return.
    sibling->SetStrategy(nullptr);
    sibling.reset();
    EXPECT_EQ(frame.CtrlsToData(), nullptr);

    // A rule of no strategy lists "(none)" only.
    frame.DataToCtrls(deleted.get(), nullptr);
    EXPECT_EQ(ComboItems(frame.cbRule()), QStringList({QStringLiteral("(none)")}));
}
