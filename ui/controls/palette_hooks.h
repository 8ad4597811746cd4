#pragma once

// The core's colour questions answered from the application palette. Called
// once at start-up, after the application object and its style exist; the
// answers follow later palette changes.

// IsDarkTheme: the luminance of the palette's Base colour (where text is
// entered) is below 128.
void InstallPaletteThemeProbe();

// System colour references ($FF000000 + the Windows colour index) take the
// colour of the matching palette role: clWindow is Base, clBtnFace is Button,
// clHighlight is Highlight, and so on.
void InstallPaletteSystemColors();
