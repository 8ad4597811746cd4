/*
 * Pins down helpers for text, files, paths, wide buffers and integers, mostly through tables of
 * inputs and expected results. The rows concentrate on the edges: empty input, separators at
 * either end, mixed line breaks, and values at or just past a limit. Tests that touch the disk
 * work in a QTemporaryDir, which removes its contents when it goes out of scope.
 */
#include <model/text_utils.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

TEST(TextUtils, ExtractToken)
{
    const struct {
        const char *text, *token, *rest;
    } cases[] = {
        {"abc", "abc", ""},
        {"a;b;c", "a", "b;c"},
        {";b", "", "b"},
        {"a;", "a", ""},
        {"", "", ""},
        {";", "", ""},
    };
    for (const auto& c : cases) {
        // The helper changes its argument, so both results are checked: "a;b;c" yields "a" and
        // leaves "b;c", with the separator gone from both. "a" and "a;" end up the same, so a
        // caller cannot tell whether a separator followed.
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ExtractToken(text, QLatin1Char(';')), QString::fromUtf8(c.token)) << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(TextUtils, SplitToStringList)
{
    // A separator closes an item and does not open the next one: "a;b;" gives two items and ";"
    // one empty item, while empty text gives none.
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"a;;b", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"a;b;", {QStringLiteral("a"), QStringLiteral("b")}},
        {"", {}},
        {";", {QString()}},
        {"x", {QStringLiteral("x")}},
        {";;", {QString(), QString()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitToStringList(QString::fromUtf8(c.text), QLatin1Char(';')), c.items)
            << c.text;
}

TEST(TextUtils, CopyAndPad)
{
    const QString text = QStringLiteral("abcdef");
    // Positions count from 1, so 3 starts at "c". Position 0 means the whole text, and 7 lies past
    // the six characters.
    EXPECT_EQ(CopyToEnd(text, 3), QStringLiteral("cdef"));
    EXPECT_EQ(CopyToEnd(text, 1), text);
    EXPECT_EQ(CopyToEnd(text, 0), text);
    EXPECT_EQ(CopyToEnd(text, 7), QString());
    EXPECT_EQ(CopyHead(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(CopyHead(text, 10), text);
    EXPECT_EQ(CopyHead(text, -1), QString());
    // The width is a minimum: text that is already longer is returned whole, never cut.
    EXPECT_EQ(PadLeft(QStringLiteral("7"), QLatin1Char('0'), 3), QStringLiteral("007"));
    EXPECT_EQ(PadLeft(QStringLiteral("1234"), QLatin1Char('0'), 3), QStringLiteral("1234"));
    EXPECT_EQ(PadLeft(QString(), QLatin1Char(' '), 2), QStringLiteral("  "));
}

TEST(TextUtils, TrimQuotes)
{
    // Outer white space goes first, then the quotes, even when nested: " '\"x\"' " becomes "x".
    // White space inside the quotes stays, as in " x ", and so do quotes in the middle of the
    // text.
    const struct {
        const char *text, *expected;
    } cases[] = {
        {" '\"x\"' ", "x"},
        {"\t\"a b\"\r\n", "a b"},
        {"'it''s'", "it''s"},
        {"\"\"", ""},
        {"plain", "plain"},
        {"  ' x ' ", " x "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimQuotes(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
}

TEST(TextUtils, ParseLeadingInt)
{
    // Only digits from the very first character count, so a leading blank or minus sign gives the
    // default, here -1. A number above 2147483647 also gives the default and is not clamped.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"123abc", 123},
        {"42", 42},
        {"abc", -1},
        {"", -1},
        {" 5", -1},
        {"-5", -1},
        {"007x", 7},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        // The two functions must agree on every row.
        EXPECT_EQ(ParseLeadingInt(QString::fromUtf8(c.text), -1), c.expected) << c.text;
        EXPECT_EQ(StrToLeadingIntDef(QString::fromUtf8(c.text), -1), c.expected) << c.text;
    }
}

TEST(TextUtils, TextLines)
{
    // CR LF is one break, but LF CR is two, which makes "a\n\rb" three lines. A break at the end
    // does not start another line.
    const struct {
        const char* text;
        int count;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"a\n", 1},
        {"a\r\nb", 2},
        {"a\rb\nc", 3},
        {"a\n\n", 2},
        {"\n", 1},
        {"a\n\rb", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountTextLines(QString::fromUtf8(c.text)), c.count) << c.text;

    // Lines count from 0 and both ends of a range are included. The result is joined with CR LF
    // whatever the source used, without a final break. An end past the last line is cut back, so
    // 2..10 gives l2 and l3, while a negative start, a start past the end or a reversed range
    // gives nothing.
    const QString text = QStringLiteral("l0\nl1\r\nl2\rl3\n");
    const struct {
        int from, to;
        const char* expected;
    } ranges[] = {
        {0, 0, "l0"},
        {1, 2, "l1\r\nl2"},
        {2, 10, "l2\r\nl3"},
        {-1, 2, ""},
        {4, 5, ""},
        {3, 2, ""},
        {0, 3, "l0\r\nl1\r\nl2\r\nl3"},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(GetTextLines(text, r.from, r.to), QString::fromUtf8(r.expected))
            << r.from << ".." << r.to;
}

TEST(TextUtils, FilesRoundTripInUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("notes.txt"));
    const QString text = QStringLiteral("Größe 1,5 €\nzweite Zeile");
    SaveTextToFile(text, name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text.toUtf8()); // no byte-order mark, no line-end change
    file.close();
    // Loading is not the exact inverse of saving: line ends become CR LF and the last line gains
    // one.
    EXPECT_EQ(LoadTextFromFile(name), QStringLiteral("Größe 1,5 €\r\nzweite Zeile\r\n"));

    // Saving empty text must replace the earlier content, and loading must not add a line end to
    // it.
    SaveTextToFile(QString(), name);
    EXPECT_EQ(LoadTextFromFile(name), QString());
}

TEST(TextUtils, LoadHonoursTheByteOrderMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString expected = QStringLiteral("Zürich\r\n€\r\n");
    const QString plain = QStringLiteral("Zürich\n€");
    // The UTF-16 row copies the string's units, two bytes each, in the machine's own order, which
    // fits its FF FE mark on a little-endian machine.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"utf8-bom", QByteArray("\xEF\xBB\xBF") + plain.toUtf8()},
        {"utf16le",
            QByteArray("\xFF\xFE")
                + QByteArray(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2)},
        {"utf8", plain.toUtf8()},
    };
    for (const auto& c : cases) {
        const QString name = dir.filePath(QLatin1String(c.name));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.data);
        // Closing flushes the buffered bytes, so the load below sees the whole file.
        file.close();
        EXPECT_EQ(LoadTextFromFile(name), expected) << c.name;
    }
}

TEST(TextUtils, FileErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(LoadTextFromFile(dir.filePath(QStringLiteral("missing.txt"))), EFOpenError);
    // Missing parent folders are not created on saving.
    EXPECT_THROW(SaveTextToFile(QStringLiteral("x"), dir.filePath(QStringLiteral("no/such/dir/f"))),
        EFCreateError);
}

TEST(TextUtils, Paths)
{
    // Exactly one slash ends up between the parts, and an empty folder adds none, which keeps a
    // relative name relative.
    const struct {
        const char *folder, *name, *joined;
    } joins[] = {
        {"/home/u", "a.txt", "/home/u/a.txt"},
        {"/home/u/", "a.txt", "/home/u/a.txt"},
        {"", "a.txt", "a.txt"},
        {"/", "etc", "/etc"},
        {"rel", "x", "rel/x"},
    };
    for (const auto& j : joins)
        EXPECT_EQ(JoinPath(QString::fromUtf8(j.folder), QString::fromUtf8(j.name)),
            QString::fromUtf8(j.joined));
    // The path is cut at its last slash, so "/home/u/" gives "/home/u". For a file in the root the
    // slash itself is kept.
    const struct {
        const char *path, *dir;
    } dirs[] = {
        {"/home/u/a.txt", "/home/u"},
        {"/a.txt", "/"},
        {"a.txt", ""},
        {"/home/u/", "/home/u"},
        {"rel/x", "rel"},
        {"", ""},
    };
    for (const auto& d : dirs)
        EXPECT_EQ(GetFileDir(QString::fromUtf8(d.path)), QString::fromUtf8(d.dir)) << d.path;
}

TEST(TextUtils, WideBuffers)
{
    const char16_t buffer[] = {u'a', u'b', 0, u'c'};
    // The size is in bytes, here 8, and the text ends at the zero unit before "c".
    EXPECT_EQ(WideBufToString(buffer, sizeof buffer), QStringLiteral("ab"));
    EXPECT_EQ(WideBufToString(buffer, 3), QStringLiteral("a")); // an odd byte is dropped
    EXPECT_EQ(WideBufToString(nullptr, 8), QString());
    EXPECT_EQ(WideStrLen(u"hello"), 5);
    EXPECT_EQ(WideStrLen(nullptr), 0);
}

TEST(TextUtils, IntegerHelpers)
{
    EXPECT_EQ(IntMin(3, -2), -2);
    EXPECT_EQ(IntMax(3, -2), 3);
    EXPECT_EQ(SmallerInt(5, 5), 5);
    EXPECT_EQ(LargerInt(-1, 0), 0);
    // Both bounds belong to the range: 1 and 10 pass unchanged, while 0 and 11 move to the nearest
    // bound.
    const struct {
        int value, low, high;
        bool inRange;
        int clamped;
    } cases[] = {
        {5, 1, 10, true, 5},
        {1, 1, 10, true, 1},
        {10, 1, 10, true, 10},
        {0, 1, 10, false, 1},
        {11, 1, 10, false, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIntInRange(c.value, c.low, c.high), c.inRange) << c.value;
        EXPECT_EQ(ClampInt(c.value, c.low, c.high), c.clamped) << c.value;
    }
    EXPECT_EQ(IfThenInt(true, 1, 2), 1);
    EXPECT_EQ(IfThenInt(false, 1, 2), 2);
    // Compares the characters, not the pointers.
    EXPECT_STREQ(IfThenPChar(false, "yes", "no"), "no");
}
