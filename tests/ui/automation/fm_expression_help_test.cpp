/*
 * Checks the help page on expressions and the window that shows it. The first tests build HTML
 * from entries and templates and count or search for fragments in it. The later ones open the
 * window itself; where that call blocks, THelpDriver acts on the window from a timer.
 * TPaletteScope switches the application between a light and a dark look and puts the old palette
 * back. The last test opens the help by the question buttons of three frames.
 */
#include <ui/automation/fm_expression_help.h>

#include <model/theme_probe.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <tests/ui/automation/sub_frame_fixture.h>
#include <ui/automation/sub_frames/price_frames.h>
#include <ui/automation/sub_frames/stake_frames.h>
#include <ui/controls/palette_hooks.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

int CountOf(const QString& text, const QString& part)
{
    return static_cast<int>(text.count(part));
}

// Each row that AddHelpRow writes begins with this fragment, so counting it counts the rows.
const QString kRowStart = QStringLiteral("<tr><td class=\"firstcol code\">");

// Acts on the help window once it shows modally, then closes it with `close`
// (a key or a click); ShowExpressionHelp returns only once it has closed.
class THelpDriver {
public:
    // Create the driver before the call that opens the window: that call blocks, and the timer
    // ticks inside its event loop.
    explicit THelpDriver(std::function<void(TExpressionHelpForm* form)> act)
        : FAct(std::move(act))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // Ticks that come before the help window is active and visible do nothing, and the
            // next one looks again 10 ms later.
            auto* form = qobject_cast<TExpressionHelpForm*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            // Stopped before acting, so a tick that falls within the action cannot start it a
            // second time.
            FTimer.stop();
            Seen = true;
            FAct(form);
        });
        FTimer.start();
    }

    // Still false after the window call if no visible help form was found, which tells a test that
    // its action never ran.
    bool Seen = false;

private:
    std::function<void(TExpressionHelpForm* form)> FAct;
    QTimer FTimer;
};

// The cursor returned by find has the title selected, and its format carries the colour that the
// template's style gave. If the title is missing, the cursor is null and a default format's colour
// comes back.
QColor TitleColour(const TExpressionHelpForm& form)
{
    const QTextCursor title
        = form.HtmlViewer1()->document()->find(QString::fromLatin1(SHelpDocTitle));
    return title.charFormat().foreground().color();
}

// The application's palette for the test's length, and the theme test that
// reads it.
class TPaletteScope {
public:
    TPaletteScope()
        : FPrevious(QApplication::palette())
    {
        InstallPaletteThemeProbe();
    }
    // The palette and the theme test are shared by the whole application. Left in place, they
    // would change the look seen by later tests.
    ~TPaletteScope()
    {
        QApplication::setPalette(FPrevious);
        SetDarkThemeTest({});
    }
    // A copy would restore the palette a second time, possibly in the middle of another test.
    TPaletteScope(const TPaletteScope&) = delete;
    TPaletteScope& operator=(const TPaletteScope&) = delete;

    // Changes just the background and text colours, on top of the palette in force. The caller
    // checks with IsDarkTheme that this is enough to switch the look.
    static void SetDark(bool dark)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Base, dark ? QColor(0x20, 0x20, 0x20) : QColor(Qt::white));
        palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
        QApplication::setPalette(palette);
    }

private:
    QPalette FPrevious;
};

} // namespace

// The name before the first hyphen is trimmed and the rest is taken as it stands, with its leading
// blank and closing semicolon. The second hyphen, in "-2", therefore stays in the description.
TEST(ExpressionHelp, ARowSplitsAtTheFirstHyphen)
{
    QString rows;
    AddHelpRow(rows, QStringLiteral("Offset(P, T) - adds \"T\" ticks. Example: Offset(5.2, -2);"));
    EXPECT_EQ(rows,
        QStringLiteral("<tr><td class=\"firstcol code\">Offset(P, T)</td><td> adds \"T\" ticks. "
                       "Example: Offset(5.2, -2);</td></tr>"));
    // An entry without a hyphen adds nothing; rows are joined by CR LF.
    AddHelpRow(rows, QStringLiteral("no separator here"));
    EXPECT_EQ(CountOf(rows, kRowStart), 1);
    AddHelpRow(rows, QStringLiteral("  N -The number;"));
    EXPECT_TRUE(rows.endsWith(
        QStringLiteral("\r\n<tr><td class=\"firstcol code\">N</td><td>The number;</td></tr>")));
}

// With 14 variables and 8 functions the page must have 22 rows and no placeholder left. The two
// kinds differ in how they list some names: the selection kind has a plain BO1 where the other has
// BO1(I) with an index.
TEST(ExpressionHelp, EachEntryGivesOneRowOfItsKind)
{
    for (const bool selectionKind : {true, false}) {
        SCOPED_TRACE(selectionKind);
        const QString page = BuildExpressionHelpPage(ExpressionHelpTemplate(false), selectionKind);
        const QStringList vars = ExpressionHelpVarEntries(selectionKind);
        const QStringList funcs = ExpressionHelpFuncEntries();
        EXPECT_EQ(vars.size(), 14);
        EXPECT_EQ(funcs.size(), 8);
        EXPECT_EQ(CountOf(page, kRowStart), vars.size() + funcs.size());
        EXPECT_EQ(CountOf(page, QStringLiteral("{$")), 0);
        EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"firstcol code\">Offset(P, T)</td>")));
        EXPECT_TRUE(page.contains(QStringLiteral("Example: Offset(5.2, -2);</td>")));
        EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"firstcol code\">M_NET_PL</td>")));
        EXPECT_EQ(page.contains(QStringLiteral(">BO1(I), BO2(I), BO3(I)</td>")), !selectionKind);
        EXPECT_EQ(page.contains(QStringLiteral(">BO1, BO2, BO3</td>")), selectionKind);
    }
}

// Covers a placeholder used twice, one directly after another, and spellings in small, capital and
// mixed letters. The bars separate the results, so four parts also mean that none of the inserted
// texts contains a bar.
TEST(ExpressionHelp, PlaceholdersAreReplacedEverywhereInEitherCase)
{
    const QString page = BuildExpressionHelpPage(
        QStringLiteral("{$doc_title}|{$DOC_TITLE}|{$Description}{$description}|{$Var_Rows}"), true);
    const QStringList parts = page.split(u'|');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QString::fromLatin1(SHelpDocTitle));
    EXPECT_EQ(parts[1], QString::fromLatin1(SHelpDocTitle));
    EXPECT_EQ(parts[2], QStringLiteral("DescriptionDescription"));
    EXPECT_EQ(CountOf(parts[3], kRowStart), 14);
    // Both templates hold every placeholder.
    for (const bool dark : {false, true}) {
        const QString pageTemplate = ExpressionHelpTemplate(dark);
        for (const char* placeholder :
            {"{$DOC_TITLE}", "{$MARKET_VARS}", "{$VARIABLE}", "{$DESCRIPTION}", "{$FUNCS}",
                "{$FUNCTION}", "{$MATH_OPS}", "{$COMP_OPS}", "{$VAR_ROWS}", "{$FUNC_ROWS}"})
            EXPECT_TRUE(pageTemplate.contains(QString::fromLatin1(placeholder))) << placeholder;
    }
}

TEST(ExpressionHelp, TheLookInForceChoosesTheTemplateAtEachOpening)
{
    TPaletteScope palette;
    QWidget owner;
    owner.show();
    // Going back to dark after light shows that the template is chosen anew at each opening and
    // not kept from the first one.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark);
        TPaletteScope::SetDark(dark);
        ASSERT_EQ(IsDarkTheme(), dark);
        QColor title;
        THelpDriver driver([&](TExpressionHelpForm* form) {
            title = TitleColour(*form);
            QTest::keyClick(form->HtmlViewer1(), Qt::Key_Escape);
        });
        ShowExpressionHelp(&owner, true);
        EXPECT_TRUE(driver.Seen);
        EXPECT_EQ(title, dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(0x00, 0x33, 0x66));
    }
}

// Here the window is shown without blocking, so the test can send keys to it directly. Escape must
// give Accepted, the same result as Ok, whereas a plain QDialog would give Rejected.
TEST(ExpressionHelp, EscapeAndOkCloseAndCtrlCCopies)
{
    TExpressionHelpForm form;
    form.BuildPage(false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Expression Help"));
    EXPECT_EQ(form.btnOk()->text(), QStringLiteral("&Ok"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.HtmlViewer1()->setFocus();
    QTest::keyClick(form.HtmlViewer1(), Qt::Key_A, Qt::ControlModifier);
    // Emptied after the text is selected and before Ctrl+C, so whatever is found afterwards must
    // come from that copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(form.HtmlViewer1(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(
        QApplication::clipboard()->text().contains(QStringLiteral("BO1(I), BO2(I), BO3(I)")));

    QTest::keyClick(form.HtmlViewer1(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickButton(form.btnOk());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Each frame is loaded with a value of an expression kind before its help button is used. The page
// opened must match the frame: the market amount gets the names with an index, the odds and the
// stake those without.
TEST(ExpressionHelp, TheQuestionButtonsOpenTheirKind)
{
    QWidget host;
    auto* odds = new TSingleOddsFrame(&host);
    auto* amount = new TMarketAmountIdentFrame(&host);
    auto* stake = new TBetStakeFrame(&host);
    TPriceIdent price;
    price.SetPriceKind(pkSelExpr);
    odds->DataToCtrls(price);
    TMarketAmountIdent marketAmount;
    marketAmount.SetMarketAmount(maMarketExpr);
    amount->DataToCtrls(marketAmount);
    TStakeIdent stakeIdent;
    stakeIdent.SetStakeType(stSelExpr);
    stake->DataToCtrls(stakeIdent, btBack);
    // Spreads the frames 60 pixels apart, as nothing else lays them out and they would cover one
    // another.
    odds->move(0, 0);
    amount->move(0, 60);
    stake->move(0, 120);
    host.resize(800, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const struct {
        QToolButton* button;
        bool selectionKind;
    } cases[] = {{odds->btnHelp(), true}, {amount->btnHelp(), false}, {stake->btnHelp(), true}};
    for (const auto& c : cases) {
        QString text;
        QWidget* parent = nullptr;
        THelpDriver driver([&](TExpressionHelpForm* form) {
            text = form->HtmlViewer1()->toPlainText();
            parent = form->parentWidget();
            ClickButton(form->btnOk());
        });
        ClickButton(c.button);
        EXPECT_TRUE(driver.Seen);
        // The window belongs to the host that holds the frames, not to the frame or button that
        // asked for it.
        EXPECT_EQ(parent, &host);
        EXPECT_EQ(text.contains(QStringLiteral("BO1(I), BO2(I), BO3(I)")), !c.selectionKind);
        EXPECT_TRUE(text.contains(QStringLiteral("Mathematical Operations")));
    }
}
