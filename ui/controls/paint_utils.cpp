#include <ui/controls/paint_utils.h>

#include <QFontMetrics>
#include <QPainter>

void DrawBox(QPainter& painter, const QRect& rect, const std::optional<QColor>& fill, const QColor& pen)
{
    if (rect.isEmpty())
        return;
    if (fill)
        painter.fillRect(rect, *fill);
    // Four one-pixel fills: exact pixels whatever the painter's hints, and
    // cheaper than a stroked outline.
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), pen);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), pen);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), pen);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), pen);
}

void TCachedText::Set(const QString& text, const QFont& font)
{
    if (FSet && text == FText && font == FFont)
        return;
    FSet = true;
    FText = text;
    FFont = font;
    FWidth = QFontMetrics(font).horizontalAdvance(text);
    FStatic.setText(text);
    FStatic.setTextFormat(Qt::PlainText);
    FStatic.prepare(QTransform(), font);
}

void TCachedText::Draw(QPainter& painter, QPoint topLeft) const
{
    if (FText.isEmpty())
        return;
    painter.setFont(FFont);
    painter.drawStaticText(topLeft, FStatic);
}
