// The market-data operations of the API-NG client: each builds its request,
// calls the exchange and turns the answer into the program's records.

#include <exchange/betfair_api.h>

#include <exchange/api_adapters.h>
#include <exchange/bf_api_exception.h>
#include <exchange/simulation_mgr.h>

namespace {

// In milliseconds, so five seconds. Only GetMarket passes it; the other operations here leave
// timeoutMs at -1.
constexpr int GetMarketTimeoutMs = 5000;

// One betting call with the operation's own time-out unless `timeoutMs` says
// otherwise; the answer as UTF-8 ("" when the exchange sent nothing).
QByteArray CallBetting(TBetfairAPI& api, int exchangeId, const char* operation,
                       const QString& params, int timeoutMs = -1)
{
    return api.CallTableOperation(operation, exchangeId, params.toUtf8(), timeoutMs);
}

} // namespace

// Has three outcomes: false when nothing came back, an EBFAPIException when an answer came without
// market or runner text, and true with all three texts set. The outputs are cleared first and
// assigned last, so they are empty after false or an exception.
bool TBetfairAPI::GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo, QString& Runners,
                            QString& ASilksV2Data)
{
    AMarketInfo.clear();
    Runners.clear();
    ASilksV2Data.clear();
    const QByteArray answer = CallBetting(*this, AExchangeId, "listMarketCatalogue",
                                          MarketCatalogueRequest(AExchangeId, AMarketId),
                                          GetMarketTimeoutMs);
    if (answer.isEmpty())
        return false;
    TMarketCatalogueTexts texts;
    // Converted into a local record, so the caller's strings stay empty until the check below has
    // passed.
    ConvertMarketCatalogue(answer, AExchangeId, AMarketId, texts);
    // The silks text is left out of this check, so a market without it still succeeds with an
    // empty ASilksV2Data.
    if (texts.MarketInfo.isEmpty() || texts.Runners.isEmpty())
        EBFAPIException::Raise(QStringLiteral("No market information."));
    AMarketInfo = texts.MarketInfo;
    Runners = texts.Runners;
    ASilksV2Data = texts.SilksV2Data;
    return true;
}

namespace {

// The common end of both price reads: every text from the answer, and in
// simulation the bets from the matcher instead.
bool FinishPrices(const QByteArray& answer, int exchangeId, int marketId, bool inSimulation,
                  TDateTime matchedSince, QString& priceData, QString& marketInfo,
                  QString& matchedBets, QString& unmatchedBets, QString& voidedBets,
                  QString& tradedVolume)
{
    // Leaves before any output is assigned and before the matcher is asked, so the caller is left
    // with whatever it prepared in its strings.
    if (answer.isEmpty())
        return false;
    TMarketBookTexts texts;
    ConvertMarketBook(answer, matchedSince, texts);
    priceData = texts.PriceData;
    marketInfo = texts.MarketInfo;
    tradedVolume = texts.TradedVolume;
    voidedBets = texts.VoidedBets;
    unmatchedBets = texts.UnmatchedBets;
    matchedBets = texts.MatchedBets;
    // Has to follow the assignments above, which would otherwise overwrite the simulated bets. The
    // call takes the unmatched text before the matched one, the reverse of this function's own
    // parameters; both are QString, so a swap would compile unnoticed. voidedBets is not passed
    // and keeps the text from the answer, in simulation too.
    if (inSimulation)
        GetSimulatedBetLines(exchangeId, marketId, unmatchedBets, matchedBets, matchedSince);
    return true;
}

} // namespace

// AInSimulation counts twice: it shapes the request, and it makes FinishPrices take the bets from
// the matcher. BestPricesDepth goes into the request only. On false the cleared texts stay empty,
// while VoidedBets still holds what the caller passed in.
bool TBetfairAPI::GetMarketPricesCompressed(int AExchangeId, int AMarketId, bool AInSimulation,
                                            TDateTime AMatchedSince, bool VirtualBets,
                                            bool TradedVolume, int BestPricesDepth,
                                            QString& APriceData, QString& AMarketInfo,
                                            QString& MatchedBets, QString& UnmatchedBets,
                                            QString& VoidedBets,
                                            QString& AMarketTradedVolumeCompressed)
{
    // The voided bets stay until an answer replaces them.
    APriceData.clear();
    AMarketInfo.clear();
    MatchedBets.clear();
    UnmatchedBets.clear();
    AMarketTradedVolumeCompressed.clear();
    const QByteArray answer = CallBetting(
        *this, AExchangeId, "listMarketBook",
        MarketPricesRequest(AExchangeId, AMarketId, AInSimulation, AMatchedSince, VirtualBets,
                            TradedVolume, BestPricesDepth));
    return FinishPrices(answer, AExchangeId, AMarketId, AInSimulation, AMatchedSince, APriceData,
                        AMarketInfo, MatchedBets, UnmatchedBets, VoidedBets,
                        AMarketTradedVolumeCompressed);
}

// Differs from GetMarketPricesCompressed only in its request, which takes no price depth. The
// operation, the clearing and FinishPrices are the same, so a change to one of the two methods
// usually belongs in the other as well.
bool TBetfairAPI::GetCompleteMarketPricesCompressed(int AExchangeId, int AMarketId,
                                                    bool AInSimulation, TDateTime AMatchedSince,
                                                    bool VirtualBets, bool TradedVolume,
                                                    QString& APriceData, QString& AMarketInfo,
                                                    QString& MatchedBets, QString& UnmatchedBets,
                                                    QString& VoidedBets,
                                                    QString& AMarketTradedVolumeCompressed)
{
    APriceData.clear();
    AMarketInfo.clear();
    MatchedBets.clear();
    UnmatchedBets.clear();
    AMarketTradedVolumeCompressed.clear();
    const QByteArray answer = CallBetting(
        *this, AExchangeId, "listMarketBook",
        CompleteMarketPricesRequest(AExchangeId, AMarketId, AInSimulation, AMatchedSince,
                                    VirtualBets, TradedVolume));
    return FinishPrices(answer, AExchangeId, AMarketId, AInSimulation, AMatchedSince, APriceData,
                        AMarketInfo, MatchedBets, UnmatchedBets, VoidedBets,
                        AMarketTradedVolumeCompressed);
}

// In simulation this sends nothing to the exchange and leaves VoidedBets as the caller passed it.
// Otherwise it reads the bets alone, without the price texts of the two methods above.
bool TBetfairAPI::GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation,
                            TDateTime AMatchedSince, QString& MatchedBets, QString& UnmatchedBets,
                            QString& VoidedBets)
{
    if (AInSimulation) {
        // Counted and throttled like the exchange read it stands in for.
        TExchangeAPILock lock(*this);
        // Uses the same operation name as the real read below, so the two should change together.
        WaitAndAddDataReq(QStringLiteral("listMarketBook"));
        // The lock lives to the end of this block, so the matcher is read while it is still held.
        // As in FinishPrices, the unmatched text comes first.
        GetSimulatedBetLines(AExchangeId, AMarketId, UnmatchedBets, MatchedBets, AMatchedSince);
        return true;
    }
    MatchedBets.clear();
    UnmatchedBets.clear();
    const QByteArray answer = CallBetting(*this, AExchangeId, "listMarketBook",
                                          MarketOrdersRequest(AExchangeId, AMarketId, AMatchedSince));
    if (answer.isEmpty())
        return false;
    TBetTexts texts;
    ConvertMarketOrders(answer, AMatchedSince, texts);
    MatchedBets = texts.MatchedBets;
    UnmatchedBets = texts.UnmatchedBets;
    VoidedBets = texts.VoidedBets;
    return true;
}

// Gives the volume text of the whole market. It sends the same request as GetMarketTradedVolume,
// and only the converter differs.
bool TBetfairAPI::GetMarketTradedVolumeCompressed(int AExchangeId, int AMarketId,
                                                  QString& AMarketTradedVolumeCompressed)
{
    AMarketTradedVolumeCompressed.clear();
    const QByteArray answer = CallBetting(*this, AExchangeId, "listMarketBook",
                                          MarketTradedVolumeRequest(AExchangeId, AMarketId));
    if (answer.isEmpty())
        return false;
    AMarketTradedVolumeCompressed = ConvertMarketTradedVolume(answer);
    return true;
}

// The selection and handicap are not part of the request: the market's volume is fetched and
// ConvertRunnerTradedVolume is given the runner to look for. Asking for several runners therefore
// costs one exchange call each.
bool TBetfairAPI::GetMarketTradedVolume(int AExchangeId, int AMarketId, qint64 ASelectionId,
                                        double AHandicap, QString& AMarketTradedVolume)
{
    AMarketTradedVolume.clear();
    const QByteArray answer = CallBetting(*this, AExchangeId, "listMarketBook",
                                          MarketTradedVolumeRequest(AExchangeId, AMarketId));
    if (answer.isEmpty())
        return false;
    // True follows whatever text the converter returns, so it tells that an answer came, not that
    // the runner was in it.
    AMarketTradedVolume = ConvertRunnerTradedVolume(answer, ASelectionId, AHandicap);
    return true;
}

// Works like GetMarketTradedVolume, with a request for the market's depth: the runner is chosen
// from the answer, not in the request.
bool TBetfairAPI::GetDetailAvailableMarketDepth(int AExchangeId, int AMarketId,
                                                qint64 ASelectionId, double AHandicap,
                                                QString& AvailabilityInfo)
{
    AvailabilityInfo.clear();
    const QByteArray answer = CallBetting(*this, AExchangeId, "listMarketBook",
                                          MarketDepthRequest(AExchangeId, AMarketId));
    if (answer.isEmpty())
        return false;
    AvailabilityInfo = ConvertMarketDepth(answer, ASelectionId, AHandicap);
    return true;
}

namespace {

// The shared body of the list operations below. `params` is the caller's own request text, sent as
// it stands. `convert` may be a plain function or a lambda that takes the answer and gives the
// result text; it is called only for an answer that is not empty.
template <typename Convert>
bool ListCall(TBetfairAPI& api, int exchangeId, const char* operation, const QString& params,
              QString& result, Convert&& convert)
{
    // Both strings are references, so `params` and `result` must be different objects: clearing a
    // shared one would empty the request before it is sent.
    result.clear();
    const QByteArray answer = CallBetting(api, exchangeId, operation, params);
    if (answer.isEmpty())
        return false;
    result = convert(answer);
    return true;
}

} // namespace

// ConvertEventTypes also needs the exchange id, hence the lambda. Capturing by reference is fine
// because ListCall runs it before returning.
bool TBetfairAPI::listEventTypes(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listEventTypes", Params, Result,
                    [&](const QByteArray& answer) { return ConvertEventTypes(answer, AExchangeId); });
}

bool TBetfairAPI::listEvents(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listEvents", Params, Result, ConvertEvents);
}

bool TBetfairAPI::listCompetitions(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listCompetitions", Params, Result, ConvertCompetitions);
}

bool TBetfairAPI::listCountries(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listCountries", Params, Result, ConvertCountries);
}

bool TBetfairAPI::listMarketTypes(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listMarketTypes", Params, Result, ConvertMarketTypes);
}

// Calls the same operation as GetMarket, but with the caller's parameters and the default
// time-out, and an empty converted text is returned with true instead of raising.
bool TBetfairAPI::listMarketCatalogue(int AExchangeId, const QString& Params, QString& Result)
{
    return ListCall(*this, AExchangeId, "listMarketCatalogue", Params, Result,
                    ConvertMarketCatalogueList);
}
