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

TSettings::TSettings(const QString& key, const QString& section) : TCustomOptions(key, section)
{
    // A dark hybrid style draws light controls: it keeps the light colours.
    const bool dark = IsDarkTheme() && !IsHybridStyle();
    FBackColor = dark ? 0x78633A : 0xE9E1D2;
    FLayColor = dark ? 0x563078 : 0xDBCBEA;
    FLadderBPBackColor = dark ? 0xFF0000 : 0xFF8080;
    FLadderBPLayColor = dark ? 0xFF00FF : 0xFF80FF;
    FSwapBackColor = dark ? 0x563078 : 0xDBCBEA;
    FSwapLayColor = dark ? 0x78633A : 0xE9E1D2;
    FSwapLadderBPBackColor = dark ? 0xFF00FF : 0xFF80FF;
    FSwapLadderBPLayColor = dark ? 0xFF0000 : 0xFF8080;
    FGridVolumeColor = dark ? 0x008000 : 0xFFFF00;
    FWoMColorIfPriceLengthens = dark ? 0x6AFF6A : 0x6AFF6A;
    FWoMColorIfPriceShortens = dark ? 0x6A6AFF : 0x6A6AFF;
    FLadderPendingBetColor = dark ? 0x64A864 : 0x64A864;
    FLadderStopLossColor = dark ? 0x6464FF : 0x6464FF;
    FPriceColor = dark ? 0xFF0000 : 0xFF0000;
    FPricePointsColor = dark ? 0xFF8080 : 0x800000;
    FBackgroundColor = dark ? 0x000000 : 0xFFFFFF;
    FGridColor = dark ? 0x404040 : 0xE4E4E4;
    FFrameColor = dark ? 0xFFFFFF : 0x000000;
    FBorderColor = dark ? 0xFFFFFF : 0x000000;
    FAxisColor = dark ? 0xFFFFFF : 0x000000;
    FAxisLabelColor = dark ? 0xFFFFFF : 0x000000;
    FAxisTickColor = dark ? 0x808080 : 0x808080;
    FUpCloseBodyColor = dark ? 0x008000 : 0x00FF00;
    FUpCloseBorderColor = dark ? 0x00FF00 : 0x000000;
    FUpCloseShadowColor = dark ? 0x00FF00 : 0x000000;
    FDownCloseBodyColor = dark ? 0x0000C0 : 0x0000FF;
    FDownCloseBorderColor = dark ? 0x0000FF : 0x000000;
    FDownCloseShadowColor = dark ? 0x0000FF : 0x000000;
    FUpCloseBarColor = dark ? 0x00FF00 : 0x008000;
    FDownCloseBarColor = dark ? 0x0000FF : 0x0000FF;
    FChartVolumeColor = dark ? 0x9F7800 : 0xC89600;
    FOvChartBackgroundColor = dark ? 0x000000 : 0xFFFFFF;
    FOvChartGridColor = dark ? 0x404040 : 0xE4E4E4;
    FOvChartFrameColor = dark ? 0xFFFFFF : 0x000000;
    FOvChartBorderColor = dark ? 0xFFFFFF : 0x000000;
    FOvChartAxisColor = dark ? 0xFFFFFF : 0x000000;
    FOvChartAxisLabelColor = dark ? 0xFFFFFF : 0x000000;
    FOvChartAxisTickColor = dark ? 0x808080 : 0x808080;
    UpdateOptionsCache();
}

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
    std::unique_ptr<ISettingsStore> opened;
    ISettingsStore* store = Store();
    if (!store) {
        opened = std::make_unique<TQtSettingsStore>();
        store = opened.get();
    }
    const QString section = SettingsPath(Key(), Section());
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
    if (const auto order = older("GridSortOrderNew", "GridSortOrder", soAsc); order && *order >= soAsc && *order <= soDesc)
        FGridSortOrderNew = static_cast<TSortOrder>(*order);
}

void TSettings::ApplyBounds()
{
    if (FTimeScale > 0) {
        const double bars = FChartWidth * SecondsPerDay / FTimeScale;
        if (bars < 2.25)
            FChartWidth = 3.0 * FTimeScale / SecondsPerDay;
        else if (bars > 400)
            FChartWidth = 300.0 * FTimeScale / SecondsPerDay;
    } else {
        if (FChartWidth > 20 * 60 / SecondsPerDay)
            FChartWidth = 20 * 60 / SecondsPerDay;
        else if (FChartWidth < 10 / SecondsPerDay)
            FChartWidth = 10 / SecondsPerDay;
    }
    if (FBetfairChartRefreshInterval < MinBetfairChartRefreshInterval)
        FBetfairChartRefreshInterval = MinBetfairChartRefreshInterval;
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
    GlobalSettings.reset();
}
