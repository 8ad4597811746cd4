#include <model/number_format.h>

#include <model/exception.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

char* CopyText(const char* text, char* out)
{
    while (*text)
        *out++ = *text++;
    return out;
}

// Values below this are written from their whole number of cents; larger
// ones (and every non-finite value) take the digit-string path.
constexpr double CentsPathLimit = 1e9;
// A value whose hundredfold lies this close to a half cent is left to the
// digit-string path, which decides halves on the 15 significant digits a
// person reads (1.005 is stored as 1.00499999...).
constexpr double HalfCentMargin = 1e-3;

} // namespace

char* WriteDecimal(double value, int decimals, char* out)
{
    if (std::isnan(value))
        return CopyText("NAN", out);
    if (std::isinf(value))
        return CopyText(value < 0 ? "-INF" : "INF", out);
    decimals = std::clamp(decimals, 0, 15);

    // Work on the shortest decimal form with 15 significant digits, so that
    // 1.005 (stored as 1.00499999...) rounds the way a person reads it.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value),
                                       std::chars_format::scientific, 14);
    *written.ptr = '\0';
    // buf: d.dddddddddddddde[+-]XX
    char digits[16];
    int digitCount = 0;
    digits[digitCount++] = buf[0];
    const char* p = buf + 2;
    while (*p && *p != 'e')
        digits[digitCount++] = *p++;
    const int exponent = std::atoi(p + 1);

    // digits[i] stands for 10^(exponent - i). Keep the places down to
    // 10^-decimals, rounding on the next one; one spare place in front takes
    // a carry.
    const int lowest = -decimals;
    const int highest = std::max(exponent, 0);
    char kept[DecimalTextMax];
    int keptCount = 0;
    kept[keptCount++] = '0';
    for (int power = highest; power >= lowest; --power) {
        const int index = exponent - power;
        kept[keptCount++] = index >= 0 && index < digitCount ? digits[index] : '0';
    }
    const int nextIndex = exponent - (lowest - 1);
    if (nextIndex >= 0 && nextIndex < digitCount && digits[nextIndex] >= '5') {
        int i = keptCount - 1;
        while (kept[i] == '9')
            kept[i--] = '0';
        ++kept[i];
    }
    const int intEnd = keptCount - decimals;
    int intBegin = 0;
    while (intBegin < intEnd - 1 && kept[intBegin] == '0')
        ++intBegin;
    int fracEnd = keptCount;
    while (fracEnd > intEnd && kept[fracEnd - 1] == '0')
        --fracEnd;
    const bool isZero = intEnd - intBegin == 1 && kept[intBegin] == '0' && fracEnd == intEnd;
    if (value < 0 && !isZero)
        *out++ = '-';
    for (int i = intBegin; i < intEnd; ++i)
        *out++ = kept[i];
    if (fracEnd > intEnd) {
        *out++ = '.';
        for (int i = intEnd; i < fracEnd; ++i)
            *out++ = kept[i];
    }
    return out;
}

char* WriteDecimal2(double value, char* out)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude < CentsPathLimit))
        return WriteDecimal(value, 2, out);
    const double hundredfold = magnitude * 100;
    const double whole = std::floor(hundredfold);
    const double fraction = hundredfold - whole;
    if (std::fabs(fraction - 0.5) < HalfCentMargin)
        return WriteDecimal(value, 2, out);
    const auto cents = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (cents == 0) {
        *out++ = '0';
        return out;
    }
    if (value < 0)
        *out++ = '-';
    out = std::to_chars(out, out + 24, cents / 100).ptr;
    const auto hundredths = static_cast<unsigned>(cents % 100);
    if (hundredths != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0)
            *out++ = static_cast<char>('0' + hundredths % 10);
    }
    return out;
}

QString FormatDecimal(double value, int decimals)
{
    char text[DecimalTextMax];
    return QString::fromLatin1(text, WriteDecimal(value, decimals, text) - text);
}

QString FormatDecimal2(double value)
{
    char text[DecimalTextMax];
    return QString::fromLatin1(text, WriteDecimal2(value, text) - text);
}

QString FormatFixed2(double value)
{
    return FormatFloat(u"0.00", value);
}

namespace {

// Plain decimals ("12", "-3.25", "1,5") of at most 15 digits: the digits form
// an integer that a double holds exactly, and dividing it by an exact power
// of ten rounds once, correctly, as std::from_chars does. False for any other
// shape, which the general reader then takes.
bool TryReadPlainDecimal(const char16_t* text, qsizetype length, double& value)
{
    constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype i = 0;
    const bool negative = length > 0 && text[0] == u'-';
    if (negative)
        ++i;
    std::uint64_t digits = 0;
    int digitCount = 0;
    int fractionDigits = -1;
    bool leadingDigit = false;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9') {
            if (++digitCount > 15)
                return false;
            digits = digits * 10 + (c - u'0');
            if (fractionDigits >= 0)
                ++fractionDigits;
            else
                leadingDigit = true;
        } else if ((c == u'.' || c == u',') && fractionDigits < 0 && leadingDigit) {
            fractionDigits = 0;
        } else {
            return false;
        }
    }
    if (!leadingDigit || fractionDigits == 0)
        return false;
    const double magnitude = static_cast<double>(digits) / PowersOfTen[fractionDigits < 0 ? 0 : fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

bool TryLocaleStrToFloat(QStringView text, double& value)
{
    // Every record field goes through here: parse the ASCII text directly
    // rather than through Qt's locale-aware reader.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    if (begin < end && text.at(begin) == QLatin1Char('+'))
        ++begin;
    const qsizetype length = end - begin;
    if (TryReadPlainDecimal(text.utf16() + begin, length, value))
        return true;
    char buf[64];
    if (length <= 0 || length >= static_cast<qsizetype>(sizeof buf))
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text.at(begin + i).unicode();
        // Digits, sign, separators and the exponent only: no "inf", "nan" or hex.
        if (c == u',')
            buf[i] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E'
                 || c == u'+')
            buf[i] = static_cast<char>(c);
        else
            return false;
    }
    double result = 0;
    const auto [last, error] = std::from_chars(buf, buf + length, result);
    if (error != std::errc() || last != buf + length || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

double LocaleStrToFloat(QStringView text)
{
    double value = 0;
    if (!TryLocaleStrToFloat(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text.toString()));
    return value;
}

double LocaleStrToFloatDef(QStringView text, double defaultValue)
{
    double value = 0;
    return TryLocaleStrToFloat(text, value) ? value : defaultValue;
}

QString FormatFloat(QStringView pattern, double value)
{
    if (!std::isfinite(value)) {
        char text[8];
        return QString::fromLatin1(text, WriteDecimal(value, 0, text) - text);
    }
    const auto isPlace = [](QChar c) { return c == u'0' || c == u'#'; };
    const qsizetype point = pattern.indexOf(u'.');
    const QStringView intPattern = point < 0 ? pattern : pattern.left(point);
    const QStringView fracPattern = point < 0 ? QStringView() : pattern.mid(point + 1);
    int decimals = 0;
    int fracZeros = 0; // decimals always shown: up to the last "0" after the point
    for (const QChar c : fracPattern) {
        if (isPlace(c))
            ++decimals;
        if (c == u'0')
            fracZeros = decimals;
    }
    int intPlaces = 0;
    int intZeros = 0; // integer digits always shown: from the first "0" on
    for (const QChar c : intPattern) {
        if (isPlace(c)) {
            ++intPlaces;
            if (c == u'0' && intZeros == 0)
                intZeros = 1;
            else if (intZeros > 0)
                ++intZeros;
        }
    }

    char rounded[DecimalTextMax];
    const char* end = WriteDecimal(value, std::min(decimals, 15), rounded);
    const char* p = rounded;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char* dot = std::find(p, end, '.');
    QString intDigits = QString::fromLatin1(p, dot - p);
    const QString fracDigits = dot == end ? QString() : QString::fromLatin1(dot + 1, end - dot - 1);
    if (intDigits == u"0")
        intDigits.clear();
    const int intShown = std::max(static_cast<int>(intDigits.size()), intZeros);
    intDigits = QString(intShown - intDigits.size(), u'0') + intDigits;
    const int fracShown = std::max(static_cast<int>(fracDigits.size()), fracZeros);

    QString out;
    if (negative)
        out += u'-';
    // Integer places count from the point leftwards; the first one takes
    // every digit beyond the pattern's places.
    int place = intPlaces;
    for (const QChar c : intPattern) {
        if (!isPlace(c)) {
            out += c;
            continue;
        }
        --place;
        if (place == intPlaces - 1)
            out += QStringView(intDigits).left(std::max(0, intShown - place));
        else if (place < intShown)
            out += intDigits.at(intShown - 1 - place);
    }
    if (intPlaces == 0)
        out += intDigits;
    if (point < 0)
        return out;
    if (fracShown > 0)
        out += u'.';
    int index = 0;
    for (const QChar c : fracPattern) {
        if (!isPlace(c)) {
            out += c;
            continue;
        }
        if (index < fracShown)
            out += index < fracDigits.size() ? fracDigits.at(index) : QChar(u'0');
        ++index;
    }
    return out;
}
