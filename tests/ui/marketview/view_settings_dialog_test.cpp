// The market view's "Settings" dialog: every control round trip, the
// enabling rules, the resets, the live preview with Cancel, the placement
// and the footers' flow layout.

#include <model/theme_probe.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/marketview/fm_view_settings.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {


// Drives the settings dialog through its real controls and checks what reaches TSettings, then
// checks its placement and the frame's row layout. Child finds a control by object name, and Click
// presses it with the mouse so that its handlers run. Most tests build a form on their own
// settings, call LoadControls and work on it without a modal loop; the preview test opens the
// dialog from a market view instead, and has OnDialog queue the steps beforehand. Some controls
// write to the settings at once and others are checked only after SaveControls, so the point at
// which a test reads a setting matters.
template <class T> T* Child(QWidget* parent, const char* name)
{
    T* result = parent->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(result) << name;
    return result;
}

// Clicks 5 pixels from the left edge and not in the centre. A check box or radio button reacts
// only over its indicator and text, and in a widget stretched wider than its text the centre can
// miss both.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2)); }

// Runs `step` on the modal dialog once it is open.
void OnDialog(const std::function<void(TViewSettingsForm*)>& step)
{
    // Call this before the click that opens the dialog, because that click does not return until
    // the dialog has closed. The zero timer then fires inside the dialog's own event loop. The
    // step is copied into the timer, as the caller's function object may be gone by then.
    QTimer::singleShot(0, [step] {
        TViewSettingsForm* form = nullptr;
        (void)QTest::qWaitFor([&] {
            // The cast gives null while no modal widget, or one of another type, is active, so the
            // wait goes on until the settings dialog is visible or WaitMs has passed.
            form = qobject_cast<TViewSettingsForm*>(QApplication::activeModalWidget());
            return form && form->isVisible();
        }, WaitMs);
        ASSERT_TRUE(form);
        step(form);
    });
}

// Replaces the dark theme and hybrid style probes with fixed answers for as long as the object
// lives. The destructor clears both, so later tests don't inherit the look.
class ThemeGuard {
public:
    ThemeGuard(bool dark, bool hybrid)
    {
        SetDarkThemeTest([dark] { return dark; });
        SetHybridStyleTest([hybrid] { return hybrid; });
    }
    ~ThemeGuard()
    {
        SetDarkThemeTest(nullptr);
        SetHybridStyleTest(nullptr);
    }
};

TEST(ViewSettingsDialog, EveryControlRoundTrips)
{
    TSettings settings{QString(), QString()};
    TViewSettingsForm form(&settings, nullptr);
    form.LoadControls();
    // Every box flips, every edit and colour takes a new value.
    const char* boxes[][2] = {
        {"chkManualShowPL", "ManualShowPL"}, {"chkManualNetPL", "ManualNetPL"},
        {"chkDisplayWhatIf", "DisplayWhatIf"}, {"chkUseCustomColorsInSwap", "UseCustomSwapColors"},
        {"chkShowTennisLiveScore", "ShowTennisLiveScore"}, {"chkShowFootballLiveScore", "ShowFootballLiveScore"},
        {"chkShowSaddleClothNumbers", "ShowSaddleClothNumbers"}, {"chkShowStallDraws", "ShowStallDraws"},
        {"chkShowJockeySilks", "ShowJockeySilks"}, {"chkShowWoM", "ShowWoM"},
        {"chkHighlightWoM", "WoMHighlightIfExceeds"}, {"chkOldStyleWoM", "WoMOldStyle"},
        {"chkShowLTPCol", "ShowLTPCol"}, {"chkHighlightLTP", "GridHighlightLTP"},
        {"chkShowVolumeCol", "GridShowVolumeCol"}, {"chkShowPriceCharts", "ShowPriceChartsOnTheGrid"},
        {"chkGridStakeButtons", "ShowGridStakeButtons"}, {"chkShowLeftChart", "LadderShowLeftChart"},
        {"chkLadderShowPendingBets", "LadderShowPendingBets"}, {"chkLadderShowStopLosses", "LadderShowStopLosses"},
        {"chkLadderHighlightLTP", "LadderHighlightLTP"}, {"chkLadderShowLastTradedAmt", "LadderShowLastTradedAmt"},
        {"chkReverseLadder", "ReverseLadder"}, {"chkLadderAutoCenter", "LadderAutoCenter"},
        {"chkSeparatePLCol", "LadderSeparatePLCol"}, {"chkShowLadderCharts", "ShowLadderCharts"},
        {"chkBFChartShowElapsedTime", "LadderBFChartShowElapsedTime"},
    };
    // Each Value lies within its Min and Max, so the edit has no reason to alter it before it is
    // saved.
    struct TIntCase {
        const char* Name;
        const char* Property;
        int Value;
        int Min;
        int Max;
    } const ints[] = {
        {"edTennisFS", "TennisFontSize", 12, 8, 14},          {"edFootballFS", "FootballFontSize", 13, 8, 14},
        {"edBackColCount", "BackColCount", 5, 0, 10},         {"edLayColCount", "LayColCount", 6, 0, 10},
        {"edHighlightThreshold", "WoMHighlightThreshold", 350, 0, 99999},
        {"edMaxLadderCount", "MaxLadderCount", 7, 1, 9},      {"edChartWidth", "LadderLeftChartWidth", 9, 1, 20},
        {"edVertCellPadding", "LadderVertCellPadding", 5, 0, 10},
        {"edHorzCellPadding", "LadderHorzCellPadding", 6, 0, 10},
        {"edFontSize", "LadderFontSize", 11, 4, 18},          {"edBFChartHeight", "LadderBFChartHeight", 200, 48, 320},
        {"edBFChartRefreshInterval", "LadderBFChartRefreshInterval", 60, 10, 120},
    };
    const char* colours[][2] = {
        {"btnBackColor", "BackColor"}, {"btnBPBackColor", "LadderBPBackColor"}, {"btnLayColor", "LayColor"},
        {"btnBPLayColor", "LadderBPLayColor"}, {"btnSwapBackColor", "SwapBackColor"},
        {"btnSwapBPBackColor", "SwapLadderBPBackColor"}, {"btnSwapLayColor", "SwapLayColor"},
        {"btnSwapBPLayColor", "SwapLadderBPLayColor"}, {"btnWoMColorIfLengthens", "WoMColorIfPriceLengthens"},
        {"btnWoMColorIfShortens", "WoMColorIfPriceShortens"}, {"btnVolumeColor", "GridVolumeColor"},
        {"btnPendingBetColor", "LadderPendingBetColor"}, {"btnStopLossColor", "LadderStopLossColor"},
        {"btnLadderCrossoverColor", "LadderCrossoverColor"},
    };
    // Remembers the state each box was loaded with, in table order. The test flips the boxes and
    // does not set fixed values, so it works whatever the defaults are.
    std::vector<bool> loaded;
    for (const auto& [name, property] : boxes) {
        QCheckBox* box = Child<QCheckBox>(&form, name);
        EXPECT_EQ(box->isChecked(), settings.property(property).toBool()) << name;
        loaded.push_back(box->isChecked());
        box->setChecked(!box->isChecked());
    }
    for (const TIntCase& c : ints) {
        TIntEdit* edit = Child<TIntEdit>(&form, c.Name);
        EXPECT_EQ(edit->Value(), settings.property(c.Property).toInt()) << c.Name;
        EXPECT_EQ(edit->Min(), c.Min) << c.Name;
        EXPECT_EQ(edit->Max(), c.Max) << c.Name;
        edit->SetValue(c.Value);
    }
    // Adding 0x010101 raises red, green and blue by one each: (1, 2, 3), then (2, 3, 4) and so on.
    // No two buttons share a colour, so crossed wires between two of them are caught.
    TColor next = RGBColor(1, 2, 3);
    for (const auto& [name, property] : colours) {
        TColorButton* button = Child<TColorButton>(&form, name);
        EXPECT_EQ(button->Value(), settings.property(property).value<TColor>()) << name;
        button->SetValue(next);
        next += 0x010101;
    }
    // These choices have no row in the tables. The checks at the end give their meaning: volume
    // entry 2 is vkBoth and left chart entry 1 is the line chart.
    form.cbVolumeData->setCurrentIndex(2);
    form.cbLeftChartType->setCurrentIndex(1);
    form.rbShowBars->setChecked(true);
    form.rbBetfairChart->setChecked(true);
    Click(form.btnOk);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The form was never run as a modal dialog, so the test itself saves after OK has been
    // accepted, as a caller would.
    form.SaveControls();

    // Walks the boxes in the same order as the loop that filled the list, so index i belongs to
    // the same box. Each property must now be the opposite of its loaded value.
    std::size_t i = 0;
    for (const auto& [name, property] : boxes)
        EXPECT_EQ(settings.property(property).toBool(), !loaded[i++]) << property;
    for (const TIntCase& c : ints)
        EXPECT_EQ(settings.property(c.Property).toInt(), c.Value) << c.Property;
    // Starts the colour sequence again from the same value, so the n-th button is compared with
    // the colour it was given above.
    next = RGBColor(1, 2, 3);
    for (const auto& [name, property] : colours) {
        EXPECT_EQ(settings.property(property).value<TColor>(), next) << property;
        next += 0x010101;
    }
    EXPECT_EQ(settings.FGridVolumeKind, vkBoth);
    EXPECT_TRUE(settings.FLadderLeftChartLine);
    EXPECT_EQ(settings.FLadderAvailAmtsMode, aaShowBars);
    EXPECT_EQ(settings.FLadderBottomChart, lbcBetfair);
}

TEST(ViewSettingsDialog, TransparentBarsLoadAsBarsAndSaveAsBars)
{
    TSettings settings{QString(), QString()};
    // Both bar modes are shown by the same radio button. Loading and saving therefore turns
    // transparent bars into plain bars even when the user touches nothing.
    settings.FLadderAvailAmtsMode = aaShowTransparentBars;
    TViewSettingsForm form(&settings, nullptr);
    form.LoadControls();
    EXPECT_TRUE(form.rbShowBars->isChecked());
    form.SaveControls();
    EXPECT_EQ(settings.FLadderAvailAmtsMode, aaShowBars);
}

TEST(ViewSettingsDialog, BottomChartControlsFollowTheirSwitches)
{
    TSettings settings{QString(), QString()};
    TViewSettingsForm form(&settings, nullptr);
    form.LoadControls();
    form.show();
    // The controls must be on the page in view, because the mouse clicks below need visible
    // widgets.
    form.PageControl1->setCurrentIndex(2);
    // The steps below toggle from this starting point, so the test stops here if the defaults ever
    // change.
    ASSERT_TRUE(form.chkShowLadderCharts->isChecked());
    ASSERT_TRUE(form.rbSkelvorChart->isChecked());
    EXPECT_FALSE(form.edBFChartHeight->isEnabled());
    Click(form.rbBetfairChart);
    EXPECT_TRUE(form.edBFChartHeight->isEnabled());
    EXPECT_TRUE(form.edBFChartRefreshInterval->isEnabled());
    EXPECT_TRUE(form.chkBFChartShowElapsedTime->isEnabled());
    EXPECT_EQ(settings.FLadderBottomChart, lbcBetfair);  // written at once
    // Switches the charts off. All five controls must go grey, including the three that the radio
    // button had just enabled, so the box overrides the radio choice.
    Click(form.chkShowLadderCharts);
    for (QWidget* w : std::initializer_list<QWidget*>{form.rbSkelvorChart, form.rbBetfairChart, form.edBFChartHeight,
                                                      form.edBFChartRefreshInterval, form.chkBFChartShowElapsedTime})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST(ViewSettingsDialog, TheWoMResetTurnsOffUntilTheThresholdLeaves200)
{
    TSettings settings{QString(), QString()};
    // One value away from its default, so that the reset button starts out enabled.
    settings.FWoMOldStyle = true;
    TViewSettingsForm form(&settings, nullptr);
    form.LoadControls();
    form.show();
    form.PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(form.btnResetDefault2->isEnabled());
    Click(form.btnResetDefault2);
    EXPECT_FALSE(form.btnResetDefault2->isEnabled());
    // The reset reaches the settings without SaveControls being called.
    EXPECT_FALSE(settings.FWoMOldStyle);
    // The button follows the difference from the defaults in both directions: 201 enables it, and
    // going back to 200 by hand disables it again without a click.
    form.edHighlightThreshold->SetValue(201);
    EXPECT_TRUE(form.btnResetDefault2->isEnabled());
    form.edHighlightThreshold->SetValue(200);
    EXPECT_FALSE(form.btnResetDefault2->isEnabled());
}

TEST(ViewSettingsDialog, ColourResetsFollowTheLook)
{
    // Only a dark theme without the hybrid style has its own dark colours. Dark with hybrid must
    // give the same pair as the light theme.
    struct TCase {
        bool Dark;
        bool Hybrid;
        TColor Back;
        TColor Lay;
    } const cases[] = {
        {true, false, RGBColor(0x3A, 0x63, 0x78), RGBColor(0x78, 0x30, 0x56)},
        {true, true, RGBColor(0xD2, 0xE1, 0xE9), RGBColor(0xEA, 0xCB, 0xDB)},
        {false, false, RGBColor(0xD2, 0xE1, 0xE9), RGBColor(0xEA, 0xCB, 0xDB)},
    };
    for (const TCase& c : cases) {
        // Declared first in the loop body, so the settings and the form are both created and
        // destroyed under this look, and the probes are cleared before the next case.
        ThemeGuard theme(c.Dark, c.Hybrid);
        TSettings settings{QString(), QString()};
        // Black matches neither default, so the reset button has something to reset and is
        // enabled.
        settings.FBackColor = clBlack;
        settings.FLayColor = clBlack;
        TViewSettingsForm form(&settings, nullptr);
        form.LoadControls();
        form.show();
        ASSERT_TRUE(form.btnResetToDefault->isEnabled());
        Click(form.btnResetToDefault);
        EXPECT_EQ(settings.FBackColor, c.Back) << c.Dark << c.Hybrid;
        EXPECT_EQ(settings.FLayColor, c.Lay) << c.Dark << c.Hybrid;
        EXPECT_EQ(form.btnBackColor->Value(), c.Back);
        EXPECT_FALSE(form.btnResetToDefault->isEnabled());
    }
}

TEST(ViewSettingsDialog, UntickingShowPLPreviewsAtOnceAndCancelBringsItBack)
{
    TSettings parent{QString(), QString()};
    TMarketViewFrame frame(nullptr, &parent);
    frame.resize(1100, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(frame.MarketView1->ShowPL());
    // Set inside the queued step. Without it the test could pass although the dialog never opened
    // and the step never ran.
    bool checked = false;
    OnDialog([&](TViewSettingsForm* form) {
        EXPECT_EQ(form->PageControl1->currentIndex(), 1);  // from the grid page
        Click(form->chkManualShowPL);
        EXPECT_FALSE(form->chkManualNetPL->isEnabled());
        EXPECT_FALSE(form->chkDisplayWhatIf->isEnabled());
        // Reads the live grid while the dialog is still open, which is what proves the preview.
        EXPECT_FALSE(frame.MarketView1->ShowPL());
        checked = true;
        Click(form->btnCancel);
    });
    QTest::mouseClick(frame.btnSettings, Qt::LeftButton);
    // The click returned only after Cancel closed the dialog. From here on the grid, the frame's
    // settings and the parent's settings must all show the old value.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(frame.MarketView1->ShowPL());
    EXPECT_TRUE(frame.Settings()->FManualShowPL);
    EXPECT_TRUE(parent.FManualShowPL);
    // OK keeps the change and writes it through to the parent settings.
    OnDialog([&](TViewSettingsForm* form) {
        Click(form->chkManualShowPL);
        Click(form->btnOk);
    });
    QTest::mouseClick(frame.btnSettings, Qt::LeftButton);
    EXPECT_FALSE(frame.MarketView1->ShowPL());
    EXPECT_FALSE(parent.FManualShowPL);
}

TEST(ViewSettingsDialog, OpenedAtTheRightScreenEdgeItStaysOnScreen)
{
    QWidget host;
    const QRect area = host.screen()->availableGeometry();
    auto* button = new QToolButton(&host);
    button->setGeometry(0, 0, 24, 24);
    // Leaves the button only 40 pixels from the right edge, so a dialog lined up with it would run
    // off the screen.
    host.setGeometry(area.right() - 40, area.top() + 40, 40, 40);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    TSettings settings{QString(), QString()};
    TViewSettingsForm form(&settings, button);
    form.LoadControls();
    form.show();
    // Comes after show, since the size of the window frame is not known before the window is on
    // screen.
    form.PlaceUnderButton();
    EXPECT_LE(form.frameGeometry().right(), area.right());
    EXPECT_GE(form.frameGeometry().left(), area.left());
    EXPECT_LE(form.geometry().right(), area.right());
}

TEST(ViewSettingsDialog, FlowLayoutWrapsAtTheContainerWidth)
{
    QWidget container;
    container.resize(200, 100);
    std::vector<QPushButton*> controls;
    for (int i = 0; i < 3; ++i) {
        auto* control = new QPushButton(&container);
        control->setFixedWidth(80);
        controls.push_back(control);
    }
    // Row height 17 and gap 6 in a container 200 wide. The second button starts at 80 + 6 = 86 and
    // ends at 166; the third would run from 172 to 252, so it moves to the next row at y = 17.
    TMarketViewFrame::ArrangeControlsInRows(&container, 17, 6);
    EXPECT_EQ(controls[0]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(controls[1]->geometry().topLeft(), QPoint(86, 0));
    EXPECT_EQ(controls[2]->geometry().topLeft(), QPoint(0, 17));
    // The container shrinks from 100 to fit its rows: 2 * 17 = 34.
    EXPECT_EQ(container.height(), 34);
}

} // namespace
