/*
 * Checks when a runner may be greened up while a bet on it, or on the other runner of a small
 * market, is still in process. The fixture holds placements at the exchange, so a bet sent by
 * PlaceHeld stays unanswered while a test changes the options or the shape of the market. Enabled
 * then asks the rule directly, and the last test follows it into the green-up-all form, which is
 * opened before and after the bet.
 */
#include <ui/trading/green_up_availability.h>

#include <automation/auto_market.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <model/bet_records.h>
#include <market/price_history.h>
#include <model/view_settings.h>
#include <tests/ui/trading/race_exchange_fixture.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fr_bet_item.h>
#include <ui/trading/market_grid.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The bets a test places stay in process: the exchange holds them.
class GreenUpAvailabilityTest : public TRaceAtExchangeTest {
protected:
    void SetUp() override
    {
        TRaceAtExchangeTest::SetUp();
        if (IsSkipped())
            return;
        // The options outlive a test, so they are remembered here before a test changes them and
        // put back in TearDown. After a skip nothing is read and the fields keep their initial
        // values.
        FDisable = AppOptions().DisableGreeningUpBtn();
        FType = AppOptions().GreeningUpBtnDisableType();
        HoldPlacements();
    }
    void TearDown() override
    {
        if (Betting) {
            AppOptions().SetDisableGreeningUpBtn(FDisable);
            AppOptions().SetGreeningUpBtnDisableType(FType);
        }
        TRaceAtExchangeTest::TearDown();
    }

    // Leaves the market `count` runners of the given kind.
    void ShapeMarket(int count, TBettingType type)
    {
        {
            // The inner block releases the lock on the selections before the market info is
            // locked, so the two are not held together.
            auto selections = Race.Market()->Selections().WriteLocked();
            selections->resize(count);
        }
        auto info = Race.Market()->MarketInfo().WriteLocked();
        info->SetBettingType(type);
    }

    // A back bet on the runner, held at the exchange.
    void PlaceHeld(int index)
    {
        const QString line = EncodePlaceInstruction(Race.SelectionId(index), btBack, bpNone, 3.0, 2, 0, bcE, 0);
        // Placing is asynchronous, so the helper waits for the request before it checks the
        // in-process state. A failed assertion leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(Race.Market()->AsyncPlaceBets(line, false, false, 0, false, {}, {}, {}, 0, false));
        ASSERT_TRUE(WaitForCalls("placeOrders", 1)) << "the request reached the exchange";
        ASSERT_TRUE(Race.Market()->AnySelectionBetsInProcess(Race.SelectionId(index), 0));
    }

    bool Enabled(int index) { return IsGreenUpBtnEnabled(Race.Market().get(), Race.SelectionId(index), 0); }

private:
    bool FDisable = true;
    TGreeningUpBtnDisableType FType = dtWhileAny;
};

TEST_F(GreenUpAvailabilityTest, ABetInProcessHoldsTheRunnerBackOnlyWhileTheOptionIsOn)
{
    // One bet serves all the cases. Only the options change between them, which shows that the
    // rule reads them afresh on each call.
    PlaceHeld(0);
    const struct {
        const char* Name;
        bool Disable;
        TGreeningUpBtnDisableType Type;
        bool First;
    } cases[] = {
        {"option off", false, dtWhileAny, true},
        {"while any", true, dtWhileAny, false},
        {"while greening up", true, dtWhileGreeningUp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AppOptions().SetDisableGreeningUpBtn(c.Disable);
        AppOptions().SetGreeningUpBtnDisableType(c.Type);
        EXPECT_EQ(Enabled(0), c.First);
        EXPECT_TRUE(Enabled(1)) << "a runner of a bigger market is not affected";
    }
    AppOptions().SetDisableGreeningUpBtn(true);
    // The option is on and the type is still the one from the last case, so it is the null market
    // that lets the button stay enabled.
    EXPECT_TRUE(IsGreenUpBtnEnabled(nullptr, Race.SelectionId(0), 0));
    EXPECT_FALSE(IsGreenUpBtnEnabled(Race.Market().get(), Race.SelectionId(0), 0.0004))
        << "handicaps within the tolerance are the same selection";
}

TEST_F(GreenUpAvailabilityTest, TwoRunnerMarketsHoldBackTheOtherRunnerExceptAsianHandicaps)
{
    AppOptions().SetDisableGreeningUpBtn(true);
    AppOptions().SetGreeningUpBtnDisableType(dtWhileAny);
    // The counts never rise from one case to the next, because ShapeMarket shortens the same
    // market and could not bring a removed runner back.
    const struct {
        const char* Name;
        int Count;
        TBettingType Type;
        bool Other;
    } cases[] = {
        {"three-runner odds market", 3, mtOdds, true},
        {"two-runner odds market", 2, mtOdds, false},
        {"two-selection Asian handicap", 2, mtAHDouble, true},
        {"two-selection single-line handicap", 2, mtAHSingle, true},
    };
    // Placed while the market is still whole. Cutting it down keeps the first runners, so the
    // runner with the bet remains in each case.
    PlaceHeld(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ShapeMarket(c.Count, c.Type);
        EXPECT_FALSE(Enabled(0));
        EXPECT_EQ(Enabled(1), c.Other);
    }
}

TEST_F(GreenUpAvailabilityTest, GreenUpAllLeavesOutARunnerWhoseBetIsInProcess)
{
    AppOptions().SetDisableGreeningUpBtn(true);
    AppOptions().SetGreeningUpBtnDisableType(dtWhileAny);
    TMarketView grid;
    grid.Market = Race.Market();
    grid.ProductId = TRecordedRace::ExchangeId;
    grid.EventId = TRecordedRace::MarketId;
    grid.SetNumberOfWinners(1);
    // The runners are moved into the grid, so this can be done only once per test.
    for (auto& runner : Race.Runners())
        grid.AppendItem(std::move(runner));
    TSettings settings {QString(), QString()};
    // Each call builds a new form, with the market and the view set before Load fills the rows.
    // The form gets the addresses of the grid and the settings, which are declared earlier and so
    // outlive it.
    const auto open = [&] {
        auto form = std::make_unique<TGreenUpAllConfirmForm>(nullptr, &settings);
        form->SetMarket(Race.Market().get());
        form->SetMarketView(&grid);
        form->Load(QString(), QString(), false);
        return form;
    };
    // The first runner's matched back makes it a green-up candidate.
    ASSERT_TRUE(open()->FindRow(Race.SelectionId(0), 0));
    PlaceHeld(0);
    // Opened again, since the check is on what a fresh load leaves out; the same runner had a row
    // before the bet.
    auto form = open();
    EXPECT_FALSE(form->FindRow(Race.SelectionId(0), 0));
    EXPECT_FALSE(form->Rows().empty()) << "the other runners keep their rows";
}

} // namespace
