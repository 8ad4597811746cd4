#include "screens.h"

#include <model/view_settings.h>
#include <ui/marketview/fm_view_settings.h>

#include <QTabWidget>

namespace {

// The market view's settings dialog on the program's settings, at one page.
QWidget* BuildViewSettings(int page)
{
    auto* form = new TViewSettingsForm(&AppSettings(), nullptr);
    form->PageControl1->setCurrentIndex(page);
    form->LoadControls();
    form->adjustSize();
    return form;
}

const TScreenRegistrar general("ViewSettingsForm-General", [] { return BuildViewSettings(0); });
const TScreenRegistrar grid("ViewSettingsForm-Grid", [] { return BuildViewSettings(1); });
const TScreenRegistrar ladder("ViewSettingsForm-Ladder", [] { return BuildViewSettings(2); });

} // namespace
