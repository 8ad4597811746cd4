/*
 * Hands texts back unchanged; the Latin-1 overload converts and then calls the other one.
 */
#include <model/translation.h>

QString TranslateText(const QString& text)
{
    return text;
}

QString TranslateText(const char* text)
{
    return TranslateText(QString::fromLatin1(text));
}

void TranslateForm(QObject* /*form*/)
{
}

void IgnoreClassForTranslation(const QMetaObject* /*controlClass*/)
{
}
