#include <model/contender.h>

#include <model/betting_math.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------------------
// Price levels

qint32 OddsKey(double odds)
{
    const double scaled = odds * 100.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) > std::numeric_limits<qint32>::max())
        return 0;
    // Rounded as nearbyint rounds (a tie to the even integer in the default
    // rounding mode), without the library call: every level of every refresh
    // comes here. Adding and taking away 1.5 x 2^52 leaves the integer the
    // addition rounded to; it is exact for any value this small.
    // (Where the compiler may fuse the product into the addition, the library
    // call stays.)
#if defined(__FMA__) || defined(__FP_FAST_FMA)
    return static_cast<qint32>(std::nearbyint(scaled));
#else
    constexpr double RoundingShift = 6755399441055744.0;
    return static_cast<qint32>((scaled + RoundingShift) - RoundingShift);
#endif
}

namespace {

// The position of the level with `key`, or where it would be inserted.
TPriceItems::iterator FindLevel(TPriceItems& levels, qint32 key, bool& found)
{
    auto it = std::lower_bound(levels.begin(), levels.end(), key,
                               [](const TPriceItem& item, qint32 k) { return item.Odds < k; });
    found = it != levels.end() && it->Odds == key;
    return it;
}

const TPriceItem* FindLevel(const TPriceItems& levels, double odds)
{
    const qint32 key = OddsKey(odds);
    auto it = std::lower_bound(levels.begin(), levels.end(), key,
                               [](const TPriceItem& item, qint32 k) { return item.Odds < k; });
    return it != levels.end() && it->Odds == key ? &*it : nullptr;
}

double AmountAt(const TPriceItems& levels, double odds)
{
    const TPriceItem* item = FindLevel(levels, odds);
    return item ? item->Amount : 0.0;
}

// The key of a call to set an amount that is to be carried out at all: a
// price above 1 that has a key, and a finite amount that is not negative; 0
// for any other call.
qint32 AcceptedLevelKey(double odds, double value)
{
    if (!(std::isfinite(value) && value >= 0 && odds > 1))
        return 0;
    return OddsKey(odds);
}

// As CompareDouble(value, 0) == 0 and == 1 for an accepted amount.
bool IsNoAmount(double value)
{
    return value <= 0.001;
}

void SetLevel(TPriceItems& levels, qint32 key, double odds, double value)
{
    // Ladders are mostly written from one end to the other: a level beyond
    // the last is appended without a search.
    if (levels.empty() || levels.back().Odds < key) {
        if (!IsNoAmount(value))
            levels.push_back(TPriceItem{key, odds, value});
        return;
    }
    bool found = false;
    auto it = FindLevel(levels, key, found);
    if (found) {
        if (!IsNoAmount(value))
            it->Amount = value; // the price as first sent stays
        else
            levels.erase(it);
    } else if (!IsNoAmount(value)) {
        levels.insert(it, TPriceItem{key, odds, value});
    }
}

bool LevelAt(const TPriceItems& levels, int index, double& odds, double& amount)
{
    if (index < 0 || index >= static_cast<int>(levels.size()))
        return false;
    const TPriceItem& item = levels[static_cast<std::size_t>(index)];
    odds = item.BFOdds;
    amount = item.Amount;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// TBaseContender

TBaseContender::~TBaseContender() = default;

void TBaseContender::Assign(const TBaseContender& source)
{
    if (&source == this)
        return;
    ClearBackAmounts();
    ClearLayAmounts();
    ClearTradedVolumes();
    // Through the setters, so levels of no amount are dropped and the traded
    // extremes are rebuilt from the levels themselves.
    FBackPrices.reserve(source.FBackPrices.size());
    for (const TPriceItem& item : source.FBackPrices)
        SetBackAmount(item.BFOdds, item.Amount);
    FLayPrices.reserve(source.FLayPrices.size());
    for (const TPriceItem& item : source.FLayPrices)
        SetLayAmount(item.BFOdds, item.Amount);
    FTradedVolumes.reserve(source.FTradedVolumes.size());
    for (const TPriceItem& item : source.FTradedVolumes)
        SetTradedVolume(item.BFOdds, item.Amount);
    FTradedVolumeRefreshTime = source.FTradedVolumeRefreshTime;
    FTradedVolumeTotalAmtMatched = source.FTradedVolumeTotalAmtMatched;
}

std::unique_ptr<TBaseContender> TBaseContender::Clone() const
{
    auto copy = std::make_unique<TBaseContender>();
    copy->Assign(*this);
    return copy;
}

double TBaseContender::GetBackAmount(double odds) const
{
    return AmountAt(FBackPrices, odds);
}

double TBaseContender::GetLayAmount(double odds) const
{
    return AmountAt(FLayPrices, odds);
}

double TBaseContender::GetTradedVolume(double odds) const
{
    return AmountAt(FTradedVolumes, odds);
}

void TBaseContender::SetBackAmount(double odds, double value)
{
    FLadderStamp = {};
    if (const qint32 key = AcceptedLevelKey(odds, value))
        SetLevel(FBackPrices, key, odds, value);
}

void TBaseContender::SetLayAmount(double odds, double value)
{
    FLadderStamp = {};
    if (const qint32 key = AcceptedLevelKey(odds, value))
        SetLevel(FLayPrices, key, odds, value);
}

void TBaseContender::SetTradedVolume(double odds, double value)
{
    FVolumeStamp = {};
    const qint32 key = AcceptedLevelKey(odds, value);
    if (!key)
        return;
    SetLevel(FTradedVolumes, key, odds, value);
    if (FMaxTradedOdds < 1 || FMaxTradedOdds < odds)
        FMaxTradedOdds = odds;
    if (FMinTradedOdds < 1 || FMinTradedOdds > odds)
        FMinTradedOdds = odds;
    if (FMostTradedOdds < 1 || value > GetTradedVolume(FMostTradedOdds))
        FMostTradedOdds = odds;
}

bool TBaseContender::GetBackPriceItem(int index, double& odds, double& amount) const
{
    return LevelAt(FBackPrices, index, odds, amount);
}

bool TBaseContender::GetLayPriceItem(int index, double& odds, double& amount) const
{
    return LevelAt(FLayPrices, index, odds, amount);
}

bool TBaseContender::GetTradedVolumeItem(int index, double& odds, double& amount) const
{
    return LevelAt(FTradedVolumes, index, odds, amount);
}

void TBaseContender::ClearBackAmounts()
{
    FLadderStamp = {};
    FBackPrices.clear();
}

void TBaseContender::ClearLayAmounts()
{
    FLadderStamp = {};
    FLayPrices.clear();
}

namespace {

std::atomic<std::uint64_t> LastLevelsSerial {0};

TBaseContender::TLevelsStamp OwnLevelsStamp()
{
    return {LastLevelsSerial.fetch_add(1, std::memory_order_relaxed) + 1, 0, false};
}

// What a plain copy of levels stamped `source` holds.
TBaseContender::TLevelsStamp PlainCopyStamp(const TBaseContender::TLevelsStamp& source)
{
    if (source.Serial == 0)
        return {};
    return {source.Serial, source.Rate, true};
}

// What a copy of levels stamped `source` scaled by `rate` holds: known only
// for a runner's own levels and a rate that keeps every amount's size.
TBaseContender::TLevelsStamp ScaledCopyStamp(const TBaseContender::TLevelsStamp& source, double rate)
{
    if (source.Serial == 0 || source.Rate != 0 || !(rate > 0 && rate <= std::numeric_limits<double>::max()))
        return {};
    return {source.Serial, rate, false};
}

// Whether levels stamped `target` already hold what the copy stamped
// `copied` would give.
bool HoldsCopy(const TBaseContender::TLevelsStamp& target, const TBaseContender::TLevelsStamp& copied)
{
    return copied.Serial != 0 && target == copied;
}

} // namespace

void TBaseContender::StampLaddersIfWritten()
{
    if (FLadderStamp.Serial == 0)
        FLadderStamp = OwnLevelsStamp();
}

void TBaseContender::StampTradedVolumesIfWritten()
{
    if (FVolumeStamp.Serial == 0)
        FVolumeStamp = OwnLevelsStamp();
}

void TBaseContender::AssignLadders(const TBaseContender& source)
{
    const TLevelsStamp copied = PlainCopyStamp(source.FLadderStamp);
    if (&source == this || HoldsCopy(FLadderStamp, copied))
        return;
    FBackPrices = source.FBackPrices;
    FLayPrices = source.FLayPrices;
    FLadderStamp = copied;
}

namespace {

// What a traded level noted by TBaseContender::NoteTradedLevel does to the
// extremes; here so that the copies' loops take it without a call.
void NoteTradedExtremes(double& maxOdds, double& minOdds, double& mostOdds, double odds, double amount,
                        double stored, double& mostAmount)
{
    if (maxOdds < 1 || maxOdds < odds)
        maxOdds = odds;
    if (minOdds < 1 || minOdds > odds)
        minOdds = odds;
    if (mostOdds < 1 || amount > mostAmount) {
        mostOdds = odds;
        mostAmount = stored;
    }
}

} // namespace

void TBaseContender::AssignTradedVolumes(const TBaseContender& source)
{
    const TLevelsStamp copied = PlainCopyStamp(source.FVolumeStamp);
    if (&source != this && HoldsCopy(FVolumeStamp, copied))
        return;
    ClearTradedVolumes();
    FTradedVolumes = source.FTradedVolumes;
    double mostAmount = 0;
    double maxOdds = 0;
    double minOdds = 0;
    double mostOdds = 0;
    for (const TPriceItem& level : FTradedVolumes)
        NoteTradedExtremes(maxOdds, minOdds, mostOdds, level.BFOdds, level.Amount, level.Amount, mostAmount);
    FMaxTradedOdds = maxOdds;
    FMinTradedOdds = minOdds;
    FMostTradedOdds = mostOdds;
    FVolumeStamp = &source == this ? TLevelsStamp {} : copied;
}

void TBaseContender::NoteTradedLevel(double odds, double amount, double stored, double& mostAmount)
{
    NoteTradedExtremes(FMaxTradedOdds, FMinTradedOdds, FMostTradedOdds, odds, amount, stored, mostAmount);
}

namespace {

// A level of `source` scaled by `rate` as SetBackAmount / SetLayAmount would
// store it, appended (the source is sorted by key, so every kept level comes
// last); false when the setter would ignore the call.
bool AcceptScaled(const TPriceItem& level, double rate, double& scaled)
{
    scaled = level.Amount * rate;
    return std::isfinite(scaled) && scaled >= 0 && level.BFOdds > 1;
}

void AssignScaled(TPriceItems& target, const TPriceItems& source, double rate)
{
    target.clear();
    // A market keeps a copy of every runner's levels: grown level by level
    // from nothing it would hold up to twice the room its levels take. Room
    // it has already grows as ever, so that a ladder that grows by a level
    // is not copied to new room each time.
    if (target.capacity() == 0)
        target.reserve(source.size());
    for (const TPriceItem& level : source) {
        double scaled = 0;
        if (AcceptScaled(level, rate, scaled) && !IsNoAmount(scaled))
            target.push_back(TPriceItem{level.Odds, level.BFOdds, scaled});
    }
}

} // namespace

void TBaseContender::AssignScaledLadders(const TBaseContender& source, double rate)
{
    if (&source == this) {
        TPriceItems back = source.FBackPrices;
        TPriceItems lay = source.FLayPrices;
        AssignScaled(FBackPrices, back, rate);
        AssignScaled(FLayPrices, lay, rate);
        FLadderStamp = {};
        return;
    }
    const TLevelsStamp copied = ScaledCopyStamp(source.FLadderStamp, rate);
    if (HoldsCopy(FLadderStamp, copied))
        return;
    AssignScaled(FBackPrices, source.FBackPrices, rate);
    AssignScaled(FLayPrices, source.FLayPrices, rate);
    FLadderStamp = copied;
}

void TBaseContender::AssignScaledTradedVolumes(const TBaseContender& source, double rate)
{
    const TLevelsStamp copied = &source == this ? TLevelsStamp {} : ScaledCopyStamp(source.FVolumeStamp, rate);
    if (HoldsCopy(FVolumeStamp, copied))
        return;
    const TPriceItems levels = &source == this ? source.FTradedVolumes : TPriceItems {};
    const TPriceItems& from = &source == this ? levels : source.FTradedVolumes;
    ClearTradedVolumes();
    if (FTradedVolumes.capacity() == 0)
        FTradedVolumes.reserve(from.size());
    // The stored amount at the most traded price, 0 where a call of no
    // amount named it without storing a level.
    double mostAmount = 0;
    double maxOdds = 0;
    double minOdds = 0;
    double mostOdds = 0;
    for (const TPriceItem& level : from) {
        double scaled = 0;
        if (!AcceptScaled(level, rate, scaled))
            continue;
        const bool stored = !IsNoAmount(scaled);
        if (stored)
            FTradedVolumes.push_back(TPriceItem{level.Odds, level.BFOdds, scaled});
        NoteTradedExtremes(maxOdds, minOdds, mostOdds, level.BFOdds, scaled, stored ? scaled : 0.0, mostAmount);
    }
    FMaxTradedOdds = maxOdds;
    FMinTradedOdds = minOdds;
    FMostTradedOdds = mostOdds;
    FVolumeStamp = copied;
}

void TBaseContender::SwapLadders(TPriceItems& back, TPriceItems& lay)
{
    FLadderStamp = {};
    FBackPrices.swap(back);
    FLayPrices.swap(lay);
}

void TBaseContender::ClearTradedVolumes()
{
    FVolumeStamp = {};
    FTradedVolumes.clear();
    FTradedVolumeRefreshTime = 0;
    FTradedVolumeTotalAmtMatched = 0;
    FMostTradedOdds = 0;
    FMinTradedOdds = 0;
    FMaxTradedOdds = 0;
}

double TBaseContender::GetTotalTradedVolume() const
{
    double total = 0;
    for (const TPriceItem& item : FTradedVolumes)
        total += item.Amount;
    return total;
}

double TBaseContender::BackLevelPrice(int fromTop) const
{
    const auto count = static_cast<int>(FBackPrices.size());
    return count >= fromTop ? FBackPrices[static_cast<std::size_t>(count - fromTop)].BFOdds : 0.0;
}

double TBaseContender::BackLevelAmount(int fromTop) const
{
    const auto count = static_cast<int>(FBackPrices.size());
    return count >= fromTop ? FBackPrices[static_cast<std::size_t>(count - fromTop)].Amount : 0.0;
}

double TBaseContender::LayLevelPrice(int index) const
{
    return index < static_cast<int>(FLayPrices.size())
        ? FLayPrices[static_cast<std::size_t>(index)].BFOdds
        : 0.0;
}

double TBaseContender::LayLevelAmount(int index) const
{
    return index < static_cast<int>(FLayPrices.size())
        ? FLayPrices[static_cast<std::size_t>(index)].Amount
        : 0.0;
}

// ---------------------------------------------------------------------------
// TContender

void TContender::Assign(const TBaseContender& source)
{
    if (&source == this)
        return;
    TBaseContender::Assign(source);
    AssignBasicData(source);
    const auto* other = dynamic_cast<const TContender*>(&source);
    if (!other)
        return;
    FStartPos = other->FStartPos;
    FDefPos = other->FDefPos;
    FProfitLoss = other->FProfitLoss;
    FPLIfWin = other->FPLIfWin;
    FPLIfPlace = other->FPLIfPlace;
    FPLIfLose = other->FPLIfLose;
    FLastPriceMatched = other->FLastPriceMatched;
    FTotalAmountMatched = other->FTotalAmountMatched;
    FLastAmountTraded = other->FLastAmountTraded;
    FCurrAmountTraded = other->FCurrAmountTraded;
    FReductionFactor = other->FReductionFactor;
    FFavNumber = other->FFavNumber;
    FFarSP = other->FFarSP;
    FNearSP = other->FNearSP;
    FActualSP = other->FActualSP;
    FStatus = other->FStatus;
}

std::unique_ptr<TBaseContender> TContender::Clone() const
{
    auto copy = std::make_unique<TContender>();
    copy->Assign(*this);
    return copy;
}

void TContender::AssignBasicData(const TBaseContender& source)
{
    const auto* other = dynamic_cast<const TContender*>(&source);
    if (!other || other == this)
        return;
    // The handicap is copied as it is, not through the tolerant setter; a
    // changed name or handicap must not leave the old display name cached.
    if (FHandicap != other->FHandicap || FContenderName != other->FContenderName)
        FSelectionNameToDraw.clear();
    FContenderId = other->FContenderId;
    FHandicap = other->FHandicap;
    FContenderName = other->FContenderName;
    FSortPriority = other->FSortPriority;
}

QString TContender::GetSelectionNameToDraw() const
{
    if (FSelectionNameToDraw.isEmpty()) {
        FSelectionNameToDraw = CompareDouble(FHandicap, 0) == 0
            ? FContenderName
            : FContenderName + FormatHandicapText(FHandicap);
    }
    return FSelectionNameToDraw;
}

void TContender::SetContenderName(const QString& value)
{
    if (value == FContenderName)
        return;
    FContenderName = value;
    FSelectionNameToDraw.clear();
}

void TContender::SetHandicap(double value)
{
    if (CompareDouble(value, FHandicap) == 0)
        return;
    FHandicap = value;
    FSelectionNameToDraw.clear();
}

void TContender::SetFavNumber(int value)
{
    if (value != FFavNumber)
        FFavNumber = value;
}

// ---------------------------------------------------------------------------
// TExtContender

TExtContender::TExtContender() = default;
TExtContender::~TExtContender() = default;

void TExtContender::Assign(const TBaseContender& source)
{
    if (&source == this)
        return;
    TContender::Assign(source);
    AssignExtData(source);
}

std::unique_ptr<TBaseContender> TExtContender::Clone() const
{
    auto copy = std::make_unique<TExtContender>();
    copy->Assign(*this);
    return copy;
}

void TExtContender::AssignExtData(const TBaseContender& source)
{
    const auto* other = dynamic_cast<const TExtContender*>(&source);
    if (!other || other == this)
        return;
    FSaddleclothNumber = other->FSaddleclothNumber;
    FStallDraw = other->FStallDraw;
    FPicUrl = other->FPicUrl;
    FPicDescr = other->FPicDescr;
    FJockeyName = other->FJockeyName;
    FTrainer = other->FTrainer;
    FAgeWeight = other->FAgeWeight;
    FForm = other->FForm;
    FDaysSinceLastRun = other->FDaysSinceLastRun;
    FJockeyClaim = other->FJockeyClaim;
    FWearing = other->FWearing;
    SetPic(other->Pic());
}

void TExtContender::SetPic(const TRunnerPicture* value)
{
    if (!value) {
        FPic.reset();
        return;
    }
    if (value == FPic.get())
        return;
    if (!FPic)
        FPic = std::make_unique<TRunnerPicture>();
    *FPic = *value;
}

// ---------------------------------------------------------------------------
// Handicap texts

namespace {

bool IsWholeOrHalf(double value)
{
    const double doubled = value * 2;
    return std::fabs(doubled - std::round(doubled)) < 1e-9;
}

} // namespace

QString FormatHandicapNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    if (std::fabs(value - std::round(value)) < 1e-9)
        return QString::number(static_cast<qint64>(std::round(value))) + QLatin1String(".0");
    // One decimal, a half rounding away from zero.
    const double rounded = std::round(value * 10) / 10;
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 1);
}

QString FormatHandicapText(double handicap)
{
    const double a = std::fabs(handicap);
    const QString sign = handicap > 0 ? QStringLiteral("+") : QStringLiteral("-");
    QString text;
    if (IsWholeOrHalf(a))
        text = sign + FormatHandicapNumber(a);
    else
        text = sign + FormatHandicapNumber(a - 0.25) + QLatin1Char('&') + sign
            + FormatHandicapNumber(a + 0.25);
    return QLatin1Char(' ') + text;
}

// ---------------------------------------------------------------------------
// Lists of selections

void CopyContenderList(const TContenderList& source, TContenderList& target)
{
    if (&source == &target)
        return;
    target.clear();
    target.reserve(source.size());
    for (const auto& item : source)
        if (item)
            target.push_back(item->Clone());
}

std::size_t FindContenderIndex(const TContenderList& list, qint32 selectionId, double handicap)
{
    for (std::size_t at = 0; at < list.size(); ++at) {
        const TContender* contender = list[at] ? list[at]->AsContender() : nullptr;
        if (contender && contender->ContenderId() == selectionId
            && CompareDouble(contender->Handicap(), handicap) == 0)
            return at;
    }
    return list.size();
}

TContender* FindContender(const TContenderList& list, qint32 selectionId, double handicap)
{
    const std::size_t at = FindContenderIndex(list, selectionId, handicap);
    return at < list.size() ? list[at]->AsContender() : nullptr;
}

TContender* FindContenderByName(const TContenderList& list, const QString& name)
{
    for (const auto& item : list) {
        auto* contender = dynamic_cast<TContender*>(item.get());
        if (contender && contender->GetSelectionNameToDraw().compare(name, Qt::CaseInsensitive) == 0)
            return contender;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Sort orders

namespace {

int CompareInt(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Equal when the two differ by no more than a relative 1e-12 (at least
// 1e-12): the values are the same number up to rounding.
int CompareSameValue(double a, double b)
{
    const double epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    if (std::fabs(a - b) <= epsilon)
        return 0;
    return a < b ? -1 : 1;
}

int ThenStartPos(int result, const TContender* A, const TContender* B)
{
    return result != 0 ? result : CompareInt(A->StartPos(), B->StartPos());
}

double MissingAs(double price, double missing)
{
    return price < 1 ? missing : price;
}

// A starting price of 1 or less is no price and sorts after every real one.
int CompareSP(double a, double b)
{
    const bool aMissing = a <= 1;
    const bool bMissing = b <= 1;
    if (aMissing || bMissing)
        return aMissing == bMissing ? 0 : (aMissing ? 1 : -1);
    return CompareSameValue(a, b);
}

int CompareSPs(double a1, double a2, double a3, double b1, double b2, double b3)
{
    int result = CompareSP(a1, b1);
    if (result == 0)
        result = CompareSP(a2, b2);
    if (result == 0)
        result = CompareSP(a3, b3);
    return result;
}

int IntOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Race-card keys count only when both runners carry a race card.
template <typename Key>
int CompareRaceCard(const TContender* A, const TContender* B, Key key)
{
    const auto* extA = dynamic_cast<const TExtContender*>(A);
    const auto* extB = dynamic_cast<const TExtContender*>(B);
    const int result = extA && extB ? CompareInt(key(extA), key(extB)) : 0;
    return ThenStartPos(result, A, B);
}

} // namespace

int CompareByBestBackPrice(const TContender* A, const TContender* B)
{
    const double priceA = A->BackOdd3();
    const double priceB = B->BackOdd3();
    const bool hasA = CompareDouble(priceA, 0) != 0;
    const bool hasB = CompareDouble(priceB, 0) != 0;
    if (priceA > 0 && priceB > 0) {
        // Prices compare on their hundredths key: the same as a comparison
        // within 0.001 for every ladder price, and a consistent order for the
        // sort.
        return ThenStartPos(CompareInt(OddsKey(priceA), OddsKey(priceB)), A, B);
    }
    if (!hasA && hasB)
        return -1;
    if (hasA && !hasB)
        return 1;
    return 0;
}

int CompareByDefPos(const TContender* A, const TContender* B)
{
    return CompareInt(A->DefPos(), B->DefPos());
}

int CompareByStartPos(const TContender* A, const TContender* B)
{
    return CompareInt(A->StartPos(), B->StartPos());
}

int CompareByBackPrice(const TContender* A, const TContender* B)
{
    return ThenStartPos(
        CompareSameValue(MissingAs(A->BackOdd3(), 1), MissingAs(B->BackOdd3(), 1)), A, B);
}

int CompareByLayPrice(const TContender* A, const TContender* B)
{
    return ThenStartPos(
        CompareSameValue(MissingAs(A->LayOdd1(), 1000.01), MissingAs(B->LayOdd1(), 1000.01)), A,
        B);
}

int CompareByLastPriceMatched(const TContender* A, const TContender* B)
{
    return ThenStartPos(CompareSameValue(MissingAs(A->LastPriceMatched(), 1000.01),
                                         MissingAs(B->LastPriceMatched(), 1000.01)),
                        A, B);
}

int CompareByName(const TContender* A, const TContender* B)
{
    const int result = A->GetSelectionNameToDraw().compare(B->GetSelectionNameToDraw(),
                                                           Qt::CaseSensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareByTotalMatched(const TContender* A, const TContender* B)
{
    return ThenStartPos(CompareSameValue(A->TotalAmountMatched(), B->TotalAmountMatched()), A, B);
}

int CompareByStallDraw(const TContender* A, const TContender* B)
{
    return CompareRaceCard(A, B, [](const TExtContender* c) { return IntOrZero(c->StallDraw()); });
}

int CompareBySaddlecloth(const TContender* A, const TContender* B)
{
    return CompareRaceCard(A, B,
                           [](const TExtContender* c) { return IntOrZero(c->SaddleclothNumber()); });
}

int CompareByDaysSinceLastRun(const TContender* A, const TContender* B)
{
    return CompareRaceCard(A, B, [](const TExtContender* c) { return c->DaysSinceLastRun(); });
}

int CompareByNearSP(const TContender* A, const TContender* B)
{
    return ThenStartPos(CompareSPs(A->NearSP(), A->FarSP(), A->ActualSP(), B->NearSP(), B->FarSP(),
                                   B->ActualSP()),
                        A, B);
}

int CompareByFarSP(const TContender* A, const TContender* B)
{
    return ThenStartPos(CompareSPs(A->FarSP(), A->NearSP(), A->ActualSP(), B->FarSP(), B->NearSP(),
                                   B->ActualSP()),
                        A, B);
}

int CompareByActualSP(const TContender* A, const TContender* B)
{
    return ThenStartPos(CompareSPs(A->ActualSP(), A->NearSP(), A->FarSP(), B->ActualSP(),
                                   B->NearSP(), B->FarSP()),
                        A, B);
}

// The descending twins.
int CompareByDefPosDesc(const TContender* A, const TContender* B)
{
    return -CompareByDefPos(A, B);
}

int CompareByStartPosDesc(const TContender* A, const TContender* B)
{
    return -CompareByStartPos(A, B);
}

int CompareByBackPriceDesc(const TContender* A, const TContender* B)
{
    return -CompareByBackPrice(A, B);
}

int CompareByLayPriceDesc(const TContender* A, const TContender* B)
{
    return -CompareByLayPrice(A, B);
}

int CompareByLastPriceMatchedDesc(const TContender* A, const TContender* B)
{
    return -CompareByLastPriceMatched(A, B);
}

int CompareByNameDesc(const TContender* A, const TContender* B)
{
    return -CompareByName(A, B);
}

int CompareByTotalMatchedDesc(const TContender* A, const TContender* B)
{
    return -CompareByTotalMatched(A, B);
}

int CompareByStallDrawDesc(const TContender* A, const TContender* B)
{
    return -CompareByStallDraw(A, B);
}

int CompareBySaddleclothDesc(const TContender* A, const TContender* B)
{
    return -CompareBySaddlecloth(A, B);
}

int CompareByDaysSinceLastRunDesc(const TContender* A, const TContender* B)
{
    return -CompareByDaysSinceLastRun(A, B);
}

int CompareByNearSPDesc(const TContender* A, const TContender* B)
{
    return -CompareByNearSP(A, B);
}

int CompareByFarSPDesc(const TContender* A, const TContender* B)
{
    return -CompareByFarSP(A, B);
}

int CompareByActualSPDesc(const TContender* A, const TContender* B)
{
    return -CompareByActualSP(A, B);
}

namespace {

// A stable bottom-up merge sort. Every step is bounded by the indices alone,
// so an inconsistent comparison can give an odd order but never reads out of
// range (std::sort can).
template <typename T, typename Less>
void MergeSort(std::vector<T>& items, Less itemBefore)
{
    const std::size_t count = items.size();
    if (count < 2)
        return;
    std::vector<T> buffer(count);
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t lo = 0; lo < count; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, count);
            const std::size_t hi = std::min(lo + 2 * width, count);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi) {
                // Take from the right run only when it strictly comes first,
                // so equal items keep their order.
                if (itemBefore(items[j], items[i]))
                    buffer[k++] = std::move(items[j++]);
                else
                    buffer[k++] = std::move(items[i++]);
            }
            while (i < mid)
                buffer[k++] = std::move(items[i++]);
            while (j < hi)
                buffer[k++] = std::move(items[j++]);
        }
        items.swap(buffer);
    }
}

} // namespace

void SortContenders(std::vector<TContender*>& list, TContenderCompare compare)
{
    MergeSort(list, [compare](TContender* a, TContender* b) { return compare(a, b) < 0; });
}

void SortContenders(TContenderList& list, TContenderCompare compare)
{
    // Runners first, sorted; anything else keeps its order behind them.
    auto firstOther = std::stable_partition(list.begin(), list.end(), [](const auto& item) {
        return dynamic_cast<const TContender*>(item.get()) != nullptr;
    });
    std::vector<std::unique_ptr<TBaseContender>> runners;
    runners.reserve(static_cast<std::size_t>(firstOther - list.begin()));
    for (auto it = list.begin(); it != firstOther; ++it)
        runners.push_back(std::move(*it));
    MergeSort(runners, [compare](const std::unique_ptr<TBaseContender>& a,
                                 const std::unique_ptr<TBaseContender>& b) {
        return compare(static_cast<const TContender*>(a.get()),
                       static_cast<const TContender*>(b.get()))
            < 0;
    });
    std::move(runners.begin(), runners.end(), list.begin());
}
