#pragma once

#include <model/trading_types.h>

#include <QString>
#include <QStringList>

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TMarketViewFrame;

// One list row prepared off-screen: the caption (column 0) and the texts of
// the further columns. Lists compare their rows with the prepared ones and
// are touched only when something changed, so they do not flicker.
class TAHPLLine {
public:
    explicit TAHPLLine(TMarketViewFrame* frame = nullptr)
        : MVFrame(frame)
    {
    }
    TMarketViewFrame* MVFrame; // not owned
    QString Caption;
    QStringList SubItems;

    // The item's caption and its sub-item texts (columns 1 on, as many as
    // the item holds) equal the line's.
    bool EqualsToListItem(const QTreeWidgetItem* item) const;
    bool operator==(const TAHPLLine& other) const
    {
        return Caption == other.Caption && SubItems == other.SubItems;
    }
};
using TAHPLLines = std::vector<TAHPLLine>;

// The sub-item texts of a list item: the texts of columns 1 on, as many as
// the item holds (a row may carry more than the list shows).
QStringList ListItemSubItems(const QTreeWidgetItem* item);
int ListItemSubItemCount(const QTreeWidgetItem* item);
// Writes a line into an item (caption and every sub-item).
void AssignLineToItem(const TAHPLLine& line, QTreeWidgetItem* item);

// Whether the prepared lines differ from the list's rows (count, or a row
// at the same index with another caption or other sub-items).
bool LinesDiffer(const TAHPLLines& lines, const QTreeWidget* list);

// The outcome range of a double-line market (goal differences); empty when
// no case applies.
QString DescribeAHDoubleRange(double from, double to);
// The outcome range of a single-line market (totals; an open end is 0).
QString DescribeAHSingleRange(double from, double to);

// What the Asian-handicap table needs besides the outcome records.
struct TAHPLFormat {
    TBettingType BettingType = mtUnknown;
    // Net P/L: positive amounts lose the commission.
    bool NetPL = false;
    double Commission = 0;
    double CommissionDiscount = 0;
    QString CurrencySign;
};

// The table's rows from the outcome records ("\r\n" between them); records
// that do not decode are skipped. A double-line table starts with the row
// "If <label of the first record>".
TAHPLLines BuildAHPLLines(const QString& text, const TAHPLFormat& format);

// The table's height: one row height per row plus the header and 5, at
// least 53.
int AHPLPaneHeight(int rowCount, int rowHeight, int headerHeight);
inline constexpr int AHPLMinPaneHeight = 53;
