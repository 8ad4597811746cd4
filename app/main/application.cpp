/*
 * Turns errors that escape event delivery into error boxes. The application's notify passes them
 * to the installed exception handler, which TShownExceptions replaces for its own lifetime. On the
 * user-interface thread that handler ends in ShowApplicationException.
 */
#include <app/main/application.h>

#include <model/exception.h>
#include <model/translation.h>
#include <ui/controls/message_dlg.h>

#include <QThread>

QString ExceptionBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowApplicationException(const std::exception_ptr& error)
{
    if (!error)
        return;
    QString message;
    try {
        // Rethrowing is the way to learn the type behind the pointer; EAbort has to be caught
        // ahead of the catch-all.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return;
    } catch (...) {
        message = ExceptionMessage(error);
    }
    ShowException(ExceptionBoxText(message));
}

TShownExceptions::TShownExceptions()
{
    // The new handler keeps its own copy of the one it replaces: a worker may
    // still be running it after this object is gone.
    FPrevious = SetApplicationExceptionHandler(nullptr);
    SetApplicationExceptionHandler([previous = FPrevious](const std::exception_ptr& error) {
        // Widgets may be used only on the application object's thread, so other threads never open
        // a box.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ShowApplicationException(error);
        else if (previous)
            previous(error);
        else
            qWarning("Unhandled exception: %s", qUtf8Printable(ExceptionMessage(error)));
    });
}

TShownExceptions::~TShownExceptions()
{
    // Nested objects must end in reverse order, as each puts back the handler it found.
    SetApplicationExceptionHandler(std::move(FPrevious));
}

TSkelvorApplication::TSkelvorApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

TSkelvorApplication::~TSkelvorApplication() = default;

bool TSkelvorApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverAtEventEdge([&] { return QApplication::notify(receiver, event); });
}
