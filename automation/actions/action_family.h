#pragma once

#include <automation/rule_components.h>
#include <automation/rule_idents.h>
#include <automation/rule_links.h>
#include <automation/rule_types.h>

#include <model/date_time.h>
#include <model/exception.h>
#include <model/trading_types.h>

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class IRequest;
class TEventLogEntry;
class TAutoMarket;
class TAutoRule;
class TReadOnlyMarket;
using IEventLogEntry = std::shared_ptr<TEventLogEntry>;

// What every rule action shares: the bases that name a market and a
// selection, the exception of the actions, how an action finds its market
// and selection, how it hands bets to the automated market and waits for
// them, and the common pieces of the descriptions the rules panels show.
//
// Actions run on a thread of the rule pool, on the working copy of their
// rule; descriptions run on the user-interface thread and never wait.

// ---- Stored enumerations ------------------------------------------------------

// The trading model's side and persistence as strategy files name them
// ("btBack", "bpNone"); the program works with ::TBidType and
// ::TBetPersistence, which have the same values.
namespace ActionTypes {
Q_NAMESPACE

enum class TBidType : quint8 { btBack, btLay };
Q_ENUM_NS(TBidType)
enum class TBetPersistence : quint8 { bpNone, bpIP, bpSP };
Q_ENUM_NS(TBetPersistence)

} // namespace ActionTypes

using TBetKinds = TEnumSet<TBetKind>;

// The side and the persistence of the bets an action places, as its
// published properties "BetType" and "BetPersistence" store them.
class TBetTypeSetting {
public:
    TBidType BetType() const { return FBetType; }
    void SetBetType(TBidType value) { FBetType = value; }

protected:
    ActionTypes::TBidType StoredBetType() const { return static_cast<ActionTypes::TBidType>(FBetType); }
    void SetStoredBetType(ActionTypes::TBidType value) { FBetType = static_cast<TBidType>(value); }

private:
    TBidType FBetType = btBack;
};

class TBetPersistenceSetting {
public:
    TBetPersistence BetPersistence() const { return FBetPersistence; }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence = value; }

protected:
    ActionTypes::TBetPersistence StoredBetPersistence() const
    {
        return static_cast<ActionTypes::TBetPersistence>(FBetPersistence);
    }
    void SetStoredBetPersistence(ActionTypes::TBetPersistence value)
    {
        FBetPersistence = static_cast<TBetPersistence>(value);
    }

private:
    TBetPersistence FBetPersistence = bpNone;
};

// Writing an object-valued property copies the given object into the owned
// one.
template <typename T>
void AssignOwned(T& owned, const T* value)
{
    if (value && value != &owned)
        owned.Assign(*value);
}

// ---- Errors ------------------------------------------------------------------------

// The errors of rule actions; the executor stores their message on the rule.
class EActionException : public ExceptionOf<EActionException> {
public:
    using ExceptionOf::ExceptionOf;
};

// "%1" is the action's display name unless stated.
inline constexpr char SActionSelectionNotFound[] = "%1: Unable to find selection.";
inline constexpr char SActionMarketNotDefined[] = "The Market is not defined for the action.";
// "%1": market type, "%2": the error.
inline constexpr char SActionMarketInitError[] = "Unable to initialize the '%1' market. Error: %2";
// "%1": market type.
inline constexpr char SActionMarketUnavail[] = "The '%1' market is not available.";
inline constexpr char SActionMarketMultiAvail[] = "There are multiple '%1' market types for this event.";
inline constexpr char SActionMarketTimedOut[] = "Unable to get the '%1' market. The operation timed out.";
inline constexpr char SMarketSuspended[] = "Market is SUSPENDED.";
inline constexpr char SMarketClosed[] = "Market is CLOSED.";
inline constexpr char SMarketNotActive[] = "Market is NOT ACTIVE.";
// A market a rule acts on that cannot take bets (no automated market).
inline constexpr char SActionMarketNotTrading[] = "%1: The market does not take bets.";
// A placement that ended without an error and without a report line: the
// exchange confirmed no bet.
inline constexpr char SNoBetReported[] = "%1: No bet was placed: the exchange reported none.";

// ---- Waiting -------------------------------------------------------------------------

// How long an action looks for its market and waits for its bet request.
inline constexpr int ActionMarketTimeOutSec = 30;
inline constexpr int ActionRequestWaitMs = 30000;
// The pause between two looks at another market that is not ready yet.
inline constexpr int ActionMarketPollMs = 50;

// ---- Name tables ---------------------------------------------------------------------

// Fills the name tables through the translation routine; the first call
// does it, later ones change nothing. The tables are read through the
// functions below, which fill them on first use as well.
void InitActionTexts();
const std::array<QString, 3>& PersistenceNames(); // "None", "Keep", "Take SP"
const std::array<QString, 2>& GreeningUpPriceNames(); // "Available", "Best Possible"
const std::array<QString, 3>& GreenUpPriceNewNames(); // ... and "Custom"
const std::array<QString, 2>& BooleanNames(); // "No", "Yes"

// The members' abbreviations ("B,L"; "U,M,SSL") in enumeration order.
QString BetTypesToText(TBidTypes types);
QString BetKindsToText(TBetKinds kinds);

// ---- Shared operations -----------------------------------------------------------------

// Returns for "OPEN"; raises EActionException for any other status.
void CheckMarketOpen(const QString& status);
// The market's status, read under its header's lock.
QString MarketStatusOf(TReadOnlyMarket& market);

// "n/a" for an amount not above 0 (within 0.001); otherwise the account
// currency symbol and the amount as "0.##".
QString ActionAmountText(double amount);
// The description's lines: each after CR LF.
void AppendDescrLine(QString& descr, const QString& line);
// "BP: <persistence name>".
QString PersistenceDescrLine(TBetPersistence persistence);
// "Cancel after: <n> sec(s)".
QString FoKDescrLine(int seconds);

// The rule in the strategy: on a working copy the rule it was copied from
// (run-time state and the LastErrorMsg the rules panel shows live there);
// null when neither is held.
std::shared_ptr<TAutoRule> RuleInStrategy(const TAutoRule& rule);

// Waits (on the program's clock, holding no lock) for a bet request of a
// rule and raises its error. A request still running after
// ActionRequestWaitMs is left to finish on its own and the action ends
// without error; a failure it ends with later is written to the
// LastErrorMsg of the rule in the strategy and to the event log.
void WaitForRuleRequest(const TAutoRule& rule, TAutoMarket& market,
    const std::shared_ptr<IRequest>& request);

// The log-entry function of cancel and update requests: each call creates a
// log entry of the rule. Called while the requests are built only.
std::function<IEventLogEntry()> RuleLogEntryFunc(const TAutoRule& rule);

// What a wait for a rule's batch of requests leaves to the execution.
struct TRuleRequestsWait {
    // Every request completed within the wait.
    bool AllDone = true;
    // The requests whose outcome the execution looks at: those that
    // completed within the wait.
    std::vector<std::shared_ptr<IRequest>> Completed;
};

// Waits up to `timeoutMs` (on the program's clock, holding no lock) for
// requests of a rule. A request still running then is left to finish on its
// own; a failure it ends with later reaches the rule as with
// WaitForRuleRequest.
TRuleRequestsWait WaitForRuleRequests(const TAutoRule& rule, TAutoMarket& market,
    const std::vector<std::shared_ptr<IRequest>>& requests, quint32 timeoutMs);

// Places bet lines for a rule (not a trade) with the rule's log entry,
// errors not shown, and waits for the request (WaitForRuleRequest).
void PlaceRuleBets(const TAutoRule& rule, TAutoMarket& market, const QString& betLines,
    bool allowSmallBets, bool fillOrKill, int fillOrKillSeconds);

// ---- The bases ------------------------------------------------------------------------

// A selection picked from a copy of a market's selections: the copy lives
// as long as the pick.
struct TPickedSelection {
    TContenderList Selections;
    TContender* Selection = nullptr;
};

// An action that acts on a market: the rule's own or another of its event.
class TMarketAction : public TRuleAction {
    Q_OBJECT
    Q_PROPERTY(TMarketIdent* MarketIdent READ MarketIdent WRITE SetMarketIdent)
public:
    TMarketAction();
    ~TMarketAction() override;

    TMarketIdent* MarketIdent() const { return FMarketIdent.get(); }
    // Copies the given identifier into the owned one.
    void SetMarketIdent(TMarketIdent* value);

    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;

    // The market the action acts on, or none (no rule, no market of the
    // rule, or the rule pool stopped taking work). Another market is looked
    // up (with requests to the exchange when `allowLookup`) and waited for,
    // 50 ms at a time on the program's clock, until it is initialised or
    // `timeOutSec` seconds have passed; with 0 a market that is not ready at
    // the first look fails at once. Raises EActionException.
    std::shared_ptr<TReadOnlyMarket> GetTargetMarket(bool allowLookup, int timeOutSec) const;
    // The market as descriptions find it: lookups only for an editor copy,
    // no wait, and none on any error.
    std::shared_ptr<TReadOnlyMarket> GetDescrMarket() const;
    // The selection; null raises SActionSelectionNotFound.
    TContender* CheckSelection(TContender* selection) const;
    // The market line of descriptions: empty for the rule's own market,
    // else CR LF and "Market: <type>" ("NONE" without a type).
    QString GetMarketIdentDescr() const;
    // True while another market the action names is still being looked up
    // or initialised (one look, with a lookup asked for); false for the
    // rule's own market and for a market that failed or will not come.
    // Never waits and never raises, so it may run under the rule's locks.
    bool OtherMarketComing() const;
    // The target market of Exec (lookups allowed, 30 s) as an automated
    // market; none when there is none. Raises SActionMarketNotTrading for a
    // market that cannot trade.
    std::shared_ptr<TAutoMarket> GetTradingMarket() const;

protected:
    // Where another market is looked for.
    struct TOtherMarketKey {
        std::shared_ptr<TReadOnlyMarket> Own;
        QString MarketType;
        qint32 EventTypeId = 0;
        qint32 EventId = 0;
        TDateTime StartTime = 0;
    };
    // Fills `key` (always its Own); false for the rule's own market and
    // without one. Raises SActionMarketNotDefined for another market
    // without a type.
    bool OtherMarketKey(TOtherMarketKey& key) const;
    // One look: the market when initialised, none while it is coming;
    // raises for a market that failed or is not (or several times) there.
    std::shared_ptr<TReadOnlyMarket> LookAtOtherMarket(const TOtherMarketKey& key, bool allowLookup) const;
    // Raises EActionException with a message whose "%1" is the display name.
    [[noreturn]] void RaiseNamed(const char* message) const;

private:
    const std::unique_ptr<TMarketIdent> FMarketIdent;
};

// A market action on one selection.
class TSelectionAction : public TMarketAction {
    Q_OBJECT
    Q_PROPERTY(TSelectionIdent* SelectionIdent READ SelectionIdent WRITE SetSelectionIdent)
public:
    TSelectionAction();
    ~TSelectionAction() override;

    TSelectionIdent* SelectionIdent() const { return FSelectionIdent.get(); }
    // Copies the given identifier into the owned one and forgets the cached
    // selection name.
    void SetSelectionIdent(TSelectionIdent* value);

    // False for a selection chosen at run time while none is chosen.
    bool CanExec() override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;

    // Selection id and handicap of the action's selection in the market;
    // false without a market. Raises SActionSelectionNotFound.
    bool GetTargetSelectionKey(TReadOnlyMarket* market, qint32& selectionId, double& handicap) const;
    // A copy of the action's selection; none without a market. Raises
    // SActionSelectionNotFound.
    std::unique_ptr<TContender> GetTargetSelectionCopy(TReadOnlyMarket* market) const;
    // The selection text of descriptions: the last name found, or "unknown";
    // a run-time selection as a link for the rules panel.
    QString GetSelectionDescr() const;
    // The cached name (tests).
    QString CachedSelectionName() const { return FSelectionName.Value(); }
    // The market as descriptions find it, with the action's selection picked
    // from a copy of its selections into `picked`; never raises: none, or no
    // selection, on any error.
    std::shared_ptr<TReadOnlyMarket> GetDescrSelection(TPickedSelection& picked) const;

private:
    const std::unique_ptr<TSelectionIdent> FSelectionIdent;
    // Kept for descriptions; never stored.
    mutable TThreadString FSelectionName;
};

// An action that refers to another rule of its strategy. Files hold the
// link as the rule's index ("LinkedRuleIdx"); the clipboard as the strategy's
// and the rule's Ids ("LinkedRuleId"), so that a paste into another
// strategy links nothing. The linked rule is held weakly: once it is freed
// the action is unlinked.
class TLinkedRuleAction : public TRuleAction {
    Q_OBJECT
public:
    TLinkedRuleAction();
    ~TLinkedRuleAction() override;

    // The linked rule; null when none or when it was freed.
    std::shared_ptr<TAutoRule> LinkedRule() const;
    void SetLinkedRule(const std::shared_ptr<TAutoRule>& rule);
    // The links and what a stream carried for them.
    TRuleLinks& Links() { return *FLinks; }

    void DefineProperties(TFiler& filer) override;
    // Resolves the stored index, then the stored Ids, when no rule is linked;
    // `runtime` is not used.
    void ValidateLinkedRules(bool runtime) override;
    QString GetActionName() const override;
    QString GetActionSettingsFrameClass() const override;
    // "Linked to: <rule name>", or "(none)".
    QString GetActionDescr() const override;

private:
    const std::unique_ptr<TRuleLinks> FLinks;
};

// Picks the action's selection from a copy of the market's selections;
// raises SActionSelectionNotFound.
TPickedSelection PickSelection(const TSelectionAction& action, TReadOnlyMarket& market);

// The selection text of a description for any market action with a
// selection identifier, as TSelectionAction::GetSelectionDescr gives it,
// with `cachedName` as the name kept between descriptions.
QString SelectionDescrOf(const TMarketAction& action, const TSelectionIdent& ident, TThreadString& cachedName);
// The description's market and the identifier's selection picked from a
// copy of its selections, as TSelectionAction::GetDescrSelection.
std::shared_ptr<TReadOnlyMarket> DescrSelectionOf(const TMarketAction& action, const TSelectionIdent& ident,
    TPickedSelection& picked);
// A selection chosen at run time while none is chosen.
bool RuntimeSelectionMissing(const TSelectionIdent& ident);

// Settings-frame class names of the bases.
inline constexpr char MarketActionFrameClass[] = "TMarketActionFrame";
inline constexpr char SelectionActionFrameClass[] = "TSelectionActionFrame";
inline constexpr char LinkedRuleActionFrameClass[] = "TLinkedRuleActionFrame";
