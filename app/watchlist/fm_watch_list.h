#pragma once

#include <app/watchlist/watch_list_rows.h>
#include <model/market_notifier.h>

#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class ISettingsStore;
class QAction;
class QComboBox;
class QPainter;
class QLabel;
class QTreeWidgetItem;
class TCustomListViewEx;
class TAutoStrategy;
class TReadOnlyMarket;
class TWatchListForm;

// The watch list's one listener on every shown market: each refresh of bets,
// market or prices, and each change of the pending bets, is passed on.
class TMyMarketListener : public TMarketListener {
public:
    using TMarketChangeNotify = std::function<void(TReadOnlyMarket* market)>;
    TMarketChangeNotify OnMarketChange;

    void HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error) override;
    void HandleRefreshPendingBets(TBaseMarketNotifier* sender) override;

private:
    void Fire(TBaseMarketNotifier* sender);
};

inline constexpr char WLCaption[] = "Market Watch List";

// The Market Watch List window: one row per watched market, refreshed by its
// markets' notices and by a pass each second that follows the list's
// membership, the active market, the total and the order. At most one
// exists. User-interface thread only.
class TWatchListForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWatchListForm)

public:
    // `layoutStore`: where the column layout is kept (the program's settings
    // when none); `ppi`: the screen's pixels per inch (the screen's own when
    // 0).
    explicit TWatchListForm(QWidget* owner = nullptr, ISettingsStore* layoutStore = nullptr, double ppi = 0);
    ~TWatchListForm() override;

    // Recomputes the row of the market (none, or no row: nothing).
    void UpdateMarketLI(TReadOnlyMarket* market);
    // Frees the in-place strategy chooser when there is one.
    void ReleaseStrCombo();
    // The refresh boxes are disabled while logged in with the Stream API.
    void UpdateCtrls();
    void RebuildList();
    void RefreshList();
    // The text the copy command puts on the clipboard.
    QString GetSelectionAsText() const;
    int ClosedCount() const { return FClosedCount; }
    double TotalPL() const { return FTotalPL; }
    QString StatusText() const;
    const TColumnsArray& Columns() const { return FColumns; }
    // Shows the visible columns again after a change of FColumns.
    void SetupColumns();
    // The Select Columns dialog and what follows it.
    void SelectColumns();
    // The sort column's id; -1 when unsorted.
    int SortColId() const;
    // The cell of a row by column id ("" when hidden).
    QString CellOf(const QTreeWidgetItem* item, int id) const;
    int ImageOf(const QTreeWidgetItem* item) const;
    // The market of a row; none once it left the list.
    std::shared_ptr<TAutoMarket> MarketOf(const QTreeWidgetItem* item) const;
    // The status bar's drawing.
    void PaintStatus(QPainter& painter, const QRect& rect) const;
    // Where "Total P/L:" ends (status bar coordinates); -1 while hidden.
    int TotalPLAnchor() const;
    const TWatchListColumnMap& Map() const { return FMap; }
    // Owner and stay-on-top as "Always on Top" and "Independent Window" say.
    void ApplyWindowStyle();

    TCustomListViewEx* lvMarkets = nullptr;
    QComboBox* cbStartRefreshing = nullptr;
    QComboBox* cbStopRefreshing = nullptr;
    QWidget* StatusBar = nullptr;
    QComboBox* FStrCombo = nullptr;
    QTimer Timer1;
    QAction* cmdGotoMarket = nullptr;
    QAction* cmdRemoveSelected = nullptr;
    QAction* cmdRemoveClosed = nullptr;
    QAction* cmdSelectAll = nullptr;
    QAction* cmdSelectNone = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* cmdClose = nullptr;
    QAction* cmdAssignStrategy = nullptr;
    QAction* cmdSelectColumns = nullptr;
    QAction* cmdAlwaysOnTop = nullptr;
    QAction* cmdIndependentWindow = nullptr;
    QWidget* btnAssignStrategy = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void FitDefaultWidths();
    void UpdateActions();
    TLIData ComputeRow(TAutoMarket& market);
    bool UpdateLI(QTreeWidgetItem* item, TAutoMarket& market);
    QTreeWidgetItem* AddRow(const std::shared_ptr<TReadOnlyMarket>& market);
    void WriteRow(QTreeWidgetItem* item, const TLIData& row);
    TLIData RowOf(const QTreeWidgetItem* item) const;
    void LoadLayout();
    void SaveLayout();
    void AssignStrategy();
    void AssignToRow(QTreeWidgetItem* row, const std::shared_ptr<TAutoStrategy>& strategy);
    void SortList();
    void RecountClosed();
    void RemoveRows(const std::vector<QTreeWidgetItem*>& rows);
    void GotoMarket();
    void StrComboAt(QTreeWidgetItem* item);
    void CacheCurrSign();
    void StopListening(const QTreeWidgetItem* item);

    TColumnsArray FColumns;
    TWatchListColumnMap FMap;
    int FSortCol = 0;
    bool FSortAsc = true;
    bool FResort = false;
    bool FInUpdate = false;
    bool FDestroying = false;
    int FClosedCount = 0;
    double FTotalPL = 0;
    bool FNetPL = false;
    QString FCurrSign;
    bool FCurrSignOK = false;
    std::unique_ptr<TMyMarketListener> FMarketListener;
    std::unique_ptr<ISettingsStore> FOwnedStore;
    ISettingsStore* FStore = nullptr;
    double FPpi = 96;
    // The markets the listener is registered with, by row key.
    std::map<quintptr, std::weak_ptr<TReadOnlyMarket>> FListened;
};

// The one window: made and shown (restored when minimised).
void ShowWatchList();
// Closes the window when it exists (the main window closes).
void CloseWatchList();
// The window while it exists.
TWatchListForm* WatchListForm();
