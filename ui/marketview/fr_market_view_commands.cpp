// The header's commands on the shown market as a whole (My Markets, the
// watch list, live video, the overview chart, a manual refresh, the right
// pane) and the race-progress bar below the header.

#include "fr_market_view.h"

#include "fm_market_view.h"

#include "market_view_host.h"
#include "fm_view_settings.h"
#include "race_timer.h"

#include <automation/auto_market.h>
#include <automation/rule_values.h>
#include <market/market_helpers.h>
#include <market/market_refresh_notifier.h>
#include <market/market_watch_list.h>
#include <market/race_distance.h>
#include <model/app_options.h>
#include <model/clock.h>
#include <model/color_utils.h>
#include <model/event_log.h>
#include <model/exception.h>
#include <model/market_info.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/charts/fm_overview_chart.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/gradient_progress_utils.h>
#include <ui/controls/page_control_ex.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QStyle>
#include <QLabel>
#include <QToolButton>

namespace {

// The shared list's picture; without the list (tools, tests) a look's own
// picture of the same meaning, so a button never falls back to clipped text.
QIcon AppIcon(int index)
{
    // A missing list and a list without a picture at this index are treated alike: both go on to
    // the style's icons.
    if (AppData) {
        const QImage image = AppData->AppImageList.Image(index);
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    // Used for an index without a case below, such as aiOptions of the settings button.
    QStyle::StandardPixmap standard = QStyle::SP_FileDialogDetailedView;
    switch (index) {
    case aiAddToMyMarkets:
        standard = QStyle::SP_DialogYesButton;
        break;
    case aiRemoveFromMyMarkets:
        standard = QStyle::SP_DialogNoButton;
        break;
    case aiOverviewChart:
        standard = QStyle::SP_FileDialogContentsView;
        break;
    case aiWatchList:
        standard = QStyle::SP_FileDialogListView;
        break;
    case aiAddToWatchList:
        standard = QStyle::SP_FileDialogNewFolder;
        break;
    case aiRemoveFromWatchList:
        standard = QStyle::SP_TrashIcon;
        break;
    case aiOpenInWindow:
        standard = QStyle::SP_TitleBarNormalButton;
        break;
    case aiEmbedInMainWindow:
        standard = QStyle::SP_TitleBarMinButton;
        break;
    default:
        break;
    }
    return QApplication::style()->standardIcon(standard);
}

// Shows the picture of the list at `index` and remembers it (the Tag).
void SetButtonImage(QAction* action, int index)
{
    // Skips reloading an unchanged picture, as the header is updated often. The icon test matters
    // for a new action: its unset property reads as 0, so index 0 would look already shown and the
    // action would stay without a picture.
    if (action->property("imageIndex").toInt() == index && !action->icon().isNull())
        return;
    action->setProperty("imageIndex", index);
    action->setIcon(AppIcon(index));
}

} // namespace

// The refresh listener of a manual refresh: ends the busy cursor once.
class TMarketViewFrame::TRefreshWait {
public:
    // Listens for the market's refresh from construction on. The frame is the context of the
    // queued call, so Qt drops the call if the frame is destroyed before the event loop reaches
    // it.
    explicit TRefreshWait(TMarketViewFrame* frame, const std::shared_ptr<TReadOnlyMarket>& market)
        : FNotifier(market)
    {
        FNotifier.SetOnMarketRefreshCompleted([frame](TObject*) {
            // Freed from the event loop: the notifier is still on the stack here.
            QMetaObject::invokeMethod(frame, [frame] { frame->EndRefreshWait(); }, Qt::QueuedConnection);
        });
    }
    // Each wait stands for one BeginBusyCursor, and ending the cursor here balances it however the
    // wait goes: refresh completed, request failed or frame destroyed.
    ~TRefreshWait() { EndBusyCursor(); }
    // A copy would end the same busy cursor a second time.
    TRefreshWait(const TRefreshWait&) = delete;
    TRefreshWait& operator=(const TRefreshWait&) = delete;

private:
    TMarketRefreshNotifier FNotifier;
};

void TMarketViewFrame::EndRefreshWait()
{
    // Destroys the wait, which restores the cursor and lets cmdRefreshEventExecute accept the next
    // refresh.
    FRefreshWait.reset();
}

// Creates the header's actions and buttons, the right pane's hide button and the progress bar, and
// ends by bringing them all up to date. The header panel must already have its QHBoxLayout, since
// the cast is not checked.
void TMarketViewFrame::BuildHeaderCommands()
{
    auto* header = static_cast<QHBoxLayout*>(plTopHeader->layout());
    const auto command = [this](const char* name, const QString& hint, int image) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        action->setText(hint);
        // A negative index means that the picture is not in the shared list and the caller sets an
        // icon itself, as the refresh and panel commands do.
        if (image >= 0)
            SetButtonImage(action, image);
        addAction(action);
        return action;
    };
    const auto button = [this](QWidget* parent, const char* name, QAction* action) {
        auto* result = new QToolButton(parent);
        result->setObjectName(QLatin1String(name));
        // The button now takes its icon, hint and enabled state from the action, so the update
        // methods change only the actions.
        result->setDefaultAction(action);
        result->setAutoRaise(true);
        result->setFixedSize(ScaleToScreenDPI(24), ScaleToScreenDPI(24));
        result->setToolButtonStyle(Qt::ToolButtonIconOnly);
        RegisterHeaderControl(result);
        return result;
    };

    cmdAddToRemoveFromMyMarkets
        = command("cmdAddToRemoveFromMyMarkets", TranslateText(QStringLiteral("Add to My Markets")), aiAddToMyMarkets);
    connect(cmdAddToRemoveFromMyMarkets, &QAction::triggered, this, [this] { btnAddToRemoveFromMyMarketsClick(); });
    btnAddToRemoveFromMyMarkets = button(plTopHeader, "btnAddToRemoveFromMyMarkets", cmdAddToRemoveFromMyMarkets);
    cmdOverviewChart
        = command("cmdOverviewChart", TranslateText(QStringLiteral("Market Overview Chart...")), aiOverviewChart);
    // FMarket is read when the command fires, not when it is connected, so the chart is for the
    // market shown at that moment.
    connect(cmdOverviewChart, &QAction::triggered, this, [this] {
        if (FMarket)
            ShowOverviewChart(FMarket, FSettings.get());
    });
    btnOverviewChart = button(plTopHeader, "btnOverviewChart", cmdOverviewChart);
    // These two are inserted in front of what the header already holds; the controls further down
    // are appended and end up at its right, in the order they are added.
    header->insertWidget(0, btnAddToRemoveFromMyMarkets);
    header->insertWidget(1, btnOverviewChart);

    lbVirtualPrices = new QLabel(TranslateText(QStringLiteral("Virtual Prices:")), plTopHeader);
    lbVirtualPrices->setObjectName(QStringLiteral("lbVirtualPrices"));
    RegisterHeaderControl(lbVirtualPrices);
    cbVBM = new QComboBox(plTopHeader);
    cbVBM->setObjectName(QStringLiteral("cbVBM"));
    // The order of the entries is part of the setting: the index is cast straight to
    // TVirtualBetsMode and stored, so inserting or moving an entry changes what saved settings
    // mean.
    for (const char* item : {"Auto", "On", "Off"})
        cbVBM->addItem(TranslateText(QLatin1String(item)));
    // Set before the signal is connected, so showing the stored mode does not write the settings
    // again.
    cbVBM->setCurrentIndex(FSettings->FVirtualBetsMode);
    RegisterHeaderControl(cbVBM);
    connect(cbVBM, &QComboBox::currentIndexChanged, this, [this](int index) {
        // While settings are being restored the index changes without the user, and a cleared box
        // reports -1; neither may reach the market or the stored options.
        if (FInRestoreSettings || index < 0)
            return;
        const auto mode = static_cast<TVirtualBetsMode>(index);
        if (FMarket)
            FMarket->SetVirtualBetsMode(mode);
        // The cache is brought up to date before the field changes and the options are written,
        // the same order that cmdSettingsExecute keeps.
        FSettings->UpdateOptionsCache();
        FSettings->FVirtualBetsMode = mode;
        FSettings->WriteOptions();
    });

    cmdWL = command("cmdWL", TranslateText(QStringLiteral("Watch List...")), aiWatchList);
    connect(cmdWL, &QAction::triggered, this, [] {
        if (IMarketViewHost* host = MarketViewHost())
            host->ShowWatchListWindow();
    });
    cmdAddToRemoveFromWatchList = command("cmdAddToRemoveFromWatchList",
                                          TranslateText(QStringLiteral("Add to the Watch List")), aiAddToWatchList);
    connect(cmdAddToRemoveFromWatchList, &QAction::triggered, this, [this] {
        if (!FMarket)
            return;
        // One command serves both directions and decides by the market's membership at the moment
        // of the click.
        if (IsMarketInMWL(FMarket))
            RemoveMarketFromMWL(FMarket, eiUser);
        else
            AddMarketToMWL(FMarket, eiUser);
        // Membership has just changed, so captions and pictures must switch to the opposite
        // action.
        UpdateHeaderCommands();
    });
    cmdBtnAddToRemoveFromWL = command("cmdBtnAddToRemoveFromWL",
                                      TranslateText(QStringLiteral("Add Market to the Watch List.")), aiAddToWatchList);
    // The header button has an action of its own because its hint is worded differently. It only
    // triggers the main command, so the logic exists once, and UpdateHeaderCommands enables the
    // two together.
    connect(cmdBtnAddToRemoveFromWL, &QAction::triggered, cmdAddToRemoveFromWatchList, &QAction::trigger);
    cmdRefreshEvent = command("cmdRefreshEvent", TranslateText(QStringLiteral("Refresh Market Odds")), -1);
    cmdRefreshEvent->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(cmdRefreshEvent, &QAction::triggered, this, [this] { cmdRefreshEventExecute(); });
    cmdShowRightPanel = command("cmdShowRightPanel", TranslateText(QStringLiteral("Show Right Panel")), -1);
    cmdShowRightPanel->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    connect(cmdShowRightPanel, &QAction::triggered, this, [this] { ShowRightPanel(true); });
    cmdHideRightPanel = command("cmdHideRightPanel", TranslateText(QStringLiteral("Hide Right Panel")), -1);
    cmdHideRightPanel->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    connect(cmdHideRightPanel, &QAction::triggered, this, [this] { ShowRightPanel(false); });

    header->addWidget(lbVirtualPrices);
    header->addWidget(cbVBM);
    // Has to come before the next line, because the button takes the action that is created here.
    BuildOpenInNewWindowCommand();
    btnOpenWnd = button(plTopHeader, "btnOpenWnd", cmdOpenInNewWindow);
    header->addWidget(btnOpenWnd);
    btnWL = button(plTopHeader, "btnWL", cmdWL);
    header->addWidget(btnWL);
    btnAddToRemoveFromWL = button(plTopHeader, "btnAddToRemoveFromWL", cmdBtnAddToRemoveFromWL);
    header->addWidget(btnAddToRemoveFromWL);
    cmdSettings = command("cmdSettings", TranslateText(QStringLiteral("Settings...")), aiOptions);
    connect(cmdSettings, &QAction::triggered, this, [this] { cmdSettingsExecute(); });
    btnSettings = button(plTopHeader, "btnSettings", cmdSettings);
    header->addWidget(btnSettings);
    btnRefreshEvent = button(plTopHeader, "btnRefreshEvent", cmdRefreshEvent);
    header->addWidget(btnRefreshEvent);
    btnShowRightPanel = button(plTopHeader, "btnShowRightPanel", cmdShowRightPanel);
    header->addWidget(btnShowRightPanel);

    // The right pane's header: hiding at its right.
    QWidget* rightHeader = lbClassicTotalMatched->parentWidget();
    // The right header is found as the parent of lbClassicTotalMatched, so that label must already
    // sit in a panel with a QHBoxLayout.
    auto* rightLayout = static_cast<QHBoxLayout*>(rightHeader->layout());
    btnHideRightPanel = button(rightHeader, "btnHideRightPanel", cmdHideRightPanel);
    rightLayout->addWidget(btnHideRightPanel);

    // The race-progress bar under the header.
    GradientProgress1 = new TGradientProgress(this);
    GradientProgress1->setObjectName(QStringLiteral("GradientProgress1"));
    GradientProgress1->setFixedHeight(ScaleToScreenDPI(12));
    // Only a starting range; UpdateRaceTimer replaces the maximum with the one calculated for the
    // race.
    GradientProgress1->SetMin(0);
    GradientProgress1->SetMax(100);
    const TColor barColor = IsDarkTheme() ? clSilver : clWhite;
    GradientProgress1->SetColor(barColor);
    GradientProgress1->hide();
    // Index 1 places the bar directly below the header, which is the first item of the frame's
    // layout.
    static_cast<QBoxLayout*>(layout())->insertWidget(1, GradientProgress1);
    // Five updates a second while a race runs. The timer is not started here: UpdateRaceTimer
    // starts it once a race qualifies.
    RaceTimer.setInterval(200);
    connect(&RaceTimer, &QTimer::timeout, this, [this] { UpdateRaceTimer(); });

    // The new controls take over the visibility of the event name. isVisibleTo looks at the state
    // relative to the frame, so it also answers correctly while the frame itself is not on screen
    // yet.
    for (QWidget* control : {static_cast<QWidget*>(btnAddToRemoveFromMyMarkets), static_cast<QWidget*>(btnOverviewChart),
                             static_cast<QWidget*>(lbVirtualPrices), static_cast<QWidget*>(cbVBM), static_cast<QWidget*>(btnOpenWnd),
                             static_cast<QWidget*>(btnWL), static_cast<QWidget*>(btnAddToRemoveFromWL),
                             static_cast<QWidget*>(btnRefreshEvent), static_cast<QWidget*>(btnSettings), static_cast<QWidget*>(btnShowRightPanel),
                             static_cast<QWidget*>(btnHideRightPanel)})
        control->setVisible(lbEventName->isVisibleTo(this));
    // Must follow the loop above, which treats both panel buttons alike; the update leaves only
    // the one that fits the pane's current state.
    UpdateHeaderCommands();
}

// ---- Look and enabling ---------------------------------------------------------------------

void TMarketViewFrame::UpdateHeaderCommands()
{
    IMarketViewHost* host = MarketViewHost();
    const bool bound = FMarket != nullptr;
    cmdOverviewChart->setEnabled(bound);
    cmdAddToRemoveFromWatchList->setEnabled(bound);
    cmdBtnAddToRemoveFromWL->setEnabled(bound);
    // Refreshing depends on the host polling prices and being logged in. The market is not tested
    // here; the command itself returns when there is none.
    cmdRefreshEvent->setEnabled(host && host->HostPollsPrices() && host->HostLoggedIn());
    // The watch list's look follows the market's membership.
    const bool listed = bound && IsMarketInMWL(FMarket);
    // Without a market the captions fall back to adding, and the command is disabled.
    cmdAddToRemoveFromWatchList->setText(TranslateText(
        listed ? QStringLiteral("Remove from the Watch List") : QStringLiteral("Add to the Watch List")));
    SetButtonImage(cmdAddToRemoveFromWatchList, listed ? aiRemoveFromWatchList : aiAddToWatchList);
    const QString wlHint = TranslateText(listed ? QStringLiteral("Remove Market from the Watch List.")
                                                : QStringLiteral("Add Market to the Watch List."));
    cmdBtnAddToRemoveFromWL->setToolTip(wlHint);
    cmdBtnAddToRemoveFromWL->setText(wlHint);
    SetButtonImage(cmdBtnAddToRemoveFromWL, listed ? aiRemoveFromWatchList : aiAddToWatchList);
    UpdateBtnAddToRemoveFromMyMarkets();
    UpdateOpenInNewWindowCommand();
    UpdateTVBtn();
    UpdateRightPanelButtons();
}

void TMarketViewFrame::UpdateBtnAddToRemoveFromMyMarkets()
{
    IMarketViewHost* host = MarketViewHost();
    // A market is identified by its id together with its exchange id. Without a market or a host
    // it counts as not listed, so the button offers to add.
    const bool mine = FMarket && host && host->IsInMyMarkets(FMarket->MarketId(), FMarket->ExchangeId());
    const QString hint
        = TranslateText(mine ? QStringLiteral("Remove from My Markets") : QStringLiteral("Add to My Markets"));
    cmdAddToRemoveFromMyMarkets->setToolTip(hint);
    cmdAddToRemoveFromMyMarkets->setText(hint);
    SetButtonImage(cmdAddToRemoveFromMyMarkets, mine ? aiRemoveFromMyMarkets : aiAddToMyMarkets);
}

void TMarketViewFrame::btnAddToRemoveFromMyMarketsClick()
{
    IMarketViewHost* host = MarketViewHost();
    // An EventId of 0 means that the grid shows no market.
    if (!host || MarketView1->EventId == 0)
        return;
    // The ids come from the grid, so a listed market can be removed even while FMarket is not set.
    // Adding needs FMarket, because the name, start time and betting type are read from it.
    const qint32 marketId = MarketView1->EventId;
    const qint32 exchangeId = MarketView1->ProductId;
    if (host->IsInMyMarkets(marketId, exchangeId)) {
        host->RemoveMyMarket(marketId, exchangeId);
    } else if (FMarket) {
        TMyMarketRequest entry;
        {
            // The read lock covers only the copying and is released before the host is called.
            auto info = FMarket->MarketInfo().ReadLocked();
            entry.MarketName = info->MarketName();
            entry.StartTimeGMT = info->MarketStartTime();
            entry.BettingType = info->BettingType();
            entry.FullMarketName = info->GetFullMarketName();
        }
        entry.MarketId = marketId;
        entry.ExchangeId = exchangeId;
        host->AddMyMarket(entry);
    }
    UpdateBtnAddToRemoveFromMyMarkets();
    // Saved after each click, so the list does not depend on an orderly shutdown.
    host->SaveMyMarkets();
}

void TMarketViewFrame::UpdateRightPanelButtons()
{
    // While the event name is hidden, neither panel button is shown.
    if (!lbEventName->isVisibleTo(this)) {
        btnHideRightPanel->hide();
        btnShowRightPanel->hide();
        return;
    }
    // Of the two buttons only the one that changes something is visible: Hide while the pane is
    // open, Show while it is closed.
    const bool visible = plRightPane->isVisibleTo(this);
    btnHideRightPanel->setVisible(visible);
    btnShowRightPanel->setVisible(!visible);
}

void TMarketViewFrame::ShowRightPanel(bool show)
{
    if (plRightPane->isVisibleTo(this) != show)
        plRightPane->setVisible(show);
    // The splitter goes with the pane, or a handle with nothing beside it would remain. It may not
    // exist, hence the test.
    if (Splitter3)
        Splitter3->setVisible(show);
    UpdateRightPanelButtons();
}

// ---- Separate window -------------------------------------------------------------------------

void TMarketViewFrame::BuildOpenInNewWindowCommand()
{
    // The action starts without text or picture, because both depend on where the frame sits;
    // UpdateOpenInNewWindowCommand supplies them.
    cmdOpenInNewWindow = new QAction(this);
    cmdOpenInNewWindow->setObjectName(QStringLiteral("cmdOpenInNewWindow"));
    addAction(cmdOpenInNewWindow);
    connect(cmdOpenInNewWindow, &QAction::triggered, this, [this] { cmdOpenInNewWindowExecute(); });
}

void TMarketViewFrame::UpdateOpenInNewWindowCommand()
{
    // The same command works in both directions, so its look has to be refreshed when the frame's
    // place or market changes.
    const bool separate = InSeparateWindow();
    const QString hint = TranslateText(separate ? QStringLiteral("Embed the market in the main window...")
                                                : QStringLiteral("Open the market in a separate window..."));
    cmdOpenInNewWindow->setToolTip(hint);
    cmdOpenInNewWindow->setText(hint);
    SetButtonImage(cmdOpenInNewWindow, separate ? aiEmbedInMainWindow : aiOpenInWindow);
    cmdOpenInNewWindow->setEnabled(FMarket != nullptr);
}

// In a separate window this closes the window and asks for the market to be shown in the main one.
// In the main window it unbinds the market from this frame and opens a window for it with the same
// pages and right pane.
void TMarketViewFrame::cmdOpenInNewWindowExecute()
{
    if (!FMarket)
        return;
    // Restores the cursor on each way out of the function, including an exception.
    const TBusyCursor busy;
    if (InSeparateWindow()) {
        // The window goes once this command has returned; its going reads both.
        auto* form = qobject_cast<TMarketViewForm*>(window());
        if (!form)
            return;
        form->close();
        form->SetSwitchToMarket(true);
        form->SetShowRightPanel(plRightPane->isVisibleTo(this));
        return;
    }
    IMarketViewHost* host = MarketViewHost();
    // SetMarket(nullptr) below drops the frame's reference, so this copy keeps the market alive
    // until the new window has it.
    const auto market = FMarket;
    // Pages and pane state are noted while the frame still shows the market, before unbinding it
    // can change what is displayed.
    const int mainPage = PageControl1->currentIndex();
    const int rightPage = PageControl2->currentIndex();
    const bool rightPane = plRightPane->isVisibleTo(this);
    SetMarket(nullptr);
    // The host is optional: without one the window still opens, and only the main window's start
    // page and navigation are left alone.
    if (host)
        host->ShowStartPage();
    OpenMarketViewForm(market, mainPage, rightPage, rightPane, FSettings.get());
    if (host)
        host->DeselectNavigationMarket();
}

// ---- Refresh -------------------------------------------------------------------------------

void TMarketViewFrame::cmdRefreshEventExecute()
{
    // An existing wait means that a refresh is still running. A second one is refused until
    // EndRefreshWait has cleared it.
    if (!FMarket || FRefreshWait)
        return;
    const auto market = FMarket;
    // The cursor starts before the wait exists. If the constructor throws, no destructor will end
    // the cursor, so the handler has to do it.
    BeginBusyCursor();
    try {
        // Listening starts before the request goes out, so even a very quick answer finds the
        // notifier in place.
        FRefreshWait = std::make_shared<TRefreshWait>(this, market);
    } catch (...) {
        EndBusyCursor();
        throw;
    }
    try {
        // Asks for as much price data as the open page shows: the ladder page goes by its price
        // display, the other pages by the grid's columns.
        if (PageControl1->currentWidget() == tsLadder) {
            switch (cbPriceDisplay->currentIndex()) {
            case pdHybrid:
                market->AsyncRefreshMarketPricesHybrid();
                break;
            case pdComplete:
                market->AsyncRefreshMarketPricesComplete();
                break;
            default:
                market->AsyncRefreshMarketPricesStandard(3);
                break;
            }
        } else {
            // One depth serves both sides, so the larger column count decides: with 3 back columns
            // and 1 lay column, 3 is requested.
            market->AsyncRefreshMarketPricesStandard(std::max(FSettings->FBackColCount, FSettings->FLayColCount));
        }
    } catch (...) {
        // From here on the wait owns the busy cursor, so dropping it is enough; calling
        // EndBusyCursor as well would end the cursor twice.
        FRefreshWait.reset();
        throw;
    }
}

// ---- Race timer -----------------------------------------------------------------------------

void TMarketViewFrame::UpdateRaceTimer()
{
    // Common exit for each case without a race to show: the bar is emptied and hidden, and the
    // timer rests until UpdateRaceTimer is called from elsewhere.
    const auto stop = [this] {
        RaceTimer.stop();
        GradientProgress1->SetPosition(0);
        GradientProgress1->SetCaption(QString());
        GradientProgress1->hide();
    };
    const TOptions& options = AppOptions();
    if (!options.ShowRaceTimer() || !FMarket) {
        stop();
        return;
    }
    bool turning = false;
    bool inPlay = false;
    qint32 eventId = 0;
    QString distance;
    TDateTime actualStart = 0;
    // Besides answering, the call fills turning and inPlay, which the test further down needs.
    if (!IsHorseRaceMarket(FMarket.get(), turning, inPlay, eventId)) {
        stop();
        return;
    }
    {
        // Copied under a short read lock, so none is held during the calculation and drawing.
        auto info = FMarket->MarketInfo().ReadLocked();
        distance = info->RaceDistStr();
        actualStart = info->ActualStartTime();
    }
    // The bar needs a race that is in play with a known distance and a real start. A start no
    // later than 1 January 2020, such as the initial 0, counts as not known.
    if (!turning || !inPlay || distance.isEmpty() || actualStart <= EncodeDate(2020, 1, 1)) {
        stop();
        return;
    }
    int meters = 0;
    try {
        // A distance text that cannot be read raises an exception. It is turned into 0 metres,
        // which hides the bar instead of letting an error escape on a timer tick.
        meters = RaceDistanceToMeters(distance);
    } catch (const Exception&) {
        meters = 0;
    }
    // The expected time is only looked up for a positive distance; 0 takes the same way out as an
    // unknown race time.
    const int expected = meters > 0 ? GetExpectedRaceTime(meters) : 0;
    if (expected <= 0) {
        stop();
        return;
    }
    // Progress is worked out from the clock and the actual start, not by counting ticks, so a late
    // or skipped tick does not make the bar drift.
    const TRaceTimerState state = CalcRaceTimer(Clock().Now(), actualStart, expected, options.RaceTimerDisplay());
    GradientProgress1->SetMax(state.Maximum);
    GradientProgress1->SetPosition(state.Position);
    GradientProgress1->SetCaption(state.Caption);
    QPalette palette = GradientProgress1->palette();
    // The caption turns blue once the race counts as finished; until then its colour is chosen to
    // stand out from the bar.
    palette.setColor(QPalette::WindowText,
                     ToQColor(state.Finished ? clBlue : ContrastTextColor(GradientProgress1->Color())));
    GradientProgress1->setPalette(palette);
    GradientProgress1->SetSmooth(options.RaceTimerSmooth());
    GradientProgress1->setVisible(lbEventName->isVisibleTo(this));
    // At the finish only the timer stops, and the bar stays visible with its last state. An active
    // timer is left alone, because starting it again would restart its interval.
    if (state.Finished)
        RaceTimer.stop();
    else if (!RaceTimer.isActive())
        RaceTimer.start();
}

// ---- Settings dialog --------------------------------------------------------------------------

void TMarketViewFrame::cmdSettingsExecute()
{
    // The dialog previews on the frame's own settings; Cancel puts the copy back.
    FSettings->UpdateOptionsCache();
    TSettings saved{QString(), QString()};
    // The snapshot is taken after the cache update and before the dialog opens, so it holds what
    // the user had when starting.
    saved.Assign(*FSettings);
    // Opens the dialog at the page that fits the view: 1 from the grid, 2 from the ladder, 0 from
    // any other page.
    const int page = PageControl1->currentWidget() == tsGrid ? 1 : (PageControl1->currentWidget() == tsLadder ? 2 : 0);
    if (!ShowViewSettings(FSettings.get(), btnSettings, page))
        FSettings->Assign(saved);
    // Writing and applying happen after Cancel too, because the preview may already have changed
    // the view and the restored values have to take effect again.
    FSettings->WriteOptions();
    ApplyViewSettings();
}
