#pragma once

#include <exchange/exchange_api.h>
#include <exchange/http_client.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

// The three API-NG endpoints of the API host.
enum TAPIEndpoint : std::uint8_t {
    aeBetting, // "/exchange/betting/rest/v1.0/" + operation + "/"
    aeAccount, // "/exchange/account/rest/v1.0/" + operation + "/"
    aeScores,  // "/exchange/scores/json-rpc/v1", JSON-RPC 2.0
};

// How a call is counted by the data-request manager.
enum TAPICallKind : std::uint8_t {
    ckDataRequest, // throttled and recorded
    ckTransaction, // recorded with its number of bet instructions
    ckNotCounted,
};

// One operation the client may call, with the endpoint, counting and time-out
// its typed wrapper uses.
struct TAPIOperationInfo {
    const char* Name;
    TAPIEndpoint Endpoint;
    TAPICallKind Kind;
    int TimeoutMs; // for placeOrders and replaceOrders: added to the in-play delay
};

// The operation of that name; nullptr for a name the client refuses.
const TAPIOperationInfo* FindAPIOperation(const QString& name);

// The application key: the setting "Common/Exchange/ApplicationKey", by
// default the program's own key. Live and simulation mode use the same one.
QString ConfiguredAppKey();
constexpr const char* AppKeySettingsGroup = "Common/Exchange";
constexpr const char* AppKeySettingsName = "ApplicationKey";
constexpr const char* DefaultAppKey = "QmTvRkWpLsZdHgNb";

// Connect and whole-request time-outs of the requests that have no time-out
// of their own (navigation menu, keep-alive).
constexpr int DefaultConnectTimeoutMs = 5000;
constexpr int DefaultRequestTimeoutMs = 30000;

// The exchange client over API-NG: JSON bodies posted over HTTPS to the
// betting and account REST endpoints and to the scores JSON-RPC endpoint of
// the API host of the login domain. Every operation passes through
// CallOperation, which counts it, keeps one connection alive between calls
// (renewed after a failure or three idle minutes) and turns the exchange's
// error answers into EBFAPIException.
//
// The market-data and bet operations of the exchange interface live in
// betfair_api_market.cpp and betfair_api_bets.cpp.
class TBetfairAPI : public TExchangeAPI {
public:
    TBetfairAPI();
    ~TBetfairAPI() override;

    // ---- Transport --------------------------------------------------------
    // The largest answer body taken from the exchange: a larger one stops the
    // transfer and fails the call with EHttpError.
    static constexpr qsizetype DefaultMaxAnswerBytes = THttpClient::DefaultMaxBodyBytes;
    void SetMaxAnswerBytes(qsizetype value);
    qsizetype MaxAnswerBytes() const { return FMaxAnswerBytes.load(); }

    // The generic call. `AAnswer` is the answer body ("" when the exchange
    // sent nothing). Raises "Unknown operation (%s)" for a name not in the
    // table and "Invalid ExchangeId (%d)" for an exchange id other than 1
    // (after counting); EBFAPIException for the exchange's error answers;
    // EHttpError/EHttpProtocolError for other failures.
    void CallOperation(int AExchangeId, const QString& AOperation, QString& AAnswer, int ATimeout,
                       TAPIEndpoint AEndpoint, const QString& AParams);
    // The same with UTF-8 bytes in and out, for large answers that go
    // straight to a JSON parser.
    void CallOperationUtf8(int AExchangeId, const QString& AOperation, QByteArray& AAnswer, int ATimeout,
                           TAPIEndpoint AEndpoint, const QByteArray& AParams);

    // The generic call for an operation of the table, with the table's
    // endpoint and, unless `ATimeoutMs` is given, its time-out. Raises as
    // CallOperation.
    QByteArray CallTableOperation(const char* AOperation, int AExchangeId, const QByteArray& AParams,
                                  int ATimeoutMs = -1);

    // Raises EBFAPIException from an exchange error body of the betting or
    // account endpoint; does nothing for anything else.
    static void ParseAPIError(const QByteArray& ABody, TAPIEndpoint AEndpoint);
    // Raises EBFAPIException for an order report (JSON text) whose status is
    // neither "SUCCESS" nor "PROCESSED_WITH_ERRORS"; does nothing otherwise.
    static void RaiseReportError(const QString& AReport);

    // True when the kept connection exists and the server has not closed it.
    bool Connected() const;

    QString SimulationAppKey() const override;

    void SetProxySettings(bool UseProxy, const QString& ProxyServer, int ProxyPort, bool ProxyAuth,
                          const QString& ProxyUserName, const QString& ProxyPassword);
    void ApplyProxySettings(THttpClient& AIdHttp) const;

    // ---- Thin typed wrappers: the JSON answer unchanged, true when not empty
    bool listVenues(int AExchangeId, const QString& Params, QString& Result);
    bool listTimeRanges(int AExchangeId, const QString& Params, QString& Result);
    bool listMarketBook(int AExchangeId, const QString& Params, QString& Result);
    bool listCurrentOrders(int AExchangeId, const QString& Params, QString& Result);
    bool listClearedOrders(int AExchangeId, const QString& Params, QString& Result);
    bool listRunnerBook(int AExchangeId, const QString& Params, QString& Result);
    bool getAccountFunds_API(int AExchangeId, const QString& Params, QString& Result);
    bool getAccountDetails_API(int AExchangeId, const QString& Params, QString& Result);
    bool listCurrencyRates(int AExchangeId, const QString& Params, QString& Result);
    bool listMarketCatalogueJson(int AExchangeId, const QString& Params, QString& Result);
    bool cancelOrders(int AExchangeId, const QString& Params, QString& Result);
    bool updateOrders(int AExchangeId, const QString& Params, QString& Result);
    // The in-play delay (seconds) lengthens the time-out.
    bool placeOrders(int AExchangeId, const QString& Params, int AInplayDelay, QString& Result);
    bool replaceOrders(int AExchangeId, const QString& Params, int AInplayDelay, QString& Result);

    // ---- Account, navigation, race status ----------------------------------
    bool GetAccountFunds(int AExchangeId, double& AvailBalance, double& CommissionDiscount,
                         double& Exposure) override;
    bool GetAccountDetails(int AExchangeId, QString& ACurrency, QString& Fn, QString& Ln, QString& ALocale,
                           QString& ARegion, QString& ATimeZone, double& ADiscountRate, int& APointsBalance);
    bool GetMarketNavigationMenu(QString& AMenu) override;
    // The chart picture of one runner.
    QByteArray WebLoadRunnerInfoChart(int AExchangeId, int AMarketId, qint64 ASelectionId, double AHandicap,
                                      bool ALogarithmic);
    // One line per race: meetingId;raceId;lastUpdated;raceStatus;responseCode.
    bool listRaceDetails(int AExchangeId, const QString& Params, QString& RaceDetails);

    // Keeps the program-wide session alive through the session's own client:
    // raises a plain exception with the answer's "error" when the answer's
    // "status" is not "SUCCESS".
    static void SendKeepAlive(THttpClient& AIdHttp);

    // The runner-chart cookies kept between downloads (Netscape lines).
    QStringList ChartCookies() const;

    // ---- Market data (betfair_api_market.cpp) -------------------------------
    // Requests and records: exchange/api_adapters.h. Each returns true when
    // the exchange answered (a non-empty answer), false with empty outputs
    // otherwise.
    // Raises EBFAPIException "No market information." for a market the
    // catalogue does not describe (an unknown market id among them).
    bool GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo, QString& Runners,
                   QString& ASilksV2Data) override;
    // In simulation no orders are asked for: the bet texts come from the
    // simulation matcher.
    bool GetMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                   TDateTime AMatchedSince, bool VirtualBets, bool TradedVolume,
                                   int BestPricesDepth, QString& APriceData, QString& AMarketInfo,
                                   QString& MatchedBets, QString& UnmatchedBets, QString& VoidedBets,
                                   QString& AMarketTradedVolumeCompressed) override;
    bool GetCompleteMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                           TDateTime AMatchedSince, bool VirtualBets,
                                           bool TradedVolume, QString& APriceData,
                                           QString& AMarketInfo, QString& MatchedBets,
                                           QString& UnmatchedBets, QString& VoidedBets,
                                           QString& AMarketTradedVolumeCompressed) override;
    bool GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation, TDateTime AMatchedSince,
                   QString& MatchedBets, QString& UnmatchedBets, QString& VoidedBets) override;
    bool GetMarketTradedVolumeCompressed(int AExchangeId, int AMarketId,
                                         QString& AMarketTradedVolumeCompressed);
    bool GetMarketTradedVolume(int AExchangeId, int AMarketId, qint64 ASelectionId,
                               double AHandicap, QString& AMarketTradedVolume);
    bool GetDetailAvailableMarketDepth(int AExchangeId, int AMarketId, qint64 ASelectionId,
                                       double AHandicap, QString& AvailabilityInfo);
    // Navigation lists with the caller's parameters, as records.
    bool listEventTypes(int AExchangeId, const QString& Params, QString& Result);
    bool listEvents(int AExchangeId, const QString& Params, QString& Result);
    bool listCompetitions(int AExchangeId, const QString& Params, QString& Result);
    bool listCountries(int AExchangeId, const QString& Params, QString& Result);
    bool listMarketTypes(int AExchangeId, const QString& Params, QString& Result);
    bool listMarketCatalogue(int AExchangeId, const QString& Params, QString& Result);

    // ---- Bets (betfair_api_bets.cpp) ------------------------------------------
    // One request per call for all the lines of one market; in simulation the
    // lines go to the simulation matcher instead.
    bool PlaceBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& Bets,
                   const QString& AUnmatchedBets, const QString& AMatchedBets, int InplayDelay,
                   QString& APlaceBetsRes, const QString& ACustomerRef = QString()) override;
    // Sends nothing and gives false when no line decodes: the exchange would
    // read an empty cancel as one for every bet of the market.
    bool CancelBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& BetIds,
                    const QString& AUnmatchedBets, const QString& AMatchedBets,
                    QString& ACancelBetsRes) override;
    bool ChangeBPs(int AExchangeId, int AMarketId, bool AInSimulation, const QString& Instructions,
                   QString& InstructionResults) override;
    bool ReplaceBets(int AExchangeId, int AMarketId, bool AInSimulation, int AInplayDelay,
                     const QString& AReplaceBetsReq, QString& AReplaceBetsRes) override;

protected:
    // Makes a client with the settings every connection of this class uses.
    std::unique_ptr<THttpClient> CreateHttpClient() const;

private:
    bool PassThrough(const char* AOperation, int AExchangeId, const QString& Params, QString& Result,
                     int ATimeoutMs = -1);
    void CallLocked(int AExchangeId, const TAPIOperationInfo& AInfo, int ATimeout,
                    TAPIEndpoint AEndpoint, const QByteArray& AParams, THttpResponse& AResponse);
    void CountCall(const TAPIOperationInfo& AInfo, const QByteArray& AParams);
    void DropHttpClient();
    TProxySettings Proxy() const;

    // Guards the pointer to the kept client, not its use: a call uses it
    // under the instance lock, Connected() probes it under this lock.
    std::atomic<qsizetype> FMaxAnswerBytes{DefaultMaxAnswerBytes};
    mutable std::mutex FHttpLock;
    std::unique_ptr<THttpClient> FIdHttp;
    mutable std::mutex FCookiesLock;
    QStringList FCookiesUK;
    mutable std::mutex FProxyLock;
    TProxySettings FProxy;
    TDateTime FLastTime = 0;
};
