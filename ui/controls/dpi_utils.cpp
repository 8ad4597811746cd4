/*
 * Scales lengths and pictures from the design density to the screen's, and draws the small arrow
 * glyphs for drop-down buttons. ResampleImage does the picture work in two passes, across and then
 * down, using weights that AxisTaps computes once per axis; ResizePngImage and ResizePicture apply
 * it to the graphic classes. The arrow glyphs are kept in shared images that stay null until
 * CreateDropDownArrowGlyphs has run.
 */
#include <ui/controls/dpi_utils.h>

#include <ui/controls/graphics.h>
#include <ui/controls/visual_styles.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <vector>

int ScreenDPI()
{
    // The cast also fails when there is no application object at all, so callers without a GUI get
    // unscaled sizes.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return DesignDPI;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return DesignDPI;
    return qRound(screen->logicalDotsPerInch());
}

int ScaleToScreenDPI(int n, int dpi)
{
    if (dpi == DesignDPI)
        return n;
    // Doubles keep the product from overflowing int, and llround rounds halves away from zero:
    // with a DesignDPI of 96, 5 at 144 dpi is 7.5 and gives 8, and -5 gives -8.
    return static_cast<int>(std::llround(static_cast<double>(n) * dpi / DesignDPI));
}

int ScaleToScreenDPI(int n)
{
    return ScaleToScreenDPI(n, ScreenDPI());
}

namespace {

// Keys' cubic convolution kernel with a = -0.5.
double CubicKernel(double x)
{
    x = std::fabs(x);
    // The curve is 1 at distance 0, passes through 0 at 1 and ends at 0 at 2. Between 1 and 2 it
    // is negative (-0.0625 at 1.5), which is why results can overshoot the source's range.
    if (x < 1.0)
        return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0)
        return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

// One source pixel's share in a target pixel; the index is already clamped to the source.
struct TTap {
    int Index;
    float Weight;
};

// For every target pixel along one axis, the source pixels it takes and
// their weights. When shrinking the kernel is widened by the scale, so every
// source pixel counts; source indices past an edge repeat the edge pixel.
std::vector<std::vector<TTap>> AxisTaps(int sourceSize, int targetSize)
{
    const double scale = static_cast<double>(sourceSize) / targetSize;
    const double support = std::max(scale, 1.0);
    const double radius = 2.0 * support;
    std::vector<std::vector<TTap>> taps(static_cast<size_t>(targetSize));
    for (int i = 0; i < targetSize; ++i) {
        // Pixel centres lie at half positions, hence the two 0.5 terms. Shrinking 32 to 16 gives
        // scale 2 and radius 4: target pixel 0 has its centre at 0.5 and takes source pixels -3 to
        // 4, of which -3 to -1 read pixel 0.
        const double center = (i + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::ceil(center - radius));
        const int last = static_cast<int>(std::floor(center + radius));
        double sum = 0.0;
        auto& row = taps[static_cast<size_t>(i)];
        for (int j = first; j <= last; ++j) {
            const double weight = CubicKernel((j - center) / support);
            // At equal sizes only the pixel itself has a weight, so the picture passes through
            // unchanged.
            if (weight == 0.0)
                continue;
            row.push_back({std::clamp(j, 0, sourceSize - 1), static_cast<float>(weight)});
            sum += weight;
        }
        // Makes the weights add up to 1, so an area of one colour keeps that colour and
        // brightness.
        if (sum != 0.0)
            for (TTap& tap : row)
                tap.Weight = static_cast<float>(tap.Weight / sum);
    }
    return taps;
}

} // namespace

QImage ResampleImage(const QImage& source, int width, int height)
{
    // A null source or an empty target gives a null image; AxisTaps divides by the target size and
    // must not see zero.
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    // With premultiplied colours, fully transparent pixels add nothing to the sums, so no hidden
    // colour bleeds into the edges.
    const QImage input = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sourceWidth = input.width();
    const int sourceHeight = input.height();
    const auto columns = AxisTaps(sourceWidth, width);
    const auto rows = AxisTaps(sourceHeight, height);

    // Horizontal pass into floats (four channels a pixel), then vertical.
    std::vector<float> between(static_cast<size_t>(width) * sourceHeight * 4);
    for (int y = 0; y < sourceHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(input.constScanLine(y));
        float* out = &between[static_cast<size_t>(y) * width * 4];
        for (int x = 0; x < width; ++x, out += 4) {
            float a = 0, r = 0, g = 0, b = 0;
            for (const TTap& tap : columns[static_cast<size_t>(x)]) {
                const QRgb pixel = line[tap.Index];
                a += tap.Weight * qAlpha(pixel);
                r += tap.Weight * qRed(pixel);
                g += tap.Weight * qGreen(pixel);
                b += tap.Weight * qBlue(pixel);
            }
            out[0] = a;
            out[1] = r;
            out[2] = g;
            out[3] = b;
        }
    }
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    const auto toByte = [](float value, int limit) {
        return std::clamp(static_cast<int>(std::lround(value)), 0, limit);
    };
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (const TTap& tap : rows[static_cast<size_t>(y)]) {
                // Tap indexes are rows here; x is already a target column.
                const float* in = &between[(static_cast<size_t>(tap.Index) * width + x) * 4];
                a += tap.Weight * in[0];
                r += tap.Weight * in[1];
                g += tap.Weight * in[2];
                b += tap.Weight * in[3];
            }
            // The cubic kernel overshoots; a premultiplied colour never exceeds its alpha.
            const int alpha = toByte(a, 255);
            line[x] = qRgba(toByte(r, alpha), toByte(g, alpha), toByte(b, alpha), alpha);
        }
    }
    return result;
}

void ResizePngImage(TPngImage& png, int width, int height)
{
    png.SetImage(ResampleImage(png.Image(), width, height));
}

void ResizePicture(TPicture& picture, int width, int height)
{
    TGraphic* graphic = picture.Graphic();
    // An absent or empty graphic has nothing to scale and is left as it is.
    if (!graphic || graphic->GetEmpty())
        return;
    if (auto* png = dynamic_cast<TPngImage*>(graphic)) {
        ResizePngImage(*png, width, height);
        return;
    }
    if (const auto* gif = dynamic_cast<const TGifImage*>(graphic)) {
        // Only the first frame is kept, so an animated picture becomes a still PNG. The resampled
        // image is made before SetGraphic replaces the graphic it was read from.
        picture.SetGraphic(std::make_unique<TPngImage>(ResampleImage(gif->FirstFrame(), width, height)));
        return;
    }
    // Any other graphic is drawn into a bitmap first; a bitmap keeps its
    // transparency setting.
    QImage drawn;
    bool transparent = false;
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(graphic)) {
        drawn = bitmap->Image();
        transparent = bitmap->Transparent;
    } else {
        drawn = QImage(graphic->GetWidth(), graphic->GetHeight(), QImage::Format_RGB32);
        // The new image's memory is uninitialised and RGB32 has no transparency, so whatever the
        // graphic leaves undrawn comes out white.
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        graphic->Draw(painter, drawn.rect());
    }
    auto resized = std::make_unique<TBitmap>(ResampleImage(drawn, width, height));
    resized->Transparent = transparent;
    picture.SetGraphic(std::move(resized));
}

namespace {

QImage& NormalGlyph()
{
    static QImage glyph;
    return glyph;
}

QImage& DisabledGlyph()
{
    static QImage glyph;
    return glyph;
}

} // namespace

QImage MakeDropDownArrowGlyph(int a, const QColor& color)
{
    // A negative size counts as 0 and gives a single pixel. For a = 2 the glyph is 5 x 3, with
    // rows of 5, 3 and 1 pixels.
    a = std::max(a, 0);
    QImage glyph(2 * a + 1, a + 1, QImage::Format_ARGB32);
    glyph.fill(Qt::transparent);
    // The arrow is fully opaque, whatever alpha the given colour has.
    const QRgb pixel = color.rgb() | 0xff000000u;
    // Row y of the triangle (0,0)-(A,A)-(2A,0) runs from x = y to 2A - y.
    for (int y = 0; y <= a; ++y) {
        auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
        for (int x = y; x <= 2 * a - y; ++x)
            line[x] = pixel;
    }
    return glyph;
}

void CreateDropDownArrowGlyphs()
{
    // The halving is an integer division after scaling: with a DesignDPI of 96, 5 gives a = 2
    // there, and at 144 dpi 8 gives a = 4, a glyph of 9 x 5.
    const int a = ScaleToScreenDPI(5) / 2;
    const QPalette palette = QGuiApplication::palette();
    const bool styled = ActiveStyleName() != QLatin1String(SystemStyleName);
    // Each glyph is made only while its image is null, so repeated calls are cheap and keep the
    // colours and size of the first one.
    if (NormalGlyph().isNull())
        NormalGlyph() = MakeDropDownArrowGlyph(
            a, styled ? palette.color(QPalette::Active, QPalette::ButtonText) : palette.color(QPalette::Active, QPalette::WindowText));
    if (DisabledGlyph().isNull())
        DisabledGlyph() = MakeDropDownArrowGlyph(
            a, styled ? palette.color(QPalette::Disabled, QPalette::ButtonText) : palette.color(QPalette::Disabled, QPalette::WindowText));
}

const QImage& DropDownArrowGlyph()
{
    // The reference is to the shared image itself, so a caller that holds it from before the
    // glyphs were made sees them afterwards.
    return NormalGlyph();
}

const QImage& DropDownArrowGlyphDisabled()
{
    return DisabledGlyph();
}
