#include <model/data_folders.h>
#include <model/text_utils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OthersRights = S_IRWXG | S_IRWXO;

// Narrows an open folder or file to its owner: the group's and others'
// rights go, the owner keeps hers (and may always enter a folder, read and
// write a file). Nothing for what is not ours to change.
bool NarrowOpened(int handle, const struct stat& info)
{
    const mode_t owner = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    const mode_t rights = info.st_mode & 07777;
    const mode_t narrowed = (rights & ~OthersRights & ~static_cast<mode_t>(S_ISUID | S_ISGID | S_ISVTX)) | owner;
    return narrowed == rights || ::fchmod(handle, narrowed) == 0;
}

// Deep enough for any folder the program or its embedded browser makes.
constexpr int MaxNarrowDepth = 32;

bool NarrowTree(int folder, int depth)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !NarrowOpened(folder, info))
        return false;
    if (depth >= MaxNarrowDepth)
        return true;
    // fdopendir takes the handle over: it gets a copy of its own.
    const int listed = ::dup(folder);
    if (listed < 0)
        return false;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A link is never followed: it may lead out of the folder, to files
        // the trader shares on purpose. Only folders and plain files are
        // opened, and never as a link.
        struct stat child {};
        if (::fstatat(folder, name, &child, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(child.st_mode)) {
            const int handle = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (handle < 0) {
                ok = false;
                continue;
            }
            ok = NarrowTree(handle, depth + 1) && ok;
            ::close(handle);
        } else if (S_ISREG(child.st_mode)) {
            const int handle = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (handle < 0) {
                ok = false;
                continue;
            }
            // The entry may have been swapped since it was looked at.
            ok = ::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && NarrowOpened(handle, opened) && ok;
            ::close(handle);
        }
    }
    ::closedir(dir);
    return ok;
}

int OpenFolder(const QString& folder)
{
    return ::open(QFile::encodeName(QDir::cleanPath(folder)).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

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
    // The maker's folder above it too: it was made by the program as well.
    const bool makerFolder = MakeFolderPrivate(GetFileDir(QDir::cleanPath(folder)));
    return MakeFolderTreePrivate(folder) && makerFolder;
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
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (FolderExists(folder))
        return true;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !CreateFolderPath(parent))
        return false;
    // Every folder the program makes holds the trader's own data: made for
    // the owner alone, with no moment in which it is not.
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) == 0)
        return true;
    return errno == EEXIST && FolderExists(folder);
}

bool MakeFolderPrivate(const QString& folder)
{
    const int handle = OpenFolder(folder);
    if (handle < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(handle, &info) == 0 && NarrowOpened(handle, info);
    ::close(handle);
    return ok;
}

bool MakeFolderTreePrivate(const QString& folder)
{
    const int handle = OpenFolder(folder);
    if (handle < 0)
        return false;
    const bool ok = NarrowTree(handle, 0);
    ::close(handle);
    return ok;
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString GetEnvVar(const QString& name)
{
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}
