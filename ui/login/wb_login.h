#pragma once

#include <exchange/custom_login.h>

#include <QString>

// The web-page login: the exchange's own login page in a modal window
// (TWBLoginForm) handles passwords and codes; the token it hands over is
// reported like a native login's, with {"loginDomain": "<domain>"} and the
// simulation choice of the window. Cancelling is the silent abort; an error
// code of the page is the message of the failure.
//
// One window serves both browser kinds of the options; UseEdge is kept as
// the session chose it.
class TWBLogin : public TCustomLogin {
public:
    TWBLogin() = default;

    bool UseEdge() const { return FUseEdge; }
    void SetUseEdge(bool useEdge) { FUseEdge = useEdge; }

    // Runs the window modally and reports through OnComplete before it
    // returns.
    void Login(const QString& appKey) override;

private:
    bool FUseEdge = false;
};

// Makes the session's web-page logins TWBLogin objects.
void InstallWebLogin();
