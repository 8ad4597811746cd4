/*
 * Opens the overview chart window on a recorded race, works it with clicks, scroll-bar moves and
 * price notifications, and compares the drawn series with the settings and the price history. The
 * fixture owns the race, an in-memory settings store and the settings object given to the window,
 * so a test writes its settings first and opens the window afterwards. Colours and check marks are
 * kept in global market data that outlasts a window, which is why they are cleared before and
 * after a test. Closed windows are destroyed by deferred events, which the tests deliver
 * themselves.
 */
#include <ui/charts/fm_overview_chart.h>

#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/market_fixture.h>

#include <automation/auto_market.h>
#include <market/price_history.h>
#include <model/clock.h>
#include <model/color_utils.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <ui/charts/fm_overview_chart_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <random>

// The overview chart of the recorded race: the runners' lines, their colours
// and checks kept across windows, the list's clicks and drawing, following new
// samples, the two scroll bars and the four zooms, a market opened before its
// history, and the settings dialog.

namespace {

using namespace OverviewChart;

// Times are doubles counted in days. The tolerance of 1e-9 used for times below is therefore about
// 86 microseconds.
constexpr double Second = 1.0 / 86400;

// A window is opened with pointers to Parent and to the race's market, so it has to be destroyed
// before these members are. TearDown sees to that, also when a test ends early.
class OverviewChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMarketData();
        // The fixed seed makes the colours given out past the palette repeatable, so a test can
        // work out the same colour itself.
        SeedSelColors(7);
        Parent.SetStore(&Store);
        Parent.FOverviewChartAlwaysOnTop = false;
        Parent.UpdateOptionsCache();
    }

    void TearDown() override
    {
        CloseAllOverviewCharts();
        // Closing leaves the deletion to a posted event, and no event loop runs here to deliver
        // it. Sending it now destroys the windows while Parent, Store and Race still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClearMarketData();
    }

    std::shared_ptr<TEventPriceData> History() const
    {
        return FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    }

    // Gives back the window already open for the market if there is one, so a test that wants new
    // settings read has to close the old window first.
    TOverviewChartForm* Open() { return ShowOverviewChart(Race.Market(), &Parent); }

    // Closes the window and lets it go.
    static void CloseWindow(TOverviewChartForm* form)
    {
        // QPointer turns null when the form is destroyed, which proves that closing deleted it. A
        // failed assertion leaves this helper, not the calling test.
        QPointer<TOverviewChartForm> guard(form);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(guard.isNull());
    }

    // A click on a row's caption, clear of its check box.
    static void ClickRow(TOverviewChartForm* form, int row)
    {
        QListWidget* list = form->lvSelections;
        const QRect rect = list->visualItemRect(list->item(row));
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 10, rect.center().y()));
    }

    static int DrawnLines(TOverviewChartForm* form)
    {
        int count = 0;
        for (TMyChartSeries* series : form->MyChart1->Series())
            if (qobject_cast<TMyChartLineSeries*>(series))
                ++count;
        return count;
    }

    TRecordedRace Race;
    TMemorySettingsStore Store;
    TSettings Parent {QStringLiteral("Common"), QStringLiteral("Settings")};
};

// A macro, because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave just the helper, and the test would run on without a race.
#define SKIP_WITHOUT_OVERVIEW_RACE()                                                                        \
    do {                                                                                           \
        if (!Race.Loaded())                                                                        \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)

TEST_F(OverviewChartTest, OpensWithEveryRunnerInPaletteOrderAndALineForEachRecordedOne)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" - Market Overview Chart")));
    EXPECT_EQ(form->pnlRight->width(), 113);
    EXPECT_EQ(form->MyChart1->width() + form->sbVert->width() + 113, form->width());

    ASSERT_EQ(form->lvSelections->count(), TRecordedRace::RecordedRunnerCount);
    // The market data starts out empty, so row i takes palette entry i, beginning with red.
    for (int i = 0; i < TRecordedRace::RecordedRunnerCount; ++i)
        EXPECT_EQ(form->RowData(i)->Color, SelColorPalette[static_cast<std::size_t>(i)]) << i;
    // Every runner checked; only those with samples have a line, each with
    // every sample.
    EXPECT_EQ(DrawnLines(form), TRecordedRace::RecordedRunnerCount);
    const qint32 first = Race.SelectionId(0);
    TMyChartLineSeries* line = form->FindSelSeries(first, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Count(), History()->FindPriceData(first, 0)->Count());
    EXPECT_EQ(line->Color(), clRed);
    EXPECT_EQ(line->PenWidth(), 2);
    EXPECT_TRUE(line->ShowPoints());
    EXPECT_EQ(line->PointHSize(), 4);
    // The view ends at the newest sample with the stored width.
    const TTimeRange visible = form->VisibleRange();
    EXPECT_NEAR(visible.Span(), Parent.FOvChartWidth, 1e-9);
    EXPECT_NEAR(visible.Max, form->DataExtent()->Max, 1e-9);
    EXPECT_TRUE(form->HasPriceListener());
    // Every row checked: only Select None is on.
    EXPECT_FALSE(form->btnSelectAll->isEnabled());
    EXPECT_TRUE(form->btnSelectNone->isEnabled());
}

// Two kept runners that get no row use up palette entries 0 and 1. Rows 0 to 10 then take entries
// 2 to 12, and row 11 is the fourteenth runner to need a colour, which has to be generated.
TEST_F(OverviewChartTest, RunnersBeyondThePaletteTakeSeededColoursOutsideIt)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    // The two runners withdrawn before the off kept the first two colours.
    OverviewChart::TMarketData& kept = FindOrAddMarketData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    for (const qint32 id : {1, 2}) {
        kept.SelDataList.push_back(std::make_unique<TSelData>());
        kept.SelDataList.back()->SelectionId = id;
        kept.SelDataList.back()->Color = NextSelColor(kept);
    }
    TOverviewChartForm* form = Open();
    ASSERT_EQ(form->lvSelections->count(), TRecordedRace::RecordedRunnerCount);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(form->RowData(i)->Color, SelColorPalette[static_cast<std::size_t>(i + 2)]) << i;
    // The fourteenth: a seeded colour outside the palette.
    const TColor fourteenth = form->RowData(11)->Color;
    EXPECT_EQ(std::count(SelColorPalette.begin(), SelColorPalette.end(), fourteenth), 0);
    EXPECT_LE(std::max({RedOf(fourteenth), GreenOf(fourteenth), BlueOf(fourteenth)}), 254);
    EXPECT_EQ(form->FindSelSeries(Race.SelectionId(11), 0)->Color(), fourteenth);
    SeedSelColors(7);
    // The expected colour is computed and not written as a constant, because the numbers
    // uniform_int_distribution gives may differ between standard libraries. The seed must match
    // the one in SetUp.
    std::uniform_int_distribution<int> channel(0, 254);
    std::mt19937 source(7);
    // Separate statements fix the order of the draws as red, green, blue; the order in which call
    // arguments are evaluated is unspecified.
    const int red = channel(source);
    const int green = channel(source);
    const int blue = channel(source);
    EXPECT_EQ(fourteenth, RGBColor(red, green, blue));
}

TEST_F(OverviewChartTest, ClicksOnRowsDropAndRestoreLinesAndReopeningKeepsColoursAndChecks)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    const qint32 second = Race.SelectionId(1);
    ASSERT_NE(form->FindSelSeries(second, 0), nullptr);
    ClickRow(form, 1);
    EXPECT_EQ(form->lvSelections->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->FindSelSeries(second, 0), nullptr);
    EXPECT_EQ(DrawnLines(form), TRecordedRace::RecordedRunnerCount - 1);
    EXPECT_TRUE(form->btnSelectAll->isEnabled());
    ClickRow(form, 1);
    ASSERT_NE(form->FindSelSeries(second, 0), nullptr);
    EXPECT_EQ(form->FindSelSeries(second, 0)->Color(), clGreen);
    EXPECT_FALSE(form->btnSelectAll->isEnabled());

    // A click on the box itself toggles it too.
    QListWidget* list = form->lvSelections;
    const QRect row = list->visualItemRect(list->item(2));
    // A click on the box must flip the state once. If both the list and the window's own row
    // handling acted on it, the two flips would cancel out and the row would still be checked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);

    std::vector<TColor> colors;
    for (int i = 0; i < list->count(); ++i)
        colors.push_back(form->RowData(i)->Color);
    CloseWindow(form);

    form = Open();
    // The form is a new one, so the unchecked third row has to come from the kept market data.
    EXPECT_EQ(form->lvSelections->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->lvSelections->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(form->FindSelSeries(Race.SelectionId(2), 0), nullptr);
    for (int i = 0; i < form->lvSelections->count(); ++i)
        EXPECT_EQ(form->RowData(i)->Color, colors[static_cast<std::size_t>(i)]) << i;

    QTest::mouseClick(form->btnSelectNone, Qt::LeftButton);
    EXPECT_EQ(DrawnLines(form), 0);
    EXPECT_FALSE(form->btnSelectNone->isEnabled());
    // Row 2 was still unchecked after reopening, so the full count shows that Select All brings
    // its line back too.
    QTest::mouseClick(form->btnSelectAll, Qt::LeftButton);
    EXPECT_EQ(DrawnLines(form), TRecordedRace::RecordedRunnerCount);
    EXPECT_FALSE(form->btnSelectAll->isEnabled());
}

TEST_F(OverviewChartTest, RowsAreFilledInTheirColourWithTheCaptionInTheContrastingOne)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    QListWidget* list = form->lvSelections;
    const QImage image = list->viewport()->grab().toImage();
    // Red takes white text, yellow (row 6) black.
    for (const int rowIndex : {0, 6}) {
        const QRect row = list->visualItemRect(list->item(rowIndex));
        const QColor fill = ToQColor(form->RowData(rowIndex)->Color);
        const QColor text = ToQColor(ContrastTextColor(form->RowData(rowIndex)->Color));
        int fillPixels = 0;
        int textPixels = 0;
        // Starting a third of the way in leaves the check box out. right() is the last column of a
        // QRect, so that column is skipped as well.
        for (int x = row.left() + row.width() / 3; x < row.right(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                fillPixels += pixel.rgb() == fill.rgb();
                textPixels += pixel.rgb() == text.rgb();
            }
        // The limit is a quarter of the whole row, though about two thirds are scanned: a row of
        // 90 by 16 has 944 pixels scanned and needs more than 360 in the fill colour. A few exact
        // hits are enough for the text, because smoothed glyph edges blend both colours.
        EXPECT_GT(fillPixels, row.width() * row.height() / 4) << rowIndex;
        EXPECT_GT(textPixels, 3) << rowIndex;
    }
}

// Samples go straight into the shared history and the listeners are notified by hand. The line is
// checked right after that call, so the window must take the samples in during the notification.
TEST_F(OverviewChartTest, NewSamplesAreAppendedOnceAndTheViewFollows)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    const qint32 first = Race.SelectionId(0);
    const auto history = History()->FindPriceData(first, 0);
    TMyChartLineSeries* line = form->FindSelSeries(first, 0);
    const int before = line->Count();
    TPriceValue last {};
    {
        // The last sample is copied out in a block of its own, so the guard on the list is gone
        // before AddPrice adds to the same history.
        const TPriceValueListGuard list(history);
        last = (*list)[list->Count() - 1];
    }
    // A record at the last point's time adds nothing.
    history->AddPrice(5.0f, 0, 0, 0, last.Time, false, last.TotalMatched, 0);
    History()->NotifyPriceListeners();
    EXPECT_EQ(line->Count(), before);
    history->AddPrice(5.5f, 0, 0, 0, last.Time + 2 * Second, false, last.TotalMatched, 0);
    History()->NotifyPriceListeners();
    ASSERT_EQ(line->Count(), before + 1);
    EXPECT_FLOAT_EQ(line->GetValue(before).Y, 5.5f);
    // The view stood at the end: it moves with the data, keeping its span.
    EXPECT_NEAR(form->VisibleRange().Max, last.Time + 2 * Second, 1e-9);
    EXPECT_NEAR(form->VisibleRange().Span(), Parent.FOvChartWidth, 1e-9);

    // Scrolled back, it stays.
    form->sbHorz->setValue(form->sbHorz->minimum());
    // The view no longer ends at the newest sample, so it must not follow. The comparison below is
    // exact and allows no shift by rounding.
    const TTimeRange back = form->VisibleRange();
    history->AddPrice(5.6f, 0, 0, 0, last.Time + 4 * Second, false, last.TotalMatched, 0);
    History()->NotifyPriceListeners();
    EXPECT_EQ(form->VisibleRange(), back);
}

// Bar value and price run in opposite directions: value = (1000 - top) * 100. For 1.01 to 10 the
// page is 8.99 * 100 = 899 and the value 990 * 100 = 99000; at 98900 the top is 1000 - 989 = 11.
TEST_F(OverviewChartTest, TheVerticalBarCountsHundredthsDownFromAThousand)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    Parent.FOvChartVertAutoScale = false;
    Parent.FOvChartVertAxisMin = 1.01;
    Parent.FOvchartVertAxisMax = 10;
    TOverviewChartForm* form = Open();
    EXPECT_FALSE(form->btnVertAutoZoom->isChecked());
    EXPECT_TRUE(form->sbVert->isEnabled());
    EXPECT_EQ(form->sbVert->pageStep(), 899);
    EXPECT_EQ(form->sbVert->value(), 99000);
    EXPECT_EQ(form->sbVert->maximum(), 100000 - 899 + 1);

    // Scrolling up by a hundred units shows prices one higher.
    form->sbVert->setValue(98900);
    EXPECT_NEAR(form->VertRange().Max, 11, 1e-9);
    EXPECT_NEAR(form->VertRange().Min, 2.01, 1e-9);
    EXPECT_NEAR(Parent.FOvchartVertAxisMax, 11, 1e-9);
    EXPECT_NEAR(Store.Value(QStringLiteral("Common/Settings/OvchartVertAxisMax")).toDouble(), 11, 1e-9);

    // Zoom in drops the top by a quarter of the span.
    QTest::mouseClick(form->btnZoomInV, Qt::LeftButton);
    EXPECT_NEAR(form->VertRange().Max, 11 - 8.99 / 4, 1e-9);

    // Auto zoom: the bar is off, the vertical zooms too.
    QTest::mouseClick(form->btnVertAutoZoom, Qt::LeftButton);
    EXPECT_TRUE(Parent.FOvChartVertAutoScale);
    EXPECT_FALSE(form->sbVert->isEnabled());
    EXPECT_FALSE(form->cmdVertZoomIn->isEnabled());
    EXPECT_FALSE(form->cmdVertZoomOut->isEnabled());
}

// Zooming out makes the span a third larger, which undoes the quarter taken off by zooming in. 900
// to 960 grows from 60 to 80, so the top rises to 980. 950 to 990 would reach 1003.33, so the top
// stops at 1000 and the bottom drops to 946.67 to keep the new span of 53.33. For 1.5 to 990 the
// new span exceeds 1000, so both ends sit at the limits.
TEST_F(OverviewChartTest, VerticalZoomOutNeverShowsPricesAboveAThousand)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    Parent.FOvChartVertAutoScale = false;
    struct TCase {
        double Min, Max, NewMin, NewMax;
    };
    for (const TCase& c : {TCase {1.5, 990, 0, 1000}, TCase {900, 960, 900, 980},
             TCase {950, 990, 946.6666666667, 1000}}) {
        Parent.FOvChartVertAxisMin = c.Min;
        Parent.FOvchartVertAxisMax = c.Max;
        TOverviewChartForm* form = Open();
        QTest::mouseClick(form->btnZoomOutV, Qt::LeftButton);
        EXPECT_NEAR(form->VertRange().Min, c.NewMin, 1e-6) << c.Min;
        EXPECT_NEAR(form->VertRange().Max, c.NewMax, 1e-6) << c.Min;
        EXPECT_NEAR(form->MyChart1->LeftAxis()->Max(), c.NewMax, 1e-6);
        // Left open, this window would be returned by the next Open and the new Min and Max would
        // go unread.
        CloseWindow(form);
    }
    // At the whole range zooming out is off.
    Parent.FOvChartVertAxisMin = 0;
    Parent.FOvchartVertAxisMax = 1000;
    TOverviewChartForm* form = Open();
    EXPECT_FALSE(form->btnZoomOutV->isEnabled());
    EXPECT_TRUE(form->btnZoomInV->isEnabled());
}

// The buttons depend on the present width, not on the one a zoom would lead to: at exactly 1
// second zooming in is still allowed, though it leads to 0.75, and at exactly 4 hours zooming out
// is.
TEST_F(OverviewChartTest, HorizontalZoomsStopBelowASecondAndAboveFourHours)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    struct TCase {
        double Seconds;
        bool ZoomIn, ZoomOut;
    };
    for (const TCase& c : {TCase {0.9, false, true}, TCase {1, true, true}, TCase {60, true, true},
             TCase {4 * 3600, true, true}, TCase {4 * 3600 + 1, true, false}}) {
        Parent.FOvChartWidth = c.Seconds * Second;
        TOverviewChartForm* form = Open();
        EXPECT_EQ(form->btnZoomInH->isEnabled(), c.ZoomIn) << c.Seconds;
        EXPECT_EQ(form->btnZoomOutH->isEnabled(), c.ZoomOut) << c.Seconds;
        CloseWindow(form);
    }

    Parent.FOvChartWidth = 60 * Second;
    TOverviewChartForm* form = Open();
    // The right end stays fixed while the left one moves. A quarter off 60 seconds leaves 45, and
    // a third added to 45 gives 60 again.
    const TTimeRange before = form->VisibleRange();
    QTest::mouseClick(form->btnZoomInH, Qt::LeftButton);
    EXPECT_NEAR(form->VisibleRange().Min, before.Min + 15 * Second, 1e-9);
    EXPECT_NEAR(form->VisibleRange().Max, before.Max, 1e-9);
    EXPECT_NEAR(Parent.FOvChartWidth, 45 * Second, 1e-9);
    QTest::mouseClick(form->btnZoomOutH, Qt::LeftButton);
    EXPECT_NEAR(form->VisibleRange().Span(), 60 * Second, 1e-9);
    EXPECT_NEAR(Parent.FOvChartWidth, 60 * Second, 1e-9);
    // The bar covers the data in tens of milliseconds, at its end.
    const TTimeRange extent = *form->DataExtent();
    EXPECT_TRUE(form->sbHorz->isEnabled());
    EXPECT_EQ(form->sbHorz->value(), form->sbHorz->maximum());
    // The highest value plus a page, less one, is the whole length, as on the vertical bar.
    // Rounding to whole units needs the tolerance of 1.
    EXPECT_NEAR(form->sbHorz->maximum() + form->sbHorz->pageStep() - 1,
        extent.Span() * ScrollUnitsPerDay, 1.0);
}

// The recorded history is dropped before opening, so the window starts without data or listener
// and has to pick the history up by itself later.
TEST_F(OverviewChartTest, AMarketOpenedBeforeItsHistoryDrawsOnceTheHistoryComes)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    ClearEventPriceData();
    TManualClock& clock = Race.ManualClock();
    TOverviewChartForm* form = Open();
    // No data: the range ends now.
    EXPECT_NEAR(form->VisibleRange().Max, clock.Now(), 1e-9);
    EXPECT_EQ(DrawnLines(form), 0);
    EXPECT_FALSE(form->HasPriceListener());
    EXPECT_FALSE(form->DataExtent().has_value());
    // Checks still change only the kept state.
    ClickRow(form, 0);
    // There is no line to drop yet, so the choice waits in the market data until the history
    // arrives.
    EXPECT_FALSE(form->MarketData()->FindSelData(Race.SelectionId(0), 0)->Checked);

    const auto history = FindOrAddEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId);
    // A runner may have no price data in the history yet; an update from the market then fills it
    // in, and the runner is looked up again.
    for (int runner = 0; runner < 2; ++runner) {
        auto data = history->FindPriceData(Race.SelectionId(runner), 0);
        if (!data) {
            UpdateMarketPriceHistory(*Race.Market());
            data = history->FindPriceData(Race.SelectionId(runner), 0);
        }
        ASSERT_NE(data, nullptr);
    }
    // qWaitFor goes on processing events for up to ten seconds, which lets the window notice the
    // history. Its listener is the sign that it has attached itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->HasPriceListener(); }, 10000));
    // The unchecked first runner stays off; the second is drawn.
    EXPECT_EQ(form->FindSelSeries(Race.SelectionId(0), 0), nullptr);
    ASSERT_NE(form->FindSelSeries(Race.SelectionId(1), 0), nullptr);
    EXPECT_GT(form->FindSelSeries(Race.SelectionId(1), 0)->Count(), 0);
}

TEST_F(OverviewChartTest, OneWindowPerMarketAndLogoutClosesThemAll)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    form->showMinimized();
    EXPECT_EQ(Open(), form);
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(OverviewCharts().size(), 1u);
    QPointer<TOverviewChartForm> guard(form);
    CloseAllOverviewCharts();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(OverviewCharts().empty());
    // The history outlives the window, so a listener left on it would refer to a destroyed form.
    EXPECT_EQ(History()->PriceListenerCount(), 0);
}

// The steps for the dialog are handed to the driver before the action is triggered, because the
// results are read as soon as trigger() returns, when the dialog is already closed.
TEST_F(OverviewChartTest, SettingsDialogResetsAndAppliesToTheChart)
{
    SKIP_WITHOUT_OVERVIEW_RACE();
    TOverviewChartForm* form = Open();
    TDialogDriver driver;
    driver.Then<TOverviewChartSettingsForm>([](TOverviewChartSettingsForm* dialog) {
        EXPECT_EQ(dialog->size(), QSize(433, 289));
        EXPECT_FALSE(dialog->btnResetLine->isEnabled());
        // Reset is enabled while the line options differ from their defaults: 4 against 2 turns it
        // on, and putting 2 back turns it off.
        dialog->edPenWidth->SetValue(4);
        EXPECT_TRUE(dialog->btnResetLine->isEnabled());
        QTest::mouseClick(dialog->btnResetLine, Qt::LeftButton);
        EXPECT_EQ(dialog->edPenWidth->Value(), 2);
        EXPECT_FALSE(dialog->btnResetLine->isEnabled());
        dialog->edPenWidth->SetValue(3);
        ClickCheckBox(dialog->chkShowPricePoints);
        EXPECT_FALSE(dialog->btnResetGeneral->isEnabled());
        dialog->btnBackgroundColor->SetValue(clNavy);
        EXPECT_TRUE(dialog->btnResetGeneral->isEnabled());
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    form->cmdChartSettings->trigger();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(Parent.FOvChartPenWidth, 3);
    EXPECT_FALSE(Parent.FOvChartShowPricePoints);
    EXPECT_EQ(Parent.FOvChartBackgroundColor, clNavy);
    EXPECT_EQ(Store.Value(QStringLiteral("Common/Settings/OvChartPenWidth")).toInt(), 3);
    EXPECT_EQ(form->MyChart1->Color(), clNavy);
    TMyChartLineSeries* line = form->FindSelSeries(Race.SelectionId(0), 0);
    EXPECT_EQ(line->PenWidth(), 3);
    EXPECT_FALSE(line->ShowPoints());
    // The point size goes with the pen width and is two larger: 4 for a pen of 2, 5 for a pen of
    // 3.
    EXPECT_EQ(line->PointHSize(), 5);
}

} // namespace
