/*
 * Stores the values of parsed change items in reusable lists, and splits market ids into numbers.
 * Each list keeps its own count beside its vector: clearing sets only the count to zero, and
 * adding reuses the slot at the count before the vector grows. Resetting a record therefore keeps
 * the memory of its nested lists.
 */
#include "stream_changes.h"

#include <exchange/stream_line.h>

#include <QString>

#include <charconv>

// With three slots held and a count of 1, the item overwrites slot 1; at a count of 3 the vector
// grows.
void TStreamPairs::Add(const TStreamPair& item)
{
    if (FCount == FItems.size())
        FItems.push_back(item);
    else
        FItems[FCount] = item;
    ++FCount;
}

void TStreamLevels::Add(const TStreamLevel& item)
{
    if (FCount == FItems.size())
        FItems.push_back(item);
    else
        FItems[FCount] = item;
    ++FCount;
}

template <class T>
T& TStreamRecords<T>::Add()
{
    // Growth can relocate the records, so a reference from an earlier Add must not be used after
    // this.
    if (FCount == FItems.size())
        FItems.emplace_back();
    T& item = FItems[FCount++];
    // A reused slot still holds its previous item's values.
    item.Reset();
    return item;
}

template <class T>
std::size_t TStreamRecords<T>::Held() const
{
    return FItems.size();
}

template <class T>
void TStreamRecords<T>::Release()
{
    // Assigning a new vector gives the memory back, nested lists included; clear() would keep the
    // capacity.
    FItems = std::vector<T>();
    FCount = 0;
}

template <class T>
void TStreamRecords<T>::Truncate(std::size_t count)
{
    // A larger count is ignored, so stale records never come back into use.
    if (count < FCount)
        FCount = count;
}

// The template bodies are in this source file, so a record type used elsewhere needs its
// instantiation here to link.
template class TStreamRecords<TStreamRunnerDef>;
template class TStreamRecords<TStreamRunnerChange>;
template class TStreamRecords<TStreamMarketChange>;
template class TStreamRecords<TStreamOrder>;
template class TStreamRecords<TStreamOrderRunner>;

void TStreamMarketDef::Reset()
{
    Has = 0;
    EventTypeId = EventId = BetDelay = NumberOfWinners = 0;
    Status = CountryCode = Timezone = MarketTime = BettingType = MarketType = {};
    BspMarket = DiscountAllowed = TurnInPlayEnabled = PersistenceEnabled = CrossMatching = false;
    MarketBaseRate = 0;
    HasRunners = false;
    Runners.Clear();
}

void TStreamRunnerChange::Reset()
{
    Has = 0;
    Id = 0;
    Hc = Tv = Ltp = Spn = Spf = 0;
    Trd.Clear();
    Atb.Clear();
    Atl.Clear();
    Bdatb.Clear();
    Bdatl.Clear();
    Batb.Clear();
    Batl.Clear();
}

void TStreamMarketChange::Reset()
{
    // The definition is read rarely and reset when it is (Definition is
    // valid only with HasDefinition): a delta does not pay for it.
    Id = {};
    Img = false;
    HasDefinition = false;
    Runners.Clear();
}

void TStreamOrderRunner::Reset()
{
    Id = 0;
    Hc = 0;
    FullImage = false;
    Orders.Clear();
    Mb.Clear();
    Ml.Clear();
}

void TStreamOrderChange::Reset()
{
    Id = {};
    FullImage = false;
    Runners.Clear();
}

void RaiseStreamFormatError(std::string_view key, const char* problem)
{
    throw EStreamFormatError(QStringLiteral("Stream value \"%1\": %2")
                                 .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                                      QString::fromUtf8(problem)));
}

// "1.234" gives 1 and 234. "1.2.3" fails because the second number stops at a dot, as do an empty
// part and a number too big for int. exchangeId may already be set when the second part fails.
void SplitStreamMarketId(std::string_view text, int& exchangeId, int& marketId)
{
    const std::size_t dot = text.find('.');
    auto convert = [&](std::string_view part, int& number) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        return !part.empty() && error == std::errc() && end == part.data() + part.size();
    };
    if (dot == std::string_view::npos || !convert(text.substr(0, dot), exchangeId)
        || !convert(text.substr(dot + 1), marketId))
        throw EStreamFormatError(QStringLiteral("'%1' is not a valid market id")
                                     .arg(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}
