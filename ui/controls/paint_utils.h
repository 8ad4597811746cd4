#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <optional>

class QPainter;

// Stores a property's new value; false when it was the value already held, so
// the writer can skip repainting.
template <typename T>
bool StoreChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Stores a new value and repaints the widget when it differs.
template <typename TWidget, typename T>
void StoreAndRepaint(TWidget& widget, T& field, const T& value)
{
    if (StoreChanged(field, value))
        widget.update();
}

// A bordered box covering exactly `rect`: its outermost pixels in `pen`, the
// inside filled when a fill is given (left unpainted otherwise).
void DrawBox(QPainter& painter, const QRect& rect, const std::optional<QColor>& fill, const QColor& pen);

// A text shaped once for its font and drawn many times: controls that repaint
// at every price refresh mostly draw the texts they drew the last time, and
// shaping is what costs.
class TCachedText {
public:
    // Shapes and measures again only when the text or the font differs.
    void Set(const QString& text, const QFont& font);
    const QString& Text() const { return FText; }
    // The advance width, as QFontMetrics::horizontalAdvance gives it.
    int Width() const { return FWidth; }
    // Draws with the line's top-left corner at the point, in the painter's pen.
    void Draw(QPainter& painter, QPoint topLeft) const;

private:
    QString FText;
    QFont FFont;
    QStaticText FStatic;
    int FWidth = 0;
    bool FSet = false;
};
