#include <app/startup.h>

#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <model/main_thread_notify.h>

#include <QLocale>

#include <clocale>

void ApplyStartupRules()
{
    // Qt sets the C library's locale from the environment when the application
    // object is created; the program's texts need the C numeric rules.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    HttpGlobalInit();
}

void ApplyShutdownRules()
{
    ShutdownWorkerThreads(10000);
    FinalizeSessionAPIs();
}
