/*
 * Checks a panel that collapses to its header, and expands again, in timed steps. A pure function
 * gives the list of sizes, and the panel walks through that list from a timer, changing its
 * collapsed state and giving its notice only at the last step. The fixture calls the step method
 * itself instead of waiting for the timer, so the tests see each size without depending on real
 * time. Requests made while a run is in progress must have no effect.
 */
#include <ui/controls/collapse_panel.h>

#include "painted_widget_fixture.h"

#include <QResizeEvent>

namespace {

// A shown panel 150 x 200 with a 20-pixel header on top.
struct CollapsePanelTest : ::testing::Test {
    CollapsePanelTest()
    {
        Panel = Host.Control;
        Panel->setGeometry(0, 0, 150, 200);
        Panel->OnCollapseExpand = [this](TCollapsePanel*) { ++Done; };
        Host.Settle();
    }
    // Runs the timer's steps until the animation ends, noting each height.
    std::vector<int> RunAnimation()
    {
        std::vector<int> heights{Panel->height()};
        // The limit of 100 steps ends the loop if the panel never reports that it is done, so that
        // a fault shows up as a failed comparison and not a hang.
        for (int guard = 0; Panel->InProcess() && guard < 100; ++guard) {
            EXPECT_TRUE(Panel->AnimationTimer().isActive());
            EXPECT_EQ(Panel->AnimationTimer().interval(), Panel->CollapseDelay());
            Panel->AnimationStep();
            heights.push_back(Panel->height());
        }
        return heights;
    }
    QPoint ButtonCentre() const { return Panel->ButtonRect().center(); }

    TPaintedHost<TCollapsePanel> Host{QSize(300, 300)};
    TCollapsePanel* Panel = nullptr;
    int Done = 0;
};

} // namespace

TEST(CollapseSizes, StepsTowardZeroThenTheEnd)
{
    // The end size is the header plus one, 21, which leaves 179 to cover. The offsets are
    // multiples of 179 / 5 = 35.8 with the fraction dropped: 35, 71 and 107, giving 165, 129 and
    // 93, and then the size goes straight to 21.
    EXPECT_EQ(CollapseSizes(200, 20, 4, true), (std::vector<int>{200, 165, 129, 93, 21}));
    EXPECT_EQ(CollapseSizes(200, 20, 0, true), (std::vector<int>{200, 21}));
    // Expanding adds the same offsets to 21, so the sizes are not simply the collapsing list
    // reversed: 56, 92 and 128 against 165, 129 and 93.
    EXPECT_EQ(CollapseSizes(200, 20, 4, false), (std::vector<int>{21, 56, 92, 128, 200}));
    EXPECT_EQ(CollapseSizes(200, 20, 0, false), (std::vector<int>{21, 200}));
}

TEST(CollapsePanel, Defaults)
{
    TCollapsePanel panel;
    EXPECT_FALSE(panel.Collapsed());
    EXPECT_EQ(panel.HeaderSize(), 20);
    EXPECT_EQ(panel.HeaderPosition(), hpTop);
    EXPECT_EQ(panel.HeaderColor(), RGBColor(45, 111, 191));
    EXPECT_EQ(panel.CollapseDelay(), 0);
    EXPECT_EQ(panel.CollapseSteps(), 0);
    // Negative steps and delays are held at zero.
    panel.SetCollapseSteps(-3);
    panel.SetCollapseDelay(-1);
    EXPECT_EQ(panel.CollapseSteps(), 0);
    EXPECT_EQ(panel.CollapseDelay(), 0);
    panel.SetHeaderSize(20);
    // Scales by a fraction given as numerator and denominator: 20 * 3 / 2 = 30. Equal numbers then
    // change nothing.
    panel.ChangeScale(3, 2);
    EXPECT_EQ(panel.HeaderSize(), 30);
    panel.ChangeScale(5, 5);
    EXPECT_EQ(panel.HeaderSize(), 30);
}

TEST_F(CollapsePanelTest, StepsFromTheTimerWithoutBlocking)
{
    Panel->SetCollapseSteps(4);
    Panel->SetCollapseDelay(40);
    QTest::mouseClick(Panel, Qt::LeftButton, {}, ButtonCentre());
    EXPECT_TRUE(Panel->InProcess());
    EXPECT_FALSE(Panel->Collapsed()) << "not before the last step";
    EXPECT_EQ(RunAnimation(), (std::vector<int>{200, 165, 129, 93, 21}));
    EXPECT_TRUE(Panel->Collapsed());
    EXPECT_FALSE(Panel->AnimationTimer().isActive());
    EXPECT_EQ(Done, 1);
    // The full height is remembered while collapsed, as the panel needs it to find its way back to
    // 200.
    EXPECT_EQ(Panel->ExpandedHeight(), 200);

    QTest::mouseClick(Panel, Qt::LeftButton, {}, ButtonCentre());
    EXPECT_EQ(RunAnimation(), (std::vector<int>{21, 56, 92, 128, 200}));
    EXPECT_FALSE(Panel->Collapsed());
    EXPECT_EQ(Done, 2);
}

TEST_F(CollapsePanelTest, NoStepsStillPausesOnceBeforeTheEnd)
{
    Panel->SetCollapsed(true);
    // Even with no steps the panel does not change at once: it is in process after the request,
    // and one timer step brings it to the end.
    EXPECT_EQ(RunAnimation(), (std::vector<int>{200, 21}));
    Panel->SetCollapsed(true);
    EXPECT_FALSE(Panel->InProcess()) << "the value it holds: nothing";
    Panel->SetCollapsed(false);
    EXPECT_EQ(RunAnimation(), (std::vector<int>{21, 200}));
    // Two, not three: the repeated request for the state already held gives no notice.
    EXPECT_EQ(Done, 2);
}

TEST_F(CollapsePanelTest, RequestsDuringTheAnimationAndClicksBesideTheButtonDoNothing)
{
    // The first point is in the header but left of the button, which starts at x 130; the second
    // is below the header.
    QTest::mouseClick(Panel, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(Panel, Qt::LeftButton, {}, QPoint(140, 100));
    EXPECT_FALSE(Panel->InProcess());
    EXPECT_EQ(Panel->height(), 200);

    Panel->SetCollapseSteps(2);
    // A host that asks for the opposite while the panel resizes.
    struct TResizeHook final : QObject {
        TCollapsePanel* Panel;
        explicit TResizeHook(TCollapsePanel* panel) : Panel(panel) { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                Panel->SetCollapsed(!Panel->Collapsed());
            // Returning false lets the panel handle its own resize as usual; the hook only adds
            // its request.
            return false;
        }
    } hook(Panel);
    Panel->installEventFilter(&hook);
    Panel->SetCollapsed(true);
    RunAnimation();
    Panel->removeEventFilter(&hook);
    // The last step resizes the panel too, so a request made during that final resize must also be
    // dropped, or the panel would set off again.
    EXPECT_TRUE(Panel->Collapsed());
    EXPECT_EQ(Panel->height(), 21);
    EXPECT_EQ(Done, 1);
}

TEST_F(CollapsePanelTest, HeaderAndButtonAreDrawn)
{
    const QImage image = Host.Image();
    const QRect button = Panel->ButtonRect();
    EXPECT_EQ(button, QRect(130, 0, 20, 20));
    EXPECT_EQ(image.pixel(5, 5), Rgb(RGBColor(45, 111, 191)));
    EXPECT_EQ(image.pixel(135, 5), Rgb(clWhite));
    // The button's left column is its black border, with the white face inside it.
    EXPECT_EQ(image.pixel(130, 5), Rgb(clBlack));
    EXPECT_NE(image.pixel(5, 25), Rgb(RGBColor(45, 111, 191))) << "below the header";

    QPixmap glyph(9, 7);
    glyph.fill(Qt::green);
    Panel->SetMinButtonGlyph(glyph);
    // A glyph gives the button its own size, one pixel from the right edge and centred in the
    // header: x is 140, and y is 13 / 2, rounded down to 6.
    EXPECT_EQ(Panel->ButtonRect(), QRect(150 - 9 - 1, (20 - 7) / 2, 9, 7));
    EXPECT_EQ(Host.Image().pixel(Panel->ButtonRect().topLeft()), qRgb(0, 255, 0));

    Panel->SetHeaderPosition(hpLeft);
    // On a left header the roles swap: the glyph is centred across the 20-pixel width, at 11 / 2 =
    // 5, and sits one pixel from the top.
    EXPECT_EQ(Panel->ButtonRect(), QRect((20 - 9) / 2, 1, 9, 7));
    EXPECT_EQ(Host.Image().pixel(5, 150), Rgb(RGBColor(45, 111, 191)));
    // An empty glyph returns the button to the plain square of the header's size.
    Panel->SetMinButtonGlyph({});
    EXPECT_EQ(Panel->ButtonRect(), QRect(0, 0, 20, 20));
    Panel->SetCollapsed(true);
    RunAnimation();
    EXPECT_EQ(Panel->width(), 21) << "a header on the left collapses the width";
    EXPECT_EQ(Panel->height(), 200);
}
