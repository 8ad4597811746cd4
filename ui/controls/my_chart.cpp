/*
 * Draws a chart widget: nice tick scales, pixel-exact lines, rectangles and polygons, axes with
 * grid and labels, and the series inside a clipped plot area. Setters on the chart, its axes,
 * grids and functions store a value and mark the picture as changed; the next paint event then
 * redraws it into a buffer image, and otherwise the old buffer is shown again. Horizontal axes
 * lead: a new range there updates what the series count as visible, which in turn rescales the
 * vertical axes. Shapes are written straight into the image when its format, the painter's state
 * and the colour allow it, and go through QPainter otherwise. Coordinates follow the GDI habit of
 * leaving out the right, bottom or end pixel, and the helpers convert them to Qt's inclusive ones.
 */
#include <ui/controls/my_chart.h>

#include <ui/controls/color_helpers.h>
#include <ui/controls/my_chart_series.h>

#include <model/format_settings.h>
#include <model/number_format.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

// ---- Arithmetic

int CompareValue(double a, double b)
{
    // Exact equality goes first because two equal infinities differ by NaN, which would fail the
    // tolerance test below and come out as 1.
    if (a == b)
        return 0;
    // The tolerance grows with the smaller magnitude but never drops below 1e-12. Against zero it
    // is therefore exactly 1e-12, while 1000000 and 1000000.0000005 still count as equal, their
    // tolerance being 1e-6.
    const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    if (std::fabs(a - b) <= tolerance)
        return 0;
    // NaN on either side fails both comparisons above and this one, so it yields 1.
    return a < b ? -1 : 1;
}

namespace {

double PowerOfTen(double exponent)
{
    return std::pow(10.0, exponent);
}

// Quotients of decimal fractions carry rounding noise (2.5 / 0.1 may come
// out a hair above 25); whole numbers of steps are meant, so a quotient
// within that noise of a whole number is taken as it.
double SnapWhole(double quotient)
{
    const double whole = std::round(quotient);
    if (std::fabs(quotient - whole) <= 1e-9 * std::max(1.0, std::fabs(whole)))
        return whole;
    return quotient;
}

// Rounds down to a multiple of step, towards minus infinity: -0.25 with step 0.1 gives floor(-2.5)
// = -3 steps, so -0.3. The snapping keeps 0.3 / 0.1, which comes out just below 3, from losing a
// whole step. The step must not be zero.
double FloorSteps(double value, double step)
{
    return std::floor(SnapWhole(value / step)) * step;
}

double CeilSteps(double value, double step)
{
    return std::ceil(SnapWhole(value / step)) * step;
}

// The settings are built on the first call and shared by all later date labels, so formatting a
// label does not build them again.
const TFormatSettings& ChartFormatSettings()
{
    static const TFormatSettings settings = DefaultFormatSettings();
    return settings;
}

// No chart draws more ticks than this, whatever its range says.
constexpr int MaxTicksDrawn = 10000;

} // namespace

// Takes the power of ten at or below x and returns the first of its multiples that lies above x: 3
// gives 5. A positive x that is already nice moves on to the next one, so 2 gives 2.5. Negative
// values mirror through NiceFloor, so -3 gives -2.5.
double NiceCeil(double x)
{
    if (CompareValue(x, 0) == 0)
        return 0;
    if (x < 0)
        return -NiceFloor(-x);
    const double a = PowerOfTen(std::floor(std::log10(x)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (CompareValue(x, m * a) < 0)
            return m * a;
    // Reached when x lies within the comparison tolerance of 10 * a, where even the last
    // multiplier does not count as greater.
    return 10 * a;
}

// Returns the largest nice number not above x: 3 gives 2.5 and 2 stays 2. The exponent is
// ceil(log10(x)) - 1, so an exact power such as 10 gets a = 1 and is matched by the multiplier 10.
double NiceFloor(double x)
{
    if (CompareValue(x, 0) == 0)
        return 0;
    if (x < 0)
        return -NiceCeil(-x);
    const double a = PowerOfTen(std::ceil(std::log10(x)) - 1);
    for (const double m : {10.0, 5.0, 2.5, 2.0})
        if (CompareValue(x, m * a) >= 0)
            return m * a;
    return a;
}

// Picks the nearest of 1, 2, 2.5, 5 and 10 times the power of ten, changing over at the midpoints
// 1.5, 2.25, 3.75 and 7.5. So 3 becomes 2.5, 4 becomes 5 and 8 becomes 10. A value on a midpoint
// goes up.
double NiceRound(double x)
{
    if (CompareValue(x, 0) == 0)
        return 0;
    if (x < 0)
        return -NiceRound(-x);
    const double a = PowerOfTen(std::ceil(std::log10(x)) - 1);
    constexpr std::array<double, 5> multipliers {1, 2, 2.5, 5, 10};
    for (std::size_t i = 0; i + 1 < multipliers.size(); ++i)
        if (CompareValue(x, (multipliers[i] * a + multipliers[i + 1] * a) / 2) < 0)
            return multipliers[i] * a;
    return 10 * a;
}

// The step is rounded down, so more steps than asked for may come out: 6 ticks over 0.3 to 9.7 ask
// for 1.88, get step 1 and run from 0 to 10. CalcTicks lowers its count until the labels fit. The
// count must be at least 2, as ticks - 1 is the divisor.
TNiceScale CalcNiceScale(int ticks, double min, double max)
{
    // Equal bounds would give a zero step, by which FloorSteps and CeilSteps then divide. They are
    // spread to the nice numbers around the value, 3 becoming 2.5 to 5, and zero, which has no
    // such neighbours, to -1 to 1.
    if (CompareValue(max - min, 0) == 0) {
        if (CompareValue(min, 0) == 0) {
            min = -1;
            max = 1;
        } else {
            const double low = NiceFloor(min);
            max = NiceCeil(max);
            min = low;
        }
    }
    TNiceScale scale;
    scale.Step = NiceFloor((max - min) / (ticks - 1));
    scale.First = FloorSteps(min, scale.Step);
    scale.Last = CeilSteps(max, scale.Step);
    return scale;
}

// Takes and returns days but chooses in seconds, among steps that suit clocks and calendars. A
// wish of 2592 seconds lies between half an hour and an hour, below their midpoint of 2700, and so
// becomes 1800 seconds.
double NiceDateTimeStep(double days)
{
    const double seconds = days * SecsPerDay;
    constexpr double TwoYears = 63113904;
    // Below a second and above two years the table has no fitting entry, so the step is a decimal
    // nice number of seconds.
    if (seconds < 1 || seconds > TwoYears)
        return NiceRound(seconds) / SecsPerDay;
    constexpr double Minute = 60;
    constexpr double Hour = 3600;
    constexpr double Day = 86400;
    constexpr double Month = 30 * Day;
    constexpr double Year = 365.2425 * Day;
    // The entries must stay in ascending order, since the search below stops at the first midpoint
    // above the wanted step. Months count as 30 days here, so month steps do not follow the
    // calendar.
    static constexpr std::array<double, 26> steps {1, 2, 5, 10, 15, 30, Minute, 2 * Minute,
        5 * Minute, 10 * Minute, 15 * Minute, 30 * Minute, Hour, 2 * Hour, 3 * Hour, 4 * Hour,
        6 * Hour, 12 * Hour, Day, 7 * Day, 15 * Day, Month, 2 * Month, 3 * Month, 6 * Month, Year};
    for (std::size_t i = 0; i + 1 < steps.size(); ++i)
        if (CompareValue(seconds, (steps[i] + steps[i + 1]) / 2) < 0)
            return steps[i] / SecsPerDay;
    return steps.back() / SecsPerDay;
}

TNiceScale CalcNiceDateTimeScale(int ticks, double min, double max)
{
    // The work is done relative to the whole day of min. Steps then count from that midnight, and
    // the fractions keep their precision beside a large day number. For 45000.4 to 45000.6 and 5
    // ticks the wish is 4320 seconds, the step one hour, and the scale runs from 9:00 to 15:00 of
    // that day.
    const double day = std::trunc(min);
    double relMin = min - day;
    double relMax = max - day;
    // Equal bounds get a second either side, so that there is a step.
    if (CompareValue(relMax - relMin, 0) == 0) {
        relMin -= OneSecond;
        relMax += OneSecond;
    }
    TNiceScale scale;
    scale.Step = NiceDateTimeStep((relMax - relMin) / (ticks - 1));
    scale.First = FloorSteps(relMin, scale.Step) + day;
    scale.Last = CeilSteps(relMax, scale.Step) + day;
    return scale;
}

// ---- GDI-style primitives

namespace {

// The pixels of a line without its end pixel; false when nothing is left.
bool ChartLine(int x1, int y1, int x2, int y2, QLine& line)
{
    // A vertical line loses its end pixel in either direction: y from 2 to 5 covers 2 to 4, from 5
    // to 2 covers 5 to 3. Equal ends are the one case where nothing is left.
    if (x1 == x2) {
        line = QLine(x1, y1, x2, y2 > y1 ? y2 - 1 : y2 + 1);
        return y1 != y2;
    }
    // The ends differ in x here, so at least one pixel remains.
    if (y1 == y2) {
        line = QLine(x1, y1, x2 > x1 ? x2 - 1 : x2 + 1, y2);
        return true;
    }
    // Step back one pixel along the longer axis.
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    if (std::abs(dx) >= std::abs(dy)) {
        const int endX = x2 - (dx > 0 ? 1 : -1);
        // The shorter axis is worked out anew at the shortened end, so the slope stays: (0,0) to
        // (10,4) ends at x = 9, where 4 * 9 / 10 = 3.6 rounds to y = 4.
        line = QLine(
            x1, y1, endX, y1 + static_cast<int>(std::lround(double(dy) * (endX - x1) / dx)));
    } else {
        const int endY = y2 - (dy > 0 ? 1 : -1);
        line = QLine(
            x1, y1, x1 + static_cast<int>(std::lround(double(dx) * (endY - y1) / dy)), endY);
    }
    return true;
}

// A GDI rectangle as one outlined QRect, or as a line when it is too thin to
// have an inside; 0 when empty, 1 for the rectangle, 2 for the line.
int ChartRectangle(int left, int top, int right, int bottom, QRect& rect, QLine& thin)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const int width = right - left;
    const int height = bottom - top;
    if (width <= 0 || height <= 0)
        return 0;
    // One pixel wide or high, the rectangle becomes an inclusive line; one pixel in both
    // directions gives a line whose two ends are the same point.
    if (width == 1 || height == 1) {
        thin = QLine(left, top, right - 1, bottom - 1);
        return 2;
    }
    // An outline drawn by Qt covers one pixel more than the QRect's width and height. The size is
    // therefore one less: 0, 0, 320, 240 gives width 319 and touches the columns 0 to 319.
    rect = QRect(left, top, width - 1, height - 1);
    return 1;
}

} // namespace

void AddChartLine(std::vector<QLine>& lines, int x1, int y1, int x2, int y2)
{
    QLine line;
    if (ChartLine(x1, y1, x2, y2, line))
        lines.push_back(line);
}

namespace {

// The pixels of the painter's image, when shapes may be written into them
// directly.
class TDirectPixels {
public:
    // Each early return leaves FBits null, so Usable refuses every colour and the caller has to
    // draw through the painter. The painter's state is read only here: a clip or transform set on
    // it later is not noticed.
    explicit TDirectPixels(QPainter& painter)
    {
        QPaintDevice* device = painter.device();
        if (!device || device->devType() != QInternal::Image)
            return;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        // In these three formats an opaque pixel is the same 32-bit value, so one QRgb can be
        // written whichever of them the image has.
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
            return;
        // bits() on an image that shares its data would first make a copy, so only a detached one
        // qualifies. A transform, another composition mode, antialiasing or opacity would each
        // make the painter produce other pixels than a plain write.
        if (!image->isDetached() || !painter.deviceTransform().isIdentity()
            || painter.compositionMode() != QPainter::CompositionMode_SourceOver
            || painter.testRenderHint(QPainter::Antialiasing) || painter.opacity() < 1)
            return;
        FClip = image->rect();
        if (painter.hasClipping()) {
            const QRegion region = painter.clipRegion();
            // Only one rectangle is kept as the clip, so a region made of several is left to the
            // painter. Logical and image coordinates agree at this point because the transform is
            // the identity.
            if (region.rectCount() > 1)
                return;
            FClip &= region.boundingRect();
        }
        FBits = image->bits();
        FStride = image->bytesPerLine();
        FSize = image->size();
    }

    QSize Size() const { return FSize; }
    const QRect& Clip() const { return FClip; }
    // Points outside the clip are dropped, so callers may step beyond the image. Without direct
    // pixels the clip is a null rectangle that contains nothing, and nothing is written.
    void Plot(int x, int y, QRgb rgb)
    {
        if (FClip.contains(x, y))
            reinterpret_cast<QRgb*>(FBits + y * FStride)[x] = rgb;
    }

    // A translucent colour would need blending with what lies below, while Plot and Fill replace
    // the pixel.
    bool Usable(const QColor& color) const { return FBits && color.alpha() == 255; }

    // Fills left .. right, top .. bottom (inclusive), inside the clip.
    void Fill(int left, int top, int right, int bottom, QRgb rgb)
    {
        left = std::max(left, FClip.left());
        right = std::min(right, FClip.right());
        top = std::max(top, FClip.top());
        bottom = std::min(bottom, FClip.bottom());
        if (left > right || top > bottom)
            return;
        for (int y = top; y <= bottom; ++y) {
            auto* row = reinterpret_cast<QRgb*>(FBits + y * FStride);
            std::fill(row + left, row + right + 1, rgb);
        }
    }

private:
    // Null means that direct writing is not possible. The memory belongs to the image, which has
    // to stay alive and in place while this object is used.
    uchar* FBits = nullptr;
    // Bytes from one row to the next, not pixels, which is why rows are addressed on the byte
    // pointer before the cast.
    qsizetype FStride = 0;
    QRect FClip;
    // Size of the whole image, not of the clip; the polygon and pen code cut their geometry by it
    // and leave the clip to Plot and Fill.
    QSize FSize;
};

QRgb Opaque(const QColor& color)
{
    return 0xFF000000U | color.rgb();
}

} // namespace

namespace {

// Draws lines given with inclusive ends. Vertical and horizontal ones are plain fills, slanted
// ones go to the painter afterwards; this changes the drawing order, which does not show as all
// share one opaque colour.
void DrawLines(QPainter& painter, std::span<const QLine> lines, const QColor& color)
{
    if (lines.empty())
        return;
    TDirectPixels pixels(painter);
    if (!pixels.Usable(color)) {
        painter.save();
        // Pen width 0 makes a cosmetic pen, one pixel wide whatever the painter's scaling.
        painter.setPen(QPen(color, 0));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        painter.restore();
        return;
    }
    const QRgb rgb = Opaque(color);
    bool slanted = false;
    for (const QLine& line : lines) {
        if (line.x1() == line.x2())
            pixels.Fill(line.x1(), std::min(line.y1(), line.y2()), line.x1(),
                std::max(line.y1(), line.y2()), rgb);
        else if (line.y1() == line.y2())
            pixels.Fill(std::min(line.x1(), line.x2()), line.y1(), std::max(line.x1(), line.x2()),
                line.y1(), rgb);
        else
            slanted = true;
    }
    if (!slanted)
        return;
    painter.save();
    painter.setPen(QPen(color, 0));
    for (const QLine& line : lines)
        if (line.x1() != line.x2() && line.y1() != line.y2())
            painter.drawLine(line);
    painter.restore();
}

} // namespace

// Fills exactly width by height pixels for each rectangle, without an outline. DrawRects covers
// one column and one row more, because there the outline is added.
void FillChartRects(QPainter& painter, const std::vector<QRect>& rects, const QColor& color)
{
    if (rects.empty())
        return;
    TDirectPixels pixels(painter);
    if (!pixels.Usable(color)) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRects(rects.data(), static_cast<int>(rects.size()));
        painter.restore();
        return;
    }
    const QRgb rgb = Opaque(color);
    for (const QRect& rect : rects)
        pixels.Fill(rect.left(), rect.top(), rect.right(), rect.bottom(), rgb);
}

namespace {

// An invalid brush colour means outline only. Pen and brush must both allow direct writing,
// otherwise the whole list goes through the painter.
void DrawRects(
    QPainter& painter, std::span<const QRect> rects, const QColor& pen, const QColor& brush)
{
    if (rects.empty())
        return;
    TDirectPixels pixels(painter);
    if (!pixels.Usable(pen) || (brush.isValid() && !pixels.Usable(brush))) {
        painter.save();
        painter.setPen(QPen(pen, 0));
        painter.setBrush(brush.isValid() ? QBrush(brush) : QBrush());
        painter.drawRects(rects.data(), static_cast<int>(rects.size()));
        painter.restore();
        return;
    }
    const QRgb line = Opaque(pen);
    const QRgb fill = brush.isValid() ? Opaque(brush) : 0;
    for (const QRect& rect : rects) {
        const int left = rect.x();
        const int top = rect.y();
        // The outline's right column is x + width, one beyond QRect::right(), just as drawRects
        // places it with a one-pixel pen: x = 0 and width 319 reach column 319.
        const int right = rect.x() + rect.width();
        const int bottom = rect.y() + rect.height();
        // The inside leaves out the outline's pixels, which are all written right after it.
        if (brush.isValid())
            pixels.Fill(left + 1, top + 1, right - 1, bottom - 1, fill);
        pixels.Fill(left, top, right, top, line);
        pixels.Fill(left, bottom, right, bottom, line);
        pixels.Fill(left, top, left, bottom, line);
        pixels.Fill(right, top, right, bottom, line);
    }
}

} // namespace

void DrawChartLines(QPainter& painter, const std::vector<QLine>& lines, const QColor& color)
{
    DrawLines(painter, lines, color);
}

namespace {

// The painter's scan conversion of an aliased polygon by the even-odd rule,
// in its fixed point: each edge covers the rows whose centre lies in
// [top, bottom) of it, crossing each at x + 0.5 in 16.16 (the slope
// truncated once, then added row by row); between crossings of odd parity
// the pixels from one crossing's whole part to before the next one's are
// filled. The polygon lies within the image's columns.
void FillPolygon(TDirectPixels& pixels, const std::vector<QPoint>& points, QRgb rgb)
{
    // Fewer than three points enclose no area.
    if (points.size() < 3)
        return;
    struct TEdge {
        int Top;
        int Bottom;
        qint64 X;
        qint64 Slope;
    };
    // The buffers are kept between calls so that their memory is reused, one set for each thread.
    // They still hold the last polygon on entry and have to be cleared before use.
    static thread_local std::vector<TEdge> edges;
    // Points into edges, so edges must not grow once the row loop has begun filling this list.
    static thread_local std::vector<TEdge*> active;
    static thread_local std::vector<int> crossings;
    edges.clear();
    const int height = pixels.Size().height();
    const qint64 rightEdge = qint64(pixels.Size().width()) * 65536;
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    constexpr qint64 One = 65536;
    for (std::size_t i = 0; i < points.size(); ++i) {
        QPoint a = points[i];
        // The last point is joined to the first, so the caller need not repeat it.
        QPoint b = points[i + 1 < points.size() ? i + 1 : 0];
        if (a.y() > b.y())
            std::swap(a, b);
        // Rows are half open: an edge from y = 2 to y = 5 covers rows 2, 3 and 4, so two edges
        // meeting at a point do not both count there. Horizontal edges and those above or below
        // the image end up with first > last and are dropped.
        const int first = std::max(0, a.y());
        const int last = std::min(height - 1, b.y() - 1);
        if (first > last)
            continue;
        const qint64 start = One / 2 + qint64(a.x()) * One;
        TEdge edge {first, last, start, 0};
        if (a.x() != b.x()) {
            // An edge from (0,0) to (1,3) has slope 64 / 192, which is truncated to 21845 in
            // 16.16.
            const double slope = (64.0 * b.x() - 64.0 * a.x()) / double(64 * b.y() - 64 * a.y());
            edge.Slope = static_cast<qint64>(slope * 65536.);
            // Moves X to the centre of the first row, passing over rows cut off above the image in
            // one multiplication. For the edge (0,0) to (1,3) that is 32768 + 10922 = 43690, and
            // the next rows get 65535 and 87380, so the whole parts are 0, 0 and 1.
            edge.X = start + ((edge.Slope * (qint64(first) * One + One / 2 - qint64(a.y()) * One)) >> 16);
        }
        edges.push_back(edge);
        top = std::min(top, first);
        bottom = std::max(bottom, last);
    }
    // Ordered by first row, the edges can be taken up by a single index as the rows go down.
    std::stable_sort(
        edges.begin(), edges.end(), [](const TEdge& l, const TEdge& r) { return l.Top < r.Top; });
    active.clear();
    std::size_t next = 0;
    // With no edge left, top is still the largest int and bottom the smallest, so the loop does
    // not run.
    for (int y = top; y <= bottom; ++y) {
        // Comparing for equality is enough: rows start at the smallest Top and advance by one, so
        // each edge is met exactly on its first row.
        while (next < edges.size() && edges[next].Top == y)
            active.push_back(&edges[next++]);
        crossings.clear();
        std::size_t kept = 0;
        for (TEdge* edge : active) {
            // Clamped to the image's width inclusive, because a crossing at the right edge still
            // has to close the span that ends in the last column.
            const int x = static_cast<int>(std::clamp<qint64>(edge->X, 0, rightEdge) >> 16);
            crossings.push_back(x);
            // Insertion into the sorted crossings; the fill below needs them from left to right,
            // and edges may cross each other between rows.
            for (std::size_t j = crossings.size() - 1; j > 0 && crossings[j - 1] > x; --j)
                std::swap(crossings[j - 1], crossings[j]);
            // An edge on its last row is not kept. The others move to the next row's centre and
            // are packed to the front; kept never passes the entry being read, so this works in
            // place.
            if (edge->Bottom != y) {
                edge->X += edge->Slope;
                active[kept++] = edge;
            }
        }
        active.resize(kept);
        // Crossings pair up because a closed outline meets each row an even number of times. With
        // 2, 5, 5, 9 the columns 2 to 4 and 5 to 8 are filled; a pair of equal values fills
        // nothing.
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            if (crossings[i] < crossings[i + 1])
                pixels.Fill(crossings[i], y, crossings[i + 1] - 1, y, rgb);
    }
}

} // namespace

namespace {

// The painter's cosmetic one-pixel pen (solid, square caps, aliased) as it
// steps along a line in 26.6 fixed point, with its care not to leave out or
// draw twice a pixel where two segments of a path meet.
class TCosmeticPen {
public:
    // Lines are cut a little outside the image, for a width of 100 at -1 and 101, and Plot drops
    // the pixels beyond the clip.
    TCosmeticPen(TDirectPixels& pixels, QRgb rgb)
        : FPixels(pixels)
        , FRgb(rgb)
        , FXMin(-1)
        , FXMax(pixels.Size().width() - 1 + 2)
        , FYMin(-1)
        , FYMax(pixels.Size().height() - 1 + 2)
    {
    }

    // QPainter::drawLine.
    void Line(const QPoint& from, const QPoint& to)
    {
        // Stroke draws nothing for a line without length, so a single point is set here.
        if (from == to) {
            FPixels.Plot(from.x(), from.y(), FRgb);
            return;
        }
        // Forgetting the last pixel keeps separate lines from being fitted together. FLastDir
        // still holds the direction of the line before, but it can only ask for a cap, and both
        // are set here anyway.
        FLastX = NoPixel;
        Stroke(from.x(), from.y(), to.x(), to.y(), CapBegin | CapEnd);
    }

    // A polygon's outline (`close`), as QPainter::drawPolygon strokes it.
    void Path(const QPoint* points, std::size_t count, bool close)
    {
        if (count == 0)
            return;
        QPoint at = points[0];
        FLastX = NoPixel;
        FLastY = NoPixel;
        // A path whose last point repeats the first counts as closed even if close is false, and
        // then gets no caps.
        const bool closed = close || points[0] == points[count - 1];
        int caps = closed ? NoCaps : CapBegin;
        // When the start is repeated at the end, the last segment comes from the point before
        // that, as the repeated one would give a segment without length.
        if (closed) {
            // The segment that comes back to the start.
            const QPoint& back = points[0] == points[count - 1] && count > 2 ? points[count - 2] : points[count - 1];
            // Sets the FLast fields as if the closing segment had already been drawn, so that the
            // first Stroke can fit its start to it.
            LastPoint(back.x(), back.y(), at.x(), at.y());
        }
        for (std::size_t i = 1; i < count; ++i) {
            if (!closed && i + 1 == count)
                caps |= CapEnd;
            Stroke(at.x(), at.y(), points[i].x(), points[i].y(), caps);
            at = points[i];
            // Inner segments have no caps: the segment's far pixel is left to its neighbour, and
            // Stroke mends the joint where that does not work out.
            caps = NoCaps;
        }
        if (close)
            Stroke(at.x(), at.y(), points[0].x(), points[0].y(), NoCaps);
    }

private:
    enum { NoCaps = 0, CapBegin = 1, CapEnd = 2 };
    // Marks that there is no earlier pixel to meet; Stroke tests FLastX alone, so resetting FLastX
    // is enough.
    static constexpr int NoPixel = std::numeric_limits<int>::min();
    // The values are chosen so that an exclusive or with the mask reverses a direction along its
    // axis: 1 ^ 3 = 2 and 4 ^ 12 = 8. A direction of the other axis gives a value that matches
    // none.
    enum { TopToBottom = 1, BottomToTop = 2, LeftToRight = 4, RightToLeft = 8, VerticalMask = 3, HorizontalMask = 12 };

    // x / y in 16.16; 64 / 192 gives 21845. Up to 0x7fff the product x * 65536 still fits 32 bits,
    // larger values are worked out in 64. Callers pass the longer axis as y, so it is not zero and
    // the result stays within one pixel per step.
    static int FixedDiv(int x, int y)
    {
        if (std::abs(x) > 0x7fff)
            return static_cast<int>((static_cast<qint64>(x) << 16) / y);
        return (x * 65536) / y;
    }
    // Exchanges the two caps, for when a line's ends are swapped; both or none stay as they are.
    static int SwapCaps(int caps) { return ((caps & CapBegin) << 1) | ((caps & CapEnd) >> 1); }
    // x1 and x2 are the ends along the longer axis in 26.6, where 32 is half a pixel; y is the
    // other coordinate in 16.16. Only the begin cap moves y, by half a step back, because the
    // drawing loop counts y up from the start.
    static void CapAdjust(int caps, int& x1, int& x2, int& y, int yinc)
    {
        if (caps & CapBegin) {
            x1 -= 32;
            y -= yinc >> 1;
        }
        if (caps & CapEnd)
            x2 += 32;
    }

    // Cuts the line in place and returns true when nothing of it is left. Each end is moved along
    // the slope: with the limit at -1, a line from (-5,0) to (3,8) starts at (-1,4) afterwards.
    // The divisors are not zero, as the other end lies beyond the limit by then. The y cuts use
    // ends already cut in x.
    bool ClipLine(double& x1, double& y1, double& x2, double& y2)
    {
        if (x1 < FXMin) {
            if (x2 <= FXMin)
                return Clipped();
            y1 += (y2 - y1) / (x2 - x1) * (FXMin - x1);
            x1 = FXMin;
        } else if (x1 > FXMax) {
            if (x2 >= FXMax)
                return Clipped();
            y1 += (y2 - y1) / (x2 - x1) * (FXMax - x1);
            x1 = FXMax;
        }
        if (x2 < FXMin) {
            // With the end cut off, the pixel of the segment before is forgotten too, so Stroke
            // draws this line without fitting it to that one.
            FLastX = NoPixel;
            y2 += (y2 - y1) / (x2 - x1) * (FXMin - x2);
            x2 = FXMin;
        } else if (x2 > FXMax) {
            FLastX = NoPixel;
            y2 += (y2 - y1) / (x2 - x1) * (FXMax - x2);
            x2 = FXMax;
        }
        if (y1 < FYMin) {
            if (y2 <= FYMin)
                return Clipped();
            x1 += (x2 - x1) / (y2 - y1) * (FYMin - y1);
            y1 = FYMin;
        } else if (y1 > FYMax) {
            if (y2 >= FYMax)
                return Clipped();
            x1 += (x2 - x1) / (y2 - y1) * (FYMax - y1);
            y1 = FYMax;
        }
        if (y2 < FYMin) {
            FLastX = NoPixel;
            x2 += (x2 - x1) / (y2 - y1) * (FYMin - y2);
            y2 = FYMin;
        } else if (y2 > FYMax) {
            FLastX = NoPixel;
            x2 += (x2 - x1) / (y2 - y1) * (FYMax - y2);
            y2 = FYMax;
        }
        return false;
    }
    // Returns true so that ClipLine can forget the last pixel and report the line as gone in one
    // statement.
    bool Clipped()
    {
        FLastX = NoPixel;
        return true;
    }

    // The direction and last pixel of a closed path's last segment, for
    // its first one to meet.
    void LastPoint(double rx1, double ry1, double rx2, double ry2)
    {
        FLastX = NoPixel;
        FLastY = NoPixel;
        if (ClipLine(rx1, ry1, rx2, ry2))
            return;
        // From here on coordinates are in 26.6, 64 to a pixel. The arithmetic must match Stroke
        // without caps, or the first segment would be fitted to a pixel that the closing one does
        // not draw.
        int x1 = static_cast<int>(rx1 * 64.);
        int y1 = static_cast<int>(ry1 * 64.);
        int x2 = static_cast<int>(rx2 * 64.);
        int y2 = static_cast<int>(ry2 * 64.);
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        if (dx < dy) {
            bool swapped = false;
            if (y1 > y2) {
                swapped = true;
                std::swap(y1, y2);
                std::swap(x1, x2);
            }
            const int xinc = FixedDiv(x2 - x1, y2 - y1);
            int x = x1 * 1024;
            const int y = (y1 + 32) >> 6;
            const int ys = (y2 + 32) >> 6;
            const int round = xinc > 0 ? 32 : 0;
            if (y != ys) {
                x += (((y << 6) + round - y1) * xinc) >> 6;
                // The coordinates were ordered downwards, so a segment that ran upwards ends at
                // the first row, the other kind at the last.
                if (swapped) {
                    FLastX = x >> 16;
                    FLastY = y;
                    FLastDir = BottomToTop;
                } else {
                    FLastX = (x + (ys - y - 1) * xinc) >> 16;
                    FLastY = ys - 1;
                    FLastDir = TopToBottom;
                }
                FLastAxisAligned = std::abs(xinc) < (1 << 14);
            }
        } else {
            if (!dx)
                return;
            bool swapped = false;
            if (x1 > x2) {
                swapped = true;
                std::swap(x1, x2);
                std::swap(y1, y2);
            }
            const int yinc = FixedDiv(y2 - y1, x2 - x1);
            int y = y1 * 1024;
            const int x = (x1 + 32) >> 6;
            const int xs = (x2 + 32) >> 6;
            const int round = yinc > 0 ? 32 : 0;
            if (x != xs) {
                y += (((x << 6) + round - x1) * yinc) >> 6;
                if (swapped) {
                    FLastX = x;
                    FLastY = y >> 16;
                    FLastDir = RightToLeft;
                } else {
                    FLastX = xs - 1;
                    FLastY = (y + (xs - x - 1) * yinc) >> 16;
                    FLastDir = LeftToRight;
                }
                FLastAxisAligned = std::abs(yinc) < (1 << 14);
            }
        }
    }

    // Draws one segment by stepping pixel by pixel along its longer axis and adding a fixed slope
    // on the other. Both branches do the same with x and y exchanged. The FLast fields carry the
    // end of one segment to the next, so the segments of a path have to come in order.
    void Stroke(double rx1, double ry1, double rx2, double ry2, int caps)
    {
        if (ClipLine(rx1, ry1, rx2, ry2))
            return;
        int x1 = static_cast<int>(rx1 * 64.);
        int y1 = static_cast<int>(ry1 * 64.);
        int x2 = static_cast<int>(rx2 * 64.);
        int y2 = static_cast<int>(ry2 * 64.);
        const int dx = std::abs(x2 - x1);
        const int dy = std::abs(y2 - y1);
        int lastX = FLastX;
        int lastY = FLastY;
        if (dx < dy) {
            int dir = TopToBottom;
            bool swapped = false;
            if (y1 > y2) {
                swapped = true;
                std::swap(y1, y2);
                std::swap(x1, x2);
                // Caps belong to the segment's own begin and end, so they change places with the
                // coordinates.
                caps = SwapCaps(caps);
                dir = BottomToTop;
            }
            const int xinc = FixedDiv(x2 - x1, y2 - y1);
            // 26.6 times 1024 is 16.16, the scale of xinc.
            int x = x1 * 1024;
            // This segment turns straight back along the axis of the one before, so the corner
            // pixel needs a cap. Downwards from 0 to 10 draws rows 0 to 9, and back up from 10 to
            // 0 would again draw 0 to 9; the cap adds row 10.
            if ((FLastDir ^ VerticalMask) == dir)
                caps |= swapped ? CapEnd : CapBegin;
            CapAdjust(caps, y1, y2, x, xinc);
            int y = (y1 + 32) >> 6;
            int ys = (y2 + 32) >> 6;
            const int round = xinc > 0 ? 32 : 0;
            if (y != ys) {
                x += (((y << 6) + round - y1) * xinc) >> 6;
                int firstX = x >> 16;
                int firstY = y;
                lastX = (x + (ys - y - 1) * xinc) >> 16;
                lastY = ys - 1;
                // First and last are meant in the direction of travel, while the loop runs
                // downwards in either case.
                if (swapped) {
                    std::swap(firstX, lastX);
                    std::swap(firstY, lastY);
                }
                // True for slopes below a quarter of a pixel per step, 1 << 14 being a quarter in
                // 16.16.
                const bool axisAligned = std::abs(xinc) < (1 << 14);
                if (FLastX > NoPixel) {
                    // The corner pixel was already drawn by the segment before, so it is left out
                    // here, at the bottom end if this segment travels upwards.
                    if (firstX == FLastX && firstY == FLastY) {
                        if (swapped) {
                            --ys;
                        } else {
                            ++y;
                            x += xinc;
                        }
                    } else if (FLastDir != dir
                        && (((axisAligned && FLastAxisAligned) && FLastX != firstX && FLastY != firstY)
                            || (std::abs(FLastX - firstX) > 1 || std::abs(FLastY - firstY) > 1))) {
                        if (swapped) {
                            ++ys;
                        } else {
                            --y;
                            x -= xinc;
                        }
                    } else if (FLastDir == dir && std::abs(FLastX - firstX) <= 1 && std::abs(FLastY - firstY) > 1) {
                        x += xinc >> 1;
                        lastX = swapped ? x >> 16 : (x + (ys - y - 1) * xinc) >> 16;
                    }
                }
                FLastDir = dir;
                FLastAxisAligned = axisAligned;
                do {
                    FPixels.Plot(x >> 16, y, FRgb);
                    x += xinc;
                } while (++y < ys);
            }
        } else {
            if (!dx)
                return;
            int dir = LeftToRight;
            bool swapped = false;
            if (x1 > x2) {
                swapped = true;
                std::swap(x1, x2);
                std::swap(y1, y2);
                caps = SwapCaps(caps);
                dir = RightToLeft;
            }
            const int yinc = FixedDiv(y2 - y1, x2 - x1);
            int y = y1 * 1024;
            if ((FLastDir ^ HorizontalMask) == dir)
                caps |= swapped ? CapEnd : CapBegin;
            // For (0,0) to (10,4) with both caps, yinc is 26214, the ends move to -32 and 672, and
            // x runs from 0 to 10. y starts at -13107 and the step below brings it to 13107, row
            // 0; at x = 10 it is 275247, which is row 4. Without caps the run would stop at x = 9.
            CapAdjust(caps, x1, x2, y, yinc);
            int x = (x1 + 32) >> 6;
            int xs = (x2 + 32) >> 6;
            const int round = yinc > 0 ? 32 : 0;
            if (x != xs) {
                // Moves y to the place where the first column is sampled: its middle for a rising
                // yinc, its left side otherwise.
                y += (((x << 6) + round - x1) * yinc) >> 6;
                int firstX = x;
                int firstY = y >> 16;
                lastX = xs - 1;
                lastY = (y + (xs - x - 1) * yinc) >> 16;
                if (swapped) {
                    std::swap(firstX, lastX);
                    std::swap(firstY, lastY);
                }
                const bool axisAligned = std::abs(yinc) < (1 << 14);
                if (FLastX > NoPixel) {
                    if (firstX == FLastX && firstY == FLastY) {
                        if (swapped) {
                            --xs;
                        } else {
                            ++x;
                            y += yinc;
                        }
                    } else if (FLastDir != dir
                        && (((axisAligned && FLastAxisAligned) && FLastX != firstX && FLastY != firstY)
                            || (std::abs(FLastX - firstX) > 1 || std::abs(FLastY - firstY) > 1))) {
                        if (swapped) {
                            ++xs;
                        } else {
                            --x;
                            y -= yinc;
                        }
                    } else if (FLastDir == dir && std::abs(FLastX - firstX) <= 1 && std::abs(FLastY - firstY) > 1) {
                        y += yinc >> 1;
                        lastY = swapped ? y >> 16 : (y + (xs - x - 1) * yinc) >> 16;
                    }
                }
                FLastDir = dir;
                FLastAxisAligned = axisAligned;
                do {
                    FPixels.Plot(x, y >> 16, FRgb);
                    y += yinc;
                } while (++x < xs);
            }
        }
        // A segment too short to fill a pixel leaves these as they were on entry, so the next one
        // is still fitted to the last pixel drawn.
        FLastX = lastX;
        FLastY = lastY;
    }

    TDirectPixels& FPixels;
    QRgb FRgb;
    double FXMin;
    double FXMax;
    double FYMin;
    double FYMax;
    // The direction is not reset together with the last pixel; it matters in Stroke for the
    // turning-back test even when FLastX is NoPixel.
    int FLastDir = LeftToRight;
    int FLastX = NoPixel;
    int FLastY = NoPixel;
    bool FLastAxisAligned = false;
};

} // namespace

// Gives the class from the unnamed namespace a nested name that TChartCanvas can hold by pointer.
struct TChartCanvas::TPixels : TDirectPixels {
    using TDirectPixels::TDirectPixels;
};

// The painter's image and clip are examined once for the canvas's whole life, so the clip,
// transform and render hints must be set before the canvas is made. The painter has to outlive it.
TChartCanvas::TChartCanvas(QPainter& painter)
    : FPainter(painter)
    , FPixels(std::make_unique<TPixels>(painter))
{
}

// Defined here because the unique_ptr needs the complete TPixels to delete it.
TChartCanvas::~TChartCanvas() = default;

bool TChartCanvas::Usable(const QColor& color) const
{
    return FPixels->Usable(color);
}

// Fills and outlines a closed polygon. Points above or below the image do not prevent direct
// drawing, since FillPolygon cuts to the image's rows.
void TChartCanvas::Polygon(const std::vector<QPoint>& points, const QColor& pen, const QColor& brush)
{
    const QSize size = FPixels->Size();
    bool direct = FPixels->Usable(pen) && FPixels->Usable(brush);
    // Edges reaching beyond the image's sides are cut there by the painter's
    // filling in its own way: such polygons stay with it.
    for (std::size_t i = 0; direct && i < points.size(); ++i)
        direct = points[i].x() >= 0 && points[i].x() <= size.width();
    if (!direct) {
        FPainter.save();
        FPainter.setPen(QPen(pen, 0));
        FPainter.setBrush(brush);
        FPainter.drawPolygon(points.data(), static_cast<int>(points.size()));
        FPainter.restore();
        return;
    }
    // The outline comes second because the fill also covers pixels that belong to it.
    FillPolygon(*FPixels, points, Opaque(brush));
    TCosmeticPen(*FPixels, Opaque(pen)).Path(points.data(), points.size(), true);
}

// Unlike DrawLines, this steps slanted lines itself as well. Both end pixels are drawn, so lines
// with an exclusive end must have been shortened before, as AddChartLine does.
void TChartCanvas::Lines(const std::vector<QLine>& lines, const QColor& color)
{
    if (!FPixels->Usable(color)) {
        DrawLines(FPainter, lines, color);
        return;
    }
    TCosmeticPen pen(*FPixels, Opaque(color));
    for (const QLine& line : lines)
        pen.Line(line.p1(), line.p2());
}

// Removes runs of equal neighbours in place. The first two points and the last are kept whatever
// they are, so at least three remain: A A A B B C becomes A A B C. Up to three points are left as
// they are.
void DropRepeatedChartPoints(std::vector<QPoint>& points)
{
    const std::size_t count = points.size();
    if (count <= 3)
        return;
    std::size_t kept = 2;
    for (std::size_t i = 2; i + 1 < count; ++i) {
        if (points[i] != points[kept - 1])
            points[kept++] = points[i];
    }
    points[kept++] = points[count - 1];
    points.resize(kept);
}

void DrawChartRects(
    QPainter& painter, const std::vector<QRect>& rects, const QColor& pen, const QColor& brush)
{
    DrawRects(painter, rects, pen, brush);
}

// Uses the painter's current pen with its style, which the dashed grid lines rely on, and leaves
// out the pixel at (x2, y2).
void DrawChartLine(QPainter& painter, int x1, int y1, int x2, int y2)
{
    QLine line;
    if (ChartLine(x1, y1, x2, y2, line))
        painter.drawLine(line);
}

// Sorts the shape into the list that fits it, so that many can be drawn in one go with
// DrawChartRects and DrawChartLines. Empty ones go into neither.
void AddChartRectangle(
    std::vector<QRect>& rects, std::vector<QLine>& thin, int left, int top, int right, int bottom)
{
    QRect rect;
    QLine line;
    switch (ChartRectangle(left, top, right, bottom, rect, line)) {
    case 1:
        rects.push_back(rect);
        break;
    case 2:
        thin.push_back(line);
        break;
    default:
        break;
    }
}

// Takes only the colours of the painter's pen and brush; the outline is solid and one pixel wide
// whatever the pen's style. A thin rectangle has no inside and gets the pen's colour alone.
void DrawChartRectangle(QPainter& painter, int left, int top, int right, int bottom)
{
    QRect rect;
    QLine line;
    const QColor pen = painter.pen().color();
    switch (ChartRectangle(left, top, right, bottom, rect, line)) {
    case 1:
        DrawRects(painter, std::span(&rect, 1), pen,
            painter.brush().style() == Qt::NoBrush ? QColor() : painter.brush().color());
        break;
    case 2:
        DrawLines(painter, std::span(&line, 1), pen);
        break;
    default:
        break;
    }
}

// ---- Grid

TMyChartGrid::TMyChartGrid(TMyChartAxis* axis)
    : FAxis(axis)
{
}

// A grid without an axis may be changed freely; there is nothing to redraw.
void TMyChartGrid::Changed()
{
    if (FAxis)
        FAxis->Changed();
}

void TMyChartGrid::SetColor(TColor color)
{
    if (FColor == color)
        return;
    FColor = color;
    Changed();
}

void TMyChartGrid::SetVisible(bool visible)
{
    if (FVisible == visible)
        return;
    FVisible = visible;
    Changed();
}

void TMyChartGrid::SetStyle(TPenStyle style)
{
    if (FStyle == style)
        return;
    FStyle = style;
    Changed();
}

// Copies the look only; the grid stays with its own axis, so the redraw reaches the right chart.
void TMyChartGrid::Assign(const TMyChartGrid& source)
{
    FVisible = source.FVisible;
    FColor = source.FColor;
    FStyle = source.FStyle;
    Changed();
}

void TMyChartGrid::PreparePen(QPainter& painter) const
{
    // Indexed by the value of TPenStyle, so the entries must keep that enum's order and a new
    // style needs an entry here.
    static constexpr std::array<Qt::PenStyle, 6> styles {
        Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
    QPen pen(ToQColor(FColor));
    pen.setStyle(styles[static_cast<std::size_t>(FStyle)]);
    painter.setPen(pen);
}

void TMyChartGrid::DrawVertGridLine(QPainter& painter, int x) const
{
    const TMyChart* chart = FAxis ? FAxis->MyChart() : nullptr;
    if (!FVisible || !chart)
        return;
    // Lines on or outside the frame are skipped, so the frame keeps its colour. With a width of
    // 320 and margins of 40 and 10, x from 41 to 309 is drawn.
    if (x <= chart->MarginLeft() || x >= chart->width() - chart->MarginRight())
        return;
    PreparePen(painter);
    DrawChartLine(painter, x, chart->MarginTop() + 1, x, chart->height() - chart->MarginBottom());
    // The painter is left with a black pen, not the caller's, so the caller has to set its pen
    // again before drawing on.
    painter.setPen(QPen(Qt::black));
}

void TMyChartGrid::DrawHorzGridLine(QPainter& painter, int y) const
{
    const TMyChart* chart = FAxis ? FAxis->MyChart() : nullptr;
    if (!FVisible || !chart)
        return;
    if (y <= chart->MarginTop() || y >= chart->height() - chart->MarginBottom())
        return;
    PreparePen(painter);
    DrawChartLine(painter, chart->MarginLeft() + 1, y, chart->width() - chart->MarginRight(), y);
    painter.setPen(QPen(Qt::black));
}

// ---- Axis

TMyChartAxis::TMyChartAxis()
    : FGrid(this)
{
    FLabelsFont = QGuiApplication::font();
    FLabelsFont.setPixelSize(11);
}

TMyChartAxis::~TMyChartAxis()
{
    // Series drawn against an axis that goes away fall back to the standard
    // axes instead of keeping a dangling link.
    if (FMyChart && !FMyChart->Destroying())
        FMyChart->AxisRemoved(this);
}

// Marks the buffered picture as stale and asks for a paint event. An axis without a chart, or with
// one being destroyed, stays silent.
void TMyChartAxis::Changed()
{
    if (FMyChart && !FMyChart->Destroying()) {
        FMyChart->SetChanged();
        FMyChart->update();
    }
}

bool TMyChartAxis::IsStandardAxis() const
{
    return FMyChart
        && (this == FMyChart->LeftAxis() || this == FMyChart->TopAxis()
            || this == FMyChart->RightAxis() || this == FMyChart->BottomAxis());
}

void TMyChartAxis::SetGrid(const TMyChartGrid& grid)
{
    FGrid.Assign(grid);
    Changed();
}

void TMyChartAxis::SetLabelsFont(const QFont& font)
{
    FLabelsFont = font;
    Changed();
}

void TMyChartAxis::SetVisible(bool visible)
{
    if (FVisible == visible)
        return;
    FVisible = visible;
    Changed();
}

void TMyChartAxis::SetHorizontal(bool horizontal)
{
    if (FHorizontal == horizontal)
        return;
    // The four standard axes have fixed places. The test stands before the assignment, so a
    // refused change leaves the axis as it was.
    if (IsStandardAxis())
        throw EMyChartException(QString::fromUtf16(SMyChartDefaultAxes));
    FHorizontal = horizontal;
    if (FMyChart) {
        // Series that used this axis in its old direction move to the standard axis of that
        // direction, as an axis cannot serve as horizontal and vertical at once.
        for (TMyChartSeries* series : FMyChart->Series()) {
            if (series->HorizAxis() == this && !FHorizontal)
                series->SetHorizAxis(FMyChart->BottomAxis());
            if (series->VertAxis() == this && FHorizontal)
                series->SetVertAxis(FMyChart->LeftAxis());
        }
    }
    Changed();
}

void TMyChartAxis::SetOtherSide(bool otherSide)
{
    if (FOtherSide == otherSide)
        return;
    if (IsStandardAxis())
        throw EMyChartException(QString::fromUtf16(SMyChartDefaultAxes));
    FOtherSide = otherSide;
    Changed();
}

// A bound written past the other one moves both, so that a stored range read
// bound by bound (the minimum first) arrives whole instead of crossed with the
// range the axis had before.
void TMyChartAxis::SetMin(double value)
{
    // With a range of 0 to 10, writing the minimum 20 moves both bounds to 20, and the maximum 30
    // then completes 20 to 30. SetMinMax ignores the call unless the axis is in manual mode.
    if (value != FMin)
        SetMinMax(value, value > FMax ? value : FMax);
}

void TMyChartAxis::SetMax(double value)
{
    if (value != FMax)
        SetMinMax(value < FMin ? value : FMin, value);
}

namespace {

// Returns whether the field changed, so that setters ask for a redraw only when there is something
// new to show.
template <typename T> bool StoreIfDifferent(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void TMyChartAxis::SetMinOffset(int value)
{
    if (StoreIfDifferent(FMinOffset, value))
        Changed();
}

void TMyChartAxis::SetMaxOffset(int value)
{
    if (StoreIfDifferent(FMaxOffset, value))
        Changed();
}

void TMyChartAxis::SetDateTime(bool value)
{
    if (StoreIfDifferent(FDateTime, value))
        Changed();
}

void TMyChartAxis::SetDateTimeFormat(const QString& value)
{
    if (StoreIfDifferent(FDateTimeFormat, value))
        Changed();
}

void TMyChartAxis::SetValueFormat(const QString& value)
{
    if (StoreIfDifferent(FValueFormat, value))
        Changed();
}

void TMyChartAxis::SetTickLength(int value)
{
    if (StoreIfDifferent(FTickLength, value))
        Changed();
}

void TMyChartAxis::SetMinorTickLength(int value)
{
    if (StoreIfDifferent(FMinorTickLength, value))
        Changed();
}

void TMyChartAxis::SetMinorTickCount(int value)
{
    if (StoreIfDifferent(FMinorTickCount, value))
        Changed();
}

void TMyChartAxis::SetLabelColor(TColor color)
{
    if (FLabelColor == color)
        return;
    FLabelColor = color;
    Changed();
}

void TMyChartAxis::SetStartPosition(int value)
{
    // A percentage of the axis's pixel length. Start and end are limited separately and not put in
    // order; CalcTicks takes the absolute difference.
    if (StoreIfDifferent(FStartPosition, std::clamp(value, 0, 100)))
        Changed();
}

void TMyChartAxis::SetEndPosition(int value)
{
    if (StoreIfDifferent(FEndPosition, std::clamp(value, 0, 100)))
        Changed();
}

void TMyChartAxis::SetAxisMode(TMyChartAxisMode mode)
{
    // Scaling to the visible points is for vertical axes only. Both checks come before the mode is
    // stored, so a refused mode changes nothing.
    if (FHorizontal && mode == amAutoMinMaxVisible)
        throw EMyChartException(QString::fromUtf16(SMyChartHorzVisible));
    if (FHorizontal && mode == amAutoMinMaxVisibleSymmetric)
        throw EMyChartException(QString::fromUtf16(SMyChartHorzVisibleSymmetric));
    if (!StoreIfDifferent(FAxisMode, mode))
        return;
    // The range is brought up to date first, so that the redraw already shows it.
    AutoScale();
    Changed();
}

void TMyChartAxis::SetAxisColor(TColor color)
{
    if (StoreIfDifferent(FAxisColor, color))
        Changed();
}

void TMyChartAxis::SetTickColor(TColor color)
{
    if (StoreIfDifferent(FTickColor, color))
        Changed();
}

void TMyChartAxis::SetFullLength(bool value)
{
    if (StoreIfDifferent(FFullLength, value))
        Changed();
}

// Writes the fields directly instead of using the setters, which would ask for a redraw each time
// and refuse or ignore some values depending on the mode.
void TMyChartAxis::Assign(const TMyChartAxis& source)
{
    if (&source == this)
        return;
    FVisible = source.FVisible;
    FLabelsFont = source.FLabelsFont;
    FGrid.FVisible = source.FGrid.FVisible;
    FGrid.FColor = source.FGrid.FColor;
    FGrid.FStyle = source.FGrid.FStyle;
    FMin = source.FMin;
    FMax = source.FMax;
    // A standard axis keeps its place.
    if (!IsStandardAxis()) {
        FHorizontal = source.FHorizontal;
        FOtherSide = source.FOtherSide;
    }
    FDateTime = source.FDateTime;
    FDateTimeFormat = source.FDateTimeFormat;
    FValueFormat = source.FValueFormat;
    FMinorTickCount = source.FMinorTickCount;
    FMinorTickLength = source.FMinorTickLength;
    FTickLength = source.FTickLength;
    FEndPosition = source.FEndPosition;
    FStartPosition = source.FStartPosition;
    // Relies on the visible modes standing last in the enum. Uses this axis's own direction, which
    // must therefore be settled above; a horizontal axis gets manual mode in place of a visible
    // one.
    FAxisMode = FHorizontal && source.FAxisMode >= amAutoMinMaxVisible ? amManualMinMax
                                                                       : source.FAxisMode;
    FMaxOffset = source.FMaxOffset;
    FMinOffset = source.FMinOffset;
    FTickColor = source.FTickColor;
    FAxisColor = source.FAxisColor;
    FFullLength = source.FFullLength;
    FLabelColor = source.FLabelColor;
    Changed();
}

void TMyChartAxis::SetMinMax(double min, double max)
{
    // In the automatic modes the range belongs to AutoScale, and values set from outside are
    // ignored.
    if (FAxisMode != amManualMinMax)
        return;
    if (CompareValue(min, FMin) == 0 && CompareValue(max, FMax) == 0)
        return;
    if (min <= max) {
        FMin = min;
        FMax = max;
    } else {
        FMin = max;
        FMax = min;
    }
    // Keeps a minimum width, so that a range set to a single value still leaves something to
    // divide by.
    if (CompareValue(FMax - FMin, 1e-10) < 0)
        FMax = FMin + 1e-10;
    // Visible ranges and the vertical axes that depend on them are renewed before the redraw is
    // asked for.
    if (FHorizontal)
        UpdateSeriesRanges();
    Changed();
}

// The length left between margins and offsets, for example 320 - 40 - 10 - 5 - 5 = 260. It turns
// negative when the chart is smaller than these, which Draw checks for.
int TMyChartAxis::PixelLength() const
{
    if (!FMyChart)
        return 0;
    if (FHorizontal)
        return FMyChart->width() - FMyChart->MarginLeft() - FMyChart->MarginRight() - FMinOffset
            - FMaxOffset;
    return FMyChart->height() - FMyChart->MarginTop() - FMyChart->MarginBottom() - FMinOffset
        - FMaxOffset;
}

TAxisMap TMyChartAxis::Map() const
{
    if (!FMyChart)
        throw EMyChartException(QString::fromUtf16(SMyChartNoChart));
    const int length = PixelLength();
    // Positions on a vertical axis are measured from the top, where the maximum lies, hence the
    // maximum's offset.
    const int origin
        = FHorizontal ? FMyChart->MarginLeft() + FMinOffset : FMyChart->MarginTop() + FMaxOffset;
    // For a height of 240, margins of 10 above and 30 below, no offsets and positions 0 and 100,
    // start is 10 and end is 210; a vertical axis then has its minimum at 210.
    const double start = length * FStartPosition / 100.0 + origin;
    const double end = length * FEndPosition / 100.0 + origin;
    // Horizontal axes grow to the right from the start position; vertical
    // ones grow upwards, their maximum at the start position from the top.
    return FHorizontal ? TAxisMap(FMin, FMax, start, end) : TAxisMap(FMin, FMax, end, start);
}

double TMyChartAxis::ChartToScreen2(double value) const
{
    return Map().Pixel(value);
}

// Builds the map anew for each call; code that converts many values should take Map() once, as
// Draw does.
int TMyChartAxis::ChartToScreen(double value) const
{
    return Map().ScreenPixel(value);
}

// Must run whenever a horizontal axis's range changes. The chain ends at the vertical axes,
// because AutoScale calls back here only for a horizontal axis.
void TMyChartAxis::UpdateSeriesRanges()
{
    if (!FMyChart)
        return;
    for (TMyChartSeries* series : FMyChart->Series()) {
        if (series->HorizAxis() != this)
            continue;
        series->UpdateVisibleRange();
        if (TMyChartAxis* vertical = series->VertAxis())
            vertical->AutoScale();
    }
}

// Fits the range to the series that use this axis, without asking for a redraw; SetAxisMode does
// that after calling it.
void TMyChartAxis::AutoScale()
{
    if (FAxisMode != amManualMinMax && FMyChart) {
        constexpr double Largest = std::numeric_limits<double>::max();
        const bool visibleOnly
            = FAxisMode == amAutoMinMaxVisible || FAxisMode == amAutoMinMaxVisibleSymmetric;
        double lo = Largest;
        double hi = -Largest;
        bool taken = false;
        for (const TMyChartSeries* series : FMyChart->Series()) {
            // Hidden and empty series, and those in the middle of an update, do not influence the
            // range.
            if (!series->Visible() || series->InUpdate() || series->Count() == 0)
                continue;
            if ((FHorizontal ? series->HorizAxis() : series->VertAxis()) != this)
                continue;
            if (visibleOnly) {
                // A negative index means that no point of the series is visible, so it has no
                // visible range to add.
                if (series->FirstVisibleIndex() < 0 || series->LastVisibleIndex() < 0)
                    continue;
                lo = std::min(lo, FHorizontal ? series->MinXVisible() : series->MinYVisible());
                hi = std::max(hi, FHorizontal ? series->MaxXVisible() : series->MaxYVisible());
            } else {
                lo = std::min(lo, FHorizontal ? series->MinX() : series->MinY());
                hi = std::max(hi, FHorizontal ? series->MaxX() : series->MaxY());
            }
            taken = true;
        }
        // Zero ends up in the middle: -3 to 5 becomes -5 to 5.
        if (taken && FAxisMode == amAutoMinMaxVisibleSymmetric) {
            const double half = std::max(std::fabs(lo), std::fabs(hi));
            lo = -half;
            hi = half;
        }
        if (taken) {
            if (lo < Largest && hi > -Largest
                && (CompareValue(lo, FMin) != 0 || CompareValue(hi, FMax) != 0)) {
                FMin = lo;
                FMax = hi;
            }
        } else {
            // With no series to go by, the range collapses to zero and is then widened below to
            // -0.01 to 0.01, or to a second either side for dates.
            FMin = 0;
            FMax = 0;
        }
        // A single value needs some room as well: 7 becomes 6.99 to 7.01.
        if (CompareValue(FMax - FMin, 1e-10) < 0) {
            const double widen = FDateTime ? OneSecond : 0.01;
            FMin -= widen;
            FMax += widen;
        }
    }
    // Runs in manual mode too, so calling AutoScale on a horizontal axis also refreshes the series
    // and their vertical axes.
    if (FHorizontal)
        UpdateSeriesRanges();
}

bool TMyChartAxis::GetPaddedRange(double& lo, double& hi) const
{
    if (!FMyChart || FMyChart->Destroying())
        return false;
    const double width = PixelLength() * double(FEndPosition - FStartPosition) / 100.0;
    if (CompareValue(width, 0) == 0)
        return false;
    // Extends the range over the offset strips at the axis's scale. For 0 to 100 on 200 pixels,
    // offsets of 10 and 20 pixels give -5 to 110. When false is returned, lo and hi are untouched.
    lo = FMin - (FMax - FMin) * FMinOffset / width;
    hi = FMax + (FMax - FMin) * FMaxOffset / width;
    return true;
}

QString TMyChartAxis::FormatLabel(double value) const
{
    if (FDateTime)
        return FormatDateTime(FDateTimeFormat, value, ChartFormatSettings());
    return FormatFloat(FValueFormat, value);
}

// Finds a step whose labels do not run into each other: it starts with as many ticks as labels fit
// and lowers the count until one step is as long as a label.
TNiceScale TMyChartAxis::CalcTicks(QPainter& painter, double min, double max) const
{
    const int length = MulDiv(PixelLength(), std::abs(FEndPosition - FStartPosition), 100);
    const QFontMetrics metrics = painter.fontMetrics();
    int labelSize = 0;
    if (FHorizontal) {
        const QString extra = QStringLiteral("W1");
        // Three sample labels stand for all of them. The quarter of the sum tends to need more
        // digits than the bounds, as 2.5 does for 0 to 10. The extra characters leave a gap
        // between neighbours.
        for (const double value : {min, max, (min + max) / 4})
            labelSize = std::max(labelSize, metrics.horizontalAdvance(FormatLabel(value) + extra));
    } else {
        labelSize = static_cast<int>(std::nearbyint(metrics.height() * 1.2));
    }
    labelSize = std::max(labelSize, 1);
    // A length of 300 with labels of 60 gives 6 ticks. The lower limit of 2 keeps the scale
    // functions from dividing by zero.
    int ticks = std::max(length / labelSize + 1, 2);
    const TAxisMap map = Map();
    TNiceScale scale;
    for (;;) {
        scale = FDateTime ? CalcNiceDateTimeScale(ticks, min, max) : CalcNiceScale(ticks, min, max);
        const int first = map.ScreenPixel(scale.First);
        const int next = map.ScreenPixel(scale.First + scale.Step);
        // Vertical pixels decrease as values grow, so the difference is taken the other way round.
        const int stepPixels = FHorizontal ? next - first : first - next;
        if (stepPixels >= labelSize)
            break;
        --ticks;
        // Leaves before the scale functions could be called with a single tick; the step found
        // last is then used even if its labels are closer than wished.
        if (ticks <= 2)
            break;
    }
    return scale;
}

// Draws outwards from the pixel next to the axis line. drawLine includes both ends, so a length of
// 5 below bottom = 210 covers rows 211 to 215. The pen is the caller's, and the axis must have a
// chart.
void TMyChartAxis::DrawTick(QPainter& painter, int at, int length) const
{
    if (length <= 0)
        return;
    const int ml = FMyChart->MarginLeft();
    const int mt = FMyChart->MarginTop();
    const int right = FMyChart->width() - FMyChart->MarginRight();
    const int bottom = FMyChart->height() - FMyChart->MarginBottom();
    if (FHorizontal) {
        if (FOtherSide)
            painter.drawLine(at, mt - length, at, mt - 1);
        else
            painter.drawLine(at, bottom + 1, at, bottom + length);
    } else {
        if (FOtherSide)
            painter.drawLine(right + 1, at, right + length, at);
        else
            painter.drawLine(ml - length, at, ml - 1, at);
    }
}

void TMyChartAxis::Draw(QPainter& painter) const
{
    if (!FVisible || !FMyChart || PixelLength() <= 0)
        return;
    painter.setFont(FLabelsFont);
    const QFontMetrics metrics = painter.fontMetrics();
    const int ml = FMyChart->MarginLeft();
    const int mt = FMyChart->MarginTop();
    const int right = FMyChart->width() - FMyChart->MarginRight();
    const int bottom = FMyChart->height() - FMyChart->MarginBottom();
    const TAxisMap map = Map();
    const QPen tickPen(ToQColor(FTickColor));
    const TNiceScale scale = CalcTicks(painter, FMin, FMax);
    // The first tick may lie below FMin. It gets no label then, but its minor ticks can already
    // fall inside the range.
    double tick = scale.First;
    for (int drawn = 0; drawn < MaxTicksDrawn && CompareValue(tick, FMax) <= 0; ++drawn) {
        if (FMinorTickCount > 0) {
            painter.setPen(tickPen);
            for (int i = 1; i <= FMinorTickCount; ++i) {
                // Divides the step evenly: with step 10 and 4 minor ticks they stand at 2, 4, 6
                // and 8 after the tick.
                const double value = tick + scale.Step * i / (FMinorTickCount + 1);
                if (FMin <= value && value <= FMax)
                    DrawTick(painter, map.ScreenPixel(value), FMinorTickLength);
            }
        }
        // The tolerant comparison keeps a tick that rounding has put a hair below the minimum.
        if (CompareValue(tick, FMin) >= 0) {
            const QString text = FormatLabel(tick);
            const int cx = metrics.horizontalAdvance(text);
            const int cy = metrics.height();
            painter.setPen(tickPen);
            const int at = map.ScreenPixel(tick);
            DrawTick(painter, at, FTickLength);
            if (FHorizontal)
                FGrid.DrawVertGridLine(painter, at);
            else
                FGrid.DrawHorzGridLine(painter, at);
            QPoint corner;
            if (FHorizontal)
                corner = FOtherSide ? QPoint(at - cx / 2, mt - FTickLength - cy - 2)
                                    : QPoint(at - cx / 2, bottom + FTickLength + 3);
            else
                corner = FOtherSide ? QPoint(right + FTickLength + 3, at - cy / 2)
                                    : QPoint(ml - FTickLength - cx - 2, at - cy / 2);
            // Set after the grid line, which leaves a black pen behind.
            painter.setPen(ToQColor(FLabelColor));
            // corner is the text's top left, while drawText wants the baseline, hence the ascent.
            painter.drawText(corner.x(), corner.y() + metrics.ascent(), text);
        }
        const double next = tick + scale.Step;
        if (!(next > tick))
            break; // a step lost beside a huge value would never end
        tick = next;
    }
    // Drawn after the ticks and grid lines, so the axis line lies over them.
    painter.setPen(ToQColor(FAxisColor));
    if (FHorizontal) {
        const int y = FOtherSide ? mt : bottom;
        if (FFullLength)
            DrawChartLine(painter, 0, y, FMyChart->width(), y);
        else
            DrawChartLine(painter, map.ScreenPixel(FMin), y, map.ScreenPixel(FMax), y);
    } else {
        const int x = FOtherSide ? right : ml;
        if (FFullLength)
            DrawChartLine(painter, x, 0, x, FMyChart->height());
        else
            DrawChartLine(painter, x, map.ScreenPixel(FMin), x, map.ScreenPixel(FMax));
    }
}

void TMyChartAxis::ChangeScale(int m, int d)
{
    // A QFont is sized either in pixels or in points, and the unused one reads as not positive;
    // the font keeps its kind of size. The limit of 1 avoids a pixel size of zero.
    if (FLabelsFont.pixelSize() > 0)
        FLabelsFont.setPixelSize(std::max(1, MulDiv(FLabelsFont.pixelSize(), m, d)));
    else if (FLabelsFont.pointSizeF() > 0)
        FLabelsFont.setPointSizeF(FLabelsFont.pointSizeF() * m / d);
    FMinOffset = MulDiv(FMinOffset, m, d);
    FMaxOffset = MulDiv(FMaxOffset, m, d);
    Changed();
}

// ---- Axes

TMyChartAxis* TMyChartAxes::Insert(int index)
{
    TMyChartAxis* axis = TStreamedCollection<TMyChartAxis>::Insert(index);
    // Without this link a new axis could neither find its margins nor ask for a redraw.
    axis->FMyChart = FMyChart;
    return axis;
}

void TMyChartAxes::Assign(const TMyChartAxes& source)
{
    // Clearing would otherwise empty the source before it is copied.
    if (&source == this)
        return;
    Clear();
    for (const auto& axis : source)
        Add()->Assign(*axis);
}

// ---- Functions

TMyChartFunc::TMyChartFunc(QObject* owner)
    : TComponent(owner)
{
}

TMyChartFunc::~TMyChartFunc()
{
    // Takes this function out of its series, which would otherwise keep a pointer to a destroyed
    // object.
    SetParentSeries(nullptr);
    SetDataSource(nullptr);
}

void TMyChartFunc::Repaint()
{
    if (FParentSeries && FParentSeries->MyChart()) {
        FParentSeries->MyChart()->SetChanged();
        FParentSeries->MyChart()->update();
    }
}

namespace {

// Floating-point settings count as changed beyond a thousandth.
bool StoreIfMoved(double& field, double value)
{
    if (std::fabs(field - value) <= 0.001)
        return false;
    field = value;
    return true;
}

} // namespace

void TMyChartFunc::SetPeriod(double value)
{
    if (StoreIfMoved(FPeriod, value))
        Repaint();
}

void TMyChartFunc::SetColor(TColor color)
{
    if (StoreIfDifferent(FColor, color))
        Repaint();
}

void TMyChartFunc::SetPenWidth(double value)
{
    if (StoreIfMoved(FPenWidth, value))
        Repaint();
}

void TMyChartFunc::SetShowLastValueMark(bool value)
{
    if (StoreIfDifferent(FShowLastValueMark, value))
        Repaint();
}

void TMyChartFunc::SetParentSeries(TMyChartSeries* series)
{
    if (series == FParentSeries)
        return;
    // The old series may hold another function by now; its link is cleared only if it still leads
    // here.
    if (FParentSeries && FParentSeries->FFunc == this)
        FParentSeries->FFunc = nullptr;
    FParentSeries = series;
    if (series)
        series->FFunc = this;
    Repaint();
}

// Only the pointer is kept: the source series gets no link back to this function, unlike the
// parent series.
void TMyChartFunc::SetDataSource(TMyChartSeries* series)
{
    if (series == FDataSource)
        return;
    FDataSource = series;
    Repaint();
}

void TMyChartFunc::Clear()
{
    if (FParentSeries)
        FParentSeries->Clear();
}

// ---- Chart

TMyChart::TMyChart(QWidget* parent)
    : QWidget(parent)
{
    // The picture covers every pixel: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    FLeftAxis = FAxes.Add();
    FTopAxis = FAxes.Add();
    // The fields are written directly, because SetHorizontal and SetOtherSide refuse to change a
    // standard axis.
    FTopAxis->FHorizontal = true;
    FTopAxis->FOtherSide = true;
    FRightAxis = FAxes.Add();
    FRightAxis->FOtherSide = true;
    FBottomAxis = FAxes.Add();
    FBottomAxis->FHorizontal = true;
    FLeftAxis->FVisible = true;
    FBottomAxis->FVisible = true;
    resize(320, 240);
}

TMyChart::~TMyChart()
{
    // Set before anything else, so that axes and series being taken apart do not call back into
    // the chart.
    FDestroying = true;
    // The series live on with their owners; they only leave the chart.
    const QList<QPointer<TMyChartSeries>> series = FSeries;
    // Goes over a copy, since RemoveSeries takes entries out of FSeries. Entries whose series is
    // already destroyed read as null and are passed over.
    for (auto it = series.rbegin(); it != series.rend(); ++it)
        if (*it)
            (*it)->SetMyChart(nullptr);
    FSeries.clear();
}

namespace {

// Serves the colours as well as the margins; both are held as int.
bool StoreMargin(int& field, int value, TMyChart& chart)
{
    if (field == value)
        return false;
    field = value;
    chart.SetChanged();
    return true;
}

} // namespace

void TMyChart::SetMarginLeft(int value)
{
    StoreMargin(FMarginLeft, value, *this);
}

void TMyChart::SetMarginRight(int value)
{
    StoreMargin(FMarginRight, value, *this);
}

void TMyChart::SetMarginTop(int value)
{
    StoreMargin(FMarginTop, value, *this);
}

void TMyChart::SetMarginBottom(int value)
{
    StoreMargin(FMarginBottom, value, *this);
}

void TMyChart::SetColor(TColor color)
{
    StoreMargin(FColor, color, *this);
}

void TMyChart::SetBorderColor(TColor color)
{
    StoreMargin(FBorderColor, color, *this);
}

void TMyChart::SetFrameColor(TColor color)
{
    StoreMargin(FFrameColor, color, *this);
}

// Copies the settings into the existing axis; the axis object stays the same, so series pointing
// to it are unaffected. The next three setters do likewise.
void TMyChart::SetLeftAxis(const TMyChartAxis& axis)
{
    FLeftAxis->Assign(axis);
    SetChanged();
}

void TMyChart::SetTopAxis(const TMyChartAxis& axis)
{
    FTopAxis->Assign(axis);
    SetChanged();
}

void TMyChart::SetRightAxis(const TMyChartAxis& axis)
{
    FRightAxis->Assign(axis);
    SetChanged();
}

void TMyChart::SetBottomAxis(const TMyChartAxis& axis)
{
    FBottomAxis->Assign(axis);
    SetChanged();
}

void TMyChart::SetCustomAxes(const TMyChartAxes& axes)
{
    FCustomAxes.Assign(axes);
    SetChanged();
}

// May return null for a series that was destroyed without leaving the chart, and the index must be
// in range. Positions can differ from those in Series(), which leaves such entries out.
TMyChartSeries* TMyChart::GetSeries(int index) const
{
    return FSeries.at(index).data();
}

// Returns a separate list, so callers can add or remove series while they go through it.
QList<TMyChartSeries*> TMyChart::Series() const
{
    QList<TMyChartSeries*> list;
    list.reserve(FSeries.size());
    for (const QPointer<TMyChartSeries>& series : FSeries)
        if (series)
            list.append(series.data());
    return list;
}

QList<TMyChartAxis*> TMyChart::AllAxes() const
{
    QList<TMyChartAxis*> axes {FLeftAxis, FTopAxis, FRightAxis, FBottomAxis};
    for (const auto& axis : FCustomAxes)
        axes.append(axis.get());
    return axes;
}

bool TMyChart::IsPropertyStored(const TPropertyInfo& property) const
{
    // Qt numbers inherited properties first, so this selects those added above QWidget and leaves
    // out the widget's own.
    return property.Property.propertyIndex() >= QWidget::staticMetaObject.propertyCount();
}

QList<TStreamable*> TMyChart::StreamChildren() const
{
    QList<TStreamable*> children;
    // Takes only series owned by the chart or by the chart's own parent; a series owned elsewhere
    // is not listed as a child.
    for (TMyChartSeries* series : Series())
        if (series->parent() == this || (parent() && series->parent() == parent()))
            children.append(series);
    return children;
}

// Takes ownership only of a series, which then belongs to the chart as its Qt parent. Any other
// child gives null and is destroyed with the unique_ptr.
TStreamable* TMyChart::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    auto* series = dynamic_cast<TMyChartSeries*>(child.get());
    if (!series)
        return nullptr;
    child.release();
    series->setParent(this);
    series->SetMyChart(this);
    return series;
}

TStreamable* TMyChart::FindStreamChild(const QString& name) const
{
    for (TMyChartSeries* series : Series())
        if (series->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return series;
    return nullptr;
}

void TMyChart::AddSeries(TMyChartSeries* series)
{
    FSeries.append(series);
    series->FMyChart = this;
}

void TMyChart::RemoveSeries(TMyChartSeries* series)
{
    // Entries of destroyed series are swept out at the same time. A series that is not in the
    // chart changes nothing further.
    FSeries.removeAll(nullptr);
    const qsizetype index = FSeries.indexOf(series);
    if (index < 0)
        return;
    FSeries.removeAt(index);
    series->FMyChart = nullptr;
    SetChanged();
}

void TMyChart::AxisRemoved(TMyChartAxis* axis)
{
    for (TMyChartSeries* series : Series()) {
        if (series->FHorizAxis == axis)
            series->SetHorizAxis(nullptr);
        if (series->FVertAxis == axis)
            series->SetVertAxis(nullptr);
    }
}

// Scales pixel sizes by m / d, for example a margin of 40 by 144 / 96 to 60. Equal values need no
// work, and a zero divisor is ignored.
void TMyChart::ChangeScale(int m, int d)
{
    if (m == d || d == 0)
        return;
    for (TMyChartAxis* axis : AllAxes())
        axis->ChangeScale(m, d);
    FMarginLeft = MulDiv(FMarginLeft, m, d);
    FMarginRight = MulDiv(FMarginRight, m, d);
    FMarginTop = MulDiv(FMarginTop, m, d);
    FMarginBottom = MulDiv(FMarginBottom, m, d);
    SetChanged();
    update();
}

void TMyChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SetChanged();
}

void TMyChart::DrawPicture(QPainter& painter)
{
    const int cw = width();
    const int ch = height();
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(ToQColor(FBorderColor));
    painter.setBrush(ToQColor(FColor));
    DrawChartRectangle(painter, 0, 0, cw, ch);
    const int plotRight = cw - FMarginRight;
    const int plotBottom = ch - FMarginBottom;
    // With no room for the plot, only the background and border are drawn.
    if (plotRight + 1 <= FMarginLeft || plotBottom + 1 <= FMarginTop)
        return;
    // The plot's inside already has the chart's colour: only its frame is drawn.
    painter.setPen(ToQColor(FFrameColor));
    painter.setBrush(Qt::NoBrush);
    // The helper leaves out right and bottom, so one is added to put the frame on plotRight and
    // plotBottom themselves.
    DrawChartRectangle(painter, FMarginLeft, FMarginTop, plotRight + 1, plotBottom + 1);
    for (const TMyChartAxis* axis : {FLeftAxis, FBottomAxis, FTopAxis, FRightAxis})
        axis->Draw(painter);
    for (const auto& axis : FCustomAxes)
        axis->Draw(painter);
    const QList<TMyChartSeries*> series = Series();
    // The marks are drawn before the clip is set, so they may reach into the margins. Only a last
    // value within the vertical axis's range gets one.
    for (const TMyChartSeries* one : series) {
        const TMyChartAxis* vertical = one->VertAxis();
        if (!one->Visible() || !one->ShowLastValueMark() || one->Count() == 0 || !vertical)
            continue;
        const double value = one->GetClose(one->Count() - 1);
        if (vertical->Min() <= value && value <= vertical->Max())
            one->DrawLastValueMark(painter, one->Color(), value);
    }
    painter.save();
    // Exactly the inside of the frame: with margins of 40 and 10 and a width of 320, columns 41 to
    // 309. Set after the axes, whose labels lie outside it.
    painter.setClipRect(QRect(
        FMarginLeft + 1, FMarginTop + 1, plotRight - FMarginLeft - 1, plotBottom - FMarginTop - 1));
    try {
        for (TMyChartSeries* one : series) {
            if (!one->Visible())
                continue;
            // A function that draws itself replaces the drawing of its series.
            if (TMyChartFunc* func = one->Func(); func && func->UsesFunctionDraw())
                func->FunctionDraw(painter);
            else
                one->Draw(painter);
        }
    } catch (...) {
        // The saved state is given back before the exception travels on, so save and restore stay
        // paired.
        painter.restore();
        throw;
    }
    painter.restore();
}

void TMyChart::RenderTo(QImage& image)
{
    // A null image takes the widget's pixel ratio, any other keeps its own. At ratio 1.5 a chart
    // of 320 by 240 needs 480 by 360 pixels, and an image of another size is replaced.
    const qreal ratio = image.isNull() ? devicePixelRatioF() : image.devicePixelRatio();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (image.size() != pixels) {
        image = QImage(pixels, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
    }
    ++FPictureCount;
    QPainter painter(&image);
    DrawPicture(painter);
}

void TMyChart::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (FChanged || FBuf.size() != pixels || FBuf.devicePixelRatio() != ratio) {
        // Cleared before drawing, so that a change made meanwhile counts for the next paint, and a
        // picture that fails is not tried again until something changes.
        FChanged = false;
        if (FBuf.size() != pixels || FBuf.devicePixelRatio() != ratio) {
            FBuf = QImage(pixels, QImage::Format_RGB32);
            // RenderTo reads the ratio from the image, so it has to be set before the call.
            FBuf.setDevicePixelRatio(ratio);
        }
        // Exceptions must not pass through Qt's event handling. After a failure the buffer is
        // shown with whatever was drawn up to then.
        try {
            RenderTo(FBuf);
        } catch (const std::exception& e) {
            qWarning("The chart could not be drawn: %s", e.what());
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FBuf);
}
