/*
 * Spreads one amount over several selections of a market and sends the bets as one request. Exec
 * picks the market and checks that it is open, then PrepareDutchingBets clones the selections,
 * chooses among them, prices each one, has the calculators work out the stakes and encodes a line
 * per bet. An empty result anywhere on that path means nothing is placed. The rest serves stored
 * settings: setters for older files fill older amount identifiers or change the bet price
 * directly, and Loaded moves an older amount into the current one once reading is over.
 */
#include <automation/actions/dutching_action.h>

#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/index_list.h>
#include <automation/market_expressions.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/event_log.h>
#include <model/market_info.h>
#include <model/record_fields.h>
#include <model/translation.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

::TSortBy SortKey(RuleIdentTypes::TSortBy sortBy)
{
    // The cast goes by number, so both enums must list their members in the same order; a member
    // added to one alone would make rules sort by another key without any error.
    return static_cast<::TSortBy>(sortBy);
}

::TSortOrder SortDirection(RuleIdentTypes::TSortOrder sortOrder)
{
    return static_cast<::TSortOrder>(sortOrder);
}

// The older amount: a fixed amount or a share of the balance or bank, with
// its value; kinds the new identifier lacks keep the kind it has.
void TakeOlderAmount(const TAmountIdent& older, TMarketAmountIdent& amount)
{
    switch (older.StakeType()) {
    case stFixedAmount:
        amount.SetMarketAmount(maFixed);
        break;
    case stPercOfBalance:
        amount.SetMarketAmount(maPercOfBalance);
        break;
    case stPercOfBank:
        amount.SetMarketAmount(maPercOfBank);
        break;
    default:
        break;
    }
    // The value is taken for every kind, also where the switch left the kind alone.
    amount.SetValue(older.Value());
}

// Shared by SetLiability and SetProfit. With the field at 10, a value of 10.0005 is dropped, while
// 25 is kept and turns the older identifier into a fixed amount of 25, whatever kind it had
// before. Loaded may then carry that 25 into the amount in use.
void SetOlderFigure(TAmountIdent& older, double& field, double value)
{
    if (std::abs(field - value) <= 0.001)
        return;
    field = value;
    older.SetStakeType(stFixedAmount);
    older.SetValue(value);
}

// The places an index list names in the sorted selections, as action errors
// when they cannot be read or lie outside the list.
std::vector<int> PickedPositions(const QString& text, int count)
{
    try {
        return IndexListPositions(text, count, [](int position) {
            // Positions count from 0 here and from 1 in the message: position 4 in a list of 4 is
            // reported as 5.
            throw EActionException(
                TranslateText(SActionSelectionIndexOutOfRange).arg(static_cast<qint64>(position) + 1));
        });
    } catch (const EActionException&) {
        // The range error is already an action error and passes on unchanged; the handler below
        // gives other reading errors the same type, so callers see one kind of failure.
        throw;
    } catch (const Exception& error) {
        throw EActionException(error.Message());
    }
}

// The id alone is not enough, as one id can stand at several handicaps: id 7 at -1.5 and id 7 at
// +1.5 are two selections and may both be dutched.
bool SameSelection(const TContender& a, const TContender& b)
{
    return a.ContenderId() == b.ContenderId() && CompareDouble(a.Handicap(), b.Handicap()) == 0;
}

// Adds the selection unless it is chosen already.
void AddOnce(std::vector<const TContender*>& chosen, const TContender* selection)
{
    for (const TContender* item : chosen)
        if (SameSelection(*item, *selection))
            return;
    // The first mention fixes the place in the order: positions 0, 2, 0 leave two selections, 0
    // and then 2.
    chosen.push_back(selection);
}

} // namespace

TDutchingAction::TDutchingAction()
    : FLiabilAmt(std::make_unique<TMarketAmountIdent>())
    , FProfitAmt(std::make_unique<TMarketAmountIdent>())
    , FBetPrice(std::make_unique<TPriceIdent2>())
    , FLiabilAmtIdent(std::make_unique<TAmountIdent>())
    , FProfitAmtIdent(std::make_unique<TAmountIdent>())
    , FLinks(std::make_unique<TRuleLinks>(*this))
{
    FLiabilAmt->SetValue(10);
    FProfitAmt->SetValue(2);
    // Loaded tells an amount a file held by its mark.
    FLiabilAmt->ResetChanges();
    FProfitAmt->ResetChanges();
    // These must equal the starting values of FLiability and FProfit. SetOlderFigure ignores a
    // figure equal to its field, so an older file with a liability of 10 never touches the
    // identifier, which has to hold 10 already.
    FLiabilAmtIdent->SetValue(10);
    FProfitAmtIdent->SetValue(2);
}

TDutchingAction::~TDutchingAction() = default;

// The held identifier is filled from the value and never replaced, here and in the setters like
// it, so a pointer from the getter stays valid as long as the action lives.
void TDutchingAction::SetLiabilAmt(TMarketAmountIdent* value)
{
    AssignOwned(*FLiabilAmt, value);
}

void TDutchingAction::SetProfitAmt(TMarketAmountIdent* value)
{
    AssignOwned(*FProfitAmt, value);
}

void TDutchingAction::SetBetPrice(TPriceIdent2* value)
{
    AssignOwned(*FBetPrice, value);
}

void TDutchingAction::SetLiability(double value)
{
    SetOlderFigure(*FLiabilAmtIdent, FLiability, value);
}

void TDutchingAction::SetProfit(double value)
{
    SetOlderFigure(*FProfitAmtIdent, FProfit, value);
}

void TDutchingAction::SetLiabilAmtIdent(TAmountIdent* value)
{
    AssignOwned(*FLiabilAmtIdent, value);
}

void TDutchingAction::SetProfitAmtIdent(TAmountIdent* value)
{
    AssignOwned(*FProfitAmtIdent, value);
}

void TDutchingAction::SetBasePrice(TBasePrice value)
{
    // A value equal to the field, dpBack at first, leaves the kind in FBetPrice as it is.
    if (value == FBasePrice)
        return;
    FBasePrice = value;
    switch (value) {
    case dpBack:
        FBetPrice->SetPriceKind2(TPriceKind2::pkBack);
        break;
    case dpLay:
        FBetPrice->SetPriceKind2(TPriceKind2::pkLay);
        break;
    case dpLTP:
        FBetPrice->SetPriceKind2(TPriceKind2::pkLTP);
        break;
    }
}

void TDutchingAction::SetPriceOffset(int value)
{
    if (value == FPriceOffset)
        return;
    FPriceOffset = value;
    // The signed figure is split into size and sign: -3 becomes 3 ticks with osMinus, and 0 after
    // another value becomes 0 ticks with osPlus.
    TOddsOffset& offset = *FBetPrice->Offset();
    offset.SetKind(okTicks);
    offset.SetValue(std::abs(static_cast<double>(value)));
    offset.SetSign(value < 0 ? osMinus : osPlus);
}

std::shared_ptr<TAutoRule> TDutchingAction::LinkedRuleDsgnTime() const
{
    return FLinks->DesignTimeRule();
}

void TDutchingAction::SetLinkedRuleDsgnTime(const std::shared_ptr<TAutoRule>& rule)
{
    FLinks->SetDesignTimeRule(rule);
}

std::vector<std::shared_ptr<TAutoRule>> TDutchingAction::LinkedRulesRuntime() const
{
    return FLinks->RuntimeRules();
}

bool TDutchingAction::IsPropertyStored(const TPropertyInfo& property) const
{
    // Loaded relies on this choice: the amount in use is the one written, so if it comes back
    // without a change mark, the file held only the older form.
    if (property.Name == QLatin1String("LiabilAmt"))
        return FDutchingType == dtMaxLiability;
    if (property.Name == QLatin1String("ProfitAmt"))
        return FDutchingType == dtProfit;
    return TMarketAction::IsPropertyStored(property);
}

void TDutchingAction::DefineProperties(TFiler& filer)
{
    TMarketAction::DefineProperties(filer);
    FLinks->DefineProperties(filer, true);
}

void TDutchingAction::Loaded()
{
    // Runs after all properties are read, since the dutching type decides which amount is looked
    // at. The amount not in use keeps its value even if the file held an older one for it.
    TMarketAction::Loaded();
    if (FDutchingType == dtMaxLiability && !FLiabilAmt->IsChanged())
        TakeOlderAmount(*FLiabilAmtIdent, *FLiabilAmt);
    else if (FDutchingType == dtProfit && !FProfitAmt->IsChanged())
        TakeOlderAmount(*FProfitAmtIdent, *FProfitAmt);
}

void TDutchingAction::ValidateLinkedRules(bool runtime)
{
    ValidateLinkedRule(runtime);
}

void TDutchingAction::ValidateLinkedRule(bool runtime)
{
    try {
        FLinks->Validate(runtime);
    } catch (const std::exception&) {
        // A link that cannot be resolved is no link.
    }
}

QString TDutchingAction::GetActionName() const
{
    return TranslateText("Dutching");
}

QString TDutchingAction::GetActionSettingsFrameClass() const
{
    return QString::fromLatin1(DutchingActionFrameClass);
}

const TMarketAmountIdent& TDutchingAction::AmountInUse() const
{
    // The description and the placed bets both read their amount here, so they cannot come from
    // different identifiers.
    return FDutchingType == dtProfit ? *FProfitAmt : *FLiabilAmt;
}

std::vector<std::shared_ptr<TAutoRule>> TDutchingAction::RuntimeLinksOfRule() const
{
    const TAutoRule* rule = Rule();
    const std::shared_ptr<TAutoRule> owner = rule ? RuleInStrategy(*rule) : nullptr;
    // Without a separate owner the action's own links are the ones to read, and no lock is taken.
    if (!owner || owner.get() == rule)
        return LinkedRulesRuntime();
    // The action is read under its rule's lock: the editor may replace it.
    std::lock_guard guard(owner->RuleLock());
    const auto* action = dynamic_cast<const TDutchingAction*>(owner->Action());
    // The list is returned by value with shared pointers, so the rules stay alive after the lock
    // is released. An owner whose action is of another type yields no links, and thus no
    // selections.
    return action ? action->LinkedRulesRuntime() : std::vector<std::shared_ptr<TAutoRule>>();
}

// The pointers returned belong to `selections`, so that list must outlive them.
std::vector<const TContender*> TDutchingAction::ChooseSelections(const TContenderList& selections) const
{
    std::vector<const TContender*> chosen;
    switch (FSelectionType) {
    case stAll:
        for (const auto& item : selections)
            if (const auto* selection = dynamic_cast<const TContender*>(item.get()))
                chosen.push_back(selection);
        break;
    case stSelection: {
        std::vector<TContender*> sorted;
        sorted.reserve(selections.size());
        for (const auto& item : selections)
            if (auto* selection = dynamic_cast<TContender*>(item.get()))
                sorted.push_back(selection);
        // Sorting up and then reversing makes the descending order the exact mirror of the
        // ascending one, ties included: of 5 selections, place 1 descending is place 5 ascending.
        SortSelections(sorted, SortKey(FSortBy), soAsc);
        if (FSortOrder == RuleIdentTypes::TSortOrder::soDesc)
            std::reverse(sorted.begin(), sorted.end());
        for (const int position : PickedPositions(FSelections, static_cast<int>(sorted.size())))
            AddOnce(chosen, sorted[static_cast<std::size_t>(position)]);
        break;
    }
    case stRule:
        // Two linked rules may have acted on one selection: it is dutched
        // once, or the book counts it twice and the stakes no longer level
        // the result.
        for (const std::shared_ptr<TAutoRule>& linked : RuntimeLinksOfRule()) {
            // A linked rule that has not run yet has acted on no selection and adds nothing.
            if (linked->ExecCount() <= 0)
                continue;
            const QString name = linked->SelectionNameToDraw();
            if (name.isEmpty())
                continue;
            // The match goes by name because `selections` is a fresh clone, so the linked rule
            // cannot share its objects. A name not found in this market is passed over.
            if (const TContender* selection = FindContenderByName(selections, name))
                AddOnce(chosen, selection);
        }
        break;
    }
    return chosen;
}

double TDutchingAction::BetOdds(TReadOnlyMarket& market, const TContender& selection) const
{
    // A result of 1 or more is a usable price and is returned as it is; the offset at the end is
    // applied here only to the substitute prices worked out below.
    double price = FBetPrice->GetPrice(&market, &selection);
    if (price >= 1)
        return price;
    switch (FBetPrice->PriceKind2()) {
    case TPriceKind2::pkBack:
        // With no back price, the step just below LayOdd1 is used. The limit matters at the bottom
        // of the ladder: a LayOdd1 equal to MinLadderPrice gives MinLadderPrice again. If LayOdd1
        // is empty too, the price stays below 1 for the last fallback.
        if (CompareDouble(selection.LayOdd1(), MinLadderPrice) >= 0)
            price = std::max(GetPrevOdds(false, selection.LayOdd1()), MinLadderPrice);
        break;
    case TPriceKind2::pkLay:
        if (CompareDouble(selection.BackOdd3(), MinLadderPrice) >= 0)
            price = std::min(GetNextOdds(false, selection.BackOdd3()), MaxLadderPrice);
        break;
    default:
        break;
    }
    // With nothing to go by, the bet takes the end of the ladder that favours it: a back bet asks
    // the highest price, a lay bet risks the least per unit staked.
    if (price < 1)
        price = BetType() == btLay ? MinLadderPrice : MaxLadderPrice;
    return FBetPrice->Offset()->GetOffset(price);
}

QString TDutchingAction::PrepareDutchingBets(TAutoMarket& market) const
{
    // This local copy must stay in scope to the end of the method, as `chosen` points into it.
    const TContenderList selections = CloneMarketSelections(&market);
    const std::vector<const TContender*> chosen = ChooseSelections(selections);
    // Only items that are TContender are counted, the same test ChooseSelections applies, so that
    // choosing all of them compares as equal below even if the list holds other items.
    const auto selectionCount = std::count_if(selections.begin(), selections.end(),
        [](const auto& item) { return dynamic_cast<const TContender*>(item.get()) != nullptr; });

    Dutching::TBetData bets(chosen.size());
    // bets[i] belongs to chosen[i] from here to the encoding of the lines, so neither list may be
    // reordered in between.
    for (std::size_t i = 0; i < chosen.size(); ++i)
        bets[i].Odds = BetOdds(market, *chosen[i]);
    const int winners = market.MarketInfo().ReadLocked()->NumberOfWinners();
    const double amount = AmountInUse().GetAmount(&market, SortKey(FSortBy), SortDirection(FSortOrder));

    // The lay calculators check the book only when every selection is in it.
    const bool allSelections = static_cast<std::ptrdiff_t>(chosen.size()) == selectionCount;
    bool solved = false;
    if (BetType() == btBack)
        solved = FDutchingType == dtProfit ? Dutching::CalcBackDutchingByProfit(bets, winners, amount)
                                           : Dutching::CalcBackDutchingByStake(bets, winners, amount);
    else
        solved = FDutchingType == dtProfit
            ? Dutching::CalcLayDutchingByStake(bets, winners, allSelections, amount)
            : Dutching::CalcLayDutchingByProfit(bets, winners, allSelections, amount);
    // Exec takes the empty text as nothing to place and ends without a log entry or a request.
    if (!solved)
        return QString();

    QStringList lines;
    lines.reserve(static_cast<qsizetype>(chosen.size()));
    for (std::size_t i = 0; i < chosen.size(); ++i)
        lines.append(EncodePlaceInstruction(chosen[i]->ContenderId(), BetType(), BetPersistence(),
            RoundToValidOdds(bets[i].Odds), bets[i].Stake, chosen[i]->Handicap(), bcE, 0));
    return JoinRecordLines(lines);
}

void TDutchingAction::Exec(const std::shared_ptr<IWaitIntf>& wait)
{
    // Released before any check, so the waiting side is let go also when the action returns early
    // or CheckMarketOpen raises an error.
    if (wait)
        wait->StopWaiting();
    const TAutoRule* rule = Rule();
    if (!rule || !rule->Market())
        return;
    const std::shared_ptr<TAutoMarket> market = GetTradingMarket();
    if (!market)
        return;
    CheckMarketOpen(MarketStatusOf(*market));
    const QString lines = PrepareDutchingBets(*market);
    if (lines.isEmpty())
        return;
    // The entry is made only once there are lines to send, so an execution that places nothing
    // leaves none behind.
    const IEventLogEntry entry = NewRuleEventLogEntry(*rule);
    const auto request = market->AsyncPlaceDutchingBets(lines, false, entry);
    WaitForRuleRequest(*rule, *market, request);
}

QString TDutchingAction::GetActionDescr() const
{
    QString descr = (BetType() == btLay ? QStringLiteral("Dutching (Lay)") : QStringLiteral("Dutching (Back)"))
        + GetMarketIdentDescr();

    const TMarketAmountIdent& amountIdent = AmountInUse();
    double amount = 0;
    // A market is fetched only for an amount given as a market expression; other kinds are worked
    // out with a null market. An amount that cannot be worked out shows as 0 instead of making the
    // whole description fail.
    try {
        std::shared_ptr<TReadOnlyMarket> market;
        if (amountIdent.MarketAmount() == maMarketExpr)
            market = GetDescrMarket();
        amount = amountIdent.GetAmount(market.get(), SortKey(FSortBy), SortDirection(FSortOrder));
    } catch (const std::exception&) {
        amount = 0;
    }
    QString amountLine;
    if (FDutchingType == dtProfit)
        amountLine = TranslateText("Profit: %1");
    else
        amountLine = BetType() == btLay ? TranslateText("Max. Liability: %1") : TranslateText("Total Stake: %1");
    AppendDescrLine(descr, amountLine.arg(ActionAmountText(amount)));

    const auto sortBy = static_cast<std::size_t>(FSortBy);
    // A stored sort key beyond the table of names gives an empty name instead of a read past its
    // end.
    const QString sortName = sortBy < SortNames().size() ? SortNames()[sortBy] : QString();
    const QString order = FSortOrder == RuleIdentTypes::TSortOrder::soDesc ? TranslateText("Desc") : TranslateText("Asc");
    AppendDescrLine(descr, TranslateText("Sort By: %1 %2").arg(sortName, order));

    QString selections;
    switch (FSelectionType) {
    case stAll:
        selections = TranslateText("All");
        break;
    case stSelection:
        selections = FSelections;
        break;
    case stRule:
        selections = TranslateText("Get from %1").arg(FLinks->LinkedRulesText(TranslateText("None")));
        break;
    }
    AppendDescrLine(descr, TranslateText("Selections: %1").arg(selections));
    AppendDescrLine(descr, TranslateText("Price: %1").arg(GetPriceIdent2Str(*FBetPrice)));
    AppendDescrLine(descr, PersistenceDescrLine(BetPersistence()));
    return descr;
}
