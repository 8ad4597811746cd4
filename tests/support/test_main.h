#pragma once

#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>

// Runs the tests of a program under an application object of the given class,
// with the C numeric rules the program sets at start-up.
template <class TApplication>
int RunTestProgram(int argc, char* argv[])
{
    // Data folders go to a test location, never the user's own; settings go to
    // a folder of this process alone, since ctest runs many test processes at
    // once and they would otherwise read each other's values.
    QStandardPaths::setTestModeEnabled(true);
    UseProgramSettingsFormat();
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
