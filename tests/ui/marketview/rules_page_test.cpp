// The market view's rules page: the page text, the viewer's pictures and
// links, and loading only what changed.
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/main_thread_notify.h>
#include <model/market_info.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/peak_memory.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <tests/ui/support/window_input.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/marketview/fr_html_viewer.h>
#include <ui/marketview/rules_page.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {


// The fixed present for the page builder. A removal on 15 December 2026 counts as today and shows
// its time alone, while one on the 14th also shows its date, so moving this day changes the
// expected table rows.
const TDateTime Now = EncodeDateTime(2026, 12, 15, 17, 0, 0, 0);

// Makes one entry for a TNonRunners list, which takes ownership through the unique_ptr. `at` may
// be NaN, which stands for a removal time that is not known.
std::unique_ptr<TNonRunner> Removed(const QString& name, double factor, TDateTime at)
{
    auto runner = std::make_unique<TNonRunner>();
    runner->SetRunnerName(name);
    runner->SetReductionFactor(factor);
    runner->SetRemovalDateTime(at);
    return runner;
}

// The plainest page input: an odds market with one winner on exchange 1, in the default look. The
// removed runners go in by pointer, so the caller's list has to stay alive until BuildRulesPage
// has returned. With null the page gets no table.
TRulesPageInput Input(const QString& rules, const TNonRunners* removed = nullptr)
{
    TRulesPageInput input;
    input.RulesText = rules;
    input.BettingType = mtOdds;
    input.NumberOfWinners = 1;
    input.ExchangeId = 1;
    input.RemovedRunners = removed;
    input.StartTimeUtc = EncodeDateTime(2026, 12, 15, 18, 55, 0, 0);
    input.TimeZone = QStringLiteral("GMT");
    input.Now = Now;
    return input;
}

TEST(RulesPage, BodyWalletColoursAndQuotes)
{
    // Of the two curly quotes the opening one stays and the closing one comes out as a straight
    // quote. The percent sign has to come through unchanged.
    const TRulesPage page
        = BuildRulesPage(Input(QStringLiteral("Win \u201Conly\u201D 100% of stakes")));
    EXPECT_TRUE(page.Html.contains(
        QStringLiteral("<body>Win \u201Conly\" 100% of stakes<br>UK Wallet</body>")));
    EXPECT_TRUE(
        page.Html.contains(QStringLiteral("color: black;}body {background-color: white;}")));
    // A double break stands between the wallet line and the table of removed runners, so without
    // such runners it must be absent.
    EXPECT_FALSE(page.Html.contains(QStringLiteral("<br><br>")));
    // The expected text goes through the same UTC to local conversion, so the test holds in
    // whatever time zone the machine runs. The zone name in brackets is the input's TimeZone text,
    // added as it stands.
    EXPECT_EQ(page.StartTime,
        FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), UTCToLocalTime(Input({}).StartTimeUtc),
            GetEnglishSettings().FormatSettings())
            + QStringLiteral(" (GMT)"));

    // Exchange 2 changes the wallet line to AUS, and the dark look swaps the body colours but
    // gives table cells black text. An exchange without a wallet name, here 3, gets neither the
    // line nor the break before it.
    TRulesPageInput dark = Input(QStringLiteral("x"));
    dark.Dark = true;
    dark.ExchangeId = 2;
    const TRulesPage darkPage = BuildRulesPage(dark);
    EXPECT_TRUE(darkPage.Html.contains(
        QStringLiteral("color: white;}body {background-color: black;}table td {color: black;}")));
    EXPECT_TRUE(darkPage.Html.contains(QStringLiteral("x<br>AUS Wallet</body>")));
    dark.ExchangeId = 3;
    EXPECT_TRUE(BuildRulesPage(dark).Html.contains(QStringLiteral("<body>x</body>")));
}

TEST(RulesPage, MarketTypeByBettingTypeAndWinners)
{
    // The number of winners matters for odds markets: 1 gives the win text, 2 gives "2 to be
    // placed", and 0 or less gives no type at all. The Asian handicap row with 3 winners shows
    // that the count does not alter that name.
    const struct {
        TBettingType type;
        int winners;
        std::optional<QString> expected;
    } cases[] = {
        {mtOdds, 1, QStringLiteral("Win Only Market")},
        {mtOdds, 2, QStringLiteral("2 to be placed")},
        {mtOdds, 0, std::nullopt},
        {mtOdds, -1, std::nullopt},
        {mtUnknown, 1, QStringLiteral("Unknown")},
        {mtLine, 1, QStringLiteral("Line Betting")},
        {mtRange, 1, QStringLiteral("Range Betting")},
        {mtAHDouble, 1, QStringLiteral("Asian Handicap Betting")},
        {mtAHSingle, 3, QStringLiteral("Asian Handicap Betting")},
        {mtFixedOdds, 1, QStringLiteral("Fixed Odds Betting")},
    };
    for (const auto& c : cases) {
        TRulesPageInput input = Input(QStringLiteral("r"));
        input.BettingType = c.type;
        input.NumberOfWinners = c.winners;
        // No market type is nullopt, which differs from an empty string, so a builder that
        // returned an empty text for 0 winners would fail here.
        EXPECT_EQ(BuildRulesPage(input).MarketType, c.expected) << int(c.type) << " " << c.winners;
    }
}

TEST(RulesPage, RemovedRunnersTableEscapesNamesAndDatesOnlyOtherDays)
{
    TNonRunners removed;
    // The blanks around the name must be trimmed and its markup characters escaped. The removal is
    // earlier on the same day as Now, so its time stands without a date.
    removed.push_back(
        Removed(QStringLiteral("  A<b> & Co "), 12.5, EncodeDateTime(2026, 12, 15, 9, 5, 0, 0)));
    removed.push_back(
        Removed(QStringLiteral("Yesterday"), 0, EncodeDateTime(2026, 12, 14, 20, 30, 0, 0)));
    // A NaN time cannot be formatted, and its row must read n/a with no zone name after it.
    removed.push_back(
        Removed(QStringLiteral("Broken"), 3, std::numeric_limits<double>::quiet_NaN()));
    const TRulesPage page = BuildRulesPage(Input(QStringLiteral("Rules"), &removed));
    const QString table = BuildNonRunnersTable(removed, QStringLiteral("GMT"), Now);
    EXPECT_TRUE(page.Html.contains(QStringLiteral("Rules<br>UK Wallet<br><br>") + table));
    const QStringList lines = table.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2 + 3 * 3 + 1);
    EXPECT_EQ(lines[0], QStringLiteral("<table width=\"100%\" bgcolor=\"#F4E3B1\">"));
    EXPECT_EQ(lines[1],
        QStringLiteral("<tr><td><b>Race card No.</b></td><td><b>Reduction factor</b></td>"
                       "<td><b>Withdrawal time</b></td></tr>"));
    EXPECT_EQ(lines[2], QStringLiteral("<tr bgcolor=\"#FEF7DA\">"));
    EXPECT_EQ(
        lines[3], QStringLiteral("<td>A&lt;b&gt; &amp; Co</td><td>12.5%</td><td>09:05 (GMT)</td>"));
    // The date of another day follows the user's short date pattern and separator, with the rest
    // taken from the English settings. The expected text is built from the same mix, so it does
    // not depend on the machine's locale.
    const TFormatSettings user = DefaultFormatSettings();
    TFormatSettings english = GetEnglishSettings().FormatSettings();
    english.ShortDateFormat = user.ShortDateFormat;
    english.DateSeparator = user.DateSeparator;
    const QString yesterday = FormatDateTime(user.ShortDateFormat + QStringLiteral(" hh:nn"),
        EncodeDateTime(2026, 12, 14, 20, 30, 0, 0), english);
    EXPECT_EQ(lines[6],
        QStringLiteral("<td>Yesterday</td><td>0%</td><td>") + yesterday
            + QStringLiteral(" (GMT)</td>"));
    EXPECT_EQ(lines[9], QStringLiteral("<td>Broken</td><td>3%</td><td>n/a</td>"));
    EXPECT_EQ(lines.last(), QStringLiteral("</table>"));
    // An empty list gives an empty string, not a table with just its header.
    EXPECT_TRUE(BuildNonRunnersTable(TNonRunners(), QStringLiteral("GMT"), Now).isEmpty());

    // Shown, the name reads as typed.
    QTextDocument document;
    document.setHtml(page.Html);
    EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("A<b> & Co")));
}

// The colour and size the viewer gives the first character of `text`.
QTextCharFormat ShownFormat(THtmlViewerFrame& frame, const QString& text)
{
    // QTextCursor::charFormat describes the character before the cursor, so the cursor goes one
    // place past the start of the match to read the first character. The text has to be on the
    // page, and the first match counts.
    QTextCursor cursor = frame.Viewer()->document()->find(text);
    cursor.setPosition(cursor.selectionStart() + 1);
    return cursor.charFormat();
}

TEST(HtmlViewerFrame, ThePageStyleSheetReachesTheViewerInBothLooks)
{
    // Inside a style element the comment marks go and em sizes become points of the base size: 0.5
    // * 11 = 5.50pt. Outside it, both the comment and the words "1em" stay as they are.
    EXPECT_EQ(AdaptPageForViewer(QStringLiteral("<style><!-- td {font-size: 0.5em; color: red;} --></style>"
                                                 "<p>a <!-- note --> 1em</p>"),
                  11),
        QStringLiteral("<style> td {font-size: 5.50pt; color: red;} </style><p>a <!-- note --> 1em</p>"));

    TNonRunners removed;
    removed.push_back(Removed(QStringLiteral("Gone"), 10, Now));
    for (const bool dark : {false, true}) {
        TRulesPageInput input = Input(QStringLiteral("Body text"), &removed);
        input.Dark = dark;
        THtmlViewerFrame frame;
        frame.LoadFromString(BuildRulesPage(input).Html);
        const QTextCharFormat body = ShownFormat(frame, QStringLiteral("Body text"));
        const QTextCharFormat cell = ShownFormat(frame, QStringLiteral("Gone"));
        EXPECT_EQ(body.foreground().color(), dark ? QColor(Qt::white) : QColor(Qt::black)) << dark;
        // The table keeps dark text on its light rows in the dark look too.
        EXPECT_EQ(cell.foreground().color(), QColor(Qt::black)) << dark;
        // 11 * 0.6875 is 7.5625. The tolerance leaves room for a size written with two decimals,
        // as in 5.50pt above: 7.56 is off by 0.0025.
        EXPECT_NEAR(body.fontPointSize(), 11 * 0.6875, 0.01);
    }
}

// A solid red picture as PNG bytes. The tests compare a fetched picture with a second call's
// result, so equal sizes must give equal bytes.
QByteArray PngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Shows a real viewer frame whose pictures come from the exchange double. One route answers with a
// good picture and one with a body that is too large. No route is set here for /pics/none.png,
// which the tests use as the missing picture.
class HtmlViewerFrameTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        const std::string png = PngBytes(30, 20).toStdString();
        // The handler runs long after SetUp has returned, so it holds its own copy of the bytes.
        Double().SetRoute("GET", "/pics/a.png", [png](const TDoubleCall&) {
            TDoubleReply reply;
            reply.Body = png;
            reply.ContentType = "image/png";
            return reply;
        });
        Double().SetRoute("GET", "/pics/huge.png", [](const TDoubleCall&) {
            TDoubleReply reply;
            // One byte over the limit, the smallest body that must be turned down for its size.
            reply.Body = std::string(THtmlViewerFrame::MaxPictureBytes + 1, 'x');
            reply.ContentType = "image/png";
            return reply;
        });
        Frame = std::make_unique<THtmlViewerFrame>();
        Frame->resize(400, 300);
        Frame->show();
    }
    void TearDown() override
    {
        // The order matters: the frame goes first so that it can start no more loads, then the
        // worker threads run out, and last the events they left in the queue are handled here and
        // not during the next test.
        Frame.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs));
        QCoreApplication::processEvents();
    }
    QString Url(const std::string& path) const
    {
        return QString::fromStdString(Double().BaseUrl() + path);
    }
    size_t Calls(const std::string& path) const { return Double().CallsTo(path).size(); }

    std::unique_ptr<THtmlViewerFrame> Frame;
};

TEST_F(HtmlViewerFrameTest, HttpsPicturesLoadOnceAndFailuresStayMissing)
{
    const QString good = Url("/pics/a.png");
    const QString huge = Url("/pics/huge.png");
    const QString missing = Url("/pics/none.png");
    // The same picture under the http scheme, so the scheme is all that sets it apart from the
    // good one.
    const QString plain = QString(good).replace(QStringLiteral("https:"), QStringLiteral("http:"));
    const TWarningCapture warnings;
    Frame->LoadFromString(
        QStringLiteral("<p><img src=\"%1\"><img src=\"%2\"><img src=\"%3\"><img src=\"%4\">"
                       "<img src=\"file:///etc/passwd\"></p>")
            .arg(good, huge, missing, plain));
    QCoreApplication::processEvents();
    // Failures are cached too, as an empty answer, so the wait can name the huge and the missing
    // picture along with the good one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Frame->PendingPictures() == 0 && Frame->IsCached(QUrl(good))
                && Frame->IsCached(QUrl(huge)) && Frame->IsCached(QUrl(missing));
        },
        WaitMs));
    EXPECT_EQ(Frame->HtmlViewer1ImageRequest(QUrl(good)), PngBytes(30, 20));
    EXPECT_TRUE(Frame->HtmlViewer1ImageRequest(QUrl(huge)).isEmpty());
    EXPECT_TRUE(Frame->HtmlViewer1ImageRequest(QUrl(missing)).isEmpty());
    // Neither plain http nor a local file is fetched.
    EXPECT_TRUE(Frame->IsCached(QUrl(plain)));
    // The address is already cached as empty, so asking again must add no second warning. The
    // count of one further down depends on that.
    EXPECT_TRUE(Frame->HtmlViewer1ImageRequest(QUrl(plain)).isEmpty());
    EXPECT_TRUE(
        Frame->HtmlViewer1ImageRequest(QUrl(QStringLiteral("file:///etc/passwd"))).isEmpty());
    // Each refused picture is logged once, by its address.
    for (const QString& refused : {plain, QStringLiteral("file:///etc/passwd")})
        EXPECT_EQ(warnings.Messages().filter(refused).size(), 1) << refused.toStdString();
    // The page shows the picture that came.
    const QVariant shown
        = Frame->Viewer()->document()->resource(QTextDocument::ImageResource, QUrl(good));
    EXPECT_EQ(shown.value<QImage>().size(), QSize(30, 20));

    // The same page again asks the exchange for nothing.
    const size_t before = Calls("/pics/a.png") + Calls("/pics/none.png");
    // The viewer's own HTML names the same pictures again. The missing one is counted as well,
    // since a failed load must not be repeated for the same address.
    Frame->LoadFromString(Frame->Viewer()->toHtml());
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls("/pics/a.png") + Calls("/pics/none.png"), before);
    EXPECT_EQ(Calls("/pics/a.png"), 1u);
}

TEST_F(HtmlViewerFrameTest, ALinkOpensInTheBrowserAndThePageStays)
{
    // Stands in for the browser and has to exist before the click, so that the opened address
    // lands in its list.
    TUrlCatcher catcher;
    Frame->LoadFromString(QStringLiteral(
        "<p style=\"font-size:30px\"><a href=\"https://example.com/rules\">rules</a> "
        "<a href=\"file:///etc/passwd\">file</a></p>"));
    const QString before = Frame->Viewer()->toPlainText();
    // A real click on the first link.
    QTextCursor cursor = Frame->Viewer()->document()->find(QStringLiteral("rules"));
    // Two characters into the word, so that the click point lies well inside the link and not on
    // its edge.
    cursor.setPosition(cursor.selectionStart() + 2);
    const QRect rect = Frame->Viewer()->cursorRect(cursor);
    QTest::mouseClick(Frame->Viewer()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.Opened.isEmpty(); }, WaitMs));
    EXPECT_EQ(catcher.Opened.first(), QUrl(QStringLiteral("https://example.com/rules")));
    EXPECT_EQ(Frame->Viewer()->toPlainText(), before);
    // A link to a local file opens nothing.
    Frame->HtmlViewer1HotSpotClick(QUrl(QStringLiteral("file:///etc/passwd")));
    // Handling the waiting events gives a late opening the chance to show up before the count is
    // checked. The one entry is still the https link.
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.Opened.size(), 1);
}

// The page is the exchange's text: a clicked link reaches the browser only
// when it is a web address. A local file (a help page too), a bare path or
// another scheme does nothing.
TEST_F(HtmlViewerFrameTest, OnlyWebLinksOfThePageOpen)
{
    TUrlCatcher catcher;
    ASSERT_TRUE(QDir().mkpath(HelpFolder()));
    const QString helpPage = QDir(HelpFolder()).filePath(QStringLiteral("RulesPageLinkProbe.htm"));
    {
        // The help page really exists, so its link cannot stay shut merely because the file is
        // missing. The block closes the file before the link is used.
        QFile file(helpPage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>help</p>");
    }
    // Removes the probe page on every way out of the test, including an ASSERT that returns early.
    const auto removeHelpPage = qScopeGuard([&] { QFile::remove(helpPage); });
    struct TCase {
        const char* Text;
        QString Href;
        bool Opens;
    };
    // Each link text is a different word, because the loop finds its link by searching for it.
    // Plain http opens here, although a picture under http is not fetched.
    const TCase cases[] = {
        {"alpha", QStringLiteral("file:picture.png"), false},
        {"bravo", QUrl::fromLocalFile(helpPage).toString(), false},
        {"charlie", helpPage, false},
        {"delta", QStringLiteral("mailto:someone@example.com"), false},
        {"echo", QStringLiteral("http://example.com/a"), true},
        {"foxtrot", QStringLiteral("https://example.com/b"), true},
    };
    QString page = QStringLiteral("<p style=\"font-size:24px\">");
    for (const TCase& c : cases)
        page += QStringLiteral("<a href=\"%1\">%2</a><br>").arg(c.Href.toHtmlEscaped(), QLatin1String(c.Text));
    Frame->LoadFromString(page + QStringLiteral("</p>"));
    // Counts the clicks that hit a link. Without it, a click that missed would look the same as a
    // link that rightly opens nothing.
    QSignalSpy clicked(Frame->Viewer(), &QTextBrowser::anchorClicked);
    for (const TCase& c : cases) {
        // The catcher and the spy keep their entries over all the cases, so each case compares
        // with the counts from just before its own click.
        const auto opened = catcher.Opened.size();
        const auto clicks = clicked.size();
        QTextCursor cursor = Frame->Viewer()->document()->find(QLatin1String(c.Text));
        ASSERT_FALSE(cursor.isNull()) << c.Text;
        cursor.setPosition(cursor.selectionStart() + 2);
        ASSERT_TRUE(ClickThroughWindow(Frame->Viewer()->viewport(), Frame->Viewer()->cursorRect(cursor).center()));
        ASSERT_EQ(clicked.size(), clicks + 1) << c.Text << ": the click missed the link";
        if (c.Opens) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return catcher.Opened.size() > opened; }, WaitMs)) << c.Text;
            EXPECT_EQ(catcher.Opened.last(), QUrl(c.Href)) << c.Text;
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(catcher.Opened.size(), opened) << c.Text;
        }
    }
}

// Pixels of `image` that are pure red, as the local picture and style sheet
// below would draw.
int RedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // The bounds let slightly blended red count too, while white, with green and blue at
            // 255, does not.
            if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60)
                ++count;
        }
    return count;
}

// A page is the exchange's text: nothing it names on the local disk is read,
// neither a picture nor a style sheet, and an endless file costs nothing.
TEST_F(HtmlViewerFrameTest, NothingOfTheLocalDiskIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("red.png"));
    const QString sheet = folder.filePath(QStringLiteral("red.css"));
    // Drawn at full size this would add 120 * 60 = 7200 red pixels, and the sheet below would turn
    // both the text and its background red. Either one would show in the checks at the end.
    ASSERT_TRUE(QImage::fromData(PngBytes(120, 60)).save(picture, "PNG"));
    {
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("p { color: #ff0000; background-color: #ff0000; }");
    }
    // A large file of nothing (it takes no room on disk): read, it would
    // take far more memory than the page is allowed.
    const QString large = folder.filePath(QStringLiteral("large.css"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 200 MB is four times the growth allowed below, so reading the file whole would break the
        // limit.
        ASSERT_TRUE(file.resize(qint64(200) * 1024 * 1024));
    }
    const QString largeUrl = QUrl::fromLocalFile(large).toString();
    const QString pictureUrl = QUrl::fromLocalFile(picture).toString();
    const QString sheetUrl = QUrl::fromLocalFile(sheet).toString();
    QStringList pages;
    // Each of the two files is named in three ways: as a picture, as a linked style sheet and as
    // an import inside a style element. With the two pages added after the loop that makes eight.
    for (const QString& endless : {QStringLiteral("file:///dev/zero"), largeUrl}) {
        pages << QStringLiteral("<p>Rules <img src=\"%1\"></p>").arg(endless)
              << QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                                "<body><p>Rules</p></body></html>")
                     .arg(endless)
              << QStringLiteral("<html><head><style>@import url(%1);</style></head>"
                                "<body><p>Rules</p></body></html>")
                     .arg(endless);
    }
    // The picture is named both as a file address and as a bare path, since the two reach the
    // viewer as different addresses.
    pages << QStringLiteral("<p>Rules <img src=\"%1\"> <img src=\"%2\"></p>").arg(pictureUrl, picture)
          << QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head>"
                            "<body><p>Rules in a local style</p></body></html>")
                 .arg(sheetUrl);
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        // Clears what the page before left in the queue, so that its work is not counted in this
        // page's memory.
        QCoreApplication::processEvents();
        QImage shown;
        // Loading, drawing and the events that follow are all measured, since a resource may be
        // asked for as late as the layout or the painting. Grabbing the frame forces both.
        EXPECT_LT(PeakMemory::PeakGrowthMB([&] {
            Frame->LoadFromString(page);
            shown = Frame->grab().toImage();
            QCoreApplication::processEvents();
        }),
            50.0);
        // The page's own words must still show when what it names is not loaded.
        EXPECT_TRUE(Frame->Viewer()->toPlainText().contains(QStringLiteral("Rules")));
        EXPECT_EQ(RedPixels(shown), 0);
        EXPECT_NE(ShownFormat(*Frame, QStringLiteral("Rules")).foreground().color(), QColor(Qt::red));
        // A local picture must not even start a load, so nothing may be waiting here.
        EXPECT_EQ(Frame->PendingPictures(), 0);
    }
}

} // namespace
