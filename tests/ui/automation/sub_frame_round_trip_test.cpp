/*
 * Checks that sub-frames lose nothing between loading a value object and writing it back. Each
 * entry of SubFrameRows ties a value class to its frame through three closures that work on
 * TStreamable, so one loop can run them all. The loop fills an object, makes sure it differs from
 * an empty one, passes it through a new frame into a fresh object and compares the two. The stake
 * frame is tested apart from the table because its DataToCtrls takes a second argument, which Row
 * does not pass.
 */
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>

#include <automation/rule_idents.h>
#include <model/component_copy.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One value object edited by a sub-frame: an object with values other than
// its defaults, and the round trip through a new frame into a fresh object.
struct TSubFrameRow {
    // A bare pointer, so the text must outlive the row; the table passes string literals.
    const char* Name;
    std::function<std::unique_ptr<TStreamable>()> Filled;
    std::function<std::unique_ptr<TStreamable>(const TStreamable& filled)> RoundTrip;
    std::function<std::unique_ptr<TStreamable>()> Empty;
};

// Callers name both types: TFrame appears in no parameter, and with TIdent given the lambda can
// convert to std::function.
template <typename TIdent, typename TFrame>
TSubFrameRow Row(const char* name, std::function<void(TIdent&)> fill)
{
    return {name,
        [fill]() -> std::unique_ptr<TStreamable> {
            auto ident = std::make_unique<TIdent>();
            fill(*ident);
            return ident;
        },
        [](const TStreamable& filled) -> std::unique_ptr<TStreamable> {
            TFrame frame;
            // The cast is to a reference, so an object of another class throws std::bad_cast
            // instead of being misread.
            frame.DataToCtrls(dynamic_cast<const TIdent&>(filled));
            // Starts from defaults, so a filled value the frame fails to write shows up as a
            // difference.
            auto fresh = std::make_unique<TIdent>();
            frame.CtrlsToData(*fresh);
            return fresh;
        },
        []() -> std::unique_ptr<TStreamable> { return std::make_unique<TIdent>(); }};
}

// Sets the fixed price, offset and expression whatever the kind, so a frame has to carry them all
// at once.
void FillPrice(TPriceIdent& price, TPriceKind kind)
{
    price.SetPriceKind(kind);
    price.SetFixedPrice(3.45);
    price.SetBetClarifier(bcMinTimeMatched);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetValue(2.5);
    price.Offset()->SetKind(okPercentTrue);
    price.SetSelExpr(QStringLiteral("LTP * 1.1"));
}

std::vector<TSubFrameRow> SubFrameRows()
{
    return {
        Row<TSimpleOffset, TSimpleOffsetFrame>("TSimpleOffset",
            [](TSimpleOffset& o) {
                o.SetValue(7.25);
                o.SetKind(okPercent);
            }),
        Row<TOddsOffset, TOddsOffsetFrame>("TOddsOffset",
            [](TOddsOffset& o) {
                o.SetSign(osMinus);
                o.SetValue(3);
                o.SetKind(okOdds);
            }),
        Row<TPriceIdent, TSingleOddsFrame>(
            "TPriceIdent", [](TPriceIdent& p) { FillPrice(p, pkMBBOdds); }),
        Row<TPriceIdent2, TSingleOddsFrame2>("TPriceIdent2",
            [](TPriceIdent2& p) {
                p.SetPriceKind2(TPriceKind2::pkMLBOdds);
                p.SetBetClarifier(bcMinOdds);
                p.Offset()->SetSign(osMinus);
                p.Offset()->SetValue(4);
                p.Offset()->SetKind(okPercent);
            }),
        Row<TPriceIdentOptional3, TBetOddsFrame>("TPriceIdentOptional3",
            [](TPriceIdentOptional3& o) {
                o.SetPriceKind(pk3OddsRange);
                // FillPrice must come before the single setters, as it would overwrite them. The
                // three prices end up different: the single one has bcMinOdds, the upper end 5.5
                // instead of 3.45, and each its own kind, so a frame that swapped two of them
                // would fail.
                FillPrice(*o.SinglePrice(), pkULBOdds);
                o.SinglePrice()->SetBetClarifier(bcMinOdds);
                FillPrice(*o.FromPrice(), pkMLBOdds);
                FillPrice(*o.ToPrice(), pkMBBOdds);
                o.ToPrice()->SetFixedPrice(5.5);
            }),
        Row<TAmountIdent, TAmountIdentFrame>("TAmountIdent",
            [](TAmountIdent& a) {
                a.SetStakeType(stPercOfBank);
                a.SetValue(12.5);
            }),
        Row<TMarketAmountIdent, TMarketAmountIdentFrame>("TMarketAmountIdent",
            [](TMarketAmountIdent& a) {
                a.SetMarketAmount(maMarketExpr);
                a.SetValue(35);
                // The outer spaces are deliberate input: a frame that trimmed the expression would
                // not give back an equal object.
                a.SetMarketExpr(QStringLiteral(" BO1(1) * 2 "));
            }),
        Row<TSelectionSortingIdent, TSelectionSortingFrame>("TSelectionSortingIdent",
            [](TSelectionSortingIdent& s) {
                s.SetSortBy(sbFarActualSP);
                s.SetSortOrder(soDesc);
            }),
    };
}

} // namespace

TEST(SubFrameRoundTrip, EveryFrameWritesBackWhatItWasGiven)
{
    for (const TSubFrameRow& row : SubFrameRows()) {
        SCOPED_TRACE(row.Name);
        const std::unique_ptr<TStreamable> filled = row.Filled();
        ASSERT_FALSE(ComponentsEqual(*filled, *row.Empty()))
            << "a frame that writes nothing would pass";
        EXPECT_TRUE(ComponentsEqual(*row.RoundTrip(*filled), *filled));
    }
}

TEST(SubFrameRoundTrip, TheStakeFrameWritesBackWhatItWasGiven)
{
    // The stake frame also takes the side of the bet.
    for (const TStakeType type : {stFixedAmount, stPercOfBalance, stPercOfBank}) {
        SCOPED_TRACE(static_cast<int>(type));
        TStakeIdent stake;
        stake.SetStakeType(type);
        stake.SetValue(45.5);
        stake.SetStakeIsLiability(true);
        stake.SetSelExpr(QStringLiteral("BO1 * 2"));
        TBetStakeFrame frame;
        // The side only goes in; CtrlsToData fills just the stake, so the comparison does not
        // cover it.
        frame.DataToCtrls(stake, btLay);
        TStakeIdent fresh;
        frame.CtrlsToData(fresh);
        EXPECT_TRUE(ComponentsEqual(fresh, stake));
    }
}
