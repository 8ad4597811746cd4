/*
 * Drives the selection editors of rule conditions and rule actions while the market they need may
 * still be on its way, and checks what the chooser lists, when the frame may be saved and what is
 * written back. One typed suite runs the same cases for both sides, with a small struct per side
 * naming the frame, the objects and the way they join the rule. A typical case holds a market
 * type, loads an object or picks that type, sees the frame not ready, then releases the market and
 * waits. Further tests cover change reports and a frame whose two choosers share one market.
 */
#include <tests/ui/automation/chooser_fixture.h>

#include <automation/actions/action_family.h>
#include <automation/conditions/condition_base.h>
#include <automation/conditions/price_conditions.h>
#include <automation/market_lookup.h>
#include <tests/support/test_support.h>
#include <ui/automation/fr_action_bases.h>
#include <ui/automation/fr_condition_bases.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/automation/selection_lookup.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

const QString OverUnderType = QStringLiteral("OVER_UNDER_25");
const QString CorrectScoreType = QStringLiteral("CORRECT_SCORE");
const QString NothingSelected = QStringLiteral("(not selected)");

// Builds the expected combo content from the market itself: the fixed entry first, then one name
// per selection in the market's order. The handle from ReadLocked lives until the names are
// gathered, so it must stay a local variable and not shrink to a temporary.
QStringList Listed(const std::shared_ptr<TRuleFrameMarket>& market)
{
    QStringList names {NothingSelected};
    auto selections = market->Selections().ReadLocked();
    for (const auto& selection : *selections)
        names.append(selection->AsContender()->GetSelectionNameToDraw());
    return names;
}

// Fills both idents at once. The row is fixed at 1, and the selection's name is left alone, so
// tests that choose by name set it themselves afterwards.
void SetIdents(TMarketIdent& market, TMarketIdentKind kind, const QString& type,
    TSelectionIdent& selection, TIdentKind by, int pos)
{
    market.SetIdentKind(kind);
    market.SetOtherMarketType(type);
    selection.SetIdentKind(by);
    selection.SetRow(1);
    selection.SetPos(pos);
}

// The selection frame of a condition and of an action behave alike: each
// side says how its object reaches the rule and its frame.
struct TConditionSide {
    using TFrame = TSelectionConditionFrame;
    using TObject = TFrameTestSelectionCondition;
    using TMarketObject = TFrameTestMarketCondition;
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. The
    // caller only borrows the result: the rule owns the object.
    template <typename T> static T* Attach(TAutoRule& rule, std::unique_ptr<T> object)
    {
        T* attached = object.get();
        rule.AddCondition(std::move(object));
        return attached;
    }
};

struct TActionSide {
    using TFrame = TSelectionActionFrame;
    using TObject = TSelectionAction;
    using TMarketObject = TMarketAction;
    template <typename T> static T* Attach(TAutoRule& rule, std::unique_ptr<T> object)
    {
        T* attached = object.get();
        rule.SetAction(std::move(object));
        return attached;
    }
};

// Every type comes from TSide, so each case is compiled once for conditions and once for actions.
// Members of this base depend on the template parameter, which is why the tests must reach them
// through this->.
template <typename TSide> class SelectionFrameBase : public TChooserTest {
protected:
    using TFrame = typename TSide::TFrame;
    using TObject = typename TSide::TObject;

    void SetUp() override
    {
        // The base goes first because the objects loaded into the frame are attached to the rule
        // in its Setup.
        TChooserTest::SetUp();
        Frame = std::make_unique<TFrame>();
        Frame->resize(560, 400);
        Frame->show();
    }
    void TearDown() override
    {
        // The frame is destroyed before the base tears down, while whatever the base fixture holds
        // still exists. Resetting an empty pointer does nothing, so a test may close the frame
        // itself beforehand.
        Frame.reset();
        TChooserTest::TearDown();
    }

    // The object is complete before it joins the rule, and the returned pointer is borrowed from
    // that rule. Position 1 is the default, so tests that check positions pass another number to
    // tell a loaded value from this one.
    TObject* Object(TMarketIdentKind kind, const QString& type, TIdentKind by, int pos = 1)
    {
        auto object = std::make_unique<TObject>();
        SetIdents(*object->MarketIdent(), kind, type, *object->SelectionIdent(), by, pos);
        return TSide::Attach(*Setup.Rule, std::move(object));
    }

    TSelectionFrame* Chooser() const { return Frame->SelectionFrame1(); }
    TMarketSelectorFrame* MarketChooser() const { return Frame->MarketSelectorFrame1(); }
    // Polls while the event loop runs. A plain blocking wait would not do, since the lookup's
    // answer is queued to this same thread and could never be delivered. After 10 seconds it gives
    // up and returns false.
    bool WaitReady() const
    {
        return QTest::qWaitFor([&] { return Frame->IsReadyToSave(); }, 10000);
    }
    // The user picks another market of the event once its types are listed.
    void ChooseOtherMarket(const QString& type)
    {
        // The list of market types is filled later than the load, so picking an entry before the
        // refresh ends could miss the wanted type.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !MarketChooser()->IsRefreshing(); }, 10000));
        if (!MarketChooser()->rbOther()->isChecked())
            ClickButton(MarketChooser()->rbOther());
        ChooseItem(MarketChooser()->cbMarketType(), type);
    }

    std::unique_ptr<TFrame> Frame;
};

using TSides = ::testing::Types<TConditionSide, TActionSide>;
TYPED_TEST_SUITE(SelectionFrameBase, TSides);

} // namespace

TYPED_TEST(SelectionFrameBase, TheRulesOwnMarketIsListedAtOnce)
{
    auto* object = this->Object(mikDefault, QString(), ikByName);
    object->SelectionIdent()->SetName(QStringLiteral("Charlie"));
    this->Frame->DataToCtrls(object);
    // The rule's own market needs no lookup, so the frame has to be ready when DataToCtrls
    // returns, without any event being processed.
    EXPECT_TRUE(this->Frame->IsReadyToSave());
    EXPECT_TRUE(this->Chooser()->isEnabled());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), Listed(this->Setup.Market));
    EXPECT_EQ(this->Chooser()->cbSelection()->currentText(), QStringLiteral("Charlie"));
}

TYPED_TEST(SelectionFrameBase, AnotherMarketIsWaitedForAndTheChoiceSurvives)
{
    // Held before the load, so the answer cannot slip in between the load and the checks that
    // expect the frame to be waiting.
    this->Hold(OverUnderType);
    this->Frame->DataToCtrls(this->Object(mikOther, OverUnderType, ikByPosLTP, 2));
    EXPECT_FALSE(this->Frame->IsReadyToSave());
    EXPECT_FALSE(this->Chooser()->isEnabled());
    // Letting events run gives an answer that came too early the chance to show itself; checking
    // at once would prove little.
    PumpEvents(100);
    EXPECT_FALSE(this->Frame->IsReadyToSave()) << "held";

    this->Release(OverUnderType, this->OverUnder);
    ASSERT_TRUE(this->WaitReady());
    EXPECT_TRUE(this->Chooser()->isEnabled());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), Listed(this->OverUnder));
    EXPECT_EQ(this->Chooser()->cbChooseBy()->currentText(), QStringLiteral("By Position (LTP)"));
    // Position 2 was loaded before the list existed, so seeing it here shows that filling the list
    // did not reset it.
    EXPECT_EQ(this->Chooser()->edSelectionPos()->Value(), 2);
}

TYPED_TEST(SelectionFrameBase, TheUsersChoiceOfMarketRefillsTheList)
{
    this->Frame->DataToCtrls(this->Object(mikDefault, QString(), ikByName));
    // The user's kind and position, not the stored ones, survive the change.
    ChooseItem(this->Chooser()->cbChooseBy(), QStringLiteral("By Position (LTP)"));
    // The stored object says by name and position 1. Choosing by position with 2 differs in both,
    // so the checks below can tell the user's values from the stored ones.
    this->Chooser()->edSelectionPos()->SetValue(2);
    this->Hold(OverUnderType);
    this->ChooseOtherMarket(OverUnderType);
    EXPECT_FALSE(this->Frame->IsReadyToSave());
    EXPECT_FALSE(this->Chooser()->isEnabled());

    this->Release(OverUnderType, this->OverUnder);
    ASSERT_TRUE(this->WaitReady());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), Listed(this->OverUnder));
    EXPECT_EQ(this->Chooser()->cbChooseBy()->currentText(), QStringLiteral("By Position (LTP)"));
    EXPECT_EQ(this->Chooser()->edSelectionPos()->Value(), 2);

    // Writing into a new object instead of the loaded one means that the values checked here can
    // only have come from the controls.
    auto fresh = std::make_unique<typename TestFixture::TObject>();
    this->Frame->CtrlsToData(fresh.get());
    EXPECT_EQ(fresh->MarketIdent()->IdentKind(), mikOther);
    EXPECT_EQ(fresh->MarketIdent()->OtherMarketType(), OverUnderType);
    EXPECT_EQ(fresh->SelectionIdent()->IdentKind(), ikByPosLTP);
    EXPECT_EQ(fresh->SelectionIdent()->Pos(), 2);
}

TYPED_TEST(SelectionFrameBase, TwoQuickMarketChangesEndWithTheSecondMarket)
{
    this->Frame->DataToCtrls(this->Object(mikDefault, QString(), ikByName));
    this->Hold(OverUnderType);
    // Both types are held, so neither lookup can finish before the test lets it, and the order of
    // the answers is fixed: the abandoned one first.
    this->Hold(CorrectScoreType);
    this->ChooseOtherMarket(OverUnderType);
    // The shared pointer keeps the first task alive for the checks after the frame's lookup has
    // moved on to the second one.
    const std::shared_ptr<TGetMarketTask> first = this->Frame->Lookup().Task();
    ASSERT_TRUE(first);
    ChooseItem(this->MarketChooser()->cbMarketType(), CorrectScoreType);
    EXPECT_TRUE(first->Cancelled());

    // The first market turns up: too late, nobody waits for it.
    this->Release(OverUnderType, this->OverUnder);
    // Two steps are needed before "not ready" means anything: the first task has to finish, and
    // the event loop has to run so that an answer it queued could arrive.
    ASSERT_TRUE(first->WaitFor(10000));
    PumpEvents(50);
    EXPECT_FALSE(this->Frame->IsReadyToSave());

    this->Release(CorrectScoreType, this->CorrectScore);
    ASSERT_TRUE(this->WaitReady());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), Listed(this->CorrectScore));
}

TYPED_TEST(SelectionFrameBase, ASecondLoadDuringALookupShowsOnlyTheSecond)
{
    this->Hold(OverUnderType);
    this->Hold(CorrectScoreType);
    this->Frame->DataToCtrls(this->Object(mikOther, OverUnderType, ikByName));
    const std::shared_ptr<TGetMarketTask> first = this->Frame->Lookup().Task();
    ASSERT_TRUE(first);
    // The second object uses position 3 where the first had 1, so the value read at the end tells
    // which load won.
    this->Frame->DataToCtrls(this->Object(mikOther, CorrectScoreType, ikByPos, 3));
    this->Release(OverUnderType, this->OverUnder);
    ASSERT_TRUE(first->WaitFor(10000));
    PumpEvents(50);
    EXPECT_FALSE(this->Frame->IsReadyToSave());

    this->Release(CorrectScoreType, this->CorrectScore);
    ASSERT_TRUE(this->WaitReady());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), Listed(this->CorrectScore));
    EXPECT_EQ(this->Chooser()->edSelectionPos()->Value(), 3);
}

TYPED_TEST(SelectionFrameBase, AnAnswerQueuedForAClosedFrameIsDropped)
{
    this->Hold(OverUnderType);
    this->Frame->DataToCtrls(this->Object(mikOther, OverUnderType, ikByName));
    const std::shared_ptr<TGetMarketTask> task = this->Frame->Lookup().Task();
    ASSERT_TRUE(task);
    this->Release(OverUnderType, this->OverUnder);
    // The answer is queued to this thread, which has not run it yet.
    ASSERT_TRUE(task->WaitFor(10000));
    // Destroys the frame while the answer may still sit in the event queue. The frame has to
    // cancel its task on the way out, since a callback run later would reach a dead object.
    this->Frame.reset();
    EXPECT_TRUE(task->Cancelled());
    // No expectation follows: the check is that running the leftover events does not touch the
    // destroyed frame.
    PumpEvents(50);
}

TYPED_TEST(SelectionFrameBase, AnotherMarketThatIsNotThereListsNothing)
{
    // Releasing a null market makes the lookup end without a result. The frame must still become
    // ready, or a market that is absent would keep the rule from being saved for good.
    this->Release(OverUnderType, nullptr);
    auto* object = this->Object(mikOther, OverUnderType, ikByName);
    object->SelectionIdent()->SetName(QStringLiteral("Alpha"));
    this->Frame->DataToCtrls(object);
    ASSERT_TRUE(this->WaitReady());
    // No runners, but the stored one stays chosen.
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()),
        (QStringList {NothingSelected, QStringLiteral("Alpha (not in this market)")}));
    TSelectionIdent written;
    this->Chooser()->CtrlsToData(written);
    // The marker belongs to the display only: the combo shows "Alpha (not in this market)", but
    // "Alpha" is what gets written.
    EXPECT_EQ(written.Name(), QStringLiteral("Alpha"));
}

TYPED_TEST(SelectionFrameBase, AnObjectOfAnotherClassLeavesTheChooserAlone)
{
    using TMarketObject = typename TypeParam::TMarketObject;
    // The object has a market ident but is not of the frame's own selection class, so only the
    // market half can be loaded. The word template is required because Attach is a member template
    // of a dependent type.
    auto* object = TypeParam::template Attach<TMarketObject>(
        *this->Setup.Rule, std::make_unique<TMarketObject>());
    object->MarketIdent()->SetIdentKind(mikOther);
    object->MarketIdent()->SetOtherMarketType(OverUnderType);
    this->Frame->DataToCtrls(object);
    EXPECT_TRUE(this->MarketChooser()->rbOther()->isChecked());
    EXPECT_TRUE(this->Frame->IsReadyToSave());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()), QStringList {NothingSelected});
    // No task was started even though the object names another market, since there is no selection
    // to list it for.
    EXPECT_FALSE(this->Frame->Lookup().Task());
}

TYPED_TEST(SelectionFrameBase, WithoutARuleOnlyTheFixedEntryIsListed)
{
    // This object never joins a rule, so there is no own market to take runners from. The stored
    // name is still listed with its marker, and the choice of another market is switched off.
    typename TestFixture::TObject loose;
    SetIdents(*loose.MarketIdent(), mikDefault, QString(), *loose.SelectionIdent(), ikByName, 1);
    loose.SelectionIdent()->SetName(QStringLiteral("Alpha"));
    this->Frame->DataToCtrls(&loose);
    EXPECT_TRUE(this->Frame->IsReadyToSave());
    EXPECT_EQ(ComboItems(this->Chooser()->cbSelection()),
        (QStringList {NothingSelected, QStringLiteral("Alpha (not in this market)")}));
    EXPECT_FALSE(this->MarketChooser()->rbOther()->isEnabled());
}

// ---- conditions: changes reported ---------------------------------------------

using TConditionFrames = TChooserTest;

TEST_F(TConditionFrames, EditsAreReportedButLoadingIsNot)
{
    auto condition = std::make_unique<TFrameTestSelectionCondition>();
    SetIdents(*condition->MarketIdent(), mikDefault, QString(), *condition->SelectionIdent(),
        ikByName, 1);
    TFrameTestSelectionCondition* loaded
        = TConditionSide::Attach(*Setup.Rule, std::move(condition));
    TSelectionConditionFrame frame;
    frame.resize(560, 400);
    frame.show();
    int changes = 0;
    // Hooked up before the load, so the count of zero shows that filling the controls is silent.
    frame.OnChange = [&](TBaseRuleConditionFrame*) { ++changes; };
    frame.DataToCtrls(loaded);
    EXPECT_EQ(changes, 0);
    ChooseItem(frame.SelectionFrame1()->cbSelection(), QStringLiteral("Alpha"));
    EXPECT_EQ(changes, 1);
    // A market change is a change, whatever the list that follows.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !frame.MarketSelectorFrame1()->IsRefreshing(); }, 10000));
    // Released ahead of the choice, so the lookup can finish by itself; this test is about the
    // reports and not about the waiting.
    Release(CorrectScoreType, CorrectScore);
    ClickButton(frame.MarketSelectorFrame1()->rbOther());
    // How many reports one click raises is left open. The test only asks that the count grows, so
    // it compares with a snapshot and not with a fixed number.
    const int afterOther = changes;
    EXPECT_GT(afterOther, 1);
    ChooseItem(frame.MarketSelectorFrame1()->cbMarketType(), CorrectScoreType);
    EXPECT_GT(changes, afterOther);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.IsReadyToSave(); }, 10000));
    const int afterList = changes;
    PumpEvents(50);
    EXPECT_EQ(changes, afterList) << "the list's arrival is no change";
}

// ---- the paired frame ----------------------------------------------------------

namespace {

// The paired base asks its subclass where the second selection is kept. This one answers for the
// relative odds condition.
class TTestPairedFrame : public TPairedSelectionConditionFrame {
public:
    using TPairedSelectionConditionFrame::TPairedSelectionConditionFrame;

protected:
    TSelectionIdent* SecondSelectionIdent(TRuleCondition* Condition) const override
    {
        // The cast gives null for a condition of another class as well as for a null argument, and
        // the caller then gets null instead of an ident.
        auto* condition = dynamic_cast<TSelectionRelativeOddsCondition*>(Condition);
        return condition ? condition->SelectionIdent2() : nullptr;
    }
};

} // namespace

using TPairedFrame = TChooserTest;

TEST_F(TPairedFrame, BothChoosersListTheChosenMarket)
{
    auto condition = std::make_unique<TSelectionRelativeOddsCondition>();
    SetIdents(*condition->MarketIdent(), mikOther, OverUnderType, *condition->SelectionIdent(),
        ikByName, 1);
    // The first chooser gets Under and the second gets Over, so a frame that mixed up its two
    // choosers would fail the text checks below.
    condition->SelectionIdent()->SetName(QStringLiteral("Under 2.5 Goals"));
    condition->SelectionIdent2()->SetIdentKind(ikByName);
    condition->SelectionIdent2()->SetName(QStringLiteral("Over 2.5 Goals"));
    TSelectionRelativeOddsCondition* loaded
        = TConditionSide::Attach(*Setup.Rule, std::move(condition));

    TTestPairedFrame frame;
    frame.resize(560, 500);
    frame.show();
    EXPECT_EQ(frame.SelectionFrame1()->gbSelection()->title(), QStringLiteral("Selection A"));
    EXPECT_EQ(frame.SelectionFrame2()->gbSelection()->title(), QStringLiteral("Selection B"));
    Hold(OverUnderType);
    frame.DataToCtrls(loaded);
    EXPECT_FALSE(frame.IsReadyToSave());
    // One lookup serves both choosers, so the second has to be locked during the wait just like
    // the first.
    EXPECT_FALSE(frame.SelectionFrame2()->isEnabled());
    Release(OverUnderType, OverUnder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.IsReadyToSave(); }, 10000));
    EXPECT_EQ(ComboItems(frame.SelectionFrame2()->cbSelection()), Listed(OverUnder));
    EXPECT_EQ(
        frame.SelectionFrame1()->cbSelection()->currentText(), QStringLiteral("Under 2.5 Goals"));
    EXPECT_EQ(
        frame.SelectionFrame2()->cbSelection()->currentText(), QStringLiteral("Over 2.5 Goals"));

    // Another market: both wait for it.
    Hold(CorrectScoreType);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !frame.MarketSelectorFrame1()->IsRefreshing(); }, 10000));
    ChooseItem(frame.MarketSelectorFrame1()->cbMarketType(), CorrectScoreType);
    EXPECT_FALSE(frame.SelectionFrame1()->isEnabled());
    EXPECT_FALSE(frame.SelectionFrame2()->isEnabled());
    Release(CorrectScoreType, CorrectScore);
    // Chooser B alone still looking keeps the frame from saving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.IsReadyToSave(); }, 10000));
    // The runners chosen on the first market stay chosen, marked, until the
    // user picks one of this market.
    const auto withKept = [this](const char* kept) {
        // The kept runner goes in at index 1, between the fixed entry and the market's own
        // runners. For the first chooser that gives "(not selected)", "Under 2.5 Goals (not in
        // this market)", then the names of the correct score market.
        QStringList items = Listed(CorrectScore);
        items.insert(1, QString::fromLatin1(kept) + QStringLiteral(" (not in this market)"));
        return items;
    };
    EXPECT_EQ(ComboItems(frame.SelectionFrame1()->cbSelection()), withKept("Under 2.5 Goals"));
    EXPECT_EQ(ComboItems(frame.SelectionFrame2()->cbSelection()), withKept("Over 2.5 Goals"));

    TSelectionRelativeOddsCondition written;
    // Only the second chooser is changed, so the first one shows what happens to a kept runner on
    // saving: its plain name is written, without the marker, next to the new market type.
    ChooseItem(frame.SelectionFrame2()->cbSelection(), QStringLiteral("1 - 1"));
    frame.CtrlsToData(&written);
    EXPECT_EQ(written.MarketIdent()->OtherMarketType(), CorrectScoreType);
    EXPECT_EQ(written.SelectionIdent2()->Name(), QStringLiteral("1 - 1"));
    EXPECT_EQ(written.SelectionIdent()->Name(), QStringLiteral("Under 2.5 Goals"));
}
