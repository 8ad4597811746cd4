/*
 * Checks the shared image lists that TAppData builds for a given screen density, and the storing
 * of window placements. Each test passes in its own memory store and density, so the results
 * depend neither on saved settings nor on the real screen. The main window is reached through an
 * interface and may be null; where one is given, its pictures are scaled in place. Sizes follow
 * from the design at 96 dots per inch, so 16 becomes 20 at 120 and 24 at 144.
 */
#include <ui/controls/dm_app_data.h>

#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

namespace {

// The main window's four pictures, as it will hold them.
class TFakeMainWindow final : public IAppDataMainWindow {
public:
    TFakeMainWindow()
    {
        // The pictures are added in the order of the enumeration, because MainWindowPictureOf uses
        // the enumeration value as the index.
        for (int which = 0; which < MainWindowPictureCount; ++which)
            Pictures.push_back(MainWindowPicture(static_cast<TMainWindowPicture>(which)));
    }
    // Returns a reference into Pictures, so scaling done through the interface is visible to the
    // test afterwards.
    TPngImage& MainWindowPictureOf(TMainWindowPicture which) override { return Pictures[static_cast<size_t>(which)]; }
    std::vector<TPngImage> Pictures;
};

// Whether the picture shows something, every opaque pixel in `colour`.
bool ShowsGlyphIn(const QImage& image, QColor colour)
{
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Smoothed edge pixels are partly transparent and may hold altered colour values, so
            // only fully opaque ones are judged.
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            // The mask removes the alpha byte, leaving red, green and blue to compare.
            if ((pixel & 0xffffffu) != (colour.rgb() & 0xffffffu))
                return false;
        }
    // Asking for a few opaque pixels makes an empty picture fail, which would otherwise pass for
    // want of a wrong colour.
    return opaque >= 4;
}

} // namespace

TEST(AppData, TheListsAtNinetySixDotsPerInch)
{
    TMemorySettingsStore store;
    TFakeMainWindow mainWindow;
    const TAppData data(&mainWindow, 96, &store);
    // The rows hold references into data, so data must outlive them. The names serve only the
    // failure messages.
    const struct {
        const char* Name;
        const TCustomImageList& List;
        int Count, Side;
    } rows[] = {
        {"AppImageList", data.AppImageList, AppImageCount, 16},
        {"AppDisabledImageList", data.AppDisabledImageList, AppImageCount, 16},
        {"imgMenu", data.imgMenu, 1, 16},
        {"lstEnabledIcons", data.lstEnabledIcons, ToolIconCount, 16},
        {"lstDisabledIcons", data.lstDisabledIcons, ToolIconCount, 16},
        {"imEnabledImages", data.imEnabledImages, SharedImageCount, 16},
        {"imDisabledImages", data.imDisabledImages, SharedImageCount, 16},
        {"InPlayImageList", data.InPlayImageList, InPlayImageCount, 13},
        {"RollOutImageList", data.RollOutImageList, RollOutImageCount, 16},
        {"imgScopeIcons", data.imgScopeIcons, ScopeIconCount, 16},
        {"imgVarIcons", data.imgVarIcons, 1, 16},
        {"imgUIIcons", data.imgUIIcons, 1, 16},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.List.Count(), row.Count) << row.Name;
        EXPECT_EQ(row.List.Width(), row.Side) << row.Name;
        EXPECT_EQ(row.List.Height(), row.Side) << row.Name;
        for (int i = 0; i < row.List.Count(); ++i) {
            // One pixel that is not fully transparent proves that the image was drawn, and the
            // loops stop there.
            bool drawn = false;
            const QImage image = row.List.Image(i);
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << row.Name << " " << i;
        }
    }
    ASSERT_EQ(data.imgcolSoccerScoreboard.size(), 2u);
    EXPECT_EQ(data.imgcolSoccerScoreboard[0].first, QStringLiteral("up-arrow"));
    EXPECT_EQ(data.imgcolSoccerScoreboard[1].first, QStringLiteral("down-arrow"));
    EXPECT_EQ(data.imgcolSoccerScoreboard[0].second.GetWidth(), 12);
    for (const TPngImage& picture : mainWindow.Pictures)
        EXPECT_EQ(picture.GetWidth(), 16) << "untouched at 96 dpi";
    EXPECT_EQ(data.AppRegStorage.Root(), QStringLiteral("Common"));
}

TEST(AppData, TheDisabledCopiesAreHalfTransparentAndGrey)
{
    TMemorySettingsStore store;
    const TAppData data(nullptr, 96, &store);
    EXPECT_TRUE(data.lstEnabledIcons.DrawDisabledImages);
    EXPECT_FALSE(data.lstDisabledIcons.DrawDisabledImages);
    // Converted to plain ARGB32 so that the colour channels are read without the alpha multiplied
    // in.
    const QImage enabled = data.lstEnabledIcons.Image(tiPlay).convertToFormat(QImage::Format_ARGB32);
    const QImage disabled = data.lstDisabledIcons.Image(tiPlay).convertToFormat(QImage::Format_ARGB32);
    int compared = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb before = enabled.pixel(x, y);
            const QRgb after = disabled.pixel(x, y);
            // Only pixels that start opaque have a known result: half of 255 is about 127.
            if (qAlpha(before) != 255)
                continue;
            ++compared;
            EXPECT_NEAR(qAlpha(after), 127, 1);
            // Grey means equal red, green and blue. The tolerance of 1 allows for rounding.
            EXPECT_NEAR(qRed(after), qGreen(after), 1);
            EXPECT_NEAR(qGreen(after), qBlue(after), 1);
        }
    // Guards against a pass in which hardly any pixel was compared.
    EXPECT_GT(compared, 10);
}

TEST(AppData, ScalingToAHundredAndTwentyKeepsTheImagesInOrder)
{
    TMemorySettingsStore store;
    const TAppData plain(nullptr, 96, &store);
    const TAppData scaled(nullptr, 120, &store);
    ASSERT_EQ(scaled.AppImageList.Count(), AppImageCount);
    EXPECT_EQ(scaled.AppImageList.Width(), 20);
    EXPECT_EQ(scaled.AppImageList.Height(), 20);
    for (int i = 0; i < AppImageCount; ++i)
        EXPECT_EQ(scaled.AppImageList.Image(i), ResampleImage(plain.AppImageList.Image(i), 20, 20)) << i;
    // 13 * 120 / 96 is 16.25, which rounds to 16.
    EXPECT_EQ(scaled.InPlayImageList.Width(), 16);
    EXPECT_EQ(scaled.RollOutImageList.Width(), 16) << "never rescaled";
    EXPECT_EQ(scaled.imgScopeIcons.Width(), 20);
    EXPECT_EQ(scaled.imgScopeIcons.Count(), ScopeIconCount);
    EXPECT_EQ(scaled.lstDisabledIcons.Count(), ToolIconCount);
}

TEST(AppData, AtAHundredAndFortyFourTheMainWindowsPicturesGrow)
{
    TMemorySettingsStore store;
    TFakeMainWindow mainWindow;
    const TAppData data(&mainWindow, 144, &store);
    for (const TPngImage& picture : mainWindow.Pictures) {
        EXPECT_EQ(picture.GetWidth(), 24);
        EXPECT_EQ(picture.GetHeight(), 24);
    }
    // The scoreboard arrows start at 12 pixels, and 12 * 144 / 96 gives 18.
    EXPECT_EQ(data.imgcolSoccerScoreboard[1].second.GetWidth(), 18);
    EXPECT_EQ(data.imgVarIcons.Width(), 24);
    EXPECT_EQ(data.AppImageList.Width(), 24);
}

TEST(AppData, AnEmptyListTakesTheNewSize)
{
    TPngImageList list(16, 16);
    // With no images to resample, the list must still take the new size, so that images added
    // later fit it.
    TAppData::ScaleImageList(list, 120);
    EXPECT_EQ(list.Width(), 20);
    EXPECT_EQ(list.Height(), 20);
    EXPECT_EQ(list.Count(), 0);
}

TEST(AppData, EveryGlyphShowsInItsColour)
{
    EXPECT_EQ(LoadIconFont(), QStringLiteral("Material Design Icons"));
    TMemorySettingsStore store;
    const TAppData data(nullptr, 96, &store);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    ASSERT_EQ(ScopeGlyphs().size(), static_cast<size_t>(ScopeIconCount));
    for (int i = 0; i < ScopeIconCount; ++i) {
        const TIconGlyph& glyph = ScopeGlyphs()[static_cast<size_t>(i)];
        // A glyph with a colour of its own must show in it; the others take the palette's window
        // text colour.
        EXPECT_TRUE(ShowsGlyphIn(data.imgScopeIcons.Image(i), glyph.HasColor ? QColor::fromRgb(glyph.Color) : text))
            << glyph.Name;
    }
    EXPECT_TRUE(ShowsGlyphIn(data.imgVarIcons.Image(0), QColor(46, 93, 166)));
    EXPECT_TRUE(ShowsGlyphIn(data.imgUIIcons.Image(0), text));
    // Nothing may be drawn in place of a missing glyph, such as a letter from a substitute font.
    EXPECT_FALSE(ShowsGlyphIn(RenderIconGlyph(0x41, Qt::red, 16, 16), Qt::red)) << "a code point the font lacks";
}

TEST(AppData, WindowPlacementIsKeptBelowCommon)
{
    TMemorySettingsStore store;
    TAppRegStorage storage(&store);
    storage.SetRoot(QStringLiteral("Common"));
    QWidget form;
    // The object name is part of the key, after the root. Widgets with the same name therefore
    // share one stored placement, which is how the later widgets read what this one saved.
    form.setObjectName(QStringLiteral("MsgVariablesForm"));
    // With nothing stored yet, restoring reports false.
    EXPECT_FALSE(storage.RestorePlacement(form));
    form.setGeometry(40, 50, 300, 200);
    storage.SavePlacement(form);
    // After both forms of the call the store holds a Placement entry and a separate Left entry.
    storage.SavePlacement(form, true);
    EXPECT_TRUE(store.Contains(QStringLiteral("Common/MsgVariablesForm/Placement")));
    EXPECT_EQ(store.Value(QStringLiteral("Common/MsgVariablesForm/Left")).toInt(), 40);
    QWidget again;
    again.setObjectName(QStringLiteral("MsgVariablesForm"));
    EXPECT_TRUE(storage.RestorePlacement(again));
    EXPECT_EQ(again.size(), QSize(300, 200));
    // A fresh widget, so its position can only come from the restore with the flag set.
    QWidget moved;
    moved.setObjectName(QStringLiteral("MsgVariablesForm"));
    EXPECT_TRUE(storage.RestorePlacement(moved, true));
    EXPECT_EQ(moved.pos(), QPoint(40, 50));
}
