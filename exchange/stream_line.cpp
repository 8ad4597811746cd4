#include "stream_line.h"

#include <simdjson.h>

#include <QString>

#include <charconv>
#include <cstdint>
#include <string>

namespace {

namespace od = simdjson::ondemand;

// Errors that mean the text is not JSON (or not what a line should be),
// against errors of a value that is not of the expected kind.
bool IsSyntaxError(simdjson::error_code error)
{
    switch (error) {
    case simdjson::INCORRECT_TYPE:
    case simdjson::NUMBER_OUT_OF_RANGE:
    case simdjson::NO_SUCH_FIELD:
        return false;
    default:
        return true;
    }
}

// Thrown while a line is read when the text turns out not to be JSON: the
// line is ignored.
struct TNotJson {};

// A JSON scalar or the start of an object or array. A value simdjson refuses
// for its type may be no JSON at all ("tru", "3e"): such a line is ignored,
// not taken for a value of the wrong kind.
bool IsJsonToken(std::string_view token)
{
    while (!token.empty() && static_cast<unsigned char>(token.back()) <= ' ')
        token.remove_suffix(1);
    if (token.empty())
        return false;
    if (token == "true" || token == "false" || token == "null")
        return true;
    const char first = token.front();
    if (first == '"')
        return token.size() >= 2 && token.back() == '"';
    if (first == '{' || first == '[')
        return true;
    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    std::size_t at = 0;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9')
            ++at;
        return at > from;
    };
    if (token[at] == '-')
        ++at;
    if (at < token.size() && token[at] == '0')
        ++at;
    else if (!digits())
        return false;
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (!digits())
            return false;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-'))
            ++at;
        if (!digits())
            return false;
    }
    return at == token.size();
}

void Check(simdjson::error_code error, std::string_view key)
{
    if (!error)
        return;
    if (IsSyntaxError(error))
        throw TNotJson{};
    throw EStreamFormatError(QStringLiteral("Stream value \"%1\": %2")
                                 .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                                      QLatin1String(simdjson::error_message(error))));
}

// As Check, for an error while `value` was read.
void CheckValue(simdjson::error_code error, od::value& value, std::string_view key)
{
    if (error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_OUT_OF_RANGE) {
        if (!IsJsonToken(value.raw_json_token()))
            throw TNotJson{};
    }
    Check(error, key);
}

std::string_view ReadString(od::value value, std::string_view key)
{
    od::json_type type;
    Check(value.type().get(type), key);
    if (type == od::json_type::null)
        return {};
    std::string_view text;
    CheckValue(value.get_string().get(text), value, key);
    return text;
}

// The exchange writes some ids as strings ("id":"78996704480"): a number or
// a numeric string is accepted.
std::int64_t ReadInteger(od::value value, std::string_view key)
{
    od::json_type type;
    Check(value.type().get(type), key);
    if (type == od::json_type::null)
        return 0;
    if (type == od::json_type::string) {
        std::string_view text;
        CheckValue(value.get_string().get(text), value, key);
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            Check(simdjson::INCORRECT_TYPE, key);
        return number;
    }
    std::int64_t number = 0;
    CheckValue(value.get_int64().get(number), value, key);
    return number;
}

int ReadId(od::value value, std::string_view key)
{
    const std::int64_t number = ReadInteger(value, key);
    if (number < INT32_MIN || number > INT32_MAX)
        Check(simdjson::NUMBER_OUT_OF_RANGE, key);
    return static_cast<int>(number);
}

bool ReadBool(od::value value, std::string_view key)
{
    od::json_type type;
    Check(value.type().get(type), key);
    if (type == od::json_type::null)
        return false;
    bool flag = false;
    CheckValue(value.get_bool().get(flag), value, key);
    return flag;
}

} // namespace

struct TStreamLineParser::TState {
    od::parser Parser;
    std::string Padded; // the line with the padding simdjson reads past its end
};

TStreamLineParser::TStreamLineParser()
    : FState(std::make_unique<TState>())
{
}

TStreamLineParser::~TStreamLineParser() = default;

bool TStreamLineParser::Parse(std::string_view line, TStreamLine& fields)
{
    FState->Padded.assign(line);
    FState->Padded.append(simdjson::SIMDJSON_PADDING, '\0');
    fields = TStreamLine();
    od::document document;
    if (FState->Parser.iterate(FState->Padded.data(), line.size(), FState->Padded.size()).get(document))
        return false;
    od::object object;
    if (document.get_object().get(object))
        return false; // not an object: ignored
    try {
        for (auto item : object) {
            od::field field;
            Check(std::move(item).get(field), "");
            std::string_view key;
            Check(field.unescaped_key().get(key), "");
            od::value value = field.value();
            if (key == "op")
                fields.Op = ReadString(value, key);
            else if (key == "id")
                fields.Id = ReadId(value, key);
            else if (key == "ct")
                fields.Ct = ReadString(value, key);
            else if (key == "clk")
                fields.Clk = ReadString(value, key);
            else if (key == "initialClk")
                fields.InitialClk = ReadString(value, key);
            else if (key == "statusCode")
                fields.StatusCode = ReadString(value, key);
            else if (key == "errorCode")
                fields.ErrorCode = ReadString(value, key);
            else if (key == "errorMessage")
                fields.ErrorMessage = ReadString(value, key);
            else if (key == "connectionId")
                fields.ConnectionId = ReadString(value, key);
            else if (key == "connectionClosed")
                fields.ConnectionClosed = ReadBool(value, key);
            else if (key == "status") {
                // Only an integer 503 counts; another status is no concern here.
                std::int64_t status = 0;
                fields.Status503 = !value.get_int64().get(status) && status == 503;
            }
        }
    } catch (const TNotJson&) {
        return false;
    }
    return true;
}

