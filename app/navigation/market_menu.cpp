/*
 * Draws and drives a tree navigator made of three lists: the path to the current node, that node's
 * contents, and a button row leading to the user's own saved markets. A click moves FCurrentNode,
 * notifies the owner, then refills the contents and recomputes the layout. List rows hold bare
 * pointers into the tree owned by FRootItem, so rows are emptied before the nodes they show are
 * deleted. A reload is bracketed by BeginRefreshMarkets and EndRefreshMarkets. The saved markets
 * form a branch of the same tree and are merged with their file on saving, using the sets of keys
 * added and removed since the last load or save.
 */
#include "app/navigation/market_menu.h"

#include <model/component_stream.h>
#include <model/data_folders.h>
#include <model/date_utils.h>
#include <model/event_log.h>
#include <model/file_merge_lock.h>
#include <model/object_file.h>
#include <model/text_utils.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/my_list_box2.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

const QColor BadgeColor(0xB0, 0xC7, 0xD8);

QString TypeLetter(TBettingType type)
{
    // Both handicap types share one letter. An unknown type gives an empty string, which the
    // drawing code takes as "no badge".
    switch (type) {
    case mtOdds:
        return QStringLiteral("O");
    case mtLine:
        return QStringLiteral("L");
    case mtRange:
        return QStringLiteral("R");
    case mtAHDouble:
    case mtAHSingle:
        return QStringLiteral("H");
    case mtFixedOdds:
        return QStringLiteral("F");
    case mtUnknown:
        break;
    }
    return QString();
}

TNewBFMenuItem* NodeOf(const TMyListItem* item)
{
    // The cast relies on rows carrying either a tree node or nothing. The "please wait" row put up
    // by BeginRefreshMarkets has no node, so callers must handle null.
    return item ? static_cast<TNewBFMenuItem*>(item->Data()) : nullptr;
}


QFont BoldOf(QFont font)
{
    font.setBold(true);
    return font;
}

// The gray frame of a row, one pixel above it so neighbours share a line.
QRect FrameRect(const QRect& rect, bool extendDown)
{
    // drawRect paints its far edges one pixel beyond the given size, hence the width less one. A
    // row at top 20 with height 18 is framed from y 19 to y 37, its own last pixel line, which is
    // also where the next row's frame begins. With extendDown the lower edge moves to y 38.
    return QRect(rect.left(), rect.top() - 1, rect.width() - 1, rect.height() + (extendDown ? 1 : 0));
}

} // namespace

// ---- Shared drawing of the navigation lists ------------------------------------------------

int MeasureMultiLineText(const QWidget* widget, const QFont& font, const QString& text, int width)
{
    // Measured on a surface of the widget's resolution, so that the height
    // matches what its paint lays out.
    static QImage surface(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Qt images hold their resolution in dots per metre, and an inch is 0.0254 m: 96 dpi gives 96
    // / 0.0254 = 3779.5, rounded to 3780. It is set before the painter opens on the surface, so
    // the font is laid out at that resolution.
    const int dotsPerMeter = qRound(widget->logicalDpiX() / 0.0254);
    surface.setDotsPerMeterX(dotsPerMeter);
    surface.setDotsPerMeterY(qRound(widget->logicalDpiY() / 0.0254));
    QPainter painter(&surface);
    painter.setFont(font);
    // The result is the text's height; the false argument, unlike the true in MarketListDrawItem,
    // leaves the text undrawn. Width is raised to at least 1, since a narrow control can make the
    // callers' subtraction reach zero or less.
    return DrawMultiLineText(painter, text, QRect(0, 0, std::max(width, 1), 1), false);
}

void PathRowColors(QColor& top, QColor& bottom)
{
    if (IsDarkTheme()) {
        top = QColor(0x3A, 0x42, 0x48);
        bottom = QColor(0x30, 0x37, 0x3C);
    } else {
        top = QColor(0xD0, 0xD8, 0xD8);
        bottom = QColor(0xE0, 0xE8, 0xE8);
    }
}

int PathRowHeight(const QFont& font, const QString& text, int width, bool bold)
{
    // Bold text is wider and may wrap onto more lines, so the height must be measured in the
    // weight DrawPathRow will use.
    const QFontMetrics metrics(bold ? BoldOf(font) : font);
    // The width less 3 is the text width DrawPathRow leaves, and the two must change together. The
    // height of 100000 is just room to wrap in. Text 32 pixels high gives a row of 38 with the
    // padding added below.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(width - 3, 1), 100000),
                                              Qt::TextWordWrap | Qt::AlignLeft, text);
    return bounds.height() + 6;
}

void DrawPathRow(QPainter& painter, const QRect& rect, const QString& text, bool last, bool extendFrame,
                 const QFont& font)
{
    QColor top;
    QColor bottom;
    PathRowColors(top, bottom);
    const QRect frame = FrameRect(rect, extendFrame);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // Filling from one pixel right of and below the frame's corner covers exactly the inside of
    // the rectangle drawn next, since drawRect's far edges lie just outside the frame's own width
    // and height.
    painter.fillRect(frame.adjusted(1, 1, 0, 0), gradient);
    painter.setPen(Qt::gray);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.setFont(last ? BoldOf(font) : font);
    painter.setPen(ReadableOn(IsDarkTheme() ? QColor(Qt::white) : QColor(Qt::black), bottom));
    painter.drawText(QRect(rect.left() + 2, rect.top(), rect.width() - 3, rect.height()),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text);
}

int MeasureBadgeWidth(const QFont& font)
{
    // The letter W in bold serves as the width for the badge whatever its letter, so the badges
    // line up down the list.
    return QFontMetrics(BoldOf(font)).horizontalAdvance(QLatin1Char('W')) + 4;
}

void DrawBadge(QPainter& painter, const QRect& rect, const QString& letter, int badgeWidth)
{
    if (letter.isEmpty())
        return;
    // The box ends one pixel before the row's right and lower edges, leaving the gray frame
    // visible there. With a right edge of 99 and a badge width of 16 it covers x 84 to 98.
    const QRect box(rect.right() - badgeWidth + 1, rect.top(), badgeWidth - 1, rect.height() - 1);
    painter.setPen(BadgeColor);
    painter.setBrush(BadgeColor);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.setFont(BoldOf(painter.font()));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, letter);
}

// ---- The control -----------------------------------------------------------------------------

TMarketMenu3::TMarketMenu3(QWidget* parent)
    : QWidget(parent)
    , FRootItem(std::make_unique<TNewBFMenuItem>())
{
    setObjectName(QStringLiteral("MarketMenu1"));
    resize(100, 300);
    FButtonSize = ScaleToScreenDPI(RemoveButtonSize96);
    FRootItem->ItemName = TranslateText(MarketMenuRootText);
    // The My Markets node is a child of the root and stays for the control's whole life:
    // BeginRefreshMarkets and Clear skip it when they erase the root's children, because
    // FMyMarketsItem keeps pointing at it.
    FMyMarketsItem = FRootItem->ChildItems.Add(FRootItem.get());
    FMyMarketsItem->ItemName = TranslateText(MarketMenuMyMarketsText);
    FCurrentNode = FRootItem.get();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTopList = new TMyListBox2(this);
    FTopList->setObjectName(QStringLiteral("FTopList"));
    FTopList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FMarketList = new TMyListBox2(this);
    FMarketList->setObjectName(QStringLiteral("FMarketList"));
    FMyMarketsDummy = new TMyListBox2(this);
    FMyMarketsDummy->setObjectName(QStringLiteral("FMyMarketsDummy"));
    FMyMarketsDummy->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(FTopList);
    // Only this list has a stretch factor, so it takes the height that the path and the button row
    // leave; UpdateLayout fixes the heights of those two.
    layout->addWidget(FMarketList, 1);
    layout->addWidget(FMyMarketsDummy);

    // The measuring callbacks are attached before the constructor's UpdateLayout, which takes the
    // fixed list heights from the measured rows.
    FTopList->OnMeasureItem = [this](TMyListBox2*, TMyListItem* item, int width, int& height) {
        TopListMeasureItem(item, width, height);
    };
    FTopList->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter, const QRect& rect) {
        TopListDrawItem(item, painter, rect);
    };
    FTopList->OnClick = [this](TMyListBox2*) { TopListClick(); };
    FMarketList->OnMeasureItem = [this](TMyListBox2*, TMyListItem* item, int width, int& height) {
        MarketListMeasureItem(item, width, height);
    };
    FMarketList->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter,
                                           const QRect& rect) { MarketListDrawItem(item, painter, rect); };
    FMarketList->OnClick = [this](TMyListBox2*) { MarketListClick(); };
    FMyMarketsDummy->OnMeasureItem = [this](TMyListBox2*, TMyListItem* item, int width, int& height) {
        ButtonMeasureItem(item, width, height);
    };
    FMyMarketsDummy->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter,
                                               const QRect& rect) { ButtonDrawItem(item, painter, rect); };
    FMyMarketsDummy->OnClick = [this](TMyListBox2*) { MyMarketsClick(); };
    // The remove buttons take the contents list's mouse before it does.
    FMarketList->viewport()->installEventFilter(this);

    FMyMarketsDummy->Items().Add()->SetText(TranslateText(MarketMenuMyMarketsText));
    UpdateLayout();
}

TMarketMenu3::~TMarketMenu3()
{
    // From here the viewport's events no longer enter eventFilter, which reads the rows and nodes
    // that are about to go.
    FMarketList->viewport()->removeEventFilter(this);
    // The rows point into the tree: empty them before the tree goes.
    FTopList->Items().Clear();
    FMarketList->Items().Clear();
}

void TMarketMenu3::SetMyMarketsFolders(const QString& dataFolder, const QString& programFolder)
{
    FDataFolder = dataFolder;
    FProgramFolder = programFolder;
}

QString TMarketMenu3::MyMarketsFile() const
{
    const QString folder = FDataFolder.isEmpty() ? GetUserDataFolder(true) : FDataFolder;
    return QDir(folder).filePath(QLatin1String(MyMarketsFileName));
}

QString TMarketMenu3::OldMyMarketsFile() const
{
    // This second place is read by LoadMyMarkets when the data folder has no file; saving goes to
    // MyMarketsFile.
    const QString folder = FProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : FProgramFolder;
    return QDir(folder).filePath(QLatin1String(MyMarketsFileName));
}

// ---- Layout and rows -------------------------------------------------------------------------

void TMarketMenu3::UpdateLayout()
{
    // The path is rebuilt from scratch by climbing from FCurrentNode to the root, each parent
    // being put in front, so that the root ends up as the first row and the current node as the
    // last.
    FTopList->Items().Clear();
    std::vector<TNewBFMenuItem*> path;
    for (TNewBFMenuItem* node = FCurrentNode; node; node = node->ParentItem)
        path.insert(path.begin(), node);
    for (TNewBFMenuItem* node : path) {
        TMyListItem* row = FTopList->Items().Add();
        row->SetText(node->ItemName);
        row->SetData(node);
    }
    FTopList->RemeasureItems();
    int height = 0;
    for (int i = 0; i < FTopList->Items().Count(); ++i)
        height += FTopList->Items().Items(i)->ItemHeight();
    // The path list has no scroll bar, so it is made as high as its rows together. Wrapping
    // depends on the width, which is why a resize has to come back through this method.
    FTopList->setFixedHeight(height);
    // Zero means "not measured". It must be reset before the contents are remeasured, because
    // MarketListMeasureItem then takes the badge width afresh from the present font.
    FTextWidth = 0;
    FMarketList->RemeasureItems();
    FMyMarketsDummy->RemeasureItems();
    if (FMyMarketsDummy->Items().Count() > 0)
        FMyMarketsDummy->setFixedHeight(FMyMarketsDummy->Items().Items(0)->ItemHeight());
}

void TMarketMenu3::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateLayout();
}

void TMarketMenu3::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (TMyListBox2* list : {FTopList, FMarketList, FMyMarketsDummy})
            list->setFont(font());
        UpdateLayout();
    }
}

void TMarketMenu3::FillMarketList()
{
    // Repainting is held back until the rows are complete and measured. The path is left alone
    // here, so callers follow with UpdateLayout when the current node has changed.
    FMarketList->setUpdatesEnabled(false);
    FMarketList->Items().Clear();
    TNewBFMenuItems& children = FCurrentNode->ChildItems;
    for (int i = 0; i < children.Count(); ++i) {
        TNewBFMenuItem* child = children.Items(i);
        // The first pass adds the groups and the second the markets, so groups stand above markets
        // whatever their order in the tree. My Markets is left out because it has its own button
        // row, and a group called "coupons", in any letter case, is not shown.
        if (child->MenuItemType == itMarket || child == FMyMarketsItem ||
            child->ItemName.toUpper() == QLatin1String("COUPONS"))
            continue;
        TMyListItem* row = FMarketList->Items().Add();
        row->SetText(child->ItemName);
        row->SetData(child);
    }
    const bool inMyMarkets = FCurrentNode == FMyMarketsItem;
    for (int i = 0; i < children.Count(); ++i) {
        TNewBFMenuItem* child = children.Items(i);
        if (child->MenuItemType != itMarket)
            continue;
        TMyListItem* row = FMarketList->Items().Add();
        // Entries in My Markets come from different events, so the full name is shown there when
        // there is one; elsewhere the path list already gives that context and the short name with
        // its time is enough.
        row->SetText(inMyMarkets && !child->FullMarketName.isEmpty() ? child->FullMarketName
                                                                     : child->ItemNameWithTime());
        row->SetData(child);
    }
    // A pair of zeros means no market has been chosen. The market last opened is selected again
    // after each refill, because the old rows and their selection are gone. Both ids must match,
    // and the rows here all have a node, so NodeOf needs no null test.
    if (FLastMarketId != 0 && FLastProductId != 0)
        for (int i = 0; i < FMarketList->Items().Count(); ++i) {
            TMyListItem* row = FMarketList->Items().Items(i);
            const TNewBFMenuItem* node = NodeOf(row);
            if (node->ItemId == FLastMarketId && node->ProductId == FLastProductId) {
                row->SetSelected(true);
                PostScrollRequest();
                break;
            }
        }
    FMarketList->RemeasureItems();
    FMarketList->setUpdatesEnabled(true);
}

void TMarketMenu3::PostScrollRequest()
{
    // The queued call runs once control is back in the event loop, after the caller's UpdateLayout
    // has settled the row heights; scrolling at once would use positions still to change. Qt drops
    // the call if this object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { ScrollRequest(); }, Qt::QueuedConnection);
}

void TMarketMenu3::ScrollRequest()
{
    // RefillMyMarkets sets this flag after restoring a scroll position. A request already queued
    // by its FillMarketList would otherwise move the list back to the selected row; the flag is
    // used up by the request it suppresses.
    if (FSkipWMUser) {
        FSkipWMUser = false;
        return;
    }
    if (FMarketList->Selected())
        FMarketList->MakeVisible(FMarketList->Selected(), true);
}

int TMarketMenu3::BadgeWidth(QPainter& painter)
{
    if (FTextWidth == 0)
        FTextWidth = MeasureBadgeWidth(painter.font());
    return FTextWidth;
}

void TMarketMenu3::MarketListMeasureItem(TMyListItem* item, int clientWidth, int& height)
{
    const TNewBFMenuItem* node = NodeOf(item);
    // These deductions must mirror the text rectangle in MarketListDrawItem, or wrapped text would
    // not fit its row. With a client width of 200, a badge of 16 and a button allowance of 18,
    // both arrive at 200 - 3 - 16 - 18 = 163.
    int width = clientWidth - 2 - 1;
    if (node && node->MarketType != mtUnknown) {
        if (FTextWidth == 0)
            FTextWidth = MeasureBadgeWidth(FMarketList->font());
        width -= FTextWidth;
        if (node->ParentItem == FMyMarketsItem)
            width -= RemoveButtonWidth();
    }
    height = MeasureMultiLineText(FMarketList, FMarketList->font(), item->Text(), width) + 5;
}

QRect TMarketMenu3::RemoveButtonRect(int row) const
{
    const QRect rect = FMarketList->ItemRect(row);
    // The same rectangle is computed in MarketListDrawItem from the row being painted; keep both
    // in step, or clicks will miss the drawn button. A 16 pixel button in a row 30 high starts (30
    // - 16) / 2 = 7 below the row's top.
    return QRect(rect.left() + 1, rect.top() + (rect.height() - FButtonSize) / 2, FButtonSize, FButtonSize);
}

bool TMarketMenu3::IsInsideButton(int row, QPoint pos) const
{
    // The row may be -1 or, after a refill during a press, past the end. Rows without a node and
    // rows outside My Markets have no button.
    if (row < 0 || row >= FMarketList->Items().Count())
        return false;
    const TNewBFMenuItem* node = NodeOf(FMarketList->Items().Items(row));
    return node && node->ParentItem == FMyMarketsItem && RemoveButtonRect(row).contains(pos);
}

void TMarketMenu3::MarketListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    // The row's background and text colours arrive in the painter's brush and pen, so they are
    // read before the frame is drawn with other ones.
    const QColor background = painter.brush().color();
    const QColor text = painter.pen().color();
    painter.fillRect(rect, FMarketList->palette().color(QPalette::Base));
    const TNewBFMenuItem* node = NodeOf(item);
    QRect textRect = rect.adjusted(2, 0, -1, 0);
    if (node) {
        painter.setPen(Qt::gray);
        painter.setBrush(background);
        painter.drawRect(FrameRect(rect, false));
        int badge = 0;
        if (node->MarketType != mtUnknown) {
            badge = BadgeWidth(painter);
            textRect.setRight(textRect.right() - badge);
            if (node->ParentItem == FMyMarketsItem)
                textRect.setLeft(textRect.left() + RemoveButtonWidth());
        }
        const QString letter = TypeLetter(node->MarketType);
        if (!letter.isEmpty()) {
            // DrawBadge changes pen, brush and font. Without the restore the item's text would be
            // measured and drawn in the badge's bold font.
            painter.save();
            DrawBadge(painter, rect, letter, badge);
            painter.restore();
        }
        if (node->ParentItem == FMyMarketsItem) {
            const int row = FMarketList->Items().IndexOf(item);
            const QRect button(rect.left() + 1, rect.top() + (rect.height() - FButtonSize) / 2, FButtonSize,
                               FButtonSize);
            painter.save();
            // The button looks pressed only while the mouse is held and still over it; moving off
            // it raises it again, and eventFilter keeps both values current.
            const QRect inside =
                DrawPushButtonFace(painter, button, FClickedBtnIdx == row && FMousePtrInBtn, true, FMarketList);
            painter.setFont(BoldOf(painter.font()));
            painter.setPen(FMarketList->palette().color(QPalette::ButtonText));
            painter.drawText(inside, Qt::AlignCenter, QStringLiteral("-"));
            painter.restore();
        }
    } else {
        painter.fillRect(rect, background);
    }
    // The text is measured again at its final width to centre it: in a row 30 high, text 14 high
    // starts (30 - 14) / 2 = 8 pixels down.
    const int height = MeasureMultiLineText(FMarketList, painter.font(), item->Text(), textRect.width());
    painter.setPen(node ? text : FMarketList->palette().color(QPalette::Text));
    DrawMultiLineText(painter, item->Text(),
                      QRect(textRect.left(), rect.top() + (rect.height() - height) / 2, textRect.width(), height),
                      true);
}

void TMarketMenu3::TopListMeasureItem(TMyListItem* item, int clientWidth, int& height)
{
    // The last row is the current node and is drawn bold, so it must be measured as bold too;
    // TopListDrawItem uses the same test.
    const bool last = FTopList->Items().IndexOf(item) == FTopList->Items().Count() - 1;
    height = PathRowHeight(FTopList->font(), item->Text(), clientWidth, last);
}

void TMarketMenu3::TopListDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    const bool last = FTopList->Items().IndexOf(item) == FTopList->Items().Count() - 1;
    painter.fillRect(rect, FTopList->palette().color(QPalette::Base));
    DrawPathRow(painter, rect, item->Text(), last, !last, FTopList->font());
}

void TMarketMenu3::ButtonMeasureItem(TMyListItem* item, int clientWidth, int& height)
{
    // The usual padding of 6 is taken off and replaced by 5 plus one pixel line for the gap
    // ButtonDrawItem leaves on top, so text 16 high still gives 22.
    height = PathRowHeight(FMyMarketsDummy->font(), item->Text(), clientWidth, false) - 6 + 5 + 1;
}

void TMarketMenu3::ButtonDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    painter.fillRect(rect, FMyMarketsDummy->palette().color(QPalette::Base));
    // A frame starts one pixel above the rectangle it is given. Moving the top down by one keeps
    // that line inside this list, where no row above could show it.
    DrawPathRow(painter, rect.adjusted(0, 1, 0, 0), item->Text(), false, false, FMyMarketsDummy->font());
}

// ---- Clicks ------------------------------------------------------------------------------------

void TMarketMenu3::SetCurrent(TNewBFMenuItem* node)
{
    // The owner is told before the lists are refilled: during OnStateChanged the new node is
    // current while the rows still show the former one. Callers refill afterwards.
    FCurrentNode = node;
    StateChanged();
}

void TMarketMenu3::StateChanged()
{
    if (OnStateChanged)
        OnStateChanged(this);
}

void TMarketMenu3::MarketListClick()
{
    TNewBFMenuItem* node = NodeOf(FMarketList->Selected());
    if (!node)
        return;
    if (node->MenuItemType == itMarket) {
        // The choice is remembered by ids rather than by node, so it survives a reload that
        // replaces the nodes; FillMarketList uses it to select the row again.
        FLastMarketId = node->ItemId;
        FLastProductId = node->ProductId;
        if (OnMarketChanged)
            OnMarketChanged(this, node);
        return;
    }
    // The scroll position is stored with the node being left, before its rows are replaced, so
    // that TopListClick can return to the same place.
    FScrollDataStack.push_back({FMarketList->ScrollPos(), FCurrentNode});
    if (FInRefreshMarketList)
        return;
    SetCurrent(node);
    FillMarketList();
    UpdateLayout();
    // The node is shown first, still empty, so the path already follows the click while the
    // handler loads. A node that has children is shown from the tree without loading; the second
    // fill picks up what the handler added.
    if (node->ChildItems.Count() == 0 && OnLoadCurrentNode) {
        OnLoadCurrentNode(this);
        FillMarketList();
        UpdateLayout();
    }
}

void TMarketMenu3::TopListClick()
{
    TNewBFMenuItem* target = NodeOf(FTopList->Selected());
    if (!target)
        return;
    // Clicking the root while in My Markets leaves that branch. With FRestorePath set it returns
    // to the node that was open before, otherwise to the root, and the button row hidden by
    // MyMarketsClick comes back.
    if (FInMyMarkets && target == FRootItem.get()) {
        target = FRestorePath && FLastAllMarketsNode ? FLastAllMarketsNode : FRootItem.get();
        FInMyMarkets = false;
        FMyMarketsDummy->show();
    }
    if (FInRefreshMarketList)
        return;
    SetCurrent(target);
    FillMarketList();
    UpdateLayout();
    // Entries are dropped from the top until the target's own is found, since those above it
    // belong to deeper levels now left. After root, then Soccer, then England, a click on the root
    // discards Soccer's entry and restores the root's position. Without a match the stack ends
    // empty and the position stays. This follows UpdateLayout because the scroll range depends on
    // the new row heights.
    while (!FScrollDataStack.empty()) {
        const TScrollData entry = FScrollDataStack.back();
        FScrollDataStack.pop_back();
        if (entry.FItem == target) {
            if (entry.FScrollPos != FMarketList->ScrollPos()) {
                FMarketList->SetScrollPos(entry.FScrollPos);
                FMarketList->UpdateScrollBars();
            }
            break;
        }
    }
}

void TMarketMenu3::MyMarketsClick()
{
    // The row serves as a button, so it must not stay selected after the click.
    FMyMarketsDummy->SetSelected(nullptr);
    if (FInRefreshMarketList)
        return;
    // Stored before SetCurrent overwrites it, for the way back in TopListClick. Hiding the button
    // row below also prevents a second click, which would store the My Markets node itself here.
    FLastAllMarketsNode = FCurrentNode;
    SetCurrent(FMyMarketsItem);
    FInMyMarkets = true;
    FMyMarketsDummy->hide();
    FillMarketList();
    UpdateLayout();
}

bool TMarketMenu3::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FMarketList->viewport())
        return QWidget::eventFilter(watched, event);
    // True while a remove button is held and its row still exists. The rows can be refilled
    // between press and release, so the index is checked at each event.
    const bool valid = FClickedBtnIdx >= 0 && FClickedBtnIdx < FMarketList->Items().Count();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        FClickedBtnIdx = -1;
        if (FCurrentNode != FMyMarketsItem)
            break;
        const QPoint pos = mouse->position().toPoint();
        const int row = FMarketList->MouseToItem(pos);
        if (row >= 0 && IsInsideButton(row, pos)) {
            FClickedBtnIdx = row;
            FMousePtrInBtn = true;
            FMarketList->viewport()->update();
            // Swallowing the press keeps the list from treating it as a click on the row, which
            // would open the market instead of removing it.
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!valid)
            break;
        const bool inside = IsInsideButton(FClickedBtnIdx, static_cast<QMouseEvent*>(event)->position().toPoint());
        if (inside != FMousePtrInBtn) {
            FMousePtrInBtn = inside;
            FMarketList->viewport()->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!valid || mouse->button() != Qt::LeftButton)
            break;
        // The press state is cleared before the removal, because RemoveMyMarket deletes the row,
        // renumbers those after it and runs the owner's handlers. As with any push button,
        // releasing outside cancels.
        const int row = FClickedBtnIdx;
        const bool inside = IsInsideButton(row, mouse->position().toPoint());
        FClickedBtnIdx = -1;
        FMousePtrInBtn = false;
        if (inside) {
            const TNewBFMenuItem* node = NodeOf(FMarketList->Items().Items(row));
            // The ids are passed by value, so they remain valid when the node they came from is
            // deleted during the call.
            RemoveMyMarket(node->ItemId, node->ProductId);
        }
        FMarketList->viewport()->update();
        return true;
    }
    case QEvent::Resize:
        // Row heights follow the list's own width, known only once laid out.
        if (static_cast<QResizeEvent*>(event)->oldSize().width() != static_cast<QResizeEvent*>(event)->size().width())
            UpdateLayout();
        break;
    // Leaving the viewport abandons the press, so coming back with the mouse still down does not
    // arm the button again.
    case QEvent::Leave:
        if (!valid)
            break;
        FClickedBtnIdx = -1;
        FMousePtrInBtn = false;
        FMarketList->viewport()->update();
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Refreshing --------------------------------------------------------------------------------

bool TMarketMenu3::BeginRefreshMarkets()
{
    // False means nothing was started, and EndRefreshMarkets must not follow; after true it must,
    // since the flag blocks navigation until then. My Markets cannot be reloaded this way, as its
    // contents come from the file.
    if (FInRefreshMarketList || !FCurrentNode || FCurrentNode == FMyMarketsItem)
        return false;
    FInRefreshMarketList = true;
    try {
        // The rows point at the nodes about to go.
        FMarketList->Items().Clear();
        if (FCurrentNode == FRootItem.get()) {
            auto& items = FRootItem->ChildItems.Raw();
            // Walking backwards keeps the indices still to be visited valid after an erase.
            for (size_t i = items.size(); i-- > 0;)
                if (items[i].get() != FMyMarketsItem)
                    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            // At the root the saved markets are emptied too, because EndRefreshMarkets reads them
            // from the file again. The remembered node is among those just deleted, so its pointer
            // is dropped with them.
            FMyMarketsItem->ChildItems.Clear();
            FLastAllMarketsNode = nullptr;
        } else {
            FCurrentNode->ChildItems.Clear();
        }
        TMyListItem* row = FMarketList->Items().Add();
        // This row gets no node, so clicks on it do nothing and it is drawn without frame or
        // badge.
        row->SetText(TranslateText(MarketMenuWaitText));
        UpdateLayout();
    } catch (...) {
        // If setting up fails, the flag must be lowered again, or clicks and later refreshes would
        // stay blocked.
        FInRefreshMarketList = false;
        throw;
    }
    return true;
}

void TMarketMenu3::EndRefreshMarkets()
{
    FInRefreshMarketList = false;
    // The new children are sorted before the rows are made. My Markets is loaded before the refill
    // as well, so its count is up to date when the state change is announced.
    SortMenuItemsTree(FCurrentNode);
    if (FCurrentNode == FRootItem.get())
        LoadMyMarkets();
    FillMarketList();
    UpdateLayout();
    StateChanged();
}

void TMarketMenu3::Clear()
{
    FLastMarketId = 0;
    FLastProductId = 0;
    // Rows go first, then the nodes, and only then is the current node set back to the root. The
    // contents list is left empty; it fills with the next FillMarketList.
    FMarketList->Items().Clear();
    FTopList->Items().Clear();
    auto& items = FRootItem->ChildItems.Raw();
    for (size_t i = items.size(); i-- > 0;)
        if (items[i].get() != FMyMarketsItem)
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    FMyMarketsItem->ChildItems.Clear();
    SetCurrent(FRootItem.get());
    FLastAllMarketsNode = nullptr;
    FScrollDataStack.clear();
    FInMyMarkets = false;
    FMyMarketsDummy->show();
    UpdateLayout();
}

bool TMarketMenu3::SelectMarket(qint32 exchangeId, qint32 marketId)
{
    bool found = false;
    // Only the rows on show are searched, not the whole tree. The ids are remembered even without
    // a match, so the market is selected as soon as a later refill lists it.
    for (int i = 0; i < FMarketList->Items().Count(); ++i) {
        TMyListItem* row = FMarketList->Items().Items(i);
        const TNewBFMenuItem* node = NodeOf(row);
        if (node && node->ItemId == marketId && node->ProductId == exchangeId) {
            row->SetSelected(true);
            PostScrollRequest();
            found = true;
            break;
        }
    }
    if (!found)
        FMarketList->SetSelected(nullptr);
    FLastMarketId = marketId;
    FLastProductId = exchangeId;
    FMarketList->viewport()->update();
    return found;
}

TNewBFMenuItem* TMarketMenu3::GetTopMarket(qint32 eventId, qint32 productId) const
{
    // Depth first in child order; returns the market found.
    std::function<TNewBFMenuItem*(TNewBFMenuItem*)> find = [&](TNewBFMenuItem* node) -> TNewBFMenuItem* {
        // eventId is compared with the ItemId of market nodes, groups only being searched through.
        // A std::function is used because a lambda cannot call itself by name.
        for (int i = 0; i < node->ChildItems.Count(); ++i) {
            TNewBFMenuItem* child = node->ChildItems.Items(i);
            if (child->MenuItemType == itMarket) {
                if (child->ItemId == eventId && child->ProductId == productId)
                    return child;
            } else if (TNewBFMenuItem* found = find(child)) {
                return found;
            }
        }
        return nullptr;
    };
    TNewBFMenuItem* found = find(FRootItem.get());
    // The climb stops at the ancestor directly below the root. For a market under Root, Soccer,
    // England the result is the Soccer node, and for one found under My Markets it is that node.
    // Null means no market matched.
    while (found && found->ParentItem && found->ParentItem != FRootItem.get())
        found = found->ParentItem;
    return found;
}

// ---- The My Markets file --------------------------------------------------------------------

namespace {

std::pair<qint32, qint32> EntryKey(const MyMarketsFile::TEntryFields& entry)
{
    return {entry.ItemId, entry.ProductId};
}

// The same entries, in any order.
bool SameEntries(std::vector<MyMarketsFile::TEntryFields> a, std::vector<MyMarketsFile::TEntryFields> b)
{
    const auto byKey = [](const MyMarketsFile::TEntryFields& x, const MyMarketsFile::TEntryFields& y) {
        return EntryKey(x) < EntryKey(y);
    };
    // Ordering both copies by key makes the comparison independent of sequence, while differing
    // names, times or duplicates still count as a difference.
    std::stable_sort(a.begin(), a.end(), byKey);
    std::stable_sort(b.begin(), b.end(), byKey);
    return a == b;
}

void AppendEntries(const TMyMarketEntries& items, std::vector<MyMarketsFile::TEntryFields>& entries)
{
    for (int i = 0; i < items.Count(); ++i) {
        const TMyMarketEntry* item = items.Items(i);
        entries.push_back({item->ItemName, item->ItemId, item->ProductId, item->MarketType, item->GMTStartTime,
                           item->Data, item->FullMarketName});
    }
}

} // namespace

std::vector<MyMarketsFile::TEntryFields> MyMarketsFile::ReadEntries(const QString& fileName)
{
    const QByteArray bytes = LoadBytesFromFile(fileName);
    std::vector<TEntryFields> entries;
    // The form written before: the collection under the container's "Items".
    static const QRegularExpression olderForm(QStringLiteral("^\\s*Data\\.Items\\s*="),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    // Latin-1 turns each byte into one character and cannot fail, so the test for the form works
    // whatever encoding the names use.
    if (olderForm.match(QString::fromLatin1(bytes)).hasMatch()) {
        // The list is declared before the container that refers to it, so it is destroyed after
        // it.
        TMyMarketsList list;
        TObjectFile container;
        container.SetData(&list);
        ReadObjectText(bytes, container);
        AppendEntries(list.Items, entries);
    } else {
        TMyMarketsRoot root;
        ReadObjectText(bytes, root);
        AppendEntries(root.Entries, entries);
    }
    return entries;
}

void MyMarketsFile::WriteEntries(const QString& fileName, const std::vector<TEntryFields>& entries)
{
    TMyMarketsRoot root;
    for (const TEntryFields& entry : entries) {
        TMyMarketEntry* item = root.Entries.Add();
        item->ItemName = entry.ItemName;
        item->ItemId = entry.ItemId;
        item->ProductId = entry.ProductId;
        item->MarketType = entry.MarketType;
        item->GMTStartTime = entry.GMTStartTime;
        item->Data = entry.Data;
        item->FullMarketName = entry.FullMarketName;
    }
    // Made whole before the file is touched, then written aside and renamed
    // over the old one.
    SaveBytesToFile(ObjectToText(root), fileName);
}

bool MyMarketsFile::IsUsableEntry(const TEntryFields& entry)
{
    // The type is read from a file, so it is checked against the upper end of the known range as
    // well as against unknown. The full name is what My Markets displays, so an entry lacking it
    // is rejected.
    return entry.MarketType != mtUnknown && entry.MarketType <= mtFixedOdds && !entry.FullMarketName.isEmpty();
}

// ---- My Markets ----------------------------------------------------------------------------------

bool TMarketMenu3::IsInMyMarkets(qint32 marketId, qint32 productId) const
{
    const TNewBFMenuItems& items = FMyMarketsItem->ChildItems;
    for (int i = 0; i < items.Count(); ++i)
        if (items.Items(i)->ItemId == marketId && items.Items(i)->ProductId == productId)
            return true;
    return false;
}

int TMarketMenu3::GetMyMarketCount() const
{
    return FMyMarketsItem->ChildItems.Count();
}

bool TMarketMenu3::IsMyMarketsBranch() const
{
    // The climb from the current node also covers nodes below My Markets. Callers use the answer
    // to decide whether the contents rows point at saved entries.
    for (const TNewBFMenuItem* node = FCurrentNode; node; node = node->ParentItem)
        if (node == FMyMarketsItem)
            return true;
    return false;
}

void TMarketMenu3::SortMyMarketsBranch()
{
    SortCollection(FMyMarketsItem->ChildItems, CompareMyMarkets);
}

void TMarketMenu3::SetSortMyMarkets(bool value)
{
    // Computed before the field is overwritten, so sorting happens only on the change from off to
    // on. Switching it off leaves the present order.
    const bool sortNow = value && !FSortMyMarkets;
    FSortMyMarkets = value;
    if (sortNow) {
        SortMyMarketsBranch();
        FillMarketList();
        UpdateLayout();
    }
}

void TMarketMenu3::AddMyMarket(const QString& marketTitle, qint32 marketId, qint32 productId,
                               TBettingType marketType, TDateTime gmtStartTime, const QString& fullMarketName,
                               const QString& itemData)
{
    // A market is identified by its id together with its product id; adding one already listed
    // changes nothing and raises no event.
    if (IsInMyMarkets(marketId, productId))
        return;
    TNewBFMenuItem* item = FMyMarketsItem->ChildItems.Add(FMyMarketsItem);
    item->ItemName = marketTitle;
    item->ItemId = marketId;
    item->ProductId = productId;
    item->MenuItemType = itMarket;
    item->MarketType = marketType;
    item->GMTStartTime = gmtStartTime;
    item->LocalStartTime = UTCToLocalTime(gmtStartTime);
    item->FullMarketName = fullMarketName;
    item->Data = itemData;
    // A key is kept in just one of the two sets, so the latest action counts: a market removed and
    // then added again is treated as added by the next merge. The file itself changes only in
    // SaveMyMarkets.
    FMyMarketsRemoved.erase({marketId, productId});
    FMyMarketsAdded.insert({marketId, productId});
    if (FSortMyMarkets)
        SortMyMarketsBranch();
    if (IsMyMarketsBranch()) {
        FillMarketList();
        UpdateLayout();
    }
    StateChanged();
}

void TMarketMenu3::MyMarketsChanged()
{
    if (IsMyMarketsBranch())
        RefillMyMarkets(FMarketList->ScrollPos());
    StateChanged();
    if (OnRemoveMyMarket)
        OnRemoveMyMarket(this);
}

void TMarketMenu3::RefillMyMarkets(QPoint scrollPos)
{
    FillMarketList();
    UpdateLayout();
    // The position can be set only after the rows are back and measured. FillMarketList may have
    // queued a scroll to the selected row, which the flag set last makes ScrollRequest ignore.
    FMarketList->SetScrollPos(scrollPos);
    FMarketList->UpdateScrollBars();
    FMarketList->viewport()->update();
    FSkipWMUser = true;
}

void TMarketMenu3::RemoveMyMarket(qint32 marketId, qint32 productId)
{
    auto& items = FMyMarketsItem->ChildItems;
    for (int i = 0; i < items.Count(); ++i)
        if (items.Items(i)->ItemId == marketId && items.Items(i)->ProductId == productId) {
            // The rows point at the entry about to go.
            if (IsMyMarketsBranch())
                FMarketList->Items().Clear();
            FMyMarketsAdded.erase({marketId, productId});
            // Recording the removal is what takes the market out of the file. Without it the next
            // save would find the entry there and bring it back.
            FMyMarketsRemoved.insert({marketId, productId});
            items.Delete(i);
            MyMarketsChanged();
            // Leaving at once matters, because the deletion has shifted the indices this loop runs
            // on.
            return;
        }
}

void TMarketMenu3::ClearMyMarkets()
{
    if (FMyMarketsItem->ChildItems.Count() == 0)
        return;
    if (IsMyMarketsBranch())
        FMarketList->Items().Clear();
    // The keys are recorded before the entries are destroyed. The next save then deletes just
    // these from the file, while markets another running copy has added remain.
    for (int i = 0; i < FMyMarketsItem->ChildItems.Count(); ++i) {
        const TNewBFMenuItem* item = FMyMarketsItem->ChildItems.Items(i);
        FMyMarketsAdded.erase({item->ItemId, item->ProductId});
        FMyMarketsRemoved.insert({item->ItemId, item->ProductId});
    }
    FMyMarketsItem->ChildItems.Clear();
    MyMarketsChanged();
}

void TMarketMenu3::SaveMyMarkets()
{
    // Another running copy may have written the file since this one read it:
    // what it added or removed stays, and this copy's list takes it in. The
    // lock keeps a copy saving at the same moment from writing between our
    // reading and our writing.
    const TFileMergeLock lock(MyMarketsFile());
    std::vector<MyMarketsFile::TEntryFields> mine = MyMarketsEntries();
    const std::vector<MyMarketsFile::TEntryFields> merged = MergedMyMarkets(mine);
    // A mere difference in order does not count, so the branch and its rows are rebuilt only when
    // the file brings in or takes away something.
    if (!SameEntries(merged, mine)) {
        const QPoint pos = FMarketList->ScrollPos();
        SetMyMarketsEntries(merged);
        if (IsMyMarketsBranch())
            RefillMyMarkets(pos);
        StateChanged();
        // In the branch's order, which may be sorted.
        mine = MyMarketsEntries();
    }
    // With parentheses the name is this class's method giving the path; followed by "::" it is the
    // scope holding the reading and writing functions.
    MyMarketsFile::WriteEntries(MyMarketsFile(), mine);
    // The sets are emptied only after the write has succeeded. If it throws, they still describe
    // the unsaved changes and the next save merges them again.
    FMyMarketsAdded.clear();
    FMyMarketsRemoved.clear();
}

std::vector<MyMarketsFile::TEntryFields> TMarketMenu3::MyMarketsEntries() const
{
    std::vector<MyMarketsFile::TEntryFields> entries;
    const TNewBFMenuItems& items = FMyMarketsItem->ChildItems;
    for (int i = 0; i < items.Count(); ++i) {
        const TNewBFMenuItem* item = items.Items(i);
        MyMarketsFile::TEntryFields entry;
        entry.ItemName = item->ItemName;
        entry.ItemId = item->ItemId;
        entry.ProductId = item->ProductId;
        entry.MarketType = static_cast<MyMarketsFile::TBettingType>(item->MarketType);
        entry.GMTStartTime = item->GMTStartTime;
        entry.Data = item->Data;
        entry.FullMarketName = item->FullMarketName;
        entries.push_back(std::move(entry));
    }
    return entries;
}

void TMarketMenu3::SetMyMarketsEntries(const std::vector<MyMarketsFile::TEntryFields>& entries)
{
    // The rows point at the entries about to go.
    if (IsMyMarketsBranch())
        FMarketList->Items().Clear();
    FMyMarketsItem->ChildItems.Clear();
    for (const MyMarketsFile::TEntryFields& entry : entries) {
        TNewBFMenuItem* item = FMyMarketsItem->ChildItems.Add(FMyMarketsItem);
        item->ItemName = entry.ItemName;
        item->ItemId = entry.ItemId;
        item->ProductId = entry.ProductId;
        item->MarketType = static_cast<TBettingType>(entry.MarketType);
        item->GMTStartTime = entry.GMTStartTime;
        item->Data = entry.Data;
        item->FullMarketName = entry.FullMarketName;
        // Neither the node type nor the local time is part of a file entry. Both are set here, the
        // local time being derived from the stored GMT time.
        item->MenuItemType = itMarket;
        item->LocalStartTime = UTCToLocalTime(entry.GMTStartTime);
    }
    if (FSortMyMarkets)
        SortMyMarketsBranch();
}

std::vector<MyMarketsFile::TEntryFields> TMarketMenu3::MergedMyMarkets(
    const std::vector<MyMarketsFile::TEntryFields>& mine) const
{
    const QString fileName = MyMarketsFile();
    // With no file there is nothing to merge, so the whole list counts, including entries not
    // marked as added, such as those loaded from the program folder.
    if (!QFile::exists(fileName))
        return mine;
    std::vector<MyMarketsFile::TEntryFields> onDisk;
    try {
        onDisk = MyMarketsFile::ReadEntries(fileName);
    } catch (const std::exception&) {
        // Nothing to keep of an unreadable file: this copy's list replaces it.
        return mine;
    }
    std::vector<MyMarketsFile::TEntryFields> merged;
    std::set<std::pair<qint32, qint32>> seen;
    // This copy's entries by key, the first of equal keys kept.
    std::map<std::pair<qint32, qint32>, const MyMarketsFile::TEntryFields*> mineByKey;
    // The map points into the caller's vector, which stays unchanged while the merge runs.
    for (const MyMarketsFile::TEntryFields& entry : mine)
        mineByKey.emplace(EntryKey(entry), &entry);
    const auto mineOf = [&](const std::pair<qint32, qint32>& key) -> const MyMarketsFile::TEntryFields* {
        const auto found = mineByKey.find(key);
        return found == mineByKey.end() ? nullptr : found->second;
    };
    // Say both copies loaded A and B; this one removed B and added C, while the other removed A,
    // added D and saved B, D. B is skipped as removed, D is taken from the file and C is appended.
    // A is neither in the file nor added here, so it drops out, giving D, C.
    for (const MyMarketsFile::TEntryFields& entry : onDisk) {
        const auto key = EntryKey(entry);
        // The insertion into the seen set comes last in the condition, so a key is marked only
        // when its entry is really kept; a later duplicate is then skipped.
        if (!MyMarketsFile::IsUsableEntry(entry) || FMyMarketsRemoved.contains(key) || !seen.insert(key).second)
            continue;
        // When both sides have the market, this copy's data wins only if it was added here since
        // the last load or save; otherwise the file's is newer or equal.
        const MyMarketsFile::TEntryFields* own = FMyMarketsAdded.contains(key) ? mineOf(key) : nullptr;
        merged.push_back(own ? *own : entry);
    }
    // What this copy added and the file lacks; an entry of this copy that is
    // neither added by it nor in the file was removed by the other copy.
    for (const MyMarketsFile::TEntryFields& entry : mine) {
        const auto key = EntryKey(entry);
        if (FMyMarketsAdded.contains(key) && seen.insert(key).second)
            merged.push_back(entry);
    }
    return merged;
}

void TMarketMenu3::LoadMyMarkets()
{
    // Loading starts from the file alone: pending additions and removals are forgotten, and the
    // branch is emptied first so that it stays empty if there is no file.
    FMyMarketsAdded.clear();
    FMyMarketsRemoved.clear();
    SetMyMarketsEntries({});
    const QString current = MyMarketsFile();
    // The file in the data folder takes precedence. One found only in the program folder is read
    // but not altered, and the next save writes its entries to the data folder.
    const QString fileName = QFile::exists(current) ? current : OldMyMarketsFile();
    if (!QFile::exists(fileName))
        return;
    std::vector<MyMarketsFile::TEntryFields> entries;
    try {
        entries = MyMarketsFile::ReadEntries(fileName);
    } catch (const std::exception& error) {
        // A damaged file is kept aside for the user before the empty list
        // replaces it.
        const QString bad = current + QLatin1String(MyMarketsBadSuffix);
        // QFile::copy refuses to overwrite, so an earlier kept file has to go first.
        QFile::remove(bad);
        QFile::copy(fileName, bad);
        if (const IEventLogEntry entry =
                NewEventLogEntry(eiSystem, QStringLiteral("\"%1\" could not be read and was kept as \"%2\": %3")
                                               .arg(fileName, bad, QString::fromUtf8(error.what()))))
            entry->SetDone();
        try {
            // The branch is empty here, and the merge treats an unreadable file as having nothing
            // to keep, so an empty list is written. A failure to write is ignored, since the
            // control can go on with the empty list in memory.
            SaveMyMarkets();
        } catch (...) {
        }
        return;
    }
    std::vector<MyMarketsFile::TEntryFields> usable;
    for (MyMarketsFile::TEntryFields& entry : entries)
        if (MyMarketsFile::IsUsableEntry(entry))
            usable.push_back(std::move(entry));
    // Moving entries out leaves the source vector's size as it was, so the sizes still tell
    // whether any entry was rejected.
    const bool dropped = usable.size() != entries.size();
    SetMyMarketsEntries(usable);
    // The file is rewritten without the rejected entries. The merge applies the same test to what
    // it reads, so they cannot come back from the file.
    if (dropped)
        SaveMyMarkets();
}
