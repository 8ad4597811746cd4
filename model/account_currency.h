#pragma once

#include <QString>

// The currency of the user's exchange account: its code ("GBP"), the symbol put
// before amounts and the exchange's minimum bet size in that currency. The
// session stores them after login; any thread may read them.

// Copies of the texts (empty before the session has stored them).
QString GetAccountCurrencyCode();
QString GetAccountCurrencySymbol();
void SetAccountCurrencyCode(const QString& code);
void SetAccountCurrencySymbol(const QString& symbol);

// The minimum bet size, read and written whole (0 until the session stores it).
double GetAccountMinBetSize();
void SetAccountMinBetSize(double value);
