/*
 * Builds the main window with its data module, logs it in and out, walks its menus by clicks, and
 * points the endpoint table at a local exchange. Each login queues its dialog answer on the driver
 * first and clicks the button second, because the dialog may run its own event loop inside that
 * click. The waits then pump events until the form's state shows the outcome. The functions at the
 * end need no harness and share one exchange per process.
 */
#include <tests/ui/support/main_window_fixture.h>

#include <app/main/fm_main.h>
#include <exchange/betfair_api.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <exchange/exchange_session.h>
#include <exchange/http_client.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/settings_file.h>
#include <tests/exchange_double/exchange_double.h>
#include <tests/exchange_double/test_certificates.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/dm_app_data.h>
#include <ui/login/fm_login.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int LoginWaitMs = 30000;

} // namespace

TMainWindowHarness::TMainWindowHarness()
    : FHistory(TMainForm::StatusPanelCount)
{
    AppOptions().SetLoginType(ltNative);
    FForm = std::make_unique<TMainForm>();
    FAppData = std::make_unique<TAppData>(FForm.get());
    // Connected before the window is shown, so texts set while it first appears are kept; those
    // set during construction are not.
    FHistoryConnection = QObject::connect(FForm.get(), &TMainForm::StatusTextChanged, FForm.get(),
        [this](int panel, const QString& text) {
            FHistory.at(static_cast<std::size_t>(panel)).append(text);
        });
    FForm->show();
    PumpEvents();
}

TMainWindowHarness::~TMainWindowHarness()
{
    // Done here rather than left to the members' own destruction, which would free FHistory before
    // the form, while the form can still send status texts to it.
    Destroy();
}

void TMainWindowHarness::Destroy()
{
    // The form goes first, so the data module still exists while the form's destructor runs. Both
    // pointers are empty afterwards, so a second call does nothing.
    FForm.reset();
    FAppData.reset();
}

TMainForm* TMainWindowHarness::Release()
{
    QObject::disconnect(FHistoryConnection);
    FAppData->setParent(FForm.get());
    // The form now deletes the data module as its child, so this pointer has to let go or it would
    // be deleted twice.
    FAppData.release();
    return FForm.release();
}

QStringList TMainWindowHarness::StatusHistory(int panel) const
{
    // A panel number outside the form's panel count throws std::out_of_range.
    return FHistory.at(static_cast<std::size_t>(panel));
}

void TMainWindowHarness::AnswerLogin(const QString& user, const QString& password)
{
    // The texts are captured by value, since the step runs after this call has returned.
    Driver.Then<TLoginForm>([user, password](TLoginForm* form) {
        // Into each box by a click, over whatever it held, as a person types.
        EXPECT_TRUE(ClickThroughWindow(form->edUserName));
        KeyThroughWindow(form, Qt::Key_A, Qt::ControlModifier);
        TypeThroughWindow(form, user);
        EXPECT_TRUE(ClickThroughWindow(form->edPassword));
        KeyThroughWindow(form, Qt::Key_A, Qt::ControlModifier);
        TypeThroughWindow(form, password);
        EXPECT_TRUE(ClickThroughWindow(form->btnOk));
    });
}

void TMainWindowHarness::CancelLogin()
{
    Driver.Then<TLoginForm>([](TLoginForm* form) { EXPECT_TRUE(ClickThroughWindow(form->btnCancel)); });
}

void TMainWindowHarness::ClickLoginLogout()
{
    EXPECT_TRUE(ClickThroughWindow(FForm->btnLoginLogout));
}

bool TMainWindowHarness::WaitForLogin()
{
    // The wait's own result is dropped: a failed login enables the action again too, so only the
    // form's login state tells the outcome.
    PumpUntil([this] { return FForm->cmdLoginLogout->isEnabled(); }, LoginWaitMs);
    return FForm->LoggedIn();
}

bool TMainWindowHarness::WaitForLogout()
{
    // Being logged out is not enough; the form must also have finished its work.
    return PumpUntil([this] { return !FForm->LoggedIn() && !FForm->IsBusy(); }, LoginWaitMs);
}

bool TMainWindowHarness::LogIn(const QString& user, const QString& password)
{
    AnswerLogin(user, password);
    ClickLoginLogout();
    return WaitForLogin();
}

bool TMainWindowHarness::LogOut()
{
    ClickLoginLogout();
    return WaitForLogout();
}

namespace {

QAction* ItemCalled(const QList<QAction*>& items, const QString& caption)
{
    // Captions are compared with the action's raw text, so a mnemonic's ampersand belongs in the
    // caption. The first match wins.
    for (QAction* item : items)
        if (item->text() == caption)
            return item;
    return nullptr;
}

} // namespace

QMenu* TMainWindowHarness::OpenMenu(const QString& title)
{
    QMenuBar* bar = FForm->ActionMainMenuBar;
    QAction* item = ItemCalled(bar->actions(), title);
    if (!item || !item->menu())
        return nullptr;
    if (!ClickThroughWindow(bar, bar->actionGeometry(item).center()))
        return nullptr;
    QMenu* menu = item->menu();
    return PumpUntil([menu] { return menu->isVisible(); }, LoginWaitMs) ? menu : nullptr;
}

// For a path of three captions, OpenMenu opens the first, the loop clicks the second and waits for
// its submenu, then clicks the third and returns true. A path with only a title opens that menu
// and still returns false, as no item was clicked.
bool TMainWindowHarness::ClickMenu(const QStringList& path)
{
    QMenu* menu = path.isEmpty() ? nullptr : OpenMenu(path.front());
    for (int i = 1; menu && i < path.size(); ++i) {
        QAction* item = ItemCalled(menu->actions(), path[i]);
        if (!item || !item->isVisible() || !item->isEnabled())
            return false;
        if (!ClickThroughWindow(menu, menu->actionGeometry(item).center()))
            return false;
        // Success is the click on the last item; whatever it opens or starts is not waited for.
        if (i + 1 == path.size())
            return true;
        // An item in the middle of the path without a submenu leaves this null, which ends the
        // loop with false.
        menu = item->menu();
        if (menu && !PumpUntil([menu] { return menu->isVisible(); }, LoginWaitMs))
            return false;
    }
    return false;
}

void EndMainWindow(std::unique_ptr<TMainWindowHarness>& harness)
{
    // The logout needs a living form, so it comes before the reset. Its result is not checked: the
    // window is freed either way. An empty harness is accepted, and the globals are still cleared.
    if (harness && harness->Alive() && harness->Form().LoggedIn())
        harness->LogOut();
    harness.reset();
    SetCurrentMarketManager(nullptr);
    ClearMWL();
}

TExchangeDouble& StartToolExchange()
{
    // The initialiser runs on the first call only. The exchange is never deleted, so references to
    // it hold until the process ends.
    static TExchangeDouble* exchange = [] {
        // Settings of a scratch folder, never the user's own (the tool that
        // starts it keeps its data folders in a scratch folder too).
        static QTemporaryDir scratch;
        // Paths and names are set before the settings file name is asked for, as QSettings objects
        // made earlier would not follow a changed path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
        QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
        RestrictSettingsFile(ProgramSettingsFileName());
        PreloadTrustedCertificates();
        auto* started = new TExchangeDouble;
        started->Start();
        started->UpdateAccount(TExchangeDouble::DefaultUserName,
            [](TDoubleAccount& account) { account.VendorClientId = 4711; });
        PointEndpointsAt(*started);
        return started;
    }();
    return *exchange;
}

TExchangeDouble& UseToolExchange()
{
    TExchangeDouble& exchange = StartToolExchange();
    // Needed because StartToolExchange sets the endpoints only on its first call.
    PointEndpointsAt(exchange);
    return exchange;
}

// The addresses are copied as text, so the exchange must be started already. Both video entries
// share one service address.
void PointEndpointsAt(TExchangeDouble& exchange)
{
    QHash<QString, QString> values;
    values.insert(QStringLiteral("BaseURL"), QString::fromStdString(exchange.BaseUrl()));
    values.insert(QStringLiteral("Stream"), QString::fromStdString(exchange.Stream().BaseUrl()));
    values.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    const QString liveVideo = QString::fromStdString(exchange.ServiceUrl(TExchangeDouble::LiveVideoService));
    values.insert(QStringLiteral("LiveVideo"), liveVideo);
    values.insert(QStringLiteral("VideoPlayer"), liveVideo);
    Endpoints().Apply(values);
    SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
}
