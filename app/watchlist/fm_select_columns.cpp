/*
 * Lets the user choose the visible watch-list columns. SelectWatchListColumns runs the dialog on
 * the stack and copies the ticks back only after acceptance, so cancelling leaves the caller's
 * array as it was. The box for a column is found by its id, which serves as index into both the
 * boxes and the columns array.
 */
#include <app/watchlist/fm_select_columns.h>

#include <model/translation.h>
#include <ui/controls/dm_app_data.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// Set only while the dialog's exec() runs, null otherwise.
TSelectColumnsForm* TheDialog = nullptr;

QString Tr(const char* text) { return TranslateText(QLatin1String(text)); }

// Two left edges with ten boxes each give room for ids 0 to 19; a larger WLColumnCount would index
// past this array and needs another edge here.
constexpr int BoxLefts[2] = {8, 168};
constexpr int BoxTop = 48;
constexpr int BoxStep = 24;
constexpr int BoxesPerColumn = 10;
constexpr int BevelGap = 16;

} // namespace

TSelectColumnsForm::TSelectColumnsForm(const TColumnsArray& columns, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectColumnsForm"));
    setWindowTitle(Tr("Select Columns"));
    auto* text = new QLabel(Tr("Select the columns that should be visible in the Market Watch List."), this);
    text->setWordWrap(true);
    text->setGeometry(8, 8, 320, 34);
    int lowest = 0;
    for (int id = 0; id < WLColumnCount; ++id) {
        auto* box = new QCheckBox(columns[id].Name, this);
        box->setObjectName(QStringLiteral("C%1").arg(id));
        // A fixed column shows as ticked and disabled even if the array has it as hidden.
        box->setChecked(columns[id].Visible || IsFixedWatchListColumn(id));
        box->setEnabled(!IsFixedWatchListColumn(id));
        // Id 13, for example, is in row 3 of the second column: top 48 + 24 x 3 = 120, left 168.
        const int top = BoxTop + BoxStep * (id % BoxesPerColumn);
        box->setGeometry(BoxLefts[id / BoxesPerColumn], top, 150, box->sizeHint().height());
        // The last id need not be in the lowest row, so the maximum over the boxes decides where
        // the line, the buttons and the window's bottom edge go.
        lowest = std::max(lowest, box->geometry().bottom());
        Boxes[id] = box;
    }
    Bevel = new QFrame(this);
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    Bevel->setGeometry(8, lowest + BevelGap, 320, 2);
    auto* ok = new QPushButton(Tr("&Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    const int buttonTop = Bevel->geometry().bottom() + 10;
    ok->setGeometry(170, buttonTop, 75, ok->sizeHint().height());
    cancel->setGeometry(253, buttonTop, 75, cancel->sizeHint().height());
    setFixedSize(336, ok->geometry().bottom() + 10);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelectColumnsForm::StoreTo(TColumnsArray& columns) const
{
    // Fixed columns are forced visible here as well, whatever state their box has.
    for (int id = 0; id < WLColumnCount; ++id)
        columns[id].Visible = Boxes[id]->isChecked() || IsFixedWatchListColumn(id);
}

bool SelectWatchListColumns(TColumnsArray& columns, QWidget* parent)
{
    TSelectColumnsForm dialog(columns, parent);
    // The placement is restored before the dialog shows and saved after either answer; without
    // AppData both steps are left out.
    if (AppData)
        AppData->AppRegStorage.RestorePlacement(dialog, true);
    TheDialog = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Cleared before the local dialog is destroyed, so that SelectColumnsDialog() does not return
    // a dangling pointer.
    TheDialog = nullptr;
    if (AppData)
        AppData->AppRegStorage.SavePlacement(dialog, true);
    if (ok)
        dialog.StoreTo(columns);
    return ok;
}

TSelectColumnsForm* SelectColumnsDialog() { return TheDialog; }
