// The market view's "Rules" page: start time, kind of market, the rules, the
// wallet and the removed runners.

#include "fr_market_view.h"

#include "market_view_host.h"

#include <automation/auto_market.h>
#include <exchange/exchange_session.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <model/theme_probe.h>
#include <model/translation.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_html_viewer.h>
#include <ui/marketview/rules_page.h>

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A caption over its value on a panel of the look's `role` colour.
QLabel* AddCaptionedValue(QVBoxLayout* layout, QWidget* parent, const QString& caption,
    const char* panelName, const char* valueName, QPalette::ColorRole background,
    QPalette::ColorRole text, bool bold)
{
    // The child widgets get this panel as their parent, so Qt deletes them with it. The caller
    // keeps just the value label, to set its text later.
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(panelName));
    // A plain child widget doesn't paint its background role by itself. Without this the panel
    // would show its parent's colour.
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(background);
    panel->setForegroundRole(text);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(4, 2, 4, 2);
    inner->setSpacing(1);
    auto* head = new QLabel(caption, panel);
    head->setForegroundRole(text);
    auto* value = new QLabel(panel);
    value->setObjectName(QLatin1String(valueName));
    value->setForegroundRole(text);
    // Shown literally, so a "<" in the text is never read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    if (bold) {
        QFont font = value->font();
        font.setBold(true);
        value->setFont(font);
    }
    inner->addWidget(head);
    inner->addWidget(value);
    layout->addWidget(panel);
    return value;
}

} // namespace

// Stacks the start time, the kind of market and the rules from top to bottom. Both value labels
// stay empty until UpdateRulesPage fills them, so this must have run before the first update.
void TMarketViewFrame::BuildRulesTab()
{
    tsRules = new QWidget(PageControl2);
    tsRules->setObjectName(QStringLiteral("tsRules"));
    auto* layout = new QVBoxLayout(tsRules);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    lbEventStartTime2
        = AddCaptionedValue(layout, tsRules, TranslateText("Event Start Time"), "plEventStartTime2",
            "lbEventStartTime2", QPalette::ToolTipBase, QPalette::ToolTipText, false);
    lbMarketType2 = AddCaptionedValue(layout, tsRules, TranslateText("Rules"), "plMarketType2",
        "lbMarketType2", QPalette::Base, QPalette::Text, true);
    HtmlViewerFrame1 = new THtmlViewerFrame(tsRules);
    HtmlViewerFrame1->setObjectName(QStringLiteral("HtmlViewerFrame1"));
    // The viewer is the one item with a stretch factor, so it takes the height the two panels
    // leave.
    layout->addWidget(HtmlViewerFrame1, 1);
    PageControl2->addTab(tsRules, TranslateText("Rules"));
}

// Copies what the page needs out of the market, has BuildRulesPage turn it into text and HTML,
// then writes the widgets. The market info is locked just for the copying, not while the page is
// built or shown.
void TMarketViewFrame::UpdateRulesPage(const std::shared_ptr<TAutoMarket>& market)
{
    TNonRunners removed;
    TRulesPageInput input;
    {
        auto info = market->MarketInfo().ReadLocked();
        input.RulesText = info->MarketDescription();
        input.BettingType = info->BettingType();
        input.NumberOfWinners = info->NumberOfWinners();
        input.StartTimeUtc = info->MarketStartTimeGMT();
        AssignNonRunners(removed, info->RemovedRunners());
    }
    input.ExchangeId = market->ExchangeId();
    // A pointer, not a copy: `removed` must stay alive until BuildRulesPage has returned.
    input.RemovedRunners = &removed;
    // With no host or no session the time zone keeps the input's default.
    if (IMarketViewHost* host = MarketViewHost())
        if (TBetfair* session = host->HostSession())
            input.TimeZone = session->AccountGMTBias();
    input.Dark = IsDarkTheme();
    input.Now = Clock().Now();
    // The page may come without a kind of market. The label then keeps the text it had.
    const TRulesPage page = BuildRulesPage(input);
    lbEventStartTime2->setText(page.StartTime);
    if (page.MarketType)
        lbMarketType2->setText(*page.MarketType);
    // Loads the viewer when the HTML differs from what it was last given, so an unchanged refresh
    // doesn't reload it. Whatever else loads this viewer must also update FLastRulesHtml2, or the
    // comparison goes wrong.
    if (page.Html != FLastRulesHtml2) {
        HtmlViewerFrame1->LoadFromString(page.Html);
        FLastRulesHtml2 = page.Html;
    }
}
