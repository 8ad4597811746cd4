/*
 * Turns stored colour values into RGB, mixes them, and converts colours and fonts to and from
 * settings text. The colour arithmetic first passes through ColorToRGB, which resolves system
 * references by the installed resolver or the built-in table, so its results are plain RGB. The
 * text functions keep references unresolved, so a saved clWindow still follows the palette when
 * read back. Fonts are stored as quoted, comma-separated fields whose last one is a colour text.
 */
#include <model/color_utils.h>

#include <model/installed_hook.h>
#include <model/record_fields.h>

#include <QStringList>

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

TInstalledHook<TColor(int)> SystemColorResolver;

// Windows' stock light colours by index, used until the window layer installs
// its palette: a core-only program still gets sensible, light values.
constexpr std::array<TColor, 31> DefaultSystemColors{
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

struct TColorName {
    TColor Color;
    const char* Name;
};

// Searched by name and by value. The size must match the entries: a larger one would add trailing
// entries with colour 0 and a null name.
constexpr std::array<TColorName, 52> ColorNames{{
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
}};

// A decimal number, or "$" / "0x" followed by hexadecimal digits taken as a
// 32-bit pattern; none for anything else.
std::optional<int> ParseInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    QStringView digits;
    if (trimmed.startsWith(QLatin1Char('$')))
        digits = QStringView(trimmed).mid(1);
    else if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = QStringView(trimmed).mid(2);
    // A lone "$" gives an empty view that is not null, so it is refused here instead of being
    // tried as a decimal number.
    if (!digits.isNull()) {
        // Eight digits fill the 32 bits. Signs are refused here because the number conversion may
        // accept them.
        if (digits.isEmpty() || digits.size() > 8 || digits.startsWith(QLatin1Char('+')) ||
            digits.startsWith(QLatin1Char('-')))
            return std::nullopt;
        const uint value = digits.toUInt(&ok, 16);
        // The cast keeps the bit pattern: "$FF000005" becomes the negative value of clWindow.
        return ok ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    }
    const int value = trimmed.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Splits at "," honouring double-quoted fields ("" inside stands for ").
QStringList SplitQuoted(const QString& text)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != QLatin1Char('"'))
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                field += text[++i];
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here; an empty text therefore gives one
    // empty field.
    fields.append(field);
    return fields;
}

// The inverse of SplitQuoted for one field: A"B becomes "A""B", while a field without commas or
// quotes stays bare.
QString QuotedField(const QString& field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')))
        return field;
    QString doubled = field;
    doubled.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

template <typename ChannelFunction>
TColor PerChannel(TColor color, ChannelFunction channel)
{
    // Resolved before splitting, as the low byte of a system reference is an index and not a red
    // level. RGBColor masks without clamping, so the channel function must stay within 0 to 255.
    const TColor rgb = ColorToRGB(color);
    return RGBColor(channel(RedOf(rgb)), channel(GreenOf(rgb)), channel(BlueOf(rgb)));
}

}  // namespace

void SetSystemColorResolver(TSystemColorResolver resolver)
{
    SystemColorResolver.Install(std::move(resolver));
}

TColor ColorToRGB(TColor color)
{
    // System references have the top bit set and are negative; plain colours, clNone and clDefault
    // are not, and come back unchanged.
    if (color >= 0)
        return color;
    const int index = color & 0xFF;
    if (const auto resolver = SystemColorResolver.Get())
        return (*resolver)(index);
    // The table covers indexes 0 to 30; a higher one gives black.
    return index < static_cast<int>(DefaultSystemColors.size()) ? DefaultSystemColors[static_cast<std::size_t>(index)]
                                                                 : clBlack;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // Multiplied in 64 bits, since the product of two ints may not fit an int.
    const long long product = static_cast<long long>(a) * b;
    long long quotient = product / c;
    const long long remainder = product % c;
    // Division truncates towards zero, so a remainder of at least half the divisor moves the
    // quotient one away from zero. The direction comes from the operands because the quotient may
    // be 0: -1 * 50 / 100 has quotient 0 and remainder -50, and gives -1.
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<long long>(c)))
        quotient += ((product < 0) == (c < 0)) ? 1 : -1;
    return static_cast<int>(quotient);
}

int ColorLuminance(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    // Pure red gives 76.2, so 76; white gives 254.97, so 255.
    const double luminance = 0.2989 * RedOf(rgb) + 0.587 * GreenOf(rgb) + 0.114 * BlueOf(rgb);
    return static_cast<int>(std::nearbyint(luminance));
}

TColor GrayOfColor(TColor color)
{
    // The multiplication copies the level into all three channels: 76 (0x4C) becomes 0x4C4C4C.
    return ColorLuminance(color) * 0x010101;
}

TColor ContrastTextColor(TColor color)
{
    // Bit 0x80 of a grey level is set exactly from 128 up: pure red (76) gets white text, clLime
    // (150) black.
    return (GrayOfColor(color) & 0x80) ? clBlack : clWhite;
}

TColor BlendColors(TColor color1, TColor color2, int percent)
{
    const TColor rgb1 = ColorToRGB(color1);
    const TColor rgb2 = ColorToRGB(color2);
    // 0 percent gives the first colour and 100 the second. Halves round away from the first: from
    // 0 to 255 at 50 percent gives 128, from 255 to 0 gives 127.
    const auto blend = [percent](int c1, int c2) { return c1 + MulDiv(c2 - c1, percent, 100); };
    return RGBColor(blend(RedOf(rgb1), RedOf(rgb2)), blend(GreenOf(rgb1), GreenOf(rgb2)),
                    blend(BlueOf(rgb1), BlueOf(rgb2)));
}

TColor LightenColor(TColor color, int percent)
{
    // Moves each channel towards 255 by a share of the distance left: 100 at 20 percent adds 31
    // and gives 131.
    return PerChannel(color, [percent](int c) { return c + MulDiv(255 - c, percent, 100); });
}

TColor DarkenColor(TColor color, int percent)
{
    // Takes a share of the channel itself: 100 at 20 percent gives 80.
    return PerChannel(color, [percent](int c) { return c - MulDiv(c, percent, 100); });
}

std::optional<TColor> IdentToColor(const QString& name)
{
    // The whole text must match; unlike numbers, names are not trimmed.
    for (const TColorName& entry : ColorNames)
        if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return entry.Color;
    return std::nullopt;
}

QString ColorToString(TColor color)
{
    for (const TColorName& entry : ColorNames)
        if (entry.Color == color)
            return QLatin1String(entry.Name);
    // Unsigned, so that a negative value prints as its 8-digit pattern; 0xAB gives "$000000AB".
    return QStringLiteral("$%1").arg(static_cast<uint>(color), 8, 16, QLatin1Char('0')).toUpper();
}

TColor StringToColor(const QString& text)
{
    // Names come first, then numbers, so both forms written by ColorToString read back to the same
    // value.
    if (const auto named = IdentToColor(text))
        return *named;
    if (const auto number = ParseInteger(text))
        return *number;
    RaiseNotAnInteger(text);
}

QString FontToText(const TFontSpec* font)
{
    // TextToFont finds too few fields in this empty text and keeps its font unchanged.
    if (!font)
        return {};
    const QStringList fields{QuotedField(font->Name), QString::number(font->Size), QString::number(font->Style),
                             QuotedField(ColorToString(font->Color))};
    return fields.join(QLatin1Char(','));
}

void TextToFont(const QString& text, TFontSpec& font)
{
    const QStringList fields = SplitQuoted(text);
    // Fields after the fourth are ignored.
    if (fields.size() < 4)
        return;
    // The colour is the one field that can fail: read it first so that a bad
    // text leaves the whole font as it was.
    const TColor color = StringToColor(fields[3]);
    font.Name = fields[0];
    font.Size = ParseInteger(fields[1]).value_or(10);
    // Drops bits that are not font styles: 19 is kept as 3, bold and italic.
    font.Style = ParseInteger(fields[2]).value_or(0) & FontStyleMask;
    font.Color = color;
}
