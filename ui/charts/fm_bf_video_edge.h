#pragma once

#include <model/app_options.h>

#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtGlobal>

#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QNetworkCookie;
class QWebEnginePage;
class QWebEngineView;
class TReadOnlyMarket;
class TVideoWebPage;

// The exchange's live video of an event in an embedded browser. There is one
// window at most: asking for another event (for races, another market)
// replaces it. The player page is logged in with the session's "ssoid"
// cookie, set in the browser's cookie store for as long as the window is
// open; after each load the window takes the size of the player in the page
// and the page's right-click opens the window's own menu.
//
// Placement follows the options: an independent window has no parent and
// stays on top when "Always on Top" is checked; otherwise "Always on Top"
// keeps it above the main window, and without it the window has no parent.
class TBFVideoEdgeForm : public QWidget {
    Q_OBJECT

public:
    TBFVideoEdgeForm();
    ~TBFVideoEdgeForm() override;
    Q_DISABLE_COPY_MOVE(TBFVideoEdgeForm)

    QMenuBar* MainMenu = nullptr;
    QMenu* PopupMenu = nullptr;
    QMenu* mnuVideoSize = nullptr;
    QMenu* mnuView = nullptr;
    QAction* cmdSmall = nullptr;
    QAction* cmdMedium = nullptr;
    QAction* cmdLarge = nullptr;
    QAction* cmdAlwaysOnTop = nullptr;
    QAction* cmdIndependentWindow = nullptr;

    QWebEngineView* Browser() const { return FEdge; }
    QWebEnginePage* Page() const;
    const QString& MarketKey() const { return FMarketId; }
    qint32 EventId() const { return FEventId; }
    bool UseMarketId() const { return FUseMarketId; }
    // Loads of the player page that have finished (each fit included).
    int LoadCount() const { return FLoadCount; }

    // Sets the market and loads the player page.
    void Start(const QString& marketKey, qint32 eventId, qint32 eventTypeId, const QString& eventName);
    // The size of the browser area (the client area below the menu bar).
    QSize ClientSize() const;

    // The player page: by market (races) or by event, with the size asked
    // of the player. Raises EEndpointError when the player has no address.
    static QUrl PlayerUrl(const QString& baseUrl, bool useMarketId, const QString& marketKey, qint32 eventId,
                          TVideoSize size);
    // The player's size in a document of the page (depth-first nodes with
    // "nodeName", "attributes" as name, value, ... and "children"), at 96
    // dpi: the element with id "playerContainer", else "playerFrame"; the
    // size on the element itself or on its first child that has one. False
    // when none is found.
    static bool FindPlayerSize(const QString& documentJson, QSize& size);
    // What the page reports of a right-click: the screen position; false for
    // any other message.
    static bool ReadContextMenuMessage(const QString& message, QPoint& position);
    static constexpr const char* MessageTag = "\x01skelvor-video ";

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateBrowser();
    void SetCookies();
    void DeleteCookies();
    void NavigateToPlayer();
    void NavigationCompleted(bool ok);
    void AdjustWindowSize();
    void ClickPlayer();
    void WebMessageReceived(const QString& message);
    void SetClientSize(const QSize& size);
    void UpdateMenuItems();
    void ApplyPlacement();
    void cmdSizeExecute(TVideoSize size);
    void cmdAlwaysOnTopExecute();
    void cmdIndependentWindowExecute();

    QWebEngineView* FEdge = nullptr;
    TVideoWebPage* FPage = nullptr;
    QActionGroup* FSizeGroup = nullptr;
    QString FMarketId;
    bool FUseMarketId = false;
    qint32 FEventId = 0;
    qint32 FEventTypeId = 0;
    bool FPlaced = false;
    int FLoadCount = 0;
    std::unique_ptr<QNetworkCookie> FCookie;
    QUrl FCookieOrigin;
};

// Shows the video of the market's event (of the market, for races).
void ShowBFVideo(TReadOnlyMarket* market);
// Closes the video window when there is one.
void CloseBFVideo();
// The video window; none when closed.
TBFVideoEdgeForm* BFVideoForm();
