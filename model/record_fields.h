#pragma once

#include <model/date_time.h>

#include <QChar>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <type_traits>
#include <utility>

// The field toolkit shared by every text record of bets and market data:
// splitting records and lines, writing and reading numbers, flags and ids, and
// protecting free texts from the separators.
//
// Numbers are written with FormatDecimal2 ("0.##", "." as decimal separator)
// and read with LocaleStrToFloat ("," or "."), see model/number_format.h.

// Splits one record at `separator`: adjacent separators give an empty field,
// one trailing separator adds no field, and an empty record has no fields.
QStringList SplitRecordFields(const QString& record, QChar separator);

// Splits a text of records into its lines at any line break (CR LF, LF or a
// lone CR); a trailing line break adds no line and an empty text has none.
QStringList SplitRecordLines(const QString& text);

// The same without copies: calls `field` with a view of each field of
// `record`, or of each line of `text`, by the same rules.
template <typename F>
void ForEachRecordField(QStringView record, QChar separator, F&& field)
{
    // Most fields are short, where a plain scan beats a library search; a
    // long one (a ladder) is left to the library's vector search.
    const char16_t* text = record.utf16();
    const qsizetype length = record.size();
    const char16_t mark = separator.unicode();
    qsizetype start = 0;
    while (start < length) {
        qsizetype end = start;
        const qsizetype shortEnd = std::min(length, start + 16);
        while (end < shortEnd && text[end] != mark)
            ++end;
        if (end == shortEnd && end < length) {
            end = record.indexOf(separator, end);
            if (end < 0)
                end = length;
        }
        field(QStringView(text + start, end - start));
        // A separator right at the end adds no field.
        start = end + 1;
    }
}

template <typename F>
void ForEachRecordLine(QStringView text, F&& line)
{
    // Lines are long: find their breaks with the library's vector search.
    const qsizetype length = text.size();
    qsizetype start = 0;
    qsizetype nextCR = -2;
    qsizetype nextLF = -2;
    while (start < length) {
        if (nextCR != -1 && nextCR < start)
            nextCR = text.indexOf(u'\r', start);
        if (nextLF != -1 && nextLF < start)
            nextLF = text.indexOf(u'\n', start);
        qsizetype end = nextCR < 0 ? nextLF : nextLF < 0 ? nextCR : std::min(nextCR, nextLF);
        if (end < 0) {
            line(text.mid(start));
            return;
        }
        line(text.mid(start, end - start));
        if (end == nextCR && end + 1 == nextLF)
            ++end;
        start = end + 1;
    }
}

// Joins records into one text with CR LF between them, none after the last.
QString JoinRecordLines(const QStringList& lines);

// "TRUE" / "FALSE"; reading is true exactly for "TRUE" in any letter case,
// blanks around it ignored.
QString RecordBoolText(bool value);
bool RecordTextToBool(const QString& text);

// Flags written "1" / "0".
QString RecordFlagText(bool value);
// Strict: an integer, true when it is not 0; anything else raises EConvertError.
bool RecordIntFlag(QStringView text);
// Forgiving: true for any text but "" and "0" (blanks around it ignored).
bool RecordTextFlag(QStringView text);

// Raises EConvertError "'<text>' is not a valid integer value".
[[noreturn]] void RaiseNotAnInteger(QStringView text);

// Decimal integers, blanks around them allowed. The strict forms raise
// EConvertError for anything else (out of range included); the "Def" forms
// give the default instead.
int RecordStrToInt(QStringView text);
qint64 RecordStrToInt64(QStringView text);
int RecordStrToIntDef(QStringView text, int defaultValue = 0);
qint64 RecordStrToInt64Def(QStringView text, qint64 defaultValue = 0);

// Bet ids, match ids and error codes travel trimmed of surrounding blanks.
QString RecordId(const QString& text);

// Date-times travel as ISO-8601 UTC texts ("2024-03-05T14:30:00.000Z") and are
// read into local time. A date of 0 ("no date") is written as the exchange's
// zero date "0001-01-01T00:00:00.000Z", which reads back as 0, as does "".
extern const QLatin1String ZeroRecordDateTime;
QString FormatRecordDateTime(TDateTime localTime);
// Strict: a text that is no date-time raises EConvertError.
TDateTime ParseRecordDateTime(const QString& text);
// Forgiving: 0 for a text that is no date-time.
TDateTime ParseRecordDateTimeDef(const QString& text);

// Free texts (names, rules, descriptions) may hold the separators of the
// records they travel in. Writers escape "%", ";", "|", "~", ",", "'", CR and
// LF as "%" followed by two upper-case hex digits; readers turn exactly those
// eight sequences back (hex digits in any case) and leave any other "%" alone,
// so a text written before escaping existed still reads as it was.
QString EscapeRecordText(const QString& text);
QString UnescapeRecordText(const QString& text);

// Builds one record field by field.
class TRecordWriter {
public:
    // `trailing`: every field is followed by the separator (the record ends
    // with it); otherwise separators go only between fields.
    TRecordWriter(QChar separator, bool trailing);

    TRecordWriter& Int(qint64 value);
    TRecordWriter& Number(double value);          // "0.##"
    TRecordWriter& Flag(bool value);              // "1" / "0"
    TRecordWriter& Bool(bool value);              // "TRUE" / "FALSE"
    TRecordWriter& Text(const QString& text);     // as given
    TRecordWriter& Id(const QString& text);       // trimmed
    TRecordWriter& FreeText(const QString& text); // escaped
    TRecordWriter& DateTime(TDateTime localTime); // ISO-8601 UTC

    QString Result() const;

private:
    template <typename TText>
    TRecordWriter& Field(const TText& text);

    QString FText;
    QChar FSeparator;
    bool FTrailing;
    bool FEmpty = true;
};

// Reads the fields of one record by index (from 0). The conversions are the
// toolkit's own; the strict ones raise EConvertError. The fields are views
// into the record, which the reader keeps (a QString copy shares its text).
class TRecordReader {
public:
    TRecordReader(const QString& record, QChar separator);
    // Over a view: the text must outlive the reader.
    TRecordReader(QStringView record, QChar separator);

    qsizetype Count() const { return FFields.size(); }
    bool HasAtLeast(qsizetype count) const { return FFields.size() >= count; }

    QStringView View(qsizetype index) const { return FFields.at(index); }
    QString Raw(qsizetype index) const { return FFields.at(index).toString(); }
    QString Trimmed(qsizetype index) const { return FFields.at(index).trimmed().toString(); }
    // Unescaped, then trimmed.
    QString FreeText(qsizetype index) const;
    // Unescaped, as it stands.
    QString FreeTextUntrimmed(qsizetype index) const;

    int Int(qsizetype index) const;
    qint64 Int64(qsizetype index) const;
    int IntDef(qsizetype index) const;
    double Number(qsizetype index) const;
    double NumberDef(qsizetype index) const;
    bool IntFlag(qsizetype index) const;
    bool TextFlag(qsizetype index) const;
    bool Bool(qsizetype index) const;
    TDateTime DateTime(qsizetype index) const;
    TDateTime DateTimeDef(qsizetype index) const;

private:
    void Split(QStringView record, QChar separator);

    QString FRecord;
    QVarLengthArray<QStringView, 32> FFields;
};

// Reads every line of a text with `decode`, skipping the lines it rejects.
// A conversion error of a line ends the reading and reaches the caller.
template <typename T, typename Decode>
QList<T> DecodeRecordLines(const QString& text, Decode&& decode)
{
    QList<T> result;
    ForEachRecordLine(text, [&](QStringView line) {
        T value{};
        bool decoded = false;
        if constexpr (std::is_invocable_v<Decode, QStringView, T&>)
            decoded = decode(line, value);
        else
            decoded = decode(line.toString(), value);
        if (decoded)
            result.append(std::move(value));
    });
    return result;
}

template <typename T>
QList<T> DecodeRecordLines(const QString& text, bool (*decode)(const QString&, T&))
{
    return DecodeRecordLines<T, bool (*)(const QString&, T&)>(text, std::move(decode));
}
