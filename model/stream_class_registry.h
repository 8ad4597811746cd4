#pragma once

#include <QMetaObject>
#include <QString>

#include <memory>

class TStreamable;

// The classes that object streams may create, by the name their blocks give.
// Nothing else is ever created from a stream. Names compare with letter case
// ignored; registering a name again changes nothing.

using TStreamClassFactory = std::unique_ptr<TStreamable> (*)();

void RegisterStreamClass(const QString& name, const QMetaObject* metaObject,
    TStreamClassFactory factory);

template <typename T>
void RegisterStreamClass(const QString& name)
{
    RegisterStreamClass(name, &T::staticMetaObject,
        []() -> std::unique_ptr<TStreamable> { return std::make_unique<T>(); });
}

// A new object of the registered class; null when no class has that name.
std::unique_ptr<TStreamable> CreateStreamObject(const QString& name);
bool IsStreamClassRegistered(const QString& name);
// The name a class was registered under ("" when it was not).
QString RegisteredStreamClassName(const QMetaObject* metaObject);
