#pragma once

#include <model/date_time.h>

#include <QChar>
#include <QString>

#include <array>

// The program's format settings for numbers and dates: the machine's
// regional settings, except that the decimal separator is always ".".
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    // Patterns in the FormatDateTime language below.
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    // January first; Sunday first.
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
};

// The settings of the machine's locale with "." as decimal separator (and
// "," as thousands separator where the locale groups with ".").
TFormatSettings DefaultFormatSettings();

// Formats a date-time by a pattern (letters in any case):
//   d dd        day of month, without / with a leading zero
//   ddd dddd    short / long day name
//   ddddd       the short date format; dddddd the long date format
//   m mm        month (minute when right after an h or hh)
//   mmm mmmm    short / long month name
//   yy yyyy     year in two / four digits
//   h hh        hour (12-hour clock when the pattern holds am/pm, a/p or ampm)
//   n nn, s ss  minute, second;  z zzz  millisecond
//   t tt        the short / long time format;  c  short date and long time
//   am/pm a/p   the half of the day in the case written;  ampm  TimeAM/PMString
//   /  :        the date and the time separator
//   '...' "..." literal text; any other character stands for itself.
// An empty pattern means "c".
QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& settings);

// Reads a date-time written with the settings' short date format (day,
// month and year in its order, any non-digits between them; two-digit years
// 00-49 are 20xx, 50-99 19xx) and an optional time "h:n[:s[.z]]" with an
// optional AM/PM mark; a time alone is that time on day 0. Any other text
// gives `defaultValue`.
TDateTime StrToDateTimeDef(const QString& text, TDateTime defaultValue, const TFormatSettings& settings);
