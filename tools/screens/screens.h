#pragma once

#include <QString>

#include <functional>

class QWidget;

// One window of the program, set up from recorded or made-up data so that its
// picture shows what a user would see. Build makes the window (a top-level
// widget, never shown by the builder); the program shows it at its own size,
// grabs it and frees it.
struct TScreen {
    QString Name;
    std::function<QWidget*()> Build;
};

// Adds a window to the pictures. Each screens_*.cpp registers its windows with
// a static TScreenRegistrar, so a new window family adds one file.
void RegisterScreen(const QString& name, std::function<QWidget*()> build);

struct TScreenRegistrar {
    TScreenRegistrar(const char* name, std::function<QWidget*()> build)
    {
        RegisterScreen(QString::fromLatin1(name), std::move(build));
    }
};
