#pragma once

#include <model/exception.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

// A settings file that could not be written. The message names the file.
class ESettingsError : public ExceptionOf<ESettingsError> {
public:
    using ExceptionOf::ExceptionOf;
};

// "Could not save the settings to %1." with the file name.
inline constexpr char SettingsSaveErrorText[] = "Could not save the settings to %1.";

// The group below which the program keeps its settings, and the one that holds
// the options and view settings.
inline constexpr char CommonSettingsGroup[] = "Common";

// Makes every QSettings of the process use one INI file (organisation
// "Ostrala Software", application "Skelvor"). main() and the test mains call
// it before anything reads a setting.
void UseProgramSettingsFormat();

// A settings path with the "\" separators of older names turned into "/"
// and no leading, trailing or doubled separators.
QString SettingsPath(const QString& path);

// Joins settings path pieces with "/", skipping empty ones.
QString SettingsPath(const QString& first, const QString& second);

// A tree of named values. Keys are "/"-separated paths ("Common/Settings/Foo").
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    // The value at `key`, or an invalid QVariant when there is none.
    virtual QVariant Value(const QString& key) const = 0;
    virtual void SetValue(const QString& key, const QVariant& value) = 0;
    // Removes the value at `key`, or the whole group of that name.
    virtual void Remove(const QString& key) = 0;
    virtual bool Contains(const QString& key) const = 0;
    // The names of the groups directly below `group` ("" for the top).
    virtual QStringList ChildGroups(const QString& group) const = 0;
    // Writes what changed to lasting storage; raises ESettingsError when that
    // fails, leaving what was stored before in place.
    virtual void Sync() = 0;
};

// The program's settings file through QSettings in INI form.
class TQtSettingsStore : public ISettingsStore {
public:
    // The program's own file (organisation and application name).
    TQtSettingsStore();
    // A given INI file.
    explicit TQtSettingsStore(const QString& fileName);
    ~TQtSettingsStore() override;
    TQtSettingsStore(const TQtSettingsStore&) = delete;
    TQtSettingsStore& operator=(const TQtSettingsStore&) = delete;

    QVariant Value(const QString& key) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    void Remove(const QString& key) override;
    bool Contains(const QString& key) const override;
    QStringList ChildGroups(const QString& group) const override;
    void Sync() override;

    QString FileName() const;

private:
    std::unique_ptr<QSettings> FSettings;
};

// Settings held in memory, for tests and for objects that are never saved.
// It records every write and removal in order.
class TMemorySettingsStore : public ISettingsStore {
public:
    enum class TChangeKind { ckSet, ckRemove };
    struct TChange {
        TChangeKind Kind = TChangeKind::ckSet;
        QString Key;
        QVariant Value;
    };

    TMemorySettingsStore() = default;

    QVariant Value(const QString& key) const override;
    void SetValue(const QString& key, const QVariant& value) override;
    void Remove(const QString& key) override;
    bool Contains(const QString& key) const override;
    QStringList ChildGroups(const QString& group) const override;
    void Sync() override {}

    // Every key with its value, in key order.
    const std::map<QString, QVariant>& Values() const { return FValues; }
    const std::vector<TChange>& Changes() const { return FChanges; }
    // The keys written since the last ClearChanges, in order.
    QStringList WrittenKeys() const;
    void ClearChanges() { FChanges.clear(); }

private:
    std::map<QString, QVariant> FValues;
    std::vector<TChange> FChanges;
};
