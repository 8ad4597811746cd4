/*
 * Checks a colour button and the palette it drops down: a grid of cells, an optional swatch for
 * the current colour, and a button that leads to a colour dialog. The pure functions for hit
 * testing and key navigation are tested first. The fixture tests then open the real popup by
 * clicking, drive it by key or pointer, and read the outcome from the button's value, the change
 * and close counters, and grabbed pixels. Cell positions in those tests follow the same 18-pixel
 * grid that the hit tests establish.
 */
#include <ui/controls/clr_btn.h>

#include "painted_widget_fixture.h"

#include <QPushButton>
#include <QScreen>

namespace {

struct ColorButtonTest : ::testing::Test {
    ColorButtonTest()
    {
        Button = Host.Control;
        Button->move(10, 10);
        // Counts every change notice, including those caused by a test's own SetValue, so a test
        // that needs a fresh count resets it first.
        Button->OnChange = [this](TCustomColorButton*) { ++Changes; };
        Button->OnPopupClose = [this](TCustomColorButton*) { ++Closes; };
        Host.Settle();
    }
    // Opens the palette the way a user does, by clicking the button, and checks that the popup is
    // visible and the button knows it is open.
    TColorPopUp* Open()
    {
        QTest::mouseClick(Button->SpeedButton(), Qt::LeftButton, {}, {5, 5});
        TColorPopUp* popup = Button->PopupWindow();
        EXPECT_TRUE(popup && popup->isVisible());
        EXPECT_TRUE(Button->InDropDown());
        return popup;
    }
    QImage PopupImage(TColorPopUp* popup) const
    {
        return popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    TPaintedHost<TColorButton> Host{QSize(200, 100)};
    TColorButton* Button = nullptr;
    int Changes = 0;
    int Closes = 0;
};

} // namespace

TEST(ColorPalette, HitTestAndNavigation)
{
    EXPECT_EQ(PaletteHitTest(0, 0, false), 0);
    EXPECT_EQ(PaletteHitTest(17, 17, false), 0);
    EXPECT_EQ(PaletteHitTest(18, 0, false), 1);
    // Cells are 18 pixels square, four to a row. Here 71 / 18 gives column 3 and 89 / 18 gives row
    // 4, so the index is 4 * 4 + 3 = 19, the last cell.
    EXPECT_EQ(PaletteHitTest(71, 89, false), 19);
    EXPECT_EQ(PaletteHitTest(60, 100, false), -1);
    // The same point hits the swatch only when the swatch is present; otherwise it belongs to
    // nothing.
    EXPECT_EQ(PaletteHitTest(60, 100, true), kPaletteSwatch);
    EXPECT_EQ(PaletteHitTest(73, 100, true), -1);
    EXPECT_EQ(PaletteHitTest(10, 93, true), -1);

    // A target equal to the index means that the highlight stays put, while no value means that
    // the key leads nowhere. Left and Right stop at the ends of a row, so 4 and 7 hold. Down from
    // 19 reaches the swatch if there is one, but Down from 18 does not.
    const struct {
        int index;
        bool custom;
        int key;
        std::optional<int> target;
    } cases[] = {
        {19, false, Qt::Key_Down, 19},
        {19, true, Qt::Key_Down, kPaletteSwatch},
        {-1, true, Qt::Key_Up, 19},
        {-1, false, Qt::Key_Up, std::nullopt},
        {4, false, Qt::Key_Left, 4},
        {4, false, Qt::Key_Right, 5},
        {7, false, Qt::Key_Right, 7},
        {1, false, Qt::Key_Up, 1},
        {18, true, Qt::Key_Down, 18},
        {10, false, Qt::Key_Home, 0},
        {10, false, Qt::Key_End, 19},
        {10, true, Qt::Key_End, kPaletteSwatch},
        {10, true, Qt::Key_A, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteNavigate(c.index, c.custom, c.key), c.target) << c.index << " key " << c.key;
}

TEST(ColorButton, DefaultsAndCaption)
{
    TColorButton button;
    EXPECT_EQ(button.size(), QSize(43, 21));
    EXPECT_EQ(button.Value(), clBlack);
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button.ButtonCaption(), QStringLiteral("&Other..."));
    EXPECT_FALSE(button.ShowCurrent());
    EXPECT_FALSE(button.Glyph().isNull()) << "the built-in arrow";
    EXPECT_FALSE(button.CustomGlyph());
    button.SetButtonCaption(QStringLiteral("More"));
    EXPECT_EQ(button.ButtonCaption(), QStringLiteral("More"));
    // An empty caption brings back the default text instead of leaving the button blank.
    button.SetButtonCaption({});
    EXPECT_EQ(button.ButtonCaption(), QStringLiteral("&Other..."));
}

TEST_F(ColorButtonTest, APaletteColourOpensOnItsCell)
{
    Button->SetValue(clRed);
    EXPECT_EQ(Changes, 1);
    Button->SetValue(clRed);
    EXPECT_EQ(Changes, 1) << "the same value";
    TColorPopUp* popup = Open();
    EXPECT_EQ(popup->size(), QSize(78, 119));
    EXPECT_EQ(popup->Index(), 4);
    EXPECT_FALSE(popup->DrawCustom());
    // The popup's top-left corner meets the button's bottom-left corner, in screen coordinates.
    EXPECT_EQ(popup->pos(), Button->mapToGlobal(QPoint(0, Button->height())));
    QImage image = PopupImage(popup);
    // Cell 4 at (0, 18): highlighted black, white, black, then red inside.
    EXPECT_EQ(image.pixel(0, 18), Rgb(clBlack));
    EXPECT_EQ(image.pixel(1, 19), Rgb(clWhite));
    EXPECT_EQ(image.pixel(2, 20), Rgb(clBlack));
    // Cells are sampled at their centre, 9 pixels in from the corner: cell 4 starts at (0, 18), so
    // its centre is (9, 27).
    EXPECT_EQ(image.pixel(9, 27), Rgb(clRed));
    // A cell not highlighted has its 3D frames.
    EXPECT_EQ(image.pixel(18, 18), Rgb(clBtnFace));
    EXPECT_EQ(image.pixel(19, 19), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(20, 20), Rgb(clBtnText));
    EXPECT_EQ(image.pixel(27, 27), Rgb(clMaroon));
    EXPECT_EQ(image.pixel(63, 104), Rgb(clBtnFace)) << "no swatch";
    // A dark row above a light one forms the dividing line just below the grid, whose last row of
    // pixels is 89.
    EXPECT_EQ(image.pixel(30, 91), Rgb(clBtnShadow));
    EXPECT_EQ(image.pixel(30, 92), Rgb(clBtnHighlight));

    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // Escape still counts as a close, but leaves the value alone.
    EXPECT_EQ(Closes, 1);
    EXPECT_EQ(Button->Value(), clRed);

    Button->SetShowCurrent(true);
    popup = Open();
    EXPECT_TRUE(popup->DrawCustom());
    // With the swatch present, a colour that has its own cell is still marked in the grid and not
    // on the swatch.
    EXPECT_EQ(popup->Index(), 4);
    EXPECT_EQ(PopupImage(popup).pixel(63, 104), Rgb(clRed)) << "the swatch shows the colour";
    EXPECT_EQ(PopupImage(popup).pixel(55, 96), Rgb(clBtnShadow)) << "not marked";
}

TEST_F(ColorButtonTest, AnOffPaletteColourMarksTheSwatchAndEnterKeepsIt)
{
    const TColor odd = RGBColor(12, 34, 56);
    Button->SetValue(odd);
    TColorPopUp* popup = Open();
    EXPECT_EQ(popup->Index(), -1);
    // The swatch appears although ShowCurrent was not set, because no cell could show this colour.
    EXPECT_TRUE(popup->DrawCustom());
    const QImage image = PopupImage(popup);
    EXPECT_EQ(image.pixel(54, 95), Rgb(clBlack));
    EXPECT_EQ(image.pixel(55, 96), Rgb(clWhite));
    EXPECT_EQ(image.pixel(63, 104), Rgb(odd));
    // Clears the count left by SetValue above, so that zero afterwards proves that Enter on the
    // unchanged colour gives no notice.
    Changes = 0;
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Button->Value(), odd);
    EXPECT_EQ(Changes, 0);
}

TEST_F(ColorButtonTest, KeysAndClicksChooseACell)
{
    Button->SetValue(clMedGray); // cell 19
    TColorPopUp* popup = Open();
    EXPECT_EQ(popup->Index(), 19);
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->Index(), 19) << "no swatch to go to";
    // Left goes from 19 to 18, and Up takes off one row of four, giving 14.
    QTest::keyClick(popup, Qt::Key_Left);
    QTest::keyClick(popup, Qt::Key_Up);
    EXPECT_EQ(popup->Index(), 14);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(Button->Value(), clFuchsia);

    Button->SetShowCurrent(true);
    popup = Open();
    QTest::keyClick(popup, Qt::Key_End);
    EXPECT_EQ(popup->Index(), -1) << "the swatch";
    QTest::keyClick(popup, Qt::Key_Up);
    EXPECT_EQ(popup->Index(), 19);
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->Index(), -1);

    // The pointer highlights; a release over a cell takes it.
    QTest::mouseMove(popup, {27, 9});
    EXPECT_EQ(popup->Index(), 1);
    // Column 45 / 18 = 2, so the click takes cell 2 although the pointer had last highlighted cell
    // 1.
    QTest::mouseClick(popup, Qt::LeftButton, {}, {45, 9});
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Button->Value(), clSilver);
}

TEST_F(ColorButtonTest, OtherColourGoesThroughTheDialogHook)
{
    int asked = 0;
    Button->ColorDialog = [&](TCustomColorButton*, TColor initial) -> std::optional<TColor> {
        ++asked;
        // The dialog is to start from the button's current value, which is still the default
        // black.
        EXPECT_EQ(initial, clBlack);
        return RGBColor(1, 2, 3);
    };
    TColorPopUp* popup = Open();
    EXPECT_EQ(popup->Button()->text(), QStringLiteral("&Other..."));
    QTest::mouseClick(popup->Button(), Qt::LeftButton);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(asked, 0) << "asked once the palette has closed";
    // The request for the dialog waits in the event queue until here, so the palette is gone
    // before the dialog comes up.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Button->Value(), RGBColor(1, 2, 3));

    // Returning no value stands for a cancelled dialog, and the earlier colour must survive it.
    Button->ColorDialog = [&](TCustomColorButton*, TColor) -> std::optional<TColor> { return std::nullopt; };
    Button->ChooseOtherColor();
    EXPECT_EQ(Button->Value(), RGBColor(1, 2, 3)) << "cancelled";
}

TEST_F(ColorButtonTest, OpensAboveTheButtonNearTheScreensBottom)
{
    const QRect screen = Button->screen()->availableGeometry();
    // Leaves about 60 pixels below the window's top, too few for the popup, which is 119 high.
    Host.Window->move(screen.left() + 20, screen.bottom() - 60);
    QCoreApplication::processEvents();
    TColorPopUp* popup = Open();
    const QPoint below = Button->mapToGlobal(QPoint(0, Button->height()));
    // Going up by the popup's height and the button's height puts the popup's lower edge against
    // the button's top.
    EXPECT_EQ(popup->pos(), below - QPoint(0, popup->height() + Button->height()));
}

TEST_F(ColorButtonTest, CustomPopupHandlerDecides)
{
    bool allow = false;
    int asked = 0;
    Button->OnCustomPopup = [&](TCustomColorButton*, bool& flag) {
        ++asked;
        // The flag comes in as false on each request, so a handler that does nothing keeps the
        // palette closed.
        EXPECT_FALSE(flag);
        flag = allow;
    };
    Button->DropDown();
    EXPECT_FALSE(Button->InDropDown());
    allow = true;
    // The keyboard takes the same route through the handler as DropDown, which is why the count
    // reaches 2.
    QTest::keyClick(Button, Qt::Key_Space);
    EXPECT_TRUE(Button->InDropDown());
    EXPECT_EQ(asked, 2);
}

TEST_F(ColorButtonTest, FaceShowsTheSwatchAndTheArrow)
{
    Button->SetValue(clBlue);
    const QImage image = Host.Image().copy(Button->geometry());
    EXPECT_TRUE(HasColorIn(image, QRect(0, 0, 30, 21), Rgb(clBlue)));
    EXPECT_TRUE(HasColorIn(image, QRect(30, 0, 13, 21), Rgb(clBlack))) << "the arrow";
    Button->setEnabled(false);
    EXPECT_FALSE(HasColorIn(Host.Image().copy(Button->geometry()), QRect(0, 0, 43, 21), Rgb(clBlue)));
}

// The arrow is the resource's 16 dark pixels on the face, its background
// (the bottom-left pixel's colour) left out; in the dark look it takes the
// button's text colour.
TEST_F(ColorButtonTest, TheArrowShowsWithoutItsBackgroundInBothLooks)
{
    const auto arrowPixels = [&](QRgb ink) {
        const QImage image = Host.Image();
        int inked = 0;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = image.width() - 13; x < image.width() - 2; ++x) {
                // The mask drops the alpha byte, so only red, green and blue are compared.
                EXPECT_NE(image.pixel(x, y) & 0xffffffu, 0x808000u) << "the glyph's background at " << x << "," << y;
                // The comparison adds 1 for each pixel of exactly the ink colour; a blended edge
                // pixel would not count.
                inked += (image.pixel(x, y) & 0xffffffu) == (ink & 0xffffffu);
            }
        return inked;
    };
    EXPECT_EQ(arrowPixels(qRgb(0, 0, 0)), 16);
    QPalette dark = Button->palette();
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    Button->setPalette(dark);
    Host.Settle();
    // The same count of 16 in the new text colour shows that the whole arrow was recoloured, with
    // no pixel lost or left dark.
    EXPECT_EQ(arrowPixels(qRgb(230, 230, 230)), 16);
}
