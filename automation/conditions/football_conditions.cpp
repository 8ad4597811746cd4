/*
 * Tests live football scores against limits set on a rule. Each Check first asks ScoreData for its
 * own copy of the event's score record, then compares a value derived from that copy, so one check
 * sees one consistent state of the match. A null record makes the check false, while a wrong
 * sport, an invalid score or an unknown status raises ECondException instead. The fixed score and
 * goal count conditions read the rule's own market; the other three read the target market.
 * MatchPeriodOf and SecondHalfMinutes turn the status text into a period or a minute count and
 * must agree on which half minute 45 belongs to.
 */
#include <automation/conditions/football_conditions.h>

#include <automation/auto_rule.h>
#include <automation/rule_idents.h>
#include <automation/rule_values.h>

#include <market/read_only_market.h>
#include <market/soccer_scores.h>

#include <model/market_info.h>
#include <model/translation.h>

#include <algorithm>
#include <climits>

namespace {

constexpr qint32 FootballEventType = 1;

// The periods are bit flags (1, 2, 4) and can't serve as indexes. The position here is the index
// into MatchPeriodNames(), so both lists must keep the same order.
constexpr TMatchPeriod PeriodOrder[] = {FootballTypes::mpFH, FootballTypes::mpHT, FootballTypes::mpSH};

QString PeriodName(TMatchPeriod period)
{
    for (std::size_t i = 0; i < std::size(PeriodOrder); ++i)
        if (PeriodOrder[i] == period)
            return MatchPeriodNames()[i];
    // Reached for a value that is not exactly one listed period, such as a combination of flags.
    return QString();
}

} // namespace

QString FootballScoreName(TFootballScore score)
{
    if (score == FootballTypes::fsAny)
        return QStringLiteral("*");
    // fsAny takes enum value 0, which puts each score one below its enum value: fs3 is 4 and
    // prints "3".
    return QString::number(static_cast<int>(score) - 1);
}

// ---- TFootballCondition -----------------------------------------------------------

std::unique_ptr<TSSData> TFootballCondition::ScoreData(bool ownMarket) const
{
    if (!Rule())
        return nullptr;
    const std::shared_ptr<TReadOnlyMarket> market = ownMarket ? Rule()->Market() : GetTargetMarket(true, 0);
    if (!market)
        return nullptr;
    qint32 eventId = 0;
    qint32 eventType = 0;
    {
        // The block ends the read lock once both ids are copied, so it is not held while the score
        // is fetched or an exception is raised.
        auto info = market->MarketInfo().ReadLocked();
        eventId = info->EventId();
        eventType = info->EventTypeId();
    }
    if (eventType != FootballEventType)
        throw ECondException(TranslateText(SCondNotFootball));
    std::unique_ptr<TSSData> data = GetSoccerScoreData(eventId);
    if (!data || !data->IsDataValid())
        throw ECondException(TranslateText(SCondNoLiveScore));
    return data;
}

// The clock is tried first and the fixed texts only when it doesn't parse. Minute 30 gives mpFH
// and minute 60 mpSH.
TMatchPeriod TFootballCondition::MatchPeriodOf(const TSSData& data)
{
    int minute = 0;
    int added = 0;
    if (ParseMatchMinute(data.MatchStatus, minute, added)) {
        if (minute <= 44)
            return FootballTypes::mpFH;
        // Minute 45 occurs in both halves: as first-half stoppage time and as the start of the
        // second. The number alone can't settle it, so the added minutes and the score record
        // decide.
        if (minute == 45)
            return IsFirstHalfAt45(added, data) ? FootballTypes::mpFH : FootballTypes::mpSH;
        return FootballTypes::mpSH;
    }
    // A finished match still counts as second half, so a condition on mpSH stays true after the
    // final whistle.
    if (data.MatchStatus == QLatin1String("FT"))
        return FootballTypes::mpSH;
    if (data.MatchStatus == QLatin1String("HT"))
        return FootballTypes::mpHT;
    throw ECondException(TranslateText(SCondUnknownMatchStatus).arg(data.MatchStatus));
}

// Leaves minutes untouched when it returns false, so callers must test the result first. A status
// that doesn't parse as a clock gives false here, where MatchPeriodOf would go on to the fixed
// texts or raise.
bool TFootballCondition::SecondHalfMinutes(const TSSData& data, int& minutes)
{
    int minute = 0;
    int added = 0;
    if (!ParseMatchMinute(data.MatchStatus, minute, added) || minute <= 44)
        return false;
    // Same test as in MatchPeriodOf. Past it, minute 45 without added time yields 0 and minute 60
    // yields 15. Negative added time counts as 0, and the sum is done in 64 bits so that it can't
    // overflow before the clamp.
    if (minute == 45 && IsFirstHalfAt45(added, data))
        return false;
    // The half starts at the 45th minute: 90'+4 is 49 minutes into it.
    minutes = static_cast<int>(std::clamp<qint64>(qint64(minute) + std::max(0, added) - 45, INT_MIN, INT_MAX));
    return true;
}

// ---- TMarketFootballFixedScoreCondition ----------------------------------------------

bool TMarketFootballFixedScoreCondition::Check()
{
    const std::unique_ptr<TSSData> data = ScoreData(true);
    if (!data)
        return false;
    if (IsDebugging())
        SetDebugStr(QStringLiteral("%1 - %2").arg(data->HomeScore).arg(data->AwayScore));
    // fsAny has to be tested first, since its value 0 would otherwise turn into score -1. fs2 is
    // 3, and 3 - 1 matches a score of 2. Scores above 20 can only be matched by fsAny.
    const auto matches = [](TFootballScore wanted, int score) {
        return wanted == FootballTypes::fsAny || static_cast<int>(wanted) - 1 == score;
    };
    return matches(FHomeScore, data->HomeScore) && matches(FAwayScore, data->AwayScore);
}

QString TMarketFootballFixedScoreCondition::GetDisplayStr() const
{
    return TranslateText("Score") + QStringLiteral(": ")
        + QStringLiteral("%1 - %2").arg(FootballScoreName(FHomeScore), FootballScoreName(FAwayScore));
}

QString TMarketFootballFixedScoreCondition::GetConditionName() const
{
    return TranslateText("Market Football Fixed Score");
}

QString TMarketFootballFixedScoreCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketFootballFixedScoreConditionFrameClass);
}

// ---- TMarketFootballGoalCountCondition -----------------------------------------------

bool TMarketFootballGoalCountCondition::Check()
{
    const std::unique_ptr<TSSData> data = ScoreData(true);
    if (!data)
        return false;
    // Widened before adding, so two extreme scores can't overflow int; the clamp then brings the
    // sum back into the range the comparison takes.
    const qint64 goals = qint64(data->HomeScore) + data->AwayScore;
    const auto count = static_cast<qint32>(std::clamp<qint64>(goals, INT_MIN, INT_MAX));
    if (IsDebugging())
        SetDebugStr(QString::number(count));
    return MatchCmpKindInt(count, FGoalCount, FCmpKind);
}

QString TMarketFootballGoalCountCondition::GetDisplayStr() const
{
    return TranslateText("Number of Goals %1 %2").arg(CmpKindSymbol(FCmpKind)).arg(FGoalCount);
}

QString TMarketFootballGoalCountCondition::GetConditionName() const
{
    return TranslateText("Market Football Number of Goals");
}

QString TMarketFootballGoalCountCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketFootballGoalCountConditionFrameClass);
}

// Gives "more than 0 goals", true from the first goal on. The field initialiser alone would leave
// ckLessThan.
void TMarketFootballGoalCountCondition::SetDefaults()
{
    TFootballCondition::SetDefaults();
    FCmpKind = ckGreaterThan;
    FGoalCount = 0;
}

// ---- TMarketFootballRelativeScoreCondition -------------------------------------------

TMarketFootballRelativeScoreCondition::TMarketFootballRelativeScoreCondition()
    : FScoreOffset(std::make_unique<TScoreOffset>())
{
}

TMarketFootballRelativeScoreCondition::~TMarketFootballRelativeScoreCondition() = default;

// Copies the values and keeps the owned object, so a pointer obtained from ScoreOffset() stays
// valid as long as the condition. Null and the owned object itself are ignored.
void TMarketFootballRelativeScoreCondition::SetScoreOffset(TScoreOffset* value)
{
    if (value && value != FScoreOffset.get())
        FScoreOffset->Assign(*value);
}

bool TMarketFootballRelativeScoreCondition::Check()
{
    const std::unique_ptr<TSSData> data = ScoreData(false);
    if (!data)
        return false;
    // The offset moves the away score only; the home score stays on the left of the comparison.
    const int reference = FScoreOffset->GetOffset(data->AwayScore);
    if (IsDebugging())
        SetDebugStr(QStringLiteral("%1 %2 %3").arg(data->HomeScore).arg(CmpKindSymbol(FCmpKind)).arg(reference));
    return MatchCmpKindInt(data->HomeScore, reference, FCmpKind);
}

QString TMarketFootballRelativeScoreCondition::GetDisplayStr() const
{
    QString text = TranslateText("Home Team's Score %1 Away Team's Score").arg(CmpKindSymbol(FCmpKind));
    // An offset of zero or less is left out of the text. The sign is checked against the symbol
    // list before indexing, and one outside it shows as an empty symbol.
    if (FScoreOffset->Value() > 0) {
        const auto sign = static_cast<std::size_t>(FScoreOffset->Sign());
        const QString symbol = sign < OffsetSignSymbols().size() ? OffsetSignSymbols()[sign] : QString();
        text += QStringLiteral(" %1 %2 ").arg(symbol).arg(FScoreOffset->Value()) + TranslateText("goal(s)");
    }
    return text;
}

QString TMarketFootballRelativeScoreCondition::GetConditionName() const
{
    return TranslateText("Market Football Relative Score");
}

QString TMarketFootballRelativeScoreCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketFootballRelativeScoreConditionFrameClass);
}

void TMarketFootballRelativeScoreCondition::SetDefaults()
{
    TFootballCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    FScoreOffset->SetSign(osPlus);
    FScoreOffset->SetValue(1);
}

// ---- TMarketFootballSecondHalfTimeCondition ------------------------------------------

bool TMarketFootballSecondHalfTimeCondition::Check()
{
    const std::unique_ptr<TSSData> data = ScoreData(false);
    if (!data)
        return false;
    int minutes = 0;
    // Before the second half the check is false whatever the operator, so "less than 10 minutes"
    // doesn't hold during the first half.
    if (!SecondHalfMinutes(*data, minutes))
        return false;
    if (IsDebugging())
        SetDebugStr(QString::number(minutes));
    return MatchCmpKindInt(minutes, FTime, FCmpKind);
}

QString TMarketFootballSecondHalfTimeCondition::GetDisplayStr() const
{
    return TranslateText("Time since the start of 2nd half %1 %2 minute(s)").arg(CmpKindSymbol(FCmpKind)).arg(FTime);
}

QString TMarketFootballSecondHalfTimeCondition::GetConditionName() const
{
    return TranslateText("Market Football Second Half Time");
}

QString TMarketFootballSecondHalfTimeCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketFootballSecondHalfTimeConditionFrameClass);
}

void TMarketFootballSecondHalfTimeCondition::SetDefaults()
{
    TFootballCondition::SetDefaults();
    FCmpKind = ckGreaterThanOrEqual;
    // With ckGreaterThanOrEqual this holds from the 75th minute: 75 - 45 = 30.
    FTime = 30;
}

// ---- TMarketFootballMatchPeriodCondition ---------------------------------------------

bool TMarketFootballMatchPeriodCondition::Check()
{
    const std::unique_ptr<TSSData> data = ScoreData(false);
    if (!data)
        return false;
    // An unknown status raises here and leaves Check as an exception, not as false.
    const TMatchPeriod period = MatchPeriodOf(*data);
    if (IsDebugging())
        SetDebugStr(PeriodName(period));
    // With no period selected no flag matches, so the check is false in every period.
    return FMatchPeriods.testFlag(period);
}

QString TMarketFootballMatchPeriodCondition::GetDisplayStr() const
{
    QStringList names;
    // Walks the fixed order, so names appear in match order however the flags were set; an empty
    // set shows as "[]".
    for (const TMatchPeriod period : PeriodOrder)
        if (FMatchPeriods.testFlag(period))
            names.append(PeriodName(period));
    return TranslateText("Match is in [%1].").arg(names.join(QStringLiteral(", ")));
}

QString TMarketFootballMatchPeriodCondition::GetConditionName() const
{
    return TranslateText("Market Football Match Period");
}

QString TMarketFootballMatchPeriodCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketFootballMatchPeriodConditionFrameClass);
}

void TMarketFootballMatchPeriodCondition::SetDefaults()
{
    TFootballCondition::SetDefaults();
    FMatchPeriods = FootballTypes::mpHT;
}
