#pragma once

#include <vector>

#include <model/color_utils.h>
#include <model/trading_types.h>

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QWheelEvent;
class TContender;
class TBetfair;
class TCheckBoxEx;
class TFloatEdit;
class TIntEdit;
class TOddsEdit;
class TSettings;
class TWhatIfPLLabel;

// One runner of the dialogs that bet on several runners at once: the include
// box with the runner's name, odds, stake, profit or loss and the per-row
// inputs some dialogs show (required profit or liability, ratio, tick offset,
// swap to the other side's price). The owner creates one per runner, wires
// the events and decides which inputs are visible.
class TBetItemFrame : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetItemFrame)

public:
    // Columns of the row, for the owner's heads.
    static constexpr int kNameX = 4, kNameWidth = 176;
    static constexpr int kSwapX = 186, kSwapWidth = 40;
    static constexpr int kOddsX = 230, kOddsWidth = 84;
    static constexpr int kStakeX = 322, kStakeWidth = 84;
    static constexpr int kPLX = 412, kPLWidth = 112;
    static constexpr int kRatioX = 530, kRatioWidth = 72;
    static constexpr int kOffsetX = 608, kOffsetWidth = 64;
    static constexpr int kRowWidth = 680;
    static constexpr int kRowHeight = 30;

    // The view settings (may be none) give the side colours.
    TBetItemFrame(QWidget* owner, TSettings* parentSettings);

    // The stake when the row is ticked, else 0.
    double Stake() const;
    void SetStake(double value);
    // The stake as shown: through "0.##" and back.
    double GetRealStake() const;

    qint32 ContenderId() const { return FContenderId; }
    void SetContenderId(qint32 value) { FContenderId = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    TBetfair* Betfair() const { return FBetfair; }
    void SetBetfair(TBetfair* value);
    TBidType BidType() const { return FBidType; }
    // A change of side recolours the row.
    void SetBidType(TBidType value);
    TBetPersistence BetPersistence() const { return FBetPersistence; }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence = value; }
    TBetCategory BetCategory() const { return FBetCategory; }
    void SetBetCategory(TBetCategory value) { FBetCategory = value; }
    TSettings* Settings() const { return FSettings; }

    bool Checked() const;
    // The P/L label's colours for a background.
    static TColor PositivePLColor(TColor background);
    static TColor NegativePLColor(TColor background);

    void UpdateColors();
    void UpdateEnabled();
    void UpdateStakeLabel();
    // How often the row was recoloured, for the owner's checks.
    int ColorUpdates() const { return FColorUpdates; }

    std::function<void(TCheckBoxEx* sender)> OnContenderClick;
    std::function<void(TBetItemFrame* sender)> OnOffsetChange;
    std::function<void(TBetItemFrame* sender)> OnSwapClick;

    QWidget* plBackground;
    TCheckBoxEx* chkContender;
    TOddsEdit* OddsEdit1;
    TFloatEdit* edStake;
    QLabel* lbStake;
    TWhatIfPLLabel* ProfitLossLabel1;
    TFloatEdit* edPL;
    TFloatEdit* edRatio;
    TIntEdit* edOffset;
    TCheckBoxEx* chkSwap;

private:
    void chkContenderClick();
    void chkSwapClick();
    TColor BackgroundColor() const;

    qint32 FContenderId = 0;
    double FHandicap = 0;
    TBetfair* FBetfair = nullptr;
    TBidType FBidType = btBack;
    TBetPersistence FBetPersistence = bpNone;
    TBetCategory FBetCategory = bcE;
    TSettings* FSettings;
    int FColorUpdates = 0;
};

// The row of the green-up-all dialog: no swap box, a "Live Odds" box of its
// own in the swap box's place.
class TBetItemFrame2 : public TBetItemFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBetItemFrame2)

public:
    TBetItemFrame2(QWidget* owner, TSettings* parentSettings);

    TCheckBoxEx* chkLiveOdds;
};

// The scrolled list the dialogs keep their bet rows in: vertical scrolling
// only, the rows stacked from the top of `rows` (a vertical box layout with
// a closing stretch; insert rows before it).
QScrollArea* CreateBetRowArea(QWidget* parent, QWidget*& rows);
// One bet row per wheel notch, down for a turn towards the user.
void ScrollBetRows(QScrollArea* area, const QWheelEvent& wheel);
// The price a multi-runner row bets at: the runner's best price of the side
// asked for (the other side's with `swapped`), a tick beside the other side
// when that side is empty, then `offset` ticks up (above 0) or down, within
// 1.01 and 1000. Without any price a back row gets 1000 and a lay row 1.01.
double BetRowOdds(TBidType side, bool swapped, int offset, const TContender& runner);

// Shows each row's outcome on its P/L label: in a win market the result if
// that runner wins (the other rows' stakes lost or kept); in a place or
// each-way market the row's own bet by outcome.
void ShowBetRowOutcomes(const std::vector<TBetItemFrame*>& rows, TBidType side, bool placeMarket, bool eachWay,
    double eachWayDivisor);
