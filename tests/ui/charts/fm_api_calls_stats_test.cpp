/*
 * Checks the request statistics window against counts made by the exchange client itself. Requests
 * pass from the client into the shared manager, and the form reads them back as one bar per
 * second. Time stands still until a test moves the manual clock, while the form's own timer runs
 * in real time, so tests set the clock first and then either wait for a tick or call one directly.
 * The stream half depends on a global statistics object, which each test starts and ends without.
 */
#include <ui/charts/fm_api_calls_stats.h>

#include <automation/call_stat_man.h>
#include <exchange/betfair_api.h>
#include <exchange/data_request_manager.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_time.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

// The statistics window over a manager whose requests a real exchange client
// records, under a manual clock: where the bars start, which bars a refresh
// recounts, the labels, the stream chart's presence and the layout.

namespace {

// Date-times here count in days, so a second is 1/86400 and a millisecond 1/86400000.
constexpr double Second = 1.0 / 86400;

class APICallsStatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ties the client to the manager that the form will read; requests recorded through the
        // one then show up in the other.
        Client->SetDataRequestManager(Manager);
        SetCallStatMan(nullptr);
    }

    void TearDown() override
    {
        FreeAPICallsStats();
        // The form is deleted through a deferred event. No event loop is running at this point, so
        // the event is delivered by hand, before the members that the form uses go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetCallStatMan(nullptr);
    }

    // `count` data requests at the clock's time, through the client's own
    // counting.
    void Requests(int count)
    {
        // The client's lock is held over the whole batch, as its request counting is called
        // directly here.
        TExchangeAPILock lock(*Client);
        for (int i = 0; i < count; ++i)
            Client->WaitAndAddDataReq(QStringLiteral("listMarketBook"));
    }

    // Copies just the heights of the bars, oldest first, so a whole chart can be compared with a
    // list.
    static std::vector<double> Bars(const TMyChartVolumeSeries* series)
    {
        std::vector<double> values;
        for (int i = 0; i < series->Count(); ++i)
            values.push_back(series->GetValue(i).Vol);
        return values;
    }

    // The start of the current second plus `ms` (past 1000: into the next).
    TDateTime InSecond(int ms)
    {
        // From the starting time 14:30:10.250, InSecond(1100) gives 14:30:11.100: the fraction is
        // cut off before the milliseconds are added. Calls chain, since each starts from the clock
        // as last set.
        return TruncToSecond(Clock.Now()) + ms / 86400000.0;
    }

    TManualClock Clock {EncodeDateTime(2024, 3, 5, 14, 30, 10, 250)};
    // Declared after the clock it refers to, so it is destroyed first and never outlives it.
    TScopedClock Scope {Clock};
    std::shared_ptr<TDataRequestManager> Manager = std::make_shared<TDataRequestManager>();
    std::shared_ptr<TBetfairAPI> Client = std::make_shared<TBetfairAPI>();
};

TEST_F(APICallsStatsTest, OpenedBeforeAnyRequestShowsOneEmptyBarAtTheCurrentSecond)
{
    TAPICallsStatsForm* form = ShowAPICallsStats(Manager);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Betfair Data Requests per second statistics"));
    EXPECT_EQ(form->StartTime(), TruncToSecond(Clock.Now()));
    ASSERT_EQ(form->Series1->Count(), 1);
    EXPECT_EQ(form->Series1->GetValue(0).X, TruncToSecond(Clock.Now()));
    EXPECT_EQ(form->Series1->GetValue(0).Vol, 0);
    EXPECT_EQ(form->lbLastSecondAPICallCount->text(), QStringLiteral("Req/Sec: 0"));
    EXPECT_EQ(form->lbMaxAPICallCountPerSec->text(), QStringLiteral("Max. Req/Sec: 0"));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 10);

    // Polling mode: the API-NG chart alone, full height.
    EXPECT_TRUE(form->MyChart2->isHidden());
    EXPECT_TRUE(form->gbStreamAPI->isHidden());
    EXPECT_EQ(form->MyChart1->height(), form->height() - 2 * form->MyChart1->y());
    // Each second takes a bar and a pixel.
    const TMyChartAxis* bottom = form->MyChart1->BottomAxis();
    const int plot = form->MyChart1->width() - 64 - bottom->MaxOffset() - bottom->MinOffset();
    // A bar and its gap take five pixels, so the axis spans a fifth of the plot's width in
    // seconds, rounded down to a whole number.
    EXPECT_NEAR((bottom->Max() - bottom->Min()) / Second, plot / 5, 1e-6);
    EXPECT_EQ(bottom->Max(), form->Series1->GetValue(0).X);
}

TEST_F(APICallsStatsTest, AfterSixMinutesOfRequestsTheChartStartsFiveMinutesBack)
{
    // One request every ten seconds from 14:30:10.250 to 14:36:00.250, after which the clock
    // stands at 14:36:10.250.
    for (int i = 0; i < 36; ++i) {
        Requests(1);
        Clock.Advance(10000);
    }
    TAPICallsStatsForm* form = ShowAPICallsStats(Manager);
    const TDateTime fiveBack = TruncToSecond(Clock.Now() - 300 * Second);
    EXPECT_NEAR(form->StartTime(), fiveBack, 1e-9);
    EXPECT_NEAR(form->Series1->GetValue(0).X, fiveBack, 1e-9);
    // Both ends count: 300 seconds back plus the current second make 301 bars.
    EXPECT_EQ(form->Series1->Count(), 301);
    double total = 0;
    for (const double value : Bars(form->Series1))
        total += value;
    // The chart starts at 14:31:10, so the first six requests, up to 14:31:00.250, fall before it
    // and 30 of the 36 remain.
    EXPECT_EQ(total, 30);
    for (int i = 1; i < form->Series1->Count(); ++i)
        EXPECT_NEAR(form->Series1->GetValue(i).X - form->Series1->GetValue(i - 1).X, Second, 1e-9);
}

TEST_F(APICallsStatsTest, NewRequestsShowAtTheNextTickAndOlderBarsNeverChange)
{
    TAPICallsStatsForm* form = ShowAPICallsStats(Manager);
    Clock.SetNow(InSecond(1100));
    Requests(2);
    // The clock is already at 14:30:11.100; waiting runs the event loop, which lets the real timer
    // tick and add the bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Series1->Count() == 2; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Series1->GetValue(1).Vol == 2; }, 10000));

    // Seven requests go in at 14:30:12.100 and three at 14:30:13.000, then the clock moves to
    // 14:30:14.000. No event loop runs in between, so the form has to catch up on three seconds at
    // once.
    Clock.SetNow(InSecond(1100));
    Requests(7);
    Clock.SetNow(InSecond(1000));
    Requests(3);
    // The maximum is recalculated by the manager on request, so it is brought up to date before
    // the label is read.
    Manager->RecalcMaxAPICallCountPerSecond();
    Clock.SetNow(InSecond(1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Series1->Count() == 5; }, 10000));
    // The label shows the last full second, 14:30:13 with 3 requests, and not the current one,
    // which is still empty.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return form->lbLastSecondAPICallCount->text() == QStringLiteral("Req/Sec: 3"); }, 10000));
    EXPECT_EQ(form->lbMaxAPICallCountPerSec->text(), QStringLiteral("Max. Req/Sec: 7"));
    EXPECT_EQ(Bars(form->Series1), (std::vector<double> {0, 2, 7, 3, 0}));

    // Six minutes on, the client has dropped those records: the last two bars
    // are recounted (to nothing), the older ones keep their counts.
    Clock.Advance(6 * 60 * 1000);
    Requests(1);
    // Ticking directly makes one refresh cover the whole six-minute jump: 360 new bars follow the
    // five old ones.
    form->Tick();
    const std::vector<double> bars = Bars(form->Series1);
    ASSERT_EQ(bars.size(), 5u + 360);
    EXPECT_EQ(std::vector<double>(bars.begin(), bars.begin() + 5), (std::vector<double> {0, 2, 7, 0, 0}));
    // The manager now counts nothing for the third bar's second, so the 7 still shown there can
    // only come from the chart. The factor 0.999 ends the range just short of the next second.
    EXPECT_EQ(Manager->GetDataReqCountFromEnd(form->BarTime(2), form->BarTime(2) + 0.999 * Second), 0);
    EXPECT_EQ(bars.back(), 1);
}

TEST_F(APICallsStatsTest, TheStreamChartComesWithTheStreamStatistics)
{
    TAPICallsStatsForm* form = ShowAPICallsStats(Manager);
    EXPECT_TRUE(form->MyChart2->isHidden());
    auto stats = std::make_shared<TCallStatMan>();
    // Setting the global object while the window is open is enough; the form finds it at a later
    // tick and shows the second chart without being reopened.
    SetCallStatMan(stats);
    for (int i = 0; i < 4; ++i)
        stats->AddCall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->MyChart2->isHidden(); }, 10000));
    EXPECT_FALSE(form->gbStreamAPI->isHidden());
    ASSERT_GE(form->Series2->Count(), 1);
    EXPECT_EQ(form->Series2->GetValue(form->Series2->Count() - 1).Vol, 4);
    // The two charts share the height.
    const int top = form->MyChart1->y();
    // The same margin lies above, between and below the charts. With a height of 400 and a margin
    // of 10, each is (400 - 30) / 2 = 185 high, the second starts at 205 and ends at 390.
    EXPECT_EQ(form->MyChart1->height(), (form->height() - 3 * top) / 2);
    EXPECT_EQ(form->MyChart2->y(), (form->height() + top) / 2);
    EXPECT_EQ(form->MyChart2->height(), form->MyChart1->height());
    EXPECT_EQ(form->gbStreamAPI->y(), form->MyChart2->y());
    EXPECT_EQ(form->MyChart2->BottomAxis()->Min(), form->MyChart1->BottomAxis()->Min());
    EXPECT_EQ(form->MyChart2->BottomAxis()->Max(), form->MyChart1->BottomAxis()->Max());
}

TEST_F(APICallsStatsTest, ASecondCallKeepsTheWindowAndItsStartAndCloseFreesIt)
{
    TAPICallsStatsForm* form = ShowAPICallsStats(Manager);
    const TDateTime start = form->StartTime();
    Clock.Advance(5000);
    Requests(1);
    // Five seconds and a request later the call still returns the open window, and its start does
    // not move.
    EXPECT_EQ(ShowAPICallsStats(Manager), form);
    EXPECT_EQ(form->StartTime(), start);

    // The guard turns null when the form is really destroyed, which a plain pointer could not
    // show.
    QPointer<TAPICallsStatsForm> guard(form);
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(APICallsStatsForm(), nullptr);

    // A new window starts anew.
    form = ShowAPICallsStats(Manager);
    // The first window began at 14:30:10; the clock and the one recorded request now stand at
    // 14:30:15, so the new start must differ.
    EXPECT_NE(form->StartTime(), start);
    guard = form;
    FreeAPICallsStats();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

} // namespace
