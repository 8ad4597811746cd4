/*
 * Shows the video player page of a market or event in a fixed-size browser window, one at a time.
 * ShowBFVideo reuses or replaces the window; Start sets the session cookie and loads the address
 * from PlayerUrl. After a load, one script reports right-clicks and another returns the document
 * as JSON, from which FindPlayerSize gets the size to fit before the player is clicked. Menu
 * choices are saved in the options first and then applied. The browser profile is the login's, so
 * the cookie is removed again at close.
 */
#include <ui/charts/fm_bf_video_edge.h>

#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/charts/chart_window_host.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/dpi_utils.h>
#include <ui/login/fm_wb_login.h>
#include <ui/login/web_certificates.h>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QPointer>
#include <QScreen>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>
#include <functional>

namespace {

constexpr int DefaultClientWidth = 391;
constexpr int DefaultClientHeight = 274;
constexpr const char* VideoCaption = "Betfair Video";
constexpr const char* SessionCookieName = "ssoid";

// A QPointer turns null by itself when the window is destroyed, for instance together with an
// owner window, so no stale pointer is left here.
QPointer<TBFVideoEdgeForm>& GlobalForm()
{
    static QPointer<TBFVideoEdgeForm> form;
    return form;
}

// Reports the page's right-clicks in a tagged console message; the menu
// the page would show is the window's own.
constexpr const char* ContextMenuScript = R"JS(
(function () {
  "use strict";
  if (window.__skelvorVideoMenu) return;
  window.__skelvorVideoMenu = true;
  var tag = %1;
  var log = console.debug.bind(console);
  document.addEventListener("contextmenu", function (event) {
    event.preventDefault();
    log(tag + JSON.stringify({key: "contextmenu", value: {x: event.screenX, y: event.screenY}}));
  }, true);
})();
)JS";

// The document to the depth of the player: each node with its name, its
// attributes as name, value, ... and its element children.
constexpr const char* DocumentScript = R"JS(
(function () {
  "use strict";
  function node(element, depth) {
    var result = {nodeName: element.nodeName};
    if (element.attributes) {
      var attributes = [];
      for (var i = 0; i < element.attributes.length; ++i)
        attributes.push(element.attributes[i].name, element.attributes[i].value);
      result.attributes = attributes;
    }
    if (depth > 0 && element.children) {
      var children = [];
      for (var k = 0; k < element.children.length; ++k)
        children.push(node(element.children[k], depth - 1));
      result.children = children;
    }
    return result;
  }
  return JSON.stringify({root: node(document, 4)});
})();
)JS";

// Lets the JSON writer do the quoting: the text is written as a one-element array and the brackets
// are cut off. For a"b the array is ["a\"b"] and the result "a\"b", quotes included, ready to
// stand in a script.
QString ScriptStringLiteral(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The value after `name` in a flat attribute list ("" when absent).
QString AttributeValue(const QJsonArray& attributes, const QString& name)
{
    // Names sit at even positions and values behind them; the bound i + 1 skips a last name
    // without a value.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
        if (attributes[i].toString() == name)
            return attributes[i + 1].toString();
    }
    return {};
}

bool HasAttribute(const QJsonArray& attributes, const QString& name, const QString& value)
{
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
        if (attributes[i].toString() == name && attributes[i + 1].toString() == value)
            return true;
    }
    return false;
}

// A number of the page's attribute text, rounded; -1 when it is none.
int AttributeNumber(const QString& text)
{
    // The text "449.6" gives 450, while "100%", "640px" and an empty text give -1. The limit also
    // keeps the rounded value within int. A negative number comes back as it is, so callers test
    // for below zero rather than for -1.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 100000)
        return -1;
    return static_cast<int>(std::lround(value));
}

bool NodeSize(const QJsonObject& node, QSize& size)
{
    const QJsonArray attributes = node.value(QLatin1String("attributes")).toArray();
    const int width = AttributeNumber(AttributeValue(attributes, QStringLiteral("width")));
    const int height = AttributeNumber(AttributeValue(attributes, QStringLiteral("height")));
    // Both attributes are required; with one missing or not a number, size is left untouched so
    // that the caller can try another node.
    if (width < 0 || height < 0)
        return false;
    size = QSize(width, height);
    return true;
}

// The first node, depth first, whose id is `id`.
bool FindNode(const QJsonObject& node, const QString& id, QJsonObject& found, int depth = 0)
{
    // Bounds the recursion whatever JSON is passed in; DocumentScript itself goes four levels
    // below the document.
    if (depth > 64)
        return false;
    // The document node at the top carries no attributes, which reads as an empty list and so
    // matches no id.
    if (HasAttribute(node.value(QLatin1String("attributes")).toArray(), QStringLiteral("id"), id)) {
        found = node;
        return true;
    }
    const QJsonArray children = node.value(QLatin1String("children")).toArray();
    for (const QJsonValue& child : children) {
        if (child.isObject() && FindNode(child.toObject(), id, found, depth + 1))
            return true;
    }
    return false;
}

bool PlayerNodeSize(const QJsonObject& root, const QString& id, QSize& size)
{
    QJsonObject node;
    if (!FindNode(root, id, node))
        return false;
    // The node's own size comes first. If it has none, the first direct child with both attributes
    // decides; deeper descendants are not looked at.
    if (NodeSize(node, size))
        return true;
    const QJsonArray children = node.value(QLatin1String("children")).toArray();
    for (const QJsonValue& child : children) {
        if (child.isObject() && NodeSize(child.toObject(), size))
            return true;
    }
    return false;
}

} // namespace

// The page of the video window: the tagged reports of the page's script go
// to OnMessage, other console messages are dropped; new windows are refused.
class TVideoWebPage : public QWebEnginePage {
public:
    TVideoWebPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
    }

    // Empty means that reports are dropped. The window's handler captures the window, so its
    // destructor clears this before the page goes.
    std::function<void(const QString& message)> OnMessage;

protected:
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (OnMessage && message.startsWith(QLatin1String(TBFVideoEdgeForm::MessageTag)))
            OnMessage(message);
    }

    // Returning null makes the browser drop the request for a new window.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// ---- Pure parts ------------------------------------------------------------

QUrl TBFVideoEdgeForm::PlayerUrl(const QString& baseUrl, bool useMarketId, const QString& marketKey,
                                 qint32 eventId, TVideoSize size)
{
    // Thrown before anything is loaded; Start passes it on, and ShowBFVideo then deletes the
    // half-made window.
    if (baseUrl.isEmpty())
        throw EEndpointError(QStringLiteral("No valid https address is set for the VideoPlayer service (%1)")
                                 .arg(QLatin1String(TEndpoints::SettingsGroup)));
    QUrl url(baseUrl + QStringLiteral("/GetPlayer.do"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("allowPopup"), QStringLiteral("false"));
    // The player is addressed either by market or by event, not by both. A small video of market
    // 1.234 gets mID=1.234 with width=334 and height=250; the medium size sends no measures and
    // leaves them to the player.
    if (useMarketId)
        query.addQueryItem(QStringLiteral("mID"), marketKey);
    else
        query.addQueryItem(QStringLiteral("eID"), QString::number(eventId));
    query.addQueryItem(QStringLiteral("tr"), QStringLiteral("1"));
    if (size == vsSmall) {
        query.addQueryItem(QStringLiteral("width"), QStringLiteral("334"));
        query.addQueryItem(QStringLiteral("height"), QStringLiteral("250"));
    } else if (size == vsLarge) {
        query.addQueryItem(QStringLiteral("width"), QStringLiteral("600"));
        query.addQueryItem(QStringLiteral("height"), QStringLiteral("450"));
    }
    url.setQuery(query);
    return url;
}

bool TBFVideoEdgeForm::FindPlayerSize(const QString& documentJson, QSize& size)
{
    if (documentJson.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(documentJson.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonValue root = document.object().value(QLatin1String("root"));
    if (!root.isObject())
        return false;
    // The frame is tried when the container is absent or has no usable size. Empty text, broken
    // JSON or a missing root ends above with false, and size keeps its old value.
    return PlayerNodeSize(root.toObject(), QStringLiteral("playerContainer"), size)
        || PlayerNodeSize(root.toObject(), QStringLiteral("playerFrame"), size);
}

bool TBFVideoEdgeForm::ReadContextMenuMessage(const QString& message, QPoint& position)
{
    if (!message.startsWith(QLatin1String(MessageTag)))
        return false;
    // What follows the tag must be an object such as
    // {"key":"contextmenu","value":{"x":10,"y":20}}. The text comes from a web page, so each part
    // is checked, and position is written only once all of them hold.
    const QJsonDocument document = QJsonDocument::fromJson(message.mid(int(qstrlen(MessageTag))).toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("key")).toString() != QLatin1String("contextmenu"))
        return false;
    const QJsonValue value = object.value(QLatin1String("value"));
    if (!value.isObject())
        return false;
    const QJsonValue x = value.toObject().value(QLatin1String("x"));
    const QJsonValue y = value.toObject().value(QLatin1String("y"));
    if (!x.isDouble() || !y.isDouble())
        return false;
    const double px = x.toDouble();
    const double py = y.toDouble();
    // Keeps the rounded coordinates far inside the range of int.
    constexpr double Limit = 1e6;
    if (!std::isfinite(px) || !std::isfinite(py) || std::abs(px) > Limit || std::abs(py) > Limit)
        return false;
    position = QPoint(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)));
    return true;
}

// ---- The window ------------------------------------------------------------

TBFVideoEdgeForm::TBFVideoEdgeForm()
    : QWidget(nullptr)
{
    setObjectName(QStringLiteral("BFVideoEdgeForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText(VideoCaption));

    cmdSmall = new QAction(TranslateText("Small"), this);
    cmdSmall->setObjectName(QStringLiteral("cmdSmall"));
    cmdMedium = new QAction(TranslateText("Medium"), this);
    cmdMedium->setObjectName(QStringLiteral("cmdMedium"));
    cmdLarge = new QAction(TranslateText("Large"), this);
    cmdLarge->setObjectName(QStringLiteral("cmdLarge"));
    FSizeGroup = new QActionGroup(this);
    FSizeGroup->setExclusive(true);
    for (QAction* action : {cmdSmall, cmdMedium, cmdLarge}) {
        action->setCheckable(true);
        FSizeGroup->addAction(action);
    }
    // Connected to triggered, which setChecked does not emit. UpdateMenuItems can therefore set
    // the check marks without saving options or reloading the player.
    connect(cmdSmall, &QAction::triggered, this, [this] { cmdSizeExecute(vsSmall); });
    connect(cmdMedium, &QAction::triggered, this, [this] { cmdSizeExecute(vsMedium); });
    connect(cmdLarge, &QAction::triggered, this, [this] { cmdSizeExecute(vsLarge); });

    cmdAlwaysOnTop = new QAction(TranslateText("Always on Top"), this);
    cmdAlwaysOnTop->setObjectName(QStringLiteral("cmdAlwaysOnTop"));
    cmdAlwaysOnTop->setCheckable(true);
    connect(cmdAlwaysOnTop, &QAction::triggered, this, &TBFVideoEdgeForm::cmdAlwaysOnTopExecute);
    cmdIndependentWindow = new QAction(TranslateText("Independent Window"), this);
    cmdIndependentWindow->setObjectName(QStringLiteral("cmdIndependentWindow"));
    cmdIndependentWindow->setCheckable(true);
    connect(cmdIndependentWindow, &QAction::triggered, this, &TBFVideoEdgeForm::cmdIndependentWindowExecute);

    mnuVideoSize = new QMenu(TranslateText("V&ideo Size"), this);
    mnuVideoSize->setObjectName(QStringLiteral("mnuVideoSize"));
    mnuVideoSize->addActions({cmdSmall, cmdMedium, cmdLarge});
    mnuView = new QMenu(TranslateText("&View"), this);
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->addActions({cmdAlwaysOnTop, cmdIndependentWindow});

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->addMenu(mnuVideoSize);
    MainMenu->addMenu(mnuView);
    // The popup holds the same two submenus as the menu bar, so both show the same actions and one
    // update serves them together.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addMenu(mnuVideoSize);
    PopupMenu->addMenu(mnuView);
    for (QMenu* menu : {mnuVideoSize, mnuView, PopupMenu})
        connect(menu, &QMenu::aboutToShow, this, &TBFVideoEdgeForm::UpdateMenuItems);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);

    // The browser has to exist before the calls below: SetClientSize uses it without a check. The
    // menu marks also have to be set before Start, because NavigateToPlayer reads the size from
    // them.
    CreateBrowser();
    layout->addWidget(FEdge);
    UpdateMenuItems();
    ApplyPlacement();
    SetClientSize(QSize(ScaleToScreenDPI(DefaultClientWidth), ScaleToScreenDPI(DefaultClientHeight)));
}

TBFVideoEdgeForm::~TBFVideoEdgeForm()
{
    // Covers a window destroyed without a close event. After a normal close the cookie is already
    // gone and the call does nothing.
    DeleteCookies();
    if (FPage)
        FPage->OnMessage = nullptr;
    // The page goes before the profile it lives on.
    delete FEdge;
    FEdge = nullptr;
}

QWebEnginePage* TBFVideoEdgeForm::Page() const
{
    return FPage;
}

void TBFVideoEdgeForm::CreateBrowser()
{
    delete FEdge;
    FEdge = new QWebEngineView(this);
    FEdge->setObjectName(QStringLiteral("FEdge"));
    // The view is the page's parent, so deleting the view deletes the page too. The profile is
    // shared with the login and is not owned here.
    FPage = new TVideoWebPage(LoginBrowserProfile(), FEdge);
    FEdge->setPage(FPage);
    // The view opens no menu of its own; PopupMenu is shown from the right-click that the page's
    // script reports.
    FEdge->setContextMenuPolicy(Qt::NoContextMenu);
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    FPage->OnMessage = [this](const QString& message) { WebMessageReceived(message); };
    connect(FPage, &QWebEnginePage::loadFinished, this, &TBFVideoEdgeForm::NavigationCompleted);
    connect(FPage, &QWebEnginePage::certificateError, this, &DecideCertificateError);
}

void TBFVideoEdgeForm::Start(const QString& marketKey, qint32 eventId, qint32 eventTypeId, const QString& eventName)
{
    FMarketId = marketKey;
    FEventId = eventId;
    FEventTypeId = eventTypeId;
    // Decides for the life of this window whether the player is asked for the market or for the
    // event.
    FUseMarketId = IsRacingEventType(eventTypeId);
    setWindowTitle(eventName + QStringLiteral(" - ") + TranslateText(VideoCaption));
    // The cookie has to be handed to the store before the page is requested. SetCookies returns
    // quietly without a token or address; a missing address is then reported by the exception from
    // NavigateToPlayer.
    SetCookies();
    NavigateToPlayer();
}

QSize TBFVideoEdgeForm::ClientSize() const
{
    return FEdge ? FEdge->size() : QSize();
}

void TBFVideoEdgeForm::SetClientSize(const QSize& size)
{
    // A fixed border: the window is exactly the menu bar and the player.
    const int menuHeight = MainMenu->sizeHint().height();
    FEdge->setFixedSize(size);
    setFixedSize(size.width(), size.height() + menuHeight);
}

void TBFVideoEdgeForm::SetCookies()
{
    // Takes out the cookie of an earlier call first, since FCookie can remember just one for
    // removal.
    DeleteCookies();
    const QString token = GetGlobalSessionToken();
    const TLoginDomain domain = GetGlobalLoginDomain();
    const QString base = Endpoints().BaseUrl(erVideoPlayer, domain);
    if (token.isEmpty() || base.isEmpty())
        return;
    // Set as an object in the profile's store: nothing in the token can
    // change what is set. Secure and HttpOnly, for this session only.
    QNetworkCookie cookie(QByteArray(SessionCookieName), token.toUtf8());
    const QString cookieDomain = Endpoints().CookieDomain(domain);
    // A domain is set only when it begins with a dot, which shares the cookie with subdomains.
    // Otherwise the cookie belongs to the host of the origin address alone.
    if (cookieDomain.startsWith(QLatin1Char('.')))
        cookie.setDomain(cookieDomain);
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(true);
    cookie.setHttpOnly(true);
    // The cookie and its origin are kept because the store needs the same pair to delete it.
    FCookie = std::make_unique<QNetworkCookie>(cookie);
    FCookieOrigin = QUrl(base);
    LoginBrowserProfile()->cookieStore()->setCookie(*FCookie, FCookieOrigin);
}

void TBFVideoEdgeForm::DeleteCookies()
{
    // Removes the one cookie this window set and leaves the rest of the shared profile alone.
    // Resetting FCookie makes further calls harmless, as close and destructor both come here.
    if (!FCookie)
        return;
    LoginBrowserProfile()->cookieStore()->deleteCookie(*FCookie, FCookieOrigin);
    FCookie.reset();
    FCookieOrigin = QUrl();
}

void TBFVideoEdgeForm::NavigateToPlayer()
{
    const QString base = Endpoints().BaseUrl(erVideoPlayer, GetGlobalLoginDomain());
    // The check marks decide, not the options: when an action triggers, it is already checked.
    // With neither small nor large checked the size is medium.
    TVideoSize size = vsMedium;
    if (cmdSmall->isChecked())
        size = vsSmall;
    else if (cmdLarge->isChecked())
        size = vsLarge;
    FPage->load(PlayerUrl(base, FUseMarketId, FMarketId, FEventId, size));
}

void TBFVideoEdgeForm::NavigationCompleted(bool ok)
{
    if (!ok) {
        // A failed load counts as finished at once; a successful one counts in AdjustWindowSize,
        // after the window has been fitted and the player clicked.
        ++FLoadCount;
        return;
    }
    // Run after each successful load, because a new document does not have the listener of the
    // previous one. A flag in the page keeps a second run from adding another.
    FPage->runJavaScript(QString::fromLatin1(ContextMenuScript).arg(ScriptStringLiteral(QLatin1String(MessageTag))),
                         QWebEngineScript::MainWorld);
    AdjustWindowSize();
}

void TBFVideoEdgeForm::AdjustWindowSize()
{
    // The result arrives later, when the window may already be deleted, so the callback holds a
    // guarded pointer and not a plain this.
    QPointer<TBFVideoEdgeForm> self(this);
    // The application world sees the same document but is kept apart from the page's own scripts
    // and their variables.
    FPage->runJavaScript(QLatin1String(DocumentScript), QWebEngineScript::ApplicationWorld,
                         [self](const QVariant& result) {
                             if (!self)
                                 return;
                             QSize size;
                             // When no size is found the window keeps the one it has, and the
                             // steps below still run.
                             if (FindPlayerSize(result.toString(), size))
                                 self->SetClientSize(
                                     QSize(ScaleToScreenDPI(size.width()), ScaleToScreenDPI(size.height())));
                             if (self->FPage)
                                 self->FPage->runJavaScript(QStringLiteral("document.body.style.overflow = 'hidden';"),
                                                            QWebEngineScript::ApplicationWorld);
                             self->ClickPlayer();
                             ++self->FLoadCount;
                         });
}

void TBFVideoEdgeForm::ClickPlayer()
{
    // Starts the player as a click of the user would.
    QWidget* target = FEdge ? FEdge->focusProxy() : nullptr;
    if (!target)
        return;
    const QPoint centre(FEdge->width() / 2, FEdge->height() / 2);
    const QPointF global = target->mapToGlobal(QPointF(centre));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    // The last button argument is the state after the event: the left button is down for the press
    // and no button for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

void TBFVideoEdgeForm::WebMessageReceived(const QString& message)
{
    QPoint position;
    // Reports that fail the check are ignored. The position is in screen coordinates, which is
    // what popup expects.
    if (ReadContextMenuMessage(message, position))
        PopupMenu->popup(position);
}

void TBFVideoEdgeForm::UpdateMenuItems()
{
    // False while the constructor runs, as nothing is visible yet, so the size actions begin
    // disabled; the call from showEvent enables them.
    const bool browser = FEdge && FPage && FEdge->isVisible();
    for (QAction* action : {cmdSmall, cmdMedium, cmdLarge})
        action->setEnabled(browser);
    const TOptions& options = AppOptions();
    // The marks follow the saved options, and any value other than small or large shows as medium.
    // The group is exclusive, so checking one action clears the other two.
    switch (options.VideoSize()) {
    case vsLarge:
        cmdLarge->setChecked(true);
        break;
    case vsSmall:
        cmdSmall->setChecked(true);
        break;
    default:
        cmdMedium->setChecked(true);
        break;
    }
    cmdIndependentWindow->setChecked(options.VideoIndependent());
    cmdAlwaysOnTop->setChecked(options.VideoAlwaysOnTop());
}

void TBFVideoEdgeForm::ApplyPlacement()
{
    UpdateMenuItems();
    const bool independent = AppOptions().VideoIndependent();
    const bool onTop = AppOptions().VideoAlwaysOnTop();
    QWidget* parent = nullptr;
    // On top and not independent, the window belongs to the host's window and stays above that. On
    // top and independent, it has no owner and stays above all windows through the flag further
    // down. Not on top, it is a plain window in either case, as it is when no host is registered.
    if (!independent && onTop) {
        if (IChartWindowHost* host = ChartWindowHost())
            parent = host->HostWidget();
    }
    // Owned, a dialog-type window: X11 keeps only such transient windows
    // above their owner.
    Qt::WindowFlags flags = (parent ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    if (independent && onTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Nothing to change, so the window is spared the hiding that setParent brings.
    if (parentWidget() == parent && windowFlags() == flags)
        return;
    // setParent hides the window, so its visibility and place are read beforehand and put back
    // afterwards.
    const bool visible = isVisible();
    const QPoint place = pos();
    setParent(parent, flags);
    if (visible) {
        move(place);
        show();
    }
}

void TBFVideoEdgeForm::cmdSizeExecute(TVideoSize size)
{
    TOptions& options = AppOptions();
    // Writes the options only on a change, but loads the player in any case, so picking the
    // current size again reloads the video.
    if (options.VideoSize() != size) {
        options.SetVideoSize(size);
        options.WriteOptions();
    }
    NavigateToPlayer();
}

void TBFVideoEdgeForm::cmdAlwaysOnTopExecute()
{
    TOptions& options = AppOptions();
    // The action has already switched when it triggers, so isChecked is the new state. It must be
    // stored before ApplyPlacement, which reads the options and not the action.
    options.SetVideoAlwaysOnTop(cmdAlwaysOnTop->isChecked());
    options.WriteOptions();
    ApplyPlacement();
}

void TBFVideoEdgeForm::cmdIndependentWindowExecute()
{
    TOptions& options = AppOptions();
    // Stored first for the same reason: ApplyPlacement works from the options.
    options.SetVideoIndependent(cmdIndependentWindow->isChecked());
    options.WriteOptions();
    ApplyPlacement();
}

void TBFVideoEdgeForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    UpdateMenuItems();
    // ApplyPlacement shows the window again after changing its owner; without this flag that would
    // put it back at the saved place.
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, true);
}

void TBFVideoEdgeForm::closeEvent(QCloseEvent* event)
{
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, true);
    DeleteCookies();
    // Deletion follows later, so the global pointer is cleared now and the next ShowBFVideo
    // creates a new window instead of raising this one.
    if (GlobalForm() == this)
        GlobalForm() = nullptr;
    QWidget::closeEvent(event);
}

// ---- Entry points ------------------------------------------------------------

void ShowBFVideo(TReadOnlyMarket* market)
{
    if (!market)
        return;
    const QString marketKey = QStringLiteral("%1.%2").arg(market->ExchangeId()).arg(market->MarketId());
    const qint32 eventTypeId = market->EventTypeId();
    qint32 eventId = market->EventId();
    QString eventName;
    {
        // The lock is held just long enough to copy the name and is released before any window
        // work.
        auto info = market->MarketInfo().ReadLocked();
        eventName = info->EventName().trimmed();
    }
    const bool racing = IsRacingEventType(eventTypeId);
    QPointer<TBFVideoEdgeForm>& form = GlobalForm();
    // Racing compares the market, other sports the event. Two markets of one football match
    // therefore share a window, while two races each need their own player.
    if (form && ((racing && form->MarketKey() != marketKey) || (!racing && form->EventId() != eventId))) {
        // form refers to the global pointer, which closeEvent sets to null, so a copy is needed to
        // reach the old window. Deleting it at once, instead of waiting for Qt, ends its page and
        // cookie before the new window sets its own.
        QPointer<TBFVideoEdgeForm> old = form;
        old->close();
        delete old.data();
    }
    if (!form) {
        auto* created = new TBFVideoEdgeForm;
        try {
            created->Start(marketKey, eventId, eventTypeId, eventName);
            created->show();
        } catch (...) {
            delete created;
            throw;
        }
        // Registered only after Start and show have succeeded, so a failure leaves no window
        // behind and the error goes to the caller.
        form = created;
    }
    if (form->isMinimized())
        form->showNormal();
    form->raise();
    form->activateWindow();
}

void CloseBFVideo()
{
    // The close event saves the placement, removes the cookie and clears the global pointer; Qt
    // deletes the window afterwards.
    if (QPointer<TBFVideoEdgeForm>& form = GlobalForm())
        form->close();
}

TBFVideoEdgeForm* BFVideoForm()
{
    return GlobalForm();
}
