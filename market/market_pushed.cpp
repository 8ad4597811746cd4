// The stream's caches pushed into the market: prices after a market change,
// bets after an order change.

#include <market/read_only_market.h>

#include <exchange/stream_market_cache.h>
#include <exchange/simulation_mode.h>
#include <exchange/stream_order_cache.h>
#include <market/price_refresh.h>
#include <market/virtual_prices.h>
#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/date_utils.h>

namespace {

// Stage one of a pushed price update: every level of the working entry is
// replaced by the pushed one, amounts in the account currency.
void MergePushedPrices(TContenderList& working, const TContenderList& pushed, double rate)
{
    const bool wasEmpty = working.empty();
    // The cache lists the runners in the same order on every change: each
    // is looked for at its own position first.
    std::size_t pushedIndex = 0;
    // Runners missing from the push go first, along with null items and items that are no
    // TContender, which the static casts below rely on. The index advances only for contenders, so
    // another item does not put the positions out of step.
    std::erase_if(working, [&](const std::unique_ptr<TBaseContender>& item) {
        const auto* entry = item ? item->AsContender() : nullptr;
        return !entry || !FindContenderAt(pushed, pushedIndex++, entry->ContenderId(), entry->Handicap());
    });
    std::size_t workingIndex = 0;
    for (const auto& item : pushed) {
        const auto& runner = static_cast<const TContender&>(*item);
        TContender* entry = FindContenderAt(working, workingIndex++, runner.ContenderId(), runner.Handicap());
        if (!entry) {
            auto created = std::make_unique<TContender>();
            created->SetContenderId(runner.ContenderId());
            created->SetHandicap(runner.Handicap());
            created->SetDefPos(runner.StartPos());
            // An empty list takes the pushed start positions as they are. Later the others make
            // room before the new entry joins: positions 0, 1, 2 and a new runner at 1 give 0, 2,
            // 3 and 1.
            if (!wasEmpty) {
                for (const auto& other : working) {
                    auto* contender = static_cast<TContender*>(other.get());
                    if (contender->DefPos() >= runner.StartPos())
                        contender->SetDefPos(contender->DefPos() + 1);
                }
            }
            entry = created.get();
            working.push_back(std::move(created));
        }
        entry->AssignScaledLadders(runner, rate);
        entry->AssignScaledTradedVolumes(runner, rate);
        entry->SetStartPos(runner.StartPos());
        const double total = runner.TotalAmountMatched() * rate;
        // Compares with the total held so far, so it must run before the total and the last price
        // are overwritten below. With 1000 held and 600 pushed at rate 2, the total is 1200 and
        // both amounts become 200; the same push again leaves the last amount at 200 and sets the
        // current one to 0.
        if (entry->LastPriceMatched() > 1) {
            const double difference = total - entry->TotalAmountMatched();
            if (CompareDouble(difference, 0) > 0)
                entry->SetLastAmountTraded(difference);
            entry->SetCurrAmountTraded(difference);
        }
        // A push without a total or a last price keeps the known one.
        if (runner.TotalAmountMatched() > 0)
            entry->SetTotalAmountMatched(total);
        if (runner.LastPriceMatched() > 1)
            entry->SetLastPriceMatched(runner.LastPriceMatched());
        entry->SetReductionFactor(runner.ReductionFactor());
        entry->SetFarSP(runner.FarSP());
        entry->SetNearSP(runner.NearSP());
        entry->SetActualSP(runner.ActualSP());
        entry->SetStatus(runner.Status());
    }
}

// Stage two also takes the traded volumes, which a polled read brings apart.
void CopyPushedVolumes(const TContenderList& working, TContenderList& selections)
{
    for (const auto& item : working) {
        const auto& entry = static_cast<const TContender&>(*item);
        TContender* selection = FindContender(selections, entry.ContenderId(), entry.Handicap());
        if (!selection)
            continue;
        selection->AssignTradedVolumes(entry);
    }
}

} // namespace

void TReadOnlyMarket::PushMarketPricesData(const TMarketData& MD, bool NoVB, double ACurrRate)
{
    // Counted before anything can fail, so a change whose application throws still counts as
    // taken.
    FStreamChangesTaken.fetch_add(MD.ItemsSinceFired);
    SetNoRefreshBetsPerformedCall(true);
    try {
        // Completing can throw as well, hence two levels: the inner one reports a failed
        // application, the outer one clears the flag whichever step threw. The successful
        // completion stands outside the inner block, so its own error is not reported as a second
        // completion.
        try {
            ApplyPushedPrices(MD, NoVB, ACurrRate);
            StampLastRefresh();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            CompletePushedRefresh(rkMarketPricesStandard, error);
            throw;
        }
        CompletePushedRefresh(rkMarketPricesStandard, nullptr);
    } catch (...) {
        SetNoRefreshBetsPerformedCall(false);
        throw;
    }
    SetNoRefreshBetsPerformedCall(false);
}

// FinishRefreshBets is called once on either path, since the successful call stands outside the
// try block.
void TReadOnlyMarket::PushMarketBetData(const TMarketBetData& BD)
{
    try {
        ApplyPushedBets(BD);
        // Needs the new bets in place and their locks let go: it holds the selections while
        // reading the matched bets.
        RecalcSelectionsPL();
        StampLastRefresh();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            FinishRefreshBets(error);
        } catch (...) {
            // The caller gets the application's error.
        }
        throw;
    }
    FinishRefreshBets(nullptr);
}

namespace {

// Copies everything of each selection's working entry but its ladders, which
// the virtual prices write from the entries given back in `own`.
void TakeAllButLadders(const TContenderList& working, TContenderList& selections,
                       std::vector<const TBaseContender*>& own)
{
    // Fills `own` in step with the selections: own[i] is the working entry of selections[i], null
    // when there is none. The pointers lead into the working list, so they hold only while the
    // caller keeps it locked and unchanged.
    CopyWorkingLadders(working, selections, own);
    // The entry of each selection is known: no search for it.
    for (std::size_t i = 0; i < own.size(); ++i)
        if (own[i])
            selections[i]->AssignTradedVolumes(*own[i]);
}

} // namespace

void TReadOnlyMarket::ApplyPushedPrices(const TMarketData& MD, bool NoVB, double ACurrRate)
{
    // Reads the runners, so it has to be finished before the header is locked; the P/L step takes
    // those two the other way round.
    TNonRunners removed = ParseRemovedRunners(MD.RemovedRunners);
    const TDateTime start = MD.StartTimeGMT == 0 ? 0 : UTCToLocalTime(MD.StartTimeGMT);
    const TDateTime now = Clock().Now();
    bool startChanged = false;
    TDateTime oldStart = 0;
    {
        auto info = FMarketInfo.WriteLocked();
        if (!info.get())
            return;
        info->SetInplayDelay(MD.InplayDelay);
        info->SetMarketStatus(MD.MarketStatus);
        info->SetBSPMarket(MD.BSPMarket);
        info->SetNumberOfWinners(MD.NumberOfWinners);
        info->SetDiscountAllowed(MD.DiscountAllowed);
        info->SetCountryISO3(MD.CountryISO3);
        info->SetTimeZone(MD.TimeZone);
        oldStart = info->MarketStartTime();
        // The old time is read before it is overwritten, and compared in whole milliseconds so
        // that a tiny difference between two doubles does not count as a change.
        startChanged = DateTimeToMSecs(start) != DateTimeToMSecs(oldStart);
        info->SetMarketStartTime(start);
        info->SetMarketStartTimeGMT(MD.StartTimeGMT);
        info->SetBettingType(MD.BettingType);
        info->SetMarketType(MD.MarketType);
        info->SetTurningInplay(MD.TurningInplay);
        info->SetPersistenceEnabled(MD.PersEnabled);
        info->SetCrossMatching(MD.CrossMatching);
        info->SetRemovedRunners(removed);
        // An in-play market before its advertised start: the start time is off.
        if (MD.InplayDelay > 0 && CompareDouble(now, info->MarketStartTime()) < 0)
            info->SetMarketStartTimeInvalid(true);
        if (MD.MarketStatus == QLatin1String("SUSPENDED"))
            info->SetLastSuspendTime(now);
    }
    if (MD.MarketStatus == QLatin1String("CLOSED"))
        SetClosed();
    if (startChanged)
        HandleMarketStartTimeChange(start, oldStart);

    {
        // Let go before stage two, which takes the selections first and the working list inside:
        // still holding this lock there would reverse the order and could deadlock.
        auto working = FOrigSelections.LockList();
        MergePushedPrices(*working, MD.Selections, ACurrRate);
    }
    {
        auto selections = FSelections.WriteLocked();
        auto working = FOrigSelections.LockList();
        if (selections.get()) {
            const TVirtualBetsMode mode = VirtualBetsMode();
            // Virtual prices are computed only when NoVB is set on an mtOdds market: with vbmOn
            // whether or not it is cross-matching, with vbmAuto only when it is. So vbmAuto with
            // CrossMatching false takes the plain copy below.
            if (NoVB && MD.BettingType == mtOdds && (mode == vbmOn || (mode == vbmAuto && MD.CrossMatching))) {
                // The virtual prices read the own levels from the working
                // entries and leave the ladders of a selection whose levels
                // are all as before: no copy there at all.
                thread_local std::vector<const TBaseContender*> own;
                TakeAllButLadders(*working, *selections, own);
                if (!FPushedVirtualPrices)
                    FPushedVirtualPrices = std::make_unique<TVirtualPriceState>();
                // Simulated matching reads the copied ladders at any price: a
                // market switching to it is held whole, and every market is
                // whole while the program simulates.
                const bool whole = FWholeLadderHolds.load() > 0 || GetGlobalSimulationMode();
                // Depth 0 asks for whole ladders. The hold count is read under the selections
                // lock, the one HoldWholeLadders raises it under, so no hold can slip in between
                // this choice and the computation.
                FPushedVirtualPrices->SetReadDepth(whole ? 0 : PushedLevelsAlwaysRead);
                FShortLadders = false;
                ComputeVirtualPrices(*selections, own, MD.NumberOfWinners, GetAccountCurrencyCode(),
                                     *FPushedVirtualPrices);
                FShortLadders = !whole;
            } else {
                FShortLadders = false;
                CopyWorkingLadders(*working, *selections);
                CopyPushedVolumes(*working, *selections);
            }
        }
    }
    UpdateBookPercentages();
}

// Makes the ladders whole now and keeps later pushes computing them whole until the last hold is
// released: with two holds open, releasing one leaves the count at 1.
TWholeLaddersHold TReadOnlyMarket::HoldWholeLadders()
{
    auto selections = FSelections.WriteLocked();
    if (FShortLadders && selections.get() && FPushedVirtualPrices) {
        // From the working entries, as a push takes them (the locks in a
        // push's order): the ladders made whole and the rest of each
        // selection come from the same change.
        auto working = FOrigSelections.LockList();
        std::vector<const TBaseContender*> own;
        TakeAllButLadders(*working, *selections, own);
        CompleteVirtualPrices(*selections, own, *FPushedVirtualPrices);
    }
    FShortLadders = false;
    // Raised before the selections are unlocked: the next push then sees it, while the ladders of
    // an earlier short push have just been completed above. The returned hold takes over this
    // count.
    FWholeLadderHolds.fetch_add(1);
    return TWholeLaddersHold(this);
}

void TReadOnlyMarket::SetInSimulation(bool value)
{
    std::lock_guard lock(FSimulationLaddersLock);
    // There is at most one hold, however often true is set. It is taken before the flag is stored,
    // so the ladders are whole by the time the flag turns true.
    if (!value)
        FSimulationLadders.Release();
    else if (!FSimulationLadders.Held())
        FSimulationLadders = HoldWholeLadders();
    FInSimulation.store(value);
}

void TReadOnlyMarket::AddListener(TMarketListener* listener)
{
    TBaseMarketNotifier::AddListener(listener);
    if (!listener || listener->ClassName().compare(QLatin1String(MarketViewListenerClassName), Qt::CaseInsensitive) != 0)
        return;
    std::lock_guard lock(FViewHoldsLock);
    for (const auto& [held, hold] : FViewHolds)
        if (held == listener)
            return;
    // Takes the selections and the working list inside FViewHoldsLock, so a caller must hold
    // neither when adding a listener.
    FViewHolds.emplace_back(listener, HoldWholeLadders());
}

void TReadOnlyMarket::RemoveListener(TMarketListener* listener)
{
    TBaseMarketNotifier::RemoveListener(listener);
    std::lock_guard lock(FViewHoldsLock);
    std::erase_if(FViewHolds, [&](const auto& entry) { return entry.first == listener; });
}

// The count moves over with the pointer and the source is left empty, so it is lowered once for
// the two objects.
TWholeLaddersHold::TWholeLaddersHold(TWholeLaddersHold&& other) noexcept
    : FMarket(std::exchange(other.FMarket, nullptr))
{
}

TWholeLaddersHold& TWholeLaddersHold::operator=(TWholeLaddersHold&& other) noexcept
{
    // Moving onto itself would otherwise release the hold. A count held before is given back
    // first, or it would never be lowered and the ladders would stay whole.
    if (this != &other) {
        Release();
        FMarket = std::exchange(other.FMarket, nullptr);
    }
    return *this;
}

void TWholeLaddersHold::Release() noexcept
{
    // The next push finds no holder and computes to the best levels again.
    if (FMarket)
        std::exchange(FMarket, nullptr)->FWholeLadderHolds.fetch_sub(1);
}

// Rebuilds both bet lists from the pushed runners. Each match becomes a matched record of its own:
// a bet matched in three parts gives three records with the same BetRefId.
void TReadOnlyMarket::ApplyPushedBets(const TMarketBetData& BD)
{
    const TDateTime readStart = Clock().Now();
    TSingleBets matched;
    TSingleBets unmatched;
    for (const auto& runner : BD.Runners) {
        for (const auto& bet : runner->Bets) {
            for (const auto& match : bet->Matches) {
                TSingleBet& single = *matched.Add();
                single.SetBetRefId(bet->BetId);
                single.SetPlacedDate(bet->PlacedDate);
                single.SetMatchedDate(match->MatchedDate);
                single.SetHandicap(runner->Handicap);
                single.SetContenderId(runner->SelectionId);
                single.SetMarketId(BD.MarketId);
                single.SetOdds(match->Price);
                single.SetStake(match->Size);
                single.SetBidType(bet->BetType);
                single.SetBetPersistence(bet->BetPersistence);
                single.SetBetCategory(bet->BetCategory);
                single.SetBSPLiability(bet->BSPLiability);
                single.SetMatchId(match->MatchId);
                single.SetMatched(true);
            }
            // A bcE bet is open while something remains, another category only while nothing has
            // matched. With 4 matched and 6 remaining, a bcE bet adds an unmatched record of stake
            // 6 beside its matched ones; another category adds none.
            const bool open = bet->BetCategory == bcE ? CompareDouble(bet->SizeRemaining, 0) > 0
                                                      : CompareDouble(bet->SizeMatched, 0) == 0;
            if (!open)
                continue;
            TSingleBet& single = *unmatched.Add();
            single.SetMarketId(BD.MarketId);
            single.SetBetRefId(bet->BetId);
            single.SetContenderId(runner->SelectionId);
            single.SetStake(bet->SizeRemaining);
            single.SetOdds(bet->Odds);
            single.SetBidType(bet->BetType);
            single.SetPlacedDate(bet->PlacedDate);
            single.SetMatchedDate(0);
            single.SetHandicap(runner->Handicap);
            single.SetBetPersistence(bet->BetPersistence);
            single.SetBetCategory(bet->BetCategory);
            single.SetBSPLiability(bet->BSPLiability);
            single.SetMatched(false);
        }
    }
    {
        auto bets = FMatchedBets.WriteLocked();
        if (bets.get())
            bets->Assign(matched);
    }
    {
        auto bets = FUnmatchedBets.WriteLocked();
        if (bets.get())
            bets->Assign(unmatched);
    }
    // Stamps the time from before the lists were built, and only once both have been stored.
    StampBetsRead(readStart);
}
