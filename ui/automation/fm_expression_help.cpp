/*
 * Builds and shows the help page for expressions. The entry tables are translated and turned into
 * table rows, the rows and captions replace the placeholders of an HTML template read from the
 * resources, and the dialog displays the result. The selectionKind flag travels from the button
 * through ShowExpressionHelp and BuildPage down to the choice of the variable table. BuildPage has
 * to run before the dialog is shown, because the constructor leaves the viewer empty.
 */
#include <ui/automation/fm_expression_help.h>

#include <model/theme_probe.h>
#include <model/translation.h>

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

// Qt's initialiser must be named outside any namespace.
static void InitExpressionHelpQrc()
{
    // Resources linked in from a static library are not certain to register themselves; this call
    // makes sure that the ":/" paths can be found.
    Q_INIT_RESOURCE(expression_help);
}

namespace {

// Each entry is at once the key for translation and the source of a table row. The first hyphen
// ends the name, so a name must not contain one; later hyphens, as in "Offset(5.2, -2)", stay in
// the description.
const char* const kSelectionVarEntries[] = {
    "BO1, BO2, BO3 - Back odds from right to left;",
    "LO1, LO2, LO3 - Lay odds from left to right;",
    "BA1, BA2, BA3 - Back amounts from right to left;",
    "LA1, LA2, LA3 - Lay amounts from left to right;",
    "LTP - The last traded price;",
    "V - Selection's volume;",
    "NSP - Near SP;",
    "FSP - Far SP;",
    "ASP - Actual SP;",
};

// The parentheses mark adjacent literals that form one entry; a comma between them would split it
// in two.
const char* const kMarketVarEntries[] = {
    ("BO1(I), BO2(I), BO3(I) - Back odds from right to left, where \"I\" is the selection index "
     "from 1 to N;"),
    "LO1(I), LO2(I), LO3(I) - Lay odds from left to right;",
    "BA1(I), BA2(I), BA3(I) - Back amounts from right to left;",
    "LA1(I), LA2(I), LA3(I) - Lay amounts from left to right;",
    "LTP(I) - The last traded price;",
    "V(I) - Selection's volume;",
    "NSP(I) - Near SP;",
    "FSP(I) - Far SP;",
    "ASP(I) - Actual SP;",
};

const char* const kCommonVarEntries[] = {
    "MV - Market's volume;",
    "N - The number of selections;",
    "P - The number of places;",
    "M_PL - Market's profit/loss. Available once the market has closed;",
    ("M_NET_PL - The market's profit/loss after Betfair commission. Available once the market has "
     "closed;"),
};

const char* const kFuncEntries[] = {
    "I(X) - returns the integer portion of a real number \"X\";",
    "R(X) - returns \"X\" rounded to the nearest integer;",
    ("Offset(P, T) - returns the price obtained by adding \"T\" ticks to, or subtracting \"T\" "
     "ticks from, the price P. Example: Offset(5.2, -2);"),
    "Exp(X) - returns the value of e raised to the power of \"X\";",
    "Power(B, E) - raises \"B\" to any \"E\" power;",
    "Sqrt(X) - returns the square root of \"X\";",
    "Min(A, B) - returns the lesser of two numeric values;",
    "Max(A, B) - returns the greater of two numeric values;",
};

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to maintain.
template <std::size_t N> void AppendTranslated(QStringList& list, const char* const (&entries)[N])
{
    for (const char* entry : entries)
        list.append(TranslateText(entry));
}

QString RowsOf(const QStringList& entries)
{
    QString rows;
    for (const QString& entry : entries)
        AddHelpRow(rows, entry);
    return rows;
}

} // namespace

QStringList ExpressionHelpVarEntries(bool selectionKind)
{
    QStringList entries;
    if (selectionKind)
        AppendTranslated(entries, kSelectionVarEntries);
    else
        AppendTranslated(entries, kMarketVarEntries);
    AppendTranslated(entries, kCommonVarEntries);
    return entries;
}

QStringList ExpressionHelpFuncEntries()
{
    QStringList entries;
    AppendTranslated(entries, kFuncEntries);
    return entries;
}

void AddHelpRow(QString& rows, const QString& entry)
{
    // The split works on the translated text: a translation that loses the hyphen loses its row.
    // "LTP - The last traded price;" has it at index 4, which gives the name "LTP" and a
    // description that keeps its leading blank.
    const qsizetype hyphen = entry.indexOf(u'-');
    if (hyphen < 0)
        return;
    if (!rows.isEmpty())
        rows += QStringLiteral("\r\n");
    // Both values go into one arg call, so a "%1" or "%2" inside an entry is not taken for a place
    // marker. Nothing is escaped: markup characters in an entry reach the page as HTML.
    rows += QStringLiteral("<tr><td class=\"firstcol code\">%1</td><td>%2</td></tr>")
                .arg(entry.left(hyphen).trimmed(), entry.mid(hyphen + 1));
}

QString ExpressionHelpTemplate(bool dark)
{
    // A static local is initialised once, at the first call, so the resources are registered
    // before the first open and not again later.
    [[maybe_unused]] static const bool initialised = (InitExpressionHelpQrc(), true);
    QFile file(dark ? QStringLiteral(":/ME_HELP_DARK") : QStringLiteral(":/ME_HELP_LIGHT"));
    // A template that cannot be opened gives an empty string, and the page built from it is empty
    // too.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString BuildExpressionHelpPage(const QString& pageTemplate, bool selectionKind)
{
    // The closing brace is part of each placeholder and keeps similar ones such as {$FUNCS},
    // {$FUNCTION} and {$FUNC_ROWS} apart. Replacements run in this order over the whole page, so
    // inserted text is itself searched for the placeholders further down.
    const QString replacements[][2] = {
        {QStringLiteral("{$DOC_TITLE}"), TranslateText(SHelpDocTitle)},
        {QStringLiteral("{$MARKET_VARS}"), TranslateText("Market Data Variables")},
        {QStringLiteral("{$VARIABLE}"), TranslateText("Variable")},
        {QStringLiteral("{$DESCRIPTION}"), TranslateText("Description")},
        {QStringLiteral("{$FUNCS}"), TranslateText("Functions")},
        {QStringLiteral("{$FUNCTION}"), TranslateText("Function")},
        {QStringLiteral("{$MATH_OPS}"), TranslateText("Mathematical Operations")},
        {QStringLiteral("{$COMP_OPS}"), TranslateText("Comparison Operators")},
        {QStringLiteral("{$VAR_ROWS}"), RowsOf(ExpressionHelpVarEntries(selectionKind))},
        {QStringLiteral("{$FUNC_ROWS}"), RowsOf(ExpressionHelpFuncEntries())},
    };
    QString page = pageTemplate;
    for (const auto& [placeholder, text] : replacements)
        page.replace(placeholder, text, Qt::CaseInsensitive);
    return page;
}

TExpressionHelpForm::TExpressionHelpForm(QWidget* parent)
    : QDialog(parent)
    , FViewer(new QTextBrowser(this))
    , FOk(new QPushButton(TranslateText("&Ok"), this))
{
    setObjectName(QStringLiteral("ExpressionHelpForm"));
    setWindowTitle(TranslateText("Expression Help"));
    FViewer->setObjectName(QStringLiteral("HtmlViewer1"));
    FViewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FViewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The viewer must not follow a link by itself, as that would replace the help page.
    FViewer->setOpenLinks(false);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("plFooter"));
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->addStretch(1);
    footerLayout->addWidget(FOk);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FViewer, 1);
    layout->addWidget(footer);
    resize(640, 600);
}

void TExpressionHelpForm::BuildPage(bool selectionKind)
{
    FViewer->clearHistory();
    // The look is read here, at build time; a page already shown keeps its colours until BuildPage
    // runs again.
    FViewer->setHtml(BuildExpressionHelpPage(ExpressionHelpTemplate(IsDarkTheme()), selectionKind));
}

void ShowExpressionHelp(QWidget* owner, bool selectionKind)
{
    TExpressionHelpForm form(owner ? owner->window() : nullptr);
    form.BuildPage(selectionKind);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // Centres the dialog on the free area of the owner's screen, not on the owner. With 1920 by
    // 1040 free from the origin, the centre (959, 519) less the form's own (319, 299) puts its
    // corner at (640, 220).
    if (screen)
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.exec();
}

QToolButton* NewExpressionHelpButton(QWidget* parent, bool selectionKind)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("btnHelp"));
    button->setText(QStringLiteral("?"));
    // The window is looked up at the click, not now, because the button may still be moved into
    // another window after its creation.
    QObject::connect(button, &QToolButton::clicked, parent,
        [button, selectionKind] { ShowExpressionHelp(button->window(), selectionKind); });
    return button;
}
