/*
 * Sets up options objects and a theme override for tests; each options constructor ends by
 * updating the cache, and the theme override lasts as long as its object.
 */
#include "options_fixture.h"

#include <model/theme_probe.h>

TTestOptions::TTestOptions(const QString& key, const QString& section) : TCustomOptions(key, section)
{
    AddDefaultAppShortcuts(FAppShortcuts);
    UpdateOptionsCache();
}

TTestChildOptions::TTestChildOptions()
{
    // The base constructor updated the cache before FLossColor and FChildSide were initialised, so
    // it is updated again here.
    UpdateOptionsCache();
}

TScopedTheme::TScopedTheme(bool dark, bool hybrid)
{
    SetDarkThemeTest([dark] { return dark; });
    SetHybridStyleTest([hybrid] { return hybrid; });
}

TScopedTheme::~TScopedTheme()
{
    SetDarkThemeTest({});
    SetHybridStyleTest({});
}
