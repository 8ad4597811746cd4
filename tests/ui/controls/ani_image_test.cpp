/*
 * Checks that GIF data is decoded, animated and painted by an image widget sitting in a coloured
 * parent window. The fixture puts a hand-driven clock in place before it builds the widgets, so a
 * test moves time with Advance and then calls TimerTick to let the widget act on it. Painting is
 * judged from pixels grabbed from the parent, which show both what the widget draws and what it
 * leaves uncovered.
 */
#include <ui/controls/ani_image.h>

#include <model/clock.h>

#include "painted_widget_fixture.h"

#include <QBuffer>

namespace {

// A parent painted one colour, with the image inside it.
struct TColouredParent final : QWidget {
    TColouredParent()
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(10, 200, 30));
        setPalette(palette);
    }
};

struct AniImageTest : ::testing::Test {
    AniImageTest()
    {
        Parent.resize(100, 100);
        // The parent owns the image as its Qt child, so the fixture has no delete for it.
        Image = new TAniImage(&Parent);
        Image->setGeometry(10, 10, 40, 30);
        Parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Parent));
    }
    void Load(const QByteArray& data)
    {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        Image->LoadFromStream(buffer);
    }
    // What the window shows over the image's place.
    QImage Shown() { return Parent.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(10, 10, 40, 30); }

    TManualClock ClockNow;
    // Members are built in this order and destroyed in reverse, so the clock is in place before
    // any widget exists and outlives them all.
    TScopedClock UseClock{ClockNow};
    TColouredParent Parent;
    TAniImage* Image = nullptr;
};

} // namespace

TEST(GifImage, TheBusyIndicatorIsAnAnimatedGif)
{
    const QByteArray data = CircleProgressGif();
    ASSERT_FALSE(data.isEmpty());
    const auto gif = TAniGif::FromData(data);
    EXPECT_EQ(gif->FrameCount(), 8);
    EXPECT_EQ(gif->Size(), QSize(16, 16));
    for (int i = 0; i < gif->FrameCount(); ++i)
        EXPECT_EQ(gif->FrameDelay(i), 100);
}

TEST(GifImage, DataThatIsNoGifRaises)
{
    // Covers empty data, a bare signature with nothing after it, another format's signature, and
    // 300 bytes of filler that is long enough but has no signature.
    for (const QByteArray& data : {QByteArray(), QByteArray("GIF89a"), QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray(300, 'x')}) {
        try {
            TAniGif::FromData(data);
            ADD_FAILURE() << "no exception for " << data.size() << " bytes";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf16(kNotAGif));
        }
    }
}

TEST_F(AniImageTest, FramesAdvanceByTheClock)
{
    Load(CircleProgressGif());
    ASSERT_TRUE(Image->Image());
    EXPECT_FALSE(Image->Animate());
    Image->TimerTick();
    ClockNow.Advance(500);
    Image->TimerTick();
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 0) << "not while the animation is off";

    Image->SetAnimate(true);
    EXPECT_TRUE(Image->Animate());
    EXPECT_TRUE(Image->Image()->Animate());
    // The frame delay is 100 ms: at 99 the first frame must stay, and the one further millisecond
    // reaches the limit exactly.
    ClockNow.Advance(99);
    Image->TimerTick();
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 0);
    ClockNow.Advance(1);
    Image->TimerTick();
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 1);
    const QImage second = Shown();
    // Eight ticks of 100 ms pass through all eight frames, so index 1 comes back to index 1 by way
    // of 0.
    for (int i = 0; i < 8; ++i) {
        ClockNow.Advance(100);
        Image->TimerTick();
    }
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 1) << "round again";
    ClockNow.Advance(100);
    Image->TimerTick();
    EXPECT_NE(Shown(), second) << "the next frame is shown";

    Image->SetAnimate(false);
    EXPECT_FALSE(Image->Animate());
    EXPECT_FALSE(Image->Image()->Animate());
}

TEST_F(AniImageTest, AnimateBeforeAPictureStartsTheTimerOnly)
{
    Image->SetAnimate(true);
    EXPECT_TRUE(Image->Animate());
    Load(CircleProgressGif());
    EXPECT_FALSE(Image->Image()->Animate()) << "its own switch stays off";
    ClockNow.Advance(1000);
    Image->TimerTick();
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 0);
    // Animate() is already true here, yet the call must still reach the loaded picture; a setter
    // that returned early on an equal value would leave the picture stopped.
    Image->SetAnimate(true);
    ClockNow.Advance(100);
    Image->TimerTick();
    EXPECT_EQ(Image->Image()->CurrentFrameIndex(), 1);
}

TEST_F(AniImageTest, DataThatIsNoGifKeepsThePicture)
{
    Load(CircleProgressGif());
    // Comparing the pointer proves that the failed load left the same object in place, not an
    // equal copy.
    const TAniGif* before = Image->Image();
    EXPECT_THROW(Load(QByteArray("not a picture")), EInvalidGraphic);
    EXPECT_EQ(Image->Image(), before);
}

TEST_F(AniImageTest, ParentShowsThroughAroundTheFrameAndTheOutline)
{
    const QRgb parent = qRgb(10, 200, 30);
    QImage shown = Shown();
    EXPECT_EQ(shown.pixel(20, 15), parent);
    EXPECT_EQ(shown.pixel(0, 0), Image->palette().color(QPalette::WindowText).rgb()) << "the outline";
    EXPECT_EQ(shown.pixel(39, 29), Image->palette().color(QPalette::WindowText).rgb());

    Load(CircleProgressGif());
    shown = Shown();
    EXPECT_EQ(shown.pixel(0, 0), parent) << "no outline with a picture";
    // Row 4 lies above the centred frame, which starts at row 7.
    EXPECT_EQ(shown.pixel(20, 4), parent);
    // The frame centred: (40 - 16) / 2, (30 - 16) / 2; its transparent
    // corner shows the parent, its dots do not.
    EXPECT_EQ(shown.pixel(12, 7), parent);
    // The frame covers x 12 to 27 and y 7 to 22; the second check takes the strip x 0 to 11 to its
    // left, where no dot may appear.
    EXPECT_TRUE(HasColorIn(shown, QRect(12, 7, 16, 16), qRgb(190, 190, 190)));
    EXPECT_FALSE(HasColorIn(shown, QRect(0, 0, 12, 30), qRgb(190, 190, 190)));
}
