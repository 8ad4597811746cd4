#pragma once

#include <ui/controls/my_chart.h>

#include <model/view_settings.h>

#include <QLine>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include <algorithm>
#include <vector>

// Series of points drawn on a TMyChart against one horizontal and one
// vertical axis of it: lines, open-high-low-close bars and candles, volume
// bars and vertical marker lines. X values ascend; the points in the
// horizontal axis's range are found by halving searches.

struct TMyChartValue {
    double X = 0;
    double Y = 0;
};

struct TMyChartOHLCValue {
    double X = 0;
    double Open = 0;
    double High = 0;
    double Low = 0;
    double Close = 0;
};

struct TMyChartVolumeValue {
    double X = 0;
    double Vol = 0;
};

struct TMyChartVLineValue {
    double X = 0;
};

using TDoublePoint = QPointF;

using TMyChartValues = std::vector<TMyChartValue>;
using TMyChartOHLCValues = std::vector<TMyChartOHLCValue>;
using TMyChartVolumeValues = std::vector<TMyChartVolumeValue>;
using TMyChartVLineValues = std::vector<TMyChartVLineValue>;

TMyChartVolumeValue MakeVolumeValue(double x, double vol);

class TMyChartSeries : public TComponent {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartSeries)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(double PenWidth READ PenWidth WRITE SetPenWidth)
    Q_PROPERTY(bool ShowLastValueMark READ ShowLastValueMark WRITE SetShowLastValueMark)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_CLASSINFO("default:ShowLastValueMark", "False")
    Q_CLASSINFO("default:Visible", "True")
public:
    explicit TMyChartSeries(QObject* owner = nullptr);
    ~TMyChartSeries() override;

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    double PenWidth() const { return FPenWidth; }
    void SetPenWidth(double value);
    bool ShowLastValueMark() const { return FShowLastValueMark; }
    void SetShowLastValueMark(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible);
    TMyChartAxis* HorizAxis() const { return FHorizAxis; }
    void SetHorizAxis(TMyChartAxis* axis);
    TMyChartAxis* VertAxis() const { return FVertAxis; }
    void SetVertAxis(TMyChartAxis* axis);
    TMyChart* MyChart() const { return FMyChart; }
    void SetMyChart(TMyChart* chart);
    TMyChartFunc* Func() const { return FFunc; }

    int Count() const { return FCount; }
    bool InUpdate() const { return FUpdateCount != 0; }
    double MinX() const { return FMinX; }
    double MaxX() const { return FMaxX; }
    double MinY() const { return FMinY; }
    double MaxY() const { return FMaxY; }
    double MinXVisible() const { return FMinXVisible; }
    double MaxXVisible() const { return FMaxXVisible; }
    double MinYVisible() const { return FMinYVisible; }
    double MaxYVisible() const { return FMaxYVisible; }
    int FirstVisibleIndex() const { return FFirstVisibleIndex; }
    int LastVisibleIndex() const { return FLastVisibleIndex; }

    void BeginUpdate();
    void EndUpdate();
    virtual void Clear();
    virtual void Delete(int index) = 0;

    // Pixel position of a point; "Axes are not assigned!" without both axes.
    QPoint ChartToScreen(double x, double y) const;
    TDoublePoint ChartToScreen2(double x, double y) const;

    virtual void Draw(QPainter& painter) = 0;
    virtual double GetX(int index) const = 0;
    virtual double GetHigh(int index) const = 0;
    virtual double GetLow(int index) const = 0;
    virtual double GetOpen(int index) const = 0;
    virtual double GetClose(int index) const = 0;
    virtual void CalcExtents();
    virtual void CalcVisibleExtents();
    // Width of one bar in chart units, for series drawn as bars.
    virtual bool GetBarPadding(double& pad) const;

    // Re-finds the points in the horizontal axis's padded range.
    void UpdateVisibleRange();
    // The tag with the value at the plot edge beside the vertical axis.
    void DrawLastValueMark(QPainter& painter, TColor color, double value) const;

    // "HAxis" and "VAxis": the axes by name, while on a chart.
    void DefineProperties(TFiler& filer) override;
    // Marks the chart stale and repaints it.
    void Changed();

protected:
    virtual void UpdateStateChanged(bool entering);
    virtual void DataChanged();
    void SetCount(int count);
    // The running extents from point `index` on no longer hold (a point
    // there was replaced or removed, or how points measure changed).
    void InvalidateExtents(int index) { FExtentsValid = std::min(FExtentsValid, index); }
    // The drawn index range: the visible one and a neighbour each side;
    // false when nothing is visible.
    bool DrawnRange(int& first, int& last) const;
    // Out-of-range indices are a caller's fault: asserted in debug builds,
    // ignored otherwise.
    bool ValidIndex(int index) const;
    // What every series does with its own array of points.
    template <typename TValue> void AppendPoint(std::vector<TValue>& values, const TValue& value, int growth);
    template <typename TValue> void DeletePoint(std::vector<TValue>& values, int index);
    template <typename TValue> TValue PointAt(const std::vector<TValue>& values, int index) const;
    template <typename TValue> void ReplacePoint(std::vector<TValue>& values, int index, const TValue& value);

private:
    friend class TMyChart;
    friend class TMyChartFunc;
    QString AxisName(const TMyChartAxis* axis) const;
    TMyChartAxis* AxisByName(const QString& name) const;
    int FindX(double value) const;

    // The extents of points 0 .. i for each i below FExtentsValid, so that a
    // refit after points were appended or cut from the end costs nothing per
    // point already there.
    struct TExtent {
        double MinX;
        double MaxX;
        double MinY;
        double MaxY;
    };
    std::vector<TExtent> FExtents;
    int FExtentsValid = 0;

    int FUpdateCount = 0;
    TMyChart* FMyChart = nullptr;
    TColor FColor = clBlue;
    TMyChartAxis* FVertAxis = nullptr;
    TMyChartAxis* FHorizAxis = nullptr;
    double FMinX = 0;
    double FMinY = 0;
    double FMaxX = 0;
    double FMaxY = 0;
    double FMinXVisible = 0;
    double FMinYVisible = 0;
    double FMaxXVisible = 0;
    double FMaxYVisible = 0;
    int FCount = 0;
    int FFirstVisibleIndex = -1;
    int FLastVisibleIndex = -1;
    QPointer<TMyChartFunc> FFunc;
    bool FShowLastValueMark = false;
    bool FVisible = true;
    double FPenWidth = 1.0;
};

class TMyChartLineSeries : public TMyChartSeries {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartLineSeries)
public:
    explicit TMyChartLineSeries(QObject* owner = nullptr);

    void AddXY(double x, double y);
    void Delete(int index) override;
    TMyChartValue GetValue(int index) const;
    void SetValue(int index, const TMyChartValue& value);
    int Capacity() const { return static_cast<int>(FValues.size()); }

    bool ShowPoints() const { return FShowPoints; }
    void SetShowPoints(bool value) { FShowPoints = value; }
    TColor PointColor() const { return FPointColor; }
    void SetPointColor(TColor color) { FPointColor = color; }
    int PointHSize() const { return FPointHSize; }
    void SetPointHSize(int value) { FPointHSize = value; }
    int PointVSize() const { return FPointVSize; }
    void SetPointVSize(int value) { FPointVSize = value; }

    void Draw(QPainter& painter) override;
    double GetX(int index) const override;
    double GetHigh(int index) const override;
    double GetLow(int index) const override;
    double GetOpen(int index) const override;
    double GetClose(int index) const override;

private:
    TMyChartValues FValues;
    bool FShowPoints = false;
    TColor FPointColor = clNavy;
    int FPointHSize = 3;
    int FPointVSize = 3;
    std::vector<QPoint> FPolyline;
    std::vector<QRect> FBoxes;
};

class TMyChartOHLCSeries : public TMyChartSeries {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartOHLCSeries)
    Q_PROPERTY(int CandleWidth READ CandleWidth WRITE SetCandleWidth)
    Q_PROPERTY(int DownCloseColor READ DownCloseColor WRITE SetDownCloseColor)
    Q_PROPERTY(int UpCloseColor READ UpCloseColor WRITE SetUpCloseColor)
    Q_CLASSINFO("default:CandleWidth", "4")
public:
    explicit TMyChartOHLCSeries(QObject* owner = nullptr);

    // Note the order: open, close, high, low.
    void AddXY(double x, double open, double close, double high, double low);
    void Delete(int index) override;
    TMyChartOHLCValue GetValue(int index) const;
    void SetValue(int index, const TMyChartOHLCValue& value);
    int Capacity() const { return static_cast<int>(FValues.size()); }

    int CandleWidth() const { return FCandleWidth; }
    void SetCandleWidth(int value) { FCandleWidth = value; }
    TColor DownCloseColor() const { return FDownCloseColor; }
    void SetDownCloseColor(TColor color) { FDownCloseColor = color; }
    TColor UpCloseColor() const { return FUpCloseColor; }
    void SetUpCloseColor(TColor color) { FUpCloseColor = color; }

    void Draw(QPainter& painter) override;
    double GetX(int index) const override;
    double GetHigh(int index) const override;
    double GetLow(int index) const override;
    double GetOpen(int index) const override;
    double GetClose(int index) const override;
    bool GetBarPadding(double& pad) const override;

protected:
    // The pixel column and rows of one point.
    struct TBarPixels {
        int X = 0;
        int Open = 0;
        int High = 0;
        int Low = 0;
        int Close = 0;
    };
    // Batches of one drawing pass, kept between paints.
    struct TBatch {
        std::vector<QLine> Lines;
        std::vector<QRect> Rects;
        void Clear()
        {
            Lines.clear();
            Rects.clear();
        }
    };

    // Collects the bar of one point into the batches; DrawBatches draws them.
    virtual void DrawBar(int index);
    virtual void ClearBatches();
    virtual void DrawBatches(QPainter& painter);
    TBarPixels BarPixels(int index) const;
    void AddPlainBar(const TBarPixels& bar, bool falling);
    // Close below open (within the comparison's tolerance).
    bool Falling(int index) const;
    const TMyChartOHLCValues& Values() const { return FValues; }

    TAxisMap FXMap;
    TAxisMap FYMap;
    TBatch FUpBars;
    TBatch FDownBars;

private:
    TMyChartOHLCValues FValues;
    int FCandleWidth = 4;
    TColor FDownCloseColor = clRed;
    TColor FUpCloseColor = clLime;
};

class TMyChartCandleSeries : public TMyChartOHLCSeries {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartCandleSeries)
public:
    // The style's names for the object streams.
    // Stored charts name the values as the program-wide style does, so the
    // class's own names repeat them (Clang calls that shadowing).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
    enum TStreamedCandleStyle { csCandleBar, csCandleStick, csLine };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    Q_ENUM(TStreamedCandleStyle)

private:
    Q_PROPERTY(
        TStreamedCandleStyle CandleStyle READ StreamedCandleStyle WRITE SetStreamedCandleStyle)
    Q_PROPERTY(int UpCloseBorderColor READ UpCloseBorderColor WRITE SetUpCloseBorderColor)
    Q_PROPERTY(int UpCloseShadowColor READ UpCloseShadowColor WRITE SetUpCloseShadowColor)
    Q_PROPERTY(int DownCloseBorderColor READ DownCloseBorderColor WRITE SetDownCloseBorderColor)
    Q_PROPERTY(int DownCloseShadowColor READ DownCloseShadowColor WRITE SetDownCloseShadowColor)

public:
    explicit TMyChartCandleSeries(QObject* owner = nullptr);

    TMyChartCandleStyle CandleStyle() const { return FCandleStyle; }
    void SetCandleStyle(TMyChartCandleStyle style) { FCandleStyle = style; }
    TStreamedCandleStyle StreamedCandleStyle() const
    {
        return static_cast<TStreamedCandleStyle>(FCandleStyle);
    }
    void SetStreamedCandleStyle(TStreamedCandleStyle style)
    {
        FCandleStyle = static_cast<TMyChartCandleStyle>(style);
    }
    TColor UpCloseBorderColor() const { return FUpCloseBorderColor; }
    void SetUpCloseBorderColor(TColor color) { FUpCloseBorderColor = color; }
    TColor UpCloseShadowColor() const { return FUpCloseShadowColor; }
    void SetUpCloseShadowColor(TColor color) { FUpCloseShadowColor = color; }
    TColor DownCloseBorderColor() const { return FDownCloseBorderColor; }
    void SetDownCloseBorderColor(TColor color) { FDownCloseBorderColor = color; }
    TColor DownCloseShadowColor() const { return FDownCloseShadowColor; }
    void SetDownCloseShadowColor(TColor color) { FDownCloseShadowColor = color; }

protected:
    void DrawBar(int index) override;
    void ClearBatches() override;
    void DrawBatches(QPainter& painter) override;

private:
    TMyChartCandleStyle FCandleStyle = ::csCandleStick;
    TColor FUpCloseBorderColor = clBlack;
    TColor FUpCloseShadowColor = clBlack;
    TColor FDownCloseBorderColor = clBlack;
    TColor FDownCloseShadowColor = clBlack;
    QPoint FPrevP;
    // Body outlines and level bodies (border pens), wicks (shadow pens),
    // the close line.
    TBatch FUpBodies;
    TBatch FDownBodies;
    std::vector<QLine> FUpShadows;
    std::vector<QLine> FDownShadows;
    std::vector<QPoint> FCloseLine;
};

class TMyChartVolumeSeries : public TMyChartSeries {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartVolumeSeries)
    Q_PROPERTY(int BarWidth READ BarWidth WRITE SetBarWidth)
    Q_PROPERTY(bool UseYOrigin READ UseYOrigin WRITE SetUseYOrigin)
    Q_PROPERTY(double YOrigin READ YOrigin WRITE SetYOrigin)
public:
    explicit TMyChartVolumeSeries(QObject* owner = nullptr);

    void AddXY(double x, double volume);
    void Delete(int index) override;
    TMyChartVolumeValue GetValue(int index) const;
    void SetValue(int index, const TMyChartVolumeValue& value);
    int Capacity() const { return static_cast<int>(FValues.size()); }

    int BarWidth() const { return FBarWidth; }
    void SetBarWidth(int value) { FBarWidth = value; }
    bool UseYOrigin() const { return FUseYOrigin; }
    void SetUseYOrigin(bool value)
    {
        FUseYOrigin = value;
        InvalidateExtents(0);
    }
    double YOrigin() const { return FYOrigin; }
    void SetYOrigin(double value)
    {
        FYOrigin = value;
        InvalidateExtents(0);
    }

    void Draw(QPainter& painter) override;
    double GetX(int index) const override;
    double GetHigh(int index) const override;
    double GetLow(int index) const override;
    double GetOpen(int index) const override;
    double GetClose(int index) const override;
    bool GetBarPadding(double& pad) const override;

private:
    TMyChartVolumeValues FValues;
    int FBarWidth = 1;
    bool FUseYOrigin = false;
    double FYOrigin = 0;
    std::vector<QRect> FBars;
};

class TMyChartVLineSeries : public TMyChartSeries {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMyChartVLineSeries)
public:
    explicit TMyChartVLineSeries(QObject* owner = nullptr);

    void AddX(double x);
    void Delete(int index) override;
    TMyChartVLineValue GetValue(int index) const;
    void SetValue(int index, const TMyChartVLineValue& value);
    int Capacity() const { return static_cast<int>(FValues.size()); }

    void Draw(QPainter& painter) override;
    double GetX(int index) const override;
    double GetHigh(int index) const override;
    double GetLow(int index) const override;
    double GetOpen(int index) const override;
    double GetClose(int index) const override;

private:
    TMyChartVLineValues FValues;
    std::vector<QLine> FLines;
};

// Registers the line, candle, volume and vertical-line series with the object
// streams, so that stored charts can name them (once, at start-up).
void RegisterMyChartSeriesClasses();
