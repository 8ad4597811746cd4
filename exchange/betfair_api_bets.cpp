// The bet operations of the API-NG client: the instruction lines of one
// market go out in one request and the exchange's instruction reports come
// back as report lines. In simulation the simulation matcher takes the lines.

#include <exchange/betfair_api.h>

#include <exchange/api_adapters.h>
#include <exchange/simulation_mgr.h>
#include <model/clock.h>
#include <model/exception.h>
#include <model/record_fields.h>

bool TBetfairAPI::PlaceBets(int AExchangeId, int AMarketId, bool AInSimulation, const QString& Bets,
                            const QString& /*AUnmatchedBets*/, const QString& /*AMatchedBets*/,
                            int InplayDelay, QString& APlaceBetsRes, const QString& ACustomerRef)
{
    APlaceBetsRes.clear();
    try {
        if (AInSimulation) {
            TExchangeAPILock lock(*this);
            AddTransReq(QStringLiteral("placeOrders"),
                        static_cast<qint32>(SplitRecordLines(Bets).size()), Clock().Now());
            APlaceBetsRes = SimPlaceOrders(AExchangeId, AMarketId, Bets);
            return true;
        }
        QString answer;
        if (!placeOrders(AExchangeId, PlaceOrdersRequest(AExchangeId, AMarketId, Bets, nullptr, ACustomerRef), InplayDelay,
                         answer))
            return false;
        APlaceBetsRes = ConvertPlaceReport(answer.toUtf8());
        // An answer that is no report (a proxy's page, say) tells nothing of
        // the bets: it is not a success.
        return !APlaceBetsRes.isEmpty();
    } catch (Exception& error) {
        // The exchange's terse codes become advice where the bet shows why.
        error.SetMessage(ExplainPlaceError(error.Message(), Bets));
        throw;
    }
}

bool TBetfairAPI::CancelBets(int AExchangeId, int AMarketId, bool AInSimulation,
                             const QString& BetIds, const QString& /*AUnmatchedBets*/,
                             const QString& /*AMatchedBets*/, QString& ACancelBetsRes)
{
    ACancelBetsRes.clear();
    if (AInSimulation) {
        TExchangeAPILock lock(*this);
        ACancelBetsRes = SimCancelOrders(AExchangeId, AMarketId, BetIds);
        return true;
    }
    // The exchange reads a cancel without instructions as "cancel every bet
    // of the market": lines that all failed to decode must not become that.
    int decoded = 0;
    const QString params = CancelOrdersRequest(AExchangeId, AMarketId, BetIds, &decoded);
    if (decoded == 0)
        return false;
    QString answer;
    if (!cancelOrders(AExchangeId, params, answer))
        return false;
    ACancelBetsRes = ConvertCancelReport(answer.toUtf8(), BetIds);
    return !ACancelBetsRes.isEmpty();
}

bool TBetfairAPI::ChangeBPs(int AExchangeId, int AMarketId, bool AInSimulation,
                            const QString& Instructions, QString& InstructionResults)
{
    InstructionResults.clear();
    if (AInSimulation) {
        TExchangeAPILock lock(*this);
        InstructionResults = SimUpdateOrders(AExchangeId, AMarketId, Instructions);
        return true;
    }
    int decoded = 0;
    const QString params = UpdateOrdersRequest(AExchangeId, AMarketId, Instructions, &decoded);
    if (decoded == 0)
        return false;
    QString answer;
    if (!updateOrders(AExchangeId, params, answer))
        return false;
    InstructionResults = ConvertUpdateReport(answer.toUtf8());
    return !InstructionResults.isEmpty();
}

bool TBetfairAPI::ReplaceBets(int AExchangeId, int AMarketId, bool AInSimulation, int AInplayDelay,
                              const QString& AReplaceBetsReq, QString& AReplaceBetsRes)
{
    AReplaceBetsRes.clear();
    if (AInSimulation) {
        TExchangeAPILock lock(*this);
        AddTransReq(QStringLiteral("replaceOrders"),
                    static_cast<qint32>(SplitRecordLines(AReplaceBetsReq).size()), Clock().Now());
        AReplaceBetsRes = SimReplaceOrders(AExchangeId, AMarketId, AReplaceBetsReq);
        return true;
    }
    int decoded = 0;
    const QString params = ReplaceOrdersRequest(AExchangeId, AMarketId, AReplaceBetsReq, &decoded);
    if (decoded == 0)
        return false;
    QString answer;
    if (!replaceOrders(AExchangeId, params, AInplayDelay, answer))
        return false;
    AReplaceBetsRes = ConvertReplaceReport(answer.toUtf8());
    return !AReplaceBetsRes.isEmpty();
}
