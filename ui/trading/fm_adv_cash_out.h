#pragma once

#include <ui/trading/adv_green_up.h>
#include <ui/trading/dialog_market.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class TAutoMarket;
class TEventPriceData;
class TMarketView;
class TPriceListener;
class TSettings;
class TAdvCashOutForm;

// The preset ratios: five rows, painted, the row under the pointer lit.
class TAdvCashOutTable final : public QWidget {
    Q_OBJECT
public:
    explicit TAdvCashOutTable(TAdvCashOutForm* form);
    static constexpr int RowCount = 5;
    int RowHeight() const;
    // The row at `pos`, -1 outside the rows.
    int RowAt(QPoint pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TAdvCashOutForm* FForm;
};

// A drop-down window that splits a runner's result by a chosen ratio and
// places the bet that does it. Deletes itself when closed.
class TAdvCashOutForm final : public QWidget {
    Q_OBJECT
public:
    explicit TAdvCashOutForm(TSettings* settings);
    ~TAdvCashOutForm() override;

    void Setup(TMarketView* view, qint32 exchangeId, qint32 marketId, qint32 selectionId,
               double handicap, double fixedPrice);
    // Reads the runner's prices and profit or loss again and redraws.
    void Refresh();

    // The bet of ratio `ratio` on the current figures.
    std::optional<TAdvGreenUpBet> NewBet(int ratio) const;
    int CurrRow() const { return FCurrRow; }
    int SliderRatio() const;
    bool EachWay() const { return FEachWay; }
    double CurrPLIfWin() const { return FCurrPLIfWin; }
    double CurrPLIfPlace() const { return FCurrPLIfPlace; }
    double CurrPLIfLose() const { return FCurrPLIfLose; }
    int HeadLeft(int column) const;
    const TEventPriceData* PriceData() const { return FEPD.get(); }

    void SetCurrRow(int row);
    // A release on the table: that row's ratio is placed; then the window closes.
    void TableRelease(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void StartListening();
    void StopListening();
    void SliderChanged();
    void UpdateNewBet();
    void PlacePrcBet(int ratio);
    void LayoutHeads();
    int ShownRatio() const;

    TSettings* FSettings;
    QPointer<TMarketView> FMarketView;
    // The market the window was opened for, with its terms.
    TDialogMarket FDialogMarket;
    qint32 FExchangeId = 0;
    qint32 FMarketId = 0;
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    double FFixedPrice = 0;
    std::shared_ptr<TAutoMarket> FMarket;
    std::shared_ptr<TEventPriceData> FEPD;
    TPriceListener* FPriceListener = nullptr;
    double FCurrPLIfWin = 0;
    double FCurrPLIfPlace = 0;
    double FCurrPLIfLose = 0;
    double FCurrBackOdds = 0;
    double FCurrLayOdds = 0;
    int FCurrRow = -1;
    bool FPrcInChange = false;
    bool FEachWay = false;
    bool FWasActive = false;

    QWidget* plHeader;
    QLabel* Label1;
    QLabel* lbHeaderPLIfWin;
    QLabel* lbHeaderPLIfPlace;
    QLabel* lbHeaderPLIfLose;
    TAdvCashOutTable* StringGrid1;
    QLabel* lbPrc;
    QLabel* lbPLIfWin;
    QLabel* lbPLIfPlace;
    QLabel* lbPLIfLose;
    QSlider* edPrc;
    QLabel* lbNewBet;
    QPushButton* btnOk;
};

// Opens (or reuses) the one window at screen point `point`, flipped above or
// left of it to stay on that screen's work area.
void ShowAdvCashOut(TMarketView* view, QPoint point, qint32 exchangeId, qint32 marketId,
                    qint32 selectionId, double handicap, double fixedPrice, TSettings* settings);
// The open window, if any.
TAdvCashOutForm* AdvCashOutForm();
