/*
 * Holds one rule's links to other rules of the same strategy and carries them through streams.
 * Reading a stream only parks raw indexes and Ids in the stored fields; Validate later matches
 * them against the strategy's rule order, turns them into weak links and clears them. Validate
 * therefore has to follow loading, once the owner has a strategy. One mutex guards the links and
 * the stored values, and the getters return copies or owning pointers, so callers work on a
 * snapshot.
 */
#include <automation/rule_links.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/rule_components.h>

#include <model/persistent.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Compares by address, so a rule with equal content in another strategy is not found. The first
// match wins.
int IndexIn(const std::vector<std::shared_ptr<TAutoRule>>& rules, const TAutoRule* rule)
{
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].get() == rule)
            return static_cast<int>(i);
    return -1;
}

// A stored index as a list position; -1 for what no list has.
int StoredInt(const TStreamValue& value)
{
    const qint64 number = value.AsInteger();
    // The range is checked before the cast, because narrowing 4294967298 to int could otherwise
    // yield 2, a plausible but wrong position.
    return number < 0 || number > std::numeric_limits<int>::max() ? -1 : static_cast<int>(number);
}

// A decimal Id; -1 for anything else.
qint32 IdOf(const QString& text)
{
    bool ok = false;
    // Empty text, trailing letters and values beyond int all clear ok, while blanks around the
    // number are accepted.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

TRuleLinks::TRuleLinks(const TRuleComponent& owner)
    : FOwner(owner)
{
}

std::shared_ptr<TAutoRule> TRuleLinks::DesignTimeRule() const
{
    std::lock_guard guard(FLock);
    return FDesignTime.lock();
}

void TRuleLinks::SetDesignTimeRule(const std::shared_ptr<TAutoRule>& rule)
{
    std::lock_guard guard(FLock);
    FDesignTime = rule;
}

std::vector<std::shared_ptr<TAutoRule>> TRuleLinks::RuntimeRules() const
{
    std::lock_guard guard(FLock);
    std::vector<std::shared_ptr<TAutoRule>> rules;
    rules.reserve(FRuntime.size());
    // Freed rules are skipped here but their entries stay in FRuntime, so the result can be
    // shorter than the stored list.
    for (const auto& link : FRuntime)
        if (std::shared_ptr<TAutoRule> rule = link.lock())
            rules.push_back(std::move(rule));
    return rules;
}

bool TRuleLinks::HasRuntimeRules() const
{
    std::lock_guard guard(FLock);
    return !FRuntime.empty();
}

void TRuleLinks::AddRuntimeRule(const std::shared_ptr<TAutoRule>& rule)
{
    if (!rule)
        return;
    std::lock_guard guard(FLock);
    FRuntime.push_back(rule);
}

void TRuleLinks::ClearRuntimeRules()
{
    std::lock_guard guard(FLock);
    FRuntime.clear();
}

void TRuleLinks::DefineProperties(TFiler& filer, bool runtimeList)
{
    const std::shared_ptr<TAutoStrategy> strategy = FOwner.Strategy();
    // This takes and releases FLock, and the returned pointer keeps the rule alive until the
    // properties are defined.
    const std::shared_ptr<TAutoRule> linked = DesignTimeRule();
    const bool forClipboard = filer.Options().ForClipboard;

    // Streams may write under a rule's lock: the strategy's order is read
    // from its view, never under the strategy's lock.
    const std::vector<std::shared_ptr<TAutoRule>> rules
        = strategy ? strategy->RulesView() : std::vector<std::shared_ptr<TAutoRule>>();
    // Stays -1 for a clipboard write, with no link, or when the rule is not in the view; the
    // property is then not offered for writing.
    int index = -1;
    if (linked && !forClipboard)
        index = IndexIn(rules, linked.get());
    filer.DefineProperty(
        QStringLiteral("LinkedRuleIdx"),
        [this](const TStreamValue& value) {
            // The value is converted before the lock is taken, so FLock covers only the
            // assignment.
            const int stored = StoredInt(value);
            std::lock_guard guard(FLock);
            FStoredIdx = stored;
        },
        [index] { return TStreamValue::Integer(index); }, index >= 0);

    // Strategy Id, a dot, then rule Id: rule 17 of strategy 3 becomes "3.17".
    QString id;
    if (linked && strategy && forClipboard)
        if (const std::shared_ptr<TAutoStrategy> linkedStrategy = linked->Strategy())
            id = QString::number(linkedStrategy->Id()) + QLatin1Char('.') + QString::number(linked->Id());
    filer.DefineProperty(
        QStringLiteral("LinkedRuleId"),
        [this](const TStreamValue& value) {
            const QString text = value.AsString();
            std::lock_guard guard(FLock);
            FStoredId = text;
        },
        [id] { return TStreamValue::String(id); }, !id.isEmpty());

    if (!runtimeList)
        return;
    const std::vector<std::shared_ptr<TAutoRule>> runtime = RuntimeRules();
    std::vector<TStreamValue> positions;
    // Positions keep the order of the links; a rule that is no longer in the strategy's view has
    // none and is left out.
    for (const auto& rule : runtime)
        if (const int position = IndexIn(rules, rule.get()); position >= 0)
            positions.push_back(TStreamValue::Integer(position));
    filer.DefineProperty(
        QStringLiteral("LinkedRulesRuntime"),
        [this](const TStreamValue& value) {
            const QList<int> stored = value.AsIntList();
            std::lock_guard guard(FLock);
            FStoredIdxs = stored;
        },
        [positions] { return TStreamValue::List(positions); }, HasRuntimeRules());
}

void TRuleLinks::Validate(bool runtime)
{
    // Without a strategy the function returns before the clearing at its end, so the stored values
    // survive.
    const std::shared_ptr<TAutoStrategy> strategy = FOwner.Strategy();
    if (!strategy)
        return;
    const std::vector<std::shared_ptr<TAutoRule>> rules = strategy->RulesView();
    const int count = static_cast<int>(rules.size());
    const qint32 strategyId = strategy->Id();

    // Held to the end, so other threads never see links resolved while the stored values still
    // remain.
    std::lock_guard guard(FLock);
    if (!runtime) {
        // A freed link locks to null just like an unset one, so it too is replaced from the stored
        // values.
        if (!FDesignTime.lock()) {
            std::shared_ptr<TAutoRule> found;
            if (FStoredIdx >= 0 && FStoredIdx < count)
                found = rules[static_cast<std::size_t>(FStoredIdx)];
            // The Id is tried only when the index gave no rule. "3.17" splits into 3, which must
            // equal this strategy's Id, and 17, the rule to search for; text without a dot is
            // ignored.
            const qsizetype dot = FStoredId.indexOf(QLatin1Char('.'));
            if (!found && dot >= 0 && IdOf(FStoredId.left(dot)) == strategyId) {
                const qint32 ruleId = IdOf(FStoredId.mid(dot + 1));
                for (const auto& rule : rules)
                    if (rule->Id() == ruleId) {
                        found = rule;
                        break;
                    }
            }
            if (found)
                FDesignTime = found;
        }
    } else {
        // A strategy loaded for running resolved its design link already:
        // its place stands for the stored index.
        int index = FStoredIdx;
        // Must run before the reset below, which drops the only other source of the position.
        if (index < 0)
            if (const std::shared_ptr<TAutoRule> linked = FDesignTime.lock())
                index = IndexIn(rules, linked.get());
        FDesignTime.reset();
        // With tags 0, 5, 5, 0, 5 and index 1, the rules at 1, 2 and 4 are linked; index 2 gives 2
        // and 4, since earlier rules are not scanned. A tag of 0 links nothing, not even the rule
        // itself.
        if (FRuntime.empty() && index >= 0 && index < count) {
            const qint64 tag = rules[static_cast<std::size_t>(index)]->Tag();
            if (tag > 0)
                for (int i = index; i < count; ++i)
                    if (rules[static_cast<std::size_t>(i)]->Tag() == tag)
                        FRuntime.push_back(rules[static_cast<std::size_t>(i)]);
        }
    }
    // Applies in both modes, but links found by tag above take precedence. Indexes outside the
    // list are skipped and repeated ones are kept.
    if (!FStoredIdxs.isEmpty() && FRuntime.empty())
        for (const int index : std::as_const(FStoredIdxs))
            if (index >= 0 && index < count)
                FRuntime.push_back(rules[static_cast<std::size_t>(index)]);
    // Clearing prevents a later call from applying these positions to a rule order that has
    // changed since.
    FStoredIdx = -1;
    FStoredId.clear();
    FStoredIdxs.clear();
}

int TRuleLinks::StoredIndex() const
{
    std::lock_guard guard(FLock);
    return FStoredIdx;
}

void TRuleLinks::SetStoredIndex(int index)
{
    std::lock_guard guard(FLock);
    // Every negative value is folded into -1, the single mark for no index.
    FStoredIdx = index < 0 ? -1 : index;
}

QString TRuleLinks::StoredId() const
{
    std::lock_guard guard(FLock);
    return FStoredId;
}

QList<int> TRuleLinks::StoredIndexes() const
{
    std::lock_guard guard(FLock);
    return FStoredIdxs;
}

QString TRuleLinks::LinkedRulesText(const QString& none) const
{
    const auto quoted = [](const std::shared_ptr<TAutoRule>& rule) -> QString {
        return QLatin1Char('"') + rule->RuleName() + QLatin1Char('"');
    };
    if (const std::shared_ptr<TAutoRule> linked = DesignTimeRule())
        return quoted(linked);
    const std::vector<std::shared_ptr<TAutoRule>> runtime = RuntimeRules();
    // Past this check the list has at least one rule, so front and back are valid; a single rule A
    // shows as ["A".."A"].
    if (runtime.empty())
        return none;
    return QLatin1Char('[') + quoted(runtime.front()) + QStringLiteral("..") + quoted(runtime.back())
        + QLatin1Char(']');
}
