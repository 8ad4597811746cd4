#pragma once

#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The technical indicators of the price chart. Each reads the points of its
// data source and writes its results as points of its result series (and of
// series of its own). The result series' point count is the watermark: an
// update that is not forced only appends what is missing, so the chart window
// deletes the result points of a still-forming bar before each update and
// they are computed again.

namespace ChartFuncTypes {
Q_NAMESPACE
// Which value of a bar an indicator reads.
enum TValueSrc { vsOpen, vsHigh, vsLow, vsClose };
Q_ENUM_NS(TValueSrc)
// The average some indicators smooth with.
enum TMAType { mtEMA, mtSMA };
Q_ENUM_NS(TMAType)
} // namespace ChartFuncTypes

using ChartFuncTypes::TMAType;
using ChartFuncTypes::TValueSrc;
using enum ChartFuncTypes::TValueSrc;
using enum ChartFuncTypes::TMAType;

// "EMA" or "SMA".
QString MATypeName(TMAType type);
// A period rounded to a whole number, halves to even.
int RoundPeriod(double period);
// The window of a period: rounded, and at least 1, since a window of no
// points has no average (a file may hold a period of 0).
int WindowPeriod(double period);

// Opens a nested update on each series given and closes them all when it
// goes, also when an error escapes, so that the chart refits once.
class TSeriesUpdates {
public:
    explicit TSeriesUpdates(std::initializer_list<TMyChartSeries*> series);
    ~TSeriesUpdates();
    TSeriesUpdates(const TSeriesUpdates&) = delete;
    TSeriesUpdates& operator=(const TSeriesUpdates&) = delete;

private:
    std::vector<TMyChartSeries*> FSeries;
};

// Deletes points from the end of `series` until it holds at most `count`.
void CutBack(TMyChartSeries& series, int count);
// Puts `series` on the chart and axes of `result` when it is elsewhere.
void AttachToResult(TMyChartSeries& series, const TMyChartSeries& result);
// Colour, last-value mark and pen width of a series.
void ApplyLook(TMyChartSeries& series, TColor color, bool showLastValueMark, double penWidth);

// What every indicator's Calculate starts with: whether both series are set
// and the source holds a point, and the result series as the line series it
// must be (std::bad_cast otherwise: a caller's fault).
bool CanCalculate(const TMyChartFunc& func);
TMyChartLineSeries& LineResult(const TMyChartFunc& func);

// Settings are written only when not 0, so a 0 where a new indicator has
// another value would read back as that value: such zeros are written too.
void DefineZeroSettings(TFiler& filer, const TMyChartFunc& func);

// ---- Indicators reading one value of each bar.

class TValueSrcFunc : public TMyChartFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TValueSrcFunc)
    Q_PROPERTY(ChartFuncTypes::TValueSrc ValueSrc READ ValueSrc WRITE SetValueSrc)
public:
    explicit TValueSrcFunc(QObject* owner = nullptr);

    TValueSrc ValueSrc() const { return FValueSrc; }
    void SetValueSrc(TValueSrc value) { FValueSrc = value; }
    void DefineProperties(TFiler& filer) override;
    // The data source's value at `index` by ValueSrc.
    double GetSourceValue(int index) const;

protected:
    // The mean of the n source values ending at `index`.
    double SourceMean(int index, int n) const;

private:
    TValueSrc FValueSrc = vsClose;
};

class TMAFunc : public TValueSrcFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMAFunc)
public:
    explicit TMAFunc(QObject* owner = nullptr);
};

// Simple moving average: point k at data index k + n - 1.
class TMovingAverageFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMovingAverageFunc)
public:
    explicit TMovingAverageFunc(QObject* owner = nullptr);
    QString GetDataString() const override;
    void Calculate(bool forceUpdate) override;
};

// Exponential moving average seeded with the first value: point k at data
// index k, continued from the result's last point.
class TExpMovAveFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExpMovAveFunc)
public:
    explicit TExpMovAveFunc(QObject* owner = nullptr);
    QString GetDataString() const override;
    void Calculate(bool forceUpdate) override;
};

// A simple average of a simple average of the same period; the first one is
// kept in a hidden series.
class TTriangularMAFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTriangularMAFunc)
public:
    explicit TTriangularMAFunc(QObject* owner = nullptr);
    ~TTriangularMAFunc() override;
    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;
    TMyChartLineSeries* SMASeries() const { return FSMA.get(); }

private:
    std::unique_ptr<TMyChartLineSeries> FSMA;
};

// Mean plus and minus Deviation standard deviations; the lower band is a
// series of its own.
class TBollingerBandsFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBollingerBandsFunc)
    Q_PROPERTY(double Deviation READ Deviation WRITE SetDeviation)
public:
    explicit TBollingerBandsFunc(QObject* owner = nullptr);
    ~TBollingerBandsFunc() override;
    double Deviation() const { return FDeviation; }
    void SetDeviation(double value) { FDeviation = value; }
    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;
    TMyChartLineSeries* LowBand() const { return FLowBand.get(); }

private:
    double FDeviation = 2;
    std::unique_ptr<TMyChartLineSeries> FLowBand;
};

// An average plus and minus Deviation times itself; the lower band and the
// exponential average are series of its own.
class TEnvelopeFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TEnvelopeFunc)
    Q_PROPERTY(double Deviation READ Deviation WRITE SetDeviation)
    Q_PROPERTY(ChartFuncTypes::TMAType MAType READ MAType WRITE SetMAType)
public:
    explicit TEnvelopeFunc(QObject* owner = nullptr);
    ~TEnvelopeFunc() override;
    double Deviation() const { return FDeviation; }
    void SetDeviation(double value) { FDeviation = value; }
    TMAType MAType() const { return FMAType; }
    // A change empties every series: the next update starts afresh.
    void SetMAType(TMAType value);
    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;
    TMyChartLineSeries* LowBand() const { return FLowBand.get(); }
    TMyChartLineSeries* EMASeries() const { return FEMA.get(); }

private:
    double FDeviation = 0.02;
    TMAType FMAType = mtSMA;
    std::unique_ptr<TMyChartLineSeries> FLowBand;
    std::unique_ptr<TMyChartLineSeries> FEMA;
};

// Population standard deviation of the window.
class TStdDevFunc : public TMAFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStdDevFunc)
public:
    explicit TStdDevFunc(QObject* owner = nullptr);
    QString GetDataString() const override;
    void Calculate(bool forceUpdate) override;
};

// ---- Indicators drawn between two level lines.

class TCustomLevelFunc : public TMyChartFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomLevelFunc)
    Q_PROPERTY(bool UseFunctionDraw READ UseFunctionDraw WRITE SetUseFunctionDraw)
    Q_PROPERTY(bool ShowLevels READ ShowLevels WRITE SetShowLevels)
    Q_PROPERTY(double TopLevel READ TopLevel WRITE SetTopLevel)
    Q_PROPERTY(double BottomLevel READ BottomLevel WRITE SetBottomLevel)
    Q_PROPERTY(int TopLevelColor READ TopLevelColor WRITE SetTopLevelColor)
    Q_PROPERTY(int BottomLevelColor READ BottomLevelColor WRITE SetBottomLevelColor)
    Q_CLASSINFO("default:UseFunctionDraw", "True")
public:
    explicit TCustomLevelFunc(QObject* owner = nullptr);

    bool UseFunctionDraw() const { return FUseFunctionDraw; }
    void SetUseFunctionDraw(bool value) { FUseFunctionDraw = value; }
    bool ShowLevels() const { return FShowLevels; }
    void SetShowLevels(bool value) { FShowLevels = value; }
    double TopLevel() const { return FTopLevel; }
    void SetTopLevel(double value) { FTopLevel = value; }
    double BottomLevel() const { return FBottomLevel; }
    void SetBottomLevel(double value) { FBottomLevel = value; }
    TColor TopLevelColor() const { return FTopLevelColor; }
    void SetTopLevelColor(TColor color) { FTopLevelColor = color; }
    TColor BottomLevelColor() const { return FBottomLevelColor; }
    void SetBottomLevelColor(TColor color) { FBottomLevelColor = color; }

    void DefineProperties(TFiler& filer) override;
    bool UsesFunctionDraw() const override { return FUseFunctionDraw; }
    // The level lines, then the result series as it draws itself.
    void FunctionDraw(QPainter& painter) override;

protected:
    void DrawLevels(QPainter& painter) const;

private:
    bool FUseFunctionDraw = true;
    bool FShowLevels = true;
    double FTopLevel = 0;
    double FBottomLevel = 0;
    TColor FTopLevelColor = RGBColor(128, 128, 255);
    TColor FBottomLevelColor = RGBColor(255, 128, 128);
};

// What the line of a threshold indicator is drawn with: pieces between the
// levels (each a run of points joined end to end, the last point's pixel left
// out), and per stretch beyond a level its filled polygon and the line over
// it (a polyline and the pixel at its end).
struct TThresholdStep {
    enum TKind { tsLine, tsPolygon, tsPolyline };
    TKind Kind = tsLine;
    // Polygons: beyond the top level (else the bottom one).
    bool Above = false;
    std::vector<QPoint> Points;

    bool operator==(const TThresholdStep&) const = default;
};

// The column where the segment p1 - p2 crosses the row `level` (rounded), or
// none when the segment is level or the crossing falls outside its columns.
std::optional<int> CrossingX(const QPoint& p1, const QPoint& p2, int level);

// The steps for the screen points of the walk and the rows of the two levels
// (topY above bottomY on the screen); `fill` off leaves the polygons out.
std::vector<TThresholdStep> ThresholdWalk(
    const std::vector<QPoint>& points, int topY, int bottomY, bool fill);

// A level indicator that fills its line's stretches beyond the levels.
class TCustomThresholdFunc : public TCustomLevelFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomThresholdFunc)
    Q_PROPERTY(bool FillAboveBelow READ FillAboveBelow WRITE SetFillAboveBelow)
    Q_PROPERTY(int TopFillColor READ TopFillColor WRITE SetTopFillColor)
    Q_PROPERTY(int BottomFillColor READ BottomFillColor WRITE SetBottomFillColor)
public:
    explicit TCustomThresholdFunc(QObject* owner = nullptr);

    bool FillAboveBelow() const { return FFillAboveBelow; }
    void SetFillAboveBelow(bool value) { FFillAboveBelow = value; }
    TColor TopFillColor() const { return FTopFillColor; }
    void SetTopFillColor(TColor color) { FTopFillColor = color; }
    TColor BottomFillColor() const { return FBottomFillColor; }
    void SetBottomFillColor(TColor color) { FBottomFillColor = color; }

    void FunctionDraw(QPainter& painter) override;

private:
    bool FFillAboveBelow = true;
    TColor FTopFillColor = clBlue;
    TColor FBottomFillColor = clRed;
    std::vector<QPoint> FPoints;
};

// ---- Copies of a line.

// The data source's closing values, point by point.
class TCloneLineFunc : public TMyChartFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCloneLineFunc)
public:
    explicit TCloneLineFunc(QObject* owner = nullptr);
    QString GetDataString() const override;
    void Calculate(bool forceUpdate) override;
};

// The selection's weight of money in a pane of its own.
class TWoMFunc : public TCloneLineFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWoMFunc)
public:
    explicit TWoMFunc(QObject* owner = nullptr);
    QString GetDataString() const override;
};

// Registers the twelve indicator classes with the object streams, so that a
// stored indicator file can recreate them (once, at start-up).
void RegisterChartFuncs();
