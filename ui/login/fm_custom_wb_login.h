#pragma once

#include <exchange/custom_login.h>
#include <model/trading_types.h>

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The common part of the web-page login windows: the page above, and along
// the bottom the remember box, the domain list, the simulation box and
// Cancel. A window of this kind closes with OK once it holds a token (or an
// error code the page reported) and with Cancel otherwise. Its controls
// carry their names as object names.
class TCustomWBLoginForm : public QDialog {
    Q_OBJECT

public:
    explicit TCustomWBLoginForm(QWidget* parent = nullptr);
    ~TCustomWBLoginForm() override;
    Q_DISABLE_COPY_MOVE(TCustomWBLoginForm)

    QWidget* plBottom = nullptr;
    QCheckBox* chkRemember = nullptr;
    QLabel* lbDomain = nullptr;
    QComboBox* cbDomain = nullptr;
    QCheckBox* chkSimMode = nullptr;
    QPushButton* btnCancel = nullptr;

    const TCustomLogin::TProgressEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TCustomLogin::TProgressEvent event) { FOnProgress = std::move(event); }

    // Set by the login object before the window shows.
    QString FAppKey;
    // Credentials for a proxy that asks the browser to authenticate.
    QString FProxyUsername;
    QString FProxyPassword;
    // What the page handed over.
    QString FSessionToken;
    QString FUsername;
    TLoginDomain FLoginDomain = ldCOM;
    QString FErrorCode;

protected:
    void showEvent(QShowEvent* event) override;
    // Where a window of this kind puts its page (above the bottom panel).
    QVBoxLayout* ClientLayout() const { return FClientLayout; }
    // The domain chosen in the list.
    TLoginDomain SelectedDomain() const;

    // The page handed over its token: store the remember choice, the user
    // name (only when it is to be remembered) and the simulation choice, and
    // close with OK.
    void CaptureSuccess(const QString& token);
    // The page reported an error code: close with OK and no token.
    void CaptureError(const QString& errorCode);
    void DoProgress(const QString& text);

    // Stores the chosen domain; a window with a page reloads it first.
    virtual void cbDomainChange(int index);

private:
    void FormCreate();
    void FormShow();
    void chkRememberClick(bool checked);
    void btnCancelClick();

    QVBoxLayout* FClientLayout = nullptr;
    TCustomLogin::TProgressEvent FOnProgress;
};
