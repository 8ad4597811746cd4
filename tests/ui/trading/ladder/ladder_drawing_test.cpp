/*
 * Checks what the price ladder paints, first through the free functions that supply texts, colours
 * and bar sizes, then by reading pixels from the drawn widget. The pixel tests set up ladder data,
 * call Show to bring a price into view, take an image with Shot and look up a cell's rectangle by
 * column and price. An image is a snapshot, so each change needs a new one, and cells are looked
 * up after the Show that placed them. Sample points lie a few pixels inside a cell to miss the
 * grid lines, except where the lines themselves are tested.
 */
#include <tests/ui/trading/ladder/ladder_test_fixture.h>

#include <ui/trading/ladder/ladder_cells.h>

#include <market/price_history.h>
#include <model/betting_math.h>

#include <tests/ui/support/market_fixture.h>

#include <QFontMetrics>

#include <map>
#include <set>

namespace {

std::vector<TLadderView::TPriceItem> Items(std::initializer_list<std::pair<double, double>> levels)
{
    // The levels pass through the ladder's own container, so the helpers under test receive them
    // in the order and form that it produces.
    TLadderView::TPriceItems items;
    for (const auto& [odds, amount] : levels)
        items.Set(odds, amount);
    return items.Items();
}

// The contrast ratio of two colours by their relative luminance.
double Contrast(TColor a, TColor b)
{
    // Each channel is first turned from its stored value into linear light, then weighted, since
    // green contributes far more to brightness than blue.
    const auto lum = [](TColor c) {
        const QColor q = ToQColor(c);
        const auto lin = [](double v) {
            v /= 255;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(q.red()) + 0.7152 * lin(q.green()) + 0.0722 * lin(q.blue());
    };
    const double la = lum(a), lb = lum(b);
    // The brighter colour goes on top, so the argument order does not matter. Black and white give
    // 1.05 / 0.05 = 21, equal colours give 1, and the added 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

using LadderDrawingTest = LadderFixture;

} // namespace

TEST(LadderCells, AmountAndVolumeTexts)
{
    // The highlight text keeps fewer decimals as the amount grows: two for 12.345, one for 123.46,
    // none for 1234.6. The volume text cuts instead of rounding, so 999.9 stays "999" and does not
    // become "1K".
    const struct {
        double value;
        const char* highlight;
        const char* volume;
    } cases[] = {
        {1234.6, "1235", "1.2K"},
        {123.46, "123.5", "123"},
        {12.345, "12.35", "12"},
        {2500, "2500", "2.5K"},
        {999.9, "999.9", "999"},
        {1000, "1000", "1K"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatHighlightAmount(c.value), QLatin1String(c.highlight)) << c.value;
        EXPECT_EQ(FormatTradedVolume(c.value), QLatin1String(c.volume)) << c.value;
    }
    // At most two decimals are written, and zeros at the end are dropped.
    EXPECT_EQ(FormatLadderAmount(10), QStringLiteral("10"));
    EXPECT_EQ(FormatLadderAmount(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(FormatLadderAmount(-3.456), QStringLiteral("-3.46"));
}

TEST(LadderCells, TextsReadOnEveryFixedColourOfBothLooks)
{
    const TColor backgrounds[] = {clWhite, clSilver, clRed, clLime, clBlue, LadderStakeColor,
        0xE9E1D2, 0xDBCBEA, 0xFF8080, 0xFF80FF, clBlack, 0x202020};
    // A failure prints the background in hex, because the loop would otherwise hide which colour
    // it was.
    for (const TColor bg : backgrounds)
        EXPECT_GE(Contrast(LadderTextColor(bg), bg), 4.5) << std::hex << bg;
    // Profit and loss on the columns' own backgrounds.
    const TLadderColors light = LadderColors(false);
    EXPECT_GE(Contrast(light.Profit, clWhite), 4.5);
    EXPECT_GE(Contrast(light.Loss, clWhite), 4.5);
    const TLadderColors dark = LadderColors(true);
    EXPECT_GE(Contrast(dark.Profit, 0x202020), 4.5);
    EXPECT_GE(Contrast(dark.Loss, 0x202020), 4.5);
    EXPECT_EQ(dark.Grid, clSilver);
    EXPECT_EQ(light.Grid, clBlack);
}

TEST(LadderCells, BestPricesAreTheThreeNearestTheMarket)
{
    // For backs the highest odds are nearest the market, so the best three are the last three of
    // this rising list.
    const auto fiveBacks = Items({{2.0, 5}, {2.02, 5}, {2.04, 5}, {2.06, 5}, {2.08, 5}});
    const std::map<double, bool> best
        = {{2.0, false}, {2.02, false}, {2.04, true}, {2.06, true}, {2.08, true}};
    for (const auto& [odds, expected] : best)
        EXPECT_EQ(IsBestBackPrice(fiveBacks, odds), expected) << odds;
    // With fewer than three levels all of them are best; an empty list has none.
    const auto twoBacks = Items({{2.0, 5}, {2.02, 5}});
    EXPECT_TRUE(IsBestBackPrice(twoBacks, 2.0));
    EXPECT_TRUE(IsBestBackPrice(twoBacks, 2.02));
    EXPECT_FALSE(IsBestBackPrice({}, 2.0));

    // For lays it is the other way round: the lowest three are best, and 2.16 is the fourth.
    const auto lays = Items({{2.1, 5}, {2.12, 5}, {2.14, 5}, {2.16, 5}});
    EXPECT_TRUE(IsBestLayPrice(lays, 2.14));
    EXPECT_FALSE(IsBestLayPrice(lays, 2.16));
    EXPECT_TRUE(IsBestLayPrice(Items({{2.1, 5}, {2.2, 5}}), 2.2));
}

TEST(LadderCells, BarScaleIsSharedOverTheTwentyBestLevelsOfEachSide)
{
    std::vector<std::pair<double, double>> backs;
    TLadderView::TPriceItems backItems;
    double odds = 2.0;
    // 25 levels: the five lowest hold the most money, beyond the 20 best.
    for (int i = 0; i < 25; ++i, odds = GetNextOdds(false, odds))
        backItems.Set(odds, i < 5 ? 1000 : 50 + i);
    // The twenty highest backs hold 55 to 74 and the lays 20 and 130. The common maximum is
    // therefore 130, taken from the lay side, and the 1000 of the five lowest backs has no
    // influence.
    const auto lays = Items({{3.0, 20}, {3.05, 130}});
    const TLadderBarScale scale = LadderBarScale(backItems.Items(), lays, aaShowBars);
    EXPECT_DOUBLE_EQ(scale.MaxBackAmt, 130);
    EXPECT_DOUBLE_EQ(scale.MaxLayAmt, 130);
    // Of 25 rising levels, index 5 is the lowest that still belongs to the top twenty. Items keep
    // their odds in hundredths, hence the division.
    EXPECT_EQ(CompareDouble(scale.MinBackOdds, backItems.Items()[5].Odds / 100.0), 0);
    EXPECT_DOUBLE_EQ(scale.MaxLayOdds, 3.05);

    // A mode without bars gives maxima of 0, for which LadderBarLength returns no length.
    const TLadderBarScale none = LadderBarScale(backItems.Items(), lays, aaHighlightBest);
    EXPECT_EQ(none.MaxBackAmt, 0);
    EXPECT_EQ(none.MaxLayAmt, 0);
    const TLadderBarScale empty = LadderBarScale({}, {}, aaShowTransparentBars);
    EXPECT_EQ(empty.MinBackOdds, 0);
    EXPECT_EQ(empty.MaxLayAmt, 0);
}

TEST(LadderCells, BarLengthsAndBlends)
{
    // 50 * 41 / 200 is 10.25 and is cut to 10. Amounts above the maximum, such as those outside
    // the twenty best, are limited to the full width, and a maximum of 0 gives 0 instead of a
    // division by zero.
    EXPECT_EQ(LadderBarLength(50, 200, 41), 10);
    EXPECT_EQ(LadderBarLength(300, 200, 41), 41);
    EXPECT_EQ(LadderBarLength(50, 0, 41), 0);
    // Transparent: halfway from the column colour to the bar colour.
    EXPECT_EQ(TransparentBarColor(RGBColor(0, 0, 0), RGBColor(200, 100, 50), 50, 100), RGBColor(100, 50, 25));
    // The two ends of the blend: the full amount gives the pure bar colour and an amount of 0 the
    // untouched column colour.
    EXPECT_EQ(TransparentBarColor(clRed, clWhite, 100, 100), clRed);
    EXPECT_EQ(TransparentBarColor(clRed, clWhite, 0, 100), clWhite);
    // Volume: the largest volume in the volume colour, smaller ones paler.
    EXPECT_EQ(VolumeBarColor(clLime, clWhite, 400, 400), clLime);
    // 100 is a quarter of 400, so the colour is mixed with 75 percent of the background.
    EXPECT_EQ(VolumeBarColor(clLime, clWhite, 100, 400), BlendColors(clLime, clWhite, 75));
    // The flag selects what the volume is measured against: the largest one, 40 * 100 / 400 = 10,
    // or the total, 40 * 100 / 1000 = 4.
    EXPECT_EQ(VolumeBarLength(100, 400, 1000, true, 40), 10);
    EXPECT_EQ(VolumeBarLength(100, 400, 1000, false, 40), 4);
}

TEST_F(LadderDrawingTest, StakeBoxAndPendingBetStackInTheirPrice)
{
    Ladder->SetBackStake(2.5, 10);
    Ladder->SetBackPendingBet(2.5, 5);
    Ladder->SetLayStopLoss(2.5, 7);
    Show(2.5);
    const QImage image = Shot();
    const QRect cell = Cell(0, 2.5);
    const int h = Ladder->RowHeight();
    // Stake and pending bet each need a sub-row, so the price grows to two row heights and one
    // line between them.
    ASSERT_EQ(cell.height(), 2 * h + 1);
    EXPECT_EQ(At(image, cell.topLeft() + QPoint(2, 2)), Rgb(LadderStakeColor));
    // One row height further down is the second sub-row, where the pending bet lies below the
    // stake.
    EXPECT_EQ(At(image, cell.topLeft() + QPoint(2, h + 2)), Rgb(Ladder->PendingBetColor()));
    // The lay side's only bet is its stop loss, in the first sub-row of column 4.
    const QRect far = Cell(4, 2.5);
    EXPECT_EQ(At(image, far.topLeft() + QPoint(2, 2)), Rgb(Ladder->StopLossColor()));
    // The price is two sub-rows high because of the back side, so this side's second one stays
    // empty.
    EXPECT_EQ(At(image, far.topLeft() + QPoint(2, h + 2)), Rgb(clWhite));

    // Reversed, the back bets move to column 4 and the columns swap colours.
    Ladder->SetReverseLadder(true);
    const QImage reversed = Shot();
    // The rectangles found before reversing are used again, because the swap changes what the
    // columns show and not where they are.
    EXPECT_EQ(At(reversed, far.topLeft() + QPoint(2, 2)), Rgb(LadderStakeColor));
    EXPECT_EQ(At(reversed, cell.topLeft() + QPoint(2, 2)), Rgb(Ladder->StopLossColor()));
    const QRect other = Cell(1, 5.0);
    EXPECT_EQ(At(reversed, Cell(1, 2.3).topLeft() + QPoint(2, 2)), Rgb(Ladder->LayColor()));
    EXPECT_EQ(At(reversed, Cell(3, 2.3).topLeft() + QPoint(2, 2)), Rgb(Ladder->BackColor()));
    EXPECT_EQ(At(image, Cell(1, 2.3).topLeft() + QPoint(2, 2)), Rgb(Ladder->BackColor()));
    // The price column in the middle keeps its silver in both directions.
    EXPECT_EQ(At(image, Cell(2, 2.3).topLeft() + QPoint(2, 2)), Rgb(clSilver));
    (void)other;
}

TEST_F(LadderDrawingTest, OnlyTheThreeBestBackPricesAreHighlighted)
{
    const struct {
        std::vector<double> levels;
        std::set<double> best;
    } cases[] = {
        {{2.0, 2.02, 2.04, 2.06, 2.08}, {2.04, 2.06, 2.08}},
        {{2.0, 2.02}, {2.0, 2.02}},
    };
    for (const auto& c : cases) {
        // All cases share one ladder, so the levels of the previous case have to go first.
        Ladder->ClearBackAmounts();
        for (const double odds : c.levels)
            Ladder->SetBackAmount(odds, 25);
        Show(2.04);
        const QImage image = Shot();
        for (const double odds : c.levels) {
            // Levels outside the best three fall back to the plain back colour. In the two-level
            // case none does.
            const QRgb expected = Rgb(c.best.count(odds) ? Ladder->BestPricesBackColor() : Ladder->BackColor());
            EXPECT_EQ(At(image, Cell(1, odds).topLeft() + QPoint(3, 3)), expected) << odds;
        }
    }
}

TEST_F(LadderDrawingTest, BarsScaleOverTheTwentyBestLevelsOfBothSides)
{
    Ladder->SetAvailAmntsMode(aaShowBars);
    std::vector<double> backs;
    double odds = 2.0;
    for (int i = 0; i < 25; ++i, odds = GetNextOdds(false, odds)) {
        backs.push_back(odds);
        // The five lowest hold the most, yet lie beyond the twenty best.
        Ladder->SetBackAmount(odds, i < 5 ? 1000 : 50);
    }
    // After the loop `odds` is one step above the highest back, so the lay does not cross the
    // backs.
    Ladder->SetLayAmount(odds, 100);
    const double lay = odds;
    Show(backs[3]);
    const QImage image = Shot();
    // Leaves out the one-pixel border, as bars are measured on the inner width.
    const auto inner = [&](int col, double p) { return Cell(col, p).adjusted(1, 1, -1, -1); };
    // Beyond the twenty: no bar, whatever the amount.
    const QRect low = inner(1, backs[2]);
    // backs[2] holds 1000, yet its right end, where a back bar would start, shows the plain
    // column.
    EXPECT_EQ(At(image, QPoint(low.right(), low.top())), Rgb(Ladder->BackColor()));
    // Within them: half the inner width (50 of 100), anchored at the right.
    const QRect mid = inner(1, backs[6]);
    // The same integer division as the bar length: with an inner width of 41 the bar is 20 pixels
    // wide.
    const int half = mid.width() * 50 / 100;
    EXPECT_EQ(At(image, QPoint(mid.right(), mid.top())), Rgb(Ladder->BestPricesBackColor()));
    // QRect::right() is the last pixel inside, so a bar of `half` pixels starts at right - half +
    // 1, and the pixel before it is background. The bar has the best-price colour although
    // backs[6] is not among the three best.
    EXPECT_EQ(At(image, QPoint(mid.right() - half + 1, mid.top())), Rgb(Ladder->BestPricesBackColor()));
    EXPECT_EQ(At(image, QPoint(mid.right() - half, mid.top())), Rgb(Ladder->BackColor()));
    // The lay side's 100 is the shared maximum: its bar fills the width.
    Show(lay);
    const QImage top = Shot();
    const QRect full = inner(3, lay);
    EXPECT_EQ(At(top, QPoint(full.left(), full.top())), Rgb(Ladder->BestPricesLayColor()));
    EXPECT_EQ(At(top, QPoint(full.right(), full.top())), Rgb(Ladder->BestPricesLayColor()));

    // Transparent bars blend by the amount.
    Ladder->SetAvailAmntsMode(aaShowTransparentBars);
    Show(backs[6]);
    const QImage blended = Shot();
    const QRect bar = inner(1, backs[6]);
    // The amount of 50 against the shared maximum of 100 gives an even mix of both colours.
    EXPECT_EQ(At(blended, QPoint(bar.right(), bar.top())),
        Rgb(TransparentBarColor(Ladder->BestPricesBackColor(), Ladder->BackColor(), 50, 100)));
}

TEST_F(LadderDrawingTest, HighlightAmountStandsBesideTheLastTradedPrice)
{
    Ladder->SetLayAmount(3.0, 20);
    Ladder->HighlightLTP(2.9, 1234.6, clYellow);
    Show(2.9);
    const QImage image = Shot();
    // The price's first sub-row takes the highlight colour.
    EXPECT_EQ(At(image, Cell(2, 2.9).topLeft() + QPoint(2, 2)), Rgb(clYellow));
    // Dark pixels of the amount's text in the back column, none in the next row's.
    const auto inked = [&](const QRect& r) {
        // Counts dark pixels inside the borders. The limits exclude the cell's edge, since the
        // black grid lines would otherwise count as text.
        int n = 0;
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            for (int x = r.left() + 1; x < r.right(); ++x)
                n += qGray(image.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(inked(Cell(1, 2.9)), 0);
    EXPECT_EQ(inked(Cell(1, 2.88)), 0);
    Ladder->StopHighlightLTP();
    const QImage after = Shot();
    // Ending the highlight returns the price cell to the silver of its column.
    EXPECT_EQ(At(after, Cell(2, 2.9).topLeft() + QPoint(2, 2)), Rgb(clSilver));
}

TEST_F(LadderDrawingTest, ProfitAndLossIsAskedOncePerPriceAndCoveredByAFarSideStake)
{
    // Counts the provider's calls for each price, which reveals whether the ladder keeps the
    // values it was given.
    std::map<double, int> asked;
    Ladder->SetProfitLossType(plHedgedPL);
    Ladder->OnGetPLColumnData = [&](TLadderView*, double odds, std::optional<double>& amount) {
        ++asked[odds];
        // Leaving the optional empty at 3.55 means that there is no value, which is different from
        // a profit of 0.
        if (CompareDouble(odds, 3.55) != 0)
            amount = odds >= 3 ? 12.5 : -7.25;
    };
    Ladder->SetLayStake(3.5, 20);
    Show(3.4);
    // A second paint of the same prices must be served from the stored values, so the counts below
    // remain 1.
    Ladder->viewport()->repaint();
    const QImage image = Shot();
    ASSERT_FALSE(asked.empty());
    for (const auto& [odds, count] : asked)
        EXPECT_EQ(count, 1) << odds;
    EXPECT_EQ(asked.count(3.5), 1u);
    // Dropping the stored values makes the next paint ask again, exactly once for each visible
    // price.
    Ladder->ClearPLColumnData();
    Ladder->viewport()->repaint();
    for (const auto& [odds, count] : asked)
        EXPECT_EQ(count, 2) << odds;

    const TLadderColors colors = LadderColors(false);
    // Only exact colour matches count. Smoothed letter edges are mixed colours, so the checks ask
    // for more than zero and not for a fixed number.
    const auto count = [&](const QRect& r, TColor color) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += At(image, {x, y}) == Rgb(color);
        return n;
    };
    // The inside of the first sub-row in column 4, where the profit or loss is written.
    const auto box = [&](double odds) {
        const QRect c = Cell(4, odds);
        return QRect(c.left() + 1, c.top() + 1, c.width() - 2, Ladder->RowHeight() - 1);
    };
    // 3.45 is at least 3 and receives 12.5, a profit; 2.98 receives -7.25, a loss.
    EXPECT_GT(count(box(3.45), colors.Profit), 0);
    EXPECT_GT(count(box(2.98), colors.Loss), 0);
    // The lay stake's box hides the P/L of its price.
    EXPECT_EQ(count(box(3.5), colors.Profit), 0);
    // No value from the provider: nothing written.
    const QRect empty = box(3.55);
    // Each pixel of the box must be white, so even a written "0" would fail.
    EXPECT_EQ(count(empty, clWhite), empty.width() * empty.height());
}

TEST_F(LadderDrawingTest, ClosedWinsOverSuspendedAndTheOutcomeSitsNearTheTop)
{
    Show(3.0);
    // The image without any state is the baseline for the closed and suspended looks, and later
    // for finding the outcome's pixels.
    const QImage plain = Shot();
    Ladder->SetUnavailable(true);
    const QImage closed = Shot();
    Ladder->SetSuspended(true);
    const QImage both = Shot();
    Ladder->SetUnavailable(false);
    const QImage suspended = Shot();
    EXPECT_NE(closed, plain);
    // With both flags set, the image equals the closed one pixel for pixel.
    EXPECT_EQ(both, closed);
    EXPECT_NE(suspended, closed);
    Ladder->SetSuspended(false);

    Ladder->SetOutcome(otWinner);
    Ladder->viewport()->update();
    const QImage winner = Shot();
    // The expected area is measured with the ladder's font family at 14 points, so it fits
    // whatever font the machine provides.
    QFont font(Ladder->font().family());
    font.setPointSize(14);
    const QFontMetrics metrics(font);
    const int w = metrics.horizontalAdvance(QStringLiteral("WINNER"));
    const int h = metrics.height();
    // The word is centred across the image, and its middle lies two row heights below the top.
    const QRect expected(winner.width() / 2 - w / 2, 2 * Ladder->RowHeight() - h / 2, w, h);
    // Starts as a null rectangle, which a union ignores, and grows by each pixel that is red now
    // but was not before. The result encloses the drawn word.
    QRect red;
    for (int y = 0; y < winner.height(); ++y)
        for (int x = 0; x < winner.width(); ++x)
            if (At(winner, {x, y}) == Rgb(clRed) && At(plain, {x, y}) != Rgb(clRed))
                red |= QRect(x, y, 1, 1);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_TRUE(expected.contains(red)) << red.x() << "," << red.y() << " " << red.width() << "x" << red.height();
    // Being inside the area is not enough, as a few stray pixels would be too; the red must span
    // over half the word's width.
    EXPECT_GT(red.width(), w / 2);
}

TEST_F(LadderDrawingTest, TradedVolumeBarAndText)
{
    Ladder->SetShowTradedColumn(true);
    Ladder->SetTradedVolume(3.0, 2500);
    Ladder->SetTradedVolume(3.05, 625);
    Show(3.0);
    const QImage image = Shot();
    const QRect big = Cell(6, 3.0).adjusted(1, 1, -1, -1);
    const QRect small = Cell(6, 3.05).adjusted(1, 1, -1, -1);
    // Relative: the largest fills the width in the volume colour; a quarter
    // of it a quarter, paler.
    EXPECT_EQ(At(image, big.topLeft()), Rgb(Ladder->VolumeColor()));
    EXPECT_EQ(At(image, QPoint(big.right(), big.top())), Rgb(Ladder->VolumeColor()));
    // 625 of 2500 is a quarter of the inner width, rounded down. The bar starts at the left, so
    // its last pixel is at left + quarter - 1 and the next one is background.
    const int quarter = small.width() * 625 / 2500;
    EXPECT_EQ(At(image, QPoint(small.left() + quarter - 1, small.top())),
        Rgb(BlendColors(Ladder->VolumeColor(), clWhite, 75)));
    EXPECT_EQ(At(image, QPoint(small.left() + quarter, small.top())), Rgb(clWhite));
}

TEST_F(LadderDrawingTest, SideChartDrawsOneSlotPerPriceChangeNewestAtTheRight)
{
    TRecordedRace race;
    if (!race.Loaded())
        GTEST_SKIP() << race.Error().toStdString();
    // The price history is shared by the whole process, so samples from other tests are removed
    // before this one and its own at the end.
    ClearEventPriceData();
    const qint32 id = race.SelectionId(0);
    const auto sample = [&](double ltp) {
        {
            // The inner block releases the write lock before the market is passed on to the
            // history update.
            auto selections = race.Market()->Selections().WriteLocked();
            for (auto& selection : *selections)
                if (auto* runner = selection->AsContender(); runner && runner->ContenderId() == id)
                    runner->SetLastPriceMatched(ltp);
        }
        UpdateMarketPriceHistory(*race.Market());
    };
    for (const double ltp : {1.5, 1.5, 1.6})
        sample(ltp);
    // The three ids together tell the ladder whose history to draw, so they must match the market
    // that was sampled.
    Ladder->SetExchangeId(TRecordedRace::ExchangeId);
    Ladder->SetMarketId(TRecordedRace::MarketId);
    Ladder->SetSelectionId(id);
    Show(1.6);
    const QImage image = Shot();
    // Each slot is two pixels wide, counted from here to the left: the newest covers right - 2 and
    // right - 1, the one before it right - 4 and right - 3.
    const int right = Ladder->GetColWidth(-1) - 2;
    const QRect newest = Cell(-1, 1.6);
    const QRect oldest = Cell(-1, 1.5);
    const QRgb block = Rgb(LadderTextColor(clWhite));
    // A block has two halves. The upper one shows the direction of the change, the lower one the
    // plain block colour. The oldest slot has no earlier price to compare with, so both its halves
    // are plain.
    const int half = (newest.height() - 1) / 2;
    for (const int x : {right - 2, right - 1}) {
        EXPECT_EQ(At(image, {x, newest.top()}), Rgb(LadderRiseColor)) << x;
        EXPECT_EQ(At(image, {x, newest.top() + half}), block) << x;
        EXPECT_EQ(At(image, {x, oldest.top()}), Rgb(clWhite)) << x;
        EXPECT_EQ(At(image, {x - 2, oldest.top()}), block) << x;
        EXPECT_EQ(At(image, {x - 2, oldest.top() + half}), block) << x;
    }
    // Two slots only: the third sample repeated the second's price.
    EXPECT_EQ(At(image, {right - 5, oldest.top()}), Rgb(clWhite));

    // Line mode: blue squares at the slots' centres, joined.
    Ladder->SetLineChart(true);
    const QImage line = Shot();
    // 1.6 stands above 1.5, so `a` is the upper right end of the line and `b` the lower left one.
    const QPoint a(right - 2, newest.top() + (newest.height() - 2) / 2);
    const QPoint b(right - 4, oldest.top() + (oldest.height() - 2) / 2);
    EXPECT_EQ(At(line, a), Rgb(clBlue));
    EXPECT_EQ(At(line, b), Rgb(clBlue));
    int blueRows = 0;
    // The line may cross any of the three columns at a given height, so a row counts if one of
    // them is blue. One hit for each row from `a` to `b` means that the line has no gap.
    for (int y = a.y(); y <= b.y(); ++y)
        blueRows += At(line, {right - 3, y}) == Rgb(clBlue) || At(line, {right - 4, y}) == Rgb(clBlue)
            || At(line, {right - 2, y}) == Rgb(clBlue);
    EXPECT_EQ(blueRows, b.y() - a.y() + 1);
    ClearEventPriceData();
}

TEST_F(LadderDrawingTest, DarkLookTakesTheWindowColourAndSilverGrid)
{
    Show(3.0);
    // Taken once and used for both images, as the dark look changes colours only.
    const QRect bets = Cell(0, 3.0);
    const QImage light = Shot();
    EXPECT_EQ(At(light, bets.topLeft() + QPoint(2, 2)), Rgb(clWhite));
    // The cell's top row of pixels is the grid line, so this samples the line and not the
    // background.
    EXPECT_EQ(At(light, QPoint(bets.left() + 2, bets.top())), Rgb(clBlack));
    Ladder->SetDarkMode(true);
    const QImage dark = Shot();
    EXPECT_EQ(At(dark, bets.topLeft() + QPoint(2, 2)), Rgb(clWindow));
    EXPECT_EQ(At(dark, QPoint(bets.left() + 2, bets.top())), Rgb(clSilver));
    // The price column is silver in the dark look too, so only the backgrounds beside it follow
    // the window colour.
    EXPECT_EQ(At(dark, Cell(2, 3.05).topLeft() + QPoint(2, 2)), Rgb(clSilver));
}
