/*
 * Drives the selection chooser and the market chooser as a user would and checks the round trip
 * between a stored identifier and the controls. DataToCtrls fills a frame, picks and key clicks
 * edit it, and CtrlsToData writes the result into another identifier for comparison. The
 * shown-frame helpers count OnChange calls, which separates a fill, expected to stay silent, from
 * an edit. The market chooser also takes its list of types from a look-up task that is still
 * running when DataToCtrls returns, so the last tests either wait for the answer or destroy the
 * frame first.
 */
#include <tests/ui/automation/chooser_fixture.h>

#include <automation/rule_idents.h>
#include <model/account_currency.h>
#include <ui/automation/fr_market_selector.h>
#include <ui/automation/fr_selection.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_int_edit.h>

#include <market/market_types_cache.h>
#include <tests/support/test_support.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

const QString NotSelected = QStringLiteral("(not selected)");

// A selection chooser shown on its own, counting its OnChange.
struct TShownSelectionFrame {
    // The handler is attached last, so nothing raised by resizing or showing is counted. It
    // captures this, so the object must stay where it was built and not be copied or moved.
    TShownSelectionFrame()
    {
        Frame.resize(520, 140);
        Frame.show();
        Frame.OnChange = [this](TSelectionFrame*) { ++Changes; };
    }
    TSelectionFrame Frame;
    int Changes = 0;
};

// A new identifier of that kind (owned by nobody).
std::unique_ptr<TSelectionIdent> NewIdent(TIdentKind kind)
{
    // The sort directions are left as the constructor sets them; the test of volume and price
    // orders relies on those defaults.
    auto ident = std::make_unique<TSelectionIdent>();
    ident->SetIdentKind(kind);
    ident->SetRow(1);
    ident->SetPos(1);
    return ident;
}

} // namespace

TEST(TSelectionFrame, ListsTheMarketsRunnersAndFindsANameInAnyLetterCase)
{
    // Declared before the frame, so the market is destroyed after the frame that was handed a raw
    // pointer to it.
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    TShownSelectionFrame shown;
    const auto owned = NewIdent(ikByName);
    TSelectionIdent& ident = *owned;
    // Differs from the market's "Bravo" in letter case alone, so an exact comparison would treat
    // it as a runner the market lacks.
    ident.SetName(QStringLiteral("bRAVO"));
    shown.Frame.DataToCtrls(setup.Market.get(), ident);

    QComboBox* list = shown.Frame.cbSelection();
    EXPECT_EQ(ComboItems(list),
        (QStringList {NotSelected, QStringLiteral("Alpha"), QStringLiteral("Bravo"),
            QStringLiteral("Charlie")}));
    EXPECT_EQ(list->currentText(), QStringLiteral("Bravo"));
    // Index 2 is Bravo, because "(not selected)" takes index 0 and Alpha index 1.
    EXPECT_EQ(list->itemData(2, TSelectionFrame::SelectionIdRole).toInt(), 102);
    EXPECT_EQ(list->itemData(2, TSelectionFrame::HandicapRole).toDouble(), 0.0);
    EXPECT_EQ(shown.Frame.plPanels()->currentWidget(), shown.Frame.plByName());
    EXPECT_EQ(shown.Changes, 0) << "filling is no change";

    // Saved as the market spells it.
    TSelectionIdent written;
    shown.Frame.CtrlsToData(written);
    EXPECT_EQ(written.Name(), QStringLiteral("Bravo"));

    // The user picks another runner.
    ChooseItem(list, QStringLiteral("Charlie"));
    // Bravo to Charlie is a move from index 2 to index 3, a single step and so a single change.
    EXPECT_EQ(shown.Changes, 1);
    shown.Frame.CtrlsToData(written);
    EXPECT_EQ(written.Name(), QStringLiteral("Charlie"));
}

TEST(TSelectionFrame, AStoredNameTheMarketLacksIsKeptUntilAnotherIsPicked)
{
    const TRuleFrameSetup setup = MakeRuleFrameSetup();
    const QString marked = QStringLiteral("Zulu (not in this market)");
    // The marked name stands right after "(not selected)" and before the market's own runners.
    // Without a market those two entries are the whole list.
    const struct {
        const char* what;
        TReadOnlyMarket* market;
        QStringList items;
    } cases[] = {
        {"no market", nullptr, {NotSelected, marked}},
        {"a market without it", setup.Market.get(),
            {NotSelected, marked, QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}},
    };
    for (const auto& c : cases) {
        TShownSelectionFrame shown;
        const auto owned = NewIdent(ikByName);
        owned->SetName(QStringLiteral("Zulu"));
        shown.Frame.DataToCtrls(c.market, *owned);
        QComboBox* list = shown.Frame.cbSelection();
        EXPECT_EQ(ComboItems(list), c.items) << c.what;
        EXPECT_EQ(list->currentText(), marked) << c.what;
        EXPECT_EQ(shown.Changes, 0) << c.what;
        // Saved unchanged when the user chose nothing else.
        TSelectionIdent written;
        // The list shows "Zulu (not in this market)", but the mark is for display only: writing
        // must give back the bare "Zulu", or each save and refill would lengthen the name.
        shown.Frame.CtrlsToData(written);
        EXPECT_EQ(written.Name(), QStringLiteral("Zulu")) << c.what;
        // The same through another fill, as a change of market refills it.
        shown.Frame.DataToCtrls(c.market, written);
        shown.Frame.CtrlsToData(written);
        EXPECT_EQ(written.Name(), QStringLiteral("Zulu")) << c.what;

        // Picking "(not selected)" clears it; another runner replaces it.
        ChooseItem(list, NotSelected);
        shown.Frame.CtrlsToData(written);
        EXPECT_EQ(written.Name(), QString()) << c.what;
        // Without a market the list holds no other runner to pick.
        if (c.market) {
            ChooseItem(list, QStringLiteral("Bravo"));
            shown.Frame.CtrlsToData(written);
            EXPECT_EQ(written.Name(), QStringLiteral("Bravo"));
        }
    }
    // No stored name: nothing is marked.
    TShownSelectionFrame shown;
    // The temporary identifier dies at the end of this statement, so whatever the frame shows or
    // writes later must come from its own copy.
    shown.Frame.DataToCtrls(nullptr, *NewIdent(ikByName));
    EXPECT_EQ(ComboItems(shown.Frame.cbSelection()), QStringList {NotSelected});
}

TEST(TSelectionFrame, EachKindShowsItsPanelAndLabels)
{
    // Panel points to the getter of the panel expected on top. A null PosLabel skips the label and
    // sort checks, so SortShown counts only in rows that have a label.
    struct TCase {
        TIdentKind Kind;
        QWidget* (TSelectionFrame::*Panel)() const;
        bool SortShown;
        const char* PosLabel;
    };
    // The position kinds share one panel. Stall draw and saddlecloth relabel it and hide the sort
    // order, while the other position kinds keep both sort controls visible.
    const TCase cases[] = {
        {ikByName, &TSelectionFrame::plByName, true, nullptr},
        {ikAtRuntime, &TSelectionFrame::plAtRuntime, true, nullptr},
        {ikByRow, &TSelectionFrame::plByRow, true, nullptr},
        {ikLastBetSelection, &TSelectionFrame::plByLastBet, true, nullptr},
        {ikByPos, &TSelectionFrame::plByPos, true, "Position"},
        {ikByPosLTP, &TSelectionFrame::plByPos, true, "Position"},
        {ikByPosActualSP, &TSelectionFrame::plByPos, true, "Position"},
        {ikByStallDraw, &TSelectionFrame::plByPos, false, "Stall Draw Number"},
        {ikBySaddlecloth, &TSelectionFrame::plByPos, false, "Saddlecloth Number"},
        {ikAll, &TSelectionFrame::plAll, true, nullptr},
        {ikFromVar, &TSelectionFrame::plFromVar, true, nullptr},
    };
    TShownSelectionFrame shown;
    TSelectionFrame& frame = shown.Frame;
    // The table covers 11 of these 15 kinds.
    EXPECT_EQ(frame.cbChooseBy()->count(), 15);
    EXPECT_EQ(frame.cbChooseBy()->itemText(12), QStringLiteral("By Saddlecloth No."));
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Kind));
        // Chosen by the user, from the first kind on.
        frame.DataToCtrls(nullptr, *NewIdent(ikByName));
        // The kind's numeric value serves as the list index, so the order of the list must follow
        // the enum. Adding or moving an entry in just one of them would select the wrong kind.
        ChooseItem(frame.cbChooseBy(), frame.cbChooseBy()->itemText(c.Kind));
        EXPECT_EQ(frame.plPanels()->currentWidget(), (frame.*c.Panel)());
        if (c.PosLabel) {
            EXPECT_EQ(frame.lbPosName()->text(), QLatin1String(c.PosLabel));
            // isVisible is true only when all parent widgets are shown too, which is why the
            // helper shows the frame.
            EXPECT_EQ(frame.cbSortPos()->isVisible(), c.SortShown);
            EXPECT_EQ(frame.lbSortPos()->isVisible(), c.SortShown);
        }
        TSelectionIdent written;
        frame.CtrlsToData(written);
        EXPECT_EQ(written.IdentKind(), c.Kind);
    }
}

TEST(TSelectionFrame, VolumeAndPriceOrdersKeepTheirOwnDirections)
{
    TShownSelectionFrame shown;
    TSelectionFrame& frame = shown.Frame;
    // A new identifier counts prices from the lowest and volumes from the
    // highest.
    frame.DataToCtrls(nullptr, *NewIdent(ikByPosVol));
    // With no direction set by the test, each order starts from its own default: volume
    // descending, back odds ascending.
    EXPECT_EQ(frame.cbSortPos()->currentText(), QStringLiteral("Descending"));
    frame.DataToCtrls(nullptr, *NewIdent(ikByPos));
    EXPECT_EQ(frame.cbSortPos()->currentText(), QStringLiteral("Ascending"));

    // The back-odds order turned round; then the volume order shows its own.
    ChooseItem(frame.cbSortPos(), QStringLiteral("Descending"));
    ChooseItem(frame.cbChooseBy(), QStringLiteral("By Position (Volume)"));
    // This Descending is the volume order's own default, not the one just picked for back odds.
    // Turning volume to Ascending and switching back and forth then proves that the two are held
    // apart.
    EXPECT_EQ(frame.cbSortPos()->currentText(), QStringLiteral("Descending"));
    ChooseItem(frame.cbSortPos(), QStringLiteral("Ascending"));
    ChooseItem(frame.cbChooseBy(), QStringLiteral("By Position (Back Odds)"));
    EXPECT_EQ(frame.cbSortPos()->currentText(), QStringLiteral("Descending"));
    ChooseItem(frame.cbChooseBy(), QStringLiteral("By Position (Volume)"));
    EXPECT_EQ(frame.cbSortPos()->currentText(), QStringLiteral("Ascending"));
    // Each arrow key is an edit of its own.
    EXPECT_GE(shown.Changes, 5);

    TSelectionIdent written;
    frame.CtrlsToData(written);
    // The flags have opposite senses: VolSortAsc is true for ascending volume, SortDesc for
    // descending price. Back odds still stand at Descending in the frame, yet SortDesc is written
    // false because volume is the chosen kind.
    EXPECT_TRUE(written.VolSortAsc());
    EXPECT_FALSE(written.SortDesc());
    ChooseItem(frame.cbChooseBy(), QStringLiteral("By Position (Back Odds)"));
    frame.CtrlsToData(written);
    EXPECT_TRUE(written.SortDesc());
    // The same object held true from the previous write, so CtrlsToData must actively clear the
    // direction of the order that is not chosen.
    EXPECT_FALSE(written.VolSortAsc());
}

TEST(TSelectionFrame, WritesEveryFieldAndFillsWithoutChanges)
{
    TShownSelectionFrame shown;
    TSelectionFrame& frame = shown.Frame;
    const auto owned = NewIdent(ikFromVar);
    TSelectionIdent& ident = *owned;
    // Row and position differ from the 1 that NewIdent sets and from each other, so a field left
    // out or swapped with another shows up.
    ident.SetRow(7);
    ident.SetPos(3);
    ident.SetSortDesc(true);
    ident.SetLastBetType(lbtLay);
    ident.SetLastBetStatus(lbsUnmatched);
    ident.SetVarName(QStringLiteral("Pick"));
    frame.DataToCtrls(nullptr, ident);
    EXPECT_EQ(shown.Changes, 0);
    // SortDesc drives the row order's list as well as the position order's.
    EXPECT_EQ(frame.cbSortRow()->currentText(), QStringLiteral("Descending"));

    // Typed behind the stored "Pick", this makes "Picked " with a trailing space, which writing
    // removes.
    QTest::keyClicks(frame.edVarName(), QStringLiteral("ed "));
    TSelectionIdent written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.IdentKind(), ikFromVar);
    // Row, position and last-bet values belong to panels hidden for this kind, yet they are
    // written too, so switching the kind does not lose them.
    EXPECT_EQ(written.Row(), 7);
    EXPECT_EQ(written.Pos(), 3);
    EXPECT_TRUE(written.SortDesc());
    EXPECT_EQ(written.LastBetType(), lbtLay);
    EXPECT_EQ(written.LastBetStatus(), lbsUnmatched);
    EXPECT_EQ(written.VarName(), QStringLiteral("Picked")) << "trimmed";

    // The variable is kept for its own kind only.
    ChooseItem(frame.cbChooseBy(), QStringLiteral("By Last Bet"));
    ChooseItem(frame.cbBetStatus(), QStringLiteral("Matched"));
    frame.CtrlsToData(written);
    // The object still held "Picked" from the earlier write, so an empty name means CtrlsToData
    // cleared it.
    EXPECT_EQ(written.VarName(), QString());
    EXPECT_EQ(written.LastBetStatus(), lbsMatched);
    EXPECT_GE(shown.Changes, 2);
}

TEST(TSelectionFrame, DisablingGreysTheInputs)
{
    TShownSelectionFrame shown;
    TSelectionFrame& frame = shown.Frame;
    frame.setEnabled(false);
    EXPECT_FALSE(frame.cbChooseBy()->isEnabled());
    // Qt passes the disabled state down to child widgets, so the inner edit is checked rather than
    // its container.
    EXPECT_FALSE(frame.edSelectionPos()->Edit1()->isEnabled());
    // Disabling a widget does not change its palette, so the frame has to set the disabled field
    // colour to the button colour itself.
    EXPECT_EQ(frame.cbSelection()->palette().color(QPalette::Disabled, QPalette::Base),
        frame.cbSelection()->palette().color(QPalette::Button));
    frame.setEnabled(true);
    EXPECT_TRUE(frame.cbSelection()->isEnabled());
    EXPECT_TRUE(frame.edRow()->Edit1()->isEnabled());
}

// ---- the market chooser ----------------------------------------------------

namespace {

std::unique_ptr<TMarketIdent> NewMarketIdent(TMarketIdentKind kind, const char* type)
{
    auto ident = std::make_unique<TMarketIdent>();
    ident->SetIdentKind(kind);
    // An empty string stands for no stored type, which the frame shows as "(NONE)".
    ident->SetOtherMarketType(QString::fromLatin1(type));
    return ident;
}

struct TShownMarketSelector {
    TShownMarketSelector()
    {
        Frame.resize(520, 70);
        Frame.show();
        // Attached after showing and bound to this object's address, as in the selection helper.
        Frame.OnChange = [this](TMarketSelectorFrame*) { ++Changes; };
    }
    TMarketSelectorFrame Frame;
    int Changes = 0;
};

} // namespace

TEST(TMarketSelectorFrame, WithoutAMarketTheStoredChoiceStaysButCannotChange)
{
    TShownMarketSelector shown;
    TMarketSelectorFrame& frame = shown.Frame;
    frame.DataToCtrls(nullptr, *NewMarketIdent(mikOther, "MATCH_ODDS"));
    EXPECT_FALSE(frame.IsRefreshing());
    EXPECT_TRUE(frame.rbOther()->isChecked());
    EXPECT_FALSE(frame.rbOther()->isEnabled());
    EXPECT_FALSE(frame.cbMarketType()->isEnabled());
    // lineEdit() returns null for a combo box that is not editable, so this line also depends on
    // the list accepting typed text.
    EXPECT_TRUE(frame.cbMarketType()->lineEdit()->isReadOnly());
    EXPECT_EQ(frame.cbMarketType()->currentText(), QStringLiteral("MATCH_ODDS"));
    EXPECT_EQ(shown.Changes, 0);

    TMarketIdent written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.IdentKind(), mikOther);
    EXPECT_EQ(written.OtherMarketType(), QStringLiteral("MATCH_ODDS"));

    frame.DataToCtrls(nullptr, *NewMarketIdent(mikDefault, ""));
    // The caption is for display only: an empty type appears as "(NONE)" and is written back as an
    // empty string, replacing the MATCH_ODDS left in the object by the write before.
    EXPECT_EQ(frame.cbMarketType()->currentText(), QStringLiteral("(NONE)"));
    frame.CtrlsToData(written);
    EXPECT_EQ(written.IdentKind(), mikDefault);
    EXPECT_EQ(written.OtherMarketType(), QString());
}

TEST(TMarketSelectorFrame, ATextInNoListIsRefused)
{
    TMarketSelectorFrame frame;
    frame.DataToCtrls(nullptr, *NewMarketIdent(mikOther, "MATCH_ODDS"));
    // Setting the text from code works even when the line edit is read-only, which blocks only the
    // user's typing.
    frame.cbMarketType()->setEditText(QStringLiteral("TOTAL_GOALS"));
    TMarketIdent written;
    try {
        frame.CtrlsToData(written);
        // FAIL records the failure and returns from the test, so the check after the catch block
        // runs only when the error was thrown.
        FAIL() << "no error";
    } catch (const EMarketSelectorError& error) {
        EXPECT_EQ(error.Message(),
            QString::fromLatin1(SUnknownMarketType).arg(QStringLiteral("TOTAL_GOALS")));
    }
    // The error leaves the target partly written, with the new kind but without the type. A caller
    // that must keep the old values has to write into a copy.
    EXPECT_EQ(written.IdentKind(), mikOther) << "the kind is written first";
}

using TMarketSelectorDouble = TChooserTest;

TEST_F(TMarketSelectorDouble, TheEventsTypesComeFromTheExchange)
{
    TShownMarketSelector shown;
    TMarketSelectorFrame& frame = shown.Frame;
    frame.DataToCtrls(Setup.Market.get(), *NewMarketIdent(mikOther, "MATCH_ODDS"));
    // Before the answer the stored type is kept as it is.
    ASSERT_TRUE(frame.IsRefreshing());
    // While the look-up runs the choice is locked, just as it is without a market, but the stored
    // kind stays checked.
    EXPECT_FALSE(frame.rbOther()->isEnabled());
    EXPECT_TRUE(frame.rbOther()->isChecked());
    TMarketIdent written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.OtherMarketType(), QStringLiteral("MATCH_ODDS"));

    // qWaitFor processes events while it polls, which lets the answer reach the frame; a plain
    // sleep would not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.IsRefreshing(); }, 10000));
    EXPECT_EQ(ComboItems(frame.cbMarketType()),
        (QStringList {QStringLiteral("(NONE)"), QStringLiteral("ASIAN_HANDICAP"),
            QStringLiteral("CORRECT_SCORE"), QStringLiteral("MATCH_ODDS"),
            QStringLiteral("OVER_UNDER_25")}));
    EXPECT_EQ(frame.cbMarketType()->currentText(), QStringLiteral("MATCH_ODDS"));
    EXPECT_TRUE(frame.rbOther()->isEnabled());
    EXPECT_TRUE(frame.cbMarketType()->isEnabled());
    EXPECT_EQ(shown.Changes, 0) << "the list's arrival is no change";

    ChooseItem(frame.cbMarketType(), QStringLiteral("CORRECT_SCORE"));
    // MATCH_ODDS at index 3 to CORRECT_SCORE at index 2 is one step.
    EXPECT_EQ(shown.Changes, 1);
    frame.CtrlsToData(written);
    EXPECT_EQ(written.OtherMarketType(), QStringLiteral("CORRECT_SCORE"));
    ChooseItem(frame.cbMarketType(), QStringLiteral("(NONE)"));
    frame.CtrlsToData(written);
    EXPECT_EQ(written.OtherMarketType(), QString());

    // From index 2 to "(NONE)" at index 0 adds two changes to the one before, 1 + 2 = 3.
    EXPECT_EQ(shown.Changes, 3) << "two steps up";

    // "Default" greys the list and tells.
    ClickButton(frame.rbDefault());
    EXPECT_EQ(shown.Changes, 4);
    EXPECT_FALSE(frame.cbMarketType()->isEnabled());
    frame.CtrlsToData(written);
    EXPECT_EQ(written.IdentKind(), mikDefault);
}

TEST_F(TMarketSelectorDouble, AnAnswerAfterTheFrameWentReachesNobody)
{
    // Shares ownership of the task, so it can still be examined once the frame is gone.
    std::shared_ptr<TMarketTypesTask> task;
    {
        // The inner scope destroys the frame right after the look-up was started, without waiting
        // for its answer.
        TMarketSelectorFrame frame;
        frame.DataToCtrls(Setup.Market.get(), *NewMarketIdent(mikDefault, ""));
        task = frame.Task();
        ASSERT_TRUE(task);
    }
    // The frame's destruction has to cancel the task. Cancelling does not mean it has ended, so
    // the test then waits up to ten seconds for it to finish before running the queued events.
    EXPECT_TRUE(task->Cancelled());
    ASSERT_TRUE(task->WaitFor(10000));
    // Whatever the look-up queued runs now, into no frame.
    PumpEvents(50);
}
