/*
 * Tests how the rules panel lays out, measures, parses and paints a rule entry. The tests go from
 * plain geometry and line counts, through link markup and reference strings, to a full paint into
 * an image and the colours by state. The paint test joins the rest: it measures an entry, paints
 * it, then checks both the recorded links and the pixels. Most rules come from MakePanelRule, so
 * the tests choose the action and condition texts.
 */
#include <ui/automation/rules_panel_drawing.h>

#include <automation/auto_rule.h>
#include <model/exception.h>
#include <tests/ui/automation/rules_panel_fixture.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

class RulesPanelDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterRulesPanelClasses(); }
};

QString Link(const char* prop, const char* text)
{
    return QStringLiteral("<a propname=\"%1\">%2</a>")
        .arg(QLatin1String(prop), QLatin1String(text));
}

} // namespace

TEST_F(RulesPanelDrawing, CellsFollowTheHeaderSections)
{
    TRuleEntryLayout layout;
    layout.Entry = QRect(0, 10, 400, 60);
    layout.LineHeight = 15;
    layout.Widths = {120, 100, 150};
    // Lines start 2 below the entry's top: 10 + 2 + 15 * line gives 12, 27 and 42. The first
    // column is inset by 2 on the left. The last one does not stop at 369, where its width of 150
    // would end, but runs to 398, one short of the entry's right edge at 399. Both corners of
    // these rectangles are inclusive.
    EXPECT_EQ(RuleCellRect(layout, 0, 0), QRect(QPoint(2, 12), QPoint(119, 26)));
    EXPECT_EQ(RuleCellRect(layout, 1, 1), QRect(QPoint(120, 27), QPoint(219, 41)));
    EXPECT_EQ(RuleCellRect(layout, 2, 2), QRect(QPoint(220, 42), QPoint(398, 56)));
    const QRect box = RuleCheckBoxRect(layout, QSize(13, 11));
    // The box is centred in the first line's height: (15 - 11) / 2 = 2 below the cell's top.
    EXPECT_EQ(box.topLeft(), QPoint(2, 12 + 2));
    EXPECT_EQ(box.size(), QSize(13, 11));
}

TEST_F(RulesPanelDrawing, MeasureCountsTheLongestColumnAndTheErrors)
{
    const auto rule = MakePanelRule(QStringLiteral("R"), QStringLiteral("one\r\ntwo\r\nthree"),
        {QStringLiteral("a"), QStringLiteral("b")});
    // Three action lines stand beside two conditions, so the entry is 3 lines high and not 5: 3 *
    // 14 + 3 = 45.
    EXPECT_EQ(MeasureRuleEntry(rule.get(), 14), 3 * 14 + 3);
    rule->SetStartTimeOn(true);
    rule->SetEndTimeOn(true);
    // The two times together add two lines, for 73; the two error messages below add two more, for
    // 101.
    EXPECT_EQ(MeasureRuleEntry(rule.get(), 14), 5 * 14 + 3);
    rule->SetConditionErrorMsg(QStringLiteral("bad condition"));
    rule->SetLastErrorMsg(QStringLiteral("bad action"));
    EXPECT_EQ(MeasureRuleEntry(rule.get(), 14), 7 * 14 + 3);
    // Without a rule the height is still that of one line, 17.
    EXPECT_EQ(MeasureRuleEntry(nullptr, 14), 14 + 3);

    const auto bare = std::make_shared<TAutoRule>(0.0);
    EXPECT_EQ(RuleEntryLineCount(bare.get()), 3) << "no action and no condition still count one";
    const auto many = MakePanelRule(QStringLiteral("M"), QStringLiteral("x"),
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    EXPECT_EQ(RuleEntryLineCount(many.get()), 4);
}

TEST_F(RulesPanelDrawing, LinkMarkupSplitsAtTheFirstLink)
{
    // The second case shows that the attribute need not be called propname and that quotes and
    // spaces around its value are dropped. The last three are no links: one lacks the closing tag,
    // one has only a bare bracket, and one closes before an opening tag that never ends.
    const struct {
        QString line;
        bool parses;
        QString before, text, prop, after;
    } cases[] = {
        {QStringLiteral("Back ") + Link("SelectionIdent", "Blue Star") + QStringLiteral(" at 2"),
            true, QStringLiteral("Back "), QStringLiteral("Blue Star"),
            QStringLiteral("SelectionIdent"), QStringLiteral(" at 2")},
        {QStringLiteral("<a x = ' SelectionIdent2 '>A</a>"), true, {}, QStringLiteral("A"),
            QStringLiteral("SelectionIdent2"), {}},
        {QStringLiteral("x <a href=\"p\">no end"), false, {}, {}, {}, {}},
        {QStringLiteral("a < b"), false, {}, {}, {}, {}},
        {QStringLiteral("</a> then <a p=q"), false, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const std::optional<TLinkMarkup> markup = ParseLinkMarkup(c.line);
        ASSERT_EQ(markup.has_value(), c.parses) << c.line.toStdString();
        if (!markup)
            continue;
        EXPECT_EQ(markup->Before, c.before);
        EXPECT_EQ(markup->Text, c.text);
        EXPECT_EQ(markup->PropName, c.prop);
        EXPECT_EQ(markup->After, c.after);
    }
}

TEST_F(RulesPanelDrawing, ReferencesNameARulePartAndProperty)
{
    const auto rule = MakePanelRule(
        QStringLiteral("R"), QStringLiteral("x"), {QStringLiteral("a"), QStringLiteral("b")});
    // With a rule id of 7 the references read 7.A.SelectionIdent and 7.C.1.SelectionIdent2: only a
    // condition carries an index, counted from 0.
    const QString id = QString::number(rule->Id());
    EXPECT_EQ(GetRefString(rule->Action(), QStringLiteral(" SelectionIdent ")),
        id + QStringLiteral(".A.SelectionIdent"));
    EXPECT_EQ(GetRefString(rule->GetCondition(1), QStringLiteral("SelectionIdent2")),
        id + QStringLiteral(".C.1.SelectionIdent2"));
    TPanelTestCondition loose;
    EXPECT_TRUE(GetRefString(&loose, QStringLiteral("SelectionIdent")).isEmpty());

    TRefParts parts;
    ASSERT_TRUE(ParseRefString(id + QStringLiteral(".C.1.SelectionIdent2"), parts));
    EXPECT_EQ(parts.RuleId, rule->Id());
    EXPECT_EQ(parts.Kind, QLatin1Char('C'));
    EXPECT_EQ(parts.ConditionIndex, 1);
    EXPECT_EQ(parts.PropName, QStringLiteral("SelectionIdent2"));
    EXPECT_FALSE(ParseRefString(QStringLiteral("12.A"), parts)) << "two parts are no reference";
    // The first has an unknown kind, the second lacks one of the four parts a condition needs.
    // Reaching ADD_FAILURE means nothing was thrown.
    for (const QString& bad : {QStringLiteral("12.B.x"), QStringLiteral("12.C.x")}) {
        try {
            ParseRefString(bad, parts);
            ADD_FAILURE() << bad.toStdString();
        } catch (const ERuleException& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(SInvalidRefString).arg(bad));
        }
    }
    EXPECT_THROW(ParseRefString(QStringLiteral("x.A.SelectionIdent"), parts), EConvertError);

    const std::vector<TAutoRule*> rules {rule.get()};
    const TSelectionIdentRef action
        = FindSelectionIdent(id + QStringLiteral(".A.SelectionIdent"), rules);
    // The lookup returns the component's own object, so addresses are compared, not values.
    EXPECT_EQ(action.Ident, static_cast<TPanelTestAction*>(rule->Action())->SelectionIdent());
    EXPECT_EQ(action.Component, rule->Action());
    const TSelectionIdentRef second
        = FindSelectionIdent(id + QStringLiteral(".C.1.SelectionIdent2"), rules);
    EXPECT_EQ(
        second.Ident, static_cast<TPanelTestCondition*>(rule->GetCondition(1))->SelectionIdent2());
    // No match gives a null Ident and no exception: index 2 is past the two conditions, Descr is a
    // string property, Missing does not exist, and -5 is not in the list.
    EXPECT_EQ(FindSelectionIdent(id + QStringLiteral(".C.2.SelectionIdent"), rules).Ident, nullptr);
    EXPECT_EQ(FindSelectionIdent(id + QStringLiteral(".A.Descr"), rules).Ident, nullptr);
    EXPECT_EQ(FindSelectionIdent(id + QStringLiteral(".A.Missing"), rules).Ident, nullptr);
    EXPECT_EQ(FindSelectionIdent(QStringLiteral("-5.A.SelectionIdent"), rules).Ident, nullptr);
}

TEST_F(RulesPanelDrawing, PaintRecordsEveryLinkAndColoursByState)
{
    // The conditions try two links on a line, an unfinished link, and a link whose text holds
    // escaped brackets that must not open another.
    const auto rule = MakePanelRule(QStringLiteral("R"),
        QStringLiteral("Back ") + Link("SelectionIdent", "Alpha"),
        {Link("SelectionIdent", "Bravo") + QStringLiteral(" or ")
                + Link("SelectionIdent2", "Charlie"),
            QStringLiteral("x <a no end"),
            QStringLiteral("<a propname=\"SelectionIdent\">&lt;a&gt;</a>")});
    rule->GetCondition(1)->SetDebugStr(QStringLiteral("FALSE"));
    rule->GetCondition(1)->SetLastState(csFalse);

    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    TRuleEntryLayout layout;
    layout.LineHeight = RulesLineHeight(RulesListFont(), nullptr);
    layout.Entry = QRect(0, 0, 600, MeasureRuleEntry(rule.get(), layout.LineHeight));
    layout.Widths = {150, 200, 250};
    TRulePaintOptions options;
    options.Font = RulesListFont();
    TLinkRects links;
    {
        // The painter must be gone before the pixels are read and before a second painter opens on
        // the same image.
        QPainter painter(&image);
        PaintRuleEntry(painter, *rule, layout, options, links);
    }
    ASSERT_EQ(links.Count(), 4) << "the action's, two on the first condition line, none on the "
                                   "unfinished one, one on the last";
    const QString id = QString::number(rule->Id());
    EXPECT_EQ(links.At(0).Ref, id + QStringLiteral(".A.SelectionIdent"));
    EXPECT_EQ(links.At(1).Ref, id + QStringLiteral(".C.0.SelectionIdent"));
    EXPECT_EQ(links.At(2).Ref, id + QStringLiteral(".C.0.SelectionIdent2"));
    EXPECT_EQ(links.At(3).Ref, id + QStringLiteral(".C.2.SelectionIdent"));
    EXPECT_LT(links.At(1).R.right(), links.At(2).R.left());
    EXPECT_EQ(links.LinkAt(links.At(2).R.center()), &links.At(2));
    EXPECT_EQ(links.LinkAt(QPoint(1, 1)), nullptr);

    // The second condition line's "FALSE" part: red with white text.
    const QRect cell = RuleCellRect(layout, 1, 2);
    int red = 0;
    int white = 0;
    // Red must match exactly, while near-white counts as white because text edges may be blended.
    // The limits are low since glyph shapes differ between fonts.
    for (int x = cell.left(); x < cell.left() + 30; ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            red += pixel == qRgb(255, 0, 0);
            white += qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(white, 3);
    // Enabled, not apply-to-all.
    EXPECT_EQ(image.pixel(layout.Entry.right() - 3, layout.Entry.bottom() - 2), EnabledEntryColor);

    // A link met again in one paint keeps one record with the last rectangle.
    const QRect first = links.At(0).R;
    layout.Entry.translate(0, 40);
    {
        QPainter painter(&image);
        PaintRuleEntry(painter, *rule, layout, options, links);
    }
    EXPECT_EQ(links.Count(), 4);
    EXPECT_EQ(links.At(0).R, first.translated(0, 40));
}

TEST_F(RulesPanelDrawing, EntryColours)
{
    const auto rule = MakePanelRule(QStringLiteral("R"), QStringLiteral("x"), {});
    const QPalette palette;
    // The same rule changes step by step, which shows the precedence: disabled wins over
    // apply-to-all, and selected wins over both.
    EXPECT_EQ(RuleEntryColors(*rule, false, palette).Background, QColor(255, 255, 225));
    rule->SetRepeatForAll(true);
    EXPECT_EQ(RuleEntryColors(*rule, false, palette).Background, QColor(225, 255, 255));
    rule->SetEnabled(false);
    EXPECT_EQ(RuleEntryColors(*rule, false, palette).Background, QColor(224, 224, 208));
    EXPECT_EQ(RuleEntryColors(*rule, true, palette).Background, palette.color(QPalette::Highlight));
    EXPECT_EQ(ConditionStateColors(csTrue).Background, QColor(0, 255, 0));
    EXPECT_EQ(ConditionStateColors(csUnknown).Background, QColor(208, 208, 208));
}
