#pragma once

#include <model/date_time.h>
#include <model/exception.h>

#include <QHash>
#include <QStringList>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// User variables: named values that rules set and read while they run. Each
// lives in one scope: global, one sport's, one event's or one market's.
// Reading a name for a market looks in the market's scope, then its event's,
// its sport's and the global scope, so a nearer value hides a farther one.
// Values are numbers, texts and Booleans (a selection travels as JSON text).
// Names and context keys are case-sensitive. Nothing is saved.
//
// One re-entrant lock of the store guards every scope and all metadata; each
// operation takes it, so any thread may call any of them.

// A name or a context key that must not be empty: "%s cannot be empty.".
class EArgumentException : public ExceptionOf<EArgumentException> {
public:
    using ExceptionOf::ExceptionOf;
};

enum TVarScope : quint8 { vsMarket, vsEvent, vsSport, vsGlobal };

// The point of view of one market; an empty id means the context has no such
// level (a context limited to a level leaves the ids below it empty).
struct TAppVarContext {
    QString SportId;
    QString SportName;
    QString EventId;
    QString EventName;
    TDateTime EventStartTime = 0;
    QString MarketId;
    QString MarketName;
};

// What is known of one scope, for the variables manager.
struct TScopeEntry {
    QString ContextKey;
    QString DisplayName;
    QString ParentKey;
    TDateTime StartTime = 0;

    bool operator==(const TScopeEntry&) const = default;
};

using TAppVarLock = std::shared_ptr<std::recursive_mutex>;
using TAppVarList = std::vector<std::pair<QString, QVariant>>;

// The variables of one scope.
class TAppVarScopeStore {
public:
    explicit TAppVarScopeStore(TAppVarLock lock);
    TAppVarScopeStore(const TAppVarScopeStore&) = delete;
    TAppVarScopeStore& operator=(const TAppVarScopeStore&) = delete;

    void Clear();
    // Adds or replaces.
    void SetVar(const QString& name, const QVariant& value);
    // False when absent; `value` is cleared first.
    bool TryGetVar(const QString& name, QVariant& value) const;
    // True when it existed.
    bool RemoveVar(const QString& name);
    TAppVarList ListVars() const;
    int Count() const;

private:
    TAppVarLock FLock;
    QHash<QString, QVariant> FVars;
};

using TAppVarScope = std::shared_ptr<TAppVarScopeStore>;

// Every scope of one level by context key, with their metadata. A scope may
// exist without metadata and metadata without a scope. Scopes are handed out
// shared: one removed while a caller holds it stays valid for that caller
// but is no longer part of the store.
class TAppVarScopeCollection {
public:
    explicit TAppVarScopeCollection(TAppVarLock lock);
    TAppVarScopeCollection(const TAppVarScopeCollection&) = delete;
    TAppVarScopeCollection& operator=(const TAppVarScopeCollection&) = delete;

    // The scope of the key, made empty when missing (without metadata).
    TAppVarScope Scope(const QString& contextKey);
    // False for an empty key or a key without a scope.
    bool TryScope(const QString& contextKey, TAppVarScope& scope) const;
    void ClearAll();
    // The key's scope and metadata; nothing for an empty key.
    void ClearContext(const QString& contextKey);
    // Adds or replaces the key's metadata.
    void RegisterScope(const QString& contextKey, const QString& displayName, TDateTime startTime,
                       const QString& parentKey);
    // Moves the old key's scope to the new key, and its metadata (with the
    // new key, name and start time) unless the new key has metadata already;
    // nothing when the new key has a scope or the old key has none.
    void UpdateContextKey(const QString& oldKey, const QString& newKey, TDateTime newStartTime,
                          const QString& newDisplayName);
    // Metadata whose parent is the old key gets the new key as parent.
    void UpdateParentKeys(const QString& oldKey, const QString& newKey);
    // The keys of every scope.
    QStringList ContextKeys() const;
    std::vector<TScopeEntry> ScopeInfos() const;
    bool TryScopeInfo(const QString& contextKey, TScopeEntry& entry) const;

private:
    friend class TAppVarStore;

    // A scope of the key holds a variable.
    bool HoldsVars(const QString& contextKey) const;
    // The keys whose metadata names `parentKey` as parent.
    QStringList ChildKeys(const QString& parentKey) const;

    TAppVarLock FLock;
    QHash<QString, TAppVarScope> FScopes;
    QHash<QString, TScopeEntry> FInfos;
};

class TAppVarStore {
public:
    TAppVarStore();
    ~TAppVarStore();
    TAppVarStore(const TAppVarStore&) = delete;
    TAppVarStore& operator=(const TAppVarStore&) = delete;

    TAppVarScopeStore& GlobalScope() { return *FGlobalScope; }
    TAppVarScopeCollection& SportScopes() { return FSportScopes; }
    TAppVarScopeCollection& EventScopes() { return FEventScopes; }
    TAppVarScopeCollection& MarketScopes() { return FMarketScopes; }

    void ClearAll();
    // Market, event and sport levels: the key's scope, or every scope of the
    // level for an empty key. The global level: every global variable.
    void ClearScope(TVarScope level, const QString& contextKey);

    // The nearest value of the name for the context: market, event, sport,
    // then global.
    bool TryGetResolved(const QString& name, const TAppVarContext& context, QVariant& value) const;
    QVariant GetResolved(const QString& name, const TAppVarContext& context,
                         const QVariant& defaultValue = {}) const;
    bool ExistsResolved(const QString& name, const TAppVarContext& context) const;

    // Registers the metadata of every level the context has, then sets the
    // name in the context's scope of `level` (made when missing).
    void SetVarInContext(const QString& name, const QVariant& value, const TAppVarContext& context,
                         TVarScope level);

    // After a variable was removed: drops the scope `contextKey` of `level`
    // when it is empty, then its parent and grandparent while they are empty.
    void PruneEmptyAncestors(TVarScope level, const QString& contextKey, const QString& parentKey,
                             const QString& grandparentKey);

    // Emptiness as pruning sees it: no variable in the scope nor in any scope
    // whose metadata names it as parent (down to the markets).
    bool IsMarketScopeEmpty(const QString& contextKey) const;
    bool IsEventScopeEmpty(const QString& contextKey) const;
    bool IsSportScopeEmpty(const QString& contextKey) const;

private:
    // The scope of the key holds no variable, and every child scope whose
    // metadata names it as parent is empty by `childEmpty`.
    bool IsTreeEmpty(const TAppVarScopeCollection& scopes, const QString& contextKey,
                     const TAppVarScopeCollection& children,
                     bool (TAppVarStore::*childEmpty)(const QString&) const) const;

    TAppVarLock FLock;
    TAppVarScope FGlobalScope;
    TAppVarScopeCollection FSportScopes;
    TAppVarScopeCollection FEventScopes;
    TAppVarScopeCollection FMarketScopes;
};

// The program's store, made on first use.
TAppVarStore& AppVarStore();
