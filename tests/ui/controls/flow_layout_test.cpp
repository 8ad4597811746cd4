/*
 * Checks where the flow layout puts items of fixed size and how high its strip becomes. A test
 * adds items through the fixture, calls LayOut with a window width and compares positions with
 * values worked out from the margins, the gap between items and the gap between rows. Wrapping,
 * growth, insertion and hidden items are covered.
 */
#include <ui/controls/flow_layout.h>

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// A strip with a flow layout (4-pixel margins, 10 between items, 2 between
// rows) on top of a window, a filler under it.
struct FlowLayoutTest : ::testing::Test {
    FlowLayoutTest()
    {
        auto* column = new QVBoxLayout(&Window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        Strip = new QWidget(&Window);
        Flow = new TFlowLayout(Strip, 10, 2);
        Flow->setContentsMargins(4, 4, 4, 4);
        column->addWidget(Strip);
        // The stretch takes the spare height, so the strip gets just the height its rows need and
        // the tests can compare it exactly.
        column->addStretch(1);
    }
    QWidget* Item(int width, int height)
    {
        // A fixed size keeps the layout from stretching or shrinking the item, so the expected
        // positions follow from the sizes alone.
        auto* item = new QWidget(Strip);
        item->setFixedSize(width, height);
        Flow->addWidget(item);
        Items.push_back(item);
        return item;
    }
    void LayOut(int width)
    {
        Window.resize(width, 300);
        Window.show();
        // The outer layout must run first because it gives the strip its width; the flow layout
        // then places the items within it.
        Window.layout()->activate();
        Flow->activate();
    }

    QWidget Window;
    // Strip, Flow and the items belong to Window through Qt's parent links, so these pointers own
    // nothing.
    QWidget* Strip = nullptr;
    TFlowLayout* Flow = nullptr;
    std::vector<QWidget*> Items;
};

TEST_F(FlowLayoutTest, AWideStripHoldsEveryItemOnOneRowCentredOnIt)
{
    Item(60, 20);
    Item(80, 30);
    Item(40, 20);
    LayOut(400);
    // The row is as high as its tallest item, 30, so a 20-pixel item starts at 4 + (30 - 20) / 2 =
    // 9. Each x adds the previous width and the gap: 4 + 60 + 10 = 74, then 74 + 80 + 10 = 164.
    EXPECT_EQ(Items[0]->geometry(), QRect(4, 9, 60, 20));
    EXPECT_EQ(Items[1]->geometry(), QRect(74, 4, 80, 30));
    EXPECT_EQ(Items[2]->geometry(), QRect(164, 9, 40, 20));
    EXPECT_EQ(Strip->height(), 4 + 30 + 4);
    EXPECT_EQ(Flow->sizeHint(), QSize(4 + 60 + 10 + 80 + 10 + 40 + 4, 38));
}

// What does not fit starts the next row: every item keeps its own width and
// stays inside the strip, which grows to hold the rows.
TEST_F(FlowLayoutTest, ANarrowStripWrapsOntoRowsAndGrows)
{
    for (int i = 0; i < 4; ++i)
        Item(60, 20);
    struct TCase {
        int Width;
        int Rows;
    };
    // The widths are exact fits and near misses: 278 holds four items and 138 holds two, but 137
    // is one pixel short and drops to one per row. At 30 not even one item fits, yet each still
    // gets a row of its own.
    for (const TCase& c : {TCase {4 + 60 + 10 + 60 + 10 + 60 + 10 + 60 + 4, 1},
             TCase {4 + 60 + 10 + 60 + 4, 2}, TCase {4 + 60 + 10 + 59 + 4, 4}, TCase {30, 4}}) {
        SCOPED_TRACE(c.Width);
        LayOut(c.Width);
        EXPECT_EQ(Strip->height(), 8 + c.Rows * 20 + (c.Rows - 1) * 2);
        EXPECT_EQ(Flow->heightForWidth(c.Width), Strip->height());
        const int perRow = 4 / c.Rows;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Items[i]->size(), QSize(60, 20)) << i;
            // A column is 60 + 10 = 70 pixels wide and a row is 20 + 2 = 22 high.
            EXPECT_EQ(Items[i]->x(), 4 + (i % perRow) * 70) << i;
            EXPECT_EQ(Items[i]->y(), 4 + (i / perRow) * 22) << i;
            // Below 4 + 60 + 4 = 68 pixels an item has to stick out, so containment is not
            // expected there.
            if (c.Width >= 68) {
                EXPECT_TRUE(Strip->rect().contains(Items[i]->geometry())) << i;
            }
        }
    }
    // The narrowest the strip may be still holds the widest item.
    EXPECT_EQ(Flow->minimumSize(), QSize(68, 28));
}

TEST_F(FlowLayoutTest, AnInsertedItemTakesItsPlaceAndAHiddenOneNone)
{
    QWidget* first = Item(60, 20);
    QWidget* last = Item(60, 20);
    auto* inserted = new QWidget(Strip);
    inserted->setFixedSize(30, 20);
    // The new item goes between the two, at 4 + 60 + 10 = 74, and pushes the last one to 74 + 30 +
    // 10 = 114.
    Flow->insertWidget(Flow->indexOf(first) + 1, inserted);
    LayOut(400);
    EXPECT_EQ(Flow->count(), 3);
    EXPECT_EQ(inserted->x(), 74);
    EXPECT_EQ(last->x(), 114);
    inserted->hide();
    // Lays out again at once. The hidden item gives up its gap along with its width, so the last
    // one moves back to 74.
    Flow->activate();
    EXPECT_EQ(last->x(), 74);
}

} // namespace
