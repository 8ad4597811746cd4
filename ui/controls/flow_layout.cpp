/*
 * Groups the shown items into rows and centres each item on its row's height. One const routine,
 * Arrange, does this both for measuring (heightForWidth) and for placing (setGeometry), so the
 * height reported for a width and the rows drawn at it come from the same arithmetic. Items that
 * report themselves empty, such as hidden widgets, stay in the list but take neither room nor
 * spacing. The layout owns its items until takeAt hands one over, and the destructor empties the
 * list that way.
 */
#include <ui/controls/flow_layout.h>

#include <QWidget>

#include <algorithm>

TFlowLayout::TFlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , FHorizontalSpacing(horizontalSpacing)
    , FVerticalSpacing(verticalSpacing)
{
}

TFlowLayout::~TFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* item)
{
    FItems.append(item);
}

void TFlowLayout::insertWidget(int index, QWidget* widget)
{
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    if (index < 0 || index > FItems.size())
        index = static_cast<int>(FItems.size());
    FItems.insert(index, item);
    // The item went straight into FItems, so cached size information has to be dropped here for
    // the new widget to count.
    invalidate();
}

int TFlowLayout::count() const
{
    return static_cast<int>(FItems.size());
}

QLayoutItem* TFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < FItems.size() ? FItems.at(index) : nullptr;
}

QLayoutItem* TFlowLayout::takeAt(int index)
{
    // The null for an index out of range is also what ends the destructor's loop.
    return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    return {};
}

bool TFlowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowLayout::heightForWidth(int width) const
{
    // Only the width matters here: Arrange uses the top of the rectangle but never its height.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // Gaps lie between shown items: three of width 30 with spacing 5 give 90 + 10 = 100. The max
    // keeps an empty layout from subtracting a gap.
    width += std::max(shown - 1, 0) * FHorizontalSpacing;
    const QMargins margins = contentsMargins();
    return QSize(
        width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize TFlowLayout::minimumSize() const
{
    // The widest item on a row of its own.
    QSize size;
    for (const QLayoutItem* item : FItems) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    // The edge is exclusive, so an item ending exactly on it still fits. Margins wider than the
    // rectangle count as zero width.
    const int right = area.left() + std::max(area.width(), 0);
    // The rows first, so that each can centre its items on its height.
    struct TRow {
        int First = 0;
        // Last below First marks a row that holds nothing yet.
        int Last = -1;
        int Height = 0;
    };
    QList<TRow> rows;
    TRow row;
    int x = area.left();
    for (int i = 0; i < FItems.size(); ++i) {
        const QLayoutItem* item = FItems.at(i);
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // A row must hold something before it can break, so an item wider than the area gets its
        // own row instead of leaving an empty one above.
        if (row.Last >= row.First && x + hint.width() > right) {
            rows.append(row);
            row = TRow {i, -1, 0};
            x = area.left();
        }
        if (row.Last < row.First)
            row.First = i;
        row.Last = i;
        row.Height = std::max(row.Height, hint.height());
        x += hint.width() + FHorizontalSpacing;
    }
    if (row.Last >= row.First)
        rows.append(row);
    int y = area.top();
    for (const TRow& each : rows) {
        if (place) {
            int left = area.left();
            for (int i = each.First; i <= each.Last; ++i) {
                QLayoutItem* item = FItems.at(i);
                // First to Last may span empty items that the first pass skipped.
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(left, y + (each.Height - hint.height()) / 2), hint));
                left += hint.width() + FHorizontalSpacing;
            }
        }
        y += each.Height + FVerticalSpacing;
    }
    // Each row added a gap below itself; the last one is taken back. Rows of 20 and 30 with
    // spacing 4 give 54.
    if (!rows.isEmpty())
        y -= FVerticalSpacing;
    return y - area.top() + margins.top() + margins.bottom();
}
