/*
 * Keeps two lists of classes, one for actions and one for conditions, in a single registry guarded
 * by one mutex. Registering a class enters it in the object streams, builds one sample object to
 * learn its display name and then stores the entry. Callers list the display names, turn a chosen
 * one into a meta-object and pass that back to get a new object, which the object streams make by
 * class name. A class must therefore be registered before it can be found or created here.
 */
#include <automation/rule_registry.h>

#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct TRuleClass {
    // The identity of the class: Contains compares this pointer, not the names.
    const QMetaObject* MetaObject = nullptr;
    QString ClassName;
    QString DisplayName;
};

// Registration happens at start-up; lists and look-ups may come from any
// thread.
struct TRuleRegistry {
    // Guards both lists. It is not recursive, so code that holds it must not call a function that
    // locks it again.
    std::mutex Lock;
    std::vector<TRuleClass> Actions; // by class name
    std::vector<TRuleClass> Conditions; // in registration order
};

TRuleRegistry& Registry()
{
    // Built on first use, which the language makes thread-safe, so a registration made during
    // static initialisation finds it ready too.
    static TRuleRegistry registry;
    return registry;
}

QString ClassNameOf(const QMetaObject* metaObject)
{
    // Drops the namespaces: in "Ns::TFoo" the last "::" is at 2, so the text from 4 on, "TFoo", is
    // left. MakeEntry and NewOf both go through here, so an object is asked for under the name it
    // was registered with.
    const QString name = QString::fromLatin1(metaObject->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

bool Contains(const std::vector<TRuleClass>& classes, const QMetaObject* metaObject)
{
    return std::any_of(classes.begin(), classes.end(),
        [metaObject](const TRuleClass& item) { return item.MetaObject == metaObject; });
}

// Registers the class with the object streams and makes one object to ask
// for its display name.
template <typename TBase>
TRuleClass MakeEntry(const QMetaObject* metaObject, TStreamClassFactory factory,
    QString (TBase::*displayName)() const)
{
    TRuleClass entry;
    entry.MetaObject = metaObject;
    entry.ClassName = ClassNameOf(metaObject);
    RegisterStreamClass(entry.ClassName, metaObject, factory);
    // The sample lives only until the return. If it is no TBase, the display name stays empty and
    // the name lists leave the class out.
    const std::unique_ptr<TStreamable> sample = factory();
    if (const auto* typed = dynamic_cast<const TBase*>(sample.get()))
        entry.DisplayName = (typed->*displayName)();
    return entry;
}

const QMetaObject* FindByName(std::vector<TRuleClass>& classes, const QString& name)
{
    std::lock_guard guard(Registry().Lock);
    for (const TRuleClass& item : classes)
        if (item.DisplayName == name)
            return item.MetaObject;
    return nullptr;
}

template <typename T>
std::unique_ptr<T> NewOf(std::vector<TRuleClass>& classes, const QMetaObject* metaObject)
{
    {
        // The lock covers the look-up alone; the object's constructor runs without it and may use
        // the registry itself.
        std::lock_guard guard(Registry().Lock);
        if (!metaObject || !Contains(classes, metaObject))
            return nullptr;
    }
    std::unique_ptr<TStreamable> object = CreateStreamObject(ClassNameOf(metaObject));
    auto* typed = dynamic_cast<T*>(object.get());
    if (!typed)
        return nullptr;
    // Ownership passes on only after the cast has succeeded; on the return above, `object` still
    // owns the instance and deletes it.
    object.release();
    return std::unique_ptr<T>(typed);
}

} // namespace

void RegisterRuleActionClass(const QMetaObject* metaObject, TStreamClassFactory factory)
{
    TRuleRegistry& registry = Registry();
    {
        // The lock is let go before MakeEntry, because that runs the factory and the class's own
        // code, which would deadlock if it came back to the registry.
        std::lock_guard guard(registry.Lock);
        if (Contains(registry.Actions, metaObject))
            return;
    }
    TRuleClass entry = MakeEntry<TRuleAction>(metaObject, factory, &TRuleAction::GetActionName);
    std::lock_guard guard(registry.Lock);
    // Another thread may have registered the class while the lock was free, so the check is
    // repeated before the insertion.
    if (Contains(registry.Actions, metaObject))
        return;
    // Inserting at the upper bound keeps the list sorted without a later sort: "TClose" goes
    // between "TBack" and "TLay". Names that differ only in letter case stay in the order they
    // came.
    const auto at = std::upper_bound(registry.Actions.begin(), registry.Actions.end(), entry,
        [](const TRuleClass& a, const TRuleClass& b) {
            return a.ClassName.compare(b.ClassName, Qt::CaseInsensitive) < 0;
        });
    registry.Actions.insert(at, std::move(entry));
}

void RegisterRuleConditionClass(const QMetaObject* metaObject, TStreamClassFactory factory)
{
    TRuleRegistry& registry = Registry();
    {
        std::lock_guard guard(registry.Lock);
        if (Contains(registry.Conditions, metaObject))
            return;
    }
    TRuleClass entry
        = MakeEntry<TRuleCondition>(metaObject, factory, &TRuleCondition::GetConditionName);
    std::lock_guard guard(registry.Lock);
    if (Contains(registry.Conditions, metaObject))
        return;
    registry.Conditions.push_back(std::move(entry));
}

QStringList ListRuleActionNames()
{
    TRuleRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    QStringList names;
    for (const TRuleClass& item : registry.Actions)
        if (!item.DisplayName.isEmpty())
            names.append(item.DisplayName);
    return names;
}

QStringList ListRuleConditionNames(const QList<TRuleConditionKind>& kinds)
{
    TRuleRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    QStringList names;
    // The kind is worked out from the meta-object at each call and not stored. This runs under the
    // lock, which GetRuleConditionKind does not take. An empty `kinds` gives an empty list.
    for (const TRuleClass& item : registry.Conditions)
        if (!item.DisplayName.isEmpty() && kinds.contains(GetRuleConditionKind(item.MetaObject)))
            names.append(item.DisplayName);
    return names;
}

TRuleConditionKind GetRuleConditionKind(const QMetaObject* metaObject)
{
    if (!metaObject || !metaObject->inherits(&TRuleCondition::staticMetaObject))
        throw ERuleException(QString::fromLatin1(SUnknownConditionType));
    if (StreamClassInherits(metaObject, QLatin1StringView("TSelectionCondition")))
        return rkSelection;
    if (StreamClassInherits(metaObject, QLatin1StringView("TMarketCondition")))
        return rkMarket;
    if (StreamClassInherits(metaObject, QLatin1StringView("TLinkedRuleCondition")))
        return rkLinkedRule;
    return rkRule;
}

const QMetaObject* FindRuleActionClass(const QString& name)
{
    return FindByName(Registry().Actions, name);
}

const QMetaObject* FindRuleConditionClass(const QString& name)
{
    return FindByName(Registry().Conditions, name);
}

std::unique_ptr<TRuleAction> NewRuleAction(const QMetaObject* metaObject)
{
    return NewOf<TRuleAction>(Registry().Actions, metaObject);
}

std::unique_ptr<TRuleCondition> NewRuleCondition(const QMetaObject* metaObject)
{
    return NewOf<TRuleCondition>(Registry().Conditions, metaObject);
}

void RegisterRuleModelClasses()
{
    // These two go to the object streams only, so they never show up among the actions or
    // conditions.
    RegisterStreamClass<TAutoStrategy>(QStringLiteral("TAutoStrategy"));
    RegisterStreamClass<TAutoRule>(QStringLiteral("TAutoRule"));
}
