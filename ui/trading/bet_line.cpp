/*
 * Builds the labels and editors of one bet line for the confirmation dialogs, placed by pixel on
 * the shared column tables instead of by a Qt layout. MakeBetLinePanel creates the row and hands
 * its controls back through reference parameters; the parent widget owns them, so callers only
 * borrow the pointers.
 */
#include <ui/trading/bet_line.h>

#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

using namespace BetLine;

QLabel* MakeBetLineLabel(const QString& name, const QString& text, QWidget* parent, int col, int y,
    int height, Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // col indexes both tables unchecked, so it must be 0 to 5.
    label->setGeometry(ColX[col], y, ColWidth[col], height);
    label->setAlignment(align);
    // Heads and figures need no mark-up; names must not have it.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetContenderText(QLabel* label, const QString& name)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(name);
    label->setToolTip(PlainToolTip(name));
}

QWidget* MakeBetLinePanel(const QString& name, QWidget* parent, int width,
    const QString& contenderName, QLabel*& contender, TOddsEdit*& odds, TFloatEdit*& stake,
    TOddsStep step)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedSize(width, LineHeight);
    contender = MakeBetLineLabel(contenderName, QString(), panel, 0, 0, LineHeight);
    QFont bold = contender->font();
    bold.setBold(true);
    contender->setFont(bold);
    odds = new TOddsEdit(panel);
    odds->setObjectName(QStringLiteral("edOdds"));
    odds->SetFormat(QStringLiteral("0.##"));
    odds->SetMin(1.01);
    odds->SetMax(1000);
    // Only Cent overrides the increment; Ladder leaves the stepping that TOddsEdit has by itself.
    if (step == TOddsStep::Cent)
        odds->SetCustomIncrement(0.01);
    odds->SetValue(100);
    stake = new TFloatEdit(panel);
    stake->setObjectName(QStringLiteral("edStake"));
    stake->SetFormat(QStringLiteral("0.##"));
    stake->SetMin(0);
    stake->SetMax(999999);
    stake->SetIncrement(1);
    stake->SetValue(0);
    // Centres the editors in the 36 pixel line: they are kDesignedHeight + 2 high, and half of
    // what remains goes above them.
    const int top = (LineHeight - TBaseEdit::kDesignedHeight - 2) / 2;
    odds->setGeometry(ColX[1], top, ColWidth[1] - 10, TBaseEdit::kDesignedHeight + 2);
    stake->setGeometry(ColX[2], top, ColWidth[2] - 10, TBaseEdit::kDesignedHeight + 2);
    return panel;
}
