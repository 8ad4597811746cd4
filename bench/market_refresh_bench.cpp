#include <bench/bench_market.h>

#include <model/bet_records.h>
#include <model/market_records.h>
#include <model/record_fields.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <memory>

namespace {

constexpr int RunnerCount = 20;
constexpr int LadderDepth = 10;
constexpr int MatchedBetCount = 20;
constexpr int UnmatchedBetCount = 10;

qint32 SelectionId(int runner)
{
    return 1000000 + runner;
}

QString MarketInfoText()
{
    TMarketInfoRecord record;
    record.ExchangeId = 1;
    record.MarketId = 200000001;
    record.EventId = 31000000;
    record.EventName = QStringLiteral("Kempton");
    record.EventTypeId = 7;
    record.MarketName = QStringLiteral("1m Hcap");
    record.MarketTime = 45400.8;
    record.BettingType = mtOdds;
    record.MarketType = QStringLiteral("WIN");
    record.MarketBaseRate = 5;
    return EncodeMarketInfoRecord(record);
}

QString RunnerText()
{
    QStringList lines;
    for (int runner = 0; runner < RunnerCount; ++runner)
        lines.append(EncodeMarketRunnerRecord({SelectionId(runner), 0, QStringLiteral("Runner %1").arg(runner), runner + 1}));
    return JoinRecordLines(lines);
}

// The best-prices read of the whole market; `shift` moves every price a few
// ticks, as the market does between two reads.
QString PriceText(int shift)
{
    QStringList lines;
    for (int runner = 0; runner < RunnerCount; ++runner) {
        const double best = 2.0 + runner * 0.5 + shift * 0.02;
        QList<TPriceSize> back;
        QList<TPriceSize> lay;
        // As the exchange client writes them: back prices from the deepest up,
        // lay prices from the best out.
        for (int level = LadderDepth; level >= 1; --level)
            back.append({best - 0.02 * level, 10.0 + level * 13.37 + shift});
        for (int level = 0; level < LadderDepth; ++level)
            lay.append({best + 0.02 * level, 8.0 + level * 7.11 + shift});
        TRunnerPriceRecord record;
        record.SelectionId = SelectionId(runner);
        record.LastPriceTraded = best;
        record.TotalMatched = 12345.67 * (runner + 1) + shift * 10;
        record.AdjustmentFactor = 100.0 / RunnerCount;
        record.Ladder = EncodeRunnerLadder(back, lay);
        lines.append(EncodeRunnerPriceRecord(record));
    }
    return JoinRecordLines(lines);
}

QString BetsText(int count, bool matched, int first = 0)
{
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        TBetLine line;
        line.BetId = QString::number(300000000000LL + first + i);
        line.SelectionId = SelectionId(i % RunnerCount);
        line.Price = 2.0 + (i % RunnerCount) * 0.5;
        line.Size = 2 + i;
        line.Side = i % 2 ? btLay : btBack;
        line.PlacedDate = 45400.7;
        line.MatchedDate = matched ? 45400.7 + i / 86400.0 : 0;
        line.MatchId = matched ? QString::number(400000000000LL + first + i) : QString();
        lines.append(EncodeBetLine(line));
    }
    return JoinRecordLines(lines);
}

TMarketPricesRead PriceRead(int shift, int firstBet = 0)
{
    TMarketPricesHeader header;
    header.ExchangeId = 1;
    header.MarketId = 200000001;
    header.Status = QStringLiteral("OPEN");
    header.NumberOfWinners = 1;
    header.Complete = true;
    header.CrossMatching = true;
    header.Version = 4242;
    TMarketPricesRead read;
    read.BestPricesDepth = LadderDepth;
    read.CurrencyCode = QStringLiteral("GBP");
    read.MarketInfo = EncodeMarketPricesHeader(header);
    read.PriceData = PriceText(shift);
    read.MatchedBets = BetsText(MatchedBetCount, true, firstBet);
    read.UnmatchedBets = BetsText(UnmatchedBetCount, false, firstBet);
    return read;
}

void RunRefreshes(benchmark::State& state, const TMarketPricesRead (&reads)[2])
{
    auto market = std::make_shared<TBenchMarket>(1, 200000001);
    market->PushMarketData(MarketInfoText(), RunnerText(), QString());
    market->Apply(reads[1]);
    if (market->Selections().Count() != RunnerCount || market->MatchedBets().Count() != MatchedBetCount) {
        state.SkipWithError("the market did not fill");
        return;
    }
    int next = 0;
    for (auto _ : state) {
        market->Apply(reads[next]);
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["refreshes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// One iteration applies one best-prices read of a 20-runner market with ten
// levels a side, 20 matched and 10 unmatched bets: header, both stages of the
// ladders, books, bets and profit and loss. Reads alternate between two sets
// of prices, so every iteration moves every level; the bets stay as they are,
// as they do on most reads.
static void BM_MarketStandardRefresh(benchmark::State& state)
{
    const TMarketPricesRead reads[2] = {PriceRead(0), PriceRead(3)};
    RunRefreshes(state, reads);
}
BENCHMARK(BM_MarketStandardRefresh)->Unit(benchmark::kMicrosecond);

// The same with different bets on every read: every bet line is decoded.
static void BM_MarketStandardRefreshNewBets(benchmark::State& state)
{
    const TMarketPricesRead reads[2] = {PriceRead(0, 0), PriceRead(3, 1000)};
    RunRefreshes(state, reads);
}
BENCHMARK(BM_MarketStandardRefreshNewBets)->Unit(benchmark::kMicrosecond);
