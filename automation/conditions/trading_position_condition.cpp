/*
 * Classifies the position on one selection by the gap between its result if it wins and if it
 * loses, then tests that state against the set of states the user accepts. Check reads the two
 * amounts through a callback, PositionState turns them into one state, and the flag test gives the
 * answer. StatusOrder ties the flag values to their display names for both the debug text and the
 * condition's description.
 */
#include <automation/conditions/trading_position_condition.h>

#include <market/read_only_market.h>

#include <model/account_currency.h>
#include <model/betting_math.h>
#include <model/contender.h>
#include <model/number_format.h>
#include <model/translation.h>

namespace {

// Flag values 1, 2 and 4 cannot index a name list, so the position in this array does. It must
// stay in step with the order of TradingPositionNames().
constexpr TGreenUpStatus StatusOrder[] = {TradingPositionTypes::gsOverbacked, TradingPositionTypes::gsEqualized,
    TradingPositionTypes::gsOverlayed};

QString StatusName(TGreenUpStatus status)
{
    for (std::size_t i = 0; i < std::size(StatusOrder); ++i)
        if (StatusOrder[i] == status)
            return TradingPositionNames()[i];
    // Reached for a value that is not exactly one of the three states, such as a combination of
    // flags.
    return QString();
}

} // namespace

void TSelectionGreenUpStatusCondition::SetMaxDiff(double value)
{
    FMaxDiff = value;
}

TGreenUpStatus TSelectionGreenUpStatusCondition::PositionState(double win, double lose, double maxDiff)
{
    // With a threshold of 0.05, outcomes 10 and 4 differ by 6 and are overbacked, 4 and 10 are
    // overlayed, and 10 and 9.97 are equalized. A gap equal to the threshold still counts as
    // equalized.
    const double diff = win - lose;
    if (CompareDouble(diff, maxDiff) > 0)
        return TradingPositionTypes::gsOverbacked;
    if (CompareDouble(diff, -maxDiff) < 0)
        return TradingPositionTypes::gsOverlayed;
    return TradingPositionTypes::gsEqualized;
}

bool TSelectionGreenUpStatusCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    // With no state chosen the flag test at the end could not succeed, so this is reported as a
    // setup error.
    if (!FGreenUpStatuses)
        throw ECondException(TranslateText(SCondNoPositionState).arg(GetConditionName()));
    double win = 0;
    double lose = 0;
    bool found = false;
    const auto errors = ReadIdentSelections(*market, {SelectionIdent()},
        [&](std::size_t, const TContender* selection, const TContenderList& selections) {
            if (!selection)
                return;
            if (selections.size() == 2) {
                // Of two selections one's loss is the other's win.
                const TBaseContender* other
                    = selections[0].get() == selection ? selections[1].get() : selections[0].get();
                // If this selection shows 5 and the other -5, win is 5 and lose is -5, a gap of
                // 10.
                win = selection->ProfitLoss();
                const auto* contender = dynamic_cast<const TContender*>(other);
                // An entry that is not a TContender has no profit figure to read here, so its side
                // counts as 0.
                lose = contender ? contender->ProfitLoss() : 0;
            } else {
                win = selection->PLIfWin();
                lose = selection->PLIfLose();
            }
            found = true;
        });
    // A stored error comes first, so that a failed read is not taken for a missing selection.
    if (errors.front())
        std::rethrow_exception(errors.front());
    // Here win and lose are still 0, which PositionState would call equalized, so the base check
    // is given the null selection first.
    if (!found)
        CheckSelectionFound(nullptr);
    const TGreenUpStatus state = PositionState(win, lose, FMaxDiff);
    if (IsDebugging())
        SetDebugStr(StatusName(state));
    return FGreenUpStatuses.testFlag(state);
}

QString TSelectionGreenUpStatusCondition::GetDisplayStr() const
{
    QStringList names;
    for (const TGreenUpStatus status : StatusOrder)
        if (FGreenUpStatuses.testFlag(status))
            names.append(StatusName(status));
    const QString states
        = names.isEmpty() ? TranslateText("n/a") : names.join(QLatin1Char(' ') + TranslateText("or") + QLatin1Char(' '));
    // The arg call binds to the translated text alone, so the base text is not searched for
    // markers, and filling all three at once keeps a "%2" inside a selection name intact.
    return TSelectionCondition::GetDisplayStr()
        + TranslateText("Trading Pos. ('%1') is in the %2 state, Threshold = %3")
              .arg(GetSelectionName(), states, GetAccountCurrencySymbol() + FormatDecimal2(FMaxDiff));
}

QString TSelectionGreenUpStatusCondition::GetConditionName() const
{
    return TranslateText("Selection Trading Position State");
}

QString TSelectionGreenUpStatusCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionGreenUpStatusConditionFrameClass);
}

void TSelectionGreenUpStatusCondition::SetDefaults()
{
    TSelectionCondition::SetDefaults();
    FGreenUpStatuses = TradingPositionTypes::gsEqualized;
    FMaxDiff = 0.05;
}
