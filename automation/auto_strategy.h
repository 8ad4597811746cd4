#pragma once

#include <automation/id_comp.h>

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TAutoRule;
class TReadOnlyMarket;

// A strategy: a named, ordered list of rules that runs on one market.
//
// Strategies are shared (make them with std::make_shared): their rules reach
// them through weak references, so an action that outlives its strategy finds
// none rather than a freed one. A strategy holds its rules; taking a rule out
// drops that reference. Lock order: the strategy's lock before a rule's.
class TAutoStrategy : public TIdComp, public std::enable_shared_from_this<TAutoStrategy> {
    Q_OBJECT
    Q_PROPERTY(QString StrategyName READ StrategyName WRITE SetStrategyName)
    Q_PROPERTY(QString Notes READ Notes WRITE SetNotes)
public:
    TAutoStrategy();
    ~TAutoStrategy() override;

    QString StrategyName() const;
    void SetStrategyName(const QString& value);
    QString Notes() const;
    void SetNotes(const QString& value);

    // ---- Rules -------------------------------------------------------------
    int RuleCount() const;
    // The rule at `index`; null outside the list.
    std::shared_ptr<TAutoRule> GetRule(int index) const;
    // -1 when the rule is not in the list.
    int IndexOfRule(const TAutoRule* rule) const;
    // Null when no rule has the Id.
    std::shared_ptr<TAutoRule> FindRuleById(qint32 id) const;
    // The rules in order, read without the strategy's lock: for code that
    // runs under a rule's lock (streaming a condition's links), which must
    // not take the strategy's lock after it.
    std::vector<std::shared_ptr<TAutoRule>> RulesView() const;
    // Appends the rule (taking it from its former strategy).
    void AddRule(const std::shared_ptr<TAutoRule>& rule);
    // Takes the rule out; it is freed once nothing else holds it.
    void RemoveRule(const TAutoRule* rule);
    // Moves a rule of the list to another index in 0 .. count-1.
    void ChangeRuleIndex(const TAutoRule* rule, int newIndex);
    // Takes every rule out, last first.
    void ClearRules();
    // Re-resolves the rule links of every rule, in order.
    void ValidateLinkedRules(bool runtime);

    // ---- State -------------------------------------------------------------
    // The market the strategy runs on; held weakly.
    std::shared_ptr<TReadOnlyMarket> Market() const;
    void SetMarket(const std::shared_ptr<TReadOnlyMarket>& market);
    // Conditions keep their states and debug texts for display.
    bool DebugConditions() const { return FDebugConditions.load(std::memory_order_relaxed); }
    void SetDebugConditions(bool value) { FDebugConditions.store(value, std::memory_order_relaxed); }
    // The strategy is an editor copy.
    bool DesignTime() const { return FDesignTime.load(std::memory_order_relaxed); }
    void SetDesignTime(bool value) { FDesignTime.store(value, std::memory_order_relaxed); }

    // The strategy's lock (re-entrant).
    std::recursive_mutex& StrategyLock() const { return FLock; }

    // ---- Processing (rule_processing.cpp) -----------------------------------
    // One pass over the rules on the strategy's market, under the strategy's
    // lock; then, outside it, waits until every execution the pass started
    // has released its wait object, or until the thread's pass-stop flag is
    // set or the rule thread pool closes. An error of a rule ends the pass
    // at once and is raised (logged once per new message).
    void Process();

    // The strategy is to be freed: every list that holds it lets it go
    // (FreeRequested). Holders that run it keep it until they are done.
    void Free();

signals:
    void FreeRequested(TAutoStrategy* strategy);

public:
    // ---- Copies and streaming ------------------------------------------------
    // Merges another strategy by Id: the same Id keeps the rules whose Ids
    // the source still has (with their run state), frees the others and
    // creates the new ones; another Id replaces every rule. Other objects go
    // to the base.
    void Assign(const TStreamable& source) override;
    // After reading: the links of every rule are resolved.
    void Loaded() override;
    QList<TStreamable*> StreamChildren() const override;
    // Takes rules (appended).
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;

private:
    friend class TAutoRule;
    // The list operations behind a rule's move between strategies.
    void InsertRule(const std::shared_ptr<TAutoRule>& rule);
    std::shared_ptr<TAutoRule> ExtractRule(const TAutoRule* rule);
    int IndexOfRuleLocked(const TAutoRule* rule) const;
    // Copies the list into the view; under the strategy's lock.
    void PublishRules();

    mutable std::recursive_mutex FLock;
    QString FStrategyName;
    QString FNotes;
    std::vector<std::shared_ptr<TAutoRule>> FRules;
    // A copy of FRules under its own, innermost lock.
    mutable std::mutex FViewLock;
    std::vector<std::shared_ptr<TAutoRule>> FRulesView;
    mutable std::mutex FMarketLock;
    std::weak_ptr<TReadOnlyMarket> FMarket;
    std::atomic<bool> FDebugConditions{false};
    std::atomic<bool> FDesignTime{false};
};

inline constexpr char SStrategyNotShared[] = "A strategy must be held by a shared pointer to hold rules.";
