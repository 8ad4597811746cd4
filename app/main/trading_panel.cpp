/*
 * Builds the row of trading controls and keeps it in step with AppOptions. A change by the user
 * runs a handler that sets the option and has the options written through Store. RestoreSettings
 * goes the other way, with FInRestoreSettings raised so that the handlers stay quiet, and then
 * does the dependent updates itself. ClickParams gathers the controls' current values for the main
 * form. The refresh time also goes to the current market manager, if that is a TMarketManager.
 */
#include <app/main/trading_panel.h>

#include <app/main/fm_main.h>
#include <app/main/fr_balance.h>
#include <automation/market_manager.h>
#include <market/market_manager.h>
#include <model/app_options.h>
#include <model/translation.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

QString Tr(const char* text)
{
    return TranslateText(text);
}

// Returns the widget in its own type, so that making, naming and storing it fit in one statement.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The number edits are narrower than their designed width: the row holds
// all of them.
constexpr int NumberEditWidth = 62;
constexpr int SmallEditWidth = 52;

// Makes a number edit with up to two decimals. `width` is a design width and is scaled to the
// screen here, so callers pass unscaled values. No change handler is attached yet, so the starting
// value is not stored as an option.
TFloatEdit* FloatEdit(
    QWidget* parent, const char* name, double min, double max, double step, double value, int width)
{
    auto* edit = Named(new TFloatEdit(parent), name);
    edit->SetFormat(QStringLiteral("0.##"));
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(step);
    edit->SetValue(value);
    edit->setFixedWidth(ScaleToScreenDPI(width));
    return edit;
}

// The whole-number counterpart of FloatEdit, with a fixed step of 1 and the same scaling of the
// width.
TIntEdit* IntEdit(QWidget* parent, const char* name, int min, int max, int value, int width)
{
    auto* edit = Named(new TIntEdit(parent), name);
    edit->SetMin(min);
    edit->SetMax(max);
    edit->SetIncrement(1);
    edit->SetValue(value);
    edit->setFixedWidth(ScaleToScreenDPI(width));
    return edit;
}

// Makes the box without any handler; BuildControls binds it once the whole row exists.
QCheckBox* CheckBox(
    QWidget* parent, const char* name, const char* caption, const char* hint = nullptr)
{
    auto* box = Named(new QCheckBox(Tr(caption), parent), name);
    if (hint)
        box->setToolTip(Tr(hint));
    return box;
}

// The buddy is the widget the label stands for; callers pass the inner line edit of a number edit.
// Plain unit texts such as "ticks" go without one.
QLabel* Label(
    QWidget* parent, const char* caption, QWidget* buddy = nullptr, const char* hint = nullptr)
{
    auto* label = new QLabel(Tr(caption), parent);
    if (buddy)
        label->setBuddy(buddy);
    if (hint)
        label->setToolTip(Tr(hint));
    return label;
}

// A group of the row: a frame with a grid of two lines.
QGridLayout* Group(
    QWidget* parent, QHBoxLayout* row, const char* name, QWidget** frameOut = nullptr)
{
    // The controls are created as children of the panel, and adding them to this grid moves them
    // under this frame. Enabling or hiding the frame therefore acts on the whole group.
    auto* frame = Named(new QWidget(parent), name);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    row->addWidget(frame);
    // Handed out for callers that need the frame itself later; the others work with the grid
    // alone.
    if (frameOut)
        *frameOut = frame;
    return grid;
}

void AddSeparator(QWidget* parent, QHBoxLayout* row)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line);
}

} // namespace

TTradingPanel::TTradingPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TradingPanel"));
    // Must come before the width is set, because the layout whose size hint is used there is
    // created in this call.
    BuildControls();
    // Never narrower than its controls: a larger font widens the row, and
    // the scroller shows the rest.
    setFixedWidth(std::max(ScaleToScreenDPI(DesignedWidth), layout()->sizeHint().width()));
}

TTradingPanel::~TTradingPanel() = default;

// Works in a fixed order: controls with their starting values, then the handlers, then the toggle
// actions and the enabled states. Connecting the handlers last keeps the starting values from
// being written over the saved options.
void TTradingPanel::BuildControls()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);

    // Stakes.
    QGridLayout* stakes = Group(this, row, "plStakes");
    // Stakes run from 0.01 to 999999 in steps of 1 and show 10 until the saved options are
    // restored.
    edManualBackStake = FloatEdit(this, "edManualBackStake", 0.01, 999999, 1, 10, NumberEditWidth);
    edManualLayStake = FloatEdit(this, "edManualLayStake", 0.01, 999999, 1, 10, NumberEditWidth);
    chkBackStakeIsProfit = CheckBox(this, "chkBackStakeIsProfit", "Profit", "Back Stake is Profit");
    chkLayStakeIsLiability
        = CheckBox(this, "chkLayStakeIsLiability", "Liability", "Lay Stake is Liability");
    stakes->addWidget(Label(this, "Back Stake", edManualBackStake->Edit1()), 0, 0);
    stakes->addWidget(edManualBackStake, 0, 1);
    stakes->addWidget(chkBackStakeIsProfit, 0, 2);
    stakes->addWidget(Label(this, "Lay Stake", edManualLayStake->Edit1()), 1, 0);
    stakes->addWidget(edManualLayStake, 1, 1);
    stakes->addWidget(chkLayStakeIsLiability, 1, 2);
    AddSeparator(this, row);

    // Refresh time of the polling market manager.
    gbRefreshTime = Named(new QGroupBox(Tr("Refresh Time"), this), "gbRefreshTime");
    auto* refresh = new QHBoxLayout(gbRefreshTime);
    refresh->setContentsMargins(4, 0, 4, 2);
    refresh->setSpacing(4);
    // Entered in seconds, up to 100 in steps of 0.2; RefreshTimeMs turns it into milliseconds. The
    // edit sits in the group box, which UpdateRefreshTimeCtrls switches as a whole.
    edManualTimeInterval = FloatEdit(
        gbRefreshTime, "edManualTimeInterval", MinManualTimeInterval, 100, 0.2, 1, SmallEditWidth);
    refresh->addWidget(edManualTimeInterval);
    refresh->addWidget(Label(gbRefreshTime, "sec.", edManualTimeInterval->Edit1()));
    row->addWidget(gbRefreshTime);
    AddSeparator(this, row);

    // Confirmation and side swap.
    QGridLayout* confirm = Group(this, row, "plConfirm");
    chkManualConfirm = CheckBox(this, "chkManualConfirm", "Confirm", "Confirm Bet before Placing");
    chkConfirmGreeningUp = CheckBox(this, "chkConfirmGreeningUp", "Confirm \"Greening Up\"");
    chkSwap = CheckBox(this, "chkSwap", "Swap", "Swap Bid Type");
    confirm->addWidget(chkManualConfirm, 0, 0);
    confirm->addWidget(chkSwap, 0, 1);
    // Takes both columns of the second line, so its long caption does not widen the column of
    // either box above.
    confirm->addWidget(chkConfirmGreeningUp, 1, 0, 1, 2);
    AddSeparator(this, row);

    // Persistence at in-play.
    QGridLayout* persistence = Group(this, row, "plBetPersistence");
    cbBetPersistence = Named(new QComboBox(this), "cbBetPersistence");
    // The order counts: the change handler and GetBetPersistence read index 1 as bpIP, 2 as bpSP
    // and anything else as bpNone, while RestoreSettings uses the saved value's number as the
    // index. Reordering or inserting an entry means changing all three.
    cbBetPersistence->addItems({Tr("Cancel"), Tr("Keep"), Tr("Take SP")});
    cbBetPersistence->setToolTip(Tr("Cancel - cancels unmatched bets when a market goes in-play.")
        + u'\n' + Tr("Keep - transfers unmatched bets to in-play market") + u'\n'
        + Tr("Take SP - converts unmatched exchange bet to an SP bet at the start of the event"));
    persistence->addWidget(Label(this, "At In-Play:", cbBetPersistence), 0, 0);
    persistence->addWidget(cbBetPersistence, 1, 0);
    AddSeparator(this, row);

    // Trading: a click places the opening bet and a closing bet.
    QGridLayout* trading = Group(this, row, "plTrading");
    chkManualTrading = CheckBox(this, "chkManualTrading", "Tra&ding");
    edManualOffset = IntEdit(this, "edManualOffset", 0, 349, 1, SmallEditWidth);
    chkManualSmartBets = CheckBox(this, "chkManualSmartBets", "Smart Bets");
    // On until the options are restored. No handler is connected at this point, so nothing is
    // written.
    chkManualSmartBets->setChecked(true);
    chkRepeatOnSuccess = CheckBox(this, "chkRepeatOnSuccess", "Repeat On Success",
        "Turn this option on to repeat the same trade (defined number of times) if it was "
        "successful");
    edRepeatCount = IntEdit(this, "edRepeatCount", 1, 500, 1, SmallEditWidth);
    edRepeatCount->setToolTip(Tr("Specifies the number of times a trade is repeated"));
    // The long "Repeat On Success" spans the two short boxes above it, so
    // that the row fits a common screen's width.
    trading->addWidget(chkManualTrading, 0, 0);
    trading->addWidget(chkManualSmartBets, 0, 1);
    trading->addWidget(Label(this, "Offset", edManualOffset->Edit1()), 0, 2, Qt::AlignRight);
    trading->addWidget(edManualOffset, 0, 3);
    trading->addWidget(chkRepeatOnSuccess, 1, 0, 1, 2);
    trading->addWidget(Label(this, "Repeat Count", edRepeatCount->Edit1(),
                           "Specifies the number of times a trade is repeated"),
        1, 2, Qt::AlignRight);
    trading->addWidget(edRepeatCount, 1, 3);
    AddSeparator(this, row);

    // Stop loss of a trade.
    QGridLayout* stopLoss = Group(this, row, "plStopLoss");
    // This box governs the other four inputs of the group and itself depends on Trading; see
    // UpdateTradingCtrls.
    chkStopLoss = CheckBox(this, "chkStopLoss", "Stop Loss");
    edSafety = IntEdit(this, "edSafety", 1, 349, 2, SmallEditWidth);
    edPlaceStopAt = IntEdit(this, "edPlaceStopAt", 0, 349, 5, SmallEditWidth);
    chkTrailingSL = CheckBox(this, "chkTrailingSL", "Trailing Stop Loss");
    chkAutoSLSmartBets = CheckBox(this, "chkAutoSLSmartBets", "Smart Bets");
    stopLoss->addWidget(chkStopLoss, 0, 0);
    stopLoss->addWidget(Label(this, "Trigger at", edSafety->Edit1()), 0, 1, Qt::AlignRight);
    stopLoss->addWidget(edSafety, 0, 2);
    stopLoss->addWidget(Label(this, "ticks"), 0, 3);
    stopLoss->addWidget(chkTrailingSL, 0, 4);
    // Under the check box's empty corner, the longer label takes both columns.
    stopLoss->addWidget(Label(this, "Place stop at", edPlaceStopAt->Edit1()), 1, 0, 1, 2, Qt::AlignRight);
    stopLoss->addWidget(edPlaceStopAt, 1, 2);
    stopLoss->addWidget(Label(this, "ticks"), 1, 3);
    stopLoss->addWidget(chkAutoSLSmartBets, 1, 4);
    AddSeparator(this, row);

    // Fill or kill.
    QGridLayout* fillOrKill = Group(this, row, "plFillOrKill", &plFillOrKill);
    chkFillOrKill = CheckBox(this, "chkFillOrKill", "Fill or Kill after");
    edFillOrKillDelay = IntEdit(this, "edFillOrKillDelay", 1, 99999, 10, NumberEditWidth);
    fillOrKill->addWidget(chkFillOrKill, 0, 0, 1, 2);
    fillOrKill->addWidget(edFillOrKillDelay, 1, 0);
    fillOrKill->addWidget(Label(this, "sec.", edFillOrKillDelay->Edit1()), 1, 1);
    // Takes up the spare width at the right end, so the groups stay packed to the left.
    row->addStretch(1);

    // Change handlers: nothing while restoring; otherwise the option, then
    // the options written at once.
    BindCheckBox(chkBackStakeIsProfit, [](bool v) { AppOptions().SetBackStakeIsProfit(v); });
    BindCheckBox(chkLayStakeIsLiability, [](bool v) { AppOptions().SetLayStakeIsLiability(v); });
    BindCheckBox(chkManualConfirm, [](bool v) { AppOptions().SetManualConfirm(v); });
    BindCheckBox(chkConfirmGreeningUp, [](bool v) { AppOptions().SetConfirmGreeningUp(v); });
    // Redrawing the views' swapped columns comes with the views' settings.
    BindCheckBox(chkSwap, [](bool v) { AppOptions().SetManualSwap(v); });
    // Trading, Repeat On Success and Stop Loss decide which other controls are usable, so they
    // also pass UpdateTradingCtrls, which runs before the option is stored.
    BindCheckBox(
        chkManualTrading, [](bool v) { AppOptions().SetManualTrading(v); },
        &TTradingPanel::UpdateTradingCtrls);
    BindCheckBox(chkManualSmartBets, [](bool v) { AppOptions().SetManualSmartBets(v); });
    BindCheckBox(
        chkRepeatOnSuccess, [](bool v) { AppOptions().SetRepeatOnSuccess(v); },
        &TTradingPanel::UpdateTradingCtrls);
    BindCheckBox(
        chkStopLoss, [](bool v) { AppOptions().SetStopLoss(v); },
        &TTradingPanel::UpdateTradingCtrls);
    BindCheckBox(chkTrailingSL, [](bool v) { AppOptions().SetTrailingSL(v); });
    BindCheckBox(chkAutoSLSmartBets, [](bool v) { AppOptions().SetAutoSLSmartBets(v); });
    // Works like the trading boxes, but with its own small update, as the delay depends on this
    // box alone.
    BindCheckBox(
        chkFillOrKill, [](bool v) { AppOptions().SetFillOrKill(v); },
        &TTradingPanel::UpdateFillOrKillCtrls);

    edManualBackStake->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetBackStake(edManualBackStake->Value()); });
    };
    edManualLayStake->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetLayStake(edManualLayStake->Value()); });
    };
    edManualTimeInterval->OnChange = [this](TBaseEdit*) {
        // Checked here as well as in Store, because ApplyRefreshTime lies outside Store. While
        // restoring, RestoreSettings applies the time once at its end.
        if (FInRestoreSettings)
            return;
        ApplyRefreshTime();
        Store([this] { AppOptions().SetManualTimeInterval(edManualTimeInterval->Value()); });
    };
    edManualOffset->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetManualOffset(edManualOffset->Value()); });
    };
    edRepeatCount->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetRepeatCount(edRepeatCount->Value()); });
    };
    edSafety->OnChange
        = [this](TBaseEdit*) { Store([this] { AppOptions().SetSafety(edSafety->Value()); }); };
    edPlaceStopAt->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetPlaceStopAt(edPlaceStopAt->Value()); });
    };
    edFillOrKillDelay->OnChange = [this](TBaseEdit*) {
        Store([this] { AppOptions().SetFillOrKillDelay(edFillOrKillDelay->Value()); });
    };
    // The index is captured by value and mapped by hand, so an empty selection (-1) is stored as
    // bpNone, like the first entry.
    connect(cbBetPersistence, &QComboBox::currentIndexChanged, this, [this](int index) {
        Store([index] {
            AppOptions().SetBetPersistence(index == 1 ? bpIP : index == 2 ? bpSP : bpNone);
        });
    });

    // The actions flip the check boxes instead of the options, so a toggle takes the same path as
    // a click: dependent controls, option, write.
    BindToggle(cmdToggleBackStakeIsProfit, "cmdToggleBackStakeIsProfit", chkBackStakeIsProfit);
    BindToggle(
        cmdToggleLayStakeIsLiability, "cmdToggleLayStakeIsLiability", chkLayStakeIsLiability);
    BindToggle(cmdToggleTrading, "cmdToggleTrading", chkManualTrading);
    BindToggle(cmdToggleConfirm, "cmdToggleConfirm", chkManualConfirm);
    BindToggle(cmdToggleConfirmGreeningUp, "cmdToggleConfirmGreeningUp", chkConfirmGreeningUp);

    // The handlers act on changes only, so the starting states of the dependent controls have to
    // be set once here.
    UpdateTradingCtrls();
    UpdateFillOrKillCtrls();
}

// Connects a box to its option. `before` is an optional member function that runs ahead of the
// storing; null means there is nothing else to update. The setter is moved into the connection and
// lives as long as that does.
void TTradingPanel::BindCheckBox(
    QCheckBox* box, std::function<void(bool)> store, void (TTradingPanel::*before)())
{
    // toggled fires on changes by code too: the restore is kept out by the flag.
    connect(box, &QCheckBox::toggled, this, [this, store = std::move(store), before](bool checked) {
        // Needed although Store has the same test, since `before` would otherwise run at each step
        // of a restore, with half of the controls still holding old values.
        if (FInRestoreSettings)
            return;
        if (before)
            (this->*before)();
        // Capturing `store` by reference is sound because Store calls the function before it
        // returns and does not keep it.
        Store([&store, checked] { store(checked); });
    });
}

// `action` refers to the panel's member, which is filled here; the panel owns the new action. With
// the box as the connection's context, the connection ends when the box is destroyed.
void TTradingPanel::BindToggle(QAction*& action, const char* name, QCheckBox* box)
{
    action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, box, [box] { box->setChecked(!box->isChecked()); });
}

// The common way from a control to the options: nothing while restoring, otherwise the setter and
// then a write of the options. The write must come second, or it would save the old value.
void TTradingPanel::Store(const std::function<void()>& store)
{
    if (FInRestoreSettings)
        return;
    store();
    AppOptions().WriteOptions();
}

void TTradingPanel::SetBalanceFrame(TBalanceFrame* frame)
{
    // Null is accepted and detaches the panel from the frame; the later uses of FBalanceFrame test
    // for it.
    FBalanceFrame = frame;
    if (!frame)
        return;
    // The button stores the choice as well as folding the frame.
    disconnect(frame->btnShowHide(), &QToolButton::clicked, frame, nullptr);
    // From here on the panel does the folding by calling the frame's btnShowHideClick, which is
    // why the frame's own slots were taken off the button: a click must not be handled twice.
    connect(
        frame->btnShowHide(), &QToolButton::clicked, this, &TTradingPanel::btnShowHideBalanceClick);
}

void TTradingPanel::btnShowHideBalanceClick()
{
    if (!FBalanceFrame)
        return;
    // Fold first, then read: Collapsed must already give the new state when it is stored. The
    // option has the opposite sense, so a collapsed frame is saved as not visible.
    FBalanceFrame->btnShowHideClick();
    Store([this] { AppOptions().SetBalanceVisible(!FBalanceFrame->Collapsed()); });
}

// Brings the controls in line with the options. Setting a value by code fires the same signals as
// a user's change, so without the flag the first control set would already trigger a write in the
// middle of the restore.
void TTradingPanel::RestoreSettings(const std::function<void()>& afterRestore)
{
    // Covers the whole function, `afterRestore` included, so changes made to the panel by that
    // callback are not stored either.
    const TRestoreScope restoring(FInRestoreSettings);
    TOptions& options = AppOptions();
    edManualBackStake->SetValue(options.BackStake());
    chkBackStakeIsProfit->setChecked(options.BackStakeIsProfit());
    edManualLayStake->SetValue(options.LayStake());
    chkLayStakeIsLiability->setChecked(options.LayStakeIsLiability());
    edManualTimeInterval->SetValue(options.ManualTimeInterval());
    chkManualConfirm->setChecked(options.ManualConfirm());
    chkConfirmGreeningUp->setChecked(options.ConfirmGreeningUp());
    chkSwap->setChecked(options.ManualSwap());
    // Relies on the enumeration's numbers matching the order of the entries in the combo box.
    cbBetPersistence->setCurrentIndex(static_cast<int>(options.BetPersistence()));
    chkManualTrading->setChecked(options.ManualTrading());
    edManualOffset->SetValue(options.ManualOffset());
    chkManualSmartBets->setChecked(options.ManualSmartBets());
    chkRepeatOnSuccess->setChecked(options.RepeatOnSuccess());
    edRepeatCount->SetValue(options.RepeatCount());
    chkStopLoss->setChecked(options.StopLoss());
    edSafety->SetValue(options.Safety());
    edPlaceStopAt->SetValue(options.PlaceStopAt());
    chkTrailingSL->setChecked(options.TrailingSL());
    chkAutoSLSmartBets->setChecked(options.AutoSLSmartBets());
    chkFillOrKill->setChecked(options.FillOrKill());
    edFillOrKillDelay->SetValue(options.FillOrKillDelay());
    // The frame is optional. The option says visible while the frame takes collapsed, hence the
    // negation.
    if (FBalanceFrame)
        FBalanceFrame->SetCollapsed(!options.BalanceVisible());
    // The handlers returned early during the restore, so the enabled states and the manager's
    // refresh time are brought up to date here, after all the values are in place.
    UpdateTradingCtrls();
    UpdateFillOrKillCtrls();
    ApplyRefreshTime();
    // An empty function is allowed and skipped; calling one would throw.
    if (afterRestore)
        afterRestore();
}

// Writes the options as they stand without reading the controls, since their handlers have already
// passed on each change. During a restore it does nothing.
void TTradingPanel::SaveSettings()
{
    if (!FInRestoreSettings)
        AppOptions().WriteOptions();
}

// Takes a snapshot from the controls, not from the options. Disabled controls are read as well:
// with Trading off and Stop Loss still ticked, StopLoss is true while Trading is false, so the
// dependent values mean something only together with their governing switch.
TClickTradingParams TTradingPanel::ClickParams() const
{
    TClickTradingParams params;
    params.Swap = chkSwap->isChecked();
    params.Confirm = chkManualConfirm->isChecked();
    params.Trading = chkManualTrading->isChecked();
    params.Offset = edManualOffset->Value();
    params.SmartBets = chkManualSmartBets->isChecked();
    params.BackStake = edManualBackStake->Value();
    params.LayStake = edManualLayStake->Value();
    params.BackStakeIsProfit = chkBackStakeIsProfit->isChecked();
    params.LayStakeIsLiability = chkLayStakeIsLiability->isChecked();
    params.StopLoss = chkStopLoss->isChecked();
    params.Safety = edSafety->Value();
    params.PlaceStopAt = edPlaceStopAt->Value();
    params.TrailingSL = chkTrailingSL->isChecked();
    params.SLSmartBets = chkAutoSLSmartBets->isChecked();
    params.RepeatOnSuccess = chkRepeatOnSuccess->isChecked();
    params.RepeatCount = edRepeatCount->Value();
    params.FillOrKill = chkFillOrKill->isChecked();
    params.FillOrKillDelay = edFillOrKillDelay->Value();
    params.Persistence = GetBetPersistence();
    return params;
}

// Without a panel it returns false and leaves `params` as it was, so the caller must check the
// result before using them.
bool TMainForm::GetClickTradingParams(TClickTradingParams& params) const
{
    if (!FTradingPanel)
        return false;
    params = FTradingPanel->ClickParams();
    return true;
}

// Uses the same mapping as the combo box's change handler; the default covers the first entry and
// an empty selection.
TBetPersistence TTradingPanel::GetBetPersistence() const
{
    switch (cbBetPersistence->currentIndex()) {
    case 1:
        return bpIP;
    case 2:
        return bpSP;
    default:
        return bpNone;
    }
}

// Applies two levels of dependence. Trading governs the direct options, and Repeat On Success and
// Stop Loss govern their own inputs only while Trading is on. Ticks and numbers are kept, so
// turning Trading back on brings the former setup back.
void TTradingPanel::UpdateTradingCtrls()
{
    const bool trading = chkManualTrading->isChecked();
    chkManualSmartBets->setEnabled(trading);
    edManualOffset->SetEnabled(trading);
    chkRepeatOnSuccess->setEnabled(trading);
    chkStopLoss->setEnabled(trading);
    // Needs both boxes: with Trading on but Repeat On Success off, the count stays disabled.
    edRepeatCount->SetEnabled(trading && chkRepeatOnSuccess->isChecked());
    const bool stopLoss = trading && chkStopLoss->isChecked();
    edSafety->SetEnabled(stopLoss);
    edPlaceStopAt->SetEnabled(stopLoss);
    chkTrailingSL->setEnabled(stopLoss);
    chkAutoSLSmartBets->setEnabled(stopLoss);
}

void TTradingPanel::UpdateFillOrKillCtrls()
{
    edFillOrKillDelay->SetEnabled(chkFillOrKill->isChecked());
}

// Lets the owner switch the refresh time on or off. The edit is told through its own SetEnabled,
// as elsewhere in this panel, in addition to the group box around it.
void TTradingPanel::UpdateRefreshTimeCtrls(bool enabled)
{
    gbRefreshTime->setEnabled(enabled);
    edManualTimeInterval->SetEnabled(enabled);
}

// Seconds to whole milliseconds: 1.2 gives 1200. Rounding matters because the product may fall a
// hair below the whole number, and a plain cast would then lose a millisecond.
int TTradingPanel::RefreshTimeMs()
{
    return static_cast<int>(std::lround(edManualTimeInterval->Value() * 1000));
}

// Sends the time to the current manager only when it is a TMarketManager. With no manager, or one
// of another kind, the cast gives null and nothing happens.
void TTradingPanel::ApplyRefreshTime()
{
    if (const auto manager = std::dynamic_pointer_cast<TMarketManager>(CurrentMarketManager()))
        manager->SetRefreshTime(RefreshTimeMs());
}
