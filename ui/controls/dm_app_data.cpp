/*
 * Loads the shared pictures from the program's resources, derives their disabled variants, scales
 * them to the screen's density, and stores window placements in the settings. The TAppData
 * constructor does the picture work in a fixed order: load, derive, then scale. TAppRegStorage
 * builds its keys from a root group and the window's objectName, so the root must be set before
 * placements are read or written. RestorePlacementOrCentre reaches that storage through the global
 * AppData and centres the window when it gets nothing from there.
 */
#include <ui/controls/dm_app_data.h>

#include <model/settings_store.h>

#include <QScreen>
#include <QGuiApplication>
#include <QDataStream>
#include <QDir>
#include <QWidget>
#include <QtConcurrent/QtConcurrentMap>

#include <optional>

// Set by the first TAppData made and cleared by that same object's destructor; null outside that
// time, so test it before use.
TAppData* AppData = nullptr;

namespace {

constexpr QRgb SportGreen = 0xff2e7d32u;

// The pictures of one list: the PNG files of its resource folder in name order.
std::vector<QImage> ResourceImages(const char* folder)
{
    std::vector<QImage> images;
    const QDir dir(QStringLiteral(":/images/") + QLatin1String(folder));
    // Name order decides each picture's index, so a file added or renamed in the middle shifts the
    // later ones away from their enum values.
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        images.push_back(QImage(dir.filePath(name)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return images;
}

void LoadList(TCustomImageList& list, const char* folder)
{
    list.BeginUpdate();
    for (const QImage& image : ResourceImages(folder))
        list.Add(image);
    list.EndUpdate();
}

} // namespace

const std::vector<TIconGlyph>& ScopeGlyphs()
{
    // The order must match TScopeIcon, because LoadImages adds the glyphs one after another and
    // their position becomes the index: "earth" is scEarth (0), "baseball" is scBaseball (18).
    static const std::vector<TIconGlyph> glyphs = {
        {"earth", 0xF01E7, 0xff2e5da6u, true},
        {"trophy", 0xF0538, SportGreen, true},
        {"soccer", 0xF04B8, SportGreen, true},
        {"tennis", 0xF0DA0, SportGreen, true},
        {"horse-variant-fast", 0xF186E, SportGreen, true},
        {"basketball", 0xF0806, SportGreen, true},
        {"cricket", 0xF0D6D, SportGreen, true},
        {"golf", 0xF0823, SportGreen, true},
        {"boxing-glove", 0xF0B65, SportGreen, true},
        {"rugby", 0xF0D99, SportGreen, true},
        {"bike", 0xF00A3, SportGreen, true},
        {"run-fast", 0xF046E, SportGreen, true},
        {"calendar-clock", 0xF00F0, 0xffb45100u, true},
        {"tag", 0xF04F9, 0xff6a1b9au, true},
        {"dog-side", 0xF0A44, SportGreen, true},
        {"hockey-puck", 0xF0879, SportGreen, true},
        {"racing-helmet", 0xF0D93, SportGreen, true},
        {"mixed-martial-arts", 0xF082C, SportGreen, true},
        {"baseball", 0xF0852, 0, false},
    };
    return glyphs;
}

TPngImage MainWindowPicture(TMainWindowPicture which)
{
    const std::vector<QImage> images = ResourceImages("mainwindow");
    // An index past the files found gives a picture with a null image instead of reading outside
    // the vector.
    return TPngImage(static_cast<size_t>(which) < images.size() ? images[static_cast<size_t>(which)] : QImage());
}

// FStore's initializer reads FOwnedStore, which works because FOwnedStore is declared first in the
// class. A store passed in is not owned and must outlive this object.
TAppRegStorage::TAppRegStorage(ISettingsStore* store)
    : FOwnedStore(store ? nullptr : std::make_unique<TQtSettingsStore>())
    , FStore(store ? store : FOwnedStore.get())
{
}

// Defined here, where ISettingsStore is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TAppRegStorage::~TAppRegStorage() = default;

namespace {

// The window's own (client) rectangle of a blob of QWidget::saveGeometry:
// its fixed head, then the frame and the normal geometry.
std::optional<QRect> SavedNormalGeometry(const QByteArray& blob)
{
    QDataStream stream(blob);
    // saveGeometry writes its blob in this stream version, so the rectangles must be read back in
    // the same one.
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    QRect normal;
    stream >> magic >> major >> minor >> frame >> normal;
    // A blob that is too short, has another head or holds an empty rectangle gives no result, and
    // the caller then keeps what Qt restored.
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || !normal.isValid())
        return std::nullopt;
    return normal;
}

} // namespace

QString TAppRegStorage::Key(const QWidget& form, const char* name) const
{
    // Windows with the same objectName share their stored values, and changing an objectName loses
    // sight of the old ones.
    return SettingsPath(SettingsPath(FRoot, form.objectName()), QLatin1String(name));
}

void TAppRegStorage::SavePlacement(const QWidget& form, bool locationOnly)
{
    // The two modes use different keys, so a window must be restored with the same locationOnly it
    // was saved with.
    if (locationOnly) {
        FStore->SetValue(Key(form, "Left"), form.x());
        FStore->SetValue(Key(form, "Top"), form.y());
    } else {
        FStore->SetValue(Key(form, "Placement"), form.saveGeometry());
    }
}

void TAppRegStorage::WriteValue(const QWidget& form, const char* name, const QVariant& value)
{
    FStore->SetValue(Key(form, name), value);
}

QVariant TAppRegStorage::ReadValue(const QWidget& form, const char* name) const
{
    return FStore->Value(Key(form, name));
}

bool TAppRegStorage::RestorePlacement(QWidget& form, bool locationOnly)
{
    if (locationOnly) {
        const QVariant left = FStore->Value(Key(form, "Left"));
        const QVariant top = FStore->Value(Key(form, "Top"));
        // Both coordinates are needed; with only one stored the window is not moved and the caller
        // may centre it.
        if (!left.isValid() || !top.isValid())
            return false;
        form.move(left.toInt(), top.toInt());
        return true;
    }
    const QVariant placement = FStore->Value(Key(form, "Placement"));
    if (!placement.isValid() || !form.restoreGeometry(placement.toByteArray()))
        return false;
    // Qt keeps room for a title bar above a restored window, so a window
    // without a frame (no window manager) left at the top of the screen
    // would start lower at every run. A window whose corner is on a screen
    // goes back exactly where it was; one whose corner is on none keeps
    // Qt's rescue.
    const std::optional<QRect> normal = SavedNormalGeometry(placement.toByteArray());
    // Maximized and full-screen windows are left out, since the normal rectangle is not the one
    // they show now.
    if (normal && !(form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        && QGuiApplication::screenAt(normal->topLeft()) && form.geometry() != *normal)
        form.setGeometry(*normal);
    return true;
}

TAppData::TAppData(IAppDataMainWindow* mainWindow, int dpi, ISettingsStore* store, QObject* parent)
    : QObject(parent)
    , AppRegStorage(store)
{
    if (!AppData)
        AppData = this;
    AppRegStorage.SetRoot(QString::fromLatin1(CommonSettingsGroup));
    LoadImages();

    // The disabled lists are copied from the enabled ones before scaling, so both go through the
    // same resampling below and keep equal sizes and indexes.
    lstDisabledIcons.AssignImages(lstEnabledIcons);
    MakeDisabledImages(lstDisabledIcons, 3);
    AppDisabledImageList.AssignImages(AppImageList);
    MakeDisabledImages(AppDisabledImageList, 3);
    imDisabledImages.AssignImages(imEnabledImages);
    MakeDisabledImages(imDisabledImages, 3);

    if (dpi == DesignDPI)
        return;
    // RollOutImageList is absent on purpose: its pictures keep their 16 x 16 size at every
    // density.
    for (TPngImageList* list : {&AppImageList, &AppDisabledImageList, &imgMenu, &lstEnabledIcons, &lstDisabledIcons,
             &imEnabledImages, &imDisabledImages, &InPlayImageList})
        ScaleImageList(*list, dpi);
    const auto resize = [dpi](TPngImage& png) {
        // The target comes from the picture's present size, so running this twice on one picture
        // would scale it twice. With a DesignDPI of 96, 16 pixels at 144 dpi become 24.
        ResizePngImage(png, ScaleToScreenDPI(png.GetWidth(), dpi), ScaleToScreenDPI(png.GetHeight(), dpi));
    };
    if (mainWindow)
        for (int which = 0; which < MainWindowPictureCount; ++which)
            resize(mainWindow->MainWindowPictureOf(static_cast<TMainWindowPicture>(which)));
    for (auto& [name, picture] : imgcolSoccerScoreboard)
        resize(picture);
    // Icon font lists are given a new icon size; they do not go through ResampleImage here.
    for (TIconFontImageList* list : {&imgScopeIcons, &imgVarIcons, &imgUIIcons})
        list->SetIconSize(ScaleToScreenDPI(list->Width(), dpi), ScaleToScreenDPI(list->Height(), dpi));
}

TAppData::~TAppData()
{
    // A second TAppData never took the global, so its end must not clear the pointer to the first.
    if (AppData == this)
        AppData = nullptr;
}

void TAppData::LoadImages()
{
    LoadList(AppImageList, "app");
    LoadList(imgMenu, "menu");
    LoadList(lstEnabledIcons, "tools");
    LoadList(imEnabledImages, "shared");
    LoadList(InPlayImageList, "inplay");
    LoadList(RollOutImageList, "rollout");
    const std::vector<QImage> arrows = ResourceImages("scoreboard");
    const char* names[] = {"up-arrow", "down-arrow"};
    // Files are paired with names by position, so the up arrow's file must sort first. The loop
    // stops at the shorter of the two lists.
    for (size_t i = 0; i < arrows.size() && i < std::size(names); ++i)
        imgcolSoccerScoreboard.emplace_back(QLatin1String(names[i]), TPngImage(arrows[i]));

    LoadIconFont();
    imgUIIcons.AddIcon(DeleteGlyph.CodePoint, QLatin1String(DeleteGlyph.Name));
    // A glyph without a colour of its own passes an invalid QColor, which stands for the list's
    // text colour.
    for (const TIconGlyph& glyph : ScopeGlyphs())
        imgScopeIcons.AddIcon(glyph.CodePoint, QLatin1String(glyph.Name),
            glyph.HasColor ? QColor::fromRgb(glyph.Color) : QColor());
    imgVarIcons.FontColor = QColor::fromRgb(VariableGlyph.Color);
    imgVarIcons.AddIcon(VariableGlyph.CodePoint, QLatin1String(VariableGlyph.Name));
}

void TAppData::MakeDisabledImages(TPngImageList& list, int flags)
{
    list.BeginUpdate();
    // The pictures already look disabled after this loop; the list's own disabled drawing would
    // change them a second time.
    list.DrawDisabledImages = false;
    for (int i = 0; i < list.Count(); ++i) {
        QImage image = list.Image(i);
        // The flags are bits: 3 blends the picture first and then greys the blended result.
        if (flags & 1)
            image = BlendedImage(image, 127);
        if (flags & 2)
            image = GreyedImage(image, 255);
        list.Replace(i, image);
    }
    list.EndUpdate();
}

void TAppData::ScaleImageList(TPngImageList& list, int dpi)
{
    // Sizes are worked out once from the list, not per picture: 13 at 144 dpi is 19.5, which
    // rounds to 20.
    const int width = ScaleToScreenDPI(list.Width(), dpi);
    const int height = ScaleToScreenDPI(list.Height(), dpi);
    QList<QImage> sources;
    for (int i = 0; i < list.Count(); ++i)
        sources.append(list.Image(i));
    // Each task reads one picture and makes one new one (QImage, never a
    // QPixmap, off the user-interface thread); the list changes only here,
    // after all of them.
    const QList<QImage> scaled = QtConcurrent::blockingMapped<QList<QImage>>(
        sources, [width, height](const QImage& source) { return ResampleImage(source, width, height); });
    list.BeginUpdate();
    // The old pictures go before the size changes, and the new ones are added at the new size;
    // `sources` holds its own images, so clearing loses nothing needed.
    list.Clear();
    list.SetSize(width, height);
    for (const QImage& image : scaled)
        list.Add(image);
    list.EndUpdate();
}

void RestorePlacementOrCentre(QWidget& window, bool locationOnly)
{
    // A missing data module is treated like a missing placement: the window is centred.
    if (AppData && AppData->AppRegStorage.RestorePlacement(window, locationOnly))
        return;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame rectangle is centred, not the client area, because QWidget::move places the
    // frame's corner. The available geometry leaves out task bars and the like.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
