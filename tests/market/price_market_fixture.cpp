/*
 * Builds the encoded records that the price tests feed to a market, and turns the market's
 * asynchronous refreshes into blocking calls. SetUp pushes scripted market data into a fresh
 * market, then attaches the listener and the client. Each driver method hands a notification kind
 * and a start function to Run, which waits for the listener to record that kind and gives back its
 * error text. Selection data leaves the market as copies, so a test can inspect them without a
 * lock.
 */
#include <tests/market/price_market_fixture.h>

#include <model/bet_records.h>
#include <model/main_thread_notify.h>
#include <model/record_fields.h>
#include <tests/support/test_support.h>

#include <QStringList>

void TPriceTestMarket::HandleMarketVersionChange()
{
    // Counted before the base handler runs, so code reached from that handler already sees the new
    // number.
    ++FVersionChanges;
    TTransactionMarket::HandleMarketVersionChange();
}

QString OddsMarketInfoText(int eventTypeId, TDateTime start, double baseRate)
{
    TMarketInfoRecord record;
    record.ExchangeId = 1;
    record.MarketId = 555;
    record.EventId = 4711;
    record.EventName = QStringLiteral("Kempton");
    record.EventTypeId = eventTypeId;
    record.EventTypeName = QStringLiteral("Event type");
    record.MarketName = QStringLiteral("1m Hcap");
    record.PersistenceEnabled = true;
    record.MarketTime = start;
    record.BettingType = mtOdds;
    record.TurnInPlayEnabled = true;
    record.MarketType = QStringLiteral("WIN");
    record.MarketBaseRate = baseRate;
    record.DiscountAllowed = true;
    record.CountryCode = QStringLiteral("GB");
    return EncodeMarketInfoRecord(record);
}

QString RunnerLines(const std::vector<qint32>& ids)
{
    QStringList lines;
    for (const qint32 id : ids)
        lines.append(RunnerLine(id, QStringLiteral("Runner %1").arg(id)));
    return JoinRecordLines(lines);
}

// Gives the record rather than its text, so that a caller can change fields before HeaderText
// encodes it.
TMarketPricesHeader PricesHeader(const QString& status, qint64 version)
{
    TMarketPricesHeader header;
    header.ExchangeId = 1;
    header.MarketId = 555;
    header.Status = status;
    header.Complete = true;
    header.NumberOfWinners = 1;
    header.CrossMatching = true;
    header.Version = version;
    return header;
}

QString HeaderText(const TMarketPricesHeader& header)
{
    return EncodeMarketPricesHeader(header);
}

QString BetText(const char* betId, qint32 selectionId, TBidType side, double price, double size,
                TDateTime matchedDate, const char* matchId)
{
    TBetLine line;
    line.BetId = QString::fromLatin1(betId);
    line.SelectionId = selectionId;
    line.Side = side;
    line.Price = price;
    line.Size = size;
    // A constant placed time, so lines built here differ only by the arguments.
    line.PlacedDate = EncodeDateTime(2024, 5, 1, 12, 0, 0, 0);
    line.MatchedDate = matchedDate;
    line.MatchId = QString::fromLatin1(matchId);
    return EncodeBetLine(line);
}

QString JoinLines(const std::vector<QString>& lines)
{
    QStringList list;
    for (const QString& line : lines)
        list.append(line);
    return JoinRecordLines(list);
}

void MarketPricesTest::SetUp()
{
    // The same ids, 1 and 555, stand in the records of OddsMarketInfoText and PricesHeader; change
    // them together.
    Market = std::make_shared<TPriceTestMarket>(1, 555);
    API = std::make_shared<TScriptedExchangeAPI>();
    API->MarketInfo = OddsMarketInfoText(7, EncodeDateTime(2024, 5, 1, 19, 45, 0, 0));
    API->Runners = RunnerLines({11, 12, 13});
    // Pushed before the listener is attached, so notifications delivered during this push are not
    // recorded.
    Market->PushMarketData(API->MarketInfo, API->Runners, QString());
    Market->AddListener(&Listener);
    Market->SetBFAPI(API);
    Driver = std::make_unique<TRefreshDriver>(*Market, Listener);
}

void MarketPricesTest::TearDown()
{
    // Worker threads have to end before the fixture goes. Listener is declared after Market and so
    // is destroyed first; removing it last keeps the market from holding a pointer to a dead
    // listener.
    EXPECT_TRUE(WaitFor([] { return RunningWorkerThreadCount() == 0; }, 10000));
    PumpEvents(10);
    Market->RemoveListener(&Listener);
}

QString TRefreshDriver::Run(const QString& kind, const std::function<void()>& start)
{
    // Deliveries still queued from earlier reports first, so that the count
    // below moves for this refresh only.
    PumpEvents();
    const int before = FListener.Count(kind);
    start();
    // Compares with the earlier count, so repeated refreshes work: after two recorded
    // notifications of this kind, only a third ends the wait.
    if (!PumpUntil([&] { return FListener.Count(kind) > before; }, 10000)) {
        ADD_FAILURE() << "no " << kind.toStdString() << " notification";
        return QStringLiteral("time-out");
    }
    // The notification can arrive while the refresh is still winding down. Waiting here lets the
    // next refresh start on an idle market; a test clears WaitIdle to go on at once.
    if (WaitIdle) {
        EXPECT_TRUE(WaitFor([this] { return !FMarket.InAsync(); }, 10000));
    }
    return FListener.Last(kind)->ErrorMessage;
}

QString TRefreshDriver::Standard(int depth)
{
    return Run(QStringLiteral("PricesStandard"), [&] { FMarket.AsyncRefreshMarketPricesStandard(depth); });
}

QString TRefreshDriver::Complete()
{
    return Run(QStringLiteral("PricesComplete"), [&] { FMarket.AsyncRefreshMarketPricesComplete(); });
}

QString TRefreshDriver::Hybrid()
{
    return Run(QStringLiteral("PricesHybrid"), [&] { FMarket.AsyncRefreshMarketPricesHybrid(); });
}

QString TRefreshDriver::Prices(TPriceDisplay mode)
{
    switch (mode) {
    case pdStandard:
        return Standard();
    case pdComplete:
        return Complete();
    case pdHybrid:
        break;
    }
    return Hybrid();
}

QString TRefreshDriver::Bets()
{
    return Run(QStringLiteral("Bets"), [&] { FMarket.AsyncRefreshBetsInternal(); });
}

QString TRefreshDriver::MarketData()
{
    return Run(QStringLiteral("Market"), [&] { FMarket.AsyncRefreshMarket(); });
}

std::unique_ptr<TContender> CopySelection(TReadOnlyMarket& market, qint32 id)
{
    // The lock lives until the function returns, so the Assign below copies under it.
    auto selections = market.Selections().ReadLocked();
    TContender* selection = FindContender(*selections, id, 0);
    auto copy = std::make_unique<TContender>();
    if (!selection) {
        ADD_FAILURE() << "the market has no selection " << id;
        return copy;
    }
    copy->Assign(*selection);
    return copy;
}

std::vector<qint32> SelectionIdsOf(TReadOnlyMarket& market)
{
    std::vector<qint32> ids;
    auto selections = market.Selections().ReadLocked();
    // The cast to a reference throws std::bad_cast if an item is not a TContender.
    for (const auto& item : *selections)
        ids.push_back(dynamic_cast<const TContender&>(*item).ContenderId());
    return ids;
}
