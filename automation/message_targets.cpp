/*
 * Builds the texts that name message recipients and keeps the confirmed ones in the application
 * settings. The two builders bring addresses and chat ids into one form; because lookups compare
 * whole strings exactly, a target is found again when it was built the same way. The list is not
 * cached: a call reads it from QSettings, and a mutex shared by the functions covers a read as
 * well as a complete read-modify-write.
 */
#include <automation/message_targets.h>

#include <model/translation.h>

#include <QSettings>

#include <mutex>

namespace {

constexpr char MailPrefix[] = "mailto:";
constexpr char TelegramPrefix[] = "telegram:";

// Confirmations change from the user-interface thread while actions read
// them on others: one read-modify-write at a time.
std::mutex TargetsLock;

QString SettingsKey()
{
    return QLatin1String(MessageTargetsSettingsGroup) + QLatin1Char('/') + QLatin1String(ConfirmedMessageTargetsName);
}

QStringList ReadTargets()
{
    return QSettings().value(SettingsKey()).toStringList();
}

void WriteTargets(const QStringList& targets)
{
    // The explicit sync puts the list into permanent storage before the caller gives up the lock.
    QSettings settings;
    settings.setValue(SettingsKey(), targets);
    settings.sync();
}

} // namespace

QString MailMessageTarget(const QString& address)
{
    return QLatin1String(MailPrefix) + address.trimmed().toLower();
}

QString TelegramMessageTarget(const QString& chatId)
{
    return QLatin1String(TelegramPrefix) + chatId.trimmed();
}

QString MessageTargetDisplay(const QString& target)
{
    // sizeof counts the terminating zero, hence the - 1: "mailto:" takes 8 bytes and 7 characters
    // are cut.
    if (target.startsWith(QLatin1String(MailPrefix)))
        return target.mid(static_cast<qsizetype>(sizeof MailPrefix) - 1);
    if (target.startsWith(QLatin1String(TelegramPrefix)))
        return TranslateText(QStringLiteral("Telegram chat %1"))
            .arg(target.mid(static_cast<qsizetype>(sizeof TelegramPrefix) - 1));
    return target;
}

QStringList ConfirmedMessageTargets()
{
    std::lock_guard guard(TargetsLock);
    return ReadTargets();
}

bool IsMessageTargetConfirmed(const QString& target)
{
    // The lock is taken inside the call. The mutex is not recursive, so this must not be called
    // with TargetsLock held.
    return ConfirmedMessageTargets().contains(target);
}

void ConfirmMessageTarget(const QString& target)
{
    std::lock_guard guard(TargetsLock);
    QStringList targets = ReadTargets();
    if (targets.contains(target))
        return;
    targets.append(target);
    WriteTargets(targets);
}

void ForgetMessageTarget(const QString& target)
{
    std::lock_guard guard(TargetsLock);
    QStringList targets = ReadTargets();
    if (targets.removeAll(target) > 0)
        WriteTargets(targets);
}

QStringList UnconfirmedMessageTargets(const IMessageTargetHolder& holder)
{
    // One snapshot serves the whole loop; the second test below keeps a target named twice from
    // being reported twice.
    const QStringList confirmed = ConfirmedMessageTargets();
    QStringList missing;
    for (const QString& target : holder.MessageTargets())
        if (!confirmed.contains(target) && !missing.contains(target))
            missing.append(target);
    return missing;
}
