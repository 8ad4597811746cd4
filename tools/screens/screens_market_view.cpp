/*
 * Shows the market view frame in four states: waiting for its market, failed to load it, filled
 * with the recorded race, and on the rules page. Each screen starts from the same new frame,
 * prepares a market completely and only then hands it over with SetMarket. The recorded race sits
 * in a holder that is a child of the frame, so the two live equally long.
 */
#include "screens.h"

#include <automation/auto_market.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>

#include <QObject>

#include <memory>
#include <tuple>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
TMarketViewFrame* NewFrame()
{
    // The colours are set again for each frame, as the tool changes looks between screens. The
    // frame works on the application's shared settings, not on a copy of its own.
    InitSignalColors();
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1066, 668);
    return frame;
}

// A market of the Sheffield card not yet refreshed, optionally failed.
QWidget* BuildLoading(const QString& error)
{
    auto* frame = NewFrame();
    // This market gets only a name and a start time, and is never marked as initialized, which the
    // recorded screens do before handing theirs over.
    auto market = std::make_shared<TAutoMarket>(1, 197931750);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMenuItemName(QStringLiteral("OR 280m"));
        info->SetMarketStartTime(EncodeDateTime(2022, 6, 6, 19, 4, 0, 0));
    }
    // The error text is the one difference between the waiting and the failed screen, and it is
    // set before the frame sees the market.
    market->SetInitError(error);
    frame->SetMarket(market);
    return frame;
}

TScreenRegistrar waiting("MarketViewWaiting", [] { return BuildLoading(QString()); });

TScreenRegistrar failed("MarketViewFailed", [] {
    return BuildLoading(QStringLiteral("The market could not be loaded: the exchange did not answer."));
});

TScreenRegistrar recorded("MarketViewRecorded", []() -> QWidget* {
    auto* frame = NewFrame();
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    // Must come before SetMarket, so that the frame meets a market that is already loaded.
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame->SetMarket(race.Market());
    return frame;
});

// The recorded race on its "Rules" page, with rules text and two runners
// taken out.
TScreenRegistrar rules("MarketViewRules", []() -> QWidget* {
    auto* frame = NewFrame();
    auto* holder = new TRaceHolder(frame);
    TRecordedRace& race = holder->Race;
    if (!race.Loaded()) {
        delete frame;
        throw std::runtime_error(race.Error().toStdString());
    }
    {
        // Description and non-runners are written under one lock, which is released at the end of
        // the block, before the frame gets the market.
        auto info = race.Market()->MarketInfo().WriteLocked();
        info->SetMarketDescription(QStringLiteral(
            "<b>MARKET INFORMATION</b><br>For further information please see "
            "<a href=\"https://example.com/rules\">Rules &amp; Regs</a>.<br><br>Who will win this race? "
            "Betfair Non-Runner Rule applies. This market will turn in-play at the off with unmatched bets "
            "(excluding those with a \u201CKeep\u201D persistence) cancelled."));
        TNonRunners removed;
        // Each tuple holds a name, a reduction factor and the hour of removal: "Early Doors" goes
        // out at 9:30 with 7.4, "Late Show" at 17:30 with 12.5.
        for (const auto& [name, factor, hour] : {std::tuple {"Early Doors", 7.4, 9}, std::tuple {"Late Show", 12.5, 17}}) {
            auto runner = std::make_unique<TNonRunner>();
            runner->SetRunnerName(QString::fromLatin1(name));
            runner->SetReductionFactor(factor);
            runner->SetRemovalDateTime(EncodeDateTime(2017, 6, 14, hour, 30, 0, 0));
            removed.push_back(std::move(runner));
        }
        info->SetRemovedRunners(removed);
    }
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame->SetMarket(race.Market());
    // The page is chosen last, so nothing done while the market is set can switch away from it.
    frame->PageControl2->setCurrentWidget(frame->tsRules);
    return frame;
});

} // namespace
