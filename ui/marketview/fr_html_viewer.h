#pragma once

#include <QByteArray>
#include <QFrame>
#include <QHash>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <memory>

class THtmlViewerFrame;

// The page as Qt's rich text reads it: the style sheets' "<!--" and "-->"
// wrappers (which would hide every rule from it) dropped, and font sizes in
// em turned into points of `defaultPointSize`. Nothing outside <style> changes.
QString AdaptPageForViewer(const QString& html, double defaultPointSize);

// The page itself: pictures come from the frame's cache, links go to the
// frame.
class THtmlViewer final : public QTextBrowser {
    Q_OBJECT

public:
    THtmlViewer(THtmlViewerFrame* frame, QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    THtmlViewerFrame* FFrame;
};

// Shows an HTML page given as text. Pictures load in the background and are
// kept while the frame lives (a failed one too, shown as missing); a clicked
// link opens in the user's browser and the page stays.
class THtmlViewerFrame : public QFrame {
    Q_OBJECT

public:
    // The largest picture fetched.
    static constexpr int MaxPictureBytes = 5 * 1024 * 1024;
    // The page's font, in points, before its own style sheet sizes it.
    static constexpr double DefaultFontPoints = 11;

    explicit THtmlViewerFrame(QWidget* parent = nullptr);
    ~THtmlViewerFrame() override;

    void LoadFromString(const QString& html);
    THtmlViewer* Viewer() const { return HtmlViewer1; }

    // The picture data for `url`: an empty array for one that failed, none
    // (null) while it is not there yet. Asks for it when it is new.
    QByteArray HtmlViewer1ImageRequest(const QUrl& url);
    void HtmlViewer1HotSpotClick(const QUrl& url);

    // Pictures asked for and not yet answered.
    int PendingPictures() const { return static_cast<int>(FPending.size()); }
    bool IsCached(const QUrl& url) const { return FCache.contains(url); }

signals:
    // A picture has come (or failed) and the page shows it.
    void PictureLoaded(const QUrl& url);

private:
    void PictureDone(const QUrl& url, const QByteArray& data, bool ok);

    QFrame* plHtmlViewer = nullptr;
    THtmlViewer* HtmlViewer1 = nullptr;
    QHash<QUrl, QByteArray> FCache;
    QSet<QUrl> FPending;
};
