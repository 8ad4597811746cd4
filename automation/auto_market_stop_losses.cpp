// The automated market's stop losses: single stop losses placed when the
// last traded price crosses their trigger, the stop losses of trading pairs
// (trailing the price when asked; the pair's unmatched bets are cancelled
// before the closing bet goes out) and the bookkeeping of a manual Close
// Trade. The requests name pairs and stop losses by their ids, so that a
// completion never touches one that was freed meanwhile.

#include <automation/auto_market.h>
#include <automation/auto_market_steps.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/events.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/stop_loss_bets.h>

#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSet>
#include <QtGlobal>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr double MinOdds = 1.01;
constexpr double MaxOdds = 1000;

const QString SuspendedStatus = QStringLiteral("SUSPENDED");

bool StakeAboveZero(double stake)
{
    return CompareDouble(stake, 0) > 0;
}

// Whether a stop loss on that side fires at the last traded price L: a back
// bet when the price has fallen to its trigger, a lay bet when it has risen
// to it (within 0.001). Without a traded price nothing fires.
bool Triggers(TBidType side, double lastPrice, double triggerAt)
{
    if (lastPrice <= 1)
        return false;
    const int order = CompareDouble(lastPrice, triggerAt);
    return side == btBack ? order <= 0 : order >= 0;
}

// The figure as the place record carries it: "0.##".
double AsWritten(double value)
{
    return LocaleStrToFloatDef(FormatDecimal2(value), value);
}

bool SameFigure(double a, double b)
{
    return CompareDouble(a, b) == 0;
}

// The stop-loss pass of pairs runs again from its own request's completion
// when the market has no session and no queue runs the request: one pass per
// thread at a time.
thread_local bool InPairStopLossPass = false;

} // namespace

double TAutoMarket::GetLastPriceMatched(qint32 selectionId, double handicap)
{
    auto selections = Selections().ReadLocked();
    const TContender* selection = FindContender(*selections, selectionId, handicap);
    return selection ? selection->LastPriceMatched() : 0;
}

// ---------------------------------------------------------------------------
// Single stop losses

void TAutoMarket::ProcessPendingSingleStopLosses()
{
    if (FPendingSingleStopLosses.Count() == 0)
        return;
    if (MarketInfo().ReadLocked()->MarketStatus() == SuspendedStatus)
        return;
    // A stop loss whose request failed is looked for in the bets first.
    const bool anyFailed = FRepeatKeys.AnyFailed();
    std::optional<TBetsSnapshot> bets;
    QSet<QString> known;
    if (anyFailed) {
        known = KnownTradingBets();
        bets.emplace(MatchedBets(), UnmatchedBets());
    }
    const TDateTime readStart = BetsReadStart();
    const QString freshKey = NewCustomerRef();
    QMap<QString, std::pair<QStringList, QList<TPendingSingleStopLossBet*>>> requests;
    auto singles = FPendingSingleStopLosses.WriteLocked();
    const QSet<quint64> inPlace = SingleStopLossesInPlace();
    for (int i = singles->Count() - 1; i >= 0; --i) {
        TPendingSingleStopLossBet* bet = singles->Items(i);
        if (inPlace.contains(bet->Id()))
            continue;
        if (!StakeAboveZero(bet->Stake())) {
            FRepeatKeys.Done(bet->Id());
            singles->Delete(i);
            continue;
        }
        TSentBet sent;
        TDateTime failedAt = 0;
        if (anyFailed && FRepeatKeys.FailedAttempt(bet->Id(), sent, failedAt)) {
            if (readStart <= failedAt)
                continue;
            if (!bets->FindUnknown(known, sent).isEmpty()) {
                // It was placed: it has done its work.
                FRepeatKeys.Done(bet->Id());
                singles->Delete(i);
                continue;
            }
        }
        const double lastPrice = GetLastPriceMatched(bet->SelectionId(), bet->Handicap());
        if (!Triggers(bet->BetType(), lastPrice, bet->TriggerAt()))
            continue;
        const QString key = FRepeatKeys.KeyFor(
            bet->Id(), TSentBet{bet->SelectionId(), bet->Handicap(), bet->BetType(), AsWritten(bet->Odds()),
                                AsWritten(bet->Stake())},
            freshKey);
        auto& request = requests[key];
        request.first.append(EncodePlaceInstruction(bet->SelectionId(), bet->BetType(), bet->BetPersistence(),
                                                    bet->Odds(), bet->Stake(), bet->Handicap(), bcE, 0));
        request.second.append(bet);
    }
    // Listed before the holder is let go, so that the next pass skips them.
    for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
        try {
            AsyncPlacePendingSingleStopLosses(JoinRecordLines(it->first), it->second,
                                              NewEventLogEntry(eiSystem, QString()), it.key());
        } catch (const Exception& e) {
            // They are tried again at the next price refresh.
            qWarning("Market %s: single stop losses were not placed: %s", qPrintable(MarketIdText()),
                     qPrintable(e.Message()));
        }
    }
}

void TAutoMarket::DoPlacePendingSingleStopLossesCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    // A failure leaves the stop losses where they are, without a message:
    // the next price refresh tries them again.
    const auto request = std::dynamic_pointer_cast<IPlacePendingSingleStopLossBetsReq>(Sender);
    if (!request)
        return;
    QList<quint64> carried = request->PendingSingleStopLossBetIds();
    const QString transRes = request->TransRes();
    // What the answer does not tell of may stand at the exchange all the
    // same: those wait for a bets read before they go again.
    const auto untold = qScopeGuard([&] {
        if (carried.isEmpty())
            return;
        FRepeatKeys.Failed(carried, Clock().Now());
        // The read that tells whether they stand is asked for now.
        RefreshBetsQuietly();
    });
    if (Ex || transRes.trimmed().isEmpty())
        return;
    {
        auto singles = FPendingSingleStopLosses.WriteLocked();
        for (const QString& line : SplitRecordLines(transRes)) {
            TPlaceReport report;
            if (!TryDecodePlaceReport(line, report))
                continue;
            for (int i = singles->Count() - 1; i >= 0; --i) {
                const TPendingSingleStopLossBet* bet = singles->Items(i);
                if (!carried.contains(bet->Id()) || bet->SelectionId() != report.SelectionId
                    || bet->BetType() != report.Side || !SameFigure(bet->Handicap(), report.Handicap)
                    || !SameFigure(bet->Odds(), report.Price) || !SameFigure(bet->Stake(), report.Size))
                    continue;
                carried.removeOne(bet->Id());
                FRepeatKeys.Done(bet->Id());
                singles->Delete(i);
                break;
            }
        }
    }
    NotifyRefreshPendingBets();
}

// ---------------------------------------------------------------------------
// Trailing stop losses

void TAutoMarket::UpdateTrailingStopLosses()
{
    if (FTradingPairs.PendingStopLossTotalCount() == 0)
        return;
    bool moved = false;
    {
        auto pairs = FTradingPairs.WriteLocked();
        for (const auto& pair : *pairs) {
            for (const auto& stopLoss : pair->PendingStopLossBets()) {
                if (!stopLoss->Trailing() || !stopLoss->Active())
                    continue;
                const double lastPrice = GetLastPriceMatched(stopLoss->SelectionId(), stopLoss->Handicap());
                // Without a traded price there is nothing to follow: a lay
                // stop loss would otherwise be dragged down to 1.01 and fire
                // at the first trade.
                if (lastPrice <= 1)
                    continue;
                const int threshold = stopLoss->TrailingThreshold();
                if (stopLoss->BetType() == btBack) {
                    // Closes a lay position: follows a rising price.
                    const double anchor = std::min(MaxOdds, MoveOddsUp(threshold, stopLoss->TriggerAt()));
                    if (CompareDouble(lastPrice, anchor) <= 0)
                        continue;
                    const int ticks = TicksBetween(lastPrice, anchor);
                    if (ticks <= 0)
                        continue;
                    stopLoss->SetTriggerAt(std::min(MaxOdds, MoveOddsUp(ticks, stopLoss->TriggerAt())));
                    stopLoss->SetOdds(std::min(MaxOdds, MoveOddsUp(ticks, stopLoss->Odds())));
                } else {
                    // Closes a back position: follows a falling price.
                    const double anchor = std::max(MinOdds, MoveOddsDown(threshold, stopLoss->TriggerAt()));
                    if (CompareDouble(lastPrice, anchor) >= 0)
                        continue;
                    const int ticks = TicksBetween(anchor, lastPrice);
                    if (ticks <= 0)
                        continue;
                    stopLoss->SetTriggerAt(std::max(MinOdds, MoveOddsDown(ticks, stopLoss->TriggerAt())));
                    stopLoss->SetOdds(std::max(MinOdds, MoveOddsDown(ticks, stopLoss->Odds())));
                }
                moved = true;
            }
        }
    }
    if (moved)
        NotifyRefreshPendingBets();
}

// ---------------------------------------------------------------------------
// Stop losses of trading pairs

void TAutoMarket::ProcessTradingPairStopLosses()
{
    if (InPairStopLossPass || FTradingPairs.PendingStopLossTotalCount() == 0)
        return;
    if (MarketInfo().ReadLocked()->MarketStatus() == SuspendedStatus)
        return;
    struct TPassGuard {
        TPassGuard() { InPairStopLossPass = true; }
        ~TPassGuard() { InPairStopLossPass = false; }
    } guard;

    QStringList cancelRecords;
    TCancelBetInfoList cancels;
    // Stop-loss bets go out in one request per key: those triggered now
    // together under a new key, one sent again under its failed request's.
    const QString freshKey = NewCustomerRef();
    std::map<QString, std::pair<QStringList, TSLBetInfoList>> places;
    // A stop loss whose request failed is looked for in the bets first (the
    // copies are taken before the pairs are locked).
    const bool anyFailed = FRepeatKeys.AnyFailed();
    std::optional<TBetsSnapshot> bets;
    if (anyFailed)
        bets.emplace(MatchedBets(), UnmatchedBets());
    const TDateTime readStart = BetsReadStart();
    auto pairs = FTradingPairs.WriteLocked();
    QSet<QString> known;
    if (anyFailed)
        known = KnownTradingBets(*pairs);
    // Requests are listed under the pairs' lock: the set stays true for the
    // pass.
    const QSet<quint64> pairsInStopLoss = PairsInStopLossRequests();
    for (int p = pairs->Count() - 1; p >= 0; --p) {
        TTradingPair* pair = pairs->Items(p);
        if (pair->PendingStopLossBets().IsEmpty())
            continue;
        if (pairsInStopLoss.contains(pair->Id()))
            continue;
        TPendingStopLossBets& stopLosses = pair->PendingStopLossBets();
        for (int s = stopLosses.Count() - 1; s >= 0; --s) {
            TPendingStopLossBet* stopLoss = stopLosses.Items(s);
            if (!stopLoss->BetRef().isEmpty() || !stopLoss->Active())
                continue;
            TSentBet sent;
            TDateTime failedAt = 0;
            if (anyFailed && FRepeatKeys.FailedAttempt(stopLoss->Id(), sent, failedAt)) {
                // The failed bet may stand at the exchange: only a read begun
                // after the failure tells.
                if (readStart <= failedAt)
                    continue;
                const QString placed = bets->FindUnknown(known, sent);
                if (!placed.isEmpty()) {
                    pair->SetForcePlaceSL(false);
                    pair->SetAutoStopLossPerformed(true);
                    stopLoss->SetBetRef(placed);
                    FRepeatKeys.Done(stopLoss->Id());
                    continue;
                }
            }
            const double lastPrice = GetLastPriceMatched(stopLoss->SelectionId(), stopLoss->Handicap());
            if (lastPrice <= 1)
                continue;
            // The cheap tests first: most passes trigger nothing.
            if (!pair->ForcePlaceSL() && !Triggers(stopLoss->BetType(), lastPrice, stopLoss->TriggerAt()))
                continue;
            const double stake = stopLoss->Stake();
            if (!StakeAboveZero(stake))
                continue;
            const bool pairBusy = [&] {
                for (TExistingBets* side : {&pair->BackBets(), &pair->LayBets()}) {
                    for (const auto& bet : *side) {
                        if (IsTradingBetUnchecked(bet.get()))
                            return true;
                    }
                }
                auto pending = FPendingBets.ReadLocked();
                return std::any_of(pending->begin(), pending->end(), [&](const auto& followUp) {
                    return pairs->FindPair(followUp->FirstBetRef(), followUp->FirstBetBidType()) == pair
                        && (!followUp->CurrPartialBetRef().isEmpty() || IsPendingBetInPlace(followUp.get()));
                });
            }();
            if (pairBusy)
                continue;
            // The pair's follow-up bets have no position left to offset; those
            // on their way stay until their requests have ended.
            const auto dropFollowUps = [&] {
                auto pending = FPendingBets.WriteLocked();
                for (int i = pending->Count() - 1; i >= 0; --i) {
                    TPendingBet* followUp = pending->Items(i);
                    if (pairs->FindPair(followUp->FirstBetRef(), followUp->FirstBetBidType()) == pair
                        && followUp->CurrPartialBetRef().isEmpty() && !IsPendingBetInPlace(followUp))
                        pending->Delete(i);
                }
            };
            if (HasUnmatchedBets(pair->BackBets()) || HasUnmatchedBets(pair->LayBets())) {
                for (TExistingBets* side : {&pair->BackBets(), &pair->LayBets()}) {
                    for (const auto& bet : *side) {
                        for (const auto& single : bet->SingleBets()) {
                            if (single->Matched())
                                continue;
                            cancelRecords.append(EncodeCancelInstruction(single->BetRefId(), single->ContenderId(),
                                                                         single->BidType(), single->Handicap(),
                                                                         single->Odds(), single->Stake(), 0));
                            cancels.push_back(std::make_unique<TCancelBetInfo>(TCancelBetInfo{
                                pair->Id(), single->BetRefId(), single->ContenderId(), single->Handicap(),
                                single->Odds(), single->Stake(), single->BidType()}));
                        }
                    }
                }
                dropFollowUps();
                // Every stop loss of the pair would cancel the same bets, and
                // the exchange refuses a bet id twice in one request.
                break;
            }
            dropFollowUps();
            const QString key = FRepeatKeys.KeyFor(
                stopLoss->Id(), TSentBet{stopLoss->SelectionId(), stopLoss->Handicap(), stopLoss->BetType(),
                                         AsWritten(stopLoss->Odds()), AsWritten(stake)},
                freshKey);
            auto& request = places[key];
            request.first.append(EncodePlaceInstruction(stopLoss->SelectionId(), stopLoss->BetType(),
                                                        stopLoss->BetPersistence(), stopLoss->Odds(), stake,
                                                        stopLoss->Handicap(), bcE, 0));
            request.second.push_back(std::make_unique<TSLBetInfo>(TSLBetInfo{
                pair->Id(), stopLoss->Id(), stopLoss->SelectionId(), stopLoss->Handicap(),
                AsWritten(stopLoss->Odds()), AsWritten(stake), stopLoss->BetType()}));
        }
    }
    // Listed before the pairs are let go, so that the next pass skips the
    // pairs. A request that cannot be made frees its records; the stop losses
    // are tried again at the next pass.
    if (!cancelRecords.isEmpty()) {
        try {
            AsyncCancelTradingBets(JoinRecordLines(cancelRecords), std::move(cancels),
                                   NewEventLogEntry(eiSystem, QString()));
        } catch (const Exception& e) {
            qWarning("Market %s: the bets of triggered stop losses were not cancelled: %s",
                     qPrintable(MarketIdText()), qPrintable(e.Message()));
        }
    }
    for (auto& [key, request] : places) {
        try {
            AsyncPlaceStopLossBets(JoinRecordLines(request.first), std::move(request.second),
                                   NewEventLogEntry(eiSystem, QString()), key);
        } catch (const Exception& e) {
            qWarning("Market %s: triggered stop losses were not placed: %s", qPrintable(MarketIdText()),
                     qPrintable(e.Message()));
        }
    }
}

void TAutoMarket::DoCancelTradingBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    // A failure is not shown: the stop loss fires again at the next pass.
    const auto request = std::dynamic_pointer_cast<ITransReq>(Sender);
    if (!Ex && request)
        ApplyCancelledBets(request->TransRes(), true);
    TakeInBetsAfter(Sender);
}

void TAutoMarket::DoPlaceStopLossBetsCompleted(const IRequestPtr& Sender, const Exception* Ex)
{
    const auto request = std::dynamic_pointer_cast<IPlaceAutoSLBetsReq>(Sender);
    if (!request)
        return;
    const TSLBetInfoList& infos = request->PlaceTradingBetsList();
    std::vector<bool> taken(infos.size(), false);
    // What the answer does not tell of may stand at the exchange all the
    // same: those wait for a bets read before they go again.
    const auto untold = qScopeGuard([&] {
        QList<quint64> ids;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            if (!taken[i])
                ids.append(infos[i]->FPendingStopLossBet);
        }
        if (ids.isEmpty())
            return;
        FRepeatKeys.Failed(ids, Clock().Now());
        // The read that tells whether they stand is asked for now.
        RefreshBetsQuietly();
    });
    const QString transRes = request->TransRes();
    if (Ex || transRes.trimmed().isEmpty())
        return;
    {
        auto pairs = FTradingPairs.WriteLocked();
        for (const QString& line : SplitRecordLines(transRes)) {
            TPlaceReport report;
            if (!TryDecodePlaceReport(line, report))
                continue;
            for (std::size_t i = 0; i < infos.size(); ++i) {
                const TSLBetInfo& info = *infos[i];
                if (taken[i] || info.ContenderId != report.SelectionId || info.BidType != report.Side
                    || !SameFigure(info.Handicap, report.Handicap) || !SameFigure(info.Odds, report.Price)
                    || !SameFigure(info.Stake, report.Size))
                    continue;
                taken[i] = true;
                FRepeatKeys.Done(info.FPendingStopLossBet);
                TTradingPair* pair = pairs->FindPairById(info.FPair);
                if (!pair)
                    break;
                pair->SetForcePlaceSL(false);
                pair->SetAutoStopLossPerformed(true);
                for (const auto& stopLoss : pair->PendingStopLossBets()) {
                    if (stopLoss->Id() == info.FPendingStopLossBet) {
                        stopLoss->SetBetRef(report.BetId);
                        break;
                    }
                }
                break;
            }
        }
    }
    TakeInBetsAfter(Sender);
}

// ---------------------------------------------------------------------------
// Placed stop-loss bets join their pairs

void TAutoMarket::TakeOverPlacedStopLossBets()
{
    if (FTradingPairs.PendingStopLossTotalCount() == 0)
        return;
    {
        // Most hooks find no stop-loss bet placed: then nothing is copied.
        auto pairs = FTradingPairs.ReadLocked();
        const bool anyPlaced = std::any_of(pairs->begin(), pairs->end(), [](const auto& pair) {
            const TPendingStopLossBets& stopLosses = pair->PendingStopLossBets();
            return std::any_of(stopLosses.begin(), stopLosses.end(),
                               [](const auto& stopLoss) { return !stopLoss->BetRef().isEmpty(); });
        });
        if (!anyPlaced)
            return;
    }
    const TBetsSnapshot bets(MatchedBets(), UnmatchedBets());
    auto pairs = FTradingPairs.WriteLocked();
    for (const auto& pair : *pairs) {
        TPendingStopLossBets& stopLosses = pair->PendingStopLossBets();
        for (int s = stopLosses.Count() - 1; s >= 0; --s) {
            TPendingStopLossBet* stopLoss = stopLosses.Items(s);
            if (stopLoss->BetRef().isEmpty() || !bets.Contains(stopLoss->BetRef()))
                continue;
            // The stake as placed: taken before the bet joins the pair.
            const double stake = stopLoss->Stake();
            AddUncheckedTradingBet(AddExistingBet(*pair, stopLoss->BetRef(), MarketId(), stopLoss->SelectionId(),
                                                  stopLoss->Handicap(), stopLoss->Odds(), stake,
                                                  stopLoss->BetType()));
            stopLosses.Delete(s);
        }
    }
}

void TAutoMarket::DropEmptyStopLossBets()
{
    if (FTradingPairs.PendingStopLossTotalCount() == 0)
        return;
    auto pairs = FTradingPairs.WriteLocked();
    for (const auto& pair : *pairs) {
        TPendingStopLossBets& stopLosses = pair->PendingStopLossBets();
        for (int s = stopLosses.Count() - 1; s >= 0; --s) {
            if (!StakeAboveZero(stopLosses.Items(s)->Stake()))
                stopLosses.Delete(s);
        }
    }
}

// ---------------------------------------------------------------------------
// Manual stop loss (Close Trade)

void TAutoMarket::ApplySLCancelResult(const ISLCancelBetReq& request, const Exception* Ex)
{
    if (Ex)
        return;
    const QString transRes = request.TransRes();
    ApplyCancelledBets(transRes, false);
    FreePendingBet(request.SLPBToCancel());
    NotifyRefreshPendingBets();
    if (!request.BetsToCancel().trimmed().isEmpty()) {
        QHash<QString, TCancelReport> reports;
        for (const QString& line : SplitRecordLines(transRes)) {
            TCancelReport report;
            if (TryDecodeCancelReport(line, report))
                reports.insert(report.BetId, report);
        }
        for (const QString& line : SplitRecordLines(request.BetsToCancel())) {
            TCancelInstruction sent;
            if (!TryDecodeReport(&DecodeCancelInstruction, line, sent))
                continue;
            const auto report = reports.constFind(sent.BetId);
            if (report != reports.constEnd() && report->Success)
                continue;
            // The user asked to close the trade: a bet that may still stand
            // (its cancel failed, or the answer says nothing of it) must
            // not pass for a closed position.
            const QString status = report != reports.constEnd() ? report->ErrorCode : QStringLiteral("no report");
            const QString text = QString::fromLatin1(CloseTradeStoppedText).arg(sent.BetId, status);
            qWarning("Market %s: %s", qPrintable(MarketIdText()), qPrintable(text));
            if (const IEventLogEntry entry = NewEventLogEntry(eiUser, text))
                entry->SetDone();
            ShowMessage(text);
            return;
        }
    }
    try {
        SubmitStopLoss(request.SLPair(), QString(), 0, request.SLBetToPlace(), NewEventLogEntry(eiUser, QString()));
    } catch (const Exception& e) {
        qWarning("Market %s: the closing bet of Close Trade was not placed: %s", qPrintable(MarketIdText()),
                 qPrintable(e.Message()));
        ShowMessage(e.Message());
    }
}

void TAutoMarket::ApplySLPlaceResult(const IPlaceSLBetReq& request, const Exception* Ex)
{
    if (Ex)
        return;
    const QString transRes = request.TransRes();
    const QStringList lines = SplitRecordLines(transRes);
    TPlaceReport report;
    if (request.SLPair() != 0 && !lines.isEmpty() && TryDecodePlaceReport(lines.first(), report)) {
        auto pairs = FTradingPairs.WriteLocked();
        if (TTradingPair* pair = pairs->FindPairById(request.SLPair())) {
            AddExistingBet(*pair, report.BetId, request.MarketId(), static_cast<qint32>(report.SelectionId),
                           report.Handicap, report.Price, report.Size, report.Side);
            pair->SetManualStopLossPerformed(true);
        }
    }
    NotifyRefreshPendingBets();
}
