/*
 * Drives the balance frame's collapse and expand animation inside a host window, with time
 * supplied by a manual clock, so waits are added up and not slept. A recorder filters the frame's
 * resize events, which gives the exact sequence of widths to compare with the expected steps. The
 * fixture sets the width to 217 and shows the host before it installs the recorder, so the lists
 * hold only changes the tests cause. Further tests press the real button and compare its icon with
 * a freshly drawn arrow.
 */
#include <app/main/fr_balance.h>
#include <model/clock.h>

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace {

// Records every width the frame takes.
class TWidthRecorder : public QObject {
public:
    std::vector<int> Widths;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Widths.push_back(static_cast<QWidget*>(watched)->width());
        // False passes the event on, so the frame still lays itself out while it is being watched.
        return false;
    }
};

QImage ButtonPicture(TBalanceFrame& frame)
{
    const int side = TBalanceFrame::ButtonWidth;
    return frame.btnShowHide()
        ->icon()
        .pixmap(side, side)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Arrow(TBalanceFrame& frame, bool left)
{
    const QColor colour = frame.btnShowHide()->palette().color(QPalette::ButtonText);
    // Goes through a pixmap and the same final format as ButtonPicture, so equal drawings compare
    // equal as images.
    return QPixmap::fromImage(BalanceArrowImage(left, colour, TBalanceFrame::ButtonWidth))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class BalanceFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host owns the frame and deletes it; the fixture keeps only a plain pointer.
        Frame = new TBalanceFrame(&Host);
        Frame->setFixedWidth(217);
        Host.resize(400, 40);
        Host.show();
        Frame->installEventFilter(&Recorder);
    }

    TManualClock Clock;
    TScopedClock ClockScope {Clock};
    QWidget Host;
    TBalanceFrame* Frame = nullptr;
    TWidthRecorder Recorder;
};

TEST_F(BalanceFrameTest, CollapsingStepsDownToTheButtonAndBack)
{
    EXPECT_EQ(Frame->height(), 29);
    EXPECT_EQ(Frame->CollapseSteps(), 10);
    EXPECT_EQ(Frame->CollapseDelay(), 5);
    Frame->SetCollapseSteps(4);
    Frame->SetCollapsed(true);
    // E = 217, B = 17: E - i * 200 / 5, then B.
    EXPECT_EQ(Recorder.Widths, (std::vector<int> {177, 137, 97, 17}));
    EXPECT_EQ(Clock.SleptMs(), 4 * 5);
    EXPECT_TRUE(Frame->Collapsed());
    EXPECT_EQ(Frame->ExpandedWidth(), 217);

    Recorder.Widths.clear();
    Frame->SetCollapsed(false);
    // Growing counts up from 17 by 40: 57, 97, 137, and the last step lands on 217 itself.
    EXPECT_EQ(Recorder.Widths, (std::vector<int> {57, 97, 137, 217}));
    EXPECT_FALSE(Frame->Collapsed());

    // The same value again does nothing.
    Recorder.Widths.clear();
    Frame->SetCollapsed(false);
    EXPECT_TRUE(Recorder.Widths.empty());
}

TEST_F(BalanceFrameTest, NoStepsJumpsOnceAfterOneWait)
{
    Frame->SetCollapseSteps(0);
    Frame->SetCollapseDelay(30);
    Frame->SetCollapsed(true);
    EXPECT_EQ(Recorder.Widths, (std::vector<int> {17}));
    // Zero steps still cost one full delay, here 30 ms, before the single jump.
    EXPECT_EQ(Clock.SleptMs(), 30);
    Frame->SetCollapseSteps(-3);
    Frame->SetCollapseDelay(-1);
    EXPECT_EQ(Frame->CollapseSteps(), 0);
    EXPECT_EQ(Frame->CollapseDelay(), 0);
}

TEST_F(BalanceFrameTest, CollapsedShowsOnlyTheButtonPointingRight)
{
    EXPECT_EQ(Frame->btnShowHide()->toolTip(), QStringLiteral("Show/Hide Balance"));
    EXPECT_EQ(Frame->lbTotalBalance()->text(), QStringLiteral("Total balance:"));
    EXPECT_EQ(ButtonPicture(*Frame), Arrow(*Frame, true));
    // If both arrows were the same picture, the icon checks in this test would prove nothing.
    EXPECT_NE(Arrow(*Frame, true), Arrow(*Frame, false));

    QTest::mouseClick(Frame->btnShowHide(), Qt::LeftButton);
    EXPECT_TRUE(Frame->Collapsed());
    EXPECT_EQ(Frame->width(), TBalanceFrame::ButtonWidth + 1);
    EXPECT_EQ(Frame->btnShowHide()->width(), TBalanceFrame::ButtonWidth);
    EXPECT_EQ(ButtonPicture(*Frame), Arrow(*Frame, false));

    QTest::mouseClick(Frame->btnShowHide(), Qt::LeftButton);
    EXPECT_FALSE(Frame->Collapsed());
    EXPECT_EQ(Frame->width(), 217);
    EXPECT_EQ(ButtonPicture(*Frame), Arrow(*Frame, true));
}
