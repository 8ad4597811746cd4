/*
 * Turns bet requests, reports and current bets into lines of text and back again. A line carries
 * no field names, so an encoder and its decoder must list the same fields in the same order: the
 * position of a call in the encoder's chain, counted from 0, is the index the decoder reads. A
 * decoder checks the field count, fills a local record and copies it to the caller as its last
 * step. Enumerations leave through the Word overloads and come back through the StrTo readers.
 * Current bets go one step further, from a bet line into a TSingleBet.
 */
#include <model/bet_records.h>

#include <model/exception.h>
#include <model/bets.h>
#include <model/record_fields.h>
#include <model/trading_words.h>

#include <limits>

namespace {

// Shared by the writers and readers below, so that both sides split a line at the same character.
constexpr QChar BetSeparator = u';';

// The three overloads let an encoder write Word(field) for any of the bet enumerations; the
// compiler picks the table from the field's type.
QString Word(TBidType value)
{
    return BidTypeWord(value);
}

QString Word(TBetPersistence value)
{
    return BetPersistenceWord(value);
}

QString Word(TBetCategory value)
{
    return BetCategoryWord(value);
}

// Used by the instruction and report encoders. EncodeBetLine builds its own writer because it
// passes true as the second argument.
TRecordWriter Writer()
{
    return TRecordWriter(BetSeparator, false);
}

} // namespace

TBidType StrToBidType(const QString& text)
{
    // The starting value is just a placeholder: when the word is not found, the throw below comes
    // before the return, so btBack cannot stand in for an unknown side.
    TBidType value = btBack;
    if (!TryBidTypeFromWord(text.trimmed(), value, Qt::CaseInsensitive))
        throw EConvertError(QStringLiteral("Unknown BidType type."));
    return value;
}

TBetPersistence StrToBetPersistence(const QString& text)
{
    TBetPersistence value = bpNone;
    // Trimming and ignoring case here lets the decoders pass the raw field, so " word " and "WORD"
    // read like the plain word.
    if (!TryBetPersistenceFromWord(text.trimmed(), value, Qt::CaseInsensitive))
        throw EConvertError(QStringLiteral("Unknown BetPersistance type."));
    return value;
}

TBetCategory StrToBetCategory(const QString& text)
{
    TBetCategory value = bcE;
    if (!TryBetCategoryFromWord(text.trimmed(), value, Qt::CaseInsensitive))
        throw EConvertError(QStringLiteral("Unknown BetCategory type."));
    return value;
}

QString QuoteCommaList(const QString& text)
{
    // Blank text returns early and so yields no quoted item at all.
    if (text.trimmed().isEmpty())
        return {};
    QStringList items = SplitRecordFields(text, u',');
    // Items are changed in place through the reference. Trimming comes before quoting, so the
    // blanks of " 2 " end up outside the quotes and are dropped, while blanks inside an item stay.
    for (QString& item : items)
        item = QLatin1Char('"') + item.trimmed() + QLatin1Char('"');
    return items.join(QLatin1Char(','));
}

// ---- place ----

QString EncodePlaceInstruction(const TPlaceInstruction& value)
{
    // Fields 0 to 7 are selection, price, size, side, handicap, persistence, category and
    // liability. DecodePlaceInstruction reads by these numbers, so a field added in the middle
    // shifts the ones after it.
    return Writer()
        .Int(value.SelectionId)
        .Number(value.Price)
        .Number(value.Size)
        .Text(Word(value.Side))
        .Number(value.Handicap)
        .Text(Word(value.Persistence))
        .Text(Word(value.Category))
        .Number(value.BSPLiability)
        .Result();
}

// Takes its arguments in another order than the line has: side and persistence come before the
// price here, but after it in the text. Price, stake and handicap are neighbouring doubles, so the
// compiler does not notice when a caller swaps them.
QString EncodePlaceInstruction(qint64 selectionId, TBidType side, TBetPersistence persistence,
                               double price, double stake, double handicap, TBetCategory category,
                               double bspLiability)
{
    // Going through the named fields of the record keeps the field order of the text in one place,
    // the other overload.
    TPlaceInstruction value;
    value.SelectionId = selectionId;
    value.Price = price;
    value.Size = stake;
    value.Side = side;
    value.Handicap = handicap;
    value.Persistence = persistence;
    value.Category = category;
    value.BSPLiability = bspLiability;
    return EncodePlaceInstruction(value);
}

bool DecodePlaceInstruction(const QString& line, TPlaceInstruction& value)
{
    const TRecordReader r(line, BetSeparator);
    // The highest index read below is 7, so eight fields are needed. Further fields are ignored.
    if (!r.HasAtLeast(8))
        return false;
    // Filled apart from the caller's record because the word readers can throw halfway: a bad
    // category in field 6 is met after six fields have already been stored.
    TPlaceInstruction v;
    v.SelectionId = r.Int64(0);
    v.Price = r.Number(1);
    v.Size = r.Number(2);
    v.Side = StrToBidType(r.Raw(3));
    v.Handicap = r.Number(4);
    v.Persistence = StrToBetPersistence(r.Raw(5));
    v.Category = StrToBetCategory(r.Raw(6));
    v.BSPLiability = r.Number(7);
    value = v;
    return true;
}

QString EncodePlaceReport(const TPlaceReport& value)
{
    // The order differs from the place instruction: bet id, category and persistence come first,
    // and handicap stands before side. The two kinds of line therefore cannot be read by each
    // other's decoder.
    return Writer()
        .Id(value.BetId)
        .Text(Word(value.Category))
        .Text(Word(value.Persistence))
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Text(Word(value.Side))
        .Number(value.Price)
        .Number(value.Size)
        .Number(value.BSPLiability)
        .Number(value.AveragePriceMatched)
        .Number(value.SizeMatched)
        .Result();
}

bool DecodePlaceReport(const QString& line, TPlaceReport& value)
{
    const TRecordReader r(line, BetSeparator);
    // Eleven fields, indexes 0 to 10; the last two hold the average matched price and the matched
    // size.
    if (!r.HasAtLeast(11))
        return false;
    TPlaceReport v;
    v.BetId = r.Trimmed(0);
    v.Category = StrToBetCategory(r.Raw(1));
    v.Persistence = StrToBetPersistence(r.Raw(2));
    v.SelectionId = r.Int64(3);
    v.Handicap = r.Number(4);
    v.Side = StrToBidType(r.Raw(5));
    v.Price = r.Number(6);
    v.Size = r.Number(7);
    v.BSPLiability = r.Number(8);
    v.AveragePriceMatched = r.Number(9);
    v.SizeMatched = r.Number(10);
    value = v;
    return true;
}

// ---- replace ----

QString EncodeReplaceInstruction(const TReplaceInstruction& value)
{
    // The first six fields match the place report. After them come stake, liability, current price
    // and new price, in fields 6 to 9.
    return Writer()
        .Id(value.BetId)
        .Text(Word(value.Category))
        .Text(Word(value.Persistence))
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Text(Word(value.Side))
        .Number(value.Stake)
        .Number(value.BSPLiability)
        .Number(value.CurrentPrice)
        .Number(value.NewPrice)
        .Result();
}

bool DecodeReplaceInstruction(const QString& line, TReplaceInstruction& value)
{
    const TRecordReader r(line, BetSeparator);
    if (!r.HasAtLeast(10))
        return false;
    TReplaceInstruction v;
    v.BetId = r.Trimmed(0);
    v.Category = StrToBetCategory(r.Raw(1));
    v.Persistence = StrToBetPersistence(r.Raw(2));
    v.SelectionId = r.Int64(3);
    v.Handicap = r.Number(4);
    v.Side = StrToBidType(r.Raw(5));
    v.Stake = r.Number(6);
    v.BSPLiability = r.Number(7);
    // The old price comes before the new one. Both are plain numbers, so swapping the two indexes
    // would still decode without an error.
    v.CurrentPrice = r.Number(8);
    v.NewPrice = r.Number(9);
    value = v;
    return true;
}

QString EncodeReplaceReport(const TReplaceReport& value)
{
    // Carries two bet ids: the new bet's in field 0 and the cancelled bet's in field 8, followed
    // by the cancelled size.
    return Writer()
        .Id(value.NewBetId)
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Text(Word(value.Side))
        .Number(value.Price)
        .Number(value.Size)
        .Number(value.AveragePriceMatched)
        .Number(value.SizeMatched)
        .Id(value.CancelledBetId)
        .Number(value.SizeCancelled)
        .Result();
}

bool DecodeReplaceReport(const QString& line, TReplaceReport& value)
{
    const TRecordReader r(line, BetSeparator);
    if (!r.HasAtLeast(10))
        return false;
    TReplaceReport v;
    v.NewBetId = r.Trimmed(0);
    v.SelectionId = r.Int64(1);
    v.Handicap = r.Number(2);
    v.Side = StrToBidType(r.Raw(3));
    v.Price = r.Number(4);
    v.Size = r.Number(5);
    v.AveragePriceMatched = r.Number(6);
    v.SizeMatched = r.Number(7);
    // Read with Trimmed like the first id, so bet ids stay text and are not converted to numbers.
    v.CancelledBetId = r.Trimmed(8);
    v.SizeCancelled = r.Number(9);
    value = v;
    return true;
}

// ---- update ----

QString EncodeUpdateInstruction(const TUpdateInstruction& value)
{
    return Writer()
        .Id(value.BetId)
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Text(Word(value.Side))
        .Number(value.Price)
        .Number(value.Size)
        .Text(Word(value.CurrentPersistence))
        .Text(Word(value.NewPersistence))
        .Result();
}

// Handicap, price and size are three doubles in a row, and the two persistence values share a type
// as well, so a caller has to keep to the order by itself. The text is made by the record
// overload.
QString EncodeUpdateInstruction(const QString& betId, qint64 selectionId, TBidType side,
                                double handicap, double price, double size,
                                TBetPersistence currentPersistence, TBetPersistence newPersistence)
{
    TUpdateInstruction value;
    value.BetId = betId;
    value.SelectionId = selectionId;
    value.Handicap = handicap;
    value.Side = side;
    value.Price = price;
    value.Size = size;
    value.CurrentPersistence = currentPersistence;
    value.NewPersistence = newPersistence;
    return EncodeUpdateInstruction(value);
}

bool DecodeUpdateInstruction(const QString& line, TUpdateInstruction& value)
{
    const TRecordReader r(line, BetSeparator);
    if (!r.HasAtLeast(8))
        return false;
    TUpdateInstruction v;
    v.BetId = r.Trimmed(0);
    v.SelectionId = r.Int64(1);
    v.Handicap = r.Number(2);
    v.Side = StrToBidType(r.Raw(3));
    v.Price = r.Number(4);
    v.Size = r.Number(5);
    // Current persistence in field 6, new persistence in field 7. Both accept the same words, so
    // exchanging them would go unnoticed.
    v.CurrentPersistence = StrToBetPersistence(r.Raw(6));
    v.NewPersistence = StrToBetPersistence(r.Raw(7));
    value = v;
    return true;
}

QString EncodeUpdateReport(const TUpdateReport& value)
{
    // A short line of four fields: bet id, success flag, error code and the new persistence. It
    // names no selection, so a reader has to link it to its instruction by the bet id.
    return Writer()
        .Id(value.BetId)
        .Bool(value.Success)
        .Id(value.ErrorCode)
        .Text(Word(value.NewPersistence))
        .Result();
}

bool DecodeUpdateReport(const QString& line, TUpdateReport& value)
{
    const TRecordReader r(line, BetSeparator);
    if (!r.HasAtLeast(4))
        return false;
    TUpdateReport v;
    v.BetId = r.Trimmed(0);
    v.Success = r.Bool(1);
    v.ErrorCode = r.Trimmed(2);
    v.NewPersistence = StrToBetPersistence(r.Raw(3));
    value = v;
    return true;
}

// ---- cancel ----

QString EncodeCancelInstruction(const TCancelInstruction& value)
{
    // The first five fields are laid out as in the update instruction; stake and size reduction
    // follow in fields 5 and 6.
    return Writer()
        .Id(value.BetId)
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Text(Word(value.Side))
        .Number(value.Price)
        .Number(value.Stake)
        .Number(value.SizeReduction)
        .Result();
}

// The last four arguments are doubles in the order of the line: handicap, price, stake, size
// reduction. Side comes before handicap here but after it in the text.
QString EncodeCancelInstruction(const QString& betId, qint64 selectionId, TBidType side,
                                double handicap, double price, double stake, double sizeReduction)
{
    TCancelInstruction value;
    value.BetId = betId;
    value.SelectionId = selectionId;
    value.Handicap = handicap;
    value.Side = side;
    value.Price = price;
    value.Stake = stake;
    value.SizeReduction = sizeReduction;
    return EncodeCancelInstruction(value);
}

bool DecodeCancelInstruction(const QString& line, TCancelInstruction& value)
{
    const TRecordReader r(line, BetSeparator);
    if (!r.HasAtLeast(7))
        return false;
    TCancelInstruction v;
    v.BetId = r.Trimmed(0);
    v.SelectionId = r.Int64(1);
    v.Handicap = r.Number(2);
    v.Side = StrToBidType(r.Raw(3));
    v.Price = r.Number(4);
    v.Stake = r.Number(5);
    v.SizeReduction = r.Number(6);
    value = v;
    return true;
}

QString EncodeCancelReport(const TCancelReport& value)
{
    // Begins like the update report with id, success flag and error code, but then has price and
    // cancelled size, and the side as the last field.
    return Writer()
        .Id(value.BetId)
        .Bool(value.Success)
        .Id(value.ErrorCode)
        .Number(value.Price)
        .Number(value.SizeCancelled)
        .Text(Word(value.Side))
        .Result();
}

bool DecodeCancelReport(const QString& line, TCancelReport& value)
{
    const TRecordReader r(line, BetSeparator);
    // Six fields, so index 5, the side, must be there even when the report tells of a failure.
    if (!r.HasAtLeast(6))
        return false;
    TCancelReport v;
    v.BetId = r.Trimmed(0);
    v.Success = r.Bool(1);
    v.ErrorCode = r.Trimmed(2);
    v.Price = r.Number(3);
    v.SizeCancelled = r.Number(4);
    v.Side = StrToBidType(r.Raw(5));
    value = v;
    return true;
}

// ---- bet line ----

QString EncodeBetLine(const TBetLine& value)
{
    // Price and size come before side and handicap, as in the place instruction. The match id is
    // put last because the decoder treats it as optional.
    return TRecordWriter(BetSeparator, true)
        .Id(value.BetId)
        .Int(value.SelectionId)
        .Number(value.Price)
        .Number(value.Size)
        .Text(Word(value.Side))
        .Number(value.Handicap)
        .DateTime(value.PlacedDate)
        .DateTime(value.MatchedDate)
        .Text(Word(value.Persistence))
        .Text(Word(value.Category))
        .Number(value.BSPLiability)
        .Id(value.MatchId)
        .Result();
}

bool DecodeBetLine(const QString& line, TBetLine& value)
{
    const TRecordReader r(line, BetSeparator);
    // Eleven fields are enough although the encoder adds twelve: the last one, the match id, may
    // be missing.
    if (!r.HasAtLeast(11))
        return false;
    TBetLine v;
    v.BetId = r.Trimmed(0);
    v.SelectionId = r.Int64(1);
    v.Price = r.Number(2);
    v.Size = r.Number(3);
    v.Side = StrToBidType(r.Raw(4));
    v.Handicap = r.Number(5);
    v.PlacedDate = r.DateTimeDef(6);
    v.MatchedDate = r.DateTimeDef(7);
    v.Persistence = StrToBetPersistence(r.Raw(8));
    v.Category = StrToBetCategory(r.Raw(9));
    v.BSPLiability = r.Number(10);
    // With exactly 11 fields the match id keeps its empty default; with 12 or more it is taken
    // from index 11.
    if (r.HasAtLeast(12))
        v.MatchId = r.Trimmed(11);
    value = v;
    return true;
}

QList<TPlaceInstruction> DecodePlaceInstructions(const QString& text)
{
    // The record type given here also settles which overload is meant where a decoder's name has
    // more than one, as in DecodeBetLines below.
    return DecodeRecordLines<TPlaceInstruction>(text, &DecodePlaceInstruction);
}

QList<TBetLine> DecodeBetLines(const QString& text)
{
    return DecodeRecordLines<TBetLine>(text, &DecodeBetLine);
}

void AssignBetLine(const TBetLine& line, bool matched, qint32 marketId, TSingleBet& bet)
{
    // Checked before the first setter runs, so an id out of range leaves the bet as it was.
    // 2147483647 still passes, 2147483648 throws.
    if (line.SelectionId < std::numeric_limits<qint32>::min()
        || line.SelectionId > std::numeric_limits<qint32>::max())
        throw EConvertError(QStringLiteral("Selection id %1 is out of range").arg(line.SelectionId));
    bet.SetMarketId(marketId);
    bet.SetBetRefId(line.BetId);
    // The range check above makes this narrowing cast keep the value.
    bet.SetContenderId(static_cast<qint32>(line.SelectionId));
    bet.SetOdds(line.Price);
    bet.SetStake(line.Size);
    bet.SetBidType(line.Side);
    bet.SetHandicap(line.Handicap);
    bet.SetPlacedDate(line.PlacedDate);
    bet.SetMatchedDate(line.MatchedDate);
    bet.SetBetPersistence(line.Persistence);
    bet.SetBetCategory(line.Category);
    bet.SetBSPLiability(line.BSPLiability);
    bet.SetMatched(matched);
    // Set in both cases, so a bet object that is filled a second time as an unmatched part loses
    // the match id of its earlier use.
    bet.SetMatchId(matched ? line.MatchId : QString());
}

bool DecodeBetLine(const QString& line, bool matched, qint32 marketId, TSingleBet& bet)
{
    // Decoding into a separate record first means that a rejected line, a bad field or an id out
    // of range leaves the bet unchanged.
    TBetLine value;
    if (!DecodeBetLine(line, value))
        return false;
    AssignBetLine(value, matched, marketId, bet);
    return true;
}
