#pragma once

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QFont>
#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QTimer;
class QToolButton;
class TBFArrow;
class TChartLook;
class TCollapsePanel;
class TInfoPanel;
class TLadderFrame;
class TLadderView;
class TGreeningUpButton;
class TMarketView;
class TSettings;
class TStakeButtonsFrame;
class TWhatIfPLLabel;

// The runner of one entry of a column's chooser, with what the chooser draws.
struct TLadderSelInfo {
    qint32 SelectionId = 0;
    double Handicap = 0;
    QString SelectionName;
    int FavNumber = -1;
    QString SaddleCloth;
    QString StallDraw;
    QImage Silk;
};

// What a ladder's bet sub-row holds.
enum TLadderBetKind : std::uint8_t { bkNone, bkUnmatchedBet, bkPendingBet, bkStopLoss, bkDisPendingBet, bkDisStopLoss };

// A bet or order dragged from one price to another.
using TChangeOddsEvent = std::function<void(TLadderFrame* sender, qint32 selectionId, double handicap,
                                            double oldOdds, double newOdds, TBidType betType, TLadderBetKind betKind)>;

// One column of the ladder page: the runner chooser, the runner's P/L, the
// information panel, the price ladder, a collapsible strip of stake buttons
// and a chart below. The market view fills it and reacts to its clicks; the
// column itself keeps the chooser's entries, the exchange chart, the
// last-traded-price flash and the dragging of bets. User-interface thread only.
class TLadderFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLadderFrame)

public:
    explicit TLadderFrame(QWidget* parent = nullptr);
    ~TLadderFrame() override;

    // ---- Runner chooser --------------------------------------------------------------------
    TLadderSelInfo* AddSelInfo(qint32 selectionId, double handicap, const QString& caption, int& index);
    TLadderSelInfo* FindSelInfo(qint32 selectionId, double handicap, int& index);
    TLadderSelInfo* GetSelInfo(int index) { return &FSelInfoList.at(static_cast<std::size_t>(index)); }
    int GetSelInfoCount() const { return static_cast<int>(FSelInfoList.size()); }
    void DeleteSelInfo(int index);
    void ClearSelections();
    // Makes the chooser's item count follow the entries; with `updateMaxW`
    // the race-card column width is measured again.
    void UpdateItemCount(bool updateMaxW);
    // Draws chooser item `index` (the closed box draws the current one).
    void DrawSelectionItem(QPainter& painter, const QRect& rect, int index, bool selected) const;
    int MaxRaceCardWidth() const { return FMaxW; }

    void SetCurrentSelection(qint32 selectionId, double handicap);
    bool GetCurrentSelection(qint32& selectionId, double& handicap) const;
    qint32 ExchangeId() const { return FExchangeId; }
    void SetExchangeId(qint32 value) { FExchangeId = value; }
    qint32 MarketId() const { return FMarketId; }
    void SetMarketId(qint32 value) { FMarketId = value; }

    // ---- Exchange chart -------------------------------------------------------------------
    // None (a null image) drops the stored chart.
    void SetBFChart(const QImage& chart, TDateTime lastRefreshed);
    void SetBFChartLastAttempt(TDateTime value) { FBFChartLastAttempt = value; }
    TDateTime GetBFChartLastAttempt() const { return FBFChartLastAttempt; }
    const QImage& BFChart() const { return FBFChart; }
    TDateTime BFChartLastRefreshed() const { return FBFChartLastRefreshed; }
    // Paints the chart below the ladder into plGraph.
    void DrawGraph(QPainter& painter, TMarketView* marketView);
    // Gives the chart box the height its picture takes at the column's width.
    void UpdateGraphHeight();
    // Whether the graph box would draw anything else than at the last call.
    bool GraphLookChanged(const TMarketView* marketView);

    // ---- Last traded price ------------------------------------------------------------------
    // Highlights for `highlightTime` ms; 0 keeps it until StopHighlightLTP.
    void HighlightLTP(double highlightOdds, double highlightAmount, TColor highlightColor, int highlightTime);
    void StopHighlightLTP();
    bool InHighlightLTP() const;

    void UpdateBFArrow();
    bool AdvGreenUpEnabled() const { return FAdvGreenUpEnabled; }
    void SetAdvGreenUpEnabled(bool value);
    // The width the column takes: the ladder's and the margins around it.
    int ColumnWidth() const;
    void UpdateColumnWidth();

    // The market view frame's settings and grid above this column; none
    // outside one.
    TSettings* GetViewSettings() const;
    TMarketView* GetGridView() const;

    TChangeOddsEvent OnChangeOdds;

    QGroupBox* gbLadder = nullptr;
    QComboBox* cbSelection = nullptr;
    QToolButton* btnGraph = nullptr;
    TWhatIfPLLabel* lbPL = nullptr;
    TGreeningUpButton* btnGreenUp = nullptr;
    QToolButton* btnAdvGreenUp = nullptr;
    QCheckBox* chkTradedVolume = nullptr;
    TInfoPanel* InfoPanel1 = nullptr;
    QWidget* plContainer = nullptr;
    QWidget* plLadder = nullptr;
    TLadderView* LadderView1 = nullptr;
    TCollapsePanel* CollapsePanel1 = nullptr;
    TBFArrow* BFArrow1 = nullptr;
    QLabel* lbInfo = nullptr;
    TStakeButtonsFrame* StakeButtonsFrame1 = nullptr;
    QWidget* plGraph = nullptr;

    // Dragging: the drag under way (tests read it).
    bool Dragging() const { return FDragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void DeferredLayout();
    static int GraphContentHeight(const QImage& picture, int width, int chartHeight);
    void btnGraphClick();
    void chkTradedVolumeClick();
    // The bet entry under a viewport point of the ladder; false when none.
    bool BetAt(QPoint point, double& odds, TBidType& side, TLadderBetKind& kind) const;
    // The price row of the same side's bet column under the point, when it
    // differs from the dragged bet's price.
    bool DropTarget(QPoint point, double& odds) const;
    bool LadderMouse(QEvent* event);
    void EndDrag();

    std::vector<TLadderSelInfo> FSelInfoList;
    int FMaxW = 0;
    // What FMaxW was measured from.
    QStringList FMeasuredTexts;
    QFont FMeasuredFont;
    qint32 FExchangeId = 0;
    qint32 FMarketId = 0;
    qint32 FSelectionId = 0;
    double FHandicap = 0;

    QImage FBFChart;
    std::unique_ptr<TChartLook> FGraphLook;
    std::size_t FGraphKey = 0;
    TDateTime FBFChartLastRefreshed = 0;
    TDateTime FBFChartLastAttempt = 0;

    QTimer* FHighlightTimer = nullptr;
    bool FAdvGreenUpEnabled = false;
    int FLastWidth = -1;
    bool FLayoutPosted = false;
    bool FLaidOut = false;

    // The drag source.
    bool FDragValid = false;
    bool FDragging = false;
    double FDragOdds = 0;
    TBidType FDragSide = btBack;
    TLadderBetKind FDragKind = bkNone;
    QPoint FDragPoint;
};

// Opens the price chart window of a column's runner; nothing without the
// market's price history.
class TAutoMarket;
void OpenLadderSelectionChart(const std::shared_ptr<TAutoMarket>& market, qint32 exchangeId, qint32 marketId,
                              qint32 selectionId, double handicap, TSettings* settings);

// The picture a column shows when the exchange has no chart for it.
QImage EmptyBFChartImage();
