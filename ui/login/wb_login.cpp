/*
 * Runs the browser login window modally and turns the way it closed into one DoComplete call: a
 * token, an error code or an abort. InstallWebLogin registers the factory that creates these
 * logins.
 */
#include <ui/login/wb_login.h>

#include <exchange/exchange_session.h>
#include <exchange/native_login.h>
#include <model/exception.h>
#include <ui/login/fm_wb_login.h>

#include <QCheckBox>

#include <memory>

void TWBLogin::Login(const QString& appKey)
{
    // The session may let go of us inside OnComplete.
    const std::shared_ptr<TCustomLogin> self = weak_from_this().lock();
    TWBLoginForm form;
    form.FProxyUsername.clear();
    form.FProxyPassword.clear();
    form.SetOnProgress([this](TObject*, const QString& text) { DoProgress(text); });
    form.FAppKey = appKey;
    const bool ok = form.exec() == QDialog::Accepted;
    // The callback captures `this`, so it is removed as soon as the modal run is over.
    form.SetOnProgress({});
    if (ok && !form.FSessionToken.isEmpty()) {
        DoComplete(form.FSessionToken, form.FUsername, TIndyLogin2::ExtraInfoJson(form.FLoginDomain),
            form.chkSimMode->isChecked(), nullptr);
    } else if (ok && !form.FErrorCode.isEmpty()) {
        const Exception error(form.FErrorCode);
        DoComplete(QString(), form.FUsername, QString(), form.chkSimMode->isChecked(), &error);
    } else {
        // Cancel ends here, and so does an accepted window that holds neither token nor error
        // code.
        const EAbort abort {QLatin1String(LoginAbortMessage)};
        DoComplete(QString(), QString(), QString(), form.chkSimMode->isChecked(), &abort);
    }
}

void InstallWebLogin()
{
    SetWebLoginMaker([](bool useEdge) {
        auto login = std::make_shared<TWBLogin>();
        login->SetUseEdge(useEdge);
        return login;
    });
}
