#pragma once

#include <model/trading_types.h>
#include <ui/marketview/click_bet_plan.h>

#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class TBalanceFrame;
class TFloatEdit;
class TIntEdit;

// The row of the main window's parameters panel that decides how a manual
// click on a price trades. One set for the whole program: the market views
// read the controls at the moment they build a bet, and every value is also
// an option, written to the settings at each change.
class TTradingPanel : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTradingPanel)

public:
    // The panel's width at 96 dpi.
    static constexpr int DesignedWidth = 983;

    explicit TTradingPanel(QWidget* parent = nullptr);
    ~TTradingPanel() override;

    // The account panel's balance frame, whose collapsed state is the option
    // BalanceVisible (shown = not collapsed); its button then stores it.
    void SetBalanceFrame(TBalanceFrame* frame);

    // Sets every control from its option with no change handler writing
    // anything, then runs the enabling rules, the refresh time and
    // `afterRestore` (the main window's options), still restoring. The flag
    // is cleared even when a step fails.
    void RestoreSettings(const std::function<void()>& afterRestore = {});
    bool InRestoreSettings() const { return FInRestoreSettings; }
    // Writes the options unless restoring.
    void SaveSettings();

    // "Keep" bpIP, "Take SP" bpSP, "Cancel" and no selection bpNone.
    TBetPersistence GetBetPersistence() const;
    // Every value a click on a price reads, as the controls stand now.
    TClickTradingParams ClickParams() const;

    // The enabling rules.
    void UpdateTradingCtrls();
    void UpdateFillOrKillCtrls();
    // The "Refresh Time" group: enabled while not logged in or in API-NG mode.
    void UpdateRefreshTimeCtrls(bool enabled);
    // The polling market manager's refresh time from the edit (seconds times
    // 1000, rounded); nothing for the stream manager or none.
    void ApplyRefreshTime();
    // The edit's value in whole milliseconds.
    int RefreshTimeMs();

    // The controls, read by the market views at each click.
    TFloatEdit* edManualBackStake = nullptr;
    QCheckBox* chkBackStakeIsProfit = nullptr;
    TFloatEdit* edManualLayStake = nullptr;
    QCheckBox* chkLayStakeIsLiability = nullptr;
    QGroupBox* gbRefreshTime = nullptr;
    TFloatEdit* edManualTimeInterval = nullptr;
    QCheckBox* chkManualConfirm = nullptr;
    QCheckBox* chkConfirmGreeningUp = nullptr;
    QCheckBox* chkSwap = nullptr;
    QComboBox* cbBetPersistence = nullptr;
    QCheckBox* chkManualTrading = nullptr;
    TIntEdit* edManualOffset = nullptr;
    QCheckBox* chkManualSmartBets = nullptr;
    QCheckBox* chkRepeatOnSuccess = nullptr;
    TIntEdit* edRepeatCount = nullptr;
    QCheckBox* chkStopLoss = nullptr;
    TIntEdit* edSafety = nullptr;
    TIntEdit* edPlaceStopAt = nullptr;
    QCheckBox* chkTrailingSL = nullptr;
    QCheckBox* chkAutoSLSmartBets = nullptr;
    QCheckBox* chkFillOrKill = nullptr;
    TIntEdit* edFillOrKillDelay = nullptr;
    // The right end of the last group, where the account panel follows.
    QWidget* plFillOrKill = nullptr;

    // Each inverts its check box; the box's own handler then stores it.
    QAction* cmdToggleBackStakeIsProfit = nullptr;
    QAction* cmdToggleLayStakeIsLiability = nullptr;
    QAction* cmdToggleTrading = nullptr;
    QAction* cmdToggleConfirm = nullptr;
    QAction* cmdToggleConfirmGreeningUp = nullptr;

private:
    // Sets a flag for a scope, also when the scope is left by an exception.
    class TRestoreScope {
    public:
        explicit TRestoreScope(bool& flag)
            : FFlag(flag)
        {
            FFlag = true;
        }
        ~TRestoreScope() { FFlag = false; }
        TRestoreScope(const TRestoreScope&) = delete;
        TRestoreScope& operator=(const TRestoreScope&) = delete;

    private:
        bool& FFlag;
    };

    void BuildControls();
    // Connects a check box: its option's setter, then the options written.
    void BindCheckBox(
        QCheckBox* box, std::function<void(bool)> store, void (TTradingPanel::*before)() = nullptr);
    void BindToggle(QAction*& action, const char* name, QCheckBox* box);
    // Runs the handler's body unless restoring; writes the options after it.
    void Store(const std::function<void()>& store);
    void btnShowHideBalanceClick();

    TBalanceFrame* FBalanceFrame = nullptr;
    bool FInRestoreSettings = false;
};
