#include <model/collection.h>

int TCollectionItem::Index() const
{
    return FCollection ? FCollection->IndexOfItem(this) : -1;
}

void RaiseListIndexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}
