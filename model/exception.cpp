/*
 * Keeps an exception's message both as QString and as UTF-8 bytes, and turns any exception_ptr
 * into a text or a fresh Exception. The helpers rethrow the pointer and sort by catch clause,
 * trying Exception first, then std::exception, then anything else.
 */
#include <model/exception.h>

#include <cxxabi.h>

#include <cstdlib>

Exception::Exception(const QString& message)
    : FMessage(message)
    , FWhat(message.toUtf8())
{
}

void Exception::SetMessage(const QString& message)
{
    FMessage = message;
    // Set together with FMessage, or the two forms would disagree.
    FWhat = message.toUtf8();
}

QString DemangledTypeName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // __cxa_demangle allocates with malloc, so free is needed, not delete; on failure the pointer
    // is null, which free accepts.
    std::free(demangled);
    return name;
}

QString Exception::ClassName() const
{
    return DemangledTypeName(typeid(*this));
}

std::exception_ptr Exception::Recreate() const
{
    // The copy is a plain Exception: whatever a derived class adds, its type included, is not
    // carried over.
    return std::make_exception_ptr(Exception(*this));
}

std::exception_ptr RecreateException(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Recreate();
    } catch (const std::exception& e) {
        return std::make_exception_ptr(Exception(QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(Exception(QStringLiteral("Unknown exception")));
    }
}

QString ExceptionMessage(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}
