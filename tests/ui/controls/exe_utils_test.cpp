/*
 * Checks the reader of executable files on byte arrays built in memory: how it tells the kinds
 * apart, how it finds NE resources by id, name or index, and which error each bad request gives.
 * PeFile and SampleNe supply the input, and ErrorOf turns a thrown EMyExeFileError into its
 * message for comparison. The last test feeds cut and mutated files through the same calls and
 * accepts a result or that error.
 */
#include "ne_file_fixture.h"

#include <ui/controls/exe_utils.h>

#include <model/text_utils.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

// Other exception types pass through and fail the test. The text returned when nothing is thrown
// matches none of the expected messages, so a missing error shows up as a mismatch.
QString ErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EMyExeFileError& error) {
        return error.Message();
    }
    return QStringLiteral("(no error)");
}

// "MZ", then "PE\0\0", a file header announcing a full optional header, and
// an optional header with subsystem version 6.1.
QByteArray PeFile()
{
    QByteArray file = DosHeader(64);
    // The length is given because the signature contains zero bytes, at which a plain string
    // append would stop.
    file.append("PE\0\0", 4);
    QByteArray fileHeader(20, '\0');
    // Offset 16 of the 20-byte file header holds the size of the optional header, 224 bytes here.
    PutWord(fileHeader, 16, 224);
    file.append(fileHeader);
    QByteArray optional(224, '\0');
    // Offsets 48 and 50 of the optional header are the major and minor subsystem version.
    PutWord(optional, 48, 6);
    PutWord(optional, 50, 1);
    file.append(optional);
    return file;
}

// Each entry is type, id, name and data. Types 3 and 14 are icons and icon groups; the first group
// goes by its name and the second by its id 7, so both ways of addressing are covered.
QByteArray SampleNe()
{
    return BuildNeFile({
        {3, 1, {}, QByteArray("first icon image")},
        {3, 2, {}, QByteArray("second")},
        {14, 0, QStringLiteral("ICON1"), QByteArray("group one")},
        {14, 7, {}, QByteArray("group seven")},
    });
}

} // namespace

TEST(ExeUtils, KindsOfExecutable)
{
    QByteArray le = DosHeader(64);
    le.append("LE\0\0", 4);
    // A newer header counts only if its offset is at least 64 and lies inside the file. Offsets
    // 32, -8 and 4000 therefore leave a plain DOS file, as does the reversed "ZM" mark even with
    // "NE" behind it. Two bytes of "MZ" are too short to be recognised at all.
    const struct {
        const char* Name;
        QByteArray Data;
        TMyExeImageType Kind;
    } rows[] = {
        {"PE", PeFile(), itPE},
        {"NE", SampleNe(), itNE},
        {"LE", le, itLE},
        {"MZ with a new header below 64", DosHeader(32) + QByteArray("PE\0\0", 4), itDOS},
        {"MZ with a negative new header", DosHeader(-8), itDOS},
        {"MZ with a new header past the end", DosHeader(4000), itDOS},
        {"ZM", QByteArray("ZM") + DosHeader(64).mid(2) + QByteArray("NE", 2), itDOS},
        {"short", QByteArray("MZ"), itUnknown},
        {"empty", QByteArray(), itUnknown},
        {"text", QByteArray(100, 'x'), itUnknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TMyExeFile(row.Data, 0).ImageType(), row.Kind) << row.Name;
}

TEST(ExeUtils, APeFileGivesItsSubsystemVersionButNoResources)
{
    const QByteArray pe = PeFile();
    TMyExeFile file(pe, 0);
    // The major version is in the low word and the minor in the high word, so 6.1 reads as 6 +
    // 65536 = 65542.
    EXPECT_EQ(file.SubsystemVersion(), 6u | (1u << 16));
    QByteArray data;
    // Each way of asking for resources must refuse a PE file with the same message, counting
    // included.
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceById(14, 1, data); }), QLatin1String(SNotAnNEFile));
    EXPECT_EQ(ErrorOf([&] { file.ResourceCount(14); }), QLatin1String(SNotAnNEFile));
    EXPECT_EQ(ErrorOf([&] { file.CreateResourceStreamByIndex(3, 0); }), QLatin1String(SNotAnNEFile));
}

TEST(ExeUtils, ReadsResourcesByIdNameAndIndex)
{
    const QByteArray bytes = SampleNe();
    TMyExeFile file(bytes, 0);
    ASSERT_EQ(file.ImageType(), itNE);
    EXPECT_EQ(file.SubsystemVersion(), 0u);
    EXPECT_EQ(file.ResourceCount(3), 2);
    EXPECT_EQ(file.ResourceCount(14), 2);
    // Counting a type the file does not have gives 0, whereas loading from such a type is an
    // error.
    EXPECT_EQ(file.ResourceCount(12), 0);

    QByteArray data;
    file.LoadResourceById(3, 2, data);
    EXPECT_TRUE(data.startsWith("second")) << "data comes in whole alignment units";
    // Sizes are stored in alignment units, 16 bytes in this file, so the 6 bytes of "second" come
    // back as 16. That is why contents are compared by their start.
    EXPECT_EQ(data.size(), 16);
    // The stored name is ICON1, so names are matched without regard to case.
    file.LoadResourceById(14, QStringLiteral("icon1"), data);
    EXPECT_TRUE(data.startsWith("group one"));
    // Indexes start at 0 and count within one type, so index 1 is the second group.
    file.LoadResourceByIndex(14, 1, data);
    EXPECT_TRUE(data.startsWith("group seven"));

    auto named = file.CreateResourceStreamByIndex(14, 0);
    // A resource has either an id or a name here: the named one reports no id, the numbered one an
    // empty name.
    EXPECT_FALSE(named->ResourceId.has_value());
    EXPECT_EQ(named->ResourceName, QStringLiteral("ICON1"));
    auto numbered = file.CreateResourceStreamById(14, 7);
    EXPECT_EQ(numbered->ResourceId, 7);
    EXPECT_TRUE(numbered->ResourceName.isEmpty());
    EXPECT_TRUE(numbered->Data.startsWith("group seven"));
}

TEST(ExeUtils, MissingResourcesAndBadIndexes)
{
    const QByteArray bytes = SampleNe();
    TMyExeFile file(bytes, 0);
    QByteArray data;
    // An unknown id, name or type is "not found", while an index outside the type's list has its
    // own message. Type 3 has two entries, so index 2 is the first one too high.
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceById(3, 9, data); }), QLatin1String(SResourceNotFound));
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceById(14, QStringLiteral("ICON2"), data); }), QLatin1String(SResourceNotFound));
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceById(12, 1, data); }), QLatin1String(SResourceNotFound));
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceByIndex(3, 2, data); }), QLatin1String(SInvalidResourceIndex));
    EXPECT_EQ(ErrorOf([&] { file.CreateResourceStreamByIndex(3, -1); }), QLatin1String(SInvalidResourceIndex));
}

TEST(ExeUtils, ATruncatedResourceIsAnInvalidSize)
{
    // The 64 bytes fill whole alignment units, so cutting 10 bytes removes real data and the table
    // promises more than the file holds.
    const QByteArray whole = BuildNeFile({{3, 1, {}, QByteArray(64, 'a')}});
    const QByteArray cut = whole.left(whole.size() - 10);
    TMyExeFile file(cut, 0);
    QByteArray data("untouched");
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceById(3, 1, data); }), QLatin1String(SInvalidResourceSize));
    // A failed load must leave the caller's buffer as it was.
    EXPECT_EQ(data, QByteArray("untouched"));
}

TEST(ExeUtils, AHugeAlignmentShiftIsAnInvalidSize)
{
    // With a shift of 60 a single unit would be 2^60 bytes, far beyond the end of the file, so the
    // size must be rejected.
    QByteArray bytes = BuildNeFile({{3, 1, {}, QByteArray(16, 'a')}});
    PutWord(bytes, 128, 60); // the resource table's alignment shift
    TMyExeFile file(bytes, 0);
    QByteArray data;
    EXPECT_EQ(ErrorOf([&] { file.LoadResourceByIndex(3, 0, data); }), QLatin1String(SInvalidResourceSize));
}

TEST(ExeUtils, AnIconLibraryNamesItsIconsByResidentNames)
{
    // The first resident name, ICL, marks an icon library. The names after it belong to the icon
    // groups in order: index 0 is Smiley and index 1 is Sad. The resources keep their ids as well.
    const std::vector<TNeResource> resources = {{14, 1, {}, "a"}, {14, 2, {}, "b"}};
    const QByteArray library = BuildNeFile(resources, {QStringLiteral("ICL"), QStringLiteral("Smiley"), QStringLiteral("Sad")});
    TMyExeFile file(library, 0);
    EXPECT_EQ(file.ResidentNames(), QStringList({QStringLiteral("ICL"), QStringLiteral("Smiley"), QStringLiteral("Sad")}));
    EXPECT_EQ(file.CreateResourceStreamByIndex(14, 0)->ResourceName, QStringLiteral("Smiley"));
    EXPECT_EQ(file.CreateResourceStreamByIndex(14, 1)->ResourceName, QStringLiteral("Sad"));
    EXPECT_EQ(file.CreateResourceStreamByIndex(14, 1)->ResourceId, 2);

    // With any other first name, here MODULE, the resident names are not applied to the groups.
    const QByteArray module = BuildNeFile(resources, {QStringLiteral("MODULE"), QStringLiteral("Smiley")});
    TMyExeFile other(module, 0);
    EXPECT_TRUE(other.CreateResourceStreamByIndex(14, 0)->ResourceName.isEmpty());
}

TEST(ExeUtils, ReadsAFileFromDisk)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("old.exe"));
    QFile out(name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(SampleNe());
    // Closing writes out the buffered bytes, so the reader below sees the whole file.
    out.close();
    TMyExeFile file(name);
    EXPECT_EQ(file.ImageType(), itNE);
    QByteArray data;
    file.LoadResourceById(3, 1, data);
    EXPECT_TRUE(data.startsWith("first icon image"));
    EXPECT_THROW(TMyExeFile(folder.filePath(QStringLiteral("missing.exe"))), EFOpenError);
}

// Outside files: every cut and thousands of mutations of the sample end in a
// result or the module's error, never a crash or a read past the data (the
// sanitizer build checks the latter).
TEST(ExeUtils, DamagedFilesEndInTheModulesError)
{
    const QByteArray sample = BuildNeFile({{3, 1, {}, "image"}, {14, 0, QStringLiteral("ICON1"), "group"}},
        {QStringLiteral("ICL"), QStringLiteral("One")});
    // The constructor and ImageType are called outside the try block, so damaged bytes must not
    // make them throw. What is left as an NE file then goes through the resource calls.
    const auto exercise = [](const QByteArray& bytes) {
        // A copy of just the bytes, so a read past them is caught.
        const QByteArray exact(bytes.constData(), bytes.size());
        TMyExeFile file(exact, 0);
        if (file.ImageType() != itNE)
            return;
        QByteArray data;
        const std::function<void()> operations[] = {
            [&] { file.ResourceCount(3); },
            [&] { file.LoadResourceById(3, 1, data); },
            [&] { file.LoadResourceById(14, QStringLiteral("icon1"), data); },
            [&] { file.CreateResourceStreamByIndex(14, 0); },
            [&] { file.CreateResourceStreamByIndex(3, 0); },
            [&] { file.ResidentNames(); },
        };
        // Each operation has its own try, so an error in one does not keep the others from
        // running. An exception of another type would escape and fail the test.
        for (const auto& operation : operations)
            try {
                operation();
            } catch (const EMyExeFileError&) {
            }
    };
    // Runs from the empty file up to and including the undamaged sample.
    for (qsizetype length = 0; length <= sample.size(); ++length)
        exercise(sample.left(length));
    // The fixed seed starts each run with the same random sequence, so a failure can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round)
        exercise(MutateBytes(sample, random));
}
