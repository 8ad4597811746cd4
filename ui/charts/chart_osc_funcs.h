#pragma once

#include <ui/charts/chart_funcs.h>

// The oscillators of the price chart, each shown in a pane of its own. Every
// smoothed value continues from the last point of the series that holds it,
// so cutting a series back and updating continues the average from the kept
// points.

// Fast minus slow exponential average, its signal average and the difference
// as bars about zero.
class TMACDFunc : public TValueSrcFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMACDFunc)
    Q_PROPERTY(double Period2 READ Period2 WRITE SetPeriod2)
    Q_PROPERTY(double Period3 READ Period3 WRITE SetPeriod3)
    Q_PROPERTY(int HistogramColor READ HistogramColor WRITE SetHistogramColor)
    Q_PROPERTY(int MACDSignalColor READ MACDSignalColor WRITE SetMACDSignalColor)
public:
    explicit TMACDFunc(QObject* owner = nullptr);
    ~TMACDFunc() override;

    double Period2() const { return FPeriod2; }
    void SetPeriod2(double value) { FPeriod2 = value; }
    double Period3() const { return FPeriod3; }
    void SetPeriod3(double value) { FPeriod3 = value; }
    TColor HistogramColor() const { return FHistogram->Color(); }
    void SetHistogramColor(TColor color) { FHistogram->SetColor(color); }
    TColor MACDSignalColor() const { return FMACDSignal->Color(); }
    void SetMACDSignalColor(TColor color) { FMACDSignal->SetColor(color); }

    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;

    TMyChartLineSeries* SignalSeries() const { return FMACDSignal.get(); }
    TMyChartVolumeSeries* HistogramSeries() const { return FHistogram.get(); }
    TMyChartLineSeries* SlowSeries() const { return FMovAveLong.get(); }
    TMyChartLineSeries* FastSeries() const { return FMovAveShort.get(); }

private:
    double FPeriod2 = 12;
    double FPeriod3 = 9;
    std::unique_ptr<TMyChartLineSeries> FMACDSignal;
    std::unique_ptr<TMyChartVolumeSeries> FHistogram;
    std::unique_ptr<TMyChartLineSeries> FMovAveLong;
    std::unique_ptr<TMyChartLineSeries> FMovAveShort;
};

// Relative strength: average gain against average loss over the period.
class TRSIFunc : public TCustomThresholdFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRSIFunc)
    Q_PROPERTY(ChartFuncTypes::TMAType MAType READ MAType WRITE SetMAType)
public:
    explicit TRSIFunc(QObject* owner = nullptr);
    ~TRSIFunc() override;

    TMAType MAType() const { return FMAType; }
    void SetMAType(TMAType value) { FMAType = value; }

    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;

    TMyChartLineSeries* AvgGainSeries() const { return FAvgGain.get(); }
    TMyChartLineSeries* AvgLossSeries() const { return FAvgLoss.get(); }

private:
    TMAType FMAType = mtEMA;
    std::unique_ptr<TMyChartLineSeries> FAvgGain;
    std::unique_ptr<TMyChartLineSeries> FAvgLoss;
};

// Commodity channel index: the typical price's distance from its mean in
// mean deviations.
class TCCIFunc : public TCustomThresholdFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCCIFunc)
    Q_PROPERTY(double Constant READ Constant WRITE SetConstant)
    Q_PROPERTY(double VertAxisMin READ VertAxisMin WRITE SetVertAxisMin)
    Q_PROPERTY(double VertAxisMax READ VertAxisMax WRITE SetVertAxisMax)
public:
    explicit TCCIFunc(QObject* owner = nullptr);

    double Constant() const { return FConstant; }
    void SetConstant(double value) { FConstant = value; }
    // The fixed range the chart window gives the pane's vertical axis.
    double VertAxisMin() const { return FVertAxisMin; }
    void SetVertAxisMin(double value) { FVertAxisMin = value; }
    double VertAxisMax() const { return FVertAxisMax; }
    void SetVertAxisMax(double value) { FVertAxisMax = value; }

    QString GetDataString() const override;
    void Calculate(bool forceUpdate) override;

private:
    double FConstant = 0.015;
    double FVertAxisMin = -300;
    double FVertAxisMax = 300;
    std::vector<double> FTypical;
};

// %K: where the close lies in the window's range; %D: its average.
class TFastStochasticFunc : public TCustomLevelFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFastStochasticFunc)
    Q_PROPERTY(ChartFuncTypes::TMAType MAType READ MAType WRITE SetMAType)
    Q_PROPERTY(double DPeriod READ DPeriod WRITE SetDPeriod)
    Q_PROPERTY(int DColor READ DColor WRITE SetDColor)
    Q_PROPERTY(double DPenWidth READ DPenWidth WRITE SetDPenWidth)
    Q_PROPERTY(bool DShowLastValueMark READ DShowLastValueMark WRITE SetDShowLastValueMark)
public:
    explicit TFastStochasticFunc(QObject* owner = nullptr);
    ~TFastStochasticFunc() override;

    TMAType MAType() const { return FMAType; }
    // A change empties %D; the next update rebuilds it from %K.
    void SetMAType(TMAType value);
    double DPeriod() const { return FDPeriod; }
    void SetDPeriod(double value) { FDPeriod = value; }
    TColor DColor() const { return FDSignal->Color(); }
    void SetDColor(TColor color) { FDSignal->SetColor(color); }
    double DPenWidth() const { return FDPenWidth; }
    void SetDPenWidth(double value);
    bool DShowLastValueMark() const { return FDShowLastValueMark; }
    void SetDShowLastValueMark(bool value);

    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;

    TMyChartLineSeries* DSeries() const { return FDSignal.get(); }

protected:
    // %K at data index `index` over n bars.
    double StochasticK(int index, int n) const;
    // %D cut back to what the result's `resultCount` points vouch for
    // (before the result grows), then extended over the result.
    void CutBackD(int resultCount, int d);
    void AppendD(const TMyChartLineSeries& result, int d);
    void ApplyLooks(TMyChartLineSeries& result);

private:
    TMAType FMAType = mtSMA;
    double FDPeriod = 3;
    double FDPenWidth = 1;
    bool FDShowLastValueMark = true;
    std::unique_ptr<TMyChartLineSeries> FDSignal;
};

// The fast stochastic's %K slowed by its own average before %D.
class TFullStochasticFunc : public TFastStochasticFunc {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFullStochasticFunc)
    Q_PROPERTY(double Slowing READ Slowing WRITE SetSlowing)
public:
    explicit TFullStochasticFunc(QObject* owner = nullptr);
    ~TFullStochasticFunc() override;

    double Slowing() const { return FSlowing; }
    void SetSlowing(double value) { FSlowing = value; }

    QString GetDataString() const override;
    void Clear() override;
    void Calculate(bool forceUpdate) override;

    TMyChartLineSeries* FastKSeries() const { return FFastKSignal.get(); }

private:
    double FSlowing = 3;
    std::unique_ptr<TMyChartLineSeries> FFastKSignal;
};
