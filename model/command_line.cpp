/*
 * Looks up switches in an argument list, either one passed in or the running program's own. The
 * overloads without a list fetch the arguments and hand them to those that take one, which scan
 * from index 1 and stop at the first match. A plain switch has to match the whole argument after
 * its first character, while a switch with a value is matched only up to the colon.
 */
#include <model/command_line.h>

#include <QCoreApplication>

namespace {

QStringList ProgramArguments()
{
    // Without an application object the list is empty, so lookups find nothing and a value keeps
    // its default.
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

bool NameEquals(QStringView switchName, const QString& name)
{
    return switchName.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsSwitch(const QString& text)
{
    return text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('/'));
}

bool SwitchEquals(const QString& argument, const QString& name)
{
    return IsSwitch(argument) && NameEquals(QStringView(argument).mid(1), name);
}

bool SwitchNameEquals(const QString& argument, const QString& name, QChar separator)
{
    if (!IsSwitch(argument))
        return false;
    QStringView head(argument);
    const qsizetype at = argument.indexOf(separator);
    if (at >= 0)
        head = head.left(at);
    return NameEquals(head.mid(1), name);
}

bool HasCmdLineSwitch(const QStringList& arguments, const QString& name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (SwitchEquals(arguments[i], name))
            return true;
    }
    return false;
}

bool HasCmdLineSwitch(const QString& name)
{
    return HasCmdLineSwitch(ProgramArguments(), name);
}

bool GetCmdLineSwitchValue(
    const QStringList& arguments, const QString& name, QString& value, const QString& defaultValue)
{
    value = defaultValue;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!SwitchNameEquals(argument, name, QLatin1Char(':')))
            continue;
        // After the switch character, the name and the colon.
        const QString given = argument.mid(name.size() + 2);
        // For the name "bfhost", 6 + 2 = 8 characters are skipped in "-bfhost:example.com". A bare
        // "-bfhost" has only 7, so nothing is left and the default stays.
        if (!given.isEmpty())
            value = given;
        return true;
    }
    return false;
}

bool GetCmdLineSwitchValue(const QString& name, QString& value, const QString& defaultValue)
{
    return GetCmdLineSwitchValue(ProgramArguments(), name, value, defaultValue);
}
