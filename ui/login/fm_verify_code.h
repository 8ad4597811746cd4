#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// The two-factor code dialog of the native login. Ok (the action cmdOk) is
// enabled only for six decimal digits, blanks around them aside.
class TVerifyCodeForm : public QDialog {
    Q_OBJECT

public:
    explicit TVerifyCodeForm(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TVerifyCodeForm)

    // Six decimal digits once the blanks around `text` are gone.
    static bool IsVerificationCode(const QString& text);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edVerifCode = nullptr;
    QLabel* lbError = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* cmdOk = nullptr;

private:
    void FormCreate();
    void cmdOkUpdate();
    void cmdOkExecute();
};

// Shows the code dialog, with its line that the last code was wrong when
// `showError` is set. On Ok returns true and the code without blanks around.
bool ShowVerifyCodeDialog(bool showError, QString& code);
