#pragma once

#include <QString>

#include <functional>

// What the program's start asks of the outside; tests replace parts of it.
struct TProgramHooks {
    // The version check in its quiet form: false stops the start.
    std::function<bool()> CheckForUpdates;
    // The notice a second copy shows: true to start all the same.
    std::function<bool()> ConfirmNewInstance;
    // Runs the message loop until the main window closes.
    std::function<int()> Exec;
    // The folder of the single-instance lock file (the runtime folder when
    // empty).
    QString GuardFolder;
    // The folder of the looks ("Styles" beside the program when empty).
    QString StylesFolder;
};

// The hooks of the real program: the real version check, the notice, the
// application's event loop.
TProgramHooks DefaultProgramHooks();

// The program's run after the application object exists: start-up rules,
// the look (the saved style applied, the signal colours set by it), the
// sound alerts, the version check, the single-instance guard, the main
// window with the data module, the message loop, and the end (threads
// stopped, log closed). Closing the main window ends the message loop, also
// while other windows of the program are open. When the version check stops the start the threads
// still stop and the log is flushed, without the session's closing line.
// Returns the exit code.
int RunProgram(const TProgramHooks& hooks = DefaultProgramHooks());
