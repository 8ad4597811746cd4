/*
 * Times two pieces of a market object's work: taking in the three encoded texts of a race, and
 * entering and leaving its read API. The texts are built once, ahead of the timed loop, so
 * encoding them is not part of the figure. One market object lives through all iterations of a
 * run, so its state carries over from one application to the next.
 */
#include <market/transaction_market.h>

#include <model/date_time.h>
#include <model/market_records.h>

#include <benchmark/benchmark.h>

#include <QStringList>

#include <memory>

namespace {

// A market with nothing behind its hooks: what is measured is the market
// object's own work.
class TBenchMarket final : public TTransactionMarket {
public:
    using TTransactionMarket::TTransactionMarket;
    void RecalcSelectionsPL() override {}
    void UpdateRaceDistance() override {}

protected:
    void HandleMarketStartTimeChange(TDateTime, TDateTime) override {}
    void ApplyMarketPricesData(const TMarketPricesRead&) override {}
    void ApplyBetsData(const QString&, const QString&, bool, bool, TDateTime, const QString&) override {}
};

// Held in the order in which ApplyMarketData takes them. MarketInfo is a single record, while
// Runners and Silks carry one record per runner, joined by CRLF with none after the last.
struct TRaceTexts {
    QString MarketInfo;
    QString Runners;
    QString Silks;
};

// A horse race of `runners` runners, each with its race card.
TRaceTexts RaceTexts(int runners)
{
    TMarketInfoRecord info;
    info.ExchangeId = 1;
    // The same exchange and market ids, 1 and 230000001, go to the TBenchMarket constructor below,
    // so the text describes the market it is applied to.
    info.MarketId = 230000001;
    info.EventId = 33000001;
    info.EventName = QStringLiteral("Chelmsford");
    info.EventTypeId = 7;
    info.EventTypeName = QStringLiteral("Horse Racing");
    info.MarketName = QStringLiteral("1m2f Hcap");
    info.MarketTime = EncodeDateTime(2024, 5, 1, 19, 45, 0, 0);
    info.BettingType = mtOdds;
    info.MarketType = QStringLiteral("WIN");
    info.Rules = QStringLiteral("Win market rules, several hundred characters in the real thing.");
    TRaceTexts texts;
    texts.MarketInfo = EncodeMarketInfoRecord(info);
    QStringList runnerLines;
    QStringList silkLines;
    for (int i = 0; i < runners; ++i) {
        TMarketRunnerRecord runner;
        runner.SelectionId = 4000000 + i;
        runner.RunnerName = QStringLiteral("Runner number %1").arg(i + 1);
        runner.SortPriority = i + 1;
        runnerLines.append(EncodeMarketRunnerRecord(runner));
        TRunnerMetadataRecord card;
        // The shared id ties the race card to its runner's line; the two lists are separate texts.
        card.SelectionId = runner.SelectionId;
        card.ClothNumber = i + 1;
        // The draw runs against the cloth numbers: of 8 runners, the first has cloth 1 and stall
        // 8, the last cloth 8 and stall 1.
        card.StallDraw = runners - i;
        card.ColoursDescription = QStringLiteral("Royal blue, white sleeves");
        card.TrainerName = QStringLiteral("A Trainer");
        card.JockeyName = QStringLiteral("B Jockey");
        card.Age = QStringLiteral("4");
        card.Form = QStringLiteral("1-2341");
        card.ColoursFilename = QStringLiteral("%1.jpg").arg(runner.SelectionId);
        card.WeightUnits = QStringLiteral("pounds");
        card.WeightValue = 126 + i;
        silkLines.append(EncodeRunnerMetadataRecord(card));
    }
    texts.Runners = runnerLines.join(QStringLiteral("\r\n"));
    texts.Silks = silkLines.join(QStringLiteral("\r\n"));
    return texts;
}

} // namespace

// One market-data application of a race: race card, header, runners and
// selections (after the first, the selections exist and only keep up).
static void BM_ApplyMarketData(benchmark::State& state)
{
    const TRaceTexts texts = RaceTexts(static_cast<int>(state.range(0)));
    const auto market = std::make_shared<TBenchMarket>(1, 230000001);
    for (auto _ : state)
        market->ApplyMarketData(texts.MarketInfo, texts.Runners, texts.Silks);
    // Counts runners, not applications, so the rates for 8, 20 and 40 runners can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyMarketData)->Arg(8)->Arg(20)->Arg(40);

// The exchange client's read entry and exit that frames every refresh.
static void BM_ReadAPIEnterLeave(benchmark::State& state)
{
    const auto market = std::make_shared<TBenchMarket>(1, 230000001);
    for (auto _ : state) {
        // Each entry is paired with its exit inside the iteration, so no read stays open for the
        // next one.
        market->BeginReadAPI();
        market->EndReadAPI();
    }
}
BENCHMARK(BM_ReadAPIEnterLeave);
