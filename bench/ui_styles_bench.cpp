#include <ui/controls/sounds.h>
#include <ui/controls/visual_styles.h>

#include <model/sound_alerts.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

// A window of 500 shown controls of the usual kinds.
std::unique_ptr<QWidget> BusyWindow()
{
    auto window = std::make_unique<QWidget>();
    auto* grid = new QGridLayout(window.get());
    for (int i = 0; i < 500; ++i) {
        QWidget* control = nullptr;
        switch (i % 4) {
        case 0: control = new QPushButton(QStringLiteral("Back %1").arg(i)); break;
        case 1: control = new QLineEdit(QStringLiteral("%1.5").arg(i)); break;
        case 2: control = new QLabel(QStringLiteral("Runner %1").arg(i)); break;
        default: control = new QCheckBox(QStringLiteral("Keep %1").arg(i)); break;
        }
        grid->addWidget(control, i / 20, i % 20);
    }
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// Applying a style to a window of 500 controls, alternately the dark and
// the light one so that every application changes every colour.
void BM_ApplyStyleTo500Widgets(benchmark::State& state)
{
    BuildStyleTable(QStringLiteral(SKELVOR_SOURCE_DIR "/app/Styles"));
    if (!LoadStyleByName(QStringLiteral("Midnight")) || !LoadStyleByName(QStringLiteral("Daylight"))) {
        state.SkipWithError("the shipped styles are missing");
        return;
    }
    const auto window = BusyWindow();
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        SetActiveStyle(QString::fromLatin1(dark ? "Midnight" : "Daylight"));
        // The repolish and relayout the change sets off.
        QCoreApplication::processEvents();
    }
    SetActiveStyle(QString::fromLatin1(SystemStyleName));
}
BENCHMARK(BM_ApplyStyleTo500Widgets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Queuing an alert from a worker thread (the automation's side of it).
void BM_QueueSoundAlertFromWorker(benchmark::State& state)
{
    std::atomic<int> received{0};
    SetSoundAlertHandler([&received](TSoundAlert) { ++received; });
    std::thread worker([&state] {
        for (auto _ : state)
            QueueSoundAlert(saInplay);
    });
    worker.join();
    QCoreApplication::processEvents();
    SetSoundAlertHandler({});
    state.counters["delivered"] = received.load();
}
BENCHMARK(BM_QueueSoundAlertFromWorker)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
