#include <automation/actions/green_up_actions.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/bet_filters.h>

#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/clock.h>
#include <model/event_log.h>
#include <model/translation.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

// Releases the strategy pass at the latest when the execution ends, however
// it ends; Now releases it earlier.
class TPassRelease {
public:
    explicit TPassRelease(const std::shared_ptr<IWaitIntf>& wait)
        : FWait(wait)
    {
    }
    ~TPassRelease() { Now(); }
    TPassRelease(const TPassRelease&) = delete;
    TPassRelease& operator=(const TPassRelease&) = delete;

    void Now()
    {
        if (FWait && !FDone)
            FWait->StopWaiting();
        FDone = true;
    }

private:
    const std::shared_ptr<IWaitIntf> FWait;
    bool FDone = false;
};

// Waits for the cancel requests of a green-up; their outcome is not looked
// at. False when some were still in process after the wait: the rule's log
// says so, and the caller works its bets out again.
bool WaitForGreenUpCancels(const TAutoRule& rule, TAutoMarket& market, const TRequestList& requests,
    const QString& actionName)
{
    if (requests.empty())
        return true;
    if (WaitForRuleRequests(rule, market, requests, GreenUpCancelWaitMs).AllDone)
        return true;
    const IEventLogEntry entry = NewRuleEventLogEntry(rule);
    entry->SetDescription(TranslateText(SGreenUpCancelsLate).arg(actionName).arg(GreenUpCancelWaitMs));
    entry->SetDone();
    return false;
}

// A bet matched while its cancel ran is in no list yet (the market took in
// only what the cancel report says was cancelled): with a client the bets
// are read again, and the hedge is worked out from that read. A read that
// does not come in time leaves the lists as the cancels left them.
void ReadBetsAfterCancels(TAutoMarket& market)
{
    if (!market.BFAPI())
        return;
    const TDateTime asked = Clock().Now();
    market.AsyncRefreshBetsInternal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GreenUpCancelWaitMs);
    while (market.BetsReadStart() < asked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// What differs between the two green-ups: the lines of the bets as they
// stand now (empty: nothing to place), the cancel step and the request.
struct TGreenUpSteps {
    std::function<QString(TAutoMarket&)> Lines;
    std::function<std::optional<TRequestList>(const std::shared_ptr<TAutoMarket>&)> Cancel;
    std::function<IRequestPtr(TAutoMarket&, const QString&, const IEventLogEntry&)> Place;
};

// A green-up execution: the pass released at once without the cancel step,
// else once the cancels are queued; after cancels the lines are worked out
// again from the bets as they stand then, so that a part matched while its
// cancel ran (in time or late) is hedged too.
void RunGreenUp(const TMarketAction& action, bool cancelBets, const std::shared_ptr<IWaitIntf>& wait,
    const TGreenUpSteps& steps)
{
    TPassRelease release(wait);
    if (!cancelBets)
        release.Now();
    const TAutoRule* rule = action.Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = action.GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    QString lines = steps.Lines(*market);
    // Nothing is cancelled when no bet is needed.
    if (lines.isEmpty())
        return;
    if (cancelBets) {
        const std::optional<TRequestList> cancels = steps.Cancel(market);
        release.Now();
        if (cancels && !cancels->empty()) {
            if (WaitForGreenUpCancels(*rule, *market, *cancels, action.GetActionName()))
                ReadBetsAfterCancels(*market);
            lines = steps.Lines(*market);
            if (lines.isEmpty())
                return;
        }
    }
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    WaitForRuleRequest(*rule, *market, steps.Place(*market, lines, entry));
}

QString CancelDescrLine(bool cancelBets)
{
    return TranslateText("Cancel: %1").arg(BooleanNames()[cancelBets ? 1 : 0]);
}

} // namespace

QString GreenUpLine(const TSelectionGreenUpInfo& info, TBetPersistence persistence)
{
    const TGreenUpBet& bet = info.GreenUpBet;
    return EncodePlaceInstruction(info.SelectionId, bet.BetType, persistence, bet.Odds, bet.Stake, info.Handicap,
        bcE, 0);
}

// ---- TGreenUpSelectionAction -------------------------------------------------------------

TGreenUpSelectionAction::TGreenUpSelectionAction()
    : FCustomPrice(std::make_unique<TPriceIdent>())
{
}

TGreenUpSelectionAction::~TGreenUpSelectionAction() = default;

void TGreenUpSelectionAction::SetCustomPrice(TPriceIdent* value)
{
    AssignOwned(*FCustomPrice, value);
}

void TGreenUpSelectionAction::SetGreenUpPrice(::TGreeningUpPrice value)
{
    if (value == FGreenUpPrice)
        return;
    FGreenUpPrice = value;
    FGreenUpPriceNew = value == gpTheBestPossible ? gpnBest : gpnAvail;
}

PLConditionTypes::TGreenUpPriceNew TGreenUpSelectionAction::StoredGreenUpPriceNew() const
{
    return static_cast<PLConditionTypes::TGreenUpPriceNew>(FGreenUpPriceNew);
}

void TGreenUpSelectionAction::SetStoredGreenUpPriceNew(PLConditionTypes::TGreenUpPriceNew value)
{
    FGreenUpPriceNew = static_cast<::TGreenUpPriceNew>(value);
}

PLConditionTypes::TGreeningUpPrice TGreenUpSelectionAction::StoredGreenUpPrice() const
{
    return static_cast<PLConditionTypes::TGreeningUpPrice>(FGreenUpPrice);
}

void TGreenUpSelectionAction::SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value)
{
    SetGreenUpPrice(static_cast<::TGreeningUpPrice>(value));
}

bool TGreenUpSelectionAction::IsPropertyStored(const TPropertyInfo& property) const
{
    if (property.Name == QLatin1String("CustomPrice"))
        return FGreenUpPriceNew == gpnCustom;
    return TSelectionAction::IsPropertyStored(property);
}

QString TGreenUpSelectionAction::GetActionName() const
{
    return TranslateText("Green Up Selection");
}

QString TGreenUpSelectionAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(GreenUpSelectionActionFrameClass);
}

QString TGreenUpSelectionAction::SelectionGreenUpLine(TReadOnlyMarket& market) const
{
    const TPickedSelection picked = PickSelection(*this, market);
    const TContender& selection = *picked.Selection;
    TGreenUpCalc calc(market);
    CalcSelectionGreenUp(calc, FGreenUpPriceNew, *FCustomPrice, market, selection);
    TSelectionGreenUpInfo info;
    if (!calc.FindSelectionGreenUpInfo(selection.ContenderId(), selection.Handicap(), info))
        return QString();
    if (info.Ignore)
        throw EActionException(
            TranslateText(SGreenUpOutcomeImpossible).arg(GetActionName(), selection.GetSelectionNameToDraw()));
    return GreenUpLine(info, BetPersistence());
}

void TGreenUpSelectionAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    TGreenUpSteps steps;
    steps.Lines = [this](TAutoMarket& market) { return SelectionGreenUpLine(market); };
    steps.Cancel = [this](const std::shared_ptr<TAutoMarket>& market) {
        TSelectionDataArray selections(1);
        qint32 selectionId = 0;
        double handicap = 0;
        GetTargetSelectionKey(market.get(), selectionId, handicap);
        InitSelectionData(selections[0], selectionId, {btBack, btLay}, handicap);
        return CancelSelectionsBets(market, selections, true, RuleLogEntryFunc(*Rule()));
    };
    steps.Place = [](TAutoMarket& market, const QString& line, const IEventLogEntry& entry) -> IRequestPtr {
        return market.AsyncPlaceGreenUpBet(line, false, entry);
    };
    RunGreenUp(*this, FCancelBets, wait, steps);
}

QString TGreenUpSelectionAction::GetActionDescr() const
{
    QString descr = TranslateText("Green Up('%1')").arg(GetSelectionDescr()) + GetMarketIdentDescr();
    const QString price = FGreenUpPriceNew == gpnCustom ? GetPriceIdentStr(*FCustomPrice)
                                                        : GreenUpPriceNewNames()[FGreenUpPriceNew];
    AppendDescrLine(descr, TranslateText("Price: %1").arg(price));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    AppendDescrLine(descr, CancelDescrLine(FCancelBets));
    return descr;
}

// ---- TGreenUpAllAction -----------------------------------------------------------------

TGreenUpAllAction::TGreenUpAllAction() = default;

PLConditionTypes::TGreeningUpPrice TGreenUpAllAction::StoredGreenUpPrice() const
{
    return static_cast<PLConditionTypes::TGreeningUpPrice>(FGreenUpPrice);
}

void TGreenUpAllAction::SetStoredGreenUpPrice(PLConditionTypes::TGreeningUpPrice value)
{
    FGreenUpPrice = static_cast<::TGreeningUpPrice>(value);
}

QString TGreenUpAllAction::GetActionName() const
{
    return TranslateText("Green Up All Selections");
}

QString TGreenUpAllAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(GreenUpAllActionFrameClass);
}

QStringList TGreenUpAllAction::MarketGreenUpLines(TReadOnlyMarket& market) const
{
    QStringList lines;
    TGreenUpCalc calc(market);
    if (!calc.Calc(FGreenUpPrice))
        return lines;
    for (int i = 0; i < calc.SelectionGreenUpInfoCount(); ++i) {
        const TSelectionGreenUpInfo& info = calc.GetSelectionGreenUpInfo(i);
        if (info.InGreenUpAll && !info.Ignore)
            lines.append(GreenUpLine(info, BetPersistence()));
    }
    return lines;
}

void TGreenUpAllAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    TGreenUpSteps steps;
    steps.Lines = [this](TAutoMarket& market) { return JoinRecordLines(MarketGreenUpLines(market)); };
    steps.Cancel = [this](const std::shared_ptr<TAutoMarket>& market) {
        return CancelAllMarketBets(market, true, {btBack, btLay}, RuleLogEntryFunc(*Rule()));
    };
    steps.Place = [](TAutoMarket& market, const QString& lines, const IEventLogEntry& entry) -> IRequestPtr {
        return market.AsyncPlaceGreenUpAllBets(lines, false, entry);
    };
    RunGreenUp(*this, FCancelBets, wait, steps);
}

QString TGreenUpAllAction::GetActionDescr() const
{
    QString descr = TranslateText("Green Up All") + GetMarketIdentDescr();
    AppendDescrLine(descr, TranslateText("Price: %1").arg(GreeningUpPriceNames()[FGreenUpPrice]));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    AppendDescrLine(descr, CancelDescrLine(FCancelBets));
    return descr;
}
