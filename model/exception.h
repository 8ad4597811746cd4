#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <typeinfo>

// The readable name of a type ("TFoo", "(anonymous namespace)::TBar").
QString DemangledTypeName(const std::type_info& type);

// The base of every exception the program raises: a message, and a way to
// make a fresh copy of the same class so that an error caught in a worker
// can be raised again on another thread.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message);
    const char* what() const noexcept override { return FWhat.constData(); }

    // The class name of the most derived type, for logs and tests.
    QString ClassName() const;

    // A new exception object of the same class carrying the same data.
    virtual std::exception_ptr Recreate() const;

private:
    QString FMessage;
    QByteArray FWhat;
};

// Derive an exception class with `class EFoo : public ExceptionOf<EFoo> {...}`
// (or ExceptionOf<EFoo, EBase>) so that Recreate builds an EFoo.
template <typename Derived, typename Base = Exception>
class ExceptionOf : public Base {
public:
    using Base::Base;
    std::exception_ptr Recreate() const override
    {
        return std::make_exception_ptr(Derived(static_cast<const Derived&>(*this)));
    }
};

// A text that is not a number, a date or another value it should be.
class EConvertError : public ExceptionOf<EConvertError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Raised to abandon an operation without reporting an error to the user.
class EAbort : public ExceptionOf<EAbort> {
public:
    using ExceptionOf::ExceptionOf;
};

// A copy of the exception held by `error` as a new object of the same class:
// ours keep class and data; any other std::exception becomes an Exception with
// its text; anything else becomes an Exception "Unknown exception".
std::exception_ptr RecreateException(const std::exception_ptr& error);

// The message of the exception held by `error` ("" for a null pointer).
QString ExceptionMessage(const std::exception_ptr& error);
