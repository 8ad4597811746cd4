#include <exchange/custom_login.h>

TCustomLogin::~TCustomLogin() = default;

void TCustomLogin::DoComplete(const QString& token, const QString& username,
    const QString& extraInfoJson, bool simMode, const Exception* ex)
{
    // A copy: the handler may free this object (and its event) while it runs.
    const TCompleteEvent event = FOnComplete;
    if (event)
        event(this, token, username, extraInfoJson, simMode, ex);
}

void TCustomLogin::DoProgress(const QString& statusMsg)
{
    const TProgressEvent event = FOnProgress;
    if (event)
        event(this, statusMsg);
}
