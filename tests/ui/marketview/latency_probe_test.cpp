// The exchange-to-screen benchmark's latency book, driven through a real
// market view fed the recorded race's changes one at a time: a change is
// credited at the paint that redrew its runners, or, when the view found
// nothing of it to redraw, once the view has handled it; never before the
// view read it.

#include <automation/auto_market.h>
#include <model/market_notifier.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/drawn_mark.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/latency_probe.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int ProbedChanges = 12;



// Moments of the test in order: each is one tick later than the last.
struct TProbeTicks {
    long long Now = 0;
    long long Next() { return ++Now; }
    TLatencyProbe::TClock::time_point At() const { return TLatencyProbe::TClock::time_point(TLatencyProbe::TClock::duration(Now)); }
};

// Ticks when the view has handled a refresh: it is heard after the view.
class TProbeAfterView : public TMarketListener {
public:
    explicit TProbeAfterView(TProbeTicks& ticks)
        : FTicks(ticks)
    {
    }
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) override
    {
        HandledAt = FTicks.Next();
        if (OnHandled)
            OnHandled();
    }
    long long HandledAt = 0;
    std::function<void()> OnHandled;

private:
    TProbeTicks& FTicks;
};

// Ticks at the start of each paint of the page's views, and notes the tick
// of the latest paint over each runner's cells.
class TProbePaintTicks : public QObject {
public:
    TProbePaintTicks(TProbeTicks& ticks, TMarketViewFrame& frame)
        : FTicks(ticks)
        , FFrame(frame)
    {
        FFrame.MarketView1->viewport()->installEventFilter(this);
        for (int i = 0; i < FFrame.LadderViewFrame1->LadderCount(); ++i)
            FFrame.LadderViewFrame1->GetLadder(i)->LadderView1->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const long long tick = FTicks.Next();
        // A paint inside the view's handling may show a state half read.
        if (!AfterHandling)
            return false;
        const QRegion region = static_cast<QPaintEvent*>(event)->region();
        TMarketView* grid = FFrame.MarketView1;
        if (watched == grid->viewport()) {
            for (int row = 0; row < grid->ItemCount(); ++row)
                // The row less the border it shares with the next.
                if (region.intersects(grid->RowRect(row).adjusted(0, 0, 0, -1)))
                    PaintedAt[grid->GetItem(row)->ContenderId()] = tick;
            return false;
        }
        for (int i = 0; i < FFrame.LadderViewFrame1->LadderCount(); ++i) {
            TLadderView* ladder = FFrame.LadderViewFrame1->GetLadder(i)->LadderView1;
            if (watched == ladder->viewport() && !region.isEmpty())
                PaintedAt[ladder->SelectionId()] = tick;
        }
        return false;
    }
    std::map<qint64, long long> PaintedAt;
    bool AfterHandling = false;

private:
    TProbeTicks& FTicks;
    TMarketViewFrame& FFrame;
};

struct TProbePage {
    const char* Name;
    bool Grid;
};

class LatencyProbeTest : public ::testing::TestWithParam<TProbePage> {
protected:
    void SetUp() override
    {
        SetMarketViewHost(&Host);
        Settings.FMaxLadderCount = 3;
        // No flash redraws a runner after the change that started it.
        Settings.FLadderHighlightLTP = false;
        Settings.FGridHighlightLTP = false;
    }
    void TearDown() override
    {
        if (Frame) {
            Race.Market()->RemoveListener(Probe.get());
            Race.Market()->RemoveListener(Probe->AfterView());
            Race.Market()->RemoveListener(&AfterView);
            Frame->SetMarket(nullptr);
        }
        Frame.reset();
        Probe.reset();
        SetMarketViewHost(nullptr);
    }

    // The runners the page shows cells of.
    std::vector<qint64> ShownRunners() const
    {
        std::vector<qint64> shown;
        if (GetParam().Grid) {
            for (int row = 0; row < Frame->MarketView1->ItemCount(); ++row)
                shown.push_back(Frame->MarketView1->GetItem(row)->ContenderId());
        } else {
            for (int i = 0; i < Frame->LadderViewFrame1->LadderCount(); ++i)
                shown.push_back(Frame->LadderViewFrame1->GetLadder(i)->LadderView1->SelectionId());
        }
        return shown;
    }

    TLadderHost Host;
    TSettings Settings {QString(), QString()};
    TRecordedRace Race {ProbedChanges};
    TProbeTicks Ticks;
    TProbeAfterView AfterView {Ticks};
    int Pushed = 0;
    std::unique_ptr<TMarketViewFrame> Frame;
    std::unique_ptr<TLatencyProbe> Probe;
};

TEST_P(LatencyProbeTest, CreditsAChangeAtItsPaintOrOnceTheViewHasHandledItNeverBefore)
{
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    Frame = std::make_unique<TMarketViewFrame>(nullptr, &Settings);
    Frame->resize(1400, 900);
    Frame->show();
    Frame->PageControl1->setCurrentWidget(GetParam().Grid ? Frame->tsGrid : Frame->tsLadder);
    static_cast<TReadOnlyMarket&>(*Race.Market()).SetInitialized(true);
    Probe = std::make_unique<TLatencyProbe>(*Frame, [this] { return Pushed; }, [this] { return Ticks.At(); });
    // Heard last, the view, then the probe first.
    Race.Market()->AddListener(&AfterView);
    Race.Market()->AddListener(Probe->AfterView());
    Frame->SetMarket(Race.Market());
    Race.Market()->AddListener(Probe.get());
    auto* drawn = new TDrawnMark(Frame.get());
    Deliver();
    ASSERT_TRUE(drawn->WaitUntilDrawn());
    // The page's first refresh lays it out.
    Race.PushNextChange();
    ++Pushed;
    Deliver();
    ASSERT_TRUE(drawn->WaitUntilDrawn());
    Probe->Watch();
    TProbePaintTicks paints(Ticks, *Frame);
    AfterView.OnHandled = [&paints] { paints.AfterHandling = true; };
    Probe->Start(Pushed);

    std::vector<std::vector<qint64>> named;
    named.reserve(ProbedChanges);
    int redrawn = 0;
    int leftAsTheyWere = 0;
    for (int n = 0; Race.HeldBackCount() > 0; ++n) {
        paints.PaintedAt.clear();
        paints.AfterHandling = false;
        const std::vector<qint32> ids = Race.PushNextChange();
        named.emplace_back(ids.begin(), ids.end());
        // Every other change as one naming only a runner on the page that
        // it leaves as it was (as a change deep in the ladder would).
        if (n % 2 == 1)
            for (qint64 runner : ShownRunners())
                if (std::find(ids.begin(), ids.end(), runner) == ids.end()) {
                    named.back() = {runner};
                    break;
                }
        const long long sentAt = Ticks.Next();
        Probe->Sent(Ticks.At(), &named.back());
        ++Pushed;
        Deliver();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Probe->Settled() == n + 1; }, WaitMs))
            << "change " << n << " left waiting";
        ASSERT_GT(AfterView.HandledAt, sentAt) << "change " << n;

        const std::vector<qint64> shownRunners = ShownRunners();
        long long lastPaint = 0;
        bool allPainted = true;
        bool anyShown = false;
        for (qint64 runner : named.back()) {
            if (std::find(shownRunners.begin(), shownRunners.end(), runner) == shownRunners.end())
                continue;
            anyShown = true;
            const auto painted = paints.PaintedAt.find(runner);
            if (painted == paints.PaintedAt.end())
                allPainted = false;
            else
                lastPaint = std::max(lastPaint, painted->second);
        }
        const auto credits = Probe->Credited();
        const auto credit = std::find_if(credits.begin(), credits.end(), [&](const auto& c) { return c.first == n; });
        if (!anyShown) {
            EXPECT_EQ(credit, credits.end()) << "change " << n << " has no cells on the page";
            continue;
        }
        ASSERT_NE(credit, credits.end()) << "change " << n;
        const long long creditedAt = credit->second.time_since_epoch().count();
        // Never before the view read it.
        EXPECT_GE(creditedAt, AfterView.HandledAt) << "change " << n;
        if (allPainted) {
            EXPECT_EQ(creditedAt, lastPaint) << "change " << n << " credited apart from its paint";
            ++redrawn;
        } else {
            // Nothing left to paint for it: credited after every paint its
            // handling caused.
            EXPECT_GE(creditedAt, lastPaint) << "change " << n;
            ++leftAsTheyWere;
        }
    }
    EXPECT_GT(redrawn, 0);
    if (!GetParam().Grid) {
        EXPECT_GT(leftAsTheyWere, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, LatencyProbeTest,
                         ::testing::Values(TProbePage {"Ladder", false}, TProbePage {"Grid", true}),
                         [](const ::testing::TestParamInfo<TProbePage>& page) { return std::string(page.param.Name); });

} // namespace
