// The "My Bets" page of the market view: the Asian-handicap table, the tool
// bar, the three collapsible bet lists (pending orders, unmatched and matched
// bets) with their splitters, sort menus and drawing, and the footer. The
// lists are built off-screen and changed only where a row changed, so
// selections survive every refresh.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <model/account_currency.h>
#include <model/ah_profit_loss.h>
#include <model/bets.h>
#include <model/color_utils.h>
#include <model/contender.h>
#include <model/exception.h>
#include <model/stop_loss_bets.h>
#include <model/theme_probe.h>
#include <model/trading_pair.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/list_view_ex_data.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/bet_lists.h>
#include <ui/trading/market_grid.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

// The 3 px bar below a bet section: dragging it sizes the section above.
class TBetSplitter : public QWidget {
public:
    // Only Section changes its height, the bar stays 3 px. Section and OnMoved are filled in by
    // the owner after construction; the mouse handlers cope with either being null.
    TBetSplitter(QWidget* parent, const char* name)
        : QWidget(parent)
    {
        setObjectName(QLatin1String(name));
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(3);
    }
    // The section it sizes; at least MinSize high.
    QWidget* Section = nullptr;
    // Lower limit for a dragged height, applied on every mouse move.
    static constexpr int MinSize = 48;
    // While dragging (finished false) and once at the release (true).
    std::function<void(bool finished)> OnMoved;

protected:
    // Starts a drag with the left button. The position is global because the bar itself moves
    // while the sections are restacked, which would shift local coordinates under the pointer.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            FDragY = event->globalPosition().toPoint().y();
            FStartHeight = Section ? Section->height() : 0;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (FDragY < 0 || !Section)
            return;
        // Worked out from the height at the press, not from the last move, so rounding or clamping
        // never adds up. With a start height of 160 and a press at y 500, a move to 420 gives 80;
        // a move to 380 gives 40, which is raised to 48.
        const int height = std::max(MinSize, FStartHeight + event->globalPosition().toPoint().y() - FDragY);
        // Changes the section alone; the owner restacks everything below it in OnMoved(false).
        Section->resize(Section->width(), height);
        if (OnMoved)
            OnMoved(false);
    }
    // A press and release without any movement still reports OnMoved(true), since FDragY is
    // already set by the press. Resetting it to -1 makes later moves do nothing until the next
    // press.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (FDragY >= 0 && OnMoved)
            OnMoved(true);
        FDragY = -1;
    }

private:
    // Global y at the press, or -1 while no drag is going on.
    int FDragY = -1;
    int FStartHeight = 0;
};

namespace {

// Used for the panel's header size, the header widget and its right margin, which have to agree.
constexpr int SectionHeaderHeight = 20;
// Role on column 0 of a pending row that holds the order's id. PutPendingRow writes it and
// PendingRowId reads it.
constexpr int PendingIdRole = Qt::UserRole;
// Dynamic property with the row height of a bet list. The layout methods write it and BetRowHeight
// reads it, so the delegate learns the height without knowing the check boxes.
constexpr char RowHeightProperty[] = "betRowHeight";
// Dynamic property with the TBetListKind of a list, set once in NewBetList and read by KindOf.
constexpr char ListKindProperty[] = "betListKind";

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

TBetListKind KindOf(const QTreeWidget* list)
{
    return static_cast<TBetListKind>(list->property(ListKindProperty).toInt());
}

// Turns a row back into the line form that NewItem builds rows from, so that the pending sort can
// compare existing rows with CompareBetLines.
TAHPLLine LineOfItem(const QTreeWidgetItem* item)
{
    TAHPLLine line;
    line.Caption = item->text(0);
    line.SubItems = ListItemSubItems(item);
    return line;
}

// The names the lists show, from the grid's copies of the runners: no market
// lock is taken for them while a bet holder is locked.
struct TRunnerNames {
    // Copies what is needed out of the grid at construction; later changes of the grid do not show
    // here. Grid rows without a runner are skipped, so a position in Rows can differ from the grid
    // row.
    explicit TRunnerNames(const TMarketView& grid)
    {
        for (int row = 0; row < grid.ItemCount(); ++row) {
            const TContender* runner = grid.GetItem(row);
            if (runner)
                Rows.push_back({runner->ContenderId(), runner->Handicap(), row, runner->GetSelectionNameToDraw(),
                                runner->ContenderName()});
        }
    }
    struct TRow {
        qint32 Id;
        double Handicap;
        // The row in the grid, not in Rows: if grid row 1 has no runner, the entries carry 0 and
        // 2.
        int Row;
        QString DrawName;
        QString PlainName;
    };
    // The same contender id can stand in several rows with different handicaps, so both must
    // match. Handicaps are doubles and are compared with a tolerance of 0.001. The pointer is
    // valid as long as Rows is not changed.
    const TRow* Find(qint32 id, double handicap) const
    {
        for (const TRow& row : Rows)
            if (row.Id == id && std::fabs(row.Handicap - handicap) <= 0.001)
                return &row;
        return nullptr;
    }
    // Used for matched and unmatched rows; the pending rows take PlainName. Both give an empty
    // string for a runner the grid does not hold.
    QString DrawName(qint32 id, double handicap) const
    {
        const TRow* row = Find(id, handicap);
        return row ? row->DrawName : QString();
    }
    QString PlainName(qint32 id, double handicap) const
    {
        const TRow* row = Find(id, handicap);
        return row ? row->PlainName : QString();
    }
    // Gives -1 for a runner that is not in the grid.
    int Row(qint32 id, double handicap) const
    {
        const TRow* row = Find(id, handicap);
        return row ? row->Row : -1;
    }
    std::vector<TRow> Rows;
};

// The caller owns the item until it is added to a list.
QTreeWidgetItem* NewItem(const TAHPLLine& line)
{
    auto* item = new QTreeWidgetItem;
    AssignLineToItem(line, item);
    return item;
}

// Draws the bet rows: side colours, the fill-or-kill seconds, the pending
// tags, the bet information and the persistence line.
class TBetListDelegate : public QStyledItemDelegate {
public:
    // The delegate is a child of the list and goes with it. The frame is only borrowed and has to
    // outlive the list's painting.
    TBetListDelegate(TMarketViewFrame* frame, TCustomListViewEx* list)
        : QStyledItemDelegate(list)
        , FFrame(frame)
        , FList(list)
    {
    }

    // Keeps the standard width but takes the height from the list's property, so a changed height
    // takes effect only once the list lays out its items again.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(TMarketViewFrame::BetRowHeight(FList));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TMarketViewFrame* FFrame;
    TCustomListViewEx* FList;
};

QFont Styled(QFont font, bool bold, bool underline = false)
{
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// Rows of three lines in 40 px: a compact font of their own.
QFont BetRowFont(QFont font)
{
    font.setPixelSize(ScaleToScreenDPI(11));
    return font;
}

// The space a cell's text keeps from either edge.
constexpr int BetCellPadding = 2;

// A pending row's tag in its box, and the blank before the name.
int PendingTagWidth(const QFontMetrics& bold, const QString& tag)
{
    // Box and blank together: a tag of 20 px and a blank of 4 px give 29. The painting draws its
    // box with the same 3 + 2 px, and FitBetNameColumn measures with this function, so a change in
    // one place has to be made in the others too.
    return bold.horizontalAdvance(tag) + 3 + 2 + bold.horizontalAdvance(QLatin1Char(' '));
}

TColor FromQColor(const QColor& color) { return RGBColor(color.red(), color.green(), color.blue()); }

// A toned-down contrast colour for the second line and the labels.
TColor ToneDown(TColor contrast)
{
    // White means the fill is dark, so white text is darkened a little; any other contrast colour
    // is lightened by 40.
    return contrast == 0xFFFFFF ? DarkenColor(contrast, 16) : LightenColor(contrast, 40);
}

// Runs once for each cell. Column 0 paints the row's background, the name and the lower lines; the
// other columns paint one centred value in the top line and return early. Every return after save
// has to restore the painter.
void TBetListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QTreeWidgetItem* item = FList->topLevelItem(index.row());
    const TBetListKind kind = KindOf(FList);
    // A row with fewer sub-items than the columns read below is left to the standard painting,
    // since indexing into sub would run past its end.
    const int needed = kind == blMatched ? 14 : 13;
    if (!item || ListItemSubItemCount(item) < needed) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStringList sub = ListItemSubItems(item);
    const bool selected = option.state & QStyle::State_Selected;
    // Compares with the frame's active list, not with Qt's focus state. The colours of all three
    // lists therefore depend on one pointer, and BetsEventFilter repaints them when it changes.
    const bool focused = FFrame->ActiveBetList() == FList;
    // Any side other than "B" is drawn in the lay colour.
    const bool back = sub[bsSide] == QLatin1String("B");
    TColor background = back ? FFrame->Settings()->FBackColor : FFrame->Settings()->FLayColor;
    QColor fill = ToQColor(background);
    if (selected && focused)
        fill = option.palette.color(QPalette::Highlight);
    else if (selected)
        fill = option.palette.color(QPalette::Button);
    const TColor textColor = selected && focused ? FromQColor(option.palette.color(QPalette::HighlightedText))
                                                 : ContrastTextColor(FromQColor(fill));
    // On a highlighted row all text takes the highlight's text colour, without the toned or red
    // variants.
    const bool plain = selected && focused;
    const QColor text = ToQColor(textColor);
    const QColor toned = plain ? text : ToQColor(ToneDown(ContrastTextColor(FromQColor(fill))));
    painter->save();
    const QFont rowFont = BetRowFont(option.font);
    const int lineHeight = QFontMetrics(rowFont).height();
    // The matched list drops its information line while average odds are on. RelayoutBetLists uses
    // the same condition for the row height; if the two differed, text would be cut off or space
    // left blank.
    const bool betInfo = FFrame->chkBetInfo->isChecked()
        && !(kind == blMatched && FFrame->chkAverageOdds->isChecked());
    // Pending and unmatched rows have a persistence line even without bet information, so only
    // matched rows can have a single line.
    const bool singleLine = kind == blMatched && !betInfo;
    // The first column paints the whole row (its lower lines run across the
    // row); the others only their band of the top line.
    if (index.column() == 0)
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), FList->viewport()->width() - option.rect.left(),
                                option.rect.height()),
                          fill);
    else
        painter->fillRect(singleLine ? option.rect
                                     : QRect(option.rect.left(), option.rect.top(), option.rect.width(), lineHeight + 2),
                          fill);
    const QRect cell = option.rect.adjusted(BetCellPadding, 0, -BetCellPadding, 0);
    if (index.column() > 0) {
        const QString value = BetCellText(kind, index.column(), sub);
        // Bold for pending and unmatched values, underlined for pending ones.
        painter->setFont(Styled(rowFont, kind != blMatched, kind == blPending));
        painter->setPen(text);
        QRect target = cell;
        // Keeps the value in the top line, clear of the lower lines that column 0 draws across the
        // row.
        if (!singleLine)
            target.setHeight(std::min(cell.height(), lineHeight + 2));
        painter->drawText(target, Qt::AlignCenter,
                          painter->fontMetrics().elidedText(value, Qt::ElideRight, cell.width()));
        painter->restore();
        return;
    }
    // The first column: top line.
    int x = cell.left();
    int y = cell.top() + 1;
    const int rowRight = FList->viewport()->width() - 2;
    // rowRight + 2 is the viewport's width again, so the clip reaches from the cell's left edge to
    // the end of the row and not just to the end of column 0.
    painter->setClipRect(QRect(option.rect.left(), option.rect.top(), rowRight + 2 - option.rect.left(),
                               option.rect.height()));
    painter->setFont(Styled(rowFont, true));
    const QFontMetrics bold = painter->fontMetrics();
    if (kind == blUnmatched) {
        TDateTime left = 0;
        // Asked anew at each painting, so the seconds shown go down as FillOrKillUpdateTimer
        // repaints the list.
        if (FFrame->Market() && FFrame->Market()->GetTimeToKill(sub[bsBetRef], left)) {
            // The time left is in days: 0.0001 × 86400 = 8.64 is shown as 9. A time already past
            // shows as 0.
            const QString seconds = QString::number(std::max(0L, std::lround(left * 86400))) + QLatin1Char(' ');
            const bool dark = ContrastTextColor(FromQColor(fill)) == 0xFFFFFF;
            // Pure red is hard to read on a dark fill, so a lighter red is used there.
            painter->setPen(plain ? text : (dark ? QColor(255, 128, 128) : QColor(Qt::red)));
            painter->drawText(QRect(x, y, cell.right() - x, bold.height()), Qt::AlignLeft | Qt::AlignTop, seconds);
            x += bold.horizontalAdvance(seconds);
        }
    } else if (kind == blPending) {
        const QString tag = PendingRowTag(sub);
        if (!tag.isEmpty()) {
            // The same width as in PendingTagWidth, without the blank after the box.
            const QRect box(x, y - 1, bold.horizontalAdvance(tag) + 3 + 2, bold.height());
            painter->fillRect(box, plain ? option.palette.color(QPalette::Highlight) : QColor(Qt::white));
            painter->setPen(plain ? text : QColor(Qt::black));
            // One pixel less each way, because drawRect with a thin pen covers one pixel more than
            // the rectangle's width and height.
            painter->drawRect(box.adjusted(0, 0, -1, -1));
            painter->drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, tag);
            x += PendingTagWidth(bold, tag);
        }
    }
    painter->setPen(text);
    const QString name = item->text(0).isEmpty() ? QStringLiteral(" ") : item->text(0);
    // The name is cut to column 0, after the seconds or the tag have moved x to the right, while
    // the lower lines may run on to rowRight.
    painter->drawText(QRect(x, y, cell.right() - x, bold.height()), Qt::AlignLeft | Qt::AlignTop,
                      bold.elidedText(name, Qt::ElideRight, cell.right() - x));
    y += bold.height();
    // The bet information.
    painter->setFont(Styled(rowFont, false));
    const QFontMetrics regular = painter->fontMetrics();
    if (betInfo) {
        const QString info = BetInfoLine(kind, sub);
        painter->setPen(toned);
        painter->drawText(QRect(cell.left(), y, rowRight - cell.left(), regular.height()), Qt::AlignLeft | Qt::AlignTop,
                          info);
        y += regular.height();
    }
    // Matched bets have no persistence to show, so their rows end here.
    if (kind == blMatched) {
        painter->restore();
        return;
    }
    // Persistence, or what kind of starting-price bet it is.
    QString label;
    QString value;
    BetKindLine(sub, label, value);
    painter->setFont(Styled(rowFont, true));
    painter->setPen(toned);
    painter->drawText(QRect(cell.left(), y, rowRight - cell.left(), bold.height()), Qt::AlignLeft | Qt::AlignTop, label);
    // Measured in bold, as the label is drawn, so the regular-weight value starts right behind it.
    const int labelWidth = bold.horizontalAdvance(label);
    painter->setFont(Styled(rowFont, false));
    painter->setPen(text);
    painter->drawText(QRect(cell.left() + labelWidth, y, rowRight - cell.left() - labelWidth, regular.height()),
                      Qt::AlignLeft | Qt::AlignTop, value);
    painter->restore();
}

// Sets up what the three lists have in common. The column widths are set before the frame connects
// its resize handlers, so they are not taken for widths chosen by the trader.
TCustomListViewEx* NewBetList(QWidget* parent, const char* name, TBetListKind kind)
{
    auto* list = new TCustomListViewEx(parent);
    list->setObjectName(QLatin1String(name));
    list->setProperty(ListKindProperty, static_cast<int>(kind));
    list->setColumnCount(3);
    list->setHeaderLabels({Tr("Selection"), Tr("Odds"), Tr("Stake")});
    // A four-figure stake in pence shows whole in the rows' bold font; the
    // name column starts narrower and widens to the names it gets.
    const int stakeWidth
        = std::max(50, BetAmountWidth(list->font(), QStringLiteral("\u00A39999.99")));
    // What the stake column needs beyond 50 px is taken from the name, so the total stays 238: a
    // stake width of 62 leaves 126 for the name, and 126 + 50 + 62 = 238.
    list->setColumnWidth(0, 138 - (stakeWidth - 50));
    list->setColumnWidth(1, 50);
    list->setColumnWidth(2, stakeWidth);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setRootIsDecorated(false);
    // The view can then measure one row for all, which holds here because the height is a property
    // of the list and not of the row.
    list->setUniformRowHeights(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The refresh methods put the rows in order by the sort menus' settings, so the list's own
    // sorting is turned off and the header does not react to clicks.
    list->AutoSort = false;
    list->AutoStore = false;
    list->SetNoSort();
    list->header()->setSectionsClickable(false);
    return list;
}

} // namespace

// ---- Building ------------------------------------------------------------------------------------

int TMarketViewFrame::BetRowHeight(const QTreeWidget* list)
{
    // A list whose property is not set yet reads 0 and gets the height of a single line.
    const int height = list->property(RowHeightProperty).toInt();
    return height > 0 ? height : ScaleToScreenDPI(16);
}

// Builds the page from top to bottom. The bet commands come first because the tool bar and the
// popup menu use their actions, and the splitters are tied to sections that must already exist.
// Stored heights and check states are applied later by RestoreBetSettings.
void TMarketViewFrame::BuildMyBetsTab(QWidget* page)
{
    tsMyBets = page;
    tsMyBets->setObjectName(QStringLiteral("tsMyBets"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The Asian-handicap table.
    plAHPLInfo = new QWidget(page);
    plAHPLInfo->setObjectName(QStringLiteral("plAHPLInfo"));
    auto* ahLayout = new QVBoxLayout(plAHPLInfo);
    ahLayout->setContentsMargins(0, 0, 0, 0);
    lvAHPLInfo = new TCustomListViewEx(plAHPLInfo);
    lvAHPLInfo->setObjectName(QStringLiteral("lvAHPLInfo"));
    lvAHPLInfo->setColumnCount(3);
    lvAHPLInfo->setHeaderLabels({QString(), Tr("Profit/Loss"), Tr("Worst Case")});
    // The first column takes the space left over, and the two amount columns keep 72 px each.
    lvAHPLInfo->header()->setStretchLastSection(false);
    lvAHPLInfo->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvAHPLInfo->header()->resizeSection(1, 72);
    lvAHPLInfo->header()->resizeSection(2, 72);
    lvAHPLInfo->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lvAHPLInfo->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    lvAHPLInfo->setRootIsDecorated(false);
    lvAHPLInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvAHPLInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvAHPLInfo->header()->setSectionsClickable(false);
    lvAHPLInfo->AutoSort = false;
    lvAHPLInfo->AutoStore = false;
    lvAHPLInfo->SetNoSort();
    ahLayout->addWidget(lvAHPLInfo);
    plAHPLInfo->setFixedHeight(AHPLMinPaneHeight);
    // Hidden until ShowAHPLTable has filled and sized it; UpdateAHPL hides it again when the
    // grid's market is not an Asian-handicap one.
    plAHPLInfo->hide();
    layout->addWidget(plAHPLInfo);

    BuildBetCommands();
    // The tool bar wraps its buttons when the pane is narrow.
    ToolBar1 = new QWidget(page);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    for (QAction* action : {cmdAmendBet, cmdCancelSelectedBets, cmdCancelAllBets}) {
        auto* button = new QToolButton(ToolBar1);
        // Drops the first three letters, so an action named cmdAmendBet gets the button
        // btnAmendBet.
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
    }
    // BetsEventFilter wraps the buttons anew whenever the bar is resized.
    ToolBar1->installEventFilter(this);
    layout->addWidget(ToolBar1);

    // The sections in a scroll box, stacked by hand so that each keeps the
    // height its splitter gave it.
    plBetSections = new QScrollArea(page);
    plBetSections->setObjectName(QStringLiteral("plBetSections"));
    plBetSections->setFrameShape(QFrame::NoFrame);
    plBetSections->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("plBetSectionsContent"));
    plBetSections->setWidget(content);
    // StackBetSections sizes the content itself; a resizable widget would be stretched or squeezed
    // by the scroll area instead.
    plBetSections->setWidgetResizable(false);
    plBetSections->viewport()->installEventFilter(this);

    // Builds one section and hands its label, list and sort menu back through the reference
    // parameters, straight into the frame's members. Only the panel is returned.
    const auto section = [this, content](const char* panelName, const char* labelName, const char* listName,
                                         const char* caption, TBetListKind kind, QLabel*& label,
                                         TCustomListViewEx*& list, QMenu*& sortMenu, const char* menuName) {
        auto* panel = new TCollapsePanel(content);
        panel->setObjectName(QLatin1String(panelName));
        panel->SetHeaderSize(SectionHeaderHeight);
        auto* header = new QHBoxLayout;
        label = new QLabel(Tr(caption), panel);
        label->setObjectName(QLatin1String(labelName));
        // Keeps the translated caption without a count, so that UpdateBetSectionCaptions can build
        // the full text from it each time instead of adding to the last one.
        label->setProperty("sectionName", Tr(caption));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        auto* sort = new QToolButton(panel);
        sort->setObjectName(QLatin1String(menuName) + QStringLiteral("Button"));
        sort->setText(Tr("Sort by:"));
        sort->setAutoRaise(true);
        sort->setPalette(palette);
        sort->setPopupMode(QToolButton::InstantPopup);
        sortMenu = new QMenu(sort);
        sortMenu->setObjectName(QLatin1String(menuName));
        sort->setMenu(sortMenu);
        // The right margin keeps 22 px at the end of the header free.
        header->setContentsMargins(4, 0, SectionHeaderHeight + 2, 0);
        header->addWidget(label, 1);
        header->addWidget(sort);
        list = NewBetList(panel, listName, kind);
        list->setItemDelegate(new TBetListDelegate(this, list));
        // Both objects are watched, since focus events go to the list but mouse presses go to its
        // viewport.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        auto* box = new QVBoxLayout(panel);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* headerWidget = new QWidget(panel);
        headerWidget->setFixedHeight(SectionHeaderHeight);
        headerWidget->setLayout(header);
        box->addWidget(headerWidget);
        box->addWidget(list, 1);
        panel->OnCollapseExpand = [this](TCollapsePanel* p) { SectionCollapseExpand(p); };
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateBetCommands(); });
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            // Made active before UpdateBetCommands, so the commands in the menu refer to the list
            // that was clicked.
            FActiveBetList = list;
            UpdateBetCommands();
            PopupMenu1->popup(list->viewport()->mapToGlobal(at));
        });
        list->OnColumnResized = [this](TCustomListViewEx* l, int column) { BetColumnResized(l, column); };
        // Only marks the measured name width as out of date; FitBetNameColumn does the measuring.
        // The signals come from the model, so they still arrive while a refresh blocks the signals
        // of the list widget itself.
        const auto namesChanged = [this] { FBetNamesChanged = true; };
        QAbstractItemModel* model = list->model();
        connect(model, &QAbstractItemModel::dataChanged, this, namesChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, namesChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, namesChanged);
        connect(model, &QAbstractItemModel::rowsMoved, this, namesChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, namesChanged);
        connect(model, &QAbstractItemModel::modelReset, this, namesChanged);
        // Widths set by code arrive here as well, which is why BetColumnResized looks at
        // FInLVUpdate first.
        connect(list->header(), &QHeaderView::sectionResized, this,
                [this, list](int column, int, int) { BetColumnResized(list, column); });
        return panel;
    };
    cpPendingBets = section("cpPendingBets", "lbPendingBets", "lvPendingBets", "Pending Bets", blPending,
                            lbPendingBets, lvPendingBets, pmSortPB, "pmSortPB");
    BetSplitter1 = new TBetSplitter(content, "BetSplitter1");
    cpUnmatchedBets = section("cpUnmatchedBets", "lbUnmatchedBets", "lvUnmatchedBets", "Unmatched Bets",
                              blUnmatched, lbUnmatchedBets, lvUnmatchedBets, pmSortUB, "pmSortUB");
    BetSplitter2 = new TBetSplitter(content, "BetSplitter2");
    cpMatchedBets = section("cpMatchedBets", "lbMatchedBets", "lvMatchedBets", "Matched Bets", blMatched,
                            lbMatchedBets, lvMatchedBets, pmSortMB, "pmSortMB");
    BetSplitter3 = new TBetSplitter(content, "BetSplitter3");
    BetSplitter1->Section = cpPendingBets;
    BetSplitter2->Section = cpUnmatchedBets;
    BetSplitter3->Section = cpMatchedBets;
    // While the bar is dragged the sections are only restacked; the heights are stored once, at
    // the release.
    for (TBetSplitter* splitter : {BetSplitter1, BetSplitter2, BetSplitter3})
        splitter->OnMoved = [this](bool finished) {
            if (finished)
                BetSplitterMoved();
            else
                StackBetSections();
        };
    // A double click makes the list active and then runs the amend command, but only if
    // UpdateBetCommands left it enabled for the selection.
    connect(lvUnmatchedBets, &QTreeWidget::itemDoubleClicked, this, [this] {
        FActiveBetList = lvUnmatchedBets;
        UpdateBetCommands();
        if (cmdAmendBet->isEnabled())
            cmdAmendBet->trigger();
    });
    connect(lvPendingBets, &QTreeWidget::itemDoubleClicked, this, [this] {
        FActiveBetList = lvPendingBets;
        UpdateBetCommands();
        if (cmdAmendBet->isEnabled())
            cmdAmendBet->trigger();
    });
    // Pending orders offer neither Bet Ref Id nor Bet Matched, unmatched bets only the first of
    // them, and matched bets all seven fields.
    BuildSortMenu(pmSortPB, false, false);
    BuildSortMenu(pmSortUB, true, false);
    BuildSortMenu(pmSortMB, true, true);
    // Starting sizes; the settings pointer may still be null here. RestoreBetSettings replaces
    // them with the stored heights.
    cpPendingBets->resize(266, FSettings ? FSettings->FBetSplitterPos1 : 160);
    cpUnmatchedBets->resize(266, 160);
    cpMatchedBets->resize(266, 160);
    layout->addWidget(plBetSections, 1);

    // The footer.
    plMyBetsFooter = new QWidget(page);
    plMyBetsFooter->setObjectName(QStringLiteral("plMyBetsFooter"));
    const auto box = [this](const char* name, const char* caption) {
        auto* check = new QCheckBox(Tr(caption), plMyBetsFooter);
        check->setObjectName(QLatin1String(name));
        // The clicked signal comes only from the user, unlike toggled, so setChecked calls in the
        // handler and in RestoreBetSettings do not lead back here.
        connect(check, &QCheckBox::clicked, this, [this, check] { FooterCheckClicked(check); });
        return check;
    };
    chkBetInfo = box("chkBetInfo", "Bet Info");
    chkConsolidated = box("chkConsolidated", "Consolidated");
    chkAverageOdds = box("chkAverageOdds", "Av. Odds");
    chkConfirmCancelAll = box("chkConfirmCancelAll", "Confirm \"Cancel All\"");
    plMyBetsFooter->installEventFilter(this);
    layout->addWidget(plMyBetsFooter);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(cmdAmendBet);
    PopupMenu1->setDefaultAction(cmdAmendBet);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(cmdCancelSelectedBets);
    PopupMenu1->addAction(cmdCancelAllBets);
    PopupMenu1->addAction(cmdCancelBackBets);
    PopupMenu1->addAction(cmdCancelLayBets);

    FillOrKillUpdateTimer.setInterval(250);
    // Repaints without rebuilding any row: the delegate works out the remaining seconds as it
    // draws. At four repaints a second the display lags by about a quarter of a second at most.
    connect(&FillOrKillUpdateTimer, &QTimer::timeout, this, [this] { lvUnmatchedBets->viewport()->update(); });
    FillOrKillUpdateTimer.start();
}

// Two action groups, exclusive by default, keep one field and one order ticked independently of
// each other.
void TMarketViewFrame::BuildSortMenu(QMenu* menu, bool unmatched, bool matched)
{
    auto* fields = new QActionGroup(menu);
    const std::vector<std::pair<const char*, TSortBetField>> items = {
        {"Selection", sfSelection}, {"Bet Placed", sfBetPlaced}, {"Bet Type", sfBetType},
        {"Odds", sfOdds},           {"Stake", sfStake},          {"Bet Ref Id", sfBetRefId},
        {"Bet Matched", sfBetMatched}};
    for (const auto& [caption, field] : items) {
        if ((field == sfBetRefId && !unmatched) || (field == sfBetMatched && !matched))
            continue;
        QAction* item = menu->addAction(Tr(caption));
        item->setCheckable(true);
        item->setData(static_cast<int>(field));
        // Both enums are stored as plain integers in the action's data, so this property is needed
        // to tell a field from an order.
        item->setProperty("sortKind", QStringLiteral("field"));
        fields->addAction(item);
    }
    menu->addSeparator();
    auto* orders = new QActionGroup(menu);
    for (const auto& [caption, order] : {std::pair{"Ascending", soAsc}, std::pair{"Descending", soDesc}}) {
        QAction* item = menu->addAction(Tr(caption));
        item->setCheckable(true);
        item->setData(static_cast<int>(order));
        item->setProperty("sortKind", QStringLiteral("order"));
        orders->addAction(item);
    }
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* item) { SortMenuClicked(menu, item); });
}

// Stores the chosen field or order under the property that belongs to the menu, then refreshes
// that one list. Without a market the choice is still saved and the next refresh uses it.
void TMarketViewFrame::SortMenuClicked(QMenu* menu, QAction* item)
{
    const bool field = item->property("sortKind").toString() == QLatin1String("field");
    const int value = item->data().toInt();
    item->setChecked(true);
    const char* name = menu == pmSortPB ? (field ? "SortPB" : "SortPBOrder")
        : menu == pmSortUB             ? (field ? "SortUB" : "SortUBOrder")
                                       : (field ? "SortMB" : "SortMBOrder");
    // Called before the change, with WriteOptions after it; the other handlers in this file that
    // store settings keep the same order.
    FSettings->UpdateOptionsCache();
    if (field)
        FSettings->setProperty(name, QVariant::fromValue(static_cast<TSortBetField>(value)));
    else
        FSettings->setProperty(name, QVariant::fromValue(static_cast<TSortOrder>(value)));
    FSettings->WriteOptions();
    if (!FMarket)
        return;
    if (menu == pmSortPB)
        UpdatePendingBetsViewNew(FMarket);
    else if (menu == pmSortUB)
        UpdateUnmatchedBetsView(FMarket);
    else
        UpdateMatchedBetsView(FMarket);
}

// ---- Sections, splitters, column widths ------------------------------------------------------------

void TMarketViewFrame::StackBetSections()
{
    // Puts each panel and its bar below the one before, changing widths but no heights. Three
    // sections of 160 px with 3 px bars start at 0, 163 and 326 and make the content 489 px high,
    // which decides how far the box scrolls.
    QWidget* content = plBetSections->widget();
    const int width = plBetSections->viewport()->width();
    int top = 0;
    for (auto [panel, splitter] : {std::pair<QWidget*, QWidget*>{cpPendingBets, BetSplitter1},
                                   {cpUnmatchedBets, BetSplitter2},
                                   {cpMatchedBets, BetSplitter3}}) {
        panel->setGeometry(0, top, width, panel->height());
        top += panel->height();
        splitter->setGeometry(0, top, width, splitter->height());
        top += splitter->height();
    }
    content->resize(width, top);
}

// Called at the release of a bar, so one drag writes the settings once however many moves it had.
void TMarketViewFrame::BetSplitterMoved()
{
    StackBetSections();
    FSettings->UpdateOptionsCache();
    FSettings->FBetSplitterPos1 = cpPendingBets->height();
    FSettings->FBetSplitterPos2 = cpUnmatchedBets->height();
    FSettings->FBetSplitterPos3 = cpMatchedBets->height();
    FSettings->WriteOptions();
}

void TMarketViewFrame::SectionCollapseExpand(TCollapsePanel* panel)
{
    StackBetSections();
    const char* name = panel == cpPendingBets ? "PendingBetsCollapsed"
        : panel == cpUnmatchedBets            ? "UnmatchedBetsCollapsed"
                                              : "MatchedBetsCollapsed";
    TBetSplitter* splitter = panel == cpPendingBets ? BetSplitter1
        : panel == cpUnmatchedBets                  ? BetSplitter2
                                                    : BetSplitter3;
    // A collapsed section has no height to drag, and TBetSplitter starts no drag while it is
    // disabled.
    splitter->setEnabled(!panel->Collapsed());
    UpdateBetSectionCaptions();
    // While settings are restored, the collapsed state comes from the settings and need not be
    // written back.
    if (FInRestoreSettings)
        return;
    FSettings->UpdateOptionsCache();
    FSettings->setProperty(name, panel->Collapsed());
    FSettings->WriteOptions();
}

void TMarketViewFrame::UpdateBetSectionCaptions()
{
    // Shows the number of rows in the list, so it has to run after the rows have changed.
    for (auto [label, list] : {std::pair<QLabel*, QTreeWidget*>{lbPendingBets, lvPendingBets},
                               {lbUnmatchedBets, lvUnmatchedBets},
                               {lbMatchedBets, lvMatchedBets}})
        label->setText(BetSectionCaption(label->property("sectionName").toString(), list->topLevelItemCount()));
}

namespace {

// BetColumnResized saves and LoadBetColumnWidths loads under this key, the value name below and
// the frame's object name. All three must agree or stored widths are not found again.
constexpr char BetColsKey[] = "Software\\Ostrala Software\\Skelvor\\Common";
constexpr char BetColsValue[] = "BetSectionCols";

} // namespace

// Keeps the three lists' columns equally wide. Setting the other lists' widths sends the same
// signal again, and FInLVUpdate turns those calls away.
void TMarketViewFrame::BetColumnResized(TCustomListViewEx* list, int column)
{
    if (FInLVUpdate)
        return;
    // A width set by code runs under FInLVUpdate and has returned above, so this point is reached
    // only when the column was resized in some other way. From then on FitBetNameColumn leaves it
    // alone.
    if (column == 0)
        FBetNameColumnSized = true;
    FInLVUpdate = true;
    const int width = list->columnWidth(column);
    for (TCustomListViewEx* other : {lvPendingBets, lvUnmatchedBets, lvMatchedBets}) {
        if (other != list && column < other->columnCount())
            other->setColumnWidth(column, width);
    }
    FInLVUpdate = false;
    // The lists have equal widths by now, so saving one of them is enough for all three.
    SaveListViewLayout(QLatin1String(BetColsKey), objectName(), *lvPendingBets, QLatin1String(BetColsValue));
}

// The name column as wide as the widest first line of the three lists (a
// pending row's tag included), so that every runner's name reads whole; the
// Odds and Stake columns move right, the list scrolls sideways if it must.
// Once the trader sizes the column, names beyond it end in an ellipsis and
// show whole in their tooltip.
void TMarketViewFrame::FitBetNameColumn()
{
    if (FBetNameColumnSized)
        return;
    const QFont font = Styled(BetRowFont(lvPendingBets->font()), true);
    // Measuring goes through every row, so the last result is reused until a model reports a
    // change or the font differs.
    if (FBetNamesChanged || font != FBetNameFont) {
        const QFontMetrics bold(font);
        int wanted = 0;
        for (const TCustomListViewEx* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets}) {
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = list->topLevelItem(i);
                // The delegate draws the name in this same bold row font. A name of 130 px needs
                // 130 + 2 × 2 + 2 = 136 px in the end.
                int width = bold.horizontalAdvance(item->text(0));
                if (list == lvPendingBets) {
                    const QString tag = PendingRowTag(ListItemSubItems(item));
                    if (!tag.isEmpty())
                        width += PendingTagWidth(bold, tag);
                }
                // The cell's last pixel column and a fraction of a glyph's
                // advance round up.
                wanted = std::max(wanted, width + BetCellPadding * 2 + 2);
            }
        }
        FBetNamesChanged = false;
        FBetNameFont = font;
        FBetNameWidth = wanted;
    }
    const int wanted = FBetNameWidth;
    // The column is only ever widened here: a needed 136 px leaves a column of 138 px as it is,
    // and long names that disappear do not shrink it again.
    if (wanted <= lvPendingBets->columnWidth(0))
        return;
    // Without the flag, BetColumnResized would take this for the trader's own width, store it and
    // stop all later fitting.
    FInLVUpdate = true;
    for (TCustomListViewEx* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets})
        list->setColumnWidth(0, wanted);
    FInLVUpdate = false;
}

// Loads the stored widths into the pending list and copies them to the other two. The flag keeps
// this from being saved again or counted as a manual resize; it is cleared after the catch, so a
// failed load does not block later resizes.
void TMarketViewFrame::LoadBetColumnWidths()
{
    FInLVUpdate = true;
    try {
        if (LoadListViewLayout(QLatin1String(BetColsKey), objectName(), *lvPendingBets, QLatin1String(BetColsValue))) {
            for (int column = 0; column < lvPendingBets->columnCount(); ++column) {
                for (TCustomListViewEx* other : {lvUnmatchedBets, lvMatchedBets})
                    if (column < other->columnCount())
                        other->setColumnWidth(column, lvPendingBets->columnWidth(column));
            }
        }
    } catch (...) {
        // An unreadable layout leaves the design widths.
    }
    FInLVUpdate = false;
}

// ---- Footer -------------------------------------------------------------------------------------------

void TMarketViewFrame::ArrangeControlsInRows(QWidget* container, int rowHeight, int gap)
{
    // Places the children from left to right in the order the container lists them and wraps as
    // needed. In 200 px with a gap of 6, widths of 90 and 80 end at 176; a third of 70 would start
    // at 182 and end at 252, so it opens the second row.
    int x = 0;
    int row = 0;
    bool firstInRow = true;
    const int width = container->contentsRect().width();
    for (QObject* child : container->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow() || control->isHidden())
            continue;
        // A control of fixed width keeps it; the others take their natural width.
        const int controlWidth = control->minimumWidth() == control->maximumWidth() ? control->minimumWidth()
                                                                                    : control->sizeHint().width();
        // The first control of a row is placed even if it is wider than the container; otherwise
        // it would leave an empty row above it.
        if (!firstInRow && x + controlWidth > width) {
            ++row;
            x = 0;
            firstInRow = true;
        }
        control->setGeometry(x, row * rowHeight, controlWidth, rowHeight);
        x += controlWidth + gap;
        firstInRow = false;
    }
    // This can resize the container and bring the event filter back here. The rows depend on the
    // width alone, so the second pass arrives at the same height and the calls come to an end.
    container->setFixedHeight(rowHeight * (row + 1));
}

// Keeps the consolidated and average odds boxes from being on together, then applies and stores
// the box that was clicked.
void TMarketViewFrame::FooterCheckClicked(QCheckBox* box)
{
    if (box == chkConsolidated && box->isChecked())
        chkAverageOdds->setChecked(false);
    if (box == chkAverageOdds && box->isChecked())
        chkConsolidated->setChecked(false);
    if (FInRestoreSettings)
        return;
    FSettings->UpdateOptionsCache();
    if (box == chkBetInfo) {
        // The information line is drawn by the delegate from data the rows already hold, so new
        // row heights and a repaint are enough.
        RelayoutBetLists();
        FSettings->FManualBetInfo = box->isChecked();
    } else if (box == chkConsolidated || box == chkAverageOdds) {
        // These two change the lines themselves, so the list is rebuilt first. The layout follows
        // because average odds also take away the matched rows' information line.
        if (FMarket)
            UpdateMatchedBetsView(FMarket);
        RelayoutBetLists();
        FSettings->FManualConsolidated = chkConsolidated->isChecked();
        FSettings->FAverageOdds = chkAverageOdds->isChecked();
    } else if (box == chkConfirmCancelAll) {
        // The two "Confirm Cancel All" boxes are one setting.
        if (chkConfirmCancelAll2)
            chkConfirmCancelAll2->setChecked(box->isChecked());
        // Nothing is written when the setting already has this value.
        if (FSettings->FConfirmCancelAll == box->isChecked())
            return;
        FSettings->FConfirmCancelAll = box->isChecked();
    }
    FSettings->WriteOptions();
}

// ---- Row heights ------------------------------------------------------------------------------------------

void TMarketViewFrame::UpdateBetRowHeights()
{
    // With bet information a row has three lines, without it two: the name and the persistence.
    // The matched list has its own heights, set in RelayoutBetLists.
    const int height = ScaleToScreenDPI(chkBetInfo->isChecked() ? 40 : 27);
    lvPendingBets->setProperty(RowHeightProperty, height);
    lvUnmatchedBets->setProperty(RowHeightProperty, height);
}

void TMarketViewFrame::RelayoutBetLists()
{
    // Applies the check boxes to the lists' layout. The height properties have to be set before
    // doItemsLayout, because the delegate's size hint reads them during that call.
    lvUnmatchedBets->scrollToTop();
    lvMatchedBets->scrollToTop();
    UpdateBetRowHeights();
    // Two lines with bet information, otherwise one; the same condition as in the delegate's
    // paint.
    lvMatchedBets->setProperty(RowHeightProperty,
                               ScaleToScreenDPI(chkBetInfo->isChecked() && !chkAverageOdds->isChecked() ? 27 : 16));
    for (TCustomListViewEx* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets}) {
        list->doItemsLayout();
        list->viewport()->update();
    }
}

// ---- Refreshes --------------------------------------------------------------------------------------------

void TMarketViewFrame::UpdateMatchedBetsView(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    // Copied from the grid before the bet holder is locked.
    const TRunnerNames names(*MarketView1);
    TMatchedLinesOptions options;
    options.AverageOdds = chkAverageOdds->isChecked();
    options.Consolidated = chkConsolidated->isChecked();
    options.Field = FSettings->FSortMB;
    options.Order = FSettings->FSortMBOrder;
    const QString sign = GetAccountCurrencySymbol();
    TAHPLLines lines;
    {
        // The read lock lasts only while the lines are built; the list widget is changed after it
        // is released.
        auto bets = market->MatchedBets().ReadLocked();
        lines = BuildMatchedLines(
            *bets, [&names](qint32 id, double h) { return names.DrawName(id, h); },
            [&names](qint32 id, double h) { return names.Row(id, h); }, sign, options);
    }
    // With equal lines the rows are left alone, so selection and scroll position stay. Otherwise,
    // unlike the other two lists, this one is rebuilt whole and the selection is put back by key.
    if (LinesDiffer(lines, lvMatchedBets)) {
        const auto key = [](const QTreeWidgetItem* item) -> QString {
            // Sub-item n is in column n + 1. A row with reference 123, odds 2.5 and stake 10 has
            // the key "123=2.5;10", so a row whose odds or stake changed loses its selection.
            return item->text(1 + bsBetRef) + QLatin1Char('=') + item->text(1 + bsOdds) + QLatin1Char(';')
                + item->text(1 + bsStake);
        };
        QStringList selected;
        for (const QTreeWidgetItem* item : lvMatchedBets->selectedItems())
            selected.append(key(item));
        lvMatchedBets->setUpdatesEnabled(false);
        // Holds back the selection signal, which would otherwise run UpdateBetCommands in the
        // middle of the rebuild.
        const QSignalBlocker blocker(lvMatchedBets);
        lvMatchedBets->clear();
        QList<QTreeWidgetItem*> items;
        for (const TAHPLLine& line : lines)
            items.append(NewItem(line));
        lvMatchedBets->addTopLevelItems(items);
        // Done after the rows are in the list, because setSelected has no effect on an item that
        // belongs to no tree.
        for (QTreeWidgetItem* item : items)
            if (selected.contains(key(item)))
                item->setSelected(true);
        lvMatchedBets->setUpdatesEnabled(true);
    }
    UpdateBetSectionCaptions();
    FitBetNameColumn();
}

void TMarketViewFrame::UpdateUnmatchedBetsView(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    const TRunnerNames names(*MarketView1);
    const QString sign = GetAccountCurrencySymbol();
    TAHPLLines lines;
    {
        auto bets = market->UnmatchedBets().ReadLocked();
        // Builds the lines already sorted; the code below only has to bring the rows into the same
        // order.
        lines = BuildUnmatchedLines(
            *bets, [&names](qint32 id, double h) { return names.DrawName(id, h); }, sign, FSettings->FSortUB,
            FSettings->FSortUBOrder);
    }
    if (LinesDiffer(lines, lvUnmatchedBets)) {
        QTreeWidget* list = lvUnmatchedBets;
        list->setUpdatesEnabled(false);
        {
            const QSignalBlocker blocker(list);
            // Rows that match no line go.
            for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
                const QTreeWidgetItem* item = list->topLevelItem(i);
                // Goes from the last row to the first, so a removal does not shift the rows still
                // to be looked at. The taken item belongs to the caller and is deleted.
                if (std::none_of(lines.begin(), lines.end(),
                                 [item](const TAHPLLine& line) { return line.EqualsToListItem(item); }))
                    delete list->takeTopLevelItem(i);
            }
            // Each line into its place; unchanged rows keep theirs.
            for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
                const TAHPLLine& line = lines[static_cast<std::size_t>(i)];
                bool wasSelected = false;
                // Looks for the line's row from position i on. With rows A, B, C and lines A, C,
                // B, C is found at 2 and removed, then a new C goes in at 1; B is now at 2, where
                // its line expects it.
                for (int j = i; j < list->topLevelItemCount(); ++j) {
                    if (!line.EqualsToListItem(list->topLevelItem(j)))
                        continue;
                    if (j != i) {
                        // Remembered because the row is replaced by a new item, which starts out
                        // unselected.
                        wasSelected = list->topLevelItem(j)->isSelected();
                        delete list->takeTopLevelItem(j);
                    }
                    break;
                }
                // The row was already in its place, so it keeps its item and its selection.
                if (i < list->topLevelItemCount() && line.EqualsToListItem(list->topLevelItem(i)))
                    continue;
                QTreeWidgetItem* item = NewItem(line);
                list->insertTopLevelItem(i, item);
                item->setSelected(wasSelected);
            }
        }
        list->setUpdatesEnabled(true);
        // Called by hand, since the blocked signals did not report that selected rows may have
        // gone.
        UpdateBetCommands();
    }
    UpdateBetSectionCaptions();
    FitBetNameColumn();
}

// Gives 0 for a null item and for a row without a stored id; the pending refresh removes rows with
// id 0.
quint64 TMarketViewFrame::PendingRowId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, PendingIdRole).toULongLong() : 0;
}

// Goes through the orders of every pair. The pending refresh calls it with the pairs already
// locked for reading.
bool TMarketViewFrame::IsPairStopLoss(const TTradingPairs& pairs, quint64 orderId)
{
    for (int i = 0; i < pairs.Count(); ++i) {
        const TPendingStopLossBets& orders = pairs[i].PendingStopLossBets();
        for (int j = 0; j < orders.Count(); ++j)
            if (orders[j].Id() == orderId)
                return true;
    }
    return false;
}

namespace {

// Works with anything that has Count() and indexed items with an Id(); used for the follow-up bets
// and the single stop losses.
template <class TItems> bool HoldsId(const TItems& items, quint64 id)
{
    for (int i = 0; i < items.Count(); ++i)
        if (items[i].Id() == id)
            return true;
    return false;
}

QString RowClass(const QTreeWidgetItem* item) { return item->text(1 + bsClassName); }

// Both id and class must match, so orders of different kinds with the same number keep separate
// rows.
int FindPendingRow(const QTreeWidget* list, const char* className, quint64 id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (TMarketViewFrame::PendingRowId(item) == id && RowClass(item) == QLatin1String(className))
            return i;
    }
    return -1;
}

// Gives the place to insert a new row of that class above the present ones, or -1 if there is
// none.
int FirstRowOfClass(const QTreeWidget* list, const char* className)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (RowClass(list->topLevelItem(i)) == QLatin1String(className))
            return i;
    return -1;
}

// A new row at `index` (appended for -1), or the row's changed texts.
void PutPendingRow(QTreeWidget* list, const TAHPLLine& line, const char* className, quint64 id, int insertAt)
{
    // A row that exists is changed in place and keeps its position and selection; insertAt counts
    // only for new rows.
    const int row = FindPendingRow(list, className, id);
    if (row >= 0) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (item->text(0) != line.Caption) {
            item->setText(0, line.Caption);
            item->setToolTip(0, line.Caption);
        }
        // Comparing first avoids touching a row whose texts are the same, which would make it
        // redraw at every refresh.
        if (ListItemSubItems(item) != line.SubItems)
            AssignLineToItem(line, item);
        return;
    }
    QTreeWidgetItem* item = NewItem(line);
    // The line does not carry the id, so it is attached here; without it the next refresh would
    // throw the row out.
    item->setData(0, PendingIdRole, QVariant::fromValue<qulonglong>(id));
    if (insertAt < 0)
        list->addTopLevelItem(item);
    else
        list->insertTopLevelItem(insertAt, item);
}

} // namespace

void TMarketViewFrame::UpdatePendingBetsViewNew(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    const TRunnerNames names(*MarketView1);
    const QString sign = GetAccountCurrencySymbol();
    // The list draws again only the rows that change: updates are not held
    // back and let go, which would draw it whole at every refresh.
    QTreeWidget* list = lvPendingBets;
    {
        // Blocked signals mean no command update per row; UpdateBetCommands is called once at the
        // end instead.
        const QSignalBlocker blocker(list);
        // The three read locks are held together until the sort is done, so the rows removed,
        // added and updated in one refresh come from the same state of the orders.
        auto pairs = market->TradingPairs().ReadLocked();
        auto pending = market->PendingBets().ReadLocked();
        auto singles = market->PendingSingleStopLosses().ReadLocked();
        // 1. Rows of orders no longer held.
        for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            const quint64 id = PendingRowId(item);
            const QString kind = RowClass(item);
            bool held = false;
            // A row without an id, with too few sub-items or of an unknown class counts as no
            // longer held and is removed.
            if (id != 0 && ListItemSubItemCount(item) >= 12) {
                if (kind == QLatin1String(PendingBetClass))
                    held = HoldsId(*pending, id);
                else if (kind == QLatin1String(PendingStopLossClass))
                    held = IsPairStopLoss(*pairs, id);
                else if (IsClassNamed(kind, QLatin1String(PendingSingleStopLossClass)))
                    held = HoldsId(*singles, id);
            }
            if (!held)
                delete list->takeTopLevelItem(i);
        }
        // 2. Follow-up bets, new ones on top.
        for (int i = 0; i < pending->Count(); ++i) {
            const TPendingBet& bet = (*pending)[i];
            // Each new bet goes in at the top, so two new ones end up with the later one first
            // until the sort below orders them.
            PutPendingRow(list, PendingBetLine(bet, names.PlainName(bet.ContenderId(), bet.Handicap()), sign),
                          PendingBetClass, bet.Id(), 0);
        }
        // 3. Stop losses of the pairs, before the first one of theirs, else
        // before the single stop losses.
        for (int p = 0; p < pairs->Count(); ++p) {
            const TPendingStopLossBets& orders = (*pairs)[p].PendingStopLossBets();
            for (int i = 0; i < orders.Count(); ++i) {
                const TPendingStopLossBet& order = orders[i];
                // If neither class has a row yet, at stays -1 and the new row is appended.
                int at = FirstRowOfClass(list, PendingStopLossClass);
                if (at < 0)
                    at = FirstRowOfClass(list, PendingSingleStopLossClass);
                PutPendingRow(list,
                              PairStopLossLine(order, names.PlainName(order.SelectionId(), order.Handicap()), sign),
                              PendingStopLossClass, order.Id(), at);
            }
        }
        // 4. Single stop losses.
        for (int i = 0; i < singles->Count(); ++i) {
            const TPendingSingleStopLossBet& order = (*singles)[i];
            PutPendingRow(list,
                          SingleStopLossLine(order, names.PlainName(order.SelectionId(), order.Handicap()), sign),
                          PendingSingleStopLossClass, order.Id(), FirstRowOfClass(list, PendingSingleStopLossClass));
        }
        // 5. The sort, moving only when the order changed.
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i));
        // Only the pointers are sorted; the rows themselves stay in the list meanwhile.
        std::vector<QTreeWidgetItem*> sorted = rows;
        const TSortBetField field = FSettings->FSortPB;
        const TSortOrder order = FSettings->FSortPBOrder;
        // A stable sort leaves equal rows in their present order, so they do not change places
        // from one refresh to the next.
        std::stable_sort(sorted.begin(), sorted.end(), [&](const QTreeWidgetItem* x, const QTreeWidgetItem* y) {
            return CompareBetLines(blPending, field, order, LineOfItem(x), LineOfItem(y)) < 0;
        });
        if (sorted != rows) {
            // Taking an item out of the list loses its selection, so the states are noted first,
            // in the sorted order.
            std::vector<bool> selected;
            for (QTreeWidgetItem* item : sorted)
                selected.push_back(item->isSelected());
            // takeTopLevelItem does not delete, so sorted holds the only pointers to the items
            // until they are added again below.
            while (list->topLevelItemCount() > 0)
                list->takeTopLevelItem(0);
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                list->addTopLevelItem(sorted[i]);
                sorted[i]->setSelected(selected[i]);
            }
        }
    }
    UpdateBetSectionCaptions();
    FitBetNameColumn();
    UpdateBetCommands();
}

// ---- Asian handicap -------------------------------------------------------------------------------------

void TMarketViewFrame::UpdateAHPL(const std::shared_ptr<TAutoMarket>& market)
{
    // A refresh for a market other than the one the grid shows is dropped, as the runner and
    // market type below come from the grid.
    if (!market || MarketView1->EventId != market->MarketId() || MarketView1->ProductId != market->ExchangeId())
        return;
    if (!MarketView1->AHMarket()) {
        plAHPLInfo->hide();
        return;
    }
    // Without runners there is nothing to calculate, but the table is still shown, built from an
    // empty text.
    if (MarketView1->ItemCount() == 0) {
        ShowAHPLTable(QString(), QString());
        return;
    }
    const TContender* runner = MarketView1->GetItem(0);
    QString text;
    try {
        TSingleBets unmatched;
        {
            // The unmatched bets are copied under a short lock that ends before the calculation.
            // The matched bets are passed on as they are, without being locked here.
            auto bets = market->UnmatchedBets().ReadLocked();
            unmatched.Assign(*bets);
        }
        text = CalcAHProfitLossTable(runner->ContenderName(), runner->ContenderId(), MarketView1->MarketType,
                                     market->MatchedBets(), &unmatched);
    } catch (const std::exception&) {
        // A failed calculation is treated like an empty one and does not disturb the refresh.
        text.clear();
    }
    ShowAHPLTable(text, QString());
}

void TMarketViewFrame::ShowAHPLTable(const QString& text, const QString&)
{
    // The commission figures and market type come from the grid and the net switch from the
    // settings, so the table has to be built again when one of them changes.
    TAHPLFormat format;
    format.BettingType = MarketView1->MarketType;
    format.NetPL = FSettings->FManualNetPL;
    format.Commission = MarketView1->Comission();
    format.CommissionDiscount = MarketView1->ComissionDiscount();
    format.CurrencySign = GetAccountCurrencySymbol();
    const TAHPLLines lines = BuildAHPLLines(text, format);
    // Equal lines leave the rows alone; the pane's height is still worked out again below.
    if (LinesDiffer(lines, lvAHPLInfo)) {
        lvAHPLInfo->setUpdatesEnabled(false);
        lvAHPLInfo->clear();
        QList<QTreeWidgetItem*> items;
        for (const TAHPLLine& line : lines) {
            QTreeWidgetItem* item = NewItem(line);
            item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            items.append(item);
        }
        lvAHPLInfo->addTopLevelItems(items);
        lvAHPLInfo->setUpdatesEnabled(true);
    }
    // Taken from the first row, as the view has laid it out. If there is no row or it has no
    // height, the font height plus 4 px is used instead.
    const int rowHeight = lvAHPLInfo->topLevelItemCount() > 0
        ? lvAHPLInfo->visualItemRect(lvAHPLInfo->topLevelItem(0)).height()
        : 0;
    const int rows = lvAHPLInfo->topLevelItemCount();
    plAHPLInfo->setFixedHeight(
        AHPLPaneHeight(rows, rowHeight > 0 ? rowHeight : lvAHPLInfo->fontMetrics().height() + 4,
                       lvAHPLInfo->header()->sizeHint().height()));
    plAHPLInfo->show();
}

// ---- Settings and events ---------------------------------------------------------------------------------

void TMarketViewFrame::RestoreBetSettings()
{
    // Setting check boxes by code does not send clicked, so FooterCheckClicked does not run and
    // the layout is brought up to date at the end of this method.
    chkBetInfo->setChecked(FSettings->FManualBetInfo);
    // The two exclude each other; average odds wins when both are stored on.
    chkConsolidated->setChecked(FSettings->FManualConsolidated && !FSettings->FAverageOdds);
    chkAverageOdds->setChecked(FSettings->FAverageOdds);
    chkConfirmCancelAll->setChecked(FSettings->FConfirmCancelAll);
    // Ticks the entry whose data equals the stored field or order, telling the two groups apart by
    // sortKind. The separator is not checkable and is skipped.
    const auto check = [](QMenu* menu, int field, int order) {
        for (QAction* item : menu->actions()) {
            if (!item->isCheckable())
                continue;
            const bool isField = item->property("sortKind").toString() == QLatin1String("field");
            item->setChecked(item->data().toInt() == (isField ? field : order));
        }
    };
    check(pmSortPB, FSettings->FSortPB, FSettings->FSortPBOrder);
    check(pmSortUB, FSettings->FSortUB, FSettings->FSortUBOrder);
    check(pmSortMB, FSettings->FSortMB, FSettings->FSortMBOrder);
    const int width = std::max(plBetSections->viewport()->width(), 1);
    for (auto [panel, height, collapsed] :
         {std::tuple<TCollapsePanel*, int, bool>{cpPendingBets, FSettings->FBetSplitterPos1, FSettings->FPendingBetsCollapsed},
          {cpUnmatchedBets, FSettings->FBetSplitterPos2, FSettings->FUnmatchedBetsCollapsed},
          {cpMatchedBets, FSettings->FBetSplitterPos3, FSettings->FMatchedBetsCollapsed}}) {
        // The stored height, raised to the minimum if needed, is given only to a section that is
        // still expanded, before the collapsed state is applied.
        if (!panel->Collapsed())
            panel->resize(width, std::max(RestoredSectionMinHeight, height));
        panel->SetCollapsed(collapsed);
    }
    RelayoutBetLists();
    StackBetSections();
    UpdateBetSectionCaptions();
}

// Reacts to events and always returns false, so each one still reaches its target. Before the page
// is built there are no lists and nothing is done.
bool TMarketViewFrame::BetsEventFilter(QObject* watched, QEvent* event)
{
    if (!lvPendingBets)
        return false;
    switch (event->type()) {
    case QEvent::ParentChange:
        // The stored widths are loaded when the frame itself is given a parent.
        if (watched == this && parentWidget())
            LoadBetColumnWidths();
        break;
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
        for (TCustomListViewEx* list : {lvPendingBets, lvUnmatchedBets, lvMatchedBets}) {
            if (watched != list && watched != list->viewport())
                continue;
            // All three lists are repainted, because the delegate draws a selected row in the
            // highlight colour only in the active list.
            if (FActiveBetList != list) {
                FActiveBetList = list;
                for (TCustomListViewEx* other : {lvPendingBets, lvUnmatchedBets, lvMatchedBets})
                    other->viewport()->update();
            }
            UpdateBetCommands();
        }
        break;
    case QEvent::Resize:
        // A new viewport width is passed on to the sections; the footer and the tool bar wrap
        // their controls again and set their own heights.
        if (watched == plBetSections->viewport())
            StackBetSections();
        else if (watched == plMyBetsFooter)
            ArrangeControlsInRows(plMyBetsFooter, ScaleToScreenDPI(17), ScaleToScreenDPI(6));
        else if (watched == ToolBar1)
            ArrangeControlsInRows(ToolBar1, ScaleToScreenDPI(24), ScaleToScreenDPI(2));
        break;
    default:
        break;
    }
    return false;
}
