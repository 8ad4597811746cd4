/*
 * Checks that a settings frame gives back what it was loaded with: a filled condition or action
 * goes into the controls, and what the frame then writes into a fresh object of the class must
 * equal the original. A table of rows drives this, each row naming a class and holding callbacks
 * that fill it. The main test creates a probe object per row and sends it down the condition path
 * or the action path. Links to other rules are set only after the object sits on the edited rule,
 * because they need the strategy around it. Further tests compare the frame names that components
 * ask for with the frame registries, and pin down how the empty fallback frame behaves.
 */
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/rule_frame_fixture.h>

#include <automation/actions/action_family.h>
#include <automation/actions/message_actions.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/conditions/bet_count_conditions.h>
#include <automation/conditions/book_prc_condition.h>
#include <automation/conditions/expression_conditions.h>
#include <automation/conditions/football_conditions.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <automation/conditions/market_state_conditions.h>
#include <automation/conditions/name_text_conditions.h>
#include <automation/conditions/tennis_conditions.h>
#include <automation/conditions/timer_type_balance_conditions.h>
#include <automation/conditions/money_conditions.h>
#include <automation/conditions/pl_conditions.h>
#include <automation/conditions/price_conditions.h>
#include <automation/conditions/trading_position_condition.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/market_lookup.h>
#include <automation/rule_components.h>
#include <automation/rule_registry.h>
#include <model/clock.h>
#include <model/component_copy.h>
#include <model/stream_class_registry.h>
#include <ui/automation/fr_base_rule_frames.h>
#include <ui/automation/frame_registry.h>

#include <gtest/gtest.h>

#include <QSet>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One settings frame in the round trip: an action or condition class that
// the frame edits, a filler that gives the object values other than its
// defaults within the frame's ranges, and how often a condition frame's
// OnChange may fire while it is filled.
struct TFrameRow {
    // Passed to CreateStreamObject, so the class must be registered under exactly this name before
    // its row runs.
    QString ClassName;
    // Runs before the object is on a rule, so it may set plain values but nothing that needs the
    // strategy.
    std::function<void(TRuleComponent& object)> Fill;
    // Compared for equality on the condition path only. With the default of 0, a single OnChange
    // during loading fails the row.
    int ChangesDuringLoad = 0;
    // What equality of components leaves out and the row compares too.
    std::function<bool(const TRuleComponent& written, const TRuleComponent& expected)> AlsoEqual;
    // Fills what needs the object on the rule (links to other rules).
    std::function<void(TRuleComponent& object, const TRuleFrameSetup& setup)> Attached;
    // Links an action, once it sits on the edited rule, to other rules of
    // the strategy.
    std::function<void(TRuleComponent& object, const TRuleFrameSetup& setup)> Link;
};

// Takes the class name from T's meta object, so the name and the filler cannot drift apart. The
// filler is wrapped to accept the common base, and the cast to a reference throws std::bad_cast if
// the created object is not a T.
template <typename T> TFrameRow Row(std::function<void(T& object)> fill, int changesDuringLoad = 0)
{
    return {QString::fromLatin1(T::staticMetaObject.className()),
        [fill](TRuleComponent& object) { fill(dynamic_cast<T&>(object)); }, changesDuringLoad, {}, {}, {}};
}

// Builds a plain row and adds the Link step. Only ExpectActionRoundTrip reads Link, so this is for
// action classes; a condition that needs a linked rule sets Attached instead.
template <typename T>
TFrameRow LinkedRow(std::function<void(T& object)> fill,
    std::function<void(T& object, const TRuleFrameSetup& setup)> link)
{
    TFrameRow row = Row<T>(std::move(fill));
    row.Link = [link](TRuleComponent& object, const TRuleFrameSetup& setup) {
        link(dynamic_cast<T&>(object), setup);
    };
    return row;
}

// Another market of the rule's event, found at once by every look-up of
// its type.
const QString OtherMarketType = QStringLiteral("OVER_UNDER_25");

// Stores the market as already loaded under the key of its type, so a chooser that looks it up
// needs no answer from an exchange. Calling it again is harmless: the same market is stored once
// more with a fresh attempt time.
void FindOtherMarket()
{
    // Static, so all rows share one market and it stays alive for as long as the look-up data may
    // refer to it.
    static const std::shared_ptr<TRuleFrameMarket> other =
        MakeNamedMarket(4301, {"Under 2.5 Goals", "Over 2.5 Goals"});
    TMyMarketData data;
    data.State = mmLoaded;
    data.ExchangeId = other->ExchangeId();
    data.MarketId = other->MarketId();
    data.Market = other;
    data.LastAttempt = Clock().MonotonicMs();
    // Half the largest value lies far beyond any clock reading, yet leaves room to add an interval
    // to it without overflowing.
    data.LastMWLCheck = std::numeric_limits<qint64>::max() / 2;
    // The rule's market belongs to no event of its own.
    SetMarketLookupData(BuildMarketKey(0, 0, 0, OtherMarketType), data);
}

void FillOther(TMarketIdent& ident)
{
    // The look-up data has to be in place before a frame loads an identifier of this type, so each
    // filler that names the other market puts it there itself.
    FindOtherMarket();
    ident.SetIdentKind(mikOther);
    ident.SetOtherMarketType(OtherMarketType);
}

// A selection identifier of the kind with every field away from its
// defaults, as the chooser writes them for that kind.
void FillSelection(TSelectionIdent& ident, TIdentKind kind, const char* name = "Bravo")
{
    ident.SetIdentKind(kind);
    ident.SetName(QString::fromUtf8(name));
    ident.SetRow(3);
    ident.SetPos(2);
    // The two sort flags swap with the kind: ikByPosVol gets descending off and volume ascending
    // on, and the other kinds get descending on and volume ascending off.
    ident.SetSortDesc(kind != ikByPosVol);
    ident.SetVolSortAsc(kind == ikByPosVol);
    // Only ikFromVar carries a variable name. For the other kinds it is set to an empty string,
    // while name, row and position are filled for all of them.
    ident.SetVarName(kind == ikFromVar ? QStringLiteral("Pick") : QString());
    ident.SetLastBetType(lbtLay);
    ident.SetLastBetStatus(lbsMatched);
}

// Sets the fixed price, the offset and the expression whatever the kind is, so parts that the
// chosen kind does not use hold values too.
void FillPrice(TPriceIdent& price, TPriceKind kind)
{
    price.SetPriceKind(kind);
    price.SetFixedPrice(3.45);
    price.SetBetClarifier(bcMinOdds);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetValue(2.5);
    price.Offset()->SetKind(okPercentTrue);
    price.SetSelExpr(QStringLiteral("LTP * 1.1"));
}

// A price of every part away from its defaults.
void FillBetPrice(TPriceIdent& price, TPriceKind kind)
{
    price.SetPriceKind(kind);
    price.SetFixedPrice(3.45);
    // The clarifier is the only difference from FillPrice, which sets bcMinOdds. Rows that need
    // that value here set it again after the call.
    price.SetBetClarifier(bcMinTimeMatched);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetValue(2.5);
    price.Offset()->SetKind(okPercentTrue);
    price.SetSelExpr(QStringLiteral("LTP * 1.1"));
}

// Fills all three nested prices whichever kind is chosen. They get three different price kinds, so
// the single, from and to prices can be told apart if a frame mixes them up.
void FillOdds(TPriceIdentOptional3& odds, TPriceKindOptional3 kind)
{
    odds.SetPriceKind(kind);
    FillPrice(*odds.SinglePrice(), pkULBOdds);
    FillPrice(*odds.FromPrice(), pkFixedPrice);
    FillPrice(*odds.ToPrice(), pkMBBOdds);
}

// An offset of minus 3 in odds. The overload for TSimpleOffset further down takes its value and
// kind from the caller and sets no sign.
void FillOffset(TOddsOffset& offset)
{
    offset.SetSign(osMinus);
    offset.SetValue(3);
    offset.SetKind(okOdds);
}

// Both selections of a paired condition on another market type, so that
// chooser B looks its list up too.
void FillPair(TSelectionCondition& c, TSelectionIdent& second)
{
    // The two names used here are the runners that FindOtherMarket gives its market, so each
    // chooser can find its selection in the list it loads.
    FillOther(*c.MarketIdent());
    FillSelection(*c.SelectionIdent(), ikByName, "Under 2.5 Goals");
    FillSelection(second, ikByName, "Over 2.5 Goals");
}

// A template, so that the selection and the market condition share it through the setters they
// have in common. The caller may overwrite single values afterwards.
template <typename T> void FillBetCount(T& c)
{
    c.SetBetKinds({bkMatched, bkPendingSL, bkUnmatchedBSP});
    c.SetBetTypes({btLay});
    c.SetCmpKind(ckEqual);
    // A negative count, to show that the sign survives the number box.
    c.SetBetCount(-1);
    c.SetCountFullyMatchedOnly(true);
}

// Appends to the rows that are already there. Each row later runs with a rule setup and objects of
// its own, so their order matters only for the order of the trace output.
void AddPriceVolumeBetRows(std::vector<TFrameRow>& rows)
{
    rows.push_back(Row<TFixedOddsCondition>([](TFixedOddsCondition& c) {
        FillSelection(*c.SelectionIdent(), ikByPosLTP);
        c.SetPriceKind(TPriceKind2::pkMLBOdds);
        c.SetBetClarifier(bcMinOdds);
        c.SetCmpKind(ckLessThanOrEqual);
        c.SetPriceValue(3.45);
    }));
    rows.push_back(Row<TWoMCondition>([](TWoMCondition& c) {
        c.SetCmpKind(ckGreaterThan);
        c.SetWoMValue(-150.5);
    }));
    rows.push_back(Row<TSelectionRelativeOddsCondition>([](TSelectionRelativeOddsCondition& c) {
        // The filler also sets the other market on the condition, so both choosers list the
        // runners of that market and not those of the rule's own.
        FillPair(c, *c.SelectionIdent2());
        c.SetPriceKind1(TPriceKind2::pkUBBOdds);
        c.SetBetClarifier1(bcMaxOdds);
        c.SetCmpKind(ckEqual);
        c.SetPriceKind2(TPriceKind2::pkLTP);
        FillOffset(*c.OddsOffset());
    }));
    rows.push_back(Row<TSelectionHistoricRelativeOddsCondition>(
        [](TSelectionHistoricRelativeOddsCondition& c) {
            FillPair(c, *c.SelectionIdentB());
            c.SetCmpKind(ckLessThan);
            c.SetPriceKindA(pk3LTP);
            // The two times differ in unit and value, 5 minutes for A and 2 hours for B, so
            // writing one side's controls into the other side would show.
            c.PriceTimeA()->SetTimeKind(tk2BeforeNow);
            c.PriceTimeA()->SetDuration(durMinutes);
            c.PriceTimeA()->SetValue(5);
            c.SetPriceKindB(pk3FarSP);
            c.PriceTimeB()->SetTimeKind(tk2BeforeNow);
            c.PriceTimeB()->SetDuration(durHours);
            c.PriceTimeB()->SetValue(2);
            FillOffset(*c.OddsOffset());
        }));
    TFrameRow book = Row<TBookPrcCondition>([](TBookPrcCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetCmpKind(ckLessThan);
        c.SetBookValue(98.5);
        c.SetMarketScope(msRule);
        c.SetSortBy(RuleIdentTypes::TSortBy::sbTradedVolume);
        c.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
        c.SetSelections(QStringLiteral("2-4, e1"));
        c.SetPrice(pk3NearSP);
    });
    // The link needs a rule of the strategy, which exists only once the setup has been made, so it
    // cannot be part of the filler above.
    book.Attached = [](TRuleComponent& object, const TRuleFrameSetup& setup) {
        dynamic_cast<TBookPrcCondition&>(object).SetLinkedRuleDsgnTime(setup.ApplyToAllRule);
    };
    // The row is copied into the list, so Attached has to be assigned before this line; a later
    // change to the local row would not reach the list.
    rows.push_back(book);
    rows.push_back(Row<TMarketVolumeCondition>([](TMarketVolumeCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetCmpKind(ckLessThan);
        // The fraction shows that a large amount is not rounded to whole units on its way through
        // the control.
        c.SetTotalMatched(2500000.25);
    }));
    rows.push_back(Row<TSelectionVolumeCondition>([](TSelectionVolumeCondition& c) {
        c.SetCmpKind(ckEqual);
        c.SetTotalMatched(1234.5);
        FillOdds(*c.VolumePrice(), pk3OddsRange);
    }));
    rows.push_back(Row<TSelectionVolumePercentageCondition>(
        [](TSelectionVolumePercentageCondition& c) {
            c.SetCmpKind(ckLessThanOrEqual);
            c.SetVolumePrc(12.5);
        }));
    rows.push_back(
        Row<TSelectionRelativeVolumeCondition>([](TSelectionRelativeVolumeCondition& c) {
            FillPair(c, *c.SelectionIdent2());
            c.SetCmpKind(ckGreaterThan);
            c.VolumeOffset()->SetSign(osMinus);
            c.VolumeOffset()->SetValue(250.5);
            c.VolumeOffset()->SetKind(ok2Percentage);
        }));
    rows.push_back(
        Row<TSelectionTradedAmountCondition>([](TSelectionTradedAmountCondition& c) {
            c.SetAmountKind(akCurrentTradedAmount);
            c.SetCmpKind(ckLessThan);
            c.SetAmount(75.25);
        }));
    rows.push_back(Row<TSelectionTradeCountCondition>([](TSelectionTradeCountCondition& c) {
        c.SetCmpKind(ckEqual);
        c.SetTradeCount(-1);
        c.SetTradeType(ttLayBack);
        FillOdds(*c.InitialBetPriceNew(), pk3SingleOdds);
    }));
    rows.push_back(Row<TStakeDiffCondition>([](TStakeDiffCondition& c) {
        c.SetValRel(ckGreaterThan);
        c.SetDiffAmount(-12.5);
    }));
    rows.push_back(Row<TBetCountSelectionCondition>([](TBetCountSelectionCondition& c) {
        FillBetCount(c);
        FillOdds(*c.BetPrice(), pk3OddsRange);
    }));
    // The plain bet counts are no classes of their own in files: their
    // frames stand in the odds-range ones.
    rows.push_back(Row<TBetCountMarketCondition>([](TBetCountMarketCondition& c) {
        FillOther(*c.MarketIdent());
        FillBetCount(c);
        // Has to follow FillBetCount, which sets three kinds. It turns the row into the edge case
        // of a condition with no bet kind chosen at all.
        c.SetBetKinds({});
        FillOdds(*c.BetPrice(), pk3SingleOdds);
    }));
    rows.push_back(Row<TBetCountPerHourCondition>([](TBetCountPerHourCondition& c) {
        c.SetCmpKind(ckLessThanOrEqual);
        c.SetBetCount(42);
        c.SetPeriod(pDay);
    }));
    rows.push_back(Row<TSelectionBetsInProcessCondition>(
        [](TSelectionBetsInProcessCondition& c) { c.SetBetsInProcess(true); }));
    rows.push_back(Row<TMarketBetsInProcessCondition>([](TMarketBetsInProcessCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetBetsInProcess(true);
    }));
    // Two rows of one class, one per market type. Both outcomes are set in each, so the outcome
    // that belongs to the other type holds a value as well. The type is captured by value because
    // the filler runs long after the loop has ended.
    for (const TMarketType type : {mtPlace, mtEachWay})
        rows.push_back(Row<TSelectionPLCondition>([type](TSelectionPLCondition& c) {
            c.SetMarketType(type);
            c.SetPlaceOutcome(poLose);
            c.SetEWOutcome(eoPlace);
            c.SetCmpKind(ckLessThan);
            c.SetAmount(-25.5);
        }));
    rows.push_back(Row<TMarketPLCondition>([](TMarketPLCondition& c) {
        c.SetCmpKind(ckEqual);
        c.SetValue(-99.5);
        c.SetPLType(ptMax);
        c.SetNetPL(true);
    }));
    rows.push_back(Row<TGreenUpAllCondition>([](TGreenUpAllCondition& c) {
        c.SetGreenUpPrice(gpTheBestPossible);
        c.SetCmpKind(ckLessThan);
        c.SetFuturePL(-5.5);
    }));
    rows.push_back(Row<TGreenUpSelectionCondition>([](TGreenUpSelectionCondition& c) {
        c.SetGreenUpPriceNew(gpnCustom);
        // Goes with gpnCustom on the line before, the choice that makes the custom price the one
        // in use.
        FillPrice(*c.CustomPrice(), pkLTP);
        c.SetCmpKind(ckEqual);
        c.SetFuturePL(12.5);
        c.SetFuturePLType(ttPrcLayLiability);
    }));
    rows.push_back(
        Row<TSelectionGreenUpStatusCondition>([](TSelectionGreenUpStatusCondition& c) {
            // The statuses are bit flags joined with an or, so two of them at once show that the
            // frame handles a combination and not just a single choice.
            c.SetGreenUpStatuses(TradingPositionTypes::gsOverbacked
                | TradingPositionTypes::gsOverlayed);
            c.SetMaxDiff(0.37);
        }));
}

void FillStake(TStakeIdent& stake)
{
    stake.SetStakeType(stPercOfBalance);
    stake.SetValue(2.5);
    stake.SetStakeIsLiability(true);
    stake.SetSelExpr(QStringLiteral("BA1 / 10"));
}

// Value and kind are parameters because the trade row fills three such offsets and needs each of
// them to be different.
void FillOffset(TSimpleOffset& offset, double value, TOffsetKind kind)
{
    offset.SetValue(value);
    offset.SetKind(kind);
}

// The rows of the bet-placing actions.
void AddBetActionRows(std::vector<TFrameRow>& rows)
{
    rows.push_back(Row<TPlaceBetAction>([](TPlaceBetAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName);
        a.SetBetType(btLay);
        FillBetPrice(*a.PriceIdent(), pkMBBOdds);
        FillStake(*a.StakeIdent());
        a.SetFoK(true);
        a.SetFoKTime(45);
        a.SetBetPersistence(bpSP);
    }));
    rows.push_back(Row<TBackLayAllAction>([](TBackLayAllAction& a) {
        FillOther(*a.MarketIdent());
        FillBetPrice(*a.PriceIdent(), pkFixedPrice);
        a.StakeIdent()->SetValue(1250);
        // Sets the time without touching the FoK flag, so the row covers a stored time
        // independently of the switch it belongs to.
        a.SetFoKTime(9999);
        a.SetBetPersistence(bpIP);
    }));
    // A trade with stop loss and repeats, and one with both off that keeps
    // their settings.
    for (const bool on : {true, false}) {
        rows.push_back(Row<TPlaceTradeAction>([on](TPlaceTradeAction& a) {
            // The initial price and the stake come from the shared fillers; the three offsets
            // below get 3 in odds, 4 in percent and 6.5 in true percent, so no two of them can be
            // swapped unnoticed.
            FillSelection(*a.SelectionIdent(), ikByPosLTP);
            a.SetTradeType(ttLayBack);
            FillBetPrice(*a.InitialBetPrice(), pkLTP);
            FillStake(*a.StakeIdent());
            FillOffset(*a.OffsetBetPrice(), 3, okOdds);
            a.SetOffsetBetSmartBets(true);
            a.SetStopLoss(on);
            FillOffset(*a.TriggerAtOffset(), 4, okPercent);
            FillOffset(*a.PlaceAtOffset(), 6.5, okPercentTrue);
            a.SetSLTrailing(true);
            a.SetSLSmartBets(true);
            a.SetRepeatOnSuccess(on);
            // The count differs between the rows: 500 while repeating is on and 7 while it is off.
            // The second one shows that a switched-off setting still keeps its own number.
            a.SetRepeatCount(on ? 500 : 7);
            a.SetFoK(on);
            a.SetFoKTime(1);
            a.SetBetPersistence(bpIP);
        }));
    }
    rows.push_back(Row<TPlaceSSLAction>([](TPlaceSSLAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName, "Charlie");
        // A lay with a minus offset: what was stored stays.
        a.SetBetType(btLay);
        FillBetPrice(*a.TriggerPrice(), pkLTP);
        FillBetPrice(*a.BetPrice(), pkFixedPrice);
        // FillBetPrice has just set a minus on both prices. Turning this one to plus leaves the
        // trigger at minus 2.5 and the bet at plus 2.5, so the two offsets differ in sign.
        a.BetPrice()->Offset()->SetSign(osPlus);
        FillStake(*a.StakeIdent());
        a.SetBetPersistence(bpIP);
    }));
    rows.push_back(Row<TPlaceBSPBetAction>([](TPlaceBSPBetAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName);
        a.SetBetType(btLay);
        a.LiabilityAmt()->SetStakeType(stPercOfBank);
        a.LiabilityAmt()->SetValue(12.5);
        a.SetSPOddsLimit(false);
        // The odds value is stored while the limit is off, so the row also covers a number whose
        // switch is not set.
        a.SetMinMaxOdds(12);
    }));
    // Dutching linked to an "Apply to All" rule, and by indexes.
    rows.push_back(LinkedRow<TDutchingAction>(
        [](TDutchingAction& a) {
            // This filler leaves the market alone and chooses its selections by rule. The second
            // dutching row takes the other market and chooses by indexes, so the two cover
            // different halves of the frame.
            a.SetBetType(btLay);
            a.SetDutchingType(dtProfit);
            a.ProfitAmt()->SetMarketAmount(maMarketExpr);
            a.ProfitAmt()->SetMarketExpr(QStringLiteral("BO1(1) * 2"));
            a.SetSortBy(RuleIdentTypes::TSortBy::sbTradedVolume);
            a.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
            a.SetSelectionType(stRule);
            a.SetSelections(QStringLiteral("2-4, e1"));
            a.BetPrice()->SetPriceKind2(TPriceKind2::pkMLBOdds);
            a.BetPrice()->SetBetClarifier(bcMinOdds);
            a.BetPrice()->Offset()->SetSign(osMinus);
            a.BetPrice()->Offset()->SetValue(4);
            a.SetBetPersistence(bpSP);
        },
        [](TDutchingAction& a, const TRuleFrameSetup& setup) {
            // Runs after the action has been set on the edited rule, and before the expected copy
            // is taken, so that the copy carries the link.
            a.SetLinkedRuleDsgnTime(setup.ApplyToAllRule);
        }));
    rows.push_back(Row<TDutchingAction>([](TDutchingAction& a) {
        FillOther(*a.MarketIdent());
        a.LiabilAmt()->SetMarketAmount(maPercOfBank);
        a.LiabilAmt()->SetValue(35);
        a.SetSortBy(RuleIdentTypes::TSortBy::sbFarActualSP);
        a.SetSelectionType(stSelection);
        a.SetSelections(QStringLiteral("1-3, 5, e2"));
        a.SetBetPersistence(bpIP);
    }));
}

// The rows of the cancelling, persistence and green-up actions.
void AddCancelGreenUpRows(std::vector<TFrameRow>& rows)
{
    // Kinds the boxes do not show are kept.
    rows.push_back(Row<TMarketCancelBetsAction>([](TMarketCancelBetsAction& a) {
        a.SetBetTypes({btLay});
        a.SetBetKinds({bkMatched, bkPendingSL, bkUnmatchedBSP});
    }));
    rows.push_back(Row<TCancelBetsAction>([](TCancelBetsAction& a) {
        FillOther(*a.MarketIdent());
        a.SetBetTypes({btBack});
        a.SetBetKinds({bkUnmatched, bkMatched, bkPendingOffset});
        a.BetPrice()->SetPriceKind(pk3OddsRange);
        FillBetPrice(*a.BetPrice()->FromPrice(), pkMLBOdds);
        FillBetPrice(*a.BetPrice()->ToPrice(), pkFixedPrice);
        // FillBetPrice gives both ends a fixed price of 3.45. Changing the upper one to 5.5 keeps
        // the two ends of the range apart.
        a.BetPrice()->ToPrice()->SetFixedPrice(5.5);
    }));
    rows.push_back(Row<TSelectionCancelBetsSimpleAction>([](TSelectionCancelBetsSimpleAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName);
        // An empty set of bet types is a value of its own and has to come back empty, not as some
        // default choice.
        a.SetBetTypes({});
        a.SetBetKinds({bkPendingSSL});
    }));
    rows.push_back(Row<TSelectionCancelBetsAction>([](TSelectionCancelBetsAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName, "Alpha");
        a.SetBetKinds({bkUnmatched, bkPendingOffset, bkPendingSL, bkPendingSSL});
        a.BetPrice()->SetPriceKind(pk3SingleOdds);
        FillBetPrice(*a.BetPrice()->SinglePrice(), pkULBOdds);
        // Replaces the bcMinTimeMatched that FillBetPrice has just set, so this call has to come
        // second.
        a.BetPrice()->SinglePrice()->SetBetClarifier(bcMinOdds);
    }));
    // One row per new persistence, with the same set of persistences to look for in both. As in
    // the other loops, the value is captured by copy.
    for (const TBetPersistence next : {bpNone, bpSP}) {
        rows.push_back(Row<TMarketChangeBPAction>([next](TMarketChangeBPAction& a) {
            a.SetBetTypes({btLay});
            a.SetBetKinds({bkPendingOffset, bkUnmatchedBSP});
            a.SetBetPersistences({bpIP, bpSP});
            a.SetNewBetPersistence(next);
        }));
    }
    rows.push_back(Row<TGreenUpSelectionAction>([](TGreenUpSelectionAction& a) {
        FillSelection(*a.SelectionIdent(), ikByName);
        a.SetGreenUpPriceNew(gpnCustom);
        FillBetPrice(*a.CustomPrice(), pkFixedPrice);
        a.SetCancelBets(false);
        a.SetBetPersistence(bpIP);
    }));
    // A second row for the same class, with the ready-made best price in place of a custom one and
    // with a selection chosen by position.
    rows.push_back(Row<TGreenUpSelectionAction>([](TGreenUpSelectionAction& a) {
        FillSelection(*a.SelectionIdent(), ikByPosLTP);
        a.SetGreenUpPriceNew(gpnBest);
        a.SetBetPersistence(bpSP);
    }));
    rows.push_back(Row<TGreenUpAllAction>([](TGreenUpAllAction& a) {
        FillOther(*a.MarketIdent());
        a.SetGreenUpPrice(gpTheBestPossible);
        a.SetCancelBets(false);
        a.SetBetPersistence(bpSP);
    }));
}

// The rows of the linked-rule and note-only actions.
void AddLinkNoteRows(std::vector<TFrameRow>& rows)
{
    // The filler is empty because the link is the whole content of this action. Without the Link
    // step the row would compare two default objects.
    rows.push_back(LinkedRow<TLinkedRuleAction>([](TLinkedRuleAction&) {},
        [](TLinkedRuleAction& a, const TRuleFrameSetup& setup) {
            a.SetLinkedRule(setup.ApplyToAllRule);
        }));
    rows.push_back(LinkedRow<TResetExecCountAction>([](TResetExecCountAction&) {},
        [](TResetExecCountAction& a, const TRuleFrameSetup& setup) {
            // Rule 0 is also the rule on which ExpectActionRoundTrip puts the expected copy, so
            // for this row that copy links to the very rule it sits on.
            a.SetLinkedRule(setup.Strategy->GetRule(0));
        }));
    rows.push_back(
        Row<TMarketDisplayAction>([](TMarketDisplayAction& a) { FillOther(*a.MarketIdent()); }));
    // There is nothing to fill. The row still checks that a frame is created for the class,
    // becomes ready and writes back an object equal to a default one.
    rows.push_back(Row<TDummyAction>([](TDummyAction&) {}));
}

// Every settings frame, one row each. A frame class that comes adds its rows.
void AddStateTextExpressionAccountRows(std::vector<TFrameRow>& rows)
{
    // Sets the other market as well as the state, so the market chooser and the state box are
    // covered by one row.
    rows.push_back(Row<TMarketStateCondition>([](TMarketStateCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetMarketState(msClosed);
    }));
    rows.push_back(Row<TMarketInplayCondition>([](TMarketInplayCondition& c) { c.SetInplay(false); }));
    rows.push_back(Row<TUnsuspendedTimeCondition>([](TUnsuspendedTimeCondition& c) {
        c.SetCmpKind(ckLessThan);
        c.SetTimeDur(durHours);
        c.SetTimeValue(300);
    }));
    rows.push_back(Row<TSelectionCountCondition>([](TSelectionCountCondition& c) {
        c.SetCmpKind(ckEqual);
        c.SetSelCount(1000);
    }));
    rows.push_back(Row<TWinnerCountCondition>([](TWinnerCountCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetCmpKind(ckLessThan);
        c.SetWinnerCount(3);
    }));
    rows.push_back(Row<TMarketNonRunnerCountCondition>([](TMarketNonRunnerCountCondition& c) {
        c.SetCmpKind(ckGreaterThan);
        c.SetNonRunnerCount(100);
    }));
    rows.push_back(Row<TMarketFootballFixedScoreCondition>([](TMarketFootballFixedScoreCondition& c) {
        c.SetHomeScore(FootballTypes::fs20);
        c.SetAwayScore(FootballTypes::fs0);
    }));
    rows.push_back(Row<TMarketFootballGoalCountCondition>([](TMarketFootballGoalCountCondition& c) {
        c.SetCmpKind(ckLessThanOrEqual);
        c.SetGoalCount(7);
    }));
    rows.push_back(
        Row<TMarketFootballRelativeScoreCondition>([](TMarketFootballRelativeScoreCondition& c) {
            c.SetCmpKind(ckEqual);
            c.ScoreOffset()->SetSign(osMinus);
            c.ScoreOffset()->SetValue(2);
        }));
    rows.push_back(
        Row<TMarketFootballSecondHalfTimeCondition>([](TMarketFootballSecondHalfTimeCondition& c) {
            c.SetCmpKind(ckLessThan);
            c.SetTime(45);
        }));
    rows.push_back(
        Row<TMarketFootballMatchPeriodCondition>([](TMarketFootballMatchPeriodCondition& c) {
            // Match periods are bit flags; two of them together cover a choice of more than one
            // period.
            c.SetMatchPeriods(FootballTypes::mpFH | FootballTypes::mpSH);
        }));
    rows.push_back(Row<TSelectionTennisServingCondition>([](TSelectionTennisServingCondition& c) {
        FillSelection(*c.SelectionIdent(), ikByName);
        c.SetPlayerIsServing(false);
    }));
    rows.push_back(Row<TSelectionTennisPointCondition>(
        [](TSelectionTennisPointCondition& c) { c.SetSelectionWinsPoint(false); }));
    rows.push_back(Row<TSelectionTennisFixedScoreCondition>([](TSelectionTennisFixedScoreCondition& c) {
        // The six parts differ between the selection and the opponent, so crossing the two sides
        // or their boxes would change the result.
        c.SetSelectionSets(TennisTypes::ss2);
        c.SetSelectionGames(TennisTypes::gs20);
        c.SetSelectionPoints(TennisTypes::psAv);
        c.SetOpponentSets(TennisTypes::ss0);
        c.SetOpponentGames(TennisTypes::gs5);
        c.SetOpponentPoints(TennisTypes::ps40);
    }));
    rows.push_back(Row<TRaceStatusCondition>([](TRaceStatusCondition& c) { c.SetRaceStatus(rsRERUN); }));
    rows.push_back(Row<TRaceDistanceCondition>([](TRaceDistanceCondition& c) {
        c.SetCmpKind(ckLessThan);
        // The distance is a value object: it is built completely here and then handed to the
        // condition in one call.
        TRaceDistance distance;
        distance.SetMeasureUnit(muMeter);
        distance.SetValue(2400);
        distance.SetFurlongs(0);
        c.SetDistance(distance);
    }));
    // Loading ends with the one change of the timer kind.
    rows.push_back(Row<TMarketRaceTimerCondition>(
        [](TMarketRaceTimerCondition& c) {
            // The 1 after this lambda is the row's ChangesDuringLoad. The comparison is exact, so
            // a load that reports no change fails just like one that reports two.
            c.SetRaceTimerKind(RaceTimerTypes::rtdRemainingTime);
            c.SetCmpKind(ckGreaterThan);
            c.SetValue(600);
        },
        1));
    rows.push_back(Row<TMarketTypeCondition>(
        [](TMarketTypeCondition& c) { c.SetMarketType(QStringLiteral("CORRECT_SCORE")); }));
    rows.push_back(Row<TMarketNameTextCondition>([](TMarketNameTextCondition& c) {
        // The blanks around the second text are part of the value. A frame that trimmed its lines
        // would write back something else.
        c.SetLines({QStringLiteral("Premier League"), QStringLiteral(" Cup ")});
        c.SetExclude(true);
        c.SetCaseSensitive(true);
    }));
    rows.push_back(Row<TSelectionNameTextCondition>([](TSelectionNameTextCondition& c) {
        FillSelection(*c.SelectionIdent(), ikByPosLTP);
        c.SetLines({QStringLiteral("The Field"), QStringLiteral("Draw")});
        c.SetExclude(true);
    }));
    rows.push_back(Row<TCompNameTextCondition>([](TCompNameTextCondition& c) {
        c.SetLines({QStringLiteral("Serie A"), QStringLiteral("La Liga")});
        c.SetCaseSensitive(true);
    }));
    rows.push_back(Row<TMarketVarDefinedCondition>([](TMarketVarDefinedCondition& c) {
        // Blanks at both ends again, here in a variable name that must come back as it was stored.
        c.SetVarName(QStringLiteral(" My Var "));
        c.SetDefined(false);
    }));
    TFrameRow execCount = Row<TRuleExecCountCondition>([](TRuleExecCountCondition& c) {
        c.SetCmpKind(ckEqual);
        c.SetExecCount(10000);
    });
    // Sets the linked rule once the condition is on the edited rule. The execution count itself is
    // plain data and stays in the filler.
    execCount.Attached = [](TRuleComponent& object, const TRuleFrameSetup& setup) {
        dynamic_cast<TRuleExecCountCondition&>(object).SetLinkedRule(setup.ApplyToAllRule);
    };
    rows.push_back(execCount);
    rows.push_back(Row<TMarketExpressionCondition>([](TMarketExpressionCondition& c) {
        FillOther(*c.MarketIdent());
        c.SetCmpKind(ckLessThan);
        c.SetValue(-12.5);
        c.SetSortBy(RuleIdentTypes::TSortBy::sbLTP);
        c.SetSortOrder(RuleIdentTypes::TSortOrder::soDesc);
        c.SetExpression(QStringLiteral("BO1(1) * 2"));
    }));
    rows.push_back(Row<TSelectionFormulaCondition>([](TSelectionFormulaCondition& c) {
        FillSelection(*c.SelectionIdent(), ikByName, "Charlie");
        c.SetCmpKind(ckEqual);
        c.SetValue(3.25);
        c.SetExpression(QStringLiteral("LTP - BO"));
    }));
    rows.push_back(Row<TAccountBalanceCondition>([](TAccountBalanceCondition& c) {
        c.SetCmpKind(ckLessThan);
        c.SetValue(2500.5);
    }));
    // No exchange answers here: the lists are never filled.
    rows.push_back(Row<TAccountPLCondition>([](TAccountPLCondition& c) {
        c.SetCmpKind(ckLessThanOrEqual);
        c.SetValue(-250.75);
        c.SetSports({QStringLiteral("Soccer=1")});
        c.SetMarketTypes({QStringLiteral("MATCH_ODDS")});
        c.SetTimeRange(plrLast8Hours);
    }));
}

// Collects the table anew on each call: first the rows for the common choosers and notifications,
// then the groups from the helper functions. A class may have several rows, each with other
// values.
std::vector<TFrameRow> FrameRows()
{
    std::vector<TFrameRow> rows = {
        Row<TFrameTestCondition>([](TFrameTestCondition& c) {
            c.SetPrice(3.35);
            c.SetLabel(QStringLiteral("Go"));
        }),
        Row<TFrameTestAction>([](TFrameTestAction& a) { a.SetCount(7); }),
        Row<TMarketAction>([](TMarketAction& a) { FillOther(*a.MarketIdent()); }),
        Row<TFrameTestMarketCondition>(
            [](TFrameTestMarketCondition& c) { FillOther(*c.MarketIdent()); }),
        Row<TSelectionAction>([](TSelectionAction& a) {
            // The market comes first and the selection then names one of its runners, so the
            // selection chooser has to work with the other market's list.
            FillOther(*a.MarketIdent());
            FillSelection(*a.SelectionIdent(), ikByName, "Over 2.5 Goals");
        }),
        Row<TFrameTestSelectionCondition>([](TFrameTestSelectionCondition& c) {
            FillOther(*c.MarketIdent());
            FillSelection(*c.SelectionIdent(), ikByPosLTP, "Under 2.5 Goals");
        }),
    };
    // The notification and set-variable actions.
    rows.push_back(Row<TBeepAction>([](TBeepAction& a) {
        a.SetFrequency(2500);
        a.SetDuration(750);
    }));
    rows.push_back(Row<TPlaySoundAction>(
        [](TPlaySoundAction& a) { a.SetSoundFn(QStringLiteral("/usr/share/sounds/alert one.wav")); }));
    TFrameRow mail = Row<TSendEmailAction>([](TSendEmailAction& a) {
        FillOther(*a.MarketIdent());
        a.SetHost(QStringLiteral("smtp.example.com"));
        a.SetPort(2525);
        a.SetUser(QStringLiteral("trader"));
        a.SetPass(QStringLiteral("s3cret pass"));
        a.SetUseSSL(true);
        // Blanks at the ends, here and in the subject, and the line break in the text are there to
        // catch trimming or flattening in the edit boxes.
        a.SetFromName(QStringLiteral(" Skelvor "));
        a.SetFromAddr(QStringLiteral("bot@example.com"));
        a.SetToAddr(QStringLiteral("me@example.com"));
        a.SetSubject(QStringLiteral("{$MARKET_NAME} settled "));
        a.SetText(QStringLiteral("P/L: {$MARKET_PL}\nBye"));
    });
    // Equality of components does not cover the password, so without this extra comparison a frame
    // that lost it would still pass.
    mail.AlsoEqual = [](const TRuleComponent& written, const TRuleComponent& expected) {
        return dynamic_cast<const TSendEmailAction&>(written).Pass()
            == dynamic_cast<const TSendEmailAction&>(expected).Pass();
    };
    rows.push_back(mail);
    rows.push_back(Row<TMarketSendTelegramMsgAction>([](TMarketSendTelegramMsgAction& a) {
        a.SetChatId(QStringLiteral("-1001234567890"));
        a.SetText(QStringLiteral("  {$EVENT_NAME}\n{$MARKET_STATUS}  "));
    }));
    // The expression form of the action, with a sort order for the selections. The next row covers
    // the same class storing a selection instead.
    rows.push_back(Row<TMarketSetVarAction>([](TMarketSetVarAction& a) {
        a.SetVarName(QStringLiteral("_Fav1"));
        a.SetVarScope(vsSport);
        a.SetExpression(QStringLiteral("BO1(1) * 2"));
        a.ExprSelSorting()->SetSortBy(sbLTP);
        a.ExprSelSorting()->SetSortOrder(soDesc);
    }));
    rows.push_back(Row<TMarketSetVarAction>([](TMarketSetVarAction& a) {
        FillOther(*a.MarketIdent());
        a.SetVarName(QStringLiteral("Pick"));
        a.SetVarType(TVarType::vtSelection);
        a.SetVarScope(vsGlobal);
        // Belongs to the vtSelection type set above: what the variable receives is this selection
        // and not the result of an expression.
        FillSelection(*a.SelectionIdent(), ikByName, "Over 2.5 Goals");
    }));
    rows.push_back(Row<TMarketSetVarSEAction>([](TMarketSetVarSEAction& a) {
        a.SetVarName(QStringLiteral("edge"));
        a.SetVarScope(vsEvent);
        a.SetSelExpr(QStringLiteral("LTP - BO1"));
        FillSelection(*a.SelectionIdent(), ikByPos);
    }));
    // Every way of choosing a selection, on the rule's own market.
    for (int kind = ikByName; kind <= ikFromVar; ++kind) {
        // The loop counts through the enumeration as integers, so it relies on the kinds from
        // ikByName to ikFromVar having consecutive values. A kind added between the two gets its
        // row without any change here.
        const auto by = static_cast<TIdentKind>(kind);
        // Even kinds go to a condition frame and odd ones to an action frame. Neighbouring kinds
        // thus alternate, and both sorts of frame are used without doubling the number of rows.
        if (kind % 2 == 0)
            rows.push_back(Row<TFrameTestSelectionCondition>(
                [by](TFrameTestSelectionCondition& c) { FillSelection(*c.SelectionIdent(), by); }));
        else
            rows.push_back(Row<TSelectionAction>(
                [by](TSelectionAction& a) { FillSelection(*a.SelectionIdent(), by); }));
    }
    // Conditions on prices, volume, bets and P/L.
    AddPriceVolumeBetRows(rows);
    // Conditions on state, scores, races, types, texts, links, expressions
    // and the account.
    AddStateTextExpressionAccountRows(rows);
    AddBetActionRows(rows);
    AddCancelGreenUpRows(rows);
    AddLinkNoteRows(rows);
    return rows;
}

// Creates an object by its registered class name and hands it over as a T. The result is null if
// the name gives no object or one of another type, so callers check it before use.
template <typename T> std::unique_ptr<T> NewObject(const QString& className)
{
    std::unique_ptr<TStreamable> made = CreateStreamObject(className);
    // The type is tested while the first pointer still owns the object, so one of the wrong type
    // is destroyed on return. Only after that is ownership released, and the second cast cannot
    // fail.
    if (!dynamic_cast<T*>(made.get()))
        return nullptr;
    return std::unique_ptr<T>(dynamic_cast<T*>(made.release()));
}

// The frame of a condition or action class, filled from a filled object of
// the class on the rule; what it writes into a fresh object of the class must
// equal the object it was filled from.
void ExpectConditionRoundTrip(const TFrameRow& row)
{
    // Declared first and therefore destroyed last: the rule and its conditions are still there
    // when the frame goes away at the end.
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    // A failed assertion on the next line leaves only this function. The failure is recorded, and
    // the calling test goes on with the next row.
    auto condition = NewObject<TRuleCondition>(row.ClassName);
    ASSERT_TRUE(condition);
    // Comes before the filler, so that it cannot overwrite the filled values and whatever the
    // filler leaves alone has its default.
    condition->SetDefaults();
    row.Fill(*condition);
    // Ownership moves to the rule on the next line, so this plain pointer is kept for the link,
    // for loading and for the final comparison.
    TRuleCondition* loaded = condition.get();
    setup.Rule->AddCondition(std::move(condition));
    if (row.Attached)
        row.Attached(*loaded, setup);

    // The object itself names its frame class, so the row also checks the way from the component
    // to its registered frame.
    std::unique_ptr<TBaseRuleConditionFrame> frame(
        CreateRuleConditionFrame(loaded->GetConditionSettingsFrameClass()));
    int changes = 0;
    // Connected before loading, because the changes to be counted are those that DataToCtrls sets
    // off.
    frame->OnChange = [&](TBaseRuleConditionFrame*) { ++changes; };
    frame->resize(600, 400);
    frame->show();
    frame->DataToCtrls(loaded);
    // Read straight after loading and before the wait below, so changes reported later, while
    // lists are still arriving, are not counted.
    EXPECT_EQ(changes, row.ChangesDuringLoad);
    // Lists may arrive through the event loop, so it is kept running until the frame says it can
    // be saved, for at most 10 seconds. Writing earlier could store a choice from a list that is
    // not there yet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->IsReadyToSave(); }, 10000));

    auto fresh = NewObject<TRuleCondition>(row.ClassName);
    TRuleCondition* written = fresh.get();
    // The fresh condition joins the same rule before it is written, so both objects see the same
    // rule and strategy when they are compared.
    setup.Rule->AddCondition(std::move(fresh));
    frame->CtrlsToData(written);
    EXPECT_TRUE(ComponentsEqual(*written, *loaded));
}

// The counterpart for actions. A rule holds one action, not a list, so the written object replaces
// the original, and the expected values have to be copied beforehand. OnChange is not counted
// here, and of the two linking callbacks only Link is used.
void ExpectActionRoundTrip(const TFrameRow& row)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto action = NewObject<TRuleAction>(row.ClassName);
    ASSERT_TRUE(action);
    row.Fill(*action);
    TRuleAction* original = action.get();
    setup.Rule->SetAction(std::move(action));
    if (row.Link)
        row.Link(*original, setup);
    // Taken after linking, so that the copy includes the link, and before the frame is involved,
    // so that nothing the frame does can alter the expected values.
    std::unique_ptr<TStreamable> expected = CloneComponent(*original);
    // Points at the clone for plain rows. For linked rows the clone is moved onto another rule,
    // and the pointer is set again below.
    const TStreamable* compared = expected.get();
    if (row.Link) {
        // A link is written as the linked rule's place in the strategy: the
        // copy resolves the place it carries on another rule of the strategy.
        std::unique_ptr<TRuleAction> copy(dynamic_cast<TRuleAction*>(expected.release()));
        ASSERT_TRUE(copy);
        const std::shared_ptr<TAutoRule> sibling = setup.Strategy->GetRule(0);
        sibling->SetAction(std::move(copy));
        // Turns the stored place into an actual link, which needs the copy to be on a rule of the
        // strategy already. That is why it follows SetAction.
        sibling->Action()->ValidateLinkedRules(false);
        compared = sibling->Action();
        // Guards the comparison itself: where the link is all that a row sets, a copy without it
        // would equal a new object, and a frame that writes nothing would then pass.
        EXPECT_FALSE(ComponentsEqual(*compared, *NewObject<TRuleAction>(row.ClassName)))
            << "the expected action lost its link";
    }

    std::unique_ptr<TBaseRuleActionFrame> frame(
        CreateRuleActionFrame(setup.Rule->Action()->GetActionSettingsFrameClass()));
    frame->resize(600, 400);
    frame->show();
    frame->DataToCtrls(setup.Rule->Action());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->IsReadyToSave(); }, 10000));

    // As the editor saves: the frame writes into a new action, which then
    // becomes the rule's action.
    auto fresh = NewObject<TRuleAction>(row.ClassName);
    frame->CtrlsToData(fresh.get());
    // Replaces the action that the frame was loaded from, so the pointer to the original must not
    // be used from here on. The checks below read the action back from the rule.
    setup.Rule->SetAction(std::move(fresh));
    EXPECT_TRUE(ComponentsEqual(*setup.Rule->Action(), *compared));
    // Comes on top of the general comparison and does not replace it. Rows without such a callback
    // skip it.
    if (row.AlsoEqual) {
        EXPECT_TRUE(row.AlsoEqual(*setup.Rule->Action(), dynamic_cast<const TRuleComponent&>(*compared)));
    }
}

// Every frame class named by a registered action or condition class.
QSet<QString> NamedFrameClasses(bool actions)
{
    QSet<QString> names;
    if (actions) {
        for (const QString& name : ListRuleActionNames()) {
            const auto action = NewRuleAction(FindRuleActionClass(name));
            names.insert(action->GetActionSettingsFrameClass());
        }
    } else {
        for (const QString& name :
            ListRuleConditionNames({rkRule, rkMarket, rkSelection, rkLinkedRule})) {
            // The frame name comes from a method of the object, so an instance has to be made; it
            // is dropped again at the end of each pass.
            const auto condition = NewRuleCondition(FindRuleConditionClass(name));
            names.insert(condition->GetConditionSettingsFrameClass());
        }
    }
    return names;
}

// Holds only the class registrations, which GoogleTest runs once before the first test of the
// suite. The rows depend on them, since objects and frames are both looked up by name.
class FrameRoundTrip : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        RegisterRuleFrameClasses();
        RegisterChooserTestClasses();
        // Action classes with frames of their own that the editor offers
        // only through a variant.
        RegisterStreamClass<TMarketCancelBetsAction>(QStringLiteral("TMarketCancelBetsAction"));
        RegisterStreamClass<TSelectionCancelBetsSimpleAction>(
            QStringLiteral("TSelectionCancelBetsSimpleAction"));
        RegisterStreamClass<TLinkedRuleAction>(QStringLiteral("TLinkedRuleAction"));
    }
};

} // namespace

TEST_F(FrameRoundTrip, EveryFrameWritesBackWhatItWasGiven)
{
    for (const TFrameRow& row : FrameRows()) {
        // Adds the class name to every failure reported during this pass, including those from the
        // two helper functions; otherwise the rows could not be told apart.
        SCOPED_TRACE(row.ClassName.toStdString());
        const std::unique_ptr<TStreamable> probe = CreateStreamObject(row.ClassName);
        // Unlike the assertions inside the helpers, this one is in the test body and ends the
        // whole test, so the rows after it are not run.
        ASSERT_TRUE(probe) << "not a registered class";
        // The probe only decides the path. Anything that is not a condition is taken for an
        // action, and ExpectActionRoundTrip then asserts that it is one.
        if (dynamic_cast<TRuleCondition*>(probe.get()))
            ExpectConditionRoundTrip(row);
        else
            ExpectActionRoundTrip(row);
    }
}

// Compares in both directions: a frame that is named must be registered unless it is listed, and a
// listed one must not be registered yet, so the list cannot go stale unnoticed.
TEST_F(FrameRoundTrip, EveryNamedFrameIsRegisteredButThoseStillToCome)
{
    // Frames that are not built yet. Each frame that comes leaves this list.
    const QSet<QString> toCome = {};
    QStringList missing;
    QStringList registered;
    for (const bool actions : {true, false}) {
        for (const QString& frame : NamedFrameClasses(actions)) {
            // Conditions and actions are asked about separately, so a frame registered for one
            // side does not count for the other.
            const bool isRegistered = actions ? IsRuleActionFrameRegistered(frame)
                                              : IsRuleConditionFrameRegistered(frame);
            if (!isRegistered && !toCome.contains(frame))
                missing.append(frame);
            if (isRegistered && toCome.contains(frame))
                registered.append(frame);
        }
    }
    // The names come out of a QSet, which has no fixed order; sorting keeps the failure message
    // the same from run to run.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty())
        << "no frame registered as: " << missing.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(registered.isEmpty()) << "registered, still listed as to come: "
                                      << registered.join(QStringLiteral(", ")).toStdString();
}

// An unknown name must give a usable base frame and not null, so that a component whose frame is
// missing can still be shown.
TEST_F(FrameRoundTrip, AnUnknownFrameClassGivesTheEmptyFrame)
{
    const std::unique_ptr<TBaseRuleConditionFrame> condition(
        CreateRuleConditionFrame(QStringLiteral("TNoSuchFrame")));
    ASSERT_TRUE(condition);
    EXPECT_STREQ(condition->metaObject()->className(), BaseRuleConditionFrameClass);
    const std::unique_ptr<TBaseRuleActionFrame> action(
        CreateRuleActionFrame(QStringLiteral("TNoSuchFrame")));
    EXPECT_STREQ(action->metaObject()->className(), BaseRuleActionFrameClass);
    // Checked without waiting: the empty frame has nothing to load, so it must be ready to save
    // from the start.
    EXPECT_TRUE(action->IsReadyToSave());
}

// Proves that the round trip is able to fail. The empty frame is loaded from a filled condition
// and writes into a fresh one, which must stay at its defaults and so differ from the filled one.
TEST_F(FrameRoundTrip, TheEmptyFrameLeavesTheDefaults)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    auto filled = std::make_unique<TFrameTestCondition>();
    filled->SetPrice(5);
    filled->SetLabel(QStringLiteral("Set"));
    TFrameTestCondition* loaded = filled.get();
    setup.Rule->AddCondition(std::move(filled));
    const std::unique_ptr<TBaseRuleConditionFrame> frame(
        CreateRuleConditionFrame(QString::fromLatin1(BaseRuleConditionFrameClass)));
    EXPECT_STREQ(frame->metaObject()->className(), BaseRuleConditionFrameClass);
    frame->DataToCtrls(loaded);
    EXPECT_TRUE(frame->IsReadyToSave());
    auto fresh = std::make_unique<TFrameTestCondition>();
    TFrameTestCondition* written = fresh.get();
    setup.Rule->AddCondition(std::move(fresh));
    frame->CtrlsToData(written);
    // Compares with an object made on the spot, although the written one sits on a rule: being on
    // the rule must not by itself make the two unequal.
    EXPECT_TRUE(ComponentsEqual(*written, TFrameTestCondition()));
    EXPECT_FALSE(ComponentsEqual(*written, *loaded))
        << "the round trip would see a frame that writes nothing";
}
