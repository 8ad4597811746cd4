#pragma once

#include <QWidget>

#include <memory>

class QAction;
class TAutoMarket;
class TMarketViewFrame;
class TSettings;

// A market taken out of the main window into a top-level window of its own
// (its own task-bar entry), hosting one market view. While it is open the
// market stays in the market manager's refresh list; closing the window
// frees it and either hands the market back to the main window or lets the
// manager drop it. User-interface thread only.
class TMarketViewForm : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketViewForm)

public:
    // Where the windows keep their size and position.
    static constexpr char PlacementName[] = "MarketViewForm";
    static constexpr char HelpTopic[] = "Market_View_Form.htm";

    // A parentless window, deleted when closed, registered with the main
    // window for its life.
    TMarketViewForm();
    ~TMarketViewForm() override;

    // The hosted frame (the window owns it): pages, market and right pane as
    // given; its settings start from `settings`, which become their parent.
    void InitMarketViewForm(const std::shared_ptr<TAutoMarket>& market, int mainPageIndex,
                            int rightPageIndex, bool showRightPane, TSettings* settings);
    TMarketViewFrame* MVFrame() const { return FMVFrame; }

    // Read when the window goes: show its market in the main window, with
    // the right pane shown or hidden.
    bool SwitchToMarket() const { return FSwitchToMarket; }
    void SetSwitchToMarket(bool value) { FSwitchToMarket = value; }
    bool ShowRightPanel() const { return FShowRightPanel; }
    void SetShowRightPanel(bool value) { FShowRightPanel = value; }

    // "hh:nn <event>" of the market, then " - SIMULATION MODE" in simulation.
    void UpdateFormCaption();

    QAction* cmdClose = nullptr;
    QAction* cmdHelp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormActivate();
    void FormDestroy();

    TMarketViewFrame* FMVFrame = nullptr;
    bool FSwitchToMarket = false;
    bool FShowRightPanel = false;
    bool FPlaced = false;
};

// Opens a separate window on the market (not modal) and returns it; a failing
// set-up frees the window and passes the error on.
TMarketViewForm* OpenMarketViewForm(const std::shared_ptr<TAutoMarket>& market, int mainPageIndex,
                                    int rightPageIndex, bool showRightPane, TSettings* settings);
