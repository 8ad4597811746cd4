#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid_cells.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/paint_utils.h>
#include <ui/controls/pl_utils.h>
#include <ui/controls/visual_styles.h>

#include <QApplication>
#include <QHash>
#include <QPainter>

namespace {

QString GreenUpText(double amount, const QString& currencySign)
{
    return PLFigureText(amount, currencySign, QString::fromUtf16(kGreenUpFormat));
}

// The drop-down arrow of drop-down buttons in the colours of the look shown
// now. The shared glyphs are made once, in the look of that moment; a look
// switched later would leave a dark arrow on a dark face.
QImage ArrowGlyph(bool enabled, const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    const bool styled = ActiveStyleName() != QLatin1String(SystemStyleName);
    const QColor color = palette.color(group, styled ? QPalette::ButtonText : QPalette::WindowText);
    const int a = ScaleToScreenDPI(5) / 2;
    static QHash<QPair<int, QRgb>, QImage> glyphs;
    const QPair<int, QRgb> key(a, color.rgba());
    auto found = glyphs.constFind(key);
    if (found == glyphs.constEnd())
        found = glyphs.insert(key, MakeDropDownArrowGlyph(a, color));
    return *found;
}

} // namespace

void DrawGreenUpButtonFace(QPainter& painter, const QRect& rect, bool pressed, const QString& currencySign,
                           double amount, bool enabled, const QWidget* widget)
{
    DrawPushButtonFace(painter, rect, pressed, enabled, widget);
    QColor color;
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    if (!enabled) {
        color = palette.color(QPalette::Disabled, QPalette::ButtonText);
    } else {
        // The signal colours fall short of 4.5:1 on a light button face.
        const TColor face = ToTColor(palette.color(QPalette::Active, QPalette::Button));
        color = ToQColor(ReadableTextColor(amount >= 0 ? ProfitColor : LossColor, face));
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(color);
    // A Qt style draws its own pressed look: the text stays where it is.
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, GreenUpText(amount, currencySign));
    painter.restore();
}

void DrawAdvGreenUpButton(QPainter& painter, const QRect& rect, bool pressed, bool enabled, const QWidget* widget)
{
    DrawPushButtonFace(painter, rect, pressed, enabled, widget);
    const QImage glyph = ArrowGlyph(enabled, widget);
    // The rectangle's right and bottom edges as the first pixels outside it.
    const int left = (rect.left() + rect.left() + rect.width() - glyph.width()) / 2 + (pressed && enabled ? 1 : 0);
    const int top = (rect.top() + rect.top() + rect.height() - glyph.height()) / 2;
    painter.drawImage(left, top, glyph);
}

TGreeningUpButton::TGreeningUpButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TGreeningUpButton::SetFuturePL(double value)
{
    StoreAndRepaint(*this, FFuturePL, value);
}

void TGreeningUpButton::SetCurrencySign(const QString& value)
{
    StoreAndRepaint(*this, FCurrencySign, value);
}

QString TGreeningUpButton::FaceText() const
{
    return GreenUpText(FFuturePL, FCurrencySign);
}

QSize TGreeningUpButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(FaceText()) + ScaleToScreenDPI(16), metrics.height() + ScaleToScreenDPI(8)};
}

void TGreeningUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    DrawGreenUpButtonFace(painter, rect(), isDown(), FCurrencySign, FFuturePL, isEnabled(), this);
}
