/*
 * Draws the small label of an indicator and links it to a popup menu. Setters that change the text
 * or frame, and font changes, resize the widget through PanelSize, whose margins must agree with
 * the insets in paintEvent. Mouse events switch the hover state and, before opening the menu or
 * running its default action, note this label on the menu, so that the item handlers can ask
 * PopupComponent which label they serve.
 */
#include <ui/charts/my_chart_panel.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QVariant>

namespace {

constexpr char PopupComponentProperty[] = "skelvorPopupComponent";

} // namespace

QWidget* PopupComponent(const QMenu* menu)
{
    // A menu without the property yields an empty QPointer, so the result is null, as it is for a
    // null menu.
    return menu ? qobject_cast<QWidget*>(
               menu->property(PopupComponentProperty).value<QPointer<QObject>>().data())
                : nullptr;
}

void SetPopupComponent(QMenu* menu, QWidget* component)
{
    // A guarded pointer: a label freed since reads as none.
    menu->setProperty(PopupComponentProperty, QVariant::fromValue(QPointer<QObject>(component)));
}

TMyChartPanel::TMyChartPanel(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    AdjustSize();
}

void TMyChartPanel::SetDataString(const QString& value)
{
    if (value == FDataString)
        return;
    FDataString = value;
    AdjustSize();
    update();
}

void TMyChartPanel::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    update();
}

void TMyChartPanel::SetDraw3D(bool value)
{
    if (value == FDraw3D)
        return;
    FDraw3D = value;
    AdjustSize();
    update();
}

QSize TMyChartPanel::PanelSize() const
{
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(FDataString);
    const int h = metrics.height();
    // The frame takes two pixels on each side and the text one on its left. A text of 40 by 13
    // gives 45 by 17 with the frame and 43 by 14 without.
    return FDraw3D ? QSize(w + 5, h + 4) : QSize(w + 3, h + 1);
}

void TMyChartPanel::AdjustSize()
{
    resize(PanelSize());
}

void TMyChartPanel::SetMouseOver(bool value)
{
    if (value == FMouseOver)
        return;
    FMouseOver = value;
    // Painted at once rather than queued, so the new shade shows before the caller goes on, for
    // example to open the menu.
    repaint();
}

void TMyChartPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The edges and the text colour derive from this shade too, so they follow the hover state.
    const TColor c = FMouseOver ? LightenColor(FColor, 32) : FColor;
    QRect area = rect();
    if (FDraw3D)
        area.adjust(2, 2, -2, -2);
    painter.fillRect(area, ToQColor(c));
    if (FDraw3D) {
        // Edges as exclusive right and bottom coordinates; each line leaves
        // out its end point.
        const int l = area.left();
        const int t = area.top();
        // QRect's right() is the last pixel inside, hence the + 1. For a 45 by 17 label, l and t
        // are 2, r is 43 and b is 15, so the outer lines fall on columns 0 and 44 and rows 0 and
        // 16.
        const int r = area.right() + 1;
        const int b = area.bottom() + 1;
        painter.setPen(ToQColor(LightenColor(c, 50)));
        DrawChartLine(painter, l - 1, b - 1, l - 1, t - 1);
        DrawChartLine(painter, l - 1, t - 1, r, t - 1);
        DrawChartLine(painter, l - 2, b, l - 2, t - 2);
        DrawChartLine(painter, l - 2, t - 2, r + 1, t - 2);
        painter.setPen(ToQColor(DarkenColor(c, 50)));
        DrawChartLine(painter, l - 1, b, r, b);
        DrawChartLine(painter, r, b, r, t - 2);
        DrawChartLine(painter, l - 2, b + 1, r + 1, b + 1);
        DrawChartLine(painter, r + 1, b + 1, r + 1, t - 3);
    }
    const QFontMetrics metrics(font());
    painter.setPen(ToQColor(ContrastTextColor(c)));
    painter.setFont(font());
    const int top = (height() - metrics.height()) / 2;
    painter.drawText(QRect(area.left() + 1, top, width(), metrics.height()),
        Qt::AlignLeft | Qt::AlignTop, FDataString);
}

void TMyChartPanel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    SetMouseOver(true);
}

void TMyChartPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    SetMouseOver(false);
}

void TMyChartPanel::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu takes the mouse: the label looks as it will once it is back.
    SetMouseOver(false);
    if (!FPopupMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // Noted before the menu opens, because popup() returns at once and the items run later.
    SetPopupComponent(FPopupMenu, this);
    FPopupMenu->popup(event->globalPos());
}

void TMyChartPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (!FPopupMenu)
        return;
    QAction* action = FPopupMenu->defaultAction();
    if (!action)
        return;
    // trigger() runs the handlers directly, so the subject must be set first here as well.
    SetPopupComponent(FPopupMenu, this);
    action->trigger();
}

void TMyChartPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustSize();
}

bool TMyChartPanel::IsPropertyStored(const TPropertyInfo& property) const
{
    // Inherited properties come first in Qt's numbering, so an index from QWidget's count upwards
    // belongs to this class: its own settings are stored, the widget's are not.
    return property.Property.propertyIndex() >= QWidget::staticMetaObject.propertyCount();
}
