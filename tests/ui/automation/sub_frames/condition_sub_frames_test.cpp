/*
 * Drives the condition sub-frames as a user would and checks what they show, report and write
 * back. The tests load a value object with DataToCtrls, act on the child controls, and read the
 * result with CtrlsToData. Where changes are counted, loading must leave OnChange silent while a
 * choice, click or keystroke must raise it. The offset tests also check that sign and magnitude
 * are kept apart, and the time and distance tests that controls are greyed or hidden to suit the
 * current choice.
 */
#include <ui/automation/sub_frames/condition_sub_frames.h>

#include <model/account_currency.h>
#include <tests/ui/automation/chooser_fixture.h>
#include <ui/automation/fr_edit_time.h>
#include <ui/controls/editor_widgets.h>
#include <ui/controls/fr_float_edit.h>
#include <ui/controls/fr_int_edit.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Child widgets report isVisible() only when their parent is shown, so tests that check visibility
// need this first.
template <typename T> void Show(T& frame)
{
    frame.resize(420, 40);
    frame.show();
}

// The account's currency while a test runs.
class TScopedCurrencySymbol {
public:
    // The old symbol is read in the initializer, before the body replaces it. Declare the object
    // ahead of the frame, so the symbol is in place while the frame is built and is restored only
    // after the frame is gone.
    explicit TScopedCurrencySymbol(const QString& symbol)
        : FPrevious(GetAccountCurrencySymbol())
    {
        SetAccountCurrencySymbol(symbol);
    }
    ~TScopedCurrencySymbol() { SetAccountCurrencySymbol(FPrevious); }

private:
    QString FPrevious;
};

} // namespace

TEST(TPriceKind3Frame, OrdinalsAndChanges)
{
    TPriceKind3Frame frame;
    Show(frame);
    int changes = 0;
    frame.OnChange = [&](TPriceKind3Frame*) { ++changes; };
    // Compares the order as well as the wording: loading pk3FarSP must land on the fifth entry,
    // and choosing the sixth must read back as pk3ActualSP.
    EXPECT_EQ(ComboItems(frame.cbPriceKind()),
        (QStringList {QStringLiteral("Back Price"), QStringLiteral("Lay Price"),
            QStringLiteral("LTP"), QStringLiteral("Near SP"), QStringLiteral("Far SP"),
            QStringLiteral("Actual SP")}));
    frame.DataToCtrls(pk3FarSP);
    EXPECT_EQ(frame.cbPriceKind()->currentText(), QStringLiteral("Far SP"));
    EXPECT_EQ(changes, 0);
    ChooseItem(frame.cbPriceKind(), QStringLiteral("Actual SP"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frame.CtrlsToData(), pk3ActualSP);
}

TEST(TPriceTimeIdentFrame, NowGreysTheAmountAndTheOtherButtonFreesIt)
{
    TPriceTimeIdentFrame frame;
    Show(frame);
    int changes = 0;
    frame.OnChange = [&](TPriceTimeIdentFrame*) { ++changes; };
    TPriceTimeIdent now;
    now.SetTimeKind(tk2Now);
    now.SetDuration(durMinutes);
    now.SetValue(10);
    frame.DataToCtrls(now);
    EXPECT_TRUE(frame.rbNow()->isChecked());
    EXPECT_FALSE(frame.edTimeAgo()->isEnabled());
    EXPECT_EQ(changes, 0);

    ClickButton(frame.rbTimeAgo());
    EXPECT_TRUE(frame.edTimeAgo()->isEnabled());
    // One click switches two radio buttons, rbNow off and rbTimeAgo on, yet must be reported once.
    EXPECT_EQ(changes, 1);
    // Selecting the text first makes the typed 30 replace the loaded amount instead of adding to
    // it.
    frame.edTimeAgo()->edTime()->Edit1()->selectAll();
    QTest::keyClicks(frame.edTimeAgo()->edTime()->Edit1(), QStringLiteral("30"));
    // The click gave 1, and typing two digits may report once or per key, so only a lower bound is
    // checked.
    EXPECT_GE(changes, 2);

    TPriceTimeIdent written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.TimeKind(), tk2BeforeNow);
    EXPECT_EQ(written.Value(), 30);
    // The test never touches the unit after loading, so minutes must have survived the time the
    // amount was greyed.
    EXPECT_EQ(written.Duration(), durMinutes);

    // Loaded ago, it reads back as it was.
    frame.DataToCtrls(written);
    EXPECT_TRUE(frame.rbTimeAgo()->isChecked());
    EXPECT_TRUE(frame.edTimeAgo()->isEnabled());
    ClickButton(frame.rbNow());
    EXPECT_FALSE(frame.edTimeAgo()->isEnabled());
}

TEST(TVolumeOffsetFrame, ShowsTheMagnitudeAndTheAccountsCurrency)
{
    const TScopedCurrencySymbol pounds(QStringLiteral("£"));
    TVolumeOffsetFrame frame;
    Show(frame);
    EXPECT_EQ(ComboItems(frame.cbKind()), (QStringList {QStringLiteral("£"), QStringLiteral("%")}));
    EXPECT_EQ(frame.cbSign()->currentText(), QStringLiteral("plus"));
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("5"));

    TVolumeOffset stored;
    // The number's own minus is dropped: -3 with osMinus shows as "minus" and "3", and is written
    // back as 3 with osMinus. The written object therefore differs from the stored one in its
    // value.
    stored.SetValue(-3);
    stored.SetSign(osMinus);
    stored.SetKind(ok2Percentage);
    frame.DataToCtrls(stored);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("3"));
    EXPECT_EQ(frame.cbSign()->currentText(), QStringLiteral("minus"));
    EXPECT_EQ(frame.cbKind()->currentText(), QStringLiteral("%"));
    TVolumeOffset written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.Value(), 3);
    EXPECT_EQ(written.Sign(), osMinus);
    EXPECT_EQ(written.Kind(), ok2Percentage);

    frame.SetEnabled(false);
    EXPECT_FALSE(frame.cbSign()->isEnabled());
    EXPECT_FALSE(frame.edValue()->Edit1()->isEnabled());
    EXPECT_FALSE(frame.cbKind()->isEnabled());
}

TEST(TVolumeOffsetFrame, WithoutACurrencyTheKindReadsUnits)
{
    const TScopedCurrencySymbol none {QString()};
    // Never shown, since the entry's text can be read without it.
    TVolumeOffsetFrame frame;
    EXPECT_EQ(frame.cbKind()->itemText(0), QStringLiteral("unit(s)"));
}

TEST(TScoreOffsetFrame, ShowsTheMagnitudeAndKeepsTheSign)
{
    TScoreOffsetFrame frame;
    Show(frame);
    TScoreOffset stored;
    stored.SetValue(-3);
    stored.SetSign(osMinus);
    frame.DataToCtrls(stored);
    EXPECT_EQ(frame.edValue()->Edit1()->text(), QStringLiteral("3"));
    EXPECT_EQ(frame.cbSign()->currentText(), QStringLiteral("minus"));
    TScoreOffset written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.Value(), 3);
    EXPECT_EQ(written.Sign(), osMinus);

    ChooseItem(frame.cbSign(), QStringLiteral("plus"));
    // Reuses the object that already holds osMinus, so reading osPlus proves the frame overwrote
    // the old sign.
    frame.CtrlsToData(written);
    EXPECT_EQ(written.Sign(), osPlus);
    frame.SetEnabled(false);
    EXPECT_FALSE(frame.edValue()->Edit1()->isEnabled());
    EXPECT_FALSE(frame.cbSign()->isEnabled());
}

TEST(TRaceDistanceFrame, FurlongsGoWithMiles)
{
    TRaceDistanceFrame frame;
    Show(frame);
    int changes = 0;
    frame.OnChange = [&](TRaceDistanceFrame*) { ++changes; };
    // A new frame: metres, the furlongs hidden with their start value.
    EXPECT_EQ(frame.cbMeasureUnit()->currentText(), QStringLiteral("meter(s)"));
    EXPECT_FALSE(frame.edFurlongs()->isVisible());
    EXPECT_FALSE(frame.lbFurlongs()->isVisible());
    ChooseItem(frame.cbMeasureUnit(), QStringLiteral("mile(s)"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(frame.edFurlongs()->isVisible());
    EXPECT_TRUE(frame.lbFurlongs()->isVisible());
    // The start value of a new frame, before anything is loaded.
    EXPECT_EQ(frame.edFurlongs()->Value(), 7);

    TRaceDistance metres;
    metres.SetMeasureUnit(muMeter);
    metres.SetValue(1200);
    // Differs from the 7 a new frame starts with, so getting 3 back shows that the hidden edit
    // took the loaded value.
    metres.SetFurlongs(3);
    frame.DataToCtrls(metres);
    EXPECT_EQ(changes, 1) << "loading is no change";
    EXPECT_FALSE(frame.edFurlongs()->isVisible());
    TRaceDistance written;
    frame.CtrlsToData(written);
    EXPECT_EQ(written.MeasureUnit(), muMeter);
    EXPECT_EQ(written.Value(), 1200);
    EXPECT_EQ(written.Furlongs(), 3) << "kept whatever the unit";

    frame.edValue()->Edit1()->selectAll();
    QTest::keyClicks(frame.edValue()->Edit1(), QStringLiteral("2"));
    // The count stood at 1 after the unit was chosen, so anything higher comes from typing.
    EXPECT_GT(changes, 1);
}
