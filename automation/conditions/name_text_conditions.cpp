#include <automation/conditions/name_text_conditions.h>

#include <market/read_only_market.h>

#include <model/contender.h>
#include <model/market_info.h>
#include <model/translation.h>

namespace {

QString Tr(const char* text)
{
    return TranslateText(QString::fromLatin1(text));
}

// Moves an older file's single text into empty lines.
void MoveOldText(QString& text, TNameTexts& texts)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && texts.IsBlank()) {
        texts.SetLines({trimmed});
        text.clear();
    }
}

} // namespace

// ---- TNameTexts ---------------------------------------------------------------------

TNameTexts::TNameTexts()
    : FPrepared(std::make_shared<const TPrepared>())
{
}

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
    auto prepared = std::make_shared<TPrepared>();
    prepared->Lines = lines;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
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

bool TNameTexts::Found(const QString& name, bool caseSensitive) const
{
    const std::shared_ptr<const TPrepared> prepared = Prepared();
    if (caseSensitive) {
        for (const QString& text : prepared->Trimmed)
            if (name.contains(text, Qt::CaseSensitive))
                return true;
        return false;
    }
    const QString upper = name.toUpper();
    for (const QString& text : prepared->Upper)
        if (upper.contains(text, Qt::CaseSensitive))
            return true;
    return false;
}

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

bool MatchNameTexts(
    TMarketCondition& condition, const TNameTexts& texts, const QString& name, bool caseSensitive, bool exclude)
{
    const bool found = texts.Found(name, caseSensitive);
    if (condition.IsDebugging())
        condition.SetDebugStr(Tr(found ? "FOUND" : "NOT FOUND"));
    return found != exclude;
}

QString NameTextsDisplay(const QString& containsFormat, const QString& excludeFormat, const TNameTexts& texts,
    bool caseSensitive, bool exclude)
{
    return TranslateText(exclude ? excludeFormat : containsFormat).arg(texts.ListText()) + QLatin1Char(' ')
        + Tr(caseSensitive ? "Case sensitive." : "Case insensitive.");
}

// ---- TMarketNameTextCondition -------------------------------------------------------

bool TMarketNameTextCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    if (FTexts.IsBlank())
        throw ECondException(Tr(SCondNoTextToFind));
    QString name;
    {
        auto info = market->MarketInfo().ReadLocked();
        name = info->GetFullMarketName();
    }
    return MatchNameTexts(*this, FTexts, name, FCaseSensitive, FExclude);
}

QString TMarketNameTextCondition::GetDisplayStr() const
{
    return GetMarketPrefix()
        + NameTextsDisplay(QStringLiteral("The market's name CONTAINS any of [%1]."),
            QStringLiteral("The market's name DOESN'T CONTAIN any of [%1]."), FTexts, FCaseSensitive, FExclude);
}

QString TMarketNameTextCondition::GetConditionName() const
{
    return Tr("Market Name Text");
}

QString TMarketNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(MarketNameTextConditionFrameClass);
}

void TMarketNameTextCondition::Loaded()
{
    TMarketCondition::Loaded();
    MoveOldText(FText, FTexts);
}

// ---- TSelectionNameTextCondition ----------------------------------------------------

bool TSelectionNameTextCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    if (FTexts.IsBlank())
        throw ECondException(Tr(SCondNoTextToFind));
    const std::unique_ptr<TContender> selection = GetSelectionCopy(market.get(), true);
    return MatchNameTexts(*this, FTexts, selection->GetSelectionNameToDraw(), FCaseSensitive, FExclude);
}

QString TSelectionNameTextCondition::GetDisplayStr() const
{
    const QString name = GetSelectionName();
    const QString format = TranslateText(FExclude ? QStringLiteral("The name '%1' DOESN'T CONTAIN any of [%2].")
                                                  : QStringLiteral("The name '%1' CONTAINS any of [%2]."));
    return TSelectionCondition::GetDisplayStr() + format.arg(name, FTexts.ListText()) + QLatin1Char(' ')
        + Tr(FCaseSensitive ? "Case sensitive." : "Case insensitive.");
}

QString TSelectionNameTextCondition::GetConditionName() const
{
    return Tr("Selection Name Text");
}

QString TSelectionNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(SelectionNameTextConditionFrameClass);
}

void TSelectionNameTextCondition::Loaded()
{
    TSelectionCondition::Loaded();
    MoveOldText(FText, FTexts);
}

// ---- TCompNameTextCondition ---------------------------------------------------------

bool TCompNameTextCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    if (FTexts.IsBlank())
        throw ECondException(Tr(SCondNoTextToFind));
    QString name;
    {
        auto info = market->MarketInfo().ReadLocked();
        name = info->CompName();
    }
    return MatchNameTexts(*this, FTexts, name, FCaseSensitive, FExclude);
}

QString TCompNameTextCondition::GetDisplayStr() const
{
    return NameTextsDisplay(QStringLiteral("The competition's name CONTAINS any of [%1]."),
        QStringLiteral("The competition's name DOESN'T CONTAIN any of [%1]."), FTexts, FCaseSensitive, FExclude);
}

QString TCompNameTextCondition::GetConditionName() const
{
    return Tr("Competition Name Text");
}

QString TCompNameTextCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(CompNameTextConditionFrameClass);
}
