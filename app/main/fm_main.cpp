#include <app/main/fm_main.h>

#include <app/main/application.h>
#include <app/main/fr_balance.h>
#include <app/main/trading_panel.h>
#include <app/watchlist/fm_watch_list.h>
#include <automation/auto_market.h>
#include <automation/call_stat_man.h>
#include <automation/market_lookup.h>
#include <automation/market_manager.h>
#include <automation/market_manager2.h>
#include <automation/strat_man.h>
#include <automation/user_vars.h>
#include <exchange/data_request_manager.h>
#include <exchange/exchange_session.h>
#include <exchange/http_client.h>
#include <exchange/simulation_mode.h>
#include <market/account_pl.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <market/trans_queue_holder.h>
#include <model/command_line.h>
#include <model/event_log.h>
#include <app/navigation/market_menu_data.h>
#include <app/navigation/market_search.h>
#include <model/exception.h>
#include <model/product_info.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/visual_styles.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/automation/fm_user_vars_mgr.h>
#include <ui/automation/strategy_store.h>
#include <ui/charts/fm_bf_video_edge.h>
#include <ui/charts/tv_events.h>
#include <ui/controls/collapse_panel.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/icon_font_image_list.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/modal_above_on_top.h>
#include <ui/login/login_dialogs.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/charts/fm_api_calls_stats.h>
#include <ui/charts/fm_overview_chart.h>
#include <ui/charts/fm_selection_chart_new.h>
#include <ui/trading/pic_manager.h>
#include <ui/trading/trading_hooks.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

TMainForm* MainForm = nullptr;

namespace {

QString Tr(const char* text)
{
    return TranslateText(text);
}

template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The header of the parameters panel and of the navigation pane.
constexpr TColor ParamsHeaderColor = RGBColor(0x84, 0xA5, 0xBF);
constexpr int ParamsHeaderHeight = 17;
constexpr int NavigationWidth = 176;
constexpr int StreamWarningHeight = 25;
constexpr int AccountGap = 8;
constexpr int PageScrollButtonSize = 18;
constexpr char32_t ChevronUpGlyph = 0xF0143;
constexpr char32_t ChevronDownGlyph = 0xF0140;
constexpr char32_t ChevronLeftGlyph = 0xF0141;
constexpr char32_t ChevronRightGlyph = 0xF0142;

// The client area at 96 dpi, and the smallest the window may be.
constexpr QSize DesignedClientSize(1016, 704);
constexpr QSize MinimumClientSize(600, 560);

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    FormCreate();
}

TMainForm::~TMainForm()
{
    // A pass under way finishes before the window it reaches goes.
    DestroyAutopilot();
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::Guarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        // Shown as whatever reaches the event loop (the silent abort not at
        // all).
        HandleApplicationException(std::current_exception());
    }
}

// ---- Creating the window ------------------------------------------------------

void TMainForm::FormCreate()
{
    if (!MainForm)
        MainForm = this;
    // Errors that reach the edge of an event are shown from now on.
    FShownExceptions = std::make_unique<TShownExceptions>();
    FArguments = QCoreApplication::arguments();
    FMenuData = std::make_unique<TMarketMenuData>();
    FSearchData = std::make_unique<TMarketSearchData>();
    BuildLayout();
    InstallMarketSelector();
    // The collapsed navigation pane shows its caption on its side.
    lbCurrentEvents->setPixmap(CurrentEventsCaption());
    UpdateNavigationCaption();
    // The pictures of the views' My Markets button.
    FFavAdd.SetImage(MainWindowPicture(mwFavAdd).Image());
    FFavRem.SetImage(MainWindowPicture(mwFavRem).Image());
    FRefreshMarketList.SetImage(MainWindowPicture(mwRefreshMarketList).Image());
    FClearMyMarkets.SetImage(MainWindowPicture(mwClearMyMarkets).Image());
    // The simulation switch is off at start.
    cmdSimulationMode->setChecked(false);
    SetIndicatorPanel(plSimModeIndicator, Tr(MainSimModeOffText), clWindowText, clBtnFace);
    FBetfair = std::make_unique<TBetfair>();
    BindLoginDialogs(*FBetfair);
    FBetfair->SetOnLoginProgress(
        [this](TObject* sender, const QString& text) { DoLoginProgress(sender, text); });
    FBetfair->SetOnLoginError(
        [this](TObject* sender, const Exception* ex) { DoLoginError(sender, ex); });
    FBetfair->SetOnLoginComplete([this](TObject* sender) { DoLoginComplete(sender); });
    FBetfair->SetOnLogoutComplete([this](TObject* sender) { DoLogoutComplete(sender); });
    FBetfair->SetOnVendorClientId([this](TObject* sender) { DoVendorClientId(sender); });
    // Every saved strategy; files that could not be read whole are reported
    // once the window shows.
    FStrategyLoadErrors = StrategyLoadErrorsText(LoadAllStrategies().Errors);
    UpdateParamsArrow();
    SetStatusText(0, Tr(MainHelpText));
    cmdLoginLogoutUpdate();
    UpdateRefreshTimeCtrls();
    SetFormCaption(Tr("Untitled"));
    // The market registry: the silks and stake pictures of the views, the
    // separate-window activator, and the window as the services of the
    // automation and the market views.
    CreatePicMan();
    CreateTimers();
    CreateAutopilot();
    CreateSimModeSwitch();
    // Every command exists now: the menu bar shows them.
    BuildMainMenu();
    MVFormActivatorTimer = new QTimer(this);
    MVFormActivatorTimer->setObjectName(QStringLiteral("MVFormActivatorTimer"));
    MVFormActivatorTimer->setInterval(MVFormActivatorIntervalMs);
    connect(MVFormActivatorTimer, &QTimer::timeout, this, [this] { MVFormActivatorTimerTimer(); });
    SetMainWindowServices(this);
    SetMarketViewHost(this);
    SetChartWindowHost(this);
    SetStrategyEditorOwner(this);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        KeepModalWindowsAboveStayOnTop(*app);
    // The bet dialogs' runner strip opens the runner's price chart.
    SetShowSelectionChartHook([](const std::shared_ptr<TAutoMarket>& market, qint32 selectionId,
                                  const std::shared_ptr<TEventPriceData>& priceData,
                                  double handicap, TSettings* settings) {
        ShowSelectionChart(market, selectionId, priceData, handicap, settings);
    });
}

void TMainForm::BuildLayout()
{
    setMinimumSize(
        ScaleToScreenDPI(MinimumClientSize.width()), ScaleToScreenDPI(MinimumClientSize.height()));
    resize(ScaleToScreenDPI(DesignedClientSize.width()),
        ScaleToScreenDPI(DesignedClientSize.height()));

    // Actions.
    cmdLoginLogout = Named(new QAction(Tr(MainLoginCaption), this), "cmdLoginLogout");
    connect(cmdLoginLogout, &QAction::triggered, this,
        [this] { Guarded([this] { cmdLoginLogoutExecute(); }); });
    cmdSimulationMode = Named(new QAction(Tr("Simulation Mode"), this), "cmdSimulationMode");
    cmdSimulationMode->setCheckable(true);
    cmdCollapseExpandMainParams
        = Named(new QAction(Tr("Collapse/Expand Params"), this), "cmdCollapseExpandMainParams");
    connect(cmdCollapseExpandMainParams, &QAction::triggered, this,
        [this] { plParameters->SetCollapsed(!plParameters->Collapsed()); });
    addAction(cmdCollapseExpandMainParams);
    BuildAutomationActions();

    // The menu-bar row: the menu bar, then the two indicators at its right.
    auto* menuRow = Named(new QWidget(this), "plMenuRow");
    auto* menuLayout = new QHBoxLayout(menuRow);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(2);
    ActionMainMenuBar = Named(new QMenuBar(menuRow), "ActionMainMenuBar");
    ActionMainMenuBar->setNativeMenuBar(false);
    menuLayout->addWidget(ActionMainMenuBar, 1);
    plAutopilotIndicator = Named(new QLabel(menuRow), "plAutopilotIndicator");
    plAutopilotIndicator->setAlignment(Qt::AlignCenter);
    plAutopilotIndicator->setAutoFillBackground(true);
    plAutopilotIndicator->hide();
    plSimModeIndicator = Named(new QLabel(menuRow), "plSimModeIndicator");
    plSimModeIndicator->setAlignment(Qt::AlignCenter);
    plSimModeIndicator->setAutoFillBackground(true);
    menuLayout->addWidget(plAutopilotIndicator);
    menuLayout->addWidget(plSimModeIndicator);
    setMenuWidget(menuRow);

    auto* central = Named(new QWidget(this), "plClient");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);

    // The parameters panel: trading panel in a horizontal scroller, then the
    // account panel.
    const int headerHeight = ScaleToScreenDPI(ParamsHeaderHeight);
    plParameters = Named(new TCollapsePanel(central), "plParameters");
    plParameters->SetHeaderPosition(hpTop);
    plParameters->SetHeaderSize(headerHeight);
    plParameters->SetHeaderColor(ParamsHeaderColor);
    plParameters->OnCollapseExpand = [this](TCollapsePanel*) { UpdateParamsArrow(); };
    auto* paramsColumn = new QVBoxLayout(plParameters);
    paramsColumn->setContentsMargins(0, 0, 0, 0);
    paramsColumn->setSpacing(0);
    auto* header = Named(new QWidget(plParameters), "plParamsHeader");
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, headerHeight + 4, 0);
    auto* lbParameters = Named(new QLabel(Tr("Parameters"), header), "lbParameters");
    auto* lbAccount = Named(new QLabel(Tr("Account"), header), "lbAccount");
    for (QLabel* label : {lbParameters, lbAccount}) {
        // Dark text on the blue-grey header reads in either look.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    headerRow->addWidget(lbParameters);
    headerRow->addStretch(1);
    headerRow->addWidget(lbAccount);
    paramsColumn->addWidget(header);
    bvParams = Named(new QFrame(plParameters), "bvParams");
    bvParams->setFrameShape(QFrame::HLine);
    bvParams->setFrameShadow(QFrame::Sunken);
    paramsColumn->addWidget(bvParams);

    auto* paramsRow = new QHBoxLayout;
    paramsRow->setContentsMargins(0, 0, 0, 0);
    paramsRow->setSpacing(ScaleToScreenDPI(AccountGap));
    FTradingPanel = new TTradingPanel(plParameters);
    // Swapping the sides recolours and recaptions every market view (after
    // the panel has stored the option).
    connect(FTradingPanel->chkSwap, &QCheckBox::toggled, this, [this] {
        if (!FTradingPanel->InRestoreSettings())
            EnumMarketViewFrames([](TMarketViewFrame* frame, void*) { frame->ApplyViewSettings(); }, nullptr);
    });
    psTradingPanel = Named(new QScrollArea(plParameters), "psTradingPanel");
    psTradingPanel->setFrameShape(QFrame::NoFrame);
    psTradingPanel->setWidget(FTradingPanel);
    psTradingPanel->setWidgetResizable(false);
    psTradingPanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    psTradingPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    psTradingPanel->horizontalScrollBar()->setFixedHeight(ScaleToScreenDPI(PageScrollButtonSize));
    psTradingPanel->setMaximumWidth(FTradingPanel->width());
    paramsRow->addWidget(psTradingPanel, 1);

    plAccount = Named(new QWidget(plParameters), "plAccount");
    auto* account = new QVBoxLayout(plAccount);
    account->setContentsMargins(0, 2, 2, 2);
    account->setSpacing(2);
    frBalance = new TBalanceFrame(plAccount);
    frBalance->SetCollapseSteps(0);
    account->addWidget(frBalance);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    btnRefreshBalance = Named(new QPushButton(Tr("Refresh"), plAccount), "btnRefreshBalance");
    // The balance refresh comes with the account timers; until then it waits.
    btnRefreshBalance->setEnabled(false);
    btnLoginLogout = Named(new QPushButton(cmdLoginLogout->text(), plAccount), "btnLoginLogout");
    connect(btnLoginLogout, &QPushButton::clicked, cmdLoginLogout, &QAction::trigger);
    connect(cmdLoginLogout, &QAction::changed, btnLoginLogout, [this] {
        btnLoginLogout->setText(cmdLoginLogout->text());
        btnLoginLogout->setEnabled(cmdLoginLogout->isEnabled());
    });
    buttons->addWidget(btnRefreshBalance);
    buttons->addWidget(btnLoginLogout);
    account->addLayout(buttons);
    account->addStretch(1);
    paramsRow->addWidget(plAccount, 0);
    paramsRow->addStretch(0);
    paramsColumn->addLayout(paramsRow);
    FTradingPanel->SetBalanceFrame(frBalance);
    plParameters->setFixedHeight(headerHeight + FTradingPanel->sizeHint().height()
        + ScaleToScreenDPI(PageScrollButtonSize) + 4);
    FTradingPanel->setFixedHeight(FTradingPanel->sizeHint().height());
    column->addWidget(plParameters);
    for (QAction* toggle : {FTradingPanel->cmdToggleBackStakeIsProfit,
             FTradingPanel->cmdToggleLayStakeIsLiability, FTradingPanel->cmdToggleTrading,
             FTradingPanel->cmdToggleConfirm, FTradingPanel->cmdToggleConfirmGreeningUp})
        addAction(toggle);

    // The Stream API warning bar.
    plStreamWarning = Named(new QLabel(Tr(MainStreamWarningText), central), "plStreamWarning");
    plStreamWarning->setFixedHeight(ScaleToScreenDPI(StreamWarningHeight));
    plStreamWarning->setAlignment(Qt::AlignCenter);
    plStreamWarning->setAutoFillBackground(true);
    {
        QPalette palette = plStreamWarning->palette();
        palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80));
        palette.setColor(QPalette::WindowText, Qt::black);
        plStreamWarning->setPalette(palette);
        QFont font = plStreamWarning->font();
        font.setBold(true);
        plStreamWarning->setFont(font);
    }
    plStreamWarning->hide();
    column->addWidget(plStreamWarning);

    // The central area: navigation pane and work area.
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    plNavigation = Named(new TCollapsePanel(central), "plNavigation");
    plNavigation->SetHeaderPosition(hpLeft);
    plNavigation->SetHeaderColor(ParamsHeaderColor);
    plNavigation->setFixedWidth(ScaleToScreenDPI(NavigationWidth));
    plNavigation->OnCollapseExpand = [this](TCollapsePanel*) { UpdateNavigationCaption(); };
    {
        const int side = plNavigation->HeaderSize() - 2;
        plNavigation->SetMinButtonGlyph(
            QPixmap::fromImage(RenderIconGlyph(ChevronLeftGlyph, QColor(Qt::black), side, side)));
        plNavigation->SetMaxButtonGlyph(
            QPixmap::fromImage(RenderIconGlyph(ChevronRightGlyph, QColor(Qt::black), side, side)));
    }
    auto* navigation = new QVBoxLayout(plNavigation);
    navigation->setContentsMargins(plNavigation->HeaderSize() + 2, 2, 2, 2);
    navigation->setSpacing(2);
    lbCurrentEvents = Named(new QLabel(plNavigation), "lbCurrentEvents");
    btnSelectMarkets
        = Named(new QPushButton(Tr("Select Market(s)..."), plNavigation), "btnSelectMarkets");
    btnSelectMarkets->setEnabled(false);
    pcNavigation = Named(new QTabWidget(plNavigation), "pcNavigation");
    pcNavigation->setDocumentMode(true);
    pcNavigation->setUsesScrollButtons(false);
    pcNavigation->tabBar()->setElideMode(Qt::ElideNone);
    tsMarkets = Named(new QWidget(pcNavigation), "tsMarkets");
    auto* markets = new QVBoxLayout(tsMarkets);
    markets->setContentsMargins(0, 0, 0, 0);
    tsMarketSearch = Named(new QWidget(pcNavigation), "tsMarketSearch");
    pcNavigation->addTab(tsMarkets, Tr("Markets"));
    pcNavigation->addTab(tsMarketSearch, Tr("Market Search"));
    BuildNavigationPages();
    navigation->addWidget(btnSelectMarkets);
    navigation->addWidget(pcNavigation, 1);
    // The pane's designed width, or what its tabs need in a larger font.
    plNavigation->setFixedWidth(std::max(ScaleToScreenDPI(NavigationWidth),
        pcNavigation->tabBar()->sizeHint().width() + plNavigation->HeaderSize() + 6));
    centre->addWidget(plNavigation);

    plMarketView = Named(new QWidget(central), "plMarketView");
    auto* work = new QVBoxLayout(plMarketView);
    work->setContentsMargins(0, 0, 0, 0);
    plStartPage = Named(new QLabel(plMarketView), "plStartPage");
    plStartPage->setAlignment(Qt::AlignCenter);
    plStartPage->setAutoFillBackground(true);
    {
        // A white panel with black text in the system's look; a look of the
        // program's own gives it the colours of its text areas, so that a
        // dark look leaves no white pane in the middle of the window.
        QPalette palette = plStartPage->palette();
        if (ActiveStyleName() == QLatin1String(SystemStyleName)) {
            palette.setColor(QPalette::Window, Qt::white);
            palette.setColor(QPalette::WindowText, Qt::black);
        } else {
            const QPalette look = QApplication::palette();
            palette.setColor(QPalette::Window, look.color(QPalette::Base));
            palette.setColor(QPalette::WindowText, look.color(QPalette::Text));
        }
        plStartPage->setPalette(palette);
    }
    plStartPage->hide();
    work->addWidget(plStartPage);
    centre->addWidget(plMarketView, 1);
    column->addLayout(centre, 1);

    // The status bar's seven panels.
    auto* status = Named(new QStatusBar(this), "StatusBar");
    status->setSizeGripEnabled(true);
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto* panel = new QLabel(status);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        FStatusPanels[static_cast<std::size_t>(i)] = panel;
        panel->setMinimumWidth(StatusPanelMinimumWidth(i, panel->text()));
        // The first panel takes what the others leave: its designed width
        // would push the request counts off a window of the designed size.
        if (i == 0)
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        status->addWidget(panel, i == 0 ? 1 : 0);
    }
    setStatusBar(status);
}

QPixmap TMainForm::CurrentEventsCaption() const
{
    // Bold white on the header colour, turned to read from bottom to top.
    QFont font = lbCurrentEvents->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QString text = Tr("Current Events");
    const QSize size(metrics.horizontalAdvance(text) + 8, metrics.height());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ToQColor(ParamsHeaderColor));
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    }
    return QPixmap::fromImage(image.transformed(QTransform().rotate(-90)));
}

void TMainForm::UpdateNavigationCaption()
{
    const bool collapsed = plNavigation->Collapsed();
    lbCurrentEvents->setVisible(collapsed);
    btnSelectMarkets->setVisible(!collapsed);
    pcNavigation->setVisible(!collapsed);
    if (collapsed)
        lbCurrentEvents->move(0, plNavigation->ButtonRect().bottom() + 8);
}

void TMainForm::UpdateParamsArrow()
{
    const int side = ScaleToScreenDPI(ParamsHeaderHeight) - 2;
    const QColor colour(Qt::black);
    plParameters->SetMaxButtonGlyph(
        QPixmap::fromImage(RenderIconGlyph(ChevronDownGlyph, colour, side, side)));
    plParameters->SetMinButtonGlyph(
        QPixmap::fromImage(RenderIconGlyph(ChevronUpGlyph, colour, side, side)));
    bvParams->setVisible(!plParameters->Collapsed());
}

TPngImage& TMainForm::MainWindowPictureOf(TMainWindowPicture which)
{
    switch (which) {
    case mwFavAdd:
        return FFavAdd;
    case mwFavRem:
        return FFavRem;
    case mwRefreshMarketList:
        return FRefreshMarketList;
    default:
        return FClearMyMarkets;
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        Guarded([this] { FormShow(); });
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The window never starts minimised: a restored placement may ask for it.
    if (event->type() == QEvent::WindowStateChange && !FShown
        && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    UpdateNavigationCaption();
}

void TMainForm::FormShow()
{
    // The embedded market view, made once, hidden until it is placed.
    if (!FMVFrame) {
        FMVFrame = new TMarketViewFrame(plMarketView, &AppSettings());
        FMVFrame->hide();
        // The start page lies over the frame, both filling the work area.
        delete plMarketView->layout();
        auto* work = new QStackedLayout(plMarketView);
        work->setStackingMode(QStackedLayout::StackAll);
        work->addWidget(FMVFrame);
        work->addWidget(plStartPage);
        // The back-or-lay dialog keeps the view's cancel short-cuts working.
        SetCancelActionsSource([this] {
            QList<QAction*> actions = FMVFrame ? FMVFrame->CancelActionList() : QList<QAction*>();
            actions.append(cmdCancelAllBetsInAllWindows);
            return actions;
        });
    }
    RestoreSettings();
    BindMarketViewMenuItems();
    ShowStartPage();
    FMVFrame->show();
    if (!FStrategyLoadErrors.isEmpty())
        MessageDlg(this, std::exchange(FStrategyLoadErrors, QString()), mtWarning, TMsgDlgButtons{mbOK});
}

// ---- Status, caption and indicators ---------------------------------------------

int TMainForm::StatusPanelMinimumWidth(int panel, const QString& text) const
{
    // The first panel takes what the others leave: a long message there is
    // cut rather than widening the window. The others keep their designed
    // width, or the text's when a larger font needs more.
    if (panel == 0)
        return 0;
    const QLabel* label = FStatusPanels.at(static_cast<std::size_t>(panel));
    const int textWidth
        = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 8;
    return std::max(
        ScaleToScreenDPI(StatusPanelWidths[static_cast<std::size_t>(panel)]), textWidth);
}

QString TMainForm::StatusText(int panel) const
{
    return FStatusPanels.at(static_cast<std::size_t>(panel))->text();
}

void TMainForm::SetStatusText(int panel, const QString& text)
{
    QLabel* label = FStatusPanels.at(static_cast<std::size_t>(panel));
    label->setText(text);
    label->setMinimumWidth(StatusPanelMinimumWidth(panel, text));
    Q_EMIT StatusTextChanged(panel, text);
}

void TMainForm::SetFormCaption(const QString& text)
{
    setWindowTitle(text + QStringLiteral(" - ") + QLatin1String(ProductName));
}

void TMainForm::SetIndicatorPanel(
    QLabel* panel, const QString& text, TColor fontColor, TColor color)
{
    panel->setText(text);
    const QString padded = QStringLiteral("    ") + text.trimmed() + QStringLiteral("    ");
    panel->setFixedWidth(panel->fontMetrics().horizontalAdvance(padded));
    QPalette palette = panel->palette();
    if (color != clNone)
        palette.setColor(QPalette::Window, ToQColor(color));
    if (fontColor != clNone)
        palette.setColor(QPalette::WindowText, ToQColor(fontColor));
    panel->setPalette(palette);
}

void TMainForm::ShowStartPage()
{
    if (plStartPage->isVisible())
        return;
    SetFormCaption(Tr("Untitled"));
    // The embedded view lets go of its market and hides its pages.
    if (FMVFrame) {
        FMVFrame->SetMarket(nullptr);
        FMVFrame->HideMarketPage();
        FMVFrame->HideInitPage();
    }
    plStartPage->setText(Tr(LoggedIn() ? MainStartPageLoggedIn : MainStartPageLoggedOut));
    plStartPage->show();
    plStartPage->raise();
}

void TMainForm::HideStartPage()
{
    if (plStartPage->isVisible())
        plStartPage->hide();
}

// ---- Settings ------------------------------------------------------------------------

void TMainForm::RestoreSettings()
{
    FTradingPanel->RestoreSettings([this] { ApplyOptions(); });
}

void TMainForm::SaveSettings()
{
    FTradingPanel->SaveSettings();
}

bool TMainForm::InRestoreSettings() const
{
    return FTradingPanel->InRestoreSettings();
}

void TMainForm::UpdateRefreshTimeCtrls()
{
    TBFAPIType apiType = baAPING;
    FTradingPanel->UpdateRefreshTimeCtrls(!GetCurrBFAPIType(apiType) || apiType == baAPING);
}

// ---- Session state ---------------------------------------------------------------------

bool TMainForm::LoggedIn() const
{
    return FBetfair && FBetfair->LoggedIn();
}

bool TMainForm::IsBusy() const
{
    return FInLoginLogout || FInRefreshBalance || FInRefreshEvents;
}

bool TMainForm::GetCurrBFAPIType(TBFAPIType& apiType) const
{
    if (!LoggedIn())
        return false;
    apiType = FBFAPIType;
    return true;
}

std::shared_ptr<TReadOnlyMarket> TMainForm::GetCurrentMarket() const
{
    const auto manager = CurrentMarketManager();
    return manager ? manager->ActiveMarket() : nullptr;
}

void TMainForm::cmdLoginLogoutUpdate()
{
    cmdLoginLogout->setEnabled(!FInLoginLogout);
    cmdLoginLogout->setText(Tr(LoggedIn() ? MainLogoutCaption : MainLoginCaption));
}

void TMainForm::cmdLoginLogoutExecute()
{
    // The strategy editor closes with the session: a trader who answers
    // Cancel to saving its changes keeps both.
    if (LoggedIn() && CloseStrategyEditor())
        Logout();
    else if (!LoggedIn())
        Login();
}

// ---- Login -------------------------------------------------------------------------------

void TMainForm::Login()
{
    FInLoginLogout = true;
    cmdLoginLogoutUpdate();
    FLoginError.clear();
    SetStatusText(3, QString());
    try {
        // The dialog runs inside; the outcome comes through the events.
        if (FBetfair->LoggedIn()) {
            FInLoginLogout = false;
            cmdLoginLogoutUpdate();
            return;
        }
        FBetfair->AsyncInitSess();
    } catch (...) {
        FInLoginLogout = false;
        cmdLoginLogoutUpdate();
        throw;
    }
}

void TMainForm::DoLoginProgress(TObject*, const QString& text)
{
    SetStatusText(0, text);
}

void TMainForm::DoLoginError(TObject*, const Exception* ex)
{
    FInLoginLogout = false;
    cmdLoginLogoutUpdate();
    if (!ex || dynamic_cast<const EAbort*>(ex)) {
        SetStatusText(0, Tr(MainHelpText));
        return;
    }
    QString text = ex->Message();
    if (const auto* protocolError = dynamic_cast<const EHttpProtocolError*>(ex);
        protocolError && text.isEmpty())
        text = Tr(MainErrorCodeText).arg(protocolError->Status());
    FLoginError = text;
    SetStatusText(0, Tr(MainLoginErrorText).arg(text));
}

void TMainForm::DoLoginComplete(TObject*)
{
    FInLoginLogout = false;
    cmdLoginLogoutUpdate();
    Guarded([this] {
        if (cmdSimulationMode->isChecked() == FBetfair->LoginSimMode()) {
            DoInitAfterSuccessfulLogin();
            return;
        }
        // The switch brings every market to the chosen mode first and runs
        // the initialisation when it has finished.
        FSimModeChangeDoLoginInit = true;
        FSimModeChangeByLogin = true;
        cmdSimulationModeExecute();
    });
}

void TMainForm::DoVendorClientId(TObject*)
{
    const int clientId = FBetfair->VendorClientId();
    if (const auto manager = GlobalDataRequestManager())
        manager->SetVendorClientId(clientId);
    SetStatusText(3,
        AppOptions().ShowUsername() ? Tr(MainClientIdText).arg(clientId).arg(FBetfair->Username())
                                    : QString());
}

void TMainForm::DoInitAfterSuccessfulLogin()
{
    const int clientId = FBetfair->VendorClientId();
    // 1. User variables never pass from one account to another.
    if (FLastVendorClientId != 0 && FLastVendorClientId != clientId)
        AppVarStore().ClearAll();
    FLastVendorClientId = clientId;
    // 2. The start page now asks for an event.
    plStartPage->setText(Tr(MainStartPageLoggedIn));
    MarketSearcher1->SetActive(true);
    // 3. The bet-request queue of this session. The "bfhost" switch is handed
    // on and logged, never used as an address: requests go to the hosts of
    // the endpoint table, so no command line can send the token elsewhere.
    QString betfairHost;
    GetCmdLineSwitchValue(FArguments, QStringLiteral("bfhost"), betfairHost);
    if (!betfairHost.isEmpty()) {
        if (const IEventLogEntry entry
            = NewEventLogEntry(eiSystem, Tr(MainExchangeHostLog).arg(betfairHost)))
            entry->SetDone();
    }
    StartTransQueue(betfairHost, FBetfair->Token());
    // 4. The market manager of the chosen API, with the watch list's markets.
    SetCurrentMarketManager(nullptr);
    FBFAPIType = AppOptions().BFAPIType();
    std::shared_ptr<TCustomMarketManager> manager;
    if (FBFAPIType == baStreamAPI) {
        auto streamManager = TMarketManager2::Create();
        streamManager->SetSessionToken(FBetfair->Token());
        streamManager->SetSimulationMode(GetGlobalSimulationMode());
        manager = streamManager;
    } else {
        auto pollingManager = std::make_shared<TMarketManager>();
        pollingManager->SetSessionToken(FBetfair->Token());
        manager = pollingManager;
    }
    SetMarketManagerEvents(*manager);
    SetCurrentMarketManager(manager);
    FTradingPanel->ApplyRefreshTime();
    manager->BeginUpdate();
    for (int i = 0; i < GetMWLMarketCount(); ++i) {
        if (const auto market = GetMWLMarket(i))
            manager->AddMarket(market);
    }
    manager->EndUpdate();
    // 5. Call statistics in stream mode.
    if (FBFAPIType == baStreamAPI && !CallStatMan())
        SetCallStatMan(std::make_shared<TCallStatMan>());
    // 7. The navigation menu from the exchange.
    NavigationLoginInit();
    // 8. The account's balance, without the busy cursor; one already under
    // way shows it as well.
    try {
        RefreshBalance(false);
    } catch (const EAbort&) {
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
    // 9. Status.
    SetStatusText(0, Tr(MainHelpText));
    // 11. The account's time zone and currency.
    SetStatusText(1, Tr(MainTimeZoneText).arg(FBetfair->AccountGMTBias()));
    SetStatusText(2, Tr(MainCurrencyText).arg(FBetfair->AccountCurrency()));
    // 12. Caption.
    SetFormCaption(Tr("Untitled"));
    // 13. The active market, when the manager still refreshes it.
    if (const auto active = std::dynamic_pointer_cast<TAutoMarket>(manager->ActiveMarket());
        active && manager->InRefreshList(active))
        SwitchToMarket(active);
    // 14. The refresh time only means something to the polling manager.
    UpdateRefreshTimeCtrls();
    // 15. The live data of the session, and the autopilot.
    StartSessionTimers();
    AutoStartAutopilot();
    AutopilotTimer->start();
    // 16. The log.
    if (const IEventLogEntry entry = NewEventLogEntry(eiUser,
            Tr(MainLoggedInLog)
                .arg(clientId)
                .arg(FBFAPIType == baStreamAPI ? QStringLiteral("Stream API")
                                               : QStringLiteral("API-NG"))))
        entry->SetDone();
    cmdLoginLogoutUpdate();
}

// ---- Logout --------------------------------------------------------------------------------

void TMainForm::Logout()
{
    FInLoginLogout = true;
    cmdLoginLogoutUpdate();
    // A switch still under way no longer initialises the session that goes.
    FSimModeChangeDoLoginInit = false;
    try {
        FreeMarketViewForms();
        SetCurrentMarketManager(nullptr);
        // The editors of the session's strategies and variables go with it.
        CloseStrategyEditor();
        CloseAutopilotWindows();
        CloseUserVarsManager();
        AppVarStore().ClearAll();
        FBetfair->AsyncCloseSess();
        SetStatusText(0, Tr(MainLoggingOutText));
        // No market sounds its start once the session is gone; one market's
        // failure leaves the others to be done.
        for (const std::shared_ptr<TAutoMarket>& market : FMarkets) {
            try {
                market->RemoveBESEvent();
            } catch (const std::exception&) {
            }
        }
        StratMan().ClearMarkets();
    } catch (...) {
        FInLoginLogout = false;
        cmdLoginLogoutUpdate();
        throw;
    }
}

void TMainForm::DoLogoutComplete(TObject*)
{
    FInLoginLogout = false;
    Guarded([this] {
        CloseAllSelectionCharts();
        CloseAllOverviewCharts();
        ShowStartPage();
        plStartPage->setText(Tr(MainStartPageLoggedOut));
        NavigationLogoutClear();
        if (const auto manager = GlobalDataRequestManager())
            manager->SetVendorClientId(0);
        if (FLoginError.isEmpty())
            SetStatusText(0, Tr(MainHelpText));
        for (int panel : {1, 2, 3})
            SetStatusText(panel, QString());
        StopTransQueue();
        SetCurrentMarketManager(nullptr);
        UpdateRefreshTimeCtrls();
        SetCallStatMan(nullptr);
        StopMarketLookupThread();
        StopSessionTimers();
        // The next account never reads this one's settled markets.
        FreeAccountPLData();
        AutopilotTimer->stop();
        StopAllAutopilot();
        UpdateAutopilotIndicator();
        frBalance->lbTotalBalance()->setText(Tr("Balance: %1").arg(QString()));
        plStreamWarning->hide();
        CloseBFVideo();
        if (const IEventLogEntry entry = NewEventLogEntry(eiUser, Tr(MainLoggedOutLog)))
            entry->SetDone();
    });
    cmdLoginLogoutUpdate();
}

// ---- Closing -------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (FClosing) {
        event->accept();
        return;
    }
    bool close = false;
    Guarded([&] { close = FormCloseQuery(); });
    if (!close) {
        event->ignore();
        return;
    }
    FClosing = true;
    Guarded([this] { FormClose(); });
    event->accept();
    Q_EMIT Closed();
}

bool TMainForm::FormCloseQuery()
{
    // After the quit question the strategy editor asks about its changes:
    // Cancel there keeps the program running with them.
    return MessageDlg(this, Tr(MainQuitQuestion).arg(QLatin1String(ProductName)), mtConfirmation,
               {mbYes, mbNo})
        == mrYes
        && CloseStrategyEditor();
}

void TMainForm::FormClose()
{
    CloseWatchList();
    FreeAPICallsStats();
    if (LoggedIn())
        Logout();
    // Completions keep arriving while we wait; past the deadline the window
    // closes anyway and the end of the program stops what still runs.
    const QDeadlineTimer deadline(FCloseWaitMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(ClosePollMs);
    const auto done = [this] { return !LoggedIn() && !IsBusy(); };
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    if (!done()) {
        poll.start();
        loop.exec();
    }
    if (!done()) {
        if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, Tr(MainLogoutTimeoutLog)))
            entry->SetDone();
    }
}

void TMainForm::FormDestroy()
{
    Guarded([this] { SaveSettings(); });
    UninstallMarketSelector();
    SetCancelActionsSource({});
    // The views let go of their markets before the markets go.
    FreeMarketViewForms();
    if (FMVFrame)
        FMVFrame->SetMarket(nullptr);
    if (MarketViewHost() == this)
        SetMarketViewHost(nullptr);
    CloseAllSelectionCharts();
    CloseAllOverviewCharts();
    FreeAPICallsStats();
    if (ChartWindowHost() == this)
        SetChartWindowHost(nullptr);
    SetShowSelectionChartHook({});
    if (MainWindowServices() == this)
        SetMainWindowServices(nullptr);
    // A logout still running is dropped with the session.
    FBetfair.reset();
    StopTransQueue();
    SetCurrentMarketManager(nullptr);
    SetCallStatMan(nullptr);
    delete FMVFrame;
    FMVFrame = nullptr;
    FMarkets.clear();
    FreePicMan();
    ShutdownTVEvents();
}
