/*
 * Drives the price and offset editors by loading a model object with DataToCtrls, acting on the
 * inputs as a user would, and saving into a second object with CtrlsToData. The smaller frames are
 * tested first, then those that contain them, up to the bet's odds frame with its single price and
 * its range. The second object often starts with values other than the expected ones, to tell what
 * a save writes from what it leaves alone. Tests that count OnChange set the counter back before a
 * step where loading or an earlier choice may have reported.
 */
#include <ui/automation/sub_frames/price_frames.h>

#include <model/betting_math.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/sub_frame_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

namespace {

// The entries in alphabetical order, which is also their order in the list.
const QStringList kFourClarifiers = {QStringLiteral("Max Bet Ref Id"), QStringLiteral("Max Odds"),
    QStringLiteral("Min Bet Ref Id"), QStringLiteral("Min Odds")};
// The two time entries stand at positions 2 and 5, so "Min Bet Ref Id" moves from 2 to 3 when they
// are present. A position alone therefore does not identify a clarifier.
const QStringList kSixClarifiers = {QStringLiteral("Max Bet Ref Id"), QStringLiteral("Max Odds"),
    QStringLiteral("Max Time Matched"), QStringLiteral("Min Bet Ref Id"),
    QStringLiteral("Min Odds"), QStringLiteral("Min Time Matched")};

// Disabled and drawn in the button colour, as the editors grey an input.
bool IsGreyedOff(QWidget* box)
{
    // Both parts are needed: Qt's disabled state by itself does not give the input the button
    // colour as its background.
    return !box->isEnabled()
        && box->palette().color(QPalette::Disabled, QPalette::Base)
        == QApplication::palette().color(QPalette::Button);
}

} // namespace

// The direction is held by the sign list alone, and the edit shows the bare size.
TEST(TOddsOffsetFrame, ShowsTheSizeWithoutItsSignAndSavesItSo)
{
    TOddsOffsetFrame frame;
    // Further down a kind's enumerator is used as the position to choose, so the texts have to
    // stand in the order of the kinds.
    EXPECT_EQ(ComboItems(frame.cbKind()),
        QStringList({QStringLiteral("tick(s)"), QStringLiteral("odds"), QStringLiteral("% (exact)"),
            QStringLiteral("% (true)")}));
    EXPECT_EQ(
        ComboItems(frame.cbSign()), QStringList({QStringLiteral("plus"), QStringLiteral("minus")}));
    // A new frame shows 5 before anything is loaded.
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("5"));

    TOddsOffset stored;
    stored.SetSign(osMinus);
    // A negative size together with a minus sign: the edit shows 3, and 3 is what gets saved, so
    // the minus is not applied twice.
    stored.SetValue(-3);
    stored.SetKind(okTicks);
    frame.DataToCtrls(stored);
    EXPECT_EQ(frame.cbSign()->currentText(), QStringLiteral("minus"));
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("3"));
    EXPECT_EQ(frame.cbKind()->currentText(), QStringLiteral("tick(s)"));
    TOddsOffset saved;
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.Sign(), osMinus);
    EXPECT_EQ(saved.Value(), 3);
    EXPECT_EQ(saved.Kind(), okTicks);

    // The user picks "% (true)" and types a size.
    frame.show();
    ChooseItem(frame.cbKind(), okPercentTrue);
    // Selects the old 3 so that the typed text replaces it.
    frame.edValue()->Edit1()->selectAll();
    QTest::keyClicks(frame.edValue()->Edit1(), QStringLiteral("12.5"));
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.Kind(), okPercentTrue);
    EXPECT_EQ(saved.Value(), 12.5);
}

// Disabling reaches the lists as well as the edit inside the nested number frame, and enabling
// undoes it.
TEST(TOddsOffsetFrame, DisablingGreysEveryInput)
{
    TOddsOffsetFrame odds;
    TSimpleOffsetFrame simple;
    odds.SetEnabled(false);
    simple.SetEnabled(false);
    EXPECT_TRUE(IsGreyedOff(odds.cbSign()));
    EXPECT_TRUE(IsGreyedOff(odds.cbKind()));
    EXPECT_TRUE(IsGreyedOff(odds.edValue()->Edit1()));
    EXPECT_TRUE(IsGreyedOff(simple.cbKind()));
    EXPECT_TRUE(IsGreyedOff(simple.edValue()->Edit1()));
    odds.SetEnabled(true);
    EXPECT_TRUE(odds.cbSign()->isEnabled());
    EXPECT_TRUE(odds.edValue()->Edit1()->isEnabled());

    // The simple offset shows its value as stored.
    TSimpleOffset offset;
    offset.SetValue(0.25);
    offset.SetKind(okOdds);
    simple.DataToCtrls(offset);
    EXPECT_EQ(simple.edValue()->Edit1()->text(), QStringLiteral("0.25"));
    EXPECT_EQ(simple.cbKind()->currentText(), QStringLiteral("odds"));
}

// Walks through the kinds and checks which panel, and which set of clarifiers, goes with each.
TEST(TSingleOddsFrame, EachKindShowsItsPanelAndClarifier)
{
    TSingleOddsFrame frame;
    ASSERT_EQ(frame.cbOddsType()->count(), 15);
    EXPECT_EQ(frame.cbOddsType()->itemText(pkSelExpr), QStringLiteral("Selection Expression"));
    EXPECT_EQ(frame.cbOddsType()->itemText(pkMBBOdds), QStringLiteral("Matched Back Bet's Odds"));
    // Relies on the kinds being numbered without gaps from the fixed price to the expression.
    for (int kind = pkFixedPrice; kind <= pkSelExpr; ++kind) {
        SCOPED_TRACE(kind);
        TPriceIdent price;
        price.SetPriceKind(static_cast<TPriceKind>(kind));
        price.SetFixedPrice(2);
        frame.DataToCtrls(price);
        // The frame is never shown, so isVisible() would be false throughout; isHidden() tells
        // what the frame itself has hidden.
        EXPECT_EQ(!frame.plFixedOdds()->isHidden(), kind == pkFixedPrice);
        EXPECT_EQ(!frame.plSelExpr()->isHidden(), kind == pkSelExpr);
        EXPECT_EQ(!frame.plRelativeOdds()->isHidden(), kind != pkFixedPrice && kind != pkSelExpr);
        // The four bet kinds lie next to one another, from unmatched back to matched lay, which is
        // why a range test is enough.
        EXPECT_EQ(!frame.cbBetClarifier()->isHidden(), kind >= pkUBBOdds && kind <= pkMLBOdds);
        // The contents are checked for hidden lists too; those hold the four entries.
        EXPECT_EQ(ComboItems(frame.cbBetClarifier()),
            kind == pkMBBOdds || kind == pkMLBOdds ? kSixClarifiers : kFourClarifiers);
    }
}

// Switching from a matched to an unmatched kind removes the chosen time entry, so the list has to
// settle on another one.
TEST(TSingleOddsFrame, LeavingAMatchedKindDropsTheTimeEntries)
{
    TSingleOddsFrame frame;
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    TPriceIdent price;
    price.SetPriceKind(pkMBBOdds);
    price.SetBetClarifier(bcMinTimeMatched);
    frame.DataToCtrls(price);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(frame.cbBetClarifier()->currentText(), QStringLiteral("Min Time Matched"));

    frame.show();
    ChooseItem(frame.cbOddsType(), pkUBBOdds);
    EXPECT_EQ(frame.cbOddsType()->currentText(), QStringLiteral("Unmatched Back Bet's Odds"));
    EXPECT_EQ(ComboItems(frame.cbBetClarifier()), kFourClarifiers);
    // "Min Time Matched" is gone, and the first entry takes its place so that the list is not left
    // without a choice.
    EXPECT_EQ(frame.cbBetClarifier()->currentText(), QStringLiteral("Max Bet Ref Id"));
    // Rebuilding the list may report as well, so only a minimum is required.
    EXPECT_GE(changes, 1);
    TPriceIdent saved;
    // Starts with a clarifier other than the expected one, to prove that the save writes it.
    saved.SetBetClarifier(bcMinOdds);
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.PriceKind(), pkUBBOdds);
    EXPECT_EQ(saved.BetClarifier(), bcMaxBetRefId);

    // Back to a matched kind: the time entries come back in their places.
    ChooseItem(frame.cbOddsType(), pkMLBOdds);
    EXPECT_EQ(ComboItems(frame.cbBetClarifier()), kSixClarifiers);
    // The entry lost on the way is not chosen again; the list keeps its current choice.
    EXPECT_EQ(frame.cbBetClarifier()->currentText(), QStringLiteral("Max Bet Ref Id"));
}

// Loads a clarifier that exists only for matched kinds together with an unmatched kind.
TEST(TSingleOddsFrame, AClarifierNotOfferedIsNotChosen)
{
    TSingleOddsFrame frame;
    TPriceIdent price;
    price.SetPriceKind(pkUBBOdds);
    price.SetBetClarifier(bcMaxTimeMatched);
    frame.DataToCtrls(price);
    // No entry is chosen, rather than the first one, which would look like the user's choice.
    EXPECT_EQ(frame.cbBetClarifier()->currentIndex(), -1);
    // Saving keeps what the identifier held.
    TPriceIdent saved;
    saved.SetBetClarifier(bcMinOdds);
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.BetClarifier(), bcMinOdds);
}

// A price between two steps is rounded for display, and saving stores the displayed price, not the
// 2.03 that was loaded.
TEST(TSingleOddsFrame, AFixedPriceShowsAsALadderPrice)
{
    TSingleOddsFrame frame;
    TPriceIdent price;
    price.SetPriceKind(pkFixedPrice);
    price.SetFixedPrice(2.03);
    frame.DataToCtrls(price);
    const double shown = frame.edOdds()->Edit1()->text().toDouble();
    // The tolerance allows a step of one hundredth either way, so the test does not depend on
    // which neighbour is taken.
    EXPECT_NEAR(shown, 2.03, 0.011);
    // Rounding a price that is already valid changes nothing, so this holds only for a price on
    // the ladder.
    EXPECT_DOUBLE_EQ(RoundToValidOdds(shown), shown)
        << frame.edOdds()->Edit1()->text().toStdString();
    TPriceIdent saved;
    frame.CtrlsToData(saved);
    EXPECT_DOUBLE_EQ(saved.FixedPrice(), shown);
}

// Loading stays silent, while typing and choosing are reported, including changes made in the
// nested offset frame.
TEST(TSingleOddsFrame, UserEditsFireOnChangeAndTheExpressionIsSavedTrimmed)
{
    TSingleOddsFrame frame;
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    TPriceIdent price;
    price.SetPriceKind(pkSelExpr);
    price.SetSelExpr(QStringLiteral("LTP"));
    frame.DataToCtrls(price);
    frame.show();
    EXPECT_EQ(changes, 0);
    frame.edSelExpr()->setFocus();
    // Puts the cursor at the end without selecting, so that the typing adds to "LTP" and does not
    // replace it.
    frame.edSelExpr()->end(false);
    QTest::keyClicks(frame.edSelExpr(), QStringLiteral(" * 2  "));
    // One report for each of the six characters typed, counting the spaces.
    EXPECT_EQ(changes, 6);
    TPriceIdent saved;
    frame.CtrlsToData(saved);
    // The two spaces at the end are dropped, while those inside the expression stay.
    EXPECT_EQ(saved.SelExpr(), QStringLiteral("LTP * 2"));

    // The offset's inputs report too.
    ChooseItem(frame.cbOddsType(), pkLTP);
    // Choosing the kind has reported too, so counting starts afresh for the offset.
    changes = 0;
    ChooseItem(frame.edOffset()->cbSign(), osMinus);
    EXPECT_EQ(changes, 1);
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.PriceKind(), pkLTP);
    EXPECT_EQ(saved.Offset()->Sign(), osMinus);
}

// The left pane is exactly as wide as its visible lists need, and the details follow without a gap
// other than their own margin.
TEST(TSingleOddsFrame, TheKindsInputsStartAMarginAfterTheVisibleLists)
{
    TSingleOddsFrame frame;
    frame.resize(800, 60);
    frame.show();
    const int margin = frame.plDetails()->layout()->contentsMargins().left();
    EXPECT_EQ(margin, 8);
    // One kind without a clarifier list, one with the short list, one with the long list and the
    // expression, so the width changes from pass to pass.
    for (const TPriceKind kind : {pkBackPrice, pkUBBOdds, pkMBBOdds, pkSelExpr}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TPriceIdent price;
        price.SetPriceKind(kind);
        frame.DataToCtrls(price);
        QApplication::processEvents();
        // Qt postpones layout work, so both layouts are brought up to date, the outer one first,
        // before positions are read.
        frame.layout()->activate();
        frame.plLeftPane()->layout()->activate();
        // The clarifier list ends the pane when it is shown, otherwise the kind list does. The
        // cast gives both branches the same type.
        QWidget* last = frame.cbBetClarifier()->isHidden()
            ? static_cast<QWidget*>(frame.cbOddsType())
            : frame.cbBetClarifier();
        const int lastRight = last->geometry().right();
        // QRect::right() is the last pixel inside, x + width - 1: a list at 0 that is 100 wide has
        // its right at 99, and the pane is then 100 wide.
        EXPECT_EQ(frame.plLeftPane()->width(), lastRight + 1);
        EXPECT_EQ(frame.plDetails()->x(), frame.plLeftPane()->geometry().right() + 1);
    }
}

// This list has no fixed price and no expression, so its kinds run from 0 to 12. From 9 on they
// refer to bets, and from 11 on to matched ones.
TEST(TPriceKind2Frame, TheClarifierFollowsTheKindAndTheFrameItsLists)
{
    TPriceKind2Frame frame;
    ASSERT_EQ(frame.cbOddsType()->count(), 13);
    EXPECT_EQ(frame.cbOddsType()->itemText(0), QStringLiteral("Best Back Odds"));
    EXPECT_EQ(frame.cbOddsType()->itemText(12), QStringLiteral("Matched Lay Bet's Odds"));
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    for (int kind = 0; kind <= 12; ++kind) {
        SCOPED_TRACE(kind);
        // The same clarifier is loaded for each kind; it is in both lists, so it can be chosen at
        // its different positions.
        frame.DataToCtrls(static_cast<TPriceKind2>(kind), bcMinOdds);
        EXPECT_EQ(!frame.cbBetClarifier()->isHidden(), kind >= 9);
        EXPECT_EQ(
            ComboItems(frame.cbBetClarifier()), kind >= 11 ? kSixClarifiers : kFourClarifiers);
        if (kind >= 9) {
            EXPECT_EQ(frame.cbBetClarifier()->currentText(), QStringLiteral("Min Odds"));
        }
    }
    EXPECT_EQ(changes, 0) << "loading fires no change";

    // This kind has no clarifier, so the bcMaxOdds given here does not reach the hidden list,
    // which keeps "Min Odds" from the loop.
    frame.DataToCtrls(TPriceKind2::pkLTP, bcMaxOdds);
    frame.show();
    // The width without the clarifier list, for comparison once it appears.
    const int narrow = frame.sizeHint().width();
    ChooseItem(frame.cbOddsType(), static_cast<int>(TPriceKind2::pkULBOdds));
    EXPECT_EQ(changes, 1);
    EXPECT_GT(frame.sizeHint().width(), narrow);
    // The choice left from the loop comes back into view, not the bcMaxOdds passed with the last
    // load.
    EXPECT_EQ(frame.cbBetClarifier()->currentText(), QStringLiteral("Min Odds"));
    // Position 1 of the short list is "Max Odds".
    ChooseItem(frame.cbBetClarifier(), 1);
    EXPECT_EQ(changes, 2);
    TPriceKind2 kind = TPriceKind2::pkBack;
    TBetClarifier clarifier = bcMaxBetRefId;
    frame.CtrlsToData(kind, clarifier);
    EXPECT_EQ(kind, TPriceKind2::pkULBOdds);
    EXPECT_EQ(clarifier, bcMaxOdds);
}

// For a kind that refers to no bet, saving writes the kind and leaves the target's clarifier
// untouched, whatever was loaded.
TEST(TPriceKind2Frame, AKindWithoutBetsLeavesTheClarifierAlone)
{
    TPriceKind2Frame frame;
    frame.DataToCtrls(TPriceKind2::pkLTP, bcMinOdds);
    TPriceKind2 kind = TPriceKind2::pkBack;
    TBetClarifier clarifier = bcMaxOdds;
    frame.CtrlsToData(kind, clarifier);
    EXPECT_EQ(kind, TPriceKind2::pkLTP);
    EXPECT_EQ(clarifier, bcMaxOdds);

    // The same rule seen from the row that contains the kind frame: bcMinBetRefId was loaded, yet
    // the target keeps bcMinOdds.
    TSingleOddsFrame2 row;
    TPriceIdent2 price;
    price.SetPriceKind2(TPriceKind2::pkLTP);
    price.SetBetClarifier(bcMinBetRefId);
    row.DataToCtrls(price);
    TPriceIdent2 saved;
    saved.SetBetClarifier(bcMinOdds);
    row.CtrlsToData(saved);
    EXPECT_EQ(saved.PriceKind2(), TPriceKind2::pkLTP);
    EXPECT_EQ(saved.BetClarifier(), bcMinOdds);
}

// Changes in the nested kind and offset frames come out through the row's one OnChange, and the
// row moves its parts when the kind frame changes its width.
TEST(TSingleOddsFrame2, LoadsQuietlyAndReportsUserChanges)
{
    TSingleOddsFrame2 row;
    int changes = 0;
    row.OnChange = [&](QWidget*) { ++changes; };
    TPriceIdent2 price;
    price.SetPriceKind2(TPriceKind2::pkMBBOdds);
    price.SetBetClarifier(bcMinTimeMatched);
    price.Offset()->SetSign(osMinus);
    price.Offset()->SetValue(2);
    price.Offset()->SetKind(okOdds);
    row.DataToCtrls(price);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(row.PriceKind2Frame1()->cbBetClarifier()->currentText(),
        QStringLiteral("Min Time Matched"));
    EXPECT_EQ(row.edOffset()->cbKind()->currentText(), QStringLiteral("odds"));

    row.resize(900, 40);
    row.show();
    QApplication::processEvents();
    // The line and the offset follow the kind frame's right edge.
    const int gap = row.plBevel()->x() - row.PriceKind2Frame1()->geometry().right();
    // The new kind has no clarifier, so the kind frame becomes narrower and what stands to its
    // right has to move along.
    ChooseItem(row.PriceKind2Frame1()->cbOddsType(), static_cast<int>(TPriceKind2::pkBack));
    EXPECT_EQ(changes, 1);
    // Brings the positions up to date before they are compared.
    row.layout()->activate();
    EXPECT_EQ(row.plBevel()->x() - row.PriceKind2Frame1()->geometry().right(), gap);
    EXPECT_GT(row.edOffset()->x(), row.plBevel()->geometry().right());
    ChooseItem(row.edOffset()->cbKind(), okTicks);
    EXPECT_EQ(changes, 2);

    TPriceIdent2 saved;
    row.CtrlsToData(saved);
    EXPECT_EQ(saved.PriceKind2(), TPriceKind2::pkBack);
    // The sign and the size 2 were not touched after loading, so they come back as they were,
    // beside the changed kind and unit.
    EXPECT_EQ(saved.Offset()->Sign(), osMinus);
    EXPECT_EQ(saved.Offset()->Value(), 2);
    EXPECT_EQ(saved.Offset()->Kind(), okTicks);
}

// The frame's height follows the lowest visible part: the group box at first, then the upper limit
// of a range, then the single price.
TEST(TBetOddsFrame, ARangeShowsFromAndToAndTheFrameGrowsToTheBottomOfTo)
{
    TBetOddsFrame frame;
    // Only the width is set; the height is the frame's own affair.
    frame.resize(700, frame.height());
    int changes = 0;
    frame.OnChange = [&](QWidget*) { ++changes; };
    EXPECT_EQ(frame.piSingleOdds()->gbPrice()->title(), QStringLiteral("At"));
    EXPECT_EQ(frame.piFrom()->gbPrice()->title(), QStringLiteral("From"));
    EXPECT_EQ(frame.piTo()->gbPrice()->title(), QStringLiteral("To"));
    frame.show();
    QApplication::processEvents();
    EXPECT_TRUE(frame.piSingleOdds()->isHidden());
    // bottom() is the last pixel inside, so one is added to get a height.
    EXPECT_EQ(frame.height(), frame.gbOdds()->geometry().bottom() + 1);

    TPriceIdentOptional3 odds;
    odds.SetPriceKind(pk3OddsRange);
    odds.FromPrice()->SetFixedPrice(2);
    odds.ToPrice()->SetFixedPrice(3);
    frame.DataToCtrls(odds);
    // Checking the kind's button lays out and reports, loading or not.
    EXPECT_GE(changes, 1);
    QApplication::processEvents();
    EXPECT_FALSE(frame.piFrom()->isHidden());
    EXPECT_FALSE(frame.piTo()->isHidden());
    EXPECT_TRUE(frame.piSingleOdds()->isHidden());
    EXPECT_EQ(frame.height(), frame.piTo()->geometry().bottom() + 1);
    EXPECT_EQ(frame.piTo()->width(), frame.width());
    EXPECT_EQ(frame.gbOdds()->width(), frame.width());

    // Loading may have reported, so the count starts again at the user's click.
    changes = 0;
    ClickButton(frame.rbSingleOdds());
    QApplication::processEvents();
    // One report, although the click also switches the range button off.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(frame.piSingleOdds()->isHidden());
    EXPECT_TRUE(frame.piTo()->isHidden());
    EXPECT_EQ(frame.height(), frame.piSingleOdds()->geometry().bottom() + 1);

    // An edit inside a price reports through the frame.
    ChooseItem(frame.piSingleOdds()->SingleOddsFrame1()->cbOddsType(), pkLayPrice);
    // The count runs on from the click before it, so 2 means one report for this choice.
    EXPECT_EQ(changes, 2);
    TPriceIdentOptional3 saved;
    frame.CtrlsToData(saved);
    EXPECT_EQ(saved.PriceKind(), pk3SingleOdds);
    EXPECT_EQ(saved.SinglePrice()->PriceKind(), pkLayPrice);
    // Every price is saved whatever the kind.
    EXPECT_DOUBLE_EQ(saved.FromPrice()->FixedPrice(), 2);
    EXPECT_DOUBLE_EQ(saved.ToPrice()->FixedPrice(), 3);
}
