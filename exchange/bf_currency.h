#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One currency of the exchange with its smallest stakes.
struct TBFCurrency {
    QString Code;
    QString Name;
    QString Sign;
    double MinBetSize = 0; // smallest stake the exchange accepts
    double MinBSPLiab = 0; // smallest liability of a starting-price lay bet
    double RateGBP = 0;    // never filled
};

// The exchange's currencies, in table order. Made on first use (with the
// euro sign the command line may ask for) and read-only afterwards, so any
// thread may read it.
const QList<TBFCurrency>& BFCurrencies();

// The row of `ACode` (any case): its sign, minimum stake, minimum starting-price
// liability and rate; false when the table lacks the code.
bool FindCurrencyInfo(const QString& ACode, QString& ASign, double& AMinBetSize, double& AMinBSPLiab,
                      double& ARateGBP);

// The euro sign the switch "eurosign" of `arguments` (the program first, as
// QCoreApplication::arguments gives them) asks for: "-eurosign" or
// "/eurosign", any case, optionally ":" and a character code ("128" without
// one). A code that is not a non-zero integer leaves `current`.
QString EuroSignFromArguments(const QStringList& arguments, const QString& current);
