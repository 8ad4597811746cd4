/*
 * Looks positions up through the owning collection and numbers items from one process-wide
 * counter.
 */
#include <model/collection.h>

#include <atomic>

int TCollectionItem::Index() const
{
    return FCollection ? FCollection->IndexOfItem(this) : -1;
}

void RaiseListIndexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

unsigned long long NewItemId()
{
    static std::atomic<unsigned long long> next{1};
    // Relaxed order is enough: only uniqueness matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}
