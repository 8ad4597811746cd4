/*
 * Builds the frame shared by the web-page login windows and stores what the user chose in it. A
 * derived window puts its page into the client layout and reports the outcome through
 * CaptureSuccess or CaptureError, both of which close the dialog with OK. The caller therefore
 * tells them apart by the token, which is empty after an error. The domain is saved as soon as it
 * is picked, the other choices only on success.
 */
#include <ui/login/fm_custom_wb_login.h>

#include <model/app_options.h>
#include <ui/login/login_dialogs.h>
#include <model/translation.h>
#include <ui/login/fm_login.h>
#include <ui/login/form_helpers.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TCustomWBLoginForm::TCustomWBLoginForm(QWidget* parent)
    : QDialog(parent)
{
    TranslateForm(this);
    setWindowTitle(Tr("Log in"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(520, 640);

    plBottom = Named(new QWidget(this), "plBottom");
    chkRemember = Named(new QCheckBox(Tr("Remember my username"), plBottom), "chkRemember");
    chkRemember->setChecked(true);
    lbDomain = Named(new QLabel(Tr("&Domain:"), plBottom), "lbDomain");
    cbDomain = Named(new QComboBox(plBottom), "cbDomain");
    lbDomain->setBuddy(cbDomain);
    chkSimMode = Named(new QCheckBox(Tr("&Simulation Mode"), plBottom), "chkSimMode");
    btnCancel = Named(new QPushButton(Tr("&Cancel"), plBottom), "btnCancel");
    auto* bottom = new QHBoxLayout(plBottom);
    bottom->addWidget(chkRemember);
    bottom->addWidget(lbDomain);
    bottom->addWidget(cbDomain);
    bottom->addWidget(chkSimMode);
    bottom->addStretch();
    bottom->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FClientLayout = new QVBoxLayout;
    layout->addLayout(FClientLayout, 1);
    layout->addWidget(plBottom);

    connect(chkRemember, &QCheckBox::clicked, this, &TCustomWBLoginForm::chkRememberClick);
    connect(btnCancel, &QPushButton::clicked, this, &TCustomWBLoginForm::btnCancelClick);
    FormCreate();
    // Only the user's choice counts, never the list being filled above.
    connect(cbDomain, &QComboBox::activated, this, [this](int index) { cbDomainChange(index); });
}

TCustomWBLoginForm::~TCustomWBLoginForm() = default;

// The list index is cast to TLoginDomain and back, so the captions have to stand in the order of
// that enum.
void TCustomWBLoginForm::FormCreate()
{
    cbDomain->clear();
    for (const char* caption : LoginDomainCaptions)
        cbDomain->addItem(Tr(caption));
    cbDomain->setCurrentIndex(AppOptions().LoginDomainNew());
    chkSimMode->setChecked(SimModeChoiceEnabled() && AppOptions().DefaultSimMode());
    chkSimMode->setEnabled(SimModeChoiceEnabled());
}

void TCustomWBLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window; reloading the option then would undo the user's tick.
    if (!event->spontaneous())
        FormShow();
}

void TCustomWBLoginForm::FormShow()
{
    chkRemember->setChecked(AppOptions().RememberUsername());
}

TLoginDomain TCustomWBLoginForm::SelectedDomain() const
{
    const int index = cbDomain->currentIndex();
    return index >= 0 && index < LoginDomainCount ? static_cast<TLoginDomain>(index) : ldCOM;
}

// The box is already ticked when this runs, so a refusal takes the tick off again. setChecked does
// not emit clicked, so the handler is not entered twice.
void TCustomWBLoginForm::chkRememberClick(bool checked)
{
    if (checked && !ConfirmRememberUsername(this))
        chkRemember->setChecked(false);
}

void TCustomWBLoginForm::cbDomainChange(int)
{
    AppOptions().SetLoginDomainNew(SelectedDomain());
    AppOptions().WriteOptions();
}

void TCustomWBLoginForm::btnCancelClick()
{
    reject();
}

// FUsername has to be set before this call. With the remember box off, an empty name replaces the
// one stored earlier.
void TCustomWBLoginForm::CaptureSuccess(const QString& token)
{
    FSessionToken = token;
    TOptions& options = AppOptions();
    const bool remember = chkRemember->isChecked();
    options.SetRememberUsername(remember);
    options.SetUserName(remember ? FUsername : QString());
    // Where there is no choice the box is forced off, and saving that would overwrite the user's
    // stored default.
    if (SimModeChoiceEnabled())
        options.SetDefaultSimMode(chkSimMode->isChecked());
    options.WriteOptions();
    accept();
}

void TCustomWBLoginForm::CaptureError(const QString& errorCode)
{
    FSessionToken.clear();
    FErrorCode = errorCode;
    accept();
}

void TCustomWBLoginForm::DoProgress(const QString& text)
{
    // A copy, so that the handler can set another one through SetOnProgress while it is still
    // running.
    const TCustomLogin::TProgressEvent event = FOnProgress;
    if (event)
        event(nullptr, text);
}
