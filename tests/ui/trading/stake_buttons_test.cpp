/*
 * Tests the two stake button strips by showing each in a real window, pressing buttons and
 * resizing the frame. The hosts find buttons by object name and record each event the frame
 * reports, so a test can check the active button, its look and the number of events together.
 * Layout sums rest on buttons 40 wide placed every 41 pixels, which makes n buttons 41n - 1 wide.
 * When the active button gets hidden, the highest visible stake takes over and one event is
 * reported.
 */
#include <ui/trading/stake_buttons.h>

#include <ui/controls/new_pic_button.h>

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <vector>

namespace {

// The colour family a button face shows at the middle of its left edge.
enum TFaceHue { fhGrey, fhBlue, fhPink, fhYellow, fhOther };

// Samples one pixel near the left edge, clear of the caption in the middle, and sorts it by
// saturation first and hue second.
TFaceHue HueOf(TNewPicButton* button)
{
    const QImage image = button->grab().toImage();
    const QColor color(image.pixel(3, image.height() / 2));
    // Must come before the hue tests: Qt gives a colourless pixel the hue -1, which would
    // otherwise pass as pink.
    if (color.hsvSaturation() < 30)
        return fhGrey;
    const int hue = color.hsvHue();
    if (hue >= 190 && hue <= 230)
        return fhBlue;
    // Pink lies across the point where the hue circle wraps, so 350 and 5 both belong to it and
    // the two limits are joined by "or".
    if (hue >= 320 || hue <= 10)
        return fhPink;
    if (hue >= 40 && hue <= 65)
        return fhYellow;
    return fhOther;
}

// Holds a frame of either kind in a shown window. The window is the frame's Qt parent and deletes
// it, so Frame is a plain pointer. Window is declared before Frame because members are initialised
// in that order and the frame needs its parent.
template <typename TFrame>
struct TStripHost {
    explicit TStripHost(int width)
        : Window(std::make_unique<QWidget>())
        , Frame(new TFrame(Window.get()))
    {
        // Larger than any frame size used here, so the frame can be resized freely inside it.
        Window->resize(600, 100);
        Frame->move(0, 0);
        Frame->resize(width, Frame->height());
        // A child widget counts as visible only while its window is shown, so the isVisible checks
        // depend on this.
        Window->show();
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    TNewPicButton* Button(const char* name) const
    {
        auto* button = Frame->template findChild<TNewPicButton*>(QLatin1String(name));
        EXPECT_NE(button, nullptr) << name;
        return button;
    }
    std::unique_ptr<QWidget> Window;
    TFrame* Frame;
    std::vector<bool> Clicks; // the right-click flag of each event
};

// The default width of 316 leaves 252 beside the 64 of NET, enough for five buttons a line (204),
// so all ten show in two lines.
struct TStakeHost : TStripHost<TStakeButtonsFrame> {
    explicit TStakeHost(int width = 316) : TStripHost(width)
    {
        // Attached after the base has sized and shown the frame, so events from that first layout
        // are not in Clicks.
        Frame->OnStakeButtonClick = [this](TStakeButtonsFrame* sender, bool rightClick) {
            EXPECT_EQ(sender, Frame);
            Clicks.push_back(rightClick);
        };
    }
};

// The default width of 409 is exactly ten buttons: nine steps of 41 and a last button of 40.
struct TGridHost : TStripHost<TGridStakeButtonsFrame> {
    explicit TGridHost(int width = 409) : TStripHost(width)
    {
        Frame->OnGridStakeButtonClick = [this](TGridStakeButtonsFrame* sender, bool rightClick) {
            EXPECT_EQ(sender, Frame);
            Clicks.push_back(rightClick);
        };
    }
};

} // namespace

TEST(StakeButtonsFrame, ShowsTheDefaultStakesAndNetWithTheFirstActive)
{
    TStakeHost host;
    // In the order of TStakeButton, whose values run from 0, so NET is number 10.
    const char* captions[] = {"2", "5", "10", "20", "50", "100", "200", "500", "1000", "2000", "NET"};
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(host.Frame->StakeBtnCaption(i), QLatin1String(captions[i]));
        EXPECT_EQ(host.Frame->GetStakeButton(static_cast<TStakeButton>(i))->text(), QLatin1String(captions[i]));
    }
    EXPECT_EQ(host.Frame->GetStakeButton(sbNET), host.Button("btnNET"));
    EXPECT_EQ(host.Frame->ActiveButton(), sb1);
    EXPECT_TRUE(host.Button("btnStake1")->font().bold());
    EXPECT_FALSE(host.Button("btnStake2")->font().bold());
    EXPECT_TRUE(host.Button("btnNET")->font().bold()) << "NET is always bold";
    EXPECT_EQ(host.Button("btnStake1")->font().pointSize(), 8);
    EXPECT_EQ(host.Button("btnStake1")->size(), QSize(40, 28));
    EXPECT_EQ(host.Button("btnNET")->size(), QSize(64, 28));
    // NET stands on its panel at the right edge.
    EXPECT_EQ(host.Button("btnNET")->mapTo(host.Frame, QPoint(0, 0)), QPoint(316 - 64, 0));

    // Caption indexes start at 0 while button names start at 1, so index 3 is btnStake4.
    host.Frame->SetStakeBtnCaption(3, QStringLiteral("25"));
    EXPECT_EQ(host.Button("btnStake4")->text(), QStringLiteral("25"));
}

TEST(StakeButtonsFrame, APressMakesTheButtonActiveAndReportsWhichMouseButton)
{
    TStakeHost host;
    QTest::mousePress(host.Button("btnStake3"), Qt::LeftButton);
    QTest::mouseRelease(host.Button("btnStake3"), Qt::LeftButton);
    EXPECT_EQ(host.Frame->ActiveButton(), sb3);
    QTest::mousePress(host.Button("btnNET"), Qt::RightButton);
    QTest::mouseRelease(host.Button("btnNET"), Qt::RightButton);
    EXPECT_EQ(host.Frame->ActiveButton(), sbNET);
    // One entry for each press, in order: left gives false, right gives true.
    EXPECT_EQ(host.Clicks, (std::vector<bool>{false, true}));
    EXPECT_FALSE(host.Button("btnStake3")->font().bold());
    // The active face differs from the inactive ones.
    EXPECT_NE(host.Button("btnNET")->grab().toImage().pixel(3, 20),
              host.Button("btnStake3")->grab().toImage().pixel(3, 20));
}

TEST(StakeButtonsFrame, NarrowedToFourAButtonLineHidesNineAndTenAndMovesTheActiveDown)
{
    TStakeHost host;
    QTest::mousePress(host.Button("btnStake10"), Qt::LeftButton);
    QTest::mouseRelease(host.Button("btnStake10"), Qt::LeftButton);
    // Drops the event of the press itself, so that only those caused by the resize are counted.
    host.Clicks.clear();

    // 64 for NET leaves 200: four buttons of 40 with their gaps fit a line.
    host.Frame->resize(264, 58);
    QCoreApplication::processEvents();
    for (int i = 1; i <= 8; ++i) {
        // The temporary byte array lives until the end of the whole statement, so the pointer
        // stays valid during the call.
        TNewPicButton* button = host.Button(QStringLiteral("btnStake%1").arg(i).toLatin1().constData());
        EXPECT_TRUE(button->isVisible()) << i;
        // Button 6, for example, is second in the second line: 5 % 4 = 1 gives x = 41, and y is
        // 30.
        EXPECT_EQ(button->pos(), QPoint(((i - 1) % 4) * 41, i <= 4 ? 1 : 30)) << i;
    }
    EXPECT_FALSE(host.Button("btnStake9")->isVisible());
    EXPECT_FALSE(host.Button("btnStake10")->isVisible());
    EXPECT_EQ(host.Frame->ActiveButton(), sb8);
    EXPECT_EQ(host.Clicks, (std::vector<bool>{false})) << "one event, not a right click";
    EXPECT_TRUE(host.Button("btnStake8")->font().bold());

    // Wider again, every button shows and nothing more is reported.
    host.Frame->resize(316, 58);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.Button("btnStake10")->isVisible());
    // The active button stays at 8: widening does not bring back the earlier choice of 10.
    EXPECT_EQ(host.Clicks.size(), 1u);
}

TEST(StakeButtonsFrame, HidingTheActiveNetButtonMakesTheHighestVisibleStakeActive)
{
    // 180 - 64 leaves room for two buttons a line: 1 to 4 show.
    TStakeHost host(180);
    EXPECT_TRUE(host.Button("btnStake4")->isVisible());
    EXPECT_FALSE(host.Button("btnStake5")->isVisible());
    QTest::mousePress(host.Button("btnNET"), Qt::LeftButton);
    QTest::mouseRelease(host.Button("btnNET"), Qt::LeftButton);
    host.Clicks.clear();

    // Without NET the full 180 is free: four buttons need 163 and five would need 204.
    host.Frame->SetShowNetBtn(false);
    EXPECT_FALSE(host.Frame->ShowNetBtn());
    EXPECT_FALSE(host.Button("btnNET")->isVisible());
    EXPECT_FALSE(host.Frame->findChild<QWidget*>(QStringLiteral("plNetBtn"))->isVisible());
    // The whole width holds four a line now: 1 to 8 show.
    EXPECT_TRUE(host.Button("btnStake8")->isVisible());
    EXPECT_FALSE(host.Button("btnStake9")->isVisible());
    EXPECT_EQ(host.Frame->ActiveButton(), sb8);
    EXPECT_EQ(host.Clicks, (std::vector<bool>{false}));

    host.Frame->SetShowNetBtn(true);
    EXPECT_TRUE(host.Button("btnNET")->isVisible());
    EXPECT_FALSE(host.Button("btnStake5")->isVisible());
    // NET takes its 64 back, only 1 to 4 fit again, and the active button moves from 8 down to 4.
    EXPECT_EQ(host.Frame->ActiveButton(), sb4);
}

TEST(GridStakeButtonsFrame, TenButtonsInOneLineBlueForBackingWithTheActiveYellow)
{
    TGridHost host;
    for (int i = 1; i <= 10; ++i) {
        TNewPicButton* button = host.Button(QStringLiteral("btnStake%1").arg(i).toLatin1().constData());
        // Unlike the other strip, this one has a single line and starts at the very top.
        EXPECT_EQ(button->pos(), QPoint((i - 1) * 41, 0)) << i;
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(HueOf(button), i == 1 ? fhYellow : fhBlue) << i;
    }
    EXPECT_EQ(host.Frame->StakeBtnCaption(9), QStringLiteral("2000"));
    host.Frame->SetStakeBtnCaption(9, QStringLiteral("3000"));
    EXPECT_EQ(host.Button("btnStake10")->text(), QStringLiteral("3000"));
}

TEST(GridStakeButtonsFrame, LayTurnsTheInactiveButtonsPinkAndKeepsTheActiveYellow)
{
    TGridHost host;
    // Moves the active button away from the first, so the loop shows that yellow follows the
    // choice and not the position.
    QTest::mousePress(host.Button("btnStake4"), Qt::LeftButton);
    QTest::mouseRelease(host.Button("btnStake4"), Qt::LeftButton);
    host.Frame->SetBetType(btLay);
    QCoreApplication::processEvents();
    for (int i = 1; i <= 10; ++i) {
        TNewPicButton* button = host.Button(QStringLiteral("btnStake%1").arg(i).toLatin1().constData());
        EXPECT_EQ(HueOf(button), i == 4 ? fhYellow : fhPink) << i;
        EXPECT_EQ(button->font().bold(), i == 4) << i;
    }
    host.Frame->SetBetType(btBack);
    // Button 1 is inactive here, so it shows the colour of the bet type.
    EXPECT_EQ(HueOf(host.Button("btnStake1")), fhBlue);
}

TEST(GridStakeButtonsFrame, ARightPressActivatesTheButtonAndSaysSo)
{
    TGridHost host;
    QTest::mousePress(host.Button("btnStake3"), Qt::RightButton);
    QTest::mouseRelease(host.Button("btnStake3"), Qt::RightButton);
    EXPECT_EQ(host.Frame->ActiveButton(), gb3);
    EXPECT_EQ(host.Clicks, (std::vector<bool>{true}));
    EXPECT_EQ(HueOf(host.Button("btnStake3")), fhYellow);
    // The button that was active at the start falls back to the backing colour.
    EXPECT_EQ(HueOf(host.Button("btnStake1")), fhBlue);
}

TEST(GridStakeButtonsFrame, NarrowingHidesTheButtonsPastTheEdgeAndMovesTheActiveDown)
{
    TGridHost host;
    QTest::mousePress(host.Button("btnStake10"), Qt::LeftButton);
    QTest::mouseRelease(host.Button("btnStake10"), Qt::LeftButton);
    host.Clicks.clear();
    // A button has to fit completely: the fifth would begin at 164, inside the frame, but end past
    // 200.
    host.Frame->resize(200, 28);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.Button("btnStake4")->isVisible()) << "right edge 163";
    EXPECT_FALSE(host.Button("btnStake5")->isVisible()) << "right edge 204";
    EXPECT_EQ(host.Frame->ActiveButton(), gb4);
    // The jump from 10 to 4 is reported once, not once for each hidden button.
    EXPECT_EQ(host.Clicks, (std::vector<bool>{false}));
}
