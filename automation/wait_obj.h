#pragma once

#include <atomic>
#include <memory>

// The wait object of one strategy pass: every execution the pass starts
// releases it with StopWaiting (an action may do so early), and the pass
// waits until MustWait is false for all of them.
class IWaitIntf {
public:
    virtual ~IWaitIntf() = default;
    // The execution is over (or no longer holds the pass).
    virtual void StopWaiting() = 0;
    // The execution still holds the pass.
    virtual bool MustWait() const = 0;
    // How many holders share the object.
    virtual long GetRefCount() const = 0;
};

// A wait object over one flag that is set at creation. Make it with
// std::make_shared: its holders share it.
class TWaitObj final : public IWaitIntf, public std::enable_shared_from_this<TWaitObj> {
public:
    TWaitObj() = default;
    TWaitObj(const TWaitObj&) = delete;
    TWaitObj& operator=(const TWaitObj&) = delete;

    void StopWaiting() override { FMustWait.store(false, std::memory_order_release); }
    bool MustWait() const override { return FMustWait.load(std::memory_order_acquire); }
    long GetRefCount() const override { return weak_from_this().use_count(); }

private:
    std::atomic<bool> FMustWait{true};
};
