/*
 * Pins the fixed words of the trading enums in both directions, enum to word and word to enum, and
 * checks that TranslateText hands its argument back. The words are compared as exact literals, so
 * changing one in the model fails here.
 */
#include <model/trading_words.h>
#include <model/translation.h>

#include <gtest/gtest.h>

TEST(TradingWords, WordsByOrdinal)
{
    EXPECT_EQ(BidTypeWord(btBack), QStringLiteral("B"));
    EXPECT_EQ(BidTypeWord(btLay), QStringLiteral("L"));
    EXPECT_EQ(BetPersistenceWord(bpNone), QStringLiteral("NONE"));
    EXPECT_EQ(BetPersistenceWord(bpIP), QStringLiteral("IP"));
    EXPECT_EQ(BetPersistenceWord(bpSP), QStringLiteral("SP"));
    EXPECT_EQ(BetCategoryWord(bcE), QStringLiteral("E"));
    EXPECT_EQ(BetCategoryWord(bcMoC), QStringLiteral("MOC"));
    EXPECT_EQ(BetCategoryWord(bcLoC), QStringLiteral("LOC"));
    // Indexed by ordinal, so the order must follow TBettingType; entries 4 and 5 share one
    // caption.
    const char* captions[] = {"Unknown",        "Odds Betting",
                              "Line Betting",   "Range Betting",
                              "Asian Handicap Betting", "Asian Handicap Betting",
                              "Fixed Odds Betting"};
    for (int i = mtUnknown; i <= mtFixedOdds; ++i)
        EXPECT_EQ(BettingTypeCaption(static_cast<TBettingType>(i)), QLatin1String(captions[i]));
    EXPECT_EQ(SortOrderWord(soAsc), QStringLiteral("Asc"));
    EXPECT_EQ(SortOrderWord(soDesc), QStringLiteral("Desc"));
    // An ordinal outside the table has no word.
    EXPECT_EQ(BidTypeWord(static_cast<TBidType>(7)), QString());
}

TEST(TradingWords, ReadingAWord)
{
    // Starting from bpSP shows that the successful call is what sets bpIP.
    TBetPersistence persistence = bpSP;
    EXPECT_TRUE(TryBetPersistenceFromWord(QStringLiteral("IP"), persistence));
    EXPECT_EQ(persistence, bpIP);
    EXPECT_FALSE(TryBetPersistenceFromWord(QStringLiteral("ip"), persistence));
    EXPECT_EQ(persistence, bpIP); // untouched
    EXPECT_TRUE(TryBetPersistenceFromWord(QStringLiteral("none"), persistence, Qt::CaseInsensitive));
    EXPECT_EQ(persistence, bpNone);
    // Blanks are not trimmed: a leading space is enough to reject a known word.
    EXPECT_FALSE(TryBetPersistenceFromWord(QStringLiteral(" SP"), persistence));

    TBidType side = btBack;
    EXPECT_TRUE(TryBidTypeFromWord(QStringLiteral("L"), side));
    EXPECT_EQ(side, btLay);
    EXPECT_FALSE(TryBidTypeFromWord(QStringLiteral("BACK"), side));

    TBetCategory category = bcE;
    EXPECT_TRUE(TryBetCategoryFromWord(QStringLiteral("LOC"), category));
    EXPECT_EQ(category, bcLoC);
    // A null string matches no category.
    EXPECT_FALSE(TryBetCategoryFromWord(QString(), category));
}

TEST(Translation, TextsPassUnchanged)
{
    // A null text, a plain one, and one with non-ASCII letters and a %1 placeholder, which must
    // come back unfilled.
    for (const QString& text : {QString(), QStringLiteral("Stop Loss"), QStringLiteral("Ünïcødé %1")})
        EXPECT_EQ(TranslateText(text), text);
}
