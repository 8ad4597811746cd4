/*
 * Exercises the list of application shortcuts from its default table through storage and on to Qt
 * key combinations. Tests that need a full list call AddDefaultAppShortcuts first, because
 * LoadFromRegistry updates entries that are already there and ignores keys it does not find. A
 * saved entry is a three-byte value named SC plus its key under Section: the low byte of the
 * shortcut, its high byte with the modifiers, then the enabled flag. The last two tests leave
 * TAppShortcuts aside and check the conversion between TShortCut and QKeyCombination in both
 * directions.
 */
#include <model/app_shortcuts.h>
#include <model/settings_store.h>

#include <gtest/gtest.h>

namespace {

const QString Section = QStringLiteral("Common/Settings/AppShortcuts");

// The found entry is dereferenced unchecked, so the key must be in the list.
QString ShortcutText(const TAppShortcuts& shortcuts, int key)
{
    return shortcuts.FindAppShortcut(key)->ShortCutAsText();
}

TEST(AppShortcuts, TheDefaultsAreMadeInOrderAndRemembered)
{
    TAppShortcuts shortcuts;
    AddDefaultAppShortcuts(shortcuts);
    // A wrong count stops the test here, since the loop uses the same index on the default table
    // and a longer list would read past its end.
    ASSERT_EQ(shortcuts.Count(), 28);
    for (int i = 0; i < shortcuts.Count(); ++i) {
        const TAppShortcut& entry = shortcuts[i];
        // Keys follow the position without gaps: index 0 holds 1001 and index 27 holds 1028.
        EXPECT_EQ(entry.Key(), 1001 + i);
        EXPECT_TRUE(entry.DefOk());
        EXPECT_EQ(entry.DefShortcut(), entry.Shortcut());
        EXPECT_EQ(entry.DefEnabled(), entry.Enabled());
        EXPECT_FALSE(entry.ShortCutAsText().isEmpty()) << entry.Key();
        EXPECT_STREQ(DefaultAppShortcuts()[static_cast<std::size_t>(i)].Description,
                     entry.Description().toUtf8().constData());
    }
    const struct {
        int Key;
        const char* Text;
        bool Enabled;
    } cases[] = {
        {1001, "Ctrl+Alt+X", true},   {1002, "F2", true},    {1003, "Ctrl+Shift+B", true}, {1005, "Ctrl+A", true},
        {1007, "Ctrl+A", false},      {1013, "Alt+,", false}, {1014, "Alt+.", false},      {1015, "Alt+I", false},
        {1017, "Alt+I", false},       {1025, "Shift+U", true}, {1028, "Ctrl+Shift+M", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutText(shortcuts, c.Key), QLatin1String(c.Text)) << c.Key;
        EXPECT_EQ(shortcuts.FindAppShortcut(c.Key)->Enabled(), c.Enabled) << c.Key;
    }
    EXPECT_EQ(shortcuts.FindAppShortcut(1005)->Description(),
              QStringLiteral("Use available odds for \"Greening Up\" bet(s)."));
    EXPECT_STREQ(DefaultAppShortcuts()[27].PropertyName, "SC_OpenMarketSelector");
}

TEST(AppShortcuts, AStoredValueOfThreeBytesSetsShortcutAndFlag)
{
    TAppShortcuts shortcuts;
    AddDefaultAppShortcuts(shortcuts);
    TMemorySettingsStore store;
    // The length is passed because the bytes contain a zero, where a plain C string would end. 47
    // 00 01 reads as shortcut 0x0047, the letter G without modifiers, enabled.
    store.SetValue(Section + QStringLiteral("/SC1002"), QByteArray("\x47\x00\x01", 3));
    store.SetValue(Section + QStringLiteral("/SC1001"), QByteArray("\x47\x00", 2));
    store.SetValue(Section + QStringLiteral("/SC1003"), QByteArray("\x47\x00\x01\x00", 4));
    // This text is three characters long, so a check on length alone would let it through.
    store.SetValue(Section + QStringLiteral("/SC1004"), QStringLiteral("GA1"));
    store.SetValue(Section + QStringLiteral("/SC1026"), QByteArray("\x53\x80\x01", 3));
    store.SetValue(Section + QStringLiteral("/SC9999"), QByteArray("\x41\x00\x01", 3));
    shortcuts.LoadFromRegistry(store, Section);

    const TAppShortcut* amend = shortcuts.FindAppShortcut(1002);
    EXPECT_EQ(amend->Shortcut(), TShortCut('G'));
    EXPECT_TRUE(amend->Enabled());
    EXPECT_EQ(ShortcutText(shortcuts, 1001), QStringLiteral("Ctrl+Alt+X")) << "2 bytes are ignored";
    EXPECT_EQ(ShortcutText(shortcuts, 1003), QStringLiteral("Ctrl+Shift+B")) << "4 bytes are ignored";
    EXPECT_EQ(ShortcutText(shortcuts, 1004), QStringLiteral("Ctrl+Shift+L")) << "text is ignored";
    EXPECT_TRUE(shortcuts.FindAppShortcut(1026)->Enabled());
    EXPECT_EQ(shortcuts.Count(), 28) << "unknown keys are ignored";
}

TEST(AppShortcuts, SavingWritesThreeBytesPerEntry)
{
    TAppShortcuts shortcuts;
    AddDefaultAppShortcuts(shortcuts);
    TMemorySettingsStore store;
    shortcuts.SaveToRegistry(store, Section);
    ASSERT_EQ(store.WrittenKeys().size(), 28);
    // Ctrl+Alt+X is 0xC058: 0x58 is X, and the high byte is 0x40 for Ctrl plus 0x80 for Alt.
    EXPECT_EQ(store.Value(Section + QStringLiteral("/SC1001")), QByteArray("\x58\xC0\x01", 3));
    EXPECT_EQ(store.Value(Section + QStringLiteral("/SC1014")), QByteArray("\xBE\x80\x00", 3));

    TAppShortcuts reread;
    AddDefaultAppShortcuts(reread);
    // Every entry is moved away from its saved state, so Equal can hold below only if the load
    // restores both the shortcut and the flag of all 28.
    for (const auto& entry : reread) {
        entry->SetShortcut(scNone);
        entry->SetEnabled(!entry->Enabled());
    }
    reread.LoadFromRegistry(store, Section);
    EXPECT_TRUE(reread.Equal(shortcuts));
}

TEST(AppShortcuts, ResetToDefNeedsRememberedDefaults)
{
    TAppShortcut entry;
    entry.SetShortcut(scCtrl | 'Q');
    entry.SetEnabled(true);
    // SetAsDef has not been called yet, so the reset has nothing to go back to and keeps the
    // current values.
    entry.ResetToDef();
    EXPECT_EQ(entry.Shortcut(), scCtrl | 'Q');
    EXPECT_TRUE(entry.Enabled());

    entry.SetAsDef();
    entry.SetShortcut(scAlt | 'Q');
    entry.SetEnabled(false);
    entry.ResetToDef();
    EXPECT_EQ(entry.Shortcut(), scCtrl | 'Q');
    EXPECT_TRUE(entry.Enabled());
}

TEST(AppShortcuts, AKeyIsHeldByOneEntryOnly)
{
    TAppShortcuts shortcuts;
    shortcuts.Add(1001);
    TAppShortcut* second = shortcuts.Add(1002);
    const QString message = QString(QLatin1String(DuplicateShortcutKeyText)).arg(1001);
    try {
        shortcuts.Add(1001);
        FAIL() << "no error";
    } catch (const EAppShortcutError& error) {
        EXPECT_EQ(error.Message(), message);
    }
    EXPECT_EQ(shortcuts.Count(), 2) << "the new entry is freed again";
    // A refused change leaves the old key in place. Setting an entry's own key again is allowed,
    // so the duplicate check must not count the entry itself.
    EXPECT_THROW(second->SetKey(1001), EAppShortcutError);
    EXPECT_EQ(second->Key(), 1002);
    second->SetKey(1002);
    second->SetKey(1003);
    EXPECT_EQ(shortcuts.FindAppShortcut(1003), second);

    // An inserted entry starts with key 0, which is held to the same rule as other keys, so two
    // entries without a key of their own cannot be in the list together.
    shortcuts.Insert(0);
    EXPECT_THROW(shortcuts.Insert(1), EAppShortcutError) << "a second entry with key 0";
    EXPECT_EQ(shortcuts.Count(), 3);
}

TEST(AppShortcuts, EqualComparesEverythingButTheDefaults)
{
    TAppShortcuts a;
    TAppShortcuts b;
    AddDefaultAppShortcuts(a);
    AddDefaultAppShortcuts(b);
    EXPECT_TRUE(a.Equal(b));
    b.FindAppShortcut(1010)->SetAsDef();
    b.FindAppShortcut(1010)->SetDescription(QStringLiteral("x"));
    EXPECT_FALSE(a.Equal(b));
    b.FindAppShortcut(1010)->SetDescription(a.FindAppShortcut(1010)->Description());
    EXPECT_TRUE(a.Equal(b));
    b.Delete(27);
    EXPECT_FALSE(a.Equal(b));

    TAppShortcuts copy;
    // Assign also carries over the remembered defaults. Equal does not compare those, hence the
    // separate look at DefOk.
    copy.Assign(a);
    EXPECT_TRUE(copy.Equal(a));
    EXPECT_TRUE(copy.FindAppShortcut(1001)->DefOk());
}

TEST(AppShortcuts, EveryDefaultMapsToQtAndBack)
{
    for (const TDefaultAppShortcut& entry : DefaultAppShortcuts()) {
        const auto combination = ShortCutToKeyCombination(entry.Shortcut);
        // Must stop on an empty result, because the next line dereferences it.
        ASSERT_TRUE(combination.has_value()) << entry.Key;
        EXPECT_EQ(KeyCombinationToShortCut(*combination), entry.Shortcut) << entry.Key;
    }
    EXPECT_EQ(ShortCutToKeyCombination(scAlt | vkComma), QKeyCombination(Qt::AltModifier, Qt::Key_Comma));
    // The function key codes are consecutive, so F1 plus 23 is F24.
    EXPECT_EQ(ShortCutToKeyCombination(vkF1 + 23), QKeyCombination(Qt::Key_F24));
    EXPECT_EQ(KeyCombinationToShortCut(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_PageDown)),
              scCtrl | scShift | 0x22);
}

TEST(AppShortcuts, KeysWithoutACounterpartMapToNothing)
{
    EXPECT_FALSE(ShortCutToKeyCombination(scNone).has_value());
    EXPECT_FALSE(ShortCutToKeyCombination(scCtrl | 0xBA).has_value());
    EXPECT_TRUE(ShortCutToText(scCtrl | 0xBA).isEmpty());
    // This direction returns no optional and reports an unmapped key as scNone.
    EXPECT_EQ(KeyCombinationToShortCut(QKeyCombination(Qt::Key_VolumeUp)), scNone);
}

}  // namespace
