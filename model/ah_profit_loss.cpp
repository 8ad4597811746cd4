#include <model/ah_profit_loss.h>

#include <model/betting_math.h>
#include <model/bets.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/thread_holders.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr QChar AHSeparator = u';';

// A bet reduced to what its result depends on. Win is the profit when it wins
// (stake x (price - 1)); Stake what it loses; Sign 1 for a back bet, -1 for a
// lay bet.
struct TAHBet {
    double Handicap = 0;
    double Win = 0;
    double Stake = 0;
    double Sign = 1;
    bool Matched = false;
};

class TRangeTable {
public:
    explicit TRangeTable(bool doubleLine) : FDoubleLine(doubleLine) {}

    void AddBet(const TAHBet& bet);
    std::vector<TResInfo> Merge() const;

private:
    void AddRange(qint64 from, qint64 thru, double value, bool matched);
    void AddWholeLine(double handicap, const TAHBet& bet, double part);
    void AddHalfLine(double handicap, const TAHBet& bet, double part);

    bool FDoubleLine;
    std::vector<TResInfo> FRanges;
};

bool SameValue(double a, double b)
{
    return CompareDouble(a, b) == 0;
}

// The handicap's integer part, rounded towards zero after a nudge of 0.05 away
// from it, so that 1.9999 counts as 2.
qint64 IntegerPart(double handicap)
{
    // A handicap far outside any goal count would overflow the range ends.
    if (!std::isfinite(handicap) || std::abs(handicap) > 1.0e6)
        throw Exception(QStringLiteral("Invalid Handicap!"));
    return static_cast<qint64>(handicap > 0 ? std::trunc(handicap + 0.05)
                                            : std::trunc(handicap - 0.05));
}

void TRangeTable::AddRange(qint64 from, qint64 thru, double value, bool matched)
{
    TResInfo range;
    range.From = static_cast<qint32>(std::clamp<qint64>(from, AHMinusInfinity, AHPlusInfinity));
    range.Thru = static_cast<qint32>(std::clamp<qint64>(thru, AHMinusInfinity, AHPlusInfinity));
    range.PL = matched ? value : 0;
    // An unmatched bet may still be matched: its loss counts in the worst case,
    // its gain does not.
    range.WorstCase = matched || value < 0 ? value : 0;
    FRanges.push_back(range);
}

void TRangeTable::AddWholeLine(double handicap, const TAHBet& bet, double part)
{
    const qint64 m = IntegerPart(handicap);
    AddRange(1 - m, AHPlusInfinity, bet.Win * part * bet.Sign, bet.Matched);
    AddRange(-m, -m, 0, bet.Matched);  // the stake is returned
    AddRange(AHMinusInfinity, -m - 1, -bet.Stake * part * bet.Sign, bet.Matched);
}

void TRangeTable::AddHalfLine(double handicap, const TAHBet& bet, double part)
{
    const qint64 m = IntegerPart(handicap);
    const qint64 n = handicap < 0 ? 1 : 0;
    AddRange(n - m, AHPlusInfinity, bet.Win * part * bet.Sign, bet.Matched);
    AddRange(AHMinusInfinity, -m - 1 + n, -bet.Stake * part * bet.Sign, bet.Matched);
}

void TRangeTable::AddBet(const TAHBet& bet)
{
    const double h = bet.Handicap;
    const qint64 m = IntegerPart(h);
    if (!FDoubleLine) {
        AddRange(-m, AHPlusInfinity, bet.Win * bet.Sign, bet.Matched);
        AddRange(AHMinusInfinity, -m - 1, -bet.Stake * bet.Sign, bet.Matched);
        return;
    }
    const double u = std::abs(h - static_cast<double>(m));
    if (SameValue(u, 0)) {
        AddWholeLine(h, bet, 1);
    } else if (SameValue(u, 0.5)) {
        AddHalfLine(h, bet, 1);
    } else if (SameValue(u, 0.25)) {
        // A quarter line is half the stake on each of the two lines beside it.
        if (h >= 0) {
            AddWholeLine(h - 0.25, bet, 0.5);
            AddHalfLine(h + 0.25, bet, 0.5);
        } else {
            AddWholeLine(h + 0.25, bet, 0.5);
            AddHalfLine(h - 0.25, bet, 0.5);
        }
    } else if (SameValue(u, 0.75)) {
        if (h >= 0) {
            AddHalfLine(h - 0.25, bet, 0.5);
            AddWholeLine(h + 0.25, bet, 0.5);
        } else {
            AddHalfLine(h + 0.25, bet, 0.5);
            AddWholeLine(h - 0.25, bet, 0.5);
        }
    } else {
        throw Exception(QStringLiteral("Invalid Handicap!"));
    }
}

std::vector<TResInfo> TRangeTable::Merge() const
{
    std::set<qint32> bounds;
    std::set<qint32> thrus;
    for (const TResInfo& r : FRanges) {
        bounds.insert(r.From);
        bounds.insert(r.Thru);
        thrus.insert(r.Thru);
    }
    std::vector<TResInfo> result;
    if (bounds.empty())
        return result;
    qint64 p = *bounds.begin();
    for (qint32 t : bounds) {
        if (!thrus.count(t))
            continue;
        TResInfo merged;
        merged.From = static_cast<qint32>(p);
        merged.Thru = t;
        for (const TResInfo& r : FRanges) {
            if (r.From <= p && r.Thru >= t) {
                merged.PL += r.PL;
                merged.WorstCase += r.WorstCase;
            }
        }
        result.push_back(merged);
        p = static_cast<qint64>(t) + 1;
    }
    return result;
}

TAHBet ToAHBet(const TSingleBet& bet, qint32 selectionId, bool doubleLine)
{
    TAHBet result;
    result.Handicap = bet.Handicap();
    result.Stake = bet.Stake();
    result.Win = bet.Stake() * (bet.Odds() - 1);
    result.Sign = bet.BidType() == btBack ? 1 : -1;
    result.Matched = bet.Matched();
    if (doubleLine && bet.ContenderId() != selectionId) {
        // A bet on the opponent is the opposite bet on this selection at the
        // opposite handicap: backing the opponent for S at O is laying this
        // selection for S x (O - 1) at O / (O - 1), which wins S and risks
        // S x (O - 1). Taken directly, so a price of 1 divides by nothing.
        result.Handicap = -result.Handicap;
        std::swap(result.Win, result.Stake);
        result.Sign = -result.Sign;
    }
    return result;
}

QString BoundText(qint32 value, bool doubleLine)
{
    if (value == AHMinusInfinity)
        return doubleLine ? QStringLiteral("-INF") : QStringLiteral("0");
    if (value == AHPlusInfinity)
        return doubleLine ? QStringLiteral("INF") : QStringLiteral("0");
    return QString::number(value);
}

double BoundValue(const QString& field)
{
    const QString text = field.trimmed();
    if (text == QLatin1String("INF"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-INF"))
        return -std::numeric_limits<double>::infinity();
    return LocaleStrToFloatDef(text, 0);
}

}  // namespace

std::vector<TResInfo> CalcAHProfitLossRanges(qint32 selectionId, TBettingType bettingType,
                                             const TSingleBets& bets,
                                             const TSingleBets* extraBets)
{
    const bool doubleLine = bettingType == mtAHDouble;
    TRangeTable table(doubleLine);
    for (const auto& bet : bets)
        table.AddBet(ToAHBet(*bet, selectionId, doubleLine));
    if (extraBets)
        for (const auto& bet : *extraBets)
            table.AddBet(ToAHBet(*bet, selectionId, doubleLine));
    return table.Merge();
}

QString EncodeAHOutcomeRecord(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, const TResInfo& range)
{
    const bool doubleLine = bettingType == mtAHDouble;
    QString thru = BoundText(range.Thru, doubleLine);
    if (!doubleLine && range.From == AHMinusInfinity && range.Thru != AHPlusInfinity)
        thru = QString::number(static_cast<qint64>(range.Thru) + 1);
    // The name is a free text: a ";" in it must not shift the later fields.
    return TRecordWriter(AHSeparator, false)
        .Int(selectionId)
        .FreeText(selectionName)
        .Number(range.PL)
        .Int(0)
        .Number(range.WorstCase)
        .Int(0)
        .Text(BoundText(range.From, doubleLine))
        .Text(thru)
        .Result();
}

QString CalcAHProfitLossTable(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, const TSingleBets& bets,
                              const TSingleBets* extraBets)
{
    QStringList records;
    for (const TResInfo& range : CalcAHProfitLossRanges(selectionId, bettingType, bets, extraBets))
        records.append(EncodeAHOutcomeRecord(selectionName, selectionId, bettingType, range));
    return records.join(QLatin1String("\r\n"));
}

QString CalcAHProfitLossTable(const QString& selectionName, qint32 selectionId,
                              TBettingType bettingType, TThreadSingleBets& marketBets,
                              const TSingleBets* extraBets)
{
    // Only the matched bets of the market; what may still be matched comes
    // in through the extra bets.
    TSingleBets matched;
    {
        auto bets = marketBets.ReadLocked();
        if (bets.get()) {
            for (const auto& bet : *bets)
                if (bet->Matched())
                    matched.Add()->Assign(*bet);
        }
    }
    return CalcAHProfitLossTable(selectionName, selectionId, bettingType, matched, extraBets);
}

bool DecodeAHOutcomeRecord(const QString& line, qint32& selectionId, QString& name, double& pl,
                           double& field4, double& worstCase, double& field6, double& from,
                           double& thru)
{
    const TRecordReader r(line, AHSeparator);
    if (!r.HasAtLeast(8))
        return false;
    // Read every field before storing any, so a bad number leaves the outputs alone.
    const qint32 id = r.Int(0);
    const double plValue = r.Number(2);
    const double field4Value = r.Number(3);
    const double worstCaseValue = r.Number(4);
    selectionId = id;
    name = r.FreeTextUntrimmed(1);
    pl = plValue;
    field4 = field4Value;
    worstCase = worstCaseValue;
    field6 = r.NumberDef(5);
    from = BoundValue(r.Raw(6));
    thru = BoundValue(r.Raw(7));
    return true;
}
