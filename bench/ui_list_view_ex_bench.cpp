#include <ui/controls/list_view_ex.h>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Sorting 5,000 rows by a column of leading numbers ("123 runners"), in
// alternating directions so every pass really reorders. Target: under 10 ms.
void BM_ListViewExSortNumeric5000(benchmark::State& state)
{
    TListViewEx list;
    list.setColumnCount(3);
    list.OnGetSortFormat = [](TCustomListViewEx*, int, TSortFormat& format) { format = sfNumericInteger; };
    std::mt19937 random(5000);
    for (int i = 0; i < 5000; ++i)
        new QTreeWidgetItem(&list, {QStringLiteral("Market %1").arg(i),
                                       QStringLiteral("%1 runners").arg(random() % 100000), QStringLiteral("x")});
    list.SetSortColumn(1);
    bool ascending = true;
    for (auto _ : state) {
        ascending = !ascending;
        list.SetSortAscending(ascending);
    }
}
BENCHMARK(BM_ListViewExSortNumeric5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
