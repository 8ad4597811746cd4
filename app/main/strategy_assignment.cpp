/*
 * Gives markets their own copies of strategies and later brings those copies in line with the
 * edited list. Both functions pass the source through ForMarket first, and after Assign they point
 * the copy's rules at the market. Assigning and taking away are logged for the user; the later
 * update is silent.
 */
#include <app/main/strategy_assignment.h>

#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <market/market_helpers.h>
#include <market/market_watch_list.h>
#include <model/component_copy.h>
#include <model/event_log.h>
#include <model/translation.h>

namespace {

void LogForUser(const char* text, const QString& strategy, const QString& market)
{
    if (const IEventLogEntry entry
        = NewEventLogEntry(eiUser, TranslateText(QLatin1String(text)).arg(strategy, market)))
        entry->SetDone();
}

// The strategy as it runs on the market: expanded when it repeats rules.
std::shared_ptr<const TAutoStrategy> ForMarket(TAutoMarket& market, const TAutoStrategy& strategy)
{
    if (StrategyHasRepeatForAllRule(&strategy))
        return ExpandApplyToAllStrategy(market, strategy);
    // A pointer without ownership: it shares an empty owner, so it neither copies nor frees the
    // strategy. The caller must keep `strategy` alive while using the result.
    return std::shared_ptr<const TAutoStrategy>(std::shared_ptr<const TAutoStrategy>(), &strategy);
}

void AimRulesAt(TAutoStrategy& strategy, const std::shared_ptr<TAutoMarket>& market)
{
    for (const auto& rule : strategy.RulesView())
        rule->SetMarket(market);
}

} // namespace

bool AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market, const TAutoStrategy* strategy)
{
    if (!market)
        return false;
    // Holding the old strategy here keeps it alive after the market lets go of it, so its name can
    // still be logged.
    const std::shared_ptr<TAutoStrategy> current = market->AutoStrategy();
    if (!strategy) {
        if (!current)
            return false;
        market->SetAutoStrategy(nullptr);
        LogForUser(StrategyDeassignedLog, current->StrategyName(), GetMarketFullName(market.get()));
        return true;
    }
    // Expanded before the market is touched, so an error thrown here leaves its present strategy
    // in place.
    const std::shared_ptr<const TAutoStrategy> source = ForMarket(*market, *strategy);
    if (current && current->Id() == source->Id())
        return false;
    auto copy = std::make_shared<TAutoStrategy>();
    copy->Assign(*source);
    AimRulesAt(*copy, market);
    market->SetAutoStrategy(copy);
    LogForUser(StrategyAssignedLog, copy->StrategyName(), GetMarketFullName(market.get()));
    if (!IsMarketInMWL(market))
        AddMarketToMWL(market, eiSystem);
    return true;
}

void UpdateAssignedStrategies(const std::vector<std::shared_ptr<TAutoMarket>>& markets)
{
    for (const auto& market : markets) {
        const std::shared_ptr<TAutoStrategy> assigned = market ? market->AutoStrategy() : nullptr;
        if (!assigned)
            continue;
        const std::shared_ptr<TAutoStrategy> listed = FindListedStrategy(assigned->Id());
        if (!listed) {
            market->SetAutoStrategy(nullptr);
            continue;
        }
        const std::shared_ptr<const TAutoStrategy> wanted = ForMarket(*market, *listed);
        // Copies that already match are left alone. Others are refilled in place, so holders of
        // the pointer keep the same object.
        if (!ComponentsEqual(*assigned, *wanted)) {
            assigned->Assign(*wanted);
            AimRulesAt(*assigned, market);
        }
    }
}
