/*
 * Drives the trading panel inside a real main window and checks its controls against the options.
 * Each test puts the options back to defaults in memory and on disk, then shows a new window,
 * which loads its controls from the options in memory. Input goes in as clicks, typing, index
 * changes or triggered actions; the result is read from the controls and from a fresh read of the
 * stored settings. Comparing the shared options with that second read tells a change that was only
 * held in memory from one that was written.
 */
#include <app/main/fm_main.h>
#include <app/main/fr_balance.h>
#include <app/main/trading_panel.h>
#include <model/app_options.h>
#include <model/app_shortcuts.h>
#include <model/view_settings.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>
#include <model/settings_store.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The options as the settings file holds them now.
std::unique_ptr<TOptions> StoredOptions()
{
    // A separate object, so it shows only what has been written; a value set on AppOptions()
    // without WriteOptions() does not appear in it.
    auto options = std::make_unique<TOptions>(
        QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection));
    options->ReadOptions();
    return options;
}

// Puts the trading options back to their defaults, in memory and on disk.
void ResetTradingOptions()
{
    TOptions& options = AppOptions();
    options.SetBackStake(10);
    options.SetLayStake(10);
    options.SetBackStakeIsProfit(false);
    options.SetLayStakeIsLiability(false);
    options.SetManualTimeInterval(1);
    options.SetManualConfirm(false);
    options.SetConfirmGreeningUp(false);
    options.SetManualSwap(false);
    options.SetBetPersistence(bpNone);
    options.SetManualTrading(false);
    options.SetManualOffset(1);
    options.SetManualSmartBets(true);
    options.SetRepeatOnSuccess(false);
    options.SetRepeatCount(1);
    options.SetStopLoss(false);
    options.SetSafety(2);
    options.SetPlaceStopAt(5);
    options.SetTrailingSL(false);
    options.SetAutoSLSmartBets(false);
    options.SetFillOrKill(false);
    options.SetFillOrKillDelay(10);
    options.SetBalanceVisible(true);
    // Without this write the tests that look at StoredOptions() would find what an earlier test
    // had stored.
    options.WriteOptions();
}

class TradingPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the window is made, because its first show fills the controls from
        // these options.
        ResetTradingOptions();
        Form = std::make_unique<TMainForm>();
        // Wide enough for the whole row of trading parameters: in a narrower
        // window its right part scrolls under the account panel.
        Form->resize(1600, 800);
        Form->show();
        PumpEvents();
    }
    void TearDown() override
    {
        // The window goes first, so that whatever it stores on its way out is overwritten by the
        // defaults.
        Form.reset();
        ResetTradingOptions();
    }
    // The reference is good only as long as the present window: after Form is replaced it has to
    // be fetched again.
    TTradingPanel& Panel() { return *Form->TradingPanel(); }

    std::unique_ptr<TMainForm> Form;
};

TEST_F(TradingPanelTest, TheControlsOfTheRow)
{
    TTradingPanel& panel = Panel();
    EXPECT_EQ(panel.objectName(), QStringLiteral("TradingPanel"));
    EXPECT_EQ(panel.chkManualTrading->text(), QStringLiteral("Tra&ding"));
    EXPECT_EQ(panel.chkBackStakeIsProfit->toolTip(), QStringLiteral("Back Stake is Profit"));
    EXPECT_EQ(panel.chkConfirmGreeningUp->text(), QStringLiteral("Confirm \"Greening Up\""));
    EXPECT_EQ(panel.gbRefreshTime->title(), QStringLiteral("Refresh Time"));
    EXPECT_EQ(panel.cbBetPersistence->count(), 3);
    EXPECT_EQ(panel.cbBetPersistence->itemText(2), QStringLiteral("Take SP"));
    EXPECT_TRUE(panel.cbBetPersistence->toolTip().startsWith(
        QStringLiteral("Cancel - cancels unmatched bets when a market goes in-play.\nKeep")));
    // Ranges: the edits keep their values within them.
    struct TRange {
        TIntEdit* Edit;
        int Min;
        int Max;
    };
    for (const TRange& range : {TRange {panel.edManualOffset, 0, 349},
             TRange {panel.edRepeatCount, 1, 500}, TRange {panel.edSafety, 1, 349},
             TRange {panel.edPlaceStopAt, 0, 349}, TRange {panel.edFillOrKillDelay, 1, 99999}}) {
        EXPECT_EQ(range.Edit->Min(), range.Min) << range.Edit->objectName().toStdString();
        EXPECT_EQ(range.Edit->Max(), range.Max) << range.Edit->objectName().toStdString();
    }
    EXPECT_DOUBLE_EQ(panel.edManualBackStake->Min(), 0.01);
    EXPECT_DOUBLE_EQ(panel.edManualBackStake->Max(), 999999);
    EXPECT_DOUBLE_EQ(panel.edManualTimeInterval->Min(), 0.2);
    EXPECT_DOUBLE_EQ(panel.edManualTimeInterval->Increment(), 0.2);
    // A value beyond the range is brought to its nearest end, not refused: 250 becomes the
    // maximum, 100.
    panel.edManualTimeInterval->SetValue(250);
    EXPECT_DOUBLE_EQ(panel.edManualTimeInterval->Value(), 100);
    // At least its designed width, in a scroller; the account panel follows
    // the scroller 8 pixels on.
    EXPECT_GE(panel.width(), 983);
    const QWidget* scroller = Form->psTradingPanel;
    // x plus width is the first pixel past the scroller, so the difference is the gap itself: a
    // scroller at 0 that is 900 wide puts the account panel at 908.
    EXPECT_EQ(Form->plAccount->x() - (scroller->x() + scroller->width()), 8);
    EXPECT_LE(Form->plAccount->geometry().right(), Form->plParameters->width());
}

TEST_F(TradingPanelTest, TheEnablingRulesKeepTheValuesOfDisabledControls)
{
    TTradingPanel& panel = Panel();
    // Reads the nine states afresh at each call. The expected lists below follow this order: smart
    // bets, offset, repeat, stop loss, then repeat count, then the four stop loss settings.
    const auto enabled = [&panel] {
        return std::vector<bool> {panel.chkManualSmartBets->isEnabled(),
            panel.edManualOffset->isEnabled(), panel.chkRepeatOnSuccess->isEnabled(),
            panel.chkStopLoss->isEnabled(), panel.edRepeatCount->isEnabled(),
            panel.edSafety->isEnabled(), panel.edPlaceStopAt->isEnabled(),
            panel.chkTrailingSL->isEnabled(), panel.chkAutoSLSmartBets->isEnabled()};
    };
    using V = std::vector<bool>;
    EXPECT_EQ(enabled(), (V {false, false, false, false, false, false, false, false, false}));

    ClickCheckBoxThroughWindow(panel.chkManualTrading);
    // The trading box frees the first four only; the repeat count waits for the repeat box, and
    // the last four wait for the stop loss box.
    EXPECT_EQ(enabled(), (V {true, true, true, true, false, false, false, false, false}));
    ClickCheckBoxThroughWindow(panel.chkRepeatOnSuccess);
    EXPECT_EQ(enabled(), (V {true, true, true, true, true, false, false, false, false}));
    ClickCheckBoxThroughWindow(panel.chkStopLoss);
    EXPECT_EQ(enabled(), (V {true, true, true, true, true, true, true, true, true}));
    // Differs from the default of 2, so a value that was reset while disabled would be noticed.
    TypeOver(panel.edSafety->Edit1(), QStringLiteral("7"));

    // Off: everything under it is disabled, but keeps what it holds.
    ClickCheckBoxThroughWindow(panel.chkManualTrading);
    EXPECT_EQ(enabled(), (V {false, false, false, false, false, false, false, false, false}));
    EXPECT_TRUE(panel.chkRepeatOnSuccess->isChecked());
    EXPECT_TRUE(panel.chkStopLoss->isChecked());
    EXPECT_EQ(panel.edSafety->Value(), 7);
    // The repeat and stop loss boxes stayed checked while disabled, so switching trading on brings
    // back all nine at once.
    panel.cmdToggleTrading->trigger();
    EXPECT_EQ(enabled(), (V {true, true, true, true, true, true, true, true, true}));
    EXPECT_EQ(panel.edSafety->Value(), 7);

    // Trading is on here with everything under it enabled, yet the delay is still disabled: it
    // depends on its own box alone.
    EXPECT_FALSE(panel.edFillOrKillDelay->isEnabled());
    ClickCheckBoxThroughWindow(panel.chkFillOrKill);
    EXPECT_TRUE(panel.edFillOrKillDelay->isEnabled());
}

TEST_F(TradingPanelTest, EveryChangeIsInTheSettingsFileAtOnce)
{
    TTradingPanel& panel = Panel();
    ClickCheckBoxThroughWindow(panel.chkManualTrading);
    EXPECT_TRUE(StoredOptions()->ManualTrading());
    ClickCheckBoxThroughWindow(panel.chkSwap);
    EXPECT_TRUE(StoredOptions()->ManualSwap());
    TypeOver(panel.edManualBackStake->Edit1(), QStringLiteral("25.5"));
    EXPECT_DOUBLE_EQ(StoredOptions()->BackStake(), 25.5);
    // Has to precede the typing below, since the delay edit is disabled until this box is checked.
    ClickCheckBoxThroughWindow(panel.chkFillOrKill);
    EXPECT_TRUE(StoredOptions()->FillOrKill());
    TypeOver(panel.edFillOrKillDelay->Edit1(), QStringLiteral("30"));
    EXPECT_EQ(StoredOptions()->FillOrKillDelay(), 30);
    // Set from code, without a click, and stored all the same: a change of index is enough.
    panel.cbBetPersistence->setCurrentIndex(2);
    EXPECT_EQ(StoredOptions()->BetPersistence(), bpSP);
    EXPECT_EQ(panel.GetBetPersistence(), bpSP);
    panel.cbBetPersistence->setCurrentIndex(1);
    EXPECT_EQ(panel.GetBetPersistence(), bpIP);
    panel.cbBetPersistence->setCurrentIndex(-1);
    EXPECT_EQ(panel.GetBetPersistence(), bpNone) << "no selection reads as Cancel";
    // The balance frame's button is stored the same way.
    EXPECT_TRUE(ClickThroughWindow(Form->frBalance->btnShowHide()));
    // The frame may collapse some time after the click, so the test runs events until it has. The
    // option holds the opposite of the collapsed state.
    EXPECT_TRUE(PumpUntil([this] { return Form->frBalance->Collapsed(); }));
    EXPECT_FALSE(StoredOptions()->BalanceVisible());
}

// A toggle action is the same as a click on its box: stored, written and the
// enabling updated.
TEST_F(TradingPanelTest, ToggleActionsGoThroughTheBoxes)
{
    TTradingPanel& panel = Panel();
    struct TToggle {
        QAction* Action;
        QCheckBox* Box;
        // A pointer to the option's getter lets one loop read a different option for each action.
        bool (TOptions::*Option)() const;
    };
    for (const TToggle& toggle : {TToggle {panel.cmdToggleBackStakeIsProfit,
                                      panel.chkBackStakeIsProfit, &TOptions::BackStakeIsProfit},
             TToggle {panel.cmdToggleLayStakeIsLiability, panel.chkLayStakeIsLiability,
                 &TOptions::LayStakeIsLiability},
             TToggle {panel.cmdToggleTrading, panel.chkManualTrading, &TOptions::ManualTrading},
             TToggle {panel.cmdToggleConfirm, panel.chkManualConfirm, &TOptions::ManualConfirm},
             TToggle {panel.cmdToggleConfirmGreeningUp, panel.chkConfirmGreeningUp,
                 &TOptions::ConfirmGreeningUp}}) {
        SCOPED_TRACE(toggle.Action->objectName().toStdString());
        // Each option starts as false from the reset, so the first trigger must switch it on and
        // the second off, leaving the defaults for the next action.
        toggle.Action->trigger();
        EXPECT_TRUE(toggle.Box->isChecked());
        // The temporary options object lives to the end of the full expression, so the raw pointer
        // is still good when the getter is called.
        EXPECT_TRUE((StoredOptions().get()->*toggle.Option)());
        toggle.Action->trigger();
        EXPECT_FALSE(toggle.Box->isChecked());
        EXPECT_FALSE((StoredOptions().get()->*toggle.Option)());
    }
    panel.cmdToggleTrading->trigger();
    EXPECT_TRUE(panel.chkStopLoss->isEnabled());
}

// The window's first show loads the controls from the options and writes
// nothing back.
TEST_F(TradingPanelTest, RestoringLoadsTheOptionsAndWritesNothing)
{
    // The old window is gone before the options change, so it can neither react to them nor write
    // them.
    Form.reset();
    TOptions& options = AppOptions();
    // These values are set in memory only, with no WriteOptions(), so the settings on disk still
    // hold the defaults.
    options.SetManualTrading(true);
    options.SetStopLoss(true);
    options.SetSafety(9);
    options.SetLayStake(42.5);
    options.SetBetPersistence(bpIP);
    options.SetFillOrKill(true);
    options.SetBalanceVisible(false);
    options.SetManualTimeInterval(0.4);

    Form = std::make_unique<TMainForm>();
    Form->show();
    PumpEvents();
    TTradingPanel& panel = Panel();
    EXPECT_TRUE(panel.chkManualTrading->isChecked());
    EXPECT_TRUE(panel.edSafety->isEnabled());
    EXPECT_EQ(panel.edSafety->Value(), 9);
    EXPECT_DOUBLE_EQ(panel.edManualLayStake->Value(), 42.5);
    EXPECT_EQ(panel.GetBetPersistence(), bpIP);
    EXPECT_TRUE(panel.edFillOrKillDelay->isEnabled());
    EXPECT_TRUE(Form->frBalance->Collapsed());
    // The interval option is in seconds: 0.4 s gives 400 ms.
    EXPECT_EQ(panel.RefreshTimeMs(), 400);
    EXPECT_FALSE(panel.InRestoreSettings());

    // Any write while loading would have carried the new values along; instead the disk still has
    // safety 2, not 9, and a lay stake of 10, not 42.5.
    const auto stored = StoredOptions();
    EXPECT_FALSE(stored->ManualTrading());
    EXPECT_EQ(stored->Safety(), 2);
    EXPECT_DOUBLE_EQ(stored->LayStake(), 10);
    EXPECT_EQ(stored->BetPersistence(), bpNone);
    EXPECT_TRUE(stored->BalanceVisible());
}

} // namespace

namespace {

TEST_F(TradingPanelTest, SwapRecaptionsTheMarketViewAndTheOptionsReachItsHotKeys)
{
    TMarketViewFrame* frame = Form->MarketViewFrame();
    ASSERT_TRUE(frame);
    // With custom colours on, the swapped view is expected to take its back colour from
    // FSwapBackColor.
    frame->Settings()->FUseCustomSwapColors = true;
    ASSERT_FALSE(AppOptions().ManualSwap());
    ClickCheckBoxThroughWindow(Panel().chkSwap);
    EXPECT_EQ(frame->GridFrame1->lbBack->text(), QStringLiteral("LAY"));
    EXPECT_EQ(frame->MarketView1->BackColor(), frame->Settings()->FSwapBackColor);
    ClickCheckBoxThroughWindow(Panel().chkSwap);
    EXPECT_EQ(frame->GridFrame1->lbBack->text(), QStringLiteral("BACK"));
    // A disabled hot key leaves the view's command without its key.
    TAppShortcut* cancelAll = AppOptions().SC_CancelAll();
    ASSERT_TRUE(cancelAll);
    // The shared options outlive this test and ResetTradingOptions() leaves shortcuts alone, so
    // the key and its state are kept here and put back at the end.
    const bool enabled = cancelAll->Enabled();
    const TShortCut key = cancelAll->Shortcut();
    // A key is certain to be set, so an empty shortcut further down can only come from the
    // disabled flag.
    cancelAll->SetShortcut(scCtrl | 'K');
    cancelAll->SetEnabled(true);
    Form->ApplyOptions();
    EXPECT_FALSE(frame->cmdCancelAllBets->shortcut().isEmpty());
    cancelAll->SetEnabled(false);
    Form->ApplyOptions();
    EXPECT_TRUE(frame->cmdCancelAllBets->shortcut().isEmpty());
    cancelAll->SetEnabled(enabled);
    cancelAll->SetShortcut(key);
}

} // namespace
