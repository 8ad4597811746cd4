#pragma once

#include <QtGlobal>

#include <memory>

class TAutoStrategy;
class TReadOnlyMarket;

inline constexpr char SApplyToAllNotInitialized[]
    = "Unable to create the strategy. The market is not initialized.";

// The Ids of apply-to-all copies. The main window expands a strategy whose
// rules repeat for all selections into a copy, and each such rule into one
// copy per selection; the same source always maps to the same copy Id for
// the life of the process, so a merge by Id keeps the copies' run state.

struct TApplyToAllStrInfo {
    qint32 MetaStrId = 0;
    qint32 ApplyToAllStrId = 0;
};

struct TApplyToAllRuleInfo {
    qint32 ApplyToAllStrId = 0;
    qint32 MetaRuleId = 0;
    int Row = 0;
    qint32 ApplyToAllRuleId = 0;
};

// The copy Id of a source strategy; a new Id the first time.
qint32 GetApplyToAllStrategyId(qint32 sourceStrategyId);
// The copy Id of a source rule in a copy strategy for one selection row
// (numbered from 1); a new Id the first time.
qint32 GetApplyToAllRuleId(qint32 copyStrategyId, qint32 sourceRuleId, int row);
// The source strategy Id of a copy Id; -1 when no copy has that Id.
qint32 FindMetaStrategyId(qint32 copyStrategyId);
// Some rule of the strategy repeats for all selections.
bool StrategyHasRepeatForAllRule(const TAutoStrategy* strategy);

// The strategy made for one market from a strategy with rules that repeat
// for all selections: each such rule becomes one copy per selection of the
// market (in market order) aimed at that selection, and the links between
// rules are renumbered to the new order. The result takes the reserved copy
// Ids and belongs to the caller. Raises Exception SApplyToAllNotInitialized
// for a market whose first refresh has not succeeded.
std::shared_ptr<TAutoStrategy> ExpandApplyToAllStrategy(TReadOnlyMarket& market,
                                                        const TAutoStrategy& strategy);

// The strategy of the program's list that an assigned strategy stands for:
// the one with its Id, else the source of the expanded copy with that Id;
// null when neither is listed (or there is no list).
std::shared_ptr<TAutoStrategy> FindListedStrategy(qint32 assignedId);
