#include "screens.h"

#include <app/autopilot/autopilot_data.h>
#include <app/main/fm_main.h>
#include <model/app_options.h>
#include <tests/ui/support/main_window_fixture.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// The logged-in main window with two autopilot entities running: the
// menu-bar indicator, and with the pop-up of a right click on it when asked.
QWidget* AutopilotIndicator(bool withPopup)
{
    StartToolExchange();
    AppOptions().SetBFAPIType(baAPING);
    RegisterAutopilotDataClasses();
    TMainWindowHarness harness;
    if (!harness.LogIn())
        throw std::runtime_error("the login to the local exchange failed");
    TMainForm& form = harness.Form();
    // Shown, not run: no pass starts while the picture is taken.
    form.AutopilotTimer->stop();
    // The two made-up entities only, whatever the data folder holds.
    FreeAutopilotData();
    LoadAutopilotData();
    TAutopilotDataNew* data = AutopilotData();
    while (data->AutopilotEntityCount() > 0)
        data->RemoveAutopilotEntity(data->GetAutopilotEntity(0));
    for (const char* name : {"Ascot handicaps", "Evening greyhounds"}) {
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QString::fromLatin1(name));
        data->AddAutopilotEntity(std::move(entity))->SetActive(true);
    }
    form.UpdateAutopilotIndicator();
    if (withPopup) {
        QMenu* menu = form.pmAutopilot;
        form.cmdAutopilotStopAll->setEnabled(form.AnyAutopilotActive());
        menu->setParent(&form, Qt::Widget);
        QLabel* indicator = form.plAutopilotIndicator;
        menu->move(indicator->mapTo(&form, QPoint(0, indicator->height())));
        menu->resize(menu->sizeHint());
        menu->show();
        menu->raise();
    }
    return harness.Release();
}

const TScreenRegistrar Indicator("autopilot_indicator", [] { return AutopilotIndicator(false); });
const TScreenRegistrar Popup("autopilot_stop_all_popup", [] { return AutopilotIndicator(true); });

} // namespace
