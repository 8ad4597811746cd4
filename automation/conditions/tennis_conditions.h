#pragma once

#include <automation/conditions/condition_base.h>

#include <memory>
#include <mutex>

class TTSData;

// Conditions on the live tennis score of the market's event: whether the
// selection's player serves, whether the player has just won (or lost) a
// point, and whether the score is a fixed one. The feed's player ids are the
// market's selection ids.

namespace TennisTypes {
Q_NAMESPACE

enum TSetScore : quint8 { ssAny, ss0, ss1, ss2 };
Q_ENUM_NS(TSetScore)

enum TGameScore : quint8 {
    gsAny,
    gs0, gs1, gs2, gs3, gs4, gs5, gs6, gs7, gs8, gs9, gs10,
    gs11, gs12, gs13, gs14, gs15, gs16, gs17, gs18, gs19, gs20,
};
Q_ENUM_NS(TGameScore)

enum TPointScore : quint8 { psAny, ps0, ps15, ps30, ps40, psAv };
Q_ENUM_NS(TPointScore)

} // namespace TennisTypes

using TennisTypes::TSetScore;
using TennisTypes::TGameScore;
using TennisTypes::TPointScore;

inline constexpr char SCondTennisScoreUnavailable[] = "Live score data is unavailable.";
inline constexpr char SCondTennisScoreNotYet[] = "Live score data is not available yet.";
inline constexpr char SCondInvalidScoreData1[] = "Invalid score data 1.";
inline constexpr char SCondInvalidScoreData2[] = "Invalid score data 2";
inline constexpr char SCondScoreNotComparable[] = "TSData is not comparable.";

// The same players and the same four score texts; raises
// SCondScoreNotComparable for records of other players.
bool TennisScoresEqual(const TTSData& a, const TTSData& b);

// Sets won, games of the current set and points of both players of a score
// record, as the fixed-score condition compares them.
struct TTennisStanding {
    int Sets = 0;
    int Games = 0;
    QString Points;
};
// `first`: the player counted as the selection (player 1 or 2). Raises
// SCondTennisScoreNotYet without set scores, SCondInvalidScoreData1 for set
// lists of different length, SCondInvalidScoreData2 (the base exception) for
// a finished set without a winner and EConvertError for a set that is no
// number.
void TennisStandings(const TTSData& score, bool selectionIsPlayer1, TTennisStanding& selection,
    TTennisStanding& opponent);

// What the three share: the score record of the market's event and the
// selection in it.
class TTennisCondition : public TSelectionCondition {
    Q_OBJECT
protected:
    // A copy of the selection and of the live score; false (the check is
    // false) without rule, market or selection. Raises without a valid score
    // and when the selection is not in the market.
    bool ReadScore(std::unique_ptr<TContender>& selection, std::unique_ptr<TTSData>& score) const;
};

class TSelectionTennisServingCondition : public TTennisCondition {
    Q_OBJECT
    Q_PROPERTY(bool PlayerIsServing READ PlayerIsServing WRITE SetPlayerIsServing)
public:
    bool PlayerIsServing() const { return FPlayerIsServing; }
    void SetPlayerIsServing(bool value) { FPlayerIsServing = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    bool FPlayerIsServing = false;
};

class TSelectionTennisPointCondition : public TTennisCondition {
    Q_OBJECT
    Q_PROPERTY(bool SelectionWinsPoint READ SelectionWinsPoint WRITE SetSelectionWinsPoint)
public:
    TSelectionTennisPointCondition();
    ~TSelectionTennisPointCondition() override;

    bool SelectionWinsPoint() const { return FSelectionWinsPoint; }
    void SetSelectionWinsPoint(bool value) { FSelectionWinsPoint = value; }

    // Who won the point between two scores of a match: 1, 2, 0 for nobody;
    // -1 when a new set began (no point is credited).
    static int PointWinner(const TTSData& last, const TTSData& score);

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;
    void SetDefaults() override;

private:
    bool FSelectionWinsPoint = false;
    // The score of the previous check; copies of the condition start without
    // one. Held for the comparison and the update: two passes may check the
    // condition at once, and each must see a whole score.
    std::mutex FLastScoreLock;
    std::unique_ptr<TTSData> FLastScore;
};

class TSelectionTennisFixedScoreCondition : public TTennisCondition {
    Q_OBJECT
    Q_PROPERTY(TennisTypes::TSetScore SelectionSets READ SelectionSets WRITE SetSelectionSets)
    Q_PROPERTY(TennisTypes::TGameScore SelectionGames READ SelectionGames WRITE SetSelectionGames)
    Q_PROPERTY(TennisTypes::TPointScore SelectionPoints READ SelectionPoints WRITE SetSelectionPoints)
    Q_PROPERTY(TennisTypes::TSetScore OpponentSets READ OpponentSets WRITE SetOpponentSets)
    Q_PROPERTY(TennisTypes::TGameScore OpponentGames READ OpponentGames WRITE SetOpponentGames)
    Q_PROPERTY(TennisTypes::TPointScore OpponentPoints READ OpponentPoints WRITE SetOpponentPoints)
public:
    TSetScore SelectionSets() const { return FSelectionSets; }
    void SetSelectionSets(TSetScore value) { FSelectionSets = value; }
    TGameScore SelectionGames() const { return FSelectionGames; }
    void SetSelectionGames(TGameScore value) { FSelectionGames = value; }
    TPointScore SelectionPoints() const { return FSelectionPoints; }
    void SetSelectionPoints(TPointScore value) { FSelectionPoints = value; }
    TSetScore OpponentSets() const { return FOpponentSets; }
    void SetOpponentSets(TSetScore value) { FOpponentSets = value; }
    TGameScore OpponentGames() const { return FOpponentGames; }
    void SetOpponentGames(TGameScore value) { FOpponentGames = value; }
    TPointScore OpponentPoints() const { return FOpponentPoints; }
    void SetOpponentPoints(TPointScore value) { FOpponentPoints = value; }

    bool Check() override;
    QString GetDisplayStr() const override;
    QString GetConditionName() const override;
    QString GetConditionSettingsFrameClass() const override;

private:
    TSetScore FSelectionSets = TennisTypes::ssAny;
    TGameScore FSelectionGames = TennisTypes::gsAny;
    TPointScore FSelectionPoints = TennisTypes::psAny;
    TSetScore FOpponentSets = TennisTypes::ssAny;
    TGameScore FOpponentGames = TennisTypes::gsAny;
    TPointScore FOpponentPoints = TennisTypes::psAny;
};

inline constexpr char SelectionTennisServingConditionFrameClass[] = "TSelectionTennisServingConditionFrame";
inline constexpr char SelectionTennisPointConditionFrameClass[] = "TSelectionTennisPointConditionFrame";
inline constexpr char SelectionTennisFixedScoreConditionFrameClass[] = "TSelectionTennisFixedScoreConditionFrame";
