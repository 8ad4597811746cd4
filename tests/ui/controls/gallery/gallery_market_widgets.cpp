/*
 * Builds gallery pages for the market widgets: profit and loss labels, the info panel, the message
 * strip and gradient progress bars. Fixed figures are fed in through setters, and each builder
 * returns a sized widget owned by the given parent. Unlike the button pages, the list at the end
 * names its dark versions itself, because the info panel has to be told about dark mode in
 * addition to the palette.
 */
#include "gallery_pages.h"

#include <ui/controls/gradient_progress_utils.h>
#include <ui/controls/info_panel.h>
#include <ui/controls/msg_notifier.h>
#include <ui/controls/pl_utils.h>

#include <QVBoxLayout>

namespace {

// The label in its three market kinds, one with what-if figures and one net
// of commission.
QWidget* PLLabelPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    // Creates a label with the shared currency sign and returns it, so each market kind sets just
    // the figures it uses.
    const auto add = [&](TMarketKind kind) {
        auto* label = new TWhatIfPLLabel(page);
        label->SetCurrencySign(QStringLiteral("£"));
        label->SetMarketKind(kind);
        layout->addWidget(label);
        return label;
    };
    add(mkWinOnly)->SetPL(-12.5);
    auto* place = add(mkPlace);
    place->SetPLIfWin(10);
    place->SetPLIfLose(-5);
    // Places the future figures beside the current ones: a win goes from 10 to 12 and a loss from
    // -5 to -7.
    place->SetShowFuturePL(true);
    place->SetFuturePLIfWin(12);
    place->SetFuturePLIfLose(-7);
    auto* eachWay = add(mkEachWay);
    // The net option and the commission go together here; the three outcomes that follow are
    // passed in as gross figures.
    eachWay->SetNetPL(true);
    eachWay->SetCommission(5);
    eachWay->SetPLIfWin(100);
    eachWay->SetPLIfPlace(20);
    eachWay->SetPLIfLose(-40);
    page->resize(320, 90);
    return page;
}

// A strong weight of money, a highlighted last trade, and abbreviated amounts.
QWidget* InfoPanelPage(QWidget* parent, bool dark)
{
    auto* panel = new TInfoPanel(parent);
    // Changes just the width; the panel keeps the height it gave itself when constructed.
    panel->resize(300, panel->height());
    panel->SetDarkMode(dark);
    panel->SetCurrencySign(QStringLiteral("£"));
    panel->SetWoMType(wmType5);
    panel->SetBackAmt3(320);
    panel->SetLayAmt1(100);
    panel->SetLastPriceMatched(3.45);
    panel->SetLTA(25);
    panel->SetTotalMatchedVolume(15320);
    // The highlight appears in the dark variant alone, so the light picture shows the last price
    // without it.
    if (dark)
        panel->HighlightLTP(clYellow);
    return panel;
}

QWidget* MsgNotifierPage(QWidget* parent)
{
    auto* strip = new TMsgNotifier(parent);
    strip->resize(420, 10);
    // The strip starts 10 pixels high, with auto-size on before the two messages arrive. The
    // renderer reads its size after both have been added.
    strip->SetAutoSize(true);
    strip->AddMsg(QStringLiteral("The stake is below the exchange's minimum; the bet was not placed."), mkWarning);
    strip->AddMsg(QStringLiteral("Insufficient funds to place the bet"), mkError);
    return strip;
}

// Every scale: the quarters and the four smooth layouts, two thirds shown.
QWidget* GradientProgressPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    const auto add = [&](bool smooth, TGradientType type, const QString& caption) {
        auto* bar = new TGradientProgress(page);
        bar->setFixedSize(240, 20);
        bar->SetSmooth(smooth);
        bar->SetGradientType(type);
        // The range is left at its default of 0 to 100. On a 240-pixel bar the boundary is 239 x
        // 0.67 = 160.13, so the covered part starts at pixel 160, two thirds along.
        bar->SetPosition(67);
        bar->SetCaption(caption);
        layout->addWidget(bar);
    };
    // Without smoothing the type has no effect on the scale, so a single bar stands for the
    // quarters.
    add(false, gdType1, QStringLiteral("quarters"));
    add(true, gdType1, QStringLiteral("gdType1"));
    add(true, gdType2, QStringLiteral("gdType2"));
    add(true, gdType3, QStringLiteral("gdType3"));
    add(true, gdType4, QStringLiteral("gdType4"));
    page->resize(260, 150);
    return page;
}

} // namespace

std::vector<TGalleryPage> MarketWidgetPages()
{
    // A dark entry must be named after its light page plus "_dark": GalleryPages looks for exactly
    // that name and adds a twin of its own if it is not found. The info panel needs lambdas
    // because its builder takes a second argument, and an automatic twin would reuse the light
    // builder and miss SetDarkMode(true).
    return {
        {QStringLiteral("what_if_pl_label"), PLLabelPage},
        {QStringLiteral("what_if_pl_label_dark"), PLLabelPage, true},
        {QStringLiteral("info_panel"), [](QWidget* parent) { return InfoPanelPage(parent, false); }},
        {QStringLiteral("info_panel_dark"), [](QWidget* parent) { return InfoPanelPage(parent, true); }, true},
        {QStringLiteral("msg_notifier"), MsgNotifierPage},
        {QStringLiteral("msg_notifier_dark"), MsgNotifierPage, true},
        {QStringLiteral("gradient_progress"), GradientProgressPage},
        {QStringLiteral("gradient_progress_dark"), GradientProgressPage, true},
    };
}
