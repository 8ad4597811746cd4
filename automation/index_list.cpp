/*
 * Turns a written index list into list positions in two stages. TMyParser cuts the text into
 * tokens, one at a time, and TMyScaner checks their order and reports each place or range through
 * its events, which ParseIndexList collects as items. IndexListPositions then resolves these items
 * against the number of runners through ParseIndexText. The place texts stay unread until that
 * second stage, so a syntax error anywhere in the list comes before a place that cannot be read or
 * is out of range.
 */
#include <automation/index_list.h>

#include <model/exception.h>

#include <algorithm>
#include <limits>

namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsPlace(char16_t token)
{
    return token == TMyParser::toNumber || token == TMyParser::toFromEnd;
}

[[noreturn]] void RaiseItemError(const char* format, const TMyParser& parser)
{
    throw Exception(QLatin1String(format).arg(parser.TokenString()));
}

// The list position of a place; false when its text cannot be read.
bool PlacePosition(const QString& place, int count, qint64& position)
{
    int number = 0;
    bool fromEnd = false;
    if (!ParseIndexText(place, number, fromEnd) || number < 0)
        return false;
    // Both forms become zero-based: with 5 runners "3" gives 2 and "E2" gives 5 - 2 = 3. "0" gives
    // -1 and "E0" gives 5, so the caller still has to check the range.
    position = fromEnd ? qint64(count) - number : qint64(number) - 1;
    return true;
}

} // namespace

// ---- TMyParser ------------------------------------------------------------------

TMyParser::TMyParser(const QString& source)
    : FSource(source)
{
    NextToken();
}

char16_t TMyParser::NextToken()
{
    const qsizetype length = FSource.size();
    const char16_t* text = reinterpret_cast<const char16_t*>(FSource.constData());
    // Dropping everything up to 32 also keeps the kinds 0, 1 and 2 free: no character that stands
    // for itself can be mistaken for them.
    while (FPos < length && (text[FPos] <= 32 || text[FPos] >= 256))
        ++FPos;
    // Set after the skipping, so TokenString starts at the token itself and is empty once the end
    // is reached.
    FTokenStart = FPos;
    if (FPos >= length) {
        FToken = toEOF;
        return FToken;
    }
    const char16_t c = text[FPos++];
    if (IsDigit(c) || c == u'E' || c == u'e') {
        while (FPos < length && IsDigit(text[FPos]))
            ++FPos;
        FToken = IsDigit(c) ? toNumber : toFromEnd;
    } else {
        // The comma, the dash and every other character stand for themselves.
        FToken = c;
    }
    return FToken;
}

QString TMyParser::TokenString() const
{
    return FSource.mid(FTokenStart, FPos - FTokenStart);
}

// ---- TMyScaner ------------------------------------------------------------------

void TMyScaner::Parse(const QString& text)
{
    TMyParser parser(text);
    while (parser.Token() != TMyParser::toEOF) {
        if (!IsPlace(parser.Token()))
            RaiseItemError(UnknownIndexItemText, parser);
        const QString from = parser.TokenString();
        // The place was saved first because NextToken overwrites the current token; its answer
        // decides between a range and a single place.
        if (parser.NextToken() == u'-') {
            if (!IsPlace(parser.NextToken()))
                RaiseItemError(UnknownIndexItemText, parser);
            const QString to = parser.TokenString();
            parser.NextToken();
            if (FOnRange)
                FOnRange(this, from, to);
        } else if (FOnIndex) {
            FOnIndex(this, from);
        }
        // After a comma the loop may find the end, which allows "1,2,"; in "1,,2" the second comma
        // raises UnknownIndexItemText.
        if (parser.Token() == u',')
            parser.NextToken();
        else if (parser.Token() != TMyParser::toEOF)
            RaiseItemError(UnexpectedIndexItemText, parser);
    }
}

// ---- Lists and places -----------------------------------------------------------

TIndexList ParseIndexList(const QString& text)
{
    TIndexList items;
    TMyScaner scaner;
    scaner.SetOnIndex([&items](TObject*, const QString& index) {
        items.push_back(std::make_unique<TIndex>(index));
    });
    scaner.SetOnRange([&items](TObject*, const QString& fromIndex, const QString& toIndex) {
        items.push_back(std::make_unique<TRange>(fromIndex, toIndex));
    });
    scaner.Parse(text);
    return items;
}

bool ParseIndexText(const QString& text, int& number, bool& fromEnd)
{
    number = -1;
    fromEnd = false;
    if (text.isEmpty())
        return false;
    fromEnd = text.front() == QLatin1Char('E') || text.front() == QLatin1Char('e');
    // Read as a decimal integer of the kept characters: a comma or a point
    // among them makes it no integer.
    qint64 value = 0;
    bool hasDigits = false;
    for (const QChar c : text) {
        if (IsDigit(c.unicode())) {
            value = value * 10 + (c.unicode() - u'0');
            // Stopping at the first value above 2147483647 keeps the 64-bit sum from overflowing;
            // number is still -1, which PlacePosition refuses.
            if (value > std::numeric_limits<qint32>::max())
                return true;
            hasDigits = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('.')) {
            return true;
        }
    }
    // A lone "E" has no digits and keeps -1, so it scans as a place but fails when resolved.
    if (hasDigits)
        number = static_cast<int>(value);
    return true;
}

std::vector<int> IndexListPositions(const QString& text, int count,
                                    const std::function<void(int position)>& outOfRange)
{
    const TIndexList items = ParseIndexList(text);
    std::vector<int> positions;
    // One flag per runner keeps a position from being added twice: "3-5,4" gives 2, 3, 4.
    std::vector<bool> taken(static_cast<size_t>(std::max(count, 0)), false);
    const auto inRange = [&](qint64 position) {
        if (position >= 0 && position < count)
            return true;
        if (outOfRange)
            outOfRange(static_cast<int>(std::clamp<qint64>(position, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max())));
        return false;
    };
    const auto take = [&](qint64 position) {
        if (!taken[static_cast<size_t>(position)]) {
            taken[static_cast<size_t>(position)] = true;
            positions.push_back(static_cast<int>(position));
        }
    };
    const auto read = [count](const QString& place) {
        qint64 position = 0;
        if (!PlacePosition(place, count, position))
            throw Exception(QLatin1String(UnparsableIndexText).arg(place));
        return position;
    };
    for (const auto& item : items) {
        if (const auto* index = dynamic_cast<const TIndex*>(item.get())) {
            const qint64 position = read(index->Index);
            if (inRange(position))
                take(position);
        } else if (const auto* range = dynamic_cast<const TRange*>(item.get())) {
            qint64 first = read(range->FromIndex);
            qint64 last = read(range->ToIndex);
            // With 5 runners "E1-2" reads as 4 and 1 and becomes 1 to 4.
            if (first > last)
                std::swap(first, last);
            // Both ends are checked (the first one first), so what lies
            // between is inside the list.
            if (!inRange(first) || !inRange(last))
                continue;
            for (qint64 position = first; position <= last; ++position)
                take(position);
        }
    }
    return positions;
}
