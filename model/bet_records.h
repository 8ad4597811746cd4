#pragma once

#include <model/date_time.h>
#include <model/record_fields.h>
#include <model/trading_types.h>

#include <QList>
#include <QString>

class TSingleBet;

// The ";"-separated lines in which bets travel between the dialogs and rules,
// the request objects, the exchange client, the simulation matcher and the log.
// Several lines of one kind form a text joined by CR LF (JoinRecordLines).
//
// Every decoder returns false for an empty line or one with too few fields and
// then leaves its output untouched; a field that does not convert raises
// EConvertError (a word outside its table raises the word decoder's error) and
// also leaves the output untouched.

// Words of the bet enumerations. Each reader trims the text and ignores letter
// case; any other text raises EConvertError with "Unknown BidType type.",
// "Unknown BetPersistance type." or "Unknown BetCategory type.".
TBidType StrToBidType(const QString& text);
TBetPersistence StrToBetPersistence(const QString& text);
TBetCategory StrToBetCategory(const QString& text);

// "1, 2 ,3" -> "\"1\",\"2\",\"3\""; an empty list gives "".
QString QuoteCommaList(const QString& text);

struct TPlaceInstruction {
    qint64 SelectionId = 0;
    double Price = 0;
    double Size = 0;
    TBidType Side = btBack;
    double Handicap = 0;
    TBetPersistence Persistence = bpNone;
    TBetCategory Category = bcE;
    double BSPLiability = 0; // 0 for an exchange bet
    bool operator==(const TPlaceInstruction&) const = default;
};

struct TPlaceReport {
    QString BetId;
    TBetCategory Category = bcE;
    TBetPersistence Persistence = bpNone; // bpNone for starting-price bets
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Price = 0; // 0 for a market-on-close bet
    double Size = 0;  // 0 for starting-price bets
    double BSPLiability = 0;
    double AveragePriceMatched = 0;
    double SizeMatched = 0;
    bool operator==(const TPlaceReport&) const = default;
};

// Changes the price of an unmatched bet.
struct TReplaceInstruction {
    QString BetId;
    TBetCategory Category = bcE;
    TBetPersistence Persistence = bpNone;
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Stake = 0;
    double BSPLiability = 0;
    double CurrentPrice = 0;
    double NewPrice = 0;
    bool operator==(const TReplaceInstruction&) const = default;
};

struct TReplaceReport {
    QString NewBetId;
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Price = 0;
    double Size = 0;
    double AveragePriceMatched = 0;
    double SizeMatched = 0;
    QString CancelledBetId;
    double SizeCancelled = 0;
    bool operator==(const TReplaceReport&) const = default;
};

// Changes the persistence of a bet.
struct TUpdateInstruction {
    QString BetId;
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Price = 0;
    double Size = 0;
    TBetPersistence CurrentPersistence = bpNone;
    TBetPersistence NewPersistence = bpNone;
    bool operator==(const TUpdateInstruction&) const = default;
};

struct TUpdateReport {
    QString BetId;
    bool Success = false;
    QString ErrorCode;
    TBetPersistence NewPersistence = bpNone;
    bool operator==(const TUpdateReport&) const = default;
};

struct TCancelInstruction {
    QString BetId;
    qint64 SelectionId = 0;
    double Handicap = 0;
    TBidType Side = btBack;
    double Price = 0;
    double Stake = 0;
    double SizeReduction = 0; // 0 cancels the whole unmatched part
    bool operator==(const TCancelInstruction&) const = default;
};

struct TCancelReport {
    QString BetId;
    bool Success = false;
    QString ErrorCode;
    double Price = 0; // of the cancel instruction with the same bet id
    double SizeCancelled = 0;
    TBidType Side = btBack;
    bool operator==(const TCancelReport&) const = default;
};

// One current bet (its unmatched part) or one matched part of it. Dates are
// local times; 0 ("no date") travels as the exchange's zero date
// "0001-01-01T00:00:00.000Z".
struct TBetLine {
    QString BetId;
    qint64 SelectionId = 0;
    double Price = 0; // for a matched part, its match price
    double Size = 0;  // unmatched: size remaining; matched part: its size
    TBidType Side = btBack;
    double Handicap = 0;
    TDateTime PlacedDate = 0;
    TDateTime MatchedDate = 0;
    TBetPersistence Persistence = bpNone;
    TBetCategory Category = bcE;
    double BSPLiability = 0;
    QString MatchId; // empty for the unmatched part
    bool operator==(const TBetLine&) const = default;
};

QString EncodePlaceInstruction(const TPlaceInstruction& value);
// The argument order every bet dialog and rule uses.
QString EncodePlaceInstruction(qint64 selectionId, TBidType side, TBetPersistence persistence,
                               double price, double stake, double handicap, TBetCategory category,
                               double bspLiability);
bool DecodePlaceInstruction(const QString& line, TPlaceInstruction& value);

QString EncodePlaceReport(const TPlaceReport& value);
bool DecodePlaceReport(const QString& line, TPlaceReport& value);

QString EncodeReplaceInstruction(const TReplaceInstruction& value);
bool DecodeReplaceInstruction(const QString& line, TReplaceInstruction& value);

QString EncodeReplaceReport(const TReplaceReport& value);
bool DecodeReplaceReport(const QString& line, TReplaceReport& value);

QString EncodeUpdateInstruction(const TUpdateInstruction& value);
QString EncodeUpdateInstruction(const QString& betId, qint64 selectionId, TBidType side,
                                double handicap, double price, double size,
                                TBetPersistence currentPersistence,
                                TBetPersistence newPersistence);
bool DecodeUpdateInstruction(const QString& line, TUpdateInstruction& value);

QString EncodeUpdateReport(const TUpdateReport& value);
bool DecodeUpdateReport(const QString& line, TUpdateReport& value);

QString EncodeCancelInstruction(const TCancelInstruction& value);
QString EncodeCancelInstruction(const QString& betId, qint64 selectionId, TBidType side,
                                double handicap, double price, double stake, double sizeReduction);
bool DecodeCancelInstruction(const QString& line, TCancelInstruction& value);

QString EncodeCancelReport(const TCancelReport& value);
bool DecodeCancelReport(const QString& line, TCancelReport& value);

QString EncodeBetLine(const TBetLine& value);
bool DecodeBetLine(const QString& line, TBetLine& value);

// Fills a single bet from a bet line: every field of the line, the market
// number, the matched flag, and the match id for a matched part only (an
// unmatched part has none). A selection id beyond 32 bits raises EConvertError.
void AssignBetLine(const TBetLine& line, bool matched, qint32 marketId, TSingleBet& bet);
// DecodeBetLine, then AssignBetLine; false, with the bet untouched, for a line
// the decoder rejects.
bool DecodeBetLine(const QString& line, bool matched, qint32 marketId, TSingleBet& bet);

// Whole texts of lines; lines the decoder rejects are skipped.
QList<TPlaceInstruction> DecodePlaceInstructions(const QString& text);
QList<TBetLine> DecodeBetLines(const QString& text);
