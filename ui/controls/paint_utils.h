#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <functional>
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

// Copies of drawn texts. Controls that repaint at every price refresh draw
// the same few hundred texts each time; a text's pixels are drawn once in its
// font and colour and then copied, which costs less than laying out and
// blending its glyphs again. A copy is used only where it gives the pixels
// the painter would draw: device pixels one to one (moved by whole pixels
// only), source-over painting at full opacity, no opaque background. The copies of
// one thread are kept up to a few megabytes, the least used dropped first.
struct TTextCopy {
    QImage Image; // null for a text that leaves no pixel
    QPoint Offset; // of the image's top-left corner from the text's origin
};

// What a copy is known by: the text, everything it was drawn with, and for
// a text laid out in a rectangle that rectangle's size, flags and elision.
struct TTextCopyKey {
    QString Text;
    QString Font;
    QRgb Color = 0;
    int Hints = 0;
    int Flags = 0;
    int Elide = 0;
    QSize Size;
    int Dpi = 0;
    bool operator==(const TTextCopyKey&) const = default;
};
size_t qHash(const TTextCopyKey& key, size_t seed = 0);

// True when the painter's state lets a copy stand for the drawing (the
// pen aside: the caller knows the colour it draws in).
bool CanCopyText(const QPainter& painter);
// The copy known by `key`, made by `make` the first time; null when it
// cannot be kept.
const TTextCopy* FindTextCopy(const TTextCopyKey& key, const std::function<TTextCopy()>& make);
// The pixels of an image drawn on transparency, cut to those not transparent.
TTextCopy TrimmedTextCopy(const QImage& image, QPoint origin);

// QPainter::drawText(rect, flags, text) in the painter's font and pen, from a
// copy where one serves; with an elision mode other than Qt::ElideNone the
// text is first elided to the rectangle's width, as QFontMetrics::elidedText
// gives it.
void DrawTextCopy(QPainter& painter, const QRect& rect, int flags, const QString& text,
    Qt::TextElideMode elide = Qt::ElideNone);
