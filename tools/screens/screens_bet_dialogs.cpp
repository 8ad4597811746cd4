/*
 * Registers the bet confirmation dialogs as named screens. Each builder creates a TDialogSource,
 * attaches its grid to a form, loads one encoded bet for a runner of that grid and returns through
 * Adopt, which takes over the source along with the form. Flags choose between new and amended
 * bets and between back and lay, so one function serves several registrations.
 */
#include "dialog_source.h"
#include "screens.h"

#include <model/bet_records.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/editor_widgets.h>
#include <ui/trading/fm_back_or_lay_confirm.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/market_grid.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

TSingleBetConfirmForm* SingleBet(bool amend, bool eachWay, TBidType side)
{
    auto source = std::make_unique<TDialogSource>();
    // Each-way terms go into the grid before the form receives it: divisor 4 with 3 winners means
    // a quarter of the odds for the first three places.
    if (eachWay) {
        source->Grid.SetEachWayDivisor(4);
        source->Grid.SetNumberOfWinners(3);
    }
    auto* form = new TSingleBetConfirmForm(nullptr, &source->Settings);
    form->SetAmend(amend);
    form->SetMarketView(&source->Grid);
    const int row = 2;
    const TContender* runner = source->Grid.GetItem(row);
    // The runner needs at least one price on the chosen side, as neither list is checked for being
    // empty.
    const double price = side == btBack ? runner->BackPrices().back().BFOdds
                                        : runner->LayPrices().front().BFOdds;
    form->LoadBet(QString(), source->Name(row),
        EncodePlaceInstruction(source->Id(row), side, amend ? bpIP : bpNone, price, 10, 0, bcE, 0));
    // Moves the odds field off the loaded price, so the dialog shows a pending change: a bet
    // loaded at 3.0 reads 3.5.
    if (amend)
        form->edOdds->SetValue(price + 0.5);
    // The form holds raw pointers into the source, so the source must live as long as the form
    // does.
    return Adopt(std::move(source), form);
}

const TScreenRegistrar SingleBetNew(
    "bet-dialog-single", [] { return SingleBet(false, false, btBack); });
const TScreenRegistrar SingleBetAmend(
    "bet-dialog-single-amend", [] { return SingleBet(true, false, btLay); });
const TScreenRegistrar SingleBetEachWay(
    "bet-dialog-single-each-way", [] { return SingleBet(false, true, btBack); });

const TScreenRegistrar BackOrLay("bet-dialog-back-or-lay", [] {
    auto source = std::make_unique<TDialogSource>();
    auto* form = new TBackOrLayConfirmForm(nullptr);
    form->SetMarketView(&source->Grid);
    form->LoadBet(QString(), source->Name(1),
        EncodePlaceInstruction(source->Id(1), btBack, bpNone, 4.0, 10, 0, bcE, 0), QString());
    return Adopt(std::move(source), form);
});

TBSPBetConfirmForm* SPBet(bool amend, TBidType side)
{
    auto source = std::make_unique<TDialogSource>();
    auto* form = new TBSPBetConfirmForm(nullptr, &source->Settings);
    form->SetAmend(amend);
    form->SetMarketView(&source->Grid);
    form->LoadBet(QString(), source->Name(0),
        EncodePlaceInstruction(source->Id(0), side, bpNone, 4.0, 0, 0, bcLoC, 30));
    return Adopt(std::move(source), form);
}

const TScreenRegistrar SPBetLay("bet-dialog-sp", [] { return SPBet(false, btLay); });
const TScreenRegistrar SPBetAmend("bet-dialog-sp-amend", [] { return SPBet(true, btBack); });

} // namespace
