/*
 * Drives the preset name dialog the way a user would and checks that an unusable name cannot be
 * confirmed. The fixture holds a collection with one preset, and its validator reads that
 * collection on each call. Two tests show the form themselves and look its widgets up by object
 * name; two others go through EditPresetName, which returns once the dialog is done, so their
 * clicks and keys are handed to a dialog driver first. The last one works on palettes alone,
 * without showing the form.
 */
#include <app/selector/fm_edit_preset_name.h>

#include <app/selector/presets.h>
#include <tests/support/test_support.h>
#include <tests/ui/support/dialog_driver_fixture.h>
#include <ui/controls/color_helpers.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>


namespace {

class EditPresetNameTest : public ::testing::Test {
protected:
    // One taken name, in lower case: "Soccer" and "SOCCER" below clash with it only because the
    // comparison ignores case.
    void SetUp() override { Presets.Add()->SetPresetName(QStringLiteral("soccer")); }

    TPresetNameValidator Validator()
    {
        // The lambda holds the fixture's address, so it sees presets added later and must not be
        // used after the test ends.
        return [this](const QString& name) { return ValidatePresetName(Presets, name); };
    }

    TPresets Presets;
};

TEST_F(EditPresetNameTest, OkIsEnabledExactlyWhenTheTrimmedNameIsValid)
{
    TEditPresetNameForm form;
    form.SetValidator(Validator());
    form.SetPresetName(QStringLiteral("New Preset Name..."));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QLatin1String("Enter Preset Name"));
    EXPECT_EQ(form.size(), QSize(417, 121));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edPresetName"));
    auto* ok = form.findChild<QPushButton*>(QStringLiteral("btnOk"));
    auto* strip = form.findChild<QFrame*>(QStringLiteral("plError"));
    auto* error = form.findChild<QLabel*>(QStringLiteral("lbError"));
    ASSERT_TRUE(edit && ok && strip && error);
    EXPECT_EQ(ok->text(), QLatin1String("&Ok"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(strip->isVisible());

    struct TCase {
        const char* Typed;
        const char* Message; // "" when valid
    };
    // Blanks alone count as empty, and "  Soccer  " clashes once trimmed. The valid name comes
    // last, so PresetName() can be checked after the loop.
    for (const TCase& c : {TCase{"", SPresetNameEmpty}, TCase{"   ", SPresetNameEmpty},
                           TCase{"  Soccer  ", SPresetNameExists}, TCase{" Soccer 2 ", ""}}) {
        TypeInto(edit, QString::fromUtf8(c.Typed));
        const bool valid = *c.Message == 0;
        EXPECT_EQ(ok->isEnabled(), valid) << c.Typed;
        EXPECT_EQ(strip->isVisible(), !valid) << c.Typed;
        if (!valid) {
            EXPECT_EQ(error->text(), QString::fromUtf8(c.Message)) << c.Typed;
        }
    }
    EXPECT_EQ(form.PresetName(), QLatin1String("Soccer 2"));
}

TEST_F(EditPresetNameTest, EnterOnAnInvalidNameDoesNotClose)
{
    TEditPresetNameForm form;
    form.SetValidator(Validator());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("edPresetName"));
    TypeInto(edit, QStringLiteral("SOCCER"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    // Rejected is also the result a dialog starts with, so this shows no acceptance; it is the
    // visible window that proves nothing closed.
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(EditPresetNameTest, ConfirmedNameComesBackWithoutSurroundingBlanks)
{
    TDialogDriver driver;
    driver.Then<TEditPresetNameForm>([](TEditPresetNameForm* form) {
        TypeInto(form->edPresetName, QStringLiteral(" Soccer 2 "));
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    QString name = QStringLiteral("New Preset Name...");
    EXPECT_TRUE(EditPresetName(nullptr, name, Validator()));
    EXPECT_EQ(name, QLatin1String("Soccer 2"));
    EXPECT_TRUE(driver.Finished());
}

TEST_F(EditPresetNameTest, EscapeCancelsAndKeepsTheName)
{
    TDialogDriver driver;
    driver.Then<TEditPresetNameForm>([](TEditPresetNameForm* form) {
        TypeInto(form->edPresetName, QStringLiteral("Other"));
        QTest::keyClick(form->edPresetName, Qt::Key_Escape);
    });
    QString name = QStringLiteral("New Preset Name...");
    EXPECT_FALSE(EditPresetName(nullptr, name, Validator()));
    EXPECT_EQ(name, QLatin1String("New Preset Name..."));
}

TEST_F(EditPresetNameTest, ErrorTextReadsOnTheStripInBothLooks)
{
    for (const QColor info : {QColor(255, 255, 225), QColor(40, 40, 48)}) {
        TEditPresetNameForm form;
        QPalette palette = form.palette();
        palette.setColor(QPalette::ToolTipBase, info);
        form.setPalette(palette);
        const QColor text = form.lbError->palette().color(QPalette::WindowText);
        const QColor back = form.plError->palette().color(QPalette::Window);
        EXPECT_GE(ContrastRatio(text, back), 4.5) << info.name().toStdString();
        EXPECT_EQ(back, info);
        // Black, white and grey have equal channels and would fail here, so the text has to stay
        // reddish on both backgrounds.
        EXPECT_GT(text.red(), text.green());
    }
}

} // namespace
