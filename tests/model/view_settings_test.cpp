/*
 * Pins the published properties of TSettings: their names, types and defaults under three theme
 * combinations, and the limits and fallbacks applied when stored values are read. The defaults
 * test walks SettingRows against the Qt meta-object in both directions, so the table and the class
 * must change together. The other tests put raw values into an in-memory store or write settings
 * to it, then read them through a new TSettings and look at its fields.
 */
#include <model/view_settings.h>

#include <model/settings_store.h>

#include "options_fixture.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSet>

#include <cstring>

#include "option_rows_fixture.h"

namespace {

// Columns are property name, type name, light default and dark default. Booleans are written as 0
// or 1, enums as their ordinals, and chart widths as fractions of a day, so 30.0 / 86400 is thirty
// seconds. Names must match the property exactly, letter case included, as in OvchartVertAxisMax.
const TDefaultRow SettingRows[] = {
    {"BackColor", "TColor", 0xE9E1D2, 0x78633A},
    {"LayColor", "TColor", 0xDBCBEA, 0x563078},
    {"LadderBPBackColor", "TColor", 0xFF8080, 0xFF0000},
    {"LadderBPLayColor", "TColor", 0xFF80FF, 0xFF00FF},
    {"SwapBackColor", "TColor", 0xDBCBEA, 0x563078},
    {"SwapLayColor", "TColor", 0xE9E1D2, 0x78633A},
    {"SwapLadderBPBackColor", "TColor", 0xFF80FF, 0xFF00FF},
    {"SwapLadderBPLayColor", "TColor", 0xFF8080, 0xFF0000},
    {"GridVolumeColor", "TColor", 0xFFFF00, 0x008000},
    {"WoMColorIfPriceLengthens", "TColor", 0x6AFF6A, 0x6AFF6A},
    {"WoMColorIfPriceShortens", "TColor", 0x6A6AFF, 0x6A6AFF},
    {"LadderPendingBetColor", "TColor", 0x64A864, 0x64A864},
    {"LadderStopLossColor", "TColor", 0x6464FF, 0x6464FF},
    {"PriceColor", "TColor", 0xFF0000, 0xFF0000},
    {"PricePointsColor", "TColor", 0x800000, 0xFF8080},
    {"BackgroundColor", "TColor", 0xFFFFFF, 0x000000},
    {"GridColor", "TColor", 0xE4E4E4, 0x404040},
    {"FrameColor", "TColor", 0x000000, 0xFFFFFF},
    {"BorderColor", "TColor", 0x000000, 0xFFFFFF},
    {"AxisColor", "TColor", 0x000000, 0xFFFFFF},
    {"AxisLabelColor", "TColor", 0x000000, 0xFFFFFF},
    {"AxisTickColor", "TColor", 0x808080, 0x808080},
    {"UpCloseBodyColor", "TColor", 0x00FF00, 0x008000},
    {"UpCloseBorderColor", "TColor", 0x000000, 0x00FF00},
    {"UpCloseShadowColor", "TColor", 0x000000, 0x00FF00},
    {"DownCloseBodyColor", "TColor", 0x0000FF, 0x0000C0},
    {"DownCloseBorderColor", "TColor", 0x000000, 0x0000FF},
    {"DownCloseShadowColor", "TColor", 0x000000, 0x0000FF},
    {"UpCloseBarColor", "TColor", 0x008000, 0x00FF00},
    {"DownCloseBarColor", "TColor", 0x0000FF, 0x0000FF},
    {"ChartVolumeColor", "TColor", 0xC89600, 0x9F7800},
    {"OvChartBackgroundColor", "TColor", 0xFFFFFF, 0x000000},
    {"OvChartGridColor", "TColor", 0xE4E4E4, 0x404040},
    {"OvChartFrameColor", "TColor", 0x000000, 0xFFFFFF},
    {"OvChartBorderColor", "TColor", 0x000000, 0xFFFFFF},
    {"OvChartAxisColor", "TColor", 0x000000, 0xFFFFFF},
    {"OvChartAxisLabelColor", "TColor", 0x000000, 0xFFFFFF},
    {"OvChartAxisTickColor", "TColor", 0x808080, 0x808080},
    {"LadderShowPendingBets", "bool", 1, 1},
    {"LadderShowStopLosses", "bool", 1, 1},
    {"TradedVolumeLadder1", "bool", 1, 1},
    {"TradedVolumeLadder2", "bool", 0, 0},
    {"TradedVolumeLadder3", "bool", 0, 0},
    {"TradedVolumeLadder4", "bool", 0, 0},
    {"TradedVolumeLadder5", "bool", 0, 0},
    {"TradedVolumeLadder6", "bool", 0, 0},
    {"TradedVolumeLadder7", "bool", 0, 0},
    {"TradedVolumeLadder8", "bool", 0, 0},
    {"TradedVolumeLadder9", "bool", 0, 0},
    {"LadderHighlightLTP", "bool", 1, 1},
    {"LadderShowLastTradedAmt", "bool", 0, 0},
    {"MaxLadderCount", "int", 3, 3},
    {"ShowLadderCharts", "bool", 1, 1},
    {"LadderBottomChart", "TLadderBottomChartType", 0, 0},
    {"LadderBFChartHeight", "int", 160, 160},
    {"LadderBFChartRefreshInterval", "int", 15, 15},
    {"LadderBFChartShowElapsedTime", "bool", 0, 0},
    {"LadderVertCellPadding", "int", 3, 3},
    {"LadderHorzCellPadding", "int", 3, 3},
    {"LadderFontSize", "int", 8, 8},
    {"LadderSeparatePLCol", "bool", 0, 0},
    {"LadderShowLeftChart", "bool", 1, 1},
    {"LadderLeftChartWidth", "int", 2, 2},
    {"LadderLeftChartLine", "bool", 0, 0},
    {"LadderCrossoverColor", "TColor", 0xFF0000, 0xFF0000},
    {"LadderAvailAmtsMode", "TAvailAmntsMode", 0, 0},
    {"ReverseLadder", "bool", 1, 1},
    {"LadderAutoCenter", "bool", 1, 1},
    {"LadderProfitLossType", "TProfitLossType", 2, 2},
    {"LadderOrderNew", "TLadderOrder", 1, 1},
    {"ShowWoM", "bool", 1, 1},
    {"WoMHighlightIfExceeds", "bool", 0, 0},
    {"WoMHighlightThreshold", "int", 200, 200},
    {"WoMOldStyle", "bool", 0, 0},
    {"BackColCount", "int", 3, 3},
    {"LayColCount", "int", 3, 3},
    {"ShowLTPCol", "bool", 1, 1},
    {"GridHighlightLTP", "bool", 0, 0},
    {"GridShowVolumeCol", "bool", 1, 1},
    {"GridVolumeKind", "TVolumeKind", 0, 0},
    {"GridSortFieldNew2", "TSortField", 1, 1},
    {"GridSortOrderNew", "TSortOrder", 0, 0},
    {"VirtualBetsMode", "TVirtualBetsMode", 0, 0},
    {"ShowGridStakeButtons", "bool", 0, 0},
    {"ShowPriceChartsOnTheGrid", "bool", 1, 1},
    {"UseCustomSwapColors", "bool", 1, 1},
    {"ShowJockeySilks", "bool", 1, 1},
    {"ShowSaddleClothNumbers", "bool", 1, 1},
    {"ShowStallDraws", "bool", 0, 0},
    {"ShowBSP", "bool", 0, 0},
    {"PriceDisplay", "TPriceDisplay", 1, 1},
    {"ManualShowPL", "bool", 1, 1},
    {"ManualNetPL", "bool", 0, 0},
    {"DisplayWhatIf", "bool", 1, 1},
    {"ManualBetInfo", "bool", 0, 0},
    {"ManualConsolidated", "bool", 1, 1},
    {"TradingConsolidated", "bool", 1, 1},
    {"AverageOdds", "bool", 0, 0},
    {"PendingBetsCollapsed", "bool", 0, 0},
    {"UnmatchedBetsCollapsed", "bool", 0, 0},
    {"MatchedBetsCollapsed", "bool", 0, 0},
    {"BetSplitterPos1", "int", 160, 160},
    {"BetSplitterPos2", "int", 160, 160},
    {"BetSplitterPos3", "int", 160, 160},
    {"Splitter3Pos", "int", 272, 272},
    {"PageIndex", "int", 0, 0},
    {"SortPB", "TSortBetField", 1, 1},
    {"SortPBOrder", "TSortOrder", 0, 0},
    {"SortUB", "TSortBetField", 1, 1},
    {"SortUBOrder", "TSortOrder", 0, 0},
    {"SortMB", "TSortBetField", 6, 6},
    {"SortMBOrder", "TSortOrder", 0, 0},
    {"StakeButtons1Visible", "bool", 1, 1},
    {"StakeButtons2Visible", "bool", 1, 1},
    {"StakeButtons3Visible", "bool", 1, 1},
    {"StakeButtons4Visible", "bool", 1, 1},
    {"StakeButtons5Visible", "bool", 1, 1},
    {"StakeButtons6Visible", "bool", 1, 1},
    {"StakeButtons7Visible", "bool", 1, 1},
    {"StakeButtons8Visible", "bool", 1, 1},
    {"StakeButtons9Visible", "bool", 1, 1},
    {"ConfirmStopLoss", "bool", 1, 1},
    {"ConfirmCancelAll", "bool", 0, 0},
    {"ShowTennisLiveScore", "bool", 1, 1},
    {"TennisFontSize", "int", 10, 10},
    {"ShowFootballLiveScore", "bool", 1, 1},
    {"FootballFontSize", "int", 10, 10},
    {"FootballStatsExpanded", "bool", 0, 0},
    {"DebugConditions", "bool", 0, 0},
    {"ShowGrid", "bool", 1, 1},
    {"ShowPoints", "bool", 1, 1},
    {"InverseAxis", "bool", 0, 0},
    {"StretchGraph", "bool", 1, 1},
    {"PricePenWidth", "double", 1.0, 1.0},
    {"VertAutoScale", "bool", 0, 0},
    {"ChartWidth", "double", 30.0 / 86400, 30.0 / 86400},
    {"ChartShowVolume", "bool", 1, 1},
    {"ChartVolumeVerticalAutoScale", "bool", 1, 1},
    {"AutoRefreshBetfairChart", "bool", 1, 1},
    {"BetfairChartRefreshInterval", "int", 30, 30},
    {"BetfairChartShowDetails", "bool", 1, 1},
    {"TimeScale", "int", 0, 0},
    {"LineStyle", "TMyChartCandleStyle", 1, 1},
    {"SelectionChartAlwaysOnTop", "bool", 1, 1},
    {"OvChartVertAutoScale", "bool", 1, 1},
    {"OvChartVertAxisMin", "double", 1.01, 1.01},
    {"OvchartVertAxisMax", "double", 10.0, 10.0},
    {"OvChartWidth", "double", 60.0 / 86400, 60.0 / 86400},
    {"OvChartPenWidth", "int", 2, 2},
    {"OvChartShowPricePoints", "bool", 1, 1},
    {"OverviewChartAlwaysOnTop", "bool", 1, 1},
};

// Brings a property value of whatever type the table holds to a double, so that one comparison
// serves colours, flags, enums and numbers.
double NumberOf(const QVariant& value)
{
    if (value.metaType().flags().testFlag(QMetaType::IsEnumeration)) {
        qint64 bits = 0;
        // The enum's own bytes go into a zeroed 64-bit integer, so the unused upper bytes stay
        // zero on a little-endian machine and enums of different sizes read alike. The type must
        // be no larger than eight bytes.
        std::memcpy(&bits, value.constData(), static_cast<std::size_t>(value.metaType().sizeOf()));
        return static_cast<double>(bits);
    }
    return value.toDouble();
}

// GoogleTest builds a new fixture for each test, so each starts with an empty store.
struct TSettingsTest : ::testing::Test {
    TMemorySettingsStore Store;

    // Each call builds a new object and reads the store as it is now, so a test can change a key
    // and call again. The result is given a pointer to Store and must not outlive the fixture.
    std::unique_ptr<TSettings> Read()
    {
        auto settings = std::make_unique<TSettings>(QStringLiteral("Common"), QStringLiteral("Settings"));
        settings->SetStore(&Store);
        settings->ReadOptions();
        return settings;
    }
    // The key is the full path, including the Common/Settings prefix that matches the two
    // constructor arguments in Read.
    void Set(const char* key, const QVariant& value) { Store.SetValue(QLatin1String(key), value); }
};

}  // namespace

TEST(ViewSettingsTable, EverySettingHasItsDefaultUnderEachStyleAndThereAreNoOthers)
{
    // DarkColours is given apart from Dark because a dark theme with Hybrid set expects the light
    // column.
    struct TStyle {
        bool Dark;
        bool Hybrid;
        bool DarkColours;
    };
    for (const TStyle& style : {TStyle{false, false, false}, {true, false, true}, {true, true, false}}) {
        // Labels a failure with the style: 0 for light, 1 for dark, 3 for dark with hybrid.
        SCOPED_TRACE(style.Dark + 2 * style.Hybrid);
        // The theme comes before the settings, so they are constructed under it; no ReadOptions
        // follows, so the values compared are those that construction leaves.
        TScopedTheme theme(style.Dark, style.Hybrid);
        TSettings settings{QString(), QString()};
        const QMetaObject* meta = settings.metaObject();
        QSet<QString> listed;
        for (const TDefaultRow& row : SettingRows) {
            SCOPED_TRACE(row.Name);
            listed.insert(QLatin1String(row.Name));
            const int index = meta->indexOfProperty(row.Name);
            ASSERT_GE(index, 0);
            // Colour properties report int to the meta-object; the other types report the name in
            // the table.
            EXPECT_STREQ(meta->property(index).typeName(), std::strcmp(row.Type, "TColor") == 0 ? "int" : row.Type);
            EXPECT_DOUBLE_EQ(NumberOf(meta->property(index).read(&settings)), style.DarkColours ? row.Dark : row.Light);
        }
        QSet<QString> published;
        // Property indexes start with those of the base classes, so beginning at the
        // TCustomOptions count leaves just the properties declared below it.
        for (int i = TCustomOptions::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
            published.insert(QLatin1String(meta->property(i).name()));
        // The loop above proves that each row has a property; this proves that each property has a
        // row.
        EXPECT_EQ(published, listed);
        // Adding a setting means adding a row and raising this number.
        EXPECT_EQ(published.size(), 151);
        // One fewer than the 39 TColor rows, so at least one colour is left out of the themed
        // list.
        EXPECT_EQ(settings.ThemedDkHybridProps().size(), 38);
    }
}

// With a time scale in seconds per bar the width is held between 3 and 300 bars: at 60 that is 180
// to 18000 seconds. With time scale 0 the bounds are 10 and 1200 seconds.
TEST_F(TSettingsTest, ChartWidthIsHeldToAShowableNumberOfBars)
{
    struct TCase {
        int TimeScale;
        double StoredSeconds;
        double ExpectedSeconds;
    };
    const TCase cases[] = {
        {60, 60, 180},              // one bar becomes three
        {60, 36000, 18000},         // 600 bars become 300
        {60, 600, 600},             // ten bars stay
        {0, 3600, 1200},            // an hour becomes 20 minutes
        {0, 5, 10},                 // 5 seconds become 10
        {0, 45, 45},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.StoredSeconds);
        Store = TMemorySettingsStore();
        Set("Common/Settings/TimeScale", c.TimeScale);
        // Widths are stored in days, so the seconds are divided here and multiplied back below.
        Set("Common/Settings/ChartWidth", c.StoredSeconds / SecondsPerDay);
        EXPECT_NEAR(Read()->FChartWidth * SecondsPerDay, c.ExpectedSeconds, 1e-6);
    }
}

TEST_F(TSettingsTest, LadderCountAndRefreshIntervalAreBounded)
{
    struct TCase {
        int Stored;
        int Expected;
    };
    // The count is held to 1 to 9, in step with the nine TradedVolumeLadder flags: 12 becomes 9,
    // and 0 and -3 become 1.
    for (const TCase& c : {TCase{12, 9}, {0, 1}, {-3, 1}, {4, 4}}) {
        Set("Common/Settings/MaxLadderCount", c.Stored);
        EXPECT_EQ(Read()->FMaxLadderCount, c.Expected);
    }
    // Only a lower bound of 5 is checked here; 5 itself and 60 pass unchanged.
    for (const TCase& c : {TCase{2, 5}, {5, 5}, {60, 60}}) {
        Set("Common/Settings/BetfairChartRefreshInterval", c.Stored);
        EXPECT_EQ(Read()->FBetfairChartRefreshInterval, c.Expected);
    }
}

TEST_F(TSettingsTest, OlderGridSortValuesAreTakenWhenTheNewerAreAbsent)
{
    Set("Common/Settings/GridSortFieldNew", 4);
    Set("Common/Settings/GridSortOrder", 1);
    auto settings = Read();
    EXPECT_EQ(settings->FGridSortFieldNew2, sfLTP);
    EXPECT_EQ(settings->FGridSortOrderNew, soDesc);

    // GridSortFieldNew still holds 4, so reading sfName shows that the newer key wins when both
    // are present.
    Set("Common/Settings/GridSortFieldNew2", 5);
    EXPECT_EQ(Read()->FGridSortFieldNew2, sfName);

    // With neither key stored the field falls back to its default, 1 in SettingRows.
    Store = TMemorySettingsStore();
    EXPECT_EQ(Read()->FGridSortFieldNew2, sfBetfairRow);
}

TEST_F(TSettingsTest, ThemedColoursAreStoredPerVariant)
{
    {
        TScopedTheme theme(true, false);
        auto settings = Read();
        settings->FBackColor = 0x123456;
        settings->WriteOptions();
    }
    // Under the dark theme the colour goes to a key of its own below Theme-Settings/Dark.
    EXPECT_EQ(Store.Value(QStringLiteral("Common/Settings/Theme-Settings/Dark/BackColor")).toInt(), 0x123456);
    // Read again under the light theme, the same store gives the light default, so the dark value
    // has not leaked across.
    TScopedTheme light(false, false);
    EXPECT_EQ(Read()->FBackColor, 0xE9E1D2);
}
