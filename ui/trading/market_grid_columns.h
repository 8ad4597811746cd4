#pragma once

#include <model/events.h>
#include <model/trading_types.h>

#include <QRect>

class QPainter;
class TMarketView;

// The text of the exception a column raises when its two widths fit no
// sizing kind.
inline constexpr const char* UnknownColumnTypeText = "Unknown Column Type";

// How a column takes its share of the grid's width, following from its two
// widths: fixed (minimum = maximum > 0), sizable (0 < minimum < maximum) or
// fill (minimum > 0, maximum < 0).
enum TColumnSizing : std::uint8_t { csFixed, csSizable, csFill };

// The sizing kind of a pair of widths; raises Exception(UnknownColumnTypeText)
// for any other pair.
TColumnSizing ColumnSizing(int minWidth, int maxWidth);

// One column of the market grid. Widths are in screen pixels (scaled for the
// screen's dots per inch); a fill column's maximum stays negative.
class TCustomColumn {
public:
    explicit TCustomColumn(TMarketView* marketView);
    virtual ~TCustomColumn();
    TCustomColumn(const TCustomColumn&) = delete;
    TCustomColumn& operator=(const TCustomColumn&) = delete;

    // Draws the cell of a row into `rect`. `aux` is the market's price
    // history for the selection column, the volume totals for the volume
    // column, none otherwise. The base draws a plain rectangle with the
    // painter's pen and brush.
    virtual void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect);

    TColumnSizing Sizing() const { return ColumnSizing(FMinWidth, FMaxWidth); }

    TMarketView* FMarketView;
    int FMinWidth = 49;
    int FMaxWidth = 60;
};

// Runner name, silk, saddle cloth, stall, P/L, what-if P/L, favourite mark
// and small chart.
class TSelectionCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// The green-up button and, when enabled, the advanced green-up drop-down.
class TGreenUpCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// One price level of one side with its amount; FCellIdx 0 is the best price.
class TOddsCol : public TCustomColumn {
public:
    TOddsCol(TMarketView* marketView, int cellIdx, TBidType bidType);
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
    int FCellIdx;
    TBidType FBidType;
};

// Weight of money.
class TWoMCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// The "SP" button that places a starting-price bet on its side.
class TSPBtnCol : public TCustomColumn {
public:
    TSPBtnCol(TMarketView* marketView, TBidType bidType);
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
    TBidType FBidType;
};

// Actual starting price, or the near and far projections.
class TSPCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// A gap between the back and lay columns.
class TSpaceCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// Last traded price and last traded amount.
class TLTPCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};

// Traded volume as amount, percentage or both, with a bar.
class TVolumeCol : public TCustomColumn {
public:
    using TCustomColumn::TCustomColumn;
    void DrawCell(QPainter& canvas, int row, TObject* aux, const QRect& rect) override;
};
