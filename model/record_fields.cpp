/*
 * Converts between typed values and the fields of text records. The writer turns each value into
 * text and passes it through one function that places the separators; the reader splits a record
 * once into views and converts a field when it is asked for. Both rest on the free functions here,
 * so a format changed on the writing side needs the same change on the reading side. The reader's
 * getters do not check their index: the caller first makes sure of the field count.
 */
#include <model/record_fields.h>

#include <model/betting_math.h>
#include <model/exception.h>
#include <model/number_format.h>

#include <charconv>

namespace {

// The characters a free text must not carry raw, with the hex code that
// stands for each.
struct TEscapedChar {
    char16_t Char;
    char High;
    char Low;
};

// "%" has to be in the table itself: a text holding a literal "%3B" is written as "%253B" and so
// reads back as "%3B", not as ";".
constexpr TEscapedChar EscapedChars[] = {
    {u'%', '2', '5'}, {u';', '3', 'B'}, {u'|', '7', 'C'},  {u'~', '7', 'E'},
    {u',', '2', 'C'}, {u'\'', '2', '7'}, {u'\r', '0', 'D'}, {u'\n', '0', 'A'},
};

const TEscapedChar* FindEscaped(char16_t c)
{
    for (const auto& e : EscapedChars)
        if (e.Char == c)
            return &e;
    return nullptr;
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    // Not 0, which is the value of a valid digit.
    return -1;
}

// The character that "%" followed by these two digits stands for, or 0 when
// the sequence is not one the writers produce.
char16_t EscapedCharOf(char16_t high, char16_t low)
{
    const int h = HexValue(high);
    const int l = HexValue(low);
    if (h < 0 || l < 0)
        return 0;
    const auto code = static_cast<char16_t>(h * 16 + l);
    // For "3" and "B" the code is 3 * 16 + 11 = 59, which is ";". A 0 can mean "none" because no
    // entry of the table has the code 0.
    return FindEscaped(code) ? code : 0;
}

} // namespace

void RaiseNotAnInteger(QStringView text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text.toString()));
}

QStringList SplitRecordFields(const QString& record, QChar separator)
{
    if (record.isEmpty())
        return {};
    QStringList fields = record.split(separator, Qt::KeepEmptyParts);
    // Just one empty field is dropped: "a;;" splits into "a", "" and "", and leaves "a" and "".
    if (record.endsWith(separator))
        fields.removeLast();
    return fields;
}

QStringList SplitRecordLines(const QString& text)
{
    QStringList lines;
    ForEachRecordLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

// An empty last line does not survive a round trip: "a" and "" join to "a" plus CR LF, which
// splits back into "a" alone.
QString JoinRecordLines(const QStringList& lines)
{
    return lines.join(QLatin1String("\r\n"));
}

QString RecordBoolText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

bool RecordTextToBool(const QString& text)
{
    return text.trimmed().compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

QString RecordFlagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool RecordIntFlag(QStringView text)
{
    return RecordStrToInt64(text) != 0;
}

// The text is compared, not its value: "00" is true here but false for RecordIntFlag, and an empty
// text is false here but raises there.
bool RecordTextFlag(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("0");
}

int RecordStrToInt(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    // The flag decides, because a failed conversion also returns 0, the same as a valid "0". The
    // error quotes the text untrimmed, as it was received.
    if (!ok)
        RaiseNotAnInteger(text);
    return value;
}

qint64 RecordStrToInt64(QStringView text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        RaiseNotAnInteger(text);
    return value;
}

int RecordStrToIntDef(QStringView text, int defaultValue)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

qint64 RecordStrToInt64Def(QStringView text, qint64 defaultValue)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : defaultValue;
}

QString RecordId(const QString& text)
{
    return text.trimmed();
}

const QLatin1String ZeroRecordDateTime("0001-01-01T00:00:00.000Z");

namespace {

// Compares only up to the seconds, so the zero date is recognised with or without milliseconds or
// a zone suffix. The text must already be trimmed.
bool IsZeroRecordDateTime(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1String("0001-01-01T00:00:00"));
}

} // namespace

QString FormatRecordDateTime(TDateTime localTime)
{
    // Tested before the conversion to UTC, so "no date" has one fixed text whatever the local time
    // zone.
    if (localTime == 0)
        return ZeroRecordDateTime;
    return FormatISODateTimeUTC(localTime);
}

TDateTime ParseRecordDateTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || IsZeroRecordDateTime(trimmed))
        return 0;
    return ParseISODateTimeLocal(trimmed);
}

// A result of 0 may mean an empty text, the zero date or an unreadable one; a caller that must
// tell them apart needs the strict form.
TDateTime ParseRecordDateTimeDef(const QString& text)
{
    try {
        return ParseRecordDateTime(text);
    } catch (const Exception&) {
        return 0;
    }
}

QString EscapeRecordText(const QString& text)
{
    // Finds the first character to escape, so a text without one is returned as it is, with no new
    // text built.
    qsizetype first = 0;
    while (first < text.size() && !FindEscaped(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;

    QString result;
    result.reserve(text.size() + 8);
    result.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (const TEscapedChar* e = FindEscaped(c)) {
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(e->High));
            result.append(QLatin1Char(e->Low));
        } else {
            result.append(QChar(c));
        }
    }
    return result;
}

QString UnescapeRecordText(const QString& text)
{
    qsizetype first = text.indexOf(QLatin1Char('%'));
    if (first < 0)
        return text;

    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Both digits must exist: in "50%" the last "%" has nothing after it and is copied
        // unchanged.
        if (c == u'%' && i + 2 < text.size()) {
            const char16_t decoded = EscapedCharOf(text.at(i + 1).unicode(), text.at(i + 2).unicode());
            if (decoded) {
                result.append(QChar(decoded));
                // Together with the loop's own step this passes all three characters, and the
                // decoded one is not looked at again: "%253B" becomes "%3B" and stops there.
                i += 2;
                continue;
            }
        }
        result.append(c);
    }
    return result;
}

TRecordWriter::TRecordWriter(QChar separator, bool trailing)
    : FSeparator(separator)
    , FTrailing(trailing)
{
    FText.reserve(64);
}

template <typename TText>
TRecordWriter& TRecordWriter::Field(const TText& text)
{
    // FEmpty records whether a field was written, not whether the text is empty: an empty first
    // field followed by "a" must give ";a". Without trailing separators an empty last field is
    // lost on reading, since "a;" splits into one field.
    if (!FEmpty && !FTrailing)
        FText.append(FSeparator);
    FText.append(text);
    if (FTrailing)
        FText.append(FSeparator);
    FEmpty = false;
    return *this;
}

// Nothing is escaped here, so a separator inside the text would split the field in two on reading;
// FreeText is the way to write such texts.
TRecordWriter& TRecordWriter::Text(const QString& text)
{
    return Field(text);
}

// Numbers are written straight into the record: a record of bet lines is
// mostly numbers, and a text per number cost an allocation each.
TRecordWriter& TRecordWriter::Int(qint64 value)
{
    char text[24];
    // The longest value, the smallest 64-bit integer, takes 20 characters. No terminating zero is
    // written, so the length comes from the returned end.
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    return Field(QLatin1String(text, end - text));
}

TRecordWriter& TRecordWriter::Number(double value)
{
    char text[DecimalTextMax];
    return Field(QLatin1String(text, WriteDecimal2(value, text) - text));
}

TRecordWriter& TRecordWriter::Flag(bool value)
{
    return Text(RecordFlagText(value));
}

TRecordWriter& TRecordWriter::Bool(bool value)
{
    return Text(RecordBoolText(value));
}

TRecordWriter& TRecordWriter::Id(const QString& text)
{
    return Text(RecordId(text));
}

TRecordWriter& TRecordWriter::FreeText(const QString& text)
{
    return Text(EscapeRecordText(text));
}

TRecordWriter& TRecordWriter::DateTime(TDateTime localTime)
{
    return Text(FormatRecordDateTime(localTime));
}

QString TRecordWriter::Result() const
{
    return FText;
}

TRecordReader::TRecordReader(const QString& record, QChar separator)
    : FRecord(record)
{
    // Splits the member, not the parameter: the views point into text the reader itself keeps, so
    // FRecord must not change afterwards.
    Split(FRecord, separator);
}

TRecordReader::TRecordReader(QStringView record, QChar separator)
{
    Split(record, separator);
}

void TRecordReader::Split(QStringView record, QChar separator)
{
    ForEachRecordField(record, separator, [this](QStringView field) { FFields.append(field); });
}

QString TRecordReader::FreeText(qsizetype index) const
{
    // Unescaping comes first, so blanks and line breaks that were escaped at either end are
    // trimmed too: "%0D%0AName" gives "Name".
    return UnescapeRecordText(FFields.at(index).toString()).trimmed();
}

QString TRecordReader::FreeTextUntrimmed(qsizetype index) const
{
    return UnescapeRecordText(FFields.at(index).toString());
}

int TRecordReader::Int(qsizetype index) const
{
    return RecordStrToInt(FFields.at(index));
}

qint64 TRecordReader::Int64(qsizetype index) const
{
    return RecordStrToInt64(FFields.at(index));
}

// Gives 0 for a field that is no integer or is out of range for int, which looks the same as a
// real 0.
int TRecordReader::IntDef(qsizetype index) const
{
    return RecordStrToIntDef(FFields.at(index), 0);
}

double TRecordReader::Number(qsizetype index) const
{
    return LocaleStrToFloat(FFields.at(index));
}

double TRecordReader::NumberDef(qsizetype index) const
{
    return LocaleStrToFloatDef(FFields.at(index), 0);
}

bool TRecordReader::IntFlag(qsizetype index) const
{
    return RecordIntFlag(FFields.at(index));
}

bool TRecordReader::TextFlag(qsizetype index) const
{
    return RecordTextFlag(FFields.at(index));
}

bool TRecordReader::Bool(qsizetype index) const
{
    return RecordTextToBool(FFields.at(index).toString());
}

TDateTime TRecordReader::DateTime(qsizetype index) const
{
    return ParseRecordDateTime(FFields.at(index).toString());
}

TDateTime TRecordReader::DateTimeDef(qsizetype index) const
{
    return ParseRecordDateTimeDef(FFields.at(index).toString());
}
