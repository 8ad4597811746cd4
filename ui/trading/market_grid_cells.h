#pragma once

#include <model/color_utils.h>
#include <model/trading_types.h>
#include <model/view_settings.h>
#include <ui/controls/pl_utils.h>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QTransform>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QPainter;
class TBaseContender;
class TContender;
class TEventPriceData;
class TExtContender;
class TMarketView;
class TSelectionPriceData;

// What the cells of the market grid show, as small functions the cell
// painters place: each is tested on its own.

// ---- Colours ------------------------------------------------------------------

// The contrast ratio of two colours (1 to 21), from their relative luminances.
double ContrastRatio(TColor a, TColor b);
// Text in `text` stays readable on `background`: at least 4.5:1, moved
// towards black on a light background or towards white on a dark one in
// steps of a tenth until it is.
TColor ReadableTextColor(TColor text, TColor background);
// The colour of an amount on the window colour: the theme's profit colour for
// 0 and above, its loss colour below, each made readable there.
TColor GridPLColor(double value);

// The mark of the n-th favourite (0 = favourite): its fill and its text.
// White is kept on the fills where it reads at 4.5:1; black stands on red and
// olive, where white falls short.
struct TFavMarkColors {
    TColor Fill;
    TColor Text;
};
TFavMarkColors FavMarkColors(int favNumber);

// The fill of a price cell: the side's colour at depth 0, moved towards the
// background by depth x 100 / number of the side's columns percent.
int PriceDepthPercent(int cellIdx, int colCount);
TColor PriceCellColor(TColor sideColor, TColor background, int cellIdx, int colCount);

// ---- Texts --------------------------------------------------------------------

// The grid's currency sign when it is exactly one character, else nothing.
QString CurrencyPrefix(const QString& currencySign);
// A profit or loss: "0.00" after the sign, the minus before both ("-£3.00").
QString GridAmountText(double value, const QString& currencySign);
// A price level: the price "0.##" and the amount "0.##" after the prefix.
QString PriceText(double price);
QString PriceAmountText(double amount, const QString& prefix);
// A money amount in thousands from 1000 on ("1.2K"), whole below, a blank for
// nothing (0 or below, within 0.001), the prefix before the figure.
QString ShortAmountText(double amount, const QString& prefix);
// The last traded amount as the cell shows it: half the traded amount.
QString LTPAmountText(double lastAmountTraded, const QString& prefix);
// The volume's share of the market: "0.#%".
QString VolumePercentText(double volume, double totalMatched);

// What the weight-of-money cell shows.
struct TWoMSettings {
    TWoMType Type = wmType1;
    bool OldStyle = false;
    bool HighlightIfExceeds = true;
    int HighlightThreshold = 200;
    TColor ColorIfPriceLengthens = clLime;
    TColor ColorIfPriceShortens = clRed;
    QString Prefix;
};
struct TWoMCellContent {
    bool HasValue = false;
    QString Line1; // the signed percentage, or the ratio
    QString Line2; // the difference (old style), else empty
    TColor Fill = clNone; // none: the cell's own background
};
TWoMCellContent WoMCellContent(const TBaseContender& runner, const TWoMSettings& settings);

// The starting-price cell: the actual price alone, or the two projections.
struct TSPCellTexts {
    bool Actual = false;
    QString Line1;
    QString Line2;
};
TSPCellTexts SPCellTexts(double actualSP, double nearSP, double farSP);

// The profit-and-loss line under a runner's name, piece by piece, each in its
// colour. `anyRowPL`: some row of the grid has a P/L other than 0 (a win
// market then shows every row's figure). Nothing in Asian-handicap markets.
std::vector<TPLPiece> SelectionPLPieces(
    const TMarketView& grid, const TContender& runner, bool anyRowPL);

// ---- Painting -----------------------------------------------------------------

// The small price chart of a runner in `rect`, drawn over `background` inside
// the rectangle's border: one vertical line per change of the last traded
// price, newest at the right, its height by the price between the lowest and
// highest sampled; in-play samples in their own colour. Nothing at all when
// the history has no spread. The samples stay locked for the walk.
void DrawGraphNew(QPainter& canvas, const QRect& rect,
    const std::shared_ptr<TSelectionPriceData>& history, TColor color, TColor inPlayColor,
    TColor background);

// The small charts of a grid's rows as last drawn: a paint walks only the
// samples added since the last one and draws the kept picture again while its
// lines stay where they were. Prices mostly hold between refreshes, so most
// rows' charts are unchanged.
class TSmallChartCache {
public:
    TSmallChartCache();
    ~TSmallChartCache();
    TSmallChartCache(const TSmallChartCache&) = delete;
    TSmallChartCache& operator=(const TSmallChartCache&) = delete;

    struct TChart;
    // The chart of a history, a new one the first time it is asked for.
    TChart& For(const std::shared_ptr<TSelectionPriceData>& history);
    // Forgets the charts not asked for since the last sweep.
    void Sweep();
    int Size() const;

private:
    struct TCharts;
    std::unique_ptr<TCharts> FCharts;
};

// What a control shows, folded into one number to tell whether it changed:
// FNV-1a over the bytes of plain values.
class TLookHash {
public:
    template <class T> TLookHash& Add(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            FValue = (FValue ^ bytes[i]) * 1099511628211ull;
        return *this;
    }
    TLookHash& Add(const QString& text)
    {
        Add(text.size());
        for (const QChar c : text)
            Add(c.unicode());
        return *this;
    }
    std::size_t Value() const { return static_cast<std::size_t>(FValue); }

private:
    quint64 FValue = 14695981039346656037ull;
};

// What a runner's price charts show, followed as its samples come in: the
// runs of equal last traded prices in order, each with the in-play mark of
// its newest sample, and the range of prices. Equal keys draw equal charts;
// each key visits only the samples added since the last.
class TChartLook {
public:
    std::size_t Key(const std::shared_ptr<TSelectionPriceData>& prices);

private:
    std::weak_ptr<TSelectionPriceData> FHistory;
    int FWalked = 0;
    std::size_t FRuns = 0; // the runs before the newest
    float FPrice = 0;      // the newest run's
    bool FInPlay = false;
};

// DrawGraphNew with the grid's kept charts.
void DrawGraphNew(QPainter& canvas, const QRect& rect,
    const std::shared_ptr<TSelectionPriceData>& history, TColor color, TColor inPlayColor,
    TColor background, TSmallChartCache& charts);

// One style of the grid's font as the cells use it: measured once per paint,
// its glyphs at hand for texts that need no shaping.
struct TCellFont {
    explicit TCellFont(const QFont& font);
    QFont Font;
    QFontMetrics Metrics;
    QRawFont Raw; // invalid for styles the glyphs alone cannot draw
    QString Key;  // the font's identity among the copies of drawn texts
    int Height;
    int Ascent;

    // The glyph of a Latin character (below U+0250) and its advance, looked
    // up once per paint; glyph 0 when the font lacks it.
    quint32 Glyph(char16_t c, qreal& advance) const;

private:
    static constexpr char16_t TableSize = 0x250;
    mutable std::array<quint32, TableSize> FGlyphs {};
    mutable std::array<qreal, TableSize> FAdvances {};
    mutable std::bitset<TableSize> FKnown;
};

// What the cells of one paint share: the grid's font in the styles the cells
// use, and the totals of the rows.
struct TGridPaintContext {
    explicit TGridPaintContext(const TMarketView& grid);
    TCellFont Regular;
    TCellFont Bold;
    TCellFont BoldUnderline;
    int WWidth; // "W" in the regular style
    // Some row has a P/L other than 0.
    bool AnyRowPL = false;
    // The rows' total amounts matched: their sum and the largest.
    double TotalMatched = 0;
    double MaxMatched = 0;
    // The market's price history, none when there is none.
    std::shared_ptr<TEventPriceData> History;
    QString Prefix;
    // What the green-up cells' copies are known by besides their content.
    QString GreenUpFontKey;
    QString StyleName;

    // ToQColor of a colour, converted once per paint: the cells ask for the
    // same few colours hundreds of times, and system colours go through the
    // look's palette each time.
    QColor QtColor(TColor color) const;

    // The volume cells' colours, the same in every row: the amount's, and
    // the bar's given way towards the cell until the amount reads on it.
    struct TVolumeColors {
        QColor Text;
        QColor Bar;
    };
    const TVolumeColors& VolumeColors(TColor cellColor, TColor volumeColor) const;

    // Each column's left edge and width in a row of ColumnsWidth, and what
    // kind of column it is.
    struct TColumnLayout {
        int X = 0;
        int Width = 0;
        bool Selection = false;
        bool Volume = false;
        bool OnWindow = false;    // on the window colour, not the price cells'
        bool SharesState = false; // leaves the painter as it found it but for pen, brush and font
    };
    std::vector<TColumnLayout> Columns;
    int ColumnsWidth = -1;
    // What each cell starts with: the border's pen, its background's brush.
    QPen CellPen;
    QBrush WindowBrush;
    QBrush PriceBrush;

    // The cells' silver border, and the right edge the last bordered cell
    // drew: the next cell's left edge is that same line, drawn once.
    QColor Border;
    mutable QRect LastRightEdge;
    mutable const QPaintDevice* LastRightEdgeDevice = nullptr;
    // The top and bottom lines of the row being drawn, drawn across all its
    // cells at once: a cell inside them leaves its own.
    mutable QRect RowTop;
    mutable QRect RowBottom;
    mutable const QPaintDevice* RowDevice = nullptr;
    mutable QTransform RowTransform;

private:
    // Direct-mapped by the colour: a price column's depth blends alone
    // give dozens of colours.
    static constexpr int ColorSlotBits = 6;
    mutable std::array<std::pair<TColor, QColor>, 1 << ColorSlotBits> FColors {};
    mutable std::bitset<1 << ColorSlotBits> FColorKnown;
    struct TVolumeColorsFor {
        TColor Cell = clNone;
        TColor Volume = clNone;
        TVolumeColors Colors;
    };
    mutable std::optional<TVolumeColorsFor> FVolumeColors;
};

// The width the saddle-cloth and stall block of an extended runner takes
// before the picture (its gap included), 0 when it is not shown.
int SaddleclothBlockWidth(const TMarketView& grid);
// The width the runner's picture takes before the name (its gap included), 0
// without one or with silks off.
int RunnerPictureWidth(const TMarketView& grid, const TExtContender& runner);
