/*
 * Shows the user name and password dialog and hands the entries to the caller. ShowLoginDialog
 * does the whole round: it fills a form from the stored options, runs it, copies the fields out
 * and writes the options back. The form itself stores nothing; it builds its controls, asks before
 * a user name is remembered and opens the register link. ConfirmRememberUsername is not tied to
 * this form and takes any widget as the parent of its question.
 */
#include <ui/login/fm_login.h>
#include <ui/login/login_dialogs.h>

#include <model/app_options.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/login/form_helpers.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* ExchangeName = "Betfair";
constexpr const char* ExchangeNameLower = "betfair";
constexpr const char* ProgramName = "Skelvor";

} // namespace

TLoginForm::TLoginForm(QWidget* parent)
    : QDialog(parent)
{
    TranslateForm(this);
    setWindowTitle(Tr("Connect to Betfair"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);

    gbLoginInfo = Named(new QGroupBox(this), "gbLoginInfo");
    lbUsername = Named(new QLabel(Tr("&User name:"), gbLoginInfo), "lbUsername");
    edUserName = Named(new QLineEdit(gbLoginInfo), "edUserName");
    lbUsername->setBuddy(edUserName);
    lbPassword = Named(new QLabel(Tr("&Password:"), gbLoginInfo), "lbPassword");
    edPassword = Named(new QLineEdit(gbLoginInfo), "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    // Every typed character is shown as "*", whatever the style's default.
    edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    lbPassword->setBuddy(edPassword);
    chkRemember = Named(new QCheckBox(Tr("&Remember my username"), gbLoginInfo), "chkRemember");
    lbDomain = Named(new QLabel(Tr("&Domain:"), gbLoginInfo), "lbDomain");
    cbDomain = Named(new QComboBox(gbLoginInfo), "cbDomain");
    lbDomain->setBuddy(cbDomain);
    auto* infoLayout = new QFormLayout(gbLoginInfo);
    infoLayout->addRow(lbUsername, edUserName);
    infoLayout->addRow(lbPassword, edPassword);
    infoLayout->addRow(QString(), chkRemember);
    infoLayout->addRow(lbDomain, cbDomain);

    gbAdditionalOptions
        = Named(new QGroupBox(Tr("Additional options"), this), "gbAdditionalOptions");
    chkSimMode = Named(new QCheckBox(Tr("&Simulation Mode"), gbAdditionalOptions), "chkSimMode");
    auto* optionsLayout = new QVBoxLayout(gbAdditionalOptions);
    optionsLayout->addWidget(chkSimMode);

    lnkRegister = Named(new QLabel(this), "lnkRegister");
    lnkRegister->setTextFormat(Qt::RichText);
    lnkRegister->setTextInteractionFlags(
        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, the label emits linkActivated instead of opening the link itself, and
    // lnkRegisterLinkClick gets it.
    lnkRegister->setOpenExternalLinks(false);

    btnOk = Named(new QPushButton(Tr("&Ok"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(Tr("&Cancel"), this), "btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbLoginInfo);
    layout->addWidget(gbAdditionalOptions);
    layout->addWidget(lnkRegister);
    layout->addLayout(buttons);
    // Sized to its contents; with no parent Qt centres it on the screen.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Nothing is checked on Ok, so the caller receives the fields as typed, empty ones included.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected to clicked and not to toggled: ShowLoginDialog sets the box from the options, and
    // that must not bring up the question.
    connect(chkRemember, &QCheckBox::clicked, this, &TLoginForm::chkRememberClick);
    connect(lnkRegister, &QLabel::linkActivated, this, &TLoginForm::lnkRegisterLinkClick);
    FormCreate();
}

TLoginForm::~TLoginForm()
{
    // The password leaves no copy in the edit's buffer behind us.
    edPassword->clear();
}

// Runs at the end of the constructor, as it needs the controls to exist. The list is filled here
// but the stored domain is selected later, in ShowLoginDialog.
void TLoginForm::FormCreate()
{
    gbLoginInfo->setTitle(Tr("%1 Login Information").arg(QLatin1String(ExchangeName)));
    const QString url
        = QString::fromLatin1(RegisterUrlFormat).arg(QLatin1String(ExchangeNameLower));
    const QString caption
        = Tr("New to %1? Click here to register...").arg(QLatin1String(ExchangeName));
    // One arg call with three values fills the markers in a single pass, so a "%2" inside the
    // address would not be taken for the colour's place. Address and caption are escaped because
    // the label reads its text as HTML.
    lnkRegister->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
            .arg(url.toHtmlEscaped(), ToQColor(LinkColor).name(), caption.toHtmlEscaped()));
    cbDomain->clear();
    for (const char* domainCaption : LoginDomainCaptions)
        cbDomain->addItem(Tr(domainCaption));
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Relies on ShowLoginDialog having filled in the name before the form is shown. With a remembered
// name only the password is left to type; otherwise the focus stays where Qt puts it.
void TLoginForm::FormShow()
{
    if (!edUserName->text().isEmpty())
        edPassword->setFocus();
}

// No is the default button, and any answer but Yes counts as a refusal, so pressing Enter at once
// leaves the name unremembered.
bool ConfirmRememberUsername(QWidget* parent)
{
    return QMessageBox::warning(parent, Tr("Warning"),
               Tr(RememberWarningText).arg(QLatin1String(ProgramName)),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void TLoginForm::chkRememberClick(bool checked)
{
    if (checked && !ConfirmRememberUsername(this))
        chkRemember->setChecked(false);
}

void TLoginForm::lnkRegisterLinkClick(const QString& link)
{
    OpenLink(this, link);
}

// On Cancel it returns before the first assignment, so the caller's variables and the stored
// options keep their values.
bool ShowLoginDialog(QString& username, QString& password, TLoginDomain& loginDomain, bool& simMode)
{
    TOptions& options = AppOptions();
    TLoginForm form;
    form.edUserName->setText(options.UserName());
    form.edPassword->clear();
    form.chkRemember->setChecked(options.RememberUsername());
    form.cbDomain->setCurrentIndex(options.LoginDomainNew());
    // Asked once and kept, so that the box's state and the decision to save it further down agree.
    const bool simModeOffered = SimModeChoiceEnabled();
    form.chkSimMode->setChecked(simModeOffered && options.DefaultSimMode());
    form.chkSimMode->setEnabled(simModeOffered);
    if (form.exec() != QDialog::Accepted)
        return false;

    username = form.edUserName->text();
    password = form.edPassword->text();
    const int domainIndex = form.cbDomain->currentIndex();
    // An empty selection has the index -1 and falls back to ldCOM. The cast relies on the list
    // having the order of TLoginDomain.
    loginDomain = domainIndex >= 0 && domainIndex < LoginDomainCount
        ? static_cast<TLoginDomain>(domainIndex)
        : ldCOM;
    simMode = form.chkSimMode->isChecked();

    const bool remember = form.chkRemember->isChecked();
    options.SetRememberUsername(remember);
    // The caller gets the typed name either way; with the box off only the stored copy becomes
    // empty, and the next dialog starts without a name.
    options.SetUserName(remember ? username : QString());
    options.SetLoginDomainNew(loginDomain);
    // A box that was not offered is off and disabled, so simMode is false for this login while the
    // stored default stays.
    if (simModeOffered)
        options.SetDefaultSimMode(simMode);
    options.WriteOptions();
    return true;
}
