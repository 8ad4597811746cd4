#pragma once

#include <automation/auto_market.h>
#include <model/date_time.h>

#include <QWidget>

#include <memory>
#include <vector>

class QListWidget;
class QTimer;

// While bets of an in-play market wait out the exchange's in-play delay, a
// small tool window lists one row per request in progress, newest first, and
// goes away by itself once none is left. It refreshes twice a second, on the
// user-interface thread.
class TInPlayProgressForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TInPlayProgressForm)

public:
    explicit TInPlayProgressForm(QWidget* parent);
    ~TInPlayProgressForm() override;

    // Watches the market (once); refreshes at once when the last refresh is
    // more than a second old.
    void AddMarket(const std::shared_ptr<TAutoMarket>& market);
    void RemoveMarket(const TAutoMarket* market);
    // Lists the watched markets' requests in progress; with none left the
    // window goes (deferred) and the process forgets it.
    void UpdateInplayProgress();

    int MarketCount() const { return static_cast<int>(FMarkets.size()); }
    // The request behind a row; none outside the rows.
    const TTransReqItem* RowItem(int row) const;

    QListWidget* lvInPlayProgress = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FitAndShow();
    void Release();

    std::vector<std::weak_ptr<TAutoMarket>> FMarkets;
    std::vector<TTransReqItem> FRows;
    TDateTime FLastUpdate = 0;
    bool FPlaced = false;
    bool FReleased = false;
};

// Called when a request joins an in-play market's transactions, and when the
// main window switches to a market: the window is made when there is none.
void InPlayProgressAddMarket(const std::shared_ptr<TAutoMarket>& market);
// Called when a market view leaves its market.
void InPlayProgressRemoveMarket(const TAutoMarket* market);
// The window; none when there is none.
TInPlayProgressForm* InPlayProgressForm();
