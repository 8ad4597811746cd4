/*
 * Fills the view settings with colours that suit the theme, reads stored values over them and
 * forces some numbers into a usable range. The constructor takes the colours from one table, and
 * ReadOptions then runs three steps whose order matters: older sort settings, the base class's
 * reading, bounds. One shared object is made by AppSettings on demand and lives until
 * FreeAppSettings.
 */
#include <model/view_settings.h>

#include <model/settings_store.h>
#include <model/theme_probe.h>

#include <QDebug>

#include <exception>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<TSettings> GlobalSettings;

}  // namespace

bool UseDarkColorDefaults()
{
    // A dark hybrid style draws light controls: it keeps the light colours.
    return IsDarkTheme() && !IsHybridStyle();
}

// The constructor and ThemedColorDefault both use this table, so they agree. The swap rows repeat
// the back and lay colours crosswise: FSwapBackColor has the values of FLayColor, so a changed
// colour must be changed in both rows.
const std::vector<TThemedColorDefault>& ThemedColorDefaults()
{
    // Light, then dark.
    static const std::vector<TThemedColorDefault> defaults{
        {&TSettings::FBackColor, 0xE9E1D2, 0x78633A},
        {&TSettings::FLayColor, 0xDBCBEA, 0x563078},
        {&TSettings::FLadderBPBackColor, 0xFF8080, 0xFF0000},
        {&TSettings::FLadderBPLayColor, 0xFF80FF, 0xFF00FF},
        {&TSettings::FSwapBackColor, 0xDBCBEA, 0x563078},
        {&TSettings::FSwapLayColor, 0xE9E1D2, 0x78633A},
        {&TSettings::FSwapLadderBPBackColor, 0xFF80FF, 0xFF00FF},
        {&TSettings::FSwapLadderBPLayColor, 0xFF8080, 0xFF0000},
        {&TSettings::FGridVolumeColor, 0xFFFF00, 0x008000},
        {&TSettings::FWoMColorIfPriceLengthens, 0x6AFF6A, 0x6AFF6A},
        {&TSettings::FWoMColorIfPriceShortens, 0x6A6AFF, 0x6A6AFF},
        {&TSettings::FLadderPendingBetColor, 0x64A864, 0x64A864},
        {&TSettings::FLadderStopLossColor, 0x6464FF, 0x6464FF},
        {&TSettings::FPriceColor, 0xFF0000, 0xFF0000},
        {&TSettings::FPricePointsColor, 0x800000, 0xFF8080},
        {&TSettings::FBackgroundColor, 0xFFFFFF, 0x000000},
        {&TSettings::FGridColor, 0xE4E4E4, 0x404040},
        {&TSettings::FFrameColor, 0x000000, 0xFFFFFF},
        {&TSettings::FBorderColor, 0x000000, 0xFFFFFF},
        {&TSettings::FAxisColor, 0x000000, 0xFFFFFF},
        {&TSettings::FAxisLabelColor, 0x000000, 0xFFFFFF},
        {&TSettings::FAxisTickColor, 0x808080, 0x808080},
        {&TSettings::FUpCloseBodyColor, 0x00FF00, 0x008000},
        {&TSettings::FUpCloseBorderColor, 0x000000, 0x00FF00},
        {&TSettings::FUpCloseShadowColor, 0x000000, 0x00FF00},
        {&TSettings::FDownCloseBodyColor, 0x0000FF, 0x0000C0},
        {&TSettings::FDownCloseBorderColor, 0x000000, 0x0000FF},
        {&TSettings::FDownCloseShadowColor, 0x000000, 0x0000FF},
        {&TSettings::FUpCloseBarColor, 0x008000, 0x00FF00},
        {&TSettings::FDownCloseBarColor, 0x0000FF, 0x0000FF},
        {&TSettings::FChartVolumeColor, 0xC89600, 0x9F7800},
        {&TSettings::FOvChartBackgroundColor, 0xFFFFFF, 0x000000},
        {&TSettings::FOvChartGridColor, 0xE4E4E4, 0x404040},
        {&TSettings::FOvChartFrameColor, 0x000000, 0xFFFFFF},
        {&TSettings::FOvChartBorderColor, 0x000000, 0xFFFFFF},
        {&TSettings::FOvChartAxisColor, 0x000000, 0xFFFFFF},
        {&TSettings::FOvChartAxisLabelColor, 0x000000, 0xFFFFFF},
        {&TSettings::FOvChartAxisTickColor, 0x808080, 0x808080},
    };
    return defaults;
}

TColor ThemedColorDefault(TColor TSettings::*field, bool dark)
{
    for (const TThemedColorDefault& entry : ThemedColorDefaults())
        if (entry.Field == field)
            return dark ? entry.Dark : entry.Light;
    // A field without a row in the table has no themed default and gives black.
    return clBlack;
}

TSettings::TSettings(const QString& key, const QString& section) : TCustomOptions(key, section)
{
    // The theme is asked once, while the object is made. The colours are set before
    // UpdateOptionsCache, so that it runs on the themed values.
    const bool dark = UseDarkColorDefaults();
    for (const TThemedColorDefault& entry : ThemedColorDefaults())
        this->*entry.Field = dark ? entry.Dark : entry.Light;
    UpdateOptionsCache();
}

// The older sort order goes in first, as a starting value for the base class's reading. A standard
// exception from that step is only logged, so the other settings are still read. The bounds come
// last, to hold for whatever was read.
void TSettings::ReadOptions()
{
    try {
        ReadOlderSortOrder();
    } catch (const std::exception& e) {
        qWarning("Reading the view settings, the older sort order could not be read: %s", e.what());
    }
    TCustomOptions::ReadOptions();
    ApplyBounds();
}

void TSettings::ReadOlderSortOrder()
{
    // Owns a store opened just for this call; it must live as long as the plain pointer below is
    // used.
    std::unique_ptr<ISettingsStore> opened;
    ISettingsStore* store = Store();
    if (!store) {
        opened = std::make_unique<TQtSettingsStore>();
        store = opened.get();
    }
    const QString section = SettingsPath(Key(), Section());
    // No result means the new name is stored and the field is left alone. Otherwise the older
    // number counts, or the fallback when that is invalid or no whole number: " 1 " gives 1, "abc"
    // the fallback.
    const auto older = [&](const char* newName, const char* oldName, int fallback) -> std::optional<int> {
        if (store->Contains(SettingsPath(section, QLatin1String(newName))))
            return std::nullopt;
        const QVariant value = store->Value(SettingsPath(section, QLatin1String(oldName)));
        if (!value.isValid())
            return fallback;
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        return ok ? number : fallback;
    };
    // Taken by ordinal; a number of no value of the enumeration keeps the
    // current value, as the newer settings do.
    if (const auto field = older("GridSortFieldNew2", "GridSortFieldNew", sfBetfairRow);
        field && *field >= sfDefault && *field <= sfFarSP)
        FGridSortFieldNew2 = static_cast<TSortField>(*field);
    // A stored 1 gives soDesc; a 2 lies outside the range and changes nothing.
    if (const auto order = older("GridSortOrderNew", "GridSortOrder", soAsc); order && *order >= soAsc && *order <= soDesc)
        FGridSortOrderNew = static_cast<TSortOrder>(*order);
}

void TSettings::ApplyBounds()
{
    // The chart width is in days and the time scale in seconds per bar. A width outside the limits
    // is reset to a count well inside them: at a scale of 60, 90 seconds are 1.5 bars and become 3
    // bars, or 180 seconds, while 500 bars become 300.
    if (FTimeScale > 0) {
        const double bars = FChartWidth * SecondsPerDay / FTimeScale;
        if (bars < 2.25)
            FChartWidth = 3.0 * FTimeScale / SecondsPerDay;
        else if (bars > 400)
            FChartWidth = 300.0 * FTimeScale / SecondsPerDay;
    } else {
        // Without a positive scale there is no bar count to divide out, so the width itself is
        // held between 10 seconds and 20 minutes.
        if (FChartWidth > 20 * 60 / SecondsPerDay)
            FChartWidth = 20 * 60 / SecondsPerDay;
        else if (FChartWidth < 10 / SecondsPerDay)
            FChartWidth = 10 / SecondsPerDay;
    }
    if (FBetfairChartRefreshInterval < MinBetfairChartRefreshInterval)
        FBetfairChartRefreshInterval = MinBetfairChartRefreshInterval;
    // Too many ladders are cut to the maximum; 0 or a negative count becomes 1.
    if (FMaxLadderCount > MaxMaxLadderCount)
        FMaxLadderCount = MaxMaxLadderCount;
    else if (FMaxLadderCount <= 0)
        FMaxLadderCount = 1;
}

TSettings& AppSettings()
{
    if (!GlobalSettings)
        GlobalSettings = std::make_unique<TSettings>(QLatin1String(CommonSettingsGroup), QStringLiteral("Settings"));
    return *GlobalSettings;
}

void FreeAppSettings()
{
    // References handed out by AppSettings end here. A later call to it makes a new object,
    // without the changes made to this one in memory.
    GlobalSettings.reset();
}
