#pragma once

#include <app/watchlist/watch_list_rows.h>
#include <model/market_notifier.h>

#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QTreeWidgetItem;
class TCustomListViewEx;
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
    explicit TWatchListForm(QWidget* owner = nullptr);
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

    TCustomListViewEx* lvMarkets = nullptr;
    QComboBox* cbStartRefreshing = nullptr;
    QComboBox* cbStopRefreshing = nullptr;
    QLabel* StatusBar = nullptr;
    QComboBox* FStrCombo = nullptr;
    QTimer Timer1;
    QAction* cmdGotoMarket = nullptr;
    QAction* cmdRemoveSelected = nullptr;
    QAction* cmdRemoveClosed = nullptr;
    QAction* cmdSelectAll = nullptr;
    QAction* cmdSelectNone = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* cmdClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void UpdateActions();
    TLIData ComputeRow(TAutoMarket& market);
    bool UpdateLI(QTreeWidgetItem* item, TAutoMarket& market);
    QTreeWidgetItem* AddRow(const std::shared_ptr<TReadOnlyMarket>& market);
    void WriteRow(QTreeWidgetItem* item, const TLIData& data);
    TLIData RowOf(const QTreeWidgetItem* item) const;
    std::shared_ptr<TAutoMarket> MarketOf(const QTreeWidgetItem* item) const;
    QString CellOf(const QTreeWidgetItem* item, int id) const;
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
    // The markets the listener is registered with, by row key.
    std::map<quintptr, std::weak_ptr<TReadOnlyMarket>> FListened;
};

// The one window: made and shown (restored when minimised).
void ShowWatchList();
// Closes the window when it exists (the main window closes).
void CloseWatchList();
// The window while it exists.
TWatchListForm* WatchListForm();
