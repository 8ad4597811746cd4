#include <model/exception.h>
#include <model/number_format.h>

#include <gtest/gtest.h>

#include <limits>

TEST(FormatDecimal2, WritesTheTwoDecimalPattern)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},         {2.5, "2.5"},        {2.50, "2.5"},       {1.005, "1.01"},
        {1.004, "1"},     {-1.005, "-1.01"},   {-0.001, "0"},       {-0.005, "-0.01"},
        {0.995, "1"},     {99.999, "100"},     {1000, "1000"},      {1234567.891, "1234567.89"},
        {0.1 + 0.2, "0.3"}, {2.675, "2.68"},   {10.10, "10.1"},     {1e15, "1000000000000000"},
        {-12.3456, "-12.35"}, {5e-10, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDecimal2(c.value), QLatin1String(c.text)) << c.value;
}

TEST(FormatDecimal2, NonFiniteValues)
{
    EXPECT_EQ(FormatDecimal2(std::numeric_limits<double>::infinity()), QStringLiteral("INF"));
    EXPECT_EQ(FormatDecimal2(-std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
    EXPECT_EQ(FormatDecimal2(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
}

TEST(FormatDecimal, OtherPrecisions)
{
    EXPECT_EQ(FormatDecimal(1.23456, 4), QStringLiteral("1.2346"));
    EXPECT_EQ(FormatDecimal(1.5, 0), QStringLiteral("2"));
    EXPECT_EQ(FormatDecimal(-2.5, 0), QStringLiteral("-3"));
}

TEST(LocaleStrToFloat, AcceptsEitherSeparator)
{
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("1,5")), 1.5);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("1.5")), 1.5);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral(" -2.25 ")), -2.25);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("1000")), 1000);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("+3")), 3);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("1e3")), 1000);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral(".5")), 0.5);
    EXPECT_DOUBLE_EQ(LocaleStrToFloat(QStringLiteral("-0,25")), -0.25);
}

TEST(LocaleStrToFloat, RejectsWhatIsNoNumber)
{
    for (const char* text : {"", " ", "abc", "1.2.3", "1,2,3", "inf", "nan", "1.5x", "0x10", "1e999", "--1", "1 000"}) {
        EXPECT_THROW(LocaleStrToFloat(QLatin1String(text)), EConvertError) << text;
        EXPECT_DOUBLE_EQ(LocaleStrToFloatDef(QLatin1String(text), 7.5), 7.5) << text;
    }
}
