#pragma once

#include <model/exception.h>

#include <QString>

class IPlaceReq;

// A small bet is an exchange bet whose stake is below the account's minimum
// bet size. The exchange accepts one only when its profit (back) or liability
// (lay), rounded to whole cents, stays close to the exact amount; the
// transaction queue checks every place request before it is sent.

// An error about small bets, carrying the list of the bets concerned
// ("B £0.1 @ 1.07, L £0.63 @ 1.02"), which the owner shows to the user.
class ESmallBetError : public ExceptionOf<ESmallBetError> {
public:
    ESmallBetError(const QString& Msg, const QString& ASmallBets);

    const QString& SmallBets() const { return FSmallBets; }

private:
    QString FSmallBets;
};

// Whether any line of a text of place instructions is a small exchange bet.
// Lines with fewer than 8 fields and bets on the starting price are not
// examined; a line with an unknown side, persistence or category raises the
// decoder's error. With a minimum bet size of 0 (account not read yet) no
// bet is small.
bool HasSmallBets(const QString& ABetsToPlace);

// Tests every small bet of the request's BetsToPlace with CheckProfitRatio;
// when any fails, raises ESmallBetError "Invalid Profit (or Liability) Ratio."
// listing the failing bets as "<side> <symbol><stake> @ <price>" joined by
// ", ".
void CheckSmallBets(const IPlaceReq& APlaceReq);

// Whether the profit (liability) of a bet, (Price - 1) * Stake, rounded to
// whole cents (half to even) is non-zero and the smaller of the two amounts
// is at least 80 % of the larger one (within 0.001 %).
bool CheckProfitRatio(double Stake, double Price);
