// A hostile icon file of 1 MB: 65,535 entries, each naming the whole file.
// Refusing it must cost neither time nor memory.

#include <ui/controls/my_icons.h>

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// The process's peak resident size, in kilobytes.
long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_HostileIconFileRefused(benchmark::State& state)
{
    constexpr int Entries = 65535;
    QByteArray file(6 + 16 * Entries, '\0');
    qToLittleEndian<quint16>(1, file.data() + 2);
    qToLittleEndian<quint16>(Entries, file.data() + 4);
    for (int i = 0; i < Entries; ++i) {
        char* entry = file.data() + 6 + 16 * i;
        qToLittleEndian<quint32>(static_cast<quint32>(file.size()), entry + 8);
        qToLittleEndian<quint32>(0, entry + 12);
    }
    const long before = PeakKilobytes();
    for (auto _ : state) {
        TMyIcon icon;
        try {
            icon.LoadFromStream(file);
            state.SkipWithError("the file was read");
        } catch (const EInvalidGraphic&) {
        }
    }
    state.counters["file_MB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["peak_growth_MB"] = static_cast<double>(PeakKilobytes() - before) / 1024;
}
BENCHMARK(BM_HostileIconFileRefused)->Unit(benchmark::kMillisecond);

} // namespace
