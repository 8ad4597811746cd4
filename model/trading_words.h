#pragma once

#include <model/trading_types.h>

#include <QString>

// The fixed words of the trading enumerations, indexed by ordinal. They are
// the words of the bet and stop-loss text records, so they never change and
// are never translated.

// The word of a value ("B", "NONE", "MOC", "Odds Betting" ...).
QString BidTypeWord(TBidType value);
QString BetPersistenceWord(TBetPersistence value);
QString BetCategoryWord(TBetCategory value);
QString BettingTypeCaption(TBettingType value);

// "Asc" / "Desc" as shown to the user: translated once, on first use.
const QString& SortOrderWord(TSortOrder value);

// The value whose word is `word`, compared with the given case rule (no
// blanks are trimmed); false and `value` untouched when no word matches.
bool TryBidTypeFromWord(const QString& word, TBidType& value,
                        Qt::CaseSensitivity cs = Qt::CaseSensitive);
bool TryBetPersistenceFromWord(const QString& word, TBetPersistence& value,
                               Qt::CaseSensitivity cs = Qt::CaseSensitive);
bool TryBetCategoryFromWord(const QString& word, TBetCategory& value,
                            Qt::CaseSensitivity cs = Qt::CaseSensitive);
