#include <ui/controls/pic_button.h>

#include <ui/controls/color_helpers.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TPicButton::TPicButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TPicButton::SetUpGlyph(const QPixmap& value)
{
    FUpGlyph = value;
    GlyphChanged();
}

void TPicButton::SetDownGlyph(const QPixmap& value)
{
    FDownGlyph = value;
    GlyphChanged();
}

// The click fires at the press, for either button; the release only lets
// the button up.
void TPicButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        event->ignore();
        return;
    }
    event->accept();
    FRightClick = event->button() == Qt::RightButton;
    setDown(true);
    repaint();
    Q_EMIT pressed();
    Q_EMIT clicked(isChecked());
    FRightClick = false;
}

void TPicButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (isDown()) {
        setDown(false);
        Q_EMIT released();
    }
    update();
}

// Dragging off the button does not release it, as the press already clicked.
void TPicButton::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void TPicButton::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

void TPicButton::DrawGlyph(QPainter& painter, const QPixmap& glyph)
{
    painter.drawPixmap(0, 0, glyph);
}

void TPicButton::paintEvent(QPaintEvent*)
{
    const bool down = isDown();
    const QPixmap& glyph = down ? FDownGlyph : FUpGlyph;
    if (isEnabled() && !isChecked() && !glyph.isNull()) {
        QPainter painter(this);
        DrawGlyph(painter, glyph);
        const QFontMetrics metrics(font());
        const int shift = down ? 1 : 0;
        const int x = (width() - metrics.horizontalAdvance(text())) / 2 + shift;
        const int y = (height() - metrics.height()) / 2 + shift;
        painter.setFont(font());
        // The caption lies on the picture, not on the palette's button
        // colour: it takes the button text colour where that reads on the
        // picture's middle, else a lighter or darker one that does.
        QImage probe(size(), QImage::Format_ARGB32_Premultiplied);
        probe.fill(palette().color(QPalette::Button));
        {
            QPainter probePainter(&probe);
            DrawGlyph(probePainter, glyph);
        }
        const QColor under = probe.pixelColor(width() / 2, height() / 2);
        painter.setPen(ReadableOn(palette().color(QPalette::ButtonText), under));
        painter.drawText(x, y + metrics.ascent(), text());
        return;
    }
    // Disabled, latched or without a picture: the style's flat tool button.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    option.initFrom(this);
    option.text = text();
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.subControls = QStyle::SC_ToolButton;
    option.features = QStyleOptionToolButton::None;
    option.state |= QStyle::State_AutoRaise;
    if (down)
        option.state |= QStyle::State_Sunken;
    if (isChecked())
        option.state |= QStyle::State_On;
    if (isEnabled() && underMouse())
        option.state |= QStyle::State_Raised;
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
