#pragma once

#include <QString>
#include <QStringView>

// Numbers in texts the program writes (records, requests, logs) always use "."
// as the decimal separator, whatever the machine's locale says.

// The "0.##" pattern: at most two decimals, no trailing zeros, no thousands
// separator; half-way values round away from zero (1.005 -> "1.01") and a value
// that rounds to zero is "0", never "-0".
QString FormatDecimal2(double value);
// The "0.00" pattern: always two decimals, rounded as FormatDecimal2
// (amounts of money).
QString FormatFixed2(double value);

// The "0." followed by `decimals` "#" pattern, for 0 to 15 decimals.
QString FormatDecimal(double value, int decimals);

// A number through a pattern: "0" is a digit always shown, "#" a digit shown
// only when significant, the first "." the decimal point; every other
// character is copied as it stands. The pattern's digit places after the point
// say how many decimals are kept; integer digits beyond the pattern's places
// all show. A negative value puts its minus in front of the whole text unless
// it rounds to zero; halves round away from zero as in FormatDecimal2
// ("0.#%" of -0.25 is "-0.3%").
QString FormatFloat(QStringView pattern, double value);

// The same patterns written as ASCII at `out`, for writers that build a
// record in one buffer; each returns the end of what it wrote, at most
// DecimalTextMax characters. WriteDecimal2 takes a whole number of cents
// where that gives the digits the general pattern gives, which is most
// values below a billion.
constexpr int DecimalTextMax = 340;
char* WriteDecimal(double value, int decimals, char* out);
char* WriteDecimal2(double value, char* out);

// Reads a number written with either "," or "." as decimal separator, with
// optional surrounding blanks. Raises EConvertError for a text that is not a
// number.
double LocaleStrToFloat(QStringView text);
double LocaleStrToFloatDef(QStringView text, double defaultValue);
bool TryLocaleStrToFloat(QStringView text, double& value);
