#pragma once

#include <ui/controls/graphics.h>
#include <ui/controls/image_list.h>

#include <QString>

#include <memory>
#include <vector>

class TMyIcon;
class TNewImageList;

// How a picture of another size is fitted into the list's cell.
enum TDrawMethod { dmCrop, dmStretch, dmCenter };

// One titled picture of a TNewImageList.
class TImageListItem {
public:
    explicit TImageListItem(TNewImageList* owner);
    TImageListItem(const TImageListItem&) = delete;
    TImageListItem& operator=(const TImageListItem&) = delete;

    TPicture& Picture() { return FPicture; }
    const TPicture& Picture() const { return FPicture; }
    TDrawMethod DrawMethod() const { return FDrawMethod; }
    void SetDrawMethod(TDrawMethod method);
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    // Copies draw method, picture and title.
    void Assign(const TImageListItem& source);

private:
    void Changed();
    TNewImageList* FOwner;
    TDrawMethod FDrawMethod = dmCenter;
    TPicture FPicture;
    QString FTitle;
};

// An image list whose images are kept as titled pictures of any kind; the
// list's own images are made again from them after every change, each
// picture fitted to the list's size by its draw method. Multi-image icons
// give the image of the list's size; 32-bit pictures keep their alpha, also
// when drawn disabled (desaturated). The images are made with their alpha,
// so the list draws its own image of an item rather than the item's picture.
class TNewImageList final : public TCustomImageList {
public:
    TNewImageList();
    TNewImageList(int width, int height);

    int ItemCount() const { return static_cast<int>(FItems.size()); }
    TImageListItem& Items(int index) const { return *FItems.at(static_cast<size_t>(index)); }
    // Appends an item and returns it (the list is rebuilt).
    TImageListItem& AddItem();
    void DeleteItem(int index);
    void ClearItems();

    // Appends an item holding a copy of the icon; returns its index.
    int AddIcon(const QString& title, const TGraphic& icon);
    int AddIcon(const QString& title, const QIcon& icon);
    // Appends an item filled from another list's image; -1 for a bad index.
    int AddImageListEntry(const QString& title, const TCustomImageList& imageList, int index);
    // Fills the item from another list: a titled list's item is copied, any
    // other list's image becomes an icon; -1 when an index is bad.
    int ReplaceImageListEntry(int itemIndex, const QString& title, const TCustomImageList& imageList, int index);
    // The first item titled `title`, ignoring case; -1 when none.
    int IndexOf(const QString& title) const;
    // Takes the other list's size and items.
    void Assign(const TNewImageList& source);

protected:
    // Makes the images again from the items (which notifies).
    void Change() override;

private:
    friend class TImageListItem;
    void Rebuild();
    QImage ItemImage(const TImageListItem& item) const;

    std::vector<std::unique_ptr<TImageListItem>> FItems;
    int FAdding = 0;
};
