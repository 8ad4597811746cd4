/*
 * Checks how options reach their store: path building, the in-memory store that records each
 * change, and the store backed by an ini file. The file tests share a fixture with a temporary
 * folder, and go from a full round trip through file permissions to saves that fail. An options
 * object is given its store with SetStore before it reads or writes, and it tracks which values
 * changed, which is what lets a failed save be repeated.
 */
#include "options_fixture.h"

#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a caller that
// compares contents should first check that they are not empty.
QByteArray FileContents(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this function on failure, which is why it returns void; the calling test
// carries on.
void WriteFile(const QString& fileName, const QByteArray& contents)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Files may grow to `bytes` at most for the life of the object; the signal
// that would end the process is ignored, so writes fail instead.
class TScopedFileSizeLimit {
public:
    explicit TScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // The signal is ignored before the limit drops, and the destructor goes the other way
        // round, so no write can meet the low limit with the old handler in place.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TScopedFileSizeLimit(const TScopedFileSizeLimit&) = delete;
    TScopedFileSizeLimit& operator=(const TScopedFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

TEST(SettingsPath, TurnsBackslashesIntoGroupsAndDropsEmptyPieces)
{
    // Slashes and backslashes both separate groups, and empty pieces from leading, doubled or
    // trailing separators vanish. An empty group adds no slash in front of the key.
    EXPECT_EQ(SettingsPath(QStringLiteral("Settings\\AppShortcuts")), QStringLiteral("Settings/AppShortcuts"));
    EXPECT_EQ(SettingsPath(QStringLiteral("/Common//Settings/")), QStringLiteral("Common/Settings"));
    EXPECT_EQ(SettingsPath(QString(), QStringLiteral("Stake")), QStringLiteral("Stake"));
    EXPECT_EQ(SettingsPath(QStringLiteral("Common"), QStringLiteral("Settings\\Grid")),
              QStringLiteral("Common/Settings/Grid"));
}

TEST(MemorySettingsStore, ListsGroupsAndRemovesWholeGroups)
{
    TMemorySettingsStore store;
    store.SetValue(QStringLiteral("Common/Settings/A"), 1);
    store.SetValue(QStringLiteral("Common/Settings/Theme-X/Light/B"), 2);
    store.SetValue(QStringLiteral("Common/Settings/Theme-X/Dark/B"), 3);
    // "SettingsMore" begins with the text "Settings", so matching groups by bare text prefix would
    // mix the two up.
    store.SetValue(QStringLiteral("Common/SettingsMore/C"), 4);
    EXPECT_EQ(store.ChildGroups(QStringLiteral("Common")),
              (QStringList{QStringLiteral("Settings"), QStringLiteral("SettingsMore")}));
    EXPECT_EQ(store.ChildGroups(QStringLiteral("Common/Settings")), QStringList{QStringLiteral("Theme-X")});
    EXPECT_TRUE(store.Contains(QStringLiteral("Common/Settings/A")));
    // Contains answers for values only; a group that merely holds values is not one.
    EXPECT_FALSE(store.Contains(QStringLiteral("Common/Settings")));

    store.Remove(QStringLiteral("Common/Settings/Theme-X"));
    EXPECT_TRUE(store.ChildGroups(QStringLiteral("Common/Settings")).isEmpty());
    EXPECT_TRUE(store.Contains(QStringLiteral("Common/SettingsMore/C")));
    // Four writes and one removal make five changes: removing a group is recorded once, however
    // many values it held.
    ASSERT_EQ(store.Changes().size(), 5U);
    EXPECT_EQ(store.Changes().back().Kind, TMemorySettingsStore::TChangeKind::ckRemove);
}

// Each test gets a fixture of its own, and QTemporaryDir deletes the folder with its files when
// the fixture goes.
class QtSettingsStoreTest : public ::testing::Test {
protected:
    QString FileName() const { return FFolder.filePath(QStringLiteral("settings.ini")); }
    QTemporaryDir FFolder;
};

TEST_F(QtSettingsStoreTest, OptionsMakeTheRoundTripThroughAFile)
{
    {
        // The inner scope destroys the first store and its options before the file is opened
        // again, so the values below must come from the file.
        TQtSettingsStore store(FileName());
        TTestOptions options;
        options.SetStore(&store);
        options.FConfirm = false;
        options.FStake = -3;
        options.FGridColor = clBtnFace;
        options.FSide = tsBoth;
        // One third has no exact decimal form, and the later comparison is exact, so the file must
        // hold enough digits to restore the same double.
        options.FOffset = 1.0 / 3.0;
        // The quotes, comma, equals sign, semicolon and backslash can all have a meaning in an ini
        // file and must survive as plain text.
        options.FTitle = QStringLiteral("a, \"b\" = c; d\\e");
        options.FAppShortcuts.FindAppShortcut(1013)->SetEnabled(true);
        options.WriteOptions();
    }
    TQtSettingsStore store(FileName());
    TTestOptions options;
    options.SetStore(&store);
    options.ReadOptions();
    EXPECT_FALSE(options.FConfirm);
    EXPECT_EQ(options.FStake, -3);
    EXPECT_EQ(options.FGridColor, clBtnFace);
    EXPECT_EQ(options.FSide, tsBoth);
    EXPECT_EQ(options.FOffset, 1.0 / 3.0);
    EXPECT_EQ(options.FTitle, QStringLiteral("a, \"b\" = c; d\\e"));
    EXPECT_TRUE(options.FAppShortcuts.FindAppShortcut(1013)->Enabled());
    // The key combination was not touched, so saving the enabled state must leave it alone.
    EXPECT_EQ(options.FAppShortcuts.FindAppShortcut(1013)->Shortcut(), scAlt | vkComma);
    EXPECT_TRUE(store.ChildGroups(QStringLiteral("Common/Settings")).contains(QStringLiteral("Theme-TestOptions")));
}

TEST_F(QtSettingsStoreTest, TheFileIsTheOwnersAlone)
{
    TQtSettingsStore store(FileName());
    store.SetValue(QStringLiteral("Common/Settings/A"), 1);
    store.Sync();
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(FileName()).constData(), &status), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST_F(QtSettingsStoreTest, ASaveIntoAFolderThatIsAFileRaisesNamingTheFile)
{
    // Mode bits would not stop root; an ordinary file in place of the folder
    // stops everybody.
    const QString notAFolder = FFolder.filePath(QStringLiteral("plain"));
    // The path runs through an ordinary file, so the settings file can be neither created nor
    // opened.
    WriteFile(notAFolder, "x");
    const QString fileName = notAFolder + QStringLiteral("/settings.ini");
    TQtSettingsStore store(fileName);
    TTestOptions options;
    options.SetStore(&store);
    options.FStake = 5;
    try {
        options.WriteOptions();
        FAIL() << "no error";
    } catch (const ESettingsError& error) {
        // The message must carry the full file name, put into the shared error text.
        EXPECT_EQ(error.Message(), QString(QLatin1String(SettingsSaveErrorText)).arg(fileName));
    }
}

TEST_F(QtSettingsStoreTest, AFailedSaveLeavesTheOldFileWholeAndIsTriedAgain)
{
    {
        TQtSettingsStore store(FileName());
        store.SetValue(QStringLiteral("Common/Settings/Title"), QStringLiteral("old"));
        store.Sync();
    }
    const QByteArray before = FileContents(FileName());
    // Guards the comparison further down, since two unreadable files would also compare equal.
    ASSERT_FALSE(before.isEmpty());

    TQtSettingsStore store(FileName());
    TTestOptions options;
    options.SetStore(&store);
    options.ReadOptions();
    options.FTitle = QString(4096, QLatin1Char('n'));
    {
        // The limit leaves 100 bytes beyond the old file, while the new title alone has 4096
        // characters, so the save must fail partway.
        TScopedFileSizeLimit limit(static_cast<rlim_t>(before.size() + 100));
        EXPECT_THROW(options.WriteOptions(), ESettingsError);
    }
    // The file is read after the limit has been lifted and must match the old one byte for byte,
    // with no cut-off or half-written state.
    EXPECT_EQ(FileContents(FileName()), before);

    // The value still counts as changed: the next save writes it.
    TMemorySettingsStore memory;
    // Only the title differs from what was read, so it must be the one key written; had the failed
    // save marked it as stored, the list would be empty.
    options.SetStore(&memory);
    options.WriteOptions();
    EXPECT_EQ(memory.WrittenKeys(), QStringList{QStringLiteral("Common/Settings/Title")});
}

TEST(ProgramSettingsFormat, EveryReaderSharesTheOneIniFile)
{
    EXPECT_EQ(QSettings::defaultFormat(), QSettings::IniFormat);
    // A plain QSettings and a default-made store must name the same file, or values written
    // through one would not be seen through the other.
    EXPECT_EQ(QSettings().fileName(), TQtSettingsStore().FileName());
    EXPECT_TRUE(TQtSettingsStore().FileName().endsWith(QStringLiteral("Ostrala Software/Skelvor.ini")));
}

}  // namespace
