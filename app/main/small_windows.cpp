/*
 * Builds three modal dialogs (the about box, the notice for a second running copy and the
 * simulation warning) and opens two web pages whose addresses come from the settings. The show
 * functions at the end create a dialog on the stack, run it and let it go on return; only the
 * second-copy notice gives back an answer. Captions pass through Tr, and Named gives widgets the
 * object names by which they can be found. Clicked links end in OpenLink, either directly or
 * through OpenMakerWebsite and OpenDataChargesPage. The settings are read through a default
 * QSettings, so the application's identity must be set before any of this is called.
 */
#include "small_windows.h"

#include <app/link_pane.h>
#include <model/product_info.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/message_dlg.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

QString Product()
{
    return QString::fromLatin1(ProductName);
}

// Hands the object back in its own type, so that a widget can be made, named and kept in one
// expression.
template <typename T> T* Named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QPushButton* NewButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = Named(new QPushButton(text, parent), name);
    // In a dialog a push button would otherwise become the default one as soon as it has the
    // focus. With this off, Enter stays with the button chosen by setDefault: in the second-copy
    // notice it cancels even while "Yes" has the focus.
    button->setAutoDefault(false);
    return button;
}

// Changes a copy of the widget's own palette, so its other colours stay as they were. It fixes the
// colour at the time of the call; a later change of the look does not update it.
void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The product's logo: its name on a band of the program's blue.
QPixmap LogoPicture(const QSize& size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    // The gradient runs from the top left corner to the bottom right one. The fill has to cover
    // the whole picture, because a new pixmap starts with undefined contents.
    QLinearGradient band(0, 0, size.width(), size.height());
    band.setColorAt(0.0, QColor(0x0d, 0x3b, 0x66));
    band.setColorAt(1.0, QColor(0x15, 0x65, 0xc0));
    painter.fillRect(picture.rect(), band);
    QFont font = painter.font();
    font.setBold(true);
    // The letters take two fifths of the height in whole pixels: a band 72 high gives 72 * 2 / 5 =
    // 28.
    font.setPixelSize(size.height() * 2 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, Product());
    return picture;
}

// A label that opens the maker's home page when clicked.
class TWebsiteNoticeLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Opens the site on release, and only when the pointer is still over the label: pressing,
    // dragging away and letting go does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint()))
            OpenMakerWebsite();
    }
};

// The text of the new-instance notice, one line per item, as the label's
// markup.
const char* const NewInstanceNoticeLines[] = {
    "Dear User!<br>",
    "<br>",
    "You are trying to run more than one execution of Skelvor simultaneously. This may cause <a "
    "href=\"link1\">Betfair Data Request Charges</a> if the total number of requests from all "
    "Skelvor executions "
    "exceeds <b>20</b> per second. You can limit the maximum number of requests per second per "
    "Skelvor execution "
    "using the \"<b>Maximum number of API Data Requests per second</b>\" option in the Options "
    "window, on the Data "
    "Refresh page (click \"Tools\" -> \"Options...\" -> \"Data Refresh\" tab). As the maximum "
    "allowed number of data "
    "request per second is <b>20</b> we recommend that you use the following formula to calculate "
    "the maximum value "
    "of the \"<b>Maximum number of API Data Requests per second</b>\" option for each Skelvor "
    "execution:<br>",
    "<br>",
    "<b>Maximum number of API Data Requests per second</b> = <b>20</b> / N,<br>",
    "<br>",
    "Where N = the number of simultaneous Skelvor executions.<br>",
    "<br>",
    "For example:<br>",
    "If you run 4 Skelvor executions then the \"<b>Maximum number of API Data Requests per "
    "second</b>\" value should "
    "not be greater than 20 / 4 = 5 requests per second for each Skelvor execution.<br>",
    "<br>",
    "<b>Are you sure you want to run this execution of Skelvor?</b>",
};

// Links and the texts that read as links: the look's own link colour, which
// each look keeps readable on its windows and buttons.
QColor LinkTextColor()
{
    // Read from the application's palette at each call, so a dialog takes the colour of the look
    // that is active while it is being built.
    return QApplication::palette().color(QPalette::Link);
}

} // namespace

QString MakerWebsite()
{
    // Trimmed, so that a setting of blanks alone counts as no site, just as a missing one does.
    return QSettings().value(QLatin1String(MakerWebsiteSetting)).toString().trimmed();
}

QString DataChargesPageUrl()
{
    // A missing or blank setting falls back to the default server.
    QString server = QSettings().value(QLatin1String(ContentServerSetting)).toString().trimmed();
    if (server.isEmpty())
        server = QLatin1String(ContentServerDefault);
    // The path begins with its own slash, so those at the server's end are dropped; a server
    // entered with two trailing slashes loses both.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server + QLatin1String(DataChargesPath);
}

void OpenMakerWebsite()
{
    // The setting is read anew at each call, so a change takes effect at the next click.
    const QString site = MakerWebsite();
    if (!site.isEmpty())
        OpenLink(nullptr, site);
}

void OpenDataChargesPage()
{
    OpenLink(nullptr, DataChargesPageUrl());
}

// A frameless box of fixed size that draws its own border. The sizes depend on each other: the
// logo's 360 pixels plus the frame layout's margin of 1 on either side make the width of 362, so
// change them together.
TAboutForm::TAboutForm(const QString& website, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(Tr("About %1").arg(Product()));
    const QColor link = LinkTextColor();

    auto* frame = Named(new QFrame(this), "plFrame");
    frame->setFrameShape(QFrame::Box);
    auto* logo = Named(new QLabel(frame), "Image1");
    logo->setPixmap(LogoPicture(QSize(360, 72)));
    // Stretches the picture to the label, whose height is fixed but whose width comes from the
    // layout.
    logo->setScaledContents(true);
    logo->setFixedHeight(72);

    auto* lbVersion = Named(
        new QLabel(QStringLiteral("%1 %2").arg(Product(), QLatin1String(ProductVersion)), frame),
        "lbVersion");
    QFont bold = lbVersion->font();
    bold.setBold(true);
    lbVersion->setFont(bold);

    const QString site = website;
    auto* lbWebsite = Named(new QLabel(frame), "lbWebsite");
    // The address is escaped both as the link's target and as its text, so that a quote or an
    // ampersand in it cannot break the markup. The colour is written into the link itself, as the
    // label's palette is left alone here.
    if (!site.isEmpty())
        lbWebsite->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                               .arg(site.toHtmlEscaped(), link.name(), site.toHtmlEscaped()));
    lbWebsite->setVisible(!site.isEmpty());
    lbWebsite->setTextFormat(Qt::RichText);
    // With external links on, the label would open the address itself and not emit linkActivated,
    // and the handler below would not run.
    lbWebsite->setOpenExternalLinks(false);
    connect(
        lbWebsite, &QLabel::linkActivated, this, [this](const QString& target) { OpenLink(this, target); });

    // This line opens the site too, but through OpenMakerWebsite: the address comes from the
    // setting at the time of the click, not from the `website` argument.
    auto* lbNotice1
        = Named(new TWebsiteNoticeLabel(
                    Tr("Copyright \u00a9 Ostrala Software. All rights reserved."), frame),
            "lbNotice1");
    lbNotice1->setCursor(Qt::PointingHandCursor);
    lbNotice1->setWordWrap(true);
    SetTextColor(lbNotice1, link);
    auto* lbNotice2 = Named(
        new QLabel(Tr("Betfair is a trading name of The Sporting Exchange Limited."), frame),
        "lbNotice2");
    lbNotice2->setWordWrap(true);
    // Only coloured like a link; this is a plain label and a click on it opens nothing.
    SetTextColor(lbNotice2, link);

    auto* btnOk = NewButton(Tr("&Ok"), "btnOk", frame);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* btnLicense = NewButton(Tr("&License..."), "btnLicense", frame);
    // The licence is looked up in the program's own folder, not the current directory, which
    // depends on how the program was started.
    connect(btnLicense, &QPushButton::clicked, this, [this] {
        OpenLocalFile(this, QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(LicenseFileName)));
    });

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(lbVersion);
    text->addWidget(lbWebsite);
    text->addWidget(lbNotice1);
    text->addWidget(lbNotice2);
    // The stretch takes up the spare height, keeping the texts at the top; the button column does
    // the same.
    text->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnLicense);
    buttons->addStretch(1);
    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(10, 6, 10, 8);
    lower->addLayout(text, 1);
    lower->addLayout(buttons);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(logo);
    frameLayout->addLayout(lower, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    setFixedSize(362, 217);
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::closeEvent(QCloseEvent* event)
{
    // The window's close command (Alt+F4) does not end the box.
    event->ignore();
}

// Customised window hints leave just the title and the close button. The dialog ends with one of
// three codes from its buttons, while Esc and the close button go through reject.
TNewInstNoticeForm::TNewInstNoticeForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NewInstNoticeForm"));
    setWindowTitle(Tr("Betfair Data Request Charges Warning"));
    // Set before the text is measured below, since the window's height is derived from it.
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(10);
    setFont(tahoma);

    auto* label = NewLinkPane("lbNotice", this, true);
    // A document applies its default style sheet to HTML inserted afterwards, so this must come
    // before setHtml or the link would keep the standard look.
    label->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; font-weight: bold; text-decoration: underline; }")
            .arg(LinkTextColor().name()));
    // The pieces are joined without separators; line breaks in the notice come solely from the
    // markup inside them.
    QString html;
    for (const char* line : NewInstanceNoticeLines)
        html += QString::fromUtf8(line);
    label->setHtml(html);
    // "link1" is a mark inside the notice's markup, not an address. A new link there needs its own
    // case here.
    connect(label, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.toString() == QLatin1String("link1"))
            OpenDataChargesPage();
    });

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* btnYes = NewButton(Tr("&Yes"), "btnYes", this);
    auto* btnNo = NewButton(Tr("&No"), "btnNo", this);
    auto* btnCancel = NewButton(Tr("&Cancel"), "btnCancel", this);
    // Enter cancels: only a deliberate "Yes" starts a second copy.
    btnCancel->setDefault(true);
    // The buttons call done with their own codes instead of accept and reject, because
    // ConfirmNewInstance compares the result with mrYes.
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    // The notice is read in full before answering: where the fonts run wider
    // than the ones it was measured with, the window grows to show it all.
    const int textHeight = LinkPaneTextHeight(label, 673 - 16);
    // What the window needs besides the text: the top and bottom margins, the line, the button row
    // and the two gaps between the three rows. Adding a row to the layout means adding it here.
    const int restHeight = 8 + 8 + line->sizeHint().height() + btnCancel->sizeHint().height()
        + 2 * layout->spacing();
    // The height never goes below 361. With 60 for the rest, a text of 300 needs 360 and the
    // window stays at 361, while a text of 340 makes it 400.
    resize(673, qMax(361, textHeight + restHeight));
    // Puts the focus on Cancel as well, so that the space bar cancels just as Enter does.
    btnCancel->setFocus();
}

TNewInstNoticeForm::~TNewInstNoticeForm() = default;

// QDialog's close handling calls this too, so the title bar's close button also answers No. The
// Cancel button does not come here and keeps its own code.
void TNewInstNoticeForm::reject()
{
    done(mrNo);
}

// A notice with a single button: it informs and asks nothing, so its result carries no choice.
TSimModeWarningForm::TSimModeWarningForm(QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SimModeWarningForm"));
    setWindowTitle(Tr("Simulation Mode Warning"));
    auto* icon = Named(new QLabel(this), "Image1");
    // Taken from the current widget style, so the icon matches the look in use.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setFixedSize(32, 32);

    // Put in through %1 after translation, so the exchange's name stays out of the translatable
    // texts.
    const QString exchange = QStringLiteral("BETFAIR");
    auto* label1 = Named(
        new QLabel(Tr("Simulation mode is ON!") + QStringLiteral("\n\n")
                + Tr("This mode allows you to learn the program's features or test your "
                     "strategies without using real money.")
                + QStringLiteral("\n\n")
                + Tr("Please note that your current \"normal\" (matched, unmatched and pending) "
                     "bets are not viewable until you turn off the Simulation mode back."),
            this),
        "Label1");
    auto* label2 = Named(new QLabel(Tr("IMPORTANT!"), this), "Label2");
    QFont bold = label2->font();
    bold.setBold(true);
    label2->setFont(bold);
    auto* label3 = Named(
        new QLabel(
            Tr("PLEASE BE AWARE THAT THE SIMULATION MODE MAKES REAL REQUESTS FOR LIVE %1 DATA "
               "AND IS OFFERED AS A TOOL TO AID BET PLACEMENT AND NOT INTENDED FOR LONG TERM "
               "DATA COLLECTION OR ANALYSIS.")
                    .arg(exchange)
                + QStringLiteral("\n\n")
                + Tr("USE OF THE SIMULATION MODE OR NORMAL MODE WITHOUT PLACING REAL BETS OVER A "
                     "LONG PERIOD OF TIME MAY CAUSE %1 TO CLOSE YOUR ACCOUNT!")
                      .arg(exchange),
            this),
        "Label3");
    // The two long texts wrap to the window's width; the short heading between them has no need
    // to.
    for (QLabel* label : {label1, label3})
        label->setWordWrap(true);

    auto* btnOK = NewButton(Tr("OK"), "btnOK", this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(label1);
    text->addWidget(label2);
    text->addWidget(label3);
    text->addStretch(1);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    // Keeps the icon level with the first line of text instead of centred beside the whole of it.
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->addLayout(body, 1);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    // A starting size only, unlike the about box's fixed one, so the layout can still grow.
    resize(665, 281);
}

TSimModeWarningForm::~TSimModeWarningForm() = default;

// Looks up the site for each showing, so a box opened after the setting has changed shows the new
// address.
void ShowAboutBox(QWidget* parent)
{
    TAboutForm form(MakerWebsite(), parent);
    form.exec();
}

// True for "Yes" alone: No, Cancel, Esc and the close button all come back as false. The program's
// start calls this without a parent, before the main window exists.
bool ConfirmNewInstance(QWidget* parent)
{
    TNewInstNoticeForm form(parent);
    return form.exec() == mrYes;
}

// Blocks until the user closes the warning; the dialog's result is dropped.
void ShowSimModeWarning(QWidget* parent)
{
    TSimModeWarningForm form(parent);
    form.exec();
}
