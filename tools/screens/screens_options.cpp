/*
 * Shows the options dialog once per page, along with a few special states and the shortcut editing
 * dialog. The builders share a single options object, made on first use, and BuildOptionsPage
 * loads it into a new form before choosing the page. Pages are addressed by position, so the
 * numbers in the registrations must follow the tab order of the dialog.
 */
#include "screens.h"

#include <app/options/fm_options.h>
#include <app/options/hot_keys.h>
#include <model/app_options.h>

#include <QRadioButton>
#include <QTabWidget>

namespace {

// Options of a user who has set a few things; logging off so that opening
// the dialog never deletes a log.
TOptions& ScreenOptions()
{
    // The initializer runs once and the object is never deleted, so forms may keep pointing to it.
    // A change made to it by one screen would be seen by the screens built later.
    static TOptions* options = [] {
        auto* made = new TOptions(QString(), QString());
        made->SetUserName(QStringLiteral("trader.jane"));
        made->SetCreateLog(false);
        made->SetBetErrorDisplay(bdThisWindow);
        made->SetSoundKind2(skSoundFn);
        made->SetSoundFn2(QStringLiteral("/home/jane/Sounds/inplay.wav"));
        made->SetTelegramBotToken(QStringLiteral("7012345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"));
        return made;
    }();
    return *options;
}

// Both indexes count from zero. The sound index is applied on whichever page is shown, but matters
// only on the sound page.
QWidget* BuildOptionsPage(int page, int soundPage = 0)
{
    auto* form = new TOptionsForm(nullptr, &ScreenOptions());
    form->LoadFromOptions();
    form->Pages()->setCurrentIndex(page);
    // The inner tabs are looked up by object name; if none is found, the sound index is ignored.
    if (auto* sounds = form->findChild<QTabWidget*>(QStringLiteral("pcSounds")))
        sounds->setCurrentIndex(soundPage);
    return form;
}

const TScreenRegistrar connection("OptionsForm-Connection", [] { return BuildOptionsPage(0); });
const TScreenRegistrar apiNotice("OptionsForm-Connection-notice", [] {
    // click() emits the signals of a real click, so handlers that listen for clicks run too, which
    // setChecked() alone would not ensure.
    QWidget* form = BuildOptionsPage(0);
    // The user has just chosen the other interface.
    form->findChild<QRadioButton*>(QStringLiteral("rbStreamAPI"))->click();
    return form;
});
const TScreenRegistrar appearance("OptionsForm-Appearance", [] { return BuildOptionsPage(1); });
const TScreenRegistrar trading("OptionsForm-Trading", [] { return BuildOptionsPage(2); });
const TScreenRegistrar greeningUp("OptionsForm-GreeningUp", [] { return BuildOptionsPage(3); });
const TScreenRegistrar errors("OptionsForm-Errors", [] { return BuildOptionsPage(4); });
const TScreenRegistrar log("OptionsForm-Log", [] { return BuildOptionsPage(5); });
const TScreenRegistrar wom("OptionsForm-WoM", [] { return BuildOptionsPage(6); });
const TScreenRegistrar sound("OptionsForm-Sound", [] { return BuildOptionsPage(7); });
// Page 7 is the sound page again, this time with its second inner tab open.
const TScreenRegistrar soundFile("OptionsForm-Sound-InPlay", [] { return BuildOptionsPage(7, 1); });
const TScreenRegistrar stakeButtons("OptionsForm-StakeButtons", [] { return BuildOptionsPage(8); });
const TScreenRegistrar raceTimer("OptionsForm-RaceTimer", [] { return BuildOptionsPage(9); });
const TScreenRegistrar shortcuts("OptionsForm-Shortcuts", [] { return BuildOptionsPage(10); });
const TScreenRegistrar marketMenu("OptionsForm-MarketMenu", [] { return BuildOptionsPage(11); });
const TScreenRegistrar dataRefresh("OptionsForm-DataRefresh", [] { return BuildOptionsPage(12); });
const TScreenRegistrar integrations("OptionsForm-Integrations", [] { return BuildOptionsPage(13); });

const TScreenRegistrar editShortcut("EditShortCutDialog", [] {
    auto* dialog = new TEditShortCutDialog;
    dialog->Load(*ScreenOptions().SC_CancelAll());
    // The cast makes the lambda's deduced return type QWidget*, like that of the other builders
    // here.
    return static_cast<QWidget*>(dialog);
});

} // namespace
