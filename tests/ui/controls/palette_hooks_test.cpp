/*
 * Checks how the application palette decides the dark theme, the signal colours and the system
 * colours, and that shortcut texts agree with Qt's. The fixture installs the palette hooks first
 * and UseBase changes the palette afterwards, so the hooks have to follow later changes. All of
 * this is state of the whole process, which is why TearDown puts it back.
 */
#include <ui/controls/color_helpers.h>
#include <ui/controls/palette_hooks.h>

#include <model/app_shortcuts.h>
#include <model/color_utils.h>
#include <model/theme_probe.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QPalette>

namespace {

// A dark palette on the application for the life of the object, with the
// palette hooks installed.
class PaletteHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept before a test changes the palette, so that TearDown can restore it.
        FOriginal = QApplication::palette();
        InstallPaletteThemeProbe();
        InstallPaletteSystemColors();
    }
    void TearDown() override
    {
        // InitSignalColors comes last, so the signal colours are worked out again after the
        // palette and both hooks have been reset.
        QApplication::setPalette(FOriginal);
        SetDarkThemeTest({});
        SetSystemColorResolver({});
        InitSignalColors();
    }

    static void UseBase(const QColor& base)
    {
        // Starting from the current palette keeps the roles that are not set here. The bytes of
        // each button and grey text colour differ, so swapped channels would show.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Button, QColor(0x10, 0x20, 0x30));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x40, 0x50, 0x60));
        QApplication::setPalette(palette);
    }

    QPalette FOriginal;
};

TEST_F(PaletteHooksTest, TheBaseColourDecidesDarkness)
{
    // The two middle greys pin the border: 128 is still light, 127 is dark.
    const struct {
        QColor Base;
        bool Dark;
    } cases[] = {
        {QColor(255, 255, 255), false},
        {QColor(128, 128, 128), false},
        {QColor(127, 127, 127), true},
        {QColor(30, 30, 30), true},
    };
    for (const auto& c : cases) {
        UseBase(c.Base);
        EXPECT_EQ(IsDarkTheme(), c.Dark) << c.Base.name().toStdString();
        // This call also sets the three colours checked below, so it has to come before them.
        EXPECT_EQ(InitSignalColors(), c.Dark);
        // A TColor holds red in its low byte: 0x8080FF is red 255 with green and blue 128, a light
        // red.
        EXPECT_EQ(LossColor, c.Dark ? 0x8080FF : clRed);
        EXPECT_EQ(ProfitColor, c.Dark ? clLime : clGreen);
        EXPECT_EQ(LinkColor, c.Dark ? 0xFF8040 : clBlue);
    }
}

TEST_F(PaletteHooksTest, SystemColoursTakeTheirPaletteRoles)
{
    UseBase(QColor(0x11, 0x22, 0x33));
    // Red 0x11 ends up lowest and blue 0x33 highest, which gives 0x332211.
    EXPECT_EQ(ColorToRGB(clWindow), 0x332211);
    EXPECT_EQ(ColorToRGB(clBtnFace), 0x302010);
    EXPECT_EQ(ColorToRGB(clGrayText), 0x605040);
    EXPECT_EQ(ToQColor(clWindow), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ColorToRGB(clHighlight), ToTColor(QApplication::palette().color(QPalette::Highlight)));
    EXPECT_EQ(ColorToRGB(SystemColor(25)), clBlack);
    EXPECT_EQ(ColorToRGB(SystemColor(99)), clBlack);
}

// The shortcut texts we write match what Qt shows for the same keys.
TEST(ShortcutTexts, MatchQtsPortableText)
{
    QList<TShortCut> shortCuts;
    for (const TDefaultAppShortcut& entry : DefaultAppShortcuts())
        shortCuts.append(entry.Shortcut);
    // With all three modifiers held, the order in which the text names them is checked for each
    // key too.
    for (quint16 key : {0x08, 0x09, 0x0D, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2D, 0x2E, 0x30,
                        0x39, 0x41, 0x5A, 0x70, 0x87, 188, 190, 0xBD, 0xBF})
        shortCuts.append(static_cast<TShortCut>(key | scCtrl | scAlt | scShift));
    for (TShortCut shortCut : shortCuts) {
        const auto combination = ShortCutToKeyCombination(shortCut);
        // Stops the test here, because the value is dereferenced next.
        ASSERT_TRUE(combination.has_value()) << std::hex << shortCut;
        EXPECT_EQ(ShortCutToText(shortCut), QKeySequence(*combination).toString(QKeySequence::PortableText))
            << std::hex << shortCut;
        // The way back: our text, parsed by Qt, must give the same shortcut again.
        const QKeySequence parsed = QKeySequence::fromString(ShortCutToText(shortCut), QKeySequence::PortableText);
        ASSERT_EQ(parsed.count(), 1);
        EXPECT_EQ(KeyCombinationToShortCut(parsed[0]), shortCut);
    }
}

}  // namespace
