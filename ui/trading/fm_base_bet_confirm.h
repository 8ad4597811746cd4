#pragma once

#include <model/color_utils.h>
#include <model/trading_types.h>
#include <ui/trading/dialog_market.h>

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TBetfair;
class TEventPriceData;
class TMarketView;
class TPriceListener;
class TRadioButtonEx;
class TSettings;

// One bet a dialog proposes, shown as a what-if bet in the grids.
struct TWhatIfBetSpec {
    qint32 SelectionId = 0;
    double Odds = 0;
    double Stake = 0;
    TBidType Side = btBack;
};

// What every bet confirmation dialog shares: the market's title, a one-row
// strip of the runner's live prices, Submit, Cancel and Help. A dialog lives
// for one entry call; it never places bets: its result is the bet record it
// hands back. User-interface thread only.
class TBaseBetConfirmForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseBetConfirmForm)

public:
    // The caller's view settings (may be none) are kept before anything is
    // built, so the derived dialogs' construction sees them.
    explicit TBaseBetConfirmForm(QWidget* owner = nullptr, TSettings* parentSettings = nullptr);
    ~TBaseBetConfirmForm() override;

    // A price cell of the strip was clicked; nothing here.
    virtual void PriceClicked(TBidType side, double odds);
    // Shows that runner in the strip.
    void SetSelection(qint32 selectionId, double handicap);
    // Binds the dialog to the grid it was opened from: listens to the
    // market's price history, copies the grid's display state into the strip
    // and gives the strip its own fixed layout. None unbinds nothing.
    void SetMarketView(TMarketView* view);
    // Rebuilds the title and the strip from the market the dialog was opened
    // for: the strip gets a copy of the runner, never the grid's own object.
    void RefreshSelection();
    // Shows or hides the strip; the dialog grows or shrinks by its band.
    void SetSelectionStripVisible(bool visible);
    bool SelectionStripVisible() const;
    // The title line: mark-up of the market helpers (see markup_text.h).
    void SetEventTitle(const QString& markup);
    // A profit or loss through the currency sign and "0.00", coloured for
    // the panel it sits on.
    void FormatDialogPL(QLabel* label, double value) const;
    // The persistence radio group's choice, and the reverse.
    TBetPersistence GetBetPersistence() const;
    void SetBetPersistence(TBetPersistence value);

    TMarketView* MarketView() const { return FMarketView; }
    // The market the dialog was opened for, its runners and terms.
    const TDialogMarket& DialogMarket() const { return FDialogMarket; }
    TEventPriceData* EventPriceData() const { return FEventPriceData.get(); }
    TPriceListener* Listener() const { return FListener; }
    qint32 SelectionId() const { return FSelectionId; }
    double Handicap() const { return FHandicap; }
    TSettings* Settings() const { return FSettings; }
    void SetBetfair(TBetfair* value) { FBetfair = value; }
    TBetfair* Betfair() const { return FBetfair; }
    void SetRow(int value) { FRow = value; }
    int Row() const { return FRow; }

    // The strip's handlers.
    void plSelectionCellClick(TMarketView* sender, int col, int row, bool leftMouseButtonPressed);
    void plSelectionShowChart(TMarketView* sender, qint32 selectionId, double handicap);

    QLabel* lbEventName;
    TMarketView* plSelection;
    QFrame* Bevel1;
    QPushButton* btnSubmit;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QAction* cmdHelp;
    // Made by the dialogs that offer a persistence choice.
    QGroupBox* gbBetPersistence = nullptr;
    TRadioButtonEx* rbCancel = nullptr;
    TRadioButtonEx* rbKeep = nullptr;
    TRadioButtonEx* rbTakeSP = nullptr;

protected:
    // The area between the strip and the buttons, for the dialog's own
    // controls.
    QWidget* Body() const { return FBody; }
    // Makes the "Bet Persistence" group with "None" checked.
    QGroupBox* CreatePersistenceGroup(QWidget* parent, const QString& cancelCaption);
    // Fixes the dialog's size to its contents; the dialogs call it once
    // their controls are in place.
    void FinishLayout();
    // For the dialogs the user sizes (instead of FinishLayout): no strip or
    // bevel, the body takes the room, and the size is kept with the place.
    void MakeSizeable(QSize minimum, QSize initial);
    // Replaces the what-if bets of the source grid (and of the strip) by
    // `bets` and recomputes them.
    void ShowWhatIfBets(const std::vector<TWhatIfBetSpec>& bets, bool alsoInStrip);
    // The help page of the dialog; none disables help.
    virtual QString HelpTopic() const { return QString(); }
    // Colours a panel (a frame that paints its own background).
    static void SetPanelColor(QWidget* panel, TColor color);
    static TColor PanelColor(const QWidget* panel);
    // Text colour of a label.
    static void SetLabelColor(QLabel* label, TColor color);

    void showEvent(QShowEvent* event) override;
    void done(int result) override;

    TSettings* FSettings;
    TBetfair* FBetfair = nullptr;
    int FRow = -1;

private:
    void StartPriceListening();
    void StopPriceListening();
    void CopyViewState();
    void PriceChanged();

    QPointer<TMarketView> FMarketView;
    TDialogMarket FDialogMarket;
    std::shared_ptr<TEventPriceData> FEventPriceData;
    TPriceListener* FListener = nullptr;
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    QWidget* FBody;
    QVBoxLayout* FLayout;
    bool FPlaced = false;
    bool FSizeable = false;
};

// Clears the source grid's what-if bets when an entry function ends, also
// by an exception. Declared after the dialog's owner, it runs before the
// dialog is freed.
class TWhatIfCleanup {
public:
    explicit TWhatIfCleanup(TMarketView* view);
    ~TWhatIfCleanup();
    TWhatIfCleanup(const TWhatIfCleanup&) = delete;
    TWhatIfCleanup& operator=(const TWhatIfCleanup&) = delete;

private:
    QPointer<TMarketView> FView;
};

// Prices equal as typed values (well within a cent).
bool SameValue(double a, double b);
