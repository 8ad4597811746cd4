/*
 * Adds a Chromium flag to the process environment, at most once and only for an effective user id
 * of 0.
 */
#include <ui/login/web_engine_setup.h>

#include <model/event_log.h>

#include <QByteArray>
#include <QList>

#include <mutex>

#include <unistd.h>

QByteArray ChromiumFlagsWithoutSandbox(const QByteArray& flags)
{
    // Whole words are compared, so a longer flag that merely starts the same does not count. Flags
    // that hold it come back unchanged, which PrepareWebEngineStart recognises by comparing; "--a"
    // becomes "--a --no-sandbox".
    const QList<QByteArray> words = flags.simplified().split(' ');
    if (words.contains(QByteArray(NoSandboxFlag)))
        return flags;
    const QByteArray trimmed = flags.trimmed();
    return trimmed.isEmpty() ? QByteArray(NoSandboxFlag) : trimmed + ' ' + NoSandboxFlag;
}

void PrepareWebEngineStart()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (geteuid() != 0)
            return;
        const QByteArray flags = qgetenv(ChromiumFlagsVariable);
        const QByteArray wanted = ChromiumFlagsWithoutSandbox(flags);
        if (wanted == flags)
            return;
        qputenv(ChromiumFlagsVariable, wanted);
        qInfo("%s", NoSandboxLogText);
        if (auto entry = NewEventLogEntry(eiSystem, QLatin1String(NoSandboxLogText)))
            entry->SetDone();
    });
}
