/*
 * Runs a small fixed-size modal dialog that asks for a six-digit code. An edit of the text
 * re-evaluates the cmdOk action, the button mirrors the action's enabled state, and a click goes
 * back through the action to a second check before the dialog accepts. ShowVerifyCodeDialog
 * creates the form, runs it and reads the result.
 */
#include <ui/login/fm_verify_code.h>

#include <model/translation.h>
#include <ui/login/form_helpers.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TVerifyCodeForm::TVerifyCodeForm(QWidget* parent)
    : QDialog(parent)
{
    TranslateForm(this);
    setWindowTitle(Tr("Log in"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);

    Label1 = Named(new QLabel(Tr("Verification Code:"), this), "Label1");
    Label2 = Named(
        new QLabel(
            Tr("Please enter the Verification Code from your Google Authenticator app."), this),
        "Label2");
    edVerifCode = Named(new QLineEdit(this), "edVerifCode");
    Label1->setBuddy(edVerifCode);
    lbError = Named(
        new QLabel(Tr("The verification code is incorrect. Please try again."), this), "lbError");
    // Stays hidden unless ShowVerifyCodeDialog turns it on before the dialog runs.
    lbError->hide();
    cmdOk = Named(new QAction(Tr("Ok"), this), "cmdOk");
    btnOk = Named(new QPushButton(cmdOk->text(), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(edVerifCode);
    layout->addWidget(lbError);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint, so it resizes itself when lbError is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The button follows its action, as a bound control does.
    connect(cmdOk, &QAction::changed, btnOk, [this] { btnOk->setEnabled(cmdOk->isEnabled()); });
    connect(btnOk, &QPushButton::clicked, cmdOk, &QAction::trigger);
    connect(cmdOk, &QAction::triggered, this, &TVerifyCodeForm::cmdOkExecute);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edVerifCode, &QLineEdit::textChanged, this, &TVerifyCodeForm::cmdOkUpdate);
    FormCreate();
    // The empty edit has sent no textChanged yet, so the first state is set by hand, after the
    // connections that carry it to the button.
    cmdOkUpdate();
}

bool TVerifyCodeForm::IsVerificationCode(const QString& text)
{
    const QString code = text.trimmed();
    if (code.size() != 6)
        return false;
    // The explicit range leaves out the digits of other scripts, which QChar::isDigit would
    // accept. " 123456 " passes, while "12 456" has six characters but fails on the blank.
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void TVerifyCodeForm::FormCreate()
{
    lbError->setAutoFillBackground(true);
    QPalette palette = lbError->palette();
    palette.setColor(QPalette::Window, QColor(Qt::yellow));
    palette.setColor(QPalette::WindowText, QColor(Qt::black));
    lbError->setPalette(palette);
}

void TVerifyCodeForm::cmdOkUpdate()
{
    cmdOk->setEnabled(IsVerificationCode(edVerifCode->text()));
}

void TVerifyCodeForm::cmdOkExecute()
{
    // Enter reaches the default button only while it is enabled; a trigger
    // from elsewhere must meet the same rule.
    if (IsVerificationCode(edVerifCode->text()))
        accept();
}

bool ShowVerifyCodeDialog(bool showError, QString& code)
{
    TVerifyCodeForm form;
    form.lbError->setVisible(showError);
    if (form.exec() != QDialog::Accepted)
        return false;
    // `code` is written only on Ok and keeps its old value on Cancel.
    code = form.edVerifCode->text().trimmed();
    return true;
}
