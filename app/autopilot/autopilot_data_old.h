/*
 * Models the oldest saved data as objects the streams can fill. A container holds two collections,
 * presets and entities, and an entity refers to its preset by index and to its strategy by name,
 * so nothing here points at live objects. Settings travel as declared properties, while the index
 * and the strategy name have no setter and are left to DefineProperties.
 */
#pragma once

#include <app/selector/search_params.h>
#include <app/autopilot/autopilot_data.h>

// The oldest file of the autopilot, "AutopilotData.dat": read once to migrate.

namespace AutopilotOldTypes {
// The numbers differ from the newer enum: 15 minutes is 0 here but 1 there, where 0 means 5
// minutes. Convert by name, not by casting the value.
Q_NAMESPACE
enum TRefreshRateOld { rr15Mins, rr30Mins, rr1Hour };
Q_ENUM_NS(TRefreshRateOld)
} // namespace AutopilotOldTypes

class TAutopilotEntityOld : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(QString EntityName READ EntityName WRITE SetEntityName)
    Q_PROPERTY(AutopilotOldTypes::TRefreshRateOld RefreshRate READ RefreshRate WRITE SetRefreshRate)
    Q_PROPERTY(double MinMatchedAmt READ MinMatchedAmt WRITE SetMinMatchedAmt)
    Q_PROPERTY(AutopilotTypes::TMarketPriority MarketPriority READ MarketPriority WRITE SetMarketPriority)
    Q_PROPERTY(AutopilotTypes::TIntervalDuration IntervalMins READ IntervalMins WRITE SetIntervalMins)
    Q_PROPERTY(int MaxMarketsPerInterval READ MaxMarketsPerInterval WRITE SetMaxMarketsPerInterval)
    Q_CLASSINFO("default:MarketPriority", "mpGreaterVolume")
    Q_CLASSINFO("default:IntervalMins", "id30Mins")
    Q_CLASSINFO("default:MaxMarketsPerInterval", "10")
public:
    TAutopilotEntityOld() = default;

    const QString& EntityName() const { return FEntityName; }
    void SetEntityName(const QString& value) { FEntityName = value; }
    AutopilotOldTypes::TRefreshRateOld RefreshRate() const { return FRefreshRate; }
    void SetRefreshRate(AutopilotOldTypes::TRefreshRateOld value) { FRefreshRate = value; }
    // TAutopilotEntity has no property for this amount.
    double MinMatchedAmt() const { return FMinMatchedAmt; }
    void SetMinMatchedAmt(double value) { FMinMatchedAmt = value; }
    TMarketPriority MarketPriority() const { return FMarketPriority; }
    void SetMarketPriority(TMarketPriority value) { FMarketPriority = value; }
    TIntervalDuration IntervalMins() const { return FIntervalMins; }
    void SetIntervalMins(TIntervalDuration value) { FIntervalMins = value; }
    int MaxMarketsPerInterval() const { return FMaxMarketsPerInterval; }
    void SetMaxMarketsPerInterval(int value) { FMaxMarketsPerInterval = value; }
    int PresetIdx() const { return FPresetIdx; }
    const QString& StrategyName() const { return FStrategyName; }

    void DefineProperties(TFiler& filer) override;

private:
    QString FEntityName;
    // Needs its qualifier: a bare rr15Mins is the newer enum's value, which does not convert to
    // this type.
    AutopilotOldTypes::TRefreshRateOld FRefreshRate = AutopilotOldTypes::rr15Mins;
    double FMinMatchedAmt = 0;
    // This default and the next two repeat the class infos above; change them together.
    TMarketPriority FMarketPriority = mpGreaterVolume;
    TIntervalDuration FIntervalMins = id30Mins;
    int FMaxMarketsPerInterval = 10;
    // Stays -1 until an index has been read.
    int FPresetIdx = -1;
    QString FStrategyName;
};

class TAutopilotEntities : public TStreamedCollection<TAutopilotEntityOld> {
};

class TAutopilotData : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(TStreamCollection* Presets READ PresetsCollection)
    Q_PROPERTY(TStreamCollection* AutopilotEntities READ EntitiesCollection)
public:
    TAutopilotData() = default;

    TPresets Presets;
    TAutopilotEntities AutopilotEntities;

private:
    // Hands out the address of a member, so the container keeps ownership and the pointer lasts as
    // long as it does.
    TStreamCollection* PresetsCollection() { return &Presets; }
    TStreamCollection* EntitiesCollection() { return &AutopilotEntities; }
};
