#pragma once

#include <automation/rule_idents.h>

#include <memory>

class TAutoMarket;
class TGetMarketTask;
class TSelectionFrame;

// Keeps a selection chooser's list in step with the market a rule names:
// the rule's own market at once, another market of its event once it has
// been looked up in the background. While a look-up runs the chooser is
// disabled and the owner's in-update flag is set; only the newest look-up's
// answer reaches the chooser, and none reaches it once this object is gone.
// User-interface thread only.
class TSelectionListLookup {
public:
    // `inUpdate`: the owner's flag, set while a look-up runs; it must
    // outlive this object.
    TSelectionListLookup(TSelectionFrame* chooser, bool& inUpdate);
    ~TSelectionListLookup();
    TSelectionListLookup(const TSelectionListLookup&) = delete;
    TSelectionListLookup& operator=(const TSelectionListLookup&) = delete;

    // Calls off a running look-up and starts one for `market` (resolved
    // against `defMarket`, the rule's market or none); once it answers, the
    // chooser lists that market's selections and shows `selection`. The rule's
    // own market answers before this returns. An error while starting leaves
    // the chooser enabled and passes on.
    void Start(const std::shared_ptr<TAutoMarket>& defMarket, const TMarketIdent& market,
        const TSelectionIdent& selection);
    // The choice to keep across a change of market: the chooser's, or while
    // a look-up runs (the chooser still shows the list before it) the one
    // the look-up is to show.
    void CurrentChoice(TSelectionIdent& selection) const;
    // Calls off a running look-up; the chooser stays as it is.
    void Cancel();

    // A look-up is running: the chooser waits for its list.
    bool Pending() const;
    // The identifiers of the running or last look-up.
    const TMarketIdent& MarketIdent() const { return *FMarketIdent; }
    const TSelectionIdent& SelectionIdent() const { return *FSelectionIdent; }
    // The running task (tests), none once answered.
    const std::shared_ptr<TGetMarketTask>& Task() const { return FTask; }

private:
    void Answered(const std::shared_ptr<TAutoMarket>& market);
    void SetIdle();

    TSelectionFrame* FChooser;
    bool& FInUpdate;
    const std::unique_ptr<TMarketIdent> FMarketIdent;
    const std::unique_ptr<TSelectionIdent> FSelectionIdent;
    std::shared_ptr<TGetMarketTask> FTask;
    // Answers hold it weakly: gone, the answer has nobody to go to.
    const std::shared_ptr<TSelectionListLookup*> FSelf;
};
