/*
 * A repeating timer looks for the active modal window, gives it to the front step when that step's
 * class fits, and otherwise lets idle time grow until the window is rejected and counted as stray.
 * The timer also fires inside a dialog's nested event loop, so steps must be queued before the
 * dialog opens. The free functions below send clicks and keys, either straight to a widget or
 * through its window.
 */
#include "dialog_driver_fixture.h"

#include <tests/ui/support/window_input.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {

constexpr int PollMs = 5;

} // namespace

TDialogDriver::TDialogDriver(int timeoutMs)
    : FTimeoutMs(timeoutMs)
{
    FTimer.setInterval(PollMs);
    connect(&FTimer, &QTimer::timeout, this, &TDialogDriver::Poll);
    FTimer.start();
}

TDialogDriver::~TDialogDriver() = default;

void TDialogDriver::Poll()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window || !window->isVisible())
        return;
    // FLast keeps a window that stays open from using up a second step. A front step whose class
    // does not fit stays queued, and the steps behind it wait too.
    if (window != FLast && !FSteps.empty() && FSteps.front().Matches(window)) {
        // Copied, because the queue entry is gone before the posted action runs.
        const TStep step = FSteps.front();
        FSteps.pop_front();
        FLast = window;
        FIdleMs = 0;
        // The action runs from the event loop, not from this timer's slot: it
        // may open a modal window of its own, whose loop needs this timer.
        QPointer<QWidget> target = window;
        QTimer::singleShot(0, this, [step, target] {
            if (target)
                step.Act(target);
        });
        return;
    }
    // Time is counted in ticks, not read from a clock: with a time-out of 15000, tick 3000 reaches
    // 15000 and still waits, and tick 3001 rejects the window.
    FIdleMs += PollMs;
    if (FIdleMs <= FTimeoutMs)
        return;
    ++FStray;
    // A window that stays open after this gets another full time-out before it is counted again.
    FIdleMs = 0;
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

namespace {

QPoint IndicatorCentre(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
}

} // namespace

void ClickCheckBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, IndicatorCentre(box));
}

void ClickCheckBoxThroughWindow(QCheckBox* box)
{
    EXPECT_TRUE(ClickThroughWindow(box, IndicatorCentre(box))) << box->objectName().toStdString();
}

void TypeInto(QWidget* edit, const QString& text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        // QTest knows keys for ASCII only; other characters come as text.
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void TypeOver(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TypeOverThroughWindow(QLineEdit* edit, const QString& text)
{
    EXPECT_TRUE(ClickThroughWindow(edit)) << edit->objectName().toStdString();
    KeyThroughWindow(edit, Qt::Key_A, Qt::ControlModifier);
    // Without a full selection the typed keys would mix with the old text, so this names the cause
    // before a later comparison fails.
    EXPECT_EQ(edit->selectedText(), edit->text()) << "Ctrl+A did not select the text";
    TypeThroughWindow(edit, text);
}
