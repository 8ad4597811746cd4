#include <automation/actions/green_up_actions.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/bet_filters.h>

#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/event_log.h>
#include <model/translation.h>

namespace {

QString Tr(const char* text)
{
    return TranslateText(QString::fromLatin1(text));
}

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
    entry->SetDescription(Tr(SGreenUpCancelsLate).arg(actionName).arg(GreenUpCancelWaitMs));
    entry->SetDone();
    return false;
}

QString CancelDescrLine(bool cancelBets)
{
    return Tr("Cancel: %1").arg(BooleanNames()[cancelBets ? 1 : 0]);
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
    return Tr("Green Up Selection");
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
            Tr(SGreenUpOutcomeImpossible).arg(GetActionName(), selection.GetSelectionNameToDraw()));
    return GreenUpLine(info, BetPersistence());
}

void TGreenUpSelectionAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    TPassRelease release(wait);
    if (!FCancelBets)
        release.Now();
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    qint32 selectionId = 0;
    double handicap = 0;
    GetTargetSelectionKey(market.get(), selectionId, handicap);
    QString line = SelectionGreenUpLine(*market);
    if (line.isEmpty())
        return;
    if (FCancelBets) {
        TSelectionDataArray selections(1);
        InitSelectionData(selections[0], selectionId, {btBack, btLay}, handicap);
        const std::optional<TRequestList> cancels
            = CancelSelectionsBets(market, selections, true, RuleLogEntryFunc(*rule));
        release.Now();
        // A bet may have been matched while its cancel was under way: the
        // bet is worked out again from the bets as they stand now.
        if (cancels && !WaitForGreenUpCancels(*rule, *market, *cancels, GetActionName())) {
            line = SelectionGreenUpLine(*market);
            if (line.isEmpty())
                return;
        }
    }
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    WaitForRuleRequest(*rule, *market, market->AsyncPlaceGreenUpBet(line, false, entry));
}

QString TGreenUpSelectionAction::GetActionDescr() const
{
    QString descr = Tr("Green Up('%1')").arg(GetSelectionDescr()) + GetMarketIdentDescr();
    const QString price = FGreenUpPriceNew == gpnCustom ? GetPriceIdentStr(*FCustomPrice)
                                                        : GreenUpPriceNewNames()[FGreenUpPriceNew];
    AppendDescrLine(descr, Tr("Price: %1").arg(price));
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
    return Tr("Green Up All Selections");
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
    TPassRelease release(wait);
    if (!FCancelBets)
        release.Now();
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    QStringList lines = MarketGreenUpLines(*market);
    // Nothing is cancelled when no selection needs a green-up bet.
    if (lines.isEmpty())
        return;
    if (FCancelBets) {
        const std::optional<TRequestList> cancels
            = CancelAllMarketBets(market, true, {btBack, btLay}, RuleLogEntryFunc(*rule));
        release.Now();
        if (cancels && !WaitForGreenUpCancels(*rule, *market, *cancels, GetActionName())) {
            lines = MarketGreenUpLines(*market);
            if (lines.isEmpty())
                return;
        }
    }
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    WaitForRuleRequest(*rule, *market, market->AsyncPlaceGreenUpAllBets(JoinRecordLines(lines), false, entry));
}

QString TGreenUpAllAction::GetActionDescr() const
{
    QString descr = Tr("Green Up All") + GetMarketIdentDescr();
    AppendDescrLine(descr, Tr("Price: %1").arg(GreeningUpPriceNames()[FGreenUpPrice]));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    AppendDescrLine(descr, CancelDescrLine(FCancelBets));
    return descr;
}
