/*
 * Shows the confirmation dialogs for greening up one runner, greening up all of them and betting
 * on several at once. Each builder sets its options, makes a TDialogSource with the race, grid and
 * settings, points the dialog at these and only then loads it or sets it up. Changes to single
 * rows come after that, and Owning finally ties the source to the dialog.
 */
#include "dialog_source.h"
#include "screens.h"

#include <model/app_options.h>
#include <model/bet_records.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>
#include <ui/trading/fm_green_up_all_confirm.h>
#include <ui/trading/fm_green_up_confirm.h>
#include <ui/trading/fm_multi_bet_confirm.h>
#include <ui/trading/fr_bet_item.h>

#include <QPushButton>

#include <memory>

namespace {

const QString Title = QStringLiteral("<b>Kempton</b> 14th Jun - 18:55 7f Hcap");

// The form was given pointers into the source, so the source must outlive it. The parent is set
// before the release, so the source has an owner throughout, and the form's QObject destructor
// deletes it after the form's own members.
template <class T> T* Owning(T* form, std::unique_ptr<TDialogSource> source)
{
    source->setParent(form);
    source.release();
    return form;
}

// The first runner's matched back laid off at the live price.
QWidget* GreenUp(bool liveOdds)
{
    AppOptions().SetGreeningUpAutoStake(true);
    AppOptions().SetGreeningUpLiveOdds(liveOdds);
    AppOptions().SetShowSingleBetDlgPriceData(true);
    auto source = std::make_unique<TDialogSource>();
    source->Settings.FBackColor = 0xFFE0C0;
    source->Settings.FLayColor = 0xE0C0FF;
    auto* form = new TGreenUpConfirmForm(nullptr, &source->Settings);
    form->SetMarket(source->Race.Market().get());
    form->SetMarketView(&source->Grid);
    form->SetRow(0);
    // The row set above, the name and the id all stand for runner 0; to show another runner,
    // change the three together.
    form->Load(QString(), source->Name(0),
        EncodePlaceInstruction(source->Id(0), btLay, bpNone, 4.0, 10, 0, bcE, 0), true);
    return Owning(form, std::move(source));
}

const TScreenRegistrar GreenUpLive("green-up-confirm", [] { return GreenUp(true); });
const TScreenRegistrar GreenUpTyped("green-up-confirm-typed-odds", [] { return GreenUp(false); });

// Every runner the race's calculator proposes, one of them left out.
const TScreenRegistrar GreenUpAll("green-up-all-confirm", [] {
    AppOptions().SetGreenUpAllLiveOdds(true);
    AppOptions().SetDisableGreeningUpBtn(false);
    auto source = std::make_unique<TDialogSource>();
    source->Settings.FBackColor = 0xFFE0C0;
    source->Settings.FLayColor = 0xE0C0FF;
    auto* form = new TGreenUpAllConfirmForm(nullptr, &source->Settings);
    form->SetMarket(source->Race.Market().get());
    form->SetMarketView(&source->Grid);
    form->Load(Title, QString(), false);
    // The number of rows depends on what the dialog proposes. Row 2 exists only from three rows
    // up; with fewer, nothing is unticked.
    if (form->Rows().size() > 2)
        form->Rows()[2]->chkContender->setChecked(false);
    return Owning(form, std::move(source));
});

// Backing every priced runner of the race at 5 each, two rows offset.
QWidget* MultiBet(TBidType side)
{
    // Live odds are on for the back picture and off for the lay one, so the pair covers both
    // states.
    AppOptions().SetMultiBetLiveOdds(side == btBack);
    AppOptions().SetMultiBetStake(5);
    AppOptions().SetMultiBetLayStake(2);
    auto source = std::make_unique<TDialogSource>();
    source->Settings.FBackColor = 0xFFE0C0;
    source->Settings.FLayColor = 0xE0C0FF;
    auto* form = new TMultiBetConfirmForm(nullptr, &source->Settings);
    form->SetMarketView(&source->Grid);
    form->SetBidType(side);
    form->Setup(Title);
    // Only the lay picture ticks rows itself, the first and the fourth; for backs the ticks stay
    // as Setup left them.
    if (side == btLay)
        for (int row : {0, 3})
            form->Rows()[static_cast<std::size_t>(row)]->chkContender->setChecked(true);
    // click() runs the connected slots before it returns, so the stake options and the ticks have
    // to be in place by now.
    form->btnSetStake->click();
    // Only row 1 gets an offset, of 2 for backs and -2 for lays.
    form->Rows()[1]->edOffset->SetValue(side == btBack ? 2 : -2);
    return Owning(form, std::move(source));
}

const TScreenRegistrar MultiBack("multi-bet-back", [] { return MultiBet(btBack); });
const TScreenRegistrar MultiLay("multi-bet-lay", [] { return MultiBet(btLay); });

} // namespace
