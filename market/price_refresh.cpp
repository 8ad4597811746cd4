/*
 * Turns the text of price and traded-volume reads into contenders and carries them into a market's
 * selections. A price read goes from ParseMarketPriceData through MergePriceRead into the working
 * list, then through CopyWorkingLadders into the selections; traded volumes go straight from
 * ParseTradedVolume to CopyTradedVolumes. Runners are matched by selection id and handicap, with
 * the list position as a shortcut at most. Working entries carry ladders, range bounds and totals
 * from one read to the next, so a read must be merged before the working list is copied.
 */
#include <market/price_refresh.h>

#include <model/betting_math.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/number_format.h>
#include <model/record_fields.h>

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The bounds a best-prices read leaves when a side had no price.
constexpr double NoBackBound = 1.01;
// Both bounds are above 1, so MergeLadders treats them as real ones. After a best-prices read
// without back prices, a complete read in merge mode adds no back level at 1.01 or higher; without
// lay prices, it adds none up to 1000.
constexpr double NoLayBound = 1000.0;

TContender* AsContender(const std::unique_ptr<TBaseContender>& item)
{
    return item ? item->AsContender() : nullptr;
}

// The worst of the up to three best back prices; `none` without a price.
double WorstBestBack(const TBaseContender& selection, double none)
{
    // BackOdd1 is the lowest of the three and BackOdd3 the best. If BackOdd1 has no price,
    // BackOdd2 is 2.9 and BackOdd3 is 3.0, the result is 2.9.
    for (const double price : {selection.BackOdd1(), selection.BackOdd2(), selection.BackOdd3()})
        if (price > 1)
            return price;
    return none;
}

// The worst of the up to three best lay prices; `none` without a price.
double WorstBestLay(const TBaseContender& selection, double none)
{
    // LayOdd1 is the best and lowest lay price, so the search starts at the other end: 3.05, 3.1
    // and 3.15 give 3.15.
    for (const double price : {selection.LayOdd3(), selection.LayOdd2(), selection.LayOdd1()})
        if (price > 1)
            return price;
    return none;
}

// Adds to what the target holds, so the caller clears or trims that side first.
void CopyBackLevels(const TBaseContender& source, TBaseContender& target)
{
    for (const TPriceItem& level : source.BackPrices())
        target.SetBackAmount(level.BFOdds, level.Amount);
}

void CopyLayLevels(const TBaseContender& source, TBaseContender& target)
{
    for (const TPriceItem& level : source.LayPrices())
        target.SetLayAmount(level.BFOdds, level.Amount);
}

// The back levels of a complete read below the bound, lowest first.
void CopyBackLevelsBelow(const TBaseContender& read, double bound, TBaseContender& entry)
{
    for (const TPriceItem& level : read.BackPrices()) {
        if (!(level.Amount > 0))
            continue;
        // Prices rise along the ladder, so the rest can be left unread. A level at the bound
        // belongs to the best range, and copying it would overwrite the amount from the
        // best-prices read.
        if (CompareDouble(level.BFOdds, bound) >= 0)
            break;
        entry.SetBackAmount(level.BFOdds, level.Amount);
    }
}

// The lay levels of a complete read above the bound, highest first.
void CopyLayLevelsAbove(const TBaseContender& read, double bound, TBaseContender& entry)
{
    const TPriceItems& levels = read.LayPrices();
    // Lay levels are also stored lowest first, hence the walk from the far end. With bound 3.15
    // and levels 3.1, 3.15, 3.2 and 3.3, it copies 3.3 and 3.2.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!(it->Amount > 0))
            continue;
        if (CompareDouble(it->BFOdds, bound) <= 0)
            break;
        entry.SetLayAmount(it->BFOdds, it->Amount);
    }
}

void MergeLadders(TContender& entry, const TContender& read, TPriceReadKind kind, bool merge)
{
    if (!merge) {
        entry.AssignLadders(read);
        return;
    }
    if (kind == prkBestPrices) {
        // Trimming must come before copying, or it would remove the new levels. With entry backs
        // 2.0, 2.9, 2.96 and 3.0 and a read of 2.94, 2.96 and 2.98, the trim drops 2.96 and 3.0,
        // and the copy leaves 2.0, 2.9, 2.94, 2.96 and 2.98.
        DropBackLevelsInBestRange(entry, read);
        DropLayLevelsInBestRange(entry, read);
        CopyBackLevels(read, entry);
        CopyLayLevels(read, entry);
        return;
    }
    // A complete read fills in what lies beyond the best range. An entry that
    // no best-prices read has bounded yet has no fresher levels to keep, so it
    // takes the complete side as it is, rather than staying empty until the
    // next best-prices read.
    const double backBound = DropBackLevelsOutsideBestRange(entry);
    if (backBound > 1) {
        CopyBackLevelsBelow(read, backBound, entry);
    } else {
        entry.ClearBackAmounts();
        CopyBackLevels(read, entry);
    }
    const double layBound = DropLayLevelsOutsideBestRange(entry);
    if (layBound > 1) {
        CopyLayLevelsAbove(read, layBound, entry);
    } else {
        entry.ClearLayAmounts();
        CopyLayLevels(read, entry);
    }
}

} // namespace

TContender* FindContenderAt(const TContenderList& list, std::size_t index, qint32 selectionId, double handicap)
{
    // A wrong or out-of-range index costs only the full search, since id and handicap are checked
    // at the hinted place too.
    if (index < list.size()) {
        TContender* candidate = AsContender(list[index]);
        if (candidate && candidate->ContenderId() == selectionId
            && CompareDouble(candidate->Handicap(), handicap) == 0)
            return candidate;
    }
    return FindContender(list, selectionId, handicap);
}

TContenderList ParseMarketPriceData(const QString& priceData)
{
    TContenderList result;
    int index = -1;
    ForEachRecordLine(priceData, [&](QStringView line) {
        // Counted before decoding, so a skipped line still uses up its number: if the second of
        // three lines fails, the others get StartPos 0 and 2.
        ++index;
        TRunnerPriceRecord record;
        QStringView ladder;
        try {
            if (!DecodeRunnerPriceFields(line, record, ladder))
                return;
        } catch (const EConvertError&) {
            return;
        }
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(record.SelectionId);
        runner->SetHandicap(record.Handicap);
        // The levels are gathered first, so that each side of the ladder is
        // allocated once at its size rather than grown level by level.
        QVarLengthArray<TLadderLevel, 32> levels;
        std::size_t backLevels = 0;
        std::size_t layLevels = 0;
        ForEachLadderLevel(ladder, [&](const TLadderLevel& level) {
            if (level.Price <= 1)
                return;
            levels.append(level);
            // A level with amounts on both sides counts for each. These tests must match those of
            // the filling loop below.
            backLevels += level.BackAmount > 0 ? 1 : 0;
            layLevels += level.LayAmount > 0 ? 1 : 0;
        });
        runner->ReserveLadders(backLevels, layLevels);
        for (const TLadderLevel& level : levels) {
            if (level.BackAmount > 0)
                runner->SetBackAmount(level.Price, level.BackAmount);
            if (level.LayAmount > 0)
                runner->SetLayAmount(level.Price, level.LayAmount);
        }
        runner->SetStartPos(index);
        runner->SetTotalAmountMatched(record.TotalMatched);
        runner->SetLastPriceMatched(record.LastPriceTraded);
        runner->SetReductionFactor(record.AdjustmentFactor);
        runner->SetFarSP(record.FarSP);
        runner->SetNearSP(record.NearSP);
        runner->SetActualSP(record.ActualSP);
        runner->SetStatus(record.Status);
        result.push_back(std::move(runner));
    });
    return result;
}

void DropBackLevelsInBestRange(TBaseContender& entry, const TBaseContender& read)
{
    // The 0 tells a read without back prices apart from one with a real bound.
    const double bound = WorstBestBack(read, 0);
    if (!(bound > 1)) {
        entry.ClearBackAmounts();
        return;
    }
    // Takes levels off the top until one lies below the bound. The loop can end only because an
    // amount of 0 removes the level.
    while (entry.BackItemCount() > 0) {
        const double highest = entry.BackPrices().back().BFOdds;
        if (CompareDouble(highest, bound) < 0)
            break;
        entry.SetBackAmount(highest, 0);
    }
}

void DropLayLevelsInBestRange(TBaseContender& entry, const TBaseContender& read)
{
    const double bound = WorstBestLay(read, 0);
    if (!(bound > 1)) {
        entry.ClearLayAmounts();
        return;
    }
    // The lay side is trimmed from its lowest price up: with bound 3.15, levels 3.0 and 3.15 go
    // and 3.2 stays.
    while (entry.LayItemCount() > 0) {
        const double lowest = entry.LayPrices().front().BFOdds;
        if (CompareDouble(lowest, bound) > 0)
            break;
        entry.SetLayAmount(lowest, 0);
    }
}

double DropBackLevelsOutsideBestRange(TBaseContender& entry)
{
    // This bound is the entry's own, left by an earlier best-prices read. It is returned even when
    // it is not above 1, which tells MergeLadders to take the complete side whole.
    const double bound = entry.FMinStdBackOdds;
    if (bound > 1) {
        while (entry.BackItemCount() > 0) {
            const double lowest = entry.BackPrices().front().BFOdds;
            // The level at the bound stays. CopyBackLevelsBelow stops at the same point, so the
            // kept and the copied levels do not overlap.
            if (CompareDouble(lowest, bound) >= 0)
                break;
            entry.SetBackAmount(lowest, 0);
        }
    }
    return bound;
}

double DropLayLevelsOutsideBestRange(TBaseContender& entry)
{
    const double bound = entry.FMaxStdLayOdds;
    if (bound > 1) {
        while (entry.LayItemCount() > 0) {
            const double highest = entry.LayPrices().back().BFOdds;
            if (CompareDouble(highest, bound) <= 0)
                break;
            entry.SetLayAmount(highest, 0);
        }
    }
    return bound;
}

void MergePriceRead(TContenderList& working, const TContenderList& read, TPriceReadKind kind, bool merge)
{
    // Taken before the erase, so a list that loses all its entries still counts as filled, and its
    // new runners get DefPos from their place in the read.
    const bool wasEmpty = working.empty();
    // Runners the read no longer lists leave the working list.
    std::size_t readIndex = 0;
    // The index is only a hint: with working entries A, B, C and a read of A, C, the last entry is
    // looked for at 2, past the end, and found by the full search. A read without runners empties
    // the list.
    std::erase_if(working, [&read, &readIndex](const std::unique_ptr<TBaseContender>& item) {
        const TContender* entry = AsContender(item);
        return !entry || !FindContenderAt(read, readIndex++, entry->ContenderId(), entry->Handicap());
    });

    for (std::size_t q = 0; q < read.size(); ++q) {
        const TContender* runner = AsContender(read[q]);
        if (!runner)
            continue;
        // Searches the list as it grows, so a second record of one runner is merged into the entry
        // made for the first instead of adding a duplicate.
        TContender* entry = FindContenderAt(working, q, runner->ContenderId(), runner->Handicap());
        const bool added = entry == nullptr;
        if (added) {
            auto created = std::make_unique<TContender>();
            created->SetContenderId(runner->ContenderId());
            created->SetHandicap(runner->Handicap());
            entry = created.get();
            working.push_back(std::move(created));
        }

        MergeLadders(*entry, *runner, kind, merge);
        // The bounds are stored outside merge mode too, so a later complete read in merge mode
        // finds a range to keep.
        if (kind == prkBestPrices) {
            entry->FMinStdBackOdds = WorstBestBack(*runner, NoBackBound);
            entry->FMaxStdLayOdds = WorstBestLay(*runner, NoLayBound);
        }

        entry->SetStartPos(runner->StartPos());
        if (added) {
            if (wasEmpty) {
                entry->SetDefPos(runner->StartPos());
            } else {
                const int position = static_cast<int>(q);
                // Makes room for the new runner: with DefPos 0, 1 and 2 taken and a runner added
                // at position 1, the last two become 2 and 3. The new entry is left out because
                // its own DefPos is set afterwards.
                for (const auto& item : working) {
                    TContender* other = AsContender(item);
                    if (other && other != entry && other->DefPos() >= position)
                        other->SetDefPos(other->DefPos() + 1);
                }
                entry->SetDefPos(position);
            }
        }

        // Uses the entry's values from before this read, so it must run before they are
        // overwritten below. A total going from 1000 to 1250 sets both amounts to 250; another
        // read at 1250 sets CurrAmountTraded to 0 and leaves LastAmountTraded at 250. Until the
        // entry has a traded price, its opening total is not taken for a trade.
        if (entry->LastPriceMatched() > 1) {
            const double traded = runner->TotalAmountMatched() - entry->TotalAmountMatched();
            if (CompareDouble(traded, 0) > 0)
                entry->SetLastAmountTraded(traded);
            entry->SetCurrAmountTraded(traded);
        }
        if (runner->TotalAmountMatched() > 0)
            entry->SetTotalAmountMatched(runner->TotalAmountMatched());
        if (runner->LastPriceMatched() > 1)
            entry->SetLastPriceMatched(runner->LastPriceMatched());
        entry->SetReductionFactor(runner->ReductionFactor());
        entry->SetFarSP(runner->FarSP());
        entry->SetNearSP(runner->NearSP());
        entry->SetActualSP(runner->ActualSP());
        entry->SetStatus(runner->Status());
    }
}

namespace {

// Serves both CopyWorkingLadders overloads: a null `own` copies the ladders, otherwise `own`
// receives pointers to the working entries instead.
void CopyWorkingEntries(const TContenderList& working, TContenderList& selections,
                        std::vector<const TBaseContender*>* own)
{
    std::size_t workingIndex = 0;
    std::erase_if(selections, [&working, &workingIndex](const std::unique_ptr<TBaseContender>& item) {
        const TContender* selection = AsContender(item);
        return !selection || !FindContenderAt(working, workingIndex++, selection->ContenderId(), selection->Handicap());
    });
    // Sized after the erase, so that its indexes match the remaining selections. The pointers are
    // borrowed from `working` and must not be used once its entries are gone.
    if (own)
        own->assign(selections.size(), nullptr);
    for (const auto& item : working) {
        const TContender* entry = AsContender(item);
        if (!entry)
            continue;
        const std::size_t at = FindContenderIndex(selections, entry->ContenderId(), entry->Handicap());
        // A working entry without a selection is passed over; no selection is created here.
        if (at == selections.size())
            continue;
        // Not null, since the erase above removed every item that does not convert.
        TContender* selection = AsContender(selections[at]);
        if (own)
            (*own)[at] = entry;
        else
            selection->AssignLadders(*entry);
        selection->SetStartPos(entry->StartPos());
        selection->SetLastAmountTraded(entry->LastAmountTraded());
        selection->SetCurrAmountTraded(entry->CurrAmountTraded());
        selection->SetTotalAmountMatched(entry->TotalAmountMatched());
        selection->SetLastPriceMatched(entry->LastPriceMatched());
        selection->SetReductionFactor(entry->ReductionFactor());
        selection->SetFarSP(entry->FarSP());
        selection->SetNearSP(entry->NearSP());
        selection->SetActualSP(entry->ActualSP());
        selection->SetStatus(entry->Status());
        selection->SetDefPos(entry->DefPos());
    }
}

} // namespace

void CopyWorkingLadders(const TContenderList& working, TContenderList& selections)
{
    CopyWorkingEntries(working, selections, nullptr);
}

void CopyWorkingLadders(const TContenderList& working, TContenderList& selections,
                        std::vector<const TBaseContender*>& own)
{
    CopyWorkingEntries(working, selections, &own);
}

TBookPercentages CalcBookPercentages(const TContenderList& selections, TBettingType bettingType)
{
    TBookPercentages book;
    for (const auto& item : selections) {
        const TContender* selection = AsContender(item);
        if (!selection)
            continue;
        book.TotalMatched += selection->TotalAmountMatched();
        if (bettingType != mtOdds)
            continue;
        // BackOdd3 and LayOdd1 are the best prices of their sides. Best backs of 2.0, 4.0 and none
        // give 50 + 25 + 100 = 175; best lays of 2.5, 5.0 and none give 40 + 20 = 60.
        const double back = selection->BackOdd3();
        book.BackBookPrc += back > 1 ? 100.0 / back : 100.0;
        const double lay = selection->LayOdd1();
        if (lay > 1)
            book.LayBookPrc += 100.0 / lay;
    }
    return book;
}

TContenderList ParseTradedVolume(const QString& text, TDateTime refreshTime)
{
    TContenderList result;
    ForEachRecordLine(text, [&](QStringView line) {
        TTradedVolumeRecord record;
        QStringView volumes;
        try {
            if (!DecodeTradedVolumeFields(line, record, volumes))
                return;
        } catch (const EConvertError&) {
            // Leaves only the lambda, so the remaining lines are still read.
            return;
        }
        auto runner = std::make_unique<TContender>();
        runner->SetContenderId(record.SelectionId);
        runner->SetHandicap(record.Handicap);
        runner->SetTradedVolumeRefreshTime(refreshTime);
        ApplyTradedVolumes(volumes, *runner);
        result.push_back(std::move(runner));
    });
    return result;
}

void CopyTradedVolumes(const TContenderList& volumes, TContenderList& selections)
{
    // Driven by the records, so a selection without one keeps its former volumes and refresh time.
    for (const auto& item : volumes) {
        const TContender* volume = AsContender(item);
        if (!volume)
            continue;
        TContender* selection = FindContender(selections, volume->ContenderId(), volume->Handicap());
        if (!selection)
            continue;
        selection->AssignTradedVolumes(*volume);
        selection->SetTradedVolumeRefreshTime(volume->TradedVolumeRefreshTime());
        // This is the total at the moment of copying, so a price copy that should count in it has
        // to come first.
        selection->SetTradedVolumeTotalAmtMatched(selection->TotalAmountMatched());
    }
}
