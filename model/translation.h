#pragma once

#include <QString>

class QObject;
struct QMetaObject;

// The hooks every user-visible text passes through. The program ships in one
// language, so they change nothing; they stay so that a translation can be
// plugged in at one place.

// The text to show for `text`: the text itself.
QString TranslateText(const QString& text);
// The same for a built-in Latin-1 text.
QString TranslateText(const char* text);

// Called at the start of some windows' creation; does nothing.
void TranslateForm(QObject* form);

// Called at start-up for control classes a translation must leave alone (the
// browser controls of the web-page login); does nothing.
void IgnoreClassForTranslation(const QMetaObject* controlClass);
