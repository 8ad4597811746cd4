/*
 * Adds, edits and deletes indicators in the price chart window through its menus and dialogs, and
 * checks the window's list, its panes and the saved file against each other. A menu click opens a
 * dialog; OK puts the indicator into Functions(), draws it over the price chart or in a pane of
 * its own, gives it a label and saves the set to the user's file. Other tests go the opposite way,
 * writing a file first and opening a window on it. The user's file and the program folder setting
 * are shared between tests, so the fixture resets both around each one.
 */
#include <ui/charts/fm_selection_chart_new.h>

#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/market_fixture.h>

#include <market/price_history.h>
#include <model/component_copy.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <ui/charts/chart_funcs.h>
#include <ui/charts/chart_osc_funcs.h>
#include <ui/charts/fm_func_forms.h>
#include <ui/charts/functions_file.h>
#include <ui/charts/my_chart_panel.h>
#include <ui/charts/my_splitter_box.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/my_chart.h>
#include <ui/controls/my_chart_series.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The indicators of the price chart window: the menu, the dialogs, the
// panes with their axes and margins, the labels' pop-up menu, and
// "Functions.dat", driven as a user would on the recorded race.

namespace {

constexpr double Minute = 1.0 / 1440;

// Indices into the window's indicator menu.
enum { kSMA = 0, kBB = 3, kMACD = 5, kRSI = 6, kCCI = 7, kStdDev = 8, kWoM = 9 };

class SelectionChartFuncsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registered once for the suite, before a window reads a class name such as TRSIFunc from
        // a file and has to create the object for it.
        RegisterChartFuncs();
        RegisterChartPaneClasses();
    }

    void SetUp() override
    {
        Parent.SetStore(&Store);
        Parent.FSelectionChartAlwaysOnTop = false;
        Parent.FTimeScale = 10;
        Parent.FChartWidth = 4 * Minute;
        Parent.UpdateOptionsCache();
        // A file left by an earlier run would put extra indicators into the first window. The
        // program folder is pointed at an empty temporary one for the same reason.
        QFile::remove(UserFunctionsFile());
        SetProgramFunctionsFolder(ProgramFolder.path());
    }

    void TearDown() override
    {
        CloseAllSelectionCharts();
        // The windows are destroyed before the file is removed, so nothing they might write while
        // closing can reach the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(UserFunctionsFile());
        SetProgramFunctionsFolder(QString());
    }

    bool HaveRace() const { return Race.Loaded(); }

    TSelectionChartNewForm* Open(int runner = 0)
    {
        TSelectionChartNewForm* form = ShowSelectionChart(Race.Market(), Race.SelectionId(runner),
            FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0, &Parent);
        // EXPECT and not ASSERT, since the fatal form can't be used in a function that returns a
        // value. The window has to be on screen before clicks are sent to it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return form;
    }

    // Clicks an item of a menu opened over the window.
    static void ChooseFromMenu(QWidget* over, QMenu* menu, QAction* item)
    {
        // popup() returns at once, unlike exec(), so the test can go on to click. A dialog opened
        // by the item runs inside mouseClick, so its driver must be ready before this helper is
        // called.
        menu->popup(over->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    // Adds an indicator from the menu and confirms its dialog unchanged.
    static void AddIndicator(TSelectionChartNewForm* form, int kind)
    {
        TDialogDriver driver;
        driver.Then<TCustomFuncForm>(
            [](TCustomFuncForm* dialog) { QTest::mouseClick(dialog->btnOk, Qt::LeftButton); });
        ChooseFromMenu(form, form->miIndicators, form->miFunctions[kind]);
        EXPECT_TRUE(driver.Finished());
    }

    // Right-clicks a label or a pane chart and picks an item of its menu.
    static void PopupChoose(TSelectionChartNewForm* form, QWidget* target, QAction* item)
    {
        // The context menu event is built by hand and sent straight to the target, with the same
        // point given in the target's own coordinates and in screen coordinates.
        const QPoint at = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->PopupMenu1));
        QTest::mouseClick(
            form->PopupMenu1, Qt::LeftButton, {}, form->PopupMenu1->actionGeometry(item).center());
    }

    // For an average this is the price chart, for an oscillator the chart of its own pane, and for
    // an indicator without a series null.
    static TMyChart* ChartOf(const TMyChartFunc* function)
    {
        return function->ParentSeries() ? function->ParentSeries()->MyChart() : nullptr;
    }

    // A file that can't be opened reads as empty, so a search for text in a missing file finds
    // nothing.
    static QByteArray FileBytes(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TRecordedRace Race;
    TMemorySettingsStore Store;
    TSettings Parent {QStringLiteral("Common"), QStringLiteral("Settings")};
    QTemporaryDir ProgramFolder;
};

#define SKIP_WITHOUT_RACE()                                                                        \
    do {                                                                                           \
        if (!HaveRace())                                                                           \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)

TEST_F(SelectionChartFuncsTest, TheMenuListsTheIndicatorsWithItsSeparator)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    EXPECT_EQ(form->miIndicators->title(), QStringLiteral("&Indicators"));
    const QList<QAction*> items = form->miIndicators->actions();
    // The separator counts as a menu item but has no place in miFunctions, so the numbers drift
    // apart after it: MACD is index 5 there and item 6 here.
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[0]->text(), QStringLiteral("SMA (Simple Moving Average)..."));
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_EQ(items[6]->text(), QStringLiteral("MACD (Moving Average Convergence Divergence)..."));
    EXPECT_EQ(items[12]->text(), QStringLiteral("Full Stochastic..."));
    EXPECT_EQ(form->PopupMenu1->defaultAction(), form->miProperties);
    EXPECT_EQ(form->miDelete->text(), QStringLiteral("&Delete"));
}

TEST_F(SelectionChartFuncsTest, AnRsiGetsAPaneAndGivesItBackWhenDeleted)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    // A bottom margin of 24 belongs to the lowest chart, which carries the time labels; a chart
    // with a pane below it has 1.
    EXPECT_EQ(form->PriceChart->MarginBottom(), 24);
    AddIndicator(form, kRSI);
    ASSERT_EQ(form->Functions().size(), 1u);
    const TMyChartFunc* rsi = form->Functions()[0].get();
    EXPECT_NE(qobject_cast<const TRSIFunc*>(rsi), nullptr);
    TMyChart* chart = ChartOf(rsi);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(chart, form->PriceChart);
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 2);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->RightAxis()->AxisMode(), amManualMinMax);
    // RSI runs from 0 to 100, and the fixed axis leaves 10 free at either end.
    EXPECT_EQ(chart->RightAxis()->Min(), -10);
    EXPECT_EQ(chart->RightAxis()->Max(), 110);
    EXPECT_EQ(chart->LeftAxis()->Min(), -10);
    EXPECT_EQ(form->PriceChart->MarginBottom(), 1);
    EXPECT_EQ(chart->MarginBottom(), 24);
    // Calculated on the shown bars, labelled in the chart's corner.
    EXPECT_GT(rsi->ParentSeries()->Count(), 0);
    EXPECT_EQ(rsi->DataSource(), form->serPrice);
    TMyChartPanel* label = form->FunctionPanel(rsi);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->DataString(), rsi->GetDataString());
    EXPECT_EQ(label->pos(), QPoint(chart->MarginLeft() + 1, chart->MarginTop() + 1));
    EXPECT_TRUE(FileBytes(UserFunctionsFile()).contains("object F1: TRSIFunc"));

    // Deleting removes the indicator together with its pane and label, so rsi, chart and label
    // must not be used from here on.
    PopupChoose(form, label, form->miDelete);
    EXPECT_TRUE(form->Functions().empty());
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 1);
    EXPECT_EQ(form->PriceChart->MarginBottom(), 24);
    EXPECT_FALSE(FileBytes(UserFunctionsFile()).contains("TRSIFunc"));
}

TEST_F(SelectionChartFuncsTest, DeletingTheMiddleOscillatorLeavesTheLowestWithTheTimeLabels)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    AddIndicator(form, kMACD);
    AddIndicator(form, kStdDev);
    AddIndicator(form, kCCI);
    ASSERT_EQ(form->Functions().size(), 3u);
    // Panes stand in the order of the indicators, so the last one added is the lowest. The
    // pointers are taken now because deleting the middle one changes the indexes.
    TMyChart* lowest = ChartOf(form->Functions()[2].get());
    TMyChart* middle = ChartOf(form->Functions()[1].get());
    EXPECT_EQ(ChartOf(form->Functions()[0].get())->MarginBottom(), 1);
    EXPECT_EQ(middle->MarginBottom(), 1);
    EXPECT_EQ(lowest->MarginBottom(), 24);
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 4);

    // Through the pane chart's own menu.
    PopupChoose(form, middle, form->miDelete);
    ASSERT_EQ(form->Functions().size(), 2u);
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 3);
    EXPECT_EQ(lowest->MarginBottom(), 24);
    EXPECT_EQ(ChartOf(form->Functions()[0].get())->MarginBottom(), 1);
    EXPECT_EQ(form->PriceChart->MarginBottom(), 1);
}

// The window and the file number the same indicators under different names, so saving has to
// rename them, and the window's names must not get into the file.
TEST_F(SelectionChartFuncsTest, TwoAveragesAreFunc1AndFunc2InTheWindowAndF1F2InTheFile)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    AddIndicator(form, kSMA);
    AddIndicator(form, kSMA);
    ASSERT_EQ(form->Functions().size(), 2u);
    EXPECT_EQ(form->Functions()[0]->objectName(), QStringLiteral("Func1"));
    EXPECT_EQ(form->Functions()[1]->objectName(), QStringLiteral("Func2"));
    // Overlays: no pane, the price chart's margin stays.
    EXPECT_EQ(ChartOf(form->Functions()[0].get()), form->PriceChart);
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 1);
    EXPECT_EQ(form->PriceChart->MarginBottom(), 24);
    // The labels form one row.
    const TMyChartPanel* first = form->FunctionPanel(form->Functions()[0].get());
    const TMyChartPanel* second = form->FunctionPanel(form->Functions()[1].get());
    EXPECT_EQ(second->x(), first->x() + first->width() + 1);
    EXPECT_EQ(second->y(), first->y());
    const QByteArray file = FileBytes(UserFunctionsFile());
    EXPECT_TRUE(file.contains("object F1: TMovingAverageFunc"));
    EXPECT_TRUE(file.contains("object F2: TMovingAverageFunc"));
    EXPECT_FALSE(file.contains("Func1"));
    EXPECT_FALSE(file.contains("Func2"));
}

TEST_F(SelectionChartFuncsTest, ACancelledAddLeavesNothing)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    // Comparing the number of children shows that the cancelled indicator and its parts don't stay
    // behind in the window.
    const int children = form->children().size();
    TDialogDriver driver;
    driver.Then<TRSIFuncForm>(
        [](TRSIFuncForm* dialog) { QTest::mouseClick(dialog->btnCancel, Qt::LeftButton); });
    ChooseFromMenu(form, form->miIndicators, form->miFunctions[kRSI]);
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(form->Functions().empty());
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 1);
    EXPECT_EQ(form->children().size(), children);
    // SetUp removed the file, so finding it here would mean that cancelling had saved something.
    EXPECT_FALSE(QFile::exists(UserFunctionsFile()));
}

TEST_F(SelectionChartFuncsTest, ADoubleClickOnACciPaneEditsItAndItsAxisRange)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    AddIndicator(form, kCCI);
    auto* cci = qobject_cast<TCCIFunc*>(form->Functions()[0].get());
    ASSERT_NE(cci, nullptr);
    TMyChart* chart = ChartOf(cci);
    EXPECT_EQ(chart->RightAxis()->Min(), -300);

    TDialogDriver driver;
    driver.Then<TCCIFuncForm>([](TCCIFuncForm* dialog) {
        TypeOver(dialog->edVAxisMin->findChild<QLineEdit*>(), QStringLiteral("-200"));
        TypeOver(dialog->edVAxisMax->findChild<QLineEdit*>(), QStringLiteral("250"));
        QTest::mouseClick(dialog->btnOk, Qt::LeftButton);
    });
    QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->rect().center());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(cci->VertAxisMin(), -200);
    EXPECT_EQ(cci->VertAxisMax(), 250);
    EXPECT_EQ(chart->RightAxis()->Min(), -200);
    EXPECT_EQ(chart->RightAxis()->Max(), 250);
    EXPECT_EQ(chart->LeftAxis()->Max(), 250);
    EXPECT_TRUE(FileBytes(UserFunctionsFile()).contains("VertAxisMax = 250."));

    // The label's "Properties..." opens the same dialog; cancelled, nothing
    // changes.
    TDialogDriver cancel;
    // Rejecting must leave the -200 entered earlier, not bring back the first value of -300.
    cancel.Then<TCCIFuncForm>([](TCCIFuncForm* dialog) { dialog->reject(); });
    PopupChoose(form, form->FunctionPanel(cci), form->miProperties);
    EXPECT_TRUE(cancel.Finished());
    EXPECT_EQ(chart->RightAxis()->Min(), -200);
}

// Weight of money stays on serWoM2 at the scales tried, while the bands change source: serPrice2
// at scale 0, serPrice at the others. The counts are compared again after the switch because the
// indicator must be recalculated when its series is rebuilt.
TEST_F(SelectionChartFuncsTest, WeightOfMoneyReadsItsSeriesAtEveryTimeScale)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    AddIndicator(form, kWoM);
    AddIndicator(form, kBB);
    const TMyChartFunc* wom = form->Functions()[0].get();
    const TMyChartFunc* bands = form->Functions()[1].get();
    EXPECT_EQ(wom->DataSource(), form->serWoM2);
    EXPECT_EQ(bands->DataSource(), form->serPrice);
    EXPECT_EQ(ChartOf(wom)->RightAxis()->AxisMode(), amAutoMinMaxVisibleSymmetric);
    EXPECT_EQ(wom->ParentSeries()->Count(), form->serWoM2->Count());

    QMenu* scales = form->findChild<QMenu*>(QStringLiteral("miTimeScale"));
    ChooseFromMenu(form, scales, form->miTimeScale[0]);
    EXPECT_EQ(form->TimeScale(), 0u);
    EXPECT_EQ(wom->DataSource(), form->serWoM2);
    EXPECT_EQ(bands->DataSource(), form->serPrice2);
    EXPECT_EQ(wom->ParentSeries()->Count(), form->serWoM2->Count());
    ChooseFromMenu(form, scales, form->miTimeScale[6]);
    EXPECT_EQ(wom->DataSource(), form->serWoM2);
    EXPECT_EQ(bands->DataSource(), form->serPrice);
    // The pane follows the price chart's time range.
    EXPECT_EQ(ChartOf(wom)->BottomAxis()->Min(), form->PriceChart->BottomAxis()->Min());
    EXPECT_EQ(ChartOf(wom)->BottomAxis()->Max(), form->PriceChart->BottomAxis()->Max());
}

TEST_F(SelectionChartFuncsTest, DraggingABarRewritesTheFile)
{
    SKIP_WITHOUT_RACE();
    TSelectionChartNewForm* form = Open();
    AddIndicator(form, kRSI);
    // With the file removed first, finding one after the drag proves that the drag wrote it.
    QFile::remove(UserFunctionsFile());
    TMySplitterBox* box = form->MySplitterBox1;
    const double before = box->Panes(1)->SizeRatio();
    // QRect::bottom() is the pane's last row of pixels, so one more is the first row of the bar.
    // Dragging it up by 60 pixels takes height from the price pane and gives it to the RSI pane.
    const int barY = box->Panes(0)->geometry().bottom() + 1;
    const QPoint from(box->width() / 2, barY);
    QTest::mousePress(box, Qt::LeftButton, {}, from);
    QTest::mouseMove(box, from - QPoint(0, 60));
    QTest::mouseRelease(box, Qt::LeftButton, {}, from - QPoint(0, 60));
    EXPECT_GT(box->Panes(1)->SizeRatio(), before);
    const TStoredFunctions stored = ReadFunctionsText(FileBytes(UserFunctionsFile()));
    ASSERT_EQ(stored.Ratios.size(), 2u);
    // The share must come back from the text at practically full double precision, or the panes
    // would drift a little with each save and load.
    EXPECT_DOUBLE_EQ(stored.Ratios[1], box->Panes(1)->SizeRatio());
}

TEST_F(SelectionChartFuncsTest, ANewWindowShowsTheSavedIndicatorsAndShares)
{
    SKIP_WITHOUT_RACE();
    TMovingAverageFunc sma1;
    sma1.SetPeriod(8);
    TMovingAverageFunc sma2;
    sma2.SetPeriod(20);
    sma2.SetValueSrc(vsHigh);
    TRSIFunc rsi;
    rsi.SetTopLevel(85);
    // Three indicators but two shares: the averages are drawn over the price chart, so the RSI
    // alone adds a pane.
    SaveFunctionsFile(UserFunctionsFile(), {&sma1, &sma2, &rsi}, {0.6, 0.4});

    TSelectionChartNewForm* form = Open();
    ASSERT_EQ(form->Functions().size(), 3u);
    const TMyChartFunc* expected[] = {&sma1, &sma2, &rsi};
    for (std::size_t i = 0; i < 3; ++i) {
        const TMyChartFunc* shown = form->Functions()[i].get();
        EXPECT_EQ(shown->objectName(), QStringLiteral("Func%1").arg(i + 1));
        const auto copy = CloneComponentAs(*shown);
        // The window has named its indicator while the expected one has no name, so the name is
        // cleared on a copy and the shown indicator is left as it was.
        copy->setObjectName(QString());
        EXPECT_TRUE(ComponentsEqual(*copy, *expected[i])) << i;
        // Calculated by the window's first reload.
        EXPECT_GT(shown->ParentSeries()->Count(), 0) << i;
    }
    ASSERT_EQ(form->MySplitterBox1->PaneCount(), 2);
    EXPECT_NEAR(form->MySplitterBox1->Panes(0)->SizeRatio(), 0.6, 0.01);
    EXPECT_NEAR(form->MySplitterBox1->Panes(1)->SizeRatio(), 0.4, 0.01);
    EXPECT_GT(form->MySplitterBox1->Panes(0)->height(), form->MySplitterBox1->Panes(1)->height());
}

// Each part opens a different runner, so it gets a window of its own that reads the file just
// saved.
TEST_F(SelectionChartFuncsTest, RatiosApplyOnlyToThePanesThatExist)
{
    SKIP_WITHOUT_RACE();
    TRSIFunc rsi;
    // The third share has no pane to go to and is passed over; the first two are used as they
    // stand.
    SaveFunctionsFile(UserFunctionsFile(), {&rsi}, {0.7, 0.3, 0.5});
    TSelectionChartNewForm* form = Open(0);
    ASSERT_EQ(form->MySplitterBox1->PaneCount(), 2);
    EXPECT_NEAR(form->MySplitterBox1->Panes(0)->SizeRatio(), 0.7, 0.01);
    EXPECT_NEAR(form->MySplitterBox1->Panes(1)->SizeRatio(), 0.3, 0.01);
    form->close();

    // Fewer ratios than panes: the first pane takes its share, the others
    // keep theirs between them.
    TStdDevFunc deviation;
    SaveFunctionsFile(UserFunctionsFile(), {&rsi, &deviation}, {});
    TSelectionChartNewForm* plain = Open(1);
    ASSERT_EQ(plain->MySplitterBox1->PaneCount(), 3);
    // Shares measured without any stored ones serve as the base for the window that gets 0.8.
    const double first = plain->MySplitterBox1->Panes(0)->SizeRatio();
    const double second = plain->MySplitterBox1->Panes(1)->SizeRatio();
    const double third = plain->MySplitterBox1->Panes(2)->SizeRatio();
    plain->close();
    SaveFunctionsFile(UserFunctionsFile(), {&rsi, &deviation}, {0.8});
    TSelectionChartNewForm* form2 = Open(2);
    ASSERT_EQ(form2->MySplitterBox1->PaneCount(), 3);
    TMySplitterBox* box = form2->MySplitterBox1;
    EXPECT_GT(box->Panes(0)->SizeRatio(), first + 0.05);
    // The lower panes shrink, so their quotient is compared and not their sizes: if they started
    // out equal, they must still be equal once the first pane has grown.
    EXPECT_NEAR(box->Panes(1)->SizeRatio() / box->Panes(2)->SizeRatio(), second / third, 0.05);
}

TEST_F(SelectionChartFuncsTest, TheProgramFoldersFileIsReadAndNeverWritten)
{
    SKIP_WITHOUT_RACE();
    TCCIFunc cci;
    const QString programFile = ProgramFunctionsFile();
    // Checked before saving, so the test can't write to a functions file outside its temporary
    // folder.
    ASSERT_TRUE(programFile.startsWith(ProgramFolder.path()));
    SaveFunctionsFile(programFile, {&cci}, {0.5, 0.5});
    const QByteArray original = FileBytes(programFile);

    TSelectionChartNewForm* form = Open();
    ASSERT_EQ(form->Functions().size(), 1u);
    EXPECT_NE(qobject_cast<const TCCIFunc*>(form->Functions()[0].get()), nullptr);
    // Opening a window reads the indicators without saving them; the user's file appears with the
    // first change.
    EXPECT_FALSE(QFile::exists(UserFunctionsFile()));

    AddIndicator(form, kSMA);
    EXPECT_EQ(FileBytes(programFile), original);
    const TStoredFunctions saved = ReadFunctionsText(FileBytes(UserFunctionsFile()));
    // The user's file receives the whole list, the CCI from the program folder as well as the new
    // average, and not just the addition.
    EXPECT_EQ(saved.Functions.size(), 2u);
}

TEST_F(SelectionChartFuncsTest, ADamagedFileGivesTheIndicatorsBeforeTheDamage)
{
    SKIP_WITHOUT_RACE();
    TMovingAverageFunc sma;
    TExpMovAveFunc ema;
    TRSIFunc rsi;
    SaveFunctionsFile(UserFunctionsFile(), {&sma, &ema, &rsi}, {0.5, 0.5});
    QByteArray text = FileBytes(UserFunctionsFile());
    // The text "object F3: TRSIFunc" is 19 characters long, so keeping 30 cuts the file 11
    // characters after it. The first two entries stay whole.
    text.truncate(text.indexOf("object F3") + 30);
    QFile file(UserFunctionsFile());
    // WriteOnly empties the file before the shorter text goes in, and close() flushes it, so the
    // window opened next reads the cut version.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    TSelectionChartNewForm* form = Open();
    ASSERT_EQ(form->Functions().size(), 2u);
    EXPECT_NE(qobject_cast<const TExpMovAveFunc*>(form->Functions()[1].get()), nullptr);
    // Both remaining indicators are overlays, so the price chart is the single pane, although the
    // file was saved with two shares.
    EXPECT_EQ(form->MySplitterBox1->PaneCount(), 1);
}

} // namespace
