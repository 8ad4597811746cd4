#include <automation/main_window_services.h>

namespace {

// Read and written on the user-interface thread only.
IMainWindowServices* RegisteredServices = nullptr;

} // namespace

IMainWindowServices* MainWindowServices()
{
    return RegisteredServices;
}

void SetMainWindowServices(IMainWindowServices* services)
{
    RegisteredServices = services;
}
