/*
 * Builds pictures of the rule editor's market and selection choosers, and of the small frames that
 * edit condition values. For the choosers, TChooserScene supplies a recorded race with a strategy
 * and a rule on it, BuildChoosers gives that rule an action, and the frame is loaded from the
 * action. The builder then runs the event loop until the market selector stops refreshing or a
 * time limit passes. The condition window needs no race: it stacks frames in a form, some loaded
 * with values and others left as created.
 */
#include "screens.h"

#include <automation/actions/action_family.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/market_lookup.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/market_info.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fr_action_bases.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/sub_frames/condition_sub_frames.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QObject>

#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Used both in the lookup key and in the action's market identifier; the two must be equal for the
// prepared lookup entry to apply.
const QString PlaceType = QStringLiteral("PLACE");

// The recorded race with a strategy rule on it, as the rule editor edits it;
// alive as long as the window.
class TChooserScene : public QObject {
public:
    // Throws if the recording did not load, so a constructed scene always has a market. The
    // strategy receives its market before the rule is added, and the rule is then given the same
    // one.
    explicit TChooserScene(QObject* parent)
        : QObject(parent)
    {
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Strategy->SetStrategyName(QStringLiteral("Pictures"));
        Strategy->SetDesignTime(true);
        Strategy->SetMarket(Race.Market());
        Rule->SetRuleName(QStringLiteral("Back the second favourite"));
        Strategy->AddRule(Rule);
        Rule->SetMarket(Race.Market());
    }

    // Members are destroyed in reverse order, so declaring the race first means it outlives the
    // strategy and rule that use its market.
    TRecordedRace Race;
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
    std::shared_ptr<TAutoRule> Rule = std::make_shared<TAutoRule>(0.0);
};

// Runs the event loop until `done` or two seconds have passed.
template <typename TDone> void WaitFor(TDone done)
{
    // The limit is silent: after two seconds the function returns just as it does on success, and
    // the caller goes on with whatever state was reached. Each pass handles events for at most
    // about 20 ms before the condition is tested again.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QWidget* BuildChoosers(bool lookingUp)
{
    // The unique_ptr deletes the frame if the scene throws; release() at the end hands it to the
    // caller.
    auto frame = std::make_unique<TSelectionActionFrame>();
    frame->setWindowTitle(QStringLiteral("Choose market and selection"));
    auto* scene = new TChooserScene(frame.get());
    auto action = std::make_unique<TSelectionAction>();
    TSelectionIdent& selection = *action->SelectionIdent();
    if (lookingUp) {
        // The race's place market has not been found yet.
        TMyMarketData held;
        // Prepares an entry that looks like a lookup in progress, last attempted just now. Half of
        // the largest qint64 is a time far in the future that still leaves room for adding an
        // interval without overflow.
        held.State = mmLoading;
        held.LastAttempt = Clock().MonotonicMs();
        held.LastMWLCheck = std::numeric_limits<qint64>::max() / 2;
        {
            auto info = scene->Race.Market()->MarketInfo().ReadLocked();
            // The key combines the race's event type, event and start time with the place type, so
            // the entry belongs to the place market of this same event.
            SetMarketLookupData(BuildMarketKey(info->EventTypeId(), info->EventId(),
                                    info->MarketStartTime(), PlaceType),
                held);
        }
        action->MarketIdent()->SetIdentKind(mikOther);
        action->MarketIdent()->SetOtherMarketType(PlaceType);
        selection.SetIdentKind(ikByPosLTP);
        // Position 2 by last traded price agrees with the rule's name, "Back the second
        // favourite".
        selection.SetPos(2);
    } else {
        selection.SetIdentKind(ikByName);
        const auto runners = scene->Race.Runners();
        // Index 1 is the second runner; at() throws if the recording has fewer than two.
        selection.SetName(runners.at(1)->GetSelectionNameToDraw());
    }
    selection.SetRow(1);
    // The plain pointer is taken before the move because action is null afterwards, while the
    // object itself lives on in the rule.
    TSelectionAction* shown = action.get();
    scene->Rule->SetAction(std::move(action));
    frame->DataToCtrls(shown);
    // The event's market types, asked of an exchange that is not there.
    WaitFor([&] { return !frame->MarketSelectorFrame1()->IsRefreshing(); });
    frame->resize(560, 230);
    return frame.release();
}

const TScreenRegistrar choosersIdle("RuleChoosers-idle", [] { return BuildChoosers(false); });
const TScreenRegistrar choosersLookingUp(
    "RuleChoosers-looking-up", [] { return BuildChoosers(true); });

const TScreenRegistrar subFrames("ConditionSubFrames", [] {
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Condition values"));
    auto* layout = new QFormLayout(window);

    auto* priceKind = new TPriceKind3Frame(window);
    priceKind->DataToCtrls(pk3LTP);
    layout->addRow(QStringLiteral("Price"), priceKind);

    // Left without data, so the row shows the frame's initial state beside the loaded one below.
    auto* now = new TPriceTimeIdentFrame(window);
    layout->addRow(QStringLiteral("Price time (now)"), now);
    auto* ago = new TPriceTimeIdentFrame(window);
    TPriceTimeIdent agoIdent;
    // Together the three setters describe a moment 10 minutes before now.
    agoIdent.SetTimeKind(tk2BeforeNow);
    agoIdent.SetDuration(durMinutes);
    agoIdent.SetValue(10);
    ago->DataToCtrls(agoIdent);
    layout->addRow(QStringLiteral("Price time (ago)"), ago);

    // Money in the account's currency, as after a login.
    const QString previousSymbol = GetAccountCurrencySymbol();
    // The symbol is global, so it is saved first and put back once both volume frames exist.
    // Restoring it earlier would leave the second frame to be created under a different symbol.
    SetAccountCurrencySymbol(QStringLiteral("\u00A3"));
    auto* volume = new TVolumeOffsetFrame(window);
    TVolumeOffset offset;
    offset.SetValue(250);
    offset.SetSign(osMinus);
    volume->DataToCtrls(offset);
    layout->addRow(QStringLiteral("Volume offset"), volume);
    auto* volumeOff = new TVolumeOffsetFrame(window);
    volumeOff->SetEnabled(false);
    SetAccountCurrencySymbol(previousSymbol);
    layout->addRow(QStringLiteral("Volume offset (off)"), volumeOff);

    auto* score = new TScoreOffsetFrame(window);
    TScoreOffset goals;
    goals.SetValue(2);
    score->DataToCtrls(goals);
    layout->addRow(QStringLiteral("Score offset"), score);

    auto* miles = new TRaceDistanceFrame(window);
    TRaceDistance distance;
    // 2 miles and 4 furlongs, which is 20 furlongs at 8 to the mile.
    distance.SetMeasureUnit(muMile);
    distance.SetValue(2);
    distance.SetFurlongs(4);
    miles->DataToCtrls(distance);
    layout->addRow(QStringLiteral("Race distance"), miles);
    layout->addRow(QStringLiteral("Race distance (new)"), new TRaceDistanceFrame(window));

    // The height is asked for last because the size hint depends on the rows already added.
    window->resize(520, window->sizeHint().height());
    return window;
});

} // namespace
