#include <exchange/trans_listeners.h>

#include <algorithm>
#include <chrono>
#include <exception>

TTransListeners::TTransListeners(TObject* sender)
    : FSender(sender)
{
    FThread = std::thread([this] { Run(); });
}

TTransListeners::~TTransListeners()
{
    {
        std::lock_guard guard(FQueueLock);
        FStopping = true;
    }
    FQueueChanged.notify_all();
    if (FThread.get_id() == std::this_thread::get_id())
        // Destroyed from inside a listener call of its own thread: the thread
        // ends right after that call returns and cannot wait for itself.
        FThread.detach();
    else if (FThread.joinable())
        FThread.join();
}

void TTransListeners::Add(TTransListener* listener)
{
    if (!listener)
        return;
    std::lock_guard guard(FListLock);
    for (const auto& entry : FEntries)
        if (entry->Listener == listener)
            return;
    auto entry = std::make_shared<TEntry>();
    entry->Listener = listener;
    FEntries.push_back(std::move(entry));
}

void TTransListeners::Remove(TTransListener* listener)
{
    if (!listener)
        return;
    std::shared_ptr<TEntry> entry;
    {
        std::lock_guard guard(FListLock);
        auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [listener](const auto& e) { return e->Listener == listener; });
        if (it == FEntries.end())
            return;
        entry = *it;
        FEntries.erase(it);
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
    std::lock_guard guard(FListLock);
    return static_cast<int>(FEntries.size());
}

void TTransListeners::NotifyNow(int exchangeId, int marketId)
{
    Deliver(exchangeId, marketId);
}

void TTransListeners::NotifyLater(int exchangeId, int marketId)
{
    {
        std::lock_guard guard(FQueueLock);
        if (FStopping)
            return;
        if (!FQueued.insert({exchangeId, marketId}).second)
            return;
        FQueue.emplace_back(exchangeId, marketId);
        ++FQueuedTotal;
    }
    FQueueChanged.notify_all();
}

bool TTransListeners::Flush(int timeoutMs)
{
    std::unique_lock guard(FQueueLock);
    const unsigned long long target = FQueuedTotal;
    auto done = [&] { return FDelivered >= target || FStopping; };
    if (timeoutMs < 0) {
        FQueueChanged.wait(guard, done);
        return FDelivered >= target;
    }
    return FQueueChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), done)
        && FDelivered >= target;
}

void TTransListeners::Deliver(int exchangeId, int marketId)
{
    std::vector<std::shared_ptr<TEntry>> entries;
    {
        std::lock_guard guard(FListLock);
        entries = FEntries;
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
                onTrans(FSender, exchangeId, marketId);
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

void TTransListeners::Run()
{
    std::unique_lock guard(FQueueLock);
    for (;;) {
        FQueueChanged.wait(guard, [this] { return FStopping || !FQueue.empty(); });
        if (FStopping)
            return;
        const auto key = FQueue.front();
        FQueue.erase(FQueue.begin());
        FQueued.erase(key);
        guard.unlock();
        Deliver(key.first, key.second);
        guard.lock();
        ++FDelivered;
        FQueueChanged.notify_all();
    }
}
