// The "Trading Bets" page of the market view: its tool bar, the header, the
// trading-pairs pane with its pop-up menu, and the footer of check boxes.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/my_list_box2.h>
#include <ui/marketview/fr_trading_bets.h>

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

} // namespace

// Builds the page from top to bottom: tool bar, header, pairs pane, footer. The two cancel
// commands must exist by now. PopupMenu2 is first used when the pane asks for its menu, so it may
// be created later.
void TMarketViewFrame::BuildTradingBetsTab(QWidget* page)
{
    tsTradingBets = page;
    tsTradingBets->setObjectName(QStringLiteral("tsTradingBets"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The tool bar wraps its buttons when the pane is narrow.
    ToolBar3 = new QWidget(page);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    for (QAction* action : {cmdCancelSelectedBets, cmdCancelAllBets}) {
        auto* button = new QToolButton(ToolBar3);
        // Swaps the "cmd" prefix for "btn" and adds a suffix: an action named "cmdCancelAllBets"
        // gets the button "btnCancelAllBetsTrading".
        button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3) + QStringLiteral("Trading"));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
    }
    // The tool bar has no layout of its own. TradingBetsEventFilter places its buttons at each
    // resize, and the footer works the same way.
    ToolBar3->installEventFilter(this);
    layout->addWidget(ToolBar3);

    // The header paints its own colour, so its white text reads in both looks.
    plTradingBetsHeader = new QLabel(Tr("Trading Bets"), page);
    plTradingBetsHeader->setObjectName(QStringLiteral("plTradingBetsHeader"));
    plTradingBetsHeader->setFixedHeight(ScaleToScreenDPI(20));
    plTradingBetsHeader->setContentsMargins(4, 0, 4, 0);
    plTradingBetsHeader->setAutoFillBackground(true);
    {
        QFont font = plTradingBetsHeader->font();
        font.setBold(true);
        plTradingBetsHeader->setFont(font);
        QPalette palette = plTradingBetsHeader->palette();
        palette.setColor(QPalette::Window, QColor(45, 111, 191));
        palette.setColor(QPalette::WindowText, Qt::white);
        plTradingBetsHeader->setPalette(palette);
    }
    layout->addWidget(plTradingBetsHeader);

    TradingBetsFrame1 = new TTradingBetsFrame(page);
    // The pane alone has a stretch factor, so it gets the height the bars don't need.
    layout->addWidget(TradingBetsFrame1, 1);

    plTradingBetsFooter = new QWidget(page);
    plTradingBetsFooter->setObjectName(QStringLiteral("plTradingBetsFooter"));
    const auto box = [this](const char* name, const char* caption) {
        auto* check = new QCheckBox(Tr(caption), plTradingBetsFooter);
        check->setObjectName(QLatin1String(name));
        // "clicked" comes from the user, not from setChecked, so restoring the settings doesn't
        // write them back.
        connect(check, &QCheckBox::clicked, this, [this, check] { TradingFooterCheckClicked(check); });
        return check;
    };
    chkTradingConsolidated = box("chkTradingConsolidated", "Consolidated");
    chkConfirmStopLoss = box("chkConfirmStopLoss", "Confirm \"Close Trade\"");
    chkConfirmCancelAll2 = box("chkConfirmCancelAll2", "Confirm \"Cancel All\"");
    plTradingBetsFooter->installEventFilter(this);
    layout->addWidget(plTradingBetsFooter);

    // The pair commands act on the pane's selection once its list is used:
    // a row still selected on the hidden "My Bets" page must not be cancelled.
    SelectedTradingPair = [this] { return TradingBetsFrame1->GetSelectedOrigPairId(); };
    // The filter notices when the list gets the focus and makes the pane the target of the
    // commands.
    TradingBetsFrame1->ListBox1->installEventFilter(this);
    connect(TradingBetsFrame1, &TTradingBetsFrame::ContextPopup, this, [this](const QPoint& at) {
        // Must come before the menu opens: the menu refreshes its commands as it appears, and they
        // look at the active pair.
        TradingPairsActivated();
        PopupMenu2->popup(at);
    });
    connect(TradingBetsFrame1, &TTradingBetsFrame::SelectionChanged, this, [this] {
        // A selection can also change while the user is working elsewhere, in a refresh for
        // instance. Without the focus the pane must not take the commands away from a bet list;
        // their enabling is just worked out again.
        if (TradingBetsFrame1->ListBox1->hasFocus())
            TradingPairsActivated();
        else
            UpdateBetCommands();
    });
}

// Adds the buttons that depend on things made outside BuildTradingBetsTab. It needs ToolBar3 from
// there and cmdStopLoss from BuildTradeCommands, so it runs after both.
void TMarketViewFrame::InitTradingBetsPage()
{
    // "Close Trade" leads the tool bar.
    auto* closeTrade = new QToolButton(ToolBar3);
    closeTrade->setObjectName(QStringLiteral("btnStopLoss"));
    closeTrade->setDefaultAction(cmdStopLoss);
    closeTrade->setAutoRaise(true);
    // lower() moves the button to the front of the tool bar's children, ahead of the cancel
    // buttons that were created earlier.
    closeTrade->lower();
    // The drop-down shares the grid's menu of operations on every runner.
    if (!pmBackLayOperations)
        return;
    btnBackLayOperationsTrading = new QToolButton(ToolBar3);
    btnBackLayOperationsTrading->setObjectName(QStringLiteral("btnBackLayOperationsTrading"));
    btnBackLayOperationsTrading->setText(Tr("Back/Lay Operations"));
    // A click opens the menu at once; the button has no action of its own.
    btnBackLayOperationsTrading->setPopupMode(QToolButton::InstantPopup);
    // The button doesn't take ownership of the menu, so the grid and this button can both use it.
    btnBackLayOperationsTrading->setMenu(pmBackLayOperations);
    btnBackLayOperationsTrading->setAutoRaise(true);
}

// Does nothing until the page has been built, so an early market update is harmless.
void TMarketViewFrame::UpdateTradingBetsViewNew(const std::shared_ptr<TAutoMarket>& market)
{
    if (TradingBetsFrame1)
        TradingBetsFrame1->UpdateViewNew2(market);
}

// Serves all three footer boxes: finds out which one was clicked, takes over its state and saves
// the options once at the end.
void TMarketViewFrame::TradingFooterCheckClicked(QCheckBox* box)
{
    // While the settings are being restored the boxes follow the settings, not the other way
    // round.
    if (FInRestoreSettings)
        return;
    FSettings->UpdateOptionsCache();
    if (box == chkTradingConsolidated) {
        // The pane is switched directly, so the change shows without waiting for the next market
        // update.
        TradingBetsFrame1->SetConsolidated(box->isChecked());
        FSettings->FTradingConsolidated = box->isChecked();
    } else if (box == chkConfirmStopLoss) {
        FSettings->FConfirmStopLoss = box->isChecked();
    } else if (box == chkConfirmCancelAll2) {
        // The two "Confirm Cancel All" boxes are one setting.
        chkConfirmCancelAll->setChecked(box->isChecked());
        // If the setting already has this value there is nothing left to save.
        if (FSettings->FConfirmCancelAll == box->isChecked())
            return;
        FSettings->FConfirmCancelAll = box->isChecked();
    }
    FSettings->WriteOptions();
}

// Brings boxes and pane into line with the settings. setChecked doesn't emit "clicked", so the
// pane has to be told about consolidation separately.
void TMarketViewFrame::RestoreTradingBetsSettings()
{
    chkConfirmStopLoss->setChecked(FSettings->FConfirmStopLoss);
    chkTradingConsolidated->setChecked(FSettings->FTradingConsolidated);
    TradingBetsFrame1->SetConsolidated(FSettings->FTradingConsolidated);
    chkConfirmCancelAll2->setChecked(FSettings->FConfirmCancelAll);
}

// Watches the pane's list for focus and the two bars for resizing. It returns false on every path,
// so the watched widgets still get their events.
bool TMarketViewFrame::TradingBetsEventFilter(QObject* watched, QEvent* event)
{
    if (TradingBetsFrame1 && watched == TradingBetsFrame1->ListBox1 && event->type() == QEvent::FocusIn) {
        TradingPairsActivated();
        return false;
    }
    // Events can arrive before the tool bar exists, and apart from the focus case above only a
    // resize matters.
    if (!ToolBar3 || event->type() != QEvent::Resize)
        return false;
    // The distances are scaled to the screen's DPI at each resize, so the rows keep their
    // proportions on a dense screen.
    if (watched == plTradingBetsFooter)
        ArrangeControlsInRows(plTradingBetsFooter, ScaleToScreenDPI(17), ScaleToScreenDPI(6));
    else if (watched == ToolBar3)
        ArrangeControlsInRows(ToolBar3, ScaleToScreenDPI(24), ScaleToScreenDPI(2));
    return false;
}
