/*
 * Sets two account values for the life of an object and puts the former ones back in its
 * destructor.
 */
#pragma once

#include <model/account_currency.h>

#include <QString>

// The account's minimum bet size and currency symbol for one test.
class TAccountScope {
public:
    // The former values are read in the initialiser list, before the body overwrites them.
    TAccountScope(double minBetSize, const QString& symbol)
        : FMinBetSize(GetAccountMinBetSize())
        , FSymbol(GetAccountCurrencySymbol())
    {
        SetAccountMinBetSize(minBetSize);
        SetAccountCurrencySymbol(symbol);
    }
    ~TAccountScope()
    {
        SetAccountMinBetSize(FMinBetSize);
        SetAccountCurrencySymbol(FSymbol);
    }
    TAccountScope(const TAccountScope&) = delete;
    TAccountScope& operator=(const TAccountScope&) = delete;

private:
    double FMinBetSize;
    QString FSymbol;
};
