/*
 * Keeps a row of ladder columns inside a scroll area and lays a message label over its viewport.
 * FLadders and the row layout hold the columns in the same order, so adding and removing must
 * change both together. SetLadderCount works only at the right end, through AddLadder and
 * RemoveLadder, while the event filter keeps the label as wide as the viewport.
 */
#include "fr_ladder_view.h"

#include "fr_ladder.h"

#include <model/translation.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

TLadderViewFrame::TLadderViewFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("LadderViewFrame1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    FRow = new QWidget(ScrollBox1);
    FRow->setObjectName(QStringLiteral("plLadders"));
    FRowLayout = new QHBoxLayout(FRow);
    FRowLayout->setContentsMargins(0, 0, 0, 0);
    FRowLayout->setSpacing(0);
    // The stretch stays the last layout item and takes the spare width, so AddLadder has to insert
    // in front of it.
    FRowLayout->addStretch(1);
    ScrollBox1->setWidget(FRow);
    layout->addWidget(ScrollBox1);

    // The label's parent is the viewport, not FRow, so it stays in place when the columns scroll.
    lbLadderUnavailable = new QLabel(TranslateText(QLatin1String(LadderUnavailableText)), ScrollBox1->viewport());
    lbLadderUnavailable->setObjectName(QStringLiteral("lbLadderUnavailable"));
    lbLadderUnavailable->setAlignment(Qt::AlignCenter);
    lbLadderUnavailable->setWordWrap(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(16);
    lbLadderUnavailable->setFont(font);
    lbLadderUnavailable->hide();
    ScrollBox1->viewport()->installEventFilter(this);
    PlaceUnavailableLabel();
}

TLadderViewFrame::~TLadderViewFrame() { ScrollBox1->viewport()->removeEventFilter(this); }

bool TLadderViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize)
        PlaceUnavailableLabel();
    return QFrame::eventFilter(watched, event);
}

void TLadderViewFrame::PlaceUnavailableLabel()
{
    lbLadderUnavailable->setGeometry(0, 34, ScrollBox1->viewport()->width(), 57);
    lbLadderUnavailable->raise();
}

TLadderFrame* TLadderViewFrame::AddLadder()
{
    QSet<QString> used;
    for (const TLadderFrame* ladder : FLadders)
        used.insert(ladder->objectName());
    int number = 1;
    while (used.contains(QStringLiteral("LadderFrame%1").arg(number)))
        ++number;
    auto* ladder = new TLadderFrame(FRow);
    ladder->setObjectName(QStringLiteral("LadderFrame%1").arg(number));
    // Before the push_back LadderCount() is the stretch's own index: with three columns the new
    // one goes in at 3 and the stretch moves to 4.
    FRowLayout->insertWidget(LadderCount(), ladder);
    FLadders.push_back(ladder);
    return ladder;
}

void TLadderViewFrame::RemoveLadder(int index)
{
    // GetLadder throws on an index out of range, before the list or the layout has changed.
    TLadderFrame* ladder = GetLadder(index);
    FLadders.erase(FLadders.begin() + index);
    FRowLayout->removeWidget(ladder);
    delete ladder;
}

void TLadderViewFrame::SetLadderCount(int count)
{
    // A negative count is treated as zero, which keeps this loop from running on an empty list.
    while (LadderCount() > std::max(count, 0))
        RemoveLadder(LadderCount() - 1);
    while (LadderCount() < count)
        AddLadder();
}

int TLadderViewFrame::IndexOf(const TLadderFrame* ladder) const
{
    for (int i = 0; i < LadderCount(); ++i)
        if (FLadders[static_cast<std::size_t>(i)] == ladder)
            return i;
    return -1;
}
