// The "Automation" page of the market view: the strategy the market runs,
// chosen with the mouse only, and its rules as they work.

#include <ui/marketview/fr_market_view.h>

#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/market_view_host.h>
#include <ui/marketview/marked_tabs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Position of the page in PageControl2. The build takes its widget from this index and
// cbStrategyChange sets the tab's data at it, so it has to follow any change in the order of the
// tabs.
constexpr int AutomationTabIndex = 3;
// While a strategy runs, the rules view is refreshed twice a second.
constexpr int AutomationTimerMs = 500;

// Swallows the keys of the strategy chooser: a strategy is chosen with the
// mouse only, never by a stray key press.
class TKeySwallower : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, before the watched chooser gets it. Mouse events go on
    // to the base class and reach the chooser as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
            || event->type() == QEvent::ShortcutOverride)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

} // namespace

// The order matters: the closing UpdateStrategyCB ends in cbStrategyChange, which uses the
// buttons, the check box and the rules frame, so all of them must exist by then.
void TMarketViewFrame::BuildAutomationPage()
{
    tsAutomation = PageControl2->widget(AutomationTabIndex);
    tsAutomation->setObjectName(QStringLiteral("tsAutomation"));
    auto* column = new QVBoxLayout(tsAutomation);
    column->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(Tr("Strategy"), tsAutomation);
    cbStrategy = new QComboBox(tsAutomation);
    cbStrategy->setObjectName(QStringLiteral("cbStrategy"));
    cbStrategy->setMinimumContentsLength(16);
    // The filter is a child of the combo box and is deleted with it.
    cbStrategy->installEventFilter(new TKeySwallower(cbStrategy));
    label->setBuddy(cbStrategy);
    btnResetStrategy = new QPushButton(Tr("Reset"), tsAutomation);
    btnResetStrategy->setObjectName(QStringLiteral("btnResetStrategy"));
    btnStrategyEditor = new QPushButton(Tr("Strategy Editor..."), tsAutomation);
    btnStrategyEditor->setObjectName(QStringLiteral("btnStrategyEditor"));
    row->addWidget(label);
    row->addWidget(cbStrategy, 1);
    column->addLayout(row);
    // The right pane is narrow: the buttons go on a row of their own.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnResetStrategy);
    buttons->addWidget(btnStrategyEditor);
    buttons->addStretch(1);
    column->addLayout(buttons);
    chkShowConditionValues = new QCheckBox(Tr("Show Condition Values"), tsAutomation);
    chkShowConditionValues->setObjectName(QStringLiteral("chkShowConditionValues"));
    // Set before the toggled signal is connected below, so loading the stored value does not write
    // the settings back.
    chkShowConditionValues->setChecked(FSettings->FDebugConditions);
    column->addWidget(chkShowConditionValues);
    AutoRulesFrame1 = new TAutoRulesFrame(tsAutomation);
    AutoRulesFrame1->setObjectName(QStringLiteral("AutoRulesFrame1"));
    AutoRulesFrame1->SetRuntime(true);
    column->addWidget(AutoRulesFrame1, 1);

    // QComboBox emits activated only for a choice made by the user. Code that sets the index
    // itself, such as the Reset handler below, therefore has to call cbStrategyChange afterwards.
    connect(cbStrategy, qOverload<int>(&QComboBox::activated), this, [this](int) { cbStrategyChange(); });
    connect(btnResetStrategy, &QPushButton::clicked, this, [this] {
        cbStrategy->setCurrentIndex(0);
        cbStrategyChange();
    });
    connect(btnStrategyEditor, &QPushButton::clicked, this, [this] { btnStrategyEditorClick(); });
    connect(chkShowConditionValues, &QCheckBox::toggled, this, [this] { chkShowConditionValuesClick(); });
    AutomationTimer.setInterval(AutomationTimerMs);
    connect(&AutomationTimer, &QTimer::timeout, this, [this] { AutomationTimerTimer(); });
    PageControl2->SetOnDrawTab(
        [this](QPainter& painter, int index, const QRect& rect, bool selected) {
            DrawRightPaneTab(painter, index, rect, selected);
        });
    connect(PageControl2, &QTabWidget::currentChanged, PageControl2->TabBar(), qOverload<>(&QWidget::update));
    UpdateStrategyCB();
}

// Rebuilds the chooser from the strategy list, selects the entry of the strategy the market runs
// and lets cbStrategyChange bring the rest of the page into line. Does nothing before the page is
// built.
void TMarketViewFrame::UpdateStrategyCB()
{
    if (!cbStrategy)
        return;
    std::vector<std::pair<QString, qint32>> entries;
    if (const TStrategyList* list = StrategyList())
        for (int i = 0; i < list->Count(); ++i) {
            const auto strategy = list->GetItems(i);
            entries.emplace_back(strategy->StrategyName(), strategy->Id());
        }
    // Case is ignored, so "alpha" comes before "Beta"; names that differ only in case keep their
    // order from the strategy list.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    {
        const QSignalBlocker blocker(cbStrategy);
        cbStrategy->clear();
        // Added after the sort, so it stays at index 0. Its data 0 is below the lowest id
        // cbStrategyChange accepts and so means no strategy.
        cbStrategy->addItem(Tr("(not selected)"), 0);
        for (const auto& [name, id] : entries)
            cbStrategy->addItem(name, id);
        int index = 0;
        if (FMarket)
            if (const auto assigned = FMarket->AutoStrategy()) {
                // findData gives -1 when nothing matches. The assigned id is tried first, then the
                // id FindMetaStrategyId returns for it, and if both miss the index becomes 0, the
                // "(not selected)" entry.
                index = cbStrategy->findData(assigned->Id());
                if (index < 0)
                    index = cbStrategy->findData(FindMetaStrategyId(assigned->Id()));
                index = std::max(index, 0);
            }
        cbStrategy->setCurrentIndex(index);
    }
    cbStrategyChange();
}

// Assigns the chosen strategy to the market through the host, then sets marks, buttons, rules view
// and timer. It runs after a user's choice, after Reset and after every refill of the chooser.
void TMarketViewFrame::cbStrategyChange()
{
    std::shared_ptr<TAutoStrategy> chosen;
    // An empty chooser yields an invalid variant, which converts to 0 and leaves chosen null.
    const int id = cbStrategy->currentData().toInt();
    if (FMarket && id >= 1 && StrategyList())
        chosen = StrategyList()->FindById(id);
    IMarketViewHost* host = MarketViewHost();
    try {
        if (FMarket && host && host->AssignStrategyToMarket(FMarket, chosen.get())) {
            if (const auto strategy = FMarket->AutoStrategy())
                strategy->SetDebugConditions(chkShowConditionValues->isChecked());
            host->ReleaseStrCombo();
        }
    } catch (const std::exception& error) {
        // The method carries on after a failed assignment, so the controls below are still
        // updated.
        ShowException(error);
    }
    PageControl2->tabBar()->setTabData(AutomationTabIndex, chosen ? 1 : 0);
    SetPageMarked(tsAutomation, cbStrategy->currentIndex() > 0);
    // Read back from the market instead of using chosen, so the rules shown are those of the
    // strategy the market really holds, also when the assignment failed.
    const auto running = FMarket ? FMarket->AutoStrategy() : nullptr;
    AutoRulesFrame1->UpdateView2(running);
    btnResetStrategy->setEnabled(cbStrategy->currentIndex() > 0);
    btnStrategyEditor->setEnabled(FMarket != nullptr);
    PageControl2->TabBar()->update();
    UpdateAutomationTimer();
}

// Starts the timer only if it is idle, because QTimer::start on a running timer begins its
// interval anew and frequent calls would keep putting off the tick.
void TMarketViewFrame::UpdateAutomationTimer()
{
    const bool running = FMarket && FMarket->AutoStrategy();
    if (running && !AutomationTimer.isActive())
        AutomationTimer.start();
    else if (!running)
        AutomationTimer.stop();
}

void TMarketViewFrame::AutomationTimerTimer()
{
    AutoRulesFrame1->UpdateView2(FMarket ? FMarket->AutoStrategy() : nullptr);
}

// Opens the editor on the listed strategy that belongs to the assigned one; id stays -1 when
// nothing is assigned or nothing listed is found.
void TMarketViewFrame::btnStrategyEditorClick()
{
    if (!FMarket)
        return;
    int id = -1;
    if (const auto assigned = FMarket->AutoStrategy())
        if (const auto listed = FindListedStrategy(assigned->Id()))
            id = listed->Id();
    // The callback asks for the host when it runs, not when the editor opens, and so has to test
    // it for null itself.
    ShowStrategyEditor(FMarket, id, [](QObject*) {
        if (IMarketViewHost* host = MarketViewHost())
            host->DoStrategiesChanged();
    });
}

// The toggled signal also comes from setChecked, hence the early return while settings are being
// restored. Otherwise the flag goes to the running strategy at once and into the settings, from
// which the next page build reads it.
void TMarketViewFrame::chkShowConditionValuesClick()
{
    if (FInRestoreSettings)
        return;
    const bool on = chkShowConditionValues->isChecked();
    if (FMarket)
        if (const auto strategy = FMarket->AutoStrategy())
            strategy->SetDebugConditions(on);
    FSettings->FDebugConditions = on;
    FSettings->WriteOptions();
}

void TMarketViewFrame::DrawRightPaneTab(QPainter& painter, int index, const QRect& rect, bool selected)
{
    PaintTabCaption(painter, *PageControl2, index, rect, selected);
}
