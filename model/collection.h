#pragma once

#include <model/exception.h>

#include <memory>
#include <vector>

// An index outside a collection or list.
class EListError : public ExceptionOf<EListError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Raises EListError "List index out of bounds (%d)".
[[noreturn]] void RaiseListIndexError(int index);

// A number that no other call of this run returns: the identity of a
// bookkeeping item (pending bet, pair, stop loss) by which requests name the
// items they carry, so that an item freed meanwhile, or a new one made at its
// address, is never taken for one of them.
unsigned long long NewItemId();

class TCollectionBase;

// An object owned by a collection: created by the collection's Add or Insert
// and destroyed with it. It knows the collection that holds it (none for an
// item made on its own).
class TCollectionItem {
public:
    virtual ~TCollectionItem() = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollectionBase* Collection() const { return FCollection; }
    // The item's position in its collection, -1 when it is in none.
    int Index() const;

protected:
    TCollectionItem() = default;

private:
    friend class TCollectionBase;
    TCollectionBase* FCollection = nullptr;
};

class TCollectionBase {
public:
    TCollectionBase() = default;
    virtual ~TCollectionBase() = default;
    TCollectionBase(const TCollectionBase&) = delete;
    TCollectionBase& operator=(const TCollectionBase&) = delete;

    virtual int Count() const = 0;
    virtual int IndexOfItem(const TCollectionItem* item) const = 0;

protected:
    static void Attach(TCollectionItem& item, TCollectionBase* collection)
    {
        item.FCollection = collection;
    }
};

// A collection that owns items of one class. Copying goes through Assign,
// which makes new items of the collection's own class and fills them with
// the item's Assign.
template <typename TItem>
class TOwnedCollection : public TCollectionBase {
public:
    using TItemClass = TItem;

    TOwnedCollection() = default;
    ~TOwnedCollection() override = default;

    int Count() const override { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }

    TItem* Add() { return Insert(Count()); }

    // A new item at `index` (0 ... Count).
    TItem* Insert(int index)
    {
        if (index < 0 || index > Count())
            RaiseListIndexError(index);
        auto item = std::make_unique<TItem>();
        Attach(*item, this);
        TItem* result = item.get();
        FItems.insert(FItems.begin() + index, std::move(item));
        return result;
    }

    // The item at `index`; raises EListError outside 0 ... Count - 1.
    TItem* Items(int index) const
    {
        CheckIndex(index);
        return FItems[static_cast<std::size_t>(index)].get();
    }
    TItem& operator[](int index) const { return *Items(index); }

    // Writing an item copies `value` into the item at `index`.
    void SetItems(int index, const TItem& value) { Items(index)->Assign(value); }

    void Delete(int index)
    {
        CheckIndex(index);
        FItems.erase(FItems.begin() + index);
    }

    void Clear() { FItems.clear(); }

    int IndexOfItem(const TCollectionItem* item) const override
    {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }

    void Assign(const TOwnedCollection& source)
    {
        if (&source == this)
            return;
        Clear();
        FItems.reserve(source.FItems.size());
        for (const auto& item : source.FItems)
            Add()->Assign(*item);
    }

    // The same result as Assign, filling the items already here rather than
    // making new ones: only for item classes whose Assign, from an item of
    // the collection's own class, copies every field.
    void AssignInPlace(const TOwnedCollection& source)
    {
        if (&source == this)
            return;
        const std::size_t count = source.FItems.size();
        if (FItems.size() > count)
            FItems.resize(count);
        for (std::size_t i = 0; i < FItems.size(); ++i)
            FItems[i]->Assign(*source.FItems[i]);
        FItems.reserve(count);
        for (std::size_t i = FItems.size(); i < count; ++i)
            Add()->Assign(*source.FItems[i]);
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    void CheckIndex(int index) const
    {
        if (index < 0 || index >= Count())
            RaiseListIndexError(index);
    }

    std::vector<std::unique_ptr<TItem>> FItems;
};
