/*
 * Keeps titled items with their own pictures and renders each into the image of the same index. A
 * changed picture or draw method travels from the item's Changed to the list's Change, which
 * rebuilds all images from the items and then notifies. FAdding mutes Change while a longer
 * operation fills items, so each such operation must lower it again before its final Change. A
 * list without items acts as a plain image list, where Change only notifies.
 */
#include <ui/controls/image_list_utils.h>

#include <ui/controls/dpi_utils.h>
#include <ui/controls/my_icons.h>

#include <QPainter>

TImageListItem::TImageListItem(TNewImageList* owner)
    : FOwner(owner)
{
    // The callback holds the item's address. The list owns items through unique_ptr, so they stay
    // in place when its vector grows.
    FPicture.OnChange = [this] { Changed(); };
}

void TImageListItem::SetDrawMethod(TDrawMethod method)
{
    if (method != FDrawMethod) {
        FDrawMethod = method;
        Changed();
    }
}

void TImageListItem::Assign(const TImageListItem& source)
{
    if (&source == this)
        return;
    FDrawMethod = source.FDrawMethod;
    FTitle = source.FTitle;
    // Comes last because it notifies: the rebuild it may start must already see the new draw
    // method.
    FPicture.Assign(source.FPicture);
}

void TImageListItem::Changed()
{
    if (FOwner)
        FOwner->Change();
}

TNewImageList::TNewImageList() = default;

TNewImageList::TNewImageList(int width, int height)
    : TCustomImageList(width, height)
{
}

TImageListItem& TNewImageList::AddItem()
{
    FItems.push_back(std::make_unique<TImageListItem>(this));
    Change();
    // The reference stays valid while further items are added, until this item is removed.
    return *FItems.back();
}

void TNewImageList::DeleteItem(int index)
{
    if (index < 0 || index >= ItemCount())
        return;
    FItems.erase(FItems.begin() + index);
    // Change does not rebuild a list without items, so the last item's image has to be dropped
    // here.
    if (FItems.empty())
        FImages.clear();
    Change();
}

void TNewImageList::ClearItems()
{
    FItems.clear();
    FImages.clear();
    Change();
}

int TNewImageList::AddIcon(const QString& title, const TGraphic& icon)
{
    ++FAdding;
    TImageListItem& item = AddItem();
    item.Picture().SetGraphic(icon.Clone());
    item.SetTitle(title);
    --FAdding;
    Change();
    return ItemCount() - 1;
}

int TNewImageList::AddIcon(const QString& title, const QIcon& icon)
{
    return AddIcon(title, TPlatformIcon(icon));
}

int TNewImageList::AddImageListEntry(const QString& title, const TCustomImageList& imageList, int index)
{
    if (index < 0 || index >= imageList.Count()) {
        Change();
        return -1;
    }
    // A count rather than a flag, because ReplaceImageListEntry raises it again: it goes 1, 2, 1,
    // 0, and only the Change after 0 rebuilds.
    ++FAdding;
    FItems.push_back(std::make_unique<TImageListItem>(this));
    const int itemIndex = ItemCount() - 1;
    const int result = ReplaceImageListEntry(itemIndex, title, imageList, index);
    if (result < 0)
        FItems.pop_back();
    --FAdding;
    Change();
    return result;
}

int TNewImageList::ReplaceImageListEntry(int itemIndex, const QString& title, const TCustomImageList& imageList, int index)
{
    int result = -1;
    if (itemIndex >= 0 && itemIndex < ItemCount() && index >= 0 && index < imageList.Count()) {
        ++FAdding;
        TImageListItem& item = Items(itemIndex);
        // An item of a titled list is copied with its own picture and draw method, so it is
        // rendered from the original graphic. Other lists offer only their finished cell, as does
        // a titled list that has images but no items.
        if (const auto* titled = dynamic_cast<const TNewImageList*>(&imageList); titled && index < titled->ItemCount()) {
            item.Assign(titled->Items(index));
        } else {
            auto icon = std::make_unique<TMyIcon>();
            icon->SetHandle(imageList.Image(index).convertToFormat(QImage::Format_ARGB32));
            item.Picture().SetGraphic(std::move(icon));
        }
        // Must follow Assign, which copies the source item's title.
        item.SetTitle(title);
        --FAdding;
        result = itemIndex;
    }
    Change();
    return result;
}

int TNewImageList::IndexOf(const QString& title) const
{
    // The first match wins, and case is ignored: "Open" finds "open".
    for (int i = 0; i < ItemCount(); ++i)
        if (FItems[static_cast<size_t>(i)]->Title().compare(title, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TNewImageList::Assign(const TNewImageList& source)
{
    if (&source == this)
        return;
    ++FAdding;
    FItems.clear();
    // The size must be in place before the final Change, since Rebuild renders at FWidth x
    // FHeight.
    FWidth = source.Width();
    FHeight = source.Height();
    for (const auto& sourceItem : source.FItems)
        AddItem().Assign(*sourceItem);
    --FAdding;
    Change();
}

void TNewImageList::Change()
{
    // While items are being added or filled, the final Change rebuilds once.
    if (FAdding > 0)
        return;
    // Once there are items, FImages is derived from them, and an image put in by the inherited Add
    // is discarded by the rebuild.
    if (!FItems.empty())
        Rebuild();
    else
        NotifyChange();
}

void TNewImageList::Rebuild()
{
    // A Change raised while items are rendered returns at once instead of starting another
    // Rebuild.
    ++FAdding;
    FImages.clear();
    for (const auto& item : FItems)
        FImages.push_back(ItemImage(*item));
    --FAdding;
    NotifyChange();
}

QImage TNewImageList::ItemImage(const TImageListItem& item) const
{
    QImage cell(FWidth, FHeight, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    TGraphic* graphic = item.Picture().Graphic();
    // No picture: a blank image keeps the later items' indexes.
    if (!graphic || graphic->GetEmpty())
        return cell;
    // These icons choose their image by the wanted size and return from this branch, so the item's
    // draw method does not apply to them.
    if (auto* icon = dynamic_cast<TMyIcon*>(graphic)) {
        // The icon's best image for the cell's size, resized when it has none that size.
        icon->SetDesiredWidth(FWidth);
        icon->SetDesiredHeight(FHeight);
        QImage picture;
        try {
            picture = icon->Handle();
        } catch (const EInvalidGraphic&) {
            // An icon that cannot be read still takes up a blank cell, so later indexes hold.
            return cell;
        }
        icon->AbandonHandle();
        return Fitted(picture);
    }
    // Brings the remaining kinds to one image at their natural size, leaving the fit to the draw
    // method.
    QImage source;
    if (const auto* platformIcon = dynamic_cast<const TPlatformIcon*>(graphic)) {
        // QPixmap belongs to the user-interface thread, so lists holding platform icons must be
        // rebuilt there.
        source = platformIcon->Icon().pixmap(platformIcon->NaturalSize()).toImage();
    } else if (const auto* bitmap = dynamic_cast<const TBitmap*>(graphic)) {
        source = bitmap->DrawnImage();
    } else {
        source = QImage(graphic->GetWidth(), graphic->GetHeight(), QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        // The painter ends with this block, before `source` is read below.
        QPainter painter(&source);
        graphic->Draw(painter, source.rect());
    }
    if (source.isNull())
        return cell;
    QPainter painter(&cell);
    switch (item.DrawMethod()) {
    case dmCrop:
        painter.drawImage(0, 0, source);
        break;
    case dmStretch:
        // Proportions are not kept: 32 x 16 in a 16 x 16 cell is halved in width only.
        painter.drawImage(0, 0, ResampleImage(source, FWidth, FHeight));
        break;
    case dmCenter:
        // A larger picture gets a negative offset and is cut on both sides: 24 in a cell of 16
        // starts at -4.
        painter.drawImage((FWidth - source.width()) / 2, (FHeight - source.height()) / 2, source);
        break;
    }
    return cell;
}
