/*
 * Turns market data structures into separator-delimited text and reads them back. An encoder
 * chains a TRecordWriter in a fixed field order and its decoder fetches the same fields by index
 * from a TRecordReader, so the two must change together. A record decoder checks the field count
 * first, fills local values and hands them to the caller at the end. Ladders, traded volumes and
 * removed runners are texts nested in a field of a larger record, with encoders and decoders of
 * their own. The Apply functions build no list but feed the parsed amounts straight into a
 * TBaseContender.
 */
#include <model/market_records.h>

#include <model/contender.h>
#include <model/exception.h>
#include <model/number_format.h>

#include <algorithm>
#include <cstdint>

namespace {

// Nested texts rely on these being different: a ";" header holds removed runners joined by "|",
// whose fields are split by ",", and a ";" traded-volume record holds pairs joined by "|" and
// split by "~". A new nested text must not use a separator of the levels around it unless it is
// escaped.
constexpr QChar Semicolon = u';';
constexpr QChar Bar = u'|';
constexpr QChar Tilde = u'~';
constexpr QChar Comma = u',';

// The items of a ladder level that the readers ignore.
const QLatin1String IgnoredLadderItem("0.0");

struct TBettingTypeWord {
    TBettingType Type;
    QLatin1String Word;
};

// Both directions scan this table, so a new type needs just one row here. mtUnknown has no row: it
// is written as "UNKNOWN", a word that TryStrToBettingType then rejects.
const TBettingTypeWord BettingTypeWords[] = {
    {mtOdds, QLatin1String("ODDS")},
    {mtLine, QLatin1String("LINE")},
    {mtRange, QLatin1String("RANGE")},
    {mtAHDouble, QLatin1String("ASIAN_HANDICAP_DOUBLE_LINE")},
    {mtAHSingle, QLatin1String("ASIAN_HANDICAP_SINGLE_LINE")},
    {mtFixedOdds, QLatin1String("FIXED_ODDS")},
};

// The rules travel between two "'"; readers also drop double quotation marks
// left around them.
QString StripQuotes(const QString& text)
{
    // Outer blanks go first so that the quotes stand at the ends, then again at the end for blanks
    // that stood inside the quotes. A blank between two quotes stops the peeling: ' "x" ' loses
    // its single quotes but keeps the double ones.
    QString result = text.trimmed();
    qsizetype begin = 0;
    qsizetype end = result.size();
    auto isQuote = [](QChar c) { return c == u'\'' || c == u'"'; };
    // Peels a whole run of quotes of either kind, so '"x"' becomes x. The begin < end test matters
    // for text made of quotes alone: for two quotes begin reaches 2, the second loop does not run
    // and the result is empty. Quotes inside the text stay.
    while (begin < end && isQuote(result.at(begin)))
        ++begin;
    while (end > begin && isQuote(result.at(end - 1)))
        --end;
    return result.mid(begin, end - begin).trimmed();
}

QString LineBreaksToBlanks(QString text)
{
    // CR LF has to be replaced before the single characters, otherwise one Windows line break
    // would become two blanks instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString WithoutLineBreaks(QString text)
{
    // Nothing is put in place of a break, so "a", CR LF, "b" becomes "ab"; LineBreaksToBlanks is
    // the variant that keeps the words apart.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace

// ---- market prices header ----

QString EncodeMarketPricesHeader(const TMarketPricesHeader& value)
{
    // With true the writer puts the separator after the last field too. An empty RemovedRunners
    // therefore still counts as the eighteenth field, because a reader ignores just the one
    // separator at the very end. RemovedRunners goes out as plain text, since its own separators
    // are "|" and ",".
    return TRecordWriter(Semicolon, true)
        .Int(value.ExchangeId)
        .Int(value.MarketId)
        .Flag(value.MarketDataDelayed)
        .FreeText(value.Status)
        .Int(value.BetDelay)
        .Flag(value.BspReconciled)
        .Flag(value.Complete)
        .Flag(value.Inplay)
        .Int(value.NumberOfWinners)
        .Int(value.NumberOfRunners)
        .Int(value.NumberOfActiveRunners)
        .DateTime(value.LastMatchTime)
        .Number(value.TotalMatched)
        .Number(value.TotalAvailable)
        .Flag(value.CrossMatching)
        .Flag(value.RunnersVoidable)
        .Int(value.Version)
        .Text(value.RemovedRunners.trimmed())
        .Result();
}

bool DecodeMarketPricesHeader(QStringView record, TMarketPricesHeader& value)
{
    // The count is one more than the highest index read below, so no access goes past the end.
    // Further fields are accepted and ignored.
    const TRecordReader r(record, Semicolon);
    if (!r.HasAtLeast(18))
        return false;
    // Read into a local first, because a malformed number or date raises EConvertError midway; the
    // caller's value would otherwise be left half filled. The other decoders follow the same
    // pattern.
    TMarketPricesHeader v;
    v.ExchangeId = r.Int(0);
    v.MarketId = r.Int(1);
    v.MarketDataDelayed = r.IntFlag(2);
    v.Status = r.FreeText(3);
    v.BetDelay = r.Int(4);
    v.BspReconciled = r.IntFlag(5);
    v.Complete = r.IntFlag(6);
    v.Inplay = r.IntFlag(7);
    v.NumberOfWinners = r.Int(8);
    v.NumberOfRunners = r.Int(9);
    v.NumberOfActiveRunners = r.Int(10);
    v.LastMatchTime = r.DateTime(11);
    v.TotalMatched = r.Number(12);
    v.TotalAvailable = r.Number(13);
    v.CrossMatching = r.IntFlag(14);
    v.RunnersVoidable = r.IntFlag(15);
    // Version is a 64-bit value and would not fit the int reader used for the other whole numbers.
    v.Version = r.Int64(16);
    v.RemovedRunners = r.Trimmed(17);
    value = v;
    return true;
}

// ---- removed runners ----

QString EncodeRemovedRunnerRecord(int selectionId, double handicap, double adjustmentFactor,
                                  TDateTime removalDate)
{
    // With false the separator stands just between fields. That is enough here, because the last
    // field is the date and these records are joined by "|" in EncodeRemovedRunners.
    return TRecordWriter(Comma, false)
        .Int(selectionId)
        .Number(handicap)
        .Number(adjustmentFactor)
        .DateTime(removalDate)
        .Result();
}

QString EncodeRemovedRunnerRecord(const TRemovedRunnerRecord& value)
{
    return EncodeRemovedRunnerRecord(value.SelectionId, value.Handicap, value.AdjustmentFactor,
                                     value.RemovalDate);
}

bool DecodeRemovedRunnerRecord(const QString& record, TRemovedRunnerRecord& value)
{
    const TRecordReader r(record, Comma);
    if (!r.HasAtLeast(4))
        return false;
    TRemovedRunnerRecord v;
    v.SelectionId = r.Int(0);
    v.Handicap = r.Number(1);
    v.AdjustmentFactor = r.Number(2);
    v.RemovalDate = r.DateTime(3);
    value = v;
    return true;
}

QString EncodeRemovedRunners(const QList<TRemovedRunnerRecord>& runners)
{
    QStringList records;
    records.reserve(runners.size());
    for (const auto& runner : runners)
        records.append(EncodeRemovedRunnerRecord(runner));
    return records.join(Bar);
}

QList<TRemovedRunnerRecord> DecodeRemovedRunners(const QString& text)
{
    QList<TRemovedRunnerRecord> runners;
    // Only records with fewer than four fields are skipped. A malformed number or date in a
    // complete record raises EConvertError, which leaves this function and gives up the runners
    // read so far. Blank text gives an empty list.
    for (const QString& record : SplitRecordFields(text.trimmed(), Bar)) {
        TRemovedRunnerRecord runner;
        if (DecodeRemovedRunnerRecord(record, runner))
            runners.append(runner);
    }
    return runners;
}

// ---- runner prices ----

TRunnerStatus StrToRunnerStatus(QStringView text)
{
    // The comparison is exact apart from outer blanks: "winner" in lower case, an empty field or
    // an unknown word all give rsActive, so the result cannot tell a real "ACTIVE" from a word
    // that was not understood.
    const QStringView word = text.trimmed();
    if (word == QLatin1String("WINNER"))
        return rsWinner;
    if (word == QLatin1String("PLACED"))
        return rsPlaced;
    if (word == QLatin1String("LOSER"))
        return rsLoser;
    return rsActive;
}

QString RunnerStatusWord(TRunnerStatus value)
{
    // rsActive and a value outside the enumeration both leave the switch and become "ACTIVE",
    // which StrToRunnerStatus reads back through its fallback.
    switch (value) {
    case rsWinner:
        return QStringLiteral("WINNER");
    case rsPlaced:
        return QStringLiteral("PLACED");
    case rsLoser:
        return QStringLiteral("LOSER");
    case rsActive:
        break;
    }
    return QStringLiteral("ACTIVE");
}

QString EncodeRunnerPriceRecord(const TRunnerPriceRecord& value)
{
    // The sixth field is a constant -1 that the decoder passes over; it must stay, because the
    // starting prices are read at indexes 6 to 8 and the status at 9.
    TRecordWriter writer(Semicolon, false);
    writer.Int(value.SelectionId)
        .Number(value.Handicap)
        .Number(value.LastPriceTraded)
        .Number(value.TotalMatched)
        .Number(value.AdjustmentFactor)
        .Int(-1)
        .Number(value.FarSP)
        .Number(value.NearSP)
        .Number(value.ActualSP)
        .Text(RunnerStatusWord(value.Status));
    // A blank ladder is left out altogether, so the record ends with the status word as its tenth
    // field. The decoder takes ten fields as a record without prices.
    const QString ladder = value.Ladder.trimmed();
    if (!ladder.isEmpty())
        writer.Text(ladder);
    return writer.Result();
}

bool DecodeRunnerPriceFields(QStringView record, TRunnerPriceRecord& value, QStringView& ladder)
{
    // Apart from the selection id, the numbers are read with a default, so one bad price does not
    // reject the runner. Index 5 is skipped on purpose: it is the writer's constant -1.
    const TRecordReader r(record, Semicolon);
    if (!r.HasAtLeast(10))
        return false;
    TRunnerPriceRecord v;
    v.SelectionId = r.Int(0);
    v.Handicap = r.NumberDef(1);
    v.LastPriceTraded = r.NumberDef(2);
    v.TotalMatched = r.NumberDef(3);
    v.AdjustmentFactor = r.NumberDef(4);
    v.FarSP = r.NumberDef(6);
    v.NearSP = r.NumberDef(7);
    v.ActualSP = r.NumberDef(8);
    v.Status = StrToRunnerStatus(r.View(9));
    // The view points into the text behind `record` and is valid only as long as that text lives.
    // With ten fields it is a null view. value.Ladder comes out empty here, as v never sets it;
    // DecodeRunnerPriceRecord fills it with a copy.
    ladder = r.HasAtLeast(11) ? r.View(10).trimmed() : QStringView();
    value = v;
    return true;
}

bool DecodeRunnerPriceRecord(QStringView record, TRunnerPriceRecord& value)
{
    QStringView ladder;
    if (!DecodeRunnerPriceFields(record, value, ladder))
        return false;
    value.Ladder = ladder.toString();
    return true;
}

QString EncodeRunnerLadder(const QList<TPriceSize>& availableToBack,
                           const QList<TPriceSize>& availableToLay)
{
    // Back levels come first, then lay levels, five items each. A back level of 10 at price 3
    // gives price, 10 and three "0.0"; a lay level has its size third and "0.0" second. A price on
    // both sides thus appears as two levels, each with one amount, and they are not merged.
    QStringList items;
    items.reserve((availableToBack.size() + availableToLay.size()) * 5);
    for (const auto& level : availableToBack)
        items << FormatDecimal2(level.Price) << FormatDecimal2(level.Size) << IgnoredLadderItem
              << IgnoredLadderItem << IgnoredLadderItem;
    for (const auto& level : availableToLay)
        items << FormatDecimal2(level.Price) << IgnoredLadderItem << FormatDecimal2(level.Size)
              << IgnoredLadderItem << IgnoredLadderItem;
    return items.join(Tilde);
}

const char16_t* ReadOtherLadderItem(const char16_t* item, const char16_t* stop, const char16_t* end, double* value)
{
    // `stop` may still be inside the item: for "1e3~" the fast reader halts at the "e", and the
    // loop moves on to the "~". Without it the rest of the item would be taken for the next one
    // and shift the whole level. `value` must not be null; ReadLadderItem returns earlier in that
    // case.
    while (stop < end && *stop != u'~')
        ++stop;
    *value = LocaleStrToFloatDef(QStringView(item, stop - item), 0);
    return stop;
}

QList<TLadderLevel> DecodeRunnerLadder(QStringView ladder)
{
    // A level takes at least five characters (five empty items, "~~~~~"):
    // room for all of them at once, written in place.
    QList<TLadderLevel> levels(ladder.size() / 5 + 1);
    // The lambda writes through a raw pointer without a bounds check, so the list must not be
    // resized or copied until the pass is over. The size above suffices because the fifth item of
    // a level is read only if at least one character is left for it.
    TLadderLevel* next = levels.data();
    ForEachLadderLevel(ladder, [&next](const TLadderLevel& level) { *next++ = level; });
    // Cuts the list to the levels written: 40 characters reserve 9 places, and if they held two
    // levels the pointer has moved by 2 and 7 places are dropped.
    levels.resize(next - levels.constData());
    return levels;
}

int ApplyRunnerLadder(QStringView ladder, TBaseContender& contender)
{
    int stored = 0;
    ForEachLadderLevel(ladder, [&](const TLadderLevel& level) {
        // This also drops levels whose price did not read, since such a price is 0.
        if (level.Price <= 1)
            return;
        // A zero amount must not be stored: the writer puts "0.0" on the other side of a level, so
        // storing it would wipe the amount that another level gives for the same price. A level
        // with both amounts positive counts twice in the result.
        if (level.BackAmount > 0) {
            contender.SetBackAmount(level.Price, level.BackAmount);
            ++stored;
        }
        if (level.LayAmount > 0) {
            contender.SetLayAmount(level.Price, level.LayAmount);
            ++stored;
        }
    });
    return stored;
}

// ---- traded volume ----

QString EncodeTradedVolumeRunner(const TTradedVolumeRecord& value)
{
    // The three -1 fields hold the places at indexes 2 to 4, which the decoder does not read. The
    // closing ";" lets a runner without volumes, ending in "-1;;", still count six fields.
    return TRecordWriter(Semicolon, true)
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .Int(-1)
        .Int(-1)
        .Int(-1)
        .Text(value.TradedVolumes.trimmed())
        .Result();
}

bool DecodeTradedVolumeFields(QStringView record, TTradedVolumeRecord& value, QStringView& volumes)
{
    const TRecordReader r(record, Semicolon);
    if (!r.HasAtLeast(6))
        return false;
    TTradedVolumeRecord v;
    v.SelectionId = r.Int(0);
    v.Handicap = r.Number(1);
    // Set after the reads that may raise, so that neither output changes on a failure. It is a
    // view into the record's text, which must outlive it, and value.TradedVolumes comes out empty.
    volumes = r.View(5).trimmed();
    value = v;
    return true;
}

bool DecodeTradedVolumeRunner(QStringView record, TTradedVolumeRecord& value)
{
    QStringView volumes;
    if (!DecodeTradedVolumeFields(record, value, volumes))
        return false;
    value.TradedVolumes = volumes.toString();
    return true;
}

QString EncodeTradedVolumes(const QList<TPriceSize>& volumes)
{
    QStringList pairs;
    pairs.reserve(volumes.size());
    for (const auto& volume : volumes)
        pairs.append(FormatDecimal2(volume.Price) + Tilde + FormatDecimal2(volume.Size));
    return pairs.join(Bar);
}

bool DecodePriceSizePair(QStringView pair, double& price, double& size)
{
    const qsizetype tilde = pair.indexOf(Tilde);
    if (tilde < 0)
        return false;
    // A second "~" ends the size and what follows is ignored: in "2.5~100~x" the first is at 3 and
    // the second at 7, so the size is the 3 characters from 4, "100".
    qsizetype end = pair.indexOf(Tilde, tilde + 1);
    if (end < 0)
        end = pair.size();
    // Both numbers go into locals first, so a pair with a good price and a bad size changes
    // neither output.
    double p = 0;
    double s = 0;
    if (!TryLocaleStrToFloat(pair.left(tilde), p) || !TryLocaleStrToFloat(pair.mid(tilde + 1, end - tilde - 1), s))
        return false;
    price = p;
    size = s;
    return true;
}

QList<TPriceSize> DecodeTradedVolumes(QStringView text)
{
    QList<TPriceSize> volumes;
    ForEachTradedVolume(text, [&volumes](const TPriceSize& volume) { volumes.append(volume); });
    return volumes;
}

int ApplyTradedVolumes(QStringView text, TBaseContender& contender)
{
    int count = 0;
    // Unlike the ladder, no price or size is filtered here: a size of 0 is stored and counted as
    // well. Prices that the text does not mention are left as they are in the contender.
    ForEachTradedVolume(text, [&](const TPriceSize& volume) {
        contender.SetTradedVolume(volume.Price, volume.Size);
        ++count;
    });
    return count;
}

// ---- market information ----

bool TryStrToBettingType(const QString& text, TBettingType& value)
{
    const QString word = text.trimmed();
    for (const auto& entry : BettingTypeWords) {
        // Case is ignored here, unlike in StrToRunnerStatus, so "odds" gives mtOdds.
        if (word.compare(entry.Word, Qt::CaseInsensitive) == 0) {
            value = entry.Type;
            return true;
        }
    }
    return false;
}

QString BettingTypeWord(TBettingType value)
{
    for (const auto& entry : BettingTypeWords)
        if (entry.Type == value)
            return entry.Word;
    return QStringLiteral("UNKNOWN");
}

QString EncodeMarketInfoRecord(const TMarketInfoRecord& value)
{
    // The rules are escaped by hand because the quotes must go around the escaped text. Names
    // trimmed here are read back with FreeText, the others with FreeTextUntrimmed, which keeps
    // their outer blanks.
    return TRecordWriter(Bar, true)
        .Int(value.ExchangeId)
        .Int(value.MarketId)
        .Int(value.EventId)
        .FreeText(value.EventName.trimmed())
        .Int(value.EventTypeId)
        .FreeText(value.EventTypeName.trimmed())
        .FreeText(value.MarketName)
        .Flag(value.PersistenceEnabled)
        .Flag(value.BSPMarket)
        .DateTime(value.MarketTime)
        .DateTime(value.SuspendTime)
        .DateTime(value.SettleTime)
        .Text(BettingTypeWord(value.BettingType))
        .Flag(value.TurnInPlayEnabled)
        .FreeText(value.MarketType)
        .FreeText(value.Regulator)
        .Number(value.MarketBaseRate)
        .Flag(value.DiscountAllowed)
        .FreeText(value.Wallet)
        .Text(QLatin1Char('\'') + EscapeRecordText(value.Rules) + QLatin1Char('\''))
        .Flag(value.RulesHasDate)
        .FreeText(value.Clarifications)
        .Number(value.EachWayDivisor)
        .FreeText(value.CountryCode.trimmed())
        .Int(value.CompetitionId)
        .FreeText(value.CompetitionName.trimmed())
        .Result();
}

bool DecodeMarketInfoRecord(const QString& record, TMarketInfoRecord& value)
{
    const TRecordReader r(record, Bar);
    if (!r.HasAtLeast(26))
        return false;
    TMarketInfoRecord v;
    v.ExchangeId = r.Int(0);
    v.MarketId = r.Int(1);
    v.EventId = r.Int(2);
    v.EventName = r.FreeText(3);
    v.EventTypeId = r.Int(4);
    v.EventTypeName = r.FreeText(5);
    v.MarketName = r.FreeTextUntrimmed(6);
    v.PersistenceEnabled = r.IntFlag(7);
    v.BSPMarket = r.IntFlag(8);
    v.MarketTime = r.DateTime(9);
    v.SuspendTime = r.DateTime(10);
    v.SettleTime = r.DateTime(11);
    // Seeds the copy with the caller's type. The result of the next call is ignored because an
    // unknown word leaves this seed in place, and the final assignment then gives the caller its
    // own value back.
    v.BettingType = value.BettingType;
    TryStrToBettingType(UnescapeRecordText(r.Raw(12)), v.BettingType);
    v.TurnInPlayEnabled = r.IntFlag(13);
    v.MarketType = r.FreeTextUntrimmed(14);
    v.Regulator = r.FreeTextUntrimmed(15);
    v.MarketBaseRate = r.Number(16);
    v.DiscountAllowed = r.IntFlag(17);
    v.Wallet = r.FreeTextUntrimmed(18);
    // Undoes the writer's steps in reverse order: the quotes come off the raw field first, then
    // the text is unescaped.
    v.Rules = UnescapeRecordText(StripQuotes(r.Raw(19)));
    v.RulesHasDate = r.IntFlag(20);
    v.Clarifications = r.FreeTextUntrimmed(21);
    v.EachWayDivisor = r.NumberDef(22);
    v.CountryCode = r.FreeText(23);
    v.CompetitionId = r.Int(24);
    v.CompetitionName = r.FreeText(25);
    value = v;
    return true;
}

// ---- market runners ----

QString EncodeMarketRunnerRecord(const TMarketRunnerRecord& value)
{
    return TRecordWriter(Semicolon, false)
        .Int(value.SelectionId)
        .Number(value.Handicap)
        .FreeText(value.RunnerName)
        .Int(value.SortPriority)
        .Result();
}

bool DecodeMarketRunnerRecord(const QString& record, TMarketRunnerRecord& value)
{
    const TRecordReader r(record, Semicolon);
    if (!r.HasAtLeast(4))
        return false;
    TMarketRunnerRecord v;
    v.SelectionId = r.Int(0);
    v.Handicap = r.Number(1);
    v.RunnerName = r.FreeText(2);
    v.SortPriority = r.Int(3);
    value = v;
    return true;
}

QString EncodeRunnerMetadataRecord(const TRunnerMetadataRecord& value)
{
    // Field 0 is the one number here that the decoder reads without a default; a record with a
    // malformed selection id raises, while the other numbers fall back.
    return TRecordWriter(Bar, true)
        .Int(value.SelectionId)
        .Int(value.DaysSinceLastRun)
        .Int(value.JockeyClaim)
        .Int(value.ClothNumber)
        .Int(value.StallDraw)
        .FreeText(value.ColoursDescription)
        .FreeText(value.TrainerName)
        .FreeText(value.Age)
        .FreeText(value.Form)
        .FreeText(value.Wearing)
        .FreeText(value.ColoursFilename)
        .FreeText(value.OwnerName)
        .FreeText(value.JockeyName)
        .FreeText(value.ColourType)
        .FreeText(value.SexType)
        .FreeText(value.Bred)
        .Int(value.ForecastPriceNumerator)
        .Int(value.ForecastPriceDenominator)
        .Int(value.OfficialRating)
        .FreeText(value.WeightUnits.trimmed())
        .Number(value.WeightValue)
        .Result();
}

bool DecodeRunnerMetadataRecord(const QString& record, TRunnerMetadataRecord& value)
{
    const TRecordReader r(record, Bar);
    if (!r.HasAtLeast(21))
        return false;
    TRunnerMetadataRecord v;
    v.SelectionId = r.Int(0);
    v.DaysSinceLastRun = r.IntDef(1);
    v.JockeyClaim = r.IntDef(2);
    v.ClothNumber = r.IntDef(3);
    v.StallDraw = r.IntDef(4);
    v.ColoursDescription = r.FreeTextUntrimmed(5);
    v.TrainerName = r.FreeTextUntrimmed(6);
    v.Age = r.FreeTextUntrimmed(7);
    v.Form = r.FreeTextUntrimmed(8);
    // The replacement is made on the unescaped text and has no counterpart in the writer: "&amp;"
    // becomes "&" and is later written as "&".
    v.Wearing = r.FreeTextUntrimmed(9).replace(QLatin1String("&amp;"), QLatin1String("&"));
    v.ColoursFilename = r.FreeTextUntrimmed(10);
    v.OwnerName = r.FreeTextUntrimmed(11);
    v.JockeyName = r.FreeTextUntrimmed(12);
    v.ColourType = r.FreeTextUntrimmed(13);
    v.SexType = r.FreeTextUntrimmed(14);
    v.Bred = r.FreeTextUntrimmed(15);
    v.ForecastPriceNumerator = r.IntDef(16);
    v.ForecastPriceDenominator = r.IntDef(17);
    v.OfficialRating = r.IntDef(18);
    v.WeightUnits = r.FreeText(19);
    v.WeightValue = r.NumberDef(20);
    value = v;
    return true;
}

// ---- market catalogue ----

QString EncodeMarketCatalogueRecord(const TMarketCatalogueRecord& market,
                                    const TMarketDescriptionRecord* description)
{
    // The "|" after each field lets the description follow the 14 market fields directly, as
    // indexes 14 to 24. Another market field would shift them and has to be matched in both
    // catalogue decoders.
    TRecordWriter writer(Bar, true);
    writer.Int(market.ExchangeId)
        .Int(market.MarketId)
        .FreeText(market.MarketName)
        .DateTime(market.MarketStartTime)
        .Number(market.TotalMatched)
        .Int(market.EventTypeId)
        .FreeText(market.EventTypeName.trimmed())
        .Int(market.CompetitionId)
        .FreeText(LineBreaksToBlanks(market.CompetitionName))
        .Int(market.EventId)
        .FreeText(market.EventName)
        .DateTime(market.EventOpenDate)
        .FreeText(market.EventTimeZone)
        .FreeText(market.EventCountryCode);
    // Without a description nothing is written in its place; the record stops at 14 fields, which
    // is how DecodeMarketDescriptionRecord recognises that there is none.
    if (description) {
        writer.Flag(description->PersistenceEnabled)
            .Flag(description->BSPMarket)
            .DateTime(description->MarketTime)
            .DateTime(description->SuspendTime)
            .FreeText(description->BettingType)
            .Flag(description->TurnInPlayEnabled)
            .FreeText(description->MarketType)
            .Number(description->MarketBaseRate)
            .Flag(description->DiscountAllowed)
            .FreeText(description->Wallet)
            .FreeText(WithoutLineBreaks(description->Rules));
    }
    return writer.Result();
}

bool DecodeMarketCatalogueRecord(const QString& record, TMarketCatalogueRecord& value)
{
    const TRecordReader r(record, Bar);
    // Fourteen fields are enough with or without a description; any description fields are ignored
    // here and read from the same record by DecodeMarketDescriptionRecord.
    if (!r.HasAtLeast(14))
        return false;
    TMarketCatalogueRecord v;
    v.ExchangeId = r.Int(0);
    v.MarketId = r.Int(1);
    v.MarketName = r.FreeTextUntrimmed(2);
    v.MarketStartTime = r.DateTime(3);
    v.TotalMatched = r.Number(4);
    v.EventTypeId = r.Int(5);
    v.EventTypeName = r.FreeText(6);
    v.CompetitionId = r.Int(7);
    v.CompetitionName = r.FreeTextUntrimmed(8);
    v.EventId = r.Int(9);
    v.EventName = r.FreeTextUntrimmed(10);
    v.EventOpenDate = r.DateTime(11);
    v.EventTimeZone = r.FreeTextUntrimmed(12);
    v.EventCountryCode = r.FreeTextUntrimmed(13);
    value = v;
    return true;
}

bool DecodeMarketDescriptionRecord(const QString& record, TMarketDescriptionRecord& value)
{
    const TRecordReader r(record, Bar);
    // 14 market fields plus 11 of the description make 25. False is thus the normal answer for a
    // market without a description, and the caller's value keeps what it held. Empty rules still
    // count, thanks to the closing "|".
    if (!r.HasAtLeast(25))
        return false;
    TMarketDescriptionRecord v;
    v.PersistenceEnabled = r.TextFlag(14);
    v.BSPMarket = r.TextFlag(15);
    v.MarketTime = r.DateTime(16);
    v.SuspendTime = r.DateTime(17);
    v.BettingType = r.FreeTextUntrimmed(18);
    v.TurnInPlayEnabled = r.TextFlag(19);
    v.MarketType = r.FreeTextUntrimmed(20);
    v.MarketBaseRate = r.Number(21);
    v.DiscountAllowed = r.TextFlag(22);
    v.Wallet = r.FreeTextUntrimmed(23);
    v.Rules = r.FreeTextUntrimmed(24);
    value = v;
    return true;
}

// ---- market types and depth ----

QString EncodeMarketTypeItem(const QString& marketType, int marketCount)
{
    return TRecordWriter(Semicolon, false).FreeText(marketType.trimmed()).Int(marketCount).Result();
}

bool DecodeMarketTypeItem(const QString& item, QString& marketType, int& marketCount)
{
    const TRecordReader r(item, Semicolon);
    if (!r.HasAtLeast(2))
        return false;
    // The count may raise EConvertError, so the type is held back until both have been read;
    // otherwise the caller could get a new type with an old count.
    const QString type = r.FreeText(0);
    const int count = r.Int(1);
    marketType = type;
    marketCount = count;
    return true;
}

QString EncodeAvailInfoLine(const TAvailInfoLine& value)
{
    return TRecordWriter(Semicolon, false)
        .Number(value.Price)
        .Number(value.ToBack)
        .Number(value.ToLay)
        .Number(value.SPBackStakeTaken)
        .Number(value.SPLayLiabilityTaken)
        .Number(value.TradedVolume)
        .Result();
}

bool DecodeAvailInfoLine(const QString& line, TAvailInfoLine& value)
{
    // These six numbers have no default, unlike those of a runner price record: one malformed
    // number raises EConvertError for the whole line.
    const TRecordReader r(line, Semicolon);
    if (!r.HasAtLeast(6))
        return false;
    TAvailInfoLine v;
    v.Price = r.Number(0);
    v.ToBack = r.Number(1);
    v.ToLay = r.Number(2);
    v.SPBackStakeTaken = r.Number(3);
    v.SPLayLiabilityTaken = r.Number(4);
    v.TradedVolume = r.Number(5);
    value = v;
    return true;
}
