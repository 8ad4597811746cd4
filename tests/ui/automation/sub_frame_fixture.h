#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

// Input helpers of the value sub-frame tests.

// Chooses the entry at `index` as a user does: opens the list, moves to
// the entry and presses Enter (one change of the choice).
inline void ChooseItem(QComboBox* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex item
        = view->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    view->setCurrentIndex(item);
    QTest::keyClick(view, Qt::Key_Return);
}
