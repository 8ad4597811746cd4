/*
 * Times the refresh of a running rules panel, whole and split into its update and its painting.
 * TPanelBench does the untimed setup: it registers the classes, builds rules from components
 * created by name, shows the strategy in the panel once and sizes an image to hold the list. The
 * benchmarks then call UpdateView2, Paint or both on that one object, so even the first timed
 * update meets a panel that has already been given the strategy.
 */
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_idents.h>
#include <automation/rule_registry.h>
#include <model/persistent.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/controls/my_list_box2.h>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace {

// Reaches the ident through the streaming property table, which lets one function serve conditions
// and actions alike. A component without a SelectionIdent property, or with one of another type,
// is left unchanged.
void PickRunner(TRuleComponent& component, const QString& runner)
{
    const TPropertyInfo* info
        = StreamClassInfo(component.metaObject()).Find(QStringLiteral("SelectionIdent"));
    if (!info)
        return;
    if (auto* ident = dynamic_cast<TSelectionIdent*>(
            PropertyObject(TStreamTarget::OfObject(&component), *info)))
        ident->SetName(runner);
}

void AddCondition(TAutoRule& rule, const char* name, const QString& runner, TConditionState state)
{
    std::unique_ptr<TRuleCondition> condition
        = NewRuleCondition(FindRuleConditionClass(QString::fromLatin1(name)));
    // Defaults come first, so that they cannot overwrite the runner, text and state set below.
    condition->SetDefaults();
    PickRunner(*condition, runner);
    // No strategy pass runs here, so the outcome of a check is filled in by hand.
    condition->SetDebugStr(state == csTrue ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    condition->SetLastState(state);
    rule.AddCondition(std::move(condition));
}

// `count` rules, each an action and three conditions on a three-runner
// market, in a running panel.
struct TPanelBench {
    explicit TPanelBench(int count)
    {
        // Must precede the look-ups by name below, which need the classes registered.
        RegisterRuleFrameClasses();
        Strategy->SetStrategyName(QStringLiteral("Bench"));
        Strategy->SetMarket(Setup.Market);
        const QString runners[] = {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")};
        for (int i = 0; i < count; ++i) {
            auto rule = std::make_shared<TAutoRule>(0.0);
            rule->SetRuleName(QStringLiteral("Rule #%1").arg(i + 1));
            // With 20 rules, those at i = 4, 9, 14 and 19 are disabled.
            rule->SetEnabled(i % 5 != 4);
            rule->SetRepeatForAll(i % 3 == 0);
            rule->SetMarket(Setup.Market);
            rule->SetStrategy(Strategy);
            std::unique_ptr<TRuleAction> action
                = NewRuleAction(FindRuleActionClass(QStringLiteral("Place a Bet")));
            PickRunner(*action, runners[i % 3]);
            rule->SetAction(std::move(action));
            AddCondition(*rule, "Selection Traded Amount", runners[i % 3], csTrue);
            AddCondition(*rule, "Selection Weight of Money", runners[(i + 1) % 3], csFalse);
            AddCondition(*rule, "Market In-play", runners[0], csTrue);
            rule->SetExecCount(i % 2);
        }
        Panel.SetRuntime(true);
        Panel.resize(900, 600);
        Panel.UpdateView2(Strategy);
        // The image is as high as the entries together, not as the 600 pixel panel, so that
        // entries below the visible part have room too. The heights are read after UpdateView2 has
        // given the list its entries.
        int height = 0;
        for (int i = 0; i < Panel.ItemCount(); ++i)
            height += Panel.lstRules->ItemRect(i).height();
        Image = QImage(Panel.lstRules->viewport()->width(), height, QImage::Format_ARGB32_Premultiplied);
    }

    void Paint()
    {
        QPainter painter(&Image);
        Panel.PaintList(painter);
    }

    // Members are destroyed in reverse order, so the panel goes before the strategy and the market
    // setup.
    TRuleFrameSetup Setup = MakeRuleFrameSetup();
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    TAutoRulesFrame Panel;
    QImage Image;
};

// A market view's running panel refreshed: the strategy copied into the
// panel, then every entry painted. Target for 20 rules: 2 ms.
void BM_RulesPanelRefresh(benchmark::State& state)
{
    TPanelBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.Panel.UpdateView2(bench.Strategy);
        bench.Paint();
    }
}
BENCHMARK(BM_RulesPanelRefresh)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of a refresh.
void BM_RulesPanelUpdateView2(benchmark::State& state)
{
    TPanelBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench.Panel.UpdateView2(bench.Strategy);
}
BENCHMARK(BM_RulesPanelUpdateView2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RulesPanelPaint(benchmark::State& state)
{
    TPanelBench bench(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench.Paint();
}
BENCHMARK(BM_RulesPanelPaint)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
