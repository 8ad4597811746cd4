/*
 * Gives tests a lock-guarded record of the exceptions that reach the application handler, and a
 * way to wait until earlier queued main-thread work has run.
 */
#include "notify_fixture.h"

#include <model/main_thread_notify.h>

#include <tests/support/test_support.h>

#include <atomic>
#include <memory>

TRecordingExceptionHandler::TRecordingExceptionHandler()
{
    FPrevious = SetApplicationExceptionHandler([this](const std::exception_ptr& error) {
        QString text;
        if (const Exception* e = ExceptionObject(error))
            text = e->ClassName() + QStringLiteral(": ") + e->Message();
        else
            text = QStringLiteral("?: ") + ExceptionMessage(error);
        std::lock_guard lock(FLock);
        FSeen.append(text);
    });
}

TRecordingExceptionHandler::~TRecordingExceptionHandler()
{
    SetApplicationExceptionHandler(std::move(FPrevious));
}

QStringList TRecordingExceptionHandler::Seen() const
{
    std::lock_guard lock(FLock);
    return FSeen;
}

bool DrainMainThreadQueue(int timeoutMs)
{
    // The queued lambda co-owns the flag, because after a timeout the marker may still run when
    // this call has returned.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QueueOnMainThread([reached] { reached->store(true); });
    return PumpUntil([&] { return reached->load(); }, timeoutMs);
}
