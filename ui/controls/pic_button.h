#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A flat button drawn from a released and a pressed picture with its caption
// centred on them. It clicks when the mouse button goes down, takes the
// right button like the left one (RightClick tells them apart during the
// click) and shows no context menu.
class TPicButton : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPicButton)
    Q_PROPERTY(QPixmap UpGlyph READ UpGlyph WRITE SetUpGlyph)
    Q_PROPERTY(QPixmap DownGlyph READ DownGlyph WRITE SetDownGlyph)

public:
    explicit TPicButton(QWidget* parent = nullptr);

    const QPixmap& UpGlyph() const { return FUpGlyph; }
    void SetUpGlyph(const QPixmap& value);
    const QPixmap& DownGlyph() const { return FDownGlyph; }
    void SetDownGlyph(const QPixmap& value);
    // True while the click of a right-button press runs.
    bool RightClick() const { return FRightClick; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A picture changed.
    virtual void GlyphChanged() { update(); }
    // Draws the face picture; the scaling button stretches it to its size.
    virtual void DrawGlyph(QPainter& painter, const QPixmap& glyph);

private:
    QPixmap FUpGlyph;
    QPixmap FDownGlyph;
    bool FRightClick = false;
};
