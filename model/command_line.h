#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Command-line switches, written "-name" or "/name" with the case of the
// name ignored; a value follows a colon ("-bfhost:example.com"). The first
// argument (the program) is never examined. The forms without an argument
// list read the running program's arguments.

// Whether the text starts with "-" or "/".
bool IsSwitch(const QString& text);

// A switch whose name (all after the first character) is `name`.
bool SwitchEquals(const QString& argument, const QString& name);

// A switch whose name, up to the first `separator` (or the end), is `name`.
bool SwitchNameEquals(const QString& argument, const QString& name, QChar separator);

// Whether an argument is exactly the switch: one with a value does not count.
bool HasCmdLineSwitch(const QStringList& arguments, const QString& name);
bool HasCmdLineSwitch(const QString& name);

// Sets `value` to the default, then to the value of the first argument that
// is the switch with or without a value (an empty value keeps the default).
// Returns whether there is such an argument.
bool GetCmdLineSwitchValue(const QStringList& arguments, const QString& name, QString& value,
    const QString& defaultValue = QString());
bool GetCmdLineSwitchValue(
    const QString& name, QString& value, const QString& defaultValue = QString());
