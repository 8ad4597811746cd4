#pragma once

#include <automation/conditions/condition_base.h>

#include <QFlags>
#include <QString>

#include <memory>

class TSSData;
class TScoreOffset;

// Conditions on the live score of a football match: a fixed score, the
// number of goals, the home score against the away score moved by an
// offset, the minutes played in the second half and the match period. Each
// works on a copy of the event's score record taken under the feed's lock.

namespace FootballTypes {
Q_NAMESPACE

// fsAny matches every score, fsN the score N.
enum TFootballScore : quint8 {
    fsAny,
    fs0, fs1, fs2, fs3, fs4, fs5, fs6, fs7, fs8, fs9, fs10,
    fs11, fs12, fs13, fs14, fs15, fs16, fs17, fs18, fs19, fs20,
};
Q_ENUM_NS(TFootballScore)

enum TMatchPeriod : quint8 { mpFH = 1, mpHT = 2, mpSH = 4 };
Q_DECLARE_FLAGS(TMatchPeriods, TMatchPeriod)
Q_FLAG_NS(TMatchPeriods)

} // namespace FootballTypes

Q_DECLARE_OPERATORS_FOR_FLAGS(FootballTypes::TMatchPeriods)

using FootballTypes::TFootballScore;
using FootballTypes::TMatchPeriod;
using FootballTypes::TMatchPeriods;

inline constexpr char SCondNotFootball[] = "It is not a football market.";
inline constexpr char SCondNoLiveScore[] = "Live score data is unavailable.";
// "%1": the status text.
inline constexpr char SCondUnknownMatchStatus[] = "Unknown match status (%1).";

// "*" for fsAny, else the score.
QString FootballScoreName(TFootballScore score);

// What the football conditions share: the event's score record.
class TFootballCondition : public TMarketCondition {
    Q_OBJECT
public:
    // The period a match status stands for; raises SCondUnknownMatchStatus
    // for a status that is no clock, "FT" or "HT".
    static TMatchPeriod MatchPeriodOf(const TSSData& data);
    // Minutes into the second half; false before it (or no clock).
    static bool SecondHalfMinutes(const TSSData& data, int& minutes);

protected:
    // A copy of the live score of the market's event; null (the check is
    // false) without rule or market. Raises for a market of another sport and
    // for a missing or stale score. `ownMarket`: the rule's own market,
    // whatever MarketIdent says.
    std::unique_ptr<TSSData> ScoreData(bool ownMarket) const;
};

class TMarketFootballFixedScoreCondition : public TFootballCondition {
    Q_OBJECT
    Q_PROPERTY(FootballTypes::TFootballScore HomeScore READ HomeScore WRITE SetHomeScore)
    Q_PROPERTY(FootballTypes::TFootballScore AwayScore READ AwayScore WRITE SetAwayScore)
public:
    TFootballScore HomeScore() const { return FHomeScore; }
    void SetHomeScore(TFootballScore value) { FHomeScore = value; }
    TFootballScore AwayScore() const { return FAwayScore; }
    void SetAwayScore(TFootballScore value) { FAwayScore = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    TFootballScore FHomeScore = FootballTypes::fsAny;
    TFootballScore FAwayScore = FootballTypes::fsAny;
};

class TMarketFootballGoalCountCondition : public TFootballCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int GoalCount READ GoalCount WRITE SetGoalCount)
public:
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int GoalCount() const { return FGoalCount; }
    void SetGoalCount(int value) { FGoalCount = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    int FGoalCount = 0;
};

class TMarketFootballRelativeScoreCondition : public TFootballCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(TScoreOffset* ScoreOffset READ ScoreOffset WRITE SetScoreOffset)
public:
    TMarketFootballRelativeScoreCondition();
    ~TMarketFootballRelativeScoreCondition() override;

    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    TScoreOffset* ScoreOffset() const { return FScoreOffset.get(); }
    // Copies the given offset into the owned one.
    void SetScoreOffset(TScoreOffset* value);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    const std::unique_ptr<TScoreOffset> FScoreOffset;
};

class TMarketFootballSecondHalfTimeCondition : public TFootballCondition {
    Q_OBJECT
    Q_PROPERTY(ConditionTypes::TCmpKind CmpKind READ CmpKind WRITE SetCmpKind)
    Q_PROPERTY(int Time READ Time WRITE SetTime)
public:
    TCmpKind CmpKind() const { return FCmpKind; }
    void SetCmpKind(TCmpKind value) { FCmpKind = value; }
    int Time() const { return FTime; }
    void SetTime(int value) { FTime = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TCmpKind FCmpKind = ckLessThan;
    int FTime = 0;
};

class TMarketFootballMatchPeriodCondition : public TFootballCondition {
    Q_OBJECT
    Q_PROPERTY(FootballTypes::TMatchPeriods MatchPeriods READ MatchPeriods WRITE SetMatchPeriods)
public:
    TMatchPeriods MatchPeriods() const { return FMatchPeriods; }
    void SetMatchPeriods(TMatchPeriods value) { FMatchPeriods = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    TMatchPeriods FMatchPeriods;
};

inline constexpr char MarketFootballFixedScoreConditionFrameClass[] = "TMarketFootballFixedScoreConditionFrame";
inline constexpr char MarketFootballGoalCountConditionFrameClass[] = "TMarketFootballGoalCountConditionFrame";
inline constexpr char MarketFootballRelativeScoreConditionFrameClass[] = "TMarketFootballRelativeScoreConditionFrame";
inline constexpr char MarketFootballSecondHalfTimeConditionFrameClass[]
    = "TMarketFootballSecondHalfTimeConditionFrame";
inline constexpr char MarketFootballMatchPeriodConditionFrameClass[] = "TMarketFootballMatchPeriodConditionFrame";
