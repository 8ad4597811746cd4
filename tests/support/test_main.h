#pragma once

#include <model/main_thread_notify.h>
#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <ctime>

// What a test let go may free itself through the event loop (a market's
// timers are deleted by a queued call on this thread): that is delivered when
// each test ends, as the program's running loop would, so nothing of one test
// is left for the next or found unfreed at exit.
class TDeliverPostedAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Runs the tests of a program under an application object of the given class,
// with the C numeric rules the program sets at start-up.
template <class TApplication>
int RunTestProgram(int argc, char* argv[], void (*afterStart)() = nullptr)
{
    // Data folders and settings go to a folder of this process alone, never
    // the user's own: ctest runs many test processes at once and they would
    // otherwise read and delete each other's files.
    UseProgramSettingsFormat();
    // While TZ is unset glibc's tzset frees and copies its zone name on every
    // call, under a lock ThreadSanitizer cannot see, and Qt calls it for each
    // local time on any thread. Naming the default zone ("/etc/localtime")
    // changes no time and keeps those calls read-only after this first one.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();
    QTemporaryDir settingsDir;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (settingsDir.path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    TApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
    std::setlocale(LC_NUMERIC, "C");
    if (afterStart)
        afterStart();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TDeliverPostedAfterEachTest);
    const int result = RUN_ALL_TESTS();
    // A worker a test left running (a frame's look-up, a request) would
    // otherwise still run while the program's statics are destroyed, as it
    // never does in the program, which stops its workers before it ends.
    ShutdownWorkerThreads(10000);
    return result;
}
