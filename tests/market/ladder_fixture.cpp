/*
 * Builds test selections and encoded price text from short literals, and turns ladders back into
 * text or differences that a test can check. MakeSelection fills a contender directly, while
 * PriceData encodes runners one by one through PriceLine into the record text of a price read.
 * BackText, LayText and TradedText pick a ladder and leave the formatting to LadderText.
 * MarketDifference pairs the selections of two lists and hands each ladder to
 * BestLevelsDifference. The text form rounds amounts, whereas the difference functions compare bit
 * for bit, so they answer different questions.
 */
#include <tests/market/ladder_fixture.h>

#include <model/market_records.h>
#include <model/number_format.h>
#include <model/record_fields.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

std::unique_ptr<TContender> MakeSelection(qint32 selectionId, std::initializer_list<TTestLevel> back,
                                          std::initializer_list<TTestLevel> lay, double handicap)
{
    auto selection = std::make_unique<TContender>();
    selection->SetContenderId(selectionId);
    selection->SetHandicap(handicap);
    for (const TTestLevel& level : back)
        selection->SetBackAmount(level.Price, level.Amount);
    for (const TTestLevel& level : lay)
        selection->SetLayAmount(level.Price, level.Amount);
    return selection;
}

std::string LadderText(const TPriceItems& levels)
{
    QString text;
    for (const TPriceItem& level : levels) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        // Rounding to cents comes before formatting so that binary noise doesn't reach the text:
        // 50.249999 becomes 5025 cents and prints as 50.25.
        text += FormatDecimal2(level.BFOdds) + QLatin1Char(':')
            + FormatDecimal2(std::round(level.Amount * 100.0) / 100.0);
    }
    return text.toStdString();
}

std::string BackText(const TBaseContender& selection)
{
    return LadderText(selection.BackPrices());
}

std::string LayText(const TBaseContender& selection)
{
    return LadderText(selection.LayPrices());
}

std::string TradedText(const TBaseContender& selection)
{
    return LadderText(selection.TradedVolumes());
}

TContender& SelectionOf(const TContenderList& list, qint32 selectionId)
{
    TContender* selection = FindContender(list, selectionId, 0);
    if (!selection) {
        // ADD_FAILURE only records the failure and lets the code run on. A reference can't be
        // null, so the throw is what stops the caller here.
        ADD_FAILURE() << "no selection " << selectionId;
        throw std::runtime_error("selection missing");
    }
    return *selection;
}

QString PriceLine(const TTestRunner& runner)
{
    QList<TPriceSize> back;
    for (const TTestLevel& level : runner.Back)
        back.append(TPriceSize{level.Price, level.Amount});
    QList<TPriceSize> lay;
    for (const TTestLevel& level : runner.Lay)
        lay.append(TPriceSize{level.Price, level.Amount});
    TRunnerPriceRecord record;
    record.SelectionId = runner.Id;
    record.Handicap = runner.Handicap;
    record.LastPriceTraded = runner.LastPriceTraded;
    record.TotalMatched = runner.TotalMatched;
    record.Status = runner.Status;
    record.Ladder = EncodeRunnerLadder(back, lay);
    return EncodeRunnerPriceRecord(record);
}

QString PriceData(const std::vector<TTestRunner>& runners)
{
    QStringList lines;
    for (const TTestRunner& runner : runners)
        lines.append(PriceLine(runner));
    return JoinRecordLines(lines);
}

namespace {

// Comparing the bytes is stricter than ==: 0.0 and -0.0 count as different, and a change in the
// last bit of a price or an amount is noticed.
bool SameLevel(const TPriceItem& a, const TPriceItem& b)
{
    return a.Odds == b.Odds && std::memcmp(&a.BFOdds, &b.BFOdds, sizeof(double)) == 0
        && std::memcmp(&a.Amount, &b.Amount, sizeof(double)) == 0;
}

} // namespace

std::string BestLevelsDifference(const TPriceItems& limited, const TPriceItems& full, bool back, int depth)
{
    // With a depth of 0 the longer size is wanted, so neither min below cuts anything off. With
    // depth 3 and ladders of 2 and 5 levels, a is 2 and b is 3, which is reported as a difference
    // in count.
    const std::size_t wanted = depth > 0 ? static_cast<std::size_t>(depth) : std::max(limited.size(), full.size());
    const std::size_t a = std::min(limited.size(), wanted);
    const std::size_t b = std::min(full.size(), wanted);
    std::ostringstream out;
    // Seventeen significant digits tell any two different finite doubles apart, so a last-bit
    // difference also shows in the message.
    out.precision(17);
    if (a != b) {
        out << a << " best levels instead of " << b;
        return out.str();
    }
    for (std::size_t k = 0; k < a; ++k) {
        // For a back ladder k counts down from the end: in one of 5 levels, k = 0 reads index 4.
        const TPriceItem& x = back ? limited[limited.size() - 1 - k] : limited[k];
        const TPriceItem& y = back ? full[full.size() - 1 - k] : full[k];
        if (!SameLevel(x, y)) {
            out << "best level " << k << ": " << x.BFOdds << ":" << x.Amount << " instead of " << y.BFOdds << ":"
                << y.Amount;
            return out.str();
        }
    }
    return {};
}

std::string MarketDifference(const TContenderList& limited, const TContenderList& full, int depth)
{
    // Selections are paired by index, not by id, and only up to the end of the shorter list. A
    // pair with a null on either side is passed over, so an empty result speaks only for the
    // ladders that were compared.
    for (std::size_t i = 0; i < limited.size() && i < full.size(); ++i) {
        if (!limited[i] || !full[i])
            continue;
        std::string difference = BestLevelsDifference(limited[i]->BackPrices(), full[i]->BackPrices(), true, depth);
        if (!difference.empty())
            return "selection " + std::to_string(i) + " back: " + difference;
        difference = BestLevelsDifference(limited[i]->LayPrices(), full[i]->LayPrices(), false, depth);
        if (!difference.empty())
            return "selection " + std::to_string(i) + " lay: " + difference;
    }
    return {};
}
