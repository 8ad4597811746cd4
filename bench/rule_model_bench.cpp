#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_registry.h>

#include <benchmark/benchmark.h>

#include <memory>

// The copies a strategy pass makes of every rule it executes, and the merge
// of an edited strategy into the running one.

namespace {

class TBenchCondition : public TRuleCondition {
    Q_OBJECT
    Q_PROPERTY(double Threshold MEMBER FThreshold)
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(QString Label MEMBER FLabel)
public:
    bool Check() override { return true; }
    QString GetDisplayStr() const override { return FLabel; }
    QString GetConditionName() const override { return QStringLiteral("Bench Condition"); }

    double FThreshold = 1.5;
    int FCount = 3;
    QString FLabel = QStringLiteral("Bench");
};

class TBenchAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(double Stake MEMBER FStake)
    Q_PROPERTY(double Price MEMBER FPrice)
    Q_PROPERTY(bool Persist MEMBER FPersist)
public:
    QString GetActionName() const override { return QStringLiteral("Bench Action"); }

    double FStake = 2;
    double FPrice = 1.01;
    bool FPersist = true;
};

void RegisterBenchClasses()
{
    RegisterRuleModelClasses();
    RegisterRuleConditionClass<TBenchCondition>();
    RegisterRuleActionClass<TBenchAction>();
}

std::shared_ptr<TAutoRule> MakeRule(int index, int conditions)
{
    auto rule = std::make_shared<TAutoRule>();
    rule->SetRuleName(QStringLiteral("Rule %1").arg(index));
    rule->SetEnabled(true);
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkEventStart);
    rule->SetAction(std::make_unique<TBenchAction>());
    for (int i = 0; i < conditions; ++i)
        rule->AddCondition(std::make_unique<TBenchCondition>());
    return rule;
}

// A working copy of a rule with an action and three conditions.
void BM_CloneRule(benchmark::State& state)
{
    RegisterBenchClasses();
    const std::shared_ptr<TAutoRule> rule = MakeRule(1, 3);
    for (auto _ : state) {
        std::shared_ptr<TAutoRule> copy = CloneRule(*rule, true, true);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CloneRule)->Unit(benchmark::kMicrosecond);

// An edited strategy of 100 rules (an action and one condition each) merged
// into the running one of the same Id.
void BM_MergeStrategies(benchmark::State& state)
{
    RegisterBenchClasses();
    auto running = std::make_shared<TAutoStrategy>();
    for (int i = 0; i < 100; ++i)
        running->AddRule(MakeRule(i, 1));
    auto edited = std::make_shared<TAutoStrategy>();
    edited->Assign(*running);
    for (auto _ : state)
        running->Assign(*edited);
}
BENCHMARK(BM_MergeStrategies)->Unit(benchmark::kMicrosecond);

} // namespace

#include "rule_model_bench.moc"
