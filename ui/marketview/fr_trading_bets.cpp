/*
 * Shows a market's trading pairs as rows with a selection name, back odds and stakes, and lay odds
 * and stakes. UpdateViewNew2 copies pairs and pending bets out of the market under read locks, so
 * measuring, painting and selection queries work on the copies without locking. Each list item's
 * data pointer holds a TPairInfo owned by this frame, tied to its market pair by id. BackLines and
 * LayLines turn a pair into text lines, and row height, drawing and change detection all use them,
 * so they agree. A timer flips the flash phase for pairs at risk, and the event filter handles
 * layout, focus, deselection and the context menu.
 */
#include "fr_trading_bets.h"

#include <automation/auto_market.h>
#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/color_utils.h>
#include <model/contender.h>
#include <model/number_format.h>
#include <model/trading_pair.h>
#include <model/translation.h>
#include <model/view_settings.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/my_list_box2.h>
#include <ui/controls/paint_utils.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/trading/market_grid.h>

#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int HeaderHeight = 17;

// Compares odds with a tolerance, since doubles may differ by rounding: 2.5 and 2.5004 count as
// equal, 2.50 and 2.52 do not.
bool SameOdds(double a, double b) { return std::fabs(a - b) <= 0.001; }

QFont Styled(QFont font, bool bold, bool underline = false)
{
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// The first single bet of the pair: of its first back bet, else of its first
// lay bet.
const TSingleBet* FirstSingleBet(const TTradingPair& pair)
{
    for (const TExistingBets* bets : {&pair.BackBets(), &pair.LayBets()}) {
        if (bets->Count() == 0)
            continue;
        // The first side that has a bet decides the result. If that bet holds no single bets the
        // answer is null, and the other side is not tried.
        const TSingleBets& singles = bets->Items(0)->SingleBets();
        return singles.Count() > 0 ? singles.Items(0) : nullptr;
    }
    return nullptr;
}

} // namespace

TTradingBetsFrame::TTradingBetsFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("TradingBetsFrame1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The scroll area leaves the content's size alone, so Relayout sets it. Only sideways
    // scrolling is left to the area.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plContent = new QWidget;
    plContent->setObjectName(QStringLiteral("plTradingBetsContent"));
    ScrollBox1->setWidget(plContent);
    layout->addWidget(ScrollBox1);

    HeaderControl1 = new QHeaderView(Qt::Horizontal, plContent);
    HeaderControl1->setObjectName(QStringLiteral("HeaderControl1"));
    auto* model = new QStandardItemModel(0, 5, HeaderControl1);
    model->setHorizontalHeaderLabels({TranslateText(QStringLiteral("Selection")), TranslateText(QStringLiteral("Odds")),
                                      TranslateText(QStringLiteral("Stake")), TranslateText(QStringLiteral("Odds")),
                                      TranslateText(QStringLiteral("Stake"))});
    HeaderControl1->setModel(model);
    HeaderControl1->setSectionsClickable(false);
    HeaderControl1->setStretchLastSection(false);
    HeaderControl1->setMinimumSectionSize(8);
    for (int i = 0; i < 5; ++i)
        HeaderControl1->resizeSection(i, SectionWidths[i]);
    // Connected only after the initial widths are set: Relayout uses ListBox1, which is created
    // further down, so a resize signal from the loop above would come too early.
    connect(HeaderControl1, &QHeaderView::sectionResized, this, [this] {
        Relayout();
        ListBox1->viewport()->update();
    });

    ListBox1 = new TMyListBox2(plContent);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->SetBorderStyle(bsNone);
    ListBox1->OnMeasureItem = [this](TMyListBox2*, TMyListItem* item, int, int& height) {
        ListBox1MeasureItem(item, height);
    };
    ListBox1->OnCustomDrawItem = [this](TMyListBox2*, TMyListItem* item, QPainter& painter, const QRect& rect) {
        ListBox1CustomDrawItem(item, painter, rect);
    };
    ListBox1->OnClick = [this](TMyListBox2*) { emit SelectionChanged(); };
    ListBox1->installEventFilter(this);
    ListBox1->viewport()->installEventFilter(this);
    // Relayout has to follow the size of the viewport, which the event filter learns from its
    // resize events.
    ScrollBox1->viewport()->installEventFilter(this);

    Timer1.setInterval(FlashIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();
    Relayout();
}

TTradingBetsFrame::~TTradingBetsFrame()
{
    Timer1.stop();
    // The child widgets are destroyed by the base class, after this class's members are gone.
    // Callbacks and filters are removed first so that none of them can reach a half-destroyed
    // frame.
    ListBox1->OnMeasureItem = nullptr;
    ListBox1->OnCustomDrawItem = nullptr;
    ListBox1->OnClick = nullptr;
    ListBox1->removeEventFilter(this);
    ListBox1->viewport()->removeEventFilter(this);
    ScrollBox1->viewport()->removeEventFilter(this);
    // The items hold raw TPairInfo pointers, so each is freed through DeleteItem. Going from the
    // end keeps the remaining indexes valid.
    while (ListBox1->Items().Count() > 0)
        DeleteItem(ListBox1->Items().Count() - 1);
}

// ---- Items ----------------------------------------------------------------------------------------

TPairInfo* TTradingBetsFrame::InfoOf(const TMyListItem* item) const
{
    // The data pointer is untyped, so the cast is right only as long as items in this list carry a
    // TPairInfo or null.
    return item ? static_cast<TPairInfo*>(item->Data()) : nullptr;
}

TPairInfo* TTradingBetsFrame::SelectedInfo() const
{
    return InfoOf(ListBox1->Selected());
}

// Frees the pair info before removing the row. The pointer is cleared in between, so that anything
// asking InfoOf during the removal gets null instead of freed memory. The index must be valid, as
// it is not checked here.
void TTradingBetsFrame::DeleteItem(int index)
{
    TMyListItem* item = ListBox1->Items().Items(index);
    delete InfoOf(item);
    item->SetData(nullptr);
    ListBox1->Items().Delete(index);
}

int TTradingBetsFrame::ItemCount() const
{
    return ListBox1->Items().Count();
}

// Returns the row's own copy of the pair, or null for an index out of range. The pointer ends with
// the row, so it should not be kept across UpdateViewNew2.
const TTradingPair* TTradingBetsFrame::ItemPair(int index) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    const TPairInfo* info = InfoOf(ListBox1->Items().Items(index));
    return info ? info->FPair.get() : nullptr;
}

// Brings the rows in line with the market: drops rows whose pair is gone, refreshes the copies of
// known pairs and appends new ones. Existing rows are kept rather than rebuilt, so their items
// stay the same objects from one refresh to the next. A null market is stored and the method
// returns before touching the rows.
void TTradingBetsFrame::UpdateViewNew2(const std::shared_ptr<TAutoMarket>& market)
{
    FMarket = market;
    if (!market)
        return;
    const bool hadSelection = ListBox1->Selected() != nullptr;
    bool changed = false;
    {
        auto pairs = market->TradingPairs().ReadLocked();
        TMyListItems& items = ListBox1->Items();
        // Walks backwards because DeleteItem shifts the later rows down. Rows without pair info go
        // too, which is why the search below can use info without a null test.
        for (int i = items.Count() - 1; i >= 0; --i) {
            const TPairInfo* info = InfoOf(items.Items(i));
            if (!info || !pairs->FindPairById(info->FOrigPairId)) {
                DeleteItem(i);
                changed = true;
            }
        }
        for (int p = 0; p < pairs->Count(); ++p) {
            const TTradingPair& source = (*pairs)[p];
            TPairInfo* found = nullptr;
            for (int i = 0; i < items.Count() && !found; ++i) {
                TPairInfo* info = InfoOf(items.Items(i));
                if (info->FOrigPairId == source.Id())
                    found = info;
            }
            if (found) {
                // The copy is refreshed in place, so a pointer obtained from GetSelectedPair still
                // points to the same object while its row exists.
                found->FPair->Assign(source);
                continue;
            }
            auto* info = new TPairInfo;
            info->FPair = std::make_unique<TTradingPair>();
            info->FPair->Assign(source);
            info->FOrigPairId = source.Id();
            items.Add()->SetData(info);
            changed = true;
        }
    }
    {
        // The pending bets are copied under a lock of their own, taken after the pairs' lock has
        // been released, so the two are never held together here.
        auto pending = market->PendingBets().ReadLocked();
        FPendingBets.Assign(*pending);
    }
    // Rows are measured and the list repainted only when a row came, went or
    // shows something else: most price refreshes change no pair.
    TMyListItems& items = ListBox1->Items();
    for (int i = 0; i < items.Count(); ++i)
        if (TPairInfo* info = InfoOf(items.Items(i))) {
            // Has to come after both copies, as the look includes offset lines taken from
            // FPendingBets.
            QString look = ItemLook(*info->FPair);
            if (look != info->FLook) {
                info->FLook = std::move(look);
                changed = true;
            }
        }
    if (changed)
        ListBox1->RemeasureItems();
    // Signals only a selection lost through a deleted row. Changes to the data of a pair that
    // stays selected are not reported here.
    if (hadSelection && !ListBox1->Selected())
        emit SelectionChanged();
}

// Joins what the row displays into one string, so that a plain comparison finds a visible change.
// Odds and stakes enter as formatted text, so a difference lost in formatting causes no repaint. A
// pair without trade info and not at risk gives the name, "|", "|-|", the currency sign, then "|"
// and the back lines, and "|" and the lay lines. Anything new that ListBox1CustomDrawItem draws
// from the data belongs here too, or its changes would not trigger the repaint.
QString TTradingBetsFrame::ItemLook(const TTradingPair& pair) const
{
    QString look;
    qint32 selectionId = 0;
    double handicap = 0;
    if (TMarketViewFrame* frame = MarketViewFrame(); frame && pair.GetSelectionInfo(selectionId, handicap))
        look = frame->GetContenderName(selectionId, handicap);
    look += QLatin1Char('|');
    // The count also marks that trade info exists, which matters because the second text line can
    // make the row taller.
    if (pair.TradeInfo())
        look += QString::number(pair.TradeInfo()->RepeatCountOnSuccess());
    look += IsPairAtRisk(pair) ? QLatin1String("|!|") : QLatin1String("|-|");
    look += GetAccountCurrencySymbol();
    const auto lines = [&look](const std::vector<TTradingBetLine>& side) {
        look += QLatin1Char('|');
        for (const TTradingBetLine& line : side) {
            look += FormatDecimal2(line.Odds);
            look += QLatin1Char('/');
            look += FormatDecimal2(line.Stake);
            look += line.Bold ? QLatin1Char('b') : QLatin1Char('-');
            look += line.Underline ? QLatin1Char('u') : QLatin1Char('-');
            look += QLatin1Char(';');
        }
    };
    lines(BackLines(pair));
    lines(LayLines(pair));
    return look;
}

void TTradingBetsFrame::SetConsolidated(bool value)
{
    if (FConsolidated == value)
        return;
    FConsolidated = value;
    // The market is held weakly, so it may have expired; then the flag is kept and the rows are
    // not refreshed.
    if (const std::shared_ptr<TAutoMarket> market = FMarket.lock())
        UpdateViewNew2(market);
}

// ---- Selection ------------------------------------------------------------------------------------

const TTradingPair* TTradingBetsFrame::GetSelectedPair() const
{
    const TPairInfo* info = SelectedInfo();
    return info ? info->FPair.get() : nullptr;
}

quint64 TTradingBetsFrame::GetSelectedOrigPairId() const
{
    const TPairInfo* info = SelectedInfo();
    return info ? info->FOrigPairId : 0;
}

// Finds the market's own pair behind the selected copy. The result belongs to the given
// collection, so it should be used only while the caller keeps that collection locked. Id 0 stands
// for no selection and gives null.
TTradingPair* TTradingBetsFrame::GetSelectedOrigPair(const TTradingPairs& pairs) const
{
    const quint64 id = GetSelectedOrigPairId();
    return id ? pairs.FindPairById(id) : nullptr;
}

bool TTradingBetsFrame::SelectedPairAnyMatched() const
{
    const TTradingPair* pair = GetSelectedPair();
    return pair && (HasMatchedBets(pair->BackBets()) || HasMatchedBets(pair->LayBets()));
}

bool TTradingBetsFrame::SelectedPairAnyUnmatched() const
{
    const TTradingPair* pair = GetSelectedPair();
    return pair && (HasUnmatchedBets(pair->BackBets()) || HasUnmatchedBets(pair->LayBets()));
}

bool TTradingBetsFrame::IsPairClosed() const
{
    const TTradingPair* pair = GetSelectedPair();
    // A profitable pair counts as closed here, even when the pair itself does not report
    // IsPairClosed.
    return pair && (pair->IsPairProfitable() || pair->IsPairClosed());
}

// ---- Lines ----------------------------------------------------------------------------------------

void TTradingBetsFrame::Consolidate(const TSingleBets& source, TSingleBets& target)
{
    // The target is emptied first, so it may be reused between calls but must not be the source
    // itself.
    target.Clear();
    for (int i = 0; i < source.Count(); ++i) {
        const TSingleBet& bet = source[i];
        TSingleBet* same = nullptr;
        // Matched and unmatched stakes stay apart even at equal odds. Matched 10 and 5 at 2.0 plus
        // unmatched 3 at 2.0 become two entries, 15 matched and 3 unmatched. The first bet of each
        // group supplies the odds and all other fields.
        for (int j = 0; j < target.Count() && !same; ++j)
            if (SameOdds(target[j].Odds(), bet.Odds()) && target[j].Matched() == bet.Matched())
                same = target.Items(j);
        if (same)
            same->SetStake(same->Stake() + bet.Stake());
        else
            target.Add()->Assign(bet);
    }
}

namespace {

// Adds one line for each single bet, bold when it is unmatched. The merge function is passed in
// because this helper stands outside the class.
void AppendBetLines(const TExistingBets& bets, bool consolidated,
                    void (*consolidate)(const TSingleBets&, TSingleBets&), std::vector<TTradingBetLine>& lines)
{
    TSingleBets merged;
    for (int i = 0; i < bets.Count(); ++i) {
        const TSingleBets* singles = &bets[i].SingleBets();
        if (consolidated) {
            // Merging stays within one existing bet: two existing bets at the same odds still give
            // two lines. The call clears what the previous bet left in merged.
            consolidate(*singles, merged);
            singles = &merged;
        }
        for (int s = 0; s < singles->Count(); ++s) {
            const TSingleBet& bet = (*singles)[s];
            lines.push_back({bet.Odds(), bet.Stake(), !bet.Matched(), false});
        }
    }
}

// The offset bets waiting for these existing bets.
void AppendPendingLines(const TExistingBets& bets, const TPendingBets& pending, std::vector<TTradingBetLine>& lines)
{
    for (int i = 0; i < bets.Count(); ++i) {
        const QString ref = bets[i].BetRefId();
        // One existing bet can have several pending bets, so the search goes on after a hit. These
        // lines are bold and underlined, which sets them apart from unmatched bets.
        for (int p = 0; p < pending.Count(); ++p)
            if (pending[p].FirstBetRef() == ref)
                lines.push_back({pending[p].Odds(), pending[p].Stake(), true, true});
    }
}

} // namespace

std::vector<TTradingBetLine> TTradingBetsFrame::BackLines(const TTradingPair& pair) const
{
    std::vector<TTradingBetLine> lines;
    AppendBetLines(pair.BackBets(), FConsolidated, &Consolidate, lines);
    // An offset bet goes on the side opposite to the bet it waits for, so those tied to the pair's
    // lay bets are listed among the back lines. LayLines mirrors this.
    AppendPendingLines(pair.LayBets(), FPendingBets, lines);
    return lines;
}

std::vector<TTradingBetLine> TTradingBetsFrame::LayLines(const TTradingPair& pair) const
{
    std::vector<TTradingBetLine> lines;
    AppendBetLines(pair.LayBets(), FConsolidated, &Consolidate, lines);
    AppendPendingLines(pair.BackBets(), FPendingBets, lines);
    return lines;
}

// Picks the singular text for 1 and the plural from 2 up; zero or a negative count gives an empty
// string. The number is inserted after translation, so a translated text must keep its "%d".
QString TTradingBetsFrame::RepeatText(int count)
{
    if (count == 1)
        return TranslateText(QLatin1String(TBRepeatTimeText)).replace(QLatin1String("%d"), QString::number(count));
    if (count >= 2)
        return TranslateText(QLatin1String(TBRepeatTimesText)).replace(QLatin1String("%d"), QString::number(count));
    return {};
}

int TTradingBetsFrame::LineHeight() const
{
    // The full height of a line of text (ascent and descent), not the ink of
    // one letter.
    return ListBox1->fontMetrics().height() + 3;
}

// ---- Measuring and drawing ------------------------------------------------------------------------

void TTradingBetsFrame::ListBox1MeasureItem(TMyListItem* item, int& height) const
{
    const TPairInfo* info = InfoOf(item);
    if (!info)
        return;
    const TTradingPair& pair = *info->FPair;
    // Every line drawn is counted: a bet with two offset bets waiting takes
    // two lines, not one.
    int lines = static_cast<int>(std::max(BackLines(pair).size(), LayLines(pair).size()));
    // The name and the repeat text stack to two lines, so a row with a single bet line is made
    // taller. With one back line and three lay lines the row is already three lines high and stays
    // so.
    if (pair.TradeInfo() && lines == 1)
        lines = 2;
    height = lines * LineHeight();
}

// Climbs the parent chain on each call, so the result follows a change of parent. It is null when
// no market view encloses this frame, and callers have to allow for that.
TMarketViewFrame* TTradingBetsFrame::MarketViewFrame() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* frame = qobject_cast<TMarketViewFrame*>(widget))
            return frame;
    return nullptr;
}

// Tells whether the name should flash: the current price must be at least one tick away from the
// pair's matched odds, in the direction TicksBetween measures. Pairs that are closed, profitable
// or excluded from monitoring never qualify.
bool TTradingBetsFrame::IsPairAtRisk(const TTradingPair& pair) const
{
    if (pair.DontMonitor())
        return false;
    const TMarketViewFrame* frame = MarketViewFrame();
    if (!frame)
        return false;
    const TSingleBet* first = FirstSingleBet(pair);
    // The runner is looked up in the market on display, so a pair whose first bet belongs to
    // another market is left out instead of being compared with the wrong prices.
    if (!first || first->MarketId() != frame->MarketView1->EventId)
        return false;
    qint32 selectionId = 0;
    double handicap = 0;
    if (!pair.GetSelectionInfo(selectionId, handicap))
        return false;
    const TContender* runner = frame->MarketView1->FindContender(selectionId, handicap);
    if (!runner || pair.IsPairClosed() || pair.IsPairProfitable())
        return false;
    // A side without a price says nothing about the position.
    const double bestBack = runner->BackOdd3();
    // For back bets the lowest matched odds are compared with the price, for lay bets the highest.
    // Either side alone is enough to put the pair at risk.
    if (HasMatchedBets(pair.BackBets()) && bestBack > 1
        && TicksBetween(bestBack, GetMinMatchedOdds(pair.BackBets())) >= 1)
        return true;
    const double bestLay = runner->LayOdd1();
    return HasMatchedBets(pair.LayBets()) && bestLay > 1
        && TicksBetween(GetMaxMatchedOdds(pair.LayBets()), bestLay) >= 1;
}

void TTradingBetsFrame::Timer1Timer()
{
    // Only the flash phase changes, so a repaint is enough and the rows need no new measuring.
    FHighlight = !FHighlight;
    ListBox1->viewport()->update();
}

void TTradingBetsFrame::ListBox1CustomDrawItem(TMyListItem* item, QPainter& painter, const QRect& rect)
{
    const TPairInfo* info = InfoOf(item);
    TMarketViewFrame* frame = MarketViewFrame();
    if (!info || !frame)
        return;
    const TTradingPair& pair = *info->FPair;
    const QPalette& palette = ListBox1->palette();
    // The selected row is highlighted only while the list has the focus, which is why eventFilter
    // repaints on focus changes.
    const bool selected = item->Selected() && ListBox1->hasFocus();
    const QColor fill = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter.save();
    // Neighbouring items share their border line.
    const QRect itemRect = rect.adjusted(0, 0, 0, 1);
    painter.fillRect(itemRect, fill);

    const int lineHeight = LineHeight();
    const QFont base = ListBox1->font();
    qint32 selectionId = 0;
    double handicap = 0;
    const QString name = pair.GetSelectionInfo(selectionId, handicap) ? frame->GetContenderName(selectionId, handicap)
                                                                       : QString();
    const int nameWidth = HeaderControl1->sectionSize(0);
    const bool repeat = pair.TradeInfo() != nullptr;
    const int blockHeight = lineHeight * (repeat ? 2 : 1);
    // Centres the name block in the row. With a line height of 20 and a row of 40, a name alone
    // starts 11 px below the top, while a name with repeat text fills both lines and starts 1 px
    // below it.
    const QRect block(rect.left() + 2, rect.top() + 1 + (rect.height() - blockHeight) / 2, nameWidth - 4, blockHeight);
    painter.setFont(Styled(base, true));
    const bool red = FHighlight && IsPairAtRisk(pair);
    // In the other flash phase, or without risk, the normal text colour is used. The red is
    // adjusted to stay readable on the row's fill.
    painter.setPen(red ? ReadableOn(QColor(Qt::red), fill) : text);
    DrawTextCopy(painter, QRect(block.left(), block.top(), block.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                 name, Qt::ElideRight);
    if (repeat) {
        painter.setFont(Styled(base, false));
        painter.setPen(selected ? text : ReadableOn(QColor(Qt::gray), fill));
        DrawTextCopy(painter, QRect(block.left(), block.top() + lineHeight, block.width(), lineHeight),
                     Qt::AlignLeft | Qt::AlignTop, RepeatText(pair.TradeInfo()->RepeatCountOnSuccess()),
                     Qt::ElideRight);
    }

    const TSettings* settings = frame->Settings();
    const QString sign = GetAccountCurrencySymbol();
    const auto columns = [&](const std::vector<TTradingBetLine>& lines, int firstSection, TColor color) {
        // The header is the source of the column geometry, so the cells follow when a section is
        // resized. The stake column is the section right after the odds.
        const int left = rect.left() + HeaderControl1->sectionPosition(firstSection);
        const int oddsWidth = HeaderControl1->sectionSize(firstSection);
        const int stakeWidth = HeaderControl1->sectionSize(firstSection + 1);
        const QColor cell = ToQColor(color);
        const QColor cellText = selected ? text : ToQColor(ContrastTextColor(ToTColor(cell)));
        int y = rect.top() + 1;
        for (const TTradingBetLine& line : lines) {
            // A selected row keeps its highlight instead of the side's colour, and cellText above
            // is chosen to match.
            if (!selected)
                painter.fillRect(QRect(left, y, oddsWidth + stakeWidth, lineHeight), cell);
            painter.setFont(Styled(base, line.Bold, line.Underline));
            painter.setPen(cellText);
            DrawTextCopy(painter, QRect(left, y, oddsWidth, lineHeight), Qt::AlignCenter, FormatDecimal2(line.Odds),
                         Qt::ElideRight);
            DrawTextCopy(painter, QRect(left + oddsWidth, y, stakeWidth, lineHeight), Qt::AlignCenter,
                         sign + FormatDecimal2(line.Stake), Qt::ElideRight);
            y += lineHeight;
        }
    };
    // Sections 1 and 2 are back odds and stake, 3 and 4 the lay ones. The calls use the same line
    // lists as ListBox1MeasureItem, so the lines fit the measured height.
    columns(BackLines(pair), 1, settings->FBackColor);
    columns(LayLines(pair), 3, settings->FLayColor);

    // Drawn last, so that the cell fills do not cover the border.
    DrawBox(painter, itemRect, std::nullopt,
            selected ? palette.color(QPalette::Highlight)
                     : ToQColor(DarkenColor(ToTColor(palette.color(QPalette::Base)), 10)));
    painter.restore();
}

// ---- Layout and input -----------------------------------------------------------------------------

void TTradingBetsFrame::Relayout()
{
    int sum = 0;
    for (int i = 0; i < HeaderControl1->count(); ++i)
        sum += HeaderControl1->sectionSize(i);
    const QSize client = ScrollBox1->viewport()->size();
    // Sections totalling 300 px in a 250 px viewport give a content of 300 that scrolls sideways;
    // in a 400 px viewport the content widens to 400.
    const int width = std::max(sum, client.width());
    // The header's height: 17 px, or more for a larger font.
    const int headerHeight = std::max(HeaderHeight, HeaderControl1->sizeHint().height());
    plContent->resize(width, client.height());
    HeaderControl1->setGeometry(0, 0, width, headerHeight);
    // The list gets the height below the header, held at 0 when the viewport is shorter than the
    // header.
    ListBox1->setGeometry(0, headerHeight, width, std::max(0, client.height() - headerHeight));
}

// Watches the scroll viewport, the list and the list's viewport. Returning false lets the event go
// on to its widget, so the list still does its own mouse handling; only the context menu event is
// consumed.
bool TTradingBetsFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize) {
        Relayout();
        return false;
    }
    if (watched == ListBox1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        ListBox1->viewport()->update();
        // The selection has not changed here, but receivers are told of focus changes through the
        // same signal.
        emit SelectionChanged();
        return false;
    }
    if (watched != ListBox1->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = ListBox1->MouseToItem(mouse->position().toPoint());
        if (index < 0) {
            // A press below the last row clears the selection, and it is reported at once because
            // no item was hit.
            ListBox1->SetSelected(nullptr);
            ListBox1->viewport()->update();
            emit SelectionChanged();
        } else {
            // The list selects the item itself and tells us on release.
            ListBox1->setFocus(Qt::MouseFocusReason);
        }
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        const int index = ListBox1->MouseToItem(request->pos());
        // The row under the pointer is selected before the popup signal goes out, so a menu built
        // in response sees the right pair. Off the rows the selection is cleared.
        ListBox1->SetSelected(index >= 0 ? ListBox1->Items().Items(index) : nullptr);
        ListBox1->viewport()->update();
        emit SelectionChanged();
        emit ContextPopup(request->globalPos());
        return true;
    }
    return false;
}
