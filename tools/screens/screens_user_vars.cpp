/*
 * Builds pictures of the rules panel with its runner menu open, the variables manager, and the
 * variable editor holding the text 1,5. The first two use a scene object that owns the recorded
 * race, a strategy and a variable store; the widgets work on what it owns, so the scene hangs
 * under the window or form as a Qt child. The menu is placed by the position of a link in the
 * shown window, so an event filter opens it at the first Show.
 */
#include "screens.h"

#include <automation/actions/action_registry.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/condition_registry.h>
#include <automation/market_expressions.h>
#include <automation/rule_registry.h>
#include <model/app_options.h>
#include <model/contender.h>
#include <model/settings_store.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/automation/fm_edit_var.h>
#include <ui/automation/fm_user_vars_mgr.h>
#include <ui/automation/fr_auto_rules.h>
#include <ui/controls/my_list_box2.h>

#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// The recorded race, its running strategy and a variable store, alive as
// long as the window.
class TVarsScene : public QObject {
public:
    // The race loads as a member, before this body runs, and the context is taken last because it
    // needs the loaded market. If the constructor throws, the QObject base is destroyed and drops
    // out of the parent's children.
    explicit TVarsScene(QObject* parent)
        : QObject(parent)
    {
        RegisterRuleModelClasses();
        RegisterRuleActions();
        RegisterRuleConditions();
        if (!Race.Loaded())
            throw std::runtime_error(Race.Error().toStdString());
        Context = GetMarketVarContext(Race.Market().get());
    }

    // The index counts from zero in the market's own selection order, and at() throws when it is
    // out of range. The temporary read lock lasts until the whole return expression is done, so it
    // covers the reading of the name.
    QString Runner(int index) const
    {
        return static_cast<const TContender*>(
            Race.Market()->Selections().ReadLocked()->at(static_cast<size_t>(index)).get())
            ->GetSelectionNameToDraw();
    }

    TRecordedRace Race;
    TAppVarContext Context;
    TAppVarStore Store;
    TMemorySettingsStore Settings;
    std::shared_ptr<TAutoStrategy> Strategy = std::make_shared<TAutoStrategy>();
};

// Opens the runner menu below the first rule's link once the window shows;
// the menu is drawn inside the window so that the picture holds it.
class TMenuOnShow : public QObject {
public:
    TMenuOnShow(QObject* parent, TAutoRulesFrame* panel, TVarsScene* scene)
        : QObject(parent)
        , FPanel(panel)
        , FScene(scene)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !FDone) {
            // The flag goes up before the menu is opened, so a second Show, even one sent
            // meanwhile, opens nothing.
            FDone = true;
            OpenMenu();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void OpenMenu()
    {
        QWidget* viewport = FPanel->lstRules->viewport();
        QImage image(viewport->size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        // Painting into a throwaway image is done for its side effect: it fills the list of link
        // rectangles read next, without waiting for a real paint. A list with no links gets no
        // menu.
        FPanel->PaintList(painter);
        if (FPanel->RectDataList().Count() == 0)
            return;
        const TRectData& link = FPanel->RectDataList().At(0);
        FPanel->SetRuleCompRef(link.Ref);
        FPanel->FillSelectionsMenu(FScene->Race.Market().get());
        QMenu* menu = FPanel->pmSelections;
        QWidget* window = FPanel->window();
        // Qt::Widget turns the popup into an ordinary child, placed relative to the window's
        // corner, hence mapTo. setParent hides a widget, so show has to follow it, and raise puts
        // the menu over the panel.
        menu->setParent(window, Qt::Widget);
        menu->move(viewport->mapTo(window, QPoint(link.R.left(), link.R.bottom())));
        menu->resize(menu->sizeHint());
        menu->show();
        menu->raise();
    }

    TAutoRulesFrame* FPanel;
    TVarsScene* FScene;
    bool FDone = false;
};

QWidget* BuildRunnerMenu()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Rules panel - choose a runner"));
    auto* scene = new TVarsScene(window.get());
    TAutoStrategy& strategy = *scene->Strategy;
    strategy.SetStrategyName(QStringLiteral("Pre-race trading"));
    strategy.SetDesignTime(false);
    strategy.SetMarket(scene->Race.Market());

    auto back = std::make_shared<TAutoRule>(0.0);
    back->SetRuleName(QStringLiteral("Back my pick"));
    back->SetEnabled(true);
    auto place = std::make_unique<TPlaceBetAction>();
    place->SelectionIdent()->SetIdentKind(ikAtRuntime);
    place->SelectionIdent()->SetRuntimeName(scene->Runner(2));
    back->SetAction(std::move(place));
    back->SetStrategy(scene->Strategy);
    back->SetMarket(scene->Race.Market());
    back->SetExecCount(1);

    auto cancel = std::make_shared<TAutoRule>(0.0);
    cancel->SetRuleName(QStringLiteral("Cancel before the off"));
    cancel->SetEnabled(true);
    auto cancelAction = std::make_unique<TSelectionCancelBetsAction>();
    cancelAction->SelectionIdent()->SetIdentKind(ikAtRuntime);
    cancel->SetAction(std::move(cancelAction));
    cancel->SetStrategy(scene->Strategy);
    cancel->SetMarket(scene->Race.Market());

    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TAutoRulesFrame(window.get());
    panel->SetRuntime(true);
    panel->UpdateView2(scene->Strategy);
    layout->addWidget(panel);
    window->resize(640, 420);

    window->installEventFilter(new TMenuOnShow(window.get(), panel, scene));
    return window.release();
}

const TScreenRegistrar runnerMenu("AutoRulesFrame-runner-menu", BuildRunnerMenu);

QWidget* BuildManager()
{
    // The form needs the scene's store when it is constructed, so the scene cannot start as the
    // form's child. The holder owns it until the form exists; an exception before that frees the
    // scene.
    auto holder = std::make_unique<QObject>();
    auto* scene = new TVarsScene(holder.get());
    const TAppVarContext& race = scene->Context;
    TAppVarStore& store = scene->Store;
    store.SetVarInContext(QStringLiteral("Pick"),
        MakeSelectionVariant(scene->Race.SelectionId(1), scene->Runner(1), 0), race, vsMarket);
    store.SetVarInContext(QStringLiteral("BetsPlaced"), 2, race, vsMarket);
    // Stake is set in three scopes, 12.5 for the market, 10 for the event and 5 globally, so the
    // inherited view has one name at several levels.
    store.SetVarInContext(QStringLiteral("Stake"), 12.5, race, vsMarket);
    store.SetVarInContext(QStringLiteral("Stake"), 10, race, vsEvent);
    store.SetVarInContext(QStringLiteral("DailyLoss"), -42.17, race, vsSport);
    store.SetVarInContext(QStringLiteral("Stake"), 5, race, vsGlobal);
    store.SetVarInContext(QStringLiteral("Bank"), 1000, race, vsGlobal);
    TAppVarContext soccer;
    soccer.SportId = QStringLiteral("1");
    soccer.SportName = QStringLiteral("Soccer");
    soccer.EventId = QStringLiteral("31415926");
    soccer.EventName = QStringLiteral("Arsenal v Tottenham");
    soccer.EventStartTime = race.EventStartTime + 1;
    soccer.MarketId = QStringLiteral("1.2718281");
    soccer.MarketName = QStringLiteral("Match Odds");
    store.SetVarInContext(QStringLiteral("Goals"), 3, soccer, vsMarket);
    // Changing the market's id and name while the event fields stay puts Line in a second market
    // of the same event as Goals.
    soccer.MarketId = QStringLiteral("1.2718282");
    soccer.MarketName = QStringLiteral("Over/Under 2.5 Goals");
    store.SetVarInContext(QStringLiteral("Line"), 2.5, soccer, vsMarket);

    AppOptions().SetShowInheritedVars(true);
    auto* form = new TUserVarsMgrForm(&store, &scene->Settings);
    holder->setParent(form);
    holder.release();
    form->resize(820, 460);
    form->DataToCtrls(race);
    // With the timer stopped, no later tick can disturb the row chosen next, the third from the
    // top.
    form->tmrRefresh->stop();
    form->lvVars->setCurrentItem(form->lvVars->topLevelItem(2));
    return form;
}

const TScreenRegistrar manager("UserVarsMgrForm-inherited", BuildManager);

const TScreenRegistrar editVar("EditVarForm-error", [] {
    auto* dialog = new TEditVarForm;
    dialog->Setup(QStringLiteral("Stake"), QStringLiteral("Global\\Horse Racing\\Kempton 14th Jun"),
        QStringLiteral("10"));
    // The text is replaced after Setup, as an edit would do it, so the dialog holds 1,5 instead of
    // the 10 it was opened with.
    dialog->edValue->setText(QStringLiteral("1,5"));
    return dialog;
});

} // namespace
