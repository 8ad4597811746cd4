/*
 * Writes and reads the binary form: a sink that appends tagged bytes to an array, and a source
 * that walks over such an array with one pointer. A block is a kind tag, name, class and position,
 * then the properties up to an end tag, then the child blocks up to another. Counts and integers
 * take as few bytes as their size allows, and floating-point values have a fixed width. The source
 * checks the bytes left before it takes any, and raises EReadError when they do not fit the form.
 */
#include <model/component_stream_forms.h>

#include <QtEndian>

#include <cstring>
#include <limits>

// Our binary form, for copies in memory: a signature, then the same blocks as
// the text form with typed values; numbers keep every bit.

namespace {

// The NUL makes a binary copy fail on the first line when read as text.
inline constexpr char Signature[] = {'\0', 'S', 'K', 'B', '1'};

// The sink and the source share these numbers. Structure tags (0 to 5) and value tags (16 to 26)
// do not overlap, so a structure tag where a value should stand is refused by Value.
enum TTag : quint8 {
    bEnd = 0,
    bObject = 1,
    bInherited = 2,
    bInline = 3,
    bProperty = 4,
    bItem = 5,
    vInteger = 16,
    vFloat,
    vSingle,
    vCurrency,
    vDate,
    vString,
    vIdent,
    vSet,
    vList,
    vBinary,
    vCollection,
};

class TBinarySink : public TStreamSink {
public:
    explicit TBinarySink(QByteArray& out)
        : FOut(out)
    {
        // The signature is written on construction, before any block. Bytes already in the array
        // stay in front of it.
        FOut.append(Signature, sizeof Signature);
    }

    void BeginObject(const TObjectHeader& header) override
    {
        switch (header.Kind) {
        case TChildKind::ckObject:
            Byte(bObject);
            break;
        case TChildKind::ckInherited:
            Byte(bInherited);
            break;
        case TChildKind::ckInline:
            Byte(bInline);
            break;
        }
        Text(header.Name);
        Text(header.ClassName);
        Signed(header.Position);
    }

    void PropertyValue(const QString& path, const TStreamValue& value) override
    {
        Byte(bProperty);
        Text(path);
        Value(value);
    }

    void BeginCollection(const QString& path) override
    {
        // A collection is a property whose value is the collection tag. The items follow without a
        // count, and an end tag closes the list.
        Byte(bProperty);
        Text(path);
        Byte(vCollection);
    }

    void BeginItem() override { Byte(bItem); }
    void EndItem() override { Byte(bEnd); }
    void EndCollection() override { Byte(bEnd); }
    void EndProperties() override { Byte(bEnd); }
    void EndObject() override { Byte(bEnd); }

private:
    void Byte(quint8 byte) { FOut.append(static_cast<char>(byte)); }

    // Seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes AC
    // 02: the low seven bits are 2C, marked with 80, and 300 >> 7 is 2.
    void Unsigned(quint64 value)
    {
        while (value >= 0x80) {
            Byte(static_cast<quint8>(value | 0x80));
            value >>= 7;
        }
        Byte(static_cast<quint8>(value));
    }

    void Signed(qint64 value)
    {
        // Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1,
        // -2 become 0, 1, 2, 3. A position of -1 thus takes one byte, where its plain 64-bit
        // pattern would take ten.
        Unsigned((static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63));
    }

    void Text(const QString& text)
    {
        // The length counts UTF-16 units, not bytes, and each unit takes two bytes: "ab" is 02 61
        // 00 62 00.
        Unsigned(static_cast<quint64>(text.size()));
        const qsizetype at = FOut.size();
        FOut.resize(at + text.size() * 2);
        // The data pointer is taken after the resize, which may have moved the buffer.
        qToLittleEndian<quint16>(text.utf16(), text.size(), FOut.data() + at);
    }

    void Double(double value)
    {
        quint64 bits;
        // Copying the bits instead of converting the number keeps -0 and the exact pattern of a
        // NaN.
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[8];
        qToLittleEndian(bits, bytes);
        FOut.append(bytes, 8);
    }

    void Value(const TStreamValue& value)
    {
        using TType = TStreamValue::TType;
        switch (value.Type()) {
        case TType::vtNull:
            // By now the property tag and path are already in the output, so the bytes are
            // incomplete after this error.
            throw EWriteError(QStringLiteral("A property value is missing"));
        case TType::vtInteger:
            Byte(vInteger);
            Signed(value.AsInteger());
            break;
        case TType::vtFloat:
            Byte(vFloat);
            Double(value.AsFloat());
            break;
        case TType::vtSingle: {
            Byte(vSingle);
            // Stored in four bytes. A number that came from a float loses nothing by this, and the
            // source widens it again.
            const auto single = static_cast<float>(value.AsFloat());
            quint32 bits;
            std::memcpy(&bits, &single, sizeof bits);
            char bytes[4];
            qToLittleEndian(bits, bytes);
            FOut.append(bytes, 4);
            break;
        }
        case TType::vtCurrency:
            Byte(vCurrency);
            Double(value.AsFloat());
            break;
        case TType::vtDate:
            Byte(vDate);
            Double(value.AsFloat());
            break;
        case TType::vtString:
            Byte(vString);
            Text(value.AsString());
            break;
        case TType::vtIdent:
            Byte(vIdent);
            Text(value.AsIdent());
            break;
        case TType::vtSet:
            Byte(vSet);
            Unsigned(static_cast<quint64>(value.AsSet().size()));
            for (const QString& name : value.AsSet())
                Text(name);
            break;
        case TType::vtList:
            Byte(vList);
            Unsigned(value.AsList().size());
            // Each item is written with its own tag, so a list may mix types and hold further
            // lists.
            for (const TStreamValue& item : value.AsList())
                Value(item);
            break;
        case TType::vtBinary:
            Byte(vBinary);
            Unsigned(static_cast<quint64>(value.AsBinary().size()));
            FOut.append(value.AsBinary());
            break;
        }
    }

    QByteArray& FOut;
};

class TBinarySource : public TStreamSource {
public:
    // Keeps pointers into the array instead of a copy, so the array must outlive the source and
    // stay unchanged.
    explicit TBinarySource(const QByteArray& data)
        : FBegin(data.constData())
        , FPos(data.constData())
        , FEnd(data.constData() + data.size())
    {
    }

    TObjectHeader ReadRootHeader() override
    {
        // The length is tested first so that the comparison cannot run past the end of a short
        // input.
        if (FEnd - FPos < static_cast<qsizetype>(sizeof Signature)
            || std::memcmp(FPos, Signature, sizeof Signature) != 0)
            Fail(SReadInvalidFormat);
        FPos += sizeof Signature;
        TObjectHeader header;
        if (!ReadHeader(Byte(), header))
            Fail(SReadInvalidFormat);
        return header;
    }

    bool NextProperty(QString& path) override
    {
        const quint8 tag = Byte();
        if (tag == bEnd)
            return false;
        if (tag != bProperty)
            Fail(SReadInvalidFormat);
        path = Text();
        return true;
    }

    // Looks at the next tag without taking it, so that BeginCollection or ReadValue can still read
    // it.
    bool PeekCollection() override
    {
        if (FPos >= FEnd)
            Fail(SReadUnexpectedEnd);
        return static_cast<quint8>(*FPos) == vCollection;
    }

    TStreamValue ReadValue() override { return Value(0); }

    void BeginCollection() override
    {
        if (Byte() != vCollection)
            Fail(SReadInvalidValue);
    }

    bool NextItem() override
    {
        const quint8 tag = Byte();
        if (tag == bEnd)
            return false;
        if (tag != bItem)
            Fail(SReadInvalidFormat);
        return true;
    }

    // The item's end was read with its last property.
    void EndItem() override { }

    bool NextChild(TObjectHeader& header) override
    {
        const quint8 tag = Byte();
        if (tag == bEnd)
            return false;
        if (!ReadHeader(tag, header))
            Fail(SReadInvalidFormat);
        return true;
    }

    // This form has no lines. Errors are raised without a position, and the object reader adds the
    // path.
    int Line() const override { return 0; }
    qsizetype Consumed() const override { return FPos - FBegin; }

private:
    [[noreturn]] static void Fail(const char16_t* reason)
    {
        throw EReadError(QString::fromUtf16(reason));
    }

    bool ReadHeader(quint8 tag, TObjectHeader& header)
    {
        if (tag == bObject)
            header.Kind = TChildKind::ckObject;
        else if (tag == bInherited)
            header.Kind = TChildKind::ckInherited;
        else if (tag == bInline)
            header.Kind = TChildKind::ckInline;
        else
            return false;
        header.Name = Text();
        header.ClassName = Text();
        const qint64 position = Signed();
        // -1 stands for no position, and the upper limit keeps the cast to int below from changing
        // the number.
        if (position < -1 || position > std::numeric_limits<int>::max())
            Fail(SReadInvalidFormat);
        header.Position = static_cast<int>(position);
        return true;
    }

    qsizetype Remaining() const { return FEnd - FPos; }

    quint8 Byte()
    {
        if (FPos >= FEnd)
            Fail(SReadUnexpectedEnd);
        return static_cast<quint8>(*FPos++);
    }

    quint64 Unsigned()
    {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            const quint8 byte = Byte();
            // The tenth byte (shift 63) has room for a single bit. Anything above 1 is refused, a
            // continuation mark included, so the loop ends after ten bytes at most.
            if (shift == 63 && byte > 1)
                Fail(SReadOutOfRange);
            value |= static_cast<quint64>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
    }

    qint64 Signed()
    {
        const quint64 value = Unsigned();
        // Undoes the folding in the sink: 3 gives 1 ^ -1 = -2, and 2 gives 1 ^ 0 = 1.
        return static_cast<qint64>(value >> 1) ^ -static_cast<qint64>(value & 1);
    }

    // A count of things that take at least `unitSize` bytes each: never more
    // than what is left of the input.
    qsizetype Count(qsizetype unitSize)
    {
        const quint64 count = Unsigned();
        // Dividing what is left avoids multiplying the count, which could overflow. With 9 bytes
        // left and 2 per unit, a count of 4 passes and 5 fails.
        if (count > static_cast<quint64>(Remaining() / unitSize))
            Fail(SReadUnexpectedEnd);
        return static_cast<qsizetype>(count);
    }

    QString Text()
    {
        const qsizetype length = Count(2);
        // The length was checked against the input before this allocation, so a damaged count
        // cannot ask for more text than the input holds.
        QString text(length, Qt::Uninitialized);
        qFromLittleEndian<quint16>(FPos, length, text.data());
        FPos += length * 2;
        return text;
    }

    double Double()
    {
        if (Remaining() < 8)
            Fail(SReadUnexpectedEnd);
        const quint64 bits = qFromLittleEndian<quint64>(FPos);
        FPos += 8;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Reads a tag and the value it announces. The depth rises only with lists, the one kind of
    // value that contains others. A collection tag ends in the default branch, because collections
    // are read item by item through NextItem.
    TStreamValue Value(int depth)
    {
        const quint8 tag = Byte();
        switch (tag) {
        case vInteger:
            return TStreamValue::Integer(Signed());
        case vFloat:
            return TStreamValue::Float(Double());
        case vSingle: {
            if (Remaining() < 4)
                Fail(SReadUnexpectedEnd);
            const quint32 bits = qFromLittleEndian<quint32>(FPos);
            FPos += 4;
            float single;
            std::memcpy(&single, &bits, sizeof single);
            return TStreamValue::Float(single, TStreamValue::TType::vtSingle);
        }
        case vCurrency:
            return TStreamValue::Float(Double(), TStreamValue::TType::vtCurrency);
        case vDate:
            return TStreamValue::Float(Double(), TStreamValue::TType::vtDate);
        case vString:
            return TStreamValue::String(Text());
        case vIdent:
            return TStreamValue::Ident(Text());
        case vSet: {
            const qsizetype count = Count(1);
            // Nothing is reserved ahead: the count is only checked against
            // the bytes left, and each item takes more memory than a byte.
            QStringList names;
            for (qsizetype i = 0; i < count; ++i)
                names.append(Text());
            return TStreamValue::Set(names);
        }
        case vList: {
            // A nested list costs only two bytes per level, a tag and a count, so without this
            // limit a modest input could exhaust the stack.
            if (depth + 1 > MaxStreamNesting)
                Fail(SReadNestingTooDeep);
            const qsizetype count = Count(1);
            std::vector<TStreamValue> items;
            for (qsizetype i = 0; i < count; ++i)
                items.push_back(Value(depth + 1));
            return TStreamValue::List(std::move(items));
        }
        case vBinary: {
            const qsizetype count = Count(1);
            // This constructor copies the bytes, so the value does not depend on the input array
            // afterwards.
            QByteArray bytes(FPos, count);
            FPos += count;
            return TStreamValue::Binary(bytes);
        }
        default:
            Fail(SReadInvalidValue);
        }
    }

    const char* FBegin;
    const char* FPos;
    const char* FEnd;
};

} // namespace

// The caller keeps `data` alive for as long as the source is used.
std::unique_ptr<TStreamSource> MakeBinarySource(const QByteArray& data)
{
    return std::make_unique<TBinarySource>(data);
}

// The sink appends to `out` directly, so `out` must outlive it, and the bytes are there without
// any closing step.
std::unique_ptr<TStreamSink> MakeBinarySink(QByteArray& out)
{
    return std::make_unique<TBinarySink>(out);
}
