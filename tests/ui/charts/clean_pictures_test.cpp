// Pictures decode without a word from the PNG decoder: the program's own
// pictures, and the runner chart that the local exchange serves by default
// (the chart the ladders show when the program runs against it).
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <ui/charts/bf_chart_cache.h>

#include <QDirIterator>
#include <QImage>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Every message Qt gives while it lives (the PNG decoder's complaints come
// as warnings of Qt's own).
class TMessageCatcher {
public:
    // The list is shared by every catcher, so it is emptied before the handler goes in; otherwise
    // messages caught for an earlier picture would count against this one.
    TMessageCatcher()
    {
        std::lock_guard lock(Lock());
        Caught().clear();
        FPrevious = qInstallMessageHandler(&Catch);
    }
    // Putting back the handler found at construction means that catchers must end in the reverse
    // order of their creation.
    ~TMessageCatcher() { qInstallMessageHandler(FPrevious); }
    QStringList Messages() const
    {
        std::lock_guard lock(Lock());
        return Caught();
    }

private:
    // Qt takes a plain function as its handler, with no object to pass along, so the lock and the
    // list are statics. The lock is needed because Qt may call the handler from whichever thread
    // logs.
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static QStringList& Caught()
    {
        static QStringList caught;
        return caught;
    }
    static void Catch(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(Lock());
        Caught().append(message);
    }
    QtMessageHandler FPrevious = nullptr;
};

// Picks out messages that mention libpng in either case; other Qt warnings do not fail these
// tests.
QStringList PngComplaints(const QStringList& messages)
{
    QStringList found;
    for (const QString& message : messages)
        if (message.contains(QLatin1String("libpng"), Qt::CaseInsensitive))
            found.append(message);
    return found;
}

TEST(CleanPictures, TheProgramsPicturesDecodeWithoutComplaint)
{
    const QString folder = QStringLiteral(SKELVOR_SOURCE_DIR) + QStringLiteral("/ui/controls/images");
    int count = 0;
    for (QDirIterator it(folder, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = it.next();
        // Installed before the image is read, and anew for each file, so a complaint is reported
        // with the file that caused it.
        TMessageCatcher catcher;
        const QImage image(file);
        EXPECT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(PngComplaints(catcher.Messages()), QStringList()) << file.toStdString();
        ++count;
    }
    // Without this floor a wrong folder would give an empty loop and a passing test.
    EXPECT_GT(count, 50) << "the pictures are in " << folder.toStdString();
}

class CleanChartPictureTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
    }
    void TearDown() override
    {
        ShutdownBFCharts();
        FinalizeSessionAPIs();
        SetSessionAPICreator({});
    }
};

TEST_F(CleanChartPictureTest, TheLocalExchangesDefaultChartDecodesWithoutComplaint)
{
    TMessageCatcher catcher;
    QImage delivered;
    bool done = false;
    RequestBFChart(1, 125, 11, 0, false, [&](const QImage& chart, TDateTime) {
        delivered = chart;
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
    // A default QImage measures 0 by 0, so the 1 by 1 size shows that a picture really arrived and
    // decoded.
    EXPECT_EQ(delivered.size(), QSize(1, 1));
    EXPECT_EQ(PngComplaints(catcher.Messages()), QStringList());
}

} // namespace
