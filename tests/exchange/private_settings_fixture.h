#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Points the program's settings at a private folder for the life of the
// object. Test programs run in parallel share one settings file; a test that
// writes a value other processes read (the application key, the endpoints)
// keeps it to itself this way.
class TPrivateSettings {
public:
    TPrivateSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FFolder.path());
    }
    ~TPrivateSettings()
    {
        const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, standard);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, standard);
    }
    TPrivateSettings(const TPrivateSettings&) = delete;
    TPrivateSettings& operator=(const TPrivateSettings&) = delete;

private:
    QTemporaryDir FFolder;
};
