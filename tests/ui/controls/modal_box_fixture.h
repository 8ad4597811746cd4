#pragma once

#include <ui/controls/message_dlg.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Acts on the next message box once it shows modally: `act` gets the box (a
// click on one of its buttons, say). Keep it alive until the box has closed.
class TModalBoxDriver {
public:
    explicit TModalBoxDriver(std::function<void(QMessageBox* box)> act)
        : FAct(std::move(act))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            FTimer.stop();
            Seen = true;
            FAct(box);
        });
        FTimer.start();
    }

    bool Seen = false;

private:
    std::function<void(QMessageBox* box)> FAct;
    QTimer FTimer;
};

// The button of the box that stands for `button`; null when it has none.
inline QAbstractButton* MessageBoxButton(const QMessageBox* box, TMsgDlgBtn button)
{
    for (QAbstractButton* shown : box->buttons()) {
        TMsgDlgBtn standsFor {};
        if (MessageDlgButtonOf(shown, standsFor) && standsFor == button)
            return shown;
    }
    return nullptr;
}

// Clicks `button` on the next box.
inline std::unique_ptr<TModalBoxDriver> ClickOnNextBox(TMsgDlgBtn button)
{
    return std::make_unique<TModalBoxDriver>([button](QMessageBox* box) {
        QAbstractButton* target = MessageBoxButton(box, button);
        if (target)
            QTest::mouseClick(target, Qt::LeftButton);
        else
            box->reject();
    });
}
