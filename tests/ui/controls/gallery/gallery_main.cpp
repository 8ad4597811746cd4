/*
 * Renders the gallery without a visible screen: for each page it sets the application palette,
 * builds the control in a fresh window, lets Qt process events and saves a grab as PNG. The exit
 * code is 1 if the folder cannot be made or a picture cannot be written.
 */
#include "gallery_pages.h"

#include <ui/controls/palette_hooks.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

QPalette DarkPalette()
{
    // Roles not set here keep the values of a default-constructed palette.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xe0, 0xe0, 0xe0));
    palette.setColor(QPalette::ToolTipBase, QColor(0x4a, 0x4a, 0x30));
    palette.setColor(QPalette::ToolTipText, QColor(0xf0, 0xf0, 0xf0));
    return palette;
}

} // namespace

// controls_gallery [folder]: renders every gallery page into folder/<name>.png.
int main(int argc, char* argv[])
{
    // Must come before QApplication, which picks its platform plugin while being constructed. A
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    InstallPaletteSystemColors();
    // Copied before the loop, since the loop replaces the application palette and light pages need
    // the original back.
    const QPalette lightPalette = QApplication::palette();
    int failures = 0;
    for (const TGalleryPage& page : GalleryPages()) {
        // Set before Build, so controls that read colours while being created already see the
        // right look.
        QApplication::setPalette(page.Dark ? DarkPalette() : lightPalette);
        QWidget window;
        QWidget* control = page.Build(&window);
        window.resize(control->size());
        window.show();
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(page.Name + QStringLiteral(".png"));
        // A failed save is counted and the loop goes on, so one run reports each picture that
        // could not be written.
        if (!control->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
