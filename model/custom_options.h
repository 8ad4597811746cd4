#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class ISettingsStore;
class TOptionsClassInfo;
struct TCachedValue;

// The base of every settings object (the application options, the view
// settings). A subclass declares its settings as Q_PROPERTYs (bool, int,
// colour, enumeration, double, QString, TAppShortcuts*), sets their defaults in
// its constructor and ends the constructor with UpdateOptionsCache(); the base
// reads and writes them under `key`/`section` of the settings, writes only
// what changed since the last read or write, keeps colours marked as themed
// once per light and dark variant, and lets a private copy hand its changes
// to the object it was copied from.
//
// Per class, through Q_CLASSINFO:
//   "Themed"            comma-separated property names stored per variant,
//                       the variant following the dark-theme test alone;
//   "ThemedDkHybrid"    the same, with a dark hybrid style counting as light;
//   "EnumerationCounts" "Name=3,Other=2": the count of values of each
//                       enumeration property (a stored value outside
//                       0 ... count - 1 keeps the default).
class TCustomOptions : public QObject {
    Q_OBJECT

public:
    // Key and section are settings groups ("Common", "Settings"); "\" in them
    // stands for "/". Both may be empty for a private copy that is never read.
    TCustomOptions(const QString& key, const QString& section);
    ~TCustomOptions() override;
    Q_DISABLE_COPY_MOVE(TCustomOptions)

    const QString& Key() const { return FKey; }
    const QString& Section() const { return FSection; }

    // Where ReadOptions and WriteOptions go; when none is set they open the
    // program's settings file for the operation.
    void SetStore(ISettingsStore* store) { FStore = store; }
    ISettingsStore* Store() const { return FStore; }

    virtual void ReadOptions();
    // Raises ESettingsError when the settings file cannot be saved; the values
    // then count as unsaved and a later call tries again.
    virtual void WriteOptions();
    // Writes these options, then each parent's in turn, so a change made on
    // a copy reaches the stored settings.
    void WriteOptionsWithParents();
    // Takes the current values as the ones last stored.
    void UpdateOptionsCache();
    // Copies every stored property of `source` to this object's property of
    // the same name and kind. The cache stays; call UpdateOptionsCache after.
    void Assign(const TCustomOptions& source);

    TCustomOptions* ParentOptions() const { return FParentOptions; }
    void SetParentOptions(TCustomOptions* parent);

    // The names of the properties stored per theme variant.
    QSet<QString> ThemedProps() const;
    QSet<QString> ThemedDkHybridProps() const;

    // The class name without its leading "T".
    QString ThemeName() const;

private:
    struct TThemeState {
        bool Dark = false;
        bool Hybrid = false;
    };

    const TOptionsClassInfo& ClassInfo() const;
    TThemeState CurrentTheme() const;
    QString SectionPath() const;
    QString VariantSection(int propertyIndex, const TThemeState& theme) const;
    bool ThemeStorageExists(const ISettingsStore& store) const;
    void ReadFrom(const ISettingsStore& store, bool themeStorage, const TThemeState& theme);
    void MigrateThemed(ISettingsStore& store);
    void WriteTo(ISettingsStore* store);
    bool Changed(int propertyIndex) const;
    void CopyToParent(int propertyIndex);
    void WriteProperty(ISettingsStore& store, int propertyIndex, const TThemeState& theme);

    QString FKey;
    QString FSection;
    std::vector<TCachedValue> FOptionsCache;
    TCustomOptions* FParentOptions = nullptr;
    // The copies whose parent this object is: they move to our parent when we
    // go.
    std::vector<TCustomOptions*> FCopies;
    ISettingsStore* FStore = nullptr;
    mutable const TOptionsClassInfo* FClassInfo = nullptr;
};
