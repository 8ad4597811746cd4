/*
 * Answers the two theme questions through separately installable tests, both asked by way of Ask.
 */
#include <model/theme_probe.h>

#include <model/installed_hook.h>

namespace {

TInstalledHook<bool()> DarkThemeTest;
TInstalledHook<bool()> HybridStyleTest;

bool Ask(const TInstalledHook<bool()>& hook)
{
    const auto test = hook.Get();
    // With no test installed the answer is false, and nothing is called.
    return test ? (*test)() : false;
}

}  // namespace

bool IsDarkTheme()
{
    return Ask(DarkThemeTest);
}

bool IsHybridStyle()
{
    return Ask(HybridStyleTest);
}

void SetDarkThemeTest(TThemeTest test)
{
    DarkThemeTest.Install(std::move(test));
}

void SetHybridStyleTest(TThemeTest test)
{
    HybridStyleTest.Install(std::move(test));
}
