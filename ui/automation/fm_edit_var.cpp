/*
 * Asks for a new numeric value in a modal dialog. ShowEditVarDialog fills the form through Setup
 * and runs it; a change of the text goes to Validate, which switches OK and the error line, and
 * OkClick parses the text once more before it stores the number and accepts. Both parse through
 * TryStrToFloat with the form's own format settings, so the button and the stored value follow one
 * rule. The stored value stays 0 until OkClick has accepted a number.
 */
#include <ui/automation/fm_edit_var.h>

#include <ui/controls/dm_app_data.h>
#include <ui/controls/icon_font_image_list.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace {

// White on this grey reads at more than 4.5:1.
const QColor kHeaderGrey(96, 96, 96);
// Red that reads on the window colour of either look.
QColor ErrorRed(const QColor& background)
{
    // Lightness runs from 0 to 255: a white background (255) gets the dark red, a background of
    // lightness 40 the pale one.
    return background.lightness() >= 128 ? QColor(192, 0, 0) : QColor(255, 120, 120);
}
constexpr int kDialogWidth = 360;
constexpr int kVarGlyphPixels = 52;

} // namespace

void SetHeaderStripLook(QWidget* strip)
{
    // A plain child widget does not paint its Window colour by itself; without this the parent's
    // background would show through and the white text would lose its grey.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, kHeaderGrey);
    palette.setColor(QPalette::WindowText, Qt::white);
    strip->setPalette(palette);
    // Under a look's style sheet a label does not take its parent's colours:
    // the strip's own sheet reaches every label put on it, now or later.
    strip->setStyleSheet(QStringLiteral("QLabel { color: white; }"));
}

// Rewrites the text into the plain ASCII form that std::from_chars reads, whose decimal point is a
// dot whatever the locale. With a comma as separator, "-1,5E+2" becomes "-1.5e2" and gives -150.
// `value` is written only on success, so a caller keeps its old number on false.
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    std::string ascii;
    ascii.reserve(static_cast<size_t>(trimmed.size()));
    bool separatorSeen = false;
    bool exponentSeen = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // Tested before the other characters, and only ahead of the exponent: a second separator,
        // or one after the "e", fails the whole text.
        if (c == settings.DecimalSeparator && !exponentSeen) {
            if (separatorSeen)
                return false;
            separatorSeen = true;
            // QChar::isDigit also accepts the digits of other scripts; the limit of 128 keeps the
            // cast to char from mangling them.
            ascii.push_back('.');
        } else if (c.isDigit() && c.unicode() < 128) {
            ascii.push_back(static_cast<char>(c.unicode()));
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && !exponentSeen && i > 0) {
            exponentSeen = true;
            ascii.push_back('e');
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-'))
            && (i == 0 || (!ascii.empty() && ascii.back() == 'e'))) {
            // from_chars takes no plus sign.
            if (c == QLatin1Char('-'))
                ascii.push_back('-');
        } else {
            return false;
        }
    }
    double parsed = 0;
    const char* end = ascii.data() + ascii.size();
    const auto [last, error] = std::from_chars(ascii.data(), end, parsed);
    // from_chars stops at the first character it cannot use, so "1e" parses as 1 with the "e" left
    // over and is refused by the comparison with `end`. "1e999" fails with a range error.
    if (error != std::errc() || last != end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

TEditVarForm::TEditVarForm(QWidget* owner, const TFormatSettings& settings)
    : QDialog(owner)
    , FSettings(settings)
{
    setObjectName(QStringLiteral("EditVarForm"));
    setWindowTitle(QString::fromLatin1(SEditVarCaption));
    auto* layout = new QVBoxLayout(this);
    // No side margins here, so that the header strip reaches the dialog's edges; the body and the
    // button row bring their own 10 pixels.
    layout->setContentsMargins(0, 0, 0, 8);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("plHeader"));
    SetHeaderStripLook(header);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 8, 10, 8);
    lbVarIcon = new QLabel(header);
    lbVarIcon->setObjectName(QStringLiteral("lbVarIcon"));
    lbVarIcon->setPixmap(QPixmap::fromImage(
        RenderIconGlyph(VariableGlyph.CodePoint, Qt::white, kVarGlyphPixels, kVarGlyphPixels)));
    lbVarIcon->setFixedSize(kVarGlyphPixels, kVarGlyphPixels);
    headerLayout->addWidget(lbVarIcon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    lbVarName = new QLabel(header);
    lbVarName->setObjectName(QStringLiteral("lbVarName"));
    QFont bold = lbVarName->font();
    bold.setBold(true);
    lbVarName->setFont(bold);
    lbScopePath = new QLabel(header);
    lbScopePath->setObjectName(QStringLiteral("lbScopePath"));
    lbScopePath->setWordWrap(true);
    texts->addWidget(lbVarName);
    texts->addWidget(lbScopePath);
    texts->addStretch(1);
    headerLayout->addLayout(texts, 1);
    layout->addWidget(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    auto* prompt = new QLabel(QStringLiteral("New value:"), this);
    edValue = new QLineEdit(this);
    edValue->setObjectName(QStringLiteral("edValue"));
    prompt->setBuddy(edValue);
    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbError"));
    QPalette errorPalette = lbError->palette();
    // The red is picked once, from the background in force when the form is built.
    errorPalette.setColor(
        QPalette::WindowText, ErrorRed(errorPalette.color(QPalette::Window)));
    lbError->setPalette(errorPalette);
    // The line keeps its place, so the buttons do not jump.
    lbError->setMinimumHeight(lbError->fontMetrics().height());
    body->addWidget(prompt);
    body->addWidget(edValue);
    body->addWidget(lbError);
    layout->addLayout(body);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 4, 10, 0);
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // textChanged also fires for setText, not only for typing, so Setup goes through here as well
    // when it changes the text.
    connect(edValue, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    header->setMinimumWidth(kDialogWidth);
    // The dialog keeps the size its layout asks for and cannot be dragged larger; the header's
    // minimum width therefore sets the least width of the whole window.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TEditVarForm::~TEditVarForm() = default;

void TEditVarForm::Setup(const QString& name, const QString& scopePath, const QString& currentValue)
{
    lbVarName->setText(name);
    lbScopePath->setText(scopePath);
    // The text goes in before selectAll because setText drops any selection. With all of it
    // selected, the first key typed replaces the old value.
    edValue->setText(currentValue);
    edValue->selectAll();
    // Needed even though the box has a change signal: setting an empty text in a fresh box changes
    // nothing, sends no signal and would leave OK enabled.
    Validate();
}

void TEditVarForm::Validate()
{
    const QString text = edValue->text().trimmed();
    double value = 0;
    const bool valid = TryStrToFloat(text, value, FSettings);
    btnOK->setEnabled(valid);
    // An empty box disables OK but shows no error, since the user may just be about to type.
    lbError->setText(valid || text.isEmpty() ? QString() : QString::fromLatin1(SInvalidNumber));
}

void TEditVarForm::OkClick()
{
    double value = 0;
    // Parses again instead of relying on the button's state; text that is not a number leaves the
    // dialog open and FNewValue as it was.
    if (!TryStrToFloat(edValue->text(), value, FSettings))
        return;
    FNewValue = value;
    accept();
}

bool ShowEditVarDialog(QWidget* owner, const QString& name, const QString& scopePath,
    const QString& currentValue, double& newValue)
{
    TEditVarForm form(owner);
    form.Setup(name, scopePath, currentValue);
    if (form.exec() != QDialog::Accepted)
        return false;
    // `newValue` is touched only after acceptance, and it is copied out while the form on the
    // stack still exists.
    newValue = form.NewValue();
    return true;
}
