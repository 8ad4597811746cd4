/*
 * Keeps a simulated copy of each market and plays unmatched bets against the live prices, traded
 * volumes and starting prices fed into it. A feed or an order locks one copy, changes it and runs
 * a pass of TMatcher, which moves bets from the copy's unmatched list to its matched list. New
 * bets go to the front of the unmatched list, so a higher index is an older bet, and queue places
 * and fill order rest on that. Order methods hold the copy's lock while the pass takes it again,
 * so that lock must be re-entrant. Listeners are told once a method's own lock is released.
 */
#include <exchange/simulation_mgr.h>

#include <exchange/bf_api_exception.h>
#include <exchange/bf_currency.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/record_fields.h>
#include <model/thread_holders.h>

#include <QScopeGuard>

#include <algorithm>
#include <mutex>

namespace {

const QString StatusOpen = QStringLiteral("OPEN");
const QString StatusSuspended = QStringLiteral("SUSPENDED");
const QString StatusClosed = QStringLiteral("CLOSED");

// Holds a market copy's lock for a scope; the lock can be let go for a wait
// and taken again.
class TMarketDataLock {
public:
    // Blocks until the copy is free. The guard keeps only a reference, so the caller must hold the
    // market's shared pointer for longer than the guard.
    explicit TMarketDataLock(TSimulationMgr::TMarketData& market)
        : FMarket(market)
    {
        FMarket.Lock();
    }
    ~TMarketDataLock()
    {
        // After Unlock the flag is false, so an exception thrown during the wait does not release
        // the lock a second time.
        if (FLocked)
            FMarket.Unlock();
    }
    // A copied guard would unlock the same market twice.
    TMarketDataLock(const TMarketDataLock&) = delete;
    TMarketDataLock& operator=(const TMarketDataLock&) = delete;

    // Gives up one level of the lock only. The wait therefore works only while the calling thread
    // holds the lock exactly once, as the order methods do at that point.
    void Unlock()
    {
        FMarket.Unlock();
        FLocked = false;
    }
    void Relock()
    {
        FMarket.Lock();
        FLocked = true;
    }

private:
    TSimulationMgr::TMarketData& FMarket;
    bool FLocked = true;
};

// The in-play delay: the market runs in play and takes bets.
bool IsInplayOpen(const TMarketInfo& info)
{
    return info.InplayDelay() > 0 && info.MarketStatus() == StatusOpen;
}

// The copy has just seen the delay rise from 0.
bool IsTurningInplay(const TSimulationMgr::TMarketData& market)
{
    // Stays true until the next market feed moves the current info into PrevMarketInfo, so several
    // passes can see the same turn.
    return market.MarketInfo.InplayDelay() > 0 && market.PrevMarketInfo.InplayDelay() == 0;
}

// An order on an open in-play market waits the in-play delay, with the copy
// unlocked so that feeds and reads go on meanwhile.
void WaitInplayDelay(TMarketDataLock& lock, const TMarketInfo& info)
{
    if (!IsInplayOpen(info))
        return;
    // The delay is given in seconds and read while the lock is still held, because a feed may
    // rewrite the info during the sleep. A delay of 5 sleeps 5000 ms. Callers must look up bets
    // again afterwards, since indices and references from before the wait may be stale.
    const int delayMs = info.InplayDelay() * 1000;
    lock.Unlock();
    Clock().Sleep(delayMs);
    lock.Relock();
}

void CheckMarketOpen(const TMarketInfo& info)
{
    // Statuses other than these two pass, including an empty one.
    if (info.MarketStatus() == StatusSuspended)
        EBFAPIException::Raise(QStringLiteral("MARKET_SUSPENDED"));
    if (info.MarketStatus() == StatusClosed)
        EBFAPIException::Raise(QStringLiteral("MARKET_CLOSED"));
}

void CheckPersistence(const TMarketInfo& info, TBetPersistence persistence)
{
    // Keeping a bet for the starting price needs a market that has one. Keeping it in play needs a
    // market that will turn in play or already has a delay above 0.
    const bool badSP = persistence == bpSP && !info.BSPMarket();
    const bool badIP = persistence == bpIP && !info.TurningInplay() && info.InplayDelay() <= 0;
    if (badSP || badIP)
        EBFAPIException::Raise(QStringLiteral("BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)"));
}

// The minimum stake and starting-price liability of the account currency;
// false when the currency is unknown.
bool AccountCurrencyMinimums(double& minBetSize, double& minBSPLiab)
{
    // The sign and the rate are filled in by the look-up but not needed here.
    QString sign;
    double rate = 0;
    return FindCurrencyInfo(GetAccountCurrencyCode(), sign, minBetSize, minBSPLiab, rate);
}

void CheckBSPLiability(const TPlaceInstruction& line)
{
    // Only the two starting-price categories carry a liability to check; plain exchange bets pass.
    if (line.Category != bcMoC && line.Category != bcLoC)
        return;
    double minBetSize = 0;
    double minBSPLiab = 0;
    // With an unknown account currency there is no minimum to compare with, so the line is
    // accepted.
    if (!AccountCurrencyMinimums(minBetSize, minBSPLiab))
        return;
    // A lay is measured by its liability, while the liability of a back is its stake, so it is
    // held to the ordinary minimum stake.
    const double minimum = line.Side == btLay ? minBSPLiab : minBetSize;
    if (CompareDouble(line.BSPLiability, minimum) < 0)
        EBFAPIException::Raise(QStringLiteral("BET_ACTION_ERROR (INVALID_BET_SIZE)"));
}

// Decodes every line, skipping the ones that do not decode.
template <typename T>
QList<T> DecodeLines(const QString& text, bool (*decode)(const QString&, T&))
{
    // A line is dropped without notice both when decode returns false and when it throws
    // EConvertError, so the result can be shorter than the text. The value is made anew for each
    // line, so fields of a failed line do not leak into the next.
    QList<T> result;
    for (const QString& line : SplitRecordLines(text)) {
        T value{};
        try {
            if (decode(line, value))
                result.append(std::move(value));
        } catch (const EConvertError&) {
            // A line with a field that does not convert is no instruction.
        }
    }
    return result;
}

bool IsOnSelection(const TCommonBet& bet, const TContender& selection)
{
    // The handicap belongs to the key: the same contender id may stand in the list once for each
    // handicap.
    return bet.ContenderId() == selection.ContenderId()
        && CompareDouble(bet.Handicap(), selection.Handicap()) == 0;
}

// The selections of a list with their keys, so that repeated look-ups need
// no type checks.
struct TSelectionRef {
    qint32 Id = 0;
    double Handicap = 0;
    // Not owned. It is valid only while the list it came from keeps the item, so refs must be
    // rebuilt after an erase.
    TContender* Selection = nullptr;
};
using TSelectionRefs = std::vector<TSelectionRef>;

TSelectionRefs SelectionRefs(const TContenderList& list)
{
    TSelectionRefs refs;
    refs.reserve(list.size());
    // Items that are no TContender are left out, so no bet can find them.
    for (const auto& item : list)
        if (auto* selection = dynamic_cast<TContender*>(item.get()))
            refs.push_back({selection->ContenderId(), selection->Handicap(), selection});
    return refs;
}

TContender* FindRef(const TSelectionRefs& refs, qint32 id, double handicap)
{
    for (const TSelectionRef& ref : refs)
        if (ref.Id == id && CompareDouble(ref.Handicap, handicap) == 0)
            return ref.Selection;
    return nullptr;
}

bool SameLevels(const TPriceItems& a, const TPriceItems& b)
{
    // Lists of different length are unequal. The comparison is exact on purpose of correctness
    // only: a tiny difference merely causes the levels to be written again.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TPriceItem& x, const TPriceItem& y) {
                          return x.Odds == y.Odds && x.BFOdds == y.BFOdds && x.Amount == y.Amount;
                      });
}

// Whether a price is inside the part of the ladder where the queue at that
// price is visible, and the amount queued there.
struct TVisibleQueue {
    bool Inside = false;
    double Amount = 0;
};

TVisibleQueue VisibleQueue(const TContender& selection, TBidType side, double price)
{
    // A back bet queues above the best back price, up to the third lay price. With a best back of
    // 3.0 and a third lay of 3.2, prices from one step above 3.0 up to 3.2 are inside. A lay bet
    // mirrors this, from the third back price up to one step below the best lay. A missing price
    // opens that end to the limit of the ladder.
    TVisibleQueue result;
    double low = 0;
    double high = 0;
    if (side == btBack) {
        // Backers wait among the amounts offered to lay.
        const double bestBack = selection.BackOdd3();
        low = bestBack > 0 ? GetNextOdds(false, bestBack) : MinLadderPrice;
        const double thirdLay = selection.LayOdd3();
        high = thirdLay > 0 ? thirdLay : MaxLadderPrice;
        result.Amount = selection.GetLayAmount(price);
    } else {
        const double thirdBack = selection.BackOdd1();
        low = thirdBack > 0 ? thirdBack : MinLadderPrice;
        const double bestLay = selection.LayOdd1();
        high = bestLay > 0 ? GetPrevOdds(false, bestLay) : MaxLadderPrice;
        result.Amount = selection.GetBackAmount(price);
    }
    result.Inside = CompareDouble(price, low) >= 0 && CompareDouble(price, high) <= 0;
    // Outside the visible part the amount is unknown rather than zero, so callers must test Inside
    // before using it.
    if (!result.Inside)
        result.Amount = 0;
    return result;
}

// The stakes of the unmatched exchange bets placed before the bet at `index`
// at the same selection, side and price: the simulated money ahead of it.
double EarlierStakes(const TSingleBetsNew& unmatched, int index)
{
    const TSingleBetNew& bet = unmatched[index];
    double sum = 0;
    // Higher indices are older bets, so the scan starts just behind the bet itself. Starting-price
    // bets do not queue at a price and are not counted.
    for (int i = index + 1; i < unmatched.Count(); ++i) {
        const TSingleBetNew& other = unmatched[i];
        if (other.BetCategory() == bcE && other.ContenderId() == bet.ContenderId()
            && CompareDouble(other.Handicap(), bet.Handicap()) == 0
            && other.BidType() == bet.BidType() && CompareDouble(other.Odds(), bet.Odds()) == 0)
            sum += other.Stake();
    }
    return sum;
}

// The fill prices of one selection's round: the highest price of the back
// bets and the lowest of the lay bets that the traded volume filled (0: none).
struct TFillRound {
    double BackPrice = 0;
    double LayPrice = 0;
};

} // namespace

// ---- TSingleBetNew ----------------------------------------------------------

void TSingleBetNew::Assign(const TCommonBet& source)
{
    TSingleBet::Assign(source);
    // A source without queue data leaves this bet's own queue fields as they are.
    if (const auto* bet = dynamic_cast<const TSingleBetNew*>(&source)) {
        FTradedVol = bet->FTradedVol;
        FAmtBefore = bet->FAmtBefore;
        FInQueue = bet->FInQueue;
    }
}

// ---- TMarketData ------------------------------------------------------------

TSimulationMgr::TMarketData::TMarketData(int exchangeId, int marketId)
    : ExchangeId(exchangeId)
    , MarketId(marketId)
{
}

// ---- The matching pass ------------------------------------------------------

namespace {

// Fills and lapses over one copy. Every method runs under the copy's lock.
class TMatcher {
public:
    // A matcher serves one pass. The callback supplies a new match id for each fill, which keeps
    // the counter with the manager.
    TMatcher(TSimulationMgr::TMarketData& market, bool tradedVolumePass,
             std::function<QString()> nextMatchId)
        : FMarket(market)
        , FTradedVolumePass(tradedVolumePass)
        , FNextMatchId(std::move(nextMatchId))
    {
    }

    bool Run()
    {
        // The order matters. Bets without a selection go first, since they would read a starting
        // price of 0 and keep the settlement open. Lapsing comes before settling, so a lay whose
        // liability is too small is not converted. Settling comes before matching, or a bet kept
        // for the starting price could be filled at in-play prices.
        FSelections = SelectionRefs(FMarket.Selections);
        RemoveGoneSelections();
        if (IsTurningInplay(FMarket))
            LapseAtTurnInplay();
        SettleStartingPrices();
        MatchSelections();
        return FChanged;
    }

private:
    void RemoveGoneSelections()
    {
        // Matched bets are dropped along with unmatched ones. Walking backwards keeps the indices
        // still to come valid after a delete.
        for (TSingleBetsNew* bets : {&FMarket.UnmatchedBets, &FMarket.MatchedBets})
            for (int i = bets->Count() - 1; i >= 0; --i)
                if (!FindRef(FSelections, (*bets)[i].ContenderId(), (*bets)[i].Handicap())) {
                    bets->Delete(i);
                    FChanged = true;
                }
    }

    void LapseAtTurnInplay()
    {
        double minBetSize = 0;
        double minBSPLiab = 0;
        const bool currencyKnown = AccountCurrencyMinimums(minBetSize, minBSPLiab);
        TSingleBetsNew& unmatched = FMarket.UnmatchedBets;
        for (int i = unmatched.Count() - 1; i >= 0; --i) {
            const TSingleBetNew& bet = unmatched[i];
            if (bet.BetCategory() != bcE)
                continue;
            bool lapse = false;
            // Several passes can run while the market counts as turning in play. The date
            // comparison lets bets placed after the turn survive them.
            if (bet.BetPersistence() == bpNone)
                lapse = FMarket.InplayAt > bet.PlacedDate();
            else if (bet.BetPersistence() == bpSP && bet.BidType() == btLay && currencyKnown)
                lapse = CompareDouble((bet.Odds() - 1) * bet.Stake(), minBSPLiab) < 0;
            if (lapse) {
                unmatched.Delete(i);
                FChanged = true;
            }
        }
    }

    void SettleStartingPrices()
    {
        const TMarketInfo& info = FMarket.MarketInfo;
        // TakeSPOK closes the settlement for this copy: once set, later passes return here.
        if (!info.BSPMarket() || FMarket.TakeSPOK)
            return;
        // Starting prices are taken once the market is open in play, or while it is suspended if
        // at least one selection already has one. The feed in which the delay rises does not count
        // as the suspended case.
        const bool suspendedWithSP = !IsTurningInplay(FMarket)
            && info.MarketStatus() == StatusSuspended && AnyActualSPKnown();
        if (!(IsInplayOpen(info) || suspendedWithSP))
            return;

        bool allSettled = true;
        TSingleBetsNew& unmatched = FMarket.UnmatchedBets;
        for (int i = unmatched.Count() - 1; i >= 0; --i) {
            TSingleBetNew& bet = unmatched[i];
            const bool startingPriceBet = (bet.BetCategory() == bcE && bet.BetPersistence() == bpSP)
                || bet.BetCategory() == bcMoC || bet.BetCategory() == bcLoC;
            if (!startingPriceBet)
                continue;
            const double sp = ActualSP(bet);
            // A starting price of 1 or less is no price: a lay stake would be
            // divided by zero or turn negative.
            if (CompareDouble(sp, 1) <= 0) {
                // The bet stays unmatched and TakeSPOK stays false, so a later pass tries again
                // when the price is there.
                allSettled = false;
                continue;
            }
            const bool lay = bet.BidType() == btLay;
            if (bet.BetCategory() == bcE) {
                // The liability is kept and the stake changes. A lay of 10 at odds 5 risks 40; at
                // a starting price of 9 the stake becomes 40 / 8 = 5. A back keeps its stake.
                if (lay)
                    bet.SetStake((bet.Odds() - 1) * bet.Stake() / (sp - 1));
                FillWhole(i, sp);
                continue;
            }
            if (bet.BetCategory() == bcLoC) {
                // The limit is the worst price accepted: a lay needs a starting price at or below
                // it, a back one at or above it. Otherwise the bet is removed without a fill.
                const bool reached = lay ? CompareDouble(sp, bet.Odds()) <= 0
                                         : CompareDouble(sp, bet.Odds()) >= 0;
                if (!reached) {
                    unmatched.Delete(i);
                    FChanged = true;
                    continue;
                }
            }
            // For a lay the liability is turned into a stake: 40 at a starting price of 5 gives 40
            // / 4 = 10. For a back the liability is the stake.
            bet.SetStake(lay ? bet.BSPLiability() / (sp - 1) : bet.BSPLiability());
            FillWhole(i, sp);
        }
        // Also reached when there was no starting-price bet at all.
        if (allSettled)
            FMarket.TakeSPOK = true;
    }

    void MatchSelections()
    {
        for (const TSelectionRef& ref : FSelections) {
            const TContender* selection = ref.Selection;
            // Collected by FillBet over the whole selection and used only after its loop, because
            // one fill can decide about bets at other prices.
            TFillRound round;
            TSingleBetsNew& unmatched = FMarket.UnmatchedBets;
            // Oldest first; a fill deletes only the bet at hand, so the lower
            // indices still to come stay where they are.
            for (int i = unmatched.Count() - 1; i >= 0; --i) {
                const TSingleBetNew& bet = unmatched[i];
                if (bet.BetCategory() == bcE && IsOnSelection(bet, *selection))
                    FillBet(i, *selection, round);
            }
            if (round.BackPrice > 1 || round.LayPrice > 1)
                FillTradedThrough(*selection, round);
        }
    }

    // One unmatched exchange bet against the selection's prices and volume.
    void FillBet(int index, const TContender& selection, TFillRound& round)
    {
        // The reference dies when FillWhole deletes the entry, so nothing may read the bet after
        // that call.
        TSingleBetNew& bet = FMarket.UnmatchedBets[index];
        const double price = bet.Odds();
        const bool back = bet.BidType() == btBack;
        const double bestBack = selection.BackOdd3();
        const double bestLay = selection.LayOdd1();

        // A back crosses when its price is at or below the best back on offer, a lay when its
        // price is at or above the best lay. A new back at 3.0 against 3.2 is filled at 3.2; one
        // already queued at 3.0 gets 3.0. The amount on offer is not looked at, so the whole stake
        // is filled.
        const bool crosses = back ? bestBack > 1 && CompareDouble(price, bestBack) <= 0
                                  : bestLay > 1 && CompareDouble(price, bestLay) >= 0;
        if (crosses) {
            // Money waiting in the queue keeps its price; a new bet takes the
            // best price on offer.
            FillWhole(index, bet.InQueue() ? price : (back ? bestBack : bestLay));
            return;
        }

        const double traded = selection.GetTradedVolume(price);
        if (bet.InQueue()) {
            // Only volume traded at this price since the last reading counts. With 100 traded at
            // that reading, 50 ahead and a stake of 20, a new total of 130 leaves 20 ahead. A
            // total of 160 fills 10 and leaves a stake of 10 at the head of the queue. A total of
            // 170 or more fills it all.
            if (CompareDouble(traded, bet.TradedVol()) > 0) {
                const double newlyTraded = traded - bet.TradedVol();
                if (CompareDouble(newlyTraded, bet.AmtBefore()) > 0) {
                    // Zero means no fill yet. It is harmless to the maximum, but the minimum would
                    // stay at 0 for ever, so the lay side tests for it.
                    if (back)
                        round.BackPrice = std::max(round.BackPrice, price);
                    else
                        round.LayPrice = round.LayPrice > 0 ? std::min(round.LayPrice, price) : price;
                    if (CompareDouble(newlyTraded, bet.AmtBefore() + bet.Stake()) < 0) {
                        const double filled = newlyTraded - bet.AmtBefore();
                        AddMatchedPart(bet, filled, price);
                        bet.SetStake(bet.Stake() - filled);
                        bet.SetAmtBefore(0);
                        bet.SetTradedVol(traded);
                        FChanged = true;
                    } else {
                        FillWhole(index, price);
                    }
                } else {
                    // The new total becomes the base for the next pass; without that the same
                    // volume would be taken off the queue twice.
                    bet.SetAmtBefore(std::max(0.0, bet.AmtBefore() - newlyTraded));
                    bet.SetTradedVol(traded);
                    CapAmtBefore(index, selection);
                }
            } else if (FTradedVolumePass) {
                // A market pass does not shorten the queue by itself. Suppose 50 are ahead and 30
                // of them trade, so that 20 are shown. Capping at 20 before the volume arrives
                // would let those 30 use up the 20 and fill 10 of the bet too early.
                CapAmtBefore(index, selection);
            }
            return;
        }

        const TVisibleQueue queue = VisibleQueue(selection, bet.BidType(), price);
        // Outside the visible ladder the bet stays out of the queue and is tried again in each
        // later pass.
        if (queue.Inside) {
            bet.SetTradedVol(traded);
            // Older simulated bets at the price count as money ahead. With 80 shown and an earlier
            // simulated bet of 20, this bet starts behind 100. If 120 then trade, the earlier bet
            // gets its 20 and this one the last 20. Bets filled earlier in this pass are already
            // gone from the list and do not count.
            bet.SetAmtBefore(queue.Amount + EarlierStakes(FMarket.UnmatchedBets, index));
            bet.SetInQueue(true);
        }
    }

    // The queue ahead of a bet can never hold more than is shown at its price
    // plus the simulated money placed before it.
    void CapAmtBefore(int index, const TContender& selection)
    {
        TSingleBetNew& bet = FMarket.UnmatchedBets[index];
        const TVisibleQueue queue = VisibleQueue(selection, bet.BidType(), bet.Odds());
        // With nothing visible at the price there is no bound, so the last known queue stays.
        if (!queue.Inside)
            return;
        const double ahead = queue.Amount + EarlierStakes(FMarket.UnmatchedBets, index);
        // The cap only lowers the value; money that joined the price later stands behind the bet.
        if (CompareDouble(ahead, bet.AmtBefore()) < 0)
            bet.SetAmtBefore(ahead);
    }

    // Bets the traded prices went past: a back bet below the highest filled
    // back price, a lay bet above the lowest filled lay price.
    void FillTradedThrough(const TContender& selection, const TFillRound& round)
    {
        TSingleBetsNew& unmatched = FMarket.UnmatchedBets;
        // Runs after the queue loop, so it also reaches bets that were visited before the deciding
        // fill. If volume filled a back at 3.5, a back still waiting at 3.4 is filled at 3.4. Bets
        // at exactly the deciding price are left to their own queue.
        for (int i = unmatched.Count() - 1; i >= 0; --i) {
            const TSingleBetNew& bet = unmatched[i];
            if (bet.BetCategory() != bcE || !IsOnSelection(bet, selection))
                continue;
            // A side without a fill this round has no price to be passed.
            const bool passed = bet.BidType() == btBack
                ? round.BackPrice > 1 && CompareDouble(bet.Odds(), round.BackPrice) < 0
                : round.LayPrice > 1 && CompareDouble(bet.Odds(), round.LayPrice) > 0;
            if (passed)
                FillWhole(i, bet.Odds());
        }
    }

    void AddMatchedPart(const TSingleBetNew& bet, double stake, double price)
    {
        TSingleBetNew* part = FMarket.MatchedBets.Add();
        // The part keeps the bet id, so several fills of one bet share it and differ in their
        // match id. MatchedSummary relies on that to add them up.
        part->Assign(bet);
        part->SetStake(stake);
        part->SetOdds(price);
        part->SetMatched(true);
        part->SetMatchedDate(TruncToSecond(Clock().Now()));
        part->SetMatchId(FNextMatchId());
        FChanged = true;
    }

    void FillWhole(int index, double price)
    {
        // The fill is recorded first, because it copies from the entry that the next line deletes.
        AddMatchedPart(FMarket.UnmatchedBets[index], FMarket.UnmatchedBets[index].Stake(), price);
        FMarket.UnmatchedBets.Delete(index);
    }

    bool AnyActualSPKnown() const
    {
        // One known price is enough to start settling; each bet still checks the price of its own
        // selection.
        for (const TSelectionRef& ref : FSelections)
            if (CompareDouble(ref.Selection->ActualSP(), 1) > 0)
                return true;
        return false;
    }

    double ActualSP(const TCommonBet& bet) const
    {
        const TContender* selection = FindRef(FSelections, bet.ContenderId(), bet.Handicap());
        return selection ? selection->ActualSP() : 0;
    }

    TSimulationMgr::TMarketData& FMarket;
    TSelectionRefs FSelections;
    const bool FTradedVolumePass;
    std::function<QString()> FNextMatchId;
    bool FChanged = false;
};

// Rewrites each report with the size matched so far under its bet id and the
// stake-weighted average price of those fills.
void MatchedSummary(const TSingleBetsNew& matched, const QString& betId, double& averagePrice,
                    double& sizeMatched)
{
    double stakes = 0;
    double weighted = 0;
    // Two fills, 10 at 3.0 and 30 at 2.0, give (20 + 30) / 40 + 1 = 2.25. Without a fill both
    // outputs keep the values the caller passed in.
    for (const auto& bet : matched) {
        if (bet->BetRefId() != betId)
            continue;
        stakes += bet->Stake();
        weighted += (bet->Odds() - 1) * bet->Stake();
    }
    if (stakes > 0) {
        averagePrice = weighted / stakes + 1;
        sizeMatched = stakes;
    }
}

TBetLine BetLineOf(const TSingleBetNew& bet)
{
    TBetLine line;
    line.BetId = bet.BetRefId();
    line.SelectionId = bet.ContenderId();
    line.Price = bet.Odds();
    line.Size = bet.Stake();
    line.Side = bet.BidType();
    line.Handicap = bet.Handicap();
    line.PlacedDate = bet.PlacedDate();
    line.MatchedDate = bet.MatchedDate();
    line.Persistence = bet.BetPersistence();
    line.Category = bet.BetCategory();
    line.BSPLiability = bet.BSPLiability();
    line.MatchId = bet.MatchId();
    return line;
}

int UnmatchedIndexOf(const TSingleBetsNew& unmatched, const QString& betId)
{
    // The result is a position, not a handle: it is stale after any insert or delete and after a
    // wait without the lock. -1 means the bet was filled, lapsed, cancelled or never existed.
    for (int i = 0; i < unmatched.Count(); ++i)
        if (unmatched[i].BetRefId() == betId)
            return i;
    return -1;
}

} // namespace

// ---- TSimulationMgr ---------------------------------------------------------

TSimulationMgr::TSimulationMgr()
    : FListeners(this)
{
}

TSimulationMgr::~TSimulationMgr() = default;

QString TSimulationMgr::NextBetId()
{
    return QString::number(++FBetIdCounter);
}

QString TSimulationMgr::NextMatchId()
{
    return QString::number(++FMatchIdCounter);
}

std::shared_ptr<TSimulationMgr::TMarketData> TSimulationMgr::FindMarket(int exchangeId,
                                                                       int marketId) const
{
    // FLock guards the list only, not what is in the copies. No method here locks a copy while
    // holding it, so waiting for one market does not block look-ups of others. The shared pointer
    // keeps the copy alive if it is removed meanwhile.
    std::lock_guard guard(FLock);
    for (const auto& market : FMarkets)
        if (market->ExchangeId == exchangeId && market->MarketId == marketId)
            return market;
    return nullptr;
}

std::shared_ptr<TSimulationMgr::TMarketData> TSimulationMgr::FindOrCreateMarket(int exchangeId,
                                                                               int marketId)
{
    // Search and append share one guard, so two callers cannot each create a copy of the same
    // market.
    std::lock_guard guard(FLock);
    for (const auto& market : FMarkets)
        if (market->ExchangeId == exchangeId && market->MarketId == marketId)
            return market;
    FMarkets.push_back(std::make_shared<TMarketData>(exchangeId, marketId));
    return FMarkets.back();
}

int TSimulationMgr::MarketCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FMarkets.size());
}

bool TSimulationMgr::ProcessUnmatchedBets(TMarketData& market, bool tradedVolumePass)
{
    bool changed = false;
    {
        TMarketDataLock lock(market);
        TMatcher matcher(market, tradedVolumePass, [this] { return NextMatchId(); });
        changed = matcher.Run();
    }
    // The inner lock is gone here, but an order method calling this still holds its own. Such a
    // method also notifies on its way out, whether or not the pass changed anything.
    if (changed)
        FListeners.NotifyLater(market.ExchangeId, market.MarketId);
    return changed;
}

void TSimulationMgr::UpdateSimulatedMarket(ISimulatedMarketSource& source)
{
    // The copy may be dropped by RemoveSimulatedMarket meanwhile; the shared
    // reference keeps it valid until this feed is done with it.
    const auto market = FindOrCreateMarket(source.SimExchangeId(), source.SimMarketId());
    {
        TMarketDataLock lock(*market);
        {
            auto live = source.SimSelections().ReadLocked();
            if (live.get()) {
                const TSelectionRefs liveRefs = SelectionRefs(*live);
                TContenderList& copies = market->Selections;
                // Selections that left the live list are erased here; the pass that follows then
                // deletes their bets.
                copies.erase(std::remove_if(copies.begin(), copies.end(),
                                            [&](const auto& copy) {
                                                const auto* c = dynamic_cast<const TContender*>(copy.get());
                                                return !c
                                                    || !FindRef(liveRefs, c->ContenderId(),
                                                                c->Handicap());
                                            }),
                             copies.end());
                // Taken after the erase, so it holds no dangling pointers. Adding clones to the
                // list below may move its items, but not the objects these refs point at.
                const TSelectionRefs copyRefs = SelectionRefs(copies);
                for (const TSelectionRef& ref : liveRefs) {
                    if (TContender* copy = FindRef(copyRefs, ref.Id, ref.Handicap))
                        copy->Assign(*ref.Selection);
                    else
                        copies.push_back(ref.Selection->Clone());
                }
            }
        }
        // Must come before the new info is read, or the rise of the delay would be lost. Delay 0
        // followed by 5 gives one feed with previous 0 and current 5; at the next feed both are 5.
        // If the source has no info, both are equal and no turn is seen.
        market->PrevMarketInfo.Assign(market->MarketInfo);
        {
            auto info = source.SimMarketInfo().ReadLocked();
            if (info.get())
                market->MarketInfo.Assign(*info);
        }
        // The time is set once at the turn and kept while the delay stays above 0. It is cleared
        // when the delay returns to 0, so another turn gets its own time.
        if (IsTurningInplay(*market))
            market->InplayAt = Clock().Now();
        else if (market->MarketInfo.InplayDelay() == 0 && market->InplayAt != 0)
            market->InplayAt = 0;
    }
    ProcessUnmatchedBets(*market, false);
}

void TSimulationMgr::UpdateSimulatedTradedVolume(ISimulatedMarketSource& source)
{
    const auto market = FindMarket(source.SimExchangeId(), source.SimMarketId());
    // Volumes alone do not create a copy; a market feed or a placed order must have done so
    // before.
    if (!market)
        return;
    {
        TMarketDataLock lock(*market);
        auto live = source.SimSelections().ReadLocked();
        if (live.get()) {
            const TSelectionRefs copyRefs = SelectionRefs(market->Selections);
            for (const TSelectionRef& ref : SelectionRefs(*live)) {
                TContender* copy = FindRef(copyRefs, ref.Id, ref.Handicap);
                if (!copy)
                    continue;
                const TContender& selection = *ref.Selection;
                // The market feed just before usually brought the same list.
                if (!SameLevels(copy->TradedVolumes(), selection.TradedVolumes())) {
                    // Cleared first, so that a level missing from the live list does not linger.
                    copy->ClearTradedVolumes();
                    for (const TPriceItem& level : selection.TradedVolumes())
                        copy->SetTradedVolume(level.BFOdds, level.Amount);
                }
                copy->SetTradedVolumeRefreshTime(selection.TradedVolumeRefreshTime());
                copy->SetTradedVolumeTotalAmtMatched(selection.TradedVolumeTotalAmtMatched());
            }
        }
    }
    // Passing true lets this pass shorten queues even where no new volume was traded.
    ProcessUnmatchedBets(*market, true);
}

void TSimulationMgr::RemoveSimulatedMarket(int exchangeId, int marketId)
{
    std::shared_ptr<TMarketData> removed;
    {
        std::lock_guard guard(FLock);
        auto it = std::find_if(FMarkets.begin(), FMarkets.end(), [&](const auto& market) {
            return market->ExchangeId == exchangeId && market->MarketId == marketId;
        });
        if (it == FMarkets.end())
            return;
        removed = std::move(*it);
        FMarkets.erase(it);
    }
    // The copy is freed here, outside the list's lock, unless an operation
    // still holds it.
}

void TSimulationMgr::Clear()
{
    // Declared outside the guarded block, so the copies are released after the list's lock is
    // gone.
    std::vector<std::shared_ptr<TMarketData>> removed;
    {
        std::lock_guard guard(FLock);
        removed.swap(FMarkets);
    }
    // Bet ids start again at 1, while match ids go on from where they were.
    FBetIdCounter = 0;
}

void TSimulationMgr::GetSimulatedBetLines(int exchangeId, int marketId, QString& unmatchedLines,
                                          QString& matchedLines, TDateTime since)
{
    // Emptied before the look-up, so an unknown market gives two empty texts.
    unmatchedLines.clear();
    matchedLines.clear();
    const auto market = FindMarket(exchangeId, marketId);
    if (!market)
        return;
    QStringList unmatched;
    QStringList matched;
    {
        TMarketDataLock lock(*market);
        for (const auto& bet : market->UnmatchedBets)
            unmatched.append(EncodeBetLine(BetLineOf(*bet)));
        // Walks from the last entry to the first, unlike the unmatched loop.
        for (int i = market->MatchedBets.Count() - 1; i >= 0; --i) {
            const TSingleBetNew& bet = market->MatchedBets[i];
            // A value below 1 means no limit. Match dates are cut to whole seconds, so a fill at
            // 12:00:05.7 passes a limit of 12:00:05 but not one of 12:00:05.2. The limit does not
            // apply to unmatched bets.
            if (since < 1 || bet.MatchedDate() >= since)
                matched.append(EncodeBetLine(BetLineOf(bet)));
        }
    }
    unmatchedLines = JoinRecordLines(unmatched);
    matchedLines = JoinRecordLines(matched);
}

QString TSimulationMgr::SimPlaceOrders(int exchangeId, int marketId, const QString& instructions)
{
    // Declared before the lock and so destroyed after it: listeners are called with this method's
    // lock released. It also runs when a check raises an exception.
    const auto notify = qScopeGuard([&] { FListeners.NotifyNow(exchangeId, marketId); });
    const auto market = FindOrCreateMarket(exchangeId, marketId);
    TMarketDataLock lock(*market);
    CheckMarketOpen(market->MarketInfo);

    const QList<TPlaceInstruction> lines = DecodeLines(instructions, &DecodePlaceInstruction);
    // Every line is checked before any bet is made.
    for (const TPlaceInstruction& line : lines) {
        CheckPersistence(market->MarketInfo, line.Persistence);
        CheckBSPLiability(line);
    }

    // One wait serves the whole request. Placing dates are taken after it.
    if (!lines.isEmpty())
        WaitInplayDelay(lock, market->MarketInfo);

    QList<TPlaceReport> reports;
    for (const TPlaceInstruction& line : lines) {
        // Each line goes to the front, so of two lines in one request the first counts as older
        // and stands ahead at the same price.
        TSingleBetNew* bet = market->UnmatchedBets.Insert(0);
        bet->SetBetRefId(NextBetId());
        bet->SetMatched(false);
        bet->SetPlacedDate(Clock().Now());
        bet->SetMatchedDate(0);
        bet->SetMarketId(marketId);
        bet->SetContenderId(static_cast<qint32>(line.SelectionId));
        bet->SetHandicap(line.Handicap);
        bet->SetStake(line.Size);
        bet->SetBidType(line.Side);
        bet->SetBetPersistence(line.Persistence);
        bet->SetBetCategory(line.Category);
        bet->SetBSPLiability(line.BSPLiability);
        // A bcMoC bet has no price limit, so its price is stored as 0.
        bet->SetOdds(line.Category == bcMoC ? 0 : line.Price);

        // Written before the pass, because a full fill deletes the bet. Size is therefore the
        // stake asked for, not what is left.
        TPlaceReport report;
        report.BetId = bet->BetRefId();
        report.Category = bet->BetCategory();
        report.Persistence = bet->BetPersistence();
        report.SelectionId = line.SelectionId;
        report.Handicap = bet->Handicap();
        report.Side = bet->BidType();
        report.Price = bet->Odds();
        report.Size = bet->Stake();
        report.BSPLiability = bet->BSPLiability();
        reports.append(report);
    }

    ProcessUnmatchedBets(*market, false);

    QStringList result;
    // The lock is still held since the pass, so no feed can add fills between matching and
    // reporting.
    for (TPlaceReport& report : reports) {
        MatchedSummary(market->MatchedBets, report.BetId, report.AveragePriceMatched,
                       report.SizeMatched);
        result.append(EncodePlaceReport(report));
    }
    return JoinRecordLines(result);
}

QString TSimulationMgr::SimCancelOrders(int exchangeId, int marketId, const QString& instructions)
{
    const auto notify = qScopeGuard([&] { FListeners.NotifyNow(exchangeId, marketId); });
    const auto market = FindMarket(exchangeId, marketId);
    // An unknown market gives an empty answer rather than an error, and the listeners are still
    // told.
    if (!market)
        return {};
    TMarketDataLock lock(*market);
    CheckMarketOpen(market->MarketInfo);

    QStringList result;
    TSingleBetsNew& unmatched = market->UnmatchedBets;
    for (const TCancelInstruction& line : DecodeLines(instructions, &DecodeCancelInstruction)) {
        TCancelReport report;
        report.BetId = line.BetId;
        report.Price = line.Price;
        report.Side = line.Side;
        const int index = UnmatchedIndexOf(unmatched, line.BetId);
        // A missing bet fails only its own line; the others are still handled.
        if (index < 0) {
            report.Success = false;
            report.ErrorCode = QStringLiteral("TAKEN_OR_LAPSED");
            report.SizeCancelled = 0;
            result.append(EncodeCancelReport(report));
            continue;
        }
        TSingleBetNew& bet = unmatched[index];
        // A reduction of 0 or less cancels everything. With a stake of 20, a reduction of 5 leaves
        // 15, and one of 30 is held to 20 and removes the bet.
        double cancelled = bet.Stake();
        if (CompareDouble(line.SizeReduction, 0) > 0)
            cancelled = std::min(line.SizeReduction, bet.Stake());
        report.Success = true;
        report.ErrorCode = QStringLiteral("REMAINING_CANCELLED");
        report.SizeCancelled = cancelled;
        result.append(EncodeCancelReport(report));

        // The money leaves the queue: every later bet at that price moves up.
        for (int i = index - 1; i >= 0; --i) {
            TSingleBetNew& newer = unmatched[i];
            if (newer.ContenderId() == bet.ContenderId()
                && CompareDouble(newer.Handicap(), bet.Handicap()) == 0
                && newer.BidType() == bet.BidType() && CompareDouble(newer.Odds(), bet.Odds()) == 0)
                newer.SetAmtBefore(std::max(0.0, newer.AmtBefore() - cancelled));
        }
        // Changed and deleted only after the loop, which still compares the newer bets with this
        // one.
        bet.SetStake(bet.Stake() - cancelled);
        if (CompareDouble(bet.Stake(), 0) <= 0)
            unmatched.Delete(index);
    }
    return JoinRecordLines(result);
}

QString TSimulationMgr::SimUpdateOrders(int exchangeId, int marketId, const QString& instructions)
{
    const auto notify = qScopeGuard([&] { FListeners.NotifyNow(exchangeId, marketId); });
    const auto market = FindMarket(exchangeId, marketId);
    if (!market)
        return {};
    TMarketDataLock lock(*market);
    CheckMarketOpen(market->MarketInfo);

    const QList<TUpdateInstruction> lines = DecodeLines(instructions, &DecodeUpdateInstruction);
    // All lines are checked before the first change, so a bad persistence type leaves every bet as
    // it was.
    for (const TUpdateInstruction& line : lines)
        CheckPersistence(market->MarketInfo, line.NewPersistence);

    QStringList result;
    for (const TUpdateInstruction& line : lines) {
        const int index = UnmatchedIndexOf(market->UnmatchedBets, line.BetId);
        // Ends the whole request with an exception, unlike a cancel, which reports the missing bet
        // in its line.
        if (index < 0)
            EBFAPIException::Raise(QStringLiteral("BET_TAKEN_OR_LAPSED"));
        TSingleBetNew& bet = market->UnmatchedBets[index];
        // An unchanged line produces no report, so the answer can hold fewer lines than the
        // request. The place in the queue is kept in either case.
        if (bet.BetPersistence() == line.NewPersistence)
            continue;
        bet.SetBetPersistence(line.NewPersistence);
        TUpdateReport report;
        report.BetId = line.BetId;
        report.Success = true;
        report.NewPersistence = line.NewPersistence;
        result.append(EncodeUpdateReport(report));
    }
    ProcessUnmatchedBets(*market, false);
    return JoinRecordLines(result);
}

QString TSimulationMgr::SimReplaceOrders(int exchangeId, int marketId, const QString& instructions)
{
    const auto notify = qScopeGuard([&] { FListeners.NotifyNow(exchangeId, marketId); });
    const auto market = FindMarket(exchangeId, marketId);
    if (!market)
        return {};
    TMarketDataLock lock(*market);
    CheckMarketOpen(market->MarketInfo);

    const QList<TReplaceInstruction> lines = DecodeLines(instructions, &DecodeReplaceInstruction);
    bool priceChanges = false;
    for (const TReplaceInstruction& line : lines) {
        const int index = UnmatchedIndexOf(market->UnmatchedBets, line.BetId);
        // A bet that is already gone is compared by the price in the request. Only a real price
        // change costs the in-play delay.
        const double current = index >= 0 ? market->UnmatchedBets[index].Odds() : line.CurrentPrice;
        if (CompareDouble(current, line.NewPrice) != 0)
            priceChanges = true;
    }
    if (priceChanges)
        WaitInplayDelay(lock, market->MarketInfo);

    QList<TReplaceReport> reports;
    for (const TReplaceInstruction& line : lines) {
        // Looked up again, because feeds may have filled or lapsed the bet during the wait.
        const int index = UnmatchedIndexOf(market->UnmatchedBets, line.BetId);
        if (index < 0)
            EBFAPIException::Raise(QStringLiteral("BET_TAKEN_OR_LAPSED"));
        TSingleBetNew& bet = market->UnmatchedBets[index];
        if (CompareDouble(bet.Odds(), line.NewPrice) == 0)
            continue;
        const QString oldBetId = bet.BetRefId();
        bet.SetBetRefId(NextBetId());
        bet.SetPlacedDate(Clock().Now());
        bet.SetOdds(line.NewPrice);
        bet.SetStake(line.Stake);
        // A new price means a new place: the next pass either fills the bet at the best price or
        // queues it behind the money shown then.
        bet.SetInQueue(false);
        bet.SetTradedVol(0);
        bet.SetAmtBefore(0);
        // The new bet is the newest: it goes to the front.
        TSingleBetNew* moved = market->UnmatchedBets.Insert(0);
        // The insert moved the old entry up by one: a bet found at index 2 is now at 3, and that
        // entry is copied and deleted.
        moved->Assign(market->UnmatchedBets[index + 1]);
        market->UnmatchedBets.Delete(index + 1);

        TReplaceReport report;
        report.NewBetId = moved->BetRefId();
        report.SelectionId = moved->ContenderId();
        report.Handicap = moved->Handicap();
        report.Side = moved->BidType();
        report.Price = moved->Odds();
        report.Size = moved->Stake();
        report.CancelledBetId = oldBetId;
        report.SizeCancelled = line.Stake;
        // Kept until after the pass, which may delete the moved bet; the fills are then found by
        // its new id.
        reports.append(report);
    }

    ProcessUnmatchedBets(*market, false);

    QStringList result;
    for (TReplaceReport& report : reports) {
        MatchedSummary(market->MatchedBets, report.NewBetId, report.AveragePriceMatched,
                       report.SizeMatched);
        result.append(EncodeReplaceReport(report));
    }
    return JoinRecordLines(result);
}

void TSimulationMgr::AddTransListener(TTransListener* listener)
{
    FListeners.Add(listener);
}

void TSimulationMgr::RemoveTransListener(TTransListener* listener)
{
    FListeners.Remove(listener);
}

bool TSimulationMgr::FlushTransNotifications(int timeoutMs)
{
    return FListeners.Flush(timeoutMs);
}

bool TSimulationMgr::ReadMarketData(int exchangeId, int marketId,
                                    const std::function<void(const TMarketData&)>& reader)
{
    const auto market = FindMarket(exchangeId, marketId);
    if (!market)
        return false;
    TMarketDataLock lock(*market);
    // The reader runs under the copy's lock, so it should be brief and must not keep the reference
    // after it returns.
    reader(*market);
    return true;
}

// ---- The program's matcher --------------------------------------------------

TSimulationMgr& SimulationMgr()
{
    // Created at the first call, which C++ makes safe between threads. The free functions below
    // all work on this one instance and so share its markets, ids and listeners.
    static TSimulationMgr instance;
    return instance;
}

void UpdateSimulatedMarket(ISimulatedMarketSource& market)
{
    SimulationMgr().UpdateSimulatedMarket(market);
}

void UpdateSimulatedTradedVolume(ISimulatedMarketSource& market)
{
    SimulationMgr().UpdateSimulatedTradedVolume(market);
}

void RemoveSimulatedMarket(int exchangeId, int marketId)
{
    SimulationMgr().RemoveSimulatedMarket(exchangeId, marketId);
}

void GetSimulatedBetLines(int exchangeId, int marketId, QString& unmatchedLines,
                          QString& matchedLines, TDateTime since)
{
    SimulationMgr().GetSimulatedBetLines(exchangeId, marketId, unmatchedLines, matchedLines, since);
}

QString SimPlaceOrders(int exchangeId, int marketId, const QString& instructions)
{
    return SimulationMgr().SimPlaceOrders(exchangeId, marketId, instructions);
}

QString SimCancelOrders(int exchangeId, int marketId, const QString& instructions)
{
    return SimulationMgr().SimCancelOrders(exchangeId, marketId, instructions);
}

QString SimUpdateOrders(int exchangeId, int marketId, const QString& instructions)
{
    return SimulationMgr().SimUpdateOrders(exchangeId, marketId, instructions);
}

QString SimReplaceOrders(int exchangeId, int marketId, const QString& instructions)
{
    return SimulationMgr().SimReplaceOrders(exchangeId, marketId, instructions);
}

void AddTransListener(TTransListener* listener)
{
    SimulationMgr().AddTransListener(listener);
}

void RemoveTransListener(TTransListener* listener)
{
    SimulationMgr().RemoveTransListener(listener);
}
