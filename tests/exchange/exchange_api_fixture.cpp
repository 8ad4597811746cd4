/*
 * Implements a fake exchange client that answers without a network, and scopes that set shared
 * state for one test. Data calls pass through DataCall, which waits for the throttle, and bets
 * through BetCall, which counts them; the real base class keeps both records. The scopes change
 * process-wide values or stored settings on construction and reset them on destruction, so tests
 * that run at the same time in one process would disturb each other.
 */
#include "exchange_api_fixture.h"

#include <model/clock.h>

#include <exchange/simulation_mode.h>

#include <QRegularExpression>
#include <QSettings>

// Accepts all three kinds of line break and skips empty lines, so a break at the end or a doubled
// one adds nothing: "a\r\n\r\nb\r\n" gives 2.
int CountLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    int count = 0;
    for (const QString& line : text.split(lineBreak)) {
        if (!line.isEmpty())
            ++count;
    }
    return count;
}

bool TTestExchangeAPI::DataCall(const QString& method)
{
    // The client's lock is held through the throttle's wait and through OnCall. The request is
    // already recorded when OnCall runs.
    TExchangeAPILock lock(*this);
    WaitAndAddDataReq(method);
    if (OnCall)
        OnCall();
    return true;
}

bool TTestExchangeAPI::BetCall(const QString& method, const QString& lines)
{
    TExchangeAPILock lock(*this);
    // Each non-empty line is one transaction, stamped with the clock in force, which may be a
    // manual one. Unlike a data call, this does not wait for the throttle.
    AddTransReq(method, CountLines(lines), Clock().Now());
    if (OnCall)
        OnCall();
    return true;
}

bool TTestExchangeAPI::GetMarket(int, int AMarketId, QString& AMarketInfo, QString& Runners,
                                 QString& ASilksV2Data)
{
    AMarketInfo = QString::number(AMarketId);
    Runners.clear();
    ASilksV2Data.clear();
    return DataCall(QStringLiteral("listMarketCatalogue"));
}

bool TTestExchangeAPI::GetAccountFunds(int, double& AvailBalance, double& CommissionDiscount,
                                       double& Exposure)
{
    AvailBalance = 100;
    CommissionDiscount = 0;
    Exposure = 0;
    return DataCall(QStringLiteral("getAccountFunds"));
}

// Of the outputs only APriceData is cleared; the unnamed ones keep what the caller passed in.
bool TTestExchangeAPI::GetMarketPricesCompressed(int, int, bool, TDateTime, bool, bool, int,
                                                 QString& APriceData, QString&, QString&,
                                                 QString&, QString&, QString&)
{
    APriceData.clear();
    return DataCall(QStringLiteral("listMarketBook"));
}

bool TTestExchangeAPI::GetCompleteMarketPricesCompressed(int, int, bool, TDateTime, bool, bool,
                                                         QString& APriceData, QString&, QString&,
                                                         QString&, QString&, QString&)
{
    APriceData.clear();
    return DataCall(QStringLiteral("listMarketBook"));
}

bool TTestExchangeAPI::CancelBets(int, int, bool, const QString&, const QString&, const QString&,
                                  QString& ACancelBetsRes)
{
    // Cancels are neither throttled nor counted.
    TExchangeAPILock lock(*this);
    ACancelBetsRes.clear();
    if (OnCall)
        OnCall();
    return true;
}

bool TTestExchangeAPI::PlaceBets(int, int, bool, const QString& Bets, const QString&,
                                 const QString&, int, QString& APlaceBetsRes, const QString&)
{
    APlaceBetsRes.clear();
    return BetCall(QStringLiteral("placeOrders"), Bets);
}

// Takes the lock but records nothing and does not run OnCall.
bool TTestExchangeAPI::ChangeBPs(int, int, bool, const QString&, QString& InstructionResults)
{
    TExchangeAPILock lock(*this);
    InstructionResults.clear();
    return true;
}

// Replacements count as transactions just like new bets, one for each line of the request.
bool TTestExchangeAPI::ReplaceBets(int, int, bool, int, const QString& AReplaceBetsReq,
                                   QString& AReplaceBetsRes)
{
    AReplaceBetsRes.clear();
    return BetCall(QStringLiteral("replaceOrders"), AReplaceBetsReq);
}

// Answers with an empty JSON object, without the lock, the throttle or OnCall.
bool TTestExchangeAPI::GetMarketNavigationMenu(QString& AMenu)
{
    AMenu = QStringLiteral("{}");
    return true;
}

bool TTestExchangeAPI::GetMUBets(int, int, bool, TDateTime, QString& MatchedBets,
                                 QString& UnmatchedBets, QString&)
{
    MatchedBets.clear();
    UnmatchedBets.clear();
    return DataCall(QStringLiteral("listMarketBook"));
}

// The earlier mode is kept and put back, so these scopes can be nested.
TSimulationModeScope::TSimulationModeScope(bool value)
    : FPrevious(GetGlobalSimulationMode())
{
    SetGlobalSimulationMode(value);
}

TSimulationModeScope::~TSimulationModeScope()
{
    SetGlobalSimulationMode(FPrevious);
}

TSessionTokenScope::TSessionTokenScope(const QString& token)
{
    SetGlobalSessionToken(token);
}

// Clears the token instead of putting an earlier one back, so the end of an inner scope leaves the
// outer one without a token.
TSessionTokenScope::~TSessionTokenScope()
{
    ClearGlobalSessionToken();
}

// The default creator makes a new fake client on each call, so sessions do not share one.
TTestCreatorScope::TTestCreatorScope()
    : TTestCreatorScope([] { return std::make_shared<TTestExchangeAPI>(); })
{
}

TTestCreatorScope::TTestCreatorScope(TSessionAPICreator creator)
{
    SetSessionAPICreator(std::move(creator));
}

TTestCreatorScope::~TTestCreatorScope()
{
    SetSessionAPICreator({});
}

namespace {

const QString BetCounterGroup = QStringLiteral("Common/BetCounter");

} // namespace

TBetCounterSettingsScope::TBetCounterSettingsScope(std::initializer_list<int> vendorClientIds)
    : FIds(vendorClientIds)
{
    Clear();
}

TBetCounterSettingsScope::~TBetCounterSettingsScope()
{
    Clear();
}

// Removes the three counters of each listed id; removing a key that is absent does nothing. It
// runs at both ends of the scope, so values left by an aborted run are cleared too.
void TBetCounterSettingsScope::Clear()
{
    QSettings settings;
    settings.beginGroup(BetCounterGroup);
    for (const int id : FIds) {
        for (const char* suffix : {"_Hour", "_Day", "_Min"})
            settings.remove(QStringLiteral("BetCount_%1").arg(id) + QLatin1String(suffix));
    }
    settings.endGroup();
    settings.sync();
}

// A missing key reads as an empty string, so a test for absence needs Contains.
QString TBetCounterSettingsScope::Value(const QString& name)
{
    QSettings settings;
    settings.beginGroup(BetCounterGroup);
    return settings.value(name).toString();
}

bool TBetCounterSettingsScope::Contains(const QString& name)
{
    QSettings settings;
    settings.beginGroup(BetCounterGroup);
    return settings.contains(name);
}

void TBetCounterSettingsScope::SetValue(const QString& name, const QString& value)
{
    QSettings settings;
    settings.beginGroup(BetCounterGroup);
    settings.setValue(name, value);
    settings.endGroup();
    // Writes the value to storage at once, so a manager that reads the settings next will find it.
    settings.sync();
}
