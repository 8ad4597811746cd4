#pragma once

#include <model/exception.h>

// An error the exchange reported: the message is the exchange's error code,
// followed by ":" and its details when there are any.
class EBFAPIException : public ExceptionOf<EBFAPIException> {
public:
    using ExceptionOf::ExceptionOf;

    [[noreturn]] static void Raise(const QString& message) { throw EBFAPIException(message); }
    // `format` with the markers "%1", "%2", ... filled by `args` in order.
    template <typename... Args>
    [[noreturn]] static void RaiseFmt(QString format, const Args&... args)
    {
        ((format = format.arg(args)), ...);
        throw EBFAPIException(format);
    }
};
