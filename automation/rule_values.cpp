/*
 * Holds the value helpers of the rules: durations as day fractions and unit names, race distances,
 * expected race times, the match clock and a selection's share of the matched volume. Expected
 * times come from options kept per furlong, with straight-line interpolation between two
 * neighbouring entries. Input that cannot be used mostly yields a neutral result, such as 0 or an
 * empty text, while the match clock parser reports failure through its return value.
 */
#include <automation/rule_values.h>

#include <market/race_distance.h>
#include <model/betting_math.h>
#include <model/translation.h>

#include <QVariant>

#include <limits>

namespace {

constexpr int FurlongsPerMile = 8;

// The unit names in the user's language, read once.
const std::array<QString, 6>& DurationUnitNames()
{
    // DurationUnitName indexes this array with the TDuration value, so the order here must be that
    // of the enumeration.
    static const std::array<QString, 6> names = {
        TranslateText(QStringLiteral("msec(s)")), TranslateText(QStringLiteral("sec(s)")),
        TranslateText(QStringLiteral("min(s)")),  TranslateText(QStringLiteral("hour(s)")),
        TranslateText(QStringLiteral("day(s)")),  TranslateText(QStringLiteral("week(s)"))};
    return names;
}

// Appends a decimal digit to `number`; false when the result leaves 32 bits.
bool AppendDigit(qint64& number, QChar digit)
{
    // The caller stops at the first false, so `number` is at most 2147483647 here and ten times
    // that still fits 64 bits.
    number = number * 10 + (digit.unicode() - u'0');
    return number <= std::numeric_limits<qint32>::max();
}

bool IsAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, for which the subtraction in
    // AppendDigit gives no digit value.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString DurationUnitName(TDuration duration)
{
    const auto& names = DurationUnitNames();
    return duration < names.size() ? names[duration] : QString();
}

TDateTime DurationToDateTime(double amount, TDuration duration)
{
    // A TDateTime counts days, so 90 minutes become 90 / 1440 = 0.0625.
    switch (duration) {
    case durMilliseconds:
        return amount / MSecsPerDay;
    case durSeconds:
        return amount / SecsPerDay;
    case durMinutes:
        return amount / 1440.0;
    case durHours:
        return amount / 24.0;
    case durDays:
        return amount;
    case durWeeks:
        return amount * 7.0;
    }
    Q_ASSERT_X(false, "TimeDuration", "Unsupported duration in GetTimeFormFrame");
    return 0;
}

// ---- TRaceDistance --------------------------------------------------------------

void TRaceDistance::Assign(const TStreamable& source)
{
    const auto* distance = dynamic_cast<const TRaceDistance*>(&source);
    if (!distance) {
        TStreamable::Assign(source);
        return;
    }
    FMeasureUnit = distance->FMeasureUnit;
    FValue = distance->FValue;
    FFurlongs = distance->FFurlongs;
}

bool TRaceDistance::IsPropertyStored(const TPropertyInfo& property) const
{
    // In metres the furlongs play no part in the length, so they are not stored.
    if (property.Name == QLatin1String("Furlongs"))
        return FMeasureUnit == muMile;
    return true;
}

bool TRaceDistance::operator==(const TRaceDistance& other) const
{
    // Compares the fields, not the lengths: 1 mile and 8 furlongs are different values.
    return FMeasureUnit == other.FMeasureUnit && FValue == other.FValue
        && FFurlongs == other.FFurlongs;
}

int TRaceDistance::GetDistanceInMeters() const
{
    return FMeasureUnit == muMeter ? FValue : MilesFurlongsToMeters(FValue, FFurlongs);
}

QString TRaceDistance::GetDistanceStr() const
{
    if (FMeasureUnit == muMeter)
        return QString::number(FValue) + QLatin1Char('m');
    // A part that is zero is left out: 1 mile 2 furlongs give "1m2f", 6 furlongs give "6f". The
    // "m" means miles here but metres in the branch above.
    QString text;
    if (FValue > 0)
        text += QString::number(FValue) + QLatin1Char('m');
    if (FFurlongs > 0)
        text += QString::number(FFurlongs) + QLatin1Char('f');
    return text.isEmpty() ? QStringLiteral("0f") : text;
}

// ---- Expected race times ------------------------------------------------------

int GetRaceTimeOption(int miles, int furlongs)
{
    // Builds the option's property name: 1 mile 2 furlongs read "HRaceTime1m2f", 5 furlongs
    // "HRaceTime5f".
    QString name = QStringLiteral("HRaceTime");
    if (miles > 0)
        name += QString::number(miles) + QLatin1Char('m');
    if (furlongs > 0)
        name += QString::number(furlongs) + QLatin1Char('f');
    // Only the race times are asked for: any other option of that name (none
    // exists) would read the same way.
    const QVariant value = AppOptions().property(name.toLatin1().constData());
    bool ok = false;
    const int seconds = value.toInt(&ok);
    // An option that does not exist reads as an invalid QVariant, whose conversion fails and gives
    // 0.
    return ok ? seconds : 0;
}

int GetExpectedRaceTime(int meters)
{
    const int fiveFurlongs = MilesFurlongsToMeters(0, 5);
    const int fourMiles = MilesFurlongsToMeters(4, 0);
    // Below the shortest entry the time shrinks in proportion to the distance. The product is
    // taken in 64 bits and divided last, to keep its precision.
    if (meters < fiveFurlongs)
        return static_cast<int>(qint64(meters) * GetRaceTimeOption(0, 5) / fiveFurlongs);
    if (meters == fiveFurlongs)
        return GetRaceTimeOption(0, 5);
    // Four miles is the last entry; it is answered directly, as interpolation would need a furlong
    // beyond it. Longer distances give 0.
    if (meters == fourMiles)
        return GetRaceTimeOption(4, 0);
    if (meters > fourMiles)
        return 0;

    // The grid point at or below the distance, and the next furlong.
    const int miles = static_cast<int>(meters / MetersPerMile);
    // For 2000 metres this gives 1 mile and, from the remaining 391 metres or so, 1 whole furlong;
    // the next point is then 1 mile 2 furlongs.
    const int furlongs =
        static_cast<int>((meters - miles * MetersPerMile) * FurlongsPerMile / MetersPerMile);
    int nextMiles = miles;
    int nextFurlongs = furlongs + 1;
    // The eighth furlong carries into the miles: after 1 mile 7 furlongs comes 2 miles, whose
    // option name has no furlong part.
    if (nextFurlongs == FurlongsPerMile) {
        ++nextMiles;
        nextFurlongs = 0;
    }
    // The result moves from t1 to t2 as the distance moves from d1 to d2: a quarter of the way
    // between 100 and 120 seconds gives 105.
    const qint64 t1 = GetRaceTimeOption(miles, furlongs);
    const qint64 d1 = MilesFurlongsToMeters(miles, furlongs);
    const qint64 t2 = GetRaceTimeOption(nextMiles, nextFurlongs);
    const qint64 d2 = MilesFurlongsToMeters(nextMiles, nextFurlongs);
    // The result lies between t1 and t2, so it fits.
    return static_cast<int>((meters - d1) * (t2 - t1) / (d2 - d1) + t1);
}

// ---- Match clock and volume ---------------------------------------------------

bool ParseMatchMinute(const QString& text, int& minute, int& addedMinutes)
{
    // Cleared first and written again only on success, so a failed parse leaves both at 0.
    minute = 0;
    addedMinutes = 0;
    // The first number ended is the minute, the second the added minutes.
    int numbers[2] = {0, 0};
    int numbersEnded = 0;
    qint64 number = 0;
    bool hasDigits = false;
    const auto endNumber = [&] {
        // Separators in a row count as one: in "45'+2'" the quote ends 45, the plus finds no
        // digits and does nothing, and the last quote ends 2.
        if (!hasDigits)
            return;
        numbers[numbersEnded++] = static_cast<int>(number);
        number = 0;
        hasDigits = false;
    };
    for (const QChar c : text.trimmed()) {
        if (IsAsciiDigit(c)) {
            if (!AppendDigit(number, c))
                return false;
            hasDigits = true;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('+')) {
            endNumber();
            // `numbers` has two places, so the loop must stop here; whatever follows the second
            // number is not looked at.
            if (numbersEnded == 2)
                break;
        } else {
            return false;
        }
    }
    // Ends a number that runs to the end of the text, like the 3 in "90+3". After the break above
    // there are no pending digits, so nothing is written.
    endNumber();
    // The text was empty or held separators only.
    if (numbersEnded == 0)
        return false;
    minute = numbers[0];
    addedMinutes = numbers[1];
    return true;
}

double GetVolumeShare(const TContender& selection, const TContenderList& selections)
{
    double total = 0;
    // Items that are no TContender are skipped and add nothing to the total.
    for (const auto& item : selections)
        if (const auto* runner = dynamic_cast<const TContender*>(item.get()))
            total += runner->TotalAmountMatched();
    // Avoids dividing by zero while nothing has been matched.
    if (CompareDouble(total, 0) <= 0)
        return 0;
    // The share is in percent: 25 matched out of 200 gives 12.5.
    return selection.TotalAmountMatched() * 100 / total;
}
