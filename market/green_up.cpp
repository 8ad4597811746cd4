/*
 * Works out, for the selections of a market, the bet that levels the result if the selection wins
 * with the result if it loses, and the worst market result once those bets are matched. The free
 * functions hold the arithmetic for side, stake, price and impossible scores; TGreenUpCalc::Calc
 * applies them to clones of the selections. Calc runs in a fixed order: prices and stakes first,
 * then the marks on bets to be ignored, then the market result, which skips the marked ones. Price
 * overrides and the list of bets left out of the result have to be set before Calc and outlast it.
 * Option and score sources are shared by the whole process under one mutex.
 */
#include <market/green_up.h>

#include <market/market_helpers.h>
#include <market/read_only_market.h>
#include <market/soccer_scores.h>
#include <model/app_options.h>
#include <model/account_currency.h>
#include <model/ah_profit_loss.h>
#include <model/betting_math.h>
#include <model/bets.h>
#include <model/collection.h>
#include <model/market_info.h>

#include <QStringList>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <mutex>

namespace {

// Guards the two sources below. Readers copy the function under the lock and call the copy after
// releasing it, so a slow source holds up nobody and one that calls a setter does not deadlock.
std::mutex SourcesLock;
TGreenUpOptionsSource OptionsSource;
TLiveScoreSource LiveScoreSource;

// Asks the source again on each call, so a changed option takes effect at the next check. Without
// a source the application options are used.
TGreenUpOptions CurrentOptions()
{
    TGreenUpOptionsSource source;
    {
        std::lock_guard lock(SourcesLock);
        source = OptionsSource;
    }
    if (source)
        return source();
    const TOptions& options = AppOptions();
    return {options.GreenUpIgnoreImpossibleOutcomes(), options.GreenUpMinBackOddsOfImpossibleOutcome(),
            options.GreenUpUseLiveScores()};
}

// The score of the soccer feed's record of the event, while it is valid.
bool SoccerFeedScore(qint32 eventId, int& home, int& away)
{
    const std::unique_ptr<TSSData> data = GetSoccerScoreData(eventId);
    if (!data || !data->IsDataValid())
        return false;
    home = data->HomeScore;
    away = data->AwayScore;
    return true;
}

// An installed source replaces the soccer feed completely: when it returns false, the feed is not
// tried as a second choice.
bool CurrentLiveScore(qint32 eventId, int& home, int& away)
{
    TLiveScoreSource source;
    {
        std::lock_guard lock(SourcesLock);
        source = LiveScoreSource;
    }
    return source ? source(eventId, home, away) : SoccerFeedScore(eventId, home, away);
}

// The third back slot is taken as the best back price and the first lay slot as the best lay.
// Callers treat a value of 1 or less as no price on that side.
double BestBack(const TBaseContender& selection)
{
    return selection.BackOdd3();
}

double BestLay(const TBaseContender& selection)
{
    return selection.LayOdd1();
}

// Cents of an exact stake: the nearest (ties to even) and the one rounded
// towards the side's direction (down for a lay, up for a back). A value
// within a hair of a whole cent counts as that cent, so 10.00 stays 10.00.
void RoundCents(double exact, TBidType side, double& nearest, double& directed)
{
    // An exact 3.333 for a back is 333.3 cents: nearest is 3.33, directed is 3.34. For a lay both
    // are 3.33.
    const double cents = exact * 100;
    const double whole = std::nearbyint(cents);
    // Division leaves noise such as 1000.0000000001 cents; without this test ceil would turn that
    // into 10.01.
    if (std::fabs(cents - whole) < 1e-7) {
        nearest = directed = whole / 100;
        return;
    }
    nearest = whole / 100;
    directed = (side == btLay ? std::floor(cents) : std::ceil(cents)) / 100;
}

// The stake from the exact one: the nearest cent when the position with it
// stays no worse on the win side than on the lose side by more than half a
// cent, else the directed cent.
double ChooseStake(double exact, TBidType side, double winPL, double losePL, double odds)
{
    double nearest = 0;
    double directed = 0;
    RoundCents(exact, side, nearest, directed);
    if (nearest == directed)
        return nearest;
    // Win 20, lose 0 at odds 3 asks for a lay of 6.6667. The nearest cent, 6.67, leaves 6.66
    // against 6.67; the difference of -0.01 plus 0.005 is not above 0, so the directed 6.66 is
    // taken.
    const TBetPL pl = CalcBetPL(side, odds, nearest);
    return (winPL + pl.PLIfWin) - (losePL + pl.PLIfLose) + 0.005 > 0 ? nearest : directed;
}

// A selection is identified by its id together with its handicap, since one id can occur with
// several handicaps. Lookups here go through this comparison and not through ==.
bool SameHandicap(double a, double b)
{
    return CompareDouble(a, b) == 0;
}

// Whole number of at least 0, digits only.
bool ReadScorePart(const QString& text, int& value)
{
    const QString part = text.trimmed();
    if (part.isEmpty())
        return false;
    // isDigit also accepts digits of other scripts, hence the upper limit of '9'. Signs are
    // refused here too; a number too large for int is caught by toInt below.
    for (QChar c : part)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    bool ok = false;
    value = part.toInt(&ok);
    return ok;
}

} // namespace

// An empty function brings back the application options.
void SetGreenUpOptionsSource(TGreenUpOptionsSource source)
{
    std::lock_guard lock(SourcesLock);
    OptionsSource = std::move(source);
}

// An empty function brings back the score of the soccer feed.
void SetGreenUpLiveScoreSource(TLiveScoreSource source)
{
    std::lock_guard lock(SourcesLock);
    LiveScoreSource = std::move(source);
}

// A lay loses when the selection wins, so it moves profit from the win side to the lose side; a
// back does the opposite. Results less than a cent apart count as level: the function returns
// false and leaves side alone.
bool GetGreenUpSide(double winPL, double losePL, TBidType& side)
{
    if (std::fabs(winPL - losePL) < 0.01)
        return false;
    side = winPL > losePL ? btLay : btBack;
    return true;
}

// A bet moves the gap between the two results by stake * odds, so the stake is gap / odds. Win 20,
// lose -10 at odds 3 gives a lay of 30 / 3 = 10, and both results become 0. The outputs are
// written only on success.
bool CalcGreenUpBet(double& stake, TBidType& side, double winPL, double losePL, double odds)
{
    TBidType betSide = btBack;
    // The range is written as a negated condition so that a NaN price is refused as well.
    if (!GetGreenUpSide(winPL, losePL, betSide) || !(odds > 1 && odds <= MaxLadderPrice))
        return false;
    const double result = ChooseStake(std::fabs(winPL - losePL) / odds, betSide, winPL, losePL, odds);
    // A small gap can round down to nothing: a lay for 0.01 at odds 3 is a third of a cent.
    if (!(result > 0))
        return false;
    stake = result;
    side = betSide;
    return true;
}

// An each-way bet is two stakes, one to win and one to place. The winner earns (odds - 1) plus
// (odds - 1) / divisor per unit and a loser costs 2, which adds up to the divisor below. A gap of
// 70 at odds 5 with divisor 4 gives 70 / (1 + 5 + 1) = 10: the bet yields 50 on a win and -20 on a
// loss.
bool CalcEachWayGreenUpBet(double& stake, TBidType& side, double winPL, double losePL, double odds,
                           double eachWayDivisor)
{
    TBidType betSide = btBack;
    if (!GetGreenUpSide(winPL, losePL, betSide) || !(odds > 1 && odds <= MaxLadderPrice)
        || !(eachWayDivisor > 0))
        return false;
    const double exact = std::fabs(winPL - losePL) / ((odds - 1) / eachWayDivisor + odds + 1);
    const double result = ChooseStake(exact, betSide, winPL, losePL, odds);
    if (!(result > 0))
        return false;
    stake = result;
    side = betSide;
    return true;
}

double CalcWorstPLAfterBet(TBidType side, double winPL, double losePL, double odds, double stake)
{
    const TBetPL pl = CalcBetPL(side, odds, stake);
    return std::min(winPL + pl.PLIfWin, losePL + pl.PLIfLose);
}

double CalcWorstEachWayPLAfterBet(TBidType side, double winPL, double placePL, double losePL,
                                  double eachWayDivisor, double odds, double stake)
{
    const TEachWayBetPL pl = CalcEachWayBetPL(side, odds, stake, eachWayDivisor);
    return std::min({winPL + pl.PLIfWin, placePL + pl.PLIfPlaced, losePL + pl.PLIfLose});
}

// gpAvailable takes the price on offer: the best lay for a lay, the best back for a back.
// Otherwise the bet is priced one step inside from the opposite side: a lay just above the best
// back, a back just below the best lay. Each way falls back on the other when the price it needs
// is missing. Stepped prices are held within the ladder.
double GetGreenUpOdds(TGreeningUpPrice priceKind, bool fixedStep, const TBaseContender& selection,
                      TBidType side)
{
    const double back = BestBack(selection);
    const double lay = BestLay(selection);
    const auto aboveBack = [&] { return std::min(GetNextOdds(fixedStep, back), MaxLadderPrice); };
    const auto belowLay = [&] { return std::max(GetPrevOdds(fixedStep, lay), MinLadderPrice); };
    if (priceKind == gpAvailable) {
        if (side == btLay)
            return lay > 1 ? lay : aboveBack();
        return back > 1 ? back : belowLay();
    }
    if (side == btLay)
        return back > 1 ? aboveBack() : lay;
    return lay > 1 ? belowLay() : back;
}

// Returns 0 for an odds market with one winner, 1 for another odds market without an each-way
// divisor, 2 for one with a divisor, and 3 for any other betting type. The winner test comes
// first, so a divisor on a one-winner market has no effect. The rest of the calculation branches
// on these numbers.
int GetGreenUpMarketKind(const TMarketParts& market)
{
    auto info = market.MarketInfo.ReadLocked();
    if (info->BettingType() != mtOdds)
        return 3;
    if (info->NumberOfWinners() == 1)
        return 0;
    if (info->EachWayDivisor() > 0)
        return 2;
    return 1;
}

int GetGreenUpMarketKind(TReadOnlyMarket& market)
{
    return GetGreenUpMarketKind(MarketParts(market));
}

// A stake of at least the account minimum passes whatever the prices. A smaller one depends on the
// ladder, and is refused when neither side has a price above 1.
bool CanPlaceGreenUpBet(TBidType side, const TBaseContender& selection, double stake)
{
    if (stake >= GetAccountMinBetSize())
        return true;
    const double back = BestBack(selection);
    const double lay = BestLay(selection);
    if (side == btBack)
        return (back > 1 && back < MaxLadderPrice) || (lay > 1 && lay <= MaxLadderPrice);
    return (lay > 1 && lay > MinLadderPrice) || (back > 1 && back >= MinLadderPrice);
}

// "2 - 1" gives 2 and 1. A name without a dash, or with anything but digits around the first one,
// returns false and leaves home and away as they were.
bool ParseScoreName(const QString& text, int& home, int& away)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return false;
    int a = 0;
    int b = 0;
    if (!ReadScorePart(text.left(dash), a) || !ReadScorePart(text.mid(dash + 1), b))
        return false;
    home = a;
    away = b;
    return true;
}

// The return value tells whether impossible outcomes are to be looked for at all: the option must
// be on and the market must be soccer correct score. The threshold is set in both cases, to the
// top of the ladder when the answer is false.
bool GetImpossibleOutcomeThreshold(const TMarketParts& market, double& threshold)
{
    const TGreenUpOptions options = CurrentOptions();
    bool correctScore = false;
    {
        auto info = market.MarketInfo.ReadLocked();
        correctScore = info->EventTypeId() == SoccerEventTypeId
                       && info->MarketType() == QLatin1String("CORRECT_SCORE");
    }
    if (options.IgnoreImpossibleOutcomes && correctScore) {
        threshold = options.MinBackOddsOfImpossibleOutcome;
        return true;
    }
    threshold = MaxLadderPrice;
    return false;
}

bool IsImpossibleOutcome(const TMarketParts& market, const TContender& selection, double threshold)
{
    // The price alone is enough; the score is consulted only for selections still priced below the
    // threshold.
    if (BestBack(selection) >= threshold)
        return true;
    if (!CurrentOptions().UseLiveScores)
        return false;
    int a = 0;
    int b = 0;
    if (!ParseScoreName(selection.GetSelectionNameToDraw(), a, b))
        return false;
    bool inPlay = false;
    qint32 eventId = 0;
    if (!IsSoccerMarket(market, inPlay, eventId) || !inPlay)
        return false;
    int home = 0;
    int away = 0;
    if (!CurrentLiveScore(eventId, home, away))
        return false;
    // A final score cannot be below the current one on either side. At 2-1 the selection "1 - 3"
    // is out because 1 < 2, while "2 - 1" itself is still possible.
    return a < home || b < away;
}

// ---- TGreenUpCalc ----------------------------------------------------------------

TGreenUpCalc::TGreenUpCalc(TReadOnlyMarket& market)
    : FParts(std::make_unique<TMarketParts>(MarketParts(market)))
    , FMarket(&market)
{
}

TGreenUpCalc::TGreenUpCalc(const TMarketParts& parts, bool hasExchangeClient)
    : FParts(std::make_unique<TMarketParts>(parts))
    , FHasExchangeClient(hasExchangeClient)
{
}

TGreenUpCalc::~TGreenUpCalc() = default;

// Keeps one entry per selection and handicap, so a second call replaces the price. Calc does not
// clear the list; the price stays in force until ClearOverriddenOdds.
void TGreenUpCalc::OverrideOdds(qint32 selectionId, double customOdds, double handicap)
{
    for (auto& item : FOverriddenOddsList)
        if (item.SelectionId == selectionId && SameHandicap(item.Handicap, handicap)) {
            item.Odds = customOdds;
            return;
        }
    FOverriddenOddsList.push_back({selectionId, handicap, customOdds});
}

bool TGreenUpCalc::FindOverriddenOdds(qint32 selectionId, double handicap, double& customOdds) const
{
    for (const auto& item : FOverriddenOddsList)
        if (item.SelectionId == selectionId && SameHandicap(item.Handicap, handicap)) {
            customOdds = item.Odds;
            return true;
        }
    return false;
}

void TGreenUpCalc::ClearOverriddenOdds()
{
    FOverriddenOddsList.clear();
}

// The bet still appears in the results. CalcMarketFuturePL consults this list for market kinds 0
// to 2, where the bet is then not added to the selections' results.
void TGreenUpCalc::IgnoreSelectionBetForPL(qint32 selectionId, double handicap)
{
    if (!IsIgnoredForPL(selectionId, handicap))
        FSelectionBetsIgnoredForPL.push_back({selectionId, handicap});
}

void TGreenUpCalc::ClearSelectionBetsIgnoredForPL()
{
    FSelectionBetsIgnoredForPL.clear();
}

bool TGreenUpCalc::IsIgnoredForPL(qint32 selectionId, double handicap) const
{
    return std::any_of(FSelectionBetsIgnoredForPL.begin(), FSelectionBetsIgnoredForPL.end(),
                       [&](const TSelectionKey& key) {
                           return key.SelectionId == selectionId && SameHandicap(key.Handicap, handicap);
                       });
}

bool TGreenUpCalc::FindSelectionGreenUpInfo(qint32 selectionId, double handicap,
                                            TSelectionGreenUpInfo& info) const
{
    for (const auto& item : FSelectionGreenUpInfoList)
        if (item.SelectionId == selectionId && SameHandicap(item.Handicap, handicap)) {
            info = item;
            return true;
        }
    return false;
}

// The reference points into the result list, which the next Calc clears; copy the record to keep
// it longer.
const TSelectionGreenUpInfo& TGreenUpCalc::GetSelectionGreenUpInfo(int index) const
{
    if (index < 0 || index >= SelectionGreenUpInfoCount())
        RaiseListIndexError(index);
    return FSelectionGreenUpInfoList[static_cast<size_t>(index)];
}

// Searches the clones, which exist only while Calc runs; before and after that the result is
// nullptr. The pointer is not owned by the caller and must not outlive FSelections.
TContender* TGreenUpCalc::FindCopy(qint32 selectionId, double handicap) const
{
    for (const auto& item : FSelections) {
        auto* selection = dynamic_cast<TContender*>(item.get());
        if (selection && selection->ContenderId() == selectionId && SameHandicap(selection->Handicap(), handicap))
            return selection;
    }
    return nullptr;
}

// An overridden price wins over both price kinds and is not checked here. One outside the ladder
// range is refused later by the stake functions, and the selection then gets no bet.
double TGreenUpCalc::PriceFor(const TContender& selection, TBidType side, TGreeningUpPrice priceKind,
                              bool fixedStep) const
{
    double odds = 0;
    if (FindOverriddenOdds(selection.ContenderId(), selection.Handicap(), odds))
        return odds;
    return GetGreenUpOdds(priceKind, fixedStep, selection, side);
}

// Returns false when no selection gets a bet, and FMarketFuturePL is then left empty. True means
// that there is at least one result, which may still be marked Ignore.
bool TGreenUpCalc::Calc(TGreeningUpPrice priceKind)
{
    FSelectionGreenUpInfoList.clear();
    FMarketFuturePL.reset();
    // The steps below remove price levels and add simulated bets to the results, so they work on
    // clones and leave the market's own selections untouched.
    FSelections = CloneMarketSelections(*FParts);

    // A calculator made from a market looks for the client at each Calc; one made from parts uses
    // the flag given to its constructor.
    const bool hasClient = FMarket ? static_cast<bool>(FMarket->BFAPI()) : FHasExchangeClient;
    if (!hasClient) {
        // Without an exchange client the ladders are the simulation's own:
        // best levels under 1 cannot take a green-up bet.
        for (const auto& selection : FSelections) {
            // The loop relies on an amount of 0 removing the level, so that the next one becomes
            // the best. It stops at the first level with an amount of at least 1 or when the side
            // is empty.
            while (selection->BackItemCount() > 0 && selection->BackAmount3() < 1)
                selection->SetBackAmount(selection->BackOdd3(), 0);
            while (selection->LayItemCount() > 0 && selection->LayAmount1() < 1)
                selection->SetLayAmount(selection->LayOdd1(), 0);
        }
    }

    TBettingType bettingType = mtUnknown;
    {
        auto info = FParts->MarketInfo.ReadLocked();
        bettingType = info->BettingType();
    }
    const int kind = GetGreenUpMarketKind(*FParts);
    if (bettingType == mtOdds || bettingType == mtAHDouble || bettingType == mtAHSingle) {
        // With two runners and one winner a bet on either runner settles both, so that case must
        // not place a bet on each.
        if (kind == 0 && FSelections.size() == 2)
            CalcTwoRunnerBets(priceKind);
        else
            CalcSelectionBets(priceKind, kind);
    }
    if (FSelectionGreenUpInfoList.empty()) {
        FSelections.clear();
        return false;
    }
    // The marks have to be set before the market result is computed, because bets marked Ignore
    // are left out of it. Both steps look up the clones, which is why these are released last.
    MarkIgnored();
    CalcMarketFuturePL(kind);
    FSelections.clear();
    return true;
}

void TGreenUpCalc::CalcTwoRunnerBets(TGreeningUpPrice priceKind)
{
    TSelectionGreenUpInfo results[2];
    bool ok[2] = {false, false};
    TContender* selections[2] = {dynamic_cast<TContender*>(FSelections[0].get()),
                                 dynamic_cast<TContender*>(FSelections[1].get())};
    if (!selections[0] || !selections[1])
        return;
    for (int i = 0; i < 2; ++i) {
        const TContender& own = *selections[i];
        const double winPL = own.ProfitLoss();
        const double losePL = selections[1 - i]->ProfitLoss();
        TBidType side = btBack;
        if (!GetGreenUpSide(winPL, losePL, side))
            continue;
        const double odds = PriceFor(own, side, priceKind, false);
        double stake = 0;
        if (!CalcGreenUpBet(stake, side, winPL, losePL, odds))
            continue;
        results[i].SelectionId = own.ContenderId();
        results[i].Handicap = own.Handicap();
        results[i].GreenUpBet = {side, odds, stake};
        results[i].FuturePL = CalcWorstPLAfterBet(side, winPL, losePL, odds, stake);
        ok[i] = true;
    }
    if (ok[0] && ok[1]) {
        // The better worst case wins and a tie goes to the first runner.
        int best = results[1].FuturePL > results[0].FuturePL ? 1 : 0;
        const auto placeable = [&](int i) {
            return CanPlaceGreenUpBet(results[i].GreenUpBet.BetType, *selections[i], results[i].GreenUpBet.Stake);
        };
        // The choice changes only when the other bet can be placed and this one cannot. If neither
        // can, the better one stays chosen and MarkIgnored marks it.
        if (!placeable(best) && placeable(1 - best))
            best = 1 - best;
        // Marking both would hedge the same position twice.
        results[best].InGreenUpAll = true;
        FSelectionGreenUpInfoList.push_back(results[0]);
        FSelectionGreenUpInfoList.push_back(results[1]);
    } else {
        // With one usable bet there is nothing to choose from: it levels the market by itself.
        for (int i = 0; i < 2; ++i)
            if (ok[i]) {
                results[i].InGreenUpAll = true;
                FSelectionGreenUpInfoList.push_back(results[i]);
            }
    }
}

// Treats each selection separately, by its own win and lose results, so each bet found takes part
// in the green-up. A selection that is already level or has no usable price is skipped and gets no
// record.
void TGreenUpCalc::CalcSelectionBets(TGreeningUpPrice priceKind, int kind)
{
    double eachWayDivisor = 0;
    {
        auto info = FParts->MarketInfo.ReadLocked();
        eachWayDivisor = info->EachWayDivisor();
    }
    for (const auto& item : FSelections) {
        const auto* selection = dynamic_cast<const TContender*>(item.get());
        if (!selection)
            continue;
        const double winPL = selection->PLIfWin();
        const double losePL = selection->PLIfLose();
        TBidType side = btBack;
        if (!GetGreenUpSide(winPL, losePL, side))
            continue;
        // Kind 3 steps prices with the fixed-step rule; the other kinds use the normal one.
        const double odds = PriceFor(*selection, side, priceKind, kind == 3);
        double stake = 0;
        TSelectionGreenUpInfo result;
        if (kind == 2) {
            if (!CalcEachWayGreenUpBet(stake, side, winPL, losePL, odds, eachWayDivisor))
                continue;
            result.FuturePL = CalcWorstEachWayPLAfterBet(side, winPL, selection->PLIfPlace(), losePL,
                                                         eachWayDivisor, odds, stake);
        } else {
            if (!CalcGreenUpBet(stake, side, winPL, losePL, odds))
                continue;
            result.FuturePL = CalcWorstPLAfterBet(side, winPL, losePL, odds, stake);
        }
        result.SelectionId = selection->ContenderId();
        result.Handicap = selection->Handicap();
        result.GreenUpBet = {side, odds, stake};
        result.InGreenUpAll = true;
        FSelectionGreenUpInfoList.push_back(result);
    }
}

// Ignored results stay in the list with their bet, so a caller can still show them. Prices are
// read from the clones, that is, after Calc has dropped small levels.
void TGreenUpCalc::MarkIgnored()
{
    for (auto& result : FSelectionGreenUpInfoList) {
        const TContender* selection = FindCopy(result.SelectionId, result.Handicap);
        if (!selection || !CanPlaceGreenUpBet(result.GreenUpBet.BetType, *selection, result.GreenUpBet.Stake))
            result.Ignore = true;
    }
    double threshold = 0;
    if (!GetImpossibleOutcomeThreshold(*FParts, threshold))
        return;
    for (auto& result : FSelectionGreenUpInfoList) {
        const TContender* selection = FindCopy(result.SelectionId, result.Handicap);
        if (!selection || IsImpossibleOutcome(*FParts, *selection, threshold))
            result.Ignore = true;
    }
}

// Handicap lines of one match win and lose together, so results per selection cannot simply be
// added. The green-up bets are handed to the profit and loss table next to the matched bets, and
// the lowest outcome in the table is the market result.
void TGreenUpCalc::CalcAsianHandicapFuturePL()
{
    const auto* first = FSelections.empty() ? nullptr : dynamic_cast<const TContender*>(FSelections[0].get());
    if (!first)
        return;
    TSingleBets extraBets;
    for (const auto& result : FSelectionGreenUpInfoList) {
        if (!result.InGreenUpAll || result.Ignore)
            continue;
        TSingleBet* bet = extraBets.Add();
        // The bet has not been placed; it is entered as matched to show the position as if it had
        // been.
        bet->SetMatched(true);
        bet->SetContenderId(result.SelectionId);
        bet->SetHandicap(result.Handicap);
        bet->SetOdds(result.GreenUpBet.Odds);
        bet->SetStake(result.GreenUpBet.Stake);
        bet->SetBidType(result.GreenUpBet.BetType);
    }
    TBettingType bettingType = mtUnknown;
    {
        auto info = FParts->MarketInfo.ReadLocked();
        bettingType = info->BettingType();
    }
    const QString table = CalcAHProfitLossTable(first->ContenderName(), first->ContenderId(), bettingType,
                                                FParts->MatchedBets, &extraBets);
    std::optional<double> lowest;
    for (const QString& line : table.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        qint32 id = 0;
        QString name;
        double pl = 0, field4 = 0, worstCase = 0, field6 = 0, from = 0, thru = 0;
        if (!DecodeAHOutcomeRecord(line, id, name, pl, field4, worstCase, field6, from, thru))
            continue;
        // A record carries a result and a worst case, and the lower one counts: 5 and -3 give -3.
        // Records that cannot be decoded are skipped, and if none is left the market result stays
        // empty.
        const double outcome = std::min(pl, worstCase);
        if (!lowest || outcome < *lowest)
            lowest = outcome;
    }
    FMarketFuturePL = lowest;
}

// First adds the simulated bets to the clones' results, then looks for the worst combination of
// winners among the selections that remain. The result is left empty if no selection remains.
void TGreenUpCalc::CalcMarketFuturePL(int kind)
{
    if (kind == 3) {
        CalcAsianHandicapFuturePL();
        return;
    }
    double eachWayDivisor = 0;
    int winners = 0;
    {
        auto info = FParts->MarketInfo.ReadLocked();
        eachWayDivisor = info->EachWayDivisor();
        winners = info->NumberOfWinners();
    }
    for (const auto& result : FSelectionGreenUpInfoList) {
        if (!result.InGreenUpAll || result.Ignore || IsIgnoredForPL(result.SelectionId, result.Handicap))
            continue;
        TContender* selection = FindCopy(result.SelectionId, result.Handicap);
        if (!selection)
            continue;
        const TGreenUpBet& bet = result.GreenUpBet;
        if (kind == 0) {
            const TBetPL pl = CalcBetPL(bet.BetType, bet.Odds, bet.Stake);
            for (const auto& item : FSelections) {
                auto* other = dynamic_cast<TContender*>(item.get());
                if (!other)
                    continue;
                // With one winner a bet touches every outcome. A lay of 10 at odds 3 on the first
                // of three runners, all at 0, gives -20, 10 and 10.
                other->SetProfitLoss(other->ProfitLoss() + (other == selection ? pl.PLIfWin : pl.PLIfLose));
            }
        } else if (kind == 1) {
            const TBetPL pl = CalcBetPL(bet.BetType, bet.Odds, bet.Stake);
            selection->SetPLIfWin(selection->PLIfWin() + pl.PLIfWin);
            selection->SetPLIfLose(selection->PLIfLose() + pl.PLIfLose);
        } else {
            const TEachWayBetPL pl = CalcEachWayBetPL(bet.BetType, bet.Odds, bet.Stake, eachWayDivisor);
            selection->SetPLIfWin(selection->PLIfWin() + pl.PLIfWin);
            selection->SetPLIfPlace(selection->PLIfPlace() + pl.PLIfPlaced);
            selection->SetPLIfLose(selection->PLIfLose() + pl.PLIfLose);
        }
    }

    std::vector<const TContender*> remaining;
    for (const auto& item : FSelections) {
        const auto* selection = dynamic_cast<const TContender*>(item.get());
        if (!selection)
            continue;
        TSelectionGreenUpInfo info;
        // A selection whose green-up bet is ignored, for instance an impossible score, is not
        // considered as an outcome; otherwise its unhedged loss could decide the worst case.
        if (FindSelectionGreenUpInfo(selection->ContenderId(), selection->Handicap(), info) && info.InGreenUpAll
            && info.Ignore)
            continue;
        remaining.push_back(selection);
    }
    if (remaining.empty())
        return;

    if (kind == 0) {
        double lowest = remaining.front()->ProfitLoss();
        for (const auto* selection : remaining)
            lowest = std::min(lowest, selection->ProfitLoss());
        FMarketFuturePL = lowest;
        return;
    }
    // A negative count is raised to 0 first, as the cast would turn it into a huge number.
    const size_t n = static_cast<size_t>(std::max(winners, 0));
    if (kind == 1) {
        // Sorting by win minus lose puts first the selections whose winning hurts most; the first
        // n then win and the others lose, which is the lowest possible sum. With two winners and
        // win/lose pairs -10/5, 4/-2 and 0/3 the differences are -15, 6 and -3, so the first and
        // third win: -10 + 0 - 2 = -12.
        std::stable_sort(remaining.begin(), remaining.end(), [](const TContender* a, const TContender* b) {
            return a->PLIfWin() - a->PLIfLose() < b->PLIfWin() - b->PLIfLose();
        });
        double sum = 0;
        for (size_t i = 0; i < remaining.size(); ++i)
            sum += i < n ? remaining[i]->PLIfWin() : remaining[i]->PLIfLose();
        FMarketFuturePL = sum;
        return;
    }
    // Here the order is by what placing costs compared with losing, worst first, so that the
    // places below go to the selections that lower the sum most.
    std::stable_sort(remaining.begin(), remaining.end(), [](const TContender* a, const TContender* b) {
        return a->PLIfPlace() - a->PLIfLose() < b->PLIfPlace() - b->PLIfLose();
    });
    std::optional<double> lowest;
    // Tries each selection as the winner, gives the next n - 1 places to the first others in the
    // sorted order, lets the rest lose, and keeps the lowest sum.
    for (size_t w = 0; w < remaining.size(); ++w) {
        double sum = remaining[w]->PLIfWin();
        size_t placed = 0;
        for (size_t i = 0; i < remaining.size(); ++i) {
            if (i == w)
                continue;
            // The winner uses one of the n places. Adding 1 on the left avoids n - 1, which would
            // wrap around for n = 0.
            if (placed + 1 < n) {
                sum += remaining[i]->PLIfPlace();
                ++placed;
            } else {
                sum += remaining[i]->PLIfLose();
            }
        }
        if (!lowest || sum < *lowest)
            lowest = sum;
    }
    FMarketFuturePL = lowest;
}
