/*
 * Builds the two windows that follow a version check: one lists what is new and returns the user's
 * choice as its modal result, the other says that the running version is disabled and points to
 * support. The texts of the service pass through HTML escaping before they reach a rich-text pane,
 * and web addresses in change lines become links on the way. Clicks on those links go to
 * OpenVerInfoLink, while the support link opens only an address that PlainEmailAddress has
 * accepted. Both constructors read their arguments once and keep no reference to them.
 */
#include "fm_new_ver_avail.h"

#include "check_for_updates.h"
#include "ver_info.h"

#include <app/link_pane.h>

#include <model/translation.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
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

QString Running()
{
    return QString::fromLatin1(ProductVersion);
}

// Links and the texts that read as links: the look's own link colour, which
// each look keeps readable on its windows and buttons.
QColor LinkTextColor()
{
    return QApplication::palette().color(QPalette::Link);
}

QString LinkColorName()
{
    // name() gives the "#rrggbb" form, which fits straight into the style attributes and the style
    // sheet below.
    return LinkTextColor().name();
}

// A change line as text, with the addresses in it made links (what a rich
// edit does with the addresses it detects). Whatever the link names, only
// https pages are ever opened from it.
QString ChangeLineHtml(const QString& line)
{
    // Matches a scheme at a word boundary and then runs up to the next blank, quotation mark or
    // angle bracket. It is static so that the pattern is compiled once and not for each change
    // line.
    static const QRegularExpression address(
        QStringLiteral(R"(\b(?:https?|ftp|file|mailto):[^\s<>"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString html;
    qsizetype from = 0;
    for (auto it = address.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString link = match.captured();
        // Punctuation after an address ends the sentence, not the address.
        while (!link.isEmpty() && QStringLiteral(".,;:!?)]'").contains(link.back()))
            link.chop(1);
        // The text before the link is escaped apart from the link itself, so markup in a change
        // line shows as characters and only the anchor written here is live.
        html += line.mid(from, match.capturedStart() - from).toHtmlEscaped();
        html += QStringLiteral("<a href=\"%1\">%1</a>").arg(link.toHtmlEscaped());
        // Goes on after the shortened link, not after the whole match, so that the punctuation cut
        // off is still shown. A match of 20 characters at position 4 that ends in a full stop
        // gives a link of 19; the next piece starts at 23, with the full stop.
        from = match.capturedStart() + link.size();
    }
    html += line.mid(from).toHtmlEscaped();
    return html;
}

QString Heading(const QString& newer, const QString& older)
{
    // The three values go in with one arg() call, so a "%2" inside a version text is not taken for
    // a placeholder. Escaping comes after the filling and thus covers the translation and the
    // values together.
    const QString text = Tr("What's new in %1 %2 vs %3?").arg(Product(), newer, older);
    return QStringLiteral("<p style=\"font-weight:bold; font-size:10pt; color:%1\">%2</p>")
        .arg(LinkColorName(), text.toHtmlEscaped());
}

QString Bullets(const TVerChanges& changes)
{
    // No changes give no list at all, so the heading stands alone instead of above an empty
    // "<ul>".
    if (changes.Count() == 0)
        return {};
    QString html = QStringLiteral("<ul>");
    for (int i = 0; i < changes.Count(); ++i)
        html += QStringLiteral("<li>") + ChangeLineHtml(changes.Item(i).ChangeInfo)
            + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

QLabel* NewLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton* NewButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
    // take the Enter key. With this off, Enter goes to the button that the caller marks with
    // setDefault.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QString BuildChangeListHtml(const TVerInfo& info)
{
    // Each heading compares a version with the next older one, and the oldest with the running
    // version; this relies on the list being newest first. With 5.14 as the latest, 5.13 and 5.12
    // as earlier versions and 5.11 running, the headings read 5.14 vs 5.13, 5.13 vs 5.12 and 5.12
    // vs 5.11. Without earlier versions the latest is compared with the running one directly.
    const TVersions& earlier = info.EarliestVersions;
    QString html
        = Heading(info.LatestVerNum, earlier.Count() > 0 ? earlier.Item(0).VerNumber : Running());
    html += Bullets(info.LatestVerChanges);
    for (int i = 0; i < earlier.Count(); ++i) {
        const QString older = i + 1 < earlier.Count() ? earlier.Item(i + 1).VerNumber : Running();
        html += QStringLiteral("<p></p>") + Heading(earlier.Item(i).VerNumber, older);
        html += Bullets(earlier.Item(i).Changes);
    }
    return html;
}

// `manual` affects only which buttons are offered; the heading depends on whether the running
// version is still enabled.
TNewVerAvailForm::TNewVerAvailForm(const TVerInfo& info, bool manual, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NewVerAvailForm"));
    setWindowTitle(Tr("New Version Available"));
    const bool enabled = info.CurrVerEnabled();

    auto* plTop = new QFrame(this);
    plTop->setObjectName(QStringLiteral("plTop"));
    // A plain frame does not paint its own background; with this set, the panel is filled with the
    // Base colour, the one that text fields use.
    plTop->setAutoFillBackground(true);
    plTop->setBackgroundRole(QPalette::Base);
    plTop->setMinimumHeight(49);
    auto* image1 = NewLabel({}, "Image1", plTop);
    image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    image1->setFixedSize(32, 32);
    lbNewVersion = NewLabel(enabled
            ? Tr("There is a new version (%1) of %2 available!").arg(info.LatestVerNum, Product())
            : Tr("Current outdated version (%1) of %2 has been disabled!!")
                  .arg(Running(), Product()),
        "lbNewVersion", plTop);
    // Both fonts start from the label's own font, so family and style follow the application. The
    // plain bold one serves the smaller captions and the download button further down.
    QFont bold = lbNewVersion->font();
    bold.setBold(true);
    QFont heading = bold;
    heading.setPointSize(10);
    lbNewVersion->setFont(heading);
    lbNotice
        = NewLabel(Tr("Please click \"Download Now!\" to download the latest version (%1) of %2.")
                       .arg(info.LatestVerNum, Product()),
            "lbNotice", plTop);
    lbCurrVersion = NewLabel(Tr("Current Version: %1").arg(Running()), "lbCurrVersion", plTop);
    lbCurrVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Long headings wrap rather than widen the window.
    lbNewVersion->setWordWrap(true);
    lbNotice->setWordWrap(true);
    auto* topText = new QVBoxLayout;
    topText->setSpacing(2);
    auto* firstLine = new QHBoxLayout;
    firstLine->addWidget(lbNewVersion, 1);
    firstLine->addWidget(lbCurrVersion);
    topText->addLayout(firstLine);
    topText->addWidget(lbNotice);
    auto* topLayout = new QHBoxLayout(plTop);
    topLayout->setContentsMargins(8, 6, 8, 6);
    topLayout->setSpacing(8);
    topLayout->addWidget(image1, 0, Qt::AlignVCenter);
    topLayout->addLayout(topText, 1);
    auto* topLine = new QFrame(this);
    topLine->setFrameShape(QFrame::HLine);
    topLine->setFrameShadow(QFrame::Sunken);

    lbWhatsNew = NewLabel(
        Tr("What's new in %1 %2?").arg(Product(), info.LatestVerNum), "lbWhatsNew", this);
    lbWhatsNew->setFont(bold);
    auto* label4 = NewLabel(Tr("All upgrades are free!"), "Label4", this);
    label4->setFont(bold);
    label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A copy of the palette with one role changed keeps the label's other colours as they are in
    // the current look.
    QPalette blue = label4->palette();
    blue.setColor(QPalette::WindowText, LinkTextColor());
    label4->setPalette(blue);
    auto* whatsNewLine = new QHBoxLayout;
    whatsNewLine->addWidget(lbWhatsNew, 1);
    whatsNewLine->addWidget(label4);

    RichEdit1 = NewLinkPane("RichEdit1", this, false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The default style sheet applies only to HTML set after it, so it has to come before setHtml
    // or the links would miss their colour.
    RichEdit1->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(LinkColorName()));
    RichEdit1->setHtml(BuildChangeListHtml(info));
    connect(RichEdit1, &QTextBrowser::anchorClicked, this, &TNewVerAvailForm::LinkClicked);

    btnRemindLater = NewButton(Tr("&Remind Me Later"), "btnRemindLater", this);
    btnSkipThisVer = NewButton(Tr("&Skip This Version"), "btnSkipThisVer", this);
    btnDownload = NewButton(Tr("&Download Now!"), "btnDownload", this);
    btnDownload->setFont(bold);
    QPalette buttonBlue = btnDownload->palette();
    buttonBlue.setColor(QPalette::ButtonText, LinkTextColor());
    btnDownload->setPalette(buttonBlue);
    btnDownload->setDefault(true);
    btnCancel = NewButton(Tr("&Close"), "btnCancel", this);
    // Reminding and skipping are offered only for an unasked check while the running version is
    // still enabled. A manual check, or a disabled version, leaves just the download and close
    // buttons; hidden buttons take no room in the layout.
    const bool offerLater = enabled && !manual;
    btnRemindLater->setVisible(offerLater);
    btnSkipThisVer->setVisible(offerLater);
    // The value given to done() becomes the result of exec(), so each button answers with its own
    // constant.
    connect(btnRemindLater, &QPushButton::clicked, this, [this] { done(nvaRemindLater); });
    connect(btnSkipThisVer, &QPushButton::clicked, this, [this] { done(nvaSkip); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { done(nvaDownload); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(nvaClosed); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRemindLater);
    buttons->addWidget(btnSkipThisVer);
    buttons->addStretch(1);
    buttons->addWidget(btnDownload);
    buttons->addWidget(btnCancel);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 6, 8, 8);
    body->setSpacing(6);
    body->addLayout(whatsNewLine);
    body->addWidget(RichEdit1, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    // The outer layout has no margins so that the top panel and the line under it reach the
    // window's edges; the body brings its own. Its stretch, and that of the change list inside it,
    // give extra height to the list.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(plTop);
    layout->addWidget(topLine);
    layout->addLayout(body, 1);
    resize(569, 321);
}

TNewVerAvailForm::~TNewVerAvailForm() = default;

void TNewVerAvailForm::reject()
{
    // QDialog would answer with its own Rejected code here. Going through done() keeps the result
    // within the window's own answers, and done() does not call back into reject().
    done(nvaClosed);
}

void TNewVerAvailForm::LinkClicked(const QUrl& url)
{
    OpenVerInfoLink(url.toString(), this);
}

// Works in steps: trim, strip quotation marks at both ends, trim again, then test the shape. The
// second trim matters for a text with blanks inside its quotation marks, which the pattern would
// otherwise refuse.
QString PlainEmailAddress(const QString& text)
{
    QString address = text.trimmed();
    // Nested or mixed quotation marks go one at a time. On an empty text startsWith is false, so a
    // text of nothing but quotation marks ends the loop and later fails the pattern.
    while (address.startsWith(QLatin1Char('"')) || address.startsWith(QLatin1Char('\'')))
        address.remove(0, 1);
    while (address.endsWith(QLatin1Char('"')) || address.endsWith(QLatin1Char('\'')))
        address.chop(1);
    address = address.trimmed();
    // One plain address: a setting can add no headers or further recipients
    // to the message it opens.
    static const QRegularExpression plain(
        QStringLiteral(R"(^[^@\s"'<>?&,;:/\\]+@[^@\s"'<>?&,;:/\\]+\.[^@\s"'<>?&,;:/\\]+$)"));
    return plain.match(address).hasMatch() ? address : QString();
}

QString SupportEmailAddress()
{
    // A missing setting reads as an empty text, which fails the pattern and comes back empty.
    return PlainEmailAddress(QSettings().value(QLatin1String(SupportEmailSetting)).toString());
}

TCurrVerDisabledForm::TCurrVerDisabledForm(const QString& supportAddress, QWidget* parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CurrVerDisabledForm"));
    setWindowTitle(Tr("Current Version has been Disabled!"));
    // The address is checked again here, so the constructor also copes with a raw text: whatever
    // is not one plain address leads to the wording without a link.
    const QString address = PlainEmailAddress(supportAddress);
    QString text = QStringLiteral("<b>%1</b><br><br>")
                       .arg(Tr("Current version %1 of %2 has been disabled!")
                                .arg(Running(), Product())
                                .toHtmlEscaped());
    if (address.isEmpty())
        text += Tr("Please contact support for further assistance.").toHtmlEscaped();
    else
        text += QStringLiteral("%1 <b><a href=\"mailto:%2\" style=\"color:%3\">%2</a></b> %4")
                    .arg(Tr("Please contact").toHtmlEscaped(), address.toHtmlEscaped(),
                        LinkColorName(), Tr("for further assistance.").toHtmlEscaped());
    auto* label = NewLinkPane("JvLinkLabel1", this, true);
    label->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    label->setHtml(text);
    // The handler ignores the clicked URL and opens the address checked above. It captures a copy
    // because the local variable is gone by the time of a click.
    connect(label, &QTextBrowser::anchorClicked, this, [address](const QUrl&) {
        if (!address.isEmpty())
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + address));
    });
    auto* btnOK = NewButton(Tr("OK"), "btnOK", this);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label, 1);
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
    // The box grows where the fonts need more room than it was drawn for.
    const int width = 360;
    // The text is measured at 344, the width less the two side margins of 8; the last 16 are the
    // top and bottom margins. A text height of 60, a button of 24 and a spacing of 6 make 106,
    // which is used; a text height of 40 makes 86, so the minimum of 97 applies.
    resize(width,
        qMax(97,
            LinkPaneTextHeight(label, width - 16) + btnOK->sizeHint().height() + layout->spacing()
                + 16));
}

TCurrVerDisabledForm::~TCurrVerDisabledForm() = default;
