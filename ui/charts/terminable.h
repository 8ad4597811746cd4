#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// A cancel token shared between the one who may cancel (a window, on the
// user-interface thread) and asynchronous work that checks it from any
// thread. It goes from not terminated to terminated once and never back.
class TTerminable {
public:
    TTerminable() = default;
    TTerminable(const TTerminable&) = delete;
    TTerminable& operator=(const TTerminable&) = delete;

    void Terminate() { FTerminated.exchange(1, std::memory_order_seq_cst); }
    // Ordered with the other threads' writes: a worker sees a Terminate made
    // before it looks.
    bool Terminated() const { return FTerminated.load(std::memory_order_seq_cst) != 0; }

private:
    std::atomic<std::int32_t> FTerminated {0};
};

// The token as it is handed around: it lives while anyone holds it.
using ITerminable = std::shared_ptr<TTerminable>;

inline ITerminable MakeTerminable()
{
    return std::make_shared<TTerminable>();
}
