// The market view's live-stream button.

#include "fr_market_view.h"

#include <automation/auto_market.h>
#include <model/market_info.h>
#include <model/translation.h>
#include <ui/charts/fm_bf_video_edge.h>
#include <ui/charts/tv_events.h>
#include <ui/controls/icon_font_image_list.h>

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

// Material Design Icons "television".
constexpr char32_t TelevisionGlyph = 0xF0502;

} // namespace

// Builds the action and its button disabled and hidden. UpdateTVBtn sets both states later and
// uses cmdTV and btnTV unchecked, so this method has to run first.
void TMarketViewFrame::BuildTVButton(QWidget* header, QHBoxLayout* layout)
{
    cmdTV = new QAction(this);
    cmdTV->setObjectName(QStringLiteral("cmdTV"));
    cmdTV->setToolTip(TranslateText("Live Stream"));
    cmdTV->setIcon(
        QPixmap::fromImage(RenderIconGlyph(TelevisionGlyph, QColor(0xC0, 0x00, 0x00), 18, 18)));
    cmdTV->setEnabled(false);
    // The market is tested when the action fires, because the frame may hold none by then.
    connect(cmdTV, &QAction::triggered, this, [this] {
        if (FMarket)
            ShowBFVideo(FMarket.get());
    });
    btnTV = new QToolButton(header);
    btnTV->setObjectName(QStringLiteral("btnTV"));
    btnTV->setDefaultAction(cmdTV);
    btnTV->setAutoRaise(true);
    btnTV->setFixedSize(22, 22);
    btnTV->hide();
    // At the left edge of the header.
    layout->insertWidget(0, btnTV);
}

void TMarketViewFrame::UpdateTVBtn()
{
    cmdTV->setEnabled(FMarket != nullptr);
    qint32 eventId = 0;
    // The locked access is a temporary that ends with this statement, so it is not held while
    // HasTVEvent runs. With no market the id stays 0 and the button is hidden.
    if (FMarket)
        eventId = FMarket->MarketInfo().ReadLocked()->EventId();
    btnTV->setVisible(FMarket && eventId > 0 && HasTVEvent(eventId));
}
