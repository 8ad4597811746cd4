#pragma once

#include <model/collection.h>
#include <model/exception.h>

#include <QKeyCombination>
#include <QString>

#include <optional>
#include <span>

class ISettingsStore;

// A key with modifier bits as the settings store it: the low byte is a
// Windows virtual-key code, Shift adds $2000, Ctrl $4000, Alt $8000.
using TShortCut = quint16;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// Virtual-key codes the stored shortcuts use beyond letters and digits.
inline constexpr quint16 vkF1 = 0x70;
inline constexpr quint16 vkComma = 188;
inline constexpr quint16 vkPeriod = 190;

// The Qt key combination of a stored shortcut; none for 0 or a key we do not
// know.
std::optional<QKeyCombination> ShortCutToKeyCombination(TShortCut shortCut);

// The stored form of a Qt key combination; 0 for a key the stored form cannot
// hold.
TShortCut KeyCombinationToShortCut(QKeyCombination combination);

// The display text ("Ctrl+Alt+X", "F2", "Alt+,"), the same as Qt's portable
// key-sequence text; "" for 0 or a key we cannot name.
QString ShortCutToText(TShortCut shortCut);

// A second shortcut with a key that its collection already holds.
class EAppShortcutError : public ExceptionOf<EAppShortcutError> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char DuplicateShortcutKeyText[] = "Shortcut with the same Key (%1) already exists.";

// One keyboard shortcut of the program, named by the fixed number of its
// command, with the defaults it can be reset to.
class TAppShortcut : public TCollectionItem {
public:
    TAppShortcut() = default;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    TShortCut Shortcut() const { return FShortcut; }
    void SetShortcut(TShortCut value) { FShortcut = value; }
    const QString& Description() const { return FDescription; }
    void SetDescription(const QString& value) { FDescription = value; }
    int Key() const { return FKey; }
    // Raises EAppShortcutError when another shortcut of the collection has
    // the key.
    void SetKey(int value);

    bool DefOk() const { return FDefOk; }
    bool DefEnabled() const { return FDefEnabled; }
    TShortCut DefShortcut() const { return FDefShortcut; }

    // Copies everything, the defaults included.
    void Assign(const TAppShortcut& source);
    // Same enabled flag, shortcut, description and key.
    bool Equal(const TAppShortcut& other) const;
    void SetAsDef();
    // Back to the remembered defaults; nothing when none were remembered.
    void ResetToDef();
    QString ShortCutAsText() const { return ShortCutToText(FShortcut); }

    // The stored value's name: "SC" and the key ("SC1001").
    QString ValueName() const;
    // Reads the 3-byte value (shortcut little-endian, enabled flag) from the
    // group `section`; a value of any other length leaves the entry as it is.
    void LoadSC(const ISettingsStore& store, const QString& section);
    void SaveSC(ISettingsStore& store, const QString& section) const;

private:
    bool FEnabled = false;
    TShortCut FShortcut = scNone;
    QString FDescription;
    int FKey = 0;
    bool FDefOk = false;
    bool FDefEnabled = false;
    TShortCut FDefShortcut = scNone;
};

// The program's shortcuts; each key at most once.
class TAppShortcuts : public TOwnedCollection<TAppShortcut> {
public:
    TAppShortcuts() = default;

    // A new shortcut with `key` at the end; raises EAppShortcutError (and
    // keeps nothing) when the key is taken.
    TAppShortcut* Add(int key);
    // A new shortcut with key 0 at `index`; raises EAppShortcutError when a
    // shortcut with key 0 exists.
    TAppShortcut* Insert(int index);
    TAppShortcut* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TAppShortcut& value) { SetItems(index, value); }

    TAppShortcut* FindAppShortcut(int key) const;
    // Same count and, position by position, Equal shortcuts.
    bool Equal(const TAppShortcuts& other) const;

    void LoadFromRegistry(const ISettingsStore& store, const QString& section);
    void SaveToRegistry(ISettingsStore& store, const QString& section) const;
};

// One of the program's shortcuts as it is made on first start.
struct TDefaultAppShortcut {
    int Key;
    // The options' property that reaches the entry.
    const char* PropertyName;
    bool Enabled;
    TShortCut Shortcut;
    const char* Description;
};

// The 28 shortcuts in the order they are made.
std::span<const TDefaultAppShortcut> DefaultAppShortcuts();

// Adds the default shortcuts to `shortcuts`, each remembered as its default,
// descriptions translated.
void AddDefaultAppShortcuts(TAppShortcuts& shortcuts);
