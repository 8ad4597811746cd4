/*
 * Tests the manager that downloads runners' pictures in the background, and the rule that picks a
 * runner's picture, against a local double of the exchange. The fixture tests put pictures on the
 * double, ask a manager for an address on behalf of a view, and let the Qt event loop run until
 * the view is called or the entry changes. They then read the outcome through FindPic and the
 * requests through the double's call log. Workers are counted for the whole process, so a fixture
 * test must let its downloads finish before it ends.
 */
#include <ui/trading/pic_manager.h>

#include <ui/controls/dpi_utils.h>
#include <ui/trading/saddlecloth.h>

#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <market/silk.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {


// A picture of the given size in one colour, encoded as `format` says.
std::string PictureBytes(int width, int height, const char* format = "PNG", QColor color = QColor(200, 30, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

std::string SilkRoute(const std::string& name)
{
    return std::string(TExchangeDouble::SilkPath) + name;
}

// Counts the calls of one view's callback.
struct TViewProbe {
    // Held by pointer so that a test can free the view in the middle of a download and still read
    // Calls afterwards.
    std::unique_ptr<QObject> View = std::make_unique<QObject>();
    int Calls = 0;
    std::function<void()> CallBack()
    {
        // The callback points at this probe, so the probe must stay alive and in place for as long
        // as a download may still call it.
        return [this] { ++Calls; };
    }
};

// Holds the answers of one route until released, so that a download stays
// under way for as long as a test needs.
class TRouteGate {
public:
    TRouteGate(TExchangeDouble& exchange, const std::string& path, std::string bytes)
    {
        exchange.SetRoute("GET", path, [this, bytes](const TDoubleCall&) {
            std::unique_lock lock(FLock);
            // The predicate lets a request that comes after Open pass straight through and ignores
            // spurious wakeups. The time limit means that a gate left shut delays the answer but
            // cannot hang the double.
            FChanged.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] { return FOpen; });
            TDoubleReply reply;
            reply.ContentType = "image/png";
            reply.Body = bytes;
            return reply;
        });
    }
    // Releases a waiting handler even when a failed ASSERT leaves the test before its own call of
    // Open.
    ~TRouteGate() { Open(); }
    // The route's handler holds a pointer to this object, so a copy would have a lock and a flag
    // that the handler never looks at.
    TRouteGate(const TRouteGate&) = delete;
    TRouteGate& operator=(const TRouteGate&) = delete;
    void Open()
    {
        {
            // Setting the flag under the lock means a handler cannot check it, miss the
            // notification and then sleep on. The lock is given up before notifying, so that the
            // woken thread can take it at once.
            const std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    // Guarded by FLock. It goes from false to true and is not shut again.
    bool FOpen = false;
};

class PicManagerTest : public TExchangeDoubleTest {
protected:
    // The base class is set up first, because the pictures are added to its double. text.png is
    // declared as image/png although its bytes are not, so its failure has to come from decoding
    // and not from the content type.
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        Double().SetSilkPicture("c1/A.png", PictureBytes(60, 30));
        Double().SetSilkPicture("c1/B.png", PictureBytes(30, 30));
        Double().SetSilkPicture("c1/C.jpg", PictureBytes(40, 20, "JPG"), "image/jpeg");
        Double().SetSilkPicture("c1/text.png", "this is no picture", "image/png");
    }
    void TearDown() override
    {
        // Downloads left running must end before the next test's double.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
        // A finished worker may have left events for the main thread. They are handled here, while
        // Manager still exists, since fixture members are destroyed after TearDown.
        QCoreApplication::processEvents();
    }

    static QString Url(const QString& name) { return SilkColoursUrl(name, ldCOM); }

    // Asks and waits until the view is called back.
    static void Fetch(TPicMan& manager, const QString& url, TViewProbe& view)
    {
        // Comparing with the count before the request lets one probe serve several downloads in a
        // row. Use this only where the request ends in a call to this very view, or the wait runs
        // out. The ASSERT leaves just this helper, so the calling test goes on to its next check.
        const int before = view.Calls;
        manager.AsyncDownloadPic(url, view.View.get(), view.CallBack());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.Calls > before; }, WaitMs)) << url.toStdString();
    }

    static TPicStatus Status(const TPicMan& manager, const QString& url, QImage* picture = nullptr,
                             int* attempts = nullptr)
    {
        // Starts as a null image, so a caller that passes `picture` gets a null one when the
        // manager has nothing to give, and not what an earlier call left there.
        QImage pic;
        TDateTime last = 0;
        int count = 0;
        const TPicStatus status = manager.FindPic(url, pic, last, count);
        if (picture)
            *picture = pic;
        if (attempts)
            *attempts = count;
        return status;
    }

    // A new fixture object is made for each test, so no entry, attempt count or proxy setting
    // carries over from one test to the next.
    TPicMan Manager;
};

} // namespace

TEST_F(PicManagerTest, TheDoubleServesSilksWhereTheProgramLooks)
{
    EXPECT_STREQ(TExchangeDouble::SilkPath, SilkColoursPath);
}

TEST_F(PicManagerTest, DownloadsOncePictureResizedToTwentyOnePixelsHigh)
{
    ASSERT_EQ(ScreenDPI(), DesignDPI) << "the sizes below are those of a 96 dpi screen";
    TViewProbe view;
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/A.png"))), psNone);
    Fetch(Manager, Url(QStringLiteral("c1/A.png")), view);
    QImage picture;
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/A.png")), &picture), psOK);
    // 60 x 30 scaled to a height of 21 is a factor of 0.7, and 60 * 0.7 gives a width of 42.
    EXPECT_EQ(picture.size(), QSize(42, 21));
    // Colour is compared for the PNG alone, since JPEG is lossy and may shift it slightly.
    EXPECT_EQ(QColor(picture.pixel(20, 10)), QColor(200, 30, 40));

    const TDoubleCall call = Double().LastCallTo(SilkRoute("c1/A.png"));
    EXPECT_EQ(call.Header("Connection"), "Keep-Alive");

    // JPEG too, the format read from the data: 40 x 20 becomes 42 x 21.
    Fetch(Manager, Url(QStringLiteral("c1/C.jpg")), view);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/C.jpg")), &picture), psOK);
    EXPECT_EQ(picture.size(), QSize(42, 21));

    // A downloaded picture is never fetched again.
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/A.png")), view.View.get(), view.CallBack());
    EXPECT_FALSE(Manager.Downloading());
    EXPECT_EQ(Double().CallsTo(SilkRoute("c1/A.png")).size(), 1u);
}

TEST_F(PicManagerTest, TwoViewsAskingWhileItDownloadsMakeOneRequestAndOnlyTheFirstIsCalled)
{
    // The delay keeps the first download under way while the second view asks for the same
    // address.
    Double().InjectFault(SilkRoute("c1/A.png"), TDoubleFault::Delay(200));
    TViewProbe first;
    TViewProbe second;
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/A.png")), first.View.get(), first.CallBack());
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/A.png")), second.View.get(), second.CallBack());
    // The running download is not counted as queued, so zero shows that the second request added
    // no entry of its own.
    EXPECT_EQ(Manager.QueuedCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Calls == 1; }, WaitMs));
    // Gives a stray call to the second view the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(second.Calls, 0);
    EXPECT_EQ(first.Calls, 1);
    EXPECT_EQ(Double().CallsTo(SilkRoute("c1/A.png")).size(), 1u);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/A.png"))), psOK);
}

TEST_F(PicManagerTest, AddressesDifferingOnlyInLetterCaseShareOneEntry)
{
    TViewProbe view;
    const QString upper = Url(QStringLiteral("c1/A.png")).replace(QStringLiteral("A.png"), QStringLiteral("A.PNG"));
    // SetUp serves A.png, and the request goes out with the letters of the address as it was first
    // asked for, so this spelling needs a route of its own.
    Double().SetSilkPicture("c1/A.PNG", PictureBytes(60, 30));
    Fetch(Manager, upper, view);
    const QString lower = upper.toLower();
    EXPECT_EQ(Status(Manager, lower), psOK);
    Manager.AsyncDownloadPic(lower, view.View.get(), view.CallBack());
    EXPECT_FALSE(Manager.Downloading());
    EXPECT_EQ(Double().CallsTo(SilkRoute("c1/A.PNG")).size(), 1u);
    EXPECT_TRUE(Double().CallsTo(SilkRoute("c1/a.png")).empty());
}

TEST_F(PicManagerTest, DownloadsQueueAndRunOneAfterAnotherOverOneConnection)
{
    TViewProbe a;
    TViewProbe b;
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/A.png")), a.View.get(), a.CallBack());
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/B.png")), b.View.get(), b.CallBack());
    EXPECT_TRUE(Manager.Downloading());
    // One download runs and the other waits; only the waiting one is counted.
    EXPECT_EQ(Manager.QueuedCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.Calls == 1 && b.Calls == 1; }, WaitMs));
    const auto calls = Double().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Path, SilkRoute("c1/A.png"));
    EXPECT_EQ(calls[1].Path, SilkRoute("c1/B.png"));
    // The client's port identifies the TCP connection, so equal ports mean that both requests used
    // the same one.
    EXPECT_EQ(calls[0].RemotePort, calls[1].RemotePort) << "the connection is kept";
}

TEST_F(PicManagerTest, AFailedRequestDropsTheConnection)
{
    TViewProbe view;
    Fetch(Manager, Url(QStringLiteral("c1/A.png")), view);
    Fetch(Manager, Url(QStringLiteral("c1/missing.png")), view);
    Fetch(Manager, Url(QStringLiteral("c1/B.png")), view);
    const auto calls = Double().Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The failing request itself still travels over the connection of the first. It is the request
    // after it that arrives from another port.
    EXPECT_EQ(calls[0].RemotePort, calls[1].RemotePort);
    EXPECT_NE(calls[1].RemotePort, calls[2].RemotePort) << "a new client after the failed GET";
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/B.png"))), psOK);
}

// A silk answer larger than the cap, though its start is a good picture: the
// download stops at the cap and fails.
TEST_F(PicManagerTest, AnOversizedSilkFailsAtTheCap)
{
    const std::string picture = PictureBytes(60, 30);
    // The zeros follow a complete PNG. The padded file below the cap still decodes, which shows
    // that the larger one fails for its size and not for its padding.
    Double().SetSilkPicture("c1/big.png", picture + std::string(2 * PicMaxBytes, '\0'));
    Double().SetSilkPicture("c1/fits.png", picture + std::string(PicMaxBytes / 2, '\0'));
    TViewProbe view;
    Fetch(Manager, Url(QStringLiteral("c1/big.png")), view);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/big.png"))), psDownloadFailed);
    Fetch(Manager, Url(QStringLiteral("c1/fits.png")), view);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/fits.png"))), psOK);
}

TEST_F(PicManagerTest, EveryKindOfFailureEndsFailedAndCallsTheView)
{
    // Requested tells whether the request gets as far as the double: a bad body or a 404 does,
    // while a refused address or a connection that cannot be made does not. Prepare may be empty,
    // and is then skipped.
    const struct {
        const char* Name;
        std::function<void(TPicMan&)> Prepare;
        QString Address;
        bool Requested;
    } cases[] = {
        {"no picture", {}, Url(QStringLiteral("c1/text.png")), true},
        {"404", {}, Url(QStringLiteral("c1/none.png")), true},
        {"off the content host",
         {},
         QStringLiteral("https://example.org") + QLatin1String(SilkColoursPath) + QStringLiteral("c1/A.png"),
         false},
        {"outside the silks path", {}, QString::fromStdString(Double().BaseUrl()) + QStringLiteral("/c1/A.png"), false},
        {"plain http",
         {},
         QString::fromStdString(Double().BaseUrl()).replace(QStringLiteral("https:"), QStringLiteral("http:"))
             + QLatin1String(SilkColoursPath) + QStringLiteral("c1/A.png"),
         false},
        {"untrusted CA", [](TPicMan&) { PointEndpointsAt(Double().BaseUrl(), false); }, Url(QStringLiteral("c1/A.png")),
         false},
        {"proxy on a closed port",
         [](TPicMan& manager) {
             // Listening without naming a port lets the system choose a free one. Closing the
             // server again leaves a port number that refuses connections.
             QTcpServer server;
             ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
             const int port = server.serverPort();
             server.close();
             manager.SetProxySettings(true, QStringLiteral("127.0.0.1"), port, false, {}, {});
         },
         Url(QStringLiteral("c1/A.png")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Double().ClearCalls();
        // Undoes what the untrusted CA case changed, so that the cases after it start from working
        // endpoints.
        PointEndpointsAt(Double().BaseUrl());
        // Several cases use the address of c1/A.png. With a shared manager its failed entry would
        // live on and the attempt count would pass 1, and a proxy set by one case would affect the
        // next.
        TPicMan manager;
        if (c.Prepare)
            c.Prepare(manager);
        TViewProbe view;
        Fetch(manager, c.Address, view);
        int attempts = 0;
        QImage picture;
        EXPECT_EQ(Status(manager, c.Address, &picture, &attempts), psDownloadFailed);
        EXPECT_TRUE(picture.isNull());
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(view.Calls, 1);
        EXPECT_EQ(Double().CallCount(), c.Requested ? 1u : 0u) << "whether a request reached the exchange";
    }
    PointEndpointsAt(Double().BaseUrl());
}

TEST_F(PicManagerTest, TheStoredProxyCarriesTheNextDownload)
{
    TViewProbe view;
    // Nothing is expected to listen on port 1 of the local machine, so a download that really goes
    // through the proxy must fail.
    Manager.SetProxySettings(true, QStringLiteral("127.0.0.1"), 1, true, QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_TRUE(Manager.ProxySettings().UseProxy);
    EXPECT_EQ(Manager.ProxySettings().Port, 1);
    Fetch(Manager, Url(QStringLiteral("c1/A.png")), view);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/A.png"))), psDownloadFailed);
    Manager.SetProxySettings(false, {}, 0, false, {}, {});
    // A view asks again (the failed entry is queued anew) and it now arrives.
    Fetch(Manager, Url(QStringLiteral("c1/A.png")), view);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/A.png"))), psOK);
    // One request, not two: the first try ended at the proxy and never reached the double.
    EXPECT_EQ(Double().CallsTo(SilkRoute("c1/A.png")).size(), 1u);
}

TEST_F(PicManagerTest, DestroyingTheManagerDuringADownloadCallsNobodyAfterwards)
{
    TRouteGate gate(Double(), SilkRoute("c1/held.png"), PictureBytes(60, 30));
    TViewProbe view;
    auto manager = std::make_unique<TPicMan>();
    manager->AsyncDownloadPic(Url(QStringLiteral("c1/held.png")), view.View.get(), view.CallBack());
    // The request must be held in the gate before the manager is destroyed, or there might be no
    // running download to test.
    ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::milliseconds(WaitMs)));
    {
        // The wait for the download runs its whole course at once.
        TManualClock clock;
        const TScopedClock scoped(clock);
        manager.reset();
        EXPECT_GE(clock.SleptMs(), PicShutdownWaitMs);
    }
    // The worker outlives its manager here, so its late result has to cope with the manager being
    // gone.
    EXPECT_EQ(RunningWorkerThreadCount(), 1) << "the download is still held";
    gate.Open();
    ASSERT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Calls, 0);
}

TEST_F(PicManagerTest, AViewFreedDuringTheDownloadIsNotCalledButThePictureIsKept)
{
    TRouteGate gate(Double(), SilkRoute("c1/held.png"), PictureBytes(60, 30));
    TViewProbe view;
    Manager.AsyncDownloadPic(Url(QStringLiteral("c1/held.png")), view.View.get(), view.CallBack());
    ASSERT_TRUE(Double().WaitForCalls(1, std::chrono::milliseconds(WaitMs)));
    view.View.reset();
    gate.Open();
    // With the view gone there is no call to wait for, so the test polls the entry's status
    // instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status(Manager, Url(QStringLiteral("c1/held.png"))) == psOK; }, WaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Calls, 0);
}

TEST_F(PicManagerTest, AFailedEntryAskedForByAnotherViewCallsThatViewWhenTheFirstHasGone)
{
    TViewProbe first;
    Fetch(Manager, Url(QStringLiteral("c1/late.png")), first);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/late.png"))), psDownloadFailed);
    // The entry was made for this view. Once it is freed, the retry must call the view that asked
    // last, and the second Fetch would time out otherwise.
    first.View.reset();
    Double().SetSilkPicture("c1/late.png", PictureBytes(60, 30));
    TViewProbe second;
    Fetch(Manager, Url(QStringLiteral("c1/late.png")), second);
    EXPECT_EQ(Status(Manager, Url(QStringLiteral("c1/late.png"))), psOK);
}

TEST(PicManagerGlobal, TheProgramsManagerIsMadeAndFreedOnce)
{
    EXPECT_EQ(PicMan(), nullptr);
    CreatePicMan();
    TPicMan* made = PicMan();
    ASSERT_NE(made, nullptr);
    // A second call keeps the existing manager, so pointers already handed out stay valid.
    CreatePicMan();
    EXPECT_EQ(PicMan(), made);
    FreePicMan();
    EXPECT_EQ(PicMan(), nullptr);
}

// ---------------------------------------------------------------------------
// The runner views' picture rule

namespace {

class RunnerPictureTest : public PicManagerTest {
protected:
    static std::unique_ptr<TExtContender> Runner(const QString& address, const QString& saddlecloth)
    {
        auto runner = std::make_unique<TExtContender>();
        runner->SetPicUrl(address);
        runner->SetSaddleclothNumber(saddlecloth);
        return runner;
    }
    // True means that the runner has its picture now. False means that it has none yet, though a
    // download may have been started that will call View.
    bool Obtain(TExtContender& runner, const QString& country)
    {
        return ObtainRunnerPicture(runner, country, Manager, View.View.get(), View.CallBack());
    }
    // A member of the derived class, so it is destroyed before Manager. By then TearDown has
    // waited for the downloads that could call it.
    TViewProbe View;
};

} // namespace

TEST_F(RunnerPictureTest, ARaceInTheUnitedStatesShowsTheSaddleclothIcon)
{
    // The runner has a working silk address as well, so the test shows that the icon takes
    // precedence and that no request is made.
    const auto held = Runner(Url(QStringLiteral("c1/A.png")), QStringLiteral("11"));
    TExtContender& runner = *held;
    EXPECT_TRUE(Obtain(runner, QStringLiteral("US")));
    ASSERT_NE(runner.Pic(), nullptr);
    EXPECT_EQ(runner.Pic()->Path, QStringLiteral("saddlecloth:11"));
    const QImage image = RunnerPictureImage(*runner.Pic());
    EXPECT_EQ(image.size(), QSize(SaddleclothIconWidth, SaddleclothIconHeight));
    EXPECT_EQ(QColor(image.pixel(16, 3)), QColor(0x80, 0x80, 0x80));
    // The stored bytes decode to the same picture.
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(runner.Pic()->Data));
    // Both images are brought to one format first, so that pixels are compared and not the way
    // they are stored.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(Double().CallCount(), 0u);
}

TEST_F(RunnerPictureTest, NoIconForAClothOutsideOneToTwentyFourOrOutsideTheUnitedStates)
{
    const struct {
        const char* Cloth;
        // 25 is just past the range, 0 just below it, "x" and the empty text are no numbers, and 7
        // would do but for the country.
        const char* Country;
    } cases[] = {{"25", "US"}, {"x", "US"}, {"0", "US"}, {"", "US"}, {"7", "GB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Cloth) + " " + c.Country);
        // With a shared manager the second case would find the silk already downloaded, and its
        // first call would return true.
        TPicMan manager;
        const auto held = Runner(Url(QStringLiteral("c1/A.png")), QLatin1String(c.Cloth));
        TExtContender& runner = *held;
        const QString country = QLatin1String(c.Country);
        EXPECT_FALSE(ObtainRunnerPicture(runner, country, manager, View.View.get(), View.CallBack()));
        EXPECT_EQ(runner.Pic(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status(manager, runner.PicUrl()) == psOK; }, WaitMs));
        // The first call started the download; this second one picks up the finished picture and
        // stores it in the runner.
        EXPECT_TRUE(ObtainRunnerPicture(runner, country, manager, View.View.get(), View.CallBack()));
        ASSERT_NE(runner.Pic(), nullptr);
        EXPECT_EQ(runner.Pic()->Path, runner.PicUrl());
        EXPECT_EQ(RunnerPictureImage(*runner.Pic()).size(), QSize(42, 21));
    }
    EXPECT_EQ(Double().CallsTo(SilkRoute("c1/A.png")).size(), std::size(cases)) << "the silk is fetched instead";
}

TEST_F(RunnerPictureTest, ARunnerWithoutAnAddressGetsNothing)
{
    // Cloth 3 in the United States would qualify for an icon, so this shows that a missing address
    // rules out the icon too.
    const auto held = Runner(QString(), QStringLiteral("3"));
    TExtContender& runner = *held;
    EXPECT_FALSE(Obtain(runner, QStringLiteral("US")));
    EXPECT_EQ(runner.Pic(), nullptr);
    EXPECT_FALSE(Manager.Downloading());
}

TEST_F(RunnerPictureTest, AFailedSilkIsTriedAgainAfterAMinuteAndAtMostThreeTimes)
{
    TManualClock clock;
    const TScopedClock scoped(clock);
    const auto held = Runner(Url(QStringLiteral("c1/gone.png")), QString());
    TExtContender& runner = *held;
    const auto requests = [&] { return Double().CallsTo(SilkRoute("c1/gone.png")).size(); };
    // Waits only when a download was really started. When the rule declines to ask, nobody calls
    // View and the wait would run out.
    const auto obtainAndSettle = [&] {
        const int before = View.Calls;
        Obtain(runner, QStringLiteral("GB"));
        if (Manager.Downloading()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return View.Calls > before; }, WaitMs));
        }
    };
    obtainAndSettle();
    EXPECT_EQ(requests(), 1u);
    // Trace of the waits: 59 s after the first try is too soon, 59 + 2 = 61 s allows the second,
    // and another 61 s the third. An hour later the limit of three holds, however long the wait.
    clock.Advance(59 * 1000);
    obtainAndSettle();
    EXPECT_EQ(requests(), 1u) << "not more than 60 seconds yet";
    clock.Advance(2000);
    obtainAndSettle();
    EXPECT_EQ(requests(), 2u);
    clock.Advance(61 * 1000);
    obtainAndSettle();
    EXPECT_EQ(requests(), 3u);
    clock.Advance(3600 * 1000);
    obtainAndSettle();
    EXPECT_EQ(requests(), 3u) << "views stop asking after the third failure";
    int attempts = 0;
    EXPECT_EQ(Status(Manager, runner.PicUrl(), nullptr, &attempts), psDownloadFailed);
    // The last call changed nothing, so the count stays at the three downloads that were made.
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(runner.Pic(), nullptr);
}
