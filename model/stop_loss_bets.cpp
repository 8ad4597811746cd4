/*
 * Works out how much a stop-loss order must stake to close a trading pair's position, and turns
 * two kinds of order into text records and back. An order inside a pair holds no stake of its own:
 * it reaches the pair through its collection and computes the amount from the pair's bets on each
 * call. The single order carries its stake as a plain value. Text goes both ways through field
 * structs, so writer and parser must agree on the order of the fields; a parser that finds too few
 * leaves its target unchanged.
 */
#include <model/stop_loss_bets.h>

#include <model/betting_math.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/trading_pair.h>
#include <model/trading_words.h>

#include <QStringList>

// ---------------------------------------------------------------------------
// Stakes of a pair's stop-loss order

namespace {

// The stake of one side of a pair and the price that stands for the side:
// that of its first bet in list order.
struct TSideTotal {
    double Stake = 0;
    double Odds = 0;
};

// With `matchedOnly`, unmatched bets give neither stake nor price, so the price is that of the
// first matched bet. Bets of 10 at 3.0 unmatched, 5 at 4.0 matched and 5 at 2.0 matched total 10
// at 4.0 that way, and 20 at 3.0 otherwise. When no bet counts, both figures stay 0.
TSideTotal SideTotal(const TExistingBets& bets, bool matchedOnly)
{
    TSideTotal total;
    bool first = true;
    for (const auto& existing : bets) {
        for (const auto& bet : existing->SingleBets()) {
            if (matchedOnly && !bet->Matched())
                continue;
            total.Stake += bet->Stake();
            if (first) {
                total.Odds = bet->Odds();
                first = false;
            }
        }
    }
    return total;
}

// Both stay 0 when the position is already covered. Normal is the plain difference of the two
// sides' stakes; Hedged also takes the prices and the trigger into account.
struct TStopLossStakes {
    double Normal = 0;
    double Hedged = 0;
};

// Every stake of the side is priced at the side's first bet, on purpose:
// stored pairs and the automation's checks rely on exactly this figure.
TStopLossStakes StopLossStakes(const TTradingPair& pair, TBidType betType, double triggerAt)
{
    TStopLossStakes stakes;
    if (betType == btBack) {
        // Closing the lay position with a back bet.
        const TSideTotal lay = SideTotal(pair.LayBets(), false);
        // The position to close counts with all its bets, the closing side only with matched ones:
        // an unmatched back covers nothing yet.
        const TSideTotal back = SideTotal(pair.BackBets(), true);
        // The price must be above 1 because the test below divides by odds - 1; the && there skips
        // the division when this is false.
        const bool hasMatchedBack = CompareDouble(back.Stake, 0) == 1 && back.Odds > 1;
        // If the selection wins, the lays lose (odds - 1) * stake and the backs gain the same
        // product at their own price. Lays of 10 at 3.0 risk 20, and a back at 5.0 gains 4 per
        // unit, so a matched back stake of 5 is enough and both results stay 0.
        if (hasMatchedBack
            && CompareDouble(back.Stake, (lay.Odds - 1) * lay.Stake / (back.Odds - 1)) >= 0)
            return stakes; // the lay liability is already covered
        stakes.Normal = lay.Stake - back.Stake;
        if (hasMatchedBack) {
            // The matched back stake is first converted into the lay stake it offsets at the lay
            // price. Only the rest is still open and gets priced at the trigger.
            const double open = lay.Stake - CalcHedgeLayStake(back.Stake, back.Odds, lay.Odds);
            stakes.Hedged = open <= 0 ? 0 : CalcHedgeBackStake(open, lay.Odds, triggerAt);
        } else {
            stakes.Hedged = CalcHedgeBackStake(lay.Stake, lay.Odds, triggerAt);
        }
    } else {
        // Closing the back position with a lay bet.
        const TSideTotal back = SideTotal(pair.BackBets(), false);
        const TSideTotal lay = SideTotal(pair.LayBets(), true);
        const bool hasMatchedLay = CompareDouble(lay.Stake, 0) == 1 && lay.Odds > 1;
        // Here stakes are compared without prices: if the selection loses, a lay gains its stake
        // and a back loses its stake. Backs of 10 are covered by matched lays of 10 at whatever
        // price.
        if (hasMatchedLay && CompareDouble(lay.Stake, back.Stake) >= 0)
            return stakes;
        stakes.Normal = back.Stake - lay.Stake;
        if (hasMatchedLay) {
            // Mirrors the other branch: the matched lay is converted into the back stake it
            // offsets, and nothing is left to hedge when that reaches the whole back stake.
            const double open = back.Stake - CalcHedgeBackStake(lay.Stake, lay.Odds, back.Odds);
            stakes.Hedged = open <= 0 ? 0 : CalcHedgeLayStake(open, back.Odds, triggerAt);
        } else {
            stakes.Hedged = CalcHedgeLayStake(back.Stake, back.Odds, triggerAt);
        }
    }
    return stakes;
}

} // namespace

// ---------------------------------------------------------------------------
// TPendingStopLossBet

TPendingStopLossBet::TPendingStopLossBet()
    : FCreationTime(Clock().Now())
{
}

// Copies the order's values, including the creation time, but not its membership in a collection.
// The copy therefore computes its stakes from its own pair, not from the source's.
void TPendingStopLossBet::Assign(const TPendingStopLossBet& source)
{
    FTrailing = source.FTrailing;
    FTriggerAt = source.FTriggerAt;
    FOdds = source.FOdds;
    FExchangeId = source.FExchangeId;
    FMarketId = source.FMarketId;
    FSelectionId = source.FSelectionId;
    FBetType = source.FBetType;
    FHandicap = source.FHandicap;
    FBetPersistence = source.FBetPersistence;
    FTrailingThreshold = source.FTrailingThreshold;
    FSmartBets = source.FSmartBets;
    FCreationTime = source.FCreationTime;
    FBetRef = source.FBetRef;
}

// Parses into a separate struct first, so a text that is refused leaves this order as it was.
bool TPendingStopLossBet::AssignFromString(const QString& APendingStopLossBet)
{
    TStopLossTextFields fields;
    if (!ParseStopLossText(APendingStopLossBet, fields))
        return false;
    FMarketId = fields.MarketId;
    FExchangeId = fields.ExchangeId;
    FSelectionId = fields.SelectionId;
    FHandicap = fields.Handicap;
    FBetType = fields.BetType;
    FTriggerAt = fields.TriggerAt;
    FOdds = fields.Odds;
    FTrailing = fields.Trailing;
    FTrailingThreshold = fields.TrailingThreshold;
    FSmartBets = fields.SmartBets;
    FBetPersistence = fields.BetPersistence;
    FCreationTime = fields.CreationTime;
    FBetRef = fields.BetRef;
    return true;
}

// Null when the order is in no collection or in one of another type; the callers below test for
// it.
TTradingPair* TPendingStopLossBet::TradingPair() const
{
    const auto* collection = dynamic_cast<const TPendingStopLossBets*>(Collection());
    return collection ? collection->Owner() : nullptr;
}

// An order is active once the side it would close, the opposite of its own, has a matched bet.
// Whether the trigger price was reached plays no part here.
bool TPendingStopLossBet::Active() const
{
    const TTradingPair* pair = TradingPair();
    if (!pair)
        return false;
    return FBetType == btLay ? HasMatchedBets(pair->BackBets()) : HasMatchedBets(pair->LayBets());
}

double TPendingStopLossBet::Stake() const
{
    return FSmartBets ? HedgedStake() : NormalStake();
}

// Computed afresh from the pair's present bets, so the figure changes as bets are added or
// matched. It is 0 without a pair and also when the position is covered; the result does not tell
// the two apart.
double TPendingStopLossBet::NormalStake() const
{
    const TTradingPair* pair = TradingPair();
    return pair ? StopLossStakes(*pair, FBetType, FTriggerAt).Normal : 0.0;
}

// Priced at the trigger, not at the order's own odds.
double TPendingStopLossBet::HedgedStake() const
{
    const TTradingPair* pair = TradingPair();
    return pair ? StopLossStakes(*pair, FBetType, FTriggerAt).Hedged : 0.0;
}

// ---------------------------------------------------------------------------
// TPendingSingleStopLossBet

TPendingSingleStopLossBet::TPendingSingleStopLossBet()
    : FCreationTime(Clock().Now())
{
}

void TPendingSingleStopLossBet::Assign(const TPendingSingleStopLossBet& source)
{
    // Unlike the order of a pair, this one has a stored stake, which must be copied along.
    FStake = source.FStake;
    FOdds = source.FOdds;
    FTriggerAt = source.FTriggerAt;
    FHandicap = source.FHandicap;
    FMarketId = source.FMarketId;
    FExchangeId = source.FExchangeId;
    FSelectionId = source.FSelectionId;
    FBetPersistence = source.FBetPersistence;
    FBetType = source.FBetType;
    FCreationTime = source.FCreationTime;
}

bool TPendingSingleStopLossBet::AssignFromString(const QString& APendingSingleStopLossBet)
{
    TSingleStopLossTextFields fields;
    if (!ParseSingleStopLossText(APendingSingleStopLossBet, fields))
        return false;
    FMarketId = fields.MarketId;
    FExchangeId = fields.ExchangeId;
    FSelectionId = fields.SelectionId;
    FHandicap = fields.Handicap;
    FBetType = fields.BetType;
    FTriggerAt = fields.TriggerAt;
    FOdds = fields.Odds;
    FStake = fields.Stake;
    FBetPersistence = fields.BetPersistence;
    FCreationTime = fields.CreationTime;
    return true;
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

const QChar Separator = QLatin1Char(';');

// Does not reject anything: whatever is not "B" or "b", an empty field included, reads as a lay.
TBidType ReadSide(const QString& text)
{
    return text.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0 ? btBack : btLay;
}

TBetPersistence ReadPersistence(const QString& text)
{
    // The lookup's success is not checked, so bpNone stands unless the lookup replaces it. Case
    // matters here, unlike for the side.
    TBetPersistence value = bpNone;
    TryBetPersistenceFromWord(text, value, Qt::CaseSensitive);
    return value;
}

// Only "1" is set; anything else, even "2", is not.
bool ReadFlag(const QString& text)
{
    return text == QLatin1String("1");
}

} // namespace

// The order of these thirteen fields is the format: ParseStopLossText reads them by position, so a
// change here needs the same change there.
QString FormatStopLossText(const TStopLossTextFields& fields)
{
    return TRecordWriter(Separator, true)
        .Int(fields.MarketId)
        .Int(fields.ExchangeId)
        .Int(fields.SelectionId)
        .Number(fields.Handicap)
        .Text(BidTypeWord(fields.BetType))
        .Number(fields.TriggerAt)
        .Number(fields.Odds)
        .Flag(fields.Trailing)
        .Int(fields.TrailingThreshold)
        .Flag(fields.SmartBets)
        .Text(BetPersistenceWord(fields.BetPersistence))
        .Text(DateTimeToMyDT(fields.CreationTime))
        .Id(fields.BetRef)
        .Result();
}

QString StopLossToText(const TPendingStopLossBet& stopLoss)
{
    TStopLossTextFields fields;
    fields.MarketId = stopLoss.MarketId();
    fields.ExchangeId = stopLoss.ExchangeId();
    fields.SelectionId = stopLoss.SelectionId();
    fields.Handicap = stopLoss.Handicap();
    fields.BetType = stopLoss.BetType();
    fields.TriggerAt = stopLoss.TriggerAt();
    fields.Odds = stopLoss.Odds();
    fields.Trailing = stopLoss.Trailing();
    fields.TrailingThreshold = stopLoss.TrailingThreshold();
    fields.SmartBets = stopLoss.SmartBets();
    fields.BetPersistence = stopLoss.BetPersistence();
    fields.CreationTime = stopLoss.CreationTime();
    fields.BetRef = stopLoss.BetRef();
    return FormatStopLossText(fields);
}

bool ParseStopLossText(const QString& text, TStopLossTextFields& fields)
{
    const QStringList parts = SplitRecordFields(text, Separator);
    // Further fields after the thirteenth are ignored, not refused.
    if (parts.size() < 13)
        return false;
    // Filled apart and handed over at the end, so the caller never sees a half-read record.
    TStopLossTextFields read;
    read.MarketId = RecordStrToInt(parts[0]);
    read.ExchangeId = RecordStrToInt(parts[1]);
    read.SelectionId = RecordStrToInt(parts[2]);
    read.Handicap = LocaleStrToFloat(parts[3]);
    read.BetType = ReadSide(parts[4]);
    read.TriggerAt = LocaleStrToFloat(parts[5]);
    read.Odds = LocaleStrToFloat(parts[6]);
    read.Trailing = ReadFlag(parts[7]);
    read.TrailingThreshold = RecordStrToInt(parts[8]);
    read.SmartBets = ReadFlag(parts[9]);
    read.BetPersistence = ReadPersistence(parts[10]);
    read.CreationTime = MyDTToDateTime(parts[11]);
    // Trimmed so that blanks or a line end around the field do not become part of the reference.
    read.BetRef = parts[12].trimmed();
    fields = read;
    return true;
}

// The first seven fields match the pair order's form. The eighth is the stake instead of the
// trailing flag, and there is no bet reference.
QString FormatSingleStopLossText(const TSingleStopLossTextFields& fields)
{
    return TRecordWriter(Separator, false)
        .Int(fields.MarketId)
        .Int(fields.ExchangeId)
        .Int(fields.SelectionId)
        .Number(fields.Handicap)
        .Text(BidTypeWord(fields.BetType))
        .Number(fields.TriggerAt)
        .Number(fields.Odds)
        .Number(fields.Stake)
        .Text(BetPersistenceWord(fields.BetPersistence))
        .Text(DateTimeToMyDT(fields.CreationTime))
        .Result();
}

QString SingleStopLossToText(const TPendingSingleStopLossBet& stopLoss)
{
    TSingleStopLossTextFields fields;
    fields.MarketId = stopLoss.MarketId();
    fields.ExchangeId = stopLoss.ExchangeId();
    fields.SelectionId = stopLoss.SelectionId();
    fields.Handicap = stopLoss.Handicap();
    fields.BetType = stopLoss.BetType();
    fields.TriggerAt = stopLoss.TriggerAt();
    fields.Odds = stopLoss.Odds();
    fields.Stake = stopLoss.Stake();
    fields.BetPersistence = stopLoss.BetPersistence();
    fields.CreationTime = stopLoss.CreationTime();
    return FormatSingleStopLossText(fields);
}

bool ParseSingleStopLossText(const QString& text, TSingleStopLossTextFields& fields)
{
    const QStringList parts = SplitRecordFields(text, Separator);
    // The count does not tell the two forms apart: a text of thirteen fields passes as well. The
    // caller has to know which kind it holds.
    if (parts.size() < 10)
        return false;
    TSingleStopLossTextFields read;
    read.MarketId = RecordStrToInt(parts[0]);
    read.ExchangeId = RecordStrToInt(parts[1]);
    read.SelectionId = RecordStrToInt(parts[2]);
    read.Handicap = LocaleStrToFloat(parts[3]);
    read.BetType = ReadSide(parts[4]);
    read.TriggerAt = LocaleStrToFloat(parts[5]);
    read.Odds = LocaleStrToFloat(parts[6]);
    read.Stake = LocaleStrToFloat(parts[7]);
    read.BetPersistence = ReadPersistence(parts[8]);
    read.CreationTime = MyDTToDateTime(parts[9]);
    fields = read;
    return true;
}
