/*
 * Stands in for the exchange client, the automated market and a market listener, so that tests can
 * script what a market reads and afterwards inspect what it did. A read on the scripted client is
 * logged, may run a callback, and then raises, declines or hands out preset texts. The test market
 * logs its hooks and the data passed to its apply steps, while the listener logs the notifications
 * delivered to it. The client and the market may be used from several threads, so each guards its
 * lists with its own lock and returns copies. The functions at the end build encoded market,
 * runner and silk texts to script as answers.
 */
#include "market_fixture.h"

#include <model/main_thread_notify.h>
#include <model/market_records.h>

#include <QtGlobal>

#include <algorithm>

// ---------------------------------------------------------------------------
// TScriptedExchangeAPI

std::vector<TScriptedCall> TScriptedExchangeAPI::Calls() const
{
    // The copy is made while the lock is held, so a test can walk the result while other threads
    // go on adding calls.
    std::lock_guard lock(FLock);
    return FCalls;
}

int TScriptedExchangeAPI::CallCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FCalls.size());
}

// Shared path of the scripted reads, and its order matters. The call is logged first, so a read
// that raises or declines still counts. OnCall runs next, and only then are FailMessage and
// Decline looked at, so a callback can still decide the outcome of the very read it runs in. When
// both are set, FailMessage wins because the throw comes before Decline is loaded.
bool TScriptedExchangeAPI::Answer(TScriptedCall call)
{
    // The call was passed by value, so stamping the thread here changes only this copy, which is
    // the one that gets logged.
    call.Thread = std::this_thread::get_id();
    {
        // The lock ends with this block. OnCall can therefore block, or ask for Calls() or
        // CallCount(), without deadlocking on FLock or holding up reads on other threads.
        std::lock_guard lock(FLock);
        FCalls.push_back(call);
    }
    if (OnCall)
        OnCall(call.Operation);
    if (!FailMessage.isEmpty())
        throw EBFAPIException(FailMessage);
    return !Decline.load();
}

bool TScriptedExchangeAPI::GetMarket(int AExchangeId, int AMarketId, QString& AMarketInfo,
                                     QString& ARunners, QString& ASilksV2Data)
{
    TScriptedCall call;
    call.Operation = QStringLiteral("GetMarket");
    call.ExchangeId = AExchangeId;
    call.MarketId = AMarketId;
    // On a decline the output strings are left as the caller passed them. The same holds for the
    // price and bets reads.
    if (!Answer(call))
        return false;
    AMarketInfo = MarketInfo;
    ARunners = Runners;
    ASilksV2Data = Silks;
    return true;
}

bool TScriptedExchangeAPI::AnswerPrices(const TScriptedCall& call, QString& APriceData,
                                        QString& AMarketInfo, QString& AMatchedBets,
                                        QString& AUnmatchedBets, QString& AVoidedBets,
                                        QString& AMarketTradedVolumeCompressed)
{
    if (!Answer(call))
        return false;
    APriceData = PriceData;
    // The header of a price read comes from PricesHeader; MarketInfo is handed out only by
    // GetMarket. A test that needs both reads to agree has to set both texts.
    AMarketInfo = PricesHeader;
    AMatchedBets = MatchedBets;
    AUnmatchedBets = UnmatchedBets;
    AVoidedBets = VoidedBets;
    AMarketTradedVolumeCompressed = TradedVolume;
    return true;
}

bool TScriptedExchangeAPI::GetMarketPricesCompressed(
    int AExchangeId, int AMarketId, bool AInSimulation, TDateTime AMatchedSince, bool VirtualBets,
    bool ATradedVolume, int BestPricesDepth, QString& APriceData, QString& AMarketInfo,
    QString& AMatchedBets, QString& AUnmatchedBets, QString& AVoidedBets,
    QString& AMarketTradedVolumeCompressed)
{
    TScriptedCall call;
    call.Operation = QStringLiteral("GetMarketPricesCompressed");
    call.ExchangeId = AExchangeId;
    call.MarketId = AMarketId;
    call.InSimulation = AInSimulation;
    call.MatchedSince = AMatchedSince;
    call.VirtualBets = VirtualBets;
    call.TradedVolume = ATradedVolume;
    call.BestPricesDepth = BestPricesDepth;
    return AnswerPrices(call, APriceData, AMarketInfo, AMatchedBets, AUnmatchedBets, AVoidedBets,
                        AMarketTradedVolumeCompressed);
}

bool TScriptedExchangeAPI::GetCompleteMarketPricesCompressed(
    int AExchangeId, int AMarketId, bool AInSimulation, TDateTime AMatchedSince, bool VirtualBets,
    bool ATradedVolume, QString& APriceData, QString& AMarketInfo, QString& AMatchedBets,
    QString& AUnmatchedBets, QString& AVoidedBets, QString& AMarketTradedVolumeCompressed)
{
    // This operation takes no depth, so BestPricesDepth stays at its default of -1 in the log.
    TScriptedCall call;
    call.Operation = QStringLiteral("GetCompleteMarketPricesCompressed");
    call.ExchangeId = AExchangeId;
    call.MarketId = AMarketId;
    call.InSimulation = AInSimulation;
    call.MatchedSince = AMatchedSince;
    call.VirtualBets = VirtualBets;
    call.TradedVolume = ATradedVolume;
    return AnswerPrices(call, APriceData, AMarketInfo, AMatchedBets, AUnmatchedBets, AVoidedBets,
                        AMarketTradedVolumeCompressed);
}

bool TScriptedExchangeAPI::GetMUBets(int AExchangeId, int AMarketId, bool AInSimulation,
                                     TDateTime AMatchedSince, QString& AMatchedBets,
                                     QString& AUnmatchedBets, QString& AVoidedBets)
{
    TScriptedCall call;
    call.Operation = QStringLiteral("GetMUBets");
    call.ExchangeId = AExchangeId;
    call.MarketId = AMarketId;
    call.InSimulation = AInSimulation;
    call.MatchedSince = AMatchedSince;
    if (!Answer(call))
        return false;
    // These are the same three texts the price reads hand out, so one scripted set of bets serves
    // both kinds of read.
    AMatchedBets = MatchedBets;
    AUnmatchedBets = UnmatchedBets;
    AVoidedBets = VoidedBets;
    return true;
}

namespace {
// Being marked noreturn lets the bool methods below consist of this call alone, with no return
// value. They do not go through Answer, so such a call raises without appearing in Calls() and
// without running OnCall.
[[noreturn]] void NotUsed()
{
    throw Exception(QStringLiteral("The market object does not use this operation"));
}
} // namespace

bool TScriptedExchangeAPI::GetAccountFunds(int, double&, double&, double&) { NotUsed(); }
bool TScriptedExchangeAPI::CancelBets(int, int, bool, const QString&, const QString&, const QString&, QString&)
{
    NotUsed();
}
bool TScriptedExchangeAPI::PlaceBets(int, int, bool, const QString&, const QString&, const QString&, int,
                                     QString&, const QString&)
{
    NotUsed();
}
bool TScriptedExchangeAPI::ChangeBPs(int, int, bool, const QString&, QString&) { NotUsed(); }
bool TScriptedExchangeAPI::ReplaceBets(int, int, bool, int, const QString&, QString&) { NotUsed(); }
bool TScriptedExchangeAPI::GetMarketNavigationMenu(QString&) { NotUsed(); }

// ---------------------------------------------------------------------------
// TTestAutoMarket

void TTestAutoMarket::Record(const QString& hook, TObject* sender, const Exception* error)
{
    // The callback runs before the entry is added and without the lock. While it blocks,
    // HookCalls() does not yet show this hook, and if it throws, the hook is not logged at all.
    if (OnHook)
        OnHook(hook);
    THookCall call;
    call.Hook = hook;
    // The sender is reduced to two flags and the error to its texts, so a log entry holds no
    // pointer that could outlive the call. Both flags are false when the sender is some other
    // object.
    call.SenderIsMarket = sender == this;
    call.SenderIsNull = sender == nullptr;
    call.ErrorClass = error ? error->ClassName() : QString();
    call.ErrorMessage = error ? error->Message() : QString();
    call.OnMainThread = IsMainThread();
    call.InAsync = InAsync();
    {
        std::lock_guard lock(FLock);
        FHookCalls.push_back(call);
    }
    // Raised only after the entry is stored, so a failing hook is still counted. With
    // "AfterRefreshBets" in FailingHooks, the message is "AfterRefreshBets failed".
    if (FailingHooks.contains(hook))
        throw Exception(hook + QStringLiteral(" failed"));
}

std::vector<THookCall> TTestAutoMarket::HookCalls() const
{
    std::lock_guard lock(FLock);
    return FHookCalls;
}

QStringList TTestAutoMarket::HookNames() const
{
    QStringList names;
    // Works on the snapshot from HookCalls(), which takes the lock itself. FLock is not recursive,
    // so locking it here as well would deadlock.
    for (const THookCall& call : HookCalls())
        names.append(call.Hook);
    return names;
}

int TTestAutoMarket::HookCount(const QString& hook) const
{
    // Names are compared whole: counting "AfterRefreshMarket" does not include
    // "AfterRefreshMarketPricesStandard".
    return static_cast<int>(HookNames().count(hook));
}

std::vector<TMarketPricesRead> TTestAutoMarket::PriceReads() const
{
    std::lock_guard lock(FLock);
    return FPriceReads;
}

std::vector<TTestAutoMarket::TBetsApplication> TTestAutoMarket::BetsApplications() const
{
    std::lock_guard lock(FLock);
    return FBetsApplications;
}

std::vector<TTestAutoMarket::TStartChange> TTestAutoMarket::StartChanges() const
{
    std::lock_guard lock(FLock);
    return FStartChanges;
}

// Clears only what was recorded. FailingHooks, OnHook, FailApplyPrices and FailApplyBets stay as
// set and go on affecting later calls.
void TTestAutoMarket::ClearRecords()
{
    std::lock_guard lock(FLock);
    FHookCalls.clear();
    FPriceReads.clear();
    FBetsApplications.clear();
    FStartChanges.clear();
    FRecalcCount = 0;
    FRaceDistanceCount = 0;
    FBFAPIChangeCount = 0;
}

void TTestAutoMarket::SetInitialized(bool value)
{
    // The base class runs first, so OnHook sees its work already done, and an exception from it
    // leaves no log entry. The refresh hooks below keep the same order.
    TTransactionMarket::SetInitialized(value);
    Record(QStringLiteral("SetInitialized"), this, nullptr);
}

void TTestAutoMarket::RecalcSelectionsPL()
{
    // Only counted: the base version is not called, and neither OnHook nor FailingHooks applies,
    // because Record is bypassed.
    ++FRecalcCount;
}

void TTestAutoMarket::UpdateRaceDistance()
{
    ++FRaceDistanceCount;
}

void TTestAutoMarket::AfterRefreshBets(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshBets(sender, error);
    Record(QStringLiteral("AfterRefreshBets"), sender, error);
}

void TTestAutoMarket::AfterRefreshMarket(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarket(sender, error);
    Record(QStringLiteral("AfterRefreshMarket"), sender, error);
}

void TTestAutoMarket::AfterRefreshMarketPricesStandard(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarketPricesStandard(sender, error);
    Record(QStringLiteral("AfterRefreshMarketPricesStandard"), sender, error);
}

void TTestAutoMarket::AfterRefreshMarketPricesHybrid(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarketPricesHybrid(sender, error);
    Record(QStringLiteral("AfterRefreshMarketPricesHybrid"), sender, error);
}

void TTestAutoMarket::AfterRefreshMarketPricesComplete(TObject* sender, const Exception* error)
{
    TTransactionMarket::AfterRefreshMarketPricesComplete(sender, error);
    Record(QStringLiteral("AfterRefreshMarketPricesComplete"), sender, error);
}

void TTestAutoMarket::AfterBFAPIChange()
{
    ++FBFAPIChangeCount;
}

void TTestAutoMarket::HandleMarketStartTimeChange(TDateTime aNewStartTime, TDateTime aOldStartTime)
{
    {
        // The change is stored before Record runs, so an OnHook callback already finds it in
        // StartChanges(). The lock must be released first, since Record takes it again.
        std::lock_guard lock(FLock);
        FStartChanges.push_back(TStartChange{aNewStartTime, aOldStartTime});
    }
    Record(QStringLiteral("HandleMarketStartTimeChange"), this, nullptr);
}

void TTestAutoMarket::ApplyMarketPricesData(const TMarketPricesRead& read)
{
    {
        // The read is kept but not passed on to the base class. It is stored before the possible
        // throw, so a test can still examine data whose application was told to fail.
        std::lock_guard lock(FLock);
        FPriceReads.push_back(read);
    }
    if (!FailApplyPrices.isEmpty())
        throw Exception(FailApplyPrices);
}

void TTestAutoMarket::ApplyBetsData(const QString& matched, const QString& unmatched, bool versionChanged,
                                    bool removedChanged, TDateTime matchedSince, const QString& voided)
{
    {
        std::lock_guard lock(FLock);
        // The values are matched to the struct by position, and voided moves from last parameter
        // to third member. A new member in TBetsApplication must be fitted in here in the same
        // order.
        FBetsApplications.push_back(
            TBetsApplication{matched, unmatched, voided, versionChanged, removedChanged, matchedSince});
    }
    if (!FailApplyBets.isEmpty())
        throw Exception(FailApplyBets);
}

// ---------------------------------------------------------------------------
// TRecordingListener

void TRecordingListener::Add(const QString& kind, TBaseMarketNotifier* sender, const Exception* error)
{
    // Received has no lock, unlike the market's logs, so notifications and the test's own access
    // to it must not overlap on different threads. Sender is kept as a bare pointer and is good
    // only for comparison once the notifier is gone.
    TNotification n;
    n.Kind = kind;
    n.ErrorClass = error ? error->ClassName() : QString();
    n.ErrorMessage = error ? error->Message() : QString();
    n.OnMainThread = IsMainThread();
    n.Sender = sender;
    Received.push_back(n);
}

void TRecordingListener::HandleRefreshBets(TBaseMarketNotifier* sender, const Exception* error)
{
    Add(QStringLiteral("Bets"), sender, error);
}

void TRecordingListener::HandleRefreshMarket(TBaseMarketNotifier* sender, const Exception* error)
{
    Add(QStringLiteral("Market"), sender, error);
}

void TRecordingListener::HandleRefreshMarketPricesStandard(TBaseMarketNotifier* sender, const Exception* error)
{
    Add(QStringLiteral("PricesStandard"), sender, error);
}

void TRecordingListener::HandleRefreshMarketPricesHybrid(TBaseMarketNotifier* sender, const Exception* error)
{
    Add(QStringLiteral("PricesHybrid"), sender, error);
}

void TRecordingListener::HandleRefreshMarketPricesComplete(TBaseMarketNotifier* sender, const Exception* error)
{
    Add(QStringLiteral("PricesComplete"), sender, error);
}

int TRecordingListener::Count(const QString& kind) const
{
    return static_cast<int>(std::count_if(Received.begin(), Received.end(),
                                          [&](const TNotification& n) { return n.Kind == kind; }));
}

std::optional<TNotification> TRecordingListener::Last(const QString& kind) const
{
    // Searches from the newest entry backwards and returns a copy, which stays valid when Received
    // grows. Without a match the result is empty, so check it before use.
    for (auto it = Received.rbegin(); it != Received.rend(); ++it) {
        if (it->Kind == kind)
            return *it;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Record texts

QString MarketInfoText(int eventTypeId, int eventId, const QString& marketName, TDateTime start,
                       const QString& bettingTypeWord)
{
    TMarketInfoRecord record;
    record.ExchangeId = 1;
    record.MarketId = 123456789;
    record.EventId = eventId;
    record.EventName = QStringLiteral("Chelmsford");
    record.EventTypeId = eventTypeId;
    record.EventTypeName = QStringLiteral("Horse Racing");
    record.MarketName = marketName;
    record.PersistenceEnabled = true;
    record.BSPMarket = true;
    record.MarketTime = start;
    // This value never reaches the finished text, because the field is overwritten with
    // bettingTypeWord below.
    record.BettingType = mtOdds;
    record.TurnInPlayEnabled = true;
    record.MarketType = QStringLiteral("WIN");
    record.MarketBaseRate = 5;
    record.DiscountAllowed = true;
    record.Rules = QStringLiteral("Rules of the race");
    record.RulesHasDate = true;
    record.EachWayDivisor = 4;
    record.CountryCode = QStringLiteral("GB");
    record.CompetitionId = 77;
    record.CompetitionName = QStringLiteral("Evening card");
    // Index 12 is the thirteenth field, so this relies on the encoder placing the betting type
    // there. A change to the record's layout that shifts it, or an extra bar in an earlier field,
    // would make the word overwrite something else.
    QStringList fields = EncodeMarketInfoRecord(record).split(QLatin1Char('|'));
    // The betting type word travels as the exchange wrote it.
    fields[12] = bettingTypeWord;
    return fields.join(QLatin1Char('|'));
}

QString RunnerLine(int selectionId, const QString& name, double handicap, int sortPriority)
{
    // Members not set here keep the record's own defaults. Runners built without an explicit
    // sortPriority all get 1, so pass it when a test depends on their order.
    TMarketRunnerRecord record;
    record.SelectionId = selectionId;
    record.Handicap = handicap;
    record.RunnerName = name;
    record.SortPriority = sortPriority;
    return EncodeMarketRunnerRecord(record);
}

QString SilkLine(int selectionId, const QString& coloursFile, int cloth, int stall)
{
    TRunnerMetadataRecord record;
    record.SelectionId = selectionId;
    record.DaysSinceLastRun = 14;
    record.JockeyClaim = 3;
    // The default cloth of 1 and stall of 2 differ, so a test using them can notice if the two
    // numbers are swapped.
    record.ClothNumber = cloth;
    record.StallDraw = stall;
    record.ColoursDescription = QStringLiteral("Emerald green");
    record.TrainerName = QStringLiteral("T Trainer");
    record.Age = QStringLiteral("5");
    record.Form = QStringLiteral("21-3");
    record.Wearing = QStringLiteral("cheekpieces");
    record.ColoursFilename = coloursFile;
    record.JockeyName = QStringLiteral("J Jockey");
    record.WeightUnits = QStringLiteral("pounds");
    record.WeightValue = 133;
    return EncodeRunnerMetadataRecord(record);
}
