#include <app/autopilot/autopilot_data.h>
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>
#include <app/selector/search_params.h>
#include <app/startup.h>
#include <app/update/check_for_updates.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_files.h>
#include <model/data_folders.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/object_file.h>
#include <model/settings_file.h>
#include <model/text_utils.h>
#include <ui/charts/functions_file.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The rights of a file or folder as the system has them (type bits off).
mode_t ModeOf(const QString& path)
{
    // A path that can't be read gives 07777, which equals none of the modes the tests expect, so a
    // missing file fails the comparison instead of passing unnoticed.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// A umask that lets others read what is made, as many desktops set it: the
// program must not rely on a strict one.
class TOpenUmask {
public:
    // With 022 a file asked for as 0666 comes out as 0644 and a folder asked for as 0777 as 0755.
    // The umask belongs to the whole process, so the old value is kept and put back when the test
    // ends, even when an ASSERT leaves it early.
    TOpenUmask() : FOld(::umask(022)) { }
    ~TOpenUmask() { ::umask(FOld); }
    TOpenUmask(const TOpenUmask&) = delete;
    TOpenUmask& operator=(const TOpenUmask&) = delete;

private:
    mode_t FOld;
};

// An ASSERT returns only from the function it stands in, so a failed open marks the test as failed
// but the caller still runs on.
void WriteRaw(const QString& path, const QByteArray& bytes = QByteArray("old"))
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// The program's start, then its end, so that no later test meets a started
// program's state (an open log, stopped workers).
void StartAndEnd()
{
    // The order matters: the shutdown undoes what the start set up, and the worker threads are
    // reopened last so that the next test can use them.
    ApplyStartupRules();
    ApplyShutdownRules(false);
    ReopenWorkerThreads();
}

// Hidden and system files are listed too, so a temporary file with a leading dot would show up.
// Sorting by name lets the result be compared with a fixed list.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// Covers both ways a save can meet its target: `fresh` doesn't exist yet, while `wide` is there
// with 0644, so keeping the old file's rights would fail the test.
TEST(PrivateFiles, ASaveWritesTheFileForTheOwnerAloneAndLeavesNothingBeside)
{
    const TOpenUmask umask;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh.dat"));
    const QString wide = dir.filePath(QStringLiteral("wide.dat"));
    WriteRaw(wide);
    ASSERT_TRUE(QFile::setPermissions(wide, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    SaveBytesToFile("new", fresh);
    SaveBytesToFile("new", wide);

    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(ModeOf(wide), 0600u) << "an old file others could read is narrowed by the save";
    EXPECT_EQ(LoadBytesFromFile(wide), QByteArray("new"));
    // The list must match exactly, so a temporary file left by either save would appear as a third
    // name.
    EXPECT_EQ(FilesIn(dir.path()), QStringList({QStringLiteral("fresh.dat"), QStringLiteral("wide.dat")}));
}

TEST(PrivateFiles, EveryKindOfDataFileIsWrittenForTheOwnerAlone)
{
    const TOpenUmask umask;
    const QString data = GetUserDataFolder(true);
    ASSERT_FALSE(data.isEmpty());
    // Each entry runs one real save and returns the path it wrote, so a new kind of data file is
    // covered by adding an entry here. The lambdas hold `data` by reference and are called while
    // it is still in scope.
    const struct {
        const char* kind;
        std::function<QString()> save; // gives the file it wrote
    } kinds[] = {
        {"strategy", []() -> QString {
             TAutoStrategy strategy;
             strategy.SetStrategyName(QStringLiteral("Private one"));
             SaveStrategyFile(strategy, QString());
             return StrategyFileName(strategy.StrategyName());
         }},
        {"search presets", [&data]() -> QString {
             const TSearchParams params;
             EXPECT_TRUE(SaveSearchParams(params, data));
             return data + QLatin1String(SearchParamsFileName);
         }},
        {"autopilot", [&data]() -> QString {
             TAutopilotDataNew autopilot;
             SaveAutopilotDataTo(autopilot, data);
             return data + QLatin1String(AutopilotDataFileName);
         }},
        {"chart indicators", [&data]() -> QString {
             const QString file = data + QLatin1String(FunctionsFileName);
             SaveFunctionsFile(file, {}, {});
             return file;
         }},
        {"My Markets", [&data]() -> QString {
             RegisterObjectFileClasses();
             TMarketMenu3 menu;
             menu.SetMyMarketsFolders(data, data);
             menu.AddMyMarket(QStringLiteral("Match Odds"), 77, 1, mtOdds, 46000,
                              QStringLiteral("A v B - Match Odds"), QString());
             menu.SaveMyMarkets();
             return menu.MyMarketsFile();
         }},
        {"menu cache", [&data]() -> QString {
             const QString file = data + QStringLiteral("MenuCache.dat");
             MenuDocument::WriteMenuCache(file, QStringLiteral("{}"));
             return file;
         }},
        {"version cache", []() -> QString {
             EXPECT_TRUE(WriteVerInfoCache(QStringLiteral("<?xml version=\"1.0\"?><verinfo/>")));
             return VerInfoCacheFileName();
         }},
        {"event log", []() -> QString {
             const QString folder = GetLogsFolder();
             CreateFolderPath(folder);
             const QString file = folder + QStringLiteral("/EventLog20250101120000.txt");
             // An old log would bring its own rights along. Removing it makes sure the mode
             // checked below is that of a newly made file.
             QFile::remove(file);
             {
                 // The inner scope ends the log object before the path is returned, so the file is
                 // examined only after the log is done with it.
                 TEventLogFile log(file);
                 auto entry = NewEventLogEntry(eiUser, QStringLiteral("private"), {}, false);
                 entry->SetDone();
                 log.AddLogEntry(entry);
             }
             return file;
         }},
    };
    for (const auto& k : kinds) {
        const QString file = k.save();
        // Checked ahead of the mode, so that a save that wrote nothing is reported as such and not
        // as wrong rights.
        ASSERT_TRUE(QFileInfo::exists(file)) << k.kind;
        EXPECT_EQ(ModeOf(file), 0600u) << k.kind;
        // The call returns how many leftovers it deleted, so 0 means the save left none in its
        // folder. If there was one, it is gone before the next kind runs.
        EXPECT_TRUE(RemoveLeftoverSaveFiles(QFileInfo(file).absolutePath()) == 0) << k.kind << " left a temporary file";
    }
    EXPECT_EQ(ModeOf(data), 0700u);
}

TEST(PrivateFiles, TheDataFolderIsMadeForTheOwnerAloneAndAWideOneIsNarrowedAtStart)
{
    const TOpenUmask umask;
    // The path is fetched first, so that the folder can be deleted and the call with `true` has to
    // make it anew.
    const QString data = GetUserDataFolder(false);
    ASSERT_TRUE(QDir(data).removeRecursively());
    GetUserDataFolder(true);
    EXPECT_EQ(ModeOf(data), 0700u) << "a new folder";

    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Proves that the folder really is open before the start. Without this, the 0700 check below
    // could pass although the start had changed nothing.
    ASSERT_EQ(ModeOf(data), 0755u);
    StartAndEnd();
    EXPECT_EQ(ModeOf(data), 0700u) << "an existing folder others could enter";
}

namespace {

// Every folder and file below `folder` with rights others have, or a folder
// not 0700, or a file not 0600, as "path mode" lines; links are not followed.
QStringList OpenEntriesBelow(const QString& folder)
{
    QStringList open;
    // The iterator isn't told to follow links, so it lists a linked folder but doesn't go into it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        // lstat describes the link itself where stat would describe its target, so links can be
        // recognised and left out. An entry that can't be read is left out as well.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        const mode_t wanted = S_ISDIR(info.st_mode) ? 0700u : 0600u;
        // The match is exact, special bits included: a file of 0400 is reported just like one of
        // 0644. The mode is printed in octal, so 0644 ends the line as "644".
        if ((info.st_mode & 07777) != wanted)
            open << QStringLiteral("%1 %2").arg(path).arg(info.st_mode & 07777, 0, 8);
    }
    return open;
}

// chmod sets the mode as given, whatever the umask. It follows links, so a link passed here would
// change its target.
void MakeWide(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

} // namespace

// What an older run made open to others (folders 0755, files 0644), a fresh
// start, and links out of the folder that must stay as they are.
TEST(PrivateFiles, AfterStartEveryFolderAndFileOfTheProgramIsTheOwnersAlone)
{
    const TOpenUmask umask;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString sharedFile = outside.filePath(QStringLiteral("shared.txt"));
    // Both targets get rights that the start would narrow inside the data folder. If it followed a
    // link out, 0644 would turn into 0600 or 0755 into 0700 and the checks at the end would show
    // it.
    WriteRaw(sharedFile);
    MakeWide(sharedFile, 0644);
    MakeWide(outside.path(), 0755);

    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "a data folder made open by an older run" : "a fresh data folder");
        const QString data = GetUserDataFolder(false);
        // The data path ends with a separator, as the names appended to it below show. cleanPath
        // drops it, since otherwise path() would give the data folder itself and not its parent.
        const QString maker = QFileInfo(QDir::cleanPath(data)).path();
        const QString settings = QFileInfo(ProgramSettingsFileName()).absolutePath();
        ASSERT_TRUE(QDir(maker).removeRecursively());
        // The settings file stays: the process's settings hold it open.
        ASSERT_TRUE(QDir().mkpath(settings));
        if (before) {
            ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("Logs")));
            ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("Strategies")));
            ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("Browser/Default/Cache")));
            WriteRaw(data + QStringLiteral("MyMarkets.dat"));
            WriteRaw(data + QStringLiteral("Logs/EventLog20250101120000.txt"));
            WriteRaw(data + QStringLiteral("Strategies/Lay the draw.vx"));
            WriteRaw(data + QStringLiteral("Browser/Default/Cache/index"));
            // An existing settings file keeps its contents and only has its rights widened further
            // down.
            if (!QFileInfo::exists(ProgramSettingsFileName()))
                WriteRaw(ProgramSettingsFileName(), "[Common]\n");
            const QStringList wideFolders = {maker, data, data + QStringLiteral("Logs"), data + QStringLiteral("Strategies"),
                                             data + QStringLiteral("Browser"), data + QStringLiteral("Browser/Default"),
                                             data + QStringLiteral("Browser/Default/Cache"), settings};
            for (const QString& folder : wideFolders)
                MakeWide(folder, 0755);
            QDirIterator files(maker, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                MakeWide(files.next(), 0644);
            // Set by name, because the settings file need not lie below `maker`.
            MakeWide(ProgramSettingsFileName(), 0644);
            ASSERT_TRUE(QFile::link(sharedFile, data + QStringLiteral("link-to-file")));
            ASSERT_TRUE(QFile::link(outside.path(), data + QStringLiteral("Strategies/link-to-folder")));
        }

        StartAndEnd();

        // Comparing with an empty list makes a failure print the paths and modes that are still
        // open. The list covers only what lies below `data`, so the folder itself, its parent and
        // the settings are checked one by one.
        EXPECT_EQ(OpenEntriesBelow(data), QStringList());
        EXPECT_EQ(ModeOf(data), 0700u);
        EXPECT_EQ(ModeOf(maker), 0700u);
        EXPECT_EQ(ModeOf(settings), 0700u);
        EXPECT_EQ(ModeOf(ProgramSettingsFileName()), 0600u);
        EXPECT_EQ(ModeOf(sharedFile), 0644u) << "a link is not followed out of the folder";
        EXPECT_EQ(ModeOf(outside.path()), 0755u) << "a link is not followed out of the folder";
        // The stand-in files are no program's data: later tests must not
        // meet them.
        EXPECT_TRUE(QDir(maker).removeRecursively());
    }
}

TEST(PrivateFiles, TheStartRemovesLeftoverTemporaryFilesOfSavesAndKeepsEveryOtherFile)
{
    const QString data = GetUserDataFolder(true);
    // This path comes without a closing separator, unlike `data`, so the names below add the slash
    // themselves.
    const QString strategies = StrategiesFolder();
    ASSERT_TRUE(CreateFolderPath(strategies));
    // Leftovers as a kill between the writing and the rename leaves them.
    const QString leftovers[] = {
        data + QStringLiteral("MyMarkets.dat.skelvor-save-a1b2c3d4"),
        data + QStringLiteral("AutopilotDataNew2.dat.skelvor-save-zz00zz00"),
        strategies + QStringLiteral("/Lay the field.vx.skelvor-save-0k9j8h7g"),
    };
    // Files of the same folders that are not this program's temporaries.
    const QString foreign[] = {
        data + QStringLiteral("MyMarkets.dat"),
        data + QStringLiteral("MyMarkets.dat.backup"),
        data + QStringLiteral("MyMarkets.dat.AbCdEf"),
        data + QStringLiteral("notes.skelvor-save-ABCDEFGH"),
        data + QStringLiteral("notes.skelvor-save-abc"),
        data + QStringLiteral("notes.skelvor-save-abcdefgh.txt"),
        data + QStringLiteral(".skelvor-save-abcdefgh"),
        strategies + QStringLiteral("/Lay the field.vx"),
    };
    // A leftover is a file name, then ".skelvor-save-", then exactly eight lower-case letters or
    // digits at the very end. The foreign names each miss one part: capitals, only three
    // characters, a further ".txt", or nothing ahead of the marker.
    for (const QString& file : leftovers)
        WriteRaw(file);
    for (const QString& file : foreign)
        WriteRaw(file);
    // A link of the pattern is not a file of ours, whatever it points at.
    const QString target = data + QStringLiteral("target.txt");
    // The target's own name doesn't fit the pattern, so it could only vanish if the clean-up went
    // through the link.
    WriteRaw(target);
    const QString link = data + QStringLiteral("link.dat.skelvor-save-abcdefgh");
    ASSERT_TRUE(QFile::link(target, link));

    StartAndEnd();

    for (const QString& file : leftovers)
        EXPECT_FALSE(QFileInfo::exists(file)) << qPrintable(file);
    for (const QString& file : foreign)
        EXPECT_TRUE(QFileInfo::exists(file)) << qPrintable(file);
    // isSymLink looks at the link itself, while exists would follow it. The link and its target
    // are therefore checked separately.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    // The data folder is shared with the other tests. The leftovers need no removal here, as the
    // start has deleted them.
    for (const QString& file : foreign)
        QFile::remove(file);
    QFile::remove(link);
    QFile::remove(target);
}

TEST(PrivateFiles, ATemporaryFileOfASaveStillRunningIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString busy = dir.filePath(QStringLiteral("MyMarkets.dat.skelvor-save-b0b0b0b0"));
    const QString left = dir.filePath(QStringLiteral("Functions.dat.skelvor-save-c1c1c1c1"));
    WriteRaw(busy);
    WriteRaw(left);
    // Another copy of the program writing it holds its lock until the rename.
    const int handle = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    // A flock belongs to one opening of the file, so a second opening conflicts with it even
    // within the same process, and the test can play the other copy. LOCK_NB makes a lock that
    // can't be had fail at once instead of hanging the test.
    ASSERT_EQ(::flock(handle, LOCK_EX | LOCK_NB), 0);

    // Only `left` is counted. The handle stays open across this call, because closing it gives up
    // the lock and would make `busy` look like a leftover.
    EXPECT_EQ(RemoveLeftoverSaveFiles(dir.path()), 1);
    ::close(handle);

    EXPECT_TRUE(QFileInfo::exists(busy));
    EXPECT_FALSE(QFileInfo::exists(left));
}
