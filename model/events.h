#pragma once

#include <exception>
#include <functional>

class Exception;

// The root of objects that send events. A receiver that needs to know who
// sent an event tells senders apart with dynamic_cast.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

// Event types of the worker threads and notifications. An event is a callable
// bound to the object that wants it; `sender` may be null. An exception handed
// to an event belongs to the caller: read it during the call, never keep the
// pointer (keep `ex->Recreate()` when a copy is needed).
using TNotifyEvent = std::function<void(TObject* sender)>;
using TEndEvent = std::function<void(TObject* sender, const Exception* ex)>;
using TDataEvent = std::function<void(TObject* sender, void* aData)>;
using TEndDataEvent = std::function<void(TObject* sender, void* aData, const Exception* ex)>;

// The Exception object held by `error`, or null when `error` is null or holds
// something else. The object lives as long as some exception_ptr refers to it,
// so the pointer is valid while `error` (or a copy of it) is kept.
Exception* ExceptionObject(const std::exception_ptr& error);

// The program's one handler of exceptions that escape a delivery, a listener or
// a queued call: nothing of that kind may reach Qt's event loop or end a thread
// unseen. The default logs the class and message with qWarning; the user
// interface replaces it to show the error. The handler is called on the thread
// where the exception was caught and must be safe to call from any thread.
using TApplicationExceptionHandler = std::function<void(const std::exception_ptr& error)>;

// Installs `handler` (an empty one restores the default) and returns the
// handler that was in force.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

// Hands `error` to the handler in force. Never throws: a handler that fails is
// logged and ignored.
void HandleApplicationException(const std::exception_ptr& error) noexcept;

// Runs `step`, handing whatever it raises to the handler in force instead of
// passing it on: for callbacks and steps after which the caller must go on.
template <typename TStep>
void Guarded(TStep&& step) noexcept
{
    try {
        step();
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}
