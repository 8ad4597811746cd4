#pragma once

#include <model/color_utils.h>

#include <QDialog>

#include <vector>

class QPushButton;
class QTabWidget;
class TCheckBoxEx;
class TColorButton;
class TIntEdit;
class TSettings;

inline constexpr char OverviewChartSettingsHelpTopic[] = "Market_Overview_Chart_Settings_Dialog.htm";

// The overview chart's colours, pen width and price points, each page with a
// reset to the look's defaults. It edits only its controls.
class TOverviewChartSettingsForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOverviewChartSettingsForm)

public:
    explicit TOverviewChartSettingsForm(QWidget* parent = nullptr);
    ~TOverviewChartSettingsForm() override;

    void LoadFromSettings(const TSettings& settings);
    void StoreToSettings(TSettings& settings) const;
    void ResetGeneral();
    void ResetLine();
    bool GeneralIsDefault() const;
    bool LineIsDefault() const;

    QTabWidget* PageControl1 = nullptr;
    TColorButton* btnBackgroundColor = nullptr;
    TColorButton* btnGridColor = nullptr;
    TColorButton* btnBorderColor = nullptr;
    TColorButton* btnFrameColor = nullptr;
    TColorButton* btnAxisColor = nullptr;
    TColorButton* btnAxisLabelColor = nullptr;
    TColorButton* btnAxisTickColor = nullptr;
    TIntEdit* edPenWidth = nullptr;
    TCheckBoxEx* chkShowPricePoints = nullptr;
    QPushButton* btnResetGeneral = nullptr;
    QPushButton* btnResetLine = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

private:
    struct TColorControl {
        TColorButton* Button;
        TColor TSettings::*Field;
    };
    void UpdateActions();

    std::vector<TColorControl> FColors;
};

// Shows the dialog over the active window with the settings' values; on OK
// writes the controls back and returns true. The caller writes the settings.
bool EditOverviewChartSettings(TSettings& settings);
