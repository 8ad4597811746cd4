/*
 * Paints a progress bar whose colour scale always spans the full width, with the part not yet
 * reached covered by a plain colour. GradientSegments turns a table of fractions into pixel
 * stretches, and ProgressBoundary turns the position into the column where the cover starts.
 * paintEvent combines the two and draws the caption last, in a colour chosen separately for each
 * side of that column. The setters only store a value and ask for a repaint, so everything is
 * worked out afresh from the fields on each paint.
 */
#include <ui/controls/gradient_progress_utils.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/paint_utils.h>

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace {

// A stretch of a layout: its right end as a fraction of the width, and the
// colours (0 start, 1 and 2 the middle ones, 3 end) at its two ends.
struct TStop {
    int Numerator;
    int Denominator;
    int From;
    int To;
};

// Each table runs left to right and ends at a fraction of 1, so the last stretch reaches the full
// width. Equal colour indexes make a flat stretch, different ones a blend.
constexpr std::array<TStop, 4> Quarters{{{1, 4, 0, 0}, {2, 4, 1, 1}, {3, 4, 2, 2}, {4, 4, 3, 3}}};
constexpr std::array<TStop, 3> Smooth1{{{1, 3, 0, 1}, {2, 3, 1, 2}, {3, 3, 2, 3}}};
constexpr std::array<TStop, 5> Smooth2{{{1, 8, 0, 0}, {3, 8, 0, 1}, {5, 8, 1, 2}, {7, 8, 2, 3}, {8, 8, 3, 3}}};
constexpr std::array<TStop, 7> Smooth3{
    {{3, 16, 0, 0}, {5, 16, 0, 1}, {7, 16, 1, 1}, {9, 16, 1, 2}, {11, 16, 2, 2}, {13, 16, 2, 3}, {16, 16, 3, 3}}};
constexpr std::array<TStop, 7> Smooth4{
    {{3, 16, 0, 0}, {9, 32, 0, 1}, {7, 16, 1, 1}, {9, 16, 1, 2}, {23, 32, 2, 2}, {13, 16, 2, 3}, {16, 16, 3, 3}}};

std::span<const TStop> Layout(bool smooth, TGradientType type)
{
    // The gradient type has no effect while smoothing is off.
    if (!smooth)
        return Quarters;
    switch (type) {
    case gdType1: return Smooth1;
    case gdType2: return Smooth2;
    case gdType3: return Smooth3;
    case gdType4: return Smooth4;
    }
    return Smooth1;
}

} // namespace

std::vector<TGradientSegment> GradientSegments(int width, bool smooth, TGradientType type, const TGradientColors& colors)
{
    // The order must match the indexes 0 to 3 used in the tables.
    const std::array<TColor, 4> palette{colors.StartColor, colors.MiddleColor1, colors.MiddleColor2, colors.EndColor};
    std::vector<TGradientSegment> segments;
    int left = 0;
    for (const TStop& stop : Layout(smooth, type)) {
        // Multiplying before the integer division keeps the fraction: width 10 in quarters ends at
        // 2, 5, 7 and 10. Each stretch starts where the last one ended, so rounding leaves no gap
        // or overlap.
        const int right = width * stop.Numerator / stop.Denominator;
        segments.push_back({left, right, palette[static_cast<std::size_t>(stop.From)], palette[static_cast<std::size_t>(stop.To)]});
        left = right;
    }
    return segments;
}

int ProgressBoundary(int position, int min, int max, int width)
{
    double ratio = 0;
    // An empty or reversed range leaves the ratio at 0 and avoids dividing by zero. The conversion
    // to double comes before the subtraction so that distant bounds cannot overflow int. Position
    // 50 of 0 to 100 at width 200 gives 99.5, which becomes column 100.
    if (max > min)
        ratio = std::clamp((static_cast<double>(position) - min) / (static_cast<double>(max) - min), 0.0, 1.0);
    // Halves go to the even neighbour, as the default rounding mode does.
    return static_cast<int>(std::nearbyint((width - 1) * ratio));
}

TGradientProgress::TGradientProgress(QWidget* parent) : QWidget(parent)
{
    resize(200, 20);
    // Qt no longer clears the background first, so paintEvent has to cover the whole widget
    // itself; the full-width scale does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientProgress::SetMin(int value)
{
    // FPosition is not clamped again when a bound moves; ProgressBoundary limits the ratio at
    // paint time instead.
    StoreAndRepaint(*this, FMin, value);
}

void TGradientProgress::SetMax(int value)
{
    StoreAndRepaint(*this, FMax, value);
}

void TGradientProgress::SetPosition(int value)
{
    if (value == FPosition)
        return;
    if (value > FMax)
        value = FMax;
    else if (value < FMin)
        value = FMin;
    FPosition = value;
    update();
}

void TGradientProgress::SetColorOf(TColor TGradientColors::*field, TColor value)
{
    StoreAndRepaint(*this, FColors.*field, value);
}

void TGradientProgress::SetStartColor(TColor value)
{
    SetColorOf(&TGradientColors::StartColor, value);
}

void TGradientProgress::SetMiddleColor1(TColor value)
{
    SetColorOf(&TGradientColors::MiddleColor1, value);
}

void TGradientProgress::SetMiddleColor2(TColor value)
{
    SetColorOf(&TGradientColors::MiddleColor2, value);
}

void TGradientProgress::SetEndColor(TColor value)
{
    SetColorOf(&TGradientColors::EndColor, value);
}

void TGradientProgress::SetSmooth(bool value)
{
    StoreAndRepaint(*this, FSmooth, value);
}

void TGradientProgress::SetGradientType(TGradientType value)
{
    StoreAndRepaint(*this, FGradientType, value);
}

void TGradientProgress::SetCaption(const QString& value)
{
    StoreAndRepaint(*this, FCaption, value);
}

void TGradientProgress::SetColor(TColor value)
{
    StoreAndRepaint(*this, FColor, value);
}

namespace {

// The scale's colour at column `x`.
QColor ScaleColorAt(const std::vector<TGradientSegment>& segments, int x)
{
    for (const TGradientSegment& segment : segments) {
        // The right end is exclusive, so a column on a border belongs to the next stretch and a
        // stretch of no width matches nothing.
        if (x < segment.Left || x >= segment.Right)
            continue;
        const QColor from = ToQColor(segment.From);
        const QColor to = ToQColor(segment.To);
        // The fraction starts at 0 and stays below 1: column 99 in a stretch from 66 to 133 gives
        // 33 / 67, about 0.49.
        const double t = segment.Right - segment.Left > 1 ? double(x - segment.Left) / (segment.Right - segment.Left) : 0;
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
            from.blueF() + (to.blueF() - from.blueF()) * t);
    }
    return segments.empty() ? QColor(Qt::white) : ToQColor(segments.back().To);
}

} // namespace

void TGradientProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    for (const TGradientSegment& segment : GradientSegments(w, FSmooth, FGradientType, FColors)) {
        const QRect area(segment.Left, 0, segment.Right - segment.Left, h);
        if (segment.From == segment.To) {
            painter.fillRect(area, ToQColor(segment.From));
            continue;
        }
        // The gradient runs between the stretch's own ends, so neighbours meet in the same colour.
        QLinearGradient gradient(segment.Left, 0, segment.Right, 0);
        gradient.setColorAt(0, ToQColor(segment.From));
        gradient.setColorAt(1, ToQColor(segment.To));
        painter.fillRect(area, gradient);
    }

    const int x = ProgressBoundary(FPosition, FMin, FMax, w);
    const QColor frame = ToQColor(clWindowFrame);
    // QRect's corner points are inclusive. At the full position x is w - 1, the rectangle has no
    // width and the scale stays uncovered.
    painter.fillRect(QRect(QPoint(x, 1), QPoint(w - 2, h - 2)), ToQColor(FColor));
    // Both frames are drawn after the cover, which starts in column x itself and would otherwise
    // paint over the divider.
    DrawBox(painter, QRect(0, 0, x + 1, h), std::nullopt, frame);
    DrawBox(painter, rect(), std::nullopt, frame);

    if (FCaption.isEmpty())
        return;
    const QFontMetrics metrics(font());
    painter.setFont(font());
    const int textWidth = metrics.horizontalAdvance(FCaption);
    // Negative when the caption is wider than the bar; it is then cut off on both sides.
    const int left = (w - textWidth) / 2;
    // The caption lies over the scale and over the uncovered part: each part
    // of it takes the window text colour where that reads on the colour
    // under it (4.5:1), else black or white, whichever reads better; a
    // light dark-look text on the bright scale would not.
    const auto ink = [&](const QColor& under) {
        const QColor text = palette().color(QPalette::WindowText);
        if (ContrastRatio(text, under) >= 4.5)
            return text;
        return ContrastRatio(Qt::black, under) >= ContrastRatio(Qt::white, under) ? QColor(Qt::black) : QColor(Qt::white);
    };
    // The middle of the caption's stretch over the scale stands for all of it: a caption from 70
    // to 130 with x at 100 is sampled at column 85. When the caption starts right of x the sample
    // means nothing, but the clip then hides that part anyway.
    const int scaleMiddle = (std::max(left, 0) + std::min(left + textWidth, x)) / 2;
    const struct {
        QRect Clip;
        QColor Under;
    } parts[] = {{QRect(0, 0, x + 1, h), ScaleColorAt(GradientSegments(w, FSmooth, FGradientType, FColors), scaleMiddle)},
        {QRect(x + 1, 0, w - x - 1, h), ToQColor(FColor)}};
    // The whole caption is drawn twice at the same place, each time clipped to one side of the
    // boundary, so a letter crossing it changes colour in mid-shape. The clips meet at x + 1
    // without overlapping.
    for (const auto& part : parts) {
        painter.save();
        painter.setClipRect(part.Clip);
        painter.setPen(ink(part.Under));
        // drawText takes the baseline, hence the ascent added to the top of the centred line.
        painter.drawText(left, (h - metrics.height()) / 2 + metrics.ascent(), FCaption);
        painter.restore();
    }
}
