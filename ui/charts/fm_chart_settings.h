#pragma once

#include <model/color_utils.h>

#include <QDialog>

#include <array>
#include <vector>

class QAction;
class QPushButton;
class QTabWidget;
class TCheckBoxEx;
class TColorButton;
class TIntEdit;
class TSettings;

// The window a chart dialog opens over: the active one, else the visible main
// window; none when neither exists.
QWidget* ChartDialogOwner();

// The help page of the dialog.
inline constexpr char ChartSettingsHelpTopic[] = "ChartSettingsDialog.htm";

// The pages of the dialog, in their order.
enum TChartSettingsPage {
    cpGeneral,
    cpCandlestick,
    cpBar,
    cpLine,
    cpVolume,
    ChartSettingsPageCount
};

// The colours and the line style of the price chart, page by page, each page
// with a reset to the look's defaults. Its controls carry their names as
// object names. It edits only its controls: LoadFromSettings fills them,
// StoreToSettings writes them back.
class TChartSettingsForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TChartSettingsForm)

public:
    explicit TChartSettingsForm(QWidget* parent = nullptr);
    ~TChartSettingsForm() override;

    void LoadFromSettings(const TSettings& settings);
    void StoreToSettings(TSettings& settings) const;

    // Puts the page's defaults for the current look into its controls.
    void ResetPage(TChartSettingsPage page);
    // Whether every control of the page holds its default.
    bool PageIsDefault(TChartSettingsPage page) const;

    QTabWidget* PageControl1 = nullptr;
    TColorButton* btnBackgroundColor = nullptr;
    TColorButton* btnGridColor = nullptr;
    TColorButton* btnBorderColor = nullptr;
    TColorButton* btnFrameColor = nullptr;
    TColorButton* btnAxisColor = nullptr;
    TColorButton* btnAxisLabelColor = nullptr;
    TColorButton* btnAxisTickColor = nullptr;
    TColorButton* btnUpCloseBodyColor = nullptr;
    TColorButton* btnUpCloseBorderColor = nullptr;
    TColorButton* btnUpCloseShadowColor = nullptr;
    TColorButton* btnDownCloseBodyColor = nullptr;
    TColorButton* btnDownCloseBorderColor = nullptr;
    TColorButton* btnDownCloseShadowColor = nullptr;
    TColorButton* btnUpCloseBarColor = nullptr;
    TColorButton* btnDownCloseBarColor = nullptr;
    TColorButton* btnPriceColor = nullptr;
    TIntEdit* edPenWidth = nullptr;
    TCheckBoxEx* chkShowPricePoints = nullptr;
    TColorButton* btnPricePointsColor = nullptr;
    TColorButton* btnVolumeColor = nullptr;
    std::array<QAction*, ChartSettingsPageCount> actReset {};
    std::array<QPushButton*, ChartSettingsPageCount> btnReset {};
    QAction* actHelp = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One colour button with the setting it edits.
    struct TColorControl {
        TChartSettingsPage Page;
        TColorButton* Button;
        TColor TSettings::*Field;
    };

    QWidget* AddColorButton(QWidget* page, TChartSettingsPage pageIndex, const char* name,
        TColor TSettings::*field, TColorButton*& button);
    void BuildPages();
    void BuildButtons();
    // The reset actions' enabled state, after every change of a control.
    void UpdateActions();
    void UpdatePricePointsColor();

    std::vector<TColorControl> FColors;
    bool FPlaced = false;
};

// Shows the dialog over the active window with the settings' values; on OK
// writes every control back and returns true. It neither applies nor stores
// the settings: the caller does.
bool ExecuteChartSettingsForm(TSettings& settings);
