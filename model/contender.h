#pragma once

#include <model/date_time.h>
#include <model/trading_types.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TContender;

// One price level of a ladder.
struct TPriceItem {
    // The price in hundredths: the key of the level.
    qint32 Odds = 0;
    // The price as the exchange sent it.
    double BFOdds = 0;
    // The amount available (or traded) at the price.
    double Amount = 0;
};

// The hundredths key of a price: price x 100 to the nearest integer, a tie
// going to the even integer. 0 (never the key of a level) for a value that is
// not a finite number or does not fit the key.
qint32 OddsKey(double odds);

// A ladder: price levels sorted by key ascending, one level per key.
using TPriceItems = std::vector<TPriceItem>;

// One selection (runner): its back and lay ladders and its traded volumes.
// The best back price is the last back level, the best lay price the first
// lay level.
class TBaseContender {
public:
    TBaseContender() = default;
    virtual ~TBaseContender();
    TBaseContender(const TBaseContender&) = delete;
    TBaseContender& operator=(const TBaseContender&) = delete;

    // This object as a TContender, or null: what dynamic_cast gives, without
    // its search of the class tree (selection lists are searched on every
    // price refresh).
    virtual TContender* AsContender() { return nullptr; }
    virtual const TContender* AsContender() const { return nullptr; }

    // Copies what `source` has of this class and its ancestors.
    virtual void Assign(const TBaseContender& source);
    // A copy of the same class.
    virtual std::unique_ptr<TBaseContender> Clone() const;

    // The amount at a price, 0 when the price has no level.
    double GetBackAmount(double odds) const;
    double GetLayAmount(double odds) const;
    double GetTradedVolume(double odds) const;

    // Sets the amount at a price: an amount of 0 (within 0.001) deletes the
    // level; a negative amount or a price of 1 or less is ignored.
    void SetBackAmount(double odds, double value);
    void SetLayAmount(double odds, double value);
    // As above, then moves the traded-price extremes.
    void SetTradedVolume(double odds, double value);

    // The level at `index` (its price as sent and its amount); false when the
    // index is outside 0 ... Count - 1.
    bool GetBackPriceItem(int index, double& odds, double& amount) const;
    bool GetLayPriceItem(int index, double& odds, double& amount) const;
    bool GetTradedVolumeItem(int index, double& odds, double& amount) const;

    void ClearBackAmounts();
    void ClearLayAmounts();
    // Room for this many back and lay levels, so that a ladder read level by
    // level allocates once.
    void ReserveLadders(std::size_t backLevels, std::size_t layLevels)
    {
        FBackPrices.reserve(backLevels);
        FLayPrices.reserve(layLevels);
    }
    // The same for the traded volumes.
    void ReserveTradedVolumes(std::size_t levels) { FTradedVolumes.reserve(levels); }
    // Replaces the back and lay levels with those of `source`: the same as
    // clearing them and setting each of its levels, in one copy.
    void AssignLadders(const TBaseContender& source);
    // Replaces the traded volumes with those of `source`, in one copy: the
    // same levels, most, least and most traded prices as clearing them and
    // setting each of its levels from the lowest price up.
    void AssignTradedVolumes(const TBaseContender& source);
    // As clearing the back and lay levels and setting each level of `source`
    // to its amount x `rate`, in one pass without searches.
    void AssignScaledLadders(const TBaseContender& source, double rate);
    // As clearing the traded volumes and setting each level of `source`, from
    // the lowest price up, to its amount x `rate`.
    void AssignScaledTradedVolumes(const TBaseContender& source, double rate);
    // Takes `back` and `lay` as the ladders and hands the old ones back in
    // their place, their room kept for the caller's next use. Each must be a
    // ladder as the setters leave one: sorted by key, one level per key, the
    // key that of its price, every price above 1 and every amount finite and
    // above 0.001.
    void SwapLadders(TPriceItems& back, TPriceItems& lay);
    // Also resets the refresh time, the total matched and the extremes.
    void ClearTradedVolumes();
    double GetTotalTradedVolume() const;

    // The three best back levels (BackOdd3 the best, highest) and the three
    // best lay levels (LayOdd1 the best, lowest); 0 for a missing level.
    double BackOdd1() const { return BackLevelPrice(3); }
    double BackOdd2() const { return BackLevelPrice(2); }
    double BackOdd3() const { return BackLevelPrice(1); }
    double BackAmount1() const { return BackLevelAmount(3); }
    double BackAmount2() const { return BackLevelAmount(2); }
    double BackAmount3() const { return BackLevelAmount(1); }
    double LayOdd1() const { return LayLevelPrice(0); }
    double LayOdd2() const { return LayLevelPrice(1); }
    double LayOdd3() const { return LayLevelPrice(2); }
    double LayAmount1() const { return LayLevelAmount(0); }
    double LayAmount2() const { return LayLevelAmount(1); }
    double LayAmount3() const { return LayLevelAmount(2); }

    int BackItemCount() const { return static_cast<int>(FBackPrices.size()); }
    int LayItemCount() const { return static_cast<int>(FLayPrices.size()); }
    int TradedVolumeItemCount() const { return static_cast<int>(FTradedVolumes.size()); }

    // The whole ladders, for drawing.
    const TPriceItems& BackPrices() const { return FBackPrices; }
    const TPriceItems& LayPrices() const { return FLayPrices; }
    const TPriceItems& TradedVolumes() const { return FTradedVolumes; }

    // Highest, lowest and most traded price; 0 when there is none.
    double MaxTradedOdds() const { return FMaxTradedOdds; }
    double MinTradedOdds() const { return FMinTradedOdds; }
    double MostTradedOdds() const { return FMostTradedOdds; }

    TDateTime TradedVolumeRefreshTime() const { return FTradedVolumeRefreshTime; }
    void SetTradedVolumeRefreshTime(TDateTime value)
    {
        FVolumeStamp = {};
        FTradedVolumeRefreshTime = value;
    }
    double TradedVolumeTotalAmtMatched() const { return FTradedVolumeTotalAmtMatched; }
    void SetTradedVolumeTotalAmtMatched(double value)
    {
        FVolumeStamp = {};
        FTradedVolumeTotalAmtMatched = value;
    }

    // What the ladders (or the traded volumes with their extremes, refresh
    // time and total) hold, so that a copy that would change nothing is
    // skipped: a market's working list and selections copy every runner on
    // every stream change, though most changes touch one runner. Serial names
    // one write of a stream cache's runner (0: not known, as after any write
    // other than a copy); Rate is 0 for that runner's own levels, else the
    // factor a scaled copy took them by; Plain marks a plain copy, whose
    // traded extremes come from the levels alone.
    struct TLevelsStamp {
        std::uint64_t Serial = 0;
        double Rate = 0;
        bool Plain = false;
        bool operator==(const TLevelsStamp&) const = default;
    };
    const TLevelsStamp& LadderStamp() const { return FLadderStamp; }
    const TLevelsStamp& VolumeStamp() const { return FVolumeStamp; }
    // A stream cache marks its runner's levels as one write of their own
    // when a change has written them (any write leaves the stamp unknown).
    void StampLaddersIfWritten();
    void StampTradedVolumesIfWritten();

    // The lowest back and highest lay price of the last best-prices refresh.
    // Kept by the market object to merge such a refresh into a full ladder;
    // not copied by Assign and not reset by the clear operations.
    double FMinStdBackOdds = 0;
    double FMaxStdLayOdds = 0;

private:
    // Takes a traded level of `amount`, given from the lowest price up, into
    // the most, least and most traded prices; `mostAmount` is the amount
    // stored at the most traded price so far (`stored` for this level: 0
    // where a call of no amount stores no level).
    void NoteTradedLevel(double odds, double amount, double stored, double& mostAmount);
    double BackLevelPrice(int fromTop) const;
    double BackLevelAmount(int fromTop) const;
    double LayLevelPrice(int index) const;
    double LayLevelAmount(int index) const;

    TPriceItems FBackPrices;
    TPriceItems FLayPrices;
    TPriceItems FTradedVolumes;
    TDateTime FTradedVolumeRefreshTime = 0;
    double FTradedVolumeTotalAmtMatched = 0;
    double FMaxTradedOdds = 0;
    double FMinTradedOdds = 0;
    double FMostTradedOdds = 0;
    TLevelsStamp FLadderStamp;
    TLevelsStamp FVolumeStamp;
};

// A selection with its runner state and the user's profit and loss on it.
class TContender : public TBaseContender {
public:
    TContender() = default;

    TContender* AsContender() override { return this; }
    const TContender* AsContender() const override { return this; }

    // The ladders, then the basic data, then (from a TContender) the state.
    // The cached display name follows the name and handicap.
    void Assign(const TBaseContender& source) override;
    std::unique_ptr<TBaseContender> Clone() const override;
    // Id, handicap, name and sort priority of another TContender; any other
    // source is ignored.
    void AssignBasicData(const TBaseContender& source);

    // The name as drawn: the name, followed by the handicap text when the
    // handicap is not 0. Cached until the name or handicap changes.
    QString GetSelectionNameToDraw() const;

    qint32 ContenderId() const { return FContenderId; }
    void SetContenderId(qint32 value) { FContenderId = value; }
    const QString& ContenderName() const { return FContenderName; }
    void SetContenderName(const QString& value);
    double Handicap() const { return FHandicap; }
    // Stores a value that differs by more than 0.001.
    void SetHandicap(double value);
    int SortPriority() const { return FSortPriority; }
    void SetSortPriority(int value) { FSortPriority = value; }
    int StartPos() const { return FStartPos; }
    void SetStartPos(int value) { FStartPos = value; }
    int DefPos() const { return FDefPos; }
    void SetDefPos(int value) { FDefPos = value; }

    double ProfitLoss() const { return FProfitLoss; }
    void SetProfitLoss(double value) { FProfitLoss = value; }
    double PLIfWin() const { return FPLIfWin; }
    void SetPLIfWin(double value) { FPLIfWin = value; }
    double PLIfPlace() const { return FPLIfPlace; }
    void SetPLIfPlace(double value) { FPLIfPlace = value; }
    double PLIfLose() const { return FPLIfLose; }
    void SetPLIfLose(double value) { FPLIfLose = value; }

    double LastPriceMatched() const { return FLastPriceMatched; }
    void SetLastPriceMatched(double value) { FLastPriceMatched = value; }
    double TotalAmountMatched() const { return FTotalAmountMatched; }
    void SetTotalAmountMatched(double value) { FTotalAmountMatched = value; }
    double LastAmountTraded() const { return FLastAmountTraded; }
    void SetLastAmountTraded(double value) { FLastAmountTraded = value; }
    double CurrAmountTraded() const { return FCurrAmountTraded; }
    void SetCurrAmountTraded(double value) { FCurrAmountTraded = value; }
    double ReductionFactor() const { return FReductionFactor; }
    void SetReductionFactor(double value) { FReductionFactor = value; }
    double FarSP() const { return FFarSP; }
    void SetFarSP(double value) { FFarSP = value; }
    double NearSP() const { return FNearSP; }
    void SetNearSP(double value) { FNearSP = value; }
    double ActualSP() const { return FActualSP; }
    void SetActualSP(double value) { FActualSP = value; }
    int FavNumber() const { return FFavNumber; }
    void SetFavNumber(int value);
    TRunnerStatus Status() const { return FStatus; }
    void SetStatus(TRunnerStatus value) { FStatus = value; }

private:
    qint32 FContenderId = 0;
    QString FContenderName;
    double FHandicap = 0;
    int FSortPriority = 0;
    int FStartPos = 0;
    int FDefPos = 0;
    double FProfitLoss = 0;
    double FPLIfWin = 0;
    double FPLIfPlace = 0;
    double FPLIfLose = 0;
    double FLastPriceMatched = 0;
    double FTotalAmountMatched = 0;
    double FLastAmountTraded = 0;
    double FCurrAmountTraded = 0;
    double FReductionFactor = 0;
    double FFarSP = 0;
    double FNearSP = 0;
    double FActualSP = 0;
    int FFavNumber = 0;
    TRunnerStatus FStatus = rsActive;
    mutable QString FSelectionNameToDraw;
};

// The runner's silk as the exchange serves it: the encoded image (and the
// address or file it came from). The model keeps the bytes; the user
// interface decodes them into a picture.
struct TRunnerPicture {
    QByteArray Data;
    QString Path;
    bool operator==(const TRunnerPicture&) const = default;
};

// A selection with its race-card details.
class TExtContender : public TContender {
public:
    TExtContender();
    ~TExtContender() override;

    void Assign(const TBaseContender& source) override;
    std::unique_ptr<TBaseContender> Clone() const override;
    // The racing data, picture included, of another TExtContender; any other
    // source is ignored.
    void AssignExtData(const TBaseContender& source);

    // The silk, or none.
    const TRunnerPicture* Pic() const { return FPic.get(); }
    // Copies the given silk into the owned one; none frees it.
    void SetPic(const TRunnerPicture* value);

    const QString& SaddleclothNumber() const { return FSaddleclothNumber; }
    void SetSaddleclothNumber(const QString& value) { FSaddleclothNumber = value; }
    const QString& StallDraw() const { return FStallDraw; }
    void SetStallDraw(const QString& value) { FStallDraw = value; }
    const QString& PicUrl() const { return FPicUrl; }
    void SetPicUrl(const QString& value) { FPicUrl = value; }
    const QString& PicDescr() const { return FPicDescr; }
    void SetPicDescr(const QString& value) { FPicDescr = value; }
    const QString& JockeyName() const { return FJockeyName; }
    void SetJockeyName(const QString& value) { FJockeyName = value; }
    const QString& Trainer() const { return FTrainer; }
    void SetTrainer(const QString& value) { FTrainer = value; }
    const QString& AgeWeight() const { return FAgeWeight; }
    void SetAgeWeight(const QString& value) { FAgeWeight = value; }
    const QString& Form() const { return FForm; }
    void SetForm(const QString& value) { FForm = value; }
    int DaysSinceLastRun() const { return FDaysSinceLastRun; }
    void SetDaysSinceLastRun(int value) { FDaysSinceLastRun = value; }
    const QString& JockeyClaim() const { return FJockeyClaim; }
    void SetJockeyClaim(const QString& value) { FJockeyClaim = value; }
    const QString& Wearing() const { return FWearing; }
    void SetWearing(const QString& value) { FWearing = value; }

private:
    QString FSaddleclothNumber;
    QString FStallDraw;
    QString FPicUrl;
    QString FPicDescr;
    QString FJockeyName;
    QString FTrainer;
    QString FAgeWeight;
    QString FForm;
    int FDaysSinceLastRun = 0;
    QString FJockeyClaim;
    QString FWearing;
    std::unique_ptr<TRunnerPicture> FPic;
};

// The handicap as drawn after a selection's name, with its leading blank:
// " +2.0", " -1.5", and a quarter line as its two halves " -0.5&-1.0".
QString FormatHandicapText(double handicap);
// "0" for 0, "2.0" for a whole number, otherwise one decimal ("1.5").
QString FormatHandicapNumber(double value);

// A list of selections; it owns them.
using TContenderList = std::vector<std::unique_ptr<TBaseContender>>;

// Clears `target` and appends a copy of every item of `source`, each of its
// own class.
void CopyContenderList(const TContenderList& source, TContenderList& target);

// The first selection with this id whose handicap matches within 0.001;
// none when absent.
TContender* FindContender(const TContenderList& list, qint32 selectionId, double handicap);
// Where FindContender finds that selection; list.size() when absent.
std::size_t FindContenderIndex(const TContenderList& list, qint32 selectionId, double handicap);
// The first selection whose display name matches, ignoring letter case.
TContender* FindContenderByName(const TContenderList& list, const QString& name);

// A sort order of selections: negative, 0 or positive as A sorts before,
// with or after B.
using TContenderCompare = int (*)(const TContender* A, const TContender* B);

// The order in which favourites are numbered: runners without a back price
// first, then the lowest best back price; equal prices by start position.
int CompareByBestBackPrice(const TContender* A, const TContender* B);

int CompareByDefPos(const TContender* A, const TContender* B);
int CompareByStartPos(const TContender* A, const TContender* B);
int CompareByBackPrice(const TContender* A, const TContender* B);
int CompareByLayPrice(const TContender* A, const TContender* B);
int CompareByLastPriceMatched(const TContender* A, const TContender* B);
int CompareByName(const TContender* A, const TContender* B);
int CompareByTotalMatched(const TContender* A, const TContender* B);
int CompareByStallDraw(const TContender* A, const TContender* B);
int CompareBySaddlecloth(const TContender* A, const TContender* B);
int CompareByDaysSinceLastRun(const TContender* A, const TContender* B);
int CompareByNearSP(const TContender* A, const TContender* B);
int CompareByFarSP(const TContender* A, const TContender* B);
int CompareByActualSP(const TContender* A, const TContender* B);

int CompareByDefPosDesc(const TContender* A, const TContender* B);
int CompareByStartPosDesc(const TContender* A, const TContender* B);
int CompareByBackPriceDesc(const TContender* A, const TContender* B);
int CompareByLayPriceDesc(const TContender* A, const TContender* B);
int CompareByLastPriceMatchedDesc(const TContender* A, const TContender* B);
int CompareByNameDesc(const TContender* A, const TContender* B);
int CompareByTotalMatchedDesc(const TContender* A, const TContender* B);
int CompareByStallDrawDesc(const TContender* A, const TContender* B);
int CompareBySaddleclothDesc(const TContender* A, const TContender* B);
int CompareByDaysSinceLastRunDesc(const TContender* A, const TContender* B);
int CompareByNearSPDesc(const TContender* A, const TContender* B);
int CompareByFarSPDesc(const TContender* A, const TContender* B);
int CompareByActualSPDesc(const TContender* A, const TContender* B);

// Stable sorts by one of the orders above. They stay well defined whatever
// the comparison answers (tolerant price comparisons are not transitive).
// Items of the owning list that are not TContender keep their order after
// all the others.
void SortContenders(TContenderList& list, TContenderCompare compare);
void SortContenders(std::vector<TContender*>& list, TContenderCompare compare);
