/*
 * Drives pairs of identically configured indicators over one growing price series. The live one
 * has its result cut back to the closed bars and then gets Calculate(false), the fresh one gets
 * Calculate(true), and after each price change their series are compared point by point. Cases
 * pair a name with a factory, and crossing them with two kinds of source series gives the test
 * parameters. The fixture holds the source, so both indicators read the same prices. Within one
 * step the order matters: change the source, trim the live result, calculate both, compare.
 */
#include "chart_funcs_fixture.h"

#include <functional>

// Every indicator updated point by point as prices arrive agrees with a full
// recomputation, its own series included.

namespace {

using TMaker = std::function<std::unique_ptr<TMyChartFunc>()>;

// Holds a factory instead of an indicator because the test needs two separate instances with the
// same settings, and because parameters are copied, which a unique_ptr would forbid.
struct TUpdateCase {
    // Becomes part of the googletest name, so it has to be unique and hold only letters, digits
    // and underscores: a period of 2.5 is written 2_5.
    std::string Name;
    TMaker Make;
};

template <typename T> TMaker Plain()
{
    return [] { return std::make_unique<T>(); };
}

// The maker keeps its own copy of setUp and runs it on each new object before handing it out, so
// the settings are in place before MakeIndicator sees the indicator.
template <typename T> TMaker With(std::function<void(T&)> setUp)
{
    return [setUp] {
        auto func = std::make_unique<T>();
        setUp(*func);
        return func;
    };
}

template <typename T> TMaker Source(TValueSrc valueSrc)
{
    // T is given explicitly because it cannot be deduced from a lambda passed as a std::function.
    return With<T>([valueSrc](T& func) { func.SetValueSrc(valueSrc); });
}

std::vector<TUpdateCase> UpdateCases()
{
    std::vector<TUpdateCase> cases {
        {"SMA", Plain<TMovingAverageFunc>()},
        {"EMA", Plain<TExpMovAveFunc>()},
        {"TMA", Plain<TTriangularMAFunc>()},
        {"Bollinger", Plain<TBollingerBandsFunc>()},
        {"StdDev", Plain<TStdDevFunc>()},
        {"EnvelopeSMA", Plain<TEnvelopeFunc>()},
        {"EnvelopeEMA", With<TEnvelopeFunc>([](TEnvelopeFunc& f) { f.SetMAType(mtEMA); })},
        {"MACD", Plain<TMACDFunc>()},
        {"RSIEMA", Plain<TRSIFunc>()},
        {"RSISMA", With<TRSIFunc>([](TRSIFunc& f) { f.SetMAType(mtSMA); })},
        {"CCI", Plain<TCCIFunc>()},
        {"FastSTOSMA", Plain<TFastStochasticFunc>()},
        {"FastSTOEMA",
            With<TFastStochasticFunc>([](TFastStochasticFunc& f) { f.SetMAType(mtEMA); })},
        {"FullSTOSMA", Plain<TFullStochasticFunc>()},
        {"FullSTOEMA",
            With<TFullStochasticFunc>([](TFullStochasticFunc& f) { f.SetMAType(mtEMA); })},
        {"WoM", Plain<TWoMFunc>()},
        // Periods a hand-edited file may hold.
        {"SMAPeriod0", With<TMovingAverageFunc>([](TMovingAverageFunc& f) { f.SetPeriod(0); })},
        {"TMAPeriod2_5", With<TTriangularMAFunc>([](TTriangularMAFunc& f) { f.SetPeriod(2.5); })},
        {"RSIPeriod0", With<TRSIFunc>([](TRSIFunc& f) { f.SetPeriod(0); })},
        {"CCIPeriod0Constant0", With<TCCIFunc>([](TCCIFunc& f) {
             f.SetPeriod(0);
             f.SetConstant(0);
         })},
        {"FastSTOPeriods0", With<TFastStochasticFunc>([](TFastStochasticFunc& f) {
             f.SetPeriod(0);
             f.SetDPeriod(0);
         })},
        {"FullSTOSlowing2_5", With<TFullStochasticFunc>([](TFullStochasticFunc& f) {
             f.SetPeriod(5);
             f.SetSlowing(2.5);
         })},
        {"FullSTOSlowing3_5", With<TFullStochasticFunc>([](TFullStochasticFunc& f) {
             f.SetPeriod(5);
             f.SetSlowing(3.5);
         })},
        {"MACDPeriods2_5", With<TMACDFunc>([](TMACDFunc& f) {
             f.SetPeriod(5.5);
             f.SetPeriod2(2.5);
             f.SetPeriod3(0);
         })},
    };
    const std::pair<const char*, TValueSrc> sources[]
        = {{"Open", vsOpen}, {"High", vsHigh}, {"Low", vsLow}};
    for (const auto& [name, valueSrc] : sources) {
        // Joins into names such as SMAOnOpen.
        const std::string suffix = std::string("On") + name;
        cases.push_back({"SMA" + suffix, Source<TMovingAverageFunc>(valueSrc)});
        cases.push_back({"EMA" + suffix, Source<TExpMovAveFunc>(valueSrc)});
        cases.push_back({"TMA" + suffix, Source<TTriangularMAFunc>(valueSrc)});
        cases.push_back({"Bollinger" + suffix, Source<TBollingerBandsFunc>(valueSrc)});
        cases.push_back({"StdDev" + suffix, Source<TStdDevFunc>(valueSrc)});
        cases.push_back({"Envelope" + suffix, Source<TEnvelopeFunc>(valueSrc)});
        cases.push_back({"MACD" + suffix, Source<TMACDFunc>(valueSrc)});
    }
    return cases;
}

enum TSourceKind { skCandles, skTicks };

struct TUpdateParam {
    TUpdateCase Case;
    TSourceKind Kind;
};

std::vector<TUpdateParam> UpdateParams()
{
    std::vector<TUpdateParam> params;
    // The 24 listed cases and the 3 x 7 value source cases make 45, and with two source kinds 90
    // parameters.
    for (const TUpdateCase& one : UpdateCases())
        for (const TSourceKind kind : {skCandles, skTicks})
            params.push_back({one, kind});
    return params;
}

void PrintTo(const TUpdateParam& param, std::ostream* out)
{
    *out << param.Case.Name << (param.Kind == skCandles ? " on candles" : " on ticks");
}

class ChartFuncUpdateTest : public ::testing::TestWithParam<TUpdateParam> {
protected:
    // The price chart's price series: a new bar opens, then its close moves a
    // few times before the next one opens.
    void OpenBar(double x, double price)
    {
        // The candle opens flat but with a range of 0.02, so high and low differ from the start.
        if (FCandles)
            FCandles->AddXY(x, price, price, price + 0.01, price - 0.01);
        else
            FTicks->AddXY(x, price);
    }
    void MoveLastBar(double price)
    {
        if (FCandles) {
            // Needs an open bar. The open stays and the range only widens: opened at 5, then moved
            // to 5.2 and 4.9, the bar ends with high 5.2, low 4.9 and close 4.9.
            TMyChartOHLCValue bar = FCandles->GetValue(FCandles->Count() - 1);
            bar.Close = price;
            bar.High = std::max(bar.High, price);
            bar.Low = std::min(bar.Low, price);
            FCandles->SetValue(FCandles->Count() - 1, bar);
        } else {
            FTicks->SetValue(
                FTicks->Count() - 1, TMyChartValue {FTicks->GetX(FTicks->Count() - 1), price});
        }
    }
    TMyChartSeries* Source() const
    {
        // The cast gives the conditional a common type, since the two series classes do not
        // convert to each other. Inside the fixture this member hides the Source template above.
        return FCandles ? static_cast<TMyChartSeries*>(FCandles) : FTicks;
    }

    // Owner of the source series. It outlives the indicators, which are locals of the test body
    // and go before the fixture does.
    QObject FOwner;
    // The test body sets exactly one of these two pointers, and a null FCandles is what selects
    // the tick branch.
    TMyChartCandleSeries* FCandles = nullptr;
    TMyChartLineSeries* FTicks = nullptr;
};

// What the chart window does before each update: the result points of the
// still-forming bar go.
void DeleteFormingPoints(TMyChartSeries& result, const TMyChartSeries& source)
{
    // Compares x values and not indexes, because a result may hold fewer points than its source.
    // With the last bar at 120, a result ending in 60, 120 loses only the 120. The source must not
    // be empty; an empty result is left as it is.
    const double forming = source.GetX(source.Count() - 1);
    while (result.Count() > 0 && result.GetX(result.Count() - 1) >= forming)
        result.Delete(result.Count() - 1);
}

TEST_P(ChartFuncUpdateTest, UpdatesPointByPointAgreeWithAFullRecomputation)
{
    const TUpdateParam& param = GetParam();
    if (param.Kind == skCandles)
        FCandles = new TMyChartCandleSeries(&FOwner);
    else
        FTicks = new TMyChartLineSeries(&FOwner);
    TIndicator live = MakeIndicator(param.Case.Make(), Source(), &FOwner);
    TIndicator fresh = MakeIndicator(param.Case.Make(), Source(), &FOwner);
    // The pointers are collected once, so the indicators have to keep the same series objects
    // through all later calculations. Both lists are then matched by index.
    const std::vector<TMyChartSeries*> liveSeries = IndicatorSeries(*live.Func);
    const std::vector<TMyChartSeries*> freshSeries = IndicatorSeries(*fresh.Func);

    TWalk walk(96);
    double price = 5;
    for (int bar = 0; bar < 200; ++bar) {
        OpenBar(bar * 60.0, price);
        // Bars get 1, 2, 3 and 4 calculations in turn, 500 in all. The first comes right after the
        // bar opens, before its close has moved.
        for (int change = 0; change < 1 + bar % 4; ++change) {
            if (change > 0) {
                price += walk.Step();
                MoveLastBar(price);
            }
            // Only the result series is trimmed here; any further series of the indicator is left
            // for Calculate(false) to bring up to date.
            DeleteFormingPoints(*live.Result, *Source());
            live.Func->Calculate(false);
            fresh.Func->Calculate(true);
            for (std::size_t s = 0; s < liveSeries.size(); ++s)
                ExpectSeriesNear(*liveSeries[s], *freshSeries[s], 1e-9, static_cast<int>(s));
            // A fatal assertion inside a helper leaves only that helper, so the test has to stop
            // itself; the added failure tells which bar and change it was.
            if (HasFatalFailure()) {
                ADD_FAILURE() << "at bar " << bar << " change " << change;
                return;
            }
            // Nothing new: nothing changes.
            std::vector<std::vector<std::pair<double, double>>> before;
            for (const TMyChartSeries* series : liveSeries)
                before.push_back(SeriesPoints(*series));
            // This time the forming bar's points are still there, and the comparison is exact,
            // without the 1e-9 allowed above for rounding.
            live.Func->Calculate(false);
            for (std::size_t s = 0; s < liveSeries.size(); ++s)
                ASSERT_EQ(SeriesPoints(*liveSeries[s]), before[s])
                    << "series " << s << " at bar " << bar;
        }
        // Moves the price between bars too, so a new bar does not open at the previous close.
        price += walk.Step();
    }
    // The source's 200 bars are all used where the indicator has a point for
    // each: the table really ran over the whole walk.
    EXPECT_GT(live.Result->Count(), 150);
    // The last bar sits at x = 199 * 60 = 11940, a whole number that a double holds exactly, so
    // plain equality is enough.
    EXPECT_EQ(live.Result->GetX(live.Result->Count() - 1), 199 * 60.0);
}

INSTANTIATE_TEST_SUITE_P(Indicators, ChartFuncUpdateTest, ::testing::ValuesIn(UpdateParams()),
    [](const ::testing::TestParamInfo<TUpdateParam>& param) {
        return param.param.Case.Name + (param.param.Kind == skCandles ? "_Candles" : "_Ticks");
    });

} // namespace
