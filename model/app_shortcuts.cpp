/*
 * Keeps a list of keyboard shortcuts as packed integers, converts them to and from Qt key
 * combinations and display text, and persists them through a settings store. A packed value holds
 * a virtual-key code in its low byte and modifier bits above it, and the lookup tables here drive
 * every conversion. A list is normally filled from the built-in defaults first and loaded
 * afterwards, because loading only updates items that already exist. Each item also carries a
 * snapshot of its default state to return to. The numeric key identifies an item in the list and
 * names its stored value, so it has to be unique.
 */
#include <model/app_shortcuts.h>

#include <model/settings_store.h>
#include <model/translation.h>

#include <QByteArray>

#include <array>

namespace {

// Selects the virtual-key part of a packed shortcut; the modifier bits must stay outside this
// mask.
constexpr quint16 KeyMask = 0x00FF;
constexpr quint16 vkF24 = vkF1 + 23;

// Virtual-key codes without a run of their own, with Qt's key and its
// portable name.
struct TNamedKey {
    quint16 VirtualKey;
    Qt::Key QtKey;
    const char* Text;
};

// The declared size must match the number of rows. A missing row would be zero-filled, and its
// code 0 would then match a shortcut that has no key, with a null text pointer. Both lookup
// directions scan this table, so each code and each Qt key should appear once.
constexpr std::array<TNamedKey, 19> NamedKeys{{
    {0x08, Qt::Key_Backspace, "Backspace"},
    {0x09, Qt::Key_Tab, "Tab"},
    {0x0D, Qt::Key_Return, "Return"},
    {0x1B, Qt::Key_Escape, "Esc"},
    {0x20, Qt::Key_Space, "Space"},
    {0x21, Qt::Key_PageUp, "PgUp"},
    {0x22, Qt::Key_PageDown, "PgDown"},
    {0x23, Qt::Key_End, "End"},
    {0x24, Qt::Key_Home, "Home"},
    {0x25, Qt::Key_Left, "Left"},
    {0x26, Qt::Key_Up, "Up"},
    {0x27, Qt::Key_Right, "Right"},
    {0x28, Qt::Key_Down, "Down"},
    {0x2D, Qt::Key_Insert, "Ins"},
    {0x2E, Qt::Key_Delete, "Del"},
    {vkComma, Qt::Key_Comma, ","},
    {vkPeriod, Qt::Key_Period, "."},
    {0xBD, Qt::Key_Minus, "-"},
    {0xBF, Qt::Key_Slash, "/"},
}};

// Result of a lookup by virtual key; the text is the key's name alone, without modifiers.
struct TKeyCorrespondence {
    quint16 VirtualKey = 0;
    Qt::Key QtKey = Qt::Key_unknown;
    QString Text;
};

// Tries the contiguous runs first, then the table. Codes found in neither, including 0, give an
// empty result, which callers treat as "no shortcut".
std::optional<TKeyCorrespondence> FromVirtualKey(quint16 virtualKey)
{
    // Digits and capital letters have the same numeric value as virtual key, Qt key and character,
    // so 'A' (0x41) needs only casts.
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
        return TKeyCorrespondence{virtualKey, static_cast<Qt::Key>(virtualKey), QString(QChar(virtualKey))};
    // The offset from F1 carries over to Qt's own run of function keys. For vkF1 + 1 the offset is
    // 1, giving Qt::Key_F2 and the text "F2".
    if (virtualKey >= vkF1 && virtualKey <= vkF24) {
        const int number = virtualKey - vkF1;
        return TKeyCorrespondence{virtualKey, static_cast<Qt::Key>(Qt::Key_F1 + number),
                                  QStringLiteral("F%1").arg(number + 1)};
    }
    for (const TNamedKey& named : NamedKeys)
        if (named.VirtualKey == virtualKey)
            return TKeyCorrespondence{virtualKey, named.QtKey, QLatin1String(named.Text)};
    return std::nullopt;
}

// Inverse of FromVirtualKey over the same runs and table, so a key added to one direction only
// would not survive a round trip. Qt keys outside them, such as the keypad's Key_Enter, give an
// empty result.
std::optional<quint16> ToVirtualKey(Qt::Key key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<quint16>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<quint16>(vkF1 + (key - Qt::Key_F1));
    for (const TNamedKey& named : NamedKeys)
        if (named.QtKey == key)
            return named.VirtualKey;
    return std::nullopt;
}

// Modifier bits of the stored form with their Qt counterparts, in the order of
// Qt's portable text.
struct TModifier {
    TShortCut Bit;
    Qt::KeyboardModifier QtModifier;
    // Includes the trailing plus sign, so names can be joined without separators.
    const char* Text;
};

constexpr std::array<TModifier, 3> Modifiers{{
    {scCtrl, Qt::ControlModifier, "Ctrl+"},
    {scAlt, Qt::AltModifier, "Alt+"},
    {scShift, Qt::ShiftModifier, "Shift+"},
}};

constexpr TShortCut CtrlAlt = scCtrl | scAlt;
constexpr TShortCut CtrlShift = scCtrl | scShift;

// Keys must be unique and should stay fixed, since each one forms the name of a stored setting:
// 1001 is saved under "SC1001", and renumbering it would orphan the user's value. Uniqueness does
// not extend to the combinations: 1005 and 1007 both use Ctrl+A, but only 1005 starts enabled.
constexpr std::array<TDefaultAppShortcut, 28> Defaults{{
    {1001, "SC_CancelAll", true, CtrlAlt | 'X', "Cancel all Pending and Unmatched bets."},
    {1002, "SC_AmendBet", true, vkF1 + 1, "Edit selected Pending or Unmatched bet."},
    {1003, "SC_DutchingBack", true, CtrlShift | 'B', "Open Dutching (Back) window."},
    {1004, "SC_DutchingLay", true, CtrlShift | 'L', "Open Dutching (Lay) window."},
    {1005, "SC_UseAvailPrice", true, scCtrl | 'A', "Use available odds for \"Greening Up\" bet(s)."},
    {1006, "SC_UseMostProfitPrice", true, scCtrl | 'M', "Use the most profitable odds for \"Greening Up\" bet(s)."},
    {1007, "SC_BackFirst", false, scCtrl | 'A', "Back 1st selection at the best available odds. (2-way markets only)"},
    {1008, "SC_LayFirst", false, scCtrl | 'S', "Lay 1st selection at the best available odds. (2-way markets only)"},
    {1009, "SC_BackSecond", false, scCtrl | 'Z', "Back 2nd selection at the best available odds. (2-way markets only)"},
    {1010, "SC_LaySecond", false, scCtrl | 'X', "Lay 2nd selection at the best available odds. (2-way markets only)"},
    {1011, "SC_CancelBackFirst", false, scAlt | 'K', "Cancel back bet(s) of 1st selection. (2-way markets only)"},
    {1012, "SC_CancelLayFirst", false, scAlt | 'L', "Cancel lay bet(s) of 1st selection. (2-way markets only)"},
    {1013, "SC_CancelBackSecond", false, scAlt | vkComma, "Cancel back bet(s) of 2nd selection. (2-way markets only)"},
    {1014, "SC_CancelLaySecond", false, scAlt | vkPeriod, "Cancel lay bet(s) of 2nd selection. (2-way markets only)"},
    {1015, "SC_CancelBackFirstLaySecond", false, scAlt | 'I',
     "Cancel back bet(s) of 1st selection and lay bet(s) of 2nd. (2-way markets only)"},
    {1016, "SC_CancelLayFirstBackSecond", false, scAlt | 'O',
     "Cancel lay bet(s) of 1st selection and back bet(s) of 2nd. (2-way markets only)"},
    {1017, "SC_ToggleLayStakeIsLiability", false, scAlt | 'I', "Toggle the \"Lay Stake is Liability\" option"},
    {1018, "SC_ToggleTrading", false, scAlt | 'T', "Toggle the Trading option"},
    {1019, "SC_AddMarketToMWL", false, scAlt | 'W', "Add current market to Market Watch List"},
    {1020, "SC_RemoveMarketFromMWL", false, scAlt | 'Q', "Remove current market from Market Watch List"},
    {1021, "SC_ToggleBackStakeIsProfit", false, scAlt | 'P', "Toggle the \"Back Stake is Profit\" option"},
    {1022, "SC_CancelAllInAllWindows", true, CtrlAlt | 'Z', "Cancel all Pending and Unmatched bets in all windows."},
    {1023, "SC_ToggleConfirm", true, scAlt | 'C', "Toggle the \"Confirm\" option"},
    {1024, "SC_ToggleConfirmGreenGreeningUp", true, scAlt | 'G', "Toggle the \"Confirm Greening Up\" option"},
    {1025, "SC_PerformGreenUpAll", true, scShift | 'U', "Perform the \"Green Up All\" on the market"},
    {1026, "SC_CancelSelected", false, scAlt | 'S', "Cancel selected bets in the Pending or Unmatched Bets section."},
    {1027, "SC_CollapseExpandMainParams", true, scAlt | 'R',
     "Collapse/Expand the parameters panel at the top of the main window."},
    {1028, "SC_OpenMarketSelector", false, CtrlShift | 'M', "Open the Market Selector window."},
}};

[[noreturn]] void RaiseDuplicateKey(int key)
{
    throw EAppShortcutError(QString(QLatin1String(DuplicateShortcutKeyText)).arg(key));
}

constexpr qsizetype StoredShortcutSize = 3;

}  // namespace

// Empty when the low byte is not a known key, even if modifier bits are set.
std::optional<QKeyCombination> ShortCutToKeyCombination(TShortCut shortCut)
{
    const auto key = FromVirtualKey(shortCut & KeyMask);
    if (!key)
        return std::nullopt;
    Qt::KeyboardModifiers modifiers;
    for (const TModifier& modifier : Modifiers)
        if (shortCut & modifier.Bit)
            modifiers |= modifier.QtModifier;
    return QKeyCombination(modifiers, key->QtKey);
}

// Returns scNone for a key without a virtual-key code. Modifiers other than Ctrl, Alt and Shift
// are dropped, so Meta+Ctrl+A is packed as Ctrl+A.
TShortCut KeyCombinationToShortCut(QKeyCombination combination)
{
    const auto virtualKey = ToVirtualKey(combination.key());
    if (!virtualKey)
        return scNone;
    TShortCut result = *virtualKey;
    for (const TModifier& modifier : Modifiers)
        if (combination.keyboardModifiers() & modifier.QtModifier)
            result |= modifier.Bit;
    return result;
}

// Prefixes follow the order of the Modifiers table, not the order in which bits were combined:
// CtrlAlt | 'X' becomes "Ctrl+Alt+X". An unknown key gives an empty string.
QString ShortCutToText(TShortCut shortCut)
{
    const auto key = FromVirtualKey(shortCut & KeyMask);
    if (!key)
        return {};
    QString text;
    for (const TModifier& modifier : Modifiers)
        if (shortCut & modifier.Bit)
            text += QLatin1String(modifier.Text);
    return text + key->Text;
}

// Throws before the assignment, so a rejected key leaves the old one in place. The duplicate check
// applies only while the item belongs to a TAppShortcuts; otherwise the cast yields null and any
// value is accepted.
void TAppShortcut::SetKey(int value)
{
    if (value == FKey)
        return;
    if (const auto* shortcuts = dynamic_cast<const TAppShortcuts*>(Collection())) {
        if (const TAppShortcut* other = shortcuts->FindAppShortcut(value); other && other != this)
            RaiseDuplicateKey(value);
    }
    FKey = value;
}

// Copies the default snapshot as well, and writes the key directly without the duplicate check in
// SetKey.
void TAppShortcut::Assign(const TAppShortcut& source)
{
    FKey = source.FKey;
    FEnabled = source.FEnabled;
    FShortcut = source.FShortcut;
    FDescription = source.FDescription;
    FDefOk = source.FDefOk;
    FDefEnabled = source.FDefEnabled;
    FDefShortcut = source.FDefShortcut;
}

// Compares the current state only; differing default snapshots do not make items unequal.
bool TAppShortcut::Equal(const TAppShortcut& other) const
{
    return FEnabled == other.FEnabled && FShortcut == other.FShortcut && FDescription == other.FDescription &&
           FKey == other.FKey;
}

// Snapshots only the enabled flag and the combination, the same two values that are stored in
// settings.
void TAppShortcut::SetAsDef()
{
    FDefEnabled = FEnabled;
    FDefShortcut = FShortcut;
    FDefOk = true;
}

// Does nothing until SetAsDef has been called, so an item without a snapshot keeps its current
// state.
void TAppShortcut::ResetToDef()
{
    if (!FDefOk)
        return;
    FEnabled = FDefEnabled;
    FShortcut = FDefShortcut;
}

QString TAppShortcut::ValueName() const
{
    return QStringLiteral("SC%1").arg(FKey);
}

// A value of another type or length is ignored whole, leaving the item as it was, typically at its
// default.
void TAppShortcut::LoadSC(const ISettingsStore& store, const QString& section)
{
    const QVariant value = store.Value(SettingsPath(section, ValueName()));
    if (value.typeId() != QMetaType::QByteArray)
        return;
    const QByteArray bytes = value.toByteArray();
    if (bytes.size() != StoredShortcutSize)
        return;
    // Low byte first. The quint8 casts matter where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set unrelated high bits.
    FShortcut = static_cast<TShortCut>(static_cast<quint8>(bytes[0]) | (static_cast<quint8>(bytes[1]) << 8));
    FEnabled = bytes[2] != 0;
}

void TAppShortcut::SaveSC(ISettingsStore& store, const QString& section) const
{
    // Layout is low byte, high byte, enabled flag, and must match LoadSC. For example, 0x4041 when
    // enabled is written as 41 40 01.
    QByteArray bytes(StoredShortcutSize, '\0');
    bytes[0] = static_cast<char>(FShortcut & 0xFF);
    bytes[1] = static_cast<char>(FShortcut >> 8);
    bytes[2] = static_cast<char>(FEnabled ? 1 : 0);
    store.SetValue(SettingsPath(section, ValueName()), bytes);
}

// Appends an item and then gives it its key, throwing EAppShortcutError if that key is taken.
TAppShortcut* TAppShortcuts::Add(int key)
{
    TAppShortcut* item = Insert(Count());
    try {
        item->SetKey(key);
    } catch (...) {
        // The new item was appended, so it is the last one; removing it leaves the list as it was
        // before the call.
        Delete(Count() - 1);
        throw;
    }
    return item;
}

TAppShortcut* TAppShortcuts::Insert(int index)
{
    // An item with key 0 counts as not yet numbered. Refusing another insertion while one exists
    // keeps two such items from sharing that key.
    if (FindAppShortcut(0))
        RaiseDuplicateKey(0);
    return TOwnedCollection::Insert(index);
}

// Linear search; null when no item has the key. The collection keeps ownership of the returned
// item.
TAppShortcut* TAppShortcuts::FindAppShortcut(int key) const
{
    for (const auto& item : *this)
        if (item->Key() == key)
            return item.get();
    return nullptr;
}

// Compares position by position, so the same items in a different order are unequal.
bool TAppShortcuts::Equal(const TAppShortcuts& other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (!Items(i)->Equal(*other.Items(i)))
            return false;
    return true;
}

void TAppShortcuts::LoadFromRegistry(const ISettingsStore& store, const QString& section)
{
    for (const auto& item : *this)
        item->LoadSC(store, section);
}

void TAppShortcuts::SaveToRegistry(ISettingsStore& store, const QString& section) const
{
    for (const auto& item : *this)
        item->SaveSC(store, section);
}

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const TDefaultAppShortcut> DefaultAppShortcuts()
{
    return Defaults;
}

// Expects a list without these keys: a second call on the same list throws at 1001. Items added
// before a failure remain.
void AddDefaultAppShortcuts(TAppShortcuts& shortcuts)
{
    for (const TDefaultAppShortcut& entry : Defaults) {
        TAppShortcut* item = shortcuts.Add(entry.Key);
        item->SetEnabled(entry.Enabled);
        item->SetShortcut(entry.Shortcut);
        item->SetDescription(TranslateText(QLatin1String(entry.Description)));
        // Must follow the setters above, since it snapshots the values they have just set.
        item->SetAsDef();
    }
}
