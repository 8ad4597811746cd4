#pragma once

#include <model/events.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Index lists pick runners by their places in a sorted list of a market's
// runners: "1,3-5,E2" is the first, the third to the fifth and the second
// from the end. Places and ranges are separated by commas; blanks anywhere
// are ignored and a trailing comma is allowed.

inline constexpr const char* UnknownIndexItemText = "Unknown item \"%1\"";
inline constexpr const char* UnexpectedIndexItemText = "Unexpected item \"%1\"";
inline constexpr const char* UnparsableIndexText = "Unable to parse Idx string \"%1\"";

// Splits an index list into tokens: a number, a place from the end ("E" or
// "e" and its digits, which may be none), a comma, a dash, or any other
// character on its own. Characters below 33 and from 256 on are skipped.
class TMyParser {
public:
    // The kinds of token besides the characters themselves.
    static constexpr char16_t toEOF = 0;
    static constexpr char16_t toNumber = 1;
    static constexpr char16_t toFromEnd = 2;

    // Reads the first token.
    explicit TMyParser(const QString& source);

    char16_t Token() const { return FToken; }
    // Reads the next token and gives its kind.
    char16_t NextToken();
    // The current token as written ("" at the end).
    QString TokenString() const;

private:
    QString FSource;
    qsizetype FPos = 0;
    qsizetype FTokenStart = 0;
    char16_t FToken = toEOF;
};

using TIndexEvent = std::function<void(TObject* sender, const QString& index)>;
using TRangeEvent = std::function<void(TObject* sender, const QString& fromIndex, const QString& toIndex)>;

// Reads an index list and tells of each place and range in the order of the
// text.
class TMyScaner : public TObject {
public:
    const TIndexEvent& OnIndex() const { return FOnIndex; }
    void SetOnIndex(TIndexEvent event) { FOnIndex = std::move(event); }
    const TRangeEvent& OnRange() const { return FOnRange; }
    void SetOnRange(TRangeEvent event) { FOnRange = std::move(event); }

    // Raises Exception UnknownIndexItemText for a place that is missing (at
    // the start of an item or after a dash), UnexpectedIndexItemText for
    // what follows an item other than a comma or the end.
    void Parse(const QString& text);

private:
    TIndexEvent FOnIndex;
    TRangeEvent FOnRange;
};

// One item of an index list, with the places as written ("3", "E2").
class TIndexItem {
public:
    virtual ~TIndexItem() = default;
};

class TIndex : public TIndexItem {
public:
    explicit TIndex(QString index)
        : Index(std::move(index))
    {
    }
    QString Index;
};

class TRange : public TIndexItem {
public:
    TRange(QString fromIndex, QString toIndex)
        : FromIndex(std::move(fromIndex))
        , ToIndex(std::move(toIndex))
    {
    }
    QString FromIndex;
    QString ToIndex;
};

using TIndexList = std::vector<std::unique_ptr<TIndexItem>>;

// The items of the text in order; raises the scanner's errors.
TIndexList ParseIndexList(const QString& text);

// Reads one place: false for an empty text; otherwise `fromEnd` tells a
// leading "E" or "e", and `number` is the decimal integer made of the text's
// digits, commas and points (everything else dropped), -1 when that is no
// integer or does not fit 32 bits.
bool ParseIndexText(const QString& text, int& number, bool& fromEnd);

// The list positions an index list names in a list of `count` runners: a
// place k is position k - 1, a place Ek position count - k; a range takes
// both ends and everything between, in either order. Positions come in the
// order the text first names them, each once. A place that cannot be read
// raises Exception UnparsableIndexText; the syntax errors of the scanner pass
// on. A position outside 0 ... count - 1 is handed to `outOfRange` (which
// raises the caller's own error) and, should it return, left out with the
// rest of its range.
std::vector<int> IndexListPositions(const QString& text, int count,
                                    const std::function<void(int position)>& outOfRange);
