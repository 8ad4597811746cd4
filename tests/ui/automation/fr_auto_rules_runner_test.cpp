/*
 * Runs the rules panel in running mode over one rule and checks how the user picks a runner for it
 * while it runs. The panel draws its own copy of the rule, so each test first sets up the running
 * rule and the market answers, then calls ShowPanel, which takes the copy. Pressing a runner link
 * starts a look-up on a worker task, and its answer opens a menu. The chosen runner has to arrive
 * both in the panel's copy and in the running rule, which the ident helpers read side by side.
 */
#include <ui/automation/fr_auto_rules.h>

#include <automation/actions/cancel_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <model/cancellable_task.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/runner_choice_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/my_list_box2.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

namespace {

// The running panel of a market view over the match's Match Odds (runners
// Alpha, Bravo, Charlie): one rule whose action and condition choose their
// runner at run time.
class RulesPanelRunnerChoice : public TChooserTest {
protected:
    // Action and condition start on different runners, Bravo and Alpha, so a test can tell which
    // of the two links a menu belongs to and which ident was written.
    void SetUp() override
    {
        TChooserTest::SetUp();
        RegisterRunnerChoiceClasses();
        Strategy = std::make_shared<TAutoStrategy>();
        Strategy->SetStrategyName(QStringLiteral("Running"));
        Strategy->SetDesignTime(false);
        Strategy->SetMarket(Setup.Market);
        auto rule = std::make_shared<TAutoRule>(0.0);
        rule->SetRuleName(QStringLiteral("Choose"));
        rule->SetEnabled(true);
        auto action = std::make_unique<TSelectionCancelBetsAction>();
        // The name and the runtime name are set separately although they agree here: choosing a
        // runner changes only the second, while "(none)" empties both.
        action->SelectionIdent()->SetIdentKind(ikAtRuntime);
        action->SelectionIdent()->SetName(QStringLiteral("Bravo"));
        action->SelectionIdent()->SetRuntimeName(QStringLiteral("Bravo"));
        rule->SetAction(std::move(action));
        auto condition = std::make_unique<TRunnerTestCondition>();
        condition->SelectionIdent()->SetIdentKind(ikAtRuntime);
        condition->SelectionIdent()->SetName(QStringLiteral("Alpha"));
        condition->SelectionIdent()->SetRuntimeName(QStringLiteral("Alpha"));
        rule->AddCondition(std::move(condition));
        // Joining the strategy is what puts the rule in its list, and this comes last, when action
        // and condition are in place. From here on both are reached through the rule, which took
        // them over.
        rule->SetStrategy(Strategy);
        rule->SetMarket(Setup.Market);
        Running = rule;
    }

    void TearDown() override
    {
        // The panel goes before the base fixture is taken down, so it does not outlive what that
        // fixture set up.
        Panel.reset();
        TChooserTest::TearDown();
    }

    // Runtime mode is set before UpdateView2 because the copy made there depends on the mode. The
    // function returns nothing since the ASSERT macros need a void function.
    void ShowPanel()
    {
        Panel = std::make_unique<TAutoRulesFrame>();
        Panel->SetRuntime(true);
        Panel->UpdateView2(Strategy);
        Panel->resize(480, 240);
        // Qt paints the header's lines on threads of its own, which the
        // thread checker cannot follow; the sections keep their widths.
        Panel->HeaderControl1->hide();
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
        // The link rectangles may come some time after the window is exposed, so the wait polls
        // until both are there. Link and OpenMenu depend on them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Panel->RectDataList().Count() == 2; }, 10000))
            << "the action's and the condition's runner are links";
    }

    // The running rule's action acts on that market type of the event.
    void ActOnOtherMarket(const QString& marketType)
    {
        // The cast holds because SetUp gave the rule a selection action. Call this before
        // ShowPanel, or the panel's copy still has the old market.
        auto* action = static_cast<TSelectionAction*>(Running->Action());
        action->MarketIdent()->SetIdentKind(mikOther);
        action->MarketIdent()->SetOtherMarketType(marketType);
    }

    TSelectionIdent* RunningActionIdent() const
    {
        return static_cast<TSelectionAction*>(Running->Action())->SelectionIdent();
    }
    TSelectionIdent* RunningConditionIdent() const
    {
        return static_cast<TSelectionCondition*>(Running->GetCondition(0))->SelectionIdent();
    }
    // The same ident in the panel's copy. Entry 0 is the only one, as the strategy has a single
    // rule.
    TSelectionIdent* PanelActionIdent() const
    {
        return static_cast<TSelectionAction*>(Panel->Info(0)->FRule->Action())->SelectionIdent();
    }
    TSelectionIdent* PanelConditionIdent() const
    {
        return static_cast<TSelectionCondition*>(Panel->Info(0)->FRule->GetCondition(0))
            ->SelectionIdent();
    }

    // The link of the action ('A') or of the condition ('C').
    const TRectData* Link(QChar kind) const
    {
        // The result points into the panel's own list, so fetch it again after anything that may
        // rebuild the list. It is null when no link of that kind is drawn.
        for (int i = 0; i < Panel->RectDataList().Count(); ++i) {
            const TRectData& link = Panel->RectDataList().At(i);
            TRefParts parts;
            if (Panel->ParseRefString(link.Ref, parts) && parts.Kind == kind)
                return &link;
        }
        return nullptr;
    }

    // Presses the link and waits for the menu.
    void OpenMenu(QChar kind)
    {
        const TRectData* link = Link(kind);
        ASSERT_NE(link, nullptr);
        // Link rectangles are in viewport coordinates, so the click goes to the viewport. The 15
        // seconds leave room for a look-up that runs into the worker's three-second limit.
        QTest::mouseClick(Panel->lstRules->viewport(), Qt::LeftButton, {}, link->R.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Panel->pmSelections->isVisible(); }, 15000));
        EXPECT_EQ(BusyCursorLevel(), 0) << "the answer ends the busy cursor";
    }

    // Gives the texts as the menu holds them, with an ampersand in a name still doubled.
    QStringList Items() const
    {
        QStringList items;
        for (const QAction* item : Panel->pmSelections->actions())
            items.append(item->text());
        return items;
    }

    // An empty result means that no item is marked, which differs from a marked "(none)".
    QString Checked() const
    {
        for (const QAction* item : Panel->pmSelections->actions())
            if (item->isChecked())
                return item->text();
        return {};
    }

    // Clicks the menu item as the user does.
    void Choose(const QString& text)
    {
        for (QAction* item : Panel->pmSelections->actions()) {
            if (item->text() == text) {
                // The click goes to the item's place in the menu, so the menu must be open.
                // Waiting for it to close lets the caller check the rules at once.
                QTest::mouseClick(Panel->pmSelections, Qt::LeftButton, {},
                    Panel->pmSelections->actionGeometry(item).center());
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return !Panel->pmSelections->isVisible(); }, 5000));
                return;
            }
        }
        FAIL() << "no item " << text.toStdString();
    }

    // Running is the same object that Strategy holds, not a copy. Panel is a pointer so that a
    // test can close it half-way.
    std::shared_ptr<TAutoStrategy> Strategy;
    std::shared_ptr<TAutoRule> Running;
    std::unique_ptr<TAutoRulesFrame> Panel;
};

TEST_F(RulesPanelRunnerChoice, OwnMarketMenuMarksTheChoiceAndWritesBothRules)
{
    ShowPanel();
    OpenMenu(QLatin1Char('A'));
    EXPECT_EQ(Items(),
        QStringList({QStringLiteral("(none)"), QStringLiteral("Alpha"), QStringLiteral("Bravo"),
            QStringLiteral("Charlie")}));
    EXPECT_EQ(Checked(), QStringLiteral("Bravo"));
    // The menu is to open at the lower left corner of the link, which is turned into screen
    // coordinates for the comparison.
    const QPoint corner(Link(QLatin1Char('A'))->R.left(), Link(QLatin1Char('A'))->R.bottom());
    EXPECT_EQ(Panel->pmSelections->pos(), Panel->lstRules->viewport()->mapToGlobal(corner));

    Choose(QStringLiteral("Charlie"));
    EXPECT_EQ(PanelActionIdent()->RuntimeName(), QStringLiteral("Charlie"));
    EXPECT_EQ(RunningActionIdent()->RuntimeName(), QStringLiteral("Charlie"));
    EXPECT_EQ(RunningActionIdent()->Name(), QStringLiteral("Bravo")) << "a runner keeps the name";

    // The condition's "(none)" clears the choice and the stored name in both.
    OpenMenu(QLatin1Char('C'));
    EXPECT_EQ(Checked(), QStringLiteral("Alpha"));
    Choose(QStringLiteral("(none)"));
    for (const TSelectionIdent* ident : {PanelConditionIdent(), RunningConditionIdent()}) {
        EXPECT_EQ(ident->RuntimeName(), QString());
        EXPECT_EQ(ident->Name(), QString());
    }
    // Opening once more shows that the emptied names are read back as "(none)" and not as a menu
    // without a mark.
    OpenMenu(QLatin1Char('C'));
    EXPECT_EQ(Checked(), QStringLiteral("(none)"));
    Panel->pmSelections->hide();
}

TEST_F(RulesPanelRunnerChoice, AnAmpersandShowsOnceAndIsMatched)
{
    {
        // The write lock has its own block so that it is released before the panel reads the
        // runners. Runner 2 is Charlie, which becomes menu item 3 because "(none)" comes first.
        auto selections = Setup.Market->Selections().WriteLocked();
        static_cast<TContender*>(selections->at(2).get())->SetContenderName(QStringLiteral("A & B"));
    }
    ShowPanel();
    OpenMenu(QLatin1Char('A'));
    ASSERT_EQ(Items().value(3), QStringLiteral("A && B")) << "a doubled & is no mnemonic";
    EXPECT_EQ(Panel->pmSelections->actions().at(3)->iconText(), QStringLiteral("A & B"));
    // Choose compares menu texts and so needs the doubled form, while the rule must receive the
    // plain name.
    Choose(QStringLiteral("A && B"));
    EXPECT_EQ(RunningActionIdent()->RuntimeName(), QStringLiteral("A & B"));
    OpenMenu(QLatin1Char('A'));
    EXPECT_EQ(Checked(), QStringLiteral("A && B"));
    Panel->pmSelections->hide();
}

TEST_F(RulesPanelRunnerChoice, AnotherMarketOfTheEventListsItsRunners)
{
    Release(QStringLiteral("OVER_UNDER_25"), OverUnder);
    ActOnOtherMarket(QStringLiteral("OVER_UNDER_25"));
    ShowPanel();
    OpenMenu(QLatin1Char('A'));
    EXPECT_EQ(Items(),
        QStringList({QStringLiteral("(none)"), QStringLiteral("Under 2.5 Goals"),
            QStringLiteral("Over 2.5 Goals")}));
    EXPECT_EQ(Checked(), QStringLiteral("(none)")) << "Bravo runs in the other market only";
    Choose(QStringLiteral("Over 2.5 Goals"));
    EXPECT_EQ(RunningActionIdent()->RuntimeName(), QStringLiteral("Over 2.5 Goals"));
}

TEST_F(RulesPanelRunnerChoice, AMarketTypeTheEventLacksGivesOnlyNone)
{
    // The look-up never answers: the worker gives up after three seconds.
    Hold(QStringLiteral("CORRECT_SCORE"));
    ActOnOtherMarket(QStringLiteral("CORRECT_SCORE"));
    ShowPanel();
    // OpenMenu still succeeds: giving up counts as an answer with no runners, so the menu opens
    // with "(none)" alone.
    OpenMenu(QLatin1Char('A'));
    EXPECT_EQ(Items(), QStringList({QStringLiteral("(none)")}));
    EXPECT_EQ(Checked(), QStringLiteral("(none)"));
    // Choosing it finds no market and changes nothing.
    Choose(QStringLiteral("(none)"));
    EXPECT_EQ(RunningActionIdent()->Name(), QStringLiteral("Bravo"));
    EXPECT_EQ(RunningActionIdent()->RuntimeName(), QStringLiteral("Bravo"));
}

TEST_F(RulesPanelRunnerChoice, AClosedPanelDropsTheAnswer)
{
    Hold(QStringLiteral("CORRECT_SCORE"));
    ActOnOtherMarket(QStringLiteral("CORRECT_SCORE"));
    ShowPanel();
    // Pressed by hand, because OpenMenu would wait for a menu that is not to come while the answer
    // is held.
    QTest::mouseClick(
        Panel->lstRules->viewport(), Qt::LeftButton, {}, Link(QLatin1Char('A'))->R.center());
    ASSERT_TRUE(Panel->SelectionsLookupPending());
    EXPECT_EQ(BusyCursorLevel(), 1);
    // The task is shared, so the test can still wait for its end after the panel is gone.
    const std::shared_ptr<TCancellableTask> task = Panel->SelectionsTask();
    Panel.reset();
    EXPECT_EQ(BusyCursorLevel(), 0) << "closing ends the busy cursor";
    Release(QStringLiteral("CORRECT_SCORE"), CorrectScore);
    ASSERT_TRUE(task->WaitFor(15000));
    // The queued answer runs and finds nobody.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(BusyCursorLevel(), 0);
    EXPECT_EQ(RunningActionIdent()->RuntimeName(), QStringLiteral("Bravo"));
}

TEST_F(RulesPanelRunnerChoice, APressOutsideTheLinksChangesNothing)
{
    ShowPanel();
    // Three pixels in from the left and two up from the bottom is inside the entry but on neither
    // link.
    const QRect entry = Panel->lstRules->ItemRect(0);
    QTest::mouseClick(Panel->lstRules->viewport(), Qt::LeftButton, {},
        QPoint(entry.left() + 3, entry.bottom() - 2));
    EXPECT_FALSE(Panel->SelectionsLookupPending());
    EXPECT_FALSE(Panel->pmSelections->isVisible());
    EXPECT_EQ(BusyCursorLevel(), 0);
    EXPECT_EQ(Panel->RuleCompRef(), QString());
    EXPECT_EQ(RunningActionIdent()->Name(), QStringLiteral("Bravo"));
}

} // namespace
