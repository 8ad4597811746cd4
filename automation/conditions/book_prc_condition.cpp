/*
 * Tests the book percentage of a market: Check adds up 100/price over a set of runners and
 * compares the sum with the configured value. It works in stages, each with its own lock: the
 * betting type first, then the names from the linked rules with no holder locked, then the runner
 * list, which stays locked until the sum is made. The scope setting decides which runners count,
 * and the display text and the stored properties follow the same setting. Problems with the chosen
 * set are raised as condition errors, while a missing market or one that is not an odds market
 * simply fails the test.
 */
#include <automation/conditions/book_prc_condition.h>

#include <automation/auto_rule.h>
#include <automation/index_list.h>
#include <automation/market_expressions.h>

#include <market/read_only_market.h>

#include <model/market_info.h>
#include <model/number_format.h>
#include <model/translation.h>

#include <algorithm>
#include <cmath>

namespace {

// The places an index list names in the sorted runners, as a condition
// error when they cannot be read or lie outside the list.
std::vector<int> PickedPositions(const QString& text, int count)
{
    try {
        // Positions count from 0 and the message from 1, so position 7 is reported as 8. Widening
        // to 64 bits comes before the addition, so the largest int cannot overflow.
        return IndexListPositions(text, count, [](int position) {
            throw ECondException(TranslateText(SCondSelectionIndexOutOfRange).arg(static_cast<qint64>(position) + 1));
        });
    } catch (const ECondException&) {
        // Condition errors, the out-of-range one above among them, pass through unchanged; only
        // other errors are rewrapped below.
        throw;
    } catch (const Exception& error) {
        throw ECondException(error.Message());
    }
}

} // namespace

TBookPrcCondition::TBookPrcCondition() = default;

TBookPrcCondition::~TBookPrcCondition() = default;

void TBookPrcCondition::SetBookType(ConditionTypes::TBidType value)
{
    // Setting the same type again leaves FPrice alone, so a price kind chosen through SetPrice,
    // such as pk3LTP, survives it.
    if (value == FBookType)
        return;
    FBookType = value;
    FPrice = value == ConditionTypes::TBidType::btLay ? pk3Lay : pk3Back;
}

void TBookPrcCondition::SetBookValue(double value)
{
    FBookValue = value;
}

bool TBookPrcCondition::Check()
{
    const std::shared_ptr<TReadOnlyMarket> market = CheckTargetMarket();
    if (!market)
        return false;
    {
        // The inner scope releases this lock before any rule or the runner list is read.
        auto info = market->MarketInfo().ReadLocked();
        if (info->BettingType() != mtOdds)
            return false;
    }
    // The linked rules' selections are read before the market is locked:
    // a rule's lock and a holder's are never held together.
    QStringList linkedNames;
    if (FMarketScope == msRule)
        for (const std::shared_ptr<TAutoRule>& rule : FLinks.RuntimeRules()) {
            // A rule that has not executed yet has acted on nothing, so it adds no name.
            if (rule->ExecCount() <= 0)
                continue;
            const QString name = rule->SelectionNameToDraw();
            if (!name.isEmpty())
                linkedNames.append(name);
        }

    double sum = 0;
    {
        auto selections = market->Selections().ReadLocked();
        if (!selections.get())
            return false;
        // These pointers lead into the locked list and are valid only inside this block, which is
        // why the sum is finished here. Items that are not TContender are left out and take up no
        // position.
        std::vector<TContender*> runners;
        runners.reserve(selections->size());
        for (const auto& item : *selections)
            if (auto* runner = dynamic_cast<TContender*>(item.get()))
                runners.push_back(runner);

        std::vector<const TContender*> targets;
        switch (FMarketScope) {
        case msWholeMarket:
            targets.assign(runners.begin(), runners.end());
            break;
        case msPartOfMarket: {
            SortSelections(runners, static_cast<::TSortBy>(FSortBy), soAsc);
            // Descending order is the ascending one turned round, so place 1 is then the runner
            // that sorted last.
            if (FSortOrder == RuleIdentTypes::TSortOrder::soDesc)
                std::reverse(runners.begin(), runners.end());
            for (const int position : PickedPositions(FSelections, static_cast<int>(runners.size())))
                targets.push_back(runners[static_cast<std::size_t>(position)]);
            break;
        }
        case msRule:
            for (const QString& name : std::as_const(linkedNames))
                if (const TContender* runner = FindContenderByName(*selections, name))
                    targets.push_back(runner);
            break;
        }
        // An empty set would sum to 0 and satisfy a less-than test, so it is raised as an error
        // instead.
        if (targets.empty())
            throw ECondException(TranslateText(SCondSelectionListEmpty));
        for (const TContender* runner : targets) {
            const double price = GetSelectionPrice3(*runner, FPrice);
            // Prices of 2 and 4 add 50 and 25. A runner priced at 1 or below adds 100 for the back
            // kind and nothing for the others, so a third runner without a price makes the sum 175
            // on back and 75 on lay.
            if (price > 1)
                sum += 100 / price;
            else if (FPrice == pk3Back)
                sum += 100;
        }
    }
    SetDebugText([&] { return QString(FormatDecimal2(sum) + QLatin1Char('%')); });
    return MatchCmpKindFloat(FCmpKind, sum, FBookValue);
}

QString TBookPrcCondition::GetDisplayStr() const
{
    const QString kind = static_cast<std::size_t>(FPrice) < PriceKind3Names().size() ? PriceKind3Names()[FPrice]
                                                                                       : QString();
    const QString symbol = CmpKindSymbol(FCmpKind);
    const QString value = FormatDecimal(FBookValue, 1);
    switch (FMarketScope) {
    case msPartOfMarket: {
        const auto sortBy = static_cast<std::size_t>(FSortBy);
        const QString key = sortBy < SortNames().size() ? SortNames()[sortBy] : QString();
        const QString order = FSortOrder == RuleIdentTypes::TSortOrder::soDesc ? QStringLiteral("Desc")
                                                                              : QStringLiteral("Asc");
        // Each half fills its own placeholders before they are joined, so a percent sign in the
        // user's selection text cannot be taken for a placeholder of the second half.
        return GetMarketPrefix() + QStringLiteral("%1 Book % ('%2' ").arg(kind, FSelections)
            + TranslateText(QStringLiteral("Sort By"))
            + QStringLiteral(" %1 %2) %3 %4%").arg(key, order, symbol, value);
    }
    case msRule:
        return GetMarketPrefix()
            + QStringLiteral("%1 Book % (%2) %3 %4%")
                  .arg(kind, FLinks.LinkedRulesText(TranslateText(QStringLiteral("None"))), symbol, value);
    case msWholeMarket:
        break;
    }
    return GetMarketPrefix() + TranslateText(QStringLiteral("%1 Book % %2 %3%")).arg(kind, symbol, value);
}

QString TBookPrcCondition::GetConditionName() const
{
    return QStringLiteral("Market Book Percentage");
}

QString TBookPrcCondition::GetConditionSettingsFrameClass() const
{
    return QString::fromLatin1(BookPrcConditionFrameClass);
}

void TBookPrcCondition::SetDefaults()
{
    // The fields are written directly, so FPrice is set on its own line and not derived from
    // FBookType. Until this runs, a new object holds the header's initial values, such as a book
    // value of 0.
    TMarketCondition::SetDefaults();
    FBookType = ConditionTypes::TBidType::btBack;
    FPrice = pk3Back;
    FBookValue = 102;
    FCmpKind = ckLessThan;
    FMarketScope = msWholeMarket;
    FSortBy = RuleIdentTypes::TSortBy::sbBackOdds;
    FSortOrder = RuleIdentTypes::TSortOrder::soAsc;
    FSelections.clear();
}

bool TBookPrcCondition::IsPropertyStored(const TPropertyInfo& property) const
{
    if (IsPropertyNamed(property, "SortBy") || IsPropertyNamed(property, "SortOrder") || IsPropertyNamed(property, "Selections"))
        return FMarketScope == msPartOfMarket;
    return TMarketCondition::IsPropertyStored(property);
}

void TBookPrcCondition::DefineProperties(TFiler& filer)
{
    TMarketCondition::DefineProperties(filer);
    // The links are not a declared property, so they reach the stream only through this call.
    FLinks.DefineProperties(filer, true);
}

void TBookPrcCondition::ValidateLinkedRules(bool runtime)
{
    ValidateLinkedRule(runtime);
}

void TBookPrcCondition::ValidateLinkedRule(bool runtime)
{
    FLinks.Validate(runtime);
}
