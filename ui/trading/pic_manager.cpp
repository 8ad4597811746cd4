#include <ui/trading/pic_manager.h>

#include <ui/controls/dpi_utils.h>
#include <ui/trading/saddlecloth.h>

#include <exchange/endpoints.h>
#include <market/silk.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>

#include <QBuffer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

// The HTTP client of the downloads, made on first use and kept for the next
// one. One download runs at a time; the lock only makes that plain to the
// thread checkers.
struct TPicDownloader {
    std::mutex Lock;
    std::unique_ptr<THttpClient> Http;
};

// One download: what the worker is given and what it hands back.
struct TPicDownloadJob {
    QString Url;
    TProxySettings Proxy;
    int Dpi = DesignDPI;
    QImage Picture;
};

namespace {

TPicMan* GlobalPicMan = nullptr;

// The picture as views keep it: SilkPictureHeight high, as wide as its
// proportions make it, both scaled to a screen of `dpi`.
QImage ResizedSilk(const QImage& picture, int dpi)
{
    const auto width = static_cast<int>(
        std::lround(static_cast<double>(SilkPictureHeight) * picture.width() / picture.height()));
    return ResampleImage(picture, ScaleToScreenDPI(width, dpi), ScaleToScreenDPI(SilkPictureHeight, dpi));
}

// The worker's part: fetch, decode, resize. Touches nothing but the job and
// the downloader.
void Download(TPicDownloader& downloader, TPicDownloadJob& job)
{
    // Runner data names the address: only the exchange's silk pictures are
    // fetched, never a host or path it could choose.
    if (!IsSilkColoursUrl(job.Url, GetGlobalLoginDomain()))
        throw Exception(QLatin1String(PicNotSilkAddressMessage));
    QByteArray data;
    {
        const std::lock_guard lock(downloader.Lock);
        if (!downloader.Http) {
            auto http = std::make_unique<THttpClient>();
            http->SetTimeouts(PicConnectTimeoutMs, PicReadTimeoutMs);
            http->SetContentType(QByteArray());
            http->SetAccept("image/*");
            http->SetMaxBodyBytes(PicMaxBytes);
            http->AddCustomHeader("Connection", "Keep-Alive");
            downloader.Http = std::move(http);
        }
        downloader.Http->SetProxy(job.Proxy);
        try {
            data = downloader.Http->Get(job.Url).Body;
        } catch (...) {
            // The next download starts on a fresh connection.
            downloader.Http.reset();
            throw;
        }
    }
    QImage picture;
    if (!picture.loadFromData(data) || picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        throw Exception(QLatin1String(PicNoPictureMessage));
    job.Picture = ResizedSilk(picture, job.Dpi);
    if (job.Picture.isNull())
        throw Exception(QLatin1String(PicNoPictureMessage));
}

QString PicKey(const QString& picUrl)
{
    return picUrl.toCaseFolded();
}

QByteArray PngData(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QHash<QString, QImage>& DecodedPictures()
{
    static QHash<QString, QImage> pictures;
    return pictures;
}

} // namespace

TPicMan::TPicMan() : FDownloader(std::make_shared<TPicDownloader>()) { }

TPicMan::~TPicMan()
{
    // No new work; the download under way gets a while to end, so the
    // program does not leave with a connection half read.
    FQueue.clear();
    const quint32 start = Clock().TickCount();
    while (FThread && !FThread->Finished() && Clock().TickCount() - start < PicShutdownWaitMs)
        Clock().Sleep(PicShutdownStepMs);
    // Letting go of the downloader is what stops the end of a download from
    // reaching this manager: it is dropped once the worker lets go too.
    FDownloader.reset();
    FThread.reset();
}

TPicData* TPicMan::Find(const QString& picUrl) const
{
    const auto found = FPicList.constFind(PicKey(picUrl));
    return found == FPicList.constEnd() ? nullptr : found->get();
}

void TPicMan::AsyncDownloadPic(const QString& picUrl, QObject* receiver, std::function<void()> completeCallBack)
{
    TPicCompleteCallBack callBack{receiver, receiver != nullptr, std::move(completeCallBack)};
    if (TPicData* entry = Find(picUrl)) {
        if (entry->PicStatus == psOK || entry->PicStatus == psDownloading
            || std::find(FQueue.begin(), FQueue.end(), entry) != FQueue.end())
            return;
        // The entry keeps its first callback, unless its view has gone: then
        // the view asking now is told.
        if (entry->CompleteCallBack.Bound && entry->CompleteCallBack.Receiver.isNull())
            entry->CompleteCallBack = std::move(callBack);
        entry->PicStatus = psDownloading;
        FQueue.push_back(entry);
        StartNextDownload();
        return;
    }
    auto entry = std::make_shared<TPicData>();
    entry->PicUrl = picUrl;
    entry->PicStatus = psDownloading;
    entry->CompleteCallBack = std::move(callBack);
    const QString key = PicKey(picUrl);
    FPicList.insert(key, entry);
    FQueue.push_back(entry.get());
    try {
        StartNextDownload();
    } catch (...) {
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), entry.get()), FQueue.end());
        FPicList.remove(key);
        throw;
    }
}

TPicStatus TPicMan::FindPic(const QString& picUrl, QImage& pic, TDateTime& lastDownloadAttempt,
                            int& attemptCount) const
{
    const TPicData* entry = Find(picUrl);
    if (!entry)
        return psNone;
    if (!entry->Picture.isNull()) {
        pic = entry->Picture;
    } else {
        lastDownloadAttempt = entry->LastDownloadAttempt;
        attemptCount = entry->AttemptCount;
    }
    return entry->PicStatus;
}

void TPicMan::SetProxySettings(bool useProxy, const QString& proxyServer, int proxyPort, bool proxyAuth,
                               const QString& proxyUsername, const QString& proxyPassword)
{
    FProxy = TProxySettings{useProxy, proxyServer, proxyPort, proxyAuth, proxyUsername, proxyPassword};
}

void TPicMan::StartNextDownload()
{
    if (FThread || FQueue.empty())
        return;
    TPicData* entry = FQueue.front();
    auto job = std::make_shared<TPicDownloadJob>();
    job->Url = entry->PicUrl;
    job->Proxy = FProxy;
    job->Dpi = ScreenDPI();
    entry->LastDownloadAttempt = Clock().Now();
    ++entry->AttemptCount;
    FQueue.pop_front();
    const std::weak_ptr<TPicDownloader> downloader = FDownloader;
    try {
        // The downloader is the context: the work holds it while it runs, and
        // the end is dropped once the manager has let go of it.
        FThread = ExecInWorkerThreadQueued(
            TWorkContext(downloader),
            [downloader, job](TObject*) {
                if (const std::shared_ptr<TPicDownloader> held = downloader.lock())
                    Download(*held, *job);
            },
            [this, job](TObject*, const Exception* ex) { DownloadEnded(job, ex); });
    } catch (...) {
        // The entry cannot be fetched now; views try again later.
        entry->PicStatus = psDownloadFailed;
        throw;
    }
}

void TPicMan::DownloadEnded(const std::shared_ptr<TPicDownloadJob>& job, const Exception* ex)
{
    FThread.reset();
    if (TPicData* entry = Find(job->Url)) {
        if (ex) {
            entry->Picture = QImage();
            entry->PicStatus = psDownloadFailed;
        } else {
            entry->Picture = job->Picture;
            entry->PicStatus = psOK;
        }
        // Copied: the callback may ask for more pictures, which can change
        // the entry.
        const TPicCompleteCallBack callBack = entry->CompleteCallBack;
        if (callBack.Call && (!callBack.Bound || !callBack.Receiver.isNull()))
            callBack.Call();
    }
    try {
        StartNextDownload();
    } catch (const std::exception&) {
        // No new worker may start (the program is closing): the queue waits
        // for the next request, and its failed entry for a view's retry.
    }
}

TPicMan* PicMan()
{
    return GlobalPicMan;
}

void CreatePicMan()
{
    if (!GlobalPicMan)
        GlobalPicMan = new TPicMan;
}

void FreePicMan()
{
    delete std::exchange(GlobalPicMan, nullptr);
}

// ---------------------------------------------------------------------------
// Pictures of runner views

bool ObtainRunnerPicture(TExtContender& runner, const QString& countryCode, TPicMan& picMan, QObject* view,
                         std::function<void()> repaint)
{
    if (runner.Pic())
        return true;
    const QString address = runner.PicUrl();
    if (address.isEmpty())
        return false;
    const int cloth = SaddleclothIndex(runner.SaddleclothNumber());
    if (countryCode == QLatin1String("US") && cloth >= 0) {
        const QImage icon = CreateSaddleclothBitmap(cloth, SaddleclothIconWidth, SaddleclothIconHeight,
                                                    QLatin1String(SaddleclothFontName));
        const TRunnerPicture picture{PngData(icon), QStringLiteral("saddlecloth:%1").arg(cloth + 1)};
        DecodedPictures().insert(picture.Path, icon);
        runner.SetPic(&picture);
        return true;
    }
    QImage downloaded;
    TDateTime lastAttempt = 0;
    int attempts = 0;
    switch (picMan.FindPic(address, downloaded, lastAttempt, attempts)) {
    case psNone:
        picMan.AsyncDownloadPic(address, view, std::move(repaint));
        break;
    case psOK: {
        const TRunnerPicture picture{PngData(downloaded), address};
        DecodedPictures().insert(picture.Path, downloaded);
        runner.SetPic(&picture);
        return true;
    }
    case psDownloadFailed:
        if (Clock().Now() - lastAttempt > PicRetrySeconds * OneSecond && attempts < PicMaxAttempts)
            picMan.AsyncDownloadPic(address, view, std::move(repaint));
        break;
    case psDownloading:
        break;
    }
    return false;
}

bool ObtainRunnerPicture(TExtContender& runner, const QString& countryCode, TPicMan& picMan, QWidget* view)
{
    const QPointer<QWidget> target(view);
    return ObtainRunnerPicture(runner, countryCode, picMan, view, [target] {
        if (target)
            target->update();
    });
}

QImage RunnerPictureImage(const TRunnerPicture& picture)
{
    auto& pictures = DecodedPictures();
    const auto found = pictures.constFind(picture.Path);
    if (found != pictures.constEnd())
        return *found;
    QImage image;
    image.loadFromData(picture.Data);
    pictures.insert(picture.Path, image);
    return image;
}
