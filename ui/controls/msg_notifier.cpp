/*
 * Paints a strip of timed messages and removes each when its time runs out or its close box is
 * clicked. Free functions compute layout and time, and the widget uses the same row rectangles for
 * painting and mouse hits. FMsgs holds messages oldest first while rows run newest first, so
 * indexes are mirrored between them. Rows reads FMetrics, so UpdateMetrics must run first when the
 * font or the retention may have changed. The timer starts in AddMsg and stops when the strip is
 * found empty.
 */
#include <ui/controls/msg_notifier.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <model/clock.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kTimerIntervalMs = 100;

// Time differences in whole milliseconds: a date-time of days is a double,
// and exactly ten seconds later must not come out a hair short of ten.
qint64 ElapsedMs(TDateTime time, TDateTime now)
{
    return std::llround((now - time) * MSecsPerDay);
}

} // namespace

TMsgMetrics MsgMetrics(const QFontMetrics& metrics, int retainMsgSecs)
{
    const int cx = metrics.horizontalAdvance(QLatin1Char('W'));
    const int cy = metrics.height();
    return {cx / 2, cy / 2, metrics.horizontalAdvance(QString::number(retainMsgSecs) + QLatin1Char('s')), 2 * cy};
}

std::vector<QRect> MsgRowRects(const QFontMetrics& metrics, const TMsgMetrics& m, int width, const std::vector<QString>& texts)
{
    const int textWidth = std::max(1, width - m.BtnW - m.TimeW - 2 * m.MrgnX);
    std::vector<QRect> rows;
    rows.reserve(texts.size());
    int top = 0;
    for (const QString& text : texts) {
        const int textHeight = metrics.boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), Qt::TextWordWrap, text).height();
        const QRect row(0, top, width, textHeight + 2 * m.MrgnY);
        rows.push_back(row);
        top = row.top() + row.height() - 1;
    }
    return rows;
}

// With BtnW 32, a 200 by 30 row at 0,0 gets the centre 184,15 and a half of 8: a 16 by 16 box at
// 176,7.
QRect MsgCloseBox(const QRect& row, const TMsgMetrics& m)
{
    const int centreX = row.left() + row.width() - m.BtnW / 2;
    const int centreY = (row.top() + row.top() + row.height()) / 2;
    const int half = m.BtnW / 4;
    return {centreX - half, centreY - half, 2 * half, 2 * half};
}

// With 10 seconds to keep, 999 ms passed gives 11 and 1000 ms gives 10; the result stops at 0.
int MsgSecondsLeft(TDateTime time, TDateTime now, int retainMsgSecs)
{
    // The whole part of the (negative) time passed, cut toward zero.
    const qint64 left = retainMsgSecs + 1 - ElapsedMs(time, now) / 1000;
    return static_cast<int>(std::max<qint64>(left, 0));
}

bool MsgExpired(TDateTime time, TDateTime now, int retainMsgSecs)
{
    // Multiplied in 64 bits, since a large number of seconds times 1000 would overflow an int.
    return ElapsedMs(time, now) >= qint64{retainMsgSecs} * 1000;
}

int MsgStripHeight(const std::vector<QRect>& rows)
{
    if (rows.empty())
        return 0;
    // Two rows of 30 give 1 + 29 + 29 = 59.
    int height = 1;
    for (const QRect& row : rows)
        height += row.height() - 1;
    return height;
}

TMsgNotifier::TMsgNotifier(QWidget* parent) : QWidget(parent)
{
    resize(600, 200);
    // Qt then no longer clears the background, so paintEvent must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Base);
    // Without tracking, moves arrive only while a button is held, and hovering would not highlight
    // a close box.
    setMouseTracking(true);
    FTimer.setInterval(kTimerIntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TMsgNotifier::TimerTick);
}

void TMsgNotifier::SetAutoSize(bool value)
{
    if (StoreChanged(FAutoSize, value))
        FitHeight();
}

void TMsgNotifier::AddMsg(const QString& msg, TMsgKind msgKind)
{
    // Each message has its own allocation, so its address stays valid as the vector grows; MsgRect
    // finds messages by that address.
    FMsgs.push_back(std::make_unique<TMsg>(TMsg{msg, Clock().Now(), msgKind}));
    FTimer.start();
    FitHeight();
    update();
}

void TMsgNotifier::UpdateMetrics()
{
    FMetrics = MsgMetrics(QFontMetrics(font()), FRetainMsgSecs);
}

std::vector<QRect> TMsgNotifier::Rows() const
{
    std::vector<QString> texts;
    texts.reserve(FMsgs.size());
    for (auto it = FMsgs.rbegin(); it != FMsgs.rend(); ++it)
        texts.push_back((*it)->Text);
    return MsgRowRects(QFontMetrics(font()), FMetrics, width(), texts);
}

QRect TMsgNotifier::MsgRect(const TMsg& msg) const
{
    const auto found = std::find_if(FMsgs.begin(), FMsgs.end(), [&](const auto& held) { return held.get() == &msg; });
    if (found == FMsgs.end())
        throw EMsgNotifier(QString::fromUtf16(kMsgNotFound));
    const auto rows = Rows();
    // Of three messages, the oldest has index 0 and so row 3 - 1 - 0 = 2.
    return rows[static_cast<std::size_t>(FMsgs.end() - 1 - found)];
}

// The row under the point, counted newest first; -1 for none.
int TMsgNotifier::RowIndexAt(QPoint pos, const std::vector<QRect>& rows) const
{
    // Neighbouring rows share a line; a point on it goes to the upper row, the first match.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contains(pos))
            return static_cast<int>(i);
    return -1;
}

void TMsgNotifier::FitHeight()
{
    if (!FAutoSize)
        return;
    UpdateMetrics();
    // The resize leads through resizeEvent back here. It settles because the row heights depend on
    // the width, which is kept, so the second call asks for the size already set.
    resize(width(), MsgStripHeight(Rows()));
}

void TMsgNotifier::Expire()
{
    const TDateTime now = Clock().Now();
    const auto before = FMsgs.size();
    std::erase_if(FMsgs, [&](const auto& msg) { return MsgExpired(msg->Time, now, FRetainMsgSecs); });
    if (FMsgs.size() != before)
        FitHeight();
    if (FMsgs.empty())
        FTimer.stop();
}

void TMsgNotifier::TimerTick()
{
    Expire();
    update();
}

void TMsgNotifier::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The widget still gets the release after a press inside it is dragged out; that must not
    // close anything.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QPoint pos = event->position().toPoint();
    UpdateMetrics();
    const auto rows = Rows();
    const int index = RowIndexAt(pos, rows);
    if (index >= 0 && MsgCloseBox(rows[static_cast<std::size_t>(index)], FMetrics).contains(pos)) {
        FMsgs.erase(FMsgs.end() - 1 - index);
        // Nothing left to count down.
        if (FMsgs.empty())
            FTimer.stop();
    }
    FitHeight();
    update();
}

void TMsgNotifier::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    FPointer = event->position().toPoint();
    UpdateMetrics();
    const auto rows = Rows();
    const int index = RowIndexAt(*FPointer, rows);
    QRect hot;
    if (index >= 0) {
        const QRect box = MsgCloseBox(rows[static_cast<std::size_t>(index)], FMetrics);
        if (box.contains(*FPointer))
            hot = box;
    }
    // FHotBox only decides when to repaint, so moves within one box cost nothing; paintEvent works
    // out the highlight from FPointer.
    if (hot != FHotBox) {
        FHotBox = hot;
        update();
    }
}

void TMsgNotifier::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    FPointer.reset();
    if (!FHotBox.isNull()) {
        FHotBox = {};
        update();
    }
}

void TMsgNotifier::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap the texts differently and so change the height needed.
    FitHeight();
}

void TMsgNotifier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setFont(font());
    UpdateMetrics();
    const TMsgMetrics& m = FMetrics;
    const TDateTime now = Clock().Now();
    const auto rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TMsg& msg = *FMsgs[FMsgs.size() - 1 - i];
        const QRect& row = rows[i];
        const int right = row.left() + row.width();
        const int bottom = row.top() + row.height();
        const TColor background = msg.Kind == mkError ? FErrorColor : FWarningColor;
        const QColor back = ToQColor(background);
        const QColor contrast = ToQColor(ContrastTextColor(background));
        DrawBox(painter, row, back, contrast);
        painter.setPen(contrast);

        const int textLeft = row.left() + m.MrgnX;
        // Keeps the right edge from passing the left one in a very narrow strip. The edges are
        // exclusive, hence the - 1 where QRect takes inclusive corner points.
        const int textRight = std::max(right - m.BtnW - m.TimeW - m.MrgnX, textLeft);
        painter.drawText(QRect(QPoint(textLeft, row.top() + m.MrgnY), QPoint(textRight - 1, bottom - m.MrgnY - 1)),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, msg.Text);
        painter.drawText(QRect(QPoint(right - m.BtnW - m.TimeW, row.top()), QPoint(right - m.BtnW - 1, bottom - 1)),
            Qt::AlignCenter | Qt::TextSingleLine,
            QString::number(MsgSecondsLeft(msg.Time, now, FRetainMsgSecs)) + QLatin1Char('s'));

        const QRect box = MsgCloseBox(row, m);
        const bool hot = FPointer && box.contains(*FPointer);
        DrawBox(painter, box, hot ? std::optional<QColor>(contrast) : std::nullopt, contrast);
        painter.setPen(hot ? back : contrast);
        const int l = box.left();
        const int t = box.top();
        const int r = box.left() + box.width();
        const int b = box.top() + box.height();
        painter.drawLine(l, t, r - 1, b - 1);
        painter.drawLine(r - 1, t, l, b - 1);
    }
}
