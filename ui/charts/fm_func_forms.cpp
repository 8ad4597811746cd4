/*
 * Builds and runs the modal property dialogs of the chart's indicators. An entry routine passes
 * the indicator to ExecuteForm, which creates the matching form, loads the controls, runs the
 * dialog and stores the controls back only after OK. The forms are a class hierarchy: each
 * constructor appends its own controls to the two page grids made by the base, and its load and
 * store overrides call the inherited version and then handle what they added. The indicator
 * arrives as the common base type and is cast down where a form needs more. Constructors must
 * finish before Load, because the loading steps are virtual.
 */
#include <ui/charts/fm_func_forms.h>

#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/charts/fm_chart_settings.h>

#include <ui/controls/clr_btn.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/login/form_helpers.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The edit widths: whole numbers, then numbers with decimals.
constexpr int IntEditWidth = 70;
constexpr int FloatEditWidth = 90;

// Casts the indicator to the class whose extra properties a form edits. The reference form of
// dynamic_cast has no null result to test: a wrong kind throws std::bad_cast at the first override
// that needs it.
template <typename T> const T& As(const TMyChartFunc& func)
{
    return dynamic_cast<const T&>(func);
}

template <typename T> T& As(TMyChartFunc& func)
{
    return dynamic_cast<T&>(func);
}

// A page of its own grid, the captions in the first column.
QGridLayout* PageGrid(QWidget* page)
{
    // The outer box becomes the page's own layout and holds the grid first and a stretch after it,
    // which keeps the rows at the top when the other tab is taller. TFastStochFuncForm depends on
    // this structure when it inserts its line groups above the grid.
    auto* outer = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 110);
    outer->addLayout(grid);
    outer->addStretch(1);
    return grid;
}

// The two radio buttons of an average's type, in a group of their own.
QGroupBox* MATypeGroup(QWidget* parent, TRadioButtonEx*& ema, TRadioButtonEx*& sma)
{
    // Both buttons are handed back through the reference parameters, so the calling form's members
    // point at them once this returns. The group itself has no layout position yet; the caller
    // places it in its grid.
    auto* group = Named(new QGroupBox(Tr("MA Type"), parent), "gbMAType");
    auto* row = new QHBoxLayout(group);
    ema = Named(new TRadioButtonEx(Tr("EMA"), group), "rbEMA");
    sma = Named(new TRadioButtonEx(Tr("SMA"), group), "rbSMA");
    row->addWidget(ema);
    row->addWidget(sma);
    row->addStretch(1);
    return group;
}

// Checks just the button that matches. A type other than mtSMA shows as EMA, so EMA is the
// fallback on loading.
void LoadMAType(TMAType type, TRadioButtonEx* ema, TRadioButtonEx* sma)
{
    if (type == mtSMA)
        sma->setChecked(true);
    else
        ema->setChecked(true);
}

// Indicators hand out periods and pen widths that the integer edits take as whole numbers; the
// load methods here pass them through this one conversion, so they round alike.
int WholeNumber(double value)
{
    return RoundPeriod(value);
}

// The shared life cycle of a dialog: construct, load, run, store. The form lives on the stack and
// is gone on return, so nothing carries over between two calls except the indicator and the saved
// placement. An empty caption keeps the title that the form's constructor set.
template <typename TForm, typename TFunc> bool ExecuteForm(TFunc& func, const QString& caption = {})
{
    TForm form(ChartDialogOwner());
    if (!caption.isEmpty())
        form.setWindowTitle(caption);
    // Loading has to come before exec, which blocks until the dialog closes. Whatever ends it
    // other than OK leaves by the early return, before Store, and the indicator keeps its values.
    form.Load(func);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.Store(func);
    return true;
}

} // namespace

// ---- TCustomFuncForm ----------------------------------------------------------------

TCustomFuncForm::TCustomFuncForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QLatin1String(metaObject()->className()).mid(1));
    setWindowTitle(Tr("Function Properties"));
    auto* main = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // Without scroll buttons the tab bar does not scroll its tabs, so both pages stay in view.
    PageControl1->setUsesScrollButtons(false);
    main->addWidget(PageControl1);

    tsParameters = Named(new QWidget(PageControl1), "tsParameters");
    ParametersGrid = PageGrid(tsParameters);
    PageControl1->addTab(tsParameters, Tr("Parameters"));
    tsAppearance = Named(new QWidget(PageControl1), "tsAppearance");
    AppearanceGrid = PageGrid(tsAppearance);
    PageControl1->addTab(tsAppearance, Tr("Appearance"));

    // A period of 0 would give the average an empty window.
    edPeriod = NewIntEdit(tsParameters, "edPeriod", 1, 100);
    // The label is kept in a member because derived forms give the same edit another caption: the
    // MACD form calls it the slow period, the stochastic forms the %K period.
    lblPeriod = AddRow(ParametersGrid, "Period", edPeriod);

    btnColor = NewColorButton(tsAppearance, "btnColor");
    lblColor = AddRow(AppearanceGrid, "Colour", btnColor);
    edPenWidth = NewIntEdit(tsAppearance, "edPenWidth", 1, 5);
    lblPenWidth = AddRow(AppearanceGrid, "Pen Width", edPenWidth);
    chkShowLastValueMark = Named(
        new TCheckBoxEx(Tr("Show Last Value Mark"), tsAppearance), "chkShowLastValueMark");
    // Check boxes carry their own text, so they take a whole row across both columns instead of
    // going through AddRow.
    AppearanceGrid->addWidget(chkShowLastValueMark, AppearanceGrid->rowCount(), 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = Named(new QPushButton(Tr("&OK"), this), "btnOk");
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would take over the Enter key. With OK as the default and auto-default off for Cancel, Enter
    // still means OK while Cancel has the focus.
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = Named(new QPushButton(Tr("&Cancel"), this), "btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);
    // A fixed dialog border: the dialog keeps the size its contents ask for.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

TCustomFuncForm::~TCustomFuncForm() = default;

// Appends below whatever the grid holds, so the order of the calls is the order on screen. An
// empty QGridLayout already counts one row, so row 0 stays empty: in the Bollinger form Period
// lands in row 1, Source in row 2 and Deviation in row 3. The label starts with the control's
// current parent; adding both to a grid that belongs to another widget moves them there.
QLabel* TCustomFuncForm::AddRow(QGridLayout* grid, const char* caption, QWidget* control)
{
    const int row = grid->rowCount();
    auto* label = new QLabel(Tr(caption), control->parentWidget());
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1, Qt::AlignLeft);
    return label;
}

// The limits are fixed here at construction, ahead of any value from Load. The name becomes the
// edit's object name.
TIntEdit* TCustomFuncForm::NewIntEdit(QWidget* parent, const char* name, int min, int max)
{
    auto* edit = Named(new TIntEdit(parent), name);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(1);
    edit->setFixedWidth(IntEditWidth);
    return edit;
}

TFloatEdit* TCustomFuncForm::NewFloatEdit(
    QWidget* parent, const char* name, double min, double max, double step, const char* format)
{
    auto* edit = Named(new TFloatEdit(parent), name);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(step);
    edit->SetFormat(QLatin1String(format));
    edit->setFixedWidth(FloatEditWidth);
    return edit;
}

TColorButton* TCustomFuncForm::NewColorButton(QWidget* parent, const char* name)
{
    auto* button = Named(new TColorButton(parent), name);
    // The button has its designed size and no size hint of its own.
    button->setFixedSize(button->size());
    return button;
}

// The public entry is not virtual; derived forms extend LoadFunc instead. The call reaches the
// most derived override, which works its way back through its bases.
void TCustomFuncForm::Load(const TMyChartFunc& func)
{
    LoadFunc(func);
}

// Writing is split into four virtual steps so that a form overrides just those it has controls
// for. TWoMFuncForm, for instance, drops the parameter step and inherits the other three
// unchanged.
void TCustomFuncForm::Store(TMyChartFunc& func) const
{
    StoreParameters(func);
    StoreColors(func);
    StoreMarks(func);
    StorePenWidths(func);
}

void TCustomFuncForm::LoadFunc(const TMyChartFunc& func)
{
    edPeriod->SetValue(WholeNumber(func.Period()));
    btnColor->SetValue(func.Color());
    edPenWidth->SetValue(WholeNumber(func.PenWidth()));
    chkShowLastValueMark->setChecked(func.ShowLastValueMark());
}

void TCustomFuncForm::StoreParameters(TMyChartFunc& func) const
{
    func.SetPeriod(edPeriod->Value());
}

void TCustomFuncForm::StoreColors(TMyChartFunc& func) const
{
    func.SetColor(btnColor->Value());
}

void TCustomFuncForm::StoreMarks(TMyChartFunc& func) const
{
    func.SetShowLastValueMark(chkShowLastValueMark->isChecked());
}

void TCustomFuncForm::StorePenWidths(TMyChartFunc& func) const
{
    func.SetPenWidth(edPenWidth->Value());
}

void TCustomFuncForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Placement is restored on the first show only. Hiding and showing the same dialog again
    // leaves it where the user moved it.
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, true);
}

// QDialog's accept and reject both end here, so the placement is kept after Cancel as well as
// after OK. It is saved before the base call, which hides the dialog. A form that was not shown
// has no placement of its own to save, hence the FPlaced test; without AppData there is no storage
// to write to.
void TCustomFuncForm::done(int result)
{
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, true);
    QDialog::done(result);
}

// ---- Indicators reading one value of each bar ----------------------------------------

TSrcValueFuncForm::TSrcValueFuncForm(QWidget* parent)
    : TCustomFuncForm(parent)
{
    cbSource = Named(new QComboBox(tsParameters), "cbSource");
    // In the order of the value source's values.
    cbSource->addItems({Tr("Open"), Tr("High"), Tr("Low"), Tr("Close")});
    AddRow(ParametersGrid, "Source", cbSource);
}

void TSrcValueFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TCustomFuncForm::LoadFunc(func);
    // The combo index and the enum value are the same number, with no table between them: choosing
    // "Low", index 2, stores the source with value 2. Reordering or inserting items would change
    // the meaning of the stored choice.
    cbSource->setCurrentIndex(static_cast<int>(As<TValueSrcFunc>(func).ValueSrc()));
}

void TSrcValueFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TCustomFuncForm::StoreParameters(func);
    As<TValueSrcFunc>(func).SetValueSrc(static_cast<TValueSrc>(cbSource->currentIndex()));
}

TMAFuncForm::TMAFuncForm(QWidget* parent)
    : TSrcValueFuncForm(parent)
{
    setWindowTitle(Tr("Moving Average Properties"));
}

TBBFuncForm::TBBFuncForm(QWidget* parent)
    : TSrcValueFuncForm(parent)
{
    setWindowTitle(Tr("Bollinger Bands Properties"));
    // The deviation goes between edit and indicator unscaled, here in whole steps from 0 to 100.
    // The envelope form has an edit of the same name with a much smaller range.
    edDeviation = NewFloatEdit(tsParameters, "edDeviation", 0, 100, 1, "0.##");
    AddRow(ParametersGrid, "Deviation", edDeviation);
}

void TBBFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TSrcValueFuncForm::LoadFunc(func);
    edDeviation->SetValue(As<TBollingerBandsFunc>(func).Deviation());
}

void TBBFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TSrcValueFuncForm::StoreParameters(func);
    As<TBollingerBandsFunc>(func).SetDeviation(edDeviation->Value());
}

TStdDevFuncForm::TStdDevFuncForm(QWidget* parent)
    : TSrcValueFuncForm(parent)
{
    setWindowTitle(Tr("StdDev Properties"));
}

TEnvFuncForm::TEnvFuncForm(QWidget* parent)
    : TSrcValueFuncForm(parent)
{
    setWindowTitle(Tr("Envelope Properties"));
    // The range is 0 to 1 in steps of 0.01 and nothing is scaled on the way, so 0.05 in the edit
    // is 0.05 in the indicator.
    edDeviation = NewFloatEdit(tsParameters, "edDeviation", 0, 1, 0.01, "0.###");
    AddRow(ParametersGrid, "Deviation", edDeviation);
    cbMAType = Named(new QComboBox(tsParameters), "cbMAType");
    // In the order of the average type's values.
    cbMAType->addItems({Tr("EMA"), Tr("SMA")});
    AddRow(ParametersGrid, "MA", cbMAType);
}

void TEnvFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TSrcValueFuncForm::LoadFunc(func);
    const auto& envelope = As<TEnvelopeFunc>(func);
    edDeviation->SetValue(envelope.Deviation());
    // Here too the index is the enum value itself, so the item order must follow TMAType.
    cbMAType->setCurrentIndex(static_cast<int>(envelope.MAType()));
}

void TEnvFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TSrcValueFuncForm::StoreParameters(func);
    auto& envelope = As<TEnvelopeFunc>(func);
    envelope.SetDeviation(edDeviation->Value());
    envelope.SetMAType(static_cast<TMAType>(cbMAType->currentIndex()));
}

TMACDFuncForm::TMACDFuncForm(QWidget* parent)
    : TSrcValueFuncForm(parent)
{
    setWindowTitle(Tr("MACD properties"));
    // The inherited period edit serves as the slow period, so just the fast and signal periods
    // need edits of their own.
    lblPeriod->setText(Tr("Slow Period"));
    edPeriod2 = NewIntEdit(tsParameters, "edPeriod2", 1, 100);
    AddRow(ParametersGrid, "Fast Period", edPeriod2);
    edPeriod3 = NewIntEdit(tsParameters, "edPeriod3", 1, 100);
    AddRow(ParametersGrid, "Signal Period", edPeriod3);

    lblColor->setText(Tr("MACD Color"));
    btnSignalColor = NewColorButton(tsAppearance, "btnSignalColor");
    AddRow(AppearanceGrid, "Signal Color", btnSignalColor);
    btnHistColor = NewColorButton(tsAppearance, "btnHistColor");
    AddRow(AppearanceGrid, "Hist. Color", btnHistColor);
}

void TMACDFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TSrcValueFuncForm::LoadFunc(func);
    const auto& macd = As<TMACDFunc>(func);
    edPeriod2->SetValue(WholeNumber(macd.Period2()));
    edPeriod3->SetValue(WholeNumber(macd.Period3()));
    btnSignalColor->SetValue(macd.MACDSignalColor());
    btnHistColor->SetValue(macd.HistogramColor());
}

// The three periods go out by two routes. With slow 26, fast 12 and signal 9, the inherited step
// writes 26 through SetPeriod, then 12 goes to SetPeriod2 and 9 to SetPeriod3.
void TMACDFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TSrcValueFuncForm::StoreParameters(func);
    auto& macd = As<TMACDFunc>(func);
    macd.SetPeriod2(edPeriod2->Value());
    macd.SetPeriod3(edPeriod3->Value());
}

void TMACDFuncForm::StoreColors(TMyChartFunc& func) const
{
    TSrcValueFuncForm::StoreColors(func);
    auto& macd = As<TMACDFunc>(func);
    macd.SetMACDSignalColor(btnSignalColor->Value());
    macd.SetHistogramColor(btnHistColor->Value());
}

// ---- Weight of money ----------------------------------------------------------------

TWoMFuncForm::TWoMFuncForm(QWidget* parent)
    : TCustomFuncForm(parent)
{
    setWindowTitle(Tr("WoM Properties"));
    // removeTab takes the page out of the tab widget without deleting it. The period edit
    // therefore still exists, and the inherited LoadFunc can go on filling it although the user
    // can't see it.
    PageControl1->removeTab(PageControl1->indexOf(tsParameters));
    tsParameters->hide();
}

void TWoMFuncForm::LoadFunc(const TMyChartFunc& func)
{
    // The cast changes nothing in what the base loads; it is there to reject an indicator of
    // another kind with std::bad_cast.
    TCustomFuncForm::LoadFunc(As<TWoMFunc>(func));
}

void TWoMFuncForm::StoreParameters(TMyChartFunc& func) const
{
    // Its period is never edited.
    Q_UNUSED(func)
}

// ---- Level lines --------------------------------------------------------------------

TCustomLevelFuncForm::TCustomLevelFuncForm(QWidget* parent)
    : TCustomFuncForm(parent)
{
    chkShowLevels = Named(new TCheckBoxEx(Tr("Show Levels"), tsAppearance), "chkShowLevels");
    // The handler calls a virtual method, so in the threshold forms a click on this box updates
    // the fill controls too, with no second handler.
    chkShowLevels->OnClick = [this](TCheckBoxEx*) { UpdateControls(); };
    AppearanceGrid->addWidget(chkShowLevels, AppearanceGrid->rowCount(), 0, 1, 2);
    edTopLevel = NewFloatEdit(tsAppearance, "edTopLevel", 0, 100, 1, "0.##");
    AddRow(AppearanceGrid, "Top Level", edTopLevel);
    edBottomLevel = NewFloatEdit(tsAppearance, "edBottomLevel", 0, 100, 1, "0.##");
    AddRow(AppearanceGrid, "Bottom Level", edBottomLevel);
    btnTopLevelColor = NewColorButton(tsAppearance, "btnTopLevelColor");
    AddRow(AppearanceGrid, "Top Level Colour", btnTopLevelColor);
    btnBottomLevelColor = NewColorButton(tsAppearance, "btnBottomLevelColor");
    AddRow(AppearanceGrid, "Bottom Level Colour", btnBottomLevelColor);
}

void TCustomLevelFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TCustomFuncForm::LoadFunc(func);
    const auto& level = As<TCustomLevelFunc>(func);
    chkShowLevels->setChecked(level.ShowLevels());
    edTopLevel->SetValue(level.TopLevel());
    edBottomLevel->SetValue(level.BottomLevel());
    btnTopLevelColor->SetValue(level.TopLevelColor());
    btnBottomLevelColor->SetValue(level.BottomLevelColor());
    // Runs last, when the box has its loaded state, so the enabled state fits the indicator before
    // the dialog is first seen. In a threshold form this call reaches the override, which also
    // reads the fill box.
    UpdateControls();
}

// The level values belong to the parameter step although their edits sit on the Appearance page.
// They are written even while "Show Levels" is off, so hiding the levels does not lose their
// values.
void TCustomLevelFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TCustomFuncForm::StoreParameters(func);
    auto& level = As<TCustomLevelFunc>(func);
    level.SetTopLevel(edTopLevel->Value());
    level.SetBottomLevel(edBottomLevel->Value());
}

void TCustomLevelFuncForm::StoreColors(TMyChartFunc& func) const
{
    TCustomFuncForm::StoreColors(func);
    auto& level = As<TCustomLevelFunc>(func);
    level.SetTopLevelColor(btnTopLevelColor->Value());
    level.SetBottomLevelColor(btnBottomLevelColor->Value());
}

void TCustomLevelFuncForm::StoreMarks(TMyChartFunc& func) const
{
    TCustomFuncForm::StoreMarks(func);
    As<TCustomLevelFunc>(func).SetShowLevels(chkShowLevels->isChecked());
}

// Only enables or disables; the values stay in the controls and come back into use when the box is
// checked again.
void TCustomLevelFuncForm::UpdateControls()
{
    const bool levels = chkShowLevels->isChecked();
    for (QWidget* control :
        {static_cast<QWidget*>(edTopLevel), static_cast<QWidget*>(edBottomLevel),
            static_cast<QWidget*>(btnTopLevelColor), static_cast<QWidget*>(btnBottomLevelColor)})
        control->setEnabled(levels);
}

TCustomThresholdFuncForm::TCustomThresholdFuncForm(QWidget* parent)
    : TCustomLevelFuncForm(parent)
{
    chkFillAboveBelow
        = Named(new TCheckBoxEx(Tr("Fill Above\\Below Level"), tsAppearance), "chkFillAboveBelow");
    chkFillAboveBelow->OnClick = [this](TCheckBoxEx*) { UpdateControls(); };
    AppearanceGrid->addWidget(chkFillAboveBelow, AppearanceGrid->rowCount(), 0, 1, 2);
    btnTopFillColor = NewColorButton(tsAppearance, "btnTopFillColor");
    AddRow(AppearanceGrid, "Top Fill Colour", btnTopFillColor);
    btnBottomFillColor = NewColorButton(tsAppearance, "btnBottomFillColor");
    AddRow(AppearanceGrid, "Bottom Fill Colour", btnBottomFillColor);
    // Brings the enabled states into line with the boxes before anything is loaded. Within this
    // constructor the virtual call resolves to this class's version, by now with all its controls
    // created.
    UpdateControls();
}

// The order is reversed on purpose here: the inherited LoadFunc ends with UpdateControls, which
// reads the fill box. Loaded afterwards, the fill box would still have its earlier state at that
// moment and the fill colours could be left wrongly enabled or disabled.
void TCustomThresholdFuncForm::LoadFunc(const TMyChartFunc& func)
{
    const auto& threshold = As<TCustomThresholdFunc>(func);
    chkFillAboveBelow->setChecked(threshold.FillAboveBelow());
    btnTopFillColor->SetValue(threshold.TopFillColor());
    btnBottomFillColor->SetValue(threshold.BottomFillColor());
    TCustomLevelFuncForm::LoadFunc(func);
}

void TCustomThresholdFuncForm::StoreColors(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StoreColors(func);
    auto& threshold = As<TCustomThresholdFunc>(func);
    threshold.SetTopFillColor(btnTopFillColor->Value());
    threshold.SetBottomFillColor(btnBottomFillColor->Value());
}

void TCustomThresholdFuncForm::StoreMarks(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StoreMarks(func);
    As<TCustomThresholdFunc>(func).SetFillAboveBelow(chkFillAboveBelow->isChecked());
}

void TCustomThresholdFuncForm::UpdateControls()
{
    TCustomLevelFuncForm::UpdateControls();
    // The fill box is null until this class's constructor creates it.
    if (!chkFillAboveBelow)
        return;
    const bool levels = chkShowLevels->isChecked();
    chkFillAboveBelow->setEnabled(levels);
    // With levels off and the fill box checked, the box is greyed but stays checked and both fill
    // colours are disabled. Turning the levels on again enables all three, with no need to check
    // the fill box a second time.
    const bool fill = levels && chkFillAboveBelow->isChecked();
    btnTopFillColor->setEnabled(fill);
    btnBottomFillColor->setEnabled(fill);
}

TRSIFuncForm::TRSIFuncForm(QWidget* parent)
    : TCustomThresholdFuncForm(parent)
{
    setWindowTitle(Tr("RSI Properties"));
    ParametersGrid->addWidget(
        MATypeGroup(tsParameters, rbEMA, rbSMA), ParametersGrid->rowCount(), 0, 1, 2);
}

void TRSIFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TCustomThresholdFuncForm::LoadFunc(func);
    LoadMAType(As<TRSIFunc>(func).MAType(), rbEMA, rbSMA);
}

void TRSIFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TCustomThresholdFuncForm::StoreParameters(func);
    // Only the EMA button is read; whenever it is not checked, mtSMA is stored.
    As<TRSIFunc>(func).SetMAType(rbEMA->isChecked() ? mtEMA : mtSMA);
}

TCCIFuncForm::TCCIFuncForm(QWidget* parent)
    : TCustomThresholdFuncForm(parent)
{
    setWindowTitle(Tr("CCI Properties"));
    edConst = NewFloatEdit(tsParameters, "edConst", 0, 100, 1, "0.####");
    AddRow(ParametersGrid, "Constant", edConst);
    // The inherited level edits run from 0 to 100, which has no room for negative levels. Here the
    // top level takes 0 to 10000 and the bottom level -10000 to 0, so a pair such as 100 and -100
    // fits. The limits must be widened before Load puts values in.
    edTopLevel->SetMin(0);
    edTopLevel->SetMax(10000);
    edBottomLevel->SetMin(-10000);
    edBottomLevel->SetMax(0);

    auto* axis = Named(new QGroupBox(Tr("Vertical Axis"), tsAppearance), "gbVertAxis");
    auto* grid = new QGridLayout(axis);
    edVAxisMin = NewFloatEdit(axis, "edVAxisMin", -10000, 10000, 10, "0.##");
    AddRow(grid, "Min", edVAxisMin);
    edVAxisMax = NewFloatEdit(axis, "edVAxisMax", -10000, 10000, 10, "0.##");
    AddRow(grid, "Max", edVAxisMax);
    AppearanceGrid->addWidget(axis, AppearanceGrid->rowCount(), 0, 1, 2);
}

void TCCIFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TCustomThresholdFuncForm::LoadFunc(func);
    const auto& cci = As<TCCIFunc>(func);
    edConst->SetValue(cci.Constant());
    edVAxisMin->SetValue(cci.VertAxisMin());
    edVAxisMax->SetValue(cci.VertAxisMax());
}

// The axis limits are written in the parameter step, though their edits are on the Appearance
// page.
void TCCIFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TCustomThresholdFuncForm::StoreParameters(func);
    auto& cci = As<TCCIFunc>(func);
    cci.SetConstant(edConst->Value());
    cci.SetVertAxisMin(edVAxisMin->Value());
    cci.SetVertAxisMax(edVAxisMax->Value());
}

// ---- Stochastics --------------------------------------------------------------------

TFastStochFuncForm::TFastStochFuncForm(QWidget* parent)
    : TCustomLevelFuncForm(parent)
{
    setWindowTitle(Tr("Fast Stochastic Properties"));
    lblPeriod->setText(Tr("%K Period"));
    edDPeriod = NewIntEdit(tsParameters, "edDPeriod", 1, 100);
    AddRow(ParametersGrid, "%D Period", edDPeriod);
    ParametersGrid->addWidget(
        MATypeGroup(tsParameters, rbEMA, rbSMA), ParametersGrid->rowCount(), 0, 1, 2);

    // The %K line's controls move into a group; their loose captions go.
    lblColor->hide();
    // The two hidden labels remain the ones that lblColor and lblPenWidth point to; the captions
    // seen in the group are new ones made by AddRow. Changing the text of the old labels would
    // show nothing.
    lblPenWidth->hide();
    gbKLine = Named(new QGroupBox(Tr("%K - line"), tsAppearance), "gbKLine");
    auto* kGrid = new QGridLayout(gbKLine);
    // Adding the inherited controls to the group's grid takes them out of the page grid and makes
    // them children of the group. The members still point to the same objects, so the base class
    // loads and stores the %K line without knowing of the move.
    AddRow(kGrid, "Colour", btnColor);
    AddRow(kGrid, "Pen Width", edPenWidth);
    kGrid->addWidget(chkShowLastValueMark, kGrid->rowCount(), 0, 1, 2);

    gbDLine = Named(new QGroupBox(Tr("%D - line"), tsAppearance), "gbDLine");
    auto* dGrid = new QGridLayout(gbDLine);
    btnColor2 = NewColorButton(gbDLine, "btnColor2");
    AddRow(dGrid, "Color", btnColor2);
    edPenWidth2 = NewIntEdit(gbDLine, "edPenWidth2", 1, 5);
    AddRow(dGrid, "Pen Width", edPenWidth2);
    chkShowLastValueMark2
        = Named(new TCheckBoxEx(Tr("Show Last Value Mark"), gbDLine), "chkShowLastValueMark2");
    dGrid->addWidget(chkShowLastValueMark2, dGrid->rowCount(), 0, 1, 2);

    // The two line groups side by side above the level controls.
    auto* lines = new QHBoxLayout;
    lines->addWidget(gbKLine);
    lines->addWidget(gbDLine);
    // The cast holds because PageGrid gives each page a QVBoxLayout. Position 0 puts the line
    // groups before the page grid, which now shows only the level controls.
    auto* outer = static_cast<QVBoxLayout*>(tsAppearance->layout());
    outer->insertLayout(0, lines);
}

void TFastStochFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TCustomLevelFuncForm::LoadFunc(func);
    const auto& stochastic = As<TFastStochasticFunc>(func);
    edDPeriod->SetValue(WholeNumber(stochastic.DPeriod()));
    LoadMAType(stochastic.MAType(), rbEMA, rbSMA);
    btnColor2->SetValue(stochastic.DColor());
    edPenWidth2->SetValue(WholeNumber(stochastic.DPenWidth()));
    chkShowLastValueMark2->setChecked(stochastic.DShowLastValueMark());
}

void TFastStochFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StoreParameters(func);
    auto& stochastic = As<TFastStochasticFunc>(func);
    stochastic.SetDPeriod(edDPeriod->Value());
    stochastic.SetMAType(rbEMA->isChecked() ? mtEMA : mtSMA);
}

void TFastStochFuncForm::StoreColors(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StoreColors(func);
    As<TFastStochasticFunc>(func).SetDColor(btnColor2->Value());
}

void TFastStochFuncForm::StoreMarks(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StoreMarks(func);
    As<TFastStochasticFunc>(func).SetDShowLastValueMark(chkShowLastValueMark2->isChecked());
}

// The only override of the pen width step: the inherited call writes the %K line's width and this
// adds the %D line's.
void TFastStochFuncForm::StorePenWidths(TMyChartFunc& func) const
{
    TCustomLevelFuncForm::StorePenWidths(func);
    As<TFastStochasticFunc>(func).SetDPenWidth(edPenWidth2->Value());
}

TFullStochFuncForm::TFullStochFuncForm(QWidget* parent)
    : TFastStochFuncForm(parent)
{
    setWindowTitle(Tr("Full Stochastic Properties"));
    // Appended after the fast form's rows, so it appears below the MA type group.
    edSlowing = NewIntEdit(tsParameters, "edSlowing", 1, 100);
    AddRow(ParametersGrid, "Slowing", edSlowing);
}

void TFullStochFuncForm::LoadFunc(const TMyChartFunc& func)
{
    TFastStochFuncForm::LoadFunc(func);
    edSlowing->SetValue(WholeNumber(As<TFullStochasticFunc>(func).Slowing()));
}

void TFullStochFuncForm::StoreParameters(TMyChartFunc& func) const
{
    TFastStochFuncForm::StoreParameters(func);
    As<TFullStochasticFunc>(func).SetSlowing(edSlowing->Value());
}

// ---- Entry routines -----------------------------------------------------------------

bool ExecuteMAFuncForm(TMAFunc& func)
{
    QString caption;
    // One form serves the plain averages and only the title differs. An average of neither class
    // leaves the caption empty and keeps the form's own "Moving Average Properties".
    if (qobject_cast<TMovingAverageFunc*>(&func))
        caption = Tr("SMA Properties");
    else if (qobject_cast<TExpMovAveFunc*>(&func))
        caption = Tr("EMA Properties");
    return ExecuteForm<TMAFuncForm>(func, caption);
}

bool ExecuteBBFuncForm(TBollingerBandsFunc& func)
{
    return ExecuteForm<TBBFuncForm>(func);
}

bool ExecuteStdDevFuncForm(TStdDevFunc& func)
{
    return ExecuteForm<TStdDevFuncForm>(func);
}

bool ExecuteEnvFuncForm(TEnvelopeFunc& func)
{
    return ExecuteForm<TEnvFuncForm>(func);
}

bool ExecuteMACDFuncForm(TMACDFunc& func)
{
    return ExecuteForm<TMACDFuncForm>(func);
}

bool ExecuteWoMFuncForm(TWoMFunc& func)
{
    return ExecuteForm<TWoMFuncForm>(func);
}

bool ExecuteRSIFuncForm(TRSIFunc& func)
{
    return ExecuteForm<TRSIFuncForm>(func);
}

bool ExecuteCCIFuncForm(TCCIFunc& func)
{
    return ExecuteForm<TCCIFuncForm>(func);
}

bool ExecuteFastStochFuncForm(TFastStochasticFunc& func)
{
    return ExecuteForm<TFastStochFuncForm>(func);
}

bool ExecuteFullStochFuncForm(TFullStochasticFunc& func)
{
    return ExecuteForm<TFullStochFuncForm>(func);
}

bool ExecuteFuncForm(TMyChartFunc& func)
{
    // Subclasses before their bases: the bands, the envelope and the
    // deviation are averages too, the full stochastic a fast one.
    if (auto* bands = qobject_cast<TBollingerBandsFunc*>(&func))
        return ExecuteBBFuncForm(*bands);
    if (auto* envelope = qobject_cast<TEnvelopeFunc*>(&func))
        return ExecuteEnvFuncForm(*envelope);
    if (auto* deviation = qobject_cast<TStdDevFunc*>(&func))
        return ExecuteStdDevFuncForm(*deviation);
    if (auto* rsi = qobject_cast<TRSIFunc*>(&func))
        return ExecuteRSIFuncForm(*rsi);
    if (auto* cci = qobject_cast<TCCIFunc*>(&func))
        return ExecuteCCIFuncForm(*cci);
    if (auto* macd = qobject_cast<TMACDFunc*>(&func))
        return ExecuteMACDFuncForm(*macd);
    // By now the more specific averages have been taken out above, so what arrives here needs no
    // more than period, source and appearance.
    if (auto* average = qobject_cast<TMAFunc*>(&func))
        return ExecuteMAFuncForm(*average);
    if (auto* wom = qobject_cast<TWoMFunc*>(&func))
        return ExecuteWoMFuncForm(*wom);
    // Tested the other way round, a full stochastic would match the fast class and open a dialog
    // without the Slowing edit.
    if (auto* full = qobject_cast<TFullStochasticFunc*>(&func))
        return ExecuteFullStochFuncForm(*full);
    if (auto* fast = qobject_cast<TFastStochasticFunc*>(&func))
        return ExecuteFastStochFuncForm(*fast);
    // No dialog was shown and the indicator is untouched. The result is the same as for Cancel, so
    // in both cases the caller has nothing to update.
    return false;
}
