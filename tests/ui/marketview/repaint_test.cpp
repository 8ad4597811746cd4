// What a price change draws again in the market view: a real market fed the
// recorded race's changes one at a time, every paint of every widget logged.

#include <automation/auto_market.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/drawn_mark.h>
#include <tests/ui/support/ladder_host_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_ladder.h>
#include <ui/marketview/fr_ladder_view.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/market_view_host.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPaintEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Changes of the recorded race held back from the market, pushed by the tests.
constexpr int HeldBackChanges = 12;

// Every paint of every widget while it lives, with the region asked for.
class TPaintLog : public QObject {
public:
    TPaintLog() { qApp->installEventFilter(this); }
    ~TPaintLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            Paints[static_cast<QWidget*>(watched)] += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    bool Painted(QWidget* widget) const { return Paints.count(widget) > 0; }
    QRegion Region(QWidget* widget) const
    {
        const auto found = Paints.find(widget);
        return found == Paints.end() ? QRegion() : found->second;
    }
    std::map<QWidget*, QRegion> Paints;
};

using TTouched = std::set<qint32>;

class MarketViewRepaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMarketViewHost(&Host);
        Settings.FMaxLadderCount = 3;
        // No flash ends in the middle of a later change.
        Settings.FLadderHighlightLTP = false;
        Settings.FGridHighlightLTP = false;
    }
    void TearDown() override
    {
        Marks.clear();
        Frames.clear();
        SetMarketViewHost(nullptr);
    }

    // A frame showing the race on its ladder page.
    TMarketViewFrame* Show()
    {
        auto frame = std::make_unique<TMarketViewFrame>(nullptr, &Settings);
        frame->resize(1400, 900);
        frame->show();
        frame->PageControl1->setCurrentWidget(frame->tsLadder);
        static_cast<TReadOnlyMarket&>(*Race.Market()).SetInitialized(true);
        frame->SetMarket(Race.Market());
        Marks.push_back(new TDrawnMark(frame.get()));
        Frames.push_back(std::move(frame));
        Deliver();
        WaitUntilDrawn();
        return Frames.back().get();
    }
    // Until every frame has drawn what it was asked to draw so far.
    void WaitUntilDrawn()
    {
        for (TDrawnMark* mark : Marks)
            EXPECT_TRUE(mark->WaitUntilDrawn()) << "a frame never drew";
    }
    // The page of `frame` on top, drawn.
    void ShowPage(TMarketViewFrame* frame, QWidget* page)
    {
        frame->PageControl1->setCurrentWidget(page);
        WaitUntilDrawn();
    }
    // What the market holds of each runner that the view shows.
    std::map<qint32, std::vector<double>> RunnersNow() const
    {
        std::map<qint32, std::vector<double>> now;
        auto selections = Race.Market()->Selections().ReadLocked();
        for (const auto& entry : *selections) {
            const TContender* runner = entry->AsContender();
            if (!runner)
                continue;
            std::vector<double>& values = now[runner->ContenderId()];
            values = {runner->LastPriceMatched(), runner->TotalAmountMatched(), runner->LastAmountTraded()};
            for (const auto* levels : {&runner->BackPrices(), &runner->LayPrices(), &runner->TradedVolumes()}) {
                values.push_back(-1);
                for (const TPriceItem& level : *levels) {
                    values.push_back(level.BFOdds);
                    values.push_back(level.Amount);
                }
            }
        }
        return now;
    }
    // Pushes the next recorded change and lets the view draw it; the runners
    // whose prices, amounts or trades it changed (the virtual prices of
    // one runner follow the others' prices, so not only those it names).
    TTouched PushChange()
    {
        const auto before = RunnersNow();
        Race.PushNextChange();
        const auto after = RunnersNow();
        Deliver();
        WaitUntilDrawn();
        TTouched touched;
        for (const auto& [id, values] : after) {
            const auto found = before.find(id);
            if (found == before.end() || found->second != values)
                touched.insert(id);
        }
        return touched;
    }

    TLadderHost Host;
    TSettings Settings {QString(), QString()};
    TRecordedRace Race {HeldBackChanges};
    std::vector<std::unique_ptr<TMarketViewFrame>> Frames;
    // Each frame's mark, owned by the frame.
    std::vector<TDrawnMark*> Marks;
};

TEST_F(MarketViewRepaintTest, APriceChangeRedrawsOnlyTheLaddersOfTheRunnersItTouched)
{
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    auto* frame = Show();
    auto* ladders = frame->LadderViewFrame1;
    ASSERT_EQ(ladders->LadderCount(), 3);
    QWidget* header = frame->tsLadder->findChild<QWidget*>(QStringLiteral("plLadderHeader"));
    ASSERT_NE(header, nullptr);
    // What no price change alters.
    const std::vector<QWidget*> chrome {frame->PageControl1,   frame->PageControl1->tabBar(),
                                        frame->tsLadder,       frame->cbPriceDisplay,
                                        frame->cbLadderPLType, frame->btnLadderSortBy,
                                        frame->lbBackBook,     frame->lbLayBook,
                                        frame->MarketView1->viewport()};
    // The strip draws itself only behind the figures that changed.
    QRegion figures;
    for (QWidget* figure : std::initializer_list<QWidget*> {frame->lbBackBookPrc, frame->lbLayBookPrc,
                                                            static_cast<QWidget*>(frame->btnGreenUpAllLadder)})
        figures += QRect(figure->mapTo(header, QPoint(0, 0)), figure->size());
    int touchedLaddersDrawn = 0;
    for (int n = 0; n < HeldBackChanges; ++n) {
        TPaintLog log;
        const TTouched touched = PushChange();
        for (QWidget* widget : chrome)
            EXPECT_FALSE(log.Painted(widget)) << "change " << n << " drew " << widget->objectName().toStdString();
        EXPECT_TRUE((log.Region(header) - figures).isEmpty()) << "change " << n << " drew the ladder header";
        for (int i = 0; i < ladders->LadderCount(); ++i) {
            TLadderFrame* ladder = ladders->GetLadder(i);
            const bool runnerTouched = touched.count(ladder->LadderView1->SelectionId()) > 0;
            if (runnerTouched) {
                touchedLaddersDrawn += log.Painted(ladder->LadderView1->viewport()) ? 1 : 0;
                continue;
            }
            EXPECT_FALSE(log.Painted(ladder->LadderView1->viewport()))
                << "change " << n << " drew the ladder of runner " << ladder->LadderView1->SelectionId();
            EXPECT_FALSE(log.Painted(ladder->plGraph))
                << "change " << n << " drew the graph box of runner " << ladder->LadderView1->SelectionId();
            EXPECT_FALSE(log.Painted(ladder->InfoPanel1)) << "change " << n;
        }
    }
    // The changes do reach the screen.
    EXPECT_GT(touchedLaddersDrawn, 0);
}

TEST_F(MarketViewRepaintTest, OnTheGridAPriceChangeRedrawsOnlyTheRowsItTouched)
{
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    auto* frame = Show();
    ShowPage(frame, frame->tsGrid);
    // The page's first refresh after it came up lays its header out.
    PushChange();
    TMarketView* grid = frame->MarketView1;
    int rowsDrawn = 0;
    for (int n = 1; n < HeldBackChanges; ++n) {
        TPaintLog log;
        const TTouched touched = PushChange();
        EXPECT_FALSE(log.Painted(frame->PageControl1)) << "change " << n;
        EXPECT_FALSE(log.Painted(frame->PageControl1->tabBar())) << "change " << n;
        EXPECT_FALSE(log.Painted(frame->tsGrid)) << "change " << n;
        // The rows of the runners it names, and the volume cells, whose
        // shares of the market's total move with any trade.
        QRegion allowed;
        for (int row = 0; row < grid->ItemCount(); ++row)
            if (touched.count(grid->GetItem(row)->ContenderId()) > 0)
                allowed += grid->RowRect(row);
        int volumeX = 0;
        int volumeWidth = 0;
        grid->GetColumnInfo(grid->GetColStartIndex<TVolumeCol>(), volumeX, volumeWidth);
        allowed += QRect(volumeX - grid->GetScrollPos().x(), 0, volumeWidth + 1, grid->viewport()->height());
        const QRegion drawn = log.Region(grid->viewport());
        EXPECT_TRUE((drawn - allowed).isEmpty()) << "change " << n << " drew rows it did not touch";
        rowsDrawn += drawn.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(rowsDrawn, 0);
}

struct TRowShown {
    qint32 SelectionId = 0;
    std::vector<std::pair<double, double>> Back, Lay;
    double LastPrice = 0, TotalMatched = 0;
    int Fav = 0;
    bool operator==(const TRowShown&) const = default;
};

std::vector<TRowShown> GridShown(TMarketViewFrame* frame)
{
    std::vector<TRowShown> rows;
    const TMarketView* grid = frame->MarketView1;
    for (int row = 0; row < grid->ItemCount(); ++row) {
        const TContender* runner = grid->GetItem(row);
        TRowShown shown {runner->ContenderId(), {}, {}, runner->LastPriceMatched(), runner->TotalAmountMatched(),
                         runner->FavNumber()};
        for (const TPriceItem& level : runner->BackPrices())
            shown.Back.emplace_back(level.BFOdds, level.Amount);
        for (const TPriceItem& level : runner->LayPrices())
            shown.Lay.emplace_back(level.BFOdds, level.Amount);
        rows.push_back(shown);
    }
    return rows;
}

TEST_F(MarketViewRepaintTest, AHiddenGridPageIsShownUpToDate)
{
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    auto* frame = Show();
    while (Race.HeldBackCount() > 0)
        PushChange();
    ShowPage(frame, frame->tsGrid);
    auto* fresh = Show();
    ShowPage(fresh, fresh->tsGrid);
    EXPECT_TRUE(GridShown(frame) == GridShown(fresh));
    EXPECT_EQ(frame->GridFrame1->lbSelCount->text(), fresh->GridFrame1->lbSelCount->text());
    EXPECT_EQ(frame->GridFrame1->lbBackBookPerc->text(), fresh->GridFrame1->lbBackBookPerc->text());
    EXPECT_EQ(frame->lbBackBookPrc->text(), fresh->lbBackBookPrc->text());
    EXPECT_EQ(frame->lbClassicTotalMatched->text(), fresh->lbClassicTotalMatched->text());
}

TEST_F(MarketViewRepaintTest, APriceChangeLeavesTheBetListsAndTheHiddenPageAlone)
{
    if (!Race.Loaded())
        GTEST_SKIP() << Race.Error().toStdString();
    auto* frame = Show();
    // The bet lists in view, none of them changed by a price (the unmatched
    // list is left out: its fill-or-kill countdown repaints it on a timer).
    ASSERT_TRUE(frame->lvPendingBets->viewport()->isVisible());
    ASSERT_TRUE(frame->lvMatchedBets->viewport()->isVisible());
    int pageShown = 0;
    for (QWidget* page : {static_cast<QWidget*>(frame->tsLadder), static_cast<QWidget*>(frame->tsGrid)}) {
        ShowPage(frame, page);
        PushChange();
        QWidget* hidden = page == frame->tsLadder ? frame->tsGrid : frame->tsLadder;
        for (int n = 0; n < 3 && Race.HeldBackCount() > 0; ++n) {
            TPaintLog log;
            const TTouched touched = PushChange();
            ASSERT_FALSE(touched.empty());
            for (QAbstractScrollArea* list : {static_cast<QAbstractScrollArea*>(frame->lvPendingBets),
                                              static_cast<QAbstractScrollArea*>(frame->lvMatchedBets)})
                EXPECT_FALSE(log.Painted(list) || log.Painted(list->viewport()))
                    << "page " << pageShown << ", change " << n << " drew " << list->objectName().toStdString();
            for (const auto& [widget, region] : log.Paints)
                EXPECT_FALSE(widget == hidden || hidden->isAncestorOf(widget))
                    << "page " << pageShown << ", change " << n << " drew the hidden page's "
                    << widget->objectName().toStdString();
        }
        ++pageShown;
    }
}

} // namespace
