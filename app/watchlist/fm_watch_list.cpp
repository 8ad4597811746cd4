#include <app/watchlist/fm_watch_list.h>

#include <app/main/fm_main.h>

#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/apply_to_all.h>
#include <automation/strategy_list.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/number_format.h>
#include <model/translation.h>
#include <model/view_settings.h>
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
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

TWatchListForm* TheForm = nullptr;

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

constexpr int MarketRole = Qt::UserRole;

const char* const StartItems[] = {"when added to the list", "4 hours before start time",
    "2 hours before start time", "1 hour before start time", "30 mins before start time",
    "20 mins before start time", "10 mins before start time", "5 mins before start time",
    "2 mins before start time", "1 min before start time"};
const char* const StopItems[] = {"when closed", "when turns in-play", "4 hours after start time",
    "2 hours after start time", "1 hour after start time", "30 mins after start time",
    "20 mins after start time", "10 mins after start time", "5 mins after start time",
    "2 mins after start time", "1 min after start time"};

// The markets the market views show; they stay with the market manager
// when they leave the watch list.
bool ShownInAMarketView(const TReadOnlyMarket* market)
{
    bool shown = false;
    if (MainForm)
        MainForm->EnumMarketViewFrames(
            [&](const std::shared_ptr<TReadOnlyMarket>& viewed) { shown = shown || viewed.get() == market; });
    return shown;
}

} // namespace

// ---- Listener ------------------------------------------------------------------------------

void TMyMarketListener::Fire(TBaseMarketNotifier* sender)
{
    if (OnMarketChange)
        OnMarketChange(dynamic_cast<TReadOnlyMarket*>(sender));
}

void TMyMarketListener::HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error)
{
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

TWatchListForm::TWatchListForm(QWidget* owner)
    : QWidget(owner, Qt::Window)
    , FColumns(DefaultWatchListColumns())
    , FMarketListener(std::make_unique<TMyMarketListener>())
{
    setObjectName(QStringLiteral("WatchListForm"));
    setWindowTitle(Tr(WLCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    for (TColInfo& column : FColumns)
        column.Width = ScaleToScreenDPI(column.Width);
    FMarketListener->OnMarketChange = [this](TReadOnlyMarket* market) { UpdateMarketLI(market); };
    BuildControls();
    SetupColumns();
    lvMarkets->SetSortOrder(FMap.ColIdToIdx(FSortCol), FSortAsc);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] { RefreshList(); });
    RebuildList();
    Timer1.start();
}

TWatchListForm::~TWatchListForm()
{
    FDestroying = true;
    Timer1.stop();
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        StopListening(lvMarkets->topLevelItem(i));
    ReleaseStrCombo();
    if (TheForm == this)
        TheForm = nullptr;
}

void TWatchListForm::BuildControls()
{
    resize(ScaleToScreenDPI(945), ScaleToScreenDPI(273));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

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

    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction* a : {cmdGotoMarket, cmdRemoveSelected, cmdRemoveClosed, cmdSelectAll, cmdSelectNone, EditCopy1})
        tools->addAction(a);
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
    cbStartRefreshing->setCurrentIndex(std::clamp(AppOptions().MWLStartRefreshingMarketIdx(), 0, 9));
    cbStopRefreshing->setCurrentIndex(std::clamp(AppOptions().MWLStopRefreshingMarketIdx(), 0, 10));
    FInUpdate = false;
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
    lvMarkets->AutoStore = false;
    lvMarkets->AutoColSetup = false;
    lvMarkets->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMarkets->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMarkets->setMouseTracking(true);
    lvMarkets->viewport()->installEventFilter(this);
    lvMarkets->OnGetSortFormat = [this](TCustomListViewEx*, int, TSortFormat& format) { format = sfFullCustom; };
    lvMarkets->OnSortCompare = [this](TCustomListViewEx*, int column, QTreeWidgetItem* a, QTreeWidgetItem* b,
                                      int& result) {
        const int id = FMap.ColIdxToId(column);
        result = CompareWatchListRows(
            id, [&](int cellId) { return CellOf(a, cellId); }, [&](int cellId) { return CellOf(b, cellId); });
    };
    lvMarkets->OnSortOrderChanged = [this](TCustomListViewEx* list) {
        FSortCol = FMap.ColIdxToId(list->SortColumn());
        FSortAsc = list->SortAscending();
    };
    lvMarkets->OnVScrolled = [this](TCustomListViewEx*) { ReleaseStrCombo(); };
    lvMarkets->OnHScrolled = [this](TCustomListViewEx*) { ReleaseStrCombo(); };
    lvMarkets->OnColumnBeginResize = [this](TCustomListViewEx*, int) { ReleaseStrCombo(); };
    connect(lvMarkets, &QTreeWidget::itemDoubleClicked, this, [this] { GotoMarket(); });
    connect(lvMarkets, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    column->addWidget(lvMarkets, 1);

    StatusBar = new QLabel(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar->setContentsMargins(1, 2, 1, 2);
    column->addWidget(StatusBar);

    connect(cmdGotoMarket, &QAction::triggered, this, [this] { GotoMarket(); });
    connect(cmdRemoveSelected, &QAction::triggered, this, [this] {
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
}

void TWatchListForm::SetupColumns()
{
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
    if (!FCurrSignOK) {
        FCurrSign = GetAccountCurrencySymbol();
        FCurrSignOK = true;
    }
}

std::shared_ptr<TAutoMarket> TWatchListForm::MarketOf(const QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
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
    if (column < lvMarkets->columnCount())
        return item->text(column);
    return item->data(0, Qt::UserRole + 1 + (column - lvMarkets->columnCount())).toString();
}

TLIData TWatchListForm::ComputeRow(TAutoMarket& market)
{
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
    TLIData data;
    data.Caption = item->text(0);
    for (int c = 1; c < lvMarkets->columnCount(); ++c)
        data.SubItems.append(item->text(c));
    data.SubItems.append(item->data(0, Qt::UserRole + 1).toString());
    data.SubItems.append(item->data(0, Qt::UserRole + 2).toString());
    data.ImageIndex = item->data(0, Qt::UserRole + 3).isValid() ? item->data(0, Qt::UserRole + 3).toInt() : -1;
    return data;
}

void TWatchListForm::WriteRow(QTreeWidgetItem* item, const TLIData& data)
{
    item->setText(0, data.Caption);
    const int columns = lvMarkets->columnCount();
    for (int c = 1; c < columns; ++c)
        item->setText(c, data.SubItems.value(c - 1));
    item->setData(0, Qt::UserRole + 1, data.SubItems.value(columns - 1));
    item->setData(0, Qt::UserRole + 2, data.SubItems.value(columns));
    item->setData(0, Qt::UserRole + 3, data.ImageIndex);
    item->setText(0, data.ImageIndex >= 0 ? QStringLiteral("\u25B6 ") + data.Caption : data.Caption);
    const int status = FMap.ColIdToIdx(wcStatus);
    const QString stored = data.SubItems.value(columns);
    const bool warn = stored == QLatin1String("SUSPENDED") || stored == QLatin1String("CLOSED");
    if (status > 0)
        item->setForeground(status, warn ? QBrush(QColor(0xD0, 0x20, 0x20)) : QBrush());
    for (const int id : {wcMinPL, wcMaxPL, wcPL}) {
        const int c = FMap.ColIdToIdx(id);
        if (c <= 0)
            continue;
        const QString text = item->text(c);
        QFont font = item->font(c);
        font.setBold(!text.isEmpty());
        item->setFont(c, font);
        item->setForeground(c, text.isEmpty() || text == QLatin1String(WLNotAvailable)
                                   ? QBrush()
                                   : QBrush(text.contains(QLatin1Char('-')) ? QColor(0xD0, 0x20, 0x20)
                                                                           : QColor(0x10, 0x90, 0x30)));
    }
    if (const int volume = FMap.ColIdToIdx(wcVolume); volume > 0)
        item->setTextAlignment(volume, Qt::AlignRight | Qt::AlignVCenter);
}

bool TWatchListForm::UpdateLI(QTreeWidgetItem* item, TAutoMarket& market)
{
    const TLIData fresh = ComputeRow(market);
    TLIData shown = RowOf(item);
    shown.Caption = item->data(0, Qt::UserRole + 4).toString();
    if (!WatchListRowDiffers(fresh, shown))
        return false;
    if (!FResort && FSortCol >= 0 && FMap.ColIdToIdx(FSortCol) >= 0) {
        const int c = FMap.ColIdToIdx(FSortCol);
        const QString before = FSortCol == wcStartTime ? shown.Caption : shown.SubItems.value(c - 1);
        const QString after = FSortCol == wcStartTime ? fresh.Caption : fresh.SubItems.value(c - 1);
        FResort = before != after;
    }
    WriteRow(item, fresh);
    item->setData(0, Qt::UserRole + 4, fresh.Caption);
    return true;
}

void TWatchListForm::UpdateMarketLI(TReadOnlyMarket* market)
{
    if (!market || FDestroying)
        return;
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        if (item->data(0, MarketRole).value<quintptr>() == reinterpret_cast<quintptr>(market)) {
            if (auto* automated = dynamic_cast<TAutoMarket*>(market))
                UpdateLI(item, *automated);
            return;
        }
    }
}

void TWatchListForm::StopListening(const QTreeWidgetItem* item)
{
    const auto found = FListened.find(item->data(0, MarketRole).value<quintptr>());
    if (found == FListened.end())
        return;
    if (const auto market = found->second.lock())
        market->RemoveListener(FMarketListener.get());
    FListened.erase(found);
}

QTreeWidgetItem* TWatchListForm::AddRow(const std::shared_ptr<TReadOnlyMarket>& market)
{
    auto* item = new QTreeWidgetItem(lvMarkets);
    item->setData(0, MarketRole, QVariant::fromValue(reinterpret_cast<quintptr>(market.get())));
    if (auto* automated = dynamic_cast<TAutoMarket*>(market.get()))
        UpdateLI(item, *automated);
    market->AddListener(FMarketListener.get());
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
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i)
        if (lvMarkets->topLevelItem(i)->data(0, Qt::UserRole + 2).toString() == QLatin1String("CLOSED"))
            ++FClosedCount;
    StatusBar->setText(StatusText());
    UpdateActions();
}

QString TWatchListForm::StatusText() const
{
    QString text = Tr(WLStatusText).arg(lvMarkets->topLevelItemCount()).arg(FClosedCount);
    if (FColumns[wcPL].Visible)
        text += QStringLiteral("    ") + Tr(WLTotalPLText) + QLatin1Char(' ') + FCurrSign
            + FormatFloat(u"0.00", FTotalPL);
    return text;
}

void TWatchListForm::RebuildList()
{
    CacheCurrSign();
    FNetPL = AppSettings().FManualNetPL;
    FTotalPL = 0;
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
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
    if (FDestroying)
        return;
    if (AppSettings().FManualNetPL != FNetPL) {
        RebuildList();
        return;
    }
    CacheCurrSign();
    bool deleted = false;
    for (int i = lvMarkets->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        if (!MarketOf(item)) {
            StopListening(item);
            delete item;
            deleted = true;
        }
    }
    if (deleted)
        ReleaseStrCombo();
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
            TLIData data = RowOf(item);
            const int image = manager->ActiveMarket() == market ? WLActiveMarketImage : -1;
            if (data.ImageIndex != image) {
                data.ImageIndex = image;
                data.Caption = item->data(0, Qt::UserRole + 4).toString();
                WriteRow(item, data);
            }
        }
        if (FColumns[wcPL].Visible && item->data(0, Qt::UserRole + 2).toString() == QLatin1String("CLOSED"))
            FTotalPL += WatchListCellValue(CellOf(item, wcPL));
    }
    if (FResort) {
        FResort = false;
        SortList();
    }
    RecountClosed();
}

void TWatchListForm::RemoveRows(const std::vector<QTreeWidgetItem*>& rows)
{
    const std::shared_ptr<TCustomMarketManager> manager = CurrentMarketManager();
    if (manager)
        manager->BeginUpdate();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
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
    if (!cmdGotoMarket->isEnabled() || !MainForm)
        return;
    const auto items = lvMarkets->selectedItems();
    if (items.size() != 1)
        return;
    if (const auto market = MarketOf(items.first()))
        MainForm->SwitchToMarket(market);
    RefreshList();
}

void TWatchListForm::UpdateActions()
{
    const auto selected = lvMarkets->selectedItems();
    const int count = lvMarkets->topLevelItemCount();
    const bool loggedIn = MainForm && MainForm->LoggedIn();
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
    const bool stream = MainForm && MainForm->GetCurrBFAPIType(apiType) && apiType == baStreamAPI;
    cbStartRefreshing->setEnabled(!stream);
    cbStopRefreshing->setEnabled(!stream);
}

QString TWatchListForm::GetSelectionAsText() const
{
    QStringList captions;
    for (int c = 0; c < lvMarkets->columnCount(); ++c)
        captions.append(lvMarkets->headerItem()->text(c));
    QString text = captions.join(QLatin1Char('\t'));
    const int inPlay = FMap.ColIdToIdx(wcInPlay);
    for (int i = 0; i < lvMarkets->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvMarkets->topLevelItem(i);
        if (!item->isSelected())
            continue;
        QStringList cells;
        cells.append(item->data(0, Qt::UserRole + 4).toString());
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
        FStrCombo->deleteLater();
        FStrCombo = nullptr;
    }
}

void TWatchListForm::StrComboAt(QTreeWidgetItem* item)
{
    const int column = FMap.ColIdToIdx(wcStrategy);
    if (FStrCombo && FStrCombo->property("row").value<quintptr>() != reinterpret_cast<quintptr>(item))
        ReleaseStrCombo();
    if (FStrCombo)
        return;
    const QRect cell = lvMarkets->visualItemRect(item).adjusted(lvMarkets->columnViewportPosition(column), 0, 0, 0);
    FStrCombo = new QComboBox(lvMarkets->viewport());
    FStrCombo->setObjectName(QStringLiteral("cbStrategy2"));
    FStrCombo->setProperty("row", QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    FStrCombo->setMaxVisibleItems(16);
    FStrCombo->installEventFilter(this);
    std::vector<std::pair<QString, qint32>> entries;
    if (const TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i)
            entries.emplace_back(list->GetItems(i)->StrategyName(), list->GetItems(i)->Id());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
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
    FStrCombo->setGeometry(cell.left(), cell.top() + (cell.height() - height) / 2,
                           lvMarkets->columnWidth(column), height);
    FStrCombo->show();
    connect(FStrCombo, qOverload<int>(&QComboBox::activated), this, [this](int picked) {
        if (!FStrCombo)
            return;
        auto* row = reinterpret_cast<QTreeWidgetItem*>(FStrCombo->property("row").value<quintptr>());
        const qint32 id = FStrCombo->itemData(picked).toInt();
        const auto strategy = id >= 1 && StrategyList() ? StrategyList()->FindById(id) : nullptr;
        if (lvMarkets->indexOfTopLevelItem(row) < 0 || !MainForm)
            return;
        const auto market = MarketOf(row);
        if (!market)
            return;
        try {
            if (MainForm->AssignStrategyToMarket(market, strategy.get())) {
                MainForm->EnumMarketViewFrames(
                    [&](TMarketViewFrame* frame, void*) {
                        if (frame->Market() == market)
                            frame->UpdateStrategyCB();
                    },
                    nullptr);
                UpdateLI(row, *market);
            }
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });
}

bool TWatchListForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FStrCombo
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return true;
    if (watched == lvMarkets->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            QTreeWidgetItem* item = lvMarkets->itemAt(pos);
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
    FDestroying = true;
    QWidget::closeEvent(event);
}

// ---- The one window --------------------------------------------------------------------------

TWatchListForm* WatchListForm() { return TheForm; }

void ShowWatchList()
{
    if (!TheForm) {
        QWidget* owner = nullptr;
        Qt::WindowFlags flags = Qt::Window;
        if (AppOptions().MWLAlwaysOnTop()) {
            if (AppOptions().MWLIndependent())
                flags |= Qt::WindowStaysOnTopHint;
            else
                owner = MainForm;
        }
        TheForm = new TWatchListForm(owner);
        TheForm->setWindowFlags(flags);
    }
    TheForm->show();
    if (TheForm->isMinimized())
        TheForm->showNormal();
    TheForm->raise();
}

void CloseWatchList()
{
    if (TheForm) {
        TWatchListForm* form = TheForm;
        TheForm = nullptr;
        form->close();
        delete form;
    }
}
