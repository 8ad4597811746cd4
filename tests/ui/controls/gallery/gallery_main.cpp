#include "gallery_pages.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <memory>

// controls_gallery [folder]: renders every gallery page into folder/<name>.png.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    for (const TGalleryPage& page : GalleryPages()) {
        QWidget window;
        QWidget* control = page.Build(&window);
        window.resize(control->size());
        window.show();
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(page.Name + QStringLiteral(".png"));
        if (!control->grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
