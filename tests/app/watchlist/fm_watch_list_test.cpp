/*
 * Drives the market watch list window with key and mouse events and checks its rows, sorting,
 * stored layout, copying and strategy choice. Markets are built with fixed data and added to a
 * process-wide list; the window picks them up at a pass, run by its timer or by RefreshList, while
 * a market's own notice rewrites its row. One fixture opens the window alone on an in-memory
 * settings store, the other opens it from the main window over a session double. The list,
 * settings, options and strategies are shared by the process, so the fixtures reset what they use
 * and close windows before clearing what those show.
 */
#include <app/watchlist/fm_select_columns.h>
#include <app/watchlist/fm_watch_list.h>

#include <app/main/fm_main.h>
#include <automation/auto_market.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/strategy_list.h>
#include <market/market_manager.h>
#include <market/market_watch_list.h>
#include <model/account_currency.h>
#include <model/app_options.h>
#include <model/bets.h>
#include <model/date_time.h>
#include <model/settings_store.h>
#include <model/view_settings.h>
#include <tests/exchange_double/session_double_fixture.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/main_window_fixture.h>
#include <ui/automation/fm_popup_strategy_list.h>
#include <ui/controls/list_view_ex.h>
#include <ui/marketview/fr_market_view.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {


QString L(const char* text) { return QString::fromUtf8(text); }

// Makes the window the active one with the list focused, so that its
// shortcuts answer keys.
void Activate(QWidget& window)
{
    window.raise();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // Shortcuts are matched in the active window, and activation takes event processing, so it is
    // awaited before the focus is set.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    if (auto* list = window.findChild<QWidget*>(QStringLiteral("lvMarkets")))
        list->setFocus();
}

// Marks a market initialised as its manager does.
void Ready(TReadOnlyMarket& market) { market.SetInitialized(true); }

std::shared_ptr<TAutoMarket> MakeMarket(qint32 marketId, const QString& name, TDateTime start, double matched,
                                        const QString& status = QStringLiteral("OPEN"), int inplayDelay = 0)
{
    // The inner block ends the write handle before the market is marked initialised. Each market
    // gets the event Ascot, so row captions differ by time and name.
    auto market = std::make_shared<TAutoMarket>(1, marketId);
    {
        auto info = market->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("Ascot"));
        info->SetMarketName(name);
        info->SetMarketStartTime(start);
        info->SetMarketStatus(status);
        info->SetTotalMatched(matched);
        info->SetInplayDelay(inplayDelay);
    }
    Ready(*market);
    return market;
}

// The hour between the two start times decides the order in the sorting tests, and 14:00 appears
// in an expected caption.
const TDateTime Two = EncodeDateTime(2026, 12, 15, 14, 0, 0, 0);
const TDateTime Three = EncodeDateTime(2026, 12, 15, 15, 0, 0, 0);

// The column of an id in the window's list.
int Col(const TWatchListForm& form, int id) { return form.Map().ColIdToIdx(id); }

// Reads a column by its id from the top row down, so the result shows the row order as well as the
// texts.
QStringList Column(const TWatchListForm& form, int id)
{
    QStringList texts;
    for (int i = 0; i < form.lvMarkets->topLevelItemCount(); ++i)
        texts.append(form.CellOf(form.lvMarkets->topLevelItem(i), id));
    return texts;
}

class WatchListFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMWL();
        // The expected volume texts contain this symbol, so it is set here and not left to earlier
        // tests.
        SetAccountCurrencySymbol(QStringLiteral("£"));
        AppSettings().FManualNetPL = false;
    }
    void TearDown() override
    {
        // The window goes first, while the markets its rows listen to are still in the list.
        Form.reset();
        ClearMWL();
        AppSettings().FManualNetPL = false;
    }

    // Opening is left to each test because stored settings and the starting rows have to be in
    // place first. At 96 ppi a stored width equals the width on screen; 144 scales it by 1.5.
    TWatchListForm& Open(double ppi = 96)
    {
        Form = std::make_unique<TWatchListForm>(nullptr, &Store, ppi);
        Form->show();
        return *Form;
    }

    void Watch(const std::shared_ptr<TAutoMarket>& market) { AddMarketToMWL(market, eiUser); }

    // Declared before Form, and so destroyed after it: the window holds a plain pointer to the
    // store and writes its layout there when it is destroyed.
    TMemorySettingsStore Store;
    std::unique_ptr<TWatchListForm> Form;
};

TEST_F(WatchListFormTest, AnEmptyListSaysSoUnderTheTotal)
{
    TWatchListForm& form = Open();
    EXPECT_EQ(form.lvMarkets->topLevelItemCount(), 0);
    EXPECT_EQ(form.StatusText(), L("0 market(s), 0 closed"));
    EXPECT_GT(form.TotalPLAnchor(), 0) << "the total stands under the P/L column";
    EXPECT_EQ(form.windowTitle(), L("Market Watch List"));
    EXPECT_FALSE(form.cmdRemoveSelected->isEnabled());
    EXPECT_FALSE(form.cmdRemoveClosed->isEnabled());
}

TEST_F(WatchListFormTest, ThePassFollowsTheListAndTheNoticesUpdateRows)
{
    const auto open = MakeMarket(501, L("2m Hcap"), Two, 12345.6, L("OPEN"), 5);
    const auto closed = MakeMarket(502, L("1m Mdn"), Three, 50, L("CLOSED"));
    Watch(open);
    TWatchListForm& form = Open();
    ASSERT_EQ(form.lvMarkets->topLevelItemCount(), 1);
    // The amount is rounded to whole units with grouped thousands, 12345.6 becoming £12,346, and
    // the stored status OPEN is shown as ACTIVE.
    EXPECT_EQ(Column(form, wcVolume), QStringList({L("£12,346")}));
    EXPECT_EQ(Column(form, wcStatus), QStringList({L("ACTIVE")}));

    // Added elsewhere: shown at the next pass, which the timer runs.
    Watch(closed);
    // RefreshList is not called here, so the second row can come from the timer's pass alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.lvMarkets->topLevelItemCount() == 2; }, WaitMs));
    EXPECT_EQ(form.StatusText(), L("2 market(s), 1 closed"));
    EXPECT_TRUE(form.cmdRemoveClosed->isEnabled());

    // A market's notice rewrites its row.
    open->MarketInfo().WriteLocked()->SetMarketStatus(L("SUSPENDED"));
    open->NotifyRefreshMarket();
    // Waiting keeps the check valid whether the notice is handled at once or through the event
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Column(form, wcStatus).contains(L("SUSPENDED")); }, WaitMs));

    RemoveMarketFromMWL(closed, eiUser);
    form.RefreshList();
    EXPECT_EQ(form.lvMarkets->topLevelItemCount(), 1);
    // A row holds one listener on its market. One left behind would be called for a row that no
    // longer exists, so the counts are checked after the removal and again after the window is
    // gone.
    EXPECT_EQ(open->GetListenerCount(), 1);
    EXPECT_EQ(closed->GetListenerCount(), 0) << "the row's listener went with it";
    Form.reset();
    EXPECT_EQ(open->GetListenerCount(), 0);
}

TEST_F(WatchListFormTest, AHeaderClickSortsByNumbersAndTiesGoByStartThenName)
{
    // Three markets tie at 500: Zulu starts at 14:00 and comes first, then Alpha and Bravo at
    // 15:00 by name. 987 and 1234 follow. Compared as text, £1,234 would come before £500 and
    // £987, so this order proves a numeric sort.
    Watch(MakeMarket(511, L("Bravo"), Three, 500));
    Watch(MakeMarket(512, L("Alpha"), Three, 500));
    Watch(MakeMarket(513, L("Zulu"), Two, 500));
    Watch(MakeMarket(514, L("Big"), Two, 1234));
    Watch(MakeMarket(515, L("Small"), Two, 987));
    TWatchListForm& form = Open();
    QHeaderView* header = form.lvMarkets->header();
    const int volume = Col(form, wcVolume);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(volume) + 5, header->height() / 2));
    ASSERT_EQ(form.SortColId(), wcVolume);
    // A second click turns the direction, so the test does not depend on the one the first click
    // picks.
    if (!form.lvMarkets->SortAscending())
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(volume) + 5, header->height() / 2));
    ASSERT_TRUE(form.lvMarkets->SortAscending());
    const QStringList names = Column(form, wcMarket);
    ASSERT_EQ(names.size(), 5);
    // The cell starts with the event and the time, so only its end is compared with the name.
    EXPECT_TRUE(names[0].endsWith(L("Zulu"))) << names.join(L("|")).toStdString();
    EXPECT_TRUE(names[1].endsWith(L("Alpha")));
    EXPECT_TRUE(names[2].endsWith(L("Bravo")));
    EXPECT_TRUE(names[3].endsWith(L("Small")));
    EXPECT_TRUE(names[4].endsWith(L("Big")));
}

TEST_F(WatchListFormTest, HidingTheSortColumnSortsByStartTime)
{
    Watch(MakeMarket(521, L("Late"), Three, 100));
    Watch(MakeMarket(522, L("Early"), Two, 200));
    TWatchListForm& form = Open();
    form.lvMarkets->SetSortOrder(Col(form, wcVolume), false);
    form.lvMarkets->Sort();
    // The dialog runs inside the command, so its clicks are queued beforehand and carried out by
    // the event loop while it is open.
    QTimer::singleShot(0, [] {
        TSelectColumnsForm* dialog = SelectColumnsDialog();
        ASSERT_TRUE(dialog);
        // These two columns cannot be hidden, so their boxes are locked.
        EXPECT_FALSE(dialog->Boxes[wcMarket]->isEnabled());
        EXPECT_FALSE(dialog->Boxes[wcStrategy]->isEnabled());
        QCheckBox* volume = dialog->Boxes[wcVolume];
        // The click lands near the left edge, on the box itself, because the empty space to the
        // right of a check box's label does not react.
        QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(6, volume->height() / 2));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    });
    form.cmdSelectColumns->trigger();
    EXPECT_FALSE(form.Columns()[wcVolume].Visible);
    // A hidden column has no place in the list and maps to -1. The sort therefore has to move to a
    // column that is still there.
    EXPECT_EQ(Col(form, wcVolume), -1);
    EXPECT_EQ(form.SortColId(), wcStartTime);
    EXPECT_TRUE(Column(form, wcMarket).first().endsWith(L("Early")));
}

TEST_F(WatchListFormTest, TheLayoutIsStoredIndependentOfTheScreen)
{
    const QString root = L("Common/WatchListForm/lvMarkets/");
    // The layout is read when the window is built, so these values are stored before Open. Widths
    // are kept as text in units of 96 ppi.
    Store.SetValue(root + L("Column[1].Width"), L("200"));
    Store.SetValue(root + L("Column[2].Width"), L("75,5"));
    Store.SetValue(root + L("Column[3].Width"), L("wide"));
    Store.SetValue(root + L("Column[4].Visible"), false);
    // A stored wish to hide a column that must stay visible is overruled at loading.
    Store.SetValue(root + L("Column[19].Visible"), false);
    // A stored sort column that is hidden leaves the list unsorted.
    Store.SetValue(root + L("SortColId"), wcDetails);
    TWatchListForm& form = Open(144);
    // 200 stored units at 144 ppi are 200 * 144 / 96 = 300 pixels.
    EXPECT_EQ(form.lvMarkets->columnWidth(Col(form, wcMarket)), 300);
    // A decimal comma is accepted: 75.5 * 1.5 = 113.25, which becomes 113.
    EXPECT_EQ(form.lvMarkets->columnWidth(Col(form, wcSport)), 113);
    // A second window on an empty store, at the same ppi, supplies the default width to compare
    // with.
    TMemorySettingsStore empty;
    EXPECT_EQ(form.Columns()[wcCountry].Width, TWatchListForm(nullptr, &empty, 144).Columns()[wcCountry].Width)
        << "an unreadable width keeps the default";
    EXPECT_EQ(Col(form, wcDetails), -1);
    EXPECT_GE(Col(form, wcStrategy), 0) << "always shown";
    EXPECT_EQ(form.lvMarkets->SortColumn(), -1);

    form.lvMarkets->setColumnWidth(Col(form, wcMarket), 150);
    // Destroying the window is what saves the layout, so the store is read afterwards.
    Form.reset();
    // The way back divides by the same factor: 150 pixels at 144 ppi are stored as 100.
    EXPECT_EQ(Store.Value(root + L("Column[1].Width")).toString(), L("100"));
    EXPECT_EQ(Store.Value(root + L("Column[4].Visible")).toBool(), false);
    // An unsorted list is stored as -1, replacing the hidden column's id.
    EXPECT_EQ(Store.Value(root + L("SortColId")).toInt(), -1);
}

TEST_F(WatchListFormTest, TogglingNetProfitRebuildsAtTheNextPass)
{
    Watch(MakeMarket(531, L("Race"), Two, 100));
    TWatchListForm& form = Open();
    // A pass leaves the cells to the notices; a rebuild computes them anew.
    QTreeWidgetItem* row = form.lvMarkets->topLevelItem(0);
    // The marker text tells the two kinds of refresh apart: it survives an ordinary pass and
    // vanishes once the cells are computed anew.
    row->setText(Col(form, wcMarket), L("stale"));
    form.RefreshList();
    EXPECT_EQ(form.CellOf(form.lvMarkets->topLevelItem(0), wcMarket), L("stale"));
    // A pass notices that this setting differs from before and then rebuilds the rows.
    AppSettings().FManualNetPL = true;
    form.RefreshList();
    ASSERT_EQ(form.lvMarkets->topLevelItemCount(), 1);
    // The row is fetched from the list again, since a rebuild may have replaced the item that row
    // points to.
    EXPECT_EQ(form.CellOf(form.lvMarkets->topLevelItem(0), wcMarket), L("Ascot - 14:00 Race"));
}

TEST_F(WatchListFormTest, TheCopyNamesTheInPlayStateAndLeavesTheKeysOut)
{
    Watch(MakeMarket(541, L("In Running"), Two, 100, L("OPEN"), 3));
    Watch(MakeMarket(542, L("Pre Race"), Three, 100));
    TWatchListForm& form = Open();
    form.lvMarkets->topLevelItem(0)->setSelected(true);
    Activate(form);
    QTest::keyClick(form.lvMarkets, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(L("\r\n"));
    // The copy is a heading line and the one selected row. A line break after the last line would
    // make this 3.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(L("Start Time\tMarket\tSport")));
    const QStringList cells = lines[1].split(QLatin1Char('\t'));
    EXPECT_EQ(cells.size(), WLColumnCount);
    // The market was built with an in-play delay of 3, and the copy spells that state out as a
    // word.
    EXPECT_EQ(cells[Col(form, wcInPlay)], L("Yes"));
    // Sorting uses a start key in this form, and it must stay out of the copied text, as must the
    // raw status in the next check.
    EXPECT_FALSE(lines[1].contains(L("20261215140000"))) << "no hidden start key";
    EXPECT_FALSE(lines[1].contains(L("OPEN")));
}

// ---- With the main window ------------------------------------------------------------------

class WatchListMainWindowTest : public TSessionDoubleTest {
protected:
    void SetUp() override
    {
        TSessionDoubleTest::SetUp();
        // Markets left over from an earlier test would appear as extra rows.
        ClearMWL();
        AppOptions().SetBFAPIType(baAPING);
        // OwnList records whether this fixture made the strategy list. TearDown frees it in that
        // case alone and otherwise just empties it.
        OwnList = !StrategyList();
        if (OwnList)
            CreateStrategyList();
        StrategyList()->Clear();
        Harness = std::make_unique<TMainWindowHarness>();
    }
    void TearDown() override
    {
        // Windows close before the strategies they show are cleared, and the base fixture comes
        // last because its session was set up first.
        CloseWatchList();
        EndMainWindow(Harness);
        StrategyList()->Clear();
        if (OwnList)
            FreeStrategyList();
        TSessionDoubleTest::TearDown();
    }

    TWatchListForm& OpenWatchList()
    {
        // The window is opened by the main window's own command, so WatchListForm and
        // CloseWatchList deal with the same one.
        Harness->Form().cmdWatchList->trigger();
        TWatchListForm* form = WatchListForm();
        EXPECT_TRUE(form);
        return *form;
    }

    std::unique_ptr<TMainWindowHarness> Harness;
    bool OwnList = false;
};

TEST_F(WatchListMainWindowTest, RemovingAMarketOnShowKeepsItRefreshing)
{
    // Each market has its own role: one is the manager's active market, one is shown in the main
    // view, and one is neither.
    auto manager = std::make_shared<TCustomMarketManager>();
    SetCurrentMarketManager(manager);
    const auto active = MakeMarket(601, L("Active"), Two, 10);
    const auto shown = MakeMarket(602, L("Shown"), Two, 10);
    const auto other = MakeMarket(603, L("Other"), Two, 10);
    for (const auto& market : {active, shown, other}) {
        manager->AddMarket(market);
        AddMarketToMWL(market, eiUser);
    }
    manager->SetActiveMarket(active);
    // The main view shows one market while another holds the manager's
    // active place (as a separate window would).
    EXPECT_NO_THROW(Harness->Form().MarketViewFrame()->SetMarket(shown));

    TWatchListForm& form = OpenWatchList();
    ASSERT_EQ(form.lvMarkets->topLevelItemCount(), 3);
    // Active leads both in the order of adding and by name, so the first row is the one to carry
    // the active image.
    EXPECT_EQ(form.ImageOf(form.lvMarkets->topLevelItem(0)), WLActiveMarketImage);
    Activate(form);
    QTest::keyClick(form.lvMarkets, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form.lvMarkets->selectedItems().size(), 3);
    EXPECT_TRUE(form.cmdRemoveSelected->isEnabled());
    Activate(form);
    EXPECT_NO_THROW(QTest::keyClick(form.lvMarkets, Qt::Key_Delete));
    EXPECT_EQ(form.lvMarkets->topLevelItemCount(), 0);
    EXPECT_EQ(GetMWLMarketCount(), 0);
    // Removal from the watch list ends refreshing just for the market nobody else uses; the active
    // and the shown one stay in the manager's refresh list.
    EXPECT_TRUE(manager->InRefreshList(active));
    EXPECT_TRUE(manager->InRefreshList(shown));
    EXPECT_FALSE(manager->InRefreshList(other));
    // The main view lets go of the market before the windows are taken down.
    Harness->Form().MarketViewFrame()->SetMarket(nullptr);
}

TEST_F(WatchListMainWindowTest, GoToMarketNeedsALogin)
{
    AddMarketToMWL(MakeMarket(611, L("Race"), Two, 10), eiUser);
    TWatchListForm& form = OpenWatchList();
    // With a row selected, the missing login is what remains to keep the go-to command off. The
    // refresh boxes do not depend on a login.
    form.lvMarkets->topLevelItem(0)->setSelected(true);
    EXPECT_FALSE(Harness->Form().LoggedIn());
    EXPECT_FALSE(form.cmdGotoMarket->isEnabled());
    EXPECT_TRUE(form.cbStartRefreshing->isEnabled());
    EXPECT_EQ(form.cbStartRefreshing->count(), 10);
    EXPECT_EQ(form.cbStopRefreshing->count(), 11);
}

TEST_F(WatchListMainWindowTest, TheRefreshBoxesAreOffInStreamMode)
{
    // The API type is chosen before logging in, so the session starts in stream mode.
    AppOptions().SetBFAPIType(baStreamAPI);
    ASSERT_TRUE(Harness->LogIn());
    TWatchListForm& form = OpenWatchList();
    EXPECT_FALSE(form.cbStartRefreshing->isEnabled());
    EXPECT_FALSE(form.cbStopRefreshing->isEnabled());
    // Closing and logging out come before the type is set back, so it does not change under a live
    // session.
    CloseWatchList();
    ASSERT_TRUE(Harness->LogOut());
    AppOptions().SetBFAPIType(baAPING);
}

TEST_F(WatchListMainWindowTest, TheStrategyCellOffersAChooserThatAssigns)
{
    // The mixed letter case tests the order: ignoring case gives alpha, Middle, Zebra, while a
    // plain comparison would put alpha last.
    for (const char* name : {"Zebra", "alpha", "Middle"}) {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QString::fromLatin1(name));
        StrategyList()->Add(strategy);
    }
    const auto market = MakeMarket(621, L("Race"), Two, 10);
    AddMarketToMWL(market, eiUser);
    Harness->Form().MarketViewFrame()->SetMarket(market);
    TWatchListForm& form = OpenWatchList();
    // The wide window brings the strategy column into view so that the mouse can reach it. The
    // wait that follows lets the new layout take effect before positions are read.
    form.resize(1900, 300);
    QTest::qWait(0);
    QTreeWidgetItem* row = form.lvMarkets->topLevelItem(0);
    const QRect rect = form.lvMarkets->visualItemRect(row);
    const int column = Col(form, wcStrategy);
    const QPoint inCell(form.lvMarkets->columnViewportPosition(column) + 10, rect.center().y());
    // The chooser exists just while the mouse is over a strategy cell, so it is looked up by name
    // after the move.
    QTest::mouseMove(form.lvMarkets->viewport(), inCell);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.findChild<QComboBox*>(L("cbStrategy2")) != nullptr; }, WaitMs));
    QComboBox* combo = form.findChild<QComboBox*>(L("cbStrategy2"));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    // The empty first entry stands for no strategy, and it is the current one because the market
    // has none yet.
    EXPECT_EQ(items, QStringList({QString(), L("alpha"), L("Middle"), L("Zebra")}));
    EXPECT_EQ(combo->currentIndex(), 0);
    // Keys do nothing: the mouse picks.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentIndex(), 0);

    // Setting the index in code does not emit activated, which Qt reserves for the user's choice,
    // so the signal is emitted by hand. Index 2 is Middle, after the empty entry and alpha.
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    ASSERT_TRUE(market->AutoStrategy());
    EXPECT_EQ(market->AutoStrategy()->StrategyName(), L("Middle"));
    EXPECT_EQ(form.CellOf(row, wcStrategy), L("Middle"));
    // The main view shows the same market, so its own strategy box has to follow the assignment.
    EXPECT_EQ(Harness->Form().MarketViewFrame()->cbStrategy->currentText(), L("Middle"));

    // Off the rows, the chooser goes.
    QTest::mouseMove(form.lvMarkets->viewport(), QPoint(inCell.x(), form.lvMarkets->viewport()->height() - 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.findChild<QComboBox*>(L("cbStrategy2")) == nullptr; }, WaitMs));
    // View and market give up their references before TearDown clears the strategy list.
    Harness->Form().MarketViewFrame()->SetMarket(nullptr);
    market->SetAutoStrategy(nullptr);
}

} // namespace

namespace {

TPopupStrategyListForm* OpenPicker()
{
    // The picker is a window of its own and is searched for among the top-level ones. Hidden
    // pickers are skipped, and null means that none is open yet.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupStrategyListForm*>(widget); popup && popup->isVisible())
            return popup;
    return nullptr;
}

TEST_F(WatchListMainWindowTest, ThePickerAssignsToEverySelectedMarketOnceAllAreReady)
{
    // The two strategies differ in their rule: one that repeats for all can be chosen only once
    // each selected market is initialised.
    for (const auto& [name, repeat] : {std::pair {"Plain", false}, std::pair {"Each runner", true}}) {
        auto strategy = std::make_shared<TAutoStrategy>();
        strategy->SetStrategyName(QString::fromLatin1(name));
        auto rule = std::make_shared<TAutoRule>();
        rule->SetRepeatForAll(repeat);
        strategy->AddRule(rule);
        StrategyList()->Add(strategy);
    }
    const auto first = MakeMarket(631, L("First"), Two, 10);
    // Built directly and not by MakeMarket, which would already mark it initialised.
    auto second = std::make_shared<TAutoMarket>(1, 632);
    AddMarketToMWL(first, eiUser);
    AddMarketToMWL(second, eiUser);
    TWatchListForm& form = OpenWatchList();
    Activate(form);
    QTest::keyClick(form.lvMarkets, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(form.cmdAssignStrategy->isEnabled());
    QTest::mouseClick(form.btnAssignStrategy, Qt::LeftButton);
    TPopupStrategyListForm* popup = nullptr;
    // The condition also stores the picker it finds, so popup is set once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (popup = OpenPicker()) != nullptr; }, WaitMs));
    // One selected market is not initialised: the picker is not ready.
    popup->PollStatus();
    // Looks up an entry by strategy name and gives null when it is not shown, which is why the
    // first lookup is asserted before Enabled is read.
    const auto entryOf = [&](const QString& name) -> const TPopupStrategyListForm::TItemData* {
        for (const auto* entry : popup->Shown())
            if (entry->StrategyName == name)
                return entry;
        return nullptr;
    };
    ASSERT_TRUE(entryOf(L("Each runner")));
    EXPECT_FALSE(entryOf(L("Each runner"))->Enabled);
    Ready(*second);
    // The entry's state changes at a poll and not when the market becomes ready. Polling by hand
    // saves waiting for it.
    popup->PollStatus();
    EXPECT_TRUE(entryOf(L("Each runner"))->Enabled);

    int row = -1;
    // ItemRect takes the position among the shown entries, so the row is searched for there and
    // not assumed from the order of adding.
    for (int i = 0; i < static_cast<int>(popup->Shown().size()); ++i)
        if (popup->Shown()[static_cast<std::size_t>(i)]->StrategyName == L("Plain"))
            row = i;
    ASSERT_GE(row, 0);
    // One click on the entry assigns the strategy to both selected markets.
    QTest::mouseClick(popup->lbItems->viewport(), Qt::LeftButton, {}, popup->ItemRect(row).center());
    ASSERT_TRUE(first->AutoStrategy());
    ASSERT_TRUE(second->AutoStrategy());
    EXPECT_EQ(first->AutoStrategy()->StrategyName(), L("Plain"));
    EXPECT_EQ(Column(form, wcStrategy), QStringList({L("Plain"), L("Plain")}));
    // Both markets drop the strategy before the fixture clears the list that holds it.
    first->SetAutoStrategy(nullptr);
    second->SetAutoStrategy(nullptr);
}

} // namespace
