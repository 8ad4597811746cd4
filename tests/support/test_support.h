#pragma once

#include <QString>

#include <functional>

// Runs the Qt event loop of the calling thread until the condition holds or
// the time-out passes; returns the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the event loop for a short while, delivering what is queued.
void PumpEvents(int milliSeconds = 0);

// The folder of recorded exchange data laid beside the project, or "" when it
// is absent (tests that need it skip themselves then).
QString FixturesDir();

// Reads a fixture file below FixturesDir(); "" when it does not exist.
QByteArray ReadFixture(const QString& relativePath);

// Skips the running test with a clear message when the fixtures are absent.
#define SKIP_WITHOUT_FIXTURES()                                                          \
    do {                                                                                 \
        if (FixturesDir().isEmpty())                                                     \
            GTEST_SKIP() << "recorded exchange data (../shared/fixtures) not found";     \
    } while (false)
