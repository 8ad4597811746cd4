// The main window (1016 x 704 and up) does not fit the offscreen platform's
// own 800 x 800 screen, and a click meant for a control beyond the screen's
// edge reaches nothing, as a person's would. The app tests' offscreen screen
// is the size of the X server's that the on-screen tests use. Set before
// main() picks the platform; a platform chosen otherwise (xcb) is kept.

#include <QByteArray>
#include <QtGlobal>

namespace {

const bool OffscreenScreenChosen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SKELVOR_SOURCE_DIR "/tests/support/offscreen_screen.json");
    return true;
}();

} // namespace
