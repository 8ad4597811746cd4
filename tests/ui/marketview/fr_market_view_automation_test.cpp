// The "Automation" page: the strategy chooser, "Reset", the keys it ignores
// and the orange tab while a strategy runs.

#include <automation/apply_to_all.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <model/contender.h>
#include <model/view_settings.h>
#include <tests/support/test_support.h>
#include <ui/controls/page_control_ex.h>
#include <ui/marketview/fr_market_view.h>
#include <ui/marketview/marked_tabs.h>
#include <ui/controls/visual_styles.h>
#include <ui/marketview/market_view_host.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Position of the page in PageControl2. The fixture opens the page by it and TabColor measures the
// tab at it, so it has to follow the order of the tabs.
constexpr int AutomationTab = 3;

// The host gives markets their copies as the main window does, and counts.
class TAssigningHost : public IMarketViewHost {
public:
    void ShowStartPage() override {}
    void HideStartPage() override {}
    void UpdateMarketMan(QWidget*) override {}
    TBetfair* HostSession() override { return nullptr; }
    bool HostLoggedIn() const override { return true; }
    TLadderEvent* FindLadderEvent(qint32, qint32) override { return nullptr; }
    // The host owns the event and hands back a plain pointer, which stays valid until another
    // event is added or the host is destroyed.
    TLadderEvent* AddLadderEvent(std::unique_ptr<TLadderEvent> event) override
    {
        Ladder = std::move(event);
        return Ladder.get();
    }
    TStakeInfo* FindStakeInfo(qint32, qint32, double, qint32) override { return nullptr; }
    TStakeInfo* AddStakeInfo(qint32, qint32, std::unique_ptr<TStakeInfo>) override { return nullptr; }
    void UpdateStakeInfo(qint32, qint32, TStakeButton, double, qint32) override {}

    // Returns true only when the market's strategy really changed, and Changes counts just those
    // calls. A null strategy clears the market, which is no change if it had none.
    bool AssignStrategyToMarket(const std::shared_ptr<TAutoMarket>& market, const TAutoStrategy* strategy) override
    {
        const auto current = market->AutoStrategy();
        if (!strategy) {
            if (!current)
                return false;
            market->SetAutoStrategy(nullptr);
            ++Changes;
            return true;
        }
        // A strategy that repeats rules runs as its expansion, whose Id is
        // the same for every expansion of it.
        const qint32 id = StrategyHasRepeatForAllRule(strategy) ? GetApplyToAllStrategyId(strategy->Id())
                                                                 : strategy->Id();
        // Choosing what already runs must keep the running object, so nothing is replaced or
        // counted when the Ids match.
        if (current && current->Id() == id)
            return false;
        // The market gets its own copy, so it doesn't share the object held in the strategy list.
        auto copy = std::make_shared<TAutoStrategy>();
        copy->Assign(*strategy);
        market->SetAutoStrategy(copy);
        ++Changes;
        return true;
    }
    void ReleaseStrCombo() override { ++Releases; }

    std::unique_ptr<TLadderEvent> Ladder;
    int Changes = 0;
    int Releases = 0;
};

// Builds a strategy with a single rule. With repeat set, the host looks for it under the Id of its
// expansion instead of its own.
std::shared_ptr<TAutoStrategy> Strategy(const char* name, bool repeat = false)
{
    auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetStrategyName(QString::fromLatin1(name));
    auto rule = std::make_shared<TAutoRule>();
    rule->SetRuleName(QStringLiteral("Rule"));
    rule->SetRepeatForAll(repeat);
    strategy->AddRule(rule);
    return strategy;
}

// Runs the page against a market with two runners and a list of three strategies. The strategy
// list and the view host are global, so SetUp puts both into a known state and TearDown undoes
// that.
class AutomationPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembers whether the list was created here, so that TearDown frees only a list this
        // fixture made.
        OwnList = !StrategyList();
        if (OwnList)
            CreateStrategyList();
        StrategyList()->Clear();
        // The names are added out of order and one begins in lower case, which lets the chooser's
        // sorting show.
        for (const char* name : {"Lay the draw", "Back all", "each way"})
            StrategyList()->Add(Strategy(name));
        SetMarketViewHost(&Host);
        Market = std::make_shared<TAutoMarket>(1, 880);
        {
            // The write lock is held for this block only and is released before the runners are
            // added.
            auto info = Market->MarketInfo().WriteLocked();
            info->SetMarketName(QStringLiteral("Match Odds"));
            info->SetMarketStatus(QStringLiteral("OPEN"));
        }
        for (int i = 0; i < 2; ++i) {
            auto runner = std::make_unique<TContender>();
            runner->SetContenderId(10 + i);
            runner->SetContenderName(QStringLiteral("Runner %1").arg(i + 1));
            Market->Selections().WriteLocked()->push_back(std::move(runner));
        }
        static_cast<TReadOnlyMarket&>(*Market).SetInitialized(true);
        ParentSettings = std::make_unique<TSettings>(QString(), QString());
        // The frame is created after the host and the parent settings, both of which are then in
        // place for its constructor.
        Frame = std::make_unique<TMarketViewFrame>(nullptr, ParentSettings.get());
        Frame->resize(1066, 668);
        Frame->show();
        Frame->PageControl2->setCurrentIndex(AutomationTab);
    }
    void TearDown() override
    {
        // The frame goes first, while the market, host, settings and list it works with still
        // exist. The host pointer is cleared because Host is a member and dies with the fixture.
        Frame.reset();
        Market->SetAutoStrategy(nullptr);
        SetMarketViewHost(nullptr);
        StrategyList()->Clear();
        if (OwnList)
            FreeStrategyList();
    }

    QStringList Entries() const
    {
        QStringList entries;
        for (int i = 0; i < Frame->cbStrategy->count(); ++i)
            entries.append(Frame->cbStrategy->itemText(i));
        return entries;
    }

    // Clicks the entry in the open chooser, as the user does.
    void Choose(const QString& name)
    {
        // A failed ASSERT in here leaves only this helper; the calling test carries on with the
        // failure recorded.
        QComboBox* box = Frame->cbStrategy;
        box->showPopup();
        QAbstractItemView* view = box->view();
        // The popup may open with a delay, and an entry can be clicked only once the view is on
        // screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, WaitMs));
        const int index = box->findText(name);
        ASSERT_GE(index, 0);
        // visualRect is in the viewport's coordinates, so the click below goes to the viewport and
        // not to the view itself.
        const QRect rect = view->visualRect(view->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // Waiting until the popup has closed keeps the caller from checking the market while the
        // list is still open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, WaitMs));
    }

    // The colour in the middle of the "Automation" tab, left of its caption.
    QColor TabColor() const
    {
        // The whole bar is painted into an image and one pixel is read, three in from the tab's
        // left edge, where no caption letter can change the colour.
        TTabBarEx* bar = Frame->PageControl2->TabBar();
        const QImage image = bar->grab().toImage();
        const QRect rect = bar->tabRect(AutomationTab);
        return image.pixelColor(rect.left() + 3, rect.center().y());
    }

    TAssigningHost Host;
    bool OwnList = false;
    std::shared_ptr<TAutoMarket> Market;
    std::unique_ptr<TSettings> ParentSettings;
    std::unique_ptr<TMarketViewFrame> Frame;
};

TEST_F(AutomationPageTest, TheChooserListsTheStrategiesByNameAndAssignsTheOneClicked)
{
    Frame->SetMarket(Market);
    // Sorting ignores case: "each way" stands between "Back all" and "Lay the draw", where a plain
    // character comparison would put it last. The entry for no strategy is ahead of the sorted
    // names at index 0.
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("(not selected)"), QStringLiteral("Back all"),
                                      QStringLiteral("each way"), QStringLiteral("Lay the draw")}));
    EXPECT_EQ(Frame->cbStrategy->currentIndex(), 0);
    EXPECT_FALSE(Frame->btnResetStrategy->isEnabled());
    EXPECT_TRUE(Frame->btnStrategyEditor->isEnabled());
    EXPECT_FALSE(Frame->AutomationTimer.isActive());

    Choose(QStringLiteral("Lay the draw"));
    ASSERT_TRUE(Market->AutoStrategy());
    EXPECT_EQ(Market->AutoStrategy()->StrategyName(), QStringLiteral("Lay the draw"));
    EXPECT_EQ(Host.Changes, 1);
    EXPECT_EQ(Host.Releases, 1) << "the watch list lets go of its chooser";
    EXPECT_TRUE(Frame->btnResetStrategy->isEnabled());
    // The timer runs only while the market has a strategy: off before the choice, on after it, and
    // off again after the reset.
    EXPECT_TRUE(Frame->AutomationTimer.isActive());

    QTest::mouseClick(Frame->btnResetStrategy, Qt::LeftButton);
    EXPECT_FALSE(Market->AutoStrategy());
    EXPECT_EQ(Frame->cbStrategy->currentIndex(), 0);
    EXPECT_FALSE(Frame->btnResetStrategy->isEnabled());
    EXPECT_FALSE(Frame->AutomationTimer.isActive());
}

TEST_F(AutomationPageTest, AMarketRunningAnExpansionShowsItsSource)
{
    // The source has to be in the list before the market is set, as the market itself holds only a
    // copy of the expansion and the chooser must find the name of the source.
    const auto source = Strategy("Each runner", true);
    StrategyList()->Add(source);
    const auto expanded = ExpandApplyToAllStrategy(*Market, *source);
    auto copy = std::make_shared<TAutoStrategy>();
    copy->Assign(*expanded);
    Market->SetAutoStrategy(copy);
    Frame->SetMarket(Market);
    EXPECT_EQ(Frame->cbStrategy->currentText(), QStringLiteral("Each runner"));
    // Compares the pointers, so replacing the strategy by an equal copy would fail as well.
    // Showing a market must not assign anything.
    EXPECT_EQ(Market->AutoStrategy(), copy) << "the running expansion stays";
    EXPECT_EQ(Host.Changes, 0);
}

TEST_F(AutomationPageTest, TypedKeysChangeNothing)
{
    Frame->SetMarket(Market);
    Frame->cbStrategy->setFocus();
    // In an ordinary combo box L would jump to "Lay the draw", Down would step to the next entry
    // and End would go to the last. Any of these would assign a strategy without a deliberate
    // choice.
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_Down, Qt::Key_End})
        QTest::keyClick(Frame->cbStrategy, key);
    EXPECT_EQ(Frame->cbStrategy->currentIndex(), 0);
    EXPECT_FALSE(Market->AutoStrategy());
    EXPECT_EQ(Host.Changes, 0);
}

TEST_F(AutomationPageTest, TheTabTurnsOrangeWhileAStrategyIsChosenUnderAStyle)
{
    // A style of the "Styles" folder, then the system look again.
    QTemporaryDir folder;
    {
        // The inner block ends the file's life here, which closes it and writes its content out
        // before the style table is built from the folder.
        QFile file(folder.filePath(QStringLiteral("sea.vsf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Style]\nName=Sea\nBase=fusion\n");
    }
    BuildStyleTable(folder.path());
    ASSERT_TRUE(LoadStyleByName(QStringLiteral("Sea")));
    ASSERT_TRUE(SetActiveStyle(QStringLiteral("Sea")));
    // The destructor brings the system look back on every way out, including a failed ASSERT.
    // Without it later tests would run under "Sea", and the next one requires the system look.
    struct TSystemLookAgain {
        ~TSystemLookAgain() { SetActiveStyle(QString::fromLatin1(SystemStyleName)); }
    } systemLookAgain;

    Frame->SetMarket(Market);
    // Taken under the style but before a strategy is chosen, so it serves both as proof that the
    // tab wasn't orange already and as the colour expected after the reset.
    const QColor plain = TabColor();
    EXPECT_NE(plain, QColor(255, 127, 63));
    Choose(QStringLiteral("Back all"));
    EXPECT_TRUE(IsPageMarked(Frame->tsAutomation));
    EXPECT_EQ(TabColor(), QColor(255, 127, 63));
    QTest::mouseClick(Frame->btnResetStrategy, Qt::LeftButton);
    EXPECT_FALSE(IsPageMarked(Frame->tsAutomation));
    EXPECT_EQ(TabColor(), plain);
}

TEST_F(AutomationPageTest, TheSystemLookDrawsAMarkedTabAsAnyOther)
{
    // The comparison makes sense only under the system look, so a style left active by another
    // test stops this one at once.
    ASSERT_EQ(ActiveStyleName(), QString::fromLatin1(SystemStyleName));
    Frame->SetMarket(Market);
    const QColor plain = TabColor();
    Choose(QStringLiteral("Back all"));
    // The page is marked just as under a style; only the drawing ignores the mark, so the colour
    // stays as it was.
    EXPECT_TRUE(IsPageMarked(Frame->tsAutomation));
    EXPECT_EQ(TabColor(), plain);
}

} // namespace
