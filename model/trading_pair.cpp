/*
 * Adds up what a trade's matched bets win or lose for each outcome, and derives from the two sums
 * whether the trade is closed or profitable and which bet would level it. These answers all go
 * through SumProfitLoss, which starts afresh on each call, so no sum is kept between calls. The
 * pair list finds a pair by bet id or by identity.
 */
#include <model/trading_pair.h>

#include <model/betting_math.h>

#include <cmath>

namespace {

// To whole cents, a tie going to the even cent.
double RoundToCents(double value)
{
    // In the default rounding mode 0.125 gives 12.5, then 12, so 0.12, while 0.375 gives 38 cents.
    return std::nearbyint(value * 100) / 100;
}

} // namespace

TTradingPair::TTradingPair() = default;
TTradingPair::~TTradingPair() = default;

void TTradingPair::Assign(const TTradingPair& source)
{
    if (&source == this)
        return;
    FBackBets.Assign(source.FBackBets);
    FLayBets.Assign(source.FLayBets);
    FPendingStopLossBets.Assign(source.FPendingStopLossBets);
    FDontMonitor = source.FDontMonitor;
    FTradeKind = source.FTradeKind;
    // The trade info is copied into the pair's own object, so two pairs never share one; a source
    // without any makes this pair drop its own.
    if (source.FTradeInfo)
        MakeTradeInfo()->Assign(*source.FTradeInfo);
    else
        ReleaseTradeInfo();
}

// After false, win and lose hold only the bets summed so far and must not be used. A pair without
// bets gives true with 0 and 0.
bool TTradingPair::SumProfitLoss(bool allMustBeMatched, double& win, double& lose) const
{
    win = 0;
    lose = 0;
    for (const TExistingBets* side : {&FBackBets, &FLayBets}) {
        for (const auto& existing : *side) {
            for (const auto& bet : existing->SingleBets()) {
                if (!bet->Matched()) {
                    if (allMustBeMatched)
                        return false;
                    continue;
                }
                const TBetPL pl = CalcBetPL(bet->BidType(), bet->Odds(), bet->Stake());
                win += pl.PLIfWin;
                lose += pl.PLIfLose;
            }
        }
    }
    return true;
}

bool TTradingPair::GetProfitLoss(double& plIfWin, double& plIfLose) const
{
    return SumProfitLoss(false, plIfWin, plIfLose);
}

bool TTradingPair::GetSelectionInfo(qint32& selectionId, double& handicap) const
{
    const TExistingBets& bets = FBackBets.IsEmpty() ? FLayBets : FBackBets;
    if (bets.IsEmpty())
        return false;
    selectionId = static_cast<qint32>(bets[0].ContenderId());
    handicap = bets[0].Handicap();
    return true;
}

bool TTradingPair::IsPairClosed() const
{
    double win = 0;
    double lose = 0;
    return SumProfitLoss(true, win, lose) && CompareDouble(win, 0) < 1
        && CompareDouble(lose, 0) < 1;
}

bool TTradingPair::IsPairProfitable() const
{
    double win = 0;
    double lose = 0;
    return SumProfitLoss(true, win, lose) && CompareDouble(win, 0) > -1
        && CompareDouble(lose, 0) > -1;
}

bool TTradingPair::GetStopLossBidType(TBidType& bidType) const
{
    double win = 0;
    double lose = 0;
    const bool result = GetProfitLoss(win, lose);
    bidType = win >= lose ? btLay : btBack;
    return result;
}

bool TTradingPair::GetStopLossBackBet(double maxBackOdds, double& backStake) const
{
    double win = 0;
    double lose = 0;
    GetProfitLoss(win, lose);
    // The negated test also turns away odds that are not a number; equal outcomes pass and give a
    // stake of 0.
    if (!(lose >= win && maxBackOdds > 1))
        return false;
    // A back bet adds stake * (odds - 1) to win and takes the stake from lose, closing the gap by
    // stake * odds. With win -20, lose 10 and odds 3 the stake is 30 / 3 = 10, and both end at 0.
    backStake = RoundToCents((lose - win) / maxBackOdds);
    return true;
}

bool TTradingPair::GetStopLossLayBet(double minLayOdds, double& layStake) const
{
    double win = 0;
    double lose = 0;
    GetProfitLoss(win, lose);
    if (!(win >= lose && minLayOdds > 1))
        return false;
    // The mirror case: win 10, lose -10 and odds 2 give 20 / 2 = 10, which again brings both to 0.
    layStake = RoundToCents((win - lose) / minLayOdds);
    return true;
}

TTradeInfo* TTradingPair::MakeTradeInfo()
{
    if (!FTradeInfo)
        FTradeInfo = std::make_unique<TTradeInfo>();
    return FTradeInfo.get();
}

void TTradingPair::ReleaseTradeInfo()
{
    FTradeInfo.reset();
}

TTradingPair* TTradingPairs::FindPair(const QString& betRefId, TBidType bidType) const
{
    for (const auto& pair : *this) {
        const TExistingBets& bets = bidType == btBack ? pair->BackBets() : pair->LayBets();
        if (bets.FindBet(betRefId))
            return pair.get();
    }
    return nullptr;
}

TTradingPair* TTradingPairs::FindPairById(quint64 id) const
{
    for (const auto& pair : *this) {
        if (pair->Id() == id)
            return pair.get();
    }
    return nullptr;
}
