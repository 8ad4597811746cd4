/*
 * Drives the extended list view as a user or a form would and checks sorting, check boxes,
 * selection and column hiding. A host struct owns a window with one list and reads back the
 * captions from top to bottom, which is how most sort results are compared. Callbacks set by the
 * tests choose the sort format, compare items or count events. Tests that send clicks or keys show
 * the window first, so that the input meets a laid-out widget.
 */
#include <ui/controls/list_view_ex.h>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QTest>

namespace {

// A shown report list of `columns` columns with rows of texts (caption first).
struct TListHost {
    explicit TListHost(int columns = 3)
    {
        window.resize(400, 300);
        // The window owns the list as its child and deletes it, so the plain pointer needs no
        // cleanup.
        list = new TListViewEx(&window);
        list->resize(400, 300);
        list->setColumnCount(columns);
        QStringList titles;
        for (int c = 0; c < columns; ++c)
            titles << QStringLiteral("Column %1").arg(c);
        list->setHeaderLabels(titles);
    }
    QTreeWidgetItem* Add(const QStringList& texts, int object = 0)
    {
        auto* item = new QTreeWidgetItem(list, texts);
        // An object of 0 means that the item carries none, and its user data is left unset.
        if (object)
            item->setData(0, Qt::UserRole, object);
        return item;
    }
    QStringList Captions() const
    {
        QStringList captions;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            captions << list->topLevelItem(i)->text(0);
        return captions;
    }
    QWidget window;
    TListViewEx* list;
};

QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST(ListViewEx, NumericSortReadsLeadingDigits)
{
    TListHost host;
    // As text "10 runners" would come before "9 runners"; as numbers 9 comes first. Items without
    // leading digits sort below both, and equal values are ordered by caption, so a precedes z.
    // Descending order reverses the captions too.
    host.list->OnGetSortFormat = [](TCustomListViewEx*, int, TSortFormat& format) { format = sfNumericInteger; };
    host.Add(Texts({"c", "10 runners"}));
    host.Add(Texts({"b", "9 runners"}));
    host.Add(Texts({"z", "none"}));
    host.Add(Texts({"a", "none"}));
    host.list->SetSortColumn(1);
    EXPECT_EQ(host.Captions(), Texts({"a", "z", "b", "c"}));
    host.list->SetSortAscending(false);
    EXPECT_EQ(host.Captions(), Texts({"c", "b", "z", "a"}));
}

TEST(ListViewEx, DateTextSortAndUnreadableDatesAsZero)
{
    TListHost host;
    // Dates are read day first and may lack a time. Compared as text, "28/02/2025" would follow
    // "03/05/2026", but as a date it is older. The text that is no date counts as zero and comes
    // first.
    host.list->OnGetSortFormat = [](TCustomListViewEx*, int, TSortFormat& format) { format = sfDateTime; };
    host.Add(Texts({"late", "03/05/2026 10:00:00"}));
    host.Add(Texts({"early", "03/05/2026 09:59:59"}));
    host.Add(Texts({"never", "soon"}));
    host.Add(Texts({"older", "28/02/2025"}));
    host.list->SetSortColumn(1);
    EXPECT_EQ(host.Captions(), Texts({"never", "older", "early", "late"}));
}

TEST(ListViewEx, CustomSortFallsBackToCaptions)
{
    TListHost host;
    host.list->OnGetSortFormat = [](TCustomListViewEx*, int, TSortFormat& format) { format = sfCustom; };
    // Compares by text length only, so a and b tie at two characters and the captions decide
    // between them.
    host.list->OnSortCompare = [](TCustomListViewEx*, int, QTreeWidgetItem* a, QTreeWidgetItem* b, int& result) {
        result = a->text(1).size() - b->text(1).size();
    };
    host.Add(Texts({"b", "xx"}));
    host.Add(Texts({"c", "x"}));
    host.Add(Texts({"a", "xx"}));
    host.list->SetSortColumn(1);
    EXPECT_EQ(host.Captions(), Texts({"c", "a", "b"}));
}

TEST(ListViewEx, AShortItemSortsAsEmptyText)
{
    TListHost host;
    host.Add(Texts({"full", "1", "m"}));
    // This item has no text for column 2; it sorts as if it were empty and so comes before "a".
    host.Add(Texts({"short"}));
    host.Add(Texts({"also", "2", "a"}));
    host.list->SetSortColumn(2);
    EXPECT_EQ(host.Captions(), Texts({"short", "also", "full"}));
}

TEST(ListViewEx, ClicksOnTheHeaderSortAndFlip)
{
    TListHost host;
    host.window.show();
    host.Add(Texts({"b", "2"}));
    host.Add(Texts({"a", "3"}));
    host.Add(Texts({"c", "1"}));
    int changes = 0;
    host.list->OnSortOrderChanged = [&](TCustomListViewEx*) { ++changes; };
    QHeaderView* header = host.list->header();
    // Clicks ten pixels inside the section, away from its edge, where Qt would take the press as
    // the start of a resize.
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    click(1);
    EXPECT_EQ(host.Captions(), Texts({"c", "b", "a"}));
    click(1);
    EXPECT_EQ(host.Captions(), Texts({"a", "b", "c"}));
    EXPECT_FALSE(host.list->SortAscending());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A new column starts ascending again. The captions read a, b, c before and after this click,
    // so the ascending flag is what shows that the direction was reset.
    click(0);
    EXPECT_TRUE(host.list->SortAscending());
    EXPECT_EQ(host.Captions(), Texts({"a", "b", "c"}));
    EXPECT_EQ(changes, 3);
    host.list->SetSortColumn(0);
    EXPECT_EQ(changes, 3) << "the same column again does not sort again";
}

TEST(ListViewEx, SpaceCyclesChecksAndTheOthersFollow)
{
    // Runs the same steps twice because the grey state changes the cycle that the space key goes
    // through.
    for (bool allowGrayed : {true, false}) {
        TListHost host;
        host.window.show();
        host.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        host.list->SetCheckBoxesEx(true);
        host.list->AllowGrayed = allowGrayed;
        for (const char* caption : {"a", "b", "c", "d"})
            host.Add(Texts({caption}));
        int before = 0, after = 0;
        host.list->OnBeforeToggle = [&](TCustomListViewEx*) { ++before; };
        host.list->OnAfterToggle = [&](TCustomListViewEx*) { ++after; };
        host.list->SelectIndex(0);
        host.list->setFocus();
        std::vector<int> states;
        for (int press = 0; press < 3; ++press) {
            QTest::keyClick(host.list, Qt::Key_Space);
            states.push_back(host.list->CheckState(0));
        }
        // The state is 1 for unchecked, 2 for checked and 4 for checked and greyed. From 1, three
        // presses give 2, 4, 1 when grey is allowed and 2, 1, 2 when it is not.
        EXPECT_EQ(states, allowGrayed ? std::vector<int>({2, 4, 1}) : std::vector<int>({2, 1, 2}));
        EXPECT_EQ(before, 3);
        EXPECT_EQ(after, 3);
        // The first item is the current one and leads: it goes from 1 to 2, and the other selected
        // items take over its new state. The third therefore goes from 4 to 2 instead of taking
        // its own next step, and the unselected fourth stays at 1.
        host.list->SetCheckState(0, 1);
        host.list->SetCheckState(2, 4);
        for (int i : {1, 2})
            host.list->topLevelItem(i)->setSelected(true);
        QTest::keyClick(host.list, Qt::Key_Space);
        EXPECT_EQ(host.list->CheckState(0), 2);
        EXPECT_EQ(host.list->CheckState(1), 2);
        EXPECT_EQ(host.list->CheckState(2), 2);
        EXPECT_EQ(host.list->CheckState(3), 1);
        EXPECT_TRUE(host.list->IsCheck());
    }
}

TEST(ListViewEx, APressOnTheBoxCyclesWithoutToggleEvents)
{
    TListHost host;
    host.window.show();
    host.list->SetCheckBoxesEx(true);
    host.Add(Texts({"a"}));
    QTreeWidgetItem* second = host.Add(Texts({"b"}));
    int toggles = 0;
    host.list->OnBeforeToggle = [&](TCustomListViewEx*) { ++toggles; };
    const QRect row = host.list->visualItemRect(second);
    // Eight pixels from the left lies on the check box, while 200 in the later click lies beside
    // it; the height comes from the row itself, so it does not depend on the font.
    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, {}, QPoint(8, row.center().y()));
    EXPECT_EQ(host.list->CheckState(1), 2);
    EXPECT_EQ(host.list->SelectedIndex(), 1);
    EXPECT_EQ(toggles, 0);
    QTest::mouseClick(host.list->viewport(), Qt::LeftButton, {}, QPoint(200, row.center().y()));
    EXPECT_EQ(host.list->CheckState(1), 2) << "a press beside the box only selects";
    // Grey and checked are separate parts of the state: greying turns 2 into 4, and unchecking
    // then gives 3, which is still grey.
    host.list->SetGrayed(1, true);
    EXPECT_EQ(host.list->CheckState(1), 4);
    host.list->SetChecked(1, false);
    EXPECT_EQ(host.list->CheckState(1), 3);
}

TEST(ListViewEx, SelectionHelpers)
{
    TListHost host;
    host.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Captions 1 to 5 carry the objects 101 to 105 at indexes 0 to 4, so object 103 is found at
    // index 2. An index that is too high selects the last item, and -1 clears the selection.
    for (int i = 1; i <= 5; ++i)
        host.Add({QString::number(i)}, 100 + i);
    host.list->SelectIndex(99);
    EXPECT_EQ(host.list->SelectedIndex(), 4);
    EXPECT_FALSE(host.list->CanDown());
    EXPECT_TRUE(host.list->CanUp());
    host.list->SelectIndex(-1);
    EXPECT_FALSE(host.list->HasSelection());
    EXPECT_TRUE(host.list->SelectObject(103));
    EXPECT_EQ(host.list->SelectedIndex(), 2);
    const TListPos pos = host.list->SaveListPos();
    EXPECT_EQ(pos.Index, 2);
    EXPECT_FALSE(host.list->SelectObject(999));
    // The search for 999 found nothing; restoring the saved position brings back index 2 and with
    // it object 103.
    host.list->RestoreListPos(pos, false);
    EXPECT_EQ(host.list->SelectedObject(), QVariant(103));

    QList<QVariant> freed;
    host.list->OnFreeObject = [&](const QVariant& object) { freed << object; };
    // Adds indexes 1 and 3 to the selected 2, so three items in a row are deleted. They are freed
    // from the highest index down, which keeps the remaining indexes valid during the loop, and
    // index 1 then refers to "5".
    for (int i : {1, 3})
        host.list->topLevelItem(i)->setSelected(true);
    host.list->DeleteSelected(true);
    EXPECT_EQ(host.Captions(), Texts({"1", "5"}));
    EXPECT_EQ(freed, QList<QVariant>({104, 103, 102}));
    EXPECT_EQ(host.list->SelectedIndex(), 1) << "the first deleted index, or the last item";
}

TEST(ListViewEx, SetItemColAddsMissingSubItems)
{
    TListHost host(5);
    QTreeWidgetItem* item = host.Add(Texts({"caption", "one"}));
    // The item has two texts, so writing column 3 has to extend it to four columns and leaves
    // column 2 empty.
    EXPECT_TRUE(host.list->SetItemCol(item, 3, QStringLiteral("three")));
    EXPECT_EQ(item->columnCount(), 4);
    EXPECT_EQ(item->text(2), QString());
    EXPECT_EQ(item->text(3), QStringLiteral("three"));
    // The return value tells whether the text was written: the same text again gives false unless
    // the last argument forces it. Column 5 is refused because the list has columns 0 to 4.
    EXPECT_FALSE(host.list->SetItemCol(item, 3, QStringLiteral("three")));
    EXPECT_TRUE(host.list->SetItemCol(item, 3, QStringLiteral("three"), true));
    EXPECT_FALSE(host.list->SetItemCol(item, 5, QStringLiteral("out")));
    EXPECT_EQ(host.list->GetItemCol(item, 4), QString());
}

TEST(ListViewEx, TheColumnChooserHidesAndShowsColumns)
{
    TListHost host;
    QMenu* menu = host.list->ColumnMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    menu->actions()[1]->trigger();
    EXPECT_EQ(host.list->columnWidth(1), 0);
    // The menu is fetched again so that its check marks reflect the current widths; a hidden
    // column is one whose width is 0.
    menu = host.list->ColumnMenu();
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    menu->actions()[1]->trigger();
    EXPECT_EQ(host.list->columnWidth(1), 100);
}
