// The main window's market registry: one market object per market for the
// run, the switch of the embedded market view, the separate market windows
// and the small stores the market views share.

#include <app/main/fm_main.h>
#include <app/main/market_registry.h>

#include <automation/auto_market.h>
#include <automation/market_manager.h>
#include <automation/strat_man.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/date_utils.h>
#include <model/market_info.h>
#include <model/product_info.h>
#include <ui/charts/fm_inplay_progress.h>
#include <ui/controls/async_utils.h>
#include <ui/controls/page_control_ex.h>
#include <ui/controls/redraw_lock.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Handicaps are doubles, so they are compared with a tolerance: 0.5 and 0.5004 are the same line,
// 0.5 and 0.25 are not.
bool SameHandicap(double a, double b) { return std::fabs(a - b) < 0.001; }

// Searches the whole child tree of the window; the result is null for a null window or one without
// a market view, and callers test for that.
TMarketViewFrame* FrameOf(QWidget* form)
{
    return form ? form->findChild<TMarketViewFrame*>() : nullptr;
}

} // namespace

// ---- Markets ---------------------------------------------------------------------------------

std::shared_ptr<TAutoMarket> TMainForm::FindMarket(qint32 exchangeId, qint32 marketId)
{
    // A market is identified by both ids together; the same market id on another exchange is a
    // different market.
    for (const auto& market : FMarkets) {
        if (market->ExchangeId() == exchangeId && market->MarketId() == marketId)
            return market;
    }
    return nullptr;
}

std::shared_ptr<TAutoMarket> TMainForm::GetAutoMarket(qint32 exchangeId, qint32 marketId,
    TDateTime tmpMarketStartTime, const QString& tmpMarketName)
{
    // A known market is returned as it stands: the start time and name passed in are used only
    // when the market is made here.
    if (auto market = FindMarket(exchangeId, marketId))
        return market;
    // Made and set up before it is listed: a failure leaves nothing behind.
    auto market = std::make_shared<TAutoMarket>(exchangeId, marketId);
    market->AsyncSetSimulationMode(cmdSimulationMode->isChecked());
    {
        // The write lock lasts for this block only, so it is released before the market becomes
        // visible in FMarkets. The start time arrives as local time and is converted for the GMT
        // field.
        auto info = market->MarketInfo().WriteLocked();
        info->SetMenuItemName(tmpMarketName);
        info->SetMarketName(tmpMarketName);
        info->SetMenuItemStartTime(tmpMarketStartTime);
        info->SetMarketStartTime(tmpMarketStartTime);
        info->SetMarketStartTimeGMT(LocalTimeToUTC(tmpMarketStartTime));
    }
    FMarkets.push_back(market);
    return market;
}

// Entry point for a market known only by its ids: it finds or makes the object, calls off a
// release session still under way, and only then shows the market.
void TMainForm::SelectMarket(
    qint32 exchangeId, qint32 marketId, TDateTime startTime, const QString& name)
{
    const auto market = GetAutoMarket(exchangeId, marketId, startTime, name);
    if (market->InReleaseSession())
        market->CancelReleaseSession();
    SwitchToMarket(market);
}

// Shows a market in one place only: a separate window that already has it wins, otherwise the
// embedded view takes it over. Changes to the manager are made inside the bracket, which is closed
// before the navigation menu is told of the selection. The manager may be null, so each use of it
// is guarded.
void TMainForm::SwitchToMarket(const std::shared_ptr<TAutoMarket>& market)
{
    if (!market)
        return;
    const auto manager = CurrentMarketManager();
    TMarketManagerUpdate bracket(manager);
    // 1. A separate window showing the market comes to the front.
    for (QWidget* form : FMVForms) {
        // When a separate window has the market, the embedded view keeps the one it shows, and the
        // caption and active market stay unchanged.
        const TMarketViewFrame* frame = FrameOf(form);
        if (frame && frame->Market() == market) {
            if (form->isMinimized())
                form->showNormal();
            form->raise();
            form->activateWindow();
            // 9.
            if (manager && !manager->InRefreshList(market))
                manager->AddMarket(market);
            bracket.Close();
            // 10. The navigation menu selects no market.
            NavigationSelectMarket(0, 0);
            return;
        }
    }
    // 2. The embedded view already shows it.
    if (FMVFrame && FMVFrame->Market() == market)
        return;
    {
        // 3.
        TRedrawLock redraw(FMVFrame, TRedrawLock::reRepaint);
        if (FMVFrame)
            ShowBusyCursorAsync();
        // 4. The market shown before leaves the manager unless it is watched.
        if (FMVFrame && FMVFrame->Market()) {
            // This copy still refers to the old market after the view has let go of it. A market
            // on the watch list stays in the manager, but its refresh info is removed either way,
            // since that describes the view.
            const auto old = FMVFrame->Market();
            if (manager && !IsMarketInMWL(old))
                manager->RemoveMarket(old);
            RemoveMarketRefreshInfo(old.get());
            FMVFrame->SetMarket(nullptr);
        }
        // 5. The caption.
        market->ResetHybridRefreshCounter();
        // Name and start are copied out so that the read lock is gone before the caption is set. A
        // start of 14:30 puts "14:30 " before the name; a start of 0 leaves the name alone.
        QString name;
        TDateTime start = 0;
        {
            auto info = market->MarketInfo().ReadLocked();
            name = info->MenuItemName();
            start = info->MenuItemStartTime();
        }
        SetFormCaption(start > 0
                ? DateTimeToQDateTime(start).toString(QStringLiteral("hh:mm ")) + name
                : name);
        // 6.
        if (!IsMarketInMWL(market))
            market->ResetAlerts();
        // 7.
        if (manager)
            manager->SetActiveMarket(market);
        if (FMVFrame) {
            // The market has to be set first, because UpdateMarketMan reads it back from the frame
            // and does nothing when the frame has none.
            FMVFrame->SetMarket(market);
            UpdateMarketMan(FMVFrame);
        }
        // Bets of an in-play market wait out its delay in the progress window.
        qint32 inplayDelay = 0;
        {
            auto info = market->MarketInfo().ReadLocked();
            inplayDelay = info->InplayDelay();
        }
        if (inplayDelay > 0)
            InPlayProgressAddMarket(market);
        // 8. The redraw resumes here.
    }
    // 9.
    if (manager && !manager->InRefreshList(market))
        manager->AddMarket(market);
    bracket.Close();
    // 10. The navigation menu selects the market.
    NavigationSelectMarket(market->ExchangeId(), market->MarketId());
}

// ---- Market view frames -----------------------------------------------------------------------

void TMainForm::EnumMarketViewFrames(
    const std::function<void(const std::shared_ptr<TReadOnlyMarket>& market)>& callback)
{
    // Wraps the callback for the frame overload below. The market passed on can be null, since a
    // frame without one is not skipped.
    if (!callback)
        return;
    EnumMarketViewFrames(
        [&callback](TMarketViewFrame* frame, void*) { callback(frame->Market()); }, nullptr);
}

// The other two overloads end up here. The embedded view comes first, then the separate windows in
// the order they were registered; windows without a market view are left out.
void TMainForm::EnumMarketViewFrames(const TMVFrameCallBack& callback, void* userData)
{
    if (!callback)
        return;
    if (FMVFrame)
        callback(FMVFrame, userData);
    // A copy: a callback may close a window.
    const std::vector<QWidget*> forms = FMVForms;
    for (QWidget* form : forms) {
        if (TMarketViewFrame* frame = FrameOf(form))
            callback(frame, userData);
    }
}

void TMainForm::EnumMarketViewFrames(TMVFrameCallBackRef* callback, void* userData)
{
    if (!callback)
        return;
    // Capturing the bare pointer is enough, because the enumeration finishes before this call
    // returns.
    EnumMarketViewFrames(
        [callback](TMarketViewFrame* frame, void* d) { callback->Invoke(frame, d); }, userData);
}

void TMainForm::AddMarketViewForm(QWidget* form)
{
    FMVForms.push_back(form);
    UpdateMVFormActivator();
}

// An unknown window is ignored. That matters in FreeMarketViewForms, which takes a window off the
// list before deleting it, so the window's own call finds nothing to erase.
void TMainForm::RemoveMarketViewForm(QWidget* form)
{
    const auto it = std::find(FMVForms.begin(), FMVForms.end(), form);
    if (it != FMVForms.end())
        FMVForms.erase(it);
    UpdateMVFormActivator();
}

// The timer runs just while separate windows exist. An active timer is not started again, since
// that would begin its interval anew each time a window is added.
void TMainForm::UpdateMVFormActivator()
{
    if (FMVForms.empty())
        MVFormActivatorTimer->stop();
    else if (!MVFormActivatorTimer->isActive())
        MVFormActivatorTimer->start();
}

void TMainForm::FreeMarketViewForms()
{
    // Last first; a closing window unregisters itself, so each is taken out
    // before it is freed.
    while (!FMVForms.empty()) {
        QWidget* form = FMVForms.back();
        FMVForms.pop_back();
        delete form;
    }
    UpdateMVFormActivator();
}

// Makes the separate market windows follow the mouse: the one under the pointer is raised and
// activated without a click.
void TMainForm::MVFormActivatorTimerTimer()
{
    // Only while a separate window or the main window is active and no
    // modal dialog is up.
    if (QApplication::activeModalWidget())
        return;
    QWidget* active = QApplication::activeWindow();
    // activeWindow is null while another application has the focus; that matches neither test, so
    // no window is pulled to the front then.
    const bool ours = active == this
        || std::find(FMVForms.begin(), FMVForms.end(), active) != FMVForms.end();
    if (!ours)
        return;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    if (!under)
        return;
    // The widget under the pointer may be deep inside a window, so its top-level window is looked
    // up. The main window is not in FMVForms, so pointing at it does not activate it.
    QWidget* form = under->window();
    if (form == active || std::find(FMVForms.begin(), FMVForms.end(), form) == FMVForms.end())
        return;
    form->raise();
    form->activateWindow();
}

// Passes the refresh needs of a view on to SetMarketRefreshInfo: the page shown, the price depth
// and the price display. A widget of another type or a frame without a market is ignored.
void TMainForm::UpdateMarketMan(QWidget* frameWidget)
{
    auto* frame = qobject_cast<TMarketViewFrame*>(frameWidget);
    if (!frame || !frame->Market())
        return;
    // One depth serves both sides, so the larger is taken: 3 back and 5 lay columns ask for 5.
    const int depth = std::max(frame->MarketView1->BackColCount(), frame->MarketView1->LayColCount());
    // The price display is the ladder page's; the grid page shows standard prices.
    const bool ladder = frame->PageControl1->currentWidget() == frame->tsLadder;
    // A combo box without a selection reports -1, which the clamp turns into 0 before the cast.
    const TPriceDisplay display
        = ladder ? static_cast<TPriceDisplay>(std::clamp(frame->cbPriceDisplay->currentIndex(), 0, 2)) : pdStandard;
    SetMarketRefreshInfo(frame->Market(), frame->PageControl1->currentIndex(), depth, display);
}

// ---- Manager events ------------------------------------------------------------------------------

void TMainForm::SetMarketManagerEvents(TCustomMarketManager& manager)
{
    // Adding and removing mirror each other: a market with a strategy joins or leaves the strategy
    // manager, and an initialized one has its BES event validated or removed. Markets that are not
    // TAutoMarket are passed over.
    manager.SetOnMarketAdded([](TObject*, const std::shared_ptr<TReadOnlyMarket>& added) {
        const auto market = std::dynamic_pointer_cast<TAutoMarket>(added);
        if (!market)
            return;
        if (market->AutoStrategy())
            StratMan().AddMarket(market);
        if (market->Initialized())
            market->ValidateBESEvent();
    });
    manager.SetOnMarketRemoved([](TObject*, const std::shared_ptr<TReadOnlyMarket>& removed) {
        const auto market = std::dynamic_pointer_cast<TAutoMarket>(removed);
        if (!market)
            return;
        if (market->AutoStrategy())
            StratMan().RemoveMarket(market);
        if (market->Initialized())
            market->RemoveBESEvent();
    });
}

// ---- Ladder events and the stake memory ---------------------------------------------------------

TLadderEvent* TMainForm::FindLadderEvent(qint32 marketId, qint32 exchangeId)
{
    // The market id comes first in this method, unlike in FindMarket. Both are qint32, so the
    // compiler does not notice a swap.
    for (const auto& event : FLadderEvents) {
        if (event->MarketId == marketId && event->ExchangeId == exchangeId)
            return event.get();
    }
    return nullptr;
}

// FLadderEvents takes ownership and the caller gets a borrowed pointer. It stays valid when the
// vector grows, because the vector moves the unique_ptr and not the event. Duplicates are not
// checked for, so call FindLadderEvent first.
TLadderEvent* TMainForm::AddLadderEvent(std::unique_ptr<TLadderEvent> event)
{
    FLadderEvents.push_back(std::move(event));
    return FLadderEvents.back().get();
}

void TMainForm::UpdateLadderChart(qint32 exchangeId, qint32 marketId, qint32 selectionId, double handicap,
                                  const QImage& image, TDateTime refreshTime)
{
    // Each open view gets the image along with the ids, whichever market it shows.
    EnumMarketViewFrames(
        [&](TMarketViewFrame* frame, void*) {
            frame->UpdateLadderChart(exchangeId, marketId, selectionId, handicap, image, refreshTime);
        },
        nullptr);
}

TStakeInfo* TMainForm::FindStakeInfo(
    qint32 exchangeId, qint32 marketId, double handicap, qint32 selectionId)
{
    for (const auto& record : FMarketStakeInfoList) {
        if (record->ExchangeId != exchangeId || record->MarketId != marketId)
            continue;
        for (const auto& info : record->StakeInfoList) {
            if (info->SelectionId == selectionId && SameHandicap(info->Handicap, handicap))
                return info.get();
        }
        // AddStakeInfo keeps one record per market, so once that record has been searched there is
        // no other to try.
        return nullptr;
    }
    return nullptr;
}

// Appends without looking for an existing entry; FindStakeInfo returns the first match, so a
// second entry for the same selection and handicap would never be found. The returned pointer
// belongs to the list.
TStakeInfo* TMainForm::AddStakeInfo(
    qint32 exchangeId, qint32 marketId, std::unique_ptr<TStakeInfo> stakeInfo)
{
    TMarketStakeInfo* record = nullptr;
    for (const auto& item : FMarketStakeInfoList) {
        if (item->ExchangeId == exchangeId && item->MarketId == marketId) {
            record = item.get();
            break;
        }
    }
    if (!record) {
        auto made = std::make_unique<TMarketStakeInfo>();
        made->ExchangeId = exchangeId;
        made->MarketId = marketId;
        record = made.get();
        FMarketStakeInfoList.push_back(std::move(made));
    }
    record->StakeInfoList.push_back(std::move(stakeInfo));
    return record->StakeInfoList.back().get();
}

// Remembers the last stake button used for a selection. The first call for a selection and
// handicap creates the entry, later ones overwrite its button.
void TMainForm::UpdateStakeInfo(qint32 exchangeId, qint32 marketId, TStakeButton stakeButton,
    double handicap, qint32 selectionId)
{
    TStakeInfo* info = FindStakeInfo(exchangeId, marketId, handicap, selectionId);
    if (!info) {
        auto made = std::make_unique<TStakeInfo>();
        made->SelectionId = selectionId;
        made->Handicap = handicap;
        // Only a starting value: the assignment at the end replaces it for new and existing
        // entries alike.
        made->StakeButton = sb1;
        info = AddStakeInfo(exchangeId, marketId, std::move(made));
    }
    info->StakeButton = stakeButton;
}
