/*
 * Tests style files from reading to use: parsing, the table of names built from a folder, loading
 * and activating a style, and saving the chosen name. A style has to be in the table and loaded
 * before it can be made active, except the system style, which has no file. Activation changes the
 * application's palette, style sheet and dark or hybrid look, all of them shared by the whole
 * process. The fixture therefore puts the system style back after each test.
 */
#include <ui/controls/visual_styles.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/palette_hooks.h>

#include <model/color_utils.h>
#include <model/settings_store.h>
#include <model/theme_probe.h>
#include <model/view_settings.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QTemporaryDir>

#include <random>

namespace {

constexpr char StyleKey[] = "Common/Settings/Style";

class VisualStylesTest : public ::testing::Test {
protected:
    // The style goes back first and the signal colours are computed last, because they depend on
    // the theme in force at that moment. Setting empty hooks removes overrides a test may have
    // left.
    void TearDown() override
    {
        SetActiveStyle(QString::fromLatin1(SystemStyleName));
        SetDarkThemeTest({});
        SetHybridStyleTest({});
        SetSystemColorResolver({});
        InitSignalColors();
    }

    QString Write(const QString& name, const QByteArray& text)
    {
        // Opening for writing truncates, so a test can reuse one name, and the file is closed on
        // return, before a reader opens it.
        const QString path = FFolder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    static QStringList Names()
    {
        QStringList names;
        GetStyleNames(names);
        return names;
    }
    static QString ShippedStyles() { return QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles"); }

    QTemporaryDir FFolder;
};

} // namespace

TEST_F(VisualStylesTest, ReadsAStyleFile)
{
    // The text mixes cases on purpose. Base names the underlying style in one section and a colour
    // role in the other, one line ends in CR LF, and the style sheet holds a # line that must not
    // be taken for a comment.
    const QString path = Write(QStringLiteral("ok.vsf"),
        "; a comment\n[Style]\nName = Sea\nBase=fusion\n\n[Palette]\nBase=#102030\r\nDisabled.Text=#405060\n"
        "[StyleSheet]\nQToolTip { color: red; }\n# kept: part of the sheet\n");
    TStyleFile style;
    QString error;
    ASSERT_TRUE(ReadStyleFile(path, style, error)) << qPrintable(error);
    EXPECT_EQ(style.Name, QStringLiteral("Sea"));
    EXPECT_EQ(style.Base, QStringLiteral("fusion"));
    EXPECT_EQ(style.Palette.color(QPalette::Active, QPalette::Base), QColor(0x10, 0x20, 0x30));
    // A role without a group sets the active and inactive colours alike, while the Disabled prefix
    // addresses one group.
    EXPECT_EQ(style.Palette.color(QPalette::Inactive, QPalette::Base), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(style.Palette.color(QPalette::Disabled, QPalette::Text), QColor(0x40, 0x50, 0x60));
    // Sheet lines are kept word for word, each with a newline added. The empty piece after the
    // file's last newline counts as a line too, hence the second newline at the end.
    EXPECT_EQ(style.StyleSheet, QStringLiteral("QToolTip { color: red; }\n# kept: part of the sheet\n\n"));
}

TEST_F(VisualStylesTest, InvalidStyleFilesAreRefusedWithAReason)
{
    // Each row pairs a broken text with a part of the expected reason. NoRole and All are real
    // QPalette names and are still refused, and a colour needs exactly six hex digits, so both
    // five and seven fail. The last row holds a two-byte UTF-8 lead byte followed by a plain
    // bracket.
    const struct { const char* text; const char* reason; } cases[] = {
        {"[Style]\nBase=Fusion\n", "no name"},
        {"[Style]\nName=\n", "no name"},
        {"[Style]\nName=A\n[Palette]\nCanvas=#000000\n", "unknown colour role"},
        {"[Style]\nName=A\n[Palette]\nNoRole=#000000\n", "unknown colour role"},
        {"[Style]\nName=A\n[Palette]\nAll.Base=#000000\n", "unknown colour group"},
        {"[Style]\nName=A\n[Palette]\nBright.Base=#000000\n", "unknown colour group"},
        {"[Style]\nName=A\n[Palette]\nBase=#12345\n", "#RRGGBB"},
        {"[Style]\nName=A\n[Palette]\nBase=red\n", "#RRGGBB"},
        {"[Style]\nName=A\n[Palette]\nBase=#1234567\n", "#RRGGBB"},
        {"[Style]\nName=A\nBase=NoSuchStyle\n", "unknown base style"},
        {"[Style]\nName=A\nColour=1\n", "unknown key"},
        {"Name=A\n", "not a Key=Value line"},
        {"[Style]\nName=A\n[Fonts]\n", "unknown section"},
        {"[Style]\nName=A\nthis line has no equals sign\n", "not a Key=Value line"},
        {"[Style]\nName=\xC3(\n", "not UTF-8"},
    };
    for (const auto& c : cases) {
        const QString path = Write(QStringLiteral("bad.vsf"), c.text);
        TStyleFile style;
        QString error;
        EXPECT_FALSE(ReadStyleFile(path, style, error)) << c.text;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.text << " -> " << qPrintable(error);
    }
    TStyleFile style;
    QString error;
    EXPECT_FALSE(ReadStyleFile(FFolder.filePath(QStringLiteral("missing.vsf")), style, error));
}

TEST_F(VisualStylesTest, TheFirstFileOfANameWinsAndInvalidFilesAreSkipped)
{
    // Two files claim the name Sea, and a.vsf wins over b.vsf. The file c.vsf is left out for its
    // invalid colour, d.vsf claims the system style's name without adding a second entry, and
    // e.txt has the wrong extension. The dot file still counts.
    Write(QStringLiteral("a.vsf"), "[Style]\nName=Sea\n[Palette]\nBase=#102030\n");
    Write(QStringLiteral("b.vsf"), "[Style]\nName=Sea\n[Palette]\nBase=#FFFFFF\n");
    Write(QStringLiteral("c.vsf"), "[Style]\nName=Broken\n[Palette]\nBase=blue\n");
    Write(QStringLiteral("d.vsf"), "[Style]\nName=Windows\n");
    Write(QStringLiteral("e.txt"), "[Style]\nName=Text\n");
    Write(QStringLiteral(".f.vsf"), "[Style]\nName=Hidden\n");
    BuildStyleTable(FFolder.path());
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Hidden"), QStringLiteral("Sea"), QStringLiteral("Windows")}));

    // Loading reads the file and activation applies it, so the order matters.
    ASSERT_TRUE(LoadStyleByName(QStringLiteral("Sea")));
    ASSERT_TRUE(SetActiveStyle(QStringLiteral("Sea")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(ActiveStyleName(), QStringLiteral("Sea"));
    // The file names no base style, and fusion is what it gets.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));

    EXPECT_FALSE(LoadStyleByName(QStringLiteral("Windows"))) << "the system style has no file";
    EXPECT_FALSE(LoadStyleByName(QStringLiteral("Broken")));
    EXPECT_FALSE(LoadStyleByName(QStringLiteral("Nope")));
    EXPECT_FALSE(SetActiveStyle(QStringLiteral("Nope")));
    // A file that went away after the table was built no longer loads.
    QFile::remove(FFolder.filePath(QStringLiteral("a.vsf")));
    // The table still lists the name, but loading goes back to the file, so it fails instead of
    // using what was read before.
    EXPECT_FALSE(LoadStyleByName(QStringLiteral("Sea")));
}

TEST_F(VisualStylesTest, NoFolderLeavesTheSystemStyleOnly)
{
    BuildStyleTable(FFolder.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Windows")});
}

TEST_F(VisualStylesTest, ASavedStyleThatFailsLeavesTheSystemStyle)
{
    // Taken before any style is set up, to show that a failed choice leaves the palette's base
    // colour untouched.
    const QPalette before = QApplication::palette();
    for (const char* saved : {"Gone", "Windows", ""}) {
        TMemorySettingsStore store;
        store.SetValue(QString::fromLatin1(StyleKey), QString::fromLatin1(saved));
        InitVisualStyles(&store, ShippedStyles());
        EXPECT_EQ(GetCurrentStyleName(), QStringLiteral("Windows")) << saved;
        EXPECT_EQ(ActiveStyleName(), QStringLiteral("Windows")) << saved;
        EXPECT_EQ(QApplication::palette().color(QPalette::Base), before.color(QPalette::Base));
    }
    // A store without the key gives the system style's name as well.
    TMemorySettingsStore empty;
    EXPECT_EQ(ReadSavedStyleName(&empty), QStringLiteral("Windows"));
}

TEST_F(VisualStylesTest, ShippedStylesSetTheDarkAndHybridLooks)
{
    TMemorySettingsStore store;
    // The name has to be stored before InitVisualStyles, which reads it to choose the style.
    store.SetValue(QString::fromLatin1(StyleKey), QStringLiteral("Midnight"));
    InitVisualStyles(&store, ShippedStyles());
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Daylight"), QStringLiteral("Midnight"),
                           QStringLiteral("Midnight (hybrid)"), QStringLiteral("Windows")}));
    EXPECT_EQ(GetCurrentStyleName(), QStringLiteral("Midnight"));
    EXPECT_TRUE(IsDarkTheme());
    EXPECT_FALSE(IsHybridStyle());
    // A settings object is made anew for each check, since its default BackColor depends on the
    // style active at the time. The dark and hybrid looks differ here although both count as dark.
    EXPECT_EQ(TSettings(QString(), QString()).property("BackColor").toInt(), 0x78633A);
    // Copied now, because LossColor is a global that InitSignalColors changes below.
    const TColor darkLoss = LossColor;

    ASSERT_TRUE(LoadStyleByName(QStringLiteral("Midnight (hybrid)")));
    ASSERT_TRUE(SetActiveStyle(QStringLiteral("Midnight (hybrid)")));
    EXPECT_TRUE(IsDarkTheme());
    EXPECT_TRUE(IsHybridStyle());
    EXPECT_EQ(TSettings(QString(), QString()).property("BackColor").toInt(), 0xE9E1D2);

    ASSERT_TRUE(LoadStyleByName(QStringLiteral("Daylight")));
    ASSERT_TRUE(SetActiveStyle(QStringLiteral("Daylight")));
    EXPECT_FALSE(IsDarkTheme());
    // Switching the style is followed by this call so that the signal colours are worked out for
    // the light theme before the comparison.
    InitSignalColors();
    EXPECT_NE(LossColor, darkLoss);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());

    ASSERT_TRUE(SetActiveStyle(QStringLiteral("Windows")));
    // Going back to the system style also has to remove the sheet that Daylight set.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_FALSE(IsHybridStyle());
}

TEST_F(VisualStylesTest, SavingAStyleNameStoresItAndMakesItCurrent)
{
    TMemorySettingsStore store;
    SaveStyleName(QStringLiteral("Daylight"), &store);
    EXPECT_EQ(store.Value(QString::fromLatin1(StyleKey)).toString(), QStringLiteral("Daylight"));
    EXPECT_EQ(GetCurrentStyleName(), QStringLiteral("Daylight"));
    EXPECT_EQ(ReadSavedStyleName(&store), QStringLiteral("Daylight"));
    // Puts the current name back for later tests, as TearDown resets the active style but does not
    // save a name.
    SaveStyleName(QStringLiteral("Windows"), &store);
}

TEST_F(VisualStylesTest, MutatedStyleFilesNeverCrashTheReader)
{
    QFile shipped(ShippedStyles() + QStringLiteral("/Midnight.vsf"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray original = shipped.readAll();
    // Characters with a meaning in the format and hex digits make changes likely to reach the
    // parser's branches, and the last two bytes can break the UTF-8.
    const QByteArray alphabet("[]=#.;\n\r ABCDEFabcdef0123456789\xC3\xFF");
    std::mt19937 random(1214);
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray text = original;
        const int changes = 1 + static_cast<int>(random() % 8);
        // Stops once the text is empty, where choosing a position would take a remainder by zero.
        for (int i = 0; i < changes && !text.isEmpty(); ++i) {
            const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(text.size()));
            const char c = alphabet[static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size()))];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            // Removes 1 to 20 bytes; near the end, remove takes only what is there.
            case 1: text.remove(at, 1 + static_cast<qsizetype>(random() % 20)); break;
            default: text.insert(at, c); break;
            }
        }
        const QString path = Write(QStringLiteral("mutated.vsf"), text);
        TStyleFile style;
        QString error;
        // Both outcomes carry a promise: an accepted file has a name, and a refused one gives a
        // reason.
        if (ReadStyleFile(path, style, error)) {
            ++accepted;
            EXPECT_FALSE(style.Name.isEmpty());
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // At least one changed file must still be read, or the accepted branch would go untested.
    EXPECT_GT(accepted, 0);
}
