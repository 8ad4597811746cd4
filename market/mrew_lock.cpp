#include <market/mrew_lock.h>

#include <model/exception.h>

#include <algorithm>

namespace {

// The read entry of `thread` in a lock's list, the list's end when it holds
// no read.
template <typename TDepths>
auto FindReader(TDepths& depths, std::thread::id thread)
{
    return std::find_if(depths.begin(), depths.end(), [thread](const auto& entry) { return entry.first == thread; });
}

} // namespace

bool TMultiReadExclusiveWriteLock::IsFront(std::uint64_t ticket) const
{
    return !FQueue.empty() && FQueue.front().Ticket == ticket;
}

void TMultiReadExclusiveWriteLock::RemoveWaiter(std::uint64_t ticket)
{
    const auto it = std::find_if(FQueue.begin(), FQueue.end(),
                                 [ticket](const TWaiter& waiter) { return waiter.Ticket == ticket; });
    if (it != FQueue.end())
        FQueue.erase(it);
}

bool TMultiReadExclusiveWriteLock::OtherReaders(std::thread::id self) const
{
    const std::size_t own = FindReader(FReadDepth, self) != FReadDepth.end() ? 1 : 0;
    return FReadDepth.size() > own;
}

void TMultiReadExclusiveWriteLock::BeginRead()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(FLock);
    if (const auto it = FindReader(FReadDepth, self); it != FReadDepth.end()) {
        ++it->second;
        return;
    }
    // Within its own write, or with nobody writing or waiting (as the front
    // of an empty queue): in at once, with nobody to tell.
    if ((FWriteDepth > 0 && FWriter == self) || (FWriteDepth == 0 && FQueue.empty())) {
        FReadDepth.emplace_back(self, 1);
        return;
    }
    const std::uint64_t ticket = FNextTicket++;
    FQueue.push_back(TWaiter{ticket, false});
    try {
        FChanged.wait(lock, [&] { return FWriteDepth == 0 && IsFront(ticket); });
        FQueue.pop_front();
        FReadDepth.emplace_back(self, 1);
    } catch (...) {
        RemoveWaiter(ticket);
        FChanged.notify_all();
        throw;
    }
    // The next waiter may be a reader that can come in beside this one.
    FChanged.notify_all();
}

bool TMultiReadExclusiveWriteLock::TryBeginRead()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(FLock);
    if (const auto it = FindReader(FReadDepth, self); it != FReadDepth.end()) {
        ++it->second;
        return true;
    }
    if ((FWriteDepth > 0 && FWriter == self) || (FWriteDepth == 0 && FQueue.empty())) {
        FReadDepth.emplace_back(self, 1);
        return true;
    }
    return false;
}

void TMultiReadExclusiveWriteLock::EndRead()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(FLock);
    const auto it = FindReader(FReadDepth, self);
    if (it == FReadDepth.end())
        return; // not held by this thread: nothing to release
    if (--it->second > 0)
        return;
    *it = FReadDepth.back();
    FReadDepth.pop_back();
    // Every thread that waits is queued.
    if (!FQueue.empty())
        FChanged.notify_all();
}

void TMultiReadExclusiveWriteLock::BeginWrite()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(FLock);
    if (FWriteDepth > 0 && FWriter == self) {
        ++FWriteDepth;
        return;
    }
    const bool promoting = FindReader(FReadDepth, self) != FReadDepth.end();
    const std::uint64_t ticket = FNextTicket++;
    if (promoting) {
        if (FUpgrading)
            throw Exception(QStringLiteral(
                "Two readers asked for the write side of one lock at once: they would wait for each other"));
        // Ahead of everyone: a waiting writer queued before us waits for our
        // read to end and would otherwise wait for ever.
        FUpgrading = true;
        FQueue.push_front(TWaiter{ticket, true});
    } else {
        FQueue.push_back(TWaiter{ticket, true});
    }
    try {
        FChanged.wait(lock, [&] { return FWriteDepth == 0 && IsFront(ticket) && !OtherReaders(self); });
    } catch (...) {
        RemoveWaiter(ticket);
        if (promoting)
            FUpgrading = false;
        FChanged.notify_all();
        throw;
    }
    FQueue.pop_front();
    if (promoting)
        FUpgrading = false;
    FWriter = self;
    FWriteDepth = 1;
}

void TMultiReadExclusiveWriteLock::EndWrite()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(FLock);
    if (FWriteDepth == 0 || FWriter != self)
        return; // not held by this thread: nothing to release
    if (--FWriteDepth > 0)
        return;
    FWriter = std::thread::id();
    if (!FQueue.empty())
        FChanged.notify_all();
}

int TMultiReadExclusiveWriteLock::ReaderCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FReadDepth.size());
}

int TMultiReadExclusiveWriteLock::WaitingWriterCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(std::count_if(FQueue.begin(), FQueue.end(),
                                          [](const TWaiter& waiter) { return waiter.Write; }));
}

int TMultiReadExclusiveWriteLock::WaitingReaderCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(std::count_if(FQueue.begin(), FQueue.end(),
                                          [](const TWaiter& waiter) { return !waiter.Write; }));
}

bool TMultiReadExclusiveWriteLock::IsReadingThread() const
{
    std::lock_guard lock(FLock);
    return FindReader(FReadDepth, std::this_thread::get_id()) != FReadDepth.end();
}

bool TMultiReadExclusiveWriteLock::IsWritingThread() const
{
    std::lock_guard lock(FLock);
    return FWriteDepth > 0 && FWriter == std::this_thread::get_id();
}
