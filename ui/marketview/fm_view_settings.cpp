/*
 * Builds a three-page settings dialog whose controls are tied to fields of a TSettings object
 * through a list of load/save pairs, one pair per field. Loading runs the list from settings to
 * controls; a user's change runs it the other way, then asks the hosting market view, if there is
 * one, to apply the result, so edits show while the dialog is open. The flag FInUpdate is shared
 * by the loading and reset code to keep programmatic changes from being saved half-way. The
 * controls must be built before anything is loaded, and loaded before the dialog is shown, since a
 * save writes every bound field at once.
 */
#include "fm_view_settings.h"

#include "fr_market_view.h"

#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/clr_btn.h>
#include <ui/controls/fr_int_edit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString Tr(const char* text) { return TranslateText(QString::fromUtf8(text)); }

// Returns the widget with its own type, so that a control can be created, named and assigned in
// one expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The box is created without a parent; adding it to the column, which already belongs to a page,
// gives it one. Its layout is always a QFormLayout, which Form below depends on.
QGroupBox* Group(QVBoxLayout* column, const char* caption, const char* name = nullptr)
{
    auto* box = new QGroupBox(Tr(caption));
    if (name)
        box->setObjectName(QLatin1String(name));
    box->setLayout(new QFormLayout);
    column->addWidget(box);
    return box;
}

// The unchecked cast is valid only for boxes made by Group; a box with another layout would give
// undefined behaviour.
QFormLayout* Form(QGroupBox* box) { return static_cast<QFormLayout*>(box->layout()); }

// The default the settings take for a themed colour in the current look.
TColor ThemeDefault(TColor TSettings::*field)
{
    // The default depends on whether the dark look is on, so it is asked for at each call and not
    // kept.
    return ThemedColorDefault(field, UseDarkColorDefaults());
}

// The fields the first reset button restores. UpdateEnabling compares the same four to decide
// whether that button is enabled, so a colour added here belongs there too.
constexpr std::initializer_list<TColor TSettings::*> MainColours
    = {&TSettings::FBackColor, &TSettings::FLadderBPBackColor, &TSettings::FLayColor, &TSettings::FLadderBPLayColor};
// The same for the swap-mode colours and the second colour reset button.
constexpr std::initializer_list<TColor TSettings::*> SwapColoursList = {&TSettings::FSwapBackColor,
    &TSettings::FSwapLadderBPBackColor, &TSettings::FSwapLayColor, &TSettings::FSwapLadderBPLayColor};
// In percent, as the label beside the edit shows. Used both to reset the threshold and to tell
// whether it differs from its default.
constexpr int DefaultWoMThreshold = 200;

} // namespace

// Keeps the settings pointer without copying, so the object must outlive the dialog. Controls are
// only built here, not filled: LoadControls has to follow.
TViewSettingsForm::TViewSettingsForm(TSettings* settings, QWidget* button)
    : QDialog(button ? button->window() : nullptr)
    , Settings(settings)
    , FParent(button)
{
    setObjectName(QStringLiteral("ViewSettingsForm"));
    setWindowTitle(Tr("Settings"));
    // Walks up from the button to the nearest market view around it. If there is none, or no
    // button, FMVFrame keeps its initial value and Changed depends on that being null to skip the
    // preview.
    for (QWidget* w = button; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<TMarketViewFrame*>(w)) {
            FMVFrame = frame;
            break;
        }
    BuildControls();
}

// Creates a check box bound to one boolean field. The caller still has to put it into a layout.
// The lambdas hold the raw pointer, which is valid as long as the dialog that owns both the box
// and the bindings.
QCheckBox* TViewSettingsForm::Check(QWidget* parent, const char* name, const char* caption, bool TSettings::*field)
{
    auto* box = Named(new QCheckBox(Tr(caption), parent), name);
    FBindings.push_back({[box, field](const TSettings& s) { box->setChecked(s.*field); },
                         [box, field](TSettings& s) { s.*field = box->isChecked(); }});
    // toggled is emitted for setChecked as well as for clicks, but only when the state really
    // changes; that is why loading needs the FInUpdate flag.
    connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
    return box;
}

// As Check, for a whole number between min and max.
TIntEdit* TViewSettingsForm::Int(QWidget* parent, const char* name, int min, int max, int TSettings::*field)
{
    auto* edit = Named(new TIntEdit(parent), name);
    // The limits are set before OnChange is assigned, so setting them cannot reach Changed while
    // the dialog is half built.
    edit->SetMin(min);
    edit->SetMax(max);
    FBindings.push_back({[edit, field](const TSettings& s) { edit->SetValue(s.*field); },
                         [edit, field](TSettings& s) { s.*field = edit->Value(); }});
    edit->OnChange = [this](TBaseEdit*) { Changed(); };
    return edit;
}

// As Check, for a colour field. The default is not stored with the button; the reset code looks it
// up by field.
TColorButton* TViewSettingsForm::Colour(QWidget* parent, const char* name, TColor TSettings::*field)
{
    auto* button = Named(new TColorButton(parent), name);
    FBindings.push_back({[button, field](const TSettings& s) { button->SetValue(s.*field); },
                         [button, field](TSettings& s) { s.*field = button->Value(); }});
    button->OnChange = [this](TCustomColorButton*) { Changed(); };
    return button;
}

// Creates every control and binding, page by page, without reading the settings. Controls that
// others switch on or off are kept in members for UpdateEnabling, which uses most of them without
// a null test, so all must exist before it first runs.
void TViewSettingsForm::BuildControls()
{
    auto* main = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    main->addWidget(PageControl1, 1);
    // Adds a tab with two equal columns and points left and right at them. Each later call
    // redirects the same two variables, so code that fills a page must stay between its page call
    // and the next.
    const auto page = [this](const char* name, const char* caption, QVBoxLayout*& left, QVBoxLayout*& right) {
        auto* widget = Named(new QWidget(PageControl1), name);
        auto* row = new QHBoxLayout(widget);
        left = new QVBoxLayout;
        right = new QVBoxLayout;
        row->addLayout(left, 1);
        row->addLayout(right, 1);
        PageControl1->addTab(widget, Tr(caption));
        return widget;
    };
    QVBoxLayout* left = nullptr;
    QVBoxLayout* right = nullptr;

    // ---- General ----
    page("tsGeneralNew", "General", left, right);
    QGroupBox* pl = Group(left, "P/L", "gbShowPL");
    chkManualShowPL = Check(pl, "chkManualShowPL", "Show P/L", &TSettings::FManualShowPL);
    chkManualNetPL = Check(pl, "chkManualNetPL", "Net P/L", &TSettings::FManualNetPL);
    chkDisplayWhatIf = Check(pl, "chkDisplayWhatIf", "Show \"what if\" figure", &TSettings::FDisplayWhatIf);
    Form(pl)->addRow(chkManualShowPL);
    Form(pl)->addRow(chkManualNetPL);
    Form(pl)->addRow(chkDisplayWhatIf);
    QGroupBox* colours = Group(left, "Grid/Ladder Colours", "gbColours");
    btnBackColor = Colour(colours, "btnBackColor", &TSettings::FBackColor);
    btnBPBackColor = Colour(colours, "btnBPBackColor", &TSettings::FLadderBPBackColor);
    btnLayColor = Colour(colours, "btnLayColor", &TSettings::FLayColor);
    btnBPLayColor = Colour(colours, "btnBPLayColor", &TSettings::FLadderBPLayColor);
    Form(colours)->addRow(Tr("Back colour"), btnBackColor);
    Form(colours)->addRow(Tr("Ladder best prices Back colour"), btnBPBackColor);
    Form(colours)->addRow(Tr("Lay colour"), btnLayColor);
    Form(colours)->addRow(Tr("Ladder best prices Lay colour"), btnBPLayColor);
    btnResetToDefault = Named(new QPushButton(Tr("Reset to Default"), colours), "btnResetToDefault");
    Form(colours)->addRow(btnResetToDefault);
    connect(btnResetToDefault, &QPushButton::clicked, this, [this] { ResetColours(MainColours); });
    // Created with the dialog as parent, then moved to the page by the layout it is added to. It
    // sits outside the group it governs, as do the other switches of this kind below.
    chkUseCustomColorsInSwap
        = Check(this, "chkUseCustomColorsInSwap", "Use Custom Colours in Swap mode", &TSettings::FUseCustomSwapColors);
    left->addWidget(chkUseCustomColorsInSwap);
    QGroupBox* swap = Group(left, "Swap mode colours", "gbUseCustomColors");
    btnSwapBackColor = Colour(swap, "btnSwapBackColor", &TSettings::FSwapBackColor);
    btnSwapBPBackColor = Colour(swap, "btnSwapBPBackColor", &TSettings::FSwapLadderBPBackColor);
    btnSwapLayColor = Colour(swap, "btnSwapLayColor", &TSettings::FSwapLayColor);
    btnSwapBPLayColor = Colour(swap, "btnSwapBPLayColor", &TSettings::FSwapLadderBPLayColor);
    Form(swap)->addRow(Tr("Back colour"), btnSwapBackColor);
    Form(swap)->addRow(Tr("Ladder best prices Back colour"), btnSwapBPBackColor);
    Form(swap)->addRow(Tr("Lay colour"), btnSwapLayColor);
    Form(swap)->addRow(Tr("Ladder best prices Lay colour"), btnSwapBPLayColor);
    btnResetToDefault3 = Named(new QPushButton(Tr("Reset to Default"), swap), "btnResetToDefault3");
    Form(swap)->addRow(btnResetToDefault3);
    connect(btnResetToDefault3, &QPushButton::clicked, this, [this] { ResetColours(SwapColoursList); });
    left->addStretch(1);
    chkShowTennisLiveScore
        = Check(this, "chkShowTennisLiveScore", "Show Tennis Live Score", &TSettings::FShowTennisLiveScore);
    right->addWidget(chkShowTennisLiveScore);
    QGroupBox* tennis = Group(right, "Tennis", "gbTennisLS");
    edTennisFS = Int(tennis, "edTennisFS", 8, 14, &TSettings::FTennisFontSize);
    Form(tennis)->addRow(Tr("Font Size"), edTennisFS);
    chkShowFootballLiveScore
        = Check(this, "chkShowFootballLiveScore", "Show Football Live Score", &TSettings::FShowFootballLiveScore);
    right->addWidget(chkShowFootballLiveScore);
    QGroupBox* football = Group(right, "Football", "gbFootballLS");
    edFootballFS = Int(football, "edFootballFS", 8, 14, &TSettings::FFootballFontSize);
    Form(football)->addRow(Tr("Font Size"), edFootballFS);
    QGroupBox* card = Group(right, "Race Card Info (Horse Racing)");
    // Controls without a member, here and below, take no part in enabling; their binding is the
    // only link to them.
    Form(card)->addRow(
        Check(card, "chkShowSaddleClothNumbers", "Show Saddlecloth Nos.", &TSettings::FShowSaddleClothNumbers));
    Form(card)->addRow(Check(card, "chkShowStallDraws", "Show Stall Draws", &TSettings::FShowStallDraws));
    Form(card)->addRow(Check(card, "chkShowJockeySilks", "Show Jockey Silks", &TSettings::FShowJockeySilks));
    right->addStretch(1);

    // ---- Grid ----
    page("tsGrid", "Grid", left, right);
    QGroupBox* columns = Group(left, "Back/Lay Columns");
    Form(columns)->addRow(Tr("Back Column Count"), Int(columns, "edBackColCount", 0, 10, &TSettings::FBackColCount));
    Form(columns)->addRow(Tr("Lay Column Count"), Int(columns, "edLayColCount", 0, 10, &TSettings::FLayColCount));
    chkShowWoM = Check(this, "chkShowWoM", "Show WoM", &TSettings::FShowWoM);
    chkShowWoM->setToolTip(Tr("Show \"Weight of Money\""));
    left->addWidget(chkShowWoM);
    QGroupBox* wom = Group(left, "Weight of Money", "gbShowWoM");
    btnWoMColorIfLengthens = Colour(wom, "btnWoMColorIfLengthens", &TSettings::FWoMColorIfPriceLengthens);
    btnWoMColorIfShortens = Colour(wom, "btnWoMColorIfShortens", &TSettings::FWoMColorIfPriceShortens);
    Form(wom)->addRow(Tr("WoM colour if Price is likely to lengthen"), btnWoMColorIfLengthens);
    Form(wom)->addRow(Tr("WoM colour if Price is likely to shorten"), btnWoMColorIfShortens);
    chkHighlightWoM = Check(wom, "chkHighlightWoM", "Highlight if WoM exceeds", &TSettings::FWoMHighlightIfExceeds);
    edHighlightThreshold = Int(wom, "edHighlightThreshold", 0, 99999, &TSettings::FWoMHighlightThreshold);
    auto* threshold = new QHBoxLayout;
    threshold->addWidget(edHighlightThreshold);
    threshold->addWidget(new QLabel(QStringLiteral("%"), wom));
    // The check box takes the label side of the row, so the threshold and its percent sign stand
    // beside it as its value.
    Form(wom)->addRow(chkHighlightWoM, threshold);
    chkOldStyleWoM = Check(wom, "chkOldStyleWoM", "Show \"Old Style\" WoM", &TSettings::FWoMOldStyle);
    Form(wom)->addRow(chkOldStyleWoM);
    btnResetDefault2 = Named(new QPushButton(Tr("Reset to Default"), wom), "btnResetDefault2");
    Form(wom)->addRow(btnResetDefault2);
    connect(btnResetDefault2, &QPushButton::clicked, this, [this] { ResetWoM(); });
    left->addStretch(1);
    chkShowLTPCol = Check(this, "chkShowLTPCol", "Show LTP\\LTA Column", &TSettings::FShowLTPCol);
    right->addWidget(chkShowLTPCol);
    QGroupBox* ltp = Group(right, "LTP", "gbShowLTP");
    chkHighlightLTP = Check(ltp, "chkHighlightLTP", "Highlight LTP", &TSettings::FGridHighlightLTP);
    Form(ltp)->addRow(chkHighlightLTP);
    chkShowVolumeCol = Check(this, "chkShowVolumeCol", "Show Volume Column", &TSettings::FGridShowVolumeCol);
    right->addWidget(chkShowVolumeCol);
    QGroupBox* volume = Group(right, "Volume", "gbShowVolume");
    btnVolumeColor = Colour(volume, "btnVolumeColor", &TSettings::FGridVolumeColor);
    Form(volume)->addRow(Tr("Volume Colour"), btnVolumeColor);
    cbVolumeData = Named(new QComboBox(volume), "cbVolumeData");
    // Filled before the signal is connected: the first item moves the current index from -1 to 0,
    // and Changed would then run with later controls still missing. The order of the items must
    // follow the values 0 to 2 of TVolumeKind.
    for (const char* item : {"Amount", "Percentage", "Both"})
        cbVolumeData->addItem(Tr(item));
    // Out-of-range values are brought into the list: a stored 5 shows as the last item, index 2,
    // and is then saved as 2. An empty selection, index -1, is saved as 0.
    FBindings.push_back({[this](const TSettings& s) { cbVolumeData->setCurrentIndex(std::clamp<int>(s.FGridVolumeKind, 0, 2)); },
                         [this](TSettings& s) { s.FGridVolumeKind = static_cast<TVolumeKind>(std::max(cbVolumeData->currentIndex(), 0)); }});
    connect(cbVolumeData, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    Form(volume)->addRow(Tr("Volume Data"), cbVolumeData);
    QGroupBox* other = Group(right, "Grid");
    Form(other)->addRow(Check(other, "chkShowPriceCharts", "Show Grid Charts", &TSettings::FShowPriceChartsOnTheGrid));
    Form(other)->addRow(Check(other, "chkGridStakeButtons", "Grid Stake Buttons", &TSettings::FShowGridStakeButtons));
    right->addStretch(1);

    // ---- Ladder ----
    page("tsLadder", "Ladder", left, right);
    QGroupBox* count = Group(left, "Number of Ladders");
    Form(count)->addRow(Tr("Max. Ladder Count"), Int(count, "edMaxLadderCount", 1, 9, &TSettings::FMaxLadderCount));
    chkShowLeftChart = Check(this, "chkShowLeftChart", "Show Left Chart", &TSettings::FLadderShowLeftChart);
    left->addWidget(chkShowLeftChart);
    QGroupBox* leftChart = Group(left, "Left Chart", "gbLeftChart");
    edChartWidth = Int(leftChart, "edChartWidth", 1, 20, &TSettings::FLadderLeftChartWidth);
    Form(leftChart)->addRow(Tr("Chart Width"), edChartWidth);
    cbLeftChartType = Named(new QComboBox(leftChart), "cbLeftChartType");
    cbLeftChartType->addItem(Tr("Candlestick"));
    cbLeftChartType->addItem(Tr("Line Chart"));
    // The field is a boolean, so the item order matters: index 0 is false (candlestick), index 1
    // true (line).
    FBindings.push_back({[this](const TSettings& s) { cbLeftChartType->setCurrentIndex(s.FLadderLeftChartLine ? 1 : 0); },
                         [this](TSettings& s) { s.FLadderLeftChartLine = cbLeftChartType->currentIndex() == 1; }});
    connect(cbLeftChartType, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    Form(leftChart)->addRow(Tr("Chart Type"), cbLeftChartType);
    QGroupBox* amounts = Group(left, "Available to Back/Lay Amounts");
    // Radio buttons exclude each other within one parent widget. Creating this pair on its own
    // group box keeps it independent of the chart pair further down.
    rbHighlightBest3 = Named(new QRadioButton(Tr("Highlight Amounts for 3 Best Odds"), amounts), "rbHighlightBest3");
    rbShowBars = Named(new QRadioButton(Tr("Show Proportional Bars"), amounts), "rbShowBars");
    // Transparent bars load as bars and are saved back as plain bars.
    FBindings.push_back({[this](const TSettings& s) {
                             (s.FLadderAvailAmtsMode == aaHighlightBest ? rbHighlightBest3 : rbShowBars)->setChecked(true);
                         },
                         [this](TSettings& s) {
                             // Testing one button is enough, as the two are exclusive.
                             s.FLadderAvailAmtsMode = rbHighlightBest3->isChecked() ? aaHighlightBest : aaShowBars;
                         }});
    Form(amounts)->addRow(rbHighlightBest3);
    Form(amounts)->addRow(rbShowBars);
    chkLadderShowPendingBets = Check(this, "chkLadderShowPendingBets", "Show Pending Bets on the Ladder",
                                     &TSettings::FLadderShowPendingBets);
    left->addWidget(chkLadderShowPendingBets);
    QGroupBox* pending = Group(left, "Pending Bets", "gbShowPendingBets");
    btnPendingBetColor = Colour(pending, "btnPendingBetColor", &TSettings::FLadderPendingBetColor);
    Form(pending)->addRow(Tr("Pending Bets colour"), btnPendingBetColor);
    chkLadderShowStopLosses = Check(this, "chkLadderShowStopLosses", "Show Stop Loss bets on the Ladder",
                                    &TSettings::FLadderShowStopLosses);
    left->addWidget(chkLadderShowStopLosses);
    QGroupBox* stops = Group(left, "Stop Loss", "gbShowStopLosses");
    btnStopLossColor = Colour(stops, "btnStopLossColor", &TSettings::FLadderStopLossColor);
    Form(stops)->addRow(Tr("Stop Loss bets colour"), btnStopLossColor);
    left->addStretch(1);
    chkLadderHighlightLTP = Check(this, "chkLadderHighlightLTP", "Highlight LTP", &TSettings::FLadderHighlightLTP);
    right->addWidget(chkLadderHighlightLTP);
    QGroupBox* ladderLtp = Group(right, "LTP", "gbHighlightLTP");
    chkLadderShowLastTradedAmt = Check(ladderLtp, "chkLadderShowLastTradedAmt", "Show Last Traded Amount",
                                       &TSettings::FLadderShowLastTradedAmt);
    Form(ladderLtp)->addRow(chkLadderShowLastTradedAmt);
    QGroupBox* padding = Group(right, "Ladder Cell Padding");
    TIntEdit* vert = Int(padding, "edVertCellPadding", 0, 10, &TSettings::FLadderVertCellPadding);
    vert->setToolTip(Tr("Vertical Cell Padding of the Ladder"));
    TIntEdit* horz = Int(padding, "edHorzCellPadding", 0, 10, &TSettings::FLadderHorzCellPadding);
    horz->setToolTip(Tr("Horizontal Cell Padding of the Ladder"));
    Form(padding)->addRow(Tr("Vert. Cell Padding"), vert);
    Form(padding)->addRow(Tr("Horz. Cell Padding"), horz);
    QGroupBox* ladder = Group(right, "Ladder");
    Form(ladder)->addRow(Check(ladder, "chkReverseLadder", "Reverse Ladder", &TSettings::FReverseLadder));
    Form(ladder)->addRow(Check(ladder, "chkLadderAutoCenter", "Ladder Auto-Centre", &TSettings::FLadderAutoCenter));
    Form(ladder)->addRow(Tr("Tick Size Crossover Odds Colour"),
                         Colour(ladder, "btnLadderCrossoverColor", &TSettings::FLadderCrossoverColor));
    Form(ladder)->addRow(Tr("Ladder Font Size"), Int(ladder, "edFontSize", 4, 18, &TSettings::FLadderFontSize));
    Form(ladder)->addRow(Check(ladder, "chkSeparatePLCol", "Separate P/L Column", &TSettings::FLadderSeparatePLCol));
    chkShowLadderCharts = Check(this, "chkShowLadderCharts", "Show Bottom Charts", &TSettings::FShowLadderCharts);
    right->addWidget(chkShowLadderCharts);
    QGroupBox* bottom = Group(right, "Bottom Charts", "gbBottomCharts");
    rbSkelvorChart = Named(new QRadioButton(Tr("Skelvor Chart"), bottom), "rbSkelvorChart");
    rbBetfairChart = Named(new QRadioButton(Tr("Betfair Chart"), bottom), "rbBetfairChart");
    // Anything other than lbcBetfair is shown as the Skelvor chart, and is saved as such.
    FBindings.push_back({[this](const TSettings& s) {
                             (s.FLadderBottomChart == lbcBetfair ? rbBetfairChart : rbSkelvorChart)->setChecked(true);
                         },
                         [this](TSettings& s) { s.FLadderBottomChart = rbBetfairChart->isChecked() ? lbcBetfair : lbcSkelvor; }});
    Form(bottom)->addRow(rbSkelvorChart);
    Form(bottom)->addRow(rbBetfairChart);
    edBFChartHeight = Int(bottom, "edBFChartHeight", 48, 320, &TSettings::FLadderBFChartHeight);
    edBFChartRefreshInterval
        = Int(bottom, "edBFChartRefreshInterval", 10, 120, &TSettings::FLadderBFChartRefreshInterval);
    Form(bottom)->addRow(Tr("Chart Height"), edBFChartHeight);
    Form(bottom)->addRow(Tr("Refresh Interval (secs)"), edBFChartRefreshInterval);
    chkBFChartShowElapsedTime = Check(bottom, "chkBFChartShowElapsedTime", "Show Elapsed Time",
                                      &TSettings::FLadderBFChartShowElapsedTime);
    Form(bottom)->addRow(chkBFChartShowElapsedTime);
    right->addStretch(1);
    // Choosing one radio button emits toggled twice, once for the button going off and once for
    // the one going on. Reacting only to the latter gives one save and one preview per choice. The
    // connection is made after all pages are built.
    for (QRadioButton* radio : {rbHighlightBest3, rbShowBars, rbSkelvorChart, rbBetfairChart})
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                Changed();
        });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = Named(new QPushButton(Tr("&Ok"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(Tr("&Cancel"), this), "btnCancel");
    // Accepting and rejecting only end the dialog; ShowViewSettings does the final save after an
    // accept.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);
}

// ---- Loading, saving, preview ------------------------------------------------------------------

void TViewSettingsForm::LoadControls()
{
    // Clears the flag on every way out, an exception included; a flag left set would stop all
    // later changes from being saved.
    struct TUpdating {
        bool& Flag;
        ~TUpdating() { Flag = false; }
    } updating {FInUpdate};
    // Filling a control fires its change handler. Without the flag, the first check box to change
    // would save all bindings, and the controls not yet filled would overwrite their settings with
    // initial values.
    FInUpdate = true;
    for (const TBinding& binding : FBindings)
        binding.Load(*Settings);
    // Called explicitly because a control whose loaded value equals its present one emits no
    // signal, so on its own the loading might never bring the enabling up to date.
    UpdateEnabling();
}

// Writes every bound field, those of disabled controls too: switching an option off greys its
// details but keeps their values.
void TViewSettingsForm::SaveControls()
{
    for (const TBinding& binding : FBindings)
        binding.Save(*Settings);
}

// The common end of all change handlers. Enabling is refreshed even during loading or a reset,
// while saving and preview wait until the controls are complete.
void TViewSettingsForm::Changed()
{
    UpdateEnabling();
    if (FInUpdate)
        return;
    // Saving comes before the preview, so that the settings object already holds the new values
    // when the view is told to apply them.
    SaveControls();
    if (FMVFrame)
        FMVFrame->ApplyViewSettings();
}

// Derives every enabled state from the present control values, not from the settings, so it can be
// called at any moment after BuildControls and in any order with saving.
void TViewSettingsForm::UpdateEnabling()
{
    const auto on = [](const QCheckBox* box) { return box && box->isChecked(); };
    chkManualNetPL->setEnabled(on(chkManualShowPL));
    chkDisplayWhatIf->setEnabled(on(chkManualShowPL));
    for (QWidget* w : {btnSwapBackColor, btnSwapBPBackColor, btnSwapLayColor, btnSwapBPLayColor})
        w->setEnabled(on(chkUseCustomColorsInSwap));
    const bool wom = on(chkShowWoM);
    // The list type is spelled out because the pointers are of different widget classes, from
    // which a braced list could not deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{btnWoMColorIfLengthens, btnWoMColorIfShortens, chkHighlightWoM,
                                                      edHighlightThreshold, chkOldStyleWoM})
        w->setEnabled(wom);
    btnPendingBetColor->setEnabled(on(chkLadderShowPendingBets));
    btnStopLossColor->setEnabled(on(chkLadderShowStopLosses));
    chkLadderShowLastTradedAmt->setEnabled(on(chkLadderHighlightLTP));
    chkHighlightLTP->setEnabled(on(chkShowLTPCol));
    btnVolumeColor->setEnabled(on(chkShowVolumeCol));
    edChartWidth->setEnabled(on(chkShowLeftChart));
    cbLeftChartType->setEnabled(on(chkShowLeftChart));
    edTennisFS->setEnabled(on(chkShowTennisLiveScore));
    edFootballFS->setEnabled(on(chkShowFootballLiveScore));
    const bool bottom = on(chkShowLadderCharts);
    rbSkelvorChart->setEnabled(bottom);
    rbBetfairChart->setEnabled(bottom);
    // Two conditions: the bottom charts are on and the Betfair one is chosen. With the charts on
    // and Skelvor chosen, the radio buttons are enabled but height, interval and elapsed time are
    // not.
    const bool betfair = bottom && rbBetfairChart->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edBFChartHeight, edBFChartRefreshInterval, chkBFChartShowElapsedTime})
        w->setEnabled(betfair);
    // The resets: enabled while something differs from its default.
    const auto differs = [](std::initializer_list<std::pair<const TColorButton*, TColor TSettings::*>> pairs) {
        // Compares what the buttons show with the default of the current look; one differing
        // colour is enough. A switch between light and dark can therefore change the answer with
        // the colours untouched.
        return std::any_of(pairs.begin(), pairs.end(),
                           [](const auto& pair) { return pair.first->Value() != ThemeDefault(pair.second); });
    };
    btnResetToDefault->setEnabled(differs({{btnBackColor, &TSettings::FBackColor},
                                           {btnBPBackColor, &TSettings::FLadderBPBackColor},
                                           {btnLayColor, &TSettings::FLayColor},
                                           {btnBPLayColor, &TSettings::FLadderBPLayColor}}));
    // Needs the custom swap colours switched on as well; otherwise the button is disabled together
    // with the colours it would reset.
    btnResetToDefault3->setEnabled(on(chkUseCustomColorsInSwap)
                                   && differs({{btnSwapBackColor, &TSettings::FSwapBackColor},
                                               {btnSwapBPBackColor, &TSettings::FSwapLadderBPBackColor},
                                               {btnSwapLayColor, &TSettings::FSwapLayColor},
                                               {btnSwapBPLayColor, &TSettings::FSwapLadderBPLayColor}}));
    // Enabled if WoM is shown and at least one of its five details is off default: for example a
    // threshold of 250, or a ticked highlight box with the threshold still at 200. These are the
    // values ResetWoM sets.
    btnResetDefault2->setEnabled(wom
                                 && (differs({{btnWoMColorIfLengthens, &TSettings::FWoMColorIfPriceLengthens},
                                              {btnWoMColorIfShortens, &TSettings::FWoMColorIfPriceShortens}})
                                     || on(chkOldStyleWoM) || edHighlightThreshold->Value() != DefaultWoMThreshold
                                     || on(chkHighlightWoM)));
}

// Resets through the settings: the defaults are written to the given fields, then all controls are
// loaded from there. Colours outside the given list keep what the settings hold.
void TViewSettingsForm::ResetColours(std::initializer_list<TColor TSettings::*> fields)
{
    {
        struct TUpdating {
            bool& Flag;
            ~TUpdating() { Flag = false; }
        } updating {FInUpdate};
        // Held while the controls reload, so that no handler saves a mixture of old and new
        // values. The enclosing block ends before Changed is called; with the flag still set,
        // Changed would return without saving or previewing.
        FInUpdate = true;
        for (TColor TSettings::*field : fields)
            Settings->*field = ThemeDefault(field);
        for (const TBinding& binding : FBindings)
            binding.Load(*Settings);
    }
    Changed();
}

// Works the other way round from ResetColours: it sets the controls, and the closing Changed
// carries them into the settings. The "Show WoM" switch itself is left as it is.
void TViewSettingsForm::ResetWoM()
{
    {
        struct TUpdating {
            bool& Flag;
            ~TUpdating() { Flag = false; }
        } updating {FInUpdate};
        // Five controls change here; the flag folds them into the single save and preview made by
        // Changed after the block.
        FInUpdate = true;
        btnWoMColorIfLengthens->SetValue(ThemeDefault(&TSettings::FWoMColorIfPriceLengthens));
        btnWoMColorIfShortens->SetValue(ThemeDefault(&TSettings::FWoMColorIfPriceShortens));
        chkHighlightWoM->setChecked(false);
        edHighlightThreshold->SetValue(DefaultWoMThreshold);
        chkOldStyleWoM->setChecked(false);
    }
    Changed();
}

// ---- Placement ---------------------------------------------------------------------------------

void TViewSettingsForm::PlaceUnderButton()
{
    // Brings the dialog to the size its contents ask for, so that the position below is worked out
    // from the final size.
    adjustSize();
    // The larger of the two in each direction, so a frame geometry that is still too small does
    // not lead to a place where the dialog runs off the screen.
    const QSize size = frameGeometry().size().expandedTo(sizeHint());
    // The button's screen, not the dialog's, so that with several monitors the dialog opens where
    // the user clicked.
    QScreen* screen = FParent ? FParent->screen() : this->screen();
    // The available area leaves out task bars and the like. The fixed rectangle only serves when
    // no screen is known.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (!FParent) {
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        return;
    }
    // The button's lower left corner in screen coordinates, the preferred place for the dialog's
    // upper left corner.
    const QPoint below = FParent->mapToGlobal(QPoint(0, FParent->height()));
    int left = below.x();
    // QRect::right() is the last pixel inside, hence the + 1 for the edge. On an area 1920 wide, a
    // dialog of 600 under a button at 1700 would end at 2300, so left becomes 1920 - 600 = 1320.
    if (left + size.width() > area.right() + 1)
        left = area.right() + 1 - size.width();
    // Applied last, so a dialog wider than the area starts at its left edge and overflows on the
    // right.
    left = std::max(left, area.left());
    int top = below.y();
    // The same for the height: with an area of 1040, a top of 700 and a height of 500, top becomes
    // 540, and the dialog may then cover the button. One that is 1200 high gets the area's top
    // instead of -160.
    if (top + size.height() > area.bottom() + 1)
        top = std::max(area.top(), area.bottom() + 1 - size.height());
    move(left, top);
}

void TViewSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placed at each show, after the base class has handled the event, because the position
    // depends on the dialog's size and the button's present place.
    PlaceUnderButton();
}

// Runs the dialog modally and tells whether it was accepted. Changes were already written to the
// settings while it was open, and a false result does not take them back.
bool ShowViewSettings(TSettings* settings, QWidget* button, int pageIndex)
{
    TViewSettingsForm form(settings, button);
    // Pages are 0 General, 1 Grid and 2 Ladder; an index of 7 opens Ladder and -1 opens General.
    form.PageControl1->setCurrentIndex(std::clamp(pageIndex, 0, 2));
    form.LoadControls();
    if (form.exec() != QDialog::Accepted)
        return false;
    // Also needed when nothing was touched: the controls may have adjusted a value while loading,
    // such as an unknown volume kind, and only a save writes that back.
    form.SaveControls();
    return true;
}
