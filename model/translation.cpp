#include <model/translation.h>

QString TranslateText(const QString& text)
{
    return text;
}

void TranslateForm(QObject* /*form*/)
{
}

void IgnoreClassForTranslation(const QMetaObject* /*controlClass*/)
{
}
