#include <market/price_history.h>
#include <market/transaction_market.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/pic_manager.h>

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPoint>

// The market grid lays its columns out and finds the cell under the mouse at
// every mouse move: both must stay well inside a microsecond for a grid of
// twelve columns. At every price refresh of an open dialog or view it
// recomputes the what-if P/L (40 runners, 20 bets: at most 20 us), sorts the
// rows (40 runners: at most 20 us) and numbers the favourites (at most 10 us),
// and paints every row in view: a 40-runner grid with every column, silks,
// what-if figures and small charts within 1.2 ms.

namespace {

// The default columns with four back levels: twelve columns.
void TwelveColumns(TMarketView& grid)
{
    grid.SetBackColCount(4);
    grid.resize(1000, 600);
}

// One column's left edge and width per item.
void BM_MarketGridColumnLayout(benchmark::State& state)
{
    TMarketView grid;
    TwelveColumns(grid);
    const int columns = grid.ColCount();
    int width = 900;
    for (auto _ : state) {
        for (int col = 0; col < columns; ++col) {
            int colX = 0;
            int colWidth = 0;
            grid.GetColInfo(col, width, false, colX, colWidth);
            benchmark::DoNotOptimize(colX);
            benchmark::DoNotOptimize(colWidth);
        }
        width = width == 900 ? 640 : 900; // wide and narrower than the minimum
    }
    state.SetItemsProcessed(state.iterations() * columns);
    state.counters["columns"] = columns;
}
BENCHMARK(BM_MarketGridColumnLayout);

// The cell under points spread over the grid, one per item.
void BM_MarketGridCellAt(benchmark::State& state)
{
    TMarketView grid;
    TwelveColumns(grid);
    int x = 0;
    for (auto _ : state) {
        int col = -1;
        int row = -1;
        grid.GetCellAt(QPoint(x, 17), col, row);
        benchmark::DoNotOptimize(col);
        benchmark::DoNotOptimize(row);
        x = (x + 37) % 1000;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["columns"] = grid.ColCount();
}
BENCHMARK(BM_MarketGridCellAt);

// Forty runners with a book each, prices spread over the ladder, some tied.
void FortyRunners(TMarketView& grid)
{
    constexpr double Prices[] = {2.5, 3.0, 3.0, 4.2, 5.5, 6.0, 8.4, 10.0, 13.5, 17.0, 21.0, 26.0,
        34.0, 46.0, 60.0, 85.0, 110.0, 150.0, 200.0, 310.0};
    for (int i = 0; i < 40; ++i) {
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(1000 + i * 7);
        runner->SetContenderName(QStringLiteral("Runner %1").arg((i * 17) % 40));
        runner->SetStartPos(i + 1);
        runner->SetDefPos(i + 1);
        const double price = Prices[(i * 11) % 20];
        runner->SetBackAmount(price, 100 + i);
        runner->SetLayAmount(price + 0.5, 80 + i);
        runner->SetLastPriceMatched(price);
        runner->SetTotalAmountMatched(1000.0 * ((i * 13) % 40));
        runner->SetProfitLoss(i % 2 == 0 ? 12.5 : -7.25);
        grid.AppendItem(std::move(runner));
    }
}

// Twenty proposed bets on the forty rows, recomputed per item.
void BM_MarketGridRecalcWhatIf(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    for (int i = 0; i < 20; ++i)
        grid.AppendWhatIfBet(grid.GetItem((i * 3) % 40)->ContenderId(), 2.0 + i * 0.5, 10 + i,
            i % 3 == 0 ? btLay : btBack);
    for (auto _ : state) {
        grid.RecalcWhatIfData();
        benchmark::DoNotOptimize(grid.WhatIfResults().size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridRecalcWhatIf);

// The forty rows sorted by price, the order flipping each item so every
// sort moves the rows.
void BM_MarketGridSortItems(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    grid.SortField = sfBackOdds;
    for (auto _ : state) {
        grid.SortOrder = grid.SortOrder == soAsc ? soDesc : soAsc;
        grid.SortItems();
        benchmark::DoNotOptimize(grid.GetItem(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridSortItems);

// The favourite numbers of the forty rows.
void BM_MarketGridUpdateFavNumbers(benchmark::State& state)
{
    TMarketView grid;
    FortyRunners(grid);
    grid.SetShowJointCoFavs(true);
    for (auto _ : state) {
        grid.UpdateFavNumbers();
        benchmark::DoNotOptimize(grid.GetItem(0)->FavNumber());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MarketGridUpdateFavNumbers);

// A market whose history the small charts read.
class TSampledMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void UpdateRaceDistance() override { }

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override { }
};

constexpr qint32 PaintExchangeId = 1;
constexpr qint32 PaintMarketId = 250000777;

// 1,000 samples of the forty runners, prices moving a tick or two now and then.
std::shared_ptr<TSampledMarket> SampleForty(const TMarketView& grid)
{
    auto market = std::make_shared<TSampledMarket>(PaintExchangeId, PaintMarketId);
    market->MarketInfo().WriteLocked()->SetMarketStatus(QStringLiteral("OPEN"));
    {
        auto selections = market->Selections().WriteLocked();
        for (int i = 0; i < grid.ItemCount(); ++i) {
            auto runner = std::make_unique<TContender>();
            runner->Assign(*grid.GetItem(i));
            selections->push_back(std::move(runner));
        }
    }
    for (int sample = 0; sample < 1000; ++sample) {
        {
            auto selections = market->Selections().WriteLocked();
            for (std::size_t i = 0; i < selections->size(); ++i) {
                auto* runner = dynamic_cast<TContender*>((*selections)[i].get());
                const double base = grid.GetItem(static_cast<int>(i))->LastPriceMatched();
                runner->SetLastPriceMatched(base + 0.1 * ((sample / (3 + i % 5) + i) % 7));
            }
        }
        UpdateMarketPriceHistory(*market);
    }
    return market;
}

// A grid whose content can be painted into an image.
class TPaintedGrid final : public TMarketView {
public:
    void Paint(QPainter& painter) { DrawContent(painter, 0, 0); }
};

QByteArray SilkPng(int index)
{
    QImage silk(29, 21, QImage::Format_RGB32);
    silk.fill(QColor::fromHsv((index * 37) % 360, 200, 220));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    silk.save(&buffer, "PNG");
    return data;
}

// One paint of the whole viewport: forty rows of every column, each runner
// with its silk (decoded already), saddle cloth and stall, what-if figures
// after its P/L and a small chart over 1,000 samples. Target: 1.2 ms.
void BM_MarketGridPaint(benchmark::State& state)
{
    TPaintedGrid grid;
    for (int i = 0; i < 40; ++i) {
        auto runner = std::make_unique<TExtContender>();
        runner->SetContenderId(3000 + i);
        runner->SetContenderName(QStringLiteral("Runner Number %1").arg(i + 1));
        runner->SetStartPos(i + 1);
        runner->SetSaddleclothNumber(QString::number(i + 1));
        runner->SetStallDraw(QString::number(40 - i));
        const double best = 2.0 + i * 0.5;
        for (int level = 0; level < 3; ++level) {
            runner->SetBackAmount(best - level * 0.02, 100 + 37 * level + i);
            runner->SetLayAmount(best + 0.02 + level * 0.02, 80 + 29 * level + i);
        }
        runner->SetLastPriceMatched(best);
        runner->SetLastAmountTraded(250 * (i % 9));
        runner->SetTotalAmountMatched(1000.0 * ((i * 13) % 40));
        runner->SetProfitLoss(i % 2 == 0 ? 12.5 : -7.25);
        const TRunnerPicture silk {SilkPng(i), QStringLiteral("bench:silk:%1").arg(i)};
        runner->SetPic(&silk);
        RunnerPictureImage(silk);
        grid.AppendItem(std::move(runner));
    }
    grid.ProductId = PaintExchangeId;
    grid.EventId = PaintMarketId;
    grid.CurrencySign = QStringLiteral("\u00A3");
    grid.SetNumberOfWinners(1);
    grid.SetShowPriceCharts(state.range(0) != 0);
    grid.SetAdvGreenUpEnabled(true);
    grid.UpdateFavNumbers();
    for (int i = 0; i < grid.ItemCount(); ++i) {
        const TContender* runner = grid.GetItem(i);
        grid.SetGreenUpBtnInfo(runner->ContenderId(), 0,
            MakeGreenUpBtnInfo(true, true, runner->ProfitLoss(), true, true));
    }
    for (int i = 0; i < 6; ++i)
        grid.AppendWhatIfBet(
            grid.GetItem(i * 5)->ContenderId(), 3.0 + i, 10, i % 2 ? btLay : btBack);
    grid.RecalcWhatIfData();
    ClearEventPriceData();
    const auto market = SampleForty(grid);
    const int height = grid.ItemCount() * grid.RowHeight() + 1;
    grid.resize(1000 + 2 * grid.frameWidth(), height + 2 * grid.frameWidth());
    grid.show();
    grid.UpdateScrollBars();
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        grid.Paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = grid.ItemCount();
    state.counters["columns"] = grid.ColCount();
    ClearEventPriceData();
}
// The argument: small charts on (1) or off (0).
BENCHMARK(BM_MarketGridPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
