#pragma once

#include <model/events.h>
#include <model/exception.h>
#include <tests/support/test_support.h>

#include <QString>
#include <QStringList>

#include <mutex>

// Exceptions with a field of their own, so that a test can tell a re-created
// copy (same class, same message) from the raised object.
class ETestError : public ExceptionOf<ETestError> {
public:
    explicit ETestError(const QString& message = QString(), int code = 0)
        : ExceptionOf(message)
        , Code(code)
    {
    }
    int Code;
};

class ETestDerivedError : public ExceptionOf<ETestDerivedError, ETestError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Installs an application exception handler that records "Class: message"
// of every exception it receives, from any thread; restores the previous one.
class TRecordingExceptionHandler {
public:
    TRecordingExceptionHandler();
    ~TRecordingExceptionHandler();
    TRecordingExceptionHandler(const TRecordingExceptionHandler&) = delete;
    TRecordingExceptionHandler& operator=(const TRecordingExceptionHandler&) = delete;

    QStringList Seen() const;

private:
    mutable std::mutex FLock;
    QStringList FSeen;
    TApplicationExceptionHandler FPrevious;
};

// Queues a marker behind everything queued so far and runs the event loop
// until it has run: whatever was queued before has been delivered by then.
bool DrainMainThreadQueue(int timeoutMs = WaitMs);
