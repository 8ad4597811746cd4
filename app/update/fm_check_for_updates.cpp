/*
 * Fetches the version information on a worker thread while a modal window shows that work is going
 * on. exec() starts the download and then enters the dialog's event loop; StartDownload gives the
 * worker its own copy of the addresses and a shared result to fill. The queued completion moves
 * the text or the error message into the window's fields and ends the loop through done().
 * DownloadVerInfo blocks its caller and touches no widget, so it can run off the window's thread.
 */
#include "fm_check_for_updates.h"

#include <exchange/http_client.h>
#include <model/exception.h>
#include <model/main_thread_notify.h>
#include <model/translation.h>
#include <ui/controls/ani_image.h>

#include <QBuffer>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include <memory>

namespace {

QString Tr(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

// What the worker hands back; shared so that it outlives a window that goes
// before the work ends.
struct TDownloadResult {
    QString Text;
};

} // namespace

QString DownloadVerInfo(const QStringList& urls, int timeoutMs)
{
    // Without this check an empty list would skip the loop and return an empty text as if the
    // download had worked.
    if (urls.isEmpty())
        throw Exception(QStringLiteral("No address of the version-information service is set."));
    THttpClient client;
    client.SetAccept("text/xml");
    int limitMs = timeoutMs;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        client.SetTimeouts(limitMs, limitMs);
        try {
            return client.Get(urls[i]).Text();
        } catch (const Exception&) {
            // Only the last address lets its error out; earlier failures are dropped. With 5000 ms
            // given, the first address gets 5000 and the second 10000, and a third would get
            // 20000.
            if (i + 1 == urls.size())
                throw;
            // The second address may be further away or slower: it gets twice
            // the time, on a fresh connection.
            client.Disconnect();
            limitMs *= 2;
        }
    }
    return {};
}

TCheckForUpdatesForm::TCheckForUpdatesForm(const QStringList& urls, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FUrls(urls)
{
    setObjectName(QStringLiteral("CheckForUpdatesForm"));
    setWindowTitle(Tr("Software Update"));
    setModal(true);

    ImgProgress = new TAniImage(this);
    ImgProgress->setObjectName(QStringLiteral("ImgProgress"));
    ImgProgress->setFixedSize(31, 31);
    // The buffer keeps a pointer to this array rather than a copy, so the array needs a name and
    // must live as long as the buffer.
    QByteArray gif = CircleProgressGif();
    QBuffer stream(&gif);
    stream.open(QIODevice::ReadOnly);
    try {
        ImgProgress->LoadFromStream(stream);
        ImgProgress->SetAnimate(true);
    } catch (const Exception&) {
        // The window works without its picture.
    }

    Label1 = new QLabel(Tr("Checking for updates. Please wait..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = Label1->font();
    font.setPointSize(10);
    Label1->setFont(font);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    layout->addWidget(ImgProgress, 0, Qt::AlignVCenter);
    layout->addWidget(Label1, 1);
    setFixedSize(361, 73);
}

TCheckForUpdatesForm::~TCheckForUpdatesForm() = default;

int TCheckForUpdatesForm::exec()
{
    // Starting first works because the completion is queued: done() runs from the loop that
    // QDialog::exec enters. Called before that loop, it would leave the window open with nothing
    // left to close it.
    StartDownload();
    return QDialog::exec();
}

void TCheckForUpdatesForm::StartDownload()
{
    // A second exec() must not show the outcome of the one before it.
    FVerInfo.clear();
    FErrorMsg.clear();
    auto result = std::make_shared<TDownloadResult>();
    const QStringList urls = FUrls;
    // The completion runs queued on this window's thread and only while the
    // window lives.
    ExecInWorkerThreadQueued(
        this, [result, urls](TObject*) { result->Text = DownloadVerInfo(urls); },
        [this, result](TObject*, const Exception* ex) {
            // A null exception means success. The worker has finished by now, so its text can be
            // read without a lock.
            if (ex) {
                FErrorMsg = ex->Message().trimmed();
                done(QDialog::Rejected);
            } else {
                FVerInfo = result->Text;
                done(QDialog::Accepted);
            }
        });
}

void TCheckForUpdatesForm::closeEvent(QCloseEvent* event)
{
    // Only the end of the download closes the window.
    event->ignore();
}

void TCheckForUpdatesForm::keyPressEvent(QKeyEvent* event)
{
    // QDialog answers Escape with reject(), which would end the window while the worker still
    // runs. Other keys keep their usual handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
