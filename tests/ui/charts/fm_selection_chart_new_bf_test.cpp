// The "Betfair Chart" tab of the recorded race's runner chart, against the
// local exchange: the picture follows the shown runner, a closed window is
// left alone by late answers, the depth table is kept in place, the picture
// is placed by "&Stretch", the timer follows its edit, and the figures.
#include <ui/charts/fm_selection_chart_new.h>

#include <tests/exchange_double/exchange_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/market_fixture.h>

#include <automation/auto_market.h>
#include <exchange/betfair_api.h>
#include <exchange/exchange_api.h>
#include <market/price_history.h>
#include <model/contender.h>
#include <model/main_thread_notify.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <ui/charts/bf_chart_cache.h>
#include <ui/charts/chart_window_host.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/fr_int_edit.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

namespace {


// The image is written into memory through a QBuffer on the byte array. The format has no alpha
// and PNG is lossless, so a pixel read back from the decoded picture can be compared exactly with
// the colour given here.
QByteArray Png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands in for the main window and keeps the pictures handed to it, so that a test can check
// afterwards which runner each one was filed under.
class TRecordingHost : public IChartWindowHost {
public:
    QWidget* HostWidget() override { return nullptr; }
    bool HostMinimized() const override { return false; }
    void UpdateLadderChart(qint32 exchangeId, qint32 marketId, TDateTime refreshTime, const QImage& chart,
        double handicap, qint32 selectionId) override
    {
        // The braces follow the member order of TReceived, not the parameter order: handicap and
        // selection id come last as parameters but before the refresh time here. Swapping the ids
        // would still compile, as they share one type.
        Received.push_back({exchangeId, marketId, selectionId, handicap, refreshTime, chart});
    }
    struct TReceived {
        qint32 ExchangeId, MarketId, SelectionId;
        double Handicap;
        TDateTime RefreshTime;
        QImage Chart;
    };
    std::vector<TReceived> Received;
};

// Runs the chart window against the exchange double. The chart route paints a picture from the
// selection id in the request, so a pixel tells which runner an answer belongs to. The two gates
// let a test hold answers back while it switches runner or closes the window.
class SelectionChartBFTest : public TExchangeDoubleTest {
protected:
    void SetUp() override
    {
        TExchangeDoubleTest::SetUp();
        SetGlobalSessionToken(QString::fromStdString(Token));
        // The creator is installed before the main session is recreated, so that the session is
        // built against it.
        SetSessionAPICreator([] { return std::make_shared<TBetfairAPI>(); });
        RecreateMainSessionAPI();
        SetChartWindowHost(&Host);
        Parent.SetStore(&Store);
        Parent.FSelectionChartAlwaysOnTop = false;
        // Index 1 is the Betfair tab, so a window opened with these settings starts on it and asks
        // for a picture without a click.
        Parent.FPageIndex = 1;
        // The two colours differ, which lets the depth test tell from a row's background which
        // side has money waiting.
        Parent.FBackColor = 0xFFCC99;
        Parent.FLayColor = 0xCC99FF;
        Parent.UpdateOptionsCache();
        // Each runner's picture has its own colour (the selection id's low bits).
        Double().SetRoute("GET", TExchangeDouble::ChartPath, [this](const TDoubleCall& call) {
            // While the gate is closed the answer is held here. The limit of 20 s keeps a failing
            // test from blocking the handler for good.
            ChartGate.Wait(std::chrono::seconds(20));
            const QUrlQuery query(QString::fromStdString(call.Query));
            TDoubleReply reply;
            reply.Body = ChartFor(query.queryItemValue(QStringLiteral("selectionId")).toInt()).toStdString();
            reply.ContentType = "image/png";
            return reply;
        });
    }
    // The order matters. The gates open first, because a handler still held would keep its request
    // pending. Then the windows go, the chart requests are shut down and the workers run out. The
    // events they posted are handled while the host is still set, and the host pointer is cleared
    // last because Host dies with the fixture.
    void TearDown() override
    {
        ChartGate.Open();
        DepthGate.Open();
        CloseAllSelectionCharts();
        // Closing a window merely posts its deletion, so the deferred deletes are sent explicitly
        // here, before the things the window uses are taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShutdownBFCharts();
        (void)QTest::qWaitFor([] { return RunningWorkerThreadCount() == 0; }, WaitMs);
        QCoreApplication::processEvents();
        SetChartWindowHost(nullptr);
        FinalizeSessionAPIs();
        SetSessionAPICreator({});
    }

    // Only the red part varies, from 64 to 191 for ids of zero or more: id 300 gives 300 % 128 =
    // 44, so red is 64 + 44 = 108. Ids that differ by a multiple of 128 share a colour, so runners
    // compared by picture must not.
    static QColor ColorOf(qint32 selectionId)
    {
        return QColor::fromRgb(0x40 + selectionId % 128, 0x20, 0x80);
    }
    QByteArray ChartFor(qint32 selectionId)
    {
        // Tests change ChartSize while the chart route may be reading it, so both sides take this
        // lock.
        std::lock_guard locker(ChartLock);
        return Png(ChartSize, ColorOf(selectionId));
    }
    // Opens the window for a runner of the race with handicap 0 and lets queued events run once.
    // The window deletes itself after it is closed, so the returned pointer must not be used
    // beyond that.
    TSelectionChartNewForm* Open(int runner = 0)
    {
        TSelectionChartNewForm* form = ShowSelectionChart(Race.Market(), Race.SelectionId(runner),
            FindEventPriceData(TRecordedRace::ExchangeId, TRecordedRace::MarketId), 0, &Parent);
        QCoreApplication::processEvents();
        return form;
    }
    // Waits until no chart request is pending and neither the picture nor the depth refresh is
    // running. The wait runs the event loop, which the answers need to reach the window. It
    // returns false when WaitMs runs out, so callers assert the result.
    bool Idle(TSelectionChartNewForm* form)
    {
        return QTest::qWaitFor([&] {
            return !BFChartRequestsPending() && !form->InRefreshGraph() && !form->InRefreshData();
        }, WaitMs);
    }
    // The recorded book with its first and third runners renamed to the
    // race's first two (one has only backers' money, the other only layers').
    std::string RecordedBook() const
    {
        const QByteArray text = ReadFixture(QStringLiteral("betfair/tests/resources/list_market_book.json"));
        // The recording is a whole reply; the double's operation answers with the part under
        // "result", an array of books.
        nlohmann::json book = nlohmann::json::parse(text.toStdString())["result"];
        // The recording must hold at least three runners. On a shorter array the non-const
        // operator[] would add nulls instead of failing.
        book[0]["runners"][0]["selectionId"] = Race.SelectionId(0);
        book[0]["runners"][2]["selectionId"] = Race.SelectionId(1);
        return book.dump();
    }
    // The texts come in row order, so an index found in the result can be passed straight to
    // topLevelItem.
    static QStringList Column(QTreeWidget* list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }

    TRecordedRace Race;
    // Declared before Parent, which points to it, so that it is destroyed after Parent.
    TMemorySettingsStore Store;
    TSettings Parent {QStringLiteral("Common"), QStringLiteral("Settings")};
    TRecordingHost Host;
    // Both gates start open, so a test that does not close them gets its answers at once.
    TTestGate ChartGate {true};
    TTestGate DepthGate {true};
    std::mutex ChartLock;
    // Size of the next picture the route paints; read and written under ChartLock.
    QSize ChartSize {120, 60};
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself.
#define SKIP_WITHOUT_BF_RACE()                                                                        \
    do {                                                                                           \
        if (!Race.Loaded())                                                                        \
            GTEST_SKIP() << Race.Error().toStdString();                                            \
    } while (false)

// The first runner's answer is held at the gate while the combo moves to the second. Both answers
// then arrive: the host must get both, but the window may show just the second.
TEST_F(SelectionChartBFTest, SwitchingRunnerDuringALoadShowsOnlyTheNewRunnersPicture)
{
    SKIP_WITHOUT_BF_RACE();
    ChartGate.Close();
    TSelectionChartNewForm* form = Open(0);
    ASSERT_EQ(form->PageControl1->currentWidget(), form->tsBetfairChart);
    EXPECT_EQ(form->PageControl1->tabText(1), QStringLiteral("Betfair Chart"));
    // The switch has to happen during a load, so the first request must have reached the double
    // before the key is pressed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Double().CallsTo(TExchangeDouble::ChartPath).size() == 1; }, WaitMs));
    form->cbSelection->setFocus();
    QTest::keyClick(form->cbSelection, Qt::Key_Down);
    ASSERT_EQ(form->SelectionId(), Race.SelectionId(1));
    ChartGate.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Host.Received.size() == 2; }, WaitMs));
    ASSERT_TRUE(Idle(form));
    const auto calls = Double().CallsTo(TExchangeDouble::ChartPath);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].Query.find("selectionId=" + std::to_string(Race.SelectionId(1))), std::string::npos);
    EXPECT_NE(calls[1].Query.find("logarithmic=false"), std::string::npos);
    ASSERT_FALSE(form->BFChart().isNull());
    // The picture is one flat colour, so any pixel inside it would do.
    EXPECT_EQ(form->BFChart().pixelColor(5, 5), ColorOf(Race.SelectionId(1)));
    // Each picture went to the main window with the runner it shows.
    EXPECT_EQ(Host.Received[0].SelectionId, Race.SelectionId(0));
    EXPECT_EQ(Host.Received[0].Chart.pixelColor(5, 5), ColorOf(Race.SelectionId(0)));
    EXPECT_EQ(Host.Received[1].SelectionId, Race.SelectionId(1));
    EXPECT_EQ(Host.Received[1].ExchangeId, TRecordedRace::ExchangeId);
    EXPECT_EQ(Host.Received[1].MarketId, TRecordedRace::MarketId);
}

// Closes the window while its picture and its depth request are both held back, then releases
// them. Neither answer may touch the deleted window or reach the host.
TEST_F(SelectionChartBFTest, AClosedWindowIsLeftAloneByLateAnswers)
{
    SKIP_WITHOUT_BF_RACE();
    ChartGate.Close();
    DepthGate.Close();
    const std::string book = RecordedBook();
    Double().SetOperation(TDoubleEndpoint::Betting, "listMarketBook",
        [this, book](const nlohmann::json&, const TDoubleContext&) {
            DepthGate.Wait(std::chrono::seconds(20));
            return nlohmann::json::parse(book);
        });
    TSelectionChartNewForm* form = Open(0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Double().CallsTo(TExchangeDouble::ChartPath).size() == 1 && form->InRefreshData();
    }, WaitMs));
    // The second call shows that the depth request too has arrived at the double, and not merely
    // that the window has started it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Double().CallCount() >= 2; }, WaitMs));
    // QPointer turns null when the window is destroyed, which proves below that the deletion
    // happened before the gates opened.
    QPointer<TSelectionChartNewForm> alive(form);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive.isNull());
    ChartGate.Open();
    DepthGate.Open();
    ASSERT_TRUE(QTest::qWaitFor([] { return !BFChartRequestsPending() && RunningWorkerThreadCount() == 0; }, WaitMs));
    // One more round of events, so that anything the finished workers posted has been handled
    // before the host is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Host.Received.empty()) << "a closed window's picture was handed on";
}

// Checks the table first as filled from the recorded book and then by passing depth text to
// ShowDepthData directly, which makes rows appear, vanish and move without another request.
TEST_F(SelectionChartBFTest, TheDepthTableIsFilledFromTheBookAndKeptInPlace)
{
    SKIP_WITHOUT_BF_RACE();
    Double().SetAnswer(TDoubleEndpoint::Betting, "listMarketBook", RecordedBook());
    TSelectionChartNewForm* form = Open(0);
    ASSERT_TRUE(Idle(form));
    QTreeWidget* list = form->lvTraded;
    ASSERT_GT(list->topLevelItemCount(), 20);
    const QStringList prices = Column(list, 0);
    // Compared as numbers, since as text "10.00" would sort before "2.00". The strict comparison
    // also rules out two rows for one price.
    for (int row = 1; row < prices.size(); ++row)
        ASSERT_LT(prices[row - 1].toDouble(), prices[row].toDouble()) << row;
    // The first runner has backers' money only, so no lay amounts at all.
    for (const QString& text : Column(list, 2))
        EXPECT_TRUE(text.isEmpty());
    const int row21 = prices.indexOf(QStringLiteral("21.00"));
    ASSERT_GE(row21, 0);
    QTreeWidgetItem* item = list->topLevelItem(row21);
    EXPECT_EQ(item->text(1), QStringLiteral("£2"));
    EXPECT_EQ(item->background(0).color(), ToQColor(Parent.FBackColor));
    EXPECT_EQ(item->background(1).color(), ToQColor(Parent.FBackColor));
    EXPECT_EQ(item->foreground(0).color(), QColor(Qt::black));
    // A price with traded money but nothing waiting keeps the list's colours.
    const int row133 = prices.indexOf(QStringLiteral("1.33"));
    ASSERT_GE(row133, 0);
    EXPECT_EQ(list->topLevelItem(row133)->text(3), QStringLiteral("£94"));
    EXPECT_TRUE(list->topLevelItem(row133)->text(1).isEmpty());
    EXPECT_NE(list->topLevelItem(row133)->background(0).color(), ToQColor(Parent.FBackColor));
    // A starting-price market: its columns and the projected price are shown.
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_TRUE(form->lbProjectedBSP->isVisibleTo(form));

    // Prices that vanish lose their rows; rows are kept by their price.
    form->ShowDepthData(QStringLiteral("3;5;0;0;0;0\r\n2;0;7;0;0;3"));
    // Lines end with CR LF and fields are split by semicolons. The text gave 3 before 2, yet the
    // rows are ascending. In "2;0;7;0;0;3" the 7 is lay money, hence the lay colour, and the last
    // field is the traded amount shown as £3; a zero amount gives an empty cell.
    EXPECT_EQ(Column(list, 0), (QStringList {QStringLiteral("2.00"), QStringLiteral("3.00")}));
    EXPECT_EQ(list->topLevelItem(0)->background(0).color(), ToQColor(Parent.FLayColor));
    EXPECT_EQ(Column(list, 3), (QStringList {QStringLiteral("£3"), QString()}));
    // Rows left in another order (as the user sorted them by hand): the one
    // the user picked is made again where its price belongs, still picked.
    list->clear();
    for (const char* price : {"3.00", "2.00"})
        list->addTopLevelItem(new QTreeWidgetItem(QStringList {QLatin1String(price)}));
    // The second row is the 2.00 one. It is picked with a real click, and must end up first and
    // still selected once the new data puts it before 3.00.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(list->topLevelItem(1)->isSelected());
    form->ShowDepthData(QStringLiteral("2;1;0;0;0;0\r\n3;0;0;0;0;4"));
    EXPECT_EQ(Column(list, 0), (QStringList {QStringLiteral("2.00"), QStringLiteral("3.00")}));
    EXPECT_TRUE(list->topLevelItem(0)->isSelected());
    EXPECT_FALSE(list->topLevelItem(1)->isSelected());
    EXPECT_EQ(Column(list, 1), (QStringList {QStringLiteral("£1"), QString()}));
}

TEST_F(SelectionChartBFTest, WithoutStretchASmallPictureIsCentredAndALargeOneScaledDown)
{
    SKIP_WITHOUT_BF_RACE();
    {
        // The size is set before the window opens, because opening already requests the picture.
        std::lock_guard locker(ChartLock);
        ChartSize = QSize(100, 50);
    }
    TSelectionChartNewForm* form = Open(0);
    ASSERT_TRUE(Idle(form));
    form->imgChart->setFixedSize(400, 300);
    ASSERT_TRUE(form->chkStretch->isChecked());
    // The click goes near the left edge, onto the box, because the middle of a wide check box can
    // lie outside the part that reacts.
    QTest::mouseClick(form->chkStretch, Qt::LeftButton, {}, QPoint(6, form->chkStretch->height() / 2));
    ASSERT_FALSE(Parent.FStretchGraph);
    // Returns the smallest rectangle around the pixels that have the runner's colour, found in a
    // grab of the widget. It starts as a null rectangle, which uniting replaces with the first
    // match, so a picture that is not drawn gives a null result.
    const auto drawn = [&] {
        const QImage shot = form->imgChart->grab().toImage();
        const QColor colour = ColorOf(Race.SelectionId(0));
        QRect area;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == colour)
                    area |= QRect(x, y, 1, 1);
        return area;
    };
    // Centred at its own size: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125.
    EXPECT_EQ(drawn(), QRect(150, 125, 100, 50));
    {
        std::lock_guard locker(ChartLock);
        ChartSize = QSize(800, 400);
    }
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(Idle(form));
    ASSERT_EQ(form->BFChart().width(), 800);
    // The width sets the scale: 400 / 800 = 0.5 is less than 300 / 400 = 0.75. That gives 400 x
    // 200, with (300 - 200) / 2 = 50 free above.
    EXPECT_EQ(drawn(), QRect(0, 50, 400, 200));
}

TEST_F(SelectionChartBFTest, TheTimerFollowsItsEditAndStartsAgainAfterARefresh)
{
    SKIP_WITHOUT_BF_RACE();
    Parent.FAutoRefreshBetfairChart = false;
    // The setting is in seconds and the timer in milliseconds, so 20 becomes 20000 below.
    Parent.FBetfairChartRefreshInterval = 20;
    TSelectionChartNewForm* form = Open(0);
    EXPECT_FALSE(form->RefreshTimer.isActive());
    EXPECT_FALSE(form->edRefreshTime->isEnabled());
    QTest::mouseClick(form->chkAutoRefresh, Qt::LeftButton, {}, QPoint(6, form->chkAutoRefresh->height() / 2));
    EXPECT_TRUE(Parent.FAutoRefreshBetfairChart);
    EXPECT_TRUE(form->edRefreshTime->isEnabled());
    EXPECT_TRUE(form->RefreshTimer.isActive());
    EXPECT_EQ(form->RefreshTimer.interval(), 20000);
    form->edRefreshTime->SetValue(3);
    EXPECT_EQ(form->edRefreshTime->Value(), 5) << "at least 5 s";
    EXPECT_EQ(form->RefreshTimer.interval(), 5000);
    form->edRefreshTime->SetValue(90);
    EXPECT_EQ(Parent.FBetfairChartRefreshInterval, 90);
    EXPECT_EQ(form->RefreshTimer.interval(), 90000);
    // The load begun by opening has to end first, so that the button click is not mixed up with
    // it.
    ASSERT_TRUE(Idle(form));
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    // More than 85000 of 90000 ms left means the current interval began less than 5 s ago.
    EXPECT_GT(form->RefreshTimer.remainingTime(), 85000);
    ASSERT_TRUE(Idle(form));
    EXPECT_TRUE(form->cmdRefresh->isEnabled()) << "the refresh flag cleared";
    QTest::mouseClick(form->chkAutoRefresh, Qt::LeftButton, {}, QPoint(6, form->chkAutoRefresh->height() / 2));
    EXPECT_FALSE(form->RefreshTimer.isActive());
}

TEST_F(SelectionChartBFTest, TheFiguresOfTheRunnerAndTheCaption)
{
    SKIP_WITHOUT_BF_RACE();
    double others = 0;
    // Changed before the window opens, as the columns and labels checked at the end depend on it:
    // four columns here against six in a starting-price market.
    Race.Market()->MarketInfo().WriteLocked()->SetBSPMarket(false);
    {
        // The write lock lasts for this block only, so it is released before the window is opened
        // on the same market.
        auto selections = Race.Market()->Selections().WriteLocked();
        for (auto& item : *selections) {
            TContender* runner = item->AsContender();
            if (runner->ContenderId() == Race.SelectionId(0)) {
                runner->SetTotalAmountMatched(12345.67);
                runner->SetReductionFactor(12.5);
                runner->SetLastPriceMatched(4.2);
            } else {
                others += runner->TotalAmountMatched();
            }
        }
    }
    TSelectionChartNewForm* form = Open(0);
    EXPECT_EQ(form->lbVolume->text(), QStringLiteral("£12,345"));
    EXPECT_EQ(form->lbRedution->text(), QStringLiteral("12.5%"));
    EXPECT_EQ(form->lbLastPrice->text(), QStringLiteral("4.20"));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral(" - ")));
    const QString total = form->lbTotalMatched->text();
    EXPECT_TRUE(total.startsWith(QStringLiteral("£")));
    // The pound sign and the thousands separators are stripped before parsing. The cents are cut
    // off after adding up, so the expected value truncates the sum and not each runner's amount.
    EXPECT_EQ(total.mid(1).remove(QLatin1Char(',')).toLongLong(), static_cast<qint64>(std::trunc(12345.67 + others)));
    // Not a starting-price market: no starting-price columns or labels.
    EXPECT_EQ(form->lvTraded->columnCount(), 4);
    EXPECT_FALSE(form->lbProjectedBSP->isVisibleTo(form));
    EXPECT_FALSE(form->lbProjectedBSPTitle->isVisibleTo(form));
    // Hiding the details is stored and hides the panel.
    form->cmdDetails->trigger();
    EXPECT_FALSE(Parent.FBetfairChartShowDetails);
    EXPECT_FALSE(form->plDetails->isVisibleTo(form));
}

} // namespace
