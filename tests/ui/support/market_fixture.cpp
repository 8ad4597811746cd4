/*
 * Replays a recorded price stream from disk into a market cache and on into an automated market,
 * so that window tests run against a realistic race. Loading reads the race cards, gathers the
 * stream lines up to the off, sets the held-back tail aside, feeds the rest to the cache reader
 * and pushes the market at intervals. Reading a line also moves the manual clock to that line's
 * own time, so a push has to come after the read. Held-back lines later take the same read and
 * push steps. FMarket doubles as the loaded flag: the push needs it, and a failed load leaves it
 * null.
 */
#include "market_fixture.h"

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_market_cache.h>
#include <market/price_history.h>
#include <model/account_currency.h>
#include <model/bet_records.h>
#include <model/betting_math.h>
#include <model/date_time.h>
#include <model/market_records.h>
#include <model/record_fields.h>
#include <tests/support/test_support.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

const char* const StreamFile = "betfair/tests/resources/historicaldata/BASIC-1.132153978";
const char* const RaceCardFile = "betfair/tests/resources/racecards/racecards.json";

// Every so many stream lines the market gets the cache pushed (one price
// history sample each); the last line before the off is always pushed.
constexpr int LinesPerPush = 25;

// Zero milliseconds gives 25569.0 and each 86400000 ms adds one whole day, so 43200000 ms gives
// 25569.5. No time zone is applied.
TDateTime FromUnixMs(qint64 ms)
{
    return 25569.0 + static_cast<double>(ms) / 86400000.0;
}

// The part of a market definition's runner that the market needs. The position in the vector
// matters too: it picks the race card, the cloth number and the runners that get bets.
struct TRecordedRunner {
    qint32 Id = 0;
    QString Name;
    int SortPriority = 0;
};

std::vector<TRecordedRunner> RunnersOfDefinition(const QJsonObject& definition)
{
    // A field missing from the JSON reads as 0 or an empty string, so an incomplete runner is
    // still listed and the order stays that of the definition.
    std::vector<TRecordedRunner> runners;
    for (const QJsonValue& value : definition.value(QStringLiteral("runners")).toArray()) {
        const QJsonObject runner = value.toObject();
        runners.push_back({static_cast<qint32>(runner.value(QStringLiteral("id")).toDouble()),
            runner.value(QStringLiteral("name")).toString(),
            runner.value(QStringLiteral("sortPriority")).toInt()});
    }
    return runners;
}

QString BetLine(const QString& betId, qint32 selectionId, TBidType side, double price, double size,
    TDateTime placed, const QString& matchId)
{
    TBetLine line;
    line.BetId = betId;
    line.SelectionId = selectionId;
    line.Side = side;
    line.Price = price;
    line.Size = size;
    line.PlacedDate = placed;
    // An empty match id marks a bet that is still waiting, and such a bet has no matched date.
    line.MatchedDate = matchId.isEmpty() ? 0 : placed;
    line.MatchId = matchId;
    return EncodeBetLine(line);
}

// The recorded file carries last traded prices only: each runner gets a made-up
// book around its last traded price (three levels a side, amounts from its
// id) and the traded amounts its recorded trades add up to.
void FillBook(TContender& runner, const std::map<double, double>& traded)
{
    // The contender comes from the cache and is filled again on every push, so levels made up
    // around an earlier price must go first.
    runner.ClearBackAmounts();
    runner.ClearLayAmounts();
    runner.ClearTradedVolumes();
    double total = 0;
    for (const auto& [price, amount] : traded) {
        runner.SetTradedVolume(price, amount);
        total += amount;
    }
    runner.SetTotalAmountMatched(total);
    const double last = runner.LastPriceMatched();
    // Without a last traded price above 1 there is nothing to build around: the runner keeps its
    // traded amounts and an empty book.
    if (last <= 1)
        return;
    // The base lies between 12 and 100 and depends on the id alone, so every run shows the same
    // amounts. Id 100 gives 12 + 11 = 23: back amounts 23, 46.5 and 70, lay amounts 23, 35.75 and
    // 48.5.
    const double base = 12 + runner.ContenderId() % 89;
    for (int level = 0; level < 3; ++level) {
        // Backs start zero steps from the last price and lays one step above it, so the two sides
        // do not meet at one price.
        runner.SetBackAmount(MoveOddsDown(level, last), base * (level + 1) + 0.5 * level);
        runner.SetLayAmount(MoveOddsUp(level + 1, last), base * (level + 2) / 2 + 1.25 * level);
    }
}

} // namespace

// The account currency is global, so the current values are saved in the initialisers before the
// body replaces them. A negative held-back count becomes 0, because Load casts it to an unsigned
// size. The reset after a failed load matters when a line throws after an earlier push has already
// set FMarket.
TRecordedRace::TRecordedRace(int heldBack)
    : FCurrencyCode(GetAccountCurrencyCode())
    , FCurrencySymbol(GetAccountCurrencySymbol())
{
    // The recorded race was run in pounds.
    SetAccountCurrencyCode(QStringLiteral("GBP"));
    SetAccountCurrencySymbol(QStringLiteral("\u00A3"));
    if (!Load(std::max(heldBack, 0)))
        FMarket.reset();
}

// Pending events run while the manual clock and the pounds are still in force. The currency goes
// back after that, and the scoped clock, being a member, goes last, once this body has ended.
TRecordedRace::~TRecordedRace()
{
    FMarket.reset();
    ClearEventPriceData();
    PumpEvents(0);
    SetAccountCurrencyCode(FCurrencyCode);
    SetAccountCurrencySymbol(FCurrencySymbol);
}

// Each failing return sets FError first, which tests print as their skip message. Runner and bet
// set-up relies on the order here: cards, then stream, then bets.
bool TRecordedRace::Load(int heldBack)
{
    QFile file(FixturesDir() + QLatin1Char('/') + QLatin1String(StreamFile));
    if (!file.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("recorded race %1 not found").arg(file.fileName());
        return false;
    }

    // The race cards: one card per recorded card runner, given to the market's
    // runners in turn.
    const QJsonObject cardResult = QJsonDocument::fromJson(ReadFixture(QLatin1String(RaceCardFile)))
                                       .object()
                                       .value(QStringLiteral("result"))
                                       .toObject();
    for (const QJsonValue& value : cardResult.value(QStringLiteral("runners")).toArray()) {
        const QJsonObject runner = value.toObject();
        TCard card;
        card.Jockey = runner.value(QStringLiteral("jockey"))
                          .toObject()
                          .value(QStringLiteral("name"))
                          .toString();
        card.Trainer = runner.value(QStringLiteral("trainer"))
                           .toObject()
                           .value(QStringLiteral("name"))
                           .toString();
        card.Wearing = runner.value(QStringLiteral("wearing"))
                           .toObject()
                           .value(QStringLiteral("full"))
                           .toString();
        card.Age = QString::number(runner.value(QStringLiteral("age")).toInt());
        card.Form = runner.value(QStringLiteral("recentForm")).toString();
        card.Colours = runner.value(QStringLiteral("ownerColours")).toString();
        card.Stall = QString::number(runner.value(QStringLiteral("draw")).toInt());
        const QJsonArray days = runner.value(QStringLiteral("daysSinceLastRun")).toArray();
        // Only the first entry of the list counts; a runner with no entry gets 0.
        card.DaysSinceLastRun
            = days.isEmpty() ? 0 : days.first().toObject().value(QStringLiteral("days")).toInt();
        FCards.push_back(card);
    }

    FCache = std::make_unique<TStreamMarketCache>();
    // The reader gets a raw pointer to the cache. FCache is declared before FReader, so the reader
    // is destroyed first; keep that order.
    FReader = std::make_unique<TStreamCacheReader>(FCache.get());
    std::vector<TRecordedRunner> runners;
    QJsonObject definition;
    auto market = std::make_shared<TAutoMarket>(ExchangeId, MarketId);
    bool initialised = false;
    // Does nothing until the cache knows the market. The first push that finds it also describes
    // the market and its runners, from the latest definition read so far; later pushes send prices
    // only.
    const auto push = [&] {
        TMarketData* data = FCache->Find(ExchangeId, MarketId);
        if (!data)
            return;
        if (!initialised) {
            TMarketInfoRecord info;
            info.ExchangeId = ExchangeId;
            info.MarketId = MarketId;
            // The recording holds these ids as JSON strings, hence the step through toString;
            // toInt on the JSON value itself would give 0.
            info.EventId = definition.value(QStringLiteral("eventId")).toString().toInt();
            info.EventName = QStringLiteral("Kempton 14th Jun");
            info.EventTypeId = definition.value(QStringLiteral("eventTypeId")).toString().toInt();
            info.EventTypeName = QStringLiteral("Horse Racing");
            info.MarketName = QStringLiteral("7f Hcap");
            info.PersistenceEnabled = true;
            info.BSPMarket = definition.value(QStringLiteral("bspMarket")).toBool();
            info.MarketTime = data->StartTimeGMT;
            info.BettingType = mtOdds;
            info.TurnInPlayEnabled = true;
            info.MarketType = QStringLiteral("WIN");
            info.MarketBaseRate = definition.value(QStringLiteral("marketBaseRate")).toDouble();
            info.DiscountAllowed = true;
            info.CountryCode = QStringLiteral("GB");
            QStringList runnerLines;
            QStringList silkLines;
            for (std::size_t i = 0; i < runners.size(); ++i) {
                TMarketRunnerRecord record;
                record.SelectionId = runners[i].Id;
                record.RunnerName = runners[i].Name;
                record.SortPriority = runners[i].SortPriority;
                runnerLines.append(EncodeMarketRunnerRecord(record));
                if (FCards.empty())
                    continue;
                // Cards are dealt out in turn and start again when they run out: with 9 cards, the
                // runner at index 9 gets card 0.
                const TCard& card = FCards[i % FCards.size()];
                TRunnerMetadataRecord silk;
                silk.SelectionId = runners[i].Id;
                // The cloth number is the runner's position plus one and does not come from the
                // card.
                silk.ClothNumber = static_cast<int>(i) + 1;
                silk.StallDraw = card.Stall.toInt();
                silk.DaysSinceLastRun = card.DaysSinceLastRun;
                silk.ColoursDescription = card.Colours;
                silk.TrainerName = card.Trainer;
                silk.JockeyName = card.Jockey;
                silk.Age = card.Age;
                silk.Form = card.Form;
                silk.Wearing = card.Wearing;
                silkLines.append(EncodeRunnerMetadataRecord(silk));
            }
            market->PushMarketData(EncodeMarketInfoRecord(info), JoinRecordLines(runnerLines),
                JoinRecordLines(silkLines));
            initialised = true;
            // Set before the prices go out, because PushCachedPrices returns early while FMarket
            // is null.
            FMarket = market;
        }
        PushCachedPrices();
    };

    // The recorded lines up to the off.
    std::vector<QByteArray> lines;
    while (!file.atEnd()) {
        const QByteArray text = file.readLine().trimmed();
        if (text.isEmpty())
            continue;
        const QJsonObject message = QJsonDocument::fromJson(text).object();
        // Only the first market change of a message is looked at.
        const QJsonObject change = message.value(QStringLiteral("mc")).toArray().first().toObject();
        // The first definition that is in play or not OPEN ends the reading, and its own line is
        // not kept. Otherwise the newest definition replaces the last one, while the runner list
        // is taken once, so runners withdrawn later still count as declared.
        if (change.contains(QStringLiteral("marketDefinition"))) {
            const QJsonObject next = change.value(QStringLiteral("marketDefinition")).toObject();
            // The race as it stood before the off.
            if (next.value(QStringLiteral("inPlay")).toBool()
                || next.value(QStringLiteral("status")).toString() != QLatin1String("OPEN"))
                break;
            definition = next;
            if (runners.empty())
                runners = RunnersOfDefinition(definition);
        }
        lines.push_back(text);
    }
    // Taking the smaller number keeps the unsigned subtraction from wrapping. With 100 lines and 3
    // held back, 97 are kept; with 200 held back, none are, and the load then fails for want of a
    // market.
    const std::size_t kept = lines.size() - std::min(lines.size(), static_cast<std::size_t>(heldBack));
    // The tail is copied before the resize drops it.
    FHeldBack.assign(lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end());
    lines.resize(kept);
    int line = 0;
    try {
        for (const QByteArray& text : lines) {
            ReadRecordedLine(text);
            if (++line % LinesPerPush == 0)
                push();
        }
    } catch (const std::exception& error) {
        FError = QStringLiteral("recorded race unreadable: %1")
                     .arg(QString::fromLocal8Bit(error.what()));
        return false;
    }
    // Covers the lines after the last full group of 25, and is the first push at all when there
    // are fewer lines than that.
    push();
    // The local pointer keeps the market alive. FMarket is set again only once the checks have
    // passed and the bets are in, so Loaded() does not report a half-built race.
    FMarket.reset();
    // The bets below index the first three runners, which this count guarantees.
    if (!initialised || runners.size() != DeclaredRunnerCount) {
        FError = QStringLiteral("recorded race has no runners");
        return false;
    }

    // The user's bets: matched both ways and one waiting, so runners show P/L.
    const TDateTime placed = FClock.Now();
    QStringList matched;
    matched.append(BetLine(QStringLiteral("101"), runners[0].Id, btBack, MatchedBackPrice,
        MatchedBackStake, placed, QStringLiteral("1")));
    matched.append(BetLine(QStringLiteral("102"), runners[1].Id, btLay, MatchedLayPrice,
        MatchedLayStake, placed, QStringLiteral("2")));
    const QString unmatched
        = BetLine(QStringLiteral("103"), runners[2].Id, btBack, 30, 5, placed, QString());
    market->PushSimBets(JoinRecordLines(matched), unmatched);
    PumpEvents(0);
    FMarket = market;
    return true;
}

std::vector<qint32> TRecordedRace::ReadRecordedLine(const QByteArray& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    const QJsonObject change = message.value(QStringLiteral("mc")).toArray().first().toObject();
    std::vector<qint32> named;
    // A runner is named even if its change carries no last price, and a runner that appears twice
    // is named twice.
    for (const QJsonValue& value : change.value(QStringLiteral("rc")).toArray()) {
        const QJsonObject runner = value.toObject();
        const qint32 id = static_cast<qint32>(runner.value(QStringLiteral("id")).toDouble());
        const double price = runner.value(QStringLiteral("ltp")).toDouble();
        // A missing price reads as 0 and adds no trade. The recording has no amounts, so each
        // price seen adds a fixed 8 to 48 by id: id 100 adds 8 + 18 = 26, and seeing 4.0 twice
        // makes 52 at 4.0.
        if (price > 1)
            FTraded[id][price] += 8 + id % 41;
        named.push_back(id);
    }
    FReader->ReadLine(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // Comes after the reader and before any push, so whatever the push stamps carries this line's
    // time.
    FClock.SetNow(FromUnixMs(static_cast<qint64>(message.value(QStringLiteral("pt")).toDouble())));
    return named;
}

void TRecordedRace::PushCachedPrices()
{
    TMarketData* data = FCache->Find(ExchangeId, MarketId);
    if (!data || !FMarket)
        return;
    for (const auto& item : data->Selections) {
        // The made-up book is written into the cache's own contender, which is then pushed as if
        // it had been streamed. The map lookup creates an empty entry for a runner not yet traded.
        if (TContender* runner = item->AsContender())
            FillBook(*runner, FTraded[runner->ContenderId()]);
    }
    FMarket->PushMarketPricesData(*data, true, 1.0);
}

// An empty result does not prove that the lines have run out, since a change without runner
// entries names nobody either. HeldBackCount tells the two apart.
std::vector<qint32> TRecordedRace::PushNextChange()
{
    if (!FMarket || FNextHeld >= FHeldBack.size())
        return {};
    const std::vector<qint32> named = ReadRecordedLine(FHeldBack[FNextHeld++]);
    PushCachedPrices();
    return named;
}

std::vector<std::unique_ptr<TExtContender>> TRecordedRace::Runners(int count) const
{
    std::vector<std::unique_ptr<TExtContender>> rows;
    if (!FMarket)
        return rows;
    count = std::clamp(count, 0, MaxRunners);
    // The lock is held until the rows are built, so the selections cannot change between the size
    // and the copies.
    auto selections = FMarket->Selections().ReadLocked();
    const int recorded = static_cast<int>(selections->size());
    // The check on the recorded size keeps an empty market from causing a division by zero. A
    // selection that is not a contender is skipped, so fewer rows than asked for may come back.
    for (int i = 0; i < count && recorded > 0; ++i) {
        const auto* source = (*selections)[static_cast<std::size_t>(i % recorded)]->AsContender();
        if (!source)
            continue;
        auto row = std::make_unique<TExtContender>();
        row->Assign(*source);
        // With 12 recorded runners, row 25 copies runner 1 in round 2: its id grows by 2000000 and
        // its name ends in "(3)". Round 0 keeps the recorded id and name.
        const int round = i / recorded;
        if (round > 0) {
            row->SetContenderId(source->ContenderId() + 1000000 * round);
            row->SetContenderName(
                QStringLiteral("%1 (%2)").arg(source->ContenderName()).arg(round + 1));
        }
        if (!FCards.empty()) {
            // A repeated runner shares the card of its original, while its saddlecloth number goes
            // on counting with the row.
            const TCard& card = FCards[static_cast<std::size_t>(i % recorded) % FCards.size()];
            row->SetSaddleclothNumber(QString::number(i + 1));
            row->SetStallDraw(card.Stall);
            row->SetJockeyName(card.Jockey);
            row->SetTrainer(card.Trainer);
            row->SetWearing(card.Wearing);
            row->SetAgeWeight(card.Age);
            row->SetForm(card.Form);
            row->SetPicDescr(card.Colours);
            row->SetDaysSinceLastRun(card.DaysSinceLastRun);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns 0 when the race is not loaded, the index is out of range or the selection is not a
// contender.
qint32 TRecordedRace::SelectionId(int index) const
{
    if (!FMarket)
        return 0;
    auto selections = FMarket->Selections().ReadLocked();
    if (index < 0 || index >= static_cast<int>(selections->size()))
        return 0;
    const auto* contender = (*selections)[static_cast<std::size_t>(index)]->AsContender();
    return contender ? contender->ContenderId() : 0;
}
