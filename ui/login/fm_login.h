#pragma once

#include <model/trading_types.h>

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The captions of the login domains, in the order of TLoginDomain.
inline constexpr const char* LoginDomainCaptions[LoginDomainCount] = {
    "betfair.com (default)",
    "betfair.com.au",
    "betfair.ro",
    "betfair.se",
};
// The exchange's registration page; "%1" is the exchange's name in lower case.
inline constexpr const char* RegisterUrlFormat = "https://register.%1.com/account/registration";
inline constexpr const char* RememberWarningText
    = "Storing the username on your computer may pose a security risk if anyone else accesses your "
      "computer.\r\n\r\nDo you still want %1 to remember it?";

// Asks whether the user name is to be stored, with the warning that doing so
// is a risk; true on Yes.
bool ConfirmRememberUsername(QWidget* parent);

// The credentials dialog of the native login. Its controls carry their
// names as object names.
class TLoginForm : public QDialog {
    Q_OBJECT

public:
    explicit TLoginForm(QWidget* parent = nullptr);
    ~TLoginForm() override;
    Q_DISABLE_COPY_MOVE(TLoginForm)

    QGroupBox* gbLoginInfo = nullptr;
    QLabel* lbUsername = nullptr;
    QLineEdit* edUserName = nullptr;
    QLabel* lbPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* chkRemember = nullptr;
    QLabel* lbDomain = nullptr;
    QComboBox* cbDomain = nullptr;
    QGroupBox* gbAdditionalOptions = nullptr;
    QCheckBox* chkSimMode = nullptr;
    QLabel* lnkRegister = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // The user checked or unchecked the box (never on a change by code).
    void chkRememberClick(bool checked);
    void lnkRegisterLinkClick(const QString& link);
};

// Shows the login dialog filled from the options (user name, remember flag,
// domain, simulation mode). On Ok returns true with the entered values and
// stores the remember flag, the user name (only when it is to be
// remembered), the domain and the simulation choice. Cancel changes nothing.
// The password is never stored.
bool ShowLoginDialog(
    QString& username, QString& password, TLoginDomain& loginDomain, bool& simMode);
