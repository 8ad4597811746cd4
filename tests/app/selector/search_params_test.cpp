/*
 * Checks how search choices are stored: as text in an object file, as copies inside presets, and
 * as one global set. Each file test works in its own temporary folder, where it saves through
 * SaveSearchParams or writes text by hand and then loads into a TSearchParams object. Loading
 * changes that object in place, so a missing file leaves its earlier values. The global test uses
 * the program's user data folder instead and removes the file before and after.
 */
#include <app/selector/search_params.h>

#include <model/data_folders.h>
#include <model/exception.h>
#include <model/object_file.h>
#include <tests/support/test_support.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

class SearchParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reader and writer of object files need these registrations, so they come before any
        // load or save.
        RegisterObjectFileClasses();
        RegisterSearchParamsClasses();
        ASSERT_TRUE(Folder.isValid());
    }

    QString PathOf(const char* name) const { return QDir(Folder.path()).filePath(QString::fromLatin1(name)); }
    QByteArray FileText(const char* name) const
    {
        QFile file(PathOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void WriteFile(const char* name, const QByteArray& text) const
    {
        QFile file(PathOf(name));
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // No scalar has its default value, and there is one facet with a numeric id and one with a
    // code. A field lost on the way through a file therefore shows up as a difference.
    static TSearchParams Sample()
    {
        TSearchParams params;
        params.SetTimeRange(trAnytime);
        params.SetGoingInplay(ynYes);
        params.SetInplay(ynNo);
        params.SetMyBetsOnly(true);
        params.Facets().AddFacet(fkEventType, QStringLiteral("7"), QStringLiteral("Horse Racing"));
        params.Facets().AddFacet(fkCountry, QStringLiteral("GB"), QStringLiteral("GB"));
        return params;
    }

    QTemporaryDir Folder;
};

TEST_F(SearchParamsTest, DefaultsAreTodayBothBothWithoutBetsOrFacets)
{
    const TSearchParams params;
    EXPECT_EQ(params.TimeRange(), trToday);
    EXPECT_EQ(params.GoingInplay(), ynBoth);
    EXPECT_EQ(params.Inplay(), ynBoth);
    EXPECT_FALSE(params.MyBetsOnly());
    EXPECT_TRUE(params.Facets().IsEmpty());
}

TEST_F(SearchParamsTest, FileKeepsIdsUnderValueIntAndCodesUnderValueStrAndReadsBackEqual)
{
    ASSERT_TRUE(SaveSearchParams(Sample(), Folder.path()));
    const QString text = QString::fromUtf8(FileText(SearchParamsFileName));
    EXPECT_TRUE(text.startsWith(QLatin1String("object Data: TObjectFile"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Data.TimeRange = trAnytime"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Data.GoingInplay = ynYes")));
    EXPECT_TRUE(text.contains(QLatin1String("Data.Inplay = ynNo")));
    EXPECT_TRUE(text.contains(QLatin1String("Data.MyBetsOnly = True")));
    // One item per facet: the id kind writes ValueInt only, the code kind ValueStr only.
    const qsizetype first = text.indexOf(QLatin1String("item"));
    // Starting one past the first match skips it. The text between the two matches is the sport
    // facet, and the rest of the file is the country facet.
    const qsizetype second = text.indexOf(QLatin1String("item"), first + 1);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    const QString sport = text.mid(first, second - first);
    const QString country = text.mid(second);
    EXPECT_TRUE(sport.contains(QLatin1String("FacetKind = fkEventType")));
    EXPECT_TRUE(sport.contains(QLatin1String("ValueInt = '7'"))) << sport.toStdString();
    EXPECT_FALSE(sport.contains(QLatin1String("ValueStr")));
    EXPECT_TRUE(country.contains(QLatin1String("ValueStr = 'GB'"))) << country.toStdString();
    EXPECT_FALSE(country.contains(QLatin1String("ValueInt")));

    TSearchParams read;
    LoadSearchParams(read, Folder.path());
    EXPECT_TRUE(SameSearchParams(read, Sample()));
    EXPECT_EQ(read.Facets()[0].Value(), QLatin1String("7"));
    EXPECT_EQ(read.Facets()[1].Value(), QLatin1String("GB"));
}

TEST_F(SearchParamsTest, DefaultValuesAreWrittenToo)
{
    ASSERT_TRUE(SaveSearchParams(TSearchParams(), Folder.path()));
    const QByteArray text = FileText(SearchParamsFileName);
    for (const char* line : {"Data.TimeRange = trToday", "Data.GoingInplay = ynBoth", "Data.Inplay = ynBoth",
                             "Data.MyBetsOnly = False"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
}

TEST_F(SearchParamsTest, OlderFileIsReadOnlyWhenTheNewOneIsAbsentAndNeverWritten)
{
    // Written by hand, because saving does not produce a file of this name. The values checked
    // below differ from the defaults, so a file that was not read would be noticed.
    const QByteArray older = "object Data: TObjectFile\r\n"
                             "  Data.TimeRange = trTomorrow\r\n"
                             "  Data.GoingInplay = ynNo\r\n"
                             "  Data.Inplay = ynBoth\r\n"
                             "  Data.MyBetsOnly = False\r\n"
                             "  Data.Facets = <\r\n"
                             "    item\r\n"
                             "      FacetKind = fkCompetition\r\n"
                             "      ValueInt = '12345'\r\n"
                             "      FacetText = 'Premier League'\r\n"
                             "    end>\r\n"
                             "end\r\n";
    WriteFile(OldSearchParamsFileName, older);

    TSearchParams params;
    LoadSearchParams(params, Folder.path());
    EXPECT_EQ(params.TimeRange(), trTomorrow);
    EXPECT_EQ(params.GoingInplay(), ynNo);
    ASSERT_EQ(params.Facets().Count(), 1);
    EXPECT_EQ(params.Facets()[0].FacetKind(), fkCompetition);
    EXPECT_EQ(params.Facets()[0].Value(), QLatin1String("12345"));
    EXPECT_EQ(params.Facets()[0].FacetText(), QLatin1String("Premier League"));

    // Saving writes the new file only; the older one stays as it was.
    ASSERT_TRUE(SaveSearchParams(params, Folder.path()));
    EXPECT_EQ(FileText(OldSearchParamsFileName), older);

    // With both present the new one wins.
    TSearchParams other = Sample();
    // The older file still holds trTomorrow and one facet, so a match with other can come only
    // from the new file.
    ASSERT_TRUE(SaveSearchParams(other, Folder.path()));
    TSearchParams again;
    LoadSearchParams(again, Folder.path());
    EXPECT_TRUE(SameSearchParams(again, other));
}

TEST_F(SearchParamsTest, MissingFileLeavesTheValuesAndABrokenOneKeepsWhatWasRead)
{
    TSearchParams params = Sample();
    LoadSearchParams(params, Folder.path());
    EXPECT_TRUE(SameSearchParams(params, Sample()));

    // ynMaybe is no known value. trNext6 before it is kept and GoingInplay stays at its default;
    // Inplay after it is not checked, so nothing is promised about the lines that follow a bad
    // one.
    WriteFile(SearchParamsFileName, "object Data: TObjectFile\r\n"
                                    "  Data.TimeRange = trNext6\r\n"
                                    "  Data.GoingInplay = ynMaybe\r\n"
                                    "  Data.Inplay = ynYes\r\n"
                                    "end\r\n");
    TSearchParams partly;
    LoadSearchParams(partly, Folder.path());
    EXPECT_EQ(partly.TimeRange(), trNext6);
    EXPECT_EQ(partly.GoingInplay(), ynBoth);
}

TEST_F(SearchParamsTest, AssignCopiesAndPresetsOwnTheirOwnChoices)
{
    TPresets presets;
    TPreset* preset = presets.Add();
    preset->SetPresetName(QStringLiteral("Racing"));
    preset->SetSelected(true);
    preset->SetSearchParams(Sample());
    TPreset copy;
    copy.Assign(*preset);
    // Clearing the original after the copy shows that copy has its own facets and does not share
    // the list.
    preset->SearchParams().Facets().Clear();
    EXPECT_EQ(copy.PresetName(), QLatin1String("Racing"));
    EXPECT_TRUE(copy.Selected());
    EXPECT_TRUE(SameSearchParams(copy.SearchParams(), Sample()));
    // Assigning from an object of another class throws instead of copying what fits.
    EXPECT_THROW(copy.Assign(TFacetItem()), EConvertError);
}

TEST_F(SearchParamsTest, GlobalChoicesComeFromTheUserDataFolderOnce)
{
    // The test program's own data folder.
    QFile::remove(GetUserDataFolder(true) + QString::fromLatin1(SearchParamsFileName));
    FreeGlobalSearchParams();
    EXPECT_FALSE(GlobalSearchParamsExist());
    // The first access creates the global object and loads it; with no file the defaults remain.
    // Freeing it below forces the next access to read the file again.
    EXPECT_EQ(GlobalSearchParams().TimeRange(), trToday);
    GlobalSearchParams().SetTimeRange(trThisWeek);
    ASSERT_TRUE(SaveGlobalSearchParams());
    FreeGlobalSearchParams();
    EXPECT_EQ(GlobalSearchParams().TimeRange(), trThisWeek);
    FreeGlobalSearchParams();
    QFile::remove(GetUserDataFolder(true) + QString::fromLatin1(SearchParamsFileName));
}

TEST_F(SearchParamsTest, MutatedFilesNeverCrashTheReader)
{
    ASSERT_TRUE(SaveSearchParams(Sample(), Folder.path()));
    const QByteArray text = FileText(SearchParamsFileName);
    // A constant seed makes every run use the same mutations, so a failing round can be repeated.
    std::mt19937 random(104);
    for (int round = 0; round < 300; ++round) {
        // Each round mutates the original text, not the previous result, so damage does not pile
        // up.
        WriteFile(SearchParamsFileName,
                  MutateObjectLines(text, random, {"fkMarketType", "'x\"y'", "ynYes", "<", "-1"}));
        TSearchParams params;
        LoadSearchParams(params, Folder.path());
        // No values are expected here; reading each one only has to work on whatever facets
        // survived the damage.
        for (const auto& item : params.Facets())
            (void)item->Value();
    }
}

} // namespace
