/*
 * Builds pictures of the autopilot manager on three of its pages, and of single condition frames.
 * For the manager, a scene replaces the global autopilot data with made-up entities and adds two
 * strategies to the global list; the window is then steered through its own controls to an unsaved
 * edit and a new entity. A condition frame needs only the registered classes and one condition.
 * Because the autopilot data is global and the scene's destructor frees it, two scenes must not be
 * alive at once.
 */
#include "screens.h"

#include <app/autopilot/ap_condition_frames.h>
#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data.h>
#include <app/autopilot/fm_autopilot_manager.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <model/date_time.h>
#include <model/object_file.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/list_view_ex.h>

#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Made-up autopilot data for the pictures: two presets, two strategies and
// four entities (saved, running, with conditions); gone with the window.
class TAutopilotScene : public QObject {
public:
    // The order matters: classes are registered before data is loaded, and presets and strategies
    // are made before the entities that refer to them.
    explicit TAutopilotScene(QObject* parent)
        : QObject(parent)
    {
        RegisterObjectFileClasses();
        RegisterAutopilotDataClasses();
        // The scene makes application data only when none exists yet, and then owns it.
        if (!AppData)
            FAppData = std::make_unique<TAppData>();
        // A list made here stays after the scene is gone; the destructor takes out only the
        // scene's own strategies.
        if (!StrategyList())
            CreateStrategyList();
        for (const char* name : {"Scalp the favourite", "Lay the field"}) {
            auto strategy = std::make_shared<TAutoStrategy>();
            strategy->SetStrategyName(QString::fromLatin1(name));
            StrategyList()->Add(strategy);
            Strategies.push_back(strategy);
        }
        // Only the made-up data, whatever the data folder holds; never saved.
        FreeAutopilotData();
        // Whatever was loaded is taken out again below: the entities one by one, then the presets.
        // Taking entity 0 each time works because the count shrinks with each removal.
        LoadAutopilotData();
        TAutopilotDataNew* data = AutopilotData();
        while (data->AutopilotEntityCount() > 0)
            data->RemoveAutopilotEntity(data->GetAutopilotEntity(0));
        data->Presets().Clear();
        TPreset* win = data->Presets().Add();
        win->SetPresetName(QStringLiteral("UK racing WIN"));
        win->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("7"));
        win->SearchParams().Facets().AddFacet(fkMarketType, QStringLiteral("WIN"));
        TPreset* soccer = data->Presets().Add();
        soccer->SetPresetName(QStringLiteral("Premier League match odds"));
        soccer->SearchParams().Facets().AddFacet(fkEventType, QStringLiteral("1"));
        soccer->SearchParams().Facets().AddFacet(fkMarketType, QStringLiteral("MATCH_ODDS"));

        // This entity gets three conditions, so that the conditions page has a second row for
        // Manager to select.
        TAutopilotEntity* ascot = Add("Ascot handicaps", win, Strategies[0]);
        auto name = std::make_unique<TMarketNameTextAPCondition>();
        name->SetLines({QStringLiteral("Hcap"), QStringLiteral("Handicap")});
        ascot->AddAPCondition(std::move(name));
        auto volume = std::make_unique<TMarketVolumeAPCondition>();
        volume->SetVolume(25000);
        ascot->AddAPCondition(std::move(volume));
        ascot->AddAPCondition(std::make_unique<TSelectionFixedOddsAPCondition>());
        Add("Evening greyhounds", win, Strategies[1])->SetActive(true);
        Add("Match odds lay", soccer, Strategies[1])->SetAutoStart(true);
        // Neither preset nor strategy: an entity for which nothing has been chosen yet.
        Add("Untitled #1", nullptr, nullptr);
    }
    ~TAutopilotScene() override
    {
        // The entities refer to the strategies, so they go first. Strategies still shares
        // ownership while the loop runs, which keeps the raw pointers given to Remove valid.
        FreeAutopilotData();
        for (const auto& strategy : Strategies)
            StrategyList()->Remove(strategy.get());
    }

    std::vector<std::shared_ptr<TAutoStrategy>> Strategies;

private:
    // Preset and strategy may be null. The autopilot data takes ownership of the entity, so
    // callers go on with the returned pointer, which is good only until that data is freed.
    TAutopilotEntity* Add(const char* name, TPreset* preset, const std::shared_ptr<TAutoStrategy>& strategy)
    {
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QString::fromLatin1(name));
        entity->SetPreset(preset);
        entity->SetStrategy(strategy);
        return AutopilotData()->AddAutopilotEntity(std::move(entity));
    }

    // Stays empty if application data already existed, so the scene never frees what it did not
    // make.
    std::unique_ptr<TAppData> FAppData;
};

// Finds the row by name, so callers need not know the order in which the form lists its entities.
// The first match wins. An unknown name gives row 0, so a misspelt one shows the first entity
// instead of failing.
int RowOf(TAutopilotManagerForm* form, const char* name)
{
    for (int row = 0; row < form->EntityCount(); ++row)
        if (form->EntityAt(row)->EntityName() == QLatin1String(name))
            return row;
    return 0;
}

// The window with the entity `shown` on page `page`; "Match odds lay" has an
// unsaved edit and a new entity waits to be saved.
QWidget* Manager(const char* shown, int page)
{
    // The data and the pictures first: the window takes them as it is built.
    auto* scene = new TAutopilotScene(nullptr);
    auto* form = new TAutopilotManagerForm({});
    // The scene had to come before the form, so it is adopted only now and goes when the form is
    // deleted.
    scene->setParent(form);
    form->FillList();
    form->lvEntities->SelectIndex(RowOf(form, "Match odds lay"));
    // Changes the control and not the entity, while "Match odds lay" is selected; that is what
    // leaves the edit unsaved.
    form->cbInterval->setCurrentIndex(static_cast<int>(id60Mins));
    form->cmdNewAutopilotEntity->trigger();
    // The row is looked up again, because the new entity may have moved the others.
    form->lvEntities->SelectIndex(RowOf(form, shown));
    form->pcPages->setCurrentIndex(page);
    // Row 1 is the second condition. For "Ascot handicaps", with its conditions in the order they
    // were added, that is the volume of 25000.
    if (page == 2 && form->lvConditions->topLevelItemCount() > 1)
        form->lvConditions->SelectIndex(1);
    return form;
}

// One condition frame, loaded from a condition with made-up values.
QWidget* Frame(const std::function<std::unique_ptr<TCustomAPCondition>()>& make)
{
    // Registered here as well, because these pictures do not go through TAutopilotScene.
    RegisterObjectFileClasses();
    RegisterAutopilotDataClasses();
    RegisterAPConditionFrames();
    std::unique_ptr<TCustomAPCondition> condition = make();
    // The condition itself names its frame class, so a picture of another condition type needs
    // only a different `make`.
    TBaseAPConditionFrame* frame = CreateAPConditionFrame(condition->GetAPConditionFrameClass());
    frame->setWindowTitle(condition->GetConditionName());
    frame->resize(520, 330);
    // Copies the values into the controls. The condition is destroyed when this function returns,
    // so the frame must not go on using the pointer.
    frame->DataToCtrls(condition.get());
    return frame;
}

const TScreenRegistrar General("autopilot_manager", [] { return Manager("Ascot handicaps", 0); });
const TScreenRegistrar Running("autopilot_manager_running", [] { return Manager("Evening greyhounds", 1); });
const TScreenRegistrar Conditions("autopilot_manager_conditions", [] { return Manager("Ascot handicaps", 2); });

const TScreenRegistrar FixedOdds("autopilot_condition_fixed_odds", [] {
    return Frame([] {
        auto c = std::make_unique<TSelectionFixedOddsAPCondition>();
        c->APSelectionIdent().SetIdentKind(asikByPosBackOdds);
        c->SetPriceValue(3.5);
        return c;
    });
});
const TScreenRegistrar MarketName("autopilot_condition_market_name", [] {
    return Frame([] {
        auto c = std::make_unique<TMarketNameTextAPCondition>();
        c->SetLines({QStringLiteral("Hcap"), QStringLiteral("Handicap"), QStringLiteral("Novice")});
        c->SetCaseSensitive(true);
        return c;
    });
});
const TScreenRegistrar CompName("autopilot_condition_comp_name", [] {
    return Frame([] {
        auto c = std::make_unique<TCompNameTextAPCondition>();
        c->SetLines({QStringLiteral("English Premier League")});
        c->SetExclude(true);
        return c;
    });
});
const TScreenRegistrar Selections("autopilot_condition_selections", [] {
    // No values are set here, nor for the volume and race distance below, so these frames show the
    // defaults of their conditions.
    return Frame([] { return std::make_unique<TMarketNumberOfSelectionsAPCondition>(); });
});
const TScreenRegistrar StartTime("autopilot_condition_start_time", [] {
    return Frame([] {
        auto c = std::make_unique<TMarketStartTimeAPCondition>();
        // Half past two in the afternoon, as a time of day without a date.
        c->SetTime(EncodeTime(14, 30, 0, 0));
        return c;
    });
});
const TScreenRegistrar Volume("autopilot_condition_volume", [] {
    return Frame([] { return std::make_unique<TMarketVolumeAPCondition>(); });
});
const TScreenRegistrar Distance("autopilot_condition_race_distance", [] {
    return Frame([] { return std::make_unique<TMarketRaceDistanceAPCondition>(); });
});

} // namespace
