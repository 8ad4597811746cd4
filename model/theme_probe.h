#pragma once

#include <functional>

// Whether a dark visual style is active, and whether it is a dark "hybrid"
// style (one that draws light controls in dark windows). The core cannot
// look at the palette, so the window layer installs the tests; until then the
// style counts as light and not hybrid.
bool IsDarkTheme();
bool IsHybridStyle();

using TThemeTest = std::function<bool()>;

// Installs the test behind IsDarkTheme / IsHybridStyle; an empty function
// puts back the default (false).
void SetDarkThemeTest(TThemeTest test);
void SetHybridStyleTest(TThemeTest test);
