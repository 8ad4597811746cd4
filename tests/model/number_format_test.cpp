/*
 * Checks number writing and reading, first against tables of expected text and then against
 * reference routines over random input. The two-decimal writer must match the general writer
 * character by character, and the locale reader must match std::from_chars bit by bit. Both random
 * tests have fixed seeds, so a failure comes back on the next run with the same standard library.
 */
#include <model/exception.h>
#include <model/number_format.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>

TEST(FormatDecimal2, WritesTheTwoDecimalPattern)
{
    // Halves round away from zero as the decimal text reads: the double nearest 1.005 lies
    // slightly below it, yet "1.01" is expected. Trailing zeros go, and a negative value that
    // rounds to zero loses its sign, so -0.001 gives "0" while -0.005 gives "-0.01".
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
    // Rounding half to even would give -2 here; 1.5 above gives 2 under both rules.
    EXPECT_EQ(FormatDecimal(-2.5, 0), QStringLiteral("-3"));
}

TEST(FormatFloat, WritesThroughAPattern)
{
    // A "0" forces a digit and a "#" writes one only when needed, so 0 through "#" is empty.
    // Integer digits beyond the pattern are still written, as 12.5 through ".##" shows. The
    // percent sign is plain text and does not scale, and the minus goes before the leading text:
    // -5 through "+0%" gives "-+5%".
    const struct {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {"0.##", 0, "0"},          {"0.##", 2.5, "2.5"},        {"0.##", 1.005, "1.01"},
        {"0.##", -1.005, "-1.01"}, {"0.##", -0.004, "0"},       {"0.##", 1234.5678, "1234.57"},
        {"0.###", 1.0005, "1.001"}, {"0.###", -2.1234, "-2.123"}, {"0.###", 3, "3"},
        {"0.00", 2.5, "2.50"},     {"0.00", 0, "0.00"},         {"0.00", -0.125, "-0.13"},
        {"0.00", 0.004, "0.00"},   {"0.00", -0.004, "0.00"},    {"+0%", 5, "+5%"},
        {"+0%", -5, "-+5%"},       {"+0%", 2.5, "+3%"},         {"+0%", -2.5, "-+3%"},
        {"0.#%", 12.25, "12.3%"},  {"0.#%", -0.25, "-0.3%"},    {"0.#%", 7, "7%"},
        {"0", 0.5, "1"},           {"0", -0.5, "-1"},           {"0", -0.4, "0"},
        {"0", 1234567, "1234567"}, {"00", 7, "07"},             {"#.##", 0.5, ".5"},
        {"#", 0, ""},              {"x 0.0 y", 3.14, "x 3.1 y"}, {".##", 12.5, "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromLatin1(c.pattern), c.value), QLatin1String(c.text))
            << c.pattern << " " << c.value;
    EXPECT_EQ(FormatFloat(u"0.##", std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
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
    // "1e999" is well formed but exceeds the range of double, so it must fail and not become
    // infinity. The fallback variant must refuse exactly the same texts.
    for (const char* text : {"", " ", "abc", "1.2.3", "1,2,3", "inf", "nan", "1.5x", "0x10", "1e999", "--1", "1 000"}) {
        EXPECT_THROW(LocaleStrToFloat(QString::fromLatin1(text)), EConvertError) << text;
        EXPECT_DOUBLE_EQ(LocaleStrToFloatDef(QString::fromLatin1(text), 7.5), 7.5) << text;
    }
}

// The record writer takes whole cents where it can: over ten million values
// it must give exactly the digits of the general two-decimal pattern.
TEST(FormatDecimal2, CentsPathWritesTheDigitsOfTheGeneralPattern)
{
    std::mt19937_64 random(20241205);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> magnitude(-4, 10);
    std::uniform_int_distribution<std::int64_t> cents(-100000000000LL, 100000000000LL);
    std::uniform_int_distribution<int> ulps(-3, 3);
    const double edges[] = {0.0, -0.0, 0.005, -0.005, 0.015, 1.005, 2.675, 0.125, 0.994999, 0.995,
                            999999999.995, 1e9, 1e9 - 0.005, -1e9, 1e15, 1e300, 5e-324,
                            std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // Moves a value up to three representable doubles up or down, so that inputs also fall just
    // beside a decimal value or a rounding edge.
    auto nudge = [&](double value) {
        const int steps = ulps(random);
        for (int i = 0; i < std::abs(steps); ++i)
            value = std::nextafter(value, steps > 0 ? HUGE_VAL : -HUGE_VAL);
        return value;
    };
    auto check = [](double value) {
        char fast[DecimalTextMax];
        char general[DecimalTextMax];
        // The writers return the end of their text, so the length comes from the pointer
        // difference and no terminator is needed.
        const std::string_view fastText(fast, static_cast<std::size_t>(WriteDecimal2(value, fast) - fast));
        const std::string_view generalText(general,
                                           static_cast<std::size_t>(WriteDecimal(value, 2, general) - general));
        if (fastText != generalText) {
            // Hexfloat shows the exact double; default stream output could print neighbouring
            // values alike.
            ADD_FAILURE() << std::hexfloat << value << ": " << fastText << " instead of " << generalText;
            return false;
        }
        return true;
    };
    for (const double edge : edges)
        ASSERT_TRUE(check(edge) && check(-edge));
    constexpr int Count = 10'000'000;
    for (int i = 0; i < Count; ++i) {
        double value = 0;
        switch (i % 5) {
        case 0: // any size, any digits
            value = unit(random) * std::pow(10.0, magnitude(random));
            break;
        case 1: // amounts the exchange sends: whole cents, a few ulps off
            value = nudge(static_cast<double>(cents(random)) / 100);
            break;
        case 2: // half cents, the rounding edge
            // For example, 100 cents become 100.5 / 100 = 1.005 before the nudge.
            value = nudge((static_cast<double>(cents(random)) + 0.5) / 100);
            break;
        case 3: // thousandths, as computed amounts have
            value = nudge(static_cast<double>(cents(random)) / 1000);
            break;
        default: { // any bit pattern
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
            break;
        }
        }
        // As 2 and 5 share no factor, each of the five kinds meets this negation half the time.
        // The first kind gets its negative values only here.
        if (i % 2)
            value = -value;
        ASSERT_TRUE(check(value)) << "value " << i;
    }
}

// Plain decimals are read without the library's reader; anything it reads
// must come out as the library reads it, and anything else must go to it.
TEST(LocaleStrToFloat, PlainDecimalsReadAsTheLibraryReadsThem)
{
    auto reference = [](const QString& text, double& value) {
        QByteArray bytes = text.trimmed().toLatin1().replace(',', '.');
        // std::from_chars takes no leading plus, so one is removed; "++1" still fails on the
        // second.
        if (bytes.startsWith('+'))
            bytes.remove(0, 1);
        if (bytes.isEmpty() || bytes.size() >= 64)
            return false;
        // Keeps out words such as "inf" and "nan", which std::from_chars would read.
        for (const char c : bytes)
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
                return false;
        double result = 0;
        const auto [last, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), result);
        // A number followed by leftovers is refused: "1,2,3" becomes "1.2.3", and reading stops at
        // the second point.
        if (error != std::errc() || last != bytes.constData() + bytes.size() || !std::isfinite(result))
            return false;
        value = result;
        return true;
    };
    std::mt19937_64 random(4711);
    const char alphabet[] = "0123456789012345678901234567890123456789.,-+ e";
    // The subtraction leaves out the terminating null and turns the size into a last index. With
    // 40 digits among 46 characters, many of the random texts are readable numbers.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    std::uniform_int_distribution<int> length(0, 19);
    std::uniform_int_distribution<std::int64_t> cents(-10000000000LL, 10000000000LL);
    for (int i = 0; i < 1'000'000; ++i) {
        QString text;
        if (i % 2) {
            const int count = length(random);
            for (int c = 0; c < count; ++c)
                text.append(QLatin1Char(alphabet[pick(random)]));
        } else {
            // Even rounds print 0 to 6 decimals, cutting digits or padding zeros: 12345 gives
            // "123.450" at i = 10 and "12.3" at i = 8.
            text = QString::number(static_cast<double>(cents(random)) / (i % 4 ? 100 : 1000), 'f', i % 7);
        }
        double expected = 0;
        double actual = 0;
        const bool expectedRead = reference(text, expected);
        ASSERT_EQ(TryLocaleStrToFloat(text, actual), expectedRead) << text.toStdString();
        if (expectedRead) {
            // Comparing bytes also tells -0.0 from 0.0, which == treats as equal.
            ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << text.toStdString();
        }
    }
}
