/*
 * Draws the balance panel and folds it down to its button and back. A click goes through
 * btnShowHideClick to SetCollapsed, which moves the fixed width from one end to the other in steps
 * with a pause after each, and changes FCollapsed only after the last one. UpdateArrow picks the
 * arrow from that flag, so it has to run after the change.
 */
#include "fr_balance.h"

#include <model/clock.h>
#include <model/translation.h>
#include <ui/controls/desktop_helpers.h>
#include <ui/controls/icon_font_image_list.h>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr char32_t ChevronLeftGlyph = 0xF0141;
constexpr char32_t ChevronRightGlyph = 0xF0142;

} // namespace

QImage BalanceArrowImage(bool left, const QColor& colour, int side)
{
    return RenderIconGlyph(left ? ChevronLeftGlyph : ChevronRightGlyph, colour, side, side);
}

TBalanceFrame::TBalanceFrame(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BalanceFrame"));
    setFixedHeight(FrameHeight);

    FShowHide = new QToolButton(this);
    FShowHide->setObjectName(QStringLiteral("btnShowHide"));
    FShowHide->setToolTip(TranslateText(QStringLiteral("Show/Hide Balance")));
    FShowHide->setAutoRaise(true);
    FShowHide->setFixedSize(ButtonWidth, FrameHeight);
    FShowHide->setIconSize(QSize(ButtonWidth, ButtonWidth));
    connect(FShowHide, &QToolButton::clicked, this, &TBalanceFrame::btnShowHideClick);

    FBackground = new QFrame(this);
    FBackground->setObjectName(QStringLiteral("plBackground"));
    FBackground->setFrameShape(QFrame::StyledPanel);
    FTotalBalance = new QLabel(TranslateText(QStringLiteral("Total balance:")), FBackground);
    FTotalBalance->setObjectName(QStringLiteral("lbTotalBalance"));
    auto* inner = new QHBoxLayout(FBackground);
    inner->setContentsMargins(6, 0, 6, 0);
    inner->addWidget(FTotalBalance);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(FShowHide);
    layout->addWidget(FBackground, 1);
    UpdateArrow();
}

TBalanceFrame::~TBalanceFrame() = default;

void TBalanceFrame::UpdateArrow()
{
    const QColor colour = FShowHide->palette().color(QPalette::ButtonText);
    FShowHide->setIcon(QPixmap::fromImage(BalanceArrowImage(!FCollapsed, colour, ButtonWidth)));
}

void TBalanceFrame::changeEvent(QEvent* event)
{
    // The arrow is a pixmap with the text colour drawn in, so it keeps the old colour until it is
    // rendered again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        UpdateArrow();
}

void TBalanceFrame::SetStepWidth(int width)
{
    // The fixed width stops a surrounding layout from stretching the panel between steps; repaint
    // draws at once instead of waiting for the event loop.
    setFixedWidth(width);
    repaint();
}

void TBalanceFrame::SetCollapsed(bool value)
{
    if (value == FCollapsed)
        return;
    const int folded = FShowHide->width() + 1;
    // With 10 steps and a width of 200, folded is 17, span 183 and divisor 11: the widths run 200,
    // 184, 167 and so on to 51, then 17. The added one also keeps zero steps from dividing by
    // zero.
    const int divisor = FCollapseSteps + 1;
    if (value) {
        FExpandedWidth = width();
        const int span = FExpandedWidth - folded;
        for (int i = 0; i == 0 || i < FCollapseSteps; ++i) {
            SetStepWidth(FExpandedWidth - i * span / divisor);
            Clock().Sleep(FCollapseDelay);
        }
        SetStepWidth(folded);
    } else {
        // FExpandedWidth is already set here, since only a collapse makes FCollapsed true.
        const int span = FExpandedWidth - folded;
        for (int i = 0; i == 0 || i < FCollapseSteps; ++i) {
            SetStepWidth(i * span / divisor + folded);
            Clock().Sleep(FCollapseDelay);
        }
        SetStepWidth(FExpandedWidth);
    }
    FCollapsed = value;
    UpdateArrow();
    update();
}

void TBalanceFrame::btnShowHideClick()
{
    TBusyCursor busy;
    SetCollapsed(!FCollapsed);
}
