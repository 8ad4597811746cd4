/*
 * Builds the dialog that asks for a preset name and keeps its Ok button and error strip in step
 * with the validator. Validate does this whenever the text changes, and also when the validator or
 * the name is set from code. EditPresetName runs the whole exchange: it sets the validator and the
 * starting name, shows the dialog modally and hands back the name on acceptance.
 */
#include <app/selector/fm_edit_preset_name.h>

#include <model/translation.h>

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Red that reads on the info colour of either look.
QColor ErrorRed(const QColor& background)
{
    // Lightness runs from 0 to 255, so the upper half counts as a light background and gets the
    // dark red.
    return background.lightness() >= 128 ? QColor(176, 0, 0) : QColor(255, 128, 128);
}

constexpr int kMargin = 8;
// Margin, edit and margin make up the form's width: 8 + 401 + 8 = 417. Change ClientWidth along
// with them.
constexpr int kEditWidth = 401;

} // namespace

TEditPresetNameForm::TEditPresetNameForm(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("EditPresetNameForm"));
    setWindowTitle(TranslateText(SEditPresetNameCaption));
    setFixedSize(ClientWidth, ClientHeight);
    setSizeGripEnabled(false);

    lbPresetName = new QLabel(TranslateText("Preset Name"), this);
    lbPresetName->setObjectName(QStringLiteral("lbPresetName"));
    lbPresetName->setGeometry(kMargin, 6, kEditWidth, 17);

    edPresetName = new QLineEdit(this);
    edPresetName->setObjectName(QStringLiteral("edPresetName"));
    edPresetName->setPlaceholderText(TranslateText("Enter Preset Name Here"));
    edPresetName->setToolTip(TranslateText("Enter Preset Name Here"));
    edPresetName->setGeometry(kMargin, 24, kEditWidth, 24);
    lbPresetName->setBuddy(edPresetName);

    plError = new QFrame(this);
    plError->setObjectName(QStringLiteral("plError"));
    plError->setFrameShape(QFrame::Box);
    // Without this the strip would not paint the Window colour that ApplyErrorLook gives it.
    plError->setAutoFillBackground(true);
    // The strip has a fixed place between the edit and the line below, so showing or hiding it
    // moves nothing else.
    plError->setGeometry(kMargin, 52, kEditWidth, 24);
    auto* errorLayout = new QHBoxLayout(plError);
    errorLayout->setContentsMargins(6, 1, 6, 1);
    lbError = new QLabel(QStringLiteral("Error msg..."), plError);
    lbError->setObjectName(QStringLiteral("lbError"));
    errorLayout->addWidget(lbError);
    plError->hide();

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(kMargin, 81, kEditWidth, 2);

    btnOk = new QPushButton(TranslateText("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    // Ok starts at 243 and ends at 323; after a gap of 6, Cancel runs from 329 to 409, flush with
    // the edit's right end.
    btnOk->setGeometry(ClientWidth - kMargin - 2 * 80 - 6, 89, 80, 26);
    btnCancel = new QPushButton(TranslateText("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    btnCancel->setGeometry(ClientWidth - kMargin - 80, 89, 80, 26);

    connect(edPresetName, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        // Enter reaches the default button even when it is disabled.
        if (btnOk->isEnabled())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    ApplyErrorLook();
    // Validate uses the button and the strip, so it can run only once they exist. No validator is
    // set yet, so Ok starts enabled.
    Validate();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TEditPresetNameForm::~TEditPresetNameForm() = default;

void TEditPresetNameForm::SetValidator(TPresetNameValidator validator)
{
    FValidator = std::move(validator);
    // The text already in the edit is judged again, as the new validator may disagree with the old
    // one.
    Validate();
}

void TEditPresetNameForm::SetPresetName(const QString& name)
{
    edPresetName->setText(name);
    edPresetName->selectAll();
    // setText reports a change only when the text differs, so setting the same name again would
    // otherwise go unchecked.
    Validate();
}

QString TEditPresetNameForm::PresetName() const
{
    // Validate checks this same trimmed text, so the name handed back is the one that was checked.
    return edPresetName->text().trimmed();
}

void TEditPresetNameForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The strip's colours are worked out from the palette and stored, so they must be redone when
    // it changes. ApplyErrorLook sets palettes on the child widgets only and so does not trigger
    // this again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ApplyErrorLook();
}

void TEditPresetNameForm::Validate()
{
    const QString message = FValidator ? FValidator(PresetName()) : QString();
    btnOk->setEnabled(message.isEmpty());
    if (message.isEmpty()) {
        plError->hide();
        return;
    }
    lbError->setText(message);
    plError->show();
}

void TEditPresetNameForm::ApplyErrorLook()
{
    const QColor info = palette().color(QPalette::ToolTipBase);
    QPalette strip = plError->palette();
    strip.setColor(QPalette::Window, info);
    strip.setColor(QPalette::WindowText, QColor(128, 128, 128));
    plError->setPalette(strip);
    QPalette text = lbError->palette();
    // The label would inherit the strip's grey, so it gets a text colour of its own.
    text.setColor(QPalette::WindowText, ErrorRed(info));
    lbError->setPalette(text);
}

bool EditPresetName(QWidget* owner, QString& name, const TPresetNameValidator& validator)
{
    TEditPresetNameForm form(owner);
    form.SetValidator(validator);
    form.SetPresetName(name);
    // On cancel the caller's name stays untouched. Acceptance goes through an enabled Ok button,
    // so the name has passed the validator.
    if (form.exec() != QDialog::Accepted)
        return false;
    name = form.PresetName();
    return true;
}
