#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStringList>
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

inline QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

inline void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}
