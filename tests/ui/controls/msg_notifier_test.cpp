/*
 * Tests a strip of short-lived messages, from the arithmetic up to the painted pixels. The
 * countdown and layout functions are checked alone with plain values. The fixture tests then
 * follow a message through the control: AddMsg stamps it with the clock's time, starts the timer
 * and resizes the strip, and a tick or a click on the close box removes it. Expected positions are
 * computed with the same layout functions, from the strip's own font, so they do not depend on the
 * font installed.
 */
#include <ui/controls/msg_notifier.h>

#include <ui/controls/color_helpers.h>

#include <model/clock.h>

#include "painted_widget_fixture.h"

#include <QFontMetrics>

namespace {

// A strip that fits its messages, 400 pixels wide, on a clock that only
// moves when told.
struct MsgNotifierTest : ::testing::Test {
    // Strip is a shorthand for the control inside Host. The font is set before any message is
    // added, because row heights follow from it.
    MsgNotifierTest()
    {
        Strip = Host.Control;
        SharpFont(Strip);
        Strip->resize(400, 200);
        Strip->SetAutoSize(true);
        Host.Settle();
    }
    int LineHeight() const { return QFontMetrics(Strip->font()).height(); }
    TMsgMetrics Metrics() const { return MsgMetrics(QFontMetrics(Strip->font()), Strip->RetainMsgSecs()); }
    // Lets time pass, then the timer ticks.
    void AfterMs(int ms)
    {
        ClockNow.Advance(ms);
        // The tick is called directly, so no test has to wait for the real timer. The clock must
        // move first, since the tick compares message times with the current time.
        Strip->TimerTick();
    }

    // Members are built in this order and destroyed in reverse, so the manual clock is in force
    // before the control exists and until it is gone.
    TManualClock ClockNow;
    TScopedClock UseClock{ClockNow};
    TPaintedHost<TMsgNotifier> Host{QSize(420, 300)};
    TMsgNotifier* Strip = nullptr;
};

} // namespace

// Seconds left are the 10 kept plus one, less the whole seconds passed, and not below 0. After
// 9999 ms that is 11 - 9 = 2, and after 10000 ms it is 1, with the message already expired. If the
// clock runs back by 1500 ms the fraction is dropped towards zero, giving 11 + 1 = 12.
TEST(MsgNotifierCountdown, WholeSecondsLeftAndExpiry)
{
    const TDateTime added = 45000.5;
    const struct {
        int elapsedMs;
        int secondsLeft;
        bool expired;
    } cases[] = {
        {0, 11, false}, {999, 11, false}, {1000, 10, false}, {9999, 2, false},
        {10000, 1, true}, {10999, 1, true}, {11000, 0, true}, {60000, 0, true}, {-1500, 12, false},
    };
    for (const auto& c : cases) {
        const TDateTime now = added + c.elapsedMs * OneMillisecond;
        EXPECT_EQ(MsgSecondsLeft(added, now, 10), c.secondsLeft) << c.elapsedMs;
        EXPECT_EQ(MsgExpired(added, now, 10), c.expired) << c.elapsedMs;
    }
}

TEST(MsgNotifierLayout, RowsShareTheirBorderLines)
{
    const QFontMetrics metrics(QApplication::font());
    const TMsgMetrics m = MsgMetrics(metrics, 10);
    EXPECT_EQ(m.MrgnX, metrics.horizontalAdvance(QLatin1Char('W')) / 2);
    EXPECT_EQ(m.MrgnY, metrics.height() / 2);
    EXPECT_EQ(m.TimeW, metrics.horizontalAdvance(QStringLiteral("10s")));
    EXPECT_EQ(m.BtnW, 2 * metrics.height());

    // With a text height of 16 the margin is 8 and a row is 32 high. The second row starts at 31,
    // on the last line of the first, so the strip is 2 * 32 - 1 = 63 high.
    const int oneLine = metrics.height() + 2 * m.MrgnY;
    const auto rows = MsgRowRects(metrics, m, 300, {QStringLiteral("newest"), QStringLiteral("older")});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], QRect(0, 0, 300, oneLine));
    EXPECT_EQ(rows[1], QRect(0, oneLine - 1, 300, oneLine));
    EXPECT_EQ(MsgStripHeight(rows), 2 * oneLine - 1);
    EXPECT_EQ(MsgStripHeight({}), 0);

    // A text longer than its box wraps into more lines.
    const QString longText = QStringLiteral("The bet could not be placed because the market is suspended right now");
    // Just a lower bound, since the number of lines depends on the font.
    const auto wrapped = MsgRowRects(metrics, m, 200, {longText});
    EXPECT_GE(wrapped[0].height(), 2 * metrics.height() + 2 * m.MrgnY);

    // The row covers 10 to 40, so its middle is (10 + 41) / 2 = 25. With a text height of 16, BtnW
    // is 32 and the box is 16 wide, starts at 25 - 8 = 17 and has its centre at x = 300 - 16 - 1 =
    // 283.
    const QRect box = MsgCloseBox(QRect(0, 10, 300, 31), m);
    EXPECT_EQ(box.center().x(), 300 - m.BtnW / 2 - 1);
    EXPECT_EQ(box.width(), 2 * (m.BtnW / 4));
    EXPECT_EQ(box.top(), (10 + 41) / 2 - m.BtnW / 4);
}

TEST_F(MsgNotifierTest, CountsDownAndExpiresOnTheFirstTickAfterItsTime)
{
    EXPECT_EQ(Strip->height(), 0);
    EXPECT_EQ(Strip->width(), 400);
    EXPECT_FALSE(Strip->Timer().isActive());
    Strip->AddMsg(QStringLiteral("Bet failed"), mkError);
    EXPECT_TRUE(Strip->Timer().isActive());
    EXPECT_EQ(Strip->Timer().interval(), 100);
    EXPECT_EQ(Strip->MsgCount(), 1);
    const TDateTime added = Strip->Msgs(0).Time;
    EXPECT_EQ(added, ClockNow.Now());
    EXPECT_EQ(MsgSecondsLeft(added, ClockNow.Now(), Strip->RetainMsgSecs()), 11);

    // The three steps add up to 9900, 9999 and 10000 ms. The message survives the first two ticks
    // and goes on the third, and the strip then falls back to height 0 and stops its timer.
    AfterMs(9900);
    EXPECT_EQ(Strip->MsgCount(), 1);
    AfterMs(99);
    EXPECT_EQ(Strip->MsgCount(), 1);
    EXPECT_EQ(MsgSecondsLeft(added, ClockNow.Now(), Strip->RetainMsgSecs()), 2);
    AfterMs(1);
    EXPECT_EQ(Strip->MsgCount(), 0);
    EXPECT_EQ(Strip->height(), 0);
    EXPECT_FALSE(Strip->Timer().isActive());
}

TEST_F(MsgNotifierTest, NewestOnTopAndTheHeightFitsTheRows)
{
    const TMsgMetrics m = Metrics();
    const int oneLine = LineHeight() + 2 * m.MrgnY;
    Strip->AddMsg(QStringLiteral("first"), mkWarning);
    EXPECT_EQ(Strip->height(), oneLine);
    ClockNow.Advance(4000);
    Strip->AddMsg(QStringLiteral("second"), mkError);
    EXPECT_EQ(Strip->height(), 2 * oneLine - 1);
    // Msgs counts from the oldest, while the rows run from the newest down, so the last index has
    // the top row.
    EXPECT_EQ(Strip->MsgRect(Strip->Msgs(1)).top(), 0) << "the newer is on top";
    EXPECT_EQ(Strip->MsgRect(Strip->Msgs(0)).top(), oneLine - 1);

    const QImage image = Host.Image();
    // Two pixels down is past the border line and still in the margin above the text, so the row's
    // plain background is read.
    EXPECT_EQ(image.pixel(200, 2), Rgb(clRed));
    EXPECT_EQ(image.pixel(200, oneLine + 2), Rgb(clInfoBk));
    // The shared line takes the colour of the older row drawn over it.
    EXPECT_EQ(image.pixel(200, oneLine - 1), Rgb(ContrastTextColor(clInfoBk)));

    // The older one goes first; the strip shrinks to the newer.
    AfterMs(6000);
    // The first message is now 4000 + 6000 = 10000 ms old and has expired. The second has had 6000
    // ms, so it stays and the timer keeps running for it.
    ASSERT_EQ(Strip->MsgCount(), 1);
    EXPECT_EQ(Strip->Msgs(0).Text, QStringLiteral("second"));
    EXPECT_EQ(Strip->height(), oneLine);
    EXPECT_TRUE(Strip->Timer().isActive());
}

TEST_F(MsgNotifierTest, TextContrastsWithTheRow)
{
    Strip->AddMsg(QStringLiteral("Insufficient funds"), mkError);
    Strip->AddMsg(QStringLiteral("Price moved"), mkWarning);
    const TMsgMetrics m = Metrics();
    const QRect warning = Strip->MsgRect(Strip->Msgs(1));
    const QRect error = Strip->MsgRect(Strip->Msgs(0));
    // Leaves out the margins, because the border lines are drawn in the contrast colour too and
    // would pass for text.
    const auto textBox = [&](const QRect& row) {
        return QRect(m.MrgnX, row.top() + m.MrgnY, 100, row.height() - 2 * m.MrgnY);
    };
    const QImage image = Host.Image();
    EXPECT_EQ(ContrastTextColor(clRed), clWhite);
    EXPECT_TRUE(HasColorIn(image, textBox(error), Rgb(clWhite)));
    EXPECT_TRUE(HasColorIn(image, textBox(warning), Rgb(clBlack)));
    EXPECT_FALSE(HasColorIn(image, textBox(warning), Rgb(clWhite)));
    // The countdown column shows text too.
    EXPECT_TRUE(HasColorIn(image, QRect(400 - m.BtnW - m.TimeW, error.top() + 1, m.TimeW, error.height() - 2), Rgb(clWhite)));
}

TEST_F(MsgNotifierTest, ClickInACloseBoxRemovesOnlyThatMessage)
{
    Strip->AddMsg(QStringLiteral("older"), mkWarning);
    Strip->AddMsg(QStringLiteral("newer"), mkError);
    const TMsgMetrics m = Metrics();
    // The newer message lies on top, so its close box is taken from the row of Msgs(1).
    const QRect newerBox = MsgCloseBox(Strip->MsgRect(Strip->Msgs(1)), m);

    // Beside the box, and on the row's text: nothing happens.
    QTest::mouseClick(Strip, Qt::LeftButton, {}, newerBox.topLeft() - QPoint(2, 0));
    QTest::mouseClick(Strip, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseClick(Strip, Qt::RightButton, {}, newerBox.center());
    EXPECT_EQ(Strip->MsgCount(), 2);

    // The same point was clicked with the right button above without effect; the left button is
    // what closes.
    QTest::mouseClick(Strip, Qt::LeftButton, {}, newerBox.center());
    ASSERT_EQ(Strip->MsgCount(), 1);
    EXPECT_EQ(Strip->Msgs(0).Text, QStringLiteral("older"));
    EXPECT_EQ(Strip->height(), LineHeight() + 2 * m.MrgnY);

    // The older row has moved up to the top, so its box has to be worked out again. Its top left
    // pixel already counts as inside.
    const QRect olderBox = MsgCloseBox(Strip->MsgRect(Strip->Msgs(0)), m);
    QTest::mouseClick(Strip, Qt::LeftButton, {}, olderBox.topLeft());
    EXPECT_EQ(Strip->MsgCount(), 0);
    EXPECT_EQ(Strip->height(), 0);
    EXPECT_FALSE(Strip->Timer().isActive());
}

TEST_F(MsgNotifierTest, CloseBoxUnderThePointerIsFilled)
{
    Strip->AddMsg(QStringLiteral("Bet failed"), mkError);
    const QRect box = MsgCloseBox(Strip->MsgRect(Strip->Msgs(0)), Metrics());
    // One pixel in from the outline at half height, clear of the diagonal cross, so this point
    // shows the box's fill alone.
    const QPoint inside(box.left() + 1, box.top() + box.height() / 2);
    EXPECT_EQ(Host.Image().pixel(inside), Rgb(clRed));
    EXPECT_EQ(Host.Image().pixel(box.topLeft()), Rgb(clWhite)) << "outline";

    // Finishes pending paints first, so that those counted after the move come from the move
    // itself.
    Host.Settle();
    QTest::mouseMove(Strip, box.center());
    EXPECT_GT(Host.PaintsNow(), 0);
    EXPECT_EQ(Host.Image().pixel(inside), Rgb(clWhite));
    // The cross is drawn in the row's colour over the filled box.
    EXPECT_EQ(Host.Image().pixel(box.left() + 3, box.top() + 3), Rgb(clRed));

    // Moving off the box must bring back the row's colour, so leaving needs a repaint as much as
    // entering.
    QTest::mouseMove(Strip, QPoint(10, 5));
    EXPECT_EQ(Host.Image().pixel(inside), Rgb(clRed));
}

TEST_F(MsgNotifierTest, AForeignMessageHasNoRow)
{
    // Built outside the strip, so it has no row and MsgRect throws instead of giving an empty
    // rectangle.
    TMsgNotifier::TMsg stranger{QStringLiteral("x"), 0, mkError};
    Strip->AddMsg(QStringLiteral("mine"), mkError);
    try {
        Strip->MsgRect(stranger);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (const EMsgNotifier& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf16(kMsgNotFound));
    }
}

TEST_F(MsgNotifierTest, WithoutAutoSizeTheHeightStays)
{
    Strip->SetAutoSize(false);
    Strip->resize(400, 150);
    Strip->AddMsg(QStringLiteral("one"), mkError);
    EXPECT_EQ(Strip->height(), 150);
    // Turning auto size on fits the height to the one row at once, without waiting for the next
    // message.
    Strip->SetAutoSize(true);
    EXPECT_EQ(Strip->height(), LineHeight() + 2 * Metrics().MrgnY);
}
