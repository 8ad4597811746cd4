#include <ui/trading/market_grid_cells.h>

#include <market/price_history.h>
#include <model/betting_math.h>
#include <model/clock.h>
#include <model/contender.h>
#include <model/number_format.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/dpi_utils.h>
#include <ui/controls/paint_utils.h>
#include <ui/controls/visual_styles.h>
#include <ui/trading/green_up_button.h>
#include <ui/trading/market_grid.h>
#include <ui/trading/pic_manager.h>

#include <QGlyphRun>
#include <QCache>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

// Colours written red, green, blue.
constexpr TColor BorderColor = clSilver;
constexpr TColor HoverNameColor = RGBColor(0x7B, 0x98, 0xAB);
constexpr TColor PressedBackColor = RGBColor(0x7B, 0x98, 0xAB);
constexpr TColor PressedLayColor = RGBColor(0xC8, 0xA5, 0xB7);
constexpr TColor SPButtonBorder = RGBColor(0x66, 0x66, 0x66);
constexpr double MinTextContrast = 4.5;

const QString& PLPattern()
{
    static const QString pattern = QStringLiteral("0.00");
    return pattern;
}

double LinearChannel(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    return 0.2126 * LinearChannel(RedOf(rgb)) + 0.7152 * LinearChannel(GreenOf(rgb))
        + 0.0722 * LinearChannel(BlueOf(rgb));
}

// Latin text, which the font's own glyphs draw without shaping.
bool IsPlainText(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u >= 0x250)
            return false;
    }
    return true;
}

// A text of a cell, laid out once for its measuring and its drawing. Plain
// Latin text goes straight to the font's glyphs, each character's glyph and
// advance looked up once per paint: the grid draws hundreds of short texts at
// every price refresh, and shaping is what costs. Any other text, or one with
// a character the font lacks, goes through Qt's layout.
class TCellText {
public:
    TCellText(const QString& text, const TCellFont& font)
        : FText(text)
        , FFont(font)
    {
        FFast = FFont.Raw.isValid() && IsPlainText(text);
        if (FFast) {
            FGlyphs.resize(text.size());
            FPositions.resize(text.size());
            qreal x = 0;
            for (qsizetype i = 0; i < text.size() && FFast; ++i) {
                qreal advance = 0;
                FGlyphs[i] = FFont.Glyph(text[i].unicode(), advance);
                FFast = FGlyphs[i] != 0;
                FPositions[i] = QPointF(x, 0);
                x += advance;
            }
            FWidth = qRound(x);
        }
        if (!FFast)
            FWidth = FFont.Metrics.horizontalAdvance(text);
    }
    int Width() const { return FWidth; }
    // With the text's top-left corner at (x, top), in the painter's pen.
    void Draw(QPainter& canvas, int x, int top) const
    {
        const QPen& pen = canvas.pen();
        if (pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern
            && DrawCopy(canvas, x, top, pen.color()))
            return;
        DrawGlyphs(canvas, x, top);
    }
    // In `color`, which becomes the painter's pen where the text is not
    // copied.
    void Draw(QPainter& canvas, int x, int top, const QColor& color) const
    {
        if (DrawCopy(canvas, x, top, color))
            return;
        canvas.setPen(color);
        DrawGlyphs(canvas, x, top);
    }
    // Its pixels drawn once in its font and colour, for a painter
    // with `hints`; null when the text has no copy (it needs Qt's layout, or
    // the copies are full). A text of no glyphs has an empty copy.
    const TTextCopy* Copy(QPainter::RenderHints hints, const QColor& color) const
    {
        if (!FFast)
            return nullptr;
        static const TTextCopy nothing;
        if (FGlyphs.isEmpty())
            return &nothing;
        // A glyph run's copies are told from laid-out texts' by their flags.
        const TTextCopyKey key {FText, FFont.Key, color.rgba(), static_cast<int>(hints), -1, 0, QSize(), 0};
        return FindTextCopy(key, [&] {
            const int pad = FFont.Height;
            QImage image(FWidth + 2 * pad, FFont.Height + 2 * pad, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHints(hints);
            painter.setPen(color);
            painter.drawGlyphRun(QPointF(pad, pad + FFont.Ascent), Run());
            painter.end();
            return TrimmedTextCopy(image, QPoint(-pad, -pad));
        });
    }

private:
    void DrawGlyphs(QPainter& canvas, int x, int top) const
    {
        const QPoint baseline(x, top + FFont.Ascent);
        if (!FFast) {
            canvas.setFont(FFont.Font);
            canvas.drawText(baseline, FText);
            return;
        }
        if (!FGlyphs.isEmpty())
            canvas.drawGlyphRun(baseline, Run());
    }

    QGlyphRun Run() const
    {
        QGlyphRun run;
        run.setRawFont(FFont.Raw);
        run.setRawData(FGlyphs.constData(), FPositions.constData(), static_cast<int>(FGlyphs.size()));
        return run;
    }

    // The copy drawn at every later paint (see TTextCopy).
    bool DrawCopy(QPainter& canvas, int x, int top, const QColor& color) const
    {
        if (!FFast || !CanCopyText(canvas))
            return false;
        const TTextCopy* copy = Copy(canvas.renderHints(), color);
        if (!copy)
            return false;
        if (!copy->Image.isNull())
            canvas.drawImage(QPoint(x, top) + copy->Offset, copy->Image);
        return true;
    }

    const QString& FText;
    const TCellFont& FFont;
    QVarLengthArray<quint32, 32> FGlyphs;
    QVarLengthArray<QPointF, 32> FPositions;
    int FWidth = 0;
    bool FFast = false;
};

void DrawTextAt(QPainter& canvas, int x, int y, const QString& text, const TCellFont& font)
{
    TCellText(text, font).Draw(canvas, x, y);
}

// One line of a centred text block.
struct TLine {
    const QString& Text;
    const TCellFont& Font;
    QColor Color;
};

// The lines' total height centred in the rectangle, each line centred
// across it; halves are truncated. `visit`(line, its text, its top-left
// corner) says whether to go on.
template <class TVisit> void PlaceLines(const QRect& rect, std::initializer_list<TLine> lines, TVisit visit)
{
    int height = 0;
    for (const TLine& line : lines)
        height += line.Font.Height;
    int y = rect.top() + (rect.height() - height) / 2;
    for (const TLine& line : lines) {
        const TCellText text(line.Text, line.Font);
        if (!visit(line, text, QPoint(rect.left() + (rect.width() - text.Width()) / 2, y)))
            return;
        y += line.Font.Height;
    }
}

void DrawCentredLines(QPainter& canvas, const QRect& rect, std::initializer_list<TLine> lines)
{
    PlaceLines(rect, lines, [&canvas](const TLine& line, const TCellText& text, QPoint at) {
        text.Draw(canvas, at.x(), at.y(), line.Color);
        return true;
    });
}

// A line as a Windows pen draws it: from `from` up to, not including, `to`.
// Horizontal and vertical lines only.
void LineTo(QPainter& canvas, QPoint from, QPoint to)
{
    const QPoint step(to.x() > from.x() ? 1 : (to.x() < from.x() ? -1 : 0),
        to.y() > from.y() ? 1 : (to.y() < from.y() ? -1 : 0));
    if (step.isNull())
        return;
    canvas.drawLine(from, to - step);
}

// The rectangle's right and bottom edges as the first pixels outside it.
int RightOf(const QRect& rect)
{
    return rect.left() + rect.width();
}
int BottomOf(const QRect& rect)
{
    return rect.top() + rect.height();
}

bool IsShownNumber(const QString& text)
{
    return !text.isEmpty() && text != QLatin1String("0");
}

int VerticallyCentred(const QRect& rect, int height)
{
    return rect.top() + (rect.height() - height) / 2;
}

bool IsPressedCell(const TMarketView& grid, const TCustomColumn* column, int row)
{
    return grid.InMouseDown() && grid.PressedRow() == row
        && grid.GetCol(grid.PressedCol()) == column;
}

QFont Styled(QFont font, bool bold, bool underline)
{
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// A cell's silver border: each pixel written once, not under the fill too.
// Neighbouring cells share the line between them; a cell whose left edge is
// the line its left neighbour has just drawn leaves it as it is (a cell draws
// only inside its border after drawing the border).
void DrawCellBorder(QPainter& canvas, const TGridPaintContext& paint, const QRect& rect)
{
    const QColor& border = paint.Border;
    const bool rowLines = paint.RowDevice == canvas.device() && rect.top() == paint.RowTop.top()
        && rect.bottom() == paint.RowBottom.top() && rect.left() >= paint.RowTop.left()
        && rect.right() <= paint.RowTop.right() && canvas.worldTransform() == paint.RowTransform;
    if (!rowLines)
        canvas.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), border);
    if (rect.height() < 2)
        return;
    if (!rowLines)
        canvas.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), border);
    if (rect.height() < 3)
        return;
    const QRect left(rect.left(), rect.top() + 1, 1, rect.height() - 2);
    if (left != paint.LastRightEdge || canvas.device() != paint.LastRightEdgeDevice)
        canvas.fillRect(left, border);
    paint.LastRightEdge = QRect();
    if (rect.width() >= 2) {
        paint.LastRightEdge = QRect(rect.right(), rect.top() + 1, 1, rect.height() - 2);
        paint.LastRightEdgeDevice = canvas.device();
        canvas.fillRect(paint.LastRightEdge, border);
    }
}

// Cells whose background is their own fill and a silver border.
void DrawCellBase(QPainter& canvas, const TGridPaintContext& paint, const QRect& rect, TColor fill)
{
    DrawCellBorder(canvas, paint, rect);
    canvas.fillRect(rect.adjusted(1, 1, -1, -1), paint.QtColor(fill));
}

} // namespace

// ---------------------------------------------------------------------------
// Colours

double ContrastRatio(TColor a, TColor b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor ReadableTextColor(TColor text, TColor background)
{
    // The cells ask for the same few pairs at every paint.
    struct TEntry {
        TColor Text;
        TColor Background;
        TColor Result;
    };
    static thread_local std::array<TEntry, 8> recent {};
    static thread_local std::size_t next = 0;
    static thread_local std::size_t filled = 0;
    TColor color = ColorToRGB(text);
    const TColor back = ColorToRGB(background);
    for (std::size_t i = 0; i < filled; ++i)
        if (recent[i].Text == color && recent[i].Background == back)
            return recent[i].Result;
    const TColor original = color;
    const bool darken = ContrastRatio(clBlack, back) >= ContrastRatio(clWhite, back);
    for (int step = 0; step < 10 && ContrastRatio(color, back) < MinTextContrast; ++step)
        color = darken ? DarkenColor(color, 10) : LightenColor(color, 10);
    if (ContrastRatio(color, back) < MinTextContrast)
        color = darken ? clBlack : clWhite;
    recent[next] = {original, back, color};
    next = (next + 1) % recent.size();
    filled = std::max(filled, next == 0 ? recent.size() : next);
    return color;
}

TColor GridPLColor(double value)
{
    return ReadableTextColor(value >= 0 ? ProfitColor : LossColor, clWindow);
}

TFavMarkColors FavMarkColors(int favNumber)
{
    static constexpr TFavMarkColors Marks[TMarketView::MaxFavCount] = {
        {RGBColor(0xFF, 0x00, 0x00), clBlack},
        {RGBColor(0xFF, 0xFF, 0x00), clBlack},
        {RGBColor(0x00, 0x80, 0x00), clWhite},
        {RGBColor(0x80, 0x00, 0x80), clWhite},
        {RGBColor(0x80, 0x00, 0x00), clWhite},
        {RGBColor(0x00, 0x00, 0xFF), clWhite},
        {RGBColor(0x00, 0xFF, 0xFF), clBlack},
        {RGBColor(0x80, 0x80, 0x00), clBlack},
        {RGBColor(0x00, 0x80, 0x80), clWhite},
    };
    if (favNumber < 0 || favNumber >= TMarketView::MaxFavCount)
        return {clNone, clNone};
    return Marks[favNumber];
}

int PriceDepthPercent(int cellIdx, int colCount)
{
    return colCount > 0 ? MulDiv(cellIdx, 100, colCount) : 0;
}

TColor PriceCellColor(TColor sideColor, TColor background, int cellIdx, int colCount)
{
    if (colCount <= 0)
        return ColorToRGB(sideColor);
    return BlendColors(sideColor, background, PriceDepthPercent(cellIdx, colCount));
}

// ---------------------------------------------------------------------------
// Texts

QString CurrencyPrefix(const QString& currencySign)
{
    return currencySign.size() == 1 ? currencySign : QString();
}

QString GridAmountText(double value, const QString& currencySign)
{
    return PLFigureText(value, currencySign, PLPattern());
}

QString PriceText(double price)
{
    return FormatDecimal2(price);
}

QString PriceAmountText(double amount, const QString& prefix)
{
    return prefix + FormatDecimal2(amount);
}

QString ShortAmountText(double amount, const QString& prefix)
{
    if (amount <= 0.001)
        return QStringLiteral(" ");
    if (amount >= 1000)
        return prefix + FormatDecimal(amount / 1000, 1) + QLatin1Char('K');
    return prefix + FormatDecimal(amount, 0);
}

QString LTPAmountText(double lastAmountTraded, const QString& prefix)
{
    return ShortAmountText(lastAmountTraded / 2, prefix);
}

QString VolumePercentText(double volume, double totalMatched)
{
    if (totalMatched <= 0)
        return QString();
    return FormatFloat(u"0.#%", volume * 100 / totalMatched);
}

TWoMCellContent WoMCellContent(const TBaseContender& runner, const TWoMSettings& settings)
{
    TWoMCellContent content;
    double size = 0; // the imbalance in percent, compared with the threshold
    int sign = 0;
    if (!settings.OldStyle) {
        double percent = 0;
        if (!CalcWeightOfMoneyPercent(runner, settings.Type, percent))
            return content;
        content.Line1
            = FormatFloat(percent > 0 ? QStringView(u"+0%") : QStringView(u"0%"), percent);
        size = std::abs(percent);
        sign = percent > 0 ? 1 : (percent < 0 ? -1 : 0);
    } else {
        double ratio = 0;
        double difference = 0;
        if (!CalcWeightOfMoney(runner, settings.Type, ratio, difference))
            return content;
        content.Line1 = FormatDecimal2(ratio);
        content.Line2 = PLFigureText(difference, settings.Prefix, QStringLiteral("0.##"));
        size = std::abs(ratio * 100 - 100);
        sign = difference > 0 ? 1 : (difference < 0 ? -1 : 0);
    }
    content.HasValue = true;
    if (settings.HighlightIfExceeds && size < settings.HighlightThreshold)
        return content;
    if (sign < 0)
        content.Fill = settings.ColorIfPriceShortens;
    else if (sign > 0)
        content.Fill = settings.ColorIfPriceLengthens;
    return content;
}

TSPCellTexts SPCellTexts(double actualSP, double nearSP, double farSP)
{
    TSPCellTexts texts;
    if (actualSP > 1) {
        texts.Actual = true;
        texts.Line1 = FormatDecimal2(actualSP);
        return texts;
    }
    const auto projection
        = [](double price) { return price > 1 ? FormatDecimal2(price) : QStringLiteral("-"); };
    texts.Line1 = QStringLiteral("Near: ") + projection(nearSP);
    texts.Line2 = QStringLiteral("Far: ") + projection(farSP);
    return texts;
}

std::vector<TPLPiece> SelectionPLPieces(
    const TMarketView& grid, const TContender& runner, bool anyRowPL)
{
    if (!grid.ShowPL() || grid.AHMarket())
        return {};
    TWhatIfPLFigures f;
    if (!grid.PlaceMarket())
        f.MarketKind = mkWinOnly;
    else
        f.MarketKind = CompareDouble(grid.EachWayDivisor(), 0) > 0 ? mkEachWay : mkPlace;
    // A win market shows every row's figure once any row has one.
    f.ForceShowPL = f.MarketKind == mkWinOnly && anyRowPL;
    f.PL = runner.ProfitLoss();
    f.PLIfWin = runner.PLIfWin();
    f.PLIfPlace = runner.PLIfPlace();
    f.PLIfLose = runner.PLIfLose();
    if (grid.ShowWhatIf()) {
        const auto found = grid.WhatIfResults().find(runner.ContenderId());
        if (found != grid.WhatIfResults().end()) {
            const TWhatIfInfo& info = *found->second;
            const auto* eachWay = dynamic_cast<const TWhatIfInfoEW*>(&info);
            f.FuturePL = f.PL + info.WhatIfValue;
            f.FuturePLIfWin = f.PLIfWin + info.WhatIfWinValue;
            f.FuturePLIfPlace = f.PLIfPlace + (eachWay ? eachWay->WhatIfPlaceValue : 0);
            f.FuturePLIfLose = f.PLIfLose + info.WhatIfLoseValue;
            f.ShowFuturePL = FuturePLDiffers(f);
        }
    }
    f.NetPL = grid.NetPL();
    f.Commission = grid.Comission();
    f.CommissionDiscount = grid.ComissionDiscount();
    f.CurrencySign = grid.CurrencySign;
    f.PLFormat = PLPattern();
    f.PositiveColor = GridPLColor(0);
    f.NegativeColor = GridPLColor(-1);
    std::vector<TPLPiece> pieces = WhatIfPLPieces(f);
    // In a win market the arrow takes the colour of the figure it leads to.
    if (f.MarketKind == mkWinOnly && f.ShowFuturePL && pieces.size() >= 2)
        pieces[pieces.size() - 2].Color = pieces.back().Color;
    return pieces;
}

// ---------------------------------------------------------------------------
// Shared measures

namespace {

// A short stand-in for a font's key in the cells' copies: the key itself is
// some fifty characters, hashed and compared at every look-up.
QString ShortFontKey(const QFont& font)
{
    static thread_local QHash<QString, QString> known;
    const QString key = font.key();
    auto it = known.constFind(key);
    if (it == known.cend())
        it = known.insert(key, QStringLiteral("#%1").arg(known.size()));
    return *it;
}

} // namespace

TCellFont::TCellFont(const QFont& font)
    : Font(font)
    , Metrics(font)
    , Key(ShortFontKey(font))
    , Height(Metrics.height())
    , Ascent(Metrics.ascent())
{
    // Underlines and the like come with Qt's layout only.
    if (!font.underline() && !font.strikeOut())
        Raw = QRawFont::fromFont(font);
}

quint32 TCellFont::Glyph(char16_t c, qreal& advance) const
{
    if (c >= TableSize) {
        advance = 0;
        return 0;
    }
    if (!FKnown[c]) {
        // One character a time, as the font maps each on its own; advances
        // without kerning, each glyph's own.
        const QChar character(c);
        quint32 glyph = 0;
        int count = 1;
        if (!Raw.glyphIndexesForChars(&character, 1, &glyph, &count) || count != 1)
            glyph = 0;
        QPointF glyphAdvance;
        if (glyph == 0 || !Raw.advancesForGlyphIndexes(&glyph, &glyphAdvance, 1))
            glyph = 0;
        FGlyphs[c] = glyph;
        FAdvances[c] = glyphAdvance.x();
        FKnown[c] = true;
    }
    advance = FAdvances[c];
    return FGlyphs[c];
}

TGridPaintContext::TGridPaintContext(const TMarketView& grid)
    : Regular(grid.font())
    , Bold(Styled(grid.font(), true, false))
    , BoldUnderline(Styled(grid.font(), true, true))
    , WWidth(Regular.Metrics.horizontalAdvance(QLatin1Char('W')))
    , History(FindEventPriceData(grid.ProductId, grid.EventId))
    , Prefix(CurrencyPrefix(grid.CurrencySign))
    , GreenUpFontKey(Bold.Key)
    , StyleName(ActiveStyleName())
{
    Border = QtColor(BorderColor);
    for (int i = 0; i < grid.ItemCount(); ++i) {
        const TContender& runner = *grid.GetItem(i);
        AnyRowPL = AnyRowPL || runner.ProfitLoss() != 0;
        TotalMatched += runner.TotalAmountMatched();
        MaxMatched = std::max(MaxMatched, runner.TotalAmountMatched());
    }
}

const TGridPaintContext::TVolumeColors& TGridPaintContext::VolumeColors(TColor cellColor, TColor volumeColor) const
{
    if (FVolumeColors && FVolumeColors->Cell == cellColor && FVolumeColors->Volume == volumeColor)
        return FVolumeColors->Colors;
    // The amount keeps the one colour that reads on the cell, across the
    // bar's edge too: a glyph half in one colour and half in another does
    // not read. A bar on which that colour would not read gives way towards
    // the cell's colour until it does (a bright bar on the dark look).
    const TColor background = ToTColor(QtColor(cellColor));
    const TColor text = ContrastTextColor(background);
    TColor barColor = ToTColor(QtColor(volumeColor));
    for (int step = 0; step < 10 && ContrastRatio(text, barColor) < MinTextContrast; ++step)
        barColor = BlendColors(barColor, background, 20);
    FVolumeColors = TVolumeColorsFor {cellColor, volumeColor, {ToQColor(text), ToQColor(barColor)}};
    return FVolumeColors->Colors;
}

QColor TGridPaintContext::QtColor(TColor color) const
{
    const std::size_t slot = (static_cast<quint32>(color) * 2654435761u) >> (32 - ColorSlotBits);
    auto& entry = FColors[slot];
    if (!FColorKnown[slot] || entry.first != color) {
        entry = {color, ToQColor(color)};
        FColorKnown.set(slot);
    }
    return entry.second;
}

int SaddleclothBlockWidth(const TMarketView& grid)
{
    const int cloth = grid.MaxSaddleclothNumberWidth();
    const int stall = grid.MaxStallDrawWidth();
    const int widest = std::max(cloth, stall);
    if (grid.ShowSaddleclothNumbers() && grid.ShowStallDraws())
        return widest > 0 ? widest + 4 : 0;
    if (grid.ShowSaddleclothNumbers())
        return cloth > 0 ? cloth + 4 : 0;
    if (grid.ShowStallDraws())
        return stall > 0 ? stall + 4 : 0;
    return 0;
}

int RunnerPictureWidth(const TMarketView& grid, const TExtContender& runner)
{
    if (!grid.ShowJockeySilks() || !runner.Pic())
        return 0;
    const QImage image = RunnerPictureImage(*runner.Pic());
    return image.isNull() || image.width() <= 0 ? 0 : image.width() + ScaleToScreenDPI(4);
}

// ---------------------------------------------------------------------------
// The small chart

// A run of samples at one last traded price, known by its newest sample.
struct TChartRun {
    float Price;
    bool InPlay;
};

struct TSmallChartCache::TChart {
    std::weak_ptr<TSelectionPriceData> History;
    // Samples walked so far, and their runs newest first: as many as the
    // chart had columns for when walked, and one more.
    int Walked = 0;
    std::size_t Kept = 0;
    std::vector<TChartRun> Runs;
    // What the picture shows: each column's top row and pen, and the
    // background.
    std::vector<int> Tops;
    std::vector<QRgb> Pens;
    QRgb Back = 0;
    QImage Picture;
    // What the picture was last drawn from besides the runs: while these and
    // the runs stay, its lines stay where they are.
    QRect Drawn;
    double Lowest = 0;
    double Highest = 0;
    QRgb PreOff = 0;
    QRgb InPlay = 0;
    bool RunsChanged = true;
    bool Used = false;
};

struct TSmallChartCache::TCharts {
    std::unordered_map<const TSelectionPriceData*, TChart> Charts;
};

TSmallChartCache::TSmallChartCache()
    : FCharts(std::make_unique<TCharts>())
{
}

TSmallChartCache::~TSmallChartCache() = default;

TSmallChartCache::TChart& TSmallChartCache::For(const std::shared_ptr<TSelectionPriceData>& history)
{
    TChart& chart = FCharts->Charts[history.get()];
    // A history freed and another made at its address is a new chart.
    if (chart.History.owner_before(history) || history.owner_before(chart.History)) {
        chart = TChart {};
        chart.History = history;
    }
    chart.Used = true;
    return chart;
}

void TSmallChartCache::Sweep()
{
    auto& charts = FCharts->Charts;
    for (auto it = charts.begin(); it != charts.end();) {
        if (it->second.Used) {
            it->second.Used = false;
            ++it;
        } else {
            it = charts.erase(it);
        }
    }
}

int TSmallChartCache::Size() const
{
    return static_cast<int>(FCharts->Charts.size());
}

namespace {

// std::lround without the library call, which a chart makes for each of
// its columns at every paint: a value and its whole part differ exactly.
int RoundHalfAway(double value)
{
    if (!(value >= 0 && value < 1e9))
        return static_cast<int>(std::lround(value));
    const int whole = static_cast<int>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

// Brings the chart's runs up to the samples the list holds, visiting only
// those added since the last walk; `keep` runs are kept at most.
void WalkNewSamples(TSmallChartCache::TChart& chart, const TPriceValueList& list, std::size_t keep)
{
    const int count = list.Count();
    if (count < chart.Walked || keep > chart.Kept) {
        // Fewer samples than walked, or more columns than runs were kept
        // for: walk them all again.
        chart.Walked = 0;
        chart.Runs.clear();
    }
    if (chart.Walked == 0 || keep != chart.Kept || count != chart.Walked || chart.Runs.size() > keep)
        chart.RunsChanged = true;
    chart.Kept = keep;
    int fresh = count - chart.Walked;
    chart.Walked = count;
    if (fresh > 0) {
        static thread_local std::vector<TChartRun> added;
        added.clear();
        list.VisitBackward([&](const TPriceValue& sample) {
            if (fresh-- == 0)
                return false;
            if (!added.empty() && added.back().Price == sample.LTP)
                return true;
            if (added.size() == keep)
                return false;
            added.push_back({sample.LTP, sample.InPlay});
            return true;
        });
        // A run going on from the older samples is known by its newest.
        if (!added.empty() && !chart.Runs.empty() && added.back().Price == chart.Runs.front().Price)
            chart.Runs.erase(chart.Runs.begin());
        chart.Runs.insert(chart.Runs.begin(), added.begin(), added.end());
    }
    if (chart.Runs.size() > keep)
        chart.Runs.resize(keep);
}

// DrawGraphNew; true when it drew, which covers the inside of the cell.
bool DrawSmallChart(QPainter& canvas, const QRect& rect,
    const std::shared_ptr<TSelectionPriceData>& history, TColor color, TColor inPlayColor,
    TColor background, TSmallChartCache::TChart& chart)
{
    if (!history)
        return false;
    const TPriceValueListGuard list(history);
    const double lowest = history->Min();
    const double highest = history->Max();
    if (highest - lowest <= 0)
        return false;
    // Inside the border; the lines are written into a picture of it and the
    // picture is drawn once: a chart has hundreds of one-pixel lines, which a
    // painter would fill span by span.
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    if (inner.width() <= 0 || inner.height() <= 0)
        return false;
    const int bottom = BottomOf(rect);
    const int span = bottom - rect.top() - 4;
    const int right = RightOf(rect) - 2;
    const int columns = std::max(right - rect.left(), 0);
    // A leading run at price 0 takes no column.
    WalkNewSamples(chart, *list, static_cast<std::size_t>(columns) + 1);
    // Each column's line: its top row in the picture (none: below the
    // picture) and its pen, newest at the right.
    static thread_local std::vector<int> tops;
    static thread_local std::vector<QRgb> pens;
    const QRgb preOff = ToQColor(color).rgb();
    const QRgb inPlay = ToQColor(inPlayColor).rgb();
    const QRgb back = ToQColor(background).rgb();
    if (!chart.RunsChanged && chart.Drawn == rect && chart.Lowest == lowest && chart.Highest == highest
        && chart.PreOff == preOff && chart.InPlay == inPlay && chart.Back == back && chart.Picture.size() == inner.size()) {
        canvas.drawImage(inner.topLeft(), chart.Picture);
        return true;
    }
    chart.RunsChanged = false;
    tops.assign(static_cast<std::size_t>(inner.width()), std::numeric_limits<int>::max());
    pens.assign(static_cast<std::size_t>(inner.width()), 0);
    chart.Drawn = rect;
    chart.Lowest = lowest;
    chart.Highest = highest;
    chart.PreOff = preOff;
    chart.InPlay = inPlay;
    int x = right;
    const std::size_t first = !chart.Runs.empty() && chart.Runs.front().Price == 0 ? 1 : 0;
    for (std::size_t i = first; i < chart.Runs.size() && x > rect.left(); ++i, --x) {
        const double price = chart.Runs[i].Price;
        const int h = RoundHalfAway(span * (price - lowest) / (highest - lowest));
        // From bottom - 2 up to, not including, bottom - h - 3.
        const auto column = static_cast<std::size_t>(x - inner.left());
        tops[column] = std::max(bottom - h - 2, inner.top()) - inner.top();
        pens[column] = chart.Runs[i].InPlay ? inPlay : preOff;
    }
    if (chart.Picture.size() == inner.size() && chart.Back == back && chart.Tops == tops
        && chart.Pens == pens) {
        canvas.drawImage(inner.topLeft(), chart.Picture);
        return true;
    }
    chart.Tops = tops;
    chart.Pens = pens;
    chart.Back = back;
    if (chart.Picture.size() != inner.size())
        chart.Picture = QImage(inner.size(), QImage::Format_RGB32);
    // The lines reach the picture's last row, so each row is the one above
    // it with the lines that start on it: the first row is written pixel by
    // pixel, each other copied and given its starting lines, which the
    // columns sorted by their top row name.
    const int height = inner.height();
    const std::size_t width = tops.size();
    static thread_local std::vector<int> firstOfRow;
    static thread_local std::vector<int> columnsByRow;
    firstOfRow.assign(static_cast<std::size_t>(height) + 1, 0);
    for (const int top : tops)
        if (top < height)
            ++firstOfRow[static_cast<std::size_t>(top) + 1];
    for (std::size_t y = 1; y < firstOfRow.size(); ++y)
        firstOfRow[y] += firstOfRow[y - 1];
    columnsByRow.resize(static_cast<std::size_t>(firstOfRow.back()));
    static thread_local std::vector<int> next;
    next.assign(firstOfRow.begin(), firstOfRow.end() - 1);
    for (std::size_t c = 0; c < width; ++c)
        if (tops[c] < height)
            columnsByRow[static_cast<std::size_t>(next[static_cast<std::size_t>(tops[c])]++)] = static_cast<int>(c);
    const auto bytesPerLine = static_cast<std::size_t>(width * sizeof(QRgb));
    const QRgb* previousLine = nullptr;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(chart.Picture.scanLine(y));
        if (previousLine)
            std::memcpy(line, previousLine, bytesPerLine);
        else
            std::fill(line, line + width, back);
        for (int i = firstOfRow[static_cast<std::size_t>(y)]; i < firstOfRow[static_cast<std::size_t>(y) + 1]; ++i) {
            const auto c = static_cast<std::size_t>(columnsByRow[static_cast<std::size_t>(i)]);
            line[c] = pens[c];
        }
        previousLine = line;
    }
    canvas.drawImage(inner.topLeft(), chart.Picture);
    return true;
}

} // namespace

std::size_t TChartLook::Key(const std::shared_ptr<TSelectionPriceData>& prices)
{
    const auto mix = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
    };
    if (!prices) {
        FHistory.reset();
        FWalked = 0;
        return 0;
    }
    const TPriceValueListGuard list(prices);
    if (FHistory.owner_before(prices) || prices.owner_before(FHistory) || list->Count() < FWalked) {
        FHistory = prices;
        FWalked = 0;
        FRuns = 0;
        FPrice = 0;
        FInPlay = false;
    }
    for (int i = FWalked; i < list->Count(); ++i) {
        const TPriceValue sample = list->GetItem(i);
        if (i > 0 && sample.LTP != FPrice)
            FRuns = mix(mix(FRuns, std::hash<float> {}(FPrice)), FInPlay);
        FPrice = sample.LTP;
        FInPlay = sample.InPlay;
    }
    FWalked = list->Count();
    std::size_t key = mix(FRuns, std::hash<float> {}(FPrice));
    key = mix(key, FInPlay);
    key = mix(key, std::hash<double> {}(prices->Min()));
    return mix(key, std::hash<double> {}(prices->Max()));
}

void DrawGraphNew(QPainter& canvas, const QRect& rect,
    const std::shared_ptr<TSelectionPriceData>& history, TColor color, TColor inPlayColor,
    TColor background)
{
    TSmallChartCache::TChart chart;
    DrawSmallChart(canvas, rect, history, color, inPlayColor, background, chart);
}

void DrawGraphNew(QPainter& canvas, const QRect& rect,
    const std::shared_ptr<TSelectionPriceData>& history, TColor color, TColor inPlayColor,
    TColor background, TSmallChartCache& charts)
{
    if (history)
        DrawSmallChart(canvas, rect, history, color, inPlayColor, background, charts.For(history));
}

// ---------------------------------------------------------------------------
// The cells

void TSelectionCol::DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    const QColor windowText = paint.QtColor(clWindowText);
    TContender& runner = *grid.GetItem(row);

    // The small chart's picture covers the inside of the cell, the window
    // colour under its lines: the inside is filled only where none is drawn.
    DrawCellBorder(canvas, paint, rect);
    bool chartDrawn = false;
    if (grid.ShowPriceCharts())
        if (auto* history = dynamic_cast<TEventPriceData*>(aux))
            if (auto selection = history->FindPriceData(runner.ContenderId(), runner.Handicap()))
                chartDrawn = DrawSmallChart(canvas, rect, selection, grid.SmallGraphColor(),
                    grid.SmallGraphInPlayColor(), clWindow, grid.SmallCharts().For(selection));
    if (!chartDrawn)
        canvas.fillRect(rect.adjusted(1, 1, -1, -1), paint.QtColor(clWindow));

    const int top = rect.top();
    const int nameHeight = paint.Bold.Height;
    int left = rect.left();
    canvas.setFont(paint.Regular.Font);
    canvas.setPen(windowText);
    if (auto* ext = dynamic_cast<TExtContender*>(&runner)) {
        const QString cloth = ext->SaddleclothNumber().trimmed();
        const QString stall = ext->StallDraw().trimmed();
        const bool clothShown = grid.ShowSaddleclothNumbers() && IsShownNumber(cloth);
        const bool stallShown = grid.ShowStallDraws() && IsShownNumber(stall);
        const int widest = std::max(grid.MaxSaddleclothNumberWidth(), grid.MaxStallDrawWidth());
        const TCellFont& font = paint.Regular;
        const QFontMetrics& metrics = font.Metrics;
        const int centred = VerticallyCentred(rect, metrics.height());
        if (clothShown) {
            if (stallShown) {
                const TCellText text(cloth, font);
                text.Draw(canvas, left + 4 + (widest - text.Width()) / 2, top + 4);
            } else
                DrawTextAt(
                    canvas, left + 4, grid.ShowJockeySilks() ? centred : top + 4, cloth, font);
        }
        if (stallShown) {
            const QString text = QLatin1Char('(') + stall + QLatin1Char(')');
            if (clothShown) {
                const TCellText cellText(text, font);
                cellText.Draw(canvas, left + 4 + (widest - cellText.Width()) / 2, top + 4 + nameHeight);
            } else
                DrawTextAt(
                    canvas, left + 4, grid.ShowJockeySilks() ? centred : top + 4, text, font);
        }
        left += SaddleclothBlockWidth(grid);

        if (grid.ShowJockeySilks()) {
            if (TPicMan* picMan = PicMan()) {
                try {
                    // A missing picture starts its download; the grid repaints
                    // when it arrives.
                    ObtainRunnerPicture(*ext, grid.CountryCode, *picMan, grid.viewport());
                } catch (const std::exception& e) {
                    qWarning("A runner's picture could not be asked for: %s", e.what());
                }
            }
            if (ext->Pic()) {
                const QImage picture = RunnerPictureImage(*ext->Pic());
                if (!picture.isNull() && picture.width() > 0) {
                    canvas.drawImage(left + 4, VerticallyCentred(rect, picture.height()), picture);
                    left += picture.width() + ScaleToScreenDPI(4);
                }
            }
        }
    }

    const bool hover = grid.MouseOverContenderNameRow() == row;
    canvas.setPen(hover ? ToQColor(ReadableTextColor(HoverNameColor, clWindow)) : windowText);
    DrawTextAt(canvas, left + 4, top + 4, runner.GetSelectionNameToDraw(),
        hover ? paint.BoldUnderline : paint.Bold);

    const int secondLine = top + nameHeight + 4;
    const std::vector<TPLPiece> pieces = SelectionPLPieces(grid, runner, paint.AnyRowPL);
    if (!pieces.empty()) {
        const QColor window = ToQColor(clWindow);
        int x = left + paint.WWidth + 6;
        for (const TPLPiece& piece : pieces) {
            const TCellText text(piece.Text, paint.Regular);
            // On the window colour: readable over the small chart.
            canvas.fillRect(
                QRect(x, secondLine, text.Width(), paint.Regular.Height), window);
            canvas.setPen(ToQColor(piece.Color));
            text.Draw(canvas, x, secondLine);
            x += text.Width();
        }
    }

    if (!grid.UnAvailable() && grid.ShowFavPos()) {
        const int n = runner.FavNumber();
        if (n >= 0 && n < grid.FavCount()) {
            const TFavMarkColors mark = FavMarkColors(n);
            const QRect box(left + 4, secondLine, paint.WWidth, paint.Regular.Height);
            DrawBox(canvas, box, ToQColor(mark.Fill), windowText);
            const QString text = QString::number(n + 1);
            DrawCentredLines(canvas, box, {{text, paint.Regular, ToQColor(mark.Text)}});
        }
    }
}

namespace {

// The green-up cell as it is drawn, into any painter: its base, the face
// with the amount and the drop-down part.
void DrawGreenUpCellParts(QPainter& canvas, const TMarketView& grid, const TGridPaintContext& paint,
    const QRect& rect, const TGreenUpBtnInfo& info, bool pressed, bool dropDownPressed)
{
    DrawCellBase(canvas, paint, rect, clWindow);
    // The cell is one pixel wider than its column: the shared border.
    const int colWidth = rect.width() - 1;
    const int height = grid.RowHeight() - 3;
    if (info.Visible) {
        const int width
            = grid.AdvGreenUpEnabled() ? colWidth - grid.DDBtnWidth() - 2 : colWidth - 3;
        DrawGreenUpButtonFace(canvas, QRect(rect.left() + 2, rect.top() + 2, width, height), pressed,
            paint.Prefix, info.PL, info.Enabled, &grid);
    }
    // Without the advanced greening up the column has no room for the part.
    if (info.AdvVisible && grid.AdvGreenUpEnabled())
        DrawAdvGreenUpButton(canvas,
            QRect(rect.left() + colWidth - grid.DDBtnWidth() - 1, rect.top() + 2, grid.DDBtnWidth(),
                height),
            dropDownPressed, info.AdvEnabled, &grid);
}

// Everything a green-up cell's look depends on. The button faces go through
// the look's style and Qt's text layout, which costs more than the rest of a
// row: most rows show one of a few faces, drawn once and copied.
struct TGreenUpCellKey {
    QSize Size;
    qreal Ratio = 1;
    QImage::Format Format = QImage::Format_Invalid;
    bool Visible = false;
    bool Enabled = false;
    bool Pressed = false;
    bool Profit = false;
    bool AdvShown = false;
    bool AdvEnabled = false;
    bool DropDownPressed = false;
    int DDBtnWidth = 0;
    int RowHeight = 0;
    int ArrowSize = 0;
    QString Text;
    QString FontKey;
    QString StyleName;
    const QStyle* Style = nullptr;
    qint64 Palette = 0;
    Qt::LayoutDirection Direction = Qt::LeftToRight;
    QRgb Window = 0;
    QRgb Border = 0;
    QRgb Pen = 0;
    qreal PenWidth = 0;
    Qt::PenStyle PenStyle = Qt::NoPen;
    QRgb Brush = 0;
    Qt::BrushStyle BrushStyle = Qt::NoBrush;
    QPainter::RenderHints Hints;

    bool operator==(const TGreenUpCellKey&) const = default;
};

// The format and pixel ratio of a painter that draws on whole pixels of a
// picture, where a copied cell lands on the same pixels as a drawn one;
// false for any other painter.
bool CopiesExactly(const QPainter& canvas, QImage::Format& format, qreal& ratio)
{
    const QPaintEngine* engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    if (canvas.opacity() != 1 || canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    ratio = image->devicePixelRatio();
    const QTransform transform = canvas.deviceTransform();
    const auto whole = [](qreal value) { return value == std::round(value); };
    if (!whole(ratio) || ratio < 1 || transform.type() > QTransform::TxScale
        || transform.m11() != ratio || transform.m22() != ratio || !whole(transform.dx())
        || !whole(transform.dy()))
        return false;
    format = image->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32
        || format == QImage::Format_ARGB32;
}

bool IsOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; }))
            return false;
    }
    return true;
}

// Everything the inside of a cell looks like: its size, the painter's
// format and hints, its fill and its lines; `Extra` whatever else the cell
// draws there (zero for a fill under lines alone).
struct TCellInsideKey {
    QSize Size;
    QImage::Format Format = QImage::Format_Invalid;
    int Hints = 0;
    QRgb Fill = 0;
    std::array<QString, 2> Texts;
    std::array<QString, 2> Fonts;
    std::array<QRgb, 2> Colors {};
    int Lines = 0;
    std::array<qint64, 3> Extra {};

    bool operator==(const TCellInsideKey&) const = default;
};

size_t qHash(const TCellInsideKey& key, size_t seed = 0)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.Size.width());
    seed = combine(seed, key.Size.height());
    seed = combine(seed, static_cast<int>(key.Format));
    seed = combine(seed, key.Hints);
    seed = combine(seed, key.Fill);
    for (int i = 0; i < key.Lines; ++i) {
        seed = combine(seed, key.Texts[static_cast<std::size_t>(i)]);
        seed = combine(seed, key.Fonts[static_cast<std::size_t>(i)]);
        seed = combine(seed, key.Colors[static_cast<std::size_t>(i)]);
    }
    for (const qint64 extra : key.Extra)
        seed = combine(seed, extra);
    return seed;
}

// The insides of the cells last drawn, opaque; a null picture for a look
// whose text passes the inside, which is drawn directly.
struct TCellInsides {
    static constexpr qsizetype Bytes = 6 * 1024 * 1024;
    QCache<TCellInsideKey, QImage> Pictures {Bytes};
    // Looks seen once: a picture is made at a look's second sight, so the
    // cells of a price change, most of them seen once, cost no more than
    // their drawing.
    QSet<size_t> Seen;
    static constexpr qsizetype MaxSeen = 8192;
};

TCellInsides& CellInsides()
{
    static thread_local TCellInsides insides;
    return insides;
}

// The lines as DrawCentredLines places them in `rect` have copies whose
// pixels all fall inside `inner`.
bool LinesInside(QPainter::RenderHints hints, const QRect& rect, const QRect& inner, std::initializer_list<TLine> lines)
{
    bool inside = true;
    PlaceLines(rect, lines, [&](const TLine& line, const TCellText& text, QPoint at) {
        const TTextCopy* copy = text.Copy(hints, line.Color);
        inside = copy && (copy->Image.isNull() || inner.contains(QRect(at + copy->Offset, copy->Image.size())));
        return inside;
    });
    return inside;
}

// DrawCellBorder, then the inside of the cell as `drawInside`(painter)
// draws it: from a picture of it once seen before, which lands on the same
// pixels. The price cells repeat from paint to paint. `key` holds what the
// inside shows besides `fill` and `lines` (the lines its texts are drawn
// in, centred in `linesRect` or else the cell, which must keep inside the
// border for the picture to stand for them).
template <class TDrawInside>
void DrawCellInside(QPainter& canvas, const TGridPaintContext& paint, const QRect& rect, TColor fill,
    std::initializer_list<TLine> lines, TCellInsideKey& key, const TDrawInside& drawInside,
    const QRect& linesRect = QRect())
{
    DrawCellBorder(canvas, paint, rect);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    qreal ratio = 1;
    if (inner.isEmpty() || lines.size() > key.Texts.size() || !CopiesExactly(canvas, key.Format, ratio) || ratio != 1
        || !CanCopyText(canvas)) {
        drawInside(canvas);
        return;
    }
    key.Size = inner.size();
    key.Hints = static_cast<int>(canvas.renderHints());
    key.Fill = paint.QtColor(fill).rgba();
    for (const TLine& line : lines) {
        const auto i = static_cast<std::size_t>(key.Lines++);
        key.Texts[i] = line.Text;
        key.Fonts[i] = line.Font.Key;
        key.Colors[i] = line.Color.rgba();
    }
    TCellInsides& insides = CellInsides();
    const QImage* picture = insides.Pictures.object(key);
    if (!picture) {
        const size_t hash = qHash(key);
        if (!insides.Seen.contains(hash)) {
            if (insides.Seen.size() >= TCellInsides::MaxSeen)
                insides.Seen.clear();
            insides.Seen.insert(hash);
            drawInside(canvas);
            return;
        }
        auto made = std::make_unique<QImage>();
        if (LinesInside(canvas.renderHints(), linesRect.isNull() ? rect : linesRect, inner, lines)) {
            *made = QImage(inner.size(), key.Format);
            made->fill(Qt::transparent);
            QPainter painter(made.get());
            painter.setRenderHints(canvas.renderHints());
            painter.translate(-inner.topLeft());
            drawInside(painter);
            painter.end();
            // Every pixel is the fill's or on it: an opaque copy goes on
            // without blending.
            if (!IsOpaque(*made))
                *made = QImage();
            else if (key.Format == QImage::Format_ARGB32_Premultiplied)
                *made = made->convertToFormat(QImage::Format_RGB32);
        }
        const qsizetype cost = std::max<qsizetype>(made->sizeInBytes(), 1);
        picture = made.get();
        // QCache deletes what it does not keep.
        if (!insides.Pictures.insert(key, made.release(), cost))
            picture = nullptr;
    }
    if (!picture || picture->isNull()) {
        drawInside(canvas);
        return;
    }
    canvas.drawImage(inner.topLeft(), *picture);
}

// DrawCellBase with `fill` and DrawCentredLines of `lines` over it.
void DrawFilledCell(QPainter& canvas, const TGridPaintContext& paint, const QRect& rect, TColor fill,
    std::initializer_list<TLine> lines)
{
    TCellInsideKey key;
    DrawCellInside(canvas, paint, rect, fill, lines, key, [&](QPainter& painter) {
        painter.fillRect(rect.adjusted(1, 1, -1, -1), paint.QtColor(fill));
        DrawCentredLines(painter, rect, lines);
    });
}

} // namespace

void TGreenUpCol::DrawCell(QPainter& canvas, int row, TObject*, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    if (row < 0 || row >= grid.ItemCount()) {
        DrawCellBase(canvas, paint, rect, clWindow);
        return;
    }
    const TContender& runner = *grid.GetItem(row);
    const TGreenUpBtnInfo info = grid.GetGreenUpBtnInfo(runner.ContenderId(), runner.Handicap());
    const bool pressed = grid.GreenUpPressedRow() == row;
    const bool dropDownPressed = grid.DropDownPressedRow() == row;
    canvas.setFont(paint.Bold.Font);

    TGreenUpCellKey key;
    if (!CopiesExactly(canvas, key.Format, key.Ratio) || rect.isEmpty()) {
        DrawGreenUpCellParts(canvas, grid, paint, rect, info, pressed, dropDownPressed);
        return;
    }
    const QPen& pen = canvas.pen();
    const QBrush& brush = canvas.brush();
    if (brush.style() != Qt::NoBrush && brush.style() != Qt::SolidPattern) {
        DrawGreenUpCellParts(canvas, grid, paint, rect, info, pressed, dropDownPressed);
        return;
    }
    key.Size = rect.size();
    key.Visible = info.Visible;
    key.AdvShown = info.AdvVisible && grid.AdvGreenUpEnabled();
    if (info.Visible) {
        key.Enabled = info.Enabled;
        key.Pressed = pressed;
        key.Profit = info.PL >= 0;
        key.Text = PLFigureText(info.PL, paint.Prefix, QString::fromUtf16(kGreenUpFormat));
    }
    if (key.AdvShown) {
        key.AdvEnabled = info.AdvEnabled;
        key.DropDownPressed = dropDownPressed;
        key.ArrowSize = ScaleToScreenDPI(5);
    }
    key.DDBtnWidth = grid.AdvGreenUpEnabled() ? grid.DDBtnWidth() : 0;
    key.RowHeight = grid.RowHeight();
    key.FontKey = paint.GreenUpFontKey;
    key.StyleName = paint.StyleName;
    key.Style = grid.style();
    key.Palette = grid.palette().cacheKey();
    key.Direction = grid.layoutDirection();
    key.Window = paint.QtColor(clWindow).rgba();
    key.Border = paint.QtColor(BorderColor).rgba();
    key.Pen = pen.color().rgba();
    key.PenWidth = pen.widthF();
    key.PenStyle = pen.style();
    key.Brush = brush.color().rgba();
    key.BrushStyle = brush.style();
    key.Hints = canvas.renderHints();

    // A few dozen faces at most in one market; a grid whose faces keep
    // changing starts afresh rather than growing.
    static thread_local std::vector<std::pair<TGreenUpCellKey, QImage>> faces;
    auto found = std::find_if(faces.begin(), faces.end(),
        [&key](const auto& face) { return face.first == key; });
    if (found == faces.end()) {
        if (faces.size() >= 64)
            faces.clear();
        QImage face(rect.size() * key.Ratio, key.Format);
        face.setDevicePixelRatio(key.Ratio);
        {
            QPainter facePainter(&face);
            facePainter.setRenderHints(facePainter.renderHints(), false);
            facePainter.setRenderHints(canvas.renderHints());
            facePainter.setPen(pen);
            facePainter.setBrush(brush);
            facePainter.setFont(paint.Bold.Font);
            facePainter.setLayoutDirection(canvas.layoutDirection());
            DrawGreenUpCellParts(facePainter, grid, paint, QRect(QPoint(0, 0), rect.size()), info,
                pressed, dropDownPressed);
        }
        // The cell covers every pixel: an opaque copy goes on without
        // blending.
        if (key.Format == QImage::Format_ARGB32_Premultiplied && IsOpaque(face))
            face = face.convertToFormat(QImage::Format_RGB32);
        faces.emplace_back(std::move(key), std::move(face));
        found = faces.end() - 1;
    }
    canvas.drawImage(rect.topLeft(), found->second);
}

void TOddsCol::DrawCell(QPainter& canvas, int row, TObject*, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    const bool back = FBidType == btBack;
    const TColor fill = PriceCellColor(back ? grid.BackColor() : grid.LayColor(),
        grid.PriceCellBkgdColor(), FCellIdx, back ? grid.BackColCount() : grid.LayColCount());
    const TContender& runner = *grid.GetItem(row);
    double price = 0;
    double amount = 0;
    const bool found = back
        ? runner.GetBackPriceItem(runner.BackItemCount() - FCellIdx - 1, price, amount)
        : runner.GetLayPriceItem(FCellIdx, price, amount);
    const bool shown = found && price > 1;
    const bool pressed = IsPressedCell(grid, this, row);
    const auto lines = [&](const auto& draw) {
        const QColor text = ToQColor(ContrastTextColor(fill));
        const QString priceText = PriceText(price);
        const QString amountText = PriceAmountText(amount, paint.Prefix);
        draw({{priceText, paint.Bold, text}, {amountText, paint.Regular, text}});
    };
    if (shown && !pressed) {
        lines([&](std::initializer_list<TLine> block) { DrawFilledCell(canvas, paint, rect, fill, block); });
        return;
    }
    DrawCellBase(canvas, paint, rect, fill);

    if (pressed) {
        const int l = rect.left();
        const int t = rect.top();
        const int r = RightOf(rect);
        const int b = BottomOf(rect);
        canvas.setPen(ToQColor(back ? PressedBackColor : PressedLayColor));
        canvas.drawLine(r - 4, t + 2, l + 2, t + 2);
        LineTo(canvas, QPoint(l + 2, t + 2), QPoint(l + 2, b - 3));
        canvas.setPen(ToQColor(clGray));
        canvas.drawLine(r - 3, t + 1, l + 1, t + 1);
        LineTo(canvas, QPoint(l + 1, t + 1), QPoint(l + 1, b - 2));
        canvas.setPen(ToQColor(clWhite));
        canvas.drawLine(r - 2, t + 1, r - 2, b - 2);
        LineTo(canvas, QPoint(r - 2, b - 2), QPoint(l, b - 2));
    }
    if (shown)
        lines([&](std::initializer_list<TLine> block) { DrawCentredLines(canvas, rect, block); });
}

void TWoMCol::DrawCell(QPainter& canvas, int row, TObject*, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    TWoMSettings settings;
    settings.Type = grid.WoMType();
    settings.OldStyle = grid.WoMOldStyle();
    settings.HighlightIfExceeds = grid.WoMHighlightIfExceeds();
    settings.HighlightThreshold = grid.WoMHighlightThreshold();
    settings.ColorIfPriceLengthens = grid.WoMColorIfPriceLengthens();
    settings.ColorIfPriceShortens = grid.WoMColorIfPriceShortens();
    settings.Prefix = paint.Prefix;
    const TWoMCellContent content = WoMCellContent(*grid.GetItem(row), settings);
    if (!content.HasValue) {
        DrawCellBase(canvas, paint, rect, grid.PriceCellBkgdColor());
        return;
    }
    const QRect inner = rect.adjusted(2, 0, -2, 0);
    const QColor text = ToQColor(ContrastTextColor(content.Fill != clNone ? content.Fill : grid.PriceCellBkgdColor()));
    const auto withLines = [&](const auto& use) {
        if (!settings.OldStyle)
            use({{content.Line1, paint.Regular, text}});
        else
            use({{content.Line1, paint.Regular, text}, {content.Line2, paint.Regular, text}});
    };
    const auto drawInside = [&](QPainter& painter) {
        painter.fillRect(rect.adjusted(1, 1, -1, -1), paint.QtColor(grid.PriceCellBkgdColor()));
        if (content.Fill != clNone)
            DrawCellBase(painter, paint, inner, content.Fill);
        withLines([&](std::initializer_list<TLine> lines) { DrawCentredLines(painter, inner, lines); });
    };
    TCellInsideKey key;
    // The fill as drawn: a colour of the look's follows the look.
    key.Extra = {content.Fill != clNone ? static_cast<qint64>(paint.QtColor(content.Fill).rgba()) : -1,
        static_cast<qint64>(paint.Border.rgba()), 1};
    withLines([&](std::initializer_list<TLine> lines) {
        DrawCellInside(canvas, paint, rect, grid.PriceCellBkgdColor(), lines, key, drawInside, inner);
    });
}

void TSPBtnCol::DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    TCustomColumn::DrawCell(canvas, row, aux, rect);
    const TColor side = FBidType == btBack ? grid.BackColor() : grid.LayColor();
    const QRect button = rect.adjusted(1, 1, -1, -1);
    DrawBox(canvas, button, ToQColor(side), ToQColor(SPButtonBorder));
    QColor light = ToQColor(clWhite);
    QColor dark = ToQColor(DarkenColor(side, 20));
    if (IsPressedCell(grid, this, row))
        std::swap(light, dark);
    const int l = button.left();
    const int t = button.top();
    const int r = RightOf(button);
    const int b = BottomOf(button);
    canvas.setPen(light);
    LineTo(canvas, QPoint(l + 1, t + 1), QPoint(r - 2, t + 1));
    LineTo(canvas, QPoint(l + 1, t + 1), QPoint(l + 1, b - 2));
    canvas.setPen(dark);
    LineTo(canvas, QPoint(r - 2, b - 2), QPoint(r - 2, t));
    LineTo(canvas, QPoint(r - 2, b - 2), QPoint(l, b - 2));
    static const QString caption = QStringLiteral("SP");
    DrawCentredLines(canvas, rect, {{caption, paint.Bold, ToQColor(ContrastTextColor(side))}});
}

void TSPCol::DrawCell(QPainter& canvas, int row, TObject*, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    DrawCellBase(canvas, paint, rect, grid.PriceCellBkgdColor());
    const TContender& runner = *grid.GetItem(row);
    const TSPCellTexts texts = SPCellTexts(runner.ActualSP(), runner.NearSP(), runner.FarSP());
    const QColor text = ToQColor(ContrastTextColor(grid.PriceCellBkgdColor()));
    if (texts.Actual) {
        DrawCentredLines(canvas, rect, {{texts.Line1, paint.Bold, text}});
        return;
    }
    // The column is fixed at its width before the off: projections such as
    // "Near: 11.44" take a smaller size of the font where they would not fit.
    const int room = rect.width() - 4;
    const int widest = std::max(paint.Regular.Metrics.horizontalAdvance(texts.Line1),
        paint.Regular.Metrics.horizontalAdvance(texts.Line2));
    if (widest <= room || room <= 0) {
        DrawCentredLines(
            canvas, rect, {{texts.Line1, paint.Regular, text}, {texts.Line2, paint.Regular, text}});
        return;
    }
    QFont font = paint.Regular.Font;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(font.pointSizeF() * room / widest, 5.0));
    else
        font.setPixelSize(std::max(font.pixelSize() * room / widest, 7));
    const TCellFont small(font);
    DrawCentredLines(canvas, rect, {{texts.Line1, small, text}, {texts.Line2, small, text}});
}

void TSpaceCol::DrawCell(QPainter& canvas, int, TObject*, const QRect& rect)
{
    // A gap in the window colour; its edges are the neighbours' borders.
    canvas.fillRect(rect.adjusted(1, 0, -1, 0), ToQColor(clWindow));
}

void TLTPCol::DrawCell(QPainter& canvas, int row, TObject*, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    const TContender& runner = *grid.GetItem(row);
    const double last = runner.LastPriceMatched();
    const QString priceText = last > 1 ? PriceText(last) : QString();
    const QString amountText = LTPAmountText(runner.LastAmountTraded(), paint.Prefix);

    const THLData* highlight = grid.FindHighlight(&runner);
    const bool lit = highlight
        && DateTimeToMSecs(Clock().Now()) <= DateTimeToMSecs(highlight->StartTime) + highlight->Duration;
    const TColor priceBackground = lit ? highlight->HLColor : grid.PriceCellBkgdColor();
    const std::initializer_list<TLine> lines {
        {priceText, paint.Bold, ToQColor(ReadableTextColor(clBlue, priceBackground))},
        {amountText, paint.Regular, ToQColor(ContrastTextColor(clWindow))}};
    if (!lit) {
        DrawFilledCell(canvas, paint, rect, grid.PriceCellBkgdColor(), lines);
        return;
    }
    DrawCellBase(canvas, paint, rect, grid.PriceCellBkgdColor());
    const int h = rect.height() - 1;
    canvas.fillRect(QRect(QPoint(rect.left() + 1, rect.top() + 1), QPoint(RightOf(rect) - 2, rect.top() + h / 2 - 1)),
        ToQColor(highlight->HLColor));
    DrawCentredLines(canvas, rect, lines);
}

void TVolumeCol::DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect)
{
    TMarketView& grid = *FMarketView;
    const TGridPaintContext& paint = grid.PaintContext();
    const auto* volume = dynamic_cast<const TVolumeData*>(aux);
    if (!volume || volume->TotalMatched <= 0.001) {
        DrawCellBase(canvas, paint, rect, grid.PriceCellBkgdColor());
        return;
    }
    const double v = grid.GetItem(row)->TotalAmountMatched();
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    int barWidth = 0;
    if (volume->MaxMatched > 0)
        barWidth = std::min(
            inner.width(), static_cast<int>(std::trunc(inner.width() * v / volume->MaxMatched)));
    const QRect bar(inner.left(), inner.top(), std::max(barWidth, 0), inner.height());
    const TGridPaintContext::TVolumeColors& colors = paint.VolumeColors(grid.PriceCellBkgdColor(), grid.VolumeColor());
    const QColor& barQColor = colors.Bar;
    const QColor& textColor = colors.Text;

    const QString amountText = ShortAmountText(v, paint.Prefix);
    const QString percentText = VolumePercentText(v, volume->TotalMatched);
    // The lines the cell shows.
    const auto withLines = [&](const auto& use) {
        switch (grid.VolumeKind()) {
        case vkAmount:
            use({{amountText, paint.Regular, textColor}});
            break;
        case vkPerc:
            use({{percentText, paint.Regular, textColor}});
            break;
        case vkBoth:
            use({{amountText, paint.Regular, textColor}, {percentText, paint.Regular, textColor}});
            break;
        }
    };
    const auto drawInside = [&](QPainter& painter) {
        painter.fillRect(inner, paint.QtColor(grid.PriceCellBkgdColor()));
        if (barWidth >= 1)
            painter.fillRect(bar, barQColor);
        withLines([&](std::initializer_list<TLine> lines) { DrawCentredLines(painter, rect, lines); });
    };
    TCellInsideKey key;
    key.Extra = {barWidth, static_cast<qint64>(barQColor.rgba()),
        (static_cast<qint64>(textColor.rgba()) << 8) | static_cast<qint64>(grid.VolumeKind())};
    withLines([&](std::initializer_list<TLine> lines) {
        DrawCellInside(canvas, paint, rect, grid.PriceCellBkgdColor(), lines, key, drawInside);
    });
}
