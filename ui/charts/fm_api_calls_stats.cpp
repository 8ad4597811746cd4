/*
 * Draws call counts per second as bars in a window that refreshes itself. ShowAPICallsStats
 * creates the window or raises the open one; Init fixes the second at which bar 0 starts, and from
 * then on Timer1 drives Tick, which recounts the bars, rescales the axes and rewrites the labels.
 * A bar's index alone gives its time through BarTime, so both series share one time line. The
 * second chart comes and goes with the object CallStatMan returns. TheForm holds the open window
 * and is cleared as soon as it closes, because Qt deletes the window later.
 */
#include <ui/charts/fm_api_calls_stats.h>

#include <automation/call_stat_man.h>
#include <exchange/data_request_manager.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr double SecondsPerDayF = 86400.0;
constexpr double OneMs = 1.0 / (SecondsPerDayF * 1000);
constexpr int FormWidth = 640;
constexpr int FormHeight = 400;
constexpr int ChartTop = 8;
constexpr int GroupWidth = 150;

// Returned by reference, so callers can set and clear it as well as read it; null means no window
// is open.
TAPICallsStatsForm*& TheForm()
{
    static TAPICallsStatsForm* form = nullptr;
    return form;
}

// Bar `index` of a series: recounts it, or appends it at its time.
template <typename TCount>
void UpdateSeries(TMyChartVolumeSeries* series, const TAPICallsStatsForm& form, TDateTime now,
    TCount&& count)
{
    // With 10 bars, this recounts bars 8 and 9 and then appends from bar 10 until a bar would
    // start after now, so seconds missed during a stall are filled in as well. An empty series
    // starts at bar 0.
    series->BeginUpdate();
    for (int i = std::max(series->Count() - 2, 0);; ++i) {
        const TDateTime start = form.BarTime(i);
        if (start > now)
            break;
        // Bars start on whole seconds, so a range ends 999 ms later: the bar of 12:00:05 counts up
        // to 12:00:05.999 and leaves the next second to the next bar.
        const double value = count(start, start + 999 * OneMs);
        if (i < series->Count())
            series->SetValue(i, {series->GetX(i), value});
        else
            series->AddXY(start, value);
    }
    series->EndUpdate();
}

} // namespace

TAPICallsStatsForm::TAPICallsStatsForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("APICallsStatsForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText("%s Data Requests per second statistics")
                       .replace(QStringLiteral("%s"), QStringLiteral("Betfair")));
    // Qt holds the resize event back until the window is shown, so LayOut does not run here while
    // the child widgets are still null.
    resize(FormWidth, FormHeight);
    setMinimumSize(360, 240);

    const bool dark = IsDarkTheme();
    MyChart1 = new TMyChart(this);
    MyChart1->setObjectName(QStringLiteral("MyChart1"));
    Series1 = new TMyChartVolumeSeries(this);
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->SetColor(dark ? RGBColor(0, 192, 0) : clGreen);
    SetUpChart(MyChart1, Series1, dark);
    MyChart2 = new TMyChart(this);
    MyChart2->setObjectName(QStringLiteral("MyChart2"));
    Series2 = new TMyChartVolumeSeries(this);
    Series2->setObjectName(QStringLiteral("Series2"));
    Series2->SetColor(dark ? RGBColor(255, 192, 0) : RGBColor(255, 128, 0));
    SetUpChart(MyChart2, Series2, dark);
    MyChart2->hide();

    // Builds one legend box and hands its widgets back through the reference parameters. The
    // swatch copies the series colour at this moment, so the series must have its colour before
    // the call.
    const auto group = [this](const char* name, const QString& title, TMyChartVolumeSeries* series,
                           QFrame*& shape, QLabel*& last, QLabel*& max, const char* shapeName,
                           const char* lastName, const char* maxName) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(QLatin1String(name));
        auto* layout = new QVBoxLayout(box);
        shape = new QFrame(box);
        shape->setObjectName(QLatin1String(shapeName));
        shape->setFixedSize(12, 12);
        shape->setFrameShape(QFrame::Box);
        shape->setAutoFillBackground(true);
        QPalette palette = shape->palette();
        palette.setColor(QPalette::Window, ToQColor(series->Color()));
        shape->setPalette(palette);
        layout->addWidget(shape);
        last = new QLabel(TranslateText("Req/Sec: 0"), box);
        last->setObjectName(QLatin1String(lastName));
        last->setToolTip(TranslateText("The number of data requests per second."));
        max = new QLabel(TranslateText("Max. Req/Sec: 0"), box);
        max->setObjectName(QLatin1String(maxName));
        max->setToolTip(
            TranslateText("The maximum number of data requests per second since the program start."));
        layout->addWidget(last);
        layout->addWidget(max);
        box->setFixedWidth(GroupWidth);
        box->adjustSize();
        return box;
    };
    gbAPING = group("gbAPING", TranslateText("API-NG"), Series1, Shape1, lbLastSecondAPICallCount,
        lbMaxAPICallCountPerSec, "Shape1", "lbLastSecondAPICallCount", "lbMaxAPICallCountPerSec");
    gbStreamAPI = group("gbStreamAPI", TranslateText("Stream API"), Series2, Shape2,
        lbLastSecondsStreamAPICallCount, lbMaxStreamAPICallCountPerSec, "Shape2",
        "lbLastSecondsStreamAPICallCount", "lbMaxStreamAPICallCountPerSec");
    // Starts hidden together with MyChart2. RefreshCharts looks at the chart's state alone and
    // shows or hides both, so the two must stay in step.
    gbStreamAPI->hide();

    btnClose = new QPushButton(TranslateText("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->adjustSize();
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    // An exception must not pass through Qt's event loop, so a failed refresh is logged here and
    // the next tick tries again.
    connect(Timer1, &QTimer::timeout, this, [this] {
        try {
            Tick();
        } catch (const std::exception& error) {
            qWarning("APICallsStats: %s", error.what());
        }
    });
    LayOut();
}

TAPICallsStatsForm::~TAPICallsStatsForm()
{
    // A window whose set-up failed was not registered, so the pointer is cleared only when it
    // refers to this window.
    if (TheForm() == this)
        TheForm() = nullptr;
}

void TAPICallsStatsForm::SetUpChart(TMyChart* chart, TMyChartVolumeSeries* series, bool dark)
{
    chart->SetMarginLeft(32);
    chart->SetMarginRight(32);
    chart->SetMarginTop(8);
    chart->SetMarginBottom(24);
    chart->SetColor(clWindow);
    const TColor ink = dark ? clWhite : clBlack;
    chart->SetFrameColor(ink);
    chart->SetBorderColor(ink);
    for (TMyChartAxis* axis : chart->AllAxes()) {
        axis->Grid()->SetColor(dark ? clGray : clSilver);
        axis->SetAxisColor(ink);
        axis->SetLabelColor(ink);
        axis->SetTickColor(ink);
    }
    TMyChartAxis* left = chart->LeftAxis();
    left->SetVisible(true);
    left->SetValueFormat(QStringLiteral("0.##"));
    left->SetAxisMode(amAutoMinMaxVisible);
    left->SetMaxOffset(8);
    // The right axis repeats the range of the left one, which ScaleAxes copies over; hence the
    // manual mode and no second grid.
    TMyChartAxis* right = chart->RightAxis();
    right->SetVisible(true);
    right->SetValueFormat(QStringLiteral("0.##"));
    right->SetAxisMode(amManualMinMax);
    right->Grid()->SetVisible(false);
    right->SetMaxOffset(8);
    chart->TopAxis()->SetVisible(false);
    TMyChartAxis* bottom = chart->BottomAxis();
    bottom->SetVisible(true);
    bottom->SetDateTime(true);
    bottom->SetDateTimeFormat(QStringLiteral("hh:nn:ss"));
    bottom->SetAxisMode(amManualMinMax);
    bottom->SetMaxOffset(2);
    series->SetBarWidth(BarWidth);
    series->SetUseYOrigin(true);
    series->SetYOrigin(0);
    series->SetMyChart(chart);
    series->SetHorizAxis(bottom);
    series->SetVertAxis(left);
    // The pixel sizes above are meant for 96 dpi. At 144 dpi the chart is asked to scale by 144 /
    // 96, that is 1.5.
    const int dpi = logicalDpiY();
    if (dpi > 0 && dpi != 96)
        chart->ChangeScale(dpi, 96);
}

void TAPICallsStatsForm::Init(const std::shared_ptr<TDataRequestManager>& manager)
{
    const TDateTime now = Clock().Now();
    TDateTime start = now;
    // Without a first call the chart begins now. Otherwise it begins at the earlier of the first
    // request and the stream's start, but at most five minutes back (5 / 1440 of a day), so after
    // an hour of requests it opens with about 300 bars instead of 3600.
    TDateTime first = 0;
    if (manager && manager->GetFirstCallTime(first)) {
        start = first;
        TDateTime streamStart = 0;
        if (const std::shared_ptr<TCallStatMan> stats = CallStatMan();
            stats && stats->GetStartTime(streamStart) && streamStart < start)
            start = streamStart;
        start = std::max(start, now - 5.0 / (24 * 60));
    }
    FStartTime = TruncToSecond(start);
    FDataReqMan = manager;
    // Called directly before the timer starts, so an error reaches the caller rather than the
    // timer's handler.
    Tick();
    Timer1->start();
}

TDateTime TAPICallsStatsForm::BarTime(int index) const
{
    // The sum of day fractions can fall just short of a whole second, and truncating would then
    // give the second before. The extra millisecond prevents that: 12:00:02.99999 becomes
    // 12:00:03.00099 and is cut to 12:00:03.
    return TruncToSecond(FStartTime + index / SecondsPerDayF + OneMs);
}

void TAPICallsStatsForm::RefreshCharts()
{
    const TDateTime now = Clock().Now();
    if (FDataReqMan) {
        const TDataRequestManager& manager = *FDataReqMan;
        UpdateSeries(Series1, *this, now,
            [&](TDateTime from, TDateTime to) { return manager.GetDataReqCountFromEnd(from, to); });
    }
    if (const std::shared_ptr<TCallStatMan> stats = CallStatMan()) {
        // isHidden tells whether the chart itself was hidden, which also works during Init, when
        // the window is not yet shown and isVisible would be false regardless.
        if (MyChart2->isHidden()) {
            MyChart2->show();
            gbStreamAPI->show();
            LayOut();
        }
        UpdateSeries(Series2, *this, now,
            [&](TDateTime from, TDateTime to) { return stats->GetCallCountFromEnd(from, to); });
    } else if (!MyChart2->isHidden()) {
        // Series2 keeps its bars, so if the counts come back the next refresh continues from the
        // last two and fills the gap.
        MyChart2->hide();
        gbStreamAPI->hide();
        LayOut();
    }
    ScaleAxes();
}

void TAPICallsStatsForm::ScaleAxes()
{
    if (Series1->Count() > 0) {
        TMyChartAxis* bottom = MyChart1->BottomAxis();
        // The time span follows from the pixels left for bars, at BarWidth plus one pixel a
        // second: 400 pixels show 80 seconds, ending at the newest bar. Older bars stay in the
        // series and move out on the left.
        const int plot = MyChart1->width() - MyChart1->MarginLeft() - MyChart1->MarginRight()
            - bottom->MaxOffset() - bottom->MinOffset();
        const double seconds = std::max(plot, 0) / (BarWidth + 1);
        const double end = Series1->GetX(Series1->Count() - 1);
        bottom->SetMinMax(end - seconds / SecondsPerDayF, end);
    }
    for (TMyChart* chart : {MyChart1, MyChart2}) {
        TMyChartAxis* left = chart->LeftAxis();
        left->AutoScale();
        chart->RightAxis()->SetMinMax(left->Min(), left->Max());
    }
    // LayOut gives both charts the same left edge and width, so with equal time spans the bars of
    // one second stand above each other.
    MyChart2->BottomAxis()->SetMinMax(MyChart1->BottomAxis()->Min(), MyChart1->BottomAxis()->Max());
    for (TMyChart* chart : {MyChart1, MyChart2}) {
        chart->SetChanged();
        chart->update();
    }
}

void TAPICallsStatsForm::Tick()
{
    RefreshCharts();
    // Without a manager these labels keep the zeros they were built with.
    if (FDataReqMan) {
        lbLastSecondAPICallCount->setText(
            TranslateText("Req/Sec: %1").arg(FDataReqMan->LastSecondDataReqCount()));
        lbMaxAPICallCountPerSec->setText(
            TranslateText("Max. Req/Sec: %1").arg(FDataReqMan->MaxDataReqCountPerSecond()));
    }
    if (const std::shared_ptr<TCallStatMan> stats = CallStatMan()) {
        lbLastSecondsStreamAPICallCount->setText(
            TranslateText("Req/Sec: %1").arg(stats->GetLastSecondCallCount()));
        lbMaxStreamAPICallCountPerSec->setText(
            TranslateText("Max. Req/Sec: %1").arg(stats->GetMaxCallCountPerSec()));
        gbStreamAPI->show();
    }
}

void TAPICallsStatsForm::LayOut()
{
    const int width = this->width();
    const int height = this->height();
    // Three gaps of 8 go off the width: left, middle and right. At 640 by 400 the chart is 640 -
    // 150 - 24 = 466 wide; two charts are (400 - 24) / 2 = 188 high, the second at 204, which is 8
    // + 188 + 8. The lower bound of 0 covers a window smaller than its gaps.
    const int chartWidth = std::max(width - GroupWidth - 3 * ChartTop, 0);
    const int groupLeft = width - GroupWidth - ChartTop;
    if (!MyChart2->isHidden()) {
        const int chartHeight = std::max((height - 3 * ChartTop) / 2, 0);
        MyChart1->setGeometry(ChartTop, ChartTop, chartWidth, chartHeight);
        const int top2 = (height + ChartTop) / 2;
        MyChart2->setGeometry(ChartTop, top2, chartWidth, chartHeight);
        gbStreamAPI->move(groupLeft, top2);
    } else
        MyChart1->setGeometry(ChartTop, ChartTop, chartWidth, std::max(height - 2 * ChartTop, 0));
    gbAPING->move(groupLeft, ChartTop);
    btnClose->setGeometry(groupLeft, height - ChartTop - btnClose->height(), GroupWidth,
        btnClose->height());
    // The width decides how many seconds fit, so a resize needs new axis ranges even when no count
    // has changed.
    ScaleAxes();
}

void TAPICallsStatsForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void TAPICallsStatsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows, such as the one after minimising, keep the place the user gave the window.
    if (FPlaced)
        return;
    FPlaced = true;
    if (AppData && AppData->AppRegStorage.RestorePlacement(*this))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAPICallsStatsForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Deletion on close is deferred, so the timer is stopped now to keep further ticks from
    // running on a closed window.
    Timer1->stop();
    // A window that was not shown has no place worth saving.
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this);
    if (TheForm() == this)
        TheForm() = nullptr;
}

TAPICallsStatsForm* ShowAPICallsStats(const std::shared_ptr<TDataRequestManager>& manager)
{
    // The open window keeps the manager it was started with; the argument is not used then.
    if (TAPICallsStatsForm* form = TheForm()) {
        if (form->windowState() & Qt::WindowMinimized)
            form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
        form->raise();
        form->activateWindow();
        return form;
    }
    // Owned here until Init and show have succeeded, so an exception destroys the window and
    // leaves TheForm null. After the release, Qt's delete-on-close frees it.
    auto form = std::make_unique<TAPICallsStatsForm>();
    form->Init(manager);
    form->show();
    TheForm() = form.release();
    return TheForm();
}

void FreeAPICallsStats()
{
    if (TAPICallsStatsForm* form = TheForm()) {
        // Cleared before closing, so the window can no longer be reached while Qt's deferred
        // deletion is pending. The close still saves the placement.
        TheForm() = nullptr;
        form->close();
    }
}

TAPICallsStatsForm* APICallsStatsForm()
{
    return TheForm();
}
