#include <model/data_folders.h>
#include <model/text_utils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

QString GetUserDataFolder(bool create)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("Ostrala Software/Skelvor")) + QLatin1Char('/');
    if (create && !FolderExists(folder)) {
        // The folder holds the trader's strategies, markets and logs: it is
        // made the owner's alone, with no moment in which it is not.
        CreateFolderPath(GetFileDir(QDir::cleanPath(folder)));
        ::mkdir(QFile::encodeName(QDir::cleanPath(folder)).constData(), S_IRWXU);
    }
    return folder;
}

bool MakeUserDataFolderPrivate()
{
    const QString folder = GetUserDataFolder(true);
    if (folder.isEmpty() || !FolderExists(folder))
        return false;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions rights = QFileInfo(folder).permissions();
    if (!(rights & others))
        return true;
    return QFile::setPermissions(folder, (rights & ~others) | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

QString GetLogsFolder()
{
    const QString folder = GetUserDataFolder(true);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("Logs");
}

bool CreateFolderPath(const QString& path)
{
    if (path.trimmed().isEmpty())
        return true;
    return QDir().mkpath(QDir::cleanPath(QDir(path).absolutePath()));
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString GetEnvVar(const QString& name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}
