/*
 * Builds pictures of the rule editor showing bet, cancel, green-up and related actions, and one of
 * a linked-rule frame on its own. Static initialization only stores a name and a builder for each
 * picture. When a builder runs, it makes a scene with the recorded race and three rules, gives the
 * edited rule a filled action, loads that rule into the editor and pumps events until the action
 * frame is ready. The scene is a child of its window, so the rules and the market the window works
 * on last as long as it does.
 */
#include "screens.h"

#include <automation/actions/action_family.h>
#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/rule_registry.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/action_frames/link_note_frames.h>
#include <ui/automation/fm_edit_rule.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/frame_registry.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// The recorded race with a strategy of three rules: the one edited, one
// that applies to every runner and one more; alive as long as the window.
class TBetFramesScene : public QObject {
public:
    // Throws if the recorded race cannot be loaded. The registrations run again for each scene, so
    // they must tolerate being repeated.
    explicit TBetFramesScene(QObject* parent)
        : QObject(parent)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        RegisterRuleEditorFrames();
        // Checked before the market is handed to the strategy and the rules, which all share it.
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Strategy->SetStrategyName(QStringLiteral("Pre-race trading"));
        Strategy->SetDesignTime(true);
        Strategy->SetMarket(Race.Market());
        AddRule(Rule, "Trade the favourite", false);
        AddRule(ApplyToAll, "Back every runner under 5.0", true);
        AddRule(Other, "Green up at the off", false);
    }

    // Takes a zero-based index and throws std::out_of_range if the race has no such runner. A
    // negative index becomes a huge size_t and ends the same way.
    QString Runner(int index) const
    {
        return Race.Runners().at(static_cast<size_t>(index))->GetSelectionNameToDraw();
    }

    // Declared first and so destroyed last, after the strategy and the rules that were given its
    // market.
    TRecordedRace Race;
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> Rule = std::make_shared<TAutoRule>(0.0);
    // The rule that the dutching action and the linked-rule frame point to.
    std::shared_ptr<TAutoRule> ApplyToAll = std::make_shared<TAutoRule>(0.0);
    // The rule that the reset-exec-count action points to.
    std::shared_ptr<TAutoRule> Other = std::make_shared<TAutoRule>(0.0);

private:
    // The market is set last, when the rule already belongs to a strategy that has the same
    // market.
    void AddRule(const std::shared_ptr<TAutoRule>& rule, const char* name, bool applyToAll)
    {
        rule->SetRuleName(QString::fromLatin1(name));
        rule->SetRepeatForAll(applyToAll);
        rule->SetEnabled(true);
        Strategy->AddRule(rule);
        rule->SetMarket(Race.Market());
    }
};

// Runs the event loop until `done` or two seconds have passed.
void WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so one that already holds costs no event processing. Each
    // pass handles events for at most about 20 ms. A time-out is not reported: the caller goes on
    // with the window as it is.
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Selects by name rather than by position, so the name should come from TBetFramesScene::Runner,
// which reads it from the race.
void PickRunner(TSelectionIdent& ident, const QString& name)
{
    ident.SetIdentKind(ikByName);
    ident.SetName(name);
}

// Sets all parts whatever the kind, so the fixed price is 4.5 even where the kind is not
// pkFixedPrice. With pkLTP, osMinus and 2, for example, the price has kind pkLTP, a fixed price of
// 4.5 and an offset of minus 2. A caller that wants another fixed price sets it afterwards.
void FillPrice(TPriceIdent& price, TPriceKind kind, TOffsetSign sign, double ticks)
{
    price.SetPriceKind(kind);
    price.SetFixedPrice(4.5);
    price.Offset()->SetSign(sign);
    price.Offset()->SetValue(ticks);
}

// The rule editor on its "Action" page with the action `fill` sets up on
// the edited rule.
template <typename TAction>
QWidget* ActionPage(int height, const std::function<void(TAction&, TBetFramesScene&)>& fill)
{
    auto* form = new TEditRuleForm;
    auto* scene = new TBetFramesScene(form);
    auto action = std::make_unique<TAction>();
    // The rule takes ownership in the next step, but `fill` and the caller's lambda still need the
    // concrete type.
    TAction* shown = action.get();
    scene->Rule->SetAction(std::move(action));
    // Runs once the rule owns the action, so links to the other rules of the scene are set on an
    // action already in its place.
    fill(*shown, *scene);
    // Must follow `fill`, because the editor takes the action's values from the rule here. The raw
    // pointer stays valid because the scene holds the rule.
    form->LoadRule(scene->Rule.get(), false);
    form->pcMain->setCurrentIndex(1);
    form->resize(640, height);
    if (TBaseRuleActionFrame* frame = form->ActionFrame()) {
        // The frame and its market selector become ready separately, so both are asked. The
        // selector is looked up anew on each pass, which also catches one that is created late; a
        // frame without a selector waits for IsReadyToSave alone.
        WaitFor([frame] {
            const auto* market = frame->findChild<TMarketSelectorFrame*>();
            return frame->IsReadyToSave() && !(market && market->IsRefreshing());
        });
    }
    return form;
}

template <typename TAction>
void Register(const char* name, int height, std::function<void(TAction&, TBetFramesScene&)> fill)
{
    // Each action type has its own vector, since each instantiation of the template has its own
    // static. It keeps the registrars until the program ends.
    static std::vector<std::unique_ptr<TScreenRegistrar>> registrars;
    // The height and `fill` are captured by value, because the builder runs long after Register
    // has returned.
    registrars.push_back(std::make_unique<TScreenRegistrar>(
        name, [height, fill] { return ActionPage<TAction>(height, fill); }));
}

// The lambda is called on the spot, so the registrations happen during static initialization. The
// bool exists only to give that call something to initialize.
const bool registered = [] {
    Register<TPlaceBetAction>(
        "ActionFrame-place-bet", 900, [](TPlaceBetAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(1));
            a.SetBetType(btLay);
            FillPrice(*a.PriceIdent(), pkBackPrice, osPlus, 1);
            a.StakeIdent()->SetValue(20);
            // Makes the 20 a liability instead of a stake. For a lay at odds of 5.0, for example,
            // a liability of 20 means a stake of 20 / (5.0 - 1) = 5.
            a.StakeIdent()->SetStakeIsLiability(true);
            a.SetFoK(true);
            a.SetFoKTime(5);
            a.SetBetPersistence(bpIP);
        });
    Register<TBackLayAllAction>(
        "ActionFrame-back-lay-all", 820, [](TBackLayAllAction& a, TBetFramesScene&) {
            FillPrice(*a.PriceIdent(), pkLTP, osMinus, 2);
            a.StakeIdent()->SetValue(5);
        });
    Register<TPlaceTradeAction>(
        "ActionFrame-trade", 1120, [](TPlaceTradeAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(0));
            // With an offset of 0 the sign makes no difference.
            FillPrice(*a.InitialBetPrice(), pkBackPrice, osPlus, 0);
            a.OffsetBetPrice()->SetValue(3);
            a.StakeIdent()->SetValue(50);
            a.SetStopLoss(true);
            // The stop loss has two offsets: the one that sets it off, 4, and the one its bet is
            // placed at, 6, which lies two further on.
            a.TriggerAtOffset()->SetValue(4);
            a.PlaceAtOffset()->SetValue(6);
            a.SetSLTrailing(true);
            a.SetRepeatOnSuccess(true);
            a.SetRepeatCount(3);
        });
    Register<TPlaceSSLAction>(
        "ActionFrame-single-stop-loss", 940, [](TPlaceSSLAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(2));
            // Trigger and bet start from the same kind of price, so offsets of minus 5 and minus 6
            // put the bet one step beyond the trigger.
            FillPrice(*a.TriggerPrice(), pkLTP, osMinus, 5);
            FillPrice(*a.BetPrice(), pkLTP, osMinus, 6);
            a.StakeIdent()->SetValue(10);
        });
    Register<TPlaceBSPBetAction>(
        "ActionFrame-bsp-bet", 660, [](TPlaceBSPBetAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(3));
            a.SetBetType(btLay);
            a.LiabilityAmt()->SetValue(40);
            a.SetMinMaxOdds(12);
        });
    Register<TDutchingAction>(
        "ActionFrame-dutching", 1120, [](TDutchingAction& a, TBetFramesScene& s) {
            a.SetBetType(btBack);
            a.LiabilAmt()->SetValue(100);
            a.SetSelectionType(stRule);
            a.SetSelections(QStringLiteral("1-3, 5, e2"));
            // The linked rule belongs to the same scene as the action, so both last as long as the
            // window.
            a.SetLinkedRuleDsgnTime(s.ApplyToAll);
            a.BetPrice()->Offset()->SetValue(1);
        });
    Register<TMarketCancelBetsAction>(
        "ActionFrame-cancel-bets", 520, [](TMarketCancelBetsAction& a, TBetFramesScene&) {
            a.SetBetKinds({bkUnmatched, bkPendingSL});
        });
    Register<TCancelBetsAction>(
        "ActionFrame-cancel-bets-odds", 820, [](TCancelBetsAction& a, TBetFramesScene&) {
            a.BetPrice()->SetPriceKind(pk3OddsRange);
            FillPrice(*a.BetPrice()->FromPrice(), pkFixedPrice, osPlus, 0);
            FillPrice(*a.BetPrice()->ToPrice(), pkFixedPrice, osPlus, 0);
            // FillPrice left both ends at 4.5, so raising this one gives a range from 4.5 to 10.
            a.BetPrice()->ToPrice()->SetFixedPrice(10);
        });
    Register<TSelectionCancelBetsSimpleAction>("ActionFrame-cancel-selection-bets", 560,
        [](TSelectionCancelBetsSimpleAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(1));
        });
    Register<TSelectionCancelBetsAction>("ActionFrame-cancel-selection-bets-odds", 760,
        [](TSelectionCancelBetsAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(1));
            // This kind goes with SinglePrice, whereas the odds range above fills FromPrice and
            // ToPrice.
            a.BetPrice()->SetPriceKind(pk3SingleOdds);
            FillPrice(*a.BetPrice()->SinglePrice(), pkBackPrice, osPlus, 2);
        });
    Register<TMarketChangeBPAction>("ActionFrame-change-persistence", 620,
        [](TMarketChangeBPAction& a, TBetFramesScene&) { a.SetNewBetPersistence(bpSP); });
    Register<TGreenUpSelectionAction>(
        "ActionFrame-green-up-selection", 820, [](TGreenUpSelectionAction& a, TBetFramesScene& s) {
            PickRunner(*a.SelectionIdent(), s.Runner(0));
            a.SetGreenUpPriceNew(gpnCustom);
            FillPrice(*a.CustomPrice(), pkLayPrice, osPlus, 1);
        });
    Register<TGreenUpAllAction>("ActionFrame-green-up-all", 560,
        [](TGreenUpAllAction& a, TBetFramesScene&) { a.SetBetPersistence(bpIP); });
    Register<TResetExecCountAction>("ActionFrame-reset-exec-count", 420,
        [](TResetExecCountAction& a, TBetFramesScene& s) { a.SetLinkedRule(s.Other); });
    // Nothing is filled in here or for the dummy action: both appear with the values they are
    // constructed with.
    Register<TMarketDisplayAction>(
        "ActionFrame-show-market", 420, [](TMarketDisplayAction&, TBetFramesScene&) {});
    Register<TDummyAction>("ActionFrame-dummy", 420, [](TDummyAction&, TBetFramesScene&) {});
    return true;
}();

// The editor offers no plain linked-rule action: its frame stands alone.
const TScreenRegistrar linkedRule("ActionFrame-linked-rule", [] {
    // Held by a unique_ptr until the end, so the frame is freed if the scene throws because the
    // race is missing.
    auto frame = std::make_unique<TLinkedRuleActionFrame>();
    frame->setWindowTitle(QStringLiteral("Linked Rule Action"));
    auto* scene = new TBetFramesScene(frame.get());
    auto action = std::make_unique<TLinkedRuleAction>();
    TLinkedRuleAction* shown = action.get();
    // The rule owns the action from here on, which keeps it alive after the builder returns.
    scene->Rule->SetAction(std::move(action));
    shown->SetLinkedRule(scene->ApplyToAll);
    // The link has to be set before this call, which carries the action's values over to the
    // controls.
    frame->DataToCtrls(shown);
    frame->resize(560, 160);
    // From here the caller of the builder owns the frame, and the scene with it.
    return frame.release();
});

} // namespace
