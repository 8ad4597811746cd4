#include <model/settings_file.h>

#include <model/data_folders.h>
#include <model/settings_store.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString ProgramSettingsFileName()
{
    return TQtSettingsStore().FileName();
}

void RestrictSettingsFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    // The folder is the maker's, made by the program: the owner's alone like
    // the file, also when an older run made it open to others.
    if (!CreateFolderPath(info.absolutePath()) || !MakeFolderPrivate(info.absolutePath()))
        throw ESettingsError(QString::fromLatin1(SettingsSaveErrorText).arg(fileName));
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    // O_CREAT with mode 0600 leaves no moment in which another user could
    // open a new file.
    const int handle = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (handle < 0)
        throw ESettingsError(QString::fromLatin1(SettingsSaveErrorText).arg(fileName));
    const int result = ::fchmod(handle, S_IRUSR | S_IWUSR);
    ::close(handle);
    if (result != 0)
        throw ESettingsError(QString::fromLatin1(SettingsSaveErrorText).arg(fileName));
}
