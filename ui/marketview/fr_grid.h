#pragma once

#include <model/color_utils.h>
#include <ui/trading/market_grid.h>

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QToolButton;
class TGreeningUpButton;
class TGridStakeButtonsFrame;
class TSettings;

// A rounded box of the grid header: fill and grey outline, with labels on it.
class TGridHeaderBox : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGridHeaderBox)

public:
    explicit TGridHeaderBox(QWidget* parent = nullptr);
    TColor Fill() const { return FFill; }
    void SetFill(TColor value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor FFill = clInfoBk;
};

// The "Grid" page of the market view: the price grid with a header strip
// whose boxes sit over the grid's column groups (book percentages, weight of
// money or starting price, last traded price, volume, green up all, the
// selection count with each-way terms) and the grid's stake-button strips
// above it. The market view talks to this one object: most properties and
// events go straight to the grid. User-interface thread only.
class TGridFrame : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TGridFrame)

public:
    using TNotifyEvent = std::function<void(TGridFrame* sender)>;

    // The widest a strip of stake buttons gets on either side.
    static constexpr int MaxStripButtons = 10;
    // The outline of the header strip (#A0A0A4).
    static constexpr TColor HeaderBorderColor = 0xA4A0A0;

    explicit TGridFrame(QWidget* parent = nullptr);
    ~TGridFrame() override;

    // Re-lays the header boxes over the grid's current columns and scroll offset.
    void AlignHeader();
    void UpdateClassicBookPerc();
    void UpdateSelCount();
    void UpdateSPBtnCols();
    void UpdateGridMode();
    void UpdateHeaderCaptions();
    // The view settings of the market view frame that owns this one, none
    // for another owner.
    TSettings* GetViewSettings() const;

    // The stake-strip layout rule: buttons per side for a strip of `room`
    // pixels (without the close and space panels) at `pitch`.
    static int StripButtonsPerSide(int room, int pitch);

    // ---- Properties --------------------------------------------------------

    bool ShowBSP() const { return FShowBSP; }
    void SetShowBSP(bool value);
    bool ShowWoM() const { return FShowWoM; }
    void SetShowWoM(bool value);
    bool BSPMarket() const { return MarketView1->BSPMarket(); }
    void SetBSPMarket(bool value);
    int InplayDelay() const { return MarketView1->InplayDelay(); }
    void SetInplayDelay(int value);
    bool ShowStakeButtons() const;
    void SetShowStakeButtons(bool value);

    // ---- Events ------------------------------------------------------------

    TNotifyEvent OnGreenUpAllClick;
    TNotifyEvent OnCloseStakeButtons;

    // ---- Children ------------------------------------------------------------

    QWidget* plStakeButtons = nullptr;
    TGridStakeButtonsFrame* BackStakeButtons = nullptr;
    TGridStakeButtonsFrame* LayStakeButtons = nullptr;
    QWidget* plSpace = nullptr;
    QWidget* plCloseBtn = nullptr;
    QToolButton* btnClose = nullptr;
    QWidget* plHeader = nullptr;
    QLabel* lbSelCount = nullptr;
    TGridHeaderBox* plLeftHeader = nullptr;
    QLabel* lbBackBookPerc = nullptr;
    QLabel* lbBack = nullptr;
    TGridHeaderBox* plRightHeader = nullptr;
    QLabel* lbLay = nullptr;
    QLabel* lbLayBookPerc = nullptr;
    TGridHeaderBox* plWoM = nullptr;
    QLabel* lbWoM = nullptr;
    TGridHeaderBox* plLTPVol = nullptr;
    QLabel* lbLTPVol = nullptr;
    TGridHeaderBox* plVol = nullptr;
    QLabel* lbVol = nullptr;
    TGreeningUpButton* btnGreenUpAll = nullptr;
    TMarketView* MarketView1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // On a page not shown the header is laid out when the page comes up.
    bool OnHiddenPage() const { return !isVisibleTo(window()); }
    // Opens the runner's price chart when the grid asks for it.
    void MarketView1ShowChart(TMarketView* sender, qint32 selectionId, double handicap);
    void BuildControls();
    void plStakeButtonsResize();
    void StakeButtonsClick(TGridStakeButtonsFrame* sender, bool rightClick);
    void btnCloseClick();
    // Puts a box over columns [first, last] (inset as the box kind wants).
    void PlaceOver(QWidget* box, int first, int last, int leftInset, int widthAdjust);
    // A label centred vertically in its parent.
    static void CentreVertically(QLabel* label);

    bool FShowWoM = true;
    bool FShowBSP = false;
};
