/*
 * Checks the text and binary object streams from end to end: a sample object is written, compared
 * with expected text or bytes, read back and described again. The functions that save and load
 * files or devices wrap the object in a container, which is why its properties appear as
 * "Data.Caption"; ObjectToText and ReadObjectText work on the object directly, without that
 * prefix. The fixture registers the container and sample classes once, before any reading, since
 * children are created from their class names. Error tests go through the ReadError helper, which
 * hands the exception back for inspection.
 */
#include "stream_objects_fixture.h"

#include <model/component_stream.h>
#include <model/component_stream_forms.h>
#include <model/object_file.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

class ComponentStream : public ::testing::Test {
protected:
    // Registration is done before the first test, and so also before the threads of the last test
    // start to use the registry.
    static void SetUpTestSuite()
    {
        RegisterObjectFileClasses();
        RegisterSampleStreamClasses();
    }
};

// The sample object saved with the container name "Data".
const char GoldenText[] = "object Data: TObjectFile\r\n"
                          "  Data.Caption = 'It'#39's'\r\n"
                          "  Data.Notes = \r\n"
                          "    'line one'#13#10'lin'#233' two '#55357#56832' "
                          "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
                          "    'xxxxxxxx'\r\n"
                          "  Data.Enabled = False\r\n"
                          "  Data.Count = -42\r\n"
                          "  Data.BigCount = 1234567890123\r\n"
                          "  Data.Flags32 = 4000000000\r\n"
                          "  Data.Small = -7\r\n"
                          "  Data.OtherKind = skEventStart\r\n"
                          "  Data.Options = [soBack, soKeep]\r\n"
                          "  Data.Price = 1.010000000000000000\r\n"
                          "  Data.Huge = 1.5E20\r\n"
                          "  Data.Ratio = 1.5s\r\n"
                          "  Data.Lines.Strings = (\r\n"
                          "    'first'\r\n"
                          "    'it'#39's second')\r\n"
                          "  Data.Numbers = (\r\n"
                          "    3\r\n"
                          "    -1\r\n"
                          "    2000000000)\r\n"
                          "  Data.Blob = {00FF10}\r\n"
                          "  Data.Window.Kind = wkDaily\r\n"
                          "  Data.Window.DailyAt = 0.750000000000000000\r\n"
                          "  Data.Window.Minutes = 30\r\n"
                          "  Data.Items = <\r\n"
                          "    item\r\n"
                          "      Caption = 'one'\r\n"
                          "      Value = 1\r\n"
                          "      Amount = 2.500000000000000000\r\n"
                          "    end\r\n"
                          "    item\r\n"
                          "      Caption = 'two'\r\n"
                          "      Value = 2\r\n"
                          "      Amount = 5.000000000000000000\r\n"
                          "    end\r\n"
                          "    item\r\n"
                          "      Caption = 'three'\r\n"
                          "      Value = 3\r\n"
                          "      Amount = 7.500000000000000000\r\n"
                          "    end>\r\n"
                          "  Data.NoItems = <>\r\n"
                          "  Data.LinkedIdx = 2\r\n"
                          "  object First: TSampleChild\r\n"
                          "    Level = 1\r\n"
                          "  end\r\n"
                          "  object Second: TSampleChild\r\n"
                          "    Level = 2\r\n"
                          "  end\r\n"
                          "end\r\n";

// A file that cannot be opened gives an empty array, so the comparison in the calling test fails.
QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a text stream into a fresh sample object through the container and
// returns the error it raised (a default one when none).
EReadError ReadError(const QByteArray& text, TSampleObject& object, bool textForm = true)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    try {
        // The object is filled in place, so after an error the caller can look at what had been
        // read up to then.
        LoadObjectFromStream(buffer, object, textForm);
    } catch (const EReadError& e) {
        return e;
    }
    // Marks the test as failed but lets it go on, so the remaining rows of a table are still
    // checked with an empty error.
    ADD_FAILURE() << "no EReadError for:\n" << text.constData();
    return EReadError(QString());
}

QByteArray SampleProperty(const char* line)
{
    return QByteArray("object Data: TObjectFile\r\n  ") + line + "\r\nend\r\n";
}

} // namespace

TEST_F(ComponentStream, SavedFileMatchesGoldenText)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("sample.txt"));
    TSampleObject object;
    FillSampleObject(object);
    // The file is compared byte for byte, including order, indentation and line ends. Kind is
    // absent from it because the sample holds its default, skDaily.
    SaveObjectToFile(fileName, object, QStringLiteral("Data"));
    EXPECT_EQ(ReadAll(fileName), QByteArray(GoldenText));
}

TEST_F(ComponentStream, FileRoundTripRestoresEveryProperty)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("sample.txt"));
    TSampleObject saved;
    FillSampleObject(saved);
    saved.FPrice = 1.0 / 3.0;
    // Makes the notes far longer than one line of the text form, so the pieces have to be joined
    // again on loading.
    saved.FNotes += QString(200, QLatin1Char('y'));
    SaveObjectToFile(fileName, saved, QStringLiteral("Data"));

    TSampleObject loaded;
    loaded.FKind = TSampleObject::skNone; // the default is not in the file
    LoadObjectFromFile(fileName, loaded);
    // Set by hand because the file has no Kind line to restore it from; the saved object holds
    // skDaily.
    loaded.FKind = TSampleObject::skDaily;
    EXPECT_EQ(DescribeSampleObject(loaded), DescribeSampleObject(saved));
    // Text keeps 16 significant digits.
    EXPECT_DOUBLE_EQ(loaded.FPrice, 1.0 / 3.0);
    ASSERT_EQ(loaded.ChildCount(), 2);
    // Each child created by the reader is told that loading has finished, not just the root
    // object.
    EXPECT_TRUE(loaded.Child(0)->FLoaded);
    EXPECT_TRUE(loaded.Child(1)->FLoaded);
}

TEST_F(ComponentStream, BinaryCopyKeepsEveryBit)
{
    TSampleObject source;
    FillSampleObject(source);
    // The sum is 0.30000000000000004, which needs 17 digits; the 16 digits of the text form would
    // turn it into 0.3.
    source.FPrice = 0.1 + 0.2;
    source.FHuge = std::numeric_limits<double>::denorm_min();
    // Half a surrogate pair is not valid Unicode, and a detour through UTF-8 would replace it. The
    // binary form has to keep the plain 16-bit unit.
    source.FNotes = QString(QChar(0xD800)) + QStringLiteral("lone surrogate");
    const QByteArray binary = ObjectToBinary(source);

    TSampleObject copy;
    // The reader returns the number of bytes it used, here the whole array.
    EXPECT_EQ(ReadObjectBinary(binary, copy), binary.size());
    EXPECT_EQ(DescribeSampleObject(copy), DescribeSampleObject(source));
    EXPECT_EQ(copy.FPrice, 0.1 + 0.2);
    EXPECT_EQ(copy.FHuge, std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(copy.FNotes, source.FNotes);
    // Writing the copy again must give the same bytes, which also catches differences that the
    // description leaves out.
    EXPECT_EQ(ObjectToBinary(copy), binary);
}

TEST_F(ComponentStream, MissingFileChangesNothing)
{
    QTemporaryDir dir;
    TSampleObject object;
    FillSampleObject(object);
    const QString before = DescribeSampleObject(object);
    // A missing file is not an error and leaves the object as it was, unlike a path that exists
    // but cannot be opened, which raises EFOpenError.
    LoadObjectFromFile(dir.filePath(QStringLiteral("missing.txt")), object);
    EXPECT_EQ(DescribeSampleObject(object), before);
}

TEST_F(ComponentStream, TextAndBinaryFormsDoNotMix)
{
    TSampleObject object;
    FillSampleObject(object);
    QBuffer text;
    text.open(QIODevice::ReadWrite);
    SaveObjectToStream(text, object, QStringLiteral("Data"), true);
    QBuffer binary;
    binary.open(QIODevice::ReadWrite);
    SaveObjectToStream(binary, object, QStringLiteral("Data"), false);

    TSampleObject target;
    const EReadError textAsBinary = ReadError(text.data(), target, false);
    // The binary reader refuses text by its format before it touches the target.
    EXPECT_EQ(textAsBinary.Reason(), QString::fromUtf16(SReadInvalidFormat));
    const EReadError binaryAsText = ReadError(binary.data(), target, true);
    EXPECT_EQ(binaryAsText.Line(), 1);
    // Neither attempt stored a value, so the caption is still empty.
    EXPECT_EQ(target.FCaption, QString());
}

TEST_F(ComponentStream, StreamsReadFromTheCurrentPositionAndStopBehindTheObject)
{
    TSampleObject first;
    first.FCaption = QStringLiteral("first");
    TSampleObject second;
    second.FCaption = QStringLiteral("second");
    for (const bool textForm : {true, false}) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        buffer.write("head");
        SaveObjectToStream(buffer, first, QStringLiteral("Data"), textForm);
        SaveObjectToStream(buffer, second, QStringLiteral("Data"), textForm);
        buffer.write("tail");
        // Skips the four bytes of "head": loading begins at the device's current position, not at
        // its start.
        buffer.seek(4);
        TSampleObject a;
        TSampleObject b;
        LoadObjectFromStream(buffer, a, textForm);
        // This works only if the first load leaves the position directly behind its object. Input
        // read ahead has to be given back, or the second object would start in the middle.
        LoadObjectFromStream(buffer, b, textForm);
        EXPECT_EQ(a.FCaption, QStringLiteral("first")) << textForm;
        EXPECT_EQ(b.FCaption, QStringLiteral("second")) << textForm;
        // In text form the line break after the final "end" belongs to the object, so the next
        // byte is the first one of "tail".
        EXPECT_EQ(buffer.read(4), QByteArray("tail")) << textForm;
    }
}

TEST_F(ComponentStream, ErrorsNameLineAndPathAndKeepWhatWasRead)
{
    const struct {
        const char* text;
        const char16_t* reason;
        int line;
        const char* path;
    } cases[] = {
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  Data.Foo = 1\r\nend\r\n",
            SReadPropertyNotFound, 3, "Data.Data.Foo"},
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  object X: TNoSuchClass\r\n  "
         "end\r\nend\r\n",
            SReadClassNotFound, 3, "Data.X"},
        {"object Data: TObjectFile\n  Data.Caption = 'a'\n  Data.Notes = 'open\n  Data.Count = "
         "1\nend\n",
            SReadUnterminatedString, 3, "Data.Data.Notes"},
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  Data.Items = <\r\n    item\r\n   "
         "   Value = 1\r\n    end\r\n    item\r\n      Bad = 2\r\n    end>\r\nend\r\n",
            SReadPropertyNotFound, 8, "Data.Data.Items[1].Bad"},
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  Data.Count = 'text'\r\nend\r\n",
            SReadInvalidValue, 3, "Data.Data.Count"},
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  Data.Window.Nope.Kind = "
         "wkDaily\r\nend\r\n",
            SReadPropertyNotFound, 3, "Data.Data.Window.Nope.Kind"},
        {"object Data: TObjectFile\r\n  Data.Caption = 'a'\r\n  Data.Count = 1\r\n",
            SReadUnexpectedEnd, 4, "Data"},
    };
    for (const auto& c : cases) {
        TSampleObject object;
        const EReadError error = ReadError(QByteArray(c.text), object);
        const QString reason = QString::fromUtf16(c.reason);
        // The reason texts hold placeholders such as %1, so only the part before the first '%' is
        // compared. Without a '%', indexOf gives -1 and left(-1) returns the whole text.
        EXPECT_TRUE(error.Reason().startsWith(reason.left(reason.indexOf(QLatin1Char('%')))))
            << c.text << "\n" << error.what();
        EXPECT_EQ(error.Line(), c.line) << c.text;
        // A path begins with the name of the root object, followed by the property as written.
        // Items are counted from 0, so the bad property in the second item appears under Items[1].
        EXPECT_EQ(error.Path(), QString::fromLatin1(c.path)) << c.text;
        EXPECT_TRUE(error.Message().contains(QString::number(c.line))) << error.what();
        // Reading is not undone by an error: the caption came before the bad line and stays in the
        // object.
        EXPECT_EQ(object.FCaption, QStringLiteral("a")) << c.text;
    }
}

TEST_F(ComponentStream, ReaderTakesWhatOtherWritersWrite)
{
    // Covers forms the writer here does not produce: keywords and names in any case, bare line
    // feeds, doubled quotes, hexadecimal character codes, number suffixes and item positions. The
    // caption joins 'It''s', #$41 and 'b' into "It'sAb".
    const QByteArray text = "\xEF\xBB\xBF"
                            "OBJECT Data: TObjectFile\n"
                            "  data.caption = 'It''s' + \n"
                            "    #$41'b'\n"
                            "  Data.Price = 12.5c\n"
                            "  Data.Huge = 45000.25d\n"
                            "  Data.Ratio = 2\n"
                            "  Data.Count = $10\n"
                            "  Data.Kind = SKEVENTSTART\n"
                            "  Data.Enabled = TRUE\n"
                            "  Data.OldValue = 5\n"
                            "  Data.Options = []\n"
                            "  Data.Blob = {\n    0a0B\n    0C}\n"
                            "  Data.Items = <\n    ITEM [3]\n      Value = 9\n    End>\n"
                            "  Inherited First: TSampleChild [0]\n    Level = 8\n  END\n"
                            "  inline Third: TSampleChild\n    Level = 3\n  end\n"
                            "End";
    TSampleObject object;
    // An inherited block needs a child of that name to exist already; it changes this one's level
    // from 1 to 8 and adds no second child.
    object.AddChild(QStringLiteral("First"), 1);
    // Set beforehand so that the empty brackets in the text have something to clear.
    object.FOptions = TSampleObject::soLay;
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    LoadObjectFromStream(buffer, object, true);
    EXPECT_EQ(object.FCaption, QStringLiteral("It'sAb"));
    EXPECT_EQ(object.FPrice, 12.5);
    EXPECT_EQ(object.FHuge, 45000.25);
    EXPECT_EQ(object.FRatio, 2.0F);
    EXPECT_EQ(object.FCount, 16);
    EXPECT_EQ(object.FKind, TSampleObject::skEventStart);
    EXPECT_TRUE(object.FEnabled);
    // OldValue is left out when writing but accepted when reading, so streams that still contain
    // it load.
    EXPECT_EQ(object.FOldValue, 5);
    EXPECT_EQ(object.FOptions.toInt(), 0);
    EXPECT_EQ(object.FBlob, QByteArray::fromHex("0A0B0C"));
    ASSERT_EQ(object.FItems.Count(), 1);
    // The [3] after ITEM leaves no gap: the collection holds a single item at index 0.
    EXPECT_EQ(object.FItems[0].FValue, 9);
    ASSERT_EQ(object.ChildCount(), 2);
    EXPECT_EQ(object.Child(0)->Level(), 8);
    EXPECT_EQ(object.Child(1)->objectName(), QStringLiteral("Third"));
    // The text stops right after "End", so a missing final line break is accepted.
    EXPECT_EQ(buffer.pos(), text.size());
}

// Values are cut to 16 significant digits and padded with zeros to 18 decimals, so a third ends in
// "3300". From 1E15 upwards, and for 0.00012345 at the small end, the exponent form is used
// instead.
TEST_F(ComponentStream, FloatsInTheTextForm)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.01, "1.010000000000000000"},
        {-2, "-2.000000000000000000"},
        {0, "0.000000000000000000"},
        {1.0 / 3.0, "0.333333333333333300"},
        {123456.789, "123456.789000000000000000"},
        {999999999999999.0, "999999999999999.000000000000000000"},
        {1e15, "1E15"},
        {-1.5e20, "-1.5E20"},
        {1.0 / 3.0 * 1e16, "3.333333333333333E15"},
        {0.001, "0.001000000000000000"},
        {0.00012345, "1.2345E-4"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatStreamFloat(c.value), QByteArray(c.text)) << c.text;
        const double back = ParseStreamValueText(QString::fromLatin1(c.text)).AsFloat();
        // NaN does not equal even itself, so it needs its own test.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_DOUBLE_EQ(back, c.value) << c.text;
    }
}

TEST_F(ComponentStream, StringsInTheTextForm)
{
    // The longest string that stays on the property's line. With 70 characters the value moves to
    // its own lines, as pieces of 64 and 6 joined by a plus sign. Characters outside ASCII are
    // written as UTF-16 codes: U+1F600 becomes the pair 0xD83D and 0xDE00, or #55357#56832.
    const QString sixtyFour(64, QLatin1Char('a'));
    const struct {
        QString value;
        QByteArray line;
    } cases[] = {
        {QStringLiteral("It's"), "  Data.Caption = 'It'#39's'\r\n"},
        {QStringLiteral("'"), "  Data.Caption = #39\r\n"},
        {QStringLiteral("a\r\nb"), "  Data.Caption = 'a'#13#10'b'\r\n"},
        {QStringLiteral("caf\u00e9"), "  Data.Caption = 'caf'#233\r\n"},
        {QStringLiteral("\U0001F600"), "  Data.Caption = #55357#56832\r\n"},
        {sixtyFour, "  Data.Caption = '" + sixtyFour.toLatin1() + "'\r\n"},
        {sixtyFour + QStringLiteral("bbbbbb"),
            "  Data.Caption = \r\n    '" + sixtyFour.toLatin1() + "' +\r\n    'bbbbbb'\r\n"},
    };
    for (const auto& c : cases) {
        TSampleObject object;
        object.FCaption = c.value;
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        SaveObjectToStream(buffer, object, QStringLiteral("Data"), true);
        EXPECT_TRUE(buffer.data().contains(c.line)) << buffer.data().constData();
        // Saving left the position at the end of the buffer, and loading starts at the current
        // position.
        buffer.seek(0);
        TSampleObject loaded;
        LoadObjectFromStream(buffer, loaded, true);
        EXPECT_EQ(loaded.FCaption, c.value);
    }
}

TEST_F(ComponentStream, BinaryDataBreaksLinesFrom32Bytes)
{
    // Builds count consecutive byte values beginning at from, so a lost or swapped line would show
    // in the comparison.
    const auto line = [](int from, int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>(from + i);
        return bytes;
    };
    // 31 bytes still fit behind the property name. From 32 on the digits start on a new line with
    // 32 bytes each, so 40 bytes make one line of 32 and one of 8.
    const struct {
        QByteArray data;
        QByteArray text;
    } cases[] = {
        {line(0, 31), "  Data.Blob = {" + line(0, 31).toHex().toUpper() + "}\r\n"},
        {line(0, 32), "  Data.Blob = {\r\n    " + line(0, 32).toHex().toUpper() + "}\r\n"},
        {line(0, 40),
            "  Data.Blob = {\r\n    " + line(0, 32).toHex().toUpper() + "\r\n    "
                + line(32, 8).toHex().toUpper() + "}\r\n"},
    };
    for (const auto& c : cases) {
        TSampleObject object;
        object.FBlob = c.data;
        const QByteArray text = ObjectToText(object);
        TSampleObject loaded;
        ReadObjectText(text, loaded);
        EXPECT_EQ(loaded.FBlob, c.data);
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        SaveObjectToStream(buffer, object, QStringLiteral("Data"), true);
        EXPECT_TRUE(buffer.data().contains(c.text)) << buffer.data().constData();
    }
}

TEST_F(ComponentStream, StoredTestsAndDefaultsDecideWhatIsWritten)
{
    TSampleObject object;
    object.FOldValue = 9;
    object.FSecret = QStringLiteral("hidden");
    object.Window()->FKind = TSampleWindow::wkFixed;
    // The minutes are stored only for the daily kind. With the default kind there is nothing to
    // write for the window, so it does not appear at all, although the minutes are set.
    object.Window()->FMinutes = 30;
    QByteArray text = ObjectToText(object);
    EXPECT_FALSE(text.contains("OldValue"));
    EXPECT_FALSE(text.contains("Secret"));
    EXPECT_FALSE(text.contains("Window")); // the kind's default, minutes not stored
    EXPECT_FALSE(text.contains("LinkedIdx"));
    EXPECT_TRUE(text.contains("  Enabled = False\r\n")); // an ordinal without a default
    EXPECT_TRUE(text.contains("  Count = 0\r\n"));
    EXPECT_TRUE(text.contains("  Options = []\r\n"));
    EXPECT_TRUE(text.contains("  Items = <>\r\n"));

    // The stored test is asked at each write, so the same object now includes its secret.
    object.FStoreSecret = true;
    object.Window()->FKind = TSampleWindow::wkDaily;
    // This differs from the default skDaily, so Kind has to be written; left out, it could not be
    // told from the default when read.
    object.FKind = TSampleObject::skNone;
    text = ObjectToText(object);
    EXPECT_TRUE(text.contains("  Secret = 'hidden'\r\n"));
    EXPECT_TRUE(text.contains("  Window.Minutes = 30\r\n"));
    EXPECT_TRUE(text.contains("  Kind = skNone\r\n"));
}

TEST_F(ComponentStream, PublishedPropertiesInDeclarationOrderInheritedFirst)
{
    const TStreamClassInfo& info = StreamClassInfo(&TSampleObject::staticMetaObject);
    QStringList names;
    for (const TPropertyInfo& property : info.Properties())
        names.append(property.Name);
    EXPECT_EQ(names.mid(0, 4),
        (QStringList{QStringLiteral("Tag"), QStringLiteral("Caption"), QStringLiteral("Notes"),
            QStringLiteral("Empty")}));
    EXPECT_EQ(names.last(), QStringLiteral("Secret"));
    // Property names are looked up without regard to case, which lets the reader accept
    // "data.caption".
    const TPropertyInfo* kind = info.Find(QStringLiteral("kind"));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->Kind, TPropertyKind::pkEnum);
    EXPECT_TRUE(kind->HasDefault);
    EXPECT_EQ(kind->Default, TStreamValue::Ident(QStringLiteral("skDaily")));
    EXPECT_EQ(info.Find(QStringLiteral("Options"))->Kind, TPropertyKind::pkSet);
    EXPECT_EQ(info.Find(QStringLiteral("Items"))->Kind, TPropertyKind::pkCollection);
    EXPECT_EQ(info.Find(QStringLiteral("Window"))->Kind, TPropertyKind::pkObject);
    EXPECT_EQ(info.Find(QStringLiteral("Lines"))->Kind, TPropertyKind::pkStrings);
    // The property stays in the list although it is not written, because the reader still has to
    // find it by name.
    EXPECT_FALSE(info.Find(QStringLiteral("OldValue"))->ClassStored);
    // The object name is not a published property here; it travels in the header line of the
    // object.
    EXPECT_EQ(info.Find(QStringLiteral("objectName")), nullptr);
}

TEST_F(ComponentStream, ValuesOutOfRangeAreErrors)
{
    // Many values lie just past a limit: 2147483648 is 2^31, 9223372036854775808 is 2^63, and
    // character code 1114112 is one above the last code point, 0x10FFFF. The rest have the wrong
    // kind of value, unknown names or broken hexadecimal data.
    const char* lines[] = {
        "Data.Small = 40000",
        "Data.Count = 2147483648",
        "Data.Flags32 = -1",
        "Data.BigCount = 9223372036854775808",
        "Data.Caption = #1114112",
        "Data.Caption = #99999999999999999999",
        "Data.Ratio = 1E300",
        "Data.Price = 1E400",
        "Data.Kind = skNoSuchValue",
        "Data.Kind = 30",
        "Data.Options = [soBack, soNoSuch]",
        "Data.Numbers = (1 'a')",
        "Data.Lines.Strings = (1)",
        "Data.Blob = {ABC}",
        "Data.Blob = {XY}",
        "Data.Enabled = 1",
        "Data.Lines = ('a')",
        "Data.Window = 1",
        "Data.Items = 1",
        "Data.Caption = <>",
    };
    for (const char* line : lines) {
        // A fresh object for each line keeps one failed read from influencing the next.
        TSampleObject object;
        const EReadError error = ReadError(SampleProperty(line), object);
        EXPECT_EQ(error.Line(), 2) << line << " " << error.what();
    }
    TSampleObject object;
    // Read straight into the sample object, so the property has no "Data." prefix. The header
    // still names TObjectFile: the class of the root is not compared with the object being filled.
    ReadObjectText(SampleProperty("Caption = #1114111"), object);
    EXPECT_EQ(object.FCaption, QString::fromUcs4(U"\U0010FFFF"));
    // Hexadecimal numbers are 64 bits: negated, the lowest has no positive.
    ReadObjectText(SampleProperty("BigCount = -$8000000000000000"), object);
    EXPECT_EQ(object.FBigCount, std::numeric_limits<qint64>::min());
    ReadObjectText(SampleProperty("BigCount = -$1"), object);
    EXPECT_EQ(object.FBigCount, -1);
    // A number is taken for an enumeration only when it is one of its values.
    ReadObjectText(SampleProperty("Kind = 2"), object);
    EXPECT_EQ(object.FKind, TSampleObject::skEventStart);
}

TEST_F(ComponentStream, PublishedPropertyWinsOverAnExtraOfTheSameName)
{
    TSampleObject object;
    ReadObjectText("object TSampleObject\r\n  LinkedIdx = 4\r\nend\r\n", object);
    EXPECT_EQ(object.FLinkedIdx, 4);
    const EReadError error = ReadError(SampleProperty("Data.linkedidx = 'x'"), object);
    // The text value is refused by the published integer property; the reader does not go on to
    // try the extra of the same name.
    EXPECT_EQ(error.Reason(), QString::fromUtf16(SReadInvalidValue));
    // The sample also defines an extra "Caption"; the published one is read.
    ReadObjectText(SampleProperty("Caption = 'x'"), object);
    EXPECT_EQ(object.FCaption, QStringLiteral("x"));
    // Still 4 from the first read: a refused value is not stored.
    EXPECT_EQ(object.FLinkedIdx, 4);
}

TEST_F(ComponentStream, ChildrenComeOnlyFromRegisteredClassesTheParentTakes)
{
    const struct {
        const char* text;
        QString reason;
    } cases[] = {
        {"object TSampleObject\r\n  object X: TSampleObject\r\n  end\r\nend\r\n",
            QString::fromUtf16(SReadInvalidChild)
                .arg(QStringLiteral("TSampleObject"), QStringLiteral("TSampleObject"))},
        {"object TSampleObject\r\n  inherited Nope: TSampleChild\r\n  end\r\nend\r\n",
            QString::fromUtf16(SReadAncestorNotFound).arg(QStringLiteral("Nope"))},
        {"object TSampleObject\r\n  object X: TSampleItem\r\n  end\r\nend\r\n",
            QString::fromUtf16(SReadClassNotFound).arg(QStringLiteral("TSampleItem"))},
    };
    for (const auto& c : cases) {
        TSampleObject object;
        try {
            ReadObjectText(QByteArray(c.text), object);
            ADD_FAILURE() << c.text;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Reason(), c.reason);
            EXPECT_EQ(e.Line(), 2);
        }
        EXPECT_FALSE(object.FLoaded) << "Loaded runs only after a whole read";
    }
}

namespace {

// Holds one child at most: a second child block replaces the first.
class TOneChildHolder : public TComponent {
public:
    // The pointers are borrowed; the holder keeps ownership and a later adoption can make them
    // invalid.
    QList<TStreamable*> StreamChildren() const override
    {
        return FOnly ? QList<TStreamable*>({FOnly.get()}) : QList<TStreamable*>();
    }
    // Announces that AdoptStreamChild may destroy a child that was adopted earlier, as its reset
    // does.
    bool MayDropStreamChild() const override { return true; }
    // Takes ownership only of a TSampleChild. For any other class it returns null, and the
    // argument still owns the child and destroys it.
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override
    {
        auto* typed = dynamic_cast<TSampleChild*>(child.get());
        if (!typed)
            return nullptr;
        // Released only after the cast has succeeded, so a refused child is not leaked.
        child.release();
        // Destroys the previous child at once; a reader that had kept its pointer for the later
        // Loaded call would use freed memory.
        FOnly.reset(typed);
        return typed;
    }
    std::unique_ptr<TSampleChild> FOnly;
};

} // namespace

TEST_F(ComponentStream, AChildReplacedWhileReadingIsNeverCalledLoaded)
{
    const QByteArray text = "object TOneChildHolder\r\n"
                            "  object First: TSampleChild\r\n"
                            "    Level = 1\r\n"
                            "  end\r\n"
                            "  object Second: TSampleChild\r\n"
                            "    Level = 2\r\n"
                            "  end\r\n"
                            "end\r\n";
    for (const bool textForm : {true, false}) {
        // The holder class needs no registration because the root object already exists; only the
        // children are created from their names.
        TOneChildHolder holder;
        if (textForm) {
            ReadObjectText(text, holder);
        } else {
            // The binary form of the same two blocks.
            QByteArray binary;
            // The sink writes into the array, which is declared first and so outlives it. The
            // calls keep the order of the stream: header, properties, end of properties, children,
            // end of object.
            const std::unique_ptr<TStreamSink> sink = MakeBinarySink(binary);
            sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TOneChildHolder"), -1});
            sink->EndProperties();
            for (const int level : {1, 2}) {
                sink->BeginObject({TChildKind::ckObject, QStringLiteral("C%1").arg(level),
                    QStringLiteral("TSampleChild"), -1});
                sink->PropertyValue(QStringLiteral("Level"), TStreamValue::Integer(level));
                sink->EndProperties();
                sink->EndObject();
            }
            sink->EndObject();
            ReadObjectBinary(binary, holder);
        }
        ASSERT_NE(holder.FOnly, nullptr) << textForm;
        // Level 2 shows that the second block replaced the first.
        EXPECT_EQ(holder.FOnly->Level(), 2);
        EXPECT_TRUE(holder.FOnly->FLoaded);
    }
}

TEST_F(ComponentStream, ByteOrderMarkOnlyWhenANameNeedsIt)
{
    TSampleObject object;
    // An accented letter in a value is written as #233, so the text stays plain ASCII and needs no
    // mark.
    object.FCaption = QStringLiteral("\u00e9");
    EXPECT_TRUE(ObjectToText(object).startsWith("object TSampleObject\r\n"));
    object.setObjectName(QStringLiteral("D\u00e4ta"));
    const QByteArray text = ObjectToText(object);
    // Names cannot be written as character codes. The letter goes out as the UTF-8 bytes C3 A4,
    // and the mark in front tells the reader about the encoding.
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                "object D\xC3\xA4ta: TSampleObject\r\n"));
    TSampleObject loaded;
    ReadObjectText(text, loaded);
    EXPECT_EQ(loaded.objectName(), object.objectName());
    EXPECT_TRUE(loaded.FLoaded);
}

TEST_F(ComponentStream, NamesThatAreNoIdentifiersCannotBeWritten)
{
    TSampleObject object;
    object.AddChild(QStringLiteral("two words"), 1);
    // A name with a blank could not be parsed again, so the writer refuses it instead of producing
    // a text that does not load.
    EXPECT_THROW(ObjectToText(object), EWriteError);
}

TEST_F(ComponentStream, FailedSaveLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("sample.txt"));
    TSampleObject object;
    FillSampleObject(object);
    SaveObjectToFile(fileName, object, QStringLiteral("Data"));
    const QByteArray before = ReadAll(fileName);

    object.FCaption = QStringLiteral("changed");
    // The bad name comes after the rest of the object, so a save that wrote directly into the file
    // would already have replaced most of it.
    object.AddChild(QStringLiteral("not valid"), 3); // the writer fails on the last child
    EXPECT_THROW(SaveObjectToFile(fileName, object, QStringLiteral("Data")), EWriteError);
    EXPECT_EQ(ReadAll(fileName), before);
    // The failed attempt must not leave a second, partly written file in the folder either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("sample.txt")});
}

TEST_F(ComponentStream, UnwritableFileRaisesCreateError)
{
    QTemporaryDir dir;
    TSampleObject object;
    // Saving does not create missing folders; the error comes from creating the file, not from
    // writing the object.
    EXPECT_THROW(SaveObjectToFile(dir.filePath(QStringLiteral("no/such/folder/x.txt")), object,
                     QStringLiteral("Data")),
        EFCreateError);
}

TEST_F(ComponentStream, LoadingAFolderRaisesOpenError)
{
    QTemporaryDir dir;
    TSampleObject object;
    // The path exists but cannot be read as a file, so it is reported and not passed over like a
    // missing one.
    EXPECT_THROW(LoadObjectFromFile(dir.path(), object), EFOpenError);
}

TEST_F(ComponentStream, CopiesRunOnManyThreadsAtOnce)
{
    // Rules are copied on pool threads: the class information and the class
    // registry are shared by all of them.
    std::vector<std::thread> threads;
    // Atomic because four threads count in it. The lambda holds a reference to it, so all threads
    // have to be joined before this variable goes out of scope.
    std::atomic<int> equal{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&equal] {
            for (int i = 0; i < 50; ++i) {
                // Each thread works on its own objects, so the class information and the registry
                // are the only stream data they share.
                TSampleObject source;
                FillSampleObject(source);
                TSampleObject copy;
                ReadObjectBinary(ObjectToBinary(source), copy);
                if (DescribeSampleObject(copy) == DescribeSampleObject(source))
                    ++equal;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Four threads with 50 copies each make 200; a lower number means that at least one copy
    // differed from its source.
    EXPECT_EQ(equal.load(), 200);
}
