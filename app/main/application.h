#pragma once

#include <model/events.h>

#include <QApplication>
#include <QString>

#include <exception>

// The text the error box shows for an error's message: a full stop is added
// when the last character comes after "." in the character table ("abc",
// "why?"); a message ending in "!", ")" or another sign before "." keeps its
// end, and an empty one stays empty.
QString ExceptionBoxText(const QString& message);

// Shows an error that reached the edge of an event on the user-interface
// thread: the silent abort shows nothing, any other error its message in an
// error box (ExceptionBoxText).
void ShowApplicationException(const std::exception_ptr& error);

// While it lives, the program's exception handler (HandleApplicationException)
// shows the errors of the user-interface thread; those of other threads go to
// the handler it replaced, which logs them.
class TShownExceptions {
public:
    TShownExceptions();
    ~TShownExceptions();
    TShownExceptions(const TShownExceptions&) = delete;
    TShownExceptions& operator=(const TShownExceptions&) = delete;

private:
    TApplicationExceptionHandler FPrevious;
};

// Delivers one event; an error that escapes the delivery goes to the
// program's exception handler and the event counts as not handled.
template <class TDeliver> bool DeliverAtEventEdge(TDeliver&& deliver)
{
    try {
        return deliver();
    } catch (...) {
        HandleApplicationException(std::current_exception());
        return false;
    }
}

// The program's application object: every event passes through its notify,
// so that a failing command, timer or queued call shows its error instead of
// ending the program.
class TSkelvorApplication : public QApplication {
public:
    TSkelvorApplication(int& argc, char** argv);
    ~TSkelvorApplication() override;
    TSkelvorApplication(const TSkelvorApplication&) = delete;
    TSkelvorApplication& operator=(const TSkelvorApplication&) = delete;

    bool notify(QObject* receiver, QEvent* event) override;
};
