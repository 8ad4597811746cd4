/*
 * Builds the frame that bet confirmation dialogs share and keeps a one-row strip of the runner's
 * prices live inside it. SetMarketView takes the market from the grid, starts listening to its
 * price history and copies the grid's display state; SetSelection then names the runner. From
 * there a price change runs through PriceChanged to RefreshSelection, which rebuilds title and
 * strip, and a click on a strip price reaches the virtual PriceClicked. The grid is held by a
 * QPointer, which turns null if the grid is destroyed first. Derived dialogs fill Body() and
 * finish with FinishLayout or MakeSizeable.
 */
#include "fm_base_bet_confirm.h"

#include <exchange/exchange_session.h>
#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/pl_utils.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/market_grid_cells.h>
#include <ui/trading/markup_text.h>
#include <ui/trading/trading_hooks.h>

#include <automation/auto_market.h>

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

// The tolerance is absolute for small values and relative for large ones: up to 1 it is 1e-9, at
// 1000 it is 1e-6. So 0 and 1e-10 count as equal, while 2.00 and 2.01 do not.
bool SameValue(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

TBaseBetConfirmForm::TBaseBetConfirmForm(QWidget* owner, TSettings* parentSettings)
    : QDialog(owner)
    , FSettings(parentSettings)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(8, 8, 8, 8);
    FLayout->setSpacing(6);

    lbEventName = new QLabel(QStringLiteral("EventName"), this);
    lbEventName->setObjectName(QStringLiteral("lbEventName"));
    lbEventName->setTextFormat(Qt::RichText);
    lbEventName->setTextInteractionFlags(Qt::NoTextInteraction);
    lbEventName->setOpenExternalLinks(false);
    FLayout->addWidget(lbEventName);

    plSelection = new TMarketView(this);
    plSelection->setObjectName(QStringLiteral("plSelection"));
    plSelection->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plSelection->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plSelection->SetShowVolumeCol(true);
    plSelection->SetVolumeKind(vkBoth);
    plSelection->SetAdvGreenUpEnabled(false);
    // One row, the frame above and below it and one spare pixel: a row of 20 with a frame of 1
    // gives 23. Both scroll bars are off, so a row that did not fit would simply be cut.
    plSelection->setFixedHeight(plSelection->RowHeight() + 2 * plSelection->frameWidth() + 1);
    plSelection->OnCellClick = [this](TMarketView* sender, int col, int row, bool left) {
        plSelectionCellClick(sender, col, row, left);
    };
    plSelection->OnShowChart = [this](TMarketView* sender, qint32 id, double handicap) {
        plSelectionShowChart(sender, id, handicap);
    };
    FLayout->addWidget(plSelection);

    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("plBody"));
    FLayout->addWidget(FBody);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    FLayout->addWidget(Bevel1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btnSubmit = new QPushButton(tr("&Submit"), this);
    btnSubmit->setObjectName(QStringLiteral("btnSubmit"));
    btnSubmit->setDefault(true);
    // Submit only ends exec() with Accepted; the entry function reads the controls afterwards,
    // while the dialog object still exists.
    connect(btnSubmit, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    btnHelp = new QPushButton(tr("&Help..."), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addWidget(btnSubmit);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    FLayout->addLayout(buttons);

    cmdHelp = new QAction(tr("&Help..."), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setShortcut(QKeySequence(Qt::Key_F1));
    cmdHelp->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action that belongs to a widget, so the action is added to the
    // dialog itself. The Help button triggers the same action, which keeps one path to the help
    // page.
    addAction(cmdHelp);
    connect(cmdHelp, &QAction::triggered, this, [this] {
        // HelpTopic is virtual and is asked at the moment of the request, so a derived dialog's
        // override answers although this connection is made in the base constructor.
        const QString topic = HelpTopic();
        if (!topic.isEmpty())
            ShowHelpTopic(this, topic);
    });
    connect(btnHelp, &QPushButton::clicked, cmdHelp, &QAction::trigger);

    // The strip starts empty.
    plSelection->ClearView();
}

TBaseBetConfirmForm::~TBaseBetConfirmForm()
{
    // The listener's callback holds a bare this, so it has to be unregistered before the dialog's
    // members are gone.
    StopPriceListening();
}

// The strip is given the width of its columns or of the body, whichever is larger: columns of 480
// with a frame of 1 need 482, and a body hint of 600 raises that to 600. Call it once the controls
// are in place, since the fixed size does not follow controls added later.
void TBaseBetConfirmForm::FinishLayout()
{
    const int stripWidth = plSelection->TotalMinWidth() + 2 * plSelection->frameWidth();
    plSelection->setMinimumWidth(std::max(stripWidth, FBody->sizeHint().width()));
    // The layout has to take in the new minimum width before sizeHint is read. The second activate
    // gives the strip its final geometry, which UpdateScrollBars then works from.
    FLayout->activate();
    setFixedSize(sizeHint());
    FLayout->activate();
    plSelection->UpdateScrollBars();
}

void TBaseBetConfirmForm::MakeSizeable(QSize minimum, QSize initial)
{
    FSizeable = true;
    // setWindowFlags replaces the whole set, which drops the fixed-size hint of the constructor.
    // Qt hides a window whose flags change, so this belongs before the dialog is shown.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    plSelection->hide();
    Bevel1->hide();
    FLayout->setStretchFactor(FBody, 1);
    setMinimumSize(minimum);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(initial.expandedTo(minimum));
}

void TBaseBetConfirmForm::PriceClicked(TBidType, double) { }

// The runner is looked up in the market taken by SetMarketView, so that call comes first. Id and
// handicap are kept because every later price change looks the runner up again.
void TBaseBetConfirmForm::SetSelection(qint32 selectionId, double handicap)
{
    FSelectionId = selectionId;
    FHandicap = handicap;
    RefreshSelection();
    plSelection->UpdateScrollBars();
}

// Does not fill the strip; SetSelection does that afterwards. With a null view there is no price
// listening, and the strip keeps the state the constructor gave it.
void TBaseBetConfirmForm::SetMarketView(TMarketView* view)
{
    FMarketView = view;
    FDialogMarket.Take(view);
    if (!view)
        return;
    StartPriceListening();
    CopyViewState();
    // The strip's layout is set here and not copied, so it has three back and three lay columns
    // however the grid is arranged.
    plSelection->SetGridMode(gmShowWoM);
    plSelection->SetShowLTPCol(false);
    plSelection->SetShowGreenUpCol(false);
    plSelection->SetBackColCount(3);
    plSelection->SetLayColCount(3);
}

// Needs a non-null FMarketView. When no price history is found the dialog still works, but the
// strip is then rebuilt only by direct calls to SetSelection or RefreshSelection.
void TBaseBetConfirmForm::StartPriceListening()
{
    FEventPriceData = FindEventPriceData(FMarketView->ProductId, FMarketView->EventId);
    if (!FEventPriceData)
        return;
    // FEventPriceData is a shared pointer kept for as long as the listener is registered, so
    // StopPriceListening still has the object to remove it from.
    FListener = FEventPriceData->AddPriceListener();
    FListener->SetOnPriceChange([this](TObject*) { PriceChanged(); });
}

// Does nothing harmful when listening never started, or on a second call, because both pointers
// are then empty.
void TBaseBetConfirmForm::StopPriceListening()
{
    if (FEventPriceData && FListener)
        FEventPriceData->RemovePriceListener(FListener);
    FListener = nullptr;
    FEventPriceData.reset();
}

// A one-time copy: later changes of the grid's settings do not reach the strip. Needs a non-null
// FMarketView, which SetMarketView has checked.
void TBaseBetConfirmForm::CopyViewState()
{
    const TMarketView& v = *FMarketView;
    TMarketView& s = *plSelection;
    s.SetSuspended(v.Suspended());
    s.SetUnAvailable(v.UnAvailable());
    s.SetBSPMarket(v.BSPMarket());
    s.SetAHMarket(v.AHMarket());
    s.MarketType = v.MarketType;
    s.SetNumberOfWinners(v.NumberOfWinners());
    s.SetInplayDelay(v.InplayDelay());
    s.SetEachWayDivisor(v.EachWayDivisor());
    s.SetShowPL(v.ShowPL());
    s.SetNetPL(v.NetPL());
    s.SetShowJointCoFavs(v.ShowJointCoFavs());
    s.SetShowFavPos(v.ShowFavPos());
    s.SetFavCount(v.FavCount());
    s.SetShowWhatIf(v.ShowWhatIf());
    s.SetShowPriceCharts(v.ShowPriceCharts());
    s.SetWoMColorIfPriceLengthens(v.WoMColorIfPriceLengthens());
    s.SetWoMColorIfPriceShortens(v.WoMColorIfPriceShortens());
    s.SetWoMType(v.WoMType());
    s.SetWoMHighlightIfExceeds(v.WoMHighlightIfExceeds());
    s.SetWoMHighlightThreshold(v.WoMHighlightThreshold());
    s.SetWoMOldStyle(v.WoMOldStyle());
    s.SetBackColor(v.BackColor());
    s.SetLayColor(v.LayColor());
    s.SetVolumeColor(v.VolumeColor());
    s.SetSmallGraphColor(v.SmallGraphColor());
    s.SetSmallGraphInPlayColor(v.SmallGraphInPlayColor());
    s.SetComission(v.Comission());
    s.SetComissionDiscount(v.ComissionDiscount());
    s.SetGreeningUpPrice(v.GreeningUpPrice());
    s.SetShowJockeySilks(v.ShowJockeySilks());
    s.SetShowSaddleclothNumbers(v.ShowSaddleclothNumbers());
    s.SetShowStallDraws(v.ShowStallDraws());
    s.Market = v.Market;
    s.ProductId = v.ProductId;
    s.EventId = v.EventId;
    s.CurrencySign = v.CurrencySign;
    s.EventName = v.EventName;
    // The silks and icons follow the grid's country.
    s.CountryCode = v.CountryCode;
}

void TBaseBetConfirmForm::PriceChanged()
{
    RefreshSelection();
}

void TBaseBetConfirmForm::SetEventTitle(const QString& markup)
{
    lbEventName->setText(MarkupToRichText(markup));
}

void TBaseBetConfirmForm::RefreshSelection()
{
    if (FDialogMarket.Taken())
        SetEventTitle(FDialogMarket.TitleMarkup());
    // Cleared before the lookup, so a runner that is no longer found leaves an empty strip and not
    // one with stale prices.
    plSelection->ClearView();
    const TContender* found = FDialogMarket.FindRunner(FSelectionId, FHandicap);
    if (!found)
        return;
    // The copy has to be of the runner's own kind: a plain TContender has no room for what
    // TExtContender adds.
    std::unique_ptr<TContender> copy;
    if (dynamic_cast<const TExtContender*>(found))
        copy = std::make_unique<TExtContender>();
    else
        copy = std::make_unique<TContender>();
    copy->Assign(*found);
    plSelection->AppendItem(std::move(copy));
    plSelection->viewport()->update();
}

void TBaseBetConfirmForm::plSelectionCellClick(TMarketView*, int col, int row, bool)
{
    // Only odds columns react; a click on another column or outside the rows ends here.
    const auto* column = dynamic_cast<const TOddsCol*>(plSelection->GetCol(col));
    if (!column || row < 0 || row >= plSelection->ItemCount())
        return;
    const TContender* runner = plSelection->GetItem(row);
    double odds = 0;
    double amount = 0;
    bool found = false;
    // Back cells count from the end of the price list: with three prices, cell 0 reads item 2 and
    // cell 2 reads item 0. Lay cells use their index directly.
    if (column->FBidType == btBack)
        found = runner->GetBackPriceItem(runner->BackItemCount() - column->FCellIdx - 1, odds, amount);
    else
        found = runner->GetLayPriceItem(column->FCellIdx, odds, amount);
    // Odds of 0 tell PriceClicked that the cell holds no price.
    PriceClicked(column->FBidType, found ? odds : 0);
}

void TBaseBetConfirmForm::plSelectionShowChart(TMarketView*, qint32 selectionId, double handicap)
{
    if (!FMarketView || !ShowSelectionChartHook())
        return;
    // The strip keeps the identity of the dialog's market, whatever the grid
    // shows now.
    const auto priceData = FindEventPriceData(plSelection->ProductId, plSelection->EventId);
    if (!priceData)
        return;
    ShowSelectionChartHook()(
        FDialogMarket.Market(), selectionId, priceData, handicap, GetViewSettings(FMarketView));
}

bool TBaseBetConfirmForm::SelectionStripVisible() const
{
    // isHidden and not isVisible: before the dialog is shown isVisible is false for every child,
    // yet derived constructors already ask for the strip's state.
    return !plSelection->isHidden();
}

// Works on the size that FinishLayout has fixed, so it comes after that call. A strip of 23 with
// the layout spacing of 6 makes a band of 29: hiding takes 29 off the height, showing adds it
// again. The early return keeps a repeated call from changing the height twice.
void TBaseBetConfirmForm::SetSelectionStripVisible(bool visible)
{
    if (SelectionStripVisible() == visible)
        return;
    FLayout->activate();
    // The band between the title's bottom and the strip's bottom.
    const int band = FLayout->spacing() + plSelection->height();
    plSelection->setVisible(visible);
    const int height = this->height() + (visible ? band : -band);
    setFixedSize(width(), height);
    FLayout->activate();
}

QGroupBox* TBaseBetConfirmForm::CreatePersistenceGroup(QWidget* parent, const QString& cancelCaption)
{
    gbBetPersistence = new QGroupBox(tr("Bet Persistence"), parent);
    gbBetPersistence->setObjectName(QStringLiteral("gbBetPersistence"));
    auto* layout = new QHBoxLayout(gbBetPersistence);
    rbCancel = new TRadioButtonEx(cancelCaption, gbBetPersistence);
    rbCancel->setObjectName(QStringLiteral("rbCancel"));
    rbKeep = new TRadioButtonEx(tr("Keep"), gbBetPersistence);
    rbKeep->setObjectName(QStringLiteral("rbKeep"));
    rbTakeSP = new TRadioButtonEx(tr("Take SP"), gbBetPersistence);
    rbTakeSP->setObjectName(QStringLiteral("rbTakeSP"));
    layout->addWidget(rbCancel);
    layout->addWidget(rbKeep);
    layout->addWidget(rbTakeSP);
    layout->addStretch(1);
    rbCancel->setChecked(true);
    return gbBetPersistence;
}

// A dialog that never made the persistence group has null buttons and reports bpNone.
TBetPersistence TBaseBetConfirmForm::GetBetPersistence() const
{
    if (!rbCancel || rbCancel->isChecked())
        return bpNone;
    if (rbKeep->isChecked())
        return bpIP;
    return bpSP;
}

// Any value other than bpNone and bpIP selects Take SP. Without the group the call is ignored.
void TBaseBetConfirmForm::SetBetPersistence(TBetPersistence value)
{
    if (!rbCancel)
        return;
    if (value == bpNone)
        rbCancel->setChecked(true);
    else if (value == bpIP)
        rbKeep->setChecked(true);
    else
        rbTakeSP->setChecked(true);
}

// Each grid is cleared before the bets are added, so repeated calls replace the proposals and do
// not pile them up. The recalculation runs once, after the last bet.
void TBaseBetConfirmForm::ShowWhatIfBets(const std::vector<TWhatIfBetSpec>& bets, bool alsoInStrip)
{
    const auto apply = [&bets](TMarketView& grid) {
        grid.ClearWhatIfBets();
        for (const TWhatIfBetSpec& bet : bets)
            grid.AppendWhatIfBet(bet.SelectionId, bet.Odds, bet.Stake, bet.Side);
        grid.RecalcWhatIfData();
    };
    if (TMarketView* grid = FDialogMarket.Grid())
        apply(*grid);
    else if (FMarketView)
        // The grid shows another market now: its runners get none of ours.
        FMarketView->ClearWhatIfBets();
    if (alsoInStrip)
        apply(*plSelection);
}

void TBaseBetConfirmForm::SetPanelColor(QWidget* panel, TColor color)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    panel->setPalette(palette);
    // A plain child widget does not paint its own background, so without this the palette colour
    // would be stored but not seen. PanelColor reads it back from the same palette role.
    panel->setAutoFillBackground(true);
}

TColor TBaseBetConfirmForm::PanelColor(const QWidget* panel)
{
    return ToTColor(panel->palette().color(QPalette::Window));
}

void TBaseBetConfirmForm::SetLabelColor(QLabel* label, TColor color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    label->setPalette(palette);
}

// The sign comes from the exchange session when one is set, so SetBetfair has to be called before
// the first figures are formatted. Zero counts as a gain and gets the contrast colour.
void TBaseBetConfirmForm::FormatDialogPL(QLabel* label, double value) const
{
    const QString sign = FBetfair ? FBetfair->CurrencySign() : GetAccountCurrencySymbol();
    label->setText(PLFigureText(value, sign, QStringLiteral("0.00")));
    // The label paints no background of its own; what decides the readable colour is the panel
    // behind it.
    const QWidget* panel = label->parentWidget() ? label->parentWidget() : label;
    const TColor background = PanelColor(panel);
    TColor color;
    // Losses get the full red on light panels and the paler one on dark panels, with the border at
    // luminance 128.
    if (value < 0)
        color = ColorLuminance(background) >= 128 ? TColor(0x0000FF) : TColor(0x8080FF);
    else
        color = ContrastTextColor(background);
    // The reds are kept readable on every panel colour.
    SetLabelColor(label, ReadableTextColor(color, background));
}

// Qt sends a show event each time the dialog is shown. FPlaced lets only the first one position
// it, so a dialog the user has moved stays where it is.
void TBaseBetConfirmForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    RestorePlacementOrCentre(*this, !FSizeable);
}

// Accepting and rejecting both end here, so the place is saved either way, but only if the dialog
// was shown. The second argument has to match the one in showEvent, so that what is saved is what
// gets restored.
void TBaseBetConfirmForm::done(int result)
{
    if (AppData && FPlaced)
        AppData->AppRegStorage.SavePlacement(*this, !FSizeable);
    QDialog::done(result);
}

TWhatIfCleanup::TWhatIfCleanup(TMarketView* view)
    : FView(view)
{
}

TWhatIfCleanup::~TWhatIfCleanup()
{
    // FView is null when the grid was destroyed while the dialog was open.
    if (FView)
        FView->ClearWhatIfBets();
}
