#include <app/startup.h>

#include <app/autopilot/autopilot_data.h>
#include <app/selector/search_params.h>

#include <automation/actions/action_registry.h>
#include <automation/conditions/condition_registry.h>
#include <automation/market_lookup.h>
#include <automation/rule_pool.h>
#include <automation/rule_registry.h>
#include <automation/strat_man.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <exchange/betfair_api.h>
#include <exchange/data_request_manager.h>
#include <exchange/exchange_api.h>
#include <exchange/http_client.h>
#include <market/exchange_wallet.h>
#include <market/market_watch_list.h>
#include <market/price_history.h>
#include <market/request_log_text.h>
#include <market/trans_queue_holder.h>
#include <model/app_options.h>
#include <model/data_folders.h>
#include <model/event_log.h>
#include <model/main_thread_notify.h>
#include <model/object_file.h>
#include <model/secret_store.h>
#include <model/settings_file.h>
#include <model/text_utils.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/automation/frame_registry.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/charts/chart_funcs.h>
#include <ui/charts/my_splitter_box.h>
#include <ui/controls/ex_popup_list.h>
#include <ui/controls/my_chart_series.h>
#include <ui/login/wb_login.h>

#include <QDebug>
#include <QLocale>

#include <clocale>
#include <exception>

namespace {

// The settings file holds enciphered secrets whose keys anyone can read: it
// is made the owner's alone before anything is written to it. A file that
// cannot be made private is reported; the program still runs, and the save
// that fails later says so again.
void MakeSettingsFilePrivate()
{
    try {
        RestrictSettingsFile(ProgramSettingsFileName());
    } catch (const std::exception& e) {
        qWarning("The settings file cannot be made private: %s", e.what());
    }
}

// The data folder holds the trader's strategies, markets and logs: only the
// owner may enter it. Saves that a kill stopped before their rename leave
// whole copies of those files behind; they go before anything is read.
void MakeDataFolderPrivate()
{
    if (!MakeUserDataFolderPrivate())
        qWarning("The data folder cannot be made private: %s", qUtf8Printable(GetUserDataFolder(false)));
    RemoveLeftoverSaveFiles(GetUserDataFolder(false));
    RemoveLeftoverSaveFiles(StrategiesFolder());
}

void ReadOptions(const TSecretStoreMaker& makeSecretStore)
{
    MakeSettingsFilePrivate();
    SetSecretStore(makeSecretStore ? makeSecretStore() : nullptr);
    AppOptions().ReadOptions();
    AppSettings().ReadOptions();
    BindAPIDataReqThresholdOption([] { return AppOptions().APIDataReqThreshold(); });
    ApplyAPIDataReqThresholdOption();
    // The run's log starts right after the options, so that it holds all the
    // rest of the start.
    if (AppOptions().CreateLog()) {
        OpenEventLog();
        if (AppOptions().DeleteOldLogs())
            DeleteOldEventLogs(AppOptions().MaxLogAge());
    }
    // Once a run, so that the trader learns where the secrets lie.
    if (!SecretStore()) {
        if (const IEventLogEntry entry
            = NewEventLogEntry(eiSystem, TranslateText(SSecretsInSettingsFileLog).arg(SecretPlaceText())))
            entry->SetDone();
    }
}

} // namespace

void ApplyStartupRules(const TSecretStoreMaker& makeSecretStore)
{
    // Qt sets the C library's locale from the environment when the application
    // object is created; the program's texts need the C numeric rules.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    HttpGlobalInit();
    RegisterObjectFileClasses();
    // Stored charts name their series' classes.
    RegisterMyChartSeriesClasses();
    // Stored indicator files name the indicators' classes.
    RegisterChartFuncs();
    // ... and the chart's panes and their saved shares.
    RegisterChartPaneClasses();
    RegisterRuleModelClasses();
    // The market selector's choices and presets.
    RegisterSearchParamsClasses();
    // The autopilot's entities and conditions, saved with the presets.
    RegisterAutopilotDataClasses();
    RegisterRuleActions();
    RegisterRuleConditions();
    // The rule editor's settings frames, by the names those classes give.
    RegisterRuleEditorFrames();
    MakeDataFolderPrivate();
    CreateStrategyList();
    StartStratMan();
    // Every exchange session the program creates speaks API-NG.
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
    // Log entries of bet operations are completed from their requests.
    InstallRequestLogFormatter();
    // Windows hear when a popup menu opens and closes over them.
    InstallExPopupList();
    // The web-page login types log in on the exchange's own page.
    InstallWebLogin();
    ReadOptions(makeSecretStore);
}

void ApplyShutdownRules(bool sessionRan)
{
    // No scheduled pass starts once the markets begin to go; a pass that
    // waits for an action stops waiting.
    StopStratMan();
    // Rule actions finish before the services they use go away.
    ShutdownRulePool();
    StopTransQueue();
    StopMarketLookupThread();
    if (const auto wallet = UKWallet())
        wallet->CloseAPISession();
    ShutdownWorkerThreads(10000);
    // A chart download still running must end before its client goes.
    ShutdownBFCharts();
    ClearMWL();
    ClearEventPriceData();
    FreeAutopilotData();
    FreeStrategyList();
    FreeGlobalSearchParams();
    FinalizeSessionAPIs();
    SetSessionAPICreator({});
    BindAPIDataReqThresholdOption({});
    FreeAppSettings();
    FreeAppOptions();
    SetSecretStore(nullptr);
    // Last, so that the entries of the queue and the workers are kept.
    CloseEventLog(sessionRan);
    SetEventLogRequestFormatter({});
}
