/*
 * Holds the autopilot's entities, presets and conditions in memory and keeps them in step with a
 * text file that several running copies may share. Loading reads the components, turns preset
 * positions and strategy names into pointers, and remembers the text of each item. Saving takes a
 * lock, reads the file again, applies only the items whose text differs from the remembered one,
 * writes the result and remembers anew. Conditions are created and cloned through a registry, so
 * RegisterAutopilotDataClasses must come before loading or copying. When only the oldest file
 * exists, it is converted and saved at once.
 */
#include <app/autopilot/autopilot_data.h>

#include <app/autopilot/ap_conditions.h>
#include <app/autopilot/autopilot_data_old.h>
#include <app/selector/presets.h>
#include <automation/auto_strategy.h>
#include <automation/rule_types.h>
#include <automation/strategy_files.h>
#include <automation/strategy_list.h>
#include <model/data_folders.h>
#include <model/component_stream.h>
#include <model/event_log.h>
#include <model/file_merge_lock.h>
#include <model/object_file.h>
#include <model/stream_class_registry.h>
#include <model/translation.h>
#include <ui/automation/strategy_store.h>

#include <QDir>
#include <QFile>
#include <QMetaEnum>

#include <algorithm>
#include <utility>

// The switch has no default, and the value after it serves only numbers outside the enumeration,
// such as one cast from bad input; they count as 15 minutes.
int RefreshRateMinutes(TRefreshRate rate)
{
    switch (rate) {
    case rr5Mins:
        return 5;
    case rr15Mins:
        return 15;
    case rr30Mins:
        return 30;
    case rr1Hour:
        return 60;
    }
    return 15;
}

int IntervalMinutes(TIntervalDuration duration)
{
    // Indexed by the enumerator's number, so the order must follow TIntervalDuration, and a new
    // enumerator needs both an entry here and a higher limit below.
    static constexpr int minutes[] = {5, 10, 15, 20, 30, 60, 120};
    const int index = static_cast<int>(duration);
    // Index 3 gives 20 and index 6 gives 120, while -1 or 7 falls back to 30 instead of reading
    // past the table.
    return index >= 0 && index < 7 ? minutes[index] : 30;
}

// ---- Conditions and their registry ------------------------------------------------

TCustomAPCondition::TCustomAPCondition() = default;

namespace {

// A local static is built on first use, so classes can be registered at any point of start-up. The
// order of registration is the order in which the names are listed.
std::vector<TAPConditionClass>& ConditionClasses()
{
    static std::vector<TAPConditionClass> classes;
    return classes;
}

// The display name is a virtual method of the condition, so a temporary object is created just to
// ask for it. An entry without a Create function yields an empty name.
QString ConditionNameOf(const TAPConditionClass& cls)
{
    return cls.Create ? cls.Create()->GetConditionName() : QString();
}

} // namespace

// Repeated registration of a class name does nothing; the first entry stays. Adding an entry can
// move the vector's storage, so pointers from FindAPConditionClass should not be held across a
// registration.
void AddAPConditionClass(const QString& className, const QMetaObject* metaObject,
                         std::unique_ptr<TCustomAPCondition> (*create)())
{
    auto& classes = ConditionClasses();
    if (std::any_of(classes.begin(), classes.end(), [&](const TAPConditionClass& c) { return c.ClassName == className; }))
        return;
    classes.push_back({className, metaObject, create});
}

const std::vector<TAPConditionClass>& APConditionClasses()
{
    return ConditionClasses();
}

// Throws rather than guesses for a null meta-object or a class outside both branches, so the
// callers can treat false as "market-level".
bool IsSelectionAPConditionClass(const QMetaObject* metaObject)
{
    if (metaObject && metaObject->inherits(&TSelectionAPCondition::staticMetaObject))
        return true;
    if (metaObject && metaObject->inherits(&TMarketAPCondition::staticMetaObject))
        return false;
    throw ERuleException(TranslateText(SUnknownAPConditionType));
}

// Appends to the list without clearing it first.
void GetAPConditionNames(QStringList& list, bool marketConditions, bool selectionConditions)
{
    for (const TAPConditionClass& cls : ConditionClasses()) {
        const bool selection = IsSelectionAPConditionClass(cls.MetaObject);
        // Each class is judged by the flag of its own branch: with marketConditions true and
        // selectionConditions false, the volume condition is listed and the fixed odds condition
        // is skipped.
        if (selection ? !selectionConditions : !marketConditions)
            continue;
        const QString name = ConditionNameOf(cls);
        if (!name.isEmpty())
            list.append(name);
    }
}

// Looks up the name shown to the user, not the class name, and letter case counts. The result
// points into the registry; null means no class has that name.
const TAPConditionClass* FindAPConditionClass(const QString& name)
{
    for (const TAPConditionClass& cls : ConditionClasses())
        if (ConditionNameOf(cls) == name)
            return &cls;
    return nullptr;
}

// Compares meta-objects for identity, so only the exact registered class matches; a subclass that
// is not registered gives null, not a copy cut down to its base. The copy belongs to no entity
// until AddAPCondition takes it.
std::unique_ptr<TCustomAPCondition> CloneAPCondition(const TCustomAPCondition& source)
{
    for (const TAPConditionClass& cls : ConditionClasses())
        if (cls.MetaObject == source.metaObject()) {
            auto copy = cls.Create();
            copy->Assign(source);
            return copy;
        }
    return nullptr;
}

// ---- Entity ----------------------------------------------------------------------------

TAutopilotEntity::TAutopilotEntity(QObject* owner)
    : TComponent(owner)
{
}

TAutopilotEntity::~TAutopilotEntity()
{
    // Destroys the conditions while the entity's other members still exist, since each condition
    // holds a pointer back to the entity.
    ClearAPConditions();
}

// The entity refers to the strategy weakly and does not keep it alive. Once the strategy is gone,
// lock gives null and the answer is false, even for a null argument.
bool TAutopilotEntity::HasStrategy(const TAutoStrategy* strategy) const
{
    const auto held = FStrategy.lock();
    return held && held.get() == strategy;
}

// Setting the value it already has changes nothing, so a running entity keeps its last check time.
// Only the step from inactive to active puts that time back to 0.
void TAutopilotEntity::SetActive(bool value)
{
    if (FActive == value)
        return;
    FActive = value;
    if (value)
        FLastCheckTime = 0;
}

// Ignores null, which Assign relies on when a condition could not be cloned. Ownership passes to
// the entity, and the back pointer is set before the condition joins the list.
void TAutopilotEntity::AddAPCondition(std::unique_ptr<TCustomAPCondition> condition)
{
    if (!condition)
        return;
    condition->FEntity = this;
    FConditions.push_back(std::move(condition));
}

// The index is the position the condition has after the move. In A, B, C, moving A to 2 leaves B,
// C after the erase and then gives B, C, A.
void TAutopilotEntity::SetAPConditionIndex(TCustomAPCondition* condition, int newIndex)
{
    const auto it = std::find_if(FConditions.begin(), FConditions.end(),
                                 [&](const auto& held) { return held.get() == condition; });
    if (it == FConditions.end())
        return;
    // Ownership is taken out first, as erasing the element would otherwise destroy the condition.
    auto taken = std::move(*it);
    FConditions.erase(it);
    // Clamped after the erase, when the list is one shorter: with three conditions the highest
    // position is 2, so 9 means last and -1 means first.
    newIndex = std::clamp(newIndex, 0, static_cast<int>(FConditions.size()));
    FConditions.insert(FConditions.begin() + newIndex, std::move(taken));
}

// Destroys the condition, so the caller's pointer is dead afterwards. A condition of another
// entity is left alone.
void TAutopilotEntity::RemoveAPCondition(TCustomAPCondition* condition)
{
    const auto it = std::find_if(FConditions.begin(), FConditions.end(),
                                 [&](const auto& held) { return held.get() == condition; });
    if (it != FConditions.end())
        FConditions.erase(it);
}

void TAutopilotEntity::ClearAPConditions()
{
    while (!FConditions.empty())
        FConditions.pop_back();
}

// Turns the position read from the file into a pointer. It can only run once the presets are read.
// The position is then reset to -1, so a later call cannot apply it to a list that has changed
// since.
void TAutopilotEntity::ValidatePresetProp(const TPresets& presets)
{
    if (FPresetIdx >= 0 && FPresetIdx < presets.Count())
        FPreset = presets.GetItem(FPresetIdx);
    FPresetIdx = -1;
}

// Replaces the strategy by whatever the lookup finds, which is null for an unknown name, and drops
// the name either way. Calling it before the strategies are loaded would therefore lose the link.
// An empty name leaves the current strategy as it is.
void TAutopilotEntity::ValidateStrategy()
{
    if (!FStrategyName.isEmpty())
        FStrategy = FindStrategyByName(FStrategyName);
    FStrategyName.clear();
}

// Returns the first strategy with exactly this name, letter case included, or null when there is
// none or no list exists yet.
std::shared_ptr<TAutoStrategy> TAutopilotEntity::FindStrategyByName(const QString& name)
{
    const TStrategyList* list = StrategyList();
    if (!list)
        return nullptr;
    for (int i = 0; i < list->Count(); ++i) {
        auto strategy = list->GetItems(i);
        if (strategy && strategy->StrategyName() == name)
            return strategy;
    }
    return nullptr;
}

// Copies the settings and clones the conditions, but not the container, the pending preset
// position or the last check time. The preset is copied as a pointer, so after a copy between
// containers the caller must point it at a preset of the new one, as ApplyOwnChanges does. The
// source must be a different entity, because the conditions held here are cleared before the
// source's are read.
void TAutopilotEntity::Assign(const TStreamable& source)
{
    const auto* other = dynamic_cast<const TAutopilotEntity*>(&source);
    if (!other) {
        TComponent::Assign(source);
        return;
    }
    FPreset = other->FPreset;
    FStrategy = other->FStrategy;
    FEntityName = other->FEntityName;
    FRefreshRate = other->FRefreshRate;
    FAutoStart = other->FAutoStart;
    FMarketPriority = other->FMarketPriority;
    FIntervalMins = other->FIntervalMins;
    FMaxMarketsPerInterval = other->FMaxMarketsPerInterval;
    FPartlyRead = other->FPartlyRead;
    FStrategyName = other->FStrategyName;
    ClearAPConditions();
    for (const auto& condition : other->FConditions)
        AddAPCondition(CloneAPCondition(*condition));
    // Goes through the setter so that an entity becoming active here starts with a fresh check
    // time.
    SetActive(other->FActive);
}

void TAutopilotEntity::DefineProperties(TFiler& filer)
{
    // Stays -1 without a preset or a container, and then no position is written. EntityText
    // depends on this: its copy stands outside a container, so its text holds no preset number.
    int presetIndex = -1;
    if (FPreset && FContainer)
        presetIndex = FContainer->Presets().IndexOfItem(FPreset);
    filer.DefineProperty(
        QStringLiteral("PresetIdx"),
        [this](const TStreamValue& value) { FPresetIdx = static_cast<int>(value.AsInteger()); },
        [presetIndex] { return TStreamValue::Integer(presetIndex); }, presetIndex >= 0);
    // A name that was read and not looked up (a file merged before a save:
    // the strategy may be one that only another running copy knows yet)
    // is written back as it came.
    const auto strategy = FStrategy.lock();
    // A strategy that is still alive supplies its present name, so a renamed strategy is written
    // under the new one; the stored name counts only when there is no strategy.
    const QString strategyName = strategy ? strategy->StrategyName() : FStrategyName;
    filer.DefineProperty(
        QStringLiteral("StrategyName"), [this](const TStreamValue& value) { FStrategyName = value.AsString(); },
        [strategyName] { return TStreamValue::String(strategyName); }, strategy != nullptr || !FStrategyName.isEmpty());
}

QList<TStreamable*> TAutopilotEntity::StreamChildren() const
{
    return StreamChildList(FConditions);
}

// Returning null refuses the child, which is then destroyed with the parameter.
TStreamable* TAutopilotEntity::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    auto* condition = dynamic_cast<TCustomAPCondition*>(child.get());
    if (!condition)
        return nullptr;
    // The cast pointer gets an owner of its own on the next line, so the first one has to let go
    // or the object would be deleted twice.
    child.release();
    AddAPCondition(std::unique_ptr<TCustomAPCondition>(condition));
    return condition;
}

// Ignores letter case, unlike the duplicate check at registration. Only registered condition
// classes are accepted, so an empty registry refuses them all.
bool TAutopilotEntity::AcceptsStreamChildClass(const QString& className) const
{
    const auto& classes = ConditionClasses();
    return std::any_of(classes.begin(), classes.end(),
                       [&](const TAPConditionClass& c) { return c.ClassName.compare(className, Qt::CaseInsensitive) == 0; });
}

// ---- Container ----------------------------------------------------------------------

TAutopilotDataNew::TAutopilotDataNew(QObject* owner)
    : TComponent(owner)
{
    // Each container connects itself, the temporary ones made for merging included; that is why
    // the slots check which container they belong to before saving. Qt drops the connections when
    // the container is destroyed.
    if (TPresetNotices* notices = PresetNotices())
        connect(notices, &TPresetNotices::PresetRemoved, this, &TAutopilotDataNew::PresetRemoved);
    if (TStrategyNotices* notices = StrategyNotices())
        connect(notices, &TStrategyNotices::StrategyRemoved, this, &TAutopilotDataNew::StrategyRemoved);
}

TAutopilotDataNew::~TAutopilotDataNew()
{
    FPresets.Clear();
    while (!FEntities.empty())
        FEntities.pop_back();
}

// Takes ownership and returns a pointer for the caller to go on with. The back pointer to the
// container is what lets the entity work out its preset's position when it is written.
TAutopilotEntity* TAutopilotDataNew::AddAutopilotEntity(std::unique_ptr<TAutopilotEntity> entity)
{
    if (!entity)
        return nullptr;
    entity->FContainer = this;
    FEntities.push_back(std::move(entity));
    return FEntities.back().get();
}

void TAutopilotDataNew::RemoveAutopilotEntity(TAutopilotEntity* entity)
{
    const auto it = std::find_if(FEntities.begin(), FEntities.end(),
                                 [&](const auto& held) { return held.get() == entity; });
    if (it != FEntities.end())
        FEntities.erase(it);
}

// The positions refer to the list passed in, so it must be in the same order as when the file was
// written.
void TAutopilotDataNew::ValidatePresetProps(const TPresets& presets)
{
    for (const auto& entity : FEntities)
        entity->ValidatePresetProp(presets);
}

void TAutopilotDataNew::ValidateStrategies()
{
    for (const auto& entity : FEntities)
        entity->ValidateStrategy();
}

namespace {

void LogAutopilotDataEvent(const QString& text)
{
    // Logging may yield no entry, so the pointer is tested. The entry reports something already
    // over and is therefore marked done at once.
    if (const IEventLogEntry entry = NewEventLogEntry(eiSystem, text))
        entry->SetDone();
}

// The notices save in the background of a user's command elsewhere: a
// failure is logged, not shown.
void SaveAfterNotice(TAutopilotDataNew& data)
{
    try {
        SaveAutopilotDataTo(data, GetUserDataFolder(true));
    } catch (const std::exception&) {
        // SaveAutopilotDataTo has logged it.
    }
}

} // namespace

// Entities hold plain pointers to presets, so those to the removed one must be cleared before they
// are used again. The preset is only compared by address here.
void TAutopilotDataNew::PresetRemoved(const TPreset* preset)
{
    for (const auto& entity : FEntities)
        if (entity->Preset() == preset)
            entity->SetPreset(nullptr);
    // Only the program's own container is written back; a temporary one saved here would overwrite
    // the user's file with its passing state.
    if (this == AutopilotData())
        SaveAfterNotice(*this);
}

// Same pattern as PresetRemoved, but the match goes through HasStrategy because the reference is
// weak.
void TAutopilotDataNew::StrategyRemoved(const TAutoStrategy* strategy)
{
    for (const auto& entity : FEntities)
        if (entity->HasStrategy(strategy))
            entity->SetStrategy(nullptr);
    if (this == AutopilotData())
        SaveAfterNotice(*this);
}

QList<TStreamable*> TAutopilotDataNew::StreamChildren() const
{
    return StreamChildList(FEntities);
}

// Follows the same hand-over as the entity's own AdoptStreamChild; adding through
// AddAutopilotEntity also sets the container.
TStreamable* TAutopilotDataNew::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    auto* entity = dynamic_cast<TAutopilotEntity*>(child.get());
    if (!entity)
        return nullptr;
    child.release();
    return AddAutopilotEntity(std::unique_ptr<TAutopilotEntity>(entity));
}

bool TAutopilotDataNew::AcceptsStreamChildClass(const QString& className) const
{
    return className.compare(QLatin1String("TAutopilotEntity"), Qt::CaseInsensitive) == 0;
}

// ---- Older format -----------------------------------------------------------------------

void TAutopilotEntityOld::DefineProperties(TFiler& filer)
{
    // The older entity keeps the raw position and name as read and never resolves them itself;
    // MigrateAutopilotData does that.
    filer.DefineProperty(
        QStringLiteral("PresetIdx"),
        [this](const TStreamValue& value) { FPresetIdx = static_cast<int>(value.AsInteger()); },
        [this] { return TStreamValue::Integer(FPresetIdx); }, FPresetIdx >= 0);
    filer.DefineProperty(
        QStringLiteral("StrategyName"), [this](const TStreamValue& value) { FStrategyName = value.AsString(); },
        [this] { return TStreamValue::String(FStrategyName); }, !FStrategyName.isEmpty());
}

// ---- The program's container and its files ----------------------------------------------

namespace {

// Empty before LoadAutopilotData and again after FreeAutopilotData, so users of AutopilotData have
// to expect null.
std::unique_ptr<TAutopilotDataNew>& GlobalData()
{
    static std::unique_ptr<TAutopilotDataNew> data;
    return data;
}

QString& LoadError()
{
    static QString error;
    return error;
}

} // namespace

namespace {

// An entity is read in part when the reader stopped inside its block: the
// error's path runs through it (root, then the entity's own segment).
void MarkPartlyReadEntity(TAutopilotDataNew& data, const std::exception& error)
{
    if (data.AutopilotEntityCount() == 0)
        return;
    // Children are added in the order they are read, so only the last entity can be the one the
    // reader stopped in.
    TAutopilotEntity* last = data.GetAutopilotEntity(data.AutopilotEntityCount() - 1);
    // An error that carries no path cannot show where reading stopped, so the last entity is then
    // assumed to be incomplete.
    bool inside = true;
    if (const auto* readError = dynamic_cast<const EReadError*>(&error)) {
        const QStringList segments = readError->Path().split(QLatin1Char('.'));
        const QString own = last->StreamName().isEmpty() ? QStringLiteral("TAutopilotEntity") : last->StreamName();
        // For a path like "Root.Name.Property" the second segment is compared with the entity's
        // name, or with its class name when it has none. A path of the root alone means the error
        // lay outside the entity.
        inside = segments.size() > 1 && segments[1].compare(own, Qt::CaseInsensitive) == 0;
    }
    if (!inside)
        return;
    // Such an entity may lack some of its settings or conditions, so it is flagged and kept from
    // starting on its own.
    last->SetPartlyRead(true);
    last->SetAutoStart(false);
    last->SetActive(false);
}

using TSavedTexts = TAutopilotDataNew::TSavedTexts;
using TSavedKey = std::pair<QString, int>;

// An item of a list by its name: the n-th of the items with that name
// (letter case aside). `item(i)` reads the list, `nameOf` an item's name.
template <class TItem, class TGet, class TName>
TSavedKey NamedKey(int count, const TGet& item, const TName& nameOf, const TItem* target)
{
    // For items named "Win", "Place" and "WIN" the keys are (win, 0), (place, 0) and (win, 1). The
    // key changes when an item is renamed or when an earlier one of the same name goes.
    const QString name = nameOf(target).toLower();
    int before = 0;
    for (int i = 0; i < count && item(i) != target; ++i)
        if (nameOf(item(i)).toLower() == name)
            ++before;
    return {name, before};
}

// The reverse of NamedKey: seen goes up only on a name match, so (win, 1) skips the first "win"
// and returns the second. Null when the list has fewer of that name.
template <class TGet, class TName>
auto FindNamed(int count, const TGet& item, const TName& nameOf, const TSavedKey& key) -> decltype(item(0))
{
    int seen = 0;
    for (int i = 0; i < count; ++i)
        if (nameOf(item(i)).toLower() == key.first && seen++ == key.second)
            return item(i);
    return nullptr;
}

QString NameOfPreset(const TPreset* preset)
{
    return preset->PresetName();
}

QString NameOfEntity(const TAutopilotEntity* entity)
{
    return entity->EntityName();
}

TSavedKey PresetKey(const TPresets& presets, const TPreset* preset)
{
    return NamedKey(presets.Count(), [&](int i) { return presets.GetItem(i); }, NameOfPreset, preset);
}

TPreset* FindPreset(const TPresets& presets, const TSavedKey& key)
{
    return FindNamed(presets.Count(), [&](int i) { return presets.GetItem(i); }, NameOfPreset, key);
}

TSavedKey EntityKey(const TAutopilotDataNew& data, const TAutopilotEntity* entity)
{
    return NamedKey(data.AutopilotEntityCount(), [&](int i) { return data.GetAutopilotEntity(i); }, NameOfEntity,
        entity);
}

TAutopilotEntity* FindEntity(const TAutopilotDataNew& data, const TSavedKey& key)
{
    return FindNamed(data.AutopilotEntityCount(), [&](int i) { return data.GetAutopilotEntity(i); }, NameOfEntity,
        key);
}

// One text per preset under its key; comparing two such maps shows what was added, changed or
// removed without tracking single edits.
TSavedTexts PresetTexts(const TPresets& presets)
{
    TSavedTexts texts;
    for (int i = 0; i < presets.Count(); ++i)
        texts[PresetKey(presets, presets.GetItem(i))] = ObjectToText(*presets.GetItem(i));
    return texts;
}

// The entity's text with its preset named rather than counted, so that a
// preset added before it does not make it look changed.
QByteArray EntityText(const TAutopilotDataNew& data, const TAutopilotEntity& entity)
{
    // Works on a copy outside the container, so that the streamed text leaves out the preset's
    // position.
    TAutopilotEntity alone;
    alone.Assign(entity);
    QByteArray text = ObjectToText(alone);
    if (entity.Preset()) {
        // For an entity using the first preset named "Win" the added part is "Preset 0 win". It
        // makes a switch to another preset show as a change; the result is meant for comparing and
        // not for reading back.
        const TSavedKey preset = PresetKey(data.Presets(), entity.Preset());
        text += "Preset " + QByteArray::number(preset.second) + ' ' + preset.first.toUtf8();
    }
    return text;
}

TSavedTexts EntityTexts(const TAutopilotDataNew& data)
{
    TSavedTexts texts;
    for (int i = 0; i < data.AutopilotEntityCount(); ++i)
        texts[EntityKey(data, data.GetAutopilotEntity(i))] = EntityText(data, *data.GetAutopilotEntity(i));
    return texts;
}

// Applies to `theirs` (the file as it is now) what `mine` added, changed or
// removed since it last read or wrote the file; the rest stays theirs.
void ApplyOwnChanges(TAutopilotDataNew& theirs, const TAutopilotDataNew& mine)
{
    // Presets are merged before entities, since the entities are linked to the merged presets at
    // the end.
    const TSavedTexts myPresets = PresetTexts(mine.Presets());
    // A key that was remembered but is no longer here was removed by this copy. A renamed preset
    // counts as a removal of the old name and an addition of the new one.
    for (const auto& [key, text] : mine.SavedPresets()) {
        if (myPresets.contains(key))
            continue;
        if (TPreset* gone = FindPreset(theirs.Presets(), key)) {
            // The entities let go of the preset before it is deleted, or they would point to freed
            // memory.
            for (int i = 0; i < theirs.AutopilotEntityCount(); ++i)
                if (theirs.GetAutopilotEntity(i)->Preset() == gone)
                    theirs.GetAutopilotEntity(i)->SetPreset(nullptr);
            theirs.Presets().Delete(theirs.Presets().IndexOfItem(gone));
        }
    }
    for (const auto& [key, text] : myPresets) {
        // Text equal to the remembered one means this copy changed nothing, so whatever the file
        // holds now stands, even a change or removal by the other copy. If both changed the same
        // preset, this copy's version wins.
        const auto saved = mine.SavedPresets().find(key);
        if (saved != mine.SavedPresets().end() && saved->second == text)
            continue;
        TPreset* target = FindPreset(theirs.Presets(), key);
        if (!target)
            target = theirs.Presets().Add();
        target->Assign(*FindPreset(mine.Presets(), key));
    }
    const TSavedTexts myEntities = EntityTexts(mine);
    // An entity that exists only in the file is in neither map and so is kept: with A and B
    // remembered, A and C here and A, B and D in the file, the result is A, D and C.
    for (const auto& [key, text] : mine.SavedEntities())
        if (!myEntities.contains(key))
            if (TAutopilotEntity* gone = FindEntity(theirs, key))
                theirs.RemoveAutopilotEntity(gone);
    // Walks the list rather than the map, so new entities are appended in the order they have
    // here.
    for (int i = 0; i < mine.AutopilotEntityCount(); ++i) {
        const TAutopilotEntity* own = mine.GetAutopilotEntity(i);
        const TSavedKey key = EntityKey(mine, own);
        const auto saved = mine.SavedEntities().find(key);
        if (saved != mine.SavedEntities().end() && saved->second == myEntities.at(key))
            continue;
        TAutopilotEntity* target = FindEntity(theirs, key);
        if (!target)
            target = theirs.AddAutopilotEntity(std::make_unique<TAutopilotEntity>());
        target->Assign(*own);
        // Assign has also copied the active state, which the merged container, made only to be
        // written, must not carry.
        target->SetActive(false);
        // Assign left a pointer to this copy's preset, which the merged container could not find
        // in its own list. It is replaced by the preset with the same key there, or by none if the
        // other copy removed it.
        target->SetPreset(own->Preset() ? FindPreset(theirs.Presets(), PresetKey(mine.Presets(), own->Preset()))
                                        : nullptr);
    }
}

// The file as another running copy may have left it, with this copy's own
// changes applied; null when there is no readable file to keep.
std::unique_ptr<TAutopilotDataNew> MergedWithFile(const TAutopilotDataNew& data, const QString& fileName)
{
    // Without remembered texts, own changes cannot be told from the other copy's, so the data is
    // then written as it stands.
    if (!data.KnowsSaved() || !QFile::exists(fileName))
        return nullptr;
    auto theirs = std::make_unique<TAutopilotDataNew>();
    try {
        LoadComponentFromTextFile(*theirs, fileName);
    } catch (const std::exception&) {
        // A damaged file has nothing to keep (it was set aside when read).
        return nullptr;
    }
    // The strategies stay by name: the other copy may know one this one
    // does not.
    theirs->ValidatePresetProps(theirs->Presets());
    ApplyOwnChanges(*theirs, data);
    theirs->SetStreamName(QString());
    return theirs;
}

} // namespace

// Called after a load and after a successful save. It records this container's items, not the
// merged ones: an entity that another copy added to the file is thus not remembered, and the next
// save does not mistake it for one removed here.
void TAutopilotDataNew::RememberSaved()
{
    FSavedPresets = PresetTexts(FPresets);
    FSavedEntities = EntityTexts(*this);
    FKnowsSaved = true;
}

TAutopilotDataNew* AutopilotData()
{
    return GlobalData().get();
}

void LoadAutopilotData()
{
    // Later calls keep the loaded data, unsaved edits included; reading anew takes
    // FreeAutopilotData first.
    if (GlobalData())
        return;
    GlobalData() = std::make_unique<TAutopilotDataNew>();
    LoadAutopilotDataFrom(*GlobalData(), GetUserDataFolder(true));
}

// Takes the newest file that exists and resolves its links. A failure derived from std::exception
// does not reach the caller: it is logged and kept for AutopilotDataLoadError, and the data keeps
// whatever was read.
void LoadAutopilotDataFrom(TAutopilotDataNew& data, const QString& folder)
{
    LoadError().clear();
    const QString current = QDir(folder).filePath(QLatin1String(AutopilotDataFileName));
    const QString previous = QDir(folder).filePath(QLatin1String(AutopilotDataPrevFileName));
    const QString oldest = QDir(folder).filePath(QLatin1String(AutopilotDataOldFileName));
    QString fileName;
    if (QFile::exists(current))
        fileName = current;
    else if (QFile::exists(previous))
        fileName = previous;
    try {
        if (!fileName.isEmpty()) {
            try {
                LoadComponentFromTextFile(data, fileName);
            } catch (...) {
                // Whatever was read is kept, so its presets and strategies
                // must still be resolved.
                data.ValidatePresetProps(data.Presets());
                // Presets and strategies are resolved on the failure path too, since the entities
                // already read still hold only positions and names.
                data.ValidateStrategies();
                throw;
            }
            data.ValidatePresetProps(data.Presets());
            data.ValidateStrategies();
        } else if (QFile::exists(oldest)) {
            fileName = oldest;
            // Reached only when neither newer file exists. The migration saves in the current
            // format, so the next start no longer comes this way.
            MigrateAutopilotData(data, folder);
        }
    } catch (const std::exception& error) {
        // The oldest format is read into a separate object, so a failure there leaves no half-read
        // entity in this container.
        if (fileName != oldest)
            MarkPartlyReadEntity(data, error);
        // The next save would write back only the part that was read: the
        // whole damaged file is kept aside for the user first.
        const QString backup = current + QLatin1String(AutopilotDataBackupSuffix);
        // QFile::copy does not overwrite, so an earlier backup has to go first; only the latest
        // damaged file is kept.
        QFile::remove(backup);
        QFile::copy(fileName, backup);
        LoadError() = TranslateText(SAutopilotDataReadFailed).arg(fileName, backup, QString::fromUtf8(error.what()));
        LogAutopilotDataEvent(LoadError());
    }
    // Also done after a failed read: items lost to the damage are not remembered and so do not
    // count as removed by the user.
    data.RememberSaved();
}

QString AutopilotDataLoadError()
{
    return LoadError();
}

QString TakeAutopilotDataLoadError()
{
    // Hands the message over and empties the store in one step, so that it is reported once.
    return std::exchange(LoadError(), QString());
}

// Does nothing before the data is loaded, so an early call cannot replace the file with an empty
// one.
void SaveAutopilotData()
{
    if (TAutopilotDataNew* data = AutopilotData())
        SaveAutopilotDataTo(*data, GetUserDataFolder(true));
}

void SaveAutopilotDataTo(TAutopilotDataNew& data, const QString& folder)
{
    const QString fileName = QDir(folder).filePath(QLatin1String(AutopilotDataFileName));
    data.SetStreamName(QString());
    try {
        // Another running copy saving at the same moment waits, so that each
        // merges with what the other wrote.
        const TFileMergeLock lock(fileName);
        // Read again inside the lock, which is held until the file is written; a merge prepared
        // earlier could miss what another copy wrote in between.
        const std::unique_ptr<TAutopilotDataNew> merged = MergedWithFile(data, fileName);
        // The merged container goes to the file only: entities another copy added do not appear in
        // this one's data until the next load.
        SaveComponentToTextFile(merged ? *merged : data, fileName);
    } catch (const std::exception& error) {
        LogAutopilotDataEvent(TranslateText(SAutopilotDataWriteFailed).arg(fileName, QString::fromUtf8(error.what())));
        // Passing the error on also skips RememberSaved, so the unsaved changes still count as
        // changes at the next attempt.
        throw;
    }
    data.RememberSaved();
}

void FreeAutopilotData()
{
    GlobalData().reset();
    LoadError().clear();
}

// Converts the oldest file into a container that must still be empty, because the old preset
// positions are looked up in its list. Strategies are found by name, so they have to be loaded
// beforehand.
void MigrateAutopilotData(TAutopilotDataNew& data, const QString& folder)
{
    TAutopilotData old;
    LoadObjectFromFile(QDir(folder).filePath(QLatin1String(AutopilotDataOldFileName)), old);
    // Presets come first and in their old order, which keeps the stored positions valid for the
    // entities below.
    for (int i = 0; i < old.Presets.Count(); ++i)
        data.Presets().Add()->Assign(*old.Presets.GetItem(i));
    const QMetaEnum oldRates = QMetaEnum::fromType<AutopilotOldTypes::TRefreshRateOld>();
    const QMetaEnum rates = QMetaEnum::fromType<TRefreshRate>();
    for (int i = 0; i < old.AutopilotEntities.Count(); ++i) {
        const TAutopilotEntityOld* item = old.AutopilotEntities.Items(i);
        auto entity = std::make_unique<TAutopilotEntity>();
        if (item->PresetIdx() >= 0 && item->PresetIdx() < data.Presets().Count())
            entity->SetPreset(data.Presets().GetItem(item->PresetIdx()));
        if (!item->StrategyName().isEmpty())
            entity->SetStrategy(TAutopilotEntity::FindStrategyByName(item->StrategyName()));
        entity->SetEntityName(item->EntityName());
        // By name: the newer enumeration starts with rr5Mins.
        bool ok = false;
        const int rate = rates.keyToValue(oldRates.valueToKey(item->RefreshRate()), &ok);
        // A rate whose name is missing from the newer enumeration becomes 15 minutes.
        entity->SetRefreshRate(ok ? static_cast<TRefreshRate>(rate) : rr15Mins);
        entity->SetMarketPriority(item->MarketPriority());
        entity->SetIntervalMins(item->IntervalMins());
        entity->SetMaxMarketsPerInterval(item->MaxMarketsPerInterval());
        // The old minimum amount becomes a condition: 2500 gives a volume condition "=> 2500",
        // while 0 meant no limit and adds none.
        if (item->MinMatchedAmt() > 0) {
            auto volume = std::make_unique<TMarketVolumeAPCondition>();
            volume->SetAPCmpKind(ackGreaterThanOrEqual);
            volume->SetVolume(item->MinMatchedAmt());
            entity->AddAPCondition(std::move(volume));
        }
        data.AddAutopilotEntity(std::move(entity));
    }
    // The container has no remembered texts yet, so this save writes it without merging. The old
    // file stays in place.
    SaveAutopilotDataTo(data, folder);
}

// Both formats are registered, as a migration still reads the older classes. The conditions are
// included because entities accept, clone and list them through their registry.
void RegisterAutopilotDataClasses()
{
    RegisterSearchParamsClasses();
    RegisterStreamClass<TAutopilotDataNew>(QStringLiteral("TAutopilotDataNew"));
    RegisterStreamClass<TAutopilotEntity>(QStringLiteral("TAutopilotEntity"));
    RegisterStreamClass<TAutopilotData>(QStringLiteral("TAutopilotData"));
    RegisterStreamClass<TAutopilotEntityOld>(QStringLiteral("TAutopilotEntityOld"));
    RegisterAPConditions();
}
