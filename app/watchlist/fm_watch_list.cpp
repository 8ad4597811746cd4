/*
 * Shows the watch-list markets as rows in a window and keeps them current by two routes. A market
 * listener recomputes a single row as soon as its market reports a change, while a one-second
 * timer reconciles the rows with the market list, moves the active-market image, sums the total
 * and sorts if needed. Both meet in UpdateLI and WriteRow, which store cell text and hidden data
 * in the items that the delegate later paints. Rows hold a market's address as a key, and MarketOf
 * turns it back into a market by searching the current list. Columns are named by id in the logic
 * and by index in the view, with FMap translating, so FMap has to be rebuilt whenever the visible
 * columns change.
 */
#include <app/watchlist/fm_watch_list.h>

#include <app/main/fm_main.h>
#include <app/watchlist/fm_select_columns.h>

#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/apply_to_all.h>
#include <automation/strategy_list.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/translation.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <ui/automation/fm_popup_strategy_list.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/message_dlg.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// The single window, or null while there is none. ShowWatchList sets it; CloseWatchList and the
// destructor clear it, so a window freed by its own closing leaves no stale pointer here.
TWatchListForm* TheForm = nullptr;

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

// Hidden data sits on column 0 under consecutive roles: this one holds the market's address, +1
// and +2 the two values that follow the visible cells (+2 is the market status), and +3 the image
// index. RowOf, WriteRow, CellOf and the delegate rely on these offsets.
constexpr int MarketRole = Qt::UserRole;

// The position in this array is what gets stored in the options, so reordering or inserting
// entries changes the meaning of a saved choice. Ten entries, hence the clamp to 0..9 in
// BuildControls.
const char* const StartItems[] = {"when added to the list", "4 hours before start time",
    "2 hours before start time", "1 hour before start time", "30 mins before start time",
    "20 mins before start time", "10 mins before start time", "5 mins before start time",
    "2 mins before start time", "1 min before start time"};
// Stored by position as well. Eleven entries, so its clamp runs to 10; changing the length means
// changing that bound too.
const char* const StopItems[] = {"when closed", "when turns in-play", "4 hours after start time",
    "2 hours after start time", "1 hour after start time", "30 mins after start time",
    "20 mins after start time", "10 mins after start time", "5 mins after start time",
    "2 mins after start time", "1 min after start time"};

// The markets the market views show; they stay with the market manager
// when they leave the watch list.
bool ShownInAMarketView(const TReadOnlyMarket* market)
{
    // The callback has no way to stop the enumeration, so a match is accumulated with "or" and a
    // later frame showing another market cannot reset it. Without a main window the answer is
    // false.
    bool shown = false;
    if (MainForm)
        MainForm->EnumMarketViewFrames(
            [&](const std::shared_ptr<TReadOnlyMarket>& viewed) { shown = shown || viewed.get() == market; });
    return shown;
}

// Judged by the list background rather than by a theme setting. Lightness runs from 0 to 255, so
// white (255) counts as light and a background of 40 as dark.
bool IsDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

// Green for a gain and red for a loss that read on the list's background.
QColor GainColor(const QPalette& palette)
{
    return IsDark(palette) ? QColor(0x5E, 0xD6, 0x7A) : QColor(0x00, 0x7A, 0x1F);
}

QColor LossColor(const QPalette& palette)
{
    return IsDark(palette) ? QColor(0xFF, 0x7B, 0x72) : QColor(0xC0, 0x10, 0x10);
}

// Every cell as the window draws it: images for the in-play, TV and
// active-market marks, bold coloured money, red states.
class TWatchListDelegate : public QStyledItemDelegate {
public:
    explicit TWatchListDelegate(TWatchListForm* form)
        : QStyledItemDelegate(form)
        , FForm(form)
    {
    }

    // Draws the whole cell itself without calling the base class, so background, selection and
    // text colour are all settled here. The row index is used directly as a top-level item index,
    // which holds because the list is flat.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TCustomListViewEx* list = FForm->lvMarkets;
        const QTreeWidgetItem* item = list->topLevelItem(index.row());
        // A paint request may name a row that has no item; there is nothing to draw then.
        if (!item)
            return;
        const QPalette& palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = list->hasFocus();
        // A selected row takes the highlight colours only while the list has focus. In that state
        // the red and green are dropped too, since they are chosen to read on the Base colour and
        // not on the highlight.
        const bool strong = selected && focused;
        QColor background = palette.color(QPalette::Base);
        QColor text = palette.color(QPalette::Text);
        if (strong) {
            background = palette.color(QPalette::Highlight);
            text = palette.color(QPalette::HighlightedText);
        } else if (selected) {
            background = palette.color(QPalette::Button);
            text = palette.color(QPalette::ButtonText);
        }
        // Balanced by a restore on both ways out: the early return of the image-only columns and
        // the end of the method. A new return in the switch needs its own restore.
        painter->save();
        painter->fillRect(option.rect, background);
        // The switch works on column ids, because the same index can stand for different columns
        // depending on which are visible.
        const int id = FForm->Map().ColIdxToId(index.column());
        const QString cell = item->text(index.column());
        const int margin = option.fontMetrics.horizontalAdvance(QLatin1Char('W'));
        QRect area = option.rect.adjusted(margin, 0, -2, 0);
        QFont font = option.font;
        QColor color = text;
        int align = Qt::AlignLeft | Qt::AlignVCenter;
        // Read from the hidden role rather than from a cell, so it does not depend on where the
        // status column stands.
        const QString status = item->data(0, Qt::UserRole + 2).toString();
        switch (id) {
        case wcStartTime: {
            area = option.rect.adjusted(2, 0, -2, 0);
            const int image = FForm->ImageOf(item);
            if (image >= 0 && AppData) {
                const int size = 16;
                AppData->imEnabledImages.Draw(*painter, area.left(), area.top() + (area.height() - size) / 2, image);
                // Dims the image for a focused selection by overpainting every other pixel with
                // the highlight colour. Even lines start at x = 0 and odd lines at x = 1, which
                // gives a checkerboard.
                if (strong)
                    for (int y = 0; y < size; ++y)
                        for (int x = (y % 2); x < size; x += 2)
                            painter->fillRect(area.left() + x, area.top() + (area.height() - size) / 2 + y, 1, 1,
                                              palette.color(QPalette::Highlight));
            }
            // The room for the image is reserved whether or not one was drawn, so the times line
            // up: 2 pixels of inset plus 18 put the text 20 pixels from the cell's left edge in
            // every row.
            area.setLeft(area.left() + 18);
            break;
        }
        case wcInPlay:
        case wcTV: {
            int image = -1;
            // The cell text is a code here, not something to show: "2" and "1" each select an
            // image, and other text leaves the cell blank.
            if (id == wcInPlay)
                image = cell == QLatin1String("2") ? ipInPlay : (cell == QLatin1String("1") ? ipGoingInPlay : -1);
            else if (cell == QLatin1String("TV"))
                image = ipLiveVideo;
            if (image >= 0 && AppData)
                AppData->InPlayImageList.Draw(*painter, option.rect.center().x() - 6,
                                              option.rect.center().y() - 6, image);
            painter->restore();
            return;
        }
        case wcStatus:
            if (!strong && (status == QLatin1String("SUSPENDED") || status == QLatin1String("CLOSED")))
                color = LossColor(palette);
            break;
        case wcMinPL:
        case wcMaxPL:
        case wcPL:
            font.setBold(!cell.isEmpty());
            // The sign is looked for anywhere in the text because it may follow the currency
            // symbol, as in "£-5.00". The not-available text is excluded first so that it keeps
            // the plain colour.
            if (!strong && !cell.isEmpty() && cell != TranslateText(QLatin1String(WLNotAvailable)))
                color = cell.contains(QLatin1Char('-')) ? LossColor(palette) : GainColor(palette);
            break;
        case wcPendingBets:
        case wcUnmatchedBets:
        case wcMatchedBets:
            // Pending and unmatched counts turn bold as soon as they differ from "0"; matched
            // counts stay in normal weight.
            font.setBold(id != wcMatchedBets && cell != QLatin1String("0"));
            area = option.rect;
            align = Qt::AlignCenter;
            break;
        case wcVolume:
            area = option.rect.adjusted(2, 0, -margin, 0);
            align = Qt::AlignRight | Qt::AlignVCenter;
            break;
        default:
            break;
        }
        painter->setFont(font);
        painter->setPen(color);
        // Text is measured with the font just chosen, since bold text is wider and would otherwise
        // be cut too late. The volume is not shortened, so a narrow column clips it rather than
        // showing an ellipsis.
        const QString shown = id == wcVolume ? cell : QFontMetrics(font).elidedText(cell, Qt::ElideRight, area.width());
        painter->drawText(area, align | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    TWatchListForm* FForm;
};

// The one panel of the status bar, drawn by the window.
class TWatchListStatusBar : public QWidget {
public:
    explicit TWatchListStatusBar(TWatchListForm* form)
        : QWidget(form)
        , FForm(form)
    {
        setObjectName(QStringLiteral("StatusBar1"));
        // Fixed from the font height plus 6 pixels, so the layout gives any spare height to the
        // list above.
        setFixedHeight(fontMetrics().height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The form does the drawing because it holds the total and knows where the P/L column
        // currently stands.
        FForm->PaintStatus(painter, rect());
    }

private:
    TWatchListForm* FForm;
};

} // namespace

// ---- Listener ------------------------------------------------------------------------------

void TMyMarketListener::Fire(TBaseMarketNotifier* sender)
{
    // The cast yields null for a sender that is not a market, and UpdateMarketLI ignores null.
    // With no callback set, the notification ends here.
    if (OnMarketChange)
        OnMarketChange(dynamic_cast<TReadOnlyMarket*>(sender));
}

void TMyMarketListener::HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error)
{
    // The base handler runs before the callback here and in the handlers below. The row is
    // refreshed whether or not an error came with the notification.
    TMarketListener::HandleRefreshBets(sender, error);
    Fire(sender);
}

void TMyMarketListener::HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error)
{
    TMarketListener::HandleRefreshMarket(sender, error);
    Fire(sender);
}

void TMyMarketListener::HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error)
{
    TMarketListener::HandleRefreshMarketPricesStandard(sender, error);
    Fire(sender);
}

void TMyMarketListener::HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error)
{
    TMarketListener::HandleRefreshMarketPricesHybrid(sender, error);
    Fire(sender);
}

void TMyMarketListener::HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error)
{
    TMarketListener::HandleRefreshMarketPricesComplete(sender, error);
    Fire(sender);
}

void TMyMarketListener::HandleRefreshPendingBets(TBaseMarketNotifier* sender)
{
    TMarketListener::HandleRefreshPendingBets(sender);
    Fire(sender);
}

// ---- Window --------------------------------------------------------------------------------

TWatchListForm::TWatchListForm(QWidget* owner, ISettingsStore* layoutStore, double ppi)
    : QWidget(owner, Qt::Window)
    , FColumns(DefaultWatchListColumns())
    , FMarketListener(std::make_unique<TMyMarketListener>())
    , FOwnedStore(layoutStore ? nullptr : std::make_unique<TQtSettingsStore>())
    , FStore(layoutStore ? layoutStore : FOwnedStore.get())
    , FPpi(ppi > 0 ? ppi : (screen() ? screen()->logicalDotsPerInchX() : 96))
{
    // A layout store passed in stays the caller's and must outlive the window, because the
    // destructor still writes to it. With none given the form owns one, and FStore takes its
    // pointer from FOwnedStore, so FOwnedStore has to be declared ahead of FStore in the class.
    setObjectName(QStringLiteral("WatchListForm"));
    setWindowTitle(Tr(WLCaption));
    for (TColInfo& column : FColumns)
        column.Width = ScaleToScreenDPI(column.Width);
    // Widths build up in order: designed widths scaled to the screen, then widened to fit the
    // font, then replaced by stored ones in LoadLayout. SetupColumns comes after all three so that
    // the view gets the final values.
    FitDefaultWidths();
    FMarketListener->OnMarketChange = [this](TReadOnlyMarket* market) { UpdateMarketLI(market); };
    BuildControls();
    LoadLayout();
    SetupColumns();
    // Set before RebuildList, since SortList does nothing while the list has no sort column.
    lvMarkets->SetSortOrder(FMap.ColIdToIdx(FSortCol), FSortAsc);
    if (AppData)
        AppData->AppRegStorage.RestorePlacement(*this);
    Timer1.setInterval(1000);
    // The tick picks up what the listener does not report as a row change: markets added to or
    // gone from the list, a new active market, a changed net P/L setting and pending sorts.
    connect(&Timer1, &QTimer::timeout, this, [this] { RefreshList(); });
    RebuildList();
    Timer1.start();
}

TWatchListForm::~TWatchListForm()
{
    // Set first, so that notifications arriving during teardown are turned away by UpdateMarketLI
    // and RefreshList.
    FDestroying = true;
    Timer1.stop();
    // The markets can outlive this window, and they hold the listener by plain pointer. It has to
    // be taken off each of them before FMarketListener is destroyed with the form.
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        StopListening(lvMarkets->topLevelItem(i));
    // Saved while the list still exists, because SaveLayout asks it for the sort column and
    // direction. An exception must not leave a destructor, so failures end here.
    try {
        SaveLayout();
        if (AppData)
            AppData->AppRegStorage.SavePlacement(*this);
    } catch (const std::exception&) {
        // The layout is a convenience: a store that fails keeps the old one.
    }
    ReleaseStrCombo();
    // Compared first because CloseWatchList has already cleared the pointer, and a form created
    // directly was never registered in it.
    if (TheForm == this)
        TheForm = nullptr;
}

void TWatchListForm::FitDefaultWidths()
{
    // The designed widths suit a small font: a larger one still shows the
    // caption and the widest usual cell whole.
    const QFontMetrics metrics(font());
    QFont boldFont = font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    const int margin = 2 * metrics.horizontalAdvance(QLatin1Char('W'));
    // Gives the width of a typical widest cell, measured in bold for the money columns because the
    // delegate draws them bold. The extra 18 for the start time is the room the delegate keeps for
    // the image. Columns without a sample return 0 and are sized by caption or design.
    const auto sample = [&](int id) -> int {
        switch (id) {
        case wcStartTime: return metrics.horizontalAdvance(QStringLiteral("88.88.88 88:88")) + 18;
        case wcStatus: return metrics.horizontalAdvance(Tr("SUSPENDED"));
        case wcMinPL:
        case wcMaxPL:
        case wcPL: return bold.horizontalAdvance(QStringLiteral("\u00A3-8,888.88"));
        case wcVolume: return metrics.horizontalAdvance(QStringLiteral("\u00A38,888,888"));
        default: return 0;
        }
    };
    for (int id = 0; id < WLColumnCount; ++id) {
        // The header's sort arrow takes room beside the caption.
        const int caption = metrics.horizontalAdvance(FColumns[id].Name) + margin + 16;
        // The largest of three candidates wins. With a designed width of 60, a caption needing 84
        // and a sample needing 95, the column becomes 95; a design of 120 would stay as it is.
        FColumns[id].Width = std::max({FColumns[id].Width, caption, sample(id) + margin});
    }
}

void TWatchListForm::BuildControls()
{
    resize(ScaleToScreenDPI(945), ScaleToScreenDPI(273));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Creates a command owned by the form. Its shortcut works only while focus is within this
    // window, so Return, Delete or Escape do not act from other windows; for that the action must
    // also be added to the form, which addAction does.
    auto action = [this](const char* caption, const char* name, QKeySequence key = {}) {
        auto* a = new QAction(Tr(caption), this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        addAction(a);
        return a;
    };
    cmdGotoMarket = action("Go to Market", "cmdGotoMarket", QKeySequence(Qt::Key_Return));
    cmdRemoveSelected = action("Remove", "cmdRemoveSelected", QKeySequence(QKeySequence::Delete));
    cmdRemoveClosed = action("Remove Closed Markets", "cmdRemoveClosed");
    cmdSelectAll = action("Select All", "cmdSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    cmdSelectNone = action("Select None", "cmdSelectNone");
    EditCopy1 = action("&Copy", "EditCopy1", QKeySequence(Qt::CTRL | Qt::Key_C));
    cmdClose = action("Close", "cmdClose", QKeySequence(Qt::Key_Escape));
    cmdAssignStrategy = action("Assign Strategy to Selected Markets", "cmdAssignStrategy");
    cmdSelectColumns = action("Select Columns...", "cmdSelectColumns");
    cmdAlwaysOnTop = action("Always on Top", "cmdAlwaysOnTop", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    cmdAlwaysOnTop->setCheckable(true);
    // The check marks are set before the triggered handlers are connected further down, and
    // setChecked does not emit triggered anyway, so starting up writes no options.
    cmdAlwaysOnTop->setChecked(AppOptions().MWLAlwaysOnTop());
    cmdIndependentWindow = action("Independent Window", "cmdIndependentWindow");
    cmdIndependentWindow->setCheckable(true);
    cmdIndependentWindow->setChecked(AppOptions().MWLIndependent());
    cmdRemoveSelected->setToolTip(Tr("Remove selected markets"));
    cmdRemoveClosed->setToolTip(Tr("Remove closed markets"));
    cmdSelectAll->setToolTip(Tr("Select all markets"));
    auto* help = action("Help on this window", "cmdHelp", QKeySequence(Qt::Key_F1));

    auto* menus = new QMenuBar(this);
    menus->setObjectName(QStringLiteral("MainMenu1"));
    // Keeps the menu inside this window also on platforms that would move it to a shared menu bar.
    menus->setNativeMenuBar(false);
    menus->addMenu(Tr("&File"))->addAction(cmdClose);
    QMenu* edit = menus->addMenu(Tr("&Edit"));
    edit->addActions({EditCopy1, cmdRemoveSelected, cmdSelectAll, cmdSelectNone});
    edit->addSeparator();
    edit->addAction(cmdRemoveClosed);
    QMenu* view = menus->addMenu(Tr("&View"));
    view->addActions({cmdAlwaysOnTop, cmdIndependentWindow});
    view->addSeparator();
    view->addAction(cmdSelectColumns);
    menus->addMenu(Tr("&Market"))->addAction(cmdGotoMarket);
    menus->addMenu(Tr("&Help"))->addAction(help);
    column->addWidget(menus);

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addActions({cmdGotoMarket, cmdRemoveSelected, cmdRemoveClosed, cmdAssignStrategy});
    // The tool bar creates the button when the action is added, so it can be fetched only after
    // that. AssignStrategy passes it to the popup list.
    btnAssignStrategy = tools->widgetForAction(cmdAssignStrategy);
    btnAssignStrategy->setObjectName(QStringLiteral("btnAssignStrategy"));
    tools->addActions({cmdSelectAll, cmdSelectNone, EditCopy1, cmdSelectColumns});
    column->addWidget(tools);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("plSettings"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(6, 2, 6, 2);
    cbStartRefreshing = new QComboBox(strip);
    cbStartRefreshing->setObjectName(QStringLiteral("cbStartRefreshing"));
    cbStopRefreshing = new QComboBox(strip);
    cbStopRefreshing->setObjectName(QStringLiteral("cbStopRefreshing"));
    FInUpdate = true;
    for (const char* item : StartItems)
        cbStartRefreshing->addItem(Tr(item));
    for (const char* item : StopItems)
        cbStopRefreshing->addItem(Tr(item));
    // A stored index outside the list, perhaps from a damaged or foreign setting, is pulled to the
    // nearest valid entry: 15 becomes 9, and -1 becomes 0.
    cbStartRefreshing->setCurrentIndex(std::clamp(AppOptions().MWLStartRefreshingMarketIdx(), 0, 9));
    cbStopRefreshing->setCurrentIndex(std::clamp(AppOptions().MWLStopRefreshingMarketIdx(), 0, 10));
    FInUpdate = false;
    // Connected after the boxes are filled, so restoring the saved choice does not write it back.
    // A later change is written to the options at once.
    connect(cbStartRefreshing, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (FInUpdate)
            return;
        AppOptions().SetMWLStartRefreshingMarketIdx(index);
        AppOptions().WriteOptions();
    });
    connect(cbStopRefreshing, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (FInUpdate)
            return;
        AppOptions().SetMWLStopRefreshingMarketIdx(index);
        AppOptions().WriteOptions();
    });
    row->addWidget(new QLabel(Tr("Start refreshing a market:"), strip));
    row->addWidget(cbStartRefreshing);
    row->addSpacing(12);
    row->addWidget(new QLabel(Tr("Stop refreshing a market:"), strip));
    row->addWidget(cbStopRefreshing);
    row->addStretch(1);
    column->addWidget(strip);

    lvMarkets = new TCustomListViewEx(this);
    lvMarkets->setObjectName(QStringLiteral("lvMarkets"));
    // Both automatic features are switched off because the form does this work by column id:
    // SetupColumns sets the columns, and LoadLayout and SaveLayout handle widths and sort order.
    lvMarkets->AutoStore = false;
    lvMarkets->AutoColSetup = false;
    lvMarkets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMarkets->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, Qt sends mouse moves only while a button is down, and the strategy chooser
    // has to appear on mere hovering. The viewport is the watched object because that is where the
    // mouse events arrive.
    lvMarkets->setMouseTracking(true);
    lvMarkets->viewport()->installEventFilter(this);
    lvMarkets->setItemDelegate(new TWatchListDelegate(this));
    lvMarkets->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvMarkets, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        // A separate action stands in for the command so that it can be the menu's default. It
        // forwards to cmdGotoMarket, and GotoMarket tests the enabled state itself.
        menu.setDefaultAction(menu.addAction(cmdGotoMarket->text(), cmdGotoMarket, &QAction::trigger));
        menu.addSeparator();
        menu.addActions({EditCopy1, cmdRemoveSelected, cmdSelectAll, cmdSelectNone});
        menu.addSeparator();
        menu.addAction(cmdRemoveClosed);
        menu.exec(lvMarkets->viewport()->mapToGlobal(pos));
    });
    // Writes the new width back to FColumns, from which SaveLayout reads. The status bar is
    // repainted because the total is drawn under the P/L column and has to move with it.
    connect(lvMarkets->header(), &QHeaderView::sectionResized, this, [this](int index, int, int width) {
        const int id = FMap.ColIdxToId(index);
        if (id >= 0 && id < WLColumnCount)
            FColumns[id].Width = width;
        StatusBar->update();
    });
    connect(lvMarkets->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { StatusBar->update(); });
    // Tells the list how to compare the cells of the sort column. The kind is looked up by column
    // id; custom kinds are compared by OnSortCompare below.
    lvMarkets->OnGetSortFormat = [this](TCustomListViewEx*, int sortColumn, TSortFormat& format) {
        switch (WatchListSortKind(FMap.ColIdxToId(sortColumn))) {
        case wskText: format = sfText; break;
        case wskDateTime: format = sfDateTime; break;
        case wskInteger: format = sfNumericInteger; break;
        case wskCustom: format = sfCustom; break;
        }
    };
    // Rows are compared through CellOf by column id, so the comparison can use a cell other than
    // the one in the sort column, even one held as hidden data.
    lvMarkets->OnSortCompare = [this](TCustomListViewEx*, int sortColumn, QTreeWidgetItem* a, QTreeWidgetItem* b,
                                      int& result) {
        const int id = FMap.ColIdxToId(sortColumn);
        result = CompareWatchListRows(
            id, [&](int cellId) { return CellOf(a, cellId); }, [&](int cellId) { return CellOf(b, cellId); });
    };
    // Remembers the choice as an id, which stays valid when columns are shown or hidden. UpdateLI
    // uses it to tell whether a changed row calls for a new sort.
    lvMarkets->OnSortOrderChanged = [this](TCustomListViewEx* list) {
        FSortCol = FMap.ColIdxToId(list->SortColumn());
        FSortAsc = list->SortAscending();
    };
    // The chooser is placed at fixed viewport coordinates, so scrolling or resizing a column would
    // leave it over the wrong cell. It is dropped and comes back on the next hover.
    lvMarkets->OnVScrolled = [this](TCustomListViewEx*) { ReleaseStrCombo(); };
    lvMarkets->OnHScrolled = [this](TCustomListViewEx*) { ReleaseStrCombo(); };
    lvMarkets->OnColumnBeginResize = [this](TCustomListViewEx*, int) { ReleaseStrCombo(); };
    connect(lvMarkets, &QTreeWidget::itemDoubleClicked, this, [this] { GotoMarket(); });
    connect(lvMarkets, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    column->addWidget(lvMarkets, 1);

    StatusBar = new TWatchListStatusBar(this);
    column->addWidget(StatusBar);

    connect(cmdGotoMarket, &QAction::triggered, this, [this] { GotoMarket(); });
    connect(cmdRemoveSelected, &QAction::triggered, this, [this] {
        // Rows are collected first and removed afterwards, since deleting items inside this loop
        // would shift the indices and alter the selection it reads.
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
            if (lvMarkets->topLevelItem(i)->isSelected())
                rows.push_back(lvMarkets->topLevelItem(i));
        RemoveRows(rows);
    });
    connect(cmdRemoveClosed, &QAction::triggered, this, [this] {
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
            if (const auto market = MarketOf(lvMarkets->topLevelItem(i)))
                if (market->MarketInfo().ReadLocked()->MarketStatus() == QLatin1String("CLOSED"))
                    rows.push_back(lvMarkets->topLevelItem(i));
        RemoveRows(rows);
    });
    connect(cmdSelectAll, &QAction::triggered, this, [this] { lvMarkets->selectAll(); });
    connect(cmdSelectNone, &QAction::triggered, this, [this] { lvMarkets->clearSelection(); });
    connect(EditCopy1, &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(GetSelectionAsText()); });
    connect(cmdClose, &QAction::triggered, this, [this] { close(); });
    connect(cmdAssignStrategy, &QAction::triggered, this, [this] { AssignStrategy(); });
    connect(cmdSelectColumns, &QAction::triggered, this, [this] { SelectColumns(); });
    connect(help, &QAction::triggered, this, [this] { ShowHelpTopic(this, QStringLiteral("Market_Watch_List.htm")); });
    connect(cmdAlwaysOnTop, &QAction::triggered, this, [this](bool on) {
        AppOptions().SetMWLAlwaysOnTop(on);
        AppOptions().WriteOptions();
        ApplyWindowStyle();
    });
    connect(cmdIndependentWindow, &QAction::triggered, this, [this](bool on) {
        AppOptions().SetMWLIndependent(on);
        AppOptions().WriteOptions();
        ApplyWindowStyle();
    });
}

void TWatchListForm::ApplyWindowStyle()
{
    // Independent: no owner, above every window while "Always on Top";
    // dependent: owned by the main window (so above it) while "Always on
    // Top", else on its own.
    const bool visible = isVisible();
    // Only three outcomes arise from the two options: stay-on-top without an owner, owned by the
    // main window, or a plain window. The last also applies when an owner is wanted but MainForm
    // is null.
    const bool onTop = AppOptions().MWLAlwaysOnTop();
    const bool independent = AppOptions().MWLIndependent();
    QWidget* owner = !independent && onTop ? MainForm : nullptr;
    // Owned, a dialog-type window: X11 keeps only such transient windows
    // above their owner.
    Qt::WindowFlags flags = owner ? Qt::Dialog : Qt::Window;
    if (independent && onTop)
        flags |= Qt::WindowStaysOnTopHint;
    // Changing the parent and changing the flags are separate Qt calls; setParent takes both at
    // once, so setWindowFlags is needed only when the owner stays the same.
    if (parentWidget() != owner)
        setParent(owner, flags);
    else
        setWindowFlags(flags);
    // Both calls above hide the window as a side effect, so one that was on screen must be shown
    // again. One that was hidden stays hidden.
    if (visible)
        show();
}

int TWatchListForm::SortColId() const { return FMap.ColIdxToId(lvMarkets->SortColumn()); }

void TWatchListForm::SelectColumns()
{
    // Taken as an id before the dialog changes FColumns, because hiding a column to the left of
    // the sort column can move its index, say from 5 to 4.
    const int sortId = SortColId();
    if (!SelectWatchListColumns(FColumns, this))
        return;
    // Sorting is off while the columns are replaced, so RebuildList does not sort by an index that
    // belongs to the old layout. The order is restored once the new index is known.
    lvMarkets->SetNoSort();
    SetupColumns();
    RebuildList();
    const int index = FMap.ColIdToIdx(sortId);
    // A sort column that no longer has an index falls back to the first column; the direction is
    // kept. FSortCol is then read back so that it matches what the list really uses.
    lvMarkets->SetSortOrder(index >= 0 && sortId >= 0 ? index : 0, FSortAsc);
    FSortCol = SortColId();
    SortList();
}

// ---- Stored layout -----------------------------------------------------------------------------

void TWatchListForm::LoadLayout()
{
    // The path must be built exactly as in SaveLayout, and it includes the object name, so
    // renaming the form or the list part loses stored layouts.
    const QString root = SettingsPath(SettingsPath(QString::fromLatin1(CommonSettingsGroup), objectName()),
                                      QStringLiteral("lvMarkets"));
    const auto key = [&root](const QString& name) { return SettingsPath(root, name); };
    try {
        // A missing entry leaves the current value alone, so a first start, or a store written
        // before a column existed, falls back to the defaults.
        if (const QVariant sort = FStore->Value(key(QStringLiteral("SortColId"))); sort.isValid())
            FSortCol = sort.toInt();
        if (const QVariant asc = FStore->Value(key(QStringLiteral("SortAsc"))); asc.isValid())
            FSortAsc = asc.toBool();
        for (int id = 0; id < WLColumnCount; ++id) {
            const QVariant width = FStore->Value(key(QStringLiteral("Column[%1].Width").arg(id)));
            // The conversion takes FPpi, as StoreWatchListWidth does when saving; both directions
            // must use the same value or widths would drift from session to session.
            if (width.isValid())
                ReadWatchListWidth(width.toString(), FPpi, FColumns[id].Width);
            const QVariant visible = FStore->Value(key(QStringLiteral("Column[%1].Visible").arg(id)));
            // A stored "hidden" is ignored for fixed columns, so no setting can take them away.
            if (visible.isValid() && !IsFixedWatchListColumn(id))
                FColumns[id].Visible = visible.toBool();
        }
    } catch (const std::exception&) {
        // What was read stands; the rest keeps its defaults.
    }
}

void TWatchListForm::SaveLayout()
{
    const QString root = SettingsPath(SettingsPath(QString::fromLatin1(CommonSettingsGroup), objectName()),
                                      QStringLiteral("lvMarkets"));
    const auto key = [&root](const QString& name) { return SettingsPath(root, name); };
    // Entries are keyed by column id, not by position, so they still fit after the visible set
    // changes. Hidden columns are written too and get their width back when shown again.
    FStore->SetValue(key(QStringLiteral("SortColId")), SortColId());
    FStore->SetValue(key(QStringLiteral("SortAsc")), lvMarkets->SortAscending());
    for (int id = 0; id < WLColumnCount; ++id) {
        FStore->SetValue(key(QStringLiteral("Column[%1].Width").arg(id)), StoreWatchListWidth(FColumns[id].Width, FPpi));
        FStore->SetValue(key(QStringLiteral("Column[%1].Visible").arg(id)), FColumns[id].Visible);
    }
    FStore->Sync();
}

// ---- The strategy picker -------------------------------------------------------------------------

void TWatchListForm::AssignToRow(QTreeWidgetItem* row, const std::shared_ptr<TAutoStrategy>& strategy)
{
    // Looked up anew rather than remembered, because the market may have left the watch list since
    // the row was made. Then, or without a main window, nothing is assigned.
    const auto market = MarketOf(row);
    if (!market || !MainForm)
        return;
    // Open market views of the same market have a strategy box of their own, which is brought up
    // to date only if the assignment succeeded. The row is refreshed in either case. A null
    // strategy, from an id below 1 or one not found, is passed on as null.
    if (MainForm->AssignStrategyToMarket(market, strategy.get()))
        MainForm->EnumMarketViewFrames(
            [&](TMarketViewFrame* frame, void*) {
                if (frame->Market() == market)
                    frame->UpdateStrategyCB();
            },
            nullptr);
    UpdateLI(row, *market);
}

void TWatchListForm::AssignStrategy()
{
    BeginBusyCursor();
    try {
        ShowPopupStrategyList(
            btnAssignStrategy,
            [this](const QString&, int id) {
                // Ids start at 1; the chooser uses 0 for its blank entry, and such an id gives a
                // null strategy without a lookup.
                const auto strategy = id >= 1 && StrategyList() ? StrategyList()->FindById(id) : nullptr;
                // Caught around the whole loop: if one market fails, the message is shown, the
                // rows before it keep their new strategy and those after it are left unchanged.
                try {
                    for (QTreeWidgetItem* row : lvMarkets->selectedItems())
                        AssignToRow(row, strategy);
                } catch (const std::exception& error) {
                    ShowException(error);
                }
            },
            [this](bool& ready) {
                // One selected market that is not yet initialized is enough to report "not ready".
                // Rows whose market is gone do not count against it.
                ready = true;
                for (QTreeWidgetItem* row : lvMarkets->selectedItems())
                    if (const auto market = MarketOf(row); market && !market->Initialized())
                        ready = false;
            });
    } catch (...) {
        // The busy cursor is counted up once, so it has to be ended on the failure path as well
        // before the exception goes on.
        EndBusyCursor();
        throw;
    }
    EndBusyCursor();
}

void TWatchListForm::SetupColumns()
{
    // Rebuilt first, because setting a width below triggers the resize handler, which translates
    // the index through this map and writes into FColumns. An outdated map would put the width on
    // the wrong column.
    FMap = TWatchListColumnMap(FColumns);
    const int count = FMap.VisibleCount();
    lvMarkets->setColumnCount(count);
    QStringList captions;
    for (int i = 0; i < count; ++i) {
        const TColInfo& info = FColumns[FMap.ColIdxToId(i)];
        captions.append(info.Name);
        lvMarkets->setColumnWidth(i, info.Width);
    }
    lvMarkets->setHeaderLabels(captions);
}

void TWatchListForm::CacheCurrSign()
{
    // Looked up once and then reused, as this is called on each timer tick. A flag marks it as
    // done instead of testing the text itself.
    if (!FCurrSignOK) {
        FCurrSign = GetAccountCurrencySymbol();
        FCurrSignOK = true;
    }
}

std::shared_ptr<TAutoMarket> TWatchListForm::MarketOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    // The stored address may belong to a market that is already freed, so it is never
    // dereferenced, only compared with the markets in the list. The result is null for an unknown
    // address or a market that is not a TAutoMarket; RefreshList takes null as the sign to drop
    // the row.
    const auto* raw = reinterpret_cast<const TReadOnlyMarket*>(item->data(0, MarketRole).value<quintptr>());
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        if (market.get() == raw)
            return std::dynamic_pointer_cast<TAutoMarket>(market);
    }
    return nullptr;
}

QString TWatchListForm::CellOf(const QTreeWidgetItem* item, int id) const
{
    const int column = FMap.ColIdToIdx(id);
    if (column < 0)
        return {};
    // Indices beyond the visible columns refer to hidden values. With 8 visible columns, index 8
    // reads role +1 and index 9 reads role +2; an id without an index gives an empty text.
    if (column < lvMarkets->columnCount())
        return item->text(column);
    return item->data(0, Qt::UserRole + 1 + (column - lvMarkets->columnCount())).toString();
}

TLIData TWatchListForm::ComputeRow(TAutoMarket& market)
{
    // The range and the P/L are requested only if a column shows them, so hidden columns cost no
    // calculation on each update.
    const bool range = FColumns[wcMinPL].Visible || FColumns[wcMaxPL].Visible;
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
    const TWatchListMarketFacts facts = ReadWatchListFacts(market, range, FColumns[wcPL].Visible, manager.get());
    TWatchListRowContext context;
    context.CurrSign = FCurrSign;
    context.NetPL = AppSettings().FManualNetPL;
    return FormatWatchListRow(facts, FColumns, context);
}

TLIData TWatchListForm::RowOf(const QTreeWidgetItem* item) const
{
    // The reverse of WriteRow: it must return the fields in the same order, or UpdateLI would see
    // a difference every time and rewrite every row.
    TLIData row;
    row.Caption = item->text(0);
    for (int c = 1; c < lvMarkets->columnCount(); ++c)
        row.SubItems.append(item->text(c));
    row.SubItems.append(item->data(0, Qt::UserRole + 1).toString());
    row.SubItems.append(item->data(0, Qt::UserRole + 2).toString());
    row.ImageIndex = ImageOf(item);
    return row;
}

void TWatchListForm::WriteRow(QTreeWidgetItem* item, const TLIData& row)
{
    item->setText(0, row.Caption);
    // The caption goes to column 0, so sub-item n belongs to column n + 1. With 8 visible columns,
    // sub-items 0 to 6 fill columns 1 to 7, and sub-items 7 and 8 go to the hidden roles +1 and
    // +2.
    const int columns = lvMarkets->columnCount();
    for (int c = 1; c < columns; ++c)
        item->setText(c, row.SubItems.value(c - 1));
    item->setData(0, Qt::UserRole + 1, row.SubItems.value(columns - 1));
    item->setData(0, Qt::UserRole + 2, row.SubItems.value(columns));
    item->setData(0, Qt::UserRole + 3, row.ImageIndex);
}

int TWatchListForm::ImageOf(const QTreeWidgetItem* item) const
{
    // A new item has no such value yet; -1 stands for "no image", whereas toInt on an invalid
    // value would give 0, a valid image index.
    const QVariant image = item->data(0, Qt::UserRole + 3);
    return image.isValid() ? image.toInt() : -1;
}

// Recomputes a row and writes it only if something differs, which spares repaints when a
// notification changes nothing visible. Returns whether the row was written.
bool TWatchListForm::UpdateLI(QTreeWidgetItem* item, TAutoMarket& market)
{
    const TLIData fresh = ComputeRow(market);
    const TLIData shown = RowOf(item);
    if (!WatchListRowDiffers(fresh, shown))
        return false;
    // Must compare before WriteRow, while the old text is still known. Only a change in the sort
    // column requests a sort, and it is left to the next tick, so a burst of notifications leads
    // to one sort and rows do not jump in between.
    if (!FResort && FSortCol >= 0 && FMap.ColIdToIdx(FSortCol) >= 0) {
        const int c = FMap.ColIdToIdx(FSortCol);
        const QString before = FSortCol == wcStartTime ? shown.Caption : shown.SubItems.value(c - 1);
        const QString after = FSortCol == wcStartTime ? fresh.Caption : fresh.SubItems.value(c - 1);
        FResort = before != after;
    }
    WriteRow(item, fresh);
    return true;
}

void TWatchListForm::UpdateMarketLI(TReadOnlyMarket* market)
{
    // The listener can still fire between closing the window and its deletion, and Fire passes
    // null for senders that are not markets.
    if (!market || FDestroying)
        return;
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        // Compared by address alone; each market has one row, so the search ends at the first
        // match.
        if (item->data(0, MarketRole).value<quintptr>() == reinterpret_cast<quintptr>(market)) {
            if (auto* automated = dynamic_cast<TAutoMarket*>(market))
                UpdateLI(item, *automated);
            return;
        }
    }
}

void TWatchListForm::StopListening(const QTreeWidgetItem* item)
{
    // The address serves only as a key here, so this works for rows whose market is already gone.
    // The weak reference tells whether there is still a market to unsubscribe from. Erasing the
    // entry makes a second call harmless.
    const auto found = FListened.find(item->data(0, MarketRole).value<quintptr>());
    if (found == FListened.end())
        return;
    if (const auto market = found->second.lock())
        market->RemoveListener(FMarketListener.get());
    FListened.erase(found);
}

QTreeWidgetItem* TWatchListForm::AddRow(const std::shared_ptr<TReadOnlyMarket>& market)
{
    // Constructing the item with the list as parent appends it, so the row exists before it has
    // text. It is filled before the listener is attached.
    auto* item = new QTreeWidgetItem(lvMarkets);
    item->setData(0, MarketRole, QVariant::fromValue(reinterpret_cast<quintptr>(market.get())));
    if (auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
        UpdateLI(item, *automated);
    market->AddListener(FMarketListener.get());
    // Held weakly, so that the watch list window does not keep a removed market alive.
    FListened[reinterpret_cast<quintptr>(market.get())] = market;
    return item;
}

void TWatchListForm::SortList()
{
    if (lvMarkets->SortColumn() >= 0)
        lvMarkets->Sort(false);
}

void TWatchListForm::RecountClosed()
{
    FClosedCount = 0;
    // Counts by the hidden status, which is there even if the status column is not shown. The
    // button for removing closed markets depends on this count, so UpdateActions follows.
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        if (lvMarkets->topLevelItem(i)->data(0, Qt::UserRole + 2).toString() == QLatin1String("CLOSED"))
            ++FClosedCount;
    StatusBar->update();
    UpdateActions();
}

QString TWatchListForm::StatusText() const
{
    return Tr(WLStatusText).arg(lvMarkets->topLevelItemCount()).arg(FClosedCount);
}

int TWatchListForm::TotalPLAnchor() const
{
    // Gives the x position where the total starts, in line with the text of the P/L column, or a
    // negative value if nothing should be drawn.
    const int column = FMap.ColIdToIdx(wcPL);
    if (!FColumns[wcPL].Visible || column < 0)
        return -1;
    int left = 0;
    for (int c = 0; c < column; ++c)
        left += lvMarkets->columnWidth(c);
    // With 240 pixels of columns to the left, scrolled by 40, a frame of 1 and a "W" of 10, this
    // gives 240 - 40 + 1 + 10 = 211. The "W" is the delegate's text margin. A column scrolled far
    // off to the left gives a negative result, and PaintStatus then leaves the total out.
    return left - lvMarkets->horizontalScrollBar()->value() + lvMarkets->frameWidth()
        + lvMarkets->fontMetrics().horizontalAdvance(QLatin1Char('W'));
}

void TWatchListForm::PaintStatus(QPainter& painter, const QRect& rect) const
{
    const QPalette& palette = StatusBar->palette();
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(rect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, StatusText());
    const int anchor = TotalPLAnchor();
    if (anchor < 0)
        return;
    const QString label = Tr(WLTotalPLText) + QLatin1Char(' ');
    // The label is right-aligned to end at the anchor and the amount begins there, so the figure
    // stays under its column however long the translated label is.
    painter.drawText(QRect(rect.left(), rect.top(), anchor - rect.left(), rect.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    const int sign = CompareDouble(FTotalPL, 0);
    painter.setPen(sign > 0 ? GainColor(palette) : (sign < 0 ? LossColor(palette) : palette.color(QPalette::ButtonText)));
    painter.drawText(QRect(anchor, rect.top(), rect.right() - anchor, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     FCurrSign + FormatFloat(u"0.00", FTotalPL));
}

void TWatchListForm::RebuildList()
{
    CacheCurrSign();
    // Remembered so that RefreshList can notice when the setting changes, which affects the P/L
    // cells of all rows at once.
    FNetPL = AppSettings().FManualNetPL;
    FTotalPL = 0;
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
    // Must come before clear(), because StopListening reads the address from the item; afterwards
    // the subscriptions could no longer be matched to rows.
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        StopListening(lvMarkets->topLevelItem(i));
    lvMarkets->clear();
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        QTreeWidgetItem* item = AddRow(market);
        if (manager && manager->ActiveMarket() == market)
            item->setSelected(true);
    }
    SortList();
    RecountClosed();
    UpdateCtrls();
}

void TWatchListForm::RefreshList()
{
    // A closed window is deleted a little later, and the timer may still fire in between.
    if (FDestroying)
        return;
    if (AppSettings().FManualNetPL != FNetPL) {
        RebuildList();
        return;
    }
    CacheCurrSign();
    bool deleted = false;
    // Runs backwards because deleting an item moves the following ones up; going forwards would
    // skip the row after each deleted one.
    for (int i = lvMarkets->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        if (!MarketOf(item)) {
            StopListening(item);
            delete item;
            deleted = true;
        }
    }
    // The chooser may belong to a deleted row, and the rows below have moved up beneath it.
    if (deleted)
        ReleaseStrCombo();
    // Built after the deletions so that it holds live items only. It spares a search through all
    // rows for each market in the loop below.
    std::map<quintptr, QTreeWidgetItem*> rows;
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        rows[lvMarkets->topLevelItem(i)->data(0, MarketRole).value<quintptr>()] = lvMarkets->topLevelItem(i);
    FTotalPL = 0;
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        const auto market = GetMWLMarket(i);
        const auto found = rows.find(reinterpret_cast<quintptr>(market.get()));
        QTreeWidgetItem* item = found == rows.end() ? nullptr : found->second;
        if (!item) {
            item = AddRow(market);
            rows[reinterpret_cast<quintptr>(market.get())] = item;
            FResort = true;
        } else if (manager) {
            // A switch of the active market is picked up here for all rows: the new one gains the
            // image and the former one loses it. Only the image is altered; the texts are written
            // back as they were.
            TLIData shown = RowOf(item);
            const int image = manager->ActiveMarket() == market ? WLActiveMarketImage : -1;
            if (shown.ImageIndex != image) {
                shown.ImageIndex = image;
                WriteRow(item, shown);
            }
        }
        // The total covers closed markets only, and only while the P/L column is shown. It is
        // summed from the cell text, so it agrees with the figures on screen: rows of 12.50 and
        // -2.50 give 10.00.
        if (FColumns[wcPL].Visible && item->data(0, Qt::UserRole + 2).toString() == QLatin1String("CLOSED"))
            FTotalPL += WatchListCellValue(CellOf(item, wcPL));
    }
    // Covers new rows as well as changes noted by UpdateLI since the last tick. The flag is
    // cleared first, so a sort is done once per request.
    if (FResort) {
        FResort = false;
        SortList();
    }
    RecountClosed();
}

// Deletes the given items, so the caller's pointers are invalid afterwards. The manager's updates
// are bracketed so that removing many markets counts as one change.
void TWatchListForm::RemoveRows(const std::vector<QTreeWidgetItem*>& rows)
{
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
    if (manager)
        manager->BeginUpdate();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Resolved before RemoveMarketFromMWL, since MarketOf searches that same list and would
        // find nothing later. The shared pointer also keeps the market alive until StopListening
        // has taken the listener off.
        const std::shared_ptr<TAutoMarket> market = MarketOf(*it);
        if (market) {
            RemoveMarketFromMWL(market, eiUser);
            // A market on show keeps refreshing: the active one and any a
            // market view shows.
            if (manager && manager->ActiveMarket() != market && !ShownInAMarketView(market.get()))
                manager->RemoveMarket(market);
        }
        StopListening(*it);
        delete *it;
    }
    if (manager)
        manager->EndUpdate();
    ReleaseStrCombo();
    RecountClosed();
}

void TWatchListForm::GotoMarket()
{
    // Double-clicking and the context menu can lead here without passing the command's own enabled
    // state, so it is tested again.
    if (!cmdGotoMarket->isEnabled() || !MainForm)
        return;
    const auto items = lvMarkets->selectedItems();
    if (items.size() != 1)
        return;
    if (const auto market = MarketOf(items.first()))
        MainForm->SwitchToMarket(market);
    // Refreshed at once so that the active-market image moves to the new row without waiting for
    // the next tick.
    RefreshList();
}

void TWatchListForm::UpdateActions()
{
    const auto selected = lvMarkets->selectedItems();
    const int count = lvMarkets->topLevelItemCount();
    const bool loggedIn = MainForm && MainForm->LoggedIn();
    // An image index below 0 means that the row is not the active market; going to the market
    // already active would have no effect, so the command is off for it.
    cmdGotoMarket->setEnabled(selected.size() == 1 && RowOf(selected.first()).ImageIndex < 0 && loggedIn);
    cmdRemoveSelected->setEnabled(!selected.isEmpty());
    cmdRemoveClosed->setEnabled(FClosedCount > 0);
    cmdSelectAll->setEnabled(selected.size() != count);
    cmdSelectNone->setEnabled(!selected.isEmpty());
    EditCopy1->setEnabled(!selected.isEmpty());
}

void TWatchListForm::UpdateCtrls()
{
    TBFAPIType apiType = baAPING;
    // The type is filled in by the call and counts only if the call succeeds. With the stream API,
    // both refresh choices are disabled.
    const bool stream = MainForm && MainForm->GetCurrBFAPIType(apiType) && apiType == baStreamAPI;
    cbStartRefreshing->setEnabled(!stream);
    cbStopRefreshing->setEnabled(!stream);
}

QString TWatchListForm::GetSelectionAsText() const
{
    QStringList captions;
    // The captions come first, so even an empty selection copies a header line. Two selected rows
    // give three lines, with cells separated by tabs.
    for (int c = 0; c < lvMarkets->columnCount(); ++c)
        captions.append(lvMarkets->headerItem()->text(c));
    QString text = captions.join(QLatin1Char('\t'));
    const int inPlay = FMap.ColIdToIdx(wcInPlay);
    // Walks the list instead of selectedItems() so that the copied rows keep the order seen on
    // screen. The in-play index is passed along because that column holds a code rather than
    // readable text.
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        if (!item->isSelected())
            continue;
        QStringList cells;
        cells.append(item->text(0));
        for (int c = 1; c < lvMarkets->columnCount(); ++c)
            cells.append(item->text(c));
        text += QStringLiteral("\r\n") + WatchListCopyLine(cells, inPlay);
    }
    return text;
}

// ---- The in-place strategy chooser ----------------------------------------------------------

void TWatchListForm::ReleaseStrCombo()
{
    if (FStrCombo) {
        FStrCombo->hide();
        // Deleted later rather than at once, because this can run while the box is still handling
        // an event of its own. Clearing the pointer lets a new one be made straight away.
        FStrCombo->deleteLater();
        FStrCombo = nullptr;
    }
}

void TWatchListForm::StrComboAt(QTreeWidgetItem* item)
{
    const int column = FMap.ColIdToIdx(wcStrategy);
    // The row's address is kept as a property on the box. Hovering on within the same cell finds
    // it equal and leaves the box open; another row replaces it.
    if (FStrCombo && FStrCombo->property("row").value<quintptr>() != reinterpret_cast<quintptr>(item))
        ReleaseStrCombo();
    if (FStrCombo)
        return;
    // The row's rectangle already follows the horizontal scroll; the
    // column's viewport position does too, so only its left edge is taken.
    const QRect rowRect = lvMarkets->visualItemRect(item);
    const QRect cell(lvMarkets->columnViewportPosition(column), rowRect.top(), lvMarkets->columnWidth(column),
                     rowRect.height());
    FStrCombo = new QComboBox(lvMarkets->viewport());
    FStrCombo->setObjectName(QStringLiteral("cbStrategy2"));
    FStrCombo->setProperty("row", QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    FStrCombo->setMaxVisibleItems(16);
    FStrCombo->installEventFilter(this);
    std::vector<std::pair<QString, qint32>> entries;
    if (const TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i)
            entries.emplace_back(list->GetItems(i)->StrategyName(), list->GetItems(i)->Id());
    // Sorted without regard to case; names that differ only in case keep their order from the
    // strategy list.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // The blank entry at the top has id 0 and stands for "no strategy". It is also index 0, the
    // preselection if nothing is assigned or the assigned strategy is no longer listed.
    FStrCombo->addItem(QString(), 0);
    for (const auto& [name, id] : entries)
        FStrCombo->addItem(name, id);
    int index = 0;
    const auto market = MarketOf(item);
    if (market)
        if (const auto assigned = market->AutoStrategy())
            if (const auto listed = FindListedStrategy(assigned->Id()))
                index = std::max(0, FStrCombo->findData(listed->Id()));
    FStrCombo->setCurrentIndex(index);
    const int height = FStrCombo->sizeHint().height();
    // Centred on the row even if the box is taller: a row of 18 and a box of 24 give an offset of
    // -3, so it overlaps by 3 pixels above and below.
    FStrCombo->setGeometry(cell.left(), cell.top() + (cell.height() - height) / 2,
                           lvMarkets->columnWidth(column), height);
    FStrCombo->show();
    // activated is sent for a choice by the user, not for setCurrentIndex, so preselecting the
    // current strategy assigns nothing.
    connect(FStrCombo, qOverload<int>(&QComboBox::activated), this, [this](int picked) {
        if (!FStrCombo)
            return;
        auto* row = reinterpret_cast<QTreeWidgetItem*>(FStrCombo->property("row").value<quintptr>());
        const qint32 id = FStrCombo->itemData(picked).toInt();
        const auto strategy = id >= 1 && StrategyList() ? StrategyList()->FindById(id) : nullptr;
        // The row may have been deleted since the box was opened. The address is only looked up in
        // the list here, and used as an item after it was found.
        if (lvMarkets->indexOfTopLevelItem(row) < 0)
            return;
        try {
            AssignToRow(row, strategy);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });
}

bool TWatchListForm::eventFilter(QObject* watched, QEvent* event)
{
    // Swallows keys on the chooser, so that typing or arrow keys cannot change a market's strategy
    // merely because the box has focus.
    if (watched == FStrCombo
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return true;
    if (watched == lvMarkets->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            QTreeWidgetItem* item = lvMarkets->itemAt(pos);
            // Over empty space the chooser goes away; over another column of a row it stays where
            // it is until a row's strategy cell is entered.
            if (!item)
                ReleaseStrCombo();
            else if (lvMarkets->columnAt(pos.x()) == FMap.ColIdToIdx(wcStrategy))
                StrComboAt(item);
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Resize) {
            ReleaseStrCombo();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TWatchListForm::closeEvent(QCloseEvent* event)
{
    // From here until the deferred deletion, the timer and the listener find this flag set and
    // leave the rows alone.
    FDestroying = true;
    QWidget::closeEvent(event);
}

// ---- The one window --------------------------------------------------------------------------

TWatchListForm* WatchListForm() { return TheForm; }

void ShowWatchList()
{
    if (!TheForm) {
        // Created without an owner and with its own settings store; ApplyWindowStyle then gives it
        // the owner and flags from the options before it is first shown.
        TheForm = new TWatchListForm();
        // Closing the window frees it.
        TheForm->setAttribute(Qt::WA_DeleteOnClose);
        TheForm->ApplyWindowStyle();
    }
    TheForm->show();
    // show() and raise() do not bring a minimized window back, so it is restored explicitly.
    if (TheForm->isMinimized())
        TheForm->showNormal();
    TheForm->raise();
}

void CloseWatchList()
{
    if (TheForm) {
        TWatchListForm* form = TheForm;
        // Cleared before closing, so that code running during the close no longer reaches the
        // window through WatchListForm().
        TheForm = nullptr;
        form->close();
        // close() only schedules the deletion, because of WA_DeleteOnClose. Deleting here makes
        // the destructor save the layout and detach the listener before this returns, and Qt
        // discards the scheduled deletion along with the object.
        delete form;
    }
}
