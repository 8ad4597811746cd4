#include <exchange/trans_listeners.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

// Everything the delivery thread uses, shared by the list and its thread.
struct TTransListeners::TShared {
    struct TEntry {
        TTransListener* Listener = nullptr;
        std::mutex Lock;
        std::condition_variable Idle;
        bool Removed = false;
        // The threads running a call to the listener right now.
        std::vector<std::thread::id> Callers;
    };

    explicit TShared(TObject* sender)
        : Sender(sender)
    {
    }

    void Deliver(int exchangeId, int marketId);
    void Run();

    TObject* const Sender;

    mutable std::mutex ListLock;
    std::vector<std::shared_ptr<TEntry>> Entries;

    std::mutex QueueLock;
    std::condition_variable QueueChanged;
    std::vector<std::pair<int, int>> Queue;
    std::set<std::pair<int, int>> Queued;
    // Keys queued so far and keys delivered so far; deliveries keep the
    // order of the queue.
    unsigned long long QueuedTotal = 0;
    unsigned long long Delivered = 0;
    bool Stopping = false;
};

void TTransListeners::TShared::Deliver(int exchangeId, int marketId)
{
    std::vector<std::shared_ptr<TEntry>> entries;
    {
        std::lock_guard guard(ListLock);
        entries = Entries;
    }
    const auto self = std::this_thread::get_id();
    for (const auto& entry : entries) {
        {
            std::lock_guard guard(entry->Lock);
            if (entry->Removed)
                continue;
            entry->Callers.push_back(self);
        }
        try {
            if (const TMarketTrans& onTrans = entry->Listener->OnTrans())
                onTrans(Sender, exchangeId, marketId);
        } catch (...) {
            // A failing listener must neither stop the others nor reach the
            // matcher's caller or end the delivery thread.
            HandleApplicationException(std::current_exception());
        }
        {
            std::lock_guard guard(entry->Lock);
            auto it = std::find(entry->Callers.begin(), entry->Callers.end(), self);
            if (it != entry->Callers.end())
                entry->Callers.erase(it);
        }
        entry->Idle.notify_all();
    }
}

void TTransListeners::TShared::Run()
{
    std::unique_lock guard(QueueLock);
    for (;;) {
        QueueChanged.wait(guard, [this] { return Stopping || !Queue.empty(); });
        if (Stopping)
            return;
        const auto key = Queue.front();
        Queue.erase(Queue.begin());
        Queued.erase(key);
        guard.unlock();
        Deliver(key.first, key.second);
        guard.lock();
        ++Delivered;
        QueueChanged.notify_all();
    }
}

TTransListeners::TTransListeners(TObject* sender)
    : FShared(std::make_shared<TShared>(sender))
{
    FThread = std::thread([shared = FShared] { shared->Run(); });
}

TTransListeners::~TTransListeners()
{
    {
        std::lock_guard guard(FShared->QueueLock);
        FShared->Stopping = true;
    }
    FShared->QueueChanged.notify_all();
    if (FThread.get_id() == std::this_thread::get_id())
        // Destroyed from inside a listener call of its own thread: the thread
        // cannot wait for itself; it ends after that call, holding the shared
        // state until then.
        FThread.detach();
    else if (FThread.joinable())
        FThread.join();
}

void TTransListeners::Add(TTransListener* listener)
{
    if (!listener)
        return;
    std::lock_guard guard(FShared->ListLock);
    for (const auto& entry : FShared->Entries)
        if (entry->Listener == listener)
            return;
    auto entry = std::make_shared<TShared::TEntry>();
    entry->Listener = listener;
    FShared->Entries.push_back(std::move(entry));
}

void TTransListeners::Remove(TTransListener* listener)
{
    if (!listener)
        return;
    std::shared_ptr<TShared::TEntry> entry;
    {
        std::lock_guard guard(FShared->ListLock);
        auto& entries = FShared->Entries;
        auto it = std::find_if(entries.begin(), entries.end(),
                               [listener](const auto& e) { return e->Listener == listener; });
        if (it == entries.end())
            return;
        entry = *it;
        entries.erase(it);
    }
    // Wait for calls on other threads; a call on this thread is the caller
    // itself removing its listener and must not wait for itself.
    const auto self = std::this_thread::get_id();
    std::unique_lock guard(entry->Lock);
    entry->Removed = true;
    entry->Idle.wait(guard, [&] {
        return std::all_of(entry->Callers.begin(), entry->Callers.end(),
                           [self](std::thread::id id) { return id == self; });
    });
}

int TTransListeners::Count() const
{
    std::lock_guard guard(FShared->ListLock);
    return static_cast<int>(FShared->Entries.size());
}

void TTransListeners::NotifyNow(int exchangeId, int marketId)
{
    FShared->Deliver(exchangeId, marketId);
}

void TTransListeners::NotifyLater(int exchangeId, int marketId)
{
    // Held to the end: once the key is queued, a listener called for it may
    // destroy this list, and the delivery thread then drops the last other
    // owner of the state whose condition is notified below.
    const std::shared_ptr<TShared> held = FShared;
    TShared& shared = *held;
    {
        std::lock_guard guard(shared.QueueLock);
        if (shared.Stopping)
            return;
        if (!shared.Queued.insert({exchangeId, marketId}).second)
            return;
        shared.Queue.emplace_back(exchangeId, marketId);
        ++shared.QueuedTotal;
    }
    shared.QueueChanged.notify_all();
}

bool TTransListeners::Flush(int timeoutMs)
{
    TShared& shared = *FShared;
    std::unique_lock guard(shared.QueueLock);
    const unsigned long long target = shared.QueuedTotal;
    auto done = [&] { return shared.Delivered >= target || shared.Stopping; };
    if (timeoutMs < 0) {
        shared.QueueChanged.wait(guard, done);
        return shared.Delivered >= target;
    }
    return shared.QueueChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), done)
        && shared.Delivered >= target;
}
