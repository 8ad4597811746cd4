#include "screens.h"

#include <app/main/fm_main.h>
#include <model/app_options.h>
#include <tests/ui/support/main_window_fixture.h>

#include <QLabel>

#include <memory>

namespace {

// The main window as the program opens it, against the local exchange run in
// this process; logged in with the default account when asked.
QWidget* MainWindow(bool loggedIn)
{
    StartToolExchange();
    AppOptions().SetShowUsername(true);
    AppOptions().SetBFAPIType(baAPING);
    TMainWindowHarness harness;
    if (loggedIn && !harness.LogIn())
        throw std::runtime_error("the login to the local exchange failed");
    return harness.Release();
}

const TScreenRegistrar LoggedOut("main_window", [] { return MainWindow(false); });
const TScreenRegistrar LoggedIn("main_window_logged_in", [] { return MainWindow(true); });

} // namespace
