/*
 * Checks how an options object loads its properties from a settings store and saves back just what
 * changed. Most tests seed an in-memory store, let an options object read it, alter fields, write,
 * and then compare the keys the store recorded. The write compares values against a cache of the
 * last known state, so the order of reading, assigning, refreshing the cache and writing decides
 * what gets saved. Further tests cover the light and dark theme sections, copies that pass their
 * changes to a parent object, and the fallback to the program's own settings file.
 */
#include "options_fixture.h"

#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QSettings>

#include <functional>
#include <memory>

namespace {

const QString Section = QStringLiteral("Common/Settings");
const QString LightSection = QStringLiteral("Common/Settings/Theme-TestOptions/Light");
const QString DarkSection = QStringLiteral("Common/Settings/Theme-TestOptions/Dark");

// Joins with a slash, so Section and "Stake" give "Common/Settings/Stake".
QString KeyIn(const QString& section, const char* name)
{
    return section + QLatin1Char('/') + QLatin1String(name);
}

class CustomOptionsTest : public ::testing::Test {
protected:
    // Options on the memory store, read as the program reads them at start.
    std::unique_ptr<TTestOptions> ReadOptions()
    {
        auto options = std::make_unique<TTestOptions>();
        // The store has to be set before the read, since options without one go to the program's
        // settings file. The object keeps using the fixture's store, so it must not outlive the
        // fixture.
        options->SetStore(&FStore);
        options->ReadOptions();
        return options;
    }

    // A window's private copy, made in the order the windows make theirs.
    static std::unique_ptr<TTestOptions> PrivateCopyOf(TTestOptions& global)
    {
        auto copy = std::make_unique<TTestOptions>(QString(), QString());
        copy->Assign(global);
        copy->SetParentOptions(&global);
        // Must come last: Assign leaves the cache alone, so without this refresh each assigned
        // value that differs from a new object's would count as a change at the copy's first
        // write. The copy gets no store, because its changes reach one through the parent.
        copy->UpdateOptionsCache();
        return copy;
    }

    TMemorySettingsStore FStore;
};

TEST_F(CustomOptionsTest, AFreshUserKeepsTheDefaultsAndNothingIsWritten)
{
    auto options = ReadOptions();
    EXPECT_EQ(options->FStake, TTestOptions::DefaultStake);
    EXPECT_EQ(options->FGridColor, TTestOptions::DefaultGridColor);
    EXPECT_EQ(options->FSide, tsLay);
    EXPECT_EQ(options->FTitle, QStringLiteral("Skelvor"));
    EXPECT_EQ(options->FAppShortcuts.Count(), 28);
    options->WriteOptions();
    // Defaults equal the cached state, so a write straight after reading an empty store has
    // nothing to save.
    EXPECT_TRUE(FStore.Changes().empty());
}

TEST_F(CustomOptionsTest, StoredValuesAreReadAndWritingRightAfterWritesNothing)
{
    FStore.SetValue(KeyIn(Section, "Confirm"), 0);
    // A number held as text must read like a real integer; the other seeds cover a boolean as 0,
    // an enumeration as its ordinal and a colour under the theme section.
    FStore.SetValue(KeyIn(Section, "Stake"), QStringLiteral("25"));
    FStore.SetValue(KeyIn(Section, "Side"), 2);
    FStore.SetValue(KeyIn(Section, "Offset"), QStringLiteral("0.25"));
    FStore.SetValue(KeyIn(Section, "Title"), QStringLiteral("a, b"));
    FStore.SetValue(KeyIn(LightSection, "GridColor"), 0x123456);
    // The explicit length is needed because the data holds a zero byte, at which a plain C string
    // would end.
    FStore.SetValue(QStringLiteral("Common/Settings/AppShortcuts/SC1002"), QByteArray("\x47\x00\x01", 3));
    // Seeding uses the same store, so the record is emptied to leave only what the options object
    // writes.
    FStore.ClearChanges();

    auto options = ReadOptions();
    EXPECT_FALSE(options->FConfirm);
    EXPECT_EQ(options->FStake, 25);
    EXPECT_EQ(options->FSide, tsBoth);
    EXPECT_DOUBLE_EQ(options->FOffset, 0.25);
    EXPECT_EQ(options->FTitle, QStringLiteral("a, b"));
    EXPECT_EQ(options->FGridColor, 0x123456);
    EXPECT_EQ(options->FAppShortcuts.FindAppShortcut(1002)->Shortcut(), TShortCut('G'));

    options->WriteOptions();
    EXPECT_TRUE(FStore.Changes().empty());
}

TEST_F(CustomOptionsTest, OneChangeWritesOneValue)
{
    const struct {
        const char* What;
        std::function<void(TTestOptions&)> Change;
        // The one key and value the change must produce. Booleans and enumerations are expected as
        // integers, and themed colours under the light section.
        QString Key;
        QVariant Value;
    } cases[] = {
        {"integer", [](TTestOptions& o) { o.FStake = 9; }, KeyIn(Section, "Stake"), 9},
        {"boolean", [](TTestOptions& o) { o.FConfirm = false; }, KeyIn(Section, "Confirm"), 0},
        {"enumeration", [](TTestOptions& o) { o.FSide = tsBack; }, KeyIn(Section, "Side"), 0},
        {"float", [](TTestOptions& o) { o.FOffset = 0.1; }, KeyIn(Section, "Offset"), 0.1},
        {"string", [](TTestOptions& o) { o.FTitle = QStringLiteral("x"); }, KeyIn(Section, "Title"),
         QStringLiteral("x")},
        {"themed colour", [](TTestOptions& o) { o.FGridColor = clGray; }, KeyIn(LightSection, "GridColor"), clGray},
        {"hybrid colour", [](TTestOptions& o) { o.FPanelColor = clBlue; }, KeyIn(LightSection, "PanelColor"),
         clBlue},
        {"shortcut", [](TTestOptions& o) { o.FAppShortcuts.FindAppShortcut(1005)->SetEnabled(false); },
         QStringLiteral("Common/Settings/AppShortcuts/SC1005"), QByteArray("\x41\x40\x00", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A new store and new options for each case keep one change from showing up in the next.
        // Nothing is read here, so the freshly constructed values serve as the unchanged state.
        TMemorySettingsStore store;
        TTestOptions options;
        options.SetStore(&store);
        c.Change(options);
        options.WriteOptions();
        // An assertion that ends the test, as the value check below means nothing if another key
        // was written.
        ASSERT_EQ(store.WrittenKeys(), QStringList{c.Key});
        EXPECT_EQ(store.Value(c.Key), c.Value);
        options.WriteOptions();
        // The count covers both writes: the first adds one entry and refreshes what counts as
        // unchanged, the second adds none.
        EXPECT_EQ(store.Changes().size(), 1U) << "a second write finds nothing changed";
    }
}

// Checks both directions: seeded values for these properties must not arrive in the object, and
// changed fields must not arrive in the store.
TEST_F(CustomOptionsTest, UnstoredAndUnhandledPropertiesAreNeitherWrittenNorRead)
{
    FStore.SetValue(KeyIn(Section, "Transient"), 5);
    FStore.SetValue(KeyIn(Section, "Big"), 5);
    FStore.SetValue(KeyIn(Section, "objectName"), QStringLiteral("x"));
    auto options = ReadOptions();
    EXPECT_EQ(options->FTransient, 0);
    EXPECT_EQ(options->FBig, 0);
    EXPECT_TRUE(options->objectName().isEmpty());
    FStore.ClearChanges();
    options->FTransient = 1;
    options->FBig = 1;
    options->setObjectName(QStringLiteral("y"));
    options->WriteOptions();
    EXPECT_TRUE(FStore.Changes().empty());
}

TEST_F(CustomOptionsTest, ValuesThatAreNoValidValueKeepTheDefault)
{
    const struct {
        const char* Name;
        QVariant Stored;
    } cases[] = {
        {"Stake", QStringLiteral("abc")}, {"Stake", QStringLiteral("")},    {"Stake", QStringLiteral("99999999999")},
        {"Side", 99},                     {"Side", -1},                     {"Side", 3},
        {"Confirm", 2},                   {"Offset", QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " = " + c.Stored.toString().toStdString());
        // Replacing the contents removes the previous case's bad value, so each pass has a single
        // bad entry and the other fields must stay at their defaults too.
        FStore = TMemorySettingsStore();
        FStore.SetValue(KeyIn(Section, c.Name), c.Stored);
        auto options = ReadOptions();
        EXPECT_EQ(options->FStake, TTestOptions::DefaultStake);
        EXPECT_EQ(options->FSide, tsLay);
        EXPECT_TRUE(options->FConfirm);
        EXPECT_DOUBLE_EQ(options->FOffset, TTestOptions::DefaultOffset);
    }
}

TEST_F(CustomOptionsTest, EveryValueOfAnEnumerationIsRead)
{
    // tsLay is also the default, so tsBack and tsBoth are the passes that prove the stored value
    // was used.
    for (int side : {tsBack, tsLay, tsBoth}) {
        FStore = TMemorySettingsStore();
        FStore.SetValue(KeyIn(Section, "Side"), side);
        EXPECT_EQ(ReadOptions()->FSide, side);
    }
}

TEST_F(CustomOptionsTest, TheVariantFollowsDarknessAndForHybridColoursTheStyle)
{
    const struct {
        bool Dark;
        bool Hybrid;
        // The sections expected for GridColor and PanelColor. The first depends on darkness alone;
        // the second is dark only when the theme is dark and not hybrid.
        const QString& Themed;
        const QString& DkHybrid;
    } cases[] = {
        {false, false, LightSection, LightSection},
        {false, true, LightSection, LightSection},
        {true, false, DarkSection, DarkSection},
        {true, true, DarkSection, LightSection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.Dark << ", hybrid " << c.Hybrid);
        // Set before reading and kept through the write, as both choose their section by the
        // current theme.
        TScopedTheme theme(c.Dark, c.Hybrid);
        FStore = TMemorySettingsStore();
        FStore.SetValue(KeyIn(LightSection, "GridColor"), 1);
        FStore.SetValue(KeyIn(DarkSection, "GridColor"), 2);
        FStore.SetValue(KeyIn(LightSection, "PanelColor"), 3);
        FStore.SetValue(KeyIn(DarkSection, "PanelColor"), 4);
        auto options = ReadOptions();
        // With dark and hybrid both on, GridColor gives 2 from the dark section while PanelColor
        // gives 3 from the light one.
        EXPECT_EQ(options->FGridColor, c.Themed == LightSection ? 1 : 2);
        EXPECT_EQ(options->FPanelColor, c.DkHybrid == LightSection ? 3 : 4);

        FStore.ClearChanges();
        // 10 and 11 differ from all four seeded numbers, so both fields count as changed in every
        // case.
        options->FGridColor = 10;
        options->FPanelColor = 11;
        options->WriteOptions();
        // The extra parentheses keep the macro from splitting the braced list at its comma.
        EXPECT_EQ(FStore.WrittenKeys(), (QStringList{KeyIn(c.Themed, "GridColor"), KeyIn(c.DkHybrid, "PanelColor")}));
    }
}

TEST_F(CustomOptionsTest, PlainThemedValuesMoveIntoTheCurrentVariantOnce)
{
    TScopedTheme theme(true, false);
    FStore.SetValue(KeyIn(Section, "GridColor"), 0);
    FStore.SetValue(KeyIn(Section, "PanelColor"), 5);
    FStore.SetValue(KeyIn(Section, "Stake"), 7);
    FStore.ClearChanges();

    auto first = ReadOptions();
    EXPECT_EQ(first->FGridColor, 0);
    EXPECT_EQ(first->FPanelColor, 5) << "read plain while no variant exists";
    // The move happens during the read itself, with no WriteOptions call. PanelColor is used from
    // the plain section but not moved.
    EXPECT_EQ(FStore.WrittenKeys(), QStringList{KeyIn(DarkSection, "GridColor")}) << "a stored 0 moves as well";
    EXPECT_EQ(FStore.Value(KeyIn(DarkSection, "GridColor")), 0);

    // The variant is the source from now on; the hybrid colour starts from
    // its default there.
    FStore.SetValue(KeyIn(Section, "GridColor"), 9);
    FStore.ClearChanges();
    auto second = ReadOptions();
    EXPECT_EQ(second->FGridColor, 0);
    // The dark section now exists because GridColor was moved there, so the plain 5 is no longer
    // consulted. Stake has no theme and still comes from the plain section.
    EXPECT_EQ(second->FPanelColor, TTestOptions::DefaultPanelColor);
    EXPECT_EQ(second->FStake, 7);
    EXPECT_TRUE(FStore.Changes().empty());
}

TEST_F(CustomOptionsTest, ACopysChangeReachesTheParentAndTheStoreAlone)
{
    auto global = ReadOptions();
    auto copyOwner = PrivateCopyOf(*global);
    TTestOptions& copy = *copyOwner;

    // The global object moves on after the copy was taken; the copy's stale
    // value must not overwrite it.
    global->FStake = 40;
    // Saves the parent's own change and clears the record, so the keys checked below stem from the
    // copy's write alone.
    global->WriteOptions();
    FStore.ClearChanges();

    copy.FTitle = QStringLiteral("copy");
    copy.WriteOptions();
    EXPECT_EQ(global->FTitle, QStringLiteral("copy"));
    EXPECT_EQ(global->FStake, 40);
    EXPECT_EQ(FStore.WrittenKeys(), QStringList{KeyIn(Section, "Title")});
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Title"))) << "the copy opens no settings of its own";

    copy.WriteOptions();
    // Still the single Title entry since the last clearing; the second write of the copy added
    // nothing.
    EXPECT_EQ(FStore.Changes().size(), 1U);
}

TEST_F(CustomOptionsTest, ACopysShortcutChangeReachesTheParent)
{
    auto global = ReadOptions();
    auto copyOwner = PrivateCopyOf(*global);
    TTestOptions& copy = *copyOwner;
    FStore.ClearChanges();

    copy.FAppShortcuts.FindAppShortcut(1020)->SetShortcut(scAlt | 'Y');
    copy.WriteOptions();
    EXPECT_EQ(global->FAppShortcuts.FindAppShortcut(1020)->Shortcut(), scAlt | 'Y');
    EXPECT_EQ(FStore.WrittenKeys(), QStringList{QStringLiteral("Common/Settings/AppShortcuts/SC1020")});
}

TEST_F(CustomOptionsTest, AFreedParentLeavesTheCopyOnTheGrandparent)
{
    auto global = ReadOptions();
    auto middle = std::make_unique<TTestOptions>(QString(), QString());
    // Builds a chain of global, middle and two copies. Two children are used so that freeing the
    // middle object must move each of them, not just one.
    middle->SetParentOptions(global.get());
    TTestOptions copy{QString(), QString()};
    copy.SetParentOptions(middle.get());
    TTestOptions other{QString(), QString()};
    other.SetParentOptions(middle.get());

    middle.reset();
    EXPECT_EQ(copy.ParentOptions(), global.get());
    EXPECT_EQ(other.ParentOptions(), global.get());

    FStore.ClearChanges();
    copy.FStake = 3;
    // Neither copy has a store, so this write shows that the new link to the grandparent works and
    // is not merely a changed pointer.
    copy.WriteOptions();
    EXPECT_EQ(global->FStake, 3);
    EXPECT_EQ(FStore.WrittenKeys(), QStringList{KeyIn(Section, "Stake")});

    // The topmost object has no parent to hand its children to, so their links become null instead
    // of dangling.
    global.reset();
    EXPECT_EQ(copy.ParentOptions(), nullptr);
    EXPECT_EQ(other.ParentOptions(), nullptr);
}

TEST_F(CustomOptionsTest, ACopyFreedFirstIsForgottenByItsParent)
{
    auto global = ReadOptions();
    {
        TTestOptions copy{QString(), QString()};
        copy.SetParentOptions(global.get());
    }
    auto survivor = std::make_unique<TTestOptions>(QString(), QString());
    survivor->SetParentOptions(global.get());
    // The parent clears its children's links as it goes. Had it kept the first copy, it would
    // write into an object already destroyed; the survivor shows that the remaining links are
    // still handled.
    global.reset();
    EXPECT_EQ(survivor->ParentOptions(), nullptr);
}

TEST_F(CustomOptionsTest, AssignCopiesByNameAndLeavesTheCache)
{
    TTestChildOptions source;
    source.FStake = 11;
    source.FSide = tsBoth;
    source.FTitle = QStringLiteral("t");
    source.FAppShortcuts.FindAppShortcut(1001)->SetEnabled(false);
    source.FLossColor = clNavy;

    TTestOptions target;
    target.SetStore(&FStore);
    target.Assign(source);
    EXPECT_EQ(target.FStake, 11);
    EXPECT_EQ(target.FSide, tsBoth);
    EXPECT_EQ(target.FTitle, QStringLiteral("t"));
    EXPECT_FALSE(target.FAppShortcuts.FindAppShortcut(1001)->Enabled());
    EXPECT_NE(target.FAppShortcuts.FindAppShortcut(1001), source.FAppShortcuts.FindAppShortcut(1001))
        << "entries are copied, not shared";

    // The assigned values differ from the untouched cache, so all four are saved. The source's
    // LossColor was set as well but yields no key here.
    target.WriteOptions();
    EXPECT_EQ(FStore.WrittenKeys(),
              (QStringList{KeyIn(Section, "Stake"), KeyIn(Section, "Side"), KeyIn(Section, "Title"),
                           QStringLiteral("Common/Settings/AppShortcuts/SC1001")}));
}

TEST_F(CustomOptionsTest, PropertiesAndAttributesComeFromEveryClassUp)
{
    TTestChildOptions child;
    EXPECT_EQ(child.ThemedProps(), (QSet<QString>{QStringLiteral("GridColor"), QStringLiteral("TextColor"),
                                                  QStringLiteral("LossColor")}));
    EXPECT_EQ(child.ThemedDkHybridProps(), QSet<QString>{QStringLiteral("PanelColor")});
    EXPECT_EQ(child.ThemeName(), QStringLiteral("TestChildOptions"));

    TMemorySettingsStore store;
    child.SetStore(&store);
    child.FLossColor = clMaroon;
    child.FChildSide = tsLay;
    child.FStake = 4;
    child.WriteOptions();
    // The order follows the properties, inherited ones first, not the assignments above. The theme
    // section bears the child's own name, while the unthemed ChildSide goes to the plain section.
    EXPECT_EQ(store.WrittenKeys(),
              (QStringList{KeyIn(Section, "Stake"),
                           QStringLiteral("Common/Settings/Theme-TestChildOptions/Light/LossColor"),
                           KeyIn(Section, "ChildSide")}));
}

TEST_F(CustomOptionsTest, AnEnumerationWithoutACountIsRefused)
{
    TUncountedOptions options;
    // The error comes from building the cache, before any stored value is involved.
    EXPECT_THROW(options.UpdateOptionsCache(), ESettingsError);
}

TEST_F(CustomOptionsTest, BackslashesInTheSectionAreGroups)
{
    // The C++ literal holds one backslash, which becomes a slash in the key, so Stake lands one
    // group deeper.
    TTestOptions options(QStringLiteral("Common"), QStringLiteral("Settings\\Grid"));
    options.SetStore(&FStore);
    options.FStake = 8;
    options.WriteOptions();
    EXPECT_EQ(FStore.WrittenKeys(), QStringList{QStringLiteral("Common/Settings/Grid/Stake")});
}

TEST_F(CustomOptionsTest, WithoutAStoreTheProgramsSettingsFileIsUsed)
{
    TTestOptions options(QStringLiteral("Common"), QStringLiteral("OptionsStoreProbe"));
    options.FStake = 31;
    // In binary floating point this sum is not equal to 0.3, so a store that rounded to a few
    // digits would fail the exact comparison below.
    options.FOffset = 0.1 + 0.2;
    options.WriteOptions();

    // The settings every other reader uses.
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("Common/OptionsStoreProbe/Stake")).toInt(), 31);

    TTestOptions reread(QStringLiteral("Common"), QStringLiteral("OptionsStoreProbe"));
    reread.ReadOptions();
    EXPECT_EQ(reread.FStake, 31);
    EXPECT_EQ(reread.FOffset, 0.1 + 0.2) << "doubles come back exactly";
    // These settings outlast the process, unlike the memory store, so the whole group is removed.
    // The checks above do not end the test on failure, so this line is still reached.
    settings.remove(QStringLiteral("Common/OptionsStoreProbe"));
}

}  // namespace
