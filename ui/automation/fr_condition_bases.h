#pragma once

#include <ui/automation/fr_base_rule_frames.h>

#include <memory>

class TAutoMarket;
class TMarketSelectorFrame;
class TSelectionFrame;
class TSelectionIdent;
class TSelectionListLookup;

// The frame of a condition on a market: the market chooser at the top. A
// change of the chooser by the user fires OnChange, then MarketChanged.
class TMarketConditionFrame : public TBaseRuleConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMarketConditionFrame)

public:
    explicit TMarketConditionFrame(QWidget* parent = nullptr);

    void DataToCtrls(TRuleCondition* Condition) override;
    // May raise EMarketSelectorError for a market type nobody knows.
    void CtrlsToData(TRuleCondition* Condition) override;

    TMarketSelectorFrame* MarketSelectorFrame1() const { return FMarketSelector; }

protected:
    // The user chose another market (never while the chooser is filled).
    virtual void MarketChanged() { }

private:
    bool FInUpdate = false;
    TMarketSelectorFrame* FMarketSelector;
};

// The frame of a condition on one selection: below the market chooser the
// selection chooser, whose list follows the chosen market. While another
// market is looked up the chooser is disabled and the frame not ready to
// save.
class TSelectionConditionFrame : public TMarketConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectionConditionFrame)

public:
    explicit TSelectionConditionFrame(QWidget* parent = nullptr);
    ~TSelectionConditionFrame() override;

    bool IsReadyToSave() override;
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TSelectionFrame* SelectionFrame1() const { return FSelectionFrame; }
    const TSelectionListLookup& Lookup() const { return *FLookup; }

protected:
    // Fires OnChange and looks the newly chosen market up, keeping the
    // choice the selection chooser shows; a look-up still running is called
    // off first.
    void MarketChanged() override;
    // The rule's market at the last DataToCtrls, none without one.
    const std::shared_ptr<TAutoMarket>& DefMarket() const { return FDefMarket; }

private:
    bool FInUpdate = false;
    TSelectionFrame* FSelectionFrame;
    std::shared_ptr<TAutoMarket> FDefMarket;
    const std::unique_ptr<TSelectionListLookup> FLookup;
};

// The frame of a condition that compares two selections of one market:
// choosers "Selection A" and "Selection B", both listing the market chosen
// above them. Ready to save when neither is looking up. A leaf frame names
// its condition's second selection.
class TPairedSelectionConditionFrame : public TSelectionConditionFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPairedSelectionConditionFrame)

public:
    explicit TPairedSelectionConditionFrame(QWidget* parent = nullptr);
    ~TPairedSelectionConditionFrame() override;

    bool IsReadyToSave() override;
    void DataToCtrls(TRuleCondition* Condition) override;
    void CtrlsToData(TRuleCondition* Condition) override;

    TSelectionFrame* SelectionFrame2() const { return FSelectionFrame2; }
    const TSelectionListLookup& Lookup2() const { return *FLookup2; }

protected:
    void MarketChanged() override;
    // The condition's second selection; none when it is not of the leaf
    // frame's class.
    virtual TSelectionIdent* SecondSelectionIdent(TRuleCondition* Condition) const = 0;

private:
    bool FInUpdate = false;
    TSelectionFrame* FSelectionFrame2;
    const std::unique_ptr<TSelectionListLookup> FLookup2;
};
