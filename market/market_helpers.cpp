/*
 * Works out profit and loss for a market's selections and for the market as a whole, both while it
 * is open and once it is settled, and answers small questions about its title and event type. The
 * calculations follow one pattern: copy the header values and the bet figures under short locks,
 * then compute on the copies with no lock held. Odds markets are handled by number of winners and
 * each-way divisor, Asian handicap markets by ranges of results. The overloads at the end take a
 * market pointer, deal with null and pass the market's holders on.
 */
#include <market/market_helpers.h>

#include <market/exchange_wallet.h>
#include <market/read_only_market.h>
#include <model/ah_profit_loss.h>
#include <model/betting_math.h>
#include <model/exception.h>
#include <model/market_info.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The header values the P/L computations read, taken in one locked step.
struct THeaderValues {
    TBettingType BettingType = mtUnknown;
    qint32 NumberOfWinners = 0;
    double EachWayDivisor = 0;
    double MarketBaseRate = 0;
    bool DiscountAllowed = false;
    QString MarketStatus;

    // The comparison is tolerant, so a divisor that is only rounding noise above 0 does not make
    // the market each-way.
    bool EachWay() const { return CompareDouble(EachWayDivisor, 0) > 0; }
    bool AsianHandicap() const { return BettingType == mtAHDouble || BettingType == mtAHSingle; }
};

// An empty holder gives the defaults: unknown betting type, no winners and an empty status.
// CalcMarketPLRange and CalcSettledMarketPL then return false, while the per-selection sums go on
// and treat every bet as a plain one.
THeaderValues ReadHeaderValues(TThreadMarketInfo& holder)
{
    THeaderValues values;
    auto info = holder.ReadLocked();
    if (!info.get())
        return values;
    values.BettingType = info->BettingType();
    values.NumberOfWinners = info->NumberOfWinners();
    values.EachWayDivisor = info->EachWayDivisor();
    values.MarketBaseRate = info->MarketBaseRate();
    values.DiscountAllowed = info->DiscountAllowed();
    values.MarketStatus = info->MarketStatus();
    return values;
}

// The account's commission discount where the market grants one, else none:
// a market that allows no discount is charged its full base rate.
double MarketCommissionDiscount(const THeaderValues& header)
{
    return header.DiscountAllowed ? GetCommissionDiscount(1) : 0;
}

double NetOfCommission(double value, const THeaderValues& header, double discount)
{
    return value - CalcCommission(value, header.MarketBaseRate, discount);
}

// What the P/L needs of one matched bet. Copied under the bets' lock: plain
// figures, so a busy market's bets are copied without an allocation each.
struct TBetFigures {
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Odds = 0;
    double Stake = 0;
};
using TBetFiguresList = std::vector<TBetFigures>;

TBetFigures FiguresOf(const TSingleBet& bet)
{
    return {bet.ContenderId(), bet.Handicap(), bet.BidType(), bet.Odds(), bet.Stake()};
}

// An empty holder gives the same result as a market without bets. The lock is released on return,
// before any arithmetic starts.
TBetFiguresList CopyMatchedBetFigures(const TMarketParts& market)
{
    TBetFiguresList result;
    auto bets = market.MatchedBets.ReadLocked();
    if (!bets.get())
        return result;
    result.reserve(static_cast<std::size_t>(bets->Count()));
    for (const auto& bet : *bets)
        result.push_back(FiguresOf(*bet));
    return result;
}

// Win, place and lose amounts of one bet: each-way with the market's divisor,
// otherwise a plain bet with nothing for a place.
TEachWayBetPL BetOutcomes(const TBetFigures& bet, const THeaderValues& header)
{
    if (header.EachWay())
        return CalcEachWayBetPL(bet.Side, bet.Odds, bet.Stake, header.EachWayDivisor);
    const TBetPL pl = CalcBetPL(bet.Side, bet.Odds, bet.Stake);
    return {pl.PLIfWin, 0, pl.PLIfLose};
}

bool IsSameSelection(qint32 idA, double handicapA, qint32 idB, double handicapB)
{
    return idA == idB && CompareDouble(handicapA, handicapB) == 0;
}

bool IsBetOn(const TBetFigures& bet, qint32 selectionId, double handicap)
{
    return IsSameSelection(bet.SelectionId, bet.Handicap, selectionId, handicap);
}

// Fills in the P/L fields of the given selections, starting from 0, so it can be run again on the
// same list. The win, place and lose amounts come from a selection's own bets alone. ProfitLoss
// takes in every bet of the market: a bet that makes 20 or loses 10 adds 20 to its own selection
// and -10 to each of the others. In markets with several winners or an Asian handicap, ProfitLoss
// stays 0.
void CalcSelectionsPLFrom(const THeaderValues& header, const TBetFiguresList& bets,
                          TContenderList& list)
{
    std::vector<TContender*> selections;
    selections.reserve(list.size());
    for (const auto& item : list)
        if (TContender* selection = item ? item->AsContender() : nullptr) {
            selection->SetProfitLoss(0);
            selection->SetPLIfWin(0);
            selection->SetPLIfPlace(0);
            selection->SetPLIfLose(0);
            selections.push_back(selection);
        }

    // With one winner each selection's P/L if it wins is the whole market's
    // outcome in that case.
    const bool marketOutcome = header.NumberOfWinners <= 1 && !header.AsianHandicap();
    for (const TBetFigures& bet : bets) {
        const TEachWayBetPL pl = BetOutcomes(bet, header);
        bool ownFound = false;
        for (TContender* selection : selections) {
            const bool on = IsBetOn(bet, selection->ContenderId(), selection->Handicap());
            // Only the first selection that matches gets the bet's own amounts, so a selection
            // listed twice does not count the bet twice in sums over the list.
            if (on && !ownFound) {
                ownFound = true;
                selection->SetPLIfWin(selection->PLIfWin() + pl.PLIfWin);
                if (header.EachWay())
                    selection->SetPLIfPlace(selection->PLIfPlace() + pl.PLIfPlaced);
                selection->SetPLIfLose(selection->PLIfLose() + pl.PLIfLose);
            }
            if (marketOutcome)
                selection->SetProfitLoss(selection->ProfitLoss() + (on ? pl.PLIfWin : pl.PLIfLose));
        }
    }
}

// Settles bets when several selections share a single win. Winners are matched by selection id
// alone, without the handicap. A bet on any other selection is settled in full: a back loses its
// stake and a lay wins it. An empty set raises, since the stake is divided by the number of
// winners.
double DeadHeatPL(const std::set<qint32>& winners, const TBetFiguresList& bets)
{
    if (winners.empty())
        throw Exception(QStringLiteral("DeadHeatWinners must be >= 1"));
    const auto count = static_cast<double>(winners.size());
    double result = 0;
    for (const TBetFigures& bet : bets) {
        if (winners.count(bet.SelectionId) == 0) {
            result += bet.Side == btBack ? -bet.Stake : bet.Stake;
            continue;
        }
        // The stake is split: one share is settled at the price, the rest lost.
        const double part = bet.Stake / count;
        // With two winners, a back of 10 at 4.0 has a part of 5, which wins 5 * 3 = 15, while the
        // other 5 is lost, so the result is 10. A lay of the same bet gives -10.
        const double winnings = part * (bet.Odds - 1) - (bet.Stake - part);
        result += bet.Side == btBack ? winnings : -winnings;
    }
    return result;
}

// One outcome of an odds market: the market's P/L if the selection wins (one
// winner), or the selection's own P/L if it wins, is placed or loses (several
// winners).
struct TSelectionOutcome {
    qint32 SelectionId = 0;
    double Handicap = 0;
    double ProfitLoss = 0;
    double PLIfWin = 0;
    double PLIfPlace = 0;
    double PLIfLose = 0;
};

// A stable insertion sort by P/L if it wins less P/L if it loses; differences
// equal within 0.001 keep their order. Markets hold a few dozen selections,
// and the tolerant comparison is no strict ordering for std::sort.
void SortByWinLoseDifference(std::vector<TSelectionOutcome>& outcomes)
{
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        TSelectionOutcome item = outcomes[i];
        std::size_t j = i;
        // Only a strictly smaller difference moves an item forward, which is what keeps equal ones
        // in their order.
        while (j > 0 && CompareDouble(item.PLIfWin - item.PLIfLose,
                                      outcomes[j - 1].PLIfWin - outcomes[j - 1].PLIfLose) < 0) {
            outcomes[j] = outcomes[j - 1];
            --j;
        }
        outcomes[j] = item;
    }
}

// Finds the lowest and highest P/L an odds market can end with from its matched bets. With one
// winner, each selection stands for one possible result of the market. With several, the results
// are combinations, so amounts are kept per selection and combined after sorting. Returns false,
// with `worst` and `best` untouched, when the header gives no winners or there are no selections.
bool OddsMarketPLRange(const TMarketParts& market, const THeaderValues& header, bool net,
                       double& worst, double& best)
{
    const qint32 winners = header.NumberOfWinners;
    if (winners < 1)
        return false;

    std::vector<TSelectionOutcome> outcomes;
    {
        auto selections = market.Selections.ReadLocked();
        if (selections.get())
            for (const auto& item : *selections)
                if (const auto* selection = dynamic_cast<const TContender*>(item.get()))
                    outcomes.push_back({selection->ContenderId(), selection->Handicap()});
    }
    if (outcomes.empty())
        return false;

    for (const TBetFigures& bet : CopyMatchedBetFigures(market)) {
        const TEachWayBetPL pl = BetOutcomes(bet, header);
        // One winner: the bet wins in the outcome of its own selection and loses in all the
        // others. A bet on a selection that is not in the list therefore loses in every outcome.
        if (winners < 2) {
            for (TSelectionOutcome& outcome : outcomes)
                outcome.ProfitLoss += IsBetOn(bet, outcome.SelectionId, outcome.Handicap)
                                          ? pl.PLIfWin
                                          : pl.PLIfLose;
            continue;
        }
        const auto own = std::find_if(outcomes.begin(), outcomes.end(), [&](const auto& outcome) {
            return IsBetOn(bet, outcome.SelectionId, outcome.Handicap);
        });
        // With several winners, a bet whose selection is not in the list is left out of the range.
        if (own != outcomes.end()) {
            own->PLIfWin += pl.PLIfWin;
            own->PLIfPlace += pl.PLIfPlaced;
            own->PLIfLose += pl.PLIfLose;
        }
    }

    // These figures are before commission even when `net` is set; CalcMarketPLRange takes it off
    // afterwards.
    if (winners < 2) {
        const auto [lowest, highest] = std::minmax_element(
            outcomes.begin(), outcomes.end(),
            [](const auto& a, const auto& b) { return a.ProfitLoss < b.ProfitLoss; });
        worst = lowest->ProfitLoss;
        best = highest->ProfitLoss;
        return true;
    }

    // Commission comes off each selection's amounts before the sort, because it can change the win
    // and lose differences and with them the order.
    if (net) {
        const double discount = MarketCommissionDiscount(header);
        for (TSelectionOutcome& outcome : outcomes) {
            outcome.PLIfWin = NetOfCommission(outcome.PLIfWin, header, discount);
            outcome.PLIfPlace = NetOfCommission(outcome.PLIfPlace, header, discount);
            outcome.PLIfLose = NetOfCommission(outcome.PLIfLose, header, discount);
        }
    }
    // A total is the sum of all lose amounts plus, for each winner, its win amount less its lose
    // amount. The smallest differences therefore give the lowest total and the largest the
    // highest.
    SortByWinLoseDifference(outcomes);

    // The N selections whose winning helps least win in the worst case, the
    // N that help most in the best. Each-way: one wins, the next N - 1 are
    // placed.
    const auto count = static_cast<qint64>(outcomes.size());
    double low = 0;
    double high = 0;
    for (qint64 i = 0; i < count; ++i) {
        const TSelectionOutcome& outcome = outcomes[static_cast<std::size_t>(i)];
        // With five selections and three winners, the low case takes the first as winner, the next
        // two as placed and the last two as lost. The high case takes the last as winner, the two
        // before it as placed and the first two as lost.
        if (header.EachWay()) {
            low += i == 0 ? outcome.PLIfWin : i < winners ? outcome.PLIfPlace : outcome.PLIfLose;
            high += i == count - 1      ? outcome.PLIfWin
                    : i >= count - winners ? outcome.PLIfPlace
                                           : outcome.PLIfLose;
        } else {
            // Two winners and win/lose amounts of -5/5, 0/0 and 20/-10, already in sorted order:
            // the low case is -5 + 0 - 10 = -15, the high case 5 + 0 + 20 = 25. With more winners
            // than selections, `count - winners` is negative and every selection wins in both
            // cases; this relies on the signed type of `count`.
            low += i < winners ? outcome.PLIfWin : outcome.PLIfLose;
            high += i < count - winners ? outcome.PLIfLose : outcome.PLIfWin;
        }
    }
    worst = low;
    best = high;
    return true;
}

// Takes the range from the result ranges that CalcAHProfitLossRanges builds for the first
// selection in the list. Unlike the odds calculation, it passes in the unmatched bets as well.
// Returns false when there is no selection or no range.
bool AsianHandicapPLRange(const TMarketParts& market, const THeaderValues& header,
                          double& worst, double& best)
{
    qint32 selectionId = 0;
    {
        auto selections = market.Selections.ReadLocked();
        if (!selections.get())
            return false;
        const auto first = std::find_if(selections->begin(), selections->end(), [](const auto& item) {
            return dynamic_cast<const TContender*>(item.get()) != nullptr;
        });
        if (first == selections->end())
            return false;
        // The search above accepted the item by its dynamic type, so the static cast holds.
        selectionId = static_cast<const TContender*>(first->get())->ContenderId();
    }
    const std::unique_ptr<TSingleBets> matched = CopySingleBets(market.MatchedBets);
    const std::unique_ptr<TSingleBets> unmatched = CopySingleBets(market.UnmatchedBets);
    const std::vector<TResInfo> ranges =
        CalcAHProfitLossRanges(selectionId, header.BettingType, *matched, unmatched.get());
    if (ranges.empty())
        return false;
    // Starts from the first range rather than from 0, so that a market which wins in every range
    // does not report a worst case of 0. Ranges with P/L 10 and worst case -5, then 3 and 3, give
    // -5 and 10.
    worst = std::min(ranges.front().PL, ranges.front().WorstCase);
    best = std::max(ranges.front().PL, ranges.front().WorstCase);
    for (const TResInfo& range : ranges) {
        worst = std::min({worst, range.PL, range.WorstCase});
        best = std::max({best, range.PL, range.WorstCase});
    }
    return true;
}

} // namespace

// The copies are separate objects, so a caller can go through them or change them after the lock
// is gone. An empty holder gives an empty list.
TContenderList CloneMarketSelections(const TMarketParts& market)
{
    TContenderList copy;
    auto selections = market.Selections.ReadLocked();
    if (selections.get())
        CopyContenderList(*selections, copy);
    return copy;
}

// The P/L is written to the copies only; the market's own selections keep their figures.
// Selections, header and bets are read under separate locks, one after the other, so an update may
// fall between them.
TContenderList CloneSelectionsWithPL(const TMarketParts& market)
{
    TContenderList copy = CloneMarketSelections(market);
    CalcSelectionsPL(market, copy);
    return copy;
}

// Reads only the header and the matched bets from `market`. TReadOnlyMarket::RecalcSelectionsPL
// depends on this, as it calls here while holding the write lock on the selections.
void CalcSelectionsPL(const TMarketParts& market, TContenderList& list)
{
    const THeaderValues header = ReadHeaderValues(market.MarketInfo);
    CalcSelectionsPLFrom(header, CopyMatchedBetFigures(market), list);
}

// Adds up the selection's own matched bets as plain win bets, with no regard to an each-way
// divisor. Both amounts are 0 when it has no bets.
TBetPL CalcSelectionBetsPL(const TMarketParts& market, qint32 selectionId, double handicap)
{
    TBetPL result;
    for (const TBetFigures& bet : CopyMatchedBetFigures(market))
        if (IsBetOn(bet, selectionId, handicap)) {
            const TBetPL pl = CalcBetPL(bet.Side, bet.Odds, bet.Stake);
            result.PLIfWin += pl.PLIfWin;
            result.PLIfLose += pl.PLIfLose;
        }
    return result;
}

// In a market of exactly two selections, one wins when the other loses, so bets on either count
// towards both outcomes. With any other number of selections, the result is that of the
// selection's own bets.
TBetPL CalcSelectionWinLosePL(const TMarketParts& market, qint32 selectionId, double handicap)
{
    const TBetPL own = CalcSelectionBetsPL(market, selectionId, handicap);
    const TContenderList selections = CloneMarketSelections(market);
    if (selections.size() != 2)
        return own;
    const auto* first = dynamic_cast<const TContender*>(selections[0].get());
    const auto* second = dynamic_cast<const TContender*>(selections[1].get());
    if (!first || !second)
        return own;
    const TContender* other =
        IsSameSelection(first->ContenderId(), first->Handicap(), selectionId, handicap) ? second
                                                                                         : first;
    const TBetPL theirs = CalcSelectionBetsPL(market, other->ContenderId(), other->Handicap());
    // The other selection's amounts are added crosswise. Own amounts of 20 if it wins and -10 if
    // it loses, with 15 and -5 on the other, give 20 - 5 = 15 for a win and -10 + 15 = 5 for a
    // loss.
    return {own.PLIfWin + theirs.PLIfLose, own.PLIfLose + theirs.PLIfWin};
}

TEachWayBetPL CalcSelectionEachWayPL(const TMarketParts& market, qint32 selectionId,
                                     double handicap)
{
    const THeaderValues header = ReadHeaderValues(market.MarketInfo);
    TEachWayBetPL result;
    for (const TBetFigures& bet : CopyMatchedBetFigures(market)) {
        if (!IsBetOn(bet, selectionId, handicap))
            continue;
        TEachWayBetPL pl = BetOutcomes(bet, header);
        // Without a place divisor a win bet placed but not winning is lost.
        if (!header.EachWay())
            pl.PLIfPlaced = pl.PLIfLose;
        result.PLIfWin += pl.PLIfWin;
        result.PLIfPlaced += pl.PLIfPlaced;
        result.PLIfLose += pl.PLIfLose;
    }
    return result;
}

// Chooses the calculation by betting type and returns false for types other than odds and Asian
// handicap. The outputs are written only on success, so a caller's values survive a false result.
bool CalcMarketPLRange(const TMarketParts& market, bool net, double& worst, double& best)
{
    const THeaderValues header = ReadHeaderValues(market.MarketInfo);
    double low = 0;
    double high = 0;
    // Records that commission was already taken selection by selection, so that it is not charged
    // a second time on the totals below.
    bool nettedPerSelection = false;
    if (header.BettingType == mtOdds) {
        if (!OddsMarketPLRange(market, header, net, low, high))
            return false;
        nettedPerSelection = header.NumberOfWinners >= 2;
    } else if (header.AsianHandicap()) {
        if (!AsianHandicapPLRange(market, header, low, high))
            return false;
    } else {
        return false;
    }
    if (net && !nettedPerSelection) {
        const double discount = MarketCommissionDiscount(header);
        low = NetOfCommission(low, header, discount);
        high = NetOfCommission(high, header, discount);
    }
    worst = low;
    best = high;
    return true;
}

// Gives the result of a closed odds market from the statuses of its selections. For any other
// market it returns false and leaves the outputs alone; a closed market without matched bets
// returns true with 0 for both.
bool CalcSettledMarketPL(const TMarketParts& market, double& gross, double& net)
{
    const THeaderValues header = ReadHeaderValues(market.MarketInfo);
    if (header.MarketStatus != QLatin1String("CLOSED") || header.BettingType != mtOdds)
        return false;
    gross = 0;
    net = 0;
    const TBetFiguresList bets = CopyMatchedBetFigures(market);
    if (bets.empty())
        return true;

    // A copy is needed because CalcSelectionsPLFrom overwrites the P/L fields.
    TContenderList selections = CloneMarketSelections(market);
    // An item that is not a TContender counts as active, so it is never taken for a winner. The
    // static casts to TContender after a check for rsWinner rely on that.
    const auto statusOf = [](const std::unique_ptr<TBaseContender>& item) {
        const auto* selection = dynamic_cast<const TContender*>(item.get());
        return selection ? selection->Status() : rsActive;
    };

    bool deadHeat = false;
    double result = 0;
    // Two or more winners mean a dead heat only where a single winner was due; elsewhere they are
    // the normal result.
    if (!header.EachWay() && header.NumberOfWinners <= 1) {
        std::set<qint32> winners;
        for (const auto& item : selections)
            if (statusOf(item) == rsWinner)
                winners.insert(static_cast<const TContender*>(item.get())->ContenderId());
        if (winners.size() >= 2) {
            deadHeat = true;
            result = DeadHeatPL(winners, bets);
        }
    }
    if (!deadHeat) {
        CalcSelectionsPLFrom(header, bets, selections);
        // Each selection adds the amount for its own status, because bets on several selections
        // can win at once.
        if (header.EachWay() || header.NumberOfWinners >= 2) {
            for (const auto& item : selections) {
                const auto* selection = dynamic_cast<const TContender*>(item.get());
                if (!selection)
                    continue;
                switch (selection->Status()) {
                case rsWinner:
                    result += selection->PLIfWin();
                    break;
                case rsPlaced:
                    // Outside each-way markets a place pays nothing extra, so a placed selection
                    // counts as lost.
                    result += header.EachWay() ? selection->PLIfPlace() : selection->PLIfLose();
                    break;
                default:
                    result += selection->PLIfLose();
                    break;
                }
            }
        } else {
            // The winner's ProfitLoss already holds the losing bets on the other selections, so
            // nothing more is added. If no selection is marked as winner, the result stays 0.
            const auto winner = std::find_if(selections.begin(), selections.end(),
                                             [&](const auto& item) { return statusOf(item) == rsWinner; });
            if (winner != selections.end())
                result = static_cast<const TContender*>(winner->get())->ProfitLoss();
        }
    }
    gross = result;
    // Commission is worked out once on the market's total, also with several winners, whereas
    // CalcMarketPLRange then takes it per selection.
    net = NetOfCommission(result, header, MarketCommissionDiscount(header));
    return true;
}

// The same settlement for a caller's own list of bets; it raises in the same way when `winners` is
// empty.
double CalcDeadHeatPL(const std::set<qint32>& winners, const TSingleBets& bets)
{
    TBetFiguresList figures;
    figures.reserve(static_cast<std::size_t>(bets.Count()));
    for (const auto& bet : bets)
        figures.push_back(FiguresOf(*bet));
    return DeadHeatPL(winners, figures);
}

QString GetMarketFullName(const TMarketParts& market)
{
    auto info = market.MarketInfo.ReadLocked();
    return info.get() ? info->GetFullMarketName() : QString();
}

// Builds the title as mark-up: the name in bold, followed by the race status in white on grey when
// there is one.
QString FormatMarketTitle(const TMarketInfo& info)
{
    // The names come from the exchange: escaped, so that a "<" in one shows
    // as itself and never opens a tag of the mark-up.
    QString title = info.GetFullMarketName();
    const QString dash = QStringLiteral("-");
    // For tennis the competition name goes in front of the dash, so "A - B" with competition "Cup"
    // becomes "A (Cup) - B". With two dashes in the name the right place would be unclear, so the
    // title is left as it is.
    if (info.EventTypeId() == TennisEventTypeId && !info.CompName().isEmpty() &&
        ContainsOnce(title, dash))
        title.insert(title.indexOf(dash), QLatin1Char('(') + info.CompName() + QLatin1String(") "));
    // Escaping comes after the insertion, so that the competition name is covered too, and before
    // the tags are added, which must stay as they are.
    title = title.toHtmlEscaped();
    if (!info.RaceStatus().isEmpty()) {
        if (!title.isEmpty())
            title += QLatin1String(" | ");
        title += QLatin1String("<f color=\"") + ColorToHexStr(MakeRgbColor(255, 255, 255)) +
                 QLatin1String("\" bgcolor=\"") + ColorToHexStr(MakeRgbColor(128, 128, 128)) +
                 QLatin1String("\"> ") + info.RaceStatus().toHtmlEscaped() + QLatin1String(" </f>");
    }
    return QLatin1String("<b>") + title + QLatin1String("</b>");
}

// Writes the lowest byte first, each as two upper-case hex digits: the value 0xFF8040 gives
// "$4080FF".
QString ColorToHexStr(TRgbColor color)
{
    const auto byte = [color](int shift) {
        return QStringLiteral("%1").arg((color >> shift) & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
    };
    return QLatin1Char('$') + byte(0) + byte(8) + byte(16);
}

bool ContainsOnce(const QString& text, const QString& part)
{
    if (part.isEmpty())
        return false;
    // The second search starts one character after the first hit, so overlapping hits count: "aa"
    // is found twice in "aaa" and the answer is false. An empty part is never found.
    const qsizetype first = text.indexOf(part);
    return first >= 0 && text.indexOf(part, first + 1) < 0;
}

qint32 GetMarketEventTypeId(const TMarketParts& market)
{
    auto info = market.MarketInfo.ReadLocked();
    return info.get() ? info->EventTypeId() : 0;
}

namespace {

// Fills in the outputs whatever the event type, so `inPlay` and `eventId` are valid even when the
// answer is false. An empty header sets them to false and 0. `turningInplay` may be null for
// callers that don't need it.
bool IsEventTypeMarket(const TMarketParts& market, qint32 eventTypeId, bool& inPlay,
                       qint32& eventId, bool* turningInplay)
{
    auto info = market.MarketInfo.ReadLocked();
    if (!info.get()) {
        inPlay = false;
        eventId = 0;
        if (turningInplay)
            *turningInplay = false;
        return false;
    }
    // A market counts as in play when its header carries an in-play delay above 0.
    inPlay = info->InplayDelay() > 0;
    eventId = info->EventId();
    if (turningInplay)
        *turningInplay = info->TurningInplay();
    return info->EventTypeId() == eventTypeId;
}

} // namespace

bool IsSoccerMarket(const TMarketParts& market, bool& inPlay, qint32& eventId)
{
    return IsEventTypeMarket(market, SoccerEventTypeId, inPlay, eventId, nullptr);
}

bool IsTennisMarket(const TMarketParts& market, bool& inPlay, qint32& eventId)
{
    return IsEventTypeMarket(market, TennisEventTypeId, inPlay, eventId, nullptr);
}

// `turningInplay` comes first here but last in the shared helper. Both flags are bool references,
// so the compiler would not notice if they were swapped.
bool IsHorseRaceMarket(const TMarketParts& market, bool& turningInplay, bool& inPlay,
                       qint32& eventId)
{
    return IsEventTypeMarket(market, HorseRacingEventTypeId, inPlay, eventId, &turningInplay);
}

bool IsRacingEventType(qint32 eventTypeId)
{
    return eventTypeId == HorseRacingEventTypeId || eventTypeId == GreyhoundRacingEventTypeId;
}

// ---- Over a market object ----------------------------------------------------

TMarketParts MarketParts(TReadOnlyMarket& market)
{
    // Passes on the market's holders without locking or copying anything, so the parts may be used
    // only while the market exists. Each calculation takes the locks it needs.
    return {market.MarketInfo(), market.Selections(), market.MatchedBets(), market.UnmatchedBets()};
}

TContenderList CloneMarketSelections(TReadOnlyMarket* market)
{
    return market ? CloneMarketSelections(MarketParts(*market)) : TContenderList();
}

// No value means there was no market, which a caller can tell apart from a market with an empty
// selection list.
std::optional<TContenderList> CloneSelectionsWithPL(TReadOnlyMarket* market)
{
    if (!market)
        return std::nullopt;
    return CloneSelectionsWithPL(MarketParts(*market));
}

void CalcSelectionsPL(TReadOnlyMarket* market, TContenderList& list)
{
    // Without a market the list keeps the P/L figures it came with; they are not reset to 0.
    if (market)
        CalcSelectionsPL(MarketParts(*market), list);
}

TBetPL CalcSelectionBetsPL(TReadOnlyMarket* market, qint32 selectionId, double handicap)
{
    return market ? CalcSelectionBetsPL(MarketParts(*market), selectionId, handicap) : TBetPL();
}

TBetPL CalcSelectionWinLosePL(TReadOnlyMarket* market, qint32 selectionId, double handicap)
{
    return market ? CalcSelectionWinLosePL(MarketParts(*market), selectionId, handicap) : TBetPL();
}

TEachWayBetPL CalcSelectionEachWayPL(TReadOnlyMarket* market, qint32 selectionId,
                                     double handicap)
{
    return market ? CalcSelectionEachWayPL(MarketParts(*market), selectionId, handicap)
                  : TEachWayBetPL();
}

bool CalcMarketPLRange(TReadOnlyMarket* market, bool net, double& worst, double& best)
{
    // With a null market the result is false and `worst` and `best` are not written.
    return market && CalcMarketPLRange(MarketParts(*market), net, worst, best);
}

bool CalcSettledMarketPL(TReadOnlyMarket* market, double& gross, double& net)
{
    return market && CalcSettledMarketPL(MarketParts(*market), gross, net);
}

QString GetMarketFullName(TReadOnlyMarket* market)
{
    return market ? GetMarketFullName(MarketParts(*market)) : QString();
}

qint32 GetMarketEventTypeId(TReadOnlyMarket* market)
{
    // 0 stands both for no market and for a market whose header is empty.
    return market ? GetMarketEventTypeId(MarketParts(*market)) : 0;
}

bool IsSoccerMarket(TReadOnlyMarket* market, bool& inPlay, qint32& eventId)
{
    // A null market leaves `inPlay` and `eventId` as the caller set them, unlike an empty header,
    // which clears them. Callers should set them beforehand; the same holds for the tennis and
    // horse racing checks below.
    return market && IsSoccerMarket(MarketParts(*market), inPlay, eventId);
}

bool IsTennisMarket(TReadOnlyMarket* market, bool& inPlay, qint32& eventId)
{
    return market && IsTennisMarket(MarketParts(*market), inPlay, eventId);
}

bool IsHorseRaceMarket(TReadOnlyMarket* market, bool& turningInplay, bool& inPlay,
                       qint32& eventId)
{
    return market && IsHorseRaceMarket(MarketParts(*market), turningInplay, inPlay, eventId);
}
