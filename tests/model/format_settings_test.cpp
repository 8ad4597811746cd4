/*
 * Checks date and time formatting, and the reverse parsing, against tables of patterns and inputs.
 * The table cases run on settings with pinned separators and patterns, so the expected strings do
 * not depend on the machine's locale. Formatting is compared as text, parsing as a number, with -1
 * passed as the default to mark input that must be refused. The English settings and the default
 * settings get checks of their own.
 */
#include <model/date_utils.h>
#include <model/format_settings.h>

#include <gtest/gtest.h>

namespace {

// Takes the month and day names from the English settings and pins separators and patterns on a
// copy, since the English settings are one shared object.
TFormatSettings FixedSettings()
{
    TFormatSettings s = GetEnglishSettings().FormatSettings();
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char(':');
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.LongDateFormat = QStringLiteral("dddd d mmmm yyyy");
    s.ShortTimeFormat = QStringLiteral("hh:nn");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return s;
}

} // namespace

TEST(EnglishSettings, EnglishNamesWhateverTheLocale)
{
    const TFormatSettings& s = GetEnglishSettings().FormatSettings();
    EXPECT_EQ(&GetEnglishSettings(), &GetEnglishSettings());
    EXPECT_EQ(s.ShortMonthNames[0], QStringLiteral("Jan"));
    EXPECT_EQ(s.ShortMonthNames[11], QStringLiteral("Dec"));
    EXPECT_EQ(s.LongMonthNames[2], QStringLiteral("March"));
    EXPECT_EQ(s.ShortDayNames[0], QStringLiteral("Sun"));
    EXPECT_EQ(s.LongDayNames[6], QStringLiteral("Saturday"));
    EXPECT_EQ(s.DecimalSeparator, QLatin1Char('.'));
}

TEST(FormatDateTime, Patterns)
{
    const TFormatSettings s = FixedSettings();
    // Tuesday 5 March 2024, 14:07:09.045.
    const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    // The slash in a pattern stands for DateSeparator, so d/m/yy gives 5.3.24, and an empty
    // pattern acts as c. Quoted text is copied unchanged.
    const struct {
        const char *pattern, *expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
        {"d mmm yy, hh:nn", "5 Mar 24, 14:07"},
        {"hh:nn", "14:07"},
        {"ddd dd mmmm", "Tue 05 March"},
        {"dddd", "Tuesday"},
        {"d/m/yy", "5.3.24"},
        {"h:mm", "14:07"}, // m right after h is the minute
        {"h:n:s z", "14:7:9 45"},
        {"hh:nn am/pm", "02:07 pm"},
        {"h AM/PM", "2 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 PM"},
        {"'Fixtures' dd mmmm", "Fixtures 05 March"},
        {"\"at\" t", "at 14:07"},
        {"tt", "14:07:09"},
        {"ddddd", "05.03.2024"},
        {"dddddd", "Tuesday 5 March 2024"},
        {"c", "05.03.2024 14:07:09"},
        {"", "05.03.2024 14:07:09"},
        {"YYYY", "2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            FormatDateTime(QString::fromUtf8(c.pattern), value, s), QString::fromUtf8(c.expected))
            << c.pattern;
    // At midnight exactly, c leaves the time out.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeDate(2024, 3, 5), s),
        QStringLiteral("05.03.2024"));
    // Hour 0 is 12 on the 12-hour clock, so 00:30 gives 12 am.
    EXPECT_EQ(
        FormatDateTime(QStringLiteral("hh am/pm"), EncodeDateTime(2024, 3, 5, 0, 30, 0, 0), s),
        QStringLiteral("12 am"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd"), EncodeDate(2024, 3, 10), s),
        QStringLiteral("Sunday"));
}

TEST(FormatDateTime, DefaultSettingsWriteThePoint)
{
    const TFormatSettings s = DefaultFormatSettings();
    EXPECT_EQ(s.DecimalSeparator, QLatin1Char('.'));
    EXPECT_NE(s.ThousandSeparator, QLatin1Char('.'));
    EXPECT_FALSE(s.ShortDateFormat.isEmpty());
    EXPECT_FALSE(FormatDateTime(QString(), EncodeDate(2024, 3, 5), s).isEmpty());
}

TEST(StrToDateTimeDef, ReadsTheShortDateFormatAndATime)
{
    TFormatSettings dayFirst = FixedSettings();
    dayFirst.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    TFormatSettings monthFirst = dayFirst;
    monthFirst.ShortDateFormat = QStringLiteral("m/d/yy");
    // Inputs use a slash or a dash although DateSeparator is a point; ShortDateFormat sets the
    // field order, so 03/05/2026 is 3 May or 5 March. A two-digit 26 becomes 2026 and 75 becomes
    // 1975. A time alone is accepted, a date without its year is not.
    const struct {
        const char* Text;
        // A reference, so dayFirst and monthFirst must outlive the table.
        const TFormatSettings& Settings;
        TDateTime Expected;
    } rows[] = {
        {"03/05/2026", dayFirst, EncodeDate(2026, 5, 3)},
        {"03/05/2026", monthFirst, EncodeDate(2026, 3, 5)},
        {"3-5-26", dayFirst, EncodeDate(2026, 5, 3)},
        {"1/2/75", monthFirst, EncodeDate(1975, 1, 2)},
        {"03/05/2026 14:30", dayFirst, EncodeDateTime(2026, 5, 3, 14, 30, 0, 0)},
        {" 03/05/2026 14:30:15.250 ", dayFirst, EncodeDateTime(2026, 5, 3, 14, 30, 15, 250)},
        {"03/05/2026 2:30 PM", dayFirst, EncodeDateTime(2026, 5, 3, 14, 30, 0, 0)},
        {"03/05/2026 12:05 am", dayFirst, EncodeDateTime(2026, 5, 3, 0, 5, 0, 0)},
        {"14:30", dayFirst, EncodeTime(14, 30, 0, 0)},
        {"", dayFirst, -1},
        {"soon", dayFirst, -1},
        {"31/02/2026", dayFirst, -1},
        {"03/05", dayFirst, -1},
        {"03/05/2026 25:00", dayFirst, -1},
        {"03/05/2026 13:00 PM", dayFirst, -1},
        {"03/05/2026 x", dayFirst, -1},
        {"99999999999/1/1", dayFirst, -1},
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(StrToDateTimeDef(QString::fromLatin1(row.Text), -1, row.Settings), row.Expected) << row.Text;
}
