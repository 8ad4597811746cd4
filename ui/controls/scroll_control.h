#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>

class QPainter;

// Integer helpers shared by the scrolling controls.
int Max(int a, int b);
int Min(int a, int b);
bool InRange(int value, int low, int high);
// Truncated value plus one when a fraction is left: 2.0 -> 2, 2.1 -> 3, -0.5 -> 0.
int Ceil(double x);

// Base of the large custom-drawn views: keeps both scroll positions, sizes the
// bars from the content size the subclass reports and paints the content
// shifted by the offset. Scrolling repaints the whole viewport at once.
class TCustomScrollControl : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomScrollControl)

public:
    explicit TCustomScrollControl(QWidget* parent = nullptr);

    void UpdateScrollBars();
    // Moves the vertical thumb to 0 without repainting the content.
    void ScrollToTop();
    QPoint GetScrollPos() const { return {FxCurrentScroll, FyCurrentScroll}; }
    QPoint GetTopLeft() const { return GetScrollPos(); }

protected:
    virtual int GetVertScrollUnit() const { return 1; }
    virtual int GetHorzScrollUnit() const { return 1; }
    virtual int GetContentWidth() const = 0;
    virtual int GetContentHeight() const = 0;
    virtual int GetHorzLineStep() const { return 4; }
    virtual int GetVertLineStep() const { return 4; }
    virtual int GetHorzPageStep() const { return 16; }
    virtual int GetVertPageStep() const { return 16; }
    // Draws as if pixel (xOffset, yOffset) of the content were the viewport's origin.
    virtual void DrawContent(QPainter& painter, int xOffset, int yOffset) = 0;

    // One wheel event is one line step: down for a delta of zero or less.
    void WheelLineStep(int delta);
    // The part of the viewport the paint under way is for; the whole
    // viewport outside a paint event.
    QRect PaintRect() const { return FPaintRect.isNull() ? viewport()->rect() : FPaintRect; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    int FxCurrentScroll = 0;
    int FyCurrentScroll = 0;
    int FxMaxScroll = 0;
    int FyMaxScroll = 0;
    bool FUpdatingScrollBars = false;

private:
    void ScrollAction(Qt::Orientation orientation, int action);

    QRect FPaintRect;
};
