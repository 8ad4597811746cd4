/*
 * Exercises the helpers that work on the rows, cells and columns of QTreeWidget and QListWidget. A
 * tree is built by one shared function, changed through the plain Qt interface, handed to a
 * helper, and then read back through the widget or its model. The tree is really shown, because
 * the cell and column checks compare against geometry that Qt has laid out. Expected sizes come
 * from the live style and viewport, so they hold whatever frame or scroll bar width the platform
 * uses.
 */
#include <ui/controls/list_view_helpers.h>

#include <model/collection.h>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListWidget>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

class TTestItem : public TCollectionItem {};

// Builds a fresh pixmap on each call, so two swatches have different cache keys. The swap test
// relies on that to tell which icon went where without comparing pixels.
QIcon Swatch(Qt::GlobalColor colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Gives a shown 300 by 200 tree whose columns start at 60, 70, 80 and so on, and whose cell texts
// name their place: row 1, column 0 reads "r1c0". The header stretches its last section by
// default, so a test that expects an exact width must turn that off first.
std::unique_ptr<QTreeWidget> Tree(int columns, int rows)
{
    auto tree = std::make_unique<QTreeWidget>();
    tree->setColumnCount(columns);
    for (int c = 0; c < columns; ++c)
        tree->setColumnWidth(c, 60 + 10 * c);
    for (int r = 0; r < rows; ++r) {
        // Passing the tree as parent appends the item as the next top-level row and makes the tree
        // its owner.
        auto* item = new QTreeWidgetItem(tree.get());
        for (int c = 0; c < columns; ++c)
            item->setText(c, QStringLiteral("r%1c%2").arg(r).arg(c));
    }
    tree->resize(300, 200);
    tree->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    return tree;
}

} // namespace

TEST(ListViewHelpers, IndexesOfItemsAndData)
{
    TOwnedCollection<TTestItem> items;
    TTestItem* first = items.Add();
    TTestItem* second = items.Add();
    TTestItem stranger;
    EXPECT_EQ(CollectionIndexOf(items, first), 0);
    EXPECT_EQ(CollectionIndexOf(items, second), 1);
    EXPECT_EQ(CollectionIndexOf(items, &stranger), -1);
    EXPECT_EQ(CollectionIndexOf(items, nullptr), -1);

    int a = 0, b = 0;
    auto tree = Tree(2, 3);
    // Rows 1 and 2 carry the same pointer, so the answer 1 shows that the first match wins. The
    // address of b is stored in no row and gives -1.
    tree->topLevelItem(1)->setData(0, Qt::UserRole, QVariant::fromValue<void*>(&a));
    tree->topLevelItem(2)->setData(0, Qt::UserRole, QVariant::fromValue<void*>(&a));
    EXPECT_EQ(ListViewIndexOfData(tree.get(), QVariant::fromValue<void*>(&a)), 1);
    EXPECT_EQ(ListViewIndexOfData(tree.get(), QVariant::fromValue<void*>(&b)), -1);
    QListWidget list;
    list.addItems({QStringLiteral("x"), QStringLiteral("y")});
    list.item(1)->setData(Qt::UserRole, 42);
    EXPECT_EQ(ListViewIndexOfData(&list, 42), 1);
    EXPECT_EQ(ListViewIndexOfData(&list, 43), -1);
}

TEST(ListViewHelpers, SwapKeepsEveryColumnAndDatum)
{
    auto tree = Tree(3, 3);
    QTreeWidgetItem* first = tree->topLevelItem(0);
    QTreeWidgetItem* last = tree->topLevelItem(2);
    first->setData(0, Qt::UserRole, QStringLiteral("zero"));
    first->setCheckState(0, Qt::Checked);
    first->setIcon(1, Swatch(Qt::red));
    first->setData(2, Qt::UserRole + 1, 7);
    last->setCheckState(0, Qt::Unchecked);
    last->setData(0, Qt::UserRole, 2.5);
    last->setIcon(1, Swatch(Qt::blue));
    const qint64 redKey = first->icon(1).cacheKey();
    const qint64 blueKey = last->icon(1).cacheKey();
    // Taken before the swap and read after it. The index stays bound to the item at row 2, so
    // finding "r0c0" through it shows that the contents were exchanged while the items kept their
    // places.
    const QModelIndex lastIndex = tree->model()->index(2, 0);
    int changes = 0;
    // The test asks for at least one signal and leaves open how many a swap sends.
    QObject::connect(tree->model(), &QAbstractItemModel::dataChanged, [&changes] { ++changes; });

    SwapListViewItems(tree.get(), 0, 2);
    EXPECT_GT(changes, 0) << "the view hears of it";
    EXPECT_TRUE(tree->updatesEnabled());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(tree->topLevelItem(0)->text(c), QStringLiteral("r2c%1").arg(c));
        EXPECT_EQ(tree->topLevelItem(2)->text(c), QStringLiteral("r0c%1").arg(c));
    }
    // The two rows hold a double and a string under the same role, so the swap must keep the type
    // of a value as well as its content.
    EXPECT_EQ(tree->topLevelItem(0)->data(0, Qt::UserRole), QVariant(2.5));
    EXPECT_EQ(tree->topLevelItem(2)->data(0, Qt::UserRole), QVariant(QStringLiteral("zero")));
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(0)->icon(1).cacheKey(), blueKey);
    EXPECT_EQ(tree->topLevelItem(2)->icon(1).cacheKey(), redKey);
    EXPECT_EQ(tree->topLevelItem(2)->data(2, Qt::UserRole + 1), QVariant(7));
    EXPECT_EQ(tree->model()->data(lastIndex, Qt::DisplayRole), QVariant(QStringLiteral("r0c0")));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("r1c0"));
    // Out of range: nothing happens.
    SwapListViewItems(tree.get(), 0, 3);
    SwapListViewItems(tree.get(), -1, 0);
    // Row 0 still shows what the first swap put there, so neither call with a bad index moved
    // anything.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("r2c0"));

    QListWidget list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    // Item 1 gets neither data nor a check state, so the swap must carry over roles that one side
    // lacks.
    list.item(0)->setData(Qt::UserRole, 1);
    list.item(0)->setCheckState(Qt::Checked);
    SwapListViewItems(&list, 0, 1);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("b"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("a"));
    EXPECT_EQ(list.item(1)->data(Qt::UserRole), QVariant(1));
    EXPECT_EQ(list.item(1)->checkState(), Qt::Checked);
}

TEST(ListViewHelpers, CellRectangles)
{
    auto tree = Tree(3, 2);
    QTreeWidgetItem* item = tree->topLevelItem(1);
    QRect rect;
    ASSERT_TRUE(GetListItemCellRect(tree.get(), item, 1, rect));
    EXPECT_EQ(rect, tree->visualRect(tree->model()->index(1, 1)));
    ASSERT_TRUE(GetListItemCellRect(tree.get(), item, 0, rect));
    // In column 0 the rectangle starts where the item's own cell starts, after the tree's
    // indentation, and ends on the last pixel before column 1. QRect::right() is inclusive, hence
    // the -1.
    EXPECT_EQ(rect.top(), tree->visualItemRect(item).top());
    EXPECT_EQ(rect.left(), tree->visualRect(tree->model()->index(1, 0)).left());
    EXPECT_EQ(rect.right(), tree->columnViewportPosition(1) - 1);
    EXPECT_FALSE(GetListItemCellRect(tree.get(), item, 3, rect));
    // A failed call also resets the rectangle, so the values of the call before do not linger.
    EXPECT_EQ(rect, QRect());
    QTreeWidgetItem stranger;
    EXPECT_FALSE(GetListItemCellRect(tree.get(), &stranger, 0, rect));
}

TEST(ListViewHelpers, CellRectanglesOfAnEmptyList)
{
    const QRect client(QPoint(0, 0), Tree(1, 0)->viewport()->size());
    // Without an item the cell is as tall as the viewport and as wide as column 0: 60 for one
    // column and also for three, not their sum. With no columns it takes the whole viewport width.
    const struct { int columns; int width; } cases[] = {{0, client.width()}, {1, 60}, {3, 60}};
    for (const auto& c : cases) {
        auto tree = Tree(c.columns, 0);
        // Otherwise a lone column would stretch over the viewport and not keep its 60 pixels.
        tree->header()->setStretchLastSection(false);
        QRect rect;
        ASSERT_TRUE(GetListItemCellRect(tree.get(), nullptr, 0, rect)) << c.columns;
        EXPECT_EQ(rect, QRect(0, 0, c.width, tree->viewport()->height())) << c.columns;
    }
}

TEST(ListViewHelpers, AutoSizeOnlyAMarkedSingleColumn)
{
    for (const int columns : {1, 2}) {
        auto tree = Tree(columns, 1);
        tree->header()->setStretchLastSection(false);
        tree->setProperty(AutoSizeColumnProperty, true);
        const int edge = tree->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tree.get());
        AutoSizeSingleColumn(tree.get());
        // With one column the width is the tree's 300 less four frame widths, so 296 for a frame
        // of 1. With two columns the mark has no effect and column 0 stays at 60.
        EXPECT_EQ(tree->columnWidth(0), columns == 1 ? 300 - 4 * edge : 60) << columns;
    }
    auto unmarked = Tree(1, 1);
    unmarked->header()->setStretchLastSection(false);
    AutoSizeSingleColumn(unmarked.get());
    EXPECT_EQ(unmarked->columnWidth(0), 60);

    auto scrolled = Tree(1, 60);
    scrolled->header()->setStretchLastSection(false);
    scrolled->setProperty(AutoSizeColumnProperty, true);
    // Sixty rows do not fit into 200 pixels. Pending layout work has to run before the scroll bar
    // is there to be measured.
    QCoreApplication::processEvents();
    ASSERT_TRUE(HasVerticalScrollBar(scrolled.get()));
    const int edge = scrolled->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, scrolled.get());
    AutoSizeSingleColumn(scrolled.get());
    EXPECT_EQ(scrolled->columnWidth(0), 300 - 4 * edge - scrolled->verticalScrollBar()->width());

    auto narrow = Tree(1, 1);
    narrow->setProperty(AutoSizeColumnProperty, true);
    narrow->setMinimumSize(0, 0);
    narrow->resize(2, 100);
    AutoSizeSingleColumn(narrow.get());
    // Four frame widths can exceed so small a tree: 2 - 4 * 1 is -2, and the column then gets 0.
    // The real width is read back because the platform may not grant the 2 pixels asked for.
    EXPECT_EQ(narrow->columnWidth(0), std::max(0, narrow->width() - 4 * edge));
    EXPECT_FALSE(HasVerticalScrollBar(narrow.get()));
}
