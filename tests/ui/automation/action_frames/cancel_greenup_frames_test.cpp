/*
 * Checks the frames that cancel bets, change their persistence or green up, by clicking their
 * boxes and buttons and comparing what Saved() returns. The sets of sides, kinds and persistences
 * get most care: ticks must map to members exactly, and members without a box must pass through
 * from the loaded action. One test measures the layout instead, since showing and hiding the
 * custom price moves the groups below it.
 */
#include <ui/automation/action_frames/cancel_greenup_frames.h>

#include <automation/actions/cancel_actions.h>
#include <automation/actions/green_up_actions.h>
#include <tests/ui/automation/action_frames/action_frame_fixture.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <ui/automation/action_frames/action_groups.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/controls/editor_widgets.h>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QTest>

TEST(CancelActionFrames, NoSideTickedSavesNoSide)
{
    TLoadedAction<TCancelBetsAction, TCancelBetsAdvActionFrame> loaded;
    TBetFilterGroups* filters = loaded.Frame->BetFilters;
    EXPECT_TRUE(filters->chkBack()->isChecked());
    EXPECT_TRUE(filters->chkLay()->isChecked());
    // Both boxes start ticked, so these clicks clear them. The save must then give an empty set;
    // falling back to both sides would bring back what the user took out.
    ClickButton(filters->chkBack());
    ClickButton(filters->chkLay());
    EXPECT_TRUE(loaded.Saved()->BetTypes().IsEmpty());
    ClickButton(filters->chkLay());
    EXPECT_EQ(loaded.Saved()->BetTypes(), TBidTypes({btLay}));
}

TEST(CancelActionFrames, KindsTheBoxesDoNotShowAreKept)
{
    // The user changes the kinds shown; matched and unmatched starting-price
    // bets stay as the action held them.
    TLoadedAction<TSelectionCancelBetsAction, TSelectionCancelBetsAdvActionFrame> loaded(
        [](TSelectionCancelBetsAction& a, const TRuleFrameSetup&) {
            a.SetBetKinds({bkMatched, bkUnmatched, bkUnmatchedBSP});
        });
    TBetFilterGroups* filters = loaded.Frame->BetFilters;
    EXPECT_TRUE(filters->chkUnmatched()->isChecked());
    EXPECT_FALSE(filters->chkSSL()->isChecked());
    // The loaded set is matched, unmatched and unmatched BSP. This click takes out bkUnmatched and
    // the next adds bkPendingSSL, while the other two have no box and come back untouched.
    ClickButton(filters->chkUnmatched());
    ClickButton(filters->chkSSL());
    EXPECT_EQ(loaded.Saved()->BetKinds(), TBetKinds({bkMatched, bkPendingSSL, bkUnmatchedBSP}));

    // A new action holds none of them.
    TLoadedAction<TMarketCancelBetsAction, TCancelBetsActionFrame> plain;
    // Ticking a shown kind on an action without the hidden ones must not add them. Together with
    // the case above, this shows that they come from the loaded action and are not put in on each
    // save.
    ClickButton(plain.Frame->BetFilters->chkOffset());
    const TBetKinds kinds = plain.Saved()->BetKinds();
    EXPECT_FALSE(kinds.Contains(bkMatched));
    EXPECT_FALSE(kinds.Contains(bkUnmatchedBSP));
}

TEST(TMarketChangeBPActionFrame, TheNewPersistenceShowsAsStored)
{
    TLoadedAction<TMarketChangeBPAction, TMarketChangeBPActionFrame> loaded(
        [](TMarketChangeBPAction& a, const TRuleFrameSetup&) {
            // Two separate settings use the same values: the set is shown by tick boxes, the new
            // persistence by radio buttons. Loading different values into them shows up any mix-up
            // between the two.
            a.SetBetPersistences({bpNone, bpIP});
            a.SetNewBetPersistence(bpSP);
        });
    TMarketChangeBPActionFrame& frame = *loaded.Frame;
    EXPECT_EQ(frame.gbNewBetPersistence->title(), QStringLiteral("New Bet Persistence"));
    EXPECT_EQ(frame.rbTakeSP->text(), QStringLiteral("Take SP"));
    EXPECT_TRUE(frame.rbTakeSP->isChecked());
    EXPECT_FALSE(frame.rbKeep->isChecked());
    EXPECT_TRUE(frame.chkNone->isChecked());
    EXPECT_TRUE(frame.chkKeep->isChecked());
    EXPECT_FALSE(frame.chkTakeSP->isChecked());

    ClickButton(frame.rbNone);
    // The ticks start as bpNone and bpIP. This click takes bpNone out and the next puts bpSP in,
    // leaving bpIP and bpSP, whatever the radio buttons say.
    ClickButton(frame.chkNone);
    ClickButton(frame.chkTakeSP);
    const auto saved = loaded.Saved();
    EXPECT_EQ(saved->NewBetPersistence(), bpNone);
    EXPECT_EQ(saved->BetPersistences(), TBetPersistences({bpIP, bpSP}));
}

TEST(TGreenUpSelectionActionFrame, TheCustomPriceOpensAnEvenGap)
{
    TLoadedAction<TGreenUpSelectionAction, TGreenUpSelectionActionFrame> loaded;
    TGreenUpSelectionActionFrame& frame = *loaded.Frame;
    const auto top = [](const QWidget* w) { return w->geometry().top(); };
    // QRect::bottom() is the last row inside the widget, so one is added to get the edge below it.
    // A widget at top 10 with height 20 has bottom() 29 and edge 30; a neighbour at top 38 then
    // gives a gap of 8.
    const auto bottom = [](const QWidget* w) { return w->geometry().bottom() + 1; };
    // The gap between the chooser and the price choice is the measure.
    const auto gapAfter
        = [&](const QWidget* above, const QWidget* below) { return top(below) - bottom(above); };
    // Measured afresh on each call, because the layout can move the widgets between calls.
    const auto gap = [&] { return gapAfter(frame.SelectionFrame1(), frame.gbGreenUpPrice); };
    // Qt applies layout changes while events run, so the gaps are polled for up to five seconds.
    // Asking for more than 0 keeps two equal gaps from passing before the widgets have been laid
    // out.
    const auto settled = [&](const QWidget* above, const QWidget* below) {
        return QTest::qWaitFor([&] { return gap() > 0 && gapAfter(above, below) == gap(); }, 5000);
    };
    EXPECT_TRUE(frame.rbUseAvailPrice->isChecked());
    EXPECT_FALSE(frame.piCustomPrice->isVisible());
    EXPECT_TRUE(settled(frame.gbGreenUpPrice, frame.gbCancelAction))
        << gapAfter(frame.gbGreenUpPrice, frame.gbCancelAction) << " against " << gap();

    ClickButton(frame.rbCustomPrice);
    EXPECT_TRUE(frame.piCustomPrice->isVisible());
    EXPECT_EQ(frame.piCustomPrice->gbPrice()->title(), QStringLiteral("Custom Price"));
    EXPECT_TRUE(settled(frame.piCustomPrice, frame.gbCancelAction))
        << gapAfter(frame.piCustomPrice, frame.gbCancelAction) << " against " << gap();
    // The wait above has let the layout settle, so the other gaps can be compared at once.
    EXPECT_EQ(gapAfter(frame.gbGreenUpPrice, frame.piCustomPrice), gap());
    EXPECT_EQ(gapAfter(frame.gbCancelAction, frame.gbPersistence), gap());
    EXPECT_EQ(loaded.Saved()->GreenUpPriceNew(), gpnCustom);

    // Hiding the custom price must close the space it took: the cancel group moves up until it is
    // one gap below the price choice again.
    ClickButton(frame.rbUseAvailPrice);
    EXPECT_FALSE(frame.piCustomPrice->isVisible());
    EXPECT_TRUE(settled(frame.gbGreenUpPrice, frame.gbCancelAction))
        << gapAfter(frame.gbGreenUpPrice, frame.gbCancelAction) << " against " << gap();
    EXPECT_EQ(gapAfter(frame.gbCancelAction, frame.gbPersistence), gap());
    EXPECT_EQ(loaded.Saved()->GreenUpPriceNew(), gpnAvail);
}

TEST(GreenUpActionFrames, TheChoicesAreSavedAsClicked)
{
    TLoadedAction<TGreenUpAllAction, TGreenUpAllActionFrame> all(
        [](TGreenUpAllAction& a, const TRuleFrameSetup&) { a.SetGreenUpPrice(gpTheBestPossible); });
    EXPECT_TRUE(all.Frame->rbUseTheMostProfitablePrice->isChecked());
    EXPECT_TRUE(all.Frame->chkCancelBets->isChecked());
    EXPECT_EQ(
        all.Frame->chkCancelBets->text(), QStringLiteral("Cancel Unmatched and Pending Bets"));
    ClickButton(all.Frame->rbUseAvailPrice);
    ClickButton(all.Frame->chkCancelBets);
    // The button is fetched by its persistence value, so the test does not depend on the order of
    // the buttons.
    ClickButton(all.Frame->gbPersistence->Button(bpSP));
    const auto saved = all.Saved();
    EXPECT_EQ(saved->GreenUpPrice(), gpAvailable);
    EXPECT_FALSE(saved->CancelBets());
    EXPECT_EQ(saved->BetPersistence(), bpSP);

    TLoadedAction<TGreenUpSelectionAction, TGreenUpSelectionActionFrame> one(
        [](TGreenUpSelectionAction& a, const TRuleFrameSetup&) {
            a.SetGreenUpPriceNew(gpnCustom);
            a.SetBetPersistence(bpIP);
        });
    // Here the custom price is open straight from loading, without a click. Choosing another price
    // must still close it.
    EXPECT_TRUE(one.Frame->piCustomPrice->isVisible());
    EXPECT_TRUE(one.Frame->gbPersistence->Button(bpIP)->isChecked());
    ClickButton(one.Frame->rbUseTheMostProfitablePrice);
    EXPECT_FALSE(one.Frame->piCustomPrice->isVisible());
    EXPECT_EQ(one.Saved()->GreenUpPriceNew(), gpnBest);
}
