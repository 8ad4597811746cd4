#pragma once

#include <QImage>

class TPicture;
class TPngImage;

// Sizes are designed at 96 dots per inch.
inline constexpr int DesignDPI = 96;

// The primary screen's logical dots per inch; 96 without a screen. Qt scales
// every window by the screen's device pixel ratio itself, so this is usually
// 96 and nothing is scaled twice.
int ScreenDPI();

// `n` designed at 96 dpi for a screen of `dpi`: unchanged at 96, otherwise
// n x dpi / 96 rounded to the nearest whole number (halves away from zero).
int ScaleToScreenDPI(int n, int dpi);
// The same for the primary screen.
int ScaleToScreenDPI(int n);

// `source` resampled to width x height with a cubic kernel (Keys, a = -0.5)
// over premultiplied ARGB; the result is premultiplied ARGB. Safe on any
// thread: it touches nothing but its own images. An empty source or size
// gives an empty image.
QImage ResampleImage(const QImage& source, int width, int height);

// Replaces the PNG by a width x height resampled copy.
void ResizePngImage(TPngImage& png, int width, int height);

// Resizes the picture's graphic: a PNG in place; a GIF by its first frame
// into a PNG that replaces it; anything else drawn into a bitmap, resized,
// and the bitmap replaces the graphic. An empty picture stays empty.
void ResizePicture(TPicture& picture, int width, int height);

// The two down-arrow glyphs of drop-down buttons, made once each on the
// user-interface thread in the active style's button-text colours (normal and
// disabled); with the system style in the window-text and grey-text colours.
// A = ScaleToScreenDPI(5) / 2; the glyph is 2A + 1 wide and A + 1 high, a
// triangle pointing down on a transparent background.
void CreateDropDownArrowGlyphs();
// The glyphs made by CreateDropDownArrowGlyphs (empty before).
const QImage& DropDownArrowGlyph();
const QImage& DropDownArrowGlyphDisabled();
// The glyph for a given A in colour `color` (the glyphs above use it).
QImage MakeDropDownArrowGlyph(int a, const QColor& color);
