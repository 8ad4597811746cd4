// The actions in strategy files: what they write, what older files give,
// and files changed at random.

#include "actions_fixture.h"

#include <automation/actions/place_bet_actions.h>
#include <automation/actions/trade_action.h>
#include <model/component_copy.h>
#include <model/component_stream.h>

#include <QByteArrayList>

#include <gtest/gtest.h>

#include <random>

namespace {

// One rule of each class, every setting away from its default.
std::shared_ptr<TAutoStrategy> GoldenStrategy()
{
    // The rules go in as Bet, All, Trade, Stop and BSP. GoldenLines lists its blocks in the same
    // order and the test below takes the trade by index, so a rule added or moved here has to be
    // moved there too.
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Actions"));
    // The action is handed over with std::move, so every setting has to be made before add is
    // called; afterwards the local pointer is empty.
    const auto add = [&](const char* name, std::unique_ptr<TRuleAction> action) {
        return AddNamedRule(*strategy, name, std::move(action));
    };

    auto bet = std::make_unique<TPlaceBetAction>();
    bet->SetBetType(btLay);
    // The price kind decides which lines follow it in the text. With pkLayPrice the Offset lines
    // are expected, while a fixed price gives a FixedPrice line and no Offset.
    bet->PriceIdent()->SetPriceKind(pkLayPrice);
    // Only the value is set. Kind okTicks and sign osPlus are still expected in the text, since
    // the writer puts out all three parts of a price offset.
    bet->PriceIdent()->Offset()->SetValue(2);
    bet->StakeIdent()->SetValue(12.5);
    bet->StakeIdent()->SetStakeIsLiability(true);
    bet->SetFoK(true);
    // 7 differs from the 10 that an untouched FoKTime gives, so a value lost on the way would
    // show.
    bet->SetFoKTime(7);
    bet->SetBetPersistence(bpIP);
    // This is the one rule with a market of its own. The other four leave MarketIdent alone, and
    // their blocks have no MarketIdent line.
    bet->MarketIdent()->SetIdentKind(mikOther);
    bet->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    add("Bet", std::move(bet));

    auto all = std::make_unique<TBackLayAllAction>();
    all->PriceIdent()->SetPriceKind(pkBackPrice);
    // With stByBookPrc the expected block has no StakeIsLiability line, unlike the stFixedAmount
    // stakes of the other rules.
    all->StakeIdent()->SetStakeType(stByBookPrc);
    all->StakeIdent()->SetValue(100);
    add("All", std::move(all));

    auto trade = std::make_unique<TPlaceTradeAction>();
    trade->SetTradeType(ttLayBack);
    // Selecting by name gives a Name line and no Row line; the rules that select by row have it
    // the other way round.
    trade->SelectionIdent()->SetIdentKind(ikByName);
    trade->SelectionIdent()->SetName(QStringLiteral("The Draw"));
    // No price kind is set because a new price ident already has pkFixedPrice, as the older
    // strategy's output shows as well.
    trade->InitialBetPrice()->SetFixedPrice(3);
    trade->StakeIdent()->SetValue(10);
    trade->OffsetBetPrice()->SetValue(3);
    trade->SetOffsetBetSmartBets(true);
    trade->SetStopLoss(true);
    // The trigger is in percent while PlaceAtOffset stays at its default of 5 ticks, so the text
    // would show if the two offsets were mixed up. Offsets of a trade have no Sign line, unlike
    // those of a price.
    trade->TriggerAtOffset()->SetKind(okPercent);
    trade->TriggerAtOffset()->SetValue(4);
    trade->SetSLTrailing(true);
    trade->SetRepeatOnSuccess(true);
    trade->SetRepeatCount(3);
    trade->SetBetPersistence(bpSP);
    add("Trade", std::move(trade));

    auto stopLoss = std::make_unique<TPlaceSSLAction>();
    stopLoss->SetBetType(btLay);
    stopLoss->TriggerPrice()->SetPriceKind(pkLTP);
    // 4.2 has no exact double; to 18 decimals the stored value is 4.200000000000000178. The text
    // expects 4.200000000000000000, so the writer must not print the binary expansion.
    stopLoss->BetPrice()->SetFixedPrice(4.2);
    stopLoss->StakeIdent()->SetValue(5);
    stopLoss->SelectionIdent()->SetRow(2);
    add("Stop", std::move(stopLoss));

    auto bsp = std::make_unique<TPlaceBSPBetAction>();
    bsp->SetBetType(btLay);
    bsp->SetMinMaxOdds(8);
    // Liability and LiabilityAmt are given different figures, 20 and 2 percent. LiabilityAmt
    // stands first in the text, so reading the Liability line after it must not replace the 2
    // percent, although in an older file Liability alone fills LiabilityAmt.
    bsp->SetLiability(20);
    bsp->LiabilityAmt()->SetStakeType(stPercOfBalance);
    bsp->LiabilityAmt()->SetValue(2);
    add("BSP", std::move(bsp));
    return strategy;
}

// Both the set of lines and their order are checked. Settings that GoldenStrategy does not touch,
// such as WaitTimeSec = 10, show the defaults, so a changed default breaks this text. The lines
// are also the raw material of the mutation test, where a line added or removed changes which
// texts are drawn.
const char* const GoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Actions'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Bet'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceBetAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'OVER_UNDER_25'",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btLay",
    "      PriceIdent.PriceKind = pkLayPrice",
    "      PriceIdent.Offset.Kind = okTicks",
    "      PriceIdent.Offset.Sign = osPlus",
    "      PriceIdent.Offset.Value = 2.000000000000000000",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 12.500000000000000000",
    "      StakeIdent.StakeIsLiability = True",
    "      FoK = True",
    "      FoKTime = 7",
    "      BetPersistence = bpIP",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'All'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TBackLayAllAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btBack",
    "      PriceIdent.PriceKind = pkBackPrice",
    "      PriceIdent.Offset.Kind = okTicks",
    "      PriceIdent.Offset.Sign = osPlus",
    "      PriceIdent.Offset.Value = 0.000000000000000000",
    "      StakeIdent.StakeType = stByBookPrc",
    "      StakeIdent.Value = 100.000000000000000000",
    "      FoK = False",
    "      FoKTime = 10",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Trade'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceTradeAction",
    "      SelectionIdent.IdentKind = ikByName",
    "      SelectionIdent.Name = 'The Draw'",
    "      TradeType = ttLayBack",
    "      InitialBetPrice.PriceKind = pkFixedPrice",
    "      InitialBetPrice.FixedPrice = 3.000000000000000000",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 10.000000000000000000",
    "      StakeIdent.StakeIsLiability = False",
    "      OffsetBetPrice.Kind = okTicks",
    "      OffsetBetPrice.Value = 3.000000000000000000",
    "      OffsetBetSmartBets = True",
    "      StopLoss = True",
    "      TriggerAtOffset.Kind = okPercent",
    "      TriggerAtOffset.Value = 4.000000000000000000",
    "      PlaceAtOffset.Kind = okTicks",
    "      PlaceAtOffset.Value = 5.000000000000000000",
    "      SLTrailing = True",
    "      SLSmartBets = False",
    "      RepeatOnSuccess = True",
    "      RepeatCount = 3",
    "      FoK = False",
    "      FoKTime = 10",
    "      BetPersistence = bpSP",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Stop'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceSSLAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 2",
    "      BetType = btLay",
    "      TriggerPrice.PriceKind = pkLTP",
    "      TriggerPrice.Offset.Kind = okTicks",
    "      TriggerPrice.Offset.Sign = osPlus",
    "      TriggerPrice.Offset.Value = 0.000000000000000000",
    "      BetPrice.PriceKind = pkFixedPrice",
    "      BetPrice.FixedPrice = 4.200000000000000000",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 5.000000000000000000",
    "      StakeIdent.StakeIsLiability = False",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'BSP'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceBSPBetAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btLay",
    "      LiabilityAmt.StakeType = stPercOfBalance",
    "      LiabilityAmt.Value = 2.000000000000000000",
    "      SPOddsLimit = True",
    "      MinMaxOdds = 8.000000000000000000",
    "      Liability = 20.000000000000000000",
    "    end",
    "  end",
    "end",
};

TEST(ActionsStream, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    // A plain TEST has no fixture, so the suite set-up is called by hand before a strategy is
    // built or read.
    ActionTest::SetUpTestSuite();
    const auto read = ExpectWrittenAndReadBack(*GoldenStrategy(), CrLfText(GoldenLines));
    // This is an ASSERT because the next line takes rule 2, which must exist.
    ASSERT_EQ(read->RuleCount(), 5);
    // Rules count from 0, so 2 is the Trade rule. The cast also checks that the class named in the
    // text was the one created.
    auto* trade = dynamic_cast<TPlaceTradeAction*>(read->GetRule(2)->Action());
    ASSERT_NE(trade, nullptr);
    // The owner does not appear in the text, so comparing bytes cannot show a nested ident that
    // belongs to another object.
    EXPECT_EQ(trade->SelectionIdent()->OwnerComp(), trade);
    EXPECT_DOUBLE_EQ(trade->TriggerAtOffset()->Value(), 4);
}

// A strategy of older files: stakes as plain amounts, trade offsets in whole
// ticks, a starting-price liability as a figure.
const QByteArray OlderText = CrLfText({
    "object TAutoStrategy",
    "  StrategyName = 'Older'",
    "  object TAutoRule",
    "    RuleName = 'Bet'",
    "    object TPlaceBetAction",
    "      Stake = 5.000000000000000000",
    "      StakeIsLiab = True",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'Trade'",
    "    object TPlaceTradeAction",
    "      Stake = 4.000000000000000000",
    "      StakeIsLiability = True",
    "      OffsetBetTicks = 2",
    "      TriggerAt = -3",
    "      PlaceAt = 6",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'Stop'",
    "    object TPlaceSSLAction",
    "      Stake = 2.500000000000000000",
    "      StakeIsLiability = True",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'BSP'",
    "    object TPlaceBSPBetAction",
    "      Liability = 15.000000000000000000",
    "    end",
    "  end",
    "end",
});

// What OlderText becomes once read. Stake = 5 turns into a StakeIdent of stFixedAmount with value
// 5, and StakeIsLiab into its StakeIsLiability. OffsetBetTicks = 2 becomes an offset of 2 okTicks,
// and TriggerAt = -3 becomes 3, without its sign. Liability = 15 fills LiabilityAmt and is also
// kept under its own name. Prices that the file never gave have a kind but no FixedPrice line.
const QByteArray OlderWrittenText = CrLfText({
    "object TAutoStrategy",
    "  StrategyName = 'Older'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Bet'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceBetAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btBack",
    "      PriceIdent.PriceKind = pkFixedPrice",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 5.000000000000000000",
    "      StakeIdent.StakeIsLiability = True",
    "      FoK = False",
    "      FoKTime = 10",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Trade'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceTradeAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      TradeType = ttBackLay",
    "      InitialBetPrice.PriceKind = pkFixedPrice",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 4.000000000000000000",
    "      StakeIdent.StakeIsLiability = True",
    "      OffsetBetPrice.Kind = okTicks",
    "      OffsetBetPrice.Value = 2.000000000000000000",
    "      OffsetBetSmartBets = False",
    "      StopLoss = False",
    "      TriggerAtOffset.Kind = okTicks",
    "      TriggerAtOffset.Value = 3.000000000000000000",
    "      PlaceAtOffset.Kind = okTicks",
    "      PlaceAtOffset.Value = 6.000000000000000000",
    "      SLTrailing = False",
    "      SLSmartBets = False",
    "      RepeatOnSuccess = False",
    "      RepeatCount = 1",
    "      FoK = False",
    "      FoKTime = 10",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Stop'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceSSLAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btBack",
    "      TriggerPrice.PriceKind = pkFixedPrice",
    "      BetPrice.PriceKind = pkFixedPrice",
    "      StakeIdent.StakeType = stFixedAmount",
    "      StakeIdent.Value = 2.500000000000000000",
    "      StakeIdent.StakeIsLiability = True",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'BSP'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TPlaceBSPBetAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetType = btBack",
    "      LiabilityAmt.StakeType = stFixedAmount",
    "      LiabilityAmt.Value = 15.000000000000000000",
    "      SPOddsLimit = True",
    "      MinMaxOdds = 1.010000000000000000",
    "      Liability = 15.000000000000000000",
    "    end",
    "  end",
    "end",
});

// The older text is read once, then the strategy is compared with the new form. That comparison
// would fail on a leftover Stake, OffsetBetTicks, TriggerAt or PlaceAt line.
TEST(ActionsStream, OlderSettingsReadIntoTheNewOnesAndAreNeverWritten)
{
    ActionTest::SetUpTestSuite();
    auto strategy = std::make_shared<TAutoStrategy>();
    // Reading goes into a fresh strategy, so whatever the older text does not mention comes out as
    // a default in the expected text.
    ReadObjectText(OlderText, *strategy);
    ASSERT_EQ(strategy->RuleCount(), 4);
    ExpectWrittenAndReadBack(*strategy, OlderWrittenText);
}

// Changes a text at random: bytes flipped, lines dropped, doubled or cut.
QByteArray Mutate(const QByteArray& text, std::mt19937& random)
{
    // Splitting at the line feed leaves a carriage return on its line, so joining gives back the
    // same endings except where a change hit them.
    QByteArrayList lines = text.split('\n');
    // Gives an index from 0 to size - 1. A size of 0 counts as 1, which avoids a division by zero.
    // Taking the remainder of the raw engine keeps the texts the same with every standard library,
    // which the standard distributions do not promise.
    const auto pick = [&](qsizetype size) { return static_cast<qsizetype>(random() % std::max<qsizetype>(size, 1)); };
    // One to four changes for each text; some of them may have no effect.
    const int changes = 1 + static_cast<int>(random() % 4);
    // Removing lines can empty the list, and then there is no valid index left to pick.
    for (int i = 0; i < changes && !lines.isEmpty(); ++i) {
        const qsizetype at = pick(lines.size());
        switch (random() % 5) {
        case 0:
            // Losing a setting line leaves a default, but losing an "object" or "end" line upsets
            // the nesting of everything after it.
            lines.removeAt(at);
            break;
        case 1:
            // A doubled setting is read twice, while a doubled "object" line opens a block that
            // has no end of its own.
            lines.insert(at, lines[at]);
            break;
        case 2:
            // The new length runs from 0 to the full size, hence the + 1; the line may come out
            // empty or unchanged.
            lines[at].truncate(pick(lines[at].size() + 1));
            break;
        case 3: {
            // A value replaced by another one of the stream's kinds.
            static const char* const values[] = {"-1", "1e308", "NAN", "''", "True", "bkPendingSL", "[]", "{00}",
                "99999999999999999999", "ikAll", "3.5"};
            const qsizetype equals = lines[at].indexOf('=');
            // Lines without an equals sign, such as "end", give -1 and stay as they are. Otherwise
            // the sign and the space after it are kept: "FoKTime = 7" may become "FoKTime = -1".
            // The old value goes together with a carriage return behind it.
            if (equals > 0)
                lines[at] = lines[at].left(equals + 2) + values[random() % std::size(values)];
            break;
        }
        default:
            // An empty line has no byte to flip.
            if (!lines[at].isEmpty()) {
                const qsizetype byte = pick(lines[at].size());
                // Flips a single bit, so 'e' (0x65) may become 'E' (0x45), or a byte outside ASCII
                // when the top bit is hit.
                lines[at][byte] = static_cast<char>(lines[at][byte] ^ (1 << (random() % 8)));
            }
        }
    }
    return lines.join('\n');
}

TEST_F(ActionTest, MutatedStrategiesReadOrFailCleanlyAndTheirActionsStillDescribeAndRun)
{
    // Two selections are enough for the golden rules that use rows 1 and 2, while a changed row or
    // name may find nothing.
    auto market = MakeActionMarket({{11, 3.0, 3.05, 3.0}, {12, 4.0, 4.1, 4.0}});
    // The fixed seed makes each run use the same 400 texts, so a failure can be repeated. The
    // engine is shared by all the texts: one more draw inside Mutate changes every text after it.
    std::mt19937 random(20261215);
    const QByteArray samples[] = {CrLfText(GoldenLines), OlderText};
    std::vector<QByteArray> texts;
    // Even numbers start from the golden text and odd ones from the older text, 200 of each.
    for (int i = 0; i < 400; ++i)
        texts.push_back(Mutate(samples[i % 2], random));
    // The count has to exceed 50, so the test also fails when hardly any of the changed texts
    // counts, even if nothing else goes wrong.
    EXPECT_GT(RunChangedStrategies(market, texts), 50);
}

} // namespace
