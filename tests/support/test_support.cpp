#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QThread::msleep(1);
    }
    return true;
}

void PumpEvents(int milliSeconds)
{
    QDeadlineTimer deadline(milliSeconds);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, 0);
    } while (!deadline.hasExpired());
}

QString FixturesDir()
{
    const QString overridden = qEnvironmentVariable("SKELVOR_FIXTURES");
    const QStringList candidates = {
        overridden,
        QStringLiteral(SKELVOR_SOURCE_DIR "/../shared/fixtures"),
    };
    for (const QString& dir : candidates) {
        if (!dir.isEmpty() && QDir(dir).exists())
            return QDir(dir).canonicalPath();
    }
    return {};
}

QByteArray ReadFixture(const QString& relativePath)
{
    const QString dir = FixturesDir();
    if (dir.isEmpty())
        return {};
    QFile file(dir + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
