/*
 * Paints a tennis board, a soccer board with a match timeline and a small text grid, and runs the
 * hint window that the last two show over themselves. Setting a score, name or cell stores the
 * value and schedules a repaint; the paint handlers then work out positions afresh from the
 * current font, width and stored values, with the score boards' geometry taken from the layout
 * functions. On the soccer board painting and hint lookup share GoalRect and CardRect, so the
 * pointer meets an item exactly where it is drawn. AdjustHeight ties a widget's height to its
 * font, and the constructors, font changes and setters that alter the number of rows call it.
 */
#include <ui/marketview/score_boards.h>

#include <model/color_utils.h>
#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/format_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/marketview/score_board_layout.h>

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

const QColor BoardColor(0x33, 0x33, 0x33);
const QColor ScoreAreaColor(0x23, 0x23, 0x23);
const QColor LiveGreen(0x10, 0xD4, 0x40);
const QColor DarkGreen(0x00, 0x80, 0x00);
const QColor CompetitionColor(0xE0, 0xE0, 0xE0);
const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Grey(0x80, 0x80, 0x80);

// The dates a board shows start after 1 January 2019.
const TDateTime BoardDatesFrom = EncodeDate(2019, 1, 1);

// The full line height of a font, the unit from which the rows, margins and columns of the boards
// are derived.
int TextHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

// A QFont holds its size either in points or in pixels, and pointSizeF() is not positive for a
// pixel-sized font, so the unit in use is the one scaled. A 12 px font times 2/3 becomes 8 px; the
// floor of 1 keeps a tiny font from rounding to a pixel size of 0.
QFont Scaled(QFont font, double factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, static_cast<int>(std::nearbyint(font.pixelSize() * factor))));
    return font;
}

// Text drawn with its top at y, or centred in a row.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text)
{
    // drawText places the baseline at its y, so the ascent is added to turn a top edge into a
    // baseline.
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

// A 30 px text in a 40 px box starting at 10 is drawn from 15. Text wider than the box gets a
// negative offset and sticks out on both sides, since nothing is clipped here.
void DrawTextCentredIn(QPainter& painter, const QRect& box, const QString& text)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int x = box.left() + (box.width() - metrics.horizontalAdvance(text)) / 2;
    const int y = box.top() + (box.height() - metrics.height()) / 2;
    DrawTextAt(painter, x, y, text);
}

// Only the vertical position is centred; x is used as the left edge, so right-aligned callers
// subtract the text width themselves.
void DrawTextMiddle(QPainter& painter, int x, const QRect& row, const QString& text)
{
    const int y = row.top() + (row.height() - painter.fontMetrics().height()) / 2;
    DrawTextAt(painter, x, y, text);
}

QColor ToColor(TColor color)
{
    return ToQColor(color);
}

} // namespace

// ---- Hint window ------------------------------------------------------------------------------

void TBoardHint::Show(const QString& text, const QPoint& globalPointer, int maxWidth)
{
    // The label is made on the first call and reused while the pointer moves, until Hide destroys
    // it. Having no parent, it is owned by the unique_ptr alone and is positioned in screen
    // coordinates.
    if (!FWindow) {
        FWindow = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        FWindow->setObjectName(QStringLiteral("BoardHint"));
        // Plain text keeps a name containing markup characters from being read as rich text.
        FWindow->setTextFormat(Qt::PlainText);
        FWindow->setMargin(3);
        FWindow->setAutoFillBackground(true);
        FWindow->setForegroundRole(QPalette::ToolTipText);
        FWindow->setBackgroundRole(QPalette::ToolTipBase);
    }
    FWindow->setText(text);
    // The floor of 50 keeps the hint usable on a very narrow board.
    FWindow->setMaximumWidth(std::max(maxWidth, 50));
    // The size must be settled before the move, because the top edge is computed from the height:
    // with the pointer at y 500 and a label 20 high, the top goes to 476 and the bottom to 496.
    FWindow->adjustSize();
    FWindow->move(globalPointer.x(), globalPointer.y() - 4 - FWindow->height());
    FWindow->show();
}

void TBoardHint::Hide()
{
    // Destroying the label is what marks the hint as hidden: Text() then returns an empty string
    // and Window() null. Calling this with no hint shown does nothing.
    FWindow.reset();
}

QString TBoardHint::Text() const
{
    return FWindow ? FWindow->text() : QString();
}

QWidget* TBoardHint::Window() const
{
    return FWindow.get();
}

// ---- Ball -------------------------------------------------------------------------------------

QImage SoccerBallPicture(const QString& name)
{
    // The size is read after the five characters of "BALL_", so "BALL_24" gives 24. A name without
    // a positive number there falls back to 12.
    const int size = name.mid(5).toInt() > 0 ? name.mid(5).toInt() : 12;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the corners outside the ball must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset leaves room for the outer half of a 1 px outline. The pen grows with
    // the picture, from 1 px at size 12 to 2 px at size 24.
    const QRectF ball(0.5, 0.5, size - 1.0, size - 1.0);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), std::max(1.0, size / 12.0)));
    painter.setBrush(Qt::white);
    painter.drawEllipse(ball);
    // A black pentagon in the middle and its five seams.
    const QPointF centre = ball.center();
    const double r = size * 0.2;
    QPolygonF pentagon;
    for (int i = 0; i < 5; ++i) {
        // The first corner is at -90 degrees, straight up because y grows downwards, and the
        // others follow in steps of 72 degrees.
        const double a = -M_PI / 2 + i * 2 * M_PI / 5;
        pentagon << centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawPolygon(pentagon);
    // Each seam runs outwards from a corner to 2.2 times its distance from the centre, 0.44 of the
    // size. At size 12 that is 5.28, just inside the ball's radius of 5.5.
    for (const QPointF& corner : pentagon)
        painter.drawLine(corner, centre + (corner - centre) * 2.2);
    return image;
}

// ---- Tennis -----------------------------------------------------------------------------------

TTennisScoreBoard::TTennisScoreBoard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TennisScoreBoard"));
    // Qt does not erase the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle before drawing anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The height of 10 is provisional: AutoSize starts on, so AdjustHeight replaces it at once.
    resize(400, 10);
    AdjustHeight();
}

// An equal value returns early, so feeding the board the same data repeatedly causes no repaints.
template <class T> void TTennisScoreBoard::Store(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    update();
}

void TTennisScoreBoard::SetPlayer1Name(const QString& value)
{
    Store(FPlayer1Name, value);
}
void TTennisScoreBoard::SetPlayer2Name(const QString& value)
{
    Store(FPlayer2Name, value);
}
void TTennisScoreBoard::SetPlayer1SetScores(const QString& value)
{
    Store(FPlayer1SetScores, value);
}
void TTennisScoreBoard::SetPlayer2SetScores(const QString& value)
{
    Store(FPlayer2SetScores, value);
}
void TTennisScoreBoard::SetPlayer1PointsWon(const QString& value)
{
    // Trimming happens before the comparison, so "40 " after "40" counts as unchanged, and stray
    // blanks cannot shift the centred text.
    Store(FPlayer1PointsWon, value.trimmed());
}
void TTennisScoreBoard::SetPlayer2PointsWon(const QString& value)
{
    Store(FPlayer2PointsWon, value.trimmed());
}
void TTennisScoreBoard::SetServing(TTennisServing value)
{
    Store(FServing, value);
}
void TTennisScoreBoard::SetStatus(TTennisStatus value)
{
    Store(FStatus, value);
}
void TTennisScoreBoard::SetEventTime(TDateTime value)
{
    Store(FEventTime, value);
}
void TTennisScoreBoard::SetCompetitionName(const QString& value)
{
    Store(FCompetitionName, value);
}

void TTennisScoreBoard::SetAutoSize(bool value)
{
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    AdjustHeight();
}

// Three text rows: one for each player and one for the time, the competition and the column
// captions. setFixedHeight sets both the minimum and the maximum, so both are released when
// AutoSize is off.
void TTennisScoreBoard::AdjustHeight()
{
    if (FAutoSize) {
        setFixedHeight(3 * TextHeight(font()));
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// The row height comes from the font, so a new font needs a new widget height as well as a
// repaint.
void TTennisScoreBoard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        AdjustHeight();
    QWidget::changeEvent(event);
}

void TTennisScoreBoard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BoardColor);
    painter.setFont(font());
    painter.setPen(Qt::white);
    // The placeholder stands in for an empty name from here on, so the server's dot is measured
    // against the text really drawn.
    const QString name1 = FPlayer1Name.isEmpty() ? QStringLiteral("Player #1") : FPlayer1Name;
    const QString name2 = FPlayer2Name.isEmpty() ? QStringLiteral("Player #2") : FPlayer2Name;
    const QFontMetrics metrics = painter.fontMetrics();
    const int h = metrics.height();
    const int l = h / 4;
    DrawTextAt(painter, l, 0, name1);
    DrawTextAt(painter, l, h, name2);
    // The server's dot right after the name.
    if (FStatus == stInProgress && FServing != tsNone) {
        // The dot is centred in a square of one text height that follows the name. With h = 18 it
        // is 6 px across and sits 6 px in from the square's left and top.
        const int d = h / 3;
        const int row = FServing == tsPlayer1 ? 0 : 1;
        const int nameWidth = metrics.horizontalAdvance(FServing == tsPlayer1 ? name1 : name2);
        const int x1 = l + nameWidth + (h - d) / 2;
        const int y1 = row * h + (h - d) / 2;
        // The saved state keeps the dot's pen, brush and antialiasing out of the drawing that
        // follows.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(LiveGreen);
        painter.drawEllipse(QRect(x1, y1, d, d));
        painter.restore();
    }
    // Both players get the same column count, so their sets line up even when one text names fewer
    // sets than the other.
    const int n = TennisSetColumnCount(FPlayer1SetScores, FPlayer2SetScores);
    const TTennisSets sets1 = TennisSets(FPlayer1SetScores, n);
    const TTennisSets sets2 = TennisSets(FPlayer2SetScores, n);
    // With h = 16 and 3 set columns the area takes 3 * 32 + 64 = 160 px, so on a board 400 wide it
    // starts at 240. It is filled after the names, so a long name disappears under it instead of
    // running into the scores.
    const int x0 = TennisScoreAreaLeft(width(), n, h);
    painter.fillRect(QRect(x0, 0, width() - x0, height()), ScoreAreaColor);
    const QRect thirdRow(0, 2 * h, width(), h);
    if (!FCompetitionName.isEmpty()) {
        QFont italic = font();
        italic.setItalic(true);
        painter.setFont(italic);
        painter.setPen(CompetitionColor);
        // The width is measured after the italic font is set, because the text is right-aligned to
        // end l pixels before the score area.
        const int w = painter.fontMetrics().horizontalAdvance(FCompetitionName);
        DrawTextMiddle(painter, x0 - l - w, thirdRow, FCompetitionName);
        painter.setFont(font());
    }
    const QFont small = Scaled(font(), 2.0 / 3);
    const bool live = FStatus == stInProgress;
    for (int i = 0; i < n; ++i) {
        const QRect column(x0 + i * 2 * h, 0, 2 * h, h);
        const auto drawSet = [&](const TTennisSets& sets, int row) {
            // A player whose text names fewer sets than there are columns leaves the remaining
            // ones blank.
            if (i >= sets.Shown.size())
                return;
            // During play the last set the text names is the current one and is green: "6,4,2" has
            // a count of 3, so column index 2 is highlighted. The count may exceed the columns
            // drawn, and then no column matches.
            painter.setPen(live && i == sets.Count - 1 ? LiveGreen : QColor(Qt::white));
            DrawTextCentredIn(painter, column.translated(0, row * h), sets.Shown[i].trimmed());
        };
        // The font is set again on each pass because the column number below leaves the small one
        // selected.
        painter.setFont(font());
        drawSet(sets1, 0);
        drawSet(sets2, 1);
        painter.setFont(small);
        painter.setPen(Silver);
        DrawTextCentredIn(
            painter, QRect(column.left(), 2 * h, column.width(), h), QString::number(i + 1));
    }
    // The points column begins where the set columns end and is 4 * h wide, which takes it to the
    // right edge of the board.
    const int line = x0 + n * 2 * h;
    painter.setPen(Grey);
    painter.drawLine(line, 0, line, height());
    const QRect points(line, 0, 4 * h, h);
    painter.setFont(font());
    painter.setPen(live ? LiveGreen : QColor(Qt::white));
    DrawTextCentredIn(painter, points, FPlayer1PointsWon);
    DrawTextCentredIn(painter, points.translated(0, h), FPlayer2PointsWon);
    painter.setFont(small);
    painter.setPen(Silver);
    DrawTextCentredIn(painter, points.translated(0, 2 * h), QStringLiteral("Points"));
    // The quoted h in the format is a literal, so a time of 1:05 is drawn as 1h05. A finished
    // match shows a fixed word and its time is not used.
    if (live) {
        painter.setPen(LiveGreen);
        DrawTextMiddle(painter, l, thirdRow,
            FormatDateTime(
                QStringLiteral("h'h'nn"), FEventTime, GetEnglishSettings().FormatSettings()));
    } else {
        painter.setPen(Qt::white);
        DrawTextMiddle(painter, l, thirdRow, QStringLiteral("Finished"));
    }
}

// ---- Soccer -----------------------------------------------------------------------------------

TSoccerScoreBoard::TSoccerScoreBoard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SoccerScoreBoard"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held, and hovering would show no
    // hints.
    setMouseTracking(true);
    resize(400, 10);
    // The ball is drawn once for the screen scaling at construction; its size also decides the
    // size of the goal rectangles.
    FBall = SoccerBallPicture(SoccerBallName(ScaleToScreenDPI(12)));
    AdjustHeight();
}

// Defined here because destroying the hint's unique_ptr needs the complete QLabel, which the
// header only forward-declares.
TSoccerScoreBoard::~TSoccerScoreBoard() = default;

// Setters pass resize for the values HasTimeline reads, since a change there can add or remove the
// third row. The height is adjusted after the field is stored, so it sees the new value.
template <class T> void TSoccerScoreBoard::Store(T& field, const T& value, bool resize)
{
    if (field == value)
        return;
    field = value;
    if (resize)
        AdjustHeight();
    update();
}

void TSoccerScoreBoard::SetHomeTeamName(const QString& value)
{
    Store(FHomeTeamName, value);
}
void TSoccerScoreBoard::SetAwayTeamName(const QString& value)
{
    Store(FAwayTeamName, value);
}
void TSoccerScoreBoard::SetHomeTeamScore(int value)
{
    Store(FHomeTeamScore, value, true);
}
void TSoccerScoreBoard::SetAwayTeamScore(int value)
{
    Store(FAwayTeamScore, value, true);
}
void TSoccerScoreBoard::SetStatus(const QString& value)
{
    Store(FStatus, value, true);
}
void TSoccerScoreBoard::SetStartTime(TDateTime value)
{
    Store(FStartTime, value);
}
void TSoccerScoreBoard::SetCompetitionName(const QString& value)
{
    Store(FCompetitionName, value);
}

// Stored without a comparison, as the items have no equality operator, so each call repaints. The
// height stays as it is because HasTimeline looks at the scores and the status, not at the goal
// list.
void TSoccerScoreBoard::SetHomeGoals(const TGoalCollection& value)
{
    FHomeGoals = value;
    update();
}

void TSoccerScoreBoard::SetAwayGoals(const TGoalCollection& value)
{
    FAwayGoals = value;
    update();
}

void TSoccerScoreBoard::SetHomeCards(const TCardCollection& value)
{
    FHomeCards = value;
    update();
}

void TSoccerScoreBoard::SetAwayCards(const TCardCollection& value)
{
    FAwayCards = value;
    update();
}

void TSoccerScoreBoard::SetAutoSize(bool value)
{
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    AdjustHeight();
}

// The member name hides the free function of the same name, hence the leading colons.
int TSoccerScoreBoard::TextHeight() const
{
    return ::TextHeight(font());
}

// The status is tested untrimmed, so even blanks bring up the timeline. Items in the goal and card
// lists alone do not: at 0-0 with an empty status they are neither drawn nor hinted.
bool TSoccerScoreBoard::HasTimeline() const
{
    return !FStatus.isEmpty() || FHomeTeamScore > 0 || FAwayTeamScore > 0;
}

// With a text height of 16 a row is 24 px, so the board is 48 px high before the match and 72 px
// with the timeline.
void TSoccerScoreBoard::AdjustHeight()
{
    if (!FAutoSize) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    const TSoccerRows rows = SoccerRows(TextHeight());
    setFixedHeight((HasTimeline() ? 3 : 2) * rows.RowHeight);
}

void TSoccerScoreBoard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        AdjustHeight();
    QWidget::changeEvent(event);
}

// Finds how many items of this collection share the item's minute and which of them it is, counted
// in collection order. For minutes 10, 45, 45, 60 and index 2 this gives a count of 2 and k = 1,
// the second of two neighbouring places. The index must be valid; the item then matches itself, so
// the count is at least 1. Goals and cards of one minute are placed independently of each other.
template <class Item>
QRect TSoccerScoreBoard::ItemRect(
    const std::vector<Item>& items, int index, QSize size, int centreY) const
{
    const TSoccerRows rows = SoccerRows(TextHeight());
    const int minute = items[static_cast<size_t>(index)].Minute;
    int count = 0;
    int k = 0;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[static_cast<size_t>(i)].Minute != minute)
            continue;
        if (i == index)
            k = count;
        ++count;
    }
    const std::vector<int> centres
        = SoccerItemCentres(minute, count, size.width(), width(), rows.Margin);
    const int x = centres[static_cast<size_t>(k)];
    return QRect(x - size.width() / 2, centreY - size.height() / 2, size.width(), size.height());
}

// The side is recognised by the address of the collection, not by its contents. Callers must pass
// the reference returned by HomeGoals() or AwayGoals(); a copy, even an equal one, ends in the
// exception.
QRect TSoccerScoreBoard::GoalRect(const TGoalCollection& goals, int index) const
{
    const TSoccerRows rows = SoccerRows(TextHeight());
    if (&goals == &FHomeGoals)
        return ItemRect(goals, index, FBall.size(), SoccerHomeItemCentreY(rows));
    if (&goals == &FAwayGoals)
        return ItemRect(goals, index, FBall.size(), SoccerAwayItemCentreY(rows));
    throw std::logic_error("Unknown GoalItem!");
}

// Cards are 8 by 12 px before screen scaling, and the collection is recognised by address as in
// GoalRect.
QRect TSoccerScoreBoard::CardRect(const TCardCollection& cards, int index) const
{
    const TSoccerRows rows = SoccerRows(TextHeight());
    const QSize size(ScaleToScreenDPI(8), ScaleToScreenDPI(12));
    if (&cards == &FHomeCards)
        return ItemRect(cards, index, size, SoccerHomeItemCentreY(rows));
    if (&cards == &FAwayCards)
        return ItemRect(cards, index, size, SoccerAwayItemCentreY(rows));
    throw std::logic_error("Unknown CardItem!");
}

// Collections are searched in the order home goals, away goals, home cards, away cards, and the
// first one with a hit supplies the whole text. Several hits in that collection give one line
// each.
QString TSoccerScoreBoard::HintAt(const QPoint& point) const
{
    if (!HasTimeline())
        return {};
    QStringList lines;
    for (const TGoalCollection* goals : {&FHomeGoals, &FAwayGoals}) {
        for (int i = 0; i < static_cast<int>(goals->size()); ++i) {
            if (!GoalRect(*goals, i).contains(point))
                continue;
            const TGoalItem& goal = (*goals)[static_cast<size_t>(i)];
            // A goal in minute 23 reads 23' and, when the scorer is not blank, a comma and the
            // name.
            QString line = QString::number(goal.Minute) + QLatin1Char('\'');
            if (!goal.Scorer.trimmed().isEmpty())
                line += QStringLiteral(", ") + goal.Scorer.trimmed();
            lines << line;
        }
        if (!lines.isEmpty())
            return lines.join(QLatin1Char('\n'));
    }
    for (const TCardCollection* cards : {&FHomeCards, &FAwayCards}) {
        // The hits are gathered before any text is built, because the colour is named only when
        // several cards lie under the pointer. A yellow and a red in minute 70 then read "70',
        // yellow" and "70', red".
        std::vector<const TCardItem*> hits;
        for (int i = 0; i < static_cast<int>(cards->size()); ++i)
            if (CardRect(*cards, i).contains(point))
                hits.push_back(&(*cards)[static_cast<size_t>(i)]);
        for (const TCardItem* card : hits) {
            QString line = QString::number(card->Minute) + QLatin1Char('\'');
            if (hits.size() > 1)
                line += card->CardType == scRed ? QStringLiteral(", red")
                                                : QStringLiteral(", yellow");
            if (!card->FaultBy.trimmed().isEmpty())
                line += QStringLiteral(", ") + card->FaultBy.trimmed();
            lines << line;
        }
        if (!lines.isEmpty())
            return lines.join(QLatin1Char('\n'));
    }
    return {};
}

// The local position finds the item, while the screen position places the window. Each move over
// an item carries the hint along with the pointer.
void TSoccerScoreBoard::mouseMoveEvent(QMouseEvent* event)
{
    const QString hint = HintAt(event->position().toPoint());
    if (hint.isEmpty())
        FHint.Hide();
    else
        FHint.Show(hint, event->globalPosition().toPoint(), width());
    QWidget::mouseMoveEvent(event);
}

// No further move events come once the pointer has left, so the hint has to be closed here.
void TSoccerScoreBoard::leaveEvent(QEvent* event)
{
    FHint.Hide();
    QWidget::leaveEvent(event);
}

void TSoccerScoreBoard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), BoardColor);
    const TSoccerRows rows = SoccerRows(TextHeight());
    const int w = width();
    const int m = rows.Margin;
    const QRect row1(0, 0, w, rows.RowHeight);
    const QRect row2(0, rows.RowHeight, w, rows.RowHeight);
    // Drawn before the teams, so where the texts meet on a narrow board the names and the score
    // lie on top.
    if (!FCompetitionName.isEmpty()) {
        QFont italic = font();
        italic.setItalic(true);
        painter.setFont(italic);
        painter.setPen(CompetitionColor);
        DrawTextMiddle(painter, w - m - painter.fontMetrics().horizontalAdvance(FCompetitionName),
            row1, FCompetitionName);
    }
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QString home = FHomeTeamName.isEmpty() ? QStringLiteral("Team #1") : FHomeTeamName;
    const QString away = FAwayTeamName.isEmpty() ? QStringLiteral("Team #2") : FAwayTeamName;
    const QFontMetrics metrics = painter.fontMetrics();
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    // Before the match only two rows are used, the teams and the start time, and the early return
    // skips the score, the status and the timeline. AdjustHeight makes the same choice through
    // HasTimeline.
    if (!HasTimeline()) {
        const QString line = home + QStringLiteral(" v ") + away;
        DrawTextMiddle(painter, m, row1, line);
        // An unset start time of 0 lies before this date, which leaves the second row empty.
        if (FStartTime > BoardDatesFrom) {
            QFont small = font();
            // The size is taken from the line height, not from the font's own size: a line height
            // of 18 gives 12 px.
            small.setPixelSize(
                std::max(1, static_cast<int>(std::nearbyint(metrics.height() * 2.0 / 3))));
            painter.setFont(small);
            DrawTextMiddle(painter, m, row2,
                FormatDateTime(QStringLiteral("ddd d mmm, hh:nn"), FStartTime,
                    GetEnglishSettings().FormatSettings()));
        }
        return;
    }
    // Row 1: the teams and the score.
    int x = m;
    DrawTextMiddle(painter, x, row1, home);
    // The metrics were taken from the normal font, the one these three texts use, so each starts
    // one blank after the end of the previous one.
    x += metrics.horizontalAdvance(home) + blank;
    const QString score = QStringLiteral("%1-%2").arg(FHomeTeamScore).arg(FAwayTeamScore);
    painter.setPen(LiveGreen);
    DrawTextMiddle(painter, x, row1, score);
    x += metrics.horizontalAdvance(score) + blank;
    painter.setPen(Qt::white);
    DrawTextMiddle(painter, x, row1, away);
    // Row 2: the status.
    const QString status = FStatus.trimmed();
    // Only "HT" and "FT" are replaced by words; another status, such as a match minute, is drawn
    // as it stands. A finished match turns white while the rest stay green.
    if (!status.isEmpty()) {
        QFont small = font();
        small.setPixelSize(
            std::max(1, static_cast<int>(std::nearbyint(metrics.height() * 3.0 / 4))));
        painter.setFont(small);
        QString text = status;
        painter.setPen(LiveGreen);
        if (status == QLatin1String("HT")) {
            text = QStringLiteral("Half-time");
        } else if (status == QLatin1String("FT")) {
            text = QStringLiteral("Finished");
            painter.setPen(Qt::white);
        }
        DrawTextMiddle(painter, m, row2, text);
        painter.setFont(font());
    }
    painter.setPen(Qt::white);
    painter.drawLine(0, 2 * rows.RowHeight, w, 2 * rows.RowHeight);
    // The bars of both halves.
    const int barTop = 2 * rows.RowHeight + (rows.RowHeight - rows.Bar) / 2;
    // The bar is centred in the third row. With a row of 30 and a bar of 6 it runs from 60 + 12 =
    // 72 to 60 + 18 = 78.
    const int barBottom = 2 * rows.RowHeight + (rows.RowHeight + rows.Bar) / 2;
    // Fills part of one half with a vertical gradient; a length or height of zero draws nothing.
    const auto fillBar = [&](int left, double percent, const QColor& top, const QColor& bottom) {
        const int length = SoccerBarLength(w, m, percent);
        if (length <= 0 || barBottom <= barTop)
            return;
        QLinearGradient gradient(0, barTop, 0, barBottom);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(QRect(left, barTop, length, barBottom - barTop), gradient);
    };
    // Both halves are first laid down at full length as the empty track, and the green progress is
    // painted over them, so the order matters.
    fillBar(m, 100, Qt::white, Grey);
    fillBar(w / 2 + m, 100, Qt::white, Grey);
    const double progress = SoccerMatchProgress(FStatus);
    fillBar(m, SoccerFirstHalfFill(progress), LiveGreen, DarkGreen);
    // At half-time the progress is exactly 50, so the first bar is complete and the second is
    // still untouched.
    if (progress > 50)
        fillBar(w / 2 + m, SoccerSecondHalfFill(progress), LiveGreen, DarkGreen);
    // Goals and cards.
    for (const TGoalCollection* goals : {&FHomeGoals, &FAwayGoals})
        for (int i = 0; i < static_cast<int>(goals->size()); ++i)
            painter.drawImage(GoalRect(*goals, i).topLeft(), FBall);
    for (const TCardCollection* cards : {&FHomeCards, &FAwayCards}) {
        for (int i = 0; i < static_cast<int>(cards->size()); ++i) {
            // TColor holds red in its lowest byte, so 0x0000FF is red and 0x00FFFF is yellow.
            const TColor fill = (*cards)[static_cast<size_t>(i)].CardType == scRed
                ? TColor(0x0000FF)
                : TColor(0x00FFFF);
            const QRect card = CardRect(*cards, i);
            painter.fillRect(card, ToColor(fill));
            painter.setPen(ToColor(DarkenColor(fill, 60)));
            painter.setBrush(Qt::NoBrush);
            // drawRect with a thin pen covers one pixel more than its rectangle in each direction,
            // so the border is pulled in to stay on the card.
            painter.drawRect(card.adjusted(0, 0, -1, -1));
        }
    }
}

// ---- String table -----------------------------------------------------------------------------

TStringTable::TStringTable(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StringTable"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(400, 36);
    // The grid starts without any cells, and painting indexes the full default size, so the cells
    // must exist before the first paint.
    Resize();
    AdjustHeight();
}

TStringTable::~TStringTable() = default;

// Restores the rule the rest of the table relies on: FCells has FRowCount rows, each with
// FColCount texts, and there is one hint per column. Texts that still fit are kept, cut ones are
// lost and new ones are empty. Rows are resized first so that fresh rows are padded in the same
// loop.
void TStringTable::Resize()
{
    FCells.resize(static_cast<size_t>(std::max(FRowCount, 0)));
    for (QStringList& row : FCells) {
        while (row.size() > FColCount)
            row.removeLast();
        while (row.size() < FColCount)
            row.append(QString());
    }
    while (FColHints.size() > FColCount)
        FColHints.removeLast();
    while (FColHints.size() < FColCount)
        FColHints.append(QString());
}

// A negative count is ignored. The height depends on the rows alone, so it needs no adjustment
// here.
void TStringTable::SetColCount(int value)
{
    if (value == FColCount || value < 0)
        return;
    FColCount = value;
    Resize();
    update();
}

void TStringTable::SetRowCount(int value)
{
    if (value == FRowCount || value < 0)
        return;
    FRowCount = value;
    Resize();
    AdjustHeight();
    update();
}

void TStringTable::SetFontColor(const QColor& value)
{
    FFontColor = value;
    update();
}

void TStringTable::SetAutoSize(bool value)
{
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    AdjustHeight();
}

// The column comes first in the arguments but the row first in the storage. Neither index is
// checked, so both must lie within the current counts.
QString TStringTable::Cell(int col, int row) const
{
    return FCells[static_cast<size_t>(row)][col];
}

void TStringTable::SetCell(int col, int row, const QString& text)
{
    FCells[static_cast<size_t>(row)][col] = text;
    update();
}

QString TStringTable::ColHint(int col) const
{
    return FColHints[col];
}

// Hints are not painted, so no update is needed; the next mouse move over the header reads the new
// text.
void TStringTable::SetColHint(int col, const QString& text)
{
    FColHints[col] = text;
}

// The widest text of the column plus the width of two letters "a", and never less than a dash with
// that padding. If "a" is 7 px wide and the longest text 30, the column is 44. It is measured
// afresh on each call, so painting and the hint lookup agree after a change of text or font.
int TStringTable::ColWidth(int col) const
{
    const QFontMetrics metrics(font());
    const int pad = 2 * metrics.horizontalAdvance(QLatin1Char('a'));
    int widest = metrics.horizontalAdvance(QLatin1Char('-')) + pad;
    for (const QStringList& row : FCells)
        widest = std::max(widest, metrics.horizontalAdvance(row[col]) + pad);
    return widest;
}

void TStringTable::AdjustHeight()
{
    // Computed even with AutoSize off, because painting and the hint lookup use it in either case.
    // A text height of 16 gives rows of 24, and three of them make 72.
    FRowHeight = static_cast<int>(std::nearbyint(1.5 * ::TextHeight(font())));
    if (FAutoSize)
        setFixedHeight(std::max(1, FRowCount * FRowHeight));
}

void TStringTable::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        AdjustHeight();
    QWidget::changeEvent(event);
}

void TStringTable::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FBackgroundColor);
    painter.setFont(font());
    // The widths are measured once per paint and then used for the frame, the lines and the texts.
    std::vector<int> widths;
    int tableWidth = 0;
    for (int c = 0; c < FColCount; ++c) {
        widths.push_back(ColWidth(c));
        tableWidth += widths.back();
    }
    const int tableHeight = FRowCount * FRowHeight;
    painter.setPen(FGridLineColor);
    painter.setBrush(Qt::NoBrush);
    // The frame is one pixel short in each direction because the pen itself covers the last pixel.
    painter.drawRect(0, 0, tableWidth - 1, tableHeight - 1);
    for (int k = 1; k < FRowCount; ++k)
        painter.drawLine(0, k * FRowHeight, tableWidth - 1, k * FRowHeight);
    int x = 0;
    for (int c = 0; c < FColCount; ++c) {
        x += widths[static_cast<size_t>(c)];
        // A vertical line takes the last pixel of its column, so the final one coincides with the
        // right side of the frame.
        painter.drawLine(x - 1, 0, x - 1, tableHeight - 1);
    }
    painter.setPen(FFontColor);
    x = 0;
    for (int c = 0; c < FColCount; ++c) {
        for (int r = 0; r < FRowCount; ++r)
            DrawTextCentredIn(painter,
                QRect(x, r * FRowHeight, widths[static_cast<size_t>(c)], FRowHeight),
                FCells[static_cast<size_t>(r)][c]);
        x += widths[static_cast<size_t>(c)];
    }
}

void TStringTable::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    QString hint;
    // Only the first row carries hints; below it the text stays empty and the window is closed.
    if (point.y() >= 0 && point.y() < FRowHeight) {
        int left = 0;
        for (int c = 0; c < FColCount; ++c) {
            const int right = left + ColWidth(c);
            // The column's last pixel is the grid line and gives no hint. With columns 44 and 60
            // wide, x = 43 finds nothing and x = 44 belongs to the second column.
            if (point.x() >= left && point.x() < right - 1) {
                hint = FColHints[c];
                break;
            }
            left = right;
        }
    }
    if (hint.isEmpty())
        FHint.Hide();
    else
        FHint.Show(hint, event->globalPosition().toPoint(), 400);
    QWidget::mouseMoveEvent(event);
}

void TStringTable::leaveEvent(QEvent* event)
{
    FHint.Hide();
    QWidget::leaveEvent(event);
}
