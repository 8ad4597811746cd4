/*
 * Turns plain ladder values into cell texts, colours and bar sizes; it draws nothing and keeps no
 * state but one constant table. Price items hold odds in hundredths, hence the divisions by 100.0.
 * Bar sizes and blends are amounts measured against a scale and truncated, and a scale of 0 means
 * no bar or no shift of colour.
 */
#include <ui/trading/ladder/ladder_cells.h>

#include <model/betting_math.h>
#include <model/number_format.h>

#include <algorithm>
#include <array>
#include <cmath>

TLadderColors LadderColors(bool darkMode)
{
    // Pure red on white falls short of a readable contrast; the light look
    // writes losses in a deeper red.
    if (darkMode)
        return {clWindow, clSilver, clSilver, clLime, RGBColor(0xFF, 0x80, 0x80)};
    return {clWhite, clSilver, clBlack, clGreen, RGBColor(0xC8, 0x00, 0x00)};
}

namespace {

// Every text colour is chosen by this, so the channel curve is a table.
double Linear(int channel)
{
    // Filled on the first call and only read afterwards. The entries follow the sRGB decoding
    // curve, from 0 for channel 0 to 1 for channel 255.
    static const auto table = [] {
        std::array<double, 256> values {};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            values[static_cast<std::size_t>(i)] = c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return values;
    }();
    // The mask keeps the index within the 256 entries.
    return table[static_cast<std::size_t>(channel & 0xFF)];
}

// The weights add up to 1, so the result runs from 0 for black to 1 for white.
double RelativeLuminance(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return 0.2126 * Linear(RedOf(rgb)) + 0.7152 * Linear(GreenOf(rgb)) + 0.0722 * Linear(BlueOf(rgb));
}

} // namespace

TColor LadderTextColor(TColor background)
{
    // The two contrasts are equal at a luminance of about 0.179. Pure red has 0.2126 and therefore
    // gets black text.
    const double l = RelativeLuminance(background);
    // Contrast with black (l + 0.05) / 0.05 against with white 1.05 / (l + 0.05).
    return (l + 0.05) * (l + 0.05) >= 0.05 * 1.05 ? clBlack : clWhite;
}

QString FormatLadderAmount(double amount)
{
    return FormatFloat(u"0.##", amount);
}

QString FormatHighlightAmount(double amount)
{
    if (CompareDouble(amount, 1000) >= 0)
        return FormatFloat(u"0", amount);
    if (CompareDouble(amount, 100) >= 0)
        return FormatFloat(u"0.#", amount);
    return FormatFloat(u"0.##", amount);
}

QString FormatTradedVolume(double volume)
{
    if (CompareDouble(volume, 1000) >= 0)
        return FormatFloat(u"0.#", volume / 1000) + QLatin1Char('K');
    // Truncated and not rounded, so 999.9 is written as 999.
    return QString::number(static_cast<long long>(std::trunc(volume)));
}

TLadderBarScale LadderBarScale(const std::vector<TLadderView::TPriceItem>& backAmounts,
    const std::vector<TLadderView::TPriceItem>& layAmounts, TAvailAmntsMode mode)
{
    TLadderBarScale scale;
    // The scales stay 0, which LadderBarLength turns into no bar.
    if (mode == aaHighlightBest)
        return scale;
    int walked = 0;
    // Items rise by price, so the best back prices are at the end and the best lay prices at the
    // front. Items without an amount are skipped and use up no level; the last item counted leaves
    // the price limit.
    for (auto it = backAmounts.rbegin(); it != backAmounts.rend() && walked < LadderBarLevels; ++it) {
        if (CompareDouble(it->Amount, 0) <= 0)
            continue;
        ++walked;
        scale.MaxBackAmt = std::max(scale.MaxBackAmt, it->Amount);
        scale.MinBackOdds = it->Odds / 100.0;
    }
    walked = 0;
    for (auto it = layAmounts.begin(); it != layAmounts.end() && walked < LadderBarLevels; ++it) {
        if (CompareDouble(it->Amount, 0) <= 0)
            continue;
        ++walked;
        scale.MaxLayAmt = std::max(scale.MaxLayAmt, it->Amount);
        scale.MaxLayOdds = it->Odds / 100.0;
    }
    // One scale for both sides makes equal lengths mean equal amounts: largest amounts of 50 and
    // 200 both become 200.
    scale.MaxBackAmt = scale.MaxLayAmt = std::max(scale.MaxBackAmt, scale.MaxLayAmt);
    return scale;
}

bool IsBestBackPrice(const std::vector<TLadderView::TPriceItem>& backAmounts, double odds)
{
    if (backAmounts.empty())
        return false;
    // With back prices 2.0, 2.1, 2.2 and 2.3 the limit is 2.1, the third from the end.
    const double limit = backAmounts.size() >= 3 ? backAmounts[backAmounts.size() - 3].Odds / 100.0
                                                 : backAmounts.front().Odds / 100.0;
    return CompareDouble(odds, limit) >= 0;
}

bool IsBestLayPrice(const std::vector<TLadderView::TPriceItem>& layAmounts, double odds)
{
    if (layAmounts.empty())
        return false;
    const double limit
        = layAmounts.size() >= 3 ? layAmounts[2].Odds / 100.0 : layAmounts.back().Odds / 100.0;
    return CompareDouble(odds, limit) <= 0;
}

int LadderBarLength(double amount, double scale, int width)
{
    // The negated test also catches a NaN scale.
    if (!(scale > 0) || width <= 0)
        return 0;
    // An amount of 50 on a scale of 200 and a width of 60 gives 15. The limit to the width is
    // applied while the value is still a double, because a huge one would not fit an int.
    const double length = std::trunc(amount * width / scale);
    return length <= 0 ? 0 : static_cast<int>(std::min<double>(length, width));
}

TColor TransparentBarColor(TColor bar, TColor column, double amount, double scale)
{
    // 50 on a scale of 200 gives 25 percent, which moves a channel from 255 toward 55 to 205.
    const int t = scale > 0 ? static_cast<int>(std::clamp(std::trunc(amount * 100 / scale), 0.0, 100.0)) : 0;
    const TColor b = ColorToRGB(bar);
    const TColor k = ColorToRGB(column);
    const auto move = [t](int from, int to) { return from + MulDiv(to - from, t, 100); };
    return RGBColor(move(RedOf(k), RedOf(b)), move(GreenOf(k), GreenOf(b)), move(BlueOf(k), BlueOf(b)));
}

TColor VolumeBarColor(TColor volume, TColor background, double amount, double maxTraded)
{
    const int percent = maxTraded > 0
        ? static_cast<int>(std::clamp(std::trunc(amount * 100 / maxTraded), 0.0, 100.0))
        : 0;
    // The smaller the volume, the larger the figure passed on: 50 of 200 is 25 percent and passes
    // 75.
    return BlendColors(volume, background, 100 - percent);
}

int VolumeBarLength(double amount, double maxTraded, double totalTraded, bool relative, int width)
{
    return LadderBarLength(amount, relative ? maxTraded : totalTraded, width);
}
