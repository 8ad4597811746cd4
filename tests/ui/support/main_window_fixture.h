#pragma once

#include <tests/ui/support/dialog_driver_fixture.h>

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <memory>

class TAppData;
class TExchangeDouble;
class QMenu;
class TMainForm;

// The main window as the program makes it (the window, then the data module,
// shown), driven as a user would: the login and logout by a click on the
// account panel's button, the login dialog answered through the dialog
// driver. The exchange is whatever the endpoint table points at: the tests'
// local exchange, or one the tools run in-process (StartToolExchange).
class TMainWindowHarness {
public:
    TMainWindowHarness();
    // Frees the window without the quit question (its end still logs out
    // and stops the queue and the market manager).
    ~TMainWindowHarness();
    TMainWindowHarness(const TMainWindowHarness&) = delete;
    TMainWindowHarness& operator=(const TMainWindowHarness&) = delete;

    TMainForm& Form() const { return *FForm; }
    // False once Destroy ran.
    bool Alive() const { return FForm != nullptr; }
    // Every text panel `panel` showed, in order.
    QStringList StatusHistory(int panel) const;

    // Queues the answer of the next login dialog: the credentials typed,
    // then "OK" clicked; or "Cancel" clicked.
    void AnswerLogin(const QString& user, const QString& password);
    void CancelLogin();
    // A click through the window on the log in / log out button.
    void ClickLoginLogout();
    // Waits (event loop running) for a finished login or a login error; true
    // when logged in.
    bool WaitForLogin();
    bool WaitForLogout();
    // The whole login with the default account of the local exchange.
    bool LogIn(const QString& user = QStringLiteral("trader"),
        const QString& password = QStringLiteral("letmein-7"));
    bool LogOut();

    // A click on the title of one of the menu bar's menus: that menu once it
    // shows (none when it has no such title or does not show).
    QMenu* OpenMenu(const QString& title);
    // Clicks through the menus as a user does: a title of the menu bar, then
    // the items by caption (a submenu opens by its click). False, with the
    // menus left open, when an item is missing, hidden or disabled.
    bool ClickMenu(const QStringList& path);

    TDialogDriver Driver;

    // Frees the window now (as the harness's end does).
    void Destroy();
    // Hands the window over (with its data module, which it then owns); its
    // status texts are no longer kept.
    TMainForm* Release();

private:
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TAppData> FAppData;
    std::vector<QStringList> FHistory;
    // Writes the window's status texts to FHistory: cut when the window is
    // handed over, which outlives the harness.
    QMetaObject::Connection FHistoryConnection;
};

// A test's end of the window it logged in with: logged out when it still is,
// freed, and the market manager and watch list the session left forgotten,
// so that the next test starts from none.
void EndMainWindow(std::unique_ptr<TMainWindowHarness>& harness);

// For the tools that show the window against an exchange of their own: the
// local exchange started once for the process, with the default account's
// vendor client id 4711, and the endpoint table pointed at it with its CA
// trusted; settings and data go to a scratch folder of the process.
TExchangeDouble& StartToolExchange();
// The tool's local exchange again, with the endpoint table pointed back at it
// (another scene may have pointed it at an exchange of its own).
TExchangeDouble& UseToolExchange();
// The endpoint table pointed at `exchange`, its CA trusted.
void PointEndpointsAt(TExchangeDouble& exchange);
