/*
 * Copies bets between objects and answers questions about lists of them. An existing bet keeps no
 * id, side or selection of its own but reads them from its first single bet, so the order of its
 * single bets matters. The Assign overrides accept any common bet and use the source's run-time
 * type to decide how much to copy. The list functions share one walk over the single bets of every
 * existing bet.
 */
#include <model/bets.h>

#include <model/clock.h>

#include <atomic>

// ---------------------------------------------------------------------------
// TCommonBet, TSingleBet

void TCommonBet::Assign(const TCommonBet& source)
{
    // The copy is written out field by field, so a field added to TCommonBet has to be added here
    // too, or copies keep their old value.
    FMarketId = source.FMarketId;
    FContenderId = source.FContenderId;
    FHandicap = source.FHandicap;
    FOdds = source.FOdds;
    FStake = source.FStake;
    FBidType = source.FBidType;
    FBetPersistence = source.FBetPersistence;
    FBetCategory = source.FBetCategory;
    FBSPLiability = source.FBSPLiability;
}

void TSingleBet::Assign(const TCommonBet& source)
{
    // A source of another kind gives just the common fields; this bet's own id, dates and match
    // data then stay as they were.
    if (const auto* other = dynamic_cast<const TSingleBet*>(&source)) {
        FBetRefId = other->FBetRefId;
        FMatched = other->FMatched;
        FPlacedDate = other->FPlacedDate;
        FMatchedDate = other->FMatchedDate;
        FMatchId = other->FMatchId;
    }
    TCommonBet::Assign(source);
}

TSingleBet* TSingleBets::FindByMatchId(const QString& AMatchId) const
{
    // Compares in list order. Unmatched parts have an empty match id, so searching for an empty
    // text finds the first of them.
    for (const auto& bet : *this)
        if (bet->MatchId() == AMatchId)
            return bet.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// TExistingBet

void TExistingBet::Assign(const TExistingBet& source)
{
    FSingleBets.Assign(source.FSingleBets);
}

QString TExistingBet::BetRefId() const
{
    // Follows the first single bet, so the answer can change when that one is replaced or the list
    // is emptied.
    return FSingleBets.IsEmpty() ? QString() : FSingleBets[0].BetRefId();
}

TBidType TExistingBet::BidType() const
{
    return FSingleBets.IsEmpty() ? btBack : FSingleBets[0].BidType();
}

qint64 TExistingBet::ContenderId() const
{
    return FSingleBets.IsEmpty() ? -1 : FSingleBets[0].ContenderId();
}

double TExistingBet::Handicap() const
{
    return FSingleBets.IsEmpty() ? 0.0 : FSingleBets[0].Handicap();
}

TExistingBet* TExistingBets::FindBet(const QString& ABetRefId) const
{
    // An existing bet without single bets reports an empty id, so an empty search text would find
    // it.
    for (const auto& bet : *this)
        if (bet->BetRefId() == ABetRefId)
            return bet.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// TPendingBet

TPendingBet::TPendingBet()
    : FId(NewItemId())
    , FCreationTime(Clock().Now())
{
}

void TPendingBet::Assign(const TCommonBet& source)
{
    // The common part is copied before the type check, so it arrives even when the source is not a
    // pending bet.
    TCommonBet::Assign(source);
    const auto* other = dynamic_cast<const TPendingBet*>(&source);
    if (!other)
        return;
    FFirstBetRef = other->FFirstBetRef;
    FFirstBetOdds = other->FFirstBetOdds;
    FFirstBetStake = other->FFirstBetStake;
    FFirstBetBidType = other->FFirstBetBidType;
    FFirstBetNewMatchedStake = other->FFirstBetNewMatchedStake;
    FCurrPartialStake = other->FCurrPartialStake;
    FCurrPartialBetRef = other->FCurrPartialBetRef;
    FFailedAttemptCount = other->FFailedAttemptCount;
    FLastFailedAttemptTime = other->FLastFailedAttemptTime;
    // The copy takes over the age of its source, although it keeps its own Id, which is const.
    FCreationTime = other->FCreationTime;
}

// ---------------------------------------------------------------------------
// Over lists of existing bets

namespace {

// Visits in list order and has no way to stop early; a visitor keeps its result in variables
// captured by reference.
template <typename Visit>
void ForEachSingleBet(const TExistingBets& bets, Visit visit)
{
    for (const auto& existing : bets)
        for (const auto& single : existing->SingleBets())
            visit(*single);
}

} // namespace

bool HasMatchedBets(const TExistingBets& bets)
{
    bool result = false;
    // Once result is true it stays true, and the remaining bets are passed over without being
    // asked.
    ForEachSingleBet(bets, [&](const TSingleBet& bet) { result = result || bet.Matched(); });
    return result;
}

bool HasUnmatchedBets(const TExistingBets& bets)
{
    bool result = false;
    ForEachSingleBet(bets, [&](const TSingleBet& bet) { result = result || !bet.Matched(); });
    return result;
}

double GetMinMatchedOdds(const TExistingBets& bets)
{
    double result = 0;
    bool any = false;
    ForEachSingleBet(bets, [&](const TSingleBet& bet) {
        // The flag makes the first matched bet count whatever its price; starting from 0 alone, no
        // positive price would be lower. Matched 3.5 and 2.2 with an unmatched 1.5 give 2.2.
        if (bet.Matched() && (!any || bet.Odds() < result)) {
            result = bet.Odds();
            any = true;
        }
    });
    return result;
}

double GetMaxMatchedOdds(const TExistingBets& bets)
{
    double result = 0;
    bool any = false;
    ForEachSingleBet(bets, [&](const TSingleBet& bet) {
        // Same scheme with the comparison turned round: matched 3.5 and 2.2 with an unmatched 6
        // give 3.5.
        if (bet.Matched() && (!any || bet.Odds() > result)) {
            result = bet.Odds();
            any = true;
        }
    });
    return result;
}

TSingleBet* AddSingleBet(TExistingBet& existingBet, const QString& betRefId, bool matched,
                         qint32 marketId, qint32 selectionId, double handicap, double odds,
                         double stake, TBidType bidType)
{
    // The new bet belongs to the existing bet's collection, and the returned pointer is for
    // further changes. Persistence, category, liability, matched date and match id are not set
    // here, so a caller that needs them sets them afterwards.
    TSingleBet* bet = existingBet.SingleBets().Add();
    bet->SetBetRefId(betRefId);
    bet->SetMatched(matched);
    bet->SetMarketId(marketId);
    bet->SetContenderId(selectionId);
    bet->SetHandicap(handicap);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetBidType(bidType);
    bet->SetPlacedDate(0);
    return bet;
}
