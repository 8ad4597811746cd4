/*
 * Keeps a rule's action, conditions, time bounds and links together, and copies a rule with or
 * without its run state. Children enter through SetAction, AddCondition or, when streamed,
 * AdoptStreamChild, and each is pointed back at its rule. FLock guards the children and is
 * re-entrant, so methods here call one another while holding it. FLinkLock is a plain mutex around
 * the strategy, market, copy, wait and parent links, held only for short reads and writes.
 * CloneRule builds a fresh rule and hands it to CopyRule, which clears it, fills it, re-resolves
 * its links and, if asked, carries over the run state.
 */
#include <automation/auto_rule.h>

#include <automation/auto_strategy.h>

#include <market/read_only_market.h>

#include <model/clock.h>
#include <model/component_copy.h>
#include <model/translation.h>

#include <algorithm>

namespace {

// The object held by an object-valued property; null for any other.
TStreamable* HeldObject(const TStreamable& owner, const TPropertyInfo& property)
{
    return property.Kind == TPropertyKind::pkObject ? PropertyObject(owner.StreamTarget(), property)
                                                    : nullptr;
}

// Copies the published properties of `source` that streaming skipped (their
// stored test is false), object-valued ones excepted, to the properties of
// the same name and kind of `destination`.
void CopySkippedProperties(TStreamable& destination, const TStreamable& source)
{
    const TStreamTarget from = source.StreamTarget();
    const TStreamTarget to = destination.StreamTarget();
    const TStreamClassInfo& toInfo = StreamClassInfo(to.Meta);
    for (const TPropertyInfo& property : StreamClassInfo(from.Meta).Properties()) {
        // A simple property gets past this test when ClassStored is false or the source's own
        // stored test says no. The rest were already carried over by the streamed copy.
        if (!property.IsSimple() || (property.ClassStored && source.IsPropertyStored(property)))
            continue;
        const TPropertyInfo* target = toInfo.Find(property.Name);
        // The destination's class is searched by name, so a property that is missing there, of
        // another kind or read-only is passed over without an error.
        if (!target || target->Kind != property.Kind || !target->Writable)
            continue;
        WritePropertyValue(to, *target, ReadPropertyValue(from, property));
    }
}

// Passes the run-time names of the selection identifiers that resolve at run
// time from `source` to `destination` (the same class, paired by index).
void CopyRuntimeNames(TStreamable& destination, const TStreamable& source)
{
    for (const TPropertyInfo& property : StreamClassInfo(source.StreamTarget().Meta).Properties()) {
        const TStreamable* ident = HeldObject(source, property);
        // The null test must come first, because ident is dereferenced for the class check. The
        // check goes by class name through the stream information, so classes derived from
        // TSelectionIdent qualify too.
        if (!ident || !StreamClassInherits(ident->StreamTarget().Meta, QLatin1StringView("TSelectionIdent")))
            continue;
        const TStreamClassInfo& identInfo = StreamClassInfo(ident->StreamTarget().Meta);
        const TPropertyInfo* kind = identInfo.Find(QStringLiteral("IdentKind"));
        const TPropertyInfo* name = identInfo.Find(QStringLiteral("RuntimeName"));
        if (!kind || !name || kind->Kind != TPropertyKind::pkEnum)
            continue;
        const TStreamValue kindValue = ReadPropertyValue(ident->StreamTarget(), *kind);
        // The value's type is checked before AsIdent reads it. For any other IdentKind the
        // destination keeps the RuntimeName it has.
        if (kindValue.Type() != TStreamValue::TType::vtIdent
            || kindValue.AsIdent() != QLatin1String("ikAtRuntime"))
            continue;
        const TPropertyInfo* targetProperty
            = StreamClassInfo(destination.StreamTarget().Meta).Find(property.Name);
        TStreamable* target = targetProperty ? HeldObject(destination, *targetProperty) : nullptr;
        if (!target)
            continue;
        const TPropertyInfo* targetName
            = StreamClassInfo(target->StreamTarget().Meta).Find(QStringLiteral("RuntimeName"));
        if (targetName && targetName->Kind == name->Kind && targetName->Writable)
            WritePropertyValue(target->StreamTarget(), *targetName,
                ReadPropertyValue(ident->StreamTarget(), *name));
    }
}

} // namespace

// ---- TAutoRule ---------------------------------------------------------------

TAutoRule::TAutoRule()
    : TAutoRule(Clock().Now())
{
}

// Both bound objects are created here and the pointers are const, so what StartTime() and
// EndTime() return stays valid for the life of the rule. Later changes are assigned into these
// objects; they are not replaced.
TAutoRule::TAutoRule(TDateTime boundsTime)
    : FStartTime(std::make_unique<TRuleTime>(boundsTime))
    , FEndTime(std::make_unique<TRuleTime>(boundsTime))
{
}

// Nothing waits here: whoever runs the rule's action holds the rule.
TAutoRule::~TAutoRule() = default;

QString TAutoRule::RuleName() const
{
    return FRuleName.Value();
}

void TAutoRule::SetRuleName(const QString& value)
{
    FRuleName.SetValue(value);
}

QString TAutoRule::SelectionNameToDraw() const
{
    return FSelectionNameToDraw.Value();
}

void TAutoRule::SetSelectionNameToDraw(const QString& value)
{
    FSelectionNameToDraw.SetValue(value);
}

// The lock covers only the read of the pointer. A caller that goes on using the action while other
// threads may replace it must hold RuleLock() itself.
TRuleAction* TAutoRule::Action() const
{
    std::lock_guard guard(FLock);
    return FAction.get();
}

void TAutoRule::SetAction(std::unique_ptr<TRuleAction> action)
{
    std::lock_guard guard(FLock);
    // The back link is set before ownership moves, since `action` is empty after the move. The
    // assignment then frees the previous action, still under the lock.
    if (action)
        TakeChild(*action);
    FAction = std::move(action);
}

void TAutoRule::AddCondition(std::unique_ptr<TRuleCondition> condition)
{
    if (!condition)
        return;
    std::lock_guard guard(FLock);
    TakeChild(*condition);
    FConditions.push_back(std::move(condition));
}

// An index outside 0 to count - 1 gives null. The pointer stays owned by the rule and is good only
// until that condition is extracted or cleared.
TRuleCondition* TAutoRule::GetCondition(int index) const
{
    std::lock_guard guard(FLock);
    if (index < 0 || index >= static_cast<int>(FConditions.size()))
        return nullptr;
    return FConditions[static_cast<std::size_t>(index)].get();
}

int TAutoRule::ConditionCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FConditions.size());
}

// Compares addresses, not contents. AddCondition refuses null, so searching for null gives -1.
int TAutoRule::IndexOfCondition(const TRuleCondition* condition) const
{
    std::lock_guard guard(FLock);
    for (std::size_t i = 0; i < FConditions.size(); ++i)
        if (FConditions[i].get() == condition)
            return static_cast<int>(i);
    return -1;
}

// Moves the pointer out before erasing its slot, so the erase does not free the condition, and
// clears its back link so that it no longer points at this rule. The order of the rest is kept:
// extracting B from A, B, C leaves C at index 1.
std::unique_ptr<TRuleCondition> TAutoRule::ExtractCondition(const TRuleCondition* condition)
{
    std::lock_guard guard(FLock);
    const int index = IndexOfCondition(condition);
    if (index < 0)
        return nullptr;
    const auto it = FConditions.begin() + index;
    std::unique_ptr<TRuleCondition> taken = std::move(*it);
    FConditions.erase(it);
    taken->FRule = nullptr;
    return taken;
}

void TAutoRule::RemoveCondition(const TRuleCondition* condition)
{
    // The returned owner is a temporary that is dropped at once, which frees the condition after
    // ExtractCondition has released its own lock.
    ExtractCondition(condition);
}

void TAutoRule::ClearChildren()
{
    std::lock_guard guard(FLock);
    // Popping from the back fixes the order of destruction as last to first; vector::clear()
    // promises no order.
    while (!FConditions.empty())
        FConditions.pop_back();
    FAction.reset();
}

void TAutoRule::TakeChild(TRuleComponent& child)
{
    // A component belongs to one rule: one handed over from another rule
    // must have been extracted from it first.
    child.FRule = this;
}

// Uses the rule's own strategy if it is still alive, otherwise asks the parent rule, which does
// the same. FLinkLock is released before that call, so no two link locks are held together.
std::shared_ptr<TAutoStrategy> TAutoRule::Strategy() const
{
    std::shared_ptr<TAutoRule> parent;
    {
        std::lock_guard guard(FLinkLock);
        if (std::shared_ptr<TAutoStrategy> strategy = FStrategy.lock())
            return strategy;
        parent = FParentRule.lock();
    }
    return parent ? parent->Strategy() : nullptr;
}

void TAutoRule::SetStrategy(const std::shared_ptr<TAutoStrategy>& strategy)
{
    std::shared_ptr<TAutoStrategy> old;
    {
        std::lock_guard guard(FLinkLock);
        old = FStrategy.lock();
    }
    if (old == strategy)
        return;
    // Keeps the rule alive while it moves from one list to the other.
    const std::shared_ptr<TAutoRule> self = shared_from_this();
    // FLinkLock is not held during these calls: it is not re-entrant, so reading Strategy() on
    // this rule under it would deadlock. The rule leaves the old list before it enters the new
    // one.
    if (old)
        old->ExtractRule(this);
    if (strategy)
        strategy->InsertRule(self);
}

std::shared_ptr<TReadOnlyMarket> TAutoRule::Market() const
{
    std::lock_guard guard(FLinkLock);
    return FMarket.lock();
}

void TAutoRule::SetMarket(const std::shared_ptr<TReadOnlyMarket>& market)
{
    std::lock_guard guard(FLinkLock);
    FMarket = market;
}

std::shared_ptr<TAutoRule> TAutoRule::RuleCopy() const
{
    std::lock_guard guard(FLinkLock);
    return FRuleCopy;
}

void TAutoRule::SetRuleCopy(const std::shared_ptr<TAutoRule>& copy)
{
    std::shared_ptr<TAutoRule> previous;
    {
        std::lock_guard guard(FLinkLock);
        previous = std::exchange(FRuleCopy, copy);
    }
    // The previous copy is let go outside the lock: it may be the last
    // reference to it.
}

std::shared_ptr<IWaitIntf> TAutoRule::Wait() const
{
    std::lock_guard guard(FLinkLock);
    return FWait;
}

void TAutoRule::SetWait(const std::shared_ptr<IWaitIntf>& wait)
{
    std::lock_guard guard(FLinkLock);
    FWait = wait;
}

std::shared_ptr<TAutoRule> TAutoRule::ParentRule() const
{
    std::lock_guard guard(FLinkLock);
    return FParentRule.lock();
}

// The link is weak because the parent may hold this copy strongly through FRuleCopy; two strong
// links would keep both rules alive for good. ParentRule() gives null once the parent is gone.
void TAutoRule::SetParentRule(const std::shared_ptr<TAutoRule>& rule)
{
    std::lock_guard guard(FLinkLock);
    FParentRule = rule;
}

void TAutoRule::Assign(const TStreamable& source)
{
    const auto* rule = dynamic_cast<const TAutoRule*>(&source);
    if (!rule) {
        TIdComp::Assign(source);
        return;
    }
    // Without this test, assigning a rule to itself would clear its children before they could be
    // cloned.
    if (rule == this)
        return;
    std::lock_guard guard(FLock);
    std::lock_guard sourceGuard(rule->FLock);
    SetId(rule->Id());
    // The group of an apply-to-all copy: run-time links find the group's
    // copies by it.
    SetTag(rule->Tag());
    SetEnabled(rule->Enabled());
    FRuleName.SetValue(rule->RuleName());
    FStartTimeOn = rule->FStartTimeOn;
    FStartTime->Assign(*rule->FStartTime);
    FEndTimeOn = rule->FEndTimeOn;
    FEndTime->Assign(*rule->FEndTime);
    FMaxExecCount = rule->FMaxExecCount;
    FWaitTimeSec = rule->FWaitTimeSec;
    FRepeatForAll = rule->FRepeatForAll;
    FSelectionNameToDraw.SetValue(rule->SelectionNameToDraw());
    // AddCondition appends, so the old conditions have to go first. This also drops the old
    // action, which is what leaves the rule without one when the source has none.
    ClearChildren();
    for (const auto& condition : rule->FConditions)
        AddCondition(CloneComponentAs<TRuleCondition>(*condition));
    if (rule->FAction)
        SetAction(CloneComponentAs<TRuleAction>(*rule->FAction));
}

void TAutoRule::ValidateLinkedRules(bool runtime)
{
    std::lock_guard guard(FLock);
    for (const auto& condition : FConditions)
        condition->ValidateLinkedRules(runtime);
    if (FAction)
        FAction->ValidateLinkedRules(runtime);
}

bool TAutoRule::InTimeRange(TDateTime moment) const
{
    std::lock_guard guard(FLock);
    if (!FStartTimeOn && !FEndTimeOn)
        return false;
    // One shared pointer is kept for both tests, so the market cannot be freed between them. It
    // may be empty, and Holds then receives null.
    const std::shared_ptr<TReadOnlyMarket> market = Market();
    if (FStartTimeOn && !FStartTime->Holds(moment, market.get(), true))
        return false;
    if (FEndTimeOn && !FEndTime->Holds(moment, market.get(), false))
        return false;
    return true;
}

QString TAutoRule::GetTimeRangeStr() const
{
    std::lock_guard guard(FLock);
    if (!FStartTimeOn && !FEndTimeOn)
        return TranslateText(QStringLiteral("n/a"));
    QString text;
    if (FStartTimeOn)
        text = TranslateText(QStringLiteral("from")) + QLatin1Char(' ') + FStartTime->GetDescr();
    if (FEndTimeOn) {
        // The space is added only after a start text: with just the end bound on, the result
        // begins directly with the word for "to".
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += TranslateText(QStringLiteral("to")) + QLatin1Char(' ') + FEndTime->GetDescr();
    }
    return text;
}

std::vector<TConditionData> TAutoRule::GetConditionDescr() const
{
    std::lock_guard guard(FLock);
    std::vector<TConditionData> list;
    list.reserve(FConditions.size());
    for (const auto& condition : FConditions) {
        TConditionData data;
        data.LastState = condition->LastState();
        const QString debug = condition->DebugStr();
        // A condition with debug text "5 > 3" and display text "Price" reads "5 > 3 | Price";
        // without debug text it is just "Price".
        data.Description = debug.isEmpty()
            ? condition->GetDisplayStr().trimmed()
            : QString(debug + QLatin1String(" | ") + condition->GetDisplayStr()).trimmed();
        list.push_back(std::move(data));
    }
    return list;
}

// A bound object is streamed only while its switch is on, so streaming alone loses the times of a
// bound that is off. CloneRule copies the bounds separately for that reason.
bool TAutoRule::IsPropertyStored(const TPropertyInfo& property) const
{
    if (property.Kind == TPropertyKind::pkObject) {
        if (property.Name == QLatin1String("StartTime"))
            return FStartTimeOn;
        if (property.Name == QLatin1String("EndTime"))
            return FEndTimeOn;
    }
    return true;
}

// The list holds plain pointers that the rule still owns. Hold RuleLock() while using it if the
// children may change.
QList<TStreamable*> TAutoRule::StreamChildren() const
{
    std::lock_guard guard(FLock);
    QList<TStreamable*> children;
    children.reserve(static_cast<qsizetype>(FConditions.size()) + 1);
    if (FAction)
        children.append(FAction.get());
    for (const auto& condition : FConditions)
        children.append(condition.get());
    return children;
}

// Ownership is released only once the cast has shown the type, and is wrapped again at once. For
// any other type null is returned and `child` is freed on the way out, as it is when the second
// action raises.
TStreamable* TAutoRule::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    if (auto* condition = dynamic_cast<TRuleCondition*>(child.get())) {
        child.release();
        AddCondition(std::unique_ptr<TRuleCondition>(condition));
        return condition;
    }
    if (auto* action = dynamic_cast<TRuleAction*>(child.get())) {
        // Written files hold one action block per rule: a second one is
        // damage, and taking it would silently drop the first.
        if (Action())
            throw EReadError(QString::fromLatin1(SRuleSecondAction).arg(RuleName(), child->StreamClassName()));
        child.release();
        SetAction(std::unique_ptr<TRuleAction>(action));
        return action;
    }
    return nullptr;
}

// ---- Copies ------------------------------------------------------------------

void CopyRule(TAutoRule& destination, const TAutoRule& source, bool copyRunState,
    bool copyRuntimeNames)
{
    // Both locks are held to the end, so children, names and run state come from one state of the
    // source. The calls below lock again, which the recursive mutex permits.
    std::lock_guard guard(destination.RuleLock());
    std::lock_guard sourceGuard(source.RuleLock());
    // Added conditions are appended and AdoptStreamChild refuses a second action, so the
    // destination must be empty before the copy. It must also be a different rule from the source,
    // whose children would otherwise be lost here.
    destination.ClearChildren();
    CopyComponent(destination, source);
    CopySkippedProperties(destination, source);
    if (copyRuntimeNames) {
        if (source.Action() && destination.Action())
            CopyRuntimeNames(*destination.Action(), *source.Action());
        // Conditions are paired by index, and the smaller count keeps GetCondition from returning
        // null: with 3 and 2 conditions only indexes 0 and 1 are visited.
        const int count = std::min(source.ConditionCount(), destination.ConditionCount());
        for (int i = 0; i < count; ++i)
            CopyRuntimeNames(*destination.GetCondition(i), *source.GetCondition(i));
    }
    // Runs after the children and their properties are in place, since the links to resolve belong
    // to the new action and conditions.
    destination.ValidateLinkedRules(false);
    if (copyRunState) {
        destination.SetLastProcessTime(source.LastProcessTime());
        destination.SetLastExecTime(source.LastExecTime());
        destination.SetExecCount(source.ExecCount());
        destination.SetLastErrorMsg(source.LastErrorMsg());
        destination.SetConditionErrorMsg(source.ConditionErrorMsg());
        const int count = std::min(source.ConditionCount(), destination.ConditionCount());
        for (int i = 0; i < count; ++i) {
            destination.GetCondition(i)->SetDebugStr(source.GetCondition(i)->DebugStr());
            destination.GetCondition(i)->SetLastState(source.GetCondition(i)->LastState());
        }
    }
}

std::shared_ptr<TAutoRule> CloneRule(const TAutoRule& source, bool copyRunState,
    bool copyRuntimeNames)
{
    // The 0.0 only avoids asking the clock; the two Assign calls below overwrite it. Without them
    // a bound that is off would keep 0.0 in the copy.
    auto rule = std::make_shared<TAutoRule>(0.0);
    // Bounds that are off are not streamed: the copy takes them as they are.
    {
        std::lock_guard guard(source.RuleLock());
        rule->StartTime()->Assign(*source.StartTime());
        rule->EndTime()->Assign(*source.EndTime());
    }
    CopyRule(*rule, source, copyRunState, copyRuntimeNames);
    return rule;
}

// Strategy() falls back to the parent rule, so a working copy logs under its original's strategy.
// Rule Lay in strategy Main gives 'Lay' rule of the 'Main'; with no strategy the last pair of
// quotes is empty.
IEventLogEntry NewRuleEventLogEntry(const TAutoRule& rule)
{
    const std::shared_ptr<TAutoStrategy> strategy = rule.Strategy();
    const QString name = QLatin1Char('\'') + rule.RuleName() + QLatin1String("' rule of the '")
        + (strategy ? strategy->StrategyName() : QString()) + QLatin1Char('\'');
    return NewEventLogEntry(eiStrategy, QString(), name, true);
}
