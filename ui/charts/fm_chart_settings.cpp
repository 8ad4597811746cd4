/*
 * Builds and runs a modal dialog that edits the chart part of a TSettings: colours on five tabs
 * plus the line chart's pen width and point switch. Values travel from the settings into the
 * controls on load and back on OK, so the controls hold the working copy and Cancel leaves the
 * settings as they were. The colour buttons are registered in FColors with their page and settings
 * field, and loading, storing, resetting and the check against defaults loop over that list. Each
 * change in a control ends in UpdateActions, which enables a page's reset action while that page
 * differs from its defaults. The pages must be built before the button row, which is added to the
 * layout they create.
 */
#include <ui/charts/fm_chart_settings.h>

#include <model/view_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/login/form_helpers.h>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The line chart's own defaults besides its colours.
constexpr int DefaultPenWidth = 1;
constexpr bool DefaultShowPoints = true;

// This table and the three below are indexed by TChartSettingsPage, as the pages are, so their
// entries must stay in the order of that enum.
constexpr const char* PageCaptions[ChartSettingsPageCount]
    = {"General", "Candlestick Chart", "Bar Chart", "Line Chart", "Volume Chart"};
constexpr const char* PageNames[ChartSettingsPageCount]
    = {"tsGeneral", "tsCandlestickChart", "tsBarChart", "tsLineChart", "tsVolumeChart"};
constexpr const char* ResetActionNames[ChartSettingsPageCount] = {"actResetGeneral",
    "actResetCandlestickChart", "actResetBarChart", "actResetLineChart", "actResetVolumeChart"};
constexpr const char* ResetButtonNames[ChartSettingsPageCount] = {"btnResetGeneral",
    "btnResetCandlestickChart", "btnResetBarChart", "btnResetLineChart", "btnResetVolumeChart"};

// Label and control side by side in the next row of a grid.
void AddRow(QGridLayout* grid, QWidget* parent, const char* caption, QWidget* control)
{
    // A new QGridLayout already counts one row, so the first control lands in row 1 and row 0
    // stays empty and without height; later calls get 2, 3 and so on.
    const int row = grid->rowCount();
    auto* label = new QLabel(Tr(caption), parent);
    // The buddy lets a mnemonic in a translated caption move the focus to the control.
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1, Qt::AlignLeft);
}

} // namespace

// Picks the dialog's parent: the active window first, else a visible main window. With neither the
// result is null, and the dialog opens without a parent.
QWidget* ChartDialogOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(window) && window->isVisible())
            return window;
    return nullptr;
}

// BuildPages has to run first because it creates the dialog's layout, which BuildButtons extends
// and the size constraint is set on. The two updates at the end bring the enabled states in line
// with the controls' initial values.
TChartSettingsForm::TChartSettingsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ChartSettingsForm"));
    setWindowTitle(Tr("Chart Settings"));
    BuildPages();
    BuildButtons();
    // A fixed dialog border: the dialog keeps the size its contents ask for.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    UpdatePricePointsColor();
    UpdateActions();
}

TChartSettingsForm::~TChartSettingsForm() = default;

// Makes a colour button and ties it to one settings field through a pointer to member. The button
// is returned for the layout and also stored in the caller's member through the reference. A
// colour added this way is loaded, stored, reset and compared without further code.
QWidget* TChartSettingsForm::AddColorButton(QWidget* page, TChartSettingsPage pageIndex,
    const char* name, TColor TSettings::*field, TColorButton*& button)
{
    button = Named(new TColorButton(page), name);
    // The button has its designed size and no size hint of its own.
    button->setFixedSize(button->size());
    button->OnChange = [this](TCustomColorButton*) { UpdateActions(); };
    // The page recorded here decides which reset button covers the colour; it is independent of
    // the widget the button sits in.
    FColors.push_back({pageIndex, button, field});
    return button;
}

// Creates the controls page by page, then gives each page its reset action and button. Those come
// last so that they sit below the page's controls.
void TChartSettingsForm::BuildPages()
{
    auto* main = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // Every page's tab in full: the dialog is as wide as they need.
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setElideMode(Qt::ElideNone);
    main->addWidget(PageControl1);

    std::array<QWidget*, ChartSettingsPageCount> pages {};
    std::array<QVBoxLayout*, ChartSettingsPageCount> pageLayouts {};
    for (int i = 0; i < ChartSettingsPageCount; ++i) {
        pages[i] = Named(new QWidget(PageControl1), PageNames[i]);
        pageLayouts[i] = new QVBoxLayout(pages[i]);
    }
    const auto grid = [&](int page) {
        auto* layout = new QGridLayout;
        layout->setColumnMinimumWidth(0, 150);
        pageLayouts[page]->addLayout(layout);
        return layout;
    };
    // The button is created while the arguments of AddRow are evaluated, so the form's member is
    // already set when the row is laid out.
    const auto colorRow
        = [&](QGridLayout* layout, QWidget* parent, TChartSettingsPage page, const char* caption,
              const char* name, TColor TSettings::*field, TColorButton*& button) {
              AddRow(layout, parent, caption, AddColorButton(parent, page, name, field, button));
          };

    QGridLayout* general = grid(cpGeneral);
    QWidget* p = pages[cpGeneral];
    colorRow(general, p, cpGeneral, "Background Colour", "btnBackgroundColor",
        &TSettings::FBackgroundColor, btnBackgroundColor);
    colorRow(
        general, p, cpGeneral, "Grid Colour", "btnGridColor", &TSettings::FGridColor, btnGridColor);
    colorRow(general, p, cpGeneral, "Border Colour", "btnBorderColor", &TSettings::FBorderColor,
        btnBorderColor);
    colorRow(general, p, cpGeneral, "Frame Colour", "btnFrameColor", &TSettings::FFrameColor,
        btnFrameColor);
    colorRow(
        general, p, cpGeneral, "Axis Colour", "btnAxisColor", &TSettings::FAxisColor, btnAxisColor);
    colorRow(general, p, cpGeneral, "Axis Label Colour", "btnAxisLabelColor",
        &TSettings::FAxisLabelColor, btnAxisLabelColor);
    colorRow(general, p, cpGeneral, "Axis Tick Colour", "btnAxisTickColor",
        &TSettings::FAxisTickColor, btnAxisTickColor);

    // This page has two group boxes in place of the plain grid. Their buttons have the boxes as
    // parents but are registered under cpCandlestick, so one reset covers both.
    p = pages[cpCandlestick];
    auto* upBox = Named(new QGroupBox(Tr("Up Close"), p), "gbUpClose");
    auto* upGrid = new QGridLayout(upBox);
    upGrid->setColumnMinimumWidth(0, 138);
    colorRow(upGrid, upBox, cpCandlestick, "Body Colour", "btnUpCloseBodyColor",
        &TSettings::FUpCloseBodyColor, btnUpCloseBodyColor);
    colorRow(upGrid, upBox, cpCandlestick, "Border Colour", "btnUpCloseBorderColor",
        &TSettings::FUpCloseBorderColor, btnUpCloseBorderColor);
    colorRow(upGrid, upBox, cpCandlestick, "Shadow Colour", "btnUpCloseShadowColor",
        &TSettings::FUpCloseShadowColor, btnUpCloseShadowColor);
    auto* downBox = Named(new QGroupBox(Tr("Down Close"), p), "gbDownClose");
    auto* downGrid = new QGridLayout(downBox);
    downGrid->setColumnMinimumWidth(0, 138);
    colorRow(downGrid, downBox, cpCandlestick, "Body Colour", "btnDownCloseBodyColor",
        &TSettings::FDownCloseBodyColor, btnDownCloseBodyColor);
    colorRow(downGrid, downBox, cpCandlestick, "Border Colour", "btnDownCloseBorderColor",
        &TSettings::FDownCloseBorderColor, btnDownCloseBorderColor);
    colorRow(downGrid, downBox, cpCandlestick, "Shadow Colour", "btnDownCloseShadowColor",
        &TSettings::FDownCloseShadowColor, btnDownCloseShadowColor);
    pageLayouts[cpCandlestick]->addWidget(upBox);
    pageLayouts[cpCandlestick]->addWidget(downBox);

    QGridLayout* bar = grid(cpBar);
    p = pages[cpBar];
    colorRow(bar, p, cpBar, "Up Close Bar Colour", "btnUpCloseBarColor",
        &TSettings::FUpCloseBarColor, btnUpCloseBarColor);
    colorRow(bar, p, cpBar, "Down Close Bar Colour", "btnDownCloseBarColor",
        &TSettings::FDownCloseBarColor, btnDownCloseBarColor);

    QGridLayout* line = grid(cpLine);
    p = pages[cpLine];
    colorRow(
        line, p, cpLine, "Price Colour", "btnPriceColor", &TSettings::FPriceColor, btnPriceColor);
    edPenWidth = Named(new TIntEdit(p), "edPenWidth");
    // The pen width runs from 1 to 5 pixels in steps of 1; DefaultPenWidth must stay inside this
    // range, or the page could not be reset to its default.
    edPenWidth->SetMin(1);
    edPenWidth->SetMax(5);
    edPenWidth->SetIncrement(1);
    edPenWidth->setFixedWidth(60);
    edPenWidth->OnChange = [this](TBaseEdit*) { UpdateActions(); };
    AddRow(line, p, "Pen Width", edPenWidth);
    chkShowPricePoints = Named(new TCheckBoxEx(Tr("Show Price Points"), p), "chkShowPricePoints");
    // A click affects two things: whether the points' colour can be edited, and whether the page
    // still matches its defaults. Loading and resetting set the box from code and make the same
    // two calls themselves.
    chkShowPricePoints->OnClick = [this](TCheckBoxEx*) {
        UpdatePricePointsColor();
        UpdateActions();
    };
    // The check box carries its own caption, so it spans both the label and the control column.
    line->addWidget(chkShowPricePoints, line->rowCount(), 0, 1, 2);
    colorRow(line, p, cpLine, "Price Points Colour", "btnPricePointsColor",
        &TSettings::FPricePointsColor, btnPricePointsColor);

    QGridLayout* volume = grid(cpVolume);
    p = pages[cpVolume];
    colorRow(volume, p, cpVolume, "Volume Colour", "btnVolumeColor", &TSettings::FChartVolumeColor,
        btnVolumeColor);

    // The actions are made in ascending page order after the controls exist; UpdateActions takes
    // the volume page's action as the sign that building is done.
    for (int i = 0; i < ChartSettingsPageCount; ++i) {
        const auto page = static_cast<TChartSettingsPage>(i);
        actReset[i] = Named(new QAction(Tr("&Reset to Default"), this), ResetActionNames[i]);
        connect(actReset[i], &QAction::triggered, this, [this, page] { ResetPage(page); });
        btnReset[i] = Named(new QPushButton(actReset[i]->text(), pages[i]), ResetButtonNames[i]);
        // Without this, a focused reset button would become the dialog's default and Enter would
        // press it instead of OK. Help and Cancel are set up the same way.
        btnReset[i]->setAutoDefault(false);
        connect(btnReset[i], &QPushButton::clicked, actReset[i], &QAction::trigger);
        // The button isn't bound to the action, so its enabled state is copied on each change.
        // Both start enabled, which keeps them in step from the beginning.
        connect(actReset[i], &QAction::changed, btnReset[i],
            [button = btnReset[i], action = actReset[i]] {
                button->setEnabled(action->isEnabled());
            });
        // The stretch takes up the spare height, keeping the controls at the top and the reset
        // button at the bottom of pages with few rows.
        pageLayouts[i]->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(btnReset[i]);
        pageLayouts[i]->addLayout(row);
        PageControl1->addTab(pages[i], Tr(PageCaptions[i]));
    }
}

void TChartSettingsForm::BuildButtons()
{
    actHelp = Named(new QAction(Tr("&Help..."), this), "actHelp");
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    actHelp->setToolTip(Tr("Help on this window"));
    actHelp->setStatusTip(actHelp->toolTip());
    // An action's shortcut works only once the action belongs to a widget; without this line F1
    // would do nothing here, though the button would still work.
    addAction(actHelp);
    connect(actHelp, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QString::fromLatin1(ChartSettingsHelpTopic)); });

    auto* row = new QHBoxLayout;
    btnHelp = Named(new QPushButton(actHelp->text(), this), "btnHelp");
    btnHelp->setToolTip(actHelp->toolTip());
    btnHelp->setAutoDefault(false);
    connect(btnHelp, &QPushButton::clicked, actHelp, &QAction::trigger);
    btnOk = Named(new QPushButton(Tr("&OK"), this), "btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = Named(new QPushButton(Tr("&Cancel"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(btnHelp);
    row->addStretch(1);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    // The cast relies on BuildPages having installed a QVBoxLayout as the dialog's layout.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// Copies the settings into the controls. The pen width is rounded on the way, so 2.5 shows as 2
// and 3.5 as 4, and confirming with OK then stores the rounded number even if the user changed
// nothing. The updates follow once all values are in place.
void TChartSettingsForm::LoadFromSettings(const TSettings& settings)
{
    for (const TColorControl& control : FColors)
        control.Button->SetValue(settings.*control.Field);
    // Whole pixels, halves to even.
    edPenWidth->SetValue(static_cast<int>(std::nearbyint(settings.FPricePenWidth)));
    chkShowPricePoints->setChecked(settings.FShowPoints);
    UpdatePricePointsColor();
    UpdateActions();
}

// Writes back just the fields that have a control here; other members of the settings keep their
// values.
void TChartSettingsForm::StoreToSettings(TSettings& settings) const
{
    for (const TColorControl& control : FColors)
        settings.*control.Field = control.Button->Value();
    settings.FPricePenWidth = edPenWidth->Value();
    settings.FShowPoints = chkShowPricePoints->isChecked();
}

// Puts one page's controls back to their defaults and leaves the other pages alone. The settings
// themselves don't change until the dialog is confirmed, so a reset can still be cancelled.
void TChartSettingsForm::ResetPage(TChartSettingsPage page)
{
    // Colour defaults depend on the theme, so the flag is asked for at each reset, and
    // PageIsDefault asks the same way.
    const bool dark = UseDarkColorDefaults();
    for (const TColorControl& control : FColors)
        if (control.Page == page)
            control.Button->SetValue(ThemedColorDefault(control.Field, dark));
    if (page == cpLine) {
        chkShowPricePoints->setChecked(DefaultShowPoints);
        edPenWidth->SetValue(DefaultPenWidth);
    }
    UpdatePricePointsColor();
    UpdateActions();
}

// The counterpart of ResetPage: it must compare the same controls with the same defaults. A
// control reset there but not checked here could leave the reset button disabled although that
// control had been changed.
bool TChartSettingsForm::PageIsDefault(TChartSettingsPage page) const
{
    const bool dark = UseDarkColorDefaults();
    for (const TColorControl& control : FColors)
        if (control.Page == page
            && control.Button->Value() != ThemedColorDefault(control.Field, dark))
            return false;
    if (page == cpLine)
        return edPenWidth->Value() == DefaultPenWidth
            && chkShowPricePoints->isChecked() == DefaultShowPoints;
    return true;
}

// Recomputes the reset actions of all pages, whichever control changed; the buttons follow through
// the actions' changed signal.
void TChartSettingsForm::UpdateActions()
{
    // Controls fire while they are being made: wait for the last one.
    if (!btnVolumeColor || !actReset[cpVolume])
        return;
    for (int i = 0; i < ChartSettingsPageCount; ++i)
        actReset[i]->setEnabled(!PageIsDefault(static_cast<TChartSettingsPage>(i)));
}

// The colour matters only while points are shown. The check box is made before this button, so a
// button that exists means the box can be read; until then the call does nothing.
void TChartSettingsForm::UpdatePricePointsColor()
{
    if (btnPricePointsColor)
        btnPricePointsColor->setEnabled(chkShowPricePoints->isChecked());
}

// The placement is restored on the first show alone, so hiding and showing the dialog again
// doesn't move it.
void TChartSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, true);
}

// Accepting and rejecting both end here, so the placement is kept after Cancel too. It is saved
// before the base class hides the dialog, and skipped if the dialog was never shown or there is no
// AppData.
void TChartSettingsForm::done(int result)
{
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, true);
    QDialog::done(result);
}

// Blocks until the dialog is closed. Returns true after OK with the settings updated, and false
// otherwise with the settings untouched, so a caller can use the result to decide whether to apply
// them.
bool ExecuteChartSettingsForm(TSettings& settings)
{
    TChartSettingsForm form(ChartDialogOwner());
    form.LoadFromSettings(settings);
    const bool confirmed = form.exec() == QDialog::Accepted;
    if (confirmed)
        form.StoreToSettings(settings);
    return confirmed;
}
