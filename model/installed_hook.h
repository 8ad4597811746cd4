#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// A function the window layer installs into the core at start-up (and tests
// swap), called from any thread. Calls run outside the lock, on a snapshot,
// so a hook may itself read other hooks.
template <typename Signature>
class TInstalledHook {
public:
    using TFunction = std::function<Signature>;

    void Install(TFunction function)
    {
        auto installed = function ? std::make_shared<const TFunction>(std::move(function)) : nullptr;
        std::lock_guard<std::mutex> guard(FLock);
        FFunction = std::move(installed);
    }

    // The installed function, or null when none is.
    std::shared_ptr<const TFunction> Get() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FFunction;
    }

private:
    mutable std::mutex FLock;
    std::shared_ptr<const TFunction> FFunction;
};
