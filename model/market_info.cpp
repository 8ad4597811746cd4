/*
 * Copies market headers and their removed runners field by field, and builds a market's display
 * name. Both classes forbid the copy constructor and operator=, so Assign is the one way to
 * duplicate them, and a field left out of it silently keeps the target's old value.
 * TMarketInfo::Assign and SetRemovedRunners both pass the runner list to AssignNonRunners, which
 * in turn calls TNonRunner::Assign for each item.
 */
#include <model/market_info.h>

void TNonRunner::Assign(const TNonRunner& source)
{
    FSelectionId = source.FSelectionId;
    FHandicap = source.FHandicap;
    FRunnerName = source.FRunnerName;
    FReductionFactor = source.FReductionFactor;
    FRemovalDateTime = source.FRemovalDateTime;
}

void AssignNonRunners(TNonRunners& target, const TNonRunners& source)
{
    if (&target == &source)
        return;
    // Items at indexes both lists share are kept and overwritten, so pointers to them stay valid.
    // With 3 items in the target and 1 in the source, the last 2 are freed here.
    while (target.size() > source.size())
        target.pop_back();
    while (target.size() < source.size())
        target.push_back(std::make_unique<TNonRunner>());
    // The sizes are equal by now, so one index serves both lists. Entries are dereferenced
    // untested: neither list may hold a null pointer.
    for (std::size_t i = 0; i < source.size(); ++i)
        target[i]->Assign(*source[i]);
}

void TMarketInfo::Assign(const TMarketInfo& source)
{
    if (&source == this)
        return;
    FMarketName = source.FMarketName;
    FInplayDelay = source.FInplayDelay;
    FBSPMarket = source.FBSPMarket;
    FDiscountAllowed = source.FDiscountAllowed;
    FMarketBaseRate = source.FMarketBaseRate;
    FNumberOfWinners = source.FNumberOfWinners;
    // The list holds unique_ptr items and can't be copied with =, so the runners are copied one by
    // one into objects this market owns.
    AssignNonRunners(FRemovedRunners, source.FRemovedRunners);
    FMarketDescription = source.FMarketDescription;
    FMarketStatus = source.FMarketStatus;
    FCountryISO3 = source.FCountryISO3;
    FMarketDescriptionHasDate = source.FMarketDescriptionHasDate;
    FMenuPath = source.FMenuPath;
    FUnit = source.FUnit;
    FMaxUnitValue = source.FMaxUnitValue;
    FMinUnitValue = source.FMinUnitValue;
    FRunnersMayBeAdded = source.FRunnersMayBeAdded;
    FTimeZone = source.FTimeZone;
    FActualStartTime = source.FActualStartTime;
    FMarketStartTimeGMT = source.FMarketStartTimeGMT;
    FMarketStartTime = source.FMarketStartTime;
    FBettingType = source.FBettingType;
    FLastRefresh = source.FLastRefresh;
    FTurningInplay = source.FTurningInplay;
    FMenuItemName = source.FMenuItemName;
    FMenuItemStartTime = source.FMenuItemStartTime;
    FPersistenceEnabled = source.FPersistenceEnabled;
    FCrossMatching = source.FCrossMatching;
    FEventName = source.FEventName;
    FLastSuspendTime = source.FLastSuspendTime;
    FMarketType = source.FMarketType;
    FMarketStartTimeInvalid = source.FMarketStartTimeInvalid;
    FEventId = source.FEventId;
    FRaceStatus = source.FRaceStatus;
    FRaceStatusLastRefresh = source.FRaceStatusLastRefresh;
    FTotalMatched = source.FTotalMatched;
    FLayBookPrc = source.FLayBookPrc;
    FBackBookPrc = source.FBackBookPrc;
    FEachWayDivisor = source.FEachWayDivisor;
    FEventTypeId = source.FEventTypeId;
    FVersion = source.FVersion;
    FRaceDistStr = source.FRaceDistStr;
    FCompName = source.FCompName;
    FCompId = source.FCompId;
    FEventTypeName = source.FEventTypeName;
    FMarketPL = source.FMarketPL;
    FMarketNetPL = source.FMarketNetPL;
    FMarketPLValid = source.FMarketPLValid;
}

QString TMarketInfo::GetFullMarketName() const
{
    QString result = FEventName;
    if (!result.isEmpty())
        result += QLatin1String(" - ");
    // A start time still at its default 0 adds no clock text, and the name follows the event
    // directly.
    if (FMarketStartTime > EncodeDate(2000, 1, 1)) {
        const TDateTimeParts parts = DecodeDateTime(FMarketStartTime);
        // Each number is padded to two digits with zeros, so 9 and 5 give "09:05 ".
        result += QStringLiteral("%1:%2 ")
                      .arg(parts.Hour, 2, 10, QLatin1Char('0'))
                      .arg(parts.Minute, 2, 10, QLatin1Char('0'));
    }
    result += FMarketName.trimmed();
    return result;
}

void TMarketInfo::SetMarketPL(bool marketPLValid, double marketPL, double marketNetPL)
{
    FMarketPLValid = marketPLValid;
    FMarketPL = marketPL;
    FMarketNetPL = marketNetPL;
}

void TMarketInfo::SetRemovedRunners(const TNonRunners& value)
{
    AssignNonRunners(FRemovedRunners, value);
}
