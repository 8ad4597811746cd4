/*
 * Panel that lists a strategy's rules, lets the user edit them at design time and choose runners
 * through links in the drawn text at run time. What it draws are copies: UpdateView2 keeps a
 * parallel strategy in FStrCopy, and each list item owns a TRuleInfo that pairs a copy with its
 * original. Changes are written to both of them, so the two strategies must hold the same Ids in
 * the same order. Painting collects link rectangles in FRectDataList, the mouse code hits them,
 * and a hit starts a look-up whose answer comes back to the main thread and fills the runner menu.
 */
#include <ui/automation/fr_auto_rules.h>

#include <automation/actions/action_family.h>
#include <automation/actions/set_var_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_base.h>
#include <automation/rule_pool.h>
#include <market/market_helpers.h>
#include <model/cancellable_task.h>
#include <model/main_thread_notify.h>
#include <automation/strategy_files.h>
#include <model/clock.h>
#include <model/component_copy.h>
#include <model/component_stream.h>
#include <model/component_stream_forms.h>
#include <model/object_file.h>
#include <model/settings_store.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fm_edit_var.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QActionGroup>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kHeaderStripHeight = 16;
const QColor kPanelFrameColor(127, 157, 185);

// The client panel draws its own frame: the outer line in the panel's blue,
// the inner one in the window colour.
class TRulesBackground : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        try {
            QPainter painter(this);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(kPanelFrameColor);
            // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
            // shrinking: on a panel of 100 by 50 the outer line lies on columns 0 and 99 and rows
            // 0 and 49, the inner one on columns 1 and 98 and rows 1 and 48.
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
            painter.setPen(palette().color(QPalette::Base));
            painter.drawRect(rect().adjusted(1, 1, -2, -2));
        } catch (const std::exception& error) {
            ShowException(error);
        }
    }
};

bool SameNameNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The runner menu's look-up: the panel calls it off when it goes or starts
// another; the worker marks its end.
class TSelectionsLookupTask : public TCancellableTask {
public:
    using TCancellableTask::Finish;
};

// The market a component looks at: another market of the event for market
// actions and conditions (waiting up to `timeoutSec`), else its rule's. Any
// error gives none.
std::shared_ptr<TReadOnlyMarket> ComponentTargetMarket(
    TRuleComponent* component, const std::shared_ptr<TReadOnlyMarket>& own, bool lookup,
    int timeoutSec)
{
    try {
        if (const auto* action = dynamic_cast<TMarketAction*>(component))
            return action->GetTargetMarket(lookup, timeoutSec);
        if (const auto* condition = dynamic_cast<TMarketCondition*>(component))
            return condition->GetTargetMarket(lookup, timeoutSec);
    } catch (...) {
        return nullptr;
    }
    return own;
}

// Gives an empty string for null and for a runner that is no TContender. SelectionMenuClick never
// matches an empty name, so such an entry cannot be chosen as a runner.
QString RunnerNameToDraw(const TBaseContender* runner)
{
    const auto* contender = dynamic_cast<const TContender*>(runner);
    return contender ? contender->GetSelectionNameToDraw() : QString();
}

} // namespace

TAutoRulesFrame::TAutoRulesFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("AutoRulesFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plAutoRulesHeader = new QWidget(this);
    plAutoRulesHeader->setObjectName(QStringLiteral("plAutoRulesHeader"));
    plAutoRulesHeader->setFixedHeight(kHeaderStripHeight);
    SetHeaderStripLook(plAutoRulesHeader);
    auto* stripLayout = new QHBoxLayout(plAutoRulesHeader);
    stripLayout->setContentsMargins(4, 0, 4, 0);
    lbAutoRulesHeader = new QLabel(QStringLiteral("Automation Rules"), plAutoRulesHeader);
    lbAutoRulesHeader->setObjectName(QStringLiteral("lbAutoRulesHeader"));
    QFont bold = lbAutoRulesHeader->font();
    bold.setBold(true);
    lbAutoRulesHeader->setFont(bold);
    stripLayout->addWidget(lbAutoRulesHeader);
    layout->addWidget(plAutoRulesHeader);

    plBackground = new TRulesBackground(this);
    plBackground->setObjectName(QStringLiteral("plBackground"));
    auto* backgroundLayout = new QVBoxLayout(plBackground);
    // Two pixels on each side keep the children off the two frame lines that TRulesBackground
    // paints.
    backgroundLayout->setContentsMargins(2, 2, 2, 2);
    backgroundLayout->setSpacing(0);
    layout->addWidget(plBackground, 1);

    HeaderControl1 = new QHeaderView(Qt::Horizontal, plBackground);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    // The model has no rows: it only supplies the three titles, and the header owns it as its
    // parent.
    auto* headerModel = new QStandardItemModel(0, 3, HeaderControl1);
    headerModel->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Action"), QStringLiteral("Condition(s)")});
    HeaderControl1->setModel(headerModel);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < 3; ++i)
        HeaderControl1->resizeSection(i, 100);
    // A header without rows would take any height the layout offers.
    HeaderControl1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    HeaderControl1->setFixedHeight(HeaderControl1->fontMetrics().height() + 8);
    backgroundLayout->addWidget(HeaderControl1);

    lstRules = new TMyListBox2(plBackground);
    lstRules->setObjectName(QStringLiteral("lstRules"));
    lstRules->SetBorderStyle(bsNone);
    lstRules->setFont(RulesListFont());
    // Without tracking, move events arrive only while a button is held, and the hand cursor over
    // links would not follow the pointer.
    lstRules->viewport()->setMouseTracking(true);
    backgroundLayout->addWidget(lstRules, 1);

    pmSelections = new QMenu(this);
    pmSelections->setObjectName(QStringLiteral("pmSelections"));
    // Qt does not support exceptions that pass through its signal delivery, so they end here in a
    // message.
    connect(pmSelections, &QMenu::triggered, this, [this](QAction* item) {
        try {
            SelectionMenuClick(item);
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });

    // Measured after the list has got its font and before the measuring callback, which uses the
    // value, is installed.
    FLineHeight = RulesLineHeight(lstRules->font(), lstRules);
    lstRules->OnMeasureItem
        = [this](TMyListBox2*, TMyListItem* item, int, int& height) { MeasureItem(item, height); };
    lstRules->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter,
                                     const QRect& rect) { DrawItem(item, painter, rect); };
    // The link rectangles hold for one painting only. Clearing them before each paint keeps old
    // ones from piling up at places where the rules no longer are.
    lstRules->OnBeforePaint = [this](TMyListBox2*) { FRectDataList.Clear(); };
    lstRules->viewport()->installEventFilter(this);

    // Connected only after the initial resizing above, so building the panel does not store the
    // default widths as if the user had chosen them.
    connect(HeaderControl1, &QHeaderView::sectionResized, this, [this] {
        SaveColumnWidths();
        lstRules->viewport()->update();
    });
}

// Cancelling the look-up also ends its busy cursor. The callbacks are unhooked by hand because the
// list is a child widget, deleted by the QWidget base only after this object's own members are
// gone. ClearItems then frees the TRuleInfo objects while the list still exists.
TAutoRulesFrame::~TAutoRulesFrame()
{
    CancelSelectionsLookup();
    lstRules->viewport()->removeEventFilter(this);
    lstRules->OnMeasureItem = nullptr;
    lstRules->OnCustomDrawItem = nullptr;
    lstRules->OnBeforePaint = nullptr;
    ClearItems(0);
}

// ---- Items -----------------------------------------------------------------

int TAutoRulesFrame::ItemCount() const
{
    return lstRules->Items().Count();
}

// Null for an index out of range, including the -1 that SelectedIndex gives without a selection,
// so callers can pass that straight on. The pointer holds only until the item is deleted.
const TRuleInfo* TAutoRulesFrame::Info(int index) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    return static_cast<const TRuleInfo*>(lstRules->Items().Items(index)->Data());
}

int TAutoRulesFrame::SelectedIndex() const
{
    return lstRules->Selected() ? lstRules->Items().IndexOf(lstRules->Selected()) : -1;
}

// An index out of range clears the selection, which the context menu relies on when the click hits
// no item.
void TAutoRulesFrame::SetSelectedIndex(int index)
{
    lstRules->SetSelected(
        index >= 0 && index < ItemCount() ? lstRules->Items().Items(index) : nullptr);
}

// Removes from the end until `keep` items are left, so the remaining ones keep their positions. An
// item holds its TRuleInfo as an untyped pointer that this panel owns, hence the delete by hand,
// and the null leaves no dangling pointer while the item is removed.
void TAutoRulesFrame::ClearItems(int keep)
{
    TMyListItems& items = lstRules->Items();
    while (items.Count() > keep) {
        const int last = items.Count() - 1;
        delete static_cast<TRuleInfo*>(items.Items(last)->Data());
        items.Items(last)->SetData(nullptr);
        items.Delete(last);
    }
}

// The copies as raw pointers in list order, valid only while the items hold them. Info's result is
// used unchecked, so each item must already carry its TRuleInfo.
std::vector<TAutoRule*> TAutoRulesFrame::DrawnRules() const
{
    std::vector<TAutoRule*> rules;
    for (int i = 0; i < ItemCount(); ++i)
        rules.push_back(Info(i)->FRule.get());
    return rules;
}

// Shows `strategy`, or empties the list for null. First the copies are brought up to date, then
// items are reused, added or deleted to fit the count, and last each pair is checked by Id and
// bound to its item. A mismatch between the two strategies throws ERuleException.
void TAutoRulesFrame::UpdateView2(const std::shared_ptr<TAutoStrategy>& strategy)
{
    FStrategy = strategy;
    if (strategy) {
        if (!FStrCopy)
            FStrCopy = std::make_shared<TAutoStrategy>();
        FStrCopy->SetDesignTime(strategy->DesignTime());
        if (FStrCopy->Id() != strategy->Id())
            FStrCopy->SetId(strategy->Id());
        if (FStrCopy->StrategyName() != strategy->StrategyName())
            FStrCopy->SetStrategyName(strategy->StrategyName());
        const std::vector<std::shared_ptr<TAutoRule>> rules = strategy->RulesView();
        const std::vector<std::shared_ptr<TAutoRule>> copies = FStrCopy->RulesView();
        // A refresh of the same rules (the market view's every few seconds)
        // keeps the copies; CopyRule below renews their contents.
        const bool sameRules = std::equal(rules.begin(), rules.end(), copies.begin(), copies.end(),
            [](const std::shared_ptr<TAutoRule>& a, const std::shared_ptr<TAutoRule>& b) {
                return a->Id() == b->Id();
            });
        if (!sameRules) {
            FStrCopy->ClearRules();
            for (const auto& rule : rules) {
                auto copy = std::make_shared<TAutoRule>(0.0);
                // This puts the new rule into FStrCopy, which keeps it alive once the local
                // pointer is gone; the loop below finds it there by its position.
                copy->SetStrategy(FStrCopy);
                copy->SetId(rule->Id());
            }
        }
        // Copy i takes the contents of original i, which is right only because both lists now have
        // the same Ids in the same order.
        for (size_t i = 0; i < rules.size(); ++i)
            CopyRule(*FStrCopy->GetRule(static_cast<int>(i)), *rules[i], FRuntime, FRuntime);
    } else {
        FStrCopy.reset();
    }
    // Guards the loop below, which takes rule i from both strategies.
    if (strategy && FStrCopy && strategy->RuleCount() != FStrCopy->RuleCount())
        throw ERuleException(QString::fromLatin1(SInvalidNumberOfRules));

    const int count = strategy ? strategy->RuleCount() : 0;
    // Painting is held off while items and rules are being paired; both ways out switch it on
    // again.
    lstRules->setUpdatesEnabled(false);
    try {
        ClearItems(count);
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<TAutoRule> original = strategy->GetRule(i);
            std::shared_ptr<TAutoRule> copy = FStrCopy->GetRule(i);
            if (original->Id() != copy->Id())
                throw ERuleException(QString::fromLatin1(SStrategyCopyInvalid));
            TMyListItem* item
                = i < ItemCount() ? lstRules->Items().Items(i) : lstRules->Items().Add();
            auto* info = static_cast<TRuleInfo*>(item->Data());
            if (!info) {
                info = new TRuleInfo;
                item->SetData(info);
            }
            // The info shares ownership of both rules, so a rule that leaves its strategy lives on
            // as long as an item still refers to it.
            info->FOrigRule = original;
            info->FRule = copy;
            // PanelMarket reads the market from the first copy, so it has to be renewed with each
            // view update.
            copy->SetMarket(original->Market());
        }
    } catch (...) {
        lstRules->setUpdatesEnabled(true);
        throw;
    }
    lstRules->setUpdatesEnabled(true);
    Remeasure();
    const std::vector<TAutoRule*> drawn = DrawnRules();
    // Drops the links of the last painting that no longer resolve among the new rules, so a click
    // before the next paint cannot act on them. A reference that throws counts as gone.
    FRectDataList.RemoveIf([&](const TRectData& link) {
        try {
            return ::FindSelectionIdent(link.Ref, drawn).Ident == nullptr;
        } catch (const std::exception&) {
            return true;
        }
    });
}

// Must follow each change to the items or to a rule's contents, since an entry's height is worked
// out from its rule.
void TAutoRulesFrame::Remeasure()
{
    lstRules->RemeasureItems();
    lstRules->viewport()->update();
}

void TAutoRulesFrame::MeasureItem(TMyListItem* item, int& height) const
{
    const auto* info = static_cast<const TRuleInfo*>(item->Data());
    height = MeasureRuleEntry(info ? info->FRule.get() : nullptr, FLineHeight);
}

// The widths are read from the header at each call, so painting and the check box test in
// MousePress agree on the columns as they stand now.
TRuleEntryLayout TAutoRulesFrame::EntryLayout(const QRect& entry) const
{
    TRuleEntryLayout layout;
    layout.Entry = entry;
    layout.LineHeight = FLineHeight;
    for (int i = 0; i < 3; ++i)
        layout.Widths[static_cast<size_t>(i)] = HeaderControl1->sectionSize(i);
    return layout;
}

void TAutoRulesFrame::DrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    try {
        const auto* info = static_cast<const TRuleInfo*>(item->Data());
        // An item without a rule is still filled, or old pixels would show through in its place.
        if (!info || !info->FRule) {
            painter.fillRect(rect, lstRules->palette().color(QPalette::Base));
            return;
        }
        TRulePaintOptions options;
        options.Runtime = FRuntime;
        options.Drawn = item->Selected() && lstRules->hasFocus();
        options.Font = lstRules->font();
        options.Palette = lstRules->palette();
        options.Widget = lstRules;
        // The entry's links go into FRectDataList in viewport coordinates, the ones LinkAt is
        // later asked with.
        PaintRuleEntry(painter, *info->FRule, EntryLayout(rect), options, FRectDataList);
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

// Draws all items from the top, one below the other and regardless of scrolling. Items of height
// 30 and 45 start at 0 and 30, and a third at 75. The link rectangles are replaced by those of
// this drawing, so the list's own paint has to run again before the mouse can use them.
void TAutoRulesFrame::PaintList(QPainter& painter)
{
    FRectDataList.Clear();
    int top = 0;
    const int width = lstRules->viewport()->width();
    for (int i = 0; i < ItemCount(); ++i) {
        TMyListItem* item = lstRules->Items().Items(i);
        const QRect rect(0, top, width, item->ItemHeight());
        DrawItem(item, painter, rect);
        top += rect.height();
    }
}

TSelectionIdentRef TAutoRulesFrame::FindSelectionIdent(const QString& ref) const
{
    return ::FindSelectionIdent(ref, DrawnRules());
}

// ---- Mouse -----------------------------------------------------------------

bool TAutoRulesFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lstRules->viewport())
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A result of true swallows the press; false leaves it to the list's own handling.
        return MousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick:
        // OnChange is called only when DoEdit reports a real change, while the double click is
        // used up in either case.
        if (!FRuntime && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            try {
                if (DoEdit() && OnChange)
                    OnChange(this);
            } catch (const std::exception& error) {
                ShowException(error);
            }
            return true;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::Leave: {
        // Over a link the hand shows that the runner can be chosen there.
        const QPoint point = event->type() == QEvent::MouseMove
            ? static_cast<QMouseEvent*>(event)->position().toPoint()
            : lstRules->viewport()->mapFromGlobal(QCursor::pos());
        if (FRuntime && lstRules->viewport()->rect().contains(point) && FRectDataList.LinkAt(point))
            lstRules->viewport()->setCursor(Qt::PointingHandCursor);
        else
            lstRules->viewport()->unsetCursor();
        break;
    }
    case QEvent::ContextMenu: {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The item under the pointer is selected before the event goes on, so that menu commands
        // act on the rule pointed at. Over empty space the selection is cleared.
        SetSelectedIndex(lstRules->MouseToItem(menuEvent->pos()));
        lstRules->viewport()->update();
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// Returns whether the press is used up. At run time that is a left press on a link, which opens
// the runner menu; at design time a left press in a rule's check box, which switches the rule on
// or off. A press below the last item clears the selection.
bool TAutoRulesFrame::MousePress(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const int index = lstRules->MouseToItem(point);
    if (index < 0) {
        lstRules->SetSelected(nullptr);
        return false;
    }
    if (FRuntime && event->button() == Qt::LeftButton) {
        const TRectData* link = FRectDataList.LinkAt(point);
        if (!link || link->Ref.isEmpty())
            return false;
        // The reference is kept as text and the corner copied out, because a repaint clears the
        // list that `link` points into and a view update can replace the rules themselves. The
        // menu click resolves the text anew.
        FRuleCompRef = link->Ref;
        const QPoint corner(link->R.left(), link->R.bottom());
        try {
            ShowSelectionsPopup(corner);
        } catch (const std::exception& error) {
            ShowException(error);
        }
        return true;
    }
    if (FRuntime || event->button() != Qt::LeftButton)
        return false;
    const QRect box
        = RuleCheckBoxRect(EntryLayout(lstRules->ItemRect(index)), RulesCheckBoxSize(lstRules));
    if (!box.contains(point))
        return false;
    const TRuleInfo* info = Info(index);
    // The switch is made on the original and then copied to the drawn rule. If the rule has left
    // the strategy meanwhile, nothing changes, but the press is still used up.
    if (FStrategy && FStrategy->IndexOfRule(info->FOrigRule.get()) >= 0) {
        info->FOrigRule->SetEnabled(!info->FOrigRule->Enabled());
        CopyRule(*info->FRule, *info->FOrigRule, false, false);
        if (OnChange)
            OnChange(this);
    }
    lstRules->viewport()->update();
    return true;
}

// ---- Runner choice ---------------------------------------------------------

std::shared_ptr<TReadOnlyMarket> TAutoRulesFrame::PanelMarket() const
{
    // The first rule's market stands for the whole panel; without rules there is none.
    const TRuleInfo* first = Info(0);
    return first && first->FRule ? first->FRule->Market() : nullptr;
}

// Turns a failure of FindSelectionIdent into an empty result, so callers only need to test Ident.
TSelectionIdentRef TAutoRulesFrame::ResolveRuleCompRef() const
{
    try {
        return FindSelectionIdent(FRuleCompRef);
    } catch (const std::exception&) {
        return {};
    }
}

// Opens the runner menu for the link in FRuleCompRef at `point`, given in viewport coordinates.
// While the look-up runs, FSelectionsTask is set and one busy-cursor level is open; each place
// that resets the task also pops the cursor, and the two must stay together.
void TAutoRulesFrame::ShowSelectionsPopup(QPoint point)
{
    const std::shared_ptr<TReadOnlyMarket> market = PanelMarket();
    if (!market)
        return;
    // Only the newest press gets a menu.
    CancelSelectionsLookup();
    PushBusyCursor();
    try {
        AsyncGetMarket(market, SelectionsLookupTimeoutSec, point);
    } catch (...) {
        // Still waiting: the busy level is ours to end (an answer already
        // shown has ended it).
        if (FSelectionsTask) {
            FSelectionsTask.reset();
            PopBusyCursor();
        }
        throw;
    }
}

// Finds the market the linked component looks at and passes it to SelectionsMarketArrived, at once
// if there is nothing to look up, else from a worker thread.
void TAutoRulesFrame::AsyncGetMarket(
    const std::shared_ptr<TReadOnlyMarket>& market, int timeoutSec, QPoint point)
{
    auto task = std::make_shared<TSelectionsLookupTask>();
    FSelectionsTask = task;
    // An unreadable reference throws here, with the task already set, so ShowSelectionsPopup ends
    // the busy cursor.
    const TSelectionIdentRef ref = FindSelectionIdent(FRuleCompRef);
    if (!ref.Ident) {
        SelectionsMarketArrived(task, market, point);
        return;
    }
    TRefParts parts;
    const TRuleInfo* owner = nullptr;
    if (ParseRefString(FRuleCompRef, parts))
        for (int i = 0; i < ItemCount() && !owner; ++i)
            if (Info(i)->FRule && Info(i)->FRule->Id() == parts.RuleId)
                owner = Info(i);
    // The worker asks a private copy, never the panel's rules, which the
    // user-interface thread keeps changing.
    std::shared_ptr<TAutoRule> copy = owner ? CloneRule(*owner->FRule, true, true) : nullptr;
    TRuleComponent* component = nullptr;
    if (copy) {
        copy->SetMarket(market);
        // Kind A means the rule's action; any other kind is taken as a condition, whose index is
        // checked against the clone because the reference may be older than the rule.
        if (parts.Kind == QLatin1Char('A'))
            component = copy->Action();
        else if (parts.ConditionIndex >= 0 && parts.ConditionIndex < copy->ConditionCount())
            component = copy->GetCondition(parts.ConditionIndex);
    }
    // The rule or condition is gone: the look-up ends without a menu.
    if (!component) {
        FSelectionsTask.reset();
        PopBusyCursor();
        return;
    }
    // The panel can be deleted while the worker runs. The worker only carries this pointer along;
    // it is tested in the queued call, on the main thread where widgets live and die.
    const QPointer<TAutoRulesFrame> self(this);
    // `component` points into the clone, so the closure has to own `copy` for as long as the
    // look-up lasts. Moving the shared pointer leaves the rule itself where it is, and `component`
    // stays valid.
    const bool started = StartRuleTask(
        [task, self, copy = std::move(copy), component, timeoutSec, point]() mutable {
            std::shared_ptr<TReadOnlyMarket> found;
            if (!task->Cancelled())
                found = ComponentTargetMarket(component, copy->Market(), true, timeoutSec);
            // The worker gives up its clone before it reports the end; `component` must not be
            // used from here on.
            copy.reset();
            task->Finish();
            try {
                QueueOnMainThread([task, self, found, point] {
                    // Checked again on the main thread, since the look-up may have been called off
                    // after the answer was queued.
                    if (self && !task->Cancelled())
                        self->SelectionsMarketArrived(task, found, point);
                });
            } catch (...) {
                // No event loop: the program is ending and nobody waits.
            }
        });
    // Without a worker the menu still opens, but with "(none)" as its only entry.
    if (!started)
        SelectionsMarketArrived(task, nullptr, point);
}

// Runs on the main thread. Only the look-up that is still current may open a menu; the answer to
// an earlier one is ignored, as its busy level was popped when it was called off.
void TAutoRulesFrame::SelectionsMarketArrived(const std::shared_ptr<TCancellableTask>& task,
    const std::shared_ptr<TReadOnlyMarket>& market, QPoint point)
{
    if (task != FSelectionsTask)
        return;
    // Reset before the menu is filled: should that throw, ShowSelectionsPopup sees no task and
    // does not pop the busy cursor a second time.
    FSelectionsTask.reset();
    PopBusyCursor();
    FillSelectionsMenu(market.get());
    pmSelections->popup(lstRules->viewport()->mapToGlobal(point));
}

// Does nothing when no look-up is running, so the destructor and each new press can call it
// unconditionally. Marking the task cancelled is what makes an answer still on its way be dropped.
void TAutoRulesFrame::CancelSelectionsLookup()
{
    if (!FSelectionsTask)
        return;
    FSelectionsTask->Cancel();
    FSelectionsTask.reset();
    PopBusyCursor();
}

// Builds the menu from "(none)" and the market's runners and checks the current choice. Without a
// market or a resolvable reference, "(none)" is the only entry and is checked.
void TAutoRulesFrame::FillSelectionsMenu(TReadOnlyMarket* market)
{
    pmSelections->clear();
    // Clearing the menu does not delete the group that held its actions, so that is done by hand
    // before a new one is made.
    delete FSelectionsGroup;
    FSelectionsGroup = new QActionGroup(pmSelections);
    FSelectionsGroup->setExclusive(true);

    const QString none = QString::fromLatin1(SNoSelectionItem);
    QStringList names {none};
    QString current = none;
    const TSelectionIdentRef ref = ResolveRuleCompRef();
    if (ref.Ident && market) {
        const TContenderList runners = CloneMarketSelections(market);
        try {
            if (const TContender* chosen = ref.Ident->GetSelection(market, runners, false))
                current = chosen->GetSelectionNameToDraw();
        } catch (const std::exception&) {
            // A choice that cannot be read marks nothing but "(none)".
        }
        for (const auto& runner : runners)
            names.append(RunnerNameToDraw(runner.get()));
    }
    for (const QString& name : names) {
        // A single ampersand in a menu text marks a shortcut key and is not shown. "A & B" is
        // therefore stored as "A && B", and SelectionMenuClick turns it back before comparing
        // names.
        QAction* item = pmSelections->addAction(QString(name).replace(
            QLatin1Char('&'), QStringLiteral("&&")));
        item->setCheckable(true);
        item->setChecked(name == current);
        FSelectionsGroup->addAction(item);
    }
}

// Resolves the reference afresh, as the rules may have been renewed while the menu was open. The
// choice goes into the drawn copy first, then through WriteRuntimeChoice into the strategy's own
// rule.
void TAutoRulesFrame::SelectionMenuClick(QAction* item)
{
    if (!item)
        return;
    const QString name = item->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    const TSelectionIdentRef ref = ResolveRuleCompRef();
    if (!ref.Ident)
        return;
    // Asked without a look-up and without waiting, because this runs on the main thread.
    const std::shared_ptr<TReadOnlyMarket> market
        = ComponentTargetMarket(ref.Component, PanelMarket(), false, 0);
    if (!market)
        return;
    const TContenderList runners = CloneMarketSelections(market.get());
    // Stays empty when no runner has the clicked name, as with "(none)"; an empty name then clears
    // the choice.
    QString found;
    bool matched = false;
    for (const auto& runner : runners) {
        const QString drawn = RunnerNameToDraw(runner.get());
        if (!drawn.isEmpty() && drawn == name) {
            found = drawn;
            matched = true;
            break;
        }
    }
    // Only identifiers meant to be chosen at run time may be changed from the menu.
    if (ref.Ident->IdentKind() != ikAtRuntime)
        return;
    ref.Ident->SetRuntimeName(found);
    if (!matched)
        ref.Ident->SetName(QString());
    WriteRuntimeChoice(ref, found);
    lstRules->viewport()->update();
}

// Carries a choice made on a drawn copy over to the strategy's own rule, without which the next
// view update would overwrite it. The component is located among the copies by its address, and
// its counterpart is then taken from the same place in the paired original.
void TAutoRulesFrame::WriteRuntimeChoice(const TSelectionIdentRef& ref, const QString& name)
{
    const TRuleInfo* owner = nullptr;
    int conditionIndex = -1;
    for (int i = 0; i < ItemCount() && !owner; ++i) {
        const TRuleInfo* info = Info(i);
        if (!info->FRule)
            continue;
        if (info->FRule->Action() == ref.Component)
            owner = info;
        for (int c = 0; c < info->FRule->ConditionCount() && !owner; ++c)
            if (info->FRule->GetCondition(c) == ref.Component) {
                owner = info;
                conditionIndex = c;
            }
    }
    if (!owner || !owner->FOrigRule || ref.Ident->IdentKind() != ikAtRuntime)
        return;
    TAutoRule& running = *owner->FOrigRule;
    // The running rule's matching component: of the same family, at the
    // same place.
    TRuleComponent* target = nullptr;
    // The original may have been edited since it was copied, so place and type are both checked. A
    // choice for condition index 2 needs at least three conditions in the running rule, and the
    // one at that index must be a TSelectionCondition; otherwise nothing is written.
    if (dynamic_cast<TSelectionAction*>(ref.Component))
        target = dynamic_cast<TSelectionAction*>(running.Action());
    else if (dynamic_cast<TMarketSetVarAction*>(ref.Component))
        target = dynamic_cast<TMarketSetVarAction*>(running.Action());
    else if (dynamic_cast<TSelectionCondition*>(ref.Component) && conditionIndex >= 0
        && conditionIndex < running.ConditionCount())
        target = dynamic_cast<TSelectionCondition*>(running.GetCondition(conditionIndex));
    if (!target)
        return;
    // PropName comes from the copy's reference and says which identifier of the running component
    // is meant.
    const QString runningRef = GetRefString(target, ref.PropName);
    const TSelectionIdentRef runningIdent = ::FindSelectionIdent(runningRef, {&running});
    if (!runningIdent.Ident || runningIdent.Ident->IdentKind() != ikAtRuntime)
        return;
    // The rule's own threads read the identifier under the rule's lock.
    const std::lock_guard<std::recursive_mutex> guard(running.RuleLock());
    runningIdent.Ident->SetRuntimeName(name);
    if (name.isEmpty())
        runningIdent.Ident->SetName(QString());
}

// ---- Editing ---------------------------------------------------------------

std::shared_ptr<TAutoStrategy> TAutoRulesFrame::TemporaryCopy() const
{
    // Dialogs and pasting work on a rule inside this separate strategy, so FStrategy stays
    // untouched until the result is copied over. FStrategy must be set.
    auto copy = std::make_shared<TAutoStrategy>();
    copy->Assign(*FStrategy);
    copy->SetDesignTime(FStrategy->DesignTime());
    copy->SetMarket(FStrategy->Market());
    return copy;
}

// Runs the editor on `rule` and returns whether it was confirmed. FRuleEditor, when set, takes the
// place of the built-in dialog. FInEdit is reset on both ways out, since a flag left on after an
// exception would keep the strategy editor from closing.
bool TAutoRulesFrame::OpenEditor(TAutoRule& rule, bool isNew)
{
    // The strategy editor may not close while the dialog is open.
    FInEdit = true;
    try {
        const bool confirmed = FRuleEditor ? FRuleEditor(&rule, isNew, window())
                                           : EditAutoRule(&rule, isNew, window());
        FInEdit = false;
        return confirmed;
    } catch (...) {
        FInEdit = false;
        throw;
    }
}

bool TAutoRulesFrame::CanNewRule() const
{
    return FStrategy != nullptr;
}

// Opens the editor on a fresh rule and adds it only when confirmed; a cancelled dialog leaves
// strategy and list as they were.
bool TAutoRulesFrame::DoNewRule(const std::shared_ptr<TReadOnlyMarket>& market)
{
    if (!CanNewRule())
        return false;
    const std::shared_ptr<TAutoStrategy> temporary = TemporaryCopy();
    auto rule = std::make_shared<TAutoRule>();
    rule->SetEnabled(true);
    // Takes the lowest free number: with "Rule #1" and "Rule #3" present the new rule becomes
    // "Rule #2". Unlike CloneName, this compares names exactly, case included.
    int number = 1;
    auto taken = [this](const QString& name) {
        const std::vector<std::shared_ptr<TAutoRule>> rules = FStrategy->RulesView();
        return std::any_of(rules.begin(), rules.end(),
            [&](const std::shared_ptr<TAutoRule>& r) { return r->RuleName() == name; });
    };
    while (taken(QStringLiteral("Rule #%1").arg(number)))
        ++number;
    rule->SetRuleName(QStringLiteral("Rule #%1").arg(number));
    rule->SetStartTimeOn(true);
    rule->StartTime()->SetKind(tkFixed);
    rule->StartTime()->SetFixedTime(Clock().Now());
    rule->SetMarket(market);
    rule->SetStrategy(temporary);

    if (!OpenEditor(*rule, true))
        return false;
    AppendRule(*rule);
    return true;
}

// The focus counts too: a selected rule cannot be edited or moved by command while another control
// has it.
bool TAutoRulesFrame::CanEdit() const
{
    return lstRules->Selected() != nullptr && lstRules->hasFocus();
}

// Edits a temporary copy of the selected rule and writes the result to the original and the drawn
// copy. Returns false, with nothing changed, for a cancelled dialog, an unchanged rule or a rule
// missing from one of the two strategies.
bool TAutoRulesFrame::DoEdit()
{
    const int index = SelectedIndex();
    const TRuleInfo* info = Info(index);
    if (!info || !FStrCopy || !FStrategy || FStrCopy->IndexOfRule(info->FRule.get()) < 0
        || FStrategy->IndexOfRule(info->FOrigRule.get()) < 0)
        return false;
    const std::shared_ptr<TAutoStrategy> temporary = TemporaryCopy();
    // Finding the rule by Id relies on the drawn copy and the temporary strategy carrying the same
    // Ids as FStrategy.
    const std::shared_ptr<TAutoRule> rule = temporary->FindRuleById(info->FRule->Id());
    if (!rule)
        return false;
    rule->SetMarket(info->FRule->Market());

    // The info may go while the dialog runs (a view update); keep the rules.
    const std::shared_ptr<TAutoRule> drawn = info->FRule;
    const std::shared_ptr<TAutoRule> original = info->FOrigRule;
    const bool confirmed = OpenEditor(*rule, false);
    // A view update during the dialog can have replaced the copies; the edit is then dropped.
    if (!confirmed || !FStrCopy || FStrCopy->IndexOfRule(drawn.get()) < 0)
        return false;
    // Confirming without a change returns false, so the caller does not report one.
    if (ComponentsEqual(*rule, *original))
        return false;
    CopyRule(*original, *rule, false, false);
    CopyRule(*drawn, *rule, false, false);
    Remeasure();
    return true;
}

bool TAutoRulesFrame::DoRemove(bool confirmation)
{
    const int index = SelectedIndex();
    const TRuleInfo* info = Info(index);
    if (!info)
        return false;
    if (confirmation
        && MessageDlg(this, QString::fromLatin1(SRemoveRuleQuestion).arg(info->FRule->RuleName()),
               mtConfirmation, TMsgDlgButtons {mbYes, mbNo, mbCancel})
            != mrYes)
        return false;
    // Each strategy is asked first, because the rule may already have left one of them; the list
    // entry goes in any case.
    if (FStrategy && FStrategy->IndexOfRule(info->FOrigRule.get()) >= 0)
        FStrategy->RemoveRule(info->FOrigRule.get());
    if (FStrCopy && FStrCopy->IndexOfRule(info->FRule.get()) >= 0)
        FStrCopy->RemoveRule(info->FRule.get());
    TMyListItem* item = lstRules->Items().Items(index);
    delete static_cast<TRuleInfo*>(item->Data());
    item->SetData(nullptr);
    lstRules->Items().Delete(index);
    const int count = ItemCount();
    // The selection stays at the same position or falls back to the new last item: of five items,
    // removing index 2 selects the next rule, now at 2, and removing index 4 selects 3.
    SetSelectedIndex(count == 0 ? -1 : std::min(index, count - 1));
    Remeasure();
    return true;
}

bool TAutoRulesFrame::CanUp() const
{
    return FStrategy && CanEdit() && SelectedIndex() > 0;
}

bool TAutoRulesFrame::CanDown() const
{
    return FStrategy && CanEdit() && SelectedIndex() >= 0 && SelectedIndex() < ItemCount() - 1;
}

bool TAutoRulesFrame::MoveUp()
{
    return MoveSelected(-1);
}

bool TAutoRulesFrame::MoveDown()
{
    return MoveSelected(1);
}

// Moves the selected rule by `delta`, which is -1 or 1 here, in both strategies and in the list.
// All three must change together, since UpdateView2 and the list pair rules by position. Returns
// false at either end of the list.
bool TAutoRulesFrame::MoveSelected(int delta)
{
    const int index = SelectedIndex();
    const int target = index + delta;
    if (!FStrategy || index < 0 || target < 0 || target >= ItemCount())
        return false;
    const TRuleInfo* info = Info(index);
    FStrategy->ChangeRuleIndex(
        info->FOrigRule.get(), FStrategy->IndexOfRule(info->FOrigRule.get()) + delta);
    if (FStrCopy && FStrCopy->IndexOfRule(info->FRule.get()) >= 0)
        FStrCopy->ChangeRuleIndex(
            info->FRule.get(), FStrCopy->IndexOfRule(info->FRule.get()) + delta);
    // The items stay in place and only exchange their TRuleInfo pointers, so ownership is
    // unchanged. Moving index 3 up swaps the data of items 3 and 2, and the selection follows the
    // rule to item 2.
    TMyListItem* item = lstRules->Items().Items(index);
    TMyListItem* other = lstRules->Items().Items(target);
    void* swapped = item->Data();
    item->SetData(other->Data());
    other->SetData(swapped);
    lstRules->SetSelected(other);
    Remeasure();
    return true;
}

// Finds a name not yet in the list, without regard to case. For "A" the candidates are "Copy of
// A", "Copy (2) of A", "Copy (3) of A" and so on, and the first free one is taken.
QString TAutoRulesFrame::CloneName(const QString& name) const
{
    auto taken = [this](const QString& candidate) {
        for (int i = 0; i < ItemCount(); ++i)
            if (SameNameNoCase(Info(i)->FRule->RuleName(), candidate))
                return true;
        return false;
    };
    QString candidate = QStringLiteral("Copy of ") + name;
    for (int n = 2; taken(candidate); ++n)
        candidate = QStringLiteral("Copy (%1) of ").arg(n) + name;
    return candidate;
}

// Prepares the clone inside a temporary strategy from the drawn copy; AppendRule then makes the
// lasting rules from it.
bool TAutoRulesFrame::Clone()
{
    const TRuleInfo* info = Info(SelectedIndex());
    if (!info || !FStrategy || FStrategy->IndexOfRule(info->FOrigRule.get()) < 0)
        return false;
    const std::shared_ptr<TAutoStrategy> temporary = TemporaryCopy();
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetStrategy(temporary);
    CopyRule(*rule, *info->FRule, false, false);
    rule->SetMarket(info->FRule->Market());
    rule->SetRuleName(CloneName(info->FRule->RuleName()));
    AppendRule(*rule);
    return true;
}

// Turns `prepared` into two rules, one in FStrategy and one in FStrCopy, and adds a selected item
// that pairs them. `prepared` itself is only read and not kept. An error in the first copy reaches
// the caller, one in the second does not.
void TAutoRulesFrame::AppendRule(const TAutoRule& prepared)
{
    auto original = std::make_shared<TAutoRule>(0.0);
    // This already enters the rule into FStrategy, so a failure in the copying below has to take
    // it out again.
    original->SetStrategy(FStrategy);
    try {
        CopyRule(*original, prepared, false, false);
    } catch (...) {
        // No half-copied rule is left in the caller's strategy.
        FStrategy->RemoveRule(original.get());
        throw;
    }

    std::shared_ptr<TAutoRule> copy;
    if (FStrCopy) {
        try {
            copy = std::make_shared<TAutoRule>(0.0);
            copy->SetStrategy(FStrCopy);
            // The pair must share one Id, by which UpdateView2 matches copies and originals.
            copy->SetId(original->Id());
            CopyRule(*copy, prepared, false, false);
        } catch (const std::exception&) {
            // The original stays in the strategy and only the list entry is left out. The next
            // UpdateView2 finds the two strategies unequal and rebuilds the copies.
            if (copy && FStrCopy->IndexOfRule(copy.get()) >= 0)
                FStrCopy->RemoveRule(copy.get());
            copy.reset();
        }
    }
    if (!copy)
        return;
    copy->SetMarket(prepared.Market());
    TMyListItem* item = lstRules->Items().Add();
    // The drawn copy comes first. Both fields have the same type, so swapping them would compile
    // and make edits go to the wrong rule.
    item->SetData(new TRuleInfo {copy, original});
    lstRules->SetSelected(item);
    Remeasure();
    // CanEdit asks for the focus, so with it the new rule can be edited or moved at once.
    if (lstRules->isVisible() && lstRules->isEnabled())
        lstRules->setFocus();
}

// ---- Clipboard -------------------------------------------------------------

bool TAutoRulesFrame::CopyToClipboard()
{
    const TRuleInfo* info = Info(SelectedIndex());
    if (!info || !FStrategy || FStrategy->IndexOfRule(info->FOrigRule.get()) < 0)
        return false;
    TStreamWriteOptions options;
    // Rule links travel by Id, which the paste resolves among its rules.
    options.ForClipboard = true;
    auto* mime = new QMimeData;
    mime->setData(
        QString::fromLatin1(RuleClipboardMimeType), ObjectToBinary(*info->FRule, options));
    // The clipboard takes ownership of the data object.
    QApplication::clipboard()->setMimeData(mime);
    return true;
}

bool TAutoRulesFrame::ClipboardHasRule()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(QString::fromLatin1(RuleClipboardMimeType));
}

bool TAutoRulesFrame::PasteFromClipboard(
    const std::shared_ptr<TReadOnlyMarket>& market, bool newName)
{
    if (!ClipboardHasRule())
        return false;
    const QByteArray bytes
        = QApplication::clipboard()->mimeData()->data(QString::fromLatin1(RuleClipboardMimeType));
    // Damaged data ends in a message and false here, while PasteRuleData itself lets the error
    // through to its caller.
    try {
        return PasteRuleData(bytes, market, newName);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}

bool TAutoRulesFrame::PasteRuleData(
    const QByteArray& bytes, const std::shared_ptr<TReadOnlyMarket>& market, bool newName)
{
    if (!FStrategy)
        return false;
    // Any program can fill the clipboard: the bytes must be a rule, checked
    // before the reader builds anything they name.
    if (bytes.size() > MaxRuleClipboardBytes)
        throw EReadError(QString::fromUtf16(SReadInvalidFormat));
    // Reads just the header of the root object. Another class is refused quietly with false,
    // whereas too many bytes raise EReadError.
    const TObjectHeader header = MakeBinarySource(bytes)->ReadRootHeader();
    if (header.ClassName != QLatin1String("TAutoRule"))
        return false;

    const std::shared_ptr<TAutoStrategy> temporary = TemporaryCopy();
    auto rule = std::make_shared<TAutoRule>(0.0);
    rule->SetStrategy(temporary);
    {
        // The scope object has to exist while the bytes are read and ends with this block, before
        // the rule is worked on further.
        TOutsideReadScope scope;
        ReadObjectBinary(bytes, *rule);
    }
    rule->SetMarket(market);
    // A pasted rule keeps its name unless a listed rule has it already, in whatever case, or
    // `newName` asks for a new one.
    bool nameTaken = false;
    for (int i = 0; i < ItemCount() && !nameTaken; ++i)
        nameTaken = SameNameNoCase(Info(i)->FRule->RuleName(), rule->RuleName());
    if (newName || nameTaken)
        rule->SetRuleName(CloneName(rule->RuleName()));
    // Done before AppendRule, which makes both lasting rules from this one.
    rule->ValidateLinkedRules(false);
    AppendRule(*rule);
    return true;
}

// ---- Column widths ---------------------------------------------------------

ISettingsStore& TAutoRulesFrame::Store()
{
    // A store set from outside comes first; otherwise one is created on first use and kept as long
    // as the panel.
    if (FSettingsStore)
        return *FSettingsStore;
    if (!FOwnStore)
        FOwnStore = std::make_unique<TQtSettingsStore>();
    return *FOwnStore;
}

QString TAutoRulesFrame::ColumnWidthsValueName() const
{
    // The header, then the panel and whatever named widgets hold it below
    // the window: the panel's own inner widgets are no owners of the header.
    QStringList names;
    if (!HeaderControl1->objectName().isEmpty())
        names.prepend(HeaderControl1->objectName());
    // Walking outwards and prepending puts the outermost name first: a panel inside a widget named
    // "plLeft" gives "plLeft.AutoRulesFrame.HeaderControl1". Unnamed widgets are skipped. The
    // result is part of the settings key, so renaming one of these widgets loses the stored
    // widths.
    for (const QWidget* owner = this; owner && !owner->isWindow(); owner = owner->parentWidget())
        if (!owner->objectName().isEmpty())
            names.prepend(owner->objectName());
    return names.join(QLatin1Char('.'));
}

void TAutoRulesFrame::SaveColumnWidths()
{
    // Restoring resizes the columns one by one, and each step raises sectionResized. Without this
    // check a half-restored set would be written over the stored one.
    if (FRestoring)
        return;
    try {
        const QString form = window()->objectName();
        const QString valueName = ColumnWidthsValueName();
        // Without a named window around the panel there is no key to store under, for instance
        // while the panel has no parent yet.
        if (form.isEmpty() || valueName.isEmpty() || window() == this)
            return;
        TColsData cols;
        for (int i = 0; i < HeaderControl1->count(); ++i)
            cols.Cols()->Add()->FWidth = HeaderControl1->sectionSize(i);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveObjectToStream(buffer, cols, QStringLiteral("Data"), false);
        Store().SetValue(
            SettingsPath(SettingsPath(QString::fromLatin1(CommonSettingsGroup), form), valueName),
            buffer.data());
    } catch (const std::exception&) {
        // The widths are a convenience; a failure keeps the old ones.
    }
}

// Has to run once the panel sits in its named window, because the settings key is built from the
// names around it; before that it returns without effect.
void TAutoRulesFrame::RestoreColumnWidths()
{
    try {
        const QString form = window()->objectName();
        const QString valueName = ColumnWidthsValueName();
        if (form.isEmpty() || valueName.isEmpty() || window() == this)
            return;
        const QByteArray bytes
            = Store()
                  .Value(SettingsPath(
                      SettingsPath(QString::fromLatin1(CommonSettingsGroup), form), valueName))
                  .toByteArray();
        // Nothing stored yet: the columns keep their present widths.
        if (bytes.isEmpty())
            return;
        TColsData cols;
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        LoadObjectFromStream(buffer, cols, false);
        FRestoring = true;
        // The stored set may differ in size from the header. Of five stored widths three columns
        // take the first three; with two stored, the third column stays as it is. A negative width
        // becomes 0.
        const int count = std::min(cols.Cols()->Count(), HeaderControl1->count());
        for (int i = 0; i < count; ++i)
            HeaderControl1->resizeSection(i, std::max(0, cols.Cols()->Items(i)->FWidth));
        FRestoring = false;
    } catch (const std::exception&) {
        // Also reset after a failure, or later changes by the user would no longer be saved.
        FRestoring = false;
    }
}
