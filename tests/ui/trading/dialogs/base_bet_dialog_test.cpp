/*
 * Checks what the bet dialogs have in common, using the single bet and BSP forms as examples: the
 * one-runner strip copied from the grid, the title, the price listener, the what-if bets and the
 * handling of the bet record. SetMarketView ties a form to the grid and its price data, then
 * LoadBet or SetSelection picks the runner. Tests of the full dialog queue their steps on a
 * TDialogDriver first, because the Show call returns only after the dialog has closed. The
 * conversion of markup to rich text and the lookup of view settings are tested here too.
 */
#include "bet_dialog_fixture.h"

#include <market/market_helpers.h>
#include <market/price_history.h>
#include <model/contender.h>
#include <model/market_info.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/trading/fm_bsp_bet_confirm.h>
#include <ui/trading/fm_single_bet_confirm.h>
#include <ui/trading/markup_text.h>
#include <ui/trading/trading_hooks.h>

#include <automation/auto_market.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {

using BaseBetDialogTest = BetDialogTest;

// Lets Qt parse the label's HTML and returns the text a user would read, so escaped characters
// compare as themselves: "&lt;b&gt;" comes back as "<b>".
QString ShownText(const QLabel* label)
{
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

TEST_F(BaseBetDialogTest, StripCopiesTheGridsStateWithItsOwnLayout)
{
    SKIP_WITHOUT_RACE();
    // The grid is changed before SetMarketView, which takes the copy. The layout values differ
    // from the strip's own, such as five back columns against three, so a layout copied by mistake
    // would show up below.
    Grid.SetBSPMarket(true);
    Grid.SetEachWayDivisor(5);
    Grid.SetShowLTPCol(true);
    Grid.SetBackColCount(5);
    Grid.SetGridMode(gmShowBSP);
    Grid.SetComission(5);
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    const TMarketView& strip = *form.plSelection;
    EXPECT_TRUE(strip.BSPMarket());
    EXPECT_DOUBLE_EQ(strip.EachWayDivisor(), 5);
    EXPECT_DOUBLE_EQ(strip.Comission(), 5);
    EXPECT_EQ(strip.Market, Grid.Market);
    EXPECT_EQ(strip.EventId, Grid.EventId);
    EXPECT_EQ(strip.GridMode(), gmShowWoM);
    EXPECT_FALSE(strip.ShowLTPCol());
    EXPECT_FALSE(strip.ShowGreenUpCol());
    EXPECT_EQ(strip.BackColCount(), 3);
    EXPECT_EQ(strip.LayColCount(), 3);
    EXPECT_TRUE(strip.ShowVolumeCol());
    EXPECT_EQ(strip.VolumeKind(), vkBoth);
}

TEST_F(BaseBetDialogTest, TitleAndStripShowTheRunnerAsACopy)
{
    SKIP_WITHOUT_RACE();
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.LoadBet(QStringLiteral("caller's title"), Name(4), Record(Id(4), 8, 2, btBack));
    // The title passed to LoadBet is not what appears here; the label is built from the market
    // itself.
    EXPECT_EQ(ShownText(form.lbEventName), GetMarketFullName(Race.Market().get()));
    EXPECT_TRUE(ShownText(form.lbEventName).startsWith(QStringLiteral("Kempton 14th Jun - ")));
    ASSERT_EQ(form.plSelection->ItemCount(), 1);
    const TContender* copy = form.plSelection->GetItem(0);
    EXPECT_NE(copy, Grid.GetItem(4));
    EXPECT_EQ(copy->ContenderId(), Id(4));
    // The copy must keep the runner's derived type; a copy made as a plain TContender would fail
    // this cast.
    EXPECT_NE(dynamic_cast<const TExtContender*>(copy), nullptr);

    // A live change reaches the strip through the price history, as a new
    // snapshot of the grid's runner.
    TContender* live = Grid.GetItem(4);
    live->SetBackAmount(1.5, 1234);
    // The strip still holds the old snapshot, so the amount stays 0 until the listeners are
    // notified. The runner is fetched anew each time, because the update may replace the object
    // that copy points to.
    EXPECT_DOUBLE_EQ(form.plSelection->GetItem(0)->GetBackAmount(1.5), 0);
    PriceData->NotifyPriceListeners();
    ASSERT_EQ(form.plSelection->ItemCount(), 1);
    EXPECT_NE(form.plSelection->GetItem(0), live);
    EXPECT_DOUBLE_EQ(form.plSelection->GetItem(0)->GetBackAmount(1.5), 1234);
}

TEST_F(BaseBetDialogTest, ListenerLivesAsLongAsTheDialog)
{
    SKIP_WITHOUT_RACE();
    // The count is compared with its starting value, so listeners registered by others do not
    // matter. The inner block destroys the form; a listener that outlived it would leave the price
    // data calling into a dead dialog.
    const int before = PriceData->PriceListenerCount();
    {
        TBSPBetConfirmForm form(nullptr, Settings.get());
        form.SetMarketView(&Grid);
        EXPECT_EQ(PriceData->PriceListenerCount(), before + 1);
        EXPECT_EQ(form.EventPriceData(), PriceData.get());
    }
    EXPECT_EQ(PriceData->PriceListenerCount(), before);
}

TEST_F(BaseBetDialogTest, MissingRunnerLeavesTheStripEmptyAndTheRecordWorks)
{
    SKIP_WITHOUT_RACE();
    // Neither this id nor the row of -1 passed below matches a runner in the grid. Submitting must
    // still succeed and give back an equal record.
    QString bet = Record(424242, 2.5, 10, btBack);
    // Starts at -1 so that a 0 afterwards proves the step ran and found an empty strip.
    int rows = -1;
    TDialogDriver driver;
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        rows = form->plSelection->ItemCount();
        QTest::mouseClick(form->btnSubmit, Qt::LeftButton);
    });
    EXPECT_TRUE(ShowSingleBetConfirm(
        Settings.get(), nullptr, &Grid, -1, QString(), QStringLiteral("Gone"), false, bet, false, false));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(bet, Record(424242, 2.5, 10, btBack));
}

TEST_F(BaseBetDialogTest, CancelLeavesTheRecordAndNoWhatIfBets)
{
    SKIP_WITHOUT_RACE();
    const QString original = Record(Id(0), 3.0, 10, btBack);
    QString single = original;
    QString sp = Record(Id(0), 0, 0, btBack, bpNone, bcMoC, 10);
    const QString spOriginal = sp;
    bool whatIf = false;
    TDialogDriver driver;
    // The steps run in the order they are queued, one for each dialog opened below. Both type a
    // stake of 99 that must not reach the record; the first leaves with Escape, the second with
    // the Cancel button.
    driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
        whatIf = Grid.InWhatIf();
        form->edStake->SetValue(99);
        QTest::keyClick(form, Qt::Key_Escape);
    });
    driver.Then<TBSPBetConfirmForm>([&](TBSPBetConfirmForm* form) {
        form->edStake->SetValue(99);
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ShowSingleBetConfirm(
        Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, single, false, false));
    EXPECT_TRUE(whatIf);
    EXPECT_FALSE(Grid.InWhatIf());
    // Puts a what-if bet on the grid before the second dialog opens, so the last InWhatIf check
    // also covers bets that were there beforehand.
    Grid.AppendWhatIfBet(Id(1), 2, 2, btLay);
    Grid.RecalcWhatIfData();
    EXPECT_FALSE(ShowBSPBetConfirm(
        Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, sp, false));
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(single, original);
    EXPECT_EQ(sp, spOriginal);
    EXPECT_FALSE(Grid.InWhatIf());
}

TEST_F(BaseBetDialogTest, AFailingFillStillClearsTheWhatIfBets)
{
    SKIP_WITHOUT_RACE();
    Grid.AppendWhatIfBet(Id(1), 2, 2, btLay);
    Grid.RecalcWhatIfData();
    // A price that is no number: the record's decoder raises.
    QString bet = QStringLiteral("%1;x;10;B;0;NONE;E;0").arg(Id(0));
    const QString before = bet;
    TDialogDriver driver(2000);
    // The exception leaves ShowSingleBetConfirm, so the what-if bets have to be cleared on that
    // path as well as on a normal close, with the record unchanged.
    EXPECT_ANY_THROW(ShowSingleBetConfirm(
        Settings.get(), nullptr, &Grid, 0, QString(), Name(0), false, bet, false, false));
    EXPECT_FALSE(Grid.InWhatIf());
    EXPECT_EQ(bet, before);
    EXPECT_EQ(driver.Stray(), 0);
}

TEST_F(BaseBetDialogTest, AsianHandicapOddsStepByACent)
{
    SKIP_WITHOUT_RACE();
    // The flag goes in as the custom argument of ShowSingleBetConfirm. From 2.0 one click up gives
    // 2.02 on the normal price ladder and 2.01 with the flag set.
    for (bool custom : {false, true}) {
        double stepped = 0;
        QString bet = Record(Id(0), 2.0, 10, btBack);
        TDialogDriver driver;
        driver.Then<TSingleBetConfirmForm>([&](TSingleBetConfirmForm* form) {
            QTest::mouseClick(form->edOdds->UpDown1()->UpButton(), Qt::LeftButton);
            // Read inside the step, because Escape discards the edit and the form is out of reach
            // once the call has returned.
            stepped = form->edOdds->Value();
            QTest::keyClick(form, Qt::Key_Escape);
        });
        ShowSingleBetConfirm(
            Settings.get(), nullptr, &Grid, 0, QString(), Name(0), custom, bet, false, false);
        EXPECT_DOUBLE_EQ(stepped, custom ? 2.01 : 2.02);
    }
}

TEST_F(BaseBetDialogTest, NamesFromTheExchangeShowLiterally)
{
    SKIP_WITHOUT_RACE();
    {
        // The block ends the write lock before the form is filled from the same market info.
        auto info = Race.Market()->MarketInfo().WriteLocked();
        info->SetEventName(QStringLiteral("<b>Bold</b> & <img src=\"x\">"));
        info->SetRaceStatus(QStringLiteral("Off"));
    }
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&Grid);
    form.SetSelection(Id(0), 0);
    // simplified() folds line breaks and repeated spaces, so only the wording counts and not how
    // the title is laid out.
    EXPECT_EQ(ShownText(form.lbEventName).simplified().toStdString(),
        QString(GetMarketFullName(Race.Market().get()) + QStringLiteral(" | Off")).toStdString());
    EXPECT_TRUE(ShownText(form.lbEventName).startsWith(QStringLiteral("<b>Bold</b> & <img src=\"x\"> - ")));
    // The raw label text is checked as well: the tag may be visible as characters, but must not be
    // there as HTML that Qt would act on.
    EXPECT_FALSE(form.lbEventName->text().contains(QStringLiteral("<img")));
}

TEST(MarkupTextTest, OnlyItsOwnTagsBecomeMarkup)
{
    struct TCase {
        const char* Markup;
        const char* Rich;
    };
    // Existing entities are kept while a bare ampersand is escaped, an unclosed tag is closed, and
    // a closing tag without an opening one is shown as text. Colours are written blue, green, red,
    // so $0000FF becomes #ff0000; a colour name makes the whole tag plain text. In the last case
    // white on #808080 has a contrast of about 3.9:1 and black about 5.3:1.
    const TCase cases[] = {
        {"<b>A</b>", "<b>A</b>"},
        {"a &lt;b&gt; &amp; c", "a &lt;b&gt; &amp; c"},
        {"<i>x</i>", "&lt;i&gt;x&lt;/i&gt;"},
        {"<a href=\"u\">l</a>", "&lt;a href=&quot;u&quot;&gt;l&lt;/a&gt;"},
        {"R&D", "R&amp;D"},
        {"</b>", "&lt;/b&gt;"},
        {"<b>open", "<b>open</b>"},
        {"<f color=\"$0000FF\">red</f>", "<span style=\"color:#ff0000;\">red</span>"},
        {"<f color=\"red\">x</f>", "&lt;f color=&quot;red&quot;&gt;x&lt;/f&gt;"},
        // White on mid-grey reads below 4.5:1: the text is moved to black's side.
        {"<f color=\"$FFFFFF\" bgcolor=\"$808080\">s</f>",
            "<span style=\"color:#000000;background-color:#808080;\">s</span>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MarkupToRichText(QString::fromLatin1(c.Markup)).toStdString(), c.Rich) << c.Markup;
}

// A widget that can be found as the holder of view settings by walking up the parents. It only
// keeps the pointer, so the settings must outlive it.
class TSettingsFrame : public QWidget, public IViewSettingsHolder {
public:
    explicit TSettingsFrame(TSettings* settings)
        : FSettings(settings)
    {
    }
    TSettings* ViewSettings() override { return FSettings; }

private:
    TSettings* FSettings;
};

TEST_F(BaseBetDialogTest, ViewSettingsComeFromTheNearestFrameAndTheChartHook)
{
    SKIP_WITHOUT_RACE();
    // The plain widget in between makes the lookup go past the direct parent. The order of
    // declaration matters: the children are destroyed first, so no parent tries to delete an
    // object on the stack.
    TSettingsFrame frame(Settings.get());
    QWidget inner(&frame);
    TMarketView grid(&inner);
    EXPECT_EQ(GetViewSettings(&grid), Settings.get());
    EXPECT_EQ(GetViewSettings(&Grid), nullptr);

    int charts = 0;
    TSettings* chartSettings = nullptr;
    // The hook captures locals by reference and is therefore reset before the checks at the end.
    // Counting the calls makes sure that the expectations inside it really ran.
    SetShowSelectionChartHook([&](const std::shared_ptr<TAutoMarket>& market, qint32 id,
                                  const std::shared_ptr<TEventPriceData>& data, double, TSettings* s) {
        ++charts;
        EXPECT_EQ(market, Race.Market());
        EXPECT_EQ(id, Id(2));
        EXPECT_EQ(data, PriceData);
        chartSettings = s;
    });
    // This grid is new, so it takes over the fixture's market and ids; the hook can then expect
    // the same market and the same PriceData.
    grid.Market = Race.Market();
    grid.ProductId = Grid.ProductId;
    grid.EventId = Grid.EventId;
    TSingleBetConfirmForm form(nullptr, Settings.get());
    form.SetMarketView(&grid);
    form.plSelectionShowChart(form.plSelection, Id(2), 0);
    SetShowSelectionChartHook({});
    EXPECT_EQ(charts, 1);
    EXPECT_EQ(chartSettings, Settings.get());
}

} // namespace
