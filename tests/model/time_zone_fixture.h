#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <time.h>

// Runs a test in a time zone one hour ahead of UTC all year round (no
// daylight saving), and puts the previous zone back afterwards.
class OneHourAheadOfUTC : public ::testing::Test {
protected:
    void SetUp() override
    {
        FHadZone = qEnvironmentVariableIsSet("TZ");
        FPreviousZone = qgetenv("TZ");
        qputenv("TZ", "SKV-1");
        tzset();
    }
    void TearDown() override
    {
        if (FHadZone)
            qputenv("TZ", FPreviousZone);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHadZone = false;
    QByteArray FPreviousZone;
};
