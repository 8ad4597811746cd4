// A condition on another market of its rule's event, found by the
// other-market lookup against the local exchange.

#include "condition_fixture.h"

#include <automation/auto_market.h>
#include <automation/conditions/price_conditions.h>
#include <automation/main_window_services.h>
#include <automation/market_lookup.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/betting_math.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <tests/exchange_double/exchange_double_betting.h>
#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

namespace {

// The main window as the lookup sees it: it makes the automated market
// found, not yet initialised.
class TMarketMaker : public IMainWindowServices {
public:
    // Returns the market already made for the same exchange and market id, so repeated requests
    // share one object; the time and the name play no part in the match. A new market is kept in
    // Markets, which the test polls to see that the lookup has finished.
    std::shared_ptr<TAutoMarket> GetAutoMarket(qint32 exchangeId, qint32 marketId, TDateTime, const QString&) override
    {
        for (const auto& market : Markets)
            if (market->ExchangeId() == exchangeId && market->MarketId() == marketId)
                return market;
        Markets.push_back(std::make_shared<TAutoMarket>(exchangeId, marketId));
        return Markets.back();
    }
    void SwitchToMarket(const std::shared_ptr<TAutoMarket>&) override { }
    void EnumMarketViewFrames(const std::function<void(const std::shared_ptr<TReadOnlyMarket>&)>&) override { }

    std::vector<std::shared_ptr<TAutoMarket>> Markets;
};

class OtherMarketConditionTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the lines below already use the double and its token.
        TExchangeDoubleTest::SetUp();
        RegisterConditionTestClasses();
        Betting = std::make_unique<TDoubleBetting>();
        Betting->Install(Double());
        SetGlobalSessionToken(QString::fromStdString(Token));
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        ResetMarketLookup();
        ClearMWL();
        Manager = std::make_shared<TCustomMarketManager>();
        SetCurrentMarketManager(Manager);
        SetMainWindowServices(&MainWindow);
        TDoubleMarket overUnder;
        overUnder.MarketId = "1.301";
        overUnder.MarketName = "Over/Under 2.5 Goals";
        overUnder.EventTypeId = "1";
        overUnder.EventId = "500";
        overUnder.MarketType = "OVER_UNDER_25";
        // Day fractions: .625 is 15:00 and the clock's .5 is 12:00, so the market starts three
        // hours after the fixed "now".
        overUnder.MarketStartTime = FormatISODateTimeUTC(46095.625).toStdString();
        Betting->AddMarket(overUnder);
    }

    void TearDown() override
    {
        ResetMarketLookup();
        // Lets events still queued by the lookup run while the main window and the manager are in
        // place; the pointers are cleared only after that.
        PumpEvents();
        SetMainWindowServices(nullptr);
        SetCurrentMarketManager(nullptr);
        ClearMWL();
        SetSessionAPICreator({});
        ClearGlobalSessionToken();
        Betting.reset();
    }

    // An empty result means that the check raised nothing, not that it was true, so the caller
    // tests the value separately.
    QString CheckError(TRuleCondition& condition)
    {
        try {
            condition.Check();
        } catch (const ECondException& error) {
            return error.Message();
        }
        return QString();
    }

    // The clock is declared before the scope that refers to it, and so outlives it on destruction.
    TManualClock ManualClock{46095.5};
    TScopedClock ClockScope{ManualClock};
    std::unique_ptr<TDoubleBetting> Betting;
    std::shared_ptr<TCustomMarketManager> Manager;
    TMarketMaker MainWindow;
};

TEST_F(OtherMarketConditionTest, TimesOutThenHoldsOnceItsMarketIsPriced)
{
    // The rule's own runner is at 1.8, also below 2.5, so a condition that fell back to its own
    // market would pass at once instead of raising.
    TConditionRig rig(MakeScriptedMarket({{.Id = 1, .Back = 1.8, .Lay = 1.82}}));
    auto* condition = rig.AddDefault<TFixedOddsCondition>();
    condition->MarketIdent()->SetIdentKind(mikOther);
    condition->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    condition->SetCmpKind(ckLessThan);
    condition->SetPriceValue(2.5);
    const QString timedOut = QStringLiteral("Unable to get the 'OVER_UNDER_25' market. The operation timed out.");

    // The first check starts the lookup and does not wait for it.
    EXPECT_EQ(CheckError(*condition), timedOut);
    // The lookup needs the event loop to finish. ASSERT stops the test here if nothing arrives, as
    // front() on an empty vector is undefined.
    ASSERT_TRUE(PumpUntil([&] { return !MainWindow.Markets.empty(); }));
    const std::shared_ptr<TAutoMarket> found = MainWindow.Markets.front();
    // The number after the dot in "1.301"; the part before it is not included.
    EXPECT_EQ(found->MarketId(), 301);
    // Found, but not yet refreshed: still not there.
    EXPECT_EQ(CheckError(*condition), timedOut);
    // Its first refresh prices it.
    ScriptRunners(*found, {{.Id = 47972, .Back = 2.1, .Lay = 2.12}, {.Id = 47973, .Back = 1.9, .Lay = 1.92}});
    static_cast<TReadOnlyMarket&>(*found).SetInitialized(true);
    // The first runner now backs at 2.1, below 2.5, and the market counts as initialised, so the
    // error is gone.
    EXPECT_EQ(CheckError(*condition), QString());
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(condition->GetTargetMarket(true, 0), found);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("OVER_UNDER_25: Back Price ('Runner 47972') < 2.5"));
    // Asked once for the whole session.
    EXPECT_EQ(Double().CallsTo(TExchangeDouble::BettingPath("listMarketCatalogue")).size(), 1u);
}

} // namespace
