/*
 * Builds two market view windows over fixed data, one showing bets of many kinds on a race and one
 * showing a football handicap market, and registers each builder under a screen name. Both
 * builders create the frame, fill the market's lists under write locks, mark the market
 * initialized and only then pass it to the frame. The race scene takes its market from a
 * recording, while the football scene makes a TAutoMarket from scratch.
 */
#include "screens.h"

#include <automation/auto_market.h>
#include <model/bets.h>
#include <model/contender.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/stop_loss_bets.h>
#include <model/trading_pair.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>

#include <QCheckBox>
#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// The list creates the bet and the caller gets a plain pointer to it for setting further fields.
// Callers here pass a write-locked list, so the pointer should be used only while that lock is
// held.
TSingleBet* AddBet(TSingleBets& bets, const QString& ref, qint32 runner, TBidType side, double odds, double stake,
                   TDateTime placed, bool matched)
{
    TSingleBet* bet = bets.Add();
    bet->SetBetRefId(ref);
    bet->SetContenderId(runner);
    bet->SetBidType(side);
    bet->SetOdds(odds);
    bet->SetStake(stake);
    bet->SetPlacedDate(placed);
    bet->SetMatched(matched);
    // TDateTime counts in days, so 1.0 / 1440 is one minute: a bet placed at 18:40 is stamped as
    // matched at 18:41.
    if (matched)
        bet->SetMatchedDate(placed + 1.0 / 1440);
    return bet;
}

// The recorded race with a bet of every kind: unmatched exchange and
// starting-price bets, matched parts, a follow-up bet, the stop losses of a
// pair (plain and trailing) and a single stop loss; "Bet Info" on.
TScreenRegistrar myBets("MarketViewMyBets", []() -> QWidget* {
    InitSignalColors();
    TSettings* settings = &AppSettings();
    // AppSettings() is shared, so this flag reaches beyond this frame; it is switched off again
    // after SetMarket.
    settings->FManualBetInfo = true;
    auto* frame = new TMarketViewFrame(nullptr, settings);
    frame->resize(1066, 668);
    // The holder is a child of the frame, which keeps the recorded race alive while the frame
    // shows its market.
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    const auto& market = race.Market();
    const TDateTime placed = EncodeDateTime(2017, 6, 14, 18, 40, 0, 0);
    {
        auto unmatched = market->UnmatchedBets().WriteLocked();
        // Any bets already in the list are dropped, so the list holds just the two added below.
        unmatched->Clear();
        AddBet(*unmatched, QStringLiteral("231045678901"), race.SelectionId(0), btBack, 5.5, 12.5, placed, false)
            ->SetBetPersistence(bpIP);
        TSingleBet* moc =
            AddBet(*unmatched, QStringLiteral("231045678902"), race.SelectionId(1), btLay, 0, 0, placed, false);
        // This bet has zero odds and zero stake; its size is carried by the liability of 20
        // instead.
        moc->SetBetCategory(bcMoC);
        moc->SetBSPLiability(20);
    }
    {
        auto matched = market->MatchedBets().WriteLocked();
        matched->Clear();
        AddBet(*matched, QStringLiteral("231045678800"), race.SelectionId(0), btBack, 4.0, 10, placed, true);
        AddBet(*matched, QStringLiteral("231045678801"), race.SelectionId(1), btLay, 6.0, 20, placed, true);
    }
    {
        auto pairs = market->TradingPairs().WriteLocked();
        TTradingPair* pair = pairs->Add();
        // The two passes differ only in trigger and trailing flag: the plain stop triggers at 7.0
        // and the trailing one at 7.2, both laying at 7.4.
        for (bool trailing : {false, true}) {
            TPendingStopLossBet* stop = pair->PendingStopLossBets().Add();
            stop->SetSelectionId(race.SelectionId(2));
            stop->SetTriggerAt(trailing ? 7.2 : 7.0);
            stop->SetOdds(7.4);
            stop->SetTrailing(trailing);
            stop->SetBetType(btLay);
            stop->SetCreationTime(placed);
        }
        // The pairs, pending bets and single stops stay locked together until the block ends, in
        // the order they are taken here.
        auto pending = market->PendingBets().WriteLocked();
        TPendingBet* offset = pending->Add();
        offset->SetContenderId(race.SelectionId(0));
        offset->SetBidType(btLay);
        offset->SetOdds(5.2);
        offset->SetStake(13.2);
        // The reference is that of the unmatched back bet above, which makes this lay its
        // follow-up. The numbers fit as well: 12.5 at 5.5 returns 68.75, and 68.75 / 5.2 is about
        // 13.2, the stake used here.
        offset->SetFirstBetRef(QStringLiteral("231045678901"));
        offset->SetCreationTime(placed);
        auto singles = market->PendingSingleStopLosses().WriteLocked();
        TPendingSingleStopLossBet* single = singles->Add();
        single->SetSelectionId(race.SelectionId(3));
        single->SetBetType(btBack);
        // A back stop asks for odds below its trigger, 8.8 against 9.0, whereas the lay stops
        // above ask for odds over theirs.
        single->SetTriggerAt(9.0);
        single->SetOdds(8.8);
        single->SetStake(4);
        single->SetCreationTime(placed);
    }
    // The flag is set once the lists are filled and before SetMarket, so the frame receives a
    // market that already counts as initialized.
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    frame->SetMarket(market);
    settings->FManualBetInfo = false;
    return frame;
});

// A football Asian-handicap market: what each goal difference pays.
TScreenRegistrar ahTable("MarketViewAHTable", []() -> QWidget* {
    InitSignalColors();
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1066, 668);
    auto market = std::make_shared<TAutoMarket>(1, 204512345);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMenuItemName(QStringLiteral("Asian Handicap"));
        info->SetMarketName(QStringLiteral("Asian Handicap"));
        info->SetEventName(QStringLiteral("Arsenal v Chelsea"));
        info->SetMarketStatus(QStringLiteral("OPEN"));
        info->SetBettingType(mtAHDouble);
        info->SetMarketStartTime(EncodeDateTime(2026, 12, 19, 15, 0, 0, 0));
    }
    {
        auto selections = market->Selections().WriteLocked();
        // The two sides carry mirrored handicaps, -0.5 and 0.5, so a draw loses for the first and
        // wins for the second.
        for (const auto& [id, name, handicap] :
             {std::tuple {47972, "Arsenal", -0.5}, std::tuple {47973, "Chelsea", 0.5}}) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(id);
            runner->SetContenderName(QString::fromLatin1(name));
            runner->SetHandicap(handicap);
            runner->SetBackAmount(1.95, 250);
            runner->SetLayAmount(1.97, 180);
            selections->push_back(std::move(runner));
        }
    }
    {
        auto matched = market->MatchedBets().WriteLocked();
        TSingleBet* bet = AddBet(*matched, QStringLiteral("1"), 47972, btBack, 1.95, 20,
                                 EncodeDateTime(2026, 12, 19, 14, 0, 0, 0), true);
        // AddBet takes no handicap, so it is set here to match the -0.5 line of selection 47972.
        // Backing 20 at 1.95 then wins 19 if Arsenal win by any margin and loses 20 on a draw or
        // defeat.
        bet->SetHandicap(-0.5);
    }
    static_cast<TReadOnlyMarket&>(*market).SetInitialized(true);
    frame->SetMarket(market);
    return frame;
});

} // namespace
