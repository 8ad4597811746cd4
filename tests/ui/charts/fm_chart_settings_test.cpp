/*
 * Tests the chart colour dialog in two ways: some tests own a form and call its load and store
 * directly, others run the blocking ExecuteChartSettingsForm while a timer-driven helper clicks
 * inside it. The ColorControls table ties each button name to a settings field, so a single loop
 * can fill, load, compare or store all the colours. ChangedSettings supplies values away from the
 * defaults, which makes a lost value or a reset visible. The look is application-wide and decides
 * the default colours, so tests that compare against defaults hold a TLook throughout. A driver
 * has to exist before the modal call, because nothing after that call runs until the dialog
 * closes.
 */
#include <ui/charts/fm_chart_settings.h>

#include <tests/ui/support/url_catcher_fixture.h>

#include <model/settings_store.h>
#include <model/theme_probe.h>
#include <model/view_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/palette_hooks.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// The chart colour dialog: its pages and names, every control through load
// and store, the resets for the light and the dark look, and the modal entry.

namespace {

// Every colour the dialog edits with the name of its button.
const struct {
    // Looked up as a Qt object name, so it has to match the name given to the button exactly.
    const char* Name;
    // A pointer to member, so one table row reads or writes the same field in whichever settings
    // object is at hand, as in (*source).*control.Field.
    TColor TSettings::*Field;
} ColorControls[] = {
    {"btnBackgroundColor", &TSettings::FBackgroundColor},
    {"btnGridColor", &TSettings::FGridColor},
    {"btnBorderColor", &TSettings::FBorderColor},
    {"btnFrameColor", &TSettings::FFrameColor},
    {"btnAxisColor", &TSettings::FAxisColor},
    {"btnAxisLabelColor", &TSettings::FAxisLabelColor},
    {"btnAxisTickColor", &TSettings::FAxisTickColor},
    {"btnUpCloseBodyColor", &TSettings::FUpCloseBodyColor},
    {"btnUpCloseBorderColor", &TSettings::FUpCloseBorderColor},
    {"btnUpCloseShadowColor", &TSettings::FUpCloseShadowColor},
    {"btnDownCloseBodyColor", &TSettings::FDownCloseBodyColor},
    {"btnDownCloseBorderColor", &TSettings::FDownCloseBorderColor},
    {"btnDownCloseShadowColor", &TSettings::FDownCloseShadowColor},
    {"btnUpCloseBarColor", &TSettings::FUpCloseBarColor},
    {"btnDownCloseBarColor", &TSettings::FDownCloseBarColor},
    {"btnPriceColor", &TSettings::FPriceColor},
    {"btnPricePointsColor", &TSettings::FPricePointsColor},
    {"btnVolumeColor", &TSettings::FChartVolumeColor},
};

// The default colours are taken from the look in force at construction, so a test that needs a
// certain look creates its TLook first.
std::unique_ptr<TSettings> NewSettings()
{
    return std::make_unique<TSettings>(QStringLiteral("Common"), QStringLiteral("Settings"));
}

// Settings where no control holds its default.
std::unique_ptr<TSettings> ChangedSettings()
{
    // Each row gets its own colour, so two buttons wired to each other's fields would show up. The
    // first is RGBColor(11, 7, 3) and the eighteenth RGBColor(198, 126, 54). The red part stays
    // within 255 up to row 23, so a longer table needs smaller factors.
    auto settings = NewSettings();
    int n = 1;
    for (const auto& control : ColorControls) {
        (*settings).*control.Field = RGBColor(n * 11, n * 7, n * 3);
        ++n;
    }
    // Lies inside the edit's range of 1 to 5, so loading neither rounds nor clamps it, and it
    // differs from the 1 a reset gives.
    settings->FPricePenWidth = 3;
    settings->FShowPoints = false;
    return settings;
}

// Gives null when no child has both this name and this type. The names test checks for that; the
// other callers use the result directly.
TColorButton* ColorButton(const QWidget& form, const char* name)
{
    return form.findChild<TColorButton*>(QLatin1String(name));
}

// Acts on the chart settings dialog once it shows modally.
class TSettingsDialogDriver {
public:
    // The timer starts here and its ticks arrive through the dialog's own event loop. The act has
    // to close the dialog, since the driver does nothing more afterwards and the modal call would
    // not return.
    explicit TSettingsDialogDriver(std::function<void(TChartSettingsForm&)> act)
        : FAct(std::move(act))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // The cast also gives null when there is no modal widget or it is another kind of
            // window, so the driver just waits for the next tick.
            auto* form = qobject_cast<TChartSettingsForm*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            // Stopped before acting, so the act runs once per driver. A driver that has finished
            // may still be alive when a later dialog opens, and it must leave that one alone.
            FTimer.stop();
            Seen = true;
            FAct(*form);
        });
        FTimer.start();
    }
    // Checked after the modal call: the expectations inside the act prove nothing unless the act
    // really ran.
    bool Seen = false;

private:
    std::function<void(TChartSettingsForm&)> FAct;
    QTimer FTimer;
};

// A look for the duration of a test: the palette's own dark test, and
// whether the style counts as hybrid.
class TLook {
public:
    // Order matters: the palette is set before the probe is installed, so the probe finds the
    // colours it has to judge. With dark false the current palette is applied as it is. The hybrid
    // flag is captured by value because the test function outlives this constructor.
    TLook(bool dark, bool hybrid)
    {
        QPalette palette = QApplication::palette();
        if (dark) {
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Window, QColor(45, 45, 45));
        }
        QApplication::setPalette(palette);
        InstallPaletteThemeProbe();
        SetHybridStyleTest([hybrid] { return hybrid; });
    }
    ~TLook()
    {
        // Goes back to the style's standard palette, not to the one found at construction, and
        // clears both tests by passing empty functions. Two looks alive at once would therefore
        // undo each other.
        QApplication::setPalette(QApplication::style()->standardPalette());
        SetDarkThemeTest({});
        SetHybridStyleTest({});
    }
    // A copy would reset the look when it is destroyed, while the original is still meant to hold
    // it.
    TLook(const TLook&) = delete;
    TLook& operator=(const TLook&) = delete;
};

} // namespace

TEST(ChartSettingsForm, PagesCaptionsAndNames)
{
    TChartSettingsForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Chart Settings"));
    // An assertion that stops the test, because the loop below indexes five pages and five reset
    // buttons.
    ASSERT_EQ(form.PageControl1->count(), 5);
    const char* pages[]
        = {"General", "Candlestick Chart", "Bar Chart", "Line Chart", "Volume Chart"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form.PageControl1->tabText(i), QLatin1String(pages[i]));
        EXPECT_EQ(form.btnReset[i]->text(), QStringLiteral("&Reset to Default"));
        // Ties the button index to the page index, which the reset tests rely on when they select
        // page i and click btnReset[i].
        EXPECT_TRUE(form.PageControl1->widget(i)->isAncestorOf(form.btnReset[i]));
    }
    for (const auto& control : ColorControls)
        EXPECT_NE(ColorButton(form, control.Name), nullptr) << control.Name;
    EXPECT_TRUE(form.PageControl1->widget(cpLine)->isAncestorOf(
        form.findChild<TIntEdit*>(QStringLiteral("edPenWidth"))));
    EXPECT_EQ(form.chkShowPricePoints->text(), QStringLiteral("Show Price Points"));
    EXPECT_EQ(form.btnOk->text(), QStringLiteral("&OK"));
    EXPECT_TRUE(form.btnOk->isDefault());
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(form.btnHelp->text(), QStringLiteral("&Help..."));
    EXPECT_EQ(form.actHelp->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.actHelp->toolTip(), QStringLiteral("Help on this window"));
    // These limits are what turns a stored width of 0.2 into 1 and of 9 into 5 in the pen width
    // test.
    EXPECT_EQ(form.edPenWidth->Min(), 1);
    EXPECT_EQ(form.edPenWidth->Max(), 5);
}

TEST(ChartSettingsForm, EveryControlRoundTrips)
{
    const auto source = ChangedSettings();
    TChartSettingsForm form;
    form.LoadFromSettings(*source);
    for (const auto& control : ColorControls)
        EXPECT_EQ(ColorButton(form, control.Name)->Value(), (*source).*control.Field)
            << control.Name;
    EXPECT_EQ(form.edPenWidth->Value(), 3);
    EXPECT_FALSE(form.chkShowPricePoints->isChecked());
    // Follows from the stored FShowPoints being false. The disabled button still has to store its
    // colour, which the loop over the target covers.
    EXPECT_FALSE(form.btnPricePointsColor->isEnabled());

    // Starts from defaults, so a field that StoreToSettings left out would keep its default and
    // fail the comparison with the source.
    auto target = NewSettings();
    form.StoreToSettings(*target);
    for (const auto& control : ColorControls)
        EXPECT_EQ((*target).*control.Field, (*source).*control.Field) << control.Name;
    EXPECT_EQ(target->FPricePenWidth, 3.0);
    EXPECT_FALSE(target->FShowPoints);
}

TEST(ChartSettingsForm, PenWidthLoadsAsAWholeNumber)
{
    // Halves go to the even neighbour: 2.5 shows 2 while 3.5 shows 4. Other fractions go to the
    // nearest number, and the result is held within 1 to 5, so 0.2 becomes 1 and 9 becomes 5.
    const struct {
        double stored;
        int shown;
    } cases[] = {{2.5, 2}, {3.5, 4}, {1.4, 1}, {4.6, 5}, {0.2, 1}, {9, 5}};
    for (const auto& c : cases) {
        auto settings = NewSettings();
        settings->FPricePenWidth = c.stored;
        TChartSettingsForm form;
        form.LoadFromSettings(*settings);
        EXPECT_EQ(form.edPenWidth->Value(), c.shown) << c.stored;
        // Storing writes the shown number over the fraction, so a width of 2.5 becomes 2 merely by
        // a load and a store.
        form.StoreToSettings(*settings);
        EXPECT_EQ(settings->FPricePenWidth, static_cast<double>(c.shown)) << c.stored;
    }
}

TEST(ChartSettingsForm, PointsColourFollowsTheCheckBox)
{
    TChartSettingsForm form;
    form.LoadFromSettings(*NewSettings());
    form.show();
    // Brings the page with the price controls to the front, so the box is on show when it is
    // clicked.
    form.PageControl1->setCurrentIndex(cpLine);
    EXPECT_TRUE(form.btnPricePointsColor->isEnabled());
    // Clicks near the left edge. The default click position is the middle of the widget, which can
    // lie beyond the box and its caption, where a click does not toggle it.
    QTest::mouseClick(form.chkShowPricePoints, Qt::LeftButton, {},
        QPoint(5, form.chkShowPricePoints->height() / 2));
    EXPECT_FALSE(form.chkShowPricePoints->isChecked());
    EXPECT_FALSE(form.btnPricePointsColor->isEnabled());
    QTest::mouseClick(form.chkShowPricePoints, Qt::LeftButton, {},
        QPoint(5, form.chkShowPricePoints->height() / 2));
    EXPECT_TRUE(form.btnPricePointsColor->isEnabled());
}

TEST(ChartSettingsForm, AResetDisablesItsOwnButton)
{
    // Fixes the light look, since a reset button is enabled by comparing its page with defaults
    // that depend on the look.
    const TLook look(false, false);
    TChartSettingsForm form;
    form.LoadFromSettings(*NewSettings());
    form.show();
    // Fresh settings hold the defaults: nothing to reset.
    for (int i = 0; i < ChartSettingsPageCount; ++i)
        EXPECT_FALSE(form.btnReset[i]->isEnabled()) << i;

    // A second load into the same form has to work out the state of the buttons anew, with no
    // click in between.
    form.LoadFromSettings(*ChangedSettings());
    for (int i = 0; i < ChartSettingsPageCount; ++i)
        EXPECT_TRUE(form.btnReset[i]->isEnabled()) << i;
    // Resets the pages from first to last. After page 0, its own button is off while that of page
    // 1 is still on, which shows that a reset stays on its page. The last page has no follower to
    // check.
    for (int i = 0; i < ChartSettingsPageCount; ++i) {
        form.PageControl1->setCurrentIndex(i);
        QTest::mouseClick(form.btnReset[i], Qt::LeftButton);
        EXPECT_FALSE(form.btnReset[i]->isEnabled()) << i;
        EXPECT_FALSE(form.actReset[i]->isEnabled()) << i;
        // The other pages still differ from their defaults.
        if (i + 1 < ChartSettingsPageCount) {
            EXPECT_TRUE(form.btnReset[i + 1]->isEnabled()) << i;
        }
    }
    // The state after all the resets: width back from 3 to 1, and points on again, which also
    // enables their colour button.
    EXPECT_EQ(form.edPenWidth->Value(), 1);
    EXPECT_TRUE(form.chkShowPricePoints->isChecked());
    EXPECT_TRUE(form.btnPricePointsColor->isEnabled());
    EXPECT_EQ(form.btnPriceColor->Value(), clBlue);
    EXPECT_EQ(form.btnPricePointsColor->Value(), clNavy);

    // Any change of a control is seen at once.
    form.btnAxisTickColor->SetValue(clRed);
    EXPECT_TRUE(form.btnReset[cpGeneral]->isEnabled());
    // A value set by code counts as a change too: 2 differs from the default of 1, so the Line
    // page can be reset again.
    form.edPenWidth->SetValue(2);
    EXPECT_TRUE(form.btnReset[cpLine]->isEnabled());
}

TEST(ChartSettingsForm, GeneralResetFollowsTheLook)
{
    // The dark flag alone gives the black background. Dark together with hybrid gives the same
    // colours as the light look, so the hybrid test overrides the dark one for the chart defaults.
    const struct {
        bool dark;
        bool hybrid;
        TColor background;
        TColor axes;
        TColor grid;
    } cases[] = {
        {true, false, clBlack, clWhite, RGBColor(64, 64, 64)},
        {true, true, clWhite, clBlack, RGBColor(228, 228, 228)},
        {false, false, clWhite, clBlack, RGBColor(228, 228, 228)},
    };
    for (const auto& c : cases) {
        const TLook look(c.dark, c.hybrid);
        // Stays true in the hybrid case as well, which proves that the light colours there come
        // from the hybrid test and not from a failed dark palette.
        EXPECT_EQ(IsDarkTheme(), c.dark);
        // Built anew for each case and after the look, so nothing carries over from the look
        // before.
        TChartSettingsForm form;
        form.LoadFromSettings(*ChangedSettings());
        form.show();
        QTest::mouseClick(form.btnReset[cpGeneral], Qt::LeftButton);
        EXPECT_EQ(form.btnBackgroundColor->Value(), c.background) << c.dark << c.hybrid;
        for (TColorButton* axis :
            {form.btnAxisColor, form.btnAxisLabelColor, form.btnBorderColor, form.btnFrameColor})
            EXPECT_EQ(axis->Value(), c.axes) << axis->objectName().toStdString();
        EXPECT_EQ(form.btnGridColor->Value(), c.grid);
        EXPECT_EQ(form.btnAxisTickColor->Value(), clGray);
        // The same defaults the settings start from in that look.
        const auto fresh = NewSettings();
        EXPECT_EQ(fresh->FBackgroundColor, c.background);
        // Only its own page.
        EXPECT_NE(form.btnVolumeColor->Value(), fresh->FChartVolumeColor);
    }
}

TEST(ChartSettingsForm, CancelAfterAResetLeavesTheSettings)
{
    const auto settings = ChangedSettings();
    // ChangedSettings gives the same values on each call, so a second object serves as the record
    // of the first one's state.
    const auto before = ChangedSettings();
    TSettingsDialogDriver driver([](TChartSettingsForm& form) {
        QTest::mouseClick(form.btnReset[cpGeneral], Qt::LeftButton);
        QTest::mouseClick(form.btnReset[cpLine], Qt::LeftButton);
        // Shows that the reset reached the controls, so the unchanged settings below are due to
        // Cancel and not to a click that missed.
        EXPECT_EQ(form.edPenWidth->Value(), 1);
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ExecuteChartSettingsForm(*settings));
    EXPECT_TRUE(driver.Seen);
    for (const auto& control : ColorControls)
        EXPECT_EQ((*settings).*control.Field, (*before).*control.Field) << control.Name;
    EXPECT_EQ(settings->FPricePenWidth, 3.0);
    EXPECT_FALSE(settings->FShowPoints);
}

TEST(ChartSettingsForm, OkWritesTheControlsBack)
{
    const TLook look(false, false);
    const auto settings = ChangedSettings();
    TSettingsDialogDriver driver([](TChartSettingsForm& form) {
        EXPECT_EQ(form.edPenWidth->Value(), 3);
        // One page is reset and the rest left alone, so OK has to write both the reset volume
        // colour and the untouched width of 3.
        QTest::mouseClick(form.btnReset[cpVolume], Qt::LeftButton);
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteChartSettingsForm(*settings));
    EXPECT_TRUE(driver.Seen);
    EXPECT_EQ(settings->FChartVolumeColor, RGBColor(0, 150, 200));
    EXPECT_EQ(settings->FPricePenWidth, 3.0);
    // Escape cancels.
    TSettingsDialogDriver escape([](TChartSettingsForm& form) { QTest::keyClick(&form, Qt::Key_Escape); });
    EXPECT_FALSE(ExecuteChartSettingsForm(*settings));
    EXPECT_TRUE(escape.Seen);
}

TEST(ChartSettingsForm, HelpOpensItsTopic)
{
    TUrlCatcher catcher;
    TChartSettingsForm form;
    form.show();
    // F1 is a shortcut, and Qt delivers shortcuts to the active window, so the key would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    QTest::mouseClick(form.btnHelp, Qt::LeftButton);
    // One address from the key and one from the button. The test stops here on another count,
    // because the next line reads the first entry.
    ASSERT_EQ(catcher.Opened.size(), 2);
    EXPECT_TRUE(catcher.Opened[0].toString().endsWith(QStringLiteral("/ChartSettingsDialog.htm")))
        << catcher.Opened[0].toString().toStdString();
}

TEST(ChartSettingsForm, KeepsItsLocation)
{
    // Declared before the TAppData that holds a pointer to it, so it is destroyed after it.
    TMemorySettingsStore store;
    const TAppData data(nullptr, 96, &store);
    auto settings = NewSettings();
    TSettingsDialogDriver first([](TChartSettingsForm& form) {
        form.move(123, 77);
        // Leaves through Cancel on purpose: the place is remembered even when the settings are not
        // stored.
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ExecuteChartSettingsForm(*settings));
    QPoint shownAt;
    TSettingsDialogDriver second([&shownAt](TChartSettingsForm& form) {
        shownAt = form.pos();
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(ExecuteChartSettingsForm(*settings));
    // If the second act had not run, shownAt would still be its initial (0, 0) and the comparison
    // would mislead.
    ASSERT_TRUE(second.Seen);
    EXPECT_EQ(shownAt, QPoint(123, 77));
}
