#pragma once

#include <exchange/http_client.h>
#include <model/date_time.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class TExtContender;
class TWorkerThread;
struct TPicDownloader;
struct TPicDownloadJob;
struct TRunnerPicture;

enum TPicStatus : std::uint8_t {
    psNone,           // no entry for the address
    psOK,             // downloaded
    psDownloading,    // queued or being downloaded
    psDownloadFailed, // the last download failed
};

// Silk pictures are this high (and as wide as their proportions make them),
// both scaled to the screen.
inline constexpr int SilkPictureHeight = 21;
inline constexpr int PicConnectTimeoutMs = 5000;
inline constexpr int PicReadTimeoutMs = 5000;
// The largest silk picture taken (real ones are a few kilobytes): a larger
// answer fails the download instead of filling the memory.
inline constexpr qsizetype PicMaxBytes = 1024 * 1024;
// How long freeing the manager waits for a download under way, and in which
// steps.
inline constexpr int PicShutdownWaitMs = 10000;
inline constexpr int PicShutdownStepMs = 50;
// Views ask again for a failed picture after this many seconds, while fewer
// than PicMaxAttempts downloads were made.
inline constexpr int PicRetrySeconds = 60;
inline constexpr int PicMaxAttempts = 3;
// Why a download was not even tried.
inline constexpr char PicNotSilkAddressMessage[] = "The address is not one of the exchange's silk pictures.";
inline constexpr char PicNoPictureMessage[] = "The answer holds no picture.";

// What a download calls when it ends: held with its receiver, and skipped once
// the receiver has gone.
struct TPicCompleteCallBack {
    QPointer<QObject> Receiver;
    bool Bound = false; // a receiver was given (a gone one is then skipped)
    std::function<void()> Call;
};

// One picture of the manager.
struct TPicData {
    QString PicUrl;
    QImage Picture; // null until downloaded
    TPicStatus PicStatus = psNone;
    TDateTime LastDownloadAttempt = 0;
    int AttemptCount = 0;
    TPicCompleteCallBack CompleteCallBack;
};

// Downloads the jockeys' silk pictures of race cards, each address once, one
// at a time on a worker thread, and keeps them for the rest of the run. Views
// ask for a picture by address (letter case aside) and are called back when
// its download ends. Only addresses of the exchange's silk pictures on the
// content host of the login domain are fetched, over the program's HTTPS
// client (certificates and host names checked).
//
// User-interface thread only. A download that is still running when the
// manager is freed keeps only what it holds itself (its HTTP client) and
// reports to nobody.
class TPicMan {
public:
    TPicMan();
    ~TPicMan();
    TPicMan(const TPicMan&) = delete;
    TPicMan& operator=(const TPicMan&) = delete;

    // Asks for the picture; returns at once. When an entry exists that is
    // downloaded, downloading or queued, nothing happens and it keeps its
    // first callback; a failed one is queued again. `completeCallBack` runs
    // on the user-interface thread when the download ends, unless `receiver`
    // (when given) has gone by then.
    void AsyncDownloadPic(const QString& picUrl, QObject* receiver, std::function<void()> completeCallBack);
    // The entry's status; with a picture, `pic` gets it; without one,
    // `lastDownloadAttempt` and `attemptCount` get the entry's. psNone (and
    // nothing set) when there is no entry.
    TPicStatus FindPic(const QString& picUrl, QImage& pic, TDateTime& lastDownloadAttempt, int& attemptCount) const;
    // The proxy of the downloads that start from now on.
    void SetProxySettings(bool useProxy, const QString& proxyServer, int proxyPort, bool proxyAuth,
                          const QString& proxyUsername, const QString& proxyPassword);
    const TProxySettings& ProxySettings() const { return FProxy; }

    // A download runs now.
    bool Downloading() const { return static_cast<bool>(FThread); }
    // Entries waiting for their download.
    int QueuedCount() const { return static_cast<int>(FQueue.size()); }

private:
    TPicData* Find(const QString& picUrl) const;
    void StartNextDownload();
    void DownloadEnded(const std::shared_ptr<TPicDownloadJob>& job, const Exception* ex);

    QHash<QString, std::shared_ptr<TPicData>> FPicList; // by the case-folded address
    std::deque<TPicData*> FQueue;
    std::shared_ptr<TWorkerThread> FThread;
    // What downloads share (the HTTP client); the manager's hold on it is
    // the token that lets their ends reach the manager.
    std::shared_ptr<TPicDownloader> FDownloader;
    TProxySettings FProxy;
};

// The program's manager; null before CreatePicMan and after FreePicMan. The
// main window makes it when it opens and frees it when it closes.
TPicMan* PicMan();
void CreatePicMan();
void FreePicMan();

// The picture of a runner view, as every view that shows runners gets it:
// when the runner has no picture yet and names a silk address, a runner of a
// race in the United States ("US") with a saddle cloth from 1 to 24 gets the
// cloth's icon (Path "saddlecloth:<number>"); any other gets the downloaded
// silk (Path its address) once the manager holds it. Until then the download
// is asked for, with `repaint` called on `view` when it ends, and a failed
// one again after more than a minute while fewer than three were made. True
// when the runner has a picture afterwards.
bool ObtainRunnerPicture(TExtContender& runner, const QString& countryCode, TPicMan& picMan, QObject* view,
                         std::function<void()> repaint);
// The same with the view's own repaint.
bool ObtainRunnerPicture(TExtContender& runner, const QString& countryCode, TPicMan& picMan, QWidget* view);

// The decoded image of a runner picture, decoded once per Path and kept, so
// painting draws without decoding again. User-interface thread only.
QImage RunnerPictureImage(const TRunnerPicture& picture);
