/*
 * Keeps one static table that ties each action class to its row number, its Qt meta-object and a
 * function that registers it. RowOf builds an entry from the class alone, RuleActionRows hands out
 * the row part, and RegisterRuleActions walks the same entries, so the classes listed and the
 * classes registered cannot drift apart.
 */
#include <automation/actions/action_registry.h>

#include <automation/actions/action_family.h>
#include <automation/actions/cancel_actions.h>
#include <automation/actions/dutching_action.h>
#include <automation/actions/green_up_actions.h>
#include <automation/actions/message_actions.h>
#include <automation/actions/place_bet_actions.h>
#include <automation/actions/set_var_actions.h>
#include <automation/actions/sound_display_actions.h>
#include <automation/actions/trade_action.h>
#include <automation/rule_registry.h>

namespace {

using TRegister = void (*)();

struct TRowClass {
    TRuleActionRow Row;
    TRegister Register;
};

template <typename T>
TRowClass RowOf(int row)
{
    // The captureless lambda converts to a plain function pointer. It keeps T reachable after the
    // template argument is gone, so entries for different classes fit in one vector.
    return {{row, &T::staticMetaObject}, [] { RegisterRuleActionClass<T>(); }};
}

const std::vector<TRowClass>& RowClasses()
{
    static const std::vector<TRowClass> rows = {
        RowOf<TGreenUpSelectionAction>(1),
        RowOf<TGreenUpAllAction>(2),
        RowOf<TBeepAction>(3),
        RowOf<TPlaceBetAction>(4),
        RowOf<TCancelBetsAction>(5),
        RowOf<TBackLayAllAction>(6),
        RowOf<TPlaceTradeAction>(7),
        RowOf<TPlaceSSLAction>(8),
        RowOf<TDutchingAction>(9),
        RowOf<TSelectionCancelBetsAction>(10),
        RowOf<TPlaceBSPBetAction>(11),
        RowOf<TMarketChangeBPAction>(12),
        RowOf<TMarketDisplayAction>(13),
        RowOf<TSendEmailAction>(14),
        RowOf<TPlaySoundAction>(15),
        RowOf<TDummyAction>(16),
        RowOf<TResetExecCountAction>(17),
        RowOf<TMarketSendTelegramMsgAction>(18),
        RowOf<TMarketSetVarAction>(19),
        RowOf<TMarketSetVarSEAction>(20),
    };
    return rows;
}

} // namespace

const std::vector<TRuleActionRow>& RuleActionRows()
{
    // Copied from the class table on the first call and kept for the program's life, so callers
    // may hold the reference and never see the registering functions.
    static const std::vector<TRuleActionRow> rows = [] {
        std::vector<TRuleActionRow> result;
        for (const TRowClass& row : RowClasses())
            result.push_back(row.Row);
        return result;
    }();
    return rows;
}

void RegisterRuleActions()
{
    InitActionTexts();
    for (const TRowClass& row : RowClasses())
        row.Register();
}
