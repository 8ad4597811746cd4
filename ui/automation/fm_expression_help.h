#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QPushButton;
class QTextBrowser;
class QToolButton;

// The list of what expressions may use: the variables of a selection
// expression or of a market expression, the functions and the operators,
// as a page built from the light or dark page template among the program's
// resources ("ME_HELP_LIGHT", "ME_HELP_DARK"). User-interface thread only.

// The page's title.
inline constexpr char SHelpDocTitle[] = "Available variables and functions";

// The entries of one kind of expression, then the common ones; each is a
// name, a hyphen and a description.
QStringList ExpressionHelpVarEntries(bool selectionKind);
QStringList ExpressionHelpFuncEntries();

// Appends the table row of `entry` to `rows` (CR LF between rows): the name
// is the text before the first "-", trimmed; the description the text after
// it, as it stands. An entry without a "-" adds nothing.
void AddHelpRow(QString& rows, const QString& entry);

// The template as text ("ME_HELP_DARK" when `dark`).
QString ExpressionHelpTemplate(bool dark);
// The page of the kind from `pageTemplate`: every placeholder replaced
// wherever it stands, in either case.
QString BuildExpressionHelpPage(const QString& pageTemplate, bool selectionKind);

class TExpressionHelpForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExpressionHelpForm)

public:
    explicit TExpressionHelpForm(QWidget* parent = nullptr);

    QTextBrowser* HtmlViewer1() const { return FViewer; }
    QPushButton* btnOk() const { return FOk; }

    // Loads the page of the kind in the template of the look in force.
    void BuildPage(bool selectionKind);

    // Escape closes with Ok too: the window only informs.
    void reject() override { accept(); }

private:
    QTextBrowser* FViewer;
    QPushButton* FOk;
};

// Shows the page of the kind modally over `owner`'s window and frees it.
void ShowExpressionHelp(QWidget* owner, bool selectionKind);

// The "?" beside an expression box ("btnHelp"): opens the page of the kind
// over the button's window.
QToolButton* NewExpressionHelpButton(QWidget* parent, bool selectionKind);
