/*
 * Checks the indicator property dialogs through a table in which each case pairs an indicator
 * class with its form and its modal routine. The concrete types are hidden behind base classes, so
 * one loop can make, change, load, store and run each pair. Whole components are compared, so a
 * value that a dialog loses or swaps is noticed without a check per property. Tests of the modal
 * routines queue their clicks in a TDialogDriver first, because the routine does not return until
 * the dialog is closed. The chart functions are registered once, before the first test makes an
 * indicator.
 */
#include <ui/charts/fm_func_forms.h>

#include <tests/ui/support/dialog_driver_fixture.h>

#include <model/component_copy.h>
#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

// The indicator property dialogs: what each loads and stores, the whole
// numbers, Cancel, the level and fill switches, the pages and captions.

namespace {

// One dialog kind: a fresh indicator, the same with every edited value away
// from its default, and the routine that shows the dialog.
struct TFormCase {
    const char* Name;
    // Gives a new object at each call, since the tests compare several independent indicators of
    // the same kind.
    std::function<std::unique_ptr<TMyChartFunc>()> Make;
    // Takes only an indicator from the same case's Make: the wrapped cast to a reference throws
    // std::bad_cast for another class.
    std::function<void(TMyChartFunc&)> Change;
    // Makes a form that is loaded and stored without being shown; Execute below goes through the
    // modal dialog and returns true for OK.
    std::function<std::unique_ptr<TCustomFuncForm>()> MakeForm;
    std::function<bool(TMyChartFunc&)> Execute;
};

// Both types must be written out at the call: TForm appears in no parameter, and a lambda is not
// matched to std::function when types are deduced.
template <typename TFunc, typename TForm>
TFormCase Case(const char* name, std::function<void(TFunc&)> change,
    std::function<bool(TFunc&)> execute)
{
    return {name, [] { return std::unique_ptr<TMyChartFunc>(new TFunc); },
        [change](TMyChartFunc& func) { change(dynamic_cast<TFunc&>(func)); },
        [] { return std::unique_ptr<TCustomFuncForm>(new TForm); },
        [execute](TMyChartFunc& func) { return execute(dynamic_cast<TFunc&>(func)); }};
}

// The mark is flipped rather than set, so it differs from its default whichever that is.
void ChangeCommon(TMyChartFunc& func)
{
    func.SetPeriod(21);
    func.SetColor(RGBColor(10, 20, 30));
    func.SetPenWidth(3);
    func.SetShowLastValueMark(!func.ShowLastValueMark());
}

// Top and bottom get different values and colours, so a dialog that mixed up the two would fail
// the comparison.
void ChangeLevels(TCustomLevelFunc& func)
{
    ChangeCommon(func);
    func.SetShowLevels(!func.ShowLevels());
    func.SetTopLevel(75);
    func.SetBottomLevel(25);
    func.SetTopLevelColor(RGBColor(1, 2, 3));
    func.SetBottomLevelColor(RGBColor(4, 5, 6));
}

// Builds on ChangeLevels, as the threshold class builds on the level class, and adds what the fill
// controls edit.
void ChangeThreshold(TCustomThresholdFunc& func)
{
    ChangeLevels(func);
    func.SetFillAboveBelow(!func.FillAboveBelow());
    func.SetTopFillColor(RGBColor(7, 8, 9));
    func.SetBottomFillColor(RGBColor(11, 12, 13));
}

// The D line gets a period of 7 and a pen width of 4 against 21 and 3 for the main line, so the
// two sets of edits cannot be confused unnoticed. It also serves the full stochastic, which
// derives from this class.
void ChangeStochastic(TFastStochasticFunc& func)
{
    ChangeLevels(func);
    func.SetDPeriod(7);
    func.SetMAType(mtEMA);
    func.SetDColor(RGBColor(14, 15, 16));
    func.SetDPenWidth(4);
    func.SetDShowLastValueMark(false);
}

// Each change must stay within what its dialog can hold: whole numbers for the periods and pen
// widths, and values inside the range of the edits. Otherwise the stored copy would differ through
// rounding or clamping and not through a lost value.
std::vector<TFormCase> FormCases()
{
    return {
        Case<TMovingAverageFunc, TMAFuncForm>("SMA", [](TMovingAverageFunc& f) {
            ChangeCommon(f);
            f.SetValueSrc(vsHigh);
        }, &ExecuteMAFuncForm),
        Case<TExpMovAveFunc, TMAFuncForm>("EMA", [](TExpMovAveFunc& f) {
            ChangeCommon(f);
            f.SetValueSrc(vsOpen);
        }, &ExecuteMAFuncForm),
        Case<TBollingerBandsFunc, TBBFuncForm>("BB", [](TBollingerBandsFunc& f) {
            ChangeCommon(f);
            f.SetValueSrc(vsLow);
            // A fraction on purpose: unlike the period, the deviation must come back unrounded.
            f.SetDeviation(2.5);
        }, &ExecuteBBFuncForm),
        Case<TStdDevFunc, TStdDevFuncForm>("StdDev", [](TStdDevFunc& f) {
            ChangeCommon(f);
            f.SetValueSrc(vsOpen);
        }, &ExecuteStdDevFuncForm),
        Case<TEnvelopeFunc, TEnvFuncForm>("Envelope", [](TEnvelopeFunc& f) {
            ChangeCommon(f);
            // Needs three decimals to survive the trip through the edit's text; rounding to two
            // would fail the comparison.
            f.SetDeviation(0.125);
            f.SetMAType(mtEMA);
        }, &ExecuteEnvFuncForm),
        Case<TMACDFunc, TMACDFuncForm>("MACD", [](TMACDFunc& f) {
            ChangeCommon(f);
            // With the 21 from ChangeCommon this gives three different periods, 21, 5 and 4, so an
            // exchange between their edits shows.
            f.SetPeriod2(5);
            f.SetPeriod3(4);
            f.SetMACDSignalColor(RGBColor(40, 50, 60));
            f.SetHistogramColor(RGBColor(70, 80, 90));
        }, &ExecuteMACDFuncForm),
        Case<TWoMFunc, TWoMFuncForm>("WoM", [](TWoMFunc& f) {
            // Sets its values one by one instead of calling ChangeCommon, which would also change
            // the period: this dialog has an Appearance page and no Parameters page.
            f.SetColor(RGBColor(1, 99, 1));
            f.SetPenWidth(2);
            f.SetShowLastValueMark(false);
        }, &ExecuteWoMFuncForm),
        Case<TRSIFunc, TRSIFuncForm>("RSI", [](TRSIFunc& f) {
            ChangeThreshold(f);
            f.SetMAType(mtSMA);
        }, &ExecuteRSIFuncForm),
        Case<TCCIFunc, TCCIFuncForm>("CCI", [](TCCIFunc& f) {
            ChangeThreshold(f);
            // Replaces the 75 and 25 set by ChangeThreshold, so that a negative level also passes
            // through the dialog.
            f.SetTopLevel(150);
            f.SetBottomLevel(-150);
            f.SetConstant(0.02);
            // The limits differ in size as well as in sign, so neither a lost minus nor an
            // exchange of the two goes unnoticed.
            f.SetVertAxisMin(-500);
            f.SetVertAxisMax(450);
        }, &ExecuteCCIFuncForm),
        Case<TFastStochasticFunc, TFastStochFuncForm>("FastStoch",
            [](TFastStochasticFunc& f) { ChangeStochastic(f); }, &ExecuteFastStochFuncForm),
        Case<TFullStochasticFunc, TFullStochFuncForm>("FullStoch", [](TFullStochasticFunc& f) {
            ChangeStochastic(f);
            f.SetSlowing(5);
        }, &ExecuteFullStochFuncForm),
    };
}

class FuncFormsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, ahead of its first test.
    static void SetUpTestSuite() { RegisterChartFuncs(); }
};

TEST_F(FuncFormsTest, EveryDialogStoresWhatItLoadedAndLeavesDefaultsAlone)
{
    // Two passes for each kind: first the changed values have to arrive in another indicator, then
    // an untouched indicator has to come back unchanged.
    for (const TFormCase& item : FormCases()) {
        SCOPED_TRACE(item.Name);
        const auto changed = item.Make();
        item.Change(*changed);
        const auto defaults = item.Make();
        // The changed values leave the defaults' stream: the test can fail.
        ASSERT_FALSE(ComponentsEqual(*changed, *defaults));

        const auto form = item.MakeForm();
        form->Load(*changed);
        // Starts from the defaults, so a property that Store leaves out keeps its default and
        // differs from the changed indicator.
        auto stored = item.Make();
        form->Store(*stored);
        EXPECT_TRUE(ComponentsEqual(*stored, *changed));

        // A fresh indicator through its dialog comes back as it was, but
        // for the pen width a 0 cannot keep.
        const auto fresh = item.MakeForm();
        const auto plain = item.Make();
        fresh->Load(*plain);
        auto again = item.Make();
        fresh->Store(*again);
        // Put back before comparing, since a width of 0 is shown and stored as 1. That change is
        // tested on its own below.
        again->SetPenWidth(plain->PenWidth());
        // The cast matches the fast stochastic and the full one derived from it, which have a
        // second pen; for the other kinds it gives null and the step is skipped.
        if (auto* stochastic = qobject_cast<TFastStochasticFunc*>(again.get()))
            stochastic->SetDPenWidth(qobject_cast<TFastStochasticFunc*>(plain.get())->DPenWidth());
        EXPECT_TRUE(ComponentsEqual(*again, *plain));
    }
}

TEST_F(FuncFormsTest, WholeNumbersLoadRoundedHalfToEvenAndAPenWidthOfNoneBecomesOne)
{
    TFullStochasticFunc func;
    // Three halves tell the rounding rules apart: 14.5, 3.5 and 2.5 load as 14, 4 and 2, where
    // rounding halves up would give 15, 4 and 3.
    func.SetPeriod(14.5);
    func.SetDPeriod(3.5);
    func.SetSlowing(2.5);
    func.SetPenWidth(0);
    func.SetDPenWidth(0);
    TFullStochFuncForm form;
    form.Load(func);
    EXPECT_EQ(form.edPeriod->Value(), 14);
    EXPECT_EQ(form.edDPeriod->Value(), 4);
    EXPECT_EQ(form.edSlowing->Value(), 2);
    EXPECT_EQ(form.edPenWidth->Value(), 1);
    EXPECT_EQ(form.edPenWidth2->Value(), 1);
    // Stores into the indicator it was loaded from, so the rounded values replace the fractions:
    // the period goes from 14.5 to 14.
    form.Store(func);
    EXPECT_EQ(func.Period(), 14.0);
    EXPECT_EQ(func.PenWidth(), 1.0);
    EXPECT_EQ(func.DPenWidth(), 1.0);

    // A period of 0 gives no window: the edits start at 1.
    TRSIFunc rsi;
    rsi.SetPeriod(0);
    TRSIFuncForm rsiForm;
    rsiForm.Load(rsi);
    EXPECT_EQ(rsiForm.edPeriod->Value(), 1);
}

TEST_F(FuncFormsTest, CancelAfterEditsLeavesTheIndicatorAsItWas)
{
    for (const TFormCase& item : FormCases()) {
        SCOPED_TRACE(item.Name);
        const auto func = item.Make();
        item.Change(*func);
        // A separate copy taken before the dialog runs, since the indicator itself is what the
        // dialog could alter.
        const auto before = CloneComponentAs(*func);
        TDialogDriver driver;
        // Queued before Execute, which blocks until the step has closed the dialog. A click, a
        // value set by code and typed text cover three ways of editing.
        driver.Then<TCustomFuncForm>([](TCustomFuncForm* form) {
            QTest::mouseClick(form->chkShowLastValueMark, Qt::LeftButton);
            form->btnColor->SetValue(RGBColor(200, 0, 200));
            TypeOver(form->edPenWidth->findChild<QLineEdit*>(), QStringLiteral("5"));
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(item.Execute(*func));
        // Shows that the queued step ran; a false from Execute alone could also mean that no
        // dialog was shown.
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(ComponentsEqual(*func, *before));
    }
}

TEST_F(FuncFormsTest, OkStoresTheSourceChosenInTheList)
{
    TBollingerBandsFunc bands;
    TDialogDriver driver;
    driver.Then<TBBFuncForm>([](TBBFuncForm* form) {
        form->cbSource->setFocus();
        // Home selects the first entry whatever the indicator's source was, so the count of Down
        // keys is fixed: one reaches High, two reach Low.
        QTest::keyClick(form->cbSource, Qt::Key_Home);
        QTest::keyClick(form->cbSource, Qt::Key_Down);
        QTest::keyClick(form->cbSource, Qt::Key_Down);
        EXPECT_EQ(form->cbSource->currentText(), QStringLiteral("Low"));
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(ExecuteBBFuncForm(bands));
    EXPECT_EQ(bands.ValueSrc(), vsLow);

    TMACDFunc macd;
    // The same driver takes another step, which is possible because its first one has finished by
    // now.
    driver.Then<TMACDFuncForm>([](TMACDFuncForm* form) {
        form->cbSource->setFocus();
        QTest::keyClick(form->cbSource, Qt::Key_Home);
        QTest::keyClick(form->cbSource, Qt::Key_Down);
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(ExecuteMACDFuncForm(macd));
    EXPECT_EQ(macd.ValueSrc(), vsHigh);
}

TEST_F(FuncFormsTest, ShowLevelsAndFillSwitchTheirControls)
{
    TRSIFunc rsi;
    TRSIFuncForm form;
    form.Load(rsi);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The boxes have to be on the visible page, as they are clicked through the window and not
    // addressed directly.
    form.PageControl1->setCurrentWidget(form.tsAppearance);
    // Reads the live state at each call, in a fixed order: the two levels, their two colours, the
    // fill box, and the two fill colours. The expected lists below use this order.
    const auto enabled = [&form] {
        return std::vector<bool> {form.edTopLevel->isEnabled(), form.edBottomLevel->isEnabled(),
            form.btnTopLevelColor->isEnabled(), form.btnBottomLevelColor->isEnabled(),
            form.chkFillAboveBelow->isEnabled(), form.btnTopFillColor->isEnabled(),
            form.btnBottomFillColor->isEnabled()};
    };
    ASSERT_TRUE(form.chkShowLevels->isChecked());
    ASSERT_TRUE(form.chkFillAboveBelow->isChecked());
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));

    ClickCheckBoxThroughWindow(form.chkShowLevels);
    // Turning the levels off disables all seven, including the fill box, although that box keeps
    // its tick.
    EXPECT_EQ(enabled(), std::vector<bool>(7, false));

    // Fill off while the levels are off, then the levels on: the fill
    // colours stay off with their box.
    form.chkFillAboveBelow->setEnabled(true);
    ClickCheckBoxThroughWindow(form.chkFillAboveBelow);
    ClickCheckBoxThroughWindow(form.chkShowLevels);
    // The five controls governed by the levels are on and the two fill colours are off. The outer
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(enabled(), (std::vector<bool> {true, true, true, true, true, false, false}));
    ClickCheckBoxThroughWindow(form.chkFillAboveBelow);
    EXPECT_EQ(enabled(), std::vector<bool>(7, true));

    // A stored "off" is shown as off when the dialog opens.
    TFastStochasticFunc stochastic;
    stochastic.SetShowLevels(false);
    TFastStochFuncForm stochForm;
    // Load alone has to set the enabled states: the form is not shown here and no box is clicked.
    stochForm.Load(stochastic);
    EXPECT_FALSE(stochForm.edTopLevel->isEnabled());
    EXPECT_FALSE(stochForm.btnBottomLevelColor->isEnabled());
}

TEST_F(FuncFormsTest, PagesCaptionsAndControlNames)
{
    TWoMFuncForm wom;
    ASSERT_EQ(wom.PageControl1->count(), 1);
    EXPECT_EQ(wom.PageControl1->tabText(0), QStringLiteral("Appearance"));
    EXPECT_EQ(wom.windowTitle(), QStringLiteral("WoM Properties"));

    TCCIFuncForm cci;
    EXPECT_EQ(cci.PageControl1->count(), 2);
    EXPECT_EQ(cci.PageControl1->tabText(0), QStringLiteral("Parameters"));
    // Finding the same pointer by name proves both the object name and the type of the control.
    EXPECT_EQ(cci.findChild<TFloatEdit*>(QStringLiteral("edVAxisMin")), cci.edVAxisMin);
    EXPECT_EQ(cci.edBottomLevel->Min(), -10000);
    EXPECT_EQ(cci.edTopLevel->Max(), 10000);
    EXPECT_EQ(cci.findChild<QPushButton*>(QStringLiteral("btnOk"))->text(), QStringLiteral("&OK"));

    TMACDFuncForm macd;
    EXPECT_EQ(macd.lblPeriod->text(), QStringLiteral("Slow Period"));
    EXPECT_EQ(macd.lblColor->text(), QStringLiteral("MACD Color"));

    // The average's dialog is named after the indicator's kind.
    const auto caption = [](TMAFunc& func) {
        QString title;
        TDialogDriver driver;
        driver.Then<TMAFuncForm>([&title](TMAFuncForm* form) {
            title = form->windowTitle();
            QTest::keyClick(form, Qt::Key_Escape);
        });
        EXPECT_FALSE(ExecuteMAFuncForm(func));
        return title;
    };
    TMovingAverageFunc sma;
    TExpMovAveFunc ema;
    // An average without a caption of its own falls back to the general one.
    TTriangularMAFunc tma;
    EXPECT_EQ(caption(sma), QStringLiteral("SMA Properties"));
    EXPECT_EQ(caption(ema), QStringLiteral("EMA Properties"));
    EXPECT_EQ(caption(tma), QStringLiteral("Moving Average Properties"));
}

TEST_F(FuncFormsTest, TheDialogByClassPicksSubclassesFirst)
{
    // Lets ExecuteFuncForm choose the dialog and tells which one came up by its title.
    const auto title = [](TMyChartFunc& func) {
        QString shown;
        TDialogDriver driver;
        driver.Then<TCustomFuncForm>([&shown](TCustomFuncForm* form) {
            shown = form->windowTitle();
            form->reject();
        });
        EXPECT_FALSE(ExecuteFuncForm(func));
        return shown;
    };
    TBollingerBandsFunc bands;
    TStdDevFunc deviation;
    // Also a fast stochastic by inheritance, so testing for the base class first would open the
    // wrong dialog.
    TFullStochasticFunc full;
    // Passed on below without a driver, so a dialog that did open would block the test instead of
    // returning false.
    TCloneLineFunc clone;
    EXPECT_EQ(title(bands), QStringLiteral("Bollinger Bands Properties"));
    EXPECT_EQ(title(deviation), QStringLiteral("StdDev Properties"));
    EXPECT_EQ(title(full), QStringLiteral("Full Stochastic Properties"));
    // A class without a dialog shows none.
    EXPECT_FALSE(ExecuteFuncForm(clone));
}

} // namespace
