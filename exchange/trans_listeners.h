#pragma once

#include <model/events.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

// Told that the simulated orders of a market changed: the sender (the
// simulation matcher), the exchange id and the market number.
using TMarketTrans = std::function<void(TObject* Sender, int AExchangeId, int AMarketId)>;

// One party that wants to hear of simulated transactions. Its owner adds it
// to the matcher and removes it before destroying it.
class TTransListener : public TObject {
public:
    TTransListener() = default;
    explicit TTransListener(TMarketTrans onTrans)
        : FOnTrans(std::move(onTrans))
    {
    }
    TTransListener(const TTransListener&) = delete;
    TTransListener& operator=(const TTransListener&) = delete;

    const TMarketTrans& OnTrans() const { return FOnTrans; }
    // Set it before the listener is added.
    void SetOnTrans(TMarketTrans value) { FOnTrans = std::move(value); }

private:
    TMarketTrans FOnTrans;
};

// The locked list of transaction listeners with its own delivery thread.
//
// Listeners are called without any lock of the list held, so a listener may
// add or remove listeners (itself included). Remove returns only when no call
// to that listener is running on another thread any more, so its owner may
// destroy it right afterwards.
//
// NotifyLater hands a market's key to the delivery thread; a key that is
// already waiting there is not queued twice, since listeners learn only that
// the market changed. The destructor stops the thread and joins it; when the
// list is destroyed from a listener call on that thread, the thread ends
// right after the call and touches nothing but the state it shares with the
// list, which lives until both are done with it.
class TTransListeners {
public:
    explicit TTransListeners(TObject* sender);
    ~TTransListeners();
    TTransListeners(const TTransListeners&) = delete;
    TTransListeners& operator=(const TTransListeners&) = delete;

    // Null is ignored; a listener added twice is called once.
    void Add(TTransListener* listener);
    void Remove(TTransListener* listener);
    int Count() const;

    // Calls every listener now, on the calling thread.
    void NotifyNow(int exchangeId, int marketId);
    // Queues the call for the delivery thread and returns at once.
    void NotifyLater(int exchangeId, int marketId);
    // Waits until every key queued before the call has been delivered; false
    // when that took longer than `timeoutMs` (negative: no limit).
    bool Flush(int timeoutMs = -1);

private:
    struct TShared;

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};
