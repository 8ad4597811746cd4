#include <tests/support/gui_sanitizer.h>
#include <tests/support/test_main.h>

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>

namespace {

// Text sizes the widget tests expect come from one font file, whatever fonts
// the machine has, so the tests measure the same everywhere.
void UseTestFont()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "DejaVu Sans (fonts-dejavu-core) is missing: text sizes follow the system font\n");
        return;
    }
    QFont font(families.first());
    font.setPointSize(9);
    QApplication::setFont(font);
}

} // namespace

// Widget tests run under a QApplication; without a display of their own (and
// when ctest's discovery runs the program) they use the offscreen platform.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunTestProgram<QApplication>(argc, argv, UseTestFont);
}
