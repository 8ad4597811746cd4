#include <model/data_folders.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString GetUserDataFolder(bool create)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("Ostrala Software/Skelvor")) + QLatin1Char('/');
    if (create)
        CreateFolderPath(folder);
    return folder;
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
