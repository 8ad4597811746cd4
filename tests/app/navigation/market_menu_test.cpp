/*
 * Drives the market menu through real mouse clicks as well as direct calls, and compares row
 * texts, callback results and the bytes of the My Markets file. A test fills the tree with a
 * refresh, walks it by clicking rows named by their text, and reads the two lists back as strings.
 * Clicks reach the fixture through the menu's callbacks, which add to a list of chosen ids and a
 * count of removals. A refresh must be begun before the tree is filled and ended before rows are
 * read, and it is refused while My Markets is on show.
 */
#include <app/navigation/market_menu.h>
#include <app/navigation/market_menu_data.h>

#include <model/date_time.h>
#include <model/date_utils.h>
#include <model/file_merge_lock.h>
#include <model/object_file.h>
#include <tests/app/save_race_fixture.h>
#include <ui/controls/my_list_box2.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The menu control in a window of its own, its My Markets files in a scratch
// folder (the older copy in a "program" folder beside it), and a tree built
// the way a refresh of the root builds it.
class MarketMenuTest : public ::testing::Test {
protected:
    // A failed assertion here, or in MakeMenu, which runs last, makes gtest skip the test body, so
    // no test works with a missing folder or menu.
    void SetUp() override
    {
        RegisterObjectFileClasses();
        ASSERT_TRUE(Folder.isValid());
        // QFile creates files but not folders, so the folder must exist before a test saves an
        // older copy into it.
        ASSERT_TRUE(QDir(Folder.path()).mkpath(QStringLiteral("program")));
        MakeMenu();
    }
    // Also called by a test that needs a new menu for each pass. Chosen and Removals are not reset
    // here, so they count on across menus.
    void MakeMenu()
    {
        Menu = std::make_unique<TMarketMenu3>();
        // The first folder is the one saves go to. The second is where the older copy is looked
        // for when the first holds no file.
        Menu->SetMyMarketsFolders(Folder.path(), ProgramFolder());
        Menu->resize(260, 600);
        Menu->OnMarketChanged = [this](TMarketMenu3*, TNewBFMenuItem* item) { Chosen.push_back(item->ItemId); };
        Menu->OnRemoveMyMarket = [this](TMarketMenu3*) { ++Removals; };
        Menu->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Menu.get()));
    }
    QString ProgramFolder() const { return QDir(Folder.path()).filePath(QStringLiteral("program")); }

    // Only markets get a product, a type and a start; for the other kinds localStart is ignored.
    // The product is fixed at 1, so a lookup of a market's id with product 2 has to miss.
    static TNewBFMenuItem* Add(TNewBFMenuItem* parent, const QString& name, TMenuItemType2 kind, qint32 id,
                               TDateTime localStart = 0)
    {
        TNewBFMenuItem* item = parent->ChildItems.Add(parent);
        item->ItemName = name;
        item->MenuItemType = kind;
        item->ItemId = id;
        if (kind == itMarket) {
            item->ProductId = 1;
            item->MarketType = mtOdds;
            item->LocalStartTime = localStart;
        }
        return item;
    }
    // Soccer with one match, horse racing with one meeting, and two coupon
    // groups, as the refresh of the root fills them.
    void RefreshRoot()
    {
        // A refused refresh ends this helper but not the calling test, so a caller must have left
        // My Markets first.
        ASSERT_TRUE(Menu->BeginRefreshMarkets());
        TNewBFMenuItem* root = Menu->RootItem();
        TNewBFMenuItem* soccer = Add(root, QStringLiteral("Soccer"), itEventType, 1);
        TNewBFMenuItem* match = Add(soccer, QStringLiteral("Malmö FF v AIK"), itEvent, 50);
        Add(match, QStringLiteral("Match Odds"), itMarket, 501);
        Add(match, QStringLiteral("Over/Under 2.5 Goals"), itMarket, 502);
        TNewBFMenuItem* horses = Add(root, QStringLiteral("Horse Racing"), itEventType, 7);
        TNewBFMenuItem* meeting = Add(horses, QStringLiteral("Ascot 5th Mar"), itEvent, 70);
        // The start of 14:05 is what the racing test expects in front of the name, as "14:05 R1
        // 2m4f Hcap".
        Add(meeting, QStringLiteral("R1 2m4f Hcap"), itMarket, 701, EncodeDateTime(2026, 3, 5, 14, 5, 0, 0));
        // The same word in two spellings, so a filter that compares case exactly would let one of
        // the two rows through.
        Add(root, QStringLiteral("COUPONS"), itGroup, 90);
        Add(root, QStringLiteral("Coupons"), itGroup, 91);
        Menu->EndRefreshMarkets();
    }
    static QStringList Rows(TMyListBox2* list)
    {
        QStringList rows;
        for (int i = 0; i < list->Items().Count(); ++i)
            rows << list->Items().Items(i)->Text();
        return rows;
    }
    QStringList Contents() const { return Rows(Menu->MarketList()); }
    // Row 0 is the root and each opened node adds a row below it, so clicking row n goes back to
    // the node at depth n.
    QStringList Path() const { return Rows(Menu->TopList()); }
    // The index comes from indexOf in Open, which gives -1 for a name not on show. The assertion
    // stops there, before a rectangle is asked for a row that does not exist. The click goes to
    // the viewport because that is the widget which receives a list's mouse events.
    static void ClickRow(TMyListBox2* list, int row)
    {
        ASSERT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->ItemRect(row).center());
    }
    // The text must match the whole row, so a racing market would have to be named with its time
    // in front.
    void Open(const QString& name)
    {
        ClickRow(Menu->MarketList(), static_cast<int>(Contents().indexOf(name)));
    }
    // The button is itself a list with a single row. It is hidden while My Markets is on show, so
    // this works only from the rest of the tree.
    void EnterMyMarkets() { ClickRow(Menu->MyMarketsButton(), 0); }
    // The full name is made to differ from the title, so a test can tell which of the two a row
    // shows.
    void AddEntry(const QString& title, qint32 id, TBettingType type = mtOdds, TDateTime gmt = 46000)
    {
        Menu->AddMyMarket(title, id, 1, type, gmt, title + QStringLiteral(" - full"), QString());
    }
    // A file that cannot be opened gives the same empty result as an empty one. A check that some
    // text is absent therefore needs another check that the file has content.
    QByteArray FileBytes(const QString& fileName) const
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before Menu and so destroyed after it: the folder is still there for as long as the
    // menu lives.
    QTemporaryDir Folder;
    std::unique_ptr<TMarketMenu3> Menu;
    std::vector<qint32> Chosen;
    int Removals = 0;
};

} // namespace

TEST_F(MarketMenuTest, RowsOfTheRootAnEventAndMyMarkets)
{
    // Soccer is added before Horse Racing, yet the rows are expected the other way round, so the
    // list does not simply follow the order of adding.
    RefreshRoot();
    // Neither My Markets nor a coupon group in any case is shown.
    EXPECT_EQ(Contents(), (QStringList{QStringLiteral("Horse Racing"), QStringLiteral("Soccer")}));
    EXPECT_EQ(Path(), QStringList{QStringLiteral("All Markets")});
    Open(QStringLiteral("Horse Racing"));
    Open(QStringLiteral("Ascot 5th Mar"));
    EXPECT_EQ(Path(), (QStringList{QStringLiteral("All Markets"), QStringLiteral("Horse Racing"),
                                   QStringLiteral("Ascot 5th Mar")}));
    // A racing market shows its start, other markets their name only.
    EXPECT_EQ(Contents(), QStringList{QStringLiteral("14:05 R1 2m4f Hcap")});
    // Row 0 of the path leads back to the root in one step from two levels down.
    ClickRow(Menu->TopList(), 0);
    Open(QStringLiteral("Soccer"));
    Open(QStringLiteral("Malmö FF v AIK"));
    EXPECT_EQ(Contents(), (QStringList{QStringLiteral("Match Odds"), QStringLiteral("Over/Under 2.5 Goals")}));
    ClickRow(Menu->MarketList(), 0);
    // Five rows were opened on the way here without an entry in Chosen, since only a click on a
    // market reports: 501 is the first and only id.
    EXPECT_EQ(Chosen, std::vector<qint32>{501});

    // My Markets shows the full names.
    AddEntry(QStringLiteral("Match Odds"), 501);
    EnterMyMarkets();
    EXPECT_EQ(Contents(), QStringList{QStringLiteral("Match Odds - full")});
    EXPECT_TRUE(Menu->IsMyMarketsBranch());
    EXPECT_FALSE(Menu->MyMarketsButton()->isVisible());
    // No refresh while My Markets is on show.
    EXPECT_FALSE(Menu->BeginRefreshMarkets());
    EXPECT_FALSE(Menu->InRefreshMarketList());
    EXPECT_EQ(Contents(), QStringList{QStringLiteral("Match Odds - full")});
}

TEST_F(MarketMenuTest, AddingAPresentOrRemovingAnAbsentMarketDoesNothing)
{
    RefreshRoot();
    AddEntry(QStringLiteral("Match Odds"), 501);
    // Id and product together identify an entry. This call repeats 501 with product 1, so its
    // other title, start and full name are all ignored and the first entry stays as it was.
    Menu->AddMyMarket(QStringLiteral("Other title"), 501, 1, mtOdds, 1, QStringLiteral("Other"), QString());
    EXPECT_EQ(Menu->GetMyMarketCount(), 1);
    EXPECT_EQ(Menu->MyMarketsItem()->ChildItems.Items(0)->FullMarketName, QStringLiteral("Match Odds - full"));
    Menu->RemoveMyMarket(999, 1);
    // The id is present but under product 1, so this must miss just as the unknown id 999 does.
    // The callback runs only when an entry really goes, which is why Removals is still 0.
    Menu->RemoveMyMarket(501, 2);
    EXPECT_EQ(Removals, 0);
    EXPECT_EQ(Menu->GetMyMarketCount(), 1);
    Menu->RemoveMyMarket(501, 1);
    EXPECT_EQ(Removals, 1);
    EXPECT_FALSE(Menu->IsInMyMarkets(501, 1));
}

TEST_F(MarketMenuTest, RemoveButtonsTakeEffectOnlyWhenReleasedOnThem)
{
    RefreshRoot();
    // Names and start times both put Alpha before Beta, so row 0 is Alpha whichever of them
    // decides the order.
    AddEntry(QStringLiteral("Alpha"), 1, mtOdds, 46000);
    AddEntry(QStringLiteral("Beta"), 2, mtOdds, 46001);
    EnterMyMarkets();
    ASSERT_EQ(Contents(), (QStringList{QStringLiteral("Alpha - full"), QStringLiteral("Beta - full")}));
    QWidget* viewport = Menu->MarketList()->viewport();
    const QPoint button = Menu->RemoveButtonRect(0).center();
    // A point in the same row, 40 pixels right of its centre. The assertion below makes sure it is
    // off the button; otherwise the test of leaving the button would prove nothing.
    const QPoint outside = Menu->MarketList()->ItemRect(0).center() + QPoint(40, 0);
    ASSERT_FALSE(Menu->RemoveButtonRect(0).contains(outside));

    // Press, leave, release: kept, and nothing chosen.
    QTest::mousePress(viewport, Qt::LeftButton, {}, button);
    QTest::mouseMove(viewport, outside);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, outside);
    EXPECT_EQ(Menu->GetMyMarketCount(), 2);
    EXPECT_EQ(Removals, 0);
    EXPECT_TRUE(Chosen.empty());
    // The abandoned press must not turn into an ordinary row click either, so the row is neither
    // selected nor reported.
    EXPECT_EQ(Menu->MarketList()->Selected(), nullptr);

    // Press, leave, come back, release: removed, and the file follows.
    QTest::mousePress(viewport, Qt::LeftButton, {}, button);
    QTest::mouseMove(viewport, outside);
    QTest::mouseMove(viewport, button);
    // The release decides, not the press: leaving the button in between does no harm if the
    // pointer is back on it by now. Beta then moves up to row 0.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, button);
    EXPECT_EQ(Removals, 1);
    EXPECT_EQ(Contents(), QStringList{QStringLiteral("Beta - full")});
    EXPECT_TRUE(Chosen.empty());

    // A press beside the button selects the row as any click does.
    ClickRow(Menu->MarketList(), 0);
    ASSERT_NE(Menu->MarketList()->Selected(), nullptr);
    EXPECT_EQ(Menu->MarketList()->Selected()->Text(), QStringLiteral("Beta - full"));
    EXPECT_EQ(Chosen, std::vector<qint32>{2});
    EXPECT_EQ(Menu->GetMyMarketCount(), 1);
}

TEST_F(MarketMenuTest, MyMarketsFileDropsUntypedEntriesAndKeepsADamagedFileAside)
{
    const QString current = QDir(Folder.path()).filePath(QStringLiteral("MyMarkets.dat"));
    const QString old = QDir(ProgramFolder()).filePath(QStringLiteral("MyMarkets.dat"));
    // An older copy beside the program, with an entry of no type.
    Menu->SetMyMarketsFolders(ProgramFolder(), ProgramFolder());
    AddEntry(QStringLiteral("Typed"), 1, mtAHSingle);
    AddEntry(QStringLiteral("Untyped"), 2, mtUnknown);
    Menu->SaveMyMarkets();
    const QByteArray oldBytes = FileBytes(old);
    ASSERT_TRUE(oldBytes.contains("mtAHSingle"));
    // Saving writes the untyped entry like any other, so its loss further down must come from
    // reading the file.
    ASSERT_TRUE(oldBytes.contains("mtUnknown"));
    // The scratch folder has no file of its own yet, which forces the next refresh to turn to the
    // older copy.
    Menu->SetMyMarketsFolders(Folder.path(), ProgramFolder());

    // Read from the old copy, the untyped entry dropped, the current file
    // written and the old copy untouched.
    RefreshRoot();
    ASSERT_EQ(Menu->GetMyMarketCount(), 1);
    const TNewBFMenuItem* entry = Menu->MyMarketsItem()->ChildItems.Items(0);
    EXPECT_EQ(entry->ItemName, QStringLiteral("Typed"));
    EXPECT_EQ(entry->MarketType, mtAHSingle);
    EXPECT_EQ(entry->MenuItemType, itMarket);
    // The local start is worked out from the stored GMT start, so it depends on the time zone of
    // the machine; the expected value is converted in the same way.
    EXPECT_DOUBLE_EQ(entry->LocalStartTime, UTCToLocalTime(46000));
    EXPECT_TRUE(FileBytes(current).contains("Typed"));
    // Means something only together with the line above, because a missing file would pass this
    // check as well.
    EXPECT_FALSE(FileBytes(current).contains("mtUnknown"));
    EXPECT_EQ(FileBytes(old), oldBytes);

    // A damaged file: an empty branch, the file replaced by the empty list,
    // the damaged text kept as ".bad".
    const QByteArray damaged("object Data: TObjectFile\r\n  Data.Items = <\r\n    item\r\n      ItemId = ");
    {
        QFile file(current);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    ClickRow(Menu->TopList(), 0);
    RefreshRoot();
    // The older copy still holds "Typed" at this point. A count of 0 shows that it is used only
    // when the current file is absent, not when that file is damaged.
    EXPECT_EQ(Menu->GetMyMarketCount(), 0);
    EXPECT_EQ(FileBytes(current + QStringLiteral(".bad")), damaged);
    EXPECT_NE(FileBytes(current), damaged);
    // Reads the empty list written by the refresh before, and must not bring the older copy's
    // entry back.
    RefreshRoot();
    EXPECT_EQ(Menu->GetMyMarketCount(), 0);
}

// The file holds the collection as the container's own "Data"; files written
// with it under "Data.Items" load as well, and every save writes the first form.
TEST_F(MarketMenuTest, MyMarketsFileOfEitherFormLoadsAndIsWrittenWithDataAsTheCollection)
{
    const QString current = QDir(Folder.path()).filePath(QStringLiteral("MyMarkets.dat"));
    // Everything after the opening bracket, shared by both forms. The second entry has a field
    // called Data of its own, which the reader must not confuse with the container's property of
    // that name.
    const QByteArray items("    item\r\n"
                           "      ItemName = 'Match Odds'\r\n"
                           "      ItemId = 77\r\n"
                           "      ProductId = 1\r\n"
                           "      MarketType = mtOdds\r\n"
                           "      GMTStartTime = 46000.500000000000000000\r\n"
                           "      FullMarketName = 'A v B - Match Odds'\r\n"
                           "    end\r\n"
                           "    item\r\n"
                           "      ItemName = 'Win'\r\n"
                           "      ItemId = 88\r\n"
                           "      ProductId = 2\r\n"
                           "      MarketType = mtAHDouble\r\n"
                           "      GMTStartTime = 46001.000000000000000000\r\n"
                           "      Data = 'x'\r\n"
                           "      FullMarketName = 'Ascot - Win'\r\n"
                           "    end>\r\n"
                           "end\r\n");
    for (const char* property : {"Data", "Data.Items"}) {
        SCOPED_TRACE(property);
        {
            QFile file(current);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Gives "Data = <" on the first pass and "Data.Items = <" on the second, with the rest
            // identical.
            file.write("object Data: TObjectFile\r\n  " + QByteArray(property) + " = <\r\n" + items);
        }
        RefreshRoot();
        ASSERT_EQ(Menu->GetMyMarketCount(), 2);
        const TNewBFMenuItem* first = Menu->MyMarketsItem()->ChildItems.Items(0);
        const TNewBFMenuItem* second = Menu->MyMarketsItem()->ChildItems.Items(1);
        EXPECT_EQ(first->ItemId, 77);
        EXPECT_EQ(first->ProductId, 1);
        EXPECT_EQ(first->MarketType, mtOdds);
        EXPECT_DOUBLE_EQ(first->GMTStartTime, 46000.5);
        EXPECT_EQ(first->FullMarketName, QStringLiteral("A v B - Match Odds"));
        EXPECT_EQ(second->ItemId, 88);
        EXPECT_EQ(second->ProductId, 2);
        EXPECT_EQ(second->MarketType, mtAHDouble);
        EXPECT_EQ(second->Data, QStringLiteral("x"));
        // The older form must load as a normal file and not by way of the handling of damaged
        // ones, which would leave this copy behind.
        EXPECT_FALSE(QFile::exists(current + QStringLiteral(".bad")));

        Menu->SaveMyMarkets();
        const QByteArray written = FileBytes(current);
        EXPECT_TRUE(written.startsWith("object Data: TObjectFile\r\n  Data = <\r\n    item\r\n")) << written.constData();
        // ItemName and ItemId do not contain "Items" and no value does, so the word could only
        // come from the "Data.Items" form.
        EXPECT_FALSE(written.contains("Items"));
        EXPECT_TRUE(written.contains("      MarketType = mtAHDouble\r\n"));
    }
}

// Two running copies over one file: each save keeps what the other added or
// removed, and brings back nothing that this copy removed.
TEST_F(MarketMenuTest, TwoCopiesOverOneFileKeepEachOthersChanges)
{
    TMarketMenu3 other;
    other.SetMyMarketsFolders(Folder.path(), ProgramFolder());
    // Nothing is added between begin and end, so this only brings in the My Markets file.
    const auto refresh = [](TMarketMenu3& menu) {
        ASSERT_TRUE(menu.BeginRefreshMarkets());
        menu.EndRefreshMarkets();
    };
    // Sorted because the tests are about which markets are kept, not about their order in the
    // branch.
    const auto ids = [](TMarketMenu3& menu) {
        std::vector<qint32> list;
        for (int i = 0; i < menu.MyMarketsItem()->ChildItems.Count(); ++i)
            list.push_back(menu.MyMarketsItem()->ChildItems.Items(i)->ItemId);
        std::sort(list.begin(), list.end());
        return list;
    };
    // A new menu for each call has no additions or removals of its own to merge, so what it loads
    // is what the file holds.
    const auto fileIds = [&] {
        TMarketMenu3 reader;
        reader.SetMyMarketsFolders(Folder.path(), ProgramFolder());
        refresh(reader);
        return ids(reader);
    };
    // Sets the common starting point: after both refreshes each copy knows market 1 from the file.
    AddEntry(QStringLiteral("Shared"), 1);
    Menu->SaveMyMarkets();
    RefreshRoot();
    refresh(other);
    ASSERT_EQ(ids(other), std::vector<qint32>{1});

    // Each adds one market and saves: both are kept, and the copy that saved
    // last sees the other's market too.
    AddEntry(QStringLiteral("First"), 2);
    Menu->SaveMyMarkets();
    other.AddMyMarket(QStringLiteral("Second"), 3, 1, mtOdds, 46000, QStringLiteral("Second - full"), QString());
    other.SaveMyMarkets();
    EXPECT_EQ(fileIds(), (std::vector<qint32>{1, 2, 3}));
    EXPECT_EQ(ids(other), (std::vector<qint32>{1, 2, 3}));

    // One removes the shared market, the other (which still shows it) adds
    // another: the removal stands and both additions are kept.
    Menu->RemoveMyMarket(1, 1);
    Menu->SaveMyMarkets();
    // The other copy now holds two markets that the file lacks: 1, which it once read from there,
    // and 4, which was never in it. The save must take the first as removed elsewhere and the
    // second as new, giving 2, 3 and 4.
    other.AddMyMarket(QStringLiteral("Third"), 4, 1, mtOdds, 46000, QStringLiteral("Third - full"), QString());
    other.SaveMyMarkets();
    EXPECT_EQ(fileIds(), (std::vector<qint32>{2, 3, 4}));
    EXPECT_EQ(ids(other), (std::vector<qint32>{2, 3, 4}));

    // Clearing takes only what the clearing copy knew of.
    other.ClearMyMarkets();
    other.SaveMyMarkets();
    // The other copy knew 2, 3 and 4, so its clearing emptied the file. This menu has not
    // refreshed since, and its save must add 5 without writing its older entries back.
    AddEntry(QStringLiteral("Fourth"), 5);
    Menu->SaveMyMarkets();
    EXPECT_EQ(fileIds(), std::vector<qint32>{5});
    EXPECT_EQ(ids(*Menu), std::vector<qint32>{5});
}

// Another copy's save that starts while this copy's is between reading and
// writing the file, as a save at one moment does: it waits for our write and
// merges with it, so both sides stay.
TEST_F(MarketMenuTest, TwoSavesAtOneMomentKeepBothSides)
{
    AddEntry(QStringLiteral("Shared"), 1);
    Menu->SaveMyMarkets();
    const QString fileName = QDir(Folder.path()).filePath(QLatin1String(MyMarketsFileName));
    TSaveAtOneMoment other(fileName, [fileName] {
        // Taken before the read and held until the lambda ends. Reading first and locking later
        // could work from a list without market 2, and the write would then lose it.
        const TFileMergeLock lock(fileName);
        std::vector<MyMarketsFile::TEntryFields> entries = MyMarketsFile::ReadEntries(fileName);
        entries.push_back({QStringLiteral("Theirs"), 7, 1, MyMarketsFile::mtOdds, 46000, QString(),
                           QStringLiteral("Theirs - full")});
        MyMarketsFile::WriteEntries(fileName, entries);
    });
    AddEntry(QStringLiteral("Mine"), 2);
    Menu->SaveMyMarkets();
    ASSERT_TRUE(other.Finish());
    // Checks the test itself: had the two saves simply run one after the other, the merged result
    // would prove nothing about saves at one moment.
    EXPECT_TRUE(other.HeldWhileSaving());

    std::vector<qint32> onDisk;
    // Reads the file directly, so nothing held in this menu's memory can hide a lost entry.
    for (const MyMarketsFile::TEntryFields& entry : MyMarketsFile::ReadEntries(fileName))
        onDisk.push_back(entry.ItemId);
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(onDisk, (std::vector<qint32>{1, 2, 7}));
    // This copy's next save keeps the other's market and shows it.
    Menu->SaveMyMarkets();
    EXPECT_TRUE(Menu->IsInMyMarkets(7, 1));
}

TEST_F(MarketMenuTest, RestorePathReturnsToTheEventOrToTheRoot)
{
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        // Each pass needs a new menu, so no position remembered by the first can affect the
        // second.
        MakeMenu();
        RefreshRoot();
        Menu->SetRestorePath(restore);
        Open(QStringLiteral("Soccer"));
        Open(QStringLiteral("Malmö FF v AIK"));
        EnterMyMarkets();
        EXPECT_EQ(Menu->CurrentNode(), Menu->MyMarketsItem());
        // The root row of the path is clicked in both passes. With restoring on, it leads to the
        // match that was open before My Markets; with it off, to the root itself.
        ClickRow(Menu->TopList(), 0);
        EXPECT_FALSE(Menu->InMyMarkets());
        EXPECT_TRUE(Menu->MyMarketsButton()->isVisible());
        EXPECT_EQ(Menu->CurrentNode()->ItemName,
                  restore ? QStringLiteral("Malmö FF v AIK") : QStringLiteral("All Markets"));
    }
}

TEST_F(MarketMenuTest, OpeningAnEmptyNodeAsksTheHostAndSelectMarketRemembers)
{
    RefreshRoot();
    int loads = 0;
    // Fills the node during the call, so the new row is expected on show as soon as the click
    // returns.
    Menu->OnLoadCurrentNode = [&](TMarketMenu3* menu) {
        ++loads;
        Add(menu->CurrentNode(), QStringLiteral("Loaded"), itMarket, 777);
    };
    Open(QStringLiteral("Soccer"));
    EXPECT_EQ(loads, 0);
    Open(QStringLiteral("Malmö FF v AIK"));
    EXPECT_EQ(loads, 0);
    // The path is All Markets, Soccer, match, so row 1 is Soccer.
    ClickRow(Menu->TopList(), 1);
    ASSERT_EQ(Menu->CurrentNode()->ItemName, QStringLiteral("Soccer"));
    // Empties the match behind the control's back. The next opening finds no children and asks the
    // host once, where the earlier opening of the same node did not.
    Menu->CurrentNode()->ChildItems.Items(0)->ChildItems.Clear();
    Open(QStringLiteral("Malmö FF v AIK"));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(Contents(), QStringList{QStringLiteral("Loaded")});

    // A market not on show clears the selection, and is selected once shown.
    EXPECT_FALSE(Menu->SelectMarket(1, 501));
    EXPECT_EQ(Menu->MarketList()->Selected(), nullptr);
    EXPECT_TRUE(Menu->SelectMarket(1, 777));
    EXPECT_EQ(Menu->MarketList()->Selected()->Text(), QStringLiteral("Loaded"));
    // SelectMarket takes the product first and the id second, the reverse of GetTopMarket. A miss
    // on the product also clears the selection, so the market is selected again before leaving.
    EXPECT_FALSE(Menu->SelectMarket(2, 777));
    Menu->SelectMarket(1, 777);
    ClickRow(Menu->TopList(), 0);
    Open(QStringLiteral("Soccer"));
    Open(QStringLiteral("Malmö FF v AIK"));
    ASSERT_NE(Menu->MarketList()->Selected(), nullptr);
    EXPECT_EQ(Menu->MarketList()->Selected()->Text(), QStringLiteral("Loaded"));
}

TEST_F(MarketMenuTest, GetTopMarketAndClear)
{
    RefreshRoot();
    // Climbs from the market past its meeting to the node directly below the root.
    const TNewBFMenuItem* top = Menu->GetTopMarket(701, 1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->ItemName, QStringLiteral("Horse Racing"));
    EXPECT_EQ(Menu->GetTopMarket(701, 2), nullptr);
    AddEntry(QStringLiteral("Alpha"), 1);
    Open(QStringLiteral("Soccer"));
    Menu->Clear();
    EXPECT_EQ(Menu->CurrentNode(), Menu->RootItem());
    // The one child left is the My Markets branch, now without entries. It is not listed among the
    // root's rows, which is why the contents are empty.
    EXPECT_EQ(Menu->RootItem()->ChildItems.Count(), 1);
    EXPECT_EQ(Menu->GetMyMarketCount(), 0);
    EXPECT_TRUE(Contents().isEmpty());
}
