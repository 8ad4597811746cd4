#include <model/betting_math.h>

#include <model/date_utils.h>
#include <model/exception.h>

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The bands of the ladder by their upper edge, with their tick.
struct TTickBand {
    double UpperEdge;
    double Tick;
};

constexpr TTickBand TickBands[] = {
    {2, 0.01}, {3, 0.02}, {4, 0.05}, {6, 0.1}, {10, 0.2}, {20, 0.5}, {30, 1}, {50, 2}, {100, 5},
};
constexpr double TopTick = 10;

// The tick of the band [lo, hi) in which a non-negative price lies.
double BandTick(double price)
{
    for (const TTickBand& band : TickBands)
        if (price < band.UpperEdge)
            return band.Tick;
    return TopTick;
}

// The tick below a price, bands taken as (lo, hi]: a price on a band edge
// steps down with the smaller tick.
double TickBelow(double price)
{
    for (const TTickBand& band : TickBands)
        if (price <= band.UpperEdge)
            return band.Tick;
    return TopTick;
}

// The rounding itself: the band's tick t, the ladder prices t * Floor(p / t)
// and one tick above in extended precision, and the upper one only when p
// is above their middle by more than the same-value tolerance.
double RoundByFormula(double price)
{
    if (price < 0)
        return price;
    const long double tick = BandTick(price);
    const long double steps = std::floor(price / tick);
    const long double lower = tick * steps;
    const long double upper = tick * (steps + 1);
    const long double mid = (lower + upper) / 2;
    const long double tolerance = std::max(
        std::min(std::fabs(static_cast<long double>(price)), std::fabs(mid)) * 1e-12L, 1e-12L);
    return static_cast<double>(price - mid > tolerance ? upper : lower);
}

// One tick up from a price that RoundByFormula gave; below 1 the tick is 0.01.
double StepUpRounded(double rounded)
{
    return rounded + BandTick(rounded < 1 ? 0 : rounded);
}

double StepDownRounded(double rounded)
{
    return rounded - TickBelow(rounded);
}

// The ladder from 0.00 to 1000 with every tick, in whole hundredths: the 350
// exchange prices from index 101 on, and below them the 0.01 steps that
// prices under 1.01 walk through.
struct TBand {
    int LoKey; // first key of the band
    int TickKey; // its tick in hundredths
    int FirstIndex;
    // ceil(2^32 / TickKey): for n < 2^17, (n * TickReciprocal) >> 32 is
    // n / TickKey rounded down, with no division.
    std::uint64_t TickReciprocal = 0;
};

constexpr TBand MakeBand(int loKey, int tickKey, int firstIndex)
{
    const auto tick = static_cast<std::uint64_t>(tickKey);
    return TBand{loKey, tickKey, firstIndex, ((std::uint64_t {1} << 32) + tick - 1) / tick};
}

constexpr std::array<TBand, 10> LadderBands = {{
    MakeBand(0, 1, 0),
    MakeBand(200, 2, 200),
    MakeBand(300, 5, 250),
    MakeBand(400, 10, 270),
    MakeBand(600, 20, 290),
    MakeBand(1000, 50, 310),
    MakeBand(2000, 100, 330),
    MakeBand(3000, 200, 340),
    MakeBand(5000, 500, 350),
    MakeBand(10000, 1000, 360),
}};
constexpr int LadderSize = 451; // indices 0 (0.00) to 450 (1000)
constexpr int LastLadderIndex = LadderSize - 1;
constexpr int FirstLadderIndex = 101; // 1.01
static_assert(LadderSize - FirstLadderIndex == LadderPriceCount);

// Every band begins at a whole price, so the band of a key follows from its
// whole part alone: looked up by it (0 to 999) rather than counted against
// every band, as each rounding of a virtual price does.
constexpr int BandKeysPerEntry = 100;
constexpr int BandEntries = 1000;
static_assert(LadderBands.back().LoKey < BandEntries * BandKeysPerEntry);

constexpr std::array<std::uint8_t, BandEntries> MakeBandByWholePrice()
{
    std::array<std::uint8_t, BandEntries> bands {};
    for (int whole = 0; whole < BandEntries; ++whole)
        for (size_t i = 1; i < LadderBands.size(); ++i)
            bands[static_cast<size_t>(whole)] += static_cast<std::uint8_t>(whole * BandKeysPerEntry >= LadderBands[i].LoKey);
    return bands;
}

constexpr bool BandsBeginAtWholePrices()
{
    for (const TBand& b : LadderBands)
        if (b.LoKey % BandKeysPerEntry != 0)
            return false;
    return true;
}
static_assert(BandsBeginAtWholePrices());

constexpr std::array<std::uint8_t, BandEntries> BandByWholePrice = MakeBandByWholePrice();

const TBand& BandOfKey(int key)
{
    // A key below 0 is in the first band, one past the table in the last
    // (as counting against the bands' first keys gives).
    const int whole = std::min(std::max(key, 0) / BandKeysPerEntry, BandEntries - 1);
    return LadderBands[BandByWholePrice[static_cast<size_t>(whole)]];
}

// The index i of a price in [0, 1000) with ladder[i] <= price < ladder[i + 1],
// give or take rounding noise right at a ladder price. Inlined: every
// rounding and step begins here.
inline __attribute__((always_inline)) int GapIndex(double price)
{
    // The whole hundredths suffice: for a key k >= 0 and a whole tick t,
    // floor((k - lo) / t) = floor((floor(k) - lo) / t), and the rounded
    // division of doubles never reaches the next integer here (k - lo is
    // exact, and the ticks that are no power of two are multiples of 5).
    const int key = static_cast<int>(price * 100.0);
    const TBand& b = BandOfKey(key);
    const auto steps = static_cast<int>((static_cast<std::uint64_t>(key - b.LoKey) * b.TickReciprocal) >> 32);
    return std::min(b.FirstIndex + steps, LastLadderIndex - 1);
}

// The ladder as RoundByFormula and the steps compute it, so the ladder
// functions can answer from it with exactly the formula's results:
// Canon[i] is what the rounding gives for ladder price i, Next[i] and
// Prev[i] one step up and down from it, and Threshold[i] the smallest
// price between ladder prices i and i + 1 that rounds up to i + 1.
struct TLadderTable {
    std::array<double, LadderSize> Canon {};
    std::array<double, LadderSize> Next {};
    std::array<double, LadderSize> Prev {};
    std::array<double, LadderSize - 1> Threshold {};
    // GetPrevOdds(false, Canon[i]) and GetNextOdds(false, Canon[i]), so that
    // a rounding followed by a step reads the ladder once.
    std::array<double, LadderSize> PrevOfCanon {};
    std::array<double, LadderSize> NextOfCanon {};

    TLadderTable()
    {
        size_t index = 0;
        for (const TBand& b : LadderBands) {
            const int endKey = &b == &LadderBands.back() ? 100000 + 1 : (&b + 1)->LoKey;
            for (int key = b.LoKey; key < endKey; key += b.TickKey) {
                Canon[index] = RoundByFormula(key / 100.0);
                Next[index] = StepUpRounded(Canon[index]);
                Prev[index] = StepDownRounded(Canon[index]);
                ++index;
            }
        }
        // Between two neighbours the rounding goes up from one point on:
        // find that point by bisecting the doubles between them (the bit
        // patterns of positive doubles are in the same order as the values).
        for (size_t i = 0; i + 1 < Canon.size(); ++i) {
            auto below = std::bit_cast<std::uint64_t>(Canon[i]);
            auto above = std::bit_cast<std::uint64_t>(Canon[i + 1]);
            while (above - below > 1) {
                const std::uint64_t mid = below + (above - below) / 2;
                if (RoundByFormula(std::bit_cast<double>(mid)) == Canon[i + 1])
                    above = mid;
                else
                    below = mid;
            }
            Threshold[i] = std::bit_cast<double>(above);
        }
        // As the step functions compute them from the rounded price.
        for (size_t i = 0; i < Canon.size(); ++i) {
            const double price = Canon[i];
            if (price >= 0 && price < MaxLadderPrice) {
                const auto at = static_cast<size_t>(RoundedIndex(price));
                PrevOfCanon[i] = Prev[at];
                NextOfCanon[i] = Next[at];
            } else {
                PrevOfCanon[i] = StepDownRounded(RoundByFormula(price));
                NextOfCanon[i] = StepUpRounded(RoundByFormula(price));
            }
        }
    }

    // RoundByFormula of a price in [0, 1000), as an index.
    int RoundedIndex(double price) const
    {
        // Without a branch: which way a price falls is not predictable.
        const int gap = GapIndex(price);
        return gap + static_cast<int>(price >= Threshold[static_cast<size_t>(gap)]);
    }
};

const TLadderTable& LadderTable()
{
    static const TLadderTable table;
    return table;
}

// The first index from `from` on whose Next reaches the target; the last
// Next must reach it. Next[i] lies within rounding noise of ladder price
// i + 1, so the gap of the target (itself off by at most one right at a
// ladder price) leaves at most two comparisons with the table.
int FirstNextReaching(const TLadderTable& table, int from, double target)
{
    const int gap = target < MaxLadderPrice ? GapIndex(target) : LastLadderIndex;
    int m = std::max(gap - 1, 0);
    const auto& next = table.Next;
    m += static_cast<int>(m < LastLadderIndex && next[static_cast<size_t>(m)] < target);
    m += static_cast<int>(m < LastLadderIndex && next[static_cast<size_t>(m)] < target);
    return std::max(m, from);
}

constexpr long long SaturatedTicks = std::numeric_limits<int>::max();

// Below zero a step is a plain +0.01 that walks 100 times per unit; further
// down than this the count is computed rather than walked.
constexpr double NegativeWalkLimit = -1000.0;
// Multiples of 10 are exact doubles up to 2^53; keep a margin.
constexpr double ExactStepsLimit = 4503599627370496.0; // 2^52
constexpr int HugePriceWalkLimit = 4096;

// Steps of GetNextOdds(false, ...) from a price that is a multiple of 10
// above the ladder (a step's result) until it reaches the target.
long long StepsAboveLadder(double x, double target)
{
    if (!(target - x <= 16.0 * static_cast<double>(SaturatedTicks)))
        return SaturatedTicks; // infinity, 1e300: no count fits
    if (target < ExactStepsLimit) {
        auto k = static_cast<long long>(std::ceil((static_cast<long double>(target) - x) / 10.0L));
        k = std::max(k, 1LL);
        while (k > 1 && x + 10.0 * static_cast<double>(k - 1) >= target)
            --k;
        while (x + 10.0 * static_cast<double>(k) < target)
            ++k;
        return k;
    }
    // Beyond 2^53 a step of 10 is no longer exact: walk, but never for ever.
    for (long long k = 1; k <= HugePriceWalkLimit; ++k) {
        const double y = GetNextOdds(false, x);
        if (!(y > x))
            return SaturatedTicks;
        x = y;
        if (!(x < target))
            return k;
    }
    return SaturatedTicks;
}

// The number of GetNextOdds(false, ...) steps that take `start` to at least
// `target`, as the step-by-step walk counts them.
long long StepsUp(double start, double target)
{
    double x = start;
    long long n = 0;
    if (!(x < target))
        return 0;
    if (x < 0) {
        if (x < NegativeWalkLimit) {
            // -infinity or far below zero: count the 0.01 steps.
            const double toZero = std::ceil(-x * 100.0);
            if (!(toZero < static_cast<double>(SaturatedTicks)))
                return SaturatedTicks;
            if (target <= 0)
                return std::max(1LL, static_cast<long long>(std::ceil((target - x) * 100.0)));
            n = static_cast<long long>(toZero);
            x = 0;
        } else {
            while (x < 0 && x < target) {
                x = GetNextOdds(false, x);
                ++n;
            }
        }
        if (!(x < target))
            return n;
    }
    if (!(x < MaxLadderPrice)) {
        // From 1000 on the first step already leaves the ladder.
        x = GetNextOdds(false, x);
        if (!(x < target))
            return n + 1;
        return std::min(SaturatedTicks, n + 1 + StepsAboveLadder(x, target));
    }
    // From a price below 1000 the steps give Next[from], Next[from + 1], ...
    const TLadderTable& table = LadderTable();
    const int from = table.RoundedIndex(x);
    if (table.Next.back() >= target)
        return n + FirstNextReaching(table, from, target) - from + 1;
    n += LadderSize - from;
    return std::min(SaturatedTicks, n + StepsAboveLadder(table.Next.back(), target));
}

} // namespace

int CompareBetRefIds(const QString& a, const QString& b)
{
    bool ok = false;
    qint64 x = a.toLongLong(&ok);
    if (!ok)
        x = 0;
    qint64 y = b.toLongLong(&ok);
    if (!ok)
        y = 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}

double RoundToValidOdds(double price)
{
    if (price >= 0 && price < MaxLadderPrice) {
        const TLadderTable& table = LadderTable();
        return table.Canon[static_cast<size_t>(table.RoundedIndex(price))];
    }
    return RoundByFormula(price);
}

double RoundToValidOddsDirected(double price, bool down, double tolerance)
{
    if (price >= 0 && price < MaxLadderPrice) {
        const TLadderTable& table = LadderTable();
        const auto index = static_cast<size_t>(table.RoundedIndex(price));
        const double rounded = table.Canon[index];
        // Chosen by a mask rather than a branch: whether the step is taken
        // is not predictable, and a wrong guess here stalls the caller on
        // the whole computation that led to the price.
        const bool step = down ? rounded - price > tolerance : price - rounded > tolerance;
        const double stepped = down ? table.PrevOfCanon[index] : table.NextOfCanon[index];
        const std::uint64_t mask = std::uint64_t {0} - static_cast<std::uint64_t>(step);
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(stepped) & mask)
                                     | (std::bit_cast<std::uint64_t>(rounded) & ~mask));
    }
    const double rounded = RoundToValidOdds(price);
    if (down)
        return rounded - price > tolerance ? GetPrevOdds(false, rounded) : rounded;
    return price - rounded > tolerance ? GetNextOdds(false, rounded) : rounded;
}

double GetNextOdds(bool fixedStep, double price)
{
    if (fixedStep)
        return price <= 999.99 ? price + 0.01 : price;
    if (price >= 0 && price < MaxLadderPrice) {
        const TLadderTable& table = LadderTable();
        return table.Next[static_cast<size_t>(table.RoundedIndex(price))];
    }
    return StepUpRounded(RoundByFormula(price));
}

double GetPrevOdds(bool fixedStep, double price)
{
    if (fixedStep)
        return price >= 1.02 ? price - 0.01 : price;
    if (price >= 0 && price < MaxLadderPrice) {
        const TLadderTable& table = LadderTable();
        return table.Prev[static_cast<size_t>(table.RoundedIndex(price))];
    }
    return StepDownRounded(RoundByFormula(price));
}

double MoveOddsUp(int count, double price)
{
    for (int i = 0; i < count; ++i)
        price = GetNextOdds(false, price);
    return price;
}

double MoveOddsDown(int count, double price)
{
    for (int i = 0; i < count; ++i)
        price = GetPrevOdds(false, price);
    return price;
}

int TicksBetween(double a, double b)
{
    switch (CompareDouble(a, b)) {
    case 1:
        return static_cast<int>(StepsUp(b, a));
    case -1:
        return -static_cast<int>(StepsUp(a, b));
    default:
        return 0;
    }
}

bool IsAtPriceLimit(TBidType side, double bestBack, double bestLay)
{
    if (side == btBack)
        return (bestBack > 1 && TicksBetween(bestBack, MaxLadderPrice) < 0)
            || (bestLay > 1 && TicksBetween(bestLay, MaxLadderPrice) <= 0);
    return (bestLay > 1 && TicksBetween(bestLay, MinLadderPrice) > 0)
        || (bestBack > 1 && TicksBetween(bestBack, MinLadderPrice) >= 0);
}

TBetPL CalcBetPL(TBidType side, double odds, double stake)
{
    if (side == btBack)
        return {stake * odds - stake, -stake};
    return {stake - odds * stake, stake};
}

TEachWayBetPL CalcEachWayBetPL(TBidType side, double odds, double stake, double eachWayDivisor)
{
    const double placeOdds = (odds - 1) / eachWayDivisor + 1;
    if (side == btBack)
        return {(odds - 1) * stake + (placeOdds - 1) * stake, (placeOdds - 1) * stake - stake,
            -2 * stake};
    return {
        -(odds - 1) * stake - (placeOdds - 1) * stake, stake - (placeOdds - 1) * stake, 2 * stake};
}

double CalcCommission(double profit, double commissionPercent, double discountPercent)
{
    if (profit > 0)
        return profit * commissionPercent * (100 - discountPercent) / 10000;
    return 0;
}

namespace {

// Nearest integer, a tie going to the even one.
double RoundHalfEven(double value)
{
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction > 0.5)
        return down + 1;
    if (fraction < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// The stake in cents that balances `position` with a bet on `hedgeSide` at
// `hedgeOdds`: the nearest cent unless that leaves the win outcome more than
// half a cent below the lose outcome.
double HedgeStake(const TBetPL& position, TBidType hedgeSide, double stake, double hedgeOdds)
{
    // A zero price (or stakes beyond any amount) leaves nothing to balance
    // with; never feed infinity into the rounding.
    if (!std::isfinite(stake))
        return 0;
    const double cents = stake * 100;
    const double nearest = RoundHalfEven(cents);
    if (CompareDouble(nearest, cents) == 0)
        return nearest / 100;
    const double other = hedgeSide == btBack ? std::ceil(cents) : std::floor(cents);
    if (nearest == other)
        return nearest / 100;
    const TBetPL hedge = CalcBetPL(hedgeSide, hedgeOdds, nearest / 100);
    const double win = position.PLIfWin + hedge.PLIfWin;
    const double lose = position.PLIfLose + hedge.PLIfLose;
    return win - lose + 0.005 > 0 ? nearest / 100 : other / 100;
}

} // namespace

double CalcHedgeBackStake(double layStake, double layOdds, double backOdds)
{
    if (backOdds == 0)
        return 0;
    return HedgeStake(
        CalcBetPL(btLay, layOdds, layStake), btBack, layStake * layOdds / backOdds, backOdds);
}

double CalcHedgeLayStake(double backStake, double backOdds, double layOdds)
{
    if (layOdds == 0)
        return 0;
    return HedgeStake(
        CalcBetPL(btBack, backOdds, backStake), btLay, backStake * backOdds / layOdds, layOdds);
}

QString FormatISODateTimeUTC(TDateTime localTime)
{
    const TDateTimeParts p = DecodeDateTime(LocalTimeToUTC(localTime));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'))
        .arg(p.MilliSecond, 3, 10, QLatin1Char('0'));
}

namespace {

// ISO 8601 in Qt's reading: dates, times with or without seconds and
// fractions, "Z" or a numeric offset. A text without a zone is taken as UTC.
bool TryParseISO8601(const QString& text, TDateTime& result)
{
    QDateTime value = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!value.isValid())
        return false;
    if (value.timeSpec() == Qt::LocalTime)
        value = QDateTime(value.date(), value.time(), Qt::UTC);
    const QDateTime utc = value.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return TryEncodeDateTime(
        d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), result);
}

// An XML Schema dateTime: [-]yyyy-mm-ddThh:mm:ss[.s+][Z|(+|-)hh:mm], with
// 24:00:00 as the end of the day. Raises EConvertError.
TDateTime ParseXMLDateTime(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)?\s*$)"));
    const QRegularExpressionMatch m = form.match(text);
    const auto invalid = [&text] {
        return EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    };
    if (!m.hasMatch())
        throw invalid();
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    // Milliseconds from the fraction, the rest cut off.
    const int milliSecond = m.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && milliSecond == 0;
    if (endOfDay)
        hour = 0;
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, value))
        throw invalid();
    if (endOfDay)
        value += 1;
    const QString zone = m.captured(8);
    if (zone.size() == 6) {
        const int zoneHours = zone.mid(1, 2).toInt();
        const int zoneMinutes = zone.mid(4, 2).toInt();
        if (zoneHours > 14 || zoneMinutes > 59)
            throw invalid();
        const double offset = (zoneHours * 60 + zoneMinutes) / 1440.0;
        value += zone[0] == QLatin1Char('+') ? -offset : offset;
    }
    return value;
}

enum class TTruncUnit { Second, Minute, Hour };

TDateTime TruncTo(TDateTime value, TTruncUnit unit)
{
    TDateTimeParts p = DecodeDateTime(value);
    p.MilliSecond = 0;
    if (unit != TTruncUnit::Second)
        p.Second = 0;
    if (unit == TTruncUnit::Hour)
        p.Minute = 0;
    return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, 0);
}

void CheckDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

} // namespace

TDateTime ParseISODateTimeUTC(const QString& text)
{
    if (text.isEmpty())
        return 0;
    TDateTime result = 0;
    if (TryParseISO8601(text, result))
        return result;
    return ParseXMLDateTime(text);
}

TDateTime ParseISODateTimeLocal(const QString& text)
{
    if (text.isEmpty())
        return 0;
    return UTCToLocalTime(ParseISODateTimeUTC(text));
}

TDateTime TruncToSecond(TDateTime value)
{
    return TruncTo(value, TTruncUnit::Second);
}

TDateTime TruncToMinute(TDateTime value)
{
    return TruncTo(value, TTruncUnit::Minute);
}

TDateTime TruncToHour(TDateTime value)
{
    return TruncTo(value, TTruncUnit::Hour);
}

QString KeepNumericChars(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',')
            || c == QLatin1Char('.'))
            result.append(c);
    }
    return result;
}

QString DateTimeToMyDT(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QStringLiteral("%1%2%3%4%5%6%7")
        .arg(p.Year, 4, 10, QLatin1Char('0'))
        .arg(p.Month, 2, 10, QLatin1Char('0'))
        .arg(p.Day, 2, 10, QLatin1Char('0'))
        .arg(p.Hour, 2, 10, QLatin1Char('0'))
        .arg(p.Minute, 2, 10, QLatin1Char('0'))
        .arg(p.Second, 2, 10, QLatin1Char('0'))
        .arg(p.MilliSecond, 3, 10, QLatin1Char('0'));
}

TDateTime MyDTToDateTime(const QString& text)
{
    if (text.size() <= 16)
        throw EConvertError(QStringLiteral("Invalid MyDT Format"));
    const auto field = [&text](int from, int length) {
        const QString digits = text.mid(from, length);
        CheckDigits(digits);
        return digits.toInt();
    };
    return EncodeDateTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2),
        field(12, 2), field(14, 3));
}
