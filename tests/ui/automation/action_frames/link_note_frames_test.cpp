/*
 * Checks the frames that link to another rule and those that carry a note. The link tests change
 * the strategy in the fill callback, before the frame loads, and then look at the rule list and at
 * the link Saved() returns. They tell three states apart: a link to a rule that is no longer in
 * the strategy, a link whose rule has been freed, and no link. The note tests compare texts and
 * positions.
 */
#include <ui/automation/action_frames/link_note_frames.h>

#include <automation/actions/action_family.h>
#include <automation/actions/sound_display_actions.h>
#include <tests/ui/automation/action_frames/action_frame_fixture.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/sub_frames/stake_frames.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

TEST(TLinkedRuleActionFrame, ARemovedLinkedRuleShowsNoChoiceAndSavesNone)
{
    // Removed from the strategy, still alive elsewhere (a copy, the clipboard).
    std::shared_ptr<TAutoRule> removed;
    TLoadedAction<TResetExecCountAction, TResetExecCountActionFrame> loaded(
        [&removed](TResetExecCountAction& a, const TRuleFrameSetup& setup) {
            // The reference is taken before the removal and kept outside the callback, so the rule
            // outlives its place in the strategy.
            removed = setup.Strategy->GetRule(0);
            a.SetLinkedRule(removed);
            setup.Strategy->RemoveRule(removed.get());
        });
    // The action itself must still hold the link, or the empty choice below would only show that
    // nothing was linked.
    ASSERT_EQ(loaded.Action->LinkedRule(), removed);
    QComboBox* rules = loaded.Frame->RuleLinkFrame1->cbRule();
    EXPECT_EQ(
        ComboItems(rules), QStringList({QStringLiteral("(none)"), QStringLiteral("All Runners")}));
    // No row is current, which differs from "(none)" at index 0: the action has a link, but the
    // list has no row for it. Saving this state gives no link.
    EXPECT_EQ(rules->currentIndex(), -1);
    EXPECT_EQ(loaded.Saved()->LinkedRule(), nullptr);

    ChooseItem(rules, QStringLiteral("All Runners"));
    EXPECT_EQ(loaded.Saved()->LinkedRule(), loaded.Setup.ApplyToAllRule);
    ChooseItem(rules, QStringLiteral("(none)"));
    EXPECT_EQ(loaded.Saved()->LinkedRule(), nullptr);

    // Freed, the rule is no link at all.
    TLoadedAction<TLinkedRuleAction, TLinkedRuleActionFrame> freed(
        [](TLinkedRuleAction& a, const TRuleFrameSetup& setup) {
            // This reference ends with the callback and, unlike the one above, is not kept for the
            // test. By the time the frame loads the link is empty, so the list stands on "(none)"
            // instead of on no row.
            const std::shared_ptr<TAutoRule> sibling = setup.Strategy->GetRule(0);
            a.SetLinkedRule(sibling);
            setup.Strategy->RemoveRule(sibling.get());
        });
    EXPECT_EQ(freed.Frame->RuleLinkFrame1->cbRule()->currentText(), QStringLiteral("(none)"));
    EXPECT_EQ(freed.Saved()->LinkedRule(), nullptr);
}

TEST(TLinkedRuleActionFrame, AOneRuleStrategyOffersOnlyNone)
{
    TLoadedAction<TLinkedRuleAction, TLinkedRuleActionFrame> loaded(
        [](TLinkedRuleAction&, const TRuleFrameSetup& setup) {
            for (const std::shared_ptr<TAutoRule>& rule : setup.Strategy->RulesView())
                if (rule != setup.Rule)
                    setup.Strategy->RemoveRule(rule.get());
        });
    // Makes sure that the edited rule is alone, since the list below is meant to leave it out and
    // be left with "(none)".
    ASSERT_EQ(loaded.Setup.Strategy->RuleCount(), 1);
    QComboBox* rules = loaded.Frame->RuleLinkFrame1->cbRule();
    EXPECT_EQ(ComboItems(rules), QStringList({QStringLiteral("(none)")}));
    EXPECT_EQ(rules->currentIndex(), 0);
    EXPECT_EQ(loaded.Saved()->LinkedRule(), nullptr);
}

TEST(NoteActionFrames, TheNotesStandAboveTheirControls)
{
    TLoadedAction<TResetExecCountAction, TResetExecCountActionFrame> reset;
    EXPECT_EQ(
        reset.Frame->lbNote->text(), QStringLiteral("Reset the Rule's Number of Executions."));
    // Both positions are relative to the parent, so comparing the note's last row with the
    // control's top shows that the note ends above it without overlapping.
    EXPECT_LT(
        reset.Frame->lbNote->geometry().bottom(), reset.Frame->RuleLinkFrame1->geometry().top());

    TLoadedAction<TMarketDisplayAction, TShowMarketActionFrame> show;
    EXPECT_EQ(show.Frame->lbNote->text(),
        QStringLiteral("Show the market in the main window or bring to front the market's "
                       "separate window if available."));
    EXPECT_TRUE(show.Frame->lbNote->wordWrap());
    EXPECT_LT(show.Frame->lbNote->geometry().bottom(),
        show.Frame->MarketSelectorFrame1()->geometry().top());

    TLoadedAction<TDummyAction, TDummyActionFrame> dummy;
    EXPECT_EQ(dummy.Frame->lbNote->text(), QStringLiteral("This action does nothing."));
    EXPECT_TRUE(dummy.Frame->lbNote->isVisible());
}
