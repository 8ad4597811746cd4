#include "screens.h"

#include <automation/auto_market.h>
#include <model/date_time.h>
#include <model/market_info.h>
#include <model/view_settings.h>
#include <tests/ui/support/market_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/marketview/fr_market_view.h>

#include <QObject>

#include <memory>
#include <stdexcept>

namespace {

// Keeps the recorded race (and its clock) alive as long as the window.
class TRaceHolder : public QObject {
public:
    explicit TRaceHolder(QObject* parent)
        : QObject(parent)
    {
    }
    TRecordedRace Race;
};

TMarketViewFrame* NewFrame()
{
    InitSignalColors();
    auto* frame = new TMarketViewFrame(nullptr, &AppSettings());
    frame->resize(1066, 668);
    return frame;
}

// A market of the Sheffield card not yet refreshed, optionally failed.
QWidget* BuildLoading(const QString& error)
{
    auto* frame = NewFrame();
    auto market = std::make_shared<TAutoMarket>(1, 197931750);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetMenuItemName(QStringLiteral("OR 280m"));
        info->SetMarketStartTime(EncodeDateTime(2022, 6, 6, 19, 4, 0, 0));
    }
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
    static_cast<TReadOnlyMarket&>(*race.Market()).SetInitialized(true);
    frame->SetMarket(race.Market());
    return frame;
});

} // namespace
