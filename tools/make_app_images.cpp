// make_app_images <folder>: renders the program's shared PNG pictures from
// the icon font into <folder>/<list>/NN_<glyph>.png (ui/controls/images in
// the source tree). The pictures are committed; run this only to change them.

#include <ui/controls/icon_font_image_list.h>

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

// One row of the table below. List is the subfolder, Side both the width and the height, and Glyph
// goes only into the file name: the drawing is chosen by CodePoint alone, so the two must be kept
// in step by hand.
struct TPicture {
    const char* List;
    int Side;
    const char* Glyph;
    // The icon code points in the table lie above 0xFFFF, so one 16-bit QChar could not hold them.
    char32_t CodePoint;
    QRgb Color;
};

// QRgb is laid out as 0xAARRGGBB, so the leading ff makes each colour fully opaque. Slate, for
// example, is red 0x37, green 0x47 and blue 0x4f.
constexpr QRgb Slate = 0xff37474fu;
constexpr QRgb Blue = 0xff1565c0u;
constexpr QRgb Green = 0xff2e7d32u;
constexpr QRgb Red = 0xffc62828u;
constexpr QRgb Orange = 0xffef6c00u;
constexpr QRgb Gold = 0xfff9a825u;

// In index order within each list.
constexpr TPicture Pictures[] = {
    {"app", 16, "cog", 0xF0493, Slate},
    {"app", 16, "help-circle", 0xF02D7, Blue},
    {"app", 16, "web", 0xF059F, Blue},
    {"app", 16, "login", 0xF0342, Green},
    {"app", 16, "logout", 0xF0343, Red},
    {"app", 16, "playlist-remove", 0xF0413, Red},
    {"app", 16, "refresh", 0xF0450, Blue},
    {"app", 16, "close-circle", 0xF0159, Red},
    {"app", 16, "eye", 0xF0208, Slate},
    {"app", 16, "eye-plus", 0xF086B, Green},
    {"app", 16, "eye-minus", 0xF1026, Red},
    {"app", 16, "chart-bar", 0xF0128, Blue},
    {"app", 16, "update", 0xF06B0, Green},
    {"app", 16, "chart-line", 0xF012A, Blue},
    {"app", 16, "star-plus", 0xF1563, Gold},
    {"app", 16, "star-minus", 0xF1564, Slate},
    {"app", 16, "flask", 0xF0093, Orange},
    {"app", 16, "open-in-new", 0xF03CC, Slate},
    {"app", 16, "script-text", 0xF0BC2, Blue},
    {"app", 16, "dock-window", 0xF10AC, Slate},
    {"app", 16, "airplane", 0xF001D, Blue},
    {"app", 16, "stop-circle", 0xF0666, Red},
    {"app", 16, "variable", 0xF0AE7, Blue},
    {"app", 16, "filter", 0xF0232, Slate},
    {"menu", 16, "menu", 0xF035C, Slate},
    {"tools", 16, "script-text-outline", 0xF0BC3, Blue},
    {"tools", 16, "content-cut", 0xF0190, Slate},
    {"tools", 16, "content-copy", 0xF018F, Slate},
    {"tools", 16, "content-paste", 0xF0192, Slate},
    {"tools", 16, "play", 0xF040A, Green},
    {"tools", 16, "stop", 0xF04DB, Red},
    {"tools", 16, "plus-box", 0xF0416, Green},
    {"tools", 16, "content-duplicate", 0xF0191, Blue},
    {"tools", 16, "stop-circle-outline", 0xF0667, Red},
    {"tools", 16, "pencil", 0xF03EB, Orange},
    {"tools", 16, "delete", 0xF01B4, Red},
    {"tools", 16, "arrow-up", 0xF005D, Slate},
    {"tools", 16, "arrow-down", 0xF0045, Slate},
    {"tools", 16, "folder-open", 0xF0770, Gold},
    {"tools", 16, "content-save", 0xF0193, Blue},
    {"tools", 16, "content-save-edit", 0xF0CFB, Blue},
    {"tools", 16, "file-outline", 0xF0224, Slate},
    {"tools", 16, "format-list-checks", 0xF0756, Blue},
    {"tools", 16, "source-branch", 0xF062C, Orange},
    {"tools", 16, "airplane", 0xF001D, Blue},
    {"tools", 16, "flash", 0xF0241, Orange},
    {"tools", 16, "import", 0xF02FA, Slate},
    {"tools", 16, "export", 0xF0207, Slate},
    {"shared", 16, "refresh", 0xF0450, Blue},
    {"shared", 16, "lock", 0xF033E, Slate},
    {"shared", 16, "lock-open", 0xF033F, Slate},
    {"shared", 16, "alert", 0xF0026, Orange},
    {"shared", 16, "chevron-right-circle", 0xF0B2A, Green},
    {"shared", 16, "check", 0xF012C, Green},
    {"inplay", 13, "clock-outline", 0xF0150, Orange},
    {"inplay", 13, "play-circle", 0xF040C, Green},
    {"inplay", 13, "television", 0xF0502, Blue},
    {"rollout", 16, "chevron-right", 0xF0142, Slate},
    {"rollout", 16, "chevron-double-right", 0xF013E, Blue},
    {"rollout", 16, "chevron-down", 0xF0140, Slate},
    {"scoreboard", 12, "arrow-up-bold", 0xF0737, Green},
    {"scoreboard", 12, "arrow-down-bold", 0xF072E, Red},
    {"mainwindow", 16, "star-plus-outline", 0xF1567, Gold},
    {"mainwindow", 16, "star-minus-outline", 0xF1568, Slate},
    {"mainwindow", 16, "refresh", 0xF0450, Blue},
    {"mainwindow", 16, "playlist-remove", 0xF0413, Red},
};

} // namespace

int main(int argc, char* argv[])
{
    // The offscreen platform needs no display, so the tool also runs on a build machine. The
    // variable has to be set before QGuiApplication is constructed, because that is when Qt picks
    // the platform. A non-empty value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Tested after the application object exists, because Qt removes the options it recognises,
    // such as -platform, from argc and argv. Arguments after the folder are ignored.
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_app_images <folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // The list starts out empty, so the first row of the table differs from it and opens a folder.
    QString list;
    int index = 0;
    for (const TPicture& picture : Pictures) {
        // A row whose list differs from the row before opens a new folder and restarts the
        // numbering. Rows of one list must therefore stay together: a list that came up again
        // further down would be numbered from 00 a second time.
        if (list != QLatin1String(picture.List)) {
            list = QLatin1String(picture.List);
            index = 0;
            root.mkpath(list);
        }
        // The number is padded to two digits so that sorting by name gives index order up to 99.
        // The third "app" row, for example, becomes app/02_web.png.
        const QString file = root.filePath(QStringLiteral("%1/%2_%3.png")
                                               .arg(list)
                                               .arg(index++, 2, 10, QLatin1Char('0'))
                                               .arg(QLatin1String(picture.Glyph)));
        const QImage image = RenderIconGlyph(picture.CodePoint, QColor::fromRgba(picture.Color), picture.Side, picture.Side);
        // Converting first gives the PNG writer the same pixel format whatever the renderer
        // returned. The format of the file follows from the .png suffix. A folder that could not
        // be made shows up here as a failed save.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
