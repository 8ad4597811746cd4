#pragma once

#include <model/persistent.h>

// The shares of the chart panes, saved with the indicators: one ratio per
// pane, in pane order.

class TRatio : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    // Left out of a stream when 0.
    Q_PROPERTY(double Value MEMBER FValue)

public:
    TRatio() = default;

    double Value() const { return FValue; }
    void SetValue(double value) { FValue = value; }

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    double FValue = 0;
};

class TRatios : public TStreamedCollection<TRatio> { };

class TRatioHolder : public TComponent {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRatioHolder)
    Q_PROPERTY(TStreamCollection* Ratios READ RatiosCollection)

public:
    explicit TRatioHolder(QObject* owner = nullptr);
    ~TRatioHolder() override;

    TRatios& Ratios() { return FRatios; }
    const TRatios& Ratios() const { return FRatios; }
    // Copies the items.
    void SetRatios(const TRatios& ratios) { FRatios.Assign(ratios); }

    using TStreamable::Assign;
    void Assign(const TStreamable& source) override;

private:
    TStreamCollection* RatiosCollection() { return &FRatios; }

    TRatios FRatios;
};
