/*
 * Tests the user variables manager on three levels: the free functions that build its scope tree
 * and variable rows, the window itself, and the dialog that edits one number. The step tests fill
 * a TAppVarStore through SetVarInContext, read it into scope lists and pass those to the builders,
 * then repeat the pass on the same widgets to show that items survive a refresh. The window tests
 * share a fixture that takes its context from a recorded race and drives the form with real clicks
 * and keys. Expected rows depend on the inherited-variables option, so the fixture sets it before
 * a form opens and restores it afterwards.
 */
#include <ui/automation/fm_user_vars_mgr.h>

#include <automation/market_expressions.h>
#include <model/app_options.h>
#include <model/settings_store.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <tests/ui/support/market_fixture.h>
#include <tests/ui/support/url_catcher_fixture.h>
#include <ui/automation/fm_edit_var.h>
#include <ui/controls/dm_app_data.h>
#include <ui/controls/message_dlg.h>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The sport is fixed as "1", so contexts built here land under one sport node, and two that share
// an event id also share that event's variables. The default start of 46100.8 is later than the
// 46100.5 given to EarlyGame.
TAppVarContext SoccerContext(const QString& eventId, const QString& eventName,
    const QString& marketId, const QString& marketName, TDateTime start = 46100.8)
{
    TAppVarContext context;
    context.SportId = QStringLiteral("1");
    context.SportName = QStringLiteral("Soccer");
    context.EventId = eventId;
    context.EventName = eventName;
    context.EventStartTime = start;
    context.MarketId = marketId;
    context.MarketName = marketName;
    return context;
}

// Derby and DerbyGoals are two markets of event 900, so removing one can leave the event node in
// place.
const TAppVarContext Derby = SoccerContext(QStringLiteral("900"), QStringLiteral("Arsenal v Spurs"),
    QStringLiteral("1.900"), QStringLiteral("Match Odds"));
const TAppVarContext DerbyGoals = SoccerContext(QStringLiteral("900"),
    QStringLiteral("Arsenal v Spurs"), QStringLiteral("1.901"), QStringLiteral("Over/Under 2.5"));
// Starts before Derby although its name sorts after it, so a tree ordered by name instead of start
// time would fail the check on events.
const TAppVarContext EarlyGame = SoccerContext(QStringLiteral("800"),
    QStringLiteral("Zenit v CSKA"), QStringLiteral("1.800"), QStringLiteral("Match Odds"), 46100.5);

// Direct children only, in display order, so a comparison checks both membership and order.
QStringList Texts(const QTreeWidgetItem* parent)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts.append(parent->child(i)->text(0));
    return texts;
}

// Accepts a null parent and returns null when nothing matches, so lookups can be chained and only
// the last result needs an assertion.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

// Rows as "name=value (scope)".
QStringList Rows(const QTreeWidget& list)
{
    // Reads the displayed text rather than the stored value, so rounding and runner names are part
    // of what is compared.
    QStringList rows;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list.topLevelItem(i);
        rows.append(QStringLiteral("%1=%2 (%3)")
                        .arg(row->text(vcName), row->text(vcValue), row->text(vcScope)));
    }
    return rows;
}

// American Football shares the soccer icon, and a sport without an icon of its own, such as Darts,
// gets the trophy.
TEST(UserVarsMgrSteps, SportGlyphsFollowTheNameRules)
{
    const struct {
        const char* name;
        int icon;
    } cases[] = {{"Horse Racing", scHorseRacing}, {"American Football", scSoccer},
        {"Motor Sport", scMotorSport}, {"Boxing", scBoxing}, {"Greyhound Racing", scGreyhoundRacing},
        {"Soccer", scSoccer}, {"Ice Hockey", scIceHockey}, {"Cycling", scCycling},
        {"Athletics", scAthletics}, {"Mixed Martial Arts", scMixedMartialArts}, {"Darts", scTrophy}};
    for (const auto& c : cases)
        EXPECT_EQ(SportScopeIcon(QString::fromLatin1(c.name)), c.icon) << c.name;
    // The icon number is also the index into the glyph table, so the two must be kept in the same
    // order.
    EXPECT_EQ(std::string(ScopeGlyphs()[scHorseRacing].Name), "horse-variant-fast");
}

TEST(UserVarsMgrSteps, TheTreeIsUpdatedInPlace)
{
    // One store, tree and initDone flag serve the whole test, because each later build must act on
    // what the earlier one left behind.
    TAppVarStore store;
    store.SetVarInContext(QStringLiteral("stake"), 2, Derby, vsMarket);
    store.SetVarInContext(QStringLiteral("stake"), 3, EarlyGame, vsMarket);
    QTreeWidget tree;
    // Passed to every build. The first call finds it false and expands the tree; later calls must
    // leave the user's expanded and collapsed nodes alone.
    bool initDone = false;
    BuildScopeTree(tree, ReadScopeLists(store), initDone);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Global"));
    QTreeWidgetItem* soccer = Child(root, QStringLiteral("Soccer"));
    ASSERT_NE(soccer, nullptr);
    EXPECT_EQ(NodeImageIndex(soccer), scSoccer);
    EXPECT_EQ(Texts(soccer), QStringList({QStringLiteral("Zenit v CSKA"),
                                 QStringLiteral("Arsenal v Spurs")}))
        << "events by start time";
    QTreeWidgetItem* derby = Child(soccer, QStringLiteral("Arsenal v Spurs"));
    QTreeWidgetItem* odds = Child(derby, QStringLiteral("Match Odds"));
    ASSERT_NE(odds, nullptr);
    EXPECT_TRUE(derby->isExpanded()) << "the first build opens everything";
    // A node's scope holds its own id first and then its ancestors' ids, nearest first: market
    // 1.900, event 900, sport 1.
    EXPECT_EQ(*NodeScope(odds),
        (TNodeScope {nskMarket, QStringLiteral("1.900"), QStringLiteral("900"), QStringLiteral("1")}));
    EXPECT_EQ(NodeImageIndex(odds), scMarket);

    // A new market goes to its place by name; the others keep their items.
    soccer->setExpanded(false);
    // Made current so that the rebuild can be seen to keep the selection as well as the item.
    tree.setCurrentItem(odds);
    store.SetVarInContext(QStringLiteral("stake"), 4, DerbyGoals, vsMarket);
    // The last argument is the selected node, and the result tells whether that node was lost. It
    // is false here, since adding 1.901 leaves 1.900 in place.
    EXPECT_FALSE(BuildScopeTree(tree, ReadScopeLists(store), initDone, odds));
    EXPECT_EQ(Texts(derby), QStringList({QStringLiteral("Match Odds"),
                                QStringLiteral("Over/Under 2.5")}));
    // Compares pointers, not texts: a rebuilt node with the same name would fail.
    EXPECT_EQ(Child(derby, QStringLiteral("Match Odds")), odds);
    EXPECT_EQ(tree.currentItem(), odds);
    EXPECT_FALSE(soccer->isExpanded()) << "the user's collapse stays";

    // A pruned market goes, with its event when that is left empty.
    store.MarketScopes().Scope(QStringLiteral("1.800"))->RemoveVar(QStringLiteral("stake"));
    // Removing the variable through its scope is followed by an explicit prune, which is given the
    // ids of the market, event and sport to walk upwards. Event 800 goes, while the sport stays
    // because it still holds event 900.
    store.PruneEmptyAncestors(vsMarket, QStringLiteral("1.800"), QStringLiteral("800"), QStringLiteral("1"));
    EXPECT_FALSE(BuildScopeTree(tree, ReadScopeLists(store), initDone, odds));
    EXPECT_EQ(Texts(soccer), QStringList({QStringLiteral("Arsenal v Spurs")}));
    // The selected one going is reported.
    store.ClearScope(vsMarket, QStringLiteral("1.900"));
    // Now the result is true, because odds was the node of the cleared market. The pointer is not
    // used after this call.
    EXPECT_TRUE(BuildScopeTree(tree, ReadScopeLists(store), initDone, odds));
    // The event outlives its first market, since 1.901 still has a stake.
    EXPECT_EQ(Texts(derby), QStringList({QStringLiteral("Over/Under 2.5")}));
}

// The fault mended: rows of one name in several scopes used to be sorted
// unstably, so a refresh could swap them and move the selection.
TEST(UserVarsMgrSteps, InheritedRowsSortTogetherAndEqualNamesKeepTheirScopeOrder)
{
    // The names are chosen to collide: "Limit" exists at four levels, and "limit" differs from it
    // only in case.
    TAppVarStore store;
    // The value shows the level a row came from: 1 global, 2 sport, 3 event, 4 market. The same
    // context serves each level, which picks the id it needs from it.
    for (const auto& [level, value] : {std::pair {vsGlobal, 1}, {vsSport, 2}, {vsEvent, 3},
             {vsMarket, 4}})
        store.SetVarInContext(QStringLiteral("Limit"), value, Derby, level);
    // Has more digits than are displayed: 1.23456 must come out as 1.2346, rounded to four
    // decimals.
    store.SetVarInContext(QStringLiteral("alpha"), 1.23456, Derby, vsSport);
    store.SetVarInContext(QStringLiteral("Zed"), 7, Derby, vsGlobal);
    // A separate variable beside the event's "Limit", because the store distinguishes case while
    // the sorting does not.
    store.SetVarInContext(QStringLiteral("limit"), 9, Derby, vsEvent);
    store.SetVarInContext(QStringLiteral("fav"),
        MakeSelectionVariant(101, QStringLiteral("Arsenal"), 0), Derby, vsMarket);
    const TScopeLists lists = ReadScopeLists(store);
    const TNodeScope market {nskMarket, QStringLiteral("1.900"), QStringLiteral("900"),
        QStringLiteral("1")};

    // The true asks for inherited variables too, so the event, sport and global rows join the
    // market's own.
    const std::vector<TDesiredVarItem> rows = GetDesiredVars(&store, market, true, lists);
    QTreeWidget list;
    list.setColumnCount(VarColumnCount);
    PopulateVarRows(list, rows);
    // Rows sort by name without regard to case, and equal names go from the nearest scope to the
    // widest: Limit is 4, 3, 9, 2, 1. The 3 and 9 are both in the event, as "Limit" and "limit".
    EXPECT_EQ(Rows(list),
        QStringList({QStringLiteral("alpha=1.2346 (Sport)"), QStringLiteral("fav=Arsenal (Market)"),
            QStringLiteral("Limit=4 (Market)"), QStringLiteral("Limit=3 (Event)"),
            QStringLiteral("limit=9 (Event)"), QStringLiteral("Limit=2 (Sport)"),
            QStringLiteral("Limit=1 (Global)"), QStringLiteral("Zed=7 (Global)")}));
    // The numeric column is a flag: "0" for the runner, "1" for a plain number.
    EXPECT_EQ(list.topLevelItem(1)->text(vcNumeric), QStringLiteral("0"));
    EXPECT_EQ(list.topLevelItem(2)->text(vcNumeric), QStringLiteral("1"));
    EXPECT_EQ(list.topLevelItem(3)->text(vcScopeDetails), QStringLiteral("Arsenal v Spurs"));

    // Remembers the item pointers before the refreshes, so that a swap of two rows with equal
    // names shows up even where their texts look alike.
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        items.append(list.topLevelItem(i));
    // Row 5 is the sport's Limit, the row whose value changes in the loop below, so the selection
    // is tested on a row that is being updated.
    list.setCurrentItem(items[5]);
    // Repeated many times because an unstable order may happen to come out right once. The last
    // pass stores 10 + 19, hence the 29 expected below.
    for (int refresh = 0; refresh < 20; ++refresh) {
        store.SetVarInContext(QStringLiteral("Limit"), 10 + refresh, Derby, vsSport);
        PopulateVarRows(list, GetDesiredVars(&store, market, true, ReadScopeLists(store)));
    }
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(list.topLevelItem(i), items[i]) << "row " << i << " kept its item";
    EXPECT_EQ(list.currentItem(), items[5]);
    EXPECT_EQ(items[5]->text(vcValue), QStringLiteral("29"));

    // Without inherited variables: the market's own.
    PopulateVarRows(list, GetDesiredVars(&store, market, false, lists));
    EXPECT_EQ(Rows(list),
        QStringList({QStringLiteral("fav=Arsenal (Market)"), QStringLiteral("Limit=4 (Market)")}));
    // Neither a missing selection nor a null store is an error; both give an empty list.
    EXPECT_TRUE(GetDesiredVars(&store, std::nullopt, true, lists).empty());
    EXPECT_TRUE(GetDesiredVars(nullptr, market, true, lists).empty());
}

TEST(UserVarsMgrSteps, ScopesOfRowsAndTheirPaths)
{
    // One variable per level, so the count of 1 checked for each scope also shows that the right
    // store was found.
    TAppVarStore store;
    store.SetVarInContext(QStringLiteral("a"), 1, Derby, vsMarket);
    store.SetVarInContext(QStringLiteral("b"), 1, Derby, vsEvent);
    store.SetVarInContext(QStringLiteral("c"), 1, Derby, vsSport);
    store.SetVarInContext(QStringLiteral("d"), 1, Derby, vsGlobal);
    const TNodeScope market {nskMarket, QStringLiteral("1.900"), QStringLiteral("900"),
        QStringLiteral("1")};
    // For an event the first id is the event and the second the sport, with the third left empty.
    // The meaning of each id therefore depends on the kind.
    const TNodeScope event {nskEvent, QStringLiteral("900"), QStringLiteral("1"), {}};
    const struct {
        const char* kind;
        const char* path;
    } cases[] = {{"Market", "Global\\Soccer\\Arsenal v Spurs\\Match Odds"},
        {"Event", "Global\\Soccer\\Arsenal v Spurs"}, {"Sport", "Global\\Soccer"},
        {"Global", "Global"}};
    // The node stays the market while the row's scope kind varies, as happens when an inherited
    // row is picked under a market node.
    for (const auto& c : cases) {
        TRowScope scope;
        ASSERT_TRUE(FindRowScope(store, QLatin1String(c.kind), market, scope)) << c.kind;
        EXPECT_EQ(VarScopePath(&store, QLatin1String(c.kind), scope), QLatin1String(c.path));
        EXPECT_EQ(scope.Store->Count(), 1);
    }
    // A fresh result for the event node, so nothing found in the loop can carry over.
    TRowScope scope;
    EXPECT_FALSE(FindRowScope(store, QStringLiteral("Market"), event, scope))
        << "an event node has no market";
    ASSERT_TRUE(FindRowScope(store, QStringLiteral("Sport"), event, scope));
    // The sport's id is found from an event node as well, although it sits at a different position
    // than in a market node.
    EXPECT_EQ(scope.Key, QStringLiteral("1"));
    // The total spans the four levels, while the count for a node takes in only its own variables
    // and not the inherited ones.
    EXPECT_EQ(TotalVarCount(store), 4);
    EXPECT_EQ(ScopeVarCount(&store, market), 1);
}

// The window over a store filled as rules fill it, for the recorded race.
class UserVarsMgrForm : public ::testing::Test {
protected:
    // The option is saved before the possible skip, because TearDown runs after a skipped or
    // failed SetUp too and would otherwise write back the wrong value.
    void SetUp() override
    {
        FInherited = AppOptions().ShowInheritedVars();
        AppOptions().SetShowInheritedVars(true);
        if (!Race.Loaded())
            GTEST_SKIP() << Race.Error().toStdString();
        // The ids and names come from the recording, so the tests compare with Context instead of
        // fixed texts.
        Context = GetMarketVarContext(Race.Market().get());
        ASSERT_FALSE(Context.EventId.isEmpty());
    }
    void TearDown() override { AppOptions().SetShowInheritedVars(FInherited); }

    // The form gets pointers to the fixture's Store and Settings, which outlive a form held in a
    // test body. The window wait uses EXPECT because ASSERT needs a function returning void.
    std::unique_ptr<TUserVarsMgrForm> Open()
    {
        auto form = std::make_unique<TUserVarsMgrForm>(&Store, &Settings);
        form->DataToCtrls(Context);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Matches name and scope together, since one name may be listed for several scopes, and the
    // comparison respects case. Returns -1 when there is no such row, which ClickRow then reports
    // as a null item.
    int RowOf(const TUserVarsMgrForm& form, const QString& name, const QString& scope)
    {
        for (int i = 0; i < form.lvVars->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = form.lvVars->topLevelItem(i);
            if (row->text(vcName) == name && row->text(vcScope) == scope)
                return i;
        }
        return -1;
    }

    // Clicks the centre of the row in viewport coordinates, which is what visualItemRect returns.
    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    void ClickRow(TUserVarsMgrForm& form, int row)
    {
        QTreeWidgetItem* item = form.lvVars->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(form.lvVars->viewport(), Qt::LeftButton, {},
            form.lvVars->visualItemRect(item).center());
        ASSERT_EQ(form.lvVars->currentItem(), item);
    }

    TRecordedRace Race;
    TAppVarContext Context;
    TAppVarStore Store;
    // Lives as long as the test, so a second form opened in the same test reads what the first one
    // saved.
    TMemorySettingsStore Settings;
    bool FInherited = false;
};

TEST_F(UserVarsMgrForm, AMarketListsItsOwnAndInheritedVariables)
{
    Store.SetVarInContext(QStringLiteral("Back"),
        MakeSelectionVariant(Race.SelectionId(0), QStringLiteral("Favourite Runner"), 0), Context,
        vsMarket);
    // "count" and "Count" differ in case and in scope, so both must be listed, the market's first.
    Store.SetVarInContext(QStringLiteral("count"), 2, Context, vsMarket);
    Store.SetVarInContext(QStringLiteral("Count"), 5, Context, vsEvent);
    Store.SetVarInContext(QStringLiteral("bank"), 100, Context, vsSport);
    Store.SetVarInContext(QStringLiteral("day"), 3, Context, vsGlobal);
    const auto form = Open();
    ASSERT_TRUE(form->SelectedScope().has_value());
    EXPECT_EQ(form->SelectedScope()->Kind, nskMarket);
    EXPECT_EQ(form->lbScopeName->text(), Context.MarketName);
    // The label shows the glyph as text. It is built from a full code point because one above
    // U+FFFF takes two QChars.
    const char32_t tag = ScopeGlyphs()[scMarket].CodePoint;
    EXPECT_EQ(form->lbScopeIcon->text(), QString::fromUcs4(&tag, 1));
    EXPECT_EQ(Rows(*form->lvVars),
        QStringList({QStringLiteral("Back=Favourite Runner (Market)"), QStringLiteral("bank=100 (Sport)"),
            QStringLiteral("count=2 (Market)"), QStringLiteral("Count=5 (Event)"),
            QStringLiteral("day=3 (Global)")}));
    // Back and count belong to the market, which gives 2; the three inherited rows appear only in
    // the total of 5.
    EXPECT_EQ(form->sbStatus->text(), QStringLiteral("Total number of vars: 5, in this scope: 2"));
    const QTreeWidgetItem* sport = form->tvScopes->topLevelItem(0)->child(0);
    EXPECT_EQ(sport->text(0), Context.SportName);
    EXPECT_EQ(NodeImageIndex(sport), scHorseRacing);

    // No row has been clicked yet, so there is nothing for either button to act on.
    EXPECT_FALSE(form->cmdEditVar->isEnabled());
    EXPECT_FALSE(form->cmdRemoveVar->isEnabled());
    // Back holds a runner, which can be removed but not edited as a number.
    ClickRow(*form, RowOf(*form, QStringLiteral("Back"), QStringLiteral("Market")));
    EXPECT_FALSE(form->cmdEditVar->isEnabled()) << "a runner is no number";
    EXPECT_TRUE(form->cmdRemoveVar->isEnabled());
    // An inherited row can be edited from the market's node; it need not belong to the selected
    // scope.
    ClickRow(*form, RowOf(*form, QStringLiteral("Count"), QStringLiteral("Event")));
    EXPECT_TRUE(form->cmdEditVar->isEnabled());

    // Switched off, the market's own; the option follows.
    form->cmdShowInheritedVars->trigger();
    // The action writes through to the application's option, which is why the fixture restores it
    // after each test.
    EXPECT_FALSE(AppOptions().ShowInheritedVars());
    EXPECT_EQ(Rows(*form->lvVars),
        QStringList({QStringLiteral("Back=Favourite Runner (Market)"),
            QStringLiteral("count=2 (Market)")}));

    // The timer catches up with what rules set meanwhile.
    EXPECT_EQ(form->tmrRefresh->interval(), 2000);
    EXPECT_TRUE(form->tmrRefresh->isActive());
    // Changes the store behind the form's back, so only the timer can bring the new value in. The
    // wait of 10000 ms leaves room for several intervals of 2000 ms.
    Store.SetVarInContext(QStringLiteral("count"), 3, Context, vsMarket);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Rows(*form->lvVars).contains(QStringLiteral("count=3 (Market)")); }, 10000));
}

TEST_F(UserVarsMgrForm, EditingStoresTheNumberInTheRowsScope)
{
    // The same name in two scopes, so an edit that went to the selected market instead of the
    // row's event would be noticed.
    Store.SetVarInContext(QStringLiteral("count"), 2, Context, vsMarket);
    Store.SetVarInContext(QStringLiteral("count"), 5, Context, vsEvent);
    const auto form = Open();
    ClickRow(*form, RowOf(*form, QStringLiteral("count"), QStringLiteral("Event")));
    TDialogDriver driver;
    QString path;
    // Queued before the double click, because the dialog opens and closes inside that call; by the
    // time it returns the driver must have finished.
    driver.Then<TEditVarForm>([&](TEditVarForm* dialog) {
        path = dialog->lbScopePath->text();
        EXPECT_EQ(dialog->edValue->text(), QStringLiteral("5"));
        // The old number is selected as a whole, so typing replaces it.
        EXPECT_EQ(dialog->edValue->selectedText(), QStringLiteral("5"));
        TypeInto(dialog->edValue, QStringLiteral("2.5"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    // Aims at the current item, which ClickRow has just set to the event's row.
    QTest::mouseDClick(form->lvVars->viewport(), Qt::LeftButton, {},
        form->lvVars->visualItemRect(form->lvVars->currentItem()).center());
    EXPECT_TRUE(driver.Finished());
    // The path ends at the event, although a market is selected in the tree.
    EXPECT_EQ(path,
        QStringLiteral("Global\\%1\\%2").arg(Context.SportName, Context.EventName));
    QVariant value;
    // Reads both scopes from the store itself, so the check does not depend on what the list
    // displays.
    ASSERT_TRUE(Store.EventScopes().Scope(Context.EventId)->TryGetVar(QStringLiteral("count"), value));
    EXPECT_EQ(value.toDouble(), 2.5);
    ASSERT_TRUE(Store.MarketScopes().Scope(Context.MarketId)->TryGetVar(QStringLiteral("count"), value));
    EXPECT_EQ(value.toDouble(), 2) << "the market's own stays";
    EXPECT_TRUE(Rows(*form->lvVars).contains(QStringLiteral("count=2.5 (Event)")));
}

TEST_F(UserVarsMgrForm, DeletingAMarketsLastVariableTakesItsEmptyScopesFromTheTree)
{
    // Overrides the fixture's setting, so the list has just the market's two variables and row 0
    // is "first".
    AppOptions().SetShowInheritedVars(false);
    Store.SetVarInContext(QStringLiteral("first"), 1, Context, vsMarket);
    Store.SetVarInContext(QStringLiteral("second"), 2, Context, vsMarket);
    // Keeps one variable outside the market, so that the final total is 1 and not 0.
    Store.SetVarInContext(QStringLiteral("day"), 3, Context, vsGlobal);
    const auto form = Open();
    ClickRow(*form, 0);
    // Answers yes to both deletions in this test, and records each question so that its text and
    // buttons can be checked.
    TScopedMessageBoxHandler answers(mrYes);
    QTest::keyClick(form->lvVars, Qt::Key_Delete);
    ASSERT_EQ(answers.Calls().size(), 1);
    EXPECT_EQ(answers.Calls()[0].Text,
        QStringLiteral("Are you sure you want to remove variable \"first\"? This action cannot be "
                       "undone."));
    EXPECT_EQ(answers.Calls()[0].Buttons, (TMsgDlgButtons {mbYes, mbNo}));
    EXPECT_EQ(Rows(*form->lvVars), QStringList({QStringLiteral("second=2 (Market)")}));
    // The remaining row becomes current, which lets the second Delete work without another click.
    EXPECT_EQ(form->lvVars->currentItem(), form->lvVars->topLevelItem(0)) << "the neighbour";

    // Removes the last variable, which leaves the market empty, and with it the event and the
    // sport that held nothing else.
    QTest::keyClick(form->lvVars, Qt::Key_Delete);
    EXPECT_EQ(form->tvScopes->topLevelItem(0)->childCount(), 0)
        << "market, event and sport went at once";
    // With its node gone the form has no selection at all; it does not fall back to Global.
    EXPECT_FALSE(form->SelectedScope().has_value());
    EXPECT_EQ(form->lvVars->topLevelItemCount(), 0);
    EXPECT_EQ(form->lbScopeName->text(), QString());
    // The global "day" is still counted in the total, but with no scope selected the second number
    // is 0.
    EXPECT_EQ(form->sbStatus->text(), QStringLiteral("Total number of vars: 1, in this scope: 0"));
}

TEST_F(UserVarsMgrForm, ColumnWidthsComeBackWithinTheirLimits)
{
    // Saved widths outside the limits are pulled in: 500 becomes 400 and 5 becomes 20, while 90 is
    // kept. Column 3 has no saved width and takes its default of 200.
    Settings.SetValue(QStringLiteral("Common/UserVarsMgrForm/lvVars/Column[0].Width"), 500);
    Settings.SetValue(QStringLiteral("Common/UserVarsMgrForm/lvVars/Column[1].Width"), 5);
    Settings.SetValue(QStringLiteral("Common/UserVarsMgrForm/lvVars/Column[2].Width"), 90);
    auto form = Open();
    EXPECT_EQ(form->lvVars->columnWidth(0), 400);
    EXPECT_EQ(form->lvVars->columnWidth(1), 20);
    EXPECT_EQ(form->lvVars->columnWidth(2), 90);
    EXPECT_EQ(form->lvVars->columnWidth(3), 200);
    EXPECT_TRUE(form->lvVars->isColumnHidden(vcNumeric));

    form->lvVars->setColumnWidth(3, 150);
    // The two sizes add up to the splitter's width, so that the tree pane gets about the 200 asked
    // for.
    form->spMain->setSizes({200, form->spMain->width() - 200});
    // Closing is what writes the settings, so it must come before they are read and before the
    // second form opens.
    form->close();
    EXPECT_EQ(Settings.Value(QStringLiteral("Common/UserVarsMgrForm/lvVars/Column[3].Width")).toInt(),
        150);
    EXPECT_TRUE(Settings.Contains(QStringLiteral("Common/UserVarsMgrForm/Placement")));
    // The new form is built and shown before the assignment destroys the first, so it can rely
    // only on what close() stored.
    form = Open();
    EXPECT_EQ(form->lvVars->columnWidth(3), 150);
    EXPECT_EQ(form->tvScopes->width(), 200) << "the tree pane's width";
}

TEST_F(UserVarsMgrForm, HelpOpensItsTopic)
{
    const auto form = Open();
    // Must exist before the key is pressed, so that the address is caught instead of being opened.
    TUrlCatcher catcher;
    QTest::keyClick(form.get(), Qt::Key_F1);
    ASSERT_EQ(catcher.Opened.size(), 1);
    // Checks only the topic at the end, which leaves the base address free to differ.
    EXPECT_TRUE(catcher.Opened[0].toString().endsWith(QStringLiteral("/User_Variables_Manager.htm")));
}

TEST_F(UserVarsMgrForm, OneManagerAtATime)
{
    // Goes through the global functions rather than Open, as these keep track of the single
    // window.
    ShowUserVarsManager(Context);
    // A QPointer turns null when the form is destroyed, so the test can watch its lifetime without
    // owning it.
    const QPointer<TUserVarsMgrForm> first = UserVarsManager();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("User Variables Manager"));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::Tool)) << "a task-bar button of its own";
    first->showMinimized();
    // A second request, even with an empty context, brings back the minimized window instead of
    // creating another.
    ShowUserVarsManager(TAppVarContext {});
    EXPECT_EQ(UserVarsManager(), first.data());
    EXPECT_FALSE(first->isMinimized());
    CloseUserVarsManager();
    // The form is not gone at once when the close call returns; the wait runs the event loop until
    // it is destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "closing frees it";
    EXPECT_EQ(UserVarsManager(), nullptr);
}

TEST(EditVarForm, OkOnlyForANumberInTheProgramsFormat)
{
    TEditVarForm dialog;
    // The dialog takes its name, path and starting text directly, so it is tested here without a
    // store or a manager window.
    dialog.Setup(QStringLiteral("count"), QStringLiteral("Global\\Soccer"), QStringLiteral("5"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Variable Value"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    // A comma is not the decimal separator in the format used here, so the text is refused rather
    // than read as 1 or 15.
    TypeInto(dialog.edValue, QStringLiteral("1,5"));
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_EQ(dialog.lbError->text(), QStringLiteral("Please enter a valid number."));
    // An empty field is treated as unfinished: OK is disabled, but no error is shown.
    dialog.edValue->selectAll();
    QTest::keyClick(dialog.edValue, Qt::Key_Backspace);
    EXPECT_EQ(dialog.lbError->text(), QString());
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    // Spaces around the number are accepted, and the result is still exactly -2.5.
    TypeInto(dialog.edValue, QStringLiteral(" -2.5 "));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.NewValue(), -2.5);
}

TEST(EditVarForm, NumbersAsTheProgramReadsThem)
{
    TFormatSettings point;
    TFormatSettings comma;
    // The same text can be valid in one format and not in the other: "1,5" needs the comma, "1.5"
    // the point.
    comma.DecimalSeparator = QLatin1Char(',');
    const struct {
        const char* text;
        bool commaFormat;
        bool valid;
        double value;
    } cases[] = {{"2.5", false, true, 2.5}, {"1,5", false, false, 0}, {"1,5", true, true, 1.5},
        {"1.5", true, false, 0}, {"-3", false, true, -3}, {"+4", false, true, 4},
        {"1e3", false, true, 1000}, {"1.2.3", false, false, 0}, {"", false, false, 0},
        {"inf", false, false, 0}, {"nan", false, false, 0}, {"1e999", false, false, 0},
        {"++5", false, false, 0}, {"5-", false, false, 0}, {"1 000", false, false, 0}};
    // Besides malformed text, the cases reject "inf", "nan" and "1e999", which is too large for a
    // double, so an accepted value is a finite number. A space inside, as in "1 000", is refused
    // too.
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), value, c.commaFormat ? comma : point),
            c.valid)
            << c.text;
        // The value is compared only after a successful conversion; the zeros in the failing cases
        // are fillers and promise nothing about the output.
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
