/*
 * Opens price chart windows on a recorded race and checks both what they draw and what they write
 * back. A test first sets fields of Parent, because the window reads them while opening, and then
 * acts through menus, keys, clicks or new samples. Samples go into the runner's history, and the
 * market's history tells the windows. The window list and the histories live outside the fixture,
 * so windows must be closed after each test and histories are looked up anew whenever they are
 * needed.
 */
#include <ui/charts/fm_selection_chart_new.h>

#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>

#include <automation/auto_market.h>
#include <market/price_history.h>
#include <model/app_options.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <ui/charts/chart_window_host.h>
#include <ui/charts/fm_chart_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

// The price chart window of a runner of the recorded race: how it opens from
// the stored view settings, what its menus, keys and buttons do to the chart
// and to the caller's settings, following new samples, and one window per
// runner and market.

namespace {

// Times are counted in days, so a second is 1/86400 and 30 * OneSecond is half a minute.
constexpr double OneSecond = 1.0 / 86400;
constexpr double OneMinute = 1.0 / 1440;

// Gives a test the recorded race, settings kept in memory and helpers to open a window and feed it
// samples.
class SelectionChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is attached first, so that changes the window makes to Parent can be read back
        // from Store.
        Parent.SetStore(&Store);
        Parent.FSelectionChartAlwaysOnTop = false;
        Parent.UpdateOptionsCache();
    }

    // The windows hold a pointer to Parent, a member of this fixture, so they must be destroyed
    // here. Closing posts the deletion, and sending the deferred deletes carries it out.
    void TearDown() override
    {
        CloseAllSelectionCharts();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool HaveRace() const { return Race.Loaded(); }
    // Looked up at every call and not kept, so it returns the new history after a test has
    // replaced the market's old one.
    std::shared_ptr<TEventPriceData> History() const
    {
        return FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    }
    // Finds the samples stored under handicap 0, whatever handicap a window was opened with.
    std::shared_ptr<TSelectionPriceData> RunnerHistory(int index) const
    {
        return History()->FindPriceData(Race.SelectionId(index), 0);
    }
    int SampleCount(int index) const { return RunnerHistory(index)->Count(); }

    // Gives back the window already open for the same runner, handicap and market, if there is
    // one, so two calls do not always mean two windows.
    TSelectionChartNewForm* Open(int runner = 0, double handicap = 0)
    {
        return ShowSelectionChart(
            Race.Market(), Race.SelectionId(runner), History(), handicap, &Parent);
    }

    // A new sample of the runner a second after its last, told to the windows.
    void AddSample(int runner, double secondsAfter, float price)
    {
        const auto history = RunnerHistory(runner);
        // The last sample is copied out and the guard released at the end of the block, before
        // AddPrice changes the same list. The runner must already have a sample, or the index
        // would be -1.
        TPriceValue last {};
        {
            const TPriceValueListGuard list(history);
            last = (*list)[list->Count() - 1];
        }
        // The time is taken from the last sample and not from a clock, so the new one lands
        // exactly where the test wants it. The matched total grows by 50, as money matched adds
        // up.
        history->AddPrice(
            price, 0, 0, 0, last.Time + secondsAfter * OneSecond, false, last.TotalMatched + 50, 0);
        // Windows listen to the market's history, not to a single runner's, so the notification
        // goes out there.
        History()->NotifyPriceListeners();
    }

    // Clicks the button the bar made for the action, so a disabled button stops the click as it
    // would for a user. The action must belong to that bar, or there is no widget to click.
    static void Click(QToolBar* bar, QAction* action)
    {
        QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
    }

    TRecordedRace Race;
    // Declared before Parent, so that the settings never outlive the store they point to.
    TMemorySettingsStore Store;
    TSettings Parent {QStringLiteral("Common"), QStringLiteral("Settings")};
};

// Has to be a macro, since the skip returns from the function it is written in.
#define SKIP_WITHOUT_CHART_RACE()                                                                        \
    do {                                                                                           \
        if (!HaveRace())                                                                           \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)

// A scale of 7 has no menu entry, so the window falls back to 0, tick by tick. Candles need
// buckets of time, so the stored candle style turns into a line too. Both corrections are written
// to the caller's settings and to the store.
TEST_F(SelectionChartTest, AStoredScaleOffTheMenuOpensTickByTickAndWritesItBack)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 7;
    Parent.FLineStyle = csCandleStick;
    TSelectionChartNewForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->size(), QSize(887, 564));
    EXPECT_EQ(form->TimeScale(), 0u);
    EXPECT_TRUE(form->miTimeScale[0]->isChecked());
    EXPECT_TRUE(form->miLine->isChecked());
    EXPECT_FALSE(form->miBar->isEnabled());
    EXPECT_FALSE(form->miCandle->isEnabled());
    EXPECT_EQ(Parent.FTimeScale, 0);
    EXPECT_EQ(Parent.FLineStyle, csLine);
    EXPECT_EQ(Store.Value(QStringLiteral("Common/Settings/TimeScale")).toInt(), 0);

    // Tick by tick: the line of every sample, the candles hidden.
    EXPECT_TRUE(form->serPrice2->Visible());
    EXPECT_FALSE(form->serPrice->Visible());
    // No bucketing at this scale: one point per sample, in the price and in the WoM series alike.
    EXPECT_EQ(form->serPrice2->Count(), SampleCount(0));
    EXPECT_EQ(form->serWoM2->Count(), SampleCount(0));
    EXPECT_EQ(form->PageControl1->tabText(0), QStringLiteral("Skelvor Chart"));
    EXPECT_EQ(form->cbSelection->currentText(),
        Race.Market()->Selections().ReadLocked()->front()->AsContender()->GetSelectionNameToDraw());
    // The view ends at the newest sample with the stored width.
    const TTimeRange visible = form->VisibleRange();
    EXPECT_NEAR(visible.Max, form->serPrice2->MaxX(), 1e-9);
    // The stored width is a span of time in days, the same unit as the visible range.
    EXPECT_NEAR(visible.Span(), Parent.FChartWidth, 1e-9);
}

// Goes from tick by tick to one-minute bars and back, checking that the bars, the line style and
// the visible width follow the scale.
TEST_F(SelectionChartTest, ATimeScaleClickRebuildsBarsAndStoresTheScale)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 0;
    Parent.FChartWidth = 4 * OneMinute;
    TSelectionChartNewForm* form = Open();
    QAction* minute = form->findChild<QAction*>(QStringLiteral("miTimeScale60"));
    ASSERT_NE(minute, nullptr);
    // Read before the click, as the width expected afterwards is worked out from it.
    const double span = form->VisibleRange().Span();
    minute->trigger();

    EXPECT_EQ(form->TimeScale(), 60u);
    EXPECT_TRUE(form->miCandle->isChecked());
    EXPECT_TRUE(form->miBar->isEnabled());
    EXPECT_TRUE(form->serPrice->Visible());
    EXPECT_FALSE(form->serPrice2->Visible());
    EXPECT_EQ(form->serPrice2->Count(), 0);
    EXPECT_EQ(Parent.FTimeScale, 60);
    EXPECT_EQ(Parent.FLineStyle, csCandleStick);
    // About as many buckets stay visible: tick by tick counts as the manual
    // refresh interval.
    EXPECT_NEAR(Parent.FChartWidth, span * 60 / AppOptions().ManualTimeInterval(), 1e-9);
    // The span grows by 60 over the manual interval. With an interval of 5 s, for instance, four
    // minutes would become 4 * 60 / 5 = 48 minutes, the same number of buckets as before.
    EXPECT_NEAR(form->VisibleRange().Span(), Parent.FChartWidth, 1e-9);

    // One bar per minute that holds samples, at the minute's middle.
    QSet<qint64> minutes;
    {
        const TPriceValueListGuard list(RunnerHistory(0));
        // Several samples in one minute give the same bucket start, and the set keeps it once, so
        // its size is the number of bars to expect. Whole milliseconds avoid comparing fractions
        // of a day.
        for (int i = 0; i < list->Count(); ++i)
            minutes.insert(DateTimeToMSecs(BucketStart((*list)[i].Time, 60)));
    }
    ASSERT_EQ(form->serPrice->Count(), minutes.size());
    for (int i = 0; i < form->serPrice->Count(); ++i) {
        const qint64 x = DateTimeToMSecs(form->serPrice->GetX(i));
        // A bar stands at the middle of its minute, so taking off 30000 ms gives the start: a bar
        // at 12:00:30 belongs to 12:00:00.
        EXPECT_TRUE(minutes.contains(x - 30000)) << i;
    }

    // Bars, then back to the line: the style follows the scale.
    form->miBar->trigger();
    EXPECT_EQ(Parent.FLineStyle, csCandleBar);
    EXPECT_EQ(form->serPrice->CandleStyle(), csCandleBar);
    // Going back to scale 0 must change the style by itself; the line item is not clicked.
    form->miTimeScale[0]->trigger();
    EXPECT_TRUE(form->miLine->isChecked());
    EXPECT_EQ(Parent.FLineStyle, csLine);
    EXPECT_EQ(form->serPrice2->Count(), SampleCount(0));
    EXPECT_EQ(form->serPrice->Count(), 0);
}

// Each click changes the span by a factor of 3/4 or 4/3. The buttons switch themselves off at 3
// and at 300 buckets.
TEST_F(SelectionChartTest, ZoomButtonsChangeTheSpanAndStoreIt)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 10;
    // At 10 s a bucket this is 24 buckets, far enough from both limits for the first click to be a
    // plain step.
    Parent.FChartWidth = 4 * OneMinute;
    TSelectionChartNewForm* form = Open();
    const TTimeRange before = form->VisibleRange();
    ASSERT_TRUE(form->cmdZoomIn->isEnabled());
    Click(form->ToolBar1, form->cmdZoomIn);
    const TTimeRange in = form->VisibleRange();
    // Four minutes become three. The newest end stays put and the cut is made on the left.
    EXPECT_NEAR(in.Span(), before.Span() * 3 / 4, 1e-9);
    EXPECT_NEAR(in.Max, before.Max, 1e-9);
    EXPECT_NEAR(Parent.FChartWidth, in.Span(), 1e-12);

    // Down to three buckets of 10 s, then no further.
    for (int i = 0; i < 20 && form->cmdZoomIn->isEnabled(); ++i)
        Click(form->ToolBar1, form->cmdZoomIn);
    // From four minutes the spans run 180, 135, 101, 76, 57, 43 and 32 s, so the eighth click
    // reaches the limit of 30 s. The loop's count merely keeps a button that stays enabled from
    // looping without end.
    EXPECT_FALSE(form->cmdZoomIn->isEnabled());
    EXPECT_LE(form->VisibleRange().Span(), 30 * OneSecond + 1e-9);
    EXPECT_GT(form->serPrice->CandleWidth(), 100);

    Click(form->ToolBar1, form->cmdZoomOut);
    EXPECT_TRUE(form->cmdZoomIn->isEnabled());
    // At the start of the data zooming out never shows time before it.
    form->ScrollBar1->setValue(form->ScrollBar1->minimum());
    const TTimeRange extent = form->CurrentDataExtent();
    EXPECT_NEAR(form->VisibleRange().Min, extent.Min, 1e-9);
    const double span = form->VisibleRange().Span();
    Click(form->ToolBar1, form->cmdZoomOut);
    // The left end is already at the first sample, so the extra time is added on the right and the
    // scroll bar stays at 0.
    EXPECT_NEAR(form->VisibleRange().Min, extent.Min, 1e-9);
    EXPECT_NEAR(form->VisibleRange().Span(), span * 4 / 3, 1e-9);
    EXPECT_EQ(form->ScrollBar1->value(), 0);
    // Out to 300 buckets, then no further.
    for (int i = 0; i < 40 && form->cmdZoomOut->isEnabled(); ++i)
        Click(form->ToolBar1, form->cmdZoomOut);
    EXPECT_FALSE(form->cmdZoomOut->isEnabled());
    // 300 buckets of 10 s are 3000 s, or 50 minutes. The small allowance is for rounding in
    // fractions of a day.
    EXPECT_GE(form->VisibleRange().Span(), 300 * 10 * OneSecond - 1e-9);
    EXPECT_EQ(form->serPrice->CandleWidth(), 1);
}

TEST_F(SelectionChartTest, ViewSwitchesAndAxisModesAreStoredAtOnce)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 60;
    Parent.FShowGrid = true;
    Parent.FChartShowVolume = true;
    // Starts with the scale taken from all the data, so that the click below has to switch it to
    // the visible part.
    Parent.FVertAutoScale = false;
    TSelectionChartNewForm* form = Open();
    EXPECT_EQ(form->PriceChart->RightAxis()->AxisMode(), amAutoMinMax);
    // With the volume shown the price axis ends at 70, leaving room for it below; hiding the
    // volume brings the end to 100.
    EXPECT_EQ(form->PriceChart->RightAxis()->EndPosition(), 70);
    EXPECT_TRUE(form->serVolume->Visible());
    EXPECT_GT(form->serVolume->Count(), 0);

    Click(form->ToolBar1, form->cmdVertAutoScale);
    EXPECT_TRUE(Parent.FVertAutoScale);
    EXPECT_EQ(form->PriceChart->RightAxis()->AxisMode(), amAutoMinMaxVisible);
    // The left axis must show the same range as the right one, also after the mode has changed.
    EXPECT_DOUBLE_EQ(form->PriceChart->LeftAxis()->Min(), form->PriceChart->RightAxis()->Min());
    EXPECT_DOUBLE_EQ(form->PriceChart->LeftAxis()->Max(), form->PriceChart->RightAxis()->Max());

    form->miShowVolume->trigger();
    EXPECT_FALSE(Parent.FChartShowVolume);
    EXPECT_FALSE(form->serVolume->Visible());
    EXPECT_EQ(form->PriceChart->RightAxis()->EndPosition(), 100);
    form->miShowGrid->trigger();
    EXPECT_FALSE(Parent.FShowGrid);
    EXPECT_FALSE(form->PriceChart->BottomAxis()->Grid()->Visible());
    // Read from the store while the window is still open, so the value cannot have been saved by
    // closing.
    EXPECT_FALSE(Store.Value(QStringLiteral("Common/Settings/ShowGrid")).toBool());
}

// A window is found again by runner, handicap and market together. Changing any one of the three
// must open another window.
TEST_F(SelectionChartTest, OneWindowPerRunnerHandicapAndMarket)
{
    SKIP_WITHOUT_CHART_RACE();
    TSelectionChartNewForm* first = Open(0);
    EXPECT_EQ(Open(0), first);
    EXPECT_EQ(SelectionCharts().size(), 1u);
    first->showMinimized();
    EXPECT_EQ(Open(0), first);
    // Asking for a window that is already open also brings it back from minimized.
    EXPECT_FALSE(first->windowState() & Qt::WindowMinimized);

    TSelectionChartNewForm* otherHandicap = Open(0, 1.5);
    EXPECT_NE(otherHandicap, first);
    // The same runner in another market (a race's place market carries the
    // win market's ids) gets a window of its own.
    auto place
        = std::make_shared<TAutoMarket>(TRecordedRace::ExchangeId, TRecordedRace::MarketId + 1);
    // The same selection id with the next market id, and no history at all.
    TSelectionChartNewForm* placeChart
        = ShowSelectionChart(place, Race.SelectionId(0), nullptr, 0, &Parent);
    EXPECT_NE(placeChart, first);
    EXPECT_NE(placeChart, otherHandicap);
    EXPECT_EQ(SelectionCharts().size(), 3u);
    // No history for that market: an empty chart that works otherwise.
    EXPECT_EQ(placeChart->serPrice->Count() + placeChart->serPrice2->Count(), 0);

    CloseAllSelectionCharts();
    EXPECT_TRUE(SelectionCharts().empty());
}

TEST_F(SelectionChartTest, TheComboSwitchesRunner)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 0;
    TSelectionChartNewForm* form = Open(0);
    ASSERT_EQ(form->cbSelection->count(), TRecordedRace::RecordedRunnerCount);
    EXPECT_EQ(form->cbSelection->currentIndex(), 0);
    // The runner is changed by key, as a user would do it, and not by setting the index in code.
    form->cbSelection->setFocus();
    QTest::keyClick(form->cbSelection, Qt::Key_Down);
    EXPECT_EQ(form->cbSelection->currentIndex(), 1);
    EXPECT_EQ(form->SelectionId(), Race.SelectionId(1));
    // The series must hold the second runner's samples alone, with nothing left of the first.
    EXPECT_EQ(form->serPrice2->Count(), SampleCount(1));
    // The window now answers for the second runner.
    EXPECT_EQ(Open(1), form);
}

// The view follows new samples while it stands at the newest end and keeps still once it is
// scrolled back. Following starts again when the bar is close enough to the end.
TEST_F(SelectionChartTest, NewSamplesMoveTheViewOnlyAtItsRightEnd)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 0;
    Parent.FChartWidth = 2 * OneMinute;
    TSelectionChartNewForm* form = Open(0);
    const int before = form->serPrice2->Count();
    AddSample(0, 1, 5.5f);
    EXPECT_EQ(form->serPrice2->Count(), before + 1);
    // The view has moved to the new sample, and the next check shows that it kept its width while
    // doing so.
    EXPECT_NEAR(form->VisibleRange().Max, form->serPrice2->MaxX(), 1e-9);
    EXPECT_NEAR(form->VisibleRange().Span(), 2 * OneMinute, 1e-9);

    // The market turns in play: a red line at that time.
    const TDateTime off = form->serPrice2->MaxX();
    // Placed 30 s before the newest sample, well inside the two visible minutes, so the line can
    // be found in the picture.
    History()->AddInplayTime(off - 30 * OneSecond);
    AddSample(0, 1, 5.6f);
    ASSERT_EQ(form->serInplayTime->Count(), 1);
    QImage picture;
    form->PriceChart->RenderTo(picture);
    // Turns the time into a pixel column. The loop below counts pure red pixels in that column,
    // and more than 20 of them make a line and not a stray dot.
    const int x = form->PriceChart->BottomAxis()->ChartToScreen(off - 30 * OneSecond);
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        red += picture.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    EXPECT_GT(red, 20);

    // Scrolled back by a minute: new data leaves the view where it is.
    QScrollBar* bar = form->ScrollBar1;
    ASSERT_TRUE(bar->isEnabled());
    // The bar counts hundredths of a second, so 6000 is the minute named above and the 200 used
    // further down is 2 s.
    bar->setValue(bar->maximum() - 6000);
    const TTimeRange back = form->VisibleRange();
    AddSample(0, 1, 5.7f);
    EXPECT_NEAR(form->VisibleRange().Min, back.Min, 1e-9);
    EXPECT_NEAR(form->VisibleRange().Max, back.Max, 1e-9);
    // A click beside the slider moves a tenth of a page.
    const int beforeClick = bar->value();
    const TScrollBarSetting setting = form->ScrollSetting();
    // With the view near the newest data the slider is at the right, so a tenth of the width from
    // the left hits the groove before it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 10, bar->height() / 2));
    EXPECT_EQ(bar->value(), beforeClick - setting.LargeChange);
    EXPECT_EQ(setting.LargeChange, setting.PageSize / 10);
    // Within 3 s of the end it follows again.
    bar->setValue(bar->maximum() - 200);
    AddSample(0, 1, 5.8f);
    EXPECT_NEAR(form->VisibleRange().Max, form->serPrice2->MaxX(), 1e-9);
    // One step of slack, because the bar holds whole numbers and the time may be rounded.
    EXPECT_GE(bar->value(), bar->maximum() - 1);
}

TEST_F(SelectionChartTest, ClosingByEscapeRemovesTheListener)
{
    SKIP_WITHOUT_CHART_RACE();
    // Counted before opening, so the test does not depend on whether something else already
    // listens.
    const int listeners = History()->PriceListenerCount();
    TSelectionChartNewForm* form = Open(0);
    EXPECT_EQ(History()->PriceListenerCount(), listeners + 1);
    // The window is made active first, since a shortcut is matched against the active window.
    QApplication::setActiveWindow(form);
    QTest::keyClick(form, Qt::Key_Escape);
    // No deferred deletes are sent before these checks, so the window must have left the list and
    // the listeners already.
    EXPECT_TRUE(SelectionCharts().empty());
    EXPECT_EQ(History()->PriceListenerCount(), listeners);
}

TEST_F(SelectionChartTest, AWindowOpenedBeforeTheFirstSampleFollowsOnceTheyCome)
{
    SKIP_WITHOUT_CHART_RACE();
    // A fresh history of the market: no runner has a sample yet.
    ClearEventPriceData();
    // Registers an empty history before the window opens, so that it has something to listen to;
    // the listener count of 1 confirms it.
    FindOrAddEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    Parent.FTimeScale = 0;
    TSelectionChartNewForm* form = Open(0);
    EXPECT_EQ(form->serPrice2->Count(), 0);
    EXPECT_EQ(History()->PriceListenerCount(), 1);

    // The race's clock is set by hand. Moving it 5 s before each update gives the two samples
    // different times.
    Race.ManualClock().SetNow(Race.ManualClock().Now() + 5 * OneSecond);
    UpdateMarketPriceHistory(*Race.Market());
    // Waits with the event loop running, so the sample may reach the window through a posted
    // event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->serPrice2->Count() > 0; }, 5000));
    ASSERT_EQ(form->serPrice2->Count(), 1);
    Race.ManualClock().SetNow(Race.ManualClock().Now() + 5 * OneSecond);
    UpdateMarketPriceHistory(*Race.Market());
    (void)QTest::qWaitFor([&] { return form->serPrice2->Count() > 1; }, 5000);
    EXPECT_NEAR(form->VisibleRange().Max, form->serPrice2->MaxX(), 1e-9);
}

// Provides a real widget as the main window, which the always-on-top mode needs as an owner.
class TChartTestHost : public IChartWindowHost {
public:
    QWidget* HostWidget() override { return &Window; }
    bool HostMinimized() const override { return false; }
    QWidget Window;
};

// Opens the window on top, with the host's widget as its parent, and then switches the mode off by
// key.
TEST_F(SelectionChartTest, AlwaysOnTopMakesTheMainWindowItsOwner)
{
    SKIP_WITHOUT_CHART_RACE();
    TChartTestHost host;
    SetChartWindowHost(&host);
    Parent.FSelectionChartAlwaysOnTop = true;
    TSelectionChartNewForm* form = Open(0);
    EXPECT_EQ(form->parentWidget(), &host.Window);
    EXPECT_TRUE(form->isWindow());
    EXPECT_TRUE(form->cmdAlwaysOnTop->isChecked());

    QApplication::setActiveWindow(form);
    QTest::keyClick(form, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Parent.FSelectionChartAlwaysOnTop);
    EXPECT_EQ(form->parentWidget(), nullptr);
    // Giving a Qt widget another parent hides it, so the window has to be shown again after the
    // switch.
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->cmdAlwaysOnTop->isChecked());
    // Closed while the host still exists. The host is a local variable, so the global pointer to
    // it is cleared before the test returns.
    form->close();
    SetChartWindowHost(nullptr);
}

TEST_F(SelectionChartTest, ChartColoursAndHelpFromTheMenus)
{
    SKIP_WITHOUT_CHART_RACE();
    Parent.FTimeScale = 60;
    TSelectionChartNewForm* form = Open(0);
    EXPECT_EQ(form->PriceChart->Color(), Parent.FBackgroundColor);

    // Confirmed colours reach the chart and the caller's settings at once.
    TDialogDriver driver;
    // The steps are queued before the dialog opens, because the menu action does not return until
    // the dialog has been closed.
    driver.Then<TChartSettingsForm>([](TChartSettingsForm* dialog) {
        dialog->btnBackgroundColor->SetValue(RGBColor(10, 20, 30));
        dialog->btnVolumeColor->SetValue(RGBColor(200, 100, 0));
        dialog->btnAxisLabelColor->SetValue(RGBColor(250, 0, 250));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    form->cmdChartSettings->trigger();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(Parent.FBackgroundColor, RGBColor(10, 20, 30));
    EXPECT_EQ(form->PriceChart->Color(), RGBColor(10, 20, 30));
    EXPECT_EQ(form->serVolume->Color(), RGBColor(200, 100, 0));
    QImage picture;
    form->PriceChart->RenderTo(picture);
    // A point just inside the plot's left edge near the top, where the background is expected to
    // show.
    EXPECT_EQ(picture.pixelColor(form->PriceChart->MarginLeft() + 3, 3), QColor(10, 20, 30));
    // The time labels below the plot are drawn in the label colour.
    int labelPixels = 0;
    for (int y = picture.height() - form->PriceChart->MarginBottom(); y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Smoothed text blends the label colour (250, 0, 250) with the background, so the test
            // accepts a range: strong red and blue with little green. The background (10, 20, 30)
            // falls outside it.
            labelPixels += c.red() > 150 && c.green() < 100 && c.blue() > 150 ? 1 : 0;
        }
    }
    EXPECT_GT(labelPixels, 50);

    // A cancelled dialog changes nothing.
    driver.Then<TChartSettingsForm>([](TChartSettingsForm* dialog) {
        dialog->btnBackgroundColor->SetValue(clWhite);
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    form->cmdChartSettings->trigger();
    // White was chosen and then cancelled, so the colour confirmed earlier must still be there.
    EXPECT_EQ(Parent.FBackgroundColor, RGBColor(10, 20, 30));

    // Set up before F1 is pressed, so the address is recorded here and can be checked.
    TUrlCatcher urls;
    QApplication::setActiveWindow(form);
    QTest::keyClick(form, Qt::Key_F1);
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_TRUE(urls.Opened.front().toString().contains(QLatin1String(SelectionChartHelpTopic)));
}

TEST_F(SelectionChartTest, KeepsItsSizeAndPlace)
{
    SKIP_WITHOUT_CHART_RACE();
    // A store apart from the fixture's, handed to the application data below, so the placement is
    // looked for there and not among the chart settings.
    TMemorySettingsStore placements;
    const TAppData data(nullptr, 96, &placements);
    TSelectionChartNewForm* form = Open(0);
    form->setGeometry(140, 90, 700, 450);
    // Read back instead of reusing the numbers, in case the window system adjusted them.
    const QRect where = form->geometry();
    form->close();
    EXPECT_TRUE(placements.Contains(QStringLiteral("Common/SelectionChartNewForm/Placement")));

    // Another runner's window opens where the last one was closed.
    TSelectionChartNewForm* next = Open(3);
    // A different runner is opened on purpose: the placement is shared by the chart windows and
    // not kept per runner.
    EXPECT_EQ(next->geometry(), where);
}

} // namespace
