/*
 * Expands a strategy whose rules repeat for all selections into one made for a single market, and
 * remembers which Ids the copies were given. The expansion clones the rules in order, then builds
 * a map from old places to new ones, and last rewrites the links between rules with that map. Ids
 * come from two process-wide lists that are searched before a new Id is made, so expanding the
 * same source again gives the same Ids. The way back from a copy to its listed source reads the
 * first of these lists.
 */
#include <automation/apply_to_all.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/actions/action_family.h>
#include <automation/actions/dutching_action.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/condition_base.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <automation/id_comp.h>
#include <automation/rule_idents.h>
#include <automation/rule_links.h>
#include <automation/strategy_list.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/contender.h>
#include <model/exception.h>

#include <QStringList>

#include <mutex>
#include <vector>

namespace {

// The Ids handed out, kept for the life of the process. Each list has its
// own lock; the Id counter is taken inside it.
struct TStrategyIds {
    std::mutex Lock;
    std::vector<TApplyToAllStrInfo> Items;
};

struct TRuleIds {
    std::mutex Lock;
    std::vector<TApplyToAllRuleInfo> Items;
};

// The list is a function-local static: it is built at the first call, and the language makes that
// first construction safe between threads.
TStrategyIds& StrategyIds()
{
    static TStrategyIds ids;
    return ids;
}

TRuleIds& RuleIds()
{
    static TRuleIds ids;
    return ids;
}

} // namespace

qint32 GetApplyToAllStrategyId(qint32 sourceStrategyId)
{
    TStrategyIds& ids = StrategyIds();
    std::lock_guard guard(ids.Lock);
    for (const TApplyToAllStrInfo& info : ids.Items)
        if (info.MetaStrId == sourceStrategyId)
            return info.ApplyToAllStrId;
    // The search and the insertion share one hold of the lock. Otherwise two threads asking for
    // the same new source could both miss it and give it two Ids.
    const TApplyToAllStrInfo info{sourceStrategyId, TIdComp::NewId()};
    ids.Items.push_back(info);
    return info.ApplyToAllStrId;
}

qint32 GetApplyToAllRuleId(qint32 copyStrategyId, qint32 sourceRuleId, int row)
{
    TRuleIds& ids = RuleIds();
    std::lock_guard guard(ids.Lock);
    // All three parts of the key must match. The market is not part of it, so row 3 of a rule has
    // the same Id on whichever market the strategy is expanded for.
    for (const TApplyToAllRuleInfo& info : ids.Items)
        if (info.ApplyToAllStrId == copyStrategyId && info.MetaRuleId == sourceRuleId
            && info.Row == row)
            return info.ApplyToAllRuleId;
    const TApplyToAllRuleInfo info{copyStrategyId, sourceRuleId, row, TIdComp::NewId()};
    ids.Items.push_back(info);
    return info.ApplyToAllRuleId;
}

qint32 FindMetaStrategyId(qint32 copyStrategyId)
{
    TStrategyIds& ids = StrategyIds();
    std::lock_guard guard(ids.Lock);
    for (const TApplyToAllStrInfo& info : ids.Items)
        if (info.ApplyToAllStrId == copyStrategyId)
            return info.MetaStrId;
    return -1;
}

bool StrategyHasRepeatForAllRule(const TAutoStrategy* strategy)
{
    if (!strategy)
        return false;
    std::lock_guard guard(strategy->StrategyLock());
    for (int i = 0; i < strategy->RuleCount(); ++i)
        if (strategy->GetRule(i)->RepeatForAll())
            return true;
    return false;
}

// ---- Expansion -------------------------------------------------------------

namespace {

// Where the rules of the source stand in the expansion: a rule that is not
// repeated keeps one place, a repeated one opens a group of `count` copies.
class TRuleIndexMap {
public:
    // With rules {single, repeated, single} and a count of 3, FFirst becomes {0, 1, 4} and FOrig
    // becomes {0, 1, 1, 1, 2}: five places, of which 1 to 3 are the group.
    TRuleIndexMap(const std::vector<bool>& repeated, int count)
    {
        int next = 0;
        for (const bool isRepeated : repeated) {
            FFirst.push_back(next);
            const int places = isRepeated ? count : 1;
            for (int k = 0; k < places; ++k)
                FOrig.push_back(static_cast<int>(FFirst.size()) - 1);
            next += places;
        }
        FRepeated = repeated;
        FCount = count;
    }

    // The new place of a source index (the first copy of a group); -1 stays.
    // An index past the source's rules moves with the rules before it.
    int Map(int source) const
    {
        if (source < 0)
            return -1;
        if (source < static_cast<int>(FFirst.size()))
            return FFirst[static_cast<std::size_t>(source)];
        // Each repeated rule adds FCount - 1 places. With three rules, one of them repeated, and a
        // count of 3, the index 5 becomes 5 + 2 * 1 = 7, still two places past the end.
        int below = 0;
        for (const bool isRepeated : FRepeated)
            below += isRepeated ? 1 : 0;
        return source + (FCount - 1) * below;
    }
    // The source index whose rule or group holds a new index; -1 for none.
    int Orig(int index) const
    {
        return index < 0 || index >= static_cast<int>(FOrig.size())
            ? -1
            : FOrig[static_cast<std::size_t>(index)];
    }
    // An index outside the source answers false, so the -1 of Orig or of an unset link can be
    // passed in without a test.
    bool IsRepeated(int source) const
    {
        return source >= 0 && source < static_cast<int>(FRepeated.size())
            && FRepeated[static_cast<std::size_t>(source)];
    }

private:
    std::vector<int> FFirst;
    std::vector<int> FOrig;
    std::vector<bool> FRepeated;
    int FCount = 0;
};

// Points the identifier at the named selection when it names every one.
void AimIdent(TSelectionIdent* ident, const QString& name)
{
    // An identifier of another kind keeps its own choice, so a copy can still watch one fixed
    // selection while the rest of it follows its row.
    if (ident && ident->IdentKind() == ikAll) {
        ident->SetIdentKind(ikByName);
        ident->SetName(name);
    }
}

void AimAtSelection(TAutoRule& rule, const QString& name)
{
    if (auto* action = dynamic_cast<TSelectionAction*>(rule.Action()))
        AimIdent(action->SelectionIdent(), name);
    for (int c = 0; c < rule.ConditionCount(); ++c) {
        TRuleCondition* condition = rule.GetCondition(c);
        if (auto* selection = dynamic_cast<TSelectionCondition*>(condition))
            AimIdent(selection->SelectionIdent(), name);
        // Tested on its own and not as an else, so a condition that passes both casts gets both of
        // its identifiers aimed.
        if (auto* relative = dynamic_cast<TSelectionRelativeVolumeCondition*>(condition))
            AimIdent(relative->SelectionIdent2(), name);
    }
}

// Renumbers the stored links of the copy at new index `i` (the copies still
// carry the source's indexes).
void RenumberLinks(TAutoRule& rule, int i, const TRuleIndexMap& map)
{
    const int origin = map.Orig(i);
    const bool isCopy = map.IsRepeated(origin);
    // The distance of `i` from this place is the zero-based number of the copy in its group, which
    // is also its selection's position in the market.
    const int groupStart = map.Map(origin);
    // `perSelection`: links that follow the copies' selections.
    auto renumber = [&](TRuleLinks& links, bool perSelection) {
        const int source = links.StoredIndex();
        int index = map.Map(source);
        // With rules {single, repeated, repeated} and a count of 3 the groups start at 1 and 4.
        // The copy at 5 that links to the first group gets 1 + (5 - 4) = 2, the copy for the same
        // selection. A rule that is not repeated has no selection of its own to follow, so its
        // link becomes -1. Links that are not per selection keep the first copy of the group.
        if (perSelection && map.IsRepeated(source))
            index = isCopy ? map.Map(source) + (i - groupStart) : -1;
        links.SetStoredIndex(index);
    };
    if (auto* linked = dynamic_cast<TLinkedRuleAction*>(rule.Action()))
        renumber(linked->Links(), true);
    else if (auto* dutching = dynamic_cast<TDutchingAction*>(rule.Action()))
        renumber(dutching->Links(), false);
    for (int c = 0; c < rule.ConditionCount(); ++c) {
        TRuleCondition* condition = rule.GetCondition(c);
        if (auto* linked = dynamic_cast<TLinkedRuleCondition*>(condition))
            renumber(linked->Links(), true);
        else if (auto* book = dynamic_cast<TBookPrcCondition*>(condition))
            renumber(book->Links(), false);
    }
}

} // namespace

std::shared_ptr<TAutoStrategy> ExpandApplyToAllStrategy(TReadOnlyMarket& market,
                                                        const TAutoStrategy& strategy)
{
    if (!market.Initialized())
        throw Exception(QString::fromLatin1(SApplyToAllNotInitialized));
    auto result = std::make_shared<TAutoStrategy>();
    // Set before the rules are cloned, because the result's Id is part of the key under which the
    // rule Ids are reserved below.
    result->SetId(GetApplyToAllStrategyId(strategy.Id()));
    result->SetStrategyName(strategy.StrategyName());

    // A selection that is no contender still adds an empty name, so that the row numbers stay in
    // step with the market's order.
    QStringList names;
    for (const auto& selection : CloneMarketSelections(&market))
        if (const TContender* contender = selection->AsContender())
            names.append(contender->GetSelectionNameToDraw());
        else
            names.append(QString());
    const int count = static_cast<int>(names.size());

    const std::vector<std::shared_ptr<TAutoRule>> rules = strategy.RulesView();
    std::vector<bool> repeated;
    std::vector<std::shared_ptr<TAutoRule>> copies;
    qint64 group = 0;
    for (const auto& source : rules) {
        repeated.push_back(source->RepeatForAll());
        if (!source->RepeatForAll()) {
            auto copy = CloneRule(*source, false, false);
            // A single rule keeps the Id of its source; reserved Ids are used for the copies of
            // repeated rules.
            copy->SetId(source->Id());
            copies.push_back(std::move(copy));
            continue;
        }
        ++group;
        const QString sourceName = source->RuleName();
        for (int k = 1; k <= count; ++k) {
            auto copy = CloneRule(*source, false, false);
            // The copy stands for one selection now. With the flag left on,
            // StrategyHasRepeatForAllRule would report the result as still to be expanded.
            copy->SetRepeatForAll(false);
            copy->SetTag(group);
            const QString number = QStringLiteral("#%1").arg(k);
            // A rule named "Back" gives "Back #1", "Back #2" and so on; a rule without a name
            // gives just "#1".
            copy->SetRuleName(sourceName.isEmpty() ? number : sourceName + QLatin1Char(' ') + number);
            copy->SetId(GetApplyToAllRuleId(result->Id(), source->Id(), k));
            const QString& name = names[k - 1];
            AimAtSelection(*copy, name);
            copy->SetSelectionNameToDraw(name);
            copies.push_back(std::move(copy));
        }
    }

    // Built after the loop, since a link may point forward and its new place depends on all the
    // rules before its target.
    const TRuleIndexMap map(repeated, count);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        RenumberLinks(*copies[i], static_cast<int>(i), map);
        result->AddRule(copies[i]);
    }
    result->ValidateLinkedRules(false);
    return result;
}

std::shared_ptr<TAutoStrategy> FindListedStrategy(qint32 assignedId)
{
    const TStrategyList* list = StrategyList();
    if (!list)
        return nullptr;
    if (auto strategy = list->FindById(assignedId))
        return strategy;
    // An Id that was not reserved as a copy comes back as -1, which ends the search with null.
    const qint32 sourceId = FindMetaStrategyId(assignedId);
    return sourceId >= 0 ? list->FindById(sourceId) : nullptr;
}
