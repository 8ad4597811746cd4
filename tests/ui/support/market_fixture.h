#pragma once

#include <automation/auto_market.h>
#include <model/clock.h>
#include <model/contender.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class TStreamCacheReader;
class TStreamMarketCache;

// The recorded horse race every window test and picture shows: the stream
// file "BASIC-1.132153978" (a win market at 2017-06-14 18:55 UTC) read up
// to the last change before the off and pushed into an automated
// market as the stream manager pushes it, with a few matched and unmatched
// bets (so the runners carry P/L) and price-history samples taken on a
// manual clock. The file records last traded prices only: the depth of each
// runner's book is made up around them (FillBook), the traded amounts add up
// its recorded trades. Race-card details come from the recorded race cards.
//
// The fixture installs its manual clock and the account currency (pounds) for
// its lifetime and drops every price history when it goes. Create it on the
// user-interface thread, one at a time.
class TRecordedRace {
public:
    // Loads the race; Loaded() is false when the recorded data is absent.
    // With `heldBack` above 0 the last that many recorded changes before the
    // off are held back, for PushNextChange to push one at a time.
    explicit TRecordedRace(int heldBack = 0);
    ~TRecordedRace();
    TRecordedRace(const TRecordedRace&) = delete;
    TRecordedRace& operator=(const TRecordedRace&) = delete;

    static constexpr qint32 ExchangeId = 1;
    static constexpr qint32 MarketId = 132153978;
    // Runners of the recorded market: 14 declared, two of them withdrawn
    // before the off.
    static constexpr int DeclaredRunnerCount = 14;
    static constexpr int RecordedRunnerCount = 12;
    // Bets the fixture places: a matched back of 10 at 4.0 and a matched lay
    // of 20 at 6.0 on the first two runners, an unmatched back on the third.
    static constexpr double MatchedBackStake = 10;
    static constexpr double MatchedBackPrice = 4.0;
    static constexpr double MatchedLayStake = 20;
    static constexpr double MatchedLayPrice = 6.0;

    bool Loaded() const { return FMarket != nullptr; }
    // Why it is not loaded (for a test's skip message).
    const QString& Error() const { return FError; }

    const std::shared_ptr<TAutoMarket>& Market() const { return FMarket; }
    TManualClock& ManualClock() { return FClock; }

    // The market's runners as grid rows, in the market's order, with their
    // race-card details: copies the caller owns. With `count` above the
    // recorded number the runners repeat under new ids (the recorded id plus
    // 1000000 times the round), named "<name> (2)", ... up to 40 rows.
    std::vector<std::unique_ptr<TExtContender>> Runners(int count = RecordedRunnerCount) const;

    // Selection id of the runner in market order `index` (0 = first).
    qint32 SelectionId(int index) const;

    static constexpr int MaxRunners = 40;

    // Reads the next held-back change and pushes the market as the stream
    // manager does (one notice of new prices, delivered on the event loop).
    // The selection ids the change names; empty when none is left.
    std::vector<qint32> PushNextChange();
    int HeldBackCount() const { return static_cast<int>(FHeldBack.size() - FNextHeld); }

private:
    bool Load(int heldBack);
    // Reads one recorded line into the stream cache; the runners it names.
    std::vector<qint32> ReadRecordedLine(const QByteArray& text);
    // Pushes the cached prices into the market, each runner's book made up.
    void PushCachedPrices();

    QString FCurrencyCode;
    QString FCurrencySymbol;
    TManualClock FClock;
    TScopedClock FScopedClock {FClock};
    std::shared_ptr<TAutoMarket> FMarket;
    QString FError;
    struct TCard {
        QString Jockey, Trainer, Wearing, Age, Form, Colours, Cloth, Stall;
        int DaysSinceLastRun = 0;
    };
    std::vector<TCard> FCards;
    std::unique_ptr<TStreamMarketCache> FCache;
    std::unique_ptr<TStreamCacheReader> FReader;
    std::map<qint32, std::map<double, double>> FTraded;
    std::vector<QByteArray> FHeldBack;
    std::size_t FNextHeld = 0;
};

// The recorded race kept for as long as the window it is made a child of.
class TRaceHolder : public QObject {
public:
    explicit TRaceHolder(QObject* parent)
        : QObject(parent)
    {
    }
    TRecordedRace Race;
};
