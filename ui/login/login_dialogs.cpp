/*
 * Connects a session's requests for credentials and verification codes to modal dialogs; the
 * callbacks return only after the dialog closes, with its answer in `ok`. It also holds a
 * process-wide switch for the simulation choice, atomic so that threads can share it without a
 * lock.
 */
#include <ui/login/login_dialogs.h>

#include <exchange/exchange_session.h>
#include <ui/login/fm_login.h>
#include <ui/login/fm_verify_code.h>

#include <atomic>

void BindLoginDialogs(TBetfair& session)
{
    session.SetOnGetLoginParams(
        [](TObject*, QString& username, QString& password, TLoginDomain& loginDomain, bool& simMode,
            bool& ok) { ok = ShowLoginDialog(username, password, loginDomain, simMode); });
    session.SetOnGetVerificationCode([](TObject*, bool showError, QString& code, bool& ok) {
        ok = ShowVerifyCodeDialog(showError, code);
    });
}

namespace {

std::atomic<bool> GSimModeChoiceEnabled{true};

} // namespace

void SetSimModeChoiceEnabled(bool enabled)
{
    GSimModeChoiceEnabled.store(enabled);
}

bool SimModeChoiceEnabled()
{
    return GSimModeChoiceEnabled.load();
}
