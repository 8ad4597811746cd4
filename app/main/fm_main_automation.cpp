// The main window's part in automation: it gives markets their strategies,
// keeps the markets' copies up to date after the strategy editor changed
// strategies, and opens the strategy editor and the watch list.

#include <app/main/fm_main.h>
#include <app/main/strategy_assignment.h>
#include <app/watchlist/fm_watch_list.h>

#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_strategy.h>
#include <model/translation.h>
#include <ui/automation/fm_strategy_list.h>
#include <ui/controls/message_dlg.h>
#include <ui/marketview/fr_market_view.h>

#include <QAction>

// Builds the two automation commands and carries a change of strategies on to the markets and
// their views. The editor command hands over the embedded frame's market, the id of its listed
// strategy and a callback. When the editor calls back, DoStrategiesChanged updates the registry's
// markets first, because the frames and the watch list refreshed after that work on those markets.
void TMainForm::BuildAutomationActions()
{
    cmdStrategyEditor = new QAction(TranslateText(QLatin1String("Strategy Editor...")), this);
    cmdStrategyEditor->setObjectName(QStringLiteral("cmdStrategyEditor"));
    connect(cmdStrategyEditor, &QAction::triggered, this, [this] {
        // Qt does not carry exceptions through its signal delivery, so one from the editor has to
        // end in this slot.
        try {
            cmdStrategyEditorExecute();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    });
    addAction(cmdStrategyEditor);

    cmdWatchList = new QAction(TranslateText(QLatin1String("Watch List...")), this);
    cmdWatchList->setObjectName(QStringLiteral("cmdWatchList"));
    connect(cmdWatchList, &QAction::triggered, this, [] { ShowWatchList(); });
    addAction(cmdWatchList);
}

bool TMainForm::AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market,
    const TAutoStrategy* strategy)
{
    // The leading :: picks the free function; without it the name would find this method again and
    // recurse without end.
    return ::AssignStrategyToMarket(market, strategy);
}

void TMainForm::DoStrategiesChanged()
{
    UpdateAssignedStrategies(FMarkets);
    EnumMarketViewFrames([](TMarketViewFrame* frame, void*) { frame->UpdateStrategyCB(); }, nullptr);
    ReleaseStrCombo();
}

void TMainForm::ReleaseStrCombo()
{
    if (TWatchListForm* form = WatchListForm())
        form->ReleaseStrCombo();
}

void TMainForm::cmdStrategyEditorExecute()
{
    const std::shared_ptr<TAutoMarket> market = FMVFrame ? FMVFrame->Market() : nullptr;
    if (!market)
        return;
    // The id stays -1 when the market has no strategy, or when the strategy it carries is no
    // longer in the list.
    int id = -1;
    if (const auto assigned = market->AutoStrategy())
        if (const auto listed = FindListedStrategy(assigned->Id()))
            id = listed->Id();
    ShowStrategyEditor(market, id, [this](QObject*) { DoStrategiesChanged(); });
}
