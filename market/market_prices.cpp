#include <market/read_only_market.h>

#include <market/market_helpers.h>
#include <market/price_refresh.h>
#include <market/virtual_prices.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/market_records.h>

// The price application of the market object: header, the two stages of the
// ladders, new runners, books, bets, traded volumes and P/L.
//
// Lock order: the header alone; then the working list alone (stage one);
// then the selections (write) with the working list inside (stage two). The
// P/L step holds the selections (write) and reads the header and the matched
// bets inside it, so nothing may take the selections while it holds either.

namespace {

constexpr qint64 RunnersRefreshSpacingMs = 5000;

} // namespace

void TReadOnlyMarket::ApplyMarketPricesData(const TMarketPricesRead& read)
{
    const TPricesHeaderChanges header = ApplyPricesHeader(read.MarketInfo);

    TContenderList runners = ParseMarketPriceData(read.PriceData);
    // A complete read without runner lines leaves the ladders alone; a
    // best-prices read without them empties the market.
    if (!read.Complete || !runners.empty()) {
        const TPriceReadKind kind = read.Complete ? prkComplete : prkBestPrices;
        const bool merge = HybridCount() > 0;
        {
            auto working = FOrigSelections.LockList();
            MergePriceRead(*working, runners, kind, merge);
        }
        {
            auto selections = FSelections.WriteLocked();
            auto working = FOrigSelections.LockList();
            if (selections.get()) {
                FShortLadders = false;
                CopyWorkingLadders(*working, *selections);
                if (VirtualBetsMode() == vbmOn && header.Decoded && !header.CrossMatching
                    && header.BettingType == mtOdds)
                    ComputeVirtualPrices(*selections, header.NumberOfWinners, read.CurrencyCode);
            }
        }
        CheckNewRunners();
    }
    runners.clear();
    UpdateBookPercentages();

    ApplyBetsData(read.MatchedBets, read.UnmatchedBets, header.VersionChanged, header.RemovedChanged,
                  read.MatchedSince, read.VoidedBets);

    if (read.TradedVolume) {
        SetUpdateTradedVolumeNextTime(false);
        ApplyTradedVolume(read.TradedVolumeData);
    }

    RecalcSelectionsPL();
    UpdateMarketPL();
}

TReadOnlyMarket::TPricesHeaderChanges TReadOnlyMarket::ApplyPricesHeader(const QString& header)
{
    TPricesHeaderChanges changes;
    TMarketPricesHeader record;
    try {
        if (!DecodeMarketPricesHeader(header, record))
            return changes;
    } catch (const EConvertError&) {
        return changes;
    }
    // Naming the removed runners reads the runners: done before the header's lock.
    TNonRunners removed = ParseRemovedRunners(record.RemovedRunners);
    const bool suspended = record.Status == QLatin1String("SUSPENDED");
    // The local time costs a look at the time zone: read only when a rule
    // below needs it.
    const TDateTime now = record.BetDelay > 0 || suspended ? Clock().Now() : 0;
    {
        auto info = FMarketInfo.WriteLocked();
        if (!info.get())
            return changes;
        info->SetMarketStatus(record.Status);
        info->SetInplayDelay(record.BetDelay);
        // An in-play market before its advertised start: the start time is off.
        if (record.BetDelay > 0 && CompareDouble(now, info->MarketStartTime()) < 0)
            info->SetMarketStartTimeInvalid(true);
        info->SetRunnersMayBeAdded(!record.Complete);
        info->SetNumberOfWinners(record.NumberOfWinners);
        info->SetCrossMatching(record.CrossMatching);
        changes.RemovedChanged = !SameRemovedRunners(info->RemovedRunners(), removed);
        info->SetRemovedRunners(removed);
        changes.VersionChanged = info->Version() != record.Version;
        info->SetVersion(record.Version);
        changes.BettingType = info->BettingType();
        if (suspended)
            info->SetLastSuspendTime(now);
    }
    changes.Decoded = true;
    changes.CrossMatching = record.CrossMatching;
    changes.NumberOfWinners = record.NumberOfWinners;
    if (record.Status == QLatin1String("CLOSED"))
        SetClosed();
    if (changes.VersionChanged)
        HandleMarketVersionChange();
    return changes;
}

void TReadOnlyMarket::CheckNewRunners()
{
    bool newRunner = false;
    {
        auto selections = FSelections.ReadLocked();
        auto working = FOrigSelections.LockList();
        if (!selections.get())
            return;
        for (const auto& item : *working) {
            const TContender* entry = item ? item->AsContender() : nullptr;
            if (entry && !FindContender(*selections, entry->ContenderId(), entry->Handicap())) {
                newRunner = true;
                break;
            }
        }
    }
    if (!newRunner)
        return;
    {
        std::lock_guard lock(FRunnersRefreshLock);
        if (FInRunnersRefresh)
            return;
        const qint64 sinceLastMs = DateTimeToMSecs(Clock().Now()) - DateTimeToMSecs(FLastRunnersRefreshTime);
        // A clock set back (local time) must not hold new runners off for long.
        if (sinceLastMs >= 0 && sinceLastMs < RunnersRefreshSpacingMs)
            return;
        FInRunnersRefresh = true;
    }
    // Started outside the lock: starting a refresh takes no lock of ours,
    // and the lock stays innermost.
    try {
        AsyncRefreshMarket();
    } catch (...) {
        std::lock_guard lock(FRunnersRefreshLock);
        FInRunnersRefresh = false;
        throw;
    }
}

void TReadOnlyMarket::UpdateBookPercentages()
{
    TBettingType bettingType = mtUnknown;
    {
        auto info = FMarketInfo.ReadLocked();
        if (!info.get())
            return;
        bettingType = info->BettingType();
    }
    TBookPercentages book;
    {
        auto selections = FSelections.ReadLocked();
        if (!selections.get())
            return;
        book = CalcBookPercentages(*selections, bettingType);
    }
    auto info = FMarketInfo.WriteLocked();
    if (!info.get())
        return;
    info->SetTotalMatched(book.TotalMatched);
    info->SetBackBookPrc(book.BackBookPrc);
    info->SetLayBookPrc(book.LayBookPrc);
}

void TReadOnlyMarket::ApplyTradedVolume(const QString& text)
{
    const TContenderList volumes = ParseTradedVolume(text, Clock().Now());
    auto selections = FSelections.WriteLocked();
    if (selections.get())
        CopyTradedVolumes(volumes, *selections);
}

void TReadOnlyMarket::UpdateMarketPL()
{
    QString status;
    bool valid = false;
    {
        auto info = FMarketInfo.ReadLocked();
        if (!info.get())
            return;
        status = info->MarketStatus();
        valid = info->MarketPLValid();
    }
    if (status != QLatin1String("CLOSED")) {
        if (valid) {
            auto info = FMarketInfo.WriteLocked();
            if (info.get())
                info->SetMarketPL(false, 0, 0);
        }
        return;
    }
    if (valid)
        return;
    double gross = 0;
    double net = 0;
    if (!CalcSettledMarketPL(TMarketParts{FMarketInfo, FSelections, FMatchedBets, FUnmatchedBets}, gross, net))
        return;
    auto info = FMarketInfo.WriteLocked();
    if (info.get())
        info->SetMarketPL(true, gross, net);
}
