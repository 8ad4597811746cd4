/*
 * Checks the green-up button by its text and by the pixels it paints. The fixture shows a real
 * button in a small window with unsmoothed text, so a test can set an amount, grab the face and
 * look for an exact colour. Signal colours depend on the palette, so the expected values come from
 * the same readability helper, and InitSignalColors has to run again whenever the look changes.
 * The last test paints the advanced button's arrow into an image of its own and locates it there.
 */
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid_cells.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/palette_hooks.h>

#include <model/theme_probe.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

// The mask drops the alpha byte, as it does for the pixels these values are compared with.
QRgb Rgb(TColor color)
{
    return ToQColor(color).rgb() & 0xFFFFFF;
}

TColor ButtonFace()
{
    return ToTColor(QApplication::palette().color(QPalette::Active, QPalette::Button));
}

// A signal colour as the face shows it: made readable on the button.
QRgb OnFace(TColor color)
{
    return Rgb(ReadableTextColor(color, ButtonFace()));
}

// Looks for an exact match anywhere in the image, so a blended edge pixel would not count.
bool Shows(const QImage& image, QRgb color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == color)
                return true;
    return false;
}

class GreenUpButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOriginal = QApplication::palette();
        InitSignalColors();
        Window = std::make_unique<QWidget>();
        Window->resize(200, 60);
        // The window is the parent and deletes the button, so the plain pointer is valid as long
        // as Window is.
        Button = new TGreeningUpButton(Window.get());
        Button->setObjectName(QStringLiteral("btnGreenUp"));
        Button->setGeometry(10, 10, 120, 30);
        // Unsmoothed text: its pixels carry exactly the pen colour.
        QFont font = Button->font();
        font.setStyleStrategy(QFont::NoAntialias);
        font.setBold(true);
        Button->setFont(font);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override
    {
        // The palette and the theme setting go back first, because InitSignalColors picks its
        // colours from the current look and would otherwise leave dark ones for the next test.
        QApplication::setPalette(FOriginal);
        SetDarkThemeTest({});
        InitSignalColors();
    }
    QImage Face() const { return Button->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<QWidget> Window;
    TGreeningUpButton* Button = nullptr;
    QPalette FOriginal;
};

} // namespace

TEST_F(GreenUpButtonTest, TheAmountFollowsTheCurrencySignWithTheMinusInFront)
{
    // The cases also fix the number format: at most two decimals, so 2.456 gives 2.46, no trailing
    // zeros, no thousands separator, and an empty sign adds nothing.
    const struct {
        double Amount;
        const char16_t* Sign;
        const char16_t* Text;
    } cases[] = {
        {12.5, u"£", u"£12.5"}, {-3, u"£", u"-£3"},    {-0.5, u"€", u"-€0.5"},
        {0, u"$", u"$0"},       {2.456, u"", u"2.46"}, {1234.1, u"£", u"£1234.1"},
    };
    for (const auto& c : cases) {
        Button->SetCurrencySign(QString::fromUtf16(c.Sign));
        Button->SetFuturePL(c.Amount);
        EXPECT_EQ(Button->FaceText(), QString::fromUtf16(c.Text)) << c.Amount;
    }
}

// Each colour is checked together with the absence of the other, so a face painted in both would
// fail.
TEST_F(GreenUpButtonTest, ProfitInTheProfitColourLossInTheLossColourDisabledGreyed)
{
    Button->SetCurrencySign(QStringLiteral("€"));
    Button->SetFuturePL(-0.5);
    QImage face = Face();
    EXPECT_TRUE(Shows(face, OnFace(LossColor)));
    EXPECT_FALSE(Shows(face, OnFace(ProfitColor)));

    Button->SetFuturePL(12.5);
    face = Face();
    EXPECT_TRUE(Shows(face, OnFace(ProfitColor)));
    EXPECT_FALSE(Shows(face, OnFace(LossColor)));

    // The colours searched for above are adjusted ones, so this checks that the adjustment really
    // reaches a contrast of 4.5 on the button.
    for (const TColor signal : {ProfitColor, LossColor})
        EXPECT_GE(ContrastRatio(ReadableTextColor(signal, ButtonFace()), ButtonFace()), 4.5);

    Button->SetFuturePL(-0.5);
    Button->setEnabled(false);
    face = Face();
    // The grey is read from the button's own palette, from which the disabled face takes its text
    // colour.
    const QRgb disabled = Button->palette().color(QPalette::Disabled, QPalette::ButtonText).rgb() & 0xFFFFFF;
    EXPECT_TRUE(Shows(face, disabled));
    EXPECT_FALSE(Shows(face, OnFace(LossColor)));
    EXPECT_EQ(Button->FaceText(), QStringLiteral("-€0.5")) << "the same text";
}

TEST_F(GreenUpButtonTest, APressKeepsTheTextInPlace)
{
    Button->SetCurrencySign(QStringLiteral("£"));
    Button->SetFuturePL(-3);
    const auto lossColumns = [&] {
        const QImage face = Face();
        int first = -1;
        // Goes column by column from the left, so the result is the left edge of the text, or -1
        // if the colour is not found.
        for (int x = 0; x < face.width() && first < 0; ++x)
            for (int y = 0; y < face.height(); ++y)
                if ((face.pixel(x, y) & 0xFFFFFF) == OnFace(LossColor)) {
                    first = x;
                    break;
                }
        return first;
    };
    const int released = lossColumns();
    Button->setDown(true);
    EXPECT_EQ(lossColumns(), released);
    // Without this the comparison above would also hold for two faces with no text in the loss
    // colour, both giving -1.
    EXPECT_GE(released, 0);
}

TEST_F(GreenUpButtonTest, OnADarkPaletteTheSignalColoursAreTheDarkOnes)
{
    InstallPaletteThemeProbe();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::Button, QColor(50, 50, 50));
    QApplication::setPalette(palette);
    // The face is drawn from the widget's palette, which follows the
    // application's only when told.
    Window->setPalette(palette);
    // Must follow the palette change, and its result is asserted because the colours expected
    // below exist only if the dark look was noticed.
    ASSERT_TRUE(InitSignalColors());
    Button->SetCurrencySign(QStringLiteral("£"));
    Button->SetFuturePL(-3);
    // Plain values are used here instead of OnFace, so the test fails if the light colours are
    // still in use.
    EXPECT_TRUE(Shows(Face(), 0xFF8080));
    Button->SetFuturePL(3);
    EXPECT_TRUE(Shows(Face(), 0x00FF00));
}

TEST_F(GreenUpButtonTest, TheAdvancedButtonShowsTheArrowInTheMiddleMovedWhenPressed)
{
    // If 5 scales to 5, a is 2 and the arrow is 5 wide and 3 high. In the 40 by 20 image its left
    // edge is then at 17, its top row is 8, and a press moves the edge to 18.
    const int a = ScaleToScreenDPI(5) / 2;
    const int glyphWidth = 2 * a + 1;
    const int glyphHeight = a + 1;
    // The arrow takes the button-text colour of the look shown now, enabled
    // or disabled; dark text on the light face, light text on the dark one.
    const struct {
        QColor Text;
        QColor DisabledText;
        QColor Face;
    } looks[] = {{QColor(20, 20, 20), QColor(150, 150, 150), QColor(240, 240, 240)},
                 {QColor(230, 230, 230), QColor(110, 110, 110), QColor(50, 50, 50)}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.Text.name().toStdString());
        QPalette palette = Button->palette();
        // The roles are set for active and inactive alike, so the colour does not depend on
        // whether the test window has the focus.
        for (const auto role : {QPalette::ButtonText, QPalette::WindowText}) {
            palette.setColor(QPalette::Active, role, look.Text);
            palette.setColor(QPalette::Inactive, role, look.Text);
            palette.setColor(QPalette::Disabled, role, look.DisabledText);
        }
        palette.setColor(QPalette::Button, look.Face);
        Button->setPalette(palette);
        const auto arrowLeft = [&](bool pressed, bool enabled) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(look.Face);
            {
                // The painter lives in its own block, so painting has ended before the pixels are
                // read.
                QPainter painter(&image);
                DrawAdvGreenUpButton(painter, QRect(0, 0, 40, 20), pressed, enabled, Button);
            }
            const QRgb colour = (enabled ? look.Text : look.DisabledText).rgb() & 0xFFFFFF;
            const int top = (20 - glyphHeight) / 2;
            // Scans only the arrow's top row, where it has its full width, and returns -1 if the
            // expected colour is missing. A wrong colour therefore fails the same checks as a
            // wrong position.
            for (int x = 0; x < 40; ++x)
                if ((image.pixel(x, top) & 0xFFFFFF) == colour)
                    return x;
            return -1;
        };
        EXPECT_EQ(arrowLeft(false, true), (40 - glyphWidth) / 2);
        EXPECT_EQ(arrowLeft(true, true), (40 - glyphWidth) / 2 + 1);
        EXPECT_EQ(arrowLeft(true, false), (40 - glyphWidth) / 2) << "a disabled press does not move it";
    }
}
