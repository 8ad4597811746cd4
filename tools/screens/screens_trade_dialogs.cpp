/*
 * Builds pictures of the trading dialogs, filled with invented bets on runners of a recorded race.
 * A builder makes its source object first, because the form receives pointers to the source's
 * settings and grid; it then loads the bets and ties the source to the form. Bets reach the
 * dialogs as encoded text, so a builder fills a field struct or encodes an instruction instead of
 * setting controls.
 */
#include "dialog_source.h"
#include "screens.h"

#include <model/app_options.h>
#include <model/bet_records.h>
#include <model/bets.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <ui/trading/fm_dual_bet_confirm.h>
#include <ui/trading/fm_edit_pending_stop_loss.h>
#include <ui/trading/fm_stop_loss_confirm.h>

#include <QTreeWidget>

namespace {

const TScreenRegistrar EditStopLoss("trade-dialog-edit-stop-loss", [] {
    auto source = std::make_unique<TDialogSource>();
    auto* form = new TEditPendingStopLossForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    form->SetStakes(10, 12.4);
    TStopLossTextFields fields;
    fields.MarketId = TRecordedRace::MarketId;
    fields.ExchangeId = TRecordedRace::ExchangeId;
    // Id and Name must be given the same index, or the dialog would show one runner's name over
    // another's bet.
    fields.SelectionId = source->Id(1);
    fields.BetType = btBack;
    fields.TriggerAt = 3.2;
    fields.Odds = 3.1;
    fields.Trailing = true;
    fields.TrailingThreshold = 4;
    fields.SmartBets = true;
    fields.BetPersistence = bpIP;
    form->LoadBet(QString(), source->Name(1), FormatStopLossText(fields));
    return Adopt(std::move(source), form);
});

const TScreenRegistrar EditSingleStopLoss("trade-dialog-edit-single-stop-loss", [] {
    auto source = std::make_unique<TDialogSource>();
    auto* form = new TEditPendingSingleStopLossForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    TSingleStopLossTextFields fields;
    fields.MarketId = TRecordedRace::MarketId;
    fields.ExchangeId = TRecordedRace::ExchangeId;
    fields.SelectionId = source->Id(2);
    fields.BetType = btLay;
    fields.TriggerAt = 6.0;
    fields.Odds = 6.2;
    fields.Stake = 8;
    form->LoadBet(QString(), source->Name(2), FormatSingleStopLossText(fields));
    return Adopt(std::move(source), form);
});

// The pair and the pending bet the dialog lists live as long as it does.
class TCloseTradeSource : public TDialogSource {
public:
    TTradingPair Pair;
    TPendingBet Pending;
};

const TScreenRegistrar CloseTrade("trade-dialog-close-trade", [] {
    AppOptions().SetShowStopLossDlgPriceData(true);
    // Loading with Smart Bets on writes the options, which the pictures keep
    // out of the user's files.
    AppOptions().SetSLSmartBets(false);
    auto source = std::make_unique<TCloseTradeSource>();
    const qint32 id = source->Id(0);
    // The matched back of 20 at 2.5 returns 50. The pending lay evens it out at 2.2 (50 / 2.2 =
    // 22.73), and the instruction loaded below does so at 2.0 (50 / 2.0 = 25). The unmatched back
    // of 10 at 3.0 is in neither sum.
    AddSingleBet(*source->Pair.BackBets().Add(), QStringLiteral("1"), true, TRecordedRace::MarketId,
        id, 0, 2.5, 20, btBack);
    AddSingleBet(*source->Pair.BackBets().Add(), QStringLiteral("2"), false, TRecordedRace::MarketId,
        id, 0, 3.0, 10, btBack);
    source->Pending.SetContenderId(id);
    source->Pending.SetOdds(2.2);
    source->Pending.SetStake(22.73);
    source->Pending.SetBidType(btLay);
    auto* form = new TStopLossConfirmForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    form->LoadBet(QString(), source->Name(0),
        EncodePlaceInstruction(id, btLay, bpNone, 2.0, 25, 0, bcE, 0), &source->Pair,
        &source->Pending);
    form->ListView1->setCurrentItem(form->ListView1->topLevelItem(1));
    // Qt deletes a form's children after the form's own destructor has run, so the pair and the
    // pending bet outlive the code that points at them. The unique_ptr gives the source up first,
    // which leaves it one owner.
    auto* pointer = source.release();
    pointer->setParent(form);
    return form;
});

TDualBetConfirmForm* DualBet(bool eachWay)
{
    AppOptions().SetShowDualBetDlgPriceData(true);
    AppOptions().SetManualOffset(3);
    AppOptions().SetPlaceBetsConsecutively(true);
    AppOptions().SetConsecutivelyOption(tcPlaceOppositeIfMatched);
    auto source = std::make_unique<TDialogSource>();
    if (eachWay) {
        source->Grid.SetEachWayDivisor(4);
        source->Grid.SetNumberOfWinners(3);
    }
    auto* form = new TDualBetConfirmForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    const qint32 id = source->Id(1);
    // Both sides return 40: the back is 4.0 x 10, and the lay stake is 40 / 3.85 = 10.39. The lay
    // odds sit three steps of 0.05 under 4.0, the same 3 as the manual offset above.
    form->LoadBets(QString(), source->Name(1), 3, true, false,
        EncodePlaceInstruction(id, btLay, bpNone, 3.85, 10.39, 0, bcE, 0),
        EncodePlaceInstruction(id, btBack, bpNone, 4.0, 10, 0, bcE, 0));
    return Adopt(std::move(source), form);
}

const TScreenRegistrar Dual("trade-dialog-dual-bet", [] { return DualBet(false); });
const TScreenRegistrar DualEachWay("trade-dialog-dual-bet-each-way", [] { return DualBet(true); });

} // namespace
