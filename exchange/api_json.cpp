/*
 * Turns the exchange's JSON text into values in two passes, then reads members out of them
 * leniently. JsonParse first runs TAnswerMeasure over the text, which builds no tree and only adds
 * up the memory and depth one would need; text within both limits is then parsed for real. For
 * reading, JsonFind treats a null member as missing, JsonMember turns missing into a null value,
 * and the functions ending in At pass that on to a converter. Texts, amounts and flags fall back
 * to empty, 0 or false when unsuitable, while ids and 32-bit integers throw EConvertError.
 */
#include <exchange/api_json.h>

#include <model/exception.h>
#include <model/number_format.h>
#include <model/record_fields.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using json = nlohmann::json;

namespace {

// What a parsed value costs in memory beyond its own 16 bytes, as the library
// and the allocator lay it out (64-bit, glibc): heap blocks carry 16 bytes of
// their own, arrays hold their elements in a buffer that grows by doubling,
// objects are trees with a node of key and value per member, and a text
// longer than the short-string buffer has a block of its own.
constexpr std::size_t HeapBlock = 16;
constexpr std::size_t ValueBytes = sizeof(json);
constexpr std::size_t ArrayBytes = sizeof(json::array_t) + HeapBlock;
constexpr std::size_t ObjectBytes = sizeof(json::object_t) + HeapBlock;
constexpr std::size_t MemberBytes = 32 + sizeof(json::string_t) + ValueBytes + HeapBlock;
constexpr std::size_t StringBytes = sizeof(json::string_t) + HeapBlock;
constexpr std::size_t ShortString = 15;

// Up to 15 characters fit inside the string object and cost nothing more. A text of 16 needs its
// own block: 16 + 1 for the terminator + 16 of heap overhead = 33 bytes.
std::size_t TextBytes(std::size_t length)
{
    return length > ShortString ? length + 1 + HeapBlock : 0;
}

// A first pass over the text that keeps nothing but counts: what the parsed
// answer would take in memory and how deep it nests. It stops as soon as
// either passes its limit.
class TAnswerMeasure final : public nlohmann::json_sax<json> {
public:
    explicit TAnswerMeasure(std::size_t memoryLimit)
        : FMemoryLimit(memoryLimit)
    {
    }

    // Null, Booleans and numbers live inside the 16 bytes of the value itself, so they add nothing
    // beyond the place they take in their container.
    bool null() override { return Value(0); }
    bool boolean(bool) override { return Value(0); }
    bool number_integer(number_integer_t) override { return Value(0); }
    bool number_unsigned(number_unsigned_t) override { return Value(0); }
    bool number_float(number_float_t, const string_t&) override { return Value(0); }
    bool string(string_t& text) override { return Value(StringBytes + TextBytes(text.size())); }
    bool binary(binary_t& bytes) override { return Value(StringBytes + bytes.size()); }
    bool start_object(std::size_t) override { return Open(ObjectBytes, false); }
    // A repeated key is counted each time, although the object keeps a single node for it, so the
    // estimate can only err on the high side.
    bool key(string_t& text) override { return Add(MemberBytes + TextBytes(text.size())); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(ArrayBytes, true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // A stop at a limit does not come through here, so FMalformed stays false then and
        // JsonParse can tell bad syntax from an answer that is too big.
        FMalformed = true;
        return false;
    }

    bool Malformed() const { return FMalformed; }
    bool TooLarge() const { return FTooLarge; }
    bool TooDeep() const { return FTooDeep; }

private:
    bool Add(std::size_t bytes)
    {
        FMemory += bytes;
        FTooLarge = FMemory > FMemoryLimit;
        return !FTooLarge;
    }
    // A value in an array takes a place in its buffer; in an object its
    // place is the member's node, counted with the key.
    bool Value(std::size_t bytes)
    {
        if (!FCounts.empty() && FInArray.back())
            ++FCounts.back();
        return Add(bytes);
    }
    bool Open(std::size_t bytes, bool array)
    {
        // FCounts holds one entry per open container, so its size is the current depth: 512 nested
        // levels pass and the 513th is refused.
        if (FCounts.size() >= JsonMaxDepth) {
            FTooDeep = true;
            return false;
        }
        // Must run before the pushes below: the new container is an element of its parent, and
        // would otherwise be counted as an element of itself.
        if (!Value(bytes))
            return false;
        FCounts.push_back(0);
        FInArray.push_back(array);
        return true;
    }
    bool Close()
    {
        const std::size_t count = FCounts.back();
        FCounts.pop_back();
        FInArray.pop_back();
        // Charges the array's buffer once its length is known, rounded up to a power of two: 5
        // elements take room for 8, that is 8 * 16 + 16 = 144 bytes. Objects keep a count of 0 and
        // add nothing here.
        return count == 0 || Add(std::bit_ceil(count) * ValueBytes + HeapBlock);
    }

    std::size_t FMemoryLimit;
    // Starts with the root value, which has no array or member to be counted with.
    std::size_t FMemory = ValueBytes;
    std::vector<std::size_t> FCounts;
    std::vector<bool> FInArray;
    bool FMalformed = false;
    bool FTooLarge = false;
    bool FTooDeep = false;
};

} // namespace

std::size_t JsonMemoryLimit(qsizetype textBytes)
{
    return static_cast<std::size_t>(textBytes) * JsonMemoryPerByte + JsonMemoryAllowance;
}

json JsonParse(const QByteArray& text)
{
    const char* begin = text.constData();
    const char* end = begin + text.size();
    TAnswerMeasure measure(JsonMemoryLimit(text.size()));
    json::sax_parse(begin, end, &measure, nlohmann::detail::input_format_t::json);
    // The limits are checked before the syntax, because a measure stopped early has not seen the
    // rest of the text and cannot say whether it is valid.
    if (measure.TooDeep())
        throw EConvertError(QStringLiteral("The answer was not read: it nests deeper than %1 levels")
                                .arg(JsonMaxDepth));
    if (measure.TooLarge())
        throw EConvertError(QStringLiteral("The answer of %1 bytes was not read: it would take more than "
                                           "%2 bytes of memory (%3 bytes a byte of its text)")
                                .arg(text.size())
                                .arg(static_cast<qulonglong>(JsonMemoryLimit(text.size())))
                                .arg(JsonMemoryPerByte));
    if (measure.Malformed())
        return json(json::value_t::discarded);
    return json::parse(begin, end, nullptr, false);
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
    // One shared null stands in for every missing member, so the returned reference stays valid. A
    // member that was found is a reference into `owner`, which must outlive it.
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
    // Tested before is_number_integer, which is also true for unsigned values: a number above the
    // qint64 range would otherwise be read as a negative id. Such a number falls through to the
    // exception at the end.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(number);
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // Below 9e15 a double still holds whole numbers exactly, so 12.0 gives 12, while 12.5 or
        // 1e16 throws.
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
        // Text other than "true" counts as a number: "2" is true, "0" is false.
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
    // Serialising a string value leaves the escaping to the library; characters outside ASCII stay
    // as they are.
    return QString::fromStdString(json(text.toStdString()).dump());
}
