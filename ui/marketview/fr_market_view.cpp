/*
 * Binds one market at a time to the trading page and keeps the panes in step with it. SetMarket
 * detaches the old market, then fills the page from an initialised one, empties the ladders for
 * none, or shows an initialisation page that a timer watches until the market is ready or has
 * failed. TMVFNotifier passes the market's notifications on to the Do methods, where the refresh
 * handlers drop those whose sender is not FMarket and then update the panes concerned in a fixed
 * order. THeldGridLooks gathers the grid row comparisons asked for during such work into one at
 * its end.
 */
#include "fr_market_view.h"

#include "market_view_host.h"

#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <market/green_up.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/app_options.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/charts/fm_inplay_progress.h>
#include <ui/controls/ani_image.h>
#include <ui/controls/gradient_progress_utils.h>
#include <ui/controls/list_view_ex.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/msg_notifier.h>
#include <ui/controls/page_control_ex.h>
#include <ui/controls/redraw_lock.h>
#include <ui/marketview/fr_grid.h>
#include <ui/marketview/fr_trading_bets.h>
#include <ui/trading/market_grid.h>

#include <QBuffer>
#include <QDateTime>
#include <QEvent>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// One host serves all frames; it is not owned here and may be null, so each use below checks it
// first.
IMarketViewHost* GHost = nullptr;

// Returns the widget it was given, so that a control can be created, named and assigned in one
// expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* BoldLabel(QWidget* parent, const QString& text, const char* name)
{
    auto* label = Named(new QLabel(text, parent), name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

IMarketViewHost* MarketViewHost() { return GHost; }
void SetMarketViewHost(IMarketViewHost* host) { GHost = host; }

// ---- Listener ---------------------------------------------------------------------------

void TMVFNotifier::HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error)
{
    FMVF->DoRefreshBets(sender, error);
}

// The standard, hybrid and complete price refreshes all end in DoRefreshPrices, so a change made
// there affects the three of them.
void TMVFNotifier::HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error)
{
    FMVF->DoRefreshPrices(sender, error);
}

void TMVFNotifier::HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error)
{
    FMVF->DoRefreshPrices(sender, error);
}

void TMVFNotifier::HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error)
{
    FMVF->DoRefreshPrices(sender, error);
}

void TMVFNotifier::HandleRefreshPendingBets(TBaseMarketNotifier* sender)
{
    FMVF->DoRefreshPendingBets(sender);
}

void TMVFNotifier::HandleTransListChange(TBaseMarketNotifier* sender, TListChange flag)
{
    FMVF->DoTransListChange(sender, flag);
}

void TMVFNotifier::HandleAsyncMessageDlg(TBaseMarketNotifier* sender, const QString& msg,
                                         TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    FMVF->DoAsyncMessageDlg(sender, msg, dlgType, buttons);
}

// ---- Construction -----------------------------------------------------------------------

TMarketViewFrame::TMarketViewFrame(QWidget* owner, TSettings* parentSettings)
    : QFrame(owner)
{
    setObjectName(QStringLiteral("MarketViewFrame"));
    // The controls come first because the later build and restore steps work on the widgets
    // created here.
    BuildControls();
    FMVFNotifier = std::make_unique<TMVFNotifier>(this);
    FSettings = std::make_unique<TSettings>(QString(), QString());
    if (parentSettings) {
        // The frame works on its own copy of the parent's settings, and the link set next ties
        // that copy to its parent.
        FSettings->Assign(*parentSettings);
        FSettings->SetParentOptions(parentSettings);
    }
    // What the frame starts with is what it has written: a later change is
    // then told from it and reaches the parent.
    FSettings->UpdateOptionsCache();
    InitGridFrame();
    InitLadderPage();
    BuildGreenUpControls();
    BuildTradeCommands();
    InitTradingBetsPage();
    BuildOptionCommands();
    BuildGridSortMenu();
    BuildRightPaneSplitter();
    BuildHeaderCommands();
    RestoreSettings();
    installEventFilter(this);
    if (owner)
        LoadBetColumnWidths();
    // The ladder's changes to pending orders show in the bet lists.
    OnPendingBetsChanged = [this] {
        // The callback can be called while no market is bound, hence the check.
        if (FMarket)
            UpdatePendingBetsViewNew(FMarket);
    };
    BuildAutomationPage();
    StartTimeUpdateTimer1.setInterval(1000);
    connect(&StartTimeUpdateTimer1, &QTimer::timeout, this, [this] { StartTimeUpdateTimerTimer(); });
    // This timer only gets its interval here. ShowInitPage starts it when it shows the waiting
    // look, and it then checks the market four times a second.
    MarketInitTimer.setInterval(250);
    connect(&MarketInitTimer, &QTimer::timeout, this, [this] { MarketInitTimerTimer(); });
    LadderBFChartTimer.setInterval(250);
    connect(&LadderBFChartTimer, &QTimer::timeout, this, [this] { LadderBFChartTimerTimer(); });
    // Of the three timers only this one starts with the frame; it ticks once a second whether or
    // not a market is bound.
    StartTimeUpdateTimer1.start();
}

TMarketViewFrame::~TMarketViewFrame()
{
    // The panes go after this frame (with the children): their selections
    // emptying must not call back into what is already gone.
    if (TradingBetsFrame1)
        disconnect(TradingBetsFrame1, nullptr, this, nullptr);
    for (QTreeWidget* list : std::initializer_list<QTreeWidget*> {lvPendingBets, lvUnmatchedBets, lvMatchedBets})
        if (list)
            disconnect(list->model(), nullptr, this, nullptr);
    // Others may hold the market longer than this frame lives, so FMVFNotifier has to come off its
    // listener list before the notifier is destroyed with the frame.
    SetMarket(nullptr);
    MarketInitTimer.stop();
    LadderBFChartTimer.stop();
    StartTimeUpdateTimer1.stop();
}

void TMarketViewFrame::BuildControls()
{
    // The frame is a header above a row of two panes, prices at the left and bets at the right.
    // plInitPage and plInit are put in no layout, so PlaceInitPage has to set their geometry by
    // hand.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plTopHeader = Named(new QWidget(this), "plTopHeader");
    plTopHeader->setFixedHeight(24);
    auto* header = new QHBoxLayout(plTopHeader);
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(4);
    lbEventName = Named(new QLabel(QStringLiteral("<b>Event Name</b>"), plTopHeader), "lbEventName");
    lbEventName->setTextFormat(Qt::RichText);
    lbEventName->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    header->addWidget(lbEventName, 1);
    layout->addWidget(plTopHeader);

    plCentralRightPane = Named(new QWidget(this), "plCentralRightPane");
    auto* centralRight = new QHBoxLayout(plCentralRightPane);
    centralRight->setContentsMargins(0, 0, 0, 0);
    centralRight->setSpacing(3);
    auto* central = Named(new QWidget(plCentralRightPane), "plCentralPane");
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    // The live score boards lie above the price pages.
    BuildScoreBoards(centralLayout);

    // The status bar: the in-play sign, the time to the off and the delay.
    plPageControlBar = Named(new QWidget(central), "plPageControlBar");
    auto* bar = new QHBoxLayout(plPageControlBar);
    bar->setContentsMargins(97, 1, 2, 1);
    bar->setSpacing(4);
    imgInPlay = Named(new QLabel(plPageControlBar), "imgInPlay");
    imgInPlay->setFixedSize(13, 13);
    imgInPlay->setScaledContents(true);
    imgInPlay->hide();
    lbClassicInPlay = BoldLabel(plPageControlBar, TranslateText(QStringLiteral("In-play")), "lbClassicInPlay");
    lbClassicInPlay->hide();
    lbTimeLabel = Named(new QLabel(TranslateText(QStringLiteral("Time until Start:")), plPageControlBar),
                        "lbTimeLabel");
    lbTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbTimeToStart = BoldLabel(plPageControlBar, QString(), "lbTimeToStart");
    lbInplayDelay = Named(new QLabel(plPageControlBar), "lbInplayDelay");
    lbInplayDelay->setAutoFillBackground(true);
    lbInplayDelay->setContentsMargins(4, 0, 4, 0);
    lbInplayDelay->setToolTip(TranslateText(QStringLiteral(
        "Displays the number of seconds delay between submission and a bet actually getting placed "
        "for in-play markets. Value in the brackets is for \"small bets\".")));
    lbInplayDelay->hide();
    bar->addWidget(imgInPlay);
    bar->addWidget(lbClassicInPlay);
    bar->addStretch(1);
    bar->addWidget(lbTimeLabel);
    bar->addWidget(lbTimeToStart);
    bar->addSpacing(8);
    bar->addWidget(lbInplayDelay);
    centralLayout->addWidget(plPageControlBar);

    PageControl1 = Named(new TPageControlEx(central), "PageControl1");
    tsGrid = Named(new QWidget(PageControl1), "tsGrid");
    auto* grid = new QVBoxLayout(tsGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* gridHeader = Named(new QWidget(tsGrid), "plGridHeader");
    auto* gridHeaderLayout = new QHBoxLayout(gridHeader);
    gridHeaderLayout->setContentsMargins(4, 2, 4, 2);
    chkShowBSP = Named(new QCheckBox(TranslateText(QStringLiteral("Betfair Starting Price (SP)")), gridHeader),
                       "chkShowBSP");
    chkShowBSP->hide();
    gridHeaderLayout->addWidget(chkShowBSP);
    gridHeaderLayout->addStretch(1);
    grid->addWidget(gridHeader);
    GridFrame1 = new TGridFrame(tsGrid);
    // This is a shortcut to the view inside GridFrame1, which must therefore exist before anything
    // uses MarketView1.
    MarketView1 = GridFrame1->MarketView1;
    grid->addWidget(GridFrame1, 1);
    PageControl1->addTab(tsGrid, TranslateText(QStringLiteral("Grid")));
    BuildLadderPage();
    centralLayout->addWidget(PageControl1, 1);
    centralRight->addWidget(central, 1);

    plRightPane = Named(new QWidget(plCentralRightPane), "plRightPane");
    plRightPane->setFixedWidth(266);
    auto* right = new QVBoxLayout(plRightPane);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* rightHeader = Named(new QWidget(plRightPane), "plRightHeader");
    rightHeader->setFixedHeight(24);
    auto* rightHeaderLayout = new QHBoxLayout(rightHeader);
    rightHeaderLayout->setContentsMargins(4, 0, 4, 0);
    lbClassicTotalMatched = BoldLabel(rightHeader, TranslateText(QStringLiteral("Total Matched: $0")),
                                      "lbClassicTotalMatched");
    rightHeaderLayout->addWidget(lbClassicTotalMatched, 1);
    BuildTVButton(rightHeader, rightHeaderLayout);
    right->addWidget(rightHeader);
    PageControl2 = Named(new TPageControlEx(plRightPane), "PageControl2");
    auto* myBets = new QWidget(PageControl2);
    BuildMyBetsTab(myBets);
    PageControl2->addTab(myBets, TranslateText(QStringLiteral("My Bets")));
    auto* tradingBets = new QWidget(PageControl2);
    BuildTradingBetsTab(tradingBets);
    PageControl2->addTab(tradingBets, TranslateText(QStringLiteral("Trading Bets")));
    BuildRulesTab();
    // An empty page holds the tab's place in the order; the constructor calls BuildAutomationPage
    // later, once the settings are restored.
    PageControl2->addTab(new QWidget(PageControl2), TranslateText(QStringLiteral("Automation")));
    right->addWidget(PageControl2, 1);
    MsgNotifier1 = Named(new TMsgNotifier(plRightPane), "MsgNotifier1");
    MsgNotifier1->SetRetainMsgSecs(10);
    // The notifier takes up no room until DoAsyncMessageDlg shows it with its first message.
    MsgNotifier1->hide();
    right->addWidget(MsgNotifier1);
    centralRight->addWidget(plRightPane);
    layout->addWidget(plCentralRightPane, 1);

    // The initialisation page lies over the price pages while a market loads.
    plInitPage = Named(new QWidget(plCentralRightPane), "plInitPage");
    // The look's page colour (white in the light look), so its texts read in
    // both looks.
    plInitPage->setAutoFillBackground(true);
    plInitPage->setBackgroundRole(QPalette::Base);
    plInitPage->hide();
    plInit = Named(new QWidget(plInitPage), "plInit");
    auto* init = new QVBoxLayout(plInit);
    init->setContentsMargins(16, 16, 16, 16);
    lbMarketName = BoldLabel(plInit, QString(), "lbMarketName");
    {
        QFont font = lbMarketName->font();
        font.setPointSize(10);
        lbMarketName->setFont(font);
    }
    // Plain text keeps a name that contains markup characters from being read as HTML; lbErrorMsg
    // is set the same way.
    lbMarketName->setTextFormat(Qt::PlainText);
    init->addWidget(lbMarketName);
    plInitArea = Named(new QWidget(plInit), "plInitArea");
    auto* wait = new QHBoxLayout(plInitArea);
    wait->setContentsMargins(0, 0, 0, 0);
    ImgProgress = Named(new TAniImage(plInitArea), "ImgProgress");
    ImgProgress->setFixedSize(31, 31);
    {
        QByteArray gif = CircleProgressGif();
        // QBuffer works directly on the array it is pointed at, so gif is declared first and
        // outlives the stream.
        QBuffer stream(&gif);
        stream.open(QIODevice::ReadOnly);
        try {
            ImgProgress->LoadFromStream(stream);
        } catch (const Exception&) {
            // The page works without its animation.
        }
    }
    lbWait = Named(new QLabel(TranslateText(QLatin1String(MVInitWaitText)), plInitArea), "lbWait");
    wait->addWidget(ImgProgress);
    wait->addWidget(lbWait, 1);
    init->addWidget(plInitArea);
    plErrorArea = Named(new QWidget(plInit), "plErrorArea");
    auto* error = new QHBoxLayout(plErrorArea);
    error->setContentsMargins(0, 0, 0, 0);
    imgError = Named(new QLabel(plErrorArea), "imgError");
    imgError->setFixedSize(32, 32);
    auto* errorTexts = new QVBoxLayout;
    lbError = BoldLabel(plErrorArea, TranslateText(QStringLiteral("Error:")), "lbError");
    lbErrorMsg = Named(new QLabel(plErrorArea), "lbErrorMsg");
    lbErrorMsg->setTextFormat(Qt::PlainText);
    lbErrorMsg->setWordWrap(true);
    errorTexts->addWidget(lbError);
    errorTexts->addWidget(lbErrorMsg);
    error->addWidget(imgError, 0, Qt::AlignTop);
    error->addLayout(errorTexts, 1);
    plErrorArea->hide();
    init->addWidget(plErrorArea);
    btnRestart = Named(new QPushButton(TranslateText(QStringLiteral("Restart")), plInit), "btnRestart");
    btnRestart->hide();
    connect(btnRestart, &QPushButton::clicked, this, [this] { btnRestartClick(); });
    init->addWidget(btnRestart, 0, Qt::AlignLeft);
    init->addStretch(1);

    // The filter goes on only now because its resize branch reads plInitPage, which has to exist
    // by then.
    plCentralRightPane->installEventFilter(this);
    // Registered controls are shown and hidden together by ShowMarketPage and HideMarketPage. Both
    // read the visibility of lbEventName as the state of the whole page, so it has to stay
    // registered.
    RegisterHeaderControl(lbEventName);
    RegisterHeaderControl(lbClassicTotalMatched);
}

void TMarketViewFrame::RegisterHeaderControl(QWidget* control)
{
    FHeaderControls.push_back(control);
}

// ---- Binding ---------------------------------------------------------------------------

template <class F> void TMarketViewFrame::WithRestoreSettings(F&& step)
{
    // The earlier value is put back instead of false, so a nested call leaves the flag set for the
    // outer one. The catch block does the same when the step throws, before passing the exception
    // on.
    const bool previous = FInRestoreSettings;
    FInRestoreSettings = true;
    try {
        step();
    } catch (...) {
        FInRestoreSettings = previous;
        throw;
    }
    FInRestoreSettings = previous;
}

// The steps that undo the old binding run while FMarket still points to the old market; the new
// value is stored only after them. The green-up calculator, the page and the strategy chooser then
// follow the new value, so moving a step across that assignment would make it act on the wrong
// market.
void TMarketViewFrame::SetMarket(const std::shared_ptr<TAutoMarket>& value)
{
    // 1. The same market again changes nothing.
    if (value == FMarket)
        return;
    // 2. The old market's listener, virtual prices and condition display.
    ResetMarketEvents();
    // A manual refresh of the old market ends here, with its busy cursor.
    FRefreshWait.reset();
    // 3. The old market leaves the in-play progress window; its score board.
    if (FMarket) {
        InPlayProgressRemoveMarket(FMarket.get());
        ResetTennisScore(FMarket);
    }
    // 4.
    FMarket = value;
    // 5.
    UpdateGreenUpCalc();
    // 6. Fill, wait or empty.
    if (!value) {
        // With no market only the ladders are emptied here; the listener and the in-play entry are
        // already gone.
        ClearLadders();
    } else if (value->Initialized()) {
        // These are the same steps MarketInitTimerTimer takes for a market that becomes ready
        // later, so the two places have to be changed together.
        SetMarketEvents(value);
        WithRestoreSettings([&] { ShowMarket(value); });
        LogMarketChange(InSeparateWindow());
    } else {
        // No listener is attached yet. MarketInitTimerTimer attaches it once the market reports
        // itself initialised.
        ShowInitPage(value);
    }
    // 7. The strategy chooser and the automation timer follow the market.
    UpdateStrategyCB();
    // 8: the ladder-chart timer comes with its page.
    if (!FMarket)
        MarketInitTimer.stop();
    UpdateLadderChartTimer();
}

bool TMarketViewFrame::InSeparateWindow() const
{
    // The main window holds the embedded frame; any other top-level window is
    // a separate market window.
    const QWidget* top = window();
    // A frame without a parent is its own window and counts as not separate. A window that lacks
    // the property gives an invalid variant, which reads as false.
    return top != this && top->property(SeparateMarketWindowProperty).toBool();
}

void TMarketViewFrame::SetMarketEvents(const std::shared_ptr<TAutoMarket>& market)
{
    // Besides listening, this puts the frame's own virtual bets mode and condition display on the
    // market. ResetMarketEvents has to undo whatever is added here.
    market->AddListener(FMVFNotifier.get());
    market->SetVirtualBetsMode(FSettings->FVirtualBetsMode);
    if (const auto strategy = market->AutoStrategy())
        strategy->SetDebugConditions(FSettings->FDebugConditions);
}

void TMarketViewFrame::ResetMarketEvents()
{
    if (!FMarket)
        return;
    // The market may live on without this frame, so its modes go back to automatic virtual bets
    // and no condition display instead of keeping this frame's choices.
    FMarket->RemoveListener(FMVFNotifier.get());
    FMarket->SetVirtualBetsMode(vbmAuto);
    if (const auto strategy = FMarket->AutoStrategy())
        strategy->SetDebugConditions(false);
}

void TMarketViewFrame::UpdateGreenUpCalc()
{
    // The calculator is built on a reference to one market, and FGreenUpCalcMarket remembers
    // which. Another market or none drops it; calling again for the same market keeps the existing
    // one.
    if (FGreenUpCalc && FGreenUpCalcMarket != FMarket.get()) {
        FGreenUpCalc.reset();
        FGreenUpCalcMarket = nullptr;
    }
    if (!FGreenUpCalc && FMarket) {
        FGreenUpCalc = std::make_unique<TGreenUpCalc>(*FMarket);
        FGreenUpCalcMarket = FMarket.get();
    }
}

void TMarketViewFrame::LogMarketChange(bool inSeparateWindow)
{
    if (!FMarket || !FMarket->Initialized())
        return;
    QString name;
    {
        // The name is copied inside this block so that the read lock is released before the log
        // entry is written.
        auto info = FMarket->MarketInfo().ReadLocked();
        name = info->GetFullMarketName();
    }
    const QString text = TranslateText(QLatin1String(inSeparateWindow ? MVSeparateWindowLog : MVMarketChangedLog));
    // NewEventLogEntry may give no entry, in which case there is nothing to mark as done.
    if (const IEventLogEntry entry = NewEventLogEntry(eiUser, text.arg(name)))
        entry->SetDone();
}

// ---- Pages -------------------------------------------------------------------------------

void TMarketViewFrame::ShowMarketPage()
{
    // isVisibleTo asks whether the label would show if this frame did, so the test also holds
    // while the frame itself is hidden.
    if (lbEventName->isVisibleTo(this))
        return;
    TRedrawLock redraw(plCentralRightPane);
    if (GHost)
        GHost->HideStartPage();
    HideInitPage();
    for (QWidget* control : FHeaderControls)
        control->show();
    UpdateHeaderCommands();
}

void TMarketViewFrame::HideMarketPage()
{
    // When the header is already hidden the rest is skipped, including the TV button, the race
    // timer and the progress bar, which are not among the registered controls.
    if (!lbEventName->isVisibleTo(this))
        return;
    for (QWidget* control : FHeaderControls)
        control->hide();
    btnTV->hide();
    RaceTimer.stop();
    GradientProgress1->hide();
}

void TMarketViewFrame::PlaceInitPage()
{
    // Over the price pages, their status bar and the right pane; the message
    // area takes the left half.
    plInitPage->setGeometry(0, 0, plCentralRightPane->width(), plCentralRightPane->height());
    // Half of a pane 1000 wide gives 500, but when the contents ask for 620 the area becomes 620
    // so that its texts fit.
    plInit->setGeometry(0, 0, std::max(plInitPage->width() / 2, plInit->sizeHint().width()),
                        plInitPage->height());
}

bool TMarketViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The bet lists get each event first, and the trading bets only if those leave it; a true from
    // either ends the handling here.
    if (BetsEventFilter(watched, event) || TradingBetsEventFilter(watched, event))
        return true;
    // The resize is acted on but not consumed, so the pane still handles it itself. The
    // initialisation page is outside the layout and would otherwise keep its old size.
    if (watched == plCentralRightPane && event->type() == QEvent::Resize) {
        ClampRightPane();
        if (plInitPage->isVisibleTo(this))
            PlaceInitPage();
    }
    return QFrame::eventFilter(watched, event);
}

void TMarketViewFrame::HideInitPage()
{
    // The animation is stopped along with the page, so it does not run on behind the price pages.
    if (plInitPage->isVisibleTo(this)) {
        ImgProgress->SetAnimate(false);
        plInitPage->hide();
    }
}

// One method draws both the waiting and the error look, chosen by the market's InitError. It may
// be called again while the page is up, as the timer does after a failure; the page is then left
// in place and only its title and look change.
void TMarketViewFrame::ShowInitPage(const std::shared_ptr<TAutoMarket>& market)
{
    // 1.
    ShowTennisBoard(false);
    ShowSoccerBoard(false);
    // 2. The page over the price pages.
    if (!plInitPage->isVisibleTo(this)) {
        TRedrawLock redraw(plCentralRightPane);
        if (GHost)
            GHost->HideStartPage();
        // Hiding lbEventName matters beyond its looks: ShowMarketPage returns at once while that
        // label is visible, and would then leave the initialisation page standing.
        HideMarketPage();
        plInitPage->show();
        PlaceInitPage();
        // The page is a sibling of the two panes and shares their area, so it has to be raised to
        // cover them.
        plInitPage->raise();
    }
    // 3. The title.
    QString title;
    {
        auto info = market->MarketInfo().ReadLocked();
        title = info->MenuItemName();
        // Only a start after 1 January 2012 counts as known. A market named "Win" that starts at
        // 14:30 is titled "14:30 Win", while one whose start time is still 0 shows just its name.
        if (info->MarketStartTime() > EncodeDate(2012, 1, 1))
            title = DateTimeToQDateTime(info->MarketStartTime()).toString(QStringLiteral("hh:mm "))
                + title;
    }
    lbMarketName->setText(title);
    // 4, 5. The error or the waiting look.
    const QString error = market->InitError();
    if (!error.isEmpty()) {
        lbErrorMsg->setText(error);
        lbErrorMsg->show();
        lbError->show();
        btnRestart->show();
        // The icon is made at the first error and kept, since later errors use the same picture.
        if (!FErrorIconLoaded) {
            imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
            FErrorIconLoaded = true;
        }
        imgError->show();
        plErrorArea->show();
        lbWait->hide();
        ImgProgress->SetAnimate(false);
        plInitArea->hide();
        // Polling has no purpose after a failure; it begins again when btnRestartClick clears the
        // error and calls this method.
        MarketInitTimer.stop();
    } else {
        lbErrorMsg->clear();
        lbErrorMsg->hide();
        lbError->hide();
        btnRestart->hide();
        imgError->hide();
        plErrorArea->hide();
        lbWait->setText(TranslateText(QLatin1String(MVInitWaitText)));
        lbWait->show();
        ImgProgress->SetAnimate(true);
        plInitArea->show();
        // From here on MarketInitTimerTimer watches the market until it is initialised or has an
        // error.
        MarketInitTimer.start();
    }
}

void TMarketViewFrame::MarketInitTimerTimer()
{
    if (!FMarket)
        return;
    // The local pointer keeps the market alive and the same through all the steps, even if FMarket
    // changes during one of them.
    const auto market = FMarket;
    if (market->Initialized()) {
        // The timer repeats, so it is stopped before the fill; otherwise a later tick would attach
        // the listener and fill the page again.
        MarketInitTimer.stop();
        SetMarketEvents(market);
        WithRestoreSettings([&] { ShowMarket(market); });
        LogMarketChange(false);
    } else if (!market->InitError().isEmpty()) {
        // Polling ends on any error, but the error look appears only when there is a host and it
        // reports being logged in.
        MarketInitTimer.stop();
        if (GHost && GHost->HostLoggedIn())
            ShowInitPage(market);
    }
}

void TMarketViewFrame::btnRestartClick()
{
    if (!FMarket)
        return;
    const auto market = FMarket;
    // The error is cleared first because ShowInitPage at the end chooses its look by it, and a
    // leftover text would bring back the error instead of the wait.
    market->SetInitError(QString());
    if (const auto manager = CurrentMarketManager()) {
        manager->BeginUpdate();
        // The destructor calls EndUpdate however the block is left, so an exception from the
        // manager cannot leave its update open.
        struct TEnd {
            TCustomMarketManager& Manager;
            ~TEnd() { Manager.EndUpdate(); }
        } end {*manager};
        // A market still in the refresh list is taken out before it is added, so that it is added
        // afresh.
        if (manager->InRefreshList(market))
            manager->RemoveMarket(market);
        manager->AddMarket(market);
        manager->SetActiveMarket(market);
    }
    // This stands outside the manager's block, so EndUpdate has run by the time the page is drawn
    // again.
    ShowInitPage(market);
}

void TMarketViewFrame::UpdateGridRowLooks()
{
    // While a THeldGridLooks lives, a request is only noted in FGridLooksOwed; the last holder's
    // destructor then makes the comparison.
    if (FGridLooksHeld > 0) {
        FGridLooksOwed = true;
        return;
    }
    FGridLooksOwed = false;
    MarketView1->UpdateChangedRows();
}

// Holds the grid's comparison of its rows for a listener's work and makes it
// at the end when the work asked for it.
class TMarketViewFrame::THeldGridLooks {
public:
    // Holds are counted, so they can be nested: an inner one going from 2 to 1 does nothing, and
    // only the outermost, reaching 0, runs the comparison that is owed.
    explicit THeldGridLooks(TMarketViewFrame& frame)
        : FFrame(frame)
    {
        ++FFrame.FGridLooksHeld;
    }
    ~THeldGridLooks()
    {
        if (--FFrame.FGridLooksHeld > 0 || !FFrame.FGridLooksOwed)
            return;
        // An exception leaving a destructor would end the program, so a failed comparison is
        // logged and the rows keep their looks until the next one.
        try {
            FFrame.UpdateGridRowLooks();
        } catch (const std::exception& e) {
            qWarning("The market grid's changed rows could not be found: %s", e.what());
        }
    }
    // A copy would lower the count a second time without having raised it.
    THeldGridLooks(const THeldGridLooks&) = delete;
    THeldGridLooks& operator=(const THeldGridLooks&) = delete;

private:
    // The holder refers to the frame without owning it, so it must not outlive it; the methods
    // below keep it as a local variable.
    TMarketViewFrame& FFrame;
};

// ---- Initial fill --------------------------------------------------------------------------

void TMarketViewFrame::ShowMarket(const std::shared_ptr<TAutoMarket>& market)
{
    // 1.
    ShowTennisScore();
    // Both score boards are settled before the header appears and the panes are filled.
    ShowSoccerScore();
    // 2.
    RestoreSettings();
    // 3.
    ShowMarketPage();
    // The hold lasts to the end of the method, so the grid steps below lead to one comparison of
    // rows at most, made after the ladder and green-up updates.
    const THeldGridLooks heldLooks(*this);
    // 4.
    InitGridView(market);
    // 5.
    UpdateMarketView(market);
    // 6: header buttons come with their pane.
    // 7.
    UpdateBetRowHeights();
    // 8.
    UpdateUnmatchedBetsView(market);
    // From here to the trading bets the order matches that of DoRefreshBets and DoRefreshPrices,
    // so a new bet pane needs its call in all three.
    UpdateMatchedBetsView(market);
    UpdateAHPL(market);
    UpdateGridView(market);
    UpdatePendingBetsViewNew(market);
    UpdateTradingBetsViewNew(market);
    // 9. The rule list (automation page).
    // 10. The ladder (green-up with its page).
    FCenterLadder = true;
    // FCenterLadder is set just before, so that this update already sees it. The refresh handlers
    // do not set it, which leaves centring as a request made by the first fill.
    DoUpdateLadder();
    DoUpdateGreenUp();
    // 11. The strategy combo (automation page).
    // 12.
    TrackTennisScore(market);
}

// ---- Listener work -----------------------------------------------------------------------

std::shared_ptr<TAutoMarket> TMarketViewFrame::CurrentSender(TBaseMarketNotifier* sender) const
{
    // Only the address is compared, so a notification from a market the frame has since left
    // yields null. The shared pointer returned otherwise keeps the market alive while the handler
    // works.
    if (!FMarket || sender != static_cast<TBaseMarketNotifier*>(FMarket.get()))
        return nullptr;
    return FMarket;
}

void TMarketViewFrame::DoRefreshBets(TBaseMarketNotifier* sender, const Exception* error)
{
    const auto market = CurrentSender(sender);
    // A failed refresh leaves the panes as they were instead of redrawing them from incomplete
    // data.
    if (!market || error)
        return;
    // The lists, the grid and the ladder are updated under one hold. The market view is left out
    // because only bets have changed, not prices.
    const THeldGridLooks heldLooks(*this);
    UpdateUnmatchedBetsView(market);
    UpdateMatchedBetsView(market);
    UpdateAHPL(market);
    UpdateGridView(market);
    UpdatePendingBetsViewNew(market);
    UpdateTradingBetsViewNew(market);
    // The rule list and the green-up amounts (their panes).
    DoUpdateLadder();
    DoUpdateGreenUp();
}

void TMarketViewFrame::DoRefreshPrices(TBaseMarketNotifier* sender, const Exception* error)
{
    const auto market = CurrentSender(sender);
    if (!market || error)
        return;
    // The hold is taken before the market view and the grid are updated, so both can ask for a
    // comparison and still cause just one.
    const THeldGridLooks heldLooks(*this);
    // 1.
    UpdateMarketView(market);
    // 2.
    UpdateGridView(market);
    // 3.
    UpdateUnmatchedBetsView(market);
    UpdateMatchedBetsView(market);
    UpdateAHPL(market);
    UpdatePendingBetsViewNew(market);
    UpdateTradingBetsViewNew(market);
    // The rule list and the green-up amounts (their panes).
    DoUpdateLadder();
    DoUpdateGreenUp();
    // The row heights are settled after the bet lists have been updated, since a price refresh
    // updates those too.
    UpdateBetRowHeights();
    CheckTradedVolumeRefresh(market);
    // 4.
    TrackTennisScore(market);
}

void TMarketViewFrame::DoRefreshPendingBets(TBaseMarketNotifier* sender)
{
    const auto market = CurrentSender(sender);
    if (!market)
        return;
    // 1. Pending orders keep the market refreshed after it leaves the view.
    if (!IsMarketInMWL(market)) {
        // One order of any kind is enough: a single pending stop loss puts the market on the watch
        // list even when there are no pending bets or fill-or-kill bets.
        const bool pending = market->PendingBets().Count() > 0
            || market->TradingPairs().PendingStopLossTotalCount() > 0
            || market->PendingSingleStopLosses().Count() > 0 || market->HasFoKBets();
        if (pending)
            AddMarketToMWL(market, eiSystem);
    }
    // 2.
    UpdatePendingBetsViewNew(market);
    UpdateTradingBetsViewNew(market);
    // The grid is not updated for pending orders, so this handler takes no THeldGridLooks.
    DoUpdateLadder();
    DoUpdateGreenUp();
}

void TMarketViewFrame::DoTransListChange(TBaseMarketNotifier* sender, TListChange flag)
{
    // A request joined an in-play market: it waits out the delay in the
    // in-play progress window.
    const auto market = CurrentSender(sender);
    // Only an added request matters here; the other list changes are ignored.
    if (!market || flag != lcAdd)
        return;
    qint32 inplayDelay = 0;
    {
        // The delay is copied inside its own block, which releases the read lock before the
        // progress window is called.
        auto info = market->MarketInfo().ReadLocked();
        inplayDelay = info->InplayDelay();
    }
    // With a delay of 5 the market joins the window; with 0 there is nothing to wait for.
    if (inplayDelay > 0)
        InPlayProgressAddMarket(market);
}

void TMarketViewFrame::DoAsyncMessageDlg(TBaseMarketNotifier*, const QString& msg, TMsgDlgType dlgType,
                                         TMsgDlgButtons buttons)
{
    // With the message box option the user must answer before the method returns. Otherwise the
    // text goes to the notifier under the right pane, where the buttons asked for are not used.
    if (AppOptions().BetErrorDisplay() == bdMsgBox) {
        MessageDlg(this, msg, dlgType, buttons);
        return;
    }
    MsgNotifier1->SetAutoSize(true);
    MsgNotifier1->show();
    // The notifier is given two kinds here: mtError becomes an error, and every other type,
    // information included, a warning.
    MsgNotifier1->AddMsg(msg, dlgType == mtError ? mkError : mkWarning);
}
