#pragma once

#include <model/color_utils.h>

#include <QDialog>

#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TColorButton;
class TIntEdit;
class TMarketViewFrame;
class TSettings;

// The market view's "Settings" dialog: P/L display, colours, live scores,
// race-card details, grid columns and weight of money, ladder layout and
// charts. Every change is written into the settings at once and applied to
// the market view that opened it; the caller restores its copy on Cancel.
class TViewSettingsForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TViewSettingsForm)

public:
    TViewSettingsForm(TSettings* settings, QWidget* button);

    void LoadControls();
    void SaveControls();
    // Under the button, kept inside the available area of its screen;
    // centred without a button.
    void PlaceUnderButton();

    TSettings* Settings = nullptr;
    TMarketViewFrame* MVFrame() const { return FMVFrame; }

    QTabWidget* PageControl1 = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    // Named controls (found by object name in tests as well).
    QCheckBox* chkManualShowPL = nullptr;
    QCheckBox* chkManualNetPL = nullptr;
    QCheckBox* chkDisplayWhatIf = nullptr;
    QCheckBox* chkUseCustomColorsInSwap = nullptr;
    QCheckBox* chkShowTennisLiveScore = nullptr;
    QCheckBox* chkShowFootballLiveScore = nullptr;
    QCheckBox* chkShowWoM = nullptr;
    QCheckBox* chkHighlightWoM = nullptr;
    QCheckBox* chkOldStyleWoM = nullptr;
    QCheckBox* chkShowLTPCol = nullptr;
    QCheckBox* chkHighlightLTP = nullptr;
    QCheckBox* chkShowVolumeCol = nullptr;
    QCheckBox* chkShowLeftChart = nullptr;
    QCheckBox* chkLadderShowPendingBets = nullptr;
    QCheckBox* chkLadderShowStopLosses = nullptr;
    QCheckBox* chkLadderHighlightLTP = nullptr;
    QCheckBox* chkLadderShowLastTradedAmt = nullptr;
    QCheckBox* chkShowLadderCharts = nullptr;
    QCheckBox* chkBFChartShowElapsedTime = nullptr;
    TColorButton* btnBackColor = nullptr;
    TColorButton* btnBPBackColor = nullptr;
    TColorButton* btnLayColor = nullptr;
    TColorButton* btnBPLayColor = nullptr;
    TColorButton* btnSwapBackColor = nullptr;
    TColorButton* btnSwapBPBackColor = nullptr;
    TColorButton* btnSwapLayColor = nullptr;
    TColorButton* btnSwapBPLayColor = nullptr;
    TColorButton* btnWoMColorIfLengthens = nullptr;
    TColorButton* btnWoMColorIfShortens = nullptr;
    TColorButton* btnVolumeColor = nullptr;
    TColorButton* btnPendingBetColor = nullptr;
    TColorButton* btnStopLossColor = nullptr;
    TIntEdit* edTennisFS = nullptr;
    TIntEdit* edFootballFS = nullptr;
    TIntEdit* edHighlightThreshold = nullptr;
    TIntEdit* edChartWidth = nullptr;
    TIntEdit* edBFChartHeight = nullptr;
    TIntEdit* edBFChartRefreshInterval = nullptr;
    QComboBox* cbVolumeData = nullptr;
    QComboBox* cbLeftChartType = nullptr;
    QRadioButton* rbHighlightBest3 = nullptr;
    QRadioButton* rbShowBars = nullptr;
    QRadioButton* rbSkelvorChart = nullptr;
    QRadioButton* rbBetfairChart = nullptr;
    QPushButton* btnResetToDefault = nullptr;
    QPushButton* btnResetToDefault3 = nullptr;
    QPushButton* btnResetDefault2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TBinding {
        std::function<void(const TSettings&)> Load;
        std::function<void(TSettings&)> Save;
    };
    void BuildControls();
    QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool TSettings::*field);
    TIntEdit* Int(QWidget* parent, const char* name, int min, int max, int TSettings::*field);
    TColorButton* Colour(QWidget* parent, const char* name, TColor TSettings::*field);
    void Changed();
    void UpdateEnabling();
    void ResetColours(std::initializer_list<TColor TSettings::*> fields);
    void ResetWoM();

    std::vector<TBinding> FBindings;
    QWidget* FParent = nullptr;
    TMarketViewFrame* FMVFrame = nullptr;
    bool FInUpdate = false;
};

// Opens the dialog on `settings` at `pageIndex` (0 "General", 1 "Grid",
// 2 "Ladder") under `button`; true after OK.
bool ShowViewSettings(TSettings* settings, QWidget* button, int pageIndex);
