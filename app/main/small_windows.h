#pragma once

#include <QDialog>
#include <QString>

class QWidget;

// The small dialogs of the main window and the two web pages it opens. Each
// dialog is made when needed, shown modally and freed at once.

// The maker's home page: a setting, nothing opens without one.
inline constexpr char MakerWebsiteSetting[] = "Common/Settings/MakerWebSite";
// The exchange's content web server (the data-charges page lives there).
inline constexpr char ContentServerSetting[] = "Common/Settings/ContentServer";
inline constexpr char ContentServerDefault[] = "https://content.betfair.com";
inline constexpr char DataChargesPath[]
    = "/aboutus/content.asp?product=exchange&sWhichKey=Betfair%20Charges";
// The licence file beside the program.
inline constexpr char LicenseFileName[] = "license.rtf";

QString MakerWebsite();
QString DataChargesPageUrl();

// Opens the maker's home page in the browser (nothing without one).
void OpenMakerWebsite();
// Opens the exchange's page on data request charges.
void OpenDataChargesPage();

void ShowAboutBox(QWidget* parent = nullptr);
// The notice a second running copy shows: true when the user chose "&Yes".
bool ConfirmNewInstance(QWidget* parent = nullptr);
void ShowSimModeWarning(QWidget* parent = nullptr);

// "About Skelvor": logo, version, the maker's notice and its web site. Only
// "&Ok", Enter and Esc close it; the window's close command is ignored.
class TAboutForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutForm)

public:
    // `website`: the maker's home page (MakerWebsite()); none hides its link.
    explicit TAboutForm(const QString& website, QWidget* parent = nullptr);
    ~TAboutForm() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// "Betfair Data Request Charges Warning": a second running copy shares the
// exchange's limit on data requests. The modal result is mrYes, mrNo or
// mrCancel.
class TNewInstNoticeForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNewInstNoticeForm)

public:
    explicit TNewInstNoticeForm(QWidget* parent = nullptr);
    ~TNewInstNoticeForm() override;

    // Esc answers No.
    void reject() override;
};

// "Simulation Mode Warning", shown when simulation mode is turned on.
class TSimModeWarningForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSimModeWarningForm)

public:
    explicit TSimModeWarningForm(QWidget* parent = nullptr);
    ~TSimModeWarningForm() override;
};
