#include <model/settings_store.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

void UseProgramSettingsFormat()
{
    // On Linux the native format is INI as well, but in a file of another
    // name: every reader must agree on one, or values would be split.
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

QString SettingsPath(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString SettingsPath(const QString& first, const QString& second)
{
    const QString head = SettingsPath(first);
    const QString tail = SettingsPath(second);
    if (head.isEmpty())
        return tail;
    if (tail.isEmpty())
        return head;
    return head + QLatin1Char('/') + tail;
}

TQtSettingsStore::TQtSettingsStore() : FSettings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                                               QCoreApplication::organizationName(),
                                                                               QCoreApplication::applicationName()))
{
}

TQtSettingsStore::TQtSettingsStore(const QString& fileName)
    : FSettings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

TQtSettingsStore::~TQtSettingsStore() = default;

QVariant TQtSettingsStore::Value(const QString& key) const
{
    return FSettings->value(key);
}

void TQtSettingsStore::SetValue(const QString& key, const QVariant& value)
{
    FSettings->setValue(key, value);
}

void TQtSettingsStore::Remove(const QString& key)
{
    FSettings->remove(key);
}

bool TQtSettingsStore::Contains(const QString& key) const
{
    return FSettings->contains(key);
}

QStringList TQtSettingsStore::ChildGroups(const QString& group) const
{
    FSettings->beginGroup(group);
    QStringList groups = FSettings->childGroups();
    FSettings->endGroup();
    return groups;
}

namespace {

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the INI file holds `keyCount` whole key lines. QSaveFile commits a
// short write (a full disk, a size limit) as if it had succeeded, and
// QSettings then reports no error: a cut file lacks lines or its last line
// end.
bool HoldsAllKeys(const QByteArray& bytes, qsizetype keyCount)
{
    if (keyCount == 0)
        return true;
    if (!bytes.endsWith('\n'))
        return false;
    qsizetype lines = 0;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('['))
            ++lines;
    return lines == keyCount;
}

// Puts `bytes` back as the file's contents: a new file written unbuffered, so
// that every short write shows, then renamed over the cut one.
void RestoreFile(const QString& fileName, const QByteArray& bytes)
{
    const QString temporary = fileName + QStringLiteral(".restore");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                   QFile::ReadOwner | QFile::WriteOwner))
        return;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData()) != 0)
        QFile::remove(temporary);
}

}  // namespace

void TQtSettingsStore::Sync()
{
    // QSettings writes a temporary file and renames it over the old one, so
    // most failed saves leave the old file whole and show in status(). A
    // short write does not: we check the written file and put the old one
    // back.
    const QString fileName = FSettings->fileName();
    const bool existed = QFile::exists(fileName);
    const QByteArray before = existed ? FileBytes(fileName) : QByteArray();
    FSettings->sync();
    bool saved = FSettings->status() == QSettings::NoError;
    if (saved && QFile::exists(fileName) && !HoldsAllKeys(FileBytes(fileName), FSettings->allKeys().size())) {
        saved = false;
        if (existed)
            RestoreFile(fileName, before);
        else
            QFile::remove(fileName);
    }
    if (!saved)
        throw ESettingsError(QString(QLatin1String(SettingsSaveErrorText)).arg(fileName));
    // The file holds enciphered secrets among other things: owner-only.
    if (QFile::exists(fileName))
        QFile::setPermissions(fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString TQtSettingsStore::FileName() const
{
    return FSettings->fileName();
}

QVariant TMemorySettingsStore::Value(const QString& key) const
{
    const auto found = FValues.find(key);
    return found == FValues.end() ? QVariant() : found->second;
}

void TMemorySettingsStore::SetValue(const QString& key, const QVariant& value)
{
    FValues[key] = value;
    FChanges.push_back({TChangeKind::ckSet, key, value});
}

void TMemorySettingsStore::Remove(const QString& key)
{
    // Like QSettings: the value of that name and everything below it.
    const QString prefix = key + QLatin1Char('/');
    for (auto it = FValues.begin(); it != FValues.end();) {
        if (it->first == key || it->first.startsWith(prefix))
            it = FValues.erase(it);
        else
            ++it;
    }
    FChanges.push_back({TChangeKind::ckRemove, key, {}});
}

bool TMemorySettingsStore::Contains(const QString& key) const
{
    return FValues.count(key) != 0;
}

QStringList TMemorySettingsStore::ChildGroups(const QString& group) const
{
    const QString prefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    QStringList groups;
    for (auto it = FValues.lower_bound(prefix); it != FValues.end() && it->first.startsWith(prefix); ++it) {
        const QString rest = it->first.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash > 0 && !groups.contains(rest.left(slash)))
            groups.append(rest.left(slash));
    }
    return groups;
}

QStringList TMemorySettingsStore::WrittenKeys() const
{
    QStringList keys;
    for (const TChange& change : FChanges)
        if (change.Kind == TChangeKind::ckSet)
            keys.append(change.Key);
    return keys;
}
