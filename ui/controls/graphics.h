#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>

#include <functional>
#include <memory>

class QPainter;
class QRect;

// A picture of some kind that can draw itself: the common base of the PNG,
// GIF, bitmap and icon pictures the image lists and buttons hold. The raster
// kinds keep a QImage, never a QPixmap, so they may be made and resized on a
// worker thread.
class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Draws the picture into `rect`, scaled when the sizes differ.
    virtual void Draw(QPainter& painter, const QRect& rect) const = 0;
    virtual std::unique_ptr<TGraphic> Clone() const = 0;

    // Called after the picture changed.
    std::function<void()> OnChange;

protected:
    TGraphic() = default;
    // A copy is a new picture: nobody listens to it yet.
    TGraphic(const TGraphic&) {}
    void Changed() const;
};

// A raster picture kept as a QImage.
class TRasterGraphic : public TGraphic {
public:
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image);

    bool GetEmpty() const override { return FImage.isNull(); }
    int GetWidth() const override { return FImage.width(); }
    int GetHeight() const override { return FImage.height(); }
    void Draw(QPainter& painter, const QRect& rect) const override;

protected:
    TRasterGraphic() = default;
    TRasterGraphic(const TRasterGraphic&) = default;
    QImage FImage;
};

// A PNG picture: 32-bit premultiplied ARGB in memory.
class TPngImage final : public TRasterGraphic {
public:
    TPngImage() = default;
    explicit TPngImage(const QImage& image);
    // False when the data is not a readable PNG (the picture is left as it was).
    bool LoadFromData(const QByteArray& data);
    QByteArray SaveToData() const;
    std::unique_ptr<TGraphic> Clone() const override;
};

// A bitmap: opaque pixels, drawn transparently (when `Transparent`) in the
// colour of its bottom-left pixel, as bitmaps with an automatic transparent
// colour are.
class TBitmap final : public TRasterGraphic {
public:
    TBitmap() = default;
    explicit TBitmap(const QImage& image);
    bool Transparent = false;
    // The bottom-left pixel's colour; black for an empty bitmap.
    QColor TransparentColor() const;
    // The picture as it is drawn: with the transparent colour cut out when transparent.
    QImage DrawnImage() const;
    void Draw(QPainter& painter, const QRect& rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;
};

// A GIF picture: the file as read; drawn by its first frame.
class TGifImage final : public TGraphic {
public:
    // False when the data is not a readable GIF.
    bool LoadFromData(const QByteArray& data);
    const QByteArray& Data() const { return FData; }
    // The first frame as 32-bit ARGB: pixels of the frame's transparent colour
    // fully transparent, every other pixel the opaque colour of its index.
    const QImage& FirstFrame() const { return FFrame; }

    bool GetEmpty() const override { return FFrame.isNull(); }
    int GetWidth() const override { return FFrame.width(); }
    int GetHeight() const override { return FFrame.height(); }
    void Draw(QPainter& painter, const QRect& rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;

private:
    QByteArray FData;
    QImage FFrame;
};

// The platform's icon (Qt's QIcon): user-interface thread only.
class TPlatformIcon final : public TGraphic {
public:
    TPlatformIcon() = default;
    explicit TPlatformIcon(const QIcon& icon);
    const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& icon);
    // The largest size the icon has; empty when it has none.
    QSize NaturalSize() const;

    bool GetEmpty() const override { return FIcon.isNull(); }
    int GetWidth() const override { return NaturalSize().width(); }
    int GetHeight() const override { return NaturalSize().height(); }
    void Draw(QPainter& painter, const QRect& rect) const override;
    std::unique_ptr<TGraphic> Clone() const override;

private:
    QIcon FIcon;
};

// Holds one graphic of any kind and passes its changes on.
class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return FGraphic.get(); }
    // Takes the graphic (none clears the picture); a change notification follows.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // A copy of the other picture's graphic.
    void Assign(const TPicture& source);
    int Width() const { return FGraphic ? FGraphic->GetWidth() : 0; }
    int Height() const { return FGraphic ? FGraphic->GetHeight() : 0; }

    std::function<void()> OnChange;

private:
    void Changed() const;
    std::unique_ptr<TGraphic> FGraphic;
};
