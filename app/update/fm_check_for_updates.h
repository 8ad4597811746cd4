#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class TAniImage;

// "Software Update": a small modal window that downloads the version
// information on a worker thread while its progress picture turns. It closes
// by itself when the download ends (accepted with the answer, rejected with
// the error message); the user cannot close it.
class TCheckForUpdatesForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckForUpdatesForm)

public:
    // The connect and read time-outs of the first address; the second gets
    // twice as much.
    static constexpr int TimeoutMs = 5000;

    // `urls`: the addresses to try, in order (VerInfoUrls()).
    explicit TCheckForUpdatesForm(const QStringList& urls, QWidget* parent = nullptr);
    ~TCheckForUpdatesForm() override;

    // Starts the download, then runs the window until the download ends.
    int exec() override;

    const QString& VerInfo() const { return FVerInfo; }
    const QString& ErrorMsg() const { return FErrorMsg; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StartDownload();

    QLabel* Label1 = nullptr;
    TAniImage* ImgProgress = nullptr;
    QStringList FUrls;
    QString FVerInfo;
    QString FErrorMsg;
};

// Fetches the answer from the addresses in order: the first with the given
// time-outs, the second with twice as much. The last failure is raised.
QString DownloadVerInfo(const QStringList& urls, int timeoutMs = TCheckForUpdatesForm::TimeoutMs);
