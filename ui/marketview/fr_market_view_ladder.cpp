// The ladder page of the market view: which runners get a column, how each
// column is refilled from the grid's copy of the market after a refresh, the
// clicks, drags and stake buttons of the columns, and the profit-and-loss
// column. User-interface thread only; bets are read under their holders'
// locks, one holder at a time.

#include "fr_market_view.h"

#include "fr_ladder.h"
#include "fr_ladder_view.h"
#include "ladder_rules.h"
#include "market_view_host.h"

#include <automation/auto_market.h>
#include <exchange/exchange_session.h>
#include <market/market_helpers.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/flow_layout.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/new_pic_button.h>
#include <ui/controls/page_control_ex.h>
#include <ui/controls/pl_utils.h>
#include <ui/marketview/fr_grid.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/grid_sorting.h>
#include <ui/trading/ladder/ladder_view.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/pic_manager.h>
#include <ui/trading/saddlecloth.h>
#include <ui/trading/stake_buttons.h>

#include <QAbstractItemView>
#include <QActionGroup>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// The price-move colours of the last-traded-price flash ($BBGGRR), as the grid's.
constexpr TColor PriceFallColor = 0x6A6AFF;
constexpr TColor PriceRiseColor = 0x6AFF6A;
constexpr TColor PriceSameColor = 0x00FFFF;
constexpr int HighlightLTPMs = 800;
// The header of the ladder page: money green.
constexpr TColor LadderHeaderColor = 0xC0DCC0;

// The index of a caption is also its menu tag, the number stored in FLadderOrderNew and the value
// cast to TLadderOrder and, in FillByLadderOrder, to TSortField. The sequence therefore has to
// follow those enumerations: if an entry were moved, a stored 5, which is Name here, would appear
// under another caption.
constexpr const char* LadderOrderCaptions[] = {"Default", "Betfair Order", "Back Odds", "Lay Odds", "LTP", "Name",
                                               "Volume Desc", "Stall Draw", "Saddlecloth Nr.",
                                               "Days Since Last Run", "Near/Actual SP", "Far/Actual SP"};

bool Same(double a, double b) { return std::fabs(a - b) <= 0.001; }

// Hands the widget back with its own type, so that creating, naming and assigning fit in one
// expression. The names are more than labels: the header's style sheet finds its strip by
// plLadderHeader.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Climbs the parent chain to the column that holds a price view, because a cell click reports only
// the view. The search begins at the parent, and a null view or one outside any ladder frame gives
// null, which callers have to test.
TLadderFrame* LadderOfView(const QWidget* view)
{
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* ladder = qobject_cast<TLadderFrame*>(w))
            return ladder;
    return nullptr;
}

// The amount to the cent without trailing zeros ("12.5", "10").
QString StakeCaption(double amount)
{
    QString text = QString::number(std::round(amount * 100) / 100, 'f', 2);
    if (!text.contains(QLatin1Char('.')))
        return text;
    // Zeros go first and the point after them. The point stops the loop, so 100 runs from "100.00"
    // through "100." to "100" and keeps its own zeros; an amount of 0 ends as "0".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// Reads the click-trading panel afresh at each call, so a click uses the settings as they stand at
// that moment. Without a host the caller gets the structure's default values.
TClickTradingParams PanelParams()
{
    TClickTradingParams params;
    if (IMarketViewHost* host = MarketViewHost())
        host->GetClickTradingParams(params);
    return params;
}

// Used in two ways below: cancelling and replacing bets pass the function itself, while placing
// from the profit-and-loss column calls it and passes the finished entry.
IEventLogEntry UserLogEntry() { return NewEventLogEntry(eiUser, QString()); }

// The runners in the ladder order, the first `count` of them.
void FillByLadderOrder(TLadderEvent& event, TReadOnlyMarket* market, TLadderOrder order, int count)
{
    // Cleared before the market is tested, so a null market leaves an empty list rather than the
    // runners of an earlier fill.
    event.SelectionList.clear();
    if (!market)
        return;
    // The sort works on plain pointers into this cloned list, so the clone has to live until the
    // last AddSelection call has read its id and handicap.
    const TContenderList copy = CloneMarketSelections(market);
    std::vector<const TContender*> runners;
    for (const auto& entry : copy)
        if (const TContender* runner = entry->AsContender())
            runners.push_back(runner);
    const TSortField field = static_cast<TSortField>(order);
    // Traded volume alone sorts from high to low; the other orders ascend. The sort is stable, so
    // runners that compare equal keep the order they had in the market's own list.
    const TSortOrder direction = order == loVolume ? soDesc : soAsc;
    std::stable_sort(runners.begin(), runners.end(), [&](const TContender* a, const TContender* b) {
        return CompareContenders(field, direction, *a, *b) < 0;
    });
    // Stops at whichever is smaller, the count or the number of runners. A count of 4 with 3
    // runners adds 3, and a count of 0 adds none.
    for (int i = 0; i < count && i < static_cast<int>(runners.size()); ++i)
        event.AddSelection(runners[static_cast<std::size_t>(i)]->ContenderId(),
                           runners[static_cast<std::size_t>(i)]->Handicap());
}

// What a closed chooser shows: its runner's line and the race-card width.
auto ChooserLook(TLadderFrame& ladder)
{
    // The box can have no current entry (index -1), and its index is checked against the entry
    // list as well. In either case the values of an empty entry stand in, so two looks can still
    // be compared.
    const int index = ladder.cbSelection->currentIndex();
    const TLadderSelInfo* info = index >= 0 && index < ladder.GetSelInfoCount() ? ladder.GetSelInfo(index) : nullptr;
    const TLadderSelInfo none;
    if (!info)
        info = &none;
    // The values are copied into the tuple, so a look taken before a refresh can still be compared
    // after the entry behind it was deleted. The silk is represented by its cache key, which
    // avoids comparing pixels. The race-card width is included because a change in another
    // runner's texts can alter how this one is laid out.
    return std::make_tuple(index, ladder.MaxRaceCardWidth(), info->SelectionId, info->Handicap, info->SelectionName,
                           info->FavNumber, info->SaddleCloth, info->StallDraw, info->Silk.cacheKey());
}

} // namespace

// ---- The page --------------------------------------------------------------------------------

namespace {

// A panel of one colour, painted by itself over all of its rectangle.
class TSolidStrip : public QWidget {
public:
    TSolidStrip(QWidget* parent, TColor color)
        : QWidget(parent)
        , FColor(ToQColor(color))
    {
        // Promises Qt that paintEvent covers every pixel it is asked for, so Qt does not erase the
        // background first. The fill below keeps that promise by painting the whole event
        // rectangle in one colour; leaving part of it out would show stale pixels.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override { QPainter(this).fillRect(event->rect(), FColor); }

private:
    QColor FColor;
};

} // namespace

// Builds the widgets of the page and adds it as a tab, but loads no stored choice and connects
// just the sort actions and the sort button. InitLadderPage does the rest and uses the boxes, menu
// and column container made here, so this has to run first. Widgets are owned through their Qt
// parents.
void TMarketViewFrame::BuildLadderPage()
{
    tsLadder = Named(new QWidget(PageControl1), "tsLadder");
    auto* page = new QVBoxLayout(tsLadder);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // A fixed light strip that paints its own colour, so that a change of
    // its texts draws none of the page, the page control or the window
    // behind it; its texts stay black in either look (the looks' style
    // sheets colour labels, so the strip's own sheet says so).
    auto* header = Named(new TSolidStrip(tsLadder, LadderHeaderColor), "plLadderHeader");
    header->setStyleSheet(QStringLiteral(" QWidget#plLadderHeader QLabel { color: black; }"));
    // The controls wrap onto a second row rather than be cut off in a
    // window of the designed size; a caption stays with its control.
    auto* row = new TFlowLayout(header, 10, 2);
    row->setContentsMargins(4, 2, 4, 2);
    // Makes a box with its own row layout, so that the flow layout treats a caption and its
    // control as one item and wraps them together. The box belongs to the header and the layout to
    // the box.
    const auto group = [header](const char* name) {
        auto* box = Named(new QWidget(header), name);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        return std::make_pair(box, layout);
    };
    const auto label = [](QWidget* parent, const QString& text, const char* name) {
        return Named(new QLabel(TranslateText(text), parent), name);
    };
    auto [priceDisplay, priceDisplayRow] = group("plPriceDisplay");
    priceDisplayRow->addWidget(
        label(priceDisplay, QStringLiteral("Price Display:"), "lbPriceDisplay"));
    cbPriceDisplay = Named(new QComboBox(priceDisplay), "cbPriceDisplay");
    for (const char* item : {"Standard", "Hybrid", "Complete"})
        cbPriceDisplay->addItem(TranslateText(QLatin1String(item)));
    priceDisplayRow->addWidget(cbPriceDisplay);
    row->addWidget(priceDisplay);
    auto [plType, plTypeRow] = group("plLadderPLTypeBox");
    plTypeRow->addWidget(label(plType, QStringLiteral("P/L:"), "lbLadderPLType"));
    cbLadderPLType = Named(new QComboBox(plType), "cbLadderPLType");
    for (const char* item : {"None", "Selection P/L", "Hedged P/L"})
        cbLadderPLType->addItem(TranslateText(QLatin1String(item)));
    plTypeRow->addWidget(cbLadderPLType);
    row->addWidget(plType);
    // With MenuButtonPopup the button has two parts: its arrow opens the menu to choose an order,
    // and its face sorts again by the order already chosen.
    btnLadderSortBy = Named(new QToolButton(header), "btnLadderSortBy");
    btnLadderSortBy->setPopupMode(QToolButton::MenuButtonPopup);
    pmLadderSortBy = new QMenu(btnLadderSortBy);
    pmLadderSortBy->setObjectName(QStringLiteral("pmLadderSortBy"));
    auto* sortGroup = new QActionGroup(pmLadderSortBy);
    // The action's position in the menu equals its tag, which is what lets later code find an
    // action with actions().at(order). A separator or an extra action in this menu would break
    // that match. The group is exclusive, so checking one order unchecks the previous one.
    for (int tag = 0; tag < 12; ++tag) {
        QAction* action = pmLadderSortBy->addAction(TranslateText(QLatin1String(LadderOrderCaptions[tag])));
        action->setCheckable(true);
        action->setData(tag);
        sortGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, tag] { LadderSortByClick(tag); });
    }
    btnLadderSortBy->setMenu(pmLadderSortBy);
    row->addWidget(btnLadderSortBy);
    auto [books, booksRow] = group("plLadderBooks");
    // The panel is captured under a new name because C++17 does not let a lambda capture a
    // structured binding such as books directly.
    const auto bold = [&, booksPanel = books](const char* name) {
        QLabel* value = label(booksPanel, QStringLiteral("100%"), name);
        QFont font = value->font();
        font.setBold(true);
        value->setFont(font);
        return value;
    };
    lbBackBook = label(books, QStringLiteral("Back Book:"), "lbBackBook");
    lbBackBookPrc = bold("lbBackBookPrc");
    lbLayBook = label(books, QStringLiteral("Lay Book:"), "lbLayBook");
    lbLayBookPrc = bold("lbLayBookPrc");
    // Of a fixed size that holds any usual book: a new percentage then asks
    // for no new layout, which would reach the page control and have it
    // redrawn whole.
    for (QLabel* value : {lbBackBookPrc, lbLayBookPrc})
        value->setFixedSize(value->fontMetrics().horizontalAdvance(QStringLiteral("9999.9%")),
                            value->sizeHint().height());
    booksRow->addWidget(lbBackBook);
    booksRow->addWidget(lbBackBookPrc);
    booksRow->addSpacing(6);
    booksRow->addWidget(lbLayBook);
    booksRow->addWidget(lbLayBookPrc);
    row->addWidget(books);
    page->addWidget(header);
    LadderViewFrame1 = new TLadderViewFrame(tsLadder);
    page->addWidget(LadderViewFrame1, 1);
    PageControl1->addTab(tsLadder, TranslateText(QStringLiteral("Ladder")));

    connect(btnLadderSortBy, &QToolButton::clicked, this, [this] { SortLadders(); });
}

// Loads the stored choices into the controls and then connects their handlers. It needs the
// widgets from BuildLadderPage and an existing MarketView1, whose what-if callback it extends.
void TMarketViewFrame::InitLadderPage()
{
    // The stored choices, without their handlers' writes.
    {
        // The previous value is kept and put back, rather than simply set to false, so that a
        // restore already running around this call stays marked as such.
        const bool restoring = FInRestoreSettings;
        FInRestoreSettings = true;
        cbPriceDisplay->setCurrentIndex(FSettings->FPriceDisplay);
        cbLadderPLType->setCurrentIndex(FSettings->FLadderProfitLossType);
        // The stored number is forced into 0 to 11 before it indexes the menu and the captions, so
        // a damaged setting such as 40 selects the last order instead of reading past the array.
        // setChecked emits toggled but not triggered, so LadderSortByClick does not run here.
        const int order = std::clamp<int>(FSettings->FLadderOrderNew, 0, 11);
        pmLadderSortBy->actions().at(order)->setChecked(true);
        btnLadderSortBy->setText(TranslateText(QStringLiteral("Sort By: %1"))
                                     .arg(TranslateText(QLatin1String(LadderOrderCaptions[order]))));
        FInRestoreSettings = restoring;
    }
    connect(cbPriceDisplay, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (FInRestoreSettings || index < 0)
            return;
        if (index == pdHybrid && FMarket)
            FMarket->ResetHybridRefreshCounter();
        if (IMarketViewHost* host = MarketViewHost())
            host->UpdateMarketMan(this);
        FSettings->UpdateOptionsCache();
        FSettings->FPriceDisplay = static_cast<TPriceDisplay>(index);
        FSettings->WriteOptions();
    });
    connect(cbLadderPLType, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means the box has no current item, which is no choice to store. A
        // programmatic restore is kept out as well, since writing back what was just read would be
        // pointless.
        if (FInRestoreSettings || index < 0)
            return;
        FSettings->UpdateOptionsCache();
        FSettings->FLadderProfitLossType = static_cast<TProfitLossType>(index);
        FSettings->WriteOptions();
        // Columns already on screen are changed at once instead of waiting for the next refresh.
        // Figures worked out for the previous kind are dropped before the repaint, so that they
        // are not shown under the new kind.
        for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
            TLadderView* view = LadderViewFrame1->GetLadder(i)->LadderView1;
            view->SetProfitLossType(FSettings->FLadderProfitLossType);
            view->ClearPLColumnData();
            view->viewport()->update();
        }
    });
    // Coming to the ladder page restarts the hybrid counter of the market. The host is told of
    // every page change, also of one that leaves the ladder.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (PageControl1->currentWidget() == tsLadder && FMarket)
            FMarket->ResetHybridRefreshCounter();
        if (IMarketViewHost* host = MarketViewHost())
            host->UpdateMarketMan(this);
    });
    // The handler set earlier is captured before it is overwritten and is called first, so whoever
    // listened before still hears of the change. After that the label of each column with a known
    // runner is recalculated from the what-if figures; prices and bets are left alone.
    MarketView1->OnWhatIfChanged = [this, previous = MarketView1->OnWhatIfChanged](TMarketView* sender) {
        if (previous)
            previous(sender);
        for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
            TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
            qint32 id = 0;
            double handicap = 0;
            ladder->GetCurrentSelection(id, handicap);
            if (const TContender* runner = MarketView1->FindContender(id, handicap))
                UpdateLadderPLLabel(ladder, *runner);
        }
    };
}

// Connects one column to this frame and gives it the current options. DoUpdateLadder calls it once
// for each column it has just created; wiring a column twice would double its Qt connections, so a
// chooser selection would be handled twice.
void TMarketViewFrame::WireLadder(TLadderFrame* ladder)
{
    TLadderView* view = ladder->LadderView1;
    view->OnCellClick = [this](TLadderView* sender, int col, int subRow, bool left) {
        LadderFrame1LadderView1CellClick(sender, col, subRow, left);
    };
    view->OnGetPLColumnData = [this](TLadderView* sender, double odds, std::optional<double>& amount) {
        LadderFrame1LadderView1GetPLColumnData(sender, odds, amount);
    };
    view->SetProfitLossType(FSettings->FLadderProfitLossType);
    // The activated signal comes from the user's choice alone. Setting the index in
    // SyncLadderChooser therefore does not look like a selection, which would change the list and
    // start another update in the middle of a refresh.
    connect(ladder->cbSelection, &QComboBox::activated, this, [this, ladder](int) {
        LadderFrame1cbSelectionChange(ladder);
    });
    connect(ladder->chkTradedVolume, &QCheckBox::clicked, this, [this, ladder] {
        LadderFrame1chkTradedVolumeClick(ladder);
    });
    ladder->CollapsePanel1->OnCollapseExpand = [this, ladder](TCollapsePanel*) {
        LadderFrame1CollapsePanel1CollapseExpand(ladder);
    };
    ladder->StakeButtonsFrame1->OnStakeButtonClick = [this, ladder](TStakeButtonsFrame*, bool rightClick) {
        LadderFrame1StakeButtonsFrame1StakeButtonClick(ladder, rightClick);
    };
    ladder->OnChangeOdds = [this](TLadderFrame* sender, qint32 selectionId, double handicap, double oldOdds,
                                  double newOdds, TBidType betType, TLadderBetKind betKind) {
        DoChangeOdds(sender, selectionId, handicap, oldOdds, newOdds, betType, betKind);
    };
    // A column made later has missed earlier option changes, so it takes all of them over here.
    ApplyLadderOptions(ladder);
    ApplyLadderViewSettings(ladder);
    WireLadderGreenUp(ladder);
}

void TMarketViewFrame::LadderSortByClick(int order)
{
    if (FInRestoreSettings || order < 0 || order > 11)
        return;
    // The action is checked here too, so that the menu and the button text agree however this
    // method is reached. The exclusive group unchecks the former order.
    pmLadderSortBy->actions().at(order)->setChecked(true);
    btnLadderSortBy->setText(TranslateText(QStringLiteral("Sort By: %1"))
                                 .arg(pmLadderSortBy->actions().at(order)->text()));
    FSettings->UpdateOptionsCache();
    FSettings->FLadderOrderNew = static_cast<TLadderOrder>(order);
    FSettings->WriteOptions();
    SortLadders();
}

// Replaces the runners of the columns by the first ones in the chosen order, which also discards
// choices the user made by hand in the columns. A market without a stored ladder event is left
// alone; DoUpdateLadder creates that event with the same order when it first meets the market.
void TMarketViewFrame::SortLadders()
{
    IMarketViewHost* host = MarketViewHost();
    TLadderEvent* event = host ? host->FindLadderEvent(MarketView1->EventId, MarketView1->ProductId) : nullptr;
    if (!event)
        return;
    FillByLadderOrder(*event, FMarket.get(), FSettings->FLadderOrderNew,
                      std::clamp(FSettings->FMaxLadderCount, 0, MaxMaxLadderCount));
    // Each column may now show another runner, whose price can be far from the rows in view, so
    // the next update centres them all regardless of the auto-centre option.
    FCenterLadder = true;
    DoUpdateLadder();
}

// ---- Synchronisation ---------------------------------------------------------------------------

void TMarketViewFrame::DoUpdateLadder()
{
    // Option and settings changes come through here.
    UpdateLadderChartTimer();
    // Both ids at 0 mean that no market is loaded. The chart timer was dealt with above because it
    // has to follow the options even then.
    if (MarketView1->EventId == 0 && MarketView1->ProductId == 0)
        return;
    // 1. The book percentages as the grid shows them.
    lbBackBookPrc->setText(GridFrame1->lbBackBookPerc->text());
    // isHidden asks about the label's own state, whereas isVisible would be false whenever the
    // grid's tab is not the current one, which is just when the ladder is being looked at.
    // isVisibleTo below serves the same end for the ladder page: it answers as if the page were
    // shown.
    lbBackBookPrc->setVisible(!GridFrame1->lbBackBookPerc->isHidden());
    lbBackBook->setVisible(lbBackBookPrc->isVisibleTo(tsLadder));
    lbLayBookPrc->setText(GridFrame1->lbLayBookPerc->text());
    lbLayBookPrc->setVisible(!GridFrame1->lbLayBookPerc->isHidden());
    lbLayBook->setVisible(lbLayBookPrc->isVisibleTo(tsLadder));
    // 2.
    IMarketViewHost* host = MarketViewHost();
    if (!host)
        return;
    TLadderEvent* event = host->FindLadderEvent(MarketView1->EventId, MarketView1->ProductId);
    const int maxCount = std::clamp(FSettings->FMaxLadderCount, 0, MaxMaxLadderCount);
    // No more columns than runners, and no more than the user allows: 3 runners with a permitted
    // maximum of 4 give 3 columns, and 0 runners give none.
    const int wanted = std::min(MarketView1->ItemCount(), maxCount);
    // The count may grow or shrink. Columns from the old count onwards are new and get their
    // handlers here; when the count shrinks the loop does not run.
    const auto setCount = [this](int count) {
        const int before = LadderViewFrame1->LadderCount();
        LadderViewFrame1->SetLadderCount(count);
        for (int i = before; i < LadderViewFrame1->LadderCount(); ++i)
            WireLadder(LadderViewFrame1->GetLadder(i));
    };
    // Marks the columns that receive another runner during this update, so that they alone are
    // centred by force and the rest keep their scroll position.
    std::vector<bool> newlyFilled(static_cast<std::size_t>(std::max(wanted, 0)), false);
    if (event) {
        // 3.1 Runners that left the market lose their column.
        auto& list = event->SelectionList;
        // Runs from the end because erasing an entry shifts those after it. The column is removed
        // together with its entry, so the columns to its right keep their own runners and scroll
        // positions. If runner 2 of 4 leaves, columns 3 and 4 become 2 and 3, and the free place
        // opens at the end.
        for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
            const TLadderSelectionInfo& info = list[static_cast<std::size_t>(i)];
            if (MarketView1->FindContender(info.SelectionId, info.Handicap))
                continue;
            list.erase(list.begin() + i);
            if (i < LadderViewFrame1->LadderCount())
                LadderViewFrame1->RemoveLadder(i);
        }
        // 3.2, 3.3
        setCount(wanted);
        // A lowered maximum drops entries from the right, in step with the columns that setCount
        // has just removed.
        if (static_cast<int>(list.size()) > wanted)
            list.resize(static_cast<std::size_t>(wanted));
        // 3.4 Free columns take the first grid runners not shown yet.
        while (static_cast<int>(list.size()) < wanted) {
            // A new entry goes to the end of the list, so its index is the list's size before the
            // insertion and also the number of the free column.
            const int index = static_cast<int>(list.size());
            bool added = false;
            for (int row = 0; row < MarketView1->ItemCount() && !added; ++row) {
                const TContender* runner = MarketView1->GetItem(row);
                const bool shown = std::any_of(list.begin(), list.end(), [&](const TLadderSelectionInfo& info) {
                    return info.SelectionId == runner->ContenderId() && Same(info.Handicap, runner->Handicap());
                });
                if (shown)
                    continue;
                list.push_back({runner->ContenderId(), runner->Handicap()});
                if (index < LadderViewFrame1->LadderCount())
                    newlyFilled[static_cast<std::size_t>(index)] = true;
                added = true;
            }
            // With no unshown runner left in the grid, another pass would find none either, and
            // the loop would never end.
            if (!added)
                break;
        }
    } else {
        // 4. A market seen for the first time: columns by the ladder order.
        event = host->AddLadderEvent(std::make_unique<TLadderEvent>(MarketView1->ProductId, MarketView1->EventId));
        if (!event)
            return;
        FillByLadderOrder(*event, FMarket.get(), FSettings->FLadderOrderNew, maxCount);
        setCount(wanted);
    }
    // 5.
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        TLadderView* view = ladder->LadderView1;
        // The market-wide states are set even on a column whose runner is not found, so that it
        // does not keep those of the previous market.
        view->SetSuspended(MarketView1->Suspended());
        view->SetUnavailable(MarketView1->UnAvailable());
        view->SetAH(MarketView1->AHMarket());
        view->SetEachWayDivisor(MarketView1->EachWayDivisor());
        const TContender* runner = i < static_cast<int>(event->SelectionList.size())
            ? MarketView1->FindContender(event->SelectionList[static_cast<std::size_t>(i)].SelectionId,
                                         event->SelectionList[static_cast<std::size_t>(i)].Handicap)
            : nullptr;
        if (runner) {
            // The order of these calls matters. The chooser comes first because it clears the old
            // market's entries, and the prices then set the runner and the last price, which the
            // profit-and-loss figures and the centring below rely on.
            bool newMarket = false;
            SyncLadderChooser(ladder, event->SelectionList[static_cast<std::size_t>(i)], newMarket);
            FillLadderPrices(ladder, *runner);
            FillLadderBets(ladder, *runner);
            ladder->UpdateGraphHeight();
            if (ladder->GraphLookChanged(MarketView1))
                ladder->plGraph->update();
            // The net matched stake is lays minus backs, as in GetLadderStake, and is shown
            // without its sign. Backs of 10 and a lay of 4 give -6 and the caption "6". Equal
            // backs and lays give "0", which differs from the plain caption used when the runner
            // has no matched bet at all.
            double net = 0;
            bool matched = false;
            // The lock ends with this block, before the button is changed and before anything else
            // could ask for another holder.
            if (FMarket) {
                auto bets = FMarket->MatchedBets().ReadLocked();
                for (int b = 0; b < bets->Count(); ++b) {
                    const TSingleBet* bet = bets->Items(b);
                    if (bet->ContenderId() != runner->ContenderId() || !Same(bet->Handicap(), runner->Handicap()))
                        continue;
                    matched = true;
                    net += bet->BidType() == btLay ? bet->Stake() : -bet->Stake();
                }
            }
            ladder->StakeButtonsFrame1->SetStakeBtnCaption(
                StakeButtonCount, matched ? StakeCaption(std::fabs(net)) : QString::fromLatin1(NetButtonCaption));
            CentreLadder(ladder, FCenterLadder || (i < static_cast<int>(newlyFilled.size()) && newlyFilled[static_cast<std::size_t>(i)]));
            view->UpdateScrollBars();
            // Drawn again only when it changed.
            if (view->LookChanged())
                view->viewport()->update();
            continue;
        }
        view->UpdateScrollBars();
    }
    // 6.
    FCenterLadder = false;
    UpdateLadderUnavailableLabel();
}

// Brings the chooser's entries and the selected line in line with the market. Within one market it
// removes runners that left and adds new ones, so silks already found survive a refresh; another
// market starts from an empty list. The look is taken before any change and compared at the end to
// decide on a repaint.
void TMarketViewFrame::SyncLadderChooser(TLadderFrame* ladder, const TLadderSelectionInfo& choice, bool& newMarket)
{
    newMarket = ladder->ExchangeId() != MarketView1->ProductId || ladder->MarketId() != MarketView1->EventId;
    const auto shown = ChooserLook(*ladder);
    if (!newMarket) {
        // Goes backwards because deleting an entry moves the later ones down.
        for (int i = ladder->GetSelInfoCount() - 1; i >= 0; --i) {
            const TLadderSelInfo* info = ladder->GetSelInfo(i);
            if (!MarketView1->FindContender(info->SelectionId, info->Handicap))
                ladder->DeleteSelInfo(i);
        }
    } else {
        ladder->ClearSelections();
        ladder->SetExchangeId(MarketView1->ProductId);
        ladder->SetMarketId(MarketView1->EventId);
    }
    QString country;
    // The country is copied out and the lock released before the loop over the runners, which may
    // draw silks or ask for downloads.
    if (FMarket) {
        auto info = FMarket->MarketInfo().ReadLocked();
        country = info->CountryISO3();
    }
    const bool ladderShown = PageControl1->currentWidget() == tsLadder;
    const int itemHeight = 15;
    for (int row = 0; row < MarketView1->ItemCount(); ++row) {
        const TContender* runner = MarketView1->GetItem(row);
        int index = -1;
        TLadderSelInfo* info = ladder->FindSelInfo(runner->ContenderId(), runner->Handicap(), index);
        if (!info)
            info = ladder->AddSelInfo(runner->ContenderId(), runner->Handicap(), runner->GetSelectionNameToDraw(), index);
        // No favourite ranking is shown during a suspension; -1 takes the place of the rank.
        info->FavNumber = MarketView1->Suspended() ? -1 : runner->FavNumber();
        const auto* ext = dynamic_cast<const TExtContender*>(runner);
        if (!ext)
            continue;
        info->SaddleCloth = FSettings->FShowSaddleClothNumbers ? ext->SaddleclothNumber() : QString();
        info->StallDraw = FSettings->FShowStallDraws ? ext->StallDraw() : QString();
        // A silk is looked for while the entry has none, so once found it is not drawn or fetched
        // again at later refreshes.
        if (!FSettings->FShowJockeySilks || !info->Silk.isNull())
            continue;
        bool ok = false;
        const int cloth = ext->SaddleclothNumber().toInt(&ok);
        // Outside the US, a runner with a picture address and a plain cloth number from 1 to 24
        // gets a drawn cloth instead of the picture. The number has to parse as a whole: "7" is
        // drawn, while "1A" fails and falls through to the pictures. The image is 15 high and 15 *
        // 13 / 10 = 19 wide in whole numbers.
        if (!ext->PicUrl().isEmpty() && country != QLatin1String("US") && country != QLatin1String("USA") && ok
            && cloth >= 1 && cloth <= 24) {
            info->Silk = CreateSaddleclothBitmap(cloth, itemHeight * 13 / 10, itemHeight, QStringLiteral("Tahoma"));
        } else if (ext->Pic()) {
            // A picture the runner already carries is preferred to asking the picture manager.
            // That last step is taken on the visible ladder page alone, so a hidden page starts no
            // downloads.
            info->Silk = RunnerPictureImage(*ext->Pic());
        } else if (ladderShown && !ext->PicUrl().isEmpty() && PicMan()) {
            QImage picture;
            TDateTime lastAttempt = 0;
            int attempts = 0;
            const TPicStatus status = PicMan()->FindPic(ext->PicUrl(), picture, lastAttempt, attempts);
            const auto download = [&] {
                PicMan()->AsyncDownloadPic(ext->PicUrl(), this, [this] { DoSelectionPicsDownloaded(); });
            };
            // A picture not asked for yet is requested, and one that arrived is used. A failed one
            // is tried again when more than 60 s have passed and fewer than 3 attempts were made:
            // after 61 s and 2 attempts it is, after 3 attempts it is not. Times are in days,
            // hence the factor 86400. In other states the entry stays without a silk until a later
            // refresh or DoSelectionPicsDownloaded.
            if (status == psNone)
                download();
            else if (status == psOK)
                info->Silk = picture;
            else if (status == psDownloadFailed && (Clock().Now() - lastAttempt) * 86400.0 > 60 && attempts < 3)
                download();
        }
    }
    ladder->UpdateItemCount(true);
    // While the list is dropped down the selected line is left alone, since moving it would take
    // the choice out of the user's hands. The next refresh after it closes sets it.
    const bool dropped = ladder->cbSelection->view()->isVisible();
    if (!dropped) {
        int index = -1;
        ladder->FindSelInfo(choice.SelectionId, choice.Handicap, index);
        // The box's signals are blocked while the code sets the index, because this is no choice
        // by the user. The runner is among the entries, as the loop above has added every runner
        // of the grid.
        const QSignalBlocker blocker(ladder->cbSelection);
        ladder->cbSelection->setCurrentIndex(index);
    }
    // The stake button is restored once per market and column, not at each refresh, so a button
    // the user has just pressed stays. Without a stored choice for the runner the first button is
    // active.
    if (newMarket) {
        TStakeButton button = sb1;
        if (IMarketViewHost* host = MarketViewHost())
            if (const TStakeInfo* stake = host->FindStakeInfo(MarketView1->ProductId, MarketView1->EventId,
                                                              choice.Handicap, choice.SelectionId))
                button = stake->StakeButton;
        ladder->StakeButtonsFrame1->SetActiveButton(button);
    }
    // Repainted at a refresh only when what it shows has changed.
    if (!dropped && ChooserLook(*ladder) != shown)
        ladder->cbSelection->update();
}

// Refills a column from one runner. Price, amount and volume maps are cleared first and then
// filled, so a price that has gone from the market also goes from the ladder. The flash must be
// settled before the new figures are stored, as it compares them with those still held by the
// column.
void TMarketViewFrame::FillLadderPrices(TLadderFrame* ladder, const TContender& runner)
{
    TLadderView* view = ladder->LadderView1;
    // 1.
    view->ClearPLColumnData();
    // 2. The last-traded-price flash.
    qint32 currentId = 0;
    double currentHandicap = 0;
    ladder->GetCurrentSelection(currentId, currentHandicap);
    if (FSettings->FLadderHighlightLTP) {
        // The column still holds the total of the last refresh, so the difference is the money
        // matched since. A rise from 1000 to 1040 gives 40 and a flash amount of 20, half of it,
        // as with the last traded amount further down. An amount of -1 is passed when the option
        // to show it is off.
        const double growth = runner.TotalAmountMatched() - ladder->InfoPanel1->TotalMatchedVolume();
        // The column must have held this same runner before; otherwise the difference would be
        // between two runners' totals and the ladder would flash on a mere change of selection.
        if (currentId == runner.ContenderId() && Same(currentHandicap, runner.Handicap()) && growth > 0.001) {
            const double amount = FSettings->FLadderShowLastTradedAmt ? growth / 2 : -1;
            // The direction compares the new last price with the one the view still shows: 3.5
            // after 3.4 takes the rise colour, 3.4 again the colour for no change.
            const int move = CompareDouble(runner.LastPriceMatched(), view->LastPriceMatched());
            const TColor color = move < 0 ? PriceFallColor : move == 0 ? PriceSameColor : PriceRiseColor;
            ladder->HighlightLTP(runner.LastPriceMatched(), amount, color, HighlightLTPMs);
        }
    } else if (ladder->InHighlightLTP()) {
        ladder->StopHighlightLTP();
    }
    // 3.
    ladder->SetCurrentSelection(runner.ContenderId(), runner.Handicap());
    view->SetLastPriceMatched(runner.LastPriceMatched());
    view->SetCommission(MarketView1->Comission());
    view->SetCommissionDiscount(MarketView1->ComissionDiscount());
    view->SetNetPL(MarketView1->NetPL());
    // 4.
    UpdateLadderPLLabel(ladder, runner);
    // 5.
    TInfoPanel* info = ladder->InfoPanel1;
    info->SetLastPriceMatched(runner.LastPriceMatched());
    info->SetTotalMatchedVolume(runner.TotalAmountMatched());
    info->SetLTA(runner.LastAmountTraded() / 2);
    info->SetCurrencySign(GetAccountCurrencySymbol());
    info->SetBackAmt1(runner.BackAmount1());
    info->SetBackAmt2(runner.BackAmount2());
    info->SetBackAmt3(runner.BackAmount3());
    info->SetLayAmt1(runner.LayAmount1());
    info->SetLayAmt2(runner.LayAmount2());
    info->SetLayAmt3(runner.LayAmount3());
    // 6. Prices: three levels a side in the standard display.
    view->ClearBackAmounts();
    view->ClearLayAmounts();
    // Empty levels are left out: valid odds are above 1, and an amount of 0 or less means nothing
    // is on offer there.
    const auto put = [view](bool back, double odds, double amount) {
        if (odds <= 1 || amount <= 0)
            return;
        if (back)
            view->SetBackAmount(odds, amount);
        else
            view->SetLayAmount(odds, amount);
    };
    // Standard takes the three levels a side that the grid shows; the other two displays take all
    // levels in the runner's price lists.
    if (FSettings->FPriceDisplay == pdStandard) {
        put(true, runner.BackOdd1(), runner.BackAmount1());
        put(true, runner.BackOdd2(), runner.BackAmount2());
        put(true, runner.BackOdd3(), runner.BackAmount3());
        put(false, runner.LayOdd1(), runner.LayAmount1());
        put(false, runner.LayOdd2(), runner.LayAmount2());
        put(false, runner.LayOdd3(), runner.LayAmount3());
    } else {
        for (const TPriceItem& level : runner.BackPrices())
            put(true, level.BFOdds, level.Amount);
        for (const TPriceItem& level : runner.LayPrices())
            put(false, level.BFOdds, level.Amount);
    }
    // 7.
    view->ClearTradedVolumes();
    for (const TPriceItem& level : runner.TradedVolumes())
        if (level.BFOdds > 1 && level.Amount > 0)
            view->SetTradedVolume(level.BFOdds, level.Amount);
    // Comes after the last volume is set, because the total and the maximum are derived from the
    // volumes just entered.
    view->UpdateTotalAndMaxTraded();
    // 8.
    switch (runner.Status()) {
    case rsWinner:
        view->SetOutcome(otWinner);
        break;
    case rsPlaced:
        view->SetOutcome(otPlaced);
        break;
    case rsLoser:
        view->SetOutcome(otLoser);
        break;
    // A column is reused for other runners and markets, so a status without a result has to reset
    // the outcome; otherwise an old winner mark would stay.
    default:
        view->SetOutcome(otUnknown);
    }
}

// Gives the label the current figures and, in what-if mode, those that would follow. It is called
// at each refresh and also on a what-if change alone, so it sets all it needs itself and relies on
// no earlier step.
void TMarketViewFrame::UpdateLadderPLLabel(TLadderFrame* ladder, const TContender& runner)
{
    TWhatIfPLLabel* label = ladder->lbPL;
    label->SetCommission(MarketView1->Comission());
    label->SetCommissionDiscount(MarketView1->ComissionDiscount());
    label->SetNetPL(MarketView1->NetPL());
    label->SetCurrencySign(MarketView1->CurrencySign);
    const bool eachWay = MarketView1->EachWayDivisor() > 0.001;
    // A place market has separate figures for winning and losing, and for placing as well when it
    // is each-way. An each-way divisor of 0 means a plain place market, whose place figure is set
    // to 0 so that the label keeps none from before.
    if (MarketView1->PlaceMarket()) {
        label->SetPLIfWin(runner.PLIfWin());
        label->SetPLIfLose(runner.PLIfLose());
        label->SetPLIfPlace(eachWay ? runner.PLIfPlace() : 0);
        label->SetMarketKind(eachWay ? mkEachWay : mkPlace);
        // Only a win market shows zeros, and a column may have shown one.
        label->SetForceShowPL(false);
    } else {
        label->SetPL(runner.ProfitLoss());
        label->SetMarketKind(mkWinOnly);
        // One runner with a figure is enough to show zeros in all columns: if a bet on A leaves B
        // at exactly 0, B's label shows 0 rather than nothing. With no profit or loss on any
        // runner the zeros stay off.
        bool any = false;
        for (int row = 0; row < MarketView1->ItemCount() && !any; ++row)
            any = std::fabs(MarketView1->GetItem(row)->ProfitLoss()) > 0.001;
        label->SetForceShowPL(any);
    }
    // A runner the what-if bets leave untouched (in a place market, one they
    // are not on) has no what-if figures: nothing follows the marker.
    double pl = 0, win = 0, place = 0, lose = 0;
    // The tests run from left to right, so the figures are asked for in what-if mode outside Asian
    // handicap markets alone. Where the answer is false, the future figures are neither stored nor
    // shown.
    const bool future = MarketView1->InWhatIf() && !MarketView1->AHMarket()
        && MarketView1->GetWhatIfPL(runner.ContenderId(), runner.Handicap(), pl, win, place, lose);
    if (future) {
        label->SetFuturePL(pl);
        label->SetFuturePLIfWin(win);
        label->SetFuturePLIfPlace(place);
        label->SetFuturePLIfLose(lose);
    }
    // Even with figures available, they appear beside the current ones just when they differ; a
    // what-if that changes nothing for this runner shows no second figure.
    label->SetShowFuturePL(future && FuturePLDiffers(label->Figures()));
}

// Rebuilds the bet marks of a column from the market's holders: unmatched bets, then pending bets
// and stop losses if their options are on. All maps are cleared first, so an option that was
// switched off, or a missing market, leaves no marks behind. Each holder's lock is released by its
// block before the next is taken.
void TMarketViewFrame::FillLadderBets(TLadderFrame* ladder, const TContender& runner)
{
    TLadderView* view = ladder->LadderView1;
    view->ClearBackStakes();
    view->ClearLayStakes();
    view->ClearBackPendingBets();
    view->ClearLayPendingBets();
    view->ClearBackStopLosses();
    view->ClearLayStopLosses();
    if (!FMarket)
        return;
    const qint32 id = runner.ContenderId();
    const double handicap = runner.Handicap();
    // Each kind sums per price and side.
    const auto add = [view](bool back, double odds, double amount,
                            double (TLadderView::*get)(double) const, void (TLadderView::*set)(double, double),
                            double (TLadderView::*getLay)(double) const, void (TLadderView::*setLay)(double, double)) {
        if (odds <= 1 || amount <= 0 || !LadderOddsKey(odds))
            return;
        if (back)
            (view->*set)(odds, (view->*get)(odds) + amount);
        else
            (view->*setLay)(odds, (view->*getLay)(odds) + amount);
    };
    {
        auto bets = FMarket->UnmatchedBets().ReadLocked();
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet* bet = bets->Items(i);
            if (bet->ContenderId() == id && Same(bet->Handicap(), handicap))
                add(bet->BidType() == btBack, bet->Odds(), bet->Stake(), &TLadderView::GetBackStake,
                    &TLadderView::SetBackStake, &TLadderView::GetLayStake, &TLadderView::SetLayStake);
        }
    }
    if (FSettings->FLadderShowPendingBets) {
        auto pending = FMarket->PendingBets().ReadLocked();
        for (int i = 0; i < pending->Count(); ++i) {
            const TPendingBet* bet = pending->Items(i);
            if (bet->ContenderId() == id && Same(bet->Handicap(), handicap))
                add(bet->BidType() == btBack, bet->Odds(), bet->Stake(), &TLadderView::GetBackPendingBet,
                    &TLadderView::SetBackPendingBet, &TLadderView::GetLayPendingBet, &TLadderView::SetLayPendingBet);
        }
    }
    if (FSettings->FLadderShowStopLosses) {
        {
            auto orders = FMarket->PendingSingleStopLosses().ReadLocked();
            for (int i = 0; i < orders->Count(); ++i) {
                const TPendingSingleStopLossBet* order = orders->Items(i);
                // Stop losses stand at the price that triggers them, not at the price of the bet
                // they will place. Deleting and dragging match on the same trigger price, so a
                // click on a mark finds the orders that made it.
                if (order->SelectionId() == id && Same(order->Handicap(), handicap))
                    add(order->BetType() == btBack, order->TriggerAt(), order->Stake(), &TLadderView::GetBackStopLoss,
                        &TLadderView::SetBackStopLoss, &TLadderView::GetLayStopLoss, &TLadderView::SetLayStopLoss);
            }
        }
        // Stop losses also hang on trading pairs. They are added to the same maps as the single
        // ones, so a price with both kinds shows one sum.
        auto pairs = FMarket->TradingPairs().ReadLocked();
        for (int p = 0; p < pairs->Count(); ++p) {
            const TPendingStopLossBets& orders = pairs->Items(p)->PendingStopLossBets();
            for (int i = 0; i < orders.Count(); ++i) {
                const TPendingStopLossBet* order = orders.Items(i);
                if (order->SelectionId() == id && Same(order->Handicap(), handicap))
                    add(order->BetType() == btBack, order->TriggerAt(), order->Stake(), &TLadderView::GetBackStopLoss,
                        &TLadderView::SetBackStopLoss, &TLadderView::GetLayStopLoss, &TLadderView::SetLayStopLoss);
            }
        }
    }
}

// A forced call centres at once and disregards both the option and the mouse; it serves sorting, a
// new runner and the chooser. Otherwise the ladder moves just when auto-centring is on, a last
// price is known and the user is not busy with the column.
void TMarketViewFrame::CentreLadder(TLadderFrame* ladder, bool force)
{
    TLadderView* view = ladder->LadderView1;
    const double last = view->LastPriceMatched();
    if (force) {
        if (last > 0)
            view->CenterToOdds(last);
        else
            view->CenterView();
        return;
    }
    if (!FSettings->FLadderAutoCenter || last <= 0)
        return;
    // A ladder under the mouse stays where the user has it.
    const bool mouseOver = view->rect().contains(view->mapFromGlobal(QCursor::pos()))
        || QWidget::mouseGrabber() == view || QWidget::mouseGrabber() == view->viewport();
    if (mouseOver)
        return;
    // The middle half of the visible rows is the range that counts. With rows 100 to 140 in view a
    // quarter is 10, so the last price is tested against the odds of rows 110 and 130. This keeps
    // small moves from scrolling the ladder each time.
    const int top = view->TopVisibleRow();
    const int bottom = view->BottomVisibleRow();
    const int quarter = (bottom - top) / 4;
    if (LadderNeedsRecentre(last, view->GetOddsByRow(top + quarter), view->GetOddsByRow(bottom - quarter)))
        view->CenterToOdds(last);
}

void TMarketViewFrame::UpdateLadderUnavailableLabel()
{
    // The notice stands in for the columns, so it appears for an unavailable market with none;
    // with columns present they carry the state themselves.
    LadderViewFrame1->lbLadderUnavailable->setVisible(MarketView1->UnAvailable()
                                                      && LadderViewFrame1->LadderCount() == 0);
}

void TMarketViewFrame::ClearLadders()
{
    // The columns stay for the next market; they forget this one.
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        // With both ids at 0 the next SyncLadderChooser sees a new market and rebuilds the entries
        // and the stake button. The chart timer passes over such a column as well.
        ladder->SetMarketId(0);
        ladder->SetExchangeId(0);
        ladder->ClearSelections();
    }
}

// Decides whether the next market refresh should also fetch traded volumes. The request is a flag
// on the market, not on a runner, so the first ticked column in need settles it, and a flag
// already set ends the check at once. Nothing is asked for while another page is shown or in a
// simulation.
void TMarketViewFrame::CheckTradedVolumeRefresh(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market || PageControl1->currentWidget() != tsLadder || market->InSimulation()
        || market->UpdateTradedVolumeNextTime())
        return;
    const TDateTime now = Clock().Now();
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        if (!ladder->chkTradedVolume->isChecked())
            continue;
        qint32 id = 0;
        double handicap = 0;
        ladder->GetCurrentSelection(id, handicap);
        const TContender* runner = id ? MarketView1->FindContender(id, handicap) : nullptr;
        if (!runner)
            continue;
        // Times count in days, so the age is turned into seconds. The rule gets it together with
        // the total matched now and the total at the last volume refresh, and so can weigh both
        // time and new trading.
        const double age = (now - runner->TradedVolumeRefreshTime()) * 86400.0;
        if (TradedVolumeNeedsRefresh(runner->TotalAmountMatched(), runner->TradedVolumeTotalAmtMatched(), age)) {
            market->SetUpdateTradedVolumeNextTime(true);
            return;
        }
    }
}

// Delivers a chart to each column that still shows the runner it was requested for. A column that
// has moved on to another runner or market in the meantime does not match and keeps what it has.
void TMarketViewFrame::UpdateLadderChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
                                         const QImage& image, TDateTime refreshTime)
{
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        qint32 id = 0;
        double h = 0;
        ladder->GetCurrentSelection(id, h);
        if (ladder->ExchangeId() != exchangeId || ladder->MarketId() != marketId || id != selectionId
            || !Same(h, handicap))
            continue;
        // A failed request arrives with a null image. The previous chart then stays, but the
        // attempt time is recorded all the same, so that the timer waits its interval before
        // asking again.
        if (!image.isNull())
            ladder->SetBFChart(image, refreshTime);
        ladder->SetBFChartLastAttempt(refreshTime);
        ladder->plGraph->update();
    }
}

void TMarketViewFrame::UpdateLadderChartTimer()
{
    const bool wanted = FSettings->FShowLadderCharts && FSettings->FLadderBottomChart == lbcBetfair && FMarket;
    // The timer is started just when it is idle. DoUpdateLadder comes here at each refresh, and
    // start() on a running QTimer begins its period anew, so with refreshes faster than the period
    // it would never fire.
    if (wanted && !LadderBFChartTimer.isActive())
        LadderBFChartTimer.start();
    else if (!wanted)
        LadderBFChartTimer.stop();
}

void TMarketViewFrame::LadderBFChartTimerTimer()
{
    if (PageControl1->currentWidget() != tsLadder || !FSettings->FShowLadderCharts
        || FSettings->FLadderBottomChart != lbcBetfair)
        return;
    // While a request is under way no other is made. The attempt times change when an answer
    // arrives, so without this test the same column would be asked for again at each tick.
    if (!BFChartRequestsPending()) {
        // One column at a time, the one waiting longest, and never two
        // requests within 2 s.
        TLadderFrame* oldest = nullptr;
        TLadderFrame* newest = nullptr;
        for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
            TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
            // Columns cleared between markets have nothing to request and must not be chosen as
            // the one waiting longest.
            if (ladder->MarketId() == 0 && ladder->ExchangeId() == 0)
                continue;
            if (!oldest || ladder->GetBFChartLastAttempt() < oldest->GetBFChartLastAttempt())
                oldest = ladder;
            if (!newest || ladder->GetBFChartLastAttempt() > newest->GetBFChartLastAttempt())
                newest = ladder;
        }
        qint32 selectionId = 0;
        double handicap = 0;
        if (oldest)
            oldest->GetCurrentSelection(selectionId, handicap);
        if (oldest && selectionId != 0) {
            const TDateTime now = Clock().Now();
            const TDateTime lastAttempt = oldest->GetBFChartLastAttempt();
            // Whole milliseconds, so a date-time's rounding cannot hold a request back.
            const auto msSince = [now](TDateTime time) { return std::llround((now - time) * MSecsPerDay); };
            // Two conditions apply: the column's own interval has passed, and the latest attempt
            // of any column is at least 2 s old. With an interval of 30 s, a column last tried 31
            // s ago still waits if another was tried 1.5 s ago. A column never tried has time 0,
            // which passes both.
            const bool due = msSince(lastAttempt) >= 1000LL * FSettings->FLadderBFChartRefreshInterval
                && (lastAttempt == 0 || msSince(newest->GetBFChartLastAttempt()) >= 2000);
            if (due) {
                const qint32 exchangeId = oldest->ExchangeId();
                const qint32 marketId = oldest->MarketId();
                RequestBFChart(exchangeId, marketId, selectionId, handicap, false,
                    [exchangeId, marketId, selectionId, handicap](const QImage& chart, TDateTime refreshTime) {
                        if (IMarketViewHost* host = MarketViewHost())
                            host->UpdateLadderChart(exchangeId, marketId, refreshTime, chart, handicap, selectionId);
                    });
            }
        }
    }
    // The elapsed time changes without new data, so the charts are repainted at each tick even
    // when no request was made.
    if (FSettings->FLadderBFChartShowElapsedTime)
        for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i)
            LadderViewFrame1->GetLadder(i)->plGraph->update();
}

// Puts the chosen runner into the column's entry of SelectionList and lets DoUpdateLadder do the
// filling. The list, not the box, decides what a column shows; without the change there, the next
// refresh would set the box back.
void TMarketViewFrame::LadderFrame1cbSelectionChange(TLadderFrame* ladder)
{
    const int index = ladder->cbSelection->currentIndex();
    if (index < 0 || index >= ladder->GetSelInfoCount())
        return;
    // A copy, because DoUpdateLadder below may delete or add entries in the chooser, and the
    // pointer could then refer to an entry that no longer exists.
    const TLadderSelInfo chosen = *ladder->GetSelInfo(index);
    IMarketViewHost* host = MarketViewHost();
    TLadderEvent* event = host ? host->FindLadderEvent(MarketView1->EventId, MarketView1->ProductId) : nullptr;
    const int column = LadderViewFrame1->IndexOf(ladder);
    if (!event || column < 0 || column >= static_cast<int>(event->SelectionList.size()))
        return;
    // The former runner's prices are taken away before the entry changes, so they cannot be read
    // as belonging to the new one.
    TLadderView* view = ladder->LadderView1;
    view->ClearBackAmounts();
    view->ClearLayAmounts();
    view->ClearTradedVolumes();
    view->viewport()->update();
    event->SelectionList[static_cast<std::size_t>(column)] = {chosen.SelectionId, chosen.Handicap};
    DoUpdateLadder();
    // Comes after the update, when the view knows the new runner's last price, and is forced
    // because that price may be far from the rows in view.
    CentreLadder(ladder, true);
    // SyncLadderChooser restores the stake button for a new market alone, so a change of runner
    // within the market has to do it here.
    TStakeButton button = sb1;
    if (const TStakeInfo* stake = host->FindStakeInfo(MarketView1->ProductId, MarketView1->EventId, chosen.Handicap,
                                                      chosen.SelectionId))
        button = stake->StakeButton;
    ladder->StakeButtonsFrame1->SetActiveButton(button);
}

// ---- Clicks ----------------------------------------------------------------------------------------

TClickStakeSource TMarketViewFrame::LadderStakeSource(TLadderFrame* ladder)
{
    TClickStakeSource source;
    source.Ladder = true;
    source.LadderCollapsed = ladder->CollapsePanel1->Collapsed();
    source.LadderButton = ladder->StakeButtonsFrame1->ActiveButton();
    source.NetAmount = GetLadderStake(sbNET, ladder);
    return source;
}

// For the net button the stake is the size of the runner's matched position: backs of 10 and a lay
// of 4 give 4 - 10 = -6, and so 6. The other buttons take their amount from the application
// options. A column without a runner, or no market, gives 0.
double TMarketViewFrame::GetLadderStake(TStakeButton button, TLadderFrame* ladder)
{
    if (button != sbNET)
        return LadderStake(button, 0, TClickOptions::FromAppOptions());
    qint32 id = 0;
    double handicap = 0;
    ladder->GetCurrentSelection(id, handicap);
    if (!id || !FMarket)
        return 0;
    double net = 0;
    auto bets = FMarket->MatchedBets().ReadLocked();
    for (int i = 0; i < bets->Count(); ++i) {
        const TSingleBet* bet = bets->Items(i);
        if (bet->ContenderId() == id && Same(bet->Handicap(), handicap))
            net += bet->BidType() == btLay ? bet->Stake() : -bet->Stake();
    }
    return std::fabs(net);
}

// Turns a click into an action by column: 1 and 3 place a bet or, with the right button, add a
// stop loss; 0 and 4 remove the bets shown there; 5 is the profit-and-loss column when it stands
// apart. Column and runner are looked up anew through the event's list, so a click on a column
// without a listed runner does nothing.
void TMarketViewFrame::LadderFrame1LadderView1CellClick(TLadderView* sender, int col, int subRow,
                                                        bool leftMouseButtonPressed)
{
    // 1.
    const bool reacts = col == 0 || col == 1 || col == 3 || col == 4 || (col == 5 && sender->SeparatePLColumn());
    if (!reacts || !FMarket)
        return;
    // 2.
    TLadderFrame* ladder = LadderOfView(sender);
    const int row = sender->GlobalSubRowToRow(subRow);
    if (!ladder || row < 0)
        return;
    const double price = sender->GetOddsByRow(row);
    // 3.
    IMarketViewHost* host = MarketViewHost();
    const TLadderEvent* event = host ? host->FindLadderEvent(MarketView1->EventId, MarketView1->ProductId) : nullptr;
    const int column = LadderViewFrame1->IndexOf(ladder);
    if (!event || column < 0 || column >= static_cast<int>(event->SelectionList.size()))
        return;
    const TLadderSelectionInfo& info = event->SelectionList[static_cast<std::size_t>(column)];
    const TContender* runner = MarketView1->FindContender(info.SelectionId, info.Handicap);
    if (!runner)
        return;
    // 4.
    if (col == 1 || col == 3) {
        // Each inequality flips the side once. Column 1 means back; with the ladder reversed it
        // means lay, and with the panel's swap on as well it is back again. Column 3 is the
        // opposite in each case. The bet columns further down follow the reversal but not the
        // swap, as they deal with bets that exist.
        const bool isBack = ((col == 1) != sender->ReverseLadder()) != PanelParams().Swap;
        const TClickStakeSource source = LadderStakeSource(ladder);
        if (leftMouseButtonPressed)
            DoPlaceBet(runner, isBack, &source, price);
        else
            DoAddSingleStopLoss(runner, isBack, &source, price);
        return;
    }
    // 5.
    if (!leftMouseButtonPressed)
        return;
    // A price row is divided into five lines, 0 to 4, and the line that was hit selects the entry.
    // A position outside them belongs to no entry.
    const int local = sender->GlobalSubRowToLocalSubRow(subRow);
    if (local < 0 || local > 4)
        return;
    // 7.
    if (col == 5) {
        PlaceBetFromPLColumn(sender, runner, price);
        return;
    }
    // 6.
    const bool back = (col == 0) != sender->ReverseLadder();
    const TBidType side = back ? btBack : btLay;
    std::vector<TLadderBetKind> entries;
    if ((back ? sender->GetBackStake(price) : sender->GetLayStake(price)) > 0)
        entries.push_back(bkUnmatchedBet);
    if ((back ? sender->GetBackPendingBet(price) : sender->GetLayPendingBet(price)) > 0)
        entries.push_back(bkPendingBet);
    if ((back ? sender->GetBackStopLoss(price) : sender->GetLayStopLoss(price)) > 0)
        entries.push_back(bkStopLoss);
    if (local < static_cast<int>(entries.size())) {
        switch (entries[static_cast<std::size_t>(local)]) {
        case bkUnmatchedBet:
            CancelUnmatchedAtPrice(runner, side, price);
            break;
        case bkPendingBet:
            ShowBusyCursorAsync();
            DeletePendingBetsAtPrice(runner, side, price);
            break;
        default:
            ShowBusyCursorAsync();
            DeleteStopLossesAtPrice(runner, side, price);
        }
    } else if (col == 4 && !sender->SeparatePLColumn()) {
        PlaceBetFromPLColumn(sender, runner, price);
    }
}

// ---- Bets at a price ------------------------------------------------------------------------------

void TMarketViewFrame::LadderPendingChanged()
{
    if (OnPendingBetsChanged)
        OnPendingBetsChanged();
    DoUpdateLadder();
}

// Cancels all the unmatched bets that make up one mark, that is, those with the same runner, side
// and price. The instructions are collected under the read lock and sent after it, as one request
// with a line for each bet. If the bets were matched in the meantime, the list is empty and
// nothing is sent.
void TMarketViewFrame::CancelUnmatchedAtPrice(const TContender* runner, TBidType side, double price)
{
    if (!FMarket)
        return;
    QStringList records;
    {
        auto bets = FMarket->UnmatchedBets().ReadLocked();
        for (int i = 0; i < bets->Count(); ++i) {
            const TSingleBet* bet = bets->Items(i);
            if (bet->ContenderId() == runner->ContenderId() && Same(bet->Handicap(), runner->Handicap())
                && Same(bet->Odds(), price) && bet->BidType() == side)
                records << EncodeCancelInstruction(bet->BetRefId(), bet->ContenderId(), side, bet->Handicap(),
                                                   bet->Odds(), bet->Stake(), 0);
        }
    }
    if (records.isEmpty())
        return;
    FMarket->AsyncCancelBets(records.join(QStringLiteral("\r\n")), true, UserLogEntry);
    ShowBusyCursorAsync();
}

// Pending bets exist in the program alone, so they are deleted directly and the page is redrawn at
// once, with no request to the exchange. The loop runs backwards because a deletion shifts the
// later items.
void TMarketViewFrame::DeletePendingBetsAtPrice(const TContender* runner, TBidType side, double price)
{
    if (!FMarket)
        return;
    {
        auto pending = FMarket->PendingBets().WriteLocked();
        for (int i = pending->Count() - 1; i >= 0; --i) {
            const TPendingBet* bet = pending->Items(i);
            if (bet->ContenderId() == runner->ContenderId() && Same(bet->Handicap(), runner->Handicap())
                && Same(bet->Odds(), price) && bet->BidType() == side)
                pending->Delete(i);
        }
    }
    LadderPendingChanged();
}

// One mark can stand for single stop losses and for those of trading pairs, since both are summed
// in the same map. Both holders are therefore searched with one test, each under its own lock, and
// the page is redrawn once at the end.
void TMarketViewFrame::DeleteStopLossesAtPrice(const TContender* runner, TBidType side, double price)
{
    if (!FMarket)
        return;
    const auto matches = [&](qint32 id, double handicap, double trigger, TBidType orderSide) {
        return id == runner->ContenderId() && Same(handicap, runner->Handicap()) && Same(trigger, price)
            && orderSide == side;
    };
    {
        auto orders = FMarket->PendingSingleStopLosses().WriteLocked();
        for (int i = orders->Count() - 1; i >= 0; --i) {
            const TPendingSingleStopLossBet* order = orders->Items(i);
            if (matches(order->SelectionId(), order->Handicap(), order->TriggerAt(), order->BetType()))
                orders->Delete(i);
        }
    }
    {
        auto pairs = FMarket->TradingPairs().WriteLocked();
        for (int p = 0; p < pairs->Count(); ++p) {
            TPendingStopLossBets& orders = pairs->Items(p)->PendingStopLossBets();
            for (int i = orders.Count() - 1; i >= 0; --i) {
                const TPendingStopLossBet* order = orders.Items(i);
                if (matches(order->SelectionId(), order->Handicap(), order->TriggerAt(), order->BetType()))
                    orders.Delete(i);
            }
        }
    }
    LadderPendingChanged();
}

// ---- Dragging ----------------------------------------------------------------------------------------

void TMarketViewFrame::DoChangeOdds(TLadderFrame*, qint32 selectionId, double handicap, double oldOdds,
                                   double newOdds, TBidType betType, TLadderBetKind betKind)
{
    if (!FMarket)
        return;
    const auto matches = [&](qint32 id, double h, double odds, TBidType side) {
        return id == selectionId && Same(h, handicap) && Same(odds, oldOdds) && side == betType;
    };
    switch (betKind) {
    case bkUnmatchedBet: {
        QStringList records;
        {
            auto bets = FMarket->UnmatchedBets().ReadLocked();
            for (int i = 0; i < bets->Count(); ++i) {
                const TSingleBet* bet = bets->Items(i);
                if (!matches(bet->ContenderId(), bet->Handicap(), bet->Odds(), bet->BidType()))
                    continue;
                // The instruction repeats all terms of the bet, so that nothing but the price
                // changes. The bet itself is not altered here; the ladder shows it at the new
                // price once the market data say so.
                TReplaceInstruction replace;
                replace.BetId = bet->BetRefId();
                replace.Category = bet->BetCategory();
                replace.Persistence = bet->BetPersistence();
                replace.SelectionId = bet->ContenderId();
                replace.Handicap = bet->Handicap();
                replace.Side = bet->BidType();
                replace.Stake = bet->Stake();
                replace.BSPLiability = bet->BSPLiability();
                replace.CurrentPrice = bet->Odds();
                replace.NewPrice = newOdds;
                records << EncodeReplaceInstruction(replace);
            }
        }
        if (records.isEmpty())
            return;
        FMarket->AsyncReplaceBets(records.join(QStringLiteral("\r\n")), UserLogEntry);
        ShowBusyCursorAsync();
        return;
    }
    case bkPendingBet: {
        {
            auto pending = FMarket->PendingBets().WriteLocked();
            for (int i = 0; i < pending->Count(); ++i) {
                TPendingBet* bet = pending->Items(i);
                // A bet on its way to the exchange keeps its price.
                if (matches(bet->ContenderId(), bet->Handicap(), bet->Odds(), bet->BidType())
                    && !FMarket->IsPendingBetInPlace(bet))
                    bet->SetOdds(newOdds);
            }
        }
        LadderPendingChanged();
        ShowBusyCursorAsync();
        return;
    }
    case bkStopLoss: {
        {
            auto pairs = FMarket->TradingPairs().WriteLocked();
            for (int p = 0; p < pairs->Count(); ++p) {
                TPendingStopLossBets& orders = pairs->Items(p)->PendingStopLossBets();
                for (int i = 0; i < orders.Count(); ++i) {
                    TPendingStopLossBet* order = orders.Items(i);
                    if (matches(order->SelectionId(), order->Handicap(), order->TriggerAt(), order->BetType())
                        && !FMarket->IsPendingSLBetInPlace(order)) {
                        // The price of the bet to be placed moves along with its trigger. It is
                        // worked out from the old and new trigger and its present value, so a
                        // distance between the two is taken into account. An order already on its
                        // way to the exchange is left as it is.
                        order->SetOdds(MovedStopPrice(oldOdds, newOdds, order->Odds()));
                        order->SetTriggerAt(newOdds);
                    }
                }
            }
        }
        {
            auto orders = FMarket->PendingSingleStopLosses().WriteLocked();
            for (int i = 0; i < orders->Count(); ++i) {
                TPendingSingleStopLossBet* order = orders->Items(i);
                if (matches(order->SelectionId(), order->Handicap(), order->TriggerAt(), order->BetType())
                    && !FMarket->IsPendingSingleStopLossInPlace(order)) {
                    order->SetOdds(MovedStopPrice(oldOdds, newOdds, order->Odds()));
                    order->SetTriggerAt(newOdds);
                }
            }
        }
        LadderPendingChanged();
        ShowBusyCursorAsync();
        return;
    }
    default:
        return;
    }
}

// ---- Column controls ----------------------------------------------------------------------------------

void TMarketViewFrame::SaveLadderStakeButton(TLadderFrame* ladder)
{
    qint32 id = 0;
    double handicap = 0;
    ladder->GetCurrentSelection(id, handicap);
    IMarketViewHost* host = MarketViewHost();
    if (!id || !host)
        return;
    host->UpdateStakeInfo(ladder->ExchangeId(), ladder->MarketId(), ladder->StakeButtonsFrame1->ActiveButton(),
                          handicap, id);
}

void TMarketViewFrame::LadderFrame1StakeButtonsFrame1StakeButtonClick(TLadderFrame* ladder, bool rightClick)
{
    SaveLadderStakeButton(ladder);
    if (!rightClick)
        return;
    // A right click also sets this button in the other columns and stores it for their runners. A
    // column where the button is hidden is passed over, so that it does not end up with an active
    // button the user cannot see.
    const TStakeButton button = ladder->StakeButtonsFrame1->ActiveButton();
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* other = LadderViewFrame1->GetLadder(i);
        if (other == ladder)
            continue;
        const QWidget* shown = other->StakeButtonsFrame1->GetStakeButton(button);
        if (!shown || shown->isHidden())
            continue;
        other->StakeButtonsFrame1->SetActiveButton(button);
        SaveLadderStakeButton(other);
    }
}

void TMarketViewFrame::LadderFrame1CollapsePanel1CollapseExpand(TLadderFrame* ladder)
{
    ladder->lbInfo->setVisible(ladder->CollapsePanel1->Collapsed());
    ladder->UpdateBFArrow();
    if (FInRestoreSettings)
        return;
    // Settings are kept per position counted from 1, not per runner: the third column writes
    // StakeButtons3Visible. A column no longer in the frame has index -1, gives position 0 and
    // writes nothing.
    const int position = LadderViewFrame1->IndexOf(ladder) + 1;
    if (position < 1 || position > MaxMaxLadderCount)
        return;
    // The cache is brought up to date before one value is changed, and the options are written
    // after it. The other handlers here keep the same order.
    FSettings->UpdateOptionsCache();
    FSettings->setProperty(QStringLiteral("StakeButtons%1Visible").arg(position).toLatin1().constData(),
                           !ladder->CollapsePanel1->Collapsed());
    FSettings->WriteOptions();
}

void TMarketViewFrame::LadderFrame1chkTradedVolumeClick(TLadderFrame* ladder)
{
    if (FInRestoreSettings)
        return;
    // Unticking removes the volumes at once. Ticking draws nothing by itself;
    // CheckTradedVolumeRefresh sees the ticked box and has the market fetch them.
    if (!ladder->chkTradedVolume->isChecked()) {
        ladder->LadderView1->ClearTradedVolumes();
        ladder->LadderView1->viewport()->update();
    }
    const int position = LadderViewFrame1->IndexOf(ladder) + 1;
    if (position < 1 || position > MaxMaxLadderCount)
        return;
    FSettings->UpdateOptionsCache();
    FSettings->setProperty(QStringLiteral("TradedVolumeLadder%1").arg(position).toLatin1().constData(),
                           ladder->chkTradedVolume->isChecked());
    FSettings->WriteOptions();
}

// Called when a download ends, without saying which picture it was, so the entries still lacking a
// silk are looked up again. It starts no download of its own; failed pictures are retried at a
// later refresh by SyncLadderChooser.
void TMarketViewFrame::DoSelectionPicsDownloaded()
{
    if (!PicMan())
        return;
    for (int i = 0; i < LadderViewFrame1->LadderCount(); ++i) {
        TLadderFrame* ladder = LadderViewFrame1->GetLadder(i);
        qint32 id = 0;
        double handicap = 0;
        ladder->GetCurrentSelection(id, handicap);
        if (!id)
            break;
        for (int e = 0; e < ladder->GetSelInfoCount(); ++e) {
            TLadderSelInfo* info = ladder->GetSelInfo(e);
            if (!info->Silk.isNull())
                continue;
            const auto* ext = dynamic_cast<const TExtContender*>(
                MarketView1->FindContender(info->SelectionId, info->Handicap));
            if (!ext || ext->PicUrl().isEmpty())
                continue;
            QImage picture;
            TDateTime lastAttempt = 0;
            int attempts = 0;
            if (PicMan()->FindPic(ext->PicUrl(), picture, lastAttempt, attempts) == psOK)
                info->Silk = picture;
        }
        ladder->cbSelection->update();
    }
}

// ---- Profit-and-loss column --------------------------------------------------------------------------

std::optional<TPLColumnBet> TMarketViewFrame::CalcPLColumnBet(TLadderView* view, double odds)
{
    const TContender* runner = MarketView1->FindContender(view->SelectionId(), view->Handicap());
    if (!runner)
        return std::nullopt;
    TPLColumnInput input;
    input.Kind = view->ProfitLossType();
    input.EachWayDivisor = view->EachWayDivisor();
    const bool eachWay = input.EachWayDivisor > 0.001;
    // With two runners outside each-way markets, one losing means the other winning, so the loss
    // side is the other runner's figure. If this runner stands at 20 and the other at -10, the
    // input is a win of 20 and a loss of -10. Larger and each-way markets use the runner's own
    // win, place and lose figures.
    if (!eachWay && MarketView1->ItemCount() == 2) {
        const TContender* other = MarketView1->GetItem(0) == runner ? MarketView1->GetItem(1) : MarketView1->GetItem(0);
        input.Win = runner->ProfitLoss();
        input.Place = 0;
        input.Lose = other->ProfitLoss();
    } else {
        input.Win = runner->PLIfWin();
        input.Place = runner->PLIfPlace();
        input.Lose = runner->PLIfLose();
    }
    input.BestBack = runner->BackOdd3();
    input.BestLay = runner->LayOdd1();
    input.MinBetSize = GetAccountMinBetSize();
    input.NetPL = view->NetPL();
    input.Commission = view->Commission();
    input.CommissionDiscount = view->CommissionDiscount();
    // The leading colons are needed: inside the class the plain name finds this method and hides
    // the free function that does the calculation.
    return ::CalcPLColumnBet(input, odds);
}

void TMarketViewFrame::LadderFrame1LadderView1GetPLColumnData(TLadderView* sender, double odds,
                                                             std::optional<double>& amount)
{
    const std::optional<TPLColumnBet> bet = CalcPLColumnBet(sender, odds);
    // An empty value is passed on as such, which leaves the cell without a figure; 0 would be a
    // real amount.
    amount = bet ? std::optional<double>(bet->Amount) : std::nullopt;
}

// Places the bet behind a figure of the profit-and-loss column. The bet is calculated again at the
// click instead of being taken from the painted figure, so it rests on the latest position. No bet
// results from the kind None, from a missing market or where the rule gives none.
void TMarketViewFrame::PlaceBetFromPLColumn(TLadderView* view, const TContender* runner, double odds)
{
    const TProfitLossType kind = view->ProfitLossType();
    if (kind == plNone || !FMarket)
        return;
    const std::optional<TPLColumnBet> bet = CalcPLColumnBet(view, odds);
    if (!bet)
        return;
    const TClickTradingParams params = PanelParams();
    QString record = EncodePlaceInstruction(runner->ContenderId(), bet->Side, params.Persistence, odds, bet->Stake,
                                            runner->Handicap(), bcE, 0);
    const bool ctrl = IsKeyDown(Qt::Key_Control);
    // The panel's "Confirm \"Greening Up\"" box writes this option.
    const bool confirmGreenUp = AppOptions().ConfirmGreeningUp();
    // Hedged bets have their own confirmation option, while selection bets follow the panel's.
    // Holding Ctrl asks for confirmation in both cases, whatever the options say.
    const bool confirm = kind == plHedgedPL ? (confirmGreenUp || ctrl) : (params.Confirm || ctrl);
    // The market is noted before the dialog, so that the bet belongs to the market clicked on even
    // if the view changes while the user decides. It is turned into a usable pointer after the
    // dialog; null means that no bet is placed.
    const TBetMarket taken = TakeBetMarket();
    if (confirm) {
        IMarketViewHost* host = MarketViewHost();
        if (!ShowSingleBetConfirm(FSettings.get(), host ? host->HostSession() : nullptr, MarketView1,
                                  MarketView1->IndexOfContender(runner),
                                  QTextDocumentFragment::fromHtml(lbEventName->text()).toPlainText(),
                                  runner->ContenderName(), MarketView1->AHMarket(), record, false, false))
            return;
    }
    const std::shared_ptr<TAutoMarket> market = BetMarketOrTell(taken);
    if (!market)
        return;
    market->AsyncPlaceBets(record, true, false, 0, false, QString(), QString(), QString(), 0, true, UserLogEntry());
    ShowBusyCursorAsync();
}
