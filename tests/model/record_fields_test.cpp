/*
 * Checks the text format of records: splitting them into fields and lines, converting fields to
 * and from numbers, flags and dates, and escaping free text so that it cannot be taken for a
 * separator. Many conversions come in two forms, a strict one that throws EConvertError and a Def
 * one that returns a fallback, and the tables run both over the same inputs. TRecordWriter and
 * TRecordReader put these pieces together, so their tests follow those of the single functions.
 */
#include <model/exception.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

namespace {

// Builds the expected lists from UTF-8 literals, which keeps the tables below short.
QStringList List(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

TEST(SplitRecordFields, TrailingAndAdjacentSeparators)
{
    // A separator ends a field, so a trailing one does not open another: "a;" is one field and
    // "a;b;;" is three, the last of them empty. An empty record has no fields, while ";" has one
    // empty field.
    const struct {
        const char* record;
        QStringList fields;
    } cases[] = {
        {"", {}},
        {"a", List({"a"})},
        {"a;", List({"a"})},
        {";", List({""})},
        {";;", List({"", ""})},
        {"a;;b", List({"a", "", "b"})},
        {"a;b;;", List({"a", "b", ""})},
        {" a ; b ", List({" a ", " b "})},
        {"a|b;c", List({"a|b", "c"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRecordFields(QString::fromUtf8(c.record), u';'), c.fields) << c.record;
}

TEST(SplitRecordLines, AnyLineBreakSplits)
{
    // "\r\n" is a single break, but "\n\r" is two, which leaves an empty line between them. As
    // with fields, a break at the very end adds no line.
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", List({"a"})},
        {"a\r\nb", List({"a", "b"})},
        {"a\nb\rc\r\nd", List({"a", "b", "c", "d"})},
        {"a\r\n", List({"a"})},
        {"a\r\n\r\nb", List({"a", "", "b"})},
        {"a\n\rb", List({"a", "", "b"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRecordLines(QString::fromUtf8(c.text)), c.lines) << c.text;
    // Joining uses "\r\n" whatever kind of break the lines were split at, and puts none after the
    // last line.
    EXPECT_EQ(JoinRecordLines(List({"a", "b", "c"})), QStringLiteral("a\r\nb\r\nc"));
    EXPECT_EQ(JoinRecordLines({}), QString());
}

TEST(RecordConversions, IntegersStrictAndForgiving)
{
    // Blanks around the number and a leading sign are accepted. Fractions, hex notation, inner
    // blanks and trailing letters make the whole text invalid; no leading part such as the 12 of
    // "12x" is taken.
    const struct {
        const char* text;
        bool valid;
        qint64 value;
    } cases[] = {
        {"0", true, 0},         {"47972", true, 47972}, {" 12 ", true, 12},
        {"-1", true, -1},       {"+7", true, 7},        {"", false, 0},
        {"abc", false, 0},      {"1.5", false, 0},      {"12x", false, 0},
        {"0x10", false, 0},     {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.valid) {
            EXPECT_EQ(RecordStrToInt(text), c.value) << c.text;
            EXPECT_EQ(RecordStrToInt64(text), c.value) << c.text;
        } else {
            EXPECT_THROW(RecordStrToInt(text), EConvertError) << c.text;
            EXPECT_THROW(RecordStrToInt64(text), EConvertError) << c.text;
        }
        EXPECT_EQ(RecordStrToIntDef(text, 0), c.valid ? c.value : 0) << c.text;
        // The fallback of -5 differs from every valid value in the table, so a fallback cannot be
        // mistaken for a parsed zero.
        EXPECT_EQ(RecordStrToInt64Def(text, -5), c.valid ? c.value : -5) << c.text;
    }
    // Beyond 32 bits the narrow reader refuses rather than wrapping.
    EXPECT_THROW(RecordStrToInt(QStringLiteral("4294967296")), EConvertError);
    // 4294967296 is 2 to the power of 32 and would wrap to 0 in 32 bits; the fallback of 3 shows
    // that the overflow was noticed.
    EXPECT_EQ(RecordStrToIntDef(QStringLiteral("4294967296"), 3), 3);
    // This is 2 to the power of 53 plus 1, which a double cannot hold, so a reader that went
    // through floating point would return a value one lower.
    EXPECT_EQ(RecordStrToInt64(QStringLiteral("9007199254740993")), 9007199254740993LL);
}

TEST(RecordConversions, FlagsAndSuccessWords)
{
    EXPECT_EQ(RecordBoolText(true), QStringLiteral("TRUE"));
    EXPECT_EQ(RecordBoolText(false), QStringLiteral("FALSE"));
    for (const char* text : {"TRUE", "true", " True ", "tRuE"})
        EXPECT_TRUE(RecordTextToBool(QString::fromUtf8(text))) << text;
    // Only the whole word TRUE, in any case and with blanks around it, counts as true. Anything
    // else is false without an error, even "1", which the flag readers below take as true.
    for (const char* text : {"FALSE", "", "1", "T", "TRUE1", "yes"})
        EXPECT_FALSE(RecordTextToBool(QString::fromUtf8(text))) << text;

    EXPECT_EQ(RecordFlagText(true), QStringLiteral("1"));
    EXPECT_EQ(RecordFlagText(false), QStringLiteral("0"));
    const struct {
        const char* text;
        bool textFlag;
    } flags[] = {{"", false}, {"0", false}, {" 0 ", false}, {"1", true}, {"2", true}, {"x", true}, {"-1", true}};
    // Here only empty text and "0", after trimming, are false; any other text is true, and nothing
    // throws.
    for (const auto& f : flags)
        EXPECT_EQ(RecordTextFlag(QString::fromUtf8(f.text)), f.textFlag) << f.text;

    // The integer flag must be a number: any value but zero is true, while empty or non-numeric
    // text throws, unlike RecordTextFlag.
    EXPECT_TRUE(RecordIntFlag(QStringLiteral("1")));
    EXPECT_TRUE(RecordIntFlag(QStringLiteral("-3")));
    EXPECT_FALSE(RecordIntFlag(QStringLiteral("0")));
    EXPECT_THROW(RecordIntFlag(QStringLiteral("")), EConvertError);
    EXPECT_THROW(RecordIntFlag(QStringLiteral("yes")), EConvertError);
}

TEST(RecordText, EscapesEverySeparatorAndPercent)
{
    EXPECT_EQ(EscapeRecordText(QStringLiteral("plain text")), QStringLiteral("plain text"));
    // The percent sign is escaped along with the separators; otherwise text that already held
    // "%3B" would come back as ";".
    EXPECT_EQ(EscapeRecordText(QStringLiteral("a;b|c~d,e'f%g\r\nh")),
              QStringLiteral("a%3Bb%7Cc%7Ed%2Ce%27f%25g%0D%0Ah"));
    // Characters outside the set, quotes and non-Latin text stay as they are.
    EXPECT_EQ(EscapeRecordText(QStringLiteral("\"Ça va\" & <b>")), QStringLiteral("\"Ça va\" & <b>"));
}

TEST(RecordText, RoundTripsAnyText)
{
    const char* texts[] = {
        "", "%", "%%", "%25", "%3B", "100% sure", "O'Brien", "Rule 4; deductions | apply ~ 5,5",
        "line1\r\nline2\nline3\r", "ends with %", "%3", "mixed %7c and %7C", "€ und ß",
    };
    for (const char* t : texts) {
        const QString text = QString::fromUtf8(t);
        const QString escaped = EscapeRecordText(text);
        // The percent sign is not in this list because the escapes themselves contain it.
        for (QChar forbidden : {u';', u'|', u'~', u',', u'\'', u'\r', u'\n'})
            EXPECT_FALSE(escaped.contains(forbidden)) << t;
        // The text "%3B" is written as "%253B", and decoding it once gives "%3B" again.
        EXPECT_EQ(UnescapeRecordText(escaped), text) << t;
    }
}

TEST(RecordText, ReadingLeavesUnknownSequencesAlone)
{
    // Only the sequences that escaping produces are decoded, with hex digits in either case, so
    // "%41" stays as it is. Decoding is a single pass: "%252C" becomes "%2C" and not a comma, and
    // in "%%3B" the first percent stays while the second starts a sequence.
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"50% off", "50% off"},   {"%41", "%41"},         {"%", "%"},
        {"%2", "%2"},             {"%3b%7c", ";|"},       {"a%0d%0Ab", "a\r\nb"},
        {"%zz", "%zz"},           {"%%3B", "%;"},         {"%252C", "%2C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeRecordText(QString::fromUtf8(c.text)), QString::fromUtf8(c.decoded)) << c.text;
}

TEST(TRecordWriter, SeparatorsBetweenOrAfterFields)
{
    // With false, separators stand only between fields. Id trims its text, and the number is
    // written with a decimal point.
    TRecordWriter between(u';', false);
    between.Int(47972).Number(2.5).Text(QStringLiteral("B")).Id(QStringLiteral(" 123 ")).Bool(true);
    EXPECT_EQ(between.Result(), QStringLiteral("47972;2.5;B;123;TRUE"));

    // With true, a separator follows each field, so the empty last field still shows as the second
    // "|" at the end.
    TRecordWriter after(u'|', true);
    after.Int(1).Flag(false).FreeText(QStringLiteral("a|b")).Text(QString());
    EXPECT_EQ(after.Result(), QStringLiteral("1|0|a%7Cb||"));

    EXPECT_EQ(TRecordWriter(u';', false).Result(), QString());
}

TEST(TRecordReader, ReadsFieldsByIndex)
{
    // Six separators end six fields, the last one empty; the final ";" does not start a seventh.
    const TRecordReader reader(QStringLiteral(" 5 ;2,5;x; a%3Bb ;1;;"), u';');
    ASSERT_EQ(reader.Count(), 6);
    EXPECT_TRUE(reader.HasAtLeast(6));
    EXPECT_FALSE(reader.HasAtLeast(7));
    EXPECT_EQ(reader.Int(0), 5);
    // The reader takes a decimal comma, although the writer above produces a point.
    EXPECT_DOUBLE_EQ(reader.Number(1), 2.5);
    EXPECT_THROW(reader.Number(2), EConvertError);
    // The same field that makes Number throw gives 0 through the Def readers.
    EXPECT_DOUBLE_EQ(reader.NumberDef(2), 0);
    EXPECT_EQ(reader.IntDef(2), 0);
    // FreeText trims the blanks around the field and FreeTextUntrimmed keeps them; both decode
    // "%3B".
    EXPECT_EQ(reader.FreeText(3), QStringLiteral("a;b"));
    EXPECT_EQ(reader.FreeTextUntrimmed(3), QStringLiteral(" a;b "));
    EXPECT_TRUE(reader.IntFlag(4));
    EXPECT_FALSE(reader.TextFlag(5));
    EXPECT_EQ(reader.Raw(5), QString());
}

TEST(RecordDateTimes, ZeroDateMeansNoDate)
{
    // A date value of 0 stands for no date and is written as the first instant of year 1, which
    // reads back as 0, just as blank text does.
    EXPECT_EQ(FormatRecordDateTime(0), QStringLiteral("0001-01-01T00:00:00.000Z"));
    const struct {
        const char* text;
        bool valid;
        bool zero;
    } cases[] = {
        {"", true, true},
        {"  ", true, true},
        {"0001-01-01T00:00:00.000Z", true, true},
        {" 0001-01-01T00:00:00Z ", true, true},
        {"2024-03-05T14:30:00.000Z", true, false},
        {"2024-03-05T15:30:00+01:00", true, false},
        {"yesterday", false, true},
        {"2024-13-05T14:30:00.000Z", false, true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.valid)
            EXPECT_EQ(ParseRecordDateTime(text) == 0, c.zero) << c.text;
        else
            EXPECT_THROW(ParseRecordDateTime(text), EConvertError) << c.text;
        // The Def form returns 0 for unreadable text, so the invalid rows expect zero as well.
        EXPECT_EQ(ParseRecordDateTimeDef(text) == 0, c.zero) << c.text;
    }
    // 15:30 at an offset of one hour is 14:30 UTC, so both texts must give the same value.
    EXPECT_DOUBLE_EQ(ParseRecordDateTime(QStringLiteral("2024-03-05T15:30:00+01:00")),
                     ParseRecordDateTime(QStringLiteral("2024-03-05T14:30:00.000Z")));

    const TDateTime local = EncodeDateTime(2024, 7, 1, 9, 15, 30, 250);
    // The written text carries milliseconds, and half a millisecond of tolerance allows for
    // rounding in the floating-point value.
    EXPECT_NEAR(ParseRecordDateTime(FormatRecordDateTime(local)), local, OneMillisecond / 2);
}
