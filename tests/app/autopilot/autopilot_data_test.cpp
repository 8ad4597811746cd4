// The autopilot's saved data: the entity's references by index and name, the
// registry, the migration of the oldest file, the golden text, damaged files.

#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data.h>
#include <app/autopilot/autopilot_data_old.h>
#include <app/selector/presets.h>
#include <automation/auto_strategy.h>
#include <automation/rule_types.h>
#include <automation/strategy_list.h>
#include <model/data_folders.h>
#include <model/date_time.h>
#include <model/object_file.h>
#include <tests/app/save_race_fixture.h>
#include <tests/support/test_support.h>
#include <ui/automation/strategy_store.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

// The tests build autopilot data in memory, save it to a temporary folder, load it into a fresh
// object and compare both the file's bytes and the resulting objects. Entities point at presets
// owned by the same data object and at strategies in the process-wide strategy list, so a strategy
// has to be in that list before a file naming it is loaded. That list outlives a single test,
// which is why it is emptied before and after each one. Damaged, older and concurrently saved
// files go through the same load and save calls, with read errors picked up separately through the
// load error functions.
class AutopilotDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both registrations come before any reading, because the files name their classes in
        // text, as in "object TAutopilotEntity". SetUp runs for each test in one process, so
        // registering again has to be harmless.
        RegisterObjectFileClasses();
        RegisterAutopilotDataClasses();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a folder to write to.
        ASSERT_TRUE(Folder.isValid());
        // The list is created once and then reused. Emptying it matters because strategies are
        // looked up by name and the first match wins, so a leftover "Scalp" would be found instead
        // of the test's own.
        if (!StrategyList())
            CreateStrategyList();
        StrategyList()->Clear();
    }
    void TearDown() override
    {
        // Tests that never loaded the process-wide data reach this too, so freeing must cope with
        // there being none. It comes before the strategies are cleared, so no loaded entity is
        // left referring to them.
        FreeAutopilotData();
        StrategyList()->Clear();
    }

    QString PathOf(const char* name) const { return QDir(Folder.path()).filePath(QString::fromLatin1(name)); }
    // A file that can't be opened gives an empty array, the same as an empty file. Without text
    // mode the "\r\n" line ends stay visible to the comparisons.
    QByteArray FileText(const char* name) const
    {
        QFile file(PathOf(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The file closes when this returns, so its bytes are on disk before the load that follows. A
    // failed ASSERT leaves only this helper, and the calling test carries on.
    void WriteFile(const char* name, const QByteArray& text) const
    {
        QFile file(PathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The caller shares ownership with the list, so a test that keeps the returned pointer keeps
    // the strategy alive even after the list is cleared.
    static std::shared_ptr<TAutoStrategy> AddStrategy(const char* name)
    {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QString::fromLatin1(name));
        StrategyList()->Add(strategy);
        return strategy;
    }
    // On empty data the name matches the index: a count of 2 gives P0 at index 0 and P1 at index
    // 1.
    static void AddPresets(TAutopilotDataNew& data, int count)
    {
        for (int i = 0; i < count; ++i)
            data.Presets().Add()->SetPresetName(QStringLiteral("P%1").arg(i));
    }
    // The data object takes ownership. The returned pointer is only for access and ends with the
    // data object or with the entity's removal.
    static TAutopilotEntity* AddEntity(TAutopilotDataNew& data, const char* name)
    {
        auto entity = std::make_unique<TAutopilotEntity>();
        entity->SetEntityName(QString::fromLatin1(name));
        return data.AddAutopilotEntity(std::move(entity));
    }

    // The folder is deleted with the fixture, and the framework makes a new fixture for each test,
    // so no file carries over from one test to the next.
    QTemporaryDir Folder;
};

// In the file a preset is a position in the Presets collection and a strategy is a name. Loading
// turns both back into pointers, so the position only has meaning together with the presets of the
// same file.
TEST_F(AutopilotDataTest, PresetAndStrategyTravelByIndexAndName)
{
    const auto scalp = AddStrategy("Scalp");
    {
        TAutopilotDataNew data;
        AddPresets(data, 5);
        TAutopilotEntity* entity = AddEntity(data, "Races");
        entity->SetPreset(data.Presets().GetItem(2));
        entity->SetStrategy(scalp);
        // Saving inside the block destroys the source data before the load, so whatever is found
        // afterwards can only have come from the file.
        SaveAutopilotDataTo(data, Folder.path());
    }
    const QByteArray text = FileText(AutopilotDataFileName);
    EXPECT_TRUE(text.contains("PresetIdx = 2\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("StrategyName = 'Scalp'\r\n"));

    TAutopilotDataNew back;
    LoadAutopilotDataFrom(back, Folder.path());
    EXPECT_TRUE(AutopilotDataLoadError().isEmpty());
    ASSERT_EQ(back.AutopilotEntityCount(), 1);
    const TAutopilotEntity* entity = back.GetAutopilotEntity(0);
    EXPECT_EQ(entity->Preset(), back.Presets().GetItem(2));
    EXPECT_EQ(entity->Strategy(), scalp);
    // The index and the name are only carriers during loading. Once resolved they go back to -1
    // and empty, leaving the pointers as the one record of the reference.
    EXPECT_EQ(entity->PresetIdx(), -1);
    EXPECT_TRUE(entity->LoadedStrategyName().isEmpty());
    EXPECT_FALSE(entity->Active());

    // The same index against a file of two presets names none.
    {
        TAutopilotDataNew two;
        AddPresets(two, 2);
        AddEntity(two, "Races")->SetPreset(two.Presets().GetItem(1));
        // This data was never loaded from the file, so saving it replaces the five presets and the
        // entity already there instead of merging with them.
        SaveAutopilotDataTo(two, Folder.path());
    }
    // Two presets have the indexes 0 and 1, so the edited index 2 is one past the end. The entity
    // must still load, with a null preset, rather than be dropped or given the nearest one.
    WriteFile(AutopilotDataFileName, FileText(AutopilotDataFileName).replace("PresetIdx = 1", "PresetIdx = 2"));
    TAutopilotDataNew shorter;
    LoadAutopilotDataFrom(shorter, Folder.path());
    ASSERT_EQ(shorter.AutopilotEntityCount(), 1);
    EXPECT_EQ(shorter.GetAutopilotEntity(0)->Preset(), nullptr);
}

// Names aren't unique in the list, so a saved name shared by two strategies resolves to the one
// added first. A name differing only in case resolves to null.
TEST_F(AutopilotDataTest, StrategyNamesAreMatchedExactlyAndTheFirstWins)
{
    const auto first = AddStrategy("Scalp");
    AddStrategy("Scalp");
    EXPECT_EQ(TAutopilotEntity::FindStrategyByName(QStringLiteral("Scalp")), first);
    EXPECT_EQ(TAutopilotEntity::FindStrategyByName(QStringLiteral("scalp")), nullptr);
}

TEST_F(AutopilotDataTest, AStrategyThatLeavesIsDroppedAndTheExpiredOneIsNone)
{
    auto scalp = AddStrategy("Scalp");
    TAutopilotDataNew data;
    TAutopilotEntity* entity = AddEntity(data, "E");
    entity->SetStrategy(scalp);
    // The notice is sent by hand while the strategy is still alive and still in the list, so only
    // the notice can have cleared the reference.
    emit StrategyNotices()->StrategyRemoved(scalp.get());
    EXPECT_EQ(entity->Strategy(), nullptr);

    // Here both owners let go: the list by clearing and the test by resetting its pointer. The
    // entity must neither keep the strategy alive nor hand back a dangling pointer.
    entity->SetStrategy(scalp);
    StrategyList()->Clear();
    scalp.reset();
    EXPECT_EQ(entity->Strategy(), nullptr);
}

TEST_F(AutopilotDataTest, RemovingAUsedPresetSavesWithoutItsIndex)
{
    // LoadAutopilotData and SaveAutopilotData take no path, so this test works in the user data
    // folder instead of the temporary one. A leftover file would shift the preset indexes, hence
    // the removal before loading.
    const QString file = QDir(GetUserDataFolder(true)).filePath(QLatin1String(AutopilotDataFileName));
    QFile::remove(file);
    LoadAutopilotData();
    TAutopilotDataNew* data = AutopilotData();
    ASSERT_NE(data, nullptr);
    AddPresets(*data, 2);
    TAutopilotEntity* entity = AddEntity(*data, "Soccer");
    entity->SetPreset(data->Presets().GetItem(1));
    SaveAutopilotData();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("PresetIdx = 1"));
    // The same QFile object is opened again below, and opening one that is already open fails.
    saved.close();

    // The test doesn't save again after this call, yet the file changes, so DeletePreset itself
    // both clears the entity's reference and writes the data.
    DeletePreset(data->Presets(), data->Presets().GetItem(1));
    EXPECT_EQ(entity->Preset(), nullptr);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // A null preset is written by leaving the line out, not as -1, while the entity itself stays
    // in the file.
    EXPECT_FALSE(text.contains("PresetIdx")) << text.constData();
    EXPECT_TRUE(text.contains("EntityName = 'Soccer'"));
    QFile::remove(file);
}

// Assign shares the preset pointer but makes its own copies of the conditions, each pointing back
// to the entity that now owns it. Editing the target's conditions therefore doesn't touch the
// source.
TEST_F(AutopilotDataTest, EntityAssignCopiesConditionsAndKeepsTheCheckTime)
{
    TAutopilotDataNew data;
    AddPresets(data, 1);
    TAutopilotEntity* source = AddEntity(data, "Source");
    source->SetPreset(data.Presets().GetItem(0));
    source->SetRefreshRate(rr5Mins);
    source->SetMaxMarketsPerInterval(3);
    auto volume = std::make_unique<TMarketVolumeAPCondition>();
    volume->SetVolume(250);
    auto* volumePtr = volume.get();
    source->AddAPCondition(std::move(volume));
    auto odds = std::make_unique<TSelectionFixedOddsAPCondition>();
    odds->APSelectionIdent().SetIndex(3);
    source->AddAPCondition(std::move(odds));

    TAutopilotEntity target;
    // 42 is just a recognisable value. The source is inactive at the first Assign, so the target
    // must still hold 42 afterwards.
    target.SetLastCheckTime(42);
    target.Assign(*source);
    EXPECT_EQ(target.EntityName(), QLatin1String("Source"));
    EXPECT_EQ(target.Preset(), data.Presets().GetItem(0));
    EXPECT_EQ(target.RefreshRate(), rr5Mins);
    EXPECT_EQ(target.MaxMarketsPerInterval(), 3);
    EXPECT_EQ(target.LastCheckTime(), 42);
    ASSERT_EQ(target.APConditionCount(), 2);
    EXPECT_NE(target.GetAPCondition(0), volumePtr);
    EXPECT_EQ(target.GetAPCondition(0)->Entity(), &target);
    EXPECT_EQ(dynamic_cast<TMarketVolumeAPCondition*>(target.GetAPCondition(0))->Volume(), 250);
    // A new condition starts with index 1, as the golden text shows, so a 3 here proves that the
    // nested identity was copied too.
    EXPECT_EQ(dynamic_cast<TSelectionFixedOddsAPCondition*>(target.GetAPCondition(1))->APSelectionIdent().Index(), 3);

    // With the source active, the next Assign activates the target and its check time drops from
    // 42 to 0.
    source->SetActive(true);
    target.Assign(*source);
    EXPECT_TRUE(target.Active());
    EXPECT_EQ(target.LastCheckTime(), 0);

    // Positions out of range are clamped. With two conditions, 99 moves the volume condition to
    // the last place, 1, and -5 brings it back to 0.
    target.SetAPConditionIndex(target.GetAPCondition(0), 99);
    EXPECT_NE(dynamic_cast<TMarketVolumeAPCondition*>(target.GetAPCondition(1)), nullptr);
    target.SetAPConditionIndex(target.GetAPCondition(1), -5);
    EXPECT_NE(dynamic_cast<TMarketVolumeAPCondition*>(target.GetAPCondition(0)), nullptr);
}

// The two flags choose the market kinds and the selection kinds separately, and asking for
// selection kinds alone gives a single name. Lookup by name is exact, so a different case finds
// nothing.
TEST_F(AutopilotDataTest, TheRegistryListsTheKindsInOrder)
{
    QStringList all;
    GetAPConditionNames(all, true, true);
    EXPECT_EQ(all.join(QLatin1Char('|')),
              QLatin1String("Market Name Text|Selection Fixed Odds|Market Number of Selections|"
                            "Market Start Time|Market Volume|Competition Name Text|Market Race Distance"));
    QStringList selection;
    GetAPConditionNames(selection, false, true);
    EXPECT_EQ(selection, QStringList{QStringLiteral("Selection Fixed Odds")});
    const TAPConditionClass* found = FindAPConditionClass(QStringLiteral("Market Volume"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->MetaObject, &TMarketVolumeAPCondition::staticMetaObject);
    EXPECT_EQ(FindAPConditionClass(QStringLiteral("market volume")), nullptr);
    EXPECT_FALSE(IsSelectionAPConditionClass(&TMarketNumberOfSelectionsAPCondition::staticMetaObject));
    EXPECT_TRUE(IsSelectionAPConditionClass(&TSelectionFixedOddsAPCondition::staticMetaObject));
    // A class that is no condition at all raises an error instead of answering false. ADD_FAILURE
    // is needed because a call that returned normally would otherwise let the test pass.
    try {
        IsSelectionAPConditionClass(&TAutopilotEntity::staticMetaObject);
        ADD_FAILURE() << "no exception";
    } catch (const ERuleException& error) {
        EXPECT_STREQ(error.what(), SUnknownAPConditionType);
    }
}

// ---- Migration ---------------------------------------------------------------------

void WriteOldFile(const QString& path, double minMatched)
{
    // The file is built with the old classes themselves, so the migration reads real old output.
    // The old refresh rate is a separate enum, which is why the loaded value is checked against
    // the new rr1Hour.
    TAutopilotData old;
    old.Presets.Add()->SetPresetName(QStringLiteral("Horses"));
    TAutopilotEntityOld* item = old.AutopilotEntities.Add();
    item->SetEntityName(QStringLiteral("Old"));
    item->SetRefreshRate(AutopilotOldTypes::rr1Hour);
    item->SetMinMatchedAmt(minMatched);
    item->SetMaxMarketsPerInterval(4);
    item->SetIntervalMins(id60Mins);
    SaveObjectToFile(path, old, QStringLiteral("Data"));
}

// The old minimum matched amount becomes a market volume condition of "greater than or equal": 250
// gives one condition with volume 250, while 0 means no minimum and gives none.
TEST_F(AutopilotDataTest, TheOldestFileMigratesByNameWithAVolumeCondition)
{
    struct TCase {
        double MinMatched;
        int Conditions;
    };
    for (const TCase c : {TCase{250, 1}, TCase{0, 0}}) {
        // Loading in the first round leaves a new file behind. Without this removal the second
        // round would read that file and never migrate its own old one.
        QFile::remove(PathOf(AutopilotDataFileName));
        WriteOldFile(PathOf(AutopilotDataOldFileName), c.MinMatched);
        TAutopilotDataNew data;
        LoadAutopilotDataFrom(data, Folder.path());
        EXPECT_TRUE(AutopilotDataLoadError().isEmpty()) << AutopilotDataLoadError().toStdString();
        ASSERT_EQ(data.AutopilotEntityCount(), 1);
        const TAutopilotEntity* entity = data.GetAutopilotEntity(0);
        EXPECT_EQ(entity->RefreshRate(), rr1Hour);
        EXPECT_EQ(entity->IntervalMins(), id60Mins);
        EXPECT_EQ(entity->MaxMarketsPerInterval(), 4);
        EXPECT_FALSE(entity->AutoStart());
        ASSERT_EQ(data.Presets().Count(), 1);
        ASSERT_EQ(entity->APConditionCount(), c.Conditions);
        if (c.Conditions) {
            const auto* volume = dynamic_cast<const TMarketVolumeAPCondition*>(entity->GetAPCondition(0));
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->APCmpKind(), ackGreaterThanOrEqual);
            EXPECT_EQ(volume->Volume(), 250);
        }
        // Loading alone has already written the new file, since the test saves nothing here. The
        // old file is left in place.
        EXPECT_TRUE(QFile::exists(PathOf(AutopilotDataFileName)));
        EXPECT_TRUE(QFile::exists(PathOf(AutopilotDataOldFileName)));
    }
    // The newest file present: nothing migrates.
    {
        TAutopilotDataNew data;
        AddEntity(data, "A");
        AddEntity(data, "B");
        // The old file with its "Horses" preset is still in the folder, so the zero presets found
        // below show that it is ignored as soon as the new file exists.
        SaveAutopilotDataTo(data, Folder.path());
    }
    TAutopilotDataNew data;
    LoadAutopilotDataFrom(data, Folder.path());
    ASSERT_EQ(data.AutopilotEntityCount(), 2);
    EXPECT_EQ(data.GetAutopilotEntity(0)->EntityName(), QLatin1String("A"));
    EXPECT_EQ(data.Presets().Count(), 0);
}

// ---- The text form --------------------------------------------------------------------

QByteArray Golden(std::initializer_list<const char*> lines)
{
    // Each line gets "\r\n", the last one included, because the result is compared with the file
    // byte by byte.
    QByteArray text;
    for (const char* line : lines)
        text += QByteArray(line) + "\r\n";
    return text;
}

// Adds one condition of each kind in the order of the registry. Other tests rely on the positions:
// the odds condition is at 1 and the volume condition at 4. Conditions left untouched put their
// start values into the golden text.
void AddAllConditions(TAutopilotEntity& entity)
{
    auto name = std::make_unique<TMarketNameTextAPCondition>();
    name->SetLines({QStringLiteral("Ascot"), QStringLiteral("York")});
    entity.AddAPCondition(std::move(name));
    auto odds = std::make_unique<TSelectionFixedOddsAPCondition>();
    odds->APSelectionIdent().SetIdentKind(asikByPosBackOdds);
    odds->APSelectionIdent().SetSortDesc(true);
    entity.AddAPCondition(std::move(odds));
    entity.AddAPCondition(std::make_unique<TMarketNumberOfSelectionsAPCondition>());
    entity.AddAPCondition(std::make_unique<TMarketStartTimeAPCondition>());
    auto volume = std::make_unique<TMarketVolumeAPCondition>();
    volume->SetVolume(0);
    entity.AddAPCondition(std::move(volume));
    auto comp = std::make_unique<TCompNameTextAPCondition>();
    comp->SetLines({QStringLiteral("Premier")});
    comp->SetExclude(true);
    comp->SetCaseSensitive(true);
    entity.AddAPCondition(std::move(comp));
    entity.AddAPCondition(std::make_unique<TMarketRaceDistanceAPCondition>());
}

// The presets stand before the entities, so they are already read when an entity's PresetIdx
// arrives, even in a file cut short later. CaseSensitive is written when False, but Exclude
// appears only where it is True. Changing a property's order, number format or start value changes
// this text.
const QByteArray AllConditionsGolden = Golden({
    "object TAutopilotDataNew",
    "  Presets = <",
    "    item",
    "      PresetName = 'Races'",
    "      Selected = False",
    "      SearchParams.TimeRange = trToday",
    "      SearchParams.GoingInplay = ynBoth",
    "      SearchParams.Inplay = ynBoth",
    "      SearchParams.MyBetsOnly = False",
    "      SearchParams.Facets = <>",
    "    end>",
    "  object TAutopilotEntity",
    "    EntityName = 'All'",
    "    RefreshRate = rr15Mins",
    "    AutoStart = True",
    "    MaxMarketsPerInterval = 2",
    "    PresetIdx = 0",
    "    StrategyName = 'Scalp'",
    "    object TMarketNameTextAPCondition",
    "      Lines.Strings = (",
    "        'Ascot'",
    "        'York')",
    "      CaseSensitive = False",
    "    end",
    "    object TSelectionFixedOddsAPCondition",
    "      APSelectionIdent.IdentKind = asikByPosBackOdds",
    "      APSelectionIdent.Index = 1",
    "      APSelectionIdent.SortDesc = True",
    "      APPriceKind = apkBackPrice",
    "      APCmpKind = ackGreaterThanOrEqual",
    "      PriceValue = 5.000000000000000000",
    "    end",
    "    object TMarketNumberOfSelectionsAPCondition",
    "      APCmpKind = ackLessThanOrEqual",
    "      SelCount = 10",
    "    end",
    "    object TMarketStartTimeAPCondition",
    "      APCmpKind = ackGreaterThanOrEqual",
    "      Time = 0.416666666666666700",
    "    end",
    "    object TMarketVolumeAPCondition",
    "      APCmpKind = ackGreaterThanOrEqual",
    "      Volume = 0.000000000000000000",
    "    end",
    "    object TCompNameTextAPCondition",
    "      Lines.Strings = (",
    "        'Premier')",
    "      CaseSensitive = True",
    "      Exclude = True",
    "    end",
    "    object TMarketRaceDistanceAPCondition",
    "      APCmpKind = ackGreaterThanOrEqual",
    "      Distance.MeasureUnit = muMile",
    "      Distance.Value = 1",
    "      Distance.Furlongs = 0",
    "    end",
    "  end",
    "end",
});

TEST_F(AutopilotDataTest, AllSevenConditionsWriteTheGoldenTextAndReadBack)
{
    const auto scalp = AddStrategy("Scalp");
    {
        TAutopilotDataNew data;
        // The name must not reach the file: the golden text starts with "object TAutopilotDataNew"
        // and no name.
        data.SetStreamName(QStringLiteral("Named"));
        data.Presets().Add()->SetPresetName(QStringLiteral("Races"));
        TAutopilotEntity* entity = AddEntity(data, "All");
        entity->SetAutoStart(true);
        entity->SetMaxMarketsPerInterval(2);
        entity->SetPreset(data.Presets().GetItem(0));
        entity->SetStrategy(scalp);
        AddAllConditions(*entity);
        SaveAutopilotDataTo(data, Folder.path());
    }
    const QByteArray text = FileText(AutopilotDataFileName);
    EXPECT_EQ(text, AllConditionsGolden) << text.constData();

    TAutopilotDataNew back;
    LoadAutopilotDataFrom(back, Folder.path());
    ASSERT_EQ(back.AutopilotEntityCount(), 1);
    const TAutopilotEntity* entity = back.GetAutopilotEntity(0);
    ASSERT_EQ(entity->APConditionCount(), 7);
    // A volume of 0 stays 0 rather than coming back as the start value.
    EXPECT_EQ(dynamic_cast<TMarketVolumeAPCondition*>(entity->GetAPCondition(4))->Volume(), 0);
    EXPECT_TRUE(dynamic_cast<TSelectionFixedOddsAPCondition*>(entity->GetAPCondition(1))->APSelectionIdent().SortDesc());
    // Saving what was just loaded must give the same bytes, which catches a property that is
    // written but not read back.
    SaveAutopilotDataTo(back, Folder.path());
    EXPECT_EQ(FileText(AutopilotDataFileName), AllConditionsGolden);
}

// The single Text property is still accepted on reading. Its value is trimmed, so '  ascot '
// becomes the line "ascot", and Text is then emptied so that the search isn't held in two places.
TEST_F(AutopilotDataTest, AnOlderSearchTextBecomesTheOnlyLine)
{
    WriteFile(AutopilotDataFileName, Golden({
                                         "object TAutopilotDataNew",
                                         "  object TAutopilotEntity",
                                         "    EntityName = 'E'",
                                         "    RefreshRate = rr15Mins",
                                         "    AutoStart = False",
                                         "    object TMarketNameTextAPCondition",
                                         "      Text = '  ascot '",
                                         "      CaseSensitive = False",
                                         "    end",
                                         "  end",
                                         "end",
                                     }));
    TAutopilotDataNew data;
    LoadAutopilotDataFrom(data, Folder.path());
    ASSERT_EQ(data.AutopilotEntityCount(), 1);
    ASSERT_EQ(data.GetAutopilotEntity(0)->APConditionCount(), 1);
    const auto* name = dynamic_cast<const TMarketNameTextAPCondition*>(data.GetAutopilotEntity(0)->GetAPCondition(0));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->Lines(), QStringList{QStringLiteral("ascot")});
    EXPECT_TRUE(name->Text().isEmpty());
}

TEST_F(AutopilotDataTest, ATruncatedFileIsKeptAsideAndReportedOnce)
{
    const QByteArray whole = AllConditionsGolden;
    // The cut falls after the complete number of selections condition, so neither the entity nor
    // the root object gets its closing "end".
    const QByteArray truncated = whole.left(whole.indexOf("object TMarketStartTimeAPCondition"));
    WriteFile(AutopilotDataFileName, truncated);
    TAutopilotDataNew data;
    LoadAutopilotDataFrom(data, Folder.path());
    // What was read stays.
    EXPECT_EQ(data.Presets().Count(), 1);
    ASSERT_EQ(data.AutopilotEntityCount(), 1);
    // References are resolved even though reading stopped early, because the preset and the
    // PresetIdx line both come before the cut.
    EXPECT_EQ(data.GetAutopilotEntity(0)->Preset(), data.Presets().GetItem(0));
    EXPECT_EQ(FileText("AutopilotDataNew2.dat.bak"), truncated);
    // Taking the error also clears it, so the second call below returns an empty text and the
    // message can be shown just once.
    const QString error = TakeAutopilotDataLoadError();
    EXPECT_TRUE(error.contains(QLatin1String("AutopilotDataNew2.dat.bak"))) << error.toStdString();
    EXPECT_TRUE(TakeAutopilotDataLoadError().isEmpty());

    // The next save replaces the file; the copy of the damaged one stays.
    SaveAutopilotDataTo(data, Folder.path());
    EXPECT_EQ(FileText("AutopilotDataNew2.dat.bak"), truncated);
}

// A file that stops (or goes wrong) inside an entity leaves that entity with
// fewer conditions than the trader set: it loads marked and with AutoStart
// off, also once the file is written again; whole entities are as saved.
TEST_F(AutopilotDataTest, AnEntityReadInPartIsMarkedAndNeverStartsByItself)
{
    const auto scalp = AddStrategy("Scalp");
    {
        TAutopilotDataNew data;
        data.Presets().Add()->SetPresetName(QStringLiteral("Races"));
        // The two entities differ only in name, so a difference after loading must come from the
        // damage, which is confined to the second.
        for (const char* name : {"Whole", "All"}) {
            TAutopilotEntity* entity = AddEntity(data, name);
            entity->SetAutoStart(true);
            entity->SetPreset(data.Presets().GetItem(0));
            entity->SetStrategy(scalp);
            AddAllConditions(*entity);
        }
        SaveAutopilotDataTo(data, Folder.path());
    }
    const QByteArray whole = FileText(AutopilotDataFileName);
    // The same condition lines occur in both entities. Searching from this position makes each cut
    // or replacement land in "All" and leaves "Whole" intact.
    const qsizetype second = whole.indexOf("EntityName = 'All'");
    ASSERT_GT(second, 0);
    // The root's closing "end" has no indent, so the last match is the second entity's own end.
    // The match is 7 bytes long, so keeping lastEnd + 7 bytes drops only the root's end.
    const qsizetype lastEnd = whole.lastIndexOf("  end\r\n");
    struct TCase {
        const char* Name;
        QByteArray Text;
        bool PartlyRead;
    };
    QByteArray unknownProperty = whole;
    // 13 is the length of "SelCount = 10", so exactly that text is replaced and the line end
    // stays.
    unknownProperty.replace(unknownProperty.indexOf("SelCount = 10", second), 13, "Bogus = 10");
    const TCase cases[] = {
        {"cut after its third condition",
         whole.left(whole.indexOf("    object TMarketStartTimeAPCondition", second)), true},
        {"a property no condition has", unknownProperty, true},
        {"cut after its own end", whole.left(lastEnd + 7), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(AutopilotDataFileName, c.Text);
        TAutopilotDataNew data;
        LoadAutopilotDataFrom(data, Folder.path());
        // Each case reports an error, including the last one, where the file is incomplete
        // although both entities are whole.
        EXPECT_FALSE(TakeAutopilotDataLoadError().isEmpty());
        ASSERT_EQ(data.AutopilotEntityCount(), 2);
        const TAutopilotEntity* first = data.GetAutopilotEntity(0);
        EXPECT_FALSE(first->PartlyRead());
        EXPECT_TRUE(first->AutoStart());
        EXPECT_EQ(first->APConditionCount(), 7);
        TAutopilotEntity* cut = data.GetAutopilotEntity(1);
        EXPECT_EQ(cut->PartlyRead(), c.PartlyRead);
        // Both entities were saved with AutoStart on, so it may be off only where the entity was
        // read in part.
        EXPECT_EQ(cut->AutoStart(), !c.PartlyRead);
        EXPECT_FALSE(cut->Active());
        EXPECT_EQ(cut->Preset(), data.Presets().GetItem(0));
        EXPECT_EQ(cut->Strategy(), scalp);

        // The mark isn't stored: the rewritten file is well formed and loads without an error.
        // AutoStart stays off in it, so the entity doesn't begin starting by itself merely because
        // it was saved and loaded again.
        SaveAutopilotDataTo(data, Folder.path());
        TAutopilotDataNew next;
        LoadAutopilotDataFrom(next, Folder.path());
        EXPECT_TRUE(TakeAutopilotDataLoadError().isEmpty());
        ASSERT_EQ(next.AutopilotEntityCount(), 2);
        EXPECT_FALSE(next.GetAutopilotEntity(1)->PartlyRead());
        EXPECT_EQ(next.GetAutopilotEntity(1)->AutoStart(), !c.PartlyRead);
    }
}

// Two running copies over one file: each save keeps the entities and
// presets the other added, changed or removed, and applies only its own.
TEST_F(AutopilotDataTest, TwoCopiesOverOneFileKeepEachOthersChanges)
{
    const auto scalp = AddStrategy("Scalp");
    {
        TAutopilotDataNew data;
        AddPresets(data, 1);
        AddEntity(data, "Shared")->SetPreset(data.Presets().GetItem(0));
        SaveAutopilotDataTo(data, Folder.path());
    }
    // Both objects start from the same file state. A save can only tell its own changes from the
    // other copy's by comparing with what it loaded.
    TAutopilotDataNew first;
    TAutopilotDataNew second;
    LoadAutopilotDataFrom(first, Folder.path());
    LoadAutopilotDataFrom(second, Folder.path());
    // Reads the file into a third object, so checking changes neither copy's state. The returned
    // pointer must be kept while its entities and presets are compared.
    const auto onDisk = [this] {
        auto data = std::make_unique<TAutopilotDataNew>();
        LoadAutopilotDataFrom(*data, Folder.path());
        EXPECT_TRUE(TakeAutopilotDataLoadError().isEmpty());
        return data;
    };
    const auto names = [](const TAutopilotDataNew& data) {
        QStringList list;
        for (int i = 0; i < data.AutopilotEntityCount(); ++i)
            list << data.GetAutopilotEntity(i)->EntityName();
        return list;
    };

    // Each adds an entity; the second also a preset of its own for it.
    TAutopilotEntity* mine = AddEntity(first, "First");
    mine->SetPreset(first.Presets().GetItem(0));
    mine->SetStrategy(scalp);
    SaveAutopilotDataTo(first, Folder.path());
    // In memory the second copy now holds P0 and "Theirs" but knows nothing of the entity "First",
    // which is already in the file.
    second.Presets().Add()->SetPresetName(QStringLiteral("Theirs"));
    TAutopilotEntity* theirs = AddEntity(second, "Second");
    theirs->SetPreset(second.Presets().GetItem(1));
    SaveAutopilotDataTo(second, Folder.path());
    {
        const auto data = onDisk();
        // What the file already holds comes first and the saving copy's additions follow: Shared
        // and First from the file, then Second.
        EXPECT_EQ(names(*data), QStringLiteral("Shared,First,Second").split(QLatin1Char(',')));
        ASSERT_EQ(data->Presets().Count(), 2);
        EXPECT_EQ(data->GetAutopilotEntity(1)->Preset(), data->Presets().GetItem(0));
        EXPECT_EQ(data->GetAutopilotEntity(1)->Strategy(), scalp);
        // The saved positions have to match the merged preset list, where P0 is at 0 and "Theirs"
        // at 1.
        EXPECT_EQ(data->GetAutopilotEntity(2)->Preset(), data->Presets().GetItem(1));
    }

    // The first removes the shared entity; the second, which still holds it,
    // changes only its own: the removal stands, both changes are kept.
    first.RemoveAutopilotEntity(first.GetAutopilotEntity(0));
    // This pointer and the one to the other copy's entity date from before the earlier saves, so
    // merging on save must leave a copy's own entity objects alive.
    mine->SetMaxMarketsPerInterval(3);
    SaveAutopilotDataTo(first, Folder.path());
    theirs->SetMaxMarketsPerInterval(5);
    SaveAutopilotDataTo(second, Folder.path());
    {
        const auto data = onDisk();
        EXPECT_EQ(names(*data), QStringLiteral("First,Second").split(QLatin1Char(',')));
        EXPECT_EQ(data->GetAutopilotEntity(0)->MaxMarketsPerInterval(), 3);
        EXPECT_EQ(data->GetAutopilotEntity(1)->MaxMarketsPerInterval(), 5);
        EXPECT_EQ(data->GetAutopilotEntity(1)->Preset(), data->Presets().GetItem(1));
    }
}

// The other copy's save starts while this copy's is between reading and
// writing the file: it waits for our write and merges with it.
TEST_F(AutopilotDataTest, TwoSavesAtOneMomentKeepBothSides)
{
    {
        TAutopilotDataNew data;
        AddEntity(data, "Shared");
        SaveAutopilotDataTo(data, Folder.path());
    }
    TAutopilotDataNew first;
    TAutopilotDataNew second;
    LoadAutopilotDataFrom(first, Folder.path());
    LoadAutopilotDataFrom(second, Folder.path());
    AddEntity(first, "First");
    AddEntity(second, "Second");
    // The callback touches only the second copy and this test's own call only the first, so the
    // file is all they share. The second copy is declared before this object and therefore
    // outlives it.
    TSaveAtOneMoment other(PathOf(AutopilotDataFileName), [&second, this] { SaveAutopilotDataTo(second, Folder.path()); });
    SaveAutopilotDataTo(first, Folder.path());
    // The other save has to be over before the file is read, otherwise its entity could still be
    // absent.
    ASSERT_TRUE(other.Finish());
    // Two saves that simply ran one after the other would give the same names, so the overlap
    // itself is checked as well.
    EXPECT_TRUE(other.HeldWhileSaving());

    TAutopilotDataNew onDisk;
    LoadAutopilotDataFrom(onDisk, Folder.path());
    QStringList names;
    for (int i = 0; i < onDisk.AutopilotEntityCount(); ++i)
        names << onDisk.GetAutopilotEntity(i)->EntityName();
    EXPECT_EQ(names, QStringLiteral("Shared,First,Second").split(QLatin1Char(',')));
}

TEST_F(AutopilotDataTest, AFailedWriteRaisesAndLeavesTheFile)
{
    TAutopilotDataNew data;
    AddEntity(data, "E");
    // Several levels of the path don't exist. Saving must raise an error rather than return as if
    // the data had been written.
    const QString missing = QDir(Folder.path()).filePath(QStringLiteral("no/such/folder"));
    EXPECT_ANY_THROW(SaveAutopilotDataTo(data, missing));
}

TEST_F(AutopilotDataTest, MutatedFilesNeverCrashTheReader)
{
    const auto scalp = AddStrategy("Scalp");
    // The fixed seed makes the mutations repeat from run to run, so a failing round can be
    // reproduced.
    std::mt19937 random(105);
    for (int round = 0; round < 300; ++round) {
        // Each round starts again from the intact golden text, so damage doesn't pile up. The
        // words put in include valid names in the wrong place and numbers out of range, such as 99
        // where there is only one preset.
        WriteFile(AutopilotDataFileName,
                  MutateObjectLines(AllConditionsGolden, random,
                                    {"asikByPosVol", "'x'", "-1", "99", "ackEqual", "True", "TMarketVolumeAPCondition",
                                     "TAutopilotEntity", "<", "1E300"}));
        TAutopilotDataNew data;
        // This call stands outside any try block, so an exception escaping from the reader fails
        // the test. Damage must end in a load error instead.
        LoadAutopilotDataFrom(data, Folder.path());
        // The result is ignored because a mutation may still leave a readable file. Taking the
        // error keeps it from reaching the next round.
        TakeAutopilotDataLoadError();
        TAPMarketData market;
        market.MarketName = QStringLiteral("Ascot 14:05 1m2f Hcap");
        market.EventTypeId = 7;
        for (int e = 0; e < data.AutopilotEntityCount(); ++e) {
            TAutopilotEntity* entity = data.GetAutopilotEntity(e);
            for (int c = 0; c < entity->APConditionCount(); ++c) {
                (void)entity->GetAPCondition(c)->GetDisplayStr();
                // Check may refuse a condition with odd values by throwing, and that is accepted.
                // The display text above is asked for outside the try, so it must cope with
                // whatever values were loaded.
                try {
                    (void)entity->GetAPCondition(c)->Check(&market);
                } catch (const std::exception&) {
                }
            }
        }
    }
}

} // namespace
