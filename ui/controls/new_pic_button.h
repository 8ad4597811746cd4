#pragma once

#include <ui/controls/pic_button.h>

#include <QImage>

enum TStretchMode : std::uint8_t { smSimple, smAdvanced };

// The picture stretched to a size: whole (smSimple), or (smAdvanced) with
// its four quarters kept unscaled in the corners and the rows and columns
// beside its middle repeated between them, so rounded corners stay round.
QImage StretchGlyph(const QImage& picture, QSize size, TStretchMode mode);

// A picture button whose pictures take the button's size.
class TNewPicButton : public TPicButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNewPicButton)
    Q_PROPERTY(TStretchMode StretchMode READ StretchMode WRITE SetStretchMode)

public:
    explicit TNewPicButton(QWidget* parent = nullptr);

    TStretchMode StretchMode() const { return FStretchMode; }
    void SetStretchMode(TStretchMode value);
    // The scaled picture as last built; null once it must be built again.
    const QImage& Buffer() const { return FBuffer; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void GlyphChanged() override;
    void DrawGlyph(QPainter& painter, const QPixmap& glyph) override;

private:
    TStretchMode FStretchMode = smAdvanced;
    QImage FBuffer;
};
