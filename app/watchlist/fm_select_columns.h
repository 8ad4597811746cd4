#pragma once

#include <app/watchlist/watch_list_rows.h>

#include <QDialog>

#include <array>

class QCheckBox;
class QFrame;

// The watch list's column chooser: one box per column in two columns of
// ten; the columns that are always shown cannot be unticked.
class TSelectColumnsForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSelectColumnsForm)

public:
    explicit TSelectColumnsForm(const TColumnsArray& columns, QWidget* parent = nullptr);
    // Each column takes its box's state.
    void StoreTo(TColumnsArray& columns) const;

    std::array<QCheckBox*, WLColumnCount> Boxes {};
    QFrame* Bevel = nullptr;
};

// Runs the dialog; true (and the columns changed) on "&Ok".
bool SelectWatchListColumns(TColumnsArray& columns, QWidget* parent = nullptr);
// The dialog while it runs (tests drive it).
TSelectColumnsForm* SelectColumnsDialog();
