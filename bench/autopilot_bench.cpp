/*
 * Times two autopilot steps separately: parsing a catalogue text into markets, and checking one
 * entity's conditions against one market. Each benchmark builds its input before its loop, so only
 * the parse or the check is measured. Results pass through DoNotOptimize, which keeps the compiler
 * from dropping the calls.
 */
#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_run.h>
#include <model/date_time.h>
#include <model/market_records.h>

#include <benchmark/benchmark.h>

// A catalogue answer of 1000 markets as a pass reads it: target 5 ms.
static void BM_AutopilotParseCatalogue(benchmark::State& state)
{
    QStringList lines;
    for (int i = 0; i < 1000; ++i) {
        TMarketCatalogueRecord record;
        record.ExchangeId = 1;
        record.MarketId = 200000000 + i;
        record.MarketName = QStringLiteral("R%1 1m2f Hcap").arg(i % 9);
        record.MarketStartTime = EncodeDateTime(2026, 12, 15, 14, i % 60, 0, 0);
        record.TotalMatched = 1000.5 * i;
        record.EventTypeId = 7;
        record.EventTypeName = QStringLiteral("Horse Racing");
        // Integer division puts eight markets in a row under one event: i 0 to 7 give 31000000, i
        // 999 gives 31000124, 125 events in all.
        record.EventId = 31000000 + i / 8;
        record.EventName = QStringLiteral("Ascot 15th Dec");
        lines << EncodeMarketCatalogueRecord(record);
    }
    const QString text = lines.join(QLatin1String("\r\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseAPMarkets(text));
}
BENCHMARK(BM_AutopilotParseCatalogue)->Unit(benchmark::kMillisecond);

// Three market-level conditions on one market: target 5 us.
static void BM_AutopilotThreeMarketConditions(benchmark::State& state)
{
    TAutopilotEntity entity;
    auto name = std::make_unique<TMarketNameTextAPCondition>();
    name->SetLines({QStringLiteral("Kempton"), QStringLiteral("ascot")});
    // The lines are set before this move, which leaves name null.
    entity.AddAPCondition(std::move(name));
    // This condition and the next keep the settings they are constructed with.
    entity.AddAPCondition(std::make_unique<TMarketVolumeAPCondition>());
    entity.AddAPCondition(std::make_unique<TMarketStartTimeAPCondition>());
    TAPMarketData market;
    market.MarketName = QStringLiteral("Ascot 15th Dec - 14:05 R1 1m2f Hcap");
    market.TotalMatched = 25000;
    market.MarketStartTime = EncodeDateTime(2026, 12, 15, 14, 5, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckAPConditions(entity, market, nullptr));
}
BENCHMARK(BM_AutopilotThreeMarketConditions)->Unit(benchmark::kMicrosecond);
