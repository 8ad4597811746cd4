/*
 * Passes exceptions that nobody caught to one replaceable handler, or logs them when none is set.
 * HandleApplicationException copies the handler under TheHandlerLock and calls it unlocked;
 * LogException is both the default and the fallback when the handler itself throws.
 */
#include <model/events.h>

#include <model/exception.h>

#include <QtDebug>

#include <mutex>

Exception* ExceptionObject(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (Exception& e) {
        // rethrow_exception throws the very object `error` refers to, which
        // lives on while an exception_ptr to it exists.
        return &e;
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::mutex TheHandlerLock;
TApplicationExceptionHandler TheHandler;

// Only an Exception can give its class name; anything else is logged by its message alone.
void LogException(const std::exception_ptr& error)
{
    if (const Exception* e = ExceptionObject(error)) {
        qWarning("Unhandled exception %s: %s", qUtf8Printable(e->ClassName()),
                 qUtf8Printable(e->Message()));
        return;
    }
    qWarning("Unhandled exception: %s", qUtf8Printable(ExceptionMessage(error)));
}

} // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler)
{
    std::lock_guard lock(TheHandlerLock);
    TApplicationExceptionHandler previous = std::move(TheHandler);
    TheHandler = std::move(handler);
    return previous;
}

void HandleApplicationException(const std::exception_ptr& error) noexcept
{
    if (!error)
        return;
    try {
        TApplicationExceptionHandler handler;
        {
            std::lock_guard lock(TheHandlerLock);
            // Copied so that the handler runs unlocked: it may install another handler, and
            // several threads may report at once.
            handler = TheHandler;
        }
        if (handler)
            handler(error);
        else
            LogException(error);
    } catch (...) {
        // The function is noexcept, so an exception leaving this block would end the program;
        // hence the second try.
        try {
            qWarning("The application exception handler failed");
            LogException(error);
        } catch (...) {
            // Nothing is left to report with.
        }
    }
}
