/*
 * Finds the small exchange bets in a text of place instructions and tests whether their profit
 * survives rounding to whole cents. HasSmallBets and CheckSmallBets both read the text line by
 * line through DecodeSmallBet, against the account's minimum size at the time of the call.
 * CheckSmallBets then puts each small bet to CheckProfitRatio and throws one error for all that
 * fail.
 */
#include <market/small_bets.h>

#include <market/bet_requests.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/trading_words.h>

#include <QStringList>

#include <cmath>

namespace {

const QString InvalidRatioMessage = QStringLiteral("Invalid Profit (or Liability) Ratio.");

// The line as a small exchange bet; false for any other line. Raises the
// decoder's error for a line it cannot read.
bool DecodeSmallBet(const QString& line, double minBetSize, TPlaceInstruction& bet)
{
    if (!DecodePlaceInstruction(line, bet))
        return false;
    if (bet.Category != bcE)
        return false;
    return CompareDouble(bet.Size, minBetSize) == -1;
}

} // namespace

ESmallBetError::ESmallBetError(const QString& Msg, const QString& ASmallBets)
    : ExceptionOf(Msg)
    , FSmallBets(ASmallBets)
{
}

bool HasSmallBets(const QString& ABetsToPlace)
{
    const double minBetSize = GetAccountMinBetSize();
    TPlaceInstruction bet;
    for (const QString& line : SplitRecordLines(ABetsToPlace)) {
        // Stops at the first small bet, so later lines are not decoded and cannot raise.
        if (DecodeSmallBet(line, minBetSize, bet))
            return true;
    }
    return false;
}

void CheckSmallBets(const IPlaceReq& APlaceReq)
{
    const double minBetSize = GetAccountMinBetSize();
    const QString symbol = GetAccountCurrencySymbol();
    QStringList rejected;
    TPlaceInstruction bet;
    for (const QString& line : SplitRecordLines(APlaceReq.BetsToPlace())) {
        if (!DecodeSmallBet(line, minBetSize, bet))
            continue;
        if (CheckProfitRatio(bet.Size, bet.Price))
            continue;
        // Collected rather than thrown at once, so that the error names every failing bet.
        rejected.append(QStringLiteral("%1 %2 @ %3")
                            .arg(BidTypeWord(bet.Side), symbol + FormatDecimal2(bet.Size),
                                 FormatDecimal2(bet.Price)));
    }
    if (!rejected.isEmpty())
        throw ESmallBetError(InvalidRatioMessage, rejected.join(QStringLiteral(", ")));
}

bool CheckProfitRatio(double Stake, double Price)
{
    const double exact = (Price - 1) * Stake;
    // nearbyint rounds an exact half to the even neighbour.
    const double rounded = std::nearbyint(100 * exact) / 100;
    // Leaves before the divisions below when the amount rounds to zero, as 0.004 does.
    if (CompareDouble(rounded, 0.01) == -1)
        return false;
    double low = 0;
    double high = 0;
    if (exact < rounded) {
        low = 100 * exact / rounded - 100;
        high = 100 * rounded / exact - 100;
    } else {
        low = 100 * rounded / exact - 100;
        high = 100 * exact / rounded - 100;
    }
    // For 0.63 at 1.02 the exact 0.0126 rounds to 0.01, so low is about -20.6 and the bet fails;
    // 0.55 at 1.02 gives 0.011 and 0.01, about -9.1 and 10, and passes.
    return low >= -20.001 && high <= 25.001;
}
