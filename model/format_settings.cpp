/*
 * Turns a date-time into text by a pattern, reads one back from text, and builds the settings both
 * rely on from the system locale. Qt's locale patterns are first rewritten into the program's own
 * pattern letters, then their separators are replaced by "/" and ":" placeholders. Formatting
 * decodes the value once and walks the pattern run by run, calling itself when a letter stands for
 * another pattern in the settings. Reading takes the order of day, month and year from the short
 * date pattern, and answers text it cannot use with the caller's default.
 */
#include <model/format_settings.h>

#include <QDate>
#include <QLocale>

namespace {

// A Qt date/time pattern in our pattern language: M is the month, m the
// minute, H and h the hour, AP/ap the half of the day.
QString FromQtPattern(const QString& qt)
{
    QString result;
    qsizetype i = 0;
    while (i < qt.size()) {
        const QChar c = qt[i];
        // Quoted text is copied with its quotes, so that Format later takes it as literal: "d 'de'
        // MMMM" becomes "d 'de' mmmm". Without a closing quote the rest of the pattern is copied.
        if (c == QLatin1Char('\'')) {
            const qsizetype end = qt.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? qt.size() : end + 1;
            result += qt.mid(i, stop - i);
            i = stop;
            continue;
        }
        // Equal characters are handled as one run, because the length of the run chooses the form,
        // such as "M" against "MMMM". The comparison minds case, since M and m differ in Qt.
        qsizetype run = 1;
        while (i + run < qt.size() && qt[i + run] == c)
            ++run;
        switch (c.unicode()) {
        case 'M':
            result += QString(run, QLatin1Char('m'));
            break;
        // Minutes become n rather than m, so they stay minutes wherever they stand; in our
        // patterns an m is a month unless it follows an hour.
        case 'm':
            result += QString(qMin<qsizetype>(run, 2), QLatin1Char('n'));
            break;
        // Both hour letters become h. Whether the clock has 12 or 24 hours is decided in Format by
        // a half-of-day mark in the pattern.
        case 'H':
        case 'h':
            result += QString(qMin<qsizetype>(run, 2), QLatin1Char('h'));
            break;
        // The A alone writes the whole mark and the P after it is dropped below: "h:mm AP" becomes
        // "h:nn AM/PM".
        case 'A':
            result += QStringLiteral("AM/PM");
            break;
        case 'a':
            result += QStringLiteral("am/pm");
            break;
        case 't':
            break; // the zone has no place in our patterns
        case 'z':
            result += run >= 2 ? QStringLiteral("zzz") : QStringLiteral("z");
            break;
        case 'P':
        case 'p':
            if (i > 0 && (qt[i - 1] == QLatin1Char('A') || qt[i - 1] == QLatin1Char('a')))
                break; // second letter of AP
            result += QString(run, c);
            break;
        // Day and year letters, separators and blanks pass through unchanged, as d and y are
        // written alike in both languages.
        default:
            result += QString(run, c);
        }
        i += run;
    }
    // Dropping the zone can leave a blank at the end: "HH:mm:ss t" becomes "hh:nn:ss " and is
    // trimmed to "hh:nn:ss".
    return result.trimmed();
}

// The first character that is not a letter, digit, quote or blank: "dd.mm.yyyy" gives "."; a
// pattern with none gives the fallback.
QChar FirstSeparator(const QString& pattern, QChar fallback)
{
    for (const QChar c : pattern) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    }
    return fallback;
}

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Holds one decoded value and writes it by as many patterns as needed. The settings are kept by
// reference, so they must outlive the formatter.
class TDateTimeFormatter {
public:
    TDateTimeFormatter(TDateTime value, const TFormatSettings& settings)
        : FParts(DecodeDateTime(value))
        , FSettings(settings)
        , FTimeOfDayZero(FParts.Hour == 0 && FParts.Minute == 0 && FParts.Second == 0
              && FParts.MilliSecond == 0)
    {
        // Qt counts Monday = 1 to Sunday = 7; the names start on Sunday.
        FDayOfWeek = QDate(FParts.Year, FParts.Month, FParts.Day).dayOfWeek() % 7;
    }

    // Each pass of the loop takes one run of the same letter in either case, writes its text, and
    // moves on by `run`. A case that lowers `run` leaves the surplus characters to be read as a
    // new specifier. `depth` is 0 for the caller's pattern and grows by one for each pattern named
    // within it.
    QString Format(const QString& pattern, int depth)
    {
        QString out;
        if (depth > 2)
            return out; // patterns naming patterns: stop any loop
        // This holds for nested patterns too: an empty ShortDateFormat is read as "c", which asks
        // for ShortDateFormat again, and only the depth limit ends that.
        const QString p = pattern.isEmpty() ? QStringLiteral("c") : pattern;
        // Decided before the walk, because the mark usually comes after the hour it affects. Each
        // nested pattern decides for itself.
        const bool twelveHours = p.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
            || p.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
            || p.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
        QChar lastToken;
        qsizetype i = 0;
        while (i < p.size()) {
            const QChar c = p[i];
            QChar token = c.toUpper();
            qsizetype run = 1;
            while (i + run < p.size() && p[i + run].toUpper() == token)
                ++run;
            // Only the same kind of quote closes a literal, so "it's" in double quotes keeps its
            // apostrophe. An unclosed literal runs to the end of the pattern.
            if (token == QLatin1Char('\'') || token == QLatin1Char('"')) {
                const qsizetype end = p.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? p.size() : end;
                out += p.mid(i + 1, stop - i - 1);
                i = stop + 1;
                continue;
            }
            if (token.isLetter()) {
                // Only letters update `lastToken`, so the colon in "hh:mm" does not hide the hour.
                // In "hh:mm dd/mm" the first mm is the minute, and the second follows a d and is
                // the month.
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N');
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'C':
                out += Format(FSettings.ShortDateFormat, depth + 1);
                // At exactly midnight "c" writes the date alone; a single millisecond is enough to
                // bring the time back.
                if (!FTimeOfDayZero)
                    out += QLatin1Char(' ') + Format(FSettings.LongTimeFormat, depth + 1);
                run = 1;
                break;
            case 'D':
                // Seven d's are read as dddddd and then d: the long date followed by the day
                // number.
                run = qMin<qsizetype>(run, 6);
                if (run == 1)
                    out += QString::number(FParts.Day);
                else if (run == 2)
                    out += TwoDigits(FParts.Day);
                else if (run == 3)
                    out += FSettings.ShortDayNames[static_cast<size_t>(FDayOfWeek)];
                else if (run == 4)
                    out += FSettings.LongDayNames[static_cast<size_t>(FDayOfWeek)];
                else if (run == 5)
                    out += Format(FSettings.ShortDateFormat, depth + 1);
                else
                    out += Format(FSettings.LongDateFormat, depth + 1);
                break;
            case 'M':
                run = qMin<qsizetype>(run, 4);
                if (run == 1)
                    out += QString::number(FParts.Month);
                else if (run == 2)
                    out += TwoDigits(FParts.Month);
                else if (run == 3)
                    out += FSettings.ShortMonthNames[static_cast<size_t>(FParts.Month - 1)];
                else
                    out += FSettings.LongMonthNames[static_cast<size_t>(FParts.Month - 1)];
                break;
            case 'Y':
                // The run is not shortened here, so any longer row of y's still writes the year
                // once, in at least four digits.
                if (run <= 2)
                    out += TwoDigits(FParts.Year % 100);
                else
                    out += QStringLiteral("%1").arg(FParts.Year, 4, 10, QLatin1Char('0'));
                break;
            case 'H': {
                run = qMin<qsizetype>(run, 2);
                int hour = FParts.Hour;
                if (twelveHours) {
                    // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                out += run == 1 ? QString::number(hour) : TwoDigits(hour);
                break;
            }
            case 'N':
                run = qMin<qsizetype>(run, 2);
                out += run == 1 ? QString::number(FParts.Minute) : TwoDigits(FParts.Minute);
                break;
            case 'S':
                run = qMin<qsizetype>(run, 2);
                out += run == 1 ? QString::number(FParts.Second) : TwoDigits(FParts.Second);
                break;
            case 'Z':
                // Only zzz pads: 7 milliseconds give "007", while z and zz give "7".
                run = qMin<qsizetype>(run, 3);
                out += run < 3
                    ? QString::number(FParts.MilliSecond)
                    : QStringLiteral("%1").arg(FParts.MilliSecond, 3, 10, QLatin1Char('0'));
                break;
            case 'T':
                run = qMin<qsizetype>(run, 2);
                out += Format(
                    run == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, depth + 1);
                break;
            case 'A':
                // The mark is made of different letters, so its length comes from AmPm and not
                // from the run counted above.
                run = AmPm(p, i, out);
                break;
            case '/':
                run = 1;
                out += FSettings.DateSeparator;
                break;
            case ':':
                run = 1;
                out += FSettings.TimeSeparator;
                break;
            default:
                // Copied from the pattern and not from `token`, which is in upper case.
                out += p.mid(i, run);
            }
            i += run;
        }
        return out;
    }

private:
    // The half-of-day specifiers at position `at`; returns their length.
    qsizetype AmPm(const QString& p, qsizetype at, QString& out) const
    {
        // Noon counts as afternoon and midnight as morning.
        const bool afternoon = FParts.Hour >= 12;
        const QStringView rest = QStringView(p).mid(at);
        if (rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)) {
            // The text is cut from the pattern itself, which keeps its case: in "AM/PM" the
            // afternoon half starts at offset 3 and gives "PM".
            const QStringView written = rest.mid(afternoon ? 3 : 0, 2);
            out += written.toString();
            return 5;
        }
        if (rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)) {
            out += rest.mid(afternoon ? 2 : 0, 1).toString();
            return 3;
        }
        if (rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive)) {
            out += afternoon ? FSettings.TimePMString : FSettings.TimeAMString;
            return 4;
        }
        // An "a" that begins no mark stands for itself, and only that one letter is used up: in
        // "at" the t is still read as the short time.
        out += p[at];
        return 1;
    }

    // Must stay declared before FTimeOfDayZero, whose initial value is worked out from it; members
    // are initialized in the order of declaration.
    TDateTimeParts FParts;
    const TFormatSettings& FSettings;
    bool FTimeOfDayZero;
    // Index into the day-name arrays, from 0 for Sunday to 6 for Saturday.
    int FDayOfWeek = 0;
};

} // namespace

TFormatSettings DefaultFormatSettings()
{
    const QLocale locale = QLocale::system();
    TFormatSettings s;
    s.DecimalSeparator = QLatin1Char('.');
    const QString group = locale.groupSeparator();
    // A group separator is taken only when it is one character and cannot be mistaken for the
    // fixed decimal point.
    s.ThousandSeparator
        = group.size() == 1 && group[0] != QLatin1Char('.') ? group[0] : QLatin1Char(',');
    s.ShortDateFormat = FromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    s.LongDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat));
    s.ShortTimeFormat = FromQtPattern(locale.timeFormat(QLocale::ShortFormat));
    s.LongTimeFormat = FromQtPattern(locale.timeFormat(QLocale::LongFormat));
    // The separators must be found before the patterns are rewritten below. With "dd.mm.yyyy" the
    // date separator is "." and the pattern becomes "dd/mm/yyyy"; Format then writes "." for each
    // "/".
    s.DateSeparator = FirstSeparator(s.ShortDateFormat, QLatin1Char('/'));
    s.TimeSeparator = FirstSeparator(s.LongTimeFormat, QLatin1Char(':'));
    // Separators are written through "/" and ":" so the settings decide them.
    s.ShortDateFormat.replace(s.DateSeparator, QLatin1Char('/'));
    s.LongTimeFormat.replace(s.TimeSeparator, QLatin1Char(':'));
    s.ShortTimeFormat.replace(s.TimeSeparator, QLatin1Char(':'));
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames[static_cast<size_t>(m - 1)] = locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames[static_cast<size_t>(m - 1)] = locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        // Qt counts Monday = 1 to Sunday = 7.
        const int qtDay = d == 0 ? 7 : d;
        s.ShortDayNames[static_cast<size_t>(d)] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[static_cast<size_t>(d)] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& settings)
{
    return TDateTimeFormatter(value, settings).Format(pattern, 0);
}

namespace {

// The whole numbers of `text` in order; false when anything but digits and
// the given separators (or blanks) stands between them.
bool SplitNumbers(const QString& text, const QString& separators, QList<int>& numbers)
{
    numbers.clear();
    qsizetype at = 0;
    while (at < text.size()) {
        if (!text.at(at).isDigit()) {
            // Separators may repeat or stand at either end, as only the numbers count: "1//2"
            // gives 1 and 2. On failure the list may already hold the numbers read so far.
            if (!separators.contains(text.at(at)) && !text.at(at).isSpace())
                return false;
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        // Nine digits at most, so the value fits an int: 999999999 is below 2147483647.
        if (end - at > 9)
            return false;
        numbers.append(text.mid(at, end - at).toInt());
        at = end;
    }
    return true;
}

} // namespace

TDateTime StrToDateTimeDef(const QString& text, TDateTime defaultValue, const TFormatSettings& settings)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return defaultValue;
    // The usual separators are accepted besides the one in the settings, so text typed in another
    // style can still be read.
    const QString timeSeparators = QString(settings.TimeSeparator) + QStringLiteral(":.");
    const QString dateSeparators = QString(settings.DateSeparator) + QStringLiteral("/-.");

    // The date comes first unless the text is a time alone.
    QString datePart;
    QString timePart;
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    // Only the separator from the settings marks a text without blanks as a time; otherwise it is
    // taken as a date.
    const bool timeOnly = blank < 0 && rest.contains(settings.TimeSeparator);
    if (timeOnly) {
        timePart = rest;
    } else if (blank < 0) {
        datePart = rest;
    } else {
        datePart = rest.left(blank);
        timePart = rest.mid(blank + 1).trimmed();
    }

    // The date used when the text has none: 30 December 1899, which is day 0.
    int year = 1899, month = 12, day = 30;
    if (!datePart.isEmpty()) {
        QList<int> numbers;
        if (!SplitNumbers(datePart, dateSeparators, numbers) || numbers.size() != 3)
            return defaultValue;
        // Only the order of the first d, m and y matters. If one is absent the order is unknown
        // and the default is returned.
        const QString pattern = settings.ShortDateFormat.toLower();
        const qsizetype dayAt = pattern.indexOf(QLatin1Char('d'));
        const qsizetype monthAt = pattern.indexOf(QLatin1Char('m'));
        const qsizetype yearAt = pattern.indexOf(QLatin1Char('y'));
        if (dayAt < 0 || monthAt < 0 || yearAt < 0)
            return defaultValue;
        // Counts how many of the three letters stand before a position. For "mm/dd/yyyy" they
        // stand at 3 (day), 0 (month) and 6 (year), so the day is number 1, the month number 0 and
        // the year number 2.
        const auto rank = [&](qsizetype position) {
            return int(position > dayAt) + int(position > monthAt) + int(position > yearAt);
        };
        day = numbers[rank(dayAt)];
        month = numbers[rank(monthAt)];
        year = numbers[rank(yearAt)];
        // The test is on the value and not on the digits typed, so "0099" also becomes 1999.
        if (year < 100)
            year += year < 50 ? 2000 : 1900;
    }

    int hour = 0, minute = 0, second = 0, milliSecond = 0;
    if (!timePart.isEmpty()) {
        bool pm = false;
        bool am = false;
        // The mark is cut off because SplitNumbers refuses letters. An empty mark must be skipped:
        // every text ends with the empty string, so each time would count as afternoon.
        for (const QString& mark : {settings.TimePMString, QStringLiteral("PM")})
            if (!pm && !mark.isEmpty() && timePart.endsWith(mark, Qt::CaseInsensitive)) {
                pm = true;
                timePart.chop(mark.size());
            }
        // Looked for only when no afternoon mark was found, so `am` and `pm` are not both set.
        for (const QString& mark : {settings.TimeAMString, QStringLiteral("AM")})
            if (!pm && !am && !mark.isEmpty() && timePart.endsWith(mark, Qt::CaseInsensitive)) {
                am = true;
                timePart.chop(mark.size());
            }
        QList<int> numbers;
        // Hour and minute are required: "14:30" gives 0 seconds, and "14:30:05.250" gives 14, 30,
        // 5 and 250.
        if (!SplitNumbers(timePart.trimmed(), timeSeparators, numbers) || numbers.size() < 2 || numbers.size() > 4)
            return defaultValue;
        hour = numbers[0];
        minute = numbers[1];
        second = numbers.size() > 2 ? numbers[2] : 0;
        milliSecond = numbers.size() > 3 ? numbers[3] : 0;
        // With a mark the hour must be on the 12-hour clock, so "13:00 PM" gives the default.
        if ((am || pm) && (hour < 1 || hour > 12))
            return defaultValue;
        // 1 PM becomes 13 and 12 PM stays 12; 12 AM becomes 0 below.
        if (pm && hour != 12)
            hour += 12;
        if (am && hour == 12)
            hour = 0;
    }
    TDateTime result = 0;
    // The remaining ranges, such as month or minute, are not checked above; a refusal here gives
    // the default.
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, result))
        return defaultValue;
    return result;
}
