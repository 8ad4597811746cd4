/*
 * Checks how panes share the height of a box with draggable bars, first through free functions on
 * plain numbers, then through real widgets. The bars are taken off first, and ratios are fractions
 * of the space that remains; spans are a top and a height. A pane's ratio is taken from its height
 * when it joins, layout calls turn ratios back into spans, and a finished drag turns the new spans
 * into new ratios. TBoxHost builds the window, box and panes for the widget tests. The last tests
 * write a box and a ratio holder to text and read them back.
 */
#include <ui/charts/my_splitter_box.h>
#include <ui/charts/ratio_holder.h>

#include <tests/ui/controls/painted_widget_fixture.h>

#include <model/component_stream.h>

#include <cmath>
#include <memory>
#include <vector>

// The pane layout's arithmetic on plain numbers, then the box with real
// panes: ratios as panes come and go, bars dragged with the mouse, resizing,
// and the box and the ratios in the object streams.

namespace {

std::vector<TPaneSpan> Spans(const TMySplitterBox& box)
{
    std::vector<TPaneSpan> spans;
    for (int i = 0; i < box.PaneCount(); ++i)
        spans.push_back({box.Panes(i)->y(), box.Panes(i)->height()});
    return spans;
}

std::vector<double> Ratios(const TMySplitterBox& box)
{
    std::vector<double> ratios;
    for (int i = 0; i < box.PaneCount(); ++i)
        ratios.push_back(box.Panes(i)->SizeRatio());
    return ratios;
}

// A box of the given client height in a window, its panes owned by the
// window as the chart window owns its own.
struct TBoxHost {
    // The window owns the box through Qt's parent link, so Box is a plain pointer. Pass show as
    // true when a test needs mouse input, real visibility or a layout caused by a resize: Qt holds
    // back the resize event of a hidden widget until it is shown.
    explicit TBoxHost(int height, bool show = false)
        : Window(std::make_unique<QWidget>())
        , Box(new TMySplitterBox(Window.get()))
    {
        Window->resize(200, height);
        Box->setGeometry(0, 0, 200, height);
        if (show) {
            Window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        }
    }
    // Height first, then the box, then the parent, as callers must.
    TMyPane* Add(int height, int minSize = 30)
    {
        // The height must be set before the pane joins, since joining takes the ratio from it: 120
        // in a box of 300 gives 0.4. Qt hides a widget whose parent changes, hence the show at the
        // end.
        auto* pane = new TMyPane(Window.get());
        pane->SetMinPaneSize(minSize);
        pane->resize(Box->width(), height);
        pane->SetMySplitterBox(Box);
        pane->setParent(Box);
        pane->show();
        return pane;
    }

    std::unique_ptr<QWidget> Window;
    TMySplitterBox* Box;
};

} // namespace

TEST(PaneArithmetic, RatiosNeverDivideByNoSpace)
{
    EXPECT_EQ(PaneSpace(306, 3, 3), 300);
    EXPECT_DOUBLE_EQ(PaneRatio(100, 300), 1.0 / 3);
    // A box no larger than its bars has zero or negative space; the ratio is then 0, and there is
    // no value at all for a new pane.
    for (int space : {0, -3, -600}) {
        EXPECT_EQ(PaneRatio(50, space), 0.0) << space;
        EXPECT_FALSE(RoomForNewPane(50, space, 0, 3).has_value()) << space;
    }
    // Two panes in a box 6 pixels high: 6 - 2 bars leaves no room.
    EXPECT_FALSE(RoomForNewPane(50, 6, 2, 3).has_value());
    // The result is the share left to the panes already there. One pane plus the newcomer need one
    // bar, so 303 - 3 = 300, and 1 - 100 / 300 = 2/3.
    EXPECT_DOUBLE_EQ(*RoomForNewPane(100, 303, 1, 3), 2.0 / 3);
    // A newcomer taller than the box leaves the others nothing, not less.
    EXPECT_EQ(*RoomForNewPane(500, 303, 1, 3), 0.0);
}

TEST(PaneArithmetic, NormalizeRatios)
{
    // Each ratio is scaled by target over sum: 0.5 and 0.25 add up to 0.75, so 0.5 becomes 0.5 /
    // 0.75 = 2/3. A sum of zero cannot be scaled and leaves the ratios as they are; an empty list
    // stays empty.
    const struct {
        std::vector<double> ratios;
        double target;
        std::vector<double> expected;
    } cases[] = {
        {{0.5, 0.25}, 1, {2.0 / 3, 1.0 / 3}},
        {{0.2, 0.2, 0.6}, 1, {0.2, 0.2, 0.6}},
        {{1}, 2.0 / 3, {2.0 / 3}},
        {{0, 0}, 1, {0, 0}},
        {{}, 1, {}},
    };
    for (const auto& c : cases) {
        std::vector<double> ratios = c.ratios;
        NormalizeRatios(ratios, c.target);
        ASSERT_EQ(ratios.size(), c.expected.size());
        for (std::size_t i = 0; i < ratios.size(); ++i)
            EXPECT_NEAR(ratios[i], c.expected[i], 1e-12) << i;
    }
}

TEST(PaneArithmetic, SizesAndStacking)
{
    // Rounded shares; no fit: the excess comes from the last pane that can
    // give, never below a minimum.
    EXPECT_EQ(
        ProportionalPaneSizes({2.0 / 3, 1.0 / 3}, {30, 30}, 406, 3), (std::vector<int> {269, 134}));
    // The space is 100, so both shares are 50; the second pane is raised to its minimum of 80, and
    // the first can give only 20 of the 30 excess pixels. The sum of 110 is more than the space,
    // because minimums win over fitting.
    EXPECT_EQ(ProportionalPaneSizes({0.5, 0.5}, {30, 80}, 103, 3), (std::vector<int> {30, 80}));
    EXPECT_EQ(ProportionalPaneSizes({0.5, 0.3, 0.2}, {30, 30, 30}, 66, 3),
        (std::vector<int> {30, 30, 30}));
    // Equal shares add up to the space.
    EXPECT_EQ(EqualPaneSizes({30, 30, 30}, 106, 3), (std::vector<int> {33, 34, 33}));
    // A third of 100 is not whole. Rounding the edges at 33.3, 66.7 and 100 to 33, 67 and 100 puts
    // the extra pixel in the middle pane.
    EXPECT_EQ(EqualPaneSizes({10, 10, 10}, 100, 0), (std::vector<int> {33, 34, 33}));
    EXPECT_EQ(EqualPaneSizes({30, 50}, 53, 3), (std::vector<int> {30, 50}));
    // The last pane reaches the bottom; minimums may push it past.
    EXPECT_EQ(StackPanes({100, 50, 10}, {30, 30, 30}, 306, 3),
        (std::vector<TPaneSpan> {{0, 100}, {103, 50}, {156, 150}}));
    // Each height is raised to 30 before stacking, so the tops are 0, 33 and 66 and the last pane
    // ends at 96 in a box of 60.
    EXPECT_EQ(StackPanes({10, 10, 10}, {30, 30, 30}, 60, 3),
        (std::vector<TPaneSpan> {{0, 30}, {33, 30}, {66, 30}}));
}

TEST(PaneArithmetic, BarLimitsAndDrop)
{
    const TPaneSpan above {0, 100};
    const TPaneSpan below {103, 100};
    // The position is the middle of the 3-pixel bar, one below its top. Keeping 30 pixels above
    // gives 0 + 30 + 1 = 31; keeping 30 below gives 203 - 30 - 3 + 1 = 171.
    const struct {
        int pos;
        int limited;
    } limits[] = {{10, 31}, {31, 31}, {120, 120}, {171, 171}, {250, 171}};
    for (const auto& c : limits)
        EXPECT_EQ(LimitBarPos(c.pos, above, 30, below, 30, 3), c.limited) << c.pos;
    // Panes too small for both limits: the lower one wins.
    EXPECT_EQ(LimitBarPos(50, {0, 30}, 30, {33, 30}, 30, 3), 31);

    // The position is limited before the panes are cut: 250 becomes 171, the bar's top is 170, and
    // the lower pane starts at 173 with 30 pixels. The two heights still add up to 200.
    const struct {
        int pos;
        TPaneSpan upper;
        TPaneSpan lower;
    } drops[] = {
        {151, {0, 150}, {153, 50}},
        {51, {0, 50}, {53, 150}},
        {250, {0, 170}, {173, 30}},
        {0, {0, 30}, {33, 170}},
    };
    for (const auto& c : drops) {
        const auto [upper, lower] = DropBar(c.pos, above, 30, below, 30, 3);
        EXPECT_EQ(upper, c.upper) << c.pos;
        EXPECT_EQ(lower, c.lower) << c.pos;
    }
}

TEST(SplitterBox, Defaults)
{
    TMySplitterBox box;
    EXPECT_EQ(box.Orientation(), TMySplitterBox::soHorizontal);
    EXPECT_EQ(box.SplitterSize(), 3);
    EXPECT_EQ(box.SplitterColor(), clBlack);
    EXPECT_EQ(box.SplitterMoveColor(), clBlack);
    EXPECT_TRUE(box.ProportionalResize());
    EXPECT_EQ(box.cursor().shape(), Qt::SplitVCursor);
    EXPECT_EQ(box.PaneCount(), 0);
    // The box itself is not shown, so isVisible would be false in any case; isVisibleTo tells
    // whether the splitter is hidden on its own account.
    EXPECT_FALSE(box.Splitter()->isVisibleTo(&box));
    box.SetOrientation(TMySplitterBox::soVertical);
    EXPECT_EQ(box.cursor().shape(), Qt::SplitHCursor);
    TMyPane pane;
    EXPECT_EQ(pane.MinPaneSize(), 30);
    EXPECT_EQ(pane.MySplitterBox(), nullptr);
}

TEST(SplitterBox, RatiosAsPanesJoin)
{
    TBoxHost first(300);
    TMyPane* only = first.Add(120);
    EXPECT_DOUBLE_EQ(only->SizeRatio(), 0.4);

    // A pane of a third of the space squeezes the first to two thirds.
    TBoxHost host(303);
    TMyPane* a = host.Add(303);
    EXPECT_DOUBLE_EQ(a->SizeRatio(), 1.0);
    // The second pane brings a bar, so the space falls from 303 to 300. The newcomer takes 100 /
    // 300, and the first pane's ratio is scaled to what is left.
    TMyPane* b = host.Add(100);
    EXPECT_NEAR(a->SizeRatio(), 2.0 / 3, 1e-12);
    EXPECT_NEAR(b->SizeRatio(), 1.0 / 3, 1e-12);
    EXPECT_EQ(host.Box->PaneCount(), 2);
    EXPECT_EQ(b->MySplitterBox(), host.Box);
    host.Box->ResizePanes();
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 200}, {203, 100}}));
}

TEST(SplitterBox, RemovingAPaneRestacksTheRest)
{
    TBoxHost host(406);
    TMyPane* a = host.Add(100);
    TMyPane* b = host.Add(100);
    TMyPane* c = host.Add(100);
    a->SetSizeRatio(0.5);
    b->SetSizeRatio(0.25);
    c->SetSizeRatio(0.25);
    host.Box->ResizePanes();
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 200}, {203, 100}, {306, 100}}));

    // Leaving the box scales the other ratios back to a sum of 1 and lays the panes out again
    // without a further call. With one bar left the space is 403: 0.5 / 0.75 of it is 268.7,
    // rounded to 269, and 134 remain.
    c->SetMySplitterBox(nullptr);
    EXPECT_EQ(host.Box->PaneCount(), 2);
    EXPECT_EQ(c->MySplitterBox(), nullptr);
    // It goes back to its owner, hidden.
    EXPECT_EQ(c->parentWidget(), host.Window.get());
    EXPECT_FALSE(c->isVisibleTo(host.Window.get()));
    EXPECT_NEAR(a->SizeRatio(), 2.0 / 3, 1e-12);
    EXPECT_NEAR(b->SizeRatio(), 1.0 / 3, 1e-12);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 269}, {272, 134}}));

    // Destroyed inside the box, a pane leaves it: the last one fills it.
    delete b;
    ASSERT_EQ(host.Box->PaneCount(), 1);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 406}}));
    EXPECT_DOUBLE_EQ(a->SizeRatio(), 1.0);
}

TEST(SplitterBox, EqualizeAndShrinkBelowTheMinimums)
{
    TBoxHost host(106, true);
    for (int i = 0; i < 3; ++i)
        host.Add(20 + 10 * i);
    host.Box->EqualizePanes();
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 33}, {36, 34}, {73, 33}}));
    // The ratios are taken from the rounded heights: 33 of 100 pixels is 0.33, not a third.
    const std::vector<double> ratios = Ratios(*host.Box);
    EXPECT_NEAR(ratios[0], 0.33, 1e-12);
    EXPECT_NEAR(ratios[1], 0.34, 1e-12);

    // Only 54 pixels remain beside the bars, less than the three minimums of 30, so the last pane
    // ends at 96, below the box.
    host.Box->resize(200, 60);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 30}, {33, 30}, {66, 30}}));
}

TEST(SplitterBox, ResizingKeepsTheShares)
{
    TBoxHost host(306, true);
    TMyPane* a = host.Add(100);
    host.Add(100);
    host.Add(100);
    a->SetSizeRatio(0.5);
    host.Box->Panes(1)->SetSizeRatio(0.3);
    host.Box->Panes(2)->SetSizeRatio(0.2);
    host.Box->ResizePanes();
    host.Window->resize(200, 606);
    host.Box->resize(200, 606);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 300}, {303, 180}, {486, 120}}));
    const std::vector<double> ratios = Ratios(*host.Box);
    EXPECT_DOUBLE_EQ(ratios[0], 0.5);
    EXPECT_DOUBLE_EQ(ratios[1], 0.3);
    EXPECT_DOUBLE_EQ(ratios[2], 0.2);

    // Without proportional resizing the heights stay; the last takes the rest.
    host.Box->SetProportionalResize(false);
    // Sharing 700 pixels would give 350, 210 and 140. Here the first two keep 300 and 180, and the
    // last runs from 486 to 706.
    host.Box->resize(200, 706);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 300}, {303, 180}, {486, 220}}));
}

TEST(SplitterBox, ABoxWithoutHeightKeepsFiniteRatios)
{
    TBoxHost host(0);
    std::vector<TMyPane*> panes;
    for (int i = 0; i < 3; ++i)
        panes.push_back(host.Add(50));
    host.Box->ResizePanes();
    host.Box->AlignPanes();
    for (TMyPane* pane : panes)
        EXPECT_TRUE(std::isfinite(pane->SizeRatio())) << pane->SizeRatio();
    // Once it has a height the panes are laid out from there.
    host.Box->resize(200, 306);
    // The box is hidden, so the resize alone cannot be relied on for the layout.
    host.Box->EqualizePanes();
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 100}, {103, 100}, {206, 100}}));
    for (TMyPane* pane : panes)
        EXPECT_NEAR(pane->SizeRatio(), 1.0 / 3, 1e-12);
}

TEST(SplitterBox, DraggingABarStopsAtTheNeighboursMinimum)
{
    TBoxHost host(306, true);
    for (int i = 0; i < 3; ++i)
        host.Add(100);
    host.Box->EqualizePanes();
    host.Box->SetSplitterColor(clRed);
    host.Box->SetSplitterMoveColor(clBlue);
    int moved = 0;
    host.Box->OnSplitterMoved = [&](TMySplitterBox*) { ++moved; };
    // The bars show in their colour.
    const QImage before = host.Box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(before.pixel(50, 101) & 0xFFFFFF, Rgb(clRed) & 0xFFFFFF);

    QTest::mousePress(host.Box, Qt::LeftButton, {}, QPoint(50, 101));
    // Bars are counted from 0, and -1 means that no drag is going on.
    EXPECT_EQ(host.Box->BarDragging(), 0);
    EXPECT_TRUE(host.Box->Splitter()->isVisible());
    QTest::mouseMove(host.Box, QPoint(50, 250));
    // Held where the lower pane keeps its 30 pixels.
    EXPECT_EQ(host.Box->Splitter()->geometry(), QRect(0, 170, 200, 3));
    const QImage moving
        = host.Box->Splitter()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(moving.pixel(100, 1) & 0xFFFFFF, Rgb(clBlue) & 0xFFFFFF);
    EXPECT_EQ(moved, 0);
    QTest::mouseRelease(host.Box, Qt::LeftButton, {}, QPoint(50, 250));

    EXPECT_EQ(moved, 1);
    EXPECT_EQ(host.Box->BarDragging(), -1);
    EXPECT_FALSE(host.Box->Splitter()->isVisible());
    // Only the two panes beside the bar change: 100 + 100 becomes 170 + 30, and the third stays at
    // 206.
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 170}, {173, 30}, {206, 100}}));
    const std::vector<double> ratios = Ratios(*host.Box);
    EXPECT_NEAR(ratios[0], 170.0 / 300, 1e-12);
    EXPECT_NEAR(ratios[1], 30.0 / 300, 1e-12);
    EXPECT_NEAR(ratios[2], 100.0 / 300, 1e-12);

    // Upwards past the upper pane's minimum.
    QTest::mousePress(host.Box, Qt::LeftButton, {}, QPoint(50, 204));
    EXPECT_EQ(host.Box->BarDragging(), 1);
    QTest::mouseMove(host.Box, QPoint(50, 100));
    EXPECT_EQ(host.Box->Splitter()->y(), 173 + 30);
    QTest::mouseRelease(host.Box, Qt::LeftButton, {}, QPoint(50, 100));
    // The release is reported even though the bar ends where it began.
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(Spans(*host.Box), (std::vector<TPaneSpan> {{0, 170}, {173, 30}, {206, 100}}));
}

TEST(SplitterBox, APressOutsideTheBarsStartsNothing)
{
    TBoxHost host(306, true);
    host.Add(100);
    host.Add(100);
    // Halving 303 gives 151.5, so the bar starts at 151 or 152 by rounding; 149 and 155 miss it
    // either way and 152 hits it.
    host.Box->EqualizePanes();
    const std::vector<TPaneSpan> spans = Spans(*host.Box);
    int moved = 0;
    host.Box->OnSplitterMoved = [&](TMySplitterBox*) { ++moved; };
    // Just above and just below the only bar.
    for (const QPoint at : {QPoint(50, 149), QPoint(50, 155)}) {
        QTest::mousePress(host.Box, Qt::LeftButton, {}, at);
        EXPECT_EQ(host.Box->BarDragging(), -1);
        QTest::mouseMove(host.Box, QPoint(50, 60));
        QTest::mouseRelease(host.Box, Qt::LeftButton, {}, QPoint(50, 60));
    }
    // A right button on a bar drags nothing either.
    QTest::mousePress(host.Box, Qt::RightButton, {}, QPoint(50, 152));
    EXPECT_EQ(host.Box->BarDragging(), -1);
    QTest::mouseRelease(host.Box, Qt::RightButton, {}, QPoint(50, 60));
    EXPECT_EQ(moved, 0);
    EXPECT_FALSE(host.Box->Splitter()->isVisible());
    EXPECT_EQ(Spans(*host.Box), spans);
}

TEST(SplitterBox, VerticalBoxesNeitherLayOutNorDrag)
{
    TBoxHost host(306, true);
    host.Box->SetOrientation(TMySplitterBox::soVertical);
    TMyPane* a = host.Add(100);
    a->resize(50, 100);
    // Joining measured the pane at the full width of 200, so the ratio is taken again after the
    // resize: 50 / 200.
    a->UpdateSizeRatio();
    // Its share is of the width.
    EXPECT_DOUBLE_EQ(a->SizeRatio(), 0.25);
    host.Box->EqualizePanes();
    EXPECT_EQ(a->size(), QSize(50, 100));
}

TEST(SplitterBox, TheBoxGoesBeforeItsPanes)
{
    auto window = std::make_unique<QWidget>();
    auto* box = new TMySplitterBox(window.get());
    box->resize(100, 200);
    QPointer<TMyPane> owned = new TMyPane(window.get());
    owned->resize(100, 50);
    owned->SetMySplitterBox(box);
    owned->setParent(box);
    // Qt deletes children together with their parent, and the pane is now the box's child, so the
    // box has to hand it back to the window while it is being destroyed.
    delete box;
    // The window's pane lives on, out of any box.
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->MySplitterBox(), nullptr);
    EXPECT_EQ(owned->parentWidget(), window.get());

    // Closing the window frees the box and the panes in it, once each.
    auto* second = new TMySplitterBox(window.get());
    second->resize(100, 200);
    owned->SetMySplitterBox(second);
    owned->setParent(second);
    QPointer<TMySplitterBox> box2 = second;
    // Here the box is destroyed as part of the window's own destruction. The QPointers turn null
    // when their objects are deleted, which shows that neither outlived the window.
    window.reset();
    EXPECT_FALSE(owned);
    EXPECT_FALSE(box2);
}

TEST(SplitterBox, StreamsItsPanesAndReadsThemBack)
{
    RegisterChartPaneClasses();
    TBoxHost host(306);
    host.Box->setObjectName(QStringLiteral("SplitterBox"));
    // Only settings that differ from their defaults reach the text: the size of 4 and the colour
    // do, and so does the minimum of 45, but not the first pane's 30.
    host.Box->SetSplitterSize(4);
    host.Box->SetSplitterColor(clGray);
    TMyPane* a = host.Add(100);
    a->setObjectName(QStringLiteral("PricePane"));
    TMyPane* b = host.Add(100, 45);
    b->setObjectName(QStringLiteral("RSIPane"));
    const QByteArray text = ObjectToText(*host.Box);
    EXPECT_EQ(text,
        QByteArray("object SplitterBox: TMySplitterBox\r\n"
                   "  SplitterSize = 4\r\n"
                   "  SplitterColor = 8421504\r\n"
                   "  object PricePane: TMyPane\r\n"
                   "  end\r\n"
                   "  object RSIPane: TMyPane\r\n"
                   "    MinPaneSize = 45\r\n"
                   "  end\r\n"
                   "end\r\n"));

    TBoxHost copy(306);
    // Reading joins each pane to the box and sets its parent, the steps Add does by hand. The bar
    // size of 4 is read too, so the second pane starts at 30 + 4 = 34 and has 306 - 34 = 272
    // pixels.
    ReadObjectText(text, *copy.Box);
    ASSERT_EQ(copy.Box->PaneCount(), 2);
    EXPECT_EQ(copy.Box->SplitterSize(), 4);
    EXPECT_EQ(copy.Box->Panes(1)->objectName(), QStringLiteral("RSIPane"));
    EXPECT_EQ(copy.Box->Panes(1)->MinPaneSize(), 45);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.Box->Panes(i)->MySplitterBox(), copy.Box);
        EXPECT_EQ(copy.Box->Panes(i)->parentWidget(), copy.Box);
    }
    // Laid out once read: heights are not stored, so the first pane gets
    // its minimum and the last fills the rest.
    EXPECT_EQ(Spans(*copy.Box), (std::vector<TPaneSpan> {{0, 30}, {34, 272}}));
    // Anything but a pane is refused inside a box.
    EXPECT_THROW(
        ReadObjectText(
            "object B: TMySplitterBox\r\n  object R: TRatioHolder\r\n  end\r\nend\r\n", *copy.Box),
        EReadError);
}

TEST(RatioHolder, WritesEachNonZeroRatio)
{
    RegisterChartPaneClasses();
    TRatioHolder holder;
    holder.setObjectName(QStringLiteral("Ratios"));
    // Zero is left out of its item, but the empty item is still written, so the count and the
    // order of the ratios survive.
    for (double value : {0.625, 0.0, 0.375})
        holder.Ratios().Add()->SetValue(value);
    const QByteArray text = ObjectToText(holder);
    EXPECT_EQ(text,
        QByteArray("object Ratios: TRatioHolder\r\n"
                   "  Ratios = <\r\n"
                   "    item\r\n"
                   "      Value = 0.625000000000000000\r\n"
                   "    end\r\n"
                   "    item\r\n"
                   "    end\r\n"
                   "    item\r\n"
                   "      Value = 0.375000000000000000\r\n"
                   "    end>\r\n"
                   "end\r\n"));
    TRatioHolder read;
    ReadObjectText(text, read);
    ASSERT_EQ(read.Ratios().Count(), 3);
    EXPECT_EQ(read.Ratios()[0].Value(), 0.625);
    EXPECT_EQ(read.Ratios()[1].Value(), 0.0);
    EXPECT_EQ(read.Ratios()[2].Value(), 0.375);

    // Assigning copies the items.
    TRatioHolder copy;
    copy.SetRatios(read.Ratios());
    // Changing the source after the copy shows that the two do not share items.
    read.Ratios()[0].SetValue(0.5);
    EXPECT_EQ(copy.Ratios()[0].Value(), 0.625);
    TRatioHolder assigned;
    assigned.Assign(copy);
    EXPECT_EQ(assigned.Ratios().Count(), 3);
}
