/*
 * Pins down the currency lookup, the order of the currency table and the command-line switch for
 * the euro sign. The lookup and the switch are driven by case tables, with SCOPED_TRACE naming the
 * case that failed.
 */
#include <exchange/bf_currency.h>

#include <gtest/gtest.h>

namespace {

struct TCurrencyCase {
    const char* Asked;
    const char16_t* Sign;
    double MinBetSize;
    double MinBSPLiab;
};

TEST(BFCurrency, FindCurrencyInfoReadsTheRowOfAnyCaseOfTheCode)
{
    const TCurrencyCase cases[] = {
        {"GBP", u"\u00A3", 1, 10},  {"eur", u"\u20AC", 1, 10}, {"Usd", u"$", 1, 20},
        {"hkd", u"HK$", 10, 125},   {"AUD", u"$", 5, 30},      {"SEK", u"SEK", 15, 150},
        {"HUF", u"HUF", 400, 4000}, {"ISK", u"ISK", 350, 1750}, {"NZD", u"NZD", 2, 10},
        {"gel", u"GEL", 10, 50},
    };
    for (const TCurrencyCase& c : cases) {
        SCOPED_TRACE(c.Asked);
        QString sign;
        // No row expects -1, so a number the lookup forgot to write fails the comparisons below.
        double minBet = -1, minLiability = -1, rate = -1;
        ASSERT_TRUE(FindCurrencyInfo(QLatin1String(c.Asked), sign, minBet, minLiability, rate));
        EXPECT_EQ(sign, QString::fromUtf16(c.Sign));
        EXPECT_EQ(minBet, c.MinBetSize);
        EXPECT_EQ(minLiability, c.MinBSPLiab);
        EXPECT_EQ(rate, 0.0);
    }
    // A failed lookup returns false and must not touch the caller's values, for an unknown code as
    // for a null one.
    QString sign = QStringLiteral("untouched");
    double minBet = 7, minLiability = 7, rate = 7;
    EXPECT_FALSE(FindCurrencyInfo(QStringLiteral("XYZ"), sign, minBet, minLiability, rate));
    EXPECT_FALSE(FindCurrencyInfo(QString(), sign, minBet, minLiability, rate));
    EXPECT_EQ(sign, QStringLiteral("untouched"));
    EXPECT_EQ(minBet, 7.0);
}

TEST(BFCurrency, TheTableHasItsNineteenRowsInOrder)
{
    QStringList codes;
    for (const TBFCurrency& currency : BFCurrencies())
        codes.append(currency.Code);
    // Comparing the joined codes catches a missing, added or moved row in one check.
    EXPECT_EQ(codes.join(QLatin1Char(',')),
              QStringLiteral("GBP,EUR,USD,HKD,AUD,CAD,DKK,NOK,SEK,SGD,RON,BRL,MXN,PEN,HUF,ISK,NZD,ARS,GEL"));
    // Positions count from zero, so 7 is NOK and 13 is PEN in the list above.
    EXPECT_EQ(BFCurrencies().at(7).Name, QStringLiteral("Norwegian Kronor"));
    EXPECT_EQ(BFCurrencies().at(13).Name, QStringLiteral("Nuevo Sol"));
}

struct TSwitchCase {
    QStringList Arguments;
    QString Expected;
};

TEST(BFCurrency, TheEuroSignSwitch)
{
    const QString euro = QStringLiteral("\u20AC");
    const QString program = QStringLiteral("/opt/skelvor/skelvor");
    // The switch takes "-" or "/" and any letter case. With a number it gives that character, and
    // without a colon it gives 128. A zero, a non-number or nothing after the colon falls back to
    // the sign passed in, as do a missing prefix and a longer name. The first argument counts as
    // the program, so a switch there is ignored.
    const TSwitchCase cases[] = {
        {{program, QStringLiteral("-eurosign:164")}, QString(QChar(164))},
        {{program, QStringLiteral("/EuroSign:164")}, QString(QChar(164))},
        {{program, QStringLiteral("-eurosign")}, QString(QChar(128))},
        {{program, QStringLiteral("-bfhost:x"), QStringLiteral("/eurosign")}, QString(QChar(128))},
        {{program, QStringLiteral("-eurosign:0")}, euro},
        {{program, QStringLiteral("-eurosign:abc")}, euro},
        {{program, QStringLiteral("-eurosign:")}, euro},
        {{program, QStringLiteral("eurosign:164")}, euro},
        {{program, QStringLiteral("-eurosigns:164")}, euro},
        {{QStringLiteral("-eurosign:164")}, euro},
        {{}, euro},
    };
    for (const TSwitchCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(EuroSignFromArguments(c.Arguments, euro), c.Expected);
    }
}

} // namespace
