#pragma once

#include <QImage>

#include <functional>
#include <vector>

class QPainter;

// A list of pictures of one size (the platform's image list): every image is
// kept as 32-bit premultiplied ARGB of exactly Width x Height, so alpha
// survives; drawing disabled desaturates and keeps the alpha.
class TCustomImageList {
public:
    TCustomImageList();
    TCustomImageList(int width, int height);
    virtual ~TCustomImageList() = default;
    TCustomImageList(const TCustomImageList&) = delete;
    TCustomImageList& operator=(const TCustomImageList&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // A new size empties the list.
    void SetSize(int width, int height);
    int Count() const { return static_cast<int>(FImages.size()); }
    // The image at `index`; a null image outside the list.
    QImage Image(int index) const;
    // Appends the picture, placed at the top-left of a transparent cell of
    // the list's size (cut or extended); returns its index.
    int Add(const QImage& image);
    void Replace(int index, const QImage& image);
    void Delete(int index);
    void Clear();

    // Changes between BeginUpdate and EndUpdate notify once, at the end.
    void BeginUpdate();
    void EndUpdate();

    // Draws the image at (x, y) in the list's size: greyed when not enabled.
    virtual void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;
    // Called after every change of the images.
    std::function<void()> OnChange;

protected:
    // Notifies the change (or notes it during an update).
    virtual void Change();
    void NotifyChange();
    QImage Fitted(const QImage& image) const;

    int FWidth = 16;
    int FHeight = 16;
    std::vector<QImage> FImages;

private:
    int FUpdating = 0;
    bool FChangedWhileUpdating = false;
};

// Picture helpers of the image lists, on copies.
// Desaturated (every pixel its grey value), alpha kept.
QImage DesaturatedImage(const QImage& image);
// Alpha scaled by amount / 255 (127: half transparent).
QImage BlendedImage(const QImage& image, int amount);
// Colours moved towards their grey value by amount / 255 (255: fully grey).
QImage GreyedImage(const QImage& image, int amount);

// An image list of PNG pictures; unless switched off, it draws its disabled
// images half transparent and grey.
class TPngImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;
    // Whether the list makes its own disabled look when drawing disabled.
    bool DrawDisabledImages = true;
    void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const override;
    // Takes the other list's size and images.
    void AssignImages(const TPngImageList& source);
};
