/*
 * Measures saving a strategy to a text file, loading it back, and picking a runner by its
 * position. The two file benchmarks share MakeStrategy, whose 100 rules carry one action and three
 * conditions each, defined here with nested idents as properties so that streaming has object
 * trees to walk. Their classes are registered before a strategy is read, since loading has to
 * create the components from the file. The position benchmark uses no strategy: it calls the ident
 * directly on a copy of a market's runners.
 */
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_idents.h>
#include <automation/rule_registry.h>
#include <automation/strategy_files.h>

#include <market/market_helpers.h>

#include "bench_market.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// A strategy of 100 rules written to and read from its file, and the choice
// of a selection by position as conditions make it on every pass.

namespace {

// The idents are pointer properties without a setter: the condition holds them as members, so a
// reader has to fill the existing objects and cannot replace them. Threshold is a plain value
// bound to its field.
class TBenchIdentCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
    Q_PROPERTY(TPriceIdent* Price READ Price)
    Q_PROPERTY(double Threshold MEMBER FThreshold)
public:
    TBenchIdentCondition()
        : FSelectionIdent(this)
    {
        // Set in the constructor, so a condition created while loading starts with these values
        // before those of the file are applied.
        FSelectionIdent.SetIdentKind(ikByPos);
        FSelectionIdent.SetPos(2);
        FPrice.SetPriceKind(pkBackPrice);
        FPrice.Offset()->SetValue(2);
    }
    TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }
    TPriceIdent* Price() { return &FPrice; }
    // The result does not matter, as no benchmark here processes the strategy.
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return QString(); }
    QString GetConditionName() const override { return QStringLiteral("Bench Ident Condition"); }

    double FThreshold = 2.5;

private:
    TSelectionIdent FSelectionIdent;
    TPriceIdent FPrice;
};

class TBenchIdentAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent)
    Q_PROPERTY(TPriceIdent2* Price READ Price)
    Q_PROPERTY(TStakeIdent* Stake READ Stake)
public:
    TBenchIdentAction()
        : FSelectionIdent(this)
    {
        // Chosen by name, where the condition chooses by position, so that both forms are covered.
        FSelectionIdent.SetName(QStringLiteral("The Draw"));
        FStake.SetValue(2);
    }
    TSelectionIdent* SelectionIdent() { return &FSelectionIdent; }
    TPriceIdent2* Price() { return &FPrice; }
    TStakeIdent* Stake() { return &FStake; }
    QString GetActionName() const override { return QStringLiteral("Bench Ident Action"); }

private:
    TSelectionIdent FSelectionIdent;
    TPriceIdent2 FPrice;
    TStakeIdent FStake;
};

// Called by both file benchmarks, since a filter may run either one alone.
void RegisterBenchIdentClasses()
{
    RegisterRuleModelClasses();
    RegisterRuleConditionClass<TBenchIdentCondition>();
    RegisterRuleActionClass<TBenchIdentAction>();
}

std::shared_ptr<TAutoStrategy> MakeStrategy()
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Bench"));
    for (int i = 0; i < 100; ++i) {
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("Rule %1").arg(i));
        rule->SetEnabled(true);
        rule->SetAction(std::make_unique<TBenchIdentAction>());
        for (int c = 0; c < 3; ++c)
            rule->AddCondition(std::make_unique<TBenchIdentCondition>());
        strategy->AddRule(rule);
    }
    return strategy;
}

void BM_WriteStrategyFile(benchmark::State& state)
{
    RegisterBenchIdentClasses();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Bench.vx"));
    const auto strategy = MakeStrategy();
    // Each iteration writes to the same path; the directory and the strategy are made outside the
    // timing.
    for (auto _ : state)
        SaveComponentToTextFile(*strategy, fileName);
}
BENCHMARK(BM_WriteStrategyFile)->Unit(benchmark::kMillisecond);

void BM_ReadStrategyFile(benchmark::State& state)
{
    RegisterBenchIdentClasses();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Bench.vx"));
    SaveComponentToTextFile(*MakeStrategy(), fileName);
    for (auto _ : state) {
        // A fresh strategy gives each read an empty target; its construction and destruction are
        // timed too.
        auto strategy = std::make_shared<TAutoStrategy>();
        LoadComponentFromTextFile(*strategy, fileName);
        benchmark::DoNotOptimize(strategy);
    }
}
BENCHMARK(BM_ReadStrategyFile)->Unit(benchmark::kMillisecond);

// The second best back price of 20 runners.
void BM_GetSelectionByPosition(benchmark::State& state)
{
    TBenchMarket market(1, 77);
    {
        auto selections = market.Selections().WriteLocked();
        for (int i = 0; i < 20; ++i) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(100 + i);
            runner->SetStartPos(i);
            // 7 and 20 share no factor, so the runners get 20 different prices from 2.0 to 11.5,
            // out of list order: the first four have 2.0, 5.5, 9.0 and 2.5. Without ties, position
            // 2 is unambiguous.
            runner->SetBackAmount(2.0 + (i * 7 % 20) * 0.5, 10);
            selections->push_back(std::move(runner));
        }
    }
    // Copied once, after the write lock is released, so that the loop times the choice and not the
    // copying.
    const TContenderList selections = CloneMarketSelections(&market);
    TSelectionIdent ident;
    ident.SetIdentKind(ikByPos);
    ident.SetPos(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(ident.GetSelection(&market, selections, false));
}
BENCHMARK(BM_GetSelectionByPosition)->Unit(benchmark::kMicrosecond);

} // namespace

#include "strategy_files_bench.moc"
