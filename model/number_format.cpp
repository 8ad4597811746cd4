#include <model/number_format.h>

#include <model/exception.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

QString FormatDecimal(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    decimals = std::clamp(decimals, 0, 15);

    // Work on the shortest decimal form with 15 significant digits, so that
    // 1.005 (stored as 1.00499999...) rounds the way a person reads it.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value),
                                       std::chars_format::scientific, 14);
    *written.ptr = '\0';
    // buf: d.dddddddddddddde[+-]XX
    std::string digits;
    digits.push_back(buf[0]);
    const char* p = buf + 2;
    while (*p && *p != 'e')
        digits.push_back(*p++);
    const int exponent = std::atoi(p + 1);

    // digits[i] stands for 10^(exponent - i). Keep the places down to
    // 10^-decimals, rounding on the next one.
    const int lowest = -decimals;
    // Integer of all kept digits, as a digit string without the point.
    std::string kept;
    const int highest = std::max(exponent, 0);
    for (int power = highest; power >= lowest; --power) {
        const int index = exponent - power;
        kept.push_back(index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : '0');
    }
    const int nextIndex = exponent - (lowest - 1);
    const bool roundUp = nextIndex >= 0 && nextIndex < static_cast<int>(digits.size())
        && digits[nextIndex] >= '5';
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0) {
            if (kept[i] == '9') {
                kept[i] = '0';
                --i;
            } else {
                ++kept[i];
                break;
            }
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    const int intDigits = static_cast<int>(kept.size()) - decimals;
    std::string intPart = kept.substr(0, intDigits);
    std::string fracPart = kept.substr(intDigits);
    while (!fracPart.empty() && fracPart.back() == '0')
        fracPart.pop_back();
    const auto firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? std::string("0") : intPart.substr(firstNonZero);
    const bool isZero = intPart == "0" && fracPart.empty();
    std::string text;
    if (value < 0 && !isZero)
        text.push_back('-');
    text += intPart;
    if (!fracPart.empty())
        text += "." + fracPart;
    return QString::fromLatin1(text.c_str());
}

QString FormatDecimal2(double value)
{
    return FormatDecimal(value, 2);
}

bool TryLocaleStrToFloat(const QString& text, double& value)
{
    // Every record field goes through here: parse the ASCII text directly
    // rather than through Qt's locale-aware reader.
    char buf[64];
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    if (begin < end && text.at(begin) == QLatin1Char('+'))
        ++begin;
    const qsizetype length = end - begin;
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

double LocaleStrToFloat(const QString& text)
{
    double value = 0;
    if (!TryLocaleStrToFloat(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

double LocaleStrToFloatDef(const QString& text, double defaultValue)
{
    double value = 0;
    return TryLocaleStrToFloat(text, value) ? value : defaultValue;
}
