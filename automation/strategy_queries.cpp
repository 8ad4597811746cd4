/*
 * Tells which live data a strategy needs by walking its rules and testing their actions and
 * conditions. Most questions go through AnyRuleComponentAt, which locks, filters the rules and
 * hands each component to a small test. Those tests recognise components by their streaming
 * metadata: class names, property names and enumeration identifiers. StrategyUsesBalance walks the
 * rules itself because it also weighs how often a rule has run.
 */
#include <automation/strategy_queries.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_idents.h>

#include <model/clock.h>

#include <functional>
#include <initializer_list>

namespace {

using TComponentTest = std::function<bool(const TStreamable&)>;

// Some enabled rule (within its time window at `now` when `inTimeRangeOnly`)
// has an action or a condition that passes the test.
bool AnyRuleComponentAt(const TAutoStrategy* strategy, bool inTimeRangeOnly, TDateTime now,
    bool withAction, const TComponentTest& test)
{
    if (!strategy)
        return false;
    // Held for the whole walk, with each rule's lock taken inside it; code that needs both must
    // keep this order or risk a deadlock. The tests run under both locks.
    std::lock_guard guard(strategy->StrategyLock());
    for (int i = 0; i < strategy->RuleCount(); ++i) {
        const std::shared_ptr<TAutoRule> rule = strategy->GetRule(i);
        std::lock_guard ruleGuard(rule->RuleLock());
        if (!rule->Enabled() || (inTimeRangeOnly && !rule->InTimeRange(now)))
            continue;
        if (withAction && rule->Action() && test(*rule->Action()))
            return true;
        for (int c = 0; c < rule->ConditionCount(); ++c)
            if (test(*rule->GetCondition(c)))
                return true;
    }
    return false;
}

bool AnyRuleComponent(const TAutoStrategy* strategy, bool inTimeRangeOnly, bool withAction,
    const TComponentTest& test)
{
    // The clock is read once, so that the rules are all judged at the same moment; without the
    // window check the 0 is not looked at.
    return AnyRuleComponentAt(
        strategy, inTimeRangeOnly, inTimeRangeOnly ? Clock().Now() : 0, withAction, test);
}

bool IsOfClass(const TStreamable& component, std::initializer_list<const char*> classNames)
{
    // The names are plain text that the compiler cannot check: a condition class renamed without
    // its entry in the lists below would no longer be found.
    const QMetaObject* meta = component.StreamTarget().Meta;
    for (const char* name : classNames)
        if (StreamClassInherits(meta, QLatin1StringView(name)))
            return true;
    return false;
}

// The identifier an enumeration property holds ("" for a number or another
// kind of property).
QString EnumIdent(const TStreamable& object, const TPropertyInfo& property)
{
    if (property.Kind != TPropertyKind::pkEnum)
        return QString();
    const TStreamValue value = ReadPropertyValue(object.StreamTarget(), property);
    return value.Type() == TStreamValue::TType::vtIdent ? value.AsIdent() : QString();
}

bool IsTradedOddsKind(const TPropertyInfo& property, const QString& value)
{
    // The enumeration's own name is checked too, so an equal identifier in another enumeration
    // does not count.
    const QLatin1StringView enumName(property.Enum.name());
    if (enumName != QLatin1StringView("TPriceKind") && enumName != QLatin1StringView("TPriceKind2"))
        return false;
    return value == QLatin1String("pkMinTradedOdds") || value == QLatin1String("pkMaxTradedOdds")
        || value == QLatin1String("pkMostTradedOdds");
}

// A stored price kind of traded odds, here or in a stored object-valued
// property, however deep.
bool HasTradedOddsKind(const TStreamable& object, int depth = 0)
{
    // Limits the recursion, even if objects refer to each other in a ring. The component itself is
    // depth 0, an object it holds depth 1, and depth MaxStreamNesting is still searched.
    if (depth > MaxStreamNesting)
        return false;
    for (const TPropertyInfo& property : StreamClassInfo(object.StreamTarget().Meta).Properties()) {
        if (!property.ClassStored || !object.IsPropertyStored(property))
            continue;
        if (property.Kind == TPropertyKind::pkEnum) {
            if (IsTradedOddsKind(property, EnumIdent(object, property)))
                return true;
        } else if (property.Kind == TPropertyKind::pkObject) {
            const TStreamable* held = PropertyObject(object.StreamTarget(), property);
            if (held && HasTradedOddsKind(*held, depth + 1))
                return true;
        }
    }
    return false;
}

// A selection-volume condition measures on some odds rather than any.
bool VolumeOnOdds(const TStreamable& component)
{
    if (!IsOfClass(component, {"TSelectionVolumeCondition"}))
        return false;
    const TStreamClassInfo& info = StreamClassInfo(component.StreamTarget().Meta);
    const TPropertyInfo* volumePrice = info.Find(QStringLiteral("VolumePrice"));
    if (!volumePrice || volumePrice->Kind != TPropertyKind::pkObject)
        return false;
    const TStreamable* price = PropertyObject(component.StreamTarget(), *volumePrice);
    if (!price)
        return false;
    const TPropertyInfo* kind
        = StreamClassInfo(price->StreamTarget().Meta).Find(QStringLiteral("PriceKind"));
    // A kind held as a number has no identifier and so differs from pk3AnyOdds: such a condition
    // counts as measuring on odds.
    return kind && kind->Kind == TPropertyKind::pkEnum
        && EnumIdent(*price, *kind) != QLatin1String("pk3AnyOdds");
}

} // namespace

bool StrategyUsesTradedOdds(const TAutoStrategy* strategy)
{
    return AnyRuleComponent(strategy, true, true, [](const TStreamable& component) {
        // Both tests are needed: a volume condition counts with any kind but pk3AnyOdds, other
        // components only with one of the three traded kinds.
        return VolumeOnOdds(component) || HasTradedOddsKind(component);
    });
}

bool StrategyUsesTennisScores(const TAutoStrategy* strategy)
{
    // Time windows are left out of account, so a rule counts before its window opens and after it
    // closes. Actions are not tested.
    return AnyRuleComponent(strategy, false, false, [](const TStreamable& component) {
        return IsOfClass(component,
            {"TSelectionTennisServingCondition", "TSelectionTennisPointCondition",
                "TSelectionTennisFixedScoreCondition"});
    });
}

bool StrategyUsesFootballScores(const TAutoStrategy* strategy)
{
    return AnyRuleComponent(strategy, false, false, [](const TStreamable& component) {
        return IsOfClass(component,
            {"TMarketFootballFixedScoreCondition", "TMarketFootballGoalCountCondition",
                "TMarketFootballRelativeScoreCondition", "TMarketFootballSecondHalfTimeCondition",
                "TMarketFootballMatchPeriodCondition"});
    });
}

bool StrategyUsesAccountPL(const TAutoStrategy* strategy)
{
    return AnyRuleComponent(strategy, false, false,
        [](const TStreamable& component) { return IsOfClass(component, {"TAccountPLCondition"}); });
}

namespace {

bool IsShareOfMoney(TStakeType type)
{
    return type == stPercOfBalance || type == stPercOfBank;
}

// The first stored object property of `action` holding an object of class
// T; none when it has no such property.
template <class T> const T* FirstStoredObject(const TStreamable& action)
{
    for (const TPropertyInfo& property : StreamClassInfo(action.StreamTarget().Meta).Properties()) {
        if (property.Kind != TPropertyKind::pkObject || !property.ClassStored
            || !action.IsPropertyStored(property))
            continue;
        // A null object or one of another class is passed over and the search goes on. The result
        // is a plain pointer that keeps nothing alive; StrategyUsesBalance has it used under the
        // rule's lock.
        if (const auto* held
            = dynamic_cast<const T*>(PropertyObject(action.StreamTarget(), property)))
            return held;
    }
    return nullptr;
}

bool ActionStakesAShare(const TStreamable& action)
{
    // A stake settles the question alone: with a stake that is no percentage, a percentage amount
    // beside it is not reached and the answer is false.
    if (const TStakeIdent* stake = FirstStoredObject<TStakeIdent>(action))
        return IsShareOfMoney(stake->StakeType());
    if (const TAmountIdent* amount = FirstStoredObject<TAmountIdent>(action))
        return IsShareOfMoney(amount->StakeType());
    return false;
}

} // namespace

bool StrategyUsesBalance(const TAutoStrategy* strategy)
{
    if (!strategy)
        return false;
    std::lock_guard guard(strategy->StrategyLock());
    for (int i = 0; i < strategy->RuleCount(); ++i) {
        const std::shared_ptr<TAutoRule> rule = strategy->GetRule(i);
        std::lock_guard ruleGuard(rule->RuleLock());
        // A rule with a most of 3 runs still counts after 2 and is passed over after 3. One
        // without an action is passed over too, even if it has a balance condition.
        if (!rule->Enabled() || !rule->Action() || rule->ExecCount() >= rule->MaxExecCount())
            continue;
        if (ActionStakesAShare(*rule->Action()))
            return true;
        for (int c = 0; c < rule->ConditionCount(); ++c)
            if (IsOfClass(*rule->GetCondition(c), {"TAccountBalanceCondition"}))
                return true;
    }
    return false;
}

bool StrategyUsesRaceStatus(const TAutoStrategy* strategy, TDateTime now)
{
    // The windows are judged at the caller's `now` instead of the clock's, so another moment than
    // the present can be asked about.
    return AnyRuleComponentAt(strategy, true, now, false, [](const TStreamable& component) {
        return IsOfClass(component, {"TRaceStatusCondition"});
    });
}
