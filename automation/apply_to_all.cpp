#include <automation/apply_to_all.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/id_comp.h>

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
    const TApplyToAllStrInfo info{sourceStrategyId, TIdComp::NewId()};
    ids.Items.push_back(info);
    return info.ApplyToAllStrId;
}

qint32 GetApplyToAllRuleId(qint32 copyStrategyId, qint32 sourceRuleId, int row)
{
    TRuleIds& ids = RuleIds();
    std::lock_guard guard(ids.Lock);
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
