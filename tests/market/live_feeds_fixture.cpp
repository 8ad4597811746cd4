/*
 * Prepares and clears the shared state of the score feeds, so that a test starts against the local
 * exchange double with empty lists. SetUp builds on the session fixture, applies the endpoints and
 * the salt, recreates the main client and installs the betting double. TearDown waits for the
 * workers before it empties the lists and hands over to the base fixture. SoccerMarket is
 * independent of that state and only builds catalogue data.
 */
#include "live_feeds_fixture.h"

#include <exchange/endpoints.h>
#include <exchange/exchange_api.h>
#include <market/account_pl.h>
#include <market/score_service.h>
#include <market/soccer_scores.h>
#include <market/tennis_scores.h>
#include <model/main_thread_notify.h>
#include <tests/exchange_double/test_certificates.h>
#include <tests/support/test_support.h>

#include <QHash>
#include <QSettings>

void LiveFeedsTest::SetUp()
{
    ExchangeSessionTest::SetUp();
    QHash<QString, QString> endpoints;
    endpoints.insert(QStringLiteral("BaseURL"), QString::fromStdString(Double().BaseUrl()));
    endpoints.insert(QStringLiteral("ExtraCAFile"), QString::fromStdString(DoubleCaCertificateFile()));
    endpoints.insert(QStringLiteral("SoccerScores"),
                     QString::fromStdString(Double().ServiceUrl(TExchangeDouble::SoccerScoresService)));
    endpoints.insert(QStringLiteral("TennisScores"),
                     QString::fromStdString(Double().ServiceUrl(TExchangeDouble::TennisScoresService)));
    Endpoints().Apply(endpoints);
    SetScoresSalt(QLatin1String(TExchangeDouble::DefaultScoresSalt));
    RecreateMainSessionAPI();
    Betting = std::make_unique<TDoubleBetting>();
    Betting->Install(Double());

    ClearSSDataList(SoccerScoreList());
    ClearSoccerTeamCache();
    ClearTSDataList(TennisScoreList());
    ClearTennisPlayerNames();
    FreeAccountPLData();
}

void LiveFeedsTest::TearDown()
{
    WaitForWorkers();
    ClearSSDataList(SoccerScoreList());
    ClearTSDataList(TennisScoreList());
    FreeAccountPLData();
    // Settings can outlive the fixture object, so the salt is taken out again. The key
    // "group/name" addresses the same entry that SetScoresSalt writes through beginGroup.
    QSettings().remove(QStringLiteral("%1/%2").arg(QLatin1String(ScoresSaltSettingsGroup),
                                                   QLatin1String(ScoresSaltSettingsName)));
    ExchangeSessionTest::TearDown();
}

void LiveFeedsTest::SetScoresSalt(const QString& salt)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(ScoresSaltSettingsGroup));
    settings.setValue(QLatin1String(ScoresSaltSettingsName), salt);
}

void LiveFeedsTest::WaitForWorkers()
{
    // EXPECT rather than ASSERT: after a timeout the failure is recorded, and TearDown still goes
    // on to clean up.
    EXPECT_TRUE(PumpUntil([] { return RunningWorkerThreadCount() == 0; }, 15000)) << "a worker is still running";
    PumpEvents(10);
}

TDoubleMarket LiveFeedsTest::SoccerMarket(const std::string& marketId, const std::string& eventId,
                                          const std::string& home, const std::string& away)
{
    TDoubleMarket market;
    market.MarketId = marketId;
    market.EventId = eventId;
    market.EventName = home + " v " + away;
    TDoubleRunner homeRunner;
    // Event "301" gives 3011 for the home team and 3012 for the away team, so events don't share
    // team ids. std::stoll throws if the text doesn't start with a number.
    homeRunner.SelectionId = std::stoll(eventId) * 10 + 1;
    homeRunner.Name = home;
    homeRunner.SortPriority = 1;
    TDoubleRunner awayRunner;
    awayRunner.SelectionId = std::stoll(eventId) * 10 + 2;
    awayRunner.Name = away;
    awayRunner.SortPriority = 2;
    TDoubleRunner draw;
    // The draw has the same id in each market. It ends in 5, so it can't collide with team ids,
    // which end in 1 or 2.
    draw.SelectionId = 58805;
    draw.Name = "The Draw";
    draw.SortPriority = 3;
    market.Runners = {homeRunner, awayRunner, draw};
    return market;
}
