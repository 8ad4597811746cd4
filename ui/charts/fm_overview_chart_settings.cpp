/*
 * Runs a modal dialog that edits the overview chart's colours, pen width and price points.
 * LoadFromSettings copies the values into the controls and StoreToSettings copies them back.
 * EditOverviewChartSettings puts exec() between the two, so a cancelled dialog leaves the settings
 * as they were. FColors pairs each colour button with the settings field it stands for, so
 * loading, storing, resetting and comparing are one loop over the same list. Each change in a
 * control ends in UpdateActions, which enables a page's reset button while that page differs from
 * its defaults.
 */
#include <ui/charts/fm_overview_chart_settings.h>

#include <model/view_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/login/form_helpers.h>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// ResetLine and LineIsDefault share these two values, so a reset always leaves the page counted as
// default. The width must stay within the 1 to 5 that edPenWidth accepts.
constexpr int DefaultPenWidth = 2;
constexpr bool DefaultShowPoints = true;

} // namespace

TOverviewChartSettingsForm::TOverviewChartSettingsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OverviewChartSettingsForm"));
    setWindowTitle(Tr("Overview Chart Settings"));
    auto* main = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    main->addWidget(PageControl1, 1);

    auto* general = Named(new QWidget(PageControl1), "tsGeneral");
    auto* generalLayout = new QVBoxLayout(general);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 150);
    generalLayout->addLayout(grid);
    // Builds one caption and button row and records the button in FColors with its settings field.
    // The button parameter is a reference to the member pointer, so the call also fills the
    // member. A new colour needs just one more call here to be loaded, stored and reset with the
    // others.
    const auto colorRow = [&](const char* caption, const char* name, TColor TSettings::*field,
                              TColorButton*& button) {
        button = Named(new TColorButton(general), name);
        button->setFixedSize(button->size());
        button->OnChange = [this](TCustomColorButton*) { UpdateActions(); };
        FColors.push_back({button, field});
        // Read before the widgets go in, the row count is the index of the next free row, so the
        // rows follow the order of the calls.
        const int row = grid->rowCount();
        auto* label = new QLabel(Tr(caption), general);
        label->setBuddy(button);
        grid->addWidget(label, row, 0);
        grid->addWidget(button, row, 1, Qt::AlignLeft);
    };
    colorRow("Background Colour", "btnBackgroundColor", &TSettings::FOvChartBackgroundColor,
        btnBackgroundColor);
    colorRow("Grid Colour", "btnGridColor", &TSettings::FOvChartGridColor, btnGridColor);
    colorRow("Border Colour", "btnBorderColor", &TSettings::FOvChartBorderColor, btnBorderColor);
    colorRow("Frame Colour", "btnFrameColor", &TSettings::FOvChartFrameColor, btnFrameColor);
    colorRow("Axis Colour", "btnAxisColor", &TSettings::FOvChartAxisColor, btnAxisColor);
    colorRow("Axis Label Colour", "btnAxisLabelColor", &TSettings::FOvChartAxisLabelColor,
        btnAxisLabelColor);
    colorRow("Axis Tick Colour", "btnAxisTickColor", &TSettings::FOvChartAxisTickColor,
        btnAxisTickColor);

    auto* line = Named(new QWidget(PageControl1), "tsLine");
    auto* lineLayout = new QVBoxLayout(line);
    auto* lineGrid = new QGridLayout;
    lineGrid->setColumnMinimumWidth(0, 150);
    lineLayout->addLayout(lineGrid);
    edPenWidth = Named(new TIntEdit(line), "edPenWidth");
    edPenWidth->SetMin(1);
    edPenWidth->SetMax(5);
    edPenWidth->SetIncrement(1);
    edPenWidth->setFixedWidth(60);
    edPenWidth->OnChange = [this](TBaseEdit*) { UpdateActions(); };
    auto* penLabel = new QLabel(Tr("Pen Width"), line);
    penLabel->setBuddy(edPenWidth);
    lineGrid->addWidget(penLabel, 0, 0);
    lineGrid->addWidget(edPenWidth, 0, 1, Qt::AlignLeft);
    chkShowPricePoints = Named(new TCheckBoxEx(Tr("Show Price Points"), line), "chkShowPricePoints");
    chkShowPricePoints->OnClick = [this](TCheckBoxEx*) { UpdateActions(); };
    lineGrid->addWidget(chkShowPricePoints, 1, 0, 1, 2);

    // The stretches push the button to the bottom right of its page. With auto default off, Enter
    // on a focused reset button goes to OK, the dialog's default, and does not reset the page.
    const auto resetButton = [](QWidget* page, QVBoxLayout* layout, const char* name) {
        auto* button = Named(new QPushButton(Tr("&Reset to Default"), page), name);
        button->setAutoDefault(false);
        layout->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(button);
        layout->addLayout(row);
        return button;
    };
    btnResetGeneral = resetButton(general, generalLayout, "btnResetGeneral");
    connect(btnResetGeneral, &QPushButton::clicked, this, [this] { ResetGeneral(); });
    // UpdateActions takes this pointer as the sign that the controls exist, so it must be the last
    // one assigned of those that UpdateActions and the two default checks read.
    btnResetLine = resetButton(line, lineLayout, "btnResetLine");
    connect(btnResetLine, &QPushButton::clicked, this, [this] { ResetLine(); });
    PageControl1->addTab(general, Tr("General"));
    PageControl1->addTab(line, Tr("Line"));

    auto* help = Named(new QAction(Tr("&Help..."), this), "actHelp");
    help->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(help);
    connect(help, &QAction::triggered, this,
        [this] { ShowHelpTopic(this, QString::fromLatin1(OverviewChartSettingsHelpTopic)); });
    auto* row = new QHBoxLayout;
    btnHelp = Named(new QPushButton(help->text(), this), "btnHelp");
    btnHelp->setAutoDefault(false);
    // The button triggers the same action as F1, so both open the same topic.
    connect(btnHelp, &QPushButton::clicked, help, &QAction::trigger);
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
    main->addLayout(row);
    setFixedSize(433, 289);
    // Changes made during construction were ignored by UpdateActions, so the reset buttons get
    // their first state here.
    UpdateActions();
}

TOverviewChartSettingsForm::~TOverviewChartSettingsForm() = default;

void TOverviewChartSettingsForm::LoadFromSettings(const TSettings& settings)
{
    // Each pair's member pointer picks the field out of the settings given, so one loop serves the
    // seven colours.
    for (const TColorControl& control : FColors)
        control.Button->SetValue(settings.*control.Field);
    edPenWidth->SetValue(settings.FOvChartPenWidth);
    chkShowPricePoints->setChecked(settings.FOvChartShowPricePoints);
    UpdateActions();
}

// Writes only the seven colours, the pen width and the points flag. Other fields of the settings
// keep their values.
void TOverviewChartSettingsForm::StoreToSettings(TSettings& settings) const
{
    for (const TColorControl& control : FColors)
        settings.*control.Field = control.Button->Value();
    settings.FOvChartPenWidth = edPenWidth->Value();
    settings.FOvChartShowPricePoints = chkShowPricePoints->isChecked();
}

// Puts the colour defaults for the current dark or light look into the buttons. Nothing reaches
// the settings until OK, so Cancel also undoes a reset.
void TOverviewChartSettingsForm::ResetGeneral()
{
    const bool dark = UseDarkColorDefaults();
    for (const TColorControl& control : FColors)
        control.Button->SetValue(ThemedColorDefault(control.Field, dark));
    UpdateActions();
}

void TOverviewChartSettingsForm::ResetLine()
{
    edPenWidth->SetValue(DefaultPenWidth);
    chkShowPricePoints->setChecked(DefaultShowPoints);
    UpdateActions();
}

// Compares with the same ThemedColorDefault values that ResetGeneral sets, and stops at the first
// colour that differs. Both must keep using one source, or the button would stay enabled after a
// reset.
bool TOverviewChartSettingsForm::GeneralIsDefault() const
{
    const bool dark = UseDarkColorDefaults();
    for (const TColorControl& control : FColors)
        if (control.Button->Value() != ThemedColorDefault(control.Field, dark))
            return false;
    return true;
}

bool TOverviewChartSettingsForm::LineIsDefault() const
{
    return edPenWidth->Value() == DefaultPenWidth
        && chkShowPricePoints->isChecked() == DefaultShowPoints;
}

void TOverviewChartSettingsForm::UpdateActions()
{
    // Controls fire while they are being made: wait for the last one.
    if (!btnResetLine)
        return;
    // With the width at 3 the Line page's button is enabled; back at 2 with the points checked it
    // is disabled again.
    btnResetGeneral->setEnabled(!GeneralIsDefault());
    btnResetLine->setEnabled(!LineIsDefault());
}

bool EditOverviewChartSettings(TSettings& settings)
{
    // Null when no window of the application is active; the dialog then has no parent.
    QWidget* owner = QApplication::activeWindow();
    TOverviewChartSettingsForm form(owner);
    form.LoadFromSettings(settings);
    const bool confirmed = form.exec() == QDialog::Accepted;
    if (confirmed)
        form.StoreToSettings(settings);
    return confirmed;
}
