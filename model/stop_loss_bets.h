#pragma once

#include <model/collection.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

class TTradingPair;

// A stop-loss order that closes a trading pair: when the price reaches
// TriggerAt, a bet on the other side of the pair's position is placed at
// Odds.
class TPendingStopLossBet : public TCollectionItem {
public:
    // Created now.
    TPendingStopLossBet();

    // The order's identity (NewItemId); Assign does not copy it.
    quint64 Id() const { return FId; }

    void Assign(const TPendingStopLossBet& source);

    // Reads the order's stored text form; false (order unchanged) when it has
    // too few fields. A malformed number, integer or time raises
    // EConvertError.
    bool AssignFromString(const QString& APendingStopLossBet);

    // The pair that owns the collection holding this order, or none.
    TTradingPair* TradingPair() const;
    // Whether the position it closes exists: a matched bet on the pair's
    // other side.
    bool Active() const;
    // The stake that closes the position: the hedged stake with SmartBets,
    // the plain one otherwise. All three are 0 without a pair.
    double Stake() const;
    double NormalStake() const;
    // The stake that balances the position at the trigger price.
    double HedgedStake() const;

    bool Trailing() const { return FTrailing; }
    void SetTrailing(bool value) { FTrailing = value; }
    double TriggerAt() const { return FTriggerAt; }
    void SetTriggerAt(double value) { FTriggerAt = value; }
    double Odds() const { return FOdds; }
    void SetOdds(double value) { FOdds = value; }
    qint32 ExchangeId() const { return FExchangeId; }
    void SetExchangeId(qint32 value) { FExchangeId = value; }
    qint32 MarketId() const { return FMarketId; }
    void SetMarketId(qint32 value) { FMarketId = value; }
    qint32 SelectionId() const { return FSelectionId; }
    void SetSelectionId(qint32 value) { FSelectionId = value; }
    TBidType BetType() const { return FBetType; }
    void SetBetType(TBidType value) { FBetType = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    TBetPersistence BetPersistence() const { return FBetPersistence; }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence = value; }
    qint32 TrailingThreshold() const { return FTrailingThreshold; }
    void SetTrailingThreshold(qint32 value) { FTrailingThreshold = value; }
    bool SmartBets() const { return FSmartBets; }
    void SetSmartBets(bool value) { FSmartBets = value; }
    TDateTime CreationTime() const { return FCreationTime; }
    void SetCreationTime(TDateTime value) { FCreationTime = value; }
    const QString& BetRef() const { return FBetRef; }
    void SetBetRef(const QString& value) { FBetRef = value; }

private:
    const quint64 FId = NewItemId();
    bool FTrailing = false;
    double FTriggerAt = 0;
    double FOdds = 0;
    qint32 FExchangeId = 0;
    qint32 FMarketId = 0;
    qint32 FSelectionId = 0;
    TBidType FBetType = btBack;
    double FHandicap = 0;
    TBetPersistence FBetPersistence = bpNone;
    qint32 FTrailingThreshold = 0;
    bool FSmartBets = false;
    TDateTime FCreationTime = 0;
    QString FBetRef;
};

// The stop-loss orders of one trading pair, which owns them.
class TPendingStopLossBets : public TOwnedCollection<TPendingStopLossBet> {
public:
    explicit TPendingStopLossBets(TTradingPair* owner = nullptr)
        : FOwner(owner)
    {
    }
    TTradingPair* Owner() const { return FOwner; }

private:
    TTradingPair* FOwner;
};

// A stop-loss order that guards one single bet with a fixed stake.
class TPendingSingleStopLossBet : public TCollectionItem {
public:
    // Created now.
    TPendingSingleStopLossBet();

    // The order's identity (NewItemId); Assign does not copy it.
    quint64 Id() const { return FId; }

    void Assign(const TPendingSingleStopLossBet& source);

    // Reads the order's stored text form; false (order unchanged) when it has
    // too few fields. A malformed number, integer or time raises
    // EConvertError.
    bool AssignFromString(const QString& APendingSingleStopLossBet);

    double Stake() const { return FStake; }
    void SetStake(double value) { FStake = value; }
    double Odds() const { return FOdds; }
    void SetOdds(double value) { FOdds = value; }
    double TriggerAt() const { return FTriggerAt; }
    void SetTriggerAt(double value) { FTriggerAt = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    qint32 MarketId() const { return FMarketId; }
    void SetMarketId(qint32 value) { FMarketId = value; }
    qint32 ExchangeId() const { return FExchangeId; }
    void SetExchangeId(qint32 value) { FExchangeId = value; }
    qint32 SelectionId() const { return FSelectionId; }
    void SetSelectionId(qint32 value) { FSelectionId = value; }
    TBetPersistence BetPersistence() const { return FBetPersistence; }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence = value; }
    TBidType BetType() const { return FBetType; }
    void SetBetType(TBidType value) { FBetType = value; }
    TDateTime CreationTime() const { return FCreationTime; }
    void SetCreationTime(TDateTime value) { FCreationTime = value; }

private:
    const quint64 FId = NewItemId();
    double FStake = 0;
    double FOdds = 0;
    double FTriggerAt = 0;
    double FHandicap = 0;
    qint32 FMarketId = 0;
    qint32 FExchangeId = 0;
    qint32 FSelectionId = 0;
    TBetPersistence FBetPersistence = bpNone;
    TBidType FBetType = btBack;
    TDateTime FCreationTime = 0;
};

class TPendingSingleStopLossBets : public TOwnedCollection<TPendingSingleStopLossBet> {
};

// The fields of a pair's stop-loss order in its text form.
struct TStopLossTextFields {
    qint32 MarketId = 0;
    qint32 ExchangeId = 0;
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidType BetType = btBack;
    double TriggerAt = 0;
    double Odds = 0;
    bool Trailing = false;
    qint32 TrailingThreshold = 0;
    bool SmartBets = false;
    TBetPersistence BetPersistence = bpNone;
    TDateTime CreationTime = 0;
    QString BetRef;
};

// The fields of a single bet's stop-loss order in its text form.
struct TSingleStopLossTextFields {
    qint32 MarketId = 0;
    qint32 ExchangeId = 0;
    qint32 SelectionId = 0;
    double Handicap = 0;
    TBidType BetType = btBack;
    double TriggerAt = 0;
    double Odds = 0;
    double Stake = 0;
    TBetPersistence BetPersistence = bpNone;
    TDateTime CreationTime = 0;
};

// A pair's order as 13 fields, each followed by ";":
// market;exchange;selection;handicap;B|L;trigger;price;trailing 1|0;
// threshold;smart 1|0;NONE|IP|SP;yyyymmddhhnnsszzz;bet ref;
// Numbers have at most two decimals and "." as separator.
QString FormatStopLossText(const TStopLossTextFields& fields);
QString StopLossToText(const TPendingStopLossBet& stopLoss);
// False, `fields` untouched, for fewer than 13 fields; raises EConvertError
// for a malformed integer, number or time. A side other than "b"/"B" reads
// as lay; a persistence word other than NONE, IP or SP (exactly) as NONE.
bool ParseStopLossText(const QString& text, TStopLossTextFields& fields);

// A single bet's order as 10 fields separated by ";" (none at the end):
// market;exchange;selection;handicap;B|L;trigger;price;stake;NONE|IP|SP;
// yyyymmddhhnnsszzz
QString FormatSingleStopLossText(const TSingleStopLossTextFields& fields);
QString SingleStopLossToText(const TPendingSingleStopLossBet& stopLoss);
// As ParseStopLossText, for at least 10 fields.
bool ParseSingleStopLossText(const QString& text, TSingleStopLossTextFields& fields);
