#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;
class TVerInfo;

// The change list of the answer as a page: a bold heading per version and
// its change lines as bullets. Change lines are the service's text, shown as
// text; web addresses in them become links.
QString BuildChangeListHtml(const TVerInfo& info);

// "New Version Available": what changed and the choice of downloading now,
// being reminded later or skipping the version. The modal result is the
// answer (TNewVersionAnswer).
class TNewVerAvailForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNewVerAvailForm)

public:
    TNewVerAvailForm(const TVerInfo& info, bool manual, QWidget* parent = nullptr);
    ~TNewVerAvailForm() override;

    // Esc and the window's close button answer "closed".
    void reject() override;

private:
    void LinkClicked(const QUrl& url);

    QLabel* lbNewVersion = nullptr;
    QLabel* lbNotice = nullptr;
    QLabel* lbCurrVersion = nullptr;
    QLabel* lbWhatsNew = nullptr;
    QTextBrowser* RichEdit1 = nullptr;
    QPushButton* btnRemindLater = nullptr;
    QPushButton* btnSkipThisVer = nullptr;
    QPushButton* btnDownload = nullptr;
    QPushButton* btnCancel = nullptr;
};

// "Current Version has been Disabled!": asks the user to contact support;
// the mail link opens a message to the support address of the settings.
class TCurrVerDisabledForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCurrVerDisabledForm)

public:
    // `supportAddress`: the mail link's address (SupportEmailAddress()); none
    // gives no link.
    explicit TCurrVerDisabledForm(const QString& supportAddress, QWidget* parent = nullptr);
    ~TCurrVerDisabledForm() override;
};

// The support address: a setting, empty (no mail link) unless set.
inline constexpr char SupportEmailSetting[] = "Common/Settings/SupportEMail";
QString SupportEmailAddress();
// The text without surrounding blanks and quotation marks when it is one
// plain e-mail address; empty otherwise.
QString PlainEmailAddress(const QString& text);
