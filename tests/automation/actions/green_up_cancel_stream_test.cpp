// The green-up, cancel and persistence actions in strategy files: what they
// write, what older files give, and files changed at random.

#include "actions_fixture.h"

#include <automation/actions/cancel_actions.h>
#include <automation/actions/green_up_actions.h>
#include <model/component_copy.h>
#include <model/component_stream.h>

#include <gtest/gtest.h>

#include <random>

namespace {

// One rule of each class, every setting away from its default.
std::shared_ptr<TAutoStrategy> GreenUpGoldenStrategy()
{
    // Rules are added in the same order as the golden lines, and the test fetches two of them by
    // position (2 and 4), so a rule inserted before those shifts the indexes as well as the text.
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QStringLiteral("Hedges"));
    // Takes ownership of the action. Each one is therefore configured first and moved in last,
    // because the local pointer is null after the move.
    const auto add = [&](const char* name, std::unique_ptr<TRuleAction> action) {
        return AddNamedRule(*strategy, name, std::move(action));
    };

    auto selection = std::make_unique<TGreenUpSelectionAction>();
    selection->SelectionIdent()->SetRow(2);
    selection->SetCancelBets(false);
    selection->SetGreenUpPriceNew(gpnCustom);
    // The golden text has CustomPrice lines for this rule, where the green-up price is gpnCustom,
    // and none for the default rule, where it is gpnAvail.
    selection->CustomPrice()->SetPriceKind(pkLayPrice);
    // The offset's kind and sign are not set here, yet the text holds them as okTicks and osPlus
    // beside the value, which is written with 18 decimals.
    selection->CustomPrice()->Offset()->SetValue(1);
    selection->SetBetPersistence(bpIP);
    add("Selection", std::move(selection));

    auto all = std::make_unique<TGreenUpAllAction>();
    all->SetCancelBets(false);
    all->SetGreenUpPrice(gpTheBestPossible);
    all->SetBetPersistence(bpSP);
    // Set last here but written first in the object: the order of lines in the text does not
    // follow the order of the setter calls.
    all->MarketIdent()->SetIdentKind(mikOther);
    all->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    add("All", std::move(all));

    auto cancel = std::make_unique<TCancelBetsAction>();
    cancel->SetBetTypes({btLay});
    cancel->SetBetKinds({bkUnmatched, bkPendingSSL});
    // A range writes its two ends, FromPrice and ToPrice, and no SinglePrice. The next rule covers
    // the opposite case, where pk3SingleOdds writes SinglePrice alone.
    cancel->BetPrice()->SetPriceKind(pk3OddsRange);
    cancel->BetPrice()->FromPrice()->SetFixedPrice(2);
    cancel->BetPrice()->ToPrice()->SetFixedPrice(3);
    add("Cancel", std::move(cancel));

    auto onSelection = std::make_unique<TSelectionCancelBetsAction>();
    onSelection->SelectionIdent()->SetIdentKind(ikByName);
    onSelection->SelectionIdent()->SetName(QStringLiteral("The Draw"));
    onSelection->SetBetTypes({btBack});
    onSelection->SetBetKinds({bkPendingOffset, bkPendingSL});
    onSelection->BetPrice()->SetPriceKind(pk3SingleOdds);
    onSelection->BetPrice()->SinglePrice()->SetFixedPrice(4.5);
    add("Cancel on selection", std::move(onSelection));

    // Two separate properties are covered here: BetPersistences is a set, written in square
    // brackets, and NewBetPersistence is a single value, written bare.
    auto persistence = std::make_unique<TMarketChangeBPAction>();
    persistence->SetBetTypes({btBack});
    persistence->SetBetKinds({bkUnmatched, bkPendingOffset});
    persistence->SetBetPersistences({bpNone, bpSP});
    persistence->SetNewBetPersistence(bpIP);
    add("Persistence", std::move(persistence));

    // The defaults, as a new rule of each has them.
    add("Selection defaults", std::make_unique<TGreenUpSelectionAction>());
    // Shows what an untouched action writes: its sets are listed in full, with two bet types and
    // four bet kinds, while the untouched BetPrice adds no line at all.
    add("Cancel defaults", std::make_unique<TCancelBetsAction>());
    add("Selection cancel defaults", std::make_unique<TSelectionCancelBetsAction>());
    add("Persistence defaults", std::make_unique<TMarketChangeBPAction>());
    return strategy;
}

// One entry is one line of the file, without its line ending, and each nested object is indented
// by two more spaces. The rule lines from Enabled to WaitTimeSec are the same in each rule apart
// from RuleName, since the builder sets nothing else on a rule. A change to a default, a property
// order or a number format shows up here as a difference.
const char* const GreenUpGoldenLines[] = {
    "object TAutoStrategy",
    "  StrategyName = 'Hedges'",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Selection'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TGreenUpSelectionAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 2",
    "      CancelBets = False",
    "      GreenUpPriceNew = gpnCustom",
    "      CustomPrice.PriceKind = pkLayPrice",
    "      CustomPrice.Offset.Kind = okTicks",
    "      CustomPrice.Offset.Sign = osPlus",
    "      CustomPrice.Offset.Value = 1.000000000000000000",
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
    "    object TGreenUpAllAction",
    "      MarketIdent.IdentKind = mikOther",
    "      MarketIdent.OtherMarketType = 'OVER_UNDER_25'",
    "      CancelBets = False",
    "      GreenUpPrice = gpTheBestPossible",
    "      BetPersistence = bpSP",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Cancel'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TCancelBetsAction",
    "      BetTypes = [btLay]",
    "      BetKinds = [bkUnmatched, bkPendingSSL]",
    "      BetPrice.PriceKind = pk3OddsRange",
    "      BetPrice.FromPrice.PriceKind = pkFixedPrice",
    "      BetPrice.FromPrice.FixedPrice = 2.000000000000000000",
    "      BetPrice.ToPrice.PriceKind = pkFixedPrice",
    "      BetPrice.ToPrice.FixedPrice = 3.000000000000000000",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Cancel on selection'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TSelectionCancelBetsAction",
    "      SelectionIdent.IdentKind = ikByName",
    "      SelectionIdent.Name = 'The Draw'",
    "      BetTypes = [btBack]",
    "      BetKinds = [bkPendingOffset, bkPendingSL]",
    "      BetPrice.PriceKind = pk3SingleOdds",
    "      BetPrice.SinglePrice.PriceKind = pkFixedPrice",
    "      BetPrice.SinglePrice.FixedPrice = 4.500000000000000000",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Persistence'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketChangeBPAction",
    "      BetTypes = [btBack]",
    "      BetKinds = [bkUnmatched, bkPendingOffset]",
    "      BetPersistences = [bpNone, bpSP]",
    "      NewBetPersistence = bpIP",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Selection defaults'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TGreenUpSelectionAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      CancelBets = True",
    "      GreenUpPriceNew = gpnAvail",
    "      BetPersistence = bpNone",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Cancel defaults'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TCancelBetsAction",
    "      BetTypes = [btBack, btLay]",
    "      BetKinds = [bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL]",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Selection cancel defaults'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TSelectionCancelBetsAction",
    "      SelectionIdent.IdentKind = ikByRow",
    "      SelectionIdent.Row = 1",
    "      BetTypes = [btBack, btLay]",
    "      BetKinds = [bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL]",
    "    end",
    "  end",
    "  object TAutoRule",
    "    Enabled = False",
    "    RuleName = 'Persistence defaults'",
    "    StartTimeOn = False",
    "    EndTimeOn = False",
    "    MaxExecCount = 1",
    "    WaitTimeSec = 10",
    "    object TMarketChangeBPAction",
    "      BetTypes = [btBack, btLay]",
    "      BetKinds = [bkUnmatched]",
    "      BetPersistences = [bpNone]",
    "      NewBetPersistence = bpIP",
    "    end",
    "  end",
    "end",
};

// Builds the bytes anew on each call. The exact comparison and the random test both start from
// this text, so a change to the lines reaches both.
QByteArray GreenUpGoldenText()
{
    return CrLfText(GreenUpGoldenLines);
}

// Checks the text first and then a sample of the values read back, so that a set or a nested price
// lost in reading is reported by name and not just as a difference in text.
TEST(GreenUpCancelStream, TheGoldenStrategyIsWrittenByteForByteAndReadsBackEqual)
{
    // A plain TEST has no fixture, so gtest does not run the suite set-up for it and it is called
    // by hand.
    ActionTest::SetUpTestSuite();
    const auto read = ExpectWrittenAndReadBack(*GreenUpGoldenStrategy(), GreenUpGoldenText());
    // Five configured rules and four default ones make nine. ASSERT stops the test on a wrong
    // count, before the lookups at positions 2 and 4.
    ASSERT_EQ(read->RuleCount(), 9);
    // The cast gives null when the reader created another class or no action, and the ASSERT below
    // ends the test before the pointer is used.
    auto* cancel = dynamic_cast<TCancelBetsAction*>(read->GetRule(2)->Action());
    ASSERT_NE(cancel, nullptr);
    // The extra parentheses keep the macro from splitting the set at its comma. The one-element
    // set on the next line has no comma and needs none.
    EXPECT_EQ(cancel->BetKinds(), (TBetKinds{bkUnmatched, bkPendingSSL}));
    EXPECT_EQ(cancel->BetTypes(), TBidTypes{btLay});
    EXPECT_DOUBLE_EQ(cancel->BetPrice()->ToPrice()->FixedPrice(), 3);
    auto* persistence = dynamic_cast<TMarketChangeBPAction*>(read->GetRule(4)->Action());
    ASSERT_NE(persistence, nullptr);
    EXPECT_EQ(persistence->BetPersistences(), (TBetPersistences{bpNone, bpSP}));
    EXPECT_EQ(persistence->NewBetPersistence(), bpIP);
}

// Older files: a selection's green-up price as the market-wide kind.
const QByteArray GreenUpOlderText = CrLfText({
    "object TAutoStrategy",
    "  StrategyName = 'Older'",
    "  object TAutoRule",
    "    RuleName = 'Best'",
    "    object TGreenUpSelectionAction",
    "      GreenUpPrice = gpTheBestPossible",
    "    end",
    "  end",
    "  object TAutoRule",
    "    RuleName = 'Available'",
    "    object TGreenUpSelectionAction",
    "      CancelBets = False",
    "      GreenUpPrice = gpAvailable",
    "    end",
    "  end",
    "end",
});

// The old property is accepted when reading and turned into GreenUpPriceNew: gpTheBestPossible
// becomes gpnBest and gpAvailable becomes gpnAvail. Writing then uses the new name alone, so a
// file is converted the first time it is saved.
TEST(GreenUpCancelStream, AnOlderBestPossiblePriceLoadsAsTheNewBestAndIsNeverWritten)
{
    ActionTest::SetUpTestSuite();
    auto strategy = std::make_shared<TAutoStrategy>();
    // The older text leaves out most settings, such as Enabled and WaitTimeSec, so this also
    // covers reading rules and actions from files that lack them.
    ReadObjectText(GreenUpOlderText, *strategy);
    ASSERT_EQ(strategy->RuleCount(), 2);
    auto* best = dynamic_cast<TGreenUpSelectionAction*>(strategy->GetRule(0)->Action());
    auto* available = dynamic_cast<TGreenUpSelectionAction*>(strategy->GetRule(1)->Action());
    ASSERT_NE(best, nullptr);
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(best->GreenUpPriceNew(), gpnBest);
    // gpnAvail is also what a new action starts with, so it is the first rule, with gpnBest, that
    // proves the old value is really carried over.
    EXPECT_EQ(available->GreenUpPriceNew(), gpnAvail);
    const QByteArray written = ObjectToText(*strategy);
    // The space after the name matters. Without it the search would also find GreenUpPriceNew,
    // which is expected in the text.
    EXPECT_FALSE(written.contains("GreenUpPrice ")) << written.toStdString();
    EXPECT_TRUE(written.contains("GreenUpPriceNew = gpnBest")) << written.toStdString();
    // Takes the converted text through another round trip, to show that it is stable once the old
    // name is gone.
    ExpectWrittenAndReadBack(*strategy, written);
}

// Replaces values in valid strategy texts at random, then reads, describes and runs what can still
// be read, against one shared market.
TEST_F(ActionTest, MutatedHedgeAndCancelStrategiesReadOrFailCleanlyAndStillDescribeAndRun)
{
    auto market = MakeActionMarket({{11, 3.0, 3.05, 3.0}, {12, 4.0, 4.1, 4.0}});
    // The first list holds matched bets and the second unmatched ones. One back and one lay bet on
    // different selections give the cancel and persistence rules something to choose from.
    market->PushBets({}, {UnmatchedLine(QStringLiteral("1"), 11, btBack, 2.5), UnmatchedLine(QStringLiteral("2"), 12, btLay, 4.5)});
    // A fixed seed gives the same sequence of numbers on each run, so a failure can be reproduced.
    std::mt19937 random(20261215);
    const QByteArray samples[] = {GreenUpGoldenText(), GreenUpOlderText};
    std::vector<QByteArray> texts;
    // Odd and even rounds alternate between the two samples, which gives 200 texts from each. The
    // replacements mix wrong types, numbers too large for an integer, empty and repeated sets, and
    // names from other enumerations, such as bpIP among bet types.
    for (int i = 0; i < 400; ++i)
        texts.push_back(MutateObjectLines(samples[i % 2], random,
            {"-1", "1e308", "NAN", "''", "True", "[]", "[bkMatched]", "[btBack, bpIP]", "[bpSP, bpSP]", "gpnCustom",
                "pk3OddsRange", "gpTheBestPossible", "99999999999999999999", "3.5"}));
    // More than 50 of the 400 texts have to get through. Otherwise a reader that refused nearly
    // everything would pass without an action having been run.
    EXPECT_GT(RunChangedStrategies(market, texts), 50);
}

} // namespace
