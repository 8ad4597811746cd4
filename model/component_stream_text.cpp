/*
 * Turns a component tree into indented text and back. On the way out, calls on the sink append
 * lines straight to the caller's byte array, with a running nesting level setting the indent. On
 * the way in, the source is a recursive-descent parser over raw bytes: its reader methods ask for
 * tokens through a one-token lookahead, and the lexer behind it moves a single position and line
 * count. The two sides must agree on spelling, so a change in how strings, floats or binary blocks
 * are written needs its match in the lexer. Calls on both sides have to follow stream order, since
 * neither keeps the tree.
 */
#include <model/component_stream_forms.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

// The text form of the component stream.

namespace {

// Counted in UTF-16 units before escaping, so a line with many "#" codes comes out longer than
// this.
inline constexpr int LineLength = 64; // characters of a string piece
inline constexpr int BytesPerLine = 32; // bytes of a binary value line

// Decides whether a name can be copied byte for byte or has to be encoded as UTF-8.
bool IsAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 127)
            return false;
    return true;
}

// Shortest text that reads back as the same number, with "E" exponents
// ("1.5E20", "2.5E-7").
QByteArray ShortestNumber(double value, bool single)
{
    // A single is formatted as a float, since the shortest text for the widened double would show
    // digits the single never had: 0.1 as a single gives "0.1", not "0.10000000149011612".
    char buffer[64];
    const auto result = single
        ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
        : std::to_chars(buffer, buffer + sizeof buffer, value);
    QByteArray text(buffer, static_cast<qsizetype>(result.ptr - buffer));
    const qsizetype e = text.indexOf('e');
    if (e >= 0) {
        // std::to_chars writes a sign and at least two exponent digits. "1.5e+20" becomes "1.5E20"
        // and "2.5e-07" becomes "2.5E-7"; the loop keeps the last digit even if it is a zero.
        QByteArray exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith('-');
        if (exponent.startsWith('+') || negative)
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith('0'))
            exponent.remove(0, 1);
        text = text.left(e) + 'E' + (negative ? "-" : "") + exponent;
    }
    return text;
}

// Writes FormatStreamFloat's text into `out` (64 bytes are enough); returns
// its length.
qsizetype FormatFloatInto(double value, char* out)
{
    const auto copy = [out](const char* text) {
        const auto length = static_cast<qsizetype>(std::strlen(text));
        std::memcpy(out, text, static_cast<size_t>(length));
        return length;
    };
    if (std::isnan(value))
        return copy("NAN");
    if (std::isinf(value))
        return copy(value > 0 ? "INF" : "-INF");
    if (value == 0)
        return copy("0.000000000000000000");
    // 16 significant digits, correctly rounded: [-]d.ddddddddddddddde[+-]x;
    // 17 for the doubles that 16 do not give back (0.1 + 0.2), so that every
    // value reads back as it was.
    char scientific[40];
    // The precision counts digits after the point, so 15 here means 16 significant digits.
    auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 15);
    double back = 0;
    std::from_chars(scientific, result.ptr, back);
    int digitCount = 16;
    // For 0.1 + 0.2 the 16 digits read back as 0.3, a different double, so the 17-digit form
    // 3.0000000000000004e-01 is taken and the result is "0.300000000000000040".
    if (back != value) {
        result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific, 16);
        digitCount = 17;
    }
    const char* p = scientific;
    char* o = out;
    if (*p == '-')
        *o++ = *p++;
    char digits[17];
    digits[0] = *p++;
    ++p; // the point
    std::memcpy(digits + 1, p, static_cast<size_t>(digitCount - 1));
    p += digitCount - 1 + 1; // the digits and the "e"
    int exponent = 0;
    // std::from_chars does not accept a leading plus sign, so it is stepped over; a minus is left
    // for it to read.
    std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);
    if (exponent >= 15 || exponent < -3) {
        // Below 1E-3 the 18 decimals would drop significant digits.
        int last = digitCount - 1;
        while (last > 0 && digits[last] == '0')
            --last;
        *o++ = digits[0];
        if (last > 0) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(last));
            o += last;
        }
        *o++ = 'E';
        o = std::to_chars(o, o + 8, exponent).ptr;
        return o - out;
    }
    int next = 0;
    if (exponent >= 0) {
        // The exponent is at most 14 here, so the integer part takes at most 15 of the digits and
        // at least one is left for the decimals.
        std::memcpy(o, digits, static_cast<size_t>(exponent + 1));
        o += exponent + 1;
        next = exponent + 1;
    } else {
        *o++ = '0';
    }
    *o++ = '.';
    int decimals = 0;
    // Zeros between the point and the first significant digit. Exponent -3 needs two of them, and
    // with 16 digits that fills the 18 decimals exactly; 17 digits then give 19, and the padding
    // below adds nothing.
    for (int i = exponent + 1; i < 0; ++i, ++decimals)
        *o++ = '0';
    for (; next < digitCount; ++next, ++decimals)
        *o++ = digits[next];
    for (; decimals < 18; ++decimals)
        *o++ = '0';
    return o - out;
}

// Holds no buffer of its own: text goes to the caller's array as the calls arrive, so that array
// must outlive the sink. Begin and End calls have to pair up, because they alone move FLevel and
// with it the indent of what follows.
class TTextSink : public TStreamSink {
public:
    explicit TTextSink(QByteArray& out)
        : FOut(out)
    {
    }

    // Meaningful only once the whole tree is written, since a later name can still set the flag.
    bool NeedsBom() const { return FNeedsBom; }

    void BeginObject(const TObjectHeader& header) override
    {
        Indent(FLevel);
        switch (header.Kind) {
        case TChildKind::ckObject:
            FOut += "object ";
            break;
        case TChildKind::ckInherited:
            FOut += "inherited ";
            break;
        case TChildKind::ckInline:
            FOut += "inline ";
            break;
        }
        // An unnamed object gets its class name alone. The source relies on the colon to tell the
        // two forms apart.
        if (!header.Name.isEmpty()) {
            AppendIdent(header.Name);
            FOut += ": ";
        }
        AppendIdent(header.ClassName);
        // A negative position means none was given, and the source sets -1 when the brackets are
        // absent.
        if (header.Position >= 0)
            FOut += " [" + QByteArray::number(header.Position) + ']';
        FOut += "\r\n";
        ++FLevel;
    }

    void PropertyValue(const QString& path, const TStreamValue& value) override
    {
        Indent(FLevel);
        AppendIdent(path);
        FOut += " = ";
        AppendValue(value, FLevel);
        FOut += "\r\n";
    }

    // The line is left open after "<", because what follows decides how it goes on: an item starts
    // its own line, while an empty collection closes at once as "<>".
    void BeginCollection(const QString& path) override
    {
        Indent(FLevel);
        AppendIdent(path);
        FOut += " = <";
        ++FLevel;
    }

    void BeginItem() override
    {
        NewLine(FLevel);
        FOut += "item\r\n";
        ++FLevel;
    }

    void EndItem() override
    {
        --FLevel;
        Indent(FLevel);
        // No line end here: the next item brings its own, and the last one is followed directly by
        // the closing bracket, giving "end>".
        FOut += "end";
    }

    void EndCollection() override
    {
        --FLevel;
        FOut += ">\r\n";
    }

    // The text form has no mark for this point; the reader sees it when a block keyword comes
    // where a property name could stand.
    void EndProperties() override { }

    void EndObject() override
    {
        --FLevel;
        Indent(FLevel);
        FOut += "end\r\n";
    }

private:
    void Indent(int level) { FOut.append(qsizetype(level) * 2, ' '); }
    void NewLine(int level)
    {
        FOut += "\r\n";
        Indent(level);
    }

    void AppendIdent(const QString& text)
    {
        if (!IsAscii(text)) {
            // Only names, identifiers and set members get here with characters above 127. Strings
            // are written as "#" codes and stay ASCII, so they never set the flag.
            FNeedsBom = true;
            FOut += text.toUtf8();
            return;
        }
        const qsizetype at = FOut.size();
        FOut.resize(at + text.size());
        // Taken after the resize, which may move the buffer.
        char* out = FOut.data() + at;
        for (const QChar c : text)
            *out++ = static_cast<char>(c.unicode());
    }

    // Appends the value without a line end, so it can serve both a property and a list element;
    // the level is that of the owning line, and continuation lines go one deeper. Lists recurse.
    void AppendValue(const TStreamValue& value, int level)
    {
        using TType = TStreamValue::TType;
        switch (value.Type()) {
        case TType::vtNull:
            throw EWriteError(QStringLiteral("A property value is missing"));
        case TType::vtInteger: {
            // The longest 64-bit integer, -9223372036854775808, takes 20 characters.
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.AsInteger());
            FOut.append(buffer, result.ptr - buffer);
            break;
        }
        case TType::vtFloat: {
            char buffer[64];
            FOut.append(buffer, FormatFloatInto(value.AsFloat(), buffer));
            break;
        }
        case TType::vtSingle:
        case TType::vtCurrency:
        case TType::vtDate: {
            const double number = value.AsFloat();
            // Infinities and NaN go out without a type suffix, because "INFs" would be read as an
            // ordinary identifier.
            if (!std::isfinite(number)) {
                FOut += FormatStreamFloat(number);
                break;
            }
            FOut += ShortestNumber(number, value.Type() == TType::vtSingle);
            // The suffix carries the type and also marks the number as a float: "3s" reads back as
            // a single, while a bare "3" would be an integer.
            FOut += value.Type() == TType::vtSingle ? 's'
                : value.Type() == TType::vtCurrency ? 'c'
                                                     : 'd';
            break;
        }
        case TType::vtString:
            AppendString(value.AsString(), level);
            break;
        case TType::vtIdent:
            AppendIdent(value.AsIdent());
            break;
        case TType::vtSet: {
            FOut += '[';
            const QStringList& names = value.AsSet();
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (i > 0)
                    FOut += ", ";
                AppendIdent(names[i]);
            }
            FOut += ']';
            break;
        }
        // Each element gets its own line and no separator; the closing bracket follows the last
        // one directly, and an empty list is "()".
        case TType::vtList:
            FOut += '(';
            for (const TStreamValue& item : value.AsList()) {
                NewLine(level + 1);
                AppendValue(item, level + 1);
            }
            FOut += ')';
            break;
        case TType::vtBinary:
            AppendBinary(value.AsBinary(), level);
            break;
        }
    }

    void AppendString(const QString& text, int level)
    {
        if (text.isEmpty()) {
            FOut += "''";
            return;
        }
        if (text.size() <= LineLength) {
            AppendPiece(QStringView(text));
            return;
        }
        // A text of 130 characters becomes pieces of 64, 64 and 2, each on its own line, with " +"
        // at the end of all but the last. ParseValue joins them again. A cut may fall inside a
        // surrogate pair, which does no harm: the halves are written as separate codes, such as
        // #55357 and #56832, and meet again when the pieces are joined.
        for (qsizetype start = 0; start < text.size(); start += LineLength) {
            if (start > 0)
                FOut += " +";
            NewLine(level + 1);
            AppendPiece(QStringView(text).mid(start, LineLength));
        }
    }

    // Printable ASCII runs quoted, every other character and the quote as
    // "#" and its code.
    void AppendPiece(QStringView piece)
    {
        // Tracks whether a quote is open, so quotes are written only where a run starts or ends:
        // it's becomes 'it'#39's'. Nothing may be put between the parts, since the lexer ends the
        // string at the first byte that is neither a quote nor "#".
        bool quoted = false;
        for (const QChar c : piece) {
            const char16_t code = c.unicode();
            if (code >= 32 && code <= 127 && code != u'\'') {
                if (!quoted)
                    FOut += '\'';
                quoted = true;
                FOut.append(static_cast<char>(code));
                continue;
            }
            if (quoted)
                FOut += '\'';
            quoted = false;
            FOut += '#' + QByteArray::number(code);
        }
        if (quoted)
            FOut += '\'';
    }

    void AppendBinary(const QByteArray& bytes, int level)
    {
        FOut += '{';
        // Fewer than 32 bytes stay on the property's line. From 32 on, the data starts on a new
        // line: 40 bytes give a line of 32 and one of 8.
        const bool multiLine = bytes.size() >= BytesPerLine;
        for (qsizetype start = 0; start < bytes.size(); start += BytesPerLine) {
            if (multiLine)
                NewLine(level + 1);
            FOut += bytes.mid(start, BytesPerLine).toHex().toUpper();
        }
        FOut += '}';
    }

    QByteArray& FOut;
    int FLevel = 0;
    bool FNeedsBom = false;
};

enum class TTok { tEof, tIdent, tInteger, tFloat, tString, tSymbol };

// Which fields count depends on Kind; the others keep their defaults. Start points into the
// source's data rather than at a copy, so an identifier token is usable only while that data
// lives.
struct TToken {
    TTok Kind = TTok::tEof;
    char Symbol = 0;
    const char* Start = nullptr; // identifiers
    qsizetype Length = 0;
    qint64 Integer = 0;
    double Float = 0;
    TStreamValue::TType FloatType = TStreamValue::TType::vtFloat;
    QString Text; // strings
    int Line = 1;

    bool IsSymbol(char symbol) const { return Kind == TTok::tSymbol && Symbol == symbol; }
    // Ignores case, and compares lengths first so that "ending" does not match "end".
    bool IsKeyword(const char* keyword) const
    {
        return Kind == TTok::tIdent && Length == static_cast<qsizetype>(std::strlen(keyword))
            && qstrnicmp(Start, keyword, static_cast<size_t>(Length)) == 0;
    }
    QString IdentText() const { return QString::fromUtf8(Start, Length); }
};

bool IsIdentStart(unsigned char c)
{
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters. Accepting them all keeps a
    // non-ASCII name in one token without decoding it.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsIdentChar(unsigned char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Keeps pointers into the byte array it is given, not a copy, so the array must stay alive and
// unchanged while the source is in use. Errors leave as EReadError with a line number, and parsing
// cannot be resumed after one.
class TTextSource : public TStreamSource {
public:
    explicit TTextSource(const QByteArray& data)
        : FBegin(data.constData())
        , FPos(data.constData())
        , FEnd(data.constData() + data.size())
    {
    }

    TObjectHeader ReadRootHeader() override
    {
        // The mark has to go before the first token is read: its bytes count as identifier
        // characters and would merge with "object" into one unknown word.
        if (FEnd - FPos >= 3 && std::memcmp(FPos, "\xEF\xBB\xBF", 3) == 0)
            FPos += 3;
        const TToken token = Take();
        TObjectHeader header;
        if (!HeaderKind(token, header.Kind))
            FailExpected(token, QStringLiteral("'object'"));
        ReadHeaderRest(header);
        return header;
    }

    bool NextProperty(QString& path) override
    {
        const TToken& token = Peek();
        if (token.Kind != TTok::tIdent)
            FailExpected(token, QStringLiteral("Identifier"));
        // The keyword stays in the lookahead for EndItem or NextChild, which take it as the end or
        // as the next header.
        if (IsBlockKeyword(token))
            return false;
        path = Take().IdentText();
        // The lexer splits a dotted path such as Font.Name into three tokens, so it is put
        // together again here.
        while (Peek().IsSymbol('.')) {
            Take();
            path += QLatin1Char('.') + ExpectIdent().IdentText();
        }
        ExpectSymbol('=');
        return true;
    }

    // Has to be asked before ReadValue, which rejects "<" as an invalid value.
    bool PeekCollection() override { return Peek().IsSymbol('<'); }

    TStreamValue ReadValue() override { return ParseValue(0); }

    void BeginCollection() override { ExpectSymbol('<'); }

    bool NextItem() override
    {
        const TToken token = Take();
        if (token.IsSymbol('>'))
            return false;
        if (!token.IsKeyword("item"))
            FailExpected(token, QStringLiteral("'item'"));
        // An index after "item", as in "item [2]", is accepted and dropped; items are taken in the
        // order they stand.
        if (Peek().IsSymbol('[')) {
            Take();
            if (Take().Kind != TTok::tInteger)
                Fail(QString::fromUtf16(SReadInvalidValue), FLine);
            ExpectSymbol(']');
        }
        return true;
    }

    void EndItem() override { ExpectKeyword("end"); }

    bool NextChild(TObjectHeader& header) override
    {
        const TToken token = Take();
        if (token.IsKeyword("end")) {
            // Only object blocks are counted: the "end" of an item is taken by EndItem and does
            // not pass here. At zero the root is closed, and the line end is taken so that
            // Consumed covers it.
            if (--FOpenBlocks == 0)
                SkipLineEnd();
            return false;
        }
        if (!HeaderKind(token, header.Kind))
            FailExpected(token, QStringLiteral("'end'"));
        ReadHeaderRest(header);
        return true;
    }

    // The line of the last token read: the header or property line for what
    // the reader finds wrong with it.
    int Line() const override { return FTakenLine; }

    // A single value and nothing after it.
    TStreamValue ReadLoneValue()
    {
        TStreamValue value = ParseValue(0);
        if (Peek().Kind != TTok::tEof)
            Fail(QString::fromUtf16(SReadInvalidValue), FLine);
        return value;
    }
    // Includes a token held in the lookahead. After the root's "end" none is held, so the count
    // then stops exactly behind the object.
    qsizetype Consumed() const override { return FPos - FBegin; }

private:
    [[noreturn]] void Fail(const QString& reason, int line) const
    {
        throw EReadError(reason, line);
    }

    // "... expected", or the end of the stream when that is what came.
    [[noreturn]] void FailExpected(const TToken& token, const QString& what) const
    {
        if (token.Kind == TTok::tEof)
            Fail(QString::fromUtf16(SReadUnexpectedEnd), token.Line);
        Fail(QString::fromUtf16(SReadExpected).arg(what), token.Line);
    }

    // Leaves kind untouched when the token is no header keyword.
    static bool HeaderKind(const TToken& token, TChildKind& kind)
    {
        if (token.IsKeyword("object"))
            kind = TChildKind::ckObject;
        else if (token.IsKeyword("inherited"))
            kind = TChildKind::ckInherited;
        else if (token.IsKeyword("inline"))
            kind = TChildKind::ckInline;
        else
            return false;
        return true;
    }

    static bool IsBlockKeyword(const TToken& token)
    {
        return token.IsKeyword("end") || token.IsKeyword("object") || token.IsKeyword("inherited")
            || token.IsKeyword("inline");
    }

    void ReadHeaderRest(TObjectHeader& header)
    {
        // Each header opens a block; the root's "end" closes the last one.
        ++FOpenBlocks;
        // Cleared first, so a header object used for an earlier child carries nothing over.
        header.Name.clear();
        header.Position = -1;
        // The first identifier is taken as the class until a colon shows it was the name:
        // "Button1: TButton [2]" gives name, class and position 2, while "TButton" alone leaves
        // the name empty and the position -1.
        header.ClassName = ExpectIdent().IdentText();
        if (Peek().IsSymbol(':')) {
            Take();
            header.Name = header.ClassName;
            header.ClassName = ExpectIdent().IdentText();
        }
        if (Peek().IsSymbol('[')) {
            Take();
            const TToken position = Take();
            if (position.Kind != TTok::tInteger || position.Integer < 0
                || position.Integer > std::numeric_limits<int>::max())
                Fail(QString::fromUtf16(SReadInvalidValue), position.Line);
            header.Position = static_cast<int>(position.Integer);
            ExpectSymbol(']');
        }
    }

    // The line end after the root's "end" belongs to the object.
    void SkipLineEnd()
    {
        if (FPos < FEnd && *FPos == '\r')
            ++FPos;
        if (FPos < FEnd && *FPos == '\n')
            ++FPos;
    }

    TToken ExpectIdent()
    {
        TToken token = Take();
        if (token.Kind != TTok::tIdent)
            FailExpected(token, QStringLiteral("Identifier"));
        return token;
    }

    void ExpectSymbol(char symbol)
    {
        const TToken token = Take();
        if (!token.IsSymbol(symbol))
            FailExpected(token, QStringLiteral("'%1'").arg(QLatin1Char(symbol)));
    }

    void ExpectKeyword(const char* keyword)
    {
        const TToken token = Take();
        if (!token.IsKeyword(keyword))
            FailExpected(token, QStringLiteral("'%1'").arg(QLatin1String(keyword)));
    }

    // Picks the value's type from its first token. depth is the number of lists around the value,
    // 0 for a property's own value. INF and NAN come back as identifiers, because the lexer sees
    // plain words; only -INF arrives as a float.
    TStreamValue ParseValue(int depth)
    {
        TToken token = Take();
        switch (token.Kind) {
        case TTok::tEof:
            Fail(QString::fromUtf16(SReadUnexpectedEnd), token.Line);
        case TTok::tInteger:
            return TStreamValue::Integer(token.Integer);
        case TTok::tFloat:
            return TStreamValue::Float(token.Float, token.FloatType);
        case TTok::tIdent:
            return TStreamValue::Ident(token.IdentText());
        case TTok::tString: {
            QString text = std::move(token.Text);
            // The plus sign is what makes pieces one string. Inside a list, 'a' 'b' are two
            // elements and 'a' + 'b' is one.
            while (Peek().IsSymbol('+')) {
                Take();
                const TToken next = Take();
                if (next.Kind != TTok::tString)
                    FailExpected(next, QStringLiteral("String"));
                text += next.Text;
            }
            return TStreamValue::String(text);
        }
        case TTok::tSymbol:
            break;
        }
        switch (token.Symbol) {
        case '[': {
            QStringList names;
            // The empty set is handled apart because the loop below demands a name first, which
            // also makes it refuse a comma before the closing bracket.
            if (Peek().IsSymbol(']')) {
                Take();
                return TStreamValue::Set(names);
            }
            for (;;) {
                names.append(ExpectIdent().IdentText());
                const TToken next = Take();
                if (next.IsSymbol(']'))
                    return TStreamValue::Set(names);
                if (!next.IsSymbol(','))
                    FailExpected(next, QStringLiteral("']'"));
            }
        }
        case '(': {
            // Checked before going deeper, so the recursion is bounded by MaxStreamNesting
            // whatever the input holds.
            if (depth + 1 > MaxStreamNesting)
                Fail(QString::fromUtf16(SReadNestingTooDeep), token.Line);
            std::vector<TStreamValue> items;
            // Input that stops inside the list does not loop forever: the nested call meets the
            // end token and throws.
            while (!Peek().IsSymbol(')'))
                items.push_back(ParseValue(depth + 1));
            Take();
            return TStreamValue::List(std::move(items));
        }
        case '{':
            return TStreamValue::Binary(ParseBinary());
        default:
            Fail(QString::fromUtf16(SReadInvalidValue), token.Line);
        }
    }

    // Hexadecimal digits up to "}", blanks and line ends between them.
    QByteArray ParseBinary()
    {
        QByteArray bytes;
        // -1 means no first digit is waiting; 0 could not serve, being a valid digit. For "0A", 0
        // is kept and then 0 * 16 + 10 gives the byte 10. A digit still waiting at the end means
        // an odd count and fails.
        int high = -1;
        while (FPos < FEnd && *FPos != '}') {
            const char c = *FPos++;
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c == '\n') {
                ++FLine;
                continue;
            }
            const int digit = HexValue(c);
            if (digit < 0)
                Fail(QString::fromUtf16(SReadInvalidBinary), FLine);
            if (high < 0) {
                high = digit;
            } else {
                bytes += static_cast<char>(high * 16 + digit);
                high = -1;
            }
        }
        if (FPos == FEnd)
            Fail(QString::fromUtf16(SReadUnexpectedEnd), FLine);
        if (high >= 0)
            Fail(QString::fromUtf16(SReadInvalidBinary), FLine);
        ++FPos;
        return bytes;
    }

    // The reference is good only until the next Take, which moves the token out. Looking ahead may
    // advance FLine, so errors about a token use the line stored in it.
    const TToken& Peek()
    {
        if (!FHasPeek) {
            FPeek = Lex();
            FHasPeek = true;
        }
        return FPeek;
    }

    TToken Take()
    {
        if (FHasPeek) {
            FHasPeek = false;
            FTakenLine = FPeek.Line;
            return std::move(FPeek);
        }
        TToken token = Lex();
        FTakenLine = token.Line;
        return token;
    }

    void SkipBlanks()
    {
        while (FPos < FEnd) {
            const char c = *FPos;
            if (c == '\n') {
                ++FLine;
            } else if (c == '\r') {
                // A carriage return counts as a line end only when no line feed follows, so "\r\n"
                // adds one line, not two.
                if (FPos + 1 >= FEnd || FPos[1] != '\n')
                    ++FLine;
            } else if (c != ' ' && c != '\t') {
                return;
            }
            ++FPos;
        }
    }

    TToken Lex()
    {
        SkipBlanks();
        TToken token;
        // Set after the blanks are skipped, so the token gets the line it starts on.
        token.Line = FLine;
        if (FPos >= FEnd)
            return token;
        const auto c = static_cast<unsigned char>(*FPos);
        if (IsIdentStart(c)) {
            token.Kind = TTok::tIdent;
            token.Start = FPos;
            while (FPos < FEnd && IsIdentChar(static_cast<unsigned char>(*FPos)))
                ++FPos;
            token.Length = FPos - token.Start;
            return token;
        }
        // A minus sign belongs to a number only with a digit or "$" right behind it. That check
        // also lets LexNumber read the byte after the sign without testing for the end.
        if (IsDigit(static_cast<char>(c)) || c == '$'
            || (c == '-' && FPos + 1 < FEnd && (IsDigit(FPos[1]) || FPos[1] == '$'))) {
            LexNumber(token);
            return token;
        }
        // Needs its own case because "-" cannot start an identifier. The byte behind is checked so
        // that "-INFO" is not cut in two.
        if (c == '-' && FEnd - FPos >= 4 && qstrnicmp(FPos + 1, "INF", 3) == 0
            && (FEnd - FPos == 4 || !IsIdentChar(static_cast<unsigned char>(FPos[4])))) {
            FPos += 4;
            token.Kind = TTok::tFloat;
            token.Float = -std::numeric_limits<double>::infinity();
            return token;
        }
        if (c == '\'' || c == '#') {
            LexString(token);
            return token;
        }
        // std::strchr also finds the terminating zero of the list, so a zero byte has to be ruled
        // out separately.
        if (std::strchr("=<>()[]{},+:.", static_cast<char>(c)) != nullptr && c != 0) {
            token.Kind = TTok::tSymbol;
            token.Symbol = static_cast<char>(c);
            ++FPos;
            return token;
        }
        Fail(QString::fromUtf16(SReadInvalidFormat), FLine);
    }

    void LexNumber(TToken& token)
    {
        const char* start = FPos;
        const bool negative = *FPos == '-';
        if (negative)
            ++FPos;
        if (*FPos == '$') {
            ++FPos;
            quint64 value = 0;
            const char* digits = FPos;
            while (FPos < FEnd && HexValue(*FPos) >= 0) {
                // Tested before the multiplication, so 16 significant digits fit and one more
                // fails instead of wrapping. $FFFFFFFFFFFFFFFF is accepted and gives -1.
                if (value > (std::numeric_limits<quint64>::max() >> 4))
                    Fail(QString::fromUtf16(SReadOutOfRange), FLine);
                value = value * 16 + static_cast<quint64>(HexValue(*FPos++));
            }
            if (FPos == digits || (FPos < FEnd && IsIdentChar(static_cast<unsigned char>(*FPos))))
                Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
            token.Kind = TTok::tInteger;
            // Hexadecimal numbers stand for the bits of a 64-bit integer.
            // Negated unsigned: -$8000000000000000 has no positive in qint64.
            token.Integer = static_cast<qint64>(negative ? 0 - value : value);
            return;
        }
        while (FPos < FEnd && IsDigit(*FPos))
            ++FPos;
        bool isFloat = false;
        if (FPos < FEnd && *FPos == '.') {
            isFloat = true;
            ++FPos;
            while (FPos < FEnd && IsDigit(*FPos))
                ++FPos;
        }
        if (FPos < FEnd && (*FPos == 'e' || *FPos == 'E')) {
            isFloat = true;
            ++FPos;
            if (FPos < FEnd && (*FPos == '+' || *FPos == '-'))
                ++FPos;
            const char* exponent = FPos;
            while (FPos < FEnd && IsDigit(*FPos))
                ++FPos;
            if (FPos == exponent)
                Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
        }
        // Marks the end of the digits before any suffix, which std::from_chars must reach exactly.
        const char* numberEnd = FPos;
        TStreamValue::TType floatType = TStreamValue::TType::vtFloat;
        if (FPos < FEnd && IsIdentChar(static_cast<unsigned char>(*FPos))) {
            const char suffix = *FPos;
            // The suffix is a single letter: "1.5s" is a single, "1.5sx" an error.
            if (FPos + 1 < FEnd && IsIdentChar(static_cast<unsigned char>(FPos[1])))
                Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
            if (suffix == 's' || suffix == 'S')
                floatType = TStreamValue::TType::vtSingle;
            else if (suffix == 'c' || suffix == 'C')
                floatType = TStreamValue::TType::vtCurrency;
            else if (suffix == 'd' || suffix == 'D')
                floatType = TStreamValue::TType::vtDate;
            else
                Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
            // A suffix makes even "3c" a float, though it has neither point nor exponent.
            isFloat = true;
            ++FPos;
        }
        if (isFloat) {
            double value = 0;
            const auto result = std::from_chars(start, numberEnd, value);
            if (result.ec != std::errc() || result.ptr != numberEnd)
                Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
            token.Kind = TTok::tFloat;
            token.Float = value;
            token.FloatType = floatType;
            return;
        }
        qint64 value = 0;
        // The text includes the minus sign, so -9223372036854775808 is read, while the same digits
        // without it are out of range.
        const auto result = std::from_chars(start, numberEnd, value);
        if (result.ec == std::errc::result_out_of_range)
            Fail(QString::fromUtf16(SReadOutOfRange), FLine);
        if (result.ec != std::errc() || result.ptr != numberEnd)
            Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
        token.Kind = TTok::tInteger;
        token.Integer = value;
    }

    // Quoted runs ('' is a quote) and #codes, with nothing between them.
    void LexString(TToken& token)
    {
        token.Kind = TTok::tString;
        QString& text = token.Text;
        while (FPos < FEnd && (*FPos == '\'' || *FPos == '#')) {
            if (*FPos == '#') {
                ++FPos;
                text += CharacterCode();
                continue;
            }
            ++FPos;
            for (;;) {
                const char* run = FPos;
                // A line end stops the run and is reported as an unterminated string, so a missing
                // quote is found on its own line. Line breaks in a text have to be written as
                // codes.
                while (FPos < FEnd && *FPos != '\'' && *FPos != '\r' && *FPos != '\n')
                    ++FPos;
                text += QString::fromUtf8(run, FPos - run);
                if (FPos >= FEnd || *FPos != '\'')
                    Fail(QString::fromUtf16(SReadUnterminatedString), FLine);
                ++FPos;
                // Two quotes in a row stand for one and the string goes on: 'it''s' gives it's,
                // and '''' gives a single quote.
                if (FPos < FEnd && *FPos == '\'') {
                    text += QLatin1Char('\'');
                    ++FPos;
                    continue;
                }
                break;
            }
        }
    }

    // Reads the decimal or "$" hexadecimal code behind a "#", with FPos already past that sign.
    QString CharacterCode()
    {
        const bool hex = FPos < FEnd && *FPos == '$';
        if (hex)
            ++FPos;
        const char* digits = FPos;
        quint32 code = 0;
        bool tooLarge = false;
        while (FPos < FEnd && (hex ? HexValue(*FPos) >= 0 : IsDigit(*FPos))) {
            code = code * (hex ? 16 : 10) + static_cast<quint32>(hex ? HexValue(*FPos) : *FPos - '0');
            if (code > 0x10FFFF) {
                tooLarge = true;
                // Held just above the largest code point, so further digits cannot overflow 32
                // bits and wrap back to a valid code. The remaining digits are still consumed
                // before the failure is raised.
                code = 0x110000;
            }
            ++FPos;
        }
        if (FPos == digits)
            Fail(QString::fromUtf16(SReadInvalidNumber), FLine);
        if (tooLarge)
            Fail(QString::fromUtf16(SReadInvalidCharCode), FLine);
        // Surrogate halves pass as single units here, which lets pairs written as two codes join
        // up. A larger code such as #$1F600 yields both units at once.
        if (code <= 0xFFFF)
            return QString(QChar(static_cast<char16_t>(code)));
        const char32_t wide = code;
        return QString::fromUcs4(&wide, 1);
    }

    const char* FBegin;
    const char* FPos;
    const char* FEnd;
    // Line of FPos, which may be ahead of the last taken token when one is peeked.
    int FLine = 1;
    int FTakenLine = 1;
    int FOpenBlocks = 0;
    TToken FPeek;
    bool FHasPeek = false;
};

} // namespace

std::unique_ptr<TStreamSource> MakeTextSource(const QByteArray& data)
{
    // The source refers to data without copying it, so the caller must keep the array alive for as
    // long as the source.
    return std::make_unique<TTextSource>(data);
}

std::unique_ptr<TStreamSink> MakeTextSink(QByteArray& out)
{
    return std::make_unique<TTextSink>(out);
}

bool TextSinkNeedsBom(const TStreamSink& sink)
{
    // A sink of another form fails the cast and answers false.
    const auto* text = dynamic_cast<const TTextSink*>(&sink);
    return text && text->NeedsBom();
}

TStreamValue ParseStreamValueText(const QString& text)
{
    // Kept in a named local because the source points into it; the identifier text in the result
    // is converted to a QString of its own before this goes away.
    const QByteArray data = text.toUtf8();
    TTextSource source(data);
    return source.ReadLoneValue();
}

QByteArray FormatStreamFloat(double value)
{
    char buffer[64];
    return QByteArray(buffer, FormatFloatInto(value, buffer));
}
