#include "screens.h"

#include <tests/support/gui_sanitizer.h>
#include <tests/support/test_support.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/visual_styles.h>

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::vector<TScreen>& Screens()
{
    static std::vector<TScreen> screens;
    return screens;
}

// The light and the dark look the program ships.
constexpr const char* LightStyle = "Daylight";
constexpr const char* DarkStyle = "Midnight";

bool ApplyLook(const char* name)
{
    const QString style = QString::fromLatin1(name);
    return LoadStyleByName(style) && SetActiveStyle(style);
}

} // namespace

void RegisterScreen(const QString& name, std::function<QWidget*()> build)
{
    Screens().push_back({name, std::move(build)});
}

// screens [folder [pattern]]: writes every window as folder/<name>-light.png
// and folder/<name>-dark.png; with a pattern (a regular expression), only the
// windows whose names match it.
int main(int argc, char* argv[])
{
    // Offscreen, on a screen the main window fits on: its scenes are taken
    // by clicks, which reach nothing beyond the screen's edge.
    // Most scenes show the recorded race: without its data they would show
    // nothing worth a picture.
    if (!QDir(FixturesDir()).exists()) {
        std::fprintf(stderr, "recorded exchange data not found: %s\n", qPrintable(FixturesDir()));
        return 1;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SKELVOR_SOURCE_DIR "/tests/support/offscreen_screen.json");
    // Data folders and settings of this run alone: what one scene saves (a
    // strategy, a placement) must not reach the user's own folders nor the
    // scenes of a later run.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (scratch.path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    const QRegularExpression pattern(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("."));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Offscreen nobody answers a modal box: one a scene did not expect (an
    // error shown by a timer, say) is told here and answered with OK.
    QString scene;
    const TScopedMessageBoxHandler unexpectedBoxes([&scene](const TMessageBoxCall& call) {
        std::fprintf(stderr, "a message box %s did not expect: %s\n", qPrintable(scene), qPrintable(call.Text));
        return mrOk;
    });
    InitVisualStyles(nullptr, QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles"));
    std::sort(Screens().begin(), Screens().end(),
        [](const TScreen& a, const TScreen& b) { return a.Name < b.Name; });
    int failures = 0;
    for (const char* look : {LightStyle, DarkStyle}) {
        if (!ApplyLook(look)) {
            std::fprintf(stderr, "cannot apply the look %s\n", look);
            return 1;
        }
        const QString suffix = look == LightStyle ? QStringLiteral("-light.png") : QStringLiteral("-dark.png");
        for (const TScreen& screen : Screens()) {
            if (!pattern.match(screen.Name).hasMatch())
                continue;
            scene = screen.Name + suffix;
            std::unique_ptr<QWidget> window;
            try {
                window.reset(screen.Build());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(screen.Name), e.what());
                ++failures;
                continue;
            }
            window->show();
            QCoreApplication::processEvents();
            const QString file = QDir(folder).filePath(screen.Name + suffix);
            if (!window->grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
