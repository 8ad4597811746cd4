/*
 * Translates between Qt meta-object properties and the typed values of an object stream.
 * StreamClassInfo builds a table per class that sorts its properties into kinds and holds their
 * declared defaults. For writing, ReadPropertyValue passes a property through FromVariant into a
 * TStreamValue, and IsDefaultPropertyValue tells whether it can be left out. For reading,
 * TStreamClassInfo::Find locates the property and WritePropertyValue has ToVariant check kind and
 * range before setting it. The tables are shared between threads behind a mutex. The remainder
 * gives streamable objects their base behaviour, such as finding children and naming classes.
 */
#include <model/persistent.h>

#include <model/component_stream.h>
#include <model/stream_class_registry.h>

#include <QMetaType>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace {

QString ReadErrorMessage(const QString& reason, int line, const QString& path)
{
    if (!path.isEmpty() && line > 0)
        return QStringLiteral("Error reading %1 on line %2: %3").arg(path).arg(line).arg(reason);
    if (!path.isEmpty())
        return QStringLiteral("Error reading %1: %2").arg(path, reason);
    if (line > 0)
        return QStringLiteral("Error on line %1: %2").arg(line).arg(reason);
    return reason;
}

// Being [[noreturn]], this may stand as the last statement of a function that returns a value, as
// it does in ToVariant, AsFloat and AsBool.
[[noreturn]] void InvalidValue()
{
    throw EReadError(QString::fromUtf16(SReadInvalidValue));
}

[[noreturn]] void OutOfRange()
{
    throw EReadError(QString::fromUtf16(SReadOutOfRange));
}

// A type added here also needs its limits in IntegerRange, whose default case applies the 32-bit
// int range. Bool is absent because KindOf gives it a kind of its own.
bool IsIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsInt64Type(int id)
{
    return id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Long
        || id == QMetaType::ULong;
}

// Sorts a property by its type; an empty result makes TStreamClassInfo skip the property. The
// order of the tests matters where one type answers to two of them.
std::optional<TPropertyKind> KindOf(const QMetaProperty& property)
{
    const QMetaType type = property.metaType();
    // Must come before the enumeration test: Qt reports a flag property as an enumeration too, so
    // the other order would turn sets into single values.
    if (property.isFlagType())
        return TPropertyKind::pkSet;
    if (property.isEnumType())
        return TPropertyKind::pkEnum;
    const int id = type.id();
    if (id == QMetaType::Bool)
        return TPropertyKind::pkBool;
    if (IsIntegerType(id))
        return TPropertyKind::pkInteger;
    if (IsInt64Type(id))
        return TPropertyKind::pkInt64;
    if (id == QMetaType::Double)
        return TPropertyKind::pkFloat;
    if (id == QMetaType::Float)
        return TPropertyKind::pkSingle;
    if (id == QMetaType::QString)
        return TPropertyKind::pkString;
    if (id == QMetaType::QStringList)
        return TPropertyKind::pkStrings;
    if (id == QMetaType::QByteArray)
        return TPropertyKind::pkBinary;
    if (type == QMetaType::fromType<QList<int>>())
        return TPropertyKind::pkIntegers;
    if (type == QMetaType::fromType<TStreamable*>())
        return TPropertyKind::pkObject;
    if (type == QMetaType::fromType<TStreamCollection*>())
        return TPropertyKind::pkCollection;
    // Accepts a pointer to any QObject class, streamable or not. Whether the object held is a
    // TStreamable is found out in PropertyObject, which gives null if it is not.
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return TPropertyKind::pkObject;
    return std::nullopt;
}

// The range of an integer property's type.
void IntegerRange(int id, qint64& low, qint64& high)
{
    switch (id) {
    case QMetaType::UInt:
        low = 0;
        high = std::numeric_limits<quint32>::max();
        return;
    case QMetaType::Short:
        low = std::numeric_limits<qint16>::min();
        high = std::numeric_limits<qint16>::max();
        return;
    case QMetaType::UShort:
        low = 0;
        high = std::numeric_limits<quint16>::max();
        return;
    case QMetaType::Char:
        low = std::numeric_limits<char>::min();
        high = std::numeric_limits<char>::max();
        return;
    case QMetaType::SChar:
        low = std::numeric_limits<qint8>::min();
        high = std::numeric_limits<qint8>::max();
        return;
    case QMetaType::UChar:
        low = 0;
        high = std::numeric_limits<quint8>::max();
        return;
    // The upper limit is that of qint64, not of the unsigned type, because a stream integer is
    // held as a qint64. FromVariant refuses larger values on the way out.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        low = 0;
        high = std::numeric_limits<qint64>::max();
        return;
    case QMetaType::LongLong:
    case QMetaType::Long:
        low = std::numeric_limits<qint64>::min();
        high = std::numeric_limits<qint64>::max();
        return;
    default:
        low = std::numeric_limits<qint32>::min();
        high = std::numeric_limits<qint32>::max();
    }
}

// Enumerations and flags of any size: their value as a number, and a variant
// of the property's own type made from a number.
qint64 EnumValueOf(const QVariant& value)
{
    const QMetaType type = value.metaType();
    const void* data = value.constData();
    const bool isUnsigned = type.flags().testFlag(QMetaType::IsUnsignedEnumeration);
    switch (type.sizeOf()) {
    // The stored byte is copied out raw and then widened according to the signedness of the
    // enumeration: 0xFF becomes 255 when unsigned and -1 when signed.
    case 1: {
        qint8 v;
        std::memcpy(&v, data, 1);
        return isUnsigned ? static_cast<quint8>(v) : v;
    }
    case 2: {
        qint16 v;
        std::memcpy(&v, data, 2);
        return isUnsigned ? static_cast<quint16>(v) : v;
    }
    case 4: {
        qint32 v;
        std::memcpy(&v, data, 4);
        return isUnsigned ? static_cast<quint32>(v) : v;
    }
    case 8: {
        qint64 v;
        std::memcpy(&v, data, 8);
        return v;
    }
    default:
        return value.toLongLong();
    }
}

// The variant is built from raw storage, so the number must first be narrowed to an integer of
// exactly the size of the type; QVariant copies that many bytes from the address it is given.
QVariant EnumVariant(const QMetaType& type, qint64 number)
{
    const bool isUnsigned = type.flags().testFlag(QMetaType::IsUnsignedEnumeration);
    // Tests the number against the range for the signedness of the type. For one byte, 200 passes
    // when unsigned (0 to 255) and raises when signed (-128 to 127), where narrowing would have
    // turned it into -56.
    auto fits = [&](qint64 low, qint64 high, quint64 unsignedHigh) {
        return isUnsigned ? number >= 0 && static_cast<quint64>(number) <= unsignedHigh
                          : number >= low && number <= high;
    };
    switch (type.sizeOf()) {
    case 1: {
        if (!fits(INT8_MIN, INT8_MAX, UINT8_MAX))
            OutOfRange();
        const auto v = static_cast<qint8>(number);
        return QVariant(type, &v);
    }
    case 2: {
        if (!fits(INT16_MIN, INT16_MAX, UINT16_MAX))
            OutOfRange();
        const auto v = static_cast<qint16>(number);
        return QVariant(type, &v);
    }
    // The number already has the eight bytes of the type, so it is copied as it stands, with no
    // narrowing to guard.
    case 8:
        return QVariant(type, &number);
    default: {
        if (!fits(INT32_MIN, INT32_MAX, UINT32_MAX))
            OutOfRange();
        const auto v = static_cast<qint32>(number);
        return QVariant(type, &v);
    }
    }
}

// Gives the index of the key, not its value; callers pass it to QMetaEnum::value. If two keys
// differ only in letter case, the one declared first is found. -1 means no such key.
int EnumKeyIndex(const QMetaEnum& metaEnum, const QString& name)
{
    for (int i = 0; i < metaEnum.keyCount(); ++i)
        if (name.compare(QLatin1String(metaEnum.key(i)), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Clearing the lowest set bit leaves nothing when there was just one: 4 & 3 is 0, while 6 & 5 is
// 4. Zero is excluded separately, since it has no bit to clear.
bool IsSingleBit(qint64 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Makes a variant of the property's own type from a stream value, or raises EReadError. The
// accessors of TStreamValue reject a value of the wrong kind; the range checks here reject one
// that the type cannot hold.
QVariant ToVariant(const TPropertyInfo& info, const TStreamValue& value)
{
    const QMetaType type = info.Property.metaType();
    switch (info.Kind) {
    case TPropertyKind::pkInteger:
    case TPropertyKind::pkInt64: {
        const qint64 number = value.AsInteger();
        qint64 low = 0;
        qint64 high = 0;
        IntegerRange(type.id(), low, high);
        // The check has to precede the conversion below, which narrows: 70000 for a ushort
        // property raises here because the limit is 65535, instead of arriving as some other
        // number.
        if (number < low || number > high)
            OutOfRange();
        QVariant result(QMetaType::fromType<qint64>(), &number);
        result.convert(type);
        return result;
    }
    case TPropertyKind::pkBool:
        return QVariant(value.AsBool());
    case TPropertyKind::pkEnum: {
        // A number stands for a declared value only: anything else is no value
        // of the enumeration at all.
        if (value.Type() == TStreamValue::TType::vtInteger) {
            const qint64 number = value.AsInteger();
            // valueToKey takes an int, so the limits are tested before the cast. Otherwise
            // 4294967297 could be cut down to 1 and pass for the declared value 1.
            if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()
                || !info.Enum.valueToKey(static_cast<int>(number)))
                InvalidValue();
            return EnumVariant(type, number);
        }
        const int key = EnumKeyIndex(info.Enum, value.AsIdent());
        if (key < 0)
            InvalidValue();
        return EnumVariant(type, info.Enum.value(key));
    }
    // The values of the names are combined with OR, so repeated names do no harm and a key that
    // stands for several bits sets them together. Names with the values 1 and 4 give 5; an empty
    // set gives 0.
    case TPropertyKind::pkSet: {
        qint64 bits = 0;
        for (const QString& name : value.AsSet()) {
            const int key = EnumKeyIndex(info.Enum, name);
            if (key < 0)
                InvalidValue();
            bits |= info.Enum.value(key);
        }
        return EnumVariant(type, bits);
    }
    case TPropertyKind::pkFloat:
        return QVariant(value.AsFloat());
    case TPropertyKind::pkSingle: {
        const double number = value.AsFloat();
        // Only finite numbers are measured against the float range: 1e39 raises, while infinity
        // and NaN pass, since a float can represent both.
        if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
            OutOfRange();
        return QVariant(static_cast<float>(number));
    }
    case TPropertyKind::pkString:
        return QVariant(value.AsString());
    case TPropertyKind::pkStrings:
        return QVariant(value.AsStringList());
    case TPropertyKind::pkIntegers:
        return QVariant::fromValue(value.AsIntList());
    case TPropertyKind::pkBinary:
        return QVariant(value.AsBinary());
    // Objects and collections have no single value to convert, so both kinds end in the error
    // below.
    case TPropertyKind::pkObject:
    case TPropertyKind::pkCollection:
        break;
    }
    InvalidValue();
}

// The counterpart of ToVariant. Its results have one normal form per kind, and the declared
// defaults are put through it as well, which is what lets operator== compare the two directly.
TStreamValue FromVariant(const TPropertyInfo& info, const QVariant& value)
{
    switch (info.Kind) {
    case TPropertyKind::pkInteger:
    case TPropertyKind::pkInt64:
        if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong) {
            // Read as unsigned first, so that a value above the qint64 maximum raises an error
            // rather than being written as a negative number.
            const quint64 number = value.toULongLong();
            if (number > static_cast<quint64>(std::numeric_limits<qint64>::max()))
                throw EWriteError(QStringLiteral("Value of %1 out of range").arg(info.Name));
            return TStreamValue::Integer(static_cast<qint64>(number));
        }
        return TStreamValue::Integer(value.toLongLong());
    case TPropertyKind::pkBool:
        return TStreamValue::Bool(value.toBool());
    case TPropertyKind::pkEnum: {
        const qint64 number = EnumValueOf(value);
        const char* key = number >= std::numeric_limits<int>::min()
                && number <= std::numeric_limits<int>::max()
            ? info.Enum.valueToKey(static_cast<int>(number))
            : nullptr;
        return key ? TStreamValue::Ident(QString::fromLatin1(key)) : TStreamValue::Integer(number);
    }
    case TPropertyKind::pkSet: {
        const qint64 bits = EnumValueOf(value);
        QStringList names;
        for (int i = 0; i < info.Enum.keyCount(); ++i) {
            const qint64 bit = info.Enum.value(i);
            // Only keys of one bit are written. A key of 0 would otherwise match every set, and a
            // combined key would repeat its parts. With keys of 1, 2, 3 and 4, bits of 5 give the
            // names of 1 and 4, in declaration order.
            if (IsSingleBit(bit) && (bits & bit) == bit)
                names.append(QString::fromLatin1(info.Enum.key(i)));
        }
        return TStreamValue::Set(names);
    }
    case TPropertyKind::pkFloat:
        return TStreamValue::Float(value.toDouble());
    case TPropertyKind::pkSingle:
        // The type tag matters beyond the text form: operator== finds a vtSingle and a vtFloat of
        // the same number unequal, so a float property must give vtSingle both here and in its
        // default.
        return TStreamValue::Float(value.toFloat(), TStreamValue::TType::vtSingle);
    case TPropertyKind::pkString:
        return TStreamValue::String(value.toString());
    case TPropertyKind::pkStrings: {
        std::vector<TStreamValue> items;
        for (const QString& line : value.toStringList())
            items.push_back(TStreamValue::String(line));
        return TStreamValue::List(std::move(items));
    }
    case TPropertyKind::pkIntegers: {
        std::vector<TStreamValue> items;
        for (const int number : value.value<QList<int>>())
            items.push_back(TStreamValue::Integer(number));
        return TStreamValue::List(std::move(items));
    }
    case TPropertyKind::pkBinary:
        return TStreamValue::Binary(value.toByteArray());
    case TPropertyKind::pkObject:
    case TPropertyKind::pkCollection:
        break;
    }
    // The null value, reached for objects and collections; callers get those through
    // PropertyObject and PropertyCollection.
    return {};
}

} // namespace

// The base class receives the composed message, while the parts are kept apart so that a handler
// can reuse the bare reason, as TStreamClassInfo does for an invalid default.
EReadError::EReadError(const QString& reason, int line, const QString& path)
    : ExceptionOf(ReadErrorMessage(reason, line, path))
    , FReason(reason)
    , FLine(line)
    , FPath(path)
{
}

// The factories set FType together with the member that belongs to it and leave the other members
// at their defaults. The accessors test FType before they hand out a member.
TStreamValue TStreamValue::Integer(qint64 value)
{
    TStreamValue result;
    result.FType = TType::vtInteger;
    result.FInteger = value;
    return result;
}

// `type` must be one of the four floating types listed in IsFloat; with another one AsFloat would
// not look at FFloat.
TStreamValue TStreamValue::Float(double value, TType type)
{
    TStreamValue result;
    result.FType = type;
    result.FFloat = value;
    return result;
}

TStreamValue TStreamValue::String(const QString& value)
{
    TStreamValue result;
    result.FType = TType::vtString;
    result.FText = value;
    return result;
}

TStreamValue TStreamValue::Ident(const QString& name)
{
    TStreamValue result;
    result.FType = TType::vtIdent;
    result.FText = name;
    return result;
}

// A boolean has no type of its own: it equals the identifier "True" or "False" in exactly this
// spelling, and AsBool reads it back from the text.
TStreamValue TStreamValue::Bool(bool value)
{
    return Ident(value ? QStringLiteral("True") : QStringLiteral("False"));
}

TStreamValue TStreamValue::Set(const QStringList& names)
{
    TStreamValue result;
    result.FType = TType::vtSet;
    result.FNames = names;
    return result;
}

TStreamValue TStreamValue::List(std::vector<TStreamValue> items)
{
    TStreamValue result;
    result.FType = TType::vtList;
    result.FItems = std::move(items);
    return result;
}

TStreamValue TStreamValue::Binary(const QByteArray& bytes)
{
    TStreamValue result;
    result.FType = TType::vtBinary;
    result.FBytes = bytes;
    return result;
}

bool TStreamValue::IsFloat() const
{
    return FType == TType::vtFloat || FType == TType::vtSingle || FType == TType::vtCurrency
        || FType == TType::vtDate;
}

// Strict on purpose of kind: a floating value is refused even when it is whole, so 3.0 does not
// serve as 3. AsFloat does allow the opposite direction.
qint64 TStreamValue::AsInteger() const
{
    if (FType != TType::vtInteger)
        InvalidValue();
    return FInteger;
}

double TStreamValue::AsFloat() const
{
    if (IsFloat())
        return FFloat;
    if (FType == TType::vtInteger)
        return static_cast<double>(FInteger);
    if (FType == TType::vtIdent) {
        if (FText.compare(u"NAN", Qt::CaseInsensitive) == 0)
            return std::numeric_limits<double>::quiet_NaN();
        if (FText.compare(u"INF", Qt::CaseInsensitive) == 0)
            return std::numeric_limits<double>::infinity();
        if (FText.compare(u"-INF", Qt::CaseInsensitive) == 0)
            return -std::numeric_limits<double>::infinity();
    }
    InvalidValue();
}

bool TStreamValue::AsBool() const
{
    if (FType == TType::vtIdent) {
        if (FText.compare(u"True", Qt::CaseInsensitive) == 0)
            return true;
        if (FText.compare(u"False", Qt::CaseInsensitive) == 0)
            return false;
    }
    InvalidValue();
}

// Like the other accessors that return a reference, this one refers into the value itself, so the
// result must not outlive it.
const QString& TStreamValue::AsString() const
{
    if (FType != TType::vtString)
        InvalidValue();
    return FText;
}

const QString& TStreamValue::AsIdent() const
{
    if (FType != TType::vtIdent)
        InvalidValue();
    return FText;
}

const QStringList& TStreamValue::AsSet() const
{
    if (FType != TType::vtSet)
        InvalidValue();
    return FNames;
}

const std::vector<TStreamValue>& TStreamValue::AsList() const
{
    if (FType != TType::vtList)
        InvalidValue();
    return FItems;
}

const QByteArray& TStreamValue::AsBinary() const
{
    if (FType != TType::vtBinary)
        InvalidValue();
    return FBytes;
}

QStringList TStreamValue::AsStringList() const
{
    QStringList result;
    // AsList also does the type check here. Without that call, a value of another type would go
    // through the loop below with an empty FItems and come back as an empty list.
    result.reserve(static_cast<qsizetype>(AsList().size()));
    for (const TStreamValue& item : FItems)
        result.append(item.AsString());
    return result;
}

// Two different errors are possible: an item that is no integer is an invalid value, and an
// integer beyond int is out of range. Either one rejects the whole list.
QList<int> TStreamValue::AsIntList() const
{
    QList<int> result;
    result.reserve(static_cast<qsizetype>(AsList().size()));
    for (const TStreamValue& item : FItems) {
        const qint64 value = item.AsInteger();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            OutOfRange();
        result.append(static_cast<int>(value));
    }
    return result;
}

bool operator==(const TStreamValue& a, const TStreamValue& b)
{
    // Values of different types are never equal, even for the same number: the integer 0 differs
    // from the float 0.
    if (a.FType != b.FType)
        return false;
    switch (a.FType) {
    case TStreamValue::TType::vtNull:
        return true;
    case TStreamValue::TType::vtInteger:
        return a.FInteger == b.FInteger;
    case TStreamValue::TType::vtFloat:
    case TStreamValue::TType::vtSingle:
    case TStreamValue::TType::vtCurrency:
    case TStreamValue::TType::vtDate:
        // NaN is unequal to itself in floating-point comparison. Without the second test, a
        // property whose default is NaN would never be recognised as holding it.
        return a.FFloat == b.FFloat || (std::isnan(a.FFloat) && std::isnan(b.FFloat));
    case TStreamValue::TType::vtString:
    case TStreamValue::TType::vtIdent:
        return a.FText == b.FText;
    case TStreamValue::TType::vtSet:
        // The order of the names counts. FromVariant lists them in declaration order, so two sets
        // with the same bits compare equal whatever order the default was declared in.
        return a.FNames == b.FNames;
    case TStreamValue::TType::vtList:
        return a.FItems == b.FItems;
    case TStreamValue::TType::vtBinary:
        return a.FBytes == b.FBytes;
    }
    return false;
}

// Builds the table in meta-object order, which puts inherited properties first. Properties of
// unsupported types are left out, and so are simple ones without a WRITE accessor.
TStreamClassInfo::TStreamClassInfo(const QMetaObject* metaObject)
    : FMetaObject(metaObject)
{
    // QObject's objectName is the name in the header, not a property line.
    const int first = metaObject->inherits(&QObject::staticMetaObject)
        ? QObject::staticMetaObject.propertyCount()
        : 0;
    for (int i = first; i < metaObject->propertyCount(); ++i) {
        const QMetaProperty property = metaObject->property(i);
        const std::optional<TPropertyKind> kind = KindOf(property);
        if (!kind)
            continue;
        TPropertyInfo info;
        info.Name = QString::fromLatin1(property.name());
        info.Property = property;
        info.Kind = *kind;
        if (info.Kind == TPropertyKind::pkEnum || info.Kind == TPropertyKind::pkSet)
            info.Enum = property.enumerator();
        info.ClassStored = property.isStored();
        info.Writable = property.isWritable();
        if (info.IsSimple() && !info.Writable)
            continue;
        const QByteArray defaultKey = "default:" + QByteArray(property.name());
        // The search starts at the class itself and goes on to its bases, so a derived class can
        // declare a new default for an inherited property.
        const int defaultIndex = metaObject->indexOfClassInfo(defaultKey.constData());
        if (defaultIndex >= 0 && info.IsSimple()) {
            const QString text = QString::fromUtf8(metaObject->classInfo(defaultIndex).value());
            try {
                // Made into the property's own type and back, so that it
                // compares with what the writer produces.
                info.Default = FromVariant(info, ToVariant(info, ParseStreamValueText(text)));
            } catch (const EReadError& e) {
                // The four-argument form of arg fills the placeholders in one pass, so a "%1"
                // inside the default text is not taken for a placeholder.
                throw EStreamError(QStringLiteral("Invalid default \"%1\" of %2.%3: %4")
                                       .arg(text, QString::fromLatin1(metaObject->className()),
                                           info.Name, e.Reason()));
            }
            info.HasDefault = true;
        }
        // The indexes hold positions, not pointers, because FProperties may move its elements as
        // it grows. size() is the position this entry is about to get, so both inserts must come
        // before push_back, which also empties `info`.
        FExactIndex.insert(info.Name, static_cast<int>(FProperties.size()));
        FIndex.insert(info.Name.toLower(), static_cast<int>(FProperties.size()));
        FProperties.push_back(std::move(info));
    }
}

const TPropertyInfo* TStreamClassInfo::Find(const QString& name) const
{
    // Names as declared need no lower-case copy.
    const auto exact = FExactIndex.constFind(name);
    if (exact != FExactIndex.cend())
        return &FProperties[static_cast<std::size_t>(*exact)];
    // Among names that differ only in letter case, the lower-case index keeps the one inserted
    // last; the others are still found by their exact spelling.
    const auto it = FIndex.constFind(name.toLower());
    return it == FIndex.cend() ? nullptr : &FProperties[static_cast<std::size_t>(*it)];
}

// The reference stays valid for the rest of the process, so callers may keep it, along with
// pointers to the properties inside.
const TStreamClassInfo& StreamClassInfo(const QMetaObject* metaObject)
{
    // Infos live as long as the process: each thread keeps the last one it
    // asked for, which spares the lock while one object is read or written.
    thread_local const TStreamClassInfo* last = nullptr;
    if (last && last->MetaObject() == metaObject)
        return *last;
    static std::mutex lock;
    static std::map<const QMetaObject*, std::unique_ptr<TStreamClassInfo>> infos;
    // Held while the table is built, so two threads asking for one class cannot both build it.
    // std::mutex is not recursive: nothing that the TStreamClassInfo constructor calls may come
    // back to this function.
    std::lock_guard guard(lock);
    auto& slot = infos[metaObject];
    if (!slot) {
        try {
            slot = std::make_unique<TStreamClassInfo>(metaObject);
        } catch (...) {
            // Removes the empty entry, so a class with an invalid default leaves nothing behind
            // and raises again on the next call. `slot` refers to the erased entry from here on
            // and must not be used.
            infos.erase(metaObject);
            throw;
        }
    }
    // Set only after the table exists, so a failed build cannot leave this thread with a pointer
    // to nothing usable.
    last = slot.get();
    return *slot;
}

TStreamValue ReadPropertyValue(const TStreamTarget& target, const TPropertyInfo& property)
{
    return FromVariant(property, target.Read(property.Property));
}

void WritePropertyValue(
    const TStreamTarget& target, const TPropertyInfo& property, const TStreamValue& value)
{
    // Tested before the conversion, so an object, a collection or a property without WRITE is
    // reported as read-only, whatever value came with it.
    if (!property.Writable || !property.IsSimple())
        throw EReadError(QString::fromUtf16(SReadReadOnly).arg(property.Name));
    if (!target.Write(property.Property, ToVariant(property, value)))
        InvalidValue();
}

TStreamable* PropertyObject(const TStreamTarget& target, const TPropertyInfo& property)
{
    const QVariant value = target.Read(property.Property);
    if (value.metaType() == QMetaType::fromType<TStreamable*>())
        return value.value<TStreamable*>();
    // QObject and TStreamable are unrelated bases, so only dynamic_cast can cross from one to the
    // other. It gives null for an object that is not streamable, and also when the property holds
    // no object.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject))
        return dynamic_cast<TStreamable*>(value.value<QObject*>());
    return nullptr;
}

TStreamCollection* PropertyCollection(const TStreamTarget& target, const TPropertyInfo& property)
{
    const QVariant value = target.Read(property.Property);
    if (value.metaType() == QMetaType::fromType<TStreamCollection*>())
        return value.value<TStreamCollection*>();
    return nullptr;
}

bool IsDefaultPropertyValue(const TPropertyInfo& property, const TStreamValue& value)
{
    // A declared default replaces the rule for empty values below: a float with the default 1 is
    // left out at 1 and written at 0.
    if (property.HasDefault)
        return value == property.Default;
    switch (property.Kind) {
    case TPropertyKind::pkFloat:
    case TPropertyKind::pkSingle:
        return value.AsFloat() == 0;
    case TPropertyKind::pkString:
        return value.AsString().isEmpty();
    case TPropertyKind::pkStrings:
    case TPropertyKind::pkIntegers:
        return value.AsList().empty();
    case TPropertyKind::pkBinary:
        return value.AsBinary().isEmpty();
    default:
        return false;
    }
}

// `object` must not be null. The const is cast away because one target type serves both reading
// and writing; a target made from an object that is really const must only be read.
TStreamTarget TStreamTarget::OfObject(const QObject* object)
{
    TStreamTarget target;
    target.Object = const_cast<QObject*>(object);
    target.Meta = object->metaObject();
    return target;
}

// Object stays null, which is how Read and Write know that they must go through the gadget
// address.
TStreamTarget TStreamTarget::OfGadget(const QMetaObject* meta, const void* gadget)
{
    TStreamTarget target;
    target.Meta = meta;
    target.Gadget = const_cast<void*>(gadget);
    return target;
}

QVariant TStreamTarget::Read(const QMetaProperty& property) const
{
    return Object ? property.read(Object) : property.readOnGadget(Gadget);
}

bool TStreamTarget::Write(const QMetaProperty& property, const QVariant& value) const
{
    return Object ? property.write(Object, value) : property.writeOnGadget(Gadget, value);
}

// The base holds no children. The child is owned by the parameter, so it is destroyed once this
// call is over, and null tells the caller that it was not taken.
TStreamable* TStreamable::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    Q_UNUSED(child)
    return nullptr;
}

// Takes the first match in the order of StreamChildren. Names need not be unique, and an empty
// name finds the first child without one.
TStreamable* TStreamable::FindStreamChild(const QString& name) const
{
    for (TStreamable* child : StreamChildren())
        if (child->StreamName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    return nullptr;
}

void TStreamable::Assign(const TStreamable& source)
{
    throw EConvertError(QString::fromUtf16(SCannotAssign)
                            .arg(source.StreamClassName(), StreamClassName()));
}

// Walks from the class up through its bases and compares the meta-object names, with letter case
// significant. Registered names are not consulted, and a null `meta` gives false.
bool StreamClassInherits(const QMetaObject* meta, QLatin1StringView className)
{
    for (; meta; meta = meta->superClass()) {
        QLatin1StringView name(meta->className());
        // Classes declared in a namespace match by their own name.
        const qsizetype colons = name.lastIndexOf(QLatin1StringView("::"));
        if (colons >= 0)
            name = name.sliced(colons + 2);
        // `className` must be given without a namespace: for a class "model::TTask", only "TTask"
        // is compared, so a qualified name never matches.
        if (name == className)
            return true;
    }
    return false;
}

// The class info that names a class in headers when its C++ name cannot
// (Q_CLASSINFO("StreamClassName", "...")); a registered name comes first.
static constexpr char StreamClassNameKey[] = "StreamClassName";

// Tries three sources in order: the registered name, the class info, then the C++ name. Class info
// is inherited, so an unregistered class derived from one that declares such a name also writes
// under it unless it declares its own.
QString TStreamable::StreamClassName() const
{
    const QMetaObject* meta = StreamTarget().Meta;
    const QString registered = RegisteredStreamClassName(meta);
    if (!registered.isEmpty())
        return registered;
    // A class that writes under a name its own C++ name cannot take.
    if (const int info = meta->indexOfClassInfo(StreamClassNameKey); info >= 0)
        return QString::fromLatin1(meta->classInfo(info).value());
    const QString name = QString::fromLatin1(meta->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    // Skips the two characters of the last "::", so "model::TTask" becomes "TTask".
    return colons < 0 ? name : name.mid(colons + 2);
}

TPersistentObject::TPersistentObject(QObject* parent)
    : QObject(parent)
{
}

// The meta-object is taken from the object's dynamic type, so derived classes need no override of
// their own to have their properties streamed.
TStreamTarget TPersistentObject::StreamTarget() const
{
    return TStreamTarget::OfObject(this);
}

// The owner becomes the QObject parent, which deletes this component when it is itself destroyed.
TComponent::TComponent(QObject* owner)
    : TPersistentObject(owner)
{
}
