#pragma once

#include <model/contender.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>
#include <QStringView>

#include <functional>

struct TLadderLevel;

// The pieces of a price read that work on plain lists of selections, so that
// the market object's refreshes (and the stream's pushed prices) share them.
//
// A read reaches the market's selections in two stages. Stage one merges the
// read into the working list, one TContender per runner of the last read,
// which keeps the deep levels of the last complete read beside the best
// levels of the last best-prices read. Stage two copies the working ladders
// into the selections that views read, under one write lock.
//
// Merge mode (while a hybrid refresh runs on the market): a best-prices read
// replaces only the levels of its best range and keeps the deeper ones; a
// complete read replaces only the levels outside the best range of the last
// best-prices read. The bounds of that range live in each working entry's
// FMinStdBackOdds (the worst of the up to three best back prices) and
// FMaxStdLayOdds (the worst of the up to three best lay prices).

// The runner lines of a price read: one TContender per line that decodes,
// with its ladder (levels above price 1 with an amount above 0), totals,
// starting prices and status; StartPos is the line's index in the text.
// Lines that do not decode, an unreadable selection id included, are skipped.
TContenderList ParseMarketPriceData(const QString& priceData);

// How one read is merged in stage one.
enum TPriceReadKind : std::uint8_t {
    prkBestPrices, // best prices to a depth; sets the bounds of the best range
    prkComplete,   // every price level
};

// The runner's entry of `list`, looked for at `index` first: reads list the
// runners in the same order as the list before them. Only for lists without
// two entries of one runner (the working list), or where any match will do.
TContender* FindContenderAt(const TContenderList& list, std::size_t index, qint32 selectionId, double handicap);

// Stage one: deletes the working entries whose runner the read does not list,
// adds an entry for each new runner (DefPos: the line's index when the list
// was empty, otherwise its position in the read, the entries at or after it
// moving one up), merges the ladders and takes over the runner's totals:
// LastAmountTraded and CurrAmountTraded from the growth of its total matched
// once a price has been traded; TotalAmountMatched and LastPriceMatched only
// when the read has one; reduction factor, starting prices and status always.
void MergePriceRead(TContenderList& working, const TContenderList& read, TPriceReadKind kind, bool merge);

// Stage two: deletes the selections that have no working entry and gives
// every other one its entry's ladders, totals, starting prices, status,
// StartPos and DefPos. Names, race cards, traded volumes and P/L stay.
void CopyWorkingLadders(const TContenderList& working, TContenderList& selections);
// The same, leaving the selections' ladders as they are: `own[i]` is set to
// the working entry of selection i (null for a selection that has none), for
// a computation that reads the own levels from there.
void CopyWorkingLadders(const TContenderList& working, TContenderList& selections,
                        std::vector<const TBaseContender*>& own);

// The merge trims (prices compared within 0.001).
// Removes the entry's back levels from the worst of the read's up to three
// best back prices up (every back level when the read has no back price).
void DropBackLevelsInBestRange(TBaseContender& entry, const TBaseContender& read);
// Removes the entry's lay levels from the worst of the read's up to three
// best lay prices down (every lay level when the read has no lay price).
void DropLayLevelsInBestRange(TBaseContender& entry, const TBaseContender& read);
// Removes the entry's back levels below its FMinStdBackOdds and returns that
// bound; nothing when the bound is not above 1.
double DropBackLevelsOutsideBestRange(TBaseContender& entry);
// Removes the entry's lay levels above its FMaxStdLayOdds and returns that
// bound; nothing when the bound is not above 1.
double DropLayLevelsOutsideBestRange(TBaseContender& entry);

// The book of a market: the total matched over its selections and, for odds
// markets only, the back book (100 / best back price summed, a selection
// without a back price counting 100) and the lay book (100 / best lay price
// summed over the selections that have one).
struct TBookPercentages {
    double TotalMatched = 0;
    double BackBookPrc = 0;
    double LayBookPrc = 0;
};
TBookPercentages CalcBookPercentages(const TContenderList& selections, TBettingType bettingType);

// The traded-volume records of a price read: one contender per line that
// decodes, with its id, handicap, traded-volume levels and refresh time.
TContenderList ParseTradedVolume(const QString& text, TDateTime refreshTime);
// Replaces the traded volumes of every selection that has a record, with the
// record's refresh time and the selection's own total matched.
void CopyTradedVolumes(const TContenderList& volumes, TContenderList& selections);
