/*
 * Checks the panel that lists a strategy's rules and lets the user add, edit, move, remove, copy
 * and paste them. The panel shows copies and writes confirmed changes back to the caller's
 * strategy, so the tests compare three things that must stay in step: the strategy, the panel's
 * StrCopy and the list entries. A test usually builds a strategy, hands it over with UpdateView2
 * and then acts through a method or the mouse. A callback takes the place of the rule editor and a
 * scoped handler answers message boxes. The palette, style sheet and clipboard belong to the whole
 * application, so tests share them.
 */
#include <ui/automation/fr_auto_rules.h>

#include <automation/actions/message_actions.h>
#include <automation/auto_rule.h>
#include <automation/auto_strategy.h>
#include <automation/conditions/linked_rule_conditions.h>
#include <model/component_stream.h>
#include <model/component_stream_forms.h>
#include <model/object_file.h>
#include <model/settings_store.h>
#include <tests/ui/automation/rule_frame_fixture.h>
#include <tests/ui/automation/rules_panel_fixture.h>
#include <ui/controls/color_helpers.h>
#include <ui/controls/message_dlg.h>
#include <ui/controls/my_list_box2.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

class AutoRulesFrame : public ::testing::Test {
protected:
    // The test framework calls this once before the suite's first test, so the classes are not
    // registered again for each test.
    static void SetUpTestSuite() { RegisterRulesPanelClasses(); }

    // Needed by tests that use the mouse or read pixels. The fixed size leaves free space below a
    // few entries, which some tests click on.
    void Show(TAutoRulesFrame& panel)
    {
        panel.resize(640, 400);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    // Lists the names in rule order, so one comparison checks both which rules are there and how
    // they are sorted.
    QStringList Names(const TAutoStrategy& strategy)
    {
        QStringList names;
        for (int i = 0; i < strategy.RuleCount(); ++i)
            names.append(strategy.GetRule(i)->RuleName());
        return names;
    }

    // Takes the position from the panel's own layout functions, so it follows the font and style
    // in use. The point is in viewport coordinates, and it is worked out even in running mode,
    // where no box is shown.
    QPoint CheckBoxCentre(TAutoRulesFrame& panel, int index)
    {
        return RuleCheckBoxRect(
            panel.EntryLayout(panel.lstRules->ItemRect(index)), RulesCheckBoxSize(panel.lstRules))
            .center();
    }
};

// How the binary stream writes texts.
QByteArray Utf16(const QString& text)
{
    // Low byte first: "L", U+004C, becomes 4C 00. A search for the plain one-byte text would
    // therefore miss a text in the stream.
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A stream of a rule holding a child of a class a rule does not take.
QByteArray RuleWithForeignChild()
{
    QByteArray out;
    const std::unique_ptr<TStreamSink> sink = MakeBinarySink(out);
    // An object is written as its header, its properties, EndProperties, its children and
    // EndObject. The strategy is begun before the rule is ended, which makes it the rule's child.
    sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TAutoRule"), -1});
    sink->PropertyValue(QStringLiteral("RuleName"), TStreamValue::String(QStringLiteral("Bad")));
    sink->EndProperties();
    sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TAutoStrategy"), -1});
    sink->EndProperties();
    sink->EndObject();
    sink->EndObject();
    return out;
}

// A rule with two action blocks, which no writer of ours makes.
QByteArray RuleWithTwoActions()
{
    QByteArray out;
    const std::unique_ptr<TStreamSink> sink = MakeBinarySink(out);
    sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TAutoRule"), -1});
    sink->PropertyValue(QStringLiteral("RuleName"), TStreamValue::String(QStringLiteral("Twice")));
    sink->EndProperties();
    // Both blocks are complete and of a class a rule does take, so only their number is wrong.
    for (const char* descr : {"first", "second"}) {
        sink->BeginObject({TChildKind::ckObject, {}, QStringLiteral("TPanelTestAction"), -1});
        sink->PropertyValue(QStringLiteral("Descr"), TStreamValue::String(QString::fromLatin1(descr)));
        sink->EndProperties();
        sink->EndObject();
    }
    sink->EndObject();
    return out;
}

} // namespace

// The looks carry a style sheet, under which a label does not take the
// colours its parent was given: the header strip's caption reads on its grey
// whatever the look's own text colour.
TEST_F(AutoRulesFrame, TheHeaderCaptionReadsOnItsStripUnderAStyleSheetLook)
{
    const QPalette before = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    // Puts the application's look back in its destructor, so the tests that follow get it even if
    // this one is left early.
    struct TRestore {
        QPalette Palette;
        QString Sheet;
        ~TRestore()
        {
            qApp->setStyleSheet(Sheet);
            QApplication::setPalette(Palette);
        }
    } restore {before, sheet};
    // One dark and one light text colour: whatever the strip's grey is, a caption that simply
    // followed the look would read badly with at least one of them.
    for (const QColor text : {QColor(0x1B, 0x24, 0x30), QColor(0xE6, 0xE9, 0xEE)}) {
        QPalette look = before;
        look.setColor(QPalette::WindowText, text);
        QApplication::setPalette(look);
        qApp->setStyleSheet(QStringLiteral("QToolTip { border: 1px solid #A7B0BC; }"));
        // The panel is made after the palette and the style sheet are set, so that it is built
        // under the look being tested.
        TAutoRulesFrame panel;
        panel.resize(400, 200);
        const QImage strip = panel.plAutoRulesHeader->grab().toImage();
        // The background is read two pixels from the right edge at half height, away from the
        // caption, which is searched for in the left half.
        const QColor background = strip.pixelColor(strip.width() - 2, strip.height() / 2);
        // A colour has the ratio 1 against itself, so this is the lowest start. The best pixel
        // counts because smoothed letter edges blend into the background and would pull down an
        // average.
        double best = 1;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width() / 2; ++x)
                best = std::max(best, ContrastRatio(strip.pixelColor(x, y), background));
        EXPECT_GE(best, 4.5) << text.name().toStdString();
    }
}

TEST_F(AutoRulesFrame, UpdateView2MirrorsTheStrategy)
{
    const auto strategy
        = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TAutoRulesFrame panel;
    EXPECT_EQ(panel.lbAutoRulesHeader->text(), QStringLiteral("Automation Rules"));
    EXPECT_EQ(panel.HeaderControl1->count(), 3);
    EXPECT_FALSE(panel.HeaderControl1->sectionsClickable());
    EXPECT_EQ(panel.HeaderControl1->model()->headerData(2, Qt::Horizontal).toString(),
        QStringLiteral("Condition(s)"));
    EXPECT_EQ(panel.lstRules->font().pointSize(), 8);

    panel.UpdateView2(strategy);
    ASSERT_EQ(panel.ItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each entry pairs the caller's rule, FOrigRule, with the panel's copy of it, FRule. The
        // two share an Id but must be different objects, or an unconfirmed edit would reach the
        // strategy.
        EXPECT_EQ(panel.Info(i)->FOrigRule, strategy->GetRule(i));
        EXPECT_EQ(panel.Info(i)->FRule->Id(), strategy->GetRule(i)->Id());
        EXPECT_NE(panel.Info(i)->FRule, strategy->GetRule(i));
    }
    EXPECT_EQ(panel.StrCopy()->Id(), strategy->Id());
    panel.SetSelectedIndex(1);
    panel.UpdateView2(strategy);
    EXPECT_EQ(panel.ItemCount(), 3);
    EXPECT_EQ(panel.SelectedIndex(), 1) << "a refresh keeps the selection";

    strategy->GetRule(1)->SetRuleName(QStringLiteral("B2"));
    panel.UpdateView2(strategy);
    EXPECT_EQ(panel.Info(1)->FRule->RuleName(), QStringLiteral("B2"));

    // Without a strategy the panel drops its copy as well as its entries, and no rule can be
    // added.
    panel.UpdateView2(nullptr);
    EXPECT_EQ(panel.ItemCount(), 0);
    EXPECT_EQ(panel.StrCopy(), nullptr);
    EXPECT_FALSE(panel.CanNewRule());
}

TEST_F(AutoRulesFrame, RunningModeCopiesRunState)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A")});
    strategy->GetRule(0)->SetExecCount(2);
    strategy->GetRule(0)->SetLastErrorMsg(QStringLiteral("no money"));
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    EXPECT_EQ(panel.Info(0)->FRule->ExecCount(), 0) << "editing mode shows settings only";
    panel.SetRuntime(true);
    // The first copy was made in editing mode without the run state, so the strategy is handed
    // over again after the mode has changed.
    panel.UpdateView2(strategy);
    EXPECT_EQ(panel.Info(0)->FRule->ExecCount(), 2);
    EXPECT_EQ(panel.Info(0)->FRule->LastErrorMsg(), QStringLiteral("no money"));
    // Four text lines plus three pixels: with a line height of 12 the entry would be 51 pixels
    // high.
    EXPECT_EQ(panel.lstRules->Items().Items(0)->ItemHeight(), 4 * panel.LineHeight() + 3)
        << "the error adds a line";
}

TEST_F(AutoRulesFrame, NewRuleNamesAndConfirmation)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("rule #1")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    QString offered;
    bool answer = false;
    // The callback captures by reference, so changing answer between the calls turns the same
    // editor from cancelling into confirming.
    panel.SetRuleEditor([&](TAutoRule* rule, bool isNew, QWidget*) {
        EXPECT_TRUE(isNew);
        EXPECT_TRUE(panel.InEdit());
        // The one rule already there plus the new one: it has joined a strategy before the editor
        // opens, so the editor can look at the other rules. The check after the cancelled call
        // shows that this is not yet the caller's strategy.
        EXPECT_EQ(rule->Strategy()->RuleCount(), 2) << "the new rule sees its sisters";
        offered = rule->RuleName();
        return answer;
    });
    EXPECT_FALSE(panel.DoNewRule(nullptr));
    // "rule #1" exists but differs in its first letter, so "Rule #1" counts as free and the number
    // does not go up to 2.
    EXPECT_EQ(offered, QStringLiteral("Rule #1")) << "names are compared with their case";
    EXPECT_EQ(strategy->RuleCount(), 1) << "cancelled";
    answer = true;
    EXPECT_TRUE(panel.DoNewRule(nullptr));
    EXPECT_EQ(
        Names(*strategy), QStringList({QStringLiteral("rule #1"), QStringLiteral("Rule #1")}));
    EXPECT_EQ(panel.ItemCount(), 2);
    EXPECT_EQ(panel.Info(1)->FRule->Id(), strategy->GetRule(1)->Id());
}

TEST_F(AutoRulesFrame, EditWritesOnlyARealChange)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    panel.SetSelectedIndex(1);
    // The editor confirms both times and only this function differs. The first DoEdit must
    // therefore return false because it found nothing changed, not because it was cancelled.
    std::function<void(TAutoRule*)> change = [](TAutoRule*) {};
    panel.SetRuleEditor([&](TAutoRule* rule, bool isNew, QWidget*) {
        EXPECT_FALSE(isNew);
        EXPECT_NE(rule, strategy->GetRule(1).get()) << "the editor gets a copy";
        change(rule);
        return true;
    });
    EXPECT_FALSE(panel.DoEdit()) << "confirmed without change";
    change = [](TAutoRule* rule) { rule->SetWaitTimeSec(99); };
    EXPECT_TRUE(panel.DoEdit());
    EXPECT_EQ(strategy->GetRule(1)->WaitTimeSec(), 99);
    EXPECT_EQ(panel.Info(1)->FRule->WaitTimeSec(), 99);
    // The rule that was not selected keeps the 10 seconds it was made with.
    EXPECT_EQ(strategy->GetRule(0)->WaitTimeSec(), 10);
}

TEST_F(AutoRulesFrame, DoubleClickEditsAndReportsTheChange)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    Show(panel);
    int changes = 0;
    panel.OnChange = [&](TAutoRulesFrame* sender) {
        EXPECT_EQ(sender, &panel);
        ++changes;
    };
    // The new name is set on the rule the editor is given. It reaches the strategy only because
    // the editor returns true.
    panel.SetRuleEditor([](TAutoRule* rule, bool, QWidget*) {
        rule->SetRuleName(QStringLiteral("A2"));
        return true;
    });
    const QPoint inside = panel.lstRules->ItemRect(0).center();
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseDClick(panel.lstRules->viewport(), Qt::LeftButton, {}, inside);
    // The single click before it must not count as a change, and the edit is reported once, not
    // once for each mouse event.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strategy->GetRule(0)->RuleName(), QStringLiteral("A2"));
}

TEST_F(AutoRulesFrame, CheckBoxClickTogglesTheCallersRule)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B")});
    // Rule 1 starts disabled, so the click has to switch it on. A handler that hit the wrong row
    // would switch rule 0 off instead, which is checked below.
    strategy->GetRule(1)->SetEnabled(false);
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    Show(panel);
    int changes = 0;
    panel.OnChange = [&](TAutoRulesFrame*) { ++changes; };
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {}, CheckBoxCentre(panel, 1));
    EXPECT_TRUE(strategy->GetRule(1)->Enabled());
    EXPECT_TRUE(panel.Info(1)->FRule->Enabled());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(strategy->GetRule(0)->Enabled()) << "the other rule is left alone";

    // Beside the box only selects.
    const QRect entry = panel.lstRules->ItemRect(0);
    // Half-way across and four pixels down is inside entry 0 but clear of its box, so the count of
    // changes stays at 1.
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {},
        QPoint(entry.center().x(), entry.top() + 4));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(panel.SelectedIndex(), 0);
    // Below the entries clears the selection.
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {},
        QPoint(10, panel.lstRules->viewport()->height() - 3));
    EXPECT_EQ(panel.SelectedIndex(), -1);

    panel.SetRuntime(true);
    // The click goes to where the box would be. A toggle would switch the enabled rule off, so the
    // check that follows would notice it.
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {}, CheckBoxCentre(panel, 1));
    EXPECT_TRUE(strategy->GetRule(1)->Enabled()) << "no check box while running";
}

TEST_F(AutoRulesFrame, RemoveSelectsTheSameRowOrTheLast)
{
    const auto strategy
        = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    panel.SetSelectedIndex(2);
    {
        // The handler answers the question while it is in scope. Each answer has its own block, so
        // the first handler is gone before the second is made.
        TScopedMessageBoxHandler handler(mrNo);
        EXPECT_FALSE(panel.DoRemove(true));
        ASSERT_EQ(handler.Calls().size(), 1);
        EXPECT_EQ(handler.Calls().first().Text,
            QString::fromLatin1(SRemoveRuleQuestion).arg(QStringLiteral("C")));
    }
    {
        TScopedMessageBoxHandler handler(mrYes);
        EXPECT_TRUE(panel.DoRemove(true));
    }
    EXPECT_EQ(Names(*strategy), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    // The panel's copy must lose the rule too, or later actions would work on indexes that no
    // longer match the strategy.
    EXPECT_EQ(panel.StrCopy()->RuleCount(), 2);
    // Row 2 of three was removed, so two are left and row 2 is gone. The selection falls back to
    // row 1.
    EXPECT_EQ(panel.SelectedIndex(), 1) << "the new last";
    panel.SetSelectedIndex(0);
    EXPECT_TRUE(panel.DoRemove(false));
    EXPECT_EQ(panel.SelectedIndex(), 0) << "the same row";
    // The last rule goes here. With no row left the selection becomes -1 instead of staying at 0.
    EXPECT_TRUE(panel.DoRemove(false));
    EXPECT_EQ(panel.ItemCount(), 0);
    EXPECT_EQ(panel.SelectedIndex(), -1);
    EXPECT_EQ(strategy->RuleCount(), 0);
}

TEST_F(AutoRulesFrame, MoveKeepsStrategyCopyAndListInStep)
{
    const auto strategy
        = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    Show(panel);
    QTest::mouseClick(panel.lstRules->viewport(), Qt::LeftButton, {},
        QPoint(panel.lstRules->ItemRect(0).center().x(), panel.lstRules->ItemRect(0).center().y()));
    ASSERT_EQ(panel.SelectedIndex(), 0);
    panel.lstRules->setFocus();
    // Focus may arrive later than the call that asks for it, so the test waits for it before it
    // asks what can be moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.lstRules->hasFocus(); }, 10000));
    EXPECT_FALSE(panel.CanUp());
    EXPECT_TRUE(panel.CanDown());
    // Rule A goes down twice, from A B C over B A C to B C A, and the selection goes with it to
    // row 2. MoveUp then gives B A C.
    EXPECT_TRUE(panel.MoveDown());
    EXPECT_TRUE(panel.MoveDown());
    EXPECT_FALSE(panel.CanDown());
    EXPECT_EQ(Names(*strategy),
        QStringList({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(Names(*panel.StrCopy()), Names(*strategy));
    EXPECT_EQ(panel.SelectedIndex(), 2);
    EXPECT_TRUE(panel.MoveUp());
    EXPECT_EQ(Names(*strategy),
        QStringList({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    // The entries' links to the caller's rules must have moved as well. Otherwise an edit after a
    // move would be written to the wrong rule.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(panel.Info(i)->FOrigRule, strategy->GetRule(i));
}

TEST_F(AutoRulesFrame, CloneAndPasteNames)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("X"), QStringLiteral("copy of x")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    panel.SetSelectedIndex(0);
    // The clone would be called "Copy of X", but "copy of x" is there already. Names of copies are
    // compared without regard to case, unlike the names offered for new rules, so the number 2 is
    // added.
    EXPECT_TRUE(panel.Clone());
    EXPECT_EQ(strategy->GetRule(2)->RuleName(), QStringLiteral("Copy (2) of X"));
    EXPECT_EQ(panel.SelectedIndex(), 2);

    // A rule copied from another strategy keeps its name the first time.
    const auto other = MakePanelStrategy({QStringLiteral("Lone")});
    TAutoRulesFrame source;
    source.UpdateView2(other);
    source.SetSelectedIndex(0);
    ASSERT_TRUE(source.CopyToClipboard());
    ASSERT_TRUE(TAutoRulesFrame::ClipboardHasRule());
    // "Lone" is still free in this strategy. The second paste finds it taken and gets "Copy of
    // Lone", and the third finds that taken too and gets "Copy (2) of Lone".
    EXPECT_TRUE(panel.PasteFromClipboard(nullptr, false));
    EXPECT_EQ(strategy->GetRule(3)->RuleName(), QStringLiteral("Lone"));
    EXPECT_TRUE(panel.PasteFromClipboard(nullptr, false));
    EXPECT_EQ(strategy->GetRule(4)->RuleName(), QStringLiteral("Copy of Lone"));
    // The other value of the last argument leads to the same naming.
    EXPECT_TRUE(panel.PasteFromClipboard(nullptr, true));
    EXPECT_EQ(strategy->GetRule(5)->RuleName(), QStringLiteral("Copy (2) of Lone"));
    EXPECT_EQ(panel.ItemCount(), 6);
    EXPECT_EQ(panel.StrCopy()->RuleCount(), 6);
}

TEST_F(AutoRulesFrame, CopyAndPasteKeepLinksByIdAndNoPassword)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("Target"), QStringLiteral("Linker")});
    std::shared_ptr<TAutoRule> linker = strategy->GetRule(1);
    auto condition = std::make_unique<TRuleExecCountCondition>();
    // The plain pointer is kept because the rule takes over the condition in the next line and the
    // link is set only afterwards.
    TRuleExecCountCondition* linked = condition.get();
    linker->AddCondition(std::move(condition));
    linked->SetLinkedRule(strategy->GetRule(0));
    auto mail = std::make_unique<TSendEmailAction>();
    mail->SetUser(QStringLiteral("trader"));
    mail->SetPass(QStringLiteral("s3cret-pass"));
    linker->SetAction(std::move(mail));

    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    panel.SetSelectedIndex(1);
    ASSERT_TRUE(panel.CopyToClipboard());
    const QByteArray bytes
        = QApplication::clipboard()->mimeData()->data(QString::fromLatin1(RuleClipboardMimeType));
    EXPECT_FALSE(bytes.contains("s3cret-pass"));
    // The password is looked for both as plain bytes and as the stream writes texts. The user name
    // found in the same way shows that this search would have found it.
    EXPECT_FALSE(bytes.contains(Utf16(QStringLiteral("s3cret-pass"))));
    EXPECT_TRUE(bytes.contains(Utf16(QStringLiteral("trader")))) << "the probe finds what is there";
    EXPECT_TRUE(bytes.contains(Utf16(QStringLiteral("LinkedRuleId")))) << "links travel by Id";

    // The target moves after the copy: the Id still finds it where an index
    // would not.
    const std::shared_ptr<TAutoRule> target = strategy->GetRule(0);
    // The order becomes Linker, Target. Index 0, where the target was at the time of the copy, now
    // holds the linker itself.
    strategy->ChangeRuleIndex(target.get(), 1);
    panel.UpdateView2(strategy);
    ASSERT_TRUE(panel.PasteFromClipboard(nullptr, false));
    ASSERT_EQ(strategy->RuleCount(), 3);
    const std::shared_ptr<TAutoRule> pasted = strategy->GetRule(2);
    EXPECT_EQ(pasted->RuleName(), QStringLiteral("Copy of Linker"));
    // Index 1, because the rule already had a condition when the linked one was added. The cast
    // gives null for another class, which the next line catches.
    auto* pastedCondition = dynamic_cast<TRuleExecCountCondition*>(pasted->GetCondition(1));
    ASSERT_NE(pastedCondition, nullptr);
    // The pasted rule must link to the very object in the caller's strategy, not to a copy of it.
    EXPECT_EQ(pastedCondition->LinkedRule(), target);
    auto* pastedMail = dynamic_cast<TSendEmailAction*>(pasted->Action());
    ASSERT_NE(pastedMail, nullptr);
    EXPECT_EQ(pastedMail->User(), QStringLiteral("trader"));
    EXPECT_TRUE(pastedMail->Pass().isEmpty());
}

TEST_F(AutoRulesFrame, PasteAcceptsOnlyOurRules)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A")});
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);

    // The clipboard takes ownership of the data object, so nothing deletes it here. It carries
    // text only and not the panel's own format, so even a text that looks like a rule is refused.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("object R: TAutoRule\r\nend\r\n"));
    QApplication::clipboard()->setMimeData(text);
    EXPECT_FALSE(TAutoRulesFrame::ClipboardHasRule());
    EXPECT_FALSE(panel.PasteFromClipboard(nullptr, false));

    // Refusal has two forms: a readable stream of another object returns false, while data that is
    // too long or does not fit a rule throws EReadError.
    EXPECT_FALSE(panel.PasteRuleData(ObjectToBinary(*strategy), nullptr, false))
        << "a strategy is no rule";
    // One byte over the limit, the smallest size that has to be refused.
    EXPECT_THROW(panel.PasteRuleData(QByteArray(MaxRuleClipboardBytes + 1, 'x'), nullptr, false),
        EReadError);
    EXPECT_THROW(panel.PasteRuleData(RuleWithForeignChild(), nullptr, false), EReadError);
    EXPECT_THROW(panel.PasteRuleData(RuleWithTwoActions(), nullptr, false), EReadError);

    auto* foreign = new QMimeData;
    foreign->setData(QString::fromLatin1(RuleClipboardMimeType), RuleWithForeignChild());
    QApplication::clipboard()->setMimeData(foreign);
    TScopedMessageBoxHandler handler(mrOk);
    // The same stream threw when given to PasteRuleData. Through the clipboard the error is caught
    // and shown in one message box, and the call returns false.
    EXPECT_FALSE(panel.PasteFromClipboard(nullptr, false));
    EXPECT_EQ(handler.Calls().size(), 1) << "the read error is shown";
    // None of the refused pastes may leave a rule behind, neither in the strategy nor in the list.
    EXPECT_EQ(strategy->RuleCount(), 1);
    EXPECT_EQ(panel.ItemCount(), 1);
}

TEST_F(AutoRulesFrame, MutatedClipboardBytesNeverCrash)
{
    const auto strategy = MakePanelStrategy({QStringLiteral("A"), QStringLiteral("B")});
    auto condition = std::make_unique<TRuleExecCountCondition>();
    TRuleExecCountCondition* linked = condition.get();
    strategy->GetRule(1)->AddCondition(std::move(condition));
    linked->SetLinkedRule(strategy->GetRule(0));
    TStreamWriteOptions options;
    // Writes the rule as the clipboard form does, so the changed bytes start from what a real copy
    // would hold.
    options.ForClipboard = true;
    // Our own rule, and one with two action blocks.
    const QByteArray originals[] = {ObjectToBinary(*strategy->GetRule(1), options), RuleWithTwoActions()};

    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    // The fixed seed gives the same bytes on every run, so a round that fails can be repeated.
    QRandomGenerator random(8501);
    int pasted = 0;
    for (int round = 0; round < 1500; ++round) {
        // Even rounds start from our own rule, odd ones from the rule with two actions.
        const QByteArray& original = originals[round % 2];
        QByteArray bytes = original;
        // bounded(4) gives 0 to 3, so each round makes one to four edits.
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(bytes.size()));
            switch (random.bounded(3)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                // Takes out one to eight bytes. Near the end fewer are left, and the array is then
                // just cut off there.
                bytes.remove(at, 1 + int(random.bounded(8)));
                break;
            default:
                bytes.insert(at, char(random.bounded(256)));
                break;
            }
            // An edit can remove every byte. The next one needs a size above zero to draw a
            // position from, so it starts from the original again.
            if (bytes.isEmpty())
                bytes = original;
        }
        try {
            // Changed bytes may still make a valid rule, which stays in the strategy, so the count
            // grows over the rounds. A throw adds nothing to it.
            pasted += panel.PasteRuleData(bytes, nullptr, false) ? 1 : 0;
        } catch (const std::exception&) {
        }
        // The two rules from the start plus the accepted ones. A paste that failed after it had
        // added its rule would break this, and so would a list that was not brought up to date.
        EXPECT_EQ(strategy->RuleCount(), 2 + pasted);
        EXPECT_EQ(panel.ItemCount(), strategy->RuleCount());
    }
}

TEST_F(AutoRulesFrame, ColumnWidthsComeBackInTheNextPanel)
{
    QTemporaryDir folder;
    TQtSettingsStore store(folder.filePath(QStringLiteral("settings.ini")));
    // Gives back the window, which owns the panel as its child, and passes the panel out through
    // the reference. That pointer is valid only as long as the window. The store is declared
    // earlier and so outlives the windows that use it.
    auto makeWindow = [&](TAutoRulesFrame*& panel) {
        auto* window = new QWidget;
        // The object names of window and panel make up the key the widths are stored under, so
        // each window must carry the same names to find them.
        window->setObjectName(QStringLiteral("StrategyEditorForm"));
        auto* layout = new QVBoxLayout(window);
        panel = new TAutoRulesFrame(window);
        panel->setObjectName(QStringLiteral("AutoRulesFrame1"));
        panel->SetSettingsStore(&store);
        layout->addWidget(panel);
        return std::unique_ptr<QWidget>(window);
    };
    TAutoRulesFrame* first = nullptr;
    auto window = makeWindow(first);
    EXPECT_EQ(first->ColumnWidthsValueName(), QStringLiteral("AutoRulesFrame1.HeaderControl1"));
    first->HeaderControl1->resizeSection(0, 150);
    first->HeaderControl1->resizeSection(2, 240);
    // The window is still open here: the widths are written when a section is resized, not when
    // the panel closes.
    EXPECT_TRUE(
        store.Contains(QStringLiteral("Common/StrategyEditorForm/AutoRulesFrame1.HeaderControl1")));
    window.reset();

    TAutoRulesFrame* second = nullptr;
    window = makeWindow(second);
    second->RestoreColumnWidths();
    EXPECT_EQ(second->HeaderControl1->sectionSize(0), 150);
    // Section 1 was not resized and comes back with its default of 100.
    EXPECT_EQ(second->HeaderControl1->sectionSize(1), 100);
    EXPECT_EQ(second->HeaderControl1->sectionSize(2), 240);

    // A stored value of fewer sections sets only those.
    TColsData cols;
    // A stored value with a single column of 77. It replaces the three widths saved before, so
    // section 2 is back at 100 and not at 240.
    cols.Cols()->Add()->FWidth = 77;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveObjectToStream(buffer, cols, QStringLiteral("Data"), false);
    store.SetValue(
        QStringLiteral("Common/StrategyEditorForm/AutoRulesFrame1.HeaderControl1"), buffer.data());
    TAutoRulesFrame* third = nullptr;
    window = makeWindow(third);
    third->RestoreColumnWidths();
    EXPECT_EQ(third->HeaderControl1->sectionSize(0), 77);
    EXPECT_EQ(third->HeaderControl1->sectionSize(2), 100);

    store.SetValue(QStringLiteral("Common/StrategyEditorForm/AutoRulesFrame1.HeaderControl1"),
        QByteArray("junk"));
    TAutoRulesFrame* fourth = nullptr;
    window = makeWindow(fourth);
    fourth->RestoreColumnWidths();
    EXPECT_EQ(fourth->HeaderControl1->sectionSize(0), 100) << "a damaged value is ignored";
}

TEST_F(AutoRulesFrame, EntriesShowTheirStateInColour)
{
    const auto strategy
        = MakePanelStrategy({QStringLiteral("All"), QStringLiteral("On"), QStringLiteral("Off")});
    // This rule is enabled as well, yet it is expected in the colour for rules that apply to all:
    // that colour comes before the one for enabled rules.
    strategy->GetRule(0)->SetRepeatForAll(true);
    strategy->GetRule(2)->SetEnabled(false);
    TAutoRulesFrame panel;
    panel.UpdateView2(strategy);
    Show(panel);
    const QImage image = panel.lstRules->viewport()->grab().toImage();
    const QRgb expected[] = {ApplyToAllEntryColor, EnabledEntryColor, DisabledEntryColor};
    for (int i = 0; i < 3; ++i) {
        const QRect entry = panel.lstRules->ItemRect(i);
        // Close to the lower right corner of the entry, where its text is not expected, so the
        // pixel shows the background.
        const QPoint probe(entry.right() - 4, entry.bottom() - 2);
        // The grabbed image is in device pixels. At a ratio of 2 the point (100, 20) is found at
        // (200, 40).
        EXPECT_EQ(image.pixel(probe * image.devicePixelRatio()), expected[i]) << i;
    }
}

TEST_F(AutoRulesFrame, RunningLinksShowTheHandAndTheMenuSelects)
{
    const auto strategy = std::make_shared<TAutoStrategy>();
    strategy->SetDesignTime(true);
    MakePanelRule(QStringLiteral("First"), QStringLiteral("x"), {QStringLiteral("plain")})
        ->SetStrategy(strategy);
    // Only the second rule's description holds a link, so exactly one rectangle is expected, and
    // it must lie in entry 1.
    MakePanelRule(QStringLiteral("Linked"),
        QStringLiteral("Back <a propname=\"SelectionIdent\">Alpha</a>"), {QStringLiteral("plain")})
        ->SetStrategy(strategy);
    TAutoRulesFrame panel;
    panel.SetRuntime(true);
    panel.UpdateView2(strategy);
    Show(panel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.RectDataList().Count() == 1; }, 10000));
    const TRectData& link = panel.RectDataList().At(0);
    // The ident found belongs to the action of the panel's copy, not to the one in the strategy.
    EXPECT_EQ(panel.FindSelectionIdent(link.Ref).Ident,
        static_cast<TPanelTestAction*>(panel.Info(1)->FRule->Action())->SelectionIdent())
        << "references resolve among the drawn rules";
    EXPECT_TRUE(link.R.intersects(panel.lstRules->ItemRect(1)));

    QTest::mouseMove(panel.lstRules->viewport(), link.R.center());
    EXPECT_EQ(panel.lstRules->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The point near the corner is off the link, so the hand must turn back into the arrow.
    QTest::mouseMove(panel.lstRules->viewport(), QPoint(4, 4));
    EXPECT_EQ(panel.lstRules->viewport()->cursor().shape(), Qt::ArrowCursor);

    // A rule that goes takes its link with it at the next refresh.
    strategy->RemoveRule(strategy->GetRule(1).get());
    // The reference taken from the list above is not used after this refresh, which empties the
    // list.
    panel.UpdateView2(strategy);
    EXPECT_EQ(panel.RectDataList().Count(), 0);

    QWidget* viewport = panel.lstRules->viewport();
    const QPoint onRule = panel.lstRules->ItemRect(0).center();
    // The event is built by hand with both its viewport and its screen position, and is sent
    // straight to the viewport.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, onRule, viewport->mapToGlobal(onRule));
    QApplication::sendEvent(viewport, &menu);
    EXPECT_EQ(panel.SelectedIndex(), 0);
    // Two pixels above the lower edge there is no entry, so asking for the menu there clears the
    // selection made just before.
    const QPoint underRules(5, viewport->height() - 2);
    QContextMenuEvent below(QContextMenuEvent::Mouse, underRules, viewport->mapToGlobal(underRules));
    QApplication::sendEvent(viewport, &below);
    EXPECT_EQ(panel.SelectedIndex(), -1);
}
