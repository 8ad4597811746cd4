// What every condition shares: comparisons, the market a condition looks at
// (its rule's or another found by the lookup), selections and display texts.

#include "condition_fixture.h"

#include <automation/conditions/price_conditions.h>

#include <market/soccer_scores.h>

#include <model/account_currency.h>
#include <model/clock.h>
#include <model/market_info.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// One row states the expected answer of both comparisons for the same numbers, which shows where
// they part.
struct TCmpCase {
    TCmpKind Kind;
    double Value;
    double Reference;
    bool Float;
    bool Exact;
};

TEST(ConditionCompare, FloatAndExactComparisonsAgreeWithTheirTolerances)
{
    // The float comparison treats a gap of 0.0009 as equal and one of 0.0011 as different. The
    // exact one scales with the numbers: at 1e6 a gap of 1e-7 is still equal, while at 1.0 a gap
    // of 1e-11 is not. Near zero a fixed tolerance takes over, with 5e-13 equal to 0 and 2e-12
    // above it.
    const TCmpCase cases[] = {
        {ckEqual, 1.5004, 1.5, true, false},
        {ckLessThan, 1.4995, 1.5, false, true},
        {ckLessThanOrEqual, 1.5009, 1.5, true, false},
        {ckGreaterThan, 1.5011, 1.5, true, true},
        {ckGreaterThan, 1.5009, 1.5, false, true},
        {ckGreaterThanOrEqual, 1.4991, 1.5, true, false},
        {ckEqual, 1.0, 1.0 + 1e-13, true, true},
        {ckEqual, 1.0, 1.0 + 1e-11, true, false},
        {ckEqual, 1e6, 1e6 + 1e-7, true, true},
        {ckEqual, 1e6, 1e6 + 1e-5, true, false},
        {ckEqual, 0.0, 5e-13, true, true},
        {ckLessThan, 0.0, 2e-12, false, true},
    };
    for (const TCmpCase& c : cases) {
        EXPECT_EQ(MatchCmpKindFloat(c.Kind, c.Value, c.Reference), c.Float)
            << int(c.Kind) << " " << c.Value << " " << c.Reference;
        EXPECT_EQ(MatchCmpKindExact(c.Kind, c.Value, c.Reference), c.Exact)
            << int(c.Kind) << " " << c.Value << " " << c.Reference;
    }
}

TEST(ConditionCompare, ANaNStandsInNoRelation)
{
    // Each kind is tried since one written as the negation of another, such as "not greater",
    // would answer true for a NaN. Two NaNs are not equal either.
    for (const TCmpKind kind : {ckLessThan, ckLessThanOrEqual, ckEqual, ckGreaterThanOrEqual, ckGreaterThan}) {
        EXPECT_FALSE(MatchCmpKindFloat(kind, NaN, 1.5)) << int(kind);
        EXPECT_FALSE(MatchCmpKindFloat(kind, 1.5, NaN)) << int(kind);
        EXPECT_FALSE(MatchCmpKindFloat(kind, NaN, NaN)) << int(kind);
        EXPECT_FALSE(MatchCmpKindExact(kind, NaN, 1.5)) << int(kind);
        EXPECT_FALSE(MatchCmpKindExact(kind, 1.5, NaN)) << int(kind);
    }
    // Infinities still compare.
    EXPECT_TRUE(MatchCmpKindFloat(ckGreaterThan, std::numeric_limits<double>::infinity(), 1e300));
}

TEST(ConditionCompare, IntegersCompareExactly)
{
    // The kind comes last here, while the float and exact comparisons take it first.
    EXPECT_TRUE(MatchCmpKindInt(3, 3, ckEqual));
    EXPECT_FALSE(MatchCmpKindInt(3, 4, ckEqual));
    EXPECT_TRUE(MatchCmpKindInt(3, 4, ckLessThan));
    EXPECT_TRUE(MatchCmpKindInt(4, 4, ckLessThanOrEqual));
    EXPECT_FALSE(MatchCmpKindInt(4, 4, ckGreaterThan));
    EXPECT_TRUE(MatchCmpKindInt(5, 4, ckGreaterThanOrEqual));
    // A kind outside the enumeration matches nothing, even though 5 and 4 would satisfy "greater
    // than".
    EXPECT_FALSE(MatchCmpKindInt(5, 4, static_cast<TCmpKind>(9)));
}

TEST(ConditionTexts, TablesAndHelpers)
{
    // The symbol is "=>" and not ">=". Display texts are compared with it literally further down.
    EXPECT_EQ(CmpKindSymbol(ckGreaterThanOrEqual), QStringLiteral("=>"));
    EXPECT_EQ(CmpKindSymbol(ckLessThanOrEqual), QStringLiteral("<="));
    // These tables are indexed by the enumeration value, so a name inserted or moved without the
    // same change in the enumeration shifts the texts after it.
    EXPECT_EQ(RaceStatusNames()[rsGOINGINTRAPS], QStringLiteral("GOINGINTRAPS"));
    EXPECT_EQ(RaceStatusNames()[rsABANDONED], QStringLiteral("ABANDONED"));
    EXPECT_EQ(MarketStateNames()[msSuspended], QStringLiteral("SUSPENDED"));
    // Index and text are not the same number here: entry 21 reads "20".
    EXPECT_EQ(TennisGameNames()[21], QStringLiteral("20"));
    EXPECT_EQ(PriceKind2Names()[static_cast<int>(TPriceKind2::pkMLBOdds)], QStringLiteral("Matched Lay Bet's Odds"));
    EXPECT_EQ(PriceKind3Names()[pk3FarSP], QStringLiteral("Far SP"));
    // The order of the text is fixed and does not follow the order in which the kinds are given.
    // No kinds give an empty string.
    EXPECT_EQ(BetKindsToStr({bkMatched, bkUnmatched, bkPendingSSL}), QStringLiteral("U+M+SSL"));
    EXPECT_EQ(BetKindsToStr({}), QString());
    EXPECT_EQ(BidTypesToStr({btLay, btBack}), QStringLiteral("Back & Lay"));
    EXPECT_EQ(BidTypesToStr({btLay}), QStringLiteral("Lay"));
    EXPECT_EQ(OddsToStrOrNA(2.5), QStringLiteral("2.5"));
    // Odds of 1 are no price, so the text is "n/a" and not "1".
    EXPECT_EQ(OddsToStrOrNA(1), QStringLiteral("n/a"));
    EXPECT_EQ(PriceKind2Text(TPriceKind2::pkUBBOdds, bcMaxOdds), QStringLiteral("Unmatched Back Bet's Odds (Max Odds)"));
    TSSData score;
    EXPECT_TRUE(IsFirstHalfAt45(0, score));
    // With 0 as the first argument the answer turns to false once half time has been detected;
    // with 2 it stays true.
    score.HalfTimeDetected = true;
    EXPECT_FALSE(IsFirstHalfAt45(0, score));
    EXPECT_TRUE(IsFirstHalfAt45(2, score));
}

// ---- The market a condition looks at -------------------------------------------

class ConditionMarketTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterConditionTestClasses(); }

    // Adds a condition that looks at another market of the same event. An empty type leaves that
    // market undefined.
    TFixedOddsCondition* OtherMarketCondition(const QString& type)
    {
        auto* condition = Rig.AddDefault<TFixedOddsCondition>();
        condition->MarketIdent()->SetIdentKind(mikOther);
        condition->MarketIdent()->SetOtherMarketType(type);
        return condition;
    }

    // Only condition errors are turned into text. Any other exception leaves the helper and fails
    // the test.
    QString CheckError(TRuleCondition& condition)
    {
        try {
            condition.Check();
        } catch (const ECondException& error) {
            return error.Message();
        }
        return QString();
    }

    // The time is 0.125 days, three hours, before the scripted market's start of 46095.625. The
    // clock is declared before the scope that uses it, so it is built first and destroyed last.
    TManualClock ManualClock{46095.5};
    TScopedClock ClockScope{ManualClock};
    std::shared_ptr<TScriptedMarket> Own = MakeScriptedMarket({{.Id = 1, .Back = 2.0, .Lay = 2.02}});
    TConditionRig Rig{Own};
};

TEST_F(ConditionMarketTest, TheRulesOwnMarketNeedsNoLookup)
{
    int asked = 0;
    // The lookup is replaced for as long as this object lives. It counts the questions and finds
    // nothing, so a condition that did ask would also lose its market.
    TScopedOtherMarketLookup seam([&](qint32, qint32, const QString&, bool, TMyMarketState&, TDateTime) {
        ++asked;
        return std::shared_ptr<TReadOnlyMarket>();
    });
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    condition->SetCmpKind(ckLessThan);
    EXPECT_EQ(condition->GetTargetMarket(true, 0), Own);
    // The back price 2.0 is below the default reference of 10.
    EXPECT_TRUE(condition->Check());
    EXPECT_EQ(asked, 0);
    // Without a rule there is nothing to look at.
    TFixedOddsCondition loose;
    loose.SetDefaults();
    // A condition outside a rule answers false and gives a null market; it does not raise.
    EXPECT_FALSE(loose.Check());
    EXPECT_EQ(loose.GetTargetMarket(true, 0), nullptr);
}

TEST_F(ConditionMarketTest, AnUndefinedOtherMarketRaisesInChecksAndShowsNone)
{
    auto* condition = OtherMarketCondition(QString());
    // An empty market type raises in a check. The display has to work while a strategy is still
    // being edited, so it writes NONE in front of the text instead.
    EXPECT_EQ(CheckError(*condition), QString::fromLatin1(SCondMarketNotDefined));
    EXPECT_TRUE(condition->GetDisplayStr().startsWith(QStringLiteral("NONE: Back Price ('")));
    condition->MarketIdent()->SetOtherMarketType(QStringLiteral("OVER_UNDER_25"));
    EXPECT_TRUE(condition->GetDisplayStr().startsWith(QStringLiteral("OVER_UNDER_25: Back Price")));
}

TEST_F(ConditionMarketTest, EachLookupAnswerGivesItsMessage)
{
    // One market object serves all rows of the table, so its state is set afresh for each of them.
    auto other = MakeScriptedMarket({{.Id = 7, .Back = 3.0}}, 777);
    struct TCase {
        TMyMarketState State;
        bool Found;
        bool Initialised;
        QString InitError;
        QString Message;
    };
    // The state alone does not decide. With mmLoaded, a market that was not found, or was found
    // but is not initialised, still counts as a time-out; an initialisation error takes precedence
    // and is quoted. Only a found and initialised market passes.
    const TCase cases[] = {
        {mmUnavail, false, false, {}, QStringLiteral("The 'CORRECT_SCORE' market is not available.")},
        {mmMultiAvail, false, false, {}, QStringLiteral("There are multiple 'CORRECT_SCORE' market types for this event.")},
        {mmLoading, false, false, {}, QStringLiteral("Unable to get the 'CORRECT_SCORE' market. The operation timed out.")},
        {mmLoadError, false, false, {}, QStringLiteral("Unable to get the 'CORRECT_SCORE' market. The operation timed out.")},
        {mmLoaded, false, false, {}, QStringLiteral("Unable to get the 'CORRECT_SCORE' market. The operation timed out.")},
        {mmLoaded, true, false, {}, QStringLiteral("Unable to get the 'CORRECT_SCORE' market. The operation timed out.")},
        {mmLoaded, true, false, QStringLiteral("boom"), QStringLiteral("Unable to initialize the 'CORRECT_SCORE' market. Error: boom")},
        {mmLoaded, true, true, {}, QString()},
    };
    auto* condition = OtherMarketCondition(QStringLiteral("CORRECT_SCORE"));
    condition->SetCmpKind(ckGreaterThan);
    condition->SetPriceValue(2.5);
    for (const TCase& c : cases) {
        int asked = 0;
        bool allowed = false;
        // The lookup gets the event type, event and start time of the rule's own market, as
        // MakeScriptedMarket sets them. The start of 46095.625 is an exact binary fraction, so it
        // can be compared with EXPECT_EQ.
        TScopedOtherMarketLookup seam([&](qint32 eventTypeId, qint32 eventId, const QString& type, bool allowRequest,
                                          TMyMarketState& state, TDateTime start) {
            ++asked;
            allowed = allowRequest;
            EXPECT_EQ(eventTypeId, 1);
            EXPECT_EQ(eventId, 500);
            EXPECT_EQ(type, QStringLiteral("CORRECT_SCORE"));
            EXPECT_EQ(start, 46095.625);
            state = c.State;
            return c.Found ? std::static_pointer_cast<TReadOnlyMarket>(other) : nullptr;
        });
        other->SetInitialized(c.Initialised);
        other->SetInitError(c.InitError);
        ScriptRunners(*other, {{.Id = 1, .Back = 3.0}});
        // The slept time adds up over the rows, so the test compares with the value before the
        // check.
        const qint64 slept = ManualClock.SleptMs();
        EXPECT_EQ(CheckError(*condition), c.Message) << int(c.State);
        // A check asks once, starting a lookup, and never waits.
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(allowed);
        EXPECT_EQ(ManualClock.SleptMs(), slept);
        if (c.Message.isEmpty()) {
            // This second check asks the lookup again, so it has to come after the count has been
            // compared.
            EXPECT_TRUE(condition->Check()) << "the other market's price 3.0 is above 2.5";
        }
        // The display never raises and asks without starting a lookup.
        EXPECT_NO_THROW(condition->GetDisplayStr());
        // The check had left this flag true, so false shows that the display did ask the lookup,
        // and asked without permission to start a request.
        EXPECT_FALSE(allowed);
    }
}

TEST_F(ConditionMarketTest, AWaitingLookupPausesUntilItsTimeOut)
{
    int asked = 0;
    TScopedOtherMarketLookup seam([&](qint32, qint32, const QString&, bool, TMyMarketState& state, TDateTime) {
        ++asked;
        state = mmLoading;
        return std::shared_ptr<TReadOnlyMarket>();
    });
    auto* condition = OtherMarketCondition(QStringLiteral("OVER_UNDER_25"));
    const qint64 slept = ManualClock.SleptMs();
    // The second argument is the time-out in seconds. The manual clock records the pauses: 40
    // questions in 2000 ms make one every 50 ms, and the lookup that stays in mmLoading then ends
    // in an error.
    EXPECT_THROW(condition->GetTargetMarket(true, 2), ECondException);
    EXPECT_EQ(ManualClock.SleptMs() - slept, 2000);
    EXPECT_EQ(asked, 40);
}

TEST_F(ConditionMarketTest, AMissingSelectionIsNamedByItsCondition)
{
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    // The market has one runner, so row 9 finds nothing. A check raises with the condition's name
    // in front, while GetSelectionName answers "unknown".
    condition->SelectionIdent()->SetRow(9);
    EXPECT_EQ(CheckError(*condition), QStringLiteral("Selection Fixed Odds: Unable to find selection."));
    EXPECT_EQ(condition->GetSelectionName(), QStringLiteral("unknown"));
    // The second argument chooses between a null result and an error when the selection is
    // missing.
    EXPECT_EQ(condition->GetSelectionCopy(Own.get(), false), nullptr);
    EXPECT_THROW(condition->GetSelectionCopy(Own.get(), true), ECondException);
    condition->SelectionIdent()->SetRow(1);
    // Rows count from 1. The caller owns the copy and can read it without holding a lock on the
    // market.
    const std::unique_ptr<TContender> copy = condition->GetSelectionCopy(Own.get(), true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ContenderId(), 1);
    EXPECT_DOUBLE_EQ(copy->BackOdd3(), 2.0);
}

TEST_F(ConditionMarketTest, ASelectionPickedAtRunTimeIsShownAsALink)
{
    ScriptRunners(*Own, {{.Id = 1, .Back = 2.0, .Name = QStringLiteral("Home")},
                            {.Id = 2, .Back = 3.0, .Name = QStringLiteral("Away")}});
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    condition->SelectionIdent()->SetRow(2);
    EXPECT_EQ(condition->GetDisplayStr(), QStringLiteral("Back Price ('Away') > 10"));
    // For this kind the name is wrapped in a link that carries the property's name, whereas a
    // selection found by row is shown as plain text.
    condition->SelectionIdent()->SetIdentKind(ikAtRuntime);
    condition->SelectionIdent()->SetName(QStringLiteral("Home"));
    EXPECT_EQ(condition->GetDisplayStr(),
        QStringLiteral("Back Price ('<a propname=\"SelectionIdent\">Home</a>') > 10"));
    condition->SetCmpKind(ckGreaterThanOrEqual);
    EXPECT_EQ(condition->GetDisplayStr(),
        QStringLiteral("Back Price ('<a propname=\"SelectionIdent\">Home</a>') => 10"));
    // A name found once stays for the kinds that name a selection for good.
    condition->SelectionIdent()->SetIdentKind(ikByName);
    // The market is emptied, so the name can only come from what the condition remembered.
    ScriptRunners(*Own, {});
    EXPECT_EQ(condition->GetSelectionName(), QStringLiteral("Home"));
    // Assigning the identification drops the remembered name, even when it is the same object.
    // With no runners left the name is then unknown.
    condition->SetSelectionIdent(condition->SelectionIdent());
    EXPECT_EQ(condition->GetSelectionName(), QStringLiteral("unknown"));
}

TEST_F(ConditionMarketTest, DebugTextsAreWrittenOnlyWhileTheStrategyDebugs)
{
    auto* condition = Rig.AddDefault<TFixedOddsCondition>();
    // The check itself works without debugging; only its text is left out. Switching debugging on
    // takes effect at the next check.
    condition->Check();
    EXPECT_EQ(condition->DebugStr(), QString());
    Rig.Strategy->SetDebugConditions(true);
    condition->Check();
    EXPECT_EQ(condition->DebugStr(), QStringLiteral("2"));
}

TEST(ConditionMoney, AmountsShowTheCurrencyAndTwoDecimals)
{
    // The symbol is global to the process, so it is put back at the end for the tests that run
    // later.
    const QString before = GetAccountCurrencySymbol();
    SetAccountCurrencySymbol(QStringLiteral("£"));
    // The sign stands before the currency symbol, and thousands are not separated.
    EXPECT_EQ(FormatMoneyText(-5), QStringLiteral("-£5.00"));
    EXPECT_EQ(FormatMoneyText(1234.5), QStringLiteral("£1234.50"));
    SetAccountCurrencySymbol(before);
}

} // namespace
