/*
 * Defines the autopilot conditions: how each is tested against a market's data, described to the
 * user, copied, and tied to its editor frame. Check returns false for null data and otherwise
 * compares a figure or a text from TAPMarketData with the stored settings; numeric tests meet in
 * CompareAP. When a condition cannot be decided, such as with no search text, no such runner or no
 * race distance, Check throws EAPCondException instead of answering false. Selection conditions
 * first let TAPSelectionIdent rank the runners and pick one. RegisterAPConditions makes the
 * classes known by name.
 */
#include <app/autopilot/ap_conditions.h>

#include <market/race_distance.h>
#include <model/betting_math.h>
#include <model/format_settings.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>

QString APCmpKindText(TAPCmpKind kind)
{
    // Indexed by the enum's number, so the order must follow TAPCmpKind. A value outside 0 to 4
    // gives an empty string instead of reading past the table.
    static const char* const texts[] = {"<", "<=", "=", "=>", ">"};
    const int index = static_cast<int>(kind);
    return index >= 0 && index < 5 ? QString::fromLatin1(texts[index]) : QString();
}

QString APPriceKindName(TAPPriceKind kind)
{
    // Translated at each call and not in the table, so the text follows the language in force at
    // that moment.
    static const char* const names[] = {"Back Price", "Lay Price", "LTP", "Near SP", "Far SP", "Actual SP"};
    const int index = static_cast<int>(kind);
    return index >= 0 && index < 6 ? TranslateText(names[index]) : QString();
}

QString APSelectionIdentKindCode(TAPSelectionIdentKind kind)
{
    // These codes are not translated. They appear inside the identifier built by
    // GetSelectionIdentStr, for example "LTP:2,ASC".
    static const char* const codes[] = {"BF_ROW", "B_ODDS", "L_ODDS", "LTP", "VOL", "NSP", "FSP", "ASP"};
    const int index = static_cast<int>(kind);
    return index >= 0 && index < 8 ? QString::fromLatin1(codes[index]) : QString();
}

bool CompareAP(TAPCmpKind kind, double value, double param)
{
    // The market's value stands on the left: 3.0 against a parameter of 2.5 gives a positive
    // result, so ">" and "=>" hold. Equality is whatever CompareDouble takes as equal, the same
    // for the five kinds.
    const int cmp = CompareDouble(value, param);
    switch (kind) {
    case ackLessThan:
        return cmp < 0;
    case ackLessThanOrEqual:
        return cmp <= 0;
    case ackEqual:
        return cmp == 0;
    case ackGreaterThanOrEqual:
        return cmp >= 0;
    case ackGreaterThan:
        return cmp > 0;
    }
    // Reached by a number that is no known kind; such a condition does not hold.
    return false;
}

double APSelectionPrice(const TContender& runner, TAPPriceKind kind)
{
    switch (kind) {
    case apkBackPrice:
        // The editor offers this one as Best Back Odds and LayOdd1 as Best Lay Odds.
        return runner.BackOdd3();
    case apkLayPrice:
        return runner.LayOdd1();
    case apkLTP:
        return runner.LastPriceMatched();
    case apkNearSP:
        return runner.NearSP();
    case apkFarSP:
        return runner.FarSP();
    case apkActualSP:
        return runner.ActualSP();
    }
    // An unknown kind yields 0, which the fixed odds check treats as no price.
    return 0;
}

// ---- Selection identifier ------------------------------------------------------------

void TAPSelectionIdent::Assign(const TStreamable& source)
{
    // A source of another type is left to the base class, and the three fields stay untouched
    // here.
    const auto* other = dynamic_cast<const TAPSelectionIdent*>(&source);
    if (!other) {
        TStreamable::Assign(source);
        return;
    }
    FIdentKind = other->FIdentKind;
    FIndex = other->FIndex;
    FSortDesc = other->FSortDesc;
}

namespace {

double IdentKey(const TAPSelection& runner, TAPSelectionIdentKind kind)
{
    switch (kind) {
    case asikByRow:
        // Equal keys for all runners leave the ranking to the StartPos comparison in GetSelection,
        // which is what choosing by row means.
        return 0;
    case asikByPosBackOdds:
        return runner.BackOdd3();
    case asikByPosLayOdds:
        return runner.LayOdd1();
    case asikByPosLTP:
        return runner.LastPriceMatched();
    case asikByPosVol:
        return runner.TotalAmountMatched();
    case asikByPosNearSP:
        return runner.NearSP();
    case asikByPosFarSP:
        return runner.FarSP();
    case asikByPosActualSP:
        return runner.ActualSP();
    }
    return 0;
}

} // namespace

TAPSelection* TAPSelectionIdent::GetSelection(const std::vector<std::unique_ptr<TAPSelection>>& selections) const
{
    // Raw pointers are sorted, so the caller's vector keeps its order and its ownership. The
    // pointer returned is valid while that vector holds the runner.
    std::vector<TAPSelection*> sorted;
    sorted.reserve(selections.size());
    for (const auto& runner : selections)
        sorted.push_back(runner.get());
    const int sign = FSortDesc ? -1 : 1;
    // For prices, ties follow the sort direction, so descending is the exact reverse of ascending.
    // For volume they run against it: volumes 100, 300, 100 at positions 1, 2, 3 rank as 2, 1, 3
    // when descending, with the lower position first among equals.
    const int tieSign = FIdentKind == asikByPosVol ? -sign : sign;
    const TAPSelectionIdentKind kind = FIdentKind;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TAPSelection* a, const TAPSelection* b) {
        // Multiplying by -1 reverses the order without a second comparator. Ascending, a runner
        // with a key of 0 comes ahead of those with real prices. Example: keys 2.0, 5.0, 2.0 at
        // positions 1, 2, 3 rank as 1, 3, 2, so index 2 picks position 3.
        const double ka = IdentKey(*a, kind) * sign;
        const double kb = IdentKey(*b, kind) * sign;
        // Compared exactly, since a tolerance is not transitive and would break the strict
        // ordering that std::stable_sort requires.
        if (ka != kb)
            return ka < kb;
        return a->StartPos() * tieSign < b->StartPos() * tieSign;
    });
    // FIndex counts from 1. Zero, a negative number or one beyond the runner count gives null,
    // which the caller must handle.
    if (FIndex >= 1 && FIndex <= static_cast<int>(sorted.size()))
        return sorted[static_cast<std::size_t>(FIndex - 1)];
    return nullptr;
}

// ---- Abstract classes ---------------------------------------------------------------------

QString TSelectionAPCondition::GetSelectionIdentStr() const
{
    return QStringLiteral("%1:%2,%3")
        .arg(APSelectionIdentKindCode(FAPSelectionIdent.IdentKind()))
        .arg(FAPSelectionIdent.Index())
        .arg(FAPSelectionIdent.SortDesc() ? QLatin1String("DESC") : QLatin1String("ASC"));
}

void TSelectionAPCondition::Assign(const TStreamable& source)
{
    // Accepts any selection condition as source, so the runner choice can be carried over between
    // different classes; subclasses copy their own fields afterwards.
    const auto* other = dynamic_cast<const TSelectionAPCondition*>(&source);
    if (!other) {
        TCustomAPCondition::Assign(source);
        return;
    }
    FAPSelectionIdent.Assign(other->FAPSelectionIdent);
}

void TSelectionAPCondition::SetAPSelectionIdentObject(TStreamable* value)
{
    // The contents are copied and the pointer is not kept. Null, an object of another type and the
    // condition's own identifier are ignored.
    if (const auto* ident = dynamic_cast<const TAPSelectionIdent*>(value); ident && ident != &FAPSelectionIdent)
        FAPSelectionIdent.Assign(*ident);
}

// ---- Text conditions --------------------------------------------------------------------

bool TTextAPConditionBase::CheckText(const QString& name) const
{
    // With nothing but blank lines there is no text to look for, and the loop would return
    // FExclude as if a search had been made.
    if (FLines.join(QString()).trimmed().isEmpty())
        throw EAPCondException(TranslateText(STextToFindNotSpecified));
    // The answer when no line matches; a first match turns it round and ends the search. With
    // exclude set and the line "Hcap", the name "2m Hcap" gives false and "2m Nov" gives true.
    bool result = FExclude;
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& raw : FLines) {
        const QString line = raw.trimmed();
        // QString::contains is true for an empty text, so one blank line would otherwise match
        // every name.
        if (line.isEmpty())
            continue;
        if (name.contains(line, cs)) {
            result = !FExclude;
            break;
        }
    }
    return result;
}

QString TTextAPConditionBase::LinesText() const
{
    // Shows two lines at most: {"a", "b", "c"} becomes 'a', 'b', ... and an empty list gives an
    // empty string.
    QString text;
    if (!FLines.isEmpty())
        text = QLatin1Char('\'') + FLines.at(0).trimmed() + QLatin1Char('\'');
    if (FLines.size() > 1)
        text += QLatin1String(", '") + FLines.at(1).trimmed() + QLatin1Char('\'');
    if (FLines.size() > 2)
        text += QLatin1String(", ...");
    return text;
}

void TTextAPConditionBase::AssignText(const TTextAPConditionBase& source)
{
    FLines = source.FLines;
    FCaseSensitive = source.FCaseSensitive;
    FExclude = source.FExclude;
}

namespace {

QString CaseText(bool caseSensitive)
{
    return TranslateText(caseSensitive ? "Case sensitive." : "Case insensitive.");
}

} // namespace

bool TMarketNameTextAPCondition::Check(TAPMarketData* data)
{
    // Null data is settled before CheckText runs, so it gives false even where missing search
    // lines would throw.
    return data && CheckText(data->MarketName);
}

QString TMarketNameTextAPCondition::GetDisplayStr() const
{
    const char* pattern = FExclude ? "The market's name DOESN'T CONTAIN any of [%1]."
                                   : "The market's name CONTAINS any of [%1].";
    return TranslateText(pattern).arg(LinesText()) + QLatin1Char(' ') + CaseText(FCaseSensitive);
}

QString TMarketNameTextAPCondition::GetConditionName() const
{
    return TranslateText("Market Name Text");
}

QString TMarketNameTextAPCondition::GetAPConditionFrameClass() const
{
    // Has to equal the frame's Qt class name, the key under which the frame registers. A
    // misspelling brings up the blank base frame, not an error. The same holds for the other
    // conditions.
    return QStringLiteral("TMarketNameTextAPConditionFrame");
}

void TMarketNameTextAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TMarketNameTextAPCondition*>(&source);
    if (!other) {
        TTextAPConditionBase::Assign(source);
        return;
    }
    AssignText(*other);
    // Copied along with the lines because Loaded may still have to turn it into one.
    FText = other->FText;
}

void TMarketNameTextAPCondition::Loaded()
{
    const QString text = FText.trimmed();
    // CheckText and the editor work on FLines alone, so a text held just in FText would have no
    // effect. It becomes the one search line, trimmed, if the lines are blank; existing lines win
    // and leave FText as it is. Clearing it afterwards stops it from coming back once the user
    // empties the lines.
    if (!text.isEmpty() && FLines.join(QString()).trimmed().isEmpty()) {
        FLines = QStringList{text};
        FText.clear();
    }
}

bool TCompNameTextAPCondition::Check(TAPMarketData* data)
{
    return data && CheckText(data->CompName);
}

QString TCompNameTextAPCondition::GetDisplayStr() const
{
    const char* pattern = FExclude ? "The competition's name DOESN'T CONTAIN any of [%1]."
                                   : "The competition's name CONTAINS any of [%1].";
    return TranslateText(pattern).arg(LinesText()) + QLatin1Char(' ') + CaseText(FCaseSensitive);
}

QString TCompNameTextAPCondition::GetConditionName() const
{
    return TranslateText("Competition Name Text");
}

QString TCompNameTextAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TCompNameTextAPConditionFrame");
}

void TCompNameTextAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TCompNameTextAPCondition*>(&source);
    if (!other) {
        TTextAPConditionBase::Assign(source);
        return;
    }
    AssignText(*other);
}

// ---- Selection fixed odds ----------------------------------------------------------------

bool TSelectionFixedOddsAPCondition::Check(TAPMarketData* data)
{
    if (!data)
        return false;
    const TAPSelection* runner = APSelectionIdent().GetSelection(data->APSelections);
    // A missing runner is an error and not a plain false, which would look like a price that
    // failed the comparison.
    if (!runner)
        throw EAPCondException(TranslateText(SAPUnableToFindSelection).arg(GetConditionName()));
    const double price = APSelectionPrice(*runner, FAPPriceKind);
    // A price of 1 or less counts as no price. Without this test a runner at 0 would satisfy "< 3"
    // and the condition would hold with nothing on offer.
    return price > 1.0 && CompareAP(FAPCmpKind, price, FPriceValue);
}

QString TSelectionFixedOddsAPCondition::GetDisplayStr() const
{
    // Reads like LTP ('VOL:1,DESC') < 3.5. The arguments go in with a single arg call, so a
    // percent sign in one of them is not taken for a placeholder.
    return QStringLiteral("%1 ('%2') %3 %4")
        .arg(APPriceKindName(FAPPriceKind), GetSelectionIdentStr(), APCmpKindText(FAPCmpKind),
             FormatFloat(u"0.##", FPriceValue));
}

QString TSelectionFixedOddsAPCondition::GetConditionName() const
{
    return TranslateText("Selection Fixed Odds");
}

QString TSelectionFixedOddsAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TSelectionFixedOddsAPConditionFrame");
}

void TSelectionFixedOddsAPCondition::Assign(const TStreamable& source)
{
    // Called first and for any source: another kind of selection condition passes on its runner
    // choice, and the three fields below follow if the class matches too.
    TSelectionAPCondition::Assign(source);
    if (const auto* other = dynamic_cast<const TSelectionFixedOddsAPCondition*>(&source)) {
        FAPPriceKind = other->FAPPriceKind;
        FAPCmpKind = other->FAPCmpKind;
        FPriceValue = other->FPriceValue;
    }
}

// ---- Number of selections -------------------------------------------------------------------

bool TMarketNumberOfSelectionsAPCondition::Check(TAPMarketData* data)
{
    if (!data)
        return false;
    // An empty list means the runners are not there to be counted; compared as 0, it would satisfy
    // "<" against any positive count.
    if (data->APSelections.empty())
        throw EAPCondException(TranslateText(SSelectionDataUnavailable));
    return CompareAP(FAPCmpKind, static_cast<double>(data->APSelections.size()), FSelCount);
}

QString TMarketNumberOfSelectionsAPCondition::GetDisplayStr() const
{
    return TranslateText("Number of Selections %1 %2").arg(APCmpKindText(FAPCmpKind)).arg(FSelCount);
}

QString TMarketNumberOfSelectionsAPCondition::GetConditionName() const
{
    return TranslateText("Market Number of Selections");
}

QString TMarketNumberOfSelectionsAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TMarketNumberOfSelectionsAPConditionFrame");
}

void TMarketNumberOfSelectionsAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TMarketNumberOfSelectionsAPCondition*>(&source);
    if (!other) {
        TMarketAPCondition::Assign(source);
        return;
    }
    FAPCmpKind = other->FAPCmpKind;
    FSelCount = other->FSelCount;
}

// ---- Start time ------------------------------------------------------------------------------

TMarketStartTimeAPCondition::TMarketStartTimeAPCondition()
    : FTime(EncodeTime(10, 0, 0, 0))
{
}

bool TMarketStartTimeAPCondition::Check(TAPMarketData* data)
{
    // TimeOf strips the date on both sides, so a start at 14:30 (about 0.604 of a day) is later
    // than 10:00 (about 0.417) whatever the day. It also makes 00:15 earlier than 23:00 of the
    // evening before.
    return data && CompareAP(FAPCmpKind, TimeOf(data->MarketStartTime), TimeOf(FTime));
}

QString TMarketStartTimeAPCondition::GetDisplayStr() const
{
    // Minutes are written nn in this format, unlike the mm of the Qt format in the editor.
    return TranslateText("Start Time")
           + QStringLiteral(" %1 %2").arg(APCmpKindText(FAPCmpKind),
                                         FormatDateTime(QStringLiteral("hh:nn:ss"), FTime, DefaultFormatSettings()));
}

QString TMarketStartTimeAPCondition::GetConditionName() const
{
    return TranslateText("Market Start Time");
}

QString TMarketStartTimeAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TMarketStartTimeAPConditionFrame");
}

void TMarketStartTimeAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TMarketStartTimeAPCondition*>(&source);
    if (!other) {
        TMarketAPCondition::Assign(source);
        return;
    }
    FAPCmpKind = other->FAPCmpKind;
    FTime = other->FTime;
}

// ---- Volume ----------------------------------------------------------------------------------

bool TMarketVolumeAPCondition::Check(TAPMarketData* data)
{
    // The null test must stay on the left, as the right side reads through the pointer.
    return data && CompareAP(FAPCmpKind, data->TotalMatched, FVolume);
}

QString TMarketVolumeAPCondition::GetDisplayStr() const
{
    return TranslateText("Volume")
           + QStringLiteral(" %1 %2").arg(APCmpKindText(FAPCmpKind), FormatFloat(u"0.##", FVolume));
}

QString TMarketVolumeAPCondition::GetConditionName() const
{
    return TranslateText("Market Volume");
}

QString TMarketVolumeAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TMarketVolumeAPConditionFrame");
}

void TMarketVolumeAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TMarketVolumeAPCondition*>(&source);
    if (!other) {
        TMarketAPCondition::Assign(source);
        return;
    }
    FAPCmpKind = other->FAPCmpKind;
    FVolume = other->FVolume;
}

// ---- Race distance ---------------------------------------------------------------------------

TMarketRaceDistanceAPCondition::TMarketRaceDistanceAPCondition()
{
    // A new condition starts at one mile exactly, so it has a usable distance before anyone edits
    // it.
    FDistance.SetMeasureUnit(muMile);
    FDistance.SetValue(1);
    FDistance.SetFurlongs(0);
}

void TMarketRaceDistanceAPCondition::SetDistanceObject(TStreamable* value)
{
    // Copies from the given object and keeps no pointer to it; null, a foreign type and its own
    // distance leave things unchanged.
    if (const auto* distance = dynamic_cast<const TRaceDistance*>(value); distance && distance != &FDistance)
        FDistance.Assign(*distance);
}

bool TMarketRaceDistanceAPCondition::Check(TAPMarketData* data)
{
    if (!data)
        return false;
    // Event types other than these two are turned away before the name is searched for a distance.
    if (data->EventTypeId != 7 && data->EventTypeId != 4339)
        throw EAPCondException(TranslateText(SRaceDistanceUnavailable));
    QString text = ExtractRaceDistance(data->MarketName);
    // The market name comes first and the cache, looked up by event and start time, is the
    // fallback. Clearing the text after a failed lookup makes sure that nothing the call may have
    // left in it is used as a distance.
    if (text.isEmpty() && !TryGetCachedRaceDistance(data->EventId, data->MarketStartTime, text))
        text.clear();
    if (text.isEmpty())
        throw EAPCondException(TranslateText(SNoRaceDistanceForMarket));
    const int meters = RaceDistanceToMeters(text);
    // Both sides are in metres, so the unit chosen in the editor does not matter. A text that
    // gives no positive length makes the condition false; as 0 it would satisfy "<" against a real
    // distance.
    return meters > 0 && CompareAP(FAPCmpKind, meters, FDistance.GetDistanceInMeters());
}

QString TMarketRaceDistanceAPCondition::GetDisplayStr() const
{
    return TranslateText("Distance %1 %2").arg(APCmpKindText(FAPCmpKind), FDistance.GetDistanceStr());
}

QString TMarketRaceDistanceAPCondition::GetConditionName() const
{
    return TranslateText("Market Race Distance");
}

QString TMarketRaceDistanceAPCondition::GetAPConditionFrameClass() const
{
    return QStringLiteral("TMarketRaceDistanceAPConditionFrame");
}

void TMarketRaceDistanceAPCondition::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TMarketRaceDistanceAPCondition*>(&source);
    if (!other) {
        TMarketAPCondition::Assign(source);
        return;
    }
    // Reached for a source of the same class; the distance is copied by its own Assign, so the two
    // conditions can be edited independently.
    FAPCmpKind = other->FAPCmpKind;
    FDistance.Assign(other->FDistance);
}

void RegisterAPConditions()
{
    // The name given has to stay in step with the class. A new condition needs a line here, and
    // its frame one in RegisterAPConditionFrames, or it will have no controls to edit it with.
    RegisterAPConditionClass<TMarketNameTextAPCondition>(QStringLiteral("TMarketNameTextAPCondition"));
    RegisterAPConditionClass<TSelectionFixedOddsAPCondition>(QStringLiteral("TSelectionFixedOddsAPCondition"));
    RegisterAPConditionClass<TMarketNumberOfSelectionsAPCondition>(
        QStringLiteral("TMarketNumberOfSelectionsAPCondition"));
    RegisterAPConditionClass<TMarketStartTimeAPCondition>(QStringLiteral("TMarketStartTimeAPCondition"));
    RegisterAPConditionClass<TMarketVolumeAPCondition>(QStringLiteral("TMarketVolumeAPCondition"));
    RegisterAPConditionClass<TCompNameTextAPCondition>(QStringLiteral("TCompNameTextAPCondition"));
    RegisterAPConditionClass<TMarketRaceDistanceAPCondition>(QStringLiteral("TMarketRaceDistanceAPCondition"));
}
