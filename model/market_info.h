/*
 * Holds the descriptive data of one market: names, times, flags, ids, totals, profit figures and
 * the list of runners taken out. TMarketInfo is mostly a passive store whose setters write a
 * single field without checking it or adjusting related ones, so whoever fills it must keep the
 * fields consistent. The exceptions are SetMarketPL, which writes three fields at once, and the
 * removed runners, which are copied in depth. There is no locking here, so an instance shared
 * between threads needs protection from its users.
 */
#pragma once

#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// A market's exchange and market ids as one number, for indexes of markets.
inline std::int64_t MarketKey(qint32 exchangeId, qint32 marketId)
{
    // The exchange id takes the upper 32 bits and the market id the lower 32: exchange 1 and
    // market 5 give 4294967296 + 5 = 4294967301. The cast to unsigned matters for a negative
    // market id, which would otherwise be sign-extended and overwrite the exchange half with ones.
    return (static_cast<std::int64_t>(exchangeId) << 32) | static_cast<std::uint32_t>(marketId);
}

// A runner taken out of the market, with the exchange's reduction factor.
class TNonRunner {
public:
    TNonRunner() = default;
    // Deleting the copy operations also leaves the class without implicit moves. Objects therefore
    // live behind a unique_ptr in TNonRunners, and their contents are duplicated with Assign.
    TNonRunner(const TNonRunner&) = delete;
    TNonRunner& operator=(const TNonRunner&) = delete;

    void Assign(const TNonRunner& source);

    qint32 SelectionId() const { return FSelectionId; }
    void SetSelectionId(qint32 value) { FSelectionId = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    const QString& RunnerName() const { return FRunnerName; }
    void SetRunnerName(const QString& value) { FRunnerName = value; }
    double ReductionFactor() const { return FReductionFactor; }
    void SetReductionFactor(double value) { FReductionFactor = value; }
    TDateTime RemovalDateTime() const { return FRemovalDateTime; }
    void SetRemovalDateTime(TDateTime value) { FRemovalDateTime = value; }

private:
    // The defaults give an item freshly appended by AssignNonRunners defined values before Assign
    // overwrites them.
    qint32 FSelectionId = 0;
    double FHandicap = 0;
    QString FRunnerName;
    double FReductionFactor = 0;
    TDateTime FRemovalDateTime = 0;
};

// An owning list of removed runners.
using TNonRunners = std::vector<std::unique_ptr<TNonRunner>>;

// Makes `target` a copy of `source`: surplus items of `target` are freed from
// the end, missing ones appended, then every item is copied from the item of
// `source` at the same index.
void AssignNonRunners(TNonRunners& target, const TNonRunners& source);

// The market header: what the exchange says about the market as a whole.
class TMarketInfo {
public:
    TMarketInfo() = default;
    // Copying is explicit through Assign. A plain member-wise copy could not be generated anyway,
    // because the removed runners are held by unique_ptr.
    TMarketInfo(const TMarketInfo&) = delete;
    TMarketInfo& operator=(const TMarketInfo&) = delete;

    // Copies every property, the removed runners included.
    void Assign(const TMarketInfo& source);

    // The event name and " - " (when there is an event name), the start time
    // "hh:nn" and a blank (when the start is after 1 January 2000), then the
    // market name trimmed: "Chelmsford - 19:45 1m Hcap".
    QString GetFullMarketName() const;

    // The user's P/L on the market before and after commission, and whether
    // they are known.
    void SetMarketPL(bool marketPLValid, double marketPL, double marketNetPL);
    // Both figures mean something only while MarketPLValid() is true; before the first SetMarketPL
    // they read 0 with the flag false. None of the three has a setter of its own, so the figures
    // and their flag change together, through SetMarketPL or Assign.
    double MarketPL() const { return FMarketPL; }
    double MarketNetPL() const { return FMarketNetPL; }
    bool MarketPLValid() const { return FMarketPLValid; }

    // The const covers the list, not the runners: entries can't be added or removed through this
    // reference, but a runner reached through its unique_ptr can still be modified. The reference
    // shows the live list, so a later Assign or SetRemovedRunners changes what the holder sees and
    // may free runners it points to.
    const TNonRunners& RemovedRunners() const { return FRemovedRunners; }
    // Mutable access for the readers that fill the list in place.
    TNonRunners& RemovedRunners() { return FRemovedRunners; }
    // Copies `value` into the list (AssignNonRunners).
    void SetRemovedRunners(const TNonRunners& value);

    // The string getters return references to the members, not copies. A caller that needs the old
    // text after a later setter or Assign must keep its own QString. GetFullMarketName trims this
    // name for display, while the value kept here stays as it was given.
    const QString& MarketName() const { return FMarketName; }
    void SetMarketName(const QString& value) { FMarketName = value; }
    qint32 InplayDelay() const { return FInplayDelay; }
    void SetInplayDelay(qint32 value) { FInplayDelay = value; }
    bool BSPMarket() const { return FBSPMarket; }
    void SetBSPMarket(bool value) { FBSPMarket = value; }
    bool DiscountAllowed() const { return FDiscountAllowed; }
    void SetDiscountAllowed(bool value) { FDiscountAllowed = value; }
    double MarketBaseRate() const { return FMarketBaseRate; }
    void SetMarketBaseRate(double value) { FMarketBaseRate = value; }
    qint32 NumberOfWinners() const { return FNumberOfWinners; }
    void SetNumberOfWinners(qint32 value) { FNumberOfWinners = value; }
    const QString& MarketDescription() const { return FMarketDescription; }
    void SetMarketDescription(const QString& value) { FMarketDescription = value; }
    const QString& MarketStatus() const { return FMarketStatus; }
    void SetMarketStatus(const QString& value) { FMarketStatus = value; }
    const QString& CountryISO3() const { return FCountryISO3; }
    void SetCountryISO3(const QString& value) { FCountryISO3 = value; }
    // Stored separately from the description: SetMarketDescription does not recompute it, so a
    // reader that replaces the text must set this flag as well.
    bool MarketDescriptionHasDate() const { return FMarketDescriptionHasDate; }
    void SetMarketDescriptionHasDate(bool value) { FMarketDescriptionHasDate = value; }
    const QString& MenuPath() const { return FMenuPath; }
    void SetMenuPath(const QString& value) { FMenuPath = value; }
    const QString& Unit_() const { return FUnit; }
    void SetUnit_(const QString& value) { FUnit = value; }
    // The two limits are independent values. No check keeps the minimum below the maximum, and
    // both start at 0.
    double MaxUnitValue() const { return FMaxUnitValue; }
    void SetMaxUnitValue(double value) { FMaxUnitValue = value; }
    double MinUnitValue() const { return FMinUnitValue; }
    void SetMinUnitValue(double value) { FMinUnitValue = value; }
    bool RunnersMayBeAdded() const { return FRunnersMayBeAdded; }
    void SetRunnersMayBeAdded(bool value) { FRunnersMayBeAdded = value; }
    const QString& TimeZone() const { return FTimeZone; }
    void SetTimeZone(const QString& value) { FTimeZone = value; }
    // This and the next two start times are separate fields, and setting one does not convert or
    // update the others. GetFullMarketName uses only MarketStartTime.
    TDateTime ActualStartTime() const { return FActualStartTime; }
    void SetActualStartTime(TDateTime value) { FActualStartTime = value; }
    TDateTime MarketStartTimeGMT() const { return FMarketStartTimeGMT; }
    void SetMarketStartTimeGMT(TDateTime value) { FMarketStartTimeGMT = value; }
    TDateTime MarketStartTime() const { return FMarketStartTime; }
    void SetMarketStartTime(TDateTime value) { FMarketStartTime = value; }
    // Reads mtUnknown until a reader sets it, so code that branches on the betting type has to
    // handle that value.
    TBettingType BettingType() const { return FBettingType; }
    void SetBettingType(TBettingType value) { FBettingType = value; }
    // Set by the caller: no other setter in this class stamps the refresh time.
    TDateTime LastRefresh() const { return FLastRefresh; }
    void SetLastRefresh(TDateTime value) { FLastRefresh = value; }
    bool TurningInplay() const { return FTurningInplay; }
    void SetTurningInplay(bool value) { FTurningInplay = value; }
    const QString& MenuItemName() const { return FMenuItemName; }
    void SetMenuItemName(const QString& value) { FMenuItemName = value; }
    TDateTime MenuItemStartTime() const { return FMenuItemStartTime; }
    void SetMenuItemStartTime(TDateTime value) { FMenuItemStartTime = value; }
    bool PersistenceEnabled() const { return FPersistenceEnabled; }
    void SetPersistenceEnabled(bool value) { FPersistenceEnabled = value; }
    bool CrossMatching() const { return FCrossMatching; }
    void SetCrossMatching(bool value) { FCrossMatching = value; }
    // May be empty, in which case GetFullMarketName drops the " - " separator along with it.
    const QString& EventName() const { return FEventName; }
    void SetEventName(const QString& value) { FEventName = value; }
    TDateTime LastSuspendTime() const { return FLastSuspendTime; }
    void SetLastSuspendTime(TDateTime value) { FLastSuspendTime = value; }
    const QString& MarketType() const { return FMarketType; }
    void SetMarketType(const QString& value) { FMarketType = value; }
    // A stored flag with no effect on the other members: GetFullMarketName decides by the date in
    // MarketStartTime alone.
    bool MarketStartTimeInvalid() const { return FMarketStartTimeInvalid; }
    void SetMarketStartTimeInvalid(bool value) { FMarketStartTimeInvalid = value; }
    qint32 EventId() const { return FEventId; }
    void SetEventId(qint32 value) { FEventId = value; }
    const QString& RaceStatus() const { return FRaceStatus; }
    void SetRaceStatus(const QString& value) { FRaceStatus = value; }
    // Has its own time, apart from LastRefresh; SetRaceStatus does not touch it, so the status and
    // its time are set by two calls.
    TDateTime RaceStatusLastRefresh() const { return FRaceStatusLastRefresh; }
    void SetRaceStatusLastRefresh(TDateTime value) { FRaceStatusLastRefresh = value; }
    double TotalMatched() const { return FTotalMatched; }
    void SetTotalMatched(double value) { FTotalMatched = value; }
    double LayBookPrc() const { return FLayBookPrc; }
    void SetLayBookPrc(double value) { FLayBookPrc = value; }
    double BackBookPrc() const { return FBackBookPrc; }
    void SetBackBookPrc(double value) { FBackBookPrc = value; }
    double EachWayDivisor() const { return FEachWayDivisor; }
    void SetEachWayDivisor(double value) { FEachWayDivisor = value; }
    qint32 EventTypeId() const { return FEventTypeId; }
    void SetEventTypeId(qint32 value) { FEventTypeId = value; }
    // 64 bits wide, unlike the 32-bit ids around it; keep it in a qint64 when passing it on, or
    // large values are cut.
    qint64 Version() const { return FVersion; }
    void SetVersion(qint64 value) { FVersion = value; }
    const QString& RaceDistStr() const { return FRaceDistStr; }
    void SetRaceDistStr(const QString& value) { FRaceDistStr = value; }
    const QString& CompName() const { return FCompName; }
    void SetCompName(const QString& value) { FCompName = value; }
    qint32 CompId() const { return FCompId; }
    void SetCompId(qint32 value) { FCompId = value; }
    const QString& EventTypeName() const { return FEventTypeName; }
    void SetEventTypeName(const QString& value) { FEventTypeName = value; }

private:
    // A new field needs a line in Assign too, because the copy is written out by hand and the
    // compiler does not report a missing one.
    QString FMarketName;
    qint32 FInplayDelay = 0;
    bool FBSPMarket = false;
    bool FDiscountAllowed = false;
    double FMarketBaseRate = 0;
    qint32 FNumberOfWinners = 0;
    // Owns its runners: they are freed when they leave the list or when the market information is
    // destroyed. AssignNonRunners dereferences each entry, so code that fills the list in place
    // must not leave null pointers in it.
    TNonRunners FRemovedRunners;
    QString FMarketDescription;
    QString FMarketStatus;
    QString FCountryISO3;
    bool FMarketDescriptionHasDate = false;
    QString FMenuPath;
    QString FUnit;
    double FMaxUnitValue = 0;
    double FMinUnitValue = 0;
    bool FRunnersMayBeAdded = false;
    QString FTimeZone;
    TDateTime FActualStartTime = 0;
    TDateTime FMarketStartTimeGMT = 0;
    TDateTime FMarketStartTime = 0;
    // The plain numbers, flags and enum need these initialisers, since the defaulted constructor
    // would leave them undefined otherwise. The strings start empty on their own.
    TBettingType FBettingType = mtUnknown;
    TDateTime FLastRefresh = 0;
    bool FTurningInplay = false;
    QString FMenuItemName;
    TDateTime FMenuItemStartTime = 0;
    bool FPersistenceEnabled = false;
    bool FCrossMatching = false;
    QString FEventName;
    TDateTime FLastSuspendTime = 0;
    QString FMarketType;
    bool FMarketStartTimeInvalid = false;
    qint32 FEventId = 0;
    QString FRaceStatus;
    TDateTime FRaceStatusLastRefresh = 0;
    double FTotalMatched = 0;
    double FLayBookPrc = 0;
    double FBackBookPrc = 0;
    double FEachWayDivisor = 0;
    qint32 FEventTypeId = 0;
    qint64 FVersion = 0;
    QString FRaceDistStr;
    QString FCompName;
    qint32 FCompId = 0;
    QString FEventTypeName;
    double FMarketPL = 0;
    double FMarketNetPL = 0;
    // False from the start, so the zeros in the two fields above are not taken for a real result
    // of 0.
    bool FMarketPLValid = false;
};
