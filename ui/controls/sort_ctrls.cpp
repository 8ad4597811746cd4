/*
 * Draws a label that mirrors a menu's checked sort key and direction, and opens that menu on a
 * click. Nothing is copied from the menu: text and arrow are read from its actions whenever they
 * are needed, so without a menu the bare caption and the up arrow remain. Painting records the key
 * it drew, and a timer compares that record with the menu to decide on a repaint. The text layout
 * reserves room for the arrow, which is then drawn right after the shown text.
 */
#include <ui/controls/sort_ctrls.h>

#include <ui/controls/dpi_utils.h>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

constexpr int RedrawIntervalMs = 250;

// The downward arrow from its base points at 96 dpi, scaled to the screen:
// the tip's x keeps the head's sides at 45 degrees; the right half mirrors
// the left about the tip.
QPolygon MakeDownArrow()
{
    const QPoint base[] = {{2, 0}, {2, 3}, {0, 3}, {3, 6}};
    QPoint points[7];
    for (int i = 0; i < 4; ++i)
        points[i] = QPoint(ScaleToScreenDPI(base[i].x()), ScaleToScreenDPI(base[i].y()));
    // Taken from the scaled points, not from the scaled 3, so rounding cannot skew the head.
    // Unscaled: 6 - 3 + 0 = 3, and the mirrored points are (6,3), (4,3) and (4,0).
    points[3].setX(points[3].y() - points[2].y() + points[2].x());
    const int tipX = points[3].x();
    points[4] = QPoint(2 * tipX - points[2].x(), points[2].y());
    points[5] = QPoint(2 * tipX - points[1].x(), points[1].y());
    points[6] = QPoint(2 * tipX - points[0].x(), points[0].y());
    return QPolygon(QList<QPoint>(std::begin(points), std::end(points)));
}

QPolygon MakeUpArrow()
{
    QPolygon up = MakeDownArrow();
    int largest = 0;
    for (const QPoint& point : up)
        largest = std::max(largest, point.y());
    // Flips within the same height: with a largest y of 6 the tip moves from 6 to 0 and the
    // shaft's end from 0 to 6.
    for (QPoint& point : up)
        point.setY(largest - point.y());
    return up;
}

} // namespace

TSortByCtrl::TSortByCtrl(QWidget* parent)
    : QWidget(parent)
    , FRedrawTimer(new QTimer(this))
    , FCaption(QStringLiteral("Sort by:"))
    , FColor(palette().color(QPalette::Base))
{
    // Without tracking, moves arrive only while a button is held and the hot frame would not
    // follow the cursor.
    setMouseTracking(true);
    FRedrawTimer->setInterval(RedrawIntervalMs);
    connect(FRedrawTimer, &QTimer::timeout, this, &TSortByCtrl::RedrawTimerTick);
    FRedrawTimer->start();
}

TSortByCtrl::~TSortByCtrl()
{
    FRedrawTimer->stop();
}

void TSortByCtrl::SetCaption(const QString& caption)
{
    if (caption != FCaption) {
        FCaption = caption;
        update();
    }
}

void TSortByCtrl::SetColor(const QColor& color)
{
    if (color != FColor) {
        FColor = color;
        update();
    }
}

const QPolygon& TSortByCtrl::DownArrow()
{
    // Built on the first call and kept, so the screen scale of that moment holds for the rest of
    // the process.
    static const QPolygon arrow = MakeDownArrow();
    return arrow;
}

const QPolygon& TSortByCtrl::UpArrow()
{
    static const QPolygon arrow = MakeUpArrow();
    return arrow;
}

// An action without the "GroupIndex" property reads as 0 and so counts as a sort key; the first
// checked one in menu order wins.
QAction* TSortByCtrl::CheckedItem() const
{
    if (!FDropDownMenu)
        return nullptr;
    for (QAction* action : FDropDownMenu->actions())
        if (action->isChecked() && action->property("GroupIndex").toInt() == 0)
            return action;
    return nullptr;
}

QString TSortByCtrl::DisplayText() const
{
    QString text = FCaption;
    if (const QAction* item = CheckedItem(); item && !item->text().isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString(item->text()).remove(QLatin1Char('&'));
    }
    return text;
}

bool TSortByCtrl::ArrowDown() const
{
    if (!FDropDownMenu)
        return false;
    for (const QAction* action : FDropDownMenu->actions())
        if (action->isChecked() && action->property("GroupIndex").toInt() == 1)
            return action->property("Tag").toInt() == 0;
    return false;
}

int TSortByCtrl::TextWidth() const
{
    return fontMetrics().horizontalAdvance(FCaption);
}

QRect TSortByCtrl::HotRect() const
{
    return QRect(TextWidth(), 0, width() - TextWidth(), height());
}

void TSortByCtrl::RedrawTimerTick()
{
    if (CheckedItem() != FLastDrawnItem.data())
        update();
}

namespace {

// Leaves the arrow's width plus one letter "t" as a gap free on the right. With a control 200
// wide, an arrow of 7 and a "t" of 4, the right edge moves from 199 to 188, leaving 189 pixels for
// text.
QRect TextRect(const QWidget& control, const QPolygon& arrow)
{
    QRect area = control.rect();
    area.setRight(area.right() - arrow.boundingRect().width() - control.fontMetrics().horizontalAdvance(QLatin1Char('t')));
    return area;
}

} // namespace

QString TSortByCtrl::ShownText() const
{
    const QRect area = TextRect(*this, ArrowDown() ? DownArrow() : UpArrow());
    return fontMetrics().elidedText(DisplayText(), Qt::ElideRight, std::max(area.width(), 0));
}

void TSortByCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FColor);
    if (FHot) {
        const QRect hot = HotRect().adjusted(0, 0, -1, -1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(hot.topLeft(), hot.topRight());
        painter.drawLine(hot.topLeft(), hot.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(hot.bottomLeft(), hot.bottomRight());
        painter.drawLine(hot.topRight(), hot.bottomRight());
    }
    const QPolygon& arrow = ArrowDown() ? DownArrow() : UpArrow();
    const QRect arrowBox = arrow.boundingRect();
    const int letterT = fontMetrics().horizontalAdvance(QLatin1Char('t'));
    const QRect textRect = TextRect(*this, arrow);
    const QString text = ShownText();
    const int measured = fontMetrics().horizontalAdvance(text);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    // The arrow follows the measured text instead of sitting at the right edge. The translation
    // stays in force, so anything drawn after it would be shifted too.
    painter.translate(measured + letterT, (height() - arrowBox.height()) / 2);
    painter.drawPolygon(arrow);
    FLastDrawnItem = CheckedItem();
}

void TSortByCtrl::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (FDropDownMenu)
        FDropDownMenu->popup(mapToGlobal(QPoint(0, height())));
}

void TSortByCtrl::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const bool hot = HotRect().contains(event->position().toPoint());
    // Repaints on moves inside the hot area and once more on the move that leaves it.
    if (hot || hot != FHot) {
        FHot = hot;
        update();
    }
}

// No move event reports the cursor leaving the control, so the frame has to be cleared here.
void TSortByCtrl::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    FHot = false;
    update();
}
