/*
 * Creates streamed objects by class name from factories registered beforehand. RegisterStreamClass
 * fills one process-wide registry, and the lookups read it; a mutex guards its three hashes, which
 * registration updates together. CreateStreamObject tries the exact spelling, then the lower-case
 * key, and runs the factory it found.
 */
#include <model/stream_class_registry.h>

#include <model/persistent.h>

#include <QHash>

#include <mutex>

namespace {

struct TRegisteredClass {
    QString Name;
    const QMetaObject* MetaObject = nullptr;
    TStreamClassFactory Factory = nullptr;
};

// Registration happens at start-up; reading may happen on any thread.
struct TRegistry {
    std::mutex Lock;
    QHash<QString, TRegisteredClass> ByName; // by lower-case name
    QHash<QString, TStreamClassFactory> ByExactName; // as registered
    QHash<const QMetaObject*, QString> NameOf;
};

TRegistry& Registry()
{
    // Built on the first call, so registration from another file's static initialiser finds it
    // ready.
    static TRegistry registry;
    return registry;
}

} // namespace

void RegisterStreamClass(const QString& name, const QMetaObject* metaObject,
    TStreamClassFactory factory)
{
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    const QString key = name.toLower();
    // The first registration of a name wins, whatever its letter case: after "TFoo", "tfoo" is
    // ignored.
    if (registry.ByName.contains(key))
        return;
    registry.ByName.insert(key, TRegisteredClass{name, metaObject, factory});
    registry.ByExactName.insert(name, factory);
    // A class registered under two names can be created by both, but its first name is the one
    // reported.
    if (!registry.NameOf.contains(metaObject))
        registry.NameOf.insert(metaObject, name);
}

std::unique_ptr<TStreamable> CreateStreamObject(const QString& name)
{
    TStreamClassFactory factory = nullptr;
    {
        TRegistry& registry = Registry();
        std::lock_guard guard(registry.Lock);
        // Writers give the name as registered: no lower-case copy then.
        const auto exact = registry.ByExactName.constFind(name);
        if (exact != registry.ByExactName.cend()) {
            factory = *exact;
        } else {
            const auto it = registry.ByName.constFind(name.toLower());
            if (it == registry.ByName.cend())
                return nullptr;
            factory = it->Factory;
        }
    }
    // Called after the lock is released: the mutex is not re-entrant, so a constructor using the
    // registry would otherwise block itself.
    return factory();
}

bool IsStreamClassRegistered(const QString& name)
{
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    return registry.ByName.contains(name.toLower());
}

QString RegisteredStreamClassName(const QMetaObject* metaObject)
{
    TRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    return registry.NameOf.value(metaObject);
}
