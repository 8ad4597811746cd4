#pragma once

#include <ui/trading/ladder/ladder_view.h>

#include <QString>

#include <vector>

// The texts and colours of the ladder's cells, apart from the painting that
// places them.

// The fixed colours of one look (light or dark).
struct TLadderColors {
    TColor Background; // side chart and columns 0, 4, 5, 6
    TColor PriceBackground;
    TColor Grid;
    TColor Profit;
    TColor Loss;
};
TLadderColors LadderColors(bool darkMode);

// The stake boxes' fill, red-green-blue FFC56C in both looks.
inline constexpr TColor LadderStakeColor = RGBColor(0xFF, 0xC5, 0x6C);
// The upper half of a rising block in the side chart.
inline constexpr TColor LadderRiseColor = RGBColor(0x00, 0xC8, 0x00);

// Black or white, whichever stands out more on the background (by the
// contrast ratio of their relative luminances): the plain luminance split
// would put white on pure red, which reads worse than black.
TColor LadderTextColor(TColor background);

// A stake, pending bet, stop loss or available amount: "0.##".
QString FormatLadderAmount(double amount);
// The amount written beside the highlighted last traded price: "0" from 1000,
// "0.#" from 100, "0.##" below.
QString FormatHighlightAmount(double amount);
// Traded volume: thousands as "2.5K" from 1000, else the whole number.
QString FormatTradedVolume(double volume);

// The bar scales of one paint: the largest of the 20 best amounts of each
// side (shared by both sides), the lowest back price and the highest lay
// price among them (0 when a side has none).
struct TLadderBarScale {
    double MaxBackAmt = 0;
    double MaxLayAmt = 0;
    double MinBackOdds = 0;
    double MaxLayOdds = 0;
};
inline constexpr int LadderBarLevels = 20;
TLadderBarScale LadderBarScale(const std::vector<TLadderView::TPriceItem>& backAmounts,
    const std::vector<TLadderView::TPriceItem>& layAmounts, TAvailAmntsMode mode);

// Whether a price is among the three best of its side: at or above the third
// highest back price (the lowest with fewer items), at or below the third
// lowest lay price (the highest with fewer). Items are sorted by price key.
bool IsBestBackPrice(const std::vector<TLadderView::TPriceItem>& backAmounts, double odds);
bool IsBestLayPrice(const std::vector<TLadderView::TPriceItem>& layAmounts, double odds);

// The length of an amount bar: amount x width / scale truncated, at most the
// width; 0 without a scale.
int LadderBarLength(double amount, double scale, int width);
// The transparent bar: each channel of the column colour moved toward the bar
// colour by amount x 100 / scale percent (truncated).
TColor TransparentBarColor(TColor bar, TColor column, double amount, double scale);

// The traded-volume bar: its colour, blended from the volume colour toward
// the background the smaller the volume is against the largest, and its
// length against the largest (relative) or the total traded.
TColor VolumeBarColor(TColor volume, TColor background, double amount, double maxTraded);
int VolumeBarLength(double amount, double maxTraded, double totalTraded, bool relative, int width);
