#pragma once

#include <model/bet_records.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The API-NG side of the market-data and bet operations: the exact parameter
// texts the client sends, and the adapters that turn the exchange's JSON
// answers into the program's text records (model/bet_records.h,
// model/market_records.h). Everything here is a pure function of its inputs,
// so it is tested without a connection; the client (betfair_api.h) only adds
// the calls.
//
// Answers are UTF-8 JSON texts. Wherever the exchange may send an id, a
// handicap or an amount either as a JSON number or as a numeric string, the
// readers take both; a number that is missing (or null, or not numeric, like
// the "NaN" of an unknown starting price) reads as 0. An id that is present
// but not an integer raises EConvertError.
//
// Free texts (names, rules, codes, time zones) go into records escaped
// (EscapeRecordText), so a "|" in a market's rules or a ";" in a runner's
// name never shifts a field; the records' readers unescape them.

// ---- Words of the exchange ---------------------------------------------------

// "LIMIT", "MARKET_ON_CLOSE", "LIMIT_ON_CLOSE".
QString OrderTypeWord(TBetCategory value);
// "LAPSE", "PERSIST", "MARKET_ON_CLOSE".
QString PersistenceTypeWord(TBetPersistence value);
// "BACK", "LAY".
QString SideWord(TBidType value);

// Readers ignoring letter case and surrounding blanks. An order type outside
// the table raises Exception "Unknown OrderType.", a persistence
// "Unknown PersistenceType.", a side EBFAPIException "Unknown Side (%s).".
TBetCategory OrderTypeToCategory(const QString& word);
TBetPersistence PersistenceTypeToPersistence(const QString& word);
TBidType SideToBidType(const QString& word);

// ---- Market ids --------------------------------------------------------------

// "1.123456789" from 1 and 123456789.
QString MarketIdText(int exchangeId, int marketId);
// Splits at the first "."; raises EConvertError when either part is no integer.
void SplitMarketId(const QString& text, int& exchangeId, int& marketId);

// ---- Market-data requests ----------------------------------------------------

// listMarketCatalogue of one market with everything GetMarket writes.
QString MarketCatalogueRequest(int AExchangeId, int AMarketId);

// listMarketBook of the prices with the best offers to `BestPricesDepth`
// levels. In simulation no orders are asked for; live, every order with its
// single matches, those matched since `AMatchedSince` only when it is a real
// date (later than 1.0).
QString MarketPricesRequest(int AExchangeId, int AMarketId, bool AInSimulation,
                            TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume,
                            int BestPricesDepth);
// The same with all offers and no depth limit.
QString CompleteMarketPricesRequest(int AExchangeId, int AMarketId, bool AInSimulation,
                                    TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume);
// listMarketBook of the orders alone.
QString MarketOrdersRequest(int AExchangeId, int AMarketId, TDateTime AMatchedSince);
// listMarketBook of best offers and traded volume.
QString MarketTradedVolumeRequest(int AExchangeId, int AMarketId);
// listMarketBook of all offers, starting-price amounts and traded volume.
QString MarketDepthRequest(int AExchangeId, int AMarketId);

// ---- Bet requests --------------------------------------------------------------
// Each reads the instruction lines of its kind (lines that do not decode are
// skipped; a field that does not convert raises) and gives the parameter
// text for the whole market; `decoded` receives the number of instructions
// sent.

QString PlaceInstructionJson(const TPlaceInstruction& value);
// `customerRef`: the request's key against a repeat, sent when not empty.
QString PlaceOrdersRequest(int AExchangeId, int AMarketId, const QString& Bets,
                           int* decoded = nullptr, const QString& customerRef = QString());
QString CancelInstructionJson(const TCancelInstruction& value);
QString CancelOrdersRequest(int AExchangeId, int AMarketId, const QString& BetIds,
                            int* decoded = nullptr);
QString UpdateInstructionJson(const TUpdateInstruction& value);
QString UpdateOrdersRequest(int AExchangeId, int AMarketId, const QString& Instructions,
                            int* decoded = nullptr);
QString ReplaceInstructionJson(const TReplaceInstruction& value);
QString ReplaceOrdersRequest(int AExchangeId, int AMarketId, const QString& AReplaceBetsReq,
                             int* decoded = nullptr);

// ---- Market-data adapters ------------------------------------------------------

// The six texts of a price read.
struct TMarketBookTexts {
    QString PriceData;     // runner price records
    QString MarketInfo;    // the market prices header of the last market
    QString TradedVolume;  // traded-volume records
    QString VoidedBets;    // bet lines
    QString UnmatchedBets; // bet lines
    QString MatchedBets;   // bet lines
};

// A listMarketBook answer into the six texts (all emptied first). Runners are
// written when "ACTIVE", or "WINNER", "PLACED" or "LOSER" in a "CLOSED"
// market; a "REMOVED" runner goes to the header's removed runners. The
// orders of every runner go through the orders adapter.
void ConvertMarketBook(const QByteArray& answer, TDateTime AMatchedSince, TMarketBookTexts& texts);

struct TBetTexts {
    QString MatchedBets;
    QString UnmatchedBets;
    QString VoidedBets;
};

// The orders and matches of every runner of every market of a listMarketBook
// answer into bet lines (all three texts emptied first). A real
// `AMatchedSince` (1.0 or later) leaves out matches made before it.
void ConvertMarketOrders(const QByteArray& answer, TDateTime AMatchedSince, TBetTexts& texts);

// One match of a bet, as the voided-match search needs it.
struct TMatchPart {
    QString BetId;
    QString MatchId;
    double Size = 0;
};

// Which matches of the bet the exchange voided, found by their sizes: the
// last run of consecutive matches (ordered by match id) whose sizes add up to
// `voidedSize` to the cent. Matches of no positive size are never voided and
// are left out before the runs are formed. Their match ids, sorted; empty
// when none adds up. Linear in the matches after the sort.
QStringList FindVoidedMatches(const QString& betId, const QList<TMatchPart>& matches,
                              double voidedSize);


// Traded-volume records of every "ACTIVE" runner.
QString ConvertMarketTradedVolume(const QByteArray& answer);
// "price;size" lines of the traded volume of the first "ACTIVE" runner with
// that selection and handicap (within 0.001).
QString ConvertRunnerTradedVolume(const QByteArray& answer, qint64 ASelectionId,
                                  double AHandicap);
// Depth lines (price;to back;to lay;SP back stake taken;SP lay liability
// taken;traded volume), lowest price first, of the runners with that
// selection and handicap whose status is "ACTIVE", "WINNER", "PLACED" or
// "LOSER".
QString ConvertMarketDepth(const QByteArray& answer, qint64 ASelectionId, double AHandicap);

// The three texts of GetMarket.
struct TMarketCatalogueTexts {
    QString MarketInfo;  // market information record (only with a description)
    QString Runners;     // market runner records
    QString SilksV2Data; // runner metadata records
};

// The first market of a listMarketCatalogue answer; the market information
// record carries the exchange id and market number asked for.
void ConvertMarketCatalogue(const QByteArray& answer, int AExchangeId, int AMarketId,
                            TMarketCatalogueTexts& texts);
// One market catalogue record per market of a listMarketCatalogue answer.
QString ConvertMarketCatalogueList(const QByteArray& answer);

// One element of a listMarketCatalogue answer as market lists show it: the
// members' texts as the answer holds them (numbers as their JSON text, ""
// when missing), for the caller to check.
struct TCatalogueListEntry {
    QString MarketId;
    QString MarketName;
    QString MarketStartTime;
    double TotalMatched = 0;
    int RunnerCount = -1; // -1 when the element has no "runners" list
    QString EventTypeId;
    QString EventTypeName;
    QString CompetitionId;
    QString CompetitionName;
    QString EventId;
    QString EventName;
    QString EventCountryCode;
};
// Calls `entry` for each object element of the answer, in order; false when
// the answer is no JSON list or stops being valid JSON (the entries given
// until then are to be discarded). Exceptions of `entry` pass through.
bool ReadCatalogueListEntries(const QByteArray& answer,
                              const std::function<void(const TCatalogueListEntry& entry)>& entry);

// Navigation lists, one ";"-separated record per element, free texts escaped:
//   event types:  id;name;exchange id;market count
//   events:       id;name;country code;time zone;venue;open date;market count
//   competitions: id;name;region;market count
//   countries:    country code;market count
//   market types: the market type item (type;market count)
QString ConvertEventTypes(const QByteArray& answer, int AExchangeId);
QString ConvertEvents(const QByteArray& answer);
QString ConvertCompetitions(const QByteArray& answer);
QString ConvertCountries(const QByteArray& answer);
QString ConvertMarketTypes(const QByteArray& answer);

// ---- Bet report adapters ---------------------------------------------------------
// Each takes the exchange's execution report. An answer that is no JSON object
// gives an empty text; a report whose status is neither "SUCCESS" nor
// "PROCESSED_WITH_ERRORS" raises EBFAPIException (the report's error code and
// the instructions' error codes); malformed instruction reports raise
// EBFAPIException with the texts of the bet operations.

// One place report line per instruction report; a failed instruction gives a
// line with an empty bet id and nothing matched.
QString ConvertPlaceReport(const QByteArray& answer);
// One cancel report line per instruction report; the price and side come from
// the first cancel line of `BetIds` with the same bet id ("Unable to find bet
// info" when none has it).
QString ConvertCancelReport(const QByteArray& answer, const QString& BetIds);
// One update report line per instruction report.
QString ConvertUpdateReport(const QByteArray& answer);
// One replace report line per replacement whose cancel and place parts both
// succeeded; any other gives no line.
QString ConvertReplaceReport(const QByteArray& answer);

// The message a failed placement shows: the exchange's terse
// "BET_ACTION_ERROR (INVALID_PERSISTENCE_TYPE)" and, for a single starting-
// price bet, "BET_ACTION_ERROR (INVALID_BET_SIZE)" become advice for the
// user; any other message comes back unchanged. `Bets` are the place lines
// sent; the account currency and minimum stake are the session's.
QString ExplainPlaceError(const QString& message, const QString& Bets);
