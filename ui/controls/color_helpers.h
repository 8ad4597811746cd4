#pragma once

#include <model/color_utils.h>

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;
class QWidget;

// The colours of losses (and times past), profits, and links or informative
// texts, chosen for the active style by InitSignalColors.
extern TColor LossColor;
extern TColor ProfitColor;
extern TColor LinkColor;

// Sets the signal colours for a dark or a light style (by IsDarkTheme) and
// returns whether the style is dark.
bool InitSignalColors();

// A stored colour as Qt's; system colour references are resolved first.
QColor ToQColor(TColor color);
// Qt's colour as a stored one (alpha dropped).
TColor ToTColor(const QColor& color);

// The contrast ratio of two colours by their relative luminance (WCAG 2):
// from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);
// `text` mixed toward white (on a dark background) or black (on a light
// one) by tenths until it reads on `background` at 4.5:1; `text` itself when
// it already does.
QColor ReadableOn(const QColor& text, const QColor& background);

QFont ToQFont(const TFontSpec& font);
// The font's name, size and style, with the given colour (a QFont has none).
TFontSpec ToFontSpec(const QFont& font, TColor color);

// Draws a push-button face filling `rect` with the style of `widget` (the
// application's when none): pressed when enabled and down, greyed when not
// enabled. Returns the rectangle left for the button's content.
QRect DrawPushButtonFace(QPainter& painter, const QRect& rect, bool down, bool enabled,
                         const QWidget* widget = nullptr);
