#pragma once

#include <model/date_time.h>
#include <model/number_format.h>
#include <model/record_fields.h>
#include <model/trading_types.h>

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>

class TBaseContender;

// The text records in which market data travels from the exchange client and
// the stream cache to the market object, the stream client and some windows.
// Records of one text are joined by CR LF (JoinRecordLines).
//
// Free texts (names, rules, descriptions, codes) are escaped by the writers
// and unescaped by the readers (EscapeRecordText), so that a separator inside
// a name never shifts the later fields of its record. Date-times travel as
// ISO-8601 UTC and are read into local time, 0 standing for "no date".
//
// Every decoder returns false for a record with too few fields and then leaves
// its output untouched; a malformed value in a field without a default raises
// EConvertError, which also leaves the output untouched.

// A market id such as 1.123456789 travels as the exchange id (1) and the
// market number (123456789).

// ---- market prices header: 18 fields, each followed by ";" ----

struct TMarketPricesHeader {
    int ExchangeId = 0;
    int MarketId = 0;
    bool MarketDataDelayed = false;
    QString Status;
    int BetDelay = 0; // seconds
    bool BspReconciled = false;
    bool Complete = false;
    bool Inplay = false;
    int NumberOfWinners = 0;
    int NumberOfRunners = 0;
    int NumberOfActiveRunners = 0;
    TDateTime LastMatchTime = 0;
    double TotalMatched = 0;
    double TotalAvailable = 0;
    bool CrossMatching = false;
    bool RunnersVoidable = false;
    qint64 Version = 0;
    // Removed-runner records joined by "|" (EncodeRemovedRunners).
    QString RemovedRunners;
    bool operator==(const TMarketPricesHeader&) const = default;
};

QString EncodeMarketPricesHeader(const TMarketPricesHeader& value);
bool DecodeMarketPricesHeader(QStringView record, TMarketPricesHeader& value);

// ---- removed-runner record: 4 fields separated by "," ----

struct TRemovedRunnerRecord {
    int SelectionId = 0;
    double Handicap = 0;
    double AdjustmentFactor = 0; // the reduction factor
    TDateTime RemovalDate = 0;   // local time
    bool operator==(const TRemovedRunnerRecord&) const = default;
};

QString EncodeRemovedRunnerRecord(int selectionId, double handicap, double adjustmentFactor,
                                  TDateTime removalDate);
QString EncodeRemovedRunnerRecord(const TRemovedRunnerRecord& value);
bool DecodeRemovedRunnerRecord(const QString& record, TRemovedRunnerRecord& value);
// Records joined by "|"; the reader skips the records it rejects.
QString EncodeRemovedRunners(const QList<TRemovedRunnerRecord>& runners);
QList<TRemovedRunnerRecord> DecodeRemovedRunners(const QString& text);

// ---- runner price record: 10 fields separated by ";", the ladder as an
// optional eleventh ----

struct TPriceSize {
    double Price = 0;
    double Size = 0;
    bool operator==(const TPriceSize&) const = default;
};

// The exchange's runner status words: "WINNER", "PLACED", "LOSER" give their
// value, any other word rsActive. The writer writes "ACTIVE" for rsActive.
TRunnerStatus StrToRunnerStatus(QStringView text);
QString RunnerStatusWord(TRunnerStatus value);

struct TRunnerPriceRecord {
    int SelectionId = 0;
    double Handicap = 0;
    double LastPriceTraded = 0;
    double TotalMatched = 0;
    double AdjustmentFactor = 0;
    double FarSP = 0;
    double NearSP = 0;
    double ActualSP = 0;
    TRunnerStatus Status = rsActive;
    // The ladder (EncodeRunnerLadder); empty when prices were not asked for.
    QString Ladder;
    bool operator==(const TRunnerPriceRecord&) const = default;
};

QString EncodeRunnerPriceRecord(const TRunnerPriceRecord& value);
bool DecodeRunnerPriceRecord(QStringView record, TRunnerPriceRecord& value);
// The same, giving the ladder as a view into `record` (trimmed) instead of a
// copy in value.Ladder.
bool DecodeRunnerPriceFields(QStringView record, TRunnerPriceRecord& value, QStringView& ladder);

// The ladder: levels of five items joined by "~": price, amount to back,
// amount to lay and two items written "0.0" that readers ignore.
QString EncodeRunnerLadder(const QList<TPriceSize>& availableToBack,
                           const QList<TPriceSize>& availableToLay);

struct TLadderLevel {
    double Price = 0;
    double BackAmount = 0;
    double LayAmount = 0;
    bool operator==(const TLadderLevel&) const = default;
};

// Every full group of five items, each read with default 0 and a negative
// amount counting as 0; items after the last full group are ignored.
QList<TLadderLevel> DecodeRunnerLadder(QStringView ladder);

// Reads the ladder item that starts at `item`: returns where it ends (its
// "~" or `end`) and, when `value` is given, stores the item's number there
// (0 when it does not read).
inline const char16_t* ReadLadderItem(const char16_t* item, const char16_t* end, double* value);

// ReadLadderItem for an item that is not a plain decimal: reads it from
// `item` to `stop`, its end.
const char16_t* ReadOtherLadderItem(const char16_t* item, const char16_t* stop, const char16_t* end, double* value);

inline const char16_t* ReadLadderItem(const char16_t* item, const char16_t* end, double* value)
{
    const char16_t* p = item;
    if (!value) {
        while (p < end && *p != u'~')
            ++p;
        return p;
    }
    // Nearly every item is a plain decimal of a few digits ("12.5", "0.0"):
    // those are read here in one pass, inline in the ladder loop. Up to 15
    // digits, the digits and the power of ten are exact doubles and one
    // division rounds as the general reader does.
    static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    unsigned long long digits = 0;
    while (p < end && static_cast<char16_t>(*p - u'0') <= 9)
        digits = digits * 10 + static_cast<unsigned>(*p++ - u'0');
    const auto wholeDigits = p - item;
    if (wholeDigits > 0 && wholeDigits <= 15) {
        if (p == end || *p == u'~') {
            *value = static_cast<double>(digits);
            return p;
        }
        if (*p == u'.' || *p == u',') {
            const char16_t* const fraction = ++p;
            while (p < end && static_cast<char16_t>(*p - u'0') <= 9)
                digits = digits * 10 + static_cast<unsigned>(*p++ - u'0');
            const auto fractionDigits = p - fraction;
            if (fractionDigits > 0 && wholeDigits + fractionDigits <= 15 && (p == end || *p == u'~')) {
                // Half the amounts of a ladder are "0.0": no division for them.
                *value = digits == 0 ? 0.0 : static_cast<double>(digits) / PowersOfTen[fractionDigits];
                return p;
            }
        }
    }
    return ReadOtherLadderItem(item, p, end, value);
}

// The same levels handed to `level` one by one in one pass over the text,
// without copies: this runs for every runner of every price read.
template <typename F>
void ForEachLadderLevel(QStringView ladder, F&& level)
{
    const QStringView text = ladder.trimmed();
    const char16_t* item = text.utf16();
    const char16_t* const end = item + text.size();
    double numbers[3] = {};
    int count = 0;
    // As with any record, a "~" right at the end adds no item.
    while (item < end) {
        const char16_t* const stop = ReadLadderItem(item, end, count < 3 ? &numbers[count] : nullptr);
        item = stop == end ? end : stop + 1;
        if (++count < 5)
            continue;
        count = 0;
        level(TLadderLevel{numbers[0], std::max(0.0, numbers[1]), std::max(0.0, numbers[2])});
    }
}

// Stores the ladder into the selection: at a price above 1, a positive back
// amount with SetBackAmount and a positive lay amount with SetLayAmount. Levels
// already in the selection stay unless the ladder gives them a new amount.
// Returns the number of amounts stored.
int ApplyRunnerLadder(QStringView ladder, TBaseContender& contender);

// ---- traded-volume record: 6 fields, each followed by ";" ----

struct TTradedVolumeRecord {
    int SelectionId = 0;
    double Handicap = 0;
    // Pairs price "~" size joined by "|" (EncodeTradedVolumes).
    QString TradedVolumes;
    bool operator==(const TTradedVolumeRecord&) const = default;
};

QString EncodeTradedVolumeRunner(const TTradedVolumeRecord& value);
bool DecodeTradedVolumeRunner(QStringView record, TTradedVolumeRecord& value);
// The same, giving the traded volumes as a view into `record` (trimmed)
// instead of a copy in value.TradedVolumes.
bool DecodeTradedVolumeFields(QStringView record, TTradedVolumeRecord& value, QStringView& volumes);

QString EncodeTradedVolumes(const QList<TPriceSize>& volumes);
// One pair; false for a pair without "~" or one that does not convert.
bool DecodePriceSizePair(QStringView pair, double& price, double& size);
// Every pair that decodes, in order.
QList<TPriceSize> DecodeTradedVolumes(QStringView text);
// The same pairs handed to `volume` one by one, without copying the text.
template <typename F>
void ForEachTradedVolume(QStringView text, F&& volume)
{
    ForEachRecordField(text.trimmed(), u'|', [&](QStringView pair) {
        TPriceSize decoded;
        if (DecodePriceSizePair(pair, decoded.Price, decoded.Size))
            volume(decoded);
    });
}
// Stores every pair that decodes with SetTradedVolume; returns their number.
int ApplyTradedVolumes(QStringView text, TBaseContender& contender);

// ---- market information record: 26 fields, each followed by "|" ----

// The exchange's betting type words: "ODDS", "LINE", "RANGE",
// "ASIAN_HANDICAP_DOUBLE_LINE", "ASIAN_HANDICAP_SINGLE_LINE", "FIXED_ODDS".
// False, with the value unchanged, for any other word.
bool TryStrToBettingType(const QString& text, TBettingType& value);
// The word of a betting type; "UNKNOWN" for mtUnknown.
QString BettingTypeWord(TBettingType value);

struct TMarketInfoRecord {
    int ExchangeId = 0;
    int MarketId = 0;
    int EventId = 0;
    QString EventName;
    int EventTypeId = 0;
    QString EventTypeName;
    QString MarketName;
    bool PersistenceEnabled = false;
    bool BSPMarket = false;
    TDateTime MarketTime = 0;
    TDateTime SuspendTime = 0;
    TDateTime SettleTime = 0;
    TBettingType BettingType = mtUnknown;
    bool TurnInPlayEnabled = false;
    QString MarketType;
    QString Regulator;
    double MarketBaseRate = 0;
    bool DiscountAllowed = false;
    QString Wallet;
    QString Rules;
    bool RulesHasDate = false;
    QString Clarifications;
    double EachWayDivisor = 0;
    QString CountryCode;
    int CompetitionId = 0; // 0 when none
    QString CompetitionName;
    bool operator==(const TMarketInfoRecord&) const = default;
};

QString EncodeMarketInfoRecord(const TMarketInfoRecord& value);
// An unknown betting type word leaves value.BettingType as the caller set it.
bool DecodeMarketInfoRecord(const QString& record, TMarketInfoRecord& value);

// ---- market runner record: 4 fields separated by ";" ----

struct TMarketRunnerRecord {
    int SelectionId = 0;
    double Handicap = 0;
    QString RunnerName;
    int SortPriority = 0;
    bool operator==(const TMarketRunnerRecord&) const = default;
};

QString EncodeMarketRunnerRecord(const TMarketRunnerRecord& value);
bool DecodeMarketRunnerRecord(const QString& record, TMarketRunnerRecord& value);

// ---- runner metadata record: 21 fields, each followed by "|" ----

struct TRunnerMetadataRecord {
    int SelectionId = 0;
    int DaysSinceLastRun = 0;
    int JockeyClaim = 0;
    int ClothNumber = 0;
    int StallDraw = 0;
    QString ColoursDescription;
    QString TrainerName;
    QString Age;
    QString Form;
    QString Wearing;
    QString ColoursFilename;
    QString OwnerName;
    QString JockeyName;
    QString ColourType;
    QString SexType;
    QString Bred;
    int ForecastPriceNumerator = 0;
    int ForecastPriceDenominator = 0;
    int OfficialRating = 0;
    QString WeightUnits;
    double WeightValue = 0;
    bool operator==(const TRunnerMetadataRecord&) const = default;
};

QString EncodeRunnerMetadataRecord(const TRunnerMetadataRecord& value);
// The integers read with default 0; "&amp;" in the wearing text becomes "&".
bool DecodeRunnerMetadataRecord(const QString& record, TRunnerMetadataRecord& value);

// ---- market catalogue record of market searches: fields each followed by
// "|"; 14 of the market, 11 more of its description when it has one ----

struct TMarketCatalogueRecord {
    int ExchangeId = 0;
    int MarketId = 0;
    QString MarketName;
    TDateTime MarketStartTime = 0;
    double TotalMatched = 0;
    int EventTypeId = 0; // 0 when none
    QString EventTypeName;
    int CompetitionId = 0; // 0 when none
    QString CompetitionName;
    int EventId = 0; // 0 when none
    QString EventName;
    TDateTime EventOpenDate = 0;
    QString EventTimeZone;
    QString EventCountryCode;
    bool operator==(const TMarketCatalogueRecord&) const = default;
};

struct TMarketDescriptionRecord {
    bool PersistenceEnabled = false;
    bool BSPMarket = false;
    TDateTime MarketTime = 0;
    TDateTime SuspendTime = 0;
    QString BettingType; // the word, as text
    bool TurnInPlayEnabled = false;
    QString MarketType;
    double MarketBaseRate = 0;
    bool DiscountAllowed = false;
    QString Wallet;
    QString Rules;
    bool operator==(const TMarketDescriptionRecord&) const = default;
};

// The competition name's line breaks become blanks and the rules lose their
// CR and LF, as searches show them on one line.
QString EncodeMarketCatalogueRecord(const TMarketCatalogueRecord& market,
                                    const TMarketDescriptionRecord* description = nullptr);
bool DecodeMarketCatalogueRecord(const QString& record, TMarketCatalogueRecord& value);
// Reads the description fields; its flags are true for any text but "" and "0".
bool DecodeMarketDescriptionRecord(const QString& record, TMarketDescriptionRecord& value);

// ---- market type item: type and count separated by ";" ----

QString EncodeMarketTypeItem(const QString& marketType, int marketCount);
bool DecodeMarketTypeItem(const QString& item, QString& marketType, int& marketCount);

// ---- depth line of one price: 6 numbers separated by ";" ----

struct TAvailInfoLine {
    double Price = 0;
    double ToBack = 0;
    double ToLay = 0;
    double SPBackStakeTaken = 0;
    double SPLayLiabilityTaken = 0;
    double TradedVolume = 0;
    bool operator==(const TAvailInfoLine&) const = default;
};

QString EncodeAvailInfoLine(const TAvailInfoLine& value);
bool DecodeAvailInfoLine(const QString& line, TAvailInfoLine& value);
