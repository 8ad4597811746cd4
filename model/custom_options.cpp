/*
 * Loads and saves the properties of options objects through Qt's meta-object data, so that a class
 * only has to declare its properties. A table built once per class describes the stored
 * properties, and each object keeps a cache of last stored values in the same index order. A save
 * compares object and cache and passes on only what differs; before the first ReadOptions the
 * cache is empty and nothing counts as changed. An object without a parent writes to the settings
 * store, while one with a parent copies its changes into the parent, which then saves itself.
 * Ordinal properties marked as themed are kept in separate light and dark sections.
 */
#include <model/custom_options.h>

#include <model/app_shortcuts.h>
#include <model/settings_store.h>
#include <model/theme_probe.h>

#include <QHash>
#include <QMetaProperty>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace {

enum class TPropKind { pkInteger, pkBoolean, pkEnumeration, pkFloat, pkString, pkShortcuts };

// The kinds that are read, cached and stored as an int. Only these can have a light and a dark
// variant; floats, strings and shortcuts have one stored value for both.
bool IsOrdinal(TPropKind kind)
{
    return kind == TPropKind::pkInteger || kind == TPropKind::pkBoolean || kind == TPropKind::pkEnumeration;
}

struct TPropInfo {
    QMetaProperty Property;
    QString Name;
    TPropKind Kind = TPropKind::pkInteger;
    // Values 0 ... ValueCount - 1 are valid; 0 means any integer.
    int ValueCount = 0;
    // Themed follows the dark flag alone, ThemedDkHybrid counts as dark only when the style is not
    // hybrid. In a dark hybrid style the first uses the Dark section and the second the Light one.
    bool Themed = false;
    bool ThemedDkHybrid = false;
};

// Gathers the comma-separated items of each class info entry with this name. Qt counts the entries
// of base classes too, base first, so a subclass adds to what its ancestors declare. A value "A,
// B,,C" gives A, B and C.
QStringList ClassInfoList(const QMetaObject& metaObject, const char* name)
{
    QStringList items;
    for (int i = 0; i < metaObject.classInfoCount(); ++i) {
        const QMetaClassInfo info = metaObject.classInfo(i);
        if (std::strcmp(info.name(), name) != 0)
            continue;
        const QStringList parts = QString::fromLatin1(info.value()).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts)
            items.append(part.trimmed());
    }
    return items;
}

// Sorts a property by its type; a type without a kind gives nothing, and the property is then left
// out of the table, so it is neither loaded nor saved.
std::optional<TPropKind> KindOf(const QMetaProperty& property)
{
    const QMetaType type = property.metaType();
    switch (type.id()) {
    case QMetaType::Int:
        return TPropKind::pkInteger;
    case QMetaType::Bool:
        return TPropKind::pkBoolean;
    case QMetaType::Double:
        return TPropKind::pkFloat;
    case QMetaType::QString:
        return TPropKind::pkString;
    default:
        break;
    }
    if (type == QMetaType::fromType<TAppShortcuts*>())
        return TPropKind::pkShortcuts;
    // The size limit matters because ReadOrdinal and WriteOrdinal copy the raw value through one
    // qint64; a wider type would run past it.
    if (type.flags().testFlag(QMetaType::IsEnumeration) && type.sizeOf() <= static_cast<qsizetype>(sizeof(qint64)))
        return TPropKind::pkEnumeration;
    return std::nullopt;
}

}  // namespace

// What the store needs to know of one options class, built once per class.
class TOptionsClassInfo {
public:
    explicit TOptionsClassInfo(const QMetaObject& metaObject) : MetaObject(&metaObject)
    {
        for (const QString& name : ClassInfoList(metaObject, "Themed"))
            Themed.insert(name);
        for (const QString& name : ClassInfoList(metaObject, "ThemedDkHybrid"))
            ThemedDkHybrid.insert(name);
        QHash<QString, int> counts;
        for (const QString& entry : ClassInfoList(metaObject, "EnumerationCounts")) {
            // An entry "Align=3" gives Align the count 3. A count that is no number becomes 0 and,
            // for an enumeration, ends in the exception below.
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            if (equals > 0)
                counts.insert(entry.left(equals).trimmed(), entry.mid(equals + 1).trimmed().toInt());
        }

        // QObject's own objectName is no setting.
        for (int i = TCustomOptions::staticMetaObject.propertyOffset(); i < metaObject.propertyCount(); ++i) {
            const QMetaProperty property = metaObject.property(i);
            // A property declared with STORED false, or one that cannot be both read and written,
            // is no setting.
            if (!property.isStored() || !property.isReadable() || !property.isWritable())
                continue;
            const auto kind = KindOf(property);
            if (!kind)
                continue;
            TPropInfo info;
            info.Property = property;
            info.Name = QString::fromLatin1(property.name());
            info.Kind = *kind;
            info.Themed = Themed.contains(info.Name);
            info.ThemedDkHybrid = ThemedDkHybrid.contains(info.Name);
            // With a count of 2 only a stored 0 or 1 is accepted; a 2 is not taken as true.
            if (info.Kind == TPropKind::pkBoolean)
                info.ValueCount = 2;
            if (info.Kind == TPropKind::pkEnumeration) {
                info.ValueCount = counts.value(info.Name, 0);
                // A missing count must not pass: ReadFrom takes 0 as "any integer", so an
                // unchecked number could reach tables indexed by the enumeration.
                if (info.ValueCount <= 0)
                    throw ESettingsError(
                        QStringLiteral("The enumeration property %1 of %2 declares no count of values.")
                            .arg(info.Name, QLatin1String(metaObject.className())));
            }
            // The size before the push is the position of the new entry. The same position
            // addresses FOptionsCache, so the order of Props must not change once built.
            IndexOf.insert(info.Name, static_cast<int>(Props.size()));
            Props.push_back(info);
        }
    }

    const QMetaObject* MetaObject;
    std::vector<TPropInfo> Props;
    QHash<QString, int> IndexOf;
    QSet<QString> Themed;
    QSet<QString> ThemedDkHybrid;
};

// The value of one property as last stored. Forced marks a value that must be
// written whatever it is (the carrying over of plain themed values).
struct TCachedValue {
    bool Forced = false;
    // Only the field that fits the property's kind is filled and compared; the others keep their
    // defaults.
    int Ordinal = 0;
    double Float = 0;
    QString String;
    std::unique_ptr<TAppShortcuts> Shortcuts;
};

namespace {

// The table of a class, built on first use under the lock. The map holds pointers, so a returned
// reference stays valid when later classes make the map grow. If building throws, the slot stays
// empty and the next call tries again.
const TOptionsClassInfo& ClassInfoOf(const QMetaObject& metaObject)
{
    static std::mutex lock;
    static std::unordered_map<const QMetaObject*, std::unique_ptr<const TOptionsClassInfo>> infos;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = infos[&metaObject];
    if (!slot)
        slot = std::make_unique<const TOptionsClassInfo>(metaObject);
    return *slot;
}

int ReadOrdinal(const QObject& object, const TPropInfo& info)
{
    const QVariant value = info.Property.read(&object);
    if (info.Kind != TPropKind::pkEnumeration)
        return value.toInt();
    // An enumeration Qt was not told about converts to nothing: take its bits.
    qint64 bits = 0;
    // The bits start at 0 because a one-byte enumeration fills only one of the eight bytes; the
    // rest must not hold leftovers.
    std::memcpy(&bits, value.constData(), static_cast<std::size_t>(value.metaType().sizeOf()));
    return static_cast<int>(bits);
}

void WriteOrdinal(QObject& object, const TPropInfo& info, int ordinal)
{
    if (info.Kind != TPropKind::pkEnumeration) {
        info.Property.write(&object, info.Kind == TPropKind::pkBoolean ? QVariant(ordinal != 0) : QVariant(ordinal));
        return;
    }
    // The variant is made with the property's own type, so that the write needs no conversion from
    // int, which Qt may not know for this enumeration.
    QVariant value(info.Property.metaType());
    const qint64 bits = ordinal;
    std::memcpy(value.data(), &bits, static_cast<std::size_t>(value.metaType().sizeOf()));
    info.Property.write(&object, value);
}

TAppShortcuts* ReadShortcuts(const QObject& object, const TPropInfo& info)
{
    return info.Property.read(&object).value<TAppShortcuts*>();
}

// Both properties must be of the same kind, which CopyToParent and Assign check first. Ordinals
// pass through an int, so two different enumeration types under one property name can still be
// copied.
void CopyProperty(const QObject& source, const TPropInfo& from, QObject& target, const TPropInfo& to)
{
    if (IsOrdinal(from.Kind))
        WriteOrdinal(target, to, ReadOrdinal(source, from));
    else
        // Floats and strings by value; a shortcut collection through the
        // target's setter, which copies the entries.
        to.Property.write(&target, from.Property.read(&source));
}

// A stored integer: a number, or a text holding one.
std::optional<int> StoredInteger(const QVariant& value)
{
    bool ok = false;
    int result = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return value.toInt();
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        result = value.toInt(&ok);
        break;
    default:
        // Other types go by their text, in base 10: " 12 " gives 12, a double 3.0 reads as "3" and
        // gives 3, while "3.5" or "0x10" gives nothing and the caller keeps its value.
        result = value.toString().trimmed().toInt(&ok, 10);
        break;
    }
    return ok ? std::optional<int>(result) : std::nullopt;
}

std::optional<double> StoredFloat(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double)
        return value.toDouble();
    bool ok = false;
    // QString reads a number with a point as the decimal sign whatever the system's locale, so a
    // settings file means the same on each machine.
    const double result = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(result) : std::nullopt;
}

QString StoredString(const QVariant& value)
{
    // An edited file can hold "a, b" without quotes, which QSettings reads as
    // a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

}  // namespace

// Nothing is loaded here: during this constructor metaObject() still answers for the base class,
// so the properties of a subclass are not yet visible.
TCustomOptions::TCustomOptions(const QString& key, const QString& section)
    : FKey(SettingsPath(key)), FSection(SettingsPath(section))
{
}

TCustomOptions::~TCustomOptions()
{
    // Our copies move up to our own parent (none for a global object).
    const std::vector<TCustomOptions*> copies = FCopies;
    // Runs over a copy of the list, because SetParentOptions removes each object from FCopies
    // while the loop is under way. This must come before our own parent is dropped, or the copies
    // would be left without one.
    for (TCustomOptions* copy : copies)
        copy->SetParentOptions(FParentOptions);
    SetParentOptions(nullptr);
}

const TOptionsClassInfo& TCustomOptions::ClassInfo() const
{
    // A subclass's constructor may already have built the info of its base
    // class; the class is the most derived one only once construction ends.
    if (!FClassInfo || FClassInfo->MetaObject != metaObject())
        FClassInfo = &ClassInfoOf(*metaObject());
    return *FClassInfo;
}

QSet<QString> TCustomOptions::ThemedProps() const
{
    return ClassInfo().Themed;
}

QSet<QString> TCustomOptions::ThemedDkHybridProps() const
{
    return ClassInfo().ThemedDkHybrid;
}

// The class name without its namespace and leading T: "ns::TGridOptions" is cut to
// ":TGridOptions", loses the colon and becomes "GridOptions". The name is part of the storage
// path, so renaming a class makes its stored variants unreachable.
QString TCustomOptions::ThemeName() const
{
    QString name = QString::fromLatin1(metaObject()->className());
    name = name.mid(name.lastIndexOf(QLatin1String("::")) + 1).remove(QLatin1Char(':'));
    return name.startsWith(QLatin1Char('T')) ? name.mid(1) : name;
}

TCustomOptions::TThemeState TCustomOptions::CurrentTheme() const
{
    return {IsDarkTheme(), IsHybridStyle()};
}

QString TCustomOptions::SectionPath() const
{
    return SettingsPath(FKey, FSection);
}

QString TCustomOptions::VariantSection(int propertyIndex, const TThemeState& theme) const
{
    const TPropInfo& info = ClassInfo().Props[static_cast<std::size_t>(propertyIndex)];
    // A property marked both ways follows the Themed rule.
    const bool dark = info.Themed ? theme.Dark : theme.Dark && !theme.Hybrid;
    return SettingsPath(SectionPath(), QStringLiteral("Theme-%1/%2")
                                           .arg(ThemeName(), dark ? QStringLiteral("Dark") : QStringLiteral("Light")));
}

// Tells whether this class has stored any variant yet. One group is enough, even if only the light
// or only the dark side has been written.
bool TCustomOptions::ThemeStorageExists(const ISettingsStore& store) const
{
    return store.ChildGroups(SectionPath()).contains(QStringLiteral("Theme-") + ThemeName());
}

void TCustomOptions::ReadOptions()
{
    std::unique_ptr<ISettingsStore> opened;
    ISettingsStore* store = FStore;
    if (!store) {
        opened = std::make_unique<TQtSettingsStore>();
        store = opened.get();
    }
    const bool themeStorage = ThemeStorageExists(*store);
    ReadFrom(*store, themeStorage, CurrentTheme());
    // The cache must be filled before the migration: it sets Forced marks, which this call would
    // clear, and Changed reports nothing while the cache is empty.
    UpdateOptionsCache();
    if (!themeStorage)
        MigrateThemed(*store);
}

void TCustomOptions::ReadFrom(const ISettingsStore& store, bool themeStorage, const TThemeState& theme)
{
    const QString section = SectionPath();
    const auto& props = ClassInfo().Props;
    for (std::size_t i = 0; i < props.size(); ++i) {
        const TPropInfo& info = props[i];
        if (info.Kind == TPropKind::pkShortcuts) {
            // The collection is loaded in place; the property's setter is not called.
            if (TAppShortcuts* shortcuts = ReadShortcuts(*this, info))
                shortcuts->LoadFromRegistry(store, SettingsPath(section, info.Name));
            continue;
        }
        // Once theme storage exists, a themed value is looked up in its variant only. If it is
        // missing there, the object keeps its present value and the plain one is not consulted.
        const bool variant = IsOrdinal(info.Kind) && themeStorage && (info.Themed || info.ThemedDkHybrid);
        const QVariant stored =
            store.Value(SettingsPath(variant ? VariantSection(static_cast<int>(i), theme) : section, info.Name));
        if (!stored.isValid())
            continue;
        if (IsOrdinal(info.Kind)) {
            // A value that is no number, or no value of the enumeration,
            // keeps the default: tables indexed by it must never see it.
            const auto ordinal = StoredInteger(stored);
            // With a ValueCount of 3 a stored 2 is taken and a stored 3 dropped; a count of 0, as
            // for plain integers, lets any integer through.
            if (ordinal && (info.ValueCount == 0 || (*ordinal >= 0 && *ordinal < info.ValueCount)))
                WriteOrdinal(*this, info, *ordinal);
        } else if (info.Kind == TPropKind::pkFloat) {
            if (const auto value = StoredFloat(stored))
                info.Property.write(this, *value);
        } else {
            info.Property.write(this, StoredString(stored));
        }
    }
}

void TCustomOptions::MigrateThemed(ISettingsStore& store)
{
    // Values of themed properties written before the variants existed move
    // into the current variant, so a light and a dark style each start from
    // what the user had.
    const QString section = SectionPath();
    const auto& props = ClassInfo().Props;
    // The values were just read and so equal the cache; without the Forced mark Changed would skip
    // them. Properties with no plain stored value are not marked and keep following their
    // defaults.
    for (std::size_t i = 0; i < props.size() && i < FOptionsCache.size(); ++i)
        if (props[i].Themed && store.Contains(SettingsPath(section, props[i].Name)))
            FOptionsCache[i].Forced = true;
    WriteTo(&store);
}

void TCustomOptions::WriteOptions()
{
    // No store is needed here: with a parent, WriteTo only copies values upwards, and the object
    // at the top of the chain picks the store.
    if (FParentOptions) {
        WriteTo(nullptr);
        return;
    }
    if (FStore) {
        WriteTo(FStore);
        return;
    }
    TQtSettingsStore store;
    WriteTo(&store);
}

// Goes from this object up to the root, so that values handed up by a copy are in its parent
// before the parent's own turn.
void TCustomOptions::WriteOptionsWithParents()
{
    for (TCustomOptions* options = this; options; options = options->ParentOptions())
        options->WriteOptions();
}

// The store may be null only when there is a parent. The theme is taken once before the loop, so
// all values of one save land in the same variant.
void TCustomOptions::WriteTo(ISettingsStore* store)
{
    const TThemeState theme = CurrentTheme();
    const int count = static_cast<int>(ClassInfo().Props.size());
    for (int i = 0; i < count; ++i) {
        if (!Changed(i))
            continue;
        if (FParentOptions)
            CopyToParent(i);
        else
            WriteProperty(*store, i, theme);
    }
    // The cache moves on only once the values are safely stored, so that a
    // failed save is tried again next time.
    if (!FParentOptions)
        store->Sync();
    UpdateOptionsCache();
    // The copy's cache has already moved on, since its values now live in the parent. If the
    // parent's save ends in an exception, the parent's own cache still differs, and its next save
    // repeats the write.
    if (FParentOptions)
        FParentOptions->WriteOptions();
}

bool TCustomOptions::Changed(int propertyIndex) const
{
    // An object whose options were not read has an empty cache, so saving it cannot overwrite
    // stored settings with defaults.
    if (propertyIndex >= static_cast<int>(FOptionsCache.size()))
        return false;
    const TPropInfo& info = ClassInfo().Props[static_cast<std::size_t>(propertyIndex)];
    const TCachedValue& cached = FOptionsCache[static_cast<std::size_t>(propertyIndex)];
    if (cached.Forced)
        return true;
    switch (info.Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkBoolean:
    case TPropKind::pkEnumeration:
        return ReadOrdinal(*this, info) != cached.Ordinal;
    case TPropKind::pkFloat:
        // An exact comparison, with no tolerance: the smallest change is saved.
        return info.Property.read(this).toDouble() != cached.Float;
    case TPropKind::pkString:
        return info.Property.read(this).toString() != cached.String;
    case TPropKind::pkShortcuts: {
        const TAppShortcuts* current = ReadShortcuts(*this, info);
        return current && cached.Shortcuts && !current->Equal(*cached.Shortcuts);
    }
    }
    return false;
}

// The parent may be of another class, so the property is found by name. One the parent lacks, or
// holds as another kind, is skipped.
void TCustomOptions::CopyToParent(int propertyIndex)
{
    const TPropInfo& from = ClassInfo().Props[static_cast<std::size_t>(propertyIndex)];
    const TOptionsClassInfo& parentInfo = FParentOptions->ClassInfo();
    const int target = parentInfo.IndexOf.value(from.Name, -1);
    if (target < 0 || parentInfo.Props[static_cast<std::size_t>(target)].Kind != from.Kind)
        return;
    CopyProperty(*this, from, *FParentOptions, parentInfo.Props[static_cast<std::size_t>(target)]);
}

void TCustomOptions::WriteProperty(ISettingsStore& store, int propertyIndex, const TThemeState& theme)
{
    const TPropInfo& info = ClassInfo().Props[static_cast<std::size_t>(propertyIndex)];
    const QString section = SectionPath();
    switch (info.Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkBoolean:
    case TPropKind::pkEnumeration: {
        // Unlike ReadFrom this does not ask whether theme storage exists: the first themed value
        // written creates the group that ThemeStorageExists looks for.
        const bool variant = info.Themed || info.ThemedDkHybrid;
        store.SetValue(SettingsPath(variant ? VariantSection(propertyIndex, theme) : section, info.Name),
                       ReadOrdinal(*this, info));
        break;
    }
    case TPropKind::pkFloat:
        store.SetValue(SettingsPath(section, info.Name), info.Property.read(this).toDouble());
        break;
    case TPropKind::pkString:
        store.SetValue(SettingsPath(section, info.Name), info.Property.read(this).toString());
        break;
    case TPropKind::pkShortcuts: {
        const TAppShortcuts* current = ReadShortcuts(*this, info);
        if (!current)
            break;
        const TAppShortcuts* cached = FOptionsCache[static_cast<std::size_t>(propertyIndex)].Shortcuts.get();
        const QString shortcutSection = SettingsPath(section, info.Name);
        for (const auto& shortcut : *current) {
            // Shortcuts are stored one by one, only those that are new or differ from the cached
            // copy. An unchanged shortcut in a changed collection is not written again.
            const TAppShortcut* old = cached ? cached->FindAppShortcut(shortcut->Key()) : nullptr;
            if (!old || !old->Equal(*shortcut))
                shortcut->SaveSC(store, shortcutSection);
        }
        break;
    }
    }
}

void TCustomOptions::UpdateOptionsCache()
{
    const auto& props = ClassInfo().Props;
    FOptionsCache.resize(props.size());
    for (std::size_t i = 0; i < props.size(); ++i) {
        const TPropInfo& info = props[i];
        TCachedValue& cached = FOptionsCache[i];
        // A forced value has been passed on by now; a mark left standing would write it again on
        // each save.
        cached.Forced = false;
        switch (info.Kind) {
        case TPropKind::pkInteger:
        case TPropKind::pkBoolean:
        case TPropKind::pkEnumeration:
            cached.Ordinal = ReadOrdinal(*this, info);
            break;
        case TPropKind::pkFloat:
            cached.Float = info.Property.read(this).toDouble();
            break;
        case TPropKind::pkString:
            cached.String = info.Property.read(this).toString();
            break;
        case TPropKind::pkShortcuts:
            // The property yields a pointer to the live collection, so the cache needs its own
            // copy of the entries. Keeping the pointer would compare the collection with itself
            // and find no change.
            if (!cached.Shortcuts)
                cached.Shortcuts = std::make_unique<TAppShortcuts>();
            if (const TAppShortcuts* current = ReadShortcuts(*this, info))
                cached.Shortcuts->Assign(*current);
            else
                cached.Shortcuts->Clear();
            break;
        }
    }
}

// Copies the properties both classes have under the same name and kind. Key, section, parent and
// cache stay as they are, so in an object already read the copied values count as changed and go
// out with its next save.
void TCustomOptions::Assign(const TCustomOptions& source)
{
    if (&source == this)
        return;
    const TOptionsClassInfo& sourceInfo = source.ClassInfo();
    const TOptionsClassInfo& ownInfo = ClassInfo();
    for (const TPropInfo& from : sourceInfo.Props) {
        const int target = ownInfo.IndexOf.value(from.Name, -1);
        if (target >= 0 && ownInfo.Props[static_cast<std::size_t>(target)].Kind == from.Kind)
            CopyProperty(source, from, *this, ownInfo.Props[static_cast<std::size_t>(target)]);
    }
}

// Keeps both ends of the link in step: FParentOptions here and the FCopies list there, which the
// parent's destructor relies on. No values are copied. A chain of parents must end in an object
// without one, because WriteOptionsWithParents walks up until it meets null.
void TCustomOptions::SetParentOptions(TCustomOptions* parent)
{
    if (parent == FParentOptions || parent == this)
        return;
    if (FParentOptions) {
        auto& siblings = FParentOptions->FCopies;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    FParentOptions = parent;
    if (FParentOptions)
        FParentOptions->FCopies.push_back(this);
}
