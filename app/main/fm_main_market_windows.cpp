// What the separate market windows ask of the main window.

#include <app/main/fm_main.h>

#include <ui/marketview/fm_market_view.h>

void TMainForm::DeselectNavigationMarket()
{
    NavigationSelectMarket(0, 0);
}

void TMainForm::UpdateMarketViewFormCaptions()
{
    // A copy: nothing here closes a window, but the list is the registry's.
    const std::vector<QWidget*> forms = FMVForms;
    for (QWidget* form : forms)
        if (auto* window = qobject_cast<TMarketViewForm*>(form))
            window->UpdateFormCaption();
}
