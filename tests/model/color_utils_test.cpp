/*
 * Checks the colour helpers against fixed tables: luminance, grey and contrast, percentage mixing,
 * the rounding of MulDiv, system colours, and the text forms of colours and fonts. The tests share
 * one fixture because the system colour resolver outlives the call that sets it. One test installs
 * its own resolver, and TearDown takes it out again so that test order does not matter. The last
 * test edits a valid font text at random and accepts either a parsed font or an EConvertError.
 */
#include <model/color_utils.h>
#include <model/exception.h>

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Puts back the built-in system colours when a test ends.
class ColorUtilsTest : public ::testing::Test {
protected:
    // An empty resolver selects the built-in table. Without this, the lambda from the resolver
    // test would stay installed, holding a reference to a local variable that no longer exists.
    void TearDown() override { SetSystemColorResolver({}); }
};

// The contrast colour turns over between luminance 127 (white text) and 128 (black text). The pure
// colours fit the usual weights 0.299, 0.587 and 0.114: 255 times these is 76.2, 149.7 and 29.1,
// rounded to 76, 150 and 29.
TEST_F(ColorUtilsTest, LuminanceAndContrast)
{
    const struct {
        TColor Color;
        int Luminance;
        TColor Contrast;
    } cases[] = {
        {clWhite, 255, clBlack},
        {clBlack, 0, clWhite},
        {0x808080, 128, clBlack},
        {0x7F7F7F, 127, clWhite},
        {clRed, 76, clWhite},
        {clLime, 150, clBlack},
        {clBlue, 29, clWhite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorLuminance(c.Color), c.Luminance) << std::hex << c.Color;
        // Multiplying by 0x010101 copies the luminance into all three channels: 76 is 0x4C, so
        // clRed becomes 0x4C4C4C. With values up to 255 nothing carries into the next channel.
        EXPECT_EQ(GrayOfColor(c.Color), c.Luminance * 0x010101) << std::hex << c.Color;
        EXPECT_EQ(ContrastTextColor(c.Color), c.Contrast) << std::hex << c.Color;
    }
}

TEST_F(ColorUtilsTest, ChannelArithmetic)
{
    EXPECT_EQ(LightenColor(clBlack, 50), 0x808080) << "127.5 rounds up";
    EXPECT_EQ(DarkenColor(clWhite, 50), 0x7F7F7F);
    EXPECT_EQ(BlendColors(clBlack, clWhite, 0), clBlack);
    EXPECT_EQ(BlendColors(clBlack, clWhite, 100), clWhite);
    // Red sits in the low byte, so 0x80007F reads as blue 0x80, green 0, red 0x7F. The red step is
    // -127.5 and rounds away from zero to -128.
    EXPECT_EQ(BlendColors(clRed, clBlue, 50), 0x80007F) << "red 255 - 128, blue 0 + 128";
    EXPECT_EQ(LightenColor(0x102030, 0), 0x102030);
    EXPECT_EQ(DarkenColor(0x102030, 100), clBlack);
    // The percentage is not clamped to 100: 255 * 200 / 100 is 510, or 0x1FE, which leaves 0xFE in
    // each channel.
    EXPECT_EQ(BlendColors(clBlack, clWhite, 200), 0xFEFEFE) << "510 keeps its low 8 bits";
}

TEST_F(ColorUtilsTest, MulDivRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(MulDiv(255, 50, 100), 128);
    EXPECT_EQ(MulDiv(-255, 50, 100), -128);
    EXPECT_EQ(MulDiv(255, -50, 100), -128);
    EXPECT_EQ(MulDiv(254, 50, 100), 127);
    EXPECT_EQ(MulDiv(10, 1, 3), 3);
    EXPECT_EQ(MulDiv(10, 2, 3), 7);
    // A zero divisor gives -1 as a result instead of a division trap.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST_F(ColorUtilsTest, SystemColoursGoThroughTheResolver)
{
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    EXPECT_EQ(ColorLuminance(clWindow), 255);
    // An index outside the built-in table falls back to black.
    EXPECT_EQ(ColorToRGB(SystemColor(200)), clBlack);
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);

    int asked = -1;
    // The reference to asked is good for the calls in this test, and TearDown drops the lambda
    // before another test can resolve a colour.
    SetSystemColorResolver([&asked](int index) {
        asked = index;
        return 0x202020;
    });
    EXPECT_EQ(ColorToRGB(clWindow), 0x202020);
    // The resolver gets the bare index without the system colour marker: clWindow is $FF000005, so
    // it is asked for 5.
    EXPECT_EQ(asked, 5);
    // Contrast resolves the system colour first: 0x202020 has luminance 32, which is below 128 and
    // so takes white text.
    EXPECT_EQ(ContrastTextColor(clBtnFace), clWhite);
    EXPECT_EQ(LightenColor(clBtnFace, 100), clWhite);
}

TEST_F(ColorUtilsTest, ColoursByNameAndNumber)
{
    const struct {
        const char* Text;
        TColor Color;
    } cases[] = {
        {"clBlack", clBlack},       {"clwhite", clWhite},         {"CLRED", clRed},
        {"clMoneyGreen", clMoneyGreen}, {"clWindow", clWindow},   {"clBtnFace", clBtnFace},
        {"clNone", clNone},         {"$00FF8000", 0xFF8000},      {"$ff000005", clWindow},
        {"0x10", 16},               {"123", 123},                 {"-1", -1},
        {" 42 ", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringToColor(QLatin1String(c.Text)), c.Color) << c.Text;

    // These cover an empty text, a name without its prefix, bare hex prefixes, nine hex digits, a
    // sign behind the dollar, trailing letters, a blank inside a name and a number beyond 32 bits.
    for (const char* bad : {"", "red", "$", "$123456789", "$-1", "12a", "0x", "cl Black", "99999999999"})
        EXPECT_THROW(StringToColor(QLatin1String(bad)), EConvertError) << bad;

    EXPECT_EQ(ColorToString(clBlack), QStringLiteral("clBlack"));
    EXPECT_EQ(ColorToString(clWindow), QStringLiteral("clWindow"));
    EXPECT_EQ(ColorToString(0x00FF8001), QStringLiteral("$00FF8001"));
    // The literal is above the largest positive 32-bit int, hence the cast. Colours without a name
    // are written as eight upper-case digits, so the top byte survives the trip.
    EXPECT_EQ(ColorToString(static_cast<TColor>(0xFF00ABCD)), QStringLiteral("$FF00ABCD"));
    EXPECT_EQ(StringToColor(ColorToString(static_cast<TColor>(0xFF00ABCD))), static_cast<TColor>(0xFF00ABCD));
}

TEST_F(ColorUtilsTest, FontsAsText)
{
    TFontSpec font{QStringLiteral("Tahoma"), 10, fsBold | fsItalic, clBlack};
    EXPECT_EQ(FontToText(font), QStringLiteral("Tahoma,10,3,clBlack"));
    // Starts with a different value in each of the four fields, so equality afterwards shows that
    // all of them were read.
    TFontSpec read{QStringLiteral("Arial"), 8, 0, clRed};
    TextToFont(QStringLiteral("Tahoma,10,3,clBlack"), read);
    EXPECT_EQ(read, font);

    const TFontSpec quoted{QStringLiteral("Odd, \"Font\""), 12, fsStrikeOut, 0x00102030};
    // A name holding a comma or a quote is wrapped in quotes and its inner quotes are doubled, so
    // the comma is not taken for a field separator.
    EXPECT_EQ(FontToText(quoted), QStringLiteral("\"Odd, \"\"Font\"\"\",12,8,$00102030"));
    TFontSpec back;
    TextToFont(FontToText(quoted), back);
    EXPECT_EQ(back, quoted);

    EXPECT_TRUE(FontToText(nullptr).isEmpty());
}

TEST_F(ColorUtilsTest, TextsThatAreNoFont)
{
    const TFontSpec original{QStringLiteral("Arial"), 9, fsUnderline, clNavy};
    TFontSpec font = original;
    TextToFont(QStringLiteral("Tahoma,10,3"), font);
    EXPECT_EQ(font, original) << "three fields leave the font";
    TextToFont(QString(), font);
    EXPECT_EQ(font, original);

    // The colour has to be converted before any field is assigned, otherwise a throw would leave a
    // half-changed font.
    EXPECT_THROW(TextToFont(QStringLiteral("Tahoma,10,3,notacolour"), font), EConvertError);
    EXPECT_EQ(font, original) << "a bad colour changes nothing";

    // An unreadable size becomes 10 and an unreadable style 0, not the former 9 and fsUnderline,
    // and the fifth field is ignored.
    TextToFont(QStringLiteral("Courier,big,bold,clRed,extra"), font);
    EXPECT_EQ(font, (TFontSpec{QStringLiteral("Courier"), 10, 0, clRed}));
    TextToFont(QStringLiteral("Courier,12,255,clRed"), font);
    EXPECT_EQ(font.Style, FontStyleMask) << "bits beyond the four styles are dropped";
}

// Font texts come from the settings file, which anybody can edit.
TEST_F(ColorUtilsTest, MutatedFontTextsNeverCrash)
{
    // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
    QRandomGenerator random(17);
    const QString seed = QStringLiteral("\"Odd, \"\"Font\"\"\",12,8,$00102030");
    const QString alphabet = QStringLiteral("\",$0123456789abcdefxcl -");
    for (int round = 0; round < 5000; ++round) {
        QString text = seed;
        const int edits = 1 + random.bounded(6);
        for (int e = 0; e < edits; ++e) {
            // An empty text gets position 0, which keeps bounded() from being asked for an empty
            // range and still allows an insertion.
            const int at = text.isEmpty() ? 0 : random.bounded(static_cast<int>(text.size()));
            const QChar c = alphabet[random.bounded(static_cast<int>(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0:
                text.insert(at, c);
                break;
            case 1:
                if (!text.isEmpty())
                    text.remove(at, 1);
                break;
            default:
                if (!text.isEmpty())
                    text[at] = c;
                break;
            }
        }
        TFontSpec font;
        // Only EConvertError is accepted here; any other exception escapes and fails the test.
        try {
            TextToFont(text, font);
            EXPECT_EQ(font.Style & ~FontStyleMask, 0);
        } catch (const EConvertError&) {
        }
    }
}

}  // namespace
