#pragma once

#include <model/clock.h>
#include <model/collection.h>
#include <model/date_utils.h>
#include <model/exception.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Lists that own objects, lists shared between threads, and lists of event
// handlers.

// EListError, for an index outside a list, comes with the collections.

namespace list_detail {

template <typename T> void FreeItem(std::unique_ptr<T>& item)
{
    item.reset();
}

template <typename T> void FreeItem(T*& item)
{
    delete item;
    item = nullptr;
}

} // namespace list_detail

// Frees every object of an owning list (std::unique_ptr or plain pointers)
// from the first to the last, then clears the list.
template <typename List> void FreeListObjects(List& list)
{
    for (auto& item : list)
        list_detail::FreeItem(item);
    list.clear();
}

// The same from the last to the first.
template <typename List> void FreeAllListObjects(List& list)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        list_detail::FreeItem(*it);
    list.clear();
}

// A list with its own re-entrant lock. LockList gives the items for as long
// as the returned object lives; the other members lock for their own call.
template <typename T> class TThreadList {
public:
    class TLocked {
    public:
        TLocked(std::recursive_mutex& lock, std::vector<T>& items)
            : FGuard(lock)
            , FItems(&items)
        {
        }
        std::vector<T>& operator*() const { return *FItems; }
        std::vector<T>* operator->() const { return FItems; }

    private:
        std::unique_lock<std::recursive_mutex> FGuard;
        std::vector<T>* FItems;
    };

    TThreadList() = default;
    TThreadList(const TThreadList&) = delete;
    TThreadList& operator=(const TThreadList&) = delete;

    TLocked LockList() { return TLocked(FLock, FItems); }

    qsizetype Count() const
    {
        std::lock_guard guard(FLock);
        return static_cast<qsizetype>(FItems.size());
    }

    void Add(T item)
    {
        std::lock_guard guard(FLock);
        FItems.push_back(std::move(item));
    }

    // Removes the first item equal to `item`; whether there was one.
    template <typename U> bool Remove(const U& item)
    {
        std::lock_guard guard(FLock);
        const auto it = std::find(FItems.begin(), FItems.end(), item);
        if (it == FItems.end())
            return false;
        FItems.erase(it);
        return true;
    }

    void Clear()
    {
        std::lock_guard guard(FLock);
        FItems.clear();
    }

private:
    mutable std::recursive_mutex FLock;
    std::vector<T> FItems;
};

// Under the list's lock frees its objects, last to first, and clears it.
template <typename T> void FreeThreadListObjects(TThreadList<T>& list)
{
    auto locked = list.LockList();
    FreeAllListObjects(*locked);
}

// Frees the objects of the list held by `list` under its lock, then the list
// itself, and empties the variable; nothing when it holds none.
template <typename T> void FreeThreadListAndObjects(std::unique_ptr<TThreadList<T>>& list)
{
    if (!list)
        return;
    FreeThreadListObjects(*list);
    list.reset();
}

// Checks the list's count every 10 ms: true once it is empty, false when
// more than `timeoutMs` have passed; a timeout of 0 waits without end. Time
// is the program's clock, so tests need not wait.
template <typename T> bool WaitForThreadListEmpty(const TThreadList<T>& list, quint32 timeoutMs)
{
    const quint32 start = Clock().TickCount();
    for (;;) {
        if (list.Count() == 0)
            return true;
        if (timeoutMs != 0 && GetTickDiff(Clock().TickCount(), start) > timeoutMs)
            return false;
        Clock().Sleep(10);
    }
}

template <typename Signature> class TMethod;

// An event handler: a member function bound to its object. Two handlers are
// the same when they name the same object and the same member function of
// the same class.
template <typename R, typename... Args> class TMethod<R(Args...)> {
public:
    TMethod() = default;

    template <typename C>
    TMethod(C* object, R (C::*method)(Args...))
        : FObject(object)
        , FInvoke(&Invoke<C, R (C::*)(Args...)>)
    {
        Store(method);
    }

    template <typename C>
    TMethod(const C* object, R (C::*method)(Args...) const)
        : FObject(const_cast<C*>(object))
        , FInvoke(&Invoke<const C, R (C::*)(Args...) const>)
    {
        Store(method);
    }

    // Calls the handler; an empty one must not be called.
    R operator()(Args... args) const { return FInvoke(*this, std::forward<Args>(args)...); }

    explicit operator bool() const { return FInvoke != nullptr; }
    void* Object() const { return FObject; }

    bool operator==(const TMethod& other) const
    {
        return FObject == other.FObject && FInvoke == other.FInvoke && FCode == other.FCode;
    }

private:
    struct TAnyClass;
    using TCode = std::array<unsigned char, sizeof(void (TAnyClass::*)())>;

    template <typename M> void Store(M method)
    {
        static_assert(sizeof(M) <= sizeof(TCode), "member function pointer too large");
        std::memcpy(FCode.data(), &method, sizeof(M));
    }

    template <typename C, typename M> static R Invoke(const TMethod& self, Args... args)
    {
        M method;
        std::memcpy(&method, self.FCode.data(), sizeof(M));
        // GCC cannot see that the stored member is not virtual and warns
        // about the (dead) virtual-call path on classes without a vtable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        return (static_cast<C*>(self.FObject)->*method)(std::forward<Args>(args)...);
#pragma GCC diagnostic pop
    }

    void* FObject = nullptr;
    R (*FInvoke)(const TMethod&, Args...) = nullptr;
    TCode FCode {};
};

// Same object and same member function.
template <typename Signature>
bool MethodsEqual(const TMethod<Signature>& a, const TMethod<Signature>& b)
{
    return a == b;
}

template <typename Signature> struct TMethodEntry {
    TMethod<Signature> Method;
};

// A list of event handlers, in the order they were added.
template <typename Signature> class TMethodList {
public:
    using TMethodType = TMethod<Signature>;

    // Appends the handler; its index.
    int Add(const TMethodType& method)
    {
        FEntries.push_back({method});
        return static_cast<int>(FEntries.size()) - 1;
    }

    TMethodType GetItem(int i) const
    {
        if (i < 0 || i >= Count())
            RaiseListIndexError(i);
        return FEntries[static_cast<size_t>(i)].Method;
    }

    int Count() const { return static_cast<int>(FEntries.size()); }

    // The first index of the handler; -1 when it is not listed.
    int IndexOf(const TMethodType& method) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (FEntries[static_cast<size_t>(i)].Method == method)
                return i;
        }
        return -1;
    }

    // Removes the first entry of the handler; whether there was one.
    bool Remove(const TMethodType& method)
    {
        const int i = IndexOf(method);
        if (i < 0)
            return false;
        FEntries.erase(FEntries.begin() + i);
        return true;
    }

    // Removes every entry of the handler, searching from the end; whether
    // any was removed.
    bool RemoveAll(const TMethodType& method)
    {
        bool removed = false;
        for (int i = Count() - 1; i >= 0; --i) {
            if (FEntries[static_cast<size_t>(i)].Method == method) {
                FEntries.erase(FEntries.begin() + i);
                removed = true;
            }
        }
        return removed;
    }

    void Clear() { FEntries.clear(); }

private:
    std::vector<TMethodEntry<Signature>> FEntries;
};
