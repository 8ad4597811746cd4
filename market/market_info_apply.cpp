/*
 * Brings a market object up to date from text records: the race card, the header, the runner list
 * and the removed runners. ApplyMarketData stores the card first, because each runner is built
 * with its card data, then the header, then the runner list, and last matches the active
 * selections against the new runners. Records that do not decode are passed over and leave the
 * rest of the work to go on. Within ApplyMarketData the card, header, runner and selection locks
 * are taken one after another, with plain copies carrying data from one step to the next.
 */
#include <market/read_only_market.h>

#include <model/betting_math.h>
#include <model/date_utils.h>
#include <model/exception.h>
#include <model/market_records.h>
#include <model/record_fields.h>
#include <model/trading_words.h>
#include <model/translation.h>

#include <exchange/endpoints.h>

namespace {

// Decoders raise EConvertError for a malformed field: such a record counts as
// one that does not decode.
template <typename TRecord, typename Decoder>
bool TryDecode(Decoder decode, const QString& text, TRecord& record)
{
    try {
        // Only the conversion error is turned into false; other exceptions reach the caller.
        // Callers read the record only after true.
        return decode(text, record);
    } catch (const EConvertError&) {
        return false;
    }
}

// The types a header may carry here; another one makes ApplyMarketData raise.
bool IsSupportedBettingType(TBettingType type)
{
    return type == mtOdds || type == mtAHDouble || type == mtAHSingle;
}

// The result's class tells whether the runner has a card: TExtContender with one, plain TContender
// when silk is null. The silk pointer is read only during the call, so the caller must keep the
// card list locked until it returns.
std::unique_ptr<TContender> RunnerFromRecord(const TMarketRunnerRecord& record, const TSilk* silk)
{
    std::unique_ptr<TContender> runner;
    if (silk) {
        auto ext = std::make_unique<TExtContender>();
        ext->SetSaddleclothNumber(QString::number(silk->SaddleCloth));
        ext->SetStallDraw(QString::number(silk->StallDraw));
        ext->SetPicUrl(silk->SilksURL);
        ext->SetPicDescr(silk->SilksText);
        ext->SetJockeyName(silk->JockeyName);
        ext->SetTrainer(silk->TrainerName);
        ext->SetAgeWeight(silk->AgeWeight);
        ext->SetForm(silk->Form);
        ext->SetDaysSinceLastRun(silk->DaysSince);
        ext->SetJockeyClaim(QString::number(silk->JockeyClaim));
        ext->SetWearing(silk->Wearing);
        runner = std::move(ext);
    } else {
        runner = std::make_unique<TContender>();
    }
    runner->SetContenderId(record.SelectionId);
    runner->SetHandicap(record.Handicap);
    runner->SetContenderName(record.RunnerName);
    runner->SetSortPriority(record.SortPriority);
    return runner;
}

} // namespace

// Works in steps that can succeed separately: a header text that does not decode leaves the header
// as it was, yet the runners are still applied. If no runner line decodes, the new list is empty
// and the selections are emptied with it.
void TReadOnlyMarket::ApplyMarketData(const QString& aMarketInfo, const QString& runners,
                                      const QString& silks)
{
    // An empty race card leaves the previous one in place.
    if (!silks.isEmpty())
        ParseSilks(silks);

    TMarketInfoRecord record;
    // The type test comes before any header field is written, so an unsupported market keeps its
    // earlier header, runners and selections. A card that came with it has already been stored by
    // then.
    if (TryDecode(DecodeMarketInfoRecord, aMarketInfo, record)) {
        if (!IsSupportedBettingType(record.BettingType))
            throw Exception(TranslateText(QStringLiteral("%s is not supported!"))
                                .replace(QLatin1String("%s"), BettingTypeCaption(record.BettingType)));
        // Declared outside the lock so that the change found under it can be reported once it is
        // released. Without a header startChanged stays false and no change is reported.
        TDateTime oldStart = 0;
        bool startChanged = false;
        {
            auto info = FMarketInfo.WriteLocked();
            if (info.get()) {
                info->SetEventTypeId(record.EventTypeId);
                info->SetEventTypeName(record.EventTypeName);
                info->SetEventId(record.EventId);
                info->SetEventName(record.EventName);
                info->SetMarketName(record.MarketName);
                info->SetPersistenceEnabled(record.PersistenceEnabled);
                info->SetBSPMarket(record.BSPMarket);
                // Must be read before the new start time overwrites it, as both the comparison and
                // the later notification need the old value.
                oldStart = info->MarketStartTime();
                startChanged = CompareDateTimes(record.MarketTime, oldStart) != 0;
                info->SetMarketStartTime(record.MarketTime);
                // 0 stays "no date" in both forms.
                info->SetMarketStartTimeGMT(record.MarketTime == 0 ? 0 : LocalTimeToUTC(record.MarketTime));
                info->SetBettingType(record.BettingType);
                info->SetTurningInplay(record.TurnInPlayEnabled);
                info->SetMarketType(record.MarketType);
                info->SetMarketBaseRate(record.MarketBaseRate);
                info->SetDiscountAllowed(record.DiscountAllowed);
                info->SetMarketDescription(record.Rules);
                info->SetMarketDescriptionHasDate(record.RulesHasDate);
                info->SetEachWayDivisor(record.EachWayDivisor);
                info->SetCountryISO3(record.CountryCode);
                info->SetCompId(record.CompetitionId);
                info->SetCompName(record.CompetitionName);
            }
        }
        // Kept apart from the header, and set even when the holder has no header to fill.
        FEventTypeId.store(record.EventTypeId);
        FEventId.store(record.EventId);
        // Called after the header's write lock has ended, so the handler can lock the header
        // itself.
        if (startChanged)
            HandleMarketStartTimeChange(record.MarketTime, oldStart);
    }

    // The runners of the text, with their race card when the card has them.
    TContenderList newRunners;
    {
        // Held across the whole loop, since FindSilk returns pointers into this list.
        const auto silkList = FSilks.LockList();
        for (const QString& line : SplitRecordLines(runners)) {
            TMarketRunnerRecord runnerRecord;
            if (!TryDecode(DecodeMarketRunnerRecord, line, runnerRecord))
                continue;
            // The card is matched by selection id alone, so lines that share an id but differ in
            // handicap get the same card entry.
            newRunners.push_back(RunnerFromRecord(runnerRecord, FindSilk(*silkList, runnerRecord.SelectionId)));
        }
    }

    {
        auto allRunners = FRunners.WriteLocked();
        if (allRunners.get())
            CopyContenderList(newRunners, *allRunners);
    }

    // Copied before the selections are locked, so the header lock and the selections lock are not
    // held together.
    const TNonRunners removed = CopyRemovedRunners();

    {
        auto selections = FSelections.WriteLocked();
        if (!selections.get())
            return;
        TContenderList& list = *selections;
        // Runs from the end so that an erase moves only entries already checked: erasing index 1
        // of three shifts the old index 2 down, and index 0 is next. The signed index starts at -1
        // for an empty list, which skips the loop.
        for (auto i = static_cast<qsizetype>(list.size()) - 1; i >= 0; --i) {
            // An entry that is not a TContender gives null here and is dropped as well.
            const auto* selection = dynamic_cast<const TContender*>(list[static_cast<size_t>(i)].get());
            if (!selection || !FindContender(newRunners, selection->ContenderId(), selection->Handicap()))
                list.erase(list.begin() + i);
        }
        for (const auto& item : newRunners) {
            // The unchecked cast holds because newRunners is filled only by RunnerFromRecord,
            // whose results are TContender objects.
            const auto* runner = static_cast<const TContender*>(item.get());
            // Keeps a removed runner from being added as a selection even though the runner text
            // still lists it.
            if (FindRemovedRunner(removed, runner->ContenderId(), runner->Handicap()))
                continue;
            // A selection already present stays the same object with the state it has gathered;
            // only an empty name is filled in. A new one is added as a clone, because newRunners
            // keeps its own items.
            TContender* selection = FindContender(list, runner->ContenderId(), runner->Handicap());
            if (!selection)
                list.push_back(runner->Clone());
            else if (selection->ContenderName().isEmpty())
                selection->SetContenderName(runner->ContenderName());
        }
    }
}

// ---------------------------------------------------------------------------
// Race card

void TReadOnlyMarket::ParseSilks(const QString& silks)
{
    const TLoginDomain domain = GetGlobalLoginDomain();
    // Replaced under one lock: a reader never sees the card half-filled.
    const auto list = FSilks.LockList();
    // The old card goes before the new lines are decoded, so a text without one valid line leaves
    // an empty card.
    list->clear();
    for (const QString& line : SplitRecordLines(silks)) {
        TRunnerMetadataRecord record;
        if (!TryDecode(DecodeRunnerMetadataRecord, line, record))
            continue;
        list->push_back(SilkFromRecord(record, domain));
    }
}

// Returns the first match, or null, which RunnerFromRecord takes as no card. The pointer belongs
// to the list and is good only while the list stays locked and unchanged.
TSilk* TReadOnlyMarket::FindSilk(const TSilks& silks, qint32 selectionId)
{
    for (const auto& silk : silks) {
        if (silk->SelectionId == selectionId)
            return silk.get();
    }
    return nullptr;
}

void TReadOnlyMarket::ClearSilks()
{
    FSilks.Clear();
}

// Copies the entries themselves, not the pointers, so the caller can use them after the lock is
// gone.
std::vector<TSilk> TReadOnlyMarket::CopySilks()
{
    const auto list = FSilks.LockList();
    std::vector<TSilk> copies;
    copies.reserve(list->size());
    for (const auto& silk : *list)
        copies.push_back(*silk);
    return copies;
}

// ---------------------------------------------------------------------------
// Removed runners

TNonRunners TReadOnlyMarket::ParseRemovedRunners(const QString& text)
{
    // Builds a list for the caller and does not store it in the header. Pieces are separated by
    // "|" and a malformed one is left out: three pieces with a bad second one give two runners.
    TNonRunners list;
    if (text.isEmpty())
        return list;
    for (const QString& piece : text.split(QLatin1Char('|'))) {
        TRemovedRunnerRecord record;
        if (!TryDecode(DecodeRemovedRunnerRecord, piece, record))
            continue;
        auto runner = std::make_unique<TNonRunner>();
        runner->SetSelectionId(record.SelectionId);
        runner->SetHandicap(record.Handicap);
        runner->SetReductionFactor(record.AdjustmentFactor);
        runner->SetRemovalDateTime(record.RemovalDate);
        // The record's own fields supply no name here; it is looked up in the market by id and
        // handicap, with a translated "Unknown" when the lookup gives an empty one.
        QString name = GetSelectionNameToDraw(record.SelectionId, record.Handicap);
        if (name.isEmpty())
            name = TranslateText(QStringLiteral("Unknown"));
        runner->SetRunnerName(name);
        list.push_back(std::move(runner));
    }
    return list;
}

// The copy stays usable after the read lock ends; it is empty when there is no header.
TNonRunners TReadOnlyMarket::CopyRemovedRunners()
{
    TNonRunners copy;
    auto info = FMarketInfo.ReadLocked();
    if (info.get())
        AssignNonRunners(copy, info->RemovedRunners());
    return copy;
}

// Id and handicap together identify a runner. The result points into the list passed in, so it
// must not outlive that list.
TNonRunner* TReadOnlyMarket::FindRemovedRunner(const TNonRunners& list, qint32 selectionId, double handicap)
{
    for (const auto& runner : list) {
        if (runner->SelectionId() == selectionId && CompareDouble(runner->Handicap(), handicap) == 0)
            return runner.get();
    }
    return nullptr;
}

// Order does not matter: X, Y equals Y, X. The factor, removal time and name count too, so a
// runner whose reduction factor alone changed makes the lists differ.
bool TReadOnlyMarket::SameRemovedRunners(const TNonRunners& a, const TNonRunners& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& x : a) {
        bool found = false;
        for (const auto& y : b) {
            if (x->SelectionId() == y->SelectionId() && CompareDouble(x->Handicap(), y->Handicap()) == 0
                && CompareDouble(x->ReductionFactor(), y->ReductionFactor()) == 0
                && CompareDouble(x->RemovalDateTime(), y->RemovalDateTime()) == 0
                && x->RunnerName() == y->RunnerName()) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}
