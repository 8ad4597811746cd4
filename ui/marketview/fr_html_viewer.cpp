#include <ui/marketview/fr_html_viewer.h>

#include <exchange/http_client.h>
#include <model/main_thread_notify.h>
#include <ui/controls/desktop_helpers.h>

#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

constexpr int PictureConnectTimeoutMs = 10000;
constexpr int PictureReadTimeoutMs = 20000;

} // namespace

QString AdaptPageForViewer(const QString& html, double defaultPointSize)
{
    static const QRegularExpression style(QStringLiteral("(<style[^>]*>)(.*?)(</style>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression emSize(QStringLiteral("font-size\\s*:\\s*([0-9]*\\.?[0-9]+)em"),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype done = 0;
    auto styles = style.globalMatch(html);
    while (styles.hasNext()) {
        const QRegularExpressionMatch block = styles.next();
        QString sheet = block.captured(2);
        sheet.remove(QStringLiteral("<!--"));
        sheet.remove(QStringLiteral("-->"));
        QString sized;
        qsizetype from = 0;
        auto sizes = emSize.globalMatch(sheet);
        while (sizes.hasNext()) {
            const QRegularExpressionMatch size = sizes.next();
            sized += sheet.mid(from, size.capturedStart() - from);
            sized += QStringLiteral("font-size: %1pt").arg(size.captured(1).toDouble() * defaultPointSize, 0, 'f', 2);
            from = size.capturedEnd();
        }
        sized += sheet.mid(from);
        result += html.mid(done, block.capturedStart(2) - done) + sized;
        done = block.capturedEnd(2);
    }
    result += html.mid(done);
    return result;
}

THtmlViewer::THtmlViewer(THtmlViewerFrame* frame, QWidget* parent)
    : QTextBrowser(parent)
    , FFrame(frame)
{
}

namespace {

// What the page shows for a picture it has not got. The text engine reads a
// picture's address itself when it is handed no picture, or an empty one, so
// each of these is a real picture.
QImage PictureStandIn(bool missing)
{
    if (missing) {
        // The engine's own mark for a missing picture.
        static const QImage mark(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
        if (!mark.isNull())
            return mark;
    }
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
}

} // namespace

QVariant THtmlViewer::loadResource(int type, const QUrl& name)
{
    // Every answer here is a value, an empty one for what is refused: a null
    // answer would let the text engine read the address itself, a local file
    // included. Only pictures come, and only through the frame.
    if (type != QTextDocument::ImageResource)
        return QByteArray();
    const QByteArray bytes = FFrame->HtmlViewer1ImageRequest(name);
    if (bytes.isNull())
        return PictureStandIn(false);
    QImage picture;
    if (bytes.isEmpty() || !picture.loadFromData(bytes))
        return PictureStandIn(true);
    return picture;
}

THtmlViewerFrame::THtmlViewerFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("HtmlViewerFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    plHtmlViewer = new QFrame(this);
    plHtmlViewer->setObjectName(QStringLiteral("plHtmlViewer"));
    plHtmlViewer->setFrameShape(QFrame::StyledPanel);
    plHtmlViewer->setFrameShadow(QFrame::Sunken);
    auto* inner = new QVBoxLayout(plHtmlViewer);
    inner->setContentsMargins(1, 1, 1, 1);
    HtmlViewer1 = new THtmlViewer(this, plHtmlViewer);
    HtmlViewer1->setObjectName(QStringLiteral("HtmlViewer1"));
    HtmlViewer1->setFrameShape(QFrame::NoFrame);
    // Links go to the browser; the viewer never navigates.
    HtmlViewer1->setOpenLinks(false);
    HtmlViewer1->setOpenExternalLinks(false);
    HtmlViewer1->document()->setDefaultFont(QFont(QStringLiteral("Verdana"), static_cast<int>(DefaultFontPoints)));
    connect(HtmlViewer1, &QTextBrowser::anchorClicked, this,
        [this](const QUrl& url) { HtmlViewer1HotSpotClick(url); });
    inner->addWidget(HtmlViewer1);
    layout->addWidget(plHtmlViewer);
}

THtmlViewerFrame::~THtmlViewerFrame()
{
    // The viewer may lay its page out while it goes; the cache must outlive
    // it.
    delete plHtmlViewer;
}

void THtmlViewerFrame::LoadFromString(const QString& html)
{
    HtmlViewer1->setHtml(AdaptPageForViewer(html, DefaultFontPoints));
}

QByteArray THtmlViewerFrame::HtmlViewer1ImageRequest(const QUrl& url)
{
    const auto cached = FCache.constFind(url);
    if (cached != FCache.constEnd())
        return *cached;
    // Pictures of a page that came from the exchange: only https, through
    // the checked client; anything else is missing.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty()) {
        qWarning("A picture of the page was not loaded (only https pictures are): %s",
                 qPrintable(url.toString().left(200)));
        FCache.insert(url, QByteArray(""));
        return QByteArray("");
    }
    if (FPending.contains(url))
        return {};
    FPending.insert(url);
    auto body = std::make_shared<QByteArray>();
    const QString address = url.toString(QUrl::FullyEncoded);
    try {
        ExecInWorkerThreadQueued(
            TWorkContext(this),
            [body, address](TObject*) {
                THttpClient http;
                http.SetTimeouts(PictureConnectTimeoutMs, PictureReadTimeoutMs);
                http.SetContentType(QByteArray());
                http.SetAccept("image/*");
                http.SetMaxBodyBytes(MaxPictureBytes);
                *body = http.Get(address).Body;
            },
            [this, url, body](TObject*, const Exception* ex) { PictureDone(url, *body, !ex); });
    } catch (const std::exception&) {
        FPending.remove(url);
        FCache.insert(url, QByteArray(""));
        return QByteArray("");
    }
    return {};
}

void THtmlViewerFrame::PictureDone(const QUrl& url, const QByteArray& bytes, bool ok)
{
    FPending.remove(url);
    // A failure is kept too: it is not fetched again while the frame lives.
    FCache.insert(url, ok && !bytes.isEmpty() ? bytes : QByteArray(""));
    // The document keeps the empty picture it was given while this one was on
    // its way; a resource of its own takes the place of that.
    QTextDocument* document = HtmlViewer1->document();
    QImage picture;
    if (!ok || !picture.loadFromData(bytes))
        picture = PictureStandIn(true);
    document->addResource(QTextDocument::ImageResource, url, picture);
    document->markContentsDirty(0, document->characterCount());
    HtmlViewer1->viewport()->update();
    emit PictureLoaded(url);
}

void THtmlViewerFrame::HtmlViewer1HotSpotClick(const QUrl& url)
{
    // The page is the exchange's text: its links may go to web pages only,
    // never to a local file, a help page or another program's scheme.
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        qWarning("A link of the page was not opened (only web addresses are): %s",
                 qPrintable(url.toString().left(200)));
        return;
    }
    OpenLink(this, url.toString(QUrl::FullyEncoded));
}
