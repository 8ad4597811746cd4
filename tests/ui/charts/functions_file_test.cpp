/*
 * Checks the text form that holds chart indicators and pane ratios. The fixture registers the
 * classes once; several tests then push a small set of indicators through FunctionsText and
 * ReadFunctionsText and look at the TStoredFunctions that comes out: the indicators read, whether
 * ratios were found, and an optional error text. Between the two calls the text may be cut or
 * mutated, and other tests write it by hand, to show what is kept from before the damage.
 * SaveFunctionsFile is judged by the bytes on disk before and after a save that throws.
 */
#include <ui/charts/functions_file.h>

#include <tests/support/test_support.h>

#include <model/component_copy.h>
#include <model/stream_class_registry.h>
#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/charts/my_splitter_box.h>

#include <gtest/gtest.h>

#include <model/text_utils.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

// "Functions.dat": its shape, what it brings back, what a damaged or hostile
// file gives, and that a failed save keeps the old file.

namespace {

// A registered class the file must never make.
class TCountedComponent : public TComponent {
    Q_OBJECT
public:
    // Counting in the constructor catches an object that is made and then thrown away, which the
    // returned list could not show.
    explicit TCountedComponent(QObject* owner = nullptr)
        : TComponent(owner)
    {
        ++Made;
    }
    // One count for the whole process, so a test sets it to zero before the call it watches.
    static inline int Made = 0;
};

class FunctionsFileTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The reader finds classes by name, so the
    // indicators must be registered first; the counted class is registered too, so that its
    // refusal cannot be put down to an unknown name.
    static void SetUpTestSuite()
    {
        RegisterChartFuncs();
        RegisterChartPaneClasses();
        RegisterStreamClass<TCountedComponent>(QStringLiteral("TCountedComponent"));
    }

    // Two averages and an RSI, each away from its defaults.
    static std::vector<std::unique_ptr<TMyChartFunc>> Sample()
    {
        // The changed values matter: a setting lost in the file would come back as its default and
        // make the comparison fail. Only the first indicator gets an object name here.
        std::vector<std::unique_ptr<TMyChartFunc>> functions;
        auto sma = std::make_unique<TMovingAverageFunc>();
        sma->setObjectName(QStringLiteral("Func7"));
        sma->SetPeriod(10);
        auto ema = std::make_unique<TExpMovAveFunc>();
        ema->SetPeriod(5);
        ema->SetValueSrc(vsHigh);
        auto rsi = std::make_unique<TRSIFunc>();
        rsi->SetTopLevel(80);
        functions.push_back(std::move(sma));
        functions.push_back(std::move(ema));
        functions.push_back(std::move(rsi));
        return functions;
    }

    // The raw pointers are borrowed, so the vector of owners must outlive the result.
    static std::vector<const TMyChartFunc*> Pointers(
        const std::vector<std::unique_ptr<TMyChartFunc>>& functions)
    {
        std::vector<const TMyChartFunc*> pointers;
        for (const auto& function : functions)
            pointers.push_back(function.get());
        return pointers;
    }
};

TEST_F(FunctionsFileTest, AnSmaAndAnRsiPaneWriteTheStoredShape)
{
    TMovingAverageFunc sma;
    sma.setObjectName(QStringLiteral("Func3"));
    sma.SetPeriod(10);
    TRSIFunc rsi;
    rsi.SetTopLevel(80);
    const QByteArray text = FunctionsText({&sma, &rsi}, {0.6, 0.4});
    // The unnamed container, the indicators as "F1", "F2", then the
    // ratio holder with one ratio per pane.
    const QList<QByteArray> expected = {
        "object TDataModule",
        "  object F1: TMovingAverageFunc",
        "    Period = 10.000000000000000000",
        "    Color = 16711680",
        "    ShowLastValueMark = False",
        "    ValueSrc = vsClose",
        "  end",
        "  object F2: TRSIFunc",
        "    Period = 14.000000000000000000",
        "    Color = 8388736",
        "    ShowLastValueMark = True",
        "    ShowLevels = True",
        "    TopLevel = 80.000000000000000000",
        "    BottomLevel = 30.000000000000000000",
        "    TopLevelColor = 16744576",
        "    BottomLevelColor = 8421631",
        "    FillAboveBelow = True",
        "    TopFillColor = 16711680",
        "    BottomFillColor = 255",
        "    MAType = mtEMA",
        "  end",
        "  object TRatioHolder",
        "    Ratios = <",
        "      item",
        "        Value = 0.600000000000000000",
        "      end",
        "      item",
        "        Value = 0.400000000000000000",
        "      end>",
        "  end",
        "end",
    };
    // Splitting at the line feed leaves the carriage return on each line and one empty piece after
    // the last break: 31 expected lines give 32 pieces. The size is asserted because the loop
    // indexes both lists.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), expected.size() + 1) << text.toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].toStdString(), QByteArray(expected[i] + '\r').toStdString()) << "line " << i;
    EXPECT_TRUE(lines.last().isEmpty());
    // The references are never written.
    EXPECT_FALSE(text.contains("ParentSeries"));
    EXPECT_FALSE(text.contains("DataSource"));
}

TEST_F(FunctionsFileTest, IndicatorsAndRatiosComeBackEqual)
{
    const auto functions = Sample();
    const QByteArray text = FunctionsText(Pointers(functions), {0.6, 0.4});
    QString error;
    const TStoredFunctions stored = ReadFunctionsText(text, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(stored.Functions.size(), functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(stored.Functions[i]->StreamClassName(), functions[i]->StreamClassName());
        // Names aside ("F1" in the file), every stored setting is back.
        stored.Functions[i]->setObjectName(functions[i]->objectName());
        EXPECT_TRUE(ComponentsEqual(*stored.Functions[i], *functions[i])) << i;
    }
    EXPECT_TRUE(stored.HasRatios);
    // Exact equality holds because 18 decimals are more than the 17 significant digits a double
    // needs to come back unchanged.
    EXPECT_EQ(stored.Ratios, (std::vector<double> {0.6, 0.4}));
}

TEST_F(FunctionsFileTest, AFileCutInsideItsThirdObjectGivesTheTwoBeforeIt)
{
    const auto functions = Sample();
    const QByteArray text = FunctionsText(Pointers(functions), {0.5, 0.25, 0.25});
    const qsizetype third = text.indexOf("object F3");
    ASSERT_GT(third, 0);
    // The cuts land in different places: after 20 characters the header line has lost its line
    // feed, after 60 the Period line is complete and the Color line has only part of its indent,
    // and the last leaves just "Top" of a property name.
    for (const qsizetype cut : {third + 20, third + 60, text.indexOf("TopLevel", third) + 3}) {
        QString error;
        const TStoredFunctions stored = ReadFunctionsText(text.left(cut), &error);
        EXPECT_FALSE(error.isEmpty());
        // The unfinished third indicator is dropped whole instead of being returned half filled.
        ASSERT_EQ(stored.Functions.size(), 2u) << cut;
        EXPECT_NE(qobject_cast<TExpMovAveFunc*>(stored.Functions[1].get()), nullptr);
        EXPECT_EQ(stored.Functions[1]->Period(), 5.0);
        EXPECT_FALSE(stored.HasRatios);
    }
    // Cut inside the ratio holder: the three indicators, no ratios.
    const TStoredFunctions noRatios = ReadFunctionsText(text.left(text.indexOf("Value = 0.25")));
    // The cut falls in the second ratio, after 0.5 was read in full; one complete ratio out of
    // three still counts as none.
    EXPECT_EQ(noRatios.Functions.size(), 3u);
    EXPECT_FALSE(noRatios.HasRatios);
}

TEST_F(FunctionsFileTest, AnotherRegisteredClassIsRefusedBeforeItIsMade)
{
    for (const char* name : {"TCountedComponent", "TMySplitterBox", "TDataModule"}) {
        SCOPED_TRACE(name);
        TCountedComponent::Made = 0;
        const QByteArray text = QByteArray("object TDataModule\r\n"
                                           "  object F1: TMovingAverageFunc\r\n"
                                           "    Period = 3.0\r\n"
                                           "  end\r\n"
                                           "  object F2: ")
            + name + "\r\n  end\r\nend\r\n";
        QString error;
        const TStoredFunctions stored = ReadFunctionsText(text, &error);
        EXPECT_EQ(TCountedComponent::Made, 0);
        EXPECT_TRUE(error.contains(QLatin1String(name))) << error.toStdString();
        ASSERT_EQ(stored.Functions.size(), 1u);
        EXPECT_EQ(stored.Functions[0]->Period(), 3.0);
    }
}

TEST_F(FunctionsFileTest, TheDesignSizesOfAContainerAreReadAndIgnored)
{
    const QByteArray text = "object TDataModule\r\n"
                            "  OldCreateOrder = False\r\n"
                            "  Height = 150\r\n"
                            "  Width = 215\r\n"
                            "  object F1: TWoMFunc\r\n"
                            "  end\r\n"
                            "end\r\n";
    QString error;
    const TStoredFunctions stored = ReadFunctionsText(text, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(stored.Functions.size(), 1u);
    EXPECT_NE(qobject_cast<TWoMFunc*>(stored.Functions[0].get()), nullptr);
}

TEST_F(FunctionsFileTest, AFailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    // The longest name a folder takes: the new text, written aside under a
    // longer one, cannot be stored.
    const QString fileName = dir.filePath(QString(255, QLatin1Char('f')));
    {
        // The inner block closes the file, which flushes the text before it is read back.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the indicators as they were saved\n");
    }
    // Gives an empty array when the file cannot be opened, so the first reading is asserted
    // non-empty; otherwise two failed readings would compare equal.
    const auto contents = [&fileName] {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ASSERT_FALSE(before.isEmpty());
    const auto functions = Sample();
    EXPECT_THROW(SaveFunctionsFile(fileName, Pointers(functions), {0.5, 0.5}), EFCreateError);
    EXPECT_EQ(contents(), before);

    // An indicator that cannot be written: nothing is touched.
    const QString plain = dir.filePath(QStringLiteral("Functions.dat"));
    // This save succeeds with three indicators and one ratio, so the two counts need not match.
    // Its bytes are the reference for the failing save below.
    SaveFunctionsFile(plain, Pointers(functions), {1.0});
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    TCloneLineFunc unregistered;
    EXPECT_ANY_THROW(SaveFunctionsFile(plain, {&unregistered}, {1.0}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), whole);
    // The two files are the one with the long name and Functions.dat; a third would be a leftover
    // of a failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(FunctionsFileTest, MutatedFilesNeverCrashTheReading)
{
    const auto functions = Sample();
    auto macd = std::make_unique<TMACDFunc>();
    auto stochastic = std::make_unique<TFullStochasticFunc>();
    std::vector<const TMyChartFunc*> pointers = Pointers(functions);
    pointers.push_back(macd.get());
    pointers.push_back(stochastic.get());
    const QByteArray text = FunctionsText(pointers, {0.5, 0.3, 0.2});
    // A fixed seed gives the same random sequence on each run, so a failing mutation can be found
    // again.
    std::mt19937 random(97);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray mutated = MutateObjectLines(text, random,
            {"TSplitterCtrl", "TMySplitterBox", "-1", "1E308", "<", "item", "'x'", "True", "vsLow"});
        const TStoredFunctions stored = ReadFunctionsText(mutated);
        // Five indicators go into the text; the bound of eight leaves room for objects that a
        // changed line might add.
        EXPECT_LE(stored.Functions.size(), 8u);
        for (const auto& function : stored.Functions)
            ASSERT_NE(function, nullptr);
    }
}

} // namespace

#include "functions_file_test.moc"
