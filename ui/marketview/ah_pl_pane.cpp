/*
 * Turns outcome records into captioned rows of amounts and compares or copies such rows to the
 * items of a tree widget. BuildAHPLLines makes the lines, LinesDiffer tells whether a list shows
 * something else, and AssignLineToItem writes one line into one item. Comparing relies on the
 * sub-item count that writing stores in the item.
 */
#include "ah_pl_pane.h"

#include <model/ah_profit_loss.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QTreeWidget>

#include <algorithm>
#include <cmath>

bool TAHPLLine::EqualsToListItem(const QTreeWidgetItem* item) const
{
    // Uses the stored count, not columnCount(), because columns cleared by a shorter line still
    // exist in the item.
    if (!item || ListItemSubItemCount(item) != SubItems.size() || item->text(0) != Caption)
        return false;
    for (int i = 0; i < SubItems.size(); ++i)
        if (item->text(i + 1) != SubItems[i])
            return false;
    return true;
}

namespace {

// An item's columns never shrink: the number of sub-items it holds now is
// kept beside them.
constexpr int SubItemCountRole = Qt::UserRole + 10;

} // namespace

int ListItemSubItemCount(const QTreeWidgetItem* item)
{
    const QVariant count = item->data(0, SubItemCountRole);
    // An item AssignLineToItem has not written has no stored count, so its columns after the first
    // are counted; max() turns the -1 of an item without columns into 0.
    return count.isValid() ? count.toInt() : std::max(0, item->columnCount() - 1);
}

QStringList ListItemSubItems(const QTreeWidgetItem* item)
{
    QStringList result;
    const int count = ListItemSubItemCount(item);
    for (int column = 1; column <= count; ++column)
        result.append(item->text(column));
    return result;
}

void AssignLineToItem(const TAHPLLine& line, QTreeWidgetItem* item)
{
    item->setText(0, line.Caption);
    // A name the column cuts short reads whole here.
    item->setToolTip(0, line.Caption);
    for (int i = 0; i < line.SubItems.size(); ++i)
        item->setText(i + 1, line.SubItems[i]);
    // Texts of a longer row that this line no longer has.
    for (int column = item->columnCount() - 1; column > line.SubItems.size(); --column)
        item->setData(column, Qt::DisplayRole, QVariant());
    // Without the new count a shortened row would still count its cleared columns, and LinesDiffer
    // would keep reporting a difference.
    item->setData(0, SubItemCountRole, static_cast<int>(line.SubItems.size()));
}

bool LinesDiffer(const TAHPLLines& lines, const QTreeWidget* list)
{
    if (static_cast<int>(lines.size()) != list->topLevelItemCount())
        return true;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!lines[static_cast<std::size_t>(i)].EqualsToListItem(list->topLevelItem(i)))
            return true;
    }
    return false;
}

namespace {

// Drops the sign, which the captions express as "win" or "lose": -2 gives 2.
int Whole(double value) { return static_cast<int>(std::lround(std::fabs(value))); }

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

} // namespace

QString DescribeAHDoubleRange(double from, double to)
{
    const bool fromOpen = std::isinf(from) && from < 0;
    const bool toOpen = std::isinf(to) && to > 0;
    // Open below: `to` is the last whole result included. -3 gives "lose by more than 2", -1 gives
    // "lose", 0 gives "lose or draw" and 2 gives "do not win by 3 or more".
    if (fromOpen && !std::isinf(to)) {
        if (to < 0) {
            const int n = Whole(to + 1);
            return n == 0 ? Tr("lose") : Tr("lose by more than %1").arg(n);
        }
        if (to > 0)
            return Tr("do not win by %1 or more").arg(Whole(to + 1));
        return Tr("lose or draw");
    }
    if (toOpen && !std::isinf(from)) {
        if (from == 0)
            return Tr("win or draw");
        if (from == 1)
            return Tr("win");
        return Tr("win by at least %1").arg(Whole(from));
    }
    if (!std::isinf(from) && from == to) {
        if (from == 0)
            return Tr("draw");
        return from > 0 ? Tr("win by %1").arg(Whole(from)) : Tr("lose by %1").arg(Whole(from));
    }
    // A range between two different finite ends, or one open on both sides, gets no caption.
    return QString();
}

QString DescribeAHSingleRange(double from, double to)
{
    if (std::isinf(from) || std::isinf(to))
        return QString();
    const auto n = [](double x) { return static_cast<int>(std::trunc(x)); };
    // Tested before the general range, or 0 to 2 would read "If 0 - 2" instead of "If less than
    // 2".
    if (from == 0)
        return Tr("If less than %1").arg(n(to));
    if (from == to)
        return Tr("If %1").arg(n(to));
    if (from < to)
        return Tr("If %1 - %2").arg(n(from)).arg(n(to));
    // Here `to` is below `from`, and 0 stands for no upper end: 4 and 0 give "If 4 or more".
    if (to == 0)
        return Tr("If %1 or more").arg(n(from));
    return QString();
}

TAHPLLines BuildAHPLLines(const QString& text, const TAHPLFormat& format)
{
    TAHPLLines lines;
    // Commission is taken off only for net figures, separately for each amount.
    const auto amount = [&format](double value) -> QString {
        if (format.NetPL)
            value -= CalcCommission(value, format.Commission, format.CommissionDiscount);
        return format.CurrencySign + FormatFixed2(value);
    };
    bool first = true;
    for (const QString& record : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        qint32 selectionId = 0;
        QString label;
        double pl = 0, field4 = 0, worstCase = 0, field6 = 0, from = 0, to = 0;
        try {
            // A record that is refused or throws is skipped without ending the loop, and `first`
            // stays set for the next one.
            if (!DecodeAHOutcomeRecord(record, selectionId, label, pl, field4, worstCase, field6, from, to))
                continue;
        } catch (const Exception&) {
            continue;
        }
        // The header takes its label from the first record that decodes and has no amounts, so
        // three good records give four lines.
        if (first && format.BettingType == mtAHDouble) {
            TAHPLLine header;
            header.Caption = Tr("If %1").arg(label);
            lines.push_back(std::move(header));
        }
        first = false;
        TAHPLLine line;
        if (format.BettingType == mtAHDouble)
            line.Caption = DescribeAHDoubleRange(from, to);
        else if (format.BettingType == mtAHSingle)
            line.Caption = DescribeAHSingleRange(from, to);
        line.SubItems = {amount(pl), amount(worstCase)};
        lines.push_back(std::move(line));
    }
    return lines;
}

int AHPLPaneHeight(int rowCount, int rowHeight, int headerHeight)
{
    if (rowCount <= 0)
        return AHPLMinPaneHeight;
    // Ten rows of 20 under a header of 25 need 200 + 25 + 5 = 230, unless the minimum is larger.
    return std::max(AHPLMinPaneHeight, rowHeight * rowCount + headerHeight + 5);
}
