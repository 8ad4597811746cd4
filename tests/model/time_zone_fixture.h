#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>

// Runs a scope in another time zone (TZ), restoring the old one afterwards.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    QByteArray FOldZone;
};

// Runs a test in a time zone one hour ahead of UTC all year round (no
// daylight saving), and puts the previous zone back afterwards.
class OneHourAheadOfUTC : public ::testing::Test {
protected:
    void SetUp() override { FZone.emplace("SKV-1"); }
    void TearDown() override { FZone.reset(); }

private:
    std::optional<TScopedTimeZone> FZone;
};
