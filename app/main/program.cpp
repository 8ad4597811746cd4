#include <app/main/program.h>

#include <app/keychain_secret_store.h>
#include <app/main/fm_main.h>
#include <app/main/instance_guard.h>
#include <app/main/small_windows.h>
#include <app/startup.h>
#include <app/update/check_for_updates.h>
#include <model/product_info.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/sounds.h>
#include <ui/controls/visual_styles.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <memory>

TProgramHooks DefaultProgramHooks()
{
    TProgramHooks hooks;
    hooks.CheckForUpdates = [] { return CheckForUpdates(false, false); };
    hooks.ConfirmNewInstance = [] { return ConfirmNewInstance(); };
    hooks.Exec = [] { return QApplication::exec(); };
    return hooks;
}

namespace {

// Places the window as it was left, else centred on the screen.
void RestorePlacement(TAppData& data, TMainForm& form)
{
    if (data.AppRegStorage.RestorePlacement(form))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.setGeometry(QStyle::alignedRect(
            Qt::LeftToRight, Qt::AlignCenter, form.size(), screen->availableGeometry()));
}

// The window and the data module, the message loop, and the placement kept.
int RunMainWindow(const TProgramHooks& hooks)
{
    QGuiApplication::setApplicationDisplayName(QLatin1String(ProductName));
    const auto form = std::make_unique<TMainForm>();
    // The main window's end is the program's end: a strategy editor or any
    // other window still open must not keep the loop running. Queued, so
    // that the closing finishes first.
    QObject::connect(form.get(), &TMainForm::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    TAppData data(form.get());
    RestorePlacement(data, *form);
    form->show();
    const int result = hooks.Exec ? hooks.Exec() : 0;
    data.AppRegStorage.SavePlacement(*form);
    return result;
}

} // namespace

int RunProgram(const TProgramHooks& hooks)
{
    ApplyStartupRules([] { return ProbeKeychainSecretStore(); });
    // The saved look before any window exists; it sets the signal colours
    // for the look it leaves active.
    InitVisualStyles(nullptr, hooks.StylesFolder.isEmpty() ? StylesFolder() : hooks.StylesFolder);
    InstallSoundAlerts();
    if (hooks.CheckForUpdates && !hooks.CheckForUpdates()) {
        FreeSoundAlertManager();
        // No window and no session: the log gets no closing line.
        ApplyShutdownRules(false);
        return 0;
    }
    int result = 0;
    try {
        const TInstanceGuard guard(hooks.GuardFolder);
        const bool start
            = !guard.AnotherInstance() || !hooks.ConfirmNewInstance || hooks.ConfirmNewInstance();
        if (start)
            result = RunMainWindow(hooks);
    } catch (...) {
        FreeSoundAlertManager();
        ApplyShutdownRules();
        throw;
    }
    FreeSoundAlertManager();
    ApplyShutdownRules();
    return result;
}
