/*
 * Tests the facets of the market selector from the data up to the widgets. The first tests compare
 * and copy facets and pick the short list; the frame tests then load facets into a real list
 * widget and read back its texts, ticks and sizes. The last part checks the layout of the chips as
 * plain rectangles, then the bar that shows them. The widget tests wait for their window to be
 * exposed, as they send mouse clicks and measure what is laid out.
 */
#include <app/selector/facet_list_frame.h>
#include <app/selector/facet_list_view.h>
#include <app/selector/facets.h>

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The facet is handed over through its base class, as the lists hold it. The list shows the count
// behind the name, so name "Soccer" with n = 3 is found as "Soccer (3)".
std::unique_ptr<TCustomFacet> IntFacet(int id, const QString& name, int n, bool checked = false)
{
    auto facet = std::make_unique<TIntIdFacet>();
    facet->Id = id;
    facet->FacetName = name;
    facet->N = n;
    facet->Checked = checked;
    return facet;
}

// 25 facets "F01".."F25" with counts 1..25 (F25 has the most markets).
std::vector<std::unique_ptr<TCustomFacet>> TwentyFive(std::initializer_list<int> ticked)
{
    std::vector<std::unique_ptr<TCustomFacet>> facets;
    // The number is padded to two digits so that alphabetical and numerical order agree: "F03"
    // sorts before "F18", where "F3" would come after it.
    for (int i = 1; i <= 25; ++i)
        facets.push_back(IntFacet(i, QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')), i,
                                  std::find(ticked.begin(), ticked.end(), i) != ticked.end()));
    return facets;
}

} // namespace

TEST(FacetsTest, CopiesKeepTheirClassAndMatchOnlyTheirOwnClass)
{
    TStrIdFacet gb;
    gb.Id = QStringLiteral("GB");
    gb.FacetName = QStringLiteral("GB");
    gb.N = 4;
    gb.Checked = true;
    gb.ExchangeId = 1;
    const auto copy = gb.Clone();
    // Clone returns the base class, so only the cast can show that the copy is still a TStrIdFacet
    // and hasn't lost its text id and exchange.
    const auto* str = dynamic_cast<const TStrIdFacet*>(copy.get());
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->Id, QLatin1String("GB"));
    EXPECT_EQ(str->N, 4);
    EXPECT_TRUE(str->Checked);
    EXPECT_EQ(str->ExchangeId, 1);
    EXPECT_TRUE(SameFacetIds(gb, *copy));

    TStrIdFacet lower;
    lower.Id = QStringLiteral("gb");
    EXPECT_FALSE(SameFacetIds(gb, lower)); // codes are case-sensitive
    TIntIdFacet seven;
    seven.Id = 7;
    TIntIdFacet otherSeven;
    otherSeven.Id = 7;
    EXPECT_TRUE(SameFacetIds(seven, otherSeven));
    TStrIdFacet sevenText;
    sevenText.Id = QStringLiteral("7");
    // The number 7 and the text "7" look alike, yet facets of different classes never count as the
    // same.
    EXPECT_FALSE(SameFacetIds(seven, sevenText));
    // Assigning across classes copies only what they share.
    seven.FacetName = QStringLiteral("Horse Racing");
    // The name belongs to both classes and is copied. The ids differ in type, so the target keeps
    // its own "7".
    sevenText.Assign(seven);
    EXPECT_EQ(sevenText.FacetName, QLatin1String("Horse Racing"));
    EXPECT_EQ(sevenText.Id, QLatin1String("7"));
}

TEST(FacetsTest, ShortListKeepsTheTickedThenTheLargest)
{
    struct Case {
        std::initializer_list<int> Ticked;
        bool Brief;
        size_t Count;
        bool Footer;
        QString FooterText;
    };
    // With a limit of 10, two ticked facets leave room for eight more and 25 - 10 = 15 stay
    // hidden. Twelve ticked ones exceed the limit but are all kept, which hides 25 - 12 = 13. In
    // the full list nothing is hidden, yet the count is still 15: the number that would go on
    // switching back.
    const Case cases[] = {
        {{3, 5}, true, 10, true, QStringLiteral("Show more (+15)")},
        {{3, 5}, false, 25, true, QStringLiteral("Show less (-15)")},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, 12, true, QStringLiteral("Show more (+13)")},
        {{}, true, 10, true, QStringLiteral("Show more (+15)")},
    };
    for (const Case& c : cases) {
        const auto facets = TwentyFive(c.Ticked);
        const TFacetShortList list = ShortListFacets(facets, c.Brief, 10);
        EXPECT_EQ(list.Facets.size(), c.Count);
        EXPECT_EQ(list.FooterVisible, c.Footer);
        EXPECT_EQ(FacetFooterText(c.Brief, list.Hidden), c.FooterText);
        // Every ticked facet is there.
        for (int id : c.Ticked)
            EXPECT_TRUE(std::any_of(list.Facets.begin(), list.Facets.end(), [id](const TCustomFacet* f) {
                // The cast needs no check, because TwentyFive makes nothing but TIntIdFacet.
                return static_cast<const TIntIdFacet*>(f)->Id == id;
            })) << id;
    }
    const auto facets = TwentyFive({3, 5});
    const TFacetShortList list = ShortListFacets(facets, true, 10);
    // After the ticked two come the eight largest: 25 down to 18.
    EXPECT_EQ(static_cast<const TIntIdFacet*>(list.Facets[2])->Id, 25);
    // Positions 0 and 1 hold the ticked facets, so position 9 is the eighth of the largest: 25 - 7
    // = 18.
    EXPECT_EQ(static_cast<const TIntIdFacet*>(list.Facets[9])->Id, 18);

    std::vector<std::unique_ptr<TCustomFacet>> few;
    // Ten facets fill the limit exactly. Nothing is left to hide, so there must be no footer.
    for (int i = 1; i <= 10; ++i)
        few.push_back(IntFacet(i, QStringLiteral("F%1").arg(i), i));
    EXPECT_FALSE(ShortListFacets(few, true, 10).FooterVisible);
    EXPECT_TRUE(ShortListFacets({}, true, 10).Facets.empty());
}

// ---- The facet list ------------------------------------------------------------------

class FacetListFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the first fill, because the frame needs this comparison to recognise a facet
        // of the next fill as one it already shows.
        Frame.OnCheckFacetIds = SameFacetIds;
        Frame.resize(185, 400);
        Frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    }
    void Fill(std::vector<std::unique_ptr<TCustomFacet>> facets)
    {
        // Clearing and adding happen inside one update, so the list can compare the old and new
        // facets at its end and keep the entries that stay. The facets are moved in, and the frame
        // owns them from then on.
        Frame.BeginUpdate();
        Frame.Clear();
        for (auto& facet : facets)
            Frame.AddFacet(std::move(facet));
        Frame.EndUpdate();
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (int row = 0; row < Frame.lstFacets->count(); ++row)
            texts << Frame.lstFacets->item(row)->text();
        return texts;
    }
    // The text must match in full, count included, so an entry has to be looked up by its new text
    // once its count changes. The result is null when there is no such entry, and the list keeps
    // ownership of it.
    QListWidgetItem* Entry(const QString& text) const
    {
        const auto found = Frame.lstFacets->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Asks the widget's style where it draws the box, so the click lands on it under any theme.
    // The point is in viewport coordinates, so the click must be sent to the viewport and not to
    // the list.
    QPoint CheckPoint(QListWidgetItem* item) const
    {
        QStyleOptionViewItem option;
        option.initFrom(Frame.lstFacets);
        option.rect = Frame.lstFacets->visualItemRect(item);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        return Frame.lstFacets->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Frame.lstFacets)
            .center();
    }

    TFacetListFrame Frame;
};

TEST_F(FacetListFrameTest, BriefListShowsTickedAndLargestInAlphabeticalOrderAndTheFooterSwitches)
{
    // The frame picks the same ten as ShortListFacets, the ticked F03 and F05 plus F18 to F25, but
    // shows them sorted by name and not ticked first.
    Fill(TwentyFive({3, 5}));
    EXPECT_EQ(Texts(), QStringLiteral("F03 (3)|F05 (5)|F18 (18)|F19 (19)|F20 (20)|F21 (21)|F22 (22)|F23 (23)|F24 (24)|F25 (25)")
                           .split(QLatin1Char('|')));
    EXPECT_EQ(Entry(QStringLiteral("F03 (3)"))->checkState(), Qt::Checked);
    EXPECT_EQ(Entry(QStringLiteral("F18 (18)"))->checkState(), Qt::Unchecked);
    ASSERT_TRUE(Frame.plFooter->isVisible());
    EXPECT_EQ(Frame.lbShowMoreLess->text(), QLatin1String("Show more (+15)"));

    QTest::mouseClick(Frame.lbShowMoreLess, Qt::LeftButton);
    EXPECT_EQ(Frame.lstFacets->count(), 25);
    EXPECT_EQ(Frame.lbShowMoreLess->text(), QLatin1String("Show less (-15)"));
    QTest::mouseClick(Frame.lbShowMoreLess, Qt::LeftButton);
    EXPECT_EQ(Frame.lstFacets->count(), 10);

    Fill(TwentyFive({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(Frame.lstFacets->count(), 12);
    EXPECT_EQ(Frame.lbShowMoreLess->text(), QLatin1String("Show more (+13)"));
    // The twelve ticked facets already use up the limit, so even the one with the highest count
    // gets no entry.
    EXPECT_EQ(Entry(QStringLiteral("F25 (25)")), nullptr);

    std::vector<std::unique_ptr<TCustomFacet>> few;
    for (int i = 1; i <= 10; ++i)
        few.push_back(IntFacet(i, QStringLiteral("F%1").arg(i), i));
    Fill(std::move(few));
    EXPECT_FALSE(Frame.plFooter->isVisible());
    EXPECT_EQ(Frame.lstFacets->count(), 10);
}

TEST_F(FacetListFrameTest, AnEntryThatStaysKeepsItsPlaceAndTickWhileItsCountChanges)
{
    std::vector<std::unique_ptr<TCustomFacet>> first;
    first.push_back(IntFacet(1, QStringLiteral("Soccer"), 3, true));
    first.push_back(IntFacet(7, QStringLiteral("Horse Racing"), 5));
    Fill(std::move(first));
    // The pointer is kept across the second fill to prove that the entry is reused. Soccer has id
    // 1 in both fills, so it must stay, while Horse Racing goes and Tennis comes.
    QListWidgetItem* soccer = Entry(QStringLiteral("Soccer (3)"));
    ASSERT_NE(soccer, nullptr);

    std::vector<std::unique_ptr<TCustomFacet>> second;
    second.push_back(IntFacet(1, QStringLiteral("Soccer"), 9, true));
    second.push_back(IntFacet(2, QStringLiteral("Tennis"), 1));
    Fill(std::move(second));
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("Soccer (9)"), QStringLiteral("Tennis (1)")}));
    EXPECT_EQ(Frame.lstFacets->item(0), soccer); // the same entry, re-texted
    EXPECT_EQ(soccer->checkState(), Qt::Checked);
    EXPECT_EQ(Frame.EntryFacet(soccer)->N, 9);
}

TEST_F(FacetListFrameTest, AClickOnTheBoxTicksTheEntryAndTellsTheOwner)
{
    std::vector<std::unique_ptr<TCustomFacet>> facets;
    facets.push_back(IntFacet(1, QStringLiteral("Soccer"), 3));
    Fill(std::move(facets));
    int told = 0;
    // The tick must already be in the entry when the owner is told, so a handler can read the new
    // state straight from the item.
    Frame.OnClickCheck = [&](TFacetListFrame*, QListWidgetItem* item) {
        ++told;
        EXPECT_EQ(item->checkState(), Qt::Checked);
    };
    QListWidgetItem* soccer = Entry(QStringLiteral("Soccer (3)"));
    QTest::mouseClick(Frame.lstFacets->viewport(), Qt::LeftButton, {}, CheckPoint(soccer));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(Frame.EntryFacet(soccer)->Checked);
    // The tick outlives a rebuild.
    Frame.SetBrief(false);
    // The facet holds the tick as well as the entry, which is how it survives when the entries are
    // set up again.
    EXPECT_TRUE(Frame.GetFacet(0)->Checked);
    EXPECT_EQ(Entry(QStringLiteral("Soccer (3)"))->checkState(), Qt::Checked);
}

TEST_F(FacetListFrameTest, ALongNameWrapsAndANarrowerFrameMeasuresAgain)
{
    std::vector<std::unique_ptr<TCustomFacet>> facets;
    facets.push_back(IntFacet(1, QStringLiteral("Short"), 3));
    facets.push_back(IntFacet(2, QStringLiteral("A competition with a very long name that wraps"), 3));
    Fill(std::move(facets));
    const int shortHeight = Frame.lstFacets->visualItemRect(Entry(QStringLiteral("Short (3)"))).height();
    QListWidgetItem* longEntry = Entry(QStringLiteral("A competition with a very long name that wraps (3)"));
    const int longHeight = Frame.lstFacets->visualItemRect(longEntry).height();
    // Two font heights is the least that a name broken into two lines can take.
    EXPECT_GE(longHeight, 2 * QFontMetrics(Frame.lstFacets->font()).height());
    EXPECT_GT(longHeight, shortHeight);
    const int listHeight = Frame.lstFacets->height();

    Frame.resize(110, Frame.height());
    // Lets pending layout work run, so that the heights read next belong to the narrower frame.
    QCoreApplication::processEvents();
    EXPECT_GT(Frame.lstFacets->visualItemRect(longEntry).height(), longHeight);
    EXPECT_GT(Frame.lstFacets->height(), listHeight);
    // The short name still fits on one line at the new width, so its height must not change with
    // the others.
    EXPECT_EQ(Frame.lstFacets->visualItemRect(Entry(QStringLiteral("Short (3)"))).height(), shortHeight);
}

// ---- The chip bar --------------------------------------------------------------------

TEST(ChipLayoutTest, ChipsWrapAtTheRightMargin)
{
    const QMargins margins(8, 8, 8, 8);
    const std::vector<QSize> sizes(4, QSize(50, 20));
    // 8 + 50 + 2 + 50 = 110 fits in 120 - 8; the third wraps.
    const auto rects = LayoutChips(sizes, 120, margins);
    ASSERT_EQ(rects.size(), 4u);
    EXPECT_EQ(rects[0], QRect(8, 8, 50, 20));
    EXPECT_EQ(rects[1], QRect(60, 8, 50, 20));
    EXPECT_EQ(rects[2], QRect(8, 30, 50, 20));
    EXPECT_EQ(rects[3], QRect(60, 30, 50, 20));
    // The last row starts at 30, is 20 high and has a margin of 8 below it: 58. Without chips the
    // bar still keeps one row, 8 + 20 + 8 = 36.
    EXPECT_EQ(ChipBarHeight(rects, 20, margins), 58);
    EXPECT_EQ(ChipBarHeight({}, 20, margins), 36);
    // A chip wider than the bar stays on the first row.
    EXPECT_EQ(LayoutChips({QSize(300, 20)}, 120, margins)[0], QRect(8, 8, 300, 20));

    const QFontMetrics metrics(QFont{});
    // Blanks around the text don't count towards the width. An empty text is measured as if it
    // were "D", so its chip doesn't shrink to nothing.
    EXPECT_EQ(ChipSize(QStringLiteral("  GB "), metrics, 12),
              QSize(metrics.horizontalAdvance(QStringLiteral("GB")) + 24, metrics.height() + 8));
    EXPECT_EQ(ChipSize(QString(), metrics, 12).width(), metrics.horizontalAdvance(QStringLiteral("D")) + 24);
}

class FacetListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        View.SetAutoSize(true);
        View.resize(300, 40);
        // The text is noted before the removal, while the facet still exists. The second callback
        // only counts, which shows that each removal is reported once.
        View.OnBeforeRemoveFacet = [this](TFacetListView*, const TFacet& facet) { Removed << facet.Text; };
        View.OnAfterRemoveFacet = [this](TFacetListView*) { ++After; };
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    }

    TFacetListView View;
    QStringList Removed;
    int After = 0;
};

TEST_F(FacetListViewTest, TheCloseButtonRemovesAChipAndTheBarShrinks)
{
    const int empty = View.height();
    // An empty bar is one row high: the font height plus 8 for a chip and 16 for the upper and
    // lower margins.
    EXPECT_EQ(empty, QFontMetrics(View.font()).height() + 8 + 16);
    View.Facets().Add(QStringLiteral("Soccer"), 1);
    View.Facets().Add(QStringLiteral("GB"), 2);
    ASSERT_EQ(View.FacetRects().size(), 2u);
    // Copied, because the bar lays its chips out afresh when one is removed.
    const QRect soccer = View.FacetRects()[0];

    // A click on the chip's text removes nothing.
    QTest::mouseClick(&View, Qt::LeftButton, {}, QPoint(soccer.x() + 6, soccer.center().y()));
    EXPECT_EQ(View.Facets().Count(), 2);
    EXPECT_TRUE(Removed.isEmpty());

    QTest::mouseClick(&View, Qt::LeftButton, {},
                      ChipCloseRect(soccer, View.CloseButtonSize()).center());
    EXPECT_EQ(Removed, QStringList{QStringLiteral("Soccer")});
    EXPECT_EQ(After, 1);
    ASSERT_EQ(View.Facets().Count(), 1);
    EXPECT_EQ(View.Facets().GetItem(0).Text, QLatin1String("GB"));

    // The rectangle is fetched again, as GB has moved to the front after Soccer went.
    QTest::mouseClick(&View, Qt::LeftButton, {},
                      ChipCloseRect(View.FacetRects()[0], View.CloseButtonSize()).center());
    EXPECT_EQ(View.Facets().Count(), 0);
    // With the last chip gone the bar returns to its one-row height and doesn't collapse.
    EXPECT_EQ(View.height(), empty);
}

TEST_F(FacetListViewTest, ManyChipsGrowTheBarByRows)
{
    const int empty = View.height();
    for (int i = 0; i < 12; ++i)
        View.Facets().Add(QStringLiteral("Competition %1").arg(i));
    const auto& rects = View.FacetRects();
    EXPECT_GT(rects.back().y(), rects.front().y());
    // QRect::bottom() is the last row of pixels inside the rectangle, one less than y plus height,
    // hence the + 1.
    EXPECT_EQ(View.height(), rects.back().bottom() + 1 + View.Margins().bottom());
    EXPECT_GT(View.height(), empty);
    // Growing downwards must not come with chips that stick out sideways: each has to end before
    // the right margin.
    for (const QRect& rect : rects)
        EXPECT_LE(rect.right(), View.width() - View.Margins().right());
}
