#pragma once

#include <QString>

#include <functional>
#include <optional>

// A colour as the settings keep it: $00BBGGRR, or a system colour reference,
// $FF000000 plus the Windows colour index, resolved through the installed
// resolver (the window layer maps the indexes to palette roles).
using TColor = int;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);

constexpr TColor SystemColor(int index)
{
    return clSystemColor | index;
}

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The system colours by their Windows index.
inline constexpr TColor clScrollBar = SystemColor(0);
inline constexpr TColor clBackground = SystemColor(1);
inline constexpr TColor clActiveCaption = SystemColor(2);
inline constexpr TColor clInactiveCaption = SystemColor(3);
inline constexpr TColor clMenu = SystemColor(4);
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowFrame = SystemColor(6);
inline constexpr TColor clMenuText = SystemColor(7);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clCaptionText = SystemColor(9);
inline constexpr TColor clActiveBorder = SystemColor(10);
inline constexpr TColor clInactiveBorder = SystemColor(11);
inline constexpr TColor clAppWorkSpace = SystemColor(12);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clInactiveCaptionText = SystemColor(19);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);
inline constexpr TColor clInfoText = SystemColor(23);
inline constexpr TColor clInfoBk = SystemColor(24);
inline constexpr TColor clHotLight = SystemColor(26);
inline constexpr TColor clGradientActiveCaption = SystemColor(27);
inline constexpr TColor clGradientInactiveCaption = SystemColor(28);
inline constexpr TColor clMenuHighlight = SystemColor(29);
inline constexpr TColor clMenuBar = SystemColor(30);

constexpr int RedOf(TColor color)
{
    return color & 0xFF;
}
constexpr int GreenOf(TColor color)
{
    return (color >> 8) & 0xFF;
}
constexpr int BlueOf(TColor color)
{
    return (color >> 16) & 0xFF;
}
// Each channel kept to its low 8 bits.
constexpr TColor RGBColor(int red, int green, int blue)
{
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// Returns the RGB value of a Windows system colour index.
using TSystemColorResolver = std::function<TColor(int index)>;

// Installs the resolver of system colour references; an empty function puts
// back the built-in light defaults.
void SetSystemColorResolver(TSystemColorResolver resolver);

// The colour as RGB: system references through the resolver, others as they
// are.
TColor ColorToRGB(TColor color);

// a * b / c rounded half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// 0.2989 R + 0.587 G + 0.114 B, rounded to the nearest (halves to even).
int ColorLuminance(TColor color);
TColor GrayOfColor(TColor color);
// Black on light colours (luminance 128 or more), white on dark ones.
TColor ContrastTextColor(TColor color);
TColor BlendColors(TColor color1, TColor color2, int percent);
TColor LightenColor(TColor color, int percent);
TColor DarkenColor(TColor color, int percent);

// The colour's name (clBlack, clWindow ...) or "$" and 8 hex digits.
QString ColorToString(TColor color);
// A colour name (any case), "$" and hex digits, or a decimal number; raises
// EConvertError for anything else.
TColor StringToColor(const QString& text);
// The colour of a name, or none.
std::optional<TColor> IdentToColor(const QString& name);

// Font styles as the bits of the stored style byte.
inline constexpr int fsBold = 1;
inline constexpr int fsItalic = 2;
inline constexpr int fsUnderline = 4;
inline constexpr int fsStrikeOut = 8;
inline constexpr int FontStyleMask = fsBold | fsItalic | fsUnderline | fsStrikeOut;

// A font as the options keep it; the window layer turns it into a QFont.
struct TFontSpec {
    QString Name = QStringLiteral("Tahoma");
    int Size = 8;
    int Style = 0;
    TColor Color = clWindowText;

    bool operator==(const TFontSpec&) const = default;
};

// "Name,Size,Style,Colour" (a field holding "," or '"' in double quotes);
// "" for no font.
QString FontToText(const TFontSpec* font);
inline QString FontToText(const TFontSpec& font)
{
    return FontToText(&font);
}
// Reads a FontToText text into `font`; fewer than 4 fields leave the font as
// it is, a size or style that is not a number reads as 10 or 0, a colour that
// cannot be read raises EConvertError and leaves the font as it is.
void TextToFont(const QString& text, TFontSpec& font);
