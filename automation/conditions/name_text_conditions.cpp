/*
 * Tests whether the name of a market, a selection or a competition contains one of a list of
 * texts, or none of them when the exclude option is set. SetLines prepares the list and publishes
 * it as an unchanging snapshot, which the reading methods fetch under a short lock and then use
 * without it. A check finds its market first, then calls CheckTexts, which throws for a blank
 * list, and finally passes the name to MatchName for the search, the debug text and the exclude
 * option. The market and selection conditions also turn a single stored text into a line when they
 * are loaded.
 */
#include <automation/conditions/name_text_conditions.h>

#include <market/read_only_market.h>

#include <model/contender.h>
#include <model/market_info.h>
#include <model/translation.h>

// ---- TNameTexts ---------------------------------------------------------------------

TNameTexts::TNameTexts()
    : FPrepared(std::make_shared<const TPrepared>())
{
}

// Copies the shared pointer under the lock. The caller's copy keeps that snapshot alive and
// unchanged even if SetLines replaces it a moment later, so one search never mixes old and new
// lines.
std::shared_ptr<const TNameTexts::TPrepared> TNameTexts::Prepared() const
{
    std::lock_guard guard(FLock);
    return FPrepared;
}

QStringList TNameTexts::Lines() const
{
    return Prepared()->Lines;
}

void TNameTexts::SetLines(const QStringList& lines)
{
    // Built completely before the lock is taken, so readers wait for no more than the pointer swap
    // and cannot see a half-filled list.
    auto prepared = std::make_shared<TPrepared>();
    prepared->Lines = lines;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        // An empty text is contained in every name, so keeping blank lines would make each search
        // succeed. For " Over ", "" and "under", Trimmed becomes "Over", "under" and Upper becomes
        // "OVER", "UNDER", while Lines keeps all three as given.
        if (trimmed.isEmpty())
            continue;
        prepared->Trimmed.append(trimmed);
        prepared->Upper.append(trimmed.toUpper());
    }
    prepared->Blank = lines.join(QStringLiteral("\r\n")).trimmed().isEmpty();
    std::lock_guard guard(FLock);
    FPrepared = std::move(prepared);
}

bool TNameTexts::IsBlank() const
{
    return Prepared()->Blank;
}

// One matching text is enough. With no usable texts both loops are skipped and the result is
// false.
bool TNameTexts::Found(const QString& name, bool caseSensitive) const
{
    const std::shared_ptr<const TPrepared> prepared = Prepared();
    if (caseSensitive) {
        for (const QString& text : prepared->Trimmed)
            if (name.contains(text, Qt::CaseSensitive))
                return true;
        return false;
    }
    // Both sides went through toUpper, so an exact comparison is enough here, and the name is
    // converted once rather than for each text.
    const QString upper = name.toUpper();
    for (const QString& text : prepared->Upper)
        if (upper.contains(text, Qt::CaseSensitive))
            return true;
    return false;
}

// Works from the lines as set, so blank ones count too: "a", "b", "c" gives 'a', 'b', ... and an
// empty list gives an empty text.
QString TNameTexts::ListText() const
{
    const QStringList lines = Lines();
    QString text;
    if (!lines.isEmpty())
        text = QLatin1Char('\'') + lines[0].trimmed() + QLatin1Char('\'');
    if (lines.size() > 1)
        text += QStringLiteral(", '") + lines[1].trimmed() + QLatin1Char('\'');
    if (lines.size() > 2)
        text += QStringLiteral(", ...");
    return text;
}

// ---- TNameTextSettings -------------------------------------------------------------

void TNameTextSettings::CheckTexts() const
{
    if (FTexts.IsBlank())
        throw ECondException(TranslateText(SCondNoTextToFind));
}

bool TNameTextSettings::MatchName(TMarketCondition& condition, const QString& name) const
{
    const bool found = FTexts.Found(name, FCaseSensitive);
    // Reports the plain search result, before the exclude option is applied: FOUND together with
    // exclude means the condition does not hold.
    if (condition.IsDebugging())
        condition.SetDebugStr(TranslateText(found ? "FOUND" : "NOT FOUND"));
    // Exclude flips the result: found without exclude, or not found with exclude, gives true.
    return found != FExclude;
}

QString TNameTextSettings::NameDisplay(
    const QString& containsFormat, const QString& excludeFormat, const QString& lead) const
{
    QString text = TranslateText(FExclude ? excludeFormat : containsFormat);
    // QString::arg fills the lowest-numbered marker left, so the lead must go in first: it takes
    // %1 and the list then takes %2. Without a lead the list takes %1.
    if (!lead.isNull())
        text = text.arg(lead);
    return text.arg(FTexts.ListText()) + QLatin1Char(' ')
        + TranslateText(FCaseSensitive ? "Case sensitive." : "Case insensitive.");
}

// Lines that hold something take precedence, and the single text then stays where it is. Once
// moved, the text is cleared so that a second call finds nothing to do.
void TNameTextSettings::MoveOldText()
{
    const QString trimmed = FText.trimmed();
    if (!trimmed.isEmpty() && FTexts.IsBlank()) {
        FTexts.SetLines({trimmed});
        FText.clear();
    }
}

// The name is picked by a plain function pointer, so callers can pass a lambda as long as it
// captures nothing. Without a rule or a market the result is false, and a blank list is not
// reported in that case.
bool TNameTextSettings::CheckInfoName(TMarketCondition& condition, QString (*name)(const TMarketInfo&)) const
{
    if (!condition.Rule())
        return false;
    const std::shared_ptr<TReadOnlyMarket> market = condition.GetTargetMarket(true, 0);
    if (!market)
        return false;
    CheckTexts();
    QString text;
    {
        // The name is copied inside this block so that the read lock is released before the search
        // and the debug text.
        auto info = market->MarketInfo().ReadLocked();
        text = name(*info);
    }
    return MatchName(condition, text);
}

// ---- TMarketNameTextCondition -------------------------------------------------------

bool TMarketNameTextCondition::Check()
{
    return CheckInfoName(*this, [](const TMarketInfo& info) { return info.GetFullMarketName(); });
}

QString TMarketNameTextCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + NameDisplay(QStringLiteral("The market's name CONTAINS any of [%1]."),
            QStringLiteral("The market's name DOESN'T CONTAIN any of [%1]."));
}

QString TMarketNameTextCondition::GetConditionName() const
{
    return TranslateText("Market Name Text");
}

QString TMarketNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketNameTextConditionFrameClass);
}

void TMarketNameTextCondition::Loaded()
{
    // The base class finishes its own loading before the stored text is converted.
    TMarketCondition::Loaded();
    MoveOldText();
}

// ---- TSelectionNameTextCondition ----------------------------------------------------

bool TSelectionNameTextCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    CheckTexts();
    // The copy is owned here and freed when the check returns.
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    return MatchName(*this, selection->GetSelectionNameToDraw());
}

QString TSelectionNameTextCondition::GetDisplayStr() const
{
    return TSelectionCondition::GetDisplayStr()
        + NameDisplay(QStringLiteral("The name '%1' CONTAINS any of [%2]."),
            QStringLiteral("The name '%1' DOESN'T CONTAIN any of [%2]."), GetSelectionName());
}

QString TSelectionNameTextCondition::GetConditionName() const
{
    return TranslateText("Selection Name Text");
}

QString TSelectionNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionNameTextConditionFrameClass);
}

void TSelectionNameTextCondition::Loaded()
{
    TSelectionCondition::Loaded();
    MoveOldText();
}

// ---- TCompNameTextCondition ---------------------------------------------------------

bool TCompNameTextCondition::Check()
{
    return CheckInfoName(*this, [](const TMarketInfo& info) { return info.CompName(); });
}

QString TCompNameTextCondition::GetDisplayStr() const
{
    // Unlike the market condition's text, this one starts without the market prefix.
    return NameDisplay(QStringLiteral("The competition's name CONTAINS any of [%1]."),
        QStringLiteral("The competition's name DOESN'T CONTAIN any of [%1]."));
}

QString TCompNameTextCondition::GetConditionName() const
{
    return TranslateText("Competition Name Text");
}

QString TCompNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(CompNameTextConditionFrameClass);
}
