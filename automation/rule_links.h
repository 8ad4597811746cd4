#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class TAutoRule;
class TAutoStrategy;
class TFiler;
class TRuleComponent;

// The links of a condition or action to other rules of its strategy: one rule
// picked while the strategy is edited, and the rules a running strategy
// links (the per-selection copies of that rule). Links never keep a rule
// alive: a strategy merged or edited while it runs may free a linked rule,
// which then simply drops out of the lists.
//
// What a stream carries until the links are resolved (after loading,
// pasting or copying): the linked rule's index in the strategy (files and
// in-memory copies), its strategy and rule Ids (the clipboard, where an
// index would name another strategy's rule), and the indexes of the run-time
// links.
//
// Any thread may use it: checks read the run-time links while the
// user-interface thread draws and edits. Lock order: the object's own lock
// is innermost; strategies and rules are asked outside it.
class TRuleLinks {
public:
    // `owner`: the condition or action that holds the links (it gives the
    // rule and strategy they live in).
    explicit TRuleLinks(const TRuleComponent& owner);
    TRuleLinks(const TRuleLinks&) = delete;
    TRuleLinks& operator=(const TRuleLinks&) = delete;

    // The rule linked while editing; null when none or when it was freed.
    std::shared_ptr<TAutoRule> DesignTimeRule() const;
    // Stores the link as it is (callers check that the rule may be linked).
    void SetDesignTimeRule(const std::shared_ptr<TAutoRule>& rule);

    // The run-time links that still live, in order.
    std::vector<std::shared_ptr<TAutoRule>> RuntimeRules() const;
    // Some run-time link is held (freed ones included).
    bool HasRuntimeRules() const;
    void AddRuntimeRule(const std::shared_ptr<TAutoRule>& rule);
    void ClearRuntimeRules();

    // Defines "LinkedRuleIdx" (written for files and copies) or
    // "LinkedRuleId" (written for the clipboard, by the write's options),
    // and with `runtimeList` "LinkedRulesRuntime".
    void DefineProperties(TFiler& filer, bool runtimeList);

    // Turns what a stream carried into links. Without `runtime`: the design
    // link from the stored index or Ids, unless one is set. With `runtime`
    // (a strategy about to run): the design link goes; when no run-time link
    // exists, the rule at the stored index (or, once that was resolved, at
    // the design link's place) and every later rule that carries the same
    // positive tag become run-time links, as the per-selection copies of a
    // rule do. Either way, stored run-time indexes fill an empty run-time
    // list. What was stored is then forgotten. An object that is in no
    // strategy yet keeps what was stored for a later call.
    void Validate(bool runtime);

    // What a stream carried and is not yet resolved.
    int StoredIndex() const;
    // Replaces the stored index (-1: none): copies of rules renumbered for
    // another strategy's order, resolved by the next Validate.
    void SetStoredIndex(int index);
    QString StoredId() const;
    QList<int> StoredIndexes() const;

    // The text of a rule list for display: the design link's name in double
    // quotes; without one `none` when no run-time link lives, else the names
    // of the first and last run-time link, quoted, joined by ".." in square
    // brackets.
    QString LinkedRulesText(const QString& none) const;

private:
    const TRuleComponent& FOwner;
    mutable std::mutex FLock;
    std::weak_ptr<TAutoRule> FDesignTime;
    std::vector<std::weak_ptr<TAutoRule>> FRuntime;
    int FStoredIdx = -1;
    QString FStoredId;
    QList<int> FStoredIdxs;
};
