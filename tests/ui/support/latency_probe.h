#pragma once

#include <model/market_notifier.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// The latency book of a market shown in a market view. For each change sent:
// its send time and the runners it names. At each refresh the count of
// changes the view is about to read (taken before the view reads, so a
// change is never credited to an earlier paint) turns those changes into
// waiting ones; a waiting change is settled by the paints of the page's
// views: each paint crosses off the runners whose cells its region covers,
// and a runner with no cells on the page at all is crossed off as unseen. A
// change is credited at the end of the paint that crossed off its last
// runner. A runner the view, having read the change, did not mark for
// repainting shows the change already: once that handling and the paints it
// caused are over, the change is credited then. A change none of whose
// runners has cells on the page is unseen.
//
// A paint inside the view's handling (a scroll that repaints at once) may
// draw a state half read, and credits nothing: the probe hears the refresh
// before the view and `AfterView` hears it after, so the market's listeners
// are added as `AfterView`, the view, the probe (the last added is heard
// first).
class TLatencyProbe : public QObject, public TMarketListener {
public:
    using TClock = std::chrono::steady_clock;

    // `applied` tells how many changes the market holds (it may run on
    // another thread); `now` is the clock the credits are read from.
    TLatencyProbe(TMarketViewFrame& frame, std::function<int()> applied,
                  std::function<TClock::time_point()> now = [] { return TClock::now(); })
        : FFrame(frame)
        , FApplied(std::move(applied))
        , FNow(std::move(now))
    {
    }

    // Heard after the view: the view's handling has ended.
    TMarketListener* AfterView() { return &FAfterView; }

    void Sent(TClock::time_point at, const std::vector<qint64>* touched)
    {
        std::lock_guard<std::mutex> locker(FLock);
        FSent.push_back({at, touched});
    }

    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) override
    {
        const int applied = FApplied();
        {
            std::lock_guard<std::mutex> locker(FLock);
            FHandling = true;
            for (; FRead < applied; ++FRead) {
                const auto at = static_cast<std::size_t>(FRead - FOffset);
                if (FRead < FOffset || at >= FSent.size())
                    continue;
                const std::vector<qint64>* touched = FSent[at].Touched;
                if (!touched || touched->empty())
                    ++FUnseen;
                else
                    FWaiting.push_back(TWaiting {FRead, *touched, false});
            }
        }
        // Settles what the view's handling of these changes did not redraw.
        // Widgets ask for their paint at low priority while the view handles
        // the changes; a lower one puts this after those paints, and after
        // any asked for by events the handling posted.
        QCoreApplication::postEvent(this, new THandledEvent(applied), Qt::LowEventPriority - 1);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != HandledEventType())
            return QObject::event(event);
        const int handled = static_cast<THandledEvent*>(event)->Handled;
        const auto now = FNow();
        std::lock_guard<std::mutex> locker(FLock);
        Settle(now, [&](const TWaiting& waiting, qint64 runner) {
            if (waiting.Index >= handled)
                return TCross::Keep;
            return ShownAnywhere(runner) ? TCross::Shown : TCross::Absent;
        });
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* viewport = static_cast<QWidget*>(watched);
        const QRegion region = static_cast<QPaintEvent*>(event)->region();
        // What the paint covers is known before it runs; it is credited
        // once it has ended.
        std::vector<qint64> painted;
        std::vector<qint64> absent;
        {
            std::lock_guard<std::mutex> locker(FLock);
            if (FHandling)
                return false;
            for (const TWaiting& waiting : FWaiting)
                for (qint64 runner : waiting.Runners) {
                    if (Contains(painted, runner) || Contains(absent, runner))
                        continue;
                    if (region.intersects(RunnerCells(viewport, runner)))
                        painted.push_back(runner);
                    else if (!ShownAnywhere(runner))
                        absent.push_back(runner);
                }
        }
        watched->event(event);
        const auto now = FNow();
        std::lock_guard<std::mutex> locker(FLock);
        Settle(now, [&](const TWaiting&, qint64 runner) {
            if (Contains(painted, runner))
                return TCross::Shown;
            return Contains(absent, runner) ? TCross::Absent : TCross::Keep;
        });
        return true;
    }

    // Books changes from now on; those the market holds already are shown.
    void Start(int applied)
    {
        std::lock_guard<std::mutex> locker(FLock);
        FSent.clear();
        FCredited.clear();
        FWaiting.clear();
        FUnseen = 0;
        FOffset = applied;
        FRead = std::max(FRead, applied);
    }

    // Changes sent, and settled (credited or unseen), since Start.
    int SentCount() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        return static_cast<int>(FSent.size());
    }
    int Settled() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        return static_cast<int>(FCredited.size()) + FUnseen;
    }
    int Unseen() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FUnseen;
    }
    // The count of changes the view has read (the market's own count).
    int Read() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        return FRead;
    }
    // Each change credited (its count since Start) with when.
    std::vector<std::pair<int, TClock::time_point>> Credited() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        std::vector<std::pair<int, TClock::time_point>> result;
        for (const auto& [index, at] : FCredited)
            result.emplace_back(index - FOffset, at);
        return result;
    }

    // Latencies in milliseconds of the changes credited.
    std::vector<double> Latencies() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        std::vector<double> result;
        result.reserve(FCredited.size());
        for (const auto& [index, at] : FCredited)
            if (index >= FOffset && static_cast<std::size_t>(index - FOffset) < FSent.size())
                result.push_back(
                    std::chrono::duration<double, std::milli>(at - FSent[static_cast<std::size_t>(index - FOffset)].At)
                        .count());
        return result;
    }

    TClock::time_point LastCreditedAt() const
    {
        std::lock_guard<std::mutex> locker(FLock);
        TClock::time_point last {};
        for (const auto& entry : FCredited)
            last = std::max(last, entry.second);
        return FCredited.empty() ? FNow() : last;
    }

    // The viewports whose paints are booked: the grid's and every ladder
    // column's (a column made later included).
    void Watch()
    {
        FFrame.GridFrame1->MarketView1->viewport()->installEventFilter(this);
        for (int i = 0; i < FFrame.LadderViewFrame1->LadderCount(); ++i)
            FFrame.LadderViewFrame1->GetLadder(i)->LadderView1->viewport()->installEventFilter(this);
    }

private:
    struct TSentChange {
        TClock::time_point At;
        const std::vector<qint64>* Touched = nullptr;
    };
    struct TWaiting {
        int Index = 0;
        std::vector<qint64> Runners;
        // One of its runners shows it (painted, or found needing no paint).
        bool Shown = false;
    };
    enum class TCross { Keep, Shown, Absent };

    class TAfterView : public TMarketListener {
    public:
        explicit TAfterView(TLatencyProbe& probe)
            : FProbe(probe)
        {
        }
        void HandleRefreshMarketPricesStandard(TBaseMarketNotifier*, const Exception*) override
        {
            std::lock_guard<std::mutex> locker(FProbe.FLock);
            FProbe.FHandling = false;
        }

    private:
        TLatencyProbe& FProbe;
    };

    struct THandledEvent : QEvent {
        explicit THandledEvent(int handled)
            : QEvent(HandledEventType())
            , Handled(handled)
        {
        }
        // The changes the view had read when it handled them.
        int Handled;
    };
    static QEvent::Type HandledEventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    static bool Contains(const std::vector<qint64>& runners, qint64 runner)
    {
        return std::find(runners.begin(), runners.end(), runner) != runners.end();
    }

    // Crosses off the waiting changes' runners as `cross` tells; a change
    // left with none is credited at `now` when one showed it, else unseen.
    template <typename Cross>
    void Settle(TClock::time_point now, Cross&& cross)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < FWaiting.size(); ++i) {
            TWaiting& waiting = FWaiting[i];
            auto& runners = waiting.Runners;
            for (std::size_t r = runners.size(); r-- > 0;) {
                const TCross how = cross(waiting, runners[r]);
                if (how == TCross::Keep)
                    continue;
                waiting.Shown = waiting.Shown || how == TCross::Shown;
                runners.erase(runners.begin() + static_cast<std::ptrdiff_t>(r));
            }
            if (!runners.empty()) {
                if (kept != i)
                    FWaiting[kept] = std::move(waiting);
                ++kept;
            } else if (waiting.Shown) {
                FCredited.push_back({waiting.Index, now});
            } else {
                ++FUnseen;
            }
        }
        FWaiting.resize(kept);
    }

    // The cells of a runner within a viewport of the page, in the viewport's
    // coordinates; empty when the viewport is hidden or does not show it.
    QRect RunnerCells(QWidget* viewport, qint64 runner) const
    {
        if (!viewport->isVisible())
            return {};
        TMarketView* grid = FFrame.GridFrame1->MarketView1;
        if (viewport == grid->viewport()) {
            for (int row = 0; row < grid->ItemCount(); ++row)
                if (grid->GetItem(row)->ContenderId() == runner)
                    return QRect(0, row * grid->RowHeight() - grid->GetScrollPos().y(), viewport->width(),
                                 grid->RowHeight())
                        .intersected(viewport->rect());
            return {};
        }
        for (int i = 0; i < FFrame.LadderViewFrame1->LadderCount(); ++i) {
            TLadderView* ladder = FFrame.LadderViewFrame1->GetLadder(i)->LadderView1;
            if (viewport == ladder->viewport())
                return ladder->SelectionId() == runner ? viewport->rect() : QRect();
        }
        return {};
    }

    bool ShownAnywhere(qint64 runner) const
    {
        if (!RunnerCells(FFrame.GridFrame1->MarketView1->viewport(), runner).isEmpty())
            return true;
        for (int i = 0; i < FFrame.LadderViewFrame1->LadderCount(); ++i)
            if (!RunnerCells(FFrame.LadderViewFrame1->GetLadder(i)->LadderView1->viewport(), runner).isEmpty())
                return true;
        return false;
    }

    TMarketViewFrame& FFrame;
    std::function<int()> FApplied;
    std::function<TClock::time_point()> FNow;
    mutable std::mutex FLock;
    TAfterView FAfterView {*this};
    bool FHandling = false;
    std::vector<TSentChange> FSent;
    int FOffset = 0;
    int FRead = 0;
    int FUnseen = 0;
    std::vector<TWaiting> FWaiting;
    std::vector<std::pair<int, TClock::time_point>> FCredited;
};
