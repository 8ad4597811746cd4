// The market view following the program options and its view settings, and
// the race-progress bar's arithmetic.

#include <model/app_options.h>
#include <model/app_shortcuts.h>
#include <model/date_time.h>
#include <model/view_settings.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/info_panel.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/race_timer.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/stake_buttons.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that a market view frame takes over the program options and its view settings, then
// checks the race timer's calculations as plain functions without a widget. The fixture owns a
// parent TSettings that tests fill in before MakeFrame, because the frame starts with its own
// settings holding the parent's values; after that they change frame->Settings() instead. Tests
// pass changes on to the widgets through ApplyOptions, ApplyViewSettings or RestoreSettings and
// then read the widgets back. AppOptions() outlives a single test, so what a test alters there has
// to be put back, partly by TearDown and partly by the test itself.
class ViewOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { Parent = std::make_unique<TSettings>(QString(), QString()); }
    // Runs after the test body, so the frames held there are already destroyed when the options
    // change back. It also runs after a failed ASSERT, which is why the swap and the shortcut are
    // reset here and not at the end of a test.
    void TearDown() override
    {
        AppOptions().SetManualSwap(false);
        if (TAppShortcut* cancelAll = AppOptions().SC_CancelAll()) {
            cancelAll->SetEnabled(FCancelAllEnabled);
            cancelAll->SetShortcut(FCancelAllKey);
        }
    }
    // Returns a frame that is shown and has a real size, since several tests compare pane widths,
    // section heights or painted pixels. The caller owns it and must let it go before the
    // fixture's Parent, whose raw pointer the frame was given; a local variable in the test body
    // does that.
    std::unique_ptr<TMarketViewFrame> MakeFrame()
    {
        auto frame = std::make_unique<TMarketViewFrame>(nullptr, Parent.get());
        frame->resize(1200, 700);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }
    // Has to run before a test touches the shortcut, because it records the state that TearDown
    // writes back.
    void KeepCancelAll()
    {
        TAppShortcut* cancelAll = AppOptions().SC_CancelAll();
        ASSERT_TRUE(cancelAll);
        FCancelAllEnabled = cancelAll->Enabled();
        FCancelAllKey = cancelAll->Shortcut();
    }

    std::unique_ptr<TSettings> Parent;
    bool FCancelAllEnabled = true;
    TShortCut FCancelAllKey = 0;
};

TEST_F(ViewOptionsTest, ADisabledCancelAllHotKeyLeavesEveryViewWithoutTheShortcut)
{
    KeepCancelAll();
    TAppShortcut* cancelAll = AppOptions().SC_CancelAll();
    // The key code and the Ctrl flag share one value, which the frame's action must turn into Qt's
    // Ctrl+K sequence.
    cancelAll->SetShortcut(scCtrl | 'K');
    cancelAll->SetEnabled(true);
    auto first = MakeFrame();
    auto second = MakeFrame();
    // Both frames read the same program-wide shortcut, but each needs its own ApplyOptions call to
    // bring its action up to date.
    for (TMarketViewFrame* frame : {first.get(), second.get()}) {
        frame->ApplyOptions();
        EXPECT_EQ(frame->cmdCancelAllBets->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    }
    cancelAll->SetEnabled(false);
    // The key itself is still Ctrl+K here. Switching the shortcut off must be enough to empty the
    // action's sequence, or the hot key would go on firing in one of the views.
    for (TMarketViewFrame* frame : {first.get(), second.get()}) {
        frame->ApplyOptions();
        EXPECT_TRUE(frame->cmdCancelAllBets->shortcut().isEmpty());
    }
    // A key the stored form cannot name counts as none.
    cancelAll->SetEnabled(true);
    cancelAll->SetShortcut(0);
    first->ApplyOptions();
    EXPECT_TRUE(first->cmdCancelAllBets->shortcut().isEmpty());
}

TEST_F(ViewOptionsTest, StakeButtonsFollowTheOptionsInTheGridAndEveryColumn)
{
    TOptions& options = AppOptions();
    const double before = options.Stake1();
    options.SetStake1(2.5);
    auto frame = MakeFrame();
    // The second column has to exist before the options are applied, as its caption is checked
    // below.
    frame->LadderViewFrame1->SetLadderCount(2);
    frame->ApplyOptions();
    // Put back before the checks, so the option is restored whatever they find. The buttons must
    // still read 2.5, because they show the stake as it was when ApplyOptions ran.
    options.SetStake1(before);
    EXPECT_EQ(frame->GridFrame1->BackStakeButtons->StakeBtnCaption(0), QStringLiteral("2.5"));
    EXPECT_EQ(frame->GridFrame1->LayStakeButtons->StakeBtnCaption(0), QStringLiteral("2.5"));
    EXPECT_EQ(frame->LadderViewFrame1->GetLadder(1)->StakeButtonsFrame1->StakeBtnCaption(0), QStringLiteral("2.5"));
}

TEST_F(ViewOptionsTest, SwapWithCustomColoursCaptionsTheLeftPricesLayInTheSwapBackColour)
{
    Parent->FUseCustomSwapColors = true;
    Parent->FSwapBackColor = RGBColor(0x30, 0x60, 0x90);
    Parent->FSwapLayColor = RGBColor(0x90, 0x30, 0x60);
    auto frame = MakeFrame();
    frame->LadderViewFrame1->SetLadderCount(1);
    // Swap is a program option while its colours are view settings, so the test sets one on
    // AppOptions() and the others on Parent. ApplyViewSettings has to combine the two.
    AppOptions().SetManualSwap(true);
    frame->ApplyViewSettings();
    EXPECT_EQ(frame->GridFrame1->lbBack->text(), QStringLiteral("LAY"));
    EXPECT_EQ(frame->GridFrame1->lbLay->text(), QStringLiteral("BACK"));
    EXPECT_EQ(frame->MarketView1->BackColor(), Parent->FSwapBackColor);
    EXPECT_EQ(frame->LadderViewFrame1->GetLadder(0)->LadderView1->BackColor(), Parent->FSwapBackColor);
    // Lets the event loop run once before the header is grabbed.
    QTest::qWait(1);
    TGridHeaderBox* box = frame->GridFrame1->plLeftHeader;
    const QImage shot = box->grab().toImage();
    // Samples the middle of the header, 3 pixels above its bottom edge. The mask drops the alpha
    // byte, so 0x306090 is compared with the red, green and blue parts of FSwapBackColor alone.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 3).rgb() & 0xFFFFFF, 0x306090u);
    // Without custom swap colours the usual captions and colours come back.
    frame->Settings()->FUseCustomSwapColors = false;
    // Manual swap is still on at this point; only the custom colour switch has changed. That shows
    // the exchanged captions depend on both flags together.
    frame->ApplyViewSettings();
    EXPECT_EQ(frame->GridFrame1->lbBack->text(), QStringLiteral("BACK"));
    EXPECT_EQ(frame->MarketView1->BackColor(), frame->Settings()->FBackColor);
}

TEST_F(ViewOptionsTest, LadderFontPointsBecomePixels)
{
    // Points become pixels at 96 dots per inch, 72 points to the inch: 9 * 96 / 72 = 12 and 12 *
    // 96 / 72 = 16.
    EXPECT_EQ(TMarketViewFrame::LadderFontPixels(9), 12);
    EXPECT_EQ(TMarketViewFrame::LadderFontPixels(12), 16);
    Parent->FLadderFontSize = 9;
    auto frame = MakeFrame();
    frame->LadderViewFrame1->SetLadderCount(3);
    frame->ApplyViewSettings();
    // Checks the price ladder and the info panel of all three columns, so a column left out when
    // the font is handed round shows up.
    for (int i = 0; i < 3; ++i) {
        TLadderFrame* ladder = frame->LadderViewFrame1->GetLadder(i);
        EXPECT_EQ(ladder->LadderView1->font().pixelSize(), 12);
        EXPECT_EQ(ladder->InfoPanel1->font().pixelSize(), 12);
    }
}

TEST_F(ViewOptionsTest, EachColumnReadsItsOwnStakeButtonAndTradedVolumeSwitches)
{
    // The two columns get opposite values for both switches, so a column that read its neighbour's
    // setting would fail.
    Parent->FStakeButtons1Visible = true;
    Parent->FStakeButtons2Visible = false;
    Parent->FTradedVolumeLadder1 = false;
    Parent->FTradedVolumeLadder2 = true;
    auto frame = MakeFrame();
    frame->LadderViewFrame1->SetLadderCount(2);
    frame->ApplyViewSettings();
    TLadderFrame* first = frame->LadderViewFrame1->GetLadder(0);
    TLadderFrame* second = frame->LadderViewFrame1->GetLadder(1);
    // The panel may need the event loop to reach its collapsed state, hence the wait. The first
    // column is checked only afterwards, when it has had just as long to collapse by mistake.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->CollapsePanel1->Collapsed(); }, 10000));
    EXPECT_FALSE(first->CollapsePanel1->Collapsed());
    EXPECT_FALSE(first->chkTradedVolume->isChecked());
    EXPECT_TRUE(second->chkTradedVolume->isChecked());
    // Reading them back writes nothing.
    EXPECT_FALSE(frame->Settings()->FStakeButtons2Visible);
    EXPECT_TRUE(frame->Settings()->FTradedVolumeLadder2);
}

TEST_F(ViewOptionsTest, AStoredRightPaneWiderThanTheFrameLeavesTheCentreItsMinimum)
{
    // Far wider than the 1200 pixel frame, so the stored value cannot be used as it is.
    Parent->FSplitter3Pos = 5000;
    auto frame = MakeFrame();
    frame->RestoreSettings();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The right pane may take the whole width except RightPaneCentreMin, which stays with
            // the centre. Both widths are read again on each try, because the layout may still be
            // settling.
            return frame->plRightPane->width()
                == frame->plCentralRightPane->width() - TMarketViewFrame::RightPaneCentreMin;
        },
        10000));
    // A stored width that fits is taken as it stands.
    frame->Settings()->FSplitter3Pos = 300;
    frame->RestoreSettings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->plRightPane->width() == 300; }, 10000));
}

TEST_F(ViewOptionsTest, AStoredSectionHeightOf50RestoresAs97)
{
    Parent->FBetSplitterPos1 = 50;
    // The section is kept open, so that the height measured below is the restored one and not that
    // of a collapsed panel.
    Parent->FPendingBetsCollapsed = false;
    auto frame = MakeFrame();
    frame->RestoreSettings();
    EXPECT_EQ(frame->cpPendingBets->height(), TMarketViewFrame::RestoredSectionMinHeight);
    EXPECT_EQ(TMarketViewFrame::RestoredSectionMinHeight, 97);
}

// The two modes exclude each other on screen, yet both flags can be stored as true. Creating the
// frame is enough to settle it: average odds wins, and the consolidated flag stays stored although
// its box is unticked.
TEST_F(ViewOptionsTest, ConsolidatedAndAverageOddsBothStoredGiveAverageOdds)
{
    Parent->FManualConsolidated = true;
    Parent->FAverageOdds = true;
    auto frame = MakeFrame();
    EXPECT_TRUE(frame->chkAverageOdds->isChecked());
    EXPECT_FALSE(frame->chkConsolidated->isChecked());
    // Restoring changed no stored setting.
    EXPECT_TRUE(frame->Settings()->FManualConsolidated);
}

TEST_F(ViewOptionsTest, GridSwitchesFollowTheViewSettings)
{
    auto frame = MakeFrame();
    TSettings* settings = frame->Settings();
    settings->FManualShowPL = false;
    // Different counts for the two sides, so exchanging back and lay columns would be noticed.
    settings->FBackColCount = 1;
    settings->FLayColCount = 2;
    settings->FShowGridStakeButtons = true;
    frame->ApplyViewSettings();
    EXPECT_FALSE(frame->MarketView1->ShowPL());
    EXPECT_EQ(frame->MarketView1->BackColCount(), 1);
    EXPECT_EQ(frame->MarketView1->LayColCount(), 2);
    EXPECT_TRUE(frame->GridFrame1->ShowStakeButtons());
    // Goes back to false on the same frame, which proves that applying the settings can hide the
    // buttons as well as show them.
    settings->FShowGridStakeButtons = false;
    frame->ApplyViewSettings();
    EXPECT_FALSE(frame->GridFrame1->ShowStakeButtons());
}

// ---- Race timer ---------------------------------------------------------------------------------

TEST(RaceTimer, CaptionsByKindAndTheFinish)
{
    // A TDateTime counts in days, so 14.0 / 24 is two o'clock in the afternoon and a second is 1 /
    // 86400.
    const TDateTime off = EncodeDate(2026, 6, 1) + 14.0 / 24;
    const auto at = [&](double seconds) { return off + seconds / 86400.0; };
    // With an expected length of 120 seconds, 60 seconds gives 01:00 and 50% either way round,
    // while 30 seconds leaves 90 of 120, or 75%. At 119.9 seconds the remaining time already reads
    // 00:00, but the race does not count as finished.
    struct TCase {
        double Seconds;
        TRaceTimerKind Kind;
        const char* Caption;
    } const cases[] = {
        {60, rtdElapsedTime, "01:00"},       {60, rtdRemainingTime, "01:00"}, {60, rtdElapsedPrc, "50%"},
        {60, rtdRemainingPrc, "50%"},        {75.4, rtdElapsedTime, "01:15"}, {30, rtdRemainingPrc, "75%"},
        {60, rtdNone, ""},                   {119.9, rtdRemainingTime, "00:00"},
    };
    for (const TCase& c : cases) {
        const TRaceTimerState state = CalcRaceTimer(at(c.Seconds), off, 120, c.Kind);
        EXPECT_EQ(state.Caption, QLatin1String(c.Caption)) << c.Seconds << " s, kind " << int(c.Kind);
        EXPECT_FALSE(state.Finished);
        // The bar has 100 steps for each second of expected length, so 120 seconds give 12000.
        EXPECT_EQ(state.Maximum, 12000);
    }
    const TRaceTimerState half = CalcRaceTimer(at(60), off, 120, rtdElapsedTime);
    // 60 seconds at 100 steps each is 6000. One step of tolerance allows for the rounding of a
    // time held as a fraction of a day.
    EXPECT_NEAR(half.Position, 6000, 1);
    // Reaching the expected length exactly already finishes the race, and a long overrun must
    // leave the bar at its maximum.
    for (double seconds : {120.0, 500.0}) {
        const TRaceTimerState done = CalcRaceTimer(at(seconds), off, 120, rtdElapsedTime);
        EXPECT_TRUE(done.Finished);
        EXPECT_EQ(done.Caption, QLatin1String(RaceFinishedCaption));
        EXPECT_EQ(done.Position, done.Maximum);
    }
}

TEST(RaceTimer, AClockBehindTheOffCountsAsNoTimeElapsed)
{
    const TDateTime off = EncodeDate(2026, 6, 1) + 14.0 / 24;
    // The clock is 3 seconds before the off. The elapsed time is held at zero, so the remaining
    // time below is the full 02:00 and not 02:03.
    const TRaceTimerState early = CalcRaceTimer(off - 3 / 86400.0, off, 120, rtdElapsedTime);
    EXPECT_EQ(early.Position, 0);
    EXPECT_EQ(early.Caption, QStringLiteral("00:00"));
    EXPECT_EQ(CalcRaceTimer(off - 3 / 86400.0, off, 120, rtdRemainingTime).Caption, QStringLiteral("02:00"));
    EXPECT_EQ(CalcRaceTimer(off - 3 / 86400.0, off, 120, rtdElapsedPrc).Caption, QStringLiteral("0%"));
}

TEST(RaceTimer, TimesGainAnHourPartFromAnHourOn)
{
    // 3599 seconds is the last value without an hour part and 3600 the first with one; 3725 is 1
    // hour, 2 minutes and 5 seconds. Negative input is shown as zero.
    EXPECT_EQ(FormatRaceTime(75), QStringLiteral("01:15"));
    EXPECT_EQ(FormatRaceTime(3599), QStringLiteral("59:59"));
    EXPECT_EQ(FormatRaceTime(3600), QStringLiteral("01:00:00"));
    EXPECT_EQ(FormatRaceTime(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(FormatRaceTime(-5), QStringLiteral("00:00"));
}

} // namespace
