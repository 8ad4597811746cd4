/*
 * Resolves the market and selection a rule action works on, hands its bets to the automated
 * market, and builds the texts that describe it. Execution goes through GetTradingMarket, which
 * polls another market of the event until it is initialised, and then through the selection
 * pickers, which work on a cloned list. Bet requests are waited for with a limit; one that
 * outlasts it gets a hook that reports a late failure to the rule in the strategy, since the
 * working copy may be gone by then. Descriptions take the same lookup path with a zero timeout and
 * turn its exceptions into missing values.
 */
#include <automation/actions/action_family.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/bet_filters.h>
#include <automation/market_lookup.h>
#include <automation/rule_pool.h>

#include <market/bet_requests.h>
#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/account_currency.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <QStringList>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// The arrays are indexed by enumerator value, so their order is part of the contract: bpNone, bpIP
// and bpSP (0, 1, 2) read "None", "Keep" and "Take SP".
struct TActionTexts {
    std::array<QString, 3> Persistence;
    std::array<QString, 2> GreeningUpPrice;
    std::array<QString, 3> GreenUpPriceNew;
    std::array<QString, 2> Boolean;
};

// A function-local static is built on first use, so the tables can be reached from the
// initialisers of other translation units too.
TActionTexts& ActionTexts()
{
    static TActionTexts texts;
    return texts;
}

// Concurrent first callers block until the tables are filled, which is why the accessors can
// return references without a lock. If filling throws, the flag stays unset and the next call
// tries again.
std::once_flag ActionTextsOnce;

// The array position is cast to the enumerator, so `abbrs` must follow enumeration order. The
// output keeps that order however the set was built; an empty set gives an empty string.
template <typename TEnum, std::size_t N>
QString JoinAbbrs(const TEnumSet<TEnum>& set, const std::array<QString, N>& abbrs)
{
    QStringList parts;
    for (std::size_t i = 0; i < N; ++i) {
        if (set.Contains(static_cast<TEnum>(i)))
            parts.append(abbrs[i]);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

std::shared_ptr<TAutoRule> RuleInStrategy(const TAutoRule& rule)
{
    if (std::shared_ptr<TAutoRule> parent = rule.ParentRule())
        return parent;
    // lock() yields null for a rule that no shared_ptr owns, where shared_from_this would throw.
    // The const is cast away because callers write the error message to the rule they get.
    return std::const_pointer_cast<TAutoRule>(rule.weak_from_this().lock());
}

// ---- Name tables -------------------------------------------------------------------

void InitActionTexts()
{
    // The strings are translated here once and kept, so a language switched later does not reach
    // these tables.
    std::call_once(ActionTextsOnce, [] {
        TActionTexts& texts = ActionTexts();
        texts.Persistence = {TranslateText("None"), TranslateText("Keep"), TranslateText("Take SP")};
        texts.GreeningUpPrice = {TranslateText("Available"), TranslateText("Best Possible")};
        texts.GreenUpPriceNew = {TranslateText("Available"), TranslateText("Best Possible"), TranslateText("Custom")};
        texts.Boolean = {TranslateText("No"), TranslateText("Yes")};
    });
}

const std::array<QString, 3>& PersistenceNames()
{
    InitActionTexts();
    return ActionTexts().Persistence;
}

const std::array<QString, 2>& GreeningUpPriceNames()
{
    InitActionTexts();
    return ActionTexts().GreeningUpPrice;
}

const std::array<QString, 3>& GreenUpPriceNewNames()
{
    InitActionTexts();
    return ActionTexts().GreenUpPriceNew;
}

const std::array<QString, 2>& BooleanNames()
{
    InitActionTexts();
    return ActionTexts().Boolean;
}

QString BetTypesToText(TBidTypes types)
{
    return JoinAbbrs(types, BetSideAbbrs());
}

QString BetKindsToText(TBetKinds kinds)
{
    return JoinAbbrs(kinds, BetKindAbbrs());
}

// ---- Shared operations -------------------------------------------------------------

void CheckMarketOpen(const QString& status)
{
    // The comparison is exact and case-sensitive; an empty or unknown status falls through to the
    // "not active" error.
    if (status == QLatin1String("OPEN"))
        return;
    if (status == QLatin1String("SUSPENDED"))
        throw EActionException(TranslateText(SMarketSuspended));
    if (status == QLatin1String("CLOSED"))
        throw EActionException(TranslateText(SMarketClosed));
    throw EActionException(TranslateText(SMarketNotActive));
}

QString MarketStatusOf(TReadOnlyMarket& market)
{
    // The temporary returned by ReadLocked lives to the end of the full expression, so the
    // returned string is built while the lock is still held.
    return market.MarketInfo().ReadLocked()->MarketStatus();
}

QString ActionAmountText(double amount)
{
    // Written as a negated comparison so that NaN also ends up as "n/a", along with zero, negative
    // amounts and 0.001 itself.
    if (!(amount > 0.001))
        return TranslateText("n/a");
    return GetAccountCurrencySymbol() + FormatDecimal2(amount);
}

void AppendDescrLine(QString& descr, const QString& line)
{
    descr += QLatin1String("\r\n");
    descr += line;
}

QString PersistenceDescrLine(TBetPersistence persistence)
{
    // The index is not range-checked: the persistence must be one of the three enumerators. bpSP
    // gives "BP: Take SP" when untranslated.
    return TranslateText("BP: %1").arg(PersistenceNames()[persistence]);
}

QString FoKDescrLine(int seconds)
{
    return TranslateText("Cancel after: %1 sec(s)").arg(seconds);
}

namespace {

// What a placement that ended without an error and without a report line
// shows on its rule: the same as one that placed nothing. Empty for any
// other request.
QString NoBetReportedMessage(const TAutoRule& rule, const IRequest& request)
{
    // The pointer cast gives null for requests that place nothing, such as cancels. A result of
    // blanks alone counts as no report line.
    const auto* place = dynamic_cast<const IPlaceReq*>(&request);
    if (!place || !request.ErrorMsg().isEmpty() || !place->TransRes().trimmed().isEmpty())
        return QString();
    const TRuleAction* action = rule.Action();
    return TranslateText(SNoBetReported).arg(action ? action->GetActionName() : QString());
}

// Hooks a request still running after its wait: its failure goes to the rule
// in the strategy once the request is done; a rule freed meanwhile is left
// alone. Whoever claims the request first reports it: the waiting execution
// when the request has just completed, the market's hook otherwise.
std::shared_ptr<std::atomic<bool>> ReportFailureWhenDone(const TAutoRule& rule, TAutoMarket& market,
    const std::shared_ptr<IRequest>& request)
{
    // Shared by the hook and the waiting caller. exchange(true) returns the previous value, so
    // exactly one side sees false and reports the outcome.
    const auto claimed = std::make_shared<std::atomic<bool>>(false);
    // Held weakly so that a pending request does not keep a deleted rule alive. The strategy's
    // rule is taken now, while the working copy still exists to lead to it.
    const std::weak_ptr<TAutoRule> target = RuleInStrategy(rule);
    const std::weak_ptr<IRequest> weakRequest = request;
    market.ExecAfterRequestProcessed(request, [claimed, target, weakRequest] {
        const std::shared_ptr<IRequest> done = weakRequest.lock();
        // The request is tested before the claim, so a request already freed leaves the flag
        // untouched.
        if (!done || claimed->exchange(true))
            return;
        const std::shared_ptr<TAutoRule> owner = target.lock();
        if (!owner)
            return;
        // The request's own error comes first; the "no bet" text is used only when the request
        // ended without one.
        QString error = done->ErrorMsg();
        if (error.isEmpty())
            error = NoBetReportedMessage(*owner, *done);
        if (error.isEmpty())
            return;
        owner->SetLastErrorMsg(error);
        const IEventLogEntry entry = NewRuleEventLogEntry(*owner);
        entry->SetDescription(error);
        entry->SetDone();
    });
    return claimed;
}

} // namespace

void WaitForRuleRequest(const TAutoRule& rule, TAutoMarket& market,
    const std::shared_ptr<IRequest>& request)
{
    if (!request)
        return;
    // RaiseIfAvail goes first so that a real error wins over the "no bet" message. That message is
    // logged here before it is thrown.
    const auto raiseOutcome = [&] {
        request->RaiseIfAvail();
        const QString message = NoBetReportedMessage(rule, *request);
        if (message.isEmpty())
            return;
        const IEventLogEntry entry = NewRuleEventLogEntry(rule);
        entry->SetDescription(message);
        entry->SetDone();
        throw EActionException(message);
    };
    if (request->WaitFor(ActionRequestWaitMs)) {
        raiseOutcome();
        return;
    }
    // Still running: it finishes on its own. Its failure must not look like
    // success, so it goes to the rule once the request is done.
    const auto claimed = ReportFailureWhenDone(rule, market, request);
    // Covers a request that finishes between the timeout and the hook's registration. Completed()
    // must be tested first: claiming a request that is still running would silence the hook, and
    // its later failure would be lost.
    if (request->Completed() && !claimed->exchange(true))
        raiseOutcome();
}

std::function<IEventLogEntry()> RuleLogEntryFunc(const TAutoRule& rule)
{
    // The rule is captured by reference, so the returned function must not outlive it.
    return [&rule] { return NewRuleEventLogEntry(rule); };
}

// Unlike WaitForRuleRequest this raises nothing for a failed request: failures land in Completed
// too, and the caller has to inspect each entry.
TRuleRequestsWait WaitForRuleRequests(const TAutoRule& rule, TAutoMarket& market,
    const std::vector<std::shared_ptr<IRequest>>& requests, quint32 timeoutMs)
{
    TRuleRequestsWait result;
    result.AllDone = WaitForRequests(requests, timeoutMs);
    for (const std::shared_ptr<IRequest>& request : requests) {
        // Null entries are skipped, so Completed may be shorter than `requests` and its positions
        // need not match.
        if (!request)
            continue;
        if (result.AllDone || request->Completed()) {
            result.Completed.push_back(request);
            continue;
        }
        // With three requests and one still running at the timeout, AllDone is false, two go to
        // Completed and the third gets the hook. If the third finishes right now and the claim
        // succeeds, it joins Completed as well; AllDone stays false.
        const auto claimed = ReportFailureWhenDone(rule, market, request);
        if (request->Completed() && !claimed->exchange(true))
            result.Completed.push_back(request);
    }
    return result;
}

void PlaceRuleBets(const TAutoRule& rule, TAutoMarket& market, const QString& betLines,
    bool allowSmallBets, bool fillOrKill, int fillOrKillSeconds)
{
    const IEventLogEntry entry = NewRuleEventLogEntry(rule);
    const auto request = market.AsyncPlaceBets(betLines, allowSmallBets, fillOrKill, fillOrKillSeconds,
        false, QString(), QString(), QString(), 0, false, entry);
    // An error that arrives within the wait is thrown from here to the caller; a later one reaches
    // the rule through the hook.
    WaitForRuleRequest(rule, market, request);
}

// ---- TMarketAction -------------------------------------------------------------------

TMarketAction::TMarketAction()
    : FMarketIdent(std::make_unique<TMarketIdent>())
{
}

TMarketAction::~TMarketAction() = default;

void TMarketAction::SetMarketIdent(TMarketIdent* value)
{
    // The owned object is overwritten in place, so pointers obtained from MarketIdent() stay
    // valid. Null and self-assignment change nothing.
    AssignOwned(*FMarketIdent, value);
}

QString TMarketAction::GetActionName() const
{
    return TranslateText("Market Action");
}

QString TMarketAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketActionFrameClass);
}

bool TMarketAction::OtherMarketKey(TOtherMarketKey& key) const
{
    TAutoRule* rule = Rule();
    // Own is filled before any return because GetTargetMarket uses it even when the result is
    // false.
    key.Own = rule ? rule->Market() : nullptr;
    if (FMarketIdent->IdentKind() == mikDefault)
        return false;
    key.MarketType = FMarketIdent->OtherMarketType();
    // Checked before the rule's own market, so a missing type raises even for a rule that has no
    // market.
    if (key.MarketType.isEmpty())
        throw EActionException(TranslateText(SActionMarketNotDefined));
    if (!key.Own)
        return false;
    // One read lock spans the three reads, so the values belong to the same header state. The key
    // holds copies, and the polling that follows needs no lock.
    auto info = key.Own->MarketInfo().ReadLocked();
    key.EventTypeId = info->EventTypeId();
    key.EventId = info->EventId();
    key.StartTime = info->MarketStartTime();
    return true;
}

std::shared_ptr<TReadOnlyMarket> TMarketAction::LookAtOtherMarket(const TOtherMarketKey& key,
    bool allowLookup) const
{
    // Starting as loading means that a lookup which sets no state counts as "still coming", not as
    // a failure.
    TMyMarketState state = mmLoading;
    const std::shared_ptr<TAutoMarket> other
        = GetMarketOf(key.EventTypeId, key.EventId, key.MarketType, allowLookup, state, key.StartTime);
    if (other) {
        // A market that is neither initialised nor carrying an error falls through to the final
        // null, which tells the caller to look again.
        if (other->Initialized())
            return other;
        const QString initError = other->InitError();
        if (!initError.isEmpty())
            throw EActionException(TranslateText(SActionMarketInitError).arg(key.MarketType, initError));
    } else if (state == mmUnavail) {
        throw EActionException(TranslateText(SActionMarketUnavail).arg(key.MarketType));
    } else if (state == mmMultiAvail) {
        throw EActionException(TranslateText(SActionMarketMultiAvail).arg(key.MarketType));
    }
    return nullptr;
}

std::shared_ptr<TReadOnlyMarket> TMarketAction::GetTargetMarket(bool allowLookup, int timeOutSec) const
{
    TOtherMarketKey key;
    // False has two meanings: the rule's own market is wanted, or another one is named but the
    // rule has no market to find its event by. Only the first returns Own, which may itself be
    // null.
    if (!OtherMarketKey(key))
        return FMarketIdent->IdentKind() == mikDefault ? key.Own : nullptr;
    // The wait holds no lock, and it ends with the pool: a closing program
    // must not keep a pool thread for 30 s.
    const qint64 started = Clock().MonotonicMs();
    // Widened before multiplying so that a large timeout cannot overflow int.
    const qint64 timeOutMs = static_cast<qint64>(timeOutSec) * 1000;
    for (;;) {
        if (RulePoolClosed())
            return nullptr;
        // The look comes before the time check, so a timeout of 0 still gets one look and then
        // throws without sleeping. With 30 s and 50 ms pauses there are about 600 looks at most.
        if (std::shared_ptr<TReadOnlyMarket> other = LookAtOtherMarket(key, allowLookup))
            return other;
        if (Clock().MonotonicMs() - started >= timeOutMs)
            throw EActionException(TranslateText(SActionMarketTimedOut).arg(key.MarketType));
        // A lookup to be retried, or a market not made yet, is asked for
        // again after the same pause as one that is loading: asking at once
        // would only spin.
        Clock().Sleep(ActionMarketPollMs);
    }
}

bool TMarketAction::OtherMarketComing() const
{
    try {
        TOtherMarketKey key;
        // For the rule's own market the first operand is false and no lookup is started. A null
        // look means the market is on its way.
        return OtherMarketKey(key) && !LookAtOtherMarket(key, true);
    } catch (const std::exception&) {
        // A market that will not come: the execution reports why.
        return false;
    }
}

std::shared_ptr<TReadOnlyMarket> TMarketAction::GetDescrMarket() const
{
    try {
        // The zero timeout turns "not ready yet" into an exception, caught below, so a description
        // never sleeps here.
        return GetTargetMarket(IsDesignTime(), 0);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<TAutoMarket> TMarketAction::GetTradingMarket() const
{
    const std::shared_ptr<TReadOnlyMarket> market = GetTargetMarket(true, ActionMarketTimeOutSec);
    // Null means there is nothing to act on and is passed on without an error, so callers must
    // test for it. A market that exists but cannot trade raises instead.
    if (!market)
        return nullptr;
    auto trading = std::dynamic_pointer_cast<TAutoMarket>(market);
    if (!trading)
        RaiseNamed(SActionMarketNotTrading);
    return trading;
}

TContender* TMarketAction::CheckSelection(TContender* selection) const
{
    if (!selection)
        RaiseNamed(SActionSelectionNotFound);
    return selection;
}

void TMarketAction::RaiseNamed(const char* message) const
{
    throw EActionException(TranslateText(message).arg(GetActionName()));
}

QString TMarketAction::GetMarketIdentDescr() const
{
    // The text brings its own CR LF and is appended directly; passing it to AppendDescrLine would
    // add a second line break.
    if (FMarketIdent->IdentKind() != mikOther)
        return QString();
    const QString type = FMarketIdent->OtherMarketType();
    return QLatin1String("\r\n") + TranslateText("Market") + QLatin1String(": ")
        + (type.isEmpty() ? QStringLiteral("NONE") : TranslateText(type));
}

// ---- TLinkedRuleAction -----------------------------------------------------------------

TLinkedRuleAction::TLinkedRuleAction()
    : FLinks(std::make_unique<TRuleLinks>(*this))
{
}

TLinkedRuleAction::~TLinkedRuleAction() = default;

std::shared_ptr<TAutoRule> TLinkedRuleAction::LinkedRule() const
{
    return FLinks->DesignTimeRule();
}

void TLinkedRuleAction::SetLinkedRule(const std::shared_ptr<TAutoRule>& rule)
{
    FLinks->SetDesignTimeRule(rule);
}

void TLinkedRuleAction::DefineProperties(TFiler& filer)
{
    TRuleAction::DefineProperties(filer);
    FLinks->DefineProperties(filer, false);
}

void TLinkedRuleAction::ValidateLinkedRules(bool runtime)
{
    Q_UNUSED(runtime)
    try {
        FLinks->Validate(false);
    } catch (const std::exception&) {
        // A link that cannot be resolved is no link.
    }
}

QString TLinkedRuleAction::GetActionName() const
{
    return TranslateText("Linked Rule Action");
}

QString TLinkedRuleAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(LinkedRuleActionFrameClass);
}

QString TLinkedRuleAction::GetActionDescr() const
{
    // The shared pointer keeps the linked rule alive between the test and the call to RuleName().
    const std::shared_ptr<TAutoRule> linked = LinkedRule();
    return TranslateText("Linked to: %1").arg(linked ? linked->RuleName() : TranslateText("(none)"));
}

// ---- TSelectionAction -----------------------------------------------------------------

TSelectionAction::TSelectionAction()
    : FSelectionIdent(std::make_unique<TSelectionIdent>(this))
{
    // A new action points at row 1 until another selection is set.
    FSelectionIdent->SetIdentKind(ikByRow);
    FSelectionIdent->SetRow(1);
}

TSelectionAction::~TSelectionAction() = default;

void TSelectionAction::SetSelectionIdent(TSelectionIdent* value)
{
    AssignOwned(*FSelectionIdent, value);
    // Without this, a kind whose name is cached for good would go on showing the previous
    // selection, because SelectionDescrOf skips the lookup when it has a name.
    FSelectionName.SetValue(QString());
}

bool TSelectionAction::CanExec()
{
    if (RuntimeSelectionMissing(*FSelectionIdent))
        return false;
    return TMarketAction::CanExec();
}

QString TSelectionAction::GetActionName() const
{
    return TranslateText("Selection Action");
}

QString TSelectionAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionActionFrameClass);
}

TPickedSelection PickSelection(const TSelectionAction& action, TReadOnlyMarket& market)
{
    TPickedSelection picked;
    // Selection points into this cloned list, so the struct must be kept for as long as the
    // pointer is used.
    picked.Selections = CloneMarketSelections(&market);
    picked.Selection = action.CheckSelection(
        action.SelectionIdent()->GetSelection(&market, picked.Selections, true));
    return picked;
}

bool TSelectionAction::GetTargetSelectionKey(TReadOnlyMarket* market, qint32& selectionId,
    double& handicap) const
{
    if (!market)
        return false;
    const TPickedSelection picked = PickSelection(*this, *market);
    // The outputs are written only once a selection is found; on false or an exception they keep
    // the caller's values.
    selectionId = picked.Selection->ContenderId();
    handicap = picked.Selection->Handicap();
    return true;
}

std::unique_ptr<TContender> TSelectionAction::GetTargetSelectionCopy(TReadOnlyMarket* market) const
{
    if (!market)
        return nullptr;
    const TPickedSelection picked = PickSelection(*this, *market);
    // The picked list dies with this function, so the contender is copied into an object the
    // caller owns.
    auto copy = std::make_unique<TContender>();
    copy->Assign(*picked.Selection);
    return copy;
}

std::shared_ptr<TReadOnlyMarket> TSelectionAction::GetDescrSelection(TPickedSelection& picked) const
{
    return DescrSelectionOf(*this, *FSelectionIdent, picked);
}

QString TSelectionAction::GetSelectionDescr() const
{
    return SelectionDescrOf(*this, *FSelectionIdent, FSelectionName);
}

std::shared_ptr<TReadOnlyMarket> DescrSelectionOf(const TMarketAction& action, const TSelectionIdent& ident,
    TPickedSelection& picked)
{
    // Cleared first so that a reused struct cannot return a stale pointer when there is no market.
    picked.Selection = nullptr;
    std::shared_ptr<TReadOnlyMarket> market = action.GetDescrMarket();
    if (!market)
        return nullptr;
    try {
        picked.Selections = CloneMarketSelections(market.get());
        picked.Selection = ident.GetSelection(market.get(), picked.Selections, false);
    } catch (const std::exception&) {
        // The market is still returned, so a caller can tell "no selection" from "no market".
        picked.Selection = nullptr;
    }
    return market;
}

QString SelectionDescrOf(const TMarketAction& action, const TSelectionIdent& ident, TThreadString& cachedName)
{
    QString name = cachedName.Value();
    const TIdentKind kind = ident.IdentKind();
    // For these kinds a cached name is final. Other kinds, such as ikByRow, are looked up for each
    // description, since the same identifier may lead to another selection later.
    const bool fixed = kind == ikByName || kind == ikByPosActualSP || kind == ikByStallDraw
        || kind == ikBySaddlecloth;
    if (name.isEmpty() || !fixed) {
        // A failed lookup keeps the old name.
        TPickedSelection picked;
        DescrSelectionOf(action, ident, picked);
        if (picked.Selection) {
            name = picked.Selection->GetSelectionNameToDraw();
            cachedName.SetValue(name);
        }
    }
    // Set after the cache was written, so "unknown" is never stored and the next description looks
    // again.
    if (name.isEmpty())
        name = TranslateText("unknown");
    // A run-time selection is shown as a link carrying the property name; while none is found, the
    // link text is "unknown".
    if (kind == ikAtRuntime)
        return QStringLiteral("<a propname=\"SelectionIdent\">%1</a>").arg(name.trimmed());
    return name;
}

bool RuntimeSelectionMissing(const TSelectionIdent& ident)
{
    // TSelectionAction::CanExec uses this to hold the action back until a name has been chosen;
    // other identifier kinds pass.
    return ident.IdentKind() == ikAtRuntime && ident.RuntimeName().isEmpty();
}
