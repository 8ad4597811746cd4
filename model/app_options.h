/*
 * Declares the options object that the whole program shares, with its defaults, limits and means
 * of access. Published options have a Q_PROPERTY, a getter and setter, and a field whose
 * initializer is the default; the class info strings refer to some of them by name. The user name,
 * the manual stakes, the bet persistence and the bot token have no property and pass through
 * TSpecialValues when read and saved. Setters change memory only: ReadOptions fills the object and
 * WriteOptions stores it. AppOptions makes the shared instance on first use, and FreeAppOptions
 * ends it.
 */
#pragma once

#include <model/app_shortcuts.h>
#include <model/color_utils.h>
#include <model/custom_options.h>
#include <model/duration.h>
#include <model/trading_types.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A forward declaration is enough, since the store appears here only by reference.
class ISettingsStore;

// The enumerations of the options; each is stored by its ordinal.
enum TTradeConsecutively : std::uint8_t { tcPlaceLayIfBackMatched, tcPlaceBackIfLayMatched, tcPlaceOppositeIfMatched };
// The count of four is repeated as DutchingType=4 in the class info of TOptions. A new kind
// belongs at the end, so that ordinals already stored keep their meaning, and raises that count.
enum TDutchingType : std::uint8_t { dtRequiredProfit, dtStakeAvailable, dtVariableProfit, dtVariableProfitRatios };
// Ordered like TDutchingType but a type of its own, with its own option and its own count in the
// class info.
enum TLayDutchingType : std::uint8_t { ldRequiredProfit, ldMaxLiability, ldVariableLiability, ldVariableLiabilityRatios };
// One type serves five options, SoundKind1 to SoundKind5, so a new kind changes five counts in the
// class info.
enum TSoundKind : std::uint8_t { skBeeps, skSoundFn };
// These enumerations are unscoped, so their enumerators share the global namespace; a new name
// must not clash with one from another enumeration.
enum TFailAction : std::uint8_t { faRetry, faCancel };
// ApplyBounds treats ltWBEdge as the last value and resets anything above it to ltNative. A type
// added behind it needs that check moved as well as the count LoginType=3.
enum TLoginType : std::uint8_t { ltWB, ltNative, ltWBEdge };
// Shares the prefix dt with TDutchingType, so names added to either have to differ from the
// other's.
enum TGreeningUpBtnDisableType : std::uint8_t { dtWhileGreeningUp, dtWhileAny };
// baAPING has ordinal 0 and is also the default of BFAPIType.
enum TBFAPIType : std::uint8_t { baAPING, baStreamAPI };
enum TBetErrorDisplay : std::uint8_t { bdMsgBox, bdThisWindow };
// The ordinals run from large to small, so a greater number means a smaller size. The default,
// vsMedium, is 1.
enum TVideoSize : std::uint8_t { vsLarge, vsMedium, vsSmall };
// rtdNone takes ordinal 0, so the four kinds that show something start at 1 and the class info
// counts five.
enum TRaceTimerKind : std::uint8_t { rtdNone, rtdElapsedTime, rtdRemainingTime, rtdElapsedPrc, rtdRemainingPrc };

// Where the options and the view settings live below the program's settings.
inline constexpr char OptionsSection[] = "Settings";
// The group of the user name, its remember flag and the bot token.
inline constexpr char OptionsPrivateGroup[] = "Common/Options";

// The lowest and highest values the options accept where they are read.
inline constexpr double MinManualTimeInterval = 0.2;
// Applied by ApplyBounds after reading, not by the setter: a stored 5 becomes 10, while
// SetRefreshBalanceRate(5) keeps 5 until the next read.
inline constexpr int MinRefreshBalanceRate = 10;
// Unlike the other limits, this pair is enforced in the setter itself, so PosCount stays from 1 to
// 9 at all times.
inline constexpr int MinPosCount = 1;
inline constexpr int MaxPosCount = 9;
// An upper limit only, applied after reading; there is no matching lower one. The default of 18
// lies below it.
inline constexpr int MaxAPIDataReqThresholdValue = 20;

// Every option of the program. The user-interface thread reads, sets and
// stores them; any other thread may read any of them at any time: numbers,
// flags and enumerations are atomics (relaxed: each is a value of its own,
// nothing is published through them), texts and the notes font are copied
// out under a small lock. The shortcut collection is for the user-interface
// thread only.
class TOptions : public TCustomOptions {
    Q_OBJECT
    Q_CLASSINFO("Themed", "SmallGraphColor,SmallGraphInPlayColor")
    Q_CLASSINFO("EnumerationCounts", "ConsecutivelyOption=3,GreeningUpPrice=2,PendingOffsetBetFailAction=2,DutchingType=4,LayDutchingType=4,GreeningUpBtnDisableType=2,BeforeTimeKind=6,SoundKind1=2,SoundKind2=2,SoundKind3=2,SoundKind4=2,SoundKind5=2,LoginType=3,LoginDomainNew=4,BFAPIType=2,BetErrorDisplay=2,VideoSize=3,WoMType=7,RaceTimerDisplay=5")
    Q_PROPERTY(bool ManualConfirm READ ManualConfirm WRITE SetManualConfirm)
    Q_PROPERTY(bool ManualSmartBets READ ManualSmartBets WRITE SetManualSmartBets)
    Q_PROPERTY(bool ManualTrading READ ManualTrading WRITE SetManualTrading)
    Q_PROPERTY(bool ManualSwap READ ManualSwap WRITE SetManualSwap)
    Q_PROPERTY(int ManualOffset READ ManualOffset WRITE SetManualOffset)
    Q_PROPERTY(bool LockOffset READ LockOffset WRITE SetLockOffset)
    Q_PROPERTY(double ManualTimeInterval READ ManualTimeInterval WRITE SetManualTimeInterval)
    Q_PROPERTY(bool StopLoss READ StopLoss WRITE SetStopLoss)
    Q_PROPERTY(int Safety READ Safety WRITE SetSafety)
    Q_PROPERTY(bool AutoSLSmartBets READ AutoSLSmartBets WRITE SetAutoSLSmartBets)
    Q_PROPERTY(bool TrailingSL READ TrailingSL WRITE SetTrailingSL)
    Q_PROPERTY(int PlaceStopAt READ PlaceStopAt WRITE SetPlaceStopAt)
    Q_PROPERTY(bool FillOrKill READ FillOrKill WRITE SetFillOrKill)
    Q_PROPERTY(int FillOrKillDelay READ FillOrKillDelay WRITE SetFillOrKillDelay)
    Q_PROPERTY(bool RepeatOnSuccess READ RepeatOnSuccess WRITE SetRepeatOnSuccess)
    Q_PROPERTY(int RepeatCount READ RepeatCount WRITE SetRepeatCount)
    Q_PROPERTY(bool BackStakeIsProfit READ BackStakeIsProfit WRITE SetBackStakeIsProfit)
    Q_PROPERTY(bool ConfirmGreeningUp READ ConfirmGreeningUp WRITE SetConfirmGreeningUp)
    Q_PROPERTY(bool PlaceBetsConsecutively READ PlaceBetsConsecutively WRITE SetPlaceBetsConsecutively)
    Q_PROPERTY(TTradeConsecutively ConsecutivelyOption READ ConsecutivelyOption WRITE SetConsecutivelyOption)
    Q_PROPERTY(TGreeningUpPrice GreeningUpPrice READ GreeningUpPrice WRITE SetGreeningUpPrice)
    Q_PROPERTY(TFailAction PendingOffsetBetFailAction READ PendingOffsetBetFailAction WRITE SetPendingOffsetBetFailAction)
    Q_PROPERTY(int PendingOffsetRetryPeriod READ PendingOffsetRetryPeriod WRITE SetPendingOffsetRetryPeriod)
    Q_PROPERTY(bool ShowSingleBetDlgPriceData READ ShowSingleBetDlgPriceData WRITE SetShowSingleBetDlgPriceData)
    Q_PROPERTY(bool ShowDualBetDlgPriceData READ ShowDualBetDlgPriceData WRITE SetShowDualBetDlgPriceData)
    Q_PROPERTY(bool ShowStopLossDlgPriceData READ ShowStopLossDlgPriceData WRITE SetShowStopLossDlgPriceData)
    Q_PROPERTY(bool SLSmartBets READ SLSmartBets WRITE SetSLSmartBets)
    Q_PROPERTY(bool SPOddsLimit READ SPOddsLimit WRITE SetSPOddsLimit)
    Q_PROPERTY(bool MultiBetLiveOdds READ MultiBetLiveOdds WRITE SetMultiBetLiveOdds)
    Q_PROPERTY(double MultiBetOdds READ MultiBetOdds WRITE SetMultiBetOdds)
    Q_PROPERTY(double MultiBetStake READ MultiBetStake WRITE SetMultiBetStake)
    Q_PROPERTY(double MultiBetLayOdds READ MultiBetLayOdds WRITE SetMultiBetLayOdds)
    Q_PROPERTY(double MultiBetLayStake READ MultiBetLayStake WRITE SetMultiBetLayStake)
    Q_PROPERTY(TDutchingType DutchingType READ DutchingType WRITE SetDutchingType)
    Q_PROPERTY(double RequiredProfit READ RequiredProfit WRITE SetRequiredProfit)
    Q_PROPERTY(double StakeAvailable READ StakeAvailable WRITE SetStakeAvailable)
    Q_PROPERTY(double VarProfStakeAvail READ VarProfStakeAvail WRITE SetVarProfStakeAvail)
    Q_PROPERTY(bool AutoRatio READ AutoRatio WRITE SetAutoRatio)
    Q_PROPERTY(TLayDutchingType LayDutchingType READ LayDutchingType WRITE SetLayDutchingType)
    Q_PROPERTY(double LayDutchingRequiredProfit READ LayDutchingRequiredProfit WRITE SetLayDutchingRequiredProfit)
    Q_PROPERTY(double LayDutchingMaxLiability READ LayDutchingMaxLiability WRITE SetLayDutchingMaxLiability)
    Q_PROPERTY(double LayDutchingVarProfMaxLiab READ LayDutchingVarProfMaxLiab WRITE SetLayDutchingVarProfMaxLiab)
    Q_PROPERTY(bool LayDutchingAutoRatio READ LayDutchingAutoRatio WRITE SetLayDutchingAutoRatio)
    Q_PROPERTY(bool DutchingLiveOdds READ DutchingLiveOdds WRITE SetDutchingLiveOdds)
    Q_PROPERTY(bool GreeningUpAutoStake READ GreeningUpAutoStake WRITE SetGreeningUpAutoStake)
    Q_PROPERTY(bool GreeningUpLiveOdds READ GreeningUpLiveOdds WRITE SetGreeningUpLiveOdds)
    Q_PROPERTY(bool GreenUpAllLiveOdds READ GreenUpAllLiveOdds WRITE SetGreenUpAllLiveOdds)
    Q_PROPERTY(bool GreenUpAllCancelAllBets READ GreenUpAllCancelAllBets WRITE SetGreenUpAllCancelAllBets)
    Q_PROPERTY(bool GreenUpCancelSelectionBets READ GreenUpCancelSelectionBets WRITE SetGreenUpCancelSelectionBets)
    Q_PROPERTY(bool AdvGreenUpEnabled READ AdvGreenUpEnabled WRITE SetAdvGreenUpEnabled)
    Q_PROPERTY(int AdvGreenUpRatio READ AdvGreenUpRatio WRITE SetAdvGreenUpRatio)
    Q_PROPERTY(bool DisableGreeningUpBtn READ DisableGreeningUpBtn WRITE SetDisableGreeningUpBtn)
    Q_PROPERTY(TGreeningUpBtnDisableType GreeningUpBtnDisableType READ GreeningUpBtnDisableType WRITE SetGreeningUpBtnDisableType)
    Q_PROPERTY(bool GreenUpIgnoreImpossibleOutcomes READ GreenUpIgnoreImpossibleOutcomes WRITE SetGreenUpIgnoreImpossibleOutcomes)
    Q_PROPERTY(double GreenUpMinBackOddsOfImpossibleOutcome READ GreenUpMinBackOddsOfImpossibleOutcome WRITE SetGreenUpMinBackOddsOfImpossibleOutcome)
    Q_PROPERTY(bool GreenUpUseLiveScores READ GreenUpUseLiveScores WRITE SetGreenUpUseLiveScores)
    Q_PROPERTY(TColor SmallGraphColor READ SmallGraphColor WRITE SetSmallGraphColor)
    Q_PROPERTY(TColor SmallGraphInPlayColor READ SmallGraphInPlayColor WRITE SetSmallGraphInPlayColor)
    Q_PROPERTY(bool DisplayFavPos READ DisplayFavPos WRITE SetDisplayFavPos)
    Q_PROPERTY(int PosCount READ PosCount WRITE SetPosCount)
    Q_PROPERTY(bool ManualShowJointCoFavs READ ManualShowJointCoFavs WRITE SetManualShowJointCoFavs)
    Q_PROPERTY(bool ShowUsername READ ShowUsername WRITE SetShowUsername)
    Q_PROPERTY(bool BalanceVisible READ BalanceVisible WRITE SetBalanceVisible)
    Q_PROPERTY(bool ShowNETBtn READ ShowNETBtn WRITE SetShowNETBtn)
    Q_PROPERTY(TFontSpec NotesFont READ NotesFont WRITE SetNotesFont)
    Q_PROPERTY(bool PlaySoundBeforeEventStart READ PlaySoundBeforeEventStart WRITE SetPlaySoundBeforeEventStart)
    Q_PROPERTY(int BeforeTimeValue READ BeforeTimeValue WRITE SetBeforeTimeValue)
    Q_PROPERTY(TDuration BeforeTimeKind READ BeforeTimeKind WRITE SetBeforeTimeKind)
    Q_PROPERTY(TSoundKind SoundKind1 READ SoundKind1 WRITE SetSoundKind1)
    Q_PROPERTY(QString SoundFn1 READ SoundFn1 WRITE SetSoundFn1)
    Q_PROPERTY(bool PlaySoundOnInPlay READ PlaySoundOnInPlay WRITE SetPlaySoundOnInPlay)
    Q_PROPERTY(TSoundKind SoundKind2 READ SoundKind2 WRITE SetSoundKind2)
    Q_PROPERTY(QString SoundFn2 READ SoundFn2 WRITE SetSoundFn2)
    Q_PROPERTY(bool PlaySoundOnSuspended READ PlaySoundOnSuspended WRITE SetPlaySoundOnSuspended)
    Q_PROPERTY(TSoundKind SoundKind3 READ SoundKind3 WRITE SetSoundKind3)
    Q_PROPERTY(QString SoundFn3 READ SoundFn3 WRITE SetSoundFn3)
    Q_PROPERTY(bool PlaySoundOnPartiallyMatched READ PlaySoundOnPartiallyMatched WRITE SetPlaySoundOnPartiallyMatched)
    Q_PROPERTY(TSoundKind SoundKind4 READ SoundKind4 WRITE SetSoundKind4)
    Q_PROPERTY(QString SoundFn4 READ SoundFn4 WRITE SetSoundFn4)
    Q_PROPERTY(bool PlaySoundOnFullyMatched READ PlaySoundOnFullyMatched WRITE SetPlaySoundOnFullyMatched)
    Q_PROPERTY(TSoundKind SoundKind5 READ SoundKind5 WRITE SetSoundKind5)
    Q_PROPERTY(QString SoundFn5 READ SoundFn5 WRITE SetSoundFn5)
    Q_PROPERTY(TLoginType LoginType READ LoginType WRITE SetLoginType)
    Q_PROPERTY(TLoginDomain LoginDomainNew READ LoginDomainNew WRITE SetLoginDomainNew)
    Q_PROPERTY(bool DefaultSimMode READ DefaultSimMode WRITE SetDefaultSimMode)
    Q_PROPERTY(TBFAPIType BFAPIType READ BFAPIType WRITE SetBFAPIType)
    Q_PROPERTY(int APIDataReqThreshold READ APIDataReqThreshold WRITE SetAPIDataReqThreshold)
    Q_PROPERTY(bool RefreshBalance READ RefreshBalance WRITE SetRefreshBalance)
    Q_PROPERTY(int RefreshBalanceRate READ RefreshBalanceRate WRITE SetRefreshBalanceRate)
    Q_PROPERTY(TBetErrorDisplay BetErrorDisplay READ BetErrorDisplay WRITE SetBetErrorDisplay)
    Q_PROPERTY(int ErrorRetainTime READ ErrorRetainTime WRITE SetErrorRetainTime)
    Q_PROPERTY(bool CreateLog READ CreateLog WRITE SetCreateLog)
    Q_PROPERTY(bool DeleteOldLogs READ DeleteOldLogs WRITE SetDeleteOldLogs)
    Q_PROPERTY(int MaxLogAge READ MaxLogAge WRITE SetMaxLogAge)
    Q_PROPERTY(bool SortMyMarkets READ SortMyMarkets WRITE SetSortMyMarkets)
    Q_PROPERTY(bool RestorePath READ RestorePath WRITE SetRestorePath)
    Q_PROPERTY(bool MWLAlwaysOnTop READ MWLAlwaysOnTop WRITE SetMWLAlwaysOnTop)
    Q_PROPERTY(bool MarketSelectorAlwaysOnTop READ MarketSelectorAlwaysOnTop WRITE SetMarketSelectorAlwaysOnTop)
    Q_PROPERTY(bool StrategyEditorAlwaysOnTop READ StrategyEditorAlwaysOnTop WRITE SetStrategyEditorAlwaysOnTop)
    Q_PROPERTY(bool MWLIndependent READ MWLIndependent WRITE SetMWLIndependent)
    Q_PROPERTY(int MWLStartRefreshingMarketIdx READ MWLStartRefreshingMarketIdx WRITE SetMWLStartRefreshingMarketIdx)
    Q_PROPERTY(int MWLStopRefreshingMarketIdx READ MWLStopRefreshingMarketIdx WRITE SetMWLStopRefreshingMarketIdx)
    Q_PROPERTY(TVideoSize VideoSize READ VideoSize WRITE SetVideoSize)
    Q_PROPERTY(bool VideoIndependent READ VideoIndependent WRITE SetVideoIndependent)
    Q_PROPERTY(bool VideoAlwaysOnTop READ VideoAlwaysOnTop WRITE SetVideoAlwaysOnTop)
    Q_PROPERTY(bool ShowInheritedVars READ ShowInheritedVars WRITE SetShowInheritedVars)
    Q_PROPERTY(double Stake1 READ Stake1 WRITE SetStake1)
    Q_PROPERTY(double Stake2 READ Stake2 WRITE SetStake2)
    Q_PROPERTY(double Stake3 READ Stake3 WRITE SetStake3)
    Q_PROPERTY(double Stake4 READ Stake4 WRITE SetStake4)
    Q_PROPERTY(double Stake5 READ Stake5 WRITE SetStake5)
    Q_PROPERTY(double Stake6 READ Stake6 WRITE SetStake6)
    Q_PROPERTY(double Stake7 READ Stake7 WRITE SetStake7)
    Q_PROPERTY(double Stake8 READ Stake8 WRITE SetStake8)
    Q_PROPERTY(double Stake9 READ Stake9 WRITE SetStake9)
    Q_PROPERTY(double Stake10 READ Stake10 WRITE SetStake10)
    Q_PROPERTY(TWoMType WoMType READ WoMType WRITE SetWoMType)
    Q_PROPERTY(bool ShowRaceTimer READ ShowRaceTimer WRITE SetShowRaceTimer)
    Q_PROPERTY(bool RaceTimerSmooth READ RaceTimerSmooth WRITE SetRaceTimerSmooth)
    Q_PROPERTY(TRaceTimerKind RaceTimerDisplay READ RaceTimerDisplay WRITE SetRaceTimerDisplay)
    Q_PROPERTY(int HRaceTime5f READ HRaceTime5f WRITE SetHRaceTime5f)
    Q_PROPERTY(int HRaceTime6f READ HRaceTime6f WRITE SetHRaceTime6f)
    Q_PROPERTY(int HRaceTime7f READ HRaceTime7f WRITE SetHRaceTime7f)
    Q_PROPERTY(int HRaceTime1m READ HRaceTime1m WRITE SetHRaceTime1m)
    Q_PROPERTY(int HRaceTime1m1f READ HRaceTime1m1f WRITE SetHRaceTime1m1f)
    Q_PROPERTY(int HRaceTime1m2f READ HRaceTime1m2f WRITE SetHRaceTime1m2f)
    Q_PROPERTY(int HRaceTime1m3f READ HRaceTime1m3f WRITE SetHRaceTime1m3f)
    Q_PROPERTY(int HRaceTime1m4f READ HRaceTime1m4f WRITE SetHRaceTime1m4f)
    Q_PROPERTY(int HRaceTime1m5f READ HRaceTime1m5f WRITE SetHRaceTime1m5f)
    Q_PROPERTY(int HRaceTime1m6f READ HRaceTime1m6f WRITE SetHRaceTime1m6f)
    Q_PROPERTY(int HRaceTime1m7f READ HRaceTime1m7f WRITE SetHRaceTime1m7f)
    Q_PROPERTY(int HRaceTime2m READ HRaceTime2m WRITE SetHRaceTime2m)
    Q_PROPERTY(int HRaceTime2m1f READ HRaceTime2m1f WRITE SetHRaceTime2m1f)
    Q_PROPERTY(int HRaceTime2m2f READ HRaceTime2m2f WRITE SetHRaceTime2m2f)
    Q_PROPERTY(int HRaceTime2m3f READ HRaceTime2m3f WRITE SetHRaceTime2m3f)
    Q_PROPERTY(int HRaceTime2m4f READ HRaceTime2m4f WRITE SetHRaceTime2m4f)
    Q_PROPERTY(int HRaceTime2m5f READ HRaceTime2m5f WRITE SetHRaceTime2m5f)
    Q_PROPERTY(int HRaceTime2m6f READ HRaceTime2m6f WRITE SetHRaceTime2m6f)
    Q_PROPERTY(int HRaceTime2m7f READ HRaceTime2m7f WRITE SetHRaceTime2m7f)
    Q_PROPERTY(int HRaceTime3m READ HRaceTime3m WRITE SetHRaceTime3m)
    Q_PROPERTY(int HRaceTime3m1f READ HRaceTime3m1f WRITE SetHRaceTime3m1f)
    Q_PROPERTY(int HRaceTime3m2f READ HRaceTime3m2f WRITE SetHRaceTime3m2f)
    Q_PROPERTY(int HRaceTime3m3f READ HRaceTime3m3f WRITE SetHRaceTime3m3f)
    Q_PROPERTY(int HRaceTime3m4f READ HRaceTime3m4f WRITE SetHRaceTime3m4f)
    Q_PROPERTY(int HRaceTime3m5f READ HRaceTime3m5f WRITE SetHRaceTime3m5f)
    Q_PROPERTY(int HRaceTime3m6f READ HRaceTime3m6f WRITE SetHRaceTime3m6f)
    Q_PROPERTY(int HRaceTime3m7f READ HRaceTime3m7f WRITE SetHRaceTime3m7f)
    Q_PROPERTY(int HRaceTime4m READ HRaceTime4m WRITE SetHRaceTime4m)
    Q_PROPERTY(TAppShortcuts* AppShortcuts READ AppShortcuts WRITE SetAppShortcuts)

public:
    // The key and section say where in the store the object's own values lie. The object starts
    // with its defaults and reads nothing until ReadOptions is called.
    TOptions(const QString& key, const QString& section);
    ~TOptions() override;

    // The published options, then (from another TOptions) the user name, the
    // manual stakes, the bet persistence and the bot token.
    void Assign(const TCustomOptions& source);

    // Replaces values one by one while other threads may be reading them, so a reader can meet a
    // mix of old and new. Special values whose step fails keep what they had.
    void ReadOptions() override;
    // Saves the published part first, then the special values if the object has no parent. An
    // exception on the way leaves FStoredSpecial as it was, so changed values are tried again at
    // the next save.
    void WriteOptions() override;

    // This pair is the pattern for the simple options that follow: one relaxed load, one relaxed
    // store. The names of getter and setter are repeated in the matching Q_PROPERTY, so a renaming
    // has to cover both.
    bool ManualConfirm() const { return FManualConfirm.load(std::memory_order_relaxed); }
    // Changes the value in memory only. No signal is sent and nothing is stored, so a window that
    // shows the option has to refresh itself, and WriteOptions has to follow.
    void SetManualConfirm(bool value) { FManualConfirm.store(value, std::memory_order_relaxed); }
    bool ManualSmartBets() const { return FManualSmartBets.load(std::memory_order_relaxed); }
    void SetManualSmartBets(bool value) { FManualSmartBets.store(value, std::memory_order_relaxed); }
    bool ManualTrading() const { return FManualTrading.load(std::memory_order_relaxed); }
    void SetManualTrading(bool value) { FManualTrading.store(value, std::memory_order_relaxed); }
    bool ManualSwap() const { return FManualSwap.load(std::memory_order_relaxed); }
    void SetManualSwap(bool value) { FManualSwap.store(value, std::memory_order_relaxed); }
    // No range is applied here or after reading, so the caller decides what is acceptable.
    int ManualOffset() const { return FManualOffset.load(std::memory_order_relaxed); }
    void SetManualOffset(int value) { FManualOffset.store(value, std::memory_order_relaxed); }
    // Independent of ManualOffset: setting either leaves the other unchanged.
    bool LockOffset() const { return FLockOffset.load(std::memory_order_relaxed); }
    void SetLockOffset(bool value) { FLockOffset.store(value, std::memory_order_relaxed); }
    double ManualTimeInterval() const { return FManualTimeInterval.load(std::memory_order_relaxed); }
    // Takes the value as given. The minimum of 0.2 is applied only after reading, so an input
    // field has to respect it by itself.
    void SetManualTimeInterval(double value) { FManualTimeInterval.store(value, std::memory_order_relaxed); }
    bool StopLoss() const { return FStopLoss.load(std::memory_order_relaxed); }
    void SetStopLoss(bool value) { FStopLoss.store(value, std::memory_order_relaxed); }
    int Safety() const { return FSafety.load(std::memory_order_relaxed); }
    void SetSafety(int value) { FSafety.store(value, std::memory_order_relaxed); }
    bool AutoSLSmartBets() const { return FAutoSLSmartBets.load(std::memory_order_relaxed); }
    void SetAutoSLSmartBets(bool value) { FAutoSLSmartBets.store(value, std::memory_order_relaxed); }
    bool TrailingSL() const { return FTrailingSL.load(std::memory_order_relaxed); }
    void SetTrailingSL(bool value) { FTrailingSL.store(value, std::memory_order_relaxed); }
    // Separate from StopLoss and Safety. Two such options read in a row may come from before and
    // after a change, since each is loaded alone.
    int PlaceStopAt() const { return FPlaceStopAt.load(std::memory_order_relaxed); }
    void SetPlaceStopAt(int value) { FPlaceStopAt.store(value, std::memory_order_relaxed); }
    bool FillOrKill() const { return FFillOrKill.load(std::memory_order_relaxed); }
    void SetFillOrKill(bool value) { FFillOrKill.store(value, std::memory_order_relaxed); }
    // Kept while FillOrKill is off, so switching it on again finds the earlier delay.
    int FillOrKillDelay() const { return FFillOrKillDelay.load(std::memory_order_relaxed); }
    void SetFillOrKillDelay(int value) { FFillOrKillDelay.store(value, std::memory_order_relaxed); }
    bool RepeatOnSuccess() const { return FRepeatOnSuccess.load(std::memory_order_relaxed); }
    void SetRepeatOnSuccess(bool value) { FRepeatOnSuccess.store(value, std::memory_order_relaxed); }
    // Kept whatever RepeatOnSuccess says, and stored as given without a lower limit.
    int RepeatCount() const { return FRepeatCount.load(std::memory_order_relaxed); }
    void SetRepeatCount(int value) { FRepeatCount.store(value, std::memory_order_relaxed); }
    bool BackStakeIsProfit() const { return FBackStakeIsProfit.load(std::memory_order_relaxed); }
    void SetBackStakeIsProfit(bool value) { FBackStakeIsProfit.store(value, std::memory_order_relaxed); }
    bool ConfirmGreeningUp() const { return FConfirmGreeningUp.load(std::memory_order_relaxed); }
    void SetConfirmGreeningUp(bool value) { FConfirmGreeningUp.store(value, std::memory_order_relaxed); }
    bool PlaceBetsConsecutively() const { return FPlaceBetsConsecutively.load(std::memory_order_relaxed); }
    void SetPlaceBetsConsecutively(bool value) { FPlaceBetsConsecutively.store(value, std::memory_order_relaxed); }
    // Says which way the consecutive placing goes, whereas PlaceBetsConsecutively is a flag of its
    // own; clearing the flag does not reset this choice.
    TTradeConsecutively ConsecutivelyOption() const { return FConsecutivelyOption.load(std::memory_order_relaxed); }
    void SetConsecutivelyOption(TTradeConsecutively value) { FConsecutivelyOption.store(value, std::memory_order_relaxed); }
    // The enumeration is not declared in this header, but its count of two stands in the class
    // info here. A value added to it has to raise GreeningUpPrice=2 as well.
    TGreeningUpPrice GreeningUpPrice() const { return FGreeningUpPrice.load(std::memory_order_relaxed); }
    void SetGreeningUpPrice(TGreeningUpPrice value) { FGreeningUpPrice.store(value, std::memory_order_relaxed); }
    // PendingOffsetRetryPeriod keeps its value even while this is faCancel.
    TFailAction PendingOffsetBetFailAction() const { return FPendingOffsetBetFailAction.load(std::memory_order_relaxed); }
    void SetPendingOffsetBetFailAction(TFailAction value) { FPendingOffsetBetFailAction.store(value, std::memory_order_relaxed); }
    int PendingOffsetRetryPeriod() const { return FPendingOffsetRetryPeriod.load(std::memory_order_relaxed); }
    void SetPendingOffsetRetryPeriod(int value) { FPendingOffsetRetryPeriod.store(value, std::memory_order_relaxed); }
    // The three flags for price data, of the single, dual and stop-loss dialogs, are independent
    // and do not share a default: the first two start on, the third off.
    bool ShowSingleBetDlgPriceData() const { return FShowSingleBetDlgPriceData.load(std::memory_order_relaxed); }
    void SetShowSingleBetDlgPriceData(bool value) { FShowSingleBetDlgPriceData.store(value, std::memory_order_relaxed); }
    bool ShowDualBetDlgPriceData() const { return FShowDualBetDlgPriceData.load(std::memory_order_relaxed); }
    void SetShowDualBetDlgPriceData(bool value) { FShowDualBetDlgPriceData.store(value, std::memory_order_relaxed); }
    bool ShowStopLossDlgPriceData() const { return FShowStopLossDlgPriceData.load(std::memory_order_relaxed); }
    void SetShowStopLossDlgPriceData(bool value) { FShowStopLossDlgPriceData.store(value, std::memory_order_relaxed); }
    // Not the same option as AutoSLSmartBets above: each has its own property and field, and they
    // start with opposite values, this one on and the other off.
    bool SLSmartBets() const { return FSLSmartBets.load(std::memory_order_relaxed); }
    void SetSLSmartBets(bool value) { FSLSmartBets.store(value, std::memory_order_relaxed); }
    bool SPOddsLimit() const { return FSPOddsLimit.load(std::memory_order_relaxed); }
    void SetSPOddsLimit(bool value) { FSPOddsLimit.store(value, std::memory_order_relaxed); }
    bool MultiBetLiveOdds() const { return FMultiBetLiveOdds.load(std::memory_order_relaxed); }
    void SetMultiBetLiveOdds(bool value) { FMultiBetLiveOdds.store(value, std::memory_order_relaxed); }
    // The unprefixed odds and stake form one pair and those with Lay in the name another; setting
    // one pair never touches the other.
    double MultiBetOdds() const { return FMultiBetOdds.load(std::memory_order_relaxed); }
    void SetMultiBetOdds(double value) { FMultiBetOdds.store(value, std::memory_order_relaxed); }
    double MultiBetStake() const { return FMultiBetStake.load(std::memory_order_relaxed); }
    void SetMultiBetStake(double value) { FMultiBetStake.store(value, std::memory_order_relaxed); }
    double MultiBetLayOdds() const { return FMultiBetLayOdds.load(std::memory_order_relaxed); }
    void SetMultiBetLayOdds(double value) { FMultiBetLayOdds.store(value, std::memory_order_relaxed); }
    double MultiBetLayStake() const { return FMultiBetLayStake.load(std::memory_order_relaxed); }
    void SetMultiBetLayStake(double value) { FMultiBetLayStake.store(value, std::memory_order_relaxed); }
    // Only selects the kind. The amounts in RequiredProfit, StakeAvailable and VarProfStakeAvail
    // are stored side by side, so switching kinds keeps what was entered for the others.
    TDutchingType DutchingType() const { return FDutchingType.load(std::memory_order_relaxed); }
    void SetDutchingType(TDutchingType value) { FDutchingType.store(value, std::memory_order_relaxed); }
    double RequiredProfit() const { return FRequiredProfit.load(std::memory_order_relaxed); }
    void SetRequiredProfit(double value) { FRequiredProfit.store(value, std::memory_order_relaxed); }
    double StakeAvailable() const { return FStakeAvailable.load(std::memory_order_relaxed); }
    void SetStakeAvailable(double value) { FStakeAvailable.store(value, std::memory_order_relaxed); }
    double VarProfStakeAvail() const { return FVarProfStakeAvail.load(std::memory_order_relaxed); }
    void SetVarProfStakeAvail(double value) { FVarProfStakeAvail.store(value, std::memory_order_relaxed); }
    bool AutoRatio() const { return FAutoRatio.load(std::memory_order_relaxed); }
    void SetAutoRatio(bool value) { FAutoRatio.store(value, std::memory_order_relaxed); }
    // Has its own amounts and its own automatic-ratio flag, so nothing set for DutchingType
    // carries over to it.
    TLayDutchingType LayDutchingType() const { return FLayDutchingType.load(std::memory_order_relaxed); }
    void SetLayDutchingType(TLayDutchingType value) { FLayDutchingType.store(value, std::memory_order_relaxed); }
    double LayDutchingRequiredProfit() const { return FLayDutchingRequiredProfit.load(std::memory_order_relaxed); }
    void SetLayDutchingRequiredProfit(double value) { FLayDutchingRequiredProfit.store(value, std::memory_order_relaxed); }
    double LayDutchingMaxLiability() const { return FLayDutchingMaxLiability.load(std::memory_order_relaxed); }
    void SetLayDutchingMaxLiability(double value) { FLayDutchingMaxLiability.store(value, std::memory_order_relaxed); }
    double LayDutchingVarProfMaxLiab() const { return FLayDutchingVarProfMaxLiab.load(std::memory_order_relaxed); }
    void SetLayDutchingVarProfMaxLiab(double value) { FLayDutchingVarProfMaxLiab.store(value, std::memory_order_relaxed); }
    bool LayDutchingAutoRatio() const { return FLayDutchingAutoRatio.load(std::memory_order_relaxed); }
    void SetLayDutchingAutoRatio(bool value) { FLayDutchingAutoRatio.store(value, std::memory_order_relaxed); }
    // There is one such flag without a counterpart for LayDutchingType, unlike AutoRatio, which
    // has one.
    bool DutchingLiveOdds() const { return FDutchingLiveOdds.load(std::memory_order_relaxed); }
    void SetDutchingLiveOdds(bool value) { FDutchingLiveOdds.store(value, std::memory_order_relaxed); }
    bool GreeningUpAutoStake() const { return FGreeningUpAutoStake.load(std::memory_order_relaxed); }
    void SetGreeningUpAutoStake(bool value) { FGreeningUpAutoStake.store(value, std::memory_order_relaxed); }
    bool GreeningUpLiveOdds() const { return FGreeningUpLiveOdds.load(std::memory_order_relaxed); }
    void SetGreeningUpLiveOdds(bool value) { FGreeningUpLiveOdds.store(value, std::memory_order_relaxed); }
    // GreeningUpLiveOdds and this flag look alike but are two options with different defaults, off
    // and on.
    bool GreenUpAllLiveOdds() const { return FGreenUpAllLiveOdds.load(std::memory_order_relaxed); }
    void SetGreenUpAllLiveOdds(bool value) { FGreenUpAllLiveOdds.store(value, std::memory_order_relaxed); }
    bool GreenUpAllCancelAllBets() const { return FGreenUpAllCancelAllBets.load(std::memory_order_relaxed); }
    void SetGreenUpAllCancelAllBets(bool value) { FGreenUpAllCancelAllBets.store(value, std::memory_order_relaxed); }
    bool GreenUpCancelSelectionBets() const { return FGreenUpCancelSelectionBets.load(std::memory_order_relaxed); }
    void SetGreenUpCancelSelectionBets(bool value) { FGreenUpCancelSelectionBets.store(value, std::memory_order_relaxed); }
    bool AdvGreenUpEnabled() const { return FAdvGreenUpEnabled.load(std::memory_order_relaxed); }
    void SetAdvGreenUpEnabled(bool value) { FAdvGreenUpEnabled.store(value, std::memory_order_relaxed); }
    // Not limited to a range by the setter or after reading. The default is 50, and the value
    // survives AdvGreenUpEnabled being switched off.
    int AdvGreenUpRatio() const { return FAdvGreenUpRatio.load(std::memory_order_relaxed); }
    void SetAdvGreenUpRatio(int value) { FAdvGreenUpRatio.store(value, std::memory_order_relaxed); }
    bool DisableGreeningUpBtn() const { return FDisableGreeningUpBtn.load(std::memory_order_relaxed); }
    void SetDisableGreeningUpBtn(bool value) { FDisableGreeningUpBtn.store(value, std::memory_order_relaxed); }
    // Meant to be read together with DisableGreeningUpBtn: the flag says whether, this says when.
    // They are loaded separately.
    TGreeningUpBtnDisableType GreeningUpBtnDisableType() const { return FGreeningUpBtnDisableType.load(std::memory_order_relaxed); }
    void SetGreeningUpBtnDisableType(TGreeningUpBtnDisableType value) { FGreeningUpBtnDisableType.store(value, std::memory_order_relaxed); }
    bool GreenUpIgnoreImpossibleOutcomes() const { return FGreenUpIgnoreImpossibleOutcomes.load(std::memory_order_relaxed); }
    void SetGreenUpIgnoreImpossibleOutcomes(bool value) { FGreenUpIgnoreImpossibleOutcomes.store(value, std::memory_order_relaxed); }
    // A limit of its own beside the flag GreenUpIgnoreImpossibleOutcomes; clearing the flag leaves
    // the number unchanged.
    double GreenUpMinBackOddsOfImpossibleOutcome() const { return FGreenUpMinBackOddsOfImpossibleOutcome.load(std::memory_order_relaxed); }
    void SetGreenUpMinBackOddsOfImpossibleOutcome(double value) { FGreenUpMinBackOddsOfImpossibleOutcome.store(value, std::memory_order_relaxed); }
    bool GreenUpUseLiveScores() const { return FGreenUpUseLiveScores.load(std::memory_order_relaxed); }
    void SetGreenUpUseLiveScores(bool value) { FGreenUpUseLiveScores.store(value, std::memory_order_relaxed); }
    // Named in the class info entry "Themed" together with SmallGraphInPlayColor. That entry is
    // plain text, so the compiler does not notice when a renaming leaves it behind.
    TColor SmallGraphColor() const { return FSmallGraphColor.load(std::memory_order_relaxed); }
    void SetSmallGraphColor(TColor value) { FSmallGraphColor.store(value, std::memory_order_relaxed); }
    TColor SmallGraphInPlayColor() const { return FSmallGraphInPlayColor.load(std::memory_order_relaxed); }
    void SetSmallGraphInPlayColor(TColor value) { FSmallGraphInPlayColor.store(value, std::memory_order_relaxed); }
    bool DisplayFavPos() const { return FDisplayFavPos.load(std::memory_order_relaxed); }
    void SetDisplayFavPos(bool value) { FDisplayFavPos.store(value, std::memory_order_relaxed); }
    int PosCount() const { return FPosCount.load(std::memory_order_relaxed); }
    // Brings the number into 1 to 9 before storing it: 0 becomes 1, 12 becomes 9 and 5 stays 5.
    // Readers can therefore use the result without checking it.
    void SetPosCount(int value) { FPosCount.store(std::clamp(value, MinPosCount, MaxPosCount), std::memory_order_relaxed); }
    bool ManualShowJointCoFavs() const { return FManualShowJointCoFavs.load(std::memory_order_relaxed); }
    void SetManualShowJointCoFavs(bool value) { FManualShowJointCoFavs.store(value, std::memory_order_relaxed); }
    bool ShowUsername() const { return FShowUsername.load(std::memory_order_relaxed); }
    void SetShowUsername(bool value) { FShowUsername.store(value, std::memory_order_relaxed); }
    bool BalanceVisible() const { return FBalanceVisible.load(std::memory_order_relaxed); }
    void SetBalanceVisible(bool value) { FBalanceVisible.store(value, std::memory_order_relaxed); }
    bool ShowNETBtn() const { return FShowNETBtn.load(std::memory_order_relaxed); }
    void SetShowNETBtn(bool value) { FShowNETBtn.store(value, std::memory_order_relaxed); }
    bool PlaySoundBeforeEventStart() const { return FPlaySoundBeforeEventStart.load(std::memory_order_relaxed); }
    void SetPlaySoundBeforeEventStart(bool value) { FPlaySoundBeforeEventStart.store(value, std::memory_order_relaxed); }
    // Forms one span with BeforeTimeKind; the defaults 1 and durMinutes give one minute. As the
    // two are stored separately, a reader between the two setters can combine the new number with
    // the old unit.
    int BeforeTimeValue() const { return FBeforeTimeValue.load(std::memory_order_relaxed); }
    void SetBeforeTimeValue(int value) { FBeforeTimeValue.store(value, std::memory_order_relaxed); }
    // The type comes from outside this header, and the class info counts six values for it.
    TDuration BeforeTimeKind() const { return FBeforeTimeKind.load(std::memory_order_relaxed); }
    void SetBeforeTimeKind(TDuration value) { FBeforeTimeKind.store(value, std::memory_order_relaxed); }
    // The digit ties a kind and a file to an occasion: 1 belongs to PlaySoundBeforeEventStart, 2
    // to PlaySoundOnInPlay, 3 to PlaySoundOnSuspended, 4 to PlaySoundOnPartiallyMatched and 5 to
    // PlaySoundOnFullyMatched.
    TSoundKind SoundKind1() const { return FSoundKind1.load(std::memory_order_relaxed); }
    void SetSoundKind1(TSoundKind value) { FSoundKind1.store(value, std::memory_order_relaxed); }
    // A text cannot be an atomic, so this takes the lock and returns a copy that a later change
    // does not affect.
    QString SoundFn1() const { return ReadText(FSoundFn1); }
    // The path is stored as given; whether the file exists is not checked here.
    void SetSoundFn1(const QString& value) { WriteText(FSoundFn1, value); }
    bool PlaySoundOnInPlay() const { return FPlaySoundOnInPlay.load(std::memory_order_relaxed); }
    void SetPlaySoundOnInPlay(bool value) { FPlaySoundOnInPlay.store(value, std::memory_order_relaxed); }
    // Changing the kind leaves SoundFn2 as it is, so returning to skSoundFn finds the chosen file
    // again.
    TSoundKind SoundKind2() const { return FSoundKind2.load(std::memory_order_relaxed); }
    void SetSoundKind2(TSoundKind value) { FSoundKind2.store(value, std::memory_order_relaxed); }
    QString SoundFn2() const { return ReadText(FSoundFn2); }
    void SetSoundFn2(const QString& value) { WriteText(FSoundFn2, value); }
    // Off by default, as are the two flags for matched bets, while the first two sounds start on.
    bool PlaySoundOnSuspended() const { return FPlaySoundOnSuspended.load(std::memory_order_relaxed); }
    void SetPlaySoundOnSuspended(bool value) { FPlaySoundOnSuspended.store(value, std::memory_order_relaxed); }
    TSoundKind SoundKind3() const { return FSoundKind3.load(std::memory_order_relaxed); }
    void SetSoundKind3(TSoundKind value) { FSoundKind3.store(value, std::memory_order_relaxed); }
    QString SoundFn3() const { return ReadText(FSoundFn3); }
    void SetSoundFn3(const QString& value) { WriteText(FSoundFn3, value); }
    bool PlaySoundOnPartiallyMatched() const { return FPlaySoundOnPartiallyMatched.load(std::memory_order_relaxed); }
    void SetPlaySoundOnPartiallyMatched(bool value) { FPlaySoundOnPartiallyMatched.store(value, std::memory_order_relaxed); }
    TSoundKind SoundKind4() const { return FSoundKind4.load(std::memory_order_relaxed); }
    void SetSoundKind4(TSoundKind value) { FSoundKind4.store(value, std::memory_order_relaxed); }
    QString SoundFn4() const { return ReadText(FSoundFn4); }
    void SetSoundFn4(const QString& value) { WriteText(FSoundFn4, value); }
    bool PlaySoundOnFullyMatched() const { return FPlaySoundOnFullyMatched.load(std::memory_order_relaxed); }
    void SetPlaySoundOnFullyMatched(bool value) { FPlaySoundOnFullyMatched.store(value, std::memory_order_relaxed); }
    TSoundKind SoundKind5() const { return FSoundKind5.load(std::memory_order_relaxed); }
    void SetSoundKind5(TSoundKind value) { FSoundKind5.store(value, std::memory_order_relaxed); }
    QString SoundFn5() const { return ReadText(FSoundFn5); }
    void SetSoundFn5(const QString& value) { WriteText(FSoundFn5, value); }
    // After reading this is one of the three known values, because ApplyBounds turns a greater one
    // into ltNative.
    TLoginType LoginType() const { return FLoginType.load(std::memory_order_relaxed); }
    void SetLoginType(TLoginType value) { FLoginType.store(value, std::memory_order_relaxed); }
    // The "New" in the name keeps the setting apart from the older LoginDomain, which numbers its
    // domains differently. ReadSpecialValues translates the older entry when this one is absent,
    // so the stored name must stay.
    TLoginDomain LoginDomainNew() const { return FLoginDomainNew.load(std::memory_order_relaxed); }
    void SetLoginDomainNew(TLoginDomain value) { FLoginDomainNew.store(value, std::memory_order_relaxed); }
    bool DefaultSimMode() const { return FDefaultSimMode.load(std::memory_order_relaxed); }
    void SetDefaultSimMode(bool value) { FDefaultSimMode.store(value, std::memory_order_relaxed); }
    TBFAPIType BFAPIType() const { return FBFAPIType.load(std::memory_order_relaxed); }
    void SetBFAPIType(TBFAPIType value) { FBFAPIType.store(value, std::memory_order_relaxed); }
    // A value above 20 is lowered only after reading; the setter does not limit it.
    int APIDataReqThreshold() const { return FAPIDataReqThreshold.load(std::memory_order_relaxed); }
    void SetAPIDataReqThreshold(int value) { FAPIDataReqThreshold.store(value, std::memory_order_relaxed); }
    bool RefreshBalance() const { return FRefreshBalance.load(std::memory_order_relaxed); }
    void SetRefreshBalance(bool value) { FRefreshBalance.store(value, std::memory_order_relaxed); }
    // Keeps its value while RefreshBalance is off. The lower limit of 10 holds after reading but
    // is not checked by the setter.
    int RefreshBalanceRate() const { return FRefreshBalanceRate.load(std::memory_order_relaxed); }
    void SetRefreshBalanceRate(int value) { FRefreshBalanceRate.store(value, std::memory_order_relaxed); }
    TBetErrorDisplay BetErrorDisplay() const { return FBetErrorDisplay.load(std::memory_order_relaxed); }
    void SetBetErrorDisplay(TBetErrorDisplay value) { FBetErrorDisplay.store(value, std::memory_order_relaxed); }
    // Stored whatever BetErrorDisplay says, so switching the display does not lose it.
    int ErrorRetainTime() const { return FErrorRetainTime.load(std::memory_order_relaxed); }
    void SetErrorRetainTime(int value) { FErrorRetainTime.store(value, std::memory_order_relaxed); }
    bool CreateLog() const { return FCreateLog.load(std::memory_order_relaxed); }
    void SetCreateLog(bool value) { FCreateLog.store(value, std::memory_order_relaxed); }
    bool DeleteOldLogs() const { return FDeleteOldLogs.load(std::memory_order_relaxed); }
    void SetDeleteOldLogs(bool value) { FDeleteOldLogs.store(value, std::memory_order_relaxed); }
    // Set independently of DeleteOldLogs, and without a range check.
    int MaxLogAge() const { return FMaxLogAge.load(std::memory_order_relaxed); }
    void SetMaxLogAge(int value) { FMaxLogAge.store(value, std::memory_order_relaxed); }
    bool SortMyMarkets() const { return FSortMyMarkets.load(std::memory_order_relaxed); }
    void SetSortMyMarkets(bool value) { FSortMyMarkets.store(value, std::memory_order_relaxed); }
    bool RestorePath() const { return FRestorePath.load(std::memory_order_relaxed); }
    void SetRestorePath(bool value) { FRestorePath.store(value, std::memory_order_relaxed); }
    // The windows have separate flags for staying on top, with different defaults: on for this
    // one, the strategy editor and the video, off for the market selector.
    bool MWLAlwaysOnTop() const { return FMWLAlwaysOnTop.load(std::memory_order_relaxed); }
    void SetMWLAlwaysOnTop(bool value) { FMWLAlwaysOnTop.store(value, std::memory_order_relaxed); }
    bool MarketSelectorAlwaysOnTop() const { return FMarketSelectorAlwaysOnTop.load(std::memory_order_relaxed); }
    void SetMarketSelectorAlwaysOnTop(bool value) { FMarketSelectorAlwaysOnTop.store(value, std::memory_order_relaxed); }
    bool StrategyEditorAlwaysOnTop() const { return FStrategyEditorAlwaysOnTop.load(std::memory_order_relaxed); }
    void SetStrategyEditorAlwaysOnTop(bool value) { FStrategyEditorAlwaysOnTop.store(value, std::memory_order_relaxed); }
    bool MWLIndependent() const { return FMWLIndependent.load(std::memory_order_relaxed); }
    void SetMWLIndependent(bool value) { FMWLIndependent.store(value, std::memory_order_relaxed); }
    // The start and stop indexes are set separately and not compared with each other, so a caller
    // changing both passes through a mixed state.
    int MWLStartRefreshingMarketIdx() const { return FMWLStartRefreshingMarketIdx.load(std::memory_order_relaxed); }
    void SetMWLStartRefreshingMarketIdx(int value) { FMWLStartRefreshingMarketIdx.store(value, std::memory_order_relaxed); }
    int MWLStopRefreshingMarketIdx() const { return FMWLStopRefreshingMarketIdx.load(std::memory_order_relaxed); }
    void SetMWLStopRefreshingMarketIdx(int value) { FMWLStopRefreshingMarketIdx.store(value, std::memory_order_relaxed); }
    // The class info counts three sizes, which has to follow when TVideoSize grows.
    TVideoSize VideoSize() const { return FVideoSize.load(std::memory_order_relaxed); }
    void SetVideoSize(TVideoSize value) { FVideoSize.store(value, std::memory_order_relaxed); }
    bool VideoIndependent() const { return FVideoIndependent.load(std::memory_order_relaxed); }
    void SetVideoIndependent(bool value) { FVideoIndependent.store(value, std::memory_order_relaxed); }
    bool VideoAlwaysOnTop() const { return FVideoAlwaysOnTop.load(std::memory_order_relaxed); }
    void SetVideoAlwaysOnTop(bool value) { FVideoAlwaysOnTop.store(value, std::memory_order_relaxed); }
    bool ShowInheritedVars() const { return FShowInheritedVars.load(std::memory_order_relaxed); }
    void SetShowInheritedVars(bool value) { FShowInheritedVars.store(value, std::memory_order_relaxed); }
    // The ten stakes are ten separate properties. An eleventh would need a Q_PROPERTY, this pair
    // of functions and a field, all with matching names.
    double Stake1() const { return FStake1.load(std::memory_order_relaxed); }
    // Neither the sign nor the order is checked, so the stakes need not rise from Stake1 to
    // Stake10 once they have been edited.
    void SetStake1(double value) { FStake1.store(value, std::memory_order_relaxed); }
    double Stake2() const { return FStake2.load(std::memory_order_relaxed); }
    void SetStake2(double value) { FStake2.store(value, std::memory_order_relaxed); }
    double Stake3() const { return FStake3.load(std::memory_order_relaxed); }
    void SetStake3(double value) { FStake3.store(value, std::memory_order_relaxed); }
    double Stake4() const { return FStake4.load(std::memory_order_relaxed); }
    void SetStake4(double value) { FStake4.store(value, std::memory_order_relaxed); }
    double Stake5() const { return FStake5.load(std::memory_order_relaxed); }
    void SetStake5(double value) { FStake5.store(value, std::memory_order_relaxed); }
    double Stake6() const { return FStake6.load(std::memory_order_relaxed); }
    void SetStake6(double value) { FStake6.store(value, std::memory_order_relaxed); }
    double Stake7() const { return FStake7.load(std::memory_order_relaxed); }
    void SetStake7(double value) { FStake7.store(value, std::memory_order_relaxed); }
    double Stake8() const { return FStake8.load(std::memory_order_relaxed); }
    void SetStake8(double value) { FStake8.store(value, std::memory_order_relaxed); }
    double Stake9() const { return FStake9.load(std::memory_order_relaxed); }
    void SetStake9(double value) { FStake9.store(value, std::memory_order_relaxed); }
    double Stake10() const { return FStake10.load(std::memory_order_relaxed); }
    void SetStake10(double value) { FStake10.store(value, std::memory_order_relaxed); }
    // The enumeration lies outside this header and is counted as seven in the class info.
    TWoMType WoMType() const { return FWoMType.load(std::memory_order_relaxed); }
    void SetWoMType(TWoMType value) { FWoMType.store(value, std::memory_order_relaxed); }
    bool ShowRaceTimer() const { return FShowRaceTimer.load(std::memory_order_relaxed); }
    void SetShowRaceTimer(bool value) { FShowRaceTimer.store(value, std::memory_order_relaxed); }
    bool RaceTimerSmooth() const { return FRaceTimerSmooth.load(std::memory_order_relaxed); }
    void SetRaceTimerSmooth(bool value) { FRaceTimerSmooth.store(value, std::memory_order_relaxed); }
    // Has a "none" value of its own beside the ShowRaceTimer flag; neither setter adjusts the
    // other.
    TRaceTimerKind RaceTimerDisplay() const { return FRaceTimerDisplay.load(std::memory_order_relaxed); }
    void SetRaceTimerDisplay(TRaceTimerKind value) { FRaceTimerDisplay.store(value, std::memory_order_relaxed); }
    // First of 28 times named by distance in steps of one f, where 7f is followed by 1m. There is
    // no value below 5f, and the functions do no interpolation.
    int HRaceTime5f() const { return FHRaceTime5f.load(std::memory_order_relaxed); }
    void SetHRaceTime5f(int value) { FHRaceTime5f.store(value, std::memory_order_relaxed); }
    int HRaceTime6f() const { return FHRaceTime6f.load(std::memory_order_relaxed); }
    void SetHRaceTime6f(int value) { FHRaceTime6f.store(value, std::memory_order_relaxed); }
    int HRaceTime7f() const { return FHRaceTime7f.load(std::memory_order_relaxed); }
    void SetHRaceTime7f(int value) { FHRaceTime7f.store(value, std::memory_order_relaxed); }
    // Begins the second run of the series: the names go on with 1m1f to 1m7f before reaching 2m.
    int HRaceTime1m() const { return FHRaceTime1m.load(std::memory_order_relaxed); }
    void SetHRaceTime1m(int value) { FHRaceTime1m.store(value, std::memory_order_relaxed); }
    int HRaceTime1m1f() const { return FHRaceTime1m1f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m1f(int value) { FHRaceTime1m1f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m2f() const { return FHRaceTime1m2f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m2f(int value) { FHRaceTime1m2f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m3f() const { return FHRaceTime1m3f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m3f(int value) { FHRaceTime1m3f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m4f() const { return FHRaceTime1m4f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m4f(int value) { FHRaceTime1m4f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m5f() const { return FHRaceTime1m5f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m5f(int value) { FHRaceTime1m5f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m6f() const { return FHRaceTime1m6f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m6f(int value) { FHRaceTime1m6f.store(value, std::memory_order_relaxed); }
    int HRaceTime1m7f() const { return FHRaceTime1m7f.load(std::memory_order_relaxed); }
    void SetHRaceTime1m7f(int value) { FHRaceTime1m7f.store(value, std::memory_order_relaxed); }
    // The distances are told apart by the names alone, so code that has a distance at run time
    // must choose the getter itself or use the property name.
    int HRaceTime2m() const { return FHRaceTime2m.load(std::memory_order_relaxed); }
    void SetHRaceTime2m(int value) { FHRaceTime2m.store(value, std::memory_order_relaxed); }
    int HRaceTime2m1f() const { return FHRaceTime2m1f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m1f(int value) { FHRaceTime2m1f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m2f() const { return FHRaceTime2m2f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m2f(int value) { FHRaceTime2m2f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m3f() const { return FHRaceTime2m3f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m3f(int value) { FHRaceTime2m3f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m4f() const { return FHRaceTime2m4f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m4f(int value) { FHRaceTime2m4f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m5f() const { return FHRaceTime2m5f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m5f(int value) { FHRaceTime2m5f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m6f() const { return FHRaceTime2m6f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m6f(int value) { FHRaceTime2m6f.store(value, std::memory_order_relaxed); }
    int HRaceTime2m7f() const { return FHRaceTime2m7f.load(std::memory_order_relaxed); }
    void SetHRaceTime2m7f(int value) { FHRaceTime2m7f.store(value, std::memory_order_relaxed); }
    // Like the others, set without regard to its neighbours: a time shorter than the one for the
    // preceding distance is accepted.
    int HRaceTime3m() const { return FHRaceTime3m.load(std::memory_order_relaxed); }
    void SetHRaceTime3m(int value) { FHRaceTime3m.store(value, std::memory_order_relaxed); }
    int HRaceTime3m1f() const { return FHRaceTime3m1f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m1f(int value) { FHRaceTime3m1f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m2f() const { return FHRaceTime3m2f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m2f(int value) { FHRaceTime3m2f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m3f() const { return FHRaceTime3m3f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m3f(int value) { FHRaceTime3m3f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m4f() const { return FHRaceTime3m4f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m4f(int value) { FHRaceTime3m4f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m5f() const { return FHRaceTime3m5f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m5f(int value) { FHRaceTime3m5f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m6f() const { return FHRaceTime3m6f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m6f(int value) { FHRaceTime3m6f.store(value, std::memory_order_relaxed); }
    int HRaceTime3m7f() const { return FHRaceTime3m7f.load(std::memory_order_relaxed); }
    void SetHRaceTime3m7f(int value) { FHRaceTime3m7f.store(value, std::memory_order_relaxed); }
    // The last of the series, with no value for longer distances.
    int HRaceTime4m() const { return FHRaceTime4m.load(std::memory_order_relaxed); }
    void SetHRaceTime4m(int value) { FHRaceTime4m.store(value, std::memory_order_relaxed); }

    // Returns a copy made under the text lock, so the name, size, style and colour belong together
    // even if the font is being changed.
    TFontSpec NotesFont() const;
    // Replaces the whole font at once. To change one part, read the font, alter the copy and set
    // it back.
    void SetNotesFont(const TFontSpec& value);
    // The collection belongs to this object and ends with it, so callers must not delete it. It
    // comes from a const function but can be modified, and it has no lock.
    TAppShortcuts* AppShortcuts() const { return FAppShortcuts.get(); }
    // Copies the entries of `value`.
    void SetAppShortcuts(TAppShortcuts* value);

    // Without a Q_PROPERTY the name takes the special path: it is enciphered before it is stored,
    // and lies outside the object's own section.
    QString UserName() const { return ReadText(FUserName); }
    void SetUserName(const QString& value) { WriteText(FUserName, value); }
    // Stored as a value of its own. Reading and saving the user name do not consult it here, so
    // acting on it is left to the callers.
    bool RememberUsername() const { return FRememberUsername.load(std::memory_order_relaxed); }
    void SetRememberUsername(bool value) { FRememberUsername.store(value, std::memory_order_relaxed); }
    // Stored as "ManualBackStake", not under the name used here; searching the settings for
    // BackStake alone would miss that.
    double BackStake() const { return FBackStake.load(std::memory_order_relaxed); }
    void SetBackStake(double value) { FBackStake.store(value, std::memory_order_relaxed); }
    // Stored as "ManualLayStake". LayStakeIsLiability, stored as "StakeIsLiability", changes
    // separately from the amount.
    double LayStake() const { return FLayStake.load(std::memory_order_relaxed); }
    void SetLayStake(double value) { FLayStake.store(value, std::memory_order_relaxed); }
    bool LayStakeIsLiability() const { return FLayStakeIsLiability.load(std::memory_order_relaxed); }
    void SetLayStakeIsLiability(bool value) { FLayStakeIsLiability.store(value, std::memory_order_relaxed); }
    // Stored by ordinal. When no readable number is stored, an older keep flag that is true gives
    // bpIP.
    TBetPersistence BetPersistence() const { return FBetPersistence.load(std::memory_order_relaxed); }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence.store(value, std::memory_order_relaxed); }
    // Read from the secret store when there is one, otherwise deciphered from the settings file;
    // in memory it is the plain text.
    QString TelegramBotToken() const { return ReadText(FTelegramBotToken); }
    // Takes effect in the stores only at the next save, where an empty text removes the stored
    // token.
    void SetTelegramBotToken(const QString& value) { WriteText(FTelegramBotToken, value); }

    // The shortcuts by the names of their commands (entries of AppShortcuts).
    TAppShortcut* SC_CancelAll() const { return FAppShortcuts->FindAppShortcut(1001); }
    // The entry is looked up by its key at each call and is not cached, so nothing here keeps a
    // pointer into the collection across SetAppShortcuts. ReadSpecialValues tests such a result
    // for null, and callers should too.
    TAppShortcut* SC_AmendBet() const { return FAppShortcuts->FindAppShortcut(1002); }
    TAppShortcut* SC_DutchingBack() const { return FAppShortcuts->FindAppShortcut(1003); }
    TAppShortcut* SC_DutchingLay() const { return FAppShortcuts->FindAppShortcut(1004); }
    TAppShortcut* SC_UseAvailPrice() const { return FAppShortcuts->FindAppShortcut(1005); }
    // The six names ending here are those that ReadSpecialValues also accepts from older settings,
    // where each shortcut was a single value.
    TAppShortcut* SC_UseMostProfitPrice() const { return FAppShortcuts->FindAppShortcut(1006); }
    // From here on the shortcuts have no older form to be read from.
    TAppShortcut* SC_BackFirst() const { return FAppShortcuts->FindAppShortcut(1007); }
    TAppShortcut* SC_LayFirst() const { return FAppShortcuts->FindAppShortcut(1008); }
    TAppShortcut* SC_BackSecond() const { return FAppShortcuts->FindAppShortcut(1009); }
    TAppShortcut* SC_LaySecond() const { return FAppShortcuts->FindAppShortcut(1010); }
    TAppShortcut* SC_CancelBackFirst() const { return FAppShortcuts->FindAppShortcut(1011); }
    TAppShortcut* SC_CancelLayFirst() const { return FAppShortcuts->FindAppShortcut(1012); }
    TAppShortcut* SC_CancelBackSecond() const { return FAppShortcuts->FindAppShortcut(1013); }
    TAppShortcut* SC_CancelLaySecond() const { return FAppShortcuts->FindAppShortcut(1014); }
    // A combined command has a key and a shortcut of its own; it is not put together from the two
    // single ones.
    TAppShortcut* SC_CancelBackFirstLaySecond() const { return FAppShortcuts->FindAppShortcut(1015); }
    TAppShortcut* SC_CancelLayFirstBackSecond() const { return FAppShortcuts->FindAppShortcut(1016); }
    TAppShortcut* SC_ToggleLayStakeIsLiability() const { return FAppShortcuts->FindAppShortcut(1017); }
    TAppShortcut* SC_ToggleTrading() const { return FAppShortcuts->FindAppShortcut(1018); }
    TAppShortcut* SC_AddMarketToMWL() const { return FAppShortcuts->FindAppShortcut(1019); }
    TAppShortcut* SC_RemoveMarketFromMWL() const { return FAppShortcuts->FindAppShortcut(1020); }
    TAppShortcut* SC_ToggleBackStakeIsProfit() const { return FAppShortcuts->FindAppShortcut(1021); }
    // A different entry from SC_CancelAll, which has key 1001, so the two can carry different key
    // combinations.
    TAppShortcut* SC_CancelAllInAllWindows() const { return FAppShortcuts->FindAppShortcut(1022); }
    TAppShortcut* SC_ToggleConfirm() const { return FAppShortcuts->FindAppShortcut(1023); }
    TAppShortcut* SC_ToggleConfirmGreenGreeningUp() const { return FAppShortcuts->FindAppShortcut(1024); }
    TAppShortcut* SC_PerformGreenUpAll() const { return FAppShortcuts->FindAppShortcut(1025); }
    TAppShortcut* SC_CancelSelected() const { return FAppShortcuts->FindAppShortcut(1026); }
    TAppShortcut* SC_CollapseExpandMainParams() const { return FAppShortcuts->FindAppShortcut(1027); }
    // Holds the highest key used here. A new accessor needs an unused number that agrees with the
    // entry in the collection.
    TAppShortcut* SC_OpenMarketSelector() const { return FAppShortcuts->FindAppShortcut(1028); }

private:
    // The field must be one of this object's own texts, because the lock taken is this object's.
    QString ReadText(const QString& field) const
    {
        std::lock_guard lock(FTextLock);
        // The copy is made before the guard releases the lock. QString shares its data by a
        // counted reference, so this is cheap, and a later WriteText leaves the caller's copy
        // intact.
        return field;
    }
    // The lock is not recursive, so code that already holds it must not call this or another text
    // accessor.
    void WriteText(QString& field, const QString& value)
    {
        std::lock_guard lock(FTextLock);
        field = value;
    }
    // Called by ReadOptions before the base class reads, so values taken over from older entries
    // are in place first.
    void ReadSpecialValues(ISettingsStore& store);
    // Assumes FStoredSpecial describes the store, and does not sync; WriteOptions does that and
    // then renews the snapshot.
    void WriteSpecialValues(ISettingsStore& store);
    // May write as well as read: a token found in the settings file is moved to the secret store
    // and its old entry removed.
    void ReadTelegramBotToken(ISettingsStore& store);
    // Called only when the token changed, or when its key changed and it lies in the settings
    // file.
    void WriteTelegramBotToken(ISettingsStore& store);
    // Works on the values in memory and writes nothing, so a corrected value reaches the store
    // only with a later save.
    void ApplyBounds();

    // The values kept outside the published options, as they stand in the
    // settings file since this object last read or wrote them. Only those
    // that differ are written, so that another running copy's changes to the
    // others survive our save.
    struct TSpecialValues {
        // Kept deciphered, so that comparing names does not depend on the key; a change of key is
        // noticed through FStoredUserNameKey.
        QString UserName;
        bool RememberUsername = false;
        // Compared exactly with the current stake, so even a tiny difference leads to a write.
        double BackStake = 0;
        double LayStake = 0;
        bool LayStakeIsLiability = false;
        TBetPersistence BetPersistence = bpNone;
        // An empty text stands for no token; if the current one is empty and this is not, the save
        // deletes the stored token.
        QString TelegramBotToken;
        // The font in the text form in which it is stored, so that two fonts count as equal when
        // they would be written alike.
        QString NotesFont;
        bool operator==(const TSpecialValues&) const = default;
    };
    // Builds the current set in the same form as the snapshot, so that the two can be compared
    // member by member.
    TSpecialValues SpecialValues() const;

    // Guards the texts and the notes font, which are no atomics.
    mutable std::mutex FTextLock;
    // The initializers from here on are the defaults, valid from construction and kept for
    // whatever the settings do not contain. Changing one affects users who have no stored value.
    std::atomic<bool> FManualConfirm{true};
    std::atomic<bool> FManualSmartBets{true};
    std::atomic<bool> FManualTrading{false};
    std::atomic<bool> FManualSwap{false};
    std::atomic<int> FManualOffset{1};
    std::atomic<bool> FLockOffset{true};
    // Lies well above the minimum of 0.2, so ApplyBounds leaves the default alone.
    std::atomic<double> FManualTimeInterval{3.0};
    std::atomic<bool> FStopLoss{false};
    std::atomic<int> FSafety{2};
    std::atomic<bool> FAutoSLSmartBets{false};
    std::atomic<bool> FTrailingSL{false};
    std::atomic<int> FPlaceStopAt{5};
    std::atomic<bool> FFillOrKill{false};
    std::atomic<int> FFillOrKillDelay{10};
    std::atomic<bool> FRepeatOnSuccess{false};
    std::atomic<int> FRepeatCount{1};
    std::atomic<bool> FBackStakeIsProfit{false};
    std::atomic<bool> FConfirmGreeningUp{true};
    std::atomic<bool> FPlaceBetsConsecutively{true};
    // The third value, ordinal 2, and so not what a zeroed field would give.
    std::atomic<TTradeConsecutively> FConsecutivelyOption{tcPlaceOppositeIfMatched};
    std::atomic<TGreeningUpPrice> FGreeningUpPrice{gpAvailable};
    std::atomic<TFailAction> FPendingOffsetBetFailAction{faRetry};
    std::atomic<int> FPendingOffsetRetryPeriod{10};
    std::atomic<bool> FShowSingleBetDlgPriceData{true};
    std::atomic<bool> FShowDualBetDlgPriceData{true};
    std::atomic<bool> FShowStopLossDlgPriceData{false};
    std::atomic<bool> FSLSmartBets{true};
    std::atomic<bool> FSPOddsLimit{true};
    std::atomic<bool> FMultiBetLiveOdds{false};
    // The two multi-bet odds start at opposite ends, 1000 here and 1.01 for lay, and both stakes
    // start at 0.
    std::atomic<double> FMultiBetOdds{1000.0};
    std::atomic<double> FMultiBetStake{0.0};
    std::atomic<double> FMultiBetLayOdds{1.01};
    std::atomic<double> FMultiBetLayStake{0.0};
    // Matches the lay default in kind: both start with the second enumerator, and both start with
    // an amount of 100 for it.
    std::atomic<TDutchingType> FDutchingType{dtStakeAvailable};
    std::atomic<double> FRequiredProfit{2.0};
    std::atomic<double> FStakeAvailable{100.0};
    std::atomic<double> FVarProfStakeAvail{100.0};
    std::atomic<bool> FAutoRatio{true};
    std::atomic<TLayDutchingType> FLayDutchingType{ldMaxLiability};
    std::atomic<double> FLayDutchingRequiredProfit{2.0};
    std::atomic<double> FLayDutchingMaxLiability{100.0};
    std::atomic<double> FLayDutchingVarProfMaxLiab{100.0};
    std::atomic<bool> FLayDutchingAutoRatio{true};
    std::atomic<bool> FDutchingLiveOdds{false};
    std::atomic<bool> FGreeningUpAutoStake{true};
    std::atomic<bool> FGreeningUpLiveOdds{false};
    std::atomic<bool> FGreenUpAllLiveOdds{true};
    std::atomic<bool> FGreenUpAllCancelAllBets{true};
    std::atomic<bool> FGreenUpCancelSelectionBets{true};
    std::atomic<bool> FAdvGreenUpEnabled{false};
    std::atomic<int> FAdvGreenUpRatio{50};
    std::atomic<bool> FDisableGreeningUpBtn{true};
    // Takes effect from the start, since the flag before it is on by default.
    std::atomic<TGreeningUpBtnDisableType> FGreeningUpBtnDisableType{dtWhileAny};
    std::atomic<bool> FGreenUpIgnoreImpossibleOutcomes{true};
    // Equal to the default of FMultiBetOdds, but the two fields are unrelated.
    std::atomic<double> FGreenUpMinBackOddsOfImpossibleOutcome{1000.0};
    std::atomic<bool> FGreenUpUseLiveScores{true};
    // The two graph colours are the options the class info marks as themed; these numbers are the
    // starting values.
    std::atomic<TColor> FSmallGraphColor{0xF0A0A0};
    std::atomic<TColor> FSmallGraphInPlayColor{0xF04040};
    std::atomic<bool> FDisplayFavPos{true};
    // Initialized directly, without passing through the clamping setter, so a new default has to
    // lie within 1 to 9 by itself.
    std::atomic<int> FPosCount{3};
    std::atomic<bool> FManualShowJointCoFavs{true};
    std::atomic<bool> FShowUsername{true};
    std::atomic<bool> FBalanceVisible{true};
    std::atomic<bool> FShowNETBtn{true};
    std::atomic<bool> FPlaySoundBeforeEventStart{true};
    std::atomic<int> FBeforeTimeValue{1};
    std::atomic<TDuration> FBeforeTimeKind{durMinutes};
    // All five kinds start as skSoundFn, which is why the constructor has to supply five file
    // paths.
    std::atomic<TSoundKind> FSoundKind1{skSoundFn};
    // Empty until the constructor fills it in, since the path is known only at run time. Read and
    // written under FTextLock only, once the object is shared.
    QString FSoundFn1;
    std::atomic<bool> FPlaySoundOnInPlay{true};
    std::atomic<TSoundKind> FSoundKind2{skSoundFn};
    QString FSoundFn2;
    std::atomic<bool> FPlaySoundOnSuspended{false};
    std::atomic<TSoundKind> FSoundKind3{skSoundFn};
    QString FSoundFn3;
    std::atomic<bool> FPlaySoundOnPartiallyMatched{false};
    std::atomic<TSoundKind> FSoundKind4{skSoundFn};
    QString FSoundFn4;
    std::atomic<bool> FPlaySoundOnFullyMatched{false};
    std::atomic<TSoundKind> FSoundKind5{skSoundFn};
    QString FSoundFn5;
    std::atomic<TLoginType> FLoginType{ltNative};
    // Replaced during reading by the older domain entry when the newer one is absent; that happens
    // before the base class reads.
    std::atomic<TLoginDomain> FLoginDomainNew{ldCOM};
    std::atomic<bool> FDefaultSimMode{false};
    std::atomic<TBFAPIType> FBFAPIType{baAPING};
    // Two below the upper limit of 20, so the default passes ApplyBounds unchanged.
    std::atomic<int> FAPIDataReqThreshold{18};
    std::atomic<bool> FRefreshBalance{false};
    // Six times the minimum of 10, though unused as long as the flag before it is off.
    std::atomic<int> FRefreshBalanceRate{60};
    std::atomic<TBetErrorDisplay> FBetErrorDisplay{bdMsgBox};
    std::atomic<int> FErrorRetainTime{5};
    std::atomic<bool> FCreateLog{true};
    std::atomic<bool> FDeleteOldLogs{true};
    std::atomic<int> FMaxLogAge{30};
    std::atomic<bool> FSortMyMarkets{true};
    std::atomic<bool> FRestorePath{true};
    std::atomic<bool> FMWLAlwaysOnTop{true};
    std::atomic<bool> FMarketSelectorAlwaysOnTop{false};
    std::atomic<bool> FStrategyEditorAlwaysOnTop{true};
    std::atomic<bool> FMWLIndependent{false};
    std::atomic<int> FMWLStartRefreshingMarketIdx{0};
    std::atomic<int> FMWLStopRefreshingMarketIdx{0};
    std::atomic<TVideoSize> FVideoSize{vsMedium};
    std::atomic<bool> FVideoIndependent{false};
    std::atomic<bool> FVideoAlwaysOnTop{true};
    std::atomic<bool> FShowInheritedVars{false};
    // The ten defaults rise from 2 to 2000 in steps of 2, 5, 10, 20, 50 and so on.
    std::atomic<double> FStake1{2.0};
    std::atomic<double> FStake2{5.0};
    std::atomic<double> FStake3{10.0};
    std::atomic<double> FStake4{20.0};
    std::atomic<double> FStake5{50.0};
    std::atomic<double> FStake6{100.0};
    std::atomic<double> FStake7{200.0};
    std::atomic<double> FStake8{500.0};
    std::atomic<double> FStake9{1000.0};
    std::atomic<double> FStake10{2000.0};
    std::atomic<TWoMType> FWoMType{wmType1};
    std::atomic<bool> FShowRaceTimer{true};
    std::atomic<bool> FRaceTimerSmooth{true};
    std::atomic<TRaceTimerKind> FRaceTimerDisplay{rtdRemainingTime};
    // The defaults rise strictly with the distance, from 60 here through 101 for 1m, 237 for 2m
    // and 376 for 3m to 516 for 4m. The steps are uneven, so a missing one cannot be had by simple
    // addition.
    std::atomic<int> FHRaceTime5f{60};
    std::atomic<int> FHRaceTime6f{73};
    std::atomic<int> FHRaceTime7f{88};
    std::atomic<int> FHRaceTime1m{101};
    std::atomic<int> FHRaceTime1m1f{117};
    std::atomic<int> FHRaceTime1m2f{131};
    std::atomic<int> FHRaceTime1m3f{145};
    std::atomic<int> FHRaceTime1m4f{160};
    std::atomic<int> FHRaceTime1m5f{176};
    std::atomic<int> FHRaceTime1m6f{193};
    std::atomic<int> FHRaceTime1m7f{215};
    std::atomic<int> FHRaceTime2m{237};
    std::atomic<int> FHRaceTime2m1f{255};
    std::atomic<int> FHRaceTime2m2f{273};
    std::atomic<int> FHRaceTime2m3f{286};
    std::atomic<int> FHRaceTime2m4f{308};
    std::atomic<int> FHRaceTime2m5f{328};
    std::atomic<int> FHRaceTime2m6f{340};
    std::atomic<int> FHRaceTime2m7f{356};
    std::atomic<int> FHRaceTime3m{376};
    std::atomic<int> FHRaceTime3m1f{391};
    std::atomic<int> FHRaceTime3m2f{407};
    std::atomic<int> FHRaceTime3m3f{425};
    std::atomic<int> FHRaceTime3m4f{448};
    std::atomic<int> FHRaceTime3m5f{466};
    std::atomic<int> FHRaceTime3m6f{483};
    std::atomic<int> FHRaceTime3m7f{498};
    std::atomic<int> FHRaceTime4m{516};
    // The constructor sets its name, size, style and colour. Guarded by FTextLock, because its
    // parts must change together.
    TFontSpec FNotesFont;
    // Made in the constructor and never replaced, so the accessors use it without testing for
    // null. Other threads must keep away from it, as it has no lock.
    std::unique_ptr<TAppShortcuts> FAppShortcuts;

    // Starts empty, which also means that no name is stored. Guarded by FTextLock.
    QString FUserName;
    std::atomic<bool> FRememberUsername{false};
    // Both manual stakes start at 10, and the constructor's snapshot takes these defaults as
    // already stored; they reach the settings file only once changed.
    std::atomic<double> FBackStake{10.0};
    std::atomic<double> FLayStake{10.0};
    std::atomic<bool> FLayStakeIsLiability{false};
    std::atomic<TBetPersistence> FBetPersistence{bpNone};
    // Guarded by FTextLock like the other texts, so a thread that sends messages can fetch it
    // while it is being changed.
    QString FTelegramBotToken;
    // Used only when reading and saving, on the user-interface thread, and therefore not locked.
    TSpecialValues FStoredSpecial;
    // The keys the stored user name and token were enciphered with: a new
    // key setting has them written again.
    QByteArray FStoredUserNameKey;
    // Kept apart from the user name's key, so that a change to one key rewrites only the value it
    // protects.
    QByteArray FStoredTokenKey;
    // The user name was read from its older form and is to be written in the
    // newer one whatever it is.
    bool FUserNameToMigrate = false;
};

// The program's options. Made (with their defaults, unread) on first use, so
// that any code may read them; the start-up reads them from the settings
// before any other thread starts, and the shutdown frees them after every
// other thread has stopped.
TOptions& AppOptions();
// Frees the program's options; the next AppOptions() makes fresh ones.
void FreeAppOptions();
