#include "bench_application.h"

#include <model/app_options.h>
#include <model/settings_store.h>
#include <model/view_settings.h>

#include <benchmark/benchmark.h>

#include <QMetaProperty>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Gives every published number, flag, text and enumeration of the object a
// value other than its default, so that writing stores each of them.
void ChangeEveryValue(TCustomOptions& options)
{
    const QMetaObject* meta = options.metaObject();
    for (int i = TCustomOptions::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(&options);
        const QMetaType type = value.metaType();
        QVariant changed;
        if (type.id() == QMetaType::Bool) {
            changed = !value.toBool();
        } else if (type.id() == QMetaType::Int) {
            changed = value.toInt() == 1 ? 2 : 1;
        } else if (type.id() == QMetaType::Double) {
            changed = value.toDouble() + 0.5;
        } else if (type.id() == QMetaType::QString) {
            changed = QString(value.toString() + QStringLiteral("x"));
        } else if (type.flags().testFlag(QMetaType::IsEnumeration) && type.sizeOf() <= 8) {
            // Every enumeration has at least two values; little-endian ordinals.
            qint64 ordinal = 0;
            std::memcpy(&ordinal, value.constData(), static_cast<std::size_t>(type.sizeOf()));
            ordinal = ordinal == 0 ? 1 : 0;
            changed = QVariant(type, &ordinal);
        }
        if (changed.isValid())
            property.write(&options, changed);
    }
}

// A settings file holding every option and view setting.
class TFullSettingsFile {
public:
    TFullSettingsFile()
        : FileName(FFolder.filePath(QStringLiteral("Skelvor.ini")))
    {
        TQtSettingsStore store(FileName);
        TOptions options{QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)};
        options.SetStore(&store);
        ChangeEveryValue(options);
        options.SetUserName(QStringLiteral("someone"));
        options.SetTelegramBotToken(QStringLiteral("123456:bot-token"));
        options.AppShortcuts()->FindAppShortcut(1001)->SetShortcut(0x4041);
        options.WriteOptions();
        TSettings settings{QLatin1String(CommonSettingsGroup), QStringLiteral("Settings")};
        settings.SetStore(&store);
        ChangeEveryValue(settings);
        settings.WriteOptions();
        store.Sync();
    }

private:
    QTemporaryDir FFolder;

public:
    const QString FileName;
};

// What start-up does: the file opened, the options and the view settings
// read from it.
void BM_ReadOptionsOfBothObjects(benchmark::State& state)
{
    EnsureBenchApplication();
    const TFullSettingsFile file;
    // The 149 options and 151 view settings, the changed shortcut and the
    // options' own values.
    const qsizetype stored = QSettings(file.FileName, QSettings::IniFormat).allKeys().size();
    state.counters["stored_values"] = static_cast<double>(stored);
    if (stored < 149 + 151)
        state.SkipWithError("the file does not hold every value");
    for (auto _ : state) {
        TQtSettingsStore store(file.FileName);
        TOptions options{QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)};
        options.SetStore(&store);
        options.ReadOptions();
        TSettings settings{QLatin1String(CommonSettingsGroup), QStringLiteral("Settings")};
        settings.SetStore(&store);
        settings.ReadOptions();
        if (options.UserName() != QLatin1String("someone") || options.APIDataReqThreshold() != 1)
            state.SkipWithError("the options were not read");
        benchmark::DoNotOptimize(settings.FMaxLadderCount);
    }
}
BENCHMARK(BM_ReadOptionsOfBothObjects)->Unit(benchmark::kMillisecond);

// A worker thread's read of an option, the way the strategy scheduler and the
// automated markets read them: through AppOptions(), while the
// user-interface thread changes options now and then.
void BM_WorkerReadsAnOption(benchmark::State& state)
{
    static std::atomic<bool> stop{false};
    static std::thread writer;
    if (state.thread_index() == 0) {
        EnsureBenchApplication();
        AppOptions();
        stop = false;
        writer = std::thread([] {
            double interval = 0.2;
            while (!stop.load()) {
                AppOptions().SetManualTimeInterval(interval += 0.1);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(AppOptions().ManualTimeInterval());
    if (state.thread_index() == 0) {
        stop = true;
        writer.join();
    }
}
BENCHMARK(BM_WorkerReadsAnOption)->Threads(1)->Threads(4);

} // namespace
