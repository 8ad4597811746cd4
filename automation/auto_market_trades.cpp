// The automated market's trading pairs and follow-up bets: a trade becomes a
// pair when its place request completes, the pair follows the bets the
// exchange reports, a follow-up bet is placed part by part as its first bet
// gets matched, and a profitable trade is placed again when it was asked to
// repeat.

#include <automation/auto_market.h>
#include <automation/auto_market_steps.h>

#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/exception.h>
#include <model/stop_loss_bets.h>

#include <QHash>
#include <QMap>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// Also the size at or below which a stake counts as nothing left.
constexpr double StakeTolerance = 0.001;
constexpr double PriceTolerance = 0.001;
// How far the first bet's amounts may stray from what its follow-up bet
// expects before the follow-up bet waits for it to settle.
constexpr double FirstBetTolerance = 0.02;

// The difference must be strictly below the tolerance: with 0.02, amounts of 10.00 and 10.01 agree
// while 10.00 and 10.05 do not.
bool SameAmount(double a, double b, double tolerance = StakeTolerance)
{
    return std::abs(a - b) < tolerance;
}

void CopyPortion(const TSingleBet& source, bool matched, TSingleBet& target)
{
    // The matched flag comes from the caller, which knows the list the source was found in; the
    // source's own flag is not read.
    target.SetBetRefId(source.BetRefId());
    target.SetPlacedDate(source.PlacedDate());
    target.SetMatchedDate(source.MatchedDate());
    target.SetHandicap(source.Handicap());
    target.SetMarketId(source.MarketId());
    target.SetContenderId(source.ContenderId());
    target.SetOdds(source.Odds());
    target.SetStake(source.Stake());
    target.SetBidType(source.BidType());
    target.SetBetPersistence(source.BetPersistence());
    target.SetBetCategory(source.BetCategory());
    target.SetBSPLiability(source.BSPLiability());
    target.SetMatched(matched);
}

bool HasUnmatchedPortion(const TExistingBet& bet)
{
    // One bet may hold matched and unmatched portions side by side; a bet without portions gives
    // false.
    const TSingleBets& portions = bet.SingleBets();
    return std::any_of(portions.begin(), portions.end(), [](const auto& b) { return !b->Matched(); });
}

double TotalStake(const TExistingBet& bet)
{
    // Matched and unmatched portions both count, so after a cancel this is what remains of the
    // bet.
    double total = 0;
    for (const auto& portion : bet.SingleBets())
        total += portion->Stake();
    return total;
}

void ClearMigration(TPendingBet& bet)
{
    bet.SetInMigration(false);
    bet.SetMigrationStartTime(0);
}

QString PendingPlaceRecord(const TPendingBet& bet, double stake)
{
    // The stake is a parameter because a part may be smaller than what the bet still has to place.
    return EncodePlaceInstruction(bet.ContenderId(), bet.BidType(), bet.BetPersistence(), bet.Odds(), stake,
                                  bet.Handicap(), bcE, 0);
}

// Whether the follow-up bet may be tried again after its failures: after a
// pause of a tenth of the retry period after one failure, a fifth after
// two, a half after three and the whole period after more.
bool RetryGateOpen(const TPendingBet& bet, int retryPeriodSecs, TDateTime now)
{
    // With a period of 60 seconds the pauses are 6, 12, 30 and then 60 seconds, counted from the
    // last failure. A bet that has not failed passes at once.
    const int failures = bet.FailedAttemptCount();
    if (failures <= 0)
        return true;
    const double divisor = failures == 1 ? 10 : failures == 2 ? 5 : failures == 3 ? 2 : 1;
    const qint64 elapsedMs = DateTimeToMSecs(now) - DateTimeToMSecs(bet.LastFailedAttemptTime());
    return static_cast<double>(elapsedMs) >= retryPeriodSecs * 1000.0 / divisor;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared steps

TExistingBets& SideBets(TTradingPair& pair, TBidType side)
{
    // Any side other than btLay is served from the back bets.
    return side == btLay ? pair.LayBets() : pair.BackBets();
}

TExistingBet* AddExistingBet(TTradingPair& pair, const QString& betRef, qint32 marketId, qint32 selectionId,
                             double handicap, double odds, double stake, TBidType side)
{
    // The returned bet sits in the pair's own list. The portion added here stands until
    // SyncTradingPairs rebuilds the portions from the market's bets.
    TExistingBet* bet = SideBets(pair, side).Add();
    AddSingleBet(*bet, betRef, false, marketId, selectionId, handicap, odds, stake, side);
    return bet;
}

// Relies on the default rounding mode: 0.125 becomes 12.5, then 12, and comes back as 0.12, while
// 0.375 gives 0.38.
double RoundToCents(double value)
{
    // Ties go to the even cent, as the exchange's own stakes do.
    return std::nearbyint(value * 100) / 100;
}

// Holds plain pointers into the list, so the list must outlive the index and keep its bets.
// Portions that share a reference are grouped in list order.
TBetIndex::TBetIndex(const TSingleBets& bets)
{
    FIndex.reserve(bets.Count());
    for (const auto& bet : bets)
        FIndex[bet->BetRefId()].push_back(bet.get());
}

// Null stands for an unknown reference. A group that is found has at least one portion, so callers
// take its front or back without a test.
const TBetIndex::TPortions* TBetIndex::Find(const QString& betRef) const
{
    const auto found = FIndex.constFind(betRef);
    return found == FIndex.constEnd() ? nullptr : &found.value();
}

// The snapshot works on its own copies, so the market's lists may change while it is in use. The
// indexes point into these copies, which is why the copies have to be declared ahead of them in
// the class.
TBetsSnapshot::TBetsSnapshot(TThreadSingleBets& matched, TThreadSingleBets& unmatched)
    : FMatchedBets(CopySingleBets(matched))
    , FUnmatchedBets(CopySingleBets(unmatched))
    , Matched(*FMatchedBets)
    , Unmatched(*FUnmatchedBets)
{
}

bool TBetsSnapshot::Contains(const QString& betRef) const
{
    return Matched.Contains(betRef) || Unmatched.Contains(betRef);
}

QString TBetsSnapshot::FindUnknown(QSet<QString>& known, const TSentBet& sent) const
{
    return FindUnknownBet(*FMatchedBets, *FUnmatchedBets, known, sent);
}

// ---------------------------------------------------------------------------
// The unchecked list

void TAutoMarket::AddUncheckedTradingBet(const TExistingBet* ABet)
{
    // Bets are kept here by address only. A bet has to leave this list before it is deleted, or a
    // later bet at the same address would count as unchecked.
    std::lock_guard<std::mutex> lock(FUncheckedLock);
    FUncheckedTradingBets.push_back(ABet);
}

void TAutoMarket::RemoveUncheckedTradingBet(const TExistingBet* ABet)
{
    std::lock_guard<std::mutex> lock(FUncheckedLock);
    // Erases every entry for the bet, so one call is enough even after a double add; a bet that is
    // not listed changes nothing.
    std::erase(FUncheckedTradingBets, ABet);
}

bool TAutoMarket::IsTradingBetUnchecked(const TExistingBet* ABet) const
{
    std::lock_guard<std::mutex> lock(FUncheckedLock);
    return std::find(FUncheckedTradingBets.begin(), FUncheckedTradingBets.end(), ABet)
        != FUncheckedTradingBets.end();
}

// ---------------------------------------------------------------------------
// Creating a pair

void TAutoMarket::CreateTradeFromRequest(const IPlaceBetsReq& request)
{
    // Without a follow-up instruction the placed bets of the answer go into one pair. With one,
    // only the first report line is used and the follow-up bet waits in FPendingBets until
    // ProcessPendingBets places it.
    const QString transRes = request.TransRes();
    const QStringList lines = SplitRecordLines(transRes);
    const QString newPendingBet = request.NewPendingBet();
    QStringList foKBets;
    QString failure;
    QString firstBetRef;
    {
        // FPendingBets is locked inside this lock further down. The other methods here that hold
        // both take the pairs first as well; nesting them the other way round could deadlock.
        auto pairs = FTradingPairs.WriteLocked();
        TTradingPair* pair = pairs->Add();
        const auto addPlaced = [&](const TPlaceReport& report) {
            AddExistingBet(*pair, report.BetId, request.MarketId(), static_cast<qint32>(report.SelectionId),
                           report.Handicap, report.Price, report.Size, report.Side);
            if (request.AllowFoK())
                foKBets.append(report.BetId);
        };
        if (newPendingBet.isEmpty()) {
            pair->SetTradeKind(tkBoth);
            for (const QString& line : lines) {
                TPlaceReport report;
                if (TryDecodePlaceReport(line, report))
                    addPlaced(report);
            }
        } else {
            // The first bet is the first report line; a report of several
            // lines is not one undecodable report.
            TPlaceReport report;
            const bool decoded = !lines.isEmpty() && TryDecodePlaceReport(lines.first(), report);
            if (decoded) {
                // A trade that opens with a lay is closed by a back, and the other way round.
                pair->SetTradeKind(report.Side == btLay ? tkLayBack : tkBackLay);
                addPlaced(report);
                firstBetRef = report.BetId;
            }
            TPlaceInstruction followUp;
            if (TryDecodeReport(&DecodePlaceInstruction, newPendingBet, followUp)) {
                if (!decoded) {
                    failure = QString::fromLatin1(CannotParsePlaceResultText) + QStringLiteral("\r\r") + transRes;
                } else if (report.BetId.isEmpty()) {
                    // A follow-up bet finds its first bet by reference, so without one it would
                    // have nothing to follow.
                    failure = QString::fromLatin1(FirstBetRefMissingText);
                } else {
                    auto pending = FPendingBets.WriteLocked();
                    TPendingBet* bet = pending->Add();
                    bet->SetMarketId(request.MarketId());
                    bet->SetContenderId(static_cast<qint32>(followUp.SelectionId));
                    bet->SetHandicap(followUp.Handicap);
                    bet->SetOdds(followUp.Price);
                    bet->SetStake(followUp.Size);
                    bet->SetBidType(followUp.Side);
                    bet->SetBetPersistence(followUp.Persistence);
                    bet->SetBetCategory(followUp.Category);
                    bet->SetBSPLiability(followUp.BSPLiability);
                    // These are the figures the exchange reported for the first bet.
                    // ProcessPendingBets compares the market's bets with them to tell whether the
                    // first bet still stands as expected.
                    bet->SetFirstBetRef(report.BetId);
                    bet->SetFirstBetOdds(report.Price);
                    bet->SetFirstBetStake(report.Size);
                    bet->SetFirstBetBidType(report.Side);
                }
            }
        }
        // The stop losses guard the placed bet even when its follow-up bet
        // could not be made.
        for (const QString& text : {request.PendingBackStopLoss(), request.PendingLayStopLoss()}) {
            if (text.isEmpty())
                continue;
            // Added first and read in place. A false result or a caught exception leaves read
            // false and the entry is taken out again, so one bad text does not cost the trade its
            // other stop loss.
            TPendingStopLossBet* stopLoss = pair->PendingStopLossBets().Add();
            bool read = false;
            try {
                read = stopLoss->AssignFromString(text);
            } catch (const Exception& e) {
                qWarning("Market %s: a stop loss of a trade was not added: %s", qPrintable(MarketIdText()),
                         qPrintable(e.Message()));
            }
            if (!read)
                pair->PendingStopLossBets().Delete(pair->PendingStopLossBets().Count() - 1);
        }
        // A trade whose follow-up bet is missing is not worth repeating.
        if (failure.isEmpty() && request.RepeatCountOnSuccess() > 0) {
            // Keeps the request's own texts, which RepeatProfitableTrades sends again unchanged;
            // only the count goes down.
            TTradeInfo* info = pair->MakeTradeInfo();
            info->SetBetsToPlace(request.OrigBetsToPlace());
            info->SetAllowSmallBets(request.AllowSmallBets());
            info->SetAllowFoK(request.AllowFoK());
            info->SetFoKTime(request.FoKTime());
            info->SetPlaceTrade(request.PlaceTrade());
            info->SetNewPendingBet(newPendingBet);
            info->SetPendingBackStopLoss(request.PendingBackStopLoss());
            info->SetPendingLayStopLoss(request.PendingLayStopLoss());
            info->SetRepeatCountOnSuccess(request.RepeatCountOnSuccess());
        }
    }
    // One time serves the whole request. The pairs' lock is released by now, so neither the calls
    // below nor the message to the user hold it up.
    const TDateTime now = Clock().Now();
    for (const QString& betRef : foKBets)
        AddFoKBet(betRef, request.FoKTime(), true, now);
    if (!failure.isEmpty()) {
        // The placed bet has no follow-up bet: the user must hear of it
        // whatever the request asked for.
        qWarning("Market %s: the follow-up bet of bet \"%s\" was not made: %s", qPrintable(MarketIdText()),
                 qPrintable(firstBetRef), qPrintable(failure));
        ShowMessage(failure);
    }
}

// ---------------------------------------------------------------------------
// Synchronising pairs with the market's bets

void TAutoMarket::SyncTradingPairs()
{
    // Copied before the pairs are locked, so other users of the pairs do not wait for the copying.
    const TBetsSnapshot bets(MatchedBets(), UnmatchedBets());
    const TDateTime lastHookEnd = FLastRefreshBetsPerformedTime.load();
    auto pairs = FTradingPairs.WriteLocked();
    // This loop and the one over a side's bets run backwards, because items are deleted on the
    // way.
    for (int p = pairs->Count() - 1; p >= 0; --p) {
        TTradingPair* pair = pairs->Items(p);
        for (TExistingBets* side : {&pair->BackBets(), &pair->LayBets()}) {
            for (int i = side->Count() - 1; i >= 0; --i) {
                TExistingBet* bet = side->Items(i);
                // This pass is the check an unchecked bet was waiting for, whether the market's
                // lists hold it or not. It also takes the address out before the bet may be
                // deleted below.
                RemoveUncheckedTradingBet(bet);
                const QString betRef = bet->BetRefId();
                const TBetIndex::TPortions* matched = bets.Matched.Find(betRef);
                const TBetIndex::TPortions* unmatched = bets.Unmatched.Find(betRef);
                if (matched || unmatched) {
                    TSingleBets& portions = bet->SingleBets();
                    // The portions are rebuilt, not updated: what was 10 unmatched may now be 4
                    // matched and 6 unmatched under the same reference.
                    portions.Clear();
                    bet->SetInMigration(false);
                    bet->SetMigrationStartTime(0);
                    if (matched) {
                        // Matched portions go in at the front and unmatched ones at the end, so
                        // the matched ones come first in the bet.
                        for (const TSingleBet* source : *matched)
                            CopyPortion(*source, true, *portions.Insert(0));
                    }
                    if (unmatched) {
                        for (const TSingleBet* source : *unmatched)
                            CopyPortion(*source, false, *portions.Add());
                    }
                } else if (!IsBetBeingRepriced(betRef) && MigrationExpired(*bet, lastHookEnd)) {
                    // A bet missing from both lists may only be on its way from one to the other,
                    // so it is kept until its migration time runs out. One that is being repriced
                    // is not timed at all.
                    side->Delete(i);
                }
            }
        }
        // A pair without bets goes, along with any stop losses still waiting in it.
        if (pair->BackBets().IsEmpty() && pair->LayBets().IsEmpty())
            pairs->Delete(p);
    }
}

// ---------------------------------------------------------------------------
// Repeating profitable trades

void TAutoMarket::RepeatProfitableTrades()
{
    auto pairs = FTradingPairs.ReadLocked();
    auto pending = FPendingBets.ReadLocked();
    for (int p = 0; p < pairs->Count(); ++p) {
        TTradingPair* pair = pairs->Items(p);
        // A count of 2 places the trade again with 1, and that trade again with 0.
        // CreateTradeFromRequest makes no trade info for 0, which ends the chain. The pointer is
        // of no use once ReleaseTradeInfo has run.
        const TTradeInfo* info = pair->TradeInfo();
        // A stop loss still waiting means the trade is not over yet.
        if (!info || info->RepeatCountOnSuccess() <= 0 || !pair->PendingStopLossBets().IsEmpty())
            continue;
        // A follow-up bet still pending for a bet on either side means the offset is unfinished,
        // so the profit is not final.
        const bool followUpWaiting = std::any_of(pending->begin(), pending->end(), [&](const auto& b) {
            return pair->BackBets().FindBet(b->FirstBetRef()) || pair->LayBets().FindBet(b->FirstBetRef());
        });
        // The trade info is kept when these tests fail, so the pair is looked at again in a later
        // pass.
        if (followUpWaiting || !pair->IsPairProfitable() || pair->AutoStopLossPerformed()
            || pair->ManualStopLossPerformed())
            continue;
        // A request that completes at once adds its pair behind this one;
        // the pairs themselves stay where they are.
        AsyncPlaceBets(info->BetsToPlace(), info->AllowSmallBets(), info->AllowFoK(), info->FoKTime(),
                       info->PlaceTrade(), info->NewPendingBet(), info->PendingBackStopLoss(),
                       info->PendingLayStopLoss(), std::max(info->RepeatCountOnSuccess() - 1, 0), true,
                       NewEventLogEntry(eiSystem, QString()), nullptr);
        // Repeated once only: the new trade carries the count on.
        pair->ReleaseTradeInfo();
    }
}

// ---------------------------------------------------------------------------
// Cancel and replace reports

bool TAutoMarket::OffsetStakes(const TTradingPairs& pairs, const QString& AFirstBetRef, TBidType AFirstBetBidType,
                               double& AUnmatched, double& AMatched)
{
    // Zeroed before the pair is looked up, because callers here ignore the result and use the
    // sums: no pair then counts as nothing offset yet.
    AUnmatched = 0;
    AMatched = 0;
    const TTradingPair* pair = pairs.FindPair(AFirstBetRef, AFirstBetBidType);
    if (!pair)
        return false;
    // The follow-up bets already placed stand on the side opposite the first bet. Their stakes are
    // split by whether they are matched.
    const TExistingBets& opposite = AFirstBetBidType == btBack ? pair->LayBets() : pair->BackBets();
    for (const auto& bet : opposite) {
        for (const auto& portion : bet->SingleBets())
            (portion->Matched() ? AMatched : AUnmatched) += portion->Stake();
    }
    return true;
}

void TAutoMarket::RecalcPendingBetAfterCancel(const TTradingPairs& pairs, TPendingBets& pending,
                                              const TExistingBet& firstBet, double sizeCancelled)
{
    // The first bet must already be reduced by the cancel: what it still holds plus sizeCancelled
    // is taken as its former size. Only one pending bet is adjusted, the last in the list with
    // this reference.
    const QString betRef = firstBet.BetRefId();
    for (int i = pending.Count() - 1; i >= 0; --i) {
        TPendingBet* bet = pending.Items(i);
        if (bet->FirstBetRef() != betRef)
            continue;
        double unmatched = 0;
        double matched = 0;
        OffsetStakes(pairs, betRef, bet->FirstBetBidType(), unmatched, matched);
        // The whole offset shrinks in proportion to the first bet, and what is placed already
        // comes off it. Say the first bet was 10, 4 is cancelled and 6 is left, with 2 of the
        // offset matched, 1 unmatched and 9 pending, 12 in all: 6 * 12 / 10 = 7.2, less 3 leaves
        // 4.2 to place.
        const double left = TotalStake(firstBet);
        double stake = 0;
        // Guards the division. When the former size comes to 0 the stake stays 0 and the pending
        // bet is deleted below.
        if (left + sizeCancelled > 0)
            stake = RoundToCents(left * (matched + unmatched + bet->Stake()) / (left + sizeCancelled) - matched
                                 - unmatched);
        // The result is negative when more of the offset is placed than the reduced first bet
        // calls for; then nothing more is to be placed.
        bet->SetStake(std::max(stake, 0.0));
        // Without this ProcessPendingBets would compare the market's bets with the old size and
        // take the first bet for one in migration.
        bet->SetFirstBetStake(left);
        if (bet->Stake() <= 0)
            pending.Delete(i);
        return;
    }
}

void TAutoMarket::ApplyCancelledBets(const QString& transRes, bool ForceSL)
{
    const QStringList lines = SplitRecordLines(transRes);
    if (lines.isEmpty())
        return;
    auto pairs = FTradingPairs.WriteLocked();
    for (const QString& line : lines) {
        TCancelReport report;
        if (!TryDecodeCancelReport(line, report))
            continue;
        // Backwards, as a pair may be deleted at the end of a round.
        for (int p = pairs->Count() - 1; p >= 0; --p) {
            TTradingPair* pair = pairs->Items(p);
            TExistingBets& side = SideBets(*pair, report.Side);
            for (int i = side.Count() - 1; i >= 0; --i) {
                TExistingBet* bet = side.Items(i);
                if (bet->BetRefId() != report.BetId)
                    continue;
                if (report.Success && HasUnmatchedPortion(*bet)) {
                    // Locked inside the pairs' lock, and only when a cancel took effect on a bet
                    // with something unmatched.
                    auto pending = FPendingBets.WriteLocked();
                    TSingleBets& portions = bet->SingleBets();
                    for (int s = portions.Count() - 1; s >= 0; --s) {
                        TSingleBet* portion = portions.Items(s);
                        if (portion->Matched())
                            continue;
                        // The cancelled size comes off one unmatched portion, the last in the bet;
                        // matched portions are passed over. A report larger than the portion
                        // leaves 0 and not a negative stake.
                        portion->SetStake(std::max(portion->Stake() - report.SizeCancelled, 0.0));
                        if (portion->Stake() <= StakeTolerance)
                            portions.Delete(s);
                        break;
                    }
                    // Has to come after the portions were reduced, since the new proportion is
                    // worked out from what the bet has left.
                    RecalcPendingBetAfterCancel(*pairs, *pending, *bet, report.SizeCancelled);
                }
                // After a full cancel a bet that had nothing matched has no portions left, while a
                // partly matched one stays with its matched stake.
                if (bet->SingleBets().IsEmpty()) {
                    // Goes before the delete, as the unchecked list holds the bare address.
                    RemoveUncheckedTradingBet(bet);
                    side.Delete(i);
                }
                if (ForceSL)
                    pair->SetForcePlaceSL(true);
                // A trade that lost a bet to a cancel is not repeated.
                pair->ReleaseTradeInfo();
                break;
            }
            // Tested for the pairs the report did not touch as well, so a pair that was already
            // empty goes too.
            if (pair->BackBets().IsEmpty() && pair->LayBets().IsEmpty())
                pairs->Delete(p);
        }
    }
}

void TAutoMarket::ApplyReplaceReport(const QString& transRes)
{
    const QStringList lines = SplitRecordLines(transRes);
    if (lines.isEmpty())
        return;
    auto pairs = FTradingPairs.WriteLocked();
    for (const QString& line : lines) {
        TReplaceReport report;
        if (!TryDecodeReplaceReport(line, report))
            continue;
        for (int p = 0; p < pairs->Count(); ++p) {
            TTradingPair* pair = pairs->Items(p);
            TExistingBets& side = SideBets(*pair, report.Side);
            // Only the first pair that holds the replaced bet is changed; the search then moves on
            // to the next report line.
            TExistingBet* replaced = side.FindBet(report.CancelledBetId);
            if (!replaced)
                continue;
            TSingleBets& portions = replaced->SingleBets();
            // The unmatched rest lives on in the new bet added below. What was matched stays in
            // the pair under the old reference.
            for (int s = portions.Count() - 1; s >= 0; --s) {
                if (!portions.Items(s)->Matched())
                    portions.Delete(s);
            }
            if (portions.IsEmpty()) {
                RemoveUncheckedTradingBet(replaced);
                side.Delete(side.IndexOfItem(replaced));
            }
            AddExistingBet(*pair, report.NewBetId, MarketId(), static_cast<qint32>(report.SelectionId),
                           report.Handicap, report.Price, report.Size, report.Side);
            // The follow-up bet has to move to the new reference and figures, or it would go on
            // watching a bet that has nothing left to be matched.
            auto pending = FPendingBets.WriteLocked();
            for (const auto& bet : *pending) {
                if (bet->FirstBetRef() != report.CancelledBetId)
                    continue;
                bet->SetFirstBetRef(report.NewBetId);
                bet->SetFirstBetOdds(report.Price);
                bet->SetFirstBetStake(report.Size);
                bet->SetFirstBetBidType(report.Side);
                break;
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Follow-up bets

void TAutoMarket::TakeOverPlacedPendingBets()
{
    {
        // Most hooks find no part on its way: then nothing is copied.
        auto pending = FPendingBets.ReadLocked();
        if (std::none_of(pending->begin(), pending->end(),
                         [](const auto& bet) { return !bet->CurrPartialBetRef().isEmpty(); }))
            return;
    }
    const TBetsSnapshot bets(MatchedBets(), UnmatchedBets());
    // The list may have changed since the read lock above was released, so the loop tests the
    // part's reference again under the write lock.
    auto pairs = FTradingPairs.WriteLocked();
    auto pending = FPendingBets.WriteLocked();
    for (int i = pending->Count() - 1; i >= 0; --i) {
        TPendingBet* bet = pending->Items(i);
        // A part joins its pair only once the market's lists show it. Added sooner, it would be a
        // bet that SyncTradingPairs cannot find there and might time out.
        if (bet->CurrPartialBetRef().isEmpty() || !bets.Contains(bet->CurrPartialBetRef()))
            continue;
        // When there is no pair the part keeps its reference, and ProcessPendingBets sends nothing
        // more for this bet while that lasts.
        TTradingPair* pair = pairs->FindPair(bet->FirstBetRef(), bet->FirstBetBidType());
        if (!pair)
            continue;
        // The new bet counts as unchecked until the next SyncTradingPairs has looked at it.
        AddUncheckedTradingBet(AddExistingBet(*pair, bet->CurrPartialBetRef(), MarketId(), bet->ContenderId(),
                                              bet->Handicap(), bet->Odds(), bet->CurrPartialStake(),
                                              bet->BidType()));
        // The part leaves the pending stake as it joins the pair, which keeps the total the same:
        // 10 pending with a part of 4 becomes 6 pending and 4 in the pair. The shares in
        // ProcessPendingBets rest on that total.
        bet->SetStake(std::max(bet->Stake() - bet->CurrPartialStake(), 0.0));
        if (bet->Stake() > StakeTolerance) {
            // Clearing the part lets ProcessPendingBets send the next one.
            bet->SetCurrPartialStake(0);
            bet->SetCurrPartialBetRef(QString());
        } else {
            pending->Delete(i);
        }
    }
}

QSet<QString> TAutoMarket::KnownTradingBets(const TTradingPairs& pairs)
{
    // The caller holds the pairs' lock, and the pending bets' lock is taken inside, so a caller
    // must not hold that one. The set tells a bet that is already accounted for from one that may
    // be a sent part whose answer was lost.
    QSet<QString> known;
    for (const auto& pair : pairs) {
        for (const TExistingBets* side : {&pair->BackBets(), &pair->LayBets()}) {
            for (const auto& bet : *side) {
                for (const auto& single : bet->SingleBets())
                    known.insert(single->BetRefId());
            }
        }
        for (const auto& stopLoss : pair->PendingStopLossBets()) {
            if (!stopLoss->BetRef().isEmpty())
                known.insert(stopLoss->BetRef());
        }
    }
    auto pending = FPendingBets.ReadLocked();
    for (const auto& bet : *pending) {
        known.insert(bet->FirstBetRef());
        if (!bet->CurrPartialBetRef().isEmpty())
            known.insert(bet->CurrPartialBetRef());
    }
    return known;
}

QSet<QString> TAutoMarket::KnownTradingBets()
{
    // The read lock lasts through the call, so the pairs cannot change while their references are
    // gathered.
    auto pairs = FTradingPairs.ReadLocked();
    return KnownTradingBets(*pairs);
}

void TAutoMarket::PruneRepeatKeys()
{
    // Without a failed attempt there is nothing to prune, and the three lists are not locked.
    if (!FRepeatKeys.AnyFailed())
        return;
    // The lists are read one after another, with no two of their locks held at once, so no lock
    // order is at stake.
    QSet<quint64> live;
    {
        auto pairs = FTradingPairs.ReadLocked();
        for (const auto& pair : *pairs) {
            for (const auto& stopLoss : pair->PendingStopLossBets())
                live.insert(stopLoss->Id());
        }
    }
    {
        auto pending = FPendingBets.ReadLocked();
        for (const auto& bet : *pending)
            live.insert(bet->Id());
    }
    {
        auto singles = FPendingSingleStopLosses.ReadLocked();
        for (int i = 0; i < singles->Count(); ++i)
            live.insert(singles->Items(i)->Id());
    }
    // Ids found in none of the three lists belong to bets and stop losses that are gone, so their
    // failed attempts need not be kept.
    FRepeatKeys.Retain(live);
}

void TAutoMarket::ProcessPendingBets()
{
    if (FPendingBets.Count() == 0)
        return;
    if (MarketInfo().ReadLocked()->MarketStatus() == QStringLiteral("SUSPENDED"))
        return;
    // The other side of each first bet's pair as it is now: the pairs cannot
    // be locked inside the pending bets' lock.
    QHash<QString, std::pair<double, double>> offsets;
    {
        QList<std::pair<QString, TBidType>> firstBets;
        {
            auto pending = FPendingBets.ReadLocked();
            for (const auto& bet : *pending)
                firstBets.append({bet->FirstBetRef(), bet->FirstBetBidType()});
        }
        auto pairs = FTradingPairs.ReadLocked();
        for (const auto& [betRef, side] : firstBets) {
            double unmatched = 0;
            double matched = 0;
            OffsetStakes(*pairs, betRef, side, unmatched, matched);
            // The side is part of the key because it decides which side of the pair is summed: for
            // reference 77 a back first bet is stored as 77B and a lay one as 77L.
            offsets.insert(betRef + QLatin1Char(side == btLay ? 'L' : 'B'), {unmatched, matched});
        }
    }
    const TBetsSnapshot bets(MatchedBets(), UnmatchedBets());
    const int retryPeriod = AppOptions().PendingOffsetRetryPeriod();
    const double minBetSize = GetAccountMinBetSize();
    const TDateTime lastHookEnd = FLastRefreshBetsPerformedTime.load();
    const bool anyFailed = FRepeatKeys.AnyFailed();
    QSet<QString> known;
    // Gathered now because KnownTradingBets takes the pending bets' lock itself, and that lock is
    // held for writing from further down to the end.
    if (anyFailed)
        known = KnownTradingBets();
    const TDateTime readStart = BetsReadStart();

    // Parts go out in one request per key: new parts together under a new
    // key, a part sent again under the key of its failed request.
    const QString freshKey = NewCustomerRef();
    QMap<QString, std::pair<QStringList, QList<TPendingBet*>>> requests;
    // Held until the requests are handed over, since they carry pointers to these bets.
    auto pending = FPendingBets.WriteLocked();
    const auto place = [&](TPendingBet& bet, double stake, double matched) {
        TSentBet sent;
        TDateTime failedAt = 0;
        // A part sent again goes as it went: more matched meanwhile follows
        // in the next part.
        if (FRepeatKeys.FailedAttempt(bet.Id(), sent, failedAt) && stake > sent.Stake)
            stake = sent.Stake;
        const QString key = FRepeatKeys.KeyFor(
            bet.Id(), TSentBet{bet.ContenderId(), bet.Handicap(), bet.BidType(), bet.Odds(), stake}, freshKey);
        auto& request = requests[key];
        request.first.append(PendingPlaceRecord(bet, stake));
        request.second.append(&bet);
        bet.SetFirstBetNewMatchedStake(matched);
        // The answer is tied back to the bet by this size. The pending stake itself is not reduced
        // before TakeOverPlacedPendingBets finds the part in the market's lists.
        bet.SetCurrPartialStake(stake);
    };
    for (int i = pending->Count() - 1; i >= 0; --i) {
        TPendingBet* bet = pending->Items(i);
        // One part at a time: a part on its way is in neither the pair's sums nor the pending
        // stake's reduction, so working out another now would place its amount twice.
        if (!bet->CurrPartialBetRef().isEmpty() || IsPendingBetInPlace(bet))
            continue;
        TSentBet sent;
        TDateTime failedAt = 0;
        if (anyFailed && FRepeatKeys.FailedAttempt(bet->Id(), sent, failedAt)) {
            // The failed part may stand at the exchange: only a read begun
            // after the failure tells.
            if (readStart <= failedAt)
                continue;
            // A bet in the market's lists that fits what was sent, and that no pair or pending bet
            // accounts for, is taken as the failed part. Its reference is adopted and the stake is
            // not sent a second time.
            const QString placed = bets.FindUnknown(known, sent);
            if (!placed.isEmpty()) {
                bet->SetCurrPartialStake(sent.Stake);
                bet->SetCurrPartialBetRef(placed);
                FRepeatKeys.Done(bet->Id());
                continue;
            }
        }
        const QString& firstRef = bet->FirstBetRef();
        const TBetIndex::TPortions* matched = bets.Matched.Find(firstRef);
        const TBetIndex::TPortions* unmatched = bets.Unmatched.Find(firstRef);
        double m = 0;
        TBidType matchedSide = btBack;
        if (matched) {
            for (const TSingleBet* portion : *matched)
                m += portion->Stake();
            matchedSide = matched->back()->BidType();
        }
        // Only the first unmatched portion counts as the rest of the first bet.
        const TSingleBet* rest = unmatched ? unmatched->front() : nullptr;
        bool drop = false;
        bool migrate = false;
        if (matched && unmatched) {
            // Partly matched: the matched stake and the rest have to add up to the first bet's
            // size, and the sides have to agree, before a share is worked out from them.
            if (m > StakeTolerance && SameAmount(m + rest->Stake(), bet->FirstBetStake(), FirstBetTolerance)
                && matchedSide == bet->FirstBetBidType() && rest->BidType() == bet->FirstBetBidType()) {
                ClearMigration(*bet);
                // A bet added since the sums were taken has no pair yet.
                const auto [ou, om] = offsets.value(firstRef + QLatin1Char(bet->FirstBetBidType() == btLay ? 'L' : 'B'));
                // The part of the whole offset that the matched share calls for, less what is
                // placed already. With a first bet of 100, 40 of it matched, 10 of the offset
                // matched and 110 pending: 40 * 120 / 100 = 48, less 10 gives a part of 38.
                const double p = RoundToCents(m * (om + ou + bet->Stake()) / (m + rest->Stake()) - om - ou);
                // A part below the minimum bet size is not lost: it is worked out again on the
                // next pass, when more may be matched.
                if (p > 0 && p >= minBetSize && RetryGateOpen(*bet, retryPeriod, Clock().Now()))
                    place(*bet, p, m);
            } else if (m > StakeTolerance) {
                // The amounts disagree, perhaps only until the next bets read, so the follow-up
                // bet is dropped only if this outlasts the migration time.
                migrate = true;
            } else {
                drop = true;
            }
        } else if (!matched && !unmatched) {
            // Repricing gives the first bet a new reference, which ApplyReplaceReport hands over,
            // so the follow-up bet is not timed out in the meantime.
            migrate = !IsBetBeingRepriced(firstRef);
        } else if (matched) {
            if (m <= StakeTolerance) {
                drop = true;
            } else if (!SameAmount(m, bet->FirstBetStake(), FirstBetTolerance)
                       || matchedSide != bet->FirstBetBidType()) {
                migrate = true;
            } else {
                ClearMigration(*bet);
                // The first bet is matched in full, so the remaining stake goes as one part, or as
                // the smaller part that failed before. The minimum size is not tested, as no later
                // match would add to the part.
                if (RetryGateOpen(*bet, retryPeriod, Clock().Now()))
                    place(*bet, bet->Stake(), m);
            }
        } else if (SameAmount(rest->Stake(), bet->FirstBetStake()) && rest->BidType() == bet->FirstBetBidType()) {
            // Nothing is matched yet, so there is nothing to offset and the follow-up bet goes on
            // waiting.
            ClearMigration(*bet);
        } else {
            migrate = true;
        }
        // The branches that call place set neither flag, so a bet that went into a request is not
        // deleted here and the request's pointer to it stays good.
        if (drop || (migrate && MigrationExpired(*bet, lastHookEnd)))
            pending->Delete(i);
    }
    for (auto it = requests.cbegin(); it != requests.cend(); ++it)
        AsyncPlacePendingBets(JoinRecordLines(it->first), it->second, NewEventLogEntry(eiSystem, QString()), it.key());
}

void TAutoMarket::DoPlacePendingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    const auto request = std::dynamic_pointer_cast<IPlacePendingBetsReq>(Sender);
    if (!request)
        return;
    // Ids and not pointers, because a bet may have been deleted while the request was on its way.
    const QList<quint64> ids = request->PendingBetIds();
    if (Ex) {
        // Failures are not shown: the follow-up bet is tried again or
        // dropped, as the user chose.
        const bool retry = AppOptions().PendingOffsetBetFailAction() == faRetry;
        // Taken before the refresh, because ProcessPendingBets relies only on a bets read begun
        // after the time of the failure.
        const TDateTime now = Clock().Now();
        FRepeatKeys.Failed(ids, now);
        RefreshBetsQuietly();
        auto pending = FPendingBets.WriteLocked();
        for (int i = pending->Count() - 1; i >= 0; --i) {
            TPendingBet* bet = pending->Items(i);
            if (!ids.contains(bet->Id()))
                continue;
            if (retry) {
                // RetryGateOpen works out the pause before the next attempt from this time and the
                // count.
                bet->SetLastFailedAttemptTime(now);
                bet->SetFailedAttemptCount(bet->FailedAttemptCount() + 1);
            } else {
                // The bet is dropped for good, so its failed attempt has nothing left to wait for.
                FRepeatKeys.Done(bet->Id());
                pending->Delete(i);
            }
        }
        return;
    }
    const QString transRes = request->TransRes();
    if (transRes.trimmed().isEmpty()) {
        // Success without a word of the parts: they may stand or not.
        FRepeatKeys.Failed(ids, Clock().Now());
        RefreshBetsQuietly();
        return;
    }
    {
        auto pending = FPendingBets.WriteLocked();
        // Two pending bets may be alike in the fields compared below. Without this list two report
        // lines could both land on the same bet and leave the other without its reference.
        std::vector<const TPendingBet*> taken;
        for (const QString& line : SplitRecordLines(transRes)) {
            TPlaceReport report;
            if (!TryDecodePlaceReport(line, report))
                continue;
            for (int i = pending->Count() - 1; i >= 0; --i) {
                TPendingBet* bet = pending->Items(i);
                if (!ids.contains(bet->Id()) || std::find(taken.begin(), taken.end(), bet) != taken.end())
                    continue;
                // The answer is tied to a bet by selection, side, handicap, odds and the size of
                // the part sent, not by the whole pending stake. A line that fits no bet is passed
                // over.
                if (bet->ContenderId() == report.SelectionId && SameAmount(bet->CurrPartialStake(), report.Size)
                    && bet->BidType() == report.Side && SameAmount(bet->Handicap(), report.Handicap)
                    && SameAmount(bet->Odds(), report.Price, PriceTolerance)) {
                    // From here the part counts as placed: no further part is sent until
                    // TakeOverPlacedPendingBets has moved it to its pair.
                    bet->SetCurrPartialBetRef(report.BetId);
                    FRepeatKeys.Done(bet->Id());
                    taken.push_back(bet);
                    break;
                }
            }
        }
        // A part the answer says nothing of is treated as a failed one: it
        // waits for a bets read to show whether it stands.
        QList<quint64> untold;
        // Goes through the bets still pending, so one that was deleted meanwhile is not marked as
        // failed.
        for (const auto& bet : *pending) {
            if (ids.contains(bet->Id()) && std::find(taken.begin(), taken.end(), bet.get()) == taken.end())
                untold.append(bet->Id());
        }
        FRepeatKeys.Failed(untold, Clock().Now());
        if (!untold.isEmpty())
            RefreshBetsQuietly();
    }
    // Called with the pending bets' lock released, as its scope ends above.
    TakeInBetsAfter(Sender);
}
