/*
 * Keeps named values in four levels of scope and finds the one nearest to a market. One hash holds
 * the scopes of a level by context key and a second holds their metadata; the parent keys in that
 * metadata are the sole link between levels. A write registers the metadata first and then fills
 * the scope, a read walks from the market outwards, and pruning follows the parent links downwards
 * to decide whether a scope may go. The store creates one recursive mutex and shares it with its
 * collections and their scopes, so a method can hold it over several steps while the methods it
 * calls lock it again.
 */
#include <automation/user_vars.h>

#include <QStringList>

#include <algorithm>

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

// Tests the length alone, so a name of one space passes. With "Name" as `what` the error reads
// "Name cannot be empty.".
void CheckNotEmpty(const QString& value, const char* what)
{
    if (value.isEmpty())
        throw EArgumentException(QStringLiteral("%1 cannot be empty.").arg(QLatin1String(what)));
}

void CheckName(const QString& name)
{
    CheckNotEmpty(name, "Name");
}

void CheckContextKey(const QString& contextKey)
{
    CheckNotEmpty(contextKey, "ContextKey");
}

} // namespace

// ---- TAppVarScopeStore ----------------------------------------------------------

TAppVarScopeStore::TAppVarScopeStore(TAppVarLock lock)
    : FLock(std::move(lock))
{
}

void TAppVarScopeStore::Clear()
{
    TGuard guard(*FLock);
    FVars.clear();
}

void TAppVarScopeStore::SetVar(const QString& name, const QVariant& value)
{
    CheckName(name);
    TGuard guard(*FLock);
    FVars.insert(name, value);
}

bool TAppVarScopeStore::TryGetVar(const QString& name, QVariant& value) const
{
    // Cleared before the name is checked, so the caller's old value is gone even when the check
    // raises.
    value.clear();
    CheckName(name);
    TGuard guard(*FLock);
    const auto it = FVars.constFind(name);
    if (it == FVars.constEnd())
        return false;
    value = *it;
    return true;
}

bool TAppVarScopeStore::RemoveVar(const QString& name)
{
    CheckName(name);
    TGuard guard(*FLock);
    return FVars.remove(name);
}

TAppVarList TAppVarScopeStore::ListVars() const
{
    TGuard guard(*FLock);
    // A copy taken under the lock, which the caller can walk without holding it. The order is that
    // of the hash, so it is not sorted and can change.
    TAppVarList vars;
    vars.reserve(static_cast<size_t>(FVars.size()));
    for (auto it = FVars.constBegin(); it != FVars.constEnd(); ++it)
        vars.emplace_back(it.key(), it.value());
    return vars;
}

int TAppVarScopeStore::Count() const
{
    TGuard guard(*FLock);
    return static_cast<int>(FVars.size());
}

// ---- TAppVarScopeCollection -----------------------------------------------------

TAppVarScopeCollection::TAppVarScopeCollection(TAppVarLock lock)
    : FLock(std::move(lock))
{
}

TAppVarScope TAppVarScopeCollection::Scope(const QString& contextKey)
{
    CheckContextKey(contextKey);
    TGuard guard(*FLock);
    // operator[] adds a null pointer for a missing key, which is why the pointer is tested next.
    // The new scope gets the collection's own mutex, not one of its own.
    TAppVarScope& scope = FScopes[contextKey];
    if (!scope)
        scope = std::make_shared<TAppVarScopeStore>(FLock);
    return scope;
}

bool TAppVarScopeCollection::TryScope(const QString& contextKey, TAppVarScope& scope) const
{
    scope.reset();
    if (contextKey.isEmpty())
        return false;
    TGuard guard(*FLock);
    const auto it = FScopes.constFind(contextKey);
    if (it == FScopes.constEnd())
        return false;
    scope = *it;
    return true;
}

void TAppVarScopeCollection::ClearAll()
{
    TGuard guard(*FLock);
    FScopes.clear();
    FInfos.clear();
}

void TAppVarScopeCollection::ClearContext(const QString& contextKey)
{
    if (contextKey.isEmpty())
        return;
    TGuard guard(*FLock);
    FScopes.remove(contextKey);
    FInfos.remove(contextKey);
}

void TAppVarScopeCollection::RegisterScope(const QString& contextKey, const QString& displayName,
                                           TDateTime startTime, const QString& parentKey)
{
    // Touches the metadata alone: no scope is made here, so a registered key can still be absent
    // from ContextKeys.
    CheckContextKey(contextKey);
    TGuard guard(*FLock);
    FInfos.insert(contextKey, TScopeEntry{contextKey, displayName, parentKey, startTime});
}

void TAppVarScopeCollection::UpdateContextKey(const QString& oldKey, const QString& newKey,
                                              TDateTime newStartTime, const QString& newDisplayName)
{
    // A scope under an empty key could never be reached again.
    if (oldKey.isEmpty() || newKey.isEmpty())
        return;
    TGuard guard(*FLock);
    // Equal keys end here too, so renaming "A" to "A" does not refresh the name or the start time.
    if (FScopes.contains(newKey) || !FScopes.contains(oldKey))
        return;
    FScopes.insert(newKey, FScopes.take(oldKey));
    // The scope has moved by now. If the new key was registered earlier, its metadata wins and the
    // old key's entry stays where it was.
    if (FInfos.contains(newKey) || !FInfos.contains(oldKey))
        return;
    // The parent key is carried over unchanged. Entries one level down still name the old key as
    // their parent until UpdateParentKeys is called on their collection.
    TScopeEntry entry = FInfos.take(oldKey);
    entry.ContextKey = newKey;
    entry.DisplayName = newDisplayName;
    entry.StartTime = newStartTime;
    FInfos.insert(newKey, entry);
}

void TAppVarScopeCollection::UpdateParentKeys(const QString& oldKey, const QString& newKey)
{
    // Meant for the level below the renamed one: after event "E1" becomes "E2", the market
    // collection needs the call. An empty old key would match the entries that have no parent.
    TGuard guard(*FLock);
    for (TScopeEntry& entry : FInfos)
        if (entry.ParentKey == oldKey)
            entry.ParentKey = newKey;
}

QStringList TAppVarScopeCollection::ContextKeys() const
{
    TGuard guard(*FLock);
    return FScopes.keys();
}

std::vector<TScopeEntry> TAppVarScopeCollection::ScopeInfos() const
{
    TGuard guard(*FLock);
    return {FInfos.cbegin(), FInfos.cend()};
}

bool TAppVarScopeCollection::TryScopeInfo(const QString& contextKey, TScopeEntry& entry) const
{
    TGuard guard(*FLock);
    const auto it = FInfos.constFind(contextKey);
    if (it == FInfos.constEnd())
        return false;
    entry = *it;
    return true;
}

bool TAppVarScopeCollection::HoldsVars(const QString& contextKey) const
{
    TGuard guard(*FLock);
    const auto it = FScopes.constFind(contextKey);
    // Count locks the same mutex again on this thread, which works because it is recursive.
    return it != FScopes.constEnd() && (*it)->Count() > 0;
}

QStringList TAppVarScopeCollection::ChildKeys(const QString& parentKey) const
{
    TGuard guard(*FLock);
    QStringList keys;
    // Searches metadata, not scopes: a scope made through Scope without RegisterScope is not found
    // as a child.
    for (auto it = FInfos.constBegin(); it != FInfos.constEnd(); ++it)
        if (it->ParentKey == parentKey)
            keys << it.key();
    return keys;
}

// ---- TAppVarStore ---------------------------------------------------------------

TAppVarStore::TAppVarStore()
    : FLock(std::make_shared<std::recursive_mutex>())
    , FGlobalScope(std::make_shared<TAppVarScopeStore>(FLock))
    , FSportScopes(FLock)
    , FEventScopes(FLock)
    , FMarketScopes(FLock)
{
}

TAppVarStore::~TAppVarStore()
{
    // Scopes still held by callers outlive the store; their share of the mutex keeps it alive.
    ClearAll();
}

void TAppVarStore::ClearAll()
{
    TGuard guard(*FLock);
    // Emptied in place rather than replaced, because GlobalScope hands out a reference to this
    // object.
    FGlobalScope->Clear();
    FSportScopes.ClearAll();
    FEventScopes.ClearAll();
    FMarketScopes.ClearAll();
}

void TAppVarStore::ClearScope(TVarScope level, const QString& contextKey)
{
    TAppVarScopeCollection* scopes = nullptr;
    switch (level) {
    case vsMarket:
        scopes = &FMarketScopes;
        break;
    case vsEvent:
        scopes = &FEventScopes;
        break;
    case vsSport:
        scopes = &FSportScopes;
        break;
    case vsGlobal:
        FGlobalScope->Clear();
        return;
    }
    if (!scopes)
        return;
    // ClearContext ignores an empty key, so the case of the whole level has to be split off here.
    if (contextKey.isEmpty())
        scopes->ClearAll();
    else
        scopes->ClearContext(contextKey);
}

bool TAppVarStore::TryGetResolved(const QString& name, const TAppVarContext& context,
                                  QVariant& value) const
{
    value.clear();
    CheckName(name);
    // Nearest first; one lock for the whole walk.
    TGuard guard(*FLock);
    // With "X" set to 5 in event E1 and to 9 globally, a context of market M1 and event E1 misses
    // at M1, finds 5 at E1 and never reaches the 9.
    const std::pair<const TAppVarScopeCollection*, const QString*> levels[] = {
        {&FMarketScopes, &context.MarketId},
        {&FEventScopes, &context.EventId},
        {&FSportScopes, &context.SportId}};
    for (const auto& [scopes, key] : levels) {
        if (key->isEmpty())
            continue;
        // Looks in the hash directly, since Scope would create an empty scope for each key that is
        // merely read.
        const auto scope = scopes->FScopes.constFind(*key);
        if (scope != scopes->FScopes.constEnd() && (*scope)->TryGetVar(name, value))
            return true;
    }
    return FGlobalScope->TryGetVar(name, value);
}

QVariant TAppVarStore::GetResolved(const QString& name, const TAppVarContext& context,
                                   const QVariant& defaultValue) const
{
    QVariant value;
    // The default stands in only for a missing name; a variable stored with an invalid QVariant
    // counts as found and is returned as it is.
    return TryGetResolved(name, context, value) ? value : defaultValue;
}

bool TAppVarStore::ExistsResolved(const QString& name, const TAppVarContext& context) const
{
    QVariant value;
    return TryGetResolved(name, context, value);
}

void TAppVarStore::SetVarInContext(const QString& name, const QVariant& value,
                                   const TAppVarContext& context, TVarScope level)
{
    // Checked before anything is registered, so an empty name leaves no metadata behind.
    CheckName(name);
    TGuard guard(*FLock);
    // Levels other than the target are registered too, since their parent keys let pruning find a
    // market's variables from its event or sport. Repeated calls overwrite names and start times
    // with those of the context.
    if (!context.SportId.isEmpty())
        FSportScopes.RegisterScope(context.SportId, context.SportName, 0, {});
    if (!context.EventId.isEmpty())
        FEventScopes.RegisterScope(context.EventId, context.EventName, context.EventStartTime,
                                   context.SportId);
    if (!context.MarketId.isEmpty())
        FMarketScopes.RegisterScope(context.MarketId, context.MarketName, 0, context.EventId);
    switch (level) {
    case vsMarket:
        // Scope raises EArgumentException when the context has no id for the chosen level.
        FMarketScopes.Scope(context.MarketId)->SetVar(name, value);
        break;
    case vsEvent:
        FEventScopes.Scope(context.EventId)->SetVar(name, value);
        break;
    case vsSport:
        FSportScopes.Scope(context.SportId)->SetVar(name, value);
        break;
    case vsGlobal:
        FGlobalScope->SetVar(name, value);
        break;
    }
}

bool TAppVarStore::IsMarketScopeEmpty(const QString& contextKey) const
{
    return !FMarketScopes.HoldsVars(contextKey);
}

bool TAppVarStore::IsTreeEmpty(const TAppVarScopeCollection& scopes, const QString& contextKey,
                               const TAppVarScopeCollection& children,
                               bool (TAppVarStore::*childEmpty)(const QString&) const) const
{
    TGuard guard(*FLock);
    if (scopes.HoldsVars(contextKey))
        return false;
    const QStringList keys = children.ChildKeys(contextKey);
    // With no children the result is true. For sport S1 without variables, its event E1 is asked
    // through IsEventScopeEmpty, which asks market M1 in turn; one variable in M1 makes all three
    // non-empty.
    return std::all_of(keys.cbegin(), keys.cend(),
                       [this, childEmpty](const QString& key) { return (this->*childEmpty)(key); });
}

bool TAppVarStore::IsEventScopeEmpty(const QString& contextKey) const
{
    return IsTreeEmpty(FEventScopes, contextKey, FMarketScopes, &TAppVarStore::IsMarketScopeEmpty);
}

bool TAppVarStore::IsSportScopeEmpty(const QString& contextKey) const
{
    return IsTreeEmpty(FSportScopes, contextKey, FEventScopes, &TAppVarStore::IsEventScopeEmpty);
}

void TAppVarStore::PruneEmptyAncestors(TVarScope level, const QString& contextKey,
                                       const QString& parentKey, const QString& grandparentKey)
{
    // Held across the tests and the removals, so no other thread can set a variable in a scope
    // between finding it empty and dropping it.
    TGuard guard(*FLock);
    switch (level) {
    case vsMarket:
        if (!IsMarketScopeEmpty(contextKey))
            return;
        FMarketScopes.ClearContext(contextKey);
        // Climbing stops at the first level still in use: if M1 is empty but its sibling M2 under
        // E1 holds a variable, M1 goes, E1 stays and the sport is not looked at. The ancestors are
        // the keys passed in, not those in the metadata.
        if (parentKey.isEmpty() || !IsEventScopeEmpty(parentKey))
            return;
        FEventScopes.ClearContext(parentKey);
        if (!grandparentKey.isEmpty() && IsSportScopeEmpty(grandparentKey))
            FSportScopes.ClearContext(grandparentKey);
        return;
    case vsEvent:
        if (!IsEventScopeEmpty(contextKey))
            return;
        FEventScopes.ClearContext(contextKey);
        if (!parentKey.isEmpty() && IsSportScopeEmpty(parentKey))
            FSportScopes.ClearContext(parentKey);
        return;
    case vsSport:
        if (IsSportScopeEmpty(contextKey))
            FSportScopes.ClearContext(contextKey);
        return;
    case vsGlobal:
        return;
    }
}

TAppVarStore& AppVarStore()
{
    // A function-local static: C++ makes its first construction thread-safe, and its destructor
    // runs at program exit.
    static TAppVarStore store;
    return store;
}
