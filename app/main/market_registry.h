#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class TMarketViewFrame;

// A call for one market view frame with the caller's data; frames without a
// market are passed as well.
using TMVFrameCallBack = std::function<void(TMarketViewFrame* frame, void* data)>;

// A callback that carries its own captured state.
class TMVFrameCallBackRef {
public:
    virtual ~TMVFrameCallBackRef() = default;
    virtual void Invoke(TMarketViewFrame* frame, void* data) = 0;
};

// The separate-window activator's period.
inline constexpr int MVFormActivatorIntervalMs = 250;
