/*
 * Reads style files, lists them in a table by name and turns one of them, or the system look, into
 * the application's style, palette and style sheet. A new look goes through BuildStyleTable,
 * LoadStyleByName and SetActiveStyle in that order; InitVisualStyles does this once with the saved
 * name. The table keeps only file names, while parsed files wait in a second map until they are
 * applied. SaveStyleName records a choice without applying it. The shared state has no lock,
 * except for the active name, which the theme probe may read from another thread.
 */
#include <ui/controls/visual_styles.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/palette_hooks.h>

#include <model/settings_store.h>
#include <model/theme_probe.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleFactory>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// ParsePaletteLine sets Group only for a key with a dot, so it relies on Group starting out empty.
struct TPaletteEntry {
    std::optional<QPalette::ColorGroup> Group; // none: every group
    QPalette::ColorRole Role;
    QColor Color;
};

// What a style file says, kept until the style is applied: the palette is
// built on the base style's own palette then.
struct TLoadedStyle {
    TStyleFile File;
    std::vector<TPaletteEntry> Entries;
};

struct TStyleState {
    QString Folder;
    std::map<QString, QString> Table; // style name -> file name in Folder
    std::map<QString, TLoadedStyle> Loaded;
    // The choice last saved, or the saved style once start-up has applied it. ActiveName below
    // follows what is shown, so the two can differ after SaveStyleName.
    QString CurrentName = QString::fromLatin1(SystemStyleName);
    // What the application looked like before the first style was applied.
    QString SystemStyleKey;
    QPalette SystemPalette;
    bool SystemCaptured = false;
};

// Built on the first call, so it does not depend on the order of static initialisation. Callers
// change it without a lock and therefore have to share one thread.
TStyleState& State()
{
    static TStyleState state;
    return state;
}

// Read by the theme probe, which may ask from any thread.
std::mutex ActiveNameLock;
QString ActiveName = QString::fromLatin1(SystemStyleName);

void SetActiveName(const QString& name)
{
    const std::lock_guard<std::mutex> guard(ActiveNameLock);
    ActiveName = name;
}

QString StyleSettingKey()
{
    return SettingsPath(QString::fromLatin1(CommonSettingsGroup), QStringLiteral("Settings/Style"));
}

bool HasStyleKey(const QString& base)
{
    return QStyleFactory::keys().contains(base, Qt::CaseInsensitive);
}

// Splits the key at its first dot and looks up both parts by QPalette's enum names.
// "Disabled.Text" has its dot at 8 and gives the group Disabled and the role Text; plain "Text"
// leaves the group empty. On failure the entry may be partly filled.
bool ParsePaletteLine(const QString& key, const QString& value, TPaletteEntry& entry, QString& error)
{
    static const QRegularExpression colourForm(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    QString roleName = key;
    if (dot >= 0) {
        bool ok = false;
        const int group = groups.keyToValue(key.left(dot).toLatin1().constData(), &ok);
        // The enum also has Current and All, whose values lie past NColorGroups: the lookup finds
        // them, and the range check turns them down.
        if (!ok || group < 0 || group >= QPalette::NColorGroups) {
            error = QStringLiteral("unknown colour group \"%1\"").arg(key.left(dot));
            return false;
        }
        entry.Group = static_cast<QPalette::ColorGroup>(group);
        roleName = key.mid(dot + 1);
    }
    bool ok = false;
    const int role = roles.keyToValue(roleName.toLatin1().constData(), &ok);
    // NoRole lies below NColorRoles, so the range check alone would let it through.
    if (!ok || role < 0 || role >= QPalette::NColorRoles || role == QPalette::NoRole) {
        error = QStringLiteral("unknown colour role \"%1\"").arg(roleName);
        return false;
    }
    entry.Role = static_cast<QPalette::ColorRole>(role);
    if (!colourForm.match(value).hasMatch()) {
        error = QStringLiteral("\"%1\" is not a colour of the form #RRGGBB").arg(value);
        return false;
    }
    entry.Color = QColor(value);
    return true;
}

// Goes through the text once, the last section header deciding how a line is read. A failure
// midway leaves the style half filled, so the callers pass a fresh one and drop it on false.
bool ReadStyle(const QString& fileName, TLoadedStyle& style, QString& error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(file.readAll());
    if (decode.hasError()) {
        error = QStringLiteral("not UTF-8 text");
        return false;
    }
    enum { sNone, sStyle, sPalette, sSheet } section = sNone;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Tested before anything is trimmed or skipped: in a sheet "#" can begin an id selector
        // and "[" an attribute selector. No later header can end this section.
        if (section == sSheet) {
            style.File.StyleSheet += line + QLatin1Char('\n');
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (trimmed == QLatin1String("[Style]"))
                section = sStyle;
            else if (trimmed == QLatin1String("[Palette]"))
                section = sPalette;
            else if (trimmed == QLatin1String("[StyleSheet]"))
                section = sSheet;
            else {
                error = where + QStringLiteral("unknown section %1").arg(trimmed);
                return false;
            }
            continue;
        }
        // The first equals sign splits the line, so "Name=A=B" gives the name "A=B".
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0 || section == sNone) {
            error = where + QStringLiteral("not a Key=Value line of a section");
            return false;
        }
        const QString key = trimmed.left(equals).trimmed();
        const QString value = trimmed.mid(equals + 1).trimmed();
        if (section == sStyle) {
            if (key == QLatin1String("Name"))
                style.File.Name = value;
            else if (key == QLatin1String("Base"))
                style.File.Base = value;
            else {
                error = where + QStringLiteral("unknown key \"%1\"").arg(key);
                return false;
            }
            continue;
        }
        TPaletteEntry entry;
        if (!ParsePaletteLine(key, value, entry, error)) {
            error = where + error;
            return false;
        }
        style.Entries.push_back(entry);
    }
    if (style.File.Name.isEmpty()) {
        error = QStringLiteral("the style has no name");
        return false;
    }
    if (!style.File.Base.isEmpty() && !HasStyleKey(style.File.Base)) {
        error = QStringLiteral("unknown base style \"%1\"").arg(style.File.Base);
        return false;
    }
    return true;
}

// Entries are laid on in file order and a later one wins: Text=#000000, then Disabled.Text=#808080
// leaves disabled text grey, while the reverse order makes it black.
QPalette BuildPalette(const QPalette& basePalette, const std::vector<TPaletteEntry>& entries)
{
    QPalette palette = basePalette;
    for (const TPaletteEntry& entry : entries) {
        if (entry.Group)
            palette.setColor(*entry.Group, entry.Role, entry.Color);
        else
            palette.setColor(entry.Role, entry.Color);
    }
    return palette;
}

// Has to run before the first setStyle, and works only once: a later capture would take a file
// style's look for the system's.
void CaptureSystemLook(TStyleState& state)
{
    if (state.SystemCaptured)
        return;
    state.SystemCaptured = true;
    state.SystemStyleKey = QApplication::style()->name();
    state.SystemPalette = QApplication::palette();
}

} // namespace

// Leaves `style` untouched on failure. The palette starts from a default QPalette here, but from
// the base style's standard palette in SetActiveStyle, so colours the file does not name can
// differ.
bool ReadStyleFile(const QString& fileName, TStyleFile& style, QString& error)
{
    TLoadedStyle loaded;
    if (!ReadStyle(fileName, loaded, error))
        return false;
    loaded.File.Palette = BuildPalette(QPalette(), loaded.Entries);
    style = loaded.File;
    return true;
}

QString StylesFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Styles"));
}

void BuildStyleTable(const QString& folder)
{
    TStyleState& state = State();
    state.Folder = folder;
    state.Table.clear();
    const QString systemName = QString::fromLatin1(SystemStyleName);
    const QDir dir(folder);
    if (dir.exists()) {
        // The order decides between equal names: if a.vsf and b.vsf both declare "Dark", a.vsf is
        // entered and b.vsf gets the warning.
        const QStringList files = dir.entryList({QStringLiteral("*.vsf")},
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& file : files) {
            TLoadedStyle style;
            QString error;
            if (!ReadStyle(dir.filePath(file), style, error)) {
                qWarning("Style file %s skipped: %s", qPrintable(file), qPrintable(error));
                continue;
            }
            const QString& name = style.File.Name;
            // The system style keeps its own name; a file cannot replace it.
            if (name.compare(systemName, Qt::CaseInsensitive) == 0) {
                qWarning("Style file %s skipped: \"%s\" is the system style", qPrintable(file), qPrintable(name));
                continue;
            }
            if (state.Table.count(name) != 0) {
                qWarning("Style file %s skipped: style \"%s\" comes from %s", qPrintable(file), qPrintable(name),
                    qPrintable(state.Table[name]));
                continue;
            }
            state.Table[name] = file;
        }
    }
    // Entered even when the folder is missing. The empty file name tells LoadStyleByName that
    // there is nothing to read.
    state.Table[systemName] = QString();
}

void GetStyleNames(QStringList& names)
{
    names.clear();
    for (const auto& [name, file] : State().Table)
        names.append(name);
    // The map orders by character code, "Zebra" before "dark"; this sort puts "dark" first.
    names.sort(Qt::CaseInsensitive);
}

// Reads the file again, as it may have changed since the table was built. If it is gone, broken or
// now declares another name, the copy loaded earlier is dropped too, so SetActiveStyle cannot
// apply outdated content.
bool LoadStyleByName(const QString& name)
{
    TStyleState& state = State();
    const auto found = state.Table.find(name);
    if (found == state.Table.end() || found->second.isEmpty())
        return false;
    const QString fileName = QDir(state.Folder).filePath(found->second);
    TLoadedStyle style;
    QString error;
    if (!QFile::exists(fileName) || !ReadStyle(fileName, style, error) || style.File.Name != name) {
        state.Loaded.erase(name);
        return false;
    }
    state.Loaded[name] = std::move(style);
    return true;
}

// Both ways to fail, a style not loaded and a key the factory cannot create, come before the
// application is touched. For the system style `loaded` is normally the end iterator, so it is
// used only where `system` is false.
bool SetActiveStyle(const QString& name)
{
    TStyleState& state = State();
    const bool system = name == QLatin1String(SystemStyleName);
    const auto loaded = state.Loaded.find(name);
    if (!system && loaded == state.Loaded.end())
        return false;
    CaptureSystemLook(state);
    QString key = system ? state.SystemStyleKey : loaded->second.File.Base;
    if (key.isEmpty())
        key = QStringLiteral("Fusion");
    QStyle* style = QStyleFactory::create(key);
    if (!style)
        return false;
    // The sheet goes first: a sheet that is left over would wrap the new style.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(style);
    if (system) {
        QApplication::setPalette(state.SystemPalette);
    } else {
        // The palette needs the new style's standard colours as its base, with the file's entries
        // on top.
        QApplication::setPalette(BuildPalette(style->standardPalette(), loaded->second.Entries));
        qApp->setStyleSheet(loaded->second.File.StyleSheet);
    }
    SetActiveName(name);
    return true;
}

QString ActiveStyleName()
{
    const std::lock_guard<std::mutex> guard(ActiveNameLock);
    return ActiveName;
}

// `opened` owns the store made here and keeps it alive until the value has been read. A saved
// empty string is returned as it is; InitVisualStyles checks for it.
QString ReadSavedStyleName(const ISettingsStore* store)
{
    std::unique_ptr<TQtSettingsStore> opened;
    if (!store) {
        opened = std::make_unique<TQtSettingsStore>();
        store = opened.get();
    }
    const QVariant value = store->Value(StyleSettingKey());
    return value.isValid() ? value.toString() : QString::fromLatin1(SystemStyleName);
}

void SaveStyleName(const QString& name, ISettingsStore* store)
{
    std::unique_ptr<TQtSettingsStore> opened;
    if (!store) {
        opened = std::make_unique<TQtSettingsStore>();
        store = opened.get();
    }
    store->SetValue(StyleSettingKey(), name);
    store->Sync();
    State().CurrentName = name;
}

QString GetCurrentStyleName()
{
    return State().CurrentName;
}

bool IsHybridStyleName()
{
    return ActiveStyleName().contains(QLatin1String("(hybrid)"));
}

// The probes and the table come first, since applying a style relies on the table. The signal
// colours come last and outside the try block, so they are set whether or not the saved style was
// applied.
void InitVisualStyles(const ISettingsStore* store, const QString& folder)
{
    InstallPaletteThemeProbe();
    InstallPaletteSystemColors();
    SetHybridStyleTest(IsHybridStyleName);
    BuildStyleTable(folder);
    try {
        const QString saved = ReadSavedStyleName(store);
        // A saved "Windows" stops at LoadStyleByName, which is false for it, and the untouched
        // system look stays. A style that no longer loads ends the same way, with the setting left
        // as it was.
        if (!saved.isEmpty() && LoadStyleByName(saved) && SetActiveStyle(saved))
            State().CurrentName = saved;
    } catch (const std::exception& e) {
        // The system style stays.
        qWarning("The saved style was not applied: %s", e.what());
    }
    InitSignalColors();
}
