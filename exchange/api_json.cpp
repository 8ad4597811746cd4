#include <exchange/api_json.h>

#include <model/exception.h>
#include <model/number_format.h>
#include <model/record_fields.h>

#include <cmath>
#include <limits>

using json = nlohmann::json;

json JsonParse(const QByteArray& text)
{
    return json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
}

const json* JsonFind(const json& owner, const char* key)
{
    if (!owner.is_object())
        return nullptr;
    const auto it = owner.find(key);
    if (it == owner.end() || it->is_null())
        return nullptr;
    return &*it;
}

const json& JsonMember(const json& owner, const char* key)
{
    static const json null;
    const json* member = JsonFind(owner, key);
    return member ? *member : null;
}

QString JsonText(const json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump());
    return {};
}

QString JsonTextAt(const json& owner, const char* key)
{
    return JsonText(JsonMember(owner, key));
}

double JsonNumber(const json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : 0;
    }
    if (value.is_string())
        return LocaleStrToFloatDef(QString::fromStdString(value.get_ref<const std::string&>()), 0);
    return 0;
}

double JsonNumberAt(const json& owner, const char* key)
{
    return JsonNumber(JsonMember(owner, key));
}

qint64 JsonId(const json& value)
{
    if (value.is_null())
        return 0;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(number);
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9e15)
            return static_cast<qint64>(number);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>());
        if (text.trimmed().isEmpty())
            return 0;
        return RecordStrToInt64(text);
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value")
                            .arg(QString::fromStdString(value.dump())));
}

qint64 JsonIdAt(const json& owner, const char* key)
{
    return JsonId(JsonMember(owner, key));
}

int JsonInt32(qint64 value, const char* what)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("%1 %2 is out of range")
                                .arg(QLatin1String(what))
                                .arg(value));
    return static_cast<int>(value);
}

bool JsonFlagAt(const json& owner, const char* key)
{
    const json& value = JsonMember(owner, key);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return JsonNumber(value) != 0;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        return RecordStrToInt64Def(text, 0) != 0;
    }
    return false;
}

TDateTime JsonDateAt(const json& owner, const char* key)
{
    return ParseRecordDateTimeDef(JsonTextAt(owner, key));
}

QString JsonQuote(const QString& text)
{
    return QString::fromStdString(json(text.toStdString()).dump());
}
