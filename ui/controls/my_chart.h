#pragma once

#include <model/color_utils.h>
#include <model/exception.h>
#include <model/persistent.h>

#include <QFont>
#include <QImage>
#include <QLine>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
class TMyChart;
class TMyChartAxis;
class TMyChartSeries;

// The chart control: series drawn against four standard axes and any number
// of extra ones. Axes pick "nice" tick steps themselves and can fit their
// range to the data; the picture is drawn off screen only when stale.

class EMyChartException : public ExceptionOf<EMyChartException> {
public:
    using ExceptionOf::ExceptionOf;
};

inline constexpr char16_t SMyChartNoChart[]
    = u"There is no TMyChart instance associated with the axis";
inline constexpr char16_t SMyChartHorzVisible[]
    = u"Unable to set amAutoMinMaxVisible for horizontal axis.";
inline constexpr char16_t SMyChartHorzVisibleSymmetric[]
    = u"Unable to set amAutoMinMaxVisibleSymmetric for horizontal axis.";
inline constexpr char16_t SMyChartDefaultAxes[]
    = u"Unable to change this property for default axes.";
inline constexpr char16_t SMyChartNoAxes[] = u"Axes are not assigned!";

// ---- Arithmetic of scales and mapping, free of any widget.

// -1, 0 or 1; equal within max(min(|a|, |b|) * 1e-12, 1e-12).
int CompareValue(double a, double b);

// The nice multipliers are 1, 2, 2.5, 5 and 10 times a power of ten.
// NiceCeil: the next nice number strictly above x; NiceFloor: the nice number
// at or below x; NiceRound: the nearest nice number (x > 0).
double NiceCeil(double x);
double NiceFloor(double x);
double NiceRound(double x);

// Ticks from First to Last by Step.
struct TNiceScale {
    double First = 0;
    double Step = 0;
    double Last = 0;
};

// A scale of about `ticks` ticks enclosing min .. max.
TNiceScale CalcNiceScale(int ticks, double min, double max);
// A nice step of date-time units (seconds to years) near `days`, in days.
double NiceDateTimeStep(double days);
// A scale of date-time values whose ticks fall on whole steps from midnight
// of the first day.
TNiceScale CalcNiceDateTimeScale(int ticks, double min, double max);

// Where values fall on one axis: the pixels of its minimum and its maximum.
struct TAxisMap {
    TAxisMap() = default;
    TAxisMap(double min, double max, double pixelOfMin, double pixelOfMax)
        : Min(min)
        , PixelOfMin(pixelOfMin)
        , PixelsPerUnit((pixelOfMax - pixelOfMin) / (max - min))
    {
    }

    double Min = 0;
    double PixelOfMin = 0;
    double PixelsPerUnit = 0;

    double Pixel(double value) const { return PixelOfMin + (value - Min) * PixelsPerUnit; }
    // Rounded to whole pixels (halves to even). Positions far off the screen
    // are held at a million pixels either way, and one that is no number at
    // the minimum's pixel, so that the conversion is always defined.
    int ScreenPixel(double value) const { return RoundPixel(Pixel(value), PixelOfMin); }

    static int RoundPixel(double pixel, double fallback)
    {
        constexpr double Far = 1000000;
        if (!(pixel == pixel))
            pixel = fallback == fallback ? fallback : 0;
        pixel = pixel < -Far ? -Far : (pixel > Far ? Far : pixel);
        // Adding and taking away 1.5 * 2^52 leaves the nearest whole number,
        // halves to even, as the default rounding does.
        constexpr double Shift = 6755399441055744.0;
        return static_cast<int>((pixel + Shift) - Shift);
    }
};

// ---- The grid lines of one axis.

class TMyChartGrid : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
public:
    enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
    Q_ENUM(TPenStyle)

private:
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TPenStyle Style READ Style WRITE SetStyle)
    Q_CLASSINFO("default:Visible", "True")
    Q_CLASSINFO("default:Style", "psDot")

public:
    explicit TMyChartGrid(TMyChartAxis* axis = nullptr);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle style);
    using TStreamable::Assign;
    void Assign(const TMyChartGrid& source);

    // Lines across the plot at a tick of a horizontal (vertical) axis.
    void DrawVertGridLine(QPainter& painter, int x) const;
    void DrawHorzGridLine(QPainter& painter, int y) const;

private:
    friend class TMyChartAxis;
    void Changed();
    void PreparePen(QPainter& painter) const;

    bool FVisible = true;
    TColor FColor = clSilver;
    TPenStyle FStyle = psDot;
    TMyChartAxis* FAxis;
};

// ---- One axis.

class TMyChartAxis : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
public:
    enum TMyChartAxisMode {
        amManualMinMax,
        amAutoMinMax,
        amAutoMinMaxVisible,
        amAutoMinMaxVisibleSymmetric
    };
    Q_ENUM(TMyChartAxisMode)

private:
    Q_PROPERTY(TStreamable* Grid READ GridObject)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Horizontal READ Horizontal WRITE SetHorizontal)
    Q_PROPERTY(bool OtherSide READ OtherSide WRITE SetOtherSide)
    Q_PROPERTY(double Min READ Min WRITE SetMin)
    Q_PROPERTY(double Max READ Max WRITE SetMax)
    Q_PROPERTY(int MinOffset READ MinOffset WRITE SetMinOffset)
    Q_PROPERTY(int MaxOffset READ MaxOffset WRITE SetMaxOffset)
    Q_PROPERTY(bool DateTime READ DateTime WRITE SetDateTime)
    Q_PROPERTY(QString DateTimeFormat READ DateTimeFormat WRITE SetDateTimeFormat)
    Q_PROPERTY(QString ValueFormat READ ValueFormat WRITE SetValueFormat)
    Q_PROPERTY(int TickLength READ TickLength WRITE SetTickLength)
    Q_PROPERTY(int MinorTickLength READ MinorTickLength WRITE SetMinorTickLength)
    Q_PROPERTY(int MinorTickCount READ MinorTickCount WRITE SetMinorTickCount)
    Q_PROPERTY(int StartPosition READ StartPosition WRITE SetStartPosition)
    Q_PROPERTY(int EndPosition READ EndPosition WRITE SetEndPosition)
    Q_PROPERTY(TMyChartAxisMode AxisMode READ AxisMode WRITE SetAxisMode)
    Q_PROPERTY(int AxisColor READ AxisColor WRITE SetAxisColor)
    Q_PROPERTY(int TickColor READ TickColor WRITE SetTickColor)
    Q_PROPERTY(bool FullLength READ FullLength WRITE SetFullLength)
    Q_CLASSINFO("default:MinOffset", "0")
    Q_CLASSINFO("default:MaxOffset", "0")
    Q_CLASSINFO("default:DateTime", "False")
    Q_CLASSINFO("default:TickLength", "4")
    Q_CLASSINFO("default:MinorTickLength", "2")
    Q_CLASSINFO("default:MinorTickCount", "4")
    Q_CLASSINFO("default:StartPosition", "0")
    Q_CLASSINFO("default:EndPosition", "100")

public:
    TMyChartAxis();
    ~TMyChartAxis() override;

    TMyChart* MyChart() const { return FMyChart; }

    TMyChartGrid* Grid() { return &FGrid; }
    const TMyChartGrid* Grid() const { return &FGrid; }
    void SetGrid(const TMyChartGrid& grid);
    const QFont& LabelsFont() const { return FLabelsFont; }
    void SetLabelsFont(const QFont& font);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    bool Horizontal() const { return FHorizontal; }
    void SetHorizontal(bool horizontal);
    bool OtherSide() const { return FOtherSide; }
    void SetOtherSide(bool otherSide);
    double Min() const { return FMin; }
    void SetMin(double value);
    double Max() const { return FMax; }
    void SetMax(double value);
    int MinOffset() const { return FMinOffset; }
    void SetMinOffset(int value);
    int MaxOffset() const { return FMaxOffset; }
    void SetMaxOffset(int value);
    bool DateTime() const { return FDateTime; }
    void SetDateTime(bool value);
    const QString& DateTimeFormat() const { return FDateTimeFormat; }
    void SetDateTimeFormat(const QString& value);
    const QString& ValueFormat() const { return FValueFormat; }
    void SetValueFormat(const QString& value);
    int TickLength() const { return FTickLength; }
    void SetTickLength(int value);
    int MinorTickLength() const { return FMinorTickLength; }
    void SetMinorTickLength(int value);
    int MinorTickCount() const { return FMinorTickCount; }
    void SetMinorTickCount(int value);
    int StartPosition() const { return FStartPosition; }
    void SetStartPosition(int value);
    int EndPosition() const { return FEndPosition; }
    void SetEndPosition(int value);
    TMyChartAxisMode AxisMode() const { return FAxisMode; }
    void SetAxisMode(TMyChartAxisMode mode);
    TColor AxisColor() const { return FAxisColor; }
    void SetAxisColor(TColor color);
    TColor TickColor() const { return FTickColor; }
    void SetTickColor(TColor color);
    bool FullLength() const { return FFullLength; }
    void SetFullLength(bool value);
    // The colour of the tick labels (the system's window text by default).
    TColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(TColor color);

    // The range in manual mode: ordered, at least 1e-10 wide.
    void SetMinMax(double min, double max);
    // Pixel position of a value; EMyChartException without a chart.
    int ChartToScreen(double value) const;
    double ChartToScreen2(double value) const;
    // The mapping of the whole axis at its chart's present size.
    TAxisMap Map() const;
    // Fits the range to the data by the axis mode; a horizontal axis then
    // makes its series re-find their visible points.
    void AutoScale();
    void UpdateSeriesRanges();
    // The range widened by the pixel offsets; false without a chart or a
    // length.
    bool GetPaddedRange(double& lo, double& hi) const;
    QString FormatLabel(double value) const;
    // First tick and step for the present size and label font.
    TNiceScale CalcTicks(QPainter& painter, double min, double max) const;
    // Draws ticks, labels, grid and axis line; the chart calls it.
    void Draw(QPainter& painter) const;
    // Label font height and pixel offsets scaled by m / d.
    void ChangeScale(int m, int d);

    using TStreamable::Assign;
    void Assign(const TMyChartAxis& source);
    void Changed();

private:
    friend class TMyChartAxes;
    friend class TMyChart;
    TStreamable* GridObject() { return &FGrid; }
    bool IsStandardAxis() const;
    // Plot length along the axis, offsets taken off.
    int PixelLength() const;
    void DrawTick(QPainter& painter, int at, int length) const;

    TMyChart* FMyChart = nullptr;
    bool FVisible = false;
    QFont FLabelsFont;
    TMyChartGrid FGrid;
    double FMin = 0;
    double FMax = 1e-10;
    bool FHorizontal = false;
    bool FOtherSide = false;
    bool FDateTime = false;
    QString FDateTimeFormat = QStringLiteral("hh:nn:ss");
    QString FValueFormat = QStringLiteral("0.###");
    int FMinorTickCount = 4;
    int FMinorTickLength = 2;
    int FTickLength = 4;
    int FEndPosition = 100;
    int FStartPosition = 0;
    TMyChartAxisMode FAxisMode = amManualMinMax;
    int FMaxOffset = 0;
    int FMinOffset = 0;
    TColor FTickColor = clBlack;
    TColor FAxisColor = clBlack;
    bool FFullLength = false;
    TColor FLabelColor = clWindowText;
};

using TMyChartAxisMode = TMyChartAxis::TMyChartAxisMode;
inline constexpr TMyChartAxisMode amManualMinMax = TMyChartAxis::amManualMinMax;
inline constexpr TMyChartAxisMode amAutoMinMax = TMyChartAxis::amAutoMinMax;
inline constexpr TMyChartAxisMode amAutoMinMaxVisible = TMyChartAxis::amAutoMinMaxVisible;
inline constexpr TMyChartAxisMode amAutoMinMaxVisibleSymmetric
    = TMyChartAxis::amAutoMinMaxVisibleSymmetric;

// Axes of one chart; an added axis knows the chart.
class TMyChartAxes : public TStreamedCollection<TMyChartAxis> {
public:
    explicit TMyChartAxes(TMyChart* chart)
        : FMyChart(chart)
    {
    }

    TMyChart* MyChart() const { return FMyChart; }
    TMyChartAxis* Add() { return Insert(Count()); }
    TMyChartAxis* Insert(int index);
    TStreamable* StreamAdd() override { return Add(); }
    void Assign(const TMyChartAxes& source);

private:
    TMyChart* FMyChart;
};

// ---- The base of the indicator functions: they read one series and write
// their results into another.

class TMyChartFunc : public TComponent {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartFunc)
    Q_PROPERTY(double Period READ Period WRITE SetPeriod)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(double PenWidth READ PenWidth WRITE SetPenWidth)
    Q_PROPERTY(bool ShowLastValueMark READ ShowLastValueMark WRITE SetShowLastValueMark)
public:
    explicit TMyChartFunc(QObject* owner = nullptr);
    ~TMyChartFunc() override;

    double Period() const { return FPeriod; }
    void SetPeriod(double value);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    double PenWidth() const { return FPenWidth; }
    void SetPenWidth(double value);
    bool ShowLastValueMark() const { return FShowLastValueMark; }
    void SetShowLastValueMark(bool value);
    TMyChartSeries* ParentSeries() const { return FParentSeries; }
    void SetParentSeries(TMyChartSeries* series);
    TMyChartSeries* DataSource() const { return FDataSource; }
    void SetDataSource(TMyChartSeries* series);

    virtual bool UsesFunctionDraw() const { return false; }
    virtual void FunctionDraw(QPainter& painter) { Q_UNUSED(painter) }
    virtual QString GetDataString() const { return QStringLiteral("?"); }
    virtual void Clear();
    virtual void Calculate(bool forceUpdate) = 0;

protected:
    void Repaint();

private:
    QPointer<TMyChartSeries> FParentSeries;
    double FPeriod = 1.0;
    QPointer<TMyChartSeries> FDataSource;
    TColor FColor = clBlack;
    bool FShowLastValueMark = true;
    double FPenWidth = 1.0;
};

// ---- The chart.

// Streamed with its margins, colours and axes, and the series that belong to
// it or to its owner nested inside it.
class TMyChart : public QWidget, public TStreamable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChart)
    Q_PROPERTY(int MarginLeft READ MarginLeft WRITE SetMarginLeft)
    Q_PROPERTY(int MarginRight READ MarginRight WRITE SetMarginRight)
    Q_PROPERTY(int MarginTop READ MarginTop WRITE SetMarginTop)
    Q_PROPERTY(int MarginBottom READ MarginBottom WRITE SetMarginBottom)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(int FrameColor READ FrameColor WRITE SetFrameColor)
    Q_PROPERTY(TStreamable* LeftAxis READ LeftAxisObject)
    Q_PROPERTY(TStreamable* TopAxis READ TopAxisObject)
    Q_PROPERTY(TStreamable* RightAxis READ RightAxisObject)
    Q_PROPERTY(TStreamable* BottomAxis READ BottomAxisObject)
    Q_PROPERTY(TStreamCollection* CustomAxes READ CustomAxesCollection)
public:
    explicit TMyChart(QWidget* parent = nullptr);
    ~TMyChart() override;

    int MarginLeft() const { return FMarginLeft; }
    void SetMarginLeft(int value);
    int MarginRight() const { return FMarginRight; }
    void SetMarginRight(int value);
    int MarginTop() const { return FMarginTop; }
    void SetMarginTop(int value);
    int MarginBottom() const { return FMarginBottom; }
    void SetMarginBottom(int value);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor color);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor color);

    TMyChartAxis* LeftAxis() const { return FLeftAxis; }
    TMyChartAxis* TopAxis() const { return FTopAxis; }
    TMyChartAxis* RightAxis() const { return FRightAxis; }
    TMyChartAxis* BottomAxis() const { return FBottomAxis; }
    void SetLeftAxis(const TMyChartAxis& axis);
    void SetTopAxis(const TMyChartAxis& axis);
    void SetRightAxis(const TMyChartAxis& axis);
    void SetBottomAxis(const TMyChartAxis& axis);
    TMyChartAxes* CustomAxes() { return &FCustomAxes; }
    const TMyChartAxes* CustomAxes() const { return &FCustomAxes; }
    void SetCustomAxes(const TMyChartAxes& axes);

    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    // Null for a series destroyed since it joined.
    TMyChartSeries* GetSeries(int index) const;
    // The series on the chart, those destroyed since left out.
    QList<TMyChartSeries*> Series() const;

    // Marks the picture stale; callers invalidate.
    void SetChanged() { FChanged = true; }
    bool IsChanged() const { return FChanged; }
    bool Destroying() const { return FDestroying; }
    // How many times the picture was drawn anew (a paint without a change
    // only copies it).
    int PictureCount() const { return FPictureCount; }
    // The off-screen picture as last drawn.
    const QImage& Picture() const { return FBuf; }

    // Draws the whole picture at the chart's present size on any painter.
    void DrawPicture(QPainter& painter);
    // Draws the picture into `image`, which gets the chart's size in device
    // pixels at its own device pixel ratio.
    void RenderTo(QImage& image);

    // Label fonts, axis offsets and margins scaled by m / d (screen density).
    void ChangeScale(int m, int d);

    // Used by the series' chart link.
    void AddSeries(TMyChartSeries* series);
    void RemoveSeries(TMyChartSeries* series);

    // All axes: the four standard ones, then the custom axes.
    QList<TMyChartAxis*> AllAxes() const;

    TStreamTarget StreamTarget() const override { return TStreamTarget::OfObject(this); }
    QString StreamName() const override { return objectName(); }
    void SetStreamName(const QString& name) override { setObjectName(name); }
    // Only the chart's own properties, not those of every window.
    bool IsPropertyStored(const TPropertyInfo& property) const override;
    QList<TStreamable*> StreamChildren() const override;
    // A series read inside the chart belongs to it and joins it before its
    // axis names are read.
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    TStreamable* FindStreamChild(const QString& name) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TMyChartAxis;
    void AxisRemoved(TMyChartAxis* axis);
    TStreamable* LeftAxisObject() const { return FLeftAxis; }
    TStreamable* TopAxisObject() const { return FTopAxis; }
    TStreamable* RightAxisObject() const { return FRightAxis; }
    TStreamable* BottomAxisObject() const { return FBottomAxis; }
    TStreamCollection* CustomAxesCollection() { return &FCustomAxes; }

    QImage FBuf;
    bool FChanged = true;
    QList<QPointer<TMyChartSeries>> FSeries;
    TMyChartAxes FCustomAxes {this};
    int FMarginRight = 16;
    int FMarginBottom = 24;
    int FMarginLeft = 32;
    int FMarginTop = 16;
    TColor FColor = clWhite;
    TMyChartAxes FAxes {this};
    TMyChartAxis* FBottomAxis = nullptr;
    TMyChartAxis* FTopAxis = nullptr;
    TMyChartAxis* FRightAxis = nullptr;
    TMyChartAxis* FLeftAxis = nullptr;
    TColor FFrameColor = clBlack;
    TColor FBorderColor = clBlack;
    bool FDestroying = false;
    int FPictureCount = 0;
};

// GDI-style primitives the chart and its series draw with: a line leaves out
// its end pixel, a rectangle's outline (current pen) runs along its inside
// edge, round its filling (current brush).
void AddChartLine(std::vector<QLine>& lines, int x1, int y1, int x2, int y2);
void DrawChartLine(QPainter& painter, int x1, int y1, int x2, int y2);
void DrawChartRectangle(QPainter& painter, int left, int top, int right, int bottom);
// The same rectangle for a batch: outlined-and-filled rectangles for
// DrawChartRects, and the lines of those too thin to have an inside.
void AddChartRectangle(
    std::vector<QRect>& rects, std::vector<QLine>& thin, int left, int top, int right, int bottom);

// Batches of solid, opaque primitives, in QPainter's own aliased geometry:
// lines cover both end points, an outlined QRect(x, y, w, h) covers x .. x + w
// and y .. y + h, a filled one x .. x + w - 1. Into a 32-bit image with no
// transformation and at most a rectangular clip they are written straight
// into its pixels (a painter's per-shape cost would dwarf ten thousand
// candles); elsewhere they go through the painter.
void DrawChartLines(QPainter& painter, const std::vector<QLine>& lines, const QColor& color);
// Drops a point that repeats the one before it from a polyline or polygon
// outline, keeping the first two and the last: a repeated point adds an empty
// segment, which draws nothing but still costs the painter its share, while
// the ends carry the pen's caps. Drawing the result gives the same pixels.
void DropRepeatedChartPoints(std::vector<QPoint>& points);
void FillChartRects(QPainter& painter, const std::vector<QRect>& rects, const QColor& color);

// Many small one-pixel shapes in a row straight into a 32-bit image's pixels,
// each the pixels the painter gives it (where the painter allows direct
// writes; elsewhere through the painter): the painter's set-up of each
// shape costs more than its pixels when a long line is drawn piece by piece.
class TChartCanvas {
public:
    explicit TChartCanvas(QPainter& painter);
    ~TChartCanvas();
    bool Usable(const QColor& color) const;
    // QPainter::drawPolygon with a one-pixel cosmetic pen and a solid brush.
    void Polygon(const std::vector<QPoint>& points, const QColor& pen, const QColor& brush);
    // QPainter::drawLine of each, one-pixel cosmetic pen.
    void Lines(const std::vector<QLine>& lines, const QColor& color);

private:
    struct TPixels;
    QPainter& FPainter;
    std::unique_ptr<TPixels> FPixels;
};
void DrawChartRects(
    QPainter& painter, const std::vector<QRect>& rects, const QColor& pen, const QColor& brush);
