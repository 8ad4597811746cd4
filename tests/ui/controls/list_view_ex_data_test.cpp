/*
 * Tests how a list view's column widths, column order and sort state are written to a settings
 * store and read back. A layout is saved under a path made from the key, the form name and the
 * list's name, then loaded into a second list whose state is compared. Some tests write values
 * straight into the store to reach cases that saving does not produce. Refused values must leave
 * the list as it was, which the helper's distinct starting widths make visible.
 */
#include <ui/controls/list_view_ex.h>
#include <ui/controls/list_view_ex_data.h>

#include <model/settings_store.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>

#include <random>

namespace {

// Tests save and load with this registry-style key but look values up under "Common/Layouts",
// because the first three parts are dropped and backslashes become slashes.
const QString LayoutKey = QStringLiteral("Software\\Ostrala Software\\Skelvor\\Common\\Layouts");

// Columns start at 60, 70, 80 and so on, so a test can tell an untouched column from a restored
// one and one column from another.
std::unique_ptr<TListViewEx> MakeList(int columns, const QString& name = QStringLiteral("lvBets"))
{
    auto list = std::make_unique<TListViewEx>();
    list->setObjectName(name);
    list->setColumnCount(columns);
    for (int column = 0; column < columns; ++column)
        list->setColumnWidth(column, 60 + 10 * column);
    return list;
}

// Widths are listed by logical column, so moving columns about on screen does not change the order
// of this result.
QList<int> Widths(const TCustomListViewEx& list)
{
    QList<int> widths;
    for (int column = 0; column < list.columnCount(); ++column)
        widths << list.columnWidth(column);
    return widths;
}

QByteArray ThreeColumnExample()
{
    QByteArray bytes("TPF0");
    // The literals are split after a hex escape because a following letter such as D or C would
    // otherwise be read as another hex digit. The explicit lengths matter where a literal contains
    // zero bytes, at which a plain C string would end.
    bytes += QByteArray("\x0bTObjectFile\x04" "Data\x0c" "Data.Columns\x0e", 31);
    const auto item = [&](QByteArray width, char order) {
        bytes += "\x01\x08" "ColWidth";
        bytes += width;
        bytes += "\x08" "ColOrder\x02";
        bytes += order;
        // The zero byte is appended as a single character, since a zero inside a string literal
        // would end the appended text there.
        bytes += '\0';
    };
    item(QByteArray("\x02\x32", 2), 0);
    item(QByteArray("\x02\x50", 2), 2);
    item(QByteArray("\x03\xc8\x00", 3), 1);
    bytes += '\0';
    bytes += QByteArray("\x0c" "Data.SortCol\x02\x02\x0c" "Data.SortAsc\x08\x00\x00", 31);
    return bytes;
}

} // namespace

TEST(ListViewExData, TheThreeColumnExampleByteForByte)
{
    auto list = MakeList(3);
    list->SetFullDrag(true);
    list->setColumnWidth(0, 50);
    list->setColumnWidth(1, 200);
    list->setColumnWidth(2, 80);
    // Moves logical column 2 to the second place on screen. The stored entries follow the screen
    // order, each with its logical column number, so the widths are written as 50, 80, 200 with
    // the numbers 0, 2, 1.
    list->header()->moveSection(2, 1);
    list->SetSortOrder(2, false);
    TMemorySettingsStore store;
    SaveListViewLayout(LayoutKey, QStringLiteral("frMarketView"), *list, QString(), &store);
    const QByteArray stored = store.Value(QStringLiteral("Common/Layouts/frMarketView/lvBets")).toByteArray();
    // Comparing hex text makes a failure show which byte differs.
    EXPECT_EQ(stored.toHex(' '), ThreeColumnExample().toHex(' '));

    auto again = MakeList(3);
    again->SetFullDrag(true);
    ASSERT_TRUE(LoadListViewLayout(LayoutKey, QStringLiteral("frMarketView"), *again, QString(), &store));
    EXPECT_EQ(Widths(*again), QList<int>({50, 200, 80}));
    EXPECT_EQ(again->GetColumnOrder(), QList<int>({0, 2, 1}));
    EXPECT_EQ(again->SortColumn(), 2);
    EXPECT_FALSE(again->SortAscending());
}

TEST(ListViewExData, WidthsAreStoredUpToAThousandAndComeBackAtLeastTen)
{
    auto list = MakeList(3);
    list->setColumnWidth(0, 1200);
    list->setColumnWidth(2, 0);
    TMemorySettingsStore store;
    // A name passed here replaces the list's object name as the last part of the path; an empty
    // one falls back to the object name.
    SaveListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QStringLiteral("Cols"), &store);
    const auto data = ReadListViewExData(store.Value(QStringLiteral("Common/Layouts/Form/Cols")).toByteArray());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->Columns[0].ColWidth, 1000);
    auto again = MakeList(3);
    ASSERT_TRUE(LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *again, QStringLiteral("Cols"), &store));
    // The 1200 was already cut to 1000 in the stored value, 70 passes through unchanged, and a
    // column saved at width 0 returns at 10.
    EXPECT_EQ(Widths(*again), QList<int>({1000, 70, 10}));
}

TEST(ListViewExData, AListWithAnotherColumnCountTakesOnlyTheSort)
{
    auto list = MakeList(3);
    list->setColumnWidth(1, 222);
    list->SetSortOrder(1, false);
    TMemorySettingsStore store;
    SaveListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QString(), &store);
    auto wider = MakeList(4);
    // Three saved columns do not match a list of four, so widths stay at their starting values,
    // yet the load still succeeds because the sort column is applied.
    ASSERT_TRUE(LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *wider, QString(), &store));
    EXPECT_EQ(Widths(*wider), QList<int>({60, 70, 80, 90}));
    EXPECT_EQ(wider->SortColumn(), 1);
    EXPECT_FALSE(wider->SortAscending());
}

TEST(ListViewExData, WithoutDraggingTheOrderIsIgnored)
{
    TListViewExData data;
    // The second number of each pair is the logical column: 80 belongs to column 2 and 200 to
    // column 1. Widths therefore come back as 50, 200, 80 even though the order itself is ignored
    // without full drag.
    data.Columns = {{50, 0}, {80, 2}, {200, 1}};
    TMemorySettingsStore store;
    store.SetValue(QStringLiteral("Common/Layouts/Form/lvBets"), WriteListViewExData(data));
    auto list = MakeList(3);
    ASSERT_TRUE(LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QString(), &store));
    EXPECT_EQ(list->GetColumnOrder(), QList<int>({0, 1, 2}));
    EXPECT_EQ(Widths(*list), QList<int>({50, 200, 80}));
}

TEST(ListViewExData, AListMadeAnewGetsWhatItsPredecessorSaved)
{
    // Declared before the window so that it is destroyed after it; the window deletes the second
    // list at the end of the test, and deleting a list is what saves its layout.
    TMemorySettingsStore store;
    QWidget window;
    window.setObjectName(QStringLiteral("WatchListForm"));
    {
        auto* list = new TListViewEx(&window);
        list->setObjectName(QStringLiteral("lvMarkets"));
        list->Key = LayoutKey;
        list->LayoutStore = &store;
        list->setColumnCount(2);
        window.show();
        QCoreApplication::processEvents();
        list->setColumnWidth(1, 150);
        list->SetSortColumn(1);
        delete list;
    }
    EXPECT_TRUE(store.Contains(QStringLiteral("Common/Layouts/WatchListForm/lvMarkets")));
    auto* list = new TListViewEx(&window);
    list->setObjectName(QStringLiteral("lvMarkets"));
    list->Key = LayoutKey;
    list->LayoutStore = &store;
    list->setColumnCount(2);
    bool ready = false;
    list->OnListViewReady = [&](TCustomListViewEx*) { ready = true; };
    // Qt does not show a child added to an already visible window by itself. The key, the store
    // and the column count are set before this because the layout is loaded once the list is shown
    // and events have run.
    list->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ready);
    EXPECT_EQ(list->columnWidth(1), 150);
    EXPECT_EQ(list->SortColumn(), 1);
}

TEST(ListViewExData, ValuesThatDoNotFitTheListChangeNothing)
{
    // The widths of 50 in the bad values differ from the list's 60, 70 and 80, so even a partly
    // applied layout would be noticed.
    const auto check = [](const TListViewExData& data, const char* why) {
        TMemorySettingsStore store;
        store.SetValue(QStringLiteral("Common/Layouts/Form/lvBets"), WriteListViewExData(data));
        auto list = MakeList(3);
        list->SetFullDrag(true);
        EXPECT_FALSE(LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QString(), &store)) << why;
        EXPECT_EQ(Widths(*list), QList<int>({60, 70, 80})) << why;
        EXPECT_EQ(list->SortColumn(), -1) << why;
    };
    check({{{50, 0}, {50, 0}, {50, 1}}, 1, true}, "a column twice");
    check({{{50, 0}, {50, 3}, {50, 1}}, 1, true}, "a column the list lacks");
    check({{{50, 0}, {50, 2}, {50, 1}}, 5, true}, "a sort column the list lacks");
    TMemorySettingsStore empty;
    auto list = MakeList(3);
    EXPECT_FALSE(LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QString(), &empty));
}

// The value is outside input: every cut of a valid value is refused, and
// thousands of mutations give false or a valid layout, never a crash or a
// read past the bytes (the sanitizer build checks the latter).
TEST(ListViewExData, DamagedValuesAreRefused)
{
    const QByteArray valid = ThreeColumnExample();
    ASSERT_TRUE(ReadListViewExData(valid));
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(ReadListViewExData(valid.left(length))) << length;
    // Extra bytes after a complete value are refused as well, so the length has to match exactly.
    EXPECT_FALSE(ReadListViewExData(QByteArray(valid).append('\0')));
    // The fixed seed yields the same mutations on each run, so a failure can be repeated.
    std::mt19937 random(31);
    for (int round = 0; round < 5000; ++round) {
        QByteArray bytes = valid;
        const int changes = 1 + static_cast<int>(random() % 3);
        // A cut at position 0 empties the value; the check ends the round before the modulo by its
        // size would divide by zero.
        for (int change = 0; change < changes && !bytes.isEmpty(); ++change) {
            const qsizetype at = static_cast<qsizetype>(random() % static_cast<quint32>(bytes.size()));
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
            case 1: bytes.truncate(at); break;
            default: bytes.insert(at, bytes.mid(at, 1 + static_cast<qsizetype>(random() % 12))); break;
            }
        }
        // Copies just the remaining bytes into a new buffer, since a shortened array may still
        // have its old bytes behind the end, where a read too far would go unnoticed.
        const QByteArray exact(bytes.constData(), bytes.size());
        TMemorySettingsStore store;
        store.SetValue(QStringLiteral("Common/Layouts/Form/lvBets"), exact);
        auto list = MakeList(3);
        list->SetFullDrag(true);
        // A mutation may still form a valid layout, so nothing is asserted about the result when
        // loading succeeds.
        if (!LoadListViewLayout(LayoutKey, QStringLiteral("Form"), *list, QString(), &store)) {
            EXPECT_EQ(Widths(*list), QList<int>({60, 70, 80}));
        }
    }
}

TEST(ListViewExData, RegistryKeysBecomeSettingsPaths)
{
    EXPECT_EQ(RegistryKeyToSettingsPath(LayoutKey), QStringLiteral("Common/Layouts"));
    EXPECT_EQ(RegistryKeyToSettingsPath(QStringLiteral("Other\\Key")), QStringLiteral("Other/Key"));
    // The key consists only of the parts that are dropped, which leaves an empty path.
    EXPECT_EQ(RegistryKeyToSettingsPath(QStringLiteral("Software\\Ostrala Software\\Skelvor")), QString());
}
