#pragma once

// Reading the exchange's JSON answers as the exchange client and its adapters
// need it. For their sources only: it pulls in nlohmann::json, so keep it out
// of other headers.

#include <model/date_time.h>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

// What a parsed answer may take in memory: so much a byte of its text, and a
// little more for the smallest answers. An answer whose shape would take more
// (many empty objects, say) is refused before it is built.
constexpr std::size_t JsonMemoryPerByte = 16;
constexpr std::size_t JsonMemoryAllowance = 64 * 1024;
// The deepest nesting of an answer read.
constexpr std::size_t JsonMaxDepth = 512;
std::size_t JsonMemoryLimit(qsizetype textBytes);

// The parsed answer; a discarded value (neither array nor object) when the
// text is no JSON. An answer that would pass either limit above raises
// EConvertError naming it.
nlohmann::json JsonParse(const QByteArray& text);

// The member `key` of an object; nullptr when `owner` is no object, or the
// member is missing or null.
const nlohmann::json* JsonFind(const nlohmann::json& owner, const char* key);
// The same as a reference; a null value when missing.
const nlohmann::json& JsonMember(const nlohmann::json& owner, const char* key);

// A string as it is; a number or Boolean as its JSON text; "" otherwise.
QString JsonText(const nlohmann::json& value);
QString JsonTextAt(const nlohmann::json& owner, const char* key);

// A number, or a string holding one ("," or "." as decimal separator); 0 for
// anything else, a missing member and a value that is not finite ("NaN").
double JsonNumber(const nlohmann::json& value);
double JsonNumberAt(const nlohmann::json& owner, const char* key);

// An integer id: a JSON integer, a whole JSON number or a string holding a
// decimal integer. 0 when missing or an empty string; anything else raises
// EConvertError.
qint64 JsonId(const nlohmann::json& value);
qint64 JsonIdAt(const nlohmann::json& owner, const char* key);
// `value` when it fits 32 bits, otherwise EConvertError naming `what`.
int JsonInt32(qint64 value, const char* what);

// true/false, a number other than 0, or the text "true" (any case) or a
// non-zero integer text.
bool JsonFlagAt(const nlohmann::json& owner, const char* key);

// An ISO-8601 UTC text as local time; 0 when missing or not a date.
TDateTime JsonDateAt(const nlohmann::json& owner, const char* key);

// `text` as a JSON string literal, quotes included, with every character
// that JSON needs escaped.
QString JsonQuote(const QString& text);
