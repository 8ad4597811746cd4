/*
 * Turns enumeration values into fixed words and back by their place in a table. Two templates do
 * the work, WordOf by index and FindWord by search, and the public functions choose the table. The
 * sort order words stand apart: they go through TranslateText and are then kept.
 */
#include <model/trading_words.h>

#include <model/translation.h>

#include <array>

namespace {

// The entries must follow the order of the enumeration, as the index is the ordinal: btLay is 1
// and gives L.
constexpr QLatin1String BidTypeWords[] = {QLatin1String("B"), QLatin1String("L")};
constexpr QLatin1String BetPersistenceWords[] = {QLatin1String("NONE"), QLatin1String("IP"),
                                                 QLatin1String("SP")};
constexpr QLatin1String BetCategoryWords[] = {QLatin1String("E"), QLatin1String("MOC"),
                                              QLatin1String("LOC")};
// Both Asian handicap kinds share one caption.
constexpr QLatin1String BettingTypeCaptions[] = {
    QLatin1String("Unknown"),      QLatin1String("Odds Betting"),
    QLatin1String("Line Betting"), QLatin1String("Range Betting"),
    QLatin1String("Asian Handicap Betting"), QLatin1String("Asian Handicap Betting"),
    QLatin1String("Fixed Odds Betting")};

// N is taken from the table itself; a value past its end gives a null string instead of a read
// outside the table.
template <typename E, std::size_t N>
QString WordOf(const QLatin1String (&words)[N], E value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString(words[index]) : QString();
}

// The first match wins, so a table with a repeated word, such as BettingTypeCaptions, would give
// the lower ordinal. An empty word matches nothing in these tables.
template <typename E, std::size_t N>
bool FindWord(const QLatin1String (&words)[N], const QString& word, E& value,
              Qt::CaseSensitivity cs)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (word.compare(words[i], cs) == 0) {
            value = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

} // namespace

QString BidTypeWord(TBidType value)
{
    return WordOf(BidTypeWords, value);
}

QString BetPersistenceWord(TBetPersistence value)
{
    return WordOf(BetPersistenceWords, value);
}

QString BetCategoryWord(TBetCategory value)
{
    return WordOf(BetCategoryWords, value);
}

QString BettingTypeCaption(TBettingType value)
{
    return WordOf(BettingTypeCaptions, value);
}

const QString& SortOrderWord(TSortOrder value)
{
    static const std::array<QString, 2> words = {TranslateText(QStringLiteral("Asc")),
                                                 TranslateText(QStringLiteral("Desc"))};
    // Every value but soDesc gives the first word, so the index stays inside the array.
    return words[value == soDesc ? 1 : 0];
}

bool TryBidTypeFromWord(const QString& word, TBidType& value, Qt::CaseSensitivity cs)
{
    return FindWord(BidTypeWords, word, value, cs);
}

bool TryBetPersistenceFromWord(const QString& word, TBetPersistence& value,
                               Qt::CaseSensitivity cs)
{
    return FindWord(BetPersistenceWords, word, value, cs);
}

bool TryBetCategoryFromWord(const QString& word, TBetCategory& value, Qt::CaseSensitivity cs)
{
    return FindWord(BetCategoryWords, word, value, cs);
}
