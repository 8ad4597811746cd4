#pragma once

#include <model/collection.h>
#include <model/date_time.h>
#include <model/trading_types.h>

#include <QString>

#include <memory>

// What every kind of bet has: where, at what price, how much and which way.
class TCommonBet : public TCollectionItem {
public:
    TCommonBet() = default;

    // Copies the common properties of any bet (and, in the subclasses, their
    // own properties when the source is of their class).
    virtual void Assign(const TCommonBet& source);

    // The market number (the part after the exchange id).
    qint32 MarketId() const { return FMarketId; }
    void SetMarketId(qint32 value) { FMarketId = value; }
    qint32 ContenderId() const { return FContenderId; }
    void SetContenderId(qint32 value) { FContenderId = value; }
    double Handicap() const { return FHandicap; }
    void SetHandicap(double value) { FHandicap = value; }
    double Odds() const { return FOdds; }
    void SetOdds(double value) { FOdds = value; }
    // For a lay bet the backer's stake.
    double Stake() const { return FStake; }
    void SetStake(double value) { FStake = value; }
    TBidType BidType() const { return FBidType; }
    void SetBidType(TBidType value) { FBidType = value; }
    TBetPersistence BetPersistence() const { return FBetPersistence; }
    void SetBetPersistence(TBetPersistence value) { FBetPersistence = value; }
    TBetCategory BetCategory() const { return FBetCategory; }
    void SetBetCategory(TBetCategory value) { FBetCategory = value; }
    // The liability of a starting-price bet.
    double BSPLiability() const { return FBSPLiability; }
    void SetBSPLiability(double value) { FBSPLiability = value; }

private:
    qint32 FMarketId = 0;
    qint32 FContenderId = 0;
    double FHandicap = 0;
    double FOdds = 0;
    double FStake = 0;
    TBidType FBidType = btBack;
    TBetPersistence FBetPersistence = bpNone;
    TBetCategory FBetCategory = bcE;
    double FBSPLiability = 0;
};

// One bet as the exchange knows it: the matched or the unmatched part of a
// placed bet. Its handicap is the common one, whichever type reads it.
class TSingleBet : public TCommonBet {
public:
    TSingleBet() = default;

    void Assign(const TCommonBet& source) override;

    // The exchange's bet id (decimal digits).
    const QString& BetRefId() const { return FBetRefId; }
    void SetBetRefId(const QString& value) { FBetRefId = value; }
    // The matched part (otherwise the unmatched part).
    bool Matched() const { return FMatched; }
    void SetMatched(bool value) { FMatched = value; }
    TDateTime PlacedDate() const { return FPlacedDate; }
    void SetPlacedDate(TDateTime value) { FPlacedDate = value; }
    TDateTime MatchedDate() const { return FMatchedDate; }
    void SetMatchedDate(TDateTime value) { FMatchedDate = value; }
    // The exchange's id of the match, for matched parts.
    const QString& MatchId() const { return FMatchId; }
    void SetMatchId(const QString& value) { FMatchId = value; }

private:
    QString FBetRefId;
    bool FMatched = false;
    TDateTime FPlacedDate = 0;
    TDateTime FMatchedDate = 0;
    QString FMatchId;
};

class TCommonBets : public TOwnedCollection<TCommonBet> {
};

class TSingleBets : public TOwnedCollection<TSingleBet> {
public:
    static std::unique_ptr<TSingleBets> CreateNew() { return std::make_unique<TSingleBets>(); }
    // A bet's Assign copies all of a bet: bets are copied on every price
    // read, into the bets already there.
    void Assign(const TSingleBets& source) { AssignInPlace(source); }
    // The first bet whose match id is exactly `AMatchId`; none when absent.
    TSingleBet* FindByMatchId(const QString& AMatchId) const;
};

// A bet as the user placed it, with the single bets (matched and unmatched
// parts) the exchange split it into.
class TExistingBet : public TCollectionItem {
public:
    TExistingBet() = default;

    // Copies the single bets only, not the migration state.
    void Assign(const TExistingBet& source);

    const TSingleBets& SingleBets() const { return FSingleBets; }
    TSingleBets& SingleBets() { return FSingleBets; }
    // Copies `value` into the owned single bets.
    void SetSingleBets(const TSingleBets& value) { FSingleBets.Assign(value); }

    // Taken from the first single bet.
    QString BetRefId() const;        // "" when none
    TBidType BidType() const;        // btBack when none
    qint64 ContenderId() const;      // -1 when none
    double Handicap() const;         // 0 when none
    // More than one single bet.
    bool Partial() const { return FSingleBets.Count() > 1; }

    bool InMigration() const { return FInMigration; }
    void SetInMigration(bool value) { FInMigration = value; }
    TDateTime MigrationStartTime() const { return FMigrationStartTime; }
    void SetMigrationStartTime(TDateTime value) { FMigrationStartTime = value; }

private:
    TSingleBets FSingleBets;
    bool FInMigration = false;
    TDateTime FMigrationStartTime = 0;
};

class TExistingBets : public TOwnedCollection<TExistingBet> {
public:
    // The first existing bet whose bet id is exactly `ABetRefId`.
    TExistingBet* FindBet(const QString& ABetRefId) const;
};

// A bet waiting to be placed, typically the second bet of a trade waiting
// for the first one to be matched.
class TPendingBet : public TCommonBet {
public:
    // Created now, with no failed attempts and not in migration.
    TPendingBet();

    // A number no other pending bet of this run has, not even one created
    // at the same address after this one was freed: requests name the bets
    // they carry by it. Assign does not copy it.
    quint64 Id() const { return FId; }

    // Copies the common properties and the trade bookkeeping, not the
    // migration state.
    void Assign(const TCommonBet& source) override;

    const QString& FirstBetRef() const { return FFirstBetRef; }
    void SetFirstBetRef(const QString& value) { FFirstBetRef = value; }
    double FirstBetStake() const { return FFirstBetStake; }
    void SetFirstBetStake(double value) { FFirstBetStake = value; }
    double FirstBetOdds() const { return FFirstBetOdds; }
    void SetFirstBetOdds(double value) { FFirstBetOdds = value; }
    TBidType FirstBetBidType() const { return FFirstBetBidType; }
    void SetFirstBetBidType(TBidType value) { FFirstBetBidType = value; }
    double FirstBetNewMatchedStake() const { return FFirstBetNewMatchedStake; }
    void SetFirstBetNewMatchedStake(double value) { FFirstBetNewMatchedStake = value; }
    double CurrPartialStake() const { return FCurrPartialStake; }
    void SetCurrPartialStake(double value) { FCurrPartialStake = value; }
    const QString& CurrPartialBetRef() const { return FCurrPartialBetRef; }
    void SetCurrPartialBetRef(const QString& value) { FCurrPartialBetRef = value; }
    bool InMigration() const { return FInMigration; }
    void SetInMigration(bool value) { FInMigration = value; }
    TDateTime MigrationStartTime() const { return FMigrationStartTime; }
    void SetMigrationStartTime(TDateTime value) { FMigrationStartTime = value; }
    qint32 FailedAttemptCount() const { return FFailedAttemptCount; }
    void SetFailedAttemptCount(qint32 value) { FFailedAttemptCount = value; }
    TDateTime LastFailedAttemptTime() const { return FLastFailedAttemptTime; }
    void SetLastFailedAttemptTime(TDateTime value) { FLastFailedAttemptTime = value; }
    TDateTime CreationTime() const { return FCreationTime; }
    void SetCreationTime(TDateTime value) { FCreationTime = value; }

private:
    const quint64 FId;
    QString FFirstBetRef;
    double FFirstBetStake = 0;
    double FFirstBetOdds = 0;
    TBidType FFirstBetBidType = btBack;
    double FFirstBetNewMatchedStake = 0;
    double FCurrPartialStake = 0;
    QString FCurrPartialBetRef;
    bool FInMigration = false;
    TDateTime FMigrationStartTime = 0;
    qint32 FFailedAttemptCount = 0;
    TDateTime FLastFailedAttemptTime = 0;
    TDateTime FCreationTime = 0;
};

class TPendingBets : public TOwnedCollection<TPendingBet> {
};

// Over all single bets of a list of existing bets: whether any is matched /
// unmatched, and the lowest / highest price of the matched ones (0 when
// there is none).
bool HasMatchedBets(const TExistingBets& bets);
bool HasUnmatchedBets(const TExistingBets& bets);
double GetMinMatchedOdds(const TExistingBets& bets);
double GetMaxMatchedOdds(const TExistingBets& bets);

// Appends a single bet with these values (placed date 0) to the existing
// bet's single bets.
TSingleBet* AddSingleBet(TExistingBet& existingBet, const QString& betRefId, bool matched,
                         qint32 marketId, qint32 selectionId, double handicap, double odds,
                         double stake, TBidType bidType);
