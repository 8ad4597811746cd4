/*
 * Checks that both questions answer false with no test installed, ask the installed callback, and
 * answer false again after it is removed.
 */
#include <model/theme_probe.h>

#include <gtest/gtest.h>

TEST(ThemeProbe, LightAndNotHybridUntilTestsAreInstalled)
{
    EXPECT_FALSE(IsDarkTheme());
    EXPECT_FALSE(IsHybridStyle());

    int asked = 0;
    SetDarkThemeTest([&asked] {
        ++asked;
        return true;
    });
    SetHybridStyleTest([] { return true; });
    EXPECT_TRUE(IsDarkTheme());
    EXPECT_TRUE(IsDarkTheme());
    EXPECT_EQ(asked, 2) << "asked each time, never remembered";
    EXPECT_TRUE(IsHybridStyle());

    // Removal also drops the lambda that refers to the local asked.
    SetDarkThemeTest({});
    SetHybridStyleTest({});
    EXPECT_FALSE(IsDarkTheme());
    EXPECT_FALSE(IsHybridStyle());
}
