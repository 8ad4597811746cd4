#pragma once

#include <app/selector/search_params.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/persistent.h>
#include <model/stream_class_registry.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// The autopilot's saved rules: entities that say which markets to look for
// (a selector preset), which of them to accept (conditions), which strategy
// to give them and how often and how many; the container that keeps them
// with the selector's presets in one file. User-interface thread only; a
// pass of the run works on copies.

class TAutoStrategy;
class TAutopilotEntity;
class TAutopilotDataNew;

namespace AutopilotTypes {
Q_NAMESPACE
enum TRefreshRate { rr5Mins, rr15Mins, rr30Mins, rr1Hour };
Q_ENUM_NS(TRefreshRate)
enum TMarketPriority { mpGreaterVolume, mpLesserVolume };
Q_ENUM_NS(TMarketPriority)
enum TIntervalDuration { id5Mins, id10Mins, id15Mins, id20Mins, id30Mins, id60Mins, id120Mins };
Q_ENUM_NS(TIntervalDuration)
} // namespace AutopilotTypes

using AutopilotTypes::TIntervalDuration;
using AutopilotTypes::TMarketPriority;
using AutopilotTypes::TRefreshRate;
using enum AutopilotTypes::TIntervalDuration;
using enum AutopilotTypes::TMarketPriority;
using enum AutopilotTypes::TRefreshRate;

// Minutes between two passes of an entity; minutes of one slot.
int RefreshRateMinutes(TRefreshRate rate);
int IntervalMinutes(TIntervalDuration duration);

inline constexpr char AutopilotDataFileName[] = "AutopilotDataNew2.dat";
inline constexpr char AutopilotDataPrevFileName[] = "AutopilotDataNew.dat";
inline constexpr char AutopilotDataOldFileName[] = "AutopilotData.dat";
inline constexpr char AutopilotDataBackupSuffix[] = ".bak";
inline constexpr char SUnknownAPConditionType[] = "Unknown autopilot condition type.";
inline constexpr char SAutopilotDataReadFailed[] = "\"%1\" could not be read and was kept as \"%2\": %3";
inline constexpr char SAutopilotDataWriteFailed[] = "\"%1\" could not be written: %2";

// ---- Market records the run hands to the conditions --------------------------

// One runner of a found market with its prices.
class TAPSelection : public TContender {
public:
    TAPSelection() = default;
};

// One found market.
struct TAPMarketData {
    qint32 ExchangeId = 0;
    qint32 MarketId = 0;
    // Event name, " - ", "hh:nn", a blank and the market's own name.
    QString MarketName;
    TDateTime MarketStartTime = 0;
    double TotalMatched = 0;
    qint32 CompId = 0;
    QString CompName;
    qint32 EventTypeId = 0;
    QString EventTypeName;
    qint32 EventId = 0;
    QString EventName;
    // Filled only when a condition needs the runners.
    std::vector<std::unique_ptr<TAPSelection>> APSelections;
};

// ---- Conditions -----------------------------------------------------------------

// The base of the autopilot conditions: a component owned by its entity.
class TCustomAPCondition : public TComponent {
    Q_OBJECT
public:
    TCustomAPCondition();

    TAutopilotEntity* Entity() const { return FEntity; }

    // Whether Check needs the market's runners and prices.
    virtual bool SelectionDataRequired() const { return false; }
    // Whether the market satisfies the condition; may raise EAPCondException.
    virtual bool Check(TAPMarketData* data) = 0;
    // One line describing the condition with its parameters.
    virtual QString GetDisplayStr() const = 0;
    // The kind's name, the same for every instance: menu caption and key.
    virtual QString GetConditionName() const = 0;
    // The class name of the editor frame; the manager window maps it to a
    // frame, so no widget is named here.
    virtual QString GetAPConditionFrameClass() const { return QStringLiteral("TBaseAPConditionFrame"); }

private:
    friend class TAutopilotEntity;
    TAutopilotEntity* FEntity = nullptr;
};

// Registry of condition classes, in registration order.
struct TAPConditionClass {
    QString ClassName;
    const QMetaObject* MetaObject = nullptr;
    std::unique_ptr<TCustomAPCondition> (*Create)() = nullptr;
};
// Appends the class once; RegisterAPConditionClass also registers it with
// the object streams.
void AddAPConditionClass(const QString& className, const QMetaObject* metaObject,
                         std::unique_ptr<TCustomAPCondition> (*create)());
template <typename T>
void RegisterAPConditionClass(const QString& className)
{
    RegisterStreamClass<T>(className);
    AddAPConditionClass(className, &T::staticMetaObject,
                        []() -> std::unique_ptr<TCustomAPCondition> { return std::make_unique<T>(); });
}
const std::vector<TAPConditionClass>& APConditionClasses();
// True for a selection-level class, false for a market-level one; raises
// ERuleException "Unknown autopilot condition type." otherwise.
bool IsSelectionAPConditionClass(const QMetaObject* metaObject);
// Appends the names of the wanted kinds, registration order, empty names left out.
void GetAPConditionNames(QStringList& list, bool marketConditions, bool selectionConditions);
// The class whose condition name equals `name` exactly; null when none.
const TAPConditionClass* FindAPConditionClass(const QString& name);
// A new instance of the condition's own class (null for an unregistered one).
std::unique_ptr<TCustomAPCondition> CloneAPCondition(const TCustomAPCondition& source);

// ---- Entity ------------------------------------------------------------------------

class TAutopilotEntity : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString EntityName READ EntityName WRITE SetEntityName)
    Q_PROPERTY(AutopilotTypes::TRefreshRate RefreshRate READ RefreshRate WRITE SetRefreshRate)
    Q_PROPERTY(AutopilotTypes::TMarketPriority MarketPriority READ MarketPriority WRITE SetMarketPriority)
    Q_PROPERTY(bool AutoStart READ AutoStart WRITE SetAutoStart)
    Q_PROPERTY(AutopilotTypes::TIntervalDuration IntervalMins READ IntervalMins WRITE SetIntervalMins)
    Q_PROPERTY(int MaxMarketsPerInterval READ MaxMarketsPerInterval WRITE SetMaxMarketsPerInterval)
    Q_CLASSINFO("default:MarketPriority", "mpGreaterVolume")
    Q_CLASSINFO("default:IntervalMins", "id30Mins")
    Q_CLASSINFO("default:MaxMarketsPerInterval", "10")
public:
    explicit TAutopilotEntity(QObject* owner = nullptr);
    ~TAutopilotEntity() override;

    const QString& EntityName() const { return FEntityName; }
    void SetEntityName(const QString& value) { FEntityName = value; }
    TRefreshRate RefreshRate() const { return FRefreshRate; }
    void SetRefreshRate(TRefreshRate value) { FRefreshRate = value; }
    TMarketPriority MarketPriority() const { return FMarketPriority; }
    void SetMarketPriority(TMarketPriority value) { FMarketPriority = value; }
    bool AutoStart() const { return FAutoStart; }
    void SetAutoStart(bool value) { FAutoStart = value; }
    TIntervalDuration IntervalMins() const { return FIntervalMins; }
    void SetIntervalMins(TIntervalDuration value) { FIntervalMins = value; }
    int MaxMarketsPerInterval() const { return FMaxMarketsPerInterval; }
    void SetMaxMarketsPerInterval(int value) { FMaxMarketsPerInterval = value; }

    // Not owned: a preset of the container's collection.
    TPreset* Preset() const { return FPreset; }
    void SetPreset(TPreset* value) { FPreset = value; }
    // Held weakly: a strategy that leaves the program leaves the entity too.
    std::shared_ptr<TAutoStrategy> Strategy() const { return FStrategy.lock(); }
    void SetStrategy(const std::shared_ptr<TAutoStrategy>& value) { FStrategy = value; }
    bool HasStrategy(const TAutoStrategy* strategy) const;

    // Read only in part from a damaged file: conditions may be missing, so
    // it is never started by itself (its AutoStart is off) until the trader
    // has looked at it and saved it.
    bool PartlyRead() const { return FPartlyRead; }
    void SetPartlyRead(bool value) { FPartlyRead = value; }

    bool Active() const { return FActive; }
    // Switching on makes the entity due at once.
    void SetActive(bool value);
    TDateTime LastCheckTime() const { return FLastCheckTime; }
    void SetLastCheckTime(TDateTime value) { FLastCheckTime = value; }

    int PresetIdx() const { return FPresetIdx; }
    const QString& LoadedStrategyName() const { return FStrategyName; }

    int APConditionCount() const { return static_cast<int>(FConditions.size()); }
    TCustomAPCondition* GetAPCondition(int index) const { return FConditions.at(static_cast<std::size_t>(index)).get(); }
    // Takes ownership; null is ignored.
    void AddAPCondition(std::unique_ptr<TCustomAPCondition> condition);
    // Moves a condition; the index is clamped to the list.
    void SetAPConditionIndex(TCustomAPCondition* condition, int newIndex);
    // Frees the condition when the entity holds it.
    void RemoveAPCondition(TCustomAPCondition* condition);
    void ClearAPConditions();

    // The owning container (set when added), for the preset's index.
    TAutopilotDataNew* Container() const { return FContainer; }

    void ValidatePresetProp(const TPresets& presets);
    void ValidateStrategy();
    // The first strategy of the program's list with exactly this name.
    static std::shared_ptr<TAutoStrategy> FindStrategyByName(const QString& name);

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;
    void DefineProperties(TFiler& filer) override;
    QList<TStreamable*> StreamChildren() const override;
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    bool AcceptsStreamChildClass(const QString& className) const override;

private:
    friend class TAutopilotDataNew;
    QString FEntityName;
    TRefreshRate FRefreshRate = rr15Mins;
    TMarketPriority FMarketPriority = mpGreaterVolume;
    bool FAutoStart = false;
    TIntervalDuration FIntervalMins = id30Mins;
    int FMaxMarketsPerInterval = 10;
    TPreset* FPreset = nullptr;
    std::weak_ptr<TAutoStrategy> FStrategy;
    bool FActive = false;
    bool FPartlyRead = false;
    TDateTime FLastCheckTime = 0;
    int FPresetIdx = -1;
    QString FStrategyName;
    TAutopilotDataNew* FContainer = nullptr;
    std::vector<std::unique_ptr<TCustomAPCondition>> FConditions;
};

// ---- Container ------------------------------------------------------------------------

class TAutopilotDataNew : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TStreamCollection* Presets READ PresetsCollection)
public:
    explicit TAutopilotDataNew(QObject* owner = nullptr);
    ~TAutopilotDataNew() override;

    TPresets& Presets() { return FPresets; }
    const TPresets& Presets() const { return FPresets; }

    int AutopilotEntityCount() const { return static_cast<int>(FEntities.size()); }
    TAutopilotEntity* GetAutopilotEntity(int index) const { return FEntities.at(static_cast<std::size_t>(index)).get(); }
    // Takes ownership; null is ignored.
    TAutopilotEntity* AddAutopilotEntity(std::unique_ptr<TAutopilotEntity> entity);
    void RemoveAutopilotEntity(TAutopilotEntity* entity);

    void ValidatePresetProps(const TPresets& presets);
    void ValidateStrategies();

    // What the notices do: drop the references, then save.
    void PresetRemoved(const TPreset* preset);
    void StrategyRemoved(const TAutoStrategy* strategy);

    QList<TStreamable*> StreamChildren() const override;
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    bool AcceptsStreamChildClass(const QString& className) const override;

    // The presets and entities as this copy of the program last read or
    // wrote them, each by its name: what it changed since is what a save
    // applies to the file, which another running copy may have written.
    using TSavedTexts = std::map<std::pair<QString, int>, QByteArray>;
    void RememberSaved();
    // Whether it has read or written the file (a container made in memory
    // has nothing to compare, and its save writes it as it is).
    bool KnowsSaved() const { return FKnowsSaved; }
    const TSavedTexts& SavedPresets() const { return FSavedPresets; }
    const TSavedTexts& SavedEntities() const { return FSavedEntities; }

private:
    TStreamCollection* PresetsCollection() { return &FPresets; }

    TPresets FPresets;
    std::vector<std::unique_ptr<TAutopilotEntity>> FEntities;
    TSavedTexts FSavedPresets;
    TSavedTexts FSavedEntities;
    bool FKnowsSaved = false;
};

// The program's container: null until LoadAutopilotData.
TAutopilotDataNew* AutopilotData();
// Creates and reads the container from the user data folder (nothing when it
// exists): the newest file, else the previous one, else a migration of the
// oldest. A file that cannot be read is kept beside it as
// "AutopilotDataNew2.dat.bak" before anything can overwrite it, and logged;
// the failure text stays for AutopilotDataLoadError.
void LoadAutopilotData();
void LoadAutopilotDataFrom(TAutopilotDataNew& data, const QString& folder);
// The failure of the last load, "" when it read well; TakeAutopilotDataLoadError
// hands it over once (to be shown) and clears it.
QString AutopilotDataLoadError();
QString TakeAutopilotDataLoadError();
// Writes "AutopilotDataNew2.dat" (nothing when the container does not
// exist); the old file stays whole on failure. Raises on failure. What the
// file holds then is kept, with this copy's own additions, changes and
// removals since it last read or wrote it applied to it.
void SaveAutopilotData();
void SaveAutopilotDataTo(TAutopilotDataNew& data, const QString& folder);
// Program end (and tests).
void FreeAutopilotData();
// Reads the oldest format into `data` (empty) and writes the newest.
void MigrateAutopilotData(TAutopilotDataNew& data, const QString& folder);

// Registers the classes of the container and of the older format with the
// object streams (once, at start-up); the conditions register theirs.
void RegisterAutopilotDataClasses();
