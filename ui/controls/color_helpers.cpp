/*
 * Converts stored colours and fonts to Qt's types and back, keeps the shared signal colours, and
 * draws a push-button face through the current style. ReadableOn builds on ContrastRatio to shift
 * a text colour until it stands out from its background.
 */
#include <ui/controls/color_helpers.h>

#include <model/theme_probe.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

// These hold the light-style values until InitSignalColors runs; a later change of style needs
// another call.
TColor LossColor = clRed;
TColor ProfitColor = clGreen;
TColor LinkColor = clBlue;

bool InitSignalColors()
{
    const bool dark = IsDarkTheme();
    LossColor = dark ? 0x8080FF : clRed;
    ProfitColor = dark ? clLime : clGreen;
    LinkColor = dark ? 0xFF8040 : clBlue;
    return dark;
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}

TColor ToTColor(const QColor& color)
{
    return RGBColor(color.red(), color.green(), color.blue());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        // The channels are made linear before they are weighted; the weights add up to 1, so white
        // has luminance 1 and black 0, giving 1.05 / 0.05 = 21.
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& text, const QColor& background)
{
    const QColor toward = ContrastRatio(background, Qt::white) > ContrastRatio(background, Qt::black) ? Qt::white : Qt::black;
    QColor mixed = text;
    for (int tenths = 1; tenths <= 10 && ContrastRatio(mixed, background) < 4.5; ++tenths) {
        const double t = tenths / 10.0;
        // Each mix starts from the original text, not the last mix, so the tenth step is exactly
        // white or black. Black on black stops at five tenths, a mid grey with a ratio of about
        // 5.3.
        mixed = QColor::fromRgbF(text.redF() + (toward.redF() - text.redF()) * t,
            text.greenF() + (toward.greenF() - text.greenF()) * t, text.blueF() + (toward.blueF() - text.blueF()) * t);
    }
    return mixed;
}

QFont ToQFont(const TFontSpec& font)
{
    // A QFont takes a name with commas as a list of fallbacks: give it one.
    QFont result;
    result.setFamilies(QStringList{font.Name});
    // QFont rejects a point size of zero or less, so the default size stays.
    if (font.Size > 0)
        result.setPointSize(font.Size);
    result.setBold((font.Style & fsBold) != 0);
    result.setItalic((font.Style & fsItalic) != 0);
    result.setUnderline((font.Style & fsUnderline) != 0);
    result.setStrikeOut((font.Style & fsStrikeOut) != 0);
    return result;
}

TFontSpec ToFontSpec(const QFont& font, TColor color)
{
    TFontSpec result;
    result.Name = font.family();
    // This is -1 for a font sized in pixels, which ToQFont then turns into the default size.
    result.Size = font.pointSize();
    result.Style = (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                   (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
    result.Color = color;
    return result;
}

QRect DrawPushButtonFace(QPainter& painter, const QRect& rect, bool down, bool enabled, const QWidget* widget)
{
    QStyleOptionButton option;
    if (widget)
        option.initFrom(widget);
    else
        option.palette = QApplication::palette();
    option.rect = rect;
    // Replaces the state taken by initFrom, so the widget's focus and hover do not show in the
    // face.
    option.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
    option.state |= (enabled && down) ? QStyle::State_Sunken : QStyle::State_Raised;
    option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, widget);
    return style->subElementRect(QStyle::SE_PushButtonContents, &option, widget);
}
