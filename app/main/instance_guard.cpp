#include <app/main/instance_guard.h>

#include <model/data_folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString TInstanceGuard::LockFileName(const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QString name = QString::fromLatin1(InstanceGuardName);
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'_';
    }
    return QDir(dir).filePath(name + QStringLiteral(".lock"));
}

TInstanceGuard::TInstanceGuard(const QString& folder)
    : FFileName(LockFileName(folder))
{
    CreateFolderPath(QFileInfo(FFileName).absolutePath());
    const QByteArray path = QFile::encodeName(FFileName);
    FFile = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFile < 0)
        // Without the file the program cannot tell; it starts as the only copy.
        return;
    // An exclusive lock is granted only while no copy holds its shared one.
    int result;
    do
        result = ::flock(FFile, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    FAnotherInstance = result != 0;
    // Converting to the shared lock keeps the file marked without a gap; a
    // copy that found another joins it in the shared lock.
    do
        result = ::flock(FFile, LOCK_SH);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(FFile);
        FFile = -1;
    }
}

TInstanceGuard::~TInstanceGuard()
{
    if (FFile >= 0)
        ::close(FFile);
}
