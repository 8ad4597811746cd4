#pragma once

#include <model/translation.h>

#include <QObject>
#include <QString>

// Small helpers the login windows build their controls with.

// A user-interface text through the translation routine.
inline QString Tr(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

// `object` named as the control it stands for (tests find controls by it).
template <typename T> T* Named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}
