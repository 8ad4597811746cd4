/*
 * Lays out and paints a wrapping bar of chips, and removes a chip when its close button is
 * clicked. A change to the collection drops the measured text sizes and marks the rectangles
 * stale; a change of width or margins only marks the rectangles stale. Painting, hit testing and
 * size hints read the rectangles through FacetRects, which rebuilds what is missing, so they agree
 * on where a chip is. With automatic sizing on, that rebuild happens at once, because the bar's
 * height follows from the layout. The scroll area at the end is independent of the chips.
 */
#include <app/selector/facet_list_view.h>

#include <ui/controls/dpi_utils.h>

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QImage CloseButtonPicture(bool grey, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey ? QColor(120, 120, 120) : QColor(200, 40, 40));
    // The half pixel inset keeps the antialiased edge of the disc inside the image.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QPen cross(Qt::white, std::max(1.5, size / 7.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    // At size 12 the inset is 3.84, so each stroke of the cross runs from 3.84 to 8.16, and 12 / 7
    // makes it about 1.7 thick.
    const double inset = size * 0.32;
    painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return image;
}

QSize ChipSize(const QString& text, const QFontMetrics& metrics, int closeWidth)
{
    QString shown = text.trimmed();
    if (shown.isEmpty())
        shown = QStringLiteral("D");
    // The 12 is three gaps of 4: before the text, between text and button, and after the button.
    // paintEvent and ChipCloseRect rely on the same split, so change them together.
    return {metrics.horizontalAdvance(shown) + closeWidth + 12, metrics.height() + 8};
}

// With a width of 200, margins of 8 and three chips of 80 by 24, the first two land at x 8 and 90.
// The third would end at 252, past 192, so it wraps to x 8, y 34. A row's height is taken from the
// chip that wraps, which works because chips measured with one font are equally high.
std::vector<QRect> LayoutChips(const std::vector<QSize>& sizes, int clientWidth, const QMargins& margins)
{
    std::vector<QRect> rects;
    rects.reserve(sizes.size());
    int x = margins.left();
    int y = margins.top();
    for (const QSize& size : sizes) {
        if (x > margins.left())
            x += 2;
        // A chip that starts a row stays there even when it is too wide.
        if (x + size.width() > clientWidth - margins.right() && x > margins.left()) {
            y += size.height() + 2;
            x = margins.left();
        }
        rects.emplace_back(x, y, size.width(), size.height());
        x += size.width();
    }
    return rects;
}

// The last chip is in the bottom row, so it alone gives the height: at y 34 and 24 high with a
// bottom margin of 8, the bar is 66.
int ChipBarHeight(const std::vector<QRect>& rects, int emptyChipHeight, const QMargins& margins)
{
    if (rects.empty())
        return emptyChipHeight + margins.top() + margins.bottom();
    return rects.back().y() + rects.back().height() + margins.bottom();
}

QRect ChipCloseRect(const QRect& chip, QSize closeSize)
{
    return {chip.x() + chip.width() - closeSize.width() - 4, chip.y() + (chip.height() - closeSize.height()) / 2,
            closeSize.width(), closeSize.height()};
}

// ---- TFacetCollection ----------------------------------------------------------------

void TFacetCollection::SetItem(int index, const TFacet& value)
{
    FItems.at(static_cast<std::size_t>(index)) = value;
    Update();
}

TFacet& TFacetCollection::Add(const QString& text, std::any data)
{
    return Insert(Count(), text, std::move(data));
}

// An index below 0 inserts at the front and one past the end appends. The returned reference
// points into the vector, so it holds only until the next insertion or removal. Writing a new text
// through it does not measure the chip again; SetItem does.
TFacet& TFacetCollection::Insert(int index, const QString& text, std::any data)
{
    index = std::clamp(index, 0, Count());
    auto it = FItems.insert(FItems.begin() + index, TFacet{text, std::move(data)});
    const auto at = it - FItems.begin();
    Update();
    return FItems[static_cast<std::size_t>(at)];
}

// The index must be that of an existing chip, since erase does not check it.
void TFacetCollection::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
    Update();
}

void TFacetCollection::Clear()
{
    if (FItems.empty())
        return;
    FItems.clear();
    Update();
}

void TFacetCollection::Update()
{
    // FacetRects notices missing sizes by their count alone. A replaced text leaves the count as
    // it was, so the sizes must be emptied here.
    FView->FChipSizes.clear();
    FView->InvalidateRects();
}

// ---- TFacetListView ------------------------------------------------------------------

TFacetListView::TFacetListView(QWidget* parent)
    : QWidget(parent)
    , FFacetColor(palette().color(QPalette::ToolTipBase))
{
    const int margin = ScaleToScreenDPI(DefaultMargin);
    FMargins = QMargins(margin, margin, margin, margin);
    const int size = ScaleToScreenDPI(12);
    const qreal ratio = devicePixelRatioF();
    // The pictures are drawn in device pixels and tagged with the ratio: at ratio 2 a 12 unit
    // button is a 24 pixel image, and CloseButtonSize still gives 12.
    FCloseBtn = CloseButtonPicture(false, qRound(size * ratio));
    FCloseBtn.setDevicePixelRatio(ratio);
    FCloseBtnGrey = CloseButtonPicture(true, qRound(size * ratio));
    FCloseBtnGrey.setDevicePixelRatio(ratio);
    // Needed up front because FacetRects measures nothing while there are no chips, yet an empty
    // bar's height depends on this value.
    FEmptyChipHeight = ChipSize(QString(), QFontMetrics(font()), CloseButtonSize().width()).height();
    // Without tracking, moves arrive only while a button is held, and the hover picture would not
    // follow the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TFacetListView::~TFacetListView() = default;

void TFacetListView::SetAutoSize(bool value)
{
    FAutoSize = value;
    setSizePolicy(sizePolicy().horizontalPolicy(), value ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    InvalidateRects();
}

void TFacetListView::SetFacetColor(const QColor& value)
{
    FFacetColor = value;
    update();
}

void TFacetListView::SetMargins(const QMargins& value)
{
    FMargins = value;
    InvalidateRects();
}

void TFacetListView::InvalidateRects()
{
    // Must come before ApplyAutoSize, which reads the rectangles through sizeHint and would
    // otherwise get the old layout.
    FFacetRectsOk = false;
    ApplyAutoSize();
    update();
}

// The reference is to the cache itself, so its contents change with the next layout.
const std::vector<QRect>& TFacetListView::FacetRects()
{
    if (!FFacetRectsOk || FFacetRects.size() != FFacets.Items().size()) {
        // Texts are measured again only when the chips or the font change; a
        // resize only places them anew.
        if (FChipSizes.size() != FFacets.Items().size()) {
            const QFontMetrics metrics(font());
            FChipSizes.clear();
            FChipSizes.reserve(FFacets.Items().size());
            for (const TFacet& facet : FFacets.Items())
                FChipSizes.push_back(ChipSize(facet.Text, metrics, CloseButtonSize().width()));
            FEmptyChipHeight = ChipSize(QString(), metrics, CloseButtonSize().width()).height();
        }
        FFacetRects = LayoutChips(FChipSizes, width(), FMargins);
        FFacetRectsOk = true;
    }
    return FFacetRects;
}

// Setting the height can cause a resize, which comes back here through InvalidateRects. The
// comparison ends that loop, as the same width gives the same height again.
void TFacetListView::ApplyAutoSize()
{
    if (!FAutoSize)
        return;
    const int height = sizeHint().height();
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

QSize TFacetListView::sizeHint() const
{
    // The layout is a cache filled on demand, hence the cast. The height is the one for the
    // current width, not for the hinted width.
    auto* self = const_cast<TFacetListView*>(this);
    const auto& rects = self->FacetRects();
    return {FMargins.left() + FMargins.right() + 100, ChipBarHeight(rects, FEmptyChipHeight, FMargins)};
}

QSize TFacetListView::minimumSizeHint() const
{
    return {FMargins.left() + FMargins.right(), sizeHint().height()};
}

int TFacetListView::CloseButtonAt(const QPoint& pos)
{
    const auto& rects = FacetRects();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos) && ChipCloseRect(rects[i], CloseButtonSize()).contains(pos))
            return static_cast<int>(i);
    return -1;
}

void TFacetListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The widget is marked as painting all of its area, so the background has to be filled here.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& rects = FacetRects();
    const QSize closeSize = CloseButtonSize();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const QRect& chip = rects[i];
        painter.setPen(Qt::NoPen);
        painter.setBrush(FFacetColor);
        painter.drawRoundedRect(QRectF(chip), 4, 4);
        // The chip colour is light in both looks, so its text stays dark.
        painter.setPen(QColor(0, 0, 0));
        // Takes off what ChipSize added: a chip 80 wide with a button of 12 leaves 56 for the
        // text.
        const QRect textRect(chip.x() + 4, chip.y(), chip.width() - closeSize.width() - 12, chip.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         FFacets.Items()[i].Text.trimmed());
        const QRect close = ChipCloseRect(chip, closeSize);
        painter.drawImage(close, close.contains(FMousePos) ? FCloseBtn : FCloseBtnGrey);
    }
}

void TFacetListView::mouseMoveEvent(QMouseEvent* event)
{
    FMousePos = event->position().toPoint();
    update();
    QWidget::mouseMoveEvent(event);
}

void TFacetListView::leaveEvent(QEvent* event)
{
    // A point outside the widget, so that no button stays drawn as hovered.
    FMousePos = QPoint(-1, -1);
    update();
    QWidget::leaveEvent(event);
}

void TFacetListView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int index = CloseButtonAt(event->position().toPoint());
    if (index < 0)
        return;
    // The handler gets a reference into the collection, so it runs before the removal and must not
    // keep it. The index is already fixed, so adding or removing chips in the handler would make
    // it mean another chip.
    if (OnBeforeRemoveFacet)
        OnBeforeRemoveFacet(this, FFacets.GetItem(index));
    FFacets.Delete(index);
    if (OnAfterRemoveFacet)
        OnAfterRemoveFacet(this);
    update();
}

void TFacetListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    InvalidateRects();
}

void TFacetListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font leaves the chip count unchanged, so the old sizes have to be dropped by hand.
        FChipSizes.clear();
        FEmptyChipHeight = ChipSize(QString(), QFontMetrics(font()), CloseButtonSize().width()).height();
        InvalidateRects();
    }
}

// ---- TMyScrollBox ---------------------------------------------------------------------

TMyScrollBox::TMyScrollBox(QWidget* parent)
    : QScrollArea(parent)
{
}

bool TMyScrollBox::focusNextPrevChild(bool next)
{
    if (FScrollInView)
        return QScrollArea::focusNextPrevChild(next);
    // The plain widget's focus move, without the scroll area's ensureVisible.
    return QWidget::focusNextPrevChild(next); // NOLINT(bugprone-parent-virtual-call)
}
