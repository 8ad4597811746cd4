/*
 * Keeps the ordered rule list twice: FRules under the re-entrant FLock, and the copy FRulesView
 * under FViewLock, which is taken last. InsertRule and ExtractRule change the list together with
 * the rule's weak link back to the strategy, and a change of the list reaches the copy before
 * FLock is released. AddRule leaves the work to the rule's SetStrategy, while RemoveRule calls
 * ExtractRule directly. Assign builds on these operations to merge another strategy, and resolves
 * rule links last, once the list is complete.
 */
#include <automation/auto_strategy.h>

#include <automation/auto_rule.h>

#include <algorithm>

TAutoStrategy::TAutoStrategy() = default;

TAutoStrategy::~TAutoStrategy()
{
    // The rules may outlive the strategy (an action still running holds its
    // rule); their weak link to it expires with it.
    ClearRules();
}

QString TAutoStrategy::StrategyName() const
{
    std::lock_guard guard(FLock);
    return FStrategyName;
}

void TAutoStrategy::SetStrategyName(const QString& value)
{
    std::lock_guard guard(FLock);
    FStrategyName = value;
}

QString TAutoStrategy::Notes() const
{
    std::lock_guard guard(FLock);
    return FNotes;
}

void TAutoStrategy::SetNotes(const QString& value)
{
    std::lock_guard guard(FLock);
    FNotes = value;
}

int TAutoStrategy::RuleCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FRules.size());
}

std::shared_ptr<TAutoRule> TAutoStrategy::GetRule(int index) const
{
    std::lock_guard guard(FLock);
    if (index < 0 || index >= static_cast<int>(FRules.size()))
        return nullptr;
    return FRules[static_cast<std::size_t>(index)];
}

// Compares addresses, not Ids. The caller holds FLock, or the index could be stale before it is
// used.
int TAutoStrategy::IndexOfRuleLocked(const TAutoRule* rule) const
{
    for (std::size_t i = 0; i < FRules.size(); ++i)
        if (FRules[i].get() == rule)
            return static_cast<int>(i);
    return -1;
}

int TAutoStrategy::IndexOfRule(const TAutoRule* rule) const
{
    std::lock_guard guard(FLock);
    return IndexOfRuleLocked(rule);
}

std::vector<std::shared_ptr<TAutoRule>> TAutoStrategy::RulesView() const
{
    std::lock_guard guard(FViewLock);
    return FRulesView;
}

// Call it after a change to FRules; readers of the view would otherwise keep seeing, and the view
// keep alive, the former rules.
void TAutoStrategy::PublishRules()
{
    std::lock_guard guard(FViewLock);
    FRulesView = FRules;
}

std::shared_ptr<TAutoRule> TAutoStrategy::FindRuleById(qint32 id) const
{
    std::lock_guard guard(FLock);
    for (const auto& rule : FRules)
        if (rule->Id() == id)
            return rule;
    return nullptr;
}

void TAutoStrategy::AddRule(const std::shared_ptr<TAutoRule>& rule)
{
    if (!rule)
        return;
    // Checked before the rule leaves its former strategy.
    if (weak_from_this().expired())
        throw ERuleException(QString::fromLatin1(SStrategyNotShared));
    rule->SetStrategy(shared_from_this());
}

void TAutoStrategy::RemoveRule(const TAutoRule* rule)
{
    ExtractRule(rule);
}

void TAutoStrategy::ChangeRuleIndex(const TAutoRule* rule, int newIndex)
{
    std::lock_guard guard(FLock);
    const int index = IndexOfRuleLocked(rule);
    if (index < 0 || index == newIndex || newIndex < 0 || newIndex >= static_cast<int>(FRules.size()))
        return;
    // Rotates just the span between the two places, so the other rules keep their order. With A B
    // C D, moving index 0 to 2 gives B C A D, and moving index 3 to 1 gives A D B C.
    const auto from = FRules.begin() + index;
    const auto to = FRules.begin() + newIndex;
    if (index < newIndex)
        std::rotate(from, from + 1, to + 1);
    else
        std::rotate(to, from, from + 1);
    PublishRules();
}

void TAutoStrategy::ClearRules()
{
    // Takes over the references so that releasing them, which can destroy rules, happens after
    // FLock is released.
    std::vector<std::shared_ptr<TAutoRule>> rules;
    {
        std::lock_guard guard(FLock);
        rules.swap(FRules);
        PublishRules();
        for (const auto& rule : rules) {
            std::lock_guard linkGuard(rule->FLinkLock);
            rule->FStrategy.reset();
        }
    }
    // Last first, outside the strategy's lock.
    while (!rules.empty())
        rules.pop_back();
}

void TAutoStrategy::InsertRule(const std::shared_ptr<TAutoRule>& rule)
{
    std::lock_guard guard(FLock);
    // Checked before anything changes, so a throw here leaves the list and the rule's link as they
    // were.
    if (weak_from_this().expired())
        throw ERuleException(QString::fromLatin1(SStrategyNotShared));
    {
        std::lock_guard linkGuard(rule->FLinkLock);
        rule->FStrategy = weak_from_this();
    }
    FRules.push_back(rule);
    // The view equals the list up to this rule: appending keeps them equal
    // without copying the list, which for a strategy of many rules read one
    // by one would cost the square of their number.
    std::lock_guard viewGuard(FViewLock);
    FRulesView.push_back(rule);
}

std::shared_ptr<TAutoRule> TAutoStrategy::ExtractRule(const TAutoRule* rule)
{
    // Declared outside the block so that, if this is the last reference, the rule is destroyed
    // after FLock is released: RemoveRule drops the returned pointer.
    std::shared_ptr<TAutoRule> taken;
    {
        std::lock_guard guard(FLock);
        const int index = IndexOfRuleLocked(rule);
        if (index < 0)
            return nullptr;
        const auto it = FRules.begin() + index;
        taken = std::move(*it);
        FRules.erase(it);
        PublishRules();
        std::lock_guard linkGuard(taken->FLinkLock);
        taken->FStrategy.reset();
    }
    return taken;
}

void TAutoStrategy::ValidateLinkedRules(bool runtime)
{
    std::lock_guard guard(FLock);
    for (const auto& rule : FRules)
        rule->ValidateLinkedRules(runtime);
}

// Null once the market is gone or when none was set. FMarketLock is separate, so this does not
// wait for a holder of FLock.
std::shared_ptr<TReadOnlyMarket> TAutoStrategy::Market() const
{
    std::lock_guard guard(FMarketLock);
    return FMarket.lock();
}

void TAutoStrategy::SetMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    std::lock_guard guard(FMarketLock);
    FMarket = market;
}

void TAutoStrategy::Assign(const TStreamable& source)
{
    const auto* strategy = dynamic_cast<const TAutoStrategy*>(&source);
    if (!strategy) {
        TIdComp::Assign(source);
        return;
    }
    if (strategy == this)
        return;
    // Held for the whole merge; the list methods called below lock it again, which needs the
    // recursive mutex.
    std::lock_guard guard(FLock);
    // The source's rules, held while they are read.
    std::vector<std::shared_ptr<TAutoRule>> sourceRules;
    {
        std::lock_guard sourceGuard(strategy->FLock);
        sourceRules = strategy->FRules;
        FStrategyName = strategy->FStrategyName;
        FNotes = strategy->FNotes;
    }
    // Read before SetId replaces it: the comparison below tells a merge from a full replacement.
    const qint32 oldId = Id();
    SetId(strategy->Id());
    // A rule made here goes into the list only once it is filled, so a
    // failure frees it with the exception.
    auto addNew = [this](const TAutoRule& from) {
        // Assign fills the bounds.
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->Assign(from);
        InsertRule(rule);
    };
    if (oldId == Id()) {
        // Backwards, because ExtractRule erases slot i and shifts the later ones down.
        for (int i = static_cast<int>(FRules.size()) - 1; i >= 0; --i) {
            const qint32 id = FRules[static_cast<std::size_t>(i)]->Id();
            const bool kept = std::any_of(sourceRules.begin(), sourceRules.end(),
                [id](const std::shared_ptr<TAutoRule>& rule) { return rule->Id() == id; });
            if (!kept)
                ExtractRule(FRules[static_cast<std::size_t>(i)].get());
        }
        // After step i, places 0 to i follow the source's order. With own Ids 1, 2, 3 and source
        // Ids 3, 4, 1, rule 2 is already gone; 3 moves to the front (3, 1), 4 is appended and
        // moved to index 1 (3, 4, 1), and 1 is in place.
        for (std::size_t i = 0; i < sourceRules.size(); ++i) {
            const TAutoRule& from = *sourceRules[i];
            std::shared_ptr<TAutoRule> own = FindRuleById(from.Id());
            if (own) {
                own->Assign(from);
            } else {
                addNew(from);
                own = FRules.back();
            }
            ChangeRuleIndex(own.get(), static_cast<int>(i));
        }
    } else {
        ClearRules();
        for (const auto& from : sourceRules)
            addNew(*from);
    }
    ValidateLinkedRules(false);
}

void TAutoStrategy::Loaded()
{
    TIdComp::Loaded();
    ValidateLinkedRules(false);
}

QList<TStreamable*> TAutoStrategy::StreamChildren() const
{
    std::lock_guard guard(FLock);
    QList<TStreamable*> children;
    children.reserve(static_cast<qsizetype>(FRules.size()));
    for (const auto& rule : FRules)
        children.append(rule.get());
    return children;
}

TStreamable* TAutoStrategy::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    auto* rule = dynamic_cast<TAutoRule*>(child.get());
    if (!rule)
        return nullptr;
    // Ownership passes to the shared pointer, which frees the rule if InsertRule throws. A child
    // of another type is still owned by `child` and is freed with it on the return above.
    child.release();
    const std::shared_ptr<TAutoRule> shared(rule);
    InsertRule(shared);
    return rule;
}
