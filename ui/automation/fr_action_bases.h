#pragma once

#include <ui/automation/fr_base_rule_frames.h>

#include <memory>

class TAutoMarket;
class TMarketSelectorFrame;
class TSelectionFrame;
class TSelectionListLookup;

// The frame of an action on a market: the market chooser at the top.
class TMarketActionFrame : public TBaseRuleActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketActionFrame)

public:
    explicit TMarketActionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleAction* Action) override;
    // May raise EMarketSelectorError for a market type nobody knows.
    void CtrlsToData(TRuleAction* Action) override;

    TMarketSelectorFrame* MarketSelectorFrame1() const { return FMarketSelector; }

protected:
    // The user chose another market (never while the chooser is filled).
    virtual void MarketChanged() { }

private:
    TMarketSelectorFrame* FMarketSelector;
};

// The frame of an action on one selection: below the market chooser the
// selection chooser, whose list follows the chosen market. While another
// market is looked up the chooser is disabled and the frame not ready to
// save.
class TSelectionActionFrame : public TMarketActionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionActionFrame)

public:
    explicit TSelectionActionFrame(QWidget* parent = nullptr);
    ~TSelectionActionFrame() override;

    bool IsReadyToSave() override;
    void DataToCtrls(TRuleAction* Action) override;
    void CtrlsToData(TRuleAction* Action) override;

    TSelectionFrame* SelectionFrame1() const { return FSelectionFrame; }
    // The look-up of the chooser's list (tests).
    const TSelectionListLookup& Lookup() const { return *FLookup; }

protected:
    // Looks the newly chosen market up, keeping the choice the selection
    // chooser shows; a look-up still running is called off first.
    void MarketChanged() override;

private:
    bool FInUpdate = false;
    TSelectionFrame* FSelectionFrame;
    // The rule's market, none without one.
    std::shared_ptr<TAutoMarket> FDefMarket;
    const std::unique_ptr<TSelectionListLookup> FLookup;
};
