#include <app/startup.h>

#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <market/exchange_wallet.h>
#include <market/market_watch_list.h>
#include <market/price_history.h>
#include <market/request_log_text.h>
#include <market/trans_queue_holder.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/object_file.h>

#include <QLocale>

#include <clocale>

void ApplyStartupRules()
{
    // Qt sets the C library's locale from the environment when the application
    // object is created; the program's texts need the C numeric rules.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    HttpGlobalInit();
    RegisterObjectFileClasses();
    // Every exchange session the program creates speaks API-NG.
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    // Log entries of bet operations are completed from their requests.
    InstallRequestLogFormatter();
}

void ApplyShutdownRules()
{
    StopTransQueue();
    if (const auto wallet = UKWallet())
        wallet->CloseAPISession();
    ShutdownWorkerThreads(10000);
    ClearMWL();
    ClearEventPriceData();
    FinalizeSessionAPIs();
    SetSessionAPICreator({});
    // Last, so that the entries of the queue and the workers are kept.
    CloseEventLog();
    SetEventLogRequestFormatter({});
}
