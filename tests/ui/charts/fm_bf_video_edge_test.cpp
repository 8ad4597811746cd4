/*
 * Tests the video window at two levels. The static helpers that build the player's address, find
 * its size in a document dump and read page messages are checked with tables of cases and no
 * browser. The rest opens the real window on the local exchange's player page and looks at the
 * request that arrived, the window's size, parent and flags, and the session cookie. Loading is
 * asynchronous, so those tests wait on the window's load count before looking at the page or its
 * size. One global window, the global options and a shared browser profile link the tests, so the
 * fixture resets or watches them.
 */
#include <ui/charts/fm_bf_video_edge.h>

#include <automation/auto_market.h>
#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <model/app_options.h>
#include <model/market_records.h>
#include <model/settings_store.h>
#include <ui/charts/chart_window_host.h>
#include <ui/controls/dpi_utils.h>
#include <ui/login/fm_wb_login.h>
#include <ui/login/web_engine_setup.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/ui/support/web_engine_sanitizer.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkCookie>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <utility>


namespace {

// An upper limit for each wait on the browser, not a delay: a wait ends as soon as its condition
// holds.
constexpr int PageTimeoutMs = 45000;

// ---- Without a browser -------------------------------------------------------

TEST(BFVideoPlayerUrl, ByMarketForRacesByEventOtherwiseWithTheSize)
{
    const QString base = QStringLiteral("https://videoplayer.example.com");
    struct TCase {
        bool UseMarket;
        TVideoSize Size;
        const char* Expected;
    };
    const TCase cases[] = {
        {true, vsMedium, "https://videoplayer.example.com/GetPlayer.do?allowPopup=false&mID=1.234&tr=1"},
        {false, vsMedium, "https://videoplayer.example.com/GetPlayer.do?allowPopup=false&eID=31797631&tr=1"},
        {true, vsSmall,
         "https://videoplayer.example.com/GetPlayer.do?allowPopup=false&mID=1.234&tr=1&width=334&height=250"},
        {false, vsLarge,
         "https://videoplayer.example.com/GetPlayer.do?allowPopup=false&eID=31797631&tr=1&width=600&height=450"},
    };
    // Comparing the whole encoded address also pins the order of the parameters and shows that
    // just one of mID and eID is sent. Medium adds no size, small adds 334 by 250 and large 600 by
    // 450.
    for (const TCase& c : cases) {
        EXPECT_EQ(TBFVideoEdgeForm::PlayerUrl(base, c.UseMarket, QStringLiteral("1.234"), 31797631, c.Size)
                      .toString(QUrl::FullyEncoded),
                  QLatin1String(c.Expected));
    }
    // An empty base address is refused with an exception, not turned into a relative address.
    EXPECT_THROW(TBFVideoEdgeForm::PlayerUrl(QString(), true, QStringLiteral("1.2"), 3, vsLarge), EEndpointError);
}

TEST(BFVideoFitter, FindsThePlayersSizeInTheDocument)
{
    // Wraps the given nodes in a document, HTML and BODY, so the search has to go down to them.
    // Attributes form one flat list in which names and values alternate.
    const auto document = [](const char* body) {
        return QStringLiteral(R"({"root":{"nodeName":"#document","children":[{"nodeName":"HTML","attributes":[],)"
                              R"("children":[{"nodeName":"BODY","attributes":[],"children":[%1]}]}]}})")
            .arg(QLatin1String(body));
    };
    struct TCase {
        const char* Name;
        QString Json;
        bool Found;
        QSize Size;
    };
    // The container is tried first, then its children in order, then the frame. In the second case
    // the SPAN is passed over because its width is no number, the next child gives 600 by 449.6,
    // rounded to 600 by 450, and the later 1 by 1 is not reached. In the case with the id as a
    // value, the pairs read class=id and playerContainer=x, so a search for neighbouring words
    // would wrongly match.
    const TCase cases[] = {
        {"size on the container",
         document(R"({"nodeName":"DIV","attributes":["id","playerContainer","width","640","height","360"]})"), true,
         QSize(640, 360)},
        {"size on the first child that has one",
         document(R"({"nodeName":"DIV","attributes":["id","playerContainer"],"children":[)"
                  R"({"nodeName":"SPAN","attributes":["width","x"]},)"
                  R"({"nodeName":"DIV","attributes":["width","600","height","449.6"]},)"
                  R"({"nodeName":"DIV","attributes":["width","1","height","1"]}]})"),
         true, QSize(600, 450)},
        {"only the frame",
         document(R"({"nodeName":"DIV","attributes":["id","playerFrame","height","250","width","334"]})"), true,
         QSize(334, 250)},
        {"a container without a size falls back to the frame",
         document(R"({"nodeName":"DIV","attributes":["id","playerContainer"]},)"
                  R"({"nodeName":"DIV","attributes":["id","playerFrame","width","334","height","250"]})"),
         true, QSize(334, 250)},
        {"none", document(R"({"nodeName":"DIV","attributes":["id","other","width","5","height","5"]})"), false,
         QSize()},
        {"negative size", document(R"({"nodeName":"DIV","attributes":["id","playerFrame","width","-5","height","5"]})"),
         false, QSize()},
        {"an id as a value of another attribute",
         document(R"({"nodeName":"DIV","attributes":["class","id","playerContainer","x","width","5","height","5"]})"),
         false, QSize()},
        {"not JSON", QStringLiteral("<html>"), false, QSize()},
        {"no root", QStringLiteral(R"({"node":{}})"), false, QSize()},
        {"empty", QString(), false, QSize()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from a size that no case expects, so a search that reports success without
        // writing a result fails. After a failed search the size is not looked at.
        QSize size(-7, -7);
        EXPECT_EQ(TBFVideoEdgeForm::FindPlayerSize(c.Json, size), c.Found);
        if (c.Found) {
            EXPECT_EQ(size, c.Size);
        }
    }
}

TEST(BFVideoMessages, OnlyAContextMenuWithFiniteNumbersIsActedOn)
{
    // The tag is the prefix that marks a console line as the window's own message; the last case
    // is well formed but lacks it and is refused.
    const QString tag = QLatin1String(TBFVideoEdgeForm::MessageTag);
    struct TCase {
        QString Message;
        bool Accepted;
        QPoint Position;
    };
    // Coordinates are rounded, 80.6 to 81. A number written as a string is refused, and so is
    // 1e300, which is finite but far beyond what a QPoint can hold.
    const TCase cases[] = {
        {tag + QStringLiteral(R"({"key":"contextmenu","value":{"x":120,"y":80.6}})"), true, QPoint(120, 81)},
        {tag + QStringLiteral(R"({"key":"contextmenu","value":{"x":"120","y":80}})"), false, {}},
        {tag + QStringLiteral(R"({"key":"contextmenu","value":{"x":1e300,"y":80}})"), false, {}},
        {tag + QStringLiteral(R"({"key":"contextmenu","value":[1,2]})"), false, {}},
        {tag + QStringLiteral(R"({"key":"other","value":{"x":1,"y":2}})"), false, {}},
        {tag + QStringLiteral(R"({"key":"contextmenu"})"), false, {}},
        {tag + QStringLiteral("not json"), false, {}},
        {QStringLiteral(R"({"key":"contextmenu","value":{"x":1,"y":2}})"), false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        QPoint position;
        EXPECT_EQ(TBFVideoEdgeForm::ReadContextMenuMessage(c.Message, position), c.Accepted);
        if (c.Accepted) {
            EXPECT_EQ(position, c.Position);
        }
    }
}

// ---- With the browser on the local exchange's player page ---------------------

// A main window to keep the video above.
class TTestHost : public IChartWindowHost {
public:
    // Serves as the parent when the video is to stay above the main window, so it must outlive the
    // video form.
    QWidget Window;
    QWidget* HostWidget() override { return &Window; }
    bool HostMinimized() const override { return false; }
};

// The video window with the real browser, offscreen, against the player page
// of the local exchange. The browser runs without Chromium's sandbox here, as
// in the web login's tests.
class BFVideoTest : public TExchangeDoubleTest {
public:
    static void SetUpTestSuite()
    {
        // Chromium reads its flags from the environment when the engine starts, so they are set
        // before the base set-up and before a test touches the profile. Flags already present are
        // passed in to be built upon.
        qputenv(ChromiumFlagsVariable, ChromiumFlagsWithoutSandbox(qgetenv(ChromiumFlagsVariable)));
        TExchangeDoubleTest::SetUpTestSuite();
    }

protected:
    static constexpr const char* PlayerRoute = "live-video:/GetPlayer.do";
    static constexpr qint32 RaceEvent = 28090001;
    static constexpr qint32 SoccerEvent = 28090002;

    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        // The window takes the session from this global token; the race test later looks for it in
        // the ssoid cookie sent to the player page.
        SetGlobalSessionToken(QString::fromStdString(Token));
        // The options are global and the tests change them through the menu, so each test sets its
        // starting point here: large, not independent, on top.
        AppOptions().SetVideoSize(vsLarge);
        AppOptions().SetVideoIndependent(false);
        AppOptions().SetVideoAlwaysOnTop(true);
        SetChartWindowHost(&Host);
        // The cookie store reports changes through signals, so a set is kept in step with them.
        // Watcher is the context object: when the fixture goes, the connections go too, although
        // the profile is shared and may live on.
        QWebEngineCookieStore* store = LoginBrowserProfile()->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &Watcher, [this](const QNetworkCookie& cookie) {
            if (cookie.name() == "ssoid")
                SessionCookies.insert(cookie.value());
        });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &Watcher,
                         [this](const QNetworkCookie& cookie) {
                             if (cookie.name() == "ssoid")
                                 SessionCookies.remove(cookie.value());
                         });
    }
    void TearDown() override
    {
        CloseBFVideo();
        // Closing normally leaves no current window, and deleting a null pointer does nothing;
        // this catches one that is still registered.
        delete BFVideoForm();
        // Host is a member of the fixture, so the global pointer to it is cleared once the window
        // that may use it as a parent has gone.
        SetChartWindowHost(nullptr);
        ClearGlobalSessionToken();
    }

    // Builds a market the way the program receives one, from an encoded information record. The
    // event type decides how the video is asked for: in these tests 7 and 4339 go by market and 1
    // by event.
    static std::shared_ptr<TAutoMarket> Market(qint32 marketId, qint32 eventId, qint32 eventTypeId,
                                               const char* eventName)
    {
        TMarketInfoRecord record;
        record.ExchangeId = 1;
        record.MarketId = marketId;
        record.EventId = eventId;
        record.EventName = QLatin1String(eventName);
        record.EventTypeId = eventTypeId;
        record.MarketName = QStringLiteral("Market");
        record.BettingType = mtOdds;
        record.MarketType = QStringLiteral("WIN");
        auto market = std::make_shared<TAutoMarket>(1, marketId);
        market->ApplyMarketData(EncodeMarketInfoRecord(record), QString(), QString());
        return market;
    }

    // Waits for the window's `count`th finished load.
    static bool WaitForLoad(TBFVideoEdgeForm* form, int count = 1)
    {
        return QTest::qWaitFor([&] { return form && form->LoadCount() >= count; }, PageTimeoutMs);
    }
    static QString PageText(QWebEnginePage* page, const QString& script)
    {
        // The script answers later through a callback. The result is shared with it, so an answer
        // that comes after the wait has given up still has somewhere to go.
        auto result = std::make_shared<std::pair<bool, QVariant>>();
        page->runJavaScript(script, [result](const QVariant& value) { *result = {true, value}; });
        // A timeout gives an empty string, which then fails the caller's comparison.
        if (!QTest::qWaitFor([&] { return result->first; }, PageTimeoutMs))
            return {};
        return result->second.toString();
    }

    TTestHost Host;
    QObject Watcher;
    QSet<QByteArray> SessionCookies;
};

TEST_F(BFVideoTest, ARacePlaysByMarketSizedToThePlayer)
{
    // The spaces around the event name are there on purpose: the window title must show it
    // trimmed.
    const auto race = Market(1234567, RaceEvent, 7, "  Ascot 14:30  ");
    ShowBFVideo(race.get());
    TBFVideoEdgeForm* form = BFVideoForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ascot 14:30 - Betfair Video"));
    ASSERT_TRUE(WaitForLoad(form));

    const TDoubleCall call = Double().LastCallTo(PlayerRoute);
    // The market goes out as exchange id, dot, market id: exchange 1 and market 1234567 give
    // 1.1234567.
    EXPECT_EQ(call.QueryParam("mID"), "1.1234567");
    EXPECT_EQ(call.QueryParam("eID"), "");
    EXPECT_EQ(call.QueryParam("allowPopup"), "false");
    EXPECT_EQ(call.QueryParam("width"), "600");
    EXPECT_EQ(call.QueryParam("height"), "450");
    // The cookie must already be in the browser when the first request leaves, not just set at
    // some later time.
    EXPECT_NE(call.Header("Cookie").find("ssoid=" + Token), std::string::npos) << call.Header("Cookie");
    // The player's size is in page pixels, so the window's inner size is that size scaled to the
    // screen.
    EXPECT_EQ(form->ClientSize(), QSize(ScaleToScreenDPI(600), ScaleToScreenDPI(450)));
    EXPECT_EQ(PageText(form->Page(), QStringLiteral("document.body.style.overflow")), QStringLiteral("hidden"));
    EXPECT_TRUE(SessionCookies.contains(QByteArray::fromStdString(Token)));

    // Small: the page is asked for the small player and the window follows it.
    form->cmdSmall->trigger();
    // The change of size asks for the page again, so the new size is checked after the second
    // load.
    ASSERT_TRUE(WaitForLoad(form, 2));
    EXPECT_EQ(AppOptions().VideoSize(), vsSmall);
    EXPECT_EQ(Double().LastCallTo(PlayerRoute).QueryParam("width"), "334");
    EXPECT_EQ(form->ClientSize(), QSize(ScaleToScreenDPI(334), ScaleToScreenDPI(250)));

    // Medium: no size in the address.
    form->cmdMedium->trigger();
    ASSERT_TRUE(WaitForLoad(form, 3));
    EXPECT_EQ(AppOptions().VideoSize(), vsMedium);
    const TDoubleCall medium = Double().LastCallTo(PlayerRoute);
    // QueryParam returned an empty text above for a parameter that was not sent, so the raw query
    // is parsed here to tell a missing size from an empty one.
    EXPECT_FALSE(QUrlQuery(QString::fromStdString(medium.Query)).hasQueryItem(QStringLiteral("width")));
    EXPECT_FALSE(QUrlQuery(QString::fromStdString(medium.Query)).hasQueryItem(QStringLiteral("height")));

    // Closing takes the session cookie out of the browser's profile.
    form->close();
    // The global pointer is cleared as soon as the window closes, while the cookie's removal is
    // reported later and has to be waited for.
    EXPECT_EQ(BFVideoForm(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SessionCookies.contains(QByteArray::fromStdString(Token)); },
                                PageTimeoutMs));
}

TEST_F(BFVideoTest, OtherSportsPlayByEventAndOneWindowServesTheEvent)
{
    // With medium the address carries no size, yet the window must still end up at 600 by 450.
    AppOptions().SetVideoSize(vsMedium);
    const auto odds = Market(2000001, SoccerEvent, 1, "Arsenal v Spurs");
    const auto goals = Market(2000002, SoccerEvent, 1, "Arsenal v Spurs");
    ShowBFVideo(odds.get());
    // A guarded pointer, because this window is destroyed further down and the test has to see
    // that happen.
    QPointer<TBFVideoEdgeForm> form = BFVideoForm();
    ASSERT_TRUE(WaitForLoad(form));
    const TDoubleCall call = Double().LastCallTo(PlayerRoute);
    EXPECT_EQ(call.QueryParam("eID"), std::to_string(SoccerEvent));
    EXPECT_EQ(call.QueryParam("mID"), "");
    EXPECT_EQ(call.QueryParam("width"), "");
    EXPECT_EQ(form->ClientSize(), QSize(ScaleToScreenDPI(600), ScaleToScreenDPI(450)));

    // Another market of the event: the same window, no new load.
    ShowBFVideo(goals.get());
    EXPECT_EQ(BFVideoForm(), form.data());
    // Still one request in all: the second market belongs to the same event, and outside races the
    // event is what identifies the video.
    EXPECT_EQ(Double().CallsTo(PlayerRoute).size(), 1u);

    // A race: the window is replaced.
    const auto race = Market(2000003, RaceEvent, 4339, "Romford 19:00");
    ShowBFVideo(race.get());
    // The old window is gone by the time the call returns; no event loop has to run first.
    EXPECT_TRUE(form.isNull());
    ASSERT_NE(BFVideoForm(), nullptr);
    EXPECT_TRUE(BFVideoForm()->UseMarketId());
}

TEST_F(BFVideoTest, ARaceAgainOnlyRaisesAnotherRaceReplaces)
{
    AppOptions().SetVideoSize(vsMedium);
    const auto race = Market(3000001, RaceEvent, 7, "Ascot 15:05");
    const auto place = Market(3000002, RaceEvent, 7, "Ascot 15:05");
    ShowBFVideo(race.get());
    QPointer<TBFVideoEdgeForm> first = BFVideoForm();
    ASSERT_TRUE(WaitForLoad(first));
    // Minimised so that the second call has something visible to do: it must restore the window
    // without loading the page again.
    first->showMinimized();
    ShowBFVideo(race.get());
    EXPECT_EQ(BFVideoForm(), first.data());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(Double().CallsTo(PlayerRoute).size(), 1u);

    // The same meeting's place market is another market key: a new window.
    ShowBFVideo(place.get());
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(WaitForLoad(BFVideoForm()));
    EXPECT_EQ(Double().LastCallTo(PlayerRoute).QueryParam("mID"), "1.3000002");

    CloseBFVideo();
    EXPECT_EQ(BFVideoForm(), nullptr);
}

TEST_F(BFVideoTest, ARightClickInThePageOpensTheWindowsMenu)
{
    const auto race = Market(4000001, RaceEvent, 7, "Ascot 16:10");
    ShowBFVideo(race.get());
    TBFVideoEdgeForm* form = BFVideoForm();
    ASSERT_TRUE(WaitForLoad(form));
    // The web view hands its input to an inner widget, its focus proxy; mouse events sent to the
    // view itself would not reach the page.
    QWidget* surface = form->Browser()->focusProxy();
    ASSERT_NE(surface, nullptr);
    const QPoint at(40, 30);
    // Chromium takes input only once the page has painted: right-click
    // again until the page's own handler has reported one (a click while the
    // menu is up would close it, so each waits for its answer first).
    bool shown = false;
    // At most 20 tries of two seconds each, so the test gives up after about 40 seconds.
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        QTest::mouseMove(surface, at);
        QTest::mousePress(surface, Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(surface, Qt::RightButton, Qt::NoModifier, at);
        // The click goes to the page, whose handler sends a message back to the window; the menu
        // becoming visible proves the whole round trip.
        shown = QTest::qWaitFor([&] { return form->PopupMenu->isVisible(); }, 2000);
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(form->PopupMenu->actions().contains(form->mnuVideoSize->menuAction()));
    EXPECT_TRUE(form->PopupMenu->actions().contains(form->mnuView->menuAction()));
    EXPECT_TRUE(form->cmdLarge->isEnabled());
    // Large is ticked because the fixture chose that size, so the menu follows the stored option.
    EXPECT_TRUE(form->cmdLarge->isChecked());
    // An open popup would hold on to the mouse, so it is put away before the window is closed.
    form->PopupMenu->hide();
}

TEST_F(BFVideoTest, PlacementFollowsTheViewItems)
{
    AppOptions().SetVideoSize(vsMedium);
    const auto race = Market(5000001, RaceEvent, 7, "Ascot 17:15");
    ShowBFVideo(race.get());
    TBFVideoEdgeForm* form = BFVideoForm();
    ASSERT_TRUE(WaitForLoad(form));
    // Always on top, not independent: kept above the main window.
    EXPECT_TRUE(form->cmdAlwaysOnTop->isChecked());
    EXPECT_FALSE(form->cmdIndependentWindow->isChecked());
    EXPECT_EQ(form->parentWidget(), &Host.Window);
    EXPECT_TRUE(form->isWindow());
    // A window with a parent already stays above it, so the flag that keeps it above all windows
    // is not needed here.
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    struct TPlacementStep {
        QAction* Action;
        bool Independent;
        bool OnTop;
        QWidget* Parent;
        bool StaysOnTop;
    };
    // The steps build on each other, each toggling one item, and end where they began. The main
    // window is the parent just when the video is on top and not independent; the stay-on-top flag
    // is set just when it is both. In the third step neither holds, so the window has no parent
    // and no flag.
    const TPlacementStep steps[] = {
        {form->cmdIndependentWindow, true, true, nullptr, true},
        {form->cmdAlwaysOnTop, true, false, nullptr, false},
        {form->cmdIndependentWindow, false, false, nullptr, false},
        {form->cmdAlwaysOnTop, false, true, &Host.Window, false},
    };
    for (const TPlacementStep& step : steps) {
        SCOPED_TRACE(step.Action->objectName().toStdString());
        step.Action->trigger();
        EXPECT_EQ(AppOptions().VideoIndependent(), step.Independent);
        EXPECT_EQ(AppOptions().VideoAlwaysOnTop(), step.OnTop);
        EXPECT_EQ(form->parentWidget(), step.Parent);
        EXPECT_TRUE(form->isWindow());
        // Qt hides a widget when its parent or window flags change, so the window has to be shown
        // again after each move.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.StaysOnTop);
    }
    // The options were written: a fresh read finds them.
    TOptions stored {QLatin1String(CommonSettingsGroup), QLatin1String(OptionsSection)};
    stored.ReadOptions();
    EXPECT_FALSE(stored.VideoIndependent());
    EXPECT_TRUE(stored.VideoAlwaysOnTop());
    // The page lives on through the moves.
    EXPECT_EQ(PageText(form->Page(), QStringLiteral("document.getElementById('playerFrame').textContent")),
              QStringLiteral("Market 1.5000001"));
}

// The window moves to another parent while the page is still loading: the
// page goes on and the window still takes the player's size.
TEST_F(BFVideoTest, AMoveWhileThePageLoadsStillFitsThePlayer)
{
    AppOptions().SetVideoSize(vsSmall);
    const auto race = Market(6000001, RaceEvent, 7, "Ascot 18:15");
    ShowBFVideo(race.get());
    TBFVideoEdgeForm* form = BFVideoForm();
    ASSERT_NE(form, nullptr);
    // Triggered before any wait, so the move from the main window to no parent falls within the
    // first load.
    form->cmdIndependentWindow->trigger();
    EXPECT_EQ(form->parentWidget(), nullptr);
    ASSERT_TRUE(WaitForLoad(form));
    // Small is used because 334 by 250 differs from the 600 by 450 that the other sizes give, so
    // the size must come from this page's player.
    EXPECT_EQ(form->ClientSize(), QSize(ScaleToScreenDPI(334), ScaleToScreenDPI(250)));
}

} // namespace
