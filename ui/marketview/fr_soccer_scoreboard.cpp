/*
 * Builds a soccer score board with a side arrow that folds a table of statistics in and out
 * beneath it. Two independent states decide whether the table shows: the enabled flag, held in
 * FStatsEnabled, and the expanded state, held in the arrow button's "Tag" property. The table is
 * visible only when both are on, and each setter combines its new value with the other state. A
 * click runs through btnShowHideClick to SetStatsExpanded, and the frame then emits its own
 * signal.
 */
#include <ui/marketview/fr_soccer_scoreboard.h>

#include <ui/marketview/score_boards.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPolygon>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor BoardColor(0x33, 0x33, 0x33);

// Both strings are plain literals; the constructor copies them into the table's top row and column
// hints.
struct TStatsColumn {
    const char* Header;
    const char* Hint;
};

// The entry's position is the table column, so reordering entries moves the columns. The array
// length comes from StatsColumnCount, which has to change together with the list.
constexpr TStatsColumn StatsColumns[TSoccerScoreboardFrame::StatsColumnCount] = {
    {"", "Team Name"},
    {"Poss", "Ball Possession Time %"},
    {"Gls", "Goals"},
    {"Crnrs", "Corners"},
    {"RC", "Red Cards"},
    {"YC", "Yellow Cards"},
    {"YRC", "Yellow-Red Cards"},
    {"Att", "Attacks"},
    {"DAtt", "Dangerous Attacks"},
    {"ShOff", "Shots Off Target"},
    {"ShOn", "Shots On Target"},
    {"ShBl", "Shots Blocked"},
    {"ShTtl", "Shots Total"},
    {"Pen", "Penalties"},
    {"Subst", "Substitutions"},
    {"Inj", "Injures"},
    {"Svs", "Saves"},
    {"Tckls", "Tackles"},
    {"Pass", "Passes"},
};

} // namespace

// Draws a white triangle for the dark arrow panel. Pixmap y grows downwards, so the up arrow has
// its base at y 11 and its tip at y 5.
QPixmap SoccerStatsArrow(bool up)
{
    QPixmap picture(16, 16);
    // A new pixmap has undefined content, so it is cleared before the triangle is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPolygon arrow = up ? QPolygon({QPoint(3, 11), QPoint(13, 11), QPoint(8, 5)})
                              : QPolygon({QPoint(3, 5), QPoint(13, 5), QPoint(8, 11)});
    painter.drawPolygon(arrow);
    return picture;
}

TSoccerScoreboardFrame::TSoccerScoreboardFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("SoccerScoreboardFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    plScore = new QWidget(this);
    plScore->setObjectName(QStringLiteral("plScore"));
    auto* score = new QHBoxLayout(plScore);
    score->setContentsMargins(0, 0, 0, 0);
    score->setSpacing(0);
    plData = new QWidget(plScore);
    plData->setObjectName(QStringLiteral("plData"));
    auto* dataColumn = new QVBoxLayout(plData);
    dataColumn->setContentsMargins(0, 0, 0, 0);
    SoccerScoreBoard1 = new TSoccerScoreBoard(plData);
    SoccerScoreBoard1->setObjectName(QStringLiteral("SoccerScoreBoard1"));
    SoccerScoreBoard1->setFont(QFont(QStringLiteral("Tahoma"), 10));
    dataColumn->addWidget(SoccerScoreBoard1, 0, Qt::AlignTop);
    score->addWidget(plData, 1);
    plArrow = new QWidget(plScore);
    plArrow->setObjectName(QStringLiteral("plArrow"));
    plArrow->setFixedWidth(24);
    // Without this a plain child widget would not paint the window colour set in the palette
    // below.
    plArrow->setAutoFillBackground(true);
    QPalette arrowPalette = plArrow->palette();
    arrowPalette.setColor(QPalette::Window, BoardColor);
    plArrow->setPalette(arrowPalette);
    auto* arrow = new QVBoxLayout(plArrow);
    arrow->setContentsMargins(0, 0, 0, 0);
    arrow->addStretch(1);
    btnShowHide = new QToolButton(plArrow);
    btnShowHide->setObjectName(QStringLiteral("btnShowHide"));
    btnShowHide->setAutoRaise(true);
    btnShowHide->setFixedSize(24, 24);
    btnShowHide->setToolTip(QStringLiteral("Show/Hide Stats"));
    btnShowHide->setIcon(SoccerStatsArrow(true));
    // Tag 1 means expanded and must agree with the up arrow set just before it, as StatsExpanded
    // reads only the tag.
    btnShowHide->setProperty("Tag", 1);
    arrow->addWidget(btnShowHide);
    score->addWidget(plArrow);
    layout->addWidget(plScore);
    stStats = new TStringTable(this);
    stStats->setObjectName(QStringLiteral("stStats"));
    stStats->SetColCount(StatsColumnCount);
    // Row 0 takes the headers in the loop below; the other two rows get no text here.
    stStats->SetRowCount(3);
    stStats->SetBackgroundColor(BoardColor);
    stStats->SetGridLineColor(Qt::white);
    stStats->SetFontColor(Qt::white);
    stStats->setFont(QFont(QStringLiteral("Tahoma"), 8));
    for (int c = 0; c < StatsColumnCount; ++c) {
        stStats->SetCell(c, 0, QLatin1String(StatsColumns[c].Header));
        stStats->SetColHint(c, QLatin1String(StatsColumns[c].Hint));
    }
    layout->addWidget(stStats);
    // The toggle runs before the signal, so a receiver that asks StatsExpanded gets the new state.
    // A direct call to SetStatsExpanded emits nothing.
    connect(btnShowHide, &QToolButton::clicked, this, [this] {
        btnShowHideClick();
        emit ShowHideClicked();
    });
    FStatsEnabled = true;
    UpdateScorePanelSize();
}

// Hides or shows the arrow panel and the table but leaves the tag alone, so a table that was
// expanded when disabled comes back expanded when enabled again.
void TSoccerScoreboardFrame::SetStatsEnabled(bool value)
{
    if (FStatsEnabled == value)
        return;
    FStatsEnabled = value;
    plArrow->setVisible(value);
    stStats->setVisible(StatsExpanded() && value);
}

bool TSoccerScoreboardFrame::StatsExpanded() const
{
    return btnShowHide->property("Tag").toInt() == 1;
}

void TSoccerScoreboardFrame::SetStatsExpanded(bool value)
{
    if (StatsExpanded() == value)
        return;
    // While statistics are disabled the table stays hidden, yet the tag and picture still change
    // and take effect once SetStatsEnabled turns them on.
    stStats->setVisible(value && FStatsEnabled);
    btnShowHide->setProperty("Tag", value ? 1 : 0);
    btnShowHide->setIcon(SoccerStatsArrow(value));
    btnShowHide->update();
}

void TSoccerScoreboardFrame::UpdateScorePanelSize()
{
    // This copies the board's height at the moment of the call; after a later change of that
    // height it has to be called again.
    plScore->setFixedHeight(SoccerScoreBoard1->height());
}

void TSoccerScoreboardFrame::btnShowHideClick()
{
    SetStatsExpanded(!StatsExpanded());
}
